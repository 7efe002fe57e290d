// The spectral editors' jobs: analysis and processing of a sample range, the noise
// reduction of a selection and the FFT filter editor's analysis.
#include "DSP/spectral/SpectralEditorJobs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/fft/FftServices.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/fft/SpectralFrames.h"
#include "DSP/fft/SpectralJobs.h"
#include "DSP/fft/SpectralKernels.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

namespace {

constexpr int32_t kJobChunk = 4096;  // frames streamed through the frame engine at a time

// The values of one channel of a range, on the 16-bit scale: value j is sample
// index offset + stride x (from + j); indices at or past `frames` read as 0.
bool ReadJobChannel(SampleInfo* s, int64_t from, int64_t count, int64_t frames, int32_t stride, int32_t offset,
                 std::vector<float>* out) {
    // Filling with zeros first covers the values outside the sample: a negative `from`, a range
    // running past `frames`, and the case where no pointer can be made. A negative count gives an
    // empty vector.
    out->assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0.0f);
    // The readable part of the range. With from 100, count 50 and frames 120, lo is 100 and hi
    // 120, so out[0] to out[19] are read and out[20] to out[49] stay 0.
    const int64_t lo = std::max<int64_t>(from, 0), hi = std::min(from + count, frames);
    // A range wholly outside the sample counts as read, as silence, and needs no pointer.
    if (hi <= lo) return true;
    VPointer* vp = CreateSamplePointer(s, offset + stride * lo, VP_READ, "SpectralEditorJobs", __LINE__, 0);
    if (!vp) return false;
    for (int64_t j = lo; j < hi; ++j) {
        (*out)[static_cast<size_t>(j - from)] = ReadPointer16(vp);
        // With stride 1 this loop makes no step, so the code relies on ReadPointer16 moving the
        // pointer on by one itself; the loop adds the stride - 1 steps over the other channels.
        // After the last frame nothing is skipped, which keeps the pointer from being moved on
        // past the range for a value no one reads.
        for (int32_t k = 1; k < stride && j + 1 < hi; ++k) AdvancePointer(vp);
    }
    DeleteVPointer(vp);
    return true;
}

// Writes values[j] to sample index offset + stride x (from + j), for the frames
// below `frames`, on the 16-bit scale (float samples get -1 .. 1).
bool WriteJobChannel(SampleInfo* s, int64_t from, const std::vector<float>& values, int64_t frames, int32_t stride,
                  int32_t offset) {
    // Cuts the write to the same limits as the read. The value index stays j - from, so with from
    // -10 the first ten values are dropped and values[10] lands on frame 0.
    const int64_t lo = std::max<int64_t>(from, 0);
    const int64_t hi = std::min(from + static_cast<int64_t>(values.size()), frames);
    if (hi <= lo) return true;
    VPointer* vp = CreateSamplePointer(s, offset + stride * lo, VP_WRITE, "SpectralEditorJobs", __LINE__, 0);
    if (!vp) return false;
    for (int64_t j = lo; j < hi; ++j) {
        // The values are on the 16-bit scale whatever the sample's own format, matching what
        // ReadJobChannel delivers, so a range read and written back unprocessed keeps its level.
        WritePointer16(vp, values[static_cast<size_t>(j - from)]);
        for (int32_t k = 1; k < stride && j + 1 < hi; ++k) AdvancePointer(vp);
    }
    DeleteVPointer(vp);
    return true;
}

float* JobWorkBuffer(SpectralWorkState* w, int b) { return w ? w->buffers[b].data : nullptr; }

