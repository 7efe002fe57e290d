// More editing through the program, headless: "Insert Silence" on a wave project
// (samples compared with sox's own padding) and on the project-window fixture, the
// option-table switches of "Delete Objects" and "Split Objects", "New Object" from a
// one-track view, appending a project, and the snap and curve-handle commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/OpenFromFileMenu.h"
#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"
#include "edit/wave/OneTrackView.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/OpenByType.h"
#include "view/commands/ToolCommands.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

struct EditCommandsMore : AppInstanceFixture {
    std::string extraSettings;

    void TearDown() override {
        GetObjectEditHooks().askTimeLength = nullptr;
        GetObjectEditHooks().freeDiskBytes = nullptr;
        GetEditCommandHooks().updateTransportTempo = nullptr;
        AppInstanceFixture::TearDown();
    }
    void Start() {
        if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "wb")) {
            std::fputs(("[Tip]\r\nStartUp=1\r\n" + extraSettings).c_str(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(InitInstance(options));
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    ProjektInfo* OpenSong() { return Open(qortest::BuildSongVip(dir, "0.4")); }
    // A sox sine (mono, volume 0.5) opened as its wave project and shown as a
    // one-track view in its own window.
    void OpenOneTrackView(const std::string& name, int frames, const char* freq, ProjektInfo** wave,
                          ProjektInfo** view) {
        const std::string wav = qortest::SineWav(dir, name, frames, 1, freq, "0.5");
        *wave = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(*wave, nullptr);
        *view = CreateVirtualProjektFromWave(*wave, nullptr, 1);
        ASSERT_NE(*view, nullptr);
        if (!(*view)->pi_Window) ShowProjektWindow(*view, 1);
        h.Pump();
        ASSERT_NE((*view)->pi_Window, nullptr);
    }
    static void Cursor(ProjektInfo* v, int32_t a, int32_t b, int32_t first, int32_t last) {
        v->pi_RangeInfo.ri_Left = a;
        v->pi_RangeInfo.ri_Right = b;
        v->pi_RangeInfo.ri_StartChannel = first;
        v->pi_RangeInfo.ri_EndChannel = last;
    }
    using Obj = qortest::PlacedObject;
    static std::vector<Obj> Objects(ProjektInfo* v) { return qortest::PlacedObjects(v); }
    static std::vector<int32_t> Markers(ProjektInfo* v) { return qortest::MarkerPositions(v); }
    static std::vector<int16_t> TrackSamples(SampleInfo* si) {
        std::vector<int16_t> out(static_cast<size_t>(SampleDataBytes(si) / 2));
        if (!out.empty() && ReadSampleBytes(si, 0, out.data(), static_cast<int64_t>(out.size() * 2)) != 1) out.clear();
        return out;
    }
    // The interleaved 16-bit samples of a file after sox's effects.
    std::vector<int16_t> RawOf(const std::string& input, const std::string& effects = "") {
        const std::string raw = dir.File("ref.raw");
        qortest::Shell("sox '" + input + "' -t raw -e signed -b 16 '" + raw + "' " + effects + " 2>&1");
        const std::string bytes = qortest::ReadWholeFile(raw);
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
};

int32_t g_proposal = 0, g_answer = 0;
int32_t AnswerTimeLength(ProjektInfo*, int32_t title, int32_t proposal) {
    EXPECT_EQ(title, 1112);
    g_proposal = proposal;
    return g_answer;
}

// "Insert Silence" on a wave project opened from a sox-made file: the samples equal
// sox's padding of the same file, every channel; the dialog proposes the range
// length or one second; a cancelled dialog changes nothing.
TEST_F(EditCommandsMore, InsertSilenceIntoWaveProjectEqualsSoxPadding) {
    Start();
    struct Case {
        int channels;
        int32_t left, right, answer, proposal;
    };
    const Case cases[] = {
        {1, 4000, 4000, 3000, 44100},  // cursor: one second proposed
        {2, 2500, 3700, 1200, 1200},   // range: its length proposed, inserted at its start
        {1, 0, 0, 500, 44100},         // at the very start
        {2, 10000, 10000, 777, 44100}, // at the end
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        const std::string name = "w" + std::to_string(k++) + ".wav";
        const std::string wav = qortest::SineWav(dir, name, 10000, c.channels, "440", "0.5");
        // The references first: the program edits the file it opened in place.
        const std::vector<int16_t> ref = RawOf(wav, "pad " + std::to_string(c.answer) + "s@" + std::to_string(c.left) + "s");
        const std::vector<int16_t> original = RawOf(wav);
        ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pi_Kind, 1);
        Cursor(w, c.left, c.right, -1, -1);
        GetObjectEditHooks().askTimeLength = &AnswerTimeLength;
        g_answer = -1;  // cancelled: nothing changes
        Command(32807);
        EXPECT_EQ(w->pi_Length, 10000);
        g_answer = c.answer;
        Command(32807);
        EXPECT_EQ(g_proposal, c.proposal);
        EXPECT_EQ(w->pi_Length, 10000 + c.answer);
        ASSERT_EQ(ref.size(), static_cast<size_t>((10000 + c.answer) * c.channels));
        std::vector<int16_t> got;
        for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t; t = NextOf(t)) {
            const std::vector<int16_t> s = TrackSamples(t);
            got.insert(got.end(), s.begin(), s.end());
        }
        size_t diff = 0;
        while (diff < got.size() && diff < ref.size() && got[diff] == ref[diff]) ++diff;
        EXPECT_TRUE(got == ref) << "samples differ from sox's padding at " << diff << " of " << got.size() << ": " << (diff < got.size() ? got[diff] : 0) << " "
            << (diff < ref.size() ? ref[diff] : 0) << " " << (diff + 1 < got.size() ? got[diff + 1] : 0) << " "
            << (diff + 1 < ref.size() ? ref[diff + 1] : 0) ;
        // Undo takes the silence out again: the file's samples as they were.
        Command(32968);
        EXPECT_EQ(w->pi_Length, 10000);
        std::vector<int16_t> back;
        for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t; t = NextOf(t)) {
            const std::vector<int16_t> s = TrackSamples(t);
            back.insert(back.end(), s.begin(), s.end());
        }
        EXPECT_TRUE(back == original);
    }
}

