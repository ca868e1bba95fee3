/*
 * Collects imported areas and nodes in memory and then replaces the whole record file at once.
 * prepare() comes first and either loads the existing records or starts empty, as the user
 * chooses. insert() then puts new entries in their sorted place and keeps duplicates out, and
 * write() stores the result and shows the counts. When the user aborts, the collection is released
 * and the file on disk has not been touched. The area side asks about conflicts, while the node
 * side counts what it leaves out.
 */
#include "exchange/import_collections.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/new_area_entry.h"
#include "shared/record_file.h"
#include "shared/text_field.h"

namespace {

// The cut tags named at most; the rest are counted.
constexpr std::size_t LISTED_CUT_TAGS = 10;

std::string numbered(unsigned count, const char* text) { return std::to_string(count) + text; }

bool fileInConfigDirectory(const char* name) {
    return platform::fileExists(platform::resolveName(configDirectory, name));
}

// 'A' add, 'O' overwrite, 0 cancelled.
char askAddOrOverwrite(Dialogs& dialogs, const char* name) {
    // Without an existing file there is nothing to ask, and starting empty is the same as
    // overwriting.
    if (!fileInConfigDirectory(name)) return 'O';
    std::string question = std::string(name) + " already exists. [A]dd, [O]verwrite, [C]ancel ?";
    char answer = dialogs.askChoiceKey(question, "ACO");
    // 'C' and Esc both become 0, so callers have one value to test for cancelling.
    return answer == 'A' || answer == 'O' ? answer : 0;
}

// Calls take(record) for each record of the kind's file; false (with the
// message shown) when the file cannot be read or holds more than `limit`.
template <typename Record, typename Take>
bool loadRecordFile(Dialogs& dialogs, std::uint16_t fileType, unsigned limit, const char* tooMany, Take take) {
    const std::string name = recordFileInfo[fileType].fileName;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(fileType, header, buffer) != 1) {
        dialogs.showMessage("Can't open file " + name + " for input");
        return false;
    }
    // The limit is tested before any record is read. From here on failures leave through the end
    // of the function, so the opened file is closed in each case.
    bool ok = header->recordCount <= limit;
    if (!ok) dialogs.showMessage(tooMany);
    for (int i = 0; ok && i < header->recordCount; ++i) {
        ok = readRecord(fileType, i) == 1;
        if (!ok) {
            dialogs.showMessage("Can't open file " + name + " for input");
            break;
        }
        Record record;
        // The next readRecord reuses the buffer, so take gets a copy of its own, which it may
        // change.
        std::memcpy(&record, buffer, sizeof record);
        take(record);
    }
    closeRecordFile(fileType);
    return ok;
}

// Each text is read from and written back to the same field, so this relies on setFieldText
// accepting its own field as the source.
void terminateAreaTexts(AreaRecord& area) {
    setFieldText(area.tag, fieldText(area.tag));
    setFieldText(area.comment, fieldText(area.comment));
    setFieldText(area.jamBase, fieldText(area.jamBase));
    setFieldText(area.origin, fieldText(area.origin));
    setFieldText(area.qwkName, fieldText(area.qwkName));
}

void upperCaseTag(AreaRecord& area) {
    for (char& c : area.tag) c = asciiUpper(c);
}

}  // namespace

// The first part that differs decides, in the order zone, net, node, point: 2:280/5.1 is greater
// than 2:280/5.0. Equal addresses give false, which the binary search in NodeImport::insert needs.
bool addressGreater(const NodeAddress& a, const NodeAddress& b) {
    if (a.zone != b.zone) return a.zone > b.zone;
    if (a.net != b.net) return a.net > b.net;
    if (a.node != b.node) return a.node > b.node;
    return a.point > b.point;
}

bool isUsableTag(std::string_view tag) {
    // One byte of the field is kept for the closing NUL.
    if (tag.empty() || tag.size() > sizeof(AreaRecord::tag) - 1) return false;
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fail
    // the first test, as large ones the second.
    return std::all_of(tag.begin(), tag.end(), [](char c) { return c > ' ' && c < 0x7F && c != '/' && c != '\\'; });
}

