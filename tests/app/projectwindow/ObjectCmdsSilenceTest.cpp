// Silence and zero crossings through the program, headless: markers on silence over
// a sox file with one quiet gap, "Test" then Cancel, the "S"/"E" pairs of "Remove
// Silence" (also over 8-bit and float copies made by sox), and the zero-crossing
// range edges over sox-written values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "edit/wave/OneTrackView.h"
#include "edit/markers/SilenceMarkers.h"
#include "edit/markers/ZeroCrossing.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/editing/ObjectCmdCommands.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

struct Mark {
    int32_t at;
    std::string name;
    bool operator==(const Mark&) const = default;
    friend void PrintTo(const Mark& m, std::ostream* os) { *os << "{" << m.at << ", " << m.name << "}"; }
};

std::vector<Mark> Markers(ProjektInfo* p) {
    std::vector<Mark> out;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0]); m; m = NextOf(m))
        out.push_back({m->mle_Start, m->mle_Name ? m->mle_Name : ""});
    return out;
}

struct ObjectCmdsSilenceTest : StartedAppFixture {
    void Sox(const std::string& args) { qortest::Shell("sox " + args + " 2>&1"); }
    ProjektInfo* OpenWave(const std::string& local) {
        const std::string w = plat::os::ToWindowsPath(local);
        return OpenWaveProjectFile(w, 32, w.c_str(), 0);
    }
    // A 16-bit file of the given values (interleaved), written raw and converted by sox.
    std::string Values(const std::string& name, const std::vector<int16_t>& v, int channels) {
        const std::string raw = dir.File(name + ".raw");
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                                   static_cast<std::streamsize>(v.size() * 2));
        const std::string wav = dir.File(name + ".wav");
        Sox("-t raw -r 44100 -e signed -b 16 -c " + std::to_string(channels) + " '" + raw + "' '" + wav + "'");
        return wav;
    }
    // Loud, quiet for `quiet` samples, loud: mono 16-bit by sox.
    std::string LoudQuietLoud(const std::string& name, int quiet) {
        const std::string a = dir.File(name + "a.wav"), b = dir.File(name + "b.wav"), c = dir.File(name + "c.wav");
        Sox("-r 44100 -c 1 -b 16 -n '" + a + "' synth 1001s sine 440");
        Sox("-r 44100 -c 1 -b 16 -n '" + b + "' synth " + std::to_string(quiet) + "s sine 440 vol 0.01");
        Sox("-r 44100 -c 1 -b 16 -n '" + c + "' synth 3000s sine 440");
        const std::string out = dir.File(name + ".wav");
        Sox("'" + a + "' '" + b + "' '" + c + "' '" + out + "'");
        return out;
    }
    // 1 s tone, 1 s silence, 1 s tone (mono 16-bit), as `prefix` + "gap.wav".
    std::string ToneGapTone(const std::string& prefix) {
        const std::string a = dir.File(prefix + "1.wav"), q = dir.File(prefix + "q.wav"), wav = dir.File(prefix + "gap.wav");
        Sox("-r 44100 -c 1 -b 16 -n '" + a + "' synth 1 sine 440 vol 0.5");
        Sox("-r 44100 -c 1 -b 16 -n '" + q + "' trim 0 1");
        Sox("'" + a + "' '" + q + "' '" + a + "' '" + wav + "'");
        return wav;
    }
    // A one-track project `name` with one object (start, end, source start) over the
    // wave file, saved into the scratch folder; then File > Open Project with it.
    void OpenOneObjectVip(const std::string& name, const std::string& wav, int32_t start, int32_t end, int32_t srcStart) {
        const std::string w = plat::os::ToWindowsPath(wav);
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        ASSERT_NE(wave, nullptr);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), 1, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        ProjektInfo* v0 = CreateProjekt(&r);
        ASSERT_NE(v0, nullptr);
        qortest::AddFixtureObject(HeadOf<SampleInfo>(&v0->pi_TrackList), wave, start, end, srcStart);
        ASSERT_NE(SaveProjektFile(v0, folder + name, 1, 0), nullptr);
        DeleteProjekt(v0);
        h.AnswerFileDialog(folder + name);
        Command(32899);
    }
    // One marker named `name`, placed back over the attack of the second tone of
    // ToneGapTone (at most 128 peak blocks before it).
    static void ExpectOneMarkerAtTheAttack(const std::vector<Mark>& made, const std::string& name) {
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].name, name);
        EXPECT_LE(made[0].at, 88200);
        EXPECT_GE(made[0].at, 88200 - 129 * 128);
    }
    // Text typed into a field of a dialog, then the field left.
    static void TypeAndLeave(HWND dlg, int id, const char* text) {
        SetDlgItemText(dlg, id, text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    std::vector<Mark> RemoveSilence(const std::string& wav) {
        ProjektInfo* w = OpenWave(wav);
        EXPECT_NE(w, nullptr);
        if (!w) return {};
        w->pi_RangeInfo.ri_Left = 0;
        w->pi_RangeInfo.ri_Right = w->pi_Length;
        MarkSilencesInRange(w);
        std::vector<Mark> m = Markers(w);
        DeleteProjekt(w);
        return m;
    }
};

TEST_F(ObjectCmdsSilenceTest, RemoveSilenceMarksALongQuietStretchOnlyAndTheSameInEveryFormat) {
    const std::string longGap = LoudQuietLoud("long", 20000), exact = LoudQuietLoud("exact", 5000);
    // "S" after the first quiet block, "E" after the first loud block that follows.
    const std::vector<Mark> expected = {{2001, "S"}, {22001, "E"}};
    EXPECT_EQ(RemoveSilence(longGap), expected);
    EXPECT_TRUE(RemoveSilence(exact).empty());
    // 8-bit and float copies of the same material meet the same threshold.
    const std::string eight = dir.File("long8.wav"), flt = dir.File("longf.wav");
    Sox("'" + longGap + "' -D -b 8 '" + eight + "'");
    Sox("'" + longGap + "' -e floating-point -b 32 '" + flt + "'");
    EXPECT_EQ(RemoveSilence(eight), expected);
    EXPECT_EQ(RemoveSilence(flt), expected);
}

TEST_F(ObjectCmdsSilenceTest, ANegativeFirstValueIsNotQuiet) {
    // The range starts on a loud negative value, then 8000 quiet values, then loud
    // again: the quiet stretch starts after its first quiet block, not at the
    // negative value.
    std::vector<int16_t> v = {-20000};
    for (int i = 0; i < 8000; ++i) v.push_back(10);
    for (int i = 0; i < 2000; ++i) v.push_back(static_cast<int16_t>(i % 2 ? 20000 : -20000));
    const std::vector<Mark> expected = {{1001, "S"}, {9001, "E"}};
    EXPECT_EQ(RemoveSilence(Values("neg", v, 1)), expected);
}

TEST_F(ObjectCmdsSilenceTest, RemoveSilenceWithoutARangeSaysSo) {
    ProjektInfo* w = OpenWave(LoudQuietLoud("r", 20000));
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 100;
    EXPECT_EQ(MarkSilencesInRange(w), 0);
    EXPECT_TRUE(Markers(w).empty());
    DeleteProjekt(w);
}

TEST_F(ObjectCmdsSilenceTest, ZeroCrossingSearches) {
    // Mono: 0 0 0 5 7 -3 ... ; a start edge on 0 moves to the first non-zero value.
    std::vector<int16_t> mono = {0, 0, 0, 5, 7, -3, -4, 6, 6, 6};
    ProjektInfo* m = OpenWave(Values("mono", mono, 1));
    ASSERT_NE(m, nullptr);
    SampleInfo* s = HeadOf<SampleInfo>(&m->pi_TrackList);
    int32_t a = 0, b = 0;
    SnapToZeroCrossing(s, 1, &a, &b);
    EXPECT_EQ(a, 3);
    a = 3;
    SnapToZeroCrossing(s, 1, &a, &b);  // 5 -> first negative value at frame 5
    EXPECT_EQ(a, 5);
    // Backward from frame 9 (run of 6 6 6 after -4): lands on the first frame of the run.
    b = 9;
    SnapToZeroCrossing(s, 2, &a, &b);
    EXPECT_EQ(b, 7);
    // From frame 0 backward: frame 0.
    b = 0;
    SnapToZeroCrossing(s, 2, &a, &b);
    EXPECT_EQ(b, 0);
    DeleteProjekt(m);

    // No sign change before the edge: frame 2; none after it: the last frame.
    std::vector<int16_t> plus(20, 100);
    ProjektInfo* p = OpenWave(Values("plus", plus, 1));
    ASSERT_NE(p, nullptr);
    s = HeadOf<SampleInfo>(&p->pi_TrackList);
    a = 15;
    SnapToZeroCrossing(s, 3, &a, &b);
    EXPECT_EQ(a, 2);
    a = 4;
    SnapToZeroCrossing(s, 1, &a, &b);
    EXPECT_EQ(a, 19);
    DeleteProjekt(p);

    // Stereo: the right channel crosses at frame 2, the left at frame 6; only the left counts.
    std::vector<int16_t> st;
    for (int f = 0; f < 10; ++f) {
        st.push_back(static_cast<int16_t>(f < 6 ? 50 : -50));
        st.push_back(static_cast<int16_t>(f < 2 ? 50 : -50));
    }
    ProjektInfo* two = OpenWave(Values("stereo", st, 2));
    ASSERT_NE(two, nullptr);
    s = HeadOf<SampleInfo>(&two->pi_TrackList);
    ASSERT_EQ(s->si_Channels, 2);
    a = 0;
    SnapToZeroCrossing(s, 1, &a, &b);
    EXPECT_EQ(a, 6);
    // The range command on the wave project moves the range start the same way.
    two->pi_RangeInfo.ri_Left = 0;
    two->pi_RangeInfo.ri_Right = 8;
    MoveRangeToZeroCrossing(two, 1, 0);
    EXPECT_EQ(two->pi_RangeInfo.ri_Left, 6);
    EXPECT_EQ(two->pi_RangeInfo.ri_Right, 8);
    DeleteProjekt(two);
}

TEST_F(ObjectCmdsSilenceTest, MarkersOnSilenceSetOneMarkerAtTheAttackAndTestThenCancelLeavesNone) {
    // 1 s tone, 1 s silence, 1 s tone; one object over it in a project from the File menu.
    ASSERT_NO_FATAL_FAILURE(OpenOneObjectVip("gap.VIP", ToneGapTone("t"), 0, 132300, 0));
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    ProjektInfo* v = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    ASSERT_NE(v, nullptr);
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 33951, 0);

    // "Test", then Cancel: the markers of the test go again.
    std::vector<Mark> during;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1440, "Cue");
        SetDlgItemText(dlg, 1441, "7");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1448, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1448)));
        during = Markers(v);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33070);
    ASSERT_EQ(during.size(), 1u);
    v = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    EXPECT_TRUE(Markers(v).empty());

    // OK: one marker, named by the prefix and the start number, placed back over the
    // attack of the second tone (at most 128 peak blocks before it).
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1440, "Cue");
        SetDlgItemText(dlg, 1441, "7");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33070);
    const std::vector<Mark> made = Markers(v);
    ASSERT_NO_FATAL_FAILURE(ExpectOneMarkerAtTheAttack(made, "Cue7"));
    EXPECT_EQ(made[0], during[0]);

    // "Delete matching Markers" takes the markers whose name holds the prefix.
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1440, "Cu");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1449, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1449)));
        during = Markers(v);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33070);
    EXPECT_TRUE(during.empty());
}

}  // namespace

