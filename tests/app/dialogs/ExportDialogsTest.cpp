// The exporters' settings dialogs as the user answers them: "Choose Wave Codec" keeps
// typed rates only within 101..999999 Hz and sets the chosen PCM format; "Format
// Settings" of the Ogg exporter lists 46..500 kbit/s for stereo and up to 240 for mono,
// and OK takes the bitrate, channels and variable-bitrate choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <string>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/projects/NewProject.h"
#include "media/Exporters.h"
#include "platform/codec/WmaWriter.h"
#include "media/ACMExport.h"
#include "media/ExportHooks.h"
#include "media/MPEGExport.h"
#include "media/OGGExport.h"
#include "media/WMVExportDialog.h"
#include "media/WebPages.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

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

// The MP3 exporter's settings are the "Format Settings" bitrate chooser: the MPEG-1
// bitrates with the shared one selected; OK takes the bitrate and the channel mode,
// Cancel and a quiet call leave both.
TEST_F(ExportDialogsTest, TheMp3ExporterChoosesItsBitrateInTheFormatSettings) {
    const int32_t bitrate = Mp3Bitrate;
    Mp3Bitrate = 128;
    CMP3Export e;
    int rows = 0, selected = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        rows = Count(dlg, 486);
        selected = Selected(dlg, 486);
        pw::SendDlgItemMessage(dlg, 486, pw::LB_SETCURSEL, 10, 0);  // 192 kbit/s
        Press(dlg, 855);
        Press(dlg, pw::IDOK);
    });
    EXPECT_EQ(e.Configure(nullptr, 0, 0), 0);
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(selected, 8);  // 128 kbit/s
    EXPECT_EQ(Mp3Bitrate, 192);
    EXPECT_EQ(e.Mode(), 1);
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(e.Configure(nullptr, 0, 0), 0);
    EXPECT_EQ(e.Configure(nullptr, 1, 0), 0);
    EXPECT_EQ(Mp3Bitrate, 192);
    EXPECT_EQ(e.Mode(), 1);
    Mp3Bitrate = bitrate;
}

// "Windows Media Export Settings": the remembered profile, else the first of the sorted
// list; OK writes the choice to the settings file, Cancel nothing; an empty list
// keeps OK disabled.
TEST_F(ExportDialogsTest, TheWindowsMediaDialogChoosesAProfileAndRemembersIt) {
    static std::map<std::string, std::string> written;
    written.clear();
    ExportDialogHooks& hooks = GetExportDialogHooks();
    const ExportDialogHooks saved = hooks;
    hooks.getSetting = [](const char*, const char* key, const char* def) {
        const auto it = written.find(key);
        return it != written.end() ? it->second : std::string(std::strcmp(key, "LastProfileName") == 0 ? "Gone" : def);
    };
    hooks.writeSetting = [](const char*, const char* key, const char* value) { written[key] = value; };
    const std::vector<SProfileInfo> list = BuildProfileList();
    ASSERT_GE(list.size(), 6u);
    std::string firstName, info, secondInfo, secondName, typedAfterChange;
    std::vector<std::string> offered;
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "windows-media-962", qortest::ShotCheck::Drawn);
        char text[200] = "";
        pw::SendDlgItemMessage(dlg, 112, pw::LB_GETTEXT, static_cast<pw::WPARAM>(Selected(dlg, 112)), reinterpret_cast<pw::LPARAM>(text));
        firstName = text;
        // The video profiles, which the writer refuses, are not offered, nor a bitrate
        // the encoder refuses.
        for (int i = 0; i < pw::SendDlgItemMessage(dlg, 112, pw::LB_GETCOUNT, 0, 0); ++i) {
            char entry[200] = "";
            pw::SendDlgItemMessage(dlg, 112, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(entry));
            offered.push_back(entry);
        }
        info = pw::GetDlgItemString(dlg, 2861);
        EXPECT_EQ(Selected(dlg, 112), 0);
        EXPECT_FALSE(pw::IsWindowVisible(pw::GetDlgItem(dlg, 830)));
        pw::SetDlgItemText(dlg, 806, "Night Drive");
        pw::SetDlgItemText(dlg, 469, "The Band");
        // Another profile and back: its description shows, and the typed texts stay.
        const auto choose = [&](int row) {
            pw::SendDlgItemMessage(dlg, 112, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(112, pw::LBN_SELCHANGE),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 112)));
        };
        choose(1);
        secondInfo = pw::GetDlgItemString(dlg, 2861);
        char second[200] = "";
        pw::SendDlgItemMessage(dlg, 112, pw::LB_GETTEXT, 1, reinterpret_cast<pw::LPARAM>(second));
        secondName = second;
        typedAfterChange = pw::GetDlgItemString(dlg, 806) + "|" + pw::GetDlgItemString(dlg, 469);
        choose(0);
        Press(dlg, pw::IDOK);
    });
    CWMVExport e;
    ASSERT_EQ(e.Configure(nullptr, 0, 0), 0);
    std::vector<std::string> names;
    // Offered: the audio profiles the encoder takes; the 22 kbit/s stereo one at 32 kHz
    // is below what it writes (24 kbit/s at least there) and is left out.
    for (const SProfileInfo& p : list)
        if (!p.hasVideo && !(p.audio.nSamplesPerSec == 32000 && p.audio.nChannels == 2 && p.audio.nAvgBytesPerSec * 8 < 24000))
            names.push_back(p.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Audio 22 kbit/s (32 kHz, stereo)"), offered.end());
    EXPECT_EQ(offered.size(), names.size());
    for (const std::string& o : offered) EXPECT_EQ(o.find("Video"), std::string::npos) << o;
    EXPECT_EQ(firstName, names.front());
    EXPECT_EQ(e.Profile().name, names.front());
    EXPECT_EQ(info, e.Profile().description);
    EXPECT_EQ(e.clipTexts[0], "Night Drive");
    EXPECT_EQ(typedAfterChange, "Night Drive|The Band");
    for (const SProfileInfo& p : list)
        if (p.name == secondName) EXPECT_EQ(secondInfo, p.description);
    EXPECT_FALSE(secondName.empty());
    EXPECT_EQ(written["LastProfileName"], names.front());
    EXPECT_EQ(written["ClipAuthor"], "The Band");
    // Cancel: nothing written.
    written.clear();
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(e.Configure(nullptr, 0, 0), 0);  // the exporter keeps its profile
    EXPECT_TRUE(written.empty());
    // No profiles: OK stays disabled.
    bool okEnabled = true;
    CWMVExDlg empty(std::vector<SProfileInfo>{}, nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        okEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, pw::IDOK));
        Press(dlg, pw::IDCANCEL);
    });
    empty.DoModal();
    EXPECT_FALSE(okEnabled);
    hooks = saved;
}

