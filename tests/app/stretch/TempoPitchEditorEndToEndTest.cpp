// The tempo-pitch effect editor through the program, headless: Offline Effects >
// "Resample / Time Stretching..." on a wave project opens the container's editor
// over the one-track view; its faders, limits and entries work on the effect's
// parameters, the view's length follows the factor and Cancel brings it back; an
// automated effect says so in the caption; the picture of the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "ScreenshotSupport.h"
#include "StretchFileChecks.h"
#include "StretchMeasure.h"
#include "app/EffectPlaySupport.h"
#include "TestSupport.h"
#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/offline/RealtimeEffectRoute.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/settings/Options.h"
#include "app/shell/MainFrame.h"
#include "audio/play/PlayControl.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "platform/audio/WaveDevice.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/projects/Projekt.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/projects/Registry.h"
#include "engine/files/Paths.h"
#include "fxdialogs/stretch/TempoPitchEditor.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/DrawModes.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/WaveDraw.h"

namespace pw = plat::win;

namespace {

struct TempoPitchEditorRun : StartedAppFixture {
    ProjektInfo* OpenTone(const std::string& name) {
        const std::string file = dir.File(name + ".wav");
        EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 2 sine 1000 vol 0.5"));
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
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
    static void Choose(pw::HWND dlg, int type) {
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == type)
                pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
    }
    static void Fader(pw::HWND dlg, int id, int pos) {
        pw::HWND bar = pw::GetDlgItem(dlg, id);
        pw::SendMessage(bar, pw::TBM_SETPOS, 1, pos);
        pw::SendMessage(dlg, pw::WM_HSCROLL, 0, reinterpret_cast<pw::LPARAM>(bar));
    }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
};

}  // namespace

TEST_F(TempoPitchEditorRun, FadersLimitsEntriesAndTheDestructiveLength) {
    ProjektInfo* w = OpenTone("tp");
    ASSERT_NE(w, nullptr);
    std::vector<std::string> seen;
    std::string caption;
    int32_t lengthAtOpening = 0, lengthAtTwo = 0;
    RangeInfo rangeAtOpening{};
    ProjektInfo* shown = nullptr;
    float resampleParam = 0;
    double editorFactor = 0;
    bool editorEffect = false;
    int32_t lengthAfterCancel = 0;
    RangeInfo rangeAfterCancel{};
    bool open = false;
    bool typedZeroKept = false;
    bool objectSelected = false;
    std::vector<int> letterReached;
    std::vector<std::string> buttons;
    std::vector<float> params;
    size_t modalsBefore = 0;
    bool extOptions = false;
    int32_t lengthAtCalculated = 0;
    bool rateAdaptEnabled = true, crossfadeTicked = false;
    std::vector<uintptr_t> posted;
    auto savedPost = GetAppHooks().postToMainWindow;
    GetAppHooks().postToMainWindow = [&](uint32_t msg, uintptr_t wp, intptr_t l) {
        if (msg == pw::WM_COMMAND) posted.push_back(wp);
        if (msg == pw::WM_COMMAND && wp == 57670) return true;
        return savedPost ? savedPost(msg, wp, l) : true;
    };
    GetTempoPitchEditorOptions() = TempoPitchEditorOptions{};
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        open = IsTempoPitchEditorVisible();
        caption = pw::GetWindowString(dlg);
        shown = d->project;
        lengthAtOpening = d->project->pi_Length;
        rangeAtOpening = d->project->pi_RangeInfo;
        Choose(dlg, 2);  // Standard
        for (int p : {0, 500, 1000}) {
            Fader(dlg, 895, p);
            seen.push_back(Text(dlg, 163));
        }
        lengthAtTwo = d->project->pi_Length;
        editorFactor = GetEditorTimeFactor();
        editorEffect = GetEditorTempoEffect() != nullptr;
        auto press = [&](int id) {
            ASSERT_TRUE(pw::IsWindowVisible(pw::GetDlgItem(dlg, id))) << id;
            ASSERT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, id))) << id;
            h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
            h.Pump();
            h.Advance(600);
        };
        auto active = [&](int parameter) { return d->selector->GetChildParameter(TempoPitchSelector::kActive, parameter); };
        // Reset: factor 1 and pitch 0, on the active child too.
        Fader(dlg, 896, 750);
        press(115);
        buttons.push_back(Text(dlg, 163));
        buttons.push_back(Text(dlg, 164));
        params.push_back(active(0));
        params.push_back(active(1));
        // The anti-aliasing box sets the quality to 24 and back to 0.
        for (int k = 0; k < 2; ++k) {
            press(4251);
            params.push_back(active(15));
        }
        // "Long overlap" of Beat Marker Stretching.
        Choose(dlg, 5);
        for (int k = 0; k < 2; ++k) {
            press(4106);
            params.push_back(active(14));
        }
        Choose(dlg, 2);
        // "Ext. Options..." runs the destructive effect options dialog.
        modalsBefore = h.Modals().size();
        h.AnswerModal(pw::IDCANCEL);
        press(4144);
        extOptions = h.Modals().size() > modalsBefore;
        // "Calculate Time Factor" takes the factor from the effect (1.5 set there):
        // the entry shows it and the file's view is 1.5 times as long.
        d->selector->SetChildParameter(TempoPitchSelector::kActive, 0, 1.0f / 1.5f, 0);
        press(114);
        buttons.push_back(Text(dlg, 163));
        lengthAtCalculated = d->project->pi_Length;
        // "Samplerate Adaption" needs a source of another rate: greyed in a wave project.
        rateAdaptEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1840));
        // "Create crossfade" is offered here; ticked, Cancel stores nothing.
        press(4054);
        crossfadeTicked = pw::IsDlgButtonChecked(dlg, 4054) != 0;
        // Help hands its command to the main window.
        press(57670);
        TypeInto(dlg, 163, "0.01");
        seen.push_back(Text(dlg, 163));
        Choose(dlg, 3);  // Smooth
        TypeInto(dlg, 163, "0.01");
        seen.push_back(Text(dlg, 163));
        Choose(dlg, 2);
        TypeInto(dlg, 164, "30");
        seen.push_back(Text(dlg, 164));
        // A leading 0 typed into the new tempo stretches nothing while it is typed.
        {
            const double before = d->timeFactor;
            const int32_t length = d->project->pi_Length;
            h.Click(h.Centre(pw::GetDlgItem(dlg, 178)));
            pw::SendMessage(pw::GetDlgItem(dlg, 178), pw::EM_SETSEL, 0, -1);
            h.Text("0");
            h.Pump();
            typedZeroKept = d->timeFactor == before && d->project->pi_Length == length;
        }
        TypeInto(dlg, 178, "0");
        seen.push_back(Text(dlg, 178));
        Choose(dlg, 1);  // Resample
        TypeInto(dlg, 164, "12");
        seen.push_back(Text(dlg, 163));
        resampleParam = d->selector->GetChildParameter(TempoPitchSelector::kActive, 0);
        // What Cancel does first: the initial length and range come back.
        d->ApplyObjectStretch(d->initialStretch, true);
        lengthAfterCancel = d->project->pi_Length;
        rangeAfterCancel = d->project->pi_RangeInfo;
        objectSelected = d->object && (d->object->ple_Flags & PLE_SELECTED) != 0;
        // A letter key on a button goes to the main frame's shortcuts (its "W",
        // which the frame keeps locked while the editor shows); in an edit field
        // it stays there.
        for (const int focus : {189, 163}) {
            pw::SetFocus(pw::GetDlgItem(dlg, focus));
            h.ClearLog();
            h.Spy(GetMainFrame()->Handle());
            h.Key('W');
            h.Pump();
            int reached = 0;
            for (const auto& r : h.Log(pw::WM_COMMAND)) reached += pw::LOWORD(r.wParam) == 32983;
            h.StopSpy();
            letterReached.push_back(reached);
        }
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    GetAppHooks().postToMainWindow = savedPost;
    EXPECT_TRUE(objectSelected);
    EXPECT_EQ(lengthAtCalculated, static_cast<int32_t>(std::lround(1.5 * lengthAtOpening)));
    EXPECT_FALSE(rateAdaptEnabled);
    EXPECT_TRUE(crossfadeTicked);
    EXPECT_EQ(GetTempoPitchEditorOptions().crossfadeWord, 0u);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 57670u), 1);
    EXPECT_EQ(letterReached, (std::vector<int>{1, 0}));
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(open);
    EXPECT_FALSE(IsTempoPitchEditorVisible());
    EXPECT_EQ(caption, "Resampling / Time Stretching / Pitch Shifting");
    EXPECT_EQ(seen, (std::vector<std::string>{"0.50000", "1.00000", "2.00000", "0.25000", "0.02000", "24", "120.000",
                                              "0.50000"}));
    EXPECT_EQ(lengthAtTwo, 2 * lengthAtOpening);
    EXPECT_FLOAT_EQ(resampleParam, 2.0f);
    EXPECT_DOUBLE_EQ(editorFactor, 2.0);
    EXPECT_TRUE(editorEffect);
    EXPECT_EQ(lengthAfterCancel, lengthAtOpening);
    EXPECT_EQ(rangeAfterCancel.ri_Left, rangeAtOpening.ri_Left);
    EXPECT_EQ(rangeAfterCancel.ri_Right, rangeAtOpening.ri_Right);
    EXPECT_DOUBLE_EQ(GetEditorTimeFactor(), 1.0);
    EXPECT_TRUE(typedZeroKept);
    EXPECT_EQ(buttons, (std::vector<std::string>{"1.00000", "0.00000", "1.50000"}));
    EXPECT_EQ(params, (std::vector<float>{1.0f, 0.0f, 24.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(extOptions);
    (void)shown;
}

// "Find Beat Markers" in the editor with "Beat Marker Slicing" on a click track
// (a click every 22050 frames): the box sets the effect's find flag, the "Beat"
// markers of the file are found at the clicks and the effect plays by them
// ("Patched"); a new threshold finds them again; "Reset Beat Marker " takes them
// away and clears the flag; found again and OK at factor 1.25, every click of
// the written file starts at 1.25 times its old place, in both channels, and
// the file is 1.25 times as long.
TEST_F(TempoPitchEditorRun, FindBeatMarkersMarksTheClicksAndOkSlicesByThem) {
    const std::string file = dir.File("clicks.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                             " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 3"));
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    const int64_t frames = w->pi_Length;
    ASSERT_EQ(frames, 88200);
    auto beats = [&] {
        std::vector<int32_t> v;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&w->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m)) v.push_back(m->mle_Start);
        std::sort(v.begin(), v.end());
        return v;
    };
    auto nearEveryClick = [](const std::vector<int32_t>& found) {
        for (int k = 1; k < 4; ++k) {
            bool near = false;
            for (int32_t p : found) near = near || std::abs(p - 22050 * k) < 1500;
            if (!near) return false;
        }
        return true;
    };
    std::vector<int32_t> found, refound, afterReset;
    float findFlag = -1, patched = -1, findFlagAfterReset = -1;
    int boxAfterReset = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        auto click = [&](int id) {
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
        };
        Choose(dlg, 4);  // Beat Marker Slicing
        pw::CheckDlgButton(dlg, 573, 1);
        click(573);
        found = beats();
        findFlag = d->selector->GetChildParameter(TempoPitchSelector::kTempoPitch, 20);
        patched = d->selector->GetChildParameter(TempoPitchSelector::kTempoPitch, 6);
        DeleteKindMarkers(w, 0, INT32_MAX, 1, 4);
        Fader(dlg, 897, 60);
        refound = beats();
        click(579);
        afterReset = beats();
        boxAfterReset = static_cast<int>(pw::IsDlgButtonChecked(dlg, 573));
        findFlagAfterReset = d->selector->GetChildParameter(TempoPitchSelector::kTempoPitch, 20);
        pw::CheckDlgButton(dlg, 573, 1);
        click(573);
        TypeInto(dlg, 163, "1.25");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(nearEveryClick(found));
    EXPECT_FLOAT_EQ(findFlag, 1.0f);
    EXPECT_FLOAT_EQ(patched, 1.0f);
    EXPECT_TRUE(nearEveryClick(refound));
    EXPECT_TRUE(afterReset.empty());
    EXPECT_EQ(boxAfterReset, 0);
    EXPECT_FLOAT_EQ(findFlagAfterReset, 0.0f);
    const qortest::WavData out = qortest::ReadWav(file);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames, std::llround(frames * 1.25));
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 1; k < 4; ++k) {
            // The first loud frame after the silence before the click.
            const int64_t expect = std::llround(22050 * k * 1.25);
            int64_t onset = -1;
            for (int64_t f = expect - 3000; f < expect + 3000 && onset < 0; ++f)
                if (std::fabs(out.At(f, ch)) > 0.3f) onset = f;
            EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(expect), 300.0) << ch << " click " << k;
        }
    }
}

