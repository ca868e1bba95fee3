#include "setup/area_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "exchange/group_texts.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/area_edit.h"
#include "setup/area_form.h"
#include "setup/area_list.h"
#include "setup/area_pickers.h"
#include "setup/config_files.h"
#include "setup/key_line.h"
#include "setup/open_areas.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/group_pickers.h"
#include "setup/ui/keys.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

constexpr int STATUS_ROW = 21;
constexpr int COUNTER_LAST_COLUMN = 75;
constexpr std::size_t TYPE_AHEAD_LENGTH = 50;

enum class Move { None, Forward, Backward };

// The areas while the Area Manager runs, in file order.
AreaSummaries areaSummaries;
// 0 for all groups, 1 to 26 for group 'A' to 'Z'; kept between runs.
int areaGroupFilter = 0;

struct ManagerState {
    int current = 0;
    Move move = Move::None;
    std::string typeAhead;
    bool changed = false;
};

int areaCount() { return static_cast<int>(areaSummaries.size()); }

bool inGroup(const AreaSummary& area, int group) { return group == 0 || (area.groups >> (group - 1) & 1) != 0; }

// The record of area `index` in the edit buffer, repaired as on load.
bool readAreaIntoEditBuffer(int index) {
    if (readRecord(RECORD_FILE_AREAS, index) != 1) return false;
    areaEditBuffer = *openAreas.record;
    repairAreaRecord(areaEditBuffer, config.maxExports);
    return true;
}

void cantWrite() { showMessage("Can't write to ZARVO.AR"); }

// The edit buffer into the file at the area's sorted place, as a new area
// or in place of area `editedIndex`; the area stored is current. An area
// that sorts elsewhere moves there in one rebuild of the file.
bool storeArea(ManagerState& state, int editedIndex) {
    // The form shows and edits the flag sets in the current order, also
    // those of a new area copied from the defaults.
    areaEditBuffer.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    const AreaSummary summary = makeAreaSummary(areaEditBuffer);
    const int place = sortedAreaPlace(areaSummaries, summary.tag, editedIndex);
    *openAreas.record = areaEditBuffer;
    if (place == editedIndex) {
        if (writeRecord(RECORD_FILE_AREAS, place) != 1) return false;
        areaSummaries[place] = summary;
        return true;
    }
    const bool adding = editedIndex < 0;
    const int stored = adding ? insertRecord(RECORD_FILE_AREAS, place) : moveRecord(RECORD_FILE_AREAS, editedIndex, place);
    if (stored != 1) return false;
    if (!adding) areaSummaries.erase(areaSummaries.begin() + editedIndex);
    areaSummaries.insert(areaSummaries.begin() + place, summary);
    state.current = place;
    return true;
}

void markBoards(const AreaRecord& area) {
    for (unsigned number : {unsigned{area.hudsonBoard}, unsigned{area.boardCode}})
        if (number >= 1 && number <= BOARD_NUMBERS) usedNumberMap.set(number - 1);
}

// The question of the first check the edited area fails, else empty.
std::string areaFault(int editedIndex) {
    const bool adding = editedIndex < 0;
    const char* discard = adding ? "Discard current record ?" : "Discard changes ?";
    const std::string_view tag = fieldText(areaEditBuffer.tag);
    if (tag.empty()) return std::string("Area name field is empty. ") + discard;
    const std::string_view base = fieldText(areaEditBuffer.jamBase);
    if (adding && !base.empty() && (base.back() == '/' || base.back() == '\\'))
        return "Invalid JAM base name. Discard current record ?";
    if (areaTagInUse(areaSummaries, tag, editedIndex)) return std::string("Area name is already in use. ") + discard;
    return "";
}

