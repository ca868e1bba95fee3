// A whole Toss through the built ZARVO2: 100,000 echomail messages in
// packets of 500 from one link into JAM areas, each area linked to two more
// systems, duplicate checking on. Figures: messages per second and the peak
// memory of the run; with CrashMail II installed, the same workload through
// crashmail and the ratio of the two speeds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/crashmail_node.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

constexpr int MESSAGES = 100000;
constexpr int PER_PACKET = 500;
constexpr int AREAS = 50;
const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK{2, 280, 5, 0};
const NodeAddress DOWNLINK_1{2, 280, 6, 0};
const NodeAddress DOWNLINK_2{2, 280, 7, 0};

std::string areaTag(int area) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "BENCH.AREA%02d", area);
    return tag;
}

// An echomail of about 900 bytes, as a busy echo carries them.
PacketMessage echomail(int serial) {
    PacketMessage m;
    m.originNode = LINK.node;
    m.destinationNode = OURS.node;
    char msgid[64];
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:280/5 %08x\r", static_cast<unsigned>(serial) * 2654435761u);
    m.subject = "Re: the topic of the day " + std::to_string(serial % 97);
    m.text = "AREA:" + areaTag(serial % AREAS) + "\r" + msgid + "\x01PID: Bench 1.0\r";
    for (int line = 0; line < 12; ++line) m.text += "A line of quoted or written text, as echomail has many of them.\r";
    m.text += "--- Bench\r * Origin: A system (2:280/5)\rSEEN-BY: 280/1 5 6 7\r\x01PATH: 280/5\r";
    return m;
}

// The inbound packets, written one by one, so that the benchmark itself
// stays small: a child started from it counts the memory it had at its start.
void dropPackets(const TempDir& dir, const std::string& subdirectory, const char* extension) {
    for (int first = 0; first < MESSAGES; first += PER_PACKET) {
        PacketBuilder packet(PacketKind::Type2Plus, LINK, OURS);
        for (int serial = first; serial < first + PER_PACKET; ++serial) packet.message(echomail(serial));
        char name[32];
        std::snprintf(name, sizeof name, "%08X.%s", first / PER_PACKET + 1, extension);
        dir.write(subdirectory + name, packet.bytes());
    }
}

struct Timed {
    ProgramResult result;
    double seconds = 0;
    double stored = 0;  // messages in the JAM bases afterwards
};

// The messages in the JAM bases path(0) ... path(AREAS - 1), by the length of their indexes.
template <typename BasePath>
double messagesStored(BasePath path) {
    double messages = 0;
    for (int area = 0; area < AREAS; ++area) {
        platform::DirEntry entry;
        if (platform::statEntry(path(area) + ".jdx", entry)) messages += static_cast<double>(entry.size / 8);
    }
    return messages;
}

template <typename Run>
Timed timed(Run run) {
    const auto start = std::chrono::steady_clock::now();
    Timed t{run(), 0};
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// A node whose areas are JAM bases linked to the sender and two downlinks.
void layOutZarvoNode(const TempDir& dir) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.dupRecords = 200;
    // No line for the downlinks' method (ARC): the forwarded packets stay
    // plain, as crashmail leaves its own, so both runs measure the toss alone.
    setFieldText(record.compressLines[ARCHIVE_ARC].command, "");
    writeNode(layout, record);
    config = record;
    config.maxExports = 64;
    configDirectory = dir.path();
    writeNodeFile({makeNodeRecord(LINK), makeNodeRecord(DOWNLINK_1), makeNodeRecord(DOWNLINK_2)});
    const std::string jam = dir.makeDir("jam");
    std::vector<AreaRecord> areas;
    for (int area = 0; area < AREAS; ++area) {
        AreaRecord record = makeAreaRecord(areaTag(area), {LINK, DOWNLINK_1, DOWNLINK_2});
        setFieldText(record.jamBase, jam + "area" + std::to_string(area));
        areas.push_back(record);
    }
    writeAreaFile(areas);
    dropPackets(dir, "inbound/", "PKT");
}

Timed tossWithZarvo() {
    TempDir dir;
    layOutZarvoNode(dir);
    Timed run = timed([&] { return runCaptured({ZARVO2_PATH, "toss"}, {{"ZARVO", dir.path()}}); });
    run.stored = messagesStored([&](int area) { return dir.path() + "jam/area" + std::to_string(area); });
    return run;
}

Timed tossWithCrashmail() {
    TempDir dir;
    CrashmailSetup setup;
    setup.aka = "2:280/1";
    setup.link = "2:280/5";
    for (int area = 0; area < AREAS; ++area) setup.areas.push_back(areaTag(area));
    setup.exports = {"2:280/6", "2:280/7"};
    setup.jamAreas = true;
    setup.dupeEntries = 2 * MESSAGES;
    setup.dupeMode = "BAD";
    const CrashmailNode node(dir.path(), setup);
    dropPackets(dir, "in/", "pkt");
    Timed run = timed([&] { return node.toss(); });
    run.stored = messagesStored([&](int area) { return node.area(areaTag(area)); });
    return run;
}

void BM_TossJamEchomail(benchmark::State& state) {
    for (auto _ : state) {
        const Timed zarvo = tossWithZarvo();
        if (zarvo.result.exitCode != 0) {
            state.SkipWithError(("ZARVO2 Toss ended with " + std::to_string(zarvo.result.exitCode)).c_str());
            return;
        }
        state.SetIterationTime(zarvo.seconds);
        const double zarvoRate = MESSAGES / zarvo.seconds;
        state.counters["msgs_per_s"] = zarvoRate;
        state.counters["peak_rss_kB"] = static_cast<double>(zarvo.result.peakMemoryKb);
        state.counters["cpu_s"] = zarvo.result.cpuSeconds;
        state.counters["stored"] = zarvo.stored;
        std::printf("ZARVO2:    %d messages in %.2f s (%.2f s CPU), %.0f messages/s, peak memory %ld kB, %.0f stored\n",
                    MESSAGES, zarvo.seconds, zarvo.result.cpuSeconds, zarvoRate, zarvo.result.peakMemoryKb, zarvo.stored);
        if (findProgram("crashmail").empty()) continue;
        const Timed crash = tossWithCrashmail();
        const double crashRate = MESSAGES / crash.seconds;
        state.counters["crashmail_msgs_per_s"] = crashRate;
        state.counters["crashmail_peak_rss_kB"] = static_cast<double>(crash.result.peakMemoryKb);
        state.counters["crashmail_cpu_s"] = crash.result.cpuSeconds;
        state.counters["crashmail_stored"] = crash.stored;
        state.counters["speed_vs_crashmail"] = zarvoRate / crashRate;
        std::printf(
            "crashmail: %d messages in %.2f s (%.2f s CPU), %.0f messages/s, peak memory %ld kB, %.0f stored (exit %d)\n",
            MESSAGES, crash.seconds, crash.result.cpuSeconds, crashRate, crash.result.peakMemoryKb, crash.stored,
            crash.result.exitCode);
        std::printf("ZARVO2 / crashmail speed: %.2f\n", zarvoRate / crashRate);
    }
}
BENCHMARK(BM_TossJamEchomail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
