#include "shared/new_area_entry.h"

bool isUsableAreaTag(std::string_view tag) {
    if (tag.empty() || tag.size() > MAX_AREA_TAG || tag[0] == '.') return false;
    for (unsigned char c : tag)
        if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return false;
    return true;
}
