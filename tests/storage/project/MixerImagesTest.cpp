// Mixer images: snapshots survive the zlib round trip, the two undo images are used
// in turn, an empty slot cannot be recalled, track images go to their track, and a
// setup file with snapshots asks once before replacing the project's.
#include "storage/ProjectTestSupport.h"

using namespace projtest;

namespace {
class MixerImages : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        v = NewVirtualProject("mix.VIP", 3, 200000);
        ASSERT_NE(v, nullptr);
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) t->si_MixChannel.mc_EffectOrder[0] = 70;
        image = Win("snapshot.mix");
    }
    void SetVolumes(int32_t base) {
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            t->si_MixChannel.mc_Volume = base + i;
        ProjektMasterBus(v)->bus_Channel.mc_Compressor.ratio = static_cast<float>(base);
    }
    int32_t Volume(int index) { return GetTrackAt(v, index)->si_MixChannel.mc_Volume; }
    ProjektInfo* v = nullptr;
    std::string image;
};
}  // namespace

TEST_F(MixerImages, SnapshotSurvivesTheZlibRoundTrip) {
    SetVolumes(1000);
    GetTrackAt(v, 1)->si_MixChannel.mc_Eq[2].eb_Words[0] = FloatBits(-4.5f);
    ASSERT_EQ(StoreMixerImage(v, image, 7, nullptr), 1);
    const MixerSnapshot& s = v->pi_Snapshots[7];
    ASSERT_NE(s.ms_Image, nullptr);
    EXPECT_GT(s.ms_ExpandedSize, s.ms_CompressedSize);  // the image compresses
    SetVolumes(5000);
    GetTrackAt(v, 1)->si_MixChannel.mc_Eq[2].eb_Words[0] = 0;
    v->pi_Length = 123456;
    ASSERT_EQ(RecallMixerImage(v, image, 7, nullptr), 1);
    EXPECT_EQ(Volume(0), 1000);
    EXPECT_EQ(Volume(2), 1002);
    EXPECT_EQ(BitsFloat(GetTrackAt(v, 1)->si_MixChannel.mc_Eq[2].eb_Words[0]), -4.5f);
    EXPECT_EQ(MasterBusOf(v).bus_Channel.mc_Compressor.ratio, 1000.0f);
    EXPECT_EQ(v->pi_Length, 123456);  // a recall keeps the project's length
}

TEST_F(MixerImages, RecallingAnEmptySlotFailsAndLeavesTheMixer) {
    SetVolumes(300);
    EXPECT_EQ(RecallMixerImage(v, image, 12, nullptr), 0);
    EXPECT_EQ(Volume(1), 301);
    // The undo image of before the recall was stored all the same.
    EXPECT_NE(v->pi_UndoSnapshots[0].ms_Image, nullptr);
    // An undo recall before any undo image counts as an empty slot.
    ProjektInfo* w = NewVirtualProject("other.VIP", 1, 1000);
    EXPECT_EQ(RecallMixerImage(w, image, kSlotUndo, GetTrackAt(w, 0)), 0);
}

// Damaged images are refused whole: flipped zlib bytes, a cut image, a recorded
// size it does not expand to, or one beyond what zlib can expand to.
TEST_F(MixerImages, DamagedImagesAreRefusedAndTheMixerStays) {
    SetVolumes(1000);
    ASSERT_EQ(StoreMixerImage(v, image, 4, nullptr), 1);
    MixerSnapshot& s = v->pi_Snapshots[4];
    const std::vector<uint8_t> good(s.ms_Image, s.ms_Image + s.ms_CompressedSize);
    const int32_t expanded = s.ms_ExpandedSize, packed = s.ms_CompressedSize;
    const struct {
        const char* what;
        int flip;          // byte to flip, -1 none
        int32_t packed;    // compressed size recorded
        int32_t expanded;  // expanded size recorded
    } cases[] = {{"flipped byte", packed / 2, packed, expanded},
                 {"cut image", -1, packed / 2, expanded},
                 {"size too small", -1, packed, expanded - 1},
                 {"size too large", -1, packed, expanded + 7},
                 {"beyond zlib's ratio", -1, packed, packed * 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy(good.begin(), good.end(), s.ms_Image);
        if (c.flip >= 0) s.ms_Image[c.flip] ^= 0x5A;
        s.ms_CompressedSize = c.packed;
        s.ms_ExpandedSize = c.expanded;
        SetVolumes(5000);
        EXPECT_EQ(RecallMixerImage(v, image, 4, nullptr), 0);
        EXPECT_EQ(Volume(0), 5000);
        EXPECT_EQ(Volume(2), 5002);
    }
    std::copy(good.begin(), good.end(), s.ms_Image);
    s.ms_CompressedSize = packed, s.ms_ExpandedSize = expanded;
    ASSERT_EQ(RecallMixerImage(v, image, 4, nullptr), 1);
    EXPECT_EQ(Volume(0), 1000);
}

TEST_F(MixerImages, UndoImagesAlternateAndUndoBringsBackTheMixerBeforeARecall) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(StoreMixerImage(v, image, kSlotUndo, nullptr), 1);
    EXPECT_EQ(v->pi_SnapshotUndoCounter, 1);  // slots 0, 1, 0
    EXPECT_TRUE(v->pi_UndoSnapshots[0].ms_Flags & 1);
    EXPECT_TRUE(v->pi_UndoSnapshots[1].ms_Flags & 1);

    SetVolumes(100);
    ASSERT_EQ(StoreMixerImage(v, image, 0, nullptr), 1);  // snapshot A
    SetVolumes(200);                                       // the mixer now
    ASSERT_EQ(RecallMixerImage(v, image, 0, nullptr), 1);
    EXPECT_EQ(Volume(0), 100);
    ASSERT_EQ(RecallMixerImage(v, image, kSlotUndo, nullptr), 1);
    EXPECT_EQ(Volume(0), 200);  // the mixer of before the snapshot
    ASSERT_EQ(RecallMixerImage(v, image, kSlotUndo, nullptr), 1);
    EXPECT_EQ(Volume(0), 100);  // and the snapshot's state again
}

