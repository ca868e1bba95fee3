/*
 * Builds, draws and runs text menus whose items point straight at the data they show, so an edit
 * changes the record in place and Esc does not take back earlier edits. Items are added first,
 * because each one widens or heightens the menu and every screen position is worked out from those
 * totals. The key loop then moves a bar or hands the chosen item to the editor for its type, after
 * which the whole menu is drawn again. In global mode the chosen items are also marked, and a
 * later pass copies the marked fields from a template record into a target record of the same
 * layout.
 */
#include "setup/ui/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "exchange/group_texts.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "shared/address.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/group_pickers.h"
#include "setup/ui/keys.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

// When false, a digit just switches the set bit, even in items that have not-flags, and the
// not-flags stay as they are.
bool flagsCycleThroughNotFlags = true;

namespace {

constexpr int DARK_GREY = 8;
// Distance in bytes from a flags byte to its not-flags byte.
constexpr int NOT_FLAGS_OFFSET = 4;
// Distance in bytes from the start of a node address to the 16-bit fake net stored beside it.
constexpr int FAKENET_OFFSET = 8;
// Ten digits hold the largest 32-bit number, 4294967295.
constexpr int LONG_VALUE_WIDTH = 10;
constexpr int TOGGLE_VALUE_WIDTH = 3;
constexpr int FLAGS_VALUE_WIDTH = 9;
// Two columns of day, three of month, four of year and two blanks.
constexpr int DATE_VALUE_WIDTH = 11;
constexpr int CHOICE_SECOND_COLUMN = 24;
// A list of 17 or more choices is shown in two columns.
constexpr int CHOICE_ONE_COLUMN_MAX = 16;
constexpr int AKA_SET_WIDTH = 12;

// A group set in a record, which need not be aligned.
int onGroupSet(void* data, int (*picker)(std::uint32_t&)) {
    std::uint32_t set;
    std::memcpy(&set, data, sizeof set);
    // The picker works on an aligned copy, which is written back whatever it returns; the result
    // only tells the caller about a change.
    const int chosen = picker(set);
    std::memcpy(data, &set, sizeof set);
    return chosen;
}
// These two give the pickers the signature that CallData expects for its operation.
int pickOneGroupCall(void* data) { return onGroupSet(data, pickOneGroup); }
int editGroupMaskCall(void* data) { return onGroupSet(data, editGroupMask); }

// Record fields can lie at odd addresses, so numbers are read and written through memcpy instead
// of a cast pointer.
std::uint16_t read16(const void* at) {
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
std::uint32_t read32(const void* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
void write16(void* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }
void write32(void* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

// Types whose data is a character array of width + 1 bytes. Drawing, editing, change detection and
// the global copy all rely on that size, so a type added here must keep to it.
bool isTextType(std::uint16_t type) {
    switch (type) {
    case FIELD_TEXT: case FIELD_WORD: case FIELD_LETTERS: case FIELD_LETTERS_STAR: case FIELD_PATH:
    case FIELD_PATH_FILE: case FIELD_JAM_BASE: case FIELD_CONFIG_FILE: case FIELD_PACK_RULE: case FIELD_EMAIL:
        return true;
    }
    return false;
}

int labelLength(const MenuItem& item) { return item.label ? static_cast<int>(std::strlen(item.label)) : 0; }

// The first ASCII capital of the label becomes its hot letter, so "use Colours" answers to C. A
// label without one gives 0, which no typed key matches.
char hotLetterOf(const char* label) {
    for (const char* c = label; c && *c; ++c)
        if (*c >= 'A' && *c <= 'Z') return *c;
    return 0;
}

int longestChoice(const ChoiceList& list, int count) {
    std::size_t longest = 0;
    for (int i = 0; i < count && i < CHOICE_MAX; ++i) longest = std::max(longest, std::strlen(list.texts[i]));
    return static_cast<int>(longest);
}

// The columns of the value of an item for the layout.
int layoutValueWidth(MenuItem& item) {
    // Besides returning the width, this completes the item: a choice gets the width of its longest
    // text, and a node gets in param the size of its edit buffer. A node's width is no width but a
    // mark: 1 means a fake net follows the address. Drawing and editing use these values later, so
    // it must run once the item is stored.
    switch (fieldType(item.typeFlags)) {
    case FIELD_LONG: return LONG_VALUE_WIDTH;
    case FIELD_TOGGLE: return TOGGLE_VALUE_WIDTH;
    case FIELD_CHOICE:
        item.width = static_cast<std::uint16_t>(longestChoice(*static_cast<ChoiceList*>(item.data), item.param));
        return item.width;
    case FIELD_FLAGS: return FLAGS_VALUE_WIDTH;
    case FIELD_NODE:
        item.param = item.width == 1 ? 30 : 24;
        return item.width == 1 ? 29 : 23;
    case FIELD_DATE: return DATE_VALUE_WIDTH;
    case FIELD_NUMBER: case FIELD_NUMBER_MIN1: case FIELD_CALL_DATA: case FIELD_EXPORT_LIST: return item.width;
    }
    // 0 stands for an item without a value, which makes addMenuItem reserve no value column.
    return isTextType(fieldType(item.typeFlags)) ? item.width : 0;
}

// Where the items are once the menu's top is known.
struct Layout {
    int x, y;
    std::vector<int> rows;

    Layout(const Menu& menu, int left, int top) : x(left), y(top) {
        // A menu that would pass the bottom is moved up: top 10 with height 18 would end at 28, so
        // it starts at 6. Heights above 24 are refused by fits before anything is drawn.
        if (y + menu.height > 24) y = 24 - menu.height;
        int line = -1;
        for (int i = 0; i < menu.count; ++i) {
            const MenuItem& item = menu.items[i];
            // An item in column 0 starts a new row and the others stay on the row of the item
            // before them. An export list shares that row too, even in column 0. addMenuItem
            // counts the height by the same rule, so the two must change together.
            if (item.column == 0 && fieldType(item.typeFlags) != FIELD_EXPORT_LIST) ++line;
            // The max keeps the item on the first row when no column 0 item came before it.
            rows.push_back(y + 1 + std::max(line, 0));
        }
    }
    int labelX(const MenuItem& item) const { return x + item.column + 2; }
    int valueX(const MenuItem& item, const Menu& menu) const {
        // Values of column 0 items line up behind the widest label; an item further right has its
        // value straight after its own label.
        return item.column == 0 ? x + menu.labelWidth : x + item.column + labelLength(item) + 4;
    }
};

bool fits(const Menu& menu, int x) { return x + menu.width <= 79 && menu.height <= 24; }

bool isDisplayOnly(const MenuItem& item) { return item.typeFlags & FIELD_DISPLAY_ONLY; }

void drawLabel(const MenuItem& item, int x, int y, bool showHot) {
    if (!item.label) return;
    const bool dark = isDisplayOnly(item);
    const int fg = dark ? DARK_GREY : colourSet.label;
    putString(item.label, x, y, fg, colourSet.windowBackground, 7);
    if (!showHot || dark || !item.hot) return;
    // The hot letter must occur in the label, since the result is used unchecked; addMenuItem
    // takes it from there.
    const char* hot = std::strchr(item.label, item.hot);
    putCell(static_cast<std::uint8_t>(item.hot), x + static_cast<int>(hot - item.label), y, colourSet.hotLetter,
            colourSet.windowBackground, 15);
}

std::string formatNumber(unsigned long value) { return std::to_string(value); }

// Bit 0 is the leftmost character and belongs to key 1. Flags 0x05 with not-flags 0x02 give
// "xox-----"; a bit set in both bytes shows as x. A param of 0 means the item has no not-flags,
// and their byte is not read.
std::string flagsText(const MenuItem& item) {
    const auto* flags = static_cast<const std::uint8_t*>(item.data);
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if (flags[0] & (1 << bit)) text += 'x';
        else if (item.param && (flags[NOT_FLAGS_OFFSET] & (1 << bit))) text += 'o';
        else text += '-';
    }
    return text;
}

// The address of a FIELD_NODE item, with "-" and the fake net when the item
// has one and it is not 0. No address (all zero) is `none` when given, else
// "0/0" as formatNodeAddress writes it.
std::string nodeText(const MenuItem& item, const char* none = nullptr) {
    NodeAddress address;
    std::memcpy(&address, item.data, sizeof address);
    std::string text = address == NodeAddress{} && none ? none : formatNodeAddress(address);
    // Without the mark in width there is no fake net behind the address, so nothing is read there.
    const std::uint16_t fakenet = item.width == 1 ? read16(static_cast<std::uint8_t*>(item.data) + FAKENET_OFFSET) : 0;
    if (fakenet != 0) text += "-" + formatNumber(fakenet);
    return text;
}

std::string dateText(std::uint32_t stamp) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A stamp of 0 means no date was recorded and is not shown as the start of the epoch.
    if (stamp == 0) return "n/a";
    const platform::BrokenTime time = platform::breakDown(stamp);
    char text[24];
    // The month must be 0 to 11, as it indexes the table directly.
    std::snprintf(text, sizeof text, "%2u %s %u", static_cast<unsigned>(time.day), MONTHS[time.month],
                  static_cast<unsigned>(time.year));
    return text;
}

// 'M' for the main address, the digits for AKAs 1 to 9, the letters 'A' to
// 'V' for AKAs 10 to 31.
std::string akaSetText(std::uint32_t set) {
    std::string text;
    for (int aka = 0; aka < 32; ++aka) {
        // A set of 0x403 has bits 0, 1 and 10, which gives "M1A".
        if (!(set & (1u << aka))) continue;
        text += aka == 0 ? 'M' : aka <= 9 ? static_cast<char>('0' + aka) : static_cast<char>('A' + aka - 10);
    }
    // A longer set is cut after twelve characters without a sign that more follow.
    return text.substr(0, AKA_SET_WIDTH);
}

// An address written as far as it differs from the one before it.
std::string relativeAddress(const NodeAddress& address, const NodeAddress* before) {
    // The first entry and every change of zone are written in full.
    if (!before || before->zone != address.zone) return formatNodeAddress(address);
    std::string text;
    // After 2:280/100, the address 2:280/101 becomes "101" and 2:281/5 becomes "281/5".
    if (before->net != address.net) text = std::to_string(address.net) + "/" + std::to_string(address.node);
    else if (before->node != address.node) text = std::to_string(address.node);
    if (address.point != 0) text += "." + std::to_string(address.point);
    return text;
}

// The export list of an area in short form; when it does not fit, the
// entries that leave room for " >" and the " >".
std::string exportListText(const AreaRecord& area, int width) {
    std::string shown, cut;
    const unsigned count = exportCount(area, config.maxExports);
    for (unsigned i = 0; i < count; ++i) {
        const std::string next =
            (i ? " " : "") + relativeAddress(area.exports[i].address, i ? &area.exports[i - 1].address : nullptr);
        // With width 12, a first entry of 9 characters is kept in cut, as 9 + 2 fits. A second of
        // 4 with its blank would make 13, so the result is the first entry and " >". A second of 3
        // makes exactly 12 and is shown whole if it is the last.
        if (static_cast<int>(shown.size() + next.size()) > width) return cut + " >";
        shown += next;
        // The cut text moves on only while " >" would still fit behind it, so the shortened form
        // stays within the width too.
        if (static_cast<int>(shown.size()) + 2 <= width) cut = shown;
    }
    return shown;
}

std::string callText(const CallData& call) {
    const std::uint32_t set = read32(call.data);
    switch (call.shows) {
    case CallShows::OneGroup: {
        // The letter indexes the group names, so it has to be a capital from A on.
        const char letter = groupLetterOfLowestBit(set);
        return std::string(1, letter) + "  " + std::string(fieldText(config.groupNames[letter - 'A']));
    }
    case CallShows::GroupSet: return groupMaskToLetters(set);
    case CallShows::AkaSet: return akaSetText(set);
    case CallShows::Number: break;
    }
    const std::uint16_t number = read16(call.data);
    char text[16];
    // Padded to four columns, the length of "None".
    std::snprintf(text, sizeof text, "%-4u", static_cast<unsigned>(number));
    return number == 0 ? "None" : text;
}

// The text of an item's value and its width; drawing brings numbers into
// their range and an unknown choice to the first.
std::string valueText(MenuItem& item, int& width) {
    // The width is used as it stands unless a case below replaces it, because several types keep
    // something else in that field.
    width = item.width;
    const std::uint16_t type = fieldType(item.typeFlags);
    auto* data = static_cast<std::uint8_t*>(item.data);
    switch (type) {
    case FIELD_NUMBER:
    case FIELD_NUMBER_MIN1: {
        std::uint16_t value = read16(data);
        // The corrected number is written back, so merely drawing a menu can change the record.
        // With a maximum of 99, a stored 250 becomes 99. The minimum of 1 is applied last and wins
        // over a maximum of 0. editNumber relies on this step, as it does not look at the maximum
        // itself.
        if (value > item.param) value = item.param;
        if (type == FIELD_NUMBER_MIN1 && value == 0) value = 1;
        write16(data, value);
        return formatNumber(value).substr(0, item.width);
    }
    case FIELD_LONG: width = LONG_VALUE_WIDTH; return formatNumber(read32(data));
    // The width of a toggle is the mask of its bit, so the columns come from the constant.
    case FIELD_TOGGLE: width = TOGGLE_VALUE_WIDTH; return read16(data) & item.width ? "Yes" : "No";
    case FIELD_CHOICE: {
        // The list must hold at least one choice, because an unknown value is replaced by the
        // first, in the record as well as on the screen.
        auto& list = *static_cast<ChoiceList*>(item.data);
        for (int i = 0; i < item.param; ++i)
            if (list.values[i] == *list.target) return list.texts[i];
        *list.target = list.values[0];
        return list.texts[0];
    }
    case FIELD_FLAGS: width = 8; return flagsText(item);
    case FIELD_NODE: width = item.param; return nodeText(item);
    case FIELD_DATE: width = DATE_VALUE_WIDTH; return dateText(read32(data));
    case FIELD_CALL_DATA: return callText(*static_cast<CallData*>(item.data));
    case FIELD_EXPORT_LIST: return exportListText(*static_cast<const AreaRecord*>(item.data), item.width);
    }
    // The length is bounded by the array, so a text that fills it without a terminator is not read
    // past its end.
    if (isTextType(type)) return std::string(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), item.width + 1u));
    // A negative width tells drawValue to leave the screen alone.
    width = -1;
    return "";
}