// Runs the form on the edit buffer until it passes the checks; false when
// nothing is to be stored. `mustStore` for an area the user has not typed.
// Once changed, the values stay changed when the form runs again on them.
bool editUntilValid(ManagerState& state, int editedIndex, bool mustStore) {
    const AreaRecord before = areaEditBuffer;
    for (bool edited = false;;) {
        edited = runAreaForm(AREA_MODE_EDIT, false) != 0 || edited;
        if (!edited && !mustStore) return false;
        state.changed = state.changed || edited;
        runAreaForm(AREA_MODE_REDRAW, false);
        const std::string fault = areaFault(editedIndex);
        if (fault.empty()) return true;
        // Esc goes back to the form while the record holds anything typed,
        // which only Y gives up; with nothing typed it leaves as Y does.
        const int answer = askYesNo(fault, 'N');
        const bool typed = std::memcmp(&areaEditBuffer, &before, sizeof before) != 0;
        if (answer == 'Y' || (answer == KEY_ESC && !typed)) return false;
    }
}

void editCurrent(ManagerState& state) {
    if (areaEditBuffer.options & AREA_AUTO_DISCONNECTED) {
        areaEditBuffer.options &= static_cast<std::uint16_t>(~AREA_AUTO_DISCONNECTED);
        setFieldText(areaEditBuffer.comment, "");
    }
    if (editUntilValid(state, state.current, false) && !storeArea(state, state.current)) cantWrite();
}

// The last area of the Zarvo.BDE queue into the edit buffer.
void takeQueuedArea() {
    const NewAreaEntry& entry = newAreas[--newAreaCount];
    const std::string tag(fieldText(entry.tag).substr(0, MAX_AREA_TAG));
    setFieldText(areaEditBuffer.tag, upperCase(tag));
    setFieldText(areaEditBuffer.comment, tag);
    std::fill(std::begin(areaEditBuffer.exports), std::end(areaEditBuffer.exports), ExportEntry{});
    areaEditBuffer.exports[0].address = entry.origin;
    areaEditBuffer.originAka = entry.destinationAka < MAX_AKAS ? entry.destinationAka : 0;
    if (newAreaBase(areaDefaults) == NEW_AREA_JAM)
        setFieldText(areaEditBuffer.jamBase,
                     newAreaJamBase(areaSummaries, fieldText(areaDefaults.jamBase), fieldText(areaEditBuffer.tag)));
}

// The message base of the area in the edit buffer by the base type its
// +172 holds: a free Hudson board, a JAM base or none.
void giveNewAreaItsBase() {
    areaEditBuffer.boardCode = 0;
    switch (newAreaBase(areaEditBuffer)) {
    case NEW_AREA_HUDSON:
        areaEditBuffer.hudsonBoard = lowestFreeAreaBoard();
        setFieldText(areaEditBuffer.jamBase, "");
        break;
    case NEW_AREA_JAM:
        areaEditBuffer.hudsonBoard = 0;
        break;
    case NEW_AREA_PASS_THROUGH:
        areaEditBuffer.hudsonBoard = 0;
        setFieldText(areaEditBuffer.jamBase, "");
        break;
    }
}

enum class NewArea { Added, Declined, NotStored };

// The new area in the edit buffer edited and added, unless the user drops it.
NewArea editAndStoreNewArea(ManagerState& state, bool queued) {
    if (!editUntilValid(state, -1, queued)) return NewArea::Declined;
    if (!storeArea(state, -1)) {
        cantWrite();
        return NewArea::NotStored;
    }
    markBoards(areaEditBuffer);
    return NewArea::Added;
}

