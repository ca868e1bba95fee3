/*
 * Loads the five files of a Hudson message base and turns them into a HudsonCheck: decoded
 * messages, counters and a list of problems in words. checkHudsonBase runs the size check, then
 * the messages, then the counters, because the counters are compared with totals taken from the
 * messages decoded before them. Problems are collected and the walk goes on, so one call can
 * report several. The "message N" in a problem text is the record's position from 0, not its
 * message number. replyChainProblems works afterwards on the finished HudsonCheck and reads no
 * file.
 */
#include "support/hudson_checker.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

// Record sizes in bytes. INFO is three counters and 200 board counters of two bytes each: 6 + 400
// = 406.
constexpr std::size_t HEADER = 187, INDEX = 3, TO_INDEX = 36, BLOCK = 256, INFO = 406;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int u8(const std::string& bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }
// Low byte first: the bytes 0x34 0x12 give 0x1234. Nothing here checks the range, so callers make
// sure that at + 1 lies inside.
int u16(const std::string& bytes, std::size_t at) { return u8(bytes, at) | (u8(bytes, at + 1) << 8); }
// The same two bytes taken as signed, so that 0xFFFF reads as -1, which MSGIDX may hold for a
// deleted message.
int i16(const std::string& bytes, std::size_t at) { return static_cast<std::int16_t>(u16(bytes, at)); }

// A length byte and up to `width` characters.
std::string lengthPrefixed(const std::string& bytes, std::size_t at, std::size_t width) {
    // Capping the length keeps a damaged length byte from drawing in the next field: 200 in a
    // field of 35 yields 35 characters.
    std::size_t length = std::min<std::size_t>(u8(bytes, at), width);
    return bytes.substr(at + 1, length);
}

struct Files {
    std::string header, index, toIndex, text, info;
};

// Reports bytes left over after the last whole record. The later steps divide by the record size
// and so leave such a tail out.
void checkSizes(const Files& f, HudsonCheck& check) {
    auto whole = [&](const std::string& name, const std::string& bytes, std::size_t size) {
        if (bytes.size() % size != 0)
            check.problems.push_back(name + " holds " + std::to_string(bytes.size()) + " bytes, no whole records");
    };
    whole("MSGHDR", f.header, HEADER);
    whole("MSGIDX", f.index, INDEX);
    whole("MSGTOIDX", f.toIndex, TO_INDEX);
    whole("MSGTXT", f.text, BLOCK);
    std::size_t headers = f.header.size() / HEADER;
    if (f.index.size() / INDEX != headers || f.toIndex.size() / TO_INDEX != headers)
        check.problems.push_back("MSGHDR, MSGIDX and MSGTOIDX hold " + std::to_string(headers) + ", " +
                                 std::to_string(f.index.size() / INDEX) + " and " +
                                 std::to_string(f.toIndex.size() / TO_INDEX) + " records");
    // A base without messages may lack MSGINFO; checkCounters then takes its counters as zero.
    if (headers > 0 && f.info.size() < INFO) check.problems.push_back("MSGINFO is shorter than 406 bytes");
}

// Appends the message's blocks to m.text and claims them in usedBlocks, which one walk shares
// between all its messages, deleted ones included. A count of 0 leaves the text empty.
void readText(const Files& f, std::size_t n, int first, int count, CheckedMessage& m, HudsonCheck& check,
              std::set<int>& usedBlocks) {
    std::string where = "message " + std::to_string(n);
    // Keeps the block reads below inside MSGTXT. A range that runs past the end is reported once,
    // adds no text and claims no blocks.
    if (std::uint64_t(first) + count > check.textBlocks) {
        check.problems.push_back(where + ": text blocks " + std::to_string(first) + "+" + std::to_string(count) +
                                 " past the end of MSGTXT");
        return;
    }
    for (int b = first; b < first + count; ++b) {
        if (!usedBlocks.insert(b).second) check.problems.push_back(where + ": text block " + std::to_string(b) + " shared");
        std::size_t at = std::size_t(b) * BLOCK;
        int length = u8(f.text, at);
        // Only the last block of a text may be short: 300 characters take one block of length 255
        // and one of 45.
        if (b < first + count - 1 && length != 255)
            check.problems.push_back(where + ": text block " + std::to_string(b) + " is not full");
        m.text += f.text.substr(at + 1, length);
    }
}