void drawValue(MenuItem& item, int x, int y) {
    int width = 0;
    const std::string text = valueText(item, width);
    // Padding to the full width wipes what is left of a longer value drawn before.
    if (width >= 0) putTextPadded(text, ' ', width, x, y, colourSet.value, colourSet.windowBackground, 7);
}

void drawMarks(const Menu& menu, const Layout& layout) {
    for (int i = 0; i < menu.count; ++i) {
        const MenuItem& item = menu.items[i];
        // The mark stands in the cell just before the label, and a blank there removes an old one.
        putCell(item.marked ? '*' : ' ', layout.x + item.column + 1, layout.rows[i], colourSet.label,
                colourSet.windowBackground, 7);
    }
}

void redraw(Menu& menu, const Layout& layout, bool globalMode) {
    // The layout's top has already been moved up, so working out the layout again from it gives
    // the same rows.
    drawMenu(menu, layout.x, layout.y, true);
    if (globalMode) drawMarks(menu, layout);
}

// The cells of the selection bar of an item.
std::pair<int, int> barExtent(const Menu& menu, const Layout& layout, const MenuItem& item) {
    // In column 0 the bar spans the whole label column, so it has one length on all such rows.
    // Further right it covers the label and one cell on each side, which leaves neighbours on the
    // row alone.
    if (item.column == 0) return {layout.x + 1, layout.x + menu.labelWidth - 2};
    return {layout.x + item.column + 1, layout.x + item.column + 2 + labelLength(item)};
}

