#include "shared/seenby_path.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/kludges.h"

namespace {

// A line that has reached this many characters is ended before the next entry.
constexpr std::size_t LINE_WRAP = 68;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n' || c == SOFT_CR; }

bool lessEntry(const SeenByEntry& a, const SeenByEntry& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
}

// The offset of the first origin line, npos when none. Blanks are everywhere
// in a text: the search goes by what follows the one that begins the line.
std::size_t findOriginLine(std::string_view text) {
    const std::string_view afterBlank = ORIGIN_LINE_START.substr(1);
    for (std::size_t at = text.find(afterBlank, 1); at != std::string_view::npos; at = text.find(afterBlank, at + 1))
        if (text[at - 1] == ' ' && lineBeginsAt(text, at - 1)) return at - 1;
    return std::string_view::npos;
}

// Parses the tokens of one line after its tag into list. `net` carries the
// current net from line to line. Returns true when the line was read to its
// end (position then at the line end), false when parsing stopped at
// garbage (position at the first character that was not taken).
bool parseTokens(char*& position, std::uint16_t& net, SeenByList& list, std::size_t limit) {
    bool pointFollows = false;
    char* p = position;
    for (;;) {
        position = p;
        if (isLineEnd(*p)) return true;
        if (!isDigit(*p)) return false;
        std::uint32_t value = 0;
        while (isDigit(*p)) {
            value = value * 10 + static_cast<std::uint32_t>(*p - '0');
            if (value > 0xFFFF) return false;  // not an FTN number: the line's tokens end here
            ++p;
        }
        const char delimiter = *p;
        const auto number = static_cast<std::uint16_t>(value);
        if (pointFollows) {
            pointFollows = false;  // the point goes, and the node before it went already
        } else if (delimiter == '/') {
            net = number;
        } else if (delimiter == '.') {
            pointFollows = true;
        } else if (net != 0 && list.size() < limit) {
            list.push_back({net, number});
        }
        if (isLineEnd(delimiter)) {
            position = p;
            return true;
        }
        ++p;
        while (*p == ' ') ++p;
    }
}

// The formatted width an entry adds after the entry before it.
std::size_t entryWidth(const SeenByList& list, std::size_t index) {
    const SeenByEntry& entry = list[index];
    std::size_t width = 1 + std::to_string(entry.node).size();
    if (index == 0 || list[index - 1].net != entry.net) width += std::to_string(entry.net).size() + 1;
    return width;
}

// Writes the list into out. When the text area cannot hold it all, entries
// that mayDrop allows are taken off the end of the list until it fits; when
// none may go, the text keeps what fits.
template <class MayDrop>
void writeWithin(bool isPath, TextArea& out, SeenByList& list, MayDrop mayDrop) {
    for (;;) {
        const std::size_t written = formatSeenByOrPath(isPath, out, list);
        if (written == list.size()) return;
        std::size_t missing = 0;
        for (std::size_t i = written; i < list.size(); ++i) missing += entryWidth(list, i);
        std::size_t freed = 0;
        for (std::size_t i = list.size(); i-- > 0 && freed < missing;) {
            if (!mayDrop(list[i], i == list.size() - 1)) continue;
            freed += entryWidth(list, i);
            list.erase(i);
        }
        if (freed == 0) return;
    }
}

bool contains(const std::vector<SeenByEntry>& sorted, const SeenByEntry& entry) {
    return std::binary_search(sorted.begin(), sorted.end(), entry, lessEntry);
}

// The incoming entries sorted, without duplicates and without those on the
// fakenet of one of our AKAs: our own fakenets never travel in SEEN-BYs.
void sortIncoming(SeenByList& list) {
    for (int aka = 0; aka < MAX_AKAS; ++aka) {
        const std::uint16_t fakenet = config.akas[aka].fakenet;  // read directly: this runs for every message
        if (fakenet == 0 || !isAkaDefined(aka)) continue;
        list.eraseIf([fakenet](const SeenByEntry& entry) { return entry.net == fakenet; });
    }
    list.sortUnique(lessEntry);
}

// Our AKAs that the area puts into its SEEN-BYs.
void seenByAkaEntries(std::uint32_t seenByAkas, std::vector<SeenByEntry>& entries) {
    entries.clear();
    for (std::uint32_t left = seenByAkas; left != 0; left &= left - 1) {
        const int aka = std::countr_zero(left);
        if (!isAkaDefined(aka)) continue;
        const NodeAddress address = akaEntry(aka).address;
        if (address.net != 0 && address.point == 0) entries.push_back({address.net, address.node});
    }
}

// The links of the copy that go into its SEEN-BYs (points and fakenet
// targets never do); true when one of the links needs fakenet addresses.
bool listLinks(const ExportMask& mask, const SeenByLinkLookup& linkOf, std::vector<ListedLink>& listed) {
    listed.clear();
    bool fakenet = false;
    mask.forEachLinked([&](std::size_t target) {
        const SeenByLink link = linkOf(target);
        fakenet = fakenet || link.fakenet;
        if (!link.fakenet && link.addressed.point == 0)
            listed.push_back({target, {link.addressed.net, link.addressed.node}});
    });
    return fakenet;
}

// The text from its origin line on, or the whole text when it has none.
char* fromOriginLine(char* text) {
    const std::size_t origin = findOriginLine(text);
    return origin == std::string_view::npos ? text : text + origin;
}

// extractSeenByOrPath on the text from its origin line on.
void extractAfterOrigin(bool isPath, char* fromOrigin, SeenByList& list, std::size_t limit) {
    list.clear();
    const std::string_view tag = isPath ? PATH_TAG : SEENBY_TAG;
    const std::string_view rest(fromOrigin);
    const std::size_t found = findLineFrom(rest, tag);
    if (found == std::string_view::npos) return;
    char* const start = fromOrigin + found;
    char* const end = fromOrigin + rest.size();
    std::uint16_t net = 0;
    char* position = start;
    char* cut = start;
    while (std::string_view(position, end).starts_with(tag)) {
        position += tag.size();
        if (!parseTokens(position, net, list, limit)) {
            cut = position;
            break;
        }
        while (*position != '\0' && isLineEnd(*position)) ++position;
        cut = position;
    }
    std::memmove(start, cut, static_cast<std::size_t>(end - cut) + 1);
}

}  // namespace

