// Track and object pan laws.
#include "audio/kernels/PanLaws.h"

#include <cmath>
#include <cstring>

#include "audio/render/RenderGlobals.h"

namespace {

// Turns a pan position into a left and a right gain and multiplies interleaved stereo samples by
// that pair. Track panning (StaticPan, MonoToTrack) takes its gains from TrackPanGains and runs
// PanApply in 16-bit or float, as EngineSampleFormat says at the call. Object panning (PanStereo,
// PanTwoChannels) takes its gains from ObjectPanGains and rewrites the block in place, in the type
// of the overload. Nothing is remembered between calls, so a new position applies in full from the
// first frame of a block.
inline int16_t Clip16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Stereo float frames from a source that does not overlap the target: the
// common case of a track's pan, in loops the compiler turns into vector code.
void PanStereoFloatApart(float* __restrict t, const float* __restrict s, int32_t frames, float gl, float gr,
                         bool copy) {
    if (gl == 1.0f && gr == 1.0f) {
        // Unity on both sides (the centre of the plain law): x * 1 is x, so a copy or a sum.
        const int32_t n = 2 * frames;
        if (copy)
            std::memcpy(t, s, sizeof(float) * static_cast<size_t>(n));
        else
            for (int32_t i = 0; i < n; ++i) t[i] += s[i];
        return;
    }
    if (copy) {
        for (int32_t k = 0; k < frames; ++k) {
            t[2 * k] = gl * s[2 * k];
            t[2 * k + 1] = gr * s[2 * k + 1];
        }
    } else {
        for (int32_t k = 0; k < frames; ++k) {
            t[2 * k] += gl * s[2 * k];
            t[2 * k + 1] += gr * s[2 * k + 1];
        }
    }
}

void PanStereoFloatInPlace(float* t, int32_t frames, float gl, float gr) {
    if (gl == 1.0f && gr == 1.0f) return;
    for (int32_t k = 0; k < frames; ++k) {
        t[2 * k] *= gl;
        t[2 * k + 1] *= gr;
    }
}

// Applies the gain pair to interleaved stereo (mono source: one value per frame).
template <class T>
void PanApply(T* t, const T* s, int32_t frames, bool monoSource, double gl, double gr, int32_t headroom, bool copy) {
    // In place, the panned value replaces the sample whatever copy says. A mono source needs a
    // block apart from the target: frame 0 writes values 0 and 1, and value 1 is the input of
    // frame 1.
    const bool inPlace = static_cast<const void*>(t) == static_cast<const void*>(s) && !monoSource;
    if constexpr (sizeof(T) == 4) {
        if (inPlace) return PanStereoFloatInPlace(t, frames, static_cast<float>(gl), static_cast<float>(gr));
        // The __restrict loops may only see blocks that share no value; a partial overlap goes to
        // the frame-by-frame loop below.
        if (!monoSource && (t + 2 * frames <= s || s + 2 * frames <= t))
            return PanStereoFloatApart(t, s, frames, static_cast<float>(gl), static_cast<float>(gr), copy);
    }
    for (int32_t k = 0; k < frames; ++k) {
        const double l = monoSource ? s[k] : s[2 * k];
        const double r = monoSource ? s[k] : s[2 * k + 1];
        if constexpr (sizeof(T) == 2) {
            // Gains get 15 fractional bits: 0.5 becomes 16384, so a sample of 1000 gives 1000 *
            // 16384 >> 15 = 500, or 250 with a headroom of 1.
            const int32_t il = static_cast<int32_t>(gl * 32768.0), ir = static_cast<int32_t>(gr * 32768.0);
            const int64_t yl = (static_cast<int64_t>(l) * il) >> (15 + headroom);
            const int64_t yr = (static_cast<int64_t>(r) * ir) >> (15 + headroom);
            if (copy || inPlace) {
                t[2 * k] = Clip16(yl);
                t[2 * k + 1] = Clip16(yr);
            } else {
                t[2 * k] = Clip16(t[2 * k] + yl);
                t[2 * k + 1] = Clip16(t[2 * k + 1] + yr);
            }
        } else {
            const float yl = static_cast<float>(gl) * static_cast<float>(l);
            const float yr = static_cast<float>(gr) * static_cast<float>(r);
            if (copy || inPlace) {
                t[2 * k] = yl;
                t[2 * k + 1] = yr;
            } else {
                t[2 * k] += yl;
                t[2 * k + 1] += yr;
            }
        }
    }
}

}  // namespace

// With S at 0 or below, only the side away from the pan is lowered: p = 16384 gives 0.5 and 1.0.
// Otherwise both sides sit at c / 32768 in the centre, and the near side climbs towards 1.0 as the
// far one falls: S = 8192 gives 0.75 twice at p = 0, and 0.375 and 0.875 at p = 16384.
void TrackPanGains(int32_t p, int32_t S, double* left, double* right) {
    double l = 1.0, r = 1.0;
    if (S <= 0) {
        if (p > 0) l = (32768.0 - p) / 32768.0;
        if (p < 0) r = (p + 32768.0) / 32768.0;
    } else {
        const double c = 32768.0 - S;
        const double a = std::fabs(p / 32768.0);
        if (p >= 0) {
            l = c * (1.0 - a) / 32768.0;
            r = (c + S * a) / 32768.0;
        } else {
            l = (c + S * a) / 32768.0;
            r = c * (1.0 - a) / 32768.0;
        }
    }
    *left = l;
    *right = r;
}

