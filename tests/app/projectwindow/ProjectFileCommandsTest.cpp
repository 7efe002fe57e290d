// The File menu's project commands as the user gives them: the raw dump of a wave
// project equals sox's raw output, the mono and two-track conversions keep every
// sample, saved objects come back from their object file, and a renamed project's
// file moves; "2 Mono -> LR-Wave" links the project with the window activated next.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "engine/files/WaveFile.h"
#include "storage/open/EdlImport.h"
#include "storage/wave/SampleIo.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/Qor4View.h"
#include "view/commands/OpenByType.h"

using namespace plat::win;

namespace {

// Sends project commands to freshly made wave files and a small arrangement, then checks both the
// engine's track lists and the files on disk. Answers for a file dialog are queued before the
// command that opens it. SoxRaw gives the bytes of a file and TrackBytes those of a track in the
// engine; both are plain 16-bit samples without a header, so they can be compared as strings.
// References are taken before a command that changes or moves their file.
struct ProjectFileCommandsTest : StartedAppFixture {
    // Opens the file directly, without the File menu, and pumps the messages so that the new
    // window is settled before a command is sent to it.
    ProjektInfo* OpenWave(const std::string& wav) {
        ProjektInfo* w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
        h.Pump();
        return w;
    }
    // The raw bytes of a file as sox writes them (16-bit signed, interleaved).
    std::string SoxRaw(const std::string& file) {
        return qortest::Shell("sox " + qortest::Quote(file) + " -t raw -e signed -b 16 - 2>/dev/null");
    }
    // Only a return of 1 counts as a full read. After any other result the string is emptied, so a
    // failed read cannot pass as a run of zero samples. An empty track is not read at all.
    static std::string TrackBytes(SampleInfo* t) {
        std::string out(static_cast<size_t>(SampleDataBytes(t)), '\0');
        if (!out.empty() && ReadSampleBytes(t, 0, out.data(), static_cast<int64_t>(out.size())) != 1) out.clear();
        return out;
    }
};

TEST_F(ProjectFileCommandsTest, ExportAsDumpWritesTheSamplesWithoutAHeader) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string wav = qortest::SineWav(dir, "d" + std::to_string(channels) + ".wav", 12345, channels, "440", "0.5");
        ASSERT_NE(OpenWave(wav), nullptr);
        const std::string dump = dir.File("d" + std::to_string(channels) + ".raw");
        h.AnswerFileDialog(plat::os::ToWindowsPath(dump));
        Command(33004);
        ASSERT_TRUE(std::filesystem::exists(dump));
        // The whole file is compared, so even a few header bytes in front would fail. EXPECT_TRUE
        // on the comparison keeps the binary data out of the failure message.
        EXPECT_TRUE(qortest::ReadWholeFile(dump) == SoxRaw(wav));
        // No partial file may stay beside the finished dump.
        EXPECT_FALSE(std::filesystem::exists(dump + ".part"));
    }
}

TEST_F(ProjectFileCommandsTest, MonoToTwoTracksAndBackKeepsEverySample) {
    const std::string wav = qortest::SineWav(dir, "m.wav", 20000, 1, "330", "0.5");
    ProjektInfo* w = OpenWave(wav);
    ASSERT_NE(w, nullptr);
    const std::string original = SoxRaw(wav);
    Command(32916);  // "1 Mono -> LR Wave"
    ASSERT_EQ(w->pi_Mode, 2);
    // Each track must carry the mono samples at full level, not a share of them.
    for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t; t = NextOf(t)) EXPECT_TRUE(TrackBytes(t) == original);
    Command(32915);  // "LR Wave -> 1 Mono"
    ASSERT_EQ(w->pi_Mode, 1);
    // Two equal tracks must join to the same value: 1000 and 1000 give 1000, neither 2000 nor 500.
    EXPECT_TRUE(TrackBytes(HeadOf<SampleInfo>(&w->pi_TrackList)) == original);
}

TEST_F(ProjectFileCommandsTest, SavedObjectsComeBackFromTheirObjectFile) {
    ProjektInfo* song = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(qortest::BuildSongVip(dir, "0.4")), false,
                                                  qortest::OpenWindow::Newest);
    ASSERT_NE(song, nullptr);
    SampleInfo* t0 = HeadOf<SampleInfo>(&song->pi_TrackList);
    // The first object of the second track. It is placed on the first track later, so the copy
    // can't be mistaken for the object it was saved from.
    PlayListEntry* second = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
    ASSERT_NE(second, nullptr);
    // The selection is set directly in the flags, in place of a click on the object.
    second->ple_Flags |= PLE_SELECTED;
    const std::string obj = dir.File("one.OBJ");
    h.AnswerFileDialog(plat::os::ToWindowsPath(obj));
    Command(33373);  // "Save Object..."
    const std::string bytes = qortest::ReadWholeFile(obj);
    // A RIFF file begins with 12 bytes: the id, the size and the form type. The length is checked
    // before the id is taken from the string.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_NE(bytes.find("SOBJ"), std::string::npos);

    // Opened into the project at the range's left edge on track 1.
    song->pi_RangeInfo.ri_Left = song->pi_RangeInfo.ri_Right = 300000;
    song->pi_RangeInfo.ri_StartChannel = song->pi_RangeInfo.ri_EndChannel = 0;
    // Counted just before loading, so that exactly one more object is proved afterwards.
    const size_t before = qortest::PlacedObjects(song).size();
    h.AnswerFileDialog(plat::os::ToWindowsPath(obj));
    Command(33374);  // "Object (*.OBJ)..."
    const std::vector<qortest::PlacedObject> after = qortest::PlacedObjects(song);
    ASSERT_EQ(after.size(), before + 1);
    bool found = false;
    // The new object is found by its start, the range's edge at 300000. Its source and source
    // start must equal the saved ones; of its place in time only the length can be compared, since
    // the start has moved.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList); o; o = NextOf(o))
        if (o->ple_StartZeit == 300000) {
            found = true;
            EXPECT_EQ(o->ple_Source, second->ple_Source);
            EXPECT_EQ(o->ple_SourceStart, second->ple_SourceStart);
            EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, second->ple_EndZeit - second->ple_StartZeit);
        }
    EXPECT_TRUE(found);
}

