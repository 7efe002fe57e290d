// MIDI files through the program: a .mid on the command line opens as a MIDI
// project in its window and "Save As" writes it back; "Import Sample" of a .mid into
// an open virtual project asks dialog 362 and lays the tracks out as grouped MIDI
// objects; the project saved and opened again holds the same events. The files the
// program writes are read back by our reader and by midicsv and compared event by
// event with the file the test made. A damaged file gives a message naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/signal/ChannelMapFields.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/SmfFixture.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "storage/project/LoadSave.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/ViewState.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"

namespace pw = plat::win;
using namespace smffixture;

namespace {

// One event as the tests compare them: seconds, source track and the message.
struct Ev {
    double seconds;
    int track, status, d1, d2;
};

std::vector<Ev> EventsOf(ProjektInfo* pi) {
    std::vector<Ev> out;
    for (int32_t i = 0; i < MidiEventCount(pi); ++i) {
        const MidiEvent& e = MidiEventsOf(pi)[i];
        const bool sysex = e.me_Status == 0xF0;
        out.push_back({e.me_Time, e.me_SourceTrack, e.me_Status, sysex ? 0 : e.me_Data1, sysex ? 0 : e.me_Data2});
    }
    return out;
}

// The song the test writes: 96 ticks per quarter at 120 BPM; a conductor track and
// three tracks on channels 1 (with a SysEx), 2 and 10.
std::string WriteSong(const qortest::ScratchDir& dir, const char* name) {
    Track conductor, one, two, three;
    conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
    one.Ev(0, {0x90, 60, 100}).SysEx(24, {0x41, 0x10, 0x42, 0xF7}).Ev(72, {0x80, 60, 0}).Ev(0, {0xB0, 7, 64}).End();
    two.Ev(48, {0x91, 64, 90}).Ev(96, {0x81, 64, 0}).End();
    three.Ev(192, {0x99, 36, 127}).Ev(24, {0x89, 36, 0}).End();
    const std::string path = dir.File(name);
    WriteBytes(path, SmfBytes(1, 96, {conductor, one, two, three}));
    return path;
}

// What the song holds, in time order (seconds at 120 BPM, 96 ticks per quarter).
std::vector<Ev> SongEvents() {
    const double t = 0.5 / 96;
    return {{0, 0, 0x90, 60, 100}, {24 * t, 0, 0xF0, 0, 0},  {48 * t, 1, 0x91, 64, 90}, {96 * t, 0, 0x80, 60, 0},
            {96 * t, 0, 0xB0, 7, 64}, {144 * t, 1, 0x81, 64, 0}, {192 * t, 2, 0x99, 36, 127}, {216 * t, 2, 0x89, 36, 0}};
}

void ExpectSameEvents(const std::vector<Ev>& got, const std::vector<Ev>& want, bool tracks, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(what) + " event " + std::to_string(i));
        EXPECT_NEAR(got[i].seconds, want[i].seconds, 0.0014);  // one tick of a written file
        if (tracks) EXPECT_EQ(got[i].track, want[i].track);
        EXPECT_EQ(got[i].status, want[i].status);
        EXPECT_EQ(got[i].d1, want[i].d1);
        EXPECT_EQ(got[i].d2, want[i].d2);
    }
}

