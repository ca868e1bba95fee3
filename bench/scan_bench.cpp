// A whole Scan through the built ZARVO2: 10,000 messages that local users
// wrote, in the Hudson base (echomail in ten boards, every tenth message a
// netmail) or in ten JAM bases, each echo area linked to two systems. Each is
// scanned through the lists the editors keep (ECHOMAIL.BBS and NETMAIL.BBS,
// ECHOMAIL.JAM) and in full (/S). Figures: messages per second and the peak
// memory of the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/jam_base.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/hudson_bbs.h"
#include "support/jam_messages.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

constexpr int MESSAGES = 10000;
constexpr int AREAS = 10;
constexpr int NETMAIL_EVERY = 10;
constexpr int NETMAIL_BOARD = 100;
const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK_A{2, 280, 5, 0};
const NodeAddress LINK_B{2, 280, 6, 0};

enum class Base { Hudson, Jam };

std::string areaTag(int area) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "LOCAL.AREA%02d", area);
    return tag;
}

std::string jamBasePath(const TempDir& dir, int area) { return dir.path() + "jam/area" + std::to_string(area); }

// About 600 bytes of text, half of it with the editor's origin line.
std::string textOf(int serial) {
    std::string text = "\x01MSGID: 2:280/1 " + std::to_string(0x10000000 + serial) + "\r";
    for (int line = 0; line < 8; ++line) text += "A line that a local user wrote, as messages have many.\r";
    if (serial % 2) text += "--- Editor\r * Origin: A system (2:280/1)\r";
    return text;
}

// Every message listed in ECHOMAIL.BBS or NETMAIL.BBS.
void writeHudsonBase(const std::string& directory) {
    for (int serial = 0; serial < MESSAGES; ++serial) {
        const std::string subject = "Message " + std::to_string(serial);
        if (serial % NETMAIL_EVERY == 0)
            listHudsonMessage(directory + "NETMAIL.BBS",
                              postToHudson(directory, {.board = NETMAIL_BOARD,
                                                       .msgAttr = BBS_LOCAL_NETMAIL,
                                                       .to = "Someone",
                                                       .subject = subject,
                                                       .text = textOf(serial),
                                                       .origin = {OURS.zone, OURS.net, OURS.node},
                                                       .destination = {2, 280, 7}}));
        else
            listHudsonMessage(directory + "ECHOMAIL.BBS", postToHudson(directory, {.board = 1 + serial % AREAS,
                                                                                   .subject = subject,
                                                                                   .text = textOf(serial)}));
    }
}

// Every message listed in ECHOMAIL.JAM.
bool writeJamBases(const TempDir& dir) {
    // The lines need not reach the disk one by one: only the scan is timed.
    config.msgBaseOptions |= MB_QUICK_TOSS;
    MessageBuffer message(std::size_t{config.maxMessageSizeKb} * 1024);
    for (int serial = 0; serial < MESSAGES; ++serial) {
        TestMessage source;
        source.subject = "Message " + std::to_string(serial);
        source.text = textOf(serial);
        fillMessage(message, source);
        if (!jamWriteMessage(jamBasePath(dir, serial % AREAS), message, true)) return false;
    }
    jamCloseBaseNow();
    return true;
}

// A node whose local users wrote in one kind of base.
bool layOutNode(const TempDir& dir, Base base) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.netmailBoards[0] = NETMAIL_BOARD;
    // No line for the links' method (ARC): the packets stay in the outbound,
    // and the figures are the scan's alone.
    setFieldText(record.compressLines[ARCHIVE_ARC].command, "");
    if (!writeNode(layout, record)) return false;
    config = record;
    configDirectory = dir.path();
    if (!writeNodeFile({makeNodeRecord(LINK_A), makeNodeRecord(LINK_B)})) return false;
    dir.makeDir("jam");
    std::vector<AreaRecord> areas;
    for (int area = 0; area < AREAS; ++area) {
        AreaRecord record = makeAreaRecord(areaTag(area), {LINK_A, LINK_B});
        if (base == Base::Hudson)
            record.hudsonBoard = static_cast<std::uint8_t>(1 + area);
        else
            setFieldText(record.jamBase, jamBasePath(dir, area));
        areas.push_back(record);
    }
    if (!writeAreaFile(areas)) return false;
    if (base == Base::Jam) return writeJamBases(dir);
    writeHudsonBase(layout.messageBase());
    return true;
}

// The netmail and echomail that the run's statistics count as exported.
int exportedMessages(const TempDir& dir) {
    const std::string log = dir.read("zarvo.log");
    const std::size_t line = log.rfind("Msgbase net: ");
    unsigned netmail = 0, echomail = 0;
    if (line == std::string::npos ||
        std::sscanf(log.c_str() + line, "Msgbase net: %u, echo: %u", &netmail, &echomail) != 2)
        return -1;
    return static_cast<int>(netmail + echomail);
}

void BM_Scan(benchmark::State& state, Base base, bool full) {
    const char* name = base == Base::Hudson ? (full ? "Hudson, full scan" : "Hudson, lists")
                                            : (full ? "JAM, full scan" : "JAM, lists");
    for (auto _ : state) {
        TempDir dir;
        if (!layOutNode(dir, base)) {
            state.SkipWithError("the node could not be laid out");
            return;
        }
        std::vector<std::string> argv = {ZARVO2_PATH, "scan"};
        if (full) argv.push_back("/S");
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = runCaptured(argv, {{"ZARVO", dir.path()}});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(("ZARVO2 Scan ended with " + std::to_string(result.exitCode)).c_str());
            return;
        }
        const int exported = exportedMessages(dir);
        if (exported != MESSAGES) {
            state.SkipWithError(("ZARVO2 Scan exported " + std::to_string(exported) + " messages").c_str());
            return;
        }
        state.SetIterationTime(seconds);
        const double rate = MESSAGES / seconds;
        state.counters["msgs_per_s"] = rate;
        state.counters["peak_rss_kB"] = static_cast<double>(result.peakMemoryKb);
        state.counters["cpu_s"] = result.cpuSeconds;
        std::printf("%-18s %d messages in %.2f s (%.2f s CPU), %.0f messages/s, peak memory %ld kB\n", name, MESSAGES,
                    seconds, result.cpuSeconds, rate, result.peakMemoryKb);
    }
}
BENCHMARK_CAPTURE(BM_Scan, HudsonLists, Base::Hudson, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Scan, HudsonFull, Base::Hudson, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Scan, JamLists, Base::Jam, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Scan, JamFull, Base::Jam, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
