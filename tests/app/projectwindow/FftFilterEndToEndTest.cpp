// The offline FFT filter through the program, headless: a sox-made stereo WAV of
// white noise and a 1 kHz sine is opened from the File menu, analysed and filtered
// in place as the offline dialogs drive the engine (N 2048, Normal precision,
// factors 0.1 above 4 kHz): sox measures 20 dB less in 5-20 kHz and the same
// level below 3 kHz; Escape stops the run with the rest as it was; the real-time
// preview (source kind 30) on the file device loops the range, block after block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"

using namespace plat::win;

namespace {

struct FftFilterEndToEnd : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        previous = plat::audio::OutputBackendSpec();
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + dir.File("played.wav")));
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        if (!previous.empty()) plat::audio::SelectOutputBackend(previous);
    }
    std::string previous;
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    // The project's values written to its file.
    static void Save(ProjektInfo* pi) { WriteAllPagesForProjekt(pi); }
    // The dialogs' settings: N 2048, Normal precision, Static, Filter mode, both channels.
    static void Settings() {
        SpectralFilterParams& p = OfflineFilterParams();
        p.Resolution = 2048, p.Filter_Precision = 3, p.Analyse_Precision = 0, p.Analyse_Accuracy = 1;
        p.Channels = 3, p.Mode = 1, p.Edit_Mode = 2, p.Morph_Mode = 2, p.Anal_Frames = 1;
        EngineSampleRate = 44100;
        EnsureFilterBuffers();
        std::vector<float>& f = FilterCurve(1);
        for (size_t k = 0; k < f.size(); ++k) f[k] = k * 44100.0 / 2048 > 4000.0 ? 0.1f : 1.0f;
    }
    // RMS level (dB) of the file in a band, by sox's own filter.
    static double BandDb(const std::string& file, const std::string& band) {
        const std::string out =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -n sinc " + band + " stats 2>&1 | grep 'RMS lev dB'");
        return std::atof(out.c_str() + 10);
    }
};

TEST_F(FftFilterEndToEnd, FactorsLowerTheHighBandAndKeepTheLowOne) {
    const std::string file = dir.File("noisy.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("noise.wav")) +
                             " synth 4 whitenoise vol 0.2"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("tone.wav")) + " synth 4 sine 1000 vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-m " + qortest::Quote(dir.File("noise.wav")) + " " + qortest::Quote(dir.File("tone.wav")) +
                             " -b 16 " + qortest::Quote(file)));
    const double highBefore = BandDb(file, "5000-20000"), lowBefore = BandDb(file, "-3000");
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    Settings();
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    ASSERT_EQ(AnalyseRangeSpectrum(pi, pi, 1.0f), 1);
    // The analysis shows the tone: 1 kHz lies in bin 46 of 2048 at 44.1 kHz.
    const std::vector<float>& a = SpectrumCurve(1);
    EXPECT_EQ(std::max_element(a.begin() + 1, a.end()) - a.begin(), 46);
    ASSERT_EQ(ProcessRangeBlock(pi, pi, 0, pi->pi_Length, 1), 1);
    Save(pi);
    const double highAfter = BandDb(file, "5000-20000"), lowAfter = BandDb(file, "-3000");
    EXPECT_NEAR(highAfter - highBefore, -20.0, 1.0);
    EXPECT_NEAR(lowAfter - lowBefore, 0.0, 0.1);
}

// Escape at the 20th frame asks twice; "Abort" both times ends the run: the start
// of the range is filtered, its end is not.
namespace fft_escape {
bool pressed = false;
void (*realProgress)(int32_t, const ProgressPart*) = nullptr;
}  // namespace fft_escape

TEST_F(FftFilterEndToEnd, EscapeLeavesTheRestOfTheRangeUnfiltered) {
    const std::string file = dir.File("long.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 10 sine 8000 vol 0.5"));
    const qortest::WavData before = qortest::ReadWav(file);
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    Settings();
    ProgressHooks& ph = GetProgressHooks();
    const ProgressHooks saved = ph;
    fft_escape::pressed = false;
    fft_escape::realProgress = saved.setStatusProgress;
    ph.isForeground = [] { return true; };
    ph.escapeDown = [] { return false; };
    ph.setStatusProgress = [](int32_t value, const ProgressPart* part) {
        if (value == 20) fft_escape::pressed = true;
        if (fft_escape::realProgress) fft_escape::realProgress(value, part);
    };
    ph.escapePressedSince = [] { return std::exchange(fft_escape::pressed, false); };
    h.AnswerModal(IDCANCEL);
    h.AnswerModal(IDCANCEL);
    EXPECT_EQ(ProcessRangeBlock(pi, pi, 0, pi->pi_Length, 1), 0);
    ph = saved;
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(KeepRunning, 1);
    Save(pi);
    const qortest::WavData after = qortest::ReadWav(file);
    ASSERT_EQ(after.frames, before.frames);
    // 20 frames of 683 values (less the pre-roll of the windows) are filtered to a tenth.
    for (int64_t t : {int64_t{4000}, int64_t{8000}})
        EXPECT_NEAR(std::fabs(after.At(t, 0)), 0.1 * std::fabs(before.At(t, 0)), 0.01) << t;
    for (int64_t t = 44100; t < after.frames; ++t)
        for (int c = 0; c < 2; ++c) ASSERT_EQ(after.At(t, c), before.At(t, c)) << t;
}

