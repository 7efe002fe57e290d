// Command routing while recording and the recent-file commands, through the program
// headless: the locked commands are grey and do nothing while a recording runs,
// "Unfreeze Track" and recent entries 11 to 16 are not locked; a recent wave file
// opened from a virtual project's window goes into that project, and one that no
// longer opens leaves the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "audio/record/RecordUnits.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"

using namespace plat::win;

namespace {

TEST(RecordingLock, TheLockedCommandsAndTheFreeOnes) {
    const UINT locked[] = {32803, 32899, 32908, 32909, 32912, 32913, 32914, 32915, 32916, 32934, 32984, 32985,
                           33004, 33058, 33183, 33203, 33236, 33279, 33366, 33367, 33377, 33378, 33504, 33509,
                           33510, 33511, 33530, 33535, 33538, 33558, 33559, 33560, 33561, 33636, 33725, 33743,
                           33744, 33747, 33871, 33902, 33964, 33975, 34477, 34490, 39687, 39720, 39732, 39748,
                           39750, 39751, 39752, 39754, 39755, 39790, 57616, 57620, 57625};
    for (UINT id : locked) {
        CmdUI ui;
        ui.id = id;
        ui.enabled = true;
        EXPECT_EQ(IsRecordingLockedCommand(id, &ui), 1) << id;
        EXPECT_FALSE(ui.enabled) << id;
    }
    const UINT free[] = {39749, 39753, 57626, 57627, 57631, 32986, 32897, 32898, 33505, 34478};
    for (UINT id : free) EXPECT_EQ(IsRecordingLockedCommand(id, nullptr), 0) << id;
}

struct RecordingLockProgram : AppInstanceFixture {
    std::string Wav(const std::string& name, int frames) {
        const std::string f = dir.File(name);
        qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + f + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        return f;
    }
    int32_t ObjectCount(ProjektInfo* v) {
        int32_t n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) n += o->ple_Kind == PLE_OBJECT;
        return n;
    }
    void TearDown() override {
        Recording = 0;
        AppInstanceFixture::TearDown();
    }
};

TEST_F(RecordingLockProgram, WhileRecordingFreezeAndTheFirstRecentEntriesAreLocked) {
    const std::string wav = plat::os::ToWindowsPath(Wav("take.wav", 22050));
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    CMainFrame* f = GetMainFrame();
    AddToRecentFileList(wav);
    const bool freezeBefore = f->IsCommandEnabled(39748), unfreezeBefore = f->IsCommandEnabled(39749);
    ASSERT_TRUE(freezeBefore);
    EXPECT_TRUE(f->IsCommandEnabled(57616));

    Recording = 1;
    EXPECT_FALSE(f->IsCommandEnabled(39748));
    EXPECT_EQ(f->IsCommandEnabled(39749), unfreezeBefore);
    EXPECT_FALSE(f->IsCommandEnabled(57616));
    // A locked command sent as its shortcut would send it does nothing: the recent
    // entry does not open while recording.
    const int32_t objects = ObjectCount(v);
    SendMessage(f->Handle(), WM_COMMAND, 57616, 0);
    h.Pump();
    EXPECT_EQ(ObjectCount(v), objects);
    EXPECT_EQ(RecentFiles().size(), 1u);

    Recording = 0;
    EXPECT_EQ(f->IsCommandEnabled(39748), freezeBefore);
    // From the virtual project's window the recent wave file becomes an object of it.
    SendMessage(f->Handle(), WM_COMMAND, 57616, 0);
    h.Pump();
    EXPECT_EQ(ObjectCount(v), objects + 1);
    EXPECT_EQ(MdiChildren(GetMainFrameClient()).size(), 1u);
    ASSERT_FALSE(RecentFiles().empty());
    EXPECT_EQ(RecentFiles()[0], wav);
    // A file that no longer opens leaves the list.
    qortest::Shell("rm -f '" + plat::os::ToLocalPath(wav) + "'");
    AddToRecentFileList(plat::os::ToWindowsPath(dir.File("gone.wav")));
    SendMessage(f->Handle(), WM_COMMAND, 57616, 0);
    h.Pump();
    ASSERT_EQ(RecentFiles().size(), 1u);
    EXPECT_EQ(RecentFiles()[0], wav);
}

}  // namespace
