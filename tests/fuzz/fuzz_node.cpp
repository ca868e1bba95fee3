/*
 * Lays out a small mail node in the scratch directory, runs a program's main function on it within
 * the process and aborts when the run leaves files of the node open. A fuzz target calls
 * layOutFuzzNode first, adds its input files to the node and then calls runProgram. The layout is
 * made once and shared by all runs, while the files are written anew each time. The text helpers
 * turn fuzz input into a command line whose "~/" paths lie in the node.
 */
#include "fuzz_node.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_support.h"
#include "platform/process.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/text_field.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Besides building the record this creates the link's packet directory, so the scratch directory
// has to be cleared before the call.
NodeRecord linkRecord(const NodeLayout& layout, const NodeAddress& address, const std::string& packets) {
    NodeRecord node = makeNodeRecord(address);
    node.compression = NODE_COMPRESSION_NONE;
    setPathField(node.pktPath, layout.root + packets);
    std::filesystem::create_directory(layout.root + packets);
    return node;
}

// Open to the area manager.
AreaRecord echoArea(const char* tag, std::initializer_list<NodeAddress> links) {
    AreaRecord area = makeAreaRecord(tag, links);
    area.options |= AREA_AREAFIX;
    return area;
}

// Without options the area differs from an echoArea only in its board number, as with DROP.SEENBY,
// the counterpart of KEEP.SEENBY.
AreaRecord boardArea(const char* tag, std::uint16_t board, std::initializer_list<NodeAddress> links,
                     std::uint16_t options = 0) {
    AreaRecord area = echoArea(tag, links);
    area.hudsonBoard = board;
    area.options |= options;
    return area;
}

bool writeNodeFiles(const NodeLayout& layout) {
    ConfigRecord record = makeNodeConfig(layout, FUZZ_NODE);
    checkPathField(record.messageBasePath, layout.messageBase());
    checkPathField(record.netmailPath, layout.netmail());
    checkPathField(record.inboundPath, layout.inbound());
    checkPathField(record.outboundPath, layout.outbound());
    checkPathField(record.logFileName, layout.logFile());
    record.akas[0].fakenet = 27001;
    record.netmailBoards[0] = 2;
    record.badBoard = 3;
    record.dupBoard = 4;
    record.msgBaseOptions |= MB_REMOVE_RE | MB_REMOVE_LF_SOFTCR | MB_UPDATE_REPLY_CHAINS;
    record.mailOptions |= MAIL_NEW_MAIL_WARNING;
    record.logMask = 0xFFFF;
    record.areaMgrOptions = 0xFE00 | AMGR_UPLINK_AREAS_LIST;
    record.uplinks[0] = makeUplinkRecord(FUZZ_UPLINK, "UPLINK.NA");
    setFieldText(record.personalUserNames[0], "Joe Sender");
    setPathField(record.tossSummaryFile, layout.root + "summary.log");
    setPathField(record.tossedAreasList, layout.root + "tossed.lst");
    if (!writeNode(layout, record)) return false;

    config = record;
    // Set after the record was handed to writeNode, so the 64 holds for this process's copy only.
    config.maxExports = 64;
    configDirectory = layout.root;
    NodeRecord linkA = linkRecord(layout, FUZZ_LINK_A, "linka/");
    setFieldText(linkA.areaMgrPassword, FUZZ_AREAMGR_PASSWORD);
    linkA.flags |= NODE_ALLOW_RESCAN | NODE_FORWARD_REQUESTS | NODE_REMOTE_MAINT;
    linkA.groups = GROUP_A;  // the uplink's group
    AreaRecord jam = echoArea("JAM.AREA", {FUZZ_LINK_A, FUZZ_LINK_B});
    setPathField(jam.jamBase, fuzzJamBase());
    // The name is the one given to the uplink record above. Neither area is in the area file
    // below, so a link has to ask for them.
    writeBytes(layout.root + "UPLINK.NA", "NEW.AREA     New area from the uplink\r\nOTHER.NEW\r\n");
    return writeNodeFile({linkA, linkRecord(layout, FUZZ_LINK_B, "linkb/"), makeNodeRecord(FUZZ_UPLINK)}) &&
           writeAreaFile({boardArea("DROP.SEENBY", 6, {FUZZ_LINK_A}),
                          boardArea("HUDSON.AREA", 1, {FUZZ_LINK_A, FUZZ_LINK_B}), jam,
                          boardArea("KEEP.SEENBY", 5, {FUZZ_LINK_A}, AREA_IMPORT_SEENBY),
                          echoArea("PASS.AREA", {FUZZ_LINK_A, FUZZ_LINK_B})});
}

