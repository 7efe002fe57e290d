// The tempo wizard's actions on an arrangement in memory: cutting an object at the
// wave's bar markers (names up to four digits, the first bar moved onto the nearest
// arrangement bar or left where it lies, pieces whose fit would need a factor
// outside 0.25 to 4 left alone), the numbering of tempo markers in 3/4, and the
// grid markers a file may hold out of order or beyond the wave.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Progress.h"
#include "edit/objects/ObjectOps.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/stretch/beat/BeatTestSupport.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "LockRefusalSupport.h"
#include "TestSupport.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/wave/WaveMarkers.h"
#include "ui/time/TimeFormat.h"
#include "fxdialogs/tempowizard/WizardActions.h"
#include "fxdialogs/tempowizard/WizardDialog.h"
#include "fxdialogs/tempowizard/WizardState.h"

namespace {

struct TempoWizardActions : ::testing::Test {
    qortest::ScratchDir dir;
    ProjektInfo* wave = nullptr;
    ProjektInfo* vip = nullptr;
    PlayListEntry* object = nullptr;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(beattest::StartEngine([](const std::string&) { return 1; }));
        wave = beattest::ClickTrack(dir, "bars.wav", 40, 0.5);
        ASSERT_NE(wave, nullptr);
        wave->pi_RangeInfo.ri_Left = 0;
        wave->pi_RangeInfo.ri_Right = wave->pi_Length;
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";  // the request keeps a pointer to it
        ProjektRequest r = qortest::VirtualProjectRequest("arr.VIP", 1, 4 * wave->pi_Length, 44100, folder.c_str());
        vip = CreateProjekt(&r);
        ASSERT_NE(vip, nullptr);
        vip->pi_Tempo = 120.0;
        WizardState& s = Wizard();
        ResetWizardRun();
        s.options = WO_ActionRemix;
        s.wave = wave;
        s.wizardTempo = 120.0;
        s.gridRate = 44100;
    }
    void TearDown() override {
        Wizard().wave = nullptr;
        Wizard().options = 0;
        beattest::StopEngine();
    }
    void Place(int32_t start, int32_t sourceStart, int32_t length) {
        object = qortest::AddFixtureObject(HeadOf<SampleInfo>(&vip->pi_TrackList), wave, start, start + length, sourceStart);
        SetObjectName(object, "loop");
    }
    std::vector<PlayListEntry*> Pieces() {
        std::vector<PlayListEntry*> out;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
            out.push_back(o);
        return out;
    }
};

TEST_F(TempoWizardActions, AThousandCutsNameTheLastPieceR1000AndTheFirstBarOnABarStays) {
    for (int32_t p = 0; p <= 100100; p += 100) AddBeatKindMarker(wave, p, 3);
    Place(0, 0, wave->pi_Length);
    ASSERT_TRUE(CreateRemixObjects(wave, vip, object, true));
    const std::vector<PlayListEntry*> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 1002u);
    EXPECT_EQ(pieces[0]->ple_StartZeit, 0);
    EXPECT_STREQ(pieces[0]->ple_Name, "loop");
    EXPECT_STREQ(pieces[1]->ple_Name, "loop R001");
    EXPECT_STREQ(pieces[999]->ple_Name, "loop R999");
    EXPECT_STREQ(pieces[1000]->ple_Name, "loop R1000");
    for (size_t k = 0; k + 1 < pieces.size(); ++k) {
        EXPECT_EQ(pieces[k]->ple_StartZeit, static_cast<int32_t>(k) * 100);
        EXPECT_EQ(pieces[k]->ple_SourceStart, static_cast<int32_t>(k) * 100);
    }
}

