// The bounce options dialog opened as the user opens it: its picture, the enabling
// rules of its choices, presets through the dialog, OK's checks; and the converter
// quality dialog over its option word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/bounce/BounceDialog.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "media/MPEGExport.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

class BounceDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GetAppHooks();
        ResetEngineSettings();
        project = std::make_unique<ProjektInfo>();
        project->pi_SampleRate = 48000;
        project->pi_Length = 480000;
        project->pi_Kind = 2;
        std::snprintf(project->pi_Name, sizeof project->pi_Name, "%s", "Song.VIP");
    }
    void TearDown() override {
        InstallAppHooks(saved);
        ResetEngineSettings();
    }
    void Shot(pw::HWND h, const std::string& name) { qortest::Screenshot(harness, h, name, qortest::ShotCheck::Drawn); }
    void Click(pw::HWND dlg, int id) { harness.Click(harness.Centre(pw::GetDlgItem(dlg, id))); }
    static bool On(pw::HWND dlg, int id) { return pw::IsDlgButtonChecked(dlg, id) == pw::BST_CHECKED; }
    static bool Enabled(pw::HWND dlg, int id) { return pw::IsWindowEnabled(pw::GetDlgItem(dlg, id)); }
    pw::Harness harness;
    AppHooks saved;
    std::unique_ptr<ProjektInfo> project;
    qortest::ScratchDir dir;
};

TEST_F(BounceDialogTest, ShowsTheChoicesAndTheEnablingRulesFollowThem) {
    CBouncing d(129);
    d.project = project.get();
    d.c.sampleRate = 48000;
    d.c.range = 2;
    d.c.bit24 = 1;
    d.c.generate = 1;
    std::string rate, caption;
    bool complete = false, bit24 = false, exclTrackOn = false, generateOff = false, surroundOff = false;
    bool exclTrackAfterWave = true;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        Shot(dlg, "bounce-129");
        rate = pw::GetDlgItemString(dlg, 3816);
        complete = On(dlg, 156);
        bit24 = On(dlg, 1168);
        exclTrackOn = Enabled(dlg, 272);
        // "Only a Wave Project": no track-effect exclusion, both exclusions cleared.
        Click(dlg, 562);
        exclTrackAfterWave = Enabled(dlg, 272) || On(dlg, 271);
        // "bounce selected": the generate group goes, surround stays off.
        Click(dlg, 158);
        generateOff = !Enabled(dlg, 562) && !Enabled(dlg, 3858) && !Enabled(dlg, 1064);
        surroundOff = !On(dlg, 557) && !Enabled(dlg, 557);
        // The surround panel opens to the right.
        pw::RECT before{}, after{};
        pw::GetWindowRect(dlg, &before);
        Click(dlg, 4178);
        pw::GetWindowRect(dlg, &after);
        EXPECT_GT(after.right - after.left, before.right - before.left);
        Shot(dlg, "bounce-129-surround");
        Click(dlg, pw::IDOK);
    });
    EXPECT_EQ(d.DoModal(), pw::IDOK);
    EXPECT_EQ(rate, "48000");
    EXPECT_TRUE(complete);
    EXPECT_TRUE(bit24);
    EXPECT_TRUE(exclTrackOn);
    EXPECT_FALSE(exclTrackAfterWave);
    EXPECT_TRUE(generateOff);
    EXPECT_TRUE(surroundOff);
    EXPECT_EQ(d.c.range, 3);
    EXPECT_EQ(d.c.generate, 0);
    EXPECT_EQ(d.c.bit24, 1);
    EXPECT_EQ(d.c.sampleRate, 48000);
}

// "Create DVD Audio" handed its files to a Windows program: the choice and its
// Path... button are greyed and off, also when the settings had it on.
TEST_F(BounceDialogTest, CreateDvdAudioAndItsProgramPathAreGreyed) {
    GetEngineSettings().Flags7 = 0x1;
    CBouncing d(129);
    d.project = project.get();
    d.c.sampleRate = 48000;
    bool dvdOn = true, dvdEnabled = true, pathEnabled = true, videoEnabled = false;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        dvdOn = On(dlg, 578);
        dvdEnabled = Enabled(dlg, 578);
        pathEnabled = Enabled(dlg, 579);
        videoEnabled = Enabled(dlg, 580);
        Click(dlg, pw::IDOK);
    });
    EXPECT_EQ(d.DoModal(), pw::IDOK);
    EXPECT_FALSE(dvdOn);
    EXPECT_FALSE(dvdEnabled);
    EXPECT_FALSE(pathEnabled);
    EXPECT_TRUE(videoEnabled);
    EXPECT_EQ(GetEngineSettings().Flags7 & 0x1u, 0u);
}

// "Save in new Format": the project's name in the caption, the RAM project choice.
TEST_F(BounceDialogTest, SaveInNewFormatVariant) {
    CBouncing d(2166);
    d.project = project.get();
    d.newFormatMode = true;
    std::string caption;
    bool ram = false;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        Shot(dlg, "bounce-2166");
        char buf[300];
        pw::GetWindowText(dlg, buf, sizeof buf);
        caption = buf;
        Click(dlg, 660);
        ram = On(dlg, 660);
        Click(dlg, pw::IDOK);
    });
    EXPECT_EQ(d.DoModal(), pw::IDOK);
    EXPECT_EQ(caption, "Save in new Format \"Song.VIP\"");
    EXPECT_TRUE(ram);
    EXPECT_EQ(d.ramResult, 1);
    EXPECT_EQ(d.chosenFormat, 0);
}

