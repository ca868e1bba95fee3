/*
 * Posts a text file as one or more messages to the netmail directory, a Hudson board or a JAM
 * base. The area tag chooses the target, the options fill in the message header, and PostedText
 * then cuts the text and has each part written by the function for that target. All parts share
 * one PostJob and its message buffer, so header fields set before the first part carry over to the
 * rest. The tag must be handled before the options, since some of these are accepted for netmail
 * only. Most failures end the run at once through logEntry.
 */
#include "maint/post.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "maint/board_table.h"
#include "maint/message_writers.h"
#include "maint/services.h"
#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/continued_messages.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::size_t NAME_LIMIT = 35;
constexpr std::size_t SUBJECT_LIMIT = 71;
// What the text file may not take of the text area: room for the kludges.
constexpr std::size_t TEXT_RESERVE_BYTES = 4096;

enum class PostTarget { NetmailDirectory, Hudson, Jam };

struct PostJob {
    std::unique_ptr<MessageBuffer> message;
    // chooseTarget relies on this default and returns early when it applies.
    PostTarget target = PostTarget::NetmailDirectory;
    bool netmail = false;
    // As lookupAreaTag gives it: above 0 a Hudson board, -1 a JAM area, 0 the netmail directory.
    std::int16_t board = 0;
    std::uint16_t aka = 0;
    // Set by lookupAreaTag and not owned here; postToJam takes the base's path from it.
    const AreaRecord* area = nullptr;
    std::string tag;
    // Not constant over a post: PostedText::deliver takes bits out after the first message.
    std::uint32_t switches = 0;

    bool has(char letter) const { return (switches & switchOf(letter)) != 0; }
};

std::unique_ptr<MessageBuffer> allocateMessage() {
    try {
        return std::make_unique<MessageBuffer>(std::size_t{config.maxMessageSizeKb} * 1024);
    } catch (const std::bad_alloc&) {
        // The exit code ends the run here, which is why runPost uses the result without a null
        // check.
        logEntry("Not enough memory available", LOG_ALWAYS, EXIT_NO_MEMORY);
    }
    return nullptr;
}

void chooseTarget(PostJob& job, std::string_view tag) {
    job.tag = tag;
    // Every tag beginning with "#net", in upper or lower case, is netmail; a shorter tag just
    // fails the comparison.
    job.netmail = equalsNoCase(tag.substr(0, 4), "#net");
    if (equalsNoCase(tag, "#netdir")) return;
    // A netmail tag of an AKA without a netmail board posts to the netmail
    // directory, from that AKA.
    if (const int aka = netmailTagToAka(tag); aka >= 0 && config.netmailBoards[aka] == 0) {
        job.aka = static_cast<std::uint16_t>(aka);
        return;
    }
    // Besides the board, the lookup can fill in the AKA and the area record. The AKA is only a
    // starting value for netmail, where -aka may still replace it.
    job.board = lookupAreaTag(tag, 1, job.aka, job.area);
    if (job.board == -1) job.target = PostTarget::Jam;
    if (job.board > 0) job.target = PostTarget::Hudson;
    // The target is still the netmail directory here, and the flag makes -dest acceptable, without
    // which such a message could not be addressed.
    if (job.board == 0) job.netmail = true;
}

void readDestination(PostJob& job, std::string_view value) {
    std::uint16_t level = ADDRESS_NOTHING;
    NodeAddress& destination = job.message->destination;
    // Nothing is assumed known beforehand, so the text itself must reach down to the node number;
    // a point is optional.
    if (parseAddressArg(value, destination, level) != 0 || level < ADDRESS_NODE)
        logEntry("Bad node number", LOG_ALWAYS, EXIT_BAD_SETUP);
}

void readAka(PostJob& job, std::string_view value) {
    unsigned aka = 0;
    for (char c : value) {
        // Checking the limit before each further digit keeps the number small, so a long row of
        // digits cannot overflow it. A value that is malformed or too high leaves the AKA as it
        // was, without a log line.
        if (c < '0' || c > '9' || aka >= MAX_AKAS) return;
        aka = aka * 10 + static_cast<unsigned>(c - '0');
    }
    if (!value.empty() && aka < MAX_AKAS) job.aka = static_cast<std::uint16_t>(aka);
}

void readOptions(PostJob& job, const std::vector<std::string_view>& arguments) {
    MessageBuffer& message = *job.message;
    // The first two arguments are the text file and the area tag.
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        // A next word starting with "-" is taken as another option, not as a value. In "-to -subj
        // Hello" the -to therefore gets an empty value, which replaces the default name.
        const bool hasValue = i + 1 < arguments.size() && !arguments[i + 1].starts_with('-');
        const std::string_view value = hasValue ? arguments[i + 1] : std::string_view();
        bool known = true;
        if (equalsNoCase(word, "-from")) {
            setFieldText(message.from, value.substr(0, NAME_LIMIT));
        } else if (equalsNoCase(word, "-to")) {
            setFieldText(message.to, value.substr(0, NAME_LIMIT));
        } else if (equalsNoCase(word, "-subj")) {
            setFieldText(message.subject, value.substr(0, SUBJECT_LIMIT));
        } else if (job.netmail && equalsNoCase(word, "-aka")) {
            readAka(job, value);
        } else if (job.netmail && equalsNoCase(word, "-dest")) {
            readDestination(job, value);
        } else {
            known = false;
            logEntry("Illegal command line option: " + std::string(word), LOG_ALWAYS, 0);
        }
        // The value of an unknown option is not skipped, so it comes up as a word of its own and
        // is logged as well.
        if (known && hasValue) ++i;
    }
}

