// Beat-marker analysis runs, the beat analysis driver with its playback clicks, and
// the "Beat" marker checks of the global engine.
#include "DSP/stretch/beat/BeatAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "DSP/DSPA_Blockfun_OldOffline.h"
#include "DSP/pitch/PitchMarks.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatClicks.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/BeatTrackers.h"
#include "DSP/stretch/beat/TempoEstimation.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "audio/devices/AudioUnits.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "platform/os/threads/Clock.h"

namespace {

// Made at its first use: its tables (about 300 KB) are cleared then, not at every
// start of the program.
BeatAnalysisArea& Area() {
    static BeatAnalysisArea area;
    return area;
}
constexpr int32_t kPrimeFrames = 210000;
constexpr int32_t kMaxCollected = 15000, kMaxSaved = 100000;

// The playback pass: the wizard's start, the first-block flag, click state.
struct PlaybackPass {
    int32_t start = 0, firstBlock = 1;
    int32_t readPosition = 0, trackerPosition = 0, clickPosition = 0;
    ClickTables tables;
    // The play position of the unit's latest buffer and the time it was analysed.
    int32_t playPosition = 0;
    uint32_t lastTime = 0;
} g_pass;

DetectorSource g_source;

// The Escape key stops a run while it is busy.
bool g_aborted = false;
void PollEscape() {
    if (Area().busy && EscapePressed()) KeepRunning = 0;
    if (KeepRunning != 1) g_aborted = true;
}

// The positions of a project's "Beat" markers in list 0.
std::vector<int32_t> BeatPositions(ProjektInfo* pi) {
    std::vector<int32_t> v;
    if (pi)
        for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m)) v.push_back(m->mle_Start);
    return v;
}

int32_t SampleFrames(const SampleInfo* s) {
    if (!s) return 0;
    const int64_t frames = s->si_Size / std::max(1, s->si_Channels);
    return static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
}

// Reads `frames` frames at `position` of the source into `dst` (interleaved stereo
// floats on the 16-bit scale, or mono floats for a mono source).
void ReadFrames(float* dst, SampleInfo* s, SampleInfo* second, int32_t position, int32_t frames, int32_t mono) {
    ReadBlockFromSample(dst, s, second, SampleFrames(s), nullptr, 0, 0, 0, frames, position, mono, 1);
}

// Each read buffer holds four floats a frame.
void SizeBuffers(int32_t frames) {
    const size_t values = static_cast<size_t>(std::max(frames, 1)) * 4;
    for (auto* v : {&Area().current, &Area().previous, &Area().next})
        if (v->size() < values) v->assign(values, 0.0f);
}

bool IsMonoRun(const SampleInfo* s, int32_t channelMode) { return s && s->si_Channels == 1 && channelMode == 1; }

void ClearRing() {
    std::memset(Area().onsetRing, 0, sizeof Area().onsetRing);
    Area().detector.writeIndex = 0;
    Area().detector.trackerSlotMarks = nullptr;
}

DetectorBlockArgs BlockArgs(int32_t frames, int32_t blockStart, int32_t mono, int32_t seed, int32_t first,
                            int32_t startOffset, int32_t markers, int32_t endPosition, bool withNext) {
    DetectorBlockArgs a;
    a.block = Area().current.data();
    a.previous = Area().previous.data();
    a.next = withNext ? Area().next.data() : nullptr;
    a.onsetRing = Area().onsetRing;
    a.frames = frames;
    a.blockStart = blockStart;
    a.mono = mono;
    a.seed = seed;
    a.source = &g_source;
    a.firstBlock = first;
    a.startOffset = startOffset;
    a.markers = markers;
    a.endPosition = endPosition;
    return a;
}

}  // namespace

BeatAnalysisArea& GlobalAnalysis() { return Area(); }

bool AnalysisWasAborted() { return g_aborted; }