// The effect of "Resample / Time Stretching..." keeps its settings from one file
// to the next (it is the same instance), and each file is written as the editor
// showed it at OK. "Resample" x 2 on the first file; the second file's editor
// opens on that resampling, "Standard" takes it over as its own factor and pitch
// (2 and -12 semitones, the same sound), and 1.25 typed makes the file 1.25 times
// as long an octave down; the third file's editor opens on "Standard" 1.25 at -12,
// and a pitch typed to 0 keeps its 440 Hz. Every channel is measured from start
// to end, and the frame count is the old one times the factor.
TEST_F(TempoPitchEditorRun, EachFileOfOneRunIsWrittenAsTheEditorShowedIt) {
    struct Step {
        int entry;
        const char *factor, *pitch;
        const char *openedWith, *chosenWith;  // "factor pitch" in 163 and 164; null: not checked
        double length, hz;
    };
    const Step steps[] = {
        {1, "2", nullptr, nullptr, nullptr, 2.0, 220.0},
        {2, "1.25", nullptr, "2.00000 -12.00000", "2.00000 -12.00000", 1.25, 220.0},
        {2, nullptr, "0", "1.25000 -12.00000", "1.25000 -12.00000", 1.25, 440.0},
    };
    int k = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(k);
        const std::string file = dir.File("run" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(qortest::MakeTones(file, 44100, 2, 2.0, 440.0));
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        std::string opened, chosen;
        h.AnswerModalWith([&](pw::HWND dlg) {
            opened = Text(dlg, 163) + " " + Text(dlg, 164);
            Choose(dlg, step.entry);
            chosen = Text(dlg, 163) + " " + Text(dlg, 164);
            if (step.factor) TypeInto(dlg, 163, step.factor);
            if (step.pitch) TypeInto(dlg, 164, step.pitch);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(32918);
        EXPECT_EQ(h.UnansweredModals(), 0);
        if (step.openedWith) EXPECT_EQ(opened, step.openedWith);
        if (step.chosenWith) EXPECT_EQ(chosen, step.chosenWith);
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.channels, 2);
        const int64_t n = std::llround(88200 * step.length);
        EXPECT_EQ(out.frames, n);
        const int64_t edge = 4410;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(qortest::CrossingsHz(out, ch, edge, n - edge), step.hz, step.hz * 0.003) << ch;
            EXPECT_NEAR(qortest::RmsOf(out, ch, 0, edge), 0.5 / std::sqrt(2.0), 0.05) << ch;
            EXPECT_NEAR(qortest::RmsOf(out, ch, n - edge, n), 0.5 / std::sqrt(2.0), 0.05) << ch;
        }
        CloseProjekt(w, 0);
    }
}

