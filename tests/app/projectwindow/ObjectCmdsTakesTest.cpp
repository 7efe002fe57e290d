// The take manager, arrange, the lock definition and the value input through the
// program, headless, on projects opened from the File menu: take list filters and
// sort order, replacing an object's audio by another take (also of another wave
// project and of the grouped objects of a multitrack recording), Cancel putting every
// replaced object back, arranging with distance 0, the lock boxes and their bits,
// and the CD start pause limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "app/AppInstanceFixture.h"
#include "EndToEndSupport.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "edit/markers/MarkerLists.h"
#include "edit/commands/MultiObjectCopy.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectModes.h"
#include "edit/commands/TakeList.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/arrangement/StorageBridge.h"
#include "view/commands/UniTimeInput.h"
#include "view/editing/ObjectCmdCommands.h"

using namespace plat::win;

namespace {

MarkerListEntry* AddTake(ProjektInfo* w, const char* name, int32_t start, int32_t end, int64_t time, int32_t track) {
    MarkerListEntry* r = CreateMarkerListEntry("test", 1);
    r->ple_Kind = PLE_RANGE;
    r->mle_Start = start;
    r->mle_End = end;
    r->mle_Time = time;
    r->mle_Words[0] = track;
    r->mle_Flags = 0x200;
    SetMarkerName(r, name);
    AddTail(&w->pi_RangeList, &r->node, &w->pi_RangeCount);
    return r;
}

std::vector<std::string> Names(const std::vector<TakeRow>& rows) {
    std::vector<std::string> out;
    for (const TakeRow& r : rows) out.push_back(r.tr_Range->mle_Name ? r.tr_Range->mle_Name : "");
    return out;
}

struct ObjectCmdsTakesTest : StartedAppFixture {
    ProjektInfo* w1 = nullptr;
    ProjektInfo* w2 = nullptr;

    std::string played;  // what the file output device writes
    // The file output device is chosen before the program starts.
    void SetUp() override {
        AppInstanceFixture::SetUp();
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + played));
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        StartedAppFixture::TearDown();
        plat::audio::SelectOutputBackend("null");
    }
    ProjektInfo* Wave(const std::string& name, const char* freq) {
        const std::string f = plat::os::ToWindowsPath(qortest::SineWav(dir, name, 132300, 1, freq, "0.5"));
        return OpenWaveProjectFile(f, 32, f.c_str(), 0);
    }
    // Two wave projects with two takes each (take track 0 in the first, 1 in the
    // second), and a project with one object on each of its two tracks, both over the
    // first take of their wave, named "Take 1", grouped and selected.
    ProjektInfo* OpenTakeProject() {
        GetEngineSettings().ObjectReplaceFlags = 0;  // no filter, no sort column
        w1 = Wave("w1.wav", "440");
        w2 = Wave("w2.wav", "660");
        if (!w1 || !w2) return nullptr;
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("takes.VIP", 2, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v0 = CreateProjekt(&r);
        if (!v0) return nullptr;
        SampleInfo* t0 = HeadOf<SampleInfo>(&v0->pi_TrackList);
        PlayListEntry* a = qortest::AddFixtureObject(t0, w1, 0, 44100, 0);
        PlayListEntry* b = qortest::AddFixtureObject(NextOf(t0), w2, 0, 44100, 0);
        SetObjectName(a, "Take 1");
        SetObjectName(b, "Take 1");
        a->ple_Group = b->ple_Group = 7;
        EXPECT_NE(SaveProjektFile(v0, folder + "takes.VIP", 1, 0), nullptr);
        DeleteProjekt(v0);
        ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "takes.VIP", false);
        if (!v) return nullptr;
        int32_t track = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++track)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                SetObjectTakeTrack(o, track);
                o->ple_Flags |= PLE_SELECTED;
            }
        // The project reads its sources itself: the takes go into the wave projects it uses.
        w1 = First(v, 0)->ple_Source;
        w2 = First(v, 1)->ple_Source;
        if (!w1 || !w2 || w1 == w2) return nullptr;
        AddTake(w1, "Take 1", 0, 44100, 0, 0);
        AddTake(w1, "Take 2", 44100, 88200, 441000, 0);
        AddTake(w2, "Take 1", 0, 44100, 0, 1);
        AddTake(w2, "Take 2", 44100, 88200, 441000, 1);
        return v;
    }
    static PlayListEntry* First(ProjektInfo* v, int track) {
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int i = 0; i < track; ++i) t = NextOf(t);
        return HeadOf<PlayListEntry>(&t->si_ObjectList);
    }
};

