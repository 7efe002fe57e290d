// The beat analysis playback through the program's playback thread: a unit of
// source kind 40 on the file device over a sox click track plays the track as it
// is (its analysis runs ahead of what is heard), a mono track on both channels.
// Its buffers come back to the main frame's thread, which analyses and refills them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "DSP/stretch/BeatAnalysis.h"
#include "DSP/stretch/BeatAnalysisArea.h"
#include "DSP/stretch/TSPSEngine.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/shell/MainFrame.h"
#include "app/wiring/EngineWiring.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/Path.h"
#include "storage/OpenAudio.h"

namespace {

struct BeatAnalysisPlay : AppInstanceFixture {
    void TearDown() override {
        StopPlay(1);
        CloseAllAudioOutUnits();
        AppInstanceFixture::TearDown();
        plat::audio::SelectOutputBackend(savedBackend);
    }
    const std::string savedBackend = plat::audio::OutputBackendSpec();
    void PlayClickTrack(int channels);
};

void BeatAnalysisPlay::PlayClickTrack(int channels) {
    {
        const std::string tag = std::to_string(channels);
        const std::string wav = dir.File("click" + tag + ".wav"), out = dir.File("played" + tag + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c " + tag + " -b 16 " + qortest::Quote(wav) +
                                 " synth 0.01 sine 1000 vol 0.5 pad 0 0.49 repeat 29"));
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
        ASSERT_TRUE(InitInstance(options));
        // The track opened as the user opens it.
        ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
        ASSERT_NE(pi, nullptr);
        InitGlobalEngine(pi, pi);
        SetPlaybackAnalysisStart(0);
        ASSERT_NE(StartRealTimePlayback(pi, GetMainFrame()->Handle(), kBeatAnalysisPlayback, 2, 0), 0);
        // Three seconds heard. The buffers of a unit that plays no project come back
        // as buffer-done messages to the main frame, whose thread (this one) refills them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetAudioOutUnits()[0].pu_PlayPosition < 3 * 44100 && std::chrono::steady_clock::now() < deadline) {
            h.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        StopPlay(1);
        CloseAllAudioOutUnits();
        // The analysis ran ahead of what was heard: the clicks of the first seconds
        // are in the onset ring.
        const BeatAnalysisArea& a = GlobalAnalysis();
        int found = 0;
        for (int k = 1; k < 8; ++k)
            for (int32_t o : a.onsetRing)
                if (o != 0 && std::abs(o - k * 22050) < 1000) {
                    ++found;
                    break;
                }
        EXPECT_EQ(found, 7);

        const qortest::WavData src = qortest::ReadWav(wav), got = qortest::ReadWav(out);
        ASSERT_EQ(got.channels, 2);
        ASSERT_GE(got.frames, 3 * 44100);
        // After the start's fade-in every value is the track's, both channels from
        // the one channel of a mono track.
        int64_t wrong = 0;
        for (int64_t f = 1000; f < 3 * 44100; ++f)
            for (int c = 0; c < 2; ++c)
                if (std::fabs(got.At(f, c) - src.At(f, channels == 2 ? c : 0)) > 1.5f / 32768.0f) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(BeatAnalysisPlay, AStereoTrackPlaysAsItIsWhileItsBeatsAreAnalysed) { PlayClickTrack(2); }

TEST_F(BeatAnalysisPlay, AMonoTrackPlaysOnBothChannelsWhileItsBeatsAreAnalysed) { PlayClickTrack(1); }

}  // namespace