void checkMessages(const Files& f, HudsonCheck& check) {
    // The shortest of the three parallel files sets the count, so that record n exists in each:
    // with 5 headers and 4 index records, 4 messages are checked.
    std::size_t headers = std::min({f.header.size() / HEADER, f.index.size() / INDEX, f.toIndex.size() / TO_INDEX});
    std::set<int> usedBlocks;
    int previous = 0;
    for (std::size_t n = 0; n < headers; ++n) {
        std::size_t h = n * HEADER;
        CheckedMessage m;
        m.number = i16(f.header, h);
        m.msgAttr = u8(f.header, h + 24);
        m.netAttr = u8(f.header, h + 25);
        m.board = u8(f.header, h + 26);
        m.deleted = (m.msgAttr & 0x01) != 0;
        m.to = lengthPrefixed(f.header, h + 42, 35);
        m.from = lengthPrefixed(f.header, h + 78, 35);
        m.subject = lengthPrefixed(f.header, h + 114, 72);
        m.prevReply = u16(f.header, h + 2);
        m.nextReply = u16(f.header, h + 4);
        std::string where = "message " + std::to_string(n);
        if (m.number < 1) check.problems.push_back(where + ": number " + std::to_string(m.number));
        // Equal numbers fail too. As previous starts at 0, a first message numbered 0 gets this
        // problem as well as the one above.
        if (m.number <= previous) check.problems.push_back(where + ": number " + std::to_string(m.number) + " does not ascend");
        previous = m.number;
        if (m.board < 1 || m.board > 200) check.problems.push_back(where + ": board " + std::to_string(m.board));
        m.indexNumber = i16(f.index, n * INDEX);
        // A deleted message may have -1 or its old number in MSGIDX, a live one must have its own
        // number. The board byte has to agree in both cases.
        if ((m.deleted ? m.indexNumber != -1 && m.indexNumber != m.number : m.indexNumber != m.number) ||
            u8(f.index, n * INDEX + 2) != m.board)
            check.problems.push_back(where + ": MSGIDX entry differs from the header");
        m.toIndex = lengthPrefixed(f.toIndex, n * TO_INDEX, 35);
        bool received = (m.msgAttr & 0x10) != 0;
        // The two marker texts are accepted in place of the receiver's name only when the header
        // has the matching attribute bit, 0x01 for deleted and 0x10 for received.
        if (m.toIndex != m.to && !(m.deleted && m.toIndex == "* Deleted *") && !(received && m.toIndex == "* Received *"))
            check.problems.push_back(where + ": MSGTOIDX entry '" + m.toIndex + "' differs from '" + m.to + "'");
        readText(f, n, u16(f.header, h + 8), u16(f.header, h + 10), m, check, usedBlocks);
        check.messages.push_back(m);
    }
}

