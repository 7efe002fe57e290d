// Output block rendering of wave projects, the play range rules behind it, and
// playback through the file device, checked against the sox-made source and
// against reference vectors computed here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/PlaybackTestSupport.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "audio/play/RangeRecall.h"
#include "audio/render/RenderBlock.h"
#include "audio/devices/WaveOpen.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/EngineFixture.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"

using qortest::Shell;

namespace {

// Decodes a WAV with sox into headerless samples in the file's own bit depth, so the result is
// meaningful for 16-bit sources. Stereo comes out interleaved: frame i, channel c is at index 2 *
// i + c. The bytes are copied with memcpy because a string's storage isn't declared as int16_t.
std::vector<int16_t> Raw16(const std::string& wav) {
    const std::string raw = Shell("sox '" + wav + "' -t raw -");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// Fixture that gives each test default engine settings, fresh output units, speed 1.0 and a
// scratch directory. Units, hooks, speed and the fade switch are global, so whatever a test
// changes has to be put back in TearDown or it would leak into the next test.
class AudioRenderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        // An unset TMPDIR is stored as an empty string, which TearDown takes as the order to unset
        // it again.
        oldTmp = tmp ? tmp : "";
        setenv("TMPDIR", dir.Path().c_str(), 1);
        ResetEngineSettings();
        InitAudioUnits();
        SetPlaybackSpeed(1.0);
        AppHooks h;
        // Message boxes are answered at once with IDOK and their text is kept, so tests can check
        // what was reported without a dialog waiting. The lambda captures this, so the hook must
        // be replaced before the fixture is destroyed.
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            shown.push_back(text);
            return IDOK;
        };
        InstallAppHooks(h);
    }
    void TearDown() override {
        // The engine threads stop first, so that no playback thread is running while the projects
        // are deleted.
        StopAudioEngineThreads();
        for (ProjektInfo* p : projects) DeleteProjekt(p);
        // Empty hooks replace the ones that point into this fixture or into a test's local
        // variables.
        InstallAppHooks(AppHooks());
        GetAudioEngineHooks() = AudioEngineHooks();
        SetPlaybackSpeed(1.0);
        NoPlayStartStopFades = 0;
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
        EngineTest::TearDown();
    }
    // A sox-made WAV opened as a wave project.
    ProjektInfo* Open(const std::string& name, const std::string& soxArgs) {
        // The format arguments stand before the output name, so sox applies them to the file it
        // writes. The 0.2 s of signal give 8820 frames at 44100 Hz, which bounds how far the tests
        // may index into the source.
        const std::string local = dir.File(name);
        Shell("sox -n " + soxArgs + " '" + local + "' synth 0.2 sine 300 sine 410 noise vol 0.6");
        ProjektInfo* pi = OpenWaveAsProjekt(plat::os::ToWindowsPath(local));
        // Only projects that opened are recorded for deletion. A failed open returns null, which
        // callers must assert on before using the project.
        if (pi) projects.push_back(pi);
        return pi;
    }
    qortest::ScratchDir dir;
    std::string oldTmp;
    std::vector<std::string> shown;
    std::vector<ProjektInfo*> projects;
};

// Unit 0 prepared by hand for direct RenderOutputBlock calls (no device).
struct UnitRig {
    // Takes the channel count from the project's first track, so the track list must not be empty.
    // The rig always occupies unit 0, hence two rigs must not be alive at the same time.
    UnitRig(ProjektInfo* pi, int32_t frames, uint32_t playFlags) {
        u = &GetAudioOutUnits()[0];
        qortest::PrepareHandUnit(u, pi, frames, TrackChannels(HeadOf<SampleInfo>(&pi->pi_TrackList)), playFlags, &mem);
    }
    // The destructor body runs before the members are destroyed, so the units are reinitialised
    // while the memory lent to unit 0 still exists.
    ~UnitRig() { InitAudioUnits(); }
    // Renders one block; its samples.
    std::vector<int16_t> Block() {
        int changed = 0;
        // The range is brought up to date before rendering, so changes to the cursor, play mode or
        // speed between two calls take effect in the next block.
        EXPECT_EQ(UpdatePlaybackRange(u, &changed), 1);
        EXPECT_EQ(RenderOutputBlock(u, 1, 0, 0, 0), 1);
        // The current buffer is looked up after rendering. Reading it as int16_t requires a 16-bit
        // unit format; the copy keeps the samples valid when later blocks are rendered.
        const auto* p = reinterpret_cast<const int16_t*>(u->pu_Data[u->pu_CurrentBuffer]);
        return std::vector<int16_t>(p, p + u->pu_Frames * u->pu_Channels);
    }
    AudioOutUnit* u;
    qortest::HandUnitMemory mem;
};

}  // namespace

