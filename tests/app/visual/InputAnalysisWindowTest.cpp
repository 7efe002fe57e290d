// The input analysis windows through the program: the record dialog opened as the user
// opens it, its "Visualizer" button opens a "(Record)" window on the input feed, the
// analysis menu may turn it into another kind, and a recording from the file source
// (a sox-made sine, left and right at their own levels) shows in it: the peak meter
// reads each side's level, the tuner the sine's note. The button closes the window
// again and the input slot keeps it with bit 0x1.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/record/RecordDialog.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordTakes.h"
#include "engine/EngineSettings.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace input_analysis_test {

namespace pw = plat::win;

constexpr int kRecordBtn = 3, kStopBtn = 4, kVisualizerBtn = 235, kResetPeaksBtn = 236;
constexpr uint32_t kRecordOptions = 32903;

std::string WindowCaption(pw::HWND w) {
    char text[256] = {};
    pw::GetWindowText(w, text, sizeof text);
    return text;
}

double DbOf(float v) { return 20.0 * std::log10(std::max(v, 1e-10f)); }

struct Case {
    const char* name;
    unsigned kindCommand;  // the analysis menu's kind chosen before recording (0: the peak meter stays)
    int kind;
    const char* caption;
};

struct InputAnalysisWindow : AppInstanceFixture, ::testing::WithParamInterface<Case> {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        setenv("QOR_AUDIO_IN", ("file:" + dir.File("in.wav")).c_str(), 1);
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        unsetenv("QOR_AUDIO_IN");
    }
    void ClickItem(pw::HWND dlg, int id) {
        h.Advance(600);  // no double click
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
    }
    // The program's messages and the windows' 30 ms timers until the file source has
    // delivered `frames` frames, then a few more ticks for the windows to catch up.
    void RecordUntilSourceEnd(uint32_t frames) {
        AudioInUnit* u = &GetAudioInUnits()[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            h.Advance(30);
            MmTime t{plat::audio::TIME_SAMPLES, 0};
            if (u->ru_DeviceHandle) DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t);
            if (t.value >= frames) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        for (int i = 0; i < 40; ++i) h.Advance(30);
    }
};

}  // namespace input_analysis_test

using namespace input_analysis_test;

TEST_P(InputAnalysisWindow, ARecordingFromTheFileInputShowsInTheRecordWindow) {
    const Case& c = GetParam();
    // 440 Hz, left at half scale (-6.02 dB), right at a quarter (-12.04 dB), undithered.
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) +
                             " synth 3.3 sine 440 sine 440 remix 1v0.5 2v0.25"));
    ASSERT_TRUE(InitInstance(options));
    GetSettings().RecordDirectory = plat::os::ToWindowsPath(dir.File("takes"));
    EngineSettings& s = GetEngineSettings();
    s.RecordTransferBuffer = 16384;
    s.Flags3 &= ~0x2u;
    ASSERT_TRUE(VisualisationWindows(false).empty());

    VisuDisplay* d = nullptr;
    std::string caption, hideAfterOpen;
    int visualizerChecked = -1, resetEnabled = -1, stillOpenAfterClose = -1;
    float left = 0, right = 0;
    TunerReading tuner;
    h.AnswerModalWith([&](pw::HWND dlg) {
        ASSERT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, kVisualizerBtn)));
        ClickItem(dlg, kVisualizerBtn);
        ASSERT_EQ(VisualisationWindows(false).size(), 1u);
        d = VisualisationWindows(false)[0];
        ASSERT_NE(d->dialog, nullptr);
        visualizerChecked = static_cast<int>(pw::IsDlgButtonChecked(dlg, kVisualizerBtn));
        resetEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kResetPeaksBtn));
        hideAfterOpen = std::to_string(GetQor4App().GetProfileInt("Setup", "HideRecordVisualizer", -1));
        // The new window is the current one: the analysis menu's kind command acts on it.
        if (c.kindCommand) pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, c.kindCommand, 0);
        ASSERT_EQ(d->settings.type, c.kind);
        caption = WindowCaption(d->dialog->Handle());
        ClickItem(dlg, kRecordBtn);
        RecordUntilSourceEnd(145530);
        ASSERT_TRUE(d->haveData) << "the window got nothing from the input";
        if (d->bars.size() >= 2) left = d->bars[0].slot[7], right = d->bars[1].slot[7];
        tuner = d->tuner;
        ClickItem(dlg, kStopBtn);
        // The button again closes the window; its slot keeps it as open.
        ClickItem(dlg, kVisualizerBtn);
        stillOpenAfterClose = static_cast<int>(VisualisationWindows(false).size());
        ClickItem(dlg, pw::IDOK);
    });
    pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, input_analysis_test::kRecordOptions, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(visualizerChecked, 1);
    EXPECT_EQ(resetEnabled, 1);
    EXPECT_EQ(hideAfterOpen, "0");
    EXPECT_EQ(stillOpenAfterClose, 0);
    EXPECT_EQ(GetQor4App().GetProfileInt("Setup", "HideRecordVisualizer", -1), 1);
    EXPECT_EQ(GetSettings().InputSlots[0].OsciType, c.kind);
    EXPECT_EQ(GetSettings().InputSlots[0].OsciFlags & 0x1u, 0x1u);
    ASSERT_NE(LastRecordedWaveProject(0), nullptr) << "the recording went on beside the window";
    if (c.kind == 2) {
        // The maximum readout of each side: the sine's amplitude in 16 bits.
        EXPECT_NEAR(DbOf(left), 20 * std::log10(16384.0 / 32768), 0.05);
        EXPECT_NEAR(DbOf(right), 20 * std::log10(8192.0 / 32768), 0.05);
    } else {
        // 440 Hz is A in octave 3 (octaves are counted from A, 440 Hz in the third).
        EXPECT_EQ(tuner.note, 0) << "440 Hz is A3";
        EXPECT_EQ(tuner.note2, 3);
        EXPECT_NEAR(tuner.frequency, 440.0f, 2.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputAnalysisWindow,
                         ::testing::Values(Case{"PeakMeter", 0, 2, "Peakmeter (Record)"},
                                           Case{"Tuner", 33984, 9, "Tuner (Record)"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