void checkCounters(const Files& f, HudsonCheck& check) {
    // A short MSGINFO is replaced by 406 zero bytes, which keeps the reads below in range. A base
    // with live messages then gets counter problems too.
    std::string info = f.info.size() >= INFO ? f.info.substr(0, INFO) : std::string(INFO, '\0');
    check.lowMsg = u16(info, 0);
    check.highMsg = u16(info, 2);
    check.totalActive = u16(info, 4);
    check.activeMsgs.resize(200);
    for (int b = 0; b < 200; ++b) check.activeMsgs[b] = u16(info, 6 + 2 * b);
    std::vector<int> live(200, 0);
    int total = 0, low = 0, high = 0;
    for (const CheckedMessage& m : check.messages) {
        // Taken before the filter below, so deleted messages count towards the highest number but
        // not towards the lowest, the total or the board counts.
        high = std::max(high, m.number);
        if (m.deleted || m.board < 1 || m.board > 200) continue;
        ++live[m.board - 1];
        ++total;
        if (low == 0 || m.number < low) low = m.number;
    }
    // HighMsg may lie above the highest number present, while LowMsg has to match exactly and is 0
    // when no message is live.
    if (check.highMsg < high) check.problems.push_back("HighMsg " + std::to_string(check.highMsg) + " below number " + std::to_string(high));
    if (check.lowMsg != low) check.problems.push_back("LowMsg " + std::to_string(check.lowMsg) + ", lowest in use " + std::to_string(low));
    if (check.totalActive != total)
        check.problems.push_back("TotalActive " + std::to_string(check.totalActive) + ", active " + std::to_string(total));
    for (int b = 0; b < 200; ++b)
        if (check.activeMsgs[b] != live[b])
            check.problems.push_back("ActiveMsgs of board " + std::to_string(b + 1) + " is " +
                                     std::to_string(check.activeMsgs[b]) + ", active " + std::to_string(live[b]));
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The subject as the chains compare it.
std::string chainSubject(const std::string& subject) {
    std::string rest = upper(subject);
    // Peels off one prefix a round, with the blanks before it, until none is left: "Re: (R) Test
    // 2" becomes "TEST 2" here and "TEST" after the loop below.
    for (;;) {
        std::size_t blanks = rest.find_first_not_of(' ');
        rest.erase(0, blanks == std::string::npos ? rest.size() : blanks);
        if (rest.rfind("RE:", 0) != 0 && rest.rfind("(R)", 0) != 0) break;
        rest.erase(0, 3);
    }
    std::string letters;
    for (char c : rest)
        if (c != ' ' && (c < '0' || c > '9')) letters += c;
    // A subject of digits and blanks alone would leave nothing, and all such subjects would share
    // a chain. The "#" form keeps them apart: "2024" gives "#2024".
    return letters.empty() ? "#" + rest : letters;
}

}  // namespace

std::vector<std::string> replyChainProblems(const HudsonCheck& check) {
    std::vector<std::string> problems;
    // Same positions as check.messages. The pairs start as 0/0, which stays for messages outside
    // any chain and at the open ends of a chain.
    std::vector<std::pair<int, int>> expected(check.messages.size());  // prev, next
    std::map<std::pair<int, std::string>, std::size_t> lastOfChain;
    for (std::size_t n = 0; n < check.messages.size(); ++n) {
        const CheckedMessage& m = check.messages[n];
        if (m.deleted || m.board < 1 || m.board > 200) continue;
        // When the chain is new, n is stored as its last message and there is nothing to link yet.
        // Otherwise last leads to the chain's latest message, and the two are linked both ways:
        // numbers 5, 7 and 9 in one chain make 7 expect 5/9.
        auto [last, first] = lastOfChain.try_emplace({m.board, chainSubject(m.subject)}, n);
        if (first) continue;
        expected[n].first = check.messages[last->second].number;
        expected[last->second].second = m.number;
        last->second = n;
    }
    // Needs the finished first pass, since a message's next link is known only once its successor
    // has been met. Deleted messages are compared too and must hold 0/0.
    for (std::size_t n = 0; n < check.messages.size(); ++n) {
        const CheckedMessage& m = check.messages[n];
        if (m.prevReply != expected[n].first || m.nextReply != expected[n].second)
            problems.push_back("message " + std::to_string(n) + " (#" + std::to_string(m.number) + ", board " +
                               std::to_string(m.board) + ", '" + m.subject + "') links " +
                               std::to_string(m.prevReply) + "/" + std::to_string(m.nextReply) + ", expected " +
                               std::to_string(expected[n].first) + "/" + std::to_string(expected[n].second));
    }
    return problems;
}

int HudsonCheck::countSubject(const std::string& subject) const {
    int count = 0;
    for (const CheckedMessage& m : messages) count += !m.deleted && m.subject == subject;
    return count;
}

HudsonCheck checkHudsonBase(const std::string& directory, const std::string& extension) {
    // The names are joined without a separator, so directory has to end in one.
    Files f{readAll(directory + "MSGHDR." + extension), readAll(directory + "MSGIDX." + extension),
            readAll(directory + "MSGTOIDX." + extension), readAll(directory + "MSGTXT." + extension),
            readAll(directory + "MSGINFO." + extension)};
    HudsonCheck check;
    // Must be set before checkMessages, because readText measures each block range against it.
    check.textBlocks = f.text.size() / BLOCK;
    checkSizes(f, check);
    checkMessages(f, check);
    checkCounters(f, check);
    return check;
}

std::string describeProblems(const HudsonCheck& check) {
    std::string text;
    for (const std::string& problem : check.problems) text += problem + "\n";
    return text;
}