// The subject of a file attach names the file by its full path, its case kept.
void locateAttachedFile(MessageBuffer& message) {
    const std::string path = platform::absolutePath(std::string(fieldText(message.subject)));
    // A path too long for the subject is refused, because a shortened one would no longer name the
    // file.
    if (!platform::fileExists(path) || path.size() > SUBJECT_LIMIT)
        logEntry("Can't locate file to be attached", LOG_ALWAYS, EXIT_FILE_ERROR);
    setFieldText(message.subject, path);
}

// The text of the file with a message's line ends; none for "-".
std::string readText(MessageBuffer& message, std::string_view fileArgument) {
    if (fileArgument == "-") return {};
    std::string contents;
    if (!platform::readWholeFile(std::string(fileArgument), contents))
        logEntry("Can't locate text file", LOG_ALWAYS, EXIT_FILE_ERROR);
    // The file's name serves as the subject when none was given. This happens after runPost has
    // checked the subject for a file attach or request, so it cannot stand in for the missing file
    // name there.
    if (message.subject[0] == '\0') setFieldText(message.subject, fileArgument.substr(0, SUBJECT_LIMIT));
    return withMessageLineEnds(contents);
}

void notPosted() { logEntry("Message was not posted", LOG_ALWAYS, EXIT_FILE_ERROR); }

void postToNetmailDirectory(PostJob& job) {
    MessageBuffer& message = *job.message;
    // Assigned, not added to, so that the next part of a long text does not keep bits whose
    // switches have been cleared since.
    message.attribute = MSG_LOCAL | MSG_KILL_SENT;
    if (job.has('P')) message.attribute |= MSG_PRIVATE;
    if (job.has('R')) message.attribute |= MSG_FILE_REQUEST;
    if (job.has('F')) message.attribute |= MSG_FILE_ATTACH;
    // Crash wins when both C and H are given.
    if (job.has('C')) message.attribute |= MSG_CRASH;
    else if (job.has('H')) message.attribute |= MSG_HOLD;
    if (job.has('D') || job.has('E') || job.has('T')) {
        // The literal is in two pieces because the F of FLAGS is a hexadecimal digit and would
        // otherwise become part of the \x01 escape. D with E gives "FLAGS DIR KFS"; E wins over T.
        const std::string flags = std::string("\x01" "FLAGS") + (job.has('D') ? " DIR" : "") +
                                  (job.has('E') ? " KFS" : job.has('T') ? " TFS" : "") + "\r";
        if (!insertText(message.text.area(), flags)) notPosted();
    }
    // A copy, because writeNetmailMsg may change the message while it holds a reference to the
    // address, and the log line needs it afterwards.
    const NodeAddress destination = message.destination;
    // KEEP_ATTRIBUTE makes the bits set above count instead of a node's mail status.
    if (writeNetmailMsg(message, job.aka, destination, NETMAIL_TYPE_2_PLUS, KEEP_ATTRIBUTE) != 0) notPosted();
    logEntry("Sending netmail message to node " + formatNodeAddress(destination), LOG_ALWAYS, 0);
}

// The steps JAM and Hudson posts have in common; the netmail directory does not need them here, as
// writeNetmailMsg dates its message itself. Attribute bits are added to those the message already
// has.
void stampAreaMessage(PostJob& job) {
    MessageBuffer& message = *job.message;
    setMessageDateNow(message);
    if (job.has('C')) message.attribute |= MSG_CRASH;
    if (job.has('P')) message.attribute |= MSG_PRIVATE;
    if (!addMessageKludges(message, job.netmail)) notPosted();
}

void postToJam(PostJob& job) {
    job.message->attribute = MSG_LOCAL;
    stampAreaMessage(job);
    const std::string jamPath(fieldText(job.area->jamBase));
    const bool written = jamWriteMessage(hostPath(jamPath), *job.message, true);
    // The base is closed before the result is looked at, because notPosted ends the run.
    // postToHudson keeps the same order.
    jamCloseBaseNow();
    if (!written) notPosted();
    logEntry("Posting message in area " + job.tag + " (JAM base " + jamPath + ")", LOG_ALWAYS, 0);
}

void postToHudson(PostJob& job) {
    stampAreaMessage(job);
    openHudsonForPost();
    const auto board = static_cast<std::uint16_t>(job.board);
    const int result = postHudsonMessage(*job.message, board, job.netmail);
    closeHudsonForPost();
    if (result != 0) notPosted();
    // A tag beginning with # is left out of the log line, where the board number then identifies
    // the target.
    const std::string tag = job.tag.starts_with('#') ? std::string() : upperCase(job.tag);
    logEntry("Posting message in area " + tag + " (Hudson board " + std::to_string(board) + ")", LOG_ALWAYS, 0);
}

