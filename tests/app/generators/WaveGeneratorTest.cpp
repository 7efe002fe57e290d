// The waveform generator through the program's menu: File > Waveform Generator...
// answered in its dialog and file dialog writes a wave file that sox reads back,
// compared value by value with the signal computed here; the dialog's defaults and
// length arithmetic; the placement into a virtual project; Escape leaves no file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "DSP/generators/Generator.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "app/wiring/EngineWiring.h"
#include "fxdialogs/WaveGenerator.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

using namespace plat::win;

std::string Text(HWND dlg, int id) {
    char t[128] = "";
    GetWindowText(GetDlgItem(dlg, id), t, sizeof t);
    return t;
}

struct WaveGeneratorTest : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ResetGeneratorSettings();
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Sets an edit's text and leaves it, as typing and Tab do.
    static void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(EN_KILLFOCUS) << 16),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    static void Click(HWND dlg, int id) { SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // The file the generator wrote for an answered name (the hard-disk file gets ".WAV").
    std::string Written(const std::string& stem) const {
        for (const char* ext : {".WAV", ".wav"})
            if (std::filesystem::exists(Path(stem + ext))) return Path(stem + ext);
        return "";
    }
};

TEST_F(WaveGeneratorTest, TheFileMenuWritesAOneKilohertzSineAtMinusSixDecibelsOnBothChannels) {
    ASSERT_TRUE(InitInstance(options));
    std::string caption;
    struct Shown {
        int id;
        std::string text;
    };
    std::vector<Shown> shown;
    bool checks[8] = {};
    h.AnswerModalWith([&](HWND dlg) {
        char t[200] = "";
        GetWindowText(dlg, t, sizeof t);
        caption = t;
        for (int id : {445, 447, 205}) shown.push_back({id, Text(dlg, id)});
        const int ids[8] = {3858, 523, 524, 521, 522, 519, 520, 525};
        for (int k = 0; k < 8; ++k) checks[k] = IsDlgButtonChecked(dlg, ids[k]) != 0;
        Screenshot(h, dlg, "waveform-generator", ShotCheck::Drawn);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("gen.wav")));
    Command(33279);  // File > Waveform Generator...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Waveform Generator");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "1000.0");
    EXPECT_EQ(shown[1].text, "-6");
    EXPECT_EQ(shown[2].text, "441.000");
    // Sine, stereo, hard disk, 16 bit, 44.1 kHz; not mono, memory or float.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(checks[k], k < 5) << k;

    const std::string file = Written("gen");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    ASSERT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    ASSERT_EQ(w.frames, 441000);
    const double g = std::pow(10.0, -6 * 0.05);
    int64_t off = 0;
    double peak = 0;
    for (int64_t i = 0; i < w.frames; ++i) {
        const double want = std::round(g * std::sin(2 * M_PI * 1000.0 * i / 44100.0) * 32768.0) / 32768.0;
        for (int c = 0; c < 2; ++c) {
            peak = std::max(peak, std::fabs(static_cast<double>(w.At(i, c))));
            if (std::fabs(w.At(i, c) - want) > 1.01 / 32768) ++off;
        }
        if (w.At(i, 0) != w.At(i, 1)) ++off;
    }
    EXPECT_EQ(off, 0);
    EXPECT_NEAR(20 * std::log10(peak), -6.0, 0.05);
}

TEST_F(WaveGeneratorTest, RateChangesKeepTheDurationAndARectangleOfPeriodHundredAlternatesFiftyFrames) {
    ASSERT_TRUE(InitInstance(options));
    std::string at96, ms96;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 527);  // 96 kHz
        at96 = Text(dlg, 205);
        ms96 = Text(dlg, 206);
        Click(dlg, 522);  // back to 44.1 kHz
        Click(dlg, 3856);  // rectangle
        Click(dlg, 519);   // mono
        SetDlgItemText(dlg, 445, "441");
        SetDlgItemText(dlg, 447, "0");
        Type(dlg, 205, "1000");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("rect.wav")));
    Command(33279);
    EXPECT_EQ(at96, "960.000");
    EXPECT_EQ(GetGeneratorSettings().frequency, 441.0);
    const std::string file = Written("rect");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    ASSERT_EQ(w.channels, 1);
    ASSERT_EQ(w.frames, 1000);
    int64_t off = 0;
    for (int64_t i = 0; i < w.frames; ++i) {
        const double want = (i / 50) % 2 == 0 ? 32767.0 / 32768 : -32767.0 / 32768;
        if (std::fabs(w.At(i, 0) - want) > 1.01 / 32768) ++off;
    }
    EXPECT_EQ(off, 0);
}

