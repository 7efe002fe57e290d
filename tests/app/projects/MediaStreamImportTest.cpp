// Media files no reader takes, chosen with File > Load Audio file in the started
// program, become new wave projects: a Windows Media file (ffmpeg's wmav2) of its told
// length, marked as such, equal to ffmpeg's decode, its own path refused as the target;
// a FLAC stream that does not tell its length grows the project to all of its frames;
// an abort at half keeps half; a cut file says where it is cut and is not converted
// under the whole one's name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "app/settings/SettingsFileKinds.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Broadcast.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace {

std::string Win(const std::string& local) { return plat::os::ToWindowsPath(local); }

std::vector<int16_t> Pcm16(const std::string& command) {
    const std::string raw = qortest::Shell(command + " 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

int32_t g_abortAt = 0;
void AbortAtHalf(int32_t value, const ProgressPart*) {
    if (g_abortAt && value >= g_abortAt) KeepRunning = 0;
}

// The free-space check of new wave files: the first call answers "not enough, the
// user wants another place" and notes the name it was asked about; later calls check.
int (*g_realSpaceCheck)(ProjektRequest*) = nullptr;
int g_spaceCalls = 0;
std::string g_shortName;
int ShortOnceSpaceCheck(ProjektRequest* req) {
    if (++g_spaceCalls == 1) {
        g_shortName = req->pr_Sample.sr_Name ? req->pr_Sample.sr_Name : "";
        return 2;
    }
    return g_realSpaceCheck ? g_realSpaceCheck(req) : 1;
}

struct MediaStreamImportTest : StartedAppFixture {
    void SetUp() override {
        StartedAppFixture::SetUp();
        h.Advance(1100);  // the splash window closes
        ASSERT_EQ(qortest::Shell("sox -r 44100 -c 2 -b 16 -n " + dir.File("src.wav") +
                                 " synth 10 sine 440 sine 660 gain -6 >/dev/null 2>&1; echo $?"),
                  "0\n");
    }
    void TearDown() override {
        if (g_realSpaceCheck) GetProjektHooks().checkDiskSpace = g_realSpaceCheck;
        g_realSpaceCheck = nullptr;
        GetProgressHooks().setStatusProgress = nullptr;
        g_abortAt = 0;
        StartedAppFixture::TearDown();
    }
    void Make(const std::string& args, const std::string& out) {
        ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -i " + dir.File("src.wav") + " " + args + " " + out +
                                 " >/dev/null 2>&1; echo $?"),
                  "0\n");
    }
    // Load Audio file with the source typed, then the conversion's target.
    ProjektInfo* Load(const std::string& source, const std::string& target) {
        h.AnswerFileDialog(Win(source));
        h.AnswerFileDialog(Win(target));
        Command(32983);
        return GI->gi_CurrentProject;
    }
    std::vector<int16_t> Frames(ProjektInfo* pi) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<int16_t> got(static_cast<size_t>(pi->pi_Length) * 2);
        EXPECT_EQ(ReadPosition(t, got.data(), static_cast<int64_t>(got.size() * 2), 0), 1);
        return got;
    }
};

