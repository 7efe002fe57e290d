// The EQ dialogs' sample processor: preview blocks and offline runs of EqSharedDesign.
#include "DSP/filters/EqProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

// Runs sample values through the bands of one shared design, either into a 16-bit device buffer or
// from one sample into another. EqPreviewBlock picks the device slot, sets EqPreviewPosition and
// EqPreviewCount and calls ProcessEqBlock; an offline caller passes a range and a destination
// instead. ProcessEqBlock rebuilds the coefficient records, then filters value by value with
// FilterValue. The filter state lives in those records, so preview blocks must run in order to
// join without a jump. The preview leaves its peaks in file-level variables for GetEqMeterLevels.
EqDesignBlock EqSharedDesign = [] {
    EqDesignBlock b{};
    b.outputGain = 1.0f;
    return b;
}();
int32_t EqBypass = 0;
int32_t EqMetersOn = 0;
void* EqMeterWindow = nullptr;
EqMeter EqMeters[2] = {{0, 0, -100.0f, 8, 0}, {0, 0, -100.0f, 8, 0}};

void SetupEqMeters(plat::win::HWND dialog) {
    plat::win::HWND meter = dialog ? plat::win::GetDlgItem(dialog, 4271) : nullptr;
    plat::win::WINDOWPLACEMENT wp;
    if (!meter || !plat::win::GetWindowPlacement(meter, &wp)) return;
    const auto& r = wp.rcNormalPosition;
    EqMeters[0] = EqMeter{r.left, r.bottom, -100.0f, 8, r.bottom - r.top};
    // A control spanning x 10 to 30 and y 20 to 120 puts the meters at x 10 and 38, with y 120 and
    // height 100.
    EqMeters[1] = EqMeter{r.right + 8, r.bottom, -100.0f, 8, r.bottom - r.top};
}
int32_t EqPreviewPosition = 0;
int32_t EqPreviewCount = 0;

namespace {

constexpr int32_t kFilteringText = 21313;

// Feedback decaying in silence would end in denormal floats, which are slow to compute; cutting at
// 1e-30 stops well above them.
inline float FlushState(float v) { return std::fabs(v) <= 1e-30f ? 0.0f : v; }

// One value through every band of the design on one channel's state (0 or 1).
float FilterValue(EqDesignBlock& d, float x, int32_t channel) {
    for (int32_t k = 0; k < d.count; ++k) {
        EqCoefRecord& r = d.records[k];
        float& x1 = channel ? r.rx1 : r.lx1;
        float& x2 = channel ? r.rx2 : r.lx2;
        float& y1 = channel ? r.ry1 : r.ly1;
        float& y2 = channel ? r.ry2 : r.ly2;
        switch (d.types[k]) {
        case EqLowPass:
        case EqHighPass: {
            // x1 and x2 hold the last two values of the intermediate w here, not past inputs; y1
            // and y2 are not used.
            const float w = x - r.c4 * x1 - r.c5 * x2;
            x = r.gain * w + r.c1 * x1 + r.c2 * x2;
            x2 = x1;
            x1 = w;
            break;
        }
        case EqHighShelf:
        case EqLowShelf: {
            // At input gain 1 the high shelf passes 0 Hz unchanged and scales half the sample rate
            // by 1 + h0; the low shelf does the reverse. With h0 = 1 the shelved end doubles.
            const float a = r.c1, h0 = r.c2;
            const float xk = x * r.gain;
            if (d.types[k] == EqHighShelf)
                x = (1.0f + h0 * (1.0f - a) / 2.0f) * xk + (a + h0 * (a - 1.0f) / 2.0f) * x1 - a * y1;
            else
                x = (1.0f + h0 * (1.0f + a) / 2.0f) * xk + (a + h0 * (1.0f + a) / 2.0f) * x1 - a * y1;
            x1 = xk;
            y1 = FlushState(x);
            break;
        }
        default: {
            const float xk = x * r.gain;
            const float F = r.c2, D = r.c1;
            // A is an all-pass output, and y1 and y2 keep A, not the band's output. The mix below
            // equals xk + (2m - 1)A with m in c4, so m = 0.5 leaves the band neutral.
            const float A = F * xk + (F + 1.0f) * D * x1 + x2 - (F + 1.0f) * D * y1 - F * y2;
            x2 = x1;
            x1 = xk;
            y2 = y1;
            y1 = FlushState(A);
            x = (xk - A) * (1.0f - r.c4) + (xk + A) * r.c4;
            break;
        }
        }
    }
    return x;
}

float g_inPeak = 0.0f, g_outPeak = 0.0f;
float g_inLevel = -100.0f, g_outLevel = -100.0f;

float PeakDb(float peak, float top) {
    // A peak of 0.5 gives about -6 dB; zero has no logarithm and takes the -100 dB floor.
    const float db = peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f;
    return std::clamp(db, -100.0f, top);
}

}  // namespace

void FeedEqMeterLevel(bool output, const void* data, int32_t values, bool isFloat) {
    if (!data || values <= 0) return;
    float peak = 0.0f;
    if (isFloat) {
        const auto* f = static_cast<const float*>(data);
        for (int32_t i = 0; i < values; ++i) peak = std::max(peak, std::fabs(f[i]));
    } else {
        const auto* v = static_cast<const int16_t*>(data);
        for (int32_t i = 0; i < values; ++i) peak = std::max(peak, std::fabs(v[i] / 32768.0f));
    }
    (output ? g_outLevel : g_inLevel) = PeakDb(peak, 0.0f);
}

