// Range commands of wave projects through the wave clipboard (overwrite with the
// clip's tracks used cyclically, crossfade limits), Build Physical Loop's lead-in
// choice and the crossfade it writes, and snapping to the beat grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "edit/destructive/RangeCommands.h"
#include "edit/wave/UndoHist.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "storage/open/OpenProjects.h"
#include "storage/ProjectTestSupport.h"
#include "storage/wave/SampleIo.h"
#include "view/commands/LoopCommands.h"

namespace {

// Fixture for range commands that pass through the wave clipboard. Its helpers read and write
// 16-bit samples of a track directly, so results are compared sample by sample.
class LoopAndRangeTest : public projtest::ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // Keeps wave edits from leaving undo copies. The mix test switches them on again and has
        // to delete the history itself.
        GetEngineSettings().UndoFlags &= ~UNDO_WAVE;
    }
    static SampleInfo* T(ProjektInfo* p, int i) { return GetTrackAt(p, i); }
    // Positions and counts are in samples; the factor 2 turns them into bytes. A failed read is
    // only recorded, since an ASSERT can't be used in a function that returns a value.
    static std::vector<int16_t> Get(SampleInfo* si, int64_t pos, int64_t n) {
        std::vector<int16_t> v(static_cast<size_t>(n));
        EXPECT_EQ(ReadSampleBytes(si, pos * 2, v.data(), n * 2), 1);
        return v;
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    static void Put(SampleInfo* si, int64_t pos, const std::vector<int16_t>& v) {
        ASSERT_EQ(WriteSampleBytes(si, pos * 2, v.data(), static_cast<int64_t>(v.size() * 2)), 1);
    }
    // A sawtooth that makes shifted material visible. With seed 1 it starts at 1000, rises by 13
    // to 19993 at sample 1461 and wraps to 6 at the next. Values stay below 20000 and so fit 16
    // bits.
    static std::vector<int16_t> Ramp(int64_t n, int seed) {
        std::vector<int16_t> v(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i * 13 + seed * 1000) % 20000);
        return v;
    }
};

TEST_F(LoopAndRangeTest, ATwoTrackClipOverFourTracksWritesTracksOneTwoOneTwo) {
    ProjektInfo* four = NewRamProject("four.rap", 4, 2000, 3);
    ProjektInfo* two = NewRamProject("two.rap", 2, 500, 9);
    ASSERT_TRUE(four && two);
    const auto keep = Get(T(four, 2), 0, 2000);
    two->pi_RangeInfo.ri_Left = 100;
    two->pi_RangeInfo.ri_Right = 400;
    ASSERT_EQ(CopyRangeToClip(two), 1);
    ProjektInfo* clip = GetClipProjekt(1);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->pi_Length, 300);
    EXPECT_EQ(Get(T(clip, 1), 0, 300), Get(T(two, 1), 100, 300));
    // An empty range is just a position: the clip is written from 1000 for its own length of 300,
    // up to 1300.
    four->pi_RangeInfo.ri_Left = four->pi_RangeInfo.ri_Right = 1000;
    ASSERT_EQ(OverwriteWithClip(four), 1);
    // The clip's tracks repeat, so target tracks 0 to 3 take source tracks 0, 1, 0, 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Get(T(four, i), 1000, 300), Get(T(two, i % 2), 100, 300)) << "track " << i;
    // Outside the window nothing changed.
    const auto after = Get(T(four, 2), 0, 2000);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 1000, keep.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 1300, after.end(), keep.begin() + 1300));
    // At the end the clip is cut to what is left of the project.
    four->pi_RangeInfo.ri_Left = four->pi_RangeInfo.ri_Right = 1900;
    ASSERT_EQ(OverwriteWithClip(four), 1);
    // Only 100 of the 300 samples fit between 1900 and 2000. The rest is dropped and the project
    // does not grow.
    EXPECT_EQ(Get(T(four, 3), 1900, 100), Get(T(two, 1), 100, 100));
    EXPECT_EQ(four->pi_Length, 2000);
}