// After "Find Beat Markers" the user is never stuck: "Patched" is ticked and
// offered, unticking it gives the search, the threshold and "Reset Beat Marker "
// back, and the reset takes the markers away with "Patched" (unticked, greyed,
// the effect no longer plays by markers). Every step is a click on the control.
TEST_F(TempoPitchEditorRun, AfterFindingBeatMarkersPatchedCanBeLeftAndTheResetGreysIt) {
    const std::string file = dir.File("deadend.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                             " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 7"));
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    struct Seen {
        int markers, patchedChecked, patchedEnabled, findEnabled, resetEnabled, thresholdEnabled;
        float patchedParam;
    };
    std::vector<Seen> seen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        auto look = [&] {
            auto on = [&](int id) { return pw::IsWindowEnabled(pw::GetDlgItem(dlg, id)) ? 1 : 0; };
            seen.push_back({CountBeatMarkers(w, 0, 0, 0), static_cast<int>(pw::IsDlgButtonChecked(dlg, 4105)), on(4105),
                            on(573), on(579), on(4111),
                            d->selector->GetChildParameter(TempoPitchSelector::kTempoPitch, 6)});
        };
        auto click = [&](int id) {
            h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
            h.Pump();
            look();
        };
        Choose(dlg, 4);  // Beat Marker Slicing
        click(573);   // Find Beat Markers
        click(4105);  // Patched off
        click(579);   // Reset Beat Marker
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GE(seen[0].markers, 8);
    EXPECT_EQ(seen[0].patchedChecked, 1);
    EXPECT_EQ(seen[0].patchedEnabled, 1) << "Patched greyed after the search";
    EXPECT_FLOAT_EQ(seen[0].patchedParam, 1.0f);
    EXPECT_EQ(seen[0].findEnabled, 0);
    EXPECT_EQ(seen[1].patchedChecked, 0);
    EXPECT_FLOAT_EQ(seen[1].patchedParam, 0.0f);
    EXPECT_EQ(seen[1].findEnabled, 1);
    EXPECT_EQ(seen[1].resetEnabled, 1);
    EXPECT_EQ(seen[1].thresholdEnabled, 1);
    EXPECT_EQ(seen[2].markers, 0);
    EXPECT_EQ(seen[2].patchedChecked, 0);
    EXPECT_EQ(seen[2].patchedEnabled, 0);
    EXPECT_FLOAT_EQ(seen[2].patchedParam, 0.0f);
    EXPECT_EQ(seen[2].findEnabled, 1);
}

// A new tempo left at 0 stands for the old tempo: 178 shows it, the factor is 1
// again in the entry, the effect and the file's view; the old length reads as
// time in the project's format; each method's tip shows while the pointer rests
// on the algorithm list, in lines of at most 400 pixels; a change of the method, not a repeat of it, is told to
// the elastic-audio editor.
TEST_F(TempoPitchEditorRun, TempoZeroTipsLengthTextAndTheElasticEditor) {
    ProjektInfo* w = OpenTone("tempo0");
    ASSERT_NE(w, nullptr);
    std::string newTempo, factor, oldLength;
    float effectFactor = 0;
    int32_t lengthAtQuarter = 0, lengthAfter = 0, lengthAtOpening = 0;
    std::vector<std::pair<int, std::string>> tips;
    int32_t tipWidest = 0;
    std::vector<int> told;
    auto saved = GetNotifyHooks().elasticEditorObjectChanged;
    static std::vector<int>* g_told = nullptr;
    g_told = &told;
    GetNotifyHooks().elasticEditorObjectChanged = [](PlayListEntry*, int what) { g_told->push_back(what); };
    std::vector<size_t> toldAfter;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        lengthAtOpening = d->project->pi_Length;
        oldLength = Text(dlg, 169);
        Choose(dlg, 2);  // Standard
        TypeInto(dlg, 163, "0.5");
        lengthAtQuarter = d->project->pi_Length;
        TypeInto(dlg, 178, "0");
        newTempo = Text(dlg, 178);
        factor = Text(dlg, 163);
        effectFactor = d->selector->GetChildParameter(TempoPitchSelector::kActive, 0);
        lengthAfter = d->project->pi_Length;
        for (int type : {1, 2, 3, 4, 5, 6}) {
            Choose(dlg, type);
            h.MouseMove(h.Centre(pw::GetDlgItem(dlg, 4073)));
            h.Advance(700);
            pw::HWND tip = d->tooltip ? pw::GetShownTooltip(d->tooltip) : nullptr;
            tips.emplace_back(type, tip ? pw::GetWindowString(tip) : "");
            RECT r{};
            if (tip && pw::GetWindowRect(tip, &r)) tipWidest = std::max(tipWidest, r.right - r.left);
            h.MouseMove(h.Centre(pw::GetDlgItem(dlg, 163)));
            h.Advance(100);
        }
        toldAfter.push_back(told.size());
        Choose(dlg, 6);
        toldAfter.push_back(told.size());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    GetNotifyHooks().elasticEditorObjectChanged = saved;
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(oldLength, "00:00:02:00  ");
    EXPECT_EQ(lengthAtQuarter, lengthAtOpening / 2);
    EXPECT_EQ(newTempo, "120.000");
    EXPECT_EQ(factor, "1.00000");
    EXPECT_FLOAT_EQ(effectFactor, 1.0f);
    EXPECT_EQ(lengthAfter, lengthAtOpening);
    const char* starts[] = {"", "Resampling\r\nPitch and speed", "The standard method\r\n", "Smooth\r\n",
                            "The slicing beat marker method", "The stretching beat marker method", "Mono vocals\r\n"};
    for (const auto& [type, text] : tips) EXPECT_EQ(text.rfind(starts[type], 0), 0u) << type << ": " << text;
    // The long tips are broken into lines of at most 400 pixels.
    EXPECT_GT(tipWidest, 200);
    EXPECT_LE(tipWidest, 408);
    // Standard -> Resample -> Standard -> Smooth -> slicing -> stretching -> voice:
    // each a change; voice chosen again is none.
    ASSERT_EQ(toldAfter.size(), 2u);
    EXPECT_GE(toldAfter[0], 6u);
    EXPECT_EQ(toldAfter[1], toldAfter[0]);
}

// At opening "Patched" follows the "Beat" markers of the range: with three or
// more it is offered and checked (the effect plays by them) and no search is
// asked for; without them it is unchecked and greyed. OK with "Beat Marker
// Slicing" at 1.25 on the marked click track puts every click at 1.25 times its
// place in both channels.
TEST_F(TempoPitchEditorRun, PatchedFollowsTheBeatMarkersOfTheRangeAtOpening) {
    struct Case {
        const char* name;
        bool markers;
    };
    for (const Case& c : {Case{"marked", true}, Case{"unmarked", false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string("patched-") + c.name + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                 " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 3"));
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        if (c.markers)
            for (int k = 0; k < 4; ++k) AddBeatKindMarker(w, 22050 * k, 4);
        float patchedParam = -1, findParam = -1;
        int checked = -1, enabled = -1;
        h.AnswerModalWith([&](pw::HWND dlg) {
            auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
            ASSERT_NE(d, nullptr);
            // The view shows the wave's markers as well.
            if (c.markers && d->project != w) ASSERT_GE(CountBeatMarkers(d->project, 0, 0, 0), 3);
            patchedParam = d->selector->GetChildParameter(TempoPitchSelector::kTempoPitch, 6);
            findParam = d->selector->GetChildParameter(TempoPitchSelector::kTempoPitch, 20);
            checked = static_cast<int>(pw::IsDlgButtonChecked(dlg, 4105));
            enabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 4105)) ? 1 : 0;
            Choose(dlg, 4);  // Beat Marker Slicing
            TypeInto(dlg, 163, "1.25");
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(32918);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_FLOAT_EQ(patchedParam, c.markers ? 1.0f : 0.0f);
        EXPECT_EQ(checked, c.markers ? 1 : 0);
        EXPECT_EQ(enabled, c.markers ? 1 : 0);
        EXPECT_FLOAT_EQ(findParam, 0.0f);
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(out.frames, std::llround(88200 * 1.25));
        if (c.markers)
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 1; k < 4; ++k) {
                    const int64_t expect = std::llround(22050 * k * 1.25);
                    int64_t onset = -1;
                    for (int64_t f = expect - 3000; f < expect + 3000 && onset < 0; ++f)
                        if (std::fabs(out.At(f, ch)) > 0.3f) onset = f;
                    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(expect), 300.0) << ch << " " << k;
                }
        CloseProjekt(w, 0);
    }
}

