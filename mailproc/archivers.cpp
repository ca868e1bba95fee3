#include "mailproc/archivers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::string_view METHOD_LABELS[] = {"ARC", "ZIP", "LZH",    "PAK", "ZOO", "ARJ",
                                              "SQZ", "Custom", "UC2", "RAR", "JAR"};
constexpr std::string_view GENERAL_UNPACKER_LABEL = "GUS";
constexpr std::size_t SIGNATURE_BYTES = 29;
// The longest name a packet keeps when it is moved out of a bundle.
constexpr std::size_t LONGEST_PACKET_NAME = 64;
// Attempts at a fresh name when a packet's name is taken in the inbound.
constexpr int FRESH_NAME_ATTEMPTS = 100;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string_view withoutTrailingSeparator(std::string_view path) {
    if (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    return path;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string inboundDirectory() { return makePath("", fieldText(config.inboundPath), ""); }

// A program in the inbound directory, or in any directory below it, may have
// arrived with mail: by its path as found or by the file it really is, under
// the inbound as configured or as it really is.
bool isInsideInbound(const std::string& program) {
    if (fieldText(config.inboundPath).empty()) return false;
    const std::string inbound = inboundDirectory();
    const std::string realInbound = platform::realPath(inbound);
    const std::string inbounds[] = {platform::absolutePath(inbound), realInbound.empty() ? "" : realInbound + "/"};
    const std::string programs[] = {platform::absolutePath(program), platform::realPath(program)};
    for (const std::string& directory : inbounds)
        for (const std::string& path : programs)
            if (!directory.empty() && !path.empty() && startsWithIgnoringCase(path, directory)) return true;
    return false;
}

// bytes[offset..] equal expected, all of them within what was read.
bool bytesAt(std::span<const unsigned char> bytes, std::size_t offset, std::string_view expected) {
    if (offset + expected.size() > bytes.size()) return false;
    return std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char e, unsigned char b) { return static_cast<unsigned char>(e) == b; });
}

std::uint8_t archiveTypeOf(std::span<const unsigned char> b) {
    using namespace std::string_view_literals;
    const std::size_t n = b.size();
    if (bytesAt(b, 0, "Rar!\x1A\x07\x00"sv)) return ARCHIVE_RAR;
    if (bytesAt(b, 14, "\x1AJar\x1B\x00"sv)) return ARCHIVE_JAR;
    if (bytesAt(b, 0, "UC2\x1A"sv)) return ARCHIVE_UC2;
    if (bytesAt(b, 0, "PK\x03\x04"sv)) return ARCHIVE_ZIP;
    if (bytesAt(b, 0, "HLSQ"sv)) return ARCHIVE_SQZ;
    if (n >= 25 && bytesAt(b, 20, "\xDC\xA7\xC4\xFD"sv)) return ARCHIVE_ZOO;
    if (n >= 7 && b[2] == '-' && b[3] == 'l' && b[6] == '-') return ARCHIVE_LZH;
    if (bytesAt(b, 0, "\x60\xEA"sv)) return ARCHIVE_ARJ;
    if (n == SIGNATURE_BYTES && b[0] == 0x1A && b[1] >= 10 && b[1] <= 19) return ARCHIVE_PAK;
    if (n == SIGNATURE_BYTES && b[0] == 0x1A && b[1] < 10) return ARCHIVE_ARC;
    return ARCHIVE_UNRECOGNISED;
}

// The argument vector of a command: the program, then each word with its
// placeholders filled. False (logged) when the arguments, counted as the
// text of the configured line, would reach the limit.
bool fillArguments(std::string_view label, const ProgramCommand& command, const std::string& archive,
                   std::string_view files, std::optional<std::string_view> extraPath,
                   std::vector<std::string>& argv) {
    argv.assign(1, command.program);
    std::size_t textLength = command.arguments.empty() ? 0 : command.arguments.size() - 1;
    for (const std::string& word : command.arguments) textLength += word.size();
    bool substituted = false;
    for (const std::string& word : command.arguments) {
        std::string filled;
        for (std::size_t i = 0; i < word.size(); ++i) {
            std::optional<std::string_view> value;
            if (word[i] == '%' && i + 1 < word.size()) {
                switch (word[i + 1]) {
                    case 'a': value = archive; break;
                    case 'f': value = withoutTrailingSeparator(files); break;
                    case 'p':
                        if (extraPath) value = withoutTrailingSeparator(*extraPath);
                        break;
                    default: break;
                }
            }
            if (!value) {
                filled += word[i];
                continue;
            }
            if (textLength + value->size() >= MAX_ARCHIVER_ARGUMENTS) {
                logEntry("Argument list of " + std::string(label) + " utility is too big", LOG_ALWAYS, 0);
                return false;
            }
            textLength = textLength + value->size() - 2;
            filled += *value;
            substituted = true;
            ++i;
        }
        if (!filled.empty() || word.empty()) argv.push_back(filled);
    }
    if (!substituted) {
        argv.push_back(archive);
        if (!files.empty()) argv.emplace_back(files);
    }
    return true;
}

