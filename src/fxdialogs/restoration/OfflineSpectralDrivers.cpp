// The offline spectral drivers: range analysis, range processing, saved parameter
// sets and the engine's working memory.
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/wave/OneTrackView.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/win/windows/Window.h"

// Runs the analyses, range processing and looping previews of the spectral dialogs, and carries
// settings and curves between the live record and the FFT filter's engine. For an analysis,
// PublishEngineStateToLive fills the live side, AnalyseRangeSpectrum picks the wave and span and
// calls the pass, and TakeAnalysisFromLive brings the curve back. Filtering and previews go the
// other way, through ShareFilterStateWithEngine and then the engine's run. The state is global:
// curves for the modes 1 to 3, buffer flags and stream words. EnsureFilterBuffers sizes the curves
// before an analysis or a range run.
int32_t FilterBuffersReady = 0, FilterBuffersFresh = 1, EngineEffectType = 0, EngineSampleRate = 0, ClosedWithOk = 0;
// BothChannelsFlag is up only while the left pass of a both-channels analysis runs.
// AllocatedResolution is the FFT length belonging to the curves, which hold half as many bins.
int32_t BothChannelsFlag = 0, FloatSampleFlag = 0, AllocatedResolution = 0;
ProjektInfo* EngineProject = nullptr;

namespace {
// Up while the analysis pass runs, so that a FreeFilterBuffers call in that time leaves the noise
// reduction's buffers alone.
int32_t g_passRunning = 0;
}

// A power of two shares no bit with the number below it: 2048 & 2047 is 0, while 3000 & 2999 is
// not, so 3000 becomes 4096. Zero would pass the bit test too and is kept out by the lower bound.
int32_t ValidSpectralResolution(int32_t n) { return n >= 256 && n <= 131072 && (n & (n - 1)) == 0 ? n : 4096; }

LastPassRecord& GetLastPassRecord() {
    static LastPassRecord r;
    return r;
}

// Returns a reference, so assigning to it swaps the pass for later analyses; AnalyseRangeSpectrum
// takes its copy once for both channels.
OfflineSpectralPass& SpectralPassSeam() {
    static OfflineSpectralPass pass = RunOfflineSpectralPass;
    return pass;
}

int32_t RunOfflineSpectralPass(int32_t kind, SampleInfo* sample, SampleInfo*, int64_t start, int64_t span, int64_t,
                               int64_t firstLength, int32_t, int32_t, int32_t step, int32_t, int32_t, int32_t,
                               int32_t) {
    if (kind != 0 || !sample) return 0;
    const SpectralFilterParams& p = OfflineFilterParams();
    const int32_t mode = p.Mode >= 1 && p.Mode <= 3 ? p.Mode : 1;
    std::vector<float>& curve = SpectrumCurve(mode);
    NoiseSpectrumSettings s;
    s.n = ValidSpectralResolution(p.Resolution);
    // A curve that is long enough keeps its contents here; clearing it is left to the caller,
    // since the second channel's pass works on the same curve as the first.
    if (static_cast<int32_t>(curve.size()) < s.n / 2) curve.assign(static_cast<size_t>(s.n / 2), 0.0f);
    s.analysePrecision = p.Analyse_Precision;
    s.accuracy = p.Analyse_Accuracy;
    s.channels = p.Channels;
    s.mode = mode;
    s.firstPass = BothChannelsFlag != 0;
    s.rangeFromAnalysis = true;
    step = std::max(step, 1);
    g_passRunning = 1;
    // The start arrives as a value index and is split into frame and channel: 1001 with step 2 is
    // frame 500, channel 1. For a mono sample the step is 1 and the channel 0.
    const int32_t ok = AnalyseNoiseSpectrum(sample, start / step, span, firstLength, 1, 1, step,
                                            static_cast<int32_t>(start % step), s, curve.data(), &SpektrMin(),
                                            &SpektrMax());
    g_passRunning = 0;
    return ok;
}

