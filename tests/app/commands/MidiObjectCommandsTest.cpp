// MIDI objects through the program's commands: "Glue Objects" joins two MIDI objects
// imported from files the test writes into one object with every event at its place;
// "Trim MIDI Objects" keeps only what a trimmed object plays (an orphan note-off goes,
// a note sounding at the end stops 2 ms before it, one starting in the last 4 ms
// goes), rendered as playback renders it: a loop's passes unrolled with their notes
// ended at each loop end, on the engine's millisecond, the track's transposition, the
// object's velocity scale and channel map left to the new object, another object of
// the track left out; the grid in bars of the Play Parameter window follows the project's tempo,
// and a tempo change moves the bars after a tempo marker. A trimmed object keeps the
// fades and fade curves of the object it replaces; a glued one fades in as the first
// and out as the last of the objects it joins.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/options/PlayParameters.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectGeometry.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/memory/Pools.h"
#include "engine/signal/ChannelMapFields.h"
#include "engine/signal/RubbBandObject.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiProject.h"
#include "midi/RemoteControl.h"
#include "audio/play/PlayState.h"
#include "audio/sync/PartnerLink.h"
#include "midi/SmfFixture.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ScaleGrid.h"
#include "view/editing/ProjectTempo.h"
#include "view/heads/HeadHooks.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "ui/RemoteTransport.h"
#include "app/settings/Settings.h"

namespace pw = plat::win;
using namespace smffixture;

namespace {

// 384 ticks a quarter at 120 BPM: 768 ticks a second.
constexpr double kMoTick = 1.0 / 768;

struct MoEvent {
    double seconds;
    int status, d1, d2;
};

std::vector<MoEvent> MoEventsOf(ProjektInfo* pi) {
    std::vector<MoEvent> out;
    for (int32_t i = 0; i < MidiEventCount(pi); ++i) {
        const MidiEvent& e = MidiEventsOf(pi)[i];
        out.push_back({e.me_Time, e.me_Status, e.me_Data1, e.me_Data2});
    }
    return out;
}

void MoExpectEvents(const std::vector<MoEvent>& got, const std::vector<MoEvent>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        // The events pass through the playback job generator, which times them on
        // whole milliseconds.
        EXPECT_NEAR(got[i].seconds, want[i].seconds, 0.001);
        EXPECT_EQ(got[i].status, want[i].status);
        EXPECT_EQ(got[i].d1, want[i].d1);
        EXPECT_EQ(got[i].d2, want[i].d2);
    }
}

std::vector<PlayListEntry*> MoObjectsOn(ProjektInfo* vip, int index) {
    SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
    for (int i = 0; t && i < index; ++i) t = NextOf(t);
    std::vector<PlayListEntry*> out;
    for (PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr; o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT) out.push_back(o);
    return out;
}

struct MidiObjectCommands : AppInstanceFixture {
    ProjektInfo* OpenArrangement(const char* name) {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest(name, 2, 44100 * 20, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v = CreateProjekt(&r);
        if (!v) return nullptr;
        if (!SaveProjektFile(v, folder + name, 1, 0)) return nullptr;
        DeleteProjekt(v);
        return qortest::OpenFromFileMenu(h, folder + name);
    }
    // "Import Sample" of a one-track file at a position of a track; the import
    // dialog is confirmed.
    PlayListEntry* Import(ProjektInfo* vip, const std::string& file, const Track& track, int32_t at, int index) {
        const std::string path = dir.File(file);
        WriteBytes(path, SmfBytes(0, 384, {track}));
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = at;
        StoreCurrentTrack(vip, index);
        const size_t before = MoObjectsOn(vip, index).size();
        h.AnswerFileDialog(plat::os::ToWindowsPath(path));
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Advance(600);
            h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
            h.Pump();
        });
        Command(33507);
        EXPECT_EQ(h.UnansweredModals(), 0);
        for (PlayListEntry* o : MoObjectsOn(vip, index))
            if (o->ple_StartZeit == at) return MoObjectsOn(vip, index).size() > before ? o : nullptr;
        return nullptr;
    }
};

