#include "mailproc/packet_reader.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "mailproc/packet_format.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/node_record.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

InboundPacketInfo inboundPacketInfo;

namespace {

static_assert(sizeof(MessageBuffer::to) == PACKED_NAME_SIZE);
static_assert(sizeof(MessageBuffer::from) == PACKED_NAME_SIZE);
static_assert(sizeof(MessageBuffer::subject) == PACKED_SUBJECT_SIZE);

// The open packet's bytes, read through a window of the file. Positions are
// offsets in the file, so a reader can go back to any earlier position, also
// one before the window.
class PacketInput {
public:
    bool allocate() {
        try {
            buffer_.assign(PACKET_READ_BUFFER_SIZE, '\0');
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void release() { buffer_ = {}; }

    void attach(int handle, std::int64_t position) {
        handle_ = handle;
        position_ = position;
        windowStart_ = 0;
        fill_ = 0;
        fileOffset_ = -1;
    }
    void close() {
        if (handle_ >= 0) closeFile(handle_);
        handle_ = -1;
        fill_ = 0;
    }

    std::int64_t position() const { return position_; }
    void seek(std::int64_t position) { position_ = position; }
    void advance(std::size_t count) { position_ += static_cast<std::int64_t>(count); }

    // The bytes from the position to the end of the window, refilled when the
    // position lies outside it; empty at the end of the data or on a failed
    // read.
    std::string_view available() {
        if (position_ < windowStart_ || position_ >= windowStart_ + static_cast<std::int64_t>(fill_)) refill();
        std::int64_t offset = position_ - windowStart_;
        if (offset < 0 || offset >= static_cast<std::int64_t>(fill_)) return {};
        return {buffer_.data() + offset, fill_ - static_cast<std::size_t>(offset)};
    }

    // The next byte, -1 at the end of the data.
    int get() {
        std::string_view bytes = available();
        if (bytes.empty()) return -1;
        ++position_;
        return static_cast<unsigned char>(bytes.front());
    }

private:
    // Reading on from where the last read ended needs no seek.
    void refill() {
        fill_ = 0;
        windowStart_ = position_;
        if (handle_ < 0 || buffer_.empty()) return;
        if (position_ != fileOffset_ && platform::seekFile(handle_, position_, platform::Whence::Start) < 0) {
            fileOffset_ = -1;
            return;
        }
        long count = platform::readFile(handle_, buffer_.data(), buffer_.size());
        fill_ = count > 0 ? static_cast<std::size_t>(count) : 0;
        fileOffset_ = count >= 0 ? position_ + count : -1;
    }

    std::vector<char> buffer_;
    int handle_ = -1;
    std::int64_t position_ = 0;
    std::int64_t windowStart_ = 0;
    std::size_t fill_ = 0;
    std::int64_t fileOffset_ = -1;  // of the handle, -1 when not known
};

PacketInput input;
bool twist = false;
PacketNodeLookup nodeLookup = nullptr;

// ---- Packed messages ----

// Advances to just after the next 0x02 0x00.
bool seekNextPackedMessage() {
    int previous = -1;
    for (int c = input.get(); c >= 0; c = input.get()) {
        if (previous == PACKED_MESSAGE_TYPE && c == 0) return true;
        previous = c;
    }
    return false;
}

bool readPacketWord(std::uint16_t& word) {
    int low = input.get();
    int high = input.get();
    if (low < 0 || high < 0) return false;
    word = static_cast<std::uint16_t>(low | high << 8);
    return true;
}

// Copies up to and including the next NUL; the end of the data ends the text
// too. false, with a NUL at max - 1, when max bytes held no NUL.
bool readPacketString(char* out, std::size_t max) {
    for (std::size_t i = 0; i < max;) {
        const std::string_view bytes = input.available();
        if (bytes.empty()) {
            out[i] = '\0';
            return true;
        }
        const std::size_t take = std::min(bytes.size(), max - i);
        const std::size_t end = bytes.substr(0, take).find('\0');
        const std::size_t copied = end == std::string_view::npos ? take : end + 1;
        std::copy_n(bytes.data(), copied, out + i);
        input.advance(copied);
        if (end != std::string_view::npos) return true;
        i += copied;
    }
    out[max - 1] = '\0';
    return false;
}

// The most of the end of an over-long text that is looked at for its control
// lines: room for an origin line, a full SEEN-BY and a PATH.
constexpr std::size_t KEPT_TAIL_SIZE = SEENBY_TEXT_SIZE + PATH_TEXT_SIZE + 512;

// Reads the rest of a text up to its NUL (or the end of the data) and
// returns its last bytes, at most `keep` of them.
std::string readTextTail(std::size_t keep) {
    std::string tail;
    for (std::string_view bytes = input.available(); !bytes.empty(); bytes = input.available()) {
        const std::size_t end = bytes.find('\0');
        const std::size_t take = std::min(end, bytes.size());
        tail.append(bytes.substr(0, take));
        if (tail.size() > 2 * keep) tail.erase(0, tail.size() - keep);
        input.advance(take);
        if (take == end) {
            input.advance(1);
            break;
        }
    }
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    return tail;
}

// The control lines at the end of a text: from its last origin line on, else
// from its first SEEN-BY or PATH line on; empty when there are none. The
// first line of the tail may have been cut and does not count.
std::string_view controlLines(std::string_view tail) {
    std::size_t origin = std::string_view::npos, seenByOrPath = std::string_view::npos;
    for (std::size_t line = tail.find('\r'); line != std::string_view::npos; line = tail.find('\r', line)) {
        const std::string_view rest = tail.substr(++line);
        if (rest.starts_with(" * Origin: ")) origin = line;
        if (seenByOrPath == std::string_view::npos && (rest.starts_with("SEEN-BY: ") || rest.starts_with("\x01PATH: ")))
            seenByOrPath = line;
    }
    const std::size_t from = origin != std::string_view::npos ? origin : seenByOrPath;
    return from == std::string_view::npos ? std::string_view{} : tail.substr(from);
}

// An over-long text keeps its beginning and its control lines, so that the
// message is still forwarded with its SEEN-BY and PATH: the beginning is cut
// at a line end where the control lines fit behind it.
void keepControlLines(TextArea& text, std::size_t max) {
    const std::string tail = readTextTail(std::min(KEPT_TAIL_SIZE, max / 2));
    const std::string_view block = controlLines(tail);
    const std::size_t length = text.length();
    if (block.empty() || block.size() >= length) return;
    std::size_t cut = length - block.size();
    const std::size_t lineEnd = text.view().rfind('\r', cut - 1);
    if (lineEnd != std::string_view::npos) cut = lineEnd + 1;
    text.data()[cut] = '\0';
    text.append(block);
}

// The message text, at most max - 1 characters. A longer text is cut and
// keeps its control lines; the rest of it is passed over.
void readPacketText(TextArea& text, std::size_t max) {
    text.assign("");
    std::size_t room = max > 0 ? max - 1 : 0;
    for (std::string_view bytes = input.available(); !bytes.empty(); bytes = input.available()) {
        std::size_t end = bytes.find('\0');
        std::size_t take = std::min(std::min(end, bytes.size()), room);
        text.append(bytes.substr(0, take));
        input.advance(take);
        room -= take;
        if (take == end) {
            input.advance(1);
            return;
        }
        if (room == 0) {
            keepControlLines(text, max);
            return;
        }
    }
}

bool readPacketDateTime(MessageBuffer& message) {
    char date[PACKED_DATE_SIZE];
    if (!readPacketString(date, sizeof date)) return false;
    int length = readPacketDateText(date, message);
    if (length < 0) return false;
    setFieldText(message.dateText, date);
    // A short date in a fixed-width field: one padding byte follows.
    if (length <= 18) {
        int next = input.get();
        if (next >= 0 && !((next >= 1 && next <= 31) || next == 0xFF)) input.seek(input.position() - 1);
    }
    return true;
}

bool readPackedHead(MessageBuffer& message) {
    std::uint16_t words[6];
    for (std::uint16_t& word : words)
        if (!readPacketWord(word)) return false;
    message.origin.node = words[0];
    message.destination.node = words[1];
    message.origin.net = words[2];
    message.destination.net = words[3];
    message.attribute = words[4];
    message.cost = words[5];
    return readPacketDateTime(message) && readPacketString(message.to, sizeof message.to) &&
           readPacketString(message.from, sizeof message.from) &&
           readPacketString(message.subject, sizeof message.subject);
}

// ---- Date texts ----

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a text the way sscanf reads it with %hd, %s, blanks and literal
// characters, counting the fields assigned until the first mismatch.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : rest_(text) {}

    int assigned() const { return assigned_; }

    DateScanner& number(std::int16_t& out) {
        if (!blanks().ok_) return *this;
        std::size_t at = 0;
        bool negative = false;
        if (at < rest_.size() && (rest_[at] == '+' || rest_[at] == '-')) negative = rest_[at++] == '-';
        long long value = 0;
        std::size_t digits = at;
        for (; digits < rest_.size() && isDigit(rest_[digits]); ++digits) {
            const int digit = rest_[digits] - '0';
            value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;  // stays at LONG_MAX, as strtol does
        }
        if (digits == at) return fail();
        out = static_cast<std::int16_t>(negative ? -value : value);
        rest_.remove_prefix(digits);
        ++assigned_;
        return *this;
    }

    DateScanner& word(std::string& out) {
        if (!blanks().ok_) return *this;
        std::size_t end = 0;
        while (end < rest_.size() && !isBlank(rest_[end])) ++end;
        if (end == 0) return fail();
        out.assign(rest_.substr(0, end));
        rest_.remove_prefix(end);
        ++assigned_;
        return *this;
    }

    DateScanner& literal(char c) {
        if (!ok_ || rest_.empty() || rest_.front() != c) return fail();
        rest_.remove_prefix(1);
        return *this;
    }

    DateScanner& blanks() {
        if (!ok_) return *this;
        while (!rest_.empty() && isBlank(rest_.front())) rest_.remove_prefix(1);
        return *this;
    }

private:
    // What scanf skips: blank, tab, LF, VT, FF and CR.
    static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    DateScanner& fail() {
        ok_ = false;
        return *this;
    }

    std::string_view rest_;
    int assigned_ = 0;
    bool ok_ = true;
};

struct DateFields {
    std::int16_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// "%hd-%hd-%hd %hd:%hd:%hd": day, month, year, hour, minute, second.
int scanNumericDate(std::string_view text, DateFields& f) {
    DateScanner scan(text);
    scan.number(f.day).literal('-').number(f.month).literal('-').number(f.year).blanks().number(f.hour);
    scan.literal(':').number(f.minute).literal(':').number(f.second);
    return scan.assigned();
}

constexpr std::string_view MONTHS = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

// "%hd %s %hd %hd:%hd:%hd" with a month name.
int scanNamedDate(std::string_view text, DateFields& f) {
    std::string name;
    DateScanner scan(text);
    scan.number(f.day).blanks().word(name);
    if (scan.assigned() == 2) {
        std::transform(name.begin(), name.end(), name.begin(), asciiUpper);
        std::size_t at = MONTHS.find(name);
        f.month = static_cast<std::int16_t>(at == std::string_view::npos ? 1 : at / 3 + 1);
    }
    scan.blanks().number(f.year).blanks().number(f.hour).literal(':').number(f.minute).literal(':').number(f.second);
    return scan.assigned();
}

// 1-12 for a month's three-letter name in any case, 0 for anything else.
std::int16_t monthNumber(std::string_view name) {
    for (std::size_t at = 0; at < MONTHS.size(); at += 3)
        if (asciiUpper(name[0]) == MONTHS[at] && asciiUpper(name[1]) == MONTHS[at + 1] &&
            asciiUpper(name[2]) == MONTHS[at + 2])
            return static_cast<std::int16_t>(at / 3 + 1);
    return 0;
}

std::int16_t twoDigits(std::string_view text, std::size_t at) {
    return static_cast<std::int16_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
}

// A character at its place in a date's shape: '9' stands for a digit, a
// blank or colon for itself, a letter for any character (the month name is
// looked up on its own).
bool fitsDateShape(char c, char shape) {
    if (shape == '9') return isDigit(c);
    if (shape == ' ' || shape == ':') return c == shape;
    return true;
}

// The form nearly every packer writes, "DD Mon YY  HH:MM:SS", read at its
// fixed places; false for any other text, which the scanners then read.
bool readUsualDate(std::string_view text, DateFields& f) {
    constexpr std::string_view SHAPE = "99 Mon 99  99:99:99";
    if (text.size() != SHAPE.size() || !std::equal(text.begin(), text.end(), SHAPE.begin(), fitsDateShape)) return false;
    f.month = monthNumber(text.substr(3, 3));
    if (f.month == 0) return false;
    f.day = twoDigits(text, 0);
    f.year = twoDigits(text, 7);
    f.hour = twoDigits(text, 11);
    f.minute = twoDigits(text, 14);
    f.second = twoDigits(text, 17);
    return true;
}

std::uint16_t repairedYear(std::uint16_t year) {
    if (year < 200) {
        if (year >= 100) year %= 100;
        return static_cast<std::uint16_t>(year + (year < 80 ? 2000 : 1900));
    }
    return year < 1980 || year > 2099 ? 1980 : year;
}

// Puts the fields read into the message, repairing what is out of range.
void setDateFields(MessageBuffer& message, const DateFields& f) {
    auto word = [](std::int16_t value) { return static_cast<std::uint16_t>(value); };
    message.year = repairedYear(word(f.year));
    message.month = word(f.month) == 0 || word(f.month) > 12 ? 1 : word(f.month);
    message.day = word(f.day) == 0 || word(f.day) > 31 ? 1 : word(f.day);
    message.hour = word(f.hour) > 23 ? 0 : word(f.hour);
    message.minute = word(f.minute) > 59 ? 0 : word(f.minute);
    message.second = word(f.second) > 59 ? 0 : word(f.second);
}

// ---- Opening ----

enum class PacketType { Type2, Type2Plus, Type22 };

bool isForcedTwoPlus(std::uint8_t productCode) {
    return productCode == PRODUCT_FRONTDOOR || productCode == PRODUCT_DBRIDGE || productCode == PRODUCT_TOSSCAN ||
           productCode == PRODUCT_XRS;
}

PacketType packetType(const PacketHeader& header, std::uint16_t& typeWord) {
    const std::uint16_t copy = header.tail.type2plus.capabilitySwapped;
    std::uint16_t capability = static_cast<std::uint16_t>((copy >> 8 | copy << 8) & 0x7FFF);
    if ((header.tail.type2plus.capability & 0x7FFF) != capability) capability = 0;
    if ((capability & CAPABILITY_2PLUS) || isForcedTwoPlus(header.productCode)) {
        typeWord = capability;
        return PacketType::Type2Plus;
    }
    if (header.head.type22.subVersion == PACKET_SUBVERSION_22 && header.version == PACKET_VERSION) {
        typeWord = TYPE_WORD_22;
        return PacketType::Type22;
    }
    typeWord = 0;
    return PacketType::Type2;
}

// The zones of a type 2+ header; a writer that fills only the older place
// (34 and 36) is understood too.
std::uint16_t zoneOr(std::uint16_t zone, std::uint16_t olderPlace) { return zone != 0 ? zone : olderPlace; }

void readAddresses(const PacketHeader& header, PacketType type, InboundPacketInfo& info) {
    NodeAddress& origin = info.origin;
    NodeAddress& destination = info.destination;
    origin.net = header.originNet;
    origin.node = header.originNode;
    destination.net = header.destinationNet;
    destination.node = header.destinationNode;
    info.productCode = header.productCode;
    if (type == PacketType::Type2Plus) {
        const auto plus = header.tail.type2plus;
        origin.zone = zoneOr(plus.originZone, header.originZone);
        origin.point = plus.originPoint;
        if (origin.point != 0 && origin.net == 0xFFFF) origin.net = plus.auxNet;
        destination.zone = zoneOr(plus.destinationZone, header.destinationZone);
        destination.point = plus.destinationPoint;
        info.revisionMajor = header.revision;
        info.revisionMinor = plus.revisionMinor;
        info.productCode = static_cast<std::uint16_t>(info.productCode | plus.productCodeHigh << 8);
    } else if (type == PacketType::Type22) {
        origin.zone = header.originZone;
        origin.point = header.head.type22.originPoint;
        destination.zone = header.destinationZone;
        destination.point = header.head.type22.destinationPoint;
    }
}

// The destination as the header gives it, before any fakenet conversion.
bool matchesAka(const NodeAddress& to, PacketType type, const AkaEntry& aka) {
    const NodeAddress own = aka.address;
    const bool sameNode = to.net == own.net && to.node == own.node;
    const bool ownPoint = to.point == own.point || own.point == 0;
    const bool fakenetOfPoint = aka.fakenet != 0 && to.net == aka.fakenet && to.node == own.point;
    switch (type) {
        case PacketType::Type2Plus:
            return to.zone == own.zone && ((sameNode && ownPoint) || (fakenetOfPoint && to.point == 0));
        case PacketType::Type22: return to.zone == own.zone && sameNode && ownPoint;
        case PacketType::Type2: return sameNode || fakenetOfPoint;
    }
    return false;
}

int findDestinationAka(const NodeAddress& to, PacketType type) {
    for (int index = 0; index < MAX_AKAS; ++index)
        if (isAkaDefined(index) && matchesAka(to, type, akaEntry(index))) return index;
    return -1;
}

// The path with its three-letter extension replaced (or a new one added).
std::string withExtension(const std::string& path, std::string_view extension) {
    std::size_t name = path.rfind('/') + 1;
    std::size_t dot = path.rfind('.');
    std::string base = dot != std::string::npos && dot >= name && path.size() - dot == 4 ? path.substr(0, dot + 1)
                                                                                            : path + ".";
    return base + std::string(extension);
}

NodeRecord& senderNode(const NodeAddress& origin) {
    static NodeRecord unknownNode{};
    if (nodeLookup) return nodeLookup(origin);
    unknownNode = defaultNodeRecord(config.defaultCompression);
    return unknownNode;
}

// Checks the packet password against the sender's; false on a violation.
bool passwordAccepted(const PacketHeader& header, NodeRecord& node, int localPass, InboundPacketInfo& info) {
    const std::string received = upperCase(fieldText(header.password));
    info.passwordState = received.empty() ? PASSWORD_NONE : PASSWORD_UNCHECKED;
    if ((node.flags & NODE_IGNORE_PASSWORD) || localPass != 0) return true;
    const std::string_view stored = fieldText(node.packetPassword);
    const std::string from = formatNodeAddress(info.origin);
    if (!stored.empty()) {
        if (upperCase(stored) != received) {
            logEntry("Wrong packet password \"" + received + "\" from node " + from, LOG_ALWAYS, 0);
            return false;
        }
        info.passwordState = PASSWORD_MATCHED;
    } else if (!received.empty()) {
        logEntry("Unexpected packet password \"" + received + "\" from node " + from, LOG_UNEXPECTED_PWD, 0);
    }
    return true;
}

void noteFileStamp(int handle, InboundPacketInfo& info) {
    platform::DirEntry entry;
    const bool known = platform::statEntry(handle, entry);
    const std::int64_t length = known ? static_cast<std::int64_t>(entry.size) : 0;
    info.sizeKb = static_cast<std::uint16_t>(std::clamp<std::int64_t>((length + 512) / 1024, 1, 0xFFFF));
    if (!known) return;
    const platform::BrokenTime time = platform::breakDown(entry.mtime);
    info.hour = static_cast<std::uint16_t>(time.hour);
    info.minute = static_cast<std::uint16_t>(time.minute);
    info.second = static_cast<std::uint16_t>(time.second & ~1);
    info.day = static_cast<std::uint16_t>(time.day);
    info.month = static_cast<std::uint16_t>(time.month + 1);
    info.year = static_cast<std::uint16_t>(time.year);
}

}  // namespace

void setPacketNodeLookup(PacketNodeLookup lookup) { nodeLookup = lookup; }

void initPacketReader() {
    twist = platform::getEnvironment("TWIST").has_value();
    if (!input.allocate()) logEntry("Error allocating memory for packet read buffer", LOG_ALWAYS, 2);
}

void freePacketReader() {
    closeInboundPacket();
    input.release();
}

bool twistFlag() { return twist; }

std::string quarantinePacket(const std::string& path, std::string_view extension) {
    std::vector<std::string> extensions{std::string(extension)};
    for (char digit = '0'; digit <= '9'; ++digit) extensions.push_back(std::string(extension.substr(0, 2)) + digit);
    for (int number = 0; number <= 99; ++number)
        extensions.push_back(std::string(extension.substr(0, 1)) + char('0' + number / 10) + char('0' + number % 10));
    for (const std::string& candidate : extensions) {
        if (renameFile(path, withExtension(path, candidate)) == 0) return candidate;
        if (platform::lastError() != platform::ErrorKind::Exists) break;
    }
    logEntry("Can't rename " + path, LOG_ALWAYS, 0);
    return {};
}

void setAsideNotPlainFile(const std::string& path) {
    const std::string extension = quarantinePacket(path, "ERR");
    if (!extension.empty())
        logEntry(path + " is not a plain file (a link, a device or a pipe): set aside as *." + extension, LOG_ALWAYS,
                 0);
}

int openInboundPacket(const std::string& path, int localPass) {
    closeInboundPacket();
    inboundPacketInfo = InboundPacketInfo{};
    InboundPacketInfo& info = inboundPacketInfo;
    const int handle = openFile(path, platform::OPEN_READ | platform::OPEN_PLAIN_FILE | platform::DENY_ALL, 0);
    if (handle < 0) return PACKET_BAD;
    auto reject = [&](std::string_view extension, int result) {
        closeFile(handle);
        info.setAsideAs = quarantinePacket(path, extension);
        return result;
    };

    PacketHeader header{};
    if (!platform::readAt(handle, 0, &header, sizeof header)) return reject("ERR", PACKET_BAD);
    const PacketType type = packetType(header, info.typeWord);
    readAddresses(header, type, info);
    const int aka = findDestinationAka(info.destination, type);
    fakenetToPoint(info.origin);
    fakenetToPoint(info.destination);
    if (aka < 0 && (config.mailOptions & MAIL_CHECK_PKT_DEST) && localPass == 0)
        return reject("DST", PACKET_NOT_FOR_US);
    info.destinationAka = static_cast<std::uint16_t>(std::max(aka, 0));

    NodeRecord& node = senderNode(info.origin);
    if (!passwordAccepted(header, node, localPass, info)) return reject("SEC", PACKET_PASSWORD);

    noteFileStamp(handle, info);
    node.lastReceived = runStartTime();
    input.attach(handle, sizeof header);
    return PACKET_OK;
}

int readPackedMessage(MessageBuffer& message) {
    // Only ever read up to their NUL: emptied, not wiped.
    message.formattedDate[0] = '\0';
    message.tinySeenBy.assign("");
    message.seenBy.assign("");
    message.path.assign("");
    message.origin = message.destination = NodeAddress{};
    bool warned = false;
    for (;;) {
        if (!seekNextPackedMessage()) return 1;
        const std::int64_t mark = input.position();
        if (readPackedHead(message)) break;
        input.seek(mark);
        if (!warned) {
            screenNewLine();
            logEntry("Skipping garbage in PKT file...", LOG_ALWAYS, 0);
            warned = true;
        }
    }
    readPacketText(message.text, message.readerTextLimit());
    return 0;
}

void closeInboundPacket() { input.close(); }

int readPacketDateText(std::string_view text, MessageBuffer& message) {
    DateFields f;
    if (!readUsualDate(text, f)) return scanPacketDateText(text, message);
    setDateFields(message, f);
    return static_cast<int>(text.size());
}

int scanPacketDateText(std::string_view text, MessageBuffer& message) {
    if (text.size() < 15) return -1;
    const std::string_view whole = text;
    if (!isDigit(text[0]) && !isDigit(text[1]) && !isDigit(text[2])) text.remove_prefix(4);
    DateFields f;
    if (scanNumericDate(text, f) < 5 && scanNamedDate(text, f) < 5) {
        screenPrint(" Error in date: ");
        screenPrint(whole);
        screenNewLine();
        f = DateFields{.day = 1, .month = 1, .year = 80};
    }
    setDateFields(message, f);
    return static_cast<int>(text.size());
}
