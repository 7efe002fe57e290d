// The offline time stretch: each track's window is read, rendered through the
// stretch engine with the dialog's settings, and written back over a window of
// the new length.
#include "fxdialogs/stretch/TimeStretchProcess.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/resample/TempoPitchSelector.h"
#include "DSP/stretch/StretchPreview.h"
#include "DSP/stretch/StretchSettings.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/TempoPitchRender.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "edit/destructive/RangeCommands.h"
#include "edit/wave/UndoHist.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Projekt.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

namespace {

int32_t TsAlgorithmBits(int32_t algorithm) {
    switch (algorithm) {
        case 2: return 512;  // Smooth
        case 4: return 16;   // Monophonic Voice
        case 3: return 4;    // Beat Marker Slicing: cut at the window's "Beat" markers
        case 5: return 32;   // Beat Marker Stretching: stretched between the window's "Beat" markers
        default: return 8;   // Standard
    }
}

// The window handed to the engine. The engine reads ahead of what it gives out, and
// its last grains need material beyond the window's end: there the window goes on
// mirrored (frame by frame, backwards from its last frame), so that the end of the
// window sounds as fully as its middle instead of fading into silence; silence
// follows once the mirror has run back to the start.
struct TsWindowStream {
    const float* data;
    int64_t values;
    int64_t at = 0;
    float At(int64_t k) const {
        if (k < values) return data[k];
        const int64_t frame = k / 2, frames = values / 2, back = 2 * frames - 2 - frame;
        return back >= 0 ? data[2 * back + (k & 1)] : 0.0f;
    }
    static int32_t Pull(void* c, float* dst, int32_t, int32_t frames) {
        auto* s = static_cast<TsWindowStream*>(c);
        for (int32_t i = 0; i < 2 * frames; ++i, ++s->at) dst[i] = s->At(s->at);
        return 0;
    }
};

}  // namespace

TimeStretchPlan PlanTimeStretch(int32_t mode, int32_t algorithm, double factor, double pitchSemitones,
                                int64_t frames) {
    TimeStretchPlan p;
    if (!(factor > 0.0)) factor = 1.0;
    switch (mode) {
        case 1: case 4:
            p.algorithmBits = 128;
            p.tempo = static_cast<float>(1.0 / factor);
            p.newFrames = std::llround(static_cast<double>(frames) * factor);
            break;
        case 2:
            p.algorithmBits = TsAlgorithmBits(algorithm);
            p.pitch = static_cast<float>(pitchSemitones);
            p.newFrames = frames;
            break;
        default:
            p.algorithmBits = TsAlgorithmBits(algorithm);
            p.tempo = static_cast<float>(1.0 / factor);
            p.pitch = static_cast<float>(pitchSemitones);
            p.newFrames = std::llround(static_cast<double>(frames) * factor);
            break;
    }
    return p;
}

bool RenderTimeStretch(const float* input, int64_t frames, const TimeStretchPlan& plan, int32_t sampleRate,
                       float* output) {
    constexpr int32_t kBlockFrames = 1024;
    TsWindowStream stream{input, 2 * frames};
    TempoPitchRun run;
    run.pull = TsWindowStream::Pull;
    run.pullContext = &stream;
    TempoPitchBlock b;
    b.algorithmBits = plan.algorithmBits;
    b.tempo = plan.tempo;
    b.pitch = plan.pitch;
    b.formant = plan.formant;
    b.options = plan.options;
    b.quality = plan.quality;
    b.smooth = plan.smooth;
    b.longTransition = plan.longTransition;
    b.sampleRate = sampleRate > 0 ? sampleRate : 44100;
    std::vector<float> block(2 * kBlockFrames);
    int64_t written = 0;
    int64_t skip = -1;  // output frames of the engine's delay, known after the first block
    bool ok = true;
    while (written < plan.newFrames) {
        if (!KeepRunning) {
            ok = false;
            break;
        }
        if (RenderTempoPitch(run, b, block.data(), 2 * kBlockFrames) != 2 * kBlockFrames || run.failed) {
            ok = false;
            break;
        }
        if (skip < 0) skip = std::max(0, GetTempoPitchLatency());
        int32_t from = 0;
        if (skip > 0) {
            from = static_cast<int32_t>(std::min<int64_t>(skip, kBlockFrames));
            skip -= from;
        }
        const int64_t take = std::min<int64_t>(kBlockFrames - from, plan.newFrames - written);
        std::copy(block.begin() + 2 * from, block.begin() + 2 * (from + take), output + 2 * written);
        written += take;
    }
    ReleaseTempoPitchEngine(run);
    return ok;
}