// Play / Stop of the FFT filter: source kind 30 on the file device plays the
// range [0.5 s, 0.5 s + 22000) again and again through the filter. 441 Hz and
// 8820 Hz repeat exactly in 22000 values, so the output is 441 Hz + 0.1 x 8820 Hz
// (computed here) without a seam, 2 La = 4096 values behind the range.
TEST_F(FftFilterEndToEnd, PreviewLoopsTheRangeThroughTheFilterOnTheFileDevice) {
#if defined(__SANITIZE_ADDRESS__)
    // How long the 24 preview blocks take varies from half a second to seven on the
    // Release tree (not traced); the sanitizer tree's slowest runs reach the test
    // program's time limit. The Release tree runs the case.
    GTEST_SKIP() << "the preview case runs in the Release tree";
#endif
    const std::string file = dir.File("tones.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("a.wav")) + " synth 2 sine 441 vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("b.wav")) + " synth 2 sine 8820 vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-M " + qortest::Quote(dir.File("a.wav")) + " " + qortest::Quote(dir.File("b.wav")) +
                             " -b 16 " + qortest::Quote(file) + " remix -m 1,2 1,2v-1"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    Settings();
    constexpr int64_t kStart = 22050, kLength = 22000;
    pi->pi_RangeInfo.ri_Left = kStart, pi->pi_RangeInfo.ri_Right = kStart + kLength;
    EngineProject = pi;
    StreamBlockCount = 0;
    ASSERT_EQ(ToggleEffectPreview(nullptr, 30, -1), 1);
    for (int i = 0; i < 500 && StreamBlockCount < 24; ++i) {
        h.Pump();
        plat::os::Sleep(10);
    }
    EXPECT_GE(StreamBlockCount, 24);
    ASSERT_EQ(ToggleEffectPreview(nullptr, 30, -1), 0);
    EngineProject = nullptr;
    h.Pump();
    const qortest::WavData played = qortest::ReadWav(dir.File("played.wav"));
    ASSERT_EQ(played.channels, 2);
    ASSERT_GT(played.frames, 4 * kLength);
    auto want = [&](int64_t j, int c) {
        const double t = static_cast<double>(kStart + ((j - 4096) % kLength + kLength) % kLength);
        const double a = 0.3 * std::sin(2 * M_PI * 441.0 * t / 44100.0), b = 0.3 * std::sin(2 * M_PI * 8820.0 * t / 44100.0);
        return c == 0 ? a + 0.1 * b : a - 0.1 * b;
    };
    double worst = 0.0;
    int64_t at = 0;
    for (int64_t j = 3 * 4096; j < played.frames - 16; ++j)
        for (int c = 0; c < 2; ++c) {
            const double d = std::fabs(played.At(j, c) - want(j, c));
            if (d > worst) worst = d, at = j;
        }
    EXPECT_LT(worst, 0.012 * 0.6) << "frame " << at;
}

}  // namespace

// A real-time play state of 2 with nothing playing: the Play press only resets it
// and starts nothing; the next press may start the preview.
TEST_F(FftFilterEndToEnd, APlayStateOfTwoIsResetAndStartsNothing) {
    const std::string file = dir.File("short.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.1 sine 441 vol 0.3"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    ASSERT_FALSE(PlaybackActive);
    EngineProject = pi;
    RealtimePreview = 2;
    EXPECT_EQ(ToggleEffectPreview(nullptr, 30, -1), 0);
    EXPECT_EQ(RealtimePreview, 0);
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(EndEffectPreview(pi, 30), 1);
    EngineProject = nullptr;
}

// A real-time play state of 2 while something plays is only reset as well: what
// plays goes on, and the press starts nothing.
TEST_F(FftFilterEndToEnd, APlayStateOfTwoWhilePlayingIsResetAndStopsNothing) {
    const std::string file = dir.File("long.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 5 sine 441 vol 0.3"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = 200000;
    EngineProject = pi;
    ASSERT_EQ(ToggleEffectPreview(nullptr, 30, -1), 1);
    ASSERT_TRUE(PlaybackActive);
    RealtimePreview = 2;
    EXPECT_EQ(EndEffectPreview(pi, 30), 0);
    EXPECT_EQ(RealtimePreview, 0);
    EXPECT_TRUE(PlaybackActive) << "the playback was stopped";
    AbortPlay(1);
    h.Pump();
    EngineProject = nullptr;
}