void GetEqMeterLevels(float* input, float* output) {
    if (input) *input = g_inLevel;
    if (output) *output = g_outLevel;
}

void StartEqProgress(VPointer* pointer, int32_t first, int32_t end, int32_t progress1, int32_t progress2) {
    if (!pointer) return;
    StartProgressForPointer(reinterpret_cast<ProgressPart*>(&pointer->vp_ProgressFrom), first, end, kFilteringText,
                            progress1, progress2, 0);
}

void ProcessEqBlock(SampleInfo* source, SampleInfo* destination, int32_t first, int32_t end, int32_t destPosition,
                    int32_t progress1, int32_t progress2, int16_t* out, int32_t clear, int32_t) {
    if (!source) return;
    const bool preview = out != nullptr;
    const int32_t channels = source->si_Channels;
    const int32_t width = source->si_ElementBytes;
    float h = EqBypass ? 1.0f : EqSharedDesign.outputGain;
    float limit, u;
    if (width == 4) {
        u = 1.0f;
        limit = 32767.0f;
        // The device buffer is 16-bit, so a value of 0.5 must come out as 16384. An offline run
        // keeps the source's scale.
        if (preview && source->si_Bits == 32) h *= 32768.0f;
    } else {
        limit = source->si_MaxValue <= 32768 ? 32767.0f : 1.0f;
        u = 1.0f / 32768.0f;
    }
    const float low = width == 4 ? -32768.0f : -limit;
    const bool meters = preview && EqPreviewCount > 0 && EqMetersOn == 1;
    float inPeak = 0.0f, outPeak = 0.0f;
    BuildEqCoefRecords(&EqSharedDesign, clear);
    auto emit = [&](int16_t* dst, float y) {
        // Clamping comes first because converting an out-of-range float to int16_t is undefined;
        // 40000 becomes 32767.
        y = std::clamp(y, low, limit);
        *dst = static_cast<int16_t>(y);  // truncation toward zero
    };

    const bool passThrough = EqSharedDesign.count == 0 && h == 1.0f;
    // With no bands and unity gain an offline run ends here and writes nothing to the destination.
    if (passThrough && !preview) return;
    VPointer* rd = CreateVPointer(source, preview ? EqPreviewPosition : first, VP_READ, width, "EqProcessor",
                                  __LINE__, 1);
    if (!rd) return;
    VPointer* wr = nullptr;
    if (!preview) {
        wr = CreateVPointer(destination, destPosition, VP_WRITE | VP_PEAKS, destination ? destination->si_ElementBytes : 4,
                            "EqProcessor", __LINE__, 0);
        if (!wr) {
            FreePointer(rd, "EqProcessor", __LINE__);
            return;
        }
        StartEqProgress(wr, first, end, progress1, progress2);
        EqPreviewCount = end - first;
    }
    const bool stereo = channels == 2;
    int32_t done = 0;
    while (done < EqPreviewCount && KeepRunning) {
        const int32_t perStep = stereo ? 2 : 1;
        // Stereo values are interleaved, so c alternates between the left and right state. The
        // start position must therefore fall on a left value.
        for (int32_t c = 0; c < perStep && done < EqPreviewCount; ++c, ++done) {
            const float x = ReadPointerValue(rd);
            float y;
            if (passThrough) {
                y = x * h;
            } else {
                // The filter also runs while bypassed, so its state follows the signal and
                // switching the bypass off does not resume from old values.
                const float filtered = FilterValue(EqSharedDesign, x, c);
                y = (EqBypass ? x : filtered) * h;
            }
            if (preview) {
                if (meters) {
                    inPeak = std::max(inPeak, std::fabs(u * x));
                    // Measured before emit clamps, so for 4-byte samples the output level can show
                    // up to 2 dB above full scale.
                    outPeak = std::max(outPeak, std::fabs(width == 4 ? y / limit : u * y));
                }
                emit(out + done, y);
            } else {
                WritePointerDithered(wr, y);
            }
        }
    }
    FreePointer(rd, "EqProcessor", __LINE__);
    if (wr) FreePointer(wr, "EqProcessor", __LINE__);
    if (meters) {
        const float top = width == 4 ? 2.0f : 0.0f;
        g_inPeak = inPeak;
        g_outPeak = outPeak;
        g_inLevel = PeakDb(inPeak, top);
        g_outLevel = PeakDb(outPeak, top);
    }
}

int EqPreviewBlock(AudioOutUnit* u) {
    if (!u || !u->pu_Project) return 0;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // The slot before pu_NextSlot, wrapping around: next slot 0 of 4 gives 3. Adding count - 1
    // keeps the remainder from going negative.
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    const int32_t values = u->pu_BufferBytes / 2;
    SampleInfo* si = HeadOf<SampleInfo>(&u->pu_Project->pi_TrackList);
    if (!out) return 1;
    std::memset(out, 0, static_cast<size_t>(values) * 2);
    if (si && si->si_Channels > 0) {
        EqPreviewPosition = u->pu_RenderPosition * si->si_Channels;
        // The last blocks of a sample: what is left of it, in values; the rest
        // of the buffer stays silent.
        const int64_t left = si->si_Size - EqPreviewPosition;
        EqPreviewCount = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(values, left)));
        // clear is 0 so the filter state carries over from the previous block; the range arguments
        // are ignored when out is given.
        if (EqPreviewCount > 0) ProcessEqBlock(si, si, 0, u->pu_BufferBytes, 0, 0, 0, out, 0, 0);
    }
    u->pu_RenderPosition += u->pu_Frames;
    return 1;
}