// midicsv's note and controller lines of a file, with their times in seconds (one
// tempo, as our export writes), in file order.
std::vector<Ev> MidicsvEvents(const std::string& path) {
    const std::string csv = qortest::Shell("midicsv '" + path + "'");
    std::vector<Ev> out;
    double secondsPerTick = 0;
    for (size_t at = 0; at < csv.size();) {
        const size_t end = csv.find('\n', at);
        const std::string line = csv.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? csv.size() : end + 1;
        int track = 0, division = 0, channel = 0, a = 0, b = 0, format = 0, tracks = 0;
        long tick = 0, micros = 0;
        char kind[64] = {};
        if (std::sscanf(line.c_str(), "0, 0, Header, %d, %d, %d", &format, &tracks, &division) == 3) {
            secondsPerTick = 0.5 / division;
            continue;
        }
        if (std::sscanf(line.c_str(), "%d, %ld, Tempo, %ld", &track, &tick, &micros) == 3) {
            secondsPerTick *= micros / 500000.0;
            continue;
        }
        if (std::sscanf(line.c_str(), "%d, %ld, %63[A-Za-z_]", &track, &tick, kind) != 3) continue;
        const std::string k = kind;
        if (k == "System_exclusive") {
            out.push_back({tick * secondsPerTick, 0, 0xF0, 0, 0});
        } else if (std::sscanf(line.c_str(), "%d, %ld, %63[A-Za-z_], %d, %d, %d", &track, &tick, kind, &channel, &a,
                               &b) == 6) {
            const int status = k == "Note_on_c" ? 0x90 : k == "Note_off_c" ? 0x80 : k == "Control_c" ? 0xB0 : -1;
            if (status >= 0) out.push_back({tick * secondsPerTick, 0, status | channel, a, b});
        }
    }
    // midicsv lists a file track by track: in time order, earlier tracks first on ties.
    std::stable_sort(out.begin(), out.end(), [](const Ev& x, const Ev& y) { return x.seconds < y.seconds; });
    return out;
}

bool HaveMidicsv() { return std::system("command -v midicsv >/dev/null 2>&1") == 0; }

struct MidiFileTest : AppInstanceFixture {
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    static std::string Text(pw::HWND dlg, int id) {
        char text[256] = {};
        pw::GetWindowText(pw::GetDlgItem(dlg, id), text, sizeof text);
        return text;
    }
};

TEST_F(MidiFileTest, CommandLineOpensTheMidiProjectAndSaveAsWritesItBack) {
    const std::string song = WriteSong(dir, "song.mid");
    options.args = {song};
    ASSERT_TRUE(InitInstance(options));
    const std::vector<pw::HWND> kids = pw::MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    auto* pi = reinterpret_cast<ProjektInfo*>(pw::GetProp(kids.back(), "QorProject"));
    ASSERT_NE(pi, nullptr);
    EXPECT_TRUE(pi->pi_SampleFlags & SF_MIDI);
    EXPECT_EQ(std::string(pi->pi_Name), "song.mid");
    ExpectSameEvents(EventsOf(pi), SongEvents(), true, "opened");
    qortest::Screenshot(h, GetMainFrame()->Handle(), "midi-project", qortest::ShotCheck::Drawn);
    // File > Save As, into a new name: a format 0 file with the same events.
    const std::string out = dir.File("again.mid");
    h.AnswerFileDialog(plat::os::ToWindowsPath(out));
    Command(57604);
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::string problem;
    ProjektInfo* back = ReadMidiFileProject(out, nullptr, nullptr, &problem);
    ASSERT_NE(back, nullptr) << problem;
    EXPECT_EQ(back->pi_MidiFileTracks, 1);
    ExpectSameEvents(EventsOf(back), SongEvents(), false, "written");
    // The program names the file with its own extension case.
    const std::string written = plat::os::ToLocalPath(plat::os::ToWindowsPath(out));
    if (HaveMidicsv()) ExpectSameEvents(MidicsvEvents(written), SongEvents(), false, "midicsv of the written file");
    if (HaveMidicsv()) ExpectSameEvents(MidicsvEvents(song), SongEvents(), false, "midicsv of the test's file");
}