namespace {

// A scratch sample of 32-bit floats, `frames` long, for the global engine to write into.
SampleInfo* TsScratchSample(int64_t frames) {
    SampleRequest r{};
    r.sr_Length = frames;
    r.sr_Bits = 32;
    r.sr_Flags = SF_RAM;
    return CreateSample(nullptr, &r, nullptr, 0);
}

// The global engine's method for a plan's algorithm bits: 1 Standard, 2 Smooth, 3 Beat Marker Slicing, 4 Monophonic Voice, 5 Beat Marker
// Stretching.
int32_t TsGlobalMethod(uint32_t bits) {
    switch (bits) {
        case 512: return 2;
        case 4: return 3;
        case 16: return 4;
        case 32: return 5;
        default: return 1;
    }
}

// The fields the chosen method reads beside the ones the engine's set-up gives,
// each set for every run so that one algorithm's choice never stays for the next.
void TsConfigureGlobalMethod(const TimeStretchPlan& plan) {
    TSPSEngine& e = GlobalEngine();
    TSPSParams& p = GlobalEngineParams();
    e.resampleBypass = 0;
    e.beatListChoice = 0;
    e.fixedOverlap = 0;
    e.automation.direction = 0;
    e.voicePitchMode = 0;
    e.voice.formantFlag = 0;
    e.voice.modeFlag = 0;
    e.factors.formantRatio = 1.0;
    if (TsGlobalMethod(plan.algorithmBits) == 1) {
        // The engine's set-up leaves the mode fields for Standard (and pure
        // resampling): the overlapping grains with the beat detector.
        e.algorithm = 1, e.analysisKind = 1, e.detectorMode = 1, e.fadeShape = 0;
    }
    switch (plan.algorithmBits) {
        case 512:
            // The phase vocoder's size from the dialog's smoothness.
            p.smoothing = plan.smooth;
            e.pvoc.quality = plan.smooth;
            break;
        case 32:
            // A grain process for every section between the detected beats.
            e.beatListChoice = 1;
            e.beatThreshold = 5.0f;
            e.fixedOverlap = plan.longTransition ? 0 : 1;
            break;
        case 4:
            // Slices at the detected onsets, each placed at its scaled position.
            e.beatListChoice = 1;
            e.beatThreshold = 5.0f;
            e.resampleBypass = 1;
            e.automation.direction = 1;
            break;
        case 16:
            // Pitch-synchronous grains carry the pitch; the formant follows the
            // dialog's correction switch and formant factor.
            e.resampleBypass = 1;
            e.voice.formantFlag = (plan.options & 2u) ? 0 : 1;
            e.factors.formantRatio = 1.0 / std::pow(2.0, static_cast<double>(plan.formant) / 12.0);
            break;
        default:
            break;
    }
}

// The window [first, first + frames) of a track rendered by the global engine
// (the dialog's algorithm, its time factor as the length ratio and its pitch as
// the resampling ratio) into scratch samples, one a channel, with the render's
// own progress; read back as interleaved stereo frames (-1..1), a mono track in
// both channels. False when a sample cannot be made or the run was aborted.
bool RenderThroughGlobalEngine(ProjektInfo* pi, SampleInfo* read, int64_t first, int64_t frames,
                               const TimeStretchPlan& plan, float* output) {
    const int32_t channels = read->si_Channels;
    const int64_t length = read->si_Size / std::max(1, channels);
    if (first + frames > 0x7fffffff || plan.newFrames + 8 > 0x7fffffff) return false;
    SampleInfo* left = TsScratchSample(plan.newFrames + 8);
    SampleInfo* right = channels == 2 ? TsScratchSample(plan.newFrames + 8) : nullptr;
    bool ok = left && (channels == 1 || right);
    if (ok) {
        const double factor = plan.newFrames / static_cast<double>(frames);
        InitGlobalEngine(pi, pi);
        SetupGlobalEngine(pi, pi, static_cast<float>(factor), 1.0f, TsGlobalMethod(plan.algorithmBits));
        TsConfigureGlobalMethod(plan);
        // Resampling changes length and pitch together: the whole length ratio goes
        // to the resampler and the stretcher is left at 1.
        // (the ratio as the engine was given it, so that the stretcher's part is exactly 1).
        GlobalEngine().pitchRatio = plan.algorithmBits == 128 ? factor
                                                              : std::pow(2.0, -static_cast<double>(plan.pitch) / 12.0);
        GlobalEngine().sampleRate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        SetAnalysisRange(static_cast<int32_t>(first), static_cast<int32_t>(first + frames));
        ProcessStretchBlock(read, nullptr, left, right, static_cast<int32_t>(first), static_cast<int32_t>(first + frames),
                            0, static_cast<int32_t>(length), channels, nullptr, 0);
        FreeCoreBuffers(GlobalEngine());
        ok = KeepRunning != 0;
    }
    for (int c = 0; c < 2 && ok; ++c) {
        SampleInfo* from = c == 0 || channels == 1 ? left : right;
        VPointer* vp = CreateSamplePointer(from, 0, VP_READ, "TimeStretch", __LINE__, 1);
        if (!vp) {
            ok = false;
            break;
        }
        for (int64_t f = 0; f < plan.newFrames; ++f) output[2 * f + c] = ReadPointerValue(vp);
        DeleteVPointer(vp);
    }
    if (left) DeleteSample(nullptr, left);
    if (right) DeleteSample(nullptr, right);
    return ok;
}

// The window [start, start + length) of `target` (or, for a preview to be filled,
// of `source`) replaced by its rendering through the plan; the rest of the project
// moves by the change of length.
// The "Beat" markers of `pi` strictly inside [first, first + frames), relative to
// `first`, in order.
std::vector<int64_t> BeatsInWindow(ProjektInfo* pi, int64_t first, int64_t frames) {
    std::vector<int64_t> beats;
    if (!pi) return beats;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsBeatMarker(m) && m->mle_Start > first && m->mle_Start < first + frames) beats.push_back(m->mle_Start - first);
    std::sort(beats.begin(), beats.end());
    beats.erase(std::unique(beats.begin(), beats.end()), beats.end());
    return beats;
}

