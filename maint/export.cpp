/*
 * Copies the messages of one board from the Hudson base to a text file without changing the base.
 * runExport settles the board, opens the base and then the output, and exportHeaders reads the
 * headers in batches; each one that isExported accepts has its text blocks gathered, its line ends
 * and kludges converted, and is written in one piece. ExportJob carries the switches, the board
 * and the open files through these steps. Failures end the run through logEntry with a non-zero
 * exit code.
 */
#include "maint/export.h"

#include <algorithm>
#include <string>

#include "maint/board_table.h"
#include "maint/services.h"
#include "msgbase/hudson_files.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/services.h"

namespace {

constexpr std::size_t HEADERS_PER_READ = 32;
// Text gathered of one message: blocks are added while fewer than this many
// characters are in.
constexpr std::size_t TEXT_GATHER_LIMIT = 32000;

// headers and texts stay empty for a base without files. output merely borrows the handle of the
// HudsonFile in runExport, which has to live until exportHeaders returns.
struct ExportJob {
    std::uint32_t switches = 0;
    std::uint8_t board = 0;
    HudsonFile headers, texts;
    int output = -1;

    // D, F, T, S and X leave a part of the message out, P leaves out private messages and K adds
    // the kludge lines.
    bool has(char letter) const { return (switches & switchOf(letter)) != 0; }
};

// The output must not be a file of the message base or one of the
// system's own files (ZARVO.*) in the configuration directory.
bool isSystemFile(const std::string& path) {
    // A path with nothing at it passes at once, since truncating destroys nothing there.
    if (!platform::fileExists(path)) return false;
    const std::pair<std::string, const char*> places[] = {{hudsonDirectory(), "*"}, {configDirectory, "ZARVO.*"}};
    for (const auto& [directory, pattern] : places)
        for (const platform::DirEntry& entry : findFiles(directory, pattern, platform::ATTR_HIDDEN))
            if (platform::sameFile(directory + entry.name, path)) return true;
    return false;
}

// Writes text with every LF as CR LF, as a text file of the DOS world.
void writeText(const ExportJob& job, std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    if (platform::writeFile(job.output, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
        logEntry("Can't write to output file", LOG_ALWAYS, EXIT_FILE_ERROR);
}

// A length-prefixed header string, its length cut to the field.
std::string_view headerString(const char* field, std::size_t size) {
    // The length byte is read as unsigned, so values above 127 stay positive; 200 in a field of 36
    // bytes gives 35 characters.
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(field[0]), size - 1);
    return {field + 1, length};
}

std::string gatherText(const ExportJob& job, const HudsonMsgHeader& header) {
    std::string text;
    // The limit is tested before a block is added, so the text can pass it by one block: 31999
    // characters plus 255 give 32254. A block that cannot be read ends the text with what is
    // there.
    for (std::uint32_t b = 0; b < header.numBlocks && text.size() < TEXT_GATHER_LIMIT; ++b) {
        HudsonTextBlock block{};
        const std::int64_t offset = (std::int64_t{header.startBlock} + b) * std::int64_t{sizeof block};
        if (!platform::readAt(job.texts.get(), offset, &block, sizeof block)) break;
        text.append(headerString(block.text, sizeof block.text));
    }
    return text.substr(0, text.find('\0'));
}

// Line ends as LF: a soft CR counts as a CR, a CR before an LF goes, any
// other CR becomes LF. Kludge lines at the start of a line show with '@'
// (withKludges) or go whole.
std::string exportedText(std::string text, bool withKludges) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] == SOFT_CR ? '\r' : text[i];
        // The CR of a CR LF pair is dropped because the LF follows by itself; a lone CR, also at
        // the very end, becomes the LF.
        if (c != '\r') lines.push_back(c);
        else if (i + 1 >= text.size() || text[i + 1] != '\n') lines.push_back('\n');
    }
    // A second pass, because a kludge is recognised by its place at the start of a line, and the
    // line ends are uniform only now.
    std::string out;
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = lines.find('\n', start);
        const bool kludge = lines[start] == KLUDGE_CHAR;
        if (kludge && !withKludges) {
            if (end == std::string::npos) break;
            start = end + 1;
            continue;
        }
        // From here on end lies behind the LF, which is copied with its line. A kludge line from
        // 10 to 20 gives @ and the nine characters from 11 on.
        end = end == std::string::npos ? lines.size() : end + 1;
        out.append(kludge ? "@" : "").append(lines, start + (kludge ? 1 : 0), end - start - (kludge ? 1 : 0));
        start = end;
    }
    return out;
}