// The dialog gathers its profiles when it opens: every entry of the program's list that
// has no video and a bitrate the encoder writes, and nothing else. A chosen row becomes
// the current profile, an index outside the list leaves it, and OK hands the current
// profile to the exporter.
TEST_F(ExportDialogsTest, TheWindowsMediaDialogRebuildsSelectsAndHandsOverTheCurrentProfile) {
    ExportDialogHooks& hooks = GetExportDialogHooks();
    const ExportDialogHooks saved = hooks;
    hooks.getSetting = [](const char*, const char*, const char* def) { return std::string(def); };
    hooks.writeSetting = [](const char*, const char*, const char*) {};
    std::vector<std::string> expected;
    for (const SProfileInfo& p : BuildProfileList())
        if (!p.hasVideo && plat::codec::WmaWriter::CanEncode(static_cast<int>(p.audio.nSamplesPerSec), p.audio.nChannels,
                                                               static_cast<int>(p.audio.nAvgBytesPerSec * 8)))
            expected.push_back(p.name);
    ASSERT_GE(expected.size(), 2u);
    std::sort(expected.begin(), expected.end());
    CWMVExDlg dialog;
    std::vector<std::string> offered;
    std::string rowName;
    int32_t rowIndex = -1, afterBadIndex = -1;
    int32_t badLow = 0, badHigh = 0, afterFirst = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        afterFirst = dialog.CurrentIndex();
        for (int i = 0; i < pw::SendDlgItemMessage(dlg, 112, pw::LB_GETCOUNT, 0, 0); ++i) {
            char entry[200] = "";
            pw::SendDlgItemMessage(dlg, 112, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(entry));
            offered.push_back(entry);
        }
        pw::SendDlgItemMessage(dlg, 112, pw::LB_SETCURSEL, 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(112, pw::LBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 112)));
        char text[200] = "";
        pw::SendDlgItemMessage(dlg, 112, pw::LB_GETTEXT, 1, reinterpret_cast<pw::LPARAM>(text));
        rowName = text;
        rowIndex = static_cast<int32_t>(pw::SendDlgItemMessage(dlg, 112, pw::LB_GETITEMDATA, 1, 0));
        badLow = dialog.SelectProfile(-1);
        badHigh = dialog.SelectProfile(static_cast<int32_t>(dialog.Profiles().size()));
        afterBadIndex = dialog.CurrentIndex();
        Press(dlg, pw::IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), pw::IDOK);
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(afterFirst, static_cast<int32_t>(std::find_if(dialog.Profiles().begin(), dialog.Profiles().end(),
                                                            [&](const SProfileInfo& p) { return p.name == expected.front(); }) -
                                               dialog.Profiles().begin()));
    EXPECT_EQ(rowIndex, afterBadIndex);
    EXPECT_EQ(badLow, READER_E_FAIL);
    EXPECT_EQ(badHigh, READER_E_FAIL);
    SProfileInfo current;
    EXPECT_EQ(dialog.GetCurrentProfile(nullptr), READER_E_POINTER);
    ASSERT_EQ(dialog.GetCurrentProfile(&current), 0);
    EXPECT_EQ(current.name, rowName);
    EXPECT_EQ(dialog.lastProfileName, rowName);
    // A dialog over no profiles has none current.
    CWMVExDlg none(std::vector<SProfileInfo>{}, nullptr);
    EXPECT_EQ(none.GetCurrentProfile(&current), READER_E_FAIL);
    // Through the exporter: the row chosen before OK is the profile it writes with.
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SendDlgItemMessage(dlg, 112, pw::LB_SETCURSEL, 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(112, pw::LBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 112)));
        Press(dlg, pw::IDOK);
    });
    CWMVExport e;
    ASSERT_EQ(e.Configure(nullptr, 0, 0), 0);
    EXPECT_EQ(e.Profile().name, expected[1]);
    hooks = saved;
}

