// A whole Toss through the built ZARVO2: 100,000 echomail messages in
// packets of 500 from one link into JAM areas, duplicate checking on. Three
// workloads: 50 areas, each linked to two more systems that get plain
// packets; and 3 areas linked to one more system that gets zip bundles, with
// zip storing only (ZIPOPT=-0, so that the archiver costs little and the
// figures show the tosser's own work) or deflating, as a SysOp runs it.
// Figures: messages per second and the peak memory of the run; with
// CrashMail II installed, the same workload through crashmail and the ratio
// of the two speeds; with zip bundles, the time zip alone needs to bundle the
// same packets the same way, and the ratio of the two speeds without it (the
// tossers' own work).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_echomail.h"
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
const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK{2, 280, 5, 0};
const NodeAddress DOWNLINK_1{2, 280, 6, 0};
const NodeAddress DOWNLINK_2{2, 280, 7, 0};

struct Workload {
    int areas;
    int downlinks;    // DOWNLINK_1, then DOWNLINK_2
    int quotedLines;  // of the message text, 12 for about 900 bytes, 7 for about 600
    bool zipBundles;  // the downlinks get zip bundles, else plain packets
    std::vector<std::pair<std::string, std::string>> environment;  // of both tossers' runs
};

const Workload PLAIN{50, 2, 12, false, {}};
const Workload ZIP_STORING{3, 1, 7, true, {{"ZIPOPT", "-0"}}};
const Workload ZIP_DEFLATING{3, 1, 7, true, {}};

std::string areaTag(int area) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "BENCH.AREA%02d", area);
    return tag;
}

// An echomail as a busy echo carries them.
PacketMessage echomail(const Workload& work, int serial) {
    return benchEchomail(LINK, OURS, areaTag(serial % work.areas), serial, work.quotedLines, "280/1 5 6 7");
}

// The inbound packets, written one by one, so that the benchmark itself
// stays small: a child started from it counts the memory it had at its start.
void dropPackets(const Workload& work, const TempDir& dir, const std::string& subdirectory, const char* extension) {
    for (int first = 0; first < MESSAGES; first += PER_PACKET) {
        PacketBuilder packet(PacketKind::Type2Plus, LINK, OURS);
        for (int serial = first; serial < first + PER_PACKET; ++serial) packet.message(echomail(work, serial));
        char name[32];
        std::snprintf(name, sizeof name, "%08X.%s", first / PER_PACKET + 1, extension);
        dir.write(subdirectory + name, packet.bytes());
    }
}

struct Timed {
    ProgramResult result;
    double seconds = 0;
    double stored = 0;  // messages in the JAM bases afterwards
    double archiverSeconds = 0;  // zip alone bundling the same packets
};