TEST_F(LoopAndRangeTest, ClipCommandsRefuseMissingSelfAndTooLongClips) {
    ProjektInfo* p = NewRamProject("p.rap", 1, 1000, 1);
    p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 500;
    EXPECT_EQ(OverwriteWithClip(p), 0);
    EXPECT_EQ(messages.back(), "No Clip !\nPlease select a range and press 'c'.");
    p->pi_RangeInfo.ri_Left = 0;
    p->pi_RangeInfo.ri_Right = 600;
    ASSERT_EQ(CopyRangeToClip(p), 1);
    // The clip (600) is longer than what lies before 500.
    EXPECT_EQ(CrossfadeWithClip(p, 500, 500), 0);
    EXPECT_EQ(messages.back(), "Clip to big!");
    ProjektInfo* clip = GetClipProjekt(1);
    // A valid range, so that the refusal can only come from the project being the clip itself.
    clip->pi_RangeInfo.ri_Left = 0;
    clip->pi_RangeInfo.ri_Right = 10;
    EXPECT_EQ(CopyRangeToClip(clip), 0);
    EXPECT_EQ(messages.back(), "Can't copy Clip into Clip");
    EXPECT_EQ(OverwriteWithClip(clip), 0);
    EXPECT_EQ(messages.back(), "Can't overwrite Clip with Clip");
}

TEST_F(LoopAndRangeTest, PhysicalLoopTakesTheLeadInFromTheClosestMarker) {
    struct Case {
        std::vector<int32_t> markers;
        int32_t leadIn;
    };
    // The range starts at 10000. The closest marker before it wins, so 7000 beats 3000. Without a
    // marker the lead-in starts at 5000, and a marker at 0 or behind the range start, such as
    // 12000, changes nothing.
    const std::vector<Case> cases = {{{}, 5000}, {{3000}, 3000}, {{3000, 7000}, 7000}, {{0}, 5000}, {{12000}, 5000}};
    for (const Case& c : cases) {
        ProjektInfo* p = NewRamProject("loop.rap", 1, 30000, 2);
        const auto src = Ramp(30000, 1);
        Put(T(p, 0), 0, src);
        for (int32_t m : c.markers) AddMarker(p, 0, m, "m", 0);
        EXPECT_EQ(FindLoopLeadIn(p, 10000, 20000), c.leadIn);
        p->pi_RangeInfo.ri_Left = 10000;
        p->pi_RangeInfo.ri_Right = 20000;
        ASSERT_EQ(BuildPhysicalLoop(p), 1);
        ProjektInfo* clip = GetClipProjekt(1);
        ASSERT_NE(clip, nullptr);
        // The length of the lead-in, which is also the length of the crossfade at the end of the
        // loop. A lead-in from 7000 gives 3000, so samples 17000 to 19999 may change.
        const int32_t n = 10000 - c.leadIn;
        EXPECT_EQ(clip->pi_Length, n);
        // The clipboard is left holding the lead-in, taken from before the range.
        EXPECT_EQ(Get(T(clip, 0), 0, n), std::vector<int16_t>(src.begin() + c.leadIn, src.begin() + 10000));
        // The range comes back; before the crossfade window nothing changed; the loop's
        // last sample is (almost) the lead-in's last sample, its first crossfaded one the
        // original material.
        EXPECT_EQ(p->pi_RangeInfo.ri_Left, 10000);
        EXPECT_EQ(p->pi_RangeInfo.ri_Right, 20000);
        const auto out = Get(T(p, 0), 0, 30000);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + (20000 - n), src.begin()));
        EXPECT_TRUE(std::equal(out.begin() + 20000, out.end(), src.begin() + 20000));
        EXPECT_EQ(out[20000 - n], src[20000 - n]);
        // The last sample may still carry a thousandth of the difference, plus 2 for rounding.
        // Here src[9999] is 10987 and src[19999] is 987, so it may be off by 10000 / 1000 + 2 =
        // 12.
        EXPECT_NEAR(out[19999], src[9999], std::abs(src[9999] - src[19999]) / 1000.0 + 2);
        DeleteProjekt(p);
    }
}

