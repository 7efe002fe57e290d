// The time stretch dialog through the program, headless: a wave project opened
// from the File menu over a sox-made 1 kHz stereo sine, the offline effect entry
// of time stretching answered as a user fills the dialog, and the file on disk
// measured afterwards (length exact, frequency by zero crossings on both
// channels); the dialog's clamps and fader mappings; Cancel leaves the file as it
// was; the pictures of the dialog for each algorithm; and DSP 4 (command 1559)
// into new projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/stretch/StretchSettings.h"
#include "DSP/stretch/TSPSEngine.h"
#include "ScreenshotSupport.h"
#include "StretchMeasure.h"
#include "StretchFileChecks.h"
#include "app/EffectPlaySupport.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Thread.h"
#include "TestSupport.h"
#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/settings/Settings.h"
#include "app/offline/OfflineCommands.h"
#include "app/offline/TimeStretchPatcher.h"
#include "app/shell/MainFrame.h"
#include "mixer/MixerWindow.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "storage/wave/WaveMarkers.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/LoadSave.h"
#include "fxdialogs/stretch/Dsp4Dialog.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "view/arrangement/Qor4View.h"
#include "edit/wave/OneTrackView.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

struct TimeStretchRun : StartedAppFixture {
    // Each case meets the resampling dialog as a newly started program shows it: the
    // values an earlier case left in it (a range length) would change what it makes.
    void SetUp() override {
        GetDsp4Settings() = Dsp4Settings{};
        StartedAppFixture::SetUp();
    }
    std::string Tone(const std::string& name, double seconds) {
        const std::string out = dir.File(name + ".wav");
        EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(out) + " synth " +
                                 std::to_string(seconds) + " sine 1000 vol 0.5"));
        return out;
    }
    static std::vector<int16_t> Samples(const std::string& file) {
        const std::string raw =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - 2>/dev/null");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    static std::string Bytes(const std::string& file) {
        return qortest::ReadWholeFile(file);
    }
    // The frequency of channel `ch` over frames [from, to) from its rising zero
    // crossings, each placed between its two samples.
    static double CrossingHz(const std::vector<int16_t>& v, int ch, size_t from, size_t to) {
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i) {
            const double a = v[2 * (i - 1) + ch], b = v[2 * i + ch];
            if (a < 0 && b >= 0) {
                const double t = (i - 1) + a / (a - b);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        return crossings > 1 ? (crossings - 1) * 44100.0 / (last - first) : 0.0;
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
    static void Choose(pw::HWND dlg, int entry) {
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
    }
    static void Fader(pw::HWND dlg, int id, int pos) {
        pw::HWND bar = pw::GetDlgItem(dlg, id);
        pw::SendMessage(bar, pw::TBM_SETPOS, 1, pos);
        pw::SendMessage(dlg, pw::WM_HSCROLL, 0, reinterpret_cast<pw::LPARAM>(bar));
    }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    static int FaderPos(pw::HWND dlg, int id) {
        return static_cast<int>(pw::SendMessage(pw::GetDlgItem(dlg, id), pw::TBM_GETPOS, 0, 0));
    }
    // Runs the effect entry of type 15 on the file's project with `fill` as the user.
    int Stretch(ProjektInfo* w, const std::function<void(pw::HWND)>& fill) {
        h.AnswerModalWith(fill);
        const int r = ApplyOfflineEffect(w, 15, 0, 0, 0, nullptr);
        EXPECT_EQ(h.UnansweredModals(), 0);
        return r;
    }
};

}  // namespace

// 1.25 with "Standard": 12.5 s at 1 kHz on both channels; the real-time buffer
// size is held at 16000 while the dialog runs. Then 2 with "Standard" doubles the
// length again at 1 kHz, and +12 semitones at factor 1 doubles the frequency.
TEST_F(TimeStretchRun, StretchAndPitchShiftTheFile) {
    const std::string file = Tone("tone", 10.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    EngineSettings& es = GetEngineSettings();
    const int32_t saved = es.RealTimeBufferSize;
    es.RealTimeBufferSize = 20000;
    int32_t whileOpen = 0;
    std::string caption;
    Stretch(w, [&](pw::HWND dlg) {
        whileOpen = es.RealTimeBufferSize;
        caption = pw::GetWindowString(dlg);
        Choose(dlg, 1);  // "Standard"
        TypeInto(dlg, 163, "1.25");
        Click(dlg, pw::IDOK);
    });
    EXPECT_EQ(whileOpen, 16000);
    EXPECT_EQ(es.RealTimeBufferSize, 20000);
    es.RealTimeBufferSize = saved;
    EXPECT_EQ(caption, "Resampling / Time Stretching / Pitch Shifting - destructive");
    EXPECT_EQ(StretchDialogSettings.mode, 3);
    EXPECT_EQ(StretchDialogSettings.algorithm, 1);
    EXPECT_DOUBLE_EQ(StretchDialogSettings.timeFactor, 1.25);

    std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), 2u * 551250);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(CrossingHz(out, ch, 22050, 529200), 1000.0, 5.0) << ch;

    Stretch(w, [&](pw::HWND dlg) {
        Choose(dlg, 1);
        TypeInto(dlg, 163, "2");
        Click(dlg, pw::IDOK);
    });
    out = Samples(file);
    ASSERT_EQ(out.size(), 2u * 1102500);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(CrossingHz(out, ch, 22050, 1080450), 1000.0, 5.0) << ch;

    Stretch(w, [&](pw::HWND dlg) {
        Choose(dlg, 1);
        TypeInto(dlg, 163, "1");
        TypeInto(dlg, 164, "12");
        Click(dlg, pw::IDOK);
    });
    out = Samples(file);
    ASSERT_EQ(out.size(), 2u * 1102500);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(CrossingHz(out, ch, 22050, 1080450), 2000.0, 10.0) << ch;
}

// Cancel after edits leaves the file byte for byte as it was.
TEST_F(TimeStretchRun, CancelLeavesTheFile) {
    const std::string file = Tone("keep", 2.0);
    const std::string before = Bytes(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Stretch(w, [&](pw::HWND dlg) {
                  Choose(dlg, 2);
                  TypeInto(dlg, 163, "1.7");
                  Click(dlg, pw::IDCANCEL);
              }),
              0);
    EXPECT_EQ(Bytes(file), before);
}

// The dialog's rules: the factor's limits by mode and algorithm, the pitch in
// resampling, the fader mappings, the crossfade limits and Reset.
TEST_F(TimeStretchRun, FactorPitchFadersAndCrossfadeFollowTheirRules) {
    const std::string file = Tone("rules", 1.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::vector<std::string> seen, getLength;
    std::vector<int32_t> quality;
    int pitchFader = -1;
    double thirty = 0;
    const size_t modalsBefore = h.Modals().size();
    // Help hands its command to the main window (kept here: the main window would show
    // its help page).
    std::vector<pw::WPARAM> posted;
    auto savedPost = GetAppHooks().postToMainWindow;
    GetAppHooks().postToMainWindow = [&](uint32_t msg, uintptr_t wp, intptr_t l) {
        if (msg == pw::WM_COMMAND) posted.push_back(wp);
        if (msg == pw::WM_COMMAND && wp == 57670) return true;
        return savedPost ? savedPost(msg, wp, l) : true;
    };
    Stretch(w, [&](pw::HWND dlg) {
        auto* d = static_cast<CResam*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        Choose(dlg, 1);  // Standard, mode 3
        TypeInto(dlg, 163, "0.05");
        seen.push_back(Text(dlg, 163));
        Choose(dlg, 2);  // Smooth
        TypeInto(dlg, 163, "0.05");
        seen.push_back(Text(dlg, 163));
        Choose(dlg, 0);  // Resample, mode 1
        TypeInto(dlg, 164, "12");
        seen.push_back(Text(dlg, 163));
        pitchFader = FaderPos(dlg, 896);
        TypeInto(dlg, 164, "30");
        seen.push_back(Text(dlg, 164));
        thirty = d->timeFactor;
        Choose(dlg, 1);
        for (int p : {0, 5000, 10000}) {
            Fader(dlg, 895, p);
            seen.push_back(Text(dlg, 163));
        }
        for (const char* c : {"50", "5000"}) {
            TypeInto(dlg, 4112, c);
            seen.push_back(Text(dlg, 4112));
        }
        Click(dlg, 115);  // Reset
        seen.push_back(Text(dlg, 163));
        seen.push_back(Text(dlg, 164));
        // "Get Length": the range's length within 200 .. 3000; without a range the
        // message and the crossfade kept.
        for (int32_t length : {1000, 100, 20000, 0}) {
            w->pi_RangeInfo.ri_Left = 500;
            w->pi_RangeInfo.ri_Right = 500 + length;
            if (length == 0) h.AnswerModal(pw::IDOK);
            Click(dlg, 175);
            getLength.push_back(Text(dlg, 4112));
        }
        // The quality boxes set their settings to 24 or 0.
        for (int id : {466, 467})
            for (int press = 0; press < 2; ++press) {
                Click(dlg, id);
                quality.push_back(pw::IsDlgButtonChecked(dlg, id) == 1 ? 24 : 0);
                quality.push_back(id == 466 ? StretchDialogSettings.processingQuality : StretchDialogSettings.realtimeQuality);
            }
        Click(dlg, 57670);  // Help
        // A crossfade of 0 that reaches OK becomes 900.
        pw::SetDlgItemText(dlg, 4112, "0");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0.5", "0.2", "0.5", "28.00", "0.500", "1.000", "2.000", "200", "3000",
                                              "1.00", "0.00"}));
    GetAppHooks().postToMainWindow = savedPost;
    EXPECT_EQ(getLength, (std::vector<std::string>{"1000", "200", "3000", "3000"}));
    bool noRange = false;
    for (size_t k = modalsBefore; k < h.Modals().size(); ++k)
        noRange |= h.Modals()[k].text.find("No range marked!") != std::string::npos;
    EXPECT_TRUE(noRange);
    // Each press toggles its box, and the setting follows the box.
    ASSERT_EQ(quality.size(), 8u);
    for (size_t k = 0; k < 8; k += 2) EXPECT_EQ(quality[k + 1], quality[k]) << k;
    EXPECT_EQ(quality[2], 24 - quality[0]);
    EXPECT_EQ(quality[6], 24 - quality[4]);
    EXPECT_EQ(posted, (std::vector<pw::WPARAM>{57670}));
    EXPECT_EQ(pitchFader, 10000);
    EXPECT_NEAR(thirty, std::pow(2.0, -28.0 / 12.0), 1e-5);
    EXPECT_EQ(StretchDialogSettings.crossfadeMs, 900);
    EXPECT_EQ(LastStretchCrossfade, 900);
}