void EnsureFilterBuffers() {
    const int32_t n = ValidSpectralResolution(OfflineFilterParams().Resolution);
    const size_t half = static_cast<size_t>(n / 2);
    for (int32_t m = 1; m <= 3; ++m) {
        std::vector<float>* sets[3] = {&SpectrumCurve(m), &FilterCurve(m), &ResultCurve(m)};
        for (int k = 0; k < 3; ++k) {
            std::vector<float>& c = *sets[k];
            // The filter curve holds factors, so it starts at 1, which changes nothing; spectrum
            // and result start at 0.
            const float fill = k == 1 ? 1.0f : 0.0f;
            if (FilterBuffersFresh || c.empty()) {
                c.assign(half, fill);
            } else if (c.size() != half) {
                // Only the length changed: the curve is resampled onto the new bins.
                std::vector<float> r(half);
                // Nearest lower bin, without interpolation: growing from 1024 to 2048 bins, new
                // bin 3 takes old bin 1; shrinking from 2048 to 1024, it takes old bin 6.
                for (size_t i = 0; i < half; ++i) r[i] = c[std::min(c.size() - 1, i * c.size() / half)];
                c.swap(r);
            }
        }
    }
    AllocatedResolution = n;
    FilterBuffersReady = 1;
    FilterBuffersFresh = 0;
}

void FreeFilterBuffers() {
    // Still fresh means that no curves have been set up yet, so there is nothing to release.
    if (FilterBuffersFresh) return;
    for (int32_t m = 1; m <= 3; ++m) {
        SpectrumCurve(m).clear();
        FilterCurve(m).clear();
        ResultCurve(m).clear();
    }
    if (!g_passRunning) FreeNoiseReductionBuffers();
    // The fresh flag stays down, yet the next EnsureFilterBuffers starts from flat curves, because
    // it also refills the ones it finds empty.
    FilterBuffersReady = 0;
}

namespace {

// The first in track order, then in the order of the track's object list, which decides when
// several objects are selected.
PlayListEntry* FirstSelectedObject(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) return o;
    return nullptr;
}

// The size counts the values of all channels: 96000 values in two channels are 48000 frames. A
// null sample has 0 frames.
int64_t SampleFrames(const SampleInfo* s) {
    return s ? s->si_Size / std::max(1, s->si_Channels) : 0;
}

}  // namespace