TEST_F(MediaStreamImportTest, AWindowsMediaFileBecomesAWaveProjectOfItsLength) {
    const std::string wma = dir.File("talk.wma");
    Make("-c:a wmav2 -b:a 192k", wma);
    const std::vector<int16_t> ref = Pcm16("ffmpeg -v error -i " + wma + " -f s16le -");
    // New wave files carry a Broadcast Wave description when one is set up.
    BroadcastSettings& bwf = GetBroadcastSettings();
    const BroadcastSettings keptBwf = bwf;
    bwf.BroadcastDescription = "Interview";
    // The source's own path as the target is refused, and the dialog asks again.
    h.AnswerFileDialog(Win(wma));
    h.AnswerFileDialog(Win(wma));
    h.AnswerModalKey(0x0D);
    h.AnswerFileDialog(Win(dir.File("talk.wav")));
    Command(32983);
    bwf = keptBwf;
    ProjektInfo* pi = GI->gi_CurrentProject;
    ASSERT_NE(pi, nullptr);
    bool refused = false;
    for (const auto& m : h.Modals()) refused = refused || m.text.find("same path") != std::string::npos;
    EXPECT_TRUE(refused);
    EXPECT_NE(std::string(GetProjektFileName(pi)).find("talk"), std::string::npos);
    EXPECT_NEAR(pi->pi_Length, 441000, 2048);
    EXPECT_TRUE(pi->pi_SampleFlags & 0x800000u);
    EXPECT_FALSE(pi->pi_SampleFlags & 0x20000000u);
    // The Broadcast Wave coding history names the conversion.
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_TRUE(first && first->si_Extension && (first->si_TrackFlags2 & TF2_BWF));
    ASSERT_NE(first->si_Extension->se_CodingHistory, nullptr);
    EXPECT_NE(std::string(first->si_Extension->se_CodingHistory).find("\r\nACM codec 44100Hz 16Bit Stereo - Qorvane"),
              std::string::npos)
        << first->si_Extension->se_CodingHistory;
    const std::vector<int16_t> got = Frames(pi);
    ASSERT_GE(ref.size(), got.size() - 4096);
    int worst = 0;
    for (size_t i = 0; i < got.size() && i < ref.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, 1);
    // The told length is cut to what the stream held, in the wave file too.
    CloseProjekt(pi, 0);
    h.Pump();
    EXPECT_EQ(Pcm16("sox " + dir.File("talk.wav") + " -t raw -"), got);
}

// The conversion's file dialog suggests the source's name with the first free
// two-digit number of the import folder; when the disk check finds too little space
// and the user wants another place, the dialog asks again and the project is made there.
TEST_F(MediaStreamImportTest, TheTargetIsSuggestedNumberedAndAskedAgainWhenSpaceIsShort) {
    SetFileKindFolder(17, nullptr, (Win(dir.Path()) + "\\").c_str());
    const std::string wma = dir.File("voice.take7.wma");
    Make("-t 2 -c:a wmav2 -b:a 128k", wma);
    ASSERT_EQ(qortest::Shell("echo taken > " + dir.File("voice.take01.WAV") + "; echo $?"), "0\n");
    const std::vector<int16_t> ref = Pcm16("ffmpeg -v error -i " + wma + " -f s16le -");
    g_realSpaceCheck = GetProjektHooks().checkDiskSpace;
    ASSERT_NE(g_realSpaceCheck, nullptr);
    g_spaceCalls = 0;
    GetProjektHooks().checkDiskSpace = ShortOnceSpaceCheck;
    std::string suggested;
    h.AnswerFileDialog(Win(wma));
    h.AnswerModalWith([&](plat::win::HWND dlg) {
        char name[512] = {};
        plat::win::GetWindowText(plat::win::GetDlgItem(dlg, plat::win::kFdName), name, sizeof name);
        suggested = name;
        plat::win::SetDlgItemText(dlg, plat::win::kFdName, Win(dir.File("first.wav")).c_str());
        h.Click(h.Centre(plat::win::GetDlgItem(dlg, plat::win::IDOK)));
    });
    h.AnswerFileDialog(Win(dir.File("second.wav")));
    Command(32983);
    EXPECT_EQ(suggested, "voice.take02.WAV");
    EXPECT_EQ(g_spaceCalls, 2);
    EXPECT_NE(g_shortName.find("first"), std::string::npos) << g_shortName;
    ProjektInfo* pi = GI->gi_CurrentProject;
    ASSERT_NE(pi, nullptr);
    EXPECT_NE(std::string(GetProjektFileName(pi)).find("second"), std::string::npos) << GetProjektFileName(pi);
    const std::vector<int16_t> got = Frames(pi);
    ASSERT_LE(got.size(), ref.size());
    ASSERT_GE(got.size() + 4096, ref.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, 1);
    EXPECT_FALSE(plat::os::PathExists(dir.File("first.wav")));
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(MediaStreamImportTest, AStreamWithoutALengthGrowsTheProjectToAllItsFrames) {
    // Written to a pipe, the FLAC stream does not tell its length.
    const std::string flac = dir.File("piped.flac");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -i " + dir.File("src.wav") + " -c:a flac -f flac - > " + flac + "; echo $?"), "0\n");
    ProjektInfo* pi = Load(flac, dir.File("piped.wav"));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, 441000);
    const std::vector<int16_t> src = Pcm16("sox " + dir.File("src.wav") + " -t raw -");
    EXPECT_EQ(Frames(pi), src);
    CloseProjekt(pi, 0);
    h.Pump();
    EXPECT_EQ(Pcm16("sox " + dir.File("piped.wav") + " -t raw -"), src);
}