namespace {

// The 16-bit values of a mono file, read back by sox (the reference).
std::vector<int16_t> ReadValues(const std::string& wav, const std::string& rawOut) {
    qortest::Shell("sox '" + wav + "' -t raw -e signed -b 16 '" + rawOut + "' 2>&1");
    const std::string bytes = qortest::ReadWholeFile(rawOut);
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

TEST_F(ObjectCmdsSilenceTest, RemoveSilenceAndZeroCrossingCommandsOnProjectWindows) {
    // "Remove Silence" on a wave project in its own window.
    ProjektInfo* w = OpenWave(LoudQuietLoud("win", 20000));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(OpenProjectWindowFor(w), nullptr);
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    ASSERT_EQ(reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject")), w);
    w->pi_RangeInfo.ri_Left = 0;
    w->pi_RangeInfo.ri_Right = w->pi_Length;
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        char t[64] = "";
        GetWindowText(dlg, t, sizeof t);
        caption = t;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    const int32_t undoBefore = w->pi_WaveUndoCount;
    Command(33209);
    EXPECT_EQ(caption, "Remove Silence");
    EXPECT_EQ(Markers(w), (std::vector<Mark>{{2001, "S"}, {22001, "E"}}));
    // One wave undo entry over the range; Undo leaves every sample as sox wrote it.
    EXPECT_EQ(w->pi_WaveUndoCount, undoBefore + 1);
    Command(32968);
    {
        const std::vector<int16_t> want = ReadValues(dir.File("win.wav"), dir.File("win.raw"));
        SampleInfo* si = HeadOf<SampleInfo>(&w->pi_TrackList);
        ASSERT_NE(si, nullptr);
        ASSERT_EQ(si->si_Size, static_cast<int64_t>(want.size()));
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "TEST", __LINE__, 1);
        ASSERT_NE(vp, nullptr);
        size_t differ = 0;
        for (int16_t x : want)
            if (ReadPointerValue(vp) != static_cast<float>(x)) ++differ;
        DeleteVPointer(vp);
        EXPECT_EQ(differ, 0u);
    }

    // "Beginning of Range -> 0" in a virtual project: the range start moves to the
    // next sign change of the object's source under it, found in sox's own values.
    const std::string tone = dir.File("tone.wav");
    Sox("-r 44100 -c 1 -b 16 -n '" + tone + "' synth 1 sine 440 vol 0.5");
    const std::vector<int16_t> ref = ReadValues(tone, dir.File("tone.raw"));
    ASSERT_NO_FATAL_FAILURE(OpenOneObjectVip("zero.VIP", tone, 10000, 30000, 1000));
    kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 2u);
    ProjektInfo* v = nullptr;
    for (HWND k : kids) {
        auto* p = reinterpret_cast<ProjektInfo*>(GetProp(k, "QorProject"));
        if (p && p->pi_Kind == 2) v = p;
    }
    ASSERT_NE(v, nullptr);
    SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(kids.back()), 0);
    h.Pump();
    v->pi_RangeInfo.ri_Left = 10500;
    v->pi_RangeInfo.ri_Right = 20000;
    v->pi_RangeInfo.ri_StartChannel = v->pi_RangeInfo.ri_EndChannel = 0;
    // The reference: from source frame 1500 (10500 in the arrangement) to the first
    // value of the other sign.
    const int64_t from = 1500;
    int64_t k = from + 1;
    const bool negative = ref[from] < 0, zero = ref[from] == 0;
    while (k < static_cast<int64_t>(ref.size()) &&
           !(zero ? ref[k] != 0 : negative ? ref[k] > 0 : ref[k] < 0))
        ++k;
    Command(32877);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 10500 + (k - from));
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 20000);
}

}  // namespace