int32_t AnalyseRangeSpectrum(ProjektInfo* pi, ProjektInfo* second, float seconds) {
    if (!pi) return 0;
    if (!second) second = pi;
    ProjektInfo* wave = pi;
    int64_t start = 0, end = 0;
    if (IsVirtualProject(pi)) {
        PlayListEntry* o = nullptr;
        int32_t a = 0, b = 0;
        // In the one-wave view PrepareRangeObject supplies the object and the range; otherwise the
        // whole source extent of the first selected object is analysed, not the marked range.
        if (pi->pi_Flags & PF_ONEWAVEVIEW) {
            std::string name;
            if (!PrepareRangeObject(pi, 16, &name, &a, &b, &o, -1, -1)) o = nullptr;
        } else if ((o = FirstSelectedObject(pi))) {
            a = o->ple_SourceStart, b = o->ple_SourceEnd;
        }
        if (!o || !o->ple_Source) return 0;
        wave = second = o->ple_Source;
        start = a, end = b;
    } else {
        // The range may have been marked from right to left, so its ends are put in order first.
        start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        end = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    }
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    if (!first) return 0;
    const int64_t frames = SampleFrames(first);
    const int64_t length = std::max<int64_t>(0, end - start);
    const SpectralFilterParams& p = OfflineFilterParams();
    // The engine's rate wins when it is set, then the wave's own, then 44100.
    const double rate = EngineSampleRate > 0 ? EngineSampleRate : (wave->pi_SampleRate > 0 ? wave->pi_SampleRate : 44100);
    const int64_t wanted = static_cast<int64_t>(rate * seconds);
    int64_t span = length;
    switch (p.Mode) {
        // With a length of 0 seconds the whole range is measured; a given time is limited to half
        // the range, which leaves the other half to the end mode.
        case 2: span = seconds == 0.0f ? length : std::min(wanted, length / 2); break;
        case 3:
            // At 48000 Hz, a range from 0 to 480000 and 3 seconds give a span of 144000 starting
            // at 336000. With 8 seconds, the 384000 wanted frames are cut to half the range,
            // 240000.
            span = std::min(wanted, length / 2);
            // The span ends at the range's (or the object's) end, inside the sample.
            start = std::clamp<int64_t>(end - span, 0, frames);
            break;
        default: span = seconds == 0.0f ? length : std::min(wanted, length); break;
    }
    // Keeps the span inside the sample; a start at or past the sample's end leaves a span of 0.
    span = std::clamp<int64_t>(span, 0, std::max<int64_t>(0, frames - start));
    EnsureFilterBuffers();
    if (!FilterBuffersReady) return 1;
    const int32_t mode = p.Mode >= 1 && p.Mode <= 3 ? p.Mode : 1;
    // Only the curve of the current mode is cleared; the spectra of the other two modes stay.
    std::fill(SpectrumCurve(mode).begin(), SpectrumCurve(mode).end(), 0.0f);
    SampleInfo* second1 = HeadOf<SampleInfo>(&second->pi_TrackList);
    if (!second1) second1 = first;
    // For a virtual project the length of the object's range stands in for the length of the
    // second sample.
    const int64_t len2 = IsVirtualProject(pi) ? length : SampleFrames(second1);
    const OfflineSpectralPass pass = SpectralPassSeam();
    int32_t result = 1;
    if (first->si_Channels == 1 && wave->pi_Mode == 1) {
        result = pass(0, first, second1, start, span, len2, frames, 0, 1, 1, 1, 0, 0, 0);
    } else {
        SampleInfo* firstR = NextOf(first);
        SampleInfo* secondR = second1 ? NextOf(second1) : nullptr;
        // A stereo project can hold two mono samples in neighbouring tracks; the alternative
        // handled below is one interleaved sample with two channels.
        const bool pair = first->si_Channels == 1 && wave->pi_Mode == 2 && firstR;
        const int32_t channels = p.Channels;
        bool ok = true;
        // Tells the left pass that a right one follows into the same curve.
        if (channels == 3) BothChannelsFlag = 1;
        if (channels == 1 || channels == 3) {
            // The pair starts at the frame itself, the interleaved sample at twice the frame with
            // step 2, because the pass counts in values.
            if (pair) result = pass(0, first, second1, start, span, len2, frames, 0, 2, 1, 1, 0, 0, 0);
            else if (first->si_Channels == 2) result = pass(0, first, second1, 2 * start, span, len2, frames, 0, 1, 2, 2, 0, 0, 0);
            ok = result != 0;
        }
        // Lowered before the right pass, which must not count as the first one, and also when the
        // left pass failed, so that the next analysis does not find it still up.
        BothChannelsFlag = 0;
        // The right channel is skipped after a failed left pass, so that the failure stays the
        // result. When only the right channel is chosen, ok is still true from its start value.
        if ((channels == 2 || channels == 3) && ok) {
            if (pair) result = pass(0, firstR, secondR ? secondR : firstR, start, span, len2, frames, 1, 2, 1, 1, 0, 0, 0);
            else if (first->si_Channels == 2)
                result = pass(0, first, second1, 2 * start + 1, span, len2, frames, 1, 1, 2, 2, 1, 1, 0);
        }
    }
    if (ClosedWithOk) FreeGraphResourcesRequested = 1;
    return result;
}

int32_t FreeGraphResourcesRequested = 0;

