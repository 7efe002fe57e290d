// A bounce through a track's insert effects that delay what they pass (the
// look-ahead limiter under its ceiling) is the track's source, sample for sample on
// every channel and frame for frame: the delay is compensated exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffChain.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectChains.h"
#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/Bouncing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"
#include "storage/OpenAudio.h"

namespace qortest {
namespace {

constexpr int32_t kLimiterId = 237;

class TrackInsertLatency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        // Two different quiet tones and a little noise, left and right apart.
        ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("in.wav")) +
                        " synth 1.2 sine 441 sine 660 synth 1.2 whitenoise amod 0.3 remix 1 2 vol 0.1"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("one.VIP", 1, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        pi->pi_RangeInfo.ri_Left = kAt;
        pi->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("in.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        pi->pi_Length = 400000;
    }
    void TearDown() override {
        CloseAllProjekts(0);
        StopProgram();
    }
    WavData Bounce() {
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
        return ReadWav(dir.File("out.wav"));
    }
    static constexpr int32_t kAt = 3000;  // where the object starts
    ScratchDir dir;
    ProjektInfo* pi = nullptr;
};

TEST_F(TrackInsertLatency, ALookAheadInsertUnderItsCeilingBouncesTheSourceUnchanged) {
    const WavData in = ReadWav(dir.File("in.wav"));
    ASSERT_EQ(in.channels, 2);
    ASSERT_EQ(in.frames, 52920);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    const struct {
        int32_t limiters;
        const char* what;
    } cases[] = {{0, "no insert"}, {1, "one limiter"}, {2, "two limiters"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> ids(static_cast<size_t>(c.limiters), kLimiterId);
        SetTrackEffectChain(pi, track, ids.data(), c.limiters);
        int32_t latency = 0;
        if (auto* chain = dynamic_cast<CAudioEffChain*>(GetTrackEffectSlots(track, false)->es_Slots[0]))
            for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
                CAudioEffect* e = chain->GetChildAt(i);
                if (e->GetEffectId() != kLimiterId) continue;
                e->SwitchOn(true, false, false);
                latency += e->GetLatency();
            }
        if (c.limiters > 0) ASSERT_GT(latency, 0);
        const WavData out = Bounce();
        ASSERT_EQ(out.channels, 2);
        // The mix starts at the project's start: the object's place in silence, then the source.
        ASSERT_EQ(out.frames, kAt + in.frames);
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double e = std::fabs(static_cast<double>(out.At(f, ch)) - in.At(f - kAt, ch));
                if (e > worst) worst = e, where = f;
            }
        EXPECT_LT(worst, 1e-6) << "worst at frame " << where;
    }
}

}  // namespace
}  // namespace qortest
