// The waveform generator through the program's menu: File > Waveform Generator...
// answered in its dialog and file dialog writes a wave file that sox reads back,
// compared value by value with the signal computed here; the dialog's defaults and
// length arithmetic; the placement into a virtual project; Escape leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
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

// Drives the generator dialog through the running program and checks the audio it produces. The
// fixture tests share one pattern: start the app, queue a handler for the next modal dialog and,
// where one is expected, an answer for the file dialog, then send the menu command and examine the
// scratch folder. Answers have to be queued before the command, because the dialogs open and close
// while it runs. Expected samples are computed here from frequency, rate and level, or made by
// sox, so a wrong period, gain or channel order shows up as a mismatch. The length arithmetic is
// also tested without a dialog.
std::string Text(HWND dlg, int id) {
    char t[128] = "";
    GetWindowText(GetDlgItem(dlg, id), t, sizeof t);
    return t;
}

struct WaveGeneratorTest : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        // The settings are shared by the whole program and outlive a dialog, so without this reset
        // a test would start from the choices of the one before, and the check of the defaults
        // would depend on test order.
        ResetGeneratorSettings();
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Sets an edit's text and leaves it, as typing and Tab do.
    static void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        // EN_KILLFOCUS goes in the high word and the control id in the low word, the way Windows
        // packs it. Setting the text alone does not send this notification.
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(EN_KILLFOCUS) << 16),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    // The message goes to the dialog and not to the button, so the dialog's handler runs but an
    // automatic check box does not toggle itself; a check box needs its state set first.
    static void Click(HWND dlg, int id) { SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // The file the generator wrote for an answered name (the hard-disk file gets ".WAV").
    std::string Written(const std::string& stem) const {
        // Returns an empty string when neither spelling exists, which callers turn into a test
        // failure before they try to read the file.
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
        // The five controls expected to be checked come first and the three expected to be clear
        // come last, so the comparison further down is simply k < 5. Keep that order when adding
        // an id.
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
    // Frames with a dot between thousands: 441000 frames are ten seconds at 44100 Hz.
    EXPECT_EQ(shown[2].text, "441.000");
    // Sine, stereo, hard disk, 16 bit, 44.1 kHz; not mono, memory or float.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(checks[k], k < 5) << k;

    const std::string file = Written("gen");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    ASSERT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    ASSERT_EQ(w.frames, 441000);
    // Decibels to a linear factor: 0.05 is 1/20, so -6 dB gives about 0.5012.
    const double g = std::pow(10.0, -6 * 0.05);
    int64_t off = 0;
    double peak = 0;
    for (int64_t i = 0; i < w.frames; ++i) {
        // The ideal sine rounded to a 16-bit step. At frame 11, close to the first crest, it is
        // about 16423 / 32768.
        const double want = std::round(g * std::sin(2 * M_PI * 1000.0 * i / 44100.0) * 32768.0) / 32768.0;
        for (int c = 0; c < 2; ++c) {
            peak = std::max(peak, std::fabs(static_cast<double>(w.At(i, c))));
            // Allows a difference of one 16-bit step, plus a little slack for floating-point
            // error.
            if (std::fabs(w.At(i, c) - want) > 1.01 / 32768) ++off;
        }
        // The channels must match exactly; the tolerance above would let them differ from each
        // other by up to two steps.
        if (w.At(i, 0) != w.At(i, 1)) ++off;
    }
    EXPECT_EQ(off, 0);
    EXPECT_NEAR(20 * std::log10(peak), -6.0, 0.05);
}

TEST_F(WaveGeneratorTest, RateChangesKeepTheDurationAndARectangleOfPeriodHundredAlternatesFiftyFrames) {
    ASSERT_TRUE(InitInstance(options));
    std::string at96, ms96;
    h.AnswerModalWith([&](HWND dlg) {
        // The rate is changed while the length is still the default, so 441000 frames become
        // 441000 * 96000 / 44100 = 960000. The length typed later replaces this.
        Click(dlg, 527);  // 96 kHz
        at96 = Text(dlg, 205);
        ms96 = Text(dlg, 206);
        Click(dlg, 522);  // back to 44.1 kHz
        Click(dlg, 3856);  // rectangle
        Click(dlg, 519);   // mono
        // Frequency and level are set without a kill-focus message, so the stored frequency
        // checked below also shows that the dialog takes them over without one.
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
        // 44100 / 441 is a period of 100 frames: frames 0 to 49 are high, 50 to 99 low, and so on.
        // At 0 dB the peak is 32767, not 32768.
        const double want = (i / 50) % 2 == 0 ? 32767.0 / 32768 : -32767.0 / 32768;
        if (std::fabs(w.At(i, 0) - want) > 1.01 / 32768) ++off;
    }
    EXPECT_EQ(off, 0);
}

// The waveform a period of P frames gives at frame i, full scale A, as the
// generator's renderers step their phase.
struct GeneratorReference {
    // 0 is rectangle, 1 triangle, 2 sine, 3 rising sawtooth, and any other value falling sawtooth.
    int waveform;
    // P is the rate divided by the frequency and may be fractional; A is 32767 for 16-bit files
    // and 1.0 for float files.
    double P, A;
    // Phase in frames, carried from call to call. Next must therefore be called exactly once per
    // frame, in order from frame 0; only the sine works from i alone.
    double t = 0;
    bool high = true;
    double Next(int64_t i) {
        switch (waveform) {
            case 0:
                // The phase steps before the test, so with P = 100 the first flip comes at frame
                // 50, when t reaches 51. Subtracting P / 2 instead of clearing t keeps the
                // fraction: with P about 35.72, t = 18 passes 17.86 and leaves 0.14, so long runs
                // do not drift.
                t += 1;
                if (t > P / 2) t -= P / 2, high = !high;
                return high ? A : -A;
            case 1: {
                t += 1;
                if (t > P) t -= P;
                // The line climbs from 0 to 4A over a period and is folded back at A and then at
                // -A: a quarter period gives A, half gives 0, three quarters gives -A, and a full
                // period gives 0 again. Frame 0 is already one step above zero.
                double y = t * 4 * A / P;
                if (y > A) y = 2 * A - y;
                if (y < -A) y = -2 * A - y;
                return y;
            }
            // At 16 bits the sine is scaled by 32768, while the other forms use A, which is 32767.
            case 2: return std::sin(i * 6.283185307 / P) * (A == 1.0 ? 1.0 : 32768.0);
            default: {
                // The value is taken before the phase steps, so the rising form starts at -A and
                // the falling form at A. The wrap tests the phase just used, so one value can
                // overshoot: with P = 44.1, t = 45 gives about 1.04 A, and the next phase is 1.9.
                const double y = t * 2 * A / P - A;
                t = t > P ? t + 1 - P : t + 1;
                return waveform == 3 ? y : -y;
            }
        }
    }
};

// Each waveform, 16-bit and 32-bit float, mono and stereo: OK writes the file with
// the chosen length, rate and channel count, and every value of every channel is
// the level times the waveform's value at that frame (16-bit values dithered by at
// most one step, and clipped to full scale).
TEST_F(WaveGeneratorTest, EveryWaveformIsWrittenFrameByFrameOnEveryChannel) {
    ASSERT_TRUE(InitInstance(options));
    struct Case {
        const char* name;
        int button, waveform;
        // Kept as text because the same string is typed into the dialog and converted for the
        // reference period.
        const char* frequency;
        int level;
        bool stereo, floats;
        int rateButton, rate;
    } cases[] = {
        {"triangle16", 3857, 1, "441", -3, false, false, 522, 44100},
        {"triangleF", 3857, 1, "300", 0, true, true, 526, 48000},
        {"sawup16", 3859, 3, "1000", -6, true, false, 522, 44100},
        {"sawdownF", 154, 4, "750", -1, false, true, 527, 96000},
        {"rectF", 3856, 0, "1234.5", -12, true, true, 522, 44100},
        {"sineF", 3858, 2, "1000", -6, true, true, 526, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every choice is made anew for each case, since the settings left by the previous case
        // are still in force when the dialog opens again.
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, c.button);
            Click(dlg, c.stereo ? 523 : 519);
            Click(dlg, c.floats ? 525 : 521);
            Click(dlg, c.rateButton);
            SetDlgItemText(dlg, 445, c.frequency);
            SetDlgItemText(dlg, 447, std::to_string(c.level).c_str());
            Type(dlg, 205, "9000");
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(Path(std::string(c.name) + ".wav")));
        Command(33279);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::string file = Written(c.name);
        ASSERT_FALSE(file.empty());
        const WavData w = ReadWav(file);
        ASSERT_EQ(w.channels, c.stereo ? 2 : 1);
        EXPECT_EQ(w.rate, c.rate);
        ASSERT_EQ(w.frames, 9000);
        const double A = c.floats ? 1.0 : 32767.0;
        const double g = std::pow(10.0, c.level * 0.05);
        // A new reference for each file, so its phase starts at zero as the file does.
        GeneratorReference ref{c.waveform, c.rate / std::atof(c.frequency), A};
        const double step = c.floats ? 1e-6 : 1.01 / 32768;
        int64_t off = 0;
        for (int64_t i = 0; i < w.frames; ++i) {
            // Called once per frame, outside the channel loop; inside it, a stereo file would
            // advance the phase twice per frame.
            double want = g * ref.Next(i);
            if (!c.floats) want = std::clamp(std::round(want), -32768.0, 32767.0) / 32768.0;
            for (int ch = 0; ch < w.channels; ++ch)
                if (std::fabs(w.At(i, ch) - want) > step) {
                    // Only the first five mismatches are printed; the rest are just counted, so a
                    // wrong period does not flood the log.
                    if (off < 5) ADD_FAILURE() << "frame " << i << " channel " << ch << ": " << w.At(i, ch) * 32768 << " want " << want * 32768;
                    ++off;
                }
        }
        EXPECT_EQ(off, 0);
    }
}

// A float sine is what sox synthesises for the same frequency and level.
TEST_F(WaveGeneratorTest, AFloatSineEqualsSoxsSine) {
    ASSERT_TRUE(InitInstance(options));
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 3858);
        Click(dlg, 523);
        Click(dlg, 525);
        SetDlgItemText(dlg, 445, "440");
        SetDlgItemText(dlg, 447, "-6");
        Type(dlg, 205, "44100");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("s.wav")));
    Command(33279);
    const std::string file = Written("s");
    ASSERT_FALSE(file.empty());
    // The length is given in samples (44100s) to match the frame count typed above, and float
    // output avoids quantising the reference. The factor is printed with six decimals, 0.501187,
    // whose error lies well below the 1e-5 allowed.
    ASSERT_TRUE(Sox("-r 44100 -c 2 -n -b 32 -e floating-point " + Quote(Path("ref.wav")) +
                    " synth 44100s sine 440 vol " + std::to_string(std::pow(10.0, -6 * 0.05))));
    const WavData got = ReadWav(file), ref = ReadWav(Path("ref.wav"));
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(got.frames, ref.frames);
    double worst = 0;
    for (int64_t i = 0; i < got.frames; ++i)
        for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, std::fabs(double(got.At(i, ch)) - ref.At(i, ch)));
    EXPECT_LT(worst, 1e-5);
}