// The program's own "Insert Silence..." asks in the "Value Input" dialog with its prompt
// and the proposal; Cancel inserts nothing, OK the length shown.
TEST_F(EditCommandsMore, InsertSilenceAsksInTheValueInputDialog) {
    Start();
    const std::string wav = qortest::SineWav(dir, "v.wav", 10000, 2, "440", "0.5");
    const std::vector<int16_t> ref = RawOf(wav, "pad 1200s@2500s");
    ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(w, nullptr);
    Cursor(w, 2500, 3700, -1, -1);
    std::string prompt;
    for (int button : {IDCANCEL, IDOK}) {
        h.AnswerModalWith([&, button](HWND dlg) {
            prompt = GetDlgItemString(dlg, 288);
            h.Click(h.Centre(GetDlgItem(dlg, button)));
            h.Pump();
        });
        Command(32807);
        EXPECT_EQ(prompt, "Insert silence with length:");
        EXPECT_EQ(w->pi_Length, button == IDOK ? 11200 : 10000);
    }
    std::vector<int16_t> got;
    for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t; t = NextOf(t)) {
        const std::vector<int16_t> s = TrackSamples(t);
        got.insert(got.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(got == ref);
}

int64_t g_freeBytes = 0;

// A wave project grown by "Insert Silence" or by a paste first makes sure its folder
// has room: with one byte too few (needed = added frames x channels x 2 bytes, plus a
// 128th, plus a 1000-byte margin) the question names the free and the needed bytes,
// and Cancel leaves the length and every sample as they were; with exactly enough the
// edit goes on without a question.
TEST_F(EditCommandsMore, GrowingAWaveProjectTestsTheFreeDiskSpaceFirst) {
    Start();
    GetObjectEditHooks().freeDiskBytes = [](const std::string&) { return g_freeBytes; };
    GetObjectEditHooks().askTimeLength = &AnswerTimeLength;
    struct Case {
        const char* name;
        bool paste;
        int32_t added;
        const char* neededText;  // 4 bytes a frame plus a 128th
        const char* freeText;    // one byte short of the margin
    };
    const Case cases[] = {
        {"silence", false, 3000, "12.093", "13.092"},
        {"paste", true, 2000, "8.062", "9.061"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = qortest::SineWav(dir, std::string(c.name) + ".wav", 10000, 2, "440", "0.5");
        ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pi_Kind, 1);
        const auto samples = [&] {
            std::vector<int16_t> all;
            for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t; t = NextOf(t)) {
                const std::vector<int16_t> s = TrackSamples(t);
                all.insert(all.end(), s.begin(), s.end());
            }
            return all;
        };
        const std::vector<int16_t> original = samples();
        const int64_t needed = int64_t(c.added) * 4 + int64_t(c.added) * 4 / 128;
        if (c.paste) {
            g_freeBytes = int64_t(1) << 40;
            Cursor(w, 1000, 1000 + c.added, -1, -1);
            Command(57634);  // Edit > Copy
        }
        const auto grow = [&] {
            Cursor(w, 5000, 5000, -1, -1);
            g_answer = c.added;
            Command(c.paste ? 57637 : 32807);
        };
        g_freeBytes = needed + 999;
        const int32_t changes = w->pi_ChangeCount;
        std::string asked;
        h.AnswerModalWith([&](HWND dlg) {
            asked = GetDlgItemString(dlg, 288) + "|" + GetDlgItemString(dlg, IDOK) + "|" + GetDlgItemString(dlg, IDCANCEL);
            h.Click(h.Centre(GetDlgItem(dlg, IDCANCEL)));
            h.Pump();
        });
        grow();
        EXPECT_NE(asked.find(std::string("is\n") + c.freeText + " Bytes, but the project needs\n" + c.neededText + " Bytes"),
                  std::string::npos) << asked;
        EXPECT_NE(asked.find("|Other &Directory|&Cancel"), std::string::npos) << asked;
        EXPECT_EQ(w->pi_Length, 10000);
        EXPECT_EQ(w->pi_ChangeCount, changes);
        EXPECT_TRUE(samples() == original);
        g_freeBytes = needed + 1000;
        const size_t modals = h.Modals().size();
        grow();
        EXPECT_EQ(h.Modals().size(), modals);
        EXPECT_EQ(w->pi_Length, 10000 + c.added);
        EXPECT_EQ(samples().size(), size_t(10000 + c.added) * 2);
    }
}