namespace {

TEST_F(ObjectCmdsSilenceTest, MarkersOnSilenceInAWaveProjectKeepThirtySecondsApart) {
    // Tone 1 s, gap 1 s, tone 1 s, gap 1 s, tone 32 s, gap 1 s, tone 1 s (mono).
    const std::string t1 = dir.File("s1.wav"), g = dir.File("g.wav"), t32 = dir.File("s32.wav"), wav = dir.File("m.wav");
    Sox("-r 44100 -c 1 -b 16 -n '" + t1 + "' synth 1 sine 440 vol 0.5");
    Sox("-r 44100 -c 1 -b 16 -n '" + g + "' trim 0 1");
    Sox("-r 44100 -c 1 -b 16 -n '" + t32 + "' synth 32 sine 440 vol 0.5");
    Sox("'" + t1 + "' '" + g + "' '" + t1 + "' '" + g + "' '" + t32 + "' '" + g + "' '" + t1 + "' '" + wav + "'");
    ProjektInfo* w = OpenWave(wav);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;  // no range: all of it
    int32_t silence = -1;
    // The gap before 4 s ends less than 30 s after the first marker: no marker; the
    // marker of the gap before 37 s replaces the first one (its number follows it), and
    // the add time puts it 100 ms earlier.
    EXPECT_EQ(DetectSilenceMarkersDb(w, nullptr, nullptr, -30.0, 500, 4, 100, "Gap", 0, 0, &silence), 2);
    const std::vector<Mark> m = Markers(w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "Gap5");
    const int32_t attack = 37 * 44100;
    EXPECT_LE(m[0].at, attack - 4410);
    EXPECT_GE(m[0].at, attack - 4410 - 129 * 128);
    EXPECT_EQ(silence, (36 * 44100 / 128 + 1) * 128);  // the last silence began at its first quiet block
    DeleteProjekt(w);
}

}  // namespace