void paintBar(const Menu& menu, const Layout& layout, int current, bool on) {
    const MenuItem& item = menu.items[current];
    const auto [from, to] = barExtent(menu, layout, item);
    const int y = layout.rows[current];
    const std::uint8_t attribute = on ? cellAttribute(colourSet.barForeground, colourSet.barBackground, 112)
                                      : cellAttribute(colourSet.label, colourSet.windowBackground, 7);
    // Only colours change here, so the label and a mark under the bar stay readable.
    for (int x = from; x <= to; ++x) setAttributeAt(x, y, attribute);
    // Taking the bar away gave every cell the label colour, so the label is drawn again to bring
    // back its hot letter.
    if (!on) drawLabel(item, layout.labelX(item), y, true);
    if (on) showHelpLine(item.help ? item.help : "");
}

// Goes round the ends and passes over display-only items. Adding the count keeps the remainder
// from going negative: with 5 items, back from 0 is (0 - 1 + 5) % 5 = 4. When no other item can be
// selected it comes back to where it began. The menu must not be empty.
int step(const Menu& menu, int from, int direction) {
    int at = from;
    do at = (at + direction + menu.count) % menu.count;
    while (isDisplayOnly(menu.items[at]) && at != from);
    return at;
}

int lineOf(const Layout& layout, int item) { return layout.rows[item]; }