// The dialog with each algorithm's controls, for review.
TEST_F(TimeStretchRun, ScreenshotsOfEachAlgorithm) {
    const std::string file = Tone("shots", 1.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const char* names[6] = {"resample", "standard", "smooth", "slicing", "beatstretch", "voice"};
    Stretch(w, [&](pw::HWND dlg) {
        for (int i = 0; i < 6; ++i) {
            Choose(dlg, i);
            qortest::Screenshot(h, dlg, std::string("stretch-110-") + names[i], qortest::ShotCheck::Drawn);
        }
        Click(dlg, pw::IDCANCEL);
    });
}

namespace {

// The values of a project's first track, interleaved as stored.
std::vector<int16_t> Dsp4Values(ProjektInfo* pi) {
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    std::vector<int16_t> v;
    VPointer* vp = t ? CreateSamplePointer(t, 0, VP_READ, "T", 1, 0) : nullptr;
    for (int64_t i = 0; vp && i < t->si_Size; ++i) v.push_back(static_cast<int16_t>(ReadPointerValue(vp)));
    if (vp) DeleteVPointer(vp);
    return v;
}

ProjektInfo* Dsp4Result(const std::string& folder, const char* stem) {
    for (const char* ext : {".HDP", ".RAP"})
        if (ProjektInfo* p = FindProjekt((std::string(stem) + ext).c_str(), 1, 0, folder.c_str())) return p;
    return nullptr;
}

}  // namespace

// Command 1559: "Resampling 1" x 2 makes a project at 88200 Hz of twice the
// length; +12 halftones read about 2 with "Pitch Shifting" and about 0.5 with
// "Resampling 2"; "Pitch Shifting" by them keeps the tone's duration and
// doubles its frequency at the new rate; a float project is refused.
TEST_F(TimeStretchRun, ScreenshotDsp4ResamplesAndShiftsIntoNewProjects) {
    const std::string file = Tone("dsp4", 1.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string folder = w->pi_Folder;
    std::string up, down;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 173);
        TypeInto(dlg, 164, "12");
        up = Text(dlg, 163);
        Click(dlg, 172);
        TypeInto(dlg, 164, "12");
        down = Text(dlg, 163);
        Click(dlg, 171);
        TypeInto(dlg, 163, "2");
        EXPECT_EQ(Text(dlg, 168), "88200");
        EXPECT_EQ(Text(dlg, 166), "88200");
        qortest::Screenshot(h, dlg, "stretch-1559-dsp4", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDOK);
    });
    Command(1559);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_NEAR(std::atof(up.c_str()), 2.0, 1e-4);
    EXPECT_NEAR(std::atof(down.c_str()), 0.5, 1e-4);
    ProjektInfo* r = Dsp4Result(folder, "RESAMPLE");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pi_SampleRate, 88200);
    EXPECT_EQ(r->pi_Length, 88200);
    std::vector<int16_t> v = Dsp4Values(r);
    ASSERT_EQ(v.size(), 2u * 88200);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(CrossingHz(v, ch, 2000, 86000) * 2.0, 1000.0, 2.0) << ch;

    ActivateProjekt(w, 1);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 173);
        TypeInto(dlg, 164, "12");
        Click(dlg, pw::IDOK);
    });
    Command(1559);
    ProjektInfo* p = Dsp4Result(folder, "RESAMPLE1");
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->pi_SampleRate, 88199, 1);
    EXPECT_EQ(p->pi_Length, static_cast<int32_t>(44100 * std::pow(1.0594631, 12)));
    v = Dsp4Values(p);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(CrossingHz(v, ch, 8000, 80000) * p->pi_SampleRate / 44100.0, 2000.0, 10.0) << ch;
}

// "Time Stretching" of an 8-bit project splices: twice the length at the same
// rate and the same pitch on both channels, the segments as long as the range
// length typed.
TEST_F(TimeStretchRun, Dsp4StretchesAnEightBitProjectBySplices) {
    const std::string file = dir.File("eight.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 8 " + qortest::Quote(file) + " synth 1 sine 1000 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_ElementBytes, 1);
    const std::string folder = w->pi_Folder;
    std::string noRangeLength;
    bool fftBefore = false, fftAfter = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 174);
        // "Get Length" without a range: the message and the length kept; with the
        // range marked: its length.
        w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
        h.AnswerModal(pw::IDOK);
        Click(dlg, 175);
        noRangeLength = Text(dlg, 4112);
        w->pi_RangeInfo.ri_Left = 1000;
        w->pi_RangeInfo.ri_Right = 1441;
        Click(dlg, 175);
        // The FFT switch is kept in the settings.
        fftBefore = GetDsp4Settings().fftOn;
        Click(dlg, 327);
        fftAfter = GetDsp4Settings().fftOn;
        // -12 halftones: twice the length (the halftone field sets the factor
        // again whenever it loses the focus).
        TypeInto(dlg, 164, "-12");
        Click(dlg, pw::IDOK);
    });
    const size_t modalsBefore = h.Modals().size();
    Command(1559);
    EXPECT_EQ(h.UnansweredModals(), 0);
    bool noRange = false;
    for (size_t k = modalsBefore; k < h.Modals().size(); ++k)
        noRange |= h.Modals()[k].text.find("No range marked!") != std::string::npos;
    EXPECT_TRUE(noRange);
    EXPECT_EQ(noRangeLength, std::to_string(Dsp4Settings{}.rangeLength));
    EXPECT_EQ(GetDsp4Settings().rangeLength, 441);
    EXPECT_NE(fftBefore, fftAfter);
    ProjektInfo* r = Dsp4Result(folder, "RESAMPLE");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pi_SampleRate, 44100);
    EXPECT_EQ(r->pi_Length, 88200);
    const std::vector<int16_t> v = Dsp4Values(r);
    ASSERT_EQ(v.size(), 2u * 88200);
    // Every seam joins 441-frame segments (10 periods of the tone): no phase jump.
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(CrossingHz(v, ch, 1000, 86000), 1000.0, 2.0) << ch;
    size_t silent = 0;
    for (size_t i = 0; i < 2 * 86000; ++i) silent += v[i] == 0;
    EXPECT_LT(silent, 2u * 86000 / 50);
}

// A float project is refused with a message before any project is made.
TEST_F(TimeStretchRun, Dsp4RefusesAFloatProject) {
    const std::string file = dir.File("float.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -e floating-point -b 32 " + qortest::Quote(file) +
                             " synth 0.5 sine 1000 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string folder = w->pi_Folder;
    bool messaged = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 171);
        TypeInto(dlg, 163, "2");
        Click(dlg, pw::IDOK);
    });
    h.AnswerModalWith([&](pw::HWND box) {
        messaged = true;
        pw::SendMessage(box, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(1559);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(messaged);
    EXPECT_EQ(Dsp4Result(folder, "RESAMPLE"), nullptr);
}

namespace {

// The bytes of the first chunk `id` of a RIFF file, empty when there is none.
std::string PatchedChunk(const std::string& bytes, const char* id) {
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                              static_cast<uint8_t>(bytes[at + 6]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
        if (bytes.compare(at, 4, id) == 0) return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

int32_t PatchedLe32(const std::string& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                static_cast<uint8_t>(b[at + 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

}  // namespace

// Offline effect 23 opens the patcher on the file: no tempo shows "---" and 120;
// "Standard" with a Wave BPM of 300 writes patch code 2 and 240 BPM into the
// file's tempo record, removes its "Beat" markers, keeps its sound and reopens
// it; a Wave BPM of -5 writes 0; the buffer size is held at 16000 meanwhile.
TEST_F(TimeStretchRun, ScreenshotPatcherWritesAlgorithmAndTempoIntoTheFile) {
    const std::string file = Tone("patch", 2.0);
    const std::vector<int16_t> sound = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    for (int32_t p : {10000, 20000, 30000}) AddBeatKindMarker(w, p, 4);
    ASSERT_EQ(CountBeatMarkers(w, 0, 0, 0), 3);
    const std::string name = w->pi_Name, folder = w->pi_Folder;
    EngineSettings& es = GetEngineSettings();
    const int32_t saved = es.RealTimeBufferSize;
    es.RealTimeBufferSize = 20000;
    ASSERT_EQ(ApplyOfflineEffect(w, 23, 0, 0, 0, nullptr), 1);
    pw::HWND p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(IsPatcherOpen());
    EXPECT_EQ(es.RealTimeBufferSize, 16000);
    EXPECT_EQ(Text(p, 179), "---");
    EXPECT_EQ(Text(p, 177), "120");
    EXPECT_EQ(Text(p, pw::IDOK), "&Patch");
    qortest::Screenshot(h, p, "stretch-2197-patcher", qortest::ShotCheck::Drawn);
    Click(p, 462);
    TypeInto(p, 179, "300");
    Click(p, pw::IDOK);
    EXPECT_EQ(GetPatcherWindow(), nullptr);
    EXPECT_EQ(es.RealTimeBufferSize, 20000);
    es.RealTimeBufferSize = saved;
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::string vrek = PatchedChunk(Bytes(file), "vrek");
    ASSERT_GE(vrek.size(), 128u);
    EXPECT_EQ(PatchedLe32(vrek, 16), 240);
    EXPECT_EQ(PatchedLe32(vrek, 124) & 0xFF, 2);
    EXPECT_EQ(Samples(file), sound);
    ProjektInfo* again = FindProjekt(name.c_str(), 1, 0, folder.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CountBeatMarkers(again, 0, 0, 0), 0);
    // The reopened project read the tempo record from the patched file.
    const VrekRecord* back = GetVrekRecord(again, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_DOUBLE_EQ(GetTempoValue(back, 0), 240.0);
    EXPECT_EQ(back->vr_Bytes[124], 2);

    ASSERT_EQ(ApplyOfflineEffect(again, 23, 0, 0, 0, nullptr), 1);
    p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(p, 179), "240");
    EXPECT_EQ(pw::IsDlgButtonChecked(p, 462), 1u);  // the file's algorithm
    TypeInto(p, 179, "-5");
    Click(p, pw::IDOK);
    EXPECT_EQ(PatchedLe32(PatchedChunk(Bytes(file), "vrek"), 16), 0);
}

namespace {

// Answers the next message box with `button`, keeping its text.
void AnswerBox(pw::Harness& h, std::string* text, int button) {
    h.AnswerModalWith([text, button](pw::HWND box) {
        for (pw::HWND c = pw::GetWindow(box, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT)) {
            const std::string s = pw::GetWindowString(c);
            if (s.size() > text->size() && pw::GetDlgCtrlID(c) != button) *text = s;
        }
        pw::SendMessage(box, pw::WM_COMMAND, static_cast<pw::WPARAM>(button), 0);
    });
}

pw::HWND ViewOf(ProjektInfo* pi) { return pi && pi->pi_View ? static_cast<CQor4View*>(pi->pi_View)->Handle() : nullptr; }

}  // namespace

// A tempo record out of range shows "---" and 120, an unknown patch code keeps
// the algorithm; without an algorithm OK only says so; "Beat Marker Stretching"
// is refused without beat markers and with two of them more than 400000 samples
// apart, and keeps them when it patches.
TEST_F(TimeStretchRun, PatcherRefusesWhatItCannotPatchAndKeepsBeatMarkers) {
    const std::string file = Tone("refuse", 10.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string name = w->pi_Name, folder = w->pi_Folder;
    // Once open and closed, so that the first opening's defaults lie behind.
    ASSERT_EQ(ApplyOfflineEffect(w, 23, 0, 0, 0, nullptr), 1);
    ClosePatcher(false);
    VrekRecord* rec = GetVrekRecord(w, 1);
    ASSERT_NE(rec, nullptr);
    SetTempoValue(rec, 300.0, false);
    rec->vr_Bytes[124] = 9;
    StretchDialogSettings.algorithm = 0;
    ASSERT_EQ(ApplyOfflineEffect(w, 23, 0, 0, 0, nullptr), 1);
    pw::HWND p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(p, 179), "---");
    EXPECT_EQ(Text(p, 177), "120");
    EXPECT_EQ(StretchDialogSettings.algorithm, 0);
    EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(p, pw::IDOK)));

    const std::string before = Bytes(file);
    std::string said;
    AnswerBox(h, &said, pw::IDOK);
    pw::SendMessage(p, pw::WM_COMMAND, pw::IDOK, 0);
    h.Pump();
    EXPECT_EQ(said, "No algorithm was selected!");
    EXPECT_EQ(GetPatcherWindow(), p);

    Click(p, 514);  // Beat Marker Stretching
    EXPECT_EQ(StretchDialogSettings.algorithm, 5);
    EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(p, pw::IDOK)));
    said.clear();
    AnswerBox(h, &said, pw::IDOK);
    pw::SendMessage(p, pw::WM_COMMAND, pw::IDOK, 0);
    h.Pump();
    EXPECT_NE(said.find("No Beat Markers"), std::string::npos) << said;

    for (int32_t at : {10000, 20000, 420001}) AddBeatKindMarker(w, at, 4);
    Click(p, 514);
    EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(p, pw::IDOK)));
    said.clear();
    AnswerBox(h, &said, pw::IDOK);
    pw::SendMessage(p, pw::WM_COMMAND, pw::IDOK, 0);
    h.Pump();
    EXPECT_NE(said.find("Not enough Beat Markers"), std::string::npos) << said;
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Bytes(file), before);
    EXPECT_EQ(GetPatcherWindow(), p);

    AddBeatKindMarker(w, 220000, 4);  // now no two more than 400000 apart
    Click(p, pw::IDOK);
    EXPECT_EQ(GetPatcherWindow(), nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(PatchedLe32(PatchedChunk(Bytes(file), "vrek"), 124) & 0xFF, 5);
    ProjektInfo* again = FindProjekt(name.c_str(), 1, 0, folder.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CountBeatMarkers(again, 0, 0, 0), 4);
}

// A file used by another project asks first (No keeps the patcher closed, and a
// refusal leaves it usable); while the patcher is open no project window closes
// and a command its buttons carry reaches it; focusing another wave project's
// view patches the file and moves the patcher there, but not straight back to
// the project it left, and not when the file cannot be patched.
TEST_F(TimeStretchRun, PatcherAsksForAFileInUseAndFollowsTheFocus) {
    const std::string fa = Tone("fa", 1.0), fb = Tone("fb", 1.0);
    ProjektInfo* a = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(fa), false, qortest::OpenWindow::Newest);
    ASSERT_NE(a, nullptr);
    ProjektInfo* b = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(fb), false, qortest::OpenWindow::Newest);
    ASSERT_NE(b, nullptr);
    const std::string nameA = a->pi_Name, folder = a->pi_Folder;

    SampleInfo* t = HeadOf<SampleInfo>(&a->pi_TrackList);
    ASSERT_NE(t, nullptr);
    t->si_Users += 1;
    std::string asked;
    AnswerBox(h, &asked, pw::IDNO);
    EXPECT_EQ(ApplyOfflineEffect(a, 23, 0, 0, 0, nullptr), 0);
    EXPECT_FALSE(IsPatcherOpen());
    EXPECT_NE(asked.find("while in use by other projects"), std::string::npos) << asked;
    asked.clear();
    AnswerBox(h, &asked, pw::IDYES);
    EXPECT_EQ(ApplyOfflineEffect(a, 23, 0, 0, 0, nullptr), 1);
    EXPECT_TRUE(IsPatcherOpen());
    EXPECT_EQ(h.UnansweredModals(), 0);
    t->si_Users -= 1;
    pw::HWND p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);

    // The window of b stays; Reset from the main frame resets the patcher's factor.
    pw::HWND frameB = static_cast<pw::HWND>(b->pi_Window);
    ASSERT_NE(frameB, nullptr);
    pw::SendMessage(frameB, pw::WM_SYSCOMMAND, pw::SC_CLOSE, 0);
    h.Pump();
    EXPECT_TRUE(pw::IsWindow(frameB));
    Click(p, 462);  // Standard
    TypeInto(p, 163, "1.5");
    Command(115);
    EXPECT_EQ(Text(p, 163), "1.00");

    // Focus on b: a is patched and reopened, the patcher moves to b.
    pw::SetFocus(ViewOf(b));
    h.Pump();
    EXPECT_EQ(PatchedLe32(PatchedChunk(Bytes(fa), "vrek"), 124) & 0xFF, 2);
    EXPECT_EQ(GetPatcherProject(), b);
    EXPECT_EQ(StretchDialogSettings.algorithm, 0);  // b's file names none
    ProjektInfo* a2 = FindProjekt(nameA.c_str(), 1, 0, folder.c_str());
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(ViewOf(a2), nullptr);

    // Back on a at once: the patcher stays on b.
    pw::SetFocus(ViewOf(b));
    h.Pump();
    pw::SetFocus(ViewOf(a2));
    h.Pump();
    EXPECT_EQ(GetPatcherProject(), b);
    EXPECT_EQ(h.UnansweredModals(), 0);

    // Later: b's file names no algorithm, so it cannot be patched and the
    // patcher stays on b, which is made the current project again.
    h.Advance(1100);
    std::string said;
    pw::SetFocus(ViewOf(b));
    h.Pump();
    AnswerBox(h, &said, pw::IDOK);
    pw::SetFocus(ViewOf(a2));
    h.Pump();
    EXPECT_EQ(said, "No algorithm was selected!");
    EXPECT_EQ(GetPatcherProject(), b);
    EXPECT_EQ(GI->gi_CurrentProject, b);
    ClosePatcher(false);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// A file whose folder cannot be written asks the read-only-medium question before