// "WVX Configuration" from the settings dialog's "WVX Konfig..." button: the show texts
// start from the settings file (else their start values), the media file's location
// is editable with the web playlist on; OK hands the texts to the exporter, writes
// their keys, and the exported file's playlist carries them. With the web playlist off
// the location is disabled, and Cancel changes nothing.
TEST_F(ExportDialogsTest, TheWvxConfigurationEditsTheShowTextsOfThePlaylist) {
    static std::map<std::string, std::string> stored;
    stored = {{"webWVX", "1"}, {"ShowAuthor", "Stored Author"}};
    ExportDialogHooks& hooks = GetExportDialogHooks();
    const ExportDialogHooks saved = hooks;
    hooks.getSetting = [](const char*, const char* key, const char* def) {
        const auto it = stored.find(key);
        return it != stored.end() ? it->second : std::string(def);
    };
    hooks.writeSetting = [](const char*, const char* key, const char* value) {
        if (*value) stored[key] = value;
        else stored.erase(key);
    };
    std::map<int, std::string> shown;
    bool locationEnabled = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        // The button is kept hidden in the template; its command opens the configuration.
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(828, pw::BN_CLICKED),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 828)));
        h.Pump();
        Press(dlg, pw::IDOK);
    });
    h.AnswerModalWith([&](pw::HWND config) {
        qortest::Screenshot(h, config, "wvx-configuration-846", qortest::ShotCheck::Drawn);
        for (int id : {831, 832, 833, 834, 835, 837, 120, 838, 839}) shown[id] = pw::GetDlgItemString(config, id);
        locationEnabled = pw::IsWindowEnabled(pw::GetDlgItem(config, 831));
        pw::SetDlgItemText(config, 831, "mms://media.example/clips");
        pw::SetDlgItemText(config, 839, "Banner words");
        pw::SetDlgItemText(config, 120, "banner.gif");
        pw::SetDlgItemText(config, 834, "");
        Press(config, pw::IDOK);
    });
    CWMVExport e;
    ASSERT_EQ(e.Configure(nullptr, 0, 0), 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(locationEnabled);
    EXPECT_EQ(shown[831], "");
    EXPECT_EQ(shown[832], "Qorvane Clip");
    EXPECT_EQ(shown[833], "Qorvane Clip");
    EXPECT_EQ(shown[834], "Stored Author");
    EXPECT_EQ(shown[835], "(c) 2002");
    EXPECT_EQ(shown[839], "");
    EXPECT_EQ(e.showTexts[7], "mms://media.example/clips");
    EXPECT_EQ(e.showTexts[0], "Banner words");
    EXPECT_EQ(e.showTexts[4], "");
    EXPECT_EQ(e.showTexts[9], "Qorvane Clip");
    EXPECT_EQ(stored["ShowMediaRef"], "mms://media.example/clips");
    EXPECT_EQ(stored["BannerAbstract"], "Banner words");
    EXPECT_EQ(stored["BannerURL"], "banner.gif");
    EXPECT_EQ(stored.count("ShowAuthor"), 0u);  // emptied: the key is gone
    EXPECT_EQ(stored.count("ShowTitle"), 0u);   // the title has no key
    // The playlist written beside the exported file names the location and the banner.
    const std::string song = plat::os::ToWindowsPath(dir.File("clip.wma"));
    ASSERT_EQ(WriteWvxPlaylist(e, song, false), 0);
    std::ifstream f(dir.File("clip.wvx"), std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("<REF HREF = \"mms://media.example/clips/clip.wma\"/>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<BANNER HREF = \"banner.gif\">"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Banner words"), std::string::npos) << text.str();

    // Without the web playlist the location is disabled; Cancel keeps the texts.
    std::string texts[10];
    texts[3] = "kept";
    CWVXConfig config(texts, false);
    bool disabled = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        disabled = !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 831)) && !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 4001));
        EXPECT_EQ(pw::GetDlgItemString(dlg, 833), "kept");
        pw::SetDlgItemText(dlg, 833, "typed");
        Press(dlg, pw::IDCANCEL);
    });
    config.DoModal();
    EXPECT_TRUE(disabled);
    EXPECT_EQ(texts[3], "kept");
    hooks = saved;
}