// The kernel of the engine's spectral type, as the block method and the frame
// engine both run it; an empty function leaves the spectrum as it is.
std::function<void(float*, int32_t)> JobKernel(DSPA_Engine* e, const SpectralFilterParams& p, int32_t type,
                                               int32_t channel) {
    // The functions returned below copy the pointers, not the curves behind them. The engine's
    // work buffers and noise prints must therefore stay allocated until the job has run its last
    // frame.
    auto* w = e->Block<SpectralWorkState>(kSlotSpectralWork);
    auto* r = e->Block<EngineRunState>(kSlotRunState);
    DSPA_ParamLink* link = e->Link();
    // The kernels get 2 or 3 and no other value: an Edit_Mode of 1, for example, is passed on as
    // 2.
    const int32_t editMode = p.Edit_Mode == 3 ? 3 : 2;
    switch (type) {
        case 1: {
            if (p.Mode == 1) {
                const float* curve = JobWorkBuffer(w, kSwFilterCurve);
                const float* target = JobWorkBuffer(w, kSwTarget);
                const float* analysed = JobWorkBuffer(w, kSwAnalysed);
                // The filter curve is the one buffer this mode cannot do without. The target and
                // analysed spectra are handed to the kernel even when they are null.
                if (!curve) return {};
                return [=](float* f, int32_t n) { CurveFilterKernel(f, n, editMode, curve, target, analysed); };
            }
            MorphArrays a;
            a.analysedA = JobWorkBuffer(w, kSwMorphAnalysedA), a.curveA = JobWorkBuffer(w, kSwMorphCurveA);
            a.targetA = JobWorkBuffer(w, kSwMorphTargetA), a.analysedB = JobWorkBuffer(w, kSwMorphAnalysedB);
            a.curveB = JobWorkBuffer(w, kSwMorphCurveB), a.targetB = JobWorkBuffer(w, kSwMorphTargetB);
            // Both ends of the morph need their filter curve; if either is absent the spectrum is
            // left as it is.
            if (!a.curveA || !a.curveB) return {};
            // A lambda's copied values are constant inside it, and std::function may copy the
            // lambda. The shared pointer lets each call advance the counter and keeps one count
            // for all copies. A new counter is made per JobKernel call, so two channels run
            // through the same morph positions independently of each other.
            auto counter = std::make_shared<MorphCounter>();
            const int32_t morph = p.Morph_Mode;
            return [=](float* f, int32_t n) {
                // The position advances once per call, also when Morph_Mode is none of 1 to 3 and
                // the spectrum passes unchanged. Calling this function more than once for a block
                // would make the morph run faster.
                const float k = AdvanceMorph(counter.get());
                if (morph == 1) MorphFilterKernel(f, n, editMode, a, k);
                else if (morph == 2) MorphShiftFilterKernel(f, n, editMode, a, k);
                else if (morph == 3) ShiftFilterKernel(f, n, editMode, a, k);
            };
        }
        case 2: {
            DehissSettings s;
            // The parameters are read once, while the kernel is built. A change made during the
            // job has no effect on it until the next job builds its kernels.
            s.strength = GetDehisserParameter(link, "ampfaktor");
            s.mixDb = GetDehisserParameter(link, "mix");
            s.invert = GetDehisserParameter(link, "inversflag") > 0.5f;
            s.filterOff = false;
            const bool curveMode = r && r->curveMode == 1;
            const float* curve = JobWorkBuffer(w, kSwFilterCurve);
            return [=](float* f, int32_t n) { EditorDehissKernel(f, n, s, curveMode, curve); };
        }
        case 3: {
            // The denoiser gates each bin at its noise print: left and right have their own.
            DehissSettings s;
            s.strength = GetDenoiserParameter(link, "ampfaktor");
            s.mixDb = GetDenoiserParameter(link, "mix");
            s.invert = GetDenoiserParameter(link, "inversflag") > 0.5f;
            s.filterOff = true;
            const float* print = GetDenoiserBuffer(link, channel == 1 ? "NBQKanal2" : "NBQKanal1");
            // Without a noise print there is no threshold to gate against, so the channel passes
            // through unfiltered instead of failing the job.
            if (!print) return {};
            return [=](float* f, int32_t n) { DehissKernel(f, n, s, nullptr, nullptr, print); };
        }
        case 4: return [](float* f, int32_t n) { NullKernel(f, n); };
        default: return {};
    }
}

