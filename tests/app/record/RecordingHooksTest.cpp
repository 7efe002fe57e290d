// What the program's start-up connects to recording and machine control, reached as
// the program reaches it: an object edit moves or drops a channel's live object,
// the punch queries follow the units, machine-control Rewind and Fast Forward wind
// the cursor of the open project, Record Strobe starts recording through the remote
// record action, and a take's name gives its number.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/wiring/transport/SyncFrame.h"
#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnitState.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/MachineControl.h"
#include "audio/sync/SyncState.h"
#include "edit/objects/ObjectOps.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Pools.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "platform/win/windows/Messages.h"
#include "ui/RemoteTransport.h"

namespace {

using namespace plat::win;

struct RecordingHooksTest : SongWindowFixture {
    void TearDown() override {
        AudioInUnit& u = GetAudioInUnits()[0];
        u.ru_Record[0] = u.ru_Record[1] = 0;
        u.ru_LiveId[0] = u.ru_LiveId[1] = 0;
        u.ru_Punch[0].rp_State = u.ru_Punch[1].rp_State = 0;
        PunchState = 0;
        GetEngineSettings().Flags3 &= ~OPT_FLAGS3_MMC_SLAVE;
        SongWindowFixture::TearDown();
    }
    int32_t Cursor() const { return v->pi_RangeInfo.ri_Left; }
    void Mmc(std::vector<uint8_t> bytes) {
        HandleMmcMessage(bytes.data(), static_cast<uint32_t>(bytes.size()));
        h.Pump();
    }
};

TEST_F(RecordingHooksTest, ObjectEditsMoveAndDropTheLiveObjectOfARecordingChannel) {
    OpenSong();
    PlayListEntry* oldObject = Object(0, 0);
    PlayListEntry* newObject = Object(0, 1);
    ASSERT_TRUE(oldObject && newObject);
    AudioInUnit& u = GetAudioInUnits()[0];
    u.ru_Record[1] = 1;
    u.ru_LiveId[1] = oldObject->ple_Id;
    oldObject->ple_Word2 |= 0x40;
    oldObject->ple_Flags |= 0x4;
    RecordTakesIntact = 1;
    ObjectOpsHooks& ops = GetObjectOpsHooks();
    ASSERT_NE(ops.moveRecordingUnit, nullptr);
    ops.moveRecordingUnit(oldObject, newObject);
    EXPECT_EQ(u.ru_LiveId[1], newObject->ple_Id);
    EXPECT_EQ(newObject->ple_Word2 & 0xC0, 0xC0);
    EXPECT_EQ(oldObject->ple_Word2 & 0x40, 0);
    EXPECT_EQ(oldObject->ple_Flags & 0x4u, 0u);
    EXPECT_EQ(RecordTakesIntact, 0);
    ASSERT_NE(ops.forgetRecordingUnit, nullptr);
    ops.forgetRecordingUnit(newObject);
    EXPECT_EQ(u.ru_LiveId[1], 0);
    EXPECT_EQ(newObject->ple_Word2 & 0x80, 0x80);
    // An object no channel records into changes nothing.
    u.ru_LiveId[1] = 77;
    ops.forgetRecordingUnit(oldObject);
    EXPECT_EQ(u.ru_LiveId[1], 77);
}

TEST_F(RecordingHooksTest, PunchQueriesFollowTheUnitsAndThePunchState) {
    OpenSong();
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    t->si_InputDevice = 0;
    t->si_InputMode = 8;
    AudioInUnit& u = GetAudioInUnits()[0];
    const struct {
        bool armed;
        int32_t unitState;
        uint32_t punchState;
        int32_t anyPunchedIn;
        uint32_t punchedIn;
    } cases[] = {
        {false, 2, 0x8, 0, 0x8}, {true, 2, 0x0, 1, 0}, {true, 4, 0x48, 0, 0x8}, {true, 0, 0x1, 0, 0},
    };
    for (const auto& c : cases) {
        t->si_TrackFlags = c.armed ? (t->si_TrackFlags | 0x100u) : (t->si_TrackFlags & ~0x100u);
        u.ru_Punch[0].rp_State = c.unitState;
        PunchState = c.punchState;
        EXPECT_EQ(AnyArmedTrackPunchedIn(v), c.anyPunchedIn);
        EXPECT_EQ(IsPunchedIn(), c.punchedIn);
    }
    EXPECT_EQ(AnyArmedTrackPunchedIn(nullptr), 0);
}

TEST_F(RecordingHooksTest, MachineControlRewindAndFastForwardWindTheCursor) {
    OpenSong();
    AttachSyncProject(v);
    GetEngineSettings().Flags3 |= OPT_FLAGS3_MMC_SLAVE;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 60000;
    // The remote transport's wind keys take them (its cursor moves are the view's).
    const bool viewMoves = GetRemoteTransportHooks().moveCursorLeft != nullptr;
    Mmc({0xF0, 0x7F, 0x7F, 0x06, 0x05, 0xF7});  // Rewind
    EXPECT_EQ(GetRemoteTransportState().action, 1);
    const int32_t rewound = Cursor();
    if (viewMoves) EXPECT_LT(rewound, 60000);
    Mmc({0xF0, 0x7F, 0x7F, 0x06, 0x04, 0xF7});  // Fast Forward
    EXPECT_EQ(GetRemoteTransportState().action, 5);
    if (viewMoves) EXPECT_GT(Cursor(), rewound);
}

TEST_F(RecordingHooksTest, RecordStrobeAsksTheMainFrameToRecord) {
    OpenSong();
    AttachSyncProject(v);
    GetEngineSettings().Flags3 |= OPT_FLAGS3_MMC_SLAVE;
    h.Spy(GetMainFrame()->Handle());
    Mmc({0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7});  // Record Strobe
    bool record = false;
    for (const auto& m : h.Log(WM_COMMAND)) record = record || (m.wParam & 0xFFFF) == 33217;
    h.StopSpy();
    EXPECT_TRUE(record);
    // The project's record command ran: the current track records.
    EXPECT_TRUE(Recording.load() != 0 && RecordProject == v);
    h.AnswerModal(IDOK);  // the keep-take question
    if (Recording.load()) StopRecord(v, 1);
    h.Pump();
    EXPECT_EQ(Recording.load(), 0);
}

TEST_F(RecordingHooksTest, TheTakeNumberOfAnObjectComesFromItsName) {
    OpenSong();
    PlayListEntry* o = Object(0, 0);
    ASSERT_NE(o, nullptr);
    const struct {
        const char* name;
        int32_t number;
    } cases[] = {{"Take12", 12}, {"take3", 3}, {"Take", 0}, {"Vocal 4", 0}};
    for (const auto& c : cases) {
        SetObjectName(o, c.name);
        EXPECT_EQ(TakeNumberOfObject(o), c.number) << c.name;
    }
    EXPECT_EQ(TakeNumberOfObject(nullptr), 0);
}

}  // namespace