void ShareFilterStateWithEngine() {
    // The lock is held for the whole hand-over, so that another holder of it does not meet new
    // settings with old curves.
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    const SpectralFilterParams& p = OfflineFilterParams();
    FftFilterSettings& s = GetFftFilterSettings();
    const int32_t n = p.Resolution;
    s.Resolution = n >= 256 && n <= 131072 && (n & (n - 1)) == 0 ? n : 2048;
    const int32_t code = p.Filter_Precision;
    // The precision is checked against the resolution set just above, so the two have to stay in
    // this order; a code that does not suit it becomes 3.
    s.Filter_Precision = FilterBankGeometryFor(code, s.Resolution).valid ? code : 3;
    s.Analyse_Precision = p.Analyse_Precision, s.Analyse_Accuracy = p.Analyse_Accuracy, s.Channels = p.Channels;
    s.Edit_Mode = p.Edit_Mode, s.Mode = p.Mode >= 1 && p.Mode <= 3 ? p.Mode : 1, s.Morph_Mode = p.Morph_Mode;
    s.Anal_Frames = p.Anal_Frames, s.Threshold = p.Threshold;
    AllocFftFilterCurves();
    FftFilterCurves& c = GetFftFilterCurves();
    // Without curves the settings have still been handed over; only the copying is left out.
    if (!c.allocated) return;
    c.graphSize = s.Resolution;
    const size_t h = static_cast<size_t>(s.Resolution / 2);
    for (int32_t m = 1; m <= 3; ++m) {
        FftCurveSet& set = c.sets[m - 1];
        const std::vector<float>* from[3] = {&SpectrumCurve(m), &FilterCurve(m), &ResultCurve(m)};
        std::vector<float>* to[3] = {&set.analysis, &set.factor, &set.target};
        for (int k = 0; k < 3; ++k) {
            // The three lengths can differ, so only the common part is copied. Engine values from
            // bin N/2 on are not touched.
            const size_t count = std::min({from[k]->size(), h, to[k]->size()});
            std::copy(from[k]->begin(), from[k]->begin() + static_cast<std::ptrdiff_t>(count), to[k]->begin());
        }
    }
}

namespace {

// The engine's filter pass over [start, end) of the project by its channel layout:
// one interleaved two-channel sample, a left/right pair, or one mono sample.
int32_t FilterRangeThroughEngine(ProjektInfo* pi, int32_t start, int32_t end, int32_t user) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first || end <= start) return 0;
    ShareFilterStateWithEngine();
    FftFilterRun& run = GetFftFilterRun();
    // Sets the record up for one offline run from the beginning; PreviewThroughEngine uses the
    // same record with preview 1, so each run has to set these fields anew.
    run.effectType = user, run.preview = 0, run.runState = 2, run.readOffset = 0;
    const int64_t frames = SampleFrames(first), length = end - start;
    SampleInfo* second = NextOf(first);
    // Escape during the run asks whether to stop; stopping leaves the rest of the
    // range as it was.
    KeepRunning = 1;
    AbortPolling = 1;
    // An interleaved sample is passed as both first and second with step 2, a pair as two samples
    // with step 1, and a mono sample without a second.
    if (first->si_Channels == 2)
        RunFftFilterEngine(1, first, first, start, length, length, frames, 0, 2, 2, 2, 0, 0, 0);
    else if (pi->pi_Mode == 2 && second)
        RunFftFilterEngine(1, first, second, start, length, length, frames, 0, 2, 1, 1, 0, 0, 0);
    else
        RunFftFilterEngine(1, first, nullptr, start, length, length, frames, 0, 1, 1, 1, 0, 0, 0);
    AbortPolling = 0;
    // The answer has to be read before KeepRunning is raised again, or a stopped run would count
    // as done.
    const int32_t done = KeepRunning ? 1 : 0;
    KeepRunning = 1;
    return done;
}

}  // namespace

