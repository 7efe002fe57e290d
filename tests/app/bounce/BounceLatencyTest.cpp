// A bounce through an effect that delays what it passes (the look-ahead limiter on
// the master) is aligned and whole: on material that stays under the limiter's
// ceiling it equals the bounce without the effect, sample for sample and frame for
// frame, for the whole project, a range and a 24-bit file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/BandKernelsSupport.h"
#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/bounce/Bouncing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

CAudioEffect* FindIn(EffectSlotArray* s, int32_t id) {
    auto* chain = s && s->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
    for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == id) return chain->GetChildAt(i);
    return nullptr;
}

class BounceLatency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartProgram("headless", nullptr, NoDitherSettings(dir.File("Qor8_E.ini"))));
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        // Quiet tones and a quiet noise burst: the sum stays far under every ceiling.
        const struct {
            const char* name;
            const char* synth;
            int32_t at;
        } sources[] = {{"a.wav", "1 sine 441 sine 660 vol 0.1", 2000},
                       {"b.wav", "0.6 whitenoise vol 0.05", 11025},
                       {"c.wav", "0.5 sine 220 sine 1210 vol 0.1", 30000}};
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("mix.VIP", 3, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 3;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        int track = 0;
        for (const auto& s : sources) {
            ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 24 " + Quote(dir.File(s.name)) + " synth " + s.synth));
            pi->pi_RangeInfo.ri_Left = s.at;
            pi->pi_RangeInfo.ri_StartChannel = track++;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File(s.name)).c_str(), nullptr, OPEN_HD, 1, nullptr,
                                      pi, nullptr, 1),
                      nullptr);
        }
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        pi->pi_Length = 400000;
    }
    void TearDown() override {
        CloseAllProjekts(0);
        StopProgram();
    }
    // The file's bytes after its header and the frame count, bounced as asked.
    WavData Bounce(int rangeKind, int32_t left, int32_t right, int32_t options, int floatOutput) {
        pi->pi_RangeInfo.ri_Left = left;
        pi->pi_RangeInfo.ri_Right = right;
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, rangeKind, 0, floatOutput, &path, 0, nullptr, 0, nullptr, 0, options, 0);
        return ReadWav(dir.File("out.wav"));
    }
    ScratchDir dir;
    ProjektInfo* pi = nullptr;
};

TEST_F(BounceLatency, ALimiterUnderItsCeilingChangesNoSampleAndNoLength) {
    const struct {
        int rangeKind;
        int32_t left, right;
        int32_t options;
        int floatOutput;
        const char* what;
    } bounces[] = {{0, 0, 0, 0, 1, "the whole project, float"},
                   {1, 5000, 40000, 0, 1, "a range, float"},
                   {0, 0, 0, BOUNCE_24BIT, 0, "the whole project, 24 bits"}};
    std::vector<WavData> plain;
    for (const auto& b : bounces) {
        plain.push_back(Bounce(b.rangeKind, b.left, b.right, b.options, b.floatOutput));
        ASSERT_GT(plain.back().frames, 0) << b.what;
    }
    EXPECT_EQ(plain[0].frames, 52050);  // c.wav ends last: 30000 + 22050
    EXPECT_EQ(plain[1].frames, 35000);
    // The limiter on the master: it delays what it passes by its look-ahead.
    CreateMasterEffectChain(pi);
    CAudioEffect* master = FindIn(GetMasterEffectSlots(pi, false), 237);
    ASSERT_NE(master, nullptr);
    master->SwitchOn(true, false, false);
    ASSERT_EQ(master->GetLatency(), 1864);
    for (size_t i = 0; i < std::size(bounces); ++i) {
        const auto& b = bounces[i];
        SCOPED_TRACE(b.what);
        const WavData out = Bounce(b.rangeKind, b.left, b.right, b.options, b.floatOutput);
        ASSERT_EQ(out.frames, plain[i].frames);
        int64_t differ = -1;
        for (size_t k = 0; k < out.samples.size() && differ < 0; ++k)
            if (out.samples[k] != plain[i].samples[k]) differ = static_cast<int64_t>(k);
        EXPECT_EQ(differ, -1) << "first difference at frame " << differ / 2 << ": "
                              << out.samples[static_cast<size_t>(std::max<int64_t>(differ, 0))] << " against "
                              << plain[i].samples[static_cast<size_t>(std::max<int64_t>(differ, 0))];
    }
}