TEST_F(MidiFileTest, ImportIntoAVirtualProjectMakesGroupedObjectsPerTrackThatSaveAndLoad) {
    ASSERT_TRUE(InitInstance(options));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    {
        ProjektRequest r = qortest::VirtualProjectRequest("arr.VIP", 6, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 6;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, folder + "arr.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
    }
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, folder + "arr.VIP");
    ASSERT_NE(vip, nullptr);
    const std::string song = WriteSong(dir, "song.mid");
    StoreCurrentTrack(vip, 4);
    std::string shown[6], caption;
    int channelTextsHidden = -1;
    h.AnswerFileDialog(plat::os::ToWindowsPath(song));
    h.AnswerModalWith([&](pw::HWND dlg) {
        char c[128] = {};
        pw::GetWindowText(dlg, c, sizeof c);
        caption = c;
        const int ids[6] = {523, 524, 525, 528, 526, 529};
        for (int i = 0; i < 6; ++i) shown[i] = Text(dlg, ids[i]);
        channelTextsHidden = !pw::IsWindowVisible(pw::GetDlgItem(dlg, 531)) && !pw::IsWindowVisible(pw::GetDlgItem(dlg, 532));
        qortest::Screenshot(h, dlg, "midi-import-dialog", qortest::ShotCheck::Drawn);
        Press(dlg, 522);
    });
    Command(33507);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Import MIDI File");
    EXPECT_EQ(shown[0], "song.mid");
    EXPECT_EQ(shown[1], "1");
    EXPECT_EQ(shown[2], "3");
    EXPECT_EQ(shown[3], "3");
    EXPECT_EQ(shown[4], "120.000");
    EXPECT_EQ(shown[5], "2 s");  // the last event at 1.125 s: whole seconds plus one
    EXPECT_EQ(channelTextsHidden, 1);
    // Three objects song(1)..song(3) on tracks 5..7 (two tracks added), one group,
    // each with the events of its own source track.
    ASSERT_EQ(vip->pi_Mode, 8);
    std::vector<PlayListEntry*> objects;
    int index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) {
                EXPECT_EQ(index, 4 + static_cast<int>(objects.size()));
                objects.push_back(o);
            }
    ASSERT_EQ(objects.size(), 3u);
    qortest::Screenshot(h, GetMainFrame()->Handle(), "midi-objects", qortest::ShotCheck::Drawn);
    const std::vector<Ev> all = SongEvents();
    for (int i = 0; i < 3; ++i) {
        PlayListEntry* o = objects[static_cast<size_t>(i)];
        SCOPED_TRACE("object " + std::to_string(i));
        EXPECT_EQ(std::string(o->ple_Name), "song(" + std::to_string(i + 1) + ")");
        EXPECT_NE(o->ple_Group, 0);
        EXPECT_EQ(o->ple_Group, objects[0]->ple_Group);
        ASSERT_NE(o->ple_ChannelMap, nullptr);
        EXPECT_EQ(cm_Track(o->ple_ChannelMap), i);
        ASSERT_NE(o->ple_Source, nullptr);
        EXPECT_TRUE(o->ple_Source->pi_Flags & PF_SUBPROJECT);
        std::vector<Ev> want;
        for (const Ev& e : all)
            if (e.track == i) want.push_back(e);
        ExpectSameEvents(EventsOf(o->ple_Source), want, true, "object");
    }
    // Saved and opened again: the same objects with the same events.
    ASSERT_NE(SaveProjektFile(vip, folder + "arr2.VIP", 1, 0), nullptr);
    ProjektInfo* again = qortest::OpenFromFileMenu(h, folder + "arr2.VIP", true, qortest::OpenWindow::Newest);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, vip);
    std::vector<Ev> reloaded;
    int count = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&again->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Source) {
                ++count;
                for (const Ev& e : EventsOf(o->ple_Source)) reloaded.push_back(e);
            }
    EXPECT_EQ(count, 3);
    std::vector<Ev> want;
    for (int i = 0; i < 3; ++i)
        for (const Ev& e : all)
            if (e.track == i) want.push_back(e);
    ExpectSameEvents(reloaded, want, true, "reloaded");
}