namespace {

// One unit buffer of the looping preview through the engine's filter bank for
// engine user `user` (1 FFT filter, 2 dehisser).
int PreviewThroughEngine(AudioOutUnit* u, int32_t user) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    // Like every preview source, the project takes over the playing project's value
    // (0 when nothing plays).
    pi->pi_PlayingProjectValue = PlaybackActive && GI ? GI->gi_PlayingProjectValue : 0;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // The slot before the next one, wrapped around: with 4 buffers, next slot 2 gives 1 and next
    // slot 0 gives 3. Adding count first keeps the remainder from going negative.
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    // Two bytes make one 16-bit value, so this counts the values of all channels, not frames.
    const int32_t total = std::clamp(u->pu_BufferBytes / 2, 0, 131072);
    StreamLength = total;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // Silence first: without a sample, or when the engine's block is shorter than the buffer, the
    // rest stays at 0.
    if (out) std::fill(out, out + total, int16_t{0});
    if (out && first) {
        FftFilterRun& run = GetFftFilterRun();
        // Only the first block of a stream hands over settings and curves and rewinds the run;
        // later blocks carry on from there. StartEffectPreview sets the count back to 0 for this.
        if (StreamBlockCount == 0) {
            ShareFilterStateWithEngine();
            run.runState = 1, run.readOffset = 0;
            GetFftFilterCurves().frameNumber = 1.0f;
        }
        run.effectType = user, run.preview = 1, run.blockLength = total;
        run.playPosition = u->pu_RenderPosition;
        run.sourceMode = ChannelMode == 1 ? 1 : ChannelMode == 0 ? 0 : 2;
        run.previewChannel = StreamChannelPick;
        const int64_t frames = SampleFrames(first);
        int64_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        int64_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        // With an empty range the preview loops over the whole sample.
        if (b <= a) a = 0, b = frames;
        SampleInfo* second = NextOf(first);
        if (first->si_Channels == 2)
            RunFftFilterEngine(1, first, first, a, b - a, b - a, frames, 0, 2, 2, 2, 0, 0, 0);
        else if (pi->pi_Mode == 2 && second)
            RunFftFilterEngine(1, first, second, a, b - a, b - a, frames, 0, 2, 1, 1, 0, 0, 0);
        else
            RunFftFilterEngine(1, first, nullptr, a, b - a, b - a, frames, 0, 1, 1, 1, 0, 0, 0);
        const std::vector<float>& block = FftPreviewBlock();
        // The value is limited before the cast, since converting a float outside the 16-bit range
        // is undefined: 40000.7 becomes 32767, and -3.9 becomes -3.
        for (int32_t i = 0; i < total && i < static_cast<int32_t>(block.size()); ++i)
            out[i] = static_cast<int16_t>(std::clamp(std::trunc(block[static_cast<size_t>(i)]), -32768.0f, 32767.0f));
        ++StreamBlockCount;
    }
    // Moves on by frames, also for a buffer that stayed silent, so that the position keeps up with
    // the output.
    u->pu_RenderPosition += u->pu_Frames;
    return 1;
}

}  // namespace

int PreviewFFTFilterBlock(AudioOutUnit* u) { return PreviewThroughEngine(u, 1); }
int PreviewDehisserBlock(AudioOutUnit* u) { return PreviewThroughEngine(u, 2); }