void PrepareGlobalBeatTracking(ProjektInfo* source, ProjektInfo* target) {
    TSPSEngine& e = GlobalEngine();
    e.analysisAreaMode = 1;
    e.detectorMode = 1;
    e.endMode = 1;
    e.beatThreshold = 50.0f;
    Area().collectedCount = 0;
    e.pitchRatio = 1.0;
    e.sincLatency = 0;
    e.blockCounter = 0;
    Area().detector.beatThreshold = 50.0f;
    SetGlobalAnalysisProjects(source, target);
    if (source) e.sampleRate = source->pi_SampleRate;
}

void SetGlobalAnalysisProjects(ProjektInfo* source, ProjektInfo* target) {
    Area().source = source;
    Area().target = target;
    if (source) Area().rangeStart = source->pi_RangeInfo.ri_Left, Area().rangeEnd = source->pi_RangeInfo.ri_Right;
}

void SetAnalysisRange(int32_t start, int32_t end) {
    Area().rangeStart = start;
    Area().rangeEnd = end;
}

void AllocAnalysisBuffers() {
    if (Area().blockLength >= 0) SizeBuffers(Area().blockLength);
}

void ResetAnalysis() {
    ResetProgress(GlobalEngine().progress);
    Area().collectedCount = 0;
    AllocAnalysisBuffers();
    const float threshold = Area().detector.beatThreshold;
    ResetBeatDetector(Area().detector, GlobalEngine().detectorMode);
    Area().detector.beatThreshold = threshold;
}

void FreeAnalysisBuffers() {
    for (auto* v : {&Area().current, &Area().previous, &Area().next}) std::vector<float>().swap(*v);
    std::vector<int32_t>().swap(Area().savedMarkers);
    Area().savedCount = 0;
}

void ReleaseAnalysis() {
    FreeAnalysisBuffers();
    FreeAnalysisBuffers();
    GlobalEngine().pitchMarks.reset();
}

int CollectBeatMarkers() {
    BeatAnalysisArea& a = Area();
    a.collected.assign(kMaxCollected + 4, 0);
    a.collectedCount = 0;
    ProjektInfo* pi = a.target;
    // The range's markers are taken up to the first at or beyond its end; the
    // project's length stands after as many entries as the project has markers.
    int32_t all = 0;
    bool inRange = true;
    if (pi) {
        for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (!IsBeatMarker(m)) continue;
            ++all;
            if (m->mle_Start >= a.rangeEnd) inRange = false;
            if (inRange && m->mle_Start >= a.rangeStart && a.collectedCount <= kMaxCollected)
                a.collected[static_cast<size_t>(a.collectedCount++)] = m->mle_Start;
        }
    }
    a.collected[static_cast<size_t>(std::min(a.collectedCount, kMaxCollected + 1))] = a.rangeEnd;
    if (all + 3 < kMaxCollected + 1 && a.source) a.collected[static_cast<size_t>(all + 3)] = a.source->pi_Length;
    return all > 0 ? 1 : 0;
}

int CheckBeatMarkers(int32_t showMessages) {
    const int32_t mode = GlobalEngine().detectorMode;
    if (mode == 1 || mode == 2 || mode == 3) return 1;
    ProjektInfo* pi = Area().target;
    if (!pi) return 0;
    if (CountBeatMarkers(pi, 0, 0, 0) == 0 && CountBeatMarkers(pi, 0, 0, INT32_MAX) == 0) {
        ShowMessageRes(36, 0);
        return 0;
    }
    int32_t count = 0, largest = 0, before = -1;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!IsBeatMarker(m)) continue;
        if (m->mle_Start >= Area().rangeEnd) break;
        if (m->mle_Start > Area().rangeStart) {
            ++count;
            const int32_t distance = before < 0 ? 0 : m->mle_Start - before;
            largest = std::max(largest, distance);
        }
        before = m->mle_Start;
    }
    if (count > 0) {
        if (largest < 400001) return 1;
        if (showMessages) ShowMessageRes(37, 0);
        return 0;
    }
    if (showMessages) ShowMessageRes(36, 0);
    return 0;
}