// White noise: uniform over the level's range, the same on both channels, its mean
// near 0 and its RMS the level over the square root of 3 (16-bit, undithered).
TEST_F(WaveGeneratorTest, WhiteNoiseIsUniformAtTheLevelAndTheSameOnBothChannels) {
    ASSERT_TRUE(InitInstance(options));
    // Both flags start at the opposite of what is expected, so the test also fails if the handler
    // never runs.
    bool frequencyEnabled = true, enabledAgain = false;
    h.AnswerModalWith([&](HWND dlg) {
        // Noise has no frequency, so its field is disabled; choosing the triangle enables it
        // again, and noise is then chosen once more for the file.
        Click(dlg, 155);
        frequencyEnabled = IsWindowEnabled(GetDlgItem(dlg, 445));
        Click(dlg, 3857);
        enabledAgain = IsWindowEnabled(GetDlgItem(dlg, 445));
        Click(dlg, 155);
        Click(dlg, 523);
        Click(dlg, 521);
        SetDlgItemText(dlg, 447, "-10");
        Type(dlg, 205, "200000");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("noise.wav")));
    Command(33279);
    EXPECT_FALSE(frequencyEnabled);
    EXPECT_TRUE(enabledAgain);
    const std::string file = Written("noise");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.frames, 200000);
    const double top = std::pow(10.0, -10 * 0.05) * 32767.0 / 32768.0;
    double sum = 0, squares = 0, peak = 0;
    int64_t differ = 0, bins[10] = {};
    for (int64_t i = 0; i < w.frames; ++i) {
        const double x = w.At(i, 0);
        if (w.At(i, 1) != w.At(i, 0)) ++differ;
        sum += x, squares += x * x, peak = std::max(peak, std::fabs(x));
        // Maps -top to 0, zero to 5 and top to 10; the clamp puts that upper end, and any value a
        // rounding step outside the range, into the end bins.
        ++bins[std::clamp(static_cast<int>((x / top + 1) * 5), 0, 9)];
    }
    EXPECT_EQ(differ, 0);
    EXPECT_LE(peak, top + 1.0 / 32768);
    // With 200000 uniform values it is practically certain that one falls within 0.1 percent of
    // the top. The limits for mean and bins below are likewise more than seven standard deviations
    // wide.
    EXPECT_GT(peak, top * 0.999);
    EXPECT_NEAR(sum / w.frames, 0.0, top * 0.01);
    EXPECT_NEAR(std::sqrt(squares / w.frames), top / std::sqrt(3.0), top * 0.01);
    // Ten equal bins of the range each hold a tenth of the values.
    for (int64_t b : bins) EXPECT_NEAR(double(b) / w.frames, 0.1, 0.005);
}

