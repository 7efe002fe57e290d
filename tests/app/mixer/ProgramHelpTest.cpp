// The program's help pages: the mixer's Help button and F1 in the mixer show the
// mixer's page, F1 in the input matrix the matrix's, F1 in the Transport Console the
// console's, each in a message window
// of the program titled "Qorvane Help".
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/shell/ProgramHelp.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerWindow.h"
#include "mixer/TransportConsole.h"
#include "mixer/routing/MatrixWindow.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/skin/Sctrl.h"

namespace pw = plat::win;

namespace {

struct ProgramHelp : StartedAppFixture {};

TEST_F(ProgramHelp, TheMixersHelpButtonAndF1ShowTheirHelpPages) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("help.VIP", 2, 4410, 44100, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "help.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "help.VIP");
    ASSERT_NE(v, nullptr);
    Command(33271);
    ASSERT_TRUE(IsMixerOpen());
    // Every page is our own text, the mixer's naming its window.
    for (uint32_t context : {kHelpGeneral, kHelpMixer, kHelpMatrix, kHelpTransport}) EXPECT_FALSE(HelpText(context).empty());
    EXPECT_EQ(HelpText(kHelpMixer).rfind("Mixer\n", 0), 0u);
    EXPECT_EQ(HelpText(777), HelpText(kHelpGeneral));
    std::vector<std::string> shown;
    const auto answer = [&] {
        h.AnswerModalWith([&](pw::HWND dlg) {
            shown.push_back(pw::GetWindowString(dlg) + "|" + h.Modals().back().text);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
    };
    answer();
    SctrlControl* help = FindMixerControl(v, kHelpButton, 0xffff, 0);
    ASSERT_NE(help, nullptr);
    pw::POINT at{(help->left + help->right) / 2, (help->top + help->bottom) / 2};
    pw::ClientToScreen(GetMixerWindow(nullptr), &at);
    h.Click(at);
    h.Pump();
    h.Advance(600);
    answer();
    pw::SetFocus(GetMixerWindow(nullptr));
    h.Key(pw::VK_F1);
    h.Pump();
    // F1 in the input matrix (Shift+click on Mixer Setup).
    answer();
    SctrlControl* setup = FindMixerControl(v, kMixerSetupButton, 0xffff, 0);
    ASSERT_NE(setup, nullptr);
    pw::POINT s{(setup->left + setup->right) / 2, (setup->top + setup->bottom) / 2};
    pw::ClientToScreen(GetMixerWindow(nullptr), &s);
    h.Click(s, 0, pw::Harness::kShift);
    h.Pump();
    pw::HWND matrix = nullptr;
    for (int32_t k = kFirstMatrixKey; k <= kLastMatrixKey && !matrix; ++k) matrix = GetMatrixWindowHandle(k);
    ASSERT_NE(matrix, nullptr);
    // The page describes the grid as the window lays it out: a track per column (its
    // cells side by side as the track index grows), an input per row.
    SctrlControl* root = nullptr;
    for (int32_t k = kFirstMatrixKey; k <= kLastMatrixKey && !root; ++k)
        if (GetMatrixWindowHandle(k) == matrix) root = GetMatrixWindowRoot(k);
    ASSERT_NE(root, nullptr);
    SctrlControl* first = SctrlFindControl(root, 100, 0, 0);
    SctrlControl* nextTrack = SctrlFindControl(root, 100, 1, 0);
    SctrlControl* nextInput = SctrlFindControl(root, 100, 0, 1);
    ASSERT_TRUE(first && nextTrack && nextInput);
    EXPECT_GT(nextTrack->left, first->left);
    EXPECT_EQ(nextTrack->top, first->top);
    EXPECT_GT(nextInput->top, first->top);
    EXPECT_EQ(nextInput->left, first->left);
    const std::string page = HelpText(kHelpMatrix);
    EXPECT_NE(page.find("Each column is a track and each row an input"), std::string::npos) << page;
    EXPECT_NE(page.find("Shift+click routes every track from the last clicked cell"), std::string::npos) << page;
    pw::SetFocus(matrix);
    h.Key(pw::VK_F1);
    h.Pump();
    // F1 in the Transport Console.
    answer();
    Command(33158);
    ASSERT_NE(GetTransportWindow(), nullptr);
    pw::SetFocus(GetTransportWindow());
    h.Key(pw::VK_F1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::string mixer = "Qorvane Help|" + HelpText(kHelpMixer), console = "Qorvane Help|" + HelpText(kHelpTransport);
    const std::string inputs = "Qorvane Help|" + HelpText(kHelpMatrix);
    EXPECT_EQ(shown, (std::vector<std::string>{mixer, mixer, inputs, console}));
}

}  // namespace
