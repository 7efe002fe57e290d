// The offline noise reduction through the program, headless: spoken words
// (espeak-ng) after a 2 s lead-in in sox-made pink noise, and the lead-in alone,
// are opened from the File menu; Offline Effects > Noise Reduction... chooses the
// lead-in as noise sample and OK reduces the whole file: the pauses lose at least
// 15 dB and the speech band stays within 3 dB of the clean words. The real-time
// preview on the null device, the processed preview, the missing noise sample,
// presets and the advanced settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <unistd.h>

#include "DSP/restore/OfflineNoiseReduction.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "app/dynamics/OfflineOkChecks.h"
#include "engine/base/AppServices.h"
#include "engine/projects/Registry.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "storage/open/OpenProjects.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "fxdialogs/restoration/SectionHeadings.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

struct NoiseReductionOffline : StartedAppFixture {
    void SetUp() override {
        if (qortest::Shell("command -v espeak-ng >/dev/null; echo $?") != "0\n")
            GTEST_SKIP() << "espeak-ng is not installed (scripts/setup-deps.sh installs it)";
        StartedAppFixture::SetUp();
        ResetNoiseReductionRun();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        const std::string d = dir.Path() + "/";
        ASSERT_EQ(qortest::Shell("cd '" + d + "' && espeak-ng -w words.wav 'Seven silver ships sailed slowly south. "
                                 "The quick brown fox jumps over the lazy dog.' && "
                                 "sox words.wav -r 44100 -c 2 -b 16 speech.wav pad 2 0.5 norm -6 && "
                                 "sox -R -n -r 44100 -c 2 -b 16 pink.wav synth $(soxi -D speech.wav) pinknoise "
                                 "norm -40 && "
                                 "sox -m -v 1 speech.wav -v 1 pink.wav -b 16 noisy.wav && "
                                 "sox noisy.wav noise.wav trim 0 2 2>&1; echo $?"),
                  "0\n");
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    std::vector<float> Samples(const std::string& file) {
        const std::string raw =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e floating-point -b 32 -L - 2>/dev/null");
        std::vector<float> v(raw.size() / 4);
        std::memcpy(v.data(), raw.data(), v.size() * 4);
        return v;
    }
    static double RmsDb(const std::vector<float>& v, size_t from, size_t to) {
        double s = 0.0;
        for (size_t i = from; i < to; ++i) s += static_cast<double>(v[i]) * v[i];
        return 10.0 * std::log10(s / static_cast<double>(to - from) + 1e-30);
    }
    double SpeechBandDb(const std::string& file) {
        const std::string out =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -n trim 2 sinc 300-3400 stats 2>&1 | grep 'RMS lev dB'");
        return std::atof(out.c_str() + 10);
    }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    static std::vector<std::string> Entries(HWND dlg, int id) {
        HWND list = GetDlgItem(dlg, id);
        std::vector<std::string> out;
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    // Selects the entry of list `id` that starts like `name` as the user does.
    bool Choose(HWND dlg, int id, const std::string& name) {
        const std::vector<std::string> e = Entries(dlg, id);
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].rfind(name, 0) == 0) {
                SendMessage(GetDlgItem(dlg, id), CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
                h.Pump();
                return true;
            }
        return false;
    }
    void Click(HWND dlg, int id) {
        SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
        h.Pump();
    }
};

TEST_F(NoiseReductionOffline, OfflineEffectsNoiseReductionLowersThePausesAndKeepsTheWords) {
    const std::string noisy = dir.File("noisy.wav"), noise = dir.File("noise.wav");
    const std::vector<float> before = Samples(noisy);
    ASSERT_NE(Open(noise), nullptr);
    ASSERT_NE(Open(noisy), nullptr);
    std::vector<std::string> entries;
    bool chosen = false;
    int medium = -1, res4096 = -1, precisionNormal = -1, headings = 0;
    std::string smooth, attack, release, mix, alpha;
    h.AnswerModalWith([&](HWND dlg) {
        entries = Entries(dlg, 251);
        chosen = Choose(dlg, 251, "noise");
        res4096 = static_cast<int>(IsDlgButtonChecked(dlg, 382));
        medium = static_cast<int>(IsDlgButtonChecked(dlg, 320));
        precisionNormal = static_cast<int>(IsDlgButtonChecked(dlg, 385));
        smooth = GetWindowString(GetDlgItem(dlg, 259)), attack = GetWindowString(GetDlgItem(dlg, 256));
        release = GetWindowString(GetDlgItem(dlg, 258)), mix = GetWindowString(GetDlgItem(dlg, 255));
        alpha = GetWindowString(GetDlgItem(dlg, 463));
        qortest::Screenshot(h, dlg, "noisereduction-200", qortest::ShotCheck::Drawn);
        for (int id : {973, 983, 987}) {
            namespace pg = plat::gfx;
            pg::Surface surface(4, 4, pg::RGB(1, 2, 3));
            pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 4, 4}));
            const LRESULT brush = SendMessage(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                              reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
            headings += brush && dc.GetTextColor() == TitleTextColor && dc.GetBkColor() == TitleBackColor;
        }
        Click(dlg, IDOK);
    });
    Command(33309);
    EXPECT_EQ(headings, 3);  // the section headings in the heading colours
    EXPECT_EQ(h.UnansweredModals(), 0);
    // The first opening: nothing named "NoiseSample" is open, so " " leads the list.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], " ");
    EXPECT_TRUE(chosen);
    // Noise type 3 with audio material 3.
    EXPECT_EQ(res4096, 1);
    EXPECT_EQ(medium, 1);
    EXPECT_EQ(precisionNormal, 1);
    EXPECT_EQ(smooth, "4");
    EXPECT_EQ(attack, "3");
    EXPECT_EQ(release, "20");
    EXPECT_EQ(mix, "20");
    EXPECT_EQ(alpha, "4.000000");
    const std::vector<float> after = Samples(noisy);
    ASSERT_EQ(after.size(), before.size());
    const size_t a = 2 * 44100 / 4, b = 2 * 7 * 44100 / 4;
    EXPECT_LT(RmsDb(after, a, b), RmsDb(before, a, b) - 15.0);
    EXPECT_NEAR(SpeechBandDb(noisy), SpeechBandDb(dir.File("speech.wav")), 3.0);
}