TEST_F(MidiObjectCommands, GlueJoinsTheSelectedMidiObjectsOfATrack) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("glue.VIP");
    ASSERT_NE(vip, nullptr);
    Track a, b;
    a.Ev(0, {0x90, 60, 100}).Ev(384, {0x80, 60, 0}).Ev(0, {0x90, 62, 90}).Ev(384, {0x80, 62, 0}).End();
    b.Ev(0, {0x90, 64, 80}).Ev(192, {0x80, 64, 0}).End();
    PlayListEntry* first = Import(vip, "a.mid", a, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_LE(first->ple_EndZeit, 4 * 44100);
    PlayListEntry* second = Import(vip, "b.mid", b, 4 * 44100, 0);
    ASSERT_NE(second, nullptr);
    const std::string name = first->ple_Name;
    const int32_t end = second->ple_EndZeit;
    // The glued object fades in as the first did and out as the second did.
    first->ple_FadeIn = first->ple_FadeIn2 = 4410;
    first->ple_FadeOut = first->ple_FadeOut2 = 1000;
    first->ple_FadeInShape = 0.3;
    second->ple_FadeIn = second->ple_FadeIn2 = 2000;
    second->ple_FadeOut = second->ple_FadeOut2 = 8820;
    second->ple_FadeOutShape = 0.6;
    first->ple_Flags |= PLE_SELECTED;
    second->ple_Flags |= PLE_SELECTED;
    Command(39752);  // "Glue Objects"
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<PlayListEntry*> now = MoObjectsOn(vip, 0);
    ASSERT_EQ(now.size(), 1u);
    PlayListEntry* glued = now[0];
    EXPECT_EQ(glued->ple_StartZeit, 0);
    EXPECT_EQ(glued->ple_EndZeit, end);
    EXPECT_EQ(std::string(glued->ple_Name), name);
    EXPECT_EQ(glued->ple_FadeIn, 4410);
    EXPECT_EQ(glued->ple_FadeIn2, 4410);
    EXPECT_DOUBLE_EQ(glued->ple_FadeInShape, 0.3);
    EXPECT_EQ(glued->ple_FadeOut, 8820);
    EXPECT_EQ(glued->ple_FadeOut2, 8820);
    EXPECT_DOUBLE_EQ(glued->ple_FadeOutShape, 0.6);
    ASSERT_NE(glued->ple_Source, nullptr);
    EXPECT_TRUE(glued->ple_Source->pi_SampleFlags & SF_MIDI);
    MoExpectEvents(MoEventsOf(glued->ple_Source), {{0.0, 0x90, 60, 100},
                                                   {0.5, 0x80, 60, 0},
                                                   {0.5, 0x90, 62, 90},
                                                   {1.0, 0x80, 62, 0},
                                                   {4.0, 0x90, 64, 80},
                                                   {4.25, 0x80, 64, 0}});
}

