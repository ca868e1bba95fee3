// SEEN-BY and PATH lines on any message text: the lines taken out into lists
// and written back, and the forwarding step that rebuilds them for a copy
// going to three links (one a point, one a fakenet point), with the first
// byte of the input choosing the area's options. Written lines must stay
// inside their texts, lists inside their capacities.
#include <cstdlib>
#include <functional>
#include <string>

#include "fuzz_support.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "shared/seenby_path.h"

namespace {

void checkInside(const TextArea& area) {
    if (area.length() >= area.capacity()) std::abort();
}

void checkInside(const SeenByList& list) {
    if (list.size() > list.capacity()) std::abort();
}

void setUp() {
    config = ConfigRecord{};
    config.akas[0] = {{2, 280, 1, 0}, 0};
    config.akas[1] = {{2, 280, 1, 5}, 27001};
    config.akas[2] = {{2, 281, 9, 0}, 0};
    config.akas[3] = {{1, 100, 1, 0}, 0};
}

void extractAndFormat(MessageBuffer& message, SeenByWorkLists& lists) {
    extractSeenByOrPath(false, message.text.data(), lists.seenBy);
    extractSeenByOrPath(true, message.text.data(), lists.path, 50);
    checkInside(lists.seenBy);
    checkInside(lists.path);
    formatSeenByOrPath(false, message.seenBy, lists.seenBy);
    formatSeenByOrPath(true, message.path, lists.path);
    checkInside(message.seenBy);
    checkInside(message.path);
    insertSeenByEntry(280, 1, lists.seenBy);
    checkInside(lists.seenBy);
}

void forward(MessageBuffer& message, SeenByWorkLists& lists, std::uint8_t options) {
    static const SeenByLink links[] = {{{2, 280, 2, 0}, false}, {{2, 280, 4, 7}, false}, {{2, 27001, 3, 0}, true}};
    ExportMask mask;
    for (std::size_t i = 0; i < std::size(links); ++i) mask.setCode(i, EXPORT_CODE_LINKED);
    SeenByArea area;
    area.originAka = options & 0x1F;
    area.seenByAkas = options & 0x80 ? 0xF : 0x1;
    area.options = options & 0x40 ? AREA_USE_SEENBY : 0;
    buildSeenByAndPath(message, mask, area, [](std::size_t target) { return links[target]; }, lists);
    checkInside(message.seenBy);
    checkInside(message.tinySeenBy);
    checkInside(message.path);
    checkInside(message.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MessageBuffer& message = *[] {
        setUp();
        return new MessageBuffer(16 * 1024);
    }();
    static SeenByWorkLists lists;
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.substr(0, std::min({text.find('\0'), message.text.capacity() - 1}));
    message.clear();
    message.text.assign(text);
    extractAndFormat(message, lists);
    message.clear();
    message.text.assign(text);
    forward(message, lists, data[0]);
    return 0;
}