// Play / Stop feeds source kind 32 on the null device: every buffer (stereo, 8192
// frames) is filled by the hook, 16,384 values; RealTimeBufferSize is raised to
// 8192 while the dialog runs. Preview twice replays the preview project. Without
// a noise sample Play / Stop, Preview and OK show string 207 and nothing is done.
TEST_F(NoiseReductionOffline, PreviewsAndAMissingNoiseSample) {
    GetEngineSettings().RealTimeBufferSize = 4000;
    ASSERT_NE(Open(dir.File("noise.wav")), nullptr);
    ASSERT_NE(Open(dir.File("noisy.wav")), nullptr);
    const std::vector<float> before = Samples(dir.File("noisy.wav"));
    auto noSampleMessages = [&] {
        int n = 0;
        for (const auto& m : h.Modals()) n += m.text.find("There is no noise sample selected!") != std::string::npos;
        return n;
    };
    // The first opening shows " ": Play / Stop, Preview and OK refuse.
    int32_t duringBuffer = 0;
    bool stillPlaying = true;
    h.AnswerModalWith([&](HWND dlg) {
        duringBuffer = GetEngineSettings().RealTimeBufferSize;
        h.AnswerModalKey(VK_RETURN);
        h.AnswerModalKey(VK_RETURN);
        h.AnswerModalKey(VK_RETURN);
        Click(dlg, 491);
        stillPlaying = PlaybackActive != 0;
        Click(dlg, 189);
        Click(dlg, IDOK);
    });
    Command(33309);
    EXPECT_EQ(duringBuffer, 8192);
    EXPECT_EQ(GetEngineSettings().RealTimeBufferSize, 4000);
    EXPECT_EQ(noSampleMessages(), 3);
    EXPECT_FALSE(stillPlaying);
    EXPECT_EQ(Samples(dir.File("noisy.wav")), before);

    // With the noise sample: Play / Stop runs the hook on every buffer.
    int32_t values = 0, blocks = 0, previewChanges = -1, monoValues = 0;
    bool playing = false, stopped = false, replayed = false;
    ProjektInfo* preview = nullptr;
    h.AnswerModalWith([&](HWND dlg) {
        ASSERT_TRUE(Choose(dlg, 251, "noise"));
        Click(dlg, 491);
        playing = PlaybackActive != 0;
        for (int i = 0; i < 200 && StreamBlockCount < 4; ++i) {
            h.Pump();
            plat::os::Sleep(10);
        }
        values = StreamLength;
        blocks = StreamBlockCount;
        Click(dlg, 491);
        stopped = PlaybackActive == 0;
        // Test listening to the right channel alone: a mono stream of 8192 values a buffer.
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(493, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 493)));
        h.Pump();
        for (int i = 0; i < 200 && StreamBlockCount < 3; ++i) {
            h.Pump();
            plat::os::Sleep(10);
        }
        monoValues = StreamLength;
        AbortPlay(0);
        // Preview builds and plays a processed copy; stopped and asked again it replays that copy.
        Click(dlg, 189);
        preview = GetPreviewProjekt();
        previewChanges = preview ? preview->pi_ChangeCount : -1;
        AbortPlay(0);
        Click(dlg, 189);
        replayed = GetPreviewProjekt() == preview && preview && preview->pi_ChangeCount == previewChanges;
        AbortPlay(0);
        Click(dlg, IDCANCEL);
    });
    Command(33309);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(stopped);
    EXPECT_GE(blocks, 4);
    EXPECT_EQ(values, 16384);
    EXPECT_EQ(monoValues, 8192);
    EXPECT_NE(preview, nullptr);
    EXPECT_TRUE(replayed);
    EXPECT_EQ(Samples(dir.File("noisy.wav")), before);
}