TEST_F(MidiObjectCommands, TrimKeepsWhatTheObjectPlays) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("trim.VIP");
    ASSERT_NE(vip, nullptr);
    // Ticks (768 a second): a controller at 76; note 60 152..768; note 62 192..384;
    // note 64 460..536; note 65 616..768; note 67 689..768.
    Track c;
    c.Ev(76, {0xB0, 7, 64})
        .Ev(76, {0x90, 60, 100})
        .Ev(40, {0x90, 62, 100})
        .Ev(192, {0x80, 62, 0})
        .Ev(76, {0x90, 64, 100})
        .Ev(76, {0x80, 64, 0})
        .Ev(80, {0x90, 65, 100})
        .Ev(73, {0x90, 67, 100})
        .Ev(79, {0x80, 60, 0})
        .Ev(0, {0x80, 65, 0})
        .Ev(0, {0x80, 67, 0})
        .End();
    PlayListEntry* o = Import(vip, "c.mid", c, 44100, 1);
    ASSERT_NE(o, nullptr);
    // The object plays the file from 0.3 s to 0.9 s.
    TrimObjectStart(o, 13230);
    ASSERT_EQ(o->ple_SourceStart, 13230);
    ASSERT_EQ(o->ple_StartZeit, 44100 + 13230);
    TrimObjectEnd(o, 39690 - o->ple_SourceEnd, 0);
    ASSERT_EQ(o->ple_SourceEnd, 39690);
    const std::string name = o->ple_Name;
    o->ple_Flags |= PLE_SELECTED;
    Command(35730);  // "Trim MIDI Objects"
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<PlayListEntry*> now = MoObjectsOn(vip, 1);
    ASSERT_EQ(now.size(), 1u);
    PlayListEntry* t = now[0];
    EXPECT_EQ(t->ple_StartZeit, 44100 + 13230);
    EXPECT_EQ(t->ple_EndZeit, 44100 + 39690);
    EXPECT_EQ(t->ple_SourceStart, 0);
    EXPECT_EQ(std::string(t->ple_Name), name);
    // Times from the object's start (0.3 s into the file): the controller and note 60
    // start before it, note 62's note-off there has no note-on and goes, note 65
    // still sounds at 0.6 s and stops 2 ms before, note 67 starts 2.9 ms before the
    // end and goes.
    MoExpectEvents(MoEventsOf(t->ple_Source), {{460 * kMoTick - 0.3, 0x90, 64, 100},
                                               {536 * kMoTick - 0.3, 0x80, 64, 0},
                                               {616 * kMoTick - 0.3, 0x90, 65, 100},
                                               {0.598, 0x80, 65, 64}});
    // Each bounced event's musical position follows its seconds at the project's tempo
    // (one tempo, no markers): quarters = seconds x tempo / 60, bars = quarters x D / 4N.
    ProjektInfo* p = t->ple_Source;
    ASSERT_GT(MidiEventCount(p), 0);
    const double tempo = p->pi_Tempo, n = p->pi_MeterNumerator, d = p->pi_MeterDenominator;
    for (int32_t i = 0; i < MidiEventCount(p); ++i) {
        const MidiEvent& e = MidiEventsOf(p)[i];
        EXPECT_EQ(e.me_Seconds, static_cast<int>(e.me_Time)) << i;
        EXPECT_EQ(e.me_Milliseconds, static_cast<int>(e.me_Time * 1000.0) % 1000) << i;
        EXPECT_NEAR(e.me_Quarters, e.me_Time * tempo / 60.0, 1e-9) << i;
        EXPECT_NEAR(e.me_Measures, e.me_Time * tempo / 60.0 * d / (4.0 * n), 1e-9) << i;
    }
}

