// Mixer snapshots: store and recall bring the levels and switches back exactly,
// the undo image swaps with every recall, banks wrap, unnamed slots are named.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/strips/MixerSnapshots.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/project/MixerImages.h"

namespace {

struct MixerSnapshotsTest : ::testing::Test {
    qortest::ScratchDir dir;
    ProjektInfo* pi = nullptr;
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        SetMixerImageFolder(plat::os::ToWindowsPath(dir.Path()));
        ProjektRequest r = qortest::VirtualProjectRequest("snap.VIP", 4, 44100, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        GetAppEngineState().silentMode = true;
    }
    void TearDown() override {
        GetAppEngineState().silentMode = false;
        if (pi) DeleteProjekt(pi);
        SetMixerImageFolder("");
        FreeGlobalInfo();
    }
    // Levels and switches of every track: volume, delay level and switches from a seed.
    void SetLevels(int32_t seed) {
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
            t->si_MixChannel.mc_Volume = seed * 1000 + i * 97;
            t->si_MixChannel.mc_Delay.dr_Level1 = seed * 300 + i * 5000;
            t->si_MixChannel.mc_Flags = (t->si_MixChannel.mc_Flags & ~0x400006u) | (seed & 1 ? 0x2u : 0x400000u);
        }
    }
    std::string Levels() {
        std::string s;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            s += std::to_string(t->si_MixChannel.mc_Volume) + "/" + std::to_string(t->si_MixChannel.mc_Delay.dr_Level1) + "/" +
                 std::to_string(t->si_MixChannel.mc_Flags & 0x400006u) + " ";
        return s;
    }
};

}  // namespace

TEST_F(MixerSnapshotsTest, StoreAndRecallRestoreLevelsAndTheUndoImageSwaps) {
    SetLevels(1);
    const std::string first = Levels();
    ASSERT_EQ(ClickSnapshotButton(pi, 5, false), 1);  // empty: stores
    EXPECT_TRUE(pi->pi_Snapshots[5].ms_Flags & 1);
    EXPECT_STREQ(pi->pi_Snapshots[5].ms_Name, "Snap 6");
    EXPECT_GT(pi->pi_Snapshots[5].ms_CompressedSize, 0);
    SetLevels(2);
    const std::string second = Levels();
    ASSERT_NE(first, second);
    ASSERT_EQ(ClickSnapshotButton(pi, 5, false), 1);  // stored: recalls
    EXPECT_EQ(Levels(), first);
    EXPECT_EQ(GetLastRecalledSnapshot(pi), 6);
    // "Load last Mixer" undoes the recall, and a second one undoes that.
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, kSnapshotUndo, kSnapshotRecall), 1);
    EXPECT_EQ(Levels(), second);
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, kSnapshotUndo, kSnapshotRecall), 1);
    EXPECT_EQ(Levels(), first);
    // Shift-click overwrites a stored snapshot; a named slot keeps its name.
    std::strcpy(pi->pi_Snapshots[5].ms_Name, "Verse");
    SetLevels(3);
    const std::string third = Levels();
    ASSERT_EQ(ClickSnapshotButton(pi, 5, true), 1);
    EXPECT_STREQ(pi->pi_Snapshots[5].ms_Name, "Verse");
    SetLevels(4);
    ASSERT_EQ(ClickSnapshotButton(pi, 5, false), 1);
    EXPECT_EQ(Levels(), third);
    // Deleting clears the image, the stored bit and the name; recalling it then does nothing.
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 5, kSnapshotDelete), 1);
    EXPECT_EQ(pi->pi_Snapshots[5].ms_Image, nullptr);
    EXPECT_EQ(pi->pi_Snapshots[5].ms_Flags & 1, 0u);
    EXPECT_STREQ(pi->pi_Snapshots[5].ms_Name, "");
    SetLevels(5);
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 5, kSnapshotRecall), 0);
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 32, kSnapshotStore), 0);
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, kSnapshotUndo, kSnapshotStore), 0);
}