// The dialog's own controls: the mix fader at 40 shows 100, presets from the list
// (no "Res": resolution 2; a "Mix" key: mix 40), entry 0 is never deleted, the
// logarithmic axis starts at 10.8 Hz; the advanced settings change only the
// dialog's record, disable OK while open, share the precision 8 with the
// dialog's "Low", and their setup files restore every key.
TEST_F(NoiseReductionOffline, DialogPresetsAndAdvancedSettings) {
    const std::string folder = dir.Path() + "/fx-preset";
    ASSERT_EQ(qortest::Shell("mkdir -p '" + folder + "'; echo $?"), "0\n");
    qortest::WriteTextFile(folder + "/NoRes.nrd", "[Denoising]\r\nMixQor50=12\r\n");
    qortest::WriteTextFile(folder + "/WithMix.nrd", "[Denoising]\r\nRes=1\r\nMixQor50=12\r\nMix=5\r\n");
    ASSERT_NE(Open(dir.File("noise.wav")), nullptr);
    ASSERT_NE(Open(dir.File("noisy.wav")), nullptr);
    std::string mixAt40, mixNoRes, mixWithMix;
    int mixFader = -1;
    int res2 = -1, res1 = -1, okWhileAdvanced = -1, okAfter = -1, presetsBefore = 0, presetsAfter = 0;
    int32_t dialogN = 0, liveN = 0, precisionHigh = 0, precisionLow = 0, noResPrecision = 0;
    h.AnswerModalWith([&](HWND dlg) {
        ASSERT_TRUE(Choose(dlg, 251, "noise"));
        // The mix fader's handle dragged to the top with the mouse: its maximum, 40.
        HWND mix = GetDlgItem(dlg, 994);
        RECT rc{};
        GetClientRect(mix, &rc);
        const int handleY = 6 + (rc.bottom - 12) * (40 - GetNoiseReductionSmoothing().mix) / 40;
        h.MouseDown(h.At(mix, rc.right / 2, handleY));
        h.MouseMove(h.At(mix, rc.right / 2, handleY - 200));
        h.MouseUp(h.At(mix, rc.right / 2, handleY - 200));
        h.Pump();
        mixFader = GetNoiseReductionSmoothing().mix;
        mixAt40 = GetWindowString(GetDlgItem(dlg, 255));
        ASSERT_TRUE(Choose(dlg, 981, "NoRes"));
        res2 = static_cast<int>(IsDlgButtonChecked(dlg, 382));
        mixNoRes = GetWindowString(GetDlgItem(dlg, 255));
        noResPrecision = NoiseDialogParams().Filter_Precision;
        ASSERT_TRUE(Choose(dlg, 981, "WithMix"));
        res1 = static_cast<int>(IsDlgButtonChecked(dlg, 381));
        mixWithMix = GetWindowString(GetDlgItem(dlg, 255));
        // Entry 0 is not deleted: no question is asked.
        presetsBefore = static_cast<int>(Entries(dlg, 981).size());
        const size_t modals = h.Modals().size();
        ASSERT_TRUE(Choose(dlg, 981, "Unsaved"));
        Click(dlg, 393);
        EXPECT_EQ(h.Modals().size(), modals);
        presetsAfter = static_cast<int>(Entries(dlg, 981).size());
        // The advanced settings beside the dialog.
        Click(dlg, 1009);
        auto* nr = dynamic_cast<CDSP1_GL*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(nr, nullptr);
        HWND adv = nr->AdvancedWindow();
        ASSERT_NE(adv, nullptr);
        okWhileAdvanced = IsWindowEnabled(GetDlgItem(dlg, IDOK)) ? 1 : 0;
        qortest::Screenshot(h, adv, "noisereduction-advanced-222", qortest::ShotCheck::Drawn);
        ASSERT_TRUE(Choose(adv, 350, "16384"));
        dialogN = NoiseDialogParams().Resolution;
        liveN = OfflineFilterParams().Resolution;
        Click(adv, 373);
        precisionHigh = NoiseDialogParams().Filter_Precision;
        Click(adv, 2);
        okAfter = IsWindowEnabled(GetDlgItem(dlg, IDOK)) ? 1 : 0;
        Click(dlg, 385);
        Click(dlg, 384);
        precisionLow = OfflineFilterParams().Filter_Precision;
        Click(dlg, IDCANCEL);
    });
    Command(33309);
    EXPECT_EQ(mixFader, 40);
    EXPECT_EQ(mixAt40, "100");
    EXPECT_EQ(res2, 1);
    EXPECT_EQ(mixNoRes, "12");
    EXPECT_EQ(noResPrecision, 3);
    EXPECT_EQ(res1, 1);
    EXPECT_EQ(mixWithMix, "100");
    EXPECT_EQ(presetsBefore, 3);
    EXPECT_EQ(presetsAfter, 3);
    EXPECT_EQ(okWhileAdvanced, 0);
    EXPECT_EQ(okAfter, 1);
    EXPECT_EQ(dialogN, 16384);
    EXPECT_EQ(liveN, 2048);
    EXPECT_EQ(precisionHigh, 8);
    EXPECT_EQ(precisionLow, 8);
    // The logarithmic axis starts with the frequency of bin 1.
    EXPECT_EQ(NoiseGraphFrequencyLabel(0, 2048, 44100.0, true), "10.8");
    EXPECT_EQ(NoiseGraphFrequencyLabel(0, 2048, 44100.0, false), "0");
    EXPECT_EQ(NoiseGraphFrequencyLabel(5, 2048, 44100.0, false), "22050");

    // An advanced setup written and read back restores every key.
    SpectralFilterParams& p = NoiseDialogParams();
    p.Resolution = 8192, p.Mode = 1, p.Analyse_Precision = 1, p.Morph_Mode = 3, p.Drawmode = 2, p.Notes_vs_kHz = 2;
    p.Threshold = -90, p.Freq_lin_vs_log = 2, p.dB_lin_vs_log = 1, p.Edit_Mode = 2, p.Max_Range = 12;
    p.Min_Range = -140, p.Channels = 2, p.Gitter = 1, p.Number_Figures = 2, p.Filter_Precision = 4;
    p.Analyse_Accuracy = 2, p.Scrollx = 7.0f, p.Scrolly = 40.0f, p.Zoomx = 3, p.Zoomy = 60, p.Zoomy_Filter = 5.0f;
    p.Anal_Frames = 9;
    const SpectralFilterParams saved = p;
    const std::string eff = dir.File("setup.eff");
    ASSERT_EQ(WriteNoiseAdvancedSetup(eff), 1);
    p = SpectralFilterParams{};
    ASSERT_EQ(ReadNoiseAdvancedSetup(eff), 1);
    EXPECT_EQ(std::memcmp(&p, &saved, sizeof p), 0);
    EXPECT_EQ(NoiseAdvancedResolutionIndex, 5);
    // A length outside the reduction's range never reaches it, nor an unknown
    // precision; a message names the file.
    qortest::WriteTextFile(eff, "[Spektral-Filter-Parameter]\r\nResolution=9192\r\nFilter_Precision=6\r\n");
    ASSERT_EQ(ReadNoiseAdvancedSetup(eff), 1);
    EXPECT_EQ(p.Resolution, 4096);
    EXPECT_EQ(p.Filter_Precision, 3);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("setup.eff"), std::string::npos);
    EXPECT_NE(h.Modals().back().text.find("9192"), std::string::npos);
    const std::string nrd = dir.File("bad.nrd");
    qortest::WriteTextFile(nrd, "[Denoising]\r\nPrecision=5\r\nRes=7\r\n");
    ASSERT_EQ(ReadNoiseReductionPreset(nrd), 1);
    EXPECT_EQ(NoiseDialogParams().Filter_Precision, 3);
    EXPECT_EQ(OfflineFilterParams().Resolution, 4096);
    EXPECT_NE(h.Modals().back().text.find("bad.nrd"), std::string::npos);
    // The curve file beside a setup: a longer one is cut to the curve, a shorter
    // one fills what it holds.
    qortest::WriteTextFile(eff, "[Spektral-Filter-Parameter]\r\nEdit_Mode=2\r\n");
    std::vector<float>& curve = NoiseFilterCurve();
    const size_t half = curve.size();
    ASSERT_GT(half, 8u);
    auto writeCurve = [&](size_t count, float value) {
        const std::vector<float> v(count, value);
        std::string bytes(count * 4, '\0');
        std::memcpy(bytes.data(), v.data(), bytes.size());
        qortest::WriteTextFile(eff + "x", bytes);
    };
    writeCurve(half + 500, 2.0f);
    ASSERT_EQ(ReadNoiseAdvancedSetup(eff), 1);
    ASSERT_EQ(curve.size(), half);
    EXPECT_EQ(curve.front(), 2.0f);
    EXPECT_EQ(curve.back(), 2.0f);
    writeCurve(3, 5.0f);
    ASSERT_EQ(ReadNoiseAdvancedSetup(eff), 1);
    ASSERT_EQ(curve.size(), half);
    EXPECT_EQ(curve[2], 5.0f);
    EXPECT_EQ(curve[3], 2.0f);

    // Saving the setup writes the curve file whole: mode 1 holds the curve, the
    // other two modes are flat (1.0); a save whose curve file cannot be written
    // says so, naming the file, and leaves the previous curve file byte for byte.
    const std::string curveFile = eff + "x";
    ASSERT_EQ(WriteNoiseAdvancedSetup(eff), 1);
    const std::string written = qortest::ReadWholeFile(curveFile);
    ASSERT_EQ(written.size() % 12, 0u);
    const size_t savedHalf = written.size() / 12;
    ASSERT_GT(savedHalf, 3u);
    for (size_t k = 0; k < 3 * savedHalf; ++k) {
        float v;
        std::memcpy(&v, written.data() + 4 * k, 4);
        const float want = k < savedHalf && k < curve.size() ? curve[k] : 1.0f;
        ASSERT_EQ(v, want) << "value " << k;
    }
    const std::string blocker = curveFile + ".tmp" + std::to_string(getpid());
    ASSERT_EQ(qortest::Shell("mkdir '" + blocker + "'; echo $?"), "0\n");
    curve[0] = 9.0f;
    const size_t modalsBefore = h.Modals().size();
    EXPECT_EQ(WriteNoiseAdvancedSetup(eff), 0);
    EXPECT_TRUE(qortest::ReadWholeFile(curveFile) == written) << "the previous curve file changed";
    ASSERT_GT(h.Modals().size(), modalsBefore);
    EXPECT_NE(h.Modals().back().text.find("setup.effx"), std::string::npos);
    ASSERT_EQ(qortest::Shell("rmdir '" + blocker + "'; ls '" + dir.Path() + "' | grep -c tmp"), "0\n");
}

