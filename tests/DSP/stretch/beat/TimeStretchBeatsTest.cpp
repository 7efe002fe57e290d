// Beats and tempo: the beat detector, the marker search and the beat-marker checks
// on a sox click track at 120 BPM; tempo clusters, the harmonic choice, the
// trackers, taps, the status line and the playback block's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AudioEffects/core/EffectRunState.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatDetector.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/BeatTrackers.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/TempoEstimation.h"
#include "DSP/stretch/TempoPitchRender.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "DSP/stretch/beat/BeatTestSupport.h"
#include "EndToEndSupport.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"
#include "storage/wave/WaveMarkers.h"


namespace {

using beattest::kBeat;

class BeatAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        beattest::StartEngine([this](const std::string& t) {
            messages.push_back(t);
            return 1;
        });
    }
    void TearDown() override {
        beattest::StopEngine();
        plat::os::SetTickSource(nullptr);
    }
    // A click track: `beats` clicks of 10 ms 1 kHz sine every `period` seconds.
    ProjektInfo* ClickTrack(const std::string& name, int beats, double period, int channels = 2) {
        return beattest::ClickTrack(dir, name, beats, period, channels);
    }
    static std::vector<int32_t> BeatMarkers(ProjektInfo* pi) {
        std::vector<int32_t> v;
        for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m)) v.push_back(m->mle_Start);
        return v;
    }
    qortest::ScratchDir dir;
    std::vector<std::string> messages;
};

// The marker search over a 60 s click track at 120 BPM writes "Beat" markers at the
// range ends and within 1000 frames of every click, and nowhere else; the markers
// pass the check, and saving and restoring them brings back the same list.
TEST_F(BeatAnalysis, TheMarkerSearchMarksEveryClickOfAClickTrack) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        ProjektInfo* pi = ClickTrack("click" + std::to_string(channels) + ".wav", 120, 0.5, channels);
        ASSERT_NE(pi, nullptr);
        ASSERT_EQ(pi->pi_Length, 120 * kBeat);
        InitGlobalEngine(pi, pi);
        SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
        AnalyseRangeBeats(pi, nullptr, 0, 1, nullptr, nullptr);
        const std::vector<int32_t> marks = BeatMarkers(pi);
        ASSERT_GE(marks.size(), 2u);
        EXPECT_EQ(marks.front(), 0);
        EXPECT_EQ(marks.back(), pi->pi_Length);
        for (int k = 1; k < 120; ++k) {
            const int32_t click = k * kBeat;
            int32_t nearest = INT32_MAX;
            for (int32_t m : marks) nearest = std::min(nearest, std::abs(m - click));
            EXPECT_LT(nearest, 1000) << "click " << k;
        }
        for (size_t i = 1; i + 1 < marks.size(); ++i) {
            const int32_t k = (marks[i] + kBeat / 2) / kBeat;
            EXPECT_LT(std::abs(marks[i] - k * kBeat), 1000) << "marker at " << marks[i];
        }
        EXPECT_LE(marks.size(), 122u);
        EXPECT_EQ(CheckBeatMarkers(1), 1);
        EXPECT_EQ(SaveBeatMarkers(), 1);
        ASSERT_EQ(DeleteKindMarkers(pi, 0, 0, 1, 4), 1);
        EXPECT_TRUE(BeatMarkers(pi).empty());
        RestoreBeatMarkers();
        EXPECT_EQ(BeatMarkers(pi), marks);
        FreeAnalysisBuffers();
    }
    EXPECT_TRUE(messages.empty());
}