int32_t ProcessRangeBlock(ProjektInfo* pi, ProjektInfo* other, int32_t start, int32_t end, int32_t user) {
    if (!pi) return 0;
    (void)other;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    FloatSampleFlag = first && first->si_ElementBytes == 4 ? 1 : 0;
    EngineEffectType = user;
    // Outside a streaming preview the stream words are set for an offline run. A running preview
    // keeps its own, above all the block count, which would otherwise start the stream over.
    if (StreamingPreview != 1) {
        StreamState = 2, ChannelMode = 2, StreamingPreview = 0, StreamChannelPick = 0, StreamBlockCount = 0;
    }
    EnsureFilterBuffers();
    if (!FilterBuffersReady) return 0;
    int32_t ok = 0;
    // Noise reduction has its own path; users 1 and 2 share the engine's filter bank, and any
    // other number leaves the answer at 0.
    if (user == 3) ok = PrepareNoisePreviewBlock(pi, nullptr, start, end);
    else if (user == 1 || user == 2) ok = FilterRangeThroughEngine(pi, start, end, user);
    // This does not depend on ok, because a run stopped halfway has already changed the first part
    // of the range. A streaming preview skips it.
    if (StreamingPreview == 0) {
        // The processed range shows at once: new peaks, then the project's window.
        CalcAllCoarsePeaks(pi, 0, 0, 1);
        if (GetOneTrackViewHooks().redraw) GetOneTrackViewHooks().redraw(pi);
        LastPassRecord& r = GetLastPassRecord();
        const SpectralFilterParams& p = OfflineFilterParams();
        r.Resolution = p.Resolution, r.Morph_Mode = p.Morph_Mode;
        r.Filter_Precision = static_cast<int16_t>(p.Filter_Precision), r.Mode = p.Mode, r.Vol = OfflineFilterVol;
    }
    return ok;
}

SavedSpectralParameters& FFTFilterSavedParameters() {
    static SavedSpectralParameters s;
    return s;
}
SavedSpectralParameters& DehisserSavedParameters() {
    static SavedSpectralParameters s;
    return s;
}
SavedSpectralParameters& NoiseReductionSavedParameters() {
    static SavedSpectralParameters s;
    return s;
}

void RestoreParameterSet(const SavedSpectralParameters& saved) {
    if (!saved.valid) return;
    SpectralFilterParams& live = OfflineFilterParams();
    // The whole record is overwritten next, so the live mode has to be put aside first and written
    // back afterwards.
    const int16_t mode = live.Mode;
    live = saved.params;
    live.Mode = mode;
    // Only the number is restored; the curves themselves are not part of a saved set.
    AllocatedResolution = saved.allocatedResolution;
}

void SaveFFTFilterParameters(SavedSpectralParameters* saved) {
    if (!saved) return;
    saved->params = OfflineFilterParams();
    saved->allocatedResolution = AllocatedResolution;
    saved->graphResolution = OfflineFilterParams().Resolution;
    // RestoreParameterSet ignores a set until this is true, so one that was never saved cannot
    // overwrite the live settings with defaults.
    saved->valid = true;
}

void SaveDehisserParameters(SavedSpectralParameters* saved) { SaveFFTFilterParameters(saved); }

namespace {

// For a virtual project the source of its first selected object, with the marked
// range mapped onto it (none without one); any other project itself.
ProjektInfo* PreviewWaveOf(ProjektInfo* pi) {
    if (!pi || !IsVirtualProject(pi)) return pi;
    PlayListEntry* o = FirstSelectedObject(pi);
    if (!o || !o->ple_Source) return nullptr;
    // This changes the range of the source project itself. It happens on ending as well as on
    // starting a preview, as both go through here.
    MapRangeToObjectSource(o->ple_Source, o, pi);
    return o->ple_Source;
}

}  // namespace

int32_t EndEffectPreview(ProjektInfo* pi, int32_t kind) {
    ProjektInfo* wave = PreviewWaveOf(pi);
    // Only a virtual project without a usable object ends here. A null project goes on, so that
    // whatever plays can still be stopped.
    if (pi && !wave) return 0;
    const bool spectral = kind == 30 || kind == 32 || kind == 34;
    // A real-time source plays: it is stopped.
    if (RealtimePreview == 1) {
        // The stream is marked as ended before playback is aborted.
        if (spectral) EndSpectralPreview();
        AbortPlay(1);
        return 0;
    }
    // A real-time state of 2 is only reset, whatever plays; the next press starts a
    // preview.
    if (RealtimePreview == 2) {
        RealtimePreview = 0;
        return 0;
    }
    if (!PlaybackActive) {
        // The preview about to start does not inherit the play mode a playback of
        // the project left behind: the whole word (once, backwards, stored loop) is
        // cleared for kinds 3, 5, 36, 38 and 39, the stored-loop bit for the others
        // that play a range.
        if (wave) {
            if (kind == 3 || kind == 5 || kind == 36 || kind == 38 || kind == 39) wave->pi_PlayModeWord = 0;
            else if (kind == 7 || kind == 8 || kind == 30 || kind == 31 || kind == 32 || kind == 34 || kind == 101)
                wave->pi_PlayModeWord &= ~0x40u;
        }
        return 1;
    }
    // Something else plays: it is stopped instead of starting a preview.
    if (spectral) EndSpectralPreview();
    AbortPlay(0);
    return 0;
}