TEST_F(TempoWizardActions, TheFirstBarMovesOntoTheNearestArrangementBar) {
    struct Case {
        int32_t start, expected;
    } cases[] = {{1000, 0}, {88200 - 500, 88200}, {88200, 88200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        for (PlayListEntry* o : Pieces()) {
            RemoveNode(&o->node, &HeadOf<SampleInfo>(&vip->pi_TrackList)->si_Objects);
            o->ple_Sample->si_Users--;
            FreePlayListEntry(o);
        }
        DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 3);
        for (int32_t p = 0; p < wave->pi_Length; p += 88200) AddBeatKindMarker(wave, p, 3);
        Place(c.start, 0, wave->pi_Length);
        ASSERT_TRUE(CreateRemixObjects(wave, vip, object, false));
        EXPECT_EQ(Pieces().front()->ple_StartZeit, c.expected);
        EXPECT_EQ(Pieces().front()->ple_SourceStart, 0);
    }
}

TEST_F(TempoWizardActions, APieceThatWouldNeedAFactorBelowAQuarterStaysAndSoDoesTheNext) {
    for (int32_t p = 0; p < 200000; p += 20000) AddBeatKindMarker(wave, p, 3);
    SetWizardOption(WO_Quantize, true);
    Place(0, 0, wave->pi_Length);
    ASSERT_TRUE(CreateRemixObjects(wave, vip, object, false));
    const std::vector<PlayListEntry*> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 10u);
    for (size_t k = 0; k + 1 < pieces.size(); ++k) {
        EXPECT_EQ(pieces[k]->ple_StartZeit, static_cast<int32_t>(k) * 20000) << k;
        EXPECT_EQ(pieces[k]->ple_EndZeit, static_cast<int32_t>(k + 1) * 20000) << k;
    }
}

// With crossfades, each piece fades out over the default crossfade's fade-out
// length and its successor starts earlier by the fade-in length and fades in. The
// arrangement's crossfade mode is on for the fades and given back after; the
// fades take the stored default crossfade's curve when the mode was on before,
// else the default curve (preset 4).
TEST_F(TempoWizardActions, CrossfadesTakeTheDefaultCrossfadesLengthsAndCurve) {
    struct RestorePresets {
        void (*read)(int, FadePreset*) = GetObjectOpsHooks().readFadePreset;
        ~RestorePresets() { GetObjectOpsHooks().readFadePreset = read; }
    } restore;
    GetObjectOpsHooks().readFadePreset = [](int index, FadePreset* p) {
        p->fp_InMs = index == 0 ? 20 : 1;
        p->fp_OutMs = index == 0 ? 30 : 1;
        p->fp_InShape = static_cast<int16_t>(10 + index);
        p->fp_OutShape = static_cast<int16_t>(20 + index);
    };
    for (int32_t p = 0; p < 200000; p += 40000) AddBeatKindMarker(wave, p, 3);
    SetWizardOption(WO_Crossfades, true);
    struct Case {
        int32_t modeBefore;
        int preset;
    } cases[] = {{0, 4}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeBefore);
        for (PlayListEntry* o : Pieces()) {
            RemoveNode(&o->node, &HeadOf<SampleInfo>(&vip->pi_TrackList)->si_Objects);
            o->ple_Sample->si_Users--;
            FreePlayListEntry(o);
        }
        vip->pi_CrossfadeOption = c.modeBefore;
        Place(0, 0, wave->pi_Length);
        ASSERT_TRUE(CreateRemixObjects(wave, vip, object, false));
        EXPECT_EQ(vip->pi_CrossfadeOption, c.modeBefore);
        const std::vector<PlayListEntry*> pieces = Pieces();
        ASSERT_EQ(pieces.size(), 5u);
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            EXPECT_EQ(pieces[k]->ple_FadeOut, 30 * 44100 / 1000) << k;
            EXPECT_EQ(pieces[k]->ple_Halves[1], 20 + c.preset) << k;
            EXPECT_EQ(pieces[k + 1]->ple_FadeIn, 20 * 44100 / 1000) << k;
            EXPECT_EQ(pieces[k + 1]->ple_Halves[0], 10 + c.preset) << k;
            EXPECT_EQ(pieces[k + 1]->ple_StartZeit, static_cast<int32_t>(k + 1) * 40000 - 882) << k;
            EXPECT_EQ(pieces[k + 1]->ple_SourceStart, static_cast<int32_t>(k + 1) * 40000 - 882) << k;
        }
    }
}