// A click track of silence finds no beat: only the range ends are marked.
TEST_F(BeatAnalysis, SilenceFindsNoBeat) {
    const std::string path = dir.File("silence.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(path) + " trim 0 10"));
    ProjektInfo* pi =
        OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(pi, nullptr);
    InitGlobalEngine(pi, pi);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
    AnalyseRangeBeats(pi, nullptr, 0, 1, nullptr, nullptr);
    EXPECT_EQ(BeatMarkers(pi), (std::vector<int32_t>{0, pi->pi_Length}));
}

// Beat markers 400001 frames apart are refused with message 37, 400000 pass; a
// project without any "Beat" marker gives message 36 even without messages.
TEST_F(BeatAnalysis, TheBeatMarkerCheckRefusesGapsAndMissingMarkers) {
    ProjektInfo* pi = ClickTrack("long.wav", 2, 20.0);
    ASSERT_NE(pi, nullptr);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
    SetAnalysisRange(0, pi->pi_Length);
    struct Case {
        std::vector<int32_t> marks;
        int show, result;
        const char* message;
    };
    const Case cases[] = {
        {{}, 0, 0, "No Beat Markers in Range found."},
        {{1000, 401001}, 1, 0, "Not enough Beat Markers in Range found."},
        {{1000, 401000}, 1, 1, nullptr},
        {{1000, 401001}, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        DeleteKindMarkers(pi, 0, 0, 1, 4);
        for (int32_t m : c.marks) AddBeatKindMarker(pi, m, 4);
        messages.clear();
        EXPECT_EQ(CheckBeatMarkers(c.show), c.result);
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    // Methods that need no beat markers pass without looking.
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 4);
    DeleteKindMarkers(pi, 0, 0, 1, 4);
    EXPECT_EQ(CheckBeatMarkers(1), 1);
}

// The analysis table of a range: its "Beat" markers from the range start up to
// the first at or beyond its end, then the range end; the project's length stands
// at the count of all its "Beat" markers plus 3, also of those after the range.
// Without any "Beat" marker the collection answers 0.
TEST_F(BeatAnalysis, TheCollectedTableCountsEveryBeatMarkerOfTheProject) {
    ProjektInfo* pi = ClickTrack("collect.wav", 4, 1.0);
    ASSERT_NE(pi, nullptr);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 3);
    struct Case {
        std::vector<int32_t> marks;
        int32_t rangeStart, rangeEnd;
        int result;
        std::vector<int32_t> table;  // its first entries; -1 the project's length
    };
    const Case cases[] = {
        {{}, 0, 100000, 0, {100000, 0, 0, -1}},
        {{10000, 20000, 150000, 160000}, 5000, 100000, 1, {10000, 20000, 100000, 0, 0, 0, 0, -1}},
        {{10000, 20000, 30000}, 15000, 100000, 1, {20000, 30000, 100000, 0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks.size());
        DeleteKindMarkers(pi, 0, 0, 1, 4);
        for (int32_t m : c.marks) AddBeatKindMarker(pi, m, 4);
        SetAnalysisRange(c.rangeStart, c.rangeEnd);
        EXPECT_EQ(CollectBeatMarkers(), c.result);
        std::vector<int32_t> want = c.table;
        for (int32_t& v : want)
            if (v == -1) v = pi->pi_Length;
        const std::vector<int32_t>& got = GlobalAnalysis().collected;
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
    }
}

// Marker kinds, names and counting.
TEST_F(BeatAnalysis, MarkerUtilitiesNameCountAndFindKinds) {
    char name[32] = "unchanged";
    MarkerNameOfKind(3, name);
    EXPECT_STREQ(name, "Quar,Bar");
    MarkerNameOfKind(6, name);
    EXPECT_STREQ(name, "Quar,Bar");
    ProjektInfo* pi = ClickTrack("m.wav", 4, 0.5);
    ASSERT_NE(pi, nullptr);
    AddProjektMarker(pi, 100, "beat");
    AddBeatKindMarker(pi, 5000, 4);
    AddBeatKindMarker(pi, 7000, 2);
    AddBeatKindMarker(pi, 8000, 1);
    EXPECT_EQ(CountBeatMarkers(pi, 0, 0, 0), 2);
    EXPECT_EQ(CountBeatMarkers(pi, 0, 200, 6000), 1);
    EXPECT_TRUE(HasBeatMarkers(pi, 2, 2, 0, 0));
    EXPECT_EQ(CountQuarterMarkers(pi), 1);
    MarkerListEntry* at = nullptr;
    int32_t out = -1;
    EXPECT_EQ(FindFirstKindMarker(pi, &at, &out, 2, 0, 0), 7000);
    EXPECT_EQ(FindNextKindMarker(pi, &at, 0, 3, 0, 0), 8000);
    EXPECT_EQ(DeleteKindMarkers(pi, 0, 0, 0, 4), 0);
    EXPECT_EQ(CountBeatMarkers(pi, 0, 0, 0), 2);
    // The walks stop at the list's count even where the links go on: with a count
    // of 1 the bar at 8000 (the second entry of list 1) is neither found nor deleted.
    pi->pi_MarkerCounts[1] = 1;
    EXPECT_EQ(FindFirstKindMarker(pi, &at, &out, 1, 0, 0), -1);
    EXPECT_EQ(DeleteKindMarkers(pi, 0, 0, 1, 1), 1);
    pi->pi_MarkerCounts[1] = 2;
    EXPECT_EQ(FindFirstKindMarker(pi, &at, &out, 1, 0, 0), 8000);
    // A walk on from the first quarter counts from that marker's place: with a count
    // of 1 there is no next marker, with 2 the bar at 8000 is.
    pi->pi_MarkerCounts[1] = 1;
    EXPECT_EQ(FindFirstKindMarker(pi, &at, &out, 2, 0, 0), 7000);
    EXPECT_EQ(FindNextKindMarker(pi, &at, 0, 3, 0, 0), -1);
    pi->pi_MarkerCounts[1] = 2;
    EXPECT_EQ(FindFirstKindMarker(pi, &at, &out, 2, 0, 0), 7000);
    EXPECT_EQ(FindNextKindMarker(pi, &at, 0, 3, 0, 0), 8000);
    // A range's beats become stream markers "Beat" at their frame in the range
    // (plus the offset), tagged so that a renamed copy still counts.
    EffectFillContext run{};
    InitListUnlocked(&run.pendingMarkers, &run.pendingMarkerCount);
    EXPECT_EQ(CopyBeatMarkersForStream(&run, pi, 50, 4950, 10, 4), 1);
    ASSERT_EQ(run.pendingMarkerCount, 1);
    EXPECT_EQ(HeadOf<StreamMarker>(&run.pendingMarkers)->position, 60);
    EXPECT_STREQ(HeadOf<StreamMarker>(&run.pendingMarkers)->name, "Beat");
    // Its pool entry names where it was made.
    EXPECT_STREQ(HeadOf<StreamMarker>(&run.pendingMarkers)->module, "EffectRunState");
    EXPECT_GT(HeadOf<StreamMarker>(&run.pendingMarkers)->line, 0);
    MarkerListEntry* first = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->mle_Flags & kMarkerBeatTag, 0u);
    SetMarkerName(first, "Kick");
    EXPECT_EQ(CopyBeatMarkersForStream(&run, pi, 0, 6000, 0, 4), 2);
    EXPECT_EQ(CountStreamBeatMarkers(pi, 4), 2);
    EXPECT_EQ(CopyBeatMarkersForStream(&run, pi, 0, 6000, 0, 0), 0);  // list 1 holds no beats
    EXPECT_EQ(CopyBeatMarkersForStream(nullptr, pi, 0, 6000, 0, 4), 0);
    EXPECT_EQ(run.pendingMarkerCount, 3);
    ClearFillContextMarkers(&run);
    EXPECT_EQ(run.pendingMarkerCount, 0);
    // A stream fed at another rate (48000 source frames per 44100 stream frames)
    // gets each beat at floor(frame / scale), the range counted in stream frames.
    const double scale = 48000.0 / 44100.0;
    const int32_t b100 = static_cast<int32_t>(std::floor(100 / scale)), b5000 = static_cast<int32_t>(std::floor(5000 / scale));
    EXPECT_EQ(CopyBeatMarkersForStream(&run, pi, b100, b5000 + 1 - b100, 7, 4, scale), 2);
    ASSERT_EQ(run.pendingMarkerCount, 2);
    EXPECT_EQ(HeadOf<StreamMarker>(&run.pendingMarkers)->position, 7);
    EXPECT_EQ(NextOf(HeadOf<StreamMarker>(&run.pendingMarkers))->position, 7 + b5000 - b100);
    EXPECT_EQ(CopyBeatMarkersForStream(&run, pi, b100 + 1, b5000 - b100 - 1, 0, 4, scale), 0);  // both outside
    ClearFillContextMarkers(&run);
}

// The detector on built blocks: the threshold, the sub-block of the attack, the
// hold-off, weak peaks and the end position.
TEST_F(BeatAnalysis, TheDetectorFindsAttacksByTheirEnvelope) {
    struct Case {
        const char* name;
        int32_t level;       // |L| + |R| of the clicks
        int32_t wizard;      // threshold from the sensitivity 50
        std::vector<int32_t> clicks;
        int32_t end;
        std::vector<int32_t> onsets;
    };
    const Case cases[] = {
        {"below the fixed threshold", 3000, 0, {5300}, kNoPosition, {}},
        {"with the sensitivity", 3000, 1, {5300}, kNoPosition, {5250}},
        {"sub-block 3", 20000, 0, {5300}, kNoPosition, {5250}},
        {"hold-off drops the second", 20000, 0, {5300, 7300}, kNoPosition, {5250}},
        {"weak peak", 200, 1, {5300}, kNoPosition, {}},
        {"beyond the end", 20000, 0, {5300, 12300}, 10000, {5250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t frames = 20000;
        std::vector<float> block(2 * frames, 0.0f), previous(2 * frames, 0.0f);
        for (int32_t at : c.clicks)
            for (int32_t i = at; i < at + 400; ++i) block[2 * i] = block[2 * i + 1] = c.level / 2.0f;
        BeatDetectorState d;
        ResetBeatDetector(d, 1);
        d.wizardAnalysis = c.wizard;
        d.beatThreshold = 50.0f;
        int32_t ring[kOnsetRingSize] = {};
        DetectorSource src{frames, 0, nullptr};
        DetectorBlockArgs a;
        a.block = block.data();
        a.previous = previous.data();
        a.onsetRing = ring;
        a.frames = frames;
        a.source = &src;
        a.startOffset = 100;
        a.endPosition = c.end;
        DetectBeatsInBlock(d, a);
        std::vector<int32_t> found;
        for (int32_t k = 0; k < kOnsetRingSize; ++k)
            if (ring[k] != 0 && ring[k] != c.end) found.push_back(ring[k]);
        EXPECT_EQ(found, c.onsets);
    }
}

// An onset at a position the ring already holds is stored again only when it is the
// first onset of the run's first block: a click at the seeded start in the first
// of two blocks of 10000 frames stands twice in the ring, one in the second block
// once.
TEST_F(BeatAnalysis, OnlyTheRunsFirstOnsetMayRepeatARingPosition) {
    struct Case {
        const char* name;
        int32_t click, times;
    };
    for (const Case& c : {Case{"first block", 5300, 2}, Case{"second block", 15300, 1}}) {
        SCOPED_TRACE(c.name);
        constexpr int32_t kFrames = 10000;
        std::vector<float> blocks[2] = {std::vector<float>(2 * kFrames, 0.0f), std::vector<float>(2 * kFrames, 0.0f)};
        for (int32_t i = c.click; i < c.click + 400; ++i)
            blocks[i / kFrames][2 * (i % kFrames)] = blocks[i / kFrames][2 * (i % kFrames) + 1] = 10000.0f;
        std::vector<float> previous(2 * kFrames, 0.0f);
        BeatDetectorState d;
        ResetBeatDetector(d, 1);
        int32_t ring[kOnsetRingSize] = {};
        DetectorSource src{2 * kFrames, 0, nullptr};
        const int32_t onset = c.click - 50;  // sub-block 3 of its window
        for (int32_t b = 0; b < 2; ++b) {
            DetectorBlockArgs a;
            a.block = blocks[b].data();
            a.previous = previous.data();
            a.onsetRing = ring;
            a.frames = kFrames;
            a.blockStart = b * kFrames;
            a.seed = onset;
            a.source = &src;
            a.firstBlock = b == 0 ? 1 : 0;
            a.startOffset = 100;
            DetectBeatsInBlock(d, a);
        }
        EXPECT_EQ(std::count(std::begin(ring), std::end(ring), onset), c.times);
    }
}

// Histogram bins and clusters of the tempo estimation, and the harmonic choice.
TEST_F(BeatAnalysis, TempoClustersAndTheHarmonicChoice) {
    int32_t onsets[kOnsetRingSize] = {};
    for (int32_t k = 0; k < 9; ++k) onsets[k] = 100000 + k * kBeat;
    static float h[kHistogramBins];
    std::memset(h, 0, sizeof h);
    CountOnsetIntervals(onsets, 0, h);
    EXPECT_EQ(h[1200], 5.0f);  // pairs four apart
    EXPECT_EQ(h[600], 1.0f);   // eight apart
    struct Pick {
        float c[4], result;
    };
    for (const Pick& p : {Pick{{120, 60, 80, 0}, 120}, Pick{{100, 90, 70, 0}, 0}, Pick{{0, 0, 0, 0}, 0}})
        EXPECT_EQ(PickHarmonicTempo(p.c[0], p.c[1], p.c[2], p.c[3]), p.result);
    // No harmonic relation: the heaviest cluster is the tempo.
    static TempoState t;
    std::memset(h, 0, sizeof h);
    h[1000] = 3, h[900] = 2, h[700] = 1;
    EXPECT_FLOAT_EQ(FindTempoClusters(h, t, 1), 100.0f);
    std::memset(h, 0, sizeof h);
    h[1199] = 1, h[1200] = 2, h[1201] = 1;
    EXPECT_FLOAT_EQ(FindTempoClusters(h, t, 1), 120.0f);
    EXPECT_EQ(t.clusterWeight[0], 4.0f);
    EXPECT_EQ(t.clusterTempo[1], 0.0f);
}

// The harmonic choice asks two related clusters of its candidate in the run's first
// tempo pass and one in every later pass: clusters 60 (heaviest) and 120 give 60
// first, then 120; a reset of the tempo state asks two again.
TEST_F(BeatAnalysis, TheHarmonicChoiceAsksLessAfterTheFirstPass) {
    static BeatAnalysisArea a;
    a = BeatAnalysisArea{};
    static float h[kHistogramBins];
    for (float want : {60.0f, 120.0f, 120.0f}) {
        std::memset(h, 0, sizeof h);
        h[600] = 3, h[1200] = 2;
        EXPECT_FLOAT_EQ(FindTempoClusters(h, a.tempo, 1), want);
    }
    ResetTempoState(a);
    h[600] = 3, h[1200] = 2;
    EXPECT_FLOAT_EQ(FindTempoClusters(h, a.tempo, 1), 60.0f);
    struct Pick {
        float c[4];
        int32_t needed;
        float result;
    };
    for (const Pick& p : {Pick{{120, 60, 0, 0}, 2, 0}, Pick{{120, 60, 0, 0}, 1, 120}, Pick{{100, 90, 70, 0}, 1, 0}})
        EXPECT_EQ(PickHarmonicTempo(p.c[0], p.c[1], p.c[2], p.c[3], p.needed), p.result);
}

// Trackers: a steady 120 BPM takes every onset as its beat with the period kept;
// a missing onset puts the beat one period on; the score's range penalty; the phase bins.
// The cluster tempos start their groups of four trackers (g, g + 20, g + 40,
// g + 60) on the four oldest onsets of the chronological copy: a ring seeded
// with a start position starts tracker g on that seed; a run from frame 0 (seed
// 0, an empty-looking slot) starts the group on the four onsets after it; a
// wrapped ring starts it on its oldest onset.
TEST_F(BeatAnalysis, ClusterTrackerGroupsStartOnTheOldestOnsets) {
    struct Case {
        int32_t seed, wrapAt;
        std::vector<int32_t> starts;
    };
    for (const Case& c : {Case{5000, 0, {5000, 100000, 100000 + kBeat, 100000 + 2 * kBeat}},
                          Case{0, 0, {100000, 100000 + kBeat, 100000 + 2 * kBeat, 100000 + 3 * kBeat}},
                          Case{0, 7, {100000 + 6 * kBeat, 100000 + 7 * kBeat, 100000 + 8 * kBeat,
                                      100000 + 9 * kBeat}}}) {
        SCOPED_TRACE(c.seed);
        static BeatAnalysisArea a;
        a = BeatAnalysisArea{};
        a.detector.wizardAnalysis = 1;
        a.onsetRing[0] = c.seed;
        for (int32_t k = 1; k < (c.wrapAt ? 100 : 40); ++k) a.onsetRing[k] = 100000 + (k - 1) * kBeat;
        // A wrapped ring: slots 0 .. wrapAt - 1 hold the newest onsets.
        for (int32_t k = 0; k < c.wrapAt; ++k) a.onsetRing[k] = 100000 + (99 + k) * kBeat;
        a.detector.writeIndex = c.wrapAt ? c.wrapAt : 40;
        a.detector.firstOnset = 100000;  // the first onset the detector found after the seed
        BuildOnsetCopy(a, a.tempo.onsetCopy);
        a.tempo.clusterTempo[0] = 120.0f;
        StartClusterTrackers(a);
        EXPECT_EQ(a.tempo.startedTempo[0], 120.0f);
        for (int32_t k = 0; k < 4; ++k) {
            const BeatTracker& t = a.trackers[20 * k];
            EXPECT_TRUE(t.active) << k;
            EXPECT_EQ(t.startTempo, 120.0f) << k;
            EXPECT_EQ(t.startPosition, c.starts[k]) << k;
            EXPECT_EQ(a.onsetRing[t.startSlot], c.starts[k]) << k;
        }
        EXPECT_FALSE(a.trackers[1].active);
    }
}

TEST_F(BeatAnalysis, TrackersFollowOnsetsAndScoreThemselves) {
    static BeatAnalysisArea a;
    a = BeatAnalysisArea{};
    a.detector.wizardAnalysis = 1;
    for (int32_t k = 0; k < 40; ++k) a.onsetRing[k] = 100000 + k * kBeat;
    a.detector.writeIndex = 40;
    a.analysedPosition = 100000 + 39 * kBeat;
    BeatTracker& t = a.trackers[0];
    StartTracker(t, 0, 120.0f, 100000, 0);
    StepTracker(a, t);
    EXPECT_EQ(t.period, kBeat);
    // Every beat up to the look-ahead of 120000 frames.
    EXPECT_EQ(t.lastBeat, 100000 + 33 * kBeat);
    EXPECT_EQ(t.beatsFound, 33);

    static BeatAnalysisArea b;
    b = BeatAnalysisArea{};
    b.detector.wizardAnalysis = 1;
    int32_t n = 0;
    for (int32_t k = 0; k < 30; ++k)
        if (k != 3) b.onsetRing[n++] = 100000 + k * kBeat;
    b.detector.writeIndex = n;
    b.analysedPosition = 100000 + 29 * kBeat;
    BeatTracker& u = b.trackers[0];
    StartTracker(u, 0, 120.0f, 100000, 0);
    u.firstStep = 1;
    StepTracker(b, u);
    ASSERT_GE(u.beatsFound, 4);
    EXPECT_EQ(u.beatRing[0], 100000 + 3 * kBeat);

    BeatTracker s;
    s.beatsFound = 10;
    s.startTempo = 200.0f;
    s.currentTempo = 200.0f;
    s.periodDrift = 100.0f;
    s.tempoDeviation = 1.0f;
    const double base = std::sqrt(10.0 / 200.0) * 10.0;
    EXPECT_NEAR(ScoreTracker(s, nullptr), base - std::sqrt(10.0 / 200.0) * 4.0, 1e-4);

    BeatTracker p;
    p.currentTempo = 120.0f;
    UpdatePhaseHistogram(p, 0, 11025);
    EXPECT_EQ(p.phaseBins[2], 1);
    EXPECT_EQ(p.phaseBin, 3);
}

// Taps over the program's millisecond clock, the snap to the wizard's alternatives,
// the status line and the followed tracker's hysteresis.
TEST_F(BeatAnalysis, TapsStatusAndTheFollowedTracker) {
    static BeatAnalysisArea a;
    struct Tap {
        int count;
        int32_t ms;
        float alternative;
        float target;
    };
    // Three taps at 121 BPM do not snap to 123: the tapped tempo is kept from the fifth tap on.
    for (const Tap& c : {Tap{5, 2000, 0, 120.0f}, Tap{2, 100, 0, 0.0f}, Tap{5, 1983, 123.0f, 123.0f},
                         Tap{3, 992, 123.0f, 0.0f}, Tap{5, 1983, 125.0f, 121.0f}}) {
        a = BeatAnalysisArea{};
        SetTempoAlternatives(&c.alternative, c.alternative != 0.0f ? 1 : 0);
        a.tempo.tapCount = c.count;
        a.tempo.tapMilliseconds = c.ms;
        UpdateTapStatus(a);
        EXPECT_NEAR(a.tempo.tapTarget, c.target, 0.05f) << c.count << " taps over " << c.ms;
    }
    EXPECT_EQ(a.statusText, "Unlocked, Tapped 121.0");
    // The wizard's tap lock holds while five taps stay within 2 BPM of its tempo.
    for (const auto& [ms, locked] : {std::pair{1983, 1}, std::pair{2200, 0}}) {
        a = BeatAnalysisArea{};
        a.tempo.tapLock = 1;
        a.tempo.tapLockedTempo = 120.0f;
        a.tempo.tapCount = 5;
        a.tempo.tapMilliseconds = ms;
        UpdateTapStatus(a);
        EXPECT_EQ(a.tempo.tapLock, locked) << ms;
    }
    a = BeatAnalysisArea{};
    a.tempo.tapCount = 2;
    a.tempo.tapMilliseconds = 100;
    UpdateTapStatus(a);
    EXPECT_EQ(a.statusText, "Unlocked, Tapped 300.0");
    // A tapped tempo that lands on an alternative, with the wizard's update request
    // set, takes the start of that alternative's selected entry (once).
    {
        const float tempos[] = {90.0f, 123.0f};
        SetTempoAlternatives(tempos, 2);
        TempoWizardShared& w = TempoWizard();
        AlternativeEntry& e = w.alternatives[1].entries[2];
        e.alignedStart = 44100, e.position24 = 77, e.phaseBin = 3;
        w.alternatives[1].selected = 2;
        w.result.start = 5;
        for (int request : {1, 0}) {
            SCOPED_TRACE(request);
            w.updateRequests[0] = request;
            a = BeatAnalysisArea{};
            a.tempo.tapCount = 5;
            a.tempo.tapMilliseconds = 1983;
            UpdateTapStatus(a);
            EXPECT_EQ(w.chosenAlternative, 1);
            EXPECT_EQ(w.updateRequests[0], 0);
            EXPECT_EQ(w.result.start, request ? 44100 : 5);
            EXPECT_EQ(a.tempo.alternativeValues[0], request ? 44100 : 0);
            if (request) {
                EXPECT_EQ(w.result.sub[0], 77);
                EXPECT_EQ(w.result.sub[1], 3);
                EXPECT_EQ(a.tempo.alternativeValues[2], 3);
                w.result.start = 5;
            }
        }
        w = TempoWizardShared{};
    }
    // Taps timed with the program's clock (faked here): 0, 500, ... 2000 ms.
    static uint32_t now = 0;
    plat::os::SetTickSource([] { return now; });
    SetTapValues(0, 0);
    for (int k = 0; k < 5; ++k) now = 1000 + 500 * k, RecordTap();
    a = BeatAnalysisArea{};
    UpdateTempoAnalysis(a, 20001, 0);
    EXPECT_FLOAT_EQ(a.tempo.tappedTempo, 120.0f);
    // The wizard's tap positions reach the tempo state as the wizard keeps them, in quarters.
    SetTapValues(6, 2500, 44103, 99250);
    UpdateTempoAnalysis(a, 20001, 0);
    EXPECT_EQ(a.tempo.tapFirstPosition, 44100);
    EXPECT_EQ(a.tempo.tapLastPosition, 99248);
    EXPECT_EQ(a.tempo.tapMilliseconds, 2500);
    SetTapValues(0, 0);
    SetTempoAlternatives(nullptr, 0);

    a = BeatAnalysisArea{};
    a.trackers[3].active = 1;
    a.trackers[3].startTempo = 128.0f;
    a.trackers[3].reference = 1;
    UpdateTapStatus(a);
    EXPECT_EQ(a.statusText, "Locked 128.0, Tapped - ");

    // Tracker 5 has been followed 6 times; tracker 7 is the better candidate now,
    // followed 3 times: 5 keeps the lock.
    a = BeatAnalysisArea{};
    a.referenceTempo = 120.0f;
    a.referenceStart = -1;
    for (int i : {5, 7}) {
        a.trackers[i].active = 1;
        a.trackers[i].startTempo = a.trackers[i].currentTempo = 120.0f;
        a.trackers[i].score = 20.0f;
        a.trackers[i].beatsFound = 10;
    }
    a.trackers[5].secondaryScore = 2.0f;
    a.trackers[5].followCount = 6;
    a.trackers[7].secondaryScore = 3.0f;
    a.trackers[7].followCount = 3;
    a.followedTracker = 5;
    SelectFollowedTracker(a);
    EXPECT_EQ(a.trackers[5].reference, 1);
    EXPECT_EQ(a.trackers[7].reference, 0);
}

// The start search over nine onsets after 150000 reports 149000; the click tables.
TEST_F(BeatAnalysis, StartSearchAndClickTables) {
    BeatAnalysisArea& a = GlobalAnalysis();
    std::memset(a.onsetRing, 0, sizeof a.onsetRing);
    for (int32_t k = 0; k < 9; ++k) a.onsetRing[k] = 150000 + k * 13000;
    EXPECT_EQ(FindAnalysisStart(), 149000);
    a.onsetRing[8] = 400000;
    EXPECT_EQ(FindAnalysisStart(), -999);
    std::memset(a.onsetRing, 0, sizeof a.onsetRing);
    float ta[250], tb[250];
    BuildClickTables(ta, tb, 250);
    for (int i : {0, 11, 100, 249}) {
        EXPECT_NEAR(ta[i], std::sin(2 * M_PI * 1000.0 * i / 44100.0), 2e-6);
        EXPECT_NEAR(tb[i], std::sin(2 * M_PI * 500.0 * i / 44100.0), 2e-6);
    }
}

}  // namespace

namespace {

// The beat and tempo analysis over the marked range of a 60 s click track at 120
// BPM: the tempo passes choose 120.0, the best tracker starts on a click and its
// confidence rises until the trackers agree and lock.
TEST_F(BeatAnalysis, TheTempoAnalysisOfAClickTrackFinds120Bpm) {
    ProjektInfo* pi = ClickTrack("tempo.wav", 120, 0.5);
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    InitGlobalEngine(pi, pi);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 6);
    AnalyseRangeBeats(pi, nullptr, 1, 0, nullptr, nullptr);
    const TempoState& t = GlobalAnalysis().tempo;
    EXPECT_NEAR(t.currentTempo, 120.0f, 0.05f);
    EXPECT_NEAR(t.clusterTempo[0], 120.0f, 0.05f);
    EXPECT_EQ(t.lockValid, 1);
    EXPECT_EQ(t.confidence, 1.0f);
    EXPECT_NEAR(t.lockedTempo, 120.0f, 0.05f);
    // The best tracker's first beat is a click.
    const int32_t k = (t.bestStart + kBeat / 2) / kBeat;
    EXPECT_LT(std::abs(t.bestStart - k * kBeat), 1000);
    // The confidence rises with the length analysed, the tempo settling on 120.
    float last = -1.0f;
    for (int seconds : {6, 15, 30, 60}) {
        SCOPED_TRACE(seconds);
        pi->pi_RangeInfo.ri_Right = seconds * 44100;
        SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 6);
        AnalyseRangeBeats(pi, nullptr, 1, 0, nullptr, nullptr);
        const TempoState& u = GlobalAnalysis().tempo;
        EXPECT_NEAR(u.currentTempo, 120.0f, seconds == 60 ? 0.05f : 0.5f);
        EXPECT_GE(u.confidence, last);
        if (seconds == 6) EXPECT_LT(u.confidence, 1.0f);
        last = u.confidence;
    }
    EXPECT_EQ(last, 1.0f);
}

}  // namespace