std::string joinedArguments(const std::vector<std::string>& argv) {
    std::string text;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

std::string startFailureReason(int error) {
    switch (error) {
        case ENOENT: return "Path or file name not found";
        case ENOMEM: return "Not enough memory";
        case EINVAL: return "Invalid argument";
        case E2BIG: return "Arg list too big";
        case ENOEXEC: return "Exec format error";
        default: return "";
    }
}

const std::string CONSOLE_RULE(79, '\xC4');

void showRule() {
    screenPrint(CONSOLE_RULE);
    screenNewLine();
}

// Runs the filled argument vector; a file that is no executable of the
// system runs under the command shell named by OS2_SHELL. The exit code, or
// -1 (logged) when neither could be started.
int startArchiver(std::string_view label, std::vector<std::string> argv, const std::string& workingDirectory) {
    logEntry("Executing " + argv[0] + " " + joinedArguments(argv), LOG_EXEC | LOG_NO_SCREEN, 0);
    showRule();
    screenPrint("Running " + std::string(label) + " utility...");
    screenNewLine();
    int code = platform::runProgram(argv, workingDirectory);
    int error = platform::lastErrno();
    screenSyncCursor();
    if (code < 0 && error == ENOEXEC) {
        std::optional<std::string> shell = platform::getEnvironment("OS2_SHELL");
        if (!shell || shell->empty()) {
            logEntry("Can't find command shell (OS2_SHELL environment var)", LOG_ALWAYS, 0);
            return -1;
        }
        screenPrint("Running " + std::string(label) + " utility under the shell named by OS2_SHELL...\n");
        argv.insert(argv.begin(), *shell);
        code = platform::runProgram(argv, workingDirectory);
        error = platform::lastErrno();
        screenSyncCursor();
    } else {
        screenNewLine();
        screenNewLine();
    }
    showRule();
    if (code < 0)
        logEntry("Cannot execute " + std::string(label) + " utility: " + startFailureReason(error), LOG_ALWAYS, 0);
    return code;
}

// The bundle's size and date as the unpacker logs them.
std::string bundleStamp(const platform::DirEntry& fileInfo) {
    platform::BrokenTime t = platform::breakDown(fileInfo.mtime);
    unsigned long kb = std::max<std::uint64_t>((fileInfo.size + 512) / 1024, 1);
    char text[96];
    std::snprintf(text, sizeof text, "              \xC0\xC4 %luk, %d-%.3s-%d %d:%02d", kb, t.day, monthName(t.month),
                  t.year, t.hour, t.minute);
    return text;
}

bool isPacketName(std::string_view name) {
    return platform::wildcardMatch("*.PKT", name) || platform::wildcardMatch("*.BCL", name);
}

// A name that may stand in the inbound as it came: plain characters, not
// hidden, not overly long.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > LONGEST_PACKET_NAME || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

std::string freshPacketName(std::string_view name) {
    return serialFileName(platform::wildcardMatch("*.BCL", name) ? "BCL" : "PKT");
}

// Moves one packet into the inbound under its own name, or under a fresh one
// when its name is not plain or is taken; never over an existing file.
bool movePacketToInbound(const std::string& source, std::string_view name, const std::string& inbound) {
    std::string target = isPlainName(name) ? std::string(name) : freshPacketName(name);
    for (int attempt = 0; attempt < FRESH_NAME_ATTEMPTS; ++attempt) {
        if (moveFile(source, inbound + target) == 0) return true;
        if (platform::lastError() != platform::ErrorKind::Exists) return false;
        target = freshPacketName(name);
    }
    return false;
}

// Visits every entry the archiver left in the private directory but the
// directories, which are walked into (members in directories are taken as
// if they stood at the top): visit(path, name, member name, entry type).
template <class Visit>
void forEachMember(const std::string& directory, const std::string& member, const Visit& visit) {
    for (const std::string& name : platform::directoryNames(directory)) {
        const std::string path = directory + name;
        const platform::EntryType type = platform::entryType(path);
        if (type == platform::EntryType::Directory)
            forEachMember(path + "/", member + name + "/", visit);
        else
            visit(path, name, member + name, type);
    }
}

void refuseMember(std::string_view member, const std::string& bundle, std::string_view reason) {
    logEntry("Skipped " + std::string(member) + " in bundle " + bundle + ": " + std::string(reason), LOG_ALWAYS, 0);
}

// The packets and conference lists among the members; every other member
// (a file of another kind, a link, a device) stays behind and is logged.
int countPackets(const std::string& directory, const std::string& bundle) {
    int packets = 0;
    forEachMember(directory, "", [&](const std::string&, const std::string& name, const std::string& member,
                                     platform::EntryType type) {
        if (type != platform::EntryType::File)
            refuseMember(member, bundle, "not a plain file");
        else if (!isPacketName(name))
            refuseMember(member, bundle, "not a mail packet");
        else
            ++packets;
    });
    return packets;
}

// Moves the packets and conference lists of the private directory into the
// inbound; false when one of them could not be moved (logged).
bool movePacketsToInbound(const std::string& directory, const std::string& inbound) {
    bool moved = true;
    forEachMember(directory, "", [&](const std::string& path, const std::string& name, const std::string&,
                                     platform::EntryType type) {
        if (type != platform::EntryType::File || !isPacketName(name) || movePacketToInbound(path, name, inbound))
            return;
        logEntry("Cannot move " + path + " to the inbound directory", LOG_ALWAYS, 0);
        moved = false;
    });
    return moved;
}

// The private directory by a name that is never followed should it be a link.
std::string privateDirectory() { return inboundDirectory() + UNPACK_DIRECTORY; }

// Removes whatever stands under the private directory's name: a directory
// with everything in it, or a link or file itself, never what a link names.
bool removePrivateDirectory() {
    const std::string directory = privateDirectory();
    return platform::entryType(directory) == platform::EntryType::Missing || platform::removeTree(directory);
}

// The pre- or post-decompression program, when one is set; its result does
// not matter.
void runExtraUnpacker(int which, std::string_view label, const std::string& archive, const std::string& target,
                      const std::string& workingDirectory) {
    std::string_view line = fieldText(config.prePostDecompress[which].command);
    ProgramCommand command;
    if (line.empty() || splitProgramCommand(line, command) != 0) return;
    runArchiver(label, command, archive, target, std::nullopt, workingDirectory);
}

void bundleNotUnpacked(const std::string& path) {
    logEntry("Cannot unpack bundle " + path, LOG_ALWAYS, 0);
    screenNewLine();
}

}  // namespace