// the patcher opens; No keeps the patcher closed and leaves it usable. Tests run
// as root, whom every permission bit lets write, so the folder is made immutable
// (the kernel refuses writes into it to root too); where that cannot be done the
// case is skipped.
TEST_F(TimeStretchRun, PatcherAsksBeforePatchingAFileOnAReadOnlyMedium) {
    const std::string folder = dir.File("medium");
    ASSERT_EQ(qortest::Shell("mkdir -p " + qortest::Quote(folder) + "; echo $?"), "0\n");
    const std::string file = Tone("medium/locked", 1.0);
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(pi, nullptr);
    struct Immutable {
        std::string path;
        bool on = false;
        ~Immutable() {
            if (on) qortest::Shell("chattr -i " + qortest::Quote(path) + " 2>&1");
        }
    } lock{folder};
    lock.on = qortest::Shell("chattr +i " + qortest::Quote(folder) + " >/dev/null 2>&1; echo $?") == "0\n";
    if (!lock.on || !IsReadOnlyMedium(folder)) GTEST_SKIP() << "no folder can be made unwritable here";
    EXPECT_FALSE(IsReadOnlyMedium(dir.Path()));
    std::string asked;
    AnswerBox(h, &asked, pw::IDNO);
    EXPECT_EQ(ApplyOfflineEffect(pi, 23, 0, 0, 0, nullptr), 0);
    EXPECT_FALSE(IsPatcherOpen());
    EXPECT_NE(asked.find("readonly medium"), std::string::npos) << asked;
    EXPECT_EQ(h.UnansweredModals(), 0);
    // The refusal left the patcher usable: once the folder can be written it opens.
    qortest::Shell("chattr -i " + qortest::Quote(folder) + " 2>&1");
    lock.on = false;
    EXPECT_EQ(ApplyOfflineEffect(pi, 23, 0, 0, 0, nullptr), 1);
    EXPECT_TRUE(IsPatcherOpen());
    ClosePatcher(false);
}

// A "StudioBuffer" in the settings file that is no block size (here negative) is
// refused at start-up with a message naming it, and the engines use 4000.
using StretchStartup = AppInstanceFixture;
TEST_F(StretchStartup, AStudioBufferThatIsNoBlockSizeIsRefusedAndFourThousandUsed) {
    qortest::WriteTextFile(options.settingsFile,
                           "[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\nStudioBuffer=-5\r\n");
    std::string said;
    AnswerBox(h, &said, pw::IDOK);
    ASSERT_TRUE(InitInstance(options));
    EXPECT_NE(said.find("StudioBuffer=-5"), std::string::npos) << said;
    EXPECT_EQ(StudioBufferFrames(), 4000);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Text that is no number counts as 0 in every numeric field of 110 and of DSP 4:
// it is clamped or ignored, and no field ever shows an infinite or undefined value.
TEST_F(TimeStretchRun, TextThatIsNoNumberIsClampedNeverDividedBy) {
    const std::string file = Tone("words", 1.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    auto finite = [](pw::HWND dlg, std::initializer_list<int> ids) {
        std::string bad;
        for (int id : ids) {
            std::string t = Text(dlg, id);
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (t.find("inf") != std::string::npos || t.find("nan") != std::string::npos)
                bad += std::to_string(id) + "=" + t + " ";
        }
        return bad;
    };
    std::vector<std::string> bad, seen;
    double factor = 0;
    Stretch(w, [&](pw::HWND dlg) {
        auto* d = static_cast<CResam*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        Choose(dlg, 1);  // Standard
        for (int id : {163, 164, 170, 177, 178, 4112}) {
            TypeInto(dlg, id, "x");
            seen.push_back(id == 164 ? std::to_string(d->pitchSemitones) : Text(dlg, id));
            bad.push_back(finite(dlg, {163, 164, 168, 170, 177, 178, 4112}));
        }
        TypeInto(dlg, 178, "60");  // after an old tempo of "x"
        bad.push_back(finite(dlg, {163, 164, 168, 170, 177, 178, 4112}));
        factor = d->timeFactor;
        Click(dlg, pw::IDCANCEL);
    });
    EXPECT_EQ(seen[0], "0.5");
    EXPECT_EQ(seen[1], "0.000000");
    EXPECT_EQ(seen[5], "200");
    EXPECT_GE(factor, 0.5);
    EXPECT_LE(factor, 2.0);
    for (const std::string& b : bad) EXPECT_EQ(b, "");

    bad.clear();
    std::string dspFactor;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 171);
        TypeInto(dlg, 163, "2");
        for (int id : {163, 164, 166, 168, 170, 177, 178, 4112, 329}) {
            TypeInto(dlg, id, "x");
            bad.push_back(finite(dlg, {163, 164, 166, 168, 170, 177, 178}));
        }
        TypeInto(dlg, 178, "60");  // after an old tempo of "x"
        bad.push_back(finite(dlg, {163, 164, 166, 168, 170, 177, 178}));
        dspFactor = Text(dlg, 163);
        Click(dlg, pw::IDCANCEL);
    });
    Command(1559);
    EXPECT_EQ(h.UnansweredModals(), 0);
    for (const std::string& b : bad) EXPECT_EQ(b, "");
    EXPECT_GT(std::atof(dspFactor.c_str()), 0.0) << dspFactor;
}