bool AreaImport::prepare() {
    areas_.clear();
    char answer = askAddOrOverwrite(dialogs_, "ZARVO.AR");
    // 'O' goes on with an empty collection, and a cancelled question returns false.
    if (answer != 'A') return answer == 'O';
    bool ok = loadRecordFile<AreaRecord>(dialogs_, RECORD_FILE_AREAS, MAX_AREAS, "Too many areas in ZARVO.AR",
                                         [&](AreaRecord& area) {
                                             terminateAreaTexts(area);
                                             putFlagSetsInCurrentOrder(area);
                                             // Records are appended in file order without sorting,
                                             // so the binary search in insert() depends on the
                                             // file being in tag order already.
                                             areas_.push_back(std::make_unique<AreaRecord>(area));
                                         });
    // Drops the records loaded before the failure, so that a partial collection cannot replace the
    // full file.
    if (!ok) release();
    return ok;
}

// Gives a board to the first area that asks for it and clears it in later ones. False means that
// the user aborted and the collection is gone, so the caller has to stop.
bool AreaImport::checkBoard(AreaRecord& area) {
    unsigned board = area.hudsonBoard;
    if (board == 0) return true;
    if (board > MAX_HUDSON_BOARD) {
        area.hudsonBoard = 0;
        ++boardsOutOfRange_;
        return true;
    }
    // Board 1 is at index 0 and board 200 at 199; the range was tested above.
    if (!usedBoards_[board - 1]) {
        usedBoards_[board - 1] = true;
        return true;
    }
    // The question comes once; after 'C' further repeated boards are cleared without asking.
    if (!clearAll_) {
        std::string question = "Board " + std::to_string(board) + " is used more than once. [C]lear board, [A]bort ?";
        if (dialogs_.askChoiceKey(question, "AC") != 'C') {
            release();
            return false;
        }
        clearAll_ = true;
    }
    area.hudsonBoard = 0;
    return true;
}

// Has to run after prepare() and before the first checkBoard(), or an imported area could take a
// board that a loaded area already uses.
void AreaImport::countCollectedBoards() {
    for (const auto& area : areas_)
        if (area->hudsonBoard >= 1 && area->hudsonBoard <= MAX_HUDSON_BOARD) usedBoards_[area->hudsonBoard - 1] = true;
}

bool AreaImport::insert(const AreaRecord& source) {
    auto area = std::make_unique<AreaRecord>(source);
    terminateAreaTexts(*area);
    // The converters fill the flag sets in the current order.
    area->flagsSwappedMark = FLAGS_SWAPPED_MARK;
    upperCaseTag(*area);
    // Taken after the tag has been terminated and folded. The view points into the record on the
    // heap, which stays where it is when its pointer moves into the collection.
    std::string_view tag = fieldText(area->tag);
    if (!isUsableTag(tag)) {
        dialogs_.showMessage("The source file has an area tag that cannot be used: \"" + std::string(tag) + "\"");
        release();
        return false;
    }
    // Finds the first tag not less than the new one, which is both the place to insert and the
    // only place to look for a duplicate. With ALPHA and DELTA listed, BETA goes in before DELTA.
    auto at = std::lower_bound(areas_.begin(), areas_.end(), tag, [](const auto& listed, std::string_view key) {
        return lessNoCase(fieldText(listed->tag), key);
    });
    if (at == areas_.end() || !equalsNoCase(fieldText((*at)->tag), tag)) {
        areas_.insert(at, std::move(area));
        return true;
    }
    // The area already listed stays, even one loaded from the old file, and the new one is
    // dropped. True tells the caller to go on.
    if (skipAll_) return true;
    std::string question = std::string(tag.substr(0, 32)) + " is listed more than once. [S]kip, [A]bort ?";
    if (dialogs_.askChoiceKey(question, "AS") != 'S') {
        release();
        return false;
    }
    skipAll_ = true;
    return true;
}