TEST_F(MidiFileTest, AControllerRampBecomesATrackCurveOfItsControllerAndChannel) {
    ASSERT_TRUE(InitInstance(options));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    {
        ProjektRequest r = qortest::VirtualProjectRequest("ramp.VIP", 2, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, folder + "ramp.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
    }
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, folder + "ramp.VIP");
    ASSERT_NE(vip, nullptr);
    // Controller 7 of channel 1 from 0 to 127, one step every 12 ticks (1/16 s at 120 BPM).
    Track ramp;
    for (int v = 0; v < 128; ++v) ramp.Ev(v ? 12 : 0, {0xB0, 7, static_cast<uint8_t>(v)});
    ramp.End();
    const std::string path = dir.File("ramp.mid");
    WriteBytes(path, SmfBytes(0, 96, {ramp}));
    StoreCurrentTrack(vip, 1);
    h.AnswerFileDialog(plat::os::ToWindowsPath(path));
    h.AnswerModalWith([&](pw::HWND dlg) { Press(dlg, pw::IDOK); });
    Command(33507);
    EXPECT_EQ(h.UnansweredModals(), 0);
    SampleInfo* track = NextOf(HeadOf<SampleInfo>(&vip->pi_TrackList));
    ASSERT_NE(track, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(GetObjectEditorFieldHooks().extractMidiControllerCurves, nullptr);
    GetObjectEditorFieldHooks().extractMidiControllerCurves(vip, o);
    int slot = -1;
    for (int s = 2; s <= 17; ++s)
        if (track->si_Curves[s].tc_Controller == 7 && track->si_Curves[s].tc_ControllerSettings[0] == 1) slot = s;
    ASSERT_GE(slot, 2);
    const TrackCurve& c = track->si_Curves[slot];
    ASSERT_EQ(c.tc_PointCount, 128);
    int v = 0;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&c.tc_Points); p; p = NextOf(p), ++v) {
        EXPECT_EQ(p->rle_Value, static_cast<float>((v - 64) * 512)) << v;
        EXPECT_EQ(p->rle_Position, o->ple_StartZeit - o->ple_SourceStart + v * 44100 / 16) << v;
    }
    EXPECT_TRUE(cm_Flags(o->ple_ChannelMap) & CM_MUTE_CONTROLLERS);
    // Again: the points inside the object are replaced, not doubled, and the curve counts
    // as not sent, so that playback sends its value at once (the value sent before the
    // conversion may differ from the new curve's).
    SlotState(track, slot).lastSent = 5;
    GetObjectEditorFieldHooks().extractMidiControllerCurves(vip, o);
    EXPECT_EQ(track->si_Curves[slot].tc_PointCount, 128);
    EXPECT_EQ(SlotState(track, slot).lastSent, -1);
}

TEST_F(MidiFileTest, ADamagedFileIsNamedInTheMessage) {
    ASSERT_TRUE(InitInstance(options));
    Bytes bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};  // cut inside the header
    const std::string path = dir.File("broken.mid");
    WriteBytes(path, bytes);
    h.AnswerFileDialog(plat::os::ToWindowsPath(path));
    Command(32899);
    std::string message;
    for (const pw::Harness::ModalRecord& m : h.Modals())
        if (m.text.find("broken.mid") != std::string::npos) message = m.text;
    EXPECT_NE(message.find("MIDI header"), std::string::npos) << message;
    EXPECT_TRUE(pw::MdiChildren(GetMainFrameClient()).empty());
}

}  // namespace

