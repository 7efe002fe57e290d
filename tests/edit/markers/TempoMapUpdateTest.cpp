// The tempo map after a change, checked against the segment model written out here:
// from a usable marker P with rate R, meter N/D, tempo T and slope S, a position d
// samples later lies at P.measures + d * K * (T + d * S / (2 R)) bars, with
// K = D / (240 R N) bars per sample per BPM.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "edit/markers/TempoMapUpdate.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Memory.h"
#include "engine/projects/ChangeNotify.h"
#include "midi/MidiProject.h"
#include "engine/timeline/TempoMap.h"
#include "storage/ProjectTestSupport.h"
#include "ui/time/TimeFormat.h"

namespace {

using projtest::ProjectFileTest;

constexpr double kTmRate = 44100.0;
constexpr double kTmBar = 88200.0;  // one 4/4 bar at 120 BPM

// The segment model: bars at `samples` from a marker at `at` (bars `bars`).
double ModelBars(double at, double bars, double tempo, double slope, double samples, int n = 4, int d = 4) {
    const double k = d / (240.0 * kTmRate * n);
    const double x = samples - at;
    return bars + x * k * (tempo + 0.5 * x * slope / kTmRate);
}

class TempoMapUpdateTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        keepFlags6 = GetEngineSettings().Flags6;
        vip = NewVirtualProject("tempo.VIP", 1, 44100 * 60);
        ASSERT_NE(vip, nullptr);
        vip->pi_Tempo = 120.0;
        vip->pi_MeterNumerator = 4;
        vip->pi_MeterDenominator = 4;
    }
    void TearDown() override {
        GetEngineSettings().Flags6 = keepFlags6;
        ProjectFileTest::TearDown();
    }
    MarkerListEntry* Tempo(int32_t at, double tempo, uint32_t state, double bars = 0.0, int n = 0, int d = 0) {
        MarkerListEntry* m = AddMarker(vip, 0, at, "", MLE_TEMPO_MARKER);
        m->mle_Tempo = tempo;
        m->mle_State = state;
        m->mle_Measure = bars;
        m->mle_Value1 = n;
        m->mle_Value2 = d;
        return m;
    }
    double Bars(double samples) { return SamplesToBeats(vip, samples, nullptr, 0); }
    double Samples(double bars) { return BeatsToSamples(vip, bars, nullptr, 0); }
    ProjektInfo* vip = nullptr;
    uint32_t keepFlags6 = 0;
};

TEST_F(TempoMapUpdateTest, WithoutTempoMarkersTheStartMarkerHoldsEverywhere) {
    AddMarker(vip, 0, 5000, "plain", 0);
    UpdateTempoMap(vip, 0, nullptr);
    EXPECT_EQ(vip->pi_TempoStart.mle_End, -1);
    EXPECT_EQ(FindTempoMarker(vip, 1000000), &vip->pi_TempoStart);
    for (double s : {0.0, 44100.0, 1000000.0}) EXPECT_NEAR(Bars(s), s / kTmBar, 1e-12) << s;
}

TEST_F(TempoMapUpdateTest, ATimeSignatureInsideABarMovesToTheNearestBarLine) {
    // 100000 samples is 1.13 bars: the nearest bar line is bar 1 at 88200.
    MarkerListEntry* m = Tempo(100000, 0.0, MLE_STATE_METER, 0.0, 3, 4);
    UpdateTempoMap(vip, 0, nullptr);
    EXPECT_EQ(m->mle_Start, 88200);
    EXPECT_DOUBLE_EQ(m->mle_Tempo, 120.0);  // the tempo in force
    EXPECT_DOUBLE_EQ(m->mle_Measure, 1.0);
    EXPECT_DOUBLE_EQ(m->mle_Quarters, 4.0);
    EXPECT_EQ(vip->pi_TempoStart.mle_End, 88200);
    // From there, bars of three quarters.
    const double s = 88200 + 6 * 22050;  // six quarters later: two 3/4 bars
    EXPECT_NEAR(Bars(s), ModelBars(88200, 1.0, 120, 0, s, 3, 4), 1e-9);
    EXPECT_NEAR(Bars(s), 3.0, 1e-9);
    EXPECT_NEAR(Samples(3.0), s, 1e-6);
}