// The length fields and the rate arithmetic by themselves.
TEST(WaveGeneratorLength, FieldsParseAndFormatAtTheRate) {
    EXPECT_EQ(GeneratorLengthForRate(441000, 44100, 96000), 960000);
    EXPECT_EQ(GeneratorLengthForRate(441000, 0, 96000), 441000);
    const struct {
        int id;
        const char* text;
        double frames;
    } cases[] = {{205, "2000000000", 1073741824.0}, {205, "1234", 1234}, {206, "1500", 66150}, {206, "-3", 0}};
    for (const auto& c : cases) EXPECT_EQ(ParseGeneratorLength(c.id, c.text, 44100), c.frames) << c.text;
}

TEST_F(WaveGeneratorTest, FromAVirtualProjectTheSignalIsLimitedBelowHalfTheRateAndPlacedAtTheRangeStart) {
    {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 2, 100000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        v->pi_Length = 100000;
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* v = OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP")));
    ASSERT_NE(v, nullptr);
    v->pi_RangeInfo.ri_Left = 7000;
    v->pi_RangeInfo.ri_Right = 9000;
    v->pi_RangeInfo.ri_StartChannel = 1;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 519);  // mono
        SetDlgItemText(dlg, 445, "30000");
        SetDlgItemText(dlg, 447, "-6");
        Type(dlg, 205, "4410");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("hi.wav")));
    Command(33279);  // Tools > Waveform Generator... in the arrangement
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetGeneratorSettings().frequency, 22049.0);
    // One object at the range start on the range's track.
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(track, nullptr);
    track = NextOf(track);
    ASSERT_NE(track, nullptr);
    auto* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_StartZeit, 7000);
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 4410);
    const std::string file = Written("hi");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    ASSERT_EQ(w.frames, 4410);
    const double g = std::pow(10.0, -6 * 0.05);
    int64_t off = 0;
    for (int64_t i = 0; i < w.frames; ++i) {
        const double want = std::round(g * std::sin(i * 6.283185307 / (44100.0 / 22049.0)) * 32768.0) / 32768.0;
        if (std::fabs(w.At(i, 0) - want) > 1.01 / 32768) ++off;
    }
    EXPECT_EQ(off, 0);
}

TEST_F(WaveGeneratorTest, UsePropertiesTakesTheFormatOfTheActiveWaveProject) {
    ASSERT_TRUE(Sox("-n -r 48000 -c 1 -b 16 " + Quote(Path("like.wav")) + " synth 0.2 sine 300"));
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("like.wav"))), nullptr);
    bool enabled = false, formatEnabled = true;
    std::string samples;
    h.AnswerModalWith([&](HWND dlg) {
        enabled = IsWindowEnabled(GetDlgItem(dlg, 518));
        CheckDlgButton(dlg, 518, 1);
        Click(dlg, 518);
        formatEnabled = IsWindowEnabled(GetDlgItem(dlg, 523));
        Type(dlg, 206, "100");  // 100 ms at the active project's 48 kHz
        samples = Text(dlg, 205);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("same.wav")));
    Command(33279);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(formatEnabled);
    EXPECT_EQ(samples, "4.800");
    const std::string file = Written("same");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 48000);
    EXPECT_EQ(w.frames, 4800);
}

// No wave file or project in the scratch folder.
bool NoAudioIn(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext == ".WAV" || ext == ".HDP" || ext == ".RAP") return false;
    }
    return true;
}

TEST_F(WaveGeneratorTest, CancelInEitherDialogCreatesNothing) {
    ASSERT_TRUE(InitInstance(options));
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDCANCEL, 0); });
    Command(33279);
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDOK, 0); });
    h.AnswerModalKey(VK_ESCAPE);  // the file dialog
    Command(33279);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(NoAudioIn(dir.Path()));
}

TEST_F(WaveGeneratorTest, EscapeAnsweredWithAbortLeavesNoFile) {
    ASSERT_TRUE(InitInstance(options));
    // Escape is down once while rendering; both questions are answered "Abort".
    static std::atomic<int> escapes{0};
    const ProgressHooks savedProgress = GetProgressHooks();
    const AppHooks savedApp = GetAppHooks();
    ProgressHooks& ph = GetProgressHooks();
    ph.isForeground = [] { return true; };
    ph.escapeDown = [] { return escapes.fetch_sub(1) > 0; };
    ph.escapePressedSince = [] { return false; };
    int questions = 0;
    GetAppHooks().runTwoChoice = [&](const std::string&, const std::string&, const std::string&, uint32_t, int*) {
        ++questions;
        return 2;
    };
    h.AnswerModalWith([&](HWND dlg) {
        escapes = 1;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("esc.wav")));
    Command(33279);
    GetProgressHooks() = savedProgress;
    GetAppHooks() = savedApp;
    EXPECT_GE(questions, 2);
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(AbortPolling, 0);
    EXPECT_TRUE(NoAudioIn(dir.Path()));
}

}  // namespace
}  // namespace qortest
