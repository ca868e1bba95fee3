// MUDREY2 Maint /D /N /P through the built program on a Hudson base of
// 60,000 messages in ten boards: a tenth deleted already, a third too old
// for their board, each board limited to 2,500 messages; every message has
// one text block and the subjects form reply chains. Figures: time per run,
// headers per second and the peak memory of the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shared/config.h"
#include "shared/text_field.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

// With ten boards each gets 6,000 of the messages, so the limit of 2,500 bites on top of the age
// limit.
constexpr int MESSAGES = 60000;
constexpr int BOARDS = 10;
constexpr int PER_BOARD_LIMIT = 2500;
// These are record sizes in bytes; writeBase multiplies them by the message's position to find
// each record in the images it builds.
constexpr std::size_t HEADER = 187, BLOCK = 256, INFO = 406;

// Stores the low byte first, so 59999 (0xEA5F) becomes 5F EA. The string must already reach at +
// 1, since nothing grows here, and bits above the sixteenth are dropped.
void put16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// A length byte goes before the characters, and replacing as many bytes as are written keeps every
// later offset in place. The caller must see that the text fits its field, because no limit is
// checked.
void putText(std::string& bytes, std::size_t at, const std::string& text) {
    bytes[at] = static_cast<char>(text.size());
    bytes.replace(at + 1, text.size(), text);
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    return date;
}

// The five files of the base and the SysOp's last-read record, written at once.
void writeBase(const std::string& directory) {
    std::string headers(MESSAGES * HEADER, '\0'), index(MESSAGES * 3, '\0'), toIndex(MESSAGES * 36, '\0');
    std::string text(MESSAGES * BLOCK, '\0'), info(INFO, '\0');
    const std::string recent = today();
    for (int i = 0; i < MESSAGES; ++i) {
        // Numbers run from 1 to 32000 and then repeat: message 32000 is number 1 again. Board and
        // deletion mark both follow i % 10, so the deleted messages are those of board 10.
        const int number = i % 32000 + 1, board = i % BOARDS + 1;
        const bool deleted = i % 10 == 9;
        std::size_t h = std::size_t(i) * HEADER;
        put16(headers, h, number);
        // Each message owns the block with its own position: message 7 points at block 7 for a
        // length of one, and its text is put at 7 * BLOCK below. The highest position, 59999,
        // still fits in 16 bits.
        put16(headers, h + 8, i);
        put16(headers, h + 10, 1);
        headers[h + 24] = static_cast<char>(deleted ? 0x01 : 0x00);
        headers[h + 26] = static_cast<char>(board);
        putText(headers, h + 27, "12:00");
        // Every third message gets the old date. As 3 and 10 share no factor, the old ones spread
        // evenly: 2,000 in each board, which leaves 4,000 recent ones, still more than the limit.
        putText(headers, h + 33, i % 3 == 0 ? std::string("03-21-96") : recent);
        putText(headers, h + 42, "All");
        putText(headers, h + 78, "A Writer");
        // Forty messages in a row share a topic, four in each board: 40 to 79 are all about Topic
        // 1, and only those whose position divides by 4 go without the reply prefix.
        putText(headers, h + 114, (i % 4 ? "Re: Topic " : "Topic ") + std::to_string(i / 40));
        put16(index, std::size_t(i) * 3, number);
        index[std::size_t(i) * 3 + 2] = static_cast<char>(board);
        putText(toIndex, std::size_t(i) * 36, "All");
        putText(text, std::size_t(i) * BLOCK, "A short message text of one block.\r");
        if (!deleted) put16(info, 6 + 2 * (board - 1), 1 + (info[6 + 2 * (board - 1)] & 0xFF));
    }
    // The lowest and highest number must agree with the range given out in the loop above.
    put16(info, 0, 1);
    put16(info, 2, 32000);
    // The name is joined on directly, so the directory must end in a separator. Each stream is a
    // temporary, closed at the end of its statement, so the files are complete before the program
    // starts.
    for (auto [name, bytes] : std::vector<std::pair<const char*, const std::string*>>{
             {"MSGHDR.BBS", &headers}, {"MSGIDX.BBS", &index}, {"MSGTOIDX.BBS", &toIndex}, {"MSGTXT.BBS", &text},
             {"MSGINFO.BBS", &info}})
        std::ofstream(directory + name, std::ios::binary) << *bytes;
    std::ofstream(directory + "LASTREAD.BBS", std::ios::binary) << std::string(400, '\0');
}

bool layOutNode(const TempDir& dir) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, NodeAddress{2, 280, 1, 0});
    record.maxExports = 64;
    if (!writeNode(layout, record)) return false;
    // These globals serve this process alone; the program started later learns its setup from the
    // files and from ZARVO.
    config = record;
    configDirectory = dir.path();
    std::vector<AreaRecord> areas;
    for (int board = 1; board <= BOARDS; ++board) {
        AreaRecord area = makeAreaRecord("HUDSON.AREA" + std::to_string(board));
        area.hudsonBoard = static_cast<std::uint16_t>(board);
        area.daysOld = 30;
        area.maxMessages = PER_BOARD_LIMIT;
        areas.push_back(area);
    }
    if (!writeAreaFile(areas)) return false;
    writeBase(layout.messageBase());
    return true;
}

void BM_MaintPurgeRenumberPack(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new directory for each iteration, because the run changes the base it works on.
        TempDir dir;
        if (!layOutNode(dir)) {
            state.SkipWithError("the node could not be laid out");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = runCaptured({MUDREY2_PATH, "Maint", "/D", "/N", "/P"}, {{"ZARVO", dir.path()}});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(("MUDREY2 Maint ended with " + std::to_string(result.exitCode)).c_str());
            return;
        }
        // With UseManualTime this value is the reported time, so laying out the node does not
        // count. A failed run returns before this point and leaves no figure.
        state.SetIterationTime(seconds);
        state.counters["headers_per_s"] = MESSAGES / seconds;
        state.counters["peak_rss_kB"] = static_cast<double>(result.peakMemoryKb);
        std::printf("Maint /D /N /P: %d headers in %.2f s (%.2f s CPU), peak memory %ld kB\n", MESSAGES, seconds,
                    result.cpuSeconds, result.peakMemoryKb);
    }
}

}  // namespace

BENCHMARK(BM_MaintPurgeRenumberPack)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