// Processing with the frame engine: the range streams through it from a pre-roll
// of one engine delay before it (as far as the sample reaches back), and its
// output, which lags the input by the delay, is written from the range start on.
bool RunFrameJob(DSPA_Engine* e, const SpectralFilterParams& p, int32_t type, std::vector<std::vector<float>>* chans,
                 int64_t rangeStart, int64_t rangeLength, int64_t sampleLength,
                 const std::vector<SampleInfo*>& sources, int32_t stride, const std::vector<int32_t>& offsets) {
    const int32_t count = static_cast<int32_t>(sources.size());
    auto engine = std::unique_ptr<SpectralFrameEngine>(new (std::nothrow) SpectralFrameEngine());
    // The order of the tests matters: the FFT length is prepared before Setup uses the same
    // resolution, and the nothrow allocation is tested before either. Any failure leaves the
    // caller's vectors and the sample untouched.
    if (!engine || !PrepareFftLength(p.Resolution) || !engine->Setup(p.Filter_Precision, p.Resolution, count, type == 4))
        return false;
    const int64_t delay = engine->Delay();
    // Example: with rangeStart 10000, rangeLength 5000 and a delay of 3000, reading starts at 7000
    // and total is 11000. With rangeStart 1000 the pre-roll is cut to start at 0, and total is
    // 9000.
    const int64_t from = std::max<int64_t>(0, rangeStart - delay);
    const int64_t total = rangeStart + rangeLength + delay - from;  // values fed per channel
    std::vector<std::vector<float>> in(static_cast<size_t>(count));
    // All channels are read in full before anything is processed or written, so source and
    // destination may be the same sample. Values past the sample's end come in as zeros, which
    // push the last delayed output out of the engine.
    for (int32_t c = 0; c < count; ++c)
        if (!ReadJobChannel(sources[static_cast<size_t>(c)], from, total, sampleLength, stride, offsets[static_cast<size_t>(c)],
                         &in[static_cast<size_t>(c)]))
            return false;
    std::vector<std::function<void(float*, int32_t)>> kernels;
    // One kernel per channel, because the morph counter and the noise print belong to a channel
    // and must not be shared between two.
    for (int32_t c = 0; c < count; ++c) kernels.push_back(JobKernel(e, p, type, c));
    const SpectralFrameKernel kernel = [&](int32_t ch, float* frame, int32_t n) {
        // Calling an empty std::function throws, so a channel without a kernel is skipped here and
        // its frame goes on unchanged.
        if (kernels[static_cast<size_t>(ch)]) kernels[static_cast<size_t>(ch)](frame, n);
    };
    std::vector<float*> rows(static_cast<size_t>(count));
    for (auto& c : *chans) c.assign(static_cast<size_t>(rangeLength), 0.0f);
    // Example: 11000 values make 11000 / 4096 + 1 = 3 steps, matching the chunks that start at 0,
    // 4096 and 8192. The limit keeps the count inside 32 bits for very long ranges.
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(total / kJobChunk + 1, 0x7FFFFFFF)), 21313, 0, 1);
    for (int64_t done = 0; done < total; done += kJobChunk) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kJobChunk, total - done));
        // The rows point into the input vectors, and the engine puts its output in the same place.
        // After the loop `in` therefore holds the processed stream, no longer the source.
        for (int32_t c = 0; c < count; ++c) rows[static_cast<size_t>(c)] = in[static_cast<size_t>(c)].data() + done;
        engine->RunSpectralFrames(rows.data(), n, kernel);
        SetProgress(static_cast<int32_t>(done / kJobChunk), 0);
    }
    StopProgress();
    // Output value i of the stream is input value i - delay.
    for (int32_t c = 0; c < count; ++c) {
        const auto& s = in[static_cast<size_t>(c)];
        auto& d = (*chans)[static_cast<size_t>(c)];
        // The first wanted value lies behind the pre-roll and the delay. In the example with
        // rangeStart 10000, skip is 10000 - 7000 + 3000 = 6000, and the last value taken is 10999,
        // the end of the 11000 fed. When the pre-roll was cut at 0, skip shrinks by the same
        // amount as total.
        const int64_t skip = rangeStart - from + delay;
        for (int64_t j = 0; j < rangeLength; ++j) d[static_cast<size_t>(j)] = s[static_cast<size_t>(skip + j)];
    }
    return true;
}

}  // namespace