// A typed absorption factor gives the fine value trunc((factor - strength) x 6.66)
// above the strength and x 12.33 below it (within -20..20); the next repaint shows
// the factor the strength and that fine value give. OK refuses a factor above 40
// and keeps the dialog open; the caption names the destructive context, the
// dialog is at least 446 pixels high, and the note scale is only offered on a
// logarithmic frequency axis (chosen once, it returns with that axis).
TEST_F(NoiseReductionOffline, ATypedAbsorptionFactorSetsTheFineValue) {
    ASSERT_NE(Open(dir.File("noise.wav")), nullptr);
    ASSERT_NE(Open(dir.File("noisy.wav")), nullptr);
    struct Case {
        int level;  // 386 Low, 320 Medium, 321 High
        int strength;
        const char* typed;
    };
    const Case cases[] = {{320, 4, "5.5"}, {386, 2, "1.2"}, {321, 9, "12"}, {320, 4, "0.46"}, {386, 2, "9"}};
    std::vector<std::pair<int, std::string>> got, want;
    std::string caption, refusal;
    int height = 0;
    bool openAfterBadOk = false;
    std::vector<std::pair<int, int>> notes;
    std::vector<float> zeroBins;
    std::vector<bool> rightEdge;
    bool waitedWhileOpen = false;
    h.AnswerModalWith([&](HWND dlg) {
        for (const Case& c : cases) {
            Click(dlg, c.level);
            SetDlgItemText(dlg, 463, c.typed);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(463, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 463)));
            h.Pump();
            const int fine = GetNoiseReductionSettings().fine;
            Click(dlg, c.level);  // repaints the factor from strength and fine
            got.emplace_back(fine, GetWindowString(GetDlgItem(dlg, 463)));
            const double a = std::atof(c.typed), d = a - c.strength;
            const int wantFine = std::clamp(static_cast<int>(static_cast<float>(d) * (a >= c.strength ? 6.66f : 12.33f)), -20, 20);
            const float shown = wantFine >= 0 ? c.strength + wantFine * 0.15015015f : c.strength + wantFine * 0.081103005f;
            char t[32];
            std::snprintf(t, sizeof t, "%f", shown);
            want.emplace_back(wantFine, t);
        }
        caption = GetWindowString(dlg);
        RECT wr{};
        GetWindowRect(dlg, &wr);
        height = wr.bottom - wr.top;
        // OK with a factor above 40 is refused by the exchange: the dialog stays.
        SetDlgItemText(dlg, 463, "50");
        const size_t modals = h.Modals().size();
        Click(dlg, IDOK);
        openAfterBadOk = IsWindow(dlg) && IsWindowVisible(dlg);
        if (h.Modals().size() > modals) refusal = h.Modals().back().text;
        // The note-scale radios follow the frequency axis.
        Click(dlg, 487);
        notes.push_back({IsWindowEnabled(GetDlgItem(dlg, 476)) ? 1 : 0, NoiseDialogParams().Notes_vs_kHz});
        Click(dlg, 476);
        notes.push_back({static_cast<int>(IsDlgButtonChecked(dlg, 476)), NoiseDialogParams().Notes_vs_kHz});
        Click(dlg, 486);
        notes.push_back({IsWindowEnabled(GetDlgItem(dlg, 476)) ? 1 : 0, NoiseDialogParams().Notes_vs_kHz});
        notes.push_back({static_cast<int>(IsDlgButtonChecked(dlg, 475)), 0});
        Click(dlg, 487);
        notes.push_back({static_cast<int>(IsDlgButtonChecked(dlg, 476)), NoiseDialogParams().Notes_vs_kHz});
        // A bin of exactly 0 in either curve is drawn, and kept, as 1.
        if (NoiseResultCurve().size() > 8 && NoiseSpectrumCurve().size() > 8) {
            NoiseResultCurve()[5] = 0.0f, NoiseSpectrumCurve()[7] = 0.0f;
            InvalidateRect(dlg, nullptr, true);
            UpdateWindow(dlg);
            zeroBins = {NoiseResultCurve()[5], NoiseSpectrumCurve()[7]};
        }
        // Joined by lines, on either axis, a curve reaches the graph's right edge
        // (the hidden frame 507): its last column holds a cyan or yellow pixel.
        Click(dlg, 485);
        RECT frame{};
        GetWindowRect(GetDlgItem(dlg, 507), &frame);
        POINT corner{frame.right, frame.bottom}, top{frame.left, frame.top};
        ScreenToClient(dlg, &corner);
        ScreenToClient(dlg, &top);
        for (int axis : {486, 487}) {
            Click(dlg, axis);
            InvalidateRect(dlg, nullptr, true);
            UpdateWindow(dlg);
            const plat::gfx::Surface snap = h.Snapshot(dlg);
            bool reached = false;
            for (int y = top.y; y < corner.y && !reached; ++y) {
                const COLORREF c = snap.GetColor(corner.x - 1, y);
                reached = c == plat::gfx::RGB(0, 255, 255) || c == plat::gfx::RGB(255, 255, 0);
            }
            rightEdge.push_back(reached);
        }
        // Cancel waits for Escape to be let go while the dialog is still up.
        AppHooks& hooks = GetAppHooks();
        const std::function<void()> wait = hooks.waitWhileEscapeDown;
        hooks.waitWhileEscapeDown = [&] {
            waitedWhileOpen = IsWindow(dlg) && IsWindowVisible(dlg);
            if (wait) wait();
        };
        Click(dlg, IDCANCEL);
        hooks.waitWhileEscapeDown = wait;
    });
    Command(33309);
    EXPECT_EQ(zeroBins, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(rightEdge, (std::vector<bool>{true, true}));
    EXPECT_TRUE(waitedWhileOpen);
    ASSERT_EQ(got.size(), std::size(cases));
    EXPECT_EQ(got, want);
    EXPECT_EQ(got[0], (std::pair<int, std::string>{9, "5.351351"}));
    EXPECT_EQ(caption, "Noise Reduction - destructive");
    EXPECT_GE(height, 446);
    EXPECT_TRUE(openAfterBadOk);
    EXPECT_EQ(refusal, "Please enter a number between 0 and 40.");
    const std::vector<std::pair<int, int>> wantNotes = {{1, 1}, {1, 2}, {0, 1}, {1, 0}, {1, 2}};
    EXPECT_EQ(notes, wantNotes);
}