// Up: to the first item of the row, then back to the nearest item whose
// column is not right of the current one's.
int moveUp(const Menu& menu, const Layout& layout, int current) {
    const int column = menu.items[current].column;
    int at = current;
    for (int i = 0; i < menu.count; ++i) {
        at = step(menu, at, -1);
        // Going backwards meets the items of a row from right to left, so the first that fits is
        // the nearest. From the top row the walk goes on at the bottom one.
        if (lineOf(layout, at) != lineOf(layout, current) && menu.items[at].column <= column) return at;
        // Back at the start means no other row had an item to offer.
        if (at == current) break;
    }
    return current;
}

// Down: to the next row, then along it to its rightmost item whose column is
// not right of the current one's; a row that offers none is passed over.
int moveDown(const Menu& menu, const Layout& layout, int current) {
    const int column = menu.items[current].column;
    int at = current;
    for (int tries = 0; tries < menu.count; ++tries) {
        at = step(menu, at, 1);
        const int row = lineOf(layout, at);
        // The rest of the current row is skipped; coming round to the current item itself ends the
        // search further down.
        if (row == lineOf(layout, current) && at != current) continue;
        int best = -1;
        // From an item in column 24, a row with items in columns 0 and 24 gives the second, and a
        // row with just column 0 gives that one.
        for (int i = at; i < menu.count && lineOf(layout, i) == row; ++i)
            if (!isDisplayOnly(menu.items[i]) && menu.items[i].column <= column) best = i;
        if (best >= 0) return best;
        if (at == current) break;
    }
    return current;
}

int moveToHotLetter(const Menu& menu, int current, Key key) {
    // Lower case is folded to upper, because hot letters are capitals.
    const char letter = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
    // The search starts behind the current item, so pressing a letter shared by several items
    // visits them in turn. The current item must be selectable: step does not stop on a
    // display-only one, and a letter without a match would then keep the loop going.
    for (int at = step(menu, current, 1);; at = step(menu, at, 1)) {
        if (menu.items[at].hot == letter) return at;
        if (at == current) return current;
    }
}

int move(const Menu& menu, const Layout& layout, int current, Key key) {
    switch (key) {
    // Stepping on from the last item wraps to the first selectable one; End does the same in the
    // other direction.
    case KEY_HOME: case KEY_CTRL_PGUP: return step(menu, menu.count - 1, 1);
    case KEY_END: case KEY_CTRL_PGDN: return step(menu, 0, -1);
    case KEY_LEFT: return step(menu, current, -1);
    case KEY_RIGHT: return step(menu, current, 1);
    case KEY_UP: return moveUp(menu, layout, current);
    case KEY_DOWN: return moveDown(menu, layout, current);
    }
    return key >= 33 && key <= 126 ? moveToHotLetter(menu, current, key) : current;
}

// Keys for which runMenu takes the bar away before it moves. Esc is among them although move
// leaves the position as it is.
bool isMoveOrLeave(Key key) {
    switch (key) {
    case KEY_HOME: case KEY_UP: case KEY_LEFT: case KEY_RIGHT: case KEY_END: case KEY_DOWN:
    case KEY_CTRL_PGUP: case KEY_CTRL_PGDN: case KEY_ESC:
        return true;
    }
    return key >= 33 && key <= 126;
}