// An automated effect says so in the caption; the picture of the editor.
// While the editor of a destructive edit is open, the view draws the object that
// plays through the editor's effect as long as the time factor makes it: its
// columns over a display of twice the opening length cover half of it at
// factor 1 and all of it at factor 2; after Cancel the drawing is as before.
TEST_F(TempoPitchEditorRun, TheViewDrawsTheObjectAsLongAsTheEditorsFactor) {
    ProjektInfo* w = OpenTone("tpdraw");
    ASSERT_NE(w, nullptr);
    constexpr int32_t kWidth = 1000;
    ProjektInfo* view = nullptr;
    int32_t opening = 0;
    auto columns = [&](ProjektInfo* pi) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        if (!t) return -1;
        TrackDisplay td{};
        td.td_Width = kWidth;
        td.td_Height = 100;
        td.td_VisibleStart = 0;
        td.td_VisibleEnd = 2 * opening;
        DrawModeSlot& slot = DrawModeTable()[DrawModeSlotOf(pi)];
        const uint32_t kept = slot.flags1;
        slot.flags1 = (slot.flags1 | DW_BACKGROUND) & ~static_cast<uint32_t>(DW_TRANSPARENT);
        int32_t covered = 0;
        for (const auto& sp : ObjectBackgroundColumns(pi, t, &td)) covered += sp.second - sp.first;
        slot.flags1 = kept;
        return covered;
    };
    std::vector<int32_t> seen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        view = d->project;
        opening = d->project->pi_Length;
        Choose(dlg, 2);  // Standard
        seen.push_back(columns(view));
        Fader(dlg, 895, 1000);  // factor 2
        seen.push_back(columns(view));
        Fader(dlg, 895, 750);  // factor 2^0.5
        seen.push_back(columns(view));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(seen.size(), 3u);
    // The columns the formula gives: the factor's share of the display, within a column.
    EXPECT_NEAR(seen[0], kWidth / 2, 2);
    EXPECT_NEAR(seen[1], kWidth, 2);
    EXPECT_NEAR(seen[2], kWidth / 2 * std::sqrt(2.0), 2);
}

TEST_F(TempoPitchEditorRun, AutomationCaptionAndScreenshot) {
    ProjektInfo* w = OpenTone("auto");
    ASSERT_NE(w, nullptr);
    void** slot = GetOfflineEffect(25, 1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    auto* chain = static_cast<CAudioEffect*>(*slot);
    ASSERT_NE(chain, nullptr);
    CAudioEffect* tempo = chain->FindFirst(148, 0);
    ASSERT_NE(tempo, nullptr);
    tempo->SetParameterValue(kTpAutomation, 1.0f, true, true);
    std::string caption;
    // With automation on, "Beat Marker Stretching" cannot be chosen: the list goes
    // back to the entry in use and the effect keeps its algorithm.
    float algorithmBefore = -1, algorithmAfter = -2;
    intptr_t entryBefore = -1, entryAfter = -2;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        qortest::Screenshot(h, dlg, "stretch-2213-tempo-pitch-editor", qortest::ShotCheck::Drawn);
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        Choose(dlg, 2);  // Standard
        algorithmBefore = tempo->GetParameterValue(3);
        entryBefore = pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0);
        Choose(dlg, 5);  // Beat Marker Stretching
        algorithmAfter = tempo->GetParameterValue(3);
        entryAfter = pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    tempo->SetParameterValue(kTpAutomation, 0.0f, true, true);
    EXPECT_EQ(caption, "Resampling / Time Stretching / Pitch Shifting [Automation]");
    EXPECT_FLOAT_EQ(algorithmBefore, 1.0f);
    EXPECT_FLOAT_EQ(algorithmAfter, 1.0f);
    EXPECT_EQ(entryAfter, entryBefore);
}

// OK takes every factor "Smooth" allows: 0.05 closes the editor without a word;
// an old tempo out of its range keeps it open with the range message.
TEST_F(TempoPitchEditorRun, SmoothFactorsBelowOneTenthPassOk) {
    ProjektInfo* w = OpenTone("smooth");
    ASSERT_NE(w, nullptr);
    std::string factor;
    bool refused = false, stayed = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 3);  // Smooth
        // An old tempo above 1200 keeps the editor open with the range message.
        pw::SetDlgItemText(dlg, 177, "5000");
        h.AnswerModalWith([&](pw::HWND box) {
            refused = true;
            pw::SendMessage(box, pw::WM_COMMAND, pw::IDOK, 0);
        });
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        h.Pump();
        stayed = IsTempoPitchEditorVisible();
        pw::SetDlgItemText(dlg, 177, "120");
        TypeInto(dlg, 163, "0.05");
        factor = Text(dlg, 163);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        h.Pump();
        if (IsTempoPitchEditorVisible()) pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(factor, "0.05000");
    EXPECT_TRUE(refused);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_FALSE(IsTempoPitchEditorVisible());
}