// "Insert Silence" on the fixture: objects behind the position move right, one
// across it is split, the markers behind it move, and Undo restores the objects.
TEST_F(EditCommandsMore, InsertSilenceIntoVirtualProjectOpensTheGap) {
    Start();
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    const std::vector<Obj> original = Objects(v);
    const int32_t length = v->pi_Length;
    GetObjectEditHooks().askTimeLength = &AnswerTimeLength;
    g_answer = 10000;
    Cursor(v, 60000, 60000, 0, 0);
    Command(32807);
    EXPECT_EQ(g_proposal, 44100);
    const std::vector<Obj> expected = {
        {0, 0, 60000, 0}, {0, 70000, 98200, 60000}, {0, 98200, 142300, 0}, {1, 44100, 60000, 22050},
        {1, 70000, 98200, 37950},
    };
    EXPECT_EQ(Objects(v), expected);
    EXPECT_EQ(Markers(v), (std::vector<int32_t>{1000, 50000}));
    EXPECT_EQ(v->pi_Length, length + 10000);
    Cursor(v, 20000, 20000, 0, 0);
    Command(32807);
    EXPECT_EQ(Markers(v), (std::vector<int32_t>{1000, 60000}));
    Command(32968);
    Command(32968);
    EXPECT_EQ(Objects(v), original);
}

// "New Object" with a one-track view as the current wave project: the view's range
// becomes an object named after the shown file at the cursor of the range's first
// track; without a range the whole view is taken. Undo takes it out again.
TEST_F(EditCommandsMore, NewObjectFromAOneTrackView) {
    Start();
    ProjektInfo *w = nullptr, *view = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOneTrackView("nw.wav", 20000, "330", &w, &view));
    ASSERT_TRUE(IsWaveView(view));
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v, view);
    struct Case {
        int32_t viewLeft, viewRight, at, track;
        Obj expected;
    };
    const Case cases[] = {
        {1000, 5000, 200000, 1, {1, 200000, 204000, 1000}},
        {0, 0, 300000, 0, {0, 300000, 320000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // The view's window was active last, then the song's.
        SendMessage(static_cast<CQor4View*>(view->pi_View)->Handle(), WM_SETFOCUS, 0, 0);
        SendMessage(static_cast<CQor4View*>(v->pi_View)->Handle(), WM_SETFOCUS, 0, 0);
        Cursor(view, c.viewLeft, c.viewRight, 0, 0);
        Cursor(v, c.at, c.at, c.track, c.track);
        const std::vector<Obj> before = Objects(v);
        Command(32809);
        std::vector<Obj> after = Objects(v);
        ASSERT_EQ(after.size(), before.size() + 1);
        bool found = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit == c.at) {
                    found = true;
                    EXPECT_STREQ(o->ple_Name, "nw");
                    EXPECT_EQ(o->ple_Source, w);
                }
        EXPECT_TRUE(found);
        EXPECT_NE(std::find(after.begin(), after.end(), c.expected), after.end());
        // The clipboard that carried the objects is gone again.
        EXPECT_EQ(GetClipProjekt(2), nullptr);
        Command(32968);
        EXPECT_EQ(Objects(v), before);
    }
}