TEST_F(MidiObjectCommands, TheBarGridFollowsTheProjectTempo) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("grid.VIP");
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GI->gi_CurrentProject, vip);
    // A 60 BPM tempo marker at 2 s.
    RangeRequest q;
    q.rr_Start = 88200;
    MarkerListEntry* m = NewCursorEntry(vip, q, 0);
    ASSERT_NE(m, nullptr);
    m->mle_Flags |= MLE_TEMPO_MARKER;
    m->mle_Tempo = 60.0;
    // The project tempo set as the tempo presets set it: the map is recomputed.
    SetProjectTempo(vip, 120.0 + 1e-6, nullptr);
    SetProjectTempo(vip, 120.0, nullptr);
    EXPECT_DOUBLE_EQ(m->mle_Measure, 1.0);
    // Bars at 60 BPM after the marker: bar 2 four seconds later. The arrangement's
    // musical scale converts through the same map.
    EXPECT_NEAR(BeatsToSamples(vip, 2.0, nullptr, 0), 88200 + 4 * 44100, 1e-6);
    ASSERT_NE(GetTempoMapHooks().BeatsToSamples, nullptr);
    EXPECT_NEAR(GetTempoMapHooks().BeatsToSamples(vip, 8.0, nullptr, BEATS_QUARTERS), 88200 + 4 * 44100, 1e-6);
    SetProjectTempo(vip, 60.0, nullptr);
    EXPECT_DOUBLE_EQ(m->mle_Measure, 0.5);
    EXPECT_NEAR(BeatsToSamples(vip, 1.5, nullptr, 0), 88200 + 4 * 44100, 1e-6);
    EXPECT_NEAR(SamplesToBeats(vip, 44100, nullptr, 0), 0.25, 1e-12);

    // The grid in bars: one step a beat; a new rate in the Play Parameter window keeps it so.
    Command(33980);  // "Grid / Bars"
    if (!ProjectGridSwitch(vip)) Command(32882);  // "Show Grid"
    ASSERT_TRUE(ProjectGridSwitch(vip));
    Command(32954);  // Play Parameter window
    ASSERT_TRUE(IsPlayParametersOpen());
    const pw::HWND dlg = GetPlayParametersWindow()->Handle();
    const pw::HWND rate = pw::GetDlgItem(dlg, 4054);
    struct Case {
        double tempo;
        int index;  // in the rate list: 96000, 88200, 48000, 44100, ...
        double step;
    };
    for (const Case& c : {Case{60.0, 2, 48000.0}, Case{120.0, 3, 22050.0}, Case{90.0, 1, 58800.0}}) {
        SCOPED_TRACE(c.tempo);
        SetProjectTempo(vip, c.tempo, nullptr);
        pw::SendMessage(rate, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(c.index), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4054, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(rate));
        h.Pump();
        EXPECT_DOUBLE_EQ(ProjectSnap(vip).step, c.step);
    }
    Command(32954);
    h.Pump();
}

TEST_F(MidiObjectCommands, NoMidiVolumeChangeLeavesTheCc7CurveInactive) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("cc7.VIP");
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = NextOf(HeadOf<SampleInfo>(&vip->pi_TrackList));
    ASSERT_NE(track, nullptr);
    StoreCurrentTrack(vip, 1);
    const int32_t slot = GetTrackVolumeCurve(track, 1);
    ASSERT_GE(slot, 2);
    track->si_Curves[slot].tc_Flags |= TC_ACTIVE;
    Command(39927);  // "no MIDI Volume (CC7) change"
    EXPECT_EQ(track->si_Curves[slot].tc_Flags & TC_ACTIVE, 0);
    EXPECT_EQ(GetTrackVolumeCurve(track, 0), slot);  // the curve itself stays
}

TEST_F(MidiObjectCommands, ReloadMidiFileReadsTheChangedFileIntoTheObjectsProject) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("reload.VIP");
    ASSERT_NE(vip, nullptr);
    Track first;
    first.Ev(0, {0x90, 60, 100}).Ev(384, {0x80, 60, 0}).End();
    PlayListEntry* o = Import(vip, "r.mid", first, 0, 0);
    ASSERT_NE(o, nullptr);
    ProjektInfo* source = o->ple_Source;
    ASSERT_NE(source, nullptr);
    MoExpectEvents(MoEventsOf(source), {{0.0, 0x90, 60, 100}, {0.5, 0x80, 60, 0}});
    // The file changes on disk: another note after the first.
    Track second;
    second.Ev(0, {0x90, 60, 100}).Ev(384, {0x80, 60, 0}).Ev(0, {0x90, 67, 70}).Ev(192, {0x80, 67, 0}).End();
    WriteBytes(dir.File("r.mid"), SmfBytes(0, 384, {second}));
    ASSERT_NE(GetObjectEditorFieldHooks().reloadMidiFile, nullptr);
    GetObjectEditorFieldHooks().reloadMidiFile(source);
    EXPECT_EQ(h.UnansweredModals(), 0);
    MoExpectEvents(MoEventsOf(source), {{0.0, 0x90, 60, 100}, {0.5, 0x80, 60, 0}, {0.5, 0x90, 67, 70}, {0.75, 0x80, 67, 0}});
    // A file that is gone: a message naming it, the events stay.
    std::remove(dir.File("r.mid").c_str());
    GetObjectEditorFieldHooks().reloadMidiFile(source);
    std::string message;
    for (const pw::Harness::ModalRecord& m : h.Modals())
        if (m.text.find("r.mid") != std::string::npos) message = m.text;
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(MidiEventCount(source), 4);
}