void extractSeenByOrPath(bool isPath, char* text, SeenByList& list, std::size_t limit) {
    extractAfterOrigin(isPath, fromOriginLine(text), list, limit);
}

std::size_t formatSeenByOrPath(bool isPath, TextArea& out, const SeenByList& list) {
    const std::string_view tag = isPath ? PATH_TAG : SEENBY_TAG;
    // The lines go straight into the area: their characters, the final CR
    // included, and the NUL after them.
    const std::span<char> area = out.area();
    const std::size_t budget = area.size() - 1;
    if (budget == 0) {
        out.clear();
        return 0;
    }
    std::size_t length = 0;
    std::size_t lineLength = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SeenByEntry& entry = list[i];
        const bool newLine = i == 0 || lineLength >= LINE_WRAP;
        // The longest piece: CR, the tag and "65535/65535".
        char piece[48];
        char* const last = piece + sizeof piece - 1;  // room for the '/' after a number
        char* end = piece;
        if (newLine) {
            if (i != 0) *end++ = '\r';
            end = std::copy(tag.begin(), tag.end(), end);
        } else {
            *end++ = ' ';
        }
        if (newLine || entry.net != list[i - 1].net) {
            end = std::to_chars(end, last, entry.net).ptr;
            *end++ = '/';
        }
        end = std::to_chars(end, last, entry.node).ptr;
        const auto size = static_cast<std::size_t>(end - piece);
        if (length + size + 1 > budget) break;
        std::memcpy(area.data() + length, piece, size);
        length += size;
        lineLength = newLine ? size : lineLength + size;
        ++written;
    }
    area[length] = '\r';
    area[length + 1] = '\0';
    return written;
}

int insertSeenByEntry(std::uint16_t net, std::uint16_t node, SeenByList& list) {
    const SeenByEntry entry{net, node};
    const auto position = std::lower_bound(list.begin(), list.end(), entry, lessEntry);
    if (position != list.end() && *position == entry) return 0;
    return list.insert(static_cast<std::size_t>(position - list.begin()), entry) ? 1 : -1;
}

