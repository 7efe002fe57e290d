// The record writer on units without a device: memory targets take the blocks as
// they are; the silence stop, the 2 GB limit and a missing target end the run with
// their crash-log lines; a discarded take leaves no new file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/record/RecordWriter.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"

using qortest::Shell;

namespace {

// Fixture for the tests below: SetUp resets the settings and units and points `u` at input unit 0,
// each test then describes device data with Format, hangs target samples on ru_SI or lets
// PrepareRecordTargets make them, and feeds blocks to WriteRecordData. Units, settings and hooks
// are global, so whatever a test changes beyond the unit it must put back itself.
class RecordWriterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        u = &GetAudioInUnits()[0];
        // The unit gets raw pointers into these two 1 MiB vectors, so they must not be resized
        // while a test runs.
        work[0].assign(1 << 20, 0);
        work[1].assign(1 << 20, 0);
        u->ru_Work[0] = work[0].data();
        u->ru_Work[1] = work[1].data();
        u->ru_Rate = 44100;
        Recording = 1;
    }
    void TearDown() override {
        Recording = 0;
        InitAudioUnits();
        EngineTest::TearDown();
    }
    // Sets the fields that must agree with each other for one device format. Bit 0x80 of the
    // format forces two device channels even in channel mode 1. The buffer is 4096 frames: 24-bit
    // mono gives 4096 * 3 * 1 = 12288 bytes, 32-bit with 0x80 gives 4096 * 4 * 2 = 32768.
    void Format(int bits, int channelMode, uint32_t format) {
        u->ru_Bits = bits;
        u->ru_BytesPerSample = bits / 8;
        u->ru_ChannelMode = u->ru_ChannelCount = channelMode;
        u->ru_Channels = channelMode >= 2 || (format & 0x80u) ? 2 : 1;
        u->ru_Format = format;
        u->ru_BufferBytes = 4096 * u->ru_BytesPerSample * u->ru_Channels;
    }
    // Makes a project with one single-channel track held in memory. The caller owns it and has to
    // pass it to DeleteProjekt.
    ProjektInfo* RamProject(int bits) {
        ProjektRequest r{};
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = SF_RAM | SF_SINGLE_CHANNEL;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = "ram";
        r.pr_SampleRate = 44100;
        return CreateProjekt(&r);
    }
    // Reads the whole sample back as floats; each ReadPointerValue call moves on by one value, so
    // the loop needs no index. 16-bit samples come back as whole numbers, 32-bit ones as fractions
    // of full scale, which is why the expected ramps are scaled differently.
    static std::vector<float> Values(SampleInfo* si) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    AudioInUnit* u = nullptr;
    std::vector<uint8_t> work[2];
    qortest::ScratchDir dir;
};

// Alternates -amplitude and +amplitude, so a block of two or more samples has exactly that peak,
// which is what the silence threshold is compared with.
std::vector<int16_t> Tone(int n, int amplitude) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i % 2 ? amplitude : -amplitude);
    return v;
}

}  // namespace