TEST_F(TempoMapUpdateTest, BarPositionMarkersDeriveTheTempoBeforeThem) {
    struct Case {
        const char* what;
        bool afterPlainMarker;  // else right after the start marker
        double bars;            // the bar position asked at 264600 (6 s)
        bool bypassed;
        double endTempo;  // the marker's tempo afterwards
        double slope;     // of the segment before it
        double before;    // tempo of the marker before it afterwards
    };
    // After a plain 90 BPM marker at 2 s (bar 1): bar 3 at 6 s averages 120 BPM, so the
    // segment ramps from 90 to 2 * 120 - 90 = 150 BPM (15 BPM a second); bar 1.5
    // averages 30 BPM and would need -30 at the end: bypassed. After the start marker
    // the segment stays constant and the start takes the average.
    const std::vector<Case> cases = {
        {"ramp", true, 3.0, false, 150.0, 15.0, 90.0},
        {"ramp below 1 BPM", true, 1.5, true, 0.0, 0.0, 90.0},
        {"constant after the start", false, 1.5, false, 60.0, 0.0, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vip = NewVirtualProject(c.afterPlainMarker ? "ramp.VIP" : "start.VIP", 1, 44100 * 60);
        ASSERT_NE(vip, nullptr);
        vip->pi_Tempo = 120.0;
        vip->pi_MeterNumerator = vip->pi_MeterDenominator = 4;
        MarkerListEntry* plain = c.afterPlainMarker ? Tempo(88200, 90.0, 0) : nullptr;
        MarkerListEntry* bar = Tempo(264600, 100.0, MLE_STATE_BAR_POSITION, c.bars);
        UpdateTempoMap(vip, 0, nullptr);
        MarkerListEntry* before = plain ? plain : &vip->pi_TempoStart;
        EXPECT_EQ((bar->mle_State & MLE_STATE_INVALID) != 0, c.bypassed);
        EXPECT_DOUBLE_EQ(before->mle_Tempo, c.before);
        if (c.bypassed) {
            EXPECT_EQ(before->mle_End, -1);
            EXPECT_EQ(FindTempoMarker(vip, 400000), before);
            continue;
        }
        EXPECT_EQ(before->mle_End, 264600);
        EXPECT_NEAR(bar->mle_Tempo, c.endTempo, 1e-9);
        EXPECT_NEAR(before->mle_Slope, c.slope, 1e-9);
        EXPECT_EQ((bar->mle_State & MLE_STATE_RAMP) != 0, c.afterPlainMarker);
        EXPECT_NEAR(bar->mle_Quarters, c.bars * 4, 1e-9);
        // Inside the segment and beyond the marker the conversions follow the model.
        const double beforeBars = before->mle_Measure;
        for (double s : {before->mle_Start + 1000.0, 176400.0, 264599.0}) {
            const double want = ModelBars(before->mle_Start, beforeBars, before->mle_Tempo, before->mle_Slope, s);
            EXPECT_NEAR(Bars(s), want, 1e-9) << s;
            EXPECT_NEAR(Samples(want), s, 1e-4) << s;
        }
        const double after = 300000.0;
        EXPECT_NEAR(Bars(after), ModelBars(264600, c.bars, bar->mle_Tempo, 0, after), 1e-9);
    }
}

TEST_F(TempoMapUpdateTest, TempoMarkerPositionsKeepTheQuarterNotesOfLaterMarkers) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        vip = NewVirtualProject(keep ? "keep.VIP" : "free.VIP", 1, 44100 * 60);
        ASSERT_NE(vip, nullptr);
        vip->pi_Tempo = 120.0;
        vip->pi_MeterNumerator = vip->pi_MeterDenominator = 4;
        GetEngineSettings().Flags6 = keep ? 0u : 0x800000u;
        MarkerListEntry* first = Tempo(88200, 120.0, 0);
        MarkerListEntry* second = Tempo(176400, 120.0, 0);
        UpdateTempoMap(vip, 0, nullptr);
        ASSERT_DOUBLE_EQ(second->mle_Quarters, 8.0);
        // The first marker slows to 60 BPM: a quarter lasts a second after it.
        first->mle_Tempo = 60.0;
        UpdateTempoMap(vip, 1, first);
        EXPECT_EQ(second->mle_Start, keep ? 88200 + 4 * 44100 : 176400);
        EXPECT_NEAR(second->mle_Quarters, keep ? 8.0 : 6.0, 1e-9);
        EXPECT_EQ(first->mle_End, second->mle_Start);
    }
}

TEST_F(TempoMapUpdateTest, ATempoMarkerWithoutATempoTakesTheTempoInForce) {
    MarkerListEntry* none = Tempo(88200, 0.0, 0);
    MarkerListEntry* later = Tempo(176400, 60.0, 0);
    UpdateTempoMap(vip, 0, nullptr);
    EXPECT_FALSE(none->mle_State & MLE_STATE_INVALID);
    EXPECT_DOUBLE_EQ(none->mle_Tempo, 120.0);
    EXPECT_EQ(vip->pi_TempoStart.mle_End, 88200);
    EXPECT_EQ(none->mle_End, 176400);
    EXPECT_NEAR(Bars(176400), 2.0, 1e-12);
    EXPECT_NEAR(Bars(176400 + 4 * 44100), 3.0, 1e-12);
    EXPECT_EQ(FindTempoMarker(vip, 200000), later);
}