// The graph's hidden zoom buttons and scroll bars, sent as their controls send
// them: In, Out, All and Max move the zoom level (Zoomx 2^level on the
// logarithmic axis, level 0 giving 0, at most 1000); Out stops at 0, In at 10;
// the bars give Zoomy, Zoomy_Filter and Scrollx.
TEST_F(NoiseReductionOffline, HiddenZoomButtonsAndScrollBarsSetTheGraphView) {
    ASSERT_NE(Open(dir.File("noise.wav")), nullptr);
    ASSERT_NE(Open(dir.File("noisy.wav")), nullptr);
    struct Step {
        int id;
        int16_t zoomx;
        float level;
    };
    // From level 0 on the logarithmic axis.
    const Step steps[] = {{468, 2, 1},    {468, 4, 2},   {470, 0, 0},  {470, 4, 2},   {469, 1000, 10},
                          {467, 512, 9},  {469, 1000, 10}, {469, 512, 9}, {468, 1000, 10}, {468, 1000, 10},
                          {470, 0, 0},    {467, 0, 0}};
    std::vector<std::pair<int16_t, float>> seen;
    float zoomy = 0, zoomyFilter = 0, scrollx = 0, advancedLevel = -1;
    std::vector<int> advancedZoom;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 487);  // logarithmic frequency axis
        for (const Step& s : steps) {
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(s.id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, s.id)));
            h.Pump();
            seen.emplace_back(NoiseDialogParams().Zoomx, NoiseGraphZoomLevel());
        }
        struct Bar {
            int id;
            UINT msg;
            int pos;
        } bars[] = {{464, WM_VSCROLL, 300}, {466, WM_VSCROLL, 900}, {465, WM_HSCROLL, 2000}};
        for (const Bar& b : bars) {
            HWND bar = GetDlgItem(dlg, b.id);
            SendMessage(bar, SBM_SETPOS, static_cast<WPARAM>(b.pos), 0);
            SendMessage(dlg, b.msg, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(bar));
            h.Pump();
        }
        zoomy = NoiseDialogParams().Zoomy, zoomyFilter = NoiseDialogParams().Zoomy_Filter;
        scrollx = NoiseDialogParams().Scrollx;
        // The analysis controls of the advanced settings derive Zoomx from the zoom
        // level again (level 2 on the logarithmic axis: 4); precision, threshold
        // and morph mode leave it alone.
        Click(dlg, 468);
        Click(dlg, 468);
        Click(dlg, 1009);
        auto* nr = dynamic_cast<CDSP1_GL*>(DialogWindow::FromHandle(dlg));
        HWND adv = nr ? nr->AdvancedWindow() : nullptr;
        ASSERT_NE(adv, nullptr);
        const float level = NoiseGraphZoomLevel();
        for (int id : {160, 327, 355, 373, 376}) {
            NoiseDialogParams().Zoomx = 77;
            Click(adv, id);
            advancedZoom.push_back(NoiseDialogParams().Zoomx);
        }
        NoiseDialogParams().Zoomx = 77;
        ASSERT_TRUE(Choose(adv, 350, "4096"));
        advancedZoom.push_back(NoiseDialogParams().Zoomx);
        NoiseDialogParams().Zoomx = 77;
        SetDlgItemText(adv, 337, "-20");
        SendMessage(adv, WM_COMMAND, MAKEWPARAM(337, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(adv, 337)));
        h.Pump();
        advancedZoom.push_back(NoiseDialogParams().Zoomx);
        advancedLevel = level;
        Click(adv, 2);
        Click(dlg, IDCANCEL);
    });
    Command(33309);
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i << " id " << steps[i].id);
        EXPECT_EQ(seen[i].first, steps[i].zoomx);
        EXPECT_EQ(seen[i].second, steps[i].level);
    }
    EXPECT_EQ(zoomy, 700.0f);
    EXPECT_EQ(zoomyFilter, 100.0f);
    EXPECT_EQ(scrollx, 800.0f);
    EXPECT_EQ(advancedLevel, 2.0f);
    const int z = static_cast<int>(std::pow(2.0, 2.0));
    EXPECT_EQ(advancedZoom, (std::vector<int>{z, z, z, 77, 77, z, 77}));
}

}  // namespace