TEST_F(MidiObjectCommands, TrackMetersReachTheControlSurfaceOncePerChange) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("meters.VIP");
    ASSERT_NE(vip, nullptr);
    RemoteHooks& rh = GetRemoteHooks();
    const RemoteHooks keepHooks = rh;
    const RemoteModel keepModel = GetRemoteModel();
    std::vector<uint32_t> sent;
    rh.panelBound = [] { return false; };
    rh.sendPartner = [&sent](int32_t word) { sent.push_back(static_cast<uint32_t>(word)); };
    GetRemoteModel().extended = true;
    GetRemoteModel().feedbackMode = 1;
    const int32_t first = rh.firstChannel ? rh.firstChannel() : 0;
    auto level = GetAudioEngineHooks().controlSurfaceLevel;
    ASSERT_NE(level, nullptr);
    level(vip, first + 1, 4095);  // "Activate Lcd Meter" is not held: none
    EXPECT_TRUE(sent.empty());
    DispatchRemoteAction(292, 127, 0);  // held
    level(vip, first + 1, 4095);
    level(vip, first + 1, 4095);  // unchanged: not sent again
    level(vip, first + 1, 1000);
    level(vip, first - 1, 500);  // before the surface's first channel: none
    DispatchRemoteAction(292, 0, 0);  // released
    level(vip, first + 1, 3000);
    rh = keepHooks;
    GetRemoteModel() = keepModel;
    ASSERT_EQ(sent.size(), 2u);
    const RemoteWord a = DecodeRemoteWord(sent[0]), b = DecodeRemoteWord(sent[1]);
    EXPECT_EQ(a.action, 418);
    EXPECT_EQ(a.value, 4095);
    EXPECT_EQ(a.sub, 1);
    EXPECT_EQ(b.action, 418);
    EXPECT_EQ(b.value, 1000);
    EXPECT_EQ(b.sub, 1);
}

TEST_F(MidiObjectCommands, ARedrawnArrangementTellsThePartnersItsScrollPosition) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("scroll.VIP");
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GI->gi_CurrentProject, vip);
    const RemoteModel keepModel = GetRemoteModel();
    struct Posted {
        uint32_t kind;
        int32_t l;
    };
    std::vector<Posted> posted;
    SetPartnerSender([&posted](int32_t, uint32_t kind, int32_t w, int32_t l, const std::string&) {
        if (kind == kCmSyncMessage && w == 214) posted.push_back({kind, l});
        return true;
    });
    ASSERT_EQ(OnCmOpenMessage(5, 4711), 1);
    SampleInfo* first = HeadOf<SampleInfo>(&vip->pi_TrackList);
    ASSERT_NE(first, nullptr);
    // (visible start, visible width, model): the position in value steps of the model's range.
    // A position that did not change is not sent again; model 15 takes none.
    struct Case {
        int32_t start, width, model;
        bool sent;
    };
    for (const Case& c : {Case{44100 * 5, 44100 * 4, 11, true}, Case{44100 * 9, 44100 * 4, 11, true},
                          Case{44100 * 9, 44100 * 4, 11, false}, Case{0, vip->pi_Length, 11, true},
                          Case{44100 * 3, 44100 * 4, 15, false}}) {
        SCOPED_TRACE(c.start);
        GetRemoteModel().model = c.model;
        for (SampleInfo* t = first; t; t = NextOf(t)) {
            t->si_Displays[0].td_VisibleStart = c.start;
            t->si_Displays[0].td_VisibleEnd = c.start + c.width;
        }
        const size_t before = posted.size();
        UpdateDisplays(vip);
        if (!c.sent) {
            EXPECT_EQ(posted.size(), before);
            continue;
        }
        const int32_t range = GetRemoteModel().range;
        const int64_t step = (int64_t(vip->pi_Length) - c.width) / range;
        const int32_t value = step <= 0 ? range : static_cast<int32_t>(c.start / step);
        ASSERT_EQ(posted.size(), before + 1);
        EXPECT_EQ(posted.back().l, 17 * 65536 + value);
    }
    OnCmCloseMessage(5, 4711);
    SetPartnerSender(nullptr);
    GetRemoteModel() = keepModel;
}

