// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "res/AccessibleName.h"
#include "res/DocumentString.h"

#include <QKeyCombination>
#include <QString>

#include <array>

class QIcon;
class QPalette;
class QPixmap;

// The main window's resources as data: menu 128, accelerator table 128, toolbar 128 with its
// bitmap, icon 128 and the string table. The frame builds its widgets from these tables by a
// short loop each; nothing here creates a widget.
namespace ZolResources {

constexpr int IDR_MAINFRAME = 128;

// The widget property that holds a child window's id (a bar's, a panel control's), by which
// the window is found again.
constexpr char CTRL_ID_PROPERTY[] = "ctrlId";

// Command and control ids, the framework's standard values.
constexpr int ID_SEPARATOR = 0;
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_MRU_FILE1 = 57616;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;

// String ids of the framework's own texts, not of commands.
constexpr int AFX_IDS_APP_TITLE = 57344;
constexpr int AFX_IDS_IDLEMESSAGE = 57345;

// Menu 128, in order. A popup opens a new menu on the menu bar; the items after it belong to it.
// In an item's text "&" marks the mnemonic and "\t" starts the shortcut text shown beside it.
// An item is grayed by its command's availability rule (Recent File has no handler), not here.
enum class MenuEntry
{
    Popup,
    Item,
    Separator
};

struct MenuItem
{
    MenuEntry kind;
    const char* text;
    int command;
};

constexpr std::array<MenuItem, 20> MENU{{
    {MenuEntry::Popup, "&File", 0},
    {MenuEntry::Item, "&New\tCtrl+N", ID_FILE_NEW},
    {MenuEntry::Item, "&Open...\tCtrl+O", ID_FILE_OPEN},
    {MenuEntry::Item, "&Save\tCtrl+S", ID_FILE_SAVE},
    {MenuEntry::Item, "Save &As...", ID_FILE_SAVE_AS},
    {MenuEntry::Separator, nullptr, 0},
    {MenuEntry::Item, "Recent File", ID_FILE_MRU_FILE1},
    {MenuEntry::Separator, nullptr, 0},
    {MenuEntry::Item, "E&xit", ID_APP_EXIT},
    {MenuEntry::Popup, "&Edit", 0},
    {MenuEntry::Item, "&Undo\tCtrl+Z", ID_EDIT_UNDO},
    {MenuEntry::Separator, nullptr, 0},
    {MenuEntry::Item, "Cu&t\tCtrl+X", ID_EDIT_CUT},
    {MenuEntry::Item, "&Copy\tCtrl+C", ID_EDIT_COPY},
    {MenuEntry::Item, "&Paste\tCtrl+V", ID_EDIT_PASTE},
    {MenuEntry::Popup, "&View", 0},
    {MenuEntry::Item, "&Toolbar", ID_VIEW_TOOLBAR},
    {MenuEntry::Item, "&Status Bar", ID_VIEW_STATUS_BAR},
    {MenuEntry::Popup, "&Help", 0},
    {MenuEntry::Item, "&About zol...", ID_APP_ABOUT},
}};

// Accelerator table 128: virtual-key entries only.
struct Accelerator
{
    QKeyCombination keys;
    int command;
};

constexpr std::array<Accelerator, 13> ACCELERATORS{{
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
}};

// Toolbar 128. Each button shows one cell of bitmap 128; a separator has no cell.
constexpr int TOOLBAR_IMAGE_WIDTH = 53;
constexpr int TOOLBAR_IMAGE_HEIGHT = 15;
// The picture plus 7 pixels in each direction.
constexpr int TOOLBAR_BUTTON_WIDTH = TOOLBAR_IMAGE_WIDTH + 7;
constexpr int TOOLBAR_BUTTON_HEIGHT = TOOLBAR_IMAGE_HEIGHT + 7;
constexpr int TOOLBAR_CELL_COUNT = 7;

struct ToolBarButton
{
    int command; // ID_SEPARATOR for a separator
    int cell;
};

constexpr std::array<ToolBarButton, 9> TOOL_BAR{{
    {ID_FILE_NEW, 0},
    {ID_FILE_OPEN, 1},
    {ID_FILE_SAVE, 2},
    {ID_SEPARATOR, -1},
    {ID_EDIT_CUT, 3},
    {ID_EDIT_COPY, 4},
    {ID_EDIT_PASTE, 5},
    {ID_SEPARATOR, -1},
    {ID_FILE_PRINT, 6},
}};

// The status bar's panes, left to right: the message pane, then the key-state panes.
constexpr std::array<int, 4> INDICATORS{
    {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}};

// The string table. A command's string is its status-bar prompt, a newline, its tooltip.
struct StringEntry
{
    int id;
    const char* text;
};

constexpr std::array<StringEntry, 19> STRINGS{{
    {IDR_MAINFRAME, DocumentString::TEXT},
    {AFX_IDS_APP_TITLE, "zol"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
    {ID_FILE_MRU_FILE1, "Open this document"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
}};

// Names for the accessibility bus alone, of controls whose shown text (if any) does not say what
// they are: the Print button has no string, a key-state pane shows its text only while the lock
// is on. A screen reader reads these; nothing on the screen shows them.
constexpr std::array<AccessibleName, 4> ACCESSIBLE_NAMES{{
    {ID_FILE_PRINT, "Print"},
    {ID_INDICATOR_CAPS, "Caps Lock"},
    {ID_INDICATOR_NUM, "Num Lock"},
    {ID_INDICATOR_SCRL, "Scroll Lock"},
}};

// The bus name of a control or command id from ACCESSIBLE_NAMES; empty for one it lacks.
QString accessibleName(int id);

// Sets text to the string table's entry for id. False when the table has none; text is then
// emptied.
bool loadString(int id, QString& text);
// A command's status-bar prompt: its string up to the newline; empty when it has no string.
QString commandPrompt(int command);
// A command's tooltip: its string after the newline; empty when there is none.
QString commandToolTip(int command);

// One cell of bitmap 128, counted from 0 at the left. Its light grey shows the button face;
// white, dark grey and black are drawn in the palette's button colours. Null for a cell outside
// the bitmap.
QPixmap toolBarImage(int cell, const QPalette& palette);
// Icon 128 in its two sizes, 16 and 32 pixels.
QIcon mainIcon();

} // namespace ZolResources
