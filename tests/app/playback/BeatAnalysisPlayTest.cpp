// The beat analysis playback through the program's playback thread: a unit of
// source kind 40 on the file device over a sox click track plays the track as it
// is (its analysis runs ahead of what is heard), a mono track on both channels.
// Its buffers come back to the main frame's thread, which analyses and refills them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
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
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "engine/EngineSettings.h"
#include "storage/open/OpenAudio.h"
#include "storage/wave/WavWrite.h"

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


std::vector<int32_t> BeatMarkerPositions(ProjektInfo* pi) {
    std::vector<int32_t> v;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsBeatMarker(m)) v.push_back(m->mle_Start);
    return v;
}

// In the started program, on its global engine, over a 60 s click track at 120 BPM
// opened from the File menu: the beat-marker search marks the range ends and every
// click, the saved file holds the markers, and the wizard's automatic analysis
// finds 120.0 BPM with the first beat on the first click.
TEST_F(BeatAnalysisPlay, TheProgramsGlobalEngineMarksAndTimesAClickTrack) {
    const std::string wav = dir.File("sixty.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 0.49 repeat 119"));
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->pi_Length, 120 * 22050);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
    AnalyseRangeBeats(pi, nullptr, 0, 1, nullptr, nullptr);
    const std::vector<int32_t> marks = BeatMarkerPositions(pi);
    ASSERT_GE(marks.size(), 121u);
    EXPECT_EQ(marks.front(), 0);
    EXPECT_EQ(marks.back(), pi->pi_Length);
    for (int k = 1; k < 120; ++k) {
        int32_t nearest = INT32_MAX;
        for (int32_t m : marks) nearest = std::min(nearest, std::abs(m - k * 22050));
        EXPECT_LT(nearest, 1000) << "click " << k;
    }
    EXPECT_EQ(CheckBeatMarkers(1), 1);
    // The engine's copy of the markers brings them back after they are gone.
    ASSERT_EQ(SaveBeatMarkers(), 1);
    DeleteKindMarkers(pi, 0, 0, 1, 4);
    ASSERT_TRUE(BeatMarkerPositions(pi).empty());
    RestoreBeatMarkers();
    EXPECT_EQ(BeatMarkerPositions(pi), marks);
    Command(57603);  // Save Project, as the user saves it
    // The saved project (the file with its header data beside it), opened afresh
    // under another name, holds the same markers.
    const std::string copy = dir.File("copy.wav");
    ASSERT_EQ(qortest::Shell("cp " + qortest::Quote(wav) + " " + qortest::Quote(copy) + " && cp " +
                             qortest::Quote(dir.File("sixty.HDP")) + " " + qortest::Quote(dir.File("copy.HDP")) +
                             "; echo $?"),
              "0\n");
    ProjektInfo* again = OpenWaveProjekt(plat::os::ToWindowsPath(copy).c_str(), nullptr, OPEN_AUDIO, 1, nullptr,
                                         nullptr, nullptr, 0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, pi);
    EXPECT_EQ(BeatMarkerPositions(again), marks);
    DeleteProjekt(again);
    WizardTempoResult r;
    ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.tempo, 120.0f, 0.05f);
    EXPECT_LT(std::abs(r.start), 1000);
    // The marker check through the program's message boxes: markers 400001 frames
    // apart give message 37, 400000 pass, none give 36 even without messages.
    struct Check {
        std::vector<int32_t> marks;
        int show, result;
        const char* message;
    };
    const Check checks[] = {
        {{}, 0, 0, "No Beat Markers in Range found."},
        {{1000, 401001}, 1, 0, "Not enough Beat Markers in Range found."},
        {{1000, 401000}, 1, 1, nullptr},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.marks.size() > 1 ? c.marks[1] : 0);
        SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
        SetAnalysisRange(0, pi->pi_Length);
        DeleteKindMarkers(pi, 0, 0, 1, 4);
        for (int32_t m : c.marks) AddBeatKindMarker(pi, m, 4);
        const size_t before = h.Modals().size();
        if (c.message) h.AnswerModalKey(plat::win::VK_RETURN);
        EXPECT_EQ(CheckBeatMarkers(c.show), c.result);
        h.Pump();
        if (c.message) {
            ASSERT_EQ(h.Modals().size(), before + 1);
            EXPECT_EQ(h.Modals()[before].text.rfind(c.message, 0), 0u) << h.Modals()[before].text;
        } else {
            EXPECT_EQ(h.Modals().size(), before);
        }
    }
}

// Through the playback thread on the file device, with the 120 BPM alternative of
// the wizard's analysis chosen and the music muted: after the 13 blocks of 16000
// frames that prime the analysis, the clicks fall on the track's beats, the bar's
// first at 1000 Hz and the others at 500 Hz.
TEST_F(BeatAnalysisPlay, TheChosenTempoIsClickedOnTheTracksBeats) {
    const std::string wav = dir.File("clicks.wav"), out = dir.File("clicked.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 0.49 repeat 119"));
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
    ASSERT_NE(pi, nullptr);
    WizardTempoResult r;
    ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
    ASSERT_NEAR(TempoWizard().alternatives[r.chosenAlternative].tempo, 120.0f, 0.05f);
    PrepareGlobalBeatTracking(pi, pi);
    TempoWizard().musicGain = 0.0f;
    TempoWizard().playedPositions.clear();
    GetEngineSettings().RealTimeBufferSize = 16000;
    SetPlaybackAnalysisStart(0);
    ASSERT_NE(StartRealTimePlayback(pi, GetMainFrame()->Handle(), kBeatAnalysisPlayback, 2, 0), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (GetAudioOutUnits()[0].pu_PlayPosition < 6 * 44100 && std::chrono::steady_clock::now() < deadline) {
        h.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Buffers of 16000 frames: the first one primes the analysis with 13 of them.
    EXPECT_EQ(GetAudioOutUnits()[0].pu_Frames, 16000);
    StopPlay(1);
    CloseAllAudioOutUnits();
    TempoWizard() = TempoWizardShared{};

    const qortest::WavData got = qortest::ReadWav(out);
    ASSERT_GE(got.frames, 6 * 44100);
    std::vector<int64_t> clicks;
    for (int64_t f = 1; f < 6 * 44100 - 300; ++f)
        if (got.At(f, 0) != 0.0f && (clicks.empty() || f - clicks.back() > 300)) clicks.push_back(f - 1);
    ASSERT_EQ(clicks.size(), 12u);
    for (size_t k = 0; k < clicks.size(); ++k) {
        EXPECT_LT(std::abs(clicks[k] - static_cast<int64_t>(k) * 22050), 1000) << "beat " << k;
        double s1 = 0, c1 = 0, s5 = 0, c5 = 0;
        for (int i = 0; i < 250; ++i) {
            const double v = got.At(clicks[k] + i, 0), w = got.At(clicks[k] + i, 1);
            EXPECT_EQ(v, w);
            s1 += v * std::sin(2 * M_PI * 1000 * i / 44100.0), c1 += v * std::cos(2 * M_PI * 1000 * i / 44100.0);
            s5 += v * std::sin(2 * M_PI * 500 * i / 44100.0), c5 += v * std::cos(2 * M_PI * 500 * i / 44100.0);
        }
        const double k1000 = std::hypot(s1, c1), k500 = std::hypot(s5, c5);
        if (k % 4 == 0) EXPECT_GT(k1000, 4 * k500) << "beat " << k << " opens a bar";
        else EXPECT_GT(k500, 4 * k1000) << "beat " << k;
    }
}

}  // namespace
