/*
 * Loads a fixed block of rule lines into memory, lets the user change it in a scrolling window and
 * writes the whole block back on request. One PackList carries the text, the bar and the scroll
 * position: the key loop redraws from it and the key handlers change it in place. Nothing reaches
 * the disk until the loop ends with a wish to save. The lines in use stay together at the front,
 * because the first empty line ends the list when the file is read.
 */
#include "setup/pack_editor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "setup/key_line.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/field_types.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

constexpr const char* PACK_FILE = "ZARVO.PCK";
constexpr int RULE_LINES = 128;
constexpr int RULE_SIZE = 64;
constexpr std::size_t RULES_SIZE = RULE_LINES * RULE_SIZE;
constexpr int VISIBLE = 15;
// The list takes rows 6 to 20, just inside the window's frame on rows 5 and 21.
constexpr int FIRST_ROW = 6;
constexpr int TEXT_COLUMN = 6;
constexpr int TEXT_WIDTH = 65;
// One less than the visible rows, so one line stays in view from page to page.
constexpr int PAGE = 14;

struct PackList {
    std::array<char, RULES_SIZE> text{};
    int count = 0;
    int current = 0;  // 0 .. count; count is the empty place after the last line
    int top = 0;
    // Counts edits, but only zero or not matters: at zero Esc leaves without a question.
    int changed = 0;

    char* line(int index) { return text.data() + index * RULE_SIZE; }
    const char* line(int index) const { return text.data() + index * RULE_SIZE; }
};

std::string packPath() { return platform::resolveName(configDirectory, PACK_FILE); }

// A missing file is an empty list; a short one is worked on as far as it goes.
void readPackList(PackList& list) {
    const std::string path = packPath();
    if (!platform::fileExists(path)) return;
    std::string contents;
    const bool read = platform::readWholeFile(path, contents);
    // Copies no more than the block holds; what a short file does not fill stays zero. A file of
    // 200 bytes gives three whole lines and 8 bytes of the fourth, and the message appears as
    // well.
    std::memcpy(list.text.data(), contents.data(), std::min(contents.size(), RULES_SIZE));
    if (!read || contents.size() < RULES_SIZE) showMessage("Can't read Zarvo.PCK");
    while (list.count < RULE_LINES && list.line(list.count)[0] != '\0') ++list.count;
}

bool writePackList(const PackList& list) {
    // All 8192 bytes go out whatever the count, so the file keeps its fixed size.
    if (platform::writeFileAtomically(packPath(), list.text.data(), RULES_SIZE)) return true;
    showMessage("Can't write to Zarvo.PCK");
    return false;
}

void drawPackKeys() {
    // The numbers are columns, each the sum of the lengths before it: 9 characters of "Page Up  "
    // put the next piece at 9, its 11 put "Ins " at 20. The last piece ends at column 80, so a
    // changed label moves all that follow.
    drawKeyLine({{"Page Up  ", 0, true},
                 {"Page Down  ", 9, true},
                 {"Ins ", 20, true},
                 {"Insert  ", 24, false},
                 {"Del ", 32, true},
                 {"Delete  ", 36, false},
                 {"Enter ", 44, true},
                 {"Edit  ", 50, false},
                 {"Home ", 56, true},
                 {"First  ", 61, false},
                 {"End ", 68, true},
                 {"Last  ", 72, false},
                 {"\x18\x19", 78, true}});
}

// Draws every row, also those past the last line, which wipes what a removed line left behind. The
// blank before each rule puts its text where the editor places its field, one column in.
// `highlight` is false while a rule is being edited.
void drawPackList(const PackList& list, bool highlight) {
    for (int row = 0; row < VISIBLE; ++row) {
        const int index = list.top + row;
        const std::string shown =
            index < list.count ? " " + std::string(list.line(index), strnlen(list.line(index), RULE_SIZE)) : "";
        // The bar can stand on the empty place after the last line, but an empty list shows no
        // bar, only the text below.
        const bool bar = highlight && index == list.current && list.count > 0;
        putTextPadded(shown, ' ', TEXT_WIDTH, TEXT_COLUMN, FIRST_ROW + row,
                      bar ? colourSet.barForeground : colourSet.value,
                      bar ? colourSet.barBackground : colourSet.windowBackground, bar ? 112 : 7);
    }
    if (list.count == 0) putString("**** Empty ****", 32, 13, colourSet.value, colourSet.windowBackground, 15);
}

// Lines from `index` on move up one place; the last line is cleared.
void removeLine(PackList& list, int index) {
    // With index 125 this moves two lines, 126 and 127, and the last one is then cleared so that
    // it does not appear twice.
    std::memmove(list.line(index), list.line(index + 1), static_cast<std::size_t>(RULE_LINES - 1 - index) * RULE_SIZE);
    std::memset(list.line(RULE_LINES - 1), 0, RULE_SIZE);
    --list.count;
}

