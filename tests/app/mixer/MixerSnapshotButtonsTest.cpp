// The mixer's snapshot buttons in the started program, driven by the mouse: a
// Shift+click overwrites a stored snapshot with the mixer as it stands and a later
// click brings exactly that back; "Load last Mixer" from the button's menu undoes a
// recall on screen and in the playing engine, and a second one undoes the first; the
// buttons' help texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TrackedMenuSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/devices/OutputUnits.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/MixerHelp.h"
#include "mixer/strips/MixerSnapshots.h"
#include "mixer/strips/StripLevels.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/MixerLayout.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SkinBitmap.h"
#include "view/commands/DynamicMenus.h"

namespace pw = plat::win;

namespace {
constexpr unsigned kSnapshotCaseMixerCommand = 33271;
constexpr uint32_t kSnapshotCaseLoadLastMixer = 39821;

struct MixerSnapshotButtonsTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    void Open() {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("snap.VIP", 2, 44100, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(SaveProjektFile(p, folder + "snap.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "snap.VIP");
        ASSERT_NE(v, nullptr);
        Command(kSnapshotCaseMixerCommand);
        ASSERT_TRUE(IsMixerOpen());
        h.Pump();
    }
    pw::POINT Centre(SctrlControl* c) {
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    }
    int32_t Volume() { return HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Volume; }
    // The first strip's fader handle dragged down by `pixels` (negative: up) with the
    // mouse; the fader keeps the focus as a drag leaves it.
    void DragFader(int32_t pixels) {
        SctrlControl* f = FindMixerControl(v, kVolumeFader, 0, 0);
        ASSERT_NE(f, nullptr);
        const int32_t y = f->top + static_cast<int32_t>((f->height - f->geom[2]) * (1 - f->value)) + f->geom[2] / 2;
        const int32_t x = (f->left + f->right) / 2;
        auto at = [&](int32_t py) {
            pw::POINT p{x, py};
            pw::ClientToScreen(GetMixerWindow(nullptr), &p);
            return p;
        };
        h.MouseDown(at(y));
        const int32_t step = pixels < 0 ? -5 : 5;
        for (int32_t d = step; std::abs(d) <= std::abs(pixels); d += step) h.MouseMove(at(y + d));
        h.MouseUp(at(y + pixels));
        h.Pump();
        h.Advance(1000);
    }
    double FaderShown() { return FindMixerControl(v, kVolumeFader, 0, 0)->value; }
    // Snapshot button b clicked (with the modifiers), the clock moved on past a double click.
    void ClickSnapshot(int32_t b, uint32_t mods = pw::Harness::kNone) {
        SctrlControl* button = FindMixerControl(v, kSnapshotButton, 0xffff, b);
        ASSERT_NE(button, nullptr);
        h.Click(Centre(button), 0, mods);
        h.Pump();
        h.Advance(1000);
    }
    // A right click on snapshot button b, its menu answered with `command`.
    void PickFromSnapshotMenu(int32_t b, uint32_t command) {
        h.AnswerModalWith([command](pw::HWND) {
            const int at = qortest::PositionOfCommand(CurrentTrackedPopup(), command);
            if (at < 0) {
                pw::EndMenu();
                return;
            }
            qortest::PickTrackedMenuItem(at);
        });
        h.Click(Centre(FindMixerControl(v, kSnapshotButton, 0xffff, b)), 1);
        h.Pump();
        h.Advance(1000);
    }
};

TEST_F(MixerSnapshotButtonsTest, AShiftClickOverwritesAStoredSnapshotWithTheMixerAsItStands) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Stored at one level, recalled, overwritten (Shift) at a second level, moved to a
    // third: each click recalls the overwritten level, on the track and on the fader.
    // The fader keeps the focus from its drags; the Shift+click on the button beside
    // it must not tie the two together.
    ASSERT_NO_FATAL_FAILURE(DragFader(20));
    const int32_t first = Volume();
    ASSERT_NO_FATAL_FAILURE(ClickSnapshot(1));
    ASSERT_TRUE(v->pi_Snapshots[1].ms_Flags & 1);
    ASSERT_NO_FATAL_FAILURE(DragFader(30));
    ASSERT_NO_FATAL_FAILURE(ClickSnapshot(1));
    ASSERT_EQ(Volume(), first);
    ASSERT_NO_FATAL_FAILURE(DragFader(15));
    const int32_t overwritten = Volume();
    ASSERT_NE(overwritten, first);
    ASSERT_NO_FATAL_FAILURE(ClickSnapshot(1, pw::Harness::kShift));
    EXPECT_EQ(Volume(), overwritten) << "the overwrite itself recalls nothing";
    EXPECT_NEAR(FaderShown(), GainToFaderPosition(overwritten, -70), 1e-6);
    for (int32_t pixels : {30, -40}) {
        ASSERT_NO_FATAL_FAILURE(DragFader(pixels));
        ASSERT_NE(Volume(), overwritten);
        ASSERT_NO_FATAL_FAILURE(ClickSnapshot(1));
        EXPECT_EQ(Volume(), overwritten) << pixels;
        EXPECT_NEAR(FaderShown(), GainToFaderPosition(overwritten, -70), 1e-6) << pixels;
        EXPECT_EQ(GetLastRecalledSnapshot(v), 2) << pixels;
    }
}

TEST_F(MixerSnapshotButtonsTest, LoadLastMixerUndoesARecallOnTheFaderAndInThePlayingEngine) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DragFader(10));
    const int32_t stored = Volume();
    ASSERT_NO_FATAL_FAILURE(ClickSnapshot(0));
    ASSERT_NO_FATAL_FAILURE(DragFader(40));
    const int32_t before = Volume();
    ASSERT_NE(before, stored);
    ASSERT_NO_FATAL_FAILURE(ClickSnapshot(0));
    ASSERT_EQ(Volume(), stored);
    // A started output unit takes over the state that "Load last Mixer" brings back.
    AudioOutUnit* units = GetAudioOutUnits();
    const AudioOutUnit saved = units[0];
    // "Load last Mixer" twice: the mixer before the recall, then the recalled one again;
    // the fader shows each.
    const int32_t expected[2] = {before, stored};
    for (int32_t n = 0; n < 2; ++n) {
        units[0].pu_State = 768, units[0].pu_Flags = 0;
        ASSERT_NO_FATAL_FAILURE(PickFromSnapshotMenu(0, kSnapshotCaseLoadLastMixer));
        EXPECT_EQ(units[0].pu_Flags & 0x10u, 0x10u) << n;
        EXPECT_EQ(Volume(), expected[n]) << n;
        EXPECT_NEAR(FaderShown(), GainToFaderPosition(expected[n], -70), 1e-6) << n;
    }
    units[0] = saved;
}