// "Standard" with factor 2 and OK on 2 s of 500 Hz followed by 2 s of 1000 Hz:
// the file is twice as long, its first 4 s hold 500 Hz and its last 4 s 1000 Hz on
// both channels, sounding to the end; Edit > Undo gives the original bytes back.
TEST_F(TempoPitchEditorRun, OkStretchesTheWholeFileByTheFactor) {
    const std::string file = dir.File("halves.wav");
    ASSERT_TRUE(qortest::MakeTones(file, 44100, 2, 2.0, 500.0, 1000.0));
    const std::string before = qortest::ReadWholeFile(file);
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    GetTempoPitchEditorOptions() = TempoPitchEditorOptions{};
    bool crossfadeAtOpening = true;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 2);  // Standard
        TypeInto(dlg, 163, "2");
        crossfadeAtOpening = pw::IsDlgButtonChecked(dlg, 4054) != 0;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 4054)));
        h.Pump();
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    // OK keeps "Create copy" and the ticked "Create crossfade" in bit 28 of the
    // two option words, which the next opening shows.
    EXPECT_FALSE(crossfadeAtOpening);
    EXPECT_EQ(GetTempoPitchEditorOptions().copyWord, kTpEditorOptionBit);
    EXPECT_EQ(GetTempoPitchEditorOptions().crossfadeWord, kTpEditorOptionBit);
    const qortest::WavData out = qortest::ReadWav(file);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames, 352800);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(qortest::CrossingsHz(out, ch, 4410, 171990), 500.0, 1.0) << ch;
        EXPECT_NEAR(qortest::CrossingsHz(out, ch, 180810, 348390), 1000.0, 2.0) << ch;
        // A sine of amplitude 0.5 up to the end: nothing of the tail is lost.
        EXPECT_NEAR(qortest::RmsOf(out, ch, 352800 - 4410, 352800), 0.5 / std::sqrt(2.0), 0.05) << ch;
    }
    Command(32968);
    EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == qortest::DataChunk(before));
    bool crossfadeShown = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        crossfadeShown = pw::IsDlgButtonChecked(dlg, 4054) != 0;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_TRUE(crossfadeShown);
    GetTempoPitchEditorOptions() = TempoPitchEditorOptions{};
}

// Every entry of the editor's algorithm list, OK on a 440 Hz tone (mono and
// stereo, 44100 and 48000 Hz): the file's length is the old one times the factor
// (resampling and stretching) or stays (pitch shift), every channel sounds at
// 440 Hz x 2^(semitones / 12) (resampling: 440 / factor) from start to end, the
// factor clamped to the algorithm's limits, and Edit > Undo gives the original
// samples back.
TEST_F(TempoPitchEditorRun, EveryAlgorithmWritesTheLengthAndPitchItWasGiven) {
    struct Case {
        int entry;  // item data of the list: 1 Resample ... 6 Monophonic Voice
        const char *factor, *pitch;
        int rate, channels;
        double lengthFactor, hz;
        bool highQuality = false;  // "High Quality Resampling" checked
    };
    const double up7 = 440.0 * std::pow(2.0, 7.0 / 12.0), down5 = 440.0 * std::pow(2.0, -5.0 / 12.0);
    const Case cases[] = {
        {1, "2", nullptr, 48000, 1, 2.0, 220.0},   {1, "0.8", nullptr, 44100, 2, 0.8, 550.0},
        {2, "1", "7", 48000, 2, 1.0, up7},         {2, "1.5", nullptr, 44100, 1, 1.5, 440.0},
        {3, "1.5", nullptr, 48000, 1, 1.5, 440.0}, {3, "1", "-5", 44100, 2, 1.0, down5},
        {5, "0.8", nullptr, 48000, 1, 0.8, 440.0},
        {6, "1", "12", 44100, 1, 1.0, 880.0},      {6, "2", nullptr, 48000, 2, 2.0, 440.0},
        // Beyond the limits the factor is clamped: 0.25 .. 4 for "Standard", 0.1 .. 10 resampling.
        {2, "9", nullptr, 44100, 1, 4.0, 440.0},   {1, "0.02", nullptr, 48000, 1, 0.1, 4400.0},
        {1, "1.5", nullptr, 44100, 2, 1.5, 440.0 / 1.5, true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(k) + ": entry " + std::to_string(c.entry) + " factor " + c.factor + " pitch " +
                     (c.pitch ? c.pitch : "-"));
        const std::string file = dir.File("alg" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(qortest::MakeTones(file, c.rate, c.channels, 2.0, 440.0));
        const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
        ProjektInfo* w = Open(file);
        bool highQuality = false;
        ASSERT_NE(w, nullptr);
        h.AnswerModalWith([&](pw::HWND dlg) {
            Choose(dlg, c.entry);
            if (c.highQuality && pw::IsDlgButtonChecked(dlg, 4113) != 1) {
                h.Click(h.Centre(pw::GetDlgItem(dlg, 4113)));
                h.Pump();
            }
            TypeInto(dlg, 163, c.factor);
            // The pitch lives in the effect, from one opening to the next.
            // ("Resample" takes the semitones as its factor.)
            if (c.entry != 1) TypeInto(dlg, 164, c.pitch ? c.pitch : "0");
            highQuality = pw::IsDlgButtonChecked(dlg, 4113) == 1;
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(32918);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(highQuality, c.highQuality);
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.channels, c.channels);
        const int64_t n = std::llround(2.0 * c.rate * c.lengthFactor);
        EXPECT_EQ(out.frames, n);
        const int64_t edge = std::min<int64_t>(c.rate / 10, n / 4);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_NEAR(qortest::CrossingsHz(out, ch, edge, n - edge), c.hz, c.hz * 0.003) << ch;
            EXPECT_NEAR(qortest::RmsOf(out, ch, 0, edge), 0.5 / std::sqrt(2.0), 0.05) << ch;
            EXPECT_NEAR(qortest::RmsOf(out, ch, n - edge, n), 0.5 / std::sqrt(2.0), 0.05) << ch;
        }
        Command(32968);
        EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
        CloseProjekt(w, 0);
    }
}

// On an object of a virtual project (the second of two objects over one file),
// "Standard" x 2 and OK: the file stays byte for byte as it was, the first object
// still plays it, the object worked on plays a processed copy beside it that holds
// its window stretched to twice the length at 440 Hz, sounding to its end; Edit >
// Undo gives the object its source back.
// An object over a 48000 Hz file in a 44100 Hz project: "Samplerate Adaption"
// (1840) is offered with "Resample" and sets the factor to 44100 / 48000: the
// entry shows it and the object takes that length; Cancel gives the length back.
TEST_F(TempoPitchEditorRun, SamplerateAdaptionFitsAnObjectOfAnotherRate) {
    const std::string file = dir.File("r48.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 48000 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.3 sine 440 vol 0.4"));
    const std::string w = plat::os::ToWindowsPath(file);
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("rates.VIP", 1, 44100, 44100, folder.c_str());
    ProjektInfo* made = CreateProjekt(&r);
    ASSERT_NE(made, nullptr);
    qortest::AddFixtureObject(HeadOf<SampleInfo>(&made->pi_TrackList), wave, 0, 13230, 0);
    ASSERT_NE(SaveProjektFile(made, folder + "rates.VIP", 1, 0), nullptr);
    DeleteProjekt(made);
    ProjektInfo* song = Open(dir.File("rates.VIP"));
    ASSERT_NE(song, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&song->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    o->ple_Flags |= PLE_SELECTED;
    const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
    bool enabled = false;
    std::string shown;
    double factor = 0;
    int32_t adapted = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        Choose(dlg, 1);  // Resample: the only entry that shows the button
        enabled = pw::IsWindowVisible(pw::GetDlgItem(dlg, 1840)) && pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1840));
        if (enabled) {
            h.Click(h.Centre(pw::GetDlgItem(dlg, 1840)));
            h.Pump();
        }
        shown = Text(dlg, 163);
        factor = d->timeFactor;
        adapted = o->ple_EndZeit - o->ple_StartZeit;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shown, "0.91875");
    EXPECT_NEAR(factor, 44100.0 / 48000.0, 1e-6);
    // While the editor shows the factor the object is that much shorter.
    EXPECT_EQ(adapted, static_cast<int32_t>(std::lround(length * 44100.0 / 48000.0)));
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, length);
}