void postMessage(PostJob& job) {
    switch (job.target) {
        case PostTarget::NetmailDirectory: return postToNetmailDirectory(job);
        case PostTarget::Jam: return postToJam(job);
        case PostTarget::Hudson: return postToHudson(job);
    }
}

// How much of the text area the text may fill: the rest is room for the
// kludges.
std::size_t textRoom(const MessageBuffer& message) {
    const std::size_t capacity = message.text.capacity();
    // A capacity of 65536 leaves 61440 characters. At 4096 or below the result is 0, as the
    // unsigned subtraction would otherwise wrap round to a huge number.
    return capacity > TEXT_RESERVE_BYTES ? capacity - TEXT_RESERVE_BYTES : 0;
}

std::string continuedSubject(std::string_view subject) {
    constexpr std::string_view CONTINUED = " (continued)";
    // The suffix has 12 characters, so 59 of the subject are kept and the whole stays within 71.
    return std::string(subject.substr(0, SUBJECT_LIMIT - CONTINUED.size())) + std::string(CONTINUED);
}

// A file attach or request, and what its FLAGS line asks of the file, go
// with the first message of a text only.
constexpr std::uint32_t FIRST_MESSAGE_ONLY = switchOf('F') | switchOf('R') | switchOf('E') | switchOf('T');

// The messages of one post: one, or more when the text is longer than one
// message holds, each cut at a line end.
class PostedText : public ContinuedMessages {
public:
    // The subjects are copied out of the message here, since deliver() overwrites its subject
    // field with each part's own.
    explicit PostedText(PostJob& job)
        : ContinuedMessages(std::string(fieldText(job.message->subject)),
                            continuedSubject(fieldText(job.message->subject)),
                            {"\r*** Text is continued in the next message ***\r",
                             "*** Following text is a continuation of the previous message ***\r\r"},
                            {.characters = textRoom(*job.message)}),
          job_(job) {}

    // The text in lines, each message ending at a line end where it can.
    void add(std::string_view text) {
        // At least 1, because with a room of 0 the inner loop would never advance.
        const std::size_t room = std::max<std::size_t>(lineRoom(), 1);
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t lineEnd = text.find('\r', start);
            // The line end belongs to its line; a last line without one runs to the end of the
            // text.
            const std::size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
            // Runs once for a normal line. A line longer than a message is cut: with room for 100,
            // a line of 250 goes in pieces of 100, 100 and 50.
            while (start < end) {
                const std::size_t piece = std::min(room, end - start);
                addListed(text.substr(start, piece));
                start += piece;
            }
        }
    }

protected:
    void deliver(const std::string& subject, const std::string& text) override {
        MessageBuffer& message = *job_.message;
        setFieldText(message.subject, subject);
        // The assignment replaces the previous part together with the kludges added to it.
        if (!message.text.assign(text)) notPosted();
        postMessage(job_);
        // Cleared only after the first message is written, so that one still has them. The
        // switches C, H, D and P stay and apply to every part.
        job_.switches &= ~FIRST_MESSAGE_ONLY;
    }

private:
    PostJob& job_;
};

void postText(PostJob& job, std::string_view text) {
    const std::size_t room = textRoom(*job.message);
    PostedText messages(job);
    // A text that fits is added whole; only a longer one is taken line by line, so that it can be
    // divided.
    if (text.size() <= room) {
        messages.addText(text);
    } else {
        logEntry("Text longer than one message (" + std::to_string(room) +
                     " characters): continued in further messages",
                 LOG_ALWAYS, 0);
        messages.add(text);
    }
    messages.send();
}

}  // namespace

void runPost(const std::vector<std::string_view>& arguments, std::uint32_t switches) {
    // Ends the run, so arguments[0] and arguments[1] exist from here on.
    if (arguments.size() < 2) logEntry("Bad or missing area tag", LOG_ALWAYS, EXIT_BAD_SETUP);
    PostJob job;
    job.switches = switches;
    job.message = allocateMessage();
    MessageBuffer& message = *job.message;
    // Defaults, set before the options are read so that -to and -from can replace them.
    setFieldText(message.to, "All");
    setFieldText(message.from, fieldText(config.sysopName));
    chooseTarget(job, arguments[1]);
    readOptions(job, arguments);
    if ((job.has('F') || job.has('R')) && message.subject[0] == '\0')
        logEntry("-Subj <file name> is required for file attaches and file requests", LOG_ALWAYS, EXIT_FILE_ERROR);
    // Must come before PostedText copies the subject, which by then has to be the full path.
    if (job.has('F')) locateAttachedFile(message);
    const std::string text = readText(message, arguments[0]);
    // A zone of 0 means that no -dest was given; netmail cannot go out without one.
    if (job.netmail && message.destination.zone == 0)
        logEntry("Destination node not defined", LOG_ALWAYS, EXIT_BAD_SETUP);
    // Only now is the AKA final, since both the tag and -aka can set it.
    message.origin = akaEntry(job.aka).address;
    postText(job, text);
}