TEST_F(LoopAndRangeTest, BeatGridSnapsOnlyWithinOneSample) {
    ProjektInfo* p = NewRamProject("beat.rap", 1, 100, 0);
    p->pi_SampleRate = 48000;
    p->pi_Tempo = 120;
    p->pi_MeterNumerator = 4;
    // At 48000 Hz and 120 beats per minute a beat is 24000 samples, and 6000 is a quarter of it.
    // 5999.5 is half a sample away and snaps; 5990 is 10 away and stays.
    EXPECT_DOUBLE_EQ(SnapToBeatGrid(p, nullptr, 5999.5), 6000.0);
    EXPECT_DOUBLE_EQ(SnapToBeatGrid(p, nullptr, 5990.0), 5990.0);
    EXPECT_DOUBLE_EQ(SnapToBeatGrid(p, nullptr, 24000.3), 24000.0);
    // No tempo: unchanged; an object's own tempo replaces the project's.
    p->pi_Tempo = 0;
    EXPECT_DOUBLE_EQ(SnapToBeatGrid(p, nullptr, 5999.5), 5999.5);
    PlayListEntry o{};
    const float tempo = 60.0f;
    // The tempo lies in the word field as the bits of a float, so it is copied bytewise; an
    // assignment would convert the number. At 60 a beat is 48000 samples and its quarter 12000.
    // The project's tempo is 0 here, so only the object's can have given the grid.
    std::memcpy(&o.ple_Words7[0], &tempo, sizeof tempo);
    EXPECT_DOUBLE_EQ(SnapToBeatGrid(p, &o, 11999.2), 12000.0);
    EXPECT_DOUBLE_EQ(SnapToBeatGrid(nullptr, nullptr, 10.5), 10.5);
}


TEST_F(LoopAndRangeTest, MixAddsTheClipAndAnAbortedMixKeepsClipAndWindow) {
    GetEngineSettings().UndoFlags |= UNDO_WAVE;
    ProjektInfo* p = NewRamProject("mix.rap", 1, 100000, 1);
    ProjektInfo* c = NewRamProject("c.rap", 1, 40000, 2);
    const auto ps = Ramp(100000, 1), cs = Ramp(40000, 2);
    Put(T(p, 0), 0, ps);
    Put(T(c, 0), 0, cs);
    c->pi_RangeInfo.ri_Left = 0;
    c->pi_RangeInfo.ri_Right = 40000;
    ASSERT_EQ(CopyRangeToClip(c), 1);
    p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 50000;
    ASSERT_EQ(MixWithClip(p), 1);
    auto out = Get(T(p, 0), 0, 100000);
    // The clip covers 50000 to 89999, so the samples right beside it, 49999 and 90000, must be
    // unchanged.
    for (int i : {0, 49999, 90000, 99999}) EXPECT_EQ(out[i], ps[i]) << i;
    // Sample 50000, for example, is 11000 + 2000 = 13000. The limit of 32767 guards the expected
    // value against overflow, though none of these three sums reaches it.
    for (int i : {50000, 60000, 89999}) EXPECT_EQ(out[i], std::min(32767, ps[i] + cs[i - 50000])) << i;
    // Escape during the next mix, and "&Abort" twice: the clipboard stays and the
    // window holds what it held before the mix.
    static int escapes = 0;
    // The hook counts this down and reports Escape at its first call only. The counter is static
    // because a lambda without captures can't use a local one.
    escapes = 1;
    GetProgressHooks().escapePressedSince = [] { return escapes-- > 0; };
    GetProgressHooks().isForeground = [] { return true; };
    // Starts from the installed hooks and replaces one, so the others keep working.
    AppHooks hooks = GetAppHooks();
    hooks.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 0; };
    InstallAppHooks(hooks);
    AbortPolling = 1;
    p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 10000;
    // Expected, not asserted: after a failure the lines below must still run, or polling and the
    // Escape hook would stay set for later tests.
    EXPECT_EQ(MixWithClip(p), 0);
    AbortPolling = 0;
    GetProgressHooks() = ProgressHooks();
    // The project is compared with its state after the first mix, not with the original ramp,
    // because only the second mix was aborted.
    EXPECT_EQ(Get(T(p, 0), 0, 100000), out);
    ProjektInfo* clip = GetClipProjekt(1);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Get(T(clip, 0), 0, 40000), cs);
    // The unit fixture has no project-deletion hook for the wave undo history.
    DeleteUndoHistory(p);
}


