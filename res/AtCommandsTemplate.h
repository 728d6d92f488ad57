#pragma once

#include <array>

// Dialog template 130, the "AT-Commands" panel, as data. Positions and sizes are in dialog
// units: a quarter of the dialog font's average character width across, an eighth of its
// height down.
namespace AtCommandsTemplate {

enum class ControlKind
{
    ListBox,
    Edit,
    PushButton,
    StaticText
};

struct Control
{
    int id;
    ControlKind kind;
    int x, y, width, height;
    const char* text;
};

struct Template
{
    const char* caption;
    const char* fontFamily;
    int fontPointSize;
    int x, y, width, height;
};

constexpr Template dialog{"AT-Commands", "Courier New", 8, 250, 5, 275, 155};

// In template order, which is also the tab order.
constexpr std::array<Control, 5> controls{{
    {1000, ControlKind::ListBox, 7, 56, 264, 93, ""},
    {1001, ControlKind::Edit, 7, 24, 204, 14, ""},
    {1002, ControlKind::PushButton, 212, 25, 58, 12, "Send this line"},
    {1003, ControlKind::PushButton, 193, 7, 78, 14, "Clear Text-Window"},
    {-1, ControlKind::StaticText, 7, 45, 264, 8,
     "click on a line to transfer the command in the upper field"},
}};

// The command rows: command, "#" and spaces are 33 characters, so every description starts at
// the 34th. Row 5 is a spacer of eleven spaces.
constexpr std::array<const char*, 6> commandRows{{
    "AT+ZV Discovery All#             Search for Bluetooth device",
    "AT+ZV EnableBond BTaddr 7590#    BTaddr=12 Bytes PINcode max16",
    "AT+ZV Bond BTaddr 7590#          Bond BTaddr PIN",
    "AT+ZV SPPConnect BTaddr#         connect serial mode",
    "           ",
    "AT+ZV Version#                   ask the version",
}};

constexpr const char* initialCommand = "AT+ZV Discovery All";

} // namespace AtCommandsTemplate