void AreaImport::write() {
    int written = replaceRecordFile(RECORD_FILE_AREAS, static_cast<int>(areas_.size()),
                                    [&](int index, std::uint8_t* record) {
                                        std::memcpy(record, areas_[index].get(), sizeof(AreaRecord));
                                    });
    // Counted before release() gives up the collection, as the closing message needs the number.
    unsigned count = static_cast<unsigned>(areas_.size());
    release();
    if (written != 1) {
        dialogs_.showMessage("Can't write file ZARVO.AR");
        return;
    }
    if (boardsOutOfRange_ > 0)
        dialogs_.showMessage(numbered(boardsOutOfRange_, " board numbers outside 1 to 200 were cleared"));
    showCutTags();
    dialogs_.showMessage(numbered(count, " areas processed"));
}

void AreaImport::showCutTags() {
    if (cutTags_.empty()) return;
    std::vector<std::string> lines{"Area tags longer than " + std::to_string(MAX_AREA_TAG) + " characters, cut to:", ""};
    // With 13 cut tags the box lists ten and then "and 3 more".
    for (std::size_t i = 0; i < cutTags_.size() && i < LISTED_CUT_TAGS; ++i) lines.push_back(cutTags_[i]);
    if (cutTags_.size() > LISTED_CUT_TAGS)
        lines.push_back("and " + std::to_string(cutTags_.size() - LISTED_CUT_TAGS) + " more");
    // Emptied so that a later write does not show the same tags again.
    cutTags_.clear();
    dialogs_.showMessageLines(" Tags cut ", lines);
}

bool NodeImport::prepare() {
    nodes_.clear();
    char answer = askAddOrOverwrite(dialogs_, "ZARVO.NOD");
    if (answer != 'A') return answer == 'O';
    bool ok = loadRecordFile<NodeRecord>(dialogs_, RECORD_FILE_NODES, MAX_NODES, "Too many nodes in ZARVO.NOD",
                                         [&](NodeRecord& node) {
                                             terminateNodeTexts(node);
                                             // As with the areas, the loaded order is kept, so
                                             // insert() depends on a file sorted by ascending
                                             // address.
                                             nodes_.push_back(node);
                                         });
    if (!ok) release();
    return ok;
}

void NodeImport::insert(const NodeRecord& node) {
    // Nodes left out are counted and not asked about; write() reports the numbers at the end.
    if (node.address.zone == 0) {
        ++withoutZone_;
        return;
    }
    auto at = std::lower_bound(nodes_.begin(), nodes_.end(), node.address,
                               [](const NodeRecord& listed, const NodeAddress& key) {
                                   // The arguments are swapped on purpose: "key greater than
                                   // listed" means "listed less than key", which gives ascending
                                   // order, with 2:280/1 before 2:280/5.
                                   return addressGreater(key, listed.address);
                               });
    // The first record with an address wins, so an import does not change a node that was loaded
    // from the old file.
    if (at != nodes_.end() && at->address == node.address) {
        ++repeated_;
        return;
    }
    nodes_.insert(at, node);
}

void NodeImport::write() {
    int written = replaceRecordFile(RECORD_FILE_NODES, static_cast<int>(nodes_.size()),
                                    [&](int index, std::uint8_t* record) {
                                        std::memcpy(record, &nodes_[index], sizeof(NodeRecord));
                                    });
    unsigned count = static_cast<unsigned>(nodes_.size());
    release();
    // After a failed write the error is the last message; the counts would describe a file that
    // was not written.
    if (written != 1) {
        dialogs_.showMessage("Can't write file ZARVO.NOD");
        return;
    }
    if (withoutZone_ > 0) dialogs_.showMessage(numbered(withoutZone_, " nodes without a zone were left out"));
    if (repeated_ > 0) dialogs_.showMessage(numbered(repeated_, " nodes listed more than once were left out"));
    dialogs_.showMessage(numbered(count, " nodes processed"));
}