TEST_F(TempoPitchEditorRun, OnAnObjectOkStretchesAProcessedCopy) {
    ProjektInfo* song = Open(qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(song, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&song->pi_TrackList);
    PlayListEntry* first = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    PlayListEntry* second = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
    ASSERT_TRUE(first && second);
    ProjektInfo* source = second->ple_Source;
    second->ple_Flags |= PLE_SELECTED;
    const std::string a = dir.File("a.wav");
    const std::string before = qortest::ReadWholeFile(a);
    const int32_t position = second->ple_StartZeit, length = second->ple_EndZeit - second->ple_StartZeit;
    // While the editor runs the object plays through the instance, marked with the
    // tempo-pitch play flag, and the offline-preview flag is up; both go after.
    bool markedWhileEditing = false, previewWhileEditing = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        markedWhileEditing = (second->ple_Flags3 & kObj3TempoPitch) != 0;
        previewWhileEditing = OfflinePreviewFlag == 1;
        Choose(dlg, 2);  // Standard
        TypeInto(dlg, 163, "2");
        TypeInto(dlg, 164, "0");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(markedWhileEditing);
    EXPECT_TRUE(previewWhileEditing);
    EXPECT_EQ(OfflinePreviewFlag, 0);
    EXPECT_EQ(first->ple_Flags3 & kObj3TempoPitch, 0u);
    EXPECT_EQ(second->ple_Flags3 & kObj3TempoPitch, 0u);
    EXPECT_TRUE(qortest::ReadWholeFile(a) == before);
    EXPECT_EQ(first->ple_Source, source);
    ASSERT_NE(second->ple_Source, source);
    const std::string copy = plat::os::ToLocalPath(GetProjektFileName(second->ple_Source));
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(a).parent_path());
    const qortest::WavData out = qortest::ReadWav(copy);
    EXPECT_EQ(out.frames, 2 * length);
    EXPECT_NEAR(qortest::CrossingsHz(out, 0, 4410, out.frames - 4410), 440.0, 1.0);
    EXPECT_NEAR(qortest::RmsOf(out, 0, out.frames - 4410, out.frames), 0.4 / std::sqrt(2.0), 0.04);
    EXPECT_EQ(second->ple_StartZeit, position);
    EXPECT_EQ(second->ple_SourceStart, 0);
    // The object plays the whole copy: twice its old length.
    EXPECT_EQ(second->ple_SourceEnd, out.frames);
    EXPECT_EQ(second->ple_EndZeit - second->ple_StartZeit, 2 * length);
    Command(32968);
    PlayListEntry* back = HeadOf<PlayListEntry>(&NextOf(HeadOf<SampleInfo>(&song->pi_TrackList))->si_ObjectList);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ple_Source, source);
    EXPECT_EQ(back->ple_EndZeit - back->ple_StartZeit, length);
    EXPECT_TRUE(qortest::ReadWholeFile(a) == before);
}

// Two selected objects over two files ("Standard" x 2, OK): the first selected one
// (on the first track) plays its own processed copy, twice its length, at its own
// pitch; the other keeps its source and length; both files stay byte for byte, and
// one Edit > Undo gives the first object its source back.
TEST_F(TempoPitchEditorRun, OnTwoSelectedObjectsOkStretchesTheFirstIntoItsOwnCopy) {
    ProjektInfo* song = Open(qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(song, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&song->pi_TrackList);
    PlayListEntry* onB = NextOf(HeadOf<PlayListEntry>(&t0->si_ObjectList));
    PlayListEntry* onA = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
    ASSERT_TRUE(onA && onB);
    struct Expect {
        PlayListEntry* o;
        ProjektInfo* source;
        std::string file, bytes;
        int32_t length;
        double hz;
    };
    std::vector<Expect> objects;
    for (auto [o, name, hz] : {std::tuple{onA, "a.wav", 440.0}, std::tuple{onB, "b.wav", 660.0}}) {
        o->ple_Flags |= PLE_SELECTED;
        objects.push_back({o, o->ple_Source, dir.File(name), qortest::ReadWholeFile(dir.File(name)),
                           o->ple_EndZeit - o->ple_StartZeit, hz});
    }
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 2);  // Standard
        TypeInto(dlg, 163, "2");
        TypeInto(dlg, 164, "0");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    for (const Expect& e : objects) EXPECT_TRUE(qortest::ReadWholeFile(e.file) == e.bytes) << e.file;
    const Expect& first = objects[1];  // onB, on the first track
    ASSERT_NE(first.o->ple_Source, first.source) << "no processed copy";
    const qortest::WavData out = qortest::ReadWav(plat::os::ToLocalPath(GetProjektFileName(first.o->ple_Source)));
    EXPECT_EQ(out.frames, 2 * first.length);
    EXPECT_NEAR(qortest::CrossingsHz(out, 0, 4410, out.frames - 4410), first.hz, 1.0);
    EXPECT_EQ(first.o->ple_EndZeit - first.o->ple_StartZeit, 2 * first.length);
    EXPECT_EQ(objects[0].o->ple_Source, objects[0].source);
    EXPECT_EQ(objects[0].o->ple_EndZeit - objects[0].o->ple_StartZeit, objects[0].length);
    Command(32968);
    SampleInfo* u0 = HeadOf<SampleInfo>(&song->pi_TrackList);
    PlayListEntry* backB = NextOf(HeadOf<PlayListEntry>(&u0->si_ObjectList));
    PlayListEntry* backA = HeadOf<PlayListEntry>(&NextOf(u0)->si_ObjectList);
    ASSERT_TRUE(backA && backB);
    EXPECT_EQ(backA->ple_Source, objects[0].source);
    EXPECT_EQ(backB->ple_Source, objects[1].source);
    EXPECT_EQ(backA->ple_EndZeit - backA->ple_StartZeit, objects[0].length);
    EXPECT_EQ(backB->ple_EndZeit - backB->ple_StartZeit, objects[1].length);
}