// File > Import Audio of an MP3 converts it into the new project's own WAV file: the
// project equals ffmpeg's decode of the file, frame for frame (within one step of
// rounding), and no longer reads the MP3.
TEST_F(MediaStreamImportTest, ImportAudioConvertsAnMp3IntoTheProjectsWave) {
    const std::string mp3 = dir.File("song.mp3");
    Make("-t 3 -c:a libmp3lame -b:a 192k", mp3);
    const std::vector<int16_t> ref = Pcm16("ffmpeg -v error -i " + mp3 + " -f s16le -");
    h.AnswerFileDialog(Win(mp3));
    h.AnswerFileDialog(Win(dir.File("song.wav")));
    Command(32803);
    ProjektInfo* pi = GI->gi_CurrentProject;
    ASSERT_NE(pi, nullptr);
    EXPECT_NE(std::string(GetProjektFileName(pi)).find("song"), std::string::npos);
    EXPECT_FALSE(pi->pi_SampleFlags & 0x20000000u);
    const std::vector<int16_t> got = Frames(pi);
    ASSERT_EQ(got.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, 1);
    // Closed, the project leaves the WAV file sox reads as the same frames.
    CloseProjekt(pi, 0);
    h.Pump();
    EXPECT_EQ(Pcm16("sox " + dir.File("song.wav") + " -t raw -"), got);
}

// A FLAC file cut in half, chosen with Load Audio file: the message names the file and
// the byte where it is cut, what decodes opens from "<target>.cut.wav", and nothing
// stands under the target's own name, nor a temporary; the source keeps its bytes.
TEST_F(MediaStreamImportTest, ACutFlacSaysWhereItIsCutAndIsNotConvertedUnderTheWholeName) {
    const std::string whole = dir.File("whole.flac"), flac = dir.File("take.flac");
    Make("-c:a flac", whole);
    const std::string bytes = qortest::ReadWholeFile(whole);
    {
        std::ofstream out(flac, std::ios::binary);
        out << bytes.substr(0, bytes.size() / 2);
    }
    h.AnswerFileDialog(Win(flac));
    h.AnswerFileDialog(Win(dir.File("take.wav")));
    h.AnswerModalKey(0x0D);  // the message
    Command(32983);
    ProjektInfo* pi = GI->gi_CurrentProject;
    ASSERT_NE(pi, nullptr);
    bool named = false;
    for (const auto& m : h.Modals())
        named = named || (m.text.find("take.flac is cut at byte " + std::to_string(bytes.size() / 2) + ": ") != std::string::npos &&
                          m.text.find("take.cut.wav") != std::string::npos);
    EXPECT_TRUE(named);
    EXPECT_GT(pi->pi_Length, 0);
    EXPECT_LT(pi->pi_Length, 441000 * 3 / 4);
    EXPECT_NE(std::string(GetProjektFileName(pi)).find("take.cut"), std::string::npos) << GetProjektFileName(pi);
    EXPECT_FALSE(plat::os::PathExists(dir.File("take.wav")));
    EXPECT_FALSE(plat::os::PathExists(dir.File("take.wav.part")));
    EXPECT_EQ(qortest::ReadWholeFile(flac), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(MediaStreamImportTest, AnAbortAtHalfKeepsHalf) {
    const std::string wma = dir.File("half.wma");
    Make("-c:a wmav2 -b:a 128k", wma);
    // The progress counts 2 per 1000 values: 441000 stereo frames are 1764 steps.
    g_abortAt = 882;
    GetProgressHooks().setStatusProgress = AbortAtHalf;
    ProjektInfo* pi = Load(wma, dir.File("half.wav"));
    ASSERT_NE(pi, nullptr);
    EXPECT_NEAR(pi->pi_Length, 220500, 500);
}

}  // namespace

// A current project flagged for one conversion folder asks for the folder once (the
// folder browser "Format Conversion to Wave Project..."), marks itself (0x200) and
// keeps the folder program-wide; a later conversion takes the program-wide folder of
// converted files (by then the folder the source was chosen from) under the stream's
// name, unasked.
TEST_F(MediaStreamImportTest, AProjectWithOneConversionFolderAsksForItOnce) {
    SetFileKindFolder(17, nullptr, (Win(dir.Path()) + "\\").c_str());
    const std::string wma = dir.File("one.wma"), wma2 = dir.File("two.wma");
    Make("-t 0.5 -c:a wmav2 -b:a 128k", wma);
    Make("-t 0.5 -c:a wmav2 -b:a 128k", wma2);
    ProjektInfo* first = Load(wma, dir.File("first.wav"));
    ASSERT_NE(first, nullptr);
    first->pi_Flags |= 0x100;
    ASSERT_EQ(qortest::Shell("mkdir " + dir.File("conv") + "; echo $?"), "0\n");
    h.AnswerFileDialog(Win(wma2));
    h.AnswerFolderBrowser(Win(dir.File("conv")));
    Command(32983);
    ProjektInfo* second = GI->gi_CurrentProject;
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->pi_Flags & 0x200);
    EXPECT_TRUE(plat::os::PathExists(dir.File("conv/two.WAV")));
    EXPECT_EQ(h.UnansweredModals(), 0);
    // Asked no more: neither the folder browser nor a file dialog for the target.
    ActivateProjekt(first, 1);
    const std::string folder17 = plat::os::ToLocalPath(FolderForFileKind(17));
    h.AnswerFileDialog(Win(wma));
    Command(32983);
    EXPECT_NE(GI->gi_CurrentProject, second);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::string made = dir.File("one.WAV");
    ASSERT_TRUE(plat::os::PathExists(made)) << folder17;
    const std::vector<int16_t> ref = Pcm16("ffmpeg -v error -i " + wma + " -f s16le -");
    const std::vector<int16_t> got = Pcm16("sox " + made + " -t raw -");
    ASSERT_LE(got.size(), ref.size());
    ASSERT_GE(got.size() + 4096, ref.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, 1);
}