// Alt-A, Alt-B, Alt-O, Alt-U, Alt-T in a row.
struct AboutSequence {
    int matched = 0;
    bool advance(Key key) {
        static const Key SEQUENCE[] = {KEY_ALT_A, KEY_ALT_B, KEY_ALT_O, KEY_ALT_U, KEY_ALT_T};
        // A wrong key starts over, but Alt-A counts as a new first key, so Alt-A, Alt-A, Alt-B has
        // matched two. The count goes back to 0 on reaching five, which keeps the index within the
        // table.
        matched = key == SEQUENCE[matched] ? matched + 1 : key == SEQUENCE[0] ? 1 : 0;
        if (matched < 5) return false;
        matched = 0;
        return true;
    }
};

// Why a typed name is no file of the configuration directory, empty when it
// is one (or empty): the message names the directory or the file looked for.
std::vector<std::string> configFileRefusal(const char* text) {
    if (!*text) return {};
    // Any slash is refused before the name is looked up, so a file in a subdirectory is not
    // accepted either.
    if (std::strchr(text, '/')) return {"Not a path: the file must be in", configDirectory};
    const std::string path = platform::resolveName(configDirectory, text);
    if (platform::fileExists(path)) return {};
    return {"File not found", path};
}

void editText(const Menu& menu, MenuItem& item, int x, int y) {
    auto* text = static_cast<char*>(item.data);
    const int size = item.width + 1;
    if (fieldType(item.typeFlags) != FIELD_CONFIG_FILE) {
        // The callback is given the text from before the first edit, and the field is opened again
        // for as long as it returns true.
        const std::string old(text, strnlen(text, item.width));
        do editTextField(text, size, x, y, item.typeFlags);
        while (menu.afterTextEdit && menu.afterTextEdit(item, old));
        return;
    }
    // The name from before the edit replaces a refused one, so each new attempt starts from it.
    // The loop ends with an empty name or one that exists.
    const std::string old(text, strnlen(text, item.width));
    for (;;) {
        editTextField(text, size, x, y, item.typeFlags);
        const std::vector<std::string> refusal = configFileRefusal(text);
        if (refusal.empty()) return;
        showMessageLines("", refusal);
        // The message box took the help line: the field is typed again under it.
        showHelpLine(item.help ? item.help : "");
        setFieldText(text, static_cast<std::size_t>(size), old);
    }
}

// Leading digits of the text, 0 without any; capped at `maximum`.
unsigned long numberOf(const char* text, unsigned long maximum) {
    unsigned long value = 0;
    // Capping at each digit keeps the result in range: "70000" with a maximum of 65535 goes 7, 70,
    // 700, 7000, 65535. Reading stops at the first other character, so "12ab" is 12.
    for (; *text >= '0' && *text <= '9'; ++text) value = std::min(maximum, value * 10 + static_cast<unsigned>(*text - '0'));
    return value;
}

void editNumber(MenuItem& item, int x, int y, bool wide) {
    char text[12];
    const unsigned long value = wide ? read32(item.data) : read16(item.data);
    std::snprintf(text, sizeof text, "%lu", value);
    // Size counts the terminator: 11 for the ten digits of a 32-bit number, otherwise the item's
    // width and one more, which must fit the 12 bytes of text.
    editTextField(text, wide ? 11 : item.width + 1, x, y, item.typeFlags);
    if (wide) write32(item.data, static_cast<std::uint32_t>(numberOf(text, 0xFFFFFFFF)));
    else write16(item.data, static_cast<std::uint16_t>(numberOf(text, 0xFFFF)));
}

void editNode(MenuItem& item, int x, int y) {
    char text[32];
    // No address is edited as an empty text: Enter keeps it undefined.
    setFieldText(text, nodeText(item, ""));
    // For a node, param is the buffer size set by layoutValueWidth. Leaving with anything but
    // Enter changes nothing.
    if (editTextField(text, item.param, x, y, item.typeFlags) != KEY_ENTER) return;
    char* dash = std::strchr(text, '-');
    // Cutting at the dash lets the address be parsed alone while the digits behind it stay
    // readable: "2:280/101-5000" gives 2:280/101 and fake net 5000. Without a dash the fake net
    // becomes 0.
    if (dash) *dash = '\0';
    // A text that is no address keeps the one the field had.
    const std::optional<NodeAddress> typed = parseNodeAddress(text, 0);
    if (!typed) return;
    // Net 0 node 0 is no node: "0/0" typed, as no address is shown, clears it.
    NodeAddress address = *typed;
    if (address.net == 0 && address.node == 0 && address.point == 0) address = NodeAddress{};
    std::memcpy(item.data, &address, sizeof address);
    // Only an address with a fake net beside it has room for one.
    if (item.width == 1)
        write16(static_cast<std::uint8_t*>(item.data) + FAKENET_OFFSET,
                dash ? static_cast<std::uint16_t>(numberOf(dash + 1, 0xFFFF)) : 0);
}

// The help line of every choice in a list of choices: its keys.
constexpr const char* CHOICE_KEYS = "Enter Take this one   Esc Keep the one set   \x18 \x19 Move   A-Z Highlighted letter";

