/*
 * Holds the run's working message and edits its text areas in place. Each area caches its length:
 * handing out the raw bytes drops the count, length() takes it again on the next call, and assign,
 * append and clear set it directly. The two globals are empty until allocateMessageBuffers
 * succeeds, so nothing may use them before that or after releaseMessageBuffers.
 */
#include "shared/message_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/clock.h"

std::unique_ptr<MessageBuffer> currentMessage;
std::unique_ptr<SeenByWorkLists> seenByWorkLists;

// At least one byte is kept for the NUL. capacity_ is declared before bytes_, so the vector is
// sized from the raised value, not from the argument.
TextArea::TextArea(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)), bytes_(capacity_ + 1, '\0') {}

std::size_t TextArea::length() const {
    if (length_ == UNCOUNTED) length_ = std::strlen(bytes_.data());
    return length_;
}

// One is added for the NUL: with capacity 10 and length 4, 5 characters can follow. A raw writer
// may have filled all 10, which makes used 11; the test then gives 0 where the subtraction would
// wrap.
std::size_t TextArea::room() const {
    std::size_t used = length() + 1;
    return used < capacity_ ? capacity_ - used : 0;
}

// area() goes through data(), so the kept length is dropped here too. position must lie within the
// area, its end included.
std::span<char> TextArea::areaFrom(char* position) {
    return area().subspan(static_cast<std::size_t>(position - bytes_.data()));
}

bool TextArea::assign(std::string_view text) {
    if (text.size() >= capacity_) return false;
    std::copy(text.begin(), text.end(), bytes_.begin());
    bytes_[text.size()] = '\0';
    length_ = text.size();
    return true;
}

bool TextArea::append(std::string_view text) {
    std::size_t used = length();
    if (text.size() > room()) return false;
    std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(used));
    bytes_[used + text.size()] = '\0';
    length_ = used + text.size();
    return true;
}

void TextArea::clear() {
    std::fill(bytes_.begin(), bytes_.end(), '\0');
    length_ = 0;
}

MessageBuffer::MessageBuffer(std::size_t textCapacity) : text(textCapacity) {}

void MessageBuffer::clear() {
    for (std::span<char> field : {std::span<char>(from), std::span<char>(to), std::span<char>(subject),
                                  std::span<char>(dateText), std::span<char>(formattedDate)})
        std::fill(field.begin(), field.end(), '\0');
    year = month = day = hour = minute = second = attribute = cost = 0;
    origin = destination = NodeAddress{};
    for (TextArea* area : {&tinySeenBy, &seenBy, &path, &text}) area->clear();
}

std::size_t MessageBuffer::readerTextLimit() const {
    return text.capacity() > TEXT_RESERVE ? text.capacity() - TEXT_RESERVE : 0;
}

SeenByList::SeenByList(std::size_t capacity) : capacity_(capacity) { entries_.reserve(capacity); }

bool SeenByList::insert(std::size_t index, SeenByEntry entry) {
    if (full() || index > entries_.size()) return false;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), entry);
    return true;
}

void SeenByList::erase(std::size_t index) {
    if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool allocateMessageBuffers(unsigned maxMessageSizeKb) {
    if (maxMessageSizeKb == 0) return false;
    try {
        currentMessage = std::make_unique<MessageBuffer>(std::size_t{maxMessageSizeKb} * 1024);
        seenByWorkLists = std::make_unique<SeenByWorkLists>();
    } catch (const std::bad_alloc&) {
        // The second allocation can fail after the first succeeded; dropping both leaves either
        // the full set or none.
        releaseMessageBuffers();
        return false;
    }
    return true;
}

void releaseMessageBuffers() {
    currentMessage.reset();
    seenByWorkLists.reset();
}

void setMessageDateNow(MessageBuffer& message) {
    const platform::BrokenTime now = platform::breakDown(platform::wallNow());
    message.year = static_cast<std::uint16_t>(now.year);
    // The broken-down month counts from 0, the message's from 1.
    message.month = static_cast<std::uint16_t>(now.month + 1);
    message.day = static_cast<std::uint16_t>(now.day);
    message.hour = static_cast<std::uint16_t>(now.hour);
    message.minute = static_cast<std::uint16_t>(now.minute);
    message.second = static_cast<std::uint16_t>(now.second);
}