namespace {

// On a virtual project Play / Stop previews the source wave project of its first
// selected object and Play Original plays that source unprocessed over the
// project's range mapped onto it; without a selected object nothing plays.
TEST_F(NoiseReductionOffline, OnAVirtualProjectThePreviewPlaysTheSelectedObjectsSource) {
    ASSERT_EQ(qortest::Shell("cp '" + dir.File("noisy.wav") + "' '" + dir.File("in.wav") + "'; echo $?"), "0\n");
    const int64_t frames = std::stoll(qortest::Shell("soxi -s '" + dir.File("in.wav") + "'"));
    ProjektInfo* made = qortest::EdlTrackProject(dir, "Words", frames);
    ASSERT_NE(made, nullptr);
    const std::string vipPath = plat::os::ToWindowsPath(dir.Path()) + "\\words.VIP";
    ASSERT_NE(SaveProjektFile(made, vipPath, 1, 0), nullptr);
    DeleteProjekt(made);
    ASSERT_NE(Open(dir.File("noise.wav")), nullptr);
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, vipPath, false, qortest::OpenWindow::Newest);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* object = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->ple_Source, nullptr);
    struct Row {
        bool selected;
        bool plays;
    };
    for (const Row& r : {Row{false, false}, Row{true, true}}) {
        object->ple_Flags = r.selected ? object->ple_Flags | PLE_SELECTED : object->ple_Flags & ~PLE_SELECTED;
        bool playing = false;
        int32_t blocks = 0;
        ProjektInfo *previewed = nullptr, *original = nullptr;
        RangeInfo sourceRange{};
        vip->pi_RangeInfo.ri_Left = 44100, vip->pi_RangeInfo.ri_Right = 88200;
        h.AnswerModalWith([&](HWND dlg) {
            ASSERT_TRUE(Choose(dlg, 251, "noise"));
            Click(dlg, 491);
            playing = PlaybackActive != 0;
            previewed = EngineProject;
            for (int i = 0; i < 200 && playing && StreamBlockCount < 2; ++i) {
                h.Pump();
                plat::os::Sleep(10);
            }
            blocks = StreamBlockCount;
            AbortPlay(0);
            // Play Original plays the object's source unprocessed over the range mapped onto it.
            Click(dlg, 494);
            original = PlaybackActive ? GetPlayProject() : nullptr;
            if (object->ple_Source) sourceRange = object->ple_Source->pi_RangeInfo;
            AbortPlay(0);
            Click(dlg, IDCANCEL);
        });
        Command(33309);
        EXPECT_EQ(playing, r.plays) << "selected " << r.selected;
        EXPECT_EQ(original != nullptr, r.plays) << "selected " << r.selected;
        if (r.plays) {
            EXPECT_EQ(previewed, object->ple_Source);
            EXPECT_GE(blocks, 2);
            EXPECT_EQ(original, object->ple_Source);
            EXPECT_EQ(sourceRange.ri_Left, 44100);
            EXPECT_EQ(sourceRange.ri_Right, 88200);
        }
    }
}

}  // namespace

