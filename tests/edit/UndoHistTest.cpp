// Wave-project undo history: delete, paste and effect entries undo and redo to the
// exact bytes; levels, stepping order and the temporary files.
#include <filesystem>

#include "edit/UndoHist.h"
#include "engine/EngineSettings.h"
#include "engine/Paths.h"
#include "storage/AudioFileFixture.h"

namespace qortest {
namespace {

// Checks wave undo by comparing whole track contents as bytes. The usual path is to build a
// project with Make, create the history entry, change the track by hand, and then undo and redo.
// The entry comes before the change because it has to keep the old data that undo brings back. The
// tests change the samples, the track size and pi_Length themselves, and all three must agree
// before undo is called.
class UndoHistTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        InstallWaveUndoHooks();  // after the fixture resets the project hooks
    }
    void TearDown() override {
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);  // the next fixture's scratch folder is made before its SetUp
    }
    // A 16-bit stereo RAM project whose values count up.
    ProjektInfo* Make(int64_t frames, uint32_t flags = SF_RAM) {
        ProjektInfo* p = NewProject("take.wav", 1, frames, 16, flags | SF_STEREO);
        EXPECT_NE(p, nullptr);
        SampleInfo* t = Track(p, 0);
        t->si_Channels = 2;
        // Track sizes count single samples over both channels, hence frames * 2, while bytes are
        // frames * 4. For 12000 frames that is 24000 samples and 48000 bytes.
        EXPECT_TRUE(SetSampleSize(t, frames * 2, 1, 0));
        std::string b(static_cast<size_t>(frames * 4), '\0');
        // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block, so byte 0 is 0
        // and byte 256 is 1, and data moved by a whole block still shows up as different.
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
        Fill(t, b);
        return p;
    }
    // Removes frames [s, s + n) as a destructive delete does.
    static void Delete(ProjektInfo* p, int64_t s, int64_t n) {
        SampleInfo* t = Track(p, 0);
        // The tail moves down before the track is shortened, or its end would be cut off. Deleting
        // 1000 frames at 500 from 12000 moves 21000 samples from position 3000 to 1000. pi_Length
        // is reduced last because both calls still need the old length.
        ASSERT_TRUE(CopySampleSpan(t, (s + n) * 2, s * 2, (p->pi_Length - s - n) * 2));
        ASSERT_TRUE(SetSampleSize(t, (p->pi_Length - n) * 2, 1, 0));
        p->pi_Length -= static_cast<int32_t>(n);
    }
    // Counts whatever lies in the temp folder. The error code makes a folder that can't be opened
    // count as empty instead of throwing.
    static size_t TempFiles() {
        size_t n = 0;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(plat::os::ToLocalPath(GetTempFolder()), ec)) (void)e, ++n;
        return n;
    }
};

TEST_F(UndoHistTest, DeleteUndoesAndRedoesByteIdentical) {
    for (uint32_t kind : {SF_RAM, SF_FILE}) {
        SCOPED_TRACE(kind);
        ProjektInfo* p = Make(12000, kind);
        const std::string original = Content(Track(p, 0));
        ASSERT_NE(CreateUndoHistEntry(p, 500, 1500, 500, 1500, UNDO_DELETE, 15, 0), nullptr);
        Delete(p, 500, 1000);
        const std::string deleted = Content(Track(p, 0));
        EXPECT_EQ(p->pi_Length, 11000);
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        EXPECT_EQ(p->pi_Length, 12000);
        EXPECT_EQ(Content(Track(p, 0)), original);
        ASSERT_EQ(RedoWaveProjekt(p), 1);
        EXPECT_EQ(Content(Track(p, 0)), deleted);
        // The second undo shows that the entry still works after a redo and has not been used up
        // by the first round.
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        EXPECT_EQ(Content(Track(p, 0)), original);
        DeleteUndoHistory(p);
        EXPECT_EQ(p->pi_WaveUndoCount, 0);
        DeleteProjekt(p);
    }
}

TEST_F(UndoHistTest, EffectThatChangedTheLengthUndoesAndRedoes) {
    ProjektInfo* p = Make(4000);
    SampleInfo* t = Track(p, 0);
    const std::string original = Content(t);
    ASSERT_NE(CreateUndoHistEntry(p, 1000, 2000, 1000, 1500, UNDO_EFFECT, 15, 0), nullptr);
    // The "effect": frames 1000..2000 become 1500 frames of a constant.
    std::string out = original.substr(0, 4000);
    out += std::string(1500 * 4, '\x11');
    // A frame has 4 bytes, so the head ends at byte 4000 (frame 1000) and the tail starts at byte
    // 8000 (frame 2000). The result is 1000 + 1500 + 2000 = 4500 frames.
    out += original.substr(8000);
    ASSERT_TRUE(SetSampleSize(t, 4500 * 2, 1, 0));
    Fill(t, out);
    p->pi_Length = 4500;
    // The entry covers the replaced span as the caller gives it.
    HeadOf<PlayListEntry>(&p->pi_WaveUndoList)->ple_EndZeit = 2500;
    // The undo has to exchange 1500 frames for the saved 1000, which takes the length from 4500
    // back to 4000.
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_Length, 4000);
    EXPECT_EQ(Content(t), original);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_Length, 4500);
    EXPECT_EQ(Content(t), out);
}

