// Menus and edit forms: a framed window with a column of items, each a label
// and the value it edits in place in the caller's record. Choosing an item
// edits its value by the item's type, runs an operation or opens a nested
// menu. In global mode the user marks items, and applyGlobalChange later
// copies the marked values from a template record into each record changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "setup/ui/field_types.h"

constexpr int MENU_MAX_ITEMS = 40;
constexpr int CHOICE_MAX = 34;

// The data of a FIELD_CHOICE item: the byte it sets, the texts offered and
// the value stored for each.
struct ChoiceList {
    std::uint8_t* target;
    const char* texts[CHOICE_MAX];
    std::uint8_t values[CHOICE_MAX];
};

// What a FIELD_CALL_DATA item shows of its data.
enum class CallShows {
    Number,    // a 16-bit number, "None" for 0
    OneGroup,  // the letter of a group set's lowest group and its name
    GroupSet,  // the letters of a group set
    AkaSet,    // one character per AKA of a 32-bit AKA set; copied by a global change
};

// The data of a FIELD_CALL_DATA item: the operation and what it works on.
struct CallData {
    int (*operation)(void* data);
    void* data;
    CallShows shows;
};

// Ready-made pickers for group items over a 32-bit group set in a record:
// one group of an area, a set of groups.
CallData oneGroupCall(void* groupSet);
CallData groupSetCall(void* groupSet);

struct MenuItem {
    std::uint16_t typeFlags = 0;
    const char* label = nullptr;  // nullptr: a blank line
    char hot = 0;                 // the label's first upper-case letter
    std::uint16_t column = 0;     // 0: starts a line; else its label's offset on the previous line
    void* data = nullptr;         // FIELD_EXPORT_LIST: the AreaRecord whose export list it shows
    std::uint16_t marked = 0;
    std::uint16_t width = 0;      // field width, toggle mask, call argument or submenu x offset
    std::uint16_t param = 0;      // maximum, choice count, address edit size or submenu y offset;
                                  // for FIELD_FLAGS not 0 when not-flags lie 4 bytes further on
    const char* help = nullptr;
};

struct Menu {
    std::string title;
    // Called after a text item was edited, with the text it had before; when
    // it returns non-zero the text is edited again.
    int (*afterTextEdit)(MenuItem& item, std::string_view oldText) = nullptr;
    int width = 2;
    int height = 2;
    int labelWidth = 2;
    int valueWidth = 0;
    int count = 0;
    MenuItem items[MENU_MAX_ITEMS];
    // The form's own rules between its fields, run after an item was chosen.
    std::function<void(const MenuItem&)> afterChoose;
    // Whether a field counts as a change only when its value changed, as in
    // the configuration's menus, which are saved as a whole on leaving; in a
    // form, each field entered counts.
    bool valueChangesOnly = false;
};

// Whether a flag set with not-flags cycles set, not-set and clear (all but
// QuickBBS), or only toggles.
extern bool flagsCycleThroughNotFlags;

std::unique_ptr<Menu> createMenu(std::string_view title);
// 0, or -1 when the menu is full (the item is not added).
int addMenuItem(Menu& menu, std::uint16_t typeFlags, const char* label, int column, void* data, int width,
                int param, const char* help);
// Opens the menu's window at (x, y) and draws it; 1 when it does not fit or
// cannot open.
int displayMenu(Menu& menu, int x, int y);
void drawMenu(Menu& menu, int x, int y, bool showHot);
// Shows the menu and lets the user move and edit until Esc, F7 or F10 (or a
// FIELD_SELECT item is chosen). `selection`, when given, is the item to
// start on and receives the current item, except after Esc. Returns
// non-zero when anything changed.
int runMenu(Menu& menu, int x, int y, std::uint8_t* selection, bool globalMode);
// Copies the values of the marked items from `templateRecord` into
// `target`, the record the items point into; 1 when the target changed.
int applyGlobalChange(Menu& menu, std::uint8_t* target, const std::uint8_t* templateRecord);
