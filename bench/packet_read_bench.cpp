// Reading inbound packets and checking their messages for duplicates: packets
// and messages read per second, resynchronisation over garbage, duplicate
// checks per second and the load and save of the duplicate database.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "mailproc/dupe_base.h"
#include "mailproc/packet_reader.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "shared/screen.h"
#include "shared/text_field.h"
#include "tools/lib/packet_builder.h"
#include "support/temp_dir.h"

namespace {

// Discards all output, so that drawing does not count in the figures.
class SilentScreen : public ScreenSink {
public:
    int rows() override { return 25; }
    void showLine(int, std::string_view, std::uint8_t) override {}
    void rowFinished(int, std::string_view) override {}
    void scrollUp() override {}
    void clear() override {}
    void hideCursor() override {}
    void restoreCursor(int, int) override {}
};

// The reader set up on a configuration with one AKA; no node has a password.
struct ReaderSetup {
    // The constructor replaces the whole global configuration, so a benchmark must make its own
    // settings after creating this object. The sink is set before screenInit, which precedes
    // initPacketReader.
    ReaderSetup() {
        config = ConfigRecord{};
        config.akas[0] = AkaEntry{NodeAddress{2, 280, 1, 0}, 0};
        configDirectory = dir.path();
        screenSetSink(&screen);
        screenInit();
        initPacketReader();
    }
    // Undoes the setup in reverse. The members outlive this body, so the sink is detached while
    // the screen still exists.
    ~ReaderSetup() {
        freePacketReader();
        screenSetSink(nullptr);
    }
    TempDir dir;
    SilentScreen screen;
};

// An echomail message of about 1.5 KB, as a busy echo carries them.
PacketMessage echomail(unsigned serial) {
    PacketMessage m;
    char msgid[64];
    // The multiplier is odd, so modulo 2^32 different serials give different keys: serial 1 gives
    // 9e3779b1, serial 2 gives 3c6ef362.
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:280/5 %08x\r", serial * 2654435761u);
    m.subject = "Re: the topic of the day " + std::to_string(serial % 97);
    m.text = "AREA:BENCH.ECHO\r" + std::string(msgid) + "\x01PID: Bench 1.0\r";
    for (int line = 0; line < 20; ++line) m.text += "A line of quoted or written text, as echomail has many of them.\r";
    m.text += "--- Bench\r * Origin: A system (2:280/5)\rSEEN-BY: 280/1 5 6 7 8 9 10 11 12\r\x01PATH: 280/5\r";
    return m;
}

// The packet is written once, and every iteration opens it, reads until readPackedMessage returns
// something other than 0, and closes it again. One message buffer serves all the reads.
void readWholePacket(benchmark::State& state, const std::string& bytes) {
    ReaderSetup setup;
    setup.dir.write("BENCH.PKT", bytes);
    const std::string path = setup.dir.file("BENCH.PKT");
    MessageBuffer message(64 * 1024);
    std::int64_t messages = 0;
    for (auto _ : state) {
        if (openInboundPacket(path, 1) != PACKET_OK) state.SkipWithError("packet did not open");
        while (readPackedMessage(message) == 0) ++messages;
        closeInboundPacket();
    }
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The count runs over all iterations and the library divides it by the elapsed time: three
    // passes over 10,000 messages count as 30,000.
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}

void BM_ReadPacket(benchmark::State& state) {
    // The destination is the AKA that ReaderSetup configures. The packet is complete before the
    // timed loop starts.
    PacketBuilder packet(PacketKind::Type2Plus, {2, 280, 5, 0}, {2, 280, 1, 0});
    for (unsigned i = 0; i < static_cast<unsigned>(state.range(0)); ++i) packet.message(echomail(i));
    readWholePacket(state, packet.bytes());
}
BENCHMARK(BM_ReadPacket)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// One message behind a megabyte of bytes that hold no message marker.
void BM_ResyncOverGarbage(benchmark::State& state) {
    std::string garbage(1 << 20, '\0');
    // The bytes cycle through 0 to 250 with every 2 turned into 3, so the value 2, with which a
    // packed message begins, does not occur at all.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i % 251 == 2 ? 3 : i % 251);
    PacketBuilder packet(PacketKind::Type2Plus, {2, 280, 5, 0}, {2, 280, 1, 0});
    readWholePacket(state, packet.raw(garbage).message(echomail(1)).bytes());
}
BENCHMARK(BM_ResyncOverGarbage)->Unit(benchmark::kMillisecond);

// isDuplicate against a full database of size × 1024 keys; half the checks
// find a duplicate.
void BM_IsDuplicate(benchmark::State& state) {
    ReaderSetup setup;
    // These settings must follow ReaderSetup, which clears the configuration, and precede
    // loadDupeBase.
    config.mailOptions = MAIL_DUPE_DETECTION;
    config.dupRecords = static_cast<std::uint16_t>(state.range(0));
    loadDupeBase();
    MessageBuffer message(64 * 1024);
    setFieldText(message.from, "Joe Sender");
    setFieldText(message.to, "All");
    setFieldText(message.subject, "Subject");
    message.text.assign("AREA:BENCH.ECHO\r\x01MSGID: 2:280/5 00000000\rText\r");
    // Points into the message's own text, so the text must not be reassigned while setSerial is in
    // use.
    char* serial = message.text.data() + message.text.view().find("00000000");
    auto setSerial = [serial](unsigned value) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", value);
        // Only the eight digits are copied, not the terminating zero, so the text around them and
        // its length stay as they are.
        std::copy_n(digits, 8, serial);
    };
    const unsigned keys = static_cast<unsigned>(state.range(0)) * 1024;
    // Fills the database before the timing starts: an argument of 16 means 16,384 different keys.
    for (unsigned i = 0; i < keys; ++i) {
        setSerial(i * 2654435761u);
        isDuplicate(message, 0x12345678);
    }
    unsigned i = 0;
    std::int64_t duplicates = 0;
    for (auto _ : state) {
        // Even checks repeat a recent key, odd ones bring a new one.
        setSerial(i % 2 == 0 ? (keys - 1 - i % 1024) * 2654435761u : (keys + i) * 2654435761u);
        duplicates += isDuplicate(message, 0x12345678);
        ++i;
    }
    // Stands after the timed loop, so committing and saving do not count in the checks per second.
    commitDupes();
    saveDupeBase();
    state.counters["checks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The share of checks that found a duplicate, which shows whether the intended half was
    // reached.
    state.counters["duplicates"] = static_cast<double>(duplicates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IsDuplicate)->Arg(16)->Arg(256)->Arg(1024);

void BM_DupeLoadAndSave(benchmark::State& state) {
    ReaderSetup setup;
    config.mailOptions = MAIL_DUPE_DETECTION;
    config.dupRecords = static_cast<std::uint16_t>(state.range(0));
    // One untimed round first, so that the first timed load already finds what a save has written.
    loadDupeBase();
    saveDupeBase();
    for (auto _ : state) {
        loadDupeBase();
        saveDupeBase();
    }
    // Counts 4,096 bytes per record, or 1,048,576 an iteration for 256 records; a load and its
    // save together count once.
    state.SetBytesProcessed(state.range(0) * 4096 * state.iterations());
}
BENCHMARK(BM_DupeLoadAndSave)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