TEST_F(TempoWizardActions, TempoMarkersPerQuarterIn3Of4CountThirdsOfABar) {
    wave->pi_MeterNumerator = 3;
    wave->pi_MeterDenominator = 4;
    for (int32_t k = 0; k < 12; ++k) AddBeatKindMarker(wave, k * 22050, k % 3 == 0 ? 3 : 2);
    Place(0, 0, wave->pi_Length);
    SetWizardOption(WO_MapWholeBars | WO_MapQuarters | WO_TempoMap, true);
    ASSERT_TRUE(CreateTempoMarkers(object, vip));
    std::vector<double> measures;
    for (auto* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & 0x100) measures.push_back(m->mle_Measure);
    ASSERT_GE(measures.size(), 7u);
    const double o = measures[0];
    const double expected[7] = {o, o + 1.0 / 3, o + 2.0 / 3, o + 1, o + 1 + 1.0 / 3, o + 1 + 2.0 / 3, o + 2};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(measures[static_cast<size_t>(k)], expected[k], 1e-9) << k;
    // The markers are bar positions linked into the arrangement's tempo map: its
    // bar position at each marker is the marker's.
    int k = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!(m->mle_Flags & 0x100)) continue;
        EXPECT_TRUE(m->mle_State & MLE_STATE_BAR_POSITION) << k;
        if (k >= 1 && k < 7)
            EXPECT_NEAR(SamplesToBeats(vip, m->mle_Start, nullptr, 0), expected[k], 1e-6) << k << " at " << m->mle_Start;
        ++k;
    }
}

// The actions that put tempo markers into the arrangement (or give it the wave's
// tempo) and then rebuild its tempo map ask for the list lock before their first
// change: without it each answers false, the wave, the object and the arrangement
// stay as they were, and the refusal is counted once and shown once; with the lock
// to be had the same action is made.
TEST_F(TempoWizardActions, TempoActionsWithoutTheListLockChangeNothing) {
    for (int32_t k = 0; k < 12; ++k) AddBeatKindMarker(wave, k * 22050, k % 3 == 0 ? 3 : 2);
    Place(0, 0, wave->pi_Length);
    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"tempo markers from the wave's quarters", [this] { return CreateTempoMarkers(object, vip); }},
        {"the object's tempo to the arrangement", [this] {
             Wizard().wizardTempo = 125.0;
             return ApplyObjectTempoToArrangement(object, vip);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wizard().options = WO_MapWholeBars | WO_MapQuarters | WO_TempoMap;
        Wizard().wizardTempo = 120.0;
        auto state = [this] {
            return DumpProjekt(vip) + DumpProjekt(wave) + std::to_string(vip->pi_TempoStart.mle_Tempo) + ' ' +
                   std::to_string(GetObjectTempoFactor(object, 256)) + ' ' + std::to_string(Wizard().options);
        };
        const std::string before = state();
        EXPECT_EQ(qortest::RefusedOnce([&] { return c.run() ? 1 : 0; }), 0);
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(c.run());
        EXPECT_NE(state(), before);
    }
}

