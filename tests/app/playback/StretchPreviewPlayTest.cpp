// The stretch preview through the program's playback thread: after start-up, a
// unit of source kind 38 on the file device renders the marked range of a sox
// wave project through the global engine. With ResaFaktor 1 and no stretch it
// reproduces the range after the engine's latency; a mono project writes each
// value twice, a stereo one interleaves its channels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/stretch/StretchPreview.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/wiring/EngineWiring.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/WaveOpen.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"

namespace stretch_preview {

// The 16-bit values of a WAV (all channels interleaved).
std::vector<int16_t> Values(const std::string& wav) {
    const std::string raw = qortest::Shell("sox '" + wav + "' -t raw -b 16 -e signed -");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

}  // namespace stretch_preview

using StretchPreviewPlay = StartedAppFixture;

TEST_F(StretchPreviewPlay, APreviewUnitReproducesTheMarkedRangeThroughTheGlobalEngine) {
    using namespace stretch_preview;
    struct Case {
        const char* name;
        const char* format;
        int channels;
    };
    for (const Case& c : {Case{"mono.wav", "-c 1", 1}, Case{"stereo.wav", "-c 2", 2}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string("out-") + c.name);
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
        InitAudioDeviceLayer();
        const std::string in = dir.File(c.name);
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -b 16 " + std::string(c.format) + " '" + in +
                                 "' synth 2 sine 300 sine 410 vol 0.6 2>&1; echo $?"),
                  "0\n");
        ProjektInfo* pi = OpenWaveAsProjekt(plat::os::ToWindowsPath(in));
        ASSERT_NE(pi, nullptr);
        constexpr int32_t kStart = 4410, kEnd = 48510, kBlock = 2048;
        pi->pi_RangeInfo.ri_Left = kEnd;
        pi->pi_RangeInfo.ri_Right = kStart;
        GetEngineSettings().RealTimeBufferSize = kBlock;
        SetStretchEngineSizes(StudioBufferFrames(), RealTimeBufferFrames(), 1.0);
        InitGlobalEngine(pi, pi);
        SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 1);
        // The unit's project becomes the engine's source project at every buffer.
        GlobalAnalysis().source = nullptr;
        NoPlayStartStopFades = 1;  // the start fade would hide the first values
        // The playing project's value in the engine's global record (a project
        // playing backwards) goes into the previewed project at every buffer.
        GI->gi_PlayingProjectValue = 0x10;
        pi->pi_PlayingProjectValue = -1;
        GlobalEngine().setUpValue = 1;
        ASSERT_EQ(StartRealTimePlayback(pi, nullptr, 38, 2, 0), 1);
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        // The unit plays until it is stopped: the main frame hands every returned
        // buffer back for its refill; let it render past the range end.
        const uint32_t t0 = plat::os::GetTickCount();
        while (u->pu_RenderPosition < kEnd - kStart + 8 * kBlock && plat::os::GetTickCount() - t0 < 30000) {
            h.Pump();
            plat::os::Sleep(1);
        }
        AbortPlay(0);
        CloseAllAudioOutUnits();
        NoPlayStartStopFades = 0;
        EXPECT_EQ(GlobalAnalysis().source, pi);
        EXPECT_EQ(pi->pi_PlayingProjectValue, 0x10);
        EXPECT_EQ(GlobalEngine().setUpValue, 0);  // the preview works on floats
        // Once playback has stopped, nothing plays: the value is 0.
        EXPECT_EQ(GI->gi_PlayingProjectValue, 0);
        DeleteProjekt(pi);

        const std::vector<int16_t> src = Values(in), got = Values(out);
        ASSERT_GT(got.size(), 2u * (kEnd - kStart));
        auto source = [&](int32_t frame, int ch) { return src[static_cast<size_t>(frame * c.channels + (c.channels == 2 ? ch : 0))]; };
        // The range's first frames appear after the engine's latency.
        size_t lag = 0;
        while (lag + 2 < got.size() / 2 &&
               !(got[2 * lag] == source(kStart, 0) && got[2 * lag + 2] == source(kStart + 1, 0) &&
                 got[2 * lag + 4] == source(kStart + 2, 0)))
            ++lag;
        ASSERT_LT(lag, static_cast<size_t>(4 * kBlock)) << "the range never starts";
        // Value for value up to the range's last grain, which fades out over its
        // overlap; after the range the unit stays silent.
        for (int32_t k = 0; k < kEnd - kStart - 4096; ++k)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(got[2 * (lag + k) + ch], source(kStart + k, ch)) << "frame " << k << " channel " << ch;
        for (size_t k = 2 * (lag + kEnd - kStart + 4096); k < got.size(); ++k) ASSERT_EQ(got[k], 0) << k / 2;
    }
}