// Every recall, "Load last Mixer" among them, flags the running output units to take
// over the mixer brought back; a unit that does not run is left alone.
TEST_F(MixerSnapshotsTest, EveryRecallFlagsTheRunningOutputUnits) {
    AudioOutUnit* units = GetAudioOutUnits();
    ASSERT_NE(units, nullptr);
    const auto state0 = units[0].pu_State, state1 = units[1].pu_State;
    const auto flags0 = units[0].pu_Flags, flags1 = units[1].pu_Flags;
    const auto sync0 = units[0].pu_SyncSource;
    SetLevels(1);
    ASSERT_EQ(ClickSnapshotButton(pi, 2, false), 1);
    SetLevels(2);
    for (const int32_t index : {2, static_cast<int32_t>(kSnapshotUndo)}) {
        units[0].pu_State = 768, units[0].pu_Flags = 0, units[0].pu_SyncSource = 0;
        units[1].pu_State = 0, units[1].pu_Flags = 0;
        ASSERT_EQ(StoreRecallMixerSnapshot(pi, index, kSnapshotRecall), 1) << index;
        EXPECT_EQ(units[0].pu_Flags & 0x10u, 0x10u) << index;
        EXPECT_EQ(units[1].pu_Flags & 0x10u, 0u) << index;
    }
    units[0].pu_State = state0, units[0].pu_Flags = flags0, units[0].pu_SyncSource = sync0;
    units[1].pu_State = state1, units[1].pu_Flags = flags1;
}

TEST_F(MixerSnapshotsTest, BanksWrapAndTheWorkingFilesAreNamed) {
    const struct {
        int32_t from, direction, to;
    } steps[] = {{0, -1, 0}, {0, 1, 8}, {8, 1, 16}, {16, 1, 24}, {24, 1, 0}, {0, 1, 8}, {8, -1, 0}};
    for (const auto& s : steps) {
        ASSERT_EQ(GetSnapshotBank(pi), s.from);
        SetSnapshotBank(pi, s.direction);
        EXPECT_EQ(GetSnapshotBank(pi), s.to) << s.from << " " << s.direction;
    }
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    EXPECT_EQ(GetSnapshotFileName(0), folder + (folder.back() == '\\' ? "" : "\\") + "snapshot.mix");
    EXPECT_EQ(GetSnapshotFileName(3), folder + (folder.back() == '\\' ? "" : "\\") + "snapshot3.mix");
}

TEST_F(MixerSnapshotsTest, SnapshotsSurviveSaveAndReload) {
    SetLevels(1);
    const std::string first = Levels();
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, 2, kSnapshotStore), 1);
    std::strcpy(pi->pi_Snapshots[2].ms_Name, "Chorus");
    SetLevels(2);
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\snap.VIP";
    ASSERT_NE(SaveProjektFile(pi, path, 1, 0), nullptr);
    DeleteProjekt(pi);
    pi = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_NE(Levels(), first);
    EXPECT_TRUE(pi->pi_Snapshots[2].ms_Flags & 1);
    EXPECT_STREQ(pi->pi_Snapshots[2].ms_Name, "Chorus");
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, 2, kSnapshotRecall), 1);
    EXPECT_EQ(Levels(), first);
}