// "Append Project": the project whose window is activated next is appended after
// the question. A wave project behind a wave project: the samples equal sox's
// concatenation; into the fixture it becomes one object at the end with a range
// named after it; "Cancel" changes nothing.
TEST_F(EditCommandsMore, AppendProjectByActivatingTheOtherWindow) {
    Start();
    const std::string a = qortest::SineWav(dir, "ta.wav", 8000, 2, "440", "0.5");
    const std::string b = qortest::SineWav(dir, "tb.wav", 5000, 2, "660", "0.5");
    const std::vector<int16_t> ref = RawOf(a + "' '" + b);  // sox concatenates the two inputs
    ASSERT_EQ(ref.size(), 26000u);
    ProjektInfo* wa = OpenFileByType(a, 1, 0, nullptr, nullptr, 0);
    ProjektInfo* wb = OpenFileByType(b, 1, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(wa && wb);
    auto activate = [&](ProjektInfo* p) {
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(p->pi_Window), 0);
        SendMessage(static_cast<CQor4View*>(p->pi_View)->Handle(), WM_SETFOCUS, 0, 0);
        h.Pump();
    };
    std::string question;
    auto answer = [&](int button) {
        h.AnswerModalWith([&, button](HWND dlg) {
            question = GetDlgItemString(dlg, 288);
            SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(button), 0);
        });
    };
    // Cancel: nothing changes.
    activate(wa);
    Command(33058);
    answer(IDCANCEL);
    activate(wb);
    EXPECT_EQ(wa->pi_Length, 8000);
    // Append: tb.wav's samples follow ta.wav's.
    activate(wa);
    Command(33058);
    answer(IDOK);
    activate(wb);
    EXPECT_NE(question.find("Append Project 'tb"), std::string::npos) << question;
    ASSERT_EQ(wa->pi_Length, 13000);
    EXPECT_EQ(wa->pi_RangeInfo.ri_Left, 8000);
    EXPECT_EQ(wa->pi_RangeInfo.ri_Right, 13000);
    std::vector<int16_t> got;
    for (SampleInfo* t = HeadOf<SampleInfo>(&wa->pi_TrackList); t; t = NextOf(t)) {
        const std::vector<int16_t> s = TrackSamples(t);
        got.insert(got.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(got == ref) << "appended samples differ from sox's concatenation";

    // Into the fixture: one object at its end, a range named after the wave project.
    ProjektInfo* wc = OpenFileByType(qortest::SineWav(dir, "tc.wav", 5000, 1, "550", "0.5"), 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(wc, nullptr);
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    const int32_t end = v->pi_Length;
    activate(v);
    Command(33058);
    answer(IDOK);
    activate(wc);
    std::vector<Obj> objects = Objects(v);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_NE(std::find(objects.begin(), objects.end(), Obj{0, end, end + 5000, 0}), objects.end());
    EXPECT_EQ(v->pi_Length, end + 5000);
    bool named = false;
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&v->pi_RangeList); r; r = NextOf(r))
        if (r->mle_Start == end && r->mle_End == end + 5000) named = true;
    EXPECT_TRUE(named);
}

