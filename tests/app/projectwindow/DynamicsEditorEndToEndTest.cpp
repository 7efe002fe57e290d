// The real-time dynamics effect's editor through the program, headless: a sox-made
// step file (a 1 kHz sine in steps of -40 .. -3 dBFS) opened from the File menu,
// "Dynamics..." opens the editor over the effect instance, and OK processes the file
// through it: each step lies on the limiter's curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/ObjectRender.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/wave/OneTrackView.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "view/commands/OpenByType.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DynamicsEditor.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

struct DynamicsEditorRun : AppInstanceFixture {
    std::string previous;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        // Play / Stop plays to a file, as fast as it can.
        previous = plat::audio::OutputBackendSpec();
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + dir.File("played.wav")));
        ASSERT_TRUE(InitInstance(options));
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        DynamicsPresetIndex = 0;
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        SetFxPresetProgramFolder("");
        AppInstanceFixture::TearDown();
        if (!previous.empty()) plat::audio::SelectOutputBackend(previous);
    }
    // Play / Stop of the editor; the file device plays as fast as it can, the
    // program's main timer ticking each time it took a buffer; once the device is
    // past `frames`, Play / Stop again.
    bool PlayPast(pw::HWND dlg, int64_t frames) {
        Click(dlg, 189);
        if (!PlaybackActive) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int64_t seen = -1;
        while (PlaybackActive && seen < frames && std::chrono::steady_clock::now() < deadline) {
            while (PlaybackActive && GetPlayClock().pc_DevicePosition == seen && !WaitForPlayEnd(0) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            seen = GetPlayClock().pc_DevicePosition;
            h.Advance(30);
        }
        if (PlaybackActive) Click(dlg, 189);
        h.Pump();
        return seen >= frames && PlaybackActive == 0;
    }
    // The file's samples as sox reads them.
    std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    std::string Steps(const std::string& name) {
        const double levels[] = {-40, -30, -20, -12, -6, -3};
        std::string list;
        for (int i = 0; i < 6; ++i) {
            const std::string part = dir.File(name + std::to_string(i) + ".wav");
            char vol[32];
            std::snprintf(vol, sizeof vol, "%.1fdB", levels[i]);
            EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth 1 sine 1000 vol " + vol));
            list += qortest::Quote(part) + " ";
        }
        const std::string out = dir.File(name + ".wav");
        EXPECT_TRUE(qortest::Sox("-D " + list + qortest::Quote(out)));
        return out;
    }
    void TypeInto(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(pw::VK_TAB);
        h.Pump();
        h.Advance(600);
    }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    void ChooseMode(pw::HWND dlg, int entry) {
        pw::HWND modes = pw::GetDlgItem(dlg, 935);
        pw::SendMessage(modes, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(modes));
        h.Pump();
    }
    // The effect of the dynamics instance the editor edits.
    static CAudioEffect* EditedEffect() {
        void** slot = GetOfflineEffect(4, 0, 0, nullptr);
        auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
        return chain ? chain->FindFirst(0, kFindVisibleOnly) : nullptr;
    }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    // The peak (dB) of values [from, to) of interleaved 16-bit stereo.
    static double PeakDb(const std::vector<int16_t>& v, size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::abs(int{v[i]}));
        return 20.0 * std::log10(std::max(p, 1) / 32767.0);
    }
};

// The output level the drawn curve (points 10 pixels a dB, 0 dB at the top left)
// gives for an input level.
double DrawnCurveAt(const std::vector<GraphPoint>& drawn, double db) {
    const double x = (db + 80.0) * 10.0;
    for (size_t i = drawn.size(); i-- > 1;)
        if (drawn[i - 1].x <= x && x <= drawn[i].x && drawn[i].x > drawn[i - 1].x)
            return -(drawn[i - 1].y + (drawn[i].y - drawn[i - 1].y) * (x - drawn[i - 1].x) / (drawn[i].x - drawn[i - 1].x)) / 10.0;
    return drawn.empty() ? 0.0 : -drawn.back().y / 10.0;
}