int32_t RunSpectralJob(DSPA_Engine* e, int32_t kind, SampleInfo* first, SampleInfo* second, int64_t rangeStart,
                       int64_t rangeLength, int64_t testLength, int64_t sampleLength, int32_t pass, int32_t passes,
                       int32_t stride, int32_t valuesPerFrame, int32_t channelOffset) {
    auto* p = e ? e->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr;
    auto* r = e ? e->Block<EngineRunState>(kSlotRunState) : nullptr;
    auto* w = e ? e->Block<SpectralWorkState>(kSlotSpectralWork) : nullptr;
    // These tests come before the running flag is set, so a call without an engine, its records or
    // a sample changes nothing.
    if (!p || !r || !w || !first) return 0;
    stride = std::max(stride, 1);
    r->jobRunning = 1;
    const int32_t n = p->Resolution;
    const bool preview = r->sourceMode == 1;
    // The precision class chooses the method: up to 2 the block method, from 3 on the frame
    // engine. Analysis precisions count one lower than filter precisions, so Analyse_Precision 0
    // is class 1.
    int32_t cls = kind == kSpectralAnalysis ? p->Analyse_Precision + 1 : p->Filter_Precision;
    if (preview) {
        // In the preview a long FFT does not run in class 0: a resolution of 4096 is raised to
        // class 2, while 2048 keeps class 0.
        if (n > 2048 && cls == 0) cls = 2;
        // A change of class since the last job asks for a new start of the blocks. The flag is
        // used below when the plan is made, so it has to be set before lastClass is overwritten.
        if (cls != r->lastClass) r->reinitFlag = 1;
        // The preview's range replaces the one passed in, for both analysis and processing.
        rangeStart = r->previewStart;
        rangeLength = r->previewLength;
    }
    r->lastClass = cls;

    if (kind == kSpectralAnalysis) {
        // The second pass of a stereo analysis (Channels 3 with firstPass 0) must find the first
        // channel's values still in the buffer, so clearing is left out there. An analysis of a
        // single channel starts from zeros.
        if (w->firstPass == 1 || p->Channels == 1 || p->Channels == 2) {
            float* dest = p->Mode == 1   ? GetDenoiserBuffer(e->Link(), "Analysebuffer")
                          : p->Mode == 2 ? JobWorkBuffer(w, kSwAnalysed)
                          : p->Mode == 3 ? JobWorkBuffer(w, kSwTarget)
                                         : nullptr;
            if (dest) std::fill(dest, dest + n / 2, 0.0f);
        }
        const char* message = nullptr;
        // The length limit holds for the block classes; the frame engine's classes skip the test.
        // A range that is too short shows its message and still answers 1, since that is not a
        // failure of the job.
        if (cls <= 2 && !SpectralAnalysisLengthCheck(n, cls, testLength, &message)) {
            ShowMessage(message, 0);
            r->jobRunning = 0;
            return 1;
        }
        const int32_t ok = AnalyseSpectrum(e, first, rangeStart, rangeLength, sampleLength, pass, passes, stride,
                                           channelOffset, nullptr);
        r->jobRunning = 0;
        return ok;
    }

    // Processing: every value of the frame (one channel, or both of a pair).
    SampleInfo* target = second ? second : first;
    const int32_t count = std::clamp(valuesPerFrame, 1, 2);
    // Both channels come from the same sample and differ by their offset: with stride 2 and
    // channelOffset 0, frame j has its values at indices 2j and 2j + 1.
    std::vector<SampleInfo*> sources(static_cast<size_t>(count), first);
    std::vector<int32_t> offsets;
    for (int32_t c = 0; c < count; ++c) offsets.push_back(channelOffset + c);
    std::vector<std::vector<float>> out(static_cast<size_t>(count));
    int64_t writeFrom = rangeStart;
    if (cls >= 3) {
        if (!RunFrameJob(e, *p, r->spectralType, &out, rangeStart, rangeLength, sampleLength, sources,
                         stride, offsets))
            return 0;
    } else {
        SpectralBlockPlan plan;
        // Flag value 2, which the offline jobs set, starts the blocks early in every block class.
        // Another non-zero value does so in classes 0 and 1, but not in class 2.
        const bool early = r->reinitFlag == 2 || (r->reinitFlag != 0 && cls <= 1);
        if (!PlanSpectralBlocks(cls, n, rangeStart, rangeLength, early, &plan)) return 0;
        if (!PrepareFftLength(n)) return 0;
        StartProgress(0, static_cast<int32_t>(std::min<int64_t>(plan.blocks, 0x7FFFFFFF)), 21313, pass, passes);
        for (int32_t c = 0; c < count; ++c) {
            std::vector<float> in;
            // An early start can put the first block before the sample, so reading begins at 0 at
            // the lowest, and the span is measured from there to the end of the last block. With
            // plan.start -1024, hop 1024, 10 blocks and n 2048, the end is -1024 + 11264 + 2048 =
            // 12288, and the span is 12288 too.
            const int64_t from = std::max<int64_t>(0, plan.start);
            const int64_t span = plan.start + static_cast<int64_t>(plan.blocks + 1) * plan.hop + n - from;
            if (!ReadJobChannel(first, from, span, sampleLength, stride, offsets[static_cast<size_t>(c)], &in)) {
                StopProgress();
                return 0;
            }
            const auto kernel = JobKernel(e, *p, r->spectralType, c);
            auto& dst = out[static_cast<size_t>(c)];
            dst.assign(static_cast<size_t>(rangeLength), 0.0f);
            // The output goes into a vector of its own, so overlapping blocks keep reading
            // unprocessed input. Reads at or past the span give 0, and an absent kernel is handed
            // on as an empty BlockKernel.
            RunSpectralBlocks(
                plan, rangeStart, rangeLength, sampleLength,
                [&](int64_t at) { return at - from < span ? in[static_cast<size_t>(at - from)] : 0.0f; },
                [&](int64_t at, float v) { dst[static_cast<size_t>(at - rangeStart)] = v; },
                kernel ? BlockKernel(kernel) : BlockKernel(),
                [&](int64_t block) {
                    SetProgress(static_cast<int32_t>(block), 0);
                    return true;
                });
        }
        StopProgress();
        // A one-time restart is used up by this job. The value 2 stays, because RunNoiseReduction
        // sets it once and then runs one job per channel, each of which needs the early start; -1
        // is kept as well.
        if (r->reinitFlag != 2 && r->reinitFlag != -1) r->reinitFlag = 0;
    }
    if (preview) {
        // The preview's values go to its buffer (value j of the range at index
        // channelOffset + stride x j), clipped to the 16-bit range.
        if (r->previewOutput)
            for (int32_t c = 0; c < count; ++c)
                for (int64_t j = 0; j < rangeLength; ++j) {
                    // The limits are applied before the conversion, as converting a float outside
                    // the 16-bit range to an integer is undefined. A value of 40000.3 becomes
                    // 32767, and in the default rounding mode 2.5 becomes 2.
                    const float v = std::clamp(std::nearbyint(out[static_cast<size_t>(c)][static_cast<size_t>(j)]),
                                               -32767.0f, 32767.0f);
                    r->previewOutput[offsets[static_cast<size_t>(c)] + stride * j] = static_cast<int16_t>(v);
                }
        r->jobRunning = 0;
        return 1;
    }
    // The destination keeps what lies past the sample's end unwritten.
    const int64_t frames = std::min<int64_t>(sampleLength, (target->si_Size - channelOffset + stride - 1) / stride);
    // The frame limit divides rounding up, so the channel offset costs no frame: size 10, offset 1
    // and stride 2 give (10 - 1 + 1) / 2 = 5 frames, at indices 1, 3, 5, 7 and 9.
    for (int32_t c = 0; c < count; ++c)
        if (!WriteJobChannel(target, writeFrom, out[static_cast<size_t>(c)], frames, stride, offsets[static_cast<size_t>(c)]))
            return 0;
    r->jobRunning = 0;
    return 1;
}