// The messages in the JAM bases path(0) ... path(AREAS - 1), by the length of their indexes.
template <typename BasePath>
double messagesStored(const Workload& work, BasePath path) {
    double messages = 0;
    for (int area = 0; area < work.areas; ++area) {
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

// A node whose areas are JAM bases linked to the sender and the downlinks.
void layOutZarvoNode(const Workload& work, const TempDir& dir) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.dupRecords = 200;
    // Without zip bundles no line for the downlinks' method (ARC): the
    // forwarded packets stay plain, as crashmail leaves its own, so both runs
    // measure the toss alone.
    for (ArchiverEntry& line : record.compressLines) setFieldText(line.command, "");
    if (work.zipBundles) setFieldText(record.compressLines[ARCHIVE_ZIP].command, "zip -j -q");
    writeNode(layout, record);
    config = record;
    config.maxExports = 64;
    configDirectory = dir.path();
    std::vector<NodeRecord> nodes{makeNodeRecord(LINK)};
    std::vector<NodeAddress> exports{DOWNLINK_1, DOWNLINK_2};
    exports.resize(static_cast<std::size_t>(work.downlinks));
    for (const NodeAddress& downlink : exports) {
        nodes.push_back(makeNodeRecord(downlink));
        if (work.zipBundles) nodes.back().compression = ARCHIVE_ZIP;
    }
    writeNodeFile(nodes);
    const std::string jam = dir.makeDir("jam");
    std::vector<AreaRecord> areas;
    for (int area = 0; area < work.areas; ++area) {
        AreaRecord record = makeAreaRecord(areaTag(area), {LINK});
        for (const NodeAddress& downlink : exports) addExport(record, downlink);
        setFieldText(record.jamBase, jam + "area" + std::to_string(area));
        areas.push_back(record);
    }
    writeAreaFile(areas);
    dropPackets(work, dir, "inbound/", "PKT");
}

// Starts a program and waits for it, without the memory sampling of
// runCaptured; its exit code, -1 when it did not end normally.
int runQuietly(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& environment) {
    ExecVectors exec(argv, environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, exec.args[0], &actions, nullptr, exec.args.data(), exec.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) result.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

// The seconds zip alone needs to make the bundles of the outbound again: one
// zip per packet, in the order each bundle holds them, as the tossers call it.
double archiverAlone(const std::string& outbound, const Workload& work) {
    TempDir scratch;
    std::vector<std::vector<std::string>> bundles;  // the packets of each bundle
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outbound)) {
        if (!entry.is_regular_file()) continue;
        const std::string bundle = entry.path().string();
        const ProgramResult listed = runCaptured({findProgram("zipinfo"), "-1", bundle});
        if (listed.exitCode != 0) continue;
        const std::string unpacked = scratch.makeDir(std::to_string(bundles.size()));
        runQuietly({"unzip", "-qq", "-o", bundle, "-d", unpacked}, {});
        bundles.emplace_back();
        for (const std::string& name : lines(listed.output)) bundles.back().push_back(unpacked + name);
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bundles.size(); ++i)
        for (const std::string& packet : bundles[i])
            runQuietly({"zip", "-j", "-q", scratch.file(std::to_string(i) + ".zip"), packet}, work.environment);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With TOSS_BENCH_LAYOUT set, the node as laid out before its toss is copied
// there too, to toss it again by hand (under strace or perf).
void keepLayout(const TempDir& dir) {
    const char* copy = std::getenv("TOSS_BENCH_LAYOUT");
    if (copy == nullptr) return;
    std::filesystem::copy(dir.path(), copy, std::filesystem::copy_options::recursive);
}

Timed tossWithZarvo(const Workload& work) {
    TempDir dir;
    layOutZarvoNode(work, dir);
    keepLayout(dir);
    auto environment = work.environment;
    environment.emplace_back("ZARVO", dir.path());
    Timed run = timed([&] { return runCaptured({ZARVO2_PATH, "toss"}, environment); });
    run.stored = messagesStored(work, [&](int area) { return dir.path() + "jam/area" + std::to_string(area); });
    if (work.zipBundles) run.archiverSeconds = archiverAlone(NodeLayout{dir.path()}.outbound(), work);
    return run;
}

Timed tossWithCrashmail(const Workload& work) {
    TempDir dir;
    CrashmailSetup setup;
    setup.aka = "2:280/1";
    setup.link = "2:280/5";
    for (int area = 0; area < work.areas; ++area) setup.areas.push_back(areaTag(area));
    setup.exports = {"2:280/6", "2:280/7"};
    setup.exports.resize(static_cast<std::size_t>(work.downlinks));
    setup.jamAreas = true;
    setup.dupeEntries = 2 * MESSAGES;
    setup.dupeMode = "BAD";
    if (work.zipBundles) setup.exportPacker = "ZIP";
    const CrashmailNode node(dir.path(), setup);
    dropPackets(work, dir, "in/", "pkt");
    Timed run = timed([&] { return node.toss(work.environment); });
    run.stored = messagesStored(work, [&](int area) { return node.area(areaTag(area)); });
    if (work.zipBundles) run.archiverSeconds = archiverAlone(dir.path() + "pkt/", work);  // where it keeps its bundles
    return run;
}

void tossBothWays(benchmark::State& state, const Workload& work) {
    for (auto _ : state) {
        const Timed zarvo = tossWithZarvo(work);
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
        if (work.zipBundles) {
            state.counters["zip_alone_s"] = zarvo.archiverSeconds;
            std::printf("ZARVO2:    run %.2f s, zip alone on the same packets %.2f s, the rest %.2f s\n", zarvo.seconds,
                        zarvo.archiverSeconds, zarvo.seconds - zarvo.archiverSeconds);
        }
        if (findProgram("crashmail").empty()) continue;
        const Timed crash = tossWithCrashmail(work);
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
        if (work.zipBundles) {
            std::printf("crashmail: run %.2f s, zip alone on the same packets %.2f s, the rest %.2f s\n", crash.seconds,
                        crash.archiverSeconds, crash.seconds - crash.archiverSeconds);
            const double ownWork = (crash.seconds - crash.archiverSeconds) / (zarvo.seconds - zarvo.archiverSeconds);
            state.counters["own_work_vs_crashmail"] = ownWork;
            std::printf("ZARVO2 / crashmail speed without the time zip alone needs: %.2f\n", ownWork);
        }
        std::printf("ZARVO2 / crashmail speed: %.2f, CPU time crashmail / ZARVO2: %.2f\n", zarvoRate / crashRate,
                    crash.result.cpuSeconds / zarvo.result.cpuSeconds);
    }
}

void BM_TossJamEchomail(benchmark::State& state) { tossBothWays(state, PLAIN); }
void BM_TossZipStoring(benchmark::State& state) { tossBothWays(state, ZIP_STORING); }
void BM_TossZipDeflating(benchmark::State& state) { tossBothWays(state, ZIP_DEFLATING); }
BENCHMARK(BM_TossJamEchomail)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TossZipStoring)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TossZipDeflating)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
