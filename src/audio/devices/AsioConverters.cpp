// Driver sample converters: each big-endian type is swapped and converted as
// its little-endian twin; the tables below are per little-endian type.
#include "audio/devices/AsioConverters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/kernels/Dither.h"
#include "audio/kernels/PowrDither.h"
#include "engine/EngineSettings.h"
#include "engine/base/Kernels.h"
#include "platform/dsp/Rand.h"

namespace {

// Converts blocks of samples, one channel per call, between driver buffers in ASIO sample types
// and engine buffers of 16, 24 or 32-bit integers or floats. The converters check their arguments
// and return 0 before touching a buffer, then walk the frames and move the caller's channel
// pointer past the driver bytes handled, so a following call continues there. Big-endian input is
// swapped before the conversion and big-endian output after it. FloatToAsio may add dither, either
// from a noise table or through a dither object whose integers then pass through IntToAsio.
enum : int32_t {
    kInt16 = 16, kInt24 = 17, kInt32 = 18, kFloat32 = 19, kFloat64 = 20,
    kLow16 = 24, kLow18 = 25, kLow20 = 26, kLow24 = 27,
};

// The little-endian twin of a type, -1 when not handled.
int32_t Twin(int32_t type) {
    switch (type) {
    case 0: return kInt16;
    case 1: return kInt24;
    case 2: return kInt32;
    case 3: return kFloat32;
    // Adding 16 leads to the low-part types, so 9 becomes 25, kLow18.
    case 8: case 9: case 10: case 11: return type + 16;
    case kInt16: case kInt24: case kInt32: case kFloat32: case kFloat64:
    case kLow16: case kLow18: case kLow20: case kLow24: return type;
    default: return -1;
    }
}
// Holds only for types that Twin has accepted, since an unhandled number below 16 would answer
// true as well.
bool BigEndian(int32_t type) { return type < 16; }
// The shift from a low-part value to a full 32-bit value.
int32_t LowShift(int32_t t) {
    switch (t) {
    case kLow16: return 16;
    case kLow18: return 14;
    case kLow20: return 12;
    // Meant for kLow24; callers ask only for low-part types, having dealt with the others in
    // earlier cases.
    default: return 8;
    }
}
int32_t TwinBytes(int32_t t) {
    switch (t) {
    case kInt16: return 2;
    case kInt24: return 3;
    case kFloat64: return 8;
    // The low-part types fill a whole 32-bit word, whatever their significant bits.
    default: return 4;
    }
}

// Copying with memcpy allows odd addresses, which occur when the upper two bytes of a packed
// 24-bit sample are read.
int32_t Rd16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
int32_t Rd24(const uint8_t* p) {
    const uint32_t raw = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    // Moving the value to the top and shifting back down copies its sign bit: 0xFFFFFF becomes
    // 0xFFFFFF00 and then -1.
    return static_cast<int32_t>(raw << 8) >> 8;
}
int32_t Rd32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float RdF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
double RdD(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
void Wr16(uint8_t* p, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
}
void Wr24(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
void Wr32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void WrF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
void WrD(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// Shifts as unsigned because a left shift of a negative signed value is undefined before C++20.
int32_t Shl(int32_t v, int32_t s) { return static_cast<int32_t>(static_cast<uint32_t>(v) << s); }

constexpr float kTwoPow31 = 2147483648.0f;

int32_t FloatTo16(float x) {
    // Rounds first and clips afterwards: 1.0 gives 32768 and is cut to 32767, while -1.0 gives
    // -32768 and fits.
    const long v = std::lrint(x * 32768.0f);
    return v > 32767 ? 32767 : v < -32768 ? -32768 : static_cast<int32_t>(v);
}
int32_t FloatTo24(float x) {
    const long v = std::lrint(static_cast<double>(x) * 8388608.0);
    return v > 8388607 ? 8388607 : v < -8388608 ? -8388608 : static_cast<int32_t>(v);
}
// x x 2^31 at float precision to the nearest integer, clipped to the 32-bit range.
int32_t FloatTo32(float x) {
    const float y = x * kTwoPow31;
    // The negated test catches NaN together with values that are too large; NaN then becomes 0 and
    // the others the largest integer.
    if (!(y < kTwoPow31)) return y != y ? 0 : 0x7FFFFFFF;
    if (y < -kTwoPow31) return static_cast<int32_t>(0x80000000u);
    return static_cast<int32_t>(std::lrint(y));
}

// The input as little-endian samples: swapped in scratch or in place.
const uint8_t* PrepareInput(int32_t type, uint8_t* channel, int32_t frames, uint8_t* scratch) {
    if (!BigEndian(type)) return channel;
    const int32_t bytes = TwinBytes(Twin(type));
    uint8_t* target = scratch ? scratch : channel;
    // With scratch the driver's buffer stays unchanged, and scratch must hold frames * bytes;
    // without it the swap overwrites the channel itself.
    if (scratch) std::memcpy(scratch, channel, static_cast<size_t>(frames) * static_cast<size_t>(bytes));
    SwapSampleBytes(target, frames * bytes, frames, bytes);
    return target;
}

// 16 bits can be had from each handled type, 24 bits only from kInt24, and 32 bits from the types
// other than kInt16 and kInt24. InputSampleToInt relies on this check having passed.
bool IntTargetSupported(int32_t t, int32_t bits) {
    if (bits == 16) return true;
    if (bits == 24) return t == kInt24;
    if (bits == 32) return t != kInt16 && t != kInt24;
    return false;
}

// One input sample as an engine integer of `bits`; `half` gives its half as the
// averaging converter takes it.
int32_t InputSampleToInt(int32_t t, const uint8_t* p, int32_t bits, bool half) {
    if (bits == 16) {
        int32_t v;
        switch (t) {
        case kInt16: v = Rd16(p); break;
        // Skips the lowest byte and so truncates: 0x123456 lies as 56 34 12 and reads as 0x1234.
        case kInt24: v = Rd16(p + 1); break;
        case kInt32: v = Rd32(p) >> 16; break;
        case kFloat32: v = FloatTo16(RdF(p)); break;
        case kFloat64: v = FloatTo16(static_cast<float>(RdD(p))); break;
        // Drops the bits beyond 16: a kLow20 value is shifted right by 4, so 0x12345 becomes
        // 0x1234, and by one more for the half.
        default: return Rd32(p) >> ((16 - LowShift(t)) + (half ? 1 : 0));
        }
        return half ? v >> 1 : v;
    }
    if (bits == 24) {
        const int32_t v = Rd24(p);
        // The half is returned in 32-bit scale, not as a 24-bit value, which keeps its fraction.
        // InputToInt must add it in that scale and shift the sum down by 8.
        return half ? Shl(v, 8) >> 1 : v;
    }
    int32_t v;
    switch (t) {
    case kInt32: v = Rd32(p); break;
    case kFloat32: v = FloatTo32(RdF(p)); break;
    case kFloat64: v = FloatTo32(static_cast<float>(RdD(p))); break;
    // Shifting one place less gives the half directly, without a right shift afterwards.
    default: return half ? Shl(Rd32(p), LowShift(t) - 1) : Shl(Rd32(p), LowShift(t));
    }
    return half ? v >> 1 : v;
}

// Shared body of the two integer input converters. With average set, the result is the mean of the
// new sample and what the engine buffer already holds, so that buffer must have been filled
// before.
int InputToInt(int32_t type, uint8_t** channel, void* engine, int32_t frames, int32_t bits, int32_t stride,
               uint8_t* scratch, bool average) {
    const int32_t t = Twin(type);
    if (t < 0 || !channel || !*channel || !engine || frames < 0 || !IntTargetSupported(t, bits)) return 0;
    const int32_t bytes = TwinBytes(t);
    const uint8_t* src = PrepareInput(type, *channel, frames, scratch);
    // A nonzero stride counts only as a switch: output goes to every second slot and the slots
    // between stay untouched.
    const int32_t step = stride ? 2 : 1;
    auto* out = static_cast<uint8_t*>(engine);
    const int32_t outBytes = bits / 8;
    for (int32_t i = 0; i < frames; ++i, src += bytes) {
        uint8_t* o = out + static_cast<size_t>(i) * step * outBytes;
        const int32_t v = InputSampleToInt(t, src, bits, average);
        if (bits == 16) {
            // Both sides are halved before adding, which keeps the sum within 16 bits. Each half
            // rounds down, so 3 and 5 give 1 + 2 = 3.
            Wr16(o, average ? (Rd16(o) >> 1) + v : v);
        } else if (bits == 24) {
            // Sums in 32-bit scale: 2 in the buffer and an input of 3 give 256 + 384 = 640, and
            // 640 >> 8 stores 2.
            Wr24(o, average ? ((Shl(Rd24(o), 8) >> 1) + v) >> 8 : v);
        } else {
            Wr32(o, average ? (Rd32(o) >> 1) + v : v);
        }
    }
    *channel += static_cast<size_t>(frames) * bytes;
    return 1;
}

// The scale of an input type towards float (before the gain).
float InputScale(int32_t t) {
    switch (t) {
    case kInt16: return 1.0f / 32768.0f;
    case kFloat32:
    case kFloat64: return 1.0f;
    // Also right for kInt24 and the low-part types, because InputValue has already lifted them to
    // the top of a 32-bit word.
    default: return 1.0f / kTwoPow31;
    }
}
// An input sample as the value the scale applies to.
float InputValue(int32_t t, const uint8_t* p) {
    switch (t) {
    case kInt16: return static_cast<float>(Rd16(p));
    // A sample of 0x400000 becomes 0x40000000, which the 2^-31 scale turns into 0.5.
    case kInt24: return static_cast<float>(Shl(Rd24(p), 8));
    case kInt32: return static_cast<float>(Rd32(p));
    case kFloat32: return RdF(p);
    case kFloat64: return static_cast<float>(RdD(p));
    default: return static_cast<float>(Shl(Rd32(p), LowShift(t)));
    }
}

// Silent blocks (every magnitude below 2^-31) take no dither.
bool SilentBlock(const float* source, int32_t frames, int32_t step) {
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &source[static_cast<size_t>(i) * step], 4);
        // The mask keeps the upper four exponent bits and ignores the sign. 2^-31 is 0x30000000
        // and counts as sound; 2^-32 is 0x2F800000, masked to 0x28000000, and counts as silent.
        if ((bits & 0x78000000u) > 0x28000000u) return false;
    }
    return true;
}

// Gives significant bits, not storage size: kLow18 takes four bytes but dithers at 18 bits.
int32_t TypeDitherBits(int32_t t) {
    switch (t) {
    case kInt16:
    case kLow16: return 16;
    case kInt24:
    case kLow24: return 24;
    case kLow18: return 18;
    case kLow20: return 20;
    default: return 32;
    }
}

// Writes one float sample (already dithered) as the twin type.
void WriteFloatSample(int32_t t, uint8_t* p, float x) {
    switch (t) {
    case kInt16: Wr16(p, FloatTo16(x)); break;
    case kInt24: Wr24(p, FloatTo24(x)); break;
    case kInt32: Wr32(p, FloatTo32(x)); break;
    case kFloat32: WrF(p, x); break;
    case kFloat64: WrD(p, static_cast<double>(x)); break;
    // Clips at 32 bits and then shifts down, so 0.5 as kLow18 is 0x40000000 >> 14 = 65536. The
    // shift rounds down, unlike the packed types, which round to nearest.
    default: Wr32(p, FloatTo32(x) >> LowShift(t)); break;
    }
}

// One buffer serves all calls and is only ever enlarged, so its contents count only until the next
// use.
std::vector<uint8_t>& DitherScratch() {
    static std::vector<uint8_t> s;
    return s;
}

}  // namespace

// Returns 0 for an unhandled type, which makes it usable as a test for support.
int32_t AsioSampleBytes(int32_t type) {
    const int32_t t = Twin(type);
    return t < 0 ? 0 : TwinBytes(t);
}

// For a handled type the result is a width that the integer converters accept for it. Unhandled
// types also give 32, so this does not tell whether a type is supported.
int32_t AsioTypeWidth(int32_t type) {
    const int32_t t = Twin(type);
    if (t == kInt16) return 16;
    if (t == kInt24) return 24;
    return 32;
}

int32_t EngineOutputWordLength() {
    const EngineSettings& s = GetEngineSettings();
    // The 16-bit flags are tested first and win when the 32-bit flag is set too.
    if ((s.Flags2 & 0x200u) || (s.Flags6 & 0x80000000u)) return 16;
    if (s.Flags2 & 0x100u) return 32;
    return 24;
}

int AsioInputToInt(int32_t type, uint8_t** channel, void* engine, int32_t frames, int32_t bits, int32_t stride,
                   uint8_t* scratch) {
    return InputToInt(type, channel, engine, frames, bits, stride, scratch, false);
}

// The engine buffer must already hold the samples to average with, for example from an
// AsioInputToInt call with the same stride.
int AsioInputAverageToInt(int32_t type, uint8_t** channel, void* engine, int32_t frames, int32_t bits,
                          int32_t stride, uint8_t* scratch) {
    return InputToInt(type, channel, engine, frames, bits, stride, scratch, true);
}

int IntToAsio(int32_t type, uint8_t** channel, const void* engine, int32_t frames, int32_t bits, int32_t stride) {
    const int32_t t = Twin(type);
    if (t < 0 || !channel || !*channel || !engine || frames < 0) return 0;
    // A 16-bit source goes to each handled type. Wider sources are refused for the packed types
    // narrower than themselves, while the low-part types take them with the surplus bits cut off.
    if (bits == 16) {
    } else if (bits == 24) {
        if (t == kInt16) return 0;
    } else if (bits == 32) {
        if (t == kInt16 || t == kInt24) return 0;
    } else {
        return 0;
    }
    const int32_t bytes = TwinBytes(t);
    const int32_t step = stride ? 2 : 1;
    const int32_t inBytes = bits / 8;
    const auto* in = static_cast<const uint8_t*>(engine);
    uint8_t* out = *channel;
    for (int32_t i = 0; i < frames; ++i, out += bytes) {
        const uint8_t* s = in + static_cast<size_t>(i) * step * inBytes;
        const int32_t v = bits == 16 ? Rd16(s) : bits == 24 ? Rd24(s) : Rd32(s);
        // The value as a full 32-bit word (24-bit values with the low byte 0).
        const int32_t full = bits == 16 ? Shl(v, 16) : bits == 24 ? Shl(v, 8) : v;
        switch (t) {
        case kInt16: Wr16(out, v); break;
        case kInt24:
            // A 16-bit value fills the upper two bytes: 0x1234 is stored as 00 34 12.
            if (bits == 16) {
                out[0] = 0;
                out[1] = static_cast<uint8_t>(v);
                out[2] = static_cast<uint8_t>(v >> 8);
            } else {
                Wr24(out, v);
            }
            break;
        case kInt32: Wr32(out, full); break;
        case kFloat32:
        case kFloat64: {
            const float x = bits == 16 ? static_cast<float>(v) * (1.0f / 32768.0f)
                                       : static_cast<float>(full) * (1.0f / kTwoPow31);
            if (t == kFloat32) WrF(out, x);
            else WrD(out, static_cast<double>(x));
            break;
        }
        default:
            // Moves 16 bits up to the width of the type: for kLow20 the shift is 4 and 0x1234
            // becomes 0x12340.
            if (bits == 16) Wr32(out, Shl(v, 16 - LowShift(t)));
            else Wr32(out, full >> LowShift(t));
            break;
        }
    }
    // Only out has moved so far, so *channel still marks the start of the block; the swap has to
    // come before it is advanced.
    if (BigEndian(type)) SwapSampleBytes(*channel, frames * bytes, frames, bytes);
    *channel += static_cast<size_t>(frames) * bytes;
    return 1;
}

int AsioInputToFloat(int32_t type, uint8_t** channel, float* target, int32_t frames, int32_t stride,
                     uint8_t* scratch) {
    const int32_t t = Twin(type);
    if (t < 0 || !channel || !*channel || !target || frames < 0) return 0;
    const int32_t bytes = TwinBytes(t);
    const uint8_t* src = PrepareInput(type, *channel, frames, scratch);
    const int32_t step = stride ? 2 : 1;
    const float scale = InputScale(t);
    for (int32_t i = 0; i < frames; ++i, src += bytes) {
        const float x = InputValue(t, src);
        // Float types have scale 1 and pass without a multiplication.
        target[static_cast<size_t>(i) * step] = scale == 1.0f ? x : x * scale;
    }
    *channel += static_cast<size_t>(frames) * bytes;
    return 1;
}

int AsioInputAddToFloat(int32_t type, uint8_t** channel, float* target, int32_t frames, int32_t stride, float gain,
                        uint8_t* scratch) {
    if (!channel || !*channel || !target || frames < 0) return 0;
    const int32_t step = stride ? 2 : 1;
    // Tested before Twin because this layout takes its own path: it holds two floats per frame, of
    // which the first is used, and the channel pointer moves on by both.
    if (type == kAsioInterleavedFloat) {
        const auto* src = reinterpret_cast<const float*>(*channel);
        for (int32_t i = 0; i < frames; ++i) target[static_cast<size_t>(i) * step] += src[2 * i] * gain;
        *channel += static_cast<size_t>(frames) * 2 * sizeof(float);
        return 1;
    }
    const int32_t t = Twin(type);
    if (t < 0) return 0;
    const int32_t bytes = TwinBytes(t);
    const uint8_t* src = PrepareInput(type, *channel, frames, scratch);
    // Scale and gain merge into one factor: a kInt16 sample of 16384 at gain 0.5 is multiplied by
    // 1/65536 and adds 0.25.
    const float factor = InputScale(t) * gain;
    for (int32_t i = 0; i < frames; ++i, src += bytes) target[static_cast<size_t>(i) * step] += InputValue(t, src) * factor;
    *channel += static_cast<size_t>(frames) * bytes;
    return 1;
}

// Takes one of three routes: integers from the dither object, table noise added to each sample, or
// plain conversion. Out-of-range samples are clipped for integer types in WriteFloatSample, but
// float types keep them.
int FloatToAsio(int32_t type, uint8_t** channel, const float* source, int32_t frames, int32_t stride,
                CPOWrDither* dither) {
    const int32_t t = Twin(type);
    if (t < 0 || !channel || !*channel || !source || frames < 0) return 0;
    const int32_t bytes = TwinBytes(t);
    const int32_t step = stride ? 2 : 1;
    const bool floatType = t == kFloat32 || t == kFloat64;
    // Read once, so the whole call works with one mode even if the setting changes meanwhile.
    const int32_t mode = DitherMode.load();
    if (!floatType && mode != kDitherNone && !SilentBlock(source, frames, step)) {
        int32_t c = TypeDitherBits(t);
        // Dithers at the coarser of the two depths: a kInt24 device with an engine word length of
        // 16 gets 16-bit dither.
        c = std::min(c, EngineOutputWordLength());
        // Depths of 18 and 20 bits have no conversion in the dither object and use table noise
        // instead.
        if (mode >= kDitherPowr1 && dither && (c == 16 || c == 24 || c == 32)) {
            // The dither object narrows to c bits; the integers then go out at c bits.
            std::vector<uint8_t>& scratch = DitherScratch();
            // Room for the skipped slots is included, as the integers keep the source's step: 100
            // frames at 24 bits and step 2 need 600 bytes.
            const size_t need = static_cast<size_t>(c) * static_cast<size_t>(frames) / 8 * static_cast<size_t>(step);
            if (scratch.size() < need + 8) scratch.resize(need + 8);
            if (c == 16) dither->ConvertTo16(source, reinterpret_cast<int16_t*>(scratch.data()), frames, step);
            else if (c == 24) dither->ConvertTo24(source, scratch.data(), frames, step);
            else dither->ConvertTo32(source, reinterpret_cast<int32_t*>(scratch.data()), frames, step);
            // IntToAsio swaps the bytes and advances the channel itself, so the code at the end of
            // this function must not run as well.
            return IntToAsio(type, channel, scratch.data(), frames, c, stride);
        }
        // Noise from the shared table, in units of 1/256 of an output step.
        const float* noise = DitherNoiseTable();
        // For c = 16 one output step is 2^-15, and 1/256 of it is 2^-23, hence the exponent -(c +
        // 7).
        const float scale = std::ldexp(1.0f, -(c + 7));
        uint8_t* out = *channel;
        int32_t done = 0;
        while (done < frames) {
            const int32_t block = std::min(frames - done, 40000);
            // Each block draws its own place in the table and reads up to start + block - 1, so
            // the table must extend 39999 entries beyond the largest start.
            const int32_t start = plat::dsp::CRand() * 40000 / 32767;
            for (int32_t i = 0; i < block; ++i, out += bytes) {
                const float x = source[static_cast<size_t>(done + i) * step] + noise[start + i] * scale;
                WriteFloatSample(t, out, x);
            }
            done += block;
        }
    } else {
        // Float types, silent blocks and disabled dither end here, with the samples converted as
        // they are.
        uint8_t* out = *channel;
        for (int32_t i = 0; i < frames; ++i, out += bytes) WriteFloatSample(t, out, source[static_cast<size_t>(i) * step]);
    }
    if (BigEndian(type)) SwapSampleBytes(*channel, frames * bytes, frames, bytes);
    *channel += static_cast<size_t>(frames) * bytes;
    return 1;
}