// Each step at the limiter's level (at most -12 dB) and, when given, at the level
// the editor's drawn curve shows for it.
void ExpectStepsOnTheCurve(const std::vector<int16_t>& out, size_t offset, const char* what, int steps = 6,
                           const std::vector<GraphPoint>* drawn = nullptr) {
    const double in[] = {-40, -30, -20, -12, -6, -3};
    for (int i = 0; i < steps; ++i) {
        // The second half of each step: the gain has settled.
        const size_t a = offset + i * 88200 + 44100, b = offset + (i + 1) * 88200 - 2000;
        int p = 0;
        for (size_t k = a; k < std::min(b, out.size()); ++k) p = std::max(p, std::abs(int{out[k]}));
        const double db = 20.0 * std::log10(std::max(p, 1) / 32767.0);
        EXPECT_NEAR(db, std::min(in[i], -12.0), 0.5) << what << " step " << i;
        if (drawn) EXPECT_NEAR(db, DrawnCurveAt(*drawn, in[i]), 0.5) << what << " step " << i << " against the drawn curve";
    }
}

}  // namespace

TEST_F(DynamicsEditorRun, TheLimiterSetInTheEditorProcessesTheFile) {
    const std::string file = Steps("st");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::string caption, limiter100, gain, prevLen, lookAheadOff, shownOptions;
    bool played = false;
    std::vector<GraphPoint> drawn;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        shownOptions = std::string(pw::IsWindowVisible(pw::GetDlgItem(dlg, 302)) ? "copy " : "") +
                       (pw::IsWindowVisible(pw::GetDlgItem(dlg, 4144)) ? "ext" : "");
        // "Limiter 100" keeps its ratio at the editor's limit of 10.
        ChooseMode(dlg, 4);
        if (CAudioEffect* fx = EditedEffect())
            limiter100 = std::to_string(static_cast<int>(fx->GetParameterValue(6))) + " " +
                         std::to_string(static_cast<int>(fx->GetParameterValue(1)));
        TypeInto(dlg, 289, "25");
        gain = Text(dlg, 289);
        TypeInto(dlg, 289, "-20.5");
        gain += " " + Text(dlg, 289);
        TypeInto(dlg, 4031, "20000");
        prevLen = Text(dlg, 4031);
        Click(dlg, 304);  // look-ahead off: the length edit is disabled
        lookAheadOff = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 4031)) ? "enabled" : "disabled";
        Click(dlg, 304);
        // "Limiter" at -12 dB, no output gain; Play / Stop plays the file through it.
        ChooseMode(dlg, 5);
        TypeInto(dlg, 271, "-12");
        TypeInto(dlg, 289, "0");
        if (auto* d = dynamic_cast<CCOMPRQOROLD*>(pw::DialogWindow::FromHandle(dlg)))
            drawn = CompressorGraphPoints(d->GraphSettings(), 0, 0, 800);
        played = PlayPast(dlg, 4 * 44100 + 1000);
        Click(dlg, pw::IDOK);
    });
    Command(33053);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Compressor / Expander / Noise Gate / Limiter");
    EXPECT_EQ(shownOptions, "copy ext");
    EXPECT_EQ(limiter100, "5 10");
    EXPECT_EQ(gain, "20.0 -20.5");
    EXPECT_EQ(prevLen, "12000");
    EXPECT_EQ(lookAheadOff, "disabled");
    // What the file device played: the steps on the curve, from where the first
    // (-40 dB, below the limit) begins.
    EXPECT_TRUE(played);
    const std::vector<int16_t> heard = Samples(dir.File("played.wav"));
    size_t start = 0;
    while (start < heard.size() && std::abs(int{heard[start]}) < 100) ++start;
    start &= ~size_t{1};
    ASSERT_GE(heard.size(), start + 4u * 88200u);
    ExpectStepsOnTheCurve(heard, start, "played", 4);
    // What OK wrote into the file after that playing.
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), 6u * 88200u);
    ASSERT_GE(drawn.size(), 2u);
    ExpectStepsOnTheCurve(out, 0, "processed", 6, &drawn);
    // The playing stopped in the middle of the -6 dB step, the limiter's gain at
    // -6 dB: the processing starts afresh, the -40 dB step's start as it was.
    const std::vector<int16_t> in = Samples(dir.File("st0.wav"));
    int worst = 0;
    for (size_t i = 0; i < 20000; ++i) worst = std::max(worst, std::abs(out[i] - in[i]));
    EXPECT_LE(worst, 1);
}

// Cancel processes nothing, and the instance keeps what was changed in the editor:
// the next opening shows it.
TEST_F(DynamicsEditorRun, CancelLeavesTheFileAndKeepsTheChanges) {
    const std::string file = Steps("c");
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        ChooseMode(dlg, 5);
        TypeInto(dlg, 271, "-30");
        Click(dlg, pw::IDCANCEL);
    });
    Command(33053);
    EXPECT_EQ(Samples(file), in);
    std::string again;
    h.AnswerModalWith([&](pw::HWND dlg) {
        again = Text(dlg, 271) + " " + std::to_string(pw::SendMessage(pw::GetDlgItem(dlg, 935), pw::CB_GETCURSEL, 0, 0));
        Click(dlg, pw::IDCANCEL);
    });
    Command(33053);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(again, "-30.0 5");
    EXPECT_EQ(Samples(file), in);
}