// The action page's alignments through the confirmed run's action: the object
// stretched or resampled from the wizard's tempo to the arrangement's and moved
// onto the arrangement's nearest bar, or the arrangement taking the object's tempo;
// a tempo outside 2 to 240 BPM refuses the stretch but not the resampling. Saving
// the tempo with bar markers puts a "Bar" marker at every bar in the window.
TEST_F(TempoWizardActions, AlignAndSaveActionsFitTheTempoAndWriteTheBars) {
    struct Case {
        const char* name;
        uint32_t options;
        double tempo;
        bool result;
        float factor;        // in force on the object afterwards
        uint32_t member;     // the member that holds it (0: none checked)
        double arrangement;  // the arrangement's tempo afterwards
        int32_t start;       // the object's start afterwards
        int bars;            // "Bar" markers written
    } cases[] = {
        {"fit by stretching", WO_ActionAlign | WO_ArrangementTempoToObject | WO_FitStretch, 100.0, true, 1.2f, 0x210, 120.0, 0, 0},
        {"fit by resampling", WO_ActionAlign | WO_ArrangementTempoToObject | WO_FitResample, 100.0, true, 1.2f, 0x208, 120.0, 0, 0},
        {"stretching refused at 250 BPM", WO_ActionAlign | WO_ArrangementTempoToObject | WO_FitStretch, 250.0, false, 1.0f, 0,
         120.0, 1000, 0},
        {"resampling at 250 BPM", WO_ActionAlign | WO_ArrangementTempoToObject | WO_FitResample, 250.0, true, 0.48f, 0x208, 120.0,
         0, 0},
        {"arrangement takes the tempo", WO_ActionAlign | WO_ObjectTempoToArrangement | WO_GlobalTempo, 100.0, true, 1.0f, 0, 100.0,
         1000, 0},
        {"save with bar markers", WO_ActionSave | WO_BarMarkers, 120.0, true, 1.0f, 0, 120.0, 1000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PlayListEntry* o : Pieces()) {
            RemoveNode(&o->node, &HeadOf<SampleInfo>(&vip->pi_TrackList)->si_Objects);
            o->ple_Sample->si_Users--;
            FreePlayListEntry(o);
        }
        for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m;) {
            MarkerListEntry* next = NextOf(m);
            RemoveProjektMarker(wave, m);
            m = next;
        }
        DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 3);
        for (int32_t p = 0; p < wave->pi_Length; p += 88200) AddBeatKindMarker(wave, p, 3);
        vip->pi_Tempo = 120.0;
        wave->pi_Tempo = 120.0;
        Place(1000, 0, wave->pi_Length);
        WizardState& s = Wizard();
        s.options = c.options;
        s.wizardTempo = c.tempo;
        s.windowStart = 0;
        s.windowEnd = 88200 * 5;
        EXPECT_EQ(ApplyWizardActions(object, vip), c.result);
        EXPECT_NEAR(GetObjectTempoFactor(object, 256), c.factor, 1e-5);
        if (c.member) EXPECT_NEAR(GetObjectTempoFactor(object, c.member), c.factor, 1e-5);
        EXPECT_NEAR(vip->pi_Tempo, c.arrangement, 1e-9);
        EXPECT_EQ(object->ple_StartZeit, c.start);
        EXPECT_NEAR(ObjectStoredTempo(object), c.tempo, 1e-4);
        std::vector<int32_t> bars;
        for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m))
            if ((m->mle_Flags & 0x10000) && m->mle_Name && std::string(m->mle_Name) == "Bar") bars.push_back(m->mle_Start);
        ASSERT_EQ(static_cast<int>(bars.size()), c.bars);
        // At the wave's bars shifted by the object's offset into the arrangement.
        for (int k = 0; k < c.bars; ++k) EXPECT_EQ(bars[static_cast<size_t>(k)], 1000 + k * 88200) << k;
        EXPECT_FALSE(TestWizardOption(WO_ActionsRunning));
    }
}