TEST_F(TempoMapUpdateTest, IgnoringTheTempoMarkersOnlyResetsTheStart) {
    MarkerListEntry* m = Tempo(88200, 60.0, 0);
    vip->pi_Flags2 |= PI_FLAGS2_TEMPO_MAP_OFF;
    UpdateTempoMap(vip, 0, nullptr);
    EXPECT_EQ(vip->pi_TempoStart.mle_End, -1);
    EXPECT_DOUBLE_EQ(m->mle_Measure, 0.0);
    EXPECT_EQ(FindTempoMarker(vip, 200000), &vip->pi_TempoStart);
    EXPECT_NEAR(Bars(176400), 2.0, 1e-12);
}

// An object start within half a sample of a 1/64 quarter note is stored as that 1/64
// value; one further off keeps its own quarters (120 BPM: 22050 samples a quarter,
// 3/64 quarter = 1033.59 samples, 5/64 = 1722.66).
TEST_F(TempoMapUpdateTest, AStartWithinHalfASampleOfA64thIsStoredAsThe64th) {
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    ASSERT_NE(track, nullptr);
    UpdateTempoMap(vip, 0, nullptr);
    const struct {
        int32_t start;
        double stored;
    } cases[] = {{1034, 3.0 / 64}, {1723, 5.0 / 64}, {1033, 1033.0 / 22050}, {1036, 1036.0 / 22050}};
    for (const auto& c : cases) {
        ProjektInfo* midi = CreateMidiProject(vip, 44100, "m");
        ASSERT_NE(midi, nullptr);
        PlayListEntry* o = AddObject(track, midi, 0, c.start, c.start + 44100, 0, "m");
        StoreMusicalPositions(vip, o);
        ASSERT_NE(o->ple_ExtInfo, nullptr);
        EXPECT_NEAR(o->ple_ExtInfo->oe_StartQuarters, c.stored, 1e-12) << c.start;
    }
}

TEST_F(TempoMapUpdateTest, MidiObjectsAndTheirEventsKeepTheirQuartersAcrossATempoChange) {
    // A MIDI object at 2 s (quarter 4) with notes at 0, 0.5 and 1 s of its project,
    // from 0.25 s of it on; the tempo halves to 60 BPM and the object moves to quarter 4
    // at 60 BPM, its end to quarter 8.
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    ASSERT_NE(track, nullptr);
    ProjektInfo* midi = CreateMidiProject(vip, 44100 * 4, "m");
    ASSERT_NE(midi, nullptr);
    const double times[3] = {0.0, 0.5, 1.0};
    auto* ev = static_cast<MidiEvent*>(MyGlobalAlloc(3 * kMidiEventBytes, kMidiEventMemory));
    ASSERT_NE(ev, nullptr);
    std::memset(ev, 0, 3 * kMidiEventBytes);
    for (int i = 0; i < 3; ++i) {
        ev[i].me_Status = 0x90;
        ev[i].me_Data1 = static_cast<uint8_t>(60 + i);
        ev[i].me_Data2 = 100;
        ev[i].me_Time = times[i];
        SetMidiEventSeconds(&ev[i], times[i]);
    }
    midi->pi_MidiEvents = reinterpret_cast<uint8_t*>(ev);
    midi->pi_MidiEventBytes = 3 * kMidiEventBytes;
    PlayListEntry* o = AddObject(track, midi, 0, 88200, 88200 + 2 * 44100, 11025, "m");
    UpdateTempoMap(vip, 0, nullptr);
    StoreMusicalPositions(vip, o);
    ASSERT_NE(o->ple_ExtInfo, nullptr);
    EXPECT_DOUBLE_EQ(o->ple_ExtInfo->oe_StartQuarters, 4.0);
    EXPECT_DOUBLE_EQ(o->ple_ExtInfo->oe_EndQuarters, 8.0);
    // Quarters from the zero point (1.75 s, quarter 3.5): 0, 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(ev[i].me_Quarters, i * 1.0) << i;
    vip->pi_Tempo = 60.0;
    UpdateTempoMap(vip, 0, nullptr);
    ApplyMusicalPositions(vip, track, o, 0);
    EXPECT_EQ(o->ple_StartZeit, 4 * 44100);
    EXPECT_EQ(o->ple_EndZeit, 8 * 44100);
    // The object plays its own copy, its events twice as far apart.
    ASSERT_NE(o->ple_Source, nullptr);
    ASSERT_NE(o->ple_Source, midi);
    ASSERT_EQ(MidiEventCount(o->ple_Source), 3);
    // The zero point (start less the 0.25 s offset) is at quarter 3.75 now; the events
    // lie 0, 1 and 2 quarters after it: a second apart at 60 BPM.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(MidiEventsOf(o->ple_Source)[i].me_Time, i * 1.0, 1e-9) << i;
    // Every time field follows: whole seconds, milliseconds and the bars from the zero
    // point (a quarter is a quarter bar in 4/4).
    for (int i = 0; i < 3; ++i) {
        const MidiEvent& e = MidiEventsOf(o->ple_Source)[i];
        EXPECT_EQ(e.me_Seconds, i) << i;
        EXPECT_EQ(e.me_Milliseconds, 0) << i;
        EXPECT_NEAR(e.me_Measures, i * 0.25, 1e-9) << i;
        EXPECT_NEAR(e.me_Quarters, i * 1.0, 1e-9) << i;
    }
    // Stored again without a change: nothing moves.
    StoreMusicalPositions(vip, o);
    EXPECT_DOUBLE_EQ(o->ple_ExtInfo->oe_StartQuarters, 4.0);
}