// The pointer resting on a snapshot button, a snapshot's name field or a view slot
// button shows how each is used.
TEST_F(MixerSnapshotButtonsTest, TheSnapshotAndViewButtonsHelpSaysHowTheyAreUsed) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const struct {
        int32_t id, column;
        const char* help;
    } cases[] = {
        {kSnapshotButton, 2,
         "Store mixer settings\n\nleft click: restore (or save if empty)\nshift left click: save\nright click: delete"},
        {kSnapshotName, 0, "Mixer snapshot name\n\ndouble click: edit (or save if empty)\n right click: delete"},
        {kSnapshotScreen, 1,
         "Store mixer start track\n\nleft click: restore (or save if empty)\nshift left click: save\nright click: delete"},
    };
    for (const auto& c : cases) {
        SctrlControl* control = FindMixerControl(v, c.id, 0xffff, c.column);
        ASSERT_NE(control, nullptr) << c.id;
        h.MouseMove(Centre(control));
        h.Pump();
        EXPECT_EQ(SkinnedWindowHelpText(1), c.help) << c.id;
    }
}

// A mixer skin of four snapshot buttons a bank that prints the snapshots' numbers:
// four buttons, the banks step by four (from 28 back to the first), the name field
// shows the number before the name and an edit offers the name alone.
TEST_F(MixerSnapshotButtonsTest, TheSkinSetsTheButtonsOfABankAndNumbersTheirNames) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string folder = dir.File("four");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/mixer.ini")
        << "[Dialog]\r\nvisible_snapshots=4\r\nprint_snapshot_numbers=1\r\n[END_OF_HEADER]\r\n";
    SetSkinBitmapsFolder(folder + "/");
    h.AnswerModalKey(pw::VK_RETURN);  // the pictures this folder lacks
    ReloadMixerSkins();
    h.Pump();
    ASSERT_TRUE(IsMixerOpen());
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_NE(FindMixerControl(v, kSnapshotButton, 0xffff, b), nullptr) << b;
        EXPECT_NE(FindMixerControl(v, kSnapshotName, 0xffff, b), nullptr) << b;
    }
    EXPECT_EQ(FindMixerControl(v, kSnapshotButton, 0xffff, 4), nullptr);
    EXPECT_EQ(FindMixerControl(v, kSnapshotName, 0xffff, 4), nullptr);
    // The banks step by four, never below the first; the first button names the bank.
    const struct {
        uint32_t command;
        int32_t bank;
    } steps[] = {{kNextBankCommand, 4}, {kNextBankCommand, 8}, {kPreviousBankCommand, 4}, {kPreviousBankCommand, 0},
                 {kPreviousBankCommand, 0}};
    for (const auto& st : steps) {
        ASSERT_NO_FATAL_FAILURE(PickFromSnapshotMenu(0, st.command));
        EXPECT_EQ(GetSnapshotBank(v), st.bank) << st.command;
        EXPECT_STREQ(FindMixerControl(v, kSnapshotButton, 0xffff, 0)->text, std::to_string(st.bank + 1).c_str());
    }
    for (int32_t n = 0; n < 7; ++n) ASSERT_NO_FATAL_FAILURE(PickFromSnapshotMenu(0, kNextBankCommand));
    EXPECT_EQ(GetSnapshotBank(v), 28);
    ASSERT_NO_FATAL_FAILURE(PickFromSnapshotMenu(0, kNextBankCommand));
    EXPECT_EQ(GetSnapshotBank(v), 0);
    // Stored through the second button: the name field shows "2  Snap 2"; its edit
    // starts from "Snap 2" and a typed name is shown after the number.
    ASSERT_NO_FATAL_FAILURE(ClickSnapshot(1));
    SctrlControl* name = FindMixerControl(v, kSnapshotName, 0xffff, 1);
    EXPECT_STREQ(name->text, "2  Snap 2");
    ASSERT_NE(name->editOffer, nullptr);
    char offered[64] = "";
    name->editOffer(name, offered, sizeof offered);
    EXPECT_STREQ(offered, "Snap 2");
    h.DoubleClick(Centre(name));
    h.Pump();
    h.Key('A', pw::Harness::kCtrl);
    h.Text("Chorus");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_STREQ(v->pi_Snapshots[1].ms_Name, "Chorus");
    EXPECT_STREQ(FindMixerControl(v, kSnapshotName, 0xffff, 1)->text, "2  Chorus");
    SetSkinBitmapsFolder("");
    ReloadMixerSkins();
    h.Pump();
}

}  // namespace