// "Preview" stretches the start of the range into the preview project and plays
// it (a second press stops it); unchanged settings play that preview again
// instead of computing it anew.
TEST_F(TimeStretchRun, PreviewStretchesTheStartOfTheRange) {
    const std::string file = Tone("preview", 2.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const float savedTime = GetSettings().PreViewTime;
    GetSettings().PreViewTime = 1.0f;
    w->pi_RangeInfo.ri_Left = 0;
    w->pi_RangeInfo.ri_Right = w->pi_Length;
    ProjektInfo* preview = nullptr;
    int32_t previewLength = 0;
    bool played = false, stopped = false, again = false, same = false;
    std::vector<int16_t> values;
    Stretch(w, [&](pw::HWND dlg) {
        Choose(dlg, 1);  // Standard
        TypeInto(dlg, 163, "1.25");
        Click(dlg, 3);
        preview = GetPreviewProjekt();
        played = PlaybackActive != 0;
        if (preview) {
            previewLength = preview->pi_Length;
            values = Dsp4Values(preview);
        }
        Click(dlg, 3);  // stops
        for (int i = 0; i < 100 && PlaybackActive; ++i) h.Advance(100);
        stopped = PlaybackActive == 0;
        Click(dlg, 3);  // the same settings: the same preview again
        again = PlaybackActive != 0;
        same = GetPreviewProjekt() == preview && preview && preview->pi_Length == previewLength;
        Click(dlg, 3);
        for (int i = 0; i < 100 && PlaybackActive; ++i) h.Advance(100);
        Click(dlg, pw::IDCANCEL);
    });
    GetSettings().PreViewTime = savedTime;
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(played);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(again);
    EXPECT_TRUE(same);
    EXPECT_EQ(previewLength, 55125);
    ASSERT_EQ(values.size(), 2u * 55125);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(CrossingHz(values, ch, 4410, 50000), 1000.0, 5.0) << ch;
}

// "Play / Stop" prelistens the range through the global engine on the file
// device: 1.25 with "Standard" sounds 2.5 s of the 2 s range at 1 kHz, +7
// semitones at factor 1 keeps the 2 s at 1498.3 Hz, on both channels; a second
// press stops it and the controls it disabled come back. A mono file sliced at
// its "Beat" markers with +7 semitones sounds a fifth higher on both channels
// (its pitched mono slices are resampled, not left silent).
TEST_F(TimeStretchRun, PlayPrelistensTheRangeThroughTheGlobalEngine) {
    struct Case {
        const char* name;
        const char* factor;
        const char* pitch;
        double seconds, hz;  // seconds < 0: slices with gaps, no length to check
        int entry, lockedId;
        bool mono;
    };
    for (const Case& c : {Case{"stretch", "1.25", "0", 2.5, 1000.0, 1, 4112, false},
                          Case{"pitch", "1", "7", 2.0, 1498.3, 1, 4112, false},
                          Case{"slicing", "1", "7", -1.0, 1498.3, 3, 4111, true}}) {
        SCOPED_TRACE(c.name);
        struct Backend {
            const std::string saved = plat::audio::OutputBackendSpec();
            ~Backend() { plat::audio::SelectOutputBackend(saved); }
        } backend;
        const std::string out = dir.File(std::string("prelisten-") + c.name + ".wav");
        // Paced: the prelisten plays on in silence after its range until it is
        // stopped, and an unpaced file device would write gigabytes meanwhile.
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x8:" + out));
        InitAudioDeviceLayer();
        std::string file = dir.File(std::string("pre-") + c.name + ".wav");
        if (c.mono)
            ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 2 sine 1000 vol 0.5"));
        else
            file = Tone(std::string("pre-") + c.name, 2.0);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        w->pi_RangeInfo.ri_Left = 0;
        w->pi_RangeInfo.ri_Right = w->pi_Length;
        if (c.entry == 3)
            for (int32_t p = 11025; p < w->pi_Length; p += 11025) AddBeatKindMarker(w, p, 4);
        bool played = false, stopped = false, lockedWhilePlaying = false, backAfter = false;
        const double heard = c.seconds > 0 ? c.seconds : 2.0;
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, c.entry);
            TypeInto(dlg, 163, c.factor);
            TypeInto(dlg, 164, c.pitch);
            Click(dlg, 189);
            played = PlaybackActive != 0;
            lockedWhilePlaying = !pw::IsWindowEnabled(pw::GetDlgItem(dlg, c.lockedId));
            const uint32_t t0 = plat::os::GetTickCount();
            while (PlaybackActive && qortest::WrittenFrames(out) < static_cast<int64_t>((heard + 1.0) * 44100) &&
                   plat::os::GetTickCount() - t0 < 30000) {
                h.Pump();
                plat::os::Sleep(1);
            }
            Click(dlg, 189);
            for (int i = 0; i < 100 && PlaybackActive; ++i) h.Advance(100);
            stopped = PlaybackActive == 0;
            backAfter = pw::IsWindowEnabled(pw::GetDlgItem(dlg, c.lockedId));
            Click(dlg, pw::IDCANCEL);
        });
        CloseAllAudioOutUnits();
        EXPECT_TRUE(GlobalEngine().workBlock.empty());  // the prelisten's buffers went with it
        EXPECT_TRUE(played);
        EXPECT_TRUE(lockedWhilePlaying);
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(backAfter);
        const std::vector<float> got = qortest::ReadSamples(out, out + ".raw");
        for (int ch = 0; ch < 2; ++ch) {
            const auto [first, last] = qortest::SoundingSpan(got, ch, 0.05f);
            ASSERT_LT(first, last) << "silent channel " << ch;
            // The stretched range within one grain overlap (the last grain fades).
            if (c.seconds > 0) EXPECT_NEAR(static_cast<double>(last + 1 - first) / 44100, c.seconds, 0.05) << ch;
            EXPECT_NEAR(qortest::PeakHz(got, ch, first + 4410, 32768), c.hz, c.hz * 0.005) << ch;
        }
    }
}

// With "Find Beat Markers" on, a threshold typed into its edit searches the
// markers again: every click of a click track is marked anew.
TEST_F(TimeStretchRun, ATypedThresholdFindsTheBeatMarkersAgain) {
    const std::string file = dir.File("typedclicks.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) +
                             " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 3"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 0;
    w->pi_RangeInfo.ri_Right = w->pi_Length;
    auto beats = [&] {
        std::vector<int32_t> v;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&w->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m)) v.push_back(m->mle_Start);
        return v;
    };
    std::vector<int32_t> again, eighth;
    Stretch(w, [&](pw::HWND dlg) {
        Choose(dlg, 3);  // Beat Marker Slicing
        pw::CheckDlgButton(dlg, 573, 0);
        Click(dlg, 573);
        DeleteKindMarkers(w, 0, INT32_MAX, 1, 4);
        TypeInto(dlg, 4111, "60");
        again = beats();
        // The dialog opened with no tempo handed to the beat detection. The hidden
        // boxes answer their commands: 580's flag follows the box; 578's flag
        // follows its box and the beat markers are searched again.
        EXPECT_FALSE(StretchEighthMarkers);
        EXPECT_EQ(StretchBeatTempo, 0.0);
        DeleteKindMarkers(w, 0, INT32_MAX, 1, 4);
        for (const int id : {580, 578}) {
            pw::CheckDlgButton(dlg, id, 1);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
        }
        EXPECT_TRUE(StretchNoCutCorrection);
        EXPECT_TRUE(StretchEighthMarkers);
        eighth = beats();
        Click(dlg, 579);  // "Reset Beat Marker " unchecks 580, and its flag follows
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 580), 0u);
        EXPECT_FALSE(StretchNoCutCorrection);
        Click(dlg, pw::IDCANCEL);
    });
    for (const auto* found : {&again, &eighth})
        for (int k = 1; k < 4; ++k) {
            bool near = false;
            for (int32_t p : *found) near = near || std::abs(p - 22050 * k) < 1500;
            EXPECT_TRUE(near) << k;
        }
}

// "Find Beat Markers" with "Beat Marker Slicing" finds the clicks of a click
// track as "Beat" markers of the range; "Reset Beat Marker " takes the found
// markers away and gives back the "Beat" markers the project had when the dialog
// opened, inside the range and out of it, each once. Without a search in the
// dialog, "Reset Beat Marker " leaves the markers alone, also in a later opening.
TEST_F(TimeStretchRun, FindAndResetBeatMarkers) {
    const std::string file = dir.File("clicks.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                             " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 7"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    auto beats = [&] {
        std::vector<int32_t> v;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&w->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m)) v.push_back(m->mle_Start);
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        const char* name;
        int32_t left, right;             // the range; right -1: the whole file
        std::vector<int32_t> before;     // "Beat" markers set before the dialog opens
    };
    const Case cases[] = {
        {"whole file, no markers", 0, -1, {}},
        {"part of the file, markers in and out of it", 20000, 150000, {5000, 30000, 60000, 170000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteKindMarkers(w, 0, INT32_MAX, 1, 4);
        for (int32_t p : c.before) AddBeatKindMarker(w, p, 4);
        ASSERT_EQ(beats(), c.before);
        const int32_t right = c.right < 0 ? w->pi_Length : c.right;
        w->pi_RangeInfo.ri_Left = c.left;
        w->pi_RangeInfo.ri_Right = right;
        std::vector<int32_t> found, afterReset;
        int findChecked = -1;
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, 3);  // Beat Marker Slicing
            pw::CheckDlgButton(dlg, 573, 0);
            Click(dlg, 573);
            found = beats();
            Click(dlg, 579);
            afterReset = beats();
            findChecked = static_cast<int>(pw::IsDlgButtonChecked(dlg, 573));
            Click(dlg, pw::IDCANCEL);
        });
        std::string all;
        for (int32_t p : found) all += std::to_string(p) + " ";
        // Every click (every 22050 frames) within the range has a marker close to it;
        // the markers outside the range are untouched by the search.
        int inRange = 0;
        for (int k = 1; k < 8; ++k) {
            if (22050 * k < c.left + 1500 || 22050 * k > right - 1500) continue;
            ++inRange;
            bool near = false;
            for (int32_t p : found) near = near || std::abs(p - 22050 * k) < 1500;
            EXPECT_TRUE(near) << k << ": " << all;
        }
        EXPECT_GE(inRange, 5);
        for (int32_t p : c.before)
            if (p < c.left || p > right)
                EXPECT_EQ(std::count(found.begin(), found.end(), p), 1) << p << ": " << all;
        for (int32_t p : c.before)
            if (p > c.left && p < right) EXPECT_EQ(std::count(found.begin(), found.end(), p), 0) << p << ": " << all;
        EXPECT_EQ(afterReset, c.before);
        EXPECT_EQ(findChecked, 0);
    }
    // A later opening that searches nothing: the button changes no marker.
    std::vector<int32_t> kept;
    Stretch(w, [&](pw::HWND dlg) {
        Choose(dlg, 3);
        Click(dlg, 579);
        kept = beats();
        Click(dlg, pw::IDCANCEL);
    });
    EXPECT_EQ(kept, cases[1].before);
}

// The dialog opened from a wave's one-track view: the view, whose markers are
// written into the wave when it is saved, shows the "Beat" markers the search
// found, and after "Reset Beat Marker " those it had before.
TEST_F(TimeStretchRun, FoundBeatMarkersReachTheOneTrackView) {
    const std::string file = dir.File("viewclicks.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) +
                             " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 3"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::vector<int32_t> before = {3000, 30000};
    for (int32_t p : before) AddBeatKindMarker(w, p, 4);
    ActivateProjekt(w, 1);
    Command(33890);  // the one-track view of the wave project
    ProjektInfo* view = nullptr;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (IsWaveView(v) && v->pi_ShownWave == w) view = v;
    ASSERT_NE(view, nullptr);
    auto beats = [](ProjektInfo* pi) {
        std::vector<int32_t> v;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m)) v.push_back(m->mle_Start);
        std::sort(v.begin(), v.end());
        return v;
    };
    ASSERT_EQ(beats(view), before);
    view->pi_RangeInfo.ri_Left = 0;
    view->pi_RangeInfo.ri_Right = view->pi_Length;
    std::vector<int32_t> foundWave, foundView, resetView;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 3);  // Beat Marker Slicing
        pw::CheckDlgButton(dlg, 573, 0);
        Click(dlg, 573);
        foundWave = beats(w);
        foundView = beats(view);
        Click(dlg, 579);
        resetView = beats(view);
        Click(dlg, pw::IDCANCEL);
    });
    ApplyOfflineEffect(view, 15, 0, 0, 0, nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
    std::string all;
    for (int32_t p : foundView) all += std::to_string(p) + " ";
    EXPECT_EQ(foundView, foundWave) << all;
    for (int k = 1; k < 4; ++k) {
        bool near = false;
        for (int32_t p : foundView) near = near || std::abs(p - 22050 * k) < 1500;
        EXPECT_TRUE(near) << k << ": " << all;
    }
    EXPECT_EQ(std::count(foundView.begin(), foundView.end(), 30000), 0) << all;
    EXPECT_EQ(resetView, before);
}

