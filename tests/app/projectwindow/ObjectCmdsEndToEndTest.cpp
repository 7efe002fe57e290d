// The object commands with their dialogs through the program, headless, on a .VIP
// opened from the File menu: "Strip Silence..." over a sox-made tone / silence /
// tone cuts out the silent piece with one undo step, "Duplicate Objects
// multiple..." lays out grouped copies and the saved project reloads with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/commands/StripSilence.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "ui/time/TimeText.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/arrangement/StorageBridge.h"

using namespace plat::win;

namespace {

struct Obj {
    int32_t track, start, end, sourceStart;
    bool selected;
    bool operator==(const Obj&) const = default;
    friend void PrintTo(const Obj& o, std::ostream* os) {
        *os << "{" << o.track << ", " << o.start << ", " << o.end << ", " << o.sourceStart << ", " << o.selected << "}";
    }
};

std::string Caption(HWND w) {
    char t[256] = "";
    GetWindowText(w, t, sizeof t);
    return t;
}

std::vector<Obj> Objects(ProjektInfo* v) {
    std::vector<Obj> out;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT)
                out.push_back({i, o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart, (o->ple_Flags & 1) != 0});
    return out;
}

struct ObjectCmdsEndToEndTest : StartedAppFixture {
    // A mono 16-bit file made by sox from pieces, each "seconds:volume" (volume 0: silence).
    std::string Material(const std::string& name, const std::vector<std::pair<double, double>>& pieces) {
        std::string list;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string part = dir.File(name + "_" + std::to_string(i) + ".wav");
            const std::string len = std::to_string(pieces[i].first);
            if (pieces[i].second == 0)
                qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + part + "' trim 0 " + len + " 2>&1");
            else
                qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + part + "' synth " + len + " sine 440 vol " +
                               std::to_string(pieces[i].second) + " 2>&1");
            list += " '" + part + "'";
        }
        const std::string f = dir.File(name + ".wav");
        qortest::Shell("sox" + list + " '" + f + "' 2>&1");
        return f;
    }
    // A one-track or two-track project with the given objects (track, start, end) over one wave.
    std::string BuildVip(const std::string& wav, int32_t length, const std::vector<std::array<int32_t, 3>>& objects) {
        const std::string w = plat::os::ToWindowsPath(wav);
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        EXPECT_NE(wave, nullptr);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("cmds.VIP", 2, length, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v = CreateProjekt(&r);
        EXPECT_NE(v, nullptr);
        if (!v || !wave) return {};
        SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (const auto& o : objects)
            qortest::AddFixtureObject(o[0] ? NextOf(t0) : t0, wave, o[1], o[2], 0);
        const std::string path = folder + "cmds.VIP";
        EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
        DeleteProjekt(v);
        return path;
    }
    ProjektInfo* OpenFromFileMenu(const std::string& vip) { return qortest::OpenFromFileMenu(h, vip, false); }
};