void chooseFromList(MenuItem& item, int x, int y) {
    auto& list = *static_cast<ChoiceList*>(item.data);
    const int count = std::min<int>(item.param, CHOICE_MAX);
    const bool twoColumns = count > CHOICE_ONE_COLUMN_MAX;
    // With 17 choices the first column takes 9: row 0 holds choices 0 and 9, row 7 holds 7 and 16,
    // and row 8 holds choice 8 alone.
    const int firstColumn = twoColumns ? (count + 1) / 2 : count;
    // The popup lists the choices row by row: with two columns, each row
    // holds a choice of the first half and the one beside it in the second.
    std::vector<int> choiceOfItem;
    for (int row = 0; row < firstColumn; ++row) {
        choiceOfItem.push_back(row);
        if (twoColumns && firstColumn + row < count) choiceOfItem.push_back(firstColumn + row);
    }
    auto popup = createMenu("");
    // This is a position in the popup, which differs from the choice number when there are two
    // columns; choiceOfItem translates it back.
    std::uint8_t selection = 0;
    for (std::size_t i = 0; i < choiceOfItem.size(); ++i) {
        const int choice = choiceOfItem[i];
        // A select item makes runMenu close the popup and return 1 as soon as it is chosen. The
        // texts are not copied by the menu, so the list must stay in place while it runs.
        addMenuItem(*popup, FIELD_SELECT, list.texts[choice], choice >= firstColumn ? CHOICE_SECOND_COLUMN : 0,
                    nullptr, 0, 0, CHOICE_KEYS);
        if (list.values[choice] == *list.target) selection = static_cast<std::uint8_t>(i);
    }
    // A popup that cannot be opened returns 1 as well, but selection then still points at the
    // value already set. Leaving with Esc, F7 or F10 returns 0 and the value is kept.
    if (runMenu(*popup, x - 1, y - 1, &selection, false) == 1) *list.target = list.values[choiceOfItem[selection]];
}

// Flag d - 1 on digit d: set, then not-set, then clear, when the set has
// not-flags; otherwise on and off.
void switchFlag(MenuItem& item, int flag) {
    auto* flags = static_cast<std::uint8_t*>(item.data);
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << flag);
    // Without not-flags, or with the cycle turned off, the digit simply flips the bit.
    if (!(item.param && flagsCycleThroughNotFlags)) {
        flags[0] ^= bit;
        return;
    }
    std::uint8_t& notFlags = flags[NOT_FLAGS_OFFSET];
    // For bit 0x04, starting with both bytes clear, three presses give flags 0x04, then not-flags
    // 0x04, then both clear again. The cycle itself does not set a bit in both bytes.
    if (flags[0] & bit) {
        flags[0] &= static_cast<std::uint8_t>(~bit);
        notFlags |= bit;
    } else if (notFlags & bit) {
        notFlags &= static_cast<std::uint8_t>(~bit);
    } else {
        flags[0] |= bit;
    }
}

// The stored value of an item that an editor changes, to tell whether an
// edit changed it; none for the other items, which tell it themselves.
std::optional<std::string> editedValue(const MenuItem& item) {
    const auto* data = static_cast<const char*>(item.data);
    const std::uint16_t type = fieldType(item.typeFlags);
    // The comparison ends at the terminator, so leftover bytes behind it do not count as a change.
    if (isTextType(type)) return std::string(data, strnlen(data, item.width + 1u));
    switch (type) {
    case FIELD_NUMBER: case FIELD_NUMBER_MIN1: return std::string(data, sizeof(std::uint16_t));
    case FIELD_LONG: return std::string(data, sizeof(std::uint32_t));
    // The fake net is included when the item has one, so a change to it alone is noticed.
    case FIELD_NODE: return std::string(data, item.width == 1 ? FAKENET_OFFSET + sizeof(std::uint16_t) : sizeof(NodeAddress));
    // The value the list points at is taken, as the list itself stays the same.
    case FIELD_CHOICE: return std::string(1, static_cast<char>(*static_cast<const ChoiceList*>(item.data)->target));
    }
    return std::nullopt;
}

// What choosing the item does by its type; the change it made.
int runChoice(Menu& menu, const Layout& layout, int current, Key key, bool globalMode) {
    MenuItem& item = menu.items[current];
    const int x = layout.valueX(item, menu), y = layout.rows[current];
    const std::uint16_t type = fieldType(item.typeFlags);
    // Editors report a change even when left without one; choose finds out the truth where the
    // menu asks for it.
    if (isTextType(type)) {
        editText(menu, item, x, y);
        return 1;
    }
    switch (type) {
    case FIELD_NUMBER: case FIELD_NUMBER_MIN1: editNumber(item, x, y, false); return 1;
    case FIELD_LONG: editNumber(item, x, y, true); return 1;
    // Flips the bit in the mask and keeps the other bits of the word.
    case FIELD_TOGGLE: write16(item.data, read16(item.data) ^ item.width); return 1;
    case FIELD_CHOICE: chooseFromList(item, x, y); return 1;
    case FIELD_FLAGS:
        if (key >= '1' && key <= '8') switchFlag(item, key - '1');
        return 1;
    case FIELD_NODE: editNode(item, x, y); return 1;
    // Here data is the function itself, called without arguments; with an index type it is called
    // with the item's width as its argument.
    case FIELD_CALL: return reinterpret_cast<int (*)()>(item.data)();
    case FIELD_CALL_DATA: {
        auto* call = static_cast<CallData*>(item.data);
        return call->operation(call->data);
    }
    case FIELD_CALL_INDEX: return reinterpret_cast<int (*)(int)>(item.data)(item.width);
    case FIELD_SUBMENU:
        // The offsets from the parent may be negative.
        return runMenu(*static_cast<Menu*>(item.data), layout.x + static_cast<std::int16_t>(item.width),
                       layout.y + static_cast<std::int16_t>(item.param), nullptr, globalMode);
    }
    // Types without an action, such as a date or an export list, do nothing and report no change.
    return 0;
}