// A wave project shown in its one-track view is patched in its plain wave view,
// and shown in the one-track view again when the patcher closes; Cancel hands
// the view back to the mixer.
TEST_F(TimeStretchRun, PatcherUnwrapsAOneTrackViewAndWrapsItAgain) {
    const std::string file = Tone("wrapped", 1.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ActivateProjekt(w, 1);
    Command(33890);  // the one-track view of the wave project
    ProjektInfo* view = nullptr;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (IsWaveView(v) && v->pi_Window) view = v;
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->pi_Window, nullptr);
    ASSERT_TRUE(IsWaveView(view));
    ASSERT_EQ(ApplyOfflineEffect(view, 23, 0, 0, 0, nullptr), 1);
    ProjektInfo* patched = GetPatcherProject();
    ASSERT_NE(patched, nullptr);
    EXPECT_FALSE(IsWaveView(patched));
    EXPECT_TRUE(IsWaveProject(patched));
    EXPECT_NE(patched->pi_Window, nullptr);
    // Meanwhile the mixer shows nothing of it.
    SetMixerProject(nullptr);
    ASSERT_EQ(GetMixerProject(), nullptr);
    Click(GetPatcherWindow(), pw::IDCANCEL);
    EXPECT_FALSE(IsPatcherOpen());
    h.Pump();
    ProjektInfo* again = nullptr;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (IsWaveView(v) && v->pi_ShownWave == patched) again = v;
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(IsWaveView(again));
    EXPECT_NE(again->pi_Window, nullptr);
    // Left by Cancel, the patcher gives the view back to the mixer.
    EXPECT_EQ(GetMixerProject(), again);
}

// Every entry of the dialog's algorithm list, OK on a 440 Hz tone (mono and
// stereo, 44100 and 48000 Hz): "Resample" changes length and pitch together by
// the factor, the other entries stretch by the factor keeping the pitch, plus the
// semitones typed ("Smooth" takes them as the factor; "Resample" equals sox's
// "speed" frame by frame); every channel sounds at the expected frequency from the start
// to the last frame, the length is the old one times the factor (clamped to the
// algorithm's limits), and Edit > Undo gives the original samples back.
TEST_F(TimeStretchRun, EveryAlgorithmWritesTheLengthAndPitchItWasGiven) {
    struct Case {
        int entry;  // 0 Resample, 1 Standard, 2 Smooth, 3 Beat Marker Slicing, 4 Beat Marker Stretching, 5 Voice
        const char *factor, *pitch;
        int rate, channels;
        double lengthFactor, hz;
    };
    const double up7 = 440.0 * std::pow(2.0, 7.0 / 12.0), down5 = 440.0 * std::pow(2.0, -5.0 / 12.0);
    const Case cases[] = {
        {0, "2", nullptr, 48000, 1, 2.0, 220.0},    {0, "0.8", nullptr, 44100, 2, 0.8, 550.0},
        {1, "1", "7", 48000, 2, 1.0, up7},          {1, "1.5", "0", 44100, 1, 1.5, 440.0},
        // With "Smooth" the semitones typed set the factor: length and pitch go together.
        {2, "1.5", nullptr, 48000, 1, 1.5, 440.0},  {2, "1", "-5", 44100, 2, std::pow(2.0, 5.0 / 12.0), down5},
        {3, "1.25", "0", 44100, 2, 1.25, 440.0},    {4, "0.8", "0", 48000, 1, 0.8, 440.0},
        {5, "1", "12", 44100, 1, 1.0, 880.0},       {5, "2", "0", 48000, 2, 2.0, 440.0},
        // Beyond the limits the factor is clamped: 0.5 .. 2 for "Standard", 0.1 .. 10 resampling.
        {1, "5", "0", 44100, 1, 2.0, 440.0},        {0, "0.02", nullptr, 48000, 1, 0.1, 4400.0},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(k) + ": entry " + std::to_string(c.entry) + " factor " + c.factor + " pitch " +
                     (c.pitch ? c.pitch : "-"));
        const std::string file = dir.File("alg" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(qortest::MakeTones(file, c.rate, c.channels, 2.0, 440.0));
        const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
        // Resampling is sox's "speed" by the reciprocal of the factor (compared within
        // the limits; the clamped case is checked by length and frequency).
        const bool bySox = c.entry == 0 && std::atof(c.factor) == c.lengthFactor;
        qortest::WavData ref;
        if (bySox) {
            const std::string sped = file + ".ref.wav";
            ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(file) + " " + qortest::Quote(sped) + " speed " +
                                     std::to_string(1.0 / c.lengthFactor) + " rate -v " + std::to_string(c.rate)));
            ref = qortest::ReadWav(sped);
        }
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, c.entry);
            TypeInto(dlg, 163, c.factor);
            if (c.pitch) TypeInto(dlg, 164, c.pitch);
            // A sine has no formant to keep: the voice shifts it with the correction off
            // (the correction has its own test below).
            if (c.entry == 5) Click(dlg, 4109);
            Click(dlg, pw::IDOK);
        });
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
        if (bySox) {
            // Frame by frame on every channel: the level of the difference from sox's
            // result stays below -60 dB of full scale (both are band-limited sinc
            // converters; the edges, where they start and stop, left out).
            for (int ch = 0; ch < c.channels; ++ch) {
                double d2 = 0;
                int64_t m = 0;
                for (int64_t i = edge; i < std::min(n, ref.frames) - edge; ++i, ++m) {
                    const double d = out.At(i, ch) - ref.At(i, ch);
                    d2 += d * d;
                }
                EXPECT_LT(10 * std::log10(d2 / std::max<int64_t>(m, 1) + 1e-30), -60.0) << ch;
            }
        }
        ActivateProjekt(w, 1);
        Command(32968);
        EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
        CloseProjekt(w, 0);
    }
}

// "Beat Marker Slicing" and "Beat Marker Stretching" in the dialog (type 15) and in
// the tempo-pitch editor (Offline Effects > "Resample / Time Stretching..."), factor 1.5 on a click track
// with a "Beat" marker at every click: the file is 1.5 times as long, every click
// starts at its old position times 1.5 (within a few frames) at its full level on
// both channels, and between the clicks there is silence.
TEST_F(TimeStretchRun, BeatMarkerMethodsKeepEveryAttackAtItsScaledPlace) {
    struct Case {
        bool editor;
        int entry;  // the list entry: the dialog's index, the editor's item data
    };
    int run = 0;
    for (const Case& c : {Case{false, 3}, Case{false, 4}, Case{true, 4}, Case{true, 5}}) {
        const bool editor = c.editor;
        SCOPED_TRACE(std::string(editor ? "editor " : "dialog ") + std::to_string(c.entry));
        const std::string file = dir.File("beats" + std::to_string(run++) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                 " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 5"));
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        const int64_t frames = w->pi_Length;
        for (int32_t p = 22050; p < frames; p += 22050) AddBeatKindMarker(w, p, 4);
        if (editor) {
            h.AnswerModalWith([&](pw::HWND dlg) {
                pw::HWND combo = pw::GetDlgItem(dlg, 4073);
                const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
                for (int i = 0; i < n; ++i)
                    if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == c.entry)
                        pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE),
                                reinterpret_cast<pw::LPARAM>(combo));
                TypeInto(dlg, 163, "1.5");
                TypeInto(dlg, 164, "0");
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
            });
            ActivateProjekt(w, 1);
            Command(32918);
            EXPECT_EQ(h.UnansweredModals(), 0);
        } else {
            Stretch(w, [&](pw::HWND dlg) {
                Choose(dlg, c.entry);
                TypeInto(dlg, 163, "1.5");
                Click(dlg, pw::IDOK);
            });
        }
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.frames, std::llround(frames * 1.5));
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 6; ++k) {
                const int64_t at = std::llround(22050 * k * 1.5);
                int64_t onset = -1;
                float peak = 0;
                for (int64_t i = std::max<int64_t>(0, at - 2000); i < at + 2000; ++i)
                    if (std::fabs(out.At(i, ch)) > 0.1f) {
                        if (onset < 0) onset = i;
                        peak = std::max(peak, std::fabs(out.At(i, ch)));
                    }
                EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(at), 10.0) << ch << " click " << k;
                EXPECT_GT(peak, 0.8f) << ch << " click " << k;
                // Between this click's end and the next one: silence.
                EXPECT_LT(qortest::RmsOf(out, ch, at + 3000, at + 30000), 0.01) << ch << " click " << k;
            }
        CloseProjekt(w, 0);
    }
}

// DSP 4 (command 1559) with each algorithm on 16-bit tones, mono at 48000 Hz and
// stereo at 44100 Hz: the new project's rate and length and the frequency every
// channel holds at that rate. "Resampling 1" keeps duration and pitch at the rate
// times the factor, "Resampling 2" changes length and pitch together at the old
// rate, "Time Stretching" changes the length only (the block stretch of 16-bit
// material), "Pitch Shifting" makes the stretched project at the rate times the
// factor (heard at the old duration with the pitch times the factor).
TEST_F(TimeStretchRun, Dsp4EveryAlgorithmByRateLengthAndPitch) {
    struct Case {
        int button;
        const char* factor;
        int rate, channels;
        double rateFactor, lengthFactor, hzFactor;  // hzFactor: cycles per second at the new rate
    };
    const Case cases[] = {
        {171, "0.5", 44100, 2, 0.5, 0.5, 1.0},   {171, "2", 48000, 1, 2.0, 2.0, 1.0},
        {172, "2", 48000, 1, 1.0, 2.0, 0.5},   {172, "0.5", 44100, 2, 1.0, 0.5, 2.0},
        {174, "2", 44100, 2, 1.0, 2.0, 1.0},   {174, "0.5", 48000, 1, 1.0, 0.5, 1.0},
        {173, "2", 44100, 2, 2.0, 2.0, 2.0},   {173, "0.5", 48000, 1, 0.5, 0.5, 0.5},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " x " + c.factor + " at " + std::to_string(c.rate));
        const std::string folder = dir.File("dsp4-" + std::to_string(k++));
        ASSERT_EQ(qortest::Shell("mkdir -p " + qortest::Quote(folder) + "; echo $?"), "0\n");
        const std::string file = folder + "/tone.wav";
        ASSERT_TRUE(qortest::MakeTones(file, c.rate, c.channels, 1.0, 500.0));
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        h.AnswerModalWith([&](pw::HWND dlg) {
            Click(dlg, c.button);
            TypeInto(dlg, 163, c.factor);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(1559);
        EXPECT_EQ(h.UnansweredModals(), 0);
        ProjektInfo* r = Dsp4Result(w->pi_Folder, "RESAMPLE");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->pi_SampleRate, static_cast<int32_t>(c.rate * c.rateFactor));
        const int32_t n = static_cast<int32_t>(c.rate * c.lengthFactor);
        EXPECT_EQ(r->pi_Length, n);
        SampleInfo* t = HeadOf<SampleInfo>(&r->pi_TrackList);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->si_Channels, c.channels);
        std::vector<int16_t> v = Dsp4Values(r);
        ASSERT_EQ(v.size(), static_cast<size_t>(n) * c.channels);
        if (c.channels == 1) {  // as two equal channels for the measure
            std::vector<int16_t> two(2 * v.size());
            for (size_t i = 0; i < v.size(); ++i) two[2 * i] = two[2 * i + 1] = v[i];
            v.swap(two);
        }
        // The resamplers keep the waveform: its zero crossings give the frequency
        // (counted at 44100 frames per second, scaled to the project's rate). The
        // block stretch folds each frame into a block of C = 1024 values and
        // unfolds it at the output position, which moves a partial towards the
        // nearest multiple of rate / C: its strongest partial lies within half of
        // that spacing (at the new rate for "Pitch Shifting").
        const double perFrame = r->pi_SampleRate / 44100.0, want = 500.0 * c.hzFactor;
        std::vector<float> f(v.size());
        for (size_t i = 0; i < v.size(); ++i) f[i] = v[i] / 32768.0f;
        for (int ch = 0; ch < c.channels; ++ch) {
            if (c.button == 171 || c.button == 172)
                EXPECT_NEAR(CrossingHz(v, ch, n / 10, n - n / 10) * perFrame, want, want * 0.002) << ch;
            else
                EXPECT_NEAR(qortest::PeakHz(f, ch, static_cast<size_t>(n / 10), 16384, r->pi_SampleRate), want,
                            c.hzFactor * c.rate / 2048.0) << ch;
        }
        if (c.button == 173) {
            // The second project: resampled back to the source's length at its rate,
            // so that only the pitch has moved.
            ProjektInfo* p = Dsp4Result(w->pi_Folder, "PITCHSHF");
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->pi_SampleRate, c.rate);
            EXPECT_EQ(p->pi_Length, static_cast<int32_t>(n * (1.0 / std::atof(c.factor))));
            std::vector<int16_t> q = Dsp4Values(p);
            std::vector<float> g(2 * static_cast<size_t>(p->pi_Length));
            for (size_t i = 0; i < g.size() / 2; ++i)
                for (int ch = 0; ch < 2; ++ch) g[2 * i + ch] = q[c.channels * i + (c.channels == 2 ? ch : 0)] / 32768.0f;
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_NEAR(qortest::PeakHz(g, ch, static_cast<size_t>(p->pi_Length / 10), 16384, c.rate), want,
                            c.hzFactor * c.rate / 2048.0) << ch;
        }
        ActivateProjekt(w, 1);
    }
}