TEST_F(MixerImages, TrackImageGoesToItsTrackWithoutUndoImage) {
    SampleInfo* t1 = GetTrackAt(v, 1);
    t1->si_MixChannel.mc_Volume = 777;
    t1->si_MixChannel.mc_WordA = 5;
    ASSERT_EQ(StoreMixerImage(v, Win("one.trk"), kSlotSetupFile, t1), 1);
    EXPECT_EQ(GetProjectFileTypeOf(Win("one.trk")), FT_TMIX);
    SampleInfo* t2 = GetTrackAt(v, 2);
    t2->si_TrackFlags2 |= 0x80;
    ASSERT_EQ(RecallMixerImage(v, Win("one.trk"), kSlotSetupFile, t2), 1);
    EXPECT_EQ(t2->si_MixChannel.mc_Volume, 777);
    EXPECT_EQ(t2->si_MixChannel.mc_WordA, 5);
    EXPECT_EQ(v->pi_SnapshotUndoCounter, 0);
    EXPECT_TRUE(t2->si_TrackFlags2 & 0x80);
    // A whole-mixer file is not a track image.
    ASSERT_EQ(StoreMixerImage(v, Win("all.mix"), kSlotSetupFile, nullptr), 1);
    EXPECT_EQ(RecallMixerImage(v, Win("all.mix"), kSlotSetupFile, t2), 0);
}

TEST_F(MixerImages, SetupWithSnapshotsAsksOnceAndNoKeepsTheProjectsSnapshots) {
    SetVolumes(10);
    ASSERT_EQ(StoreMixerImage(v, image, 3, nullptr), 1);
    v->pi_Snapshots[3].ms_Flags = 1;
    ASSERT_EQ(StoreMixerImage(v, image, 4, nullptr), 1);
    v->pi_Snapshots[4].ms_Flags = 1;
    ASSERT_EQ(StoreMixerImage(v, Win("setup.mix"), kSlotSetupWithSnapshots, nullptr), 1);
    // A second project with a snapshot of its own.
    ProjektInfo* w = NewVirtualProject("w.VIP", 3, 1000);
    for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t; t = NextOf(t)) t->si_MixChannel.mc_EffectOrder[0] = 70;
    ASSERT_EQ(StoreMixerImage(w, Win("w.mix"), 9, nullptr), 1);
    w->pi_Snapshots[9].ms_Flags = 1;
    yesNo = {IDNO};
    ASSERT_EQ(RecallMixerImage(w, Win("setup.mix"), kSlotSetupWithSnapshots, nullptr), 1);
    int asked = 0;
    for (const std::string& m : messages) asked += m == "Load and overwrite all Snapshots";
    EXPECT_EQ(asked, 1);
    EXPECT_NE(w->pi_Snapshots[9].ms_Image, nullptr);
    EXPECT_EQ(w->pi_Snapshots[3].ms_Image, nullptr);
    EXPECT_EQ(GetTrackAt(w, 1)->si_MixChannel.mc_Volume, 11);
    messages.clear();
    yesNo = {IDYES};
    ASSERT_EQ(RecallMixerImage(w, Win("setup.mix"), kSlotSetupWithSnapshots, nullptr), 1);
    EXPECT_EQ(w->pi_Snapshots[9].ms_Image, nullptr);
    EXPECT_NE(w->pi_Snapshots[3].ms_Image, nullptr);
    EXPECT_NE(w->pi_Snapshots[4].ms_Image, nullptr);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MixerImages, MixerPresetLeavesTracksObjectsAndMarkersUntouched) {
    ProjektInfo* src = NewRamProject("a.RAP", 1, 5000, 1);
    AddObject(GetTrackAt(v, 0), src, 0, 0, 1000, 0, "object");
    AddMarker(v, 0, 50, "marker", 0);
    std::strcpy(GetTrackAt(v, 0)->si_TrackName, "Drums");
    v->pi_Tempo = 77.0;
    SetVolumes(42);
    ASSERT_EQ(StoreMixerImage(v, Win("p.mix"), kSlotSetupFile, nullptr), 1);
    SetVolumes(1);
    std::strcpy(GetTrackAt(v, 0)->si_TrackName, "Bass");
    v->pi_Tempo = 140.0;
    ASSERT_EQ(RecallMixerImage(v, Win("p.mix"), kSlotSetupFile, nullptr), 1);
    EXPECT_EQ(Volume(0), 42);
    EXPECT_STREQ(GetTrackAt(v, 0)->si_TrackName, "Bass");
    EXPECT_EQ(v->pi_Tempo, 140.0);
    EXPECT_EQ(GetTrackAt(v, 0)->si_Objects, 1);
    EXPECT_EQ(v->pi_MarkerCounts[0], 1);
}