TEST_F(ObjectCmdsEndToEndTest, StripSilenceCutsOutTheSilentPieceWithOneUndoStep) {
    const std::string wav = Material("tst", {{1.0, 1.0}, {0.5, 0}, {1.0, 1.0}});
    ProjektInfo* v = OpenFromFileMenu(BuildVip(wav, 441000, {{0, 0, 110250}}));
    ASSERT_NE(v, nullptr);
    v->pi_CrossfadeOption = 0;
    Command(33951);  // select all objects
    const int32_t undo = v->pi_UndoCount;
    std::string caption;
    bool stripDialog = false;
    h.AnswerModalWith([&](HWND dlg) {
        caption = Caption(dlg);
        stripDialog = dynamic_cast<CStripSilence*>(DialogWindow::FromHandle(dlg)) != nullptr &&
                      GetDlgItem(dlg, 1403) != nullptr;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(39743);
    EXPECT_TRUE(stripDialog);
    EXPECT_EQ(caption, "Strip silence");
    // The silence runs from the first peak block after 1 s to the block where the
    // second tone begins (blocks of 128 frames).
    const std::vector<Obj> expected = {{0, 0, 44160, 0, false}, {0, 44160, 66048, 44160, true},
                                       {0, 66048, 110250, 66048, false}};
    EXPECT_EQ(Objects(v), expected);
    ASSERT_EQ(v->pi_UndoCount, undo + 1);
    ProjektInfo* step = HeadOf<ProjektInfo>(&v->pi_UndoList);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(std::string(step->pi_UndoName).substr(0, 11), "Cut Objects");
    // The settings file got the dialog's three keys.
    const std::string ini = qortest::ReadWholeFile(options.settingsFile);
    EXPECT_NE(ini.find("[StripSilence]"), std::string::npos);
    EXPECT_NE(ini.find("MinLengthMillis=100"), std::string::npos);

    // Saved and read back: the three pieces with their sources.
    Command(57603);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = OpenFromFileMenu(plat::os::ToWindowsPath(dir.File("cmds.VIP")));
    ASSERT_NE(back, nullptr);
    std::vector<Obj> reloaded = Objects(back);
    for (Obj& o : reloaded) o.selected = false;  // the selection is not what is compared here
    std::vector<Obj> stored = expected;
    for (Obj& o : stored) o.selected = false;
    EXPECT_EQ(reloaded, stored);
}

TEST_F(ObjectCmdsEndToEndTest, StripSilenceKeepsADipBelowTheSignalThresholdSilent) {
    // Tone, silence, a dip to -55 dB, silence, tone: the dip rises above -60 dB but
    // not above -50 dB, so one silent piece covers all three.
    const double dip = 0.0017783;  // -55 dB
    const std::string wav = Material("dip", {{1.0, 1.0}, {0.3, 0}, {0.3, dip}, {0.3, 0}, {1.0, 1.0}});
    ProjektInfo* v = OpenFromFileMenu(BuildVip(wav, 441000, {{0, 0, 127890}}));
    ASSERT_NE(v, nullptr);
    v->pi_CrossfadeOption = 0;
    Command(33951);
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDOK, 0); });
    Command(39743);
    const std::vector<Obj> objs = Objects(v);
    ASSERT_EQ(objs.size(), 3u);
    EXPECT_EQ(objs[1].start, 44160);        // after the first tone
    EXPECT_EQ(objs[1].end, 83712);          // where the last tone starts (1.9 s, block 654)
    EXPECT_TRUE(objs[1].selected);
    EXPECT_FALSE(objs[0].selected || objs[2].selected);
}

TEST_F(ObjectCmdsEndToEndTest, StripSilenceRefusesThresholdsAtOrAboveZeroAndASignalBelowTheSilence) {
    const std::string wav = Material("tst", {{1.0, 1.0}, {0.5, 0}, {1.0, 1.0}});
    ProjektInfo* v = OpenFromFileMenu(BuildVip(wav, 441000, {{0, 0, 110250}}));
    ASSERT_NE(v, nullptr);
    Command(33951);
    StripSilenceParams taken;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1400, "0");      // not below 0: the old value stays
        SetDlgItemText(dlg, 1401, "-70");    // below the silence threshold: refused
        auto* d = dynamic_cast<CStripSilence*>(DialogWindow::FromHandle(dlg));
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        if (d) taken = d->m_Params;
    });
    // Cancel: nothing is cut.
    Command(39743);
    EXPECT_EQ(Objects(v).size(), 1u);
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1400, "0");
        SetDlgItemText(dlg, 1401, "-70");
        auto* d = dynamic_cast<CStripSilence*>(DialogWindow::FromHandle(dlg));
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
        if (d) taken = d->m_Params;
    });
    Command(39743);
    EXPECT_FLOAT_EQ(taken.ssp_SilenceDb, -60.0f);
    EXPECT_FLOAT_EQ(taken.ssp_SignalDb, -50.0f);
    EXPECT_EQ(Objects(v).size(), 3u);
}

