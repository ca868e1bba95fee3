/*
 * Checks conference tags and derives an unused base path from one. newJamBasePath filters and
 * shortens the tag, then asks isTaken and nextName in turn until a name is free. It creates
 * nothing on disk, so a caller that names several areas must pass the earlier paths in taken.
 */
#include "shared/new_area_entry.h"

#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/files.h"
#include "shared/kludges.h"

namespace {

constexpr std::size_t SHORT_NAME_LENGTH = 8;

bool isTaken(const std::string& path, const std::vector<std::string>& taken) {
    for (const std::string& other : taken)
        if (equalsNoCase(path, other)) return true;
    return platform::fileExists(platform::resolvePath(path + ".jhr"));
}

// Counts the name up at its end; false when it cannot count further.
bool nextName(std::string& name) {
    // "AREA" goes to "ARE0", and later "ARE9" to "AR00"; the length never changes. "99" turns into
    // "00" and ends with false, so the loop in newJamBasePath is finite.
    for (std::size_t i = name.size(); i-- > 0;) {
        char& c = name[i];
        if (c < '0' || c > '9') {
            c = '0';
            return true;
        }
        if (c != '9') {
            ++c;
            return true;
        }
        c = '0';
    }
    return false;
}

}  // namespace

bool isUsableAreaTag(std::string_view tag) {
    if (tag.empty() || tag.size() > MAX_AREA_TAG || tag[0] == '.') return false;
    for (unsigned char c : tag)
        if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return false;
    return true;
}

std::string newJamBasePath(std::string_view directory, std::string_view tag, bool longNames,
                           const std::vector<std::string>& taken, std::string_view fallback) {
    std::string name;
    for (char c : tag)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
    if (name.empty()) name = fallback;
    if (!longNames) name = upperCase(name.substr(0, SHORT_NAME_LENGTH));
    std::string base = makePath("", directory, "");
    // One byte of the record's field stays free for the NUL; the limit covers directory and name
    // together.
    const std::size_t room = sizeof(AreaRecord::jamBase) - 1;
    if (base.size() >= room) return {};
    name = name.substr(0, room - base.size());
    if (name.empty()) return base;
    while (isTaken(base + name, taken))
        if (!nextName(name)) return {};
    return base + name;
}
