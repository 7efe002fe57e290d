// The exporters' settings dialogs as the user answers them: "Choose Wave Codec" keeps
// typed rates only within 101..999999 Hz and sets the chosen PCM format; "Format
// Settings" of the Ogg exporter lists 46..500 kbit/s for stereo and up to 240 for mono,
// and OK takes the bitrate, channels and variable-bitrate choice.
#include <gtest/gtest.h>

#include <string>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "media/ACMExport.h"
#include "media/OGGExport.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Window.h"

namespace pw = plat::win;

namespace {

struct ExportDialogsTest : StartedAppFixture {
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    static intptr_t Data(pw::HWND dlg, int id, int row) {
        return static_cast<intptr_t>(pw::SendDlgItemMessage(dlg, id, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0));
    }
    static int Count(pw::HWND dlg, int id) { return static_cast<int>(pw::SendDlgItemMessage(dlg, id, pw::LB_GETCOUNT, 0, 0)); }
    static int Selected(pw::HWND dlg, int id) { return static_cast<int>(pw::SendDlgItemMessage(dlg, id, pw::LB_GETCURSEL, 0, 0)); }
    static void TypeRate(pw::HWND dlg, const char* text) {
        pw::SetDlgItemText(dlg, 3816, text);
        pw::SendMessage(dlg, pw::WM_COMMAND, (static_cast<uint32_t>(pw::CBN_KILLFOCUS) << 16) | 3816,
                        reinterpret_cast<intptr_t>(pw::GetDlgItem(dlg, 3816)));
    }
};

TEST_F(ExportDialogsTest, TheWaveCodecDialogKeepsRatesInRangeAndSetsThePcmFormat) {
    CACMExport e;
    const ReaderWaveFormat source{3, 2, 44100, 352800, 8, 32, 0};
    e.SetFormat(&source, 0);
    std::vector<uint32_t> rates;
    std::string codec;
    int rows = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "wave-codec-505", qortest::ShotCheck::Drawn);
        codec = pw::GetDlgItemString(dlg, 483);
        rows = Count(dlg, 565);
        for (const char* typed : {"50 Hz", "2000000 Hz", "48000 Hz", "100 Hz"}) {
            TypeRate(dlg, typed);
            rates.push_back(e.Target().nSamplesPerSec);
        }
        // "32000 Hz" from the list, then 16 bits mono.
        pw::SendDlgItemMessage(dlg, 3816, pw::CB_SETCURSEL, 5, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, (static_cast<uint32_t>(pw::CBN_SELCHANGE) << 16) | 3816,
                        reinterpret_cast<intptr_t>(pw::GetDlgItem(dlg, 3816)));
        for (int row = 0; row < Count(dlg, 565); ++row)
            if (Data(dlg, 565, row) == 16) pw::SendDlgItemMessage(dlg, 565, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
        Press(dlg, pw::IDOK);
    });
    EXPECT_EQ(e.Configure(nullptr, 0, EXPORT_OPT_RATE_CHOICE), 1);
    EXPECT_EQ(codec, "No compression");
    EXPECT_EQ(rows, 10);  // 8, 16, 24, 32 bits and 32-bit float, mono and stereo
    EXPECT_EQ(rates, (std::vector<uint32_t>{44100, 44100, 48000, 48000}));
    const ReaderWaveFormat t = e.Target();
    EXPECT_EQ(t.wFormatTag, 1);
    EXPECT_EQ(t.nChannels, 1);
    EXPECT_EQ(t.wBitsPerSample, 16);
    EXPECT_EQ(t.nSamplesPerSec, 32000u);
    EXPECT_EQ(t.nBlockAlign, 2);
    EXPECT_EQ(t.nAvgBytesPerSec, 64000u);
    // Cancel: E_FAIL.
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(e.Configure(nullptr, 0, EXPORT_OPT_RATE_CHOICE), READER_E_FAIL);
}

TEST_F(ExportDialogsTest, TheOggDialogListsBitratesByChannels) {
    const uint8_t vbr = OggVariableBitrate;
    const int32_t bitrate = OggBitrate;
    OggBitrate = 320000;
    OggVariableBitrate = 1;
    COGGExport e;
    int stereoRows = 0, monoRows = 0, monoSelected = -1;
    intptr_t lastMono = 0, firstStereo = 0, keptOnStereo = 0;
    bool infoHidden = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "ogg-format-2200", qortest::ShotCheck::Drawn);
        stereoRows = Count(dlg, 279);
        firstStereo = Data(dlg, 279, 0);
        infoHidden = !pw::IsWindowVisible(pw::GetDlgItem(dlg, 4207));
        EXPECT_EQ(Data(dlg, 279, Selected(dlg, 279)), 320);
        Press(dlg, 108);  // Mono: up to 240, and 320 is gone: row 0
        monoRows = Count(dlg, 279);
        lastMono = Data(dlg, 279, monoRows - 1);
        monoSelected = Selected(dlg, 279);
        pw::SendDlgItemMessage(dlg, 279, pw::LB_SETCURSEL, 17, 0);  // 80 kbit/s
        Press(dlg, 107);  // Stereo keeps 80
        keptOnStereo = Data(dlg, 279, Selected(dlg, 279));
        Press(dlg, 108);
        Press(dlg, 4096);  // constant bitrate
        Press(dlg, pw::IDOK);
    });
    EXPECT_EQ(e.Configure(nullptr, 0, 0), 0);
    EXPECT_EQ(stereoRows, (500 - 46) / 2 + 1);
    EXPECT_EQ(firstStereo, 46);
    EXPECT_TRUE(infoHidden);
    EXPECT_EQ(monoRows, (240 - 46) / 2 + 1);
    EXPECT_EQ(lastMono, 240);
    EXPECT_EQ(monoSelected, 0);
    EXPECT_EQ(keptOnStereo, 80);
    EXPECT_EQ(OggBitrate, 80000);
    EXPECT_EQ(OggVariableBitrate, 0);
    EXPECT_EQ(e.Channels(), 1);
    EXPECT_TRUE(e.Configured());
    // Cancel keeps everything and answers 0.
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(e.Configure(nullptr, 0, EXPORT_OPT_INFO_EDITOR), 0);
    EXPECT_EQ(OggBitrate, 80000);
    OggBitrate = bitrate;
    OggVariableBitrate = vbr;
}

}  // namespace