TEST_F(RecordWriterTest, MemoryTargetsTakeTheBlocksAsTheyAre) {
    struct Case {
        int bits;
        int channelMode;
        bool split;
    } cases[] = {{16, 1, false}, {24, 1, false}, {16, 2, true}};
    // The 24-bit case sets settings flag 0x1000000 and records into a 32-bit project; the split
    // case sends the two device channels to two separate mono projects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits * 10 + c.channelMode);
        GetEngineSettings().Flags = c.bits > 16 ? 0x1000000u : 0u;
        Format(c.bits, c.channelMode, 0x1);
        ProjektInfo* a = RamProject(c.bits > 16 ? 32 : 16);
        ProjektInfo* b = c.split ? RamProject(16) : nullptr;
        ASSERT_NE(a, nullptr);
        u->ru_Record[0] = 1;
        u->ru_Record[1] = c.split ? 1 : 0;
        u->ru_SI[0] = HeadOf<SampleInfo>(&a->pi_TrackList);
        u->ru_SI[1] = b ? HeadOf<SampleInfo>(&b->pi_TrackList) : nullptr;
        // File position and sample count are per channel and would carry over from the case
        // before, so both start at zero for the new targets.
        u->ru_FilePos[0] = u->ru_FilePos[1] = 0;
        u->ru_Samples[0] = u->ru_Samples[1] = 0;
        // Three blocks of a ramp (16-bit or packed 24-bit device data).
        std::vector<float> want[2];
        for (int block = 0; block < 3; ++block) {
            std::vector<uint8_t> data;
            for (int i = 0; i < 1000; ++i) {
                // Over the three blocks v runs from -9000 to 2999 * 7 - 9000 = 11993, which fits
                // 16 bits; times 256 it stays within 24 bits. Continuing the ramp across blocks
                // would expose a lost, repeated or swapped block.
                const int32_t v = (block * 1000 + i) * 7 - 9000;
                if (c.bits == 16) {
                    const int16_t x = static_cast<int16_t>(v);
                    data.insert(data.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)});
                    // Interleaved data: even samples belong to the first channel and odd ones to
                    // the second when the targets are split.
                    want[c.split ? i % 2 : 0].push_back(static_cast<float>(x));
                } else {
                    const int32_t x = v * 256;
                    data.insert(data.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                             static_cast<uint8_t>(x >> 16)});
                    // Dividing by 2^23 gives the fraction of 24-bit full scale: v = -9000 becomes
                    // -2304000 / 8388608 = -0.274658203125, exact in a float, so the comparison
                    // can be for equality.
                    want[0].push_back(static_cast<float>(x) / 8388608.0f);
                }
            }
            ASSERT_EQ(WriteRecordData(u, data.data(), static_cast<int32_t>(data.size())), 1);
        }
        EXPECT_EQ(Values(u->ru_SI[0]), want[0]);
        EXPECT_EQ(u->ru_Samples[0], want[0].size());
        if (c.split) {
            EXPECT_EQ(Values(u->ru_SI[1]), want[1]);
            EXPECT_EQ(u->ru_Samples[1], want[1].size());
            // The position counts frames, not samples: three blocks of 1000 samples on two
            // channels are 3 * 500 = 1500.
            EXPECT_EQ(u->ru_Position, 1500);
        }
        DeleteProjekt(a);
        if (b) DeleteProjekt(b);
        // The position runs on from one call to the next, so the split case can expect 1500 only
        // if it starts from zero.
        u->ru_Position = 0;
    }
}

// Walks ru_Silence through its states: -1 while the stop is not armed, 0 once there was enough
// signal, then counting quiet blocks until WriteRecordData returns 0. The statements depend on
// each other, as every feed starts from the state the last one left.
TEST_F(RecordWriterTest, SilenceStopsTheRunOnlyAfterEightSecondsOfSignal) {
    GetEngineSettings().Flags3 = 0x80000u;
    Format(16, 1, 0x1);
    ProjektInfo* a = RamProject(16);
    u->ru_Record[0] = 1;
    u->ru_SI[0] = HeadOf<SampleInfo>(&a->pi_TrackList);
    const int block = 44100;  // one second a block
    // Stops feeding at the first 0, so a result of 1 means that all the seconds were accepted.
    auto feed = [&](int seconds, int amplitude) {
        const std::vector<int16_t> v = Tone(block, amplitude);
        int r = 1;
        for (int s = 0; s < seconds && r; ++s)
            r = WriteRecordData(u, reinterpret_cast<const uint8_t*>(v.data()), block * 2);
        return r;
    };
    // The 40 quiet seconds that follow are more than the 30 that end an armed run, so they pass
    // only because -1 keeps the counter off.
    u->ru_Silence = -1;  // after preload
    // Quiet material before the eight seconds never stops the run.
    EXPECT_EQ(feed(40, 400), 1);
    // Eight seconds of signal arm the counter; 30 s of blocks at or below 1399 then stop it.
    EXPECT_EQ(feed(9, 5000), 1);
    EXPECT_EQ(u->ru_Silence, 0);
    EXPECT_EQ(feed(30, 1399), 1);
    EXPECT_EQ(feed(1, 1399), 0);
    // A louder block in between starts the count anew.
    u->ru_Silence = 0;
    // 20 quiet seconds, one block at 1400, then 30 more: without the restart the run would end in
    // the last feed, at the 31st quiet block in total. 1400 against 1399 above pins the threshold
    // from both sides.
    EXPECT_EQ(feed(20, 1000), 1);
    EXPECT_EQ(feed(1, 1400), 1);
    EXPECT_EQ(feed(30, 1000), 1);
    DeleteProjekt(a);
}

