// Burning a project through the program: Make CD from the CD/DVD menu, "&Write" in the
// recording options, the image recorder writing x.bin and x.cue; the CUE's times
// against the TOC, the BIN's audio against the program's own render of the CD range
// frame by frame, and the image read back through libcdio as a disc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "EndToEndSupport.h"
#include "app/SongWindowFixture.h"
#include "storage/AudioFileHooks.h"
#include "storage/OpenAudio.h"
#include "app/cd/CdBurn.h"
#include "app/cd/CdCommands.h"
#include "cd/CdMarkers.h"
#include "cd/CdRecorder.h"
#include "cd/TocText.h"
#include "edit/Bouncing.h"
#include "edit/Exporters.h"
#include "edit/MarkerLists.h"
#include "engine/AppServices.h"
#include "platform/cdio/AudioDisc.h"
#include "platform/os/Path.h"
#include "platform/win/Messages.h"

using namespace plat::win;

namespace {

struct CdBurnTest : SongWindowFixture {
    std::vector<std::string> messages;
    AppHooks saved;
    void SetUp() override {
        SongWindowFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        OpenSong();
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDRECORDER");
        ForgetRecorderList();
        SongWindowFixture::TearDown();
    }
    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
    }
};

TEST_F(CdBurnTest, MakeCdBurnsTheProjectOnTheFlyToABinCueImage) {
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    // Track 1 at 0, track 2 (with an ISRC and pre-emphasis) at 5 s, the end at 10 s.
    v->pi_Length = std::max(v->pi_Length, 10 * 44100);
    NewCdMarker(v, 0, "First", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* second = NewCdMarker(v, 0, "Second", 5 * 44100, 1, 0, 1, 0, 0);
    ASSERT_NE(second, nullptr);
    SetMarkerIsrc(second, "DEA001200001");
    second->mle_Flags |= MLE_PREEMPHASIS;
    NewCdMarker(v, 3, "", 10 * 44100, 1, 0, 1, 0, 0);
    std::snprintf(v->pi_CdTexts[0], sizeof v->pi_CdTexts[0], "%s", "4006381333931");
    int dialogs = 0;
    h.AnswerModalWith([&](HWND dlg) {
        ++dialogs;
        EXPECT_EQ(GetWindowString(dlg), "Make CD");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    h.AnswerModalWith([&](HWND dlg) {
        ++dialogs;
        EXPECT_EQ(GetWindowString(dlg), "Recording Options");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Command(33183);
    EXPECT_EQ(dialogs, 2);
    const std::vector<uint8_t> bin = Bytes(base + ".bin");
    const std::vector<uint8_t> cueBytes = Bytes(base + ".cue");
    const std::string cue(cueBytes.begin(), cueBytes.end());
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    // Disc times: track 1 at 00:02:00 (the image starts there), track 2 at 5 s + 2 s.
    EXPECT_NE(cue.find("CATALOG 4006381333931"), std::string::npos) << cue;
    EXPECT_NE(cue.find("TRACK 01 AUDIO"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 01 00:00:00"), std::string::npos) << cue;
    EXPECT_NE(cue.find("ISRC DEA001200001"), std::string::npos) << cue;
    EXPECT_NE(cue.find("FLAGS DCP PRE"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 01 00:05:00"), std::string::npos) << cue;
    EXPECT_EQ(bin.size() % 2352, 0u);
    EXPECT_GE(bin.size() / 2352, static_cast<size_t>(10 * 75 + 1)) << cue;
    // The program's render of the CD range, frame by frame.
    RangeInfo saved = v->pi_RangeInfo;
    v->pi_RangeInfo.ri_Left = v->pi_CdStartOffset;
    v->pi_RangeInfo.ri_Right = GetCdEnd(v);
    std::string path = dir.File("ref.wav");
    BouncingIntern(v, 0, 0, 1, 0, 0, &path, 1, nullptr, EXPORT_WAV, nullptr, 0,
                   BOUNCE_KEEP_RANGE | BOUNCE_NO_REDRAW | BOUNCE_NO_UNDO, 44100);
    v->pi_RangeInfo = saved;
    const std::vector<uint8_t> ref = Bytes(plat::os::ToLocalPath(path));
    ASSERT_GT(ref.size(), 44u);
    const size_t frames = (ref.size() - 44) / 4;
    ASSERT_LE(frames * 4, bin.size());
    size_t differing = 0;
    for (size_t i = 0; i < frames * 4; ++i) differing += bin[i] != ref[44 + i];
    EXPECT_EQ(differing, 0u);
    for (size_t i = frames * 4; i < bin.size(); ++i) ASSERT_EQ(bin[i], 0) << i;
    // The image read back as a disc: two tracks at the CUE's sectors, the ISRC, the
    // catalog and the audio.
    plat::cdio::AudioDisc disc;
    ASSERT_TRUE(disc.Open(base + ".cue")) << disc.Error();
    ASSERT_EQ(disc.Tracks().size(), 2u);
    EXPECT_EQ(disc.Tracks()[0].start, 0);
    EXPECT_EQ(disc.Tracks()[1].start, 5 * 75);
    EXPECT_TRUE(disc.Tracks()[1].preEmphasis);
    EXPECT_EQ(disc.Isrc(2), "DEA001200001");
    EXPECT_EQ(disc.Catalog(), "4006381333931");
    std::vector<uint8_t> sectors(2352 * 75);
    ASSERT_TRUE(disc.ReadAudio(5 * 75, 75, sectors.data()));
    EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), bin.begin() + 5 * 75 * 2352));
    // The burn report names the result.
    bool reported = false;
    for (const std::string& m : messages) reported |= m.find("1 CDs successfully completed") != std::string::npos;
    EXPECT_TRUE(reported) << ::testing::PrintToString(messages);
}

// A project of one sox-made stereo file at the start, burned to an image: the BIN holds
// the file's samples, every channel, then silence to the CD's end; cd-info reads the
// CUE's tracks and catalog (it shows no ISRCs of an image; libcdio reads them in the
// test above); bchunk's tracks joined are the BIN's audio.
struct CdBurnSourceTest : StartedAppFixture {
    AppHooks saved;
    std::vector<std::string> messages;
    void SetUp() override {
        StartedAppFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDRECORDER");
        ForgetRecorderList();
        StartedAppFixture::TearDown();
    }
};

TEST_F(CdBurnSourceTest, TheImageHoldsTheSourceSamplesAndReadsBackWithCdInfoAndBchunk) {
    const std::string wav = dir.File("a.wav");
    // 9 s: sine left, noise right (the channels differ).
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 9 sine 441 whitenoise vol 0.4"));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("disc.VIP", 1, 10000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* made = CreateProjekt(&r);
    ASSERT_NE(made, nullptr);
    made->pi_RangeInfo.ri_Left = 0;
    made->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(wav).c_str(), nullptr, OPEN_HD, 1, nullptr, made, nullptr, 1), nullptr);
    made->pi_RangeInfo.ri_Left = made->pi_RangeInfo.ri_Right = 0;
    made->pi_Length = 9 * 44100;
    ASSERT_EQ(GetAudioFileHooks().saveProjektFile(made, (folder + "disc.VIP").c_str()), 1);
    DeleteProjekt(made);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "disc.VIP");
    ASSERT_NE(v, nullptr);
    NewCdMarker(v, 0, "First", 0, 1, 0, 1, 0, 0);
    MarkerListEntry* second = NewCdMarker(v, 0, "Second", 5 * 44100, 1, 0, 1, 0, 0);
    ASSERT_NE(second, nullptr);
    SetMarkerIsrc(second, "DEA001200001");
    NewCdMarker(v, 3, "", 9 * 44100, 1, 0, 1, 0, 0);
    std::snprintf(v->pi_CdTexts[0], sizeof v->pi_CdTexts[0], "%s", "4006381333931");
    const std::string base = dir.File("x");
    setenv("QOR_CDRECORDER", ("image:" + base).c_str(), 1);
    ForgetRecorderList();
    h.AnswerModal(pw::IDOK);  // Make CD
    h.AnswerModal(pw::IDOK);  // Recording Options: Write
    plat::win::SendMessage(GetMainFrame()->Handle(), plat::win::WM_COMMAND, 33183, 0);
    h.Pump();
    const std::vector<uint8_t> bin = CdBurnTest::Bytes(base + ".bin");
    ASSERT_FALSE(bin.empty()) << ::testing::PrintToString(messages);
    // The source's samples, then silence: the end marker and the TOC's end each snap
    // up by a frame (a position on the grid goes to the next frame), so 9 s of audio
    // take 677 frames.
    const std::string raw = dir.File("a.raw");
    ASSERT_TRUE(qortest::Sox(qortest::Quote(wav) + " -t raw " + qortest::Quote(raw)));
    const std::vector<uint8_t> src = CdBurnTest::Bytes(raw);
    ASSERT_EQ(src.size(), 9u * 44100u * 4u);
    EXPECT_EQ(bin.size() / 2352, 9u * 75u + 2u);
    ASSERT_GE(bin.size(), src.size());
    size_t differing[2] = {0, 0};
    for (size_t i = 0; i + 1 < src.size(); i += 2) differing[(i / 2) % 2] += bin[i] != src[i] || bin[i + 1] != src[i + 1];
    EXPECT_EQ(differing[0], 0u);
    EXPECT_EQ(differing[1], 0u);
    for (size_t i = src.size(); i < bin.size(); ++i) ASSERT_EQ(bin[i], 0) << i;
    if (!qortest::Shell("command -v cd-info").empty()) {
        const std::string info = qortest::Shell("cd-info --no-device-info --no-cddb --cue-file " + qortest::Quote(base + ".cue") + " 2>&1");
        EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("  2: 00:07:00  000375 audio"), std::string::npos) << info;
        EXPECT_NE(info.find("4006381333931"), std::string::npos) << info;
    }
    if (!qortest::Shell("command -v bchunk").empty()) {
        qortest::Shell("cd " + qortest::Quote(dir.Path()) + " && bchunk -w x.bin x.cue track >/dev/null 2>&1");
        std::vector<uint8_t> joined;
        for (const char* t : {"track01.wav", "track02.wav"}) {
            const std::vector<uint8_t> w = CdBurnTest::Bytes(dir.File(t));
            ASSERT_GT(w.size(), 44u) << t;
            joined.insert(joined.end(), w.begin() + 44, w.end());
        }
        EXPECT_TRUE(joined == bin) << joined.size() << " " << bin.size();
    }
}

}  // namespace