TEST_F(ObjectCmdsTakesTest, FiltersAndSortOrderOfTheTakeList) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = First(v, 0);
    const std::vector<ProjektInfo*> waves = {w1, w2};
    EXPECT_EQ(Names(BuildTakeList(o, waves, 0)), (std::vector<std::string>{"Take 1", "Take 2", "Take 1", "Take 2"}));
    // The engine's open wave projects hold both.
    const std::vector<ProjektInfo*> open = OpenWaveProjects();
    EXPECT_NE(std::find(open.begin(), open.end(), w1), open.end());
    EXPECT_NE(std::find(open.begin(), open.end(), w2), open.end());
    EXPECT_EQ(BuildTakeList(o, waves, TAKE_SAME_FILE).size(), 2u);
    EXPECT_EQ(BuildTakeList(o, waves, TAKE_SAME_TRACK).size(), 2u);
    // "Same track only" hides every take of an object without a take track.
    SetObjectTakeTrack(o, -1);
    EXPECT_TRUE(BuildTakeList(o, waves, TAKE_SAME_TRACK).empty());
    SetObjectTakeTrack(o, 0);
    // Match time: the object at 0..44100 lies within the first takes (original time
    // 0), not within the second ones recorded at 10 s.
    EXPECT_EQ(Names(BuildTakeList(o, waves, TAKE_MATCH_TIME)), (std::vector<std::string>{"Take 1", "Take 1"}));

    // Length: equal lengths stay in the order they were found.
    ProjektInfo* w3 = Wave("w3.wav", "330");
    ASSERT_NE(w3, nullptr);
    AddTake(w3, "A", 0, 100, 5, 0);
    AddTake(w3, "B", 0, 200, 9, 0);
    AddTake(w3, "C", 0, 100, 5, 0);
    EXPECT_EQ(Names(BuildTakeList(o, {w3}, TAKE_SORT_LENGTH)), (std::vector<std::string>{"A", "C", "B"}));
    // Position: a later-found equal position goes before the earlier one.
    EXPECT_EQ(Names(BuildTakeList(o, {w3}, TAKE_SORT_POSITION)), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(Names(BuildTakeList(o, {w3}, TAKE_SORT_NAME)), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ObjectCmdsTakesTest, ReplacingWithAnotherWaveProjectsTakeMovesTheSourceAndOkRecordsOneUndoStep) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = First(v, 0);
    First(v, 1)->ple_Flags &= ~PLE_SELECTED;  // one object: no multitrack replacement
    SampleInfo* s1 = HeadOf<SampleInfo>(&w1->pi_TrackList);
    SampleInfo* s2 = HeadOf<SampleInfo>(&w2->pi_TrackList);
    const int32_t users1 = s1->si_Users, users2 = s2->si_Users, undo = v->pi_UndoCount;
    int32_t users1During = -1, users2During = -1;
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        caption.resize(64);
        caption.resize(static_cast<size_t>(GetWindowText(dlg, caption.data(), 64)));
        auto* d = dynamic_cast<CObjectReplace*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ReplaceTake(), 0);  // nothing selected yet: "No Selected Region!"
        // The row of the second wave project's "Take 2".
        for (size_t i = 0; i < d->m_Rows.size(); ++i)
            if (d->m_Rows[i].tr_Project == w2 && d->m_Rows[i].tr_Range->mle_Start == 44100) d->SelectRow(static_cast<int>(i));
        EXPECT_EQ(d->ReplaceTake(), 1);
        users1During = s1->si_Users;
        users2During = s2->si_Users;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33394);
    EXPECT_EQ(caption, "Take Manager");
    EXPECT_EQ(o->ple_Source, w2);
    EXPECT_EQ(o->ple_Sample, s2);
    EXPECT_EQ(users1During, users1 - 1);
    EXPECT_EQ(users2During, users2 + 1);
    EXPECT_EQ(ObjectWaveStart(o), 44100);
    EXPECT_EQ(ObjectWaveEnd(o), 88200);
    EXPECT_EQ(o->ple_SourceStart, 44100);
    EXPECT_STREQ(o->ple_Name, "Take 2");  // "Take 1" takes the take's name
    ASSERT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).substr(0, 12), "Take Manager");
}