void AddBeatMarkerAt(int32_t position) { AddBeatKindMarker(Area().target, position, 4); }

int SaveBeatMarkers() {
    ProjektInfo* pi = Area().target;
    if (!pi) return 0;
    std::vector<int32_t> saved;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!IsBeatMarker(m)) continue;
        if (saved.size() >= static_cast<size_t>(kMaxSaved)) return 0;
        saved.push_back(m->mle_Start);
    }
    Area().savedMarkers = std::move(saved);
    Area().savedCount = static_cast<int32_t>(Area().savedMarkers.size());
    return 1;
}

void RestoreBeatMarkers() {
    ProjektInfo* pi = Area().target;
    if (!pi) return;
    // A saved position that still carries its marker is not doubled.
    const std::vector<int32_t> present = BeatPositions(pi);
    for (int32_t k = 0; k < Area().savedCount && k < static_cast<int32_t>(Area().savedMarkers.size()); ++k) {
        const int32_t p = Area().savedMarkers[static_cast<size_t>(k)];
        if (std::find(present.begin(), present.end(), p) == present.end()) AddBeatKindMarker(pi, p, 4);
    }
}

namespace {

// Writes one pitch mark as a 24-byte record: position, frequency (the rate
// over the distance to the previous mark; 0 without a distance), amplitude, voiced.
void WritePitchRecord(uint8_t* at, const PitchMark& m, double previousExact, int32_t rate) {
    const double exact = m.position + std::clamp(static_cast<double>(m.fraction), -1.0, 1.0);
    const double distance = exact - std::trunc(previousExact);
    const float frequency = distance > 0.0 ? static_cast<float>(rate / distance) : 0.0f;
    const int32_t position = m.position;
    std::memcpy(at, &position, 4);
    std::memcpy(at + 4, &frequency, 4);
    std::memcpy(at + 16, &m.amplitude, 4);
    at[20] = m.strength >= 0.1f ? 1 : 0;
}

}  // namespace

void PreparePitchAnalyser(int32_t rebuild) {
    TSPSEngine& e = GlobalEngine();
    if (e.analysisKind != 2) return;
    if (!e.pitchMarks) e.pitchMarks = std::make_unique<PitchMarkAnalyser>();
    SetUpPitchAnalyser(*e.pitchMarks, e.markLink, 1, rebuild, e.sampleRate > 0 ? e.sampleRate : 44100);
}

const PitchMarkAnalyser* GlobalPitchAnalyser() { return GlobalEngine().pitchMarks.get(); }