namespace {

SampleInfo* JobFirstSample(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

bool JobInterleaved(const SampleInfo* s) { return s && (s->si_Flags & SF_STEREO) != 0; }

// Frames of a project's first sample (an interleaved pair counts once).
int64_t JobSampleFrames(const SampleInfo* s) { return s ? (JobInterleaved(s) ? s->si_Size / 2 : s->si_Size) : 0; }

}  // namespace

void RunNoiseReduction(DSPA_Engine* e, ProjektInfo* source, ProjektInfo* destination, int64_t first, int64_t last,
                       int32_t type) {
    auto* r = e ? e->Block<EngineRunState>(kSlotRunState) : nullptr;
    auto* p = e ? e->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr;
    auto* w = e ? e->Block<SpectralWorkState>(kSlotSpectralWork) : nullptr;
    SampleInfo* s = JobFirstSample(source);
    SampleInfo* d = JobFirstSample(destination);
    if (!r || !p || !w || !s || !d) return;
    r->floatSource = s->si_ElementBytes == 4 ? 1 : 0;
    // Another type leaves the engine's spectral type as it was, and the job runs with that one.
    if (type >= 1 && type <= 3) r->spectralType = type;
    // The value at `last` itself is not part of the length: first 100 and last 300 process 200
    // values, 100 to 299.
    int64_t start = first, length = last - first;
    const int64_t testLength = JobSampleFrames(d), sampleLength = JobSampleFrames(s);
    if (r->sourceMode == 1) {
        // In the preview these two decide whether a job is run at all; RunSpectralJob then takes
        // the range from the run state.
        start = source->pi_RangeInfo.ri_Left;
        length = static_cast<int64_t>(source->pi_RangeInfo.ri_Right) - source->pi_RangeInfo.ri_Left;
    } else {
        // An offline job starts its blocks early, so the selection begins after a
        // whole cross-fade, and gives its buffers back afterwards.
        r->jobSettings[0] = r->jobSettings[1] = 2;
        r->jobSettings[2] = r->jobSettings[3] = 0;
        r->reinitFlag = 2;
    }
    DSPA_Reinit(e);
    // When nothing is to be processed the function still goes on to record the settings below.
    if (w->analysisOn == 1 && length > 0) {
        if (JobInterleaved(s)) {
            // Both values of each frame in one job, from the source pair into the destination's.
            RunSpectralJob(e, kSpectralProcessing, s, d, start, length, testLength, sampleLength, 0, 1, 2, 2, 0);
        } else {
            // One job per channel: the source's samples into the destination's, in order.
            int32_t pass = 0;
            // The passes are counted on the source, while the loop ends at the shorter of the two
            // lists. A failed channel does not stop the ones after it, as the jobs' answers are
            // not used here.
            int32_t passes = 0;
            for (SampleInfo* a = s; a; a = NextOf(a)) ++passes;
            for (SampleInfo *a = s, *b = d; a && b; a = NextOf(a), b = NextOf(b), ++pass)
                RunSpectralJob(e, kSpectralProcessing, a, b, start, length, testLength, sampleLength, pass, passes, 1,
                               1, 0);
        }
    }
    // The preview wrote to its own buffer and left the destination's samples alone, so the peaks
    // are calculated anew just for an offline job.
    if (r->sourceMode == 0) CalcAllCoarsePeaks(destination, start, length, 0);
    w->lastJobSettings.Resolution = p->Resolution;
    w->lastJobSettings.Morph_Mode = p->Morph_Mode;
    w->lastJobSettings.Filter_Precision = p->Filter_Precision;
    w->lastJobSettings.Mode = p->Mode;
    w->lastJobSettings.levelDb = p->levelDb;
}

int32_t AnalyseForFilterEditor(DSPA_Engine* e, ProjektInfo* project, ProjektInfo* destination, float seconds) {
    auto* p = e ? e->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr;
    auto* w = e ? e->Block<SpectralWorkState>(kSlotSpectralWork) : nullptr;
    SampleInfo* s = JobFirstSample(project);
    if (!p || !w || !s) return 0;
    const int64_t start = project->pi_RangeInfo.ri_Left;
    const int64_t length = static_cast<int64_t>(project->pi_RangeInfo.ri_Right) - project->pi_RangeInfo.ri_Left;
    const int64_t sampleLength = JobSampleFrames(s);
    const int64_t testLength = destination ? JobSampleFrames(JobFirstSample(destination)) : sampleLength;
    // The fallback keeps the conversion of seconds into values meaningful for a project without a
    // sample rate.
    const int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    int64_t from = 0, b = 0;
    // A range that cannot be formed fails here, before the engine is reinitialised.
    if (!FilterEditorAnalysisRange(p->Mode, start, length, rate, seconds, &from, &b)) return 0;
    DSPA_Reinit(e);
    // Starting from 1 makes "nothing to do" a success: analysis switched off, an empty range, or a
    // stereo project whose Channels is none of 1 to 3.
    int32_t result = 1;
    if (w->analysisOn == 1 && b > 0) {
        SampleInfo* right = NextOf(s);
        // Stereo comes in two forms: one interleaved sample, or a list with a second sample. Mono
        // material below ignores the Channels setting.
        const bool stereo = JobInterleaved(s) || right;
        if (!stereo) {
            result = RunSpectralJob(e, kSpectralAnalysis, s, nullptr, from, b, testLength, sampleLength, 0, 1, 1, 1, 0);
        } else {
            const int32_t stride = JobInterleaved(s) ? 2 : 1;
            const int32_t channels = p->Channels;
            if (channels == 1 || channels == 3) {
                // With both channels wanted, the first pass has to clear the result buffer and the
                // second must not. The flag is therefore raised around the first job and lowered
                // before the second one starts.
                if (channels == 3) w->firstPass = 1;
                result = RunSpectralJob(e, kSpectralAnalysis, s, nullptr, from, b, testLength, sampleLength, 0, 2,
                                        stride, 1, 0);
                if (channels == 3) w->firstPass = 0;
            }
            // The second channel is skipped when the first failed, so the failure is what the
            // caller gets back.
            if (result && (channels == 2 || channels == 3)) {
                // An interleaved pair is read again from the same sample at offset 1 with stride
                // 2. Otherwise the second sample is read with stride 1, and it exists, because a
                // project that is not interleaved counted as stereo only through it.
                result = stride == 2 ? RunSpectralJob(e, kSpectralAnalysis, s, nullptr, from, b, testLength,
                                                      sampleLength, 1, 2, 2, 1, 1)
                                     : RunSpectralJob(e, kSpectralAnalysis, right, nullptr, from, b, testLength,
                                                      sampleLength, 1, 2, 1, 1, 0);
            }
        }
    }
    return result;
}
