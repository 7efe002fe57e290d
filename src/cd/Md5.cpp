// MD5 (RFC 1321): 64-byte blocks, four rounds of sixteen steps, little-endian words.
#include "cd/Md5.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Hashes a whole buffer in memory in one call. The input is copied and padded to a multiple of 64
// bytes, then each block is mixed into four running words that start from fixed values. The result
// of one block is the starting state of the next, so blocks must be taken in order. The step
// constants are computed from sines on first use and kept for later calls.
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t* Md5Table() {
    static uint32_t k[64];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        made = true;
    }
    return k;
}

// The shifts in kShift run from 4 to 23, so neither shift here reaches 32, which would be
// undefined.
uint32_t Rotl(uint32_t x, uint32_t c) { return (x << c) | (x >> (32 - c)); }
}  // namespace

std::array<uint8_t, 16> Md5Digest(const uint8_t* data, size_t size) {
    const uint32_t* K = Md5Table();
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::vector<uint8_t> msg(data, data + size);
    // The marker byte is added even when the length already fits. 55 bytes become 56 and need no
    // zeros, giving one block; 56 bytes become 57 and are filled to 120, giving two.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56) msg.push_back(0);
    // The length is that of the input in bits, not of the padded message, and goes in low byte
    // first.
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) msg.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = msg[off + 4 * i] | (msg[off + 4 * i + 1] << 8) | (msg[off + 4 * i + 2] << 16) |
                   (static_cast<uint32_t>(msg[off + 4 * i + 3]) << 24);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t f, g;
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else f = c ^ (b | ~d), g = (7 * i) % 16;
            // The old d is saved because the registers move along by one place; c must take b
            // before b is overwritten.
            const uint32_t t = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + K[i] + w[g], kShift[i]);
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::array<uint8_t, 16> out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (8 * j));
    return out;
}