// "Monophonic Voice" +12 semitones on a 150 Hz sawtooth through a resonance at
// 900 Hz, OK: the fundamental doubles; with "Formant Factor Correction" checked
// the strongest harmonic between 400 and 3000 Hz stays near the resonance,
// unchecked it moves up an octave with the pitch.
TEST_F(TempoPitchEditorRun, MonophonicVoiceKeepsOrMovesTheFormant) {
    for (bool correction : {true, false}) {
        SCOPED_TRACE(correction ? "correction" : "no correction");
        const std::string file = dir.File(correction ? "voice-kept.wav" : "voice-moved.wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                 " synth 2 sawtooth 150 vol 0.5 bandpass 900 150h gain -n -3"));
        const std::vector<float> in = qortest::ReadSamples(file, file + ".raw");
        const double resonance = qortest::BandPeakHz(in, 0, 22050, 32768, 400, 3000);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        h.AnswerModalWith([&](pw::HWND dlg) {
            Choose(dlg, 6);  // Monophonic Voice
            TypeInto(dlg, 163, "1");
            TypeInto(dlg, 164, "12");
            if ((pw::IsDlgButtonChecked(dlg, 4109) == 1) != correction) {
                h.Click(h.Centre(pw::GetDlgItem(dlg, 4109)));
                h.Pump();
            }
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(32918);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::vector<float> out = qortest::ReadSamples(file, file + ".raw");
        ASSERT_EQ(out.size(), in.size());
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> one(out.size());
            for (size_t i = 0; i < out.size() / 2; ++i) one[2 * i] = one[2 * i + 1] = out[2 * i + ch];
            EXPECT_NEAR(qortest::AutocorrelationHz(one, 22050, 8192), 300.0, 3.0) << ch;
            const double peak = qortest::BandPeakHz(out, ch, 22050, 32768, 400, 3000);
            if (correction) EXPECT_NEAR(peak, resonance, 160.0) << ch;
            else EXPECT_NEAR(peak, 2 * resonance, 320.0) << ch;
        }
        CloseProjekt(w, 0);
    }
}

namespace {

// The strongest frequency between lo and hi (0.5 Hz steps) of a Hann-windowed
// stretch of one channel, by a direct DFT at each candidate.
double EditorChordToneHz(const qortest::WavData& w, int ch, int64_t from, int64_t n, double lo, double hi) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1))) * w.At(from + i, ch);
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        // The phasor turns by one step a frame (renormalised now and then).
        const double c = std::cos(2 * M_PI * f / w.rate), s = std::sin(2 * M_PI * f / w.rate);
        double pr = 1, pi = 0, re = 0, im = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            re += x[i] * pr, im -= x[i] * pi;
            const double nr = pr * c - pi * s;
            pi = pr * s + pi * c, pr = nr;
            if ((i & 1023) == 1023) {
                const double m = std::sqrt(pr * pr + pi * pi);
                pr /= m, pi /= m;
            }
        }
        if (re * re + im * im > bestPower) bestPower = re * re + im * im, best = f;
    }
    return best;
}

}  // namespace

// Every entry of the editor's algorithm list, through OK on a sox-made chord
// (220, 277.18 and 329.63 Hz, one second): stretched by 1.25 and by 0.8, and
// (all but "Resample", which takes its semitones as the factor) shifted by +3
// semitones. The result's length is the factor's within a block; each of the
// three tones (the fundamental for "Monophonic Voice") lies at its frequency
// times the pitch factor (1 / factor for "Resample") within 1 % on both
// channels; no block is silent or repeats the one before it.
TEST_F(TempoPitchEditorRun, EveryEntryStretchesAndShiftsAChord) {
    constexpr int kBlock = 4000;
    const double tones[3] = {220.0, 277.18, 329.63};
    struct Op {
        const char *factor, *pitch;
    };
    const Op ops[] = {{"1.25", "0"}, {"0.8", "0"}, {"1", "3"}};
    int k = 0;
    for (int entry = 1; entry <= 6; ++entry) {
        for (const Op& op : ops) {
            const double factor = std::atof(op.factor), semis = std::atof(op.pitch);
            if (entry == 1 && semis != 0) continue;
            SCOPED_TRACE("entry " + std::to_string(entry) + " factor " + op.factor + " pitch " + op.pitch);
            const double shift = entry == 1 ? 1.0 / factor : std::pow(2.0, semis / 12.0);
            const std::string file = dir.File("chord" + std::to_string(k++) + ".wav");
            ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                     " synth 1 sine 220 sine 277.18 sine 329.63 remix 1,2,3 1,2,3 vol 0.3"));
            ProjektInfo* w = Open(file);
            ASSERT_NE(w, nullptr);
            h.AnswerModalWith([&](pw::HWND dlg) {
                Choose(dlg, entry);
                TypeInto(dlg, 163, op.factor);
                if (entry != 1) TypeInto(dlg, 164, op.pitch);
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
            });
            Command(32918);
            EXPECT_EQ(h.UnansweredModals(), 0);
            const qortest::WavData out = qortest::ReadWav(file);
            ASSERT_EQ(out.channels, 2);
            EXPECT_NEAR(static_cast<double>(out.frames), 44100.0 * factor, kBlock);
            const int64_t window = 16384, from = std::max<int64_t>(0, out.frames / 2 - window / 2);
            ASSERT_GE(out.frames, window);
            for (int ch = 0; ch < 2; ++ch) {
                // "Monophonic Voice" lays its grains at the period of the lowest tone:
                // it keeps the fundamental of a chord, not the tones above it.
                for (double tone : tones) {
                    if (entry == 6 && tone != tones[0]) continue;
                    const double hz = tone * shift;
                    EXPECT_NEAR(EditorChordToneHz(out, ch, from, window, hz * 0.96, hz * 1.04), hz, hz * 0.01)
                        << "tone " << tone << " ch " << ch;
                }
                const double whole = qortest::RmsOf(out, ch, 0, out.frames);
                for (int64_t b = 0; b + kBlock <= out.frames; b += kBlock) {
                    EXPECT_GT(qortest::RmsOf(out, ch, b, b + kBlock), 0.2 * whole) << "block at " << b << " ch " << ch;
                    if (b >= kBlock) {
                        bool same = true;
                        for (int64_t i = 0; i < kBlock && same; ++i) same = out.At(b + i, ch) == out.At(b - kBlock + i, ch);
                        EXPECT_FALSE(same) << "block at " << b << " repeats the one before, ch " << ch;
                    }
                }
            }
            CloseProjekt(w, 0);
        }
    }
}

namespace {

// The program started with the file device as its output, playback without fades.
struct TempoPitchEditorPlay : AppInstanceFixture {
    std::string played;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + played));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
        SetOptionValue(8, 1);
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        SetOptionValue(8, 0);
        AppInstanceFixture::TearDown();
    }
};

}  // namespace

// "&Play / Stop" plays the project through the editor's settings before OK:
// "Standard" at +3 semitones on a 440 Hz tone is heard on the file device at
// 440 x 2^(3/12) Hz on both channels over the tone's length; pressed again it
// stops. "Play Ori&ginal" then plays; "&Play / Stop" pressed during it stops it
// and plays the processed project instead; pressed again it only stops. Cancel
// leaves the file's samples as they were.
TEST_F(TempoPitchEditorPlay, PlayIsHeardWithTheEditorsSettingsAndSwitchesFromTheOriginal) {
    const std::string file = dir.File("tone.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol 0.5"));
    const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string firstPlay = dir.File("first.wav");
    bool heard = false, ended = false, originalPlays = false, switched = false, stoppedAgain = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == 2)
                pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
        TypeAndLeave(dlg, 164, "3");
        h.Click(h.Centre(pw::GetDlgItem(dlg, 189)));
        h.Pump();
        heard = RunUntil([&] { return qortest::WrittenFrames(played) >= 30000; });
        // Pressed again, the button stops its own playback.
        h.Click(h.Centre(pw::GetDlgItem(dlg, 189)));
        h.Pump();
        ended = PlaybackActive == 0;
        h.Pump();
        std::filesystem::copy_file(played, firstPlay, std::filesystem::copy_options::overwrite_existing);
        h.Click(h.Centre(pw::GetDlgItem(dlg, 465)));
        h.Pump();
        originalPlays = PlaybackActive != 0;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 189)));
        h.Pump();
        switched = PlaybackActive != 0;
        h.Click(h.Centre(pw::GetDlgItem(dlg, 189)));
        h.Pump();
        stoppedAgain = PlaybackActive == 0;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(heard) << "the device was given too little";
    EXPECT_TRUE(ended) << "the second press did not stop the play";
    EXPECT_TRUE(originalPlays);
    EXPECT_TRUE(switched) << "Play during Play Original plays the processed project";
    EXPECT_TRUE(stoppedAgain);
    EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
    CloseProjekt(w, 0);
    const qortest::WavData out = qortest::ReadWav(firstPlay);
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.frames, 22050);
    const double hz = 440.0 * std::pow(2.0, 3.0 / 12.0);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        // The first play: the shifted tone over the tone's length.
        EXPECT_NEAR(qortest::CrossingsHz(out, ch, 2000, 20000), hz, hz * 0.01);
        for (int64_t b = 0; b + 2000 <= 22050; b += 2000)
            EXPECT_GT(qortest::RmsOf(out, ch, b, b + 2000), 0.2) << "block at " << b;
    }
}

