// The tempo wizard's run state without its window: the candidate choices, the
// ranking of the analysis hypotheses, the stored tempo of a resumed run, and the
// preview's taps, follow tick, metronome and preview gain on a fake clock with a
// fake playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Progress.h"
#include "DSP/stretch/beat/BeatTestSupport.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/threads/Clock.h"
#include "storage/wave/WaveMarkers.h"

namespace {

uint32_t g_twNow = 5000;
uint32_t TwTicks() { return g_twNow; }

struct TwFakePlayback {
    bool playing = false;
    int32_t position = 0;
    int starts = 0, stops = 0;
    std::vector<std::pair<uint32_t, uint32_t>> timers;  // (id, ms) as set
    std::vector<uint32_t> killed;
};
TwFakePlayback g_twPlay;

struct TempoWizardState : ::testing::Test {
    qortest::ScratchDir dir;
    ProjektInfo* wavePtr = nullptr;
    WizardPreviewIo saved;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(beattest::StartEngine([](const std::string&) { return 1; }));
        wavePtr = beattest::ClickTrack(dir, "w.wav", 8, 0.5);
        ASSERT_NE(wavePtr, nullptr);
        saved = GetWizardPreviewIo();
        WizardPreviewIo& io = GetWizardPreviewIo();
        io = WizardPreviewIo{};
        g_twPlay = TwFakePlayback{};
        io.isPlaying = [] { return g_twPlay.playing; };
        io.playPosition = [] { return g_twPlay.position; };
        io.startPlay = [](ProjektInfo*) {
            ++g_twPlay.starts;
            g_twPlay.playing = true;
            return true;
        };
        io.stopPlay = [] {
            ++g_twPlay.stops;
            g_twPlay.playing = false;
            return true;
        };
        io.analyse = [](ProjektInfo*) { return true; };
        io.setTimer = [](uint32_t id, uint32_t ms) { g_twPlay.timers.emplace_back(id, ms); };
        io.killTimer = [](uint32_t id) { g_twPlay.killed.push_back(id); };
        static ProjektInfo mixer{};
        io.mixerProject = [] { return &mixer; };
        g_twNow = 5000;
        plat::os::SetTickSource(TwTicks);
        WizardState& s = Wizard();
        ResetWizardRun();
        s.options = WO_NoEscClose;
        s.result = WizardAnalysisResult{};
        for (TempoCandidate& c : s.candidates) c = TempoCandidate{};
        ProjektInfo& wave = *wavePtr;
        wave.pi_RangeInfo.ri_Left = 0;
        wave.pi_RangeInfo.ri_Right = wave.pi_Length;
        s.wave = &wave;
        s.wizard = nullptr;
        s.tapCount = -1;
    }
    void TearDown() override {
        plat::os::SetTickSource(nullptr);
        Wizard().wave = nullptr;
        Wizard().wizard = nullptr;
        GetWizardPreviewIo() = saved;
        TempoWizard() = TempoWizardShared{};
        beattest::StopEngine();
    }
    void Marker(int32_t pos, const char* name) {
        MarkerListEntry* m = CreateMarkerListEntry("test", 1);
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = pos;
        SetMarkerName(m, name);
        AddTail(&wavePtr->pi_MarkerLists[0], &m->node, &wavePtr->pi_MarkerCounts[0]);
    }
    void Candidates(std::vector<float> tempos) {
        WizardState& s = Wizard();
        for (size_t i = 0; i < tempos.size(); ++i) {
            s.candidates[i].tempo = tempos[i];
            s.candidates[i].variants = {{100, 1, 1}, {200, 2, 2}, {300, 3, 3}};
        }
        s.result.candidateCount = static_cast<int32_t>(tempos.size());
        s.result.candidate = 0;
    }
    bool TimerSet(uint32_t id, uint32_t ms) const {
        for (auto& t : g_twPlay.timers)
            if (t.first == id && t.second == ms) return true;
        return false;
    }
};

