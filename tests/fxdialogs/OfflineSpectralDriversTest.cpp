// The offline spectral drivers on sox-made wave projects: which span of the range
// each filter mode analyses (the passes recorded), the passes by channel layout (a
// failing left pass skips the right one), a real analysis of a sine, and a range
// filtered in place by the Static curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/restore/OfflineNoiseReduction.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/AppServices.h"
#include "engine/base/Progress.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "DSP/restore/DSPA_6_OldOffline.h"
#include "edit/wave/OneTrackView.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace {

struct PassCall {
    int64_t start, span;
    int32_t channel, step;
};
std::vector<PassCall> g_calls;
int32_t g_failChannel = -1;

int32_t RecordingPass(int32_t, SampleInfo*, SampleInfo*, int64_t start, int64_t span, int64_t, int64_t, int32_t channel,
                      int32_t, int32_t step, int32_t, int32_t, int32_t, int32_t) {
    g_calls.push_back({start, span, channel, step});
    return channel == g_failChannel ? 0 : 1;
}

class OfflineSpectralDrivers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        InstallAudioFileHooks();
        InstallAppHooks(AppHooks());
        SpectralFilterParams& p = OfflineFilterParams();
        p = SpectralFilterParams{};
        p.Resolution = 2048, p.Filter_Precision = 3, p.Channels = 3, p.Mode = 1, p.Analyse_Accuracy = 1;
        EngineSampleRate = 44100;
        FilterBuffersFresh = 1;
        g_calls.clear();
        g_failChannel = -1;
    }
    void TearDown() override {
        SpectralPassSeam() = RunOfflineSpectralPass;
        FreeFilterBuffers();
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        GetAudioFileHooks() = AudioFileHooks();
        FreeAllPages();
        FreeGlobalInfo();
    }
    ProjektInfo* Make(const std::string& name, const std::string& synth, int channels) {
        const std::string f = dir.File(name);
        if (!qortest::Sox("-n -r 44100 -b 16 -c " + std::to_string(channels) + " " + qortest::Quote(f) + " " + synth))
            return nullptr;
        return OpenWaveProjekt(plat::os::ToWindowsPath(f).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    }
    static void Mark(ProjektInfo* pi, int32_t a, int32_t b) {
        pi->pi_RangeInfo.ri_Left = a;
        pi->pi_RangeInfo.ri_Right = b;
    }
    qortest::ScratchDir dir;
};

TEST_F(OfflineSpectralDrivers, EachModeAnalysesItsSpanOfTheRange) {
    ProjektInfo* pi = Make("mono.wav", "synth 5 pinknoise vol 0.2", 1);
    ASSERT_NE(pi, nullptr);
    SpectralPassSeam() = RecordingPass;
    struct Case {
        int16_t mode;
        int32_t a, b;
        float seconds;
        int64_t start, span;
    } cases[] = {
        {1, 22050, 22050 + 4 * 44100, 10.0f, 22050, 4 * 44100},      // Anal_Frames 10 on 4 s: the 4 s
        {1, 0, 4 * 44100, 0.0f, 0, 4 * 44100},                        // 0 s: everything
        {2, 1000, 1000 + 35280, 0.5f, 1000, 17640},                    // 0.5 s under 1 s: half
        {3, 1000, 1000 + 35280, 0.5f, 1000 + 17640, 17640},            // ends at the range's end
        {3, 44100, 3 * 44100, 0.5f, 3 * 44100 - 22050, 22050},
        {2, 0, 4 * 44100, 0.0f, 0, 4 * 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " range " << c.a << ".." << c.b);
        OfflineFilterParams().Mode = c.mode;
        OfflineFilterParams().Channels = 2;  // a mono project still analyses its one channel
        Mark(pi, c.a, c.b);
        g_calls.clear();
        EXPECT_EQ(AnalyseRangeSpectrum(pi, pi, c.seconds), 1);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].start, c.start);
        EXPECT_EQ(g_calls[0].span, c.span);
        EXPECT_EQ(g_calls[0].channel, 0);
    }
}

TEST_F(OfflineSpectralDrivers, StereoPassesAndAFailingLeftPass) {
    ProjektInfo* pi = Make("stereo.wav", "synth 2 pinknoise vol 0.2", 2);
    ASSERT_NE(pi, nullptr);
    Mark(pi, 100, 100 + 44100);
    SpectralPassSeam() = RecordingPass;
    struct Case {
        int16_t channels;
        int32_t failing;
        size_t passes;
        int32_t result;
    } cases[] = {{3, -1, 2, 1}, {1, -1, 1, 1}, {2, -1, 1, 1}, {3, 0, 1, 0}, {3, 1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.channels << " failing " << c.failing);
        OfflineFilterParams().Channels = c.channels;
        g_failChannel = c.failing;
        g_calls.clear();
        EXPECT_EQ(AnalyseRangeSpectrum(pi, pi, 1.0f), c.result);
        ASSERT_EQ(g_calls.size(), c.passes);
        // Interleaved values: the left from value 2 x start, the right one later, both every second value.
        for (const PassCall& p : g_calls) {
            EXPECT_EQ(p.step, 2);
            EXPECT_EQ(p.start, 200 + p.channel);
            EXPECT_EQ(p.span, 44100);
        }
    }
}

