// A hub's Toss through the built ZARVO2: 2,000 pass-through areas and 200
// links, each area linked to 20 of them (the uplink that sends every message
// and 19 others), duplicate checking on; the forwarded mail stays in the
// outbound as plain packets. Figures for two message counts, so that what
// grows with the mail shows: messages per second, the peak memory of the run
// and the most files it held open at once, both read from /proc/PID while it
// runs (VmHWM and fd). The maximum resident set that wait4 reports would not
// do: for a child started by posix_spawn it counts the memory of the
// benchmark itself at the exec, which grows with the packets it built.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_echomail.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

constexpr int AREAS = 2000;
constexpr int LINKS = 200;  // the uplink and 199 downlinks
constexpr int LINKS_PER_AREA = 20;
constexpr int PER_PACKET = 500;
const NodeAddress OURS{2, 280, 1, 0};

NodeAddress link(int number) { return {2, 281, static_cast<std::uint16_t>(number + 1), 0}; }

std::string areaTag(int area) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "HUB.AREA%04d", area);
    return tag;
}

// The downlinks of an area besides the uplink (link 0): 19 in a row,
// starting one further for each area, so that every downlink has about as
// many areas as the others.
std::vector<NodeAddress> areaLinks(int area) {
    std::vector<NodeAddress> links{link(0)};
    for (int k = 0; k < LINKS_PER_AREA - 1; ++k) links.push_back(link(1 + (area * (LINKS_PER_AREA - 1) + k) % (LINKS - 1)));
    return links;
}

PacketMessage echomail(int serial) {
    return benchEchomail(link(0), OURS, areaTag(serial % AREAS), serial, 4, "281/1");
}

void layOutHub(const TempDir& dir, int messages) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.dupRecords = 200;
    for (ArchiverEntry& line : record.compressLines) setFieldText(line.command, "");
    writeNode(layout, record);
    config = record;
    configDirectory = dir.path();
    std::vector<NodeRecord> nodes;
    for (int number = 0; number < LINKS; ++number) nodes.push_back(makeNodeRecord(link(number)));
    writeNodeFile(nodes);
    std::vector<AreaRecord> areas;
    for (int area = 0; area < AREAS; ++area) {
        AreaRecord area_record = makeAreaRecord(areaTag(area));
        for (const NodeAddress& address : areaLinks(area)) addExport(area_record, address);
        areas.push_back(area_record);
    }
    writeAreaFile(areas);
    for (int first = 0; first < messages; first += PER_PACKET) {
        PacketBuilder packet(PacketKind::Type2Plus, link(0), OURS);
        for (int serial = first; serial < first + PER_PACKET && serial < messages; ++serial)
            packet.message(echomail(serial));
        char name[32];
        std::snprintf(name, sizeof name, "inbound/%08X.PKT", first / PER_PACKET + 1);
        dir.write(name, packet.bytes());
    }
}

long highWaterKb(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return 0;
    long kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

int openFiles(pid_t pid) {
    DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!fds) return 0;
    int count = 0;
    while (const dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++count;
    closedir(fds);
    return count;
}

struct HubRun {
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;
    long peakMemoryKb = 0;
    int mostOpenFiles = 0;
    std::uintmax_t outboundBytes = 0;
};

// Starts ZARVO2 Toss and, until it ends, reads its memory high-water mark
// and counts its open files every millisecond.
HubRun tossHub(const TempDir& dir) {
    const std::vector<std::string> argv{ZARVO2_PATH, "toss"};
    ExecVectors exec(argv, {{"ZARVO", dir.path()}});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    HubRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exec.args[0], &actions, nullptr, exec.args.data(), exec.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        run.mostOpenFiles = std::max(run.mostOpenFiles, openFiles(pid));
        run.peakMemoryKb = std::max(run.peakMemoryKb, highWaterKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    for (const auto& entry : std::filesystem::directory_iterator(NodeLayout{dir.path()}.outbound()))
        if (entry.is_regular_file()) run.outboundBytes += entry.file_size();
    return run;
}

void BM_TossHub(benchmark::State& state) {
    const int messages = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TempDir dir;
        layOutHub(dir, messages);
        const HubRun run = tossHub(dir);
        if (run.exitCode != 0) {
            state.SkipWithError(("ZARVO2 Toss ended with " + std::to_string(run.exitCode)).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        state.counters["msgs_per_s"] = messages / run.seconds;
        state.counters["peak_memory_kB"] = static_cast<double>(run.peakMemoryKb);
        state.counters["most_open_files"] = run.mostOpenFiles;
        std::printf("ZARVO2 hub: %d messages (%d forwarded copies) in %.2f s (%.2f s CPU), %.0f messages/s, "
                    "peak memory %ld kB, at most %d files open, %.0f MB of outgoing packets\n",
                    messages, messages * (LINKS_PER_AREA - 1), run.seconds, run.cpuSeconds, messages / run.seconds,
                    run.peakMemoryKb, run.mostOpenFiles, static_cast<double>(run.outboundBytes) / 1e6);
    }
}
BENCHMARK(BM_TossHub)->Arg(50000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