// The program's automatic analysis reports on the wizard's status line and leaves
// it, at the end, with an empty text at position 0, also when the analysis moved
// the range's start to where the music starts (3 s of silence, then clicks).
TEST_F(TempoWizardState, TheAnalysisLeavesTheStatusLineEmptyAtZero) {
    const std::string path = dir.File("late.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(path) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 0.24 repeat 79 pad 3 0"));
    ProjektInfo* late =
        OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(late, nullptr);
    static std::vector<int32_t> positions;
    static std::vector<std::string> texts;
    positions.clear();
    texts.clear();
    WizardPreviewIo& io = GetWizardPreviewIo();
    const WizardPreviewIo fake = io;
    UseProgramPreviewIo();
    auto analyse = io.analyse;
    io = fake;
    io.statusPos = [](int32_t p) { positions.push_back(p); };
    io.statusText = [](const char* t) { texts.emplace_back(t); };
    TempoWizardHooks& hooks = GetTempoWizardHooks();
    const TempoWizardHooks savedHooks = hooks;
    hooks.setAnalysisStart = SetAnalysisStart;
    WizardState& s = Wizard();
    s.wave = late;
    s.wizard = reinterpret_cast<CDlgBPMWizzard*>(late);  // only tested for being open
    s.abortFlag = 1;
    late->pi_RangeInfo.ri_Left = 0;
    late->pi_RangeInfo.ri_Right = late->pi_Length;
    ASSERT_TRUE(analyse(late));
    hooks = savedHooks;
    EXPECT_GT(late->pi_RangeInfo.ri_Left, 100000);  // the start of the music
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.front(), "");
    EXPECT_EQ(texts.back(), "");
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 0);
    s.wave = wavePtr;
}

TEST_F(TempoWizardState, CandidateChoices) {
    // Without candidates neither "*2" nor "/2" can be offered, nor an alternative.
    EXPECT_FALSE(DoubleTempo(false));
    EXPECT_FALSE(HalveTempo(false));
    EXPECT_FALSE(SelectPhaseAlternative(-1));
    // A window search takes the lowest index inside the window, not the nearest.
    Candidates({60.0f, 121.5f, 120.1f, 240.2f});
    EXPECT_TRUE(FindTempoCandidate(118.0, 122.0, true));
    EXPECT_EQ(Wizard().result.candidate, 1);
    EXPECT_FLOAT_EQ(Wizard().result.tempo, 121.5f);
    EXPECT_FALSE(FindTempoCandidate(130.0, 200.0, true));
    ASSERT_TRUE(SelectTempoCandidate(2));
    // The chosen tempo is the tracker's fallback and locks its tap comparison.
    EXPECT_FLOAT_EQ(GlobalAnalysis().tempo.fallbackTempo, 120.1f);
    EXPECT_FLOAT_EQ(GlobalAnalysis().tempo.tapLockedTempo, 120.1f);
    EXPECT_EQ(GlobalAnalysis().tempo.tapLock, 1);
    EXPECT_TRUE(DoubleTempo(false));
    EXPECT_TRUE(HalveTempo(true));
    EXPECT_EQ(Wizard().result.candidate, 0);
    EXPECT_FALSE(SelectTempoCandidate(4));
    // Two alternatives cycle 0, 1, 2, 0; each choice hands its variant's phase over.
    TempoCandidate& c = Wizard().candidates[0];
    c.alternatives[0] = 0, c.alternatives[1] = 1, c.alternatives[2] = 2, c.alternatives[3] = -999;
    c.alternativeCount = 2;
    c.currentVariant = 0;
    std::vector<int32_t> seen, phases;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(SelectPhaseAlternative(-1));
        seen.push_back(Wizard().result.alternative);
        phases.push_back(Wizard().result.beatPhase);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(phases, (std::vector<int32_t>{200, 300, 100}));
    // A bar shift of 5 with 4 beats is stored as 3 and reported out of range.
    EXPECT_FALSE(SetBarShift(5, 4));
    EXPECT_EQ(GetBarShift(), 3);
    EXPECT_EQ(Wizard().result.barShiftCopy, 3);
    EXPECT_TRUE(SetBarShift(1, 4));
    EXPECT_EQ(GetBarShift(), 1);
}

TEST_F(TempoWizardState, RankingTakesTheSmallestValidErrorThenTheFirstSmallerSecondError) {
    std::vector<AnalysisHypothesis> t(120, AnalysisHypothesis{5.0f, 1.0f, 9.0f});
    t[7] = {1.0f, 0.0f, 9.0f};   // invalid: not taken
    t[30] = {2.0f, 1.0f, 9.0f};  // the smallest valid A
    t[40] = {2.0f, 1.0f, 9.0f};  // equal, later: not taken
    RankAnalysisHypotheses(t.data());
    EXPECT_EQ(Wizard().bestByRank, 30);
    EXPECT_EQ(Wizard().bestBySecond, 30);
    t[90].errorB = 1.5f;
    t[100].errorB = 1.0f;
    RankAnalysisHypotheses(t.data());
    EXPECT_EQ(Wizard().bestBySecond, 100);
}