bool finishUnpackedBundle() {
    const std::string bundle = inboundDirectory() + UNPACKED_BUNDLE;
    if (platform::entryType(bundle) != platform::EntryType::Missing) {
        const std::string directory = privateDirectory();
        if (platform::entryType(directory) == platform::EntryType::Directory &&
            !movePacketsToInbound(directory + "/", inboundDirectory()))
            return false;
        if (deleteFile(bundle) != 0) {
            logEntry("Cannot delete bundle " + bundle, LOG_ALWAYS, 0);
            return false;
        }
    }
    return removePrivateDirectory();
}

std::string_view archiveMethodLabel(std::uint8_t method) {
    return method < std::size(METHOD_LABELS) ? METHOD_LABELS[method] : std::string_view();
}

int splitProgramCommand(std::string_view line, ProgramCommand& command) {
    std::vector<std::string> words = platform::splitCommandLine(std::string(line));
    std::string word = words.empty() ? std::string() : words.front();
    std::string program = platform::findProgram(word);
    if (program.empty() || isInsideInbound(program)) {
        logEntry(word + " not found", LOG_ALWAYS, 0);
        return -1;
    }
    command.program = program;
    command.arguments.assign(words.begin() + 1, words.end());
    return 0;
}

std::uint8_t detectArchiveType(const std::string& path) {
    int handle = openFile(path, platform::OPEN_READ | platform::OPEN_PLAIN_FILE | platform::DENY_NONE,
                          platform::MODE_PRIVATE);
    if (handle < 0) return ARCHIVE_UNREADABLE;
    unsigned char bytes[SIGNATURE_BYTES];
    long count = platform::readFile(handle, bytes, sizeof bytes);
    closeFile(handle);
    if (count < 2) return ARCHIVE_UNREADABLE;
    return archiveTypeOf(std::span<const unsigned char>(bytes, static_cast<std::size_t>(count)));
}

