// Checks of what an offline effect dialog's OK wrote, shared by the end-to-end
// tests of the dynamics and restoration dialogs: the marked range alone changed
// and the length was kept, levels of a part of a file by sox, and the copy that
// "Create Copy" makes for an object of a virtual project.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"

namespace qortest {

// Every value outside frames [a, b) equals the original's, the channels and the
// length are kept, and something inside the range changed.
inline void ExpectOnlyTheRangeChanged(const WavData& out, const WavData& in, int64_t a, int64_t b,
                                      const std::string& what) {
    ASSERT_EQ(out.channels, in.channels) << what;
    ASSERT_EQ(out.frames, in.frames) << what;
    int64_t outside = 0;
    bool changedInside = false;
    for (int64_t t = 0; t < in.frames; ++t)
        for (int c = 0; c < in.channels; ++c) {
            const bool same = out.At(t, c) == in.At(t, c);
            if (t >= a && t < b) changedInside = changedInside || !same;
            else if (!same && outside++ == 0)
                ADD_FAILURE() << what << ": frame " << t << " channel " << c << " outside the range changed";
        }
    EXPECT_EQ(outside, 0) << what;
    EXPECT_TRUE(changedInside) << what << ": OK changed nothing in the range";
}

// RMS level (dB) of channel c (counted from 1) of frames [from, to) of a file,
// after sox's `effects` (a band filter, or nothing).
inline double PartLevelDb(const std::string& file, int c, int64_t from, int64_t to, const std::string& effects = "") {
    const std::string out = Shell("sox -D " + Quote(file) + " -n remix " + std::to_string(c) + " trim " +
                                  std::to_string(from) + "s " + std::to_string(to - from) + "s " + effects +
                                  " stats 2>&1 | grep 'RMS lev dB'");
    return std::atof(out.c_str() + 10);
}

// The largest difference of two files' values, every channel and frame; a
// difference in format or length counts as 1.
inline double LargestDifference(const WavData& a, const WavData& b) {
    if (a.channels != b.channels || a.frames != b.frames) return 1.0;
    double worst = 0.0;
    for (size_t i = 0; i < a.samples.size(); ++i) worst = std::max(worst, std::fabs(double{a.samples[i]} - b.samples[i]));
    return worst;
}

// song.VIP opened from the File menu with the object of its second track (a.wav,
// 440 Hz, from frame 22050 on for 44100 frames) selected alone; its window is
// written to `window` by sox for the references.
struct SelectedObjectSong {
    ProjektInfo* song = nullptr;
    PlayListEntry* object = nullptr;
    ProjektInfo* source = nullptr;
    std::string sourceFile, sourceBytes;
    bool Open(plat::win::Harness& h, const ScratchDir& dir, const std::string& vol, const std::string& window) {
        song = OpenFromFileMenu(h, plat::os::ToWindowsPath(BuildSongVip(dir, vol)), false, OpenWindow::Newest);
        if (!song) return false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&song->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) o->ple_Flags &= ~PLE_SELECTED;
        if (!Reselect()) return false;
        source = object->ple_Source;
        sourceFile = dir.File("a.wav");
        sourceBytes = ReadWholeFile(sourceFile);
        return Shell("sox " + Quote(sourceFile) + " -e floating-point -b 32 " + Quote(window) +
                     " trim 22050s 44100s 2>&1; echo $?") == "0\n";
    }
    // The object again (an undo gives the project new objects), selected.
    bool Reselect() {
        SampleInfo* second = NextOf(HeadOf<SampleInfo>(&song->pi_TrackList));
        object = second ? HeadOf<PlayListEntry>(&second->si_ObjectList) : nullptr;
        if (object) object->ple_Flags |= PLE_SELECTED;
        return object != nullptr;
    }
    std::string CopyFile() const { return plat::os::ToLocalPath(GetProjektFileName(object->ple_Source)); }
    // After OK with "Create Copy": the source file byte for byte as it was; the
    // object plays a new file beside it that holds the processed window, 44100
    // frames, within `tolerance` of `expected` (when given).
    void ExpectProcessedCopy(const WavData* expected, double tolerance, const std::string& what) const {
        EXPECT_TRUE(ReadWholeFile(sourceFile) == sourceBytes) << what << ": the source file changed";
        ASSERT_NE(object->ple_Source, source) << what << ": no copy was made";
        const std::string copy = CopyFile();
        EXPECT_NE(copy, sourceFile) << what;
        EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(sourceFile).parent_path()) << what;
        EXPECT_EQ(object->ple_SourceStart, 0) << what;
        EXPECT_EQ(object->ple_SourceEnd, 44100) << what;
        const WavData got = ReadWav(copy);
        EXPECT_EQ(got.frames, 44100) << what;
        if (expected) EXPECT_LE(LargestDifference(got, *expected), tolerance) << what;
    }
};

}  // namespace qortest
