/*
 * Keeps the tags in one fixed array in memory, filled from the list file, extended one tag at a
 * time and written back as raw records. Reading replaces whatever the array held, so tags added
 * before it are lost. Only the first count entries are valid.
 */
#include "mailproc/new_area_list.h"

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/services.h"
#include "shared/text_field.h"

NewAreaList newAreaList{};

namespace {

std::string listPath() { return platform::resolveName(configDirectory, NEW_AREA_FILE_NAME); }

bool sameTag(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

}  // namespace

void readNewAreaList() {
    // Set first, so that each early return below leaves an empty list.
    newAreaList.count = 0;
    suppressNextOpenError();
    int handle = openFile(listPath(), platform::OPEN_READ, platform::MODE_PRIVATE);
    if (handle < 0) return;
    long got = platform::readFile(handle, newAreaList.entries, sizeof newAreaList.entries);
    closeFile(handle);
    if (got <= 0) return;
    // A partial record at the end is dropped: two and a half records give 2.
    newAreaList.count = static_cast<std::uint16_t>(static_cast<std::size_t>(got) / sizeof(NewAreaEntry));
    // A tag from disk may lack its NUL.
    for (std::size_t i = 0; i < newAreaList.count; ++i)
        newAreaList.entries[i].tag[MAX_AREA_TAG] = '\0';
}

void writeNewAreaList() {
    if (newAreaList.count == 0) return;
    // Written whole under a temporary name, so a reader never sees half a list.
    platform::writeFileAtomically(listPath(), newAreaList.entries, newAreaList.count * sizeof(NewAreaEntry),
                                  platform::MODE_SHARED);
}

bool addNewArea(std::string_view tag, const NodeAddress& origin, std::uint16_t destinationAka) {
    if (newAreaList.count >= MAX_NEW_AREAS || !isUsableAreaTag(tag)) return false;
    for (std::size_t i = 0; i < newAreaList.count; ++i)
        if (sameTag(fieldText(newAreaList.entries[i].tag), tag)) return false;
    NewAreaEntry& entry = newAreaList.entries[newAreaList.count++];
    // Clears what an earlier read may have left in the slot, since whole records go to disk.
    entry = NewAreaEntry{};
    setFieldText(entry.tag, tag);
    entry.origin = origin;
    entry.destinationAka = destinationAka;
    return true;
}
