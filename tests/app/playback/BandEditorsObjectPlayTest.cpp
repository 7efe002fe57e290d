// The multiband stereo enhancer and the multiband dynamics edited from the object
// editor, headless: a VIP whose stereo object plays a sox-made fixture is opened from
// the File menu, the object editor's "Track Multiband Enhancer..." or "Track
// Multiband Dynamics..." opens the effect's editor on the object, OK keeps the
// settings, the project is saved and `Qor8_E --play` plays it through the file
// device. Each second is compared with the same project played without the effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/chains/EffectChains.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_StereoEnhancer.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "mixer/effects/MixerEffects.h"
#include "DSP/dynamics/DynamicsCurve.h"
#include "ScreenshotSupport.h"
#include "fxdialogs/dynamics/AdvancedDynamicsEditor.h"
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"
#include "fxdialogs/dynamics/StereoEnhancerEditor.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "ui/controls/input/BK_Knob.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace pw = plat::win;

namespace band_editors_object_play {

constexpr unsigned kObjectEditorCommand = 32973;
constexpr unsigned kTrackEnhancerCommand = 39639;
constexpr unsigned kTrackMultibandCommand = 39637;
constexpr unsigned kTrackAdvancedDynamicsCommand = 39638;
const int kStepLevels[6] = {-40, -30, -20, -12, -6, -3};

struct BandEditorsObjectPlay : StartedAppFixture {
    ProjektInfo* v = nullptr;