// The count covers the values of both channels, so half of it is the frame count and an odd last
// value is left alone.
void StaticPan(void* target, int32_t tOff, const void* source, int32_t sOff, int32_t samples, int32_t pan,
               int32_t headroom, int32_t copy, int32_t amount) {
    if (!target || !source || samples <= 0) return;
    double gl, gr;
    TrackPanGains(pan, amount, &gl, &gr);
    if (EngineSampleFormat.load() == kEngineFormat16)
        PanApply(static_cast<int16_t*>(target) + tOff, static_cast<const int16_t*>(source) + sOff, samples / 2, false,
                 gl, gr, headroom, copy != 0);
    else
        PanApply(static_cast<float*>(target) + tOff, static_cast<const float*>(source) + sOff, samples / 2, false, gl,
                 gr, 0, copy != 0);
}

// Here samples is already the frame count, so the target must hold twice as many values after its
// offset.
void MonoToTrack(void* target, int32_t tOff, const void* source, int32_t sOff, int32_t samples, int32_t pan,
                 int32_t headroom, int32_t copy, int32_t amount) {
    if (!target || !source || samples <= 0) return;
    double gl, gr;
    TrackPanGains(pan, amount, &gl, &gr);
    if (EngineSampleFormat.load() == kEngineFormat16)
        PanApply(static_cast<int16_t*>(target) + tOff, static_cast<const int16_t*>(source) + sOff, samples, true, gl,
                 gr, headroom, copy != 0);
    else
        PanApply(static_cast<float*>(target) + tOff, static_cast<const float*>(source) + sOff, samples, true, gl, gr,
                 0, copy != 0);
}

// Both branches meet at 0.6 for x = 0; x = 0.5 gives 0.3 on the left and 0.8 on the right.
void ObjectPanGains(float x, float* left, float* right) {
    if (x >= 0.0f) {
        *left = (1.0f - x) * 0.6f;
        *right = 0.6f + 0.4f * x;
    } else {
        *left = 0.6f - 0.4f * x;
        *right = (x + 1.0f) * 0.6f;
    }
}

void PanStereo(float* d, int32_t frames, float pan) {
    if (!d) return;
    float gl, gr;
    ObjectPanGains(pan, &gl, &gr);
    for (int32_t k = 0; k < frames; ++k) {
        d[2 * k] *= gl;
        d[2 * k + 1] *= gr;
    }
}

void PanStereo(int16_t* d, int32_t frames, float pan) {
    if (!d) return;
    float gl, gr;
    ObjectPanGains(pan, &gl, &gr);
    // A gain of 1.0 becomes 32767, so sample times gain fits 32 bits, and with pan in -1..1 no
    // clipping is needed; a sample of 32767 at full gain comes out as 32766.
    const int32_t il = static_cast<int32_t>(gl * 32767.0f), ir = static_cast<int32_t>(gr * 32767.0f);
    for (int32_t k = 0; k < frames; ++k) {
        d[2 * k] = static_cast<int16_t>((d[2 * k] * il) >> 15);
        d[2 * k + 1] = static_cast<int16_t>((d[2 * k + 1] * ir) >> 15);
    }
}

void PanTwoChannels(float* d, int32_t frames, float b, float dp) {
    if (!d || (b == -1.0f && dp == 1.0f)) return;
    float lb, rb, ld, rd;
    ObjectPanGains(b, &lb, &rb);
    ObjectPanGains(dp, &ld, &rd);
    for (int32_t k = 0; k < frames; ++k) {
        // Both inputs are read first because each output mixes the two.
        const float l = d[2 * k], r = d[2 * k + 1];
        d[2 * k] = lb * l + ld * r;
        d[2 * k + 1] = rb * l + rd * r;
    }
}

void PanTwoChannels(int16_t* d, int32_t frames, float b, float dp) {
    // Returning early keeps hard left plus hard right bit-exact; the loop would scale by 32767 /
    // 32768.
    if (!d || (b == -1.0f && dp == 1.0f)) return;
    float lb, rb, ld, rd;
    ObjectPanGains(b, &lb, &rb);
    ObjectPanGains(dp, &ld, &rd);
    const int32_t ilb = static_cast<int32_t>(lb * 32767.0f), irb = static_cast<int32_t>(rb * 32767.0f);
    const int32_t ild = static_cast<int32_t>(ld * 32767.0f), ird = static_cast<int32_t>(rd * 32767.0f);
    for (int32_t k = 0; k < frames; ++k) {
        const int32_t l = d[2 * k], r = d[2 * k + 1];
        // Two inputs can add up beyond 16 bits: both centred at 32767 give 19659 + 19659 = 39318,
        // which is clipped to 32767.
        d[2 * k] = Clip16((static_cast<int64_t>(l) * ilb >> 15) + (static_cast<int64_t>(r) * ild >> 15));
        d[2 * k + 1] = Clip16((static_cast<int64_t>(l) * irb >> 15) + (static_cast<int64_t>(r) * ird >> 15));
    }
}