// "Delete Volume/Panorama/Surround Handle" remove the selected points of their curve
// on every track; the Delete key takes selected handles of any curve before it
// takes selected objects.
TEST_F(EditCommandsMore, DeleteCurveHandleCommandsRemoveTheSelectedPoints) {
    Start();
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    struct Case {
        unsigned command;
        int32_t slot;
        uint32_t trackFlag;
    };
    const Case cases[] = {{32993, kCurveVolume, TF_VOLUMECURVE}, {33273, kCurvePan, TF_PANCURVE},
                          {33565, kCurveSurroundDepth, TF_SURROUNDCURVE}, {32804, kCurvePan, TF_PANCURVE}};
    auto addPoint = [](SampleInfo* t, int32_t slot, int32_t pos, bool selected) {
        RubberListEntry* p = CreateRubberListEntry("test", __LINE__);
        p->rle_Position = pos;
        p->rle_Value = 30000.0f;
        p->rle_Shape = selected ? RLE_SELECTED : 0;
        AddTail(&t->si_Curves[slot].tc_Points, &p->node, &t->si_Curves[slot].tc_PointCount);
    };
    auto positions = [](SampleInfo* t, int32_t slot) {
        std::vector<int32_t> out;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); p; p = NextOf(p))
            out.push_back(p->rle_Position);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            t->si_TrackFlags |= c.trackFlag;
            addPoint(t, c.slot, 1000, true);
            addPoint(t, c.slot, 2000, false);
            addPoint(t, c.slot, 3000, true);
        }
        // A selected object stays while handles are taken.
        HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
        Cursor(v, 0, 0, 0, 0);
        const size_t objects = Objects(v).size();
        Command(c.command);
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            EXPECT_EQ(positions(t, c.slot), (std::vector<int32_t>{2000}));
            FreeTrackCurves(t);
            t->si_TrackFlags &= ~c.trackFlag;
        }
        EXPECT_EQ(Objects(v).size(), objects);
    }
    // Without selected handles the Delete key takes the selected object.
    const size_t objects = Objects(v).size();
    Command(32804);
    EXPECT_EQ(Objects(v).size(), objects - 1);
}

// "Get Noise Sample": the range of a wave project, or the source material under the
// range of the first selected object of the fixture, becomes the noise-sample
// project; its samples equal sox's trim of the source file. A range outside the
// selected object makes none.
TEST_F(EditCommandsMore, GetNoiseSampleTakesTheRangesSamples) {
    Start();
    const std::string wav = qortest::SineWav(dir, "noise.wav", 20000, 2, "440", "0.5");
    const std::vector<int16_t> wavRef = RawOf(wav, "trim 1000s 2000s");
    ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(w, nullptr);
    auto noiseSamples = []() {
        std::vector<int16_t> out;
        ProjektInfo* n = GetNoiseSampleProjekt();
        if (!n) return out;
        for (SampleInfo* t = HeadOf<SampleInfo>(&n->pi_TrackList); t; t = NextOf(t)) {
            const std::vector<int16_t> s = TrackSamples(t);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    };
    SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(w->pi_Window), 0);
    h.Pump();
    Cursor(w, 1000, 3000, -1, -1);
    Command(33234);
    EXPECT_TRUE(noiseSamples() == wavRef) << "noise sample of the wave project differs";
    EXPECT_TRUE(CanSplitStereo(w));

    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    const std::string a = dir.File("a.wav");
    struct Case {
        int object;  // 0 object a (track 0), 2 object c (track 1)
        int32_t left, right;
        int32_t sourceStart;  // -1: outside the object, no noise sample
    };
    const Case cases[] = {{0, 1000, 3000, 1000}, {2, 50000, 52000, 27950}, {2, 30000, 52000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        if (ProjektInfo* old = GetNoiseSampleProjekt()) CloseAndDeleteProjekt(old);
        int k = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o), ++k)
                o->ple_Flags = k == c.object ? (o->ple_Flags | PLE_SELECTED) : (o->ple_Flags & ~PLE_SELECTED);
        Cursor(v, c.left, c.right, 0, 0);
        Command(33234);
        if (c.sourceStart < 0) {
            EXPECT_EQ(GetNoiseSampleProjekt(), nullptr);
            continue;
        }
        EXPECT_TRUE(noiseSamples() == RawOf(a, "trim " + std::to_string(c.sourceStart) + "s " +
                                                  std::to_string(c.right - c.left) + "s"));
        EXPECT_FALSE(CanSplitStereo(v));  // its objects play mono files
    }
}