    void TearDown() override {
        if (GetOpenObjectEditor()) CloseObjectEditor(nullptr, 1);
        h.Pump();
        StartedAppFixture::TearDown();
    }
    // `parts` (sox synth arguments, one second each) joined into in.wav of the folder.
    int64_t MakeInput(const std::vector<std::string>& parts) {
        std::string list;
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string part = dir.File("part" + std::to_string(i) + ".wav");
            EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth 1 " + parts[i]));
            list += qortest::Quote(part) + " ";
        }
        EXPECT_TRUE(qortest::Sox("-D " + list + qortest::Quote(dir.File("in.wav"))));
        return static_cast<int64_t>(parts.size()) * 44100;
    }
    // A VIP of one track holding in.wav as one stereo object, opened from the File menu.
    void OpenObjectProject(int64_t frames) {
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Band", frames);
        ASSERT_NE(pi, nullptr);
        // The object plays without fades: every frame goes through the effect unchanged.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                o->ple_FadeIn = o->ple_FadeOut = 0;
        const std::string vip = plat::os::ToWindowsPath(dir.Path()) + "band.VIP";
        ASSERT_NE(SaveProjektFile(pi, vip, 1, 0), nullptr);
        DeleteProjekt(pi);
        v = qortest::OpenFromFileMenu(h, vip, false, qortest::OpenWindow::Newest);
        ASSERT_NE(v, nullptr);
    }
    PlayListEntry* TheObject() {
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        return t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
    }
    // The object editor on the project's object; its dialog window.
    pw::HWND OpenObjectEditor() {
        PlayListEntry* o = TheObject();
        if (!o) return nullptr;
        o->ple_Flags |= PLE_SELECTED;
        Command(kObjectEditorCommand);
        CFadeObject* e = GetOpenObjectEditor();
        return e ? e->Handle() : nullptr;
    }
    CAudioEffect* ObjectEffect(int32_t id) {
        return static_cast<CAudioEffect*>(GetObjectSlotHooks().getObjectEffect(v, TheObject(), id, false));
    }
    // Saves the open project as `name` and plays it through the file device into `out`.
    void SaveAndPlay(const std::string& name, const std::string& out) {
        ASSERT_NE(SaveProjektFile(v, plat::os::ToWindowsPath(dir.Path()) + name, 1, 0), nullptr);
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=" + qortest::Quote("file:" + dir.File(out)) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --play " +
                                qortest::Quote(dir.File(name)) + " > " + qortest::Quote(dir.File("program.log")) +
                                " 2>&1; echo $?";
        ASSERT_EQ(qortest::Shell(cmd), "0\n") << qortest::Shell("cat " + qortest::Quote(dir.File("program.log")));
    }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    static void Choose(pw::HWND dlg, int id, int index) {
        pw::SendMessage(pw::GetDlgItem(dlg, id), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    // A handle of a graph dragged with the mouse from x0 to x1 (graph client pixels).
    void Drag(pw::HWND graph, int x0, int x1) {
        pw::RECT c{};
        pw::GetClientRect(graph, &c);
        h.Advance(1000);  // no double click
        h.MouseDown(h.At(graph, x0, c.Height() / 2));
        h.Pump();
        for (int k = 1; k <= 8; ++k) {
            h.MouseMove(h.At(graph, x0 + (x1 - x0) * k / 8, c.Height() / 2), pw::Harness::kNone);
            h.Pump();
        }
        h.MouseUp(h.At(graph, x1, c.Height() / 2));
        h.Pump();
    }
    // RMS and peak (dBFS) of the middle half of second `s`, channel c.
    static double RmsDb(const qortest::WavData& w, int s, int c) {
        double sum = 0;
        int64_t n = 0;
        for (int64_t f = s * 44100 + 11025; f < s * 44100 + 33075; ++f, ++n) sum += w.At(f, c) * w.At(f, c);
        return 10 * std::log10(std::max(sum / std::max<int64_t>(n, 1), 1e-30));
    }
    static double PeakDb(const qortest::WavData& w, int s, int c) {
        double peak = 1e-9;
        for (int64_t f = s * 44100 + 11025; f < s * 44100 + 33075; ++f) peak = std::max(peak, std::fabs(1.0 * w.At(f, c)));
        return 20 * std::log10(peak);
    }
};

// "&Multi Band" on, the split handles dragged to 400 and 8000 Hz, the mid band's gain
// knob at its end ("6.0"): the 1 kHz second plays 6 dB louder, 100 Hz and 12 kHz as
// without the enhancer.
TEST_F(BandEditorsObjectPlay, TrackMultibandEnhancerRaisesTheMidBand) {
    const int64_t frames = MakeInput({"sine 100 vol -12dB", "sine 1000 vol -12dB", "sine 12000 vol -12dB"});
    ASSERT_NO_FATAL_FAILURE(OpenObjectProject(frames));
    ASSERT_NO_FATAL_FAILURE(SaveAndPlay("flat.VIP", "flat.wav"));
    pw::HWND editor = OpenObjectEditor();
    ASSERT_NE(editor, nullptr);
    std::string caption, gainText;
    float at400 = 0, at8000 = 0;
    static CrossoverDisplay drawn;
    drawn.bands = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        auto* d = dynamic_cast<CDSP10*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        if (pw::IsDlgButtonChecked(dlg, 310) != 1) Click(dlg, 310);  // "&Multi Band"
        h.Advance(100);
        h.Pump();
        pw::HWND graph = pw::GetDlgItem(dlg, 4435);
        CBK_PointField& field = d->SplitField();
        auto handle = [&](int i) { return 30 + static_cast<int>(std::lround(field.GetPoint(i).x)); };
        auto x = [&](double hz) { return 30 + d->FrequencyToPixel(hz, false); };
        // Away from the split frequencies, then onto them.
        Drag(graph, handle(1), x(5000));
        Drag(graph, handle(0), x(250));
        Drag(graph, handle(0), x(400));
        Drag(graph, handle(1), x(8000));
        CAudioEffect* fx = ObjectEffect(235);
        if (fx) at400 = fx->GetParameterValue(1), at8000 = fx->GetParameterValue(2);
        EXPECT_EQ(pw::SendMessage(dlg, kMsgKnobChanged, 4446, 200), 1);
        gainText = pw::GetWindowString(pw::GetDlgItem(dlg, 4442));
        // The band responses the graph draws.
        auto* bridged = dynamic_cast<CDspBridgeEffect*>(fx);
        auto* bridge = bridged ? dynamic_cast<DSPA_BridgeBase*>(bridged->GetBridge()) : nullptr;
        if (const CrossoverDisplay* shown = bridge ? EnhancerDisplay(bridge->GetEngine()) : nullptr) drawn = *shown;
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(editor, pw::WM_COMMAND, kTrackEnhancerCommand, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Multiband Stereo Enhancer - Object Editor");
    EXPECT_NEAR(at400, 400.0f, 400 * 0.03);
    EXPECT_NEAR(at8000, 8000.0f, 8000 * 0.03);
    EXPECT_EQ(gainText, "  6.0");
    CAudioEffect* fx = ObjectEffect(235);
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->IsOn());
    EXPECT_FALSE(fx->IsBypassed());
    ASSERT_NO_FATAL_FAILURE(SaveAndPlay("enh.VIP", "enh.wav"));
    const qortest::WavData a = qortest::ReadWav(dir.File("flat.wav")), b = qortest::ReadWav(dir.File("enh.wav"));
    ASSERT_GE(a.frames, frames);
    ASSERT_GE(b.frames, frames);
    ASSERT_EQ(b.channels, 2);
    // Each second is raised by the mid band's drawn response at its tone: the product
    // of two tap responses, each scaled by 2e9 / 2048, over 2^20, then scaled to the
    // display's peak; the band gain is 1 + (10^(6/20) - 1) m(f).
    ASSERT_EQ(drawn.bands, 3);
    const double unit = (2e9 / 2048.0) * (2e9 / 2048.0) / 1048576.0;
    auto graphDb = [&](double hz) {
        const int bin = static_cast<int>(std::lround(hz * 2048.0 / 44100.0));
        const double m = drawn.response[1][bin] / drawn.factor[1] / unit;
        return 20 * std::log10(1.0 + (std::pow(10.0, 6.0 / 20.0) - 1.0) * m);
    };
    const double tone[3] = {100, 1000, 12000};
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(RmsDb(a, s, c), -15.0, 0.5) << tone[s] << " Hz unprocessed, channel " << c;
            EXPECT_NEAR(RmsDb(b, s, c) - RmsDb(a, s, c), graphDb(tone[s]), 0.5) << tone[s] << " Hz, channel " << c;
        }
    // Value by value inside each second: the unprocessed play times that gain.
    for (int s = 0; s < 3; ++s) {
        const double k = std::pow(10.0, graphDb(tone[s]) / 20.0);
        double worst = 0;
        for (int64_t f = s * 44100 + 11025; f < s * 44100 + 33075; ++f)
            for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(b.At(f, c) - k * a.At(f, c)));
        EXPECT_LT(worst, 0.25 * 0.06 * k) << tone[s] << " Hz";
    }
    // The 1 kHz second lies inside the mid band, the 100 Hz second outside it.
    EXPECT_NEAR(RmsDb(b, 1, 0) - RmsDb(a, 1, 0), 6.0, 0.5);
    EXPECT_NEAR(RmsDb(b, 0, 0) - RmsDb(a, 0, 0), 0.0, 0.5);
}