// The sync block of a project file: a virtual project saved with its block and loaded
// again makes the block the current synchronisation settings, field by field; the
// block the loader starts from is the current settings.
TEST_F(RecordingHooksTest, AProjectFilesSyncBlockBecomesTheCurrentSyncSettings) {
    OpenSong();
    int32_t words[20] = {};
    words[4] = 1234;                    // offset ms
    words[5] = -20;                     // its correction
    words[7] = 700;                     // preload ms
    words[9] = 96 | (24 << 16);         // input tempo, clock resolution
    words[10] = 5;                      // frame rate type
    const double fx = 1.25;
    std::memcpy(&words[11], &fx, 8);
    words[16] = 2 | (140 << 16);        // frame rate index, output tempo
    words[17] = 3 | (70 << 16);         // pre-roll frames, velocity
    for (int i = 0; i < 20; ++i) v->pi_ChunkWords[i] = words[i];
    const std::string path = dir.File("synced.VIP");
    ASSERT_NE(SaveProjektFile(v, plat::os::ToWindowsPath(path), 1, 0), nullptr);
    ResetSyncState();
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(path), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    const SyncState& s = Sync();
    EXPECT_EQ(s.syncProject, back);
    EXPECT_EQ(s.offsetMs, 1234);
    EXPECT_EQ(s.offsetCorrectionMs, -20);
    EXPECT_EQ(s.preloadMs, 700);
    EXPECT_EQ(s.inputBpm, 96);
    EXPECT_EQ(s.clockResolution, 24);
    EXPECT_EQ(s.frameRateType, 5);
    EXPECT_EQ(s.fx, 1.25);
    EXPECT_EQ(s.frameRateIndex, 2);
    EXPECT_EQ(s.outputBpm, 140);
    EXPECT_EQ(s.preRollFrames, 3);
    EXPECT_EQ(s.syncVelocity, 70);
    EXPECT_EQ(s.offsetSamples, static_cast<int64_t>(back->pi_SampleRate * 1234 * 0.001));
    // The words of the current settings give the block back.
    int32_t now[20];
    GetLoadSaveHooks().getSyncSettings(now);
    for (int i : {4, 5, 7, 9, 10, 11, 12, 16, 17}) EXPECT_EQ(now[i], words[i]) << "word " << i;
    ResetSyncState();
}