// "Rebuild Graphic Data" on a wave project opened with one-sided peaks: the peak
// file moves to its two-sided name and holds the maximum and minimum of every 128
// values of the sox-made audio; the audio itself is untouched.
TEST_F(EditCommandsMore, RebuildGraphicDataWritesTwoSidedPeaks) {
    Start();
    const std::string wav = qortest::SineWav(dir, "rg.wav", 64000, 1, "300", "0.7");
    const std::vector<int16_t> pcm = RawOf(wav);
    std::vector<int16_t> want;
    for (size_t b = 0; b + 128 <= pcm.size(); b += 128) {
        int16_t mx = 0, mn = 0;
        for (size_t i = b; i < b + 128; ++i) {
            mx = std::max(mx, pcm[i]);
            mn = std::min(mn, pcm[i]);
        }
        want.insert(want.end(), {mx, mn});
    }
    auto peakFiles = [&](const char* ext) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().rfind("rg.", 0) == 0 && e.path().extension().string() == ext)
                out.push_back(e.path().string());
        return out;
    };
    GetEngineSettings().DisableAsymmetricWaveform = true;
    ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
    GetEngineSettings().DisableAsymmetricWaveform = false;
    ASSERT_NE(w, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&w->pi_TrackList);
    ASSERT_EQ(track->si_TrackFlags2 & TF2_ASYMMETRIC, 0u);
    ASSERT_EQ(peakFiles(".H0").size(), 1u);
    SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(w->pi_Window), 0);
    h.Pump();
    Command(32934);
    EXPECT_NE(track->si_TrackFlags2 & TF2_ASYMMETRIC, 0u);
    EXPECT_TRUE(peakFiles(".H0").empty());
    ASSERT_EQ(peakFiles(".H2").size(), 1u);
    const std::string peakFile = peakFiles(".H2")[0];
    // The peak file holds the new peaks, and so does the graphic data the window draws.
    const std::string bytes = qortest::ReadWholeFile(peakFile);
    ASSERT_EQ(bytes.size(), want.size() * 2);
    std::vector<int16_t> got(want.size());
    std::memcpy(got.data(), bytes.data(), bytes.size());
    size_t diff = 0;
    while (diff < got.size() && got[diff] == want[diff]) ++diff;
    EXPECT_EQ(diff, got.size()) << (diff < got.size() ? got[diff] : 0) << " " << (diff < got.size() ? want[diff] : 0);
    ASSERT_NE(track->si_PeakSample, nullptr);
    EXPECT_TRUE(TrackSamples(track->si_PeakSample) == want) << "peaks in memory";
    EXPECT_TRUE(RawOf(wav) == pcm);
}

int g_tempoRefreshes = 0;
ProjektInfo* g_tempoProject = nullptr;

// Every snap command ends with the Transport Console's tempo display refreshed for
// the project, also when "Range" finds no range.
TEST_F(EditCommandsMore, SnapCommandsRefreshTheTransportTempo) {
    Start();
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    GetEditCommandHooks().updateTransportTempo = [](ProjektInfo* pi) {
        ++g_tempoRefreshes;
        g_tempoProject = pi;
    };
    struct Case {
        unsigned command;
        int32_t left, right;
        uint32_t flags;
        int32_t mode;
    };
    const Case cases[] = {{33047, 0, 0, 1, 0},         {33978, 0, 0, 1, 1},     {33979, 4410, 4410, 1, 2},
                          {33979, 4410, 8820, 1, 2},   {33980, 0, 0, 1, 3},     {33981, 0, 0, 1, 8},
                          {33048, 0, 0, 0, 8},         {33048, 0, 0, 1, 8},     {32944, 0, 0, 0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Cursor(v, c.left, c.right, 0, 0);
        g_tempoRefreshes = 0;
        g_tempoProject = nullptr;
        Command(c.command);
        EXPECT_EQ(g_tempoRefreshes, 1);
        EXPECT_EQ(g_tempoProject, v);
        EXPECT_EQ(ProjectSnap(v).flags & 1, c.flags);
        EXPECT_EQ(ProjectSnap(v).mode, c.mode);
    }
}

// "Insert Silence" in a one-track view: the view's object is split at the position,
// the part behind moves right, and a silent wave fills the gap.
TEST_F(EditCommandsMore, InsertSilenceIntoAOneTrackView) {
    Start();
    ProjektInfo *w = nullptr, *view = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOneTrackView("sv.wav", 10000, "440", &w, &view));
    SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(view->pi_Window), 0);
    h.Pump();
    GetObjectEditHooks().askTimeLength = &AnswerTimeLength;
    g_answer = 1000;
    Cursor(view, 2000, 2000, 0, 0);
    Command(32807);
    EXPECT_EQ(view->pi_Length, 11000);
    std::vector<Obj> objects = Objects(view);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0], (Obj{0, 0, 2000, 0}));
    EXPECT_EQ(objects[1].start, 2000);
    EXPECT_EQ(objects[1].end, 3000);
    EXPECT_EQ(objects[2], (Obj{0, 3000, 11000, 2000}));
    PlayListEntry* gap = NextOf(HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&view->pi_TrackList)->si_ObjectList));
    while (gap && gap->ple_Kind != PLE_OBJECT) gap = NextOf(gap);
    ASSERT_NE(gap, nullptr);
    ASSERT_NE(gap->ple_Source, w);
    const std::vector<int16_t> silence = TrackSamples(HeadOf<SampleInfo>(&gap->ple_Source->pi_TrackList));
    ASSERT_GE(silence.size(), static_cast<size_t>(gap->ple_SourceEnd));
    for (int32_t i = gap->ple_SourceStart; i < gap->ple_SourceEnd; ++i) ASSERT_EQ(silence[i], 0) << i;
}