// The beat-marker methods. The stretch: every span between two beats (and from the window's
// edges to the first and from the last beat) is stretched on its own by the
// standard method to its share of the new length, so that each beat's attack starts
// a span afresh, unsmeared, at its position times the factor. The slicing: see
// RenderSlices. Other plans, and a window without beats, are rendered as a whole
// (the beat-marker methods then by the standard method).
// The beat-marker slicing: the window is cut at its beats and every slice is
// placed, as it is, at its old position times the factor; a slice longer than its
// new place is cut there with a fade of 5 ms, a shorter one is followed by
// silence. With a pitch each slice is resampled by 2^(semitones / 12) (linear
// interpolation), which shortens or lengthens it.
void RenderSlices(const float* input, int64_t frames, const TimeStretchPlan& plan, const std::vector<int64_t>& edges,
                  int32_t sampleRate, float* output) {
    std::fill(output, output + 2 * plan.newFrames, 0.0f);
    const double scale = static_cast<double>(plan.newFrames) / static_cast<double>(frames);
    const double step = std::pow(2.0, static_cast<double>(plan.pitch) / 12.0);
    const int64_t fade = std::max<int64_t>(1, sampleRate / 200);
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const int64_t from = edges[i], to = edges[i + 1];
        const int64_t out0 = std::llround(from * scale);
        const int64_t out1 = i + 2 == edges.size() ? plan.newFrames : std::llround(to * scale);
        const int64_t sliceFrames = static_cast<int64_t>(std::floor((to - from - 1) / step)) + 1;
        const int64_t n = std::min(sliceFrames, out1 - out0);
        const bool cut = sliceFrames > out1 - out0;
        for (int64_t j = 0; j < n; ++j) {
            const double x = from + j * step;
            const int64_t a = static_cast<int64_t>(x);
            const double t = x - a;
            const int64_t b = std::min(a + 1, to - 1);
            const double g = cut && j >= n - fade ? static_cast<double>(n - j) / fade : 1.0;
            for (int c = 0; c < 2; ++c)
                output[2 * (out0 + j) + c] =
                    static_cast<float>(g * ((1.0 - t) * input[2 * a + c] + t * input[2 * b + c]));
        }
    }
}