// With both targets null the line depends on the armed channels: the first armed channel without a
// target is named, so a run that records only channel 1 complains about ru_SI[1] and not ru_SI[0].
// The last case has no target either but expects the size line, so the limit has to be tested even
// then.
TEST_F(RecordWriterTest, LimitAndMissingTargetsEndTheRunWithTheirLines) {
    std::vector<uint8_t> data(4096, 0);
    struct Case {
        int channelMode;
        int record0, record1;
        uint32_t samples;
        const char* line;
    } cases[] = {
        {1, 1, 0, 0, "Record Abort - RU->ru_SI[0]==0"},
        {2, 1, 1, 0, "Record Abort - RU->ru_SI[0]==0"},
        {2, 0, 1, 0, "Record Abort - RU->ru_SI[1]==0"},
        {1, 1, 0, kRecordSampleLimit + 1, "Record Abort - 2GB Size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Format(16, c.channelMode, 0x2);
        u->ru_Record[0] = c.record0;
        u->ru_Record[1] = c.record1;
        u->ru_SI[0] = u->ru_SI[1] = nullptr;
        u->ru_Samples[0] = c.samples;
        // The first two cases expect the same text; without clearing, the line left by one would
        // satisfy the next.
        log.Clear();
        EXPECT_EQ(WriteRecordData(u, data.data(), 4096), 0);
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
    }
}

// Runs the same take twice under one file name, first discarded and then kept: prepare the
// targets, write four blocks, flush the cache, finish the take. That order matters, since the
// finished file is measured afterwards.
TEST_F(RecordWriterTest, ADiscardedTakeLeavesNoNewFileAndAKeptOneItsData) {
    // Static because the hook's lambda captures nothing and can only reach a variable with static
    // storage.
    static std::string folder;
    folder = plat::os::ToWindowsPath(dir.Path());
    if (folder.back() != '\\') folder += '\\';
    GetRecordTakeHooks().recordFolder = [] { return folder; };
    const std::vector<int16_t> tone = Tone(8192, 3000);
    for (int keep = 0; keep < 2; ++keep) {
        SCOPED_TRACE(keep);
        Format(16, 1, 0x2);
        u->ru_Record[0] = 1;
        u->ru_Record[1] = 0;
        // With no project on the channel, PrepareRecordTargets has to create one; it must not go
        // on with the project of the pass before.
        u->ru_Wave[0] = nullptr;
        DefaultRecordFileName() = "Take";
        ASSERT_EQ(PrepareRecordTargets(u, 0, nullptr, -1), 1);
        ProjektInfo* wave = u->ru_Wave[0];
        ASSERT_NE(wave, nullptr);
        // The name is fetched before the take is finished, because discarding it clears
        // ru_Wave[0].
        const std::string file = plat::os::ToLocalPath(u->ru_SI[0]->si_Extension->se_FileName);
        EXPECT_NE(file.find("Take"), std::string::npos);
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(WriteRecordData(u, reinterpret_cast<const uint8_t*>(tone.data()), 8192 * 2), 1);
        FlushRecordCache();
        FinishRecordTakes(u, keep, 0, 0, nullptr, nullptr, -1);
        if (!keep) {
            EXPECT_FALSE(plat::os::PathExists(file));
            EXPECT_EQ(u->ru_Wave[0], nullptr);
        } else {
            EXPECT_EQ(wave->pi_Length, 4 * 8192);
            // soxi -s prints the samples per channel, read from the file itself: 4 blocks of 8192
            // make 32768. The tool has to be installed where the tests run.
            EXPECT_EQ(Shell("soxi -s '" + file + "'"), "32768\n");
            DeleteProjekt(wave);
        }
        ClearRecordedWaveProjectMarks();
    }
    // Otherwise later tests would record into this test's scratch folder.
    GetRecordTakeHooks() = RecordTakeHooks{};
}

TEST_F(RecordWriterTest, BufferSizeRateConverterAndUnitQueries) {
    ProjektRequest r = qortest::VirtualProjectRequest("vip", 3, 1000, 44100);
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Mode, 3);
    EngineSettings& s = GetEngineSettings();
    // Two different sizes, so the result tells which setting was chosen. With 0x4 or 0x200 set,
    // the project's 3 tracks are compared with VIPTracksForBufferUse: 3 against 3 takes the studio
    // buffer, 3 against 2 the transfer buffer. With no flag set the track limit plays no part, as
    // the last case shows.
    s.StudioBuffer = 4000;
    s.RecordTransferBuffer = 16384;
    struct Case {
        uint32_t flags;
        int32_t vipTracks;
        bool project;
        int32_t frames;
    } cases[] = {
        {0x8, 0, true, 4000},        // live mode
        {0x4, 0, true, 16384},       // punch into a project with tracks
        {0x4, 3, true, 4000},        // at most VIPTracksForBufferUse tracks
        {0x200, 2, true, 16384},     // record while playing, more tracks
        {0x200, 0, false, 4000},     // no project
        {0x0, 10, true, 16384},
    };
    for (const Case& c : cases) {
        s.Flags = c.flags;
        s.VIPTracksForBufferUse = c.vipTracks;
        EXPECT_EQ(GetRecordBufferSize(c.project ? vip : nullptr), c.frames) << c.flags << " " << c.vipTracks;
    }
    // Just bits 1 and 8 of the flags get through: 0xF gives 9, and 0x6, which has neither, gives
    // 0.
    s.Resampling_HighQualityFlags = 0xF;
    EXPECT_EQ(UseRateConverter(), 9u);
    s.Resampling_HighQualityFlags = 0x6;
    EXPECT_EQ(UseRateConverter(), 0u);
    ProjektInfo* a = RamProject(16);
    u->ru_Wave[0] = vip;
    u->ru_Wave[1] = a;
    // Channel 0 has a project but is not armed, so the query passes over it and returns the one of
    // channel 1; with neither armed it returns null.
    u->ru_Record[0] = 0;
    u->ru_Record[1] = 1;
    EXPECT_EQ(GetUnitWaveProject(u), a);
    u->ru_Record[1] = 0;
    EXPECT_EQ(GetUnitWaveProject(u), nullptr);
    // A closed project is forgotten by the units.
    DeleteProjekt(a);
    // Until this call ru_Wave[1] still points at the deleted project, so nothing may follow that
    // pointer before it.
    ValidateRecordTargetProjects();
    EXPECT_EQ(u->ru_Wave[1], nullptr);
    EXPECT_EQ(u->ru_Wave[0], nullptr);  // a virtual project is no channel target
    DeleteProjekt(vip);
}