// "Clear" in a one-track view silences the material under the range through the
// wave project it shows: its samples equal the sox-made input with the range zeroed.
TEST_F(EditCommandsMore, ClearInAOneTrackViewSilencesTheShownWave) {
    Start();
    const std::string wav = qortest::SineWav(dir, "cv.wav", 10000, 1, "440", "0.5");
    std::vector<int16_t> ref = RawOf(wav);
    ASSERT_EQ(ref.size(), 10000u);
    std::fill(ref.begin() + 1000, ref.begin() + 3000, 0);
    ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ProjektInfo* view = CreateVirtualProjektFromWave(w, nullptr, 1);
    ASSERT_NE(view, nullptr);
    if (!view->pi_Window) ShowProjektWindow(view, 1);
    h.Pump();
    ASSERT_NE(view->pi_Window, nullptr);
    SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(view->pi_Window), 0);
    h.Pump();
    Cursor(view, 1000, 3000, 0, 0);
    Command(33296);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&view->pi_TrackList)->si_ObjectList);
    while (o && o->ple_Kind != PLE_OBJECT) o = NextOf(o);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_TRUE(TrackSamples(HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList)) == ref);
}

// The option-table switches of the settings file: EnableRippleForDeleteObject makes
// "Delete Objects" in ripple mode close the gap; NoSplitWithoutSelectedObjects keeps
// "Split Objects" at a cursor to the selected objects.
struct OptionCase {
    const char* settings;
    unsigned command;
    std::vector<EditCommandsMore::Obj> expected;
};
struct EditOptionSwitches : EditCommandsMore, ::testing::WithParamInterface<OptionCase> {};

TEST_P(EditOptionSwitches, FromTheSettingsFile) {
    const OptionCase& c = GetParam();
    extraSettings = c.settings;
    Start();
    ProjektInfo* v = OpenSong();
    ASSERT_NE(v, nullptr);
    v->pi_CrossfadeOption = 0;
    GetEditSettings().ObjectMode = OM_LINK_TRACK;
    if (c.command == 32819) {
        // Object a alone is selected.
        HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
        Cursor(v, 0, 0, 0, 0);
    } else {
        Cursor(v, 60000, 60000, 0, 0);
    }
    Command(c.command);
    GetEditSettings().ObjectMode = OM_NORMAL;
    EXPECT_EQ(Objects(v), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditOptionSwitches,
    ::testing::Values(
        // Default: deleting a in ripple mode closes its gap, b moves to 0.
        OptionCase{"", 32819, {{0, 0, 44100, 0}, {1, 44100, 88200, 22050}}},
        OptionCase{"[Factors]\r\nEnableRippleForDeleteObject=0\r\n", 32819,
                   {{0, 88200, 132300, 0}, {1, 44100, 88200, 22050}}},
        // Split at 60000 without a selection: the current track's object is taken.
        OptionCase{"", 32942,
                   {{0, 0, 60000, 0}, {0, 60000, 88200, 60000}, {0, 88200, 132300, 0}, {1, 44100, 88200, 22050}}},
        OptionCase{"[Factors]\r\nNoSplitWithoutSelectedObjects=1\r\n", 32942,
                   {{0, 0, 88200, 0}, {0, 88200, 132300, 0}, {1, 44100, 88200, 22050}}}));

}  // namespace
