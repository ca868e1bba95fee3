// The one working message of a run: every reader of a message source fills
// it, every writer writes from it, and the kludge and SEEN-BY helpers edit it
// in place. Beside it, the work lists of the SEEN-BY and PATH builder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "shared/address.h"

// FTS-0001 message attribute bits.
constexpr std::uint16_t MSG_PRIVATE = 0x0001;
constexpr std::uint16_t MSG_CRASH = 0x0002;
constexpr std::uint16_t MSG_RECEIVED = 0x0004;
constexpr std::uint16_t MSG_SENT = 0x0008;
constexpr std::uint16_t MSG_FILE_ATTACH = 0x0010;
constexpr std::uint16_t MSG_IN_TRANSIT = 0x0020;
constexpr std::uint16_t MSG_ORPHAN = 0x0040;
constexpr std::uint16_t MSG_KILL_SENT = 0x0080;
constexpr std::uint16_t MSG_LOCAL = 0x0100;
constexpr std::uint16_t MSG_HOLD = 0x0200;
constexpr std::uint16_t MSG_FILE_REQUEST = 0x0800;
constexpr std::uint16_t MSG_RETURN_RECEIPT_REQUEST = 0x1000;
constexpr std::uint16_t MSG_IS_RETURN_RECEIPT = 0x2000;
constexpr std::uint16_t MSG_AUDIT_REQUEST = 0x4000;
constexpr std::uint16_t MSG_FILE_UPDATE_REQUEST = 0x8000;

// Field widths, the NUL included.
constexpr std::size_t MSG_NAME_SIZE = 36;
constexpr std::size_t MSG_SUBJECT_SIZE = 72;
constexpr std::size_t MSG_DATE_SIZE = 22;
constexpr std::size_t MSG_FORMATTED_DATE_SIZE = 20;
constexpr std::size_t TINY_SEENBY_TEXT_SIZE = 1024;
constexpr std::size_t SEENBY_TEXT_SIZE = 8192;
constexpr std::size_t PATH_TEXT_SIZE = 1216;
// Room a reader leaves at the end of the text area for the kludge and
// SEEN-BY lines that processing adds.
constexpr std::size_t TEXT_RESERVE = 2048;

// A NUL-terminated text in an area of fixed capacity, the NUL included.
// Every writer goes through assign, append or the editors of kludges.h,
// which refuse whatever would not fit and leave the text as it was. One
// byte past the area always stays NUL, so the text can be read as a C
// string even if a raw writer filled the whole area. The length is kept
// once counted; handing out the bytes for writing makes it count again.
class TextArea {
public:
    explicit TextArea(std::size_t capacity);  // at least 1

    std::size_t capacity() const { return capacity_; }
    std::size_t length() const;
    // Characters that can still be added.
    std::size_t room() const;
    bool empty() const { return bytes_[0] == '\0'; }

    const char* c_str() const { return bytes_.data(); }
    char* data() {
        forgetLength();
        return bytes_.data();
    }
    std::string_view view() const { return {bytes_.data(), length()}; }
    // The whole area, and the area from a position inside it to its end:
    // what the editors of kludges.h work on.
    std::span<char> area() { return {data(), capacity_}; }
    std::span<char> areaFrom(char* position);

    // false, and the text unchanged, when the result would not fit.
    bool assign(std::string_view text);
    bool append(std::string_view text);
    void clear();

private:
    static constexpr std::size_t UNCOUNTED = std::size_t(-1);
    void forgetLength() { length_ = UNCOUNTED; }

    std::size_t capacity_;
    std::vector<char> bytes_;  // capacity_ + 1: the area and its guard NUL
    mutable std::size_t length_ = 0;  // UNCOUNTED after a raw writer had the bytes
};

struct MessageBuffer {
    explicit MessageBuffer(std::size_t textCapacity);

    // Empties every field; the capacities stay.
    void clear();
    // The longest text a reader of a packet or a message base takes in.
    std::size_t readerTextLimit() const;

    char from[MSG_NAME_SIZE]{};
    char to[MSG_NAME_SIZE]{};
    char subject[MSG_SUBJECT_SIZE]{};  // for a file attach: the file path(s)
    char dateText[MSG_DATE_SIZE]{};    // as the source gave it
    char formattedDate[MSG_FORMATTED_DATE_SIZE]{};
    std::uint16_t year = 0;  // four digits
    std::uint16_t month = 0;  // 1-12
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t attribute = 0;  // MSG_ bits
    std::uint16_t cost = 0;
    NodeAddress origin;
    NodeAddress destination;
    TextArea tinySeenBy{TINY_SEENBY_TEXT_SIZE};
    TextArea seenBy{SEENBY_TEXT_SIZE};
    TextArea path{PATH_TEXT_SIZE};
    // Lines end in CR; kludge lines begin with ^A; echomail in packets
    // begins with its AREA: line.
    TextArea text;
};

// One SEEN-BY or PATH entry.
struct SeenByEntry {
    std::uint16_t net = 0;
    std::uint16_t node = 0;

    friend bool operator==(const SeenByEntry&, const SeenByEntry&) = default;
};

constexpr std::size_t SEENBY_LIST_SIZE = 1000;
constexpr std::size_t TINY_SEENBY_LIST_SIZE = 80;
constexpr std::size_t PATH_LIST_SIZE = 200;

// A list of SEEN-BY or PATH entries that never grows past its capacity:
// adding to a full list is refused.
class SeenByList {
public:
    explicit SeenByList(std::size_t capacity);

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool full() const { return entries_.size() >= capacity_; }
    const SeenByEntry& operator[](std::size_t index) const { return entries_[index]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool push_back(SeenByEntry entry) {
        if (full()) return false;
        entries_.push_back(entry);
        return true;
    }
    bool insert(std::size_t index, SeenByEntry entry);  // index <= size()
    void erase(std::size_t index);
    void clear() { entries_.clear(); }
    template <class Drop>
    void eraseIf(Drop drop) {
        std::erase_if(entries_, drop);
    }
    // Sorted by less, each entry once.
    template <class Less>
    void sortUnique(Less less) {
        std::sort(entries_.begin(), entries_.end(), less);
        entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
    }

private:
    std::size_t capacity_;
    std::vector<SeenByEntry> entries_;
};

// A packet target of a copy that goes into its SEEN-BYs.
struct ListedLink {
    std::size_t target = 0;
    SeenByEntry entry;
};

struct SeenByWorkLists {
    SeenByList seenBy{SEENBY_LIST_SIZE};
    SeenByList tinySeenBy{TINY_SEENBY_LIST_SIZE};
    SeenByList path{PATH_LIST_SIZE};
    // The builder's own lists, kept so that their room stays from one
    // message to the next.
    std::vector<ListedLink> listedLinks;
    std::vector<SeenByEntry> akaEntries;  // our AKAs that go into the area's SEEN-BYs
    std::vector<SeenByEntry> ownEntries;  // those and our own address
    std::vector<SeenByEntry> ours;        // the listed links and our own entries
};

// The run's single message buffer and work lists, allocated at start-up and
// kept until the run ends.
extern std::unique_ptr<MessageBuffer> currentMessage;
extern std::unique_ptr<SeenByWorkLists> seenByWorkLists;

// Allocates both with a text area of maxMessageSizeKb × 1024 characters;
// false when memory runs out or the size is 0.
bool allocateMessageBuffers(unsigned maxMessageSizeKb);
void releaseMessageBuffers();

// The message's date and time fields: now, by the local wall clock.
void setMessageDateNow(MessageBuffer& message);