// A new area in the edit buffer (from the defaults, or a copy of the
// current area) edited and added.
void addArea(ManagerState& state, bool copy) {
    if (areaCount() >= static_cast<int>(MAX_AREAS)) return;
    bool queued = false;
    if (copy) {
        areaEditBuffer.hudsonBoard = areaDefaults.hudsonBoard;
        // The copy's base, under the defaults' directory, is named after
        // its tag once that is typed: never the original's.
        setFieldText(areaEditBuffer.jamBase, fieldText(areaDefaults.jamBase));
    } else {
        areaEditBuffer = areaDefaults;
        if (areaGroupFilter != 0) areaEditBuffer.groups = std::uint32_t{1} << (areaGroupFilter - 1);
        else if ((areaEditBuffer.groups & GROUP_SET_MASK) == 0) areaEditBuffer.groups = GROUP_A;
        areaEditBuffer.options |= AREA_ACTIVE;
        queued = newAreaCount > 0;
        if (queued) takeQueuedArea();
    }
    newAreaEditing = true;
    state.changed = state.changed || queued;
    giveNewAreaItsBase();
    loadedAreaBoard = areaEditBuffer.hudsonBoard;
    if (!queued) {
        editAndStoreNewArea(state, false);
        return;
    }
    runAreaForm(AREA_MODE_REDRAW, false);
    const NewArea outcome = askYesNo("Add this area?", 'Y') == 'Y' ? editAndStoreNewArea(state, true) : NewArea::Declined;
    // Added or declined, the area is no longer queued; one that could not
    // be stored is left in Zarvo.BDE.
    if (outcome != NewArea::NotStored) keepQueuedNewAreas();
}

void deleteCurrent(ManagerState& state) {
    if (askYesNo("Delete this entry ?", 'Y') != 'Y') return;
    const std::string base = areaSummaries[state.current].jamBase;
    if (!base.empty()) deleteJamBaseFiles(base);
    if (deleteRecord(RECORD_FILE_AREAS, state.current) != 1) {
        cantWrite();
        return;
    }
    state.changed = true;
    areaSummaries.erase(areaSummaries.begin() + state.current);
    state.current = std::min(state.current, std::max(0, areaCount() - 1));
}

void changeGlobally(ManagerState& state) {
    areaEditBuffer = AreaRecord{};
    if (runAreaForm(AREA_MODE_GLOBAL, true) == 0) return;
    state.changed = true;
    // The summaries follow what the change wrote, the groups above all.
    AreaSummaries reloaded;
    if (loadAreaSummaries(reloaded)) areaSummaries = std::move(reloaded);
}

void chooseGroupFilter() {
    if (showGroupNames("Select group to show (Enter = all groups)") == 0) return;
    for (;;) {
        const Key key = readKey();
        if (key == KEY_ESC) break;
        if (key == KEY_ENTER) {
            areaGroupFilter = 0;
            break;
        }
        if (key < 256 && std::isalpha(key)) {
            areaGroupFilter = std::toupper(key) - 'A' + 1;
            break;
        }
    }
    closeWindow();
}

// The first area whose tag is not less than the typed text over its length.
void typeAhead(ManagerState& state, char typed) {
    if (state.typeAhead.size() < TYPE_AHEAD_LENGTH) state.typeAhead += static_cast<char>(std::toupper(typed));
    const std::string_view text = state.typeAhead;
    state.current = areaCount() - 1;
    for (int i = 0; i < areaCount(); ++i)
        if (std::string_view(areaSummaries[i].tag).substr(0, text.size()) >= text) {
            state.current = i;
            break;
        }
    state.move = Move::Forward;
}

// The first area of the filter's group from `from` in the direction, -1
// when there is none.
int findInGroup(int from, int step) {
    for (int i = from; i >= 0 && i < areaCount(); i += step)
        if (inGroup(areaSummaries[i], areaGroupFilter)) return i;
    return -1;
}

// Keeps the current area within the group filter.
void followGroupFilter(ManagerState& state) {
    if (areaGroupFilter == 0 || inGroup(areaSummaries[state.current], areaGroupFilter)) return;
    int found = -1;
    switch (state.move) {
    case Move::Forward:
        found = findInGroup(state.current, 1);
        if (found < 0) found = findInGroup(state.current, -1);
        break;
    case Move::Backward:
        found = findInGroup(state.current, -1);
        if (found < 0) found = findInGroup(state.current, 1);
        break;
    case Move::None:
        found = findInGroup(0, 1);
        break;
    }
    if (found >= 0) {
        state.current = found;
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "No areas found in group %c.", 'A' + areaGroupFilter - 1);
    showMessage(text);
    areaGroupFilter = 0;
    state.current = 0;
}