TEST_F(OfflineSpectralDrivers, ASineAnalysedAndAStaticCurveFilteredInPlace) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(dir.File("low.wav")) + " synth 2 sine 441 vol 0.4"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(dir.File("high.wav")) + " synth 2 sine 6615 vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-m -v 1 " + qortest::Quote(dir.File("low.wav")) + " -v 1 " + qortest::Quote(dir.File("high.wav")) +
                             " -b 16 " + qortest::Quote(dir.File("tones.wav"))));
    const std::string raw = qortest::Shell("sox " + qortest::Quote(dir.File("low.wav")) + " -t raw -e signed -b 16 - 2>/dev/null");
    std::vector<int16_t> low(raw.size() / 2);
    std::memcpy(low.data(), raw.data(), low.size() * 2);
    ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("tones.wav")).c_str(), nullptr, OPEN_AUDIO, 1,
                                      nullptr, nullptr, nullptr, 0);
    ASSERT_NE(pi, nullptr);
    Mark(pi, 0, 2 * 44100);
    EXPECT_EQ(AnalyseRangeSpectrum(pi, pi, 1.0f), 1);
    const std::vector<float>& s = SpectrumCurve(1);
    ASSERT_EQ(s.size(), 1024u);
    // 441 Hz at N 2048 and 44.1 kHz lies in bin 20.
    EXPECT_EQ(std::max_element(s.begin(), s.begin() + 100) - s.begin(), 20);
    // The Static curve stops everything above 3 kHz: the 6615 Hz tone goes, 441 Hz stays.
    std::vector<float>& curve = FilterCurve(1);
    for (size_t k = 0; k < curve.size(); ++k) curve[k] = k * 44100.0 / 2048 > 3000.0 ? 0.0f : 1.0f;
    // The pass ends with the project's window redrawn, once.
    static std::vector<ProjektInfo*> redrawn;
    redrawn.clear();
    GetOneTrackViewHooks().redraw = [](ProjektInfo* p) { redrawn.push_back(p); };
    ASSERT_EQ(ProcessRangeBlock(pi, pi, 0, pi->pi_Length, 1), 1);
    GetOneTrackViewHooks().redraw = nullptr;
    EXPECT_EQ(redrawn, std::vector<ProjektInfo*>{pi});
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    std::vector<float> v(static_cast<size_t>(si->si_Size));
    VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "test", __LINE__, 0);
    for (float& x : v) x = ReadPointer16(vp);
    DeleteVPointer(vp);
    // Against the 441 Hz tone alone, sample by sample away from the edges.
    ASSERT_EQ(low.size(), v.size());
    double worst = 0.0;
    for (size_t t = 8192; t + 8192 < v.size(); ++t) worst = std::max(worst, std::fabs(static_cast<double>(v[t]) - low[t]));
    EXPECT_LT(worst, 0.02 * 0.4 * 32767.0);
    EXPECT_EQ(GetLastPassRecord().Resolution, 2048);
    EXPECT_EQ(EngineEffectType, 1);

    // The FFT filter's real-time preview runs the looping range through the same
    // bank, 2 La values late (the file is filtered already, so the tone stays as it is).
    Mark(pi, 0, pi->pi_Length);
    constexpr int32_t kBlock = 8192;
    ShareFilterStateWithEngine();
    FftFilterRun& run = GetFftFilterRun();
    run.preview = 1, run.runState = 1, run.readOffset = 0, run.sourceMode = 2, run.blockLength = kBlock;
    const int64_t frames = si->si_Size;
    std::vector<float> stream;
    for (int b = 0; b < 8; ++b) {
        ASSERT_EQ(RunFftFilterEngine(1, si, nullptr, 0, frames, frames, frames, 0, 1, 1, 1, 0, 0, 0), 1);
        stream.insert(stream.end(), FftPreviewBlock().begin(), FftPreviewBlock().begin() + kBlock);
    }
    run.preview = 0;
    const size_t delay = 2 * 2048;
    double drift = 0.0;
    for (size_t t = kBlock; t < stream.size(); ++t)
        drift = std::max(drift, std::fabs(static_cast<double>(stream[t]) - low[t - delay]));
    EXPECT_LT(drift, 0.02 * 0.4 * 32767.0);
}

// The FFT filter's and the dehisser's preview hooks take over the playing project's
// value at each device buffer, 0 when nothing plays.
TEST_F(OfflineSpectralDrivers, ThePreviewHooksTakeThePlayingProjectsValue) {
    ProjektInfo* pi = Make("p.wav", "synth 0.5 sine 440", 1);
    ASSERT_NE(pi, nullptr);
    AudioOutUnit u{};
    u.pu_Project = pi, u.pu_BufferCount = 2, u.pu_Frames = 256, u.pu_BufferBytes = 1024;
    GI->gi_PlayingProjectValue = 0x10;
    const int32_t playing = PlaybackActive;
    struct Case {
        int (*hook)(AudioOutUnit*);
        int32_t active, want;
    };
    for (const Case& c : {Case{PreviewFFTFilterBlock, 1, 0x10}, Case{PreviewDehisserBlock, 1, 0x10},
                          Case{PreviewFFTFilterBlock, 0, 0}}) {
        pi->pi_PlayingProjectValue = -7;
        PlaybackActive = c.active;
        EXPECT_EQ(c.hook(&u), 1);
        EXPECT_EQ(pi->pi_PlayingProjectValue, c.want);
    }
    PlaybackActive = playing;
    GI->gi_PlayingProjectValue = 0;
}

}  // namespace