// The length fields and the rate arithmetic by themselves.
TEST(WaveGeneratorLength, FieldsParseAndFormatAtTheRate) {
    EXPECT_EQ(GeneratorLengthForRate(441000, 44100, 96000), 960000);
    // An old rate of zero leaves the length as it was, since there is no duration to keep.
    EXPECT_EQ(GeneratorLengthForRate(441000, 0, 96000), 441000);
    // Field 205 counts frames and 206 milliseconds: 1500 ms at 44100 Hz are 66150 frames. Frame
    // counts above 1073741824 (2 to the power 30) are cut to it, and negative input gives zero.
    const struct {
        int id;
        const char* text;
        double frames;
    } cases[] = {{205, "2000000000", 1073741824.0}, {205, "1234", 1234}, {206, "1500", 66150}, {206, "-3", 0}};
    for (const auto& c : cases) EXPECT_EQ(ParseGeneratorLength(c.id, c.text, 44100), c.frames) << c.text;
}

TEST_F(WaveGeneratorTest, FromAVirtualProjectTheSignalIsLimitedBelowHalfTheRateAndPlacedAtTheRangeStart) {
    {
        // The project file is written with the engine started and ended inside this block, so the
        // app started afterwards opens it from disk. The pointer is dead once the block ends; the
        // test then works on the project the app loaded.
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
    // The range is 2000 frames long but the signal will be 4410, so the object's length shows that
    // it follows the signal while only its start comes from the range. Channel 1 is the second
    // track, counting from zero.
    v->pi_RangeInfo.ri_Left = 7000;
    v->pi_RangeInfo.ri_Right = 9000;
    v->pi_RangeInfo.ri_StartChannel = 1;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 519);  // mono
        // Above half of 44100 Hz, so the dialog must lower it; the stored value is expected to be
        // 22049, one below the 22050 limit.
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
    // Steps from track 0 to track 1, the one the range starts on.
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
        // Uses the limited frequency, not the typed 30000, which gives a period of just over two
        // frames.
        const double want = std::round(g * std::sin(i * 6.283185307 / (44100.0 / 22049.0)) * 32768.0) / 32768.0;
        if (std::fabs(w.At(i, 0) - want) > 1.01 / 32768) ++off;
    }
    EXPECT_EQ(off, 0);
}

