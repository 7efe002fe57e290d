// The spectral editors' jobs on real material made by sox (tones plus white
// noise): the FFT filter's processing of a selection into a destination project by
// the block method and by the frame engine, checked against sox's measurement of
// the noise floor and against the source itself, and the filter editor's analysis
// of the part of the range its mode names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/spectral/SpectralEditorJobs.h"
#include "EndToEndSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

using namespace qortest;

namespace {

constexpr int64_t kFrames = 88200;  // 2 s at 44.1 kHz

class SpectralEditorJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        InstallAudioFileHooks();
        AppHooks h;
        h.showMessageBox = [this](const std::string& t, uint32_t, uint32_t) {
            messages.push_back(t);
            return 1;
        };
        InstallAppHooks(h);
        e = NewDspEngine(kEngineCompound, 2, 0);
        ASSERT_NE(e, nullptr);
        e->Link()->engine = e;
        p = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
        w = e->Block<SpectralWorkState>(kSlotSpectralWork);
        r = e->Block<EngineRunState>(kSlotRunState);
        ASSERT_TRUE(p && w && r);
        p->Resolution = 2048;
        w->curveResolution = 2048;
        w->analysisOn = 1;
        r->sourceMode = 0;
    }
    void TearDown() override {
        DeleteDspEngine(e);
        CloseAllOpen();
        InstallAppHooks(AppHooks());
        GetAudioFileHooks() = AudioFileHooks();
        FreeAllPages();
        FreeGlobalInfo();
    }
    static void CloseAllOpen() {
        if (!GI) return;
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    }
    ProjektInfo* Open(const std::string& local) {
        return OpenWaveProjekt(plat::os::ToWindowsPath(local).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr,
                               0);
    }
    // Frame by frame, both channels, as floats -1 .. 1.
    static std::vector<float> Values(ProjektInfo* pi) {
        SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<float> v(static_cast<size_t>(s->si_Size));
        VPointer* vp = CreateSamplePointer(s, 0, VP_READ, "test", __LINE__, 0);
        for (float& x : v) x = ReadPointer16(vp) / 32768.0f;
        DeleteVPointer(vp);
        return v;
    }
    // sox's RMS level in dB of interleaved stereo values after its `effect`.
    double SoxRmsDb(const std::vector<float>& v, const std::string& effect) {
        const std::string raw = dir.File("m.f32");
        {
            std::ofstream f(raw, std::ios::binary);
            f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
        }
        const std::string cmd = "sox -D -t f32 -r 44100 -c 2 " + Quote(raw) + " -n " + effect + " stats 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        if (!pipe) return 0.0;
        char line[512];
        double db = 1.0;
        while (fgets(line, sizeof line, pipe))
            if (std::string(line).rfind("RMS lev dB", 0) == 0) std::sscanf(line + 10, "%lf", &db);
        pclose(pipe);
        return db;
    }
    DSPA_Engine* e = nullptr;
    SpectralFilterParams* p = nullptr;
    SpectralWorkState* w = nullptr;
    EngineRunState* r = nullptr;
    ScratchDir dir;
    std::vector<std::string> messages;
};

