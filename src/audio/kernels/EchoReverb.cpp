// Echo and reverb kernels.
#include "audio/kernels/EchoReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/render/RenderGlobals.h"
#include "engine/base/Messages.h"
#include "platform/os/threads/Sync.h"

// Applies a track's delay effect in place to a block of 16-bit or float audio, or hands the block
// to the reverberator when the mode is 4. The public entry points are thin typed fronts to two
// templates, Echo and Reverb, which pick integer or floating arithmetic by the size of a value.
// Both keep their delay lines and positions in the caller's records, so consecutive blocks of a
// signal must come in order with the same records. Reverb holds the lock returned here while it
// touches its buffer; the plain echo modes run without it.
plat::os::CriticalSection& EchoLock() {
    static plat::os::CriticalSection cs;
    return cs;
}

namespace {


// Clamps to the 16-bit range and counts the overload for the channel, side 0 being left: 40000
// becomes 32767 with one clip counted. Echo also sends values it stores in its line through here,
// so one input value can raise the counter more than once.
inline int32_t Sat16(int32_t v, int side) {
    if (v > 32767 || v < -32768) {
        (side ? GetClipCounters().right : GetClipCounters().left)++;
        return v > 0 ? 32767 : -32768;
    }
    return v;
}

// Multi-tap offsets (fractions of half the delay) and gains.
constexpr double kTapFraction[5] = {0.29, 0.15, 0.12, 0.16, 0.27};
constexpr double kTapGain[5] = {0.3, -0.25, 0.16, -0.09, 0.07};
// The gains times 100000 for the integer path, which divides them by 32768. With feed16 the first
// tap comes to 30000 x 0.4 / 32768, about 0.366 at full level, against 0.3 x 1.2 = 0.36 in the
// float path.
constexpr int32_t kTapGain16[5] = {30000, -25000, 16000, -9000, 7000};

template <class T>
void Echo(EchoSettings* e, T* data, int32_t frames, int32_t channels, HallState* reverb, int32_t mono) {
    constexpr bool is16 = sizeof(T) == 2;
    if (!e || !data || frames < 1) return;
    // The delay length counts values of the data's own layout: interleaved stereo keeps it
    // even so that a value comes back on its own channel; one value a frame needs no rounding.
    const bool stereo = !mono && channels != 1;
    const int32_t delay = stereo ? e->delayLength & ~1 : e->delayLength;
    // This test comes before the mode is looked at, so mode 4 also leaves the audio unchanged when
    // the echo has no delay buffer or too short a delay.
    if (delay < 2 || !e->buffer || e->bufferSize <= 0) return;
    const int32_t wet = e->wet;
    const int32_t dry = (e->flags & 0x8) ? 32767 - wet : e->dry;
    if (e->mode == 4) {
        // Wet 0 with full dry would only return the input, so the reverberator is not run and its
        // lines stand still.
        if (wet > 0 || dry < 32767) {
            const int32_t count = (mono || channels == 1) ? frames : 2 * frames;
            if constexpr (is16)
                ProcessReverb16(reverb, wet, data, count, channels, mono, dry);
            else
                ProcessReverbFloat(reverb, wet, data, count, channels, mono, dry);
        }
        return;
    }
    T* line = static_cast<T*>(e->buffer);
    const int32_t len = e->bufferSize / static_cast<int32_t>(sizeof(T));
    // The write pointer and the taps reach almost delay values ahead; in a shorter line they would
    // wrap onto values still waiting to be read.
    if (len < delay) {
        InternalFailure("Echo: delay longer than its buffer", __FILE__, __LINE__, 0);
        return;
    }
    const int32_t values = stereo ? 2 * frames : frames;
    const int32_t stride = mono ? 1 : (channels == 1 ? 2 : 1);
    const int32_t valuesPerFrame = stereo ? 2 : 1;
    const bool cross = (e->flags & 0x2) && stereo;
    // A C++ remainder keeps the sign of its left operand, so the length is added and the remainder
    // taken again: with len 10, -1 gives 9. This also brings a stored position back into range
    // after the buffer has become smaller.
    auto wrap = [len](int64_t p) { return static_cast<int32_t>(((p % len) + len) % len); };
    int32_t pos = wrap(e->writePosition);
    int32_t rd = wrap(pos + (cross ? 1 : 0));
    // The write pointer runs delay - 2 values ahead of the uncrossed read position, an even
    // distance in stereo, so a value returns on its own channel. With cross the read pointer
    // starts one value further on, the distance becomes odd and the echo comes out on the other
    // side.
    int32_t wr = wrap(pos + delay - 2);
    const double w = wet / 32767.0, d = dry / 32767.0, f = e->level / 32767.0;

    // Tap offsets relative to the previous tap, in values.
    int32_t tapStep[5];
    for (int t = 0; t < 5; ++t) {
        // Truncating in frames before multiplying back keeps stereo steps even: delay 1010 is 505
        // frames, 0.29 of that is 146, so the step is 292 values.
        tapStep[t] = static_cast<int32_t>(kTapFraction[t] * (delay / valuesPerFrame)) * valuesPerFrame;
        // The running offsets of taps 0 and 2 become odd while those of 1, 3 and 4 stay even, so
        // just the two odd ones land on the opposite channel.
        if (cross) tapStep[t] += (t == 0 || t == 2) ? 1 : (t == 1 || t == 3) ? -1 : 0;
    }
    const int32_t feed16 = static_cast<int32_t>(0.4 * e->level);

    for (int32_t i = 0; i < values; ++i) {
        T& v = data[static_cast<int64_t>(i) * stride];
        const int side = stereo ? (i & 1) : 0;
        if constexpr (is16) {
            const int32_t x = v, r = line[rd];
            const int32_t g = (e->level * r) >> 15;
            int32_t y;
            switch (e->mode) {
                case 0:
                    // With no dry signal this mode behaves as mode 3: the output is the delayed
                    // value at the echo level, and wet is not applied.
                    if (dry > 0) {
                        line[wr] = static_cast<int16_t>(x);
                        y = Sat16(((wet * g) >> 15) + ((dry * x) >> 15), side);
                        break;
                    }
                    [[fallthrough]];
                case 3:
                    line[wr] = static_cast<int16_t>(x);
                    y = g;
                    break;
                case 1:
                    // Storing the echo together with the input makes it come round again, scaled
                    // by level on each pass.
                    line[wr] = static_cast<int16_t>(Sat16(g + x, side));
                    y = Sat16(((wet * g) >> 15) + ((dry * x) >> 15), side);
                    break;
                default: {  // multi-tap
                    y = Sat16(((wet * g) >> 15) + ((dry * x) >> 15), side);
                    const int32_t s = Sat16(g + x, side);
                    int32_t tp = rd;
                    for (int t = 0; t < 5; ++t) {
                        tp = wrap(int64_t{tp} + tapStep[t]);
                        const int32_t add = static_cast<int32_t>((int64_t{kTapGain16[t]} * feed16 / 32768 * s) >> 15);
                        // The last tap lies farthest ahead and reaches a slot first, so it
                        // overwrites what the previous pass left there; the nearer taps then add
                        // to it before the read pointer arrives. Adding here as well would let old
                        // content build up from pass to pass.
                        line[tp] = static_cast<int16_t>(t < 4 ? Sat16(line[tp] + add, side) : Sat16(add, side));
                    }
                    break;
                }
            }
            v = static_cast<int16_t>(y);
        } else {
            const double x = v, r = line[rd];
            double y;
            switch (e->mode) {
                case 0:
                    if (dry > 0) {
                        line[wr] = static_cast<float>(x);
                        y = w * f * r + d * x;
                        break;
                    }
                    [[fallthrough]];
                case 3:
                    line[wr] = static_cast<float>(x);
                    y = f * r;
                    break;
                case 1: {
                    const double g = f * r;
                    line[wr] = static_cast<float>(g + x);
                    y = w * g + d * x;
                    break;
                }
                default: {
                    const double g = f * r;
                    y = w * g + d * x;
                    const double s = g + x;
                    int32_t tp = rd;
                    for (int t = 0; t < 5; ++t) {
                        tp = wrap(int64_t{tp} + tapStep[t]);
                        const double add = kTapGain[t] * 1.2 * f * s;
                        line[tp] = static_cast<float>(t < 4 ? line[tp] + add : add);
                    }
                    break;
                }
            }
            v = static_cast<float>(y);
        }
        rd = rd + 1 == len ? 0 : rd + 1;
        wr = wr + 1 == len ? 0 : wr + 1;
    }
    // Keep the position of the uncrossed read pointer, so that the next block
    // continues on the same channel parity.
    e->writePosition = wrap(int64_t{rd} - (cross ? 1 : 0));
}

template <class T>
void Reverb(HallState* rv, int32_t wet, T* data, int32_t count, int32_t channels, int32_t mono, int32_t dryLevel) {
    constexpr bool is16 = sizeof(T) == 2;
    if (!rv || !data || count <= 0) return;
    plat::os::CsLock lock(EchoLock());
    // Tested under the lock, since the hall may have been freed by its holder until the lock was
    // gained.
    if (!rv->buffer) return;
    int64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        if (rv->delayLengths[i] < 1) {
            InternalFailure("Reverb: a delay line has no length", __FILE__, __LINE__, 0);
            return;
        }
        total += rv->delayLengths[i];
    }
    // The lines lie end to end, so their sum must fit or the last indices would leave the buffer.
    // The sum is 64-bit so that large lengths cannot wrap it round and pass.
    if (total > rv->totalLength) {
        InternalFailure("Reverb: delay lines longer than the buffer", __FILE__, __LINE__, 0);
        return;
    }
    if (rv->totalLength > 0) {
        // Evenly spaced probes stand for the whole buffer: 10000 floats give a step of 79 and 127
        // probes. When their magnitudes add up to next to nothing, the tail is cut to exact zero,
        // so the feedback does not keep circulating ever smaller numbers.
        const int32_t step = rv->totalLength / 128 + 1;
        double sum = 0.0;
        for (int32_t i = 0; i < rv->totalLength; i += step) sum += std::fabs(rv->buffer[i]);
        if (sum < 0.00001) {
            std::memset(rv->buffer, 0, sizeof(float) * static_cast<size_t>(rv->totalLength));
            std::memset(rv->dampingStates, 0, sizeof rv->dampingStates);
        }
    } else {
        std::memset(rv->dampingStates, 0, sizeof rv->dampingStates);
    }
    rv->wetComplement = 1.0f - wet / 32767.0f;
    const float W = 1.0f - rv->wetComplement;
    const float dry = dryLevel < 0 ? rv->wetComplement : dryLevel / 32767.0f;
    int32_t start[16];
    for (int i = 0, s = 0; i < 16; ++i) {
        start[i] = s;
        s += rv->delayLengths[i];
        // A position beyond its line, as after the line was shortened, would reach into the
        // neighbouring line, so it starts again at 0.
        if (rv->positions[i] < 0 || rv->positions[i] >= rv->delayLengths[i]) rv->positions[i] = 0;
    }
    const bool stereo = !mono && channels != 1;
    const int32_t frames = stereo ? count / 2 : count;
    const int32_t stride = stereo ? 2 : (mono ? 1 : 2);
    float* buf = rv->buffer;
    const float damp = rv->damping, apg = rv->allpassGain, cm = rv->crossFactor;
    auto store = [&](T& dst, float v, int side) {
        if constexpr (is16) {
            if (v > 32767.0f || v < -32768.0f) {
                (side ? GetClipCounters().right : GetClipCounters().left)++;
                v = v > 0 ? 32767.0f : -32768.0f;
            }
            dst = static_cast<int16_t>(v);
        } else {
            dst = v;
        }
    };
    for (int32_t k = 0; k < frames; ++k) {
        int32_t idx[16];
        for (int i = 0; i < 16; ++i) {
            idx[i] = start[i] + rv->positions[i];
            if (++rv->positions[i] >= rv->delayLengths[i]) rv->positions[i] = 0;
        }
        T* p = data + static_cast<int64_t>(k) * stride;
        const float L = static_cast<float>(p[0]);
        const float R = stereo ? static_cast<float>(p[1]) : 0.0f;
        float sL = 0.0f, sR = 0.0f;
        for (int c = 0; c < 6; ++c) {
            const float t = buf[idx[c]];
            // A one-pole low-pass in the feedback path: damping 1 passes t unchanged, and a
            // smaller value makes high frequencies die away sooner. With damping 0.25, t 1 and
            // state 0, the state becomes 0.25. The sum below takes t itself, undamped.
            rv->dampingStates[c] = damp * t + (1.0f - damp) * rv->dampingStates[c];
            buf[idx[c]] = L - rv->dampingStates[c] * rv->combGains[c];
            sL += t;
        }
        if (stereo) {
            for (int c = 6; c < 12; ++c) {
                const float t = buf[idx[c]];
                rv->dampingStates[c] = damp * t + (1.0f - damp) * rv->dampingStates[c];
                buf[idx[c]] = R - rv->dampingStates[c] * rv->combGains[c];
                sR += t;
            }
        }
        sL /= 6.0f;
        for (int a = 12; a < 14; ++a) {
            const float v = buf[idx[a]];
            // The line needs the incoming sL, so it is written before sL is replaced.
            buf[idx[a]] = (sL + v) * apg;
            sL = v - sL;
        }
        if (stereo) {
            sR /= 6.0f;
            for (int a = 14; a < 16; ++a) {
                const float v = buf[idx[a]];
                buf[idx[a]] = (sR + v) * apg;
                sR = v - sR;
            }
            // With crossFactor 1 each output takes its own channel's reverberation, with 0.5 an
            // equal mix and with 0 the opposite channel's. L and R were copied beforehand, so
            // storing p[0] does not disturb the second output.
            store(p[0], W * (sR * (1.0f - cm) + cm * sL) + dry * L, 0);
            store(p[1], W * (sL * (1.0f - cm) + cm * sR) + dry * R, 1);
        } else {
            store(p[0], W * sL + dry * L, 0);
        }
    }
}

}  // namespace

void ProcessEcho16(EchoSettings* e, int16_t* d, int32_t frames, int32_t ch, HallState* rv, int32_t mono) {
    Echo(e, d, frames, ch, rv, mono);
}
void ProcessEchoFloat(EchoSettings* e, float* d, int32_t frames, int32_t ch, HallState* rv, int32_t mono) {
    Echo(e, d, frames, ch, rv, mono);
}
void ProcessReverb16(HallState* rv, int32_t wet, int16_t* d, int32_t count, int32_t ch, int32_t mono, int32_t dry) {
    Reverb(rv, wet, d, count, ch, mono, dry);
}
void ProcessReverbFloat(HallState* rv, int32_t wet, float* d, int32_t count, int32_t ch, int32_t mono, int32_t dry) {
    Reverb(rv, wet, d, count, ch, mono, dry);
}