int SearchMarkers(SampleInfo* source, SampleInfo* second, int32_t start, int32_t end, int32_t, int32_t channelMode) {
    BeatAnalysisArea& a = Area();
    TSPSEngine& engine = GlobalEngine();
    const int32_t L = a.blockLength > 0 ? a.blockLength : 16000;
    SizeBuffers(L + 800);
    const int32_t blocks = (end - start) / L + 3;
    const int32_t mono = IsMonoRun(source, channelMode) ? 1 : 0;
    g_source.rangeEnd = end - start;
    g_source.offset = start;
    g_source.target = a.target;
    // The linked effect's "PitchAnalyse" buffer receives the pitch marks.
    CAudioParameterBuffer* buffer =
        engine.linkedEffect ? engine.linkedEffect->GetParameterBuffer(kPitchAnalyseBuffer) : nullptr;
    int32_t records = 0;
    if (buffer) engine.linkedEffect->SetParameterValue(kPitchNumAnalyseEntries, 0.0f, false, false);
    // The records give a mark's frequency as 44100 over its distance in frames: the
    // pitch shifter's editor reads them on that scale whatever the source's rate.
    constexpr int32_t rate = 44100;
    double previousExact = 0.0;
    StartProgress(0, blocks, 21450, 0, 0);
    int32_t position = start;
    for (int32_t b = 0; b < blocks && KeepRunning == 1; ++b) {
        SetProgress(b, 1);
        if (GetTempoWizardHooks().pitchProgress) GetTempoWizardHooks().pitchProgress(position - start);
        PollEscape();
        if (KeepRunning != 1) break;
        ReadFrames(a.current.data(), source, mono ? nullptr : second, position, L, mono);
        if (engine.analysisKind == 1) {
            // The beat detector: every onset becomes a "Beat" marker.
            DetectBeatsInBlock(a.detector, BlockArgs(L, position, mono, start, b == 0 ? 1 : 0, 100, 1, end, false));
        } else if (engine.analysisKind == 2 && engine.pitchMarks) {
            // The pitch-mark analyser; an engine without an analysis kind analyses nothing.
            PitchMarkAnalyser& pa = *engine.pitchMarks;
            const int32_t before = pa.keptCount;
            AnalysePitchBlock(pa, a.current.data(), L, mono, start);
            const int32_t added = std::min(pa.keptCount - before, kPitchMarkRingSize - 1);
            for (int32_t k = 0; buffer && k < added; ++k) {
                const PitchMark& m =
                    pa.ring[((pa.fill - added + k) % kPitchMarkRingSize + kPitchMarkRingSize) % kPitchMarkRingSize];
                if ((records + 1) * kPitchMarkRecordBytes > buffer->GetByteSize() &&
                    buffer->Resize(50 * kPitchMarkRecordBytes) < (records + 1) * kPitchMarkRecordBytes)
                    break;
                WritePitchRecord(buffer->GetData() + static_cast<size_t>(records) * kPitchMarkRecordBytes, m,
                                 previousExact, rate);
                previousExact = m.position + std::clamp(static_cast<double>(m.fraction), -1.0, 1.0);
                ++records;
            }
            if (buffer)
                engine.linkedEffect->SetParameterValue(kPitchNumAnalyseEntries, static_cast<float>(records), false,
                                                       false);
        }
        position += L;
    }
    EndProgress();
    return 1;
}

// The tuner session's first position: the analyser counts its frames from there.
static int32_t g_tunerOrigin = 0;

void TunerAnalyseBlock(const TunerBlock& block) {
    TSPSEngine& e = GlobalEngine();
    if (block.reset) {
        FreeAnalysisBuffers();
        e.endMode = 1;
        e.sampleRate = block.sampleRate > 0 ? block.sampleRate : 44100;
        Area().blockLength = 16000;
        e.analysisAreaMode = 3;
        e.detectorMode = 3;
        e.analysisKind = 2;
        e.algorithm = 3;
        e.fadeShape = 1;
        AllocAnalysisBuffers();
        e.setUpValue = 0;
        e.sixteenBitMode = 0;
        ResetAnalysis();
        ClearRing();
        PreparePitchAnalyser(1);
        g_tunerOrigin = block.start;
    }
    const int32_t frames = block.end - block.start;
    if (!e.pitchMarks || !block.samples || frames <= 0) return;
    AnalysePitchBlock(*e.pitchMarks, block.samples, frames, 0, g_tunerOrigin);
}