namespace {
// A synthetic subcode decoder: the results of each block come from a script.
std::vector<std::vector<int32_t>> g_subcode;
size_t g_subcodeBlock = 0;
// Stands in for the decoder: zeroes the first byte of every 4-byte sample in the caller's block,
// copies at most ten scripted results and moves to the next script entry. For an empty entry or a
// call past the script's end it leaves `result` as the caller set it, and it returns 1 in every
// case.
int ScriptedSubcode(uint8_t* block, int32_t bytes, int32_t* result, int) {
    for (int32_t i = 0; i + 4 <= bytes; i += 4) block[i] = 0;  // status bits cleared
    if (g_subcodeBlock < g_subcode.size())
        for (size_t k = 0; k < 10 && k < g_subcode[g_subcodeBlock].size(); ++k) result[k] = g_subcode[g_subcodeBlock][k];
    ++g_subcodeBlock;
    return 1;
}
}  // namespace

// CD/DAT subcode of 32-bit stereo device data: a first block without subcode posts the
// notice once; a track change at frame 1000 of a block whose file already holds 4096
// samples sets "Track3" at 5096; an index change sets " Index2"; a DAT start ID sets
// "DAT"; a track change to track 0 sets nothing.
TEST_F(RecordWriterTest, SubcodeResultsBecomeCdMarkers) {
    GetRecordUnitHooks().decodeSubcode = ScriptedSubcode;
    // One entry per block. Elements 2, 3 and 4 flag a DAT start ID, a track change and an index
    // change; element 5 is the frame within the block, 6 the track and 7 the index.
    g_subcode = {
        {},                                 // no subcode in the first block
        {},                                 // nor in the second: no second notice
        {0, 1, 0, 1, 0, 1000, 3, 1, 0, 0},  // track 3 at frame 1000
        {0, 1, 0, 0, 1, 10, 3, 2, 0, 0},    // index 2 at frame 10
        {1, 0, 1, 0, 0, 20, 0, 0, 0, 0},    // DAT start ID at frame 20
        {0, 1, 0, 1, 0, 30, 0, 1, 0, 0},    // track 0: no marker
    };
    g_subcodeBlock = 0;
    CdDatMarkerReader = 1;
    CdDatTo16Bit = 1;
    CdDatFirstBuffer = 1;
    // Mode 1 with bit 0x80 means stereo device data for a single target, so the project below has
    // one stereo track and each block of 32768 bytes holds 4096 frames.
    Format(32, 1, 0x1 | 0x80);
    u->ru_DataMode = 5;
    ProjektRequest r{};
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "cd";
    r.pr_SampleRate = 44100;
    ProjektInfo* wave = CreateProjekt(&r);
    ASSERT_NE(wave, nullptr);
    u->ru_Record[0] = 1;
    u->ru_Record[1] = 0;
    u->ru_Wave[0] = wave;
    u->ru_SI[0] = HeadOf<SampleInfo>(&wave->pi_TrackList);
    std::vector<uint8_t> block(static_cast<size_t>(u->ru_BufferBytes), 0x11);
    std::vector<std::string> notices;
    for (size_t b = 0; b < g_subcode.size(); ++b) {
        // The scripted decoder writes into the data, so each block gets a fresh copy.
        std::vector<uint8_t> data = block;
        ASSERT_EQ(WriteRecordData(u, data.data(), static_cast<int32_t>(data.size())), 1);
        notices.push_back(LastRecordStatusText());
    }
    EXPECT_EQ(notices[0], "The audio signal contains no CD/DAT marker information !");
    EXPECT_EQ(notices[2], "");  // cleared once subcode arrives
    struct Want {
        int32_t at;
        const char* name;
        // Marker positions are the frames of all blocks before plus the frame in the block, and
        // blocks without subcode count too: 2 * 4096 + 1000 = 9192, then 12298 and 16404.
        uint32_t flags;
    } want[] = {{2 * 4096 + 1000, "Track3", MLE_CDTRACK}, {3 * 4096 + 10, " Index2", MLE_CDINDEX},
                {4 * 4096 + 20, "DAT", MLE_CDTRACK}};
    std::vector<MarkerListEntry*> got;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m)) got.push_back(m);
    // Exactly three: the script's track 0 entry must not add a fourth.
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i]->mle_Start, want[i].at);
        EXPECT_STREQ(got[i]->mle_Name, want[i].name);
        EXPECT_EQ(got[i]->mle_Flags, want[i].flags);
    }
    // These switches and the decoder hook are globals that outlive the test; the unit's pointers
    // are cleared before the project they refer to is deleted.
    CdDatMarkerReader = CdDatTo16Bit = CdDatFirstBuffer = 0;
    GetRecordUnitHooks().decodeSubcode = nullptr;
    u->ru_Wave[0] = nullptr;
    u->ru_SI[0] = nullptr;
    DeleteProjekt(wave);
}