TEST_F(ObjectCmdsTakesTest, AnObjectWithAnotherNameKeepsIt) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = First(v, 0);
    SetObjectName(o, "Vocals");
    ReplaceObjectTake(o, TakeRow{w1, HeadOf<MarkerListEntry>(&w1->pi_RangeList)->node.next ? NextOf(HeadOf<MarkerListEntry>(&w1->pi_RangeList)) : nullptr}, 0);
    EXPECT_STREQ(o->ple_Name, "Vocals");
    EXPECT_EQ(ObjectWaveStart(o), 44100);
}

TEST_F(ObjectCmdsTakesTest, CancelPutsBackEveryReplacedObjectGroupedOnesToo) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* a = First(v, 0);
    PlayListEntry* b = First(v, 1);
    const int32_t undo = v->pi_UndoCount;
    bool multitrack = false;
    int32_t bDuring = -1;
    h.AnswerModalWith([&](HWND dlg) {
        auto* d = dynamic_cast<CObjectReplace*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        multitrack = IsWindowEnabled(GetDlgItem(dlg, 1438));
        CheckDlgButton(dlg, 1438, 1);
        // "Same track only": the first object's takes.
        CheckDlgButton(dlg, 1436, 1);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1436, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1436)));
        ASSERT_EQ(d->m_Rows.size(), 2u);
        d->SelectRow(1);
        EXPECT_EQ(d->ReplaceTake(), 1);
        bDuring = ObjectWaveStart(b);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33394);
    EXPECT_TRUE(multitrack);
    EXPECT_EQ(bDuring, 44100);  // the grouped object took the same take of its own track
    for (PlayListEntry* o : {a, b}) {
        EXPECT_EQ(ObjectWaveStart(o), 0);
        EXPECT_EQ(ObjectWaveEnd(o), 44100);
        EXPECT_EQ(o->ple_SourceStart, 0);
        EXPECT_STREQ(o->ple_Name, "Take 1");
    }
    EXPECT_EQ(a->ple_Source, w1);
    EXPECT_EQ(b->ple_Source, w2);
    EXPECT_EQ(v->pi_UndoCount, undo);
}