int runArchiver(std::string_view label, const ProgramCommand& command, const std::string& archive,
                std::string_view files, std::optional<std::string_view> extraPath,
                const std::string& workingDirectory) {
    std::vector<std::string> argv;
    if (!fillArguments(label, command, archive, files, extraPath, argv)) return 1;
    int code = startArchiver(label, std::move(argv), workingDirectory);
    if (code < 0) return 1;
    if (code == 0) return 0;
    logEntry("Archiving utility for " + std::string(label) + " method reported errorlevel " + std::to_string(code),
             LOG_ALWAYS, 0);
    return 1;
}

void unpackBundle(const std::string& path, const platform::DirEntry& fileInfo) {
    std::uint8_t type = detectArchiveType(path);
    if (type == ARCHIVE_UNREADABLE) return;
    std::string_view label = archiveMethodLabel(type);
    std::string_view line = decompressionCommand(config, type);
    if (line.empty()) {
        line = fieldText(config.decompressLines[LINE_GENERAL_UNPACKER].command);
        if (line.empty()) {
            logEntry(type == ARCHIVE_UNRECOGNISED
                         ? "Unknown archiving utility used for " + path
                         : "Archive decompression program for " + std::string(label) + " method not defined",
                     LOG_ALWAYS, 0);
            return;
        }
        label = GENERAL_UNPACKER_LABEL;
    }
    ProgramCommand command;
    if (splitProgramCommand(line, command) != 0) {
        logEntry("Archive decompression program for " + std::string(label) + " method not found", LOG_ALWAYS, 0);
        return;
    }
    logEntry("Decompressing " + path + " (" + std::string(label) + ")", LOG_INBOUND, 0);
    logEntry(bundleStamp(fileInfo), LOG_INBOUND, 0);

    // The archiver works in a private directory made afresh, named by paths
    // from the root so that no name can pass for an option.
    if (!finishUnpackedBundle() || makeDirectory(privateDirectory()) != 0) {
        bundleNotUnpacked(path);
        return;
    }
    const std::string workingDirectory = privateDirectory() + "/";
    const std::string archive = platform::absolutePath(path);
    const std::string target = platform::absolutePath(workingDirectory);
    runExtraUnpacker(PRE_PROGRAM, "Pre-Unpack", archive, target, workingDirectory);
    std::string files = target;
    if (type == ARCHIVE_ZOO) files.clear();
    if (type == ARCHIVE_UC2) files = "#" + target;
    if (runArchiver(label, command, archive, files, std::nullopt, workingDirectory) != 0) {
        removePrivateDirectory();
        bundleNotUnpacked(path);
        return;
    }
    runExtraUnpacker(POST_PROGRAM, "Post-Unpack", archive, target, workingDirectory);

    if (countPackets(workingDirectory, path) == 0) {
        removePrivateDirectory();
        logEntry("No PKT or BCL file(s) found after un" + std::string(label) + "ing file " + path, LOG_ALWAYS, 0);
        screenNewLine();
        return;
    }
    // The bundle is taken over; from now on its packets are those in the
    // private directory, and they reach the inbound even after a stop.
    if (renameFile(path, inboundDirectory() + UNPACKED_BUNDLE) != 0) {
        removePrivateDirectory();
        bundleNotUnpacked(path);
        return;
    }
    if (!finishUnpackedBundle())
        logEntry("Packets of bundle " + path + " wait in " + workingDirectory + " for the next run", LOG_ALWAYS, 0);
}
