// Interleaving, widening and in-place conversion kernels.
#include "storage/wave/Interleave.h"

#include <cstring>

#include "engine/base/Kernels.h"

// Value i comes from element i >> 1 of the left buffer when i is even and of the right when odd,
// so a count of 5 reads three left values and two right. A count of zero or less writes nothing
// and returns out itself. The other interleavers here follow the same scheme.
int16_t* InterleaveSwap16(int16_t* out, const int16_t* left, const int16_t* right, int32_t count) {
    auto swap = [](int16_t v) {
        // Unsigned, so the right shift brings in zeros, not copies of the sign bit: 0x8001 becomes
        // 0x0180.
        const auto u = static_cast<uint16_t>(v);
        return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
    };
    for (int32_t i = 0; i < count; ++i) out[i] = swap((i & 1) ? right[i >> 1] : left[i >> 1]);
    return out + (count > 0 ? count : 0);
}

int32_t* Interleave32(int32_t* out, const int32_t* left, const int32_t* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = (i & 1) ? right[i >> 1] : left[i >> 1];
    return out + (count > 0 ? count : 0);
}

int16_t* Interleave16(int16_t* out, const int16_t* left, const int16_t* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = (i & 1) ? right[i >> 1] : left[i >> 1];
    return out + (count > 0 ? count : 0);
}

uint8_t* Interleave8(uint8_t* out, const uint8_t* left, const uint8_t* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = (i & 1) ? right[i >> 1] : left[i >> 1];
    return out + (count > 0 ? count : 0);
}

uint8_t* InterleaveFlip8(uint8_t* out, const uint8_t* left, const uint8_t* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(((i & 1) ? right[i >> 1] : left[i >> 1]) ^ 0x80);
    return out + (count > 0 ? count : 0);
}

namespace {
// Distance from the sample's bit depth up to 16: 12 bits give 4. A null sample counts as 16 bits,
// and depths outside 1 to 15 give 0.
int Shift(const SampleInfo* si) {
    const int bits = si ? si->si_Bits : 16;
    return bits > 0 && bits < 16 ? 16 - bits : 0;
}
}  // namespace

void WidenSigned8(const SampleInfo* si, const int8_t* in, int16_t* out, int32_t count) {
    // Multiplying scales negative values without shifting them: at 8 bits the factor is 256 and
    // -128 becomes -32768.
    const int factor = 1 << Shift(si);
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(in[i] * factor);
}

void WidenUnsigned8(const SampleInfo* si, const uint8_t* in, int16_t* out, int32_t count) {
    const int factor = 1 << Shift(si);
    // Removing the 128 bias first centres silence on zero, so at 8 bits 0 becomes -32768 and 255
    // becomes 32512.
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((in[i] - 128) * factor);
}

void WidenTo16(const SampleInfo* si, const int16_t* in, int16_t* out, int32_t count) {
    const int shift = Shift(si);
    if (shift == 0) {
        // A negative count would turn into a huge size_t, hence the test.
        if (count > 0) FastMemMove(out, in, static_cast<size_t>(count) * 2);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(in[i]) << shift));
}

void SwapBytes16(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t t = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = t;
    }
}

void Unsigned8ToSigned(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i) p[i] ^= 0x80;
}

void ScaleBy16(float* values, int64_t count) {
    for (int64_t i = 0; i < count; ++i) values[i] *= 16.0f;
}

void Packed24ToFloat(float* out, const uint8_t* in, int64_t count, bool bigEndian) {
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* p = in + 3 * i;
        const uint32_t hi = bigEndian ? p[0] : p[2], mid = p[1], lo = bigEndian ? p[2] : p[0];
        // Placing the value in the top three bytes lets the right shift extend its sign: 0x800000
        // becomes -8388608, which scales to -1.0.
        const int32_t v = static_cast<int32_t>((hi << 24) | (mid << 16) | (lo << 8)) >> 8;
        out[i] = static_cast<float>(v * (1.0 / 8388608.0));
    }
}