namespace {

// Escape pressed during the marker search stops it and leaves the project's beat
// markers as they were; more beat markers than the analysis table holds (15000)
// are collected up to its bound.
TEST_F(BeatAnalysis, AnAbortedSearchKeepsTheMarkersAndTheTableKeepsItsBound) {
    ProjektInfo* pi = ClickTrack("abort.wav", 120, 0.5);
    ASSERT_NE(pi, nullptr);
    AddBeatKindMarker(pi, 12345, 4);
    InitGlobalEngine(pi, pi);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
    static int polls = 0;
    polls = 0;
    ProgressHooks saved = GetProgressHooks();
    GetProgressHooks().isForeground = [] { return true; };
    // Escape held down for a moment after the run has begun.
    GetProgressHooks().escapeDown = [] { return ++polls >= 40 && polls < 60; };
    AnalyseRangeBeats(pi, nullptr, 0, 1, nullptr, nullptr);
    GetProgressHooks() = saved;
    EXPECT_GE(polls, 40);
    EXPECT_EQ(BeatMarkers(pi), std::vector<int32_t>{12345});
    EXPECT_EQ(KeepRunning, 1);

    for (int32_t k = 0; k < 16000; ++k) AddBeatKindMarker(pi, pi->pi_Length - 1 - k * 10, 4);
    SetAnalysisRange(0, pi->pi_Length);
    EXPECT_EQ(CollectBeatMarkers(), 1);
    EXPECT_EQ(GlobalAnalysis().collectedCount, 15001);
    EXPECT_EQ(GlobalAnalysis().collected[15001], pi->pi_Length);
}

// A run stopped by Escape: the marker search (type 0) resets the busy and abort
// flags itself, and so does the tempo analysis (type 1) while the tempo wizard's
// dialog is closed; with the dialog open the stopped tempo analysis leaves busy,
// the cleared abort flag and the processing value for the wizard. Either way the
// markers stay as they were, and the wizard's next run analyses the track whole.
TEST_F(BeatAnalysis, AStoppedRunLeavesItsFlagsToAnOpenWizardOnly) {
    ProjektInfo* pi = ClickTrack("wizardabort.wav", 30, 0.5);
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    AddBeatKindMarker(pi, 12345, 4);
    struct Case {
        int32_t type;
        bool wizardOpen;
        int32_t keepRunning, busy, processingValue;
    };
    static bool open = false;
    static int polls = 0;
    const TempoWizardHooks savedWizard = GetTempoWizardHooks();
    const ProgressHooks savedProgress = GetProgressHooks();
    GetTempoWizardHooks().isDialogOpen = [] { return open; };
    GetProgressHooks().isForeground = [] { return true; };
    GetProgressHooks().escapeDown = [] { return ++polls >= 3 && polls < 6; };
    for (const Case& c : {Case{0, false, 1, 0, 0}, Case{0, true, 1, 0, 0}, Case{1, false, 1, 0, 0},
                          Case{1, true, 0, 1, 7}}) {
        SCOPED_TRACE(std::to_string(c.type) + (c.wizardOpen ? " open" : " closed"));
        open = c.wizardOpen;
        polls = 0;
        InitGlobalEngine(pi, pi);
        SetupGlobalEngine(pi, pi, 1.0f, 1.0f, c.type == 0 ? 5 : 6);
        GlobalEngine().setUpValue = 1;
        AnalyseRangeBeats(pi, nullptr, c.type, 7, nullptr, nullptr);
        // The runs work on floats: the set-up value goes to 0 with the 16-bit mode.
        EXPECT_EQ(GlobalEngine().setUpValue, 0);
        EXPECT_EQ(GlobalEngine().sixteenBitMode, 0);
        EXPECT_GE(polls, 3);
        EXPECT_TRUE(AnalysisWasAborted());
        EXPECT_EQ(KeepRunning, c.keepRunning);
        EXPECT_EQ(GlobalAnalysis().busy, c.busy);
        EXPECT_EQ(GlobalAnalysis().processingValue, c.processingValue);
        EXPECT_EQ(BeatMarkers(pi), std::vector<int32_t>{12345});
    }
    // The wizard, still open, runs the analysis again: it goes to the end, finds
    // the click track's 120 BPM and gives the flags back.
    GetProgressHooks().escapeDown = nullptr;
    open = true;
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 6);
    AnalyseRangeBeats(pi, nullptr, 1, 0, nullptr, nullptr);
    EXPECT_FALSE(AnalysisWasAborted());
    EXPECT_NEAR(GlobalAnalysis().tempo.currentTempo, 120.0f, 0.5f);
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(GlobalAnalysis().busy, 0);
    EXPECT_EQ(GlobalAnalysis().processingValue, 0);
    GetTempoWizardHooks() = savedWizard;
    GetProgressHooks() = savedProgress;
}

}  // namespace