int32_t StartEffectPreview(ProjektInfo* pi, void* dialogWindow, int32_t kind, int32_t channels) {
    ProjektInfo* shown = pi;
    // The range is mapped again here, although EndEffectPreview did it before, because this
    // function can also be called on its own.
    pi = PreviewWaveOf(pi);
    if (!pi) return 0;
    // An object's source plays with the left-only / right-only choice of its project.
    if (shown != pi) pi->pi_Flags2 = (pi->pi_Flags2 & ~0x1800u) | (shown->pi_Flags2 & 0x1800u);
    if (channels <= 0) {
        // The first track's channels; the effects that make stereo of anything play two,
        // those that treat two mono tracks as a pair play two for them, and the
        // convolution always plays one.
        SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
        channels = si && si->si_Channels > 0 ? si->si_Channels : 1;
        if (kind == 36 || kind == 38 || kind == 39) channels = 2;
        if ((kind == 8 || kind == 30 || kind == 32 || kind == 34 || kind == 101) && pi->pi_Mode == 2) channels = 2;
        if (kind == 31) channels = 1;
    }
    // Set before playback starts, as the fill hooks read them: block count 0 makes the first block
    // take over the settings, and StreamingPreview 1 keeps ProcessRangeBlock from resetting the
    // stream words and from redrawing.
    StreamState = 1, StreamBlockCount = 0, StreamingPreview = 1;
    return StartRealTimePlayback(pi, static_cast<plat::win::HWND>(dialogWindow), kind, channels, 0) ? 1 : 0;
}

int32_t ToggleEffectPreview(void* dialogWindow, int32_t kind, int32_t channels) {
    // With the morph mode 1 the dialog's Analyse All waits while the preview plays.
    const bool morph = OfflineFilterParams().Morph_Mode == 1;
    plat::win::HWND analyseAll =
        dialogWindow ? plat::win::GetDlgItem(static_cast<plat::win::HWND>(dialogWindow), 362) : nullptr;
    // Read before EndEffectPreview, which sets a state of 2 back to 0. In that case no preview was
    // stopped, and the button stays as it is.
    const int32_t stateBefore = RealtimePreview;
    if (!EndEffectPreview(EngineProject, kind)) {
        if (morph && analyseAll && stateBefore != 2) plat::win::EnableWindow(analyseAll, true);
        return 0;
    }
    // With no project set, EndEffectPreview still allows a start when nothing plays, and this call
    // then answers 0.
    const int32_t started = StartEffectPreview(EngineProject, dialogWindow, kind, channels);
    if (started && morph && analyseAll) plat::win::EnableWindow(analyseAll, false);
    return started;
}

void InstallOfflineSpectralDrivers() {
    RegisterPreviewFill(30, PreviewFFTFilterBlock);
    RegisterPreviewFill(34, PreviewDehisserBlock);
    // Forgets the dialog's project when it is released, so that a later play press does not work
    // on a dangling pointer.
    AddProjektReleaser([](ProjektInfo* pi) {
        if (EngineProject == pi) EngineProject = nullptr;
    });
}