int RunBeatAnalysis(SampleInfo* source, SampleInfo* second, int32_t start, int32_t end, int32_t length,
                    int32_t channelMode, int32_t mode) {
    BeatAnalysisArea& a = Area();
    if (mode != 0 && mode != 1) return 0;
    GlobalEngine().setUpValue = 0;
    GlobalEngine().sixteenBitMode = 0;
    a.busy = 1;
    KeepRunning = 1;
    a.blockLength = 16000;
    ResetAnalysis();
    int result = 0;
    if (mode == 1) {
        ClearRing();
        a.detector.trackerSlotMarks = nullptr;
        // A fixed start: the beats are counted from it and nothing before it is read.
        if (a.foundStart > 0 && start < a.foundStart && a.foundStart < end) start = a.foundStart;
        if (a.foundStart == 0 && a.restartSearch) {
            const int32_t found = AnalyseBeats(source, second, start, end, length, channelMode, nullptr, 1, 1);
            if (found != -999 && a.foundStart > 0) {
                // The wizard is told the start; when it refuses it (outside its
                // section) the analysis keeps its range.
                auto tell = GetTempoWizardHooks().setAnalysisStart;
                if (!tell || tell(a.foundStart)) start = a.foundStart;
                else a.foundStart = 0;
            }
            // The search pass leaves its onsets behind: the analysis starts afresh.
            ClearRing();
            std::fill(std::begin(a.firstTen), std::end(a.firstTen), 0);
            ResetAnalysis();
        }
        if (KeepRunning != 1) {
            // Stopped during the search for the start: with the wizard's dialog
            // open the flags stay for the wizard, as after the analysis below.
            if (TempoWizardDialogIsOpen()) return 0;
            a.busy = 0;
            KeepRunning = 1;
            return 0;
        }
        result = AnalyseBeats(source, second, start, end, length, channelMode, nullptr, 1, 0);
        // An analysis stopped while the wizard's dialog is open ends here: the busy
        // and abort flags stay as they are, the wizard reads and resets them.
        if (KeepRunning != 1 && TempoWizardDialogIsOpen()) return 0;
        a.busy = 0;
        KeepRunning = 1;
        return result;
    }
    CollectBeatMarkers();
    ClearRing();
    PreparePitchAnalyser(0);
    result = SearchMarkers(source, second, start, end, length, channelMode);
    // The run's buffers go; the markers a dialog saved before the search stay
    // with the engine, so that the dialog can still restore them.
    std::vector<int32_t> saved = std::move(a.savedMarkers);
    const int32_t savedCount = a.savedCount;
    ReleaseAnalysis();
    a.savedMarkers = std::move(saved);
    a.savedCount = savedCount;
    a.busy = 0;
    KeepRunning = 1;
    return result;
}

void AnalyseRangeBeats(ProjektInfo* pi, ProjektInfo* second, int32_t type, int32_t value, int32_t* startIn,
                       int32_t* endIn) {
    if (!pi) return;
    BeatAnalysisArea& a = Area();
    int32_t start = startIn && *startIn > 0 ? *startIn : 0;
    int32_t end = pi->pi_Length;
    if (endIn && *endIn < end) end = *endIn;
    KeepRunning = 1;
    ProjektInfo* src = a.source ? a.source : pi;
    const int32_t c = src->pi_RangeInfo.ri_Left, d = src->pi_RangeInfo.ri_Right;
    // A run stopped by the user leaves the markers as they were before it.
    ProjektInfo* marked = a.target ? a.target : pi;
    const std::vector<int32_t> before = BeatPositions(marked);
    g_aborted = false;
    if (type == 1) {
        start = c;
        if (!TempoWizard().fixedRange) end = d;
    } else if (type == 2) {
        // The pitch-mark search: the range's beat markers go, then the search runs.
        DeleteKindMarkers(a.target ? a.target : pi, c, d, 1, 4);
    } else if (type == 0) {
        // With a second project the marker deletion is asked with its allow flag
        // clear, which refuses: nothing is analysed then.
        if (second && !DeleteKindMarkers(second, start, end, 0, 4)) return;
        if (!a.target) a.target = pi;
        AddBeatMarkerAt(start);
        AddBeatMarkerAt(end);
    }
    if (type == 2) type = 0;
    a.processingValue = value;
    a.busy = 1;
    KeepRunning = 1;
    if (!a.target) a.target = pi;
    a.rangeStart = start;
    a.rangeEnd = end;
    SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* s2 = s ? NextOf(s) : nullptr;
    if (s) {
        int32_t channelMode = 1;
        if (s->si_Channels == 2) channelMode = 1;
        else if (s2) channelMode = 2;
        else s2 = nullptr;
        RunBeatAnalysis(s, s->si_Channels == 2 ? nullptr : s2, start, end, SampleFrames(s), s->si_Channels == 2 ? 2 : channelMode,
                        type == 1 ? 1 : 0);
    }
    if (g_aborted && type == 0) {
        DeleteKindMarkers(marked, 0, INT32_MAX, 1, 4);
        for (int32_t p : before) AddBeatKindMarker(marked, p, 4);
    }
    // A run stopped while the wizard's dialog is open does nothing more: the
    // processing value, the busy flag and the abort flag stay for the wizard.
    if (KeepRunning != 1 && TempoWizardDialogIsOpen()) return;
    a.processingValue = 0;
    if (type == 0) CollectBeatMarkers();
    a.busy = 0;
    KeepRunning = 1;
}