// Plays each project into a WAV through the file backend and compares checksums of the headerless
// sample data, so differing headers don't matter but one altered sample does. The three sources
// cover 16 and 24 bits, mono and stereo, and three sample rates.
TEST_F(AudioRenderTest, FileDevicePlaysWaveProjectsBackBitExact) {
    const struct {
        const char* name;
        const char* sox;
    } table[] = {{"s16.wav", "-r 44100 -b 16 -c 2"}, {"s24.wav", "-r 48000 -b 24 -c 2"}, {"m16.wav", "-r 22050 -b 16 -c 1"}};
    for (auto& c : table) {
        const std::string out = dir.File(std::string("out-") + c.name);
        // The backend is chosen anew for each source because the output path is part of its name,
        // and the device layer is then initialised again on top of it.
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
        InitAudioDeviceLayer();
        ProjektInfo* pi = Open(c.name, c.sox);
        ASSERT_NE(pi, nullptr) << c.name;
        EngineSettings& s = GetEngineSettings();
        // The flag follows the source depth: set for the 16-bit files, clear for the 24-bit one.
        // The soxi comparison below fails if the output depth differs from the source.
        s.Flags2 = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Bits <= 16 ? 0x200u : 0u;
        // A start fade would change the first samples and with them the checksum.
        NoPlayStartStopFades = 1;
        ASSERT_EQ(PlayProjektOnce(pi), 1) << c.name;
        EXPECT_EQ(Shell("sox '" + out + "' -t raw - | md5sum"), Shell("sox '" + dir.File(c.name) + "' -t raw - | md5sum"))
            << c.name;
        EXPECT_EQ(Shell("soxi -b '" + out + "'"), Shell("soxi -b '" + dir.File(c.name) + "'")) << c.name;
    }
    EXPECT_TRUE(shown.empty());
}