namespace {

// Markers on silence in a one-track view of a wave project: the view's range becomes
// the object the scan works on, and the marker lands at the attack after the gap.
// Threshold changes in the dialog show the level as the range's vertical extent of a
// wave project.
TEST_F(ObjectCmdsSilenceTest, MarkersOnSilenceInAWaveViewAndTheLevelShownInAWaveProject) {
    ProjektInfo* w = OpenWave(ToneGapTone("v"));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(OpenProjectWindowFor(w), nullptr);
    h.Pump();

    // The level: typed, and stepped with the threshold bar.
    SampleInfo* first = HeadOf<SampleInfo>(&w->pi_TrackList);
    ASSERT_NE(first, nullptr);
    struct Level {
        double db;
        int32_t top;
    };
    std::vector<Level> seen;
    w->pi_RangeInfo.ri_Left = 100, w->pi_RangeInfo.ri_Right = 5000;
    h.AnswerModalWith([&](HWND dlg) {
        TypeAndLeave(dlg, 1443, "-20");
        seen.push_back({-20.0, w->pi_RangeInfo.ri_Top});
        EXPECT_EQ(w->pi_RangeInfo.ri_Bottom, -w->pi_RangeInfo.ri_Top);
        SendMessage(dlg, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1444)));
        seen.push_back({-19.0, w->pi_RangeInfo.ri_Top});
        SendMessage(dlg, WM_VSCROLL, SB_PAGEUP, reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1444)));
        seen.push_back({-29.0, w->pi_RangeInfo.ri_Top});
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33070);
    ASSERT_EQ(seen.size(), 3u);
    // Truncated (never rounded up past the level), and the marked range goes into the
    // range history.
    for (const Level& l : seen)
        EXPECT_EQ(l.top, static_cast<int32_t>(std::pow(10.0, l.db * 0.05) * first->si_MaxValue)) << l.db;
    EXPECT_EQ(GetRangeHistory(w)[0].ri_Left, 100);
    EXPECT_EQ(GetRangeHistory(w)[0].ri_Right, 5000);
    EXPECT_EQ(GetRangeHistory(w)[0].ri_Top, seen[0].top);
    EXPECT_TRUE(Markers(w).empty());

    // The same wave as a one-track view.
    ProjektInfo* v = nullptr;
    ASSERT_EQ(ToggleWaveVirtualView(w, 1, &v, 0), 1);
    ASSERT_NE(v, nullptr);
    h.Pump();
    if (!v->pi_Window) ASSERT_NE(OpenProjectWindowFor(v), nullptr);
    h.Pump();
    for (HWND k : MdiChildren(GetMainFrameClient()))
        if (reinterpret_cast<ProjektInfo*>(GetProp(k, "QorProject")) == v)
            SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(k), 0);
    h.Pump();
    ASSERT_TRUE(IsWaveView(v));
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;  // no range: all of it
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1447)));  // no splitting in a view
        SetDlgItemText(dlg, 1440, "Gap");
        SetDlgItemText(dlg, 1441, "1");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33070);
    ASSERT_NO_FATAL_FAILURE(ExpectOneMarkerAtTheAttack(Markers(v), "Gap1"));
}

}  // namespace