void SetUpAndAnalyseRange(ProjektInfo* pi, int32_t type, int32_t value, int32_t reset, int32_t* start,
                          int32_t* end) {
    if (reset && pi) {
        FreeAnalysisBuffers();
        SetGlobalAnalysisProjects(pi, pi);
        TSPSEngine& e = GlobalEngine();
        e.endMode = 1;
        e.sampleRate = pi->pi_SampleRate;
        Area().blockLength = 16000;
        e.analysisAreaMode = 3;
        e.detectorMode = 3;
        e.analysisKind = 2;
        e.algorithm = 3;
        e.fadeShape = 1;
        AllocAnalysisBuffers();
        e.setUpValue = 0;
        e.sixteenBitMode = 0;
        ResetAnalysis();
        ClearRing();
    }
    AnalyseRangeBeats(pi, pi, type == 0 ? 2 : type, value, start, end);
}

void AutoDetectBeats(ProjektInfo* pi, int32_t limit) {
    if (!pi || !(GetProjectSampleFlags(pi) & SF_RIFF)) return;
    if (HasBeatMarkers(pi, 3, 0, 0, 0) || HasBeatMarkers(pi, 3, 2, 0, 0)) return;
    pi->pi_Flags2 |= kProjectBeatSearch;
    if (HasBeatMarkers(pi, 3, 1, 0, 0)) return;
    const int32_t seconds =
        pi->pi_SampleRate > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(pi->pi_Length) / pi->pi_SampleRate))
                              : 0;
    if (limit != 0 && limit < seconds) return;
    InitGlobalEngine(pi, pi);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
    AnalyseRangeBeats(pi, pi, 0, 1, nullptr, nullptr);
    FreeAnalysisBuffers();
}

int32_t FindAnalysisStart() {
    const int32_t* ring = Area().onsetRing;
    for (int32_t i = 0; i < kOnsetRingSize; ++i) {
        const int32_t a = ring[i];
        if (a == 0) continue;
        int32_t count = 0;
        for (int32_t k = 0; k < kOnsetRingSize; ++k)
            if (ring[k] >= a && ring[k] <= a + 120000) ++count;
        if (count > 8) return a > 100000 ? a - 1000 : 0;
    }
    return -999;
}

void BuildClickTables(float* a, float* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        a[i] = static_cast<float>(std::sin(i * 0.14247586223131323));
        b[i] = static_cast<float>(std::sin(i * 0.07123793111565661));
    }
}

void SetPlaybackAnalysisStart(int32_t start) {
    g_pass.start = start;
    g_pass.firstBlock = 1;
}