void drawAreaKeys(bool any, bool full) {
    const bool noNew = full || !any;
    drawKeyLine({{"F1 ", 0, true, !any},      {"Edit  ", 3, false, !any},    {"F3 ", 9, true, !any},
                 {"Global  ", 12, false, !any}, {"F4 ", 20, true, !any},     {"Groups  ", 23, false, !any},
                 {"F5 ", 31, true, !any},     {"Browse  ", 34, false, !any}, {"F6 ", 42, true, noNew},
                 {"Copy  ", 45, false, noNew}, {"Ins ", 51, true, full},      {"Insert  ", 55, false, full},
                 {"Del ", 63, true, !any},    {"Delete    ", 67, false, !any}, {"\x1B \x1A", 77, true, !any}});
}

void drawGroupFilter() {
    if (areaGroupFilter == 0) {
        putString(" All groups ", 3, STATUS_ROW, colourSet.titleForeground, colourSet.windowBackground, 15);
        return;
    }
    const char text[] = {' ', 'G', 'r', 'o', 'u', 'p', ' ', static_cast<char>('A' + areaGroupFilter - 1), ' ', '\0'};
    putString(text, 3, STATUS_ROW, colourSet.titleForeground, colourSet.windowBackground, 15);
    putString("\xCD\xCD\xCD", 12, STATUS_ROW, colourSet.activeFrame, colourSet.windowBackground, 15);
}

// Shows the current area (or the empty form) in the open form window;
// false when the current record cannot be read.
bool drawAreaScreen(ManagerState& state) {
    const bool any = areaCount() > 0;
    if (any) {
        followGroupFilter(state);
        state.move = Move::None;
        if (!readAreaIntoEditBuffer(state.current)) return false;
        loadedAreaBoard = areaEditBuffer.hudsonBoard;
    } else {
        areaEditBuffer = AreaRecord{};
    }
    runAreaForm(AREA_MODE_REDRAW, false);
    if (any)
        drawRecordCounter(state.current, areaCount(), COUNTER_LAST_COLUMN);
    else
        putString("**** Empty ****", 28, 7, colourSet.value, colourSet.windowBackground, 15);
    drawGroupFilter();
    drawAreaKeys(any, areaCount() >= static_cast<int>(MAX_AREAS));
    return true;
}

bool isLeaveKey(Key key) { return key == KEY_ESC || key == KEY_F7 || key == KEY_F10; }

// One key while there are areas.
void actOnKey(ManagerState& state, Key key) {
    const int last = areaCount() - 1;
    switch (key) {
    case KEY_ENTER:
    case KEY_F1: editCurrent(state); break;
    case KEY_F3: changeGlobally(state); break;
    case KEY_F4: chooseGroupFilter(); break;
    case KEY_F5:
    case KEY_F9:
    case KEY_CTRL_F:
    case KEY_ALT_F: {
        const int chosen = pickArea(state.current, areaGroupFilter);
        if (chosen >= 0) state.current = chosen;
        break;
    }
    case KEY_F6: addArea(state, true); break;
    case KEY_DEL: deleteCurrent(state); break;
    case KEY_HOME:
    case KEY_CTRL_PGUP: state.current = 0; break;
    case KEY_END:
    case KEY_CTRL_PGDN:
        state.current = last;
        state.move = Move::Backward;
        break;
    case KEY_LEFT:
        state.current = std::max(0, state.current - 1);
        state.move = Move::Backward;
        break;
    case KEY_RIGHT:
        state.current = std::min(last, state.current + 1);
        state.move = Move::Forward;
        break;
    default:
        if (key >= 33 && key <= 126) typeAhead(state, static_cast<char>(key));
    }
}

