/*
 * Turns little-endian 16-, 24- and 32-bit sample bytes into floats or 16-bit values and measures
 * the peak of each channel of a pair block. Values are put together from single bytes or through
 * memcpy, so a source block needs no alignment. The peak functions share one scan over the upper
 * 16 bits of each value, and PeakPairOfUnit picks the sample width for it from the unit's data
 * mode. Nothing is kept between calls.
 */
#include "audio/record/RecordConvert.h"

#include <algorithm>
#include <cstring>

#include "audio/devices/AudioUnits.h"

namespace {

// Only the top byte is sign-extended, so the bytes 00 00 80 give -8388608 and FF FF FF give -1.
inline int32_t Load24(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(static_cast<int8_t>(p[2])) << 16));
}
inline int32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}
inline int16_t Upper16(const uint8_t* p, int width) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[width - 2]) | (static_cast<uint16_t>(p[width - 1]) << 8));
}

constexpr float kScale24 = 1.0f / 8388608.0f;
constexpr float kScale31 = 1.0f / 2147483648.0f;

int32_t Magnitude(int32_t max, int32_t min) {
    // The negation is done in 32 bits: a minimum of -32768 becomes 32768 here and is cut to 32767
    // below.
    const int32_t m = std::max(max, -min);
    return std::min(m, 32767);
}

// Over `frames` interleaved frames of `width`-byte values: the peak of the upper 16 bits of each channel.
void PeakPair(const uint8_t* block, int32_t frames, int width, int32_t* left, int32_t* right) {
    int32_t lmax = -32768, lmin = 32767, rmax = -32768, rmin = 32767;
    for (int32_t f = 0; f < frames; ++f, block += 2 * width) {
        const int32_t l = Upper16(block, width), r = Upper16(block + width, width);
        lmax = std::max(lmax, l);
        lmin = std::min(lmin, l);
        rmax = std::max(rmax, r);
        rmin = std::min(rmin, r);
    }
    // Without frames the start values would survive and come out as a magnitude of -32767.
    if (frames <= 0) lmax = lmin = rmax = rmin = 0;
    if (left) *left = Magnitude(lmax, lmin);
    if (right) *right = Magnitude(rmax, rmin);
}

}  // namespace

void Int32ToFloat(float* out, const uint8_t* in, int32_t bytes) {
    const int32_t n = bytes / 4;
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<float>(Load32(in + 4 * i)) * kScale31;
}

void Int24To16(int16_t* out, const uint8_t* in, int32_t bytes) {
    const int32_t n = bytes / 3;
    for (int32_t i = 0; i < n; ++i) out[i] = Upper16(in + 3 * i, 3);
}

void Int32To16(int16_t* out, const uint8_t* in, int32_t bytes) {
    const int32_t n = bytes / 4;
    for (int32_t i = 0; i < n; ++i) out[i] = Upper16(in + 4 * i, 4);
}

void SplitInt24ToFloat(float* left, float* right, const uint8_t* in, int32_t bytes) {
    if (bytes <= 0) return;
    // A partial last frame counts as a whole one: 7 bytes give 2 frames, so the source and both
    // outputs need room for that.
    const int32_t frames = (bytes + 5) / 6;
    for (int32_t f = 0; f < frames; ++f, in += 6) {
        left[f] = static_cast<float>(Load24(in)) * kScale24;
        right[f] = static_cast<float>(Load24(in + 3)) * kScale24;
    }
}

void SplitInt32ToFloat(float* left, float* right, const uint8_t* in, int32_t bytes) {
    if (bytes <= 0) return;
    const int32_t frames = (bytes + 7) / 8;
    for (int32_t f = 0; f < frames; ++f, in += 8) {
        left[f] = static_cast<float>(Load32(in)) * kScale31;
        right[f] = static_cast<float>(Load32(in + 4)) * kScale31;
    }
}

void PeakPair16(const uint8_t* block, int32_t count, int32_t* left, int32_t* right) {
    PeakPair(block, count / 2, 2, left, right);
}
void PeakPair24(const uint8_t* block, int32_t count, int32_t* left, int32_t* right) {
    // Twice the count is the size in bytes, and a frame takes 6: a count of 9 is 18 bytes, or 3
    // frames.
    PeakPair(block, count * 2 / 6, 3, left, right);
}
void PeakPair32(const uint8_t* block, int32_t count, int32_t* left, int32_t* right) {
    PeakPair(block, count / 4, 4, left, right);
}

void PeakPairOfUnit(const AudioInUnit* unit, const uint8_t* block, int32_t bytes, int32_t* left, int32_t* right) {
    // The outputs keep their old values here, so the caller has to set them beforehand.
    if (!unit || !block || bytes <= 0) return;
    const int32_t count = bytes / 2;
    switch (unit->ru_DataMode) {
        case 4: PeakPair24(block, count, left, right); break;
        case 5: PeakPair32(block, count, left, right); break;
        default: PeakPair16(block, count, left, right); break;
    }
}