// Leaves the fades switched on, unlike the bit-exact test, and checks that only the opening of the
// output may differ from the source.
TEST_F(AudioRenderTest, StartFadeRampsTheFirstMillisecondsIn) {
    const std::string out = dir.File("out.wav");
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    InitAudioDeviceLayer();
    ProjektInfo* pi = Open("in.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    GetEngineSettings().Flags2 = 0x200u;
    ASSERT_EQ(PlayProjektOnce(pi), 1);
    const std::vector<int16_t> in = Raw16(dir.File("in.wav")), played = Raw16(out);
    // Equal sizes must be established first, because std::equal below takes its length from the
    // played data alone.
    ASSERT_EQ(played.size(), in.size());
    EXPECT_EQ(played[0], 0);  // the ramp starts at silence
    // Integer arithmetic gives 44100 * 3 / 1000 = 132 frames, times two channels = 264 samples.
    // From index 264 to the very end the output must equal the source, so a fade at the end would
    // fail the test too.
    const size_t fade = 44100 * 3 / 1000 * 2;
    EXPECT_TRUE(std::equal(played.begin() + static_cast<long>(fade), played.end(), in.begin() + static_cast<long>(fade)));
}

// Covers two ways a device can refuse, being occupied and not supporting the format. Each must
// make PlayProjektOnce return 0 and add exactly one message, while playback on another device
// still works in between.
TEST_F(AudioRenderTest, DevicesThatCannotOpenReportAndPlaybackGoesOnElsewhere) {
    ASSERT_TRUE(plat::audio::SelectOutputBackend("null:3:2"));
    InitAudioDeviceLayer();
    ProjektInfo* pi = Open("short.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 2000;  // a few buffers are enough
    GetEngineSettings().Flags2 = 0x200u;
    GetEngineSettings().TestBuffer = 500;
    const plat::audio::WaveFormat f = plat::audio::MakePcmFormat(2, 44100, 16);
    uint32_t busy = 0;
    // Holding device 0 open through the platform layer makes the engine's own attempt to open it
    // fail.
    ASSERT_EQ(plat::audio::WaveOutOpen(&busy, 0, &f, nullptr, 0, plat::audio::CALLBACK_FUNCTION), 0u);
    GetEngineSettings().PlayDevice = 0;
    EXPECT_EQ(PlayProjektOnce(pi), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Can't open waveform output device 'Null Output 1'!\nReason:\nThe specified device is "
                        "already in use.");
    // After the failed open the unit must be closed again and not left half set up.
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_CLOSED);
    SetPlaybackDevice(1, nullptr, nullptr);
    EXPECT_EQ(PlayProjektOnce(pi), 1);
    // The count is still one, so the successful run on device 1 reported nothing.
    EXPECT_EQ(shown.size(), 1u) << shown.back();
    plat::audio::WaveOutClose(busy);

    ASSERT_TRUE(plat::audio::SelectOutputBackend("null:1:1"));  // a mono device
    InitAudioDeviceLayer();
    GetEngineSettings().PlayDevice = 0;
    EXPECT_EQ(PlayProjektOnce(pi), 0);
    ASSERT_EQ(shown.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the reason text that follows is left open.
    EXPECT_EQ(shown[1].rfind("Waveform output device 'Null Output' can't play this format!\nReason:\n", 0), 0u);
}

// Three blocks of 1000 frames are requested from a 2500-frame project. Output frame 0 is source
// frame 2499, frame 2499 is source frame 0, and the last 500 frames must be silence.
TEST_F(AudioRenderTest, ReversePlayEndsAtTheRangeStartWithFlag8) {
    ProjektInfo* pi = Open("r.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    const std::vector<int16_t> src = Raw16(dir.File("r.wav"));
    pi->pi_Length = 2500;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 2500;  // bare cursor at the end
    // Bit 0x10 of the play mode word makes playback run backwards.
    pi->pi_PlayModeWord |= 0x10;
    UnitRig rig(pi, 1000, 0x08);
    std::vector<int16_t> out;
    for (int b = 0; b < 3; ++b) {
        auto block = rig.Block();
        out.insert(out.end(), block.begin(), block.end());
    }
    for (int i = 0; i < 2500; ++i) {
        ASSERT_EQ(out[2 * i], src[2 * (2499 - i)]) << i;
        ASSERT_EQ(out[2 * i + 1], src[2 * (2499 - i) + 1]) << i;
    }
    // 2500 stereo frames fill indices 0 to 4999, so the silence begins at index 5000.
    for (size_t i = 5000; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
    EXPECT_EQ(rig.u->pu_EndState, 1);
}

// The range [100, 400) excludes its right edge, so backward play starts at 399, reaches 100 at j =
// 299 and is at 399 again at j = 300. The second block begins at j = 1000 with source frame 299,
// which shows that the position survives the block change in mid-loop.
TEST_F(AudioRenderTest, ReversePlayWithoutFlag8WrapsToTheRangeEnd) {
    ProjektInfo* pi = Open("rw.wav", "-r 44100 -b 16 -c 1");
    ASSERT_NE(pi, nullptr);
    const std::vector<int16_t> src = Raw16(dir.File("rw.wav"));
    pi->pi_RangeInfo.ri_Left = 100;
    pi->pi_RangeInfo.ri_Right = 400;
    pi->pi_PlayModeWord |= 0x10;
    UnitRig rig(pi, 1000, 0);
    std::vector<int16_t> out;
    for (int b = 0; b < 2; ++b) {
        auto block = rig.Block();
        out.insert(out.end(), block.begin(), block.end());
    }
    for (int j = 0; j < 2000; ++j) ASSERT_EQ(out[j], src[399 - j % 300]) << j;
}

// A 300-frame loop fits three times into a 1000-frame block, with 100 frames of a fourth pass left
// over. Reading therefore stops at frame 200, and the second block must go on from there without a
// seam.
TEST_F(AudioRenderTest, LoopShorterThanTheBlockRepeatsInsideIt) {
    ProjektInfo* pi = Open("l.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    const std::vector<int16_t> src = Raw16(dir.File("l.wav"));
    pi->pi_RangeInfo.ri_Left = 100;
    pi->pi_RangeInfo.ri_Right = 400;
    UnitRig rig(pi, 1000, 0);
    std::vector<int16_t> out;
    auto first = rig.Block();
    EXPECT_EQ(rig.u->pu_ReadPosition, 100 + 700 - 2 * 300);  // range start + rest - k x L
    out = first;
    auto second = rig.Block();
    out.insert(out.end(), second.begin(), second.end());
    for (int j = 0; j < 2000; ++j) {
        const int s = 100 + j % 300;
        ASSERT_EQ(out[2 * j], src[2 * s]) << j;
        ASSERT_EQ(out[2 * j + 1], src[2 * s + 1]) << j;
    }
    EXPECT_EQ(OneShotEnded, 0);
}

// Recomputes the resampler's output in 16.16 fixed point and demands equality to the last bit, so
// rounding counts as well as the general shape. At the fastest factor, 3000 output frames reach
// source frame 6000, still inside the 8820 available.
TEST_F(AudioRenderTest, VarispeedMatchesLinearInterpolation) {
    ProjektInfo* pi = Open("v.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    const std::vector<int16_t> src = Raw16(dir.File("v.wav"));
    for (double factor : {0.5, 2.0, 0.75}) {
        SetPlaybackSpeed(factor);
        UnitRig rig(pi, 1000, 0);
        const int64_t step = static_cast<int64_t>(factor * 65536);
        // Runs on across the three blocks, so the fractional phase has to carry over from one
        // block to the next and must not restart at zero.
        int32_t frame = 0;
        for (int b = 0; b < 3; ++b) {
            // A negative read position before the first block counts as frame 0.
            const int32_t before = rig.u->pu_ReadPosition < 0 ? 0 : rig.u->pu_ReadPosition;
            auto block = rig.Block();
            for (int32_t i = 0; i < 1000; ++i, ++frame) {
                // The position advances before the output is formed. With factor 0.75 the step is
                // 49152: frame 0 lies at 0.75 between an assumed zero and source frame 0, frame 1
                // at 1.5, halfway between source frames 0 and 1. With factor 2.0, frame 0 is
                // exactly source frame 1.
                const int64_t total = step * (frame + 1);
                const int64_t a = total >> 16, phase = total & 0xFFFF;
                for (int c = 0; c < 2; ++c) {
                    const int32_t prev = a >= 1 ? src[2 * (a - 1) + c] : 0, cur = src[2 * a + c];
                    // The product is 64 bits wide because phase is, so a full-scale difference
                    // can't overflow. The shift rounds negative products down, not towards zero.
                    const int32_t expect = prev + static_cast<int32_t>(((cur - prev) * phase) >> 16);
                    ASSERT_EQ(block[2 * i + c], static_cast<int16_t>(expect)) << factor << " frame " << frame;
                }
            }
            // The read position moves by the frames the interpolation consumed.
            EXPECT_EQ(rig.u->pu_ReadPosition - before, (step * frame >> 16) - (step * (frame - 1000) >> 16)) << factor;
        }
    }
}

TEST_F(AudioRenderTest, ChannelMaskAndMonoSum) {
    ProjektInfo* pi = Open("m.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    const std::vector<int16_t> src = Raw16(dir.File("m.wav"));
    pi->pi_OutputChannelMask = 0x800 | 0x1000;  // 0x800 wins: the second channel is silent
    {
        // The inner scope ends this rig before the next one takes over unit 0.
        UnitRig rig(pi, 500, 0);
        auto b = rig.Block();
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(b[2 * i], src[2 * i]);
            ASSERT_EQ(b[2 * i + 1], 0);
        }
    }
    pi->pi_OutputChannelMask = 0;
    // With the mask back at 0, flag 0x40 alone decides the result: both output channels carry the
    // same sum.
    pi->pi_Flags |= 0x40;
    UnitRig rig(pi, 500, 0);
    auto b = rig.Block();
    for (int i = 0; i < 500; ++i) {
        // Each channel is halved before adding, so two samples of 32767 give 32766 and stay in
        // range. The price is the lowest bit: 3 and 5 give 1 + 2 = 3, not 4.
        const int16_t m = static_cast<int16_t>((src[2 * i] >> 1) + (src[2 * i + 1] >> 1));
        ASSERT_EQ(b[2 * i], m);
        ASSERT_EQ(b[2 * i + 1], m);
    }
}

// Reads the same 100 samples once from the WAV and once from a memory track, into two unit
// formats, and requires identical bytes. The expected values are then derived separately, so an
// error common to both paths is caught as well.
TEST_F(AudioRenderTest, EightBitFileAndMemoryTracksWidenAlike) {
    ProjektInfo* pi = Open("u8.wav", "-r 44100 -b 8 -e unsigned-integer -c 1");
    ASSERT_NE(pi, nullptr);
    const std::string raw = Shell("sox '" + dir.File("u8.wav") + "' -t raw -");
    SampleInfo* fileTrack = HeadOf<SampleInfo>(&pi->pi_TrackList);
    UnitRig rig(pi, 100, 0);
    for (int format : {4, 16}) {
        rig.u->pu_Format = format;
        // 400 bytes hold 100 frames of the wider, four-byte format. The 64 spare bytes stay zero
        // unless something writes past the block, and they take part in the comparison below.
        std::vector<uint8_t> out(400 + 64);
        ASSERT_EQ(ReadTrackBlock(rig.u, 100, fileTrack, out.data(), 0, 0), 1);
        SampleInfo memory{};
        // The block list is initialised before the allocation, whose block is then fetched as the
        // list's head.
        InitListUnlocked(&memory.si_BlockList, &memory.si_Blocks);
        ASSERT_EQ(AllocRamSampleMem(&memory, 100, 8, SF_RAM), 1);
        SetSampleFormat(&memory, 8, 1);
        BlockEntry* be = HeadOf<BlockEntry>(&memory.si_BlockList);
        // The WAV stores unsigned bytes centred on 128, the memory track signed ones. Flipping the
        // top bit converts between them: 0x80 becomes 0 and 0xFF becomes 127.
        for (int i = 0; i < 100; ++i) be->be_Memory[i] = static_cast<uint8_t>(static_cast<uint8_t>(raw[i]) ^ 0x80);
        std::vector<uint8_t> fromMemory(400 + 64);
        ASSERT_EQ(ReadTrackBlock(rig.u, 100, &memory, fromMemory.data(), 0, 0), 1);
        EXPECT_EQ(out, fromMemory) << format;
        for (int i = 0; i < 100; ++i) {
            // A raw byte of 192 gives 64 * 256 = 16384, which is expected as 4194304 in the 24-bit
            // format and as 0.5 in the float format.
            const int32_t v16 = (static_cast<uint8_t>(raw[i]) - 128) * 256;
            if (format == 4) {
                // Packed little-endian 24-bit value; the top byte goes through int8_t so that its
                // sign extends.
                const int32_t v = out[3 * i] | (out[3 * i + 1] << 8) | (static_cast<int8_t>(out[3 * i + 2]) << 16);
                ASSERT_EQ(v, v16 * 256) << i;
            } else {
                float f;
                std::memcpy(&f, &out[4 * i], 4);
                ASSERT_FLOAT_EQ(f, v16 / 32768.0f) << i;
            }
        }
        ReleaseSampleData(&memory, nullptr);
    }
}

// Checks how many position stamps a block yields, then how the queue behaves when it overflows.
// Very short blocks yield few or none, and slower speeds yield fewer; for the sign of the speed
// only the magnitude counts, as -1.0 gives the same 16 as 1.0.
TEST_F(AudioRenderTest, PositionStampsByBlockSizeAndSpeed) {
    ProjektInfo* pi = Open("p.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    UnitRig rig(pi, 1000, 0);
    rig.u->pu_DeviceNumber = 0;
    rig.u->pu_StampFlag = 1;
    const struct {
        int32_t frames;
        double speed;
        int32_t stamps;
    } table[] = {{4, 1.0, 0}, {5, 1.0, 1}, {99, 1.0, 1}, {100, 1.0, 16}, {1000, 0.2, 8}, {1000, 0.1, 4},
                 {1000, 0.05, 1}, {1000, -1.0, 16}};
    for (auto& c : table) {
        SetPlaybackSpeed(c.speed);
        // The queue isn't emptied between rows, so each row is measured as a difference.
        const int32_t before = GI->gi_PositionQueueCount;
        StampPlayPosition(rig.u, 500, c.frames);
        EXPECT_EQ(GI->gi_PositionQueueCount - before, c.stamps) << c.frames << " at " << c.speed;
    }
    SetPlaybackSpeed(1.0);
    for (int i = 0; i < 100; ++i) StampPlayPosition(rig.u, i * 1000, 1000);
    // 100 blocks with 16 stamps each would add 1600 entries, but the queue stops growing at 1001.
    EXPECT_EQ(GI->gi_PositionQueueCount, 1001);
    PeakPositionListEntry* last = TailOf<PeakPositionListEntry>(&GI->gi_PositionQueue);
    // The newest stamp survives the limit. Stamps are 1000 / 16 = 62 frames apart, so the last one
    // of the block at 99000 is 99000 + 992 = 99992.
    EXPECT_EQ(StampPosition(last), 99 * 1000 + 16 * 62);
    // The queue belongs to the global state, so its entries are removed and freed here until
    // RemHead returns null.
    while (EngineNode* n = RemHead(&GI->gi_PositionQueue, &GI->gi_PositionQueueCount))
        FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
}

// Each row gives a mode, the left and right range edges, and the start and end expected from them.
// The project is set to 10 s, so 88200 stands for 2 s. Results may reach outside the selection:
// mode 0x400 with edges 100000 and 120000 starts at 31800.
TEST_F(AudioRenderTest, PlayRangesOfThePlayModes) {
    ProjektInfo* pi = Open("g.wav", "-r 44100 -b 16 -c 1");
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 441000;
    // Mode 0x200000 takes its result from this stored loop and ignores the edges. In the plain
    // 0x40 rows a left edge of 3000 gives the loop's start, 1000, while a left edge of 300, ahead
    // of the loop, gives 0.
    SetStoredLoopRange(1000, 5000);
    const struct {
        uint32_t mode;
        int32_t left, right, start, end;
    } table[] = {
        {1, 5000, 9000, 0, 441000},
        {0x80, 441000 - 44100, 441000 - 44100, 441000 - 44100, 441000},  // 1 s before the end, 2 s pre-roll
        {0x100, 5000, 9000, 9000, 9000 + 88200},
        {0x200, 100000, 120000, 100000 - 88200, 100000},
        {0x800, 50000, 60000, 0, 50000},
        {0x400, 100000, 120000, 120000 - 88200, 120000},
        {0x200000, 0, 0, 1000, 5000},
        {0x2000000, 100000, 120000, 100000 - 88200, 120000 + 88200},
        {0x40 | 0x10, 3000, 7000, 7000, 441000},
        {0x40, 3000, 7000, 1000, 3000},
        {0x40, 300, 700, 0, 300},
        {0, 9000, 5000, 5000, 9000},
    };
    for (auto& c : table) {
        // Neither -1 is a valid expectation, so a mode that leaves a result unwritten fails.
        int32_t s = -1, e = -1;
        ComputePlaybackRange(pi, c.left, c.right, c.mode, &s, &e);
        EXPECT_EQ(s, c.start) << std::hex << c.mode;
        EXPECT_EQ(e, c.end) << std::hex << c.mode;
    }
    // A bare cursor at the end plays the whole project forwards; at 0 the whole project backwards.
    UnitRig rig(pi, 1000, 0);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    UpdatePlaybackRange(rig.u, nullptr);
    EXPECT_EQ(rig.u->pu_RangeStart, 0);
    EXPECT_EQ(rig.u->pu_RangeEnd, pi->pi_Length);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    pi->pi_PlayModeWord |= 0x10;
    // With the read position negative, the update has to choose a starting point, which for
    // backward play is the end of the range.
    rig.u->pu_ReadPosition = -1;
    UpdatePlaybackRange(rig.u, nullptr);
    EXPECT_EQ(rig.u->pu_RangeEnd, pi->pi_Length);
    EXPECT_EQ(rig.u->pu_ReadPosition, pi->pi_Length);
}

// After two blocks the render position is 1000, the start of the second block, although 2000
// frames have been rendered. Reversal must continue from 1000, so the next output frame is source
// frame 999.
TEST_F(AudioRenderTest, VarispeedTurningNegativeContinuesBackwardsFromTheRenderPosition) {
    ProjektInfo* pi = Open("d.wav", "-r 44100 -b 16 -c 2");
    ASSERT_NE(pi, nullptr);
    const std::vector<int16_t> src = Raw16(dir.File("d.wav"));
    UnitRig rig(pi, 1000, 0);
    rig.Block();
    rig.Block();
    EXPECT_EQ(rig.u->pu_RenderPosition, 1000);
    SetPlaybackSpeed(-1.0);
    int changed = 0;
    // Update and render are called separately here, not through Block, so the state the update
    // leaves behind can be checked before rendering moves on.
    ASSERT_EQ(UpdatePlaybackRange(rig.u, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(pi->pi_PlayModeWord & 0x10);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1000);  // the bare cursor follows
    ASSERT_EQ(RenderOutputBlock(rig.u, 1, 0, 0, 0), 1);
    const auto* p = reinterpret_cast<const int16_t*>(rig.u->pu_Data[rig.u->pu_CurrentBuffer]);
    // Backwards over [0, 1000), the range of a bare cursor at 1000.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[2 * i], src[2 * (999 - i)]) << i;
}

// A position beyond the project end is returned as given but leaves the range alone, whereas a
// negative one is clamped to 0 and collapses both edges onto it.
TEST_F(AudioRenderTest, CursorAndRelocationRules) {
    ProjektInfo* pi = Open("c.wav", "-r 44100 -b 16 -c 1");
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeInfo.ri_Left = 10;
    pi->pi_RangeInfo.ri_Right = 20;
    EXPECT_EQ(SetCursorPosition(pi, pi->pi_Length + 1, 0, -1), pi->pi_Length + 1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 20);  // refused
    EXPECT_EQ(SetCursorPosition(pi, -5, 0, -1), 0);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 0);
    int restarts = 0;
    // The hook lambda captures nothing and reaches the local count through this static pointer.
    // TearDown replaces the hooks, so the pointer isn't followed after the test has returned.
    static int* counter = nullptr;
    counter = &restarts;
    GetAudioEngineHooks().startProjectPlayback = [](ProjektInfo*, uint32_t) {
        ++*counter;
        return 1;
    };
    EXPECT_EQ(RelocatePlay(pi, 0), 0);  // not playing: nothing happens
    EXPECT_EQ(restarts, 0);
    SetStoredLoopRange(100, 600);
    pi->pi_RangeInfo.ri_Left = pi->pi_Length - 200;
    // The 500-frame loop moves to 200 frames before the end and is cut there: with 8820 frames it
    // becomes 8620 to 8820, and its length isn't preserved.
    MoveStoredLoopRangeToCursor(pi);
    EXPECT_EQ(GetStoredLoopStart(), pi->pi_Length - 200);
    EXPECT_EQ(GetStoredLoopEnd(), pi->pi_Length);
}

// Recalling number 3 applies the length of a stored range at the cursor and leaves the cursor's
// left edge where it is.
TEST_F(AudioRenderTest, RangeLengthRecall) {
    ProjektInfo* pi = Open("f.wav", "-r 44100 -b 16 -c 1");
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 5000;
    auto addRange = [&](const char* name, int32_t s, int32_t e) {
        MarkerListEntry* m = CreateMarkerListEntry("T", 1);
        m->ple_Kind = PLE_RANGE;
        m->mle_Start = s;
        m->mle_End = e;
        SetMarkerName(m, name);
        AddTail(&pi->pi_RangeList, &m->node, &pi->pi_RangeCount);
    };
    // The two names differ only in case. Using this entry's length of 10 would put the right edge
    // at 1010; the expected 5000 comes from the second one, 1000 + 4600 = 5600 cut to the project
    // length.
    addRange("f3", 0, 10);
    addRange("F3", 200, 4800);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 1000;
    RecallRangeLength(pi, 7);  // missing: nothing changes
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 1000);
    RecallRangeLength(pi, 3);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 5000);  // limited to the project length
    // The recall also makes the project the current one.
    EXPECT_EQ(GI->gi_CurrentProject, pi);
}
