// The record dialog's companions: the capabilities of the input device (reached by
// the record dialog's "Info" button; the matrix is what the device takes, here the
// file source's own format) and the options asked before a CD is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/options/CdWriteOptions.h"
#include "app/shell/MainFrame.h"
#include "app/record/RecordDialog.h"
#include "app/record/WaveInCaps.h"
#include "audio/devices/InputDevices.h"
#include "engine/EngineSettings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

void Shot(pw::Harness& h, pw::HWND wnd, const std::string& name) {
    h.Paint();
    ASSERT_FALSE(h.Snapshot(wnd, false).Empty());
    const char* d = std::getenv("QOR_SCREENSHOT_DIR");
    if (d && *d) {
        std::filesystem::create_directories(d);
        EXPECT_TRUE(h.SavePng(wnd, std::string(d) + "/" + name + ".png", false));
    }
}

struct CapsCase {
    const char* name;
    const char* soxFormat;
    int checked;  // the one check box the file source's format answers
};

class WaveInCapsFromRecordDialog : public AppInstanceFixture, public ::testing::WithParamInterface<CapsCase> {};

}  // namespace

TEST_P(WaveInCapsFromRecordDialog, TheMatrixIsWhatTheDeviceTakes) {
    const CapsCase& c = GetParam();
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox(std::string("-n -c 2 ") + c.soxFormat + " " + qortest::Quote(in) + " synth 0.5 sine 440"));
    setenv("QOR_AUDIO_IN", ("file:" + in).c_str(), 1);
    ASSERT_TRUE(InitInstance(options));
    // No device was tested for direct monitoring yet (an earlier case may have).
    for (int i = 0; i < GetNumRecordDevices(); ++i) InputDeviceZeroLatencyFlags(MapRecordDevice(i)) = 0;
    std::set<int> checked;
    std::string name, before, after;
    h.AnswerModalWith([&](pw::HWND rec) {
        h.AnswerModalWith([&](pw::HWND caps) {
            for (const WaveInCapsEntry& e : kWaveInCapsMatrix)
                if (pw::IsDlgButtonChecked(caps, e.checkId) == 1) checked.insert(e.checkId);
            name = pw::GetDlgItemString(caps, 209);
            before = pw::GetDlgItemString(caps, 3922);
            if (std::string(c.name) == "Cd16") Shot(h, caps, "wavein-caps-145");
            h.Click(h.Centre(pw::GetDlgItem(caps, 3923)));
            after = pw::GetDlgItemString(caps, 3922);
            h.Advance(600);
            h.Click(h.Centre(pw::GetDlgItem(caps, pw::IDOK)));
        });
        h.Click(h.Centre(pw::GetDlgItem(rec, 208)));
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(rec, pw::IDOK)));
    });
    pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 32903, 0);
    unsetenv("QOR_AUDIO_IN");
    EXPECT_EQ(checked, std::set<int>{c.checked});
    EXPECT_EQ(name, "File Input");
    EXPECT_EQ(before, "Not tested");
    EXPECT_EQ(after, "Not supported");
    EXPECT_EQ(h.UnansweredModals(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveInCapsFromRecordDialog,
                         ::testing::Values(CapsCase{"Cd16", "-r 44100 -b 16", 133}, CapsCase{"Dat24", "-r 48000 -b 24", 3914},
                                           CapsCase{"Float96", "-r 96000 -e floating-point -b 32", 3916}),
                         [](const ::testing::TestParamInfo<CapsCase>& i) { return std::string(i.param.name); });

namespace {

struct CdCase {
    const char* name;
    int32_t fps;
    uint32_t mask;
    int32_t writeMode;
    float cpu;
    int checkedRadio;
    bool comboShown;
    const char* comboEntries;
};

class CdWriteOptionsTest : public ::testing::TestWithParam<CdCase> {
protected:
    void TearDown() override {
        PlaybackCpuLoad = -1.0f;
        CdWriteMode = 1;
        ResetEngineSettings();
    }
    pw::Harness h;
};

}  // namespace

TEST_P(CdWriteOptionsTest, OffersTheSpeedsTheRecorderAndTheLoadAllow) {
    const CdCase& c = GetParam();
    CdRecorderInfo rec;
    rec.writeSpeedFps = c.fps;
    rec.speedMask = c.mask;
    rec.flags2 = 0x2;
    CdWriteMode = c.writeMode;
    PlaybackCpuLoad = c.cpu;
    CRecOpt dlg(nullptr, -1, &rec, 0, nullptr);
    int radio = 0;
    bool combo = false;
    std::string entries;
    h.AnswerModalWith([&](pw::HWND d) {
        for (int id : {4019, 4020, 4021, 4022})
            if (pw::IsDlgButtonChecked(d, id) == 1) radio = id;
        combo = pw::IsWindowVisible(pw::GetDlgItem(d, 962));
        const int n = static_cast<int>(pw::SendDlgItemMessage(d, 962, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[32] = "";
            pw::SendDlgItemMessage(d, 962, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
            entries += std::string(buf) + ",";
        }
        if (std::string(c.name) == "Fast") Shot(h, d, "cd-write-options-107");
        h.Click(h.Centre(pw::GetDlgItem(d, pw::IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), pw::IDOK);
    EXPECT_EQ(radio, c.checkedRadio);
    EXPECT_EQ(combo, c.comboShown);
    EXPECT_EQ(entries, c.comboEntries);
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, CdWriteOptionsTest,
    ::testing::Values(CdCase{"UpTo4x", 300, 0xBu, 1, -1.0f, 4021, false, ""},
                      CdCase{"Fast", 1200, 0x1u | 0x2u | 0x8u | 0x80u | 0x800u | 0x8000u, 1, -1.0f, 4022, true, "16 x,12 x,8 x,"},
                      CdCase{"OnTheFlyAt30Percent", 600, 0x8Bu, 0, 30.0f, 4020, true, "8 x,"}),
    [](const ::testing::TestParamInfo<CdCase>& i) { return std::string(i.param.name); });

// Copies outside 1..100 keep the dialog open with the range message; a simulation
// leaves "Test and compare CD after burning" as it was.
TEST(CdWriteOptions, CopiesAreCheckedAndSimulationKeepsTheCompareOption) {
    pw::Harness h;
    CdRecorderInfo rec;
    rec.writeSpeedFps = 300;
    rec.speedMask = 0xB;
    rec.flags2 = 0x2;
    ResetEngineSettings();
    GetEngineSettings().Flags6 = 0x8000u;
    for (const char* bad : {"0", "101"}) {
        CRecOpt dlg(nullptr, -1, &rec, 0, nullptr);
        bool stayed = false;
        h.AnswerModalWith([&](pw::HWND d) {
            pw::SetDlgItemText(d, 1043, bad);
            h.Click(h.Centre(pw::GetDlgItem(d, pw::IDOK)));  // the range message takes Enter
            stayed = pw::IsWindow(d);
            h.Advance(600);
            h.Click(h.Centre(pw::GetDlgItem(d, pw::IDCANCEL)));
        });
        const int before = h.UnansweredModals();
        EXPECT_EQ(dlg.DoModal(), pw::IDCANCEL) << bad;
        EXPECT_TRUE(stayed) << bad;
        EXPECT_EQ(h.UnansweredModals(), before + 1) << bad;
    }
    CRecOpt dlg(nullptr, -1, &rec, 0, nullptr);
    h.AnswerModalWith([&](pw::HWND d) {
        pw::SetDlgItemText(d, 1043, "3");
        h.Click(h.Centre(pw::GetDlgItem(d, 4023)));  // simulate: the compare option goes grey and off
        EXPECT_EQ(pw::IsDlgButtonChecked(d, 4242), 0u);
        EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(d, 4242)));
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(d, pw::IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), pw::IDOK);
    EXPECT_EQ(dlg.copies, 3);
    EXPECT_EQ(dlg.simulate, 1);
    EXPECT_EQ(GetEngineSettings().Flags6 & 0x8000u, 0x8000u);
    ResetEngineSettings();
}

// Without a recorder "Write" is disabled.
TEST(CdWriteOptions, WithoutRecorderWriteIsDisabled) {
    pw::Harness h;
    CRecOpt dlg(nullptr, -1, nullptr, 0, nullptr);
    bool writeEnabled = true;
    h.AnswerModalWith([&](pw::HWND d) {
        writeEnabled = pw::IsWindowEnabled(pw::GetDlgItem(d, pw::IDOK));
        h.Click(h.Centre(pw::GetDlgItem(d, pw::IDCANCEL)));
    });
    EXPECT_EQ(dlg.DoModal(), pw::IDCANCEL);
    EXPECT_FALSE(writeEnabled);
}