TEST_F(BounceDialogTest, PresetsThroughTheDialog) {
    const std::string path = plat::os::ToWindowsPath(dir.File("mine.bou"));
    CBouncing d(129);
    d.project = project.get();
    bool mono = false, sixteen = false, loaded = false;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 108);   // Mono mixdown
        Click(dlg, 1169);  // 32 Bit Float
        EXPECT_TRUE(d.SaveBouncePreset(path));
        Click(dlg, 107);
        std::ofstream(dir.File("twenty.bou")) << "[Bounce]\r\nVersion=1001\r\nStereo=3\r\nBitresolution=20\r\n";
        loaded = d.LoadBouncePreset(plat::os::ToWindowsPath(dir.File("twenty.bou")));
        mono = On(dlg, 108);
        sixteen = On(dlg, 105);
        Click(dlg, pw::IDCANCEL);
    });
    d.DoModal();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(mono);
    EXPECT_TRUE(sixteen);
    const std::string text = qortest::ReadWholeFile(dir.File("mine.bou"));
    EXPECT_NE(text.find("Stereo=3"), std::string::npos);
    EXPECT_NE(text.find("Bitresolution=32"), std::string::npos);
}

// A preset's format settings go to the encoder of its kind, bounded by what that
// encoder keeps: an AIFF preset of 24 bits makes the AIFF encoder write 24 bits and
// the format text say so; a block larger than the encoder keeps is left out; the
// encoder's settings are saved with the next preset.
TEST_F(BounceDialogTest, PresetFormatSettingsGoToTheEncoderOfTheirKind) {
    auto preset = [&](const std::string& name, const std::vector<uint8_t>& block) {
        std::ofstream(dir.File(name + ".bou"))
            << "[Bounce]\r\nVersion=1001\r\nFormatOptions=2\r\n[FormatPersist]\r\nFormatPersistLen=" << block.size()
            << "\r\nFormatType=5\r\n";
        std::ofstream bof(dir.File(name + ".bof"), std::ios::binary);
        bof.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        return plat::os::ToWindowsPath(dir.File(name + ".bou"));
    };
    const std::string aiff24 = preset("aiff24", {24, 0, 0, 0});
    const std::string tooBig = preset("big", std::vector<uint8_t>(64, 24));
    CBouncing d(129);
    d.project = project.get();
    std::string text24, textBig;
    AudioExporter* encoder24 = nullptr;
    bool bigHasEncoder = true;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_TRUE(d.LoadBouncePreset(aiff24));
        encoder24 = d.encoder.get();
        text24 = pw::GetDlgItemString(dlg, 663);
        EXPECT_TRUE(d.SaveBouncePreset(plat::os::ToWindowsPath(dir.File("again.bou"))));
        d.encoder.reset();
        d.encoderKind = -1;
        EXPECT_TRUE(d.LoadBouncePreset(tooBig));
        bigHasEncoder = d.encoder != nullptr;
        textBig = pw::GetDlgItemString(dlg, 663);
        Click(dlg, pw::IDCANCEL);
    });
    d.DoModal();
    ASSERT_NE(encoder24, nullptr);
    EXPECT_EQ(text24, "AIFF 24 Bit");
    EXPECT_FALSE(bigHasEncoder);
    EXPECT_EQ(textBig, "AIFF 32 Bit Float");  // a fresh encoder takes the project's bounce format
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("again.bof")), std::string("\x18\0\0\0", 4));
}

// An MP3 preset's settings block (bitrate, channel mode) goes to the MP3 exporter: the
// format text says so and the next preset saves the same block.
TEST_F(BounceDialogTest, AnMp3PresetRestoresTheExportersSettings) {
    const int32_t bitrate = Mp3Bitrate;
    const uint8_t block[12] = {192, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0};
    std::ofstream(dir.File("mp3.bou")) << "[Bounce]\r\nVersion=1001\r\nFormatOptions=1\r\n[FormatPersist]\r\nFormatPersistLen=12\r\nFormatType=1\r\n";
    std::ofstream(dir.File("mp3.bof"), std::ios::binary).write(reinterpret_cast<const char*>(block), 12);
    CBouncing d(129);
    d.project = project.get();
    std::string text;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_TRUE(d.LoadBouncePreset(plat::os::ToWindowsPath(dir.File("mp3.bou"))));
        text = pw::GetDlgItemString(dlg, 663);
        EXPECT_TRUE(d.SaveBouncePreset(plat::os::ToWindowsPath(dir.File("again.bou"))));
        Click(dlg, pw::IDCANCEL);
    });
    d.DoModal();
    EXPECT_EQ(text, "MP3 192 kBit/s Mono");
    EXPECT_EQ(Mp3Bitrate, 192);
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("again.bof")), std::string(reinterpret_cast<const char*>(block), 12));
    Mp3Bitrate = bitrate;
}

TEST_F(BounceDialogTest, QualityDialogSetsTheOptionWord) {
    EXPECT_EQ(QualityFromFlags6(0), 3);
    EXPECT_EQ(QualityFromFlags6(0x1000), 2);
    EXPECT_EQ(QualityFromFlags6(0x3000), 4);
    EXPECT_EQ(QualityFromFlags6(0x7000), 5);
    EXPECT_EQ(Flags6WithQuality(0x7001, 3), 0x1u);
    EXPECT_EQ(Flags6WithQuality(0, 5), 0x4000u);
    GetEngineSettings().Flags6 = 0x2000;
    bool shown = false;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        Shot(dlg, "bounce-quality-726");
        shown = On(dlg, 474);
        Click(dlg, 472);
        Click(dlg, pw::IDOK);
    });
    EXPECT_TRUE(RunSamplerateQualityDialog(nullptr));
    EXPECT_TRUE(shown);
    EXPECT_EQ(GetEngineSettings().Flags6 & 0x7000u, 0x1000u);
}

}  // namespace
