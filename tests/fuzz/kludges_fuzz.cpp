// The kludge-line and text helpers on any message text: the input's first
// part is the text, its second a line, tag or pattern. Each editor works on
// a copy of the text in a message-sized area; whatever it does, the text
// must stay inside its area.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "shared/kludges.h"
#include "shared/message_buffer.h"

namespace {

// A text area holding the text, cut to fit.
TextArea areaWith(std::string_view text, std::size_t capacity) {
    TextArea area(capacity);
    area.assign(text.substr(0, std::min(text.size(), capacity - 1)).substr(0, text.find('\0')));
    return area;
}

void checkInside(const TextArea& area) {
    if (area.length() >= area.capacity()) std::abort();
}

void findEverything(const char* text, std::string_view other) {
    findLine(text, other);
    findLineNoCase(text, other);
    findTextNoCase(text, other);
    if (!other.empty()) findLastCharBefore(text, other[0], other.size() > 1 ? other[1] : '\r');
    isTextEmpty(text);
}

void editEverything(std::string_view text, std::string_view other) {
    const std::size_t capacity = text.size() / 2 + other.size() + 16;
    TextArea area = areaWith(text, capacity);
    insertText(area.area(), other);
    checkInside(area);
    area = areaWith(text, capacity);
    insertTextAtLine(area.area(), other, static_cast<unsigned>(other.size() % 7));
    checkInside(area);
    area = areaWith(text, capacity);
    deleteFirstLine(area.data());
    removeLfAndSoftCr(area.data());
    checkInside(area);
    area = areaWith(text, capacity);
    char value[80];
    takeKludgeLine(area.data(), other, std::span<char>(value, other.size() % sizeof value));
    checkInside(area);
    area = areaWith(text, capacity);
    appendViaLine(area.area(), other.substr(0, 24), 0x12345678);
    checkInside(area);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = splitParts(data, size, 2);
    const std::string text(parts[0].substr(0, parts[0].find('\0')));
    findEverything(text.c_str(), parts[1]);
    editEverything(text, parts[1]);
    skipReplyPrefix(parts[1]);
    return 0;
}
