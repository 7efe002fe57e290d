// Event times and the event lookups of a MIDI project: an event's time fields from
// seconds, a bar position or quarter notes (against the tempo formula at 120 and 90
// BPM), the first event at a seconds and milliseconds time, the channels of note and
// controller events of one source track, and a SysEx block copied on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TempoMap.h"
#include "midi/MidiProject.h"

namespace {

class MidiEventTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        AppHooks hooks;
        hooks.showMessageBox = [](const std::string&, uint32_t, uint32_t) { return 1; };
        InstallAppHooks(hooks);
        ProjektRequest req{};
        req.pr_Sample.sr_Kind = 2;
        req.pr_Sample.sr_Tracks = 1;
        req.pr_Sample.sr_Bits = 16;
        req.pr_Sample.sr_Length = 100000;
        req.pr_Sample.sr_Flags = SF_RAM;
        req.pr_Sample.sr_Name = "arr.VIP";
        folder = dir.Path();  // the request keeps a pointer into it
        req.pr_Sample.sr_Folder = folder.c_str();
        req.pr_SampleRate = 44100;
        req.pr_VisibleTracks = 1;
        vip = CreateProjekt(&req);
        ASSERT_NE(vip, nullptr);
    }
    void TearDown() override {
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        InstallAppHooks(AppHooks());
        FreeGlobalInfo();
    }
    qortest::ScratchDir dir;
    std::string folder;
    ProjektInfo* vip = nullptr;
};

TEST_F(MidiEventTimeTest, TimeFieldsFromSecondsBarsAndQuartersFollowTheTempo) {
    struct Case {
        double tempo;
        int32_t mode;
        double value;
        int32_t objectStart, sourceStart;  // the object's zero point is their difference
        double seconds;                    // expected, from the tempo formula
    };
    // At T BPM in 4/4 a quarter lasts 60 / T seconds and a bar four quarters.
    const Case cases[] = {
        {120, kEventTimeSeconds, 3.2506, 0, 0, 3.2506},
        {120, kEventTimeMeasures, 2.5, 0, 0, 2.5 * 4 * 60 / 120.0},
        {90, kEventTimeMeasures, 1.25, 0, 0, 1.25 * 4 * 60 / 90.0},
        {120, kEventTimeQuarters, 3, 44100, 0, 3 * 0.5},                         // zero point at 1 s
        {120, kEventTimeQuarters | kEventTimeAbsolute, 5, 44100, 0, 5 * 0.5 - 1},  // absolute quarters
        {90, kEventTimeQuarters, 2, 88200, 22050, 2 * 60 / 90.0},
        {120, kEventTimeQuarters, -4, 0, 0, 0},  // before the zero point: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " mode " << c.mode << " " << c.value);
        vip->pi_Tempo = c.tempo;
        ResetTempoStart(vip);
        PlayListEntry object{};
        object.ple_StartZeit = c.objectStart;
        object.ple_SourceStart = c.sourceStart;
        MidiEvent e{};
        e.me_Zero = 7;
        SetMidiEventTime(vip, &object, &e, c.value, c.mode, nullptr);
        EXPECT_NEAR(e.me_Time, c.seconds, 1e-6);
        EXPECT_EQ(e.me_Seconds, static_cast<uint16_t>(std::trunc(c.seconds)));
        EXPECT_EQ(e.me_Milliseconds, static_cast<uint16_t>(std::trunc(c.seconds * 1000 - std::trunc(c.seconds) * 1000)));
        EXPECT_EQ(e.me_Zero, 0);
        if (c.value >= 0) {
            // Musical positions from the same formula: seconds x T / 60 quarters from the zero point.
            EXPECT_NEAR(e.me_Quarters, c.seconds * c.tempo / 60.0, 1e-6);
            EXPECT_NEAR(e.me_Measures, c.seconds * c.tempo / 60.0 / 4, 1e-6);
        }
    }
}

TEST_F(MidiEventTimeTest, EventLookupsChannelMasksAndBlockCopies) {
    std::vector<MidiEvent> ev(6);
    const struct {
        uint16_t sec, ms;
        uint8_t status, track;
    } rows[] = {{0, 0, 0xB0, 0}, {0, 500, 0x91, 0}, {1, 0, 0x82, 0}, {1, 0, 0x93, 1}, {1, 250, 0xB5, 1}, {2, 999, 0xC6, 0}};
    for (size_t i = 0; i < ev.size(); ++i) {
        ev[i] = MidiEvent{};
        ev[i].me_Seconds = rows[i].sec;
        ev[i].me_Milliseconds = rows[i].ms;
        ev[i].me_Status = rows[i].status;
        ev[i].me_SourceTrack = rows[i].track;
    }
    const int32_t n = static_cast<int32_t>(ev.size());
    struct At {
        int32_t sec, ms, index;
    };
    for (const At& c : {At{0, 0, 0}, At{0, 1, 1}, At{0, 500, 1}, At{0, 999, 2}, At{1, 0, 2}, At{1, 1, 4}, At{2, 999, 5},
                        At{3, 0, -1}})
        EXPECT_EQ(FindEventAtTime(ev.data(), n, c.sec, c.ms), c.index) << c.sec << "." << c.ms;
    // Notes on and controllers only: the note-off (channel 3) and the program change don't count.
    EXPECT_EQ(GetNoteControlChannelMask(ev.data(), n, -1), 0x1u | 0x2u | 0x8u | 0x20u);
    EXPECT_EQ(GetNoteControlChannelMask(ev.data(), n, 0), 0x1u | 0x2u);
    EXPECT_EQ(GetNoteControlChannelMask(ev.data(), n, 1), 0x8u | 0x20u);
    EXPECT_EQ(GetNoteControlChannelMask(ev.data(), n, 2), 0u);

    SysExList a, b;
    InitSysExList(&a);
    InitSysExList(&b);
    SysExBlock* block = NewSysExBlock(&a, 6, 0x123456, 4);
    ASSERT_NE(block, nullptr);
    const uint8_t bytes[6] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
    std::memcpy(block->sx_Data, bytes, 6);
    ASSERT_EQ(CopySysExBlock(&b, block), 1);
    ASSERT_EQ(b.sxl_Count, 1);
    EXPECT_EQ(b.sxl_Head->sx_Id, 0x123456);
    EXPECT_EQ(b.sxl_Head->sx_Flags, 4u);
    ASSERT_EQ(b.sxl_Head->sx_Bytes, 6);
    EXPECT_EQ(std::memcmp(b.sxl_Head->sx_Data, bytes, 6), 0);
    EXPECT_NE(b.sxl_Head->sx_Data, block->sx_Data);
    EXPECT_EQ(CopySysExBlock(&b, nullptr), 0);
    EXPECT_EQ(b.sxl_Count, 1);
    FreeSysExList(&a);
    FreeSysExList(&b);
}

}  // namespace