TEST_F(ObjectCmdsEndToEndTest, MultipleCopiesAreGroupedSelectedAndSavedWithTheProject) {
    const std::string wav = Material("tone", {{1.0, 0.5}});
    ProjektInfo* v = OpenFromFileMenu(BuildVip(wav, 441000, {{0, 44100, 88200}, {0, 88200, 132300}, {1, 132300, 176400}}));
    ASSERT_NE(v, nullptr);
    Command(33951);
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        caption = Caption(dlg);
        EXPECT_EQ(ParseInt64(GetDlgItemString(dlg, 1411).c_str()), 132300);  // the selection's span
        SetDlgItemText(dlg, 1410, "2");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33023);
    EXPECT_EQ(caption, "Multiple Object Copy");
    const std::vector<Obj> objs = Objects(v);
    ASSERT_EQ(objs.size(), 9u);
    std::vector<Obj> expected;
    for (int k = 0; k < 3; ++k) {
        expected.push_back({0, 44100 + k * 132300, 88200 + k * 132300, 0, true});
        expected.push_back({0, 88200 + k * 132300, 132300 + k * 132300, 0, true});
    }
    for (int k = 0; k < 3; ++k) expected.push_back({1, 132300 + k * 132300, 176400 + k * 132300, 0, true});
    std::sort(expected.begin(), expected.end(), [](const Obj& a, const Obj& b) {
        return a.track != b.track ? a.track < b.track : a.start < b.start;
    });
    EXPECT_EQ(objs, expected);
    // One new group holds the originals and their copies, and only it is selected.
    uint16_t group = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (!group) group = o->ple_Group;
            EXPECT_NE(o->ple_Group, 0);
            EXPECT_EQ(o->ple_Group, group);
        }
    EXPECT_GE(v->pi_Length, 44100 + 4 * 132300);
    ProjektInfo* step = HeadOf<ProjektInfo>(&v->pi_UndoList);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(std::string(step->pi_UndoName).substr(0, 21), "Copy multiple Objects");

    // Save Project, close, and read the file back.
    Command(57603);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("cmds.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    std::vector<Obj> reloaded = Objects(back);
    for (Obj& o : reloaded) o.selected = true;  // the selection is not what is compared here
    EXPECT_EQ(reloaded, expected);
    EXPECT_GE(back->pi_Length, 44100 + 4 * 132300);
}

TEST_F(ObjectCmdsEndToEndTest, ACopyCountBelowOneIsNotTaken) {
    const std::string wav = Material("tone", {{1.0, 0.5}});
    ProjektInfo* v = OpenFromFileMenu(BuildVip(wav, 441000, {{0, 44100, 88200}}));
    ASSERT_NE(v, nullptr);
    GetObjectCmdState().oc_Copies = 10;
    Command(33951);
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1410, "0");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33023);
    // The count stays at its last value, 10: ten copies spaced by the span.
    EXPECT_EQ(GetObjectCmdState().oc_Copies, 10);
    const std::vector<Obj> objs = Objects(v);
    ASSERT_EQ(objs.size(), 11u);
    EXPECT_EQ(objs.back().start, 44100 + 10 * 44100);
}

}  // namespace

namespace {

TEST_F(ObjectCmdsEndToEndTest, StripSilenceAtTheStartAndOfAWhollySilentObject) {
    // 0.5 s silence, then 1 s tone: the first piece is the silent one and stays selected.
    const std::string wav = Material("lead", {{0.5, 0}, {1.0, 1.0}});
    // A second object over only the silence, shorter than the minimum length: selected whole.
    ProjektInfo* v = OpenFromFileMenu(BuildVip(wav, 441000, {{0, 0, 66150}, {1, 100000, 102000}}));
    ASSERT_NE(v, nullptr);
    v->pi_CrossfadeOption = 0;
    Command(33951);
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDOK, 0); });
    Command(39743);
    const std::vector<Obj> expected = {{0, 0, 22016, 0, true}, {0, 22016, 66150, 22016, false},
                                       {1, 100000, 102000, 0, true}};
    EXPECT_EQ(Objects(v), expected);
}

}  // namespace
