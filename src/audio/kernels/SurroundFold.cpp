// Stereo fold of surround-panned tracks.
#include "audio/kernels/SurroundFold.h"

#include <algorithm>
#include <cmath>

#include "engine/memory/Memory.h"

namespace {
// Mixes a filtered mono sum of a stereo track back into its left and right channels in opposite
// polarity, along with gain-weighted left and right signals. BuildRearSignal writes that sum into
// a process-wide scratch buffer, and MatrixDownmix or MatrixDownmixRamped then reads it by frame
// index. The folds take whatever the buffer holds, so the buffer has to be allocated and the rear
// signal built for the same block before the fold overwrites its input. Float and 16-bit samples
// have separate scratch buffers.
constexpr int kMemScratch = 12;
float* g_float = nullptr;
int64_t g_floatBytes = 0;
int16_t* g_short = nullptr;
int64_t g_shortBytes = 0;
int32_t g_floatValues = 0, g_shortValues = 0;

struct Combined {
    double ll, lr, rl, rr, c;  // L->left, R->left, L->right, R->right, rear weight
};
Combined Combine(const float* g) {
    return {g[0] + 0.7 * g[8], g[1] + 0.7 * g[9], g[2] + 0.7 * g[8], g[3] + 0.7 * g[9], ((g[4] + g[5]) / 2) * 0.7};
}
Combined Combine(const double* g) {
    return {g[0] + 0.7 * g[8], g[1] + 0.7 * g[9], g[2] + 0.7 * g[8], g[3] + 0.7 * g[9], ((g[4] + g[5]) / 2) * 0.7};
}
// The range is symmetric, so -32768 comes out as -32767 and a later sign change cannot overflow.
inline int16_t Sat(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); }
}  // namespace

bool AllocStudioFloatBuffer(int32_t frames) {
    // A live buffer is kept whatever size is asked for; another size needs the free function
    // first.
    if (g_float) return true;
    if (frames <= 0) return false;
    g_floatBytes = static_cast<int64_t>(frames) * 8;
    g_float = static_cast<float*>(MyGlobalAlloc(g_floatBytes, kMemScratch));
    g_floatValues = frames * 2;
    return g_float != nullptr;
}
void FreeStudioFloatBuffer() {
    if (g_float) MyGlobalFree(g_float, g_floatBytes, kMemScratch);
    g_float = nullptr;
    g_floatValues = 0;
}
bool AllocStudioShortBuffer(int32_t frames) {
    if (g_short) return true;
    if (frames <= 0) return false;
    g_shortBytes = static_cast<int64_t>(frames) * 4;
    g_short = static_cast<int16_t*>(MyGlobalAlloc(g_shortBytes, kMemScratch));
    g_shortValues = frames * 2;
    return g_short != nullptr;
}
void FreeStudioShortBuffer() {
    if (g_short) MyGlobalFree(g_short, g_shortBytes, kMemScratch);
    g_short = nullptr;
    g_shortValues = 0;
}
float* StudioFloatBuffer() { return g_float; }
int32_t StudioFloatFrames() { return g_floatValues / 2; }
int16_t* StudioShortBuffer() { return g_short; }

void BuildRearSignal(SurroundRearFilters* f, const float* buffer, int32_t offset, int32_t samples) {
    if (!f || !buffer || !g_float || samples <= 0) return;
    // An odd last value is dropped so that whole frames remain: 7 becomes 6.
    samples = std::min(samples, g_floatValues) & ~1;
    bool silent = true;
    for (int32_t k = 0; k < samples / 2; ++k) {
        // The offset applies to the input alone. The scratch buffer is filled from its start,
        // which is where the folds read it.
        const float s = buffer[offset + 2 * k] + buffer[offset + 2 * k + 1];
        g_float[2 * k] = g_float[2 * k + 1] = s;
        silent = silent && std::fabs(s) < 1e-30f;
    }
    if (silent) return;
    for (EqFilter& s : f->sections) EqBiquadFloat(&s, g_float, samples / 2, 2, 2);
}

void BuildRearSignal(SurroundRearFilters* f, const int16_t* buffer, int32_t offset, int32_t samples) {
    if (!f || !buffer || !g_short || samples <= 0) return;
    samples = std::min(samples, g_shortValues) & ~1;
    bool silent = true;
    for (int32_t k = 0; k < samples / 2; ++k) {
        const int16_t s = Sat(int32_t{buffer[offset + 2 * k]} + buffer[offset + 2 * k + 1]);
        g_short[2 * k] = g_short[2 * k + 1] = s;
        silent = silent && s == 0;
    }
    if (silent) return;
    for (EqFilter& s : f->sections) EqBiquad16(&s, g_short, samples / 2, 2, 2);
}

void MatrixDownmix(float* b, int32_t offset, int32_t samples, const float* g) {
    if (!b || !g || samples <= 0) return;
    const Combined c = Combine(g);
    const bool rear = c.c != 0.0 && g_float;
    for (int32_t k = 0; k < samples / 2; ++k) {
        float* p = b + offset + 2 * k;
        const double L = p[0], R = p[1], r = rear ? g_float[2 * k] : 0.0;
        p[0] = static_cast<float>(L * c.ll + R * c.lr - c.c * r);
        p[1] = static_cast<float>(L * c.rl + R * c.rr + c.c * r);
    }
}

void MatrixDownmix(int16_t* b, int32_t offset, int32_t samples, const float* g) {
    if (!b || !g || samples <= 0) return;
    const Combined c = Combine(g);
    const int64_t ll = static_cast<int64_t>(c.ll * 32767), lr = static_cast<int64_t>(c.lr * 32767);
    const int64_t rl = static_cast<int64_t>(c.rl * 32767), rr = static_cast<int64_t>(c.rr * 32767);
    // 22936.9 is 0.7 x 32767, so g[4] = g[5] = 1 gives 22936.
    const int64_t cr = static_cast<int64_t>((g[4] + g[5]) / 2 * 22936.9);
    const bool rear = cr != 0 && g_short;
    for (int32_t k = 0; k < samples / 2; ++k) {
        int16_t* p = b + offset + 2 * k;
        const int64_t L = p[0], R = p[1], r = rear ? g_short[2 * k] : 0;
        // The gains are scaled by 32767 but the shift divides by 32768, rounding down: at unity
        // gain 1000 becomes 999.
        p[0] = Sat((L * ll + R * lr - r * cr) >> 15);
        p[1] = Sat((L * rl + R * rr + r * cr) >> 15);
    }
}

void MatrixDownmixRamped(float* b, int32_t offset, int32_t samples, const double* start, const double* end) {
    if (!b || !start || !end || samples <= 0) return;
    const Combined s = Combine(start), e = Combine(end);
    const int32_t n = samples / 2;
    for (int32_t k = 0; k < n; ++k) {
        // t stops one step short of 1, so the next block can begin exactly on the end gains: with
        // n = 4 it takes 0, 0.25, 0.5 and 0.75.
        const double t = static_cast<double>(k) / n;
        auto at = [&](double a, double z) { return (a + t * (z - a)) / 16384.0; };
        float* p = b + offset + 2 * k;
        const double L = p[0], R = p[1], r = g_float ? g_float[2 * k] : 0.0;
        p[0] = static_cast<float>(L * at(s.ll, e.ll) + R * at(s.lr, e.lr) + at(s.c, e.c) * r);
        p[1] = static_cast<float>(L * at(s.rl, e.rl) + R * at(s.rr, e.rr) - at(s.c, e.c) * r);
    }
}