TEST_F(MidiObjectCommands, ScrubStepsSetTheSpeedAndTheIdleStopEndsThem) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("scrub.VIP");
    ASSERT_NE(vip, nullptr);
    auto step = GetHeadHooks().scrubEngineStep;
    auto idle = GetRemoteTransportHooks().scrubIdleStop;
    ASSERT_NE(step, nullptr);
    ASSERT_NE(idle, nullptr);
    const double keepSpeed = GetPlaybackSpeed();
    const int32_t keepMode = GetSettings().ScrubbingMode;
    SetPlaybackSpeed(0.0);
    // Two ticks backward: the first only sets the direction, the second plays backward.
    step(vip, -1, 0, 4);
    step(vip, -1, 0, 4);
    EXPECT_LT(GetPlaybackSpeed(), 0.0);
    EXPECT_GE(GetPlaybackSpeed(), -2.0);
    struct Case {
        int32_t mode;
        double after;
    };
    for (const Case& c : {Case{3, 0.0}, Case{2, 0.0}, Case{1, 1.5}}) {
        GetSettings().ScrubbingMode = c.mode;
        SetPlaybackSpeed(1.5);
        idle(3);
        EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), c.after) << c.mode;
    }
    GetSettings().ScrubbingMode = keepMode;
    SetPlaybackSpeed(keepSpeed);
}

}  // namespace

TEST_F(MidiObjectCommands, TrimUnrollsALoopAsPlaybackPlaysIt) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("trimloop.VIP");
    ASSERT_NE(vip, nullptr);
    // Ticks (768 a second): note 60 at 0 held past the loop end (0.5 s), note 64 from
    // 0.125 s to 0.25 s, a controller at 0.3 s.
    Track c, other;
    c.Ev(0, {0x90, 60, 100}).Ev(96, {0x90, 64, 90}).Ev(96, {0x80, 64, 0}).Ev(38, {0xB1, 7, 99})
        .Ev(538, {0x80, 60, 0}).End();
    other.Ev(0, {0x90, 70, 50}).Ev(384, {0x80, 70, 0}).End();
    PlayListEntry* o = Import(vip, "loop.mid", c, 44100, 1);
    ASSERT_NE(o, nullptr);
    PlayListEntry* beside = Import(vip, "other.mid", other, 44100 + 22050, 1);
    ASSERT_NE(beside, nullptr);
    // The object loops the first half second of its file three times over 1.5 s.
    SampleInfo* track = NextOf(HeadOf<SampleInfo>(&vip->pi_TrackList));
    track->si_MidiSettings[kTrackTranspose] = 5;
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 0;
    ple_LoopEnd(o) = 22050;
    o->ple_SourceStart = 0;
    o->ple_EndZeit = 44100 + 66150;
    o->ple_SourceEnd = 66150;
    ple_Volume(o) = 32768;
    ObjectChannelMap* map = GetObjectChannelMap(o, 1);
    ASSERT_NE(map, nullptr);
    cm_Transpose(map, 0) = 2;
    const std::string name = o->ple_Name;
    for (PlayListEntry* x : MoObjectsOn(vip, 1)) x->ple_Flags &= ~PLE_SELECTED;
    o->ple_Flags |= PLE_SELECTED;
    Command(35730);  // "Trim MIDI Objects"
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<PlayListEntry*> now = MoObjectsOn(vip, 1);
    ASSERT_EQ(now.size(), 2u);
    PlayListEntry* t = now[0]->ple_StartZeit == 44100 && now[0] != beside ? now[0] : now[1];
    ASSERT_NE(t, beside);
    EXPECT_EQ(t->ple_StartZeit, 44100);
    EXPECT_EQ(t->ple_EndZeit, 44100 + 66150);
    EXPECT_FALSE(ple_Looped(t));
    EXPECT_EQ(std::string(t->ple_Name), name);
    EXPECT_EQ(ple_Volume(t), 32768);
    ASSERT_NE(t->ple_ChannelMap, nullptr);
    EXPECT_EQ(cm_Transpose(t->ple_ChannelMap, 0), 2);
    // The file's events pass by pass (0.5 s each, untransposed, velocities as stored),
    // the held note ended at each loop end; the object beside it plays none of its
    // notes into the new one.
    std::vector<MoEvent> want;
    for (int k = 0; k < 3; ++k) {
        const double at = 0.5 * k;
        want.push_back({at, 0x90, 60, 100});
        want.push_back({at + 96 * kMoTick, 0x90, 64, 90});
        want.push_back({at + 192 * kMoTick, 0x80, 64, 0});
        want.push_back({at + 230 * kMoTick, 0xB1, 7, 99});
        // The held note ends at each loop end (the last one is the object's end).
        want.push_back({at + 0.5, 0x80, 60, 0});
    }
    MoExpectEvents(MoEventsOf(t->ple_Source), want);
}