namespace {

// Values typed into "Set Markers on Silence...": a minimum time of 0 counts as 1 ms
// (never a zero length), longer ones stop at 2000 ms, thresholds stay within -60..0
// dB; a run with a typed 0 still finds the one gap.
TEST_F(ObjectCmdsSilenceTest, TypedSilenceMarkerValuesAreKeptInRange) {
    ProjektInfo* w = OpenWave(ToneGapTone("b"));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(OpenProjectWindowFor(w), nullptr);
    h.Pump();
    w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
    struct Case {
        const char* minTyped;
        const char* dbTyped;
        int32_t minMs;
        double db;
    };
    const Case cases[] = {
        {"0", "-30", 1, -30.0},  {"-5", "0", 1, 0.0},      {"5000", "12", 2000, 0.0},
        {"250", "-75", 250, -60.0}, {"1", "-45", 1, -45.0},
    };
    for (const Case& c : cases) {
        int32_t minMs = -1;
        double db = 1.0;
        h.AnswerModalWith([&](HWND dlg) {
            auto* d = dynamic_cast<CCursorsOnSilence*>(DialogWindow::FromHandle(dlg));
            ASSERT_NE(d, nullptr);
            TypeAndLeave(dlg, 1445, c.minTyped);
            TypeAndLeave(dlg, 1443, c.dbTyped);
            minMs = d->m_MinMs;
            db = d->m_ThresholdDb;
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Command(33070);
        EXPECT_EQ(minMs, c.minMs) << c.minTyped;
        EXPECT_DOUBLE_EQ(db, c.db) << c.dbTyped;
    }
    EXPECT_TRUE(Markers(w).empty());
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 1445, "0");
        SetDlgItemText(dlg, 1443, "-30");
        SetDlgItemText(dlg, 1440, "M");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(33070);
    ASSERT_NO_FATAL_FAILURE(ExpectOneMarkerAtTheAttack(Markers(w), "M0"));
}

}  // namespace
