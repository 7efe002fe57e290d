// The track a record run asks for after a project's last track is appended between
// takes and becomes the current track; projects that ask for none keep their tracks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "app/shell/MainFrame.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

TEST(PendingTracks, AnAskedForTrackIsAppendedAndBecomesCurrentOnce) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest ra = qortest::VirtualProjectRequest("a.VIP", 2, 44100, 44100, folder.c_str());
    ProjektRequest rb = qortest::VirtualProjectRequest("b.VIP", 3, 44100, 44100, folder.c_str());
    ProjektInfo* a = CreateProjekt(&ra);
    ProjektInfo* b = CreateProjekt(&rb);
    ASSERT_TRUE(a && b);
    SetCurrentTrack(a, 1, -1, 0);
    a->pi_Flags |= kProjectTracksPending;
    InsertPendingTracks();
    EXPECT_EQ(a->pi_Mode, 3);
    EXPECT_EQ(GetCurrentTrackIndex(a), 2);
    EXPECT_EQ(a->pi_Flags & kProjectTracksPending, 0u);
    EXPECT_EQ(b->pi_Mode, 3);  // asked for nothing
    InsertPendingTracks();     // the bit was taken: nothing more
    EXPECT_EQ(a->pi_Mode, 3);
    DeleteProjekt(a);
    DeleteProjekt(b);
    FreeAllPages();
    FreeGlobalInfo();
}