// "Linear" takes the ratio to 1 and the gain to 0 in the effect and in their edits,
// whatever the mode and the values typed before.
TEST_F(DynamicsEditorRun, LinearSetsRatioOneAndNoGain) {
    const std::string file = dir.File("lin.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -6dB"));
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest), nullptr);
    struct Case {
        int mode;
        const char *ratio, *gain;
    };
    const Case cases[] = {{0, "4", "6"}, {1, "3", "-4.5"}, {6, "8", "12"}};
    std::vector<std::string> seen, expected;
    h.AnswerModalWith([&](pw::HWND dlg) {
        for (const Case& c : cases) {
            ChooseMode(dlg, c.mode);
            TypeInto(dlg, 274, c.ratio);
            TypeInto(dlg, 289, c.gain);
            Click(dlg, 142);
            CAudioEffect* fx = EditedEffect();
            seen.push_back(std::to_string(c.mode) + " " + Text(dlg, 274) + " " + Text(dlg, 289) + " " +
                           std::to_string(fx ? fx->GetParameterValue(1) : -1.0f) + " " +
                           std::to_string(fx ? fx->GetParameterValue(7) : -1.0f));
            expected.push_back(std::to_string(c.mode) + " 1.00 0.0 " + std::to_string(1.0f) + " " +
                               std::to_string(0.0f));
        }
        Click(dlg, pw::IDCANCEL);
    });
    Command(33053);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(seen, expected);
}

// "Advanced Dynamics..." opens the advanced dynamics editor over its instance: Cancel
// leaves the wave project as it was, in its window; "Limiter" with the limiter at
// -12 dB and OK processes the file, each step on the curve.
TEST_F(DynamicsEditorRun, AdvancedDynamicsFromTheMenuProcessesTheFile) {
    const std::string file = Steps("n");
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33982);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption.rfind("Advanced Dynamics", 0), 0u) << caption;
    EXPECT_EQ(Samples(file), in);
    // The route comes back to the wave project (a new record of it), in its window.
    ProjektInfo* back = GI ? GI->gi_CurrentProject : nullptr;
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(IsWaveProject(back));
    EXPECT_NE(back->pi_Window, nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        ChooseMode(dlg, 4);  // "Limiter": no compression, the limiter alone
        TypeInto(dlg, 278, "-12");
        Click(dlg, pw::IDOK);
    });
    Command(33982);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), 6u * 88200u);
    ExpectStepsOnTheCurve(out, 0, "advanced");
}

// "Dynamics..." on a one-track view works on the objects over the marked range: every
// object of the view that overlaps it is selected (the others not), the objects stay
// as they are, and the range is processed in the wave, nothing outside it.
TEST_F(DynamicsEditorRun, OnAOneTrackViewTheObjectsOfTheRangeAreSelectedAndTheRangeProcessed) {
    const std::string file = Steps("vw");
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = OpenFileByType(file, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 1);
    ASSERT_NE(v, nullptr);
    if (!v->pi_Window) ShowProjektWindow(v, 1);
    h.Pump();
    ASSERT_NE(v->pi_Window, nullptr);
    pw::SendMessage(GetMainFrameClient(), pw::WM_MDIACTIVATE, reinterpret_cast<pw::WPARAM>(v->pi_Window), 0);
    h.Pump();
    ASSERT_TRUE(IsWaveView(v));
    // Three objects of two seconds each, none selected; the range over the second
    // half of the second and the first half of the third.
    v->pi_RangeInfo.ri_Left = 2 * 44100;
    v->pi_RangeInfo.ri_Right = 4 * 44100;
    SplitObjectsAtRange(v, 2 * 44100, 4 * 44100, 0, 0);
    const auto objects = [&] {
        std::vector<PlayListEntry*> out;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
            out.push_back(o);
        return out;
    };
    ASSERT_EQ(objects().size(), 3u);
    for (PlayListEntry* o : objects()) o->ple_Flags &= ~PLE_SELECTED;
    v->pi_RangeInfo.ri_Left = 3 * 44100;
    v->pi_RangeInfo.ri_Right = 5 * 44100;
    h.AnswerModalWith([&](pw::HWND dlg) {
        ChooseMode(dlg, 5);
        TypeInto(dlg, 271, "-12");
        TypeInto(dlg, 289, "0");
        Click(dlg, pw::IDOK);
    });
    Command(33053);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<PlayListEntry*> after = objects();
    ASSERT_EQ(after.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i]->ple_StartZeit, i * 2 * 44100);
        EXPECT_EQ(after[i]->ple_EndZeit, (i + 1) * 2 * 44100);
        EXPECT_EQ((after[i]->ple_Flags & PLE_SELECTED) != 0, i > 0);
    }
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    // Every value outside the range as it was.
    size_t changed = 0;
    for (size_t k = 0; k < out.size(); ++k)
        if ((k < 3u * 88200u || k >= 5u * 88200u) && out[k] != in[k]) ++changed;
    EXPECT_EQ(changed, 0u);
    // Inside it the -12 dB step keeps its level and the -6 dB step is limited to -12 dB.
    EXPECT_NEAR(PeakDb(out, 3 * 88200 + 44100, 4 * 88200 - 2000), -12.0, 0.5);
    EXPECT_NEAR(PeakDb(out, 4 * 88200 + 44100, 5 * 88200 - 2000), -12.0, 0.5);
    EXPECT_NEAR(PeakDb(in, 4 * 88200 + 44100, 5 * 88200 - 2000), -6.0, 0.5);
}