// "Pre&view" is offered with "Resample" and plays through the editor's effect:
// x 2 on a 440 Hz tone is heard on the file device at 220 Hz on both channels
// from its start; pressed again it stops.
TEST_F(TempoPitchEditorPlay, PreviewPlaysTheResampledProject) {
    const std::string file = dir.File("previewtone.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string heardFile = dir.File("preview-heard.wav");
    bool offered = false, heard = false, ended = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == 1)
                pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
        TypeAndLeave(dlg, 163, "2");
        pw::HWND preview = pw::GetDlgItem(dlg, 3);
        offered = pw::IsWindowVisible(preview) && pw::IsWindowEnabled(preview);
        h.Click(h.Centre(preview));
        h.Pump();
        heard = RunUntil([&] { return qortest::WrittenFrames(played) >= 50000; });
        h.Click(h.Centre(preview));
        h.Pump();
        ended = PlaybackActive == 0;
        h.Pump();
        std::filesystem::copy_file(played, heardFile, std::filesystem::copy_options::overwrite_existing);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(offered);
    EXPECT_TRUE(heard) << "the device was given too little";
    EXPECT_TRUE(ended);
    CloseProjekt(w, 0);
    const qortest::WavData out = qortest::ReadWav(heardFile);
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.frames, 22050);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_NEAR(qortest::CrossingsHz(out, ch, 2000, 20000), 220.0, 220.0 * 0.01);
        for (int64_t b = 0; b + 2000 <= 22050; b += 2000)
            EXPECT_GT(qortest::RmsOf(out, ch, b, b + 4000), 0.2) << "block at " << b;
    }
}

// The space bar plays and stops as "&Play / Stop" does; a change of the factor
// redraws the project's display 200 ms after it (the timer runs, then is gone);
// Cancel gives the window its length back and leaves the file's samples as they
// were.
TEST_F(TempoPitchEditorPlay, TheSpaceBarPlaysAndStopsAndAFactorChangeRedrawsAfterAPause) {
    const std::string file = dir.File("spacetone.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol 0.5"));
    const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ProjektInfo* shown = nullptr;
    int32_t length = 0, stretchedLength = 0;
    bool timerAfterChange = false, timerGone = false, spacePlays = false, spaceStops = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == 2)
                pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
        shown = d->project;
        length = shown->pi_Length;
        pw::HWND fader = pw::GetDlgItem(dlg, 895);
        pw::SendMessage(fader, pw::TBM_SETPOS, 1, 1000);
        pw::SendMessage(dlg, pw::WM_HSCROLL, 0, reinterpret_cast<pw::LPARAM>(fader));
        timerAfterChange = d->redrawTimer != 0;
        stretchedLength = d->project->pi_Length;
        h.Advance(300);
        timerGone = d->redrawTimer == 0;
        pw::SetFocus(fader);
        h.Key(pw::VK_SPACE);
        h.Pump();
        spacePlays = PlaybackActive != 0;
        h.Key(pw::VK_SPACE);
        h.Pump();
        spaceStops = PlaybackActive == 0;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(32918);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(timerAfterChange);
    EXPECT_TRUE(timerGone);
    EXPECT_TRUE(spacePlays);
    EXPECT_TRUE(spaceStops);
    EXPECT_GT(length, 0);
    EXPECT_EQ(stretchedLength, 2 * length);
    // The dialog's virtual view is gone with Cancel (and the wave project it was made
    // from with it): the window shows the file again at its length.
    ASSERT_NE(shown, nullptr);
    const std::vector<pw::HWND> kids = pw::MdiChildren(GetMainFrameClient());
    ASSERT_FALSE(kids.empty());
    auto* now = reinterpret_cast<ProjektInfo*>(pw::GetProp(kids.back(), "QorProject"));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->pi_Length, length);
    EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
    CloseProjekt(now, 0);
}

// "&Play / Stop" on a wave window plays the whole stretched length, as OK would
// write it: a 1 s 440 Hz tone at factor 2 ("Standard") and 1.25 ("Beat Marker
// Slicing") is heard on the file device past its own length at its own pitch, up
// to factor x its length, where the view ends and the play starts again.
TEST_F(TempoPitchEditorPlay, PlayOnAWaveWindowIsHeardOverTheStretchedLength) {
    struct Case {
        int type;
        const char* factor;
        double f;
    };
    for (const Case& c : {Case{2, "2", 2.0}, Case{4, "1.25", 1.25}}) {
        SCOPED_TRACE(c.factor);
        const std::string file = dir.File(std::string("stretchplay") + std::to_string(c.type) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 1 sine 440 vol 0.5"));
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        const int64_t stretched = std::llround(44100 * c.f);
        const std::string heardFile = dir.File(std::string("stretchplay-heard") + std::to_string(c.type) + ".wav");
        bool heard = false;
        int32_t viewLength = 0;
        h.AnswerModalWith([&](pw::HWND dlg) {
            pw::HWND combo = pw::GetDlgItem(dlg, 4073);
            const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i)
                if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == c.type)
                    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
            TypeAndLeave(dlg, 163, c.factor);
            viewLength = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg))->project->pi_Length;
            h.Click(h.Centre(pw::GetDlgItem(dlg, 189)));
            h.Pump();
            heard = RunUntil([&] { return qortest::WrittenFrames(played) >= stretched + 30000; });
            h.Click(h.Centre(pw::GetDlgItem(dlg, 189)));
            h.Pump();
            std::filesystem::copy_file(played, heardFile, std::filesystem::copy_options::overwrite_existing);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        Command(32918);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(viewLength, stretched);
        EXPECT_TRUE(heard) << "the device was given too little";
        CloseProjekt(w, 0);
        const qortest::WavData out = qortest::ReadWav(heardFile);
        ASSERT_EQ(out.channels, 2);
        ASSERT_GE(out.frames, stretched + 20000);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            int64_t quiet = -1, again = -1;
            for (int64_t k = stretched - 4000; k < stretched + 10000 && again < 0; k += 10) {
                const double r = qortest::RmsOf(out, ch, k, k + 100);
                if (quiet < 0 && r < 0.01) quiet = k;
                if (quiet >= 0 && r > 0.1) again = k;
            }
            // Past the file's own length the stretched tone goes on at its pitch ...
            EXPECT_GT(qortest::RmsOf(out, ch, 44100 + 2000, stretched - 3000), 0.15);
            EXPECT_NEAR(qortest::CrossingsHz(out, ch, 44100 + 1000, 44100 + 3500), 440.0, 4.4);
            // ... up to the view's end, where the play starts again.
            EXPECT_NEAR(again, stretched, 200) << "quiet from " << quiet;
        }
    }
}