namespace {

// Clears the block trackers' marks of the ring slots that the detector overwrote.
void ClearOverwrittenMarks(const int32_t* before) {
    for (int32_t s = 0; s < kOnsetRingSize; ++s)
        if (Area().onsetRing[s] != before[s])
            for (int32_t t = 80; t < kTrackerCount; ++t) Area().trackers[t].slotMarks[s] = 0;
}

// The block trackers' clicks of [from, to), rendered into the current block.
void CollectTrackerClicks(int32_t from, int32_t to) {
    for (int32_t t = 80; t < kTrackerCount; ++t) CollectClickBeats(Area(), Area().trackers[t], from, to, g_pass.start);
}

void RenderTrackerClicks(float* block, int32_t mono, int32_t from, int32_t to) {
    BeatAnalysisArea& a = Area();
    const int32_t selected = a.selectedTracker;
    // A selection that is no block tracker has no bar phase (RenderClicks finds a
    // block tracker's).
    if (selected != a.clickTracker && !(selected >= 80 && selected < kTrackerCount)) a.clickTracker = selected;
    const int32_t start = std::max(0, a.referenceStart);
    // The music under the clicks at the wizard's music gain, once for the block
    // (not once for each of the 40 trackers that render into it).
    const float gain = TempoWizard().musicGain;
    if (block && std::fabs(gain - 1.0f) >= 0.000001f)
        for (int32_t k = 0; k < (to - from) * (mono ? 1 : 2); ++k) block[k] *= gain;
    for (int32_t t = 80; t < kTrackerCount; ++t)
        RenderClicks(a, a.trackers[t], g_pass.tables, block, mono, from, to, start, t == selected);
}

}  // namespace