// A 1 kHz tone in pink noise, with a noise sample of the same noise open beside
// it: OK of "Noise Reduction..." with the range marked changes only the range
// and keeps the length, on mono and stereo files. Inside the range (away from
// its edges by a tenth of a second, where the windows join the rest) sox's band
// filters find the noise band 4 .. 10 kHz lowered by the mix set in the "-dB"
// edit (the unprocessed signal mixed in at 10^(-mix/20) is the floor: within
// 3 dB above it) and the tone within 1 dB: with "Static Filter Smooth" 1 the
// gains are not smoothed across frequency, so the tone's bins keep theirs (at
// the default 4 the noise bins beside it pull the tone down by some 3.7 dB).
// Undo gives the file's bytes back.
TEST_F(NoiseReductionOffline, TheMarkedRangeAloneLosesItsNoiseByTheMix) {
    struct Case {
        int channels;
        int mix;
    } cases[] = {{1, 20}, {2, 20}, {2, 10}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(n++), ch = std::to_string(c.channels);
        const std::string print = dir.File("print" + tag + ".wav"), file = dir.File("tonal" + tag + ".wav");
        const std::string pink = dir.File("p" + tag + ".wav"), tone = dir.File("t" + tag + ".wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + ch + " -b 16 " + qortest::Quote(print) + " synth 2 pinknoise vol 0.05"));
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + ch + " -b 16 " + qortest::Quote(pink) + " synth 4 pinknoise vol 0.05"));
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + ch + " -b 16 " + qortest::Quote(tone) + " synth 4 sine 1000 vol 0.3"));
        ASSERT_TRUE(qortest::Sox("-m " + qortest::Quote(pink) + " " + qortest::Quote(tone) + " -b 16 " + qortest::Quote(file)));
        const std::string before = dir.File("before" + tag + ".wav");
        ASSERT_TRUE(qortest::Sox(qortest::Quote(file) + " " + qortest::Quote(before)));
        const std::string bytes = qortest::ReadWholeFile(file);
        const qortest::WavData in = qortest::ReadWav(file);
        ProjektInfo* noise = Open(print);
        ASSERT_NE(noise, nullptr);
        ProjektInfo* pi = Open(file);
        ASSERT_NE(pi, nullptr);
        constexpr int64_t kA = 44100, kB = 132300, kEdge = 4410;
        pi->pi_RangeInfo.ri_Left = kA, pi->pi_RangeInfo.ri_Right = kB;
        bool chosen = false;
        h.AnswerModalWith([&](HWND dlg) {
            chosen = Choose(dlg, 251, "print" + tag);
            for (auto [id, value] : {std::pair{255, c.mix}, std::pair{259, 1}}) {
                SetDlgItemText(dlg, id, std::to_string(value).c_str());
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
                h.Pump();
            }
            Click(dlg, IDOK);
        });
        Command(33309);
        EXPECT_EQ(h.UnansweredModals(), 0) << tag;
        EXPECT_TRUE(chosen) << tag;
        const qortest::WavData out = qortest::ReadWav(file);
        qortest::ExpectOnlyTheRangeChanged(out, in, kA, kB, "noise reduction " + tag);
        for (int k = 1; k <= c.channels; ++k) {
            const double noiseDrop = qortest::PartLevelDb(file, k, kA + kEdge, kB - kEdge, "sinc 4000-10000") -
                                     qortest::PartLevelDb(before, k, kA + kEdge, kB - kEdge, "sinc 4000-10000");
            const double toneDrop = qortest::PartLevelDb(file, k, kA + kEdge, kB - kEdge, "sinc 950-1050") -
                                    qortest::PartLevelDb(before, k, kA + kEdge, kB - kEdge, "sinc 950-1050");
            std::printf("case %s channel %d: noise %.2f dB, tone %.2f dB\n", tag.c_str(), k, noiseDrop, toneDrop);
            EXPECT_GE(noiseDrop, -c.mix - 0.5) << tag << " channel " << k;
            EXPECT_LE(noiseDrop, -c.mix + 3.0) << tag << " channel " << k;
            EXPECT_NEAR(toneDrop, 0.0, 1.0) << tag << " channel " << k;
        }
        Command(32968);  // Undo
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << "Undo of noise reduction " << tag;
        CloseProjekt(pi, 1);
        CloseProjekt(noise, 1);
        h.Pump();
    }
}