// "Beat Marker Slicing" in the tempo-pitch render on a stream that carries its
// beats: four clicks a beat apart, each 100 frames after its "Beat" marker, at
// tempo 0.5 land twice as far apart whatever block sizes the render is asked for.
namespace {

constexpr int32_t kSliceBeat = 22050;

struct SlicedClickStream {
    std::vector<float> values;
    std::vector<int32_t> beats;
    int32_t lastPosition = 0, lastFrames = 0;
    static int32_t Pull(void* c, float* dst, int32_t position, int32_t frames) {
        auto* s = static_cast<SlicedClickStream*>(c);
        s->lastPosition = position, s->lastFrames = frames;
        for (int32_t i = 0; i < 2 * frames; ++i) {
            const size_t k = 2 * static_cast<size_t>(position) + static_cast<size_t>(i);
            dst[i] = k < s->values.size() ? s->values[k] : 0.0f;
        }
        return 0;
    }
    // The beats of the last pull, as frames of that pull.
    static int32_t Beats(void* c, int32_t* out, int32_t capacity) {
        auto* s = static_cast<SlicedClickStream*>(c);
        int32_t n = 0;
        for (const int32_t b : s->beats)
            if (b >= s->lastPosition && b < s->lastPosition + s->lastFrames && n < capacity) out[n++] = b - s->lastPosition;
        return n;
    }
};

std::vector<size_t> SlicedOnsets(const std::vector<float>& v) {
    std::vector<size_t> at;
    size_t quiet = 2000;
    for (size_t i = 0; 2 * i < v.size(); ++i) {
        if (std::fabs(v[2 * i]) > 0.01f) {
            if (quiet >= 2000) at.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return at;
}

}  // namespace

// A patched source's ring keeps only 15000 frames ahead of the engine (ring size
// 30000 values), so at 120 BPM the next beat is not yet in the beat list when a
// slice ends: the slicer fills the ring through the open stretch it would render
// and so meets the beat in it, whatever the block pattern.
TEST(BeatSlicingBlocks, StreamBeatsSliceTwiceAsFarApartWhateverTheBlockSizes) {
    const int32_t patterns[3][3] = {{1024, 1024, 1024}, {900, 1800, 2700}, {1800, 200, 2700}};
    for (const auto& sizes : patterns) {
        SCOPED_TRACE(sizes[1]);
        SlicedClickStream s;
        s.values.assign(2 * 4 * kSliceBeat, 0.0f);
        for (int32_t k = 0; k < 4; ++k) {
            for (int32_t i = 0; i < 441; ++i)
                s.values[2 * static_cast<size_t>(1000 + k * kSliceBeat + i)] =
                    s.values[2 * static_cast<size_t>(1000 + k * kSliceBeat + i) + 1] =
                        static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0));
            s.beats.push_back(900 + k * kSliceBeat);
        }
        TempoPitchRun run;
        run.pull = SlicedClickStream::Pull;
        run.blockBeats = SlicedClickStream::Beats;
        run.pullContext = &s;
        TempoPitchBlock b;
        b.algorithmBits = 4;
        b.tempo = 0.5f;
        b.options = 1;
        b.streamMarkers = 4;
        std::vector<float> out, block(2 * 4096);
        for (int32_t i = 0; out.size() < 2 * 200000u; ++i) {
            const int32_t n = sizes[i % 3];
            ASSERT_EQ(RenderTempoPitch(run, b, block.data(), 2 * n), 2 * n);
            out.insert(out.end(), block.begin(), block.begin() + 2 * n);
        }
        ReleaseTempoPitchEngine(run);
        const std::vector<size_t> at = SlicedOnsets(out);
        ASSERT_EQ(at.size(), 4u) << ::testing::PrintToString(at);
        for (size_t k = 1; k < at.size(); ++k) EXPECT_NEAR(static_cast<double>(at[k] - at[k - 1]), 2.0 * kSliceBeat, 900.0);
    }
}