bool RenderStretchBetweenBeats(const float* input, int64_t frames, const TimeStretchPlan& plan, int32_t sampleRate,
                               const std::vector<int64_t>& beats, float* output) {
    if (!(plan.algorithmBits & (4 | 32)) || beats.empty()) {
        TimeStretchPlan whole = plan;
        if (whole.algorithmBits & (4 | 32)) whole.algorithmBits = 8;
        return RenderTimeStretch(input, frames, whole, sampleRate, output);
    }
    std::vector<int64_t> edges{0};
    edges.insert(edges.end(), beats.begin(), beats.end());
    edges.push_back(frames);
    if (plan.algorithmBits & 4) {
        RenderSlices(input, frames, plan, edges, sampleRate, output);
        return KeepRunning != 0;
    }
    const double scale = static_cast<double>(plan.newFrames) / static_cast<double>(frames);
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const int64_t out0 = std::llround(edges[i] * scale);
        const int64_t out1 = i + 2 == edges.size() ? plan.newFrames : std::llround(edges[i + 1] * scale);
        if (out1 <= out0) continue;
        TimeStretchPlan part = plan;
        part.algorithmBits = 8;
        part.newFrames = out1 - out0;
        if (!RenderTimeStretch(input + 2 * edges[i], edges[i + 1] - edges[i], part, sampleRate, output + 2 * out0))
            return false;
    }
    return true;
}

// The insertion or removal that gives the window its new length is part of the
// effect's one undo step: it makes no step of its own meanwhile.
struct TsNoUndoOfLengthChange {
    int32_t saved = GetEngineSettings().UndoFlags;
    TsNoUndoOfLengthChange() { GetEngineSettings().UndoFlags &= ~UNDO_WAVE; }
    ~TsNoUndoOfLengthChange() { GetEngineSettings().UndoFlags = saved; }
};

int ProcessWindowByPlan(ProjektInfo* target, ProjektInfo* source, int32_t start, int32_t length,
                        const TimeStretchPlan& plan, int32_t run, int32_t undoType) {
    if (!target || length <= 0 || plan.newFrames <= 0) return 0;
    if (!source) source = target;
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    // A preview that holds no data yet reads the project's window and fills the
    // preview from its start; otherwise the target's own window is read.
    const bool fromSource = run == RUN_PREVIEW_FILL && source != target;
    const int64_t readFirst = fromSource ? start : first;

    // Every track's window, rendered before the project changes its length.
    struct Rendered {
        SampleInfo* track;
        std::vector<float> frames;  // interleaved stereo
    };
    std::vector<Rendered> tracks;
    SampleInfo* from = fromSource ? HeadOf<SampleInfo>(&source->pi_TrackList) : nullptr;
    for (SampleInfo* si = HeadOf<SampleInfo>(&target->pi_TrackList); si && KeepRunning;
         si = NextOf(si), from = from ? NextOf(from) : nullptr) {
        SampleInfo* read = fromSource ? from : si;
        if (!read) break;
        const int64_t E = si->si_Channels;
        if ((E != 1 && E != 2) || read->si_Channels != E) continue;
        const bool isFloat = read->si_MaxValue > 32768;
        const float scale = isFloat ? 1.0f : 32768.0f;
        const int64_t frames = std::min<int64_t>(length, read->si_Size / E - readFirst);
        if (frames <= 0) continue;
        std::vector<float> in(static_cast<size_t>(2 * frames));
        if (!ReadFramesAsStereo(read, readFirst, frames, scale, in.data(), "TimeStretch", __LINE__)) return 0;
        Rendered r{si, std::vector<float>(static_cast<size_t>(2 * plan.newFrames))};
        if (plan.globalEngine) {
            if (!RenderThroughGlobalEngine(fromSource ? source : target, read, readFirst, frames, plan, r.frames.data()))
                return 0;
        } else if (!RenderStretchBetweenBeats(in.data(), frames, plan, target->pi_SampleRate,
                                              BeatsInWindow(fromSource ? source : target, readFirst, frames),
                                              r.frames.data())) {
            return 0;
        }
        tracks.push_back(std::move(r));
    }
    if (!KeepRunning) return 0;

    // One undo step: the window's frames as they were, in place of the new window.
    if (run == RUN_IN_PLACE && target->pi_Kind == 1) {
        CreateUndoHistEntry(target, start, start + length, start, static_cast<int32_t>(start + plan.newFrames),
                            UNDO_EFFECT, undoType, 1);
        if (!KeepRunning) return 0;
    }
    // The window takes its new length: silence is opened behind it, or its tail removed.
    int64_t writeFrames = plan.newFrames;
    if (run == RUN_IN_PLACE && plan.newFrames != length) {
        TsNoUndoOfLengthChange quiet;
        if (plan.newFrames > length) {
            if (!InsertSilence(target, start + length, static_cast<int32_t>(plan.newFrames - length))) return 0;
        } else {
            target->pi_RangeInfo.ri_Left = static_cast<int32_t>(start + plan.newFrames);
            target->pi_RangeInfo.ri_Right = start + length;
            if (!DeleteRange(target, 0, 0)) return 0;
        }
    }
    for (Rendered& r : tracks) {
        SampleInfo* si = r.track;
        const int64_t E = si->si_Channels;
        const bool isFloat = si->si_MaxValue > 32768;
        const int64_t frames = std::min<int64_t>(writeFrames, si->si_Size / E - first);
        if (frames <= 0) continue;
        VPointer* wr = CreateSamplePointer(si, first * E, VP_WRITE | VP_PEAKS, "TimeStretch", __LINE__, 1);
        if (!wr) return 0;
        for (int64_t f = 0; f < frames; ++f)
            for (int64_t c = 0; c < E; ++c) {
                const float v = r.frames[static_cast<size_t>(2 * f + c)];
                WritePointerValue(wr, isFloat ? v : std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f));
            }
        DeleteVPointer(wr);
    }
    if (run == RUN_IN_PLACE) {
        target->pi_RangeInfo.ri_Left = start;
        target->pi_RangeInfo.ri_Right = static_cast<int32_t>(start + plan.newFrames);
    }
    return KeepRunning ? 1 : 0;
}

}  // namespace

