// The packet reader on random and mutated packets: every packet ends in a
// defined way, without a crash and without reading for ever. The sanitizer
// build also catches any read or write outside a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "packet_reader_fixture.h"
#include "platform/names.h"
#include "shared/message_buffer.h"
#include "tools/lib/packet_builder.h"

namespace {

constexpr unsigned ITERATIONS = 5000;
// A fixed seed makes every run of one build produce the same packets, so a reported iteration can
// be repeated.
constexpr unsigned SEED = 20240611;

// One well-formed packet of each kind, addressed to the main AKA. The text of 5000 characters
// exceeds the 4096-byte buffer of the test, so the cutting of long texts is covered as well.
std::vector<std::string> seedPackets() {
    PacketMessage echo;
    echo.text = "AREA:TEST\r\x01MSGID: 2:280/5 1234abcd\rText\r--- \r * Origin: Home (2:280/5)\rSEEN-BY: 280/1 5\r";
    PacketMessage net;
    net.date = "Thu 07 Jan 00 10:00";
    net.text = "\x01INTL 2:280/1 2:280/5\rHello\r";
    PacketMessage longText;
    longText.text = std::string(5000, 'L');
    return {
        PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").message(echo).message(net).bytes(),
        PacketBuilder(PacketKind::Type2, LINK, OWN).password("secret").message(net).message(echo).bytes(),
        PacketBuilder(PacketKind::Type22, LINK, OWN).password("SECRET").message(echo).message(longText).bytes(),
    };
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : random_(seed) {}

    // Gives 0 to n - 1. Without the test for 0, n - 1 would wrap round to the largest size_t.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    char anyByte() { return static_cast<char>(below(256)); }

    std::string randomBytes(std::size_t maxLength) {
        std::string bytes(below(maxLength + 1), '\0');
        // About a quarter of the bytes are drawn from 2, 0 and CR, the bytes of message markers,
        // string ends and line ends, which evenly spread bytes would seldom hit.
        for (char& c : bytes) c = below(4) == 0 ? "\x02\x00\r"[below(3)] : anyByte();
        return bytes;
    }

    // A few damages of the kinds a transfer or a broken writer makes.
    std::string mutate(std::string bytes) {
        for (std::size_t n = below(6) + 1; n > 0; --n) {
            // The position may equal the size, so insertions can also append; overwriting a byte
            // has to exclude that value.
            const std::size_t at = below(bytes.size() + 1);
            switch (below(6)) {
                case 0:
                    if (at < bytes.size()) bytes[at] = anyByte();
                    break;
                case 1: bytes.insert(at, randomBytes(16)); break;
                case 2: bytes.erase(at, below(32)); break;
                case 3: bytes.resize(at); break;
                // The explicit length keeps the zero byte, at which a plain literal would end.
                case 4: bytes.insert(at, std::string("\x02\x00", 2)); break;
                case 5: bytes.insert(at, bytes.substr(below(bytes.size() + 1), below(64))); break;
            }
        }
        return bytes;
    }

private:
    std::mt19937 random_;
};

using PacketReaderRandomTest = PacketReaderFixture;

template <std::size_t N>
void expectTerminated(const char (&field)[N]) {
    EXPECT_NE(std::memchr(field, 0, N), nullptr);
}

TEST_F(PacketReaderRandomTest, RandomAndMutatedPacketsEndInADefinedWay) {
    const std::vector<std::string> seeds = seedPackets();
    Mutator mutator(SEED);
    MessageBuffer message(4096);  // a small text area: long texts are cut
    for (unsigned i = 0; i < ITERATIONS; ++i) {
        config.mailOptions = i % 2 ? MAIL_CHECK_PKT_DEST : 0;
        const std::string bytes = i % 4 == 0 ? mutator.randomBytes(2000) : mutator.mutate(seeds[i % seeds.size()]);
        dir.write("FUZZ.PKT", bytes);
        const int opened = openInboundPacket(dir.file("FUZZ.PKT"), static_cast<int>(i % 3 == 0));
        ASSERT_GE(opened, PACKET_OK);
        ASSERT_LE(opened, PACKET_PASSWORD);
        // The length alone decides on PACKET_BAD: 57 bytes are too few for the header, 58 are
        // enough whatever they contain.
        EXPECT_EQ(opened == PACKET_BAD, bytes.size() < 58) << i;
        // Every message takes at least its two-byte marker out of the packet.
        const std::size_t most = bytes.size() / 2 + 1;
        std::size_t read = 0;
        // The limit turns endless reading into a failure instead of a hang. For 100 bytes most is
        // 51, so the loop stops after 52 messages at the latest, and the assertion below allows
        // 50.
        while (opened == PACKET_OK && read <= most && readPackedMessage(message) == 0) {
            ++read;
            expectTerminated(message.dateText);
            expectTerminated(message.to);
            expectTerminated(message.from);
            expectTerminated(message.subject);
            EXPECT_LT(message.text.length(), message.readerTextLimit());
            EXPECT_GE(message.year, 1980);
            EXPECT_LE(message.year, 2099);
        }
        ASSERT_LE(read, bytes.size() / 2) << "iteration " << i;
        closeInboundPacket();
        // A refused packet has been renamed to another extension, so the pattern removes it under
        // whichever name it now has. Left in place, such files would pile up, as a rename does not
        // replace earlier ones.
        for (const platform::DirEntry& entry : platform::findFiles(dir.path(), "FUZZ.*"))
            platform::removeFile(dir.file(entry.name));
        log.entries.clear();
    }
}

}  // namespace
