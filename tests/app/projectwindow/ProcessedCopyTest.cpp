// Destructive effects on an object of a virtual project work on a copy of the
// object's source window: the copy is a new wave file beside the source, the object
// plays it, and the other objects of the source, and the source file, stay as they
// were. "Edit copy of Wave Project..." is the copy alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/offline/OfflineCommands.h"
#include "app/settings/Settings.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "audio/play/PlayControl.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

namespace {

struct ProcessedCopyTest : StartedAppFixture {
    ProjektInfo* song = nullptr;
    PlayListEntry* first = nullptr;   // track 1: a.wav [0, 88200)
    PlayListEntry* second = nullptr;  // track 2: a.wav from 22050, 44100 frames
    void Open() {
        song = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(qortest::BuildSongVip(dir, "0.4")), false,
                                         qortest::OpenWindow::Newest);
        ASSERT_NE(song, nullptr);
        SampleInfo* t0 = HeadOf<SampleInfo>(&song->pi_TrackList);
        first = HeadOf<PlayListEntry>(&t0->si_ObjectList);
        second = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
        ASSERT_TRUE(first && second);
        ASSERT_EQ(first->ple_Source, second->ple_Source);
        second->ple_Flags |= PLE_SELECTED;
    }
    // 16-bit samples of a file, through sox (with its effects).
    std::vector<int16_t> Samples(const std::string& file, const std::string& effects = "") {
        const std::string raw = dir.File("ref.raw");
        qortest::Shell("sox " + qortest::Quote(file) + " -D -t raw -e signed -b 16 " + qortest::Quote(raw) + " " +
                       effects + " 2>&1");
        const std::string bytes = qortest::ReadWholeFile(raw);
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    std::string CopyFile() const { return plat::os::ToLocalPath(GetProjektFileName(second->ple_Source)); }
};

TEST_F(ProcessedCopyTest, EditCopyOfWaveProjectGivesTheObjectItsOwnCopy) {
    Open();
    ProjektInfo* source = first->ple_Source;
    const std::string a = dir.File("a.wav");
    const std::string before = qortest::ReadWholeFile(a);
    const int32_t position = second->ple_StartZeit, length = second->ple_EndZeit - second->ple_StartZeit;
    Command(33964);
    ASSERT_NE(second->ple_Source, source);
    EXPECT_EQ(first->ple_Source, source);
    EXPECT_EQ(second->ple_SourceStart, 0);
    EXPECT_EQ(second->ple_SourceEnd, 44100);
    EXPECT_EQ(second->ple_StartZeit, position);
    EXPECT_EQ(second->ple_EndZeit - second->ple_StartZeit, length);
    EXPECT_EQ(std::filesystem::path(CopyFile()).parent_path(), std::filesystem::path(a).parent_path());
    EXPECT_EQ(Samples(CopyFile()), Samples(a, "trim 22050s 44100s"));
    EXPECT_EQ(qortest::ReadWholeFile(a), before);
    // The source's window is opened for editing: the copy's window.
    EXPECT_NE(second->ple_Source->pi_Window, nullptr);
    // A second copy does not overwrite the first.
    const std::string firstCopy = CopyFile();
    second->ple_Flags &= ~PLE_SELECTED;
    first->ple_Flags |= PLE_SELECTED;
    ActivateProjekt(song, 0);
    h.Pump();
    Command(33964);
    ASSERT_NE(first->ple_Source, source);
    EXPECT_NE(plat::os::ToLocalPath(GetProjektFileName(first->ple_Source)), firstCopy);
    EXPECT_EQ(Samples(firstCopy), Samples(a, "trim 22050s 44100s"));
}

TEST_F(ProcessedCopyTest, NormalizeOfAnObjectProcessesTheCopyAndUndoReturnsTheSource) {
    Open();
    ProjektInfo* source = first->ple_Source;
    const std::string a = dir.File("a.wav");
    const std::string before = qortest::ReadWholeFile(a);
    GetSettings().NormFaktorHotKey = 100.0f;
    LoadOfflineSettings();
    GetEngineSettings().UndoFunctionFlags |= 1;  // the dialog's "Create Copy" ticked
    ASSERT_NE(ApplyOfflineEffect(song, 1, 1, 0, 0, second), 0);
    ASSERT_NE(second->ple_Source, source);
    EXPECT_EQ(qortest::ReadWholeFile(a), before);
    // The copy peaks at full scale; sox's normalization of the window within one step.
    const std::vector<int16_t> got = Samples(CopyFile());
    const std::vector<int16_t> ref = Samples(a, "trim 22050s 44100s gain -n");
    ASSERT_EQ(got.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, 1);
    EXPECT_GE(*std::max_element(got.begin(), got.end()), 32766);
    // The copy carries the tag range "Normal. <date> <time>" over all of it.
    const MarkerListEntry* tag = HeadOf<MarkerListEntry>(&second->ple_Source->pi_RangeList);
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(tag->mle_Name, nullptr);
    EXPECT_EQ(std::string(tag->mle_Name).rfind("Normal. ", 0), 0u) << tag->mle_Name;
    EXPECT_EQ(std::string(tag->mle_Name).size(), std::string("Normal. 12/17/26 13:45:00").size()) << tag->mle_Name;
    EXPECT_EQ(tag->mle_Start, 0);
    EXPECT_EQ(tag->mle_End, 44100);
    // Undo: the object plays the source again.
    Command(32968);
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&song->pi_TrackList));
    EXPECT_EQ(HeadOf<PlayListEntry>(&t1->si_ObjectList)->ple_Source, source);
}

// The offline preview of an object of a virtual project: the object's source from
// where the cursor stands in the object to the object's end, at most the preview
// time; the source file stays as it was.
TEST_F(ProcessedCopyTest, PreviewOfAnObjectTakesItsSourceFromTheCursor) {
    Open();
    const std::string a = dir.File("a.wav");
    const std::string before = qortest::ReadWholeFile(a);
    struct KeepPreviewTime {
        float kept = GetSettings().PreViewTime;
        ~KeepPreviewTime() { GetSettings().PreViewTime = kept; }
    } keep;
    struct Case {
        float seconds;
        const char* trim;
    } cases[] = {{4.0f, "trim 23050s 43100s"}, {0.5f, "trim 23050s 22050s"}};
    for (const Case& c : cases) {
        GetSettings().PreViewTime = c.seconds;
        song->pi_RangeInfo.ri_Left = song->pi_RangeInfo.ri_Right = second->ple_StartZeit + 1000;
        AbortPlay(1);  // the preview button stops a running playback instead
        ASSERT_NE(PreviewOfflineEffect(song, 21, nullptr), 0) << c.seconds;
        AbortPlay(1);
        ProjektInfo* preview = GetPreviewProjekt();
        ASSERT_NE(preview, nullptr);
        SampleInfo* t = HeadOf<SampleInfo>(&preview->pi_TrackList);
        std::vector<int16_t> got(static_cast<size_t>(SampleDataBytes(t) / 2));
        ReadSampleBytes(t, 0, got.data(), static_cast<int64_t>(got.size() * 2));
        EXPECT_EQ(got, Samples(a, c.trim)) << c.seconds;
    }
    EXPECT_EQ(qortest::ReadWholeFile(a), before);
}

}  // namespace