// "Monophonic Voice" +12 semitones at factor 1 on a 150 Hz sawtooth through a
// resonance at 900 Hz: the fundamental doubles on both channels; with "Formant
// Factor Correction" checked the strongest harmonic between 400 and 3000 Hz stays
// near the resonance, unchecked it moves up an octave with the pitch.
TEST_F(TimeStretchRun, MonophonicVoiceKeepsOrMovesTheFormant) {
    for (bool correction : {true, false}) {
        SCOPED_TRACE(correction ? "correction" : "no correction");
        const std::string file = dir.File(correction ? "voice-kept.wav" : "voice-moved.wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                 " synth 2 sawtooth 150 vol 0.5 bandpass 900 150h gain -n -3"));
        const std::vector<float> in = qortest::ReadSamples(file, file + ".raw");
        const double resonance = qortest::BandPeakHz(in, 0, 22050, 32768, 400, 3000);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, 5);  // Monophonic Voice
            TypeInto(dlg, 163, "1");
            TypeInto(dlg, 164, "12");
            if (!correction) Click(dlg, 4109);
            Click(dlg, pw::IDOK);
        });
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

// Offline Effects > "Timestretch / Pitchshift Patcher..." (33993) with each
// algorithm's radio button and Patch: the file's tempo record carries that
// algorithm's patch code and the typed tempo, and its samples stay as they were
// (the beat-marker algorithms on a file with "Beat" markers, which they keep).
TEST_F(TimeStretchRun, PatcherMenuEntryWritesEachAlgorithmsCode) {
    // The file's tempo counts from 2 to 240 BPM: 1.5 (above 1, yet no valid tempo)
    // shows "---", hands nothing to the beat detection and leaves the old tempo at
    // 120; 2 and 240 are the file's.
    struct Case {
        int radio, code;
        bool beats;
        double tempo;
        const char* shown;
    };
    int k = 0;
    for (const Case& c : {Case{462, 2, false, 1.5, "---"}, Case{463, 3, false, 2.0, "2"}, Case{513, 4, false, 240.0, "240"},
                          Case{512, 1, true, 104.0, "104"}, Case{514, 5, true, 105.0, "105"}}) {
        SCOPED_TRACE(c.radio);
        const std::string file = Tone("patched" + std::to_string(k++), 1.0);
        const std::vector<int16_t> sound = Samples(file);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        if (c.beats)
            for (int32_t p : {10000, 20000, 30000}) AddBeatKindMarker(w, p, 4);
        const std::string name = w->pi_Name, folder = w->pi_Folder;
        // A file with a tempo of its own (and, every other file, the word's "no
        // correction of cut positions" bit): the patcher hands the tempo to the
        // beat detection with the 1/8 marker flag and takes the bit over.
        const bool noCorrection = k % 2 == 0;
        VrekRecord* rec = GetVrekRecord(w, 1);
        ASSERT_NE(rec, nullptr);
        SetTempoValue(rec, c.tempo, false);
        rec->vr_Bytes[125] = noCorrection ? 1 : 0;
        StretchNoCutCorrection = !noCorrection;
        ActivateProjekt(w, 1);
        Command(33993);
        pw::HWND p = GetPatcherWindow();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(GetPatcherProject(), w);
        const bool valid = std::string(c.shown) != "---";
        EXPECT_EQ(Text(p, 179), c.shown);
        EXPECT_EQ(Text(p, 177), valid ? c.shown : "120");
        EXPECT_EQ(StretchBeatTempo, valid ? c.tempo : 0.0);
        EXPECT_EQ(StretchEighthMarkers, valid);
        EXPECT_EQ(StretchNoCutCorrection, noCorrection);
        EXPECT_EQ(pw::IsDlgButtonChecked(p, 580) == 1, noCorrection);
        Click(p, c.radio);
        TypeInto(p, 179, "96");
        Click(p, pw::IDOK);
        EXPECT_EQ(GetPatcherWindow(), nullptr);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::string vrek = PatchedChunk(Bytes(file), "vrek");
        ASSERT_GE(vrek.size(), 128u);
        EXPECT_EQ(PatchedLe32(vrek, 16), 96);
        EXPECT_EQ(PatchedLe32(vrek, 124) & 0xFF, c.code);
        EXPECT_EQ((PatchedLe32(vrek, 124) & 0x100) != 0, noCorrection);
        EXPECT_EQ(Samples(file), sound);
        ProjektInfo* again = FindProjekt(name.c_str(), 1, 0, folder.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(CountBeatMarkers(again, 0, 0, 0), c.beats ? 3 : 0);
    }
}

// A marked range in the middle of the file, "Standard" x 2: the range's second
// becomes two at 440 Hz on both channels, the frames before it are unchanged and
// those after it follow, unchanged, one second later; Edit > Undo gives the
// original samples back.
TEST_F(TimeStretchRun, AStretchedRangeMovesTheRestOfTheFileUnchanged) {
    const std::string file = dir.File("middle.wav");
    ASSERT_TRUE(qortest::MakeTones(file, 44100, 2, 3.0, 440.0));
    const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
    const qortest::WavData in = qortest::ReadWav(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 44100;
    w->pi_RangeInfo.ri_Right = 88200;
    Stretch(w, [&](pw::HWND dlg) {
        Choose(dlg, 1);  // Standard
        TypeInto(dlg, 163, "2");
        Click(dlg, pw::IDOK);
    });
    const qortest::WavData out = qortest::ReadWav(file);
    ASSERT_EQ(out.frames, 4 * 44100);
    int64_t differ = 0;
    for (int ch = 0; ch < 2; ++ch) {
        for (int64_t i = 0; i < 44100; ++i) differ += out.At(i, ch) != in.At(i, ch);
        for (int64_t i = 88200; i < 3 * 44100; ++i) differ += out.At(i + 44100, ch) != in.At(i, ch);
        EXPECT_NEAR(qortest::CrossingsHz(out, ch, 44100 + 2205, 3 * 44100 - 2205), 440.0, 1.0) << ch;
        EXPECT_NEAR(qortest::RmsOf(out, ch, 44100, 3 * 44100), 0.5 / std::sqrt(2.0), 0.03) << ch;
    }
    EXPECT_EQ(differ, 0);
    ActivateProjekt(w, 1);
    Command(32968);
    EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
}

namespace {

struct ChordPeak {
    double hz = 0, power = 0;
};

// The strongest component of channel `ch` between lo and hi Hz over frames
// [from, from + n), its frequency and power: a Hann-windowed DFT scanned in 0.5 Hz
// steps, then in 0.05 Hz steps around the best.
ChordPeak ChordPeakOf(const qortest::WavData& w, int ch, int64_t from, int64_t n, double lo, double hi) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1))) * w.At(from + i, ch);
    auto power = [&](double f) {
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
        return re * re + im * im;
    };
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 0.5)
        if (const double p = power(f); p > bestPower) bestPower = p, best = f;
    const double coarse = best;
    for (double f = coarse - 0.5; f <= coarse + 0.5; f += 0.05)
        if (const double p = power(f); p > bestPower) bestPower = p, best = f;
    return {best, bestPower};
}

double ChordPeakHz(const qortest::WavData& w, int ch, int64_t from, int64_t n, double lo, double hi) {
    return ChordPeakOf(w, ch, from, n, lo, hi).hz;
}

}  // namespace