// A conductor track in 3/4 at 120 BPM that slows to 90 after a bar, turns to 6/8 a
// bar later and, a bar after that, changes to 150 BPM and 4/4 at one tick: the opened
// project's tempo markers sit where the file's ticks fall (seconds from the file's
// microseconds per quarter), carry its tempos and meters, and count the bars.
TEST_F(MidiFileTest, TheConductorTracksTempoAndMeterChangesBecomeTempoMarkers) {
    constexpr int kDivision = 96;
    constexpr uint32_t kMicros120 = 500000, kMicros90 = 666667, kMicros150 = 400000;
    auto bytes3 = [](uint32_t v) {
        return Bytes{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    };
    Track conductor, one;
    conductor.Meta(0, 0x51, bytes3(kMicros120))
        .Meta(0, 0x58, {3, 2, 24, 8})
        .Meta(288, 0x51, bytes3(kMicros90))
        .Meta(288, 0x58, {6, 3, 24, 8})
        .Meta(288, 0x51, bytes3(kMicros150))
        .Meta(0, 0x58, {4, 2, 24, 8})
        .End();
    one.Ev(0, {0x90, 60, 100}).Ev(1248, {0x80, 60, 0}).End();
    const std::string song = dir.File("meters.mid");
    WriteBytes(song, SmfBytes(1, kDivision, {conductor, one}));
    options.args = {song};
    ASSERT_TRUE(InitInstance(options));
    const std::vector<pw::HWND> kids = pw::MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    auto* pi = reinterpret_cast<ProjektInfo*>(pw::GetProp(kids.back(), "QorProject"));
    ASSERT_NE(pi, nullptr);

    // The file's own clock: seconds per tick from each tempo's microseconds.
    auto spt = [](uint32_t micros) { return micros / 1e6 / kDivision; };
    const double t288 = 288 * spt(kMicros120), t576 = t288 + 288 * spt(kMicros90),
                 t864 = t576 + 288 * spt(kMicros90), t1248 = t864 + 384 * spt(kMicros150);
    struct Want {
        double seconds, tempo;
        int numerator, denominator;
        double measures;
        bool meterOnly;
    };
    const Want want[] = {{0.0, 60e6 / kMicros120, 3, 4, 0.0, false},
                         {t288, 60e6 / kMicros90, 3, 4, 1.0, false},
                         {t576, 60e6 / kMicros90, 6, 8, 2.0, true},
                         {t864, 60e6 / kMicros150, 4, 4, 3.0, false}};
    std::vector<MarkerListEntry*> markers;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & MLE_TEMPO_MARKER) markers.push_back(m);
    ASSERT_EQ(markers.size(), std::size(want));
    const double rate = pi->pi_SampleRate;
    for (size_t i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE("tempo marker " + std::to_string(i));
        const MarkerListEntry* m = markers[i];
        EXPECT_NEAR(m->mle_Start, std::trunc(rate * want[i].seconds), 1.0);
        EXPECT_NEAR(m->mle_Tempo, want[i].tempo, 1e-3);
        EXPECT_EQ(m->mle_Value1, want[i].numerator);
        EXPECT_EQ(m->mle_Value2, want[i].denominator);
        EXPECT_NEAR(m->mle_Measure, want[i].measures, 1e-4);
        EXPECT_EQ((m->mle_State & MLE_STATE_METER) != 0, want[i].meterOnly);
        EXPECT_FALSE(m->mle_State & MLE_STATE_INVALID);
    }
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 120.0);
    // The events keep the file's times, and the map counts the note-off at bar 5 (4.0).
    ASSERT_EQ(MidiEventCount(pi), 2);
    EXPECT_NEAR(MidiEventsOf(pi)[1].me_Time, t1248, 1e-9);
    EXPECT_NEAR(SamplesToBeats(pi, rate * t1248, nullptr, 0), 4.0, 1e-4);
}

// "Export MIDI file..." of a virtual project writes what its MIDI objects play: the
// song imported whole as one object at the project's start comes back event by event.
TEST_F(MidiFileTest, ExportMidiOfAVirtualProjectWritesWhatItsMidiObjectsPlay) {
    ASSERT_TRUE(InitInstance(options));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    {
        ProjektRequest r = qortest::VirtualProjectRequest("arr.VIP", 2, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, folder + "arr.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
    }
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, folder + "arr.VIP");
    ASSERT_NE(vip, nullptr);
    const std::string song = WriteSong(dir, "song.mid");
    h.AnswerFileDialog(plat::os::ToWindowsPath(song));
    h.AnswerModalWith([&](pw::HWND dlg) { Press(dlg, pw::IDOK); });
    Command(33507);
    ASSERT_EQ(h.UnansweredModals(), 0);
    const std::string out = dir.File("export.mid");
    h.AnswerFileDialog(plat::os::ToWindowsPath(out));
    Command(33530);
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::string problem;
    ProjektInfo* back = ReadMidiFileProject(plat::os::ToLocalPath(plat::os::ToWindowsPath(out)), nullptr, nullptr,
                                            &problem);
    ASSERT_NE(back, nullptr) << problem;
    ExpectSameEvents(EventsOf(back), SongEvents(), false, "exported");
    // The virtual project keeps its own name.
    EXPECT_EQ(std::string(vip->pi_Name), "arr.VIP");
}