// Chooses an item. In a menu that counts changed values only, a field
// entered and left with Esc, or with the value it had, is no change.
int choose(Menu& menu, const Layout& layout, int current, Key key, bool globalMode) {
    // Taken before the editor runs, because it writes straight into the record.
    const std::optional<std::string> before = editedValue(menu.items[current]);
    const int changed = runChoice(menu, layout, current, key, globalMode);
    // Global mode keeps the editor's own answer, since choosing a field there counts even if its
    // value stays the same.
    if (globalMode || !menu.valueChangesOnly || !before) return changed;
    return editedValue(menu.items[current]) != before ? 1 : 0;
}

bool choosesItem(const MenuItem& item, Key key) {
    const std::uint16_t type = fieldType(item.typeFlags);
    // Flags react to their digits alone, so Enter does nothing on them, and a digit there does not
    // go on to the hot letters.
    if (type == FIELD_FLAGS) return key >= '1' && key <= '8';
    return key == KEY_ENTER || (key == KEY_BACKSPACE && type == FIELD_CHOICE);
}

void waitForEsc() {
    while (readKey() != KEY_ESC) {
    }
}

}  // namespace

// The set is pointed at, not copied, so it must outlive the menu that uses the result; it need not
// be aligned.
CallData oneGroupCall(void* groupSet) { return {pickOneGroupCall, groupSet, CallShows::OneGroup}; }

CallData groupSetCall(void* groupSet) { return {editGroupMaskCall, groupSet, CallShows::GroupSet}; }

std::unique_ptr<Menu> createMenu(std::string_view title) {
    auto menu = std::make_unique<Menu>();
    menu->title = title;
    return menu;
}

int addMenuItem(Menu& menu, std::uint16_t typeFlags, const char* label, int column, void* data, int width,
                int param, const char* help) {
    // A full menu is left unchanged and -1 tells the caller that the item was not added.
    if (menu.count >= MENU_MAX_ITEMS) return -1;
    MenuItem& item = menu.items[menu.count++];
    // Label, help and data are kept as pointers and must stay valid as long as the menu.
    item = MenuItem{typeFlags, label, hotLetterOf(label), static_cast<std::uint16_t>(column), data, 0,
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(param), help};
    const int valueWidth = layoutValueWidth(item);
    const int label_ = labelLength(item);
    if (column != 0) {
        // An item beside another adds no row but may widen the menu. A label of 5 with a value of
        // 3 in column 24 needs 5 + 3 + 24 + 6 = 38 columns: four lie between column and value
        // besides the label, and two follow.
        menu.width = std::max(menu.width, label_ + valueWidth + column + (valueWidth ? 6 : 4));
        return 0;
    }
    if (valueWidth) menu.valueWidth = std::max(menu.valueWidth, valueWidth + 2);
    menu.labelWidth = std::max(menu.labelWidth, label_ + 4);
    // Widest label and widest value may come from different items: a label of 10 and a value of 20
    // give 14 + 22 = 36 columns.
    menu.width = std::max(menu.width, menu.labelWidth + menu.valueWidth);
    // Must agree with the way Layout counts rows.
    if (fieldType(typeFlags) != FIELD_EXPORT_LIST) ++menu.height;
    return 0;
}

int displayMenu(Menu& menu, int x, int y) {
    // On 1 no window is open. After 0 the window stays open, and closing it is up to the caller.
    if (x + menu.width >= SCREEN_COLS || menu.height >= SCREEN_ROWS) return 1;
    const Layout layout(menu, x, y);
    if (openWindow(menu.title, x, layout.y, x + menu.width - 1, layout.y + menu.height - 1) != 0) return 1;
    drawMenu(menu, x, y, true);
    return 0;
}

void drawMenu(Menu& menu, int x, int y, bool showHot) {
    // A menu that does not fit is not drawn at all.
    if (!fits(menu, x)) return;
    const Layout layout(menu, x, y);
    for (int i = 0; i < menu.count; ++i) {
        MenuItem& item = menu.items[i];
        drawLabel(item, layout.labelX(item), layout.rows[i], showHot);
        if (fieldType(item.typeFlags) != FIELD_SUBMENU) drawValue(item, layout.valueX(item, menu), layout.rows[i]);
    }
}