// The engine's own beat detector, fed through RunCoreAnalysis as the stretcher
// reads ahead: in a beat-listing mode the clicks of its source become the beat
// list, in the grain mode only the onset ring learns them.
namespace {

struct ClickSource {
    std::vector<float> values;
    static void Read(void* c, float* dst, int32_t position, int32_t frames) {
        const auto* s = static_cast<const ClickSource*>(c);
        for (int32_t i = 0; i < 2 * frames; ++i) {
            const size_t k = 2 * static_cast<size_t>(position) + static_cast<size_t>(i);
            dst[i] = k < s->values.size() ? s->values[k] : 0.0f;
        }
    }
};

}  // namespace

TEST(EngineBeatDetector, RunCoreAnalysisFindsTheClicksOfTheSourceAhead) {
    ClickSource src;
    src.values.assign(2 * 4 * kSliceBeat, 0.0f);
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < 441; ++i)
            src.values[2 * static_cast<size_t>(1000 + k * kSliceBeat + i)] =
                src.values[2 * static_cast<size_t>(1000 + k * kSliceBeat + i) + 1] =
                    static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0));
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TSPSEngine e(1);
        e.analysisKind = 1;
        e.detectorMode = mode;
        e.beatThreshold = 5.0f;
        e.beatListCapacity = 15000;
        e.beatList.assign(15001, 0);
        e.source.sourceKind = 0;
        e.source.read = ClickSource::Read;
        e.source.readContext = &src;
        // In two requests, as the reading runs ahead block by block.
        RunCoreAnalysis(e, 0, 30000, 1);
        RunCoreAnalysis(e, 30000, 4 * kSliceBeat - 30000, 0);
        if (mode == 1) {
            EXPECT_EQ(e.beatCount, 0);
            int32_t onsets = 0;
            for (int32_t k = 0; k < kOnsetRingSize; ++k)
                for (int32_t c = 0; c < 4; ++c)
                    if (std::abs(e.onsetRing[k] - (1000 + c * kSliceBeat)) <= 100) ++onsets;
            EXPECT_EQ(onsets, 4);
            continue;
        }
        ASSERT_EQ(e.beatCount, 4) << ::testing::PrintToString(std::vector<int32_t>(e.beatList.begin(), e.beatList.begin() + 6));
        for (int32_t c = 0; c < 4; ++c) EXPECT_NEAR(e.beatList[static_cast<size_t>(c)], 1000 + c * kSliceBeat, 100) << c;
    }
}