// The files of the node the process still has open.
std::vector<std::string> openNodeFiles(const NodeLayout& layout) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed before its link is read. The error is taken here instead of
        // thrown, and the empty path it gives matches no file of the node.
        std::error_code gone;
        const std::string target = std::filesystem::read_symlink(entry, gone).string();
        if (target.starts_with(layout.root)) files.push_back(target);
    }
    return files;
}

}  // namespace

// The first call also sets the environment variable and quiets the screen, so both are done before
// a program runs on the node.
const NodeLayout& fuzzNode() {
    static const NodeLayout layout = [] {
        NodeLayout made{scratchDirectory()};
        platform::setEnvironment("ZARVO", made.root);
        quietScreen();
        return made;
    }();
    return layout;
}

std::string fuzzJamBase() { return fuzzNode().root + "jamarea"; }

// Clearing comes first, so nothing written by an earlier input can affect this one. Files for the
// node must be written after this call, or they are lost.
void layOutFuzzNode() {
    clearScratchDirectory();
    if (!writeNodeFiles(fuzzNode())) {
        std::fprintf(stderr, "cannot lay out the node in %s\n", fuzzNode().root.c_str());
        std::abort();
    }
}

void writeFilePart(const std::string& path, std::string_view bytes) {
    if (!bytes.empty()) writeBytes(path, bytes);
}

// Gives no value for text with ".." or an absolute path. "~/in/x" becomes the node's root and
// "in/x", since the second '/' follows the letter n; " /x" is refused, and so is "~//x", whose
// second '/' follows another one.
std::optional<std::string> withNodePaths(std::string_view part) {
    constexpr std::string_view NODE_DIRECTORY = "~/";
    if (part.find("..") != std::string_view::npos) return std::nullopt;
    // A '/' after no character of a name begins an absolute path.
    const auto inName = [](char c) {
        // isalnum is undefined for negative values, which a plain char from fuzz input may have.
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._-").find(c) != std::string_view::npos;
    };
    std::string text;
    for (std::size_t at = 0; at < part.size(); ++at) {
        if (part.substr(at).starts_with(NODE_DIRECTORY)) {
            text += fuzzNode().root;
            // Steps over the '~'; the loop itself steps over the '/'.
            ++at;
        } else if (part[at] == '/' && (at == 0 || !inName(part[at - 1]))) {
            return std::nullopt;
        } else {
            text += part[at];
        }
    }
    return text;
}

// Splits at blanks only; quotes have no meaning. Empty text gives just the program name.
std::vector<std::string> commandLine(const char* program, std::string_view text) {
    constexpr std::size_t MAX_WORDS = 16;
    constexpr std::string_view BLANKS = " \t\r\n";
    std::vector<std::string> words{program};
    // The program name is counted, so up to 16 words of the text are taken and 17 returned; the
    // rest is dropped.
    while (words.size() <= MAX_WORDS) {
        const std::size_t start = text.find_first_not_of(BLANKS);
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // The last word may have no blank after it. The search then gives npos, which must be cut
        // to the length before the prefix is removed.
        const std::size_t end = std::min(text.find_first_of(BLANKS), text.size());
        words.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

bool runsOneOf(const std::vector<std::string>& words, std::initializer_list<const char*> commands) {
    if (words.size() < 2) return false;
    for (const char* command : commands)
        if (equalsNoCase(words[1], command)) return true;
    return false;
}

// The arguments point into the words, which are taken by value so the program may write to them.
// The message below names words[1], so a command has to follow the program name.
int runProgram(int (*programMain)(int, char**), std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The standard promises main a null pointer after the last argument.
    argv.push_back(nullptr);
    resetMsgIdSerials();
    const int exitCode = programMain(static_cast<int>(words.size()), argv.data());
    // A run that ended early may still hold its lock. Let go before the check, it is not counted
    // as a file left open.
    closeLockFile();
    const std::vector<std::string> files = openNodeFiles(fuzzNode());
    if (files.empty()) return exitCode;
    std::fprintf(stderr, "\"%s\" left files open:\n", words[1].c_str());
    for (const std::string& file : files) std::fprintf(stderr, "  %s\n", file.c_str());
    std::abort();
}

// A log that was never written cannot be opened and reads as empty text.
std::string fuzzNodeLog() {
    std::ifstream in(fuzzNode().logFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