TEST_F(LoopAndRangeTest, ExtractKeepsOnlyTheRangeWithItsMarkers) {
    ProjektInfo* p = NewRamProject("x.rap", 2, 10000, 4);
    const auto a = Get(T(p, 1), 0, 10000);
    AddMarker(p, 0, 500, "before", 0);
    AddMarker(p, 0, 3000, "inside", 0);
    p->pi_RangeInfo.ri_Left = 2000;
    p->pi_RangeInfo.ri_Right = 6000;
    ASSERT_EQ(ExtractRange(p), 1);
    EXPECT_EQ(p->pi_Length, 4000);
    EXPECT_EQ(Get(T(p, 1), 0, 4000), std::vector<int16_t>(a.begin() + 2000, a.begin() + 6000));
    // The marker inside keeps its place in the material; the one before goes to 0.
    ASSERT_EQ(p->pi_MarkerCounts[0], 2);
    // The marker at 500 is not dropped but moved to the new start, while the one at 3000 becomes
    // 3000 - 2000 = 1000.
    EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0])->mle_Start, 0);
    EXPECT_EQ(TailOf<MarkerListEntry>(&p->pi_MarkerLists[0])->mle_Start, 1000);
    EXPECT_EQ(p->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(p->pi_RangeInfo.ri_Right, 4000);
    // Without a range nothing happens.
    p->pi_RangeInfo.ri_Right = 0;
    EXPECT_EQ(ExtractRange(p), 0);
    EXPECT_EQ(messages.back(), "No range marked!");
    EXPECT_EQ(p->pi_Length, 4000);
}


TEST_F(LoopAndRangeTest, DeleteAndInsertOfAWaveRangeCloseAndOpenTheGap) {
    ProjektInfo* p = NewRamProject("d.rap", 1, 10000, 5);
    const auto a = Get(T(p, 0), 0, 10000);
    AddMarker(p, 0, 3000, "inside", 0);
    AddMarker(p, 0, 7000, "behind", 0);
    p->pi_RangeInfo.ri_Left = 2000;
    p->pi_RangeInfo.ri_Right = 6000;
    // Copied before the deletion, because the insertion below needs the removed samples and the
    // marker at 3000 from the clipboard.
    ASSERT_EQ(CopyRangeToClip(p), 1);
    ASSERT_EQ(DeleteRange(p, 0, 1), 1);
    EXPECT_EQ(p->pi_Length, 6000);
    auto out = Get(T(p, 0), 0, 6000);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2000, a.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 2000, out.end(), a.begin() + 6000));
    // The marker inside the range goes with it. The one left is the marker from 7000, moved back
    // by the 4000 deleted samples.
    ASSERT_EQ(p->pi_MarkerCounts[0], 1);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0])->mle_Start, 3000);
    // Inserting the clip at 2000 gives the project back, the marker behind moves right again.
    p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 2000;
    ASSERT_EQ(InsertClipAtRange(p, 1, 1, 1), 1);
    EXPECT_EQ(p->pi_Length, 10000);
    EXPECT_EQ(Get(T(p, 0), 0, 10000), a);
    // The empty range at 2000 has grown over the inserted material, 2000 + 4000 = 6000.
    EXPECT_EQ(p->pi_RangeInfo.ri_Right, 6000);
    std::vector<int32_t> marks;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0]); m; m = NextOf(m)) marks.push_back(m->mle_Start);
    // Only the positions matter here, not the order in which the insertion left the list.
    std::sort(marks.begin(), marks.end());
    // The clip brings its marker back to where it was.
    EXPECT_EQ(marks, (std::vector<int32_t>{3000, 7000}));
}

}  // namespace