// Each engine keeps its own detector state: two engines whose analyses alternate
// block by block (as two tempo-pitch effects do on one playback thread) find the
// clicks of their own sources, those of one alone each.
TEST(EngineBeatDetector, TwoEnginesAnalysingInTurnKeepTheirOwnBeats) {
    const int32_t offsets[2] = {1000, 7000};
    ClickSource src[2];
    for (int32_t s = 0; s < 2; ++s) {
        src[s].values.assign(2 * 4 * kSliceBeat, 0.0f);
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t i = 0; i < 441; ++i) {
                const size_t at = 2 * static_cast<size_t>(offsets[s] + k * kSliceBeat + i);
                if (at + 1 < src[s].values.size())
                    src[s].values[at] = src[s].values[at + 1] =
                        static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0));
            }
    }
    auto setUp = [](TSPSEngine& e, ClickSource& s) {
        e.analysisKind = 1;
        e.detectorMode = 0;
        e.beatThreshold = 5.0f;
        e.beatListCapacity = 15000;
        e.beatList.assign(15001, 0);
        e.source.sourceKind = 0;
        e.source.read = ClickSource::Read;
        e.source.readContext = &s;
    };
    TSPSEngine a(1), b(1);
    setUp(a, src[0]);
    setUp(b, src[1]);
    constexpr int32_t kStep = 8192;
    for (int32_t at = 0, first = 1; at < 4 * kSliceBeat; at += kStep, first = 0) {
        const int32_t n = std::min(kStep, 4 * kSliceBeat - at);
        RunCoreAnalysis(a, at, n, first);
        RunCoreAnalysis(b, at, n, first);
    }
    TSPSEngine* engines[2] = {&a, &b};
    for (int32_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        TSPSEngine& e = *engines[s];
        ASSERT_EQ(e.beatCount, 4) << ::testing::PrintToString(std::vector<int32_t>(e.beatList.begin(), e.beatList.begin() + 6));
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(e.beatList[static_cast<size_t>(c)], offsets[s] + c * kSliceBeat, 100) << c;
    }
}

