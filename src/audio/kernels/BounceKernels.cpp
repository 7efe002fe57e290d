// Block routines of the offline mixdown (peak scans, stereo split and join).
#include "audio/kernels/BounceKernels.h"

#include <cmath>

#include "audio/devices/OutputDevices.h"

// Measures, splits, joins and converts blocks of samples held in the caller's buffers. The peak
// scans take the peak so far and hand back the new one, so a long signal can be scanned block by
// block by feeding each result into the next call. Peaks stay on the 16-bit scale for float data
// too, where 1.0 counts as 32768. The stereo routines move between interleaved pairs, left first,
// and two separate channel buffers.
int32_t BounceTrackMarksSet = 0;

// Both extremes start at the running peak, and the larger magnitude wins. With peak 5000 and the
// values 100 and -20000, hi stays 5000, lo ends at -20000 and the result is 20000. A value of
// -32768 gives 32768, which is why the result is wider than a sample.
int32_t PeakScan16(const int16_t* v, int32_t count, int32_t peak) {
    int32_t hi = peak, lo = peak;
    for (int32_t i = 0; i < count; ++i) {
        if (v[i] > hi) hi = v[i];
        else if (v[i] < lo) lo = v[i];
    }
    return hi > -lo ? hi : -lo;
}

// Float samples may exceed full scale, so 1.5 reports 49152. The final cast cuts off fractions: a
// peak below 1/32768 comes back as 0.
int64_t PeakScanFloat(const float* v, int32_t count, int64_t peak) {
    const float start = static_cast<float>(peak) * (1.0f / 32768.0f);
    float hi = start, lo = start;
    for (int32_t i = 0; i < count; ++i) {
        if (v[i] > hi) hi = v[i];
        else if (v[i] < lo) lo = v[i];
    }
    const float m = hi > -lo ? hi : -lo;
    return static_cast<int64_t>(static_cast<double>(m) * 32768.0);
}

void PeakScanStereo16(const int16_t* v, int32_t count, int32_t* left, int32_t* right) {
    // The count covers the values of both channels. Fewer than two leave the peaks untouched, and
    // an odd last value is ignored.
    if (count < 2) return;
    int32_t hl = *left, ll = *left, hr = *right, lr = *right;
    for (int32_t f = 0; f < count / 2; ++f) {
        const int32_t l = v[2 * f], r = v[2 * f + 1];
        if (l > hl) hl = l;
        else if (l < ll) ll = l;
        if (r > hr) hr = r;
        else if (r < lr) lr = r;
    }
    *left = hl > -ll ? hl : -ll;
    *right = hr > -lr ? hr : -lr;
}

void PeakScanStereoFloat(const float* v, int32_t count, int64_t* left, int64_t* right) {
    if (count < 2) return;
    // The integer peaks are brought to float scale once, so the loop compares samples without
    // converting them.
    const float sl = static_cast<float>(*left) * (1.0f / 32768.0f), sr = static_cast<float>(*right) * (1.0f / 32768.0f);
    float hl = sl, ll = sl, hr = sr, lr = sr;
    for (int32_t f = 0; f < count / 2; ++f) {
        const float l = v[2 * f], r = v[2 * f + 1];
        if (l > hl) hl = l;
        else if (l < ll) ll = l;
        if (r > hr) hr = r;
        else if (r < lr) lr = r;
    }
    *left = static_cast<int64_t>(static_cast<double>(hl > -ll ? hl : -ll) * 32768.0);
    *right = static_cast<int64_t>(static_cast<double>(hr > -lr ? hr : -lr) * 32768.0);
}

void SplitStereo16(const int16_t* s, int16_t* l, int16_t* r, int32_t values) {
    for (int32_t f = 0; f < values / 2; ++f) {
        l[f] = s[2 * f];
        r[f] = s[2 * f + 1];
    }
}

// The words are copied as bit patterns with no conversion.
void SplitStereo32(const uint32_t* s, uint32_t* l, uint32_t* r, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        l[f] = s[2 * f];
        r[f] = s[2 * f + 1];
    }
}

void SplitStereo8(const uint8_t* s, uint8_t* l, uint8_t* r, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        l[f] = s[2 * f];
        r[f] = s[2 * f + 1];
    }
}

void JoinStereo32(const float* l, const float* r, float* t, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        t[2 * f] = l[f];
        t[2 * f + 1] = r[f];
    }
}

// Dividing by 32768, a power of two, is exact in float: -32768 becomes -1.0 and 32767 stays just
// below 1.0.
void StereoShortToFloat(const int16_t* s, float* l, float* r, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        l[f] = static_cast<float>(s[2 * f]) * (1.0f / 32768.0f);
        r[f] = static_cast<float>(s[2 * f + 1]) * (1.0f / 32768.0f);
    }
}

namespace {
int16_t ToShort(float x) {
    const double v = std::nearbyint(static_cast<double>(x) * 32768.0);
    return static_cast<int16_t>(v > 32767.0 ? 32767.0 : v < -32767.0 ? -32767.0 : v);
}
}  // namespace

void StereoFloatToShort(const float* l, const float* r, int16_t* t, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        t[2 * f] = ToShort(l[f]);
        t[2 * f + 1] = ToShort(r[f]);
    }
}

int HasSurroundAuxBus(ProjektInfo* project) { return project && FindSurroundAuxBus(project) ? 1 : 0; }

bool IsFloatBlockSilent(const float* v, int64_t count) {
    // The scan ends at the first value that reaches one 16-bit step; an empty block counts as
    // silent.
    for (int64_t i = 0; i < count; ++i)
        if (std::fabs(v[i]) >= 1.0f / 32768.0f) return false;
    return true;
}