// "&Multi Band" off and the mid width at 0 ("Mono"): both sides of a source with
// different sides play the same.
TEST_F(BandEditorsObjectPlay, TrackMultibandEnhancerMonoLeavesNoSideDifference) {
    const int64_t frames = MakeInput({"sine 440 sine 660 vol -6dB"});
    ASSERT_NO_FATAL_FAILURE(OpenObjectProject(frames));
    pw::HWND editor = OpenObjectEditor();
    ASSERT_NE(editor, nullptr);
    std::string widthText;
    h.AnswerModalWith([&](pw::HWND dlg) {
        if (pw::IsDlgButtonChecked(dlg, 310) == 1) Click(dlg, 310);
        EXPECT_EQ(pw::SendMessage(dlg, kMsgKnobChanged, 919, 0), 1);
        widthText = pw::GetWindowString(pw::GetDlgItem(dlg, 1005));
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(editor, pw::WM_COMMAND, kTrackEnhancerCommand, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(widthText, "0.0");
    CAudioEffect* fx = ObjectEffect(235);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(7), 0.0f);   // "&Multi Band" off
    EXPECT_EQ(fx->GetParameterValue(13), 0.0f);  // the mid width at "Mono"
    ASSERT_NO_FATAL_FAILURE(SaveAndPlay("mono.VIP", "mono.wav"));
    const qortest::WavData w = qortest::ReadWav(dir.File("mono.wav"));
    ASSERT_GE(w.frames, frames);
    ASSERT_EQ(w.channels, 2);
    // The output's start fade (3 ms, its gain rising value by value) is left out.
    const int64_t startFade = 44100 * 3 / 1000 + 1;
    double worst = 0, loudest = 0;
    int64_t worstAt = -1;
    for (int64_t f = startFade; f < frames; ++f) {
        const double d = std::fabs(1.0 * w.At(f, 0) - w.At(f, 1));
        if (d > worst) worst = d, worstAt = f;
        loudest = std::max(loudest, std::fabs(1.0 * w.At(f, 0)));
    }
    EXPECT_GT(loudest, 0.1);
    EXPECT_LT(20 * std::log10(std::max(worst, 1e-12)), -80.0) << worst << " at frame " << worstAt;
}

// "Bands:" 2, crossover handle 0 dragged to 1000 Hz, band 1 "Limiter" (-12 dB, 10:1),
// band 4 at ratio 1: the 100 Hz steps follow band 1's curve, the 8 kHz steps pass.
TEST_F(BandEditorsObjectPlay, TrackMultibandDynamicsShapesTheLowSteps) {
    std::vector<std::string> parts;
    for (int f : {100, 8000})
        for (int db : kStepLevels) parts.push_back("sine " + std::to_string(f) + " vol " + std::to_string(db) + "dB");
    const int64_t frames = MakeInput(parts);
    ASSERT_NO_FATAL_FAILURE(OpenObjectProject(frames));
    ASSERT_NO_FATAL_FAILURE(SaveAndPlay("flat.VIP", "flat.wav"));
    pw::HWND editor = OpenObjectEditor();
    ASSERT_NE(editor, nullptr);
    std::string caption, cutoff, shownCutoff;
    int height = 0;
    float crossover = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        pw::RECT box{};
        pw::GetWindowRect(dlg, &box);
        height = box.bottom - box.top;
        auto* d = dynamic_cast<CCOMPRMULTI*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        Choose(dlg, 4507, 1);  // "Bands:" 2
        if (pw::IsDlgButtonChecked(dlg, 491) == 1) Click(dlg, 491);  // the bands unlinked
        h.Advance(100);
        h.Pump();
        pw::HWND graph = pw::GetDlgItem(dlg, 507);
        const int from = 20 + static_cast<int>(std::lround(d->CrossoverField().GetPoint(0).x));
        Drag(graph, from, 20 + d->XFromFrequency(1000.0));
        h.Advance(100);
        h.Pump();
        if (CAudioEffect* fx = ObjectEffect(234)) crossover = fx->GetParameterValue(1);
        Click(dlg, 474);
        Choose(dlg, 935, 5);  // band 1 "Limiter"
        Click(dlg, 145);      // band 4 "/"
        cutoff = pw::GetWindowString(pw::GetDlgItem(dlg, 4511));
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(editor, pw::WM_COMMAND, kTrackMultibandCommand, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Multiband Dynamics - Object Editor");
    EXPECT_GE(height, 462);
    EXPECT_NEAR(crossover, 1000.0f, 1000 * 0.04);
    CAudioEffect* fx = ObjectEffect(234);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(6), 1.0f);
    EXPECT_EQ(fx->GetParameterValue(22), 3.0f);
    EXPECT_EQ(fx->GetParameterValue(16), -12.0f);
    EXPECT_EQ(fx->GetParameterValue(17 + 24), 1.0f);
    // "Cutoff Freq. 1" shows a frequency (kHz) below the set crossover.
    const double shown = std::atof(cutoff.c_str()) * 1000.0;
    EXPECT_GT(shown, 0.5 * fx->GetParameterValue(1)) << cutoff;
    EXPECT_LT(shown, fx->GetParameterValue(1)) << cutoff;
    ASSERT_NO_FATAL_FAILURE(SaveAndPlay("mb.VIP", "mb.wav"));
    const qortest::WavData a = qortest::ReadWav(dir.File("flat.wav")), b = qortest::ReadWav(dir.File("mb.wav"));
    ASSERT_GE(a.frames, frames);
    ASSERT_GE(b.frames, frames);
    for (int s = 0; s < 12; ++s)
        for (int c = 0; c < 2; ++c) {
            const double x = PeakDb(a, s, c), y = PeakDb(b, s, c);
            EXPECT_NEAR(x, kStepLevels[s % 6], 0.5) << "unprocessed step " << s << ", channel " << c;
            if (s < 6) {
                const double want = x <= -12.0 ? x : -12.0 + (x + 12.0) / 10.0;
                EXPECT_NEAR(y, want, 1.0) << "100 Hz step " << kStepLevels[s] << " dB, channel " << c;
            } else {
                EXPECT_NEAR(y, x, 0.5) << "8 kHz step " << kStepLevels[s - 6] << " dB, channel " << c;
            }
        }
}

// Opened from the mixer while the track plays through the effect, the editor stops
// playback while it sets up and starts it again: it plays when the editor shows.
TEST_F(BandEditorsObjectPlay, OpeningTheMultibandWhileItPlaysRestartsPlayback) {
    const int64_t frames = MakeInput({"sine 100 vol -20dB", "sine 100 vol -20dB", "sine 100 vol -20dB"});
    ASSERT_NO_FATAL_FAILURE(OpenObjectProject(frames));
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    constexpr int32_t kMultibandKind = 37;
    bool restartedIdle = true;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = dynamic_cast<CCOMPRMULTI*>(pw::DialogWindow::FromHandle(dlg));
        restartedIdle = d && d->RestartedPlayback();
        Click(dlg, pw::IDOK);
    });
    EditTrackEffectSlot(v, track, kMultibandKind, 0, 0);
    h.Pump();
    EXPECT_FALSE(restartedIdle);  // stopped: nothing to restart
    MySpace(v, 0);
    for (int i = 0; i < 1000 && PlaybackActive && GetPlayPosition(v) < 4410; ++i) {
        h.Pump();
        plat::os::Sleep(2);
    }
    ASSERT_TRUE(PlaybackActive);
    bool restarted = false, playing = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = dynamic_cast<CCOMPRMULTI*>(pw::DialogWindow::FromHandle(dlg));
        restarted = d && d->RestartedPlayback();
        playing = PlaybackActive != 0;
        Click(dlg, pw::IDCANCEL);
    });
    EditTrackEffectSlot(v, track, kMultibandKind, 0, 0);
    h.Pump();
    if (PlaybackActive) StopPlay(1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(playing);
}

