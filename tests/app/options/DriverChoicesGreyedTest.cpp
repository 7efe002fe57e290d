// Controls of the Synchronization and Playback Capabilities dialogs that need a Windows
// driver or mixer: greyed, and resting the pointer on one shows a tip that says why.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/options/PlayParameters.h"
#include "app/options/SyncDialog.h"
#include "app/shell/Requesters.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "platform/midi/Midi.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

namespace pw = plat::win;

namespace {

// Opens two modal dialogs and checks that controls needing a Windows driver or mixer are greyed
// and explain themselves in a tip. The test queues a callback, then opens the dialog. Inside it,
// RestOn moves the simulated pointer over each control, records its state and tip text, and the
// callback clicks the closing button so that the modal call returns. The expectations run
// afterwards on the recorded pairs. Engine settings, sync state and MIDI ports are process-wide,
// so SetUp resets them and TearDown puts them back.
class DriverChoicesGreyedTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::midi::ConfigurePorts(1, false);
        InitMidiDeviceLayer();
        saved = GetAppHooks();
        GetAppEngineState().mainThread = plat::os::CurrentThreadId();
        ResetEngineSettings();
        ResetSyncState();
        ResetSyncControl();
        project = std::make_unique<ProjektInfo>();
        project->pi_SampleRate = 44100;
    }
    void TearDown() override {
        ResetSyncState();
        ShutdownMidiDeviceLayer();
        InstallAppHooks(saved);
        ResetEngineSettings();
        plat::midi::ConfigurePorts(0, false);
    }
    // For each control: greyed, and the text of the tip shown while the pointer rests on it.
    std::vector<std::pair<bool, std::string>> RestOn(pw::HWND dlg, const std::vector<int>& ids) {
        std::vector<std::pair<bool, std::string>> seen;
        for (int id : ids) {
            const pw::HWND control = pw::GetDlgItem(dlg, id);
            std::string shown;
            if (control) {
                harness.MouseMove(harness.Centre(control));
                // The pointer has to stay still for a while before a tip appears, so harness time
                // moves on before the windows are searched.
                harness.Advance(1200);
                for (pw::HWND w : pw::GetTopLevelWindows()) {
                    char cls[64] = "";
                    pw::GetClassName(w, cls, sizeof cls);
                    // The class name alone would also match a tooltip window that exists but is
                    // not being shown.
                    if (std::string(cls) == pw::WC_TOOLTIPS && pw::GetShownTooltip(w) == w) shown = pw::GetWindowString(w);
                }
                // Parking the pointer in the corner lets this tip go away, so its text cannot be
                // read again as the tip of the next control.
                harness.MouseMove(pw::POINT{1, 1});
                harness.Advance(300);
            }
            // A control missing from the dialog is recorded as not greyed with an empty text. The
            // list keeps one entry per id, and the failure is reported against that id.
            seen.emplace_back(control && !pw::IsWindowEnabled(control), shown);
        }
        return seen;
    }
    pw::Harness harness;
    AppHooks saved;
    std::unique_ptr<ProjektInfo> project;
};

TEST_F(DriverChoicesGreyedTest, EachGreyedChoiceTellsWhy) {
    const struct {
        const char* dialog;
        std::vector<int> ids;
        const char* why;
        int close;
    } cases[] = {
        {"Synchronization", {269, 4236}, "ASIO driver, which Linux does not have", pw::IDCANCEL},
        {"Playback Capabilities", {218, 219}, "Windows mixer does not exist on Linux", pw::IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        std::vector<std::pair<bool, std::string>> seen;
        harness.AnswerModalWith([&](pw::HWND dlg) {
            seen = RestOn(dlg, c.ids);
            harness.Click(harness.Centre(pw::GetDlgItem(dlg, c.close)));
        });
        // The closing button also tells the cases apart: IDCANCEL belongs to the synchronization
        // dialog, IDOK to the capabilities dialog.
        if (c.close == pw::IDCANCEL) {
            ShowSyncDialog(project.get());
        } else {
            CWaveOutCaps caps(0, nullptr);
            caps.DoModal();
        }
        // If the dialog never opened, the list is empty and the loop below would pass without
        // checking anything.
        ASSERT_EQ(seen.size(), c.ids.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(c.ids[i]);
            EXPECT_TRUE(seen[i].first);
            EXPECT_NE(seen[i].second.find(c.why), std::string::npos) << seen[i].second;
        }
    }
}

}  // namespace