// Without the Windows Media Audio encoder, Export Audio > Windows Media... says what is
// missing and goes no further (no file is asked for); so do the exporter's settings and a
// stored block.
TEST_F(ExportDialogsTest, WithoutTheWmaEncoderTheWindowsMediaExportSaysWhatIsMissing) {
    plat::codec::WmaWriter::HideEncoderForTest(true);
    ProjektInfo* pi = CreateDefaultProject(2, 0);
    ASSERT_NE(pi, nullptr);
    h.Pump();
    const size_t before = h.Modals().size();
    Command(33554);
    h.Pump();
    std::vector<std::string> texts;
    for (size_t i = before; i < h.Modals().size(); ++i) texts.push_back(h.Modals()[i].text);
    ASSERT_EQ(texts.size(), 1u);
    // It names what this machine lacks, not a Windows installer.
    EXPECT_NE(texts[0].find("needs the FFmpeg libraries with their WMA encoder (wmav2)"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find(".exe"), std::string::npos) << texts[0];
    std::unique_ptr<VideoExport2> e(CreateExporter(3));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Configure(nullptr, 1, 16), READER_E_FAIL);
    std::vector<uint8_t> block(kWmvSettingsBytes, 0);
    EXPECT_EQ(e->SetSettings(block.data(), kWmvSettingsBytes), READER_E_FAIL);
    EXPECT_EQ(e->GetDescription(nullptr, nullptr), WMV_E_NOTREADY);
    EXPECT_EQ(h.Modals().size(), before + 3);
    plat::codec::WmaWriter::HideEncoderForTest(false);
    // With the encoder the quiet choice is ready again.
    EXPECT_EQ(e->Configure(nullptr, 1, 16), 0);
}

// Choosing a codec in "Choose Wave Codec" shows its driver: the long name, the version
// and licence of the library behind it (as ffmpeg reports them) and what it does; OK
// takes the codec and its format.
TEST_F(ExportDialogsTest, TheWaveCodecDialogShowsTheCodecsDriver) {
    const std::string help = qortest::Shell("ffmpeg -hide_banner -h encoder=adpcm_ima_wav 2>&1 | head -1");
    const size_t open = help.find('['), close = help.find(']');
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << help;
    const std::string longName = help.substr(open + 1, close - open - 1);
    // "libavcodec     59. 37.100 / ...": the version as the driver text writes it.
    int major = 0, minor = 0, micro = 0;
    ASSERT_EQ(std::sscanf(qortest::Shell("ffmpeg -version | grep '^libavcodec'").c_str(), "libavcodec %d. %d.%d", &major,
                          &minor, &micro),
              3);
    char version[32];
    std::snprintf(version, sizeof version, "Version %d.%02d.%03d", major, minor, micro);
    CACMExport e;
    const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
    e.SetFormat(&source, 0);
    std::string codec, driver, description, format;
    h.AnswerModalWith([&](pw::HWND dlg) {
        for (int row = 0; row < static_cast<int>(pw::SendDlgItemMessage(dlg, 483, pw::CB_GETCOUNT, 0, 0)); ++row) {
            char text[128] = "";
            pw::SendDlgItemMessage(dlg, 483, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(text));
            if (std::string(text).find("IMA") == std::string::npos) continue;
            pw::SendDlgItemMessage(dlg, 483, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, (static_cast<uint32_t>(pw::CBN_SELCHANGE) << 16) | 483,
                            reinterpret_cast<intptr_t>(pw::GetDlgItem(dlg, 483)));
            codec = text;
        }
        driver = pw::GetDlgItemString(dlg, 252);
        description = pw::GetDlgItemString(dlg, 102);
        format = pw::GetDlgItemString(dlg, 565);
        Press(dlg, pw::IDOK);
    });
    ASSERT_EQ(e.Configure(nullptr, 0, 0), 0);
    ASSERT_FALSE(codec.empty());
    EXPECT_EQ(driver.substr(0, driver.find('\n')), longName + " (libavcodec)") << driver;
    EXPECT_NE(driver.find(std::string("\n") + version + "\n\nLicence: "), std::string::npos) << driver << " / " << version;
    EXPECT_EQ(description, "Encodes 16-bit PCM as " + codec + ".");
    EXPECT_EQ(e.Target().wFormatTag, 0x11);
    EXPECT_NE(e.CodecDriver(), 0);
}

}  // namespace