// Every algorithm of the dialog on a sox-made A major chord (220, 277.18 and
// 329.63 Hz, one second, stereo): stretched by 1.25 and by 0.8 and shifted by +3
// semitones, OK writes the length the algorithm gives (within one block of 4000
// frames), the chord's lowest tone sounds where it should (within 1 %) on both
// channels, and no block of the result is silent or a copy of the block before.
TEST_F(TimeStretchRun, EveryAlgorithmStretchesAndShiftsAChord) {
    constexpr int kBlock = 4000;
    struct Op {
        const char *factor, *pitch;
    };
    const Op ops[] = {{"1.25", "0"}, {"0.8", "0"}, {"1", "3"}};
    const char* names[6] = {"Resample", "Standard", "Smooth", "Beat Marker Slicing", "Beat Marker Stretching", "Voice"};
    int k = 0;
    for (int entry = 0; entry < 6; ++entry) {
        for (const Op& op : ops) {
            const double factor = std::atof(op.factor), semis = std::atof(op.pitch);
            SCOPED_TRACE(std::string(names[entry]) + " factor " + op.factor + " pitch " + op.pitch);
            // "Resample" and "Smooth" take the semitones as a resampling factor: length
            // and pitch go together; the others keep the length.
            const bool together = entry == 0 || (entry == 2 && semis != 0);
            const double lengthFactor = together && semis != 0 ? 1.0 / std::pow(2.0, semis / 12.0) : factor;
            const double hz = 220.0 * (entry == 0 && semis == 0 ? 1.0 / factor : std::pow(2.0, semis / 12.0));
            const std::string file = dir.File("chord" + std::to_string(k++) + ".wav");
            ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                     " synth 1 sine 220 sine 277.18 sine 329.63 remix 1,2,3 1,2,3 vol 0.3"));
            ProjektInfo* w =
                qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
            ASSERT_NE(w, nullptr);
            Stretch(w, [&](pw::HWND dlg) {
                Choose(dlg, entry);
                // The semitones last when they shift, first when they are cleared
                // ("Smooth" and "Resample" turn them into the factor).
                if (semis != 0) {
                    TypeInto(dlg, 163, op.factor);
                    TypeInto(dlg, 164, op.pitch);
                } else {
                    TypeInto(dlg, 164, op.pitch);
                    TypeInto(dlg, 163, op.factor);
                }
                if (entry == 5) Click(dlg, 4109);  // no formant to keep in sines
                Click(dlg, pw::IDOK);
            });
            const qortest::WavData out = qortest::ReadWav(file);
            ASSERT_EQ(out.channels, 2);
            const int64_t n = std::llround(44100 * lengthFactor);
            EXPECT_NEAR(static_cast<double>(out.frames), static_cast<double>(n), kBlock);
            const int64_t window = 16384, from = std::max<int64_t>(0, out.frames / 2 - window / 2);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_GE(out.frames, window);
                EXPECT_NEAR(ChordPeakHz(out, ch, from, window, hz * 0.9, hz * 1.1),
                            hz, hz * 0.01)
                    << ch;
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

// "Beat Marker Stretching" sounds in playback as the dialog writes it: a sox-made
// chord (220, 277.18 and 329.63 Hz, half a second) is played by the program as an
// object with that algorithm at tempo 0.8, and at +3 semitones, and the same
// chord is stretched by 1.25, or shifted by +3 semitones, through the dialog's OK.
// In the middle of what sounds, on both channels, each tone of the two lies at
// its frequency times the pitch factor within 0.5 %, and its level against the
// lowest tone's is the same in both within 1.5 dB: no tone is blurred away.
TEST_F(TimeStretchRun, BeatMarkerStretchingPlaysTheChordAsTheDialogWritesIt) {
    const double tones[3] = {220.0, 277.18, 329.63};
    const struct {
        float tempo, semitones;
        const char *factor, *pitch;
    } cases[] = {{0.8f, 0.0f, "1.25", "0"}, {1.0f, 3.0f, "1", "3"}};
    const std::string chord = " synth 0.5 sine 220 sine 277.18 sine 329.63 remix 1,2,3 1,2,3 vol 0.3";
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("factor ") + c.factor + " pitch " + c.pitch);
        // Played: the object of a saved project, through the program's playback.
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + chord));
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Chord", 22050);
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        if (c.tempo != 1.0f) EXPECT_TRUE(SetObjectTempoFactor(o, c.tempo, kTpfCreate));
        if (c.semitones != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, c.semitones, kTpfCreate));
        SetObjectStretchAlgorithm(o, 32, kTpfCreate);
        ASSERT_EQ(GetObjectStretchAlgorithm(o), 32);
        const std::string vip = plat::os::ToWindowsPath(dir.Path()) + "played" + std::to_string(k) + ".VIP";
        ASSERT_NE(SaveProjektFile(pi, vip, 1, 0), nullptr);
        DeleteProjekt(pi);
        const std::string out = dir.File("played" + std::to_string(k) + ".wav");
        const qortest::ProgramRun run =
            qortest::RunProgram(dir.Path(), dir.File("played" + std::to_string(k) + ".VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const qortest::WavData played = qortest::ReadWav(out);
        ASSERT_EQ(played.channels, 2);
        int64_t first = played.frames, last = 0;
        for (int64_t i = 0; i < played.frames; ++i)
            if (std::fabs(played.At(i, 0)) > 0.02f) first = std::min(first, i), last = i;
        ASSERT_LT(first, last) << "silent output";

        // Written: the dialog's "Beat Marker Stretching" on the same chord.
        const std::string file = dir.File("written" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + chord));
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, 4);
            TypeInto(dlg, 163, c.factor);
            TypeInto(dlg, 164, c.pitch);
            Click(dlg, pw::IDOK);
        });
        const qortest::WavData written = qortest::ReadWav(file);
        CloseProjekt(w, 0);
        ASSERT_EQ(written.channels, 2);
        EXPECT_NEAR(static_cast<double>(written.frames), 22050.0 * std::atof(c.factor), 4000.0);

        const int64_t window = 8192;
        const int64_t playedFrom = (first + last) / 2 - window / 2, writtenFrom = written.frames / 2 - window / 2;
        ASSERT_GE(playedFrom, first);
        ASSERT_GE(writtenFrom, 0);
        const double shift = std::pow(2.0, c.semitones / 12.0);
        for (int ch = 0; ch < 2; ++ch) {
            const ChordPeak playedLow = ChordPeakOf(played, ch, playedFrom, window, tones[0] * shift * 0.96,
                                                    tones[0] * shift * 1.04);
            const ChordPeak writtenLow = ChordPeakOf(written, ch, writtenFrom, window, tones[0] * shift * 0.96,
                                                     tones[0] * shift * 1.04);
            for (double tone : tones) {
                const double hz = tone * shift;
                const ChordPeak p = ChordPeakOf(played, ch, playedFrom, window, hz * 0.96, hz * 1.04);
                const ChordPeak q = ChordPeakOf(written, ch, writtenFrom, window, hz * 0.96, hz * 1.04);
                EXPECT_NEAR(p.hz, hz, hz * 0.005) << "played, tone " << tone << " ch " << ch;
                EXPECT_NEAR(q.hz, hz, hz * 0.005) << "written, tone " << tone << " ch " << ch;
                const double playedDb = 10.0 * std::log10(p.power / playedLow.power);
                const double writtenDb = 10.0 * std::log10(q.power / writtenLow.power);
                EXPECT_NEAR(playedDb, writtenDb, 1.5) << "tone " << tone << " ch " << ch;
            }
        }
    }
}

// The dialog's Standard, Smooth and Monophonic Voice are rendered by the global
// engine into the target samples, under the progress text "Resampling": OK writes
// the stretched length, the pitch asked for (the sine's frequency times
// 2^(semitones / 12)) on every channel, no block of it silent (also where a lower
// pitch makes the result longer than the stretcher's own part); Edit > Undo gives
// the original bytes back.
TEST_F(TimeStretchRun, TheDialogsAlgorithmsAreRenderedByTheGlobalEngineIntoTheTarget) {
    ProgressHooks& hooks = GetProgressHooks();
    const auto kept = hooks.startStatusProgress;
    static std::vector<int32_t> texts;
    hooks.startStatusProgress = [](int32_t textId, int32_t, int32_t, int32_t) {
        texts.push_back(textId);
        return 1;
    };
    const struct {
        int entry;
        const char *factor, *pitch;
        double lengthFactor, semitones;
    } cases[] = {{1, "1.25", "0", 1.25, 0.0},
                 {1, "0.8", "3", 0.8, 3.0},
                 {1, "1.25", "-3", 1.25, -3.0},
                 {2, "0.8", "0", 0.8, 0.0},
                 // Smooth's semitones set the factor: length and pitch go together.
                 {2, "1", "-3", std::pow(2.0, 3.0 / 12.0), -3.0},
                 {5, "1.25", "3", 1.25, 3.0}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + " " + c.factor + " " + c.pitch);
        texts.clear();
        const std::string file = dir.File("global" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(qortest::MakeTones(file, 44100, 2, 1.0, 440.0));
        const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, c.entry);
            // The semitones last when they shift, first when they are cleared.
            const bool shifts = std::string(c.pitch) != "0";
            TypeInto(dlg, shifts ? 163 : 164, shifts ? c.factor : c.pitch);
            TypeInto(dlg, shifts ? 164 : 163, shifts ? c.pitch : c.factor);
            if (c.entry == 5) Click(dlg, 4109);  // no formant to keep in a sine
            Click(dlg, pw::IDOK);
        });
        EXPECT_NE(std::find(texts.begin(), texts.end(), 21302), texts.end());
        EXPECT_STREQ(LoadResString(21302, ""), "Resampling");
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.channels, 2);
        const int64_t n = std::llround(44100 * c.lengthFactor);
        EXPECT_EQ(out.frames, n);
        const double hz = 440.0 * std::pow(2.0, c.semitones / 12.0);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(qortest::CrossingsHz(out, ch, 4410, n - 4410), hz, hz * 0.005) << ch;
            for (int64_t b = 0; b + 2048 <= n; b += 2048)
                EXPECT_GT(qortest::RmsOf(out, ch, b, b + 2048), 0.2) << "block at " << b << ", channel " << ch;
        }
        ActivateProjekt(w, 1);
        Command(32968);
        EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
        CloseProjekt(w, 0);
    }
    hooks.startStatusProgress = kept;
}

// "Resample" is rendered by the global engine too: OK on a two-channel file (a
// different tone in each channel) writes the old length times the factor, and
// every channel equals sox's band-limited rate conversion of the same file to the
// rate times the factor (played at the old rate), shortening and lengthening,
// within -50 dB of full scale away from the edges; no block is silent; Edit >
// Undo gives the original bytes back.
TEST_F(TimeStretchRun, ResampleThroughTheGlobalEngineEqualsSoxsRateConversion) {
    const struct {
        const char* factor;
        double lengthFactor;
        int rate, channels;
    } cases[] = {{"0.8", 0.8, 44100, 2}, {"1.25", 1.25, 44100, 2}, {"0.5", 0.5, 48000, 1}, {"0.8", 0.8, 48000, 1}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("factor ") + c.factor + ", " + std::to_string(c.channels) + " channels");
        const std::string file = dir.File("resample" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                                 " -b 16 " + qortest::Quote(file) + " synth 0.6 sine 330 sine 440 vol 0.5"));
        const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
        const std::string refFile = file + ".ref.wav";
        const int64_t refRate = std::llround(c.rate * c.lengthFactor);
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(file) + " -r " + std::to_string(refRate) + " " +
                                 qortest::Quote(refFile) + " rate -v"));
        const qortest::WavData ref = qortest::ReadWav(refFile);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        Stretch(w, [&](pw::HWND dlg) {
            Choose(dlg, 0);
            TypeInto(dlg, 163, c.factor);
            Click(dlg, pw::IDOK);
        });
        const qortest::WavData out = qortest::ReadWav(file);
        ASSERT_EQ(out.channels, c.channels);
        const int64_t n = std::llround(0.6 * c.rate * c.lengthFactor);
        EXPECT_EQ(out.frames, n);
        const int64_t edge = 2048;
        for (int ch = 0; ch < c.channels; ++ch) {
            double d2 = 0;
            int64_t m = 0;
            for (int64_t i = edge; i < std::min(n, ref.frames) - edge; ++i, ++m) {
                const double d = out.At(i, ch) - ref.At(i, ch);
                d2 += d * d;
            }
            EXPECT_LT(10 * std::log10(d2 / std::max<int64_t>(m, 1) + 1e-30), -50.0) << "channel " << ch;
            for (int64_t b = 0; b + 2048 <= n; b += 2048)
                EXPECT_GT(qortest::RmsOf(out, ch, b, b + 2048), 0.2) << "block at " << b << ", channel " << ch;
        }
        ActivateProjekt(w, 1);
        Command(32968);
        EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
        CloseProjekt(w, 0);
    }
}