TEST_F(ProjectFileCommandsTest, RenameProjectMovesTheFileAndTheName) {
    const std::string wav = qortest::SineWav(dir, "old.wav", 5000, 1, "440", "0.5");
    ProjektInfo* w = OpenWave(wav);
    ASSERT_NE(w, nullptr);
    // Read now, because the old path no longer exists after the renaming.
    const std::string samples = SoxRaw(wav);
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("new.wav")));
    Command(32908);  // "Rename Project..."
    EXPECT_FALSE(std::filesystem::exists(wav));
    ASSERT_TRUE(std::filesystem::exists(dir.File("new.WAV")));  // the program's extensions are upper case
    EXPECT_TRUE(SoxRaw(dir.File("new.WAV")) == samples);
    EXPECT_NE(std::string(GetProjektFileName(w)).find("new"), std::string::npos);
}

TEST_F(ProjectFileCommandsTest, TwoMonoToLrWaveLinksTheWindowActivatedNext) {
    const std::string lw = qortest::SineWav(dir, "left.wav", 8000, 1, "440", "0.5");
    const std::string rw = qortest::SineWav(dir, "right.wav", 8000, 1, "660", "0.5");
    const std::string l = SoxRaw(lw), r = SoxRaw(rw);
    // The right channel's project is opened first, so that the left one is active when the command
    // is given.
    ProjektInfo* right = OpenWave(rw);
    ProjektInfo* left = OpenWave(lw);
    ASSERT_TRUE(left && right && right->pi_View);
    Command(32913);  // on the active (left) project: "Activate the second project window now!"
    // The command alone changes nothing yet: the project stays mono until another window is
    // activated.
    EXPECT_EQ(left->pi_Mode, 1);
    std::string question;
    // Queued after the command but before the focus moves, since it is the activation that raises
    // the question. The texts of all child windows are joined, so it doesn't matter which control
    // holds the names.
    h.AnswerModalWith([&](HWND box) {
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            question += GetWindowString(c) + "\n";
        h.Click(h.Centre(GetDlgItem(box, IDOK)));
        h.Pump();
    });
    SetFocus(static_cast<CQor4View*>(right->pi_View)->Handle());  // the user activates the second window
    h.Pump();
    EXPECT_LT(question.find("left"), question.find("right")) << question;  // left channel named first
    ASSERT_EQ(left->pi_Mode, 2);
    SampleInfo* t1 = HeadOf<SampleInfo>(&left->pi_TrackList);
    // The two files have different pitches, 440 and 660 Hz, so swapped channels would be noticed.
    // The first track must be the left file although the right one was opened first.
    EXPECT_TRUE(TrackBytes(t1) == l);
    EXPECT_TRUE(TrackBytes(NextOf(t1)) == r);
}

// "Save Project as EDL..": the edit list read back gives the same objects and markers.
TEST_F(ProjectFileCommandsTest, SaveProjectAsEdlReadsBackAsTheSameArrangement) {
    ProjektInfo* song = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(qortest::BuildSongVip(dir, "0.4")), false,
                                                  qortest::OpenWindow::Newest);
    ASSERT_NE(song, nullptr);
    PlayListEntry* first = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&song->pi_TrackList)->si_ObjectList);
    // Volume and fade are given values of their own, so that a list which dropped them would not
    // read back the same.
    ple_Volume(first) = 32768;  // -6 dB
    first->ple_FadeIn = 1000;
    const std::string edl = dir.File("song.EDL");
    h.AnswerFileDialog(plat::os::ToWindowsPath(edl));
    Command(33503);
    ASSERT_TRUE(std::filesystem::exists(edl));
    EdlImportResult result;
    MmioHandle file = OpenWaveFile(plat::os::ToWindowsPath(edl), MMIO_READ, 0);
    ASSERT_NE(file, nullptr);
    ReadEdlFile(file, "back", &result);
    // Closed before the next assertion, which would leave the test at once on failure and keep the
    // file open.
    CloseWaveFile(file);
    ASSERT_NE(result.project, nullptr);
    EXPECT_EQ(result.errorCount, 0) << (result.errors.empty() ? "" : result.errors[0].text);
    // Compared as whole lists, so a missing, extra or moved object or marker fails.
    EXPECT_EQ(qortest::PlacedObjects(result.project), qortest::PlacedObjects(song));
    EXPECT_EQ(qortest::MarkerPositions(result.project), qortest::MarkerPositions(song));
    PlayListEntry* back = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&result.project->pi_TrackList)->si_ObjectList);
    // The volume may return up to 2 units off, 32766 to 32770; the fade length and the source must
    // match exactly.
    EXPECT_NEAR(ple_Volume(back), 32768, 2);
    EXPECT_EQ(back->ple_FadeIn, 1000);
    EXPECT_EQ(back->ple_Source, first->ple_Source);
}

}  // namespace