TEST_F(TempoWizardState, AResumedRunWithoutAnalysisShowsTheStoredTempoWhenItIsValid) {
    struct Case {
        double stored, expected;
    } cases[] = {{97.5, 97.5}, {240.0, 240.0}, {1.5, 0.0}, {250.0, 0.0}};
    WizardState& s = Wizard();
    s.wizard = reinterpret_cast<CDlgBPMWizzard*>(wavePtr);  // only tested for being open
    SetWizardOption(WO_Resume, true);
    for (const Case& c : cases) {
        VrekRecord* v = GetVrekRecord(wavePtr, 1);
        ASSERT_NE(v, nullptr);
        SetTempoValue(v, c.stored, false);
        EXPECT_DOUBLE_EQ(GetWizardTempo(), c.expected) << c.stored;
    }
    SetWizardOption(WO_Resume, false);
    EXPECT_DOUBLE_EQ(GetWizardTempo(), 0.0);
}

TEST_F(TempoWizardState, TapsStartThePreviewAndHandTheSpanOverFromTheThirdTap) {
    Marker(44100, "S");
    Marker(20 * 44100, "E");
    WizardState& s = Wizard();
    s.result.analysisEnd = 20 * 44100;
    // The first tap while stopped starts playback at "S" and counts the tap there;
    // the new sequence asks the tracker to take the tapped alternative's start.
    TempoWizard().updateRequests[0] = 0;
    TapBeat();
    EXPECT_EQ(TempoWizard().updateRequests[0], 1);
    EXPECT_EQ(g_twPlay.starts, 1);
    EXPECT_TRUE(g_twPlay.playing);
    EXPECT_EQ(s.tapPositions, (std::vector<int32_t>{44100}));
    EXPECT_TRUE(TimerSet(kTimerSectionEnd, 19000));
    EXPECT_TRUE(TimerSet(kTimerTapIdle, 2000));
    // The second gives only the base position.
    g_twNow += 500;
    TapBeat();
    EXPECT_EQ(s.tapPositions, (std::vector<int32_t>{44100, 44100 + 22050}));
    EXPECT_EQ(s.result.tapCount, 0);
    // The third fills the span (values / 4).
    g_twNow += 500;
    TapBeat();
    EXPECT_EQ(s.result.tapSpanStart, (44100 + 22050) / 4);
    EXPECT_EQ(s.result.tapSpanEnd, (44100 + 44100) / 4);
    EXPECT_EQ(s.result.tapSpanMs, 500 / 4);
    EXPECT_EQ(s.result.tapCount, 2);
    // Fourth and fifth; then a sixth tap more than 5 s after the second ends the sequence.
    g_twNow += 500;
    TapBeat();
    g_twNow += 500;
    TapBeat();
    EXPECT_EQ(s.tapCount, 4);
    g_twNow += 4000;
    TapBeat();
    EXPECT_EQ(s.tapCount, -1);
    EXPECT_EQ(s.result.tapCount, 4);
    EXPECT_EQ(s.tapPositions.size(), 5u);
}