// The bank and the recall mark belong to the project record: each project keeps its
// own, and a project made where a closed one was starts at bank 0 with none marked.
TEST_F(MixerSnapshotsTest, BankAndRecallMarkLiveInTheProjectRecord) {
    ProjektRequest r = qortest::VirtualProjectRequest("other.VIP", 2, 44100, 44100);
    ProjektInfo* other = CreateProjekt(&r);
    ASSERT_NE(other, nullptr);
    SetLevels(1);
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, 9, kSnapshotStore), 1);
    SetSnapshotBank(pi, 1);
    SetSnapshotBank(pi, 1);
    EXPECT_EQ(pi->pi_SnapshotBank, 16);
    EXPECT_EQ(pi->pi_LastRecalledSnapshot, 10);
    EXPECT_EQ(GetSnapshotBank(other), 0);
    EXPECT_EQ(GetLastRecalledSnapshot(other), 0);
    other->pi_SnapshotBank = 8, other->pi_LastRecalledSnapshot = 3;
    EXPECT_EQ(GetSnapshotBank(other), 8);
    EXPECT_EQ(GetLastRecalledSnapshot(other), 3);
    EXPECT_EQ(GetSnapshotBank(pi), 16);
    DeleteProjekt(other);
    other = CreateProjekt(&r);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetSnapshotBank(other), 0);
    EXPECT_EQ(GetLastRecalledSnapshot(other), 0);
    DeleteProjekt(other);
}

// A slot given in place of the index: one of the project's snapshots is that index; an
// undo image can be freed or deleted through it, never stored or recalled.
TEST_F(MixerSnapshotsTest, AGivenSlotStandsInForTheIndex) {
    SetLevels(1);
    const std::string first = Levels();
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, -99, kSnapshotStore, &pi->pi_Snapshots[4]), 1);
    EXPECT_TRUE(pi->pi_Snapshots[4].ms_Flags & 1);
    EXPECT_STREQ(pi->pi_Snapshots[4].ms_Name, "Snap 5");
    EXPECT_EQ(GetLastRecalledSnapshot(pi), 5);
    SetLevels(2);
    ASSERT_EQ(StoreRecallMixerSnapshot(pi, 0, kSnapshotRecall, &pi->pi_Snapshots[4]), 1);
    EXPECT_EQ(Levels(), first);
    ASSERT_TRUE(pi->pi_UndoSnapshots[0].ms_Flags & 1 || pi->pi_UndoSnapshots[1].ms_Flags & 1);
    MixerSnapshot* undo = pi->pi_UndoSnapshots[0].ms_Image ? &pi->pi_UndoSnapshots[0] : &pi->pi_UndoSnapshots[1];
    ASSERT_NE(undo->ms_Image, nullptr);
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 0, kSnapshotStore, undo), 0);
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 0, kSnapshotRecall, undo), 0);
    EXPECT_NE(undo->ms_Image, nullptr);
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 0, kSnapshotFreeImage, undo), 1);
    EXPECT_EQ(undo->ms_Image, nullptr);
    EXPECT_EQ(undo->ms_CompressedSize, 0);
    EXPECT_EQ(undo->ms_Flags & 1, 0u);
    EXPECT_TRUE(pi->pi_Snapshots[0].ms_Flags == 0);  // the index was not used
    EXPECT_EQ(StoreRecallMixerSnapshot(pi, 0, kSnapshotDelete, &pi->pi_Snapshots[4]), 1);
    EXPECT_EQ(pi->pi_Snapshots[4].ms_Image, nullptr);
    EXPECT_STREQ(pi->pi_Snapshots[4].ms_Name, "");
}

// The working images go into the program's folder when files can be made there, else
// into a folder of the user's data folder; without either there is none.
TEST_F(MixerSnapshotsTest, TheWorkingFolderIsTheProgramsOrTheUsersDataFolder) {
    const std::string program = plat::os::ToWindowsPath(dir.Path()) + "\\";
    const std::string data = dir.Path() + "/data";
    const std::string missing = plat::os::ToWindowsPath(dir.Path() + "/gone/");
    const struct {
        const char* what;
        std::string program, data, expected;
    } cases[] = {
        {"writable program folder", program, data, program},
        {"program folder not writable", missing, data, plat::os::ToWindowsPath(data) + "\\Qorvane\\"},
        {"neither", missing, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkingImageFolderFor(c.program, c.data), c.expected) << c.what;
        if (!c.expected.empty()) EXPECT_TRUE(plat::os::IsDirectory(c.expected)) << c.what;
    }
}
