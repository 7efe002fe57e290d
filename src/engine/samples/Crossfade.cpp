// Crossfades of one sample into another through virtual sample pointers.
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"

namespace {
// Fade-out gain from 2^31 and fade-in gain from 0, moving 2^31 / count a step; each
// output is ((in >> 16) x source + (out >> 16) x target) >> 15 in 32-bit arithmetic.
void FixedPointKernel(VPointer* tr, VPointer* sr, VPointer* tw, int64_t count) {
    // The division rounds down, so the fade-out gain cannot drop below zero: a count of 3 gives a
    // step of 715827882 and leaves 2 after the last step. The count is the divisor and must not be
    // zero.
    const int64_t step = (int64_t{1} << 31) / count;
    // Both gains are 64-bit because 2^31 does not fit in a signed 32-bit value.
    int64_t out = int64_t{1} << 31, in = 0;
    for (int64_t i = 0; i < count && KeepRunning; ++i) {
        const int32_t t = static_cast<int32_t>(ReadPointerValue(tr));
        const int32_t s = static_cast<int32_t>(ReadPointerValue(sr));
        // With a count of 2, the second step has both gains at 2^30, or 16384 after the shift; s =
        // 1000 and t = 3000 then give 65536000 >> 15 = 2000.
        const int32_t v = static_cast<int32_t>(((in >> 16) * s + (out >> 16) * t) >> 15);
        WritePointerValue(tw, static_cast<float>(v));
        out -= step;
        in += step;
    }
}
}  // namespace

void CrossfadeKernel8(VPointer* tr, VPointer* sr, VPointer* tw, int64_t count) { FixedPointKernel(tr, sr, tw, count); }
void CrossfadeKernel16(VPointer* tr, VPointer* sr, VPointer* tw, int64_t count) { FixedPointKernel(tr, sr, tw, count); }

void CrossfadeIntoSample(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count) {
    if (!source || !target) return;
    const int32_t width = source->si_ElementBytes;
    if (count > 0 && (width == 1 || width == 2 || width == 4)) {
        // The target is read and written through separate pointers at the same position. Each step
        // reads before it writes, so the fade mixes the target's old values.
        VPointer* tr = CreateSamplePointer(target, position, VP_READ, "Crossfade", __LINE__, 0);
        VPointer* sr = CreateSamplePointer(source, 0, VP_READ, "Crossfade", __LINE__, 0);
        VPointer* tw = CreateSamplePointer(target, position, VP_WRITE, "Crossfade", __LINE__, 0);
        if (tr && sr && tw) {
            if (width == 1) {
                CrossfadeKernel8(tr, sr, tw, count);
            } else if (width == 2) {
                CrossfadeKernel16(tr, sr, tw, count);
            } else {
                // With a count of 4 the source gains are 0, 0.25, 0.5 and 0.75, so the last value
                // still holds a quarter of the target.
                const double step = 1.0 / static_cast<double>(count);
                double out = 1.0, in = 0.0;
                for (int64_t i = 0; i < count && KeepRunning; ++i) {
                    const double t = ReadPointerValue(tr);
                    const double s = ReadPointerValue(sr);
                    WritePointerDithered(tw, static_cast<float>(in * s + out * t));
                    out -= step;
                    in += step;
                }
            }
        }
        // Any of the three pointers may be missing, so each is tested on its own.
        if (tw) DeleteVPointer(tw);
        if (sr) DeleteVPointer(sr);
        if (tr) DeleteVPointer(tr);
    }
    if (target->si_PeakSample) CalcCoarsePeaks(target, 0, 0, 0);
}