TEST_F(MidiObjectCommands, TrimKeepsTheObjectsFades) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* vip = OpenArrangement("trimfades.VIP");
    ASSERT_NE(vip, nullptr);
    Track c;
    c.Ev(0, {0x90, 60, 100}).Ev(384, {0x80, 60, 0}).Ev(0, {0x90, 62, 90}).Ev(384, {0x80, 62, 0}).End();
    PlayListEntry* o = Import(vip, "f.mid", c, 44100, 0);
    ASSERT_NE(o, nullptr);
    // The object plays the file from 0.1 s on, with a fade-in, a fade-out and a
    // fade-in curve of its own.
    TrimObjectStart(o, 4410);
    const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
    ASSERT_GT(length, 20000);
    o->ple_FadeIn = o->ple_FadeIn2 = 2205;
    o->ple_FadeOut = o->ple_FadeOut2 = 6615;
    o->ple_FadeInShape = 0.25;
    o->ple_FadeOutShape = 0.75;
    RubberBand* in = CreateRubberBand(o, kCurveFadeIn);
    ASSERT_NE(in, nullptr);
    in->rb_Flags = RB_ON;
    AddRubberBandPoint(in, 0, 0.0f, 0);
    AddRubberBandPoint(in, 1000, 0.5f, 0);
    AddRubberBandPoint(in, 2205, 1.0f, 0);
    const int32_t start = o->ple_StartZeit;
    o->ple_Flags |= PLE_SELECTED;
    Command(35730);  // "Trim MIDI Objects"
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::vector<PlayListEntry*> now = MoObjectsOn(vip, 0);
    ASSERT_EQ(now.size(), 1u);
    PlayListEntry* t = now[0];
    ASSERT_NE(t, o);
    EXPECT_EQ(t->ple_StartZeit, start);
    EXPECT_EQ(t->ple_EndZeit - t->ple_StartZeit, length);
    EXPECT_EQ(t->ple_SourceStart, 0);
    EXPECT_EQ(t->ple_FadeIn, 2205);
    EXPECT_EQ(t->ple_FadeIn2, 2205);
    EXPECT_EQ(t->ple_FadeOut, 6615);
    EXPECT_EQ(t->ple_FadeOut2, 6615);
    EXPECT_DOUBLE_EQ(t->ple_FadeInShape, 0.25);
    EXPECT_DOUBLE_EQ(t->ple_FadeOutShape, 0.75);
    RubberBand* kept = FindObjectCurve(t, kCurveFadeIn, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->rb_Flags & RB_ON, RB_ON);
    std::vector<std::pair<int32_t, float>> points;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&kept->rb_Points); p; p = NextOf(p))
        points.emplace_back(p->rle_Position, p->rle_Value);
    EXPECT_EQ(points, (std::vector<std::pair<int32_t, float>>{{0, 0.0f}, {1000, 0.5f}, {2205, 1.0f}}));
}