// Cutting with "Loop pieces" makes every piece loop its own source span; with
// "Group pieces" the object keeps its old group as the previous one and all
// pieces share one free group; without either the pieces do not loop.
TEST_F(TempoWizardActions, LoopedAndGroupedPiecesKeepTheirSpansAndOneGroup) {
    struct Case {
        const char* name;
        uint32_t options;
        bool loop, group;
    } cases[] = {{"plain", 0, false, false}, {"loop pieces", WO_LoopPieces, true, false}, {"group pieces", WO_GroupPieces, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PlayListEntry* o : Pieces()) {
            RemoveNode(&o->node, &HeadOf<SampleInfo>(&vip->pi_TrackList)->si_Objects);
            o->ple_Sample->si_Users--;
            FreePlayListEntry(o);
        }
        DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 3);
        for (int32_t p = 0; p < 5 * 88200; p += 88200) AddBeatKindMarker(wave, p, 3);
        Place(0, 0, 5 * 88200);
        object->ple_Group = 7;
        const int32_t freeGroup = FindFreeGroupId();
        Wizard().options = WO_ActionRemix | c.options;
        ASSERT_TRUE(CreateRemixObjects(wave, vip, object, true));
        const std::vector<PlayListEntry*> pieces = Pieces();
        ASSERT_EQ(pieces.size(), 5u);
        for (size_t k = 0; k < pieces.size(); ++k) {
            PlayListEntry* o = pieces[k];
            EXPECT_EQ(o->ple_StartZeit, static_cast<int32_t>(k) * 88200) << k;
            EXPECT_EQ(o->ple_EndZeit, static_cast<int32_t>(k + 1) * 88200) << k;
            EXPECT_EQ((o->ple_Flags & PLE_LOOP) != 0, c.loop) << k;
            if (c.loop) {
                EXPECT_EQ(o->ple_Words5[0], o->ple_SourceStart) << k;
                EXPECT_EQ(o->ple_Words5[1], o->ple_SourceEnd) << k;
            }
            if (c.group) EXPECT_EQ(o->ple_Group, freeGroup) << k;
            EXPECT_NEAR(ObjectStoredTempo(o), 120.0f, 1e-4) << k;
        }
        if (c.group) EXPECT_EQ(object->ple_Half2, 7);
    }
}

TEST_F(TempoWizardActions, GridMarkersOutOfOrderOrBeyondTheWaveAreSkipped) {
    AddBeatKindMarker(wave, 1000, 3);
    AddBeatKindMarker(wave, 5000, 3);
    AddBeatKindMarker(wave, wave->pi_Length + 10, 3);
    // A marker placed out of order in the list (as a damaged file may hold it).
    MarkerListEntry* last = TailOf<MarkerListEntry>(&wave->pi_MarkerLists[1]);
    ASSERT_NE(last, nullptr);
    MarkerListEntry* early = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[1]);
    early->mle_Start = 7000;  // now 7000, 5000, beyond
    ASSERT_TRUE(CollectGridPositions(wave, false, false));
    EXPECT_EQ(Wizard().gridPositions, (std::vector<int32_t>{7000}));
}

// A wave project with a rate of 0, or without a first track, is refused before the
// wizard touches anything: no run state, no section markers, the range kept.
TEST_F(TempoWizardActions, AWaveWithoutARateOrAFirstTrackIsRefusedUntouched) {
    Place(0, 0, wave->pi_Length);
    object->ple_Flags |= PLE_SELECTED;
    Wizard().wave = nullptr;
    wave->pi_RangeInfo.ri_Left = 100;
    wave->pi_RangeInfo.ri_Right = 200;
    const int32_t markers = wave->pi_MarkerCounts[0];
    const int32_t rate = wave->pi_SampleRate;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "rate 0" : "no first track");
        EngineNode* track = nullptr;
        if (k == 0) wave->pi_SampleRate = 0;
        else track = RemHead(&wave->pi_TrackList, nullptr);
        Wizard().options = WO_ActionRemix;
        EXPECT_EQ(StartBpmWizard(wave, vip, false), 0.0f);
        wave->pi_SampleRate = rate;
        if (track) AddHead(&wave->pi_TrackList, track, nullptr);
        EXPECT_EQ(wave->pi_RangeInfo.ri_Left, 100);
        EXPECT_EQ(wave->pi_RangeInfo.ri_Right, 200);
        EXPECT_EQ(wave->pi_MarkerCounts[0], markers);
        EXPECT_EQ(Wizard().wave, nullptr);
        EXPECT_EQ(Wizard().options, static_cast<uint32_t>(WO_ActionRemix));
        EXPECT_EQ(Pieces().size(), 1u);
    }
}

}  // namespace