void buildSeenByAndPath(MessageBuffer& message, ExportMask& mask, const SeenByArea& area,
                        const SeenByLinkLookup& linkOf, SeenByWorkLists& lists) {
    std::vector<ListedLink>& listedLinks = lists.listedLinks;
    const bool fakenetLink = listLinks(mask, linkOf, listedLinks);

    // Our own address, in its fakenet form when a point AKA sends to a
    // target that needs fakenet addresses.
    const AkaEntry origin = akaEntry(area.originAka);
    NodeAddress own = origin.address;
    const bool fakenetForm = own.point != 0 && origin.fakenet != 0 && fakenetLink;
    if (fakenetForm) own = {own.zone, origin.fakenet, own.point, 0};
    const SeenByEntry ownEntry{own.net, own.node};

    std::vector<SeenByEntry>& akaEntries = lists.akaEntries;
    seenByAkaEntries(area.seenByAkas, akaEntries);

    // Both kinds of lines follow the origin line, which cutting the SEEN-BYs
    // leaves in place: the text is searched for it once.
    char* fromOrigin = fromOriginLine(message.text.data());

    // Incoming entries keep only what leaves room for ours.
    SeenByList& seenBy = lists.seenBy;
    const std::size_t ourRoom = listedLinks.size() + akaEntries.size() + 1;
    extractAfterOrigin(false, fromOrigin, seenBy,
                       seenBy.capacity() > ourRoom ? seenBy.capacity() - ourRoom : 0);
    sortIncoming(seenBy);

    // A link has seen the message when an incoming entry names it; the
    // entries of this copy's links are no proof of that, since links in
    // different zones may share a net/node.
    if (area.options & AREA_USE_SEENBY)
        for (const ListedLink& link : listedLinks)
            if (std::binary_search(seenBy.begin(), seenBy.end(), link.entry, lessEntry))
                mask.setCode(link.target, EXPORT_CODE_NONE);
    std::vector<SeenByEntry>& ours = lists.ours;
    ours.clear();
    for (const ListedLink& link : listedLinks) {
        insertSeenByEntry(link.entry.net, link.entry.node, seenBy);
        ours.push_back(link.entry);
    }
    for (const SeenByEntry& entry : akaEntries) insertSeenByEntry(entry.net, entry.node, seenBy);
    std::vector<SeenByEntry>& ownEntries = lists.ownEntries;
    ownEntries = akaEntries;
    if (seenBy.empty() || !fakenetForm) {
        insertSeenByEntry(ownEntry.net, ownEntry.node, seenBy);
        ownEntries.push_back(ownEntry);
    }

    // The tiny list takes our own addresses first, then the links while it has room.
    SeenByList& tiny = lists.tinySeenBy;
    tiny.clear();
    for (const SeenByEntry& entry : ownEntries) insertSeenByEntry(entry.net, entry.node, tiny);
    for (const SeenByEntry& entry : ours) insertSeenByEntry(entry.net, entry.node, tiny);

    ours.insert(ours.end(), ownEntries.begin(), ownEntries.end());
    std::sort(ours.begin(), ours.end(), lessEntry);
    std::sort(ownEntries.begin(), ownEntries.end(), lessEntry);
    writeWithin(false, message.seenBy, seenBy, [&](const SeenByEntry& e, bool) { return !contains(ours, e); });
    writeWithin(false, message.tinySeenBy, tiny,
                [&](const SeenByEntry& e, bool) { return !contains(ownEntries, e); });

    SeenByList& path = lists.path;
    // A text without one is searched again: a damaged SEEN-BY cut out may have left one.
    if (fromOrigin == message.text.data()) fromOrigin = fromOriginLine(fromOrigin);
    extractAfterOrigin(true, fromOrigin, path, path.capacity() - 1);
    bool appended = false;
    if (own.point == 0 || (config.mailOptions & MAIL_NO_POINT_IN_PATH) != 0) {
        if (path.empty() || (!fakenetForm && path[path.size() - 1] != ownEntry)) appended = path.push_back(ownEntry);
    }
    if (path.empty()) {
        message.path.clear();
        return;
    }
    writeWithin(true, message.path, path, [&](const SeenByEntry&, bool last) { return !(appended && last); });
}