TEST_F(ObjectCmdsTakesTest, ArrangeWithDistanceZeroButtsTheSelectedObjects) {
    const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", 88200, 1, "440", "0.5"));
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    ASSERT_NE(wa, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("arr.VIP", 1, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v0 = CreateProjekt(&r);
    ASSERT_NE(v0, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&v0->pi_TrackList);
    qortest::AddFixtureObject(t, wa, 1000, 11000, 0);
    qortest::AddFixtureObject(t, wa, 20000, 30000, 0);
    qortest::AddFixtureObject(t, wa, 50000, 65000, 0);
    ASSERT_NE(SaveProjektFile(v0, folder + "arr.VIP", 1, 0), nullptr);
    DeleteProjekt(v0);
    h.AnswerFileDialog(folder + "arr.VIP");
    Command(32899);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    ProjektInfo* v = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    Command(33951);
    std::string prompt;
    h.AnswerModalWith([&](HWND dlg) {
        prompt = GetDlgItemString(dlg, 288);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33953);
    EXPECT_EQ(prompt, "Arrange Objects with constant distance in a row");
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
        spans.push_back({o->ple_StartZeit, o->ple_EndZeit});
    EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{{1000, 11000}, {11000, 21000}, {21000, 36000}}));
}

TEST_F(ObjectCmdsTakesTest, LockBoxesMapToTheirBitsWithTwoInverted) {
    // Each box alone, ticked, against the bits it stands for.
    for (int i = 0; i < 7; ++i) {
        int boxes[7] = {0, 0, 0, 0, 0, 0, 0};
        boxes[i] = 1;
        uint32_t flags = 0, flags4 = 0;
        LockBoxesToBits(boxes, &flags, &flags4);
        const LockBoxBit& b = kLockBoxBits[i];
        const uint32_t word = b.lb_Word ? flags4 : flags;
        // The two inverted boxes ticked leave their bit clear; every other cleared box
        // sets nothing, every cleared inverted box sets its bit.
        EXPECT_EQ((word & b.lb_Bit) != 0, b.lb_Inverted == 0) << i;
        int back[7];
        LockBitsToBoxes(flags, flags4, back);
        EXPECT_EQ(std::vector<int>(back, back + 7), std::vector<int>(boxes, boxes + 7)) << i;
    }
    EXPECT_EQ(kLockBoxBits[5].lb_Bit, 0x2000u);
    EXPECT_EQ(kLockBoxBits[6].lb_Bit, 0x1000u);

    // Through the program: the dialog of "Lock Definitions..." on a project window.
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    GetEditSettings().LockFlags = 0;
    GetSettings().Flags4 = 0x40000;
    std::vector<int> shown;
    h.AnswerModalWith([&](HWND dlg) {
        for (int id = 1460; id <= 1466; ++id) shown.push_back(static_cast<int>(IsDlgButtonChecked(dlg, id)));
        CheckDlgButton(dlg, 1460, 1);  // Disable Moving
        CheckDlgButton(dlg, 1465, 0);  // Disable 4 Point Cut cleared: its bit is set
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33061);
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(GetEditSettings().LockFlags, 0x8000u);
    EXPECT_EQ(GetSettings().Flags4, 0x40000u | 0x2000u);
    EXPECT_EQ(GetEngineSettings().Flags4 & 0x3000u, 0x2000u);
}

TEST_F(ObjectCmdsTakesTest, ValueInputKeepsAnUntouchedNegativeValueAndTheStartPauseIsLimited) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    std::string prompt;
    h.AnswerModalWith([&](HWND dlg) {
        prompt = GetDlgItemString(dlg, 288);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    CUniTimeInput plain(-5000000000LL, v, nullptr);
    ASSERT_EQ(plain.DoModal(), IDOK);
    EXPECT_EQ(prompt, "Text ");
    EXPECT_EQ(plain.m_Value, -5000000000LL);

    // "Set Start Pause Time...": 61 s typed in CD time is limited to 1764000 samples.
    GetSettings().StartPauseSamples = 88200;
    h.AnswerModalWith([&](HWND dlg) {
        prompt = GetDlgItemString(dlg, 288);
        SetDlgItemText(dlg, 302, "01:01:00");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33174);
    EXPECT_EQ(prompt, "Set the offset for the first track");
    EXPECT_EQ(GetSettings().StartPauseSamples, 1764000);
}

}  // namespace

namespace {

// Every dialog of the object and range commands, opened on the take project; with
// QOR_SCREENSHOT_DIR set each is written as a PNG (make screenshots).
TEST_F(ObjectCmdsTakesTest, ScreenshotOfEveryDialog) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    const char* out = std::getenv("QOR_SCREENSHOT_DIR");
    std::vector<std::string> captions;
    auto shoot = [&](const char* name) {
        h.AnswerModalWith([&, name](HWND dlg) {
            char t[128] = "";
            GetWindowText(dlg, t, sizeof t);
            captions.push_back(t);
            if (out) EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/objcmds-" + name + ".png", false));
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
    };
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    shoot("strip-silence");
    { CStripSilence d(v); d.DoModal(); }
    shoot("multiple-copy");
    { CMultiObject d(v, 10, 132300); d.DoModal(); }
    shoot("lock-definition");
    { CLockOptions d(0x8000, 0x40000); d.DoModal(); }
    shoot("move-to");
    { CMoveObject d(v, 44100); d.DoModal(); }
    shoot("take-manager");
    { CObjectReplace d(v, t0, First(v, 0)); d.DoModal(); }
    shoot("markers-on-silence");
    { CCursorsOnSilence d(v, 0); d.DoModal(); }
    shoot("range-name");
    { CRangeName d; d.DoModal(); }
    shoot("marker-name");
    { CCursorName d(std::string("Marker 2"), 1); d.DoModal(); }
    shoot("remove-silence");
    { CRemoveSilence d; d.DoModal(); }
    shoot("value-input");
    { CUniTimeInput d(44100, v, "Insert silence with length:"); d.DoModal(); }
    EXPECT_EQ(captions, (std::vector<std::string>{"Strip silence", "Multiple Object Copy", "Object Lock Definition",
                                                  "Move Objects to...", "Take Manager", "Set Markers on Silence...",
                                                  "Range Name", "Marker Name", "Remove Silence", "Value Input"}));
}

}  // namespace

namespace {

// The name dialogs of the range and marker lists, as the program installs them.
TEST_F(ObjectCmdsTakesTest, NamedMarkersAndNamedRangesAskForTheirNames) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    std::string proposed;
    bool boxShown = true;
    h.AnswerModalWith([&](HWND dlg) {
        proposed = GetDlgItemString(dlg, 1456);
        boxShown = IsWindowVisible(GetDlgItem(dlg, 1457));
        SetDlgItemText(dlg, 1456, "Chorus 3");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    MarkerListEntry* m = StoreCursor(v, -2, 0, 0, 5000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(proposed, "Marker");
    EXPECT_FALSE(boxShown);
    EXPECT_STREQ(m->mle_Name, "Chorus 3");
    EXPECT_EQ(m->mle_Start, 5000);
    // The next named marker proposes the last name with its number raised; Cancel makes none.
    h.AnswerModalWith([&](HWND dlg) {
        proposed = GetDlgItemString(dlg, 1456);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(StoreCursor(v, -2, 0, 0, 6000), nullptr);
    EXPECT_EQ(proposed, "Chorus 4");

    // A range numbered 11..19 takes the typed name; 2 is "F2".
    v->pi_RangeInfo.ri_Left = 1000;
    v->pi_RangeInfo.ri_Right = 9000;
    h.AnswerModalWith([&](HWND dlg) {
        proposed = GetDlgItemString(dlg, 1455);
        SetDlgItemText(dlg, 1455, "Bridge");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    MarkerListEntry* r = StoreNumberedRange(v, 12);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(proposed, "Range");
    EXPECT_STREQ(r->mle_Name, "Bridge");
    EXPECT_EQ(r->mle_Start, 1000);
    EXPECT_EQ(r->mle_End, 9000);
    MarkerListEntry* f2 = StoreNumberedRange(v, 2);
    ASSERT_NE(f2, nullptr);
    EXPECT_STREQ(f2->mle_Name, "F2");
}

TEST_F(ObjectCmdsTakesTest, MoveObjectsToGivesEverySelectedObjectTheSameStart) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* a = First(v, 0);
    PlayListEntry* b = First(v, 1);
    MoveObjectBy(b, 30000);
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1420, "100000");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33144);
    EXPECT_EQ(a->ple_StartZeit, 100000);
    EXPECT_EQ(b->ple_StartZeit, 100000);
    EXPECT_EQ(a->ple_EndZeit, 144100);
    EXPECT_EQ(b->ple_EndZeit, 144100);
    // A start beyond the project's end is limited to its length.
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1420, "99999999");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33144);
    EXPECT_EQ(a->ple_StartZeit, 441000);
    EXPECT_GE(v->pi_Length, 441000 + 44100);
}

TEST_F(ObjectCmdsTakesTest, ACopyDeltaSnapsToTheBeatOnlyWithinOneSample) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    v->pi_Tempo = 120.0;
    v->pi_MeterNumerator = 4;
    // A beat at 120 BPM is 22050 samples; a quarter of it 5512.5.
    EXPECT_EQ(SnapLengthToBeat(v, nullptr, 22051), 22050);
    EXPECT_EQ(SnapLengthToBeat(v, nullptr, 22052), 22052);
    EXPECT_EQ(SnapLengthToBeat(v, nullptr, 44100), 44100);
}

}  // namespace

namespace {

TEST_F(ObjectCmdsTakesTest, TheBriefStatisticLaysOutTheTakesOnAsFewTracksAsTheOverlapsNeed) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    ProjektInfo* brief = nullptr;
    ProjektInfo* verbose = nullptr;
    h.AnswerModalWith([&](HWND dlg) {
        auto* d = dynamic_cast<CObjectReplace*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->m_Rows.size(), 4u);
        brief = d->BuildTakeStatistic(1);
        verbose = d->BuildTakeStatistic(0);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33394);
    ASSERT_TRUE(brief && verbose);
    EXPECT_STREQ(GetProjektTitle(brief), "Statistic.VIP");
    auto layout = [](ProjektInfo* p) {
        std::vector<std::tuple<int, int32_t, std::string, int32_t>> out;
        int i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t), ++i)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                out.emplace_back(i, o->ple_StartZeit, o->ple_Name ? o->ple_Name : "", ObjectTakeTrack(o));
        return out;
    };
    using Row = std::tuple<int, int32_t, std::string, int32_t>;
    EXPECT_EQ(layout(brief), (std::vector<Row>{{0, 0, "Take 1", 0}, {0, 441000, "Take 2", 0}, {1, 0, "Take 1", 1},
                                               {1, 441000, "Take 2", 1}}));
    EXPECT_EQ(layout(verbose), (std::vector<Row>{{0, 0, "Take 1", 0}, {1, 441000, "Take 2", 0}, {2, 0, "Take 1", 1},
                                                 {3, 441000, "Take 2", 1}}));
    EXPECT_EQ(MdiChildren(GetMainFrameClient()).size(), 3u);  // both statistics got a window
}

}  // namespace

namespace {

TEST_F(ObjectCmdsTakesTest, OriginalTimePositionsAreAskedForAndObjectsGoBackToThem) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* a = First(v, 0);
    PlayListEntry* b = First(v, 1);
    b->ple_Flags &= ~PLE_SELECTED;
    std::string prompt;
    h.AnswerModalWith([&](HWND dlg) {
        prompt = GetDlgItemString(dlg, 288);
        SetDlgItemText(dlg, 302, "88200");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    v->pi_TimeFormat = 1;  // samples
    const int32_t undo = v->pi_UndoCount;
    Command(33397);
    EXPECT_EQ(prompt, "Set Original Time Position of object \"Take 1\"");
    EXPECT_EQ(ObjectOriginalTime(a), 88200);
    EXPECT_EQ(ObjectTakeTrack(a), 0);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    // "Object to Original Time Position" moves it there, keeping its length; b without
    // an original time stays.
    b->ple_Flags |= PLE_SELECTED;
    Command(33395);
    EXPECT_EQ(a->ple_StartZeit, 88200);
    EXPECT_EQ(a->ple_EndZeit, 88200 + 44100);
    EXPECT_EQ(b->ple_StartZeit, 0);
    EXPECT_EQ(v->pi_UndoCount, undo + 2);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).substr(0, 25), "Object to Record Position");
}

}  // namespace

