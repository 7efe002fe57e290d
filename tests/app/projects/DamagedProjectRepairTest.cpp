// A hard-disk wave project whose file lost its header, opened in the running program:
// the user says Repair, then gives the format in the "File Format" dialog; the new
// file carries that format and the damaged file's samples, and the damaged file is
// left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenAudio.h"

using namespace plat::win;
using qortest::Quote;
using qortest::Shell;
using qortest::Sox;

namespace {

struct DamagedProjectRepairTest : StartedAppFixture {
    static void CloseAllOpen() {
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    }
};

TEST_F(DamagedProjectRepairTest, TheFormatGivenInTheDialogHeadsTheRepairedFile) {
    const std::string folder = dir.File("repair");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(folder + "/a.wav") + " synth 0.5 sine 440"));
    ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(folder + "/a.wav").c_str(), nullptr, OPEN_AUDIO, 1,
                                      nullptr, nullptr, nullptr, 0);
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(folder + "/a.HDP"), 1, 0), nullptr);
    CloseAllOpen();

    // The header bytes are overwritten; the samples stay where they were.
    const std::string good = qortest::ReadWholeFile(folder + "/a.wav");
    const size_t data = good.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::string pcm = good.substr(data + 8);
    const std::string damaged = std::string(data + 8, '\xFF') + pcm;
    std::ofstream(folder + "/a.wav", std::ios::binary) << damaged;

    std::string question, file;
    h.AnswerModalWith([&](HWND box) {  // "... is damaged ..." : Repair
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetWindowString(c).find("damaged") != std::string::npos) question = GetWindowString(c);
        h.Click(h.Centre(GetDlgItem(box, IDOK)));
        h.Pump();
    });
    h.AnswerModalWith([&](HWND dlg) {  // "File Format": 22050 Hz, mono
        file = GetDlgItemString(dlg, 253);
        SetDlgItemText(dlg, 3816, "22050");
        h.Click(h.Centre(GetDlgItem(dlg, 108)));
        h.Click(h.Centre(GetDlgItem(dlg, IDOK)));
        h.Pump();
    });
    pi = OpenWaveProjekt(plat::os::ToWindowsPath(folder + "/a.HDP").c_str(), nullptr, OPEN_HD, 1, nullptr, nullptr,
                         nullptr, 0);
    EXPECT_NE(question.find("damaged"), std::string::npos);
    EXPECT_EQ(file, "a.HDP");
    ASSERT_NE(pi, nullptr);
    CloseAllOpen();
    EXPECT_EQ(qortest::ReadWholeFile(folder + "/a.wav"), damaged);
    const std::string repaired = folder + "/a_Repaired.WAV";
    ASSERT_TRUE(std::filesystem::exists(repaired));
    EXPECT_EQ(Shell("soxi -r " + Quote(repaired)), "22050\n");
    EXPECT_EQ(Shell("soxi -c " + Quote(repaired)), "1\n");
    const std::string raw = Shell("sox " + Quote(repaired) + " -t raw - 2>/dev/null");
    EXPECT_EQ(raw.size(), pcm.size());
    EXPECT_TRUE(raw == pcm.substr(0, raw.size())) << "the repaired file's samples differ";
}

}  // namespace
