// A plain wave project and a virtual project (the mono wave as one object on its track)
// opened from the File menu and played with Play Once to the real-time file device with
// the audio metronome on during playback: the file holds the project's own samples with
// a click added on every beat of the project's tempo and meter (the first-beat click on
// each bar), sample by sample on both channels against the sox-made wave and clicks
// summed at beat k x 60 / tempo x rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/WaveOpen.h"
#include "edit/wave/InsertWave.h"
#include "engine/memory/GlobalInfo.h"
#include "storage/project/LoadSave.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "midi/Metronome.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"

namespace metronomewave_test {

struct MetronomeWavePlay : AppInstanceFixture {
    std::string played;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + played));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        FreeClickSamples();
        AppInstanceFixture::TearDown();
    }
};

TEST_F(MetronomeWavePlay, ClicksAreAddedToTheProjectOnEveryBeat) {
  struct Kind {
    const char* what;
    bool virtualProject;
  };
  // The virtual project plays after the wave project, on the output the wave project's
  // one-shot end left behind.
  const Kind kinds[] = {{"wave project", false}, {"virtual project", true}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // A quiet stereo wave, a different tone on each side, 1.3 s long.
    // The virtual project's object is a mono tone, heard on both sides.
    const std::string wav = dir.File(kind.virtualProject ? "mono.wav" : "tone.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c " + std::string(kind.virtualProject ? "1" : "2") + " -b 16 " +
                             qortest::Quote(wav) + " synth 1.3 sine 300 sine 700 vol 0.2"));
    std::string openPath = plat::os::ToWindowsPath(wav);
    if (kind.virtualProject) {
        ProjektInfo* source = OpenWaveAsProjekt(openPath);
        ASSERT_NE(source, nullptr);
        const int32_t length = source->pi_Length;
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("click.VIP", 1, length, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        source->pi_RangeInfo.ri_Left = 0;
        source->pi_RangeInfo.ri_Right = length;
        GI->gi_CurrentProject = source;
        PlayListEntry* o = InsertWaveObject(v, 0, 0, 0xC0C0C0, 0x808080, 0, "tone", 0, nullptr, 1, 0);
        GI->gi_CurrentProject = nullptr;
        ASSERT_NE(o, nullptr);
        o->ple_FadeIn = o->ple_FadeOut = 0;
        openPath = folder + "click.VIP";
        ASSERT_NE(SaveProjektFile(v, openPath, 1, 0), nullptr);
        DeleteProjekt(v);
    }
    const std::string clicks[2] = {dir.File("c1.wav"), dir.File("c2.wav")};
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(clicks[0]) + " synth 0.02 sine 1000 vol 0.5"));
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 1 -b 16 " + qortest::Quote(clicks[1]) + " synth 0.02 sine 500 vol 0.25"));
    EngineSettings& es = GetEngineSettings();
    es.Flags2 = (es.Flags2 & ~0x8000000u) | 0x10000000u;  // during playback, not while recording only
    es.Flags6 &= ~0x804u;                                 // the audio metronome, no count-in
    es.MetronomVolume = 1.0f;
    es.MetronomWave1 = plat::os::ToWindowsPath(clicks[0]);
    es.MetronomWave2 = plat::os::ToWindowsPath(clicks[1]);

    played = dir.File(std::string("played-") + (kind.virtualProject ? "vip" : "wave") + ".wav");
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + played));
    ProjektInfo* opened = qortest::OpenFromFileMenu(h, openPath, true, qortest::OpenWindow::Newest);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->pi_Kind, kind.virtualProject ? 2 : 1);
    const double tempo = opened->pi_Tempo > 0 ? opened->pi_Tempo : 120.0;
    const int32_t beatsPerBar = opened->pi_MeterNumerator > 0 ? opened->pi_MeterNumerator : 4;
    const int32_t rate = opened->pi_SampleRate;
    ASSERT_EQ(rate, 44100);
    opened->pi_RangeInfo.ri_Left = opened->pi_RangeInfo.ri_Right = 0;
    h.Advance(200);  // past the last stop: a start within 200 ms of it is ignored
    Command(102);    // Play Once
    EXPECT_TRUE(RunUntil([&] { return PlaybackActive == 0; }));
    CloseAllAudioOutUnits();

    const qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData in = qortest::ReadWav(wav);
    const qortest::WavData c1 = qortest::ReadWav(clicks[0]), c2 = qortest::ReadWav(clicks[1]);
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(in.channels, kind.virtualProject ? 1 : 2);
    ASSERT_GT(c1.frames, 100);
    // The wave project's stream ends at its last frame; the virtual project's last block
    // goes out whole, padded with silence after the object's end. Every frame the file
    // holds is compared, the padding included.
    const int64_t block = SelectPlayBufferSize(opened);
    ASSERT_GT(block, 0);
    const int64_t frames = kind.virtualProject ? (in.frames + block - 1) / block * block : in.frames;
    ASSERT_EQ(out.frames, frames) << "blocks of " << block << " frames";
    const double beat = 60.0 / tempo * rate;
    ASSERT_GT(frames, static_cast<int64_t>(2 * beat)) << "at least two beats are heard";
    double worst = 0;
    int64_t where = -1;
    int accents = 0;
    // The play start fades its first frames in: compared from there on.
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<double> ref(static_cast<size_t>(frames));
        for (int64_t f = 0; f < in.frames; ++f) ref[static_cast<size_t>(f)] = in.At(f, kind.virtualProject ? 0 : ch);
        for (int64_t k = 0; k * beat < frames; ++k) {
            const int64_t at = static_cast<int64_t>(std::llround(k * beat));
            const qortest::WavData& c = k % beatsPerBar == 0 ? c1 : c2;
            if (ch == 0 && k % beatsPerBar == 0) ++accents;
            for (int64_t i = 0; i < c.frames && at + i < frames; ++i) ref[static_cast<size_t>(at + i)] += c.At(i, 0);
        }
        for (int64_t f = qortest::kStartFadeFrames; f < frames; ++f) {
            const double d = std::fabs(out.At(f, ch) - ref[static_cast<size_t>(f)]);
            if (d > worst) worst = d, where = f;
        }
    }
    EXPECT_GE(accents, 1);
    EXPECT_LT(worst, 3.0 / 32768.0) << "at frame " << where;
    // A click is heard on the second beat above the wave's own level.
    const int64_t second = static_cast<int64_t>(std::llround(beat));
    EXPECT_GT(std::fabs(out.At(second + 11, 0) - in.At(second + 11, 0)), 0.05);
  }
}

}  // namespace metronomewave_test