// A tracker of the wizard analysis keeps the statistics of a four-beat bar: on a
// click track whose class changes by one from bar to bar and whose amplitude
// depends only on the beat of the bar, every record of the bar holds the beat's
// first position and number, a class change of 1, no amplitude change and a
// distance of four beats, counted once per bar after its first. The onset slots
// are found back over the tracker's marks, and the block trackers' sibling groups
// are the four of one index modulo 10.
TEST_F(BeatAnalysis, ATrackerKeepsTheStatisticsOfEachBeatOfTheBar) {
    static BeatAnalysisArea a;
    a = BeatAnalysisArea{};
    a.detector.wizardAnalysis = 1;
    for (int32_t k = 0; k < 40; ++k) {
        a.onsetRing[k] = 100000 + k * kBeat;
        a.detector.onsetClass[k] = 1 + (k / 4) % 2;
        a.detector.onsetAmplitude[k] = 4 + k % 4;
    }
    a.detector.writeIndex = 40;
    a.analysedPosition = 100000 + 39 * kBeat;
    BeatTracker& t = a.trackers[0];
    StartTracker(t, 0, 120.0f, 100000, 0);
    StepTracker(a, t);
    ASSERT_EQ(t.beatsFound, 33);  // onsets 1 .. 33; the start onset is not one of its beats
    for (int32_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const BarBeatRecord& r = t.bar[j];
        EXPECT_EQ(r.position, 100000 + (1 + j) * kBeat);
        EXPECT_EQ(r.beat, j + 1);
        // Beats 1 + j, 5 + j, ... up to 33: one record opening, then one count a bar.
        const int32_t beats = (33 - (1 + j)) / 4 + 1;
        EXPECT_EQ(r.count, beats - 1);
        EXPECT_FLOAT_EQ(r.classMean, 1.0f);
        EXPECT_FLOAT_EQ(r.amplitudeMean, 0.0f);
        EXPECT_FLOAT_EQ(r.distanceMean, 4.0f * kBeat);
    }
    EXPECT_EQ(t.bars, 9);
    // The marks walk back across the ring's start.
    BeatTracker m;
    m.slotMarks[98] = m.slotMarks[99] = m.slotMarks[1] = 1;
    EXPECT_EQ(FindMarkedOnsetBack(m, 2, 1), 1);
    EXPECT_EQ(FindMarkedOnsetBack(m, 2, 2), 99);
    EXPECT_EQ(FindMarkedOnsetBack(m, 2, 3), 98);
    EXPECT_EQ(FindMarkedOnsetBack(m, 2, 4), -999);
    // A predicted beat strictly within 5000 frames of one held is not added again.
    MarkTrackerBeat(a, m, 50000, 1, 0);
    MarkTrackerBeat(a, m, 54999, 1, 0);
    MarkTrackerBeat(a, m, 55000, 1, 0);
    EXPECT_EQ(m.beatRing[0], 50000);
    EXPECT_EQ(m.beatRing[1], 55000);
    EXPECT_EQ(m.beatRingIndex, 2);
    int32_t s[3];
    ASSERT_TRUE(SiblingTrackers(95, s));
    EXPECT_EQ(s[0], 85);
    EXPECT_EQ(s[1], 105);
    EXPECT_EQ(s[2], 115);
    EXPECT_FALSE(SiblingTrackers(79, s));
}