// Filtering a selection: a flat curve gives the selection back as it was; a curve
// that stops everything above 3 kHz takes the noise floor above 6 kHz down by more
// than 30 dB (as sox measures it) and leaves the tones below 1 kHz as they were.
// Outside the selection the destination keeps its own values.
TEST_F(SpectralEditorJobs, TheFilterCurveProcessesTheSelectionIntoTheDestination) {
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("tone.wav")) + " synth 2 sine 441 sine 661 vol 0.4"));
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("noise.wav")) + " synth 2 whitenoise vol 0.05"));
    ASSERT_TRUE(Sox("-D -m " + Quote(dir.File("tone.wav")) + " " + Quote(dir.File("noise.wav")) + " " +
                    Quote(dir.File("in.wav"))));
    ProjektInfo* source = Open(dir.File("in.wav"));
    ASSERT_NE(source, nullptr);
    const std::vector<float> in = Values(source);
    ASSERT_EQ(in.size(), static_cast<size_t>(2 * kFrames));
    const int64_t first = 10000, last = 80000;
    auto selection = [&](const std::vector<float>& v) {
        return std::vector<float>(v.begin() + 2 * first, v.begin() + 2 * last);
    };
    const double inHigh = SoxRmsDb(selection(in), "highpass 6000 highpass 6000");
    const double inLow = SoxRmsDb(selection(in), "lowpass 1000 lowpass 1000");
    const struct {
        int32_t precision;
        const char* what;
    } methods[] = {{1, "block method"}, {3, "frame engine"}};
    for (const auto& m : methods) {
        for (const bool flat : {true, false}) {
            SCOPED_TRACE(std::string(m.what) + (flat ? ", flat curve" : ", low-pass curve"));
            ASSERT_TRUE(Sox("-D " + Quote(dir.File("in.wav")) + " " + Quote(dir.File("out.wav")) + " vol 0.5"));
            ProjektInfo* destination = Open(dir.File("out.wav"));
            ASSERT_NE(destination, nullptr);
            const std::vector<float> before = Values(destination);
            p->Filter_Precision = m.precision;
            p->Mode = 1;
            p->Edit_Mode = 2;
            DSPA_Reinit(e);
            ASSERT_NE(w->buffers[kSwFilterCurve].data, nullptr);
            for (int32_t i = 0; i < 1024; ++i) w->buffers[kSwFilterCurve].data[i] = flat || i < 139 ? 1.0f : 0.0f;
            RunNoiseReduction(e, source, destination, first, last, 1);
            EXPECT_EQ(r->spectralType, 1);
            EXPECT_EQ(w->lastJobSettings.Filter_Precision, m.precision);
            const std::vector<float> out = Values(destination);
            for (int64_t f = 0; f < kFrames; ++f) {
                if (f >= first && f < last) continue;
                ASSERT_EQ(out[2 * f], before[2 * f]) << f;
                ASSERT_EQ(out[2 * f + 1], before[2 * f + 1]) << f;
            }
            if (flat) {
                // The ramps of the blocks (or the frames' windows) add up to one.
                double worst = 0.0;
                for (int64_t f = first; f < last; ++f)
                    for (int c = 0; c < 2; ++c)
                        worst = std::max(worst, std::fabs(static_cast<double>(out[2 * f + c]) - in[2 * f + c]));
                EXPECT_LT(worst, 2.5 / 32768.0);
            } else {
                EXPECT_LT(SoxRmsDb(selection(out), "highpass 6000 highpass 6000"), inHigh - 30.0);
                EXPECT_NEAR(SoxRmsDb(selection(out), "lowpass 1000 lowpass 1000"), inLow, 0.5);
            }
            CloseAllOpen();
            source = Open(dir.File("in.wav"));
            ASSERT_NE(source, nullptr);
        }
    }
}

// The denoiser's job (spectral type 3) gates each bin at the noise print measured
// from the noise alone: the noise floor above 6 kHz falls by more than 6 dB (as sox
// measures it) while the tones below 1 kHz stay within 1 dB.
TEST_F(SpectralEditorJobs, TheDenoiserJobLowersTheNoiseFloorToItsPrint) {
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("tone.wav")) + " synth 2 sine 441 sine 661 vol 0.4"));
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("noise.wav")) + " synth 2 whitenoise vol 0.05"));
    ASSERT_TRUE(Sox("-D -m " + Quote(dir.File("tone.wav")) + " " + Quote(dir.File("noise.wav")) + " " +
                    Quote(dir.File("in.wav"))));
    ASSERT_TRUE(Sox("-D " + Quote(dir.File("in.wav")) + " " + Quote(dir.File("out.wav"))));
    ProjektInfo* noise = Open(dir.File("noise.wav"));
    ProjektInfo* source = Open(dir.File("in.wav"));
    ProjektInfo* destination = Open(dir.File("out.wav"));
    ASSERT_TRUE(noise && source && destination);
    p->Filter_Precision = 3;
    DSPA_Reinit(e);
    DSPA_ParamLink* link = e->Link();
    // The denoiser the engine serves: strength 50 gates at the print, the floor 12 dB below.
    InstallEffectChainHooks();
    InstallDspBridges();
    CAudioEffect* compound = CreateEffect(203, nullptr);
    ASSERT_NE(compound, nullptr);
    CAudioEffect* denoiser = compound->FindFirst(200, kFindNoCreate);
    ASSERT_NE(denoiser, nullptr);
    denoiser->SetParameterValue(0, 50.0f, false, true);
    denoiser->SetParameterValue(1, 12.0f, false, true);
    e->SetSlot(kSlotDenoiserEffect, denoiser);
    ASSERT_EQ(GetDenoiserParameter(link, "ampfaktor"), 50.0f);
    SampleInfo* n = HeadOf<SampleInfo>(&noise->pi_TrackList);
    for (int32_t c = 0; c < 2; ++c) {
        float* print = GetDenoiserBuffer(link, c == 0 ? "NBQKanal1" : "NBQKanal2");
        ASSERT_NE(print, nullptr);
        std::fill(print, print + 1024, 0.0f);
        ASSERT_EQ(AnalyseNoisePrint(n, c, 2, kFrames, 2, c, 2048, 3, print), 1);
    }
    RunNoiseReduction(e, source, destination, 0, kFrames, 3);
    EXPECT_EQ(r->spectralType, 3);
    const std::vector<float> in = Values(source), out = Values(destination);
    EXPECT_LT(SoxRmsDb(out, "highpass 6000 highpass 6000"), SoxRmsDb(in, "highpass 6000 highpass 6000") - 6.0);
    EXPECT_NEAR(SoxRmsDb(out, "lowpass 1000 lowpass 1000"), SoxRmsDb(in, "lowpass 1000 lowpass 1000"), 1.0);
    e->SetSlot(kSlotDenoiserEffect, nullptr);
    compound->Release();
}