TEST_F(WaveGeneratorTest, UsePropertiesTakesTheFormatOfTheActiveWaveProject) {
    // Mono at 48 kHz differs from the dialog's default of stereo at 44.1 kHz, so the result can
    // only match if the format really came from this project.
    ASSERT_TRUE(Sox("-n -r 48000 -c 1 -b 16 " + Quote(Path("like.wav")) + " synth 0.2 sine 300"));
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("like.wav"))), nullptr);
    bool enabled = false, formatEnabled = true;
    std::string samples;
    h.AnswerModalWith([&](HWND dlg) {
        enabled = IsWindowEnabled(GetDlgItem(dlg, 518));
        // The box is checked by hand first, because Click only notifies the dialog and the handler
        // has to find it checked.
        CheckDlgButton(dlg, 518, 1);
        Click(dlg, 518);
        formatEnabled = IsWindowEnabled(GetDlgItem(dlg, 523));
        Type(dlg, 206, "100");  // 100 ms at the active project's 48 kHz
        // Leaving the millisecond field refreshes the frame field: 100 ms at 48000 Hz are 4800
        // frames, where 44100 Hz would give 4410.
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
    // Looks at the folder's own entries only, not into subfolders.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string ext = e.path().extension().string();
        // Upper case makes .wav and .WAV compare equal; the cast to unsigned char is needed
        // because toupper is undefined for negative values.
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext == ".WAV" || ext == ".HDP" || ext == ".RAP") return false;
    }
    return true;
}

