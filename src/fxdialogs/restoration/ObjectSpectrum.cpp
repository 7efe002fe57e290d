// The spectral simulation's analysis of the audio object the FFT filter works on.
#include "fxdialogs/restoration/ObjectSpectrum.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/restoration/RealtimeNoiseEditor.h"
#include "mixer/MixerWindow.h"

namespace {

// Measures the averaged spectrum of a stretch of one audio object and leaves it in the FFT filter
// effect's buffer 13. AnalyseObjectSpectrum finds the object, has ObjectSpectrumSpan choose the
// stretch in arrangement frames, converts that to source-file frames and reads it into memory with
// ObjReadChannel before the noise analysis runs over it. The buffer is filled only after the
// analysis, so the early returns of 0 write nothing into it.
constexpr int32_t kObjFftLength = 2048, kObjBufferValues = 2048;
constexpr int64_t kObjSpanSeconds = 20;

// `count` values of one channel of `si` from frame `first` (16-bit scale).
std::vector<float> ObjReadChannel(SampleInfo* si, int64_t first, int64_t count, int32_t channel) {
    std::vector<float> out;
    const int32_t ch = std::max(1, si->si_Channels);
    // The pointer is placed by value, not by frame, so a two-channel sample needs twice the frame
    // number.
    VPointer* vp = CreateSamplePointer(si, first * ch, VP_READ, __FILE__, __LINE__, 1);
    // The empty vector is the failure answer; the caller notices it by comparing sizes.
    if (!vp) return out;
    out.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < ch; ++k) {
            // The values of the other channels are read as well, as that is what moves the pointer
            // on to the next frame.
            const float v = ReadPointer16(vp);
            if (k == channel) out[static_cast<size_t>(i)] = v;
        }
    FreePointer(vp, __FILE__, __LINE__);
    return out;
}

}  // namespace

void ObjectSpectrumSpan(const PlayListEntry* o, int64_t position, int64_t span, int64_t* start, int64_t* length) {
    const int64_t begin = o->ple_StartZeit, end = o->ple_EndZeit;
    int64_t s = std::max(position, begin);
    // With a span of 960000 in an object from 0 to 1200000, position 1000000 leaves only 200000
    // frames, so the start moves back to 240000. An object shorter than the span is taken whole
    // from its beginning.
    if (end - s < span) s = std::max(begin, end - span);
    *start = s;
    *length = std::max<int64_t>(0, std::min(span, end - s));
}

int32_t AnalyseObjectSpectrum(DSPA_Engine* e) {
    if (!e) return 0;
    ProjektInfo* pi = GetMixerProject();
    if (!pi) return 0;
    PlayListEntry* o = nullptr;
    if (CAudioEffect* fx = e->Effect(kSlotFftFilterEffect)) o = FindObjectOfEffect(fx, pi);
    // The play position while playing, else the cursor.
    int32_t position = PlaybackActive ? GetPlayPosition(pi) : -1;
    // Catches a stopped transport and also a negative play position.
    if (position < 0) position = pi->pi_RangeInfo.ri_Left;
    if (!o) {
        const auto track = GetRtNoiseEditorServices().currentTrackIndex;
        o = GetObjectAt(pi, track ? track(pi) : 0, position);
    }
    if (!o || !o->ple_Source) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList);
    if (!first || first->si_Channels < 1) return 0;
    float* buffer = GetFilterEditorBuffer(e->Link(), 13, kObjBufferValues * static_cast<int32_t>(sizeof(float)));
    if (!buffer) return 0;
    const int32_t rate = std::max(1, GetProjektSampleRate(pi));
    int64_t spanStart = 0, spanLength = 0;
    ObjectSpectrumSpan(o, position, kObjSpanSeconds * rate, &spanStart, &spanLength);
    // Arrangement frames to frames of the source file.
    const double stretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0;
    const int64_t fileFrames = first->si_Size / first->si_Channels;
    // The source start counts in unstretched frames like the offset into the object, so both are
    // added before scaling: source start 1000, offset 500 and stretch 2 give file frame 3000.
    const int64_t from = std::clamp<int64_t>(
        std::llround((o->ple_SourceStart + (spanStart - o->ple_StartZeit)) * stretch), 0, fileFrames);
    const int64_t count = std::min<int64_t>(std::llround(spanLength * stretch), fileFrames - from);
    if (count <= 0) return 0;
    std::vector<float> left = ObjReadChannel(first, from, count, 0), right;
    if (first->si_Channels == 2) {
        right = ObjReadChannel(first, from, count, 1);
    } else if (SampleInfo* second = NextOf(first); second && o->ple_Source->pi_Mode == 2 && second->si_Channels == 1) {
        // A second track that ends before the stretch does is left out, and the analysis then
        // covers the left channel alone.
        if (second->si_Size >= from + count) right = ObjReadChannel(second, from, count, 0);
    }
    if (left.size() != static_cast<size_t>(count)) return 0;
    std::vector<float> spectrum(kObjFftLength / 2, 0.0f);
    NoiseSpectrumSettings s;
    s.n = kObjFftLength;
    // An empty right side, whether mono, too short or unreadable, selects the single-channel
    // analysis.
    const bool two = right.size() == left.size();
    s.channels = two ? 3 : 1;
    float lo = 0.0f, hi = 0.0f;
    // Both passes work on the same spectrum; the flag is set for the left one only when a right
    // one follows to complete the average.
    s.firstPass = two;
    AnalyseNoiseSpectrumValues([&](int64_t i) { return left[static_cast<size_t>(i)]; }, 0, count, count, s,
                               spectrum.data(), &lo, &hi, nullptr);
    if (two) {
        s.firstPass = false;
        AnalyseNoiseSpectrumValues([&](int64_t i) { return right[static_cast<size_t>(i)]; }, 0, count, count, s,
                                   spectrum.data(), &lo, &hi, nullptr);
    }
    std::fill(buffer, buffer + kObjBufferValues, 0.0f);
    std::copy(spectrum.begin(), spectrum.end(), buffer);
    return 1;
}