// The editors' preview processes the run state's range into the preview buffer, laid
// out as the source (both values of a pair), and leaves the sample alone: with a flat
// curve the buffer holds the range's values.
TEST_F(SpectralEditorJobs, ThePreviewProcessesItsRangeIntoItsBuffer) {
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("in.wav")) +
                    " synth 2 sine 441 whitenoise vol 0.3"));
    ProjektInfo* pi = Open(dir.File("in.wav"));
    ASSERT_NE(pi, nullptr);
    SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const std::vector<float> before = Values(pi);
    for (const int32_t precision : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "precision " << precision);
        p->Filter_Precision = precision;
        p->Mode = 1;
        p->Edit_Mode = 2;
        DSPA_Reinit(e);
        std::fill(w->buffers[kSwFilterCurve].data, w->buffers[kSwFilterCurve].data + 1024, 1.0f);
        r->spectralType = 1;
        r->sourceMode = 1;
        r->reinitFlag = 2;
        r->previewStart = 20000;
        r->previewLength = 30000;
        std::vector<int16_t> preview(2 * 30000, 12345);
        r->previewOutput = preview.data();
        ASSERT_EQ(RunSpectralJob(e, kSpectralProcessing, s, nullptr, 0, 0, kFrames, kFrames, 0, 1, 2, 2, 0), 1);
        r->sourceMode = 0;
        r->previewOutput = nullptr;
        int32_t worst = 0;
        for (size_t i = 0; i < preview.size(); ++i)
            worst = std::max(worst, std::abs(preview[i] - static_cast<int32_t>(std::lround(before[2 * 20000 + i] * 32768.0f))));
        EXPECT_LE(worst, 2);
        EXPECT_EQ(Values(pi), before);
    }
}

// The filter editor's analysis measures the part of the range its "Mode" names:
// "Mode" 2 the start of the range (its first half at most), "Mode" 3 the end of its
// second half; the first second is a 441 Hz tone, the second a 2205 Hz tone. A
// range too short for the resolution is not measured.
TEST_F(SpectralEditorJobs, TheFilterEditorAnalysesThePartOfTheRangeItsModeNames) {
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("a.wav")) + " synth 1 sine 441 vol 0.4"));
    ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("b.wav")) + " synth 1 sine 2205 vol 0.4"));
    ASSERT_TRUE(Sox("-D " + Quote(dir.File("a.wav")) + " " + Quote(dir.File("b.wav")) + " " + Quote(dir.File("ab.wav"))));
    ProjektInfo* pi = Open(dir.File("ab.wav"));
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = static_cast<int32_t>(kFrames);
    DSPA_Reinit(e);
    const struct {
        int16_t mode;
        float seconds;
        int32_t peak;  // bin of the tone: f x 2048 / 44100
    } cases[] = {{2, 0.5f, 20}, {3, 0.5f, 102}, {3, 10.0f, 102}, {2, 0.9f, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.seconds << " s");
        p->Mode = c.mode;
        p->Channels = 3;  // both channels
        p->Analyse_Precision = 1;
        const int buffer = c.mode == 2 ? kSwAnalysed : kSwTarget;
        float* spectrum = w->buffers[buffer].data;
        ASSERT_NE(spectrum, nullptr);
        std::fill(spectrum, spectrum + 1024, -1.0f);
        ASSERT_EQ(AnalyseForFilterEditor(e, pi, pi, c.seconds), 1);
        const int32_t at = static_cast<int32_t>(std::max_element(spectrum + 1, spectrum + 1021) - spectrum);
        EXPECT_NEAR(at, c.peak, 1);
        // The other tone is far below the measured one.
        const int32_t other = c.peak == 20 ? 102 : 20;
        EXPECT_LT(spectrum[other], spectrum[at] * 0.01f);
    }
    // Too short a range for the resolution (the destination holds 2000 frames): the
    // message, for each channel, and nothing measured.
    ASSERT_TRUE(Sox("-D " + Quote(dir.File("ab.wav")) + " " + Quote(dir.File("short.wav")) + " trim 0 2000s"));
    ProjektInfo* shortOne = Open(dir.File("short.wav"));
    ASSERT_NE(shortOne, nullptr);
    p->Resolution = 4096;
    p->Mode = 2;
    pi->pi_RangeInfo.ri_Right = 2000;
    std::fill(w->buffers[kSwAnalysed].data, w->buffers[kSwAnalysed].data + 1024, 5.0f);
    messages.clear();
    EXPECT_EQ(AnalyseForFilterEditor(e, pi, shortOne, 0.0f), 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("choose lower resolution"), std::string::npos);
    EXPECT_EQ(w->buffers[kSwAnalysed].data[10], 0.0f);
}

}  // namespace