// DSP 4 on a sox-made A major chord (220, 277.18 and 329.63 Hz, 0.9 s, stereo),
// every algorithm by 0.5 and by 2: the result holds the length the algorithm
// gives, each of the three tones lies where the algorithm puts it on both
// channels (the resamplers within 1 %, the block stretch within half of its
// partial spacing, rate / 2048), and no block of the result is silent or a copy
// of the block before.
TEST_F(TimeStretchRun, Dsp4EveryAlgorithmStretchesAChordByHalfAndTwice) {
    constexpr int kBlock = 4000;
    const double tones[3] = {220.0, 277.18, 329.63};
    struct Case {
        int button;  // 171 Resampling, 172 Time Stretching (resampled), 173 Pitch Shifting, 174 Time Stretching
        double rateFactor, hzFactor;  // at the factor f: the result's rate and its tones' factor
    };
    int k = 0;
    for (const char* factor : {"0.5", "2"}) {
        const double f = std::atof(factor);
        const Case cases[] = {{171, f, 1.0}, {172, 1.0, 1.0 / f}, {173, f, f}, {174, 1.0, 1.0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.button) + " x " + factor);
            const std::string folder = dir.File("dsp4chord-" + std::to_string(k++));
            ASSERT_EQ(qortest::Shell("mkdir -p " + qortest::Quote(folder) + "; echo $?"), "0\n");
            const std::string file = folder + "/chord.wav";
            ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                                     " synth 0.9 sine 220 sine 277.18 sine 329.63 remix 1,2,3 1,2,3 vol 0.3"));
            ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
            ASSERT_NE(w, nullptr);
            h.AnswerModalWith([&](pw::HWND dlg) {
                Click(dlg, c.button);
                TypeInto(dlg, 163, factor);
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
            });
            Command(1559);
            EXPECT_EQ(h.UnansweredModals(), 0);
            ProjektInfo* r = Dsp4Result(w->pi_Folder, "RESAMPLE");
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->pi_SampleRate, static_cast<int32_t>(44100 * c.rateFactor));
            const int32_t n = static_cast<int32_t>(std::llround(0.9 * 44100 * f));
            EXPECT_EQ(r->pi_Length, n);
            const std::vector<int16_t> v = Dsp4Values(r);
            ASSERT_EQ(v.size(), 2u * static_cast<size_t>(r->pi_Length));
            qortest::WavData out;
            out.channels = 2, out.rate = r->pi_SampleRate, out.frames = r->pi_Length;
            out.samples.resize(v.size());
            for (size_t i = 0; i < v.size(); ++i) out.samples[i] = v[i] / 32768.0f;
            const int64_t window = 16384, from = std::max<int64_t>(0, out.frames / 2 - window / 2);
            ASSERT_GE(out.frames, window);
            const bool block = c.button == 173 || c.button == 174;
            for (int ch = 0; ch < 2; ++ch) {
                for (double tone : tones) {
                    const double hz = tone * c.hzFactor;
                    const double within = block ? c.hzFactor * 44100.0 / 2048.0 : hz * 0.01;
                    EXPECT_NEAR(ChordPeakHz(out, ch, from, window, hz - within - 2, hz + within + 2), hz, within)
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

// The patcher's "Play / Stop" plays the whole file in its window: a range set
// meanwhile becomes the whole file again; Cancel during the prelisten stops it and
// closes the window without writing. A project closed while the patcher is open:
// Patch writes nothing and the window closes.
TEST_F(TimeStretchRun, PatcherPlaysTheWholeFileAndACancelStopsIt) {
    const std::string file = Tone("listen", 1.0);
    const std::string before = Bytes(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(ApplyOfflineEffect(w, 23, 0, 0, 0, nullptr), 1);
    pw::HWND p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);
    Click(p, 462);  // Standard
    w->pi_RangeInfo.ri_Left = 1000;
    w->pi_RangeInfo.ri_Right = 5000;
    Click(p, 189);
    EXPECT_NE(PlaybackActive, 0);
    EXPECT_EQ(w->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(w->pi_RangeInfo.ri_Right, w->pi_Length);
    for (int i = 0; i < 100 && IsPatcherOpen(); ++i) {
        Click(p, pw::IDCANCEL);
        if (IsPatcherOpen()) h.Advance(100);
    }
    EXPECT_FALSE(IsPatcherOpen());
    EXPECT_EQ(PlaybackActive, 0);
    EXPECT_EQ(Bytes(file), before);

    ASSERT_EQ(ApplyOfflineEffect(w, 23, 0, 0, 0, nullptr), 1);
    p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);
    Click(p, 462);
    TypeInto(p, 179, "100");
    const std::string name = w->pi_Name, folder = w->pi_Folder;
    CloseProjekt(w, 0);
    if (ProjektInfo* still = FindProjekt(name.c_str(), 1, 0, folder.c_str())) CloseProjekt(still, 0);
    ASSERT_EQ(FindProjekt(name.c_str(), 1, 0, folder.c_str()), nullptr);
    Click(p, 189);  // nothing to play
    EXPECT_EQ(PlaybackActive, 0);
    Click(p, pw::IDOK);
    EXPECT_FALSE(IsPatcherOpen());
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Bytes(file), before);
}

// The patcher of a newly started program opens unstretched (factor 1) over the
// middle of the main frame. It keeps the processing's own settings out (the
// crossfade length and "Get Length" with "Standard", the smoothness with
// "Smooth") and the tempo fields to the file's "Wave BPM:", whose change the new
// tempo follows. The mode commands reach it from the main frame: 171 resamples
// (a factor of 5 stays), 174 stretches again (5 becomes 2.0). "&Patch" follows the
// "Beat" markers of "Beat-Marker-Based-TS": offered after "Find Beat Markers",
// greyed after "Reset Beat Marker ". A chosen method is set up in the engine at
// once. Enter patches as OK does: the factor just typed is stored and the
// prelisten ends. The patched file's window comes back where it was.
TEST_F(TimeStretchRun, PatcherKeepsItsControlsModesAndPlaces) {
    const std::string file = dir.File("placed.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                             " synth 0.02 sine 1000 vol 0.9 pad 0 0.48 repeat 3"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->pi_Window, nullptr);
    const std::string name = w->pi_Name, folder = w->pi_Folder;
    Command(33993);
    pw::HWND p = GetPatcherWindow();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(p, 163), "1");
    RECT frame{}, own{};
    ASSERT_TRUE(pw::GetWindowRect(GetMainFrame()->Handle(), &frame));
    ASSERT_TRUE(pw::GetWindowRect(p, &own));
    EXPECT_NEAR((own.left + own.right) / 2, (frame.left + frame.right) / 2, 1);
    EXPECT_NEAR((own.top + own.bottom) / 2, (frame.top + frame.bottom) / 2, 1);
    auto shown = [&](int id) { return pw::IsWindowVisible(pw::GetDlgItem(p, id)) ? 1 : 0; };
    auto enabled = [&](int id) { return pw::IsWindowEnabled(pw::GetDlgItem(p, id)) ? 1 : 0; };
    Click(p, 462);  // Standard
    EXPECT_EQ(shown(4112), 0);
    EXPECT_EQ(enabled(175), 0);
    EXPECT_EQ(enabled(177), 0);
    EXPECT_EQ(enabled(178), 0);
    Click(p, 463);  // Smoothed
    EXPECT_EQ(shown(464), 0);
    EXPECT_EQ(shown(4056), 0);
    Click(p, 462);
    TypeInto(p, 179, "100");
    EXPECT_EQ(Text(p, 177), "100");
    EXPECT_EQ(Text(p, 178), "100");
    Command(171);
    TypeInto(p, 163, "5");
    EXPECT_EQ(Text(p, 163), "5");
    Command(174);
    EXPECT_EQ(Text(p, 163), "2.0");
    TypeInto(p, 163, "1");
    Click(p, 514);  // Beat-Marker-Based-TS
    EXPECT_EQ(enabled(pw::IDOK), 0);
    Click(p, 573);  // Find Beat Markers
    EXPECT_GE(CountBeatMarkers(w, 0, 0, 0), 3);
    EXPECT_EQ(enabled(pw::IDOK), 1);
    EXPECT_EQ(enabled(177), 0);
    EXPECT_EQ(enabled(178), 0);
    Click(p, 579);  // Reset Beat Marker
    EXPECT_EQ(CountBeatMarkers(w, 0, 0, 0), 0);
    EXPECT_EQ(enabled(pw::IDOK), 0);
    // Choosing the method sets the engine up at once: its beat table holds the
    // file's "Beat" markers.
    for (int32_t at : {11025, 33075, 55125, 77175}) AddBeatKindMarker(w, at, 4);
    GlobalEngine().beatCount = -1;
    Click(p, 514);
    EXPECT_GE(GlobalEngine().beatCount, 4);
    DeleteKindMarkers(w, 0, w->pi_Length, 1, 4);
    Click(p, 462);
    EXPECT_EQ(GlobalEngine().beatCount, 0);
    pw::WINDOWPLACEMENT placement{};
    ASSERT_TRUE(pw::GetWindowPlacement(static_cast<pw::HWND>(w->pi_Window), &placement));
    placement.rcNormalPosition = RECT{30, 40, 430, 340};
    ASSERT_TRUE(pw::SetWindowPlacement(static_cast<pw::HWND>(w->pi_Window), &placement));
    // Typed and patched by Enter: the factor is stored as typed, and the prelisten
    // that ran is over.
    Click(p, 189);
    EXPECT_NE(PlaybackActive, 0);
    pw::HWND factor = pw::GetDlgItem(p, 163);
    h.Click(h.Centre(factor));
    h.Pump();
    pw::SendMessage(factor, pw::EM_SETSEL, 0, -1);
    h.Text("1.5");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_FALSE(IsPatcherOpen());
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_DOUBLE_EQ(StretchDialogSettings.timeFactor, 1.5);
    EXPECT_EQ(PlaybackActive, 0);
    ProjektInfo* again = FindProjekt(name.c_str(), 1, 0, folder.c_str());
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->pi_Window, nullptr);
    pw::WINDOWPLACEMENT back{};
    ASSERT_TRUE(pw::GetWindowPlacement(static_cast<pw::HWND>(again->pi_Window), &back));
    EXPECT_EQ(back.rcNormalPosition.left, 30);
    EXPECT_EQ(back.rcNormalPosition.top, 40);
    EXPECT_EQ(back.rcNormalPosition.right, 430);
    EXPECT_EQ(back.rcNormalPosition.bottom, 340);
}

namespace {

// The program with the file device chosen before it starts, so that a plain
// playback opens its unit.
struct TimeStretchPlay : AppInstanceFixture {
    std::string played;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + played));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        AppInstanceFixture::TearDown();
    }
};

}  // namespace

// The prelisten of a mono project plays two channels, as the stretched stereo
// pair of every real-time preview of this kind does.
TEST_F(TimeStretchPlay, ThePrelistenOfAMonoProjectPlaysTwoChannels) {
    const std::string file = dir.File("mono.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 1000 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    int32_t channels = -1;
    bool playing = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        pw::SendMessage(combo, pw::CB_SETCURSEL, 1, 0);  // Standard
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(189, pw::BN_CLICKED),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 189)));
        playing = PlaybackActive != 0 && RealtimePreview != 0;
        channels = GetAudioOutUnits()[0].pu_Channels;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    ApplyOfflineEffect(w, 15, 0, 0, 0, nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(playing);
    EXPECT_EQ(channels, 2);
    CloseProjekt(w, 0);
}

// "Play Ori&ginal" while the prelisten plays: the prelisten stops, its engine
// buffers go, the controls it locked come back and the original plays at once (a
// plain playback, no effect preview); a second press stops it. Cancel leaves the
// file's samples as they were.
TEST_F(TimeStretchPlay, PlayOriginalDuringThePrelistenSwitchesToTheOriginal) {
    const std::string file = dir.File("switch.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 1000 vol 0.5"));
    const std::string before = qortest::DataChunk(qortest::ReadWholeFile(file));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    bool prelisten = false, original = false, buffersFreed = false, unlocked = false, stopped = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto press = [&](int id) {
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
        };
        pw::HWND combo = pw::GetDlgItem(dlg, 4073);
        pw::SendMessage(combo, pw::CB_SETCURSEL, 1, 0);  // Standard
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
        press(189);
        prelisten = PlaybackActive != 0 && RealtimePreview != 0 && !GlobalEngine().workBlock.empty() &&
                    !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 466));
        press(465);
        original = PlaybackActive != 0 && RealtimePreview == 0;
        buffersFreed = GlobalEngine().workBlock.empty();
        unlocked = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 466));
        press(465);
        stopped = PlaybackActive == 0;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    ApplyOfflineEffect(w, 15, 0, 0, 0, nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(prelisten);
    EXPECT_TRUE(original);
    EXPECT_TRUE(buffersFreed);
    EXPECT_TRUE(unlocked);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(qortest::DataChunk(qortest::ReadWholeFile(file)) == before);
    CloseProjekt(w, 0);
}