// The areas until the user leaves.
void browseAreas(ManagerState& state) {
    for (;;) {
        if (!drawAreaScreen(state)) {
            showMessage("Can't read ZARVO.AR");
            return;
        }
        const bool roomForQueued = newAreaCount > 0 && areaCount() < static_cast<int>(MAX_AREAS);
        const Key key = roomForQueued ? KEY_INS : readKey();
        newAreaEditing = false;
        if (!(key >= 33 && key <= 126)) state.typeAhead.clear();
        if (isLeaveKey(key)) return;
        if (key == KEY_INS) addArea(state, false);
        else if (areaCount() > 0) actOnKey(state, key);
    }
}

// The area file opened and loaded, the numbers marked; false when the
// Area Manager cannot start.
bool startAreas(ManagerState& state) {
    usedNumberMap.reset();
    showWorking();
    const AreaFileOpen opened = openAreaFile();
    if (opened == AreaFileOpen::Refused) return false;
    state.changed = opened == AreaFileOpen::Converted;
    try {
        if (!loadAreaSummaries(areaSummaries)) {
            closeAreaFile();
            return false;
        }
    } catch (const std::bad_alloc&) {
        AreaSummaries().swap(areaSummaries);
        closeAreaFile();
        showMessage("Not enough memory available");
        return false;
    }
    markUsedNumbers(areaSummaries);
    reportDuplicateAreaTags(areaSummaries);
    return true;
}

// Leaves ZARVO.AR; after a change the previous release's copy is written.
void finishAreas(const ManagerState& state) {
    if (!closeAreaFile()) cantWrite();
    closeAreaForm();
    AreaSummaries().swap(areaSummaries);
    if (!state.changed) return;
    showWorking();
    if (old102CopyDirectory().empty()) return;
    if (openAreaFile() == AreaFileOpen::Refused) return;
    writePreviousReleaseAreas();
    closeAreaFile();
}

// What pickArea shows of an area.
bool pickAreaShowsComments = false;
bool pickAreaModeSet = false;

const std::string& shownText(const AreaSummary& area) {
    return pickAreaShowsComments && !area.comment.empty() ? area.comment : area.tag;
}

bool shownTextBelow(const AreaSummary& a, const AreaSummary& b) {
    return lessNoCase(shownText(a), shownText(b));
}

// The areas of the group sorted by their shown text; an area goes before
// an earlier one with the same text.
std::vector<int> sortedAreaIndexes(int group) {
    std::vector<int> list;
    for (int i = 0; i < areaCount(); ++i) {
        if (!inGroup(areaSummaries[i], group)) continue;
        auto at = std::lower_bound(list.begin(), list.end(), i, [](int a, int b) {
            return shownTextBelow(areaSummaries[a], areaSummaries[b]);
        });
        list.insert(at, i);
    }
    return list;
}

constexpr int PICK_FIRST_ROW = 8;
constexpr int PICK_ROWS = 15;
constexpr int PICK_PAGE = 14;

void drawPickList(const std::vector<int>& list, int top, int current) {
    fillScreenRect(' ', 17, PICK_FIRST_ROW, 70, PICK_FIRST_ROW + PICK_ROWS - 1, 1, 3, 7);
    if (list.empty()) {
        putString("Empty", 46, 12, 3, 1, 7);
        return;
    }
    for (int row = 0; row < PICK_ROWS && top + row < static_cast<int>(list.size()); ++row) {
        const AreaSummary& area = areaSummaries[list[top + row]];
        char text[64];
        std::snprintf(text, sizeof text, " %-50.50s %c", shownText(area).c_str(), groupLetterOfHighestBit(area.groups));
        const bool chosen = top + row == current;
        putTextPadded(text, ' ', 54, 17, PICK_FIRST_ROW + row, chosen ? 14 : 1, chosen ? 0 : 3, chosen ? 112 : 7);
    }
}