TEST_F(UndoHistTest, PasteIsRemovedOnUndo) {
    ProjektInfo* p = Make(3000);
    SampleInfo* t = Track(p, 0);
    const std::string original = Content(t);
    // Paste of 200 frames at 100: the entry saves nothing and spans the pasted part.
    ASSERT_NE(CreateUndoHistEntry(p, 100, 300, 100, 300, UNDO_PASTE, 15, 0), nullptr);
    // Byte 400 is frame 100, and the 800 new bytes are 200 frames.
    std::string pasted = original.substr(0, 400) + std::string(800, '\x22') + original.substr(400);
    ASSERT_TRUE(SetSampleSize(t, 3200 * 2, 1, 0));
    Fill(t, pasted);
    p->pi_Length = 3200;
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(Content(t), original);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_Length, 3200);
    EXPECT_EQ(Content(t).substr(0, 400), original.substr(0, 400));
    // The old tail starts again at byte 400 + 800 = 1200, behind the pasted part.
    EXPECT_EQ(Content(t).substr(1200), original.substr(400));
}

TEST_F(UndoHistTest, LevelsSteppingAndMessages) {
    ProjektInfo* p = Make(100);
    EXPECT_EQ(UndoWaveProjekt(p), 0);
    EXPECT_TRUE(SawMessage("No Undo available"));
    EXPECT_EQ(RedoWaveProjekt(p), 0);
    EXPECT_TRUE(SawMessage("No Redo available"));
    // Eleven entries are made but the count below is 10, so the history is capped. The samples are
    // left alone here, since only the stepping is tested.
    for (int k = 0; k < 11; ++k) ASSERT_NE(CreateUndoHistEntry(p, 0, 10, 0, 10, 6, 15, 0), nullptr);
    EXPECT_EQ(p->pi_WaveUndoCount, 10);
    EXPECT_EQ(TempFiles(), 0u);  // RAM undo projects without the hard-disk option write no files
    EXPECT_NE(std::string(HeadOf<PlayListEntry>(&p->pi_WaveUndoList)->ple_Name).find("Draw Wave\t"), std::string::npos);
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    // The position counts from 0, so the first undo stands at 0 and the second at 1.
    EXPECT_EQ(p->pi_WaveUndoPosition, 0);
    ASSERT_EQ(UndoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_WaveUndoPosition, 1);
    ASSERT_EQ(RedoWaveProjekt(p), 1);
    EXPECT_EQ(p->pi_WaveUndoPosition, 1);  // re-applies the entry just undone
    ASSERT_EQ(UndoWaveProjekt(p), 1);      // state 1 at position 1 after this
    ASSERT_NE(CreateUndoHistEntry(p, 0, 10, 0, 10, 6, 15, 0), nullptr);
    EXPECT_EQ(p->pi_WaveUndoCount, 9);  // two undone entries dropped, one added
    EXPECT_EQ(p->pi_WaveUndoPosition, 0);
}

TEST_F(UndoHistTest, HardDiskUndoFilesLiveInTheTempFolderAndAreDeleted) {
    // Set before the entry is created, because the entry's project is expected to lie in the temp
    // folder from the start.
    GetEngineSettings().UndoFlags = 0x23 | 0x10;
    ProjektInfo* p = Make(1000);
    ProjektInfo* u = CreateUndoHistEntry(p, 0, 500, 0, 500, UNDO_EFFECT, 15, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u->pi_Folder), std::string(GetTempFolder()));
    EXPECT_NE(std::string(u->pi_Name).find(".HDP"), std::string::npos);
    EXPECT_GE(TempFiles(), 1u);
    // The history goes first, then the temp files. After both the folder must be empty, yet still
    // exist for later entries.
    DeleteUndoHistory(p);
    DeleteTempFiles();
    EXPECT_EQ(TempFiles(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(plat::os::ToLocalPath(GetTempFolder())));
}

TEST_F(UndoHistTest, OptionSwitches) {
    GetEngineSettings().UndoFunctionFlags = -1;
    EXPECT_EQ(IsUndoOptionOn(nullptr, 4), 1);
    // Clears bit 5 alone. Option 4 goes off with it, while option 16 stays on.
    GetEngineSettings().UndoFunctionFlags = ~(1 << 5);
    EXPECT_EQ(IsUndoOptionOn(nullptr, 4), 0);
    EXPECT_EQ(IsUndoOptionOn(nullptr, 16), 1);
    GetEngineSettings().UndoFlags = 0;
    EXPECT_EQ(IsUndoOptionOn(nullptr, 99), 0);
    ProjektInfo* p = Make(100);
    // An option that is off yields no entry at all, so a caller has to expect null here.
    EXPECT_EQ(CreateUndoHistEntry(p, 0, 10, 0, 10, 6, 99, 0), nullptr);
}

TEST_F(UndoHistTest, FileNameFormat) {
    ProjektInfo* p = Make(10);
    char name[260];
    MakeUndoFileName(p, name);
    const std::string s = name;
    ASSERT_EQ(s.rfind("take_", 0), 0u);
    // Only the length can be compared, as the digits differ from run to run. The blank before 42
    // counts, because the last field is padded to three characters, giving 26 in all.
    EXPECT_EQ(s.size(), std::string("take_12_13_26_09_05_07_ 42").size());
    // The extension of take.wav is dropped and none is added, so the name holds no dot.
    EXPECT_EQ(s.find('.'), std::string::npos);
}

}  // namespace
}  // namespace qortest