// While "Dynamics..." runs on a one-track view, every object of the view plays
// through the instance, none muted: the editor's Play / Stop over the range across
// two objects plays both at the limiter's level. Cancel gives the objects their own
// chains back and leaves the file as it was.
TEST_F(DynamicsEditorRun, OnAOneTrackViewThePreviewPlaysEveryObjectThroughTheInstance) {
    const std::string file = Steps("pv");
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = OpenFileByType(file, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 1);
    ASSERT_NE(v, nullptr);
    if (!v->pi_Window) ShowProjektWindow(v, 1);
    h.Pump();
    ASSERT_NE(v->pi_Window, nullptr);
    pw::SendMessage(GetMainFrameClient(), pw::WM_MDIACTIVATE, reinterpret_cast<pw::WPARAM>(v->pi_Window), 0);
    h.Pump();
    ASSERT_TRUE(IsWaveView(v));
    // Three objects of two seconds each; the range from the -12 dB step of the second
    // into the -6 dB step of the third.
    v->pi_RangeInfo.ri_Left = 2 * 44100;
    v->pi_RangeInfo.ri_Right = 4 * 44100;
    SplitObjectsAtRange(v, 2 * 44100, 4 * 44100, 0, 0);
    std::vector<PlayListEntry*> objects;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList); o; o = NextOf(o))
        objects.push_back(o);
    ASSERT_EQ(objects.size(), 3u);
    std::vector<void*> own;
    for (PlayListEntry* o : objects) own.push_back(o->ple_EffectChain);
    v->pi_RangeInfo.ri_Left = 3 * 44100;
    v->pi_RangeInfo.ri_Right = 5 * 44100;
    std::vector<void*> during;
    std::vector<bool> muted;
    bool played = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        for (PlayListEntry* o : objects) {
            during.push_back(o->ple_EffectChain);
            muted.push_back((o->ple_Flags3 & kObj3Muted) != 0);
        }
        ChooseMode(dlg, 5);
        TypeInto(dlg, 271, "-12");
        TypeInto(dlg, 289, "0");
        // Play / Stop plays the range once.
        Click(dlg, 189);
        played = WaitForPlayEnd(20000);
        h.Pump();
        if (PlaybackActive) Click(dlg, 189);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33053);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(during.size(), 3u);
    EXPECT_NE(during[0], nullptr);
    EXPECT_EQ(during, std::vector<void*>(3, during[0]));
    EXPECT_EQ(muted, std::vector<bool>(3, false));
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]->ple_EffectChain, own[i]) << i;
    EXPECT_EQ(Samples(file), in);
    // What was heard: the -12 dB step from the range start, then the -6 dB step of
    // the third object, limited to -12 dB as well.
    EXPECT_TRUE(played);
    const std::vector<int16_t> heard = Samples(dir.File("played.wav"));
    ASSERT_GE(heard.size(), 2u * 88200u);
    EXPECT_NEAR(PeakDb(heard, 2 * 22050, 2 * (44100 - 2000)), -12.0, 0.5);
    EXPECT_NEAR(PeakDb(heard, 2 * (44100 + 22050), 2 * (88200 - 2000)), -12.0, 0.5);
}