// The MIDI editor stand-in: the object it holds and the switches it was asked for.
PlayListEntry* g_tmuEditorObject = nullptr;
std::vector<std::pair<PlayListEntry*, int32_t>> g_tmuEditorSwitches;

TEST_F(TempoMapUpdateTest, TheObjectInTheMidiEditorIsRetimedInPlaceAndShownAgain) {
    // Two tracks; the MIDI object on the second is the one the editor shows. After the
    // tempo halves, its events are re-timed in the project the editor holds (no copy is
    // made for it) and the editor is given the object again with its track index.
    vip = NewVirtualProject("editor.VIP", 2, 44100 * 60);
    ASSERT_NE(vip, nullptr);
    vip->pi_Tempo = 120.0;
    vip->pi_MeterNumerator = vip->pi_MeterDenominator = 4;
    SampleInfo* first = HeadOf<SampleInfo>(&vip->pi_TrackList);
    ASSERT_NE(first, nullptr);
    SampleInfo* second = NextOf(first);
    ASSERT_NE(second, nullptr);
    ProjektInfo* midi = CreateMidiProject(vip, 44100 * 4, "m");
    ASSERT_NE(midi, nullptr);
    auto* ev = static_cast<MidiEvent*>(MyGlobalAlloc(2 * kMidiEventBytes, kMidiEventMemory));
    ASSERT_NE(ev, nullptr);
    std::memset(ev, 0, 2 * kMidiEventBytes);
    for (int i = 0; i < 2; ++i) {
        ev[i].me_Status = 0x90;
        ev[i].me_Data1 = static_cast<uint8_t>(60 + i);
        ev[i].me_Data2 = 100;
        SetMidiEventSeconds(&ev[i], 0.5 * i);
    }
    midi->pi_MidiEvents = reinterpret_cast<uint8_t*>(ev);
    midi->pi_MidiEventBytes = 2 * kMidiEventBytes;
    PlayListEntry* o = AddObject(second, midi, 0, 88200, 88200 + 2 * 44100, 0, "m");
    UpdateTempoMap(vip, 0, nullptr);
    StoreMusicalPositions(vip, nullptr);

    NotifyHooks& nh = GetNotifyHooks();
    const NotifyHooks saved = nh;
    g_tmuEditorObject = o;
    g_tmuEditorSwitches.clear();
    nh.midiEditorGetObject = [] { return g_tmuEditorObject; };
    nh.midiEditorSwitchObject = [](ProjektInfo*, PlayListEntry* x, int32_t track) {
        g_tmuEditorSwitches.emplace_back(x, track);
    };
    vip->pi_Tempo = 60.0;
    UpdateTempoMap(vip, 0, nullptr);
    ApplyMusicalPositions(vip, nullptr, nullptr, 0);
    nh = saved;

    // Quarter 4 at 60 BPM; the object still plays the project the editor holds.
    EXPECT_EQ(o->ple_StartZeit, 4 * 44100);
    EXPECT_EQ(o->ple_Source, midi);
    // One quarter apart before (0.5 s at 120 BPM), one second apart now.
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(MidiEventsOf(midi)[i].me_Time, 1.0 * i, 1e-9) << i;
    ASSERT_EQ(g_tmuEditorSwitches.size(), 1u);
    EXPECT_EQ(g_tmuEditorSwitches[0].first, o);
    EXPECT_EQ(g_tmuEditorSwitches[0].second, 1);
}

}  // namespace