namespace {

// "&Play / Stop" plays the object once as it sounds with the take chosen: the
// output device's file holds, on both channels, that take of the first wave (sox's
// own samples of it) and silence after it; a second press stops playback.
TEST_F(ObjectCmdsTakesTest, PlayStopPlaysTheObjectWithTheChosenTake) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* a = First(v, 0);
    PlayListEntry* b = First(v, 1);
    b->ple_Flags &= ~PLE_SELECTED;
    // The other track's object lies after the played span.
    b->ple_StartZeit += 220500;
    b->ple_EndZeit += 220500;
    // A take whose audio is out of phase with the object's first second (a whole
    // number of periods would sound the same).
    AddTake(w1, "Take 3", 50000, 94100, 882000, 0);
    bool ended = false, stopped = false;
    int32_t left = -1, right = -1;
    h.AnswerModalWith([&](HWND dlg) {
        auto* d = dynamic_cast<CObjectReplace*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        for (size_t i = 0; i < d->m_Rows.size(); ++i)
            if (d->m_Rows[i].tr_Project == w1 && d->m_Rows[i].tr_Range->mle_Start == 50000) d->SelectRow(static_cast<int>(i));
        ASSERT_EQ(d->ReplaceTake(), 1);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1434, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1434)));
        ended = WaitForPlayEnd(20000);
        left = v->pi_RangeInfo.ri_Left;
        right = v->pi_RangeInfo.ri_Right;
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1434, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1434)));
        stopped = PlaybackActive == 0;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33394);
    CloseAllAudioOutUnits();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(left, a->ple_StartZeit);
    EXPECT_EQ(right, a->ple_EndZeit);
    EXPECT_EQ(ObjectWaveStart(a), 50000);

    // The reference: the take's samples from sox, on both channels.
    const std::string ref = dir.File("take3.wav");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(dir.File("w1.wav")) + " -e floating-point -b 32 " + qortest::Quote(ref) +
                             " trim 50000s 44100s remix 1 1"));
    const qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData want = qortest::ReadWav(ref);
    ASSERT_EQ(want.frames, 44100);
    const qortest::AudioDiff diff = qortest::CompareAudio(out, want, qortest::kStartFadeFrames);
    EXPECT_TRUE(diff.problem.empty()) << diff;
    EXPECT_LT(diff.max, qortest::kMixTolerance) << diff;
}