int positionOf(const std::vector<int>& list, int index) {
    const auto at = std::find(list.begin(), list.end(), index);
    return at == list.end() ? 0 : static_cast<int>(at - list.begin());
}

// The next area after `current` (wrapping) whose shown text starts with
// the letter, without regard to case; `current` when there is none.
int nextStartingWith(const std::vector<int>& list, int current, char letter) {
    const int count = static_cast<int>(list.size());
    for (int step = 1; step <= count; ++step) {
        const int at = (current + step) % count;
        const std::string& text = shownText(areaSummaries[list[at]]);
        if (!text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == letter) return at;
    }
    return current;
}

// The row under the cursor after a key, or -2 for Esc and -3 for Enter.
int movePick(const std::vector<int>& list, int current, Key key) {
    const int last = static_cast<int>(list.size()) - 1;
    switch (key) {
    case KEY_UP: return std::max(0, current - 1);
    case KEY_DOWN: return std::min(last, current + 1);
    case KEY_PGUP: return current - PICK_PAGE >= 0 ? current - PICK_PAGE : 0;
    case KEY_PGDN: return current + PICK_PAGE <= last ? current + PICK_PAGE : last;
    case KEY_HOME: return 0;
    case KEY_END:
    case KEY_CTRL_PGDN: return last;
    }
    if (key >= 33 && key <= 255) return nextStartingWith(list, current, static_cast<char>(std::toupper(key)));
    return current;
}

// The list's own keys, over the manager's while it is open.
void drawPickKeys() {
    drawKeyLine({{"Enter ", 0, true},  {"Show  ", 6, false},          {"Esc ", 12, true},  {"Back  ", 16, false},
                 {"\x1B \x1A ", 22, true}, {"Tags/comments  ", 26, false}, {"A-Z ", 41, true},  {"Go to tag  ", 45, false},
                 {"\x18 \x19 PgUp PgDn Home End", 56, true}});
}

}  // namespace

int pickArea(int startIndex, int group) {
    if (!pickAreaModeSet) {
        pickAreaShowsComments = (config.generalOptions & GEN_FOLDER_USE_COMMENT) != 0;
        pickAreaModeSet = true;
    }
    saveColourSet();
    colourSet.windowBackground = 3;
    colourSet.activeFrame = 1;
    const bool opened = openWindow(" Areas ", 16, 7, 71, 23) == 0;
    restoreColourSet();
    if (!opened) return -1;
    const KeptKeyLine keptKeyLine;
    drawPickKeys();
    std::vector<int> list = sortedAreaIndexes(group);
    int current = positionOf(list, startIndex);
    int top = std::max(0, std::min(current - 7, static_cast<int>(list.size()) - PICK_ROWS));
    int chosen = -1;
    for (;;) {
        drawPickList(list, top, current);
        const Key key = readKey();
        if (key == KEY_ESC) break;
        if (key == KEY_ENTER) {
            if (!list.empty()) chosen = list[current];
            break;
        }
        if (list.empty()) continue;
        if (key == KEY_LEFT || key == KEY_RIGHT) {
            const int area = list[current];
            pickAreaShowsComments = !pickAreaShowsComments;
            list = sortedAreaIndexes(group);
            current = positionOf(list, area);
        } else {
            current = movePick(list, current, key);
        }
        top = std::clamp(top, std::max(0, current - PICK_ROWS + 1), current);
    }
    closeWindow();
    return chosen;
}

bool runAreaManager() {
    ManagerState state;
    if (!startAreas(state)) return false;
    areaEditBuffer = AreaRecord{};
    if (runAreaForm(AREA_MODE_SHOW, false) != 0) {
        closeAreaFile();
        AreaSummaries().swap(areaSummaries);
        return true;
    }
    browseAreas(state);
    finishAreas(state);
    return state.changed;
}