// The analysis may move the start of the section, only within "S".."E" and only
// with a wizard open: the preview stops, the wave's range start, the analysis
// start, the play position and "S" move there, the view shows seven seconds from
// there and the follow span is at most a second.
TEST_F(TempoWizardState, TheAnalysisStartMovesOnlyWithinTheSection) {
    Marker(22050, "S");
    Marker(132300, "E");
    WizardState& s = Wizard();
    wavePtr->pi_RangeInfo.ri_Left = 22050;
    wavePtr->pi_RangeInfo.ri_Right = 132300;
    s.result.analysisStart = 22050;
    EXPECT_FALSE(SetAnalysisStart(44100)) << "no wizard open";
    s.wizard = reinterpret_cast<CDlgBPMWizzard*>(wavePtr);  // only tested for being open
    struct Case {
        int32_t pos;
        bool moved;
    } cases[] = {{22049, false}, {132300, false}, {200000, false}, {44100, true},
                 {22050, false},  // now before the moved "S"
                 {110250, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        const int32_t before = wavePtr->pi_RangeInfo.ri_Left;
        g_twPlay.playing = true;
        const int stops = g_twPlay.stops;
        EXPECT_EQ(SetAnalysisStart(c.pos), c.moved);
        RefreshSectionMarkers();
        ASSERT_NE(s.startMarker, nullptr);
        const int32_t expected = c.moved ? c.pos : before;
        EXPECT_EQ(wavePtr->pi_RangeInfo.ri_Left, expected);
        EXPECT_EQ(s.result.analysisStart, expected);
        EXPECT_EQ(s.startMarker->mle_Start, expected);
        EXPECT_EQ(g_twPlay.stops, stops + (c.moved ? 1 : 0));
        if (!c.moved) continue;
        EXPECT_EQ(s.currentPosition, c.pos);
        const TrackDisplay& d = HeadOf<SampleInfo>(&wavePtr->pi_TrackList)->si_Displays[0];
        EXPECT_EQ(d.td_VisibleStart, c.pos);
        EXPECT_EQ(d.td_VisibleEnd, c.pos + 7 * 44100);
        EXPECT_EQ(s.viewSpan, std::min(44100, 132300 - c.pos));
    }
}

TEST_F(TempoWizardState, ASpanReachingTheEndEndsTheSequenceAndLongSectionsTimeIn64Bits) {
    Marker(0, "S");
    Marker(600 * 44100, "E");
    WizardState& s = Wizard();
    g_twPlay.playing = true;
    g_twPlay.position = 0;
    TapBeat();
    // 600 s to the end: 600000 ms, past the 32-bit product of samples and 1000.
    EXPECT_TRUE(TimerSet(kTimerSectionEnd, 600000));
    g_twNow += 1000;
    TapBeat();
    g_twNow += 598000;
    TapBeat();
    EXPECT_EQ(s.result.tapCount, 2);
    g_twNow += 2000;
    TapBeat();  // base + 600 s reaches "E"
    EXPECT_EQ(s.tapCount, -1);
    EXPECT_EQ(s.tapPositions.size(), 3u);
}

TEST_F(TempoWizardState, TheEndOfTheSectionStopsThePreviewOnlyAfterItsFirstSecond) {
    WizardState& s = Wizard();
    s.result.analysisEnd = 1000;
    s.analysed = true;
    OnPlayStop();
    ASSERT_TRUE(g_twPlay.playing);
    ASSERT_EQ(s.followTimer, kTimerFollow);
    g_twPlay.position = 5000;
    OnWizardTimer(kTimerFollow);  // the first tick
    g_twNow += 900;
    OnWizardTimer(kTimerFollow);
    EXPECT_TRUE(g_twPlay.playing);
    g_twNow += 200;
    OnWizardTimer(kTimerFollow);
    EXPECT_FALSE(g_twPlay.playing);
    EXPECT_EQ(s.followTimer, 0u);
    EXPECT_EQ(s.result.playEnded, 1);
}

TEST_F(TempoWizardState, MetronomeAndPreviewGains) {
    SetMetronomeVolume(47);
    EXPECT_NEAR(Wizard().metronomeGain, std::pow(10.0, -0.55), 1e-6);
    SetMetronomeVolume(100);
    EXPECT_FLOAT_EQ(Wizard().metronomeGain, 1.0f);
    SetMetronomeVolume(0);
    EXPECT_NEAR(Wizard().metronomeGain, 0.1, 1e-6);
    // A wave project alone previews at half gain.
    SetWizardOption(WO_WaveOnly, true);
    UpdateMonitorGain(nullptr);
    EXPECT_FLOAT_EQ(Wizard().previewGain, 0.5f);
    EXPECT_FLOAT_EQ(TempoWizard().musicGain, 0.5f);
    ClearWizardOption(WO_WaveOnly);
    UpdateMonitorGain(nullptr);
    EXPECT_FLOAT_EQ(Wizard().previewGain, 1.0f);
    // With the mixer's project the preview takes the louder of its master's two volumes.
    ProjektRequest r = qortest::VirtualProjectRequest("m.VIP", 1, 44100, 44100);
    ProjektInfo* m = CreateProjekt(&r);
    ASSERT_NE(m, nullptr);
    for (const auto& [left, right] : {std::pair{0.25f, 0.5f}, std::pair{0.8f, 0.1f}}) {
        SetMasterVolume(m, 0, left);
        SetMasterVolume(m, 1, right);
        UpdateMonitorGain(m);
        EXPECT_NEAR(Wizard().previewGain, std::max(left, right), 1e-5) << left << " " << right;
        EXPECT_NEAR(TempoWizard().musicGain, std::max(left, right), 1e-5);
    }
    DeleteProjekt(m);
    // The tracker's status text sets and clears the lock.
    SetTrackerStatus("Locked 120.0, Tapped - ");
    EXPECT_TRUE(TestWizardOption(WO_TempoLocked));
    SetTrackerStatus("Unlocked, Tapped 118.2");
    EXPECT_FALSE(TestWizardOption(WO_TempoLocked));
}

}  // namespace