struct TakeFields {
    int32_t track, recorded;
    int64_t original;
    bool operator==(const TakeFields&) const = default;
    friend void PrintTo(const TakeFields& f, std::ostream* os) {
        *os << "{" << f.track << ", " << f.recorded << ", " << f.original << "}";
    }
};
TakeFields FieldsOf(PlayListEntry* o) { return {ObjectTakeTrack(o), ObjectRecordTime(o), ObjectOriginalTime(o)}; }

// The take an object plays (take track, recording time, original time) and the
// original time of a recorded range are saved with the project and read back; an
// object without a take is stored as before (no take chunk).
TEST_F(ObjectCmdsTakesTest, TakeFieldsAreSavedWithTheProjectAndReadBack) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    const std::vector<TakeFields> cases = {
        {3, 1700000000, 441005},                 // all three
        {-1, 0, -1},                             // none
    };
    PlayListEntry* objects[2] = {First(v, 0), First(v, 1)};
    for (size_t i = 0; i < cases.size(); ++i) {
        SetObjectTakeTrack(objects[i], cases[i].track);
        SetObjectRecordTime(objects[i], cases[i].recorded);
        if (cases[i].original >= 0) SetObjectOriginalTime(objects[i], cases[i].original);
    }
    MarkerListEntry* r = AddTake(v, "Take 9", 1000, 2000, int64_t{5} << 33, 4);
    SetTakeRecordTime(r, 1600000000);
    Command(57603);  // Save Project
    const std::string file = qortest::ReadWholeFile(dir.File("takes.VIP"));
    size_t chunks = 0;
    for (size_t at = file.find("otak"); at != std::string::npos; at = file.find("otak", at + 1)) ++chunks;
    EXPECT_EQ(chunks, 1u);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    // The first window is closed: what opens next is read from the file (its record
    // may reuse the freed memory, so the pointer says nothing).
    ASSERT_TRUE(MdiChildren(GetMainFrameClient()).empty());

    ProjektInfo* back = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("takes.VIP")), false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(FieldsOf(First(back, 0)), cases[0]);
    EXPECT_EQ(FieldsOf(First(back, 1)), cases[1]);
    MarkerListEntry* range = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&back->pi_RangeList); m; m = NextOf(m))
        if (m->mle_Name && std::string(m->mle_Name) == "Take 9") range = m;
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(TakeOriginalTime(range), int64_t{5} << 33);
    EXPECT_EQ(TakeTrack(range), 4);
    EXPECT_EQ(TakeRecordTime(range), 1600000000);
}