int runMenu(Menu& menu, int x, int y, std::uint8_t* selection, bool globalMode) {
    // A menu that cannot be shown returns 1, the same as a change or a selection, so callers
    // cannot tell these apart by the result.
    if (!fits(menu, x) || menu.count == 0) return 1;
    const Layout layout(menu, x, y);
    if (displayMenu(menu, x, y) != 0) return 1;
    if (globalMode) {
        putString("Change global", x + 1, layout.y, colourSet.titleForeground, colourSet.titleBackground,
                  colourSet.monochrome);
        drawMarks(menu, layout);
    }
    // A missing or out-of-range selection starts at the first item.
    int current = selection && *selection < menu.count ? *selection : 0;
    if (isDisplayOnly(menu.items[current])) current = step(menu, current, 1);
    // Still on a display-only item after a step means nothing can be selected, so the menu just
    // stays up until Esc.
    if (isDisplayOnly(menu.items[current])) {
        waitForEsc();
        closeWindow();
        return 0;
    }
    int changed = 0;
    AboutSequence about;
    Key key = 0;
    // The key is looked at after its turn, so F7 and F10 pass through the body without effect and
    // end the loop here.
    while (key != KEY_ESC && key != KEY_F7 && key != KEY_F10) {
        paintBar(menu, layout, current, true);
        key = readKey();
        if (about.advance(key)) showMessage("This program was compiled on Feb 14 2001");
        MenuItem& item = menu.items[current];
        // Plain calls cannot be marked, as they have no field for applyGlobalChange to copy.
        const bool markable = fieldType(item.typeFlags) != FIELD_CALL;
        if (globalMode && markable && (key == KEY_INS || key == KEY_DEL)) {
            item.marked = key == KEY_INS;
            changed = 1;
        }
        if (choosesItem(item, key)) {
            if (fieldType(item.typeFlags) == FIELD_SELECT) {
                // The popup is closed before returning, since this path does not reach the close
                // at the end.
                closeWindow();
                if (selection) *selection = static_cast<std::uint8_t>(current);
                return 1;
            }
            // Choosing an item for a global change marks it without a separate Ins.
            if (globalMode && markable) item.marked = 1;
            // Results are combined, so a later item left unchanged does not hide an earlier
            // change.
            changed |= choose(menu, layout, current, key, globalMode);
            // Runs before the redraw, so that whatever it changes in the menu's data is shown at
            // once.
            if (menu.afterChoose) menu.afterChoose(item);
            redraw(menu, layout, globalMode);
            continue;
        }
        if (!isMoveOrLeave(key)) continue;
        // The bar has to go while current still names the old item.
        paintBar(menu, layout, current, false);
        current = move(menu, layout, current, key);
    }
    closeWindow();
    // Esc leaves the caller's selection alone, but the result still reports changes made before
    // it.
    if (key != KEY_ESC && selection) *selection = static_cast<std::uint8_t>(current);
    return changed;
}

int applyGlobalChange(Menu& menu, std::uint8_t* target, const std::uint8_t* templateRecord) {
    int changed = 0;
    // Finds the same field in the template by its distance from the start of the target: a field
    // 12 bytes in is read 12 bytes into the template. Every pointer passed in must therefore lie
    // inside the target record.
    auto source = [&](const void* at) { return templateRecord + (static_cast<const std::uint8_t*>(at) - target); };
    for (int i = 0; i < menu.count; ++i) {
        MenuItem& item = menu.items[i];
        if (!item.marked) continue;
        const std::uint16_t type = fieldType(item.typeFlags);
        auto* data = static_cast<std::uint8_t*>(item.data);
        auto copyBytes = [&](std::uint8_t* to, std::size_t count) {
            // Equal bytes are no change, so the result tells whether the target really became
            // different.
            if (std::memcmp(to, source(to), count) == 0) return;
            std::memcpy(to, source(to), count);
            changed = 1;
        };
        if (isTextType(type) && type != FIELD_PACK_RULE) {
            if (std::memcmp(data, source(data), item.width + 1u) == 0) continue;
            const std::size_t length = strnlen(reinterpret_cast<const char*>(source(data)), item.width);
            // With width 8 and the text "ab", two bytes are copied and six are zeroed, so nothing
            // of a longer old text is left behind the new one.
            std::memcpy(data, source(data), length);
            std::memset(data + length, 0, item.width - length);
            changed = 1;
            continue;
        }
        switch (type) {
        case FIELD_NUMBER: case FIELD_NUMBER_MIN1: copyBytes(data, 2); break;
        case FIELD_LONG: case FIELD_DATE: copyBytes(data, 4); break;
        case FIELD_TOGGLE:
            // Only the masked bit is compared and flipped. With mask 4, target 5 and template 2,
            // bit 4 differs and the target becomes 1; its other bits do not follow the template.
            if ((read16(data) ^ read16(source(data))) & item.width) {
                write16(data, read16(data) ^ item.width);
                changed = 1;
            }
            break;
        // The chosen value lies where the list points, and it is this address that must be in the
        // target record.
        case FIELD_CHOICE: copyBytes(static_cast<ChoiceList*>(item.data)->target, 1); break;
        case FIELD_FLAGS:
            copyBytes(data, 1);
            if (item.param) copyBytes(data + NOT_FLAGS_OFFSET, 1);
            break;
        case FIELD_NODE: copyBytes(data, sizeof(NodeAddress)); break;
        // Of the pickers only an AKA set is copied: a group set selects the
        // records of a global change, a board belongs to one area.
        case FIELD_CALL_DATA: {
            const auto& call = *static_cast<const CallData*>(item.data);
            if (call.shows == CallShows::AkaSet) copyBytes(static_cast<std::uint8_t*>(call.data), 4);
            break;
        }
        // These hold no field to copy. Marked items inside a submenu are not visited from here.
        case FIELD_CALL: case FIELD_CALL_INDEX: case FIELD_SUBMENU: break;
        case 15: case 17: case FIELD_SELECT: case FIELD_EXPORT_LIST: showMessage("Unexpected code"); break;
        default: showMessage("Undefined code"); break;
        }
    }
    return changed;
}
