// The File Browser's preview through the playback path: with Autoplay ticked, a
// click on a wave file plays it to the file output device; what was played equals
// the file after the play-start fade; the preview project is marked as such. Play on
// the playing file stops it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "app/manager/FileExplorer.h"
#include "app/manager/ManagerFixture.h"
#include "app/shell/Qor4App.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/base/AppServices.h"
#include "engine/base/Progress.h"
#include "platform/audio/WaveDevice.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

struct FileBrowserPlayTest : ManagerFixture {
    std::string played;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + played));
        ASSERT_TRUE(InitInstance(options));
    }
    // The fixture gives the output device the case found back at its end.
};

TEST_F(FileBrowserPlayTest, AutoplayPlaysTheClickedFileAndPlayStopsIt) {
    fs::create_directories(dir.File("browse"));
    const std::string a = qortest::SineWav(dir, "browse/a.WAV", 22050, 2, "440", "0.5");
    GetQor4App().WriteProfileString("Manager0", "Explorer_Path", plat::os::ToWindowsPath(dir.File("browse/")).c_str());
    GetQor4App().WriteProfileInt("Manager0", "Explorer_FilterNum", 1);
    Command(34485);
    auto* p = PageOf<CFileExplorer>(Newest(), kPageFileBrowser);
    ASSERT_NE(p, nullptr);
    p->WaitForScan();
    h.Pump();
    CBKTLCViewItem* row = nullptr;
    for (CBKTLCViewItem* r : p->Rows())
        if (r->text == "a") row = r;
    ASSERT_NE(row, nullptr);
    SendMessage(GetDlgItem(p->dialog, kExpAutoplay), BM_CLICK, 0, 0);
    EXPECT_TRUE(p->autoplay);
    h.Click(CellCentre(p, row, 1));
    ASSERT_NE(p->previewProject, nullptr);
    // The preview project is marked as opened for a preview; the mark's switch is off again.
    EXPECT_EQ(p->previewProject->pi_Flags2 & kPreviewOpenedFlag2, kPreviewOpenedFlag2);
    EXPECT_FALSE(GetAppEngineState().previewOpen);
    const bool ended = WaitForPlayEnd(20000);
    CloseAllAudioOutUnits();
    const std::string first = dir.File("first.wav");
    fs::copy_file(played, first);
    // Play on the file that plays (started again) stops it.
    p->PlayItem(static_cast<CExplorerItem*>(row), false);
    const bool running = PlaybackActive != 0;
    SendMessage(p->dialog, WM_COMMAND, kExpPlayButton, 0);
    const bool stoppedByPlay = PlaybackActive == 0;
    CloseAllAudioOutUnits();
    h.Pump();  // the status texts the play posted reach the window (which frees them)
    EXPECT_TRUE(ended);
    EXPECT_TRUE(running);
    EXPECT_TRUE(stoppedByPlay);
    const std::string ref = dir.File("ref.wav");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(a) + " -e floating-point -b 32 " + qortest::Quote(ref)));
    qortest::WavData out = qortest::ReadWav(first);
    const qortest::WavData want = qortest::ReadWav(ref);
    ASSERT_GE(out.frames, want.frames);
    const qortest::AudioDiff diff = qortest::CompareAudio(out, want, qortest::kStartFadeFrames);
    EXPECT_TRUE(diff.problem.empty()) << diff;
    EXPECT_LT(diff.max, qortest::kMixTolerance) << diff;
}

}  // namespace