// Lines from `index` on move down one place, leaving an empty line there.
void openLine(PackList& list, int index) {
    // The caller must see that count is below 128, since the last line is pushed out. At index 127
    // nothing moves and the line is just cleared.
    std::memmove(list.line(index + 1), list.line(index), static_cast<std::size_t>(RULE_LINES - 1 - index) * RULE_SIZE);
    std::memset(list.line(index), 0, RULE_SIZE);
    ++list.count;
}

// With top 5 and current 8 the edited line is on screen row 9.
int editRow(const PackList& list) { return list.current - list.top + FIRST_ROW; }

void editCurrent(PackList& list) {
    if (list.current >= list.count) return;
    drawPackList(list, false);
    editTextField(list.line(list.current), RULE_SIZE, TEXT_COLUMN + 1, editRow(list), FIELD_PACK_RULE);
    ++list.changed;
    // An emptied rule must go, since an empty line in the middle would end the list at the next
    // read.
    if (list.line(list.current)[0] == '\0') removeLine(list, list.current);
}

// Opens the gap first, so the user types between the neighbouring lines, but edits in a buffer of
// its own. An empty result closes the gap again and does not count as a change. On the empty place
// after the last line this appends.
void insertLine(PackList& list) {
    if (list.count >= RULE_LINES) return;
    openLine(list, list.current);
    drawPackList(list, false);
    char rule[RULE_SIZE] = {};
    editTextField(rule, RULE_SIZE, TEXT_COLUMN + 1, editRow(list), FIELD_PACK_RULE);
    if (rule[0] == '\0') {
        removeLine(list, list.current);
        return;
    }
    std::memcpy(list.line(list.current), rule, RULE_SIZE);
    ++list.changed;
}

void deleteCurrent(PackList& list) {
    // On the empty place there is nothing to delete, so no question is asked.
    if (list.current >= list.count || askYesNo("Delete this entry ?", 'Y') != 'Y') return;
    removeLine(list, list.current);
    if (list.count - list.current < VISIBLE && list.top > 0) --list.top;
    ++list.changed;
}

void toLast(PackList& list) {
    if (list.count > VISIBLE) list.top = list.count - VISIBLE;
    list.current = std::max(0, list.count - 1);
}

void moveBy(PackList& list, Key key) {
    switch (key) {
    case KEY_UP:
        if (list.current > 0 && --list.current < list.top) list.top = list.current;
        break;
    case KEY_DOWN:
        // Down may reach the empty place, where Ins appends, and scrolls by one once the bar would
        // pass the last row.
        if (list.current < list.count && ++list.current >= list.top + VISIBLE) list.top = list.current - VISIBLE + 1;
        break;
    case KEY_PGUP:
        if (list.top > PAGE - 1) {
            list.top -= PAGE;
            list.current -= PAGE;
        } else {
            list.top = list.current = 0;
        }
        break;
    case KEY_PGDN:
        // Two pages must remain below top, so the bar cannot pass the empty place: with 28 lines,
        // top 0 and the bar at 14, it lands on 28, the count. With 20 lines the other branch sets
        // top 6 and the bar 19, leaving the empty place in view on the bottom row.
        if (list.count >= list.top + 2 * PAGE) {
            list.top += PAGE;
            list.current += PAGE;
        } else {
            if (list.count > PAGE) list.top = list.count - PAGE;
            list.current = std::max(0, list.count - 1);
        }
        break;
    case KEY_HOME: list.top = list.current = 0; break;
    case KEY_END:
    case KEY_CTRL_PGDN: toLast(list); break;
    }
}

enum class Leave { Stay, Save, Discard };

Leave askToLeave(const PackList& list) {
    if (list.changed == 0) return Leave::Discard;
    switch (askYesNo("Save changes in pack manager ?", 'Y')) {
    case 'Y': return Leave::Save;
    case 'N': return Leave::Discard;
    }
    // Esc at the question returns to the list with the edits kept.
    return Leave::Stay;
}

// Runs the list until the user leaves; whether to save.
bool editPackList(PackList& list) {
    for (;;) {
        drawPackList(list, true);
        const Key key = readKey();
        switch (key) {
        case KEY_ENTER: editCurrent(list); break;
        case KEY_INS: insertLine(list); break;
        case KEY_DEL: deleteCurrent(list); break;
        case KEY_F7:
        // Both keys save without asking, even when nothing was changed.
        case KEY_F10: return true;
        case KEY_ESC:
            if (const Leave leave = askToLeave(list); leave != Leave::Stay) return leave == Leave::Save;
            break;
        default: moveBy(list, key);
        }
    }
}

}  // namespace

bool runPackManagerEditor() {
    PackList list;
    readPackList(list);
    const KeptKeyLine keptKeyLine;
    drawPackKeys();
    bool saved = false;
    if (openWindow(" Pack Manager ", 5, 5, 71, 21) == 0) {
        // The file is written only when the editor ended with a wish to save, and the result is
        // true only when that write succeeded.
        saved = editPackList(list) && writePackList(list);
        closeWindow();
    }
    return saved;
}