// A file opened from the command line: the conversion's file dialog proposes the
// folder of the source, not the wave project folder of the settings (which starts as
// the program's audio folder); a source in a folder that takes no new files gets the
// user's music folder.
TEST_F(MediaStreamImportTest, TheConversionIsProposedBesideTheSource) {
    SetFileKindFolder(17, nullptr, (Win(dir.File("elsewhere")) + "\\").c_str());
    const std::string music = dir.File("music"), shelf = dir.File("shelf"), kept = dir.File("kept");
    ASSERT_EQ(qortest::Shell("mkdir -p '" + music + "' '" + shelf + "' '" + kept + "'; echo $?"), "0\n");
    setenv("XDG_MUSIC_DIR", music.c_str(), 1);
    struct Case {
        const char* folder;
        bool writable;
        std::string proposed;
    };
    std::vector<Case> cases = {{"shelf", true, shelf}};
    // The superuser writes into any folder of a writable file system.
    if (::geteuid() != 0) cases.push_back({"kept", false, music});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string flac = dir.File(std::string(c.folder) + "/song.flac");
        Make("-t 0.5 -c:a flac", flac);
        if (!c.writable) ASSERT_EQ(qortest::Shell("chmod 555 '" + dir.File(c.folder) + "'; echo $?"), "0\n");
        std::string folder;
        h.AnswerModalWith([&](plat::win::HWND dlg) {
            folder = plat::win::FileDialogFolder(dlg);
            plat::win::SendMessage(dlg, plat::win::WM_COMMAND, plat::win::IDCANCEL, 0);
        });
        ProcessCommandLine({flac});
        h.Pump();
        if (!c.writable) ASSERT_EQ(qortest::Shell("chmod 755 '" + dir.File(c.folder) + "'; echo $?"), "0\n");
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        EXPECT_EQ(folder, Win(c.proposed + "/"));
    }
    unsetenv("XDG_MUSIC_DIR");
    EXPECT_EQ(h.UnansweredModals(), 0);
}