// "Limiter" puts an advanced dynamics right after the multiband dynamics in the
// object's chain; unchecked it is switched off; "Edit" asks that limiter for its
// editor and shows whether it runs.
TEST_F(BandEditorsObjectPlay, TheChainLimiterFollowsTheEffectInTheObjectsChain) {
    const int64_t frames = MakeInput({"sine 440 vol -6dB"});
    ASSERT_NO_FATAL_FAILURE(OpenObjectProject(frames));
    pw::HWND editor = OpenObjectEditor();
    ASSERT_NE(editor, nullptr);
    // The effect right after the multiband dynamics in the object's chains.
    auto following = [&]() -> CAudioEffect* {
        CAudioEffect* fx = ObjectEffect(234);
        EffectSlotArray* slots = GetObjectEffectSlots(TheObject(), false);
        for (int32_t s = 0; fx && slots && s < slots->es_Count; ++s) {
            auto* chain = dynamic_cast<CAudioEffChain*>(static_cast<CAudioEffect*>(slots->es_Slots[s]));
            for (int32_t i = 0; chain && i + 1 < chain->GetChildCount(); ++i)
                if (chain->GetChildAt(i) == fx) return chain->GetChildAt(i + 1);
        }
        return nullptr;
    };
    auto running = [](CAudioEffect* e) { return e && e->IsOn() && !e->IsBypassed(); };
    bool enabled = false, onAfterCheck = false, onAfterUncheck = true, asked = false;
    unsigned checkedOn = 9, checkedOff = 9, checkedAfterEdit = 9;
    int32_t idOn = -1, idAfterEdit = -1;
    std::string limiterCaption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        enabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 518));
        Click(dlg, 518);
        checkedOn = pw::IsDlgButtonChecked(dlg, 518);
        CAudioEffect* limiter = following();
        idOn = limiter ? limiter->GetEffectId() : -1;
        onAfterCheck = running(limiter);
        Click(dlg, 518);
        checkedOff = pw::IsDlgButtonChecked(dlg, 518);
        onAfterUncheck = running(following());
        // "Edit" opens the limiter's own editor, the advanced dynamics editor.
        h.AnswerModalWith([&](pw::HWND limiterEditor) {
            limiterCaption = pw::GetWindowString(limiterEditor);
            pw::SendMessage(limiterEditor, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Click(dlg, 517);
        limiter = following();
        idAfterEdit = limiter ? limiter->GetEffectId() : -1;
        asked = limiter && limiter->TestCapabilityFlags(kCapEditorOpened);
        checkedAfterEdit = pw::IsDlgButtonChecked(dlg, 518);
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(editor, pw::WM_COMMAND, kTrackMultibandCommand, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(checkedOn, 1u);
    EXPECT_EQ(idOn, 237);
    EXPECT_TRUE(onAfterCheck);
    EXPECT_EQ(checkedOff, 0u);
    EXPECT_FALSE(onAfterUncheck);
    EXPECT_EQ(idAfterEdit, 237);
    EXPECT_TRUE(asked);
    EXPECT_EQ(limiterCaption, "Advanced Dynamics");
    EXPECT_EQ(checkedAfterEdit, 0u);
}

// "Track Advanced Dynamics..." opens the advanced dynamics editor on the object:
// "Compressor", the knee dragged with the mouse, the limiter at -6 dB; played from
// the saved project, each 1 kHz step comes out at the curve's output for its level.
TEST_F(BandEditorsObjectPlay, TrackAdvancedDynamicsFollowsItsCurve) {
    std::vector<std::string> parts;
    for (int db : kStepLevels) parts.push_back("sine 1000 vol " + std::to_string(db) + "dB");
    const int64_t frames = MakeInput(parts);
    ASSERT_NO_FATAL_FAILURE(OpenObjectProject(frames));
    pw::HWND editor = OpenObjectEditor();
    ASSERT_NE(editor, nullptr);
    std::string caption;
    std::vector<float> curve;
    PointFieldValue knee{};
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        auto* d = dynamic_cast<CCOMPRQOR*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        Choose(dlg, 935, 0);  // "Compressor"
        pw::SetDlgItemText(dlg, 278, "-6");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(278, pw::EN_KILLFOCUS), 0);
        h.Pump();
        // The compressor knee dragged from its place to -30 dB in, -24 dB out.
        CPunktFeldTemp* f = d->Field();
        PointFieldValue from = f->GetPoint(1), to{-30.0, -24.0};
        const pw::POINT a = f->ValueToPixel(&from), b = f->ValueToPixel(&to);
        h.Advance(1000);
        h.MouseDown(h.At(f->Handle(), a.x, a.y));
        for (int k = 1; k <= 8; ++k) {
            h.MouseMove(h.At(f->Handle(), a.x + (b.x - a.x) * k / 8, a.y + (b.y - a.y) * k / 8), pw::Harness::kNone);
            h.Pump();
        }
        h.MouseUp(h.At(f->Handle(), b.x, b.y));
        h.Pump();
        knee = f->GetPoint(1);
        curve.assign(f->Curve(2), f->Curve(2) + 256);
        if (!qortest::ScreenshotDir().empty())
            qortest::Screenshot(h, dlg, "advanced_dynamics_object_editor", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(editor, pw::WM_COMMAND, kTrackAdvancedDynamicsCommand, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Advanced Dynamics - Object Editor");
    EXPECT_NEAR(knee.x, -30.0, 1.0);
    EXPECT_NEAR(knee.y, -24.0, 1.0);
    CAudioEffect* fx = ObjectEffect(237);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(10), -6.0f);
    ASSERT_EQ(curve.size(), 256u);
    ASSERT_NO_FATAL_FAILURE(SaveAndPlay("adv.VIP", "adv.wav"));
    const qortest::WavData w = qortest::ReadWav(dir.File("adv.wav"));
    ASSERT_GE(w.frames, frames);
    for (int s = 0; s < 6; ++s) {
        const double in = kStepLevels[s];
        const double want = in + 20.0 * std::log10(curve[static_cast<size_t>(DynamicsIndexOfDb(in))]);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(PeakDb(w, s, c), want, 0.5) << "step " << kStepLevels[s] << " dB, channel " << c;
    }
}

}  // namespace band_editors_object_play
