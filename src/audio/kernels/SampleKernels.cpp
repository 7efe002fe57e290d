// Sample block kernels: varispeed, reversal, interleave, mono sum, gains and
// balance mixing.
#include "audio/kernels/SampleKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/render/RenderGlobals.h"

namespace {

// Works on raw sample blocks: varispeed by linear interpolation, reversal in place, joining and
// splitting of channels, gain ramps, and mixing with balance. RunVarispeed and
// ReverseFramesOfFormat pick a kernel by format code and channel count. A VarispeedState carries
// phase and last input frame from block to block, so a stream must keep its own state and pass its
// blocks in order; Varispeed16Block and its 24 and 32-bit siblings use states held in this file
// instead. Several 16-bit kernels also report clipped samples to the shared ClipCounters.
inline int32_t Load24(const uint8_t* p) {
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    // Extends the sign from bit 23: 0xFFFFFF is 16777215 - 16777216 = -1.
    return (v & 0x800000) ? v - 0x1000000 : v;
}
inline void Store24(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
// The loads and stores go through memcpy because a byte pointer need not be aligned for the wider
// type.
inline int16_t Load16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
}
inline int32_t Load32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline float LoadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
// The state keeps previous samples in integer fields, so a float travels there as its bit pattern;
// converting the number would lose its fraction.
inline int32_t Bits(float f) {
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
inline float FromBits(int32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The phase is the position between the two samples in 1/65536, from 0 to 65535: 1000 to 2000 at
// phase 16384 gives 1250. The difference is taken in 64 bits because two 32-bit samples can lie
// almost 2^32 apart.
inline int32_t Interpolate(int32_t prev, int32_t cur, int32_t phase) {
    const int64_t diff = static_cast<int64_t>(cur) - prev;
    return static_cast<int32_t>(prev + ((diff * phase) >> 16));
}

// The integer kernels: width 2, 3 or 4 bytes, one or two channels.
template <int W, int C>
void VarispeedInt(VarispeedState* st, int32_t frames, int32_t step) {
    // The state is worked on in locals and written back after the loop, so the next block goes on
    // at the same phase and from the same previous frame.
    const uint8_t* src = st->vs_Source;
    uint8_t* dst = st->vs_Destination;
    int32_t phase = st->vs_Phase;
    int32_t prev[2];
    if (W == 2 && C == 2) {
        // 16-bit stereo packs both previous samples into vs_Previous1, left in the low half; the
        // casts to int16_t bring the signs back.
        prev[0] = static_cast<int16_t>(st->vs_Previous1 & 0xFFFF);
        prev[1] = static_cast<int16_t>((st->vs_Previous1 >> 16) & 0xFFFF);
    } else {
        prev[0] = st->vs_Previous1;
        prev[1] = st->vs_Previous2;
    }
    auto load = [](const uint8_t* p) { return W == 2 ? Load16(p) : W == 3 ? Load24(p) : Load32(p); };
    for (int32_t i = 0; i < frames; ++i) {
        phase += step;
        // A loop and not a single test, because a step above 65536 can pass several source frames:
        // from phase 0, a step of 163840 (factor 2.5) consumes two frames and leaves phase 32768.
        while (phase >= 65536) {
            phase -= 65536;
            for (int c = 0; c < C; ++c) prev[c] = load(src + c * W);
            src += C * W;
        }
        // The output lies between the last consumed frame and the one at src, which is read but
        // not consumed. The source must therefore have one readable frame beyond those consumed.
        for (int c = 0; c < C; ++c) {
            const int32_t v = Interpolate(prev[c], load(src + c * W), phase);
            if (W == 2) Store16(dst, v);
            else if (W == 3) Store24(dst, v);
            else Store32(dst, v);
            dst += W;
        }
    }
    st->vs_Source = src;
    st->vs_Destination = dst;
    st->vs_Phase = phase;
    if (W == 2 && C == 2) {
        // Packs the pair as it is unpacked above; the shift is done unsigned so that a negative
        // right sample is not shifted as a signed value.
        st->vs_Previous1 = (prev[0] & 0xFFFF) | (static_cast<int32_t>(static_cast<uint32_t>(prev[1]) << 16));
    } else {
        st->vs_Previous1 = prev[0];
        // For mono, prev[1] goes back just as it came in.
        st->vs_Previous2 = prev[1];
    }
}

template <int C>
void VarispeedFloat(VarispeedState* st, int32_t frames, int32_t step) {
    const uint8_t* src = st->vs_Source;
    uint8_t* dst = st->vs_Destination;
    int32_t phase = st->vs_Phase;
    float prev[2] = {FromBits(st->vs_Previous1), FromBits(st->vs_Previous2)};
    for (int32_t i = 0; i < frames; ++i) {
        phase += step;
        while (phase >= 65536) {
            phase -= 65536;
            for (int c = 0; c < C; ++c) prev[c] = LoadF(src + c * 4);
            src += C * 4;
        }
        for (int c = 0; c < C; ++c) {
            const float cur = LoadF(src + c * 4);
            // Same line between two frames as in Interpolate, without rounding to an integer:
            // phase 32768 gives the midpoint.
            StoreF(dst, prev[c] + (cur - prev[c]) * static_cast<float>(phase) * (1.0f / 65536.0f));
            dst += 4;
        }
    }
    st->vs_Source = src;
    st->vs_Destination = dst;
    st->vs_Phase = phase;
    st->vs_Previous1 = Bits(prev[0]);
    st->vs_Previous2 = Bits(prev[1]);
}

// Source frames per output frame in 1/65536. A factor of 1.0 gives 65536, which from phase 0
// reproduces the source; 0.5 gives 32768, so each source frame lasts two output frames.
int32_t StepOf(double factor) { return static_cast<int32_t>(factor * 65536.0); }

// One running state for each width, shared by the callers of the stand-alone block functions. Only
// one stream at a time can use a width, since a second would continue from the phase and previous
// frame of the first.
VarispeedState g_alone16{}, g_alone24{}, g_alone32{};

template <int W>
int ReverseUnits(void* buffer, int32_t units) {
    // A unit is W bytes and moves as a whole, so a stereo frame keeps its left and right order.
    // The middle unit of an odd count stays where it is. Returns 1 when the block was handled and
    // 0 for a null or empty one.
    if (!buffer || units <= 0) return 0;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    uint8_t tmp[W];
    for (int32_t i = 0, j = units - 1; i < j; ++i, --j) {
        std::memcpy(tmp, b + i * W, W);
        std::memcpy(b + i * W, b + j * W, W);
        std::memcpy(b + j * W, tmp, W);
    }
    return 1;
}

// Limits a sum to 16 bits and counts each limited value in the counter it is given.
inline int16_t Saturate16(int32_t v, std::atomic<int32_t>& clip) {
    if (v > 32767) {
        ++clip;
        return 32767;
    }
    if (v < -32768) {
        ++clip;
        return -32768;
    }
    return static_cast<int16_t>(v);
}

// The exact-carry ramp stepper shared by the three gain ramps.
struct RampStepper {
    // The slope is kept as a size, split into a whole part and a fraction in 1/2^32, with the
    // direction held apart. From 0 to 10 in 4 steps the slope is 2.5, so the gain runs 0, 2, 5, 7
    // and reaches 10 only after the fourth step, where the next block can take over.
    RampStepper(int32_t g0, int32_t g1, int32_t count) : gain(g0), rising(g1 >= g0) {
        const long double slope = std::fabs(static_cast<long double>(g1) - g0) / (count > 0 ? count : 1);
        whole = static_cast<int64_t>(slope);
        fraction = static_cast<uint32_t>((slope - static_cast<long double>(whole)) * 4294967296.0L);
    }
    void Step() {
        const uint32_t before = carry;
        carry += fraction;
        // An unsigned sum smaller than before means the fraction wrapped past 1, and that whole
        // unit goes into the gain; this keeps long ramps from drifting.
        const int64_t add = whole + (carry < before ? 1 : 0);
        gain += rising ? add : -add;
    }
    int64_t gain;
    bool rising;
    int64_t whole;
    uint32_t fraction;
    uint32_t carry = 0;
};

}  // namespace

// The counts of these wrappers differ in unit: stereo takes the values of both channels, 16-bit
// mono takes frames, and the other mono ones take twice the frames.
void Varispeed16Stereo(VarispeedState* st, int32_t samples, int32_t step) { VarispeedInt<2, 2>(st, samples / 2, step); }
void Varispeed16Mono(VarispeedState* st, int32_t frames, int32_t step) { VarispeedInt<2, 1>(st, frames, step); }
void Varispeed24Stereo(VarispeedState* st, int32_t samples, int32_t step) { VarispeedInt<3, 2>(st, samples / 2, step); }
void Varispeed24Mono(VarispeedState* st, int32_t twice, int32_t step) { VarispeedInt<3, 1>(st, twice / 2, step); }
void Varispeed32Stereo(VarispeedState* st, int32_t samples, int32_t step) { VarispeedInt<4, 2>(st, samples / 2, step); }
void Varispeed32Mono(VarispeedState* st, int32_t twice, int32_t step) { VarispeedInt<4, 1>(st, twice / 2, step); }
void VarispeedFloatStereo(VarispeedState* st, int32_t samples, int32_t step) { VarispeedFloat<2>(st, samples / 2, step); }
void VarispeedFloatMono(VarispeedState* st, int32_t twice, int32_t step) { VarispeedFloat<1>(st, twice / 2, step); }

// The count is twice the number of output frames for mono as well as stereo. The result is the
// number of source frames consumed, by which the caller has to move its read position before the
// next block.
int32_t RunVarispeed(VarispeedState* st, int32_t format, void* destination, const void* source, int32_t count,
                     double factor, int32_t channels) {
    int32_t bytes;
    switch (format) {
        case 0: bytes = 2; break;
        case 4: bytes = 3; break;
        case 5:
        case 16: bytes = 4; break;
        // An unknown format returns the count unchanged and touches neither the state nor the
        // target.
        default: return count;
    }
    // Only the pointers are set anew for each block; phase and previous samples continue from the
    // last call.
    st->vs_Source = static_cast<const uint8_t*>(source);
    st->vs_Destination = static_cast<uint8_t*>(destination);
    const int32_t step = StepOf(factor);
    if (format == 0) {
        if (channels == 2) Varispeed16Stereo(st, count, step);
        else Varispeed16Mono(st, count / 2, step);
    } else if (channels == 2 || channels == 1) {
        const bool stereo = channels == 2;
        if (format == 4) stereo ? Varispeed24Stereo(st, count, step) : Varispeed24Mono(st, count, step);
        else if (format == 5) stereo ? Varispeed32Stereo(st, count, step) : Varispeed32Mono(st, count, step);
        else stereo ? VarispeedFloatStereo(st, count, step) : VarispeedFloatMono(st, count, step);
    }
    const int64_t consumed = st->vs_Source - static_cast<const uint8_t*>(source);
    // The lower bound of 1 avoids a division by zero when channels is 0.
    return static_cast<int32_t>(consumed / bytes / std::max(1, channels));
}

int32_t Varispeed16Block(void* destination, const void* source, int32_t count, double factor, int32_t channels) {
    // Returns before the shared state is touched, so an empty block does not disturb the running
    // stream.
    if (count <= 0) return 0;
    g_alone16.vs_Source = static_cast<const uint8_t*>(source);
    g_alone16.vs_Destination = static_cast<uint8_t*>(destination);
    if (channels == 2) Varispeed16Stereo(&g_alone16, count, StepOf(factor));
    else Varispeed16Mono(&g_alone16, count / 2, StepOf(factor));
    return static_cast<int32_t>((g_alone16.vs_Source - static_cast<const uint8_t*>(source)) / 2 / std::max(1, channels));
}

int32_t Varispeed24Block(void* destination, const void* source, int32_t count, double factor, int32_t channels) {
    g_alone24.vs_Source = static_cast<const uint8_t*>(source);
    g_alone24.vs_Destination = static_cast<uint8_t*>(destination);
    Varispeed24Stereo(&g_alone24, count, StepOf(factor));
    const int32_t frames = static_cast<int32_t>((g_alone24.vs_Source - static_cast<const uint8_t*>(source)) / 6);
    return channels ? frames / channels : frames;
}

int32_t Varispeed32Block(void* destination, const void* source, int32_t count, double factor, int32_t channels) {
    g_alone32.vs_Source = static_cast<const uint8_t*>(source);
    g_alone32.vs_Destination = static_cast<uint8_t*>(destination);
    Varispeed32Stereo(&g_alone32, count, StepOf(factor));
    const int32_t frames = static_cast<int32_t>((g_alone32.vs_Source - static_cast<const uint8_t*>(source)) / 8);
    return channels ? frames / channels : frames;
}

// Needed before a new stream starts; otherwise its first output can blend with the last frame of
// the stream before.
void ResetStandAloneVarispeed() { g_alone16 = g_alone24 = g_alone32 = VarispeedState{}; }

int ReverseFrames16Mono(void* b, int32_t samples) { return ReverseUnits<2>(b, samples); }
// Stereo halves the count because one unit holds both channels: 4, 6 or 8 bytes for 16, 24 or
// 32-bit samples.
int ReverseFrames16Stereo(void* b, int32_t samples) { return ReverseUnits<4>(b, samples / 2); }
int ReverseFrames24Mono(void* b, int32_t samples) { return ReverseUnits<3>(b, samples); }
int ReverseFrames24Stereo(void* b, int32_t samples) { return ReverseUnits<6>(b, samples / 2); }
int ReverseFrames32Mono(void* b, int32_t samples) { return ReverseUnits<4>(b, samples); }
int ReverseFrames32Stereo(void* b, int32_t samples) { return ReverseUnits<8>(b, samples / 2); }
int ReverseFrames64(void* b, int32_t elements) { return ReverseUnits<8>(b, elements); }

int ReverseFramesOfFormat(int32_t format, void* buffer, int32_t samples, int32_t channels) {
    const bool stereo = channels == 2;
    switch (format) {
        case 0: return stereo ? ReverseFrames16Stereo(buffer, samples) : ReverseFrames16Mono(buffer, samples);
        case 4: return stereo ? ReverseFrames24Stereo(buffer, samples) : ReverseFrames24Mono(buffer, samples);
        case 5: return stereo ? ReverseFrames32Stereo(buffer, samples) : ReverseFrames32Mono(buffer, samples);
        // ReverseFrames64 counts elements of 8 bytes, here one stereo float frame, hence the
        // halved sample count.
        case 16: return stereo ? ReverseFrames64(buffer, samples / 2) : ReverseFrames32Mono(buffer, samples);
    }
    // Other formats leave the buffer as it is and report 0.
    return 0;
}

void Interleave16(const int16_t* left, const int16_t* right, int16_t* destination, int32_t count) {
    if (count <= 0) return;
    // The count covers both channels, so each side supplies half of it; an odd last value is
    // ignored.
    for (int32_t i = 0; i < count / 2; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

void Deinterleave16(const int16_t* source, int16_t* left, int16_t* right, int32_t count) {
    if (count < 1) return;
    // Reads the same layout back: a count of 8 fills 4 values on each side.
    for (int32_t i = 0; i < count / 2; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

void DeinterleaveFloat(const float* source, float* left, float* right, int32_t count) {
    for (int32_t i = 0; i < count / 2; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

void MonoSum16(int16_t* buffer, int32_t count) {
    if (count <= 0) return;
    for (int32_t i = 0; i < count / 2; ++i) {
        // Each sample is halved before the addition, so the sum cannot leave 16 bits: 32767 twice
        // gives 16383 + 16383 = 32766. Each half rounds down on its own, so 1 and 1 give 0.
        const int16_t m = static_cast<int16_t>((buffer[2 * i] >> 1) + (buffer[2 * i + 1] >> 1));
        buffer[2 * i] = buffer[2 * i + 1] = m;
    }
}

void InvertFirstChannel16(int16_t* buffer, int32_t frames) {
    if (frames <= 0) return;
    for (int32_t i = 0; i < frames; ++i) {
        const int16_t v = buffer[2 * i];
        // -32768 has no positive counterpart in 16 bits and is therefore left as it is.
        if (v != -32768) buffer[2 * i] = static_cast<int16_t>(-v);
    }
}

void GainRampKernel16(int16_t* buffer, int32_t count, int32_t g0, int32_t g1) {
    if (!buffer || count <= 0) return;
    RampStepper r(g0, g1, count);
    ClipCounters& clips = GetClipCounters();
    for (int32_t i = 0; i < count; ++i) {
        // 65536 is unity gain. The first value gets g0 itself, since the step follows the
        // multiplication, and the gain moves with each value, not each frame: in interleaved
        // stereo, right is one step ahead of left.
        const int64_t v = (static_cast<int64_t>(buffer[i]) * r.gain) >> 16;
        if (v > 32767 || v < -32768) {
            buffer[i] = v > 0 ? 32767 : -32768;
            // Clipping is counted only when the ramp rises or stays level. The kernel does not
            // know which channel a value belongs to, so both counters go up.
            if (r.rising) {
                ++clips.left;
                ++clips.right;
            }
        } else {
            buffer[i] = static_cast<int16_t>(v);
        }
        r.Step();
    }
}

void GainRampKernel24(uint8_t* buffer, int32_t count, int32_t g0, int32_t g1) {
    if (!buffer || count <= 0) return;
    RampStepper r(g0, g1, count);
    for (int32_t i = 0; i < count; ++i) {
        // Multiplied in 64 bits, as 24 bits times a gain of 65536 needs more than 32. Nothing is
        // limited here: gains from 0 to 65536 keep the result within 24 bits.
        Store24(buffer + 3 * i, static_cast<int32_t>((static_cast<int64_t>(Load24(buffer + 3 * i)) * r.gain) >> 16));
        r.Step();
    }
}

void GainRampKernel32(int32_t* buffer, int32_t count, int32_t g0, int32_t g1) {
    if (!buffer || count <= 0) return;
    RampStepper r(g0, g1, count);
    for (int32_t i = 0; i < count; ++i) {
        // Same 1/65536 gain scale; the product needs 64 bits and is cut back to 32 after the
        // shift.
        buffer[i] = static_cast<int32_t>((static_cast<int64_t>(buffer[i]) * r.gain) >> 16);
        r.Step();
    }
}

// Ramp ends b and c are in units of 1/16384 of d, which is itself on the kernel's scale: with d =
// 65536, b = 8192 gives a gain of 32768, one half.
void GainRampScaled16(int16_t* buffer, int32_t count, int32_t b, int32_t c, double d) {
    GainRampKernel16(buffer, count, static_cast<int32_t>(d * b / 16384), static_cast<int32_t>(d * c / 16384));
}
void GainRampScaled24(uint8_t* buffer, int32_t count, int32_t b, int32_t c, double d) {
    GainRampKernel24(buffer, count, static_cast<int32_t>(d * b / 16384), static_cast<int32_t>(d * c / 16384));
}
void GainRampScaled32(int32_t* buffer, int32_t count, int32_t b, int32_t c, double d) {
    GainRampKernel32(buffer, count, static_cast<int32_t>(d * b / 16384), static_cast<int32_t>(d * c / 16384));
}

void ConstantGain16(int16_t* buffer, int32_t count, int32_t g) {
    ClipCounters& clips = GetClipCounters();
    for (int32_t i = 0; i < count; ++i) {
        const int64_t v = (static_cast<int64_t>(buffer[i]) * g) >> 16;
        if (v > 32767 || v < -32768) {
            buffer[i] = v > 0 ? 32767 : -32768;
            // Tells the channel from the address: a value on a multiple of 4 bytes counts as left.
            // That holds only if the stereo frames start on such a multiple.
            const bool first = (reinterpret_cast<uintptr_t>(buffer + i) & 2) == 0;
            ++(first ? clips.left : clips.right);
        } else {
            buffer[i] = static_cast<int16_t>(v);
        }
    }
}

namespace {

inline void Put16(int16_t* d, int32_t v, bool replace, bool saturate, std::atomic<int32_t>& clip) {
    if (replace) *d = static_cast<int16_t>(v);
    else if (saturate) *d = Saturate16(*d + v, clip);
    else *d = static_cast<int16_t>(*d + v);
}

template <bool RampLeft>
void StereoRamp16(const int16_t* s, int16_t* d, int32_t frames, int32_t a, int32_t b, int32_t shift, int32_t replace) {
    if (frames <= 0) return;
    ClipCounters& clips = GetClipCounters();
    // The 16-bit gain goes to the top half of a 32-bit word, which leaves 16 bits of fraction for
    // the steps. With the shift by 31 below, a = 16384 means one half: a sample of 1000 gives 500.
    int32_t g = static_cast<int32_t>(static_cast<uint32_t>(a) << 16);
    const int32_t gEnd = static_cast<int32_t>(static_cast<uint32_t>(b) << 16);
    // The difference is taken in 64 bits because the two ends can lie further apart than 32 bits
    // hold. From 0 to 16384 in 4 frames the factors are 0, 1/8, 1/4 and 3/8; the end value is left
    // to the next block.
    const int32_t step = static_cast<int32_t>((static_cast<int64_t>(gEnd) - g) / frames);
    for (int32_t i = 0; i < frames; ++i) {
        // Both channels are lowered by the shift, but only the one chosen by RampLeft also gets
        // the moving gain.
        const int32_t l = s[2 * i] >> shift, r = s[2 * i + 1] >> shift;
        const int32_t ramped = static_cast<int32_t>((static_cast<int64_t>(RampLeft ? l : r) * g) >> 31);
        if (replace) {
            d[2 * i] = static_cast<int16_t>(RampLeft ? ramped : l);
            d[2 * i + 1] = static_cast<int16_t>(RampLeft ? r : ramped);
        } else if (RampLeft) {
            d[2 * i] = static_cast<int16_t>(d[2 * i] + ramped);
            d[2 * i + 1] = static_cast<int16_t>(d[2 * i + 1] + r);
        } else {
            d[2 * i] = Saturate16(d[2 * i] + l, clips.left);
            d[2 * i + 1] = static_cast<int16_t>(d[2 * i + 1] + ramped);
        }
        g += step;
    }
}

template <bool RampLeft>
void MonoRamp16(const int16_t* s, int16_t* d, int32_t frames, int32_t a, int32_t b, int32_t shift, int32_t replace) {
    if (frames <= 0) return;
    // Gains are scaled as in StereoRamp16.
    int32_t g = static_cast<int32_t>(static_cast<uint32_t>(a) << 16);
    const int32_t gEnd = static_cast<int32_t>(static_cast<uint32_t>(b) << 16);
    const int32_t step = static_cast<int32_t>((static_cast<int64_t>(gEnd) - g) / frames);
    for (int32_t i = 0; i < frames; ++i) {
        // One source value feeds both sides of a frame. Source and target must not be the same
        // block, because writing frame 0 would overwrite the input of frame 1.
        const int32_t x = s[i] >> shift;
        const int32_t ramped = static_cast<int32_t>((static_cast<int64_t>(x) * g) >> 31);
        const int32_t l = RampLeft ? ramped : x, r = RampLeft ? x : ramped;
        if (replace) {
            d[2 * i] = static_cast<int16_t>(l);
            d[2 * i + 1] = static_cast<int16_t>(r);
        } else {
            d[2 * i] = static_cast<int16_t>(d[2 * i] + l);
            d[2 * i + 1] = static_cast<int16_t>(d[2 * i + 1] + r);
        }
        g += step;
    }
}

}  // namespace

void MixBalance16(const int16_t* s, int16_t* d, int32_t count, int32_t balance, int32_t shift, int32_t replace) {
    if (count <= 0) return;
    ClipCounters& clips = GetClipCounters();
    // Only the low 16 bits of the balance count, read as signed.
    const int32_t b = static_cast<int16_t>(balance);
    for (int32_t i = 0; i < count / 2; ++i) {
        int32_t l = s[2 * i] >> shift, r = s[2 * i + 1] >> shift;
        // Balance lowers the side it moves away from and leaves the other alone: b = 16384 halves
        // the left, b = -16384 halves the right, and 0 changes neither.
        if (b > 0) l = ((32768 - b) * l) >> 15;
        if (b < 0) r = ((b + 32768) * r) >> 15;
        Put16(d + 2 * i, l, replace, true, clips.left);
        Put16(d + 2 * i + 1, r, replace, true, clips.right);
    }
}

void MixBalanceRampLeft16(const int16_t* s, int16_t* d, int32_t frames, int32_t a, int32_t b, int32_t shift,
                          int32_t replace) {
    StereoRamp16<true>(s, d, frames, a, b, shift, replace);
}

void MixBalanceRampRight16(const int16_t* s, int16_t* d, int32_t frames, int32_t a, int32_t b, int32_t shift,
                           int32_t replace) {
    StereoRamp16<false>(s, d, frames, a, b, shift, replace);
}

void MixBalanceFloat(const float* s, float* d, int32_t count, int32_t balance, int32_t, int32_t replace) {
    if (count <= 0) return;
    const int32_t b = static_cast<int16_t>(balance);
    const float gl = b > 0 ? (32768 - b) / 32768.0f : 1.0f;
    const float gr = b < 0 ? (32768 + b) / 32768.0f : 1.0f;
    // Centred and in place there is nothing to do; this comes before the loop so that the block is
    // not rewritten with its own values.
    if (b == 0 && s == d) return;
    for (int32_t i = 0; i < count / 2; ++i) {
        const float l = s[2 * i] * gl, r = s[2 * i + 1] * gr;
        // In place, the scaled value replaces the sample even without replace, since adding would
        // put the original on top of its own scaled copy.
        if (replace || s == d) {
            d[2 * i] = l;
            d[2 * i + 1] = r;
        } else {
            d[2 * i] += l;
            d[2 * i + 1] += r;
        }
    }
}

void MixChannelGains16(const int16_t* s, int16_t* d, int32_t count, float left, float right, int32_t replace) {
    if (count <= 0) return;
    for (int32_t i = 0; i < count / 2; ++i) {
        // 32768 stands for unity gain, so left = 16384 halves a sample. The conversion drops the
        // fraction towards zero: a sample of -3 gives -1, where a right shift would give -2.
        const int32_t l = static_cast<int32_t>(s[2 * i] * left * (1.0f / 32768.0f));
        const int32_t r = static_cast<int32_t>(s[2 * i + 1] * right * (1.0f / 32768.0f));
        if (replace || s == d) {
            d[2 * i] = static_cast<int16_t>(l);
            d[2 * i + 1] = static_cast<int16_t>(r);
        } else {
            d[2 * i] = static_cast<int16_t>(d[2 * i] + l);
            d[2 * i + 1] = static_cast<int16_t>(d[2 * i + 1] + r);
        }
    }
}

void MixChannelGainsFloat(const float* s, float* d, int32_t count, float left, float right, int32_t replace) {
    if (count <= 0) return;
    // The same gain scale as in MixChannelGains16, worked out once before the loop.
    const float gl = left * (1.0f / 32768.0f), gr = right * (1.0f / 32768.0f);
    for (int32_t i = 0; i < count / 2; ++i) {
        const float l = s[2 * i] * gl, r = s[2 * i + 1] * gr;
        // Source and target being one block forces replacement here too.
        if (replace || s == d) {
            d[2 * i] = l;
            d[2 * i + 1] = r;
        } else {
            d[2 * i] += l;
            d[2 * i + 1] += r;
        }
    }
}

void MixMonoBalance16(const int16_t* s, int16_t* d, int32_t count, int32_t balance, int32_t shift, int32_t replace) {
    if (count <= 0) return;
    const int32_t b = static_cast<int16_t>(balance);
    for (int32_t i = 0; i < count / 2; ++i) {
        const int32_t x = s[i] >> shift;
        int32_t l = x, r = x;
        bool writeLeft = true, writeRight = true;
        // At either end of the range the far side is not written at all, so it keeps its old
        // content even with replace set, and the near side gets x in full.
        if (b == 32767) writeLeft = false;
        else if (b == -32768) writeRight = false;
        else if (b > 0) l = ((32768 - b) * x) >> 15;
        else if (b < 0) r = ((32768 + b) * x) >> 15;
        // The source has one value per frame, so count / 2 values are read while count values of
        // the target are covered.
        if (writeLeft) d[2 * i] = static_cast<int16_t>(replace ? l : d[2 * i] + l);
        if (writeRight) d[2 * i + 1] = static_cast<int16_t>(replace ? r : d[2 * i + 1] + r);
    }
}

void MixMonoRampLeft16(const int16_t* s, int16_t* d, int32_t frames, int32_t a, int32_t b, int32_t shift,
                       int32_t replace) {
    MonoRamp16<true>(s, d, frames, a, b, shift, replace);
}

void MixMonoRampRight16(const int16_t* s, int16_t* d, int32_t frames, int32_t a, int32_t b, int32_t shift,
                        int32_t replace) {
    MonoRamp16<false>(s, d, frames, a, b, shift, replace);
}

// This kernel can only add to the target, and the shift argument is ignored.
void MixMonoBalanceFloat(const float* s, float* d, int32_t count, int32_t balance, int32_t) {
    if (count <= 0) return;
    const int32_t b = static_cast<int16_t>(balance);
    for (int32_t i = 0; i < count / 2; ++i) {
        const float x = s[i];
        // As in the 16-bit kernel, the far side is skipped at the ends of the range.
        if (b == 32767) {
            d[2 * i + 1] += x;
        } else if (b == -32768) {
            d[2 * i] += x;
        } else {
            // In between, only the far side is scaled: b = 16384 adds half of x on the left and
            // all of it on the right.
            d[2 * i] += b > 0 ? x * (32768 - b) * (1.0f / 32768.0f) : x;
            d[2 * i + 1] += b < 0 ? x * (32768 + b) * (1.0f / 32768.0f) : x;
        }
    }
}