int AnalyseBeats(SampleInfo* source, SampleInfo* second, int32_t start, int32_t end, int32_t length,
                 int32_t channelMode, int16_t* output, int32_t, int32_t startSearch) {
    BeatAnalysisArea& a = Area();
    const int32_t mono = IsMonoRun(source, channelMode) ? 1 : 0;
    SampleInfo* right = mono ? nullptr : second;
    const bool offline = output == nullptr;
    // A playback run from the unit's start 0 counts from the start an earlier run found.
    const int32_t s = offline || g_pass.start == 0 ? a.foundStart : g_pass.start;
    const int32_t n = std::max(1, a.blockLength);
    SizeBuffers(n);
    int32_t blocks = 1;
    if (offline) {
        g_pass.readPosition = g_pass.trackerPosition = g_pass.clickPosition = start;
        blocks = (end - start) / n + 3;
    }
    // Playback ends the detector's range at the source's length (counted from s,
    // as the detector's positions are).
    const int32_t rangeEnd = offline ? end - s : length - s;
    g_source.rangeEnd = rangeEnd;
    g_source.offset = offline ? start - s : 0;
    g_source.target = a.target;
    a.startOffset = s;
    bool prime = offline;
    const bool runStart = offline || g_pass.firstBlock;
    if (!offline && g_pass.firstBlock) {
        ResetBeatDetector(a.detector, 1);
        ClearRing();
        ResetTempoAnalysis(a);
        // The tap that started this run asked for the start of the tapped tempo.
        TempoWizardShared& w = TempoWizard();
        if (w.tapStartsRun) {
            w.tapStartsRun = 0;
            w.updateRequests[0] = 1;
        }
        g_pass.readPosition = g_pass.trackerPosition = g_pass.clickPosition = s;
        g_pass.firstBlock = 0;
        prime = true;
        g_pass.tables = ClickTables{};
        BuildClickTables(g_pass.tables.a, g_pass.tables.b, kClickLength);
        a.clickTracker = -1;
        a.beatInBar = 0;
        a.detector.wizardAnalysis = 0;
    }
    if (offline) {
        ResetBeatDetector(a.detector, 1);
        ResetTempoAnalysis(a);
        a.detector.wizardAnalysis = a.wizardFlag;
        StartProgress(0, blocks - 1, 3650, 0, 0);
    }
    a.detector.trackerSlotMarks = nullptr;
    const int32_t endPosition = offline ? end : rangeEnd;
    const bool clicks = !offline || !a.detector.wizardAnalysis;
    int32_t result = 1;
    auto readBlock = [&](int32_t firstFlag) {
        int32_t before[kOnsetRingSize];
        std::memcpy(before, a.onsetRing, sizeof before);
        ReadFrames(a.current.data(), source, right, g_pass.readPosition, n, mono);
        if (offline) ReadFrames(a.next.data(), source, right, g_pass.readPosition + n, n, mono);
        DetectBeatsInBlock(a.detector, BlockArgs(n, g_pass.readPosition - s, mono, start, firstFlag, s, 0,
                                                 endPosition, offline));
        ClearOverwrittenMarks(before);
        g_pass.readPosition += n;
    };
    auto searchStart = [&]() {
        const int32_t found = FindAnalysisStart();
        if (found == -999) return false;
        a.foundStart = found;
        result = found;
        return true;
    };
    for (int32_t b = 0; b < blocks && KeepRunning == 1; ++b) {
        if (offline) {
            PollEscape();
            SetProgress(b, 1);
            if (KeepRunning != 1) break;
        }
        if (prime) {
            prime = false;
            for (int32_t k = 0; k < kPrimeFrames / n && KeepRunning == 1; ++k) readBlock(k == 0 ? 1 : 0);
            a.analysedPosition = g_pass.readPosition - s;
            if (startSearch == 0) {
                UpdateTempoAnalysis(a, 45000, 1);
            } else if (searchStart()) {
                break;
            }
            CollectTrackerClicks(g_pass.trackerPosition - s, g_pass.trackerPosition - s + 25000);
            g_pass.trackerPosition += 25000;
        }
        readBlock(0);
        if (a.onsetRing[9] != 0 && a.firstTen[1] == 0)
            for (int32_t i = 0; i < 10; ++i) {
                a.firstTen[i] = a.onsetRing[i];
                a.firstTen[10 + i] = a.detector.onsetAmplitude[i];
            }
        a.analysedPosition = g_pass.readPosition - s;
        if (startSearch == 0) {
            // Only the run's first block forces a tempo pass: later playback
            // buffers (one a call) wait for the pass every 60000 frames.
            UpdateTempoAnalysis(a, n, b == 0 && runStart ? 1 : 0);
        } else if (searchStart()) {
            break;
        }
        if (offline && clicks) {
            CollectTrackerClicks(g_pass.trackerPosition - s, g_pass.trackerPosition - s + n);
            ReadFrames(a.current.data(), source, right, g_pass.clickPosition, n, mono);
            RenderTrackerClicks(nullptr, mono, g_pass.clickPosition - s, g_pass.clickPosition - s + n);
            g_pass.trackerPosition += n;
            g_pass.clickPosition += n;
        }
    }
    if (offline) {
        EndProgress();
        return result;
    }
    // The block that is heard: the source at the click position with the selected
    // tracker's clicks, converted to 16 bits.
    ReadFrames(a.current.data(), source, right, g_pass.clickPosition, n, mono);
    CollectTrackerClicks(g_pass.trackerPosition - s, g_pass.trackerPosition - s + n);
    RenderTrackerClicks(a.current.data(), mono, g_pass.clickPosition - s, g_pass.clickPosition - s + n);
    g_pass.trackerPosition += n;
    g_pass.clickPosition += n;
    const int per = mono ? 1 : 2;
    for (int32_t k = 0; k < n * per; ++k) {
        const float v = std::clamp(a.current[static_cast<size_t>(k)], -32768.0f, 32767.0f);
        const auto out = static_cast<int16_t>(static_cast<int32_t>(v));
        if (mono) {
            output[2 * k] = output[2 * k + 1] = out;
        } else {
            output[k] = out;
        }
    }
    return 1;
}

int AnalysePlaybackBlock(AudioOutUnit* u) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!s) return 0;
    // A mono first track has its partner only in a project of two tracks.
    SampleInfo* second = s->si_Channels == 1 && pi->pi_Mode == 2 ? NextOf(s) : nullptr;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    if (!out) return 0;
    const int32_t frames = u->pu_BufferBytes / 4;
    const int32_t channelMode = second ? 2 : 1;
    Area().blockLength = frames;
    const int result = AnalyseBeats(s, second, 0, frames, SampleFrames(s), channelMode, out, 1, 0);
    g_pass.playPosition = TempoWizard().playPosition = u->pu_PlayPosition;
    u->pu_PlayPosition += frames;
    u->pu_RenderPosition += frames;
    g_pass.lastTime = plat::os::GetTickCount();
    return result;
}
