// The terminal key decoder on any bytes: fed whole, and fed in pieces as
// reads may cut them, the bytes give the same keys. The input's first four
// bytes are the lengths of the pieces (1 to 16, taken in turn), the rest
// are the bytes the terminal sent.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "setup/ui/key_decoder.h"

namespace {

constexpr std::size_t PIECE_LENGTHS = 4;

void takeKeys(KeyDecoder& decoder, std::vector<Key>& keys) {
    while (auto key = decoder.next()) keys.push_back(*key);
}

std::vector<Key> keysOf(std::string_view bytes, const std::uint8_t* pieceLengths) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (std::size_t piece = 0; !bytes.empty(); ++piece) {
        const std::size_t length = pieceLengths ? pieceLengths[piece % PIECE_LENGTHS] % 16 + 1 : bytes.size();
        decoder.feed(bytes.substr(0, length));
        bytes.remove_prefix(std::min(length, bytes.size()));
        takeKeys(decoder, keys);
    }
    if (auto key = decoder.timeOut()) keys.push_back(*key);
    if (decoder.waitingForMore()) {
        std::fprintf(stderr, "bytes are left waiting after the time-out\n");
        std::abort();
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < PIECE_LENGTHS) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + PIECE_LENGTHS), size - PIECE_LENGTHS);
    if (keysOf(bytes, nullptr) != keysOf(bytes, data)) {
        std::fprintf(stderr, "the bytes give other keys when fed in pieces\n");
        std::abort();
    }
    return 0;
}
