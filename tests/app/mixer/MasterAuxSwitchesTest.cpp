// The master section's AUX DirectX and AUX Extern switches of AUX 1 and 2 in the
// started program's mixer: they show bits 12 to 15 of the master bus flags, and a
// click on one changes neither the switch nor the flags; the DirectX switches' help
// says why.
#include <gtest/gtest.h>

#include <string>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/MixerHelp.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"

namespace pw = plat::win;

namespace {

struct MasterAuxSwitchesTest : StartedAppFixture {};

TEST_F(MasterAuxSwitchesTest, TheFourSwitchesShowTheMasterBusBitsAndIgnoreClicks) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("aux.VIP", 2, 44100, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "aux.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "aux.VIP");
    ASSERT_NE(v, nullptr);
    BusRecord* master = ProjektMasterBus(v);
    ASSERT_NE(master, nullptr);
    // AUX 1 through DirectX and AUX 2 external.
    master->bus_Channel.mc_Flags |= (1u << 12) | (1u << 15);
    const uint32_t flags = master->bus_Channel.mc_Flags;
    Command(33271);  // Mixer
    ASSERT_TRUE(IsMixerOpen());
    h.Pump();
    struct Case {
        int32_t id, column, shown;
    } cases[] = {{316, 0, 1}, {316, 1, 0}, {317, 0, 0}, {317, 1, 1}};
    for (const Case& c : cases) {
        SctrlControl* b = FindMixerControl(v, c.id, 0xffff, c.column);
        ASSERT_NE(b, nullptr) << c.id << "/" << c.column;
        EXPECT_TRUE(b->state & ST_SHOWN) << c.id << "/" << c.column;
        EXPECT_EQ(b->stateValue, c.shown) << c.id << "/" << c.column;
        if (c.id == 316)
            EXPECT_NE(BuildControlHelpText(v, b).find("DirectX effects do not exist on Linux"), std::string::npos)
                << BuildControlHelpText(v, b);
        pw::POINT at{(b->left + b->right) / 2, (b->top + b->bottom) / 2};
        pw::ClientToScreen(GetMixerWindow(nullptr), &at);
        h.Advance(1000);
        h.Click(at);
        h.Pump();
        EXPECT_EQ(b->stateValue, c.shown) << c.id << "/" << c.column;
        EXPECT_EQ(master->bus_Channel.mc_Flags, flags) << c.id << "/" << c.column;
    }
}

}  // namespace