// On the object of a virtual project with "Create Copy" ticked, OK of "Noise
// Reduction..." (the noise sample b.wav, 660 Hz; static smoothing 1) processes
// a copy of the object's window (a.wav, 440 Hz) beside the source, which stays
// byte for byte as it was: the copy keeps the 440 Hz within 1 dB (sox's level of
// the window), with the tenth of a second at each end left out where the windows
// start and end. Undo gives the object its source back.
TEST_F(NoiseReductionOffline, CreateCopyOnAnObjectProcessesACopyAndLeavesTheSource) {
    qortest::SelectedObjectSong s;
    const std::string window = dir.File("window.wav");
    ASSERT_TRUE(s.Open(h, dir, "0.4", window));
    bool shown = false, chosen = false;
    h.AnswerModalWith([&](HWND dlg) {
        shown = IsWindowVisible(GetDlgItem(dlg, 302));
        if (!IsDlgButtonChecked(dlg, 302)) Click(dlg, 302);
        chosen = Choose(dlg, 251, "b");
        SetDlgItemText(dlg, 259, "1");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(259, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 259)));
        h.Pump();
        Click(dlg, IDOK);
    });
    Command(33309);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(chosen);
    s.ExpectProcessedCopy(nullptr, 0.0, "noise reduction");
    if (s.object->ple_Source != s.source) {
        EXPECT_NEAR(qortest::PartLevelDb(s.CopyFile(), 1, 4410, 39690) - qortest::PartLevelDb(window, 1, 4410, 39690), 0.0,
                    1.0);
        // The copy went through the processing (its windows change every value a little).
        EXPECT_GT(qortest::LargestDifference(qortest::ReadWav(s.CopyFile()), qortest::ReadWav(window)), 0.0);
    }
    Command(32968);  // Undo
    ASSERT_TRUE(s.Reselect());
    EXPECT_EQ(s.object->ple_Source, s.source);
}