// "Object to Original Time Position" on objects without an original time of their
// own: their source start is looked up in the time-stamped ranges of their wave.
TEST_F(ObjectCmdsTakesTest, ObjectsWithoutAnOriginalTimeGoWhereTheirTakeWasRecorded) {
    ProjektInfo* v = OpenTakeProject();
    ASSERT_NE(v, nullptr);
    PlayListEntry* a = First(v, 0);
    PlayListEntry* b = First(v, 1);
    // w1: "Take 1" 0..44100 at 0, "Take 2" 44100..88200 recorded at 441000.
    struct Case {
        int32_t sourceStart;     // of the object (its start stays 1000, length 10000)
        int32_t start, length;   // expected afterwards
        int32_t newSourceStart;
    };
    const Case cases[] = {
        {50000, 446900, 10000, 50000},  // inside the second take
        {44100, 441000, 10000, 44100},  // at its start
        {20000, 20000, 10000, 20000},   // inside the first take
        {100000, 496900, 10000, 100000},  // after every take: extrapolated from the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceStart);
        b->ple_Flags &= ~PLE_SELECTED;
        a->ple_Flags |= PLE_SELECTED;
        SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
        RemoveNode(&a->node, &t0->si_Objects);
        a->ple_StartZeit = 1000;
        a->ple_EndZeit = 11000;
        a->ple_SourceStart = c.sourceStart;
        a->ple_SourceEnd = c.sourceStart + 10000;
        UpdateObjectGeometry(a, 51, 0x20000);
        AddHead(&t0->si_ObjectList, &a->node, &t0->si_Objects);
        ASSERT_LT(ObjectOriginalTime(a), 0);
        Command(33395);
        EXPECT_EQ(a->ple_StartZeit, c.start);
        EXPECT_EQ(a->ple_EndZeit - a->ple_StartZeit, c.length);
        EXPECT_EQ(a->ple_SourceStart, c.newSourceStart);
    }
    // A first take that begins after the object's source start: the object would
    // start before 0, so its beginning is cut and it goes to 0.
    MarkerListEntry* first = HeadOf<MarkerListEntry>(&w1->pi_RangeList);
    first->mle_Start = 10000;
    first->mle_Time = 4000;
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    RemoveNode(&a->node, &t0->si_Objects);
    a->ple_StartZeit = 1000;
    a->ple_EndZeit = 11000;
    a->ple_SourceStart = 0;
    a->ple_SourceEnd = 10000;
    UpdateObjectGeometry(a, 51, 0x20000);
    AddHead(&t0->si_ObjectList, &a->node, &t0->si_Objects);
    Command(33395);
    EXPECT_EQ(a->ple_StartZeit, 0);
    EXPECT_EQ(a->ple_EndZeit, 4000);
    EXPECT_EQ(a->ple_SourceStart, 6000);
    // A wave without time-stamped ranges gives none: the object stays.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&w1->pi_RangeList); m; m = NextOf(m)) m->mle_Flags &= ~0x200u;
    EXPECT_EQ(GetOriginalTimePosition(w1, v, 5000, nullptr), -1);
    EXPECT_EQ(MoveObjectToOriginalTime(v, t0, a), 0);
}

}  // namespace