// Where the limiter works (its ceiling at -24 dB, under the tones' own peaks: the noise burst
// is random, and a ceiling near the mix's peak was left untouched in some runs), the bounce
// through it is the limiter's own run over the plain bounce with its first look-ahead of
// frames removed.
TEST_F(BounceLatency, ALimitingBounceIsTheLimitersRunOverThePlainMixAligned) {
    const WavData plain = Bounce(0, 0, 0, 0, 1);
    ASSERT_EQ(plain.frames, 52050);
    CreateMasterEffectChain(pi);
    CAudioEffect* master = FindIn(GetMasterEffectSlots(pi, false), 237);
    ASSERT_NE(master, nullptr);
    master->SwitchOn(true, false, false);
    master->SetParameterValue(10, -24.0f, false, true);
    const int32_t L = master->GetLatency();
    ASSERT_EQ(L, 1864);
    const WavData out = Bounce(0, 0, 0, 0, 1);
    // The limiter alone, fed the plain bounce and then silence.
    CAudioEffect* alone = CreateEffect(237, nullptr);
    ASSERT_NE(alone, nullptr);
    alone->SetParameterValue(10, -24.0f, false, true);
    const std::vector<float> ref = bandtest::Play(alone, plain.samples, 1024, true, static_cast<size_t>(L) + 1024);
    alone->Release();
    ASSERT_GE(ref.size(), plain.samples.size() + 2 * static_cast<size_t>(L));
    ASSERT_EQ(out.frames, plain.frames);
    double worst = 0.0, louder = 0.0;
    for (size_t k = 0; k < out.samples.size(); ++k) {
        worst = std::max(worst, std::fabs(static_cast<double>(out.samples[k]) - ref[k + 2 * static_cast<size_t>(L)]));
        louder = std::max(louder, std::fabs(static_cast<double>(out.samples[k]) - plain.samples[k]));
    }
    EXPECT_GT(louder, 0.01) << "the limiter is heard";
    EXPECT_LT(worst, 1e-6);
}

// The plain bounce of the 24-bit sources is sox's mix of them, each padded to its place.
TEST_F(BounceLatency, TwentyFourBitSourcesBounceAsSoxMixesThem) {
    const WavData out = Bounce(0, 0, 0, 0, 1);
    const struct {
        const char* name;
        int32_t at;
    } placed[] = {{"a.wav", 2000}, {"b.wav", 11025}, {"c.wav", 30000}};
    std::string inputs;
    for (const auto& p : placed) {
        const std::string padded = dir.File(std::string("p") + p.name);
        ASSERT_TRUE(Sox("-D " + Quote(dir.File(p.name)) + " -e floating-point -b 32 " + Quote(padded) + " pad " +
                        std::to_string(p.at) + "s"));
        inputs += " -v 1 " + Quote(padded);
    }
    ASSERT_TRUE(Sox("-D -m" + inputs + " -e floating-point -b 32 " + Quote(dir.File("ref.wav"))));
    const WavData ref = ReadWav(dir.File("ref.wav"));
    ASSERT_EQ(out.frames, ref.frames);
    double worst = 0.0;
    for (size_t k = 0; k < out.samples.size(); ++k)
        worst = std::max(worst, std::fabs(static_cast<double>(out.samples[k]) - ref.samples[k]));
    EXPECT_LT(worst, 1e-6);
}

}  // namespace
}  // namespace qortest