void PublishEngineStateToLive() {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    const FftFilterSettings& s = GetFftFilterSettings();
    SpectralFilterParams& p = OfflineFilterParams();
    // The live side gets a checked length, because the sizes of the curves below are derived from
    // it.
    p.Resolution = ValidSpectralResolution(s.Resolution);
    p.Analyse_Precision = s.Analyse_Precision, p.Drawmode = s.Drawmode, p.Freq_lin_vs_log = s.Freq_lin_vs_log;
    p.dB_lin_vs_log = s.dB_lin_vs_log, p.Scrollx = s.Scrollx, p.Scrolly = s.Scrolly, p.Zoomy_Filter = s.Zoomy_Filter;
    p.Zoomx = s.Zoomx, p.Zoomy = s.Zoomy, p.Notes_vs_kHz = s.Notes_vs_kHz, p.Threshold = s.Threshold;
    p.Edit_Mode = s.Edit_Mode, p.Max_Range = s.Max_Range, p.Min_Range = s.Min_Range, p.Channels = s.Channels;
    p.Gitter = s.Gitter, p.Number_Figures = s.Number_Figures, p.Filter_Precision = s.Filter_Precision;
    p.Analyse_Accuracy = s.Analyse_Accuracy, p.Anal_Frames = s.Anal_Frames, p.Mode = s.Mode, p.Morph_Mode = s.Morph_Mode;
    p.levelDb = s.Vol;
    OfflineFilterVol = s.Vol;
    const FftFilterCurves& c = GetFftFilterCurves();
    const size_t h = static_cast<size_t>(p.Resolution / 2);
    for (int32_t m = 1; m <= 3; ++m) {
        const FftCurveSet& set = c.sets[m - 1];
        const std::vector<float>* from[3] = {&set.analysis, &set.factor, &set.target};
        std::vector<float>* to[3] = {&SpectrumCurve(m), &FilterCurve(m), &ResultCurve(m)};
        for (int k = 0; k < 3; ++k) {
            // Filled with neutral values before copying, so that bins the engine's curve does not
            // reach hold 0, or 1 in the filter curve, and nothing from an earlier set.
            to[k]->assign(h, k == 1 ? 1.0f : 0.0f);
            const size_t count = std::min(h, from[k]->size());
            std::copy(from[k]->begin(), from[k]->begin() + static_cast<std::ptrdiff_t>(count), to[k]->begin());
        }
    }
    AllocatedResolution = p.Resolution;
    FilterBuffersReady = c.allocated ? 1 : 0;
    // With the fresh flag down and the lengths matching, the EnsureFilterBuffers call of the
    // analysis that follows keeps these curves instead of flattening them.
    FilterBuffersFresh = 0;
}

void TakeAnalysisFromLive(int32_t mode) {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterCurves& c = GetFftFilterCurves();
    if (!c.allocated || mode < 1 || mode > 3) return;
    std::vector<float>& to = c.sets[mode - 1].analysis;
    const std::vector<float>& from = SpectrumCurve(mode);
    // The engine's curve may be longer than the live one: at a resolution of 2048 the live side
    // has 1024 values, and an engine bin 1024 gets the value of bin 1023 below.
    const size_t count = std::min(from.size(), to.size());
    std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count), to.begin());
    // The bin at N/2 repeats the last one measured.
    if (count > 0 && count < to.size()) to[count] = to[count - 1];
    c.spectrumMin = SpektrMin(), c.spectrumMax = SpektrMax();
}

void AnalyseModeIntoEngine(ProjektInfo* pi, int16_t mode, float seconds) {
    FftFilterSettings& s = GetFftFilterSettings();
    // The mode has to be set before publishing, which copies it to the live record;
    // AnalyseRangeSpectrum picks the span rule and the target curve from there, and
    // TakeAnalysisFromLive then reads the same curve.
    s.Mode = mode;
    AllocFftFilterCurves();
    PublishEngineStateToLive();
    AnalyseRangeSpectrum(pi, pi, seconds);
    TakeAnalysisFromLive(mode);
}
