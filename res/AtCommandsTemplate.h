// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "res/AccessibleName.h"

#include <array>

// Dialog template 130 (IDD_AT_COMMANDS), the "AT-Commands" panel, and its control ids, as data.
// Positions and sizes are in dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height down.
namespace AtCommandsTemplate {

constexpr int IDD_AT_COMMANDS = 130;
constexpr int IDC_COMMAND_LIST = 1000;
constexpr int IDC_COMMAND_EDIT = 1001;
constexpr int IDC_SEND_LINE = 1002;
constexpr int IDC_CLEAR_TEXT = 1003;
constexpr int IDC_STATIC = -1;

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

constexpr Template DIALOG{"AT-Commands", "Courier New", 8, 250, 5, 275, 155};

// In template order, which is also the tab order.
constexpr std::array<Control, 5> CONTROLS{{
    {IDC_COMMAND_LIST, ControlKind::ListBox, 7, 56, 264, 93, ""},
    {IDC_COMMAND_EDIT, ControlKind::Edit, 7, 24, 204, 14, ""},
    {IDC_SEND_LINE, ControlKind::PushButton, 212, 25, 58, 12, "Send this line"},
    {IDC_CLEAR_TEXT, ControlKind::PushButton, 193, 7, 78, 14, "Clear Text-Window"},
    {IDC_STATIC, ControlKind::StaticText, 7, 45, 264, 8,
     "click on a line to transfer the command in the upper field"},
}};

// The command rows: command, "#" and spaces are 33 characters, so every description starts at
// the 34th. Row 5 is a spacer of eleven spaces.
constexpr std::array<const char*, 6> COMMAND_ROWS{{
    "AT+ZV Discovery All#             Search for Bluetooth device",
    "AT+ZV EnableBond BTaddr 7590#    BTaddr=12 Bytes PINcode max16",
    "AT+ZV Bond BTaddr 7590#          Bond BTaddr PIN",
    "AT+ZV SPPConnect BTaddr#         connect serial mode",
    "           ",
    "AT+ZV Version#                   ask the version",
}};

// Names for the accessibility bus of the controls that show no text of their own; the hint
// line describes the list. The spacer row's text is only spaces, which a screen reader says as
// nothing: it has a name of its own.
constexpr std::array<AccessibleName, 2> ACCESSIBLE_NAMES{{
    {IDC_COMMAND_LIST, "Command templates"},
    {IDC_COMMAND_EDIT, "Command to send"},
}};

constexpr const char* SPACER_ROW_NAME = "Blank row: eleven spaces";

constexpr const char* INITIAL_COMMAND = "AT+ZV Discovery All";

} // namespace AtCommandsTemplate