TEST_F(WaveGeneratorTest, CancelInEitherDialogCreatesNothing) {
    ASSERT_TRUE(InitInstance(options));
    // No file dialog answer is queued here, since Cancel must end the command before one opens.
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
    // The hooks are shared by the whole program and one of the replacements refers to a local
    // counter, so both sets are put back before the test returns.
    const ProgressHooks savedProgress = GetProgressHooks();
    const AppHooks savedApp = GetAppHooks();
    ProgressHooks& ph = GetProgressHooks();
    ph.isForeground = [] { return true; };
    // fetch_sub returns the value before the decrement, so a count of 1 reports Escape on the
    // first poll and not again.
    ph.escapeDown = [] { return escapes.fetch_sub(1) > 0; };
    ph.escapePressedSince = [] { return false; };
    int questions = 0;
    GetAppHooks().runTwoChoice = [&](const std::string&, const std::string&, const std::string&, uint32_t, int*) {
        ++questions;
        return 2;
    };
    h.AnswerModalWith([&](HWND dlg) {
        // Set just before OK, because earlier polls also count down and would use up the key press
        // or leave the counter negative.
        escapes = 1;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("esc.wav")));
    Command(33279);
    GetProgressHooks() = savedProgress;
    GetAppHooks() = savedApp;
    EXPECT_GE(questions, 2);
    // After the abort both globals must be back at rest, or later work would still see the break.
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(AbortPolling, 0);
    EXPECT_TRUE(NoAudioIn(dir.Path()));
}

}  // namespace
}  // namespace qortest