void exportMessage(const ExportJob& job, const HudsonMsgHeader& header) {
    std::string lines(79, '=');
    lines += '\n';
    if (!job.has('D'))
        lines.append("Date : ")
            .append(headerString(header.postDate, sizeof header.postDate))
            .append(" ")
            .append(headerString(header.postTime, sizeof header.postTime))
            .append("\n");
    if (!job.has('F')) lines.append("From : ").append(headerString(header.whoFrom, sizeof header.whoFrom)) += '\n';
    if (!job.has('T')) lines.append("To   : ").append(headerString(header.whoTo, sizeof header.whoTo)) += '\n';
    if (!job.has('S')) lines.append("Subj : ").append(headerString(header.subject, sizeof header.subject)) += '\n';
    if (!job.has('X')) {
        lines.append(79, '-') += '\n';
        lines.append(exportedText(gatherText(job, header), job.has('K'))).append("\n\n");
    }
    writeText(job, lines);
}

bool isExported(const ExportJob& job, const HudsonMsgHeader& header) {
    if (header.msgAttr & HMSG_DELETED) return false;
    if (job.has('P') && (header.msgAttr & HMSG_PRIVATE)) return false;
    return header.board == job.board;
}

void openBaseForExport(ExportJob& job) {
    const unsigned readOnly = platform::OPEN_READ | platform::DENY_NONE;
    job.headers = HudsonFile(openFile(hudsonBbsFileName("MSGHDR"), readOnly, platform::MODE_SHARED));
    job.texts = HudsonFile(openFile(hudsonBbsFileName("MSGTXT"), readOnly, platform::MODE_SHARED));
    if (!job.headers || !job.texts) logEntry("Can't open message base files for input", LOG_ALWAYS, EXIT_FILE_ERROR);
}

// Nothing to read when the base has no files.
void exportHeaders(const ExportJob& job) {
    if (!job.headers) return;
    std::vector<HudsonMsgHeader> headers(HEADERS_PER_READ);
    for (;;) {
        const long bytes = platform::readFile(job.headers.get(), headers.data(), headers.size() * sizeof(HudsonMsgHeader));
        if (bytes <= 0) return;
        // Whole headers count: 400 bytes hold two of 187 bytes, and the remaining 26 are dropped.
        // A batch that is not full is the last one.
        const std::size_t count = static_cast<std::size_t>(bytes) / sizeof(HudsonMsgHeader);
        for (std::size_t i = 0; i < count; ++i)
            if (isExported(job, headers[i])) exportMessage(job, headers[i]);
        if (count < headers.size()) return;
    }
}

}  // namespace

void runExport(const std::vector<std::string_view>& arguments, std::uint32_t switches) {
    ExportJob job;
    job.switches = switches;
    const AreaRecord* area = nullptr;
    const int board = boardArgument(arguments[0], static_cast<int>(arguments.size()), area);
    if (board < 0) logEntry("This function does not yet support the JAM base", LOG_ALWAYS, EXIT_JAM_UNSUPPORTED);
    job.board = static_cast<std::uint8_t>(board);
    // A base without files is empty: the output gets no message.
    if (!hudsonBaseAbsent()) openBaseForExport(job);
    const std::string outputPath = platform::absolutePath(std::string(arguments[1]));
    // Tested before the open below, which would already have emptied the file. The base is opened
    // earlier for the same reason: when that fails, an existing output file keeps its content.
    if (isSystemFile(outputPath))
        logEntry("Can't open output file " + outputPath + ": a file of the base or configuration", LOG_ALWAYS,
                 EXIT_FILE_ERROR);
    HudsonFile output(openFile(outputPath, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE,
                               platform::MODE_SHARED));
    if (!output)
        logEntry("Can't open output file " + outputPath + ": " + platform::lastErrorText(), LOG_ALWAYS,
                 EXIT_FILE_ERROR);
    job.output = output.get();
    logEntry("Exporting messages in board " + std::to_string(board) + " to file " + outputPath, LOG_ALWAYS, 0);
    exportHeaders(job);
}