int ProcessTimeStretchOffline(ProjektInfo* target, ProjektInfo* source, void*, int32_t type, int32_t start,
                              int32_t length, double, int32_t run) {
    if (!target || length <= 0) return 0;
    const StretchDialogSettingsRecord& s = StretchDialogSettings;
    TimeStretchPlan plan = PlanTimeStretch(LastStretchMode, s.algorithm, LastStretchFactor, s.pitchSemitones, length);
    if (plan.algorithmBits == 16) {
        // The monophonic voice takes the dialog's formant and its correction switch.
        plan.formant = StretchEngineFormantFactor > 0.0 ? static_cast<float>(-12.0 * std::log2(StretchEngineFormantFactor))
                                                         : 0.0f;
        if (!StretchEngineFormantCorrectionOff) plan.options |= 2u;
    }
    // Resample, Standard, Smooth and Monophonic Voice run through the global
    // engine; the beat-marker methods work span by span between the window's Beat
    // markers.
    plan.globalEngine = !(plan.algorithmBits & (4u | 32u));
    return ProcessWindowByPlan(target, source, start, length, plan, run, type);
}

bool PlanTempoPitchInstance(void* instance, int64_t frames, TimeStretchPlan* plan) {
    auto* head = static_cast<CAudioEffect*>(instance);
    CAudioEffect* container = head ? head->FindFirst(kTempoPitchContainerId, 0) : nullptr;
    if (!container || !plan) return false;
    TempoPitchSelector selector;
    selector.Attach(container);
    CAudioEffect* active = selector.ActiveEffect();
    if (!active) return false;
    TimeStretchPlan p;
    // Parameter 0 is the speed: the length factor's reciprocal.
    float speed = selector.GetChildParameter(TempoPitchSelector::kActive, kTpTempo);
    if (!(speed > 0.0f)) speed = 1.0f;
    p.tempo = speed;
    p.newFrames = std::llround(static_cast<double>(frames) / speed);
    if (active->GetEffectId() != 148) {
        // The resample child: length and pitch change together.
        p.algorithmBits = 128;
    } else {
        p.algorithmBits = TempoPitchAlgorithmBits(static_cast<int32_t>(active->GetParameterValue(kTpAlgorithm)));
        if (!p.algorithmBits) return false;
        p.pitch = active->GetParameterValue(kTpPitch);
        p.formant = active->GetParameterValue(kTpFormant);
        auto flag = [&](int32_t id) { return active->GetParameterValue(id) > 0.5f; };
        p.options = (flag(kTpAutoOrPatched) ? 1u : 0u) | (flag(kTpFormantCorrection) ? 2u : 0u) |
                    (flag(kTpSliceResampling) ? 8u : 0u) | (flag(kTpHqGrains) ? 16u : 0u);
        p.quality = static_cast<int32_t>(active->GetParameterValue(kTpQuality));
        p.smooth = static_cast<int32_t>(active->GetParameterValue(kTpSmooth));
        p.longTransition = flag(kTpLongTransition) ? 1 : 0;
    }
    *plan = p;
    return true;
}

int ProcessTempoPitchInstanceOffline(ProjektInfo* target, ProjektInfo* source, void* instance, int32_t type,
                                     int32_t start, int32_t length, double, int32_t run) {
    TimeStretchPlan plan;
    if (!target || length <= 0 || !PlanTempoPitchInstance(instance, length, &plan)) return 0;
    return ProcessWindowByPlan(target, source, start, length, plan, run, type);
}
