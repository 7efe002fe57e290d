// A virtual project with tracks, objects, curves, markers, ranges, views, MIDI data
// and mixer snapshots saves, loads and saves again to the same bytes; RAM wave
// projects keep their samples.
#include <cstdlib>

#include "storage/ProjectTestSupport.h"
#include "engine/signal/EffectKinds.h"
#include "engine/projects/ObjectCopy.h"

using namespace projtest;

namespace {
using RoundTrip = ProjectFileTest;

// The file with the time of saving (PROI at 0x1e4) blanked.
std::string WithoutSaveTime(std::string bytes) {
    // The string is taken by value, so the caller's bytes keep their time. c.data is an offset
    // into the whole file, and only the four bytes at 0x1e4 of the payload are cleared, so a
    // difference anywhere else still shows up in the comparison.
    for (const ChunkAt& c : TopChunks(bytes))
        if (c.id == "PROI") std::memset(&bytes[c.data + 0x1e4], 0, 4);
    return bytes;
}
}  // namespace

// Both saves use the same name, so the bytes of the first one are read into memory before the
// second save replaces the file. The later value checks guard against a field that is lost on
// loading and then saved as the same wrong value.
TEST_F(RoundTrip, VirtualProjectSavesLoadsAndSavesAgainToTheSameBytes) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    const std::string first = Bytes("song.VIP");
    DeleteProjekt(v);
    // With no project left open, the load below has to take its values and its sources from disk.
    EXPECT_EQ(sb_Projekts, 0);  // the sources closed with it

    ProjektInfo* loaded = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(loaded, nullptr) << (messages.empty() ? "" : messages.back());
    // The streamed text is evaluated only when the check fails, that is, when the list has an
    // element for front() to return.
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_NE(SaveProjektFile(loaded, Win("song.VIP"), 0, 0), nullptr);
    const std::string second = Bytes("song.VIP");
    // A different length ends the test here, so FirstDifference compares files of equal size; it
    // answers "same" when it finds no difference.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(FirstDifference(WithoutSaveTime(first), WithoutSaveTime(second)), "same");
    // With KEEP set in the environment, both files are also kept for comparing by hand. They are
    // written without blanking, so their saving times may differ.
    if (getenv("KEEP")) { WriteFile("/tmp/first.vip", first); WriteFile("/tmp/second.vip", second); }

    // A few values in memory, as they came back.
    EXPECT_EQ(loaded->pi_Mode, 3);
    // 133.5 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ(loaded->pi_Tempo, 133.5);
    EXPECT_EQ(loaded->pi_MeterDenominator, 8);
    EXPECT_EQ(loaded->pi_SubProjectCount, 1);
    SampleInfo* t0 = GetTrackAt(loaded, 0);
    EXPECT_STREQ(t0->si_TrackName, "A track name that is longer than twenty-nine characters");
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, 25000);
    EXPECT_EQ(t0->si_Curves[0].tc_PointCount, 2);
    PlayListEntry* o1 = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    ASSERT_NE(o1, nullptr);
    ASSERT_NE(o1->ple_Source, nullptr);
    EXPECT_STREQ(o1->ple_Source->pi_Name, "a.RAP");
    EXPECT_STREQ(o1->ple_Name, "An object with a name of more than thirty-one chars");
    EXPECT_EQ(o1->ple_Gain, 16000);
    EXPECT_DOUBLE_EQ(o1->ple_FadeOutShape, 0.75);
    EXPECT_EQ(o1->ple_Curves, 2);
    PlayListEntry* midiObject = HeadOf<PlayListEntry>(&GetTrackAt(loaded, 2)->si_ObjectList);
    ASSERT_NE(midiObject->ple_Source, nullptr);
    EXPECT_EQ(midiObject->ple_Source->pi_SubProjectId, 7);
    EXPECT_EQ(midiObject->ple_Source->pi_SysEx.sxl_Count, 2);
    EXPECT_EQ(loaded->pi_MarkerCounts[0], 2);
    EXPECT_NE(HeadOf<MarkerListEntry>(&loaded->pi_MarkerLists[0])->mle_CdText, nullptr);
    EXPECT_EQ(loaded->pi_RangeCount, 2);
    // Only bit 0 is tested; other flags of this snapshot may differ without failing here.
    EXPECT_TRUE(loaded->pi_Snapshots[5].ms_Flags & 1);
    EXPECT_EQ(GetTrackAt(loaded, 2)->si_ChannelCount, 2);

    // A third load matches the second one field by field.
    const std::string dump = DumpProjekt(loaded);
    // The dump is a string of its own and outlives the project, which must be closed before the
    // file is loaded again.
    DeleteProjekt(loaded);
    ProjektInfo* again = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    // Drops the id= and src= values, which may differ between two loads of one file. The skip
    // stops at the space and the space is kept: "id=12 len=5" becomes " len=5".
    auto withoutIds = [](std::string s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s.compare(i, 3, "id=") == 0 || s.compare(i, 4, "src=") == 0) {
                while (i < s.size() && s[i] != ' ') ++i;
            }
            // The skip above may have run to the end of the text, so the index is checked again
            // before it is used.
            if (i < s.size()) out += s[i];
        }
        return out;
    };
    EXPECT_EQ(withoutIds(DumpProjekt(again)), withoutIds(dump));
}

// The samples are copied out track by track before the project is deleted, since the blocks they
// lie in go away with it, and are then compared with the tracks of the reopened file.
TEST_F(RoundTrip, RamProjectKeepsLengthChannelsRateAndSamples) {
    ProjektInfo* b = NewRamProject("b.RAP", 2, 30000, 5);
    ASSERT_NE(b, nullptr);
    b->pi_SampleRate = 48000;
    AddMarker(b, 0, 1500, "cue", 0);
    ASSERT_NE(SaveProjektFile(b, Win("b.RAP"), 0, 0), nullptr);
    std::vector<std::vector<uint8_t>> before;
    for (SampleInfo* t = HeadOf<SampleInfo>(&b->pi_TrackList); t; t = NextOf(t)) {
        before.emplace_back();
        // A track may hold its samples in several blocks. Joining them in list order makes the
        // comparison independent of where one block ends and the next begins.
        for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be; be = NextOf(be))
            before.back().insert(before.back().end(), be->be_Memory, be->be_Memory + be->be_Bytes);
        // 30000 samples of 16 bits make 60000 bytes for a channel. Bytes that the blocks hold
        // beyond the project length are cut off and do not take part in the comparison.
        before.back().resize(30000 * 2);
    }
    DeleteProjekt(b);
    int wrong = 0;
    ProjektInfo* r = OpenByType(Win("b.RAP"), &wrong);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pi_Length, 30000);
    EXPECT_EQ(r->pi_Mode, 2);
    EXPECT_EQ(r->pi_SampleRate, 48000);
    EXPECT_EQ(r->pi_MarkerCounts[0], 1);
    // Counts along with the track list, so that each loaded track is compared with the one saved
    // at the same position.
    size_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&r->pi_TrackList); t; t = NextOf(t), ++k) {
        EXPECT_EQ(t->si_Bits, 16);
        std::vector<uint8_t> got;
        for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be; be = NextOf(be))
            got.insert(got.end(), be->be_Memory, be->be_Memory + be->be_Bytes);
        got.resize(30000 * 2);
        // Compared as a plain condition, so a mismatch reports the channel and does not print two
        // vectors of 60000 bytes.
        EXPECT_TRUE(got == before[k]) << "channel " << k;
    }
}

// A tempo marker keeps its tempo, meter, flags and bar position through the file; a
// plain marker gets no tempo values.
TEST_F(RoundTrip, TempoMarkersKeepTheirTempoMeterFlagsAndBarPosition) {
    ProjektInfo* b = NewRamProject("t.RAP", 1, 1000, 1);
    ASSERT_NE(b, nullptr);
    AddMarker(b, 0, 100, "cue", 0);
    MarkerListEntry* t = AddMarker(b, 0, 500, "Tempo", MLE_TEMPO);
    t->mle_Value1 = 3, t->mle_Value2 = 8, t->mle_State = MLE_STATE_RAMP | MLE_STATE_BAR_POSITION;
    // Both values are exact in binary, which lets the checks after loading use plain equality.
    t->mle_Tempo = 97.25, t->mle_Measure = 2.5;
    ASSERT_NE(SaveProjektFile(b, Win("t.RAP"), 0, 0), nullptr);
    DeleteProjekt(b);
    int wrong = 0;
    ProjektInfo* r = OpenByType(Win("t.RAP"), &wrong);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->pi_MarkerCounts[0], 2);
    MarkerListEntry* cue = HeadOf<MarkerListEntry>(&r->pi_MarkerLists[0]);
    // The tempo marker follows the cue both in position (500 after 100) and in the order of
    // adding, so it is expected second in the list.
    MarkerListEntry* back = NextOf(cue);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cue->mle_Tempo, 0.0);
    // The mask leaves other flag bits out of the comparison.
    EXPECT_EQ(back->mle_Flags & MLE_TEMPO, MLE_TEMPO);
    EXPECT_EQ(back->mle_Value1, 3);
    EXPECT_EQ(back->mle_Value2, 8);
    EXPECT_EQ(back->mle_State, MLE_STATE_RAMP | MLE_STATE_BAR_POSITION);
    EXPECT_EQ(back->mle_Tempo, 97.25);
    EXPECT_EQ(back->mle_Measure, 2.5);
}

TEST_F(RoundTrip, ObjectFileGoesToTheInsertionPosition) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 44100, 1);
    ASSERT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
    ProjektInfo* v = NewVirtualProject("v.VIP", 2, 100000);
    SampleInfo* t0 = GetTrackAt(v, 0);
    PlayListEntry* o1 = AddObject(t0, a, 0, 100, 1100, 0, "one");
    PlayListEntry* o2 = AddObject(t0, a, 0, 5000, 5500, 0, "two");
    // Selection and group are set here so that the import has something to clear; the last checks
    // expect both to be gone.
    o2->ple_Flags = 0x3;  // selected
    o2->ple_Group = 4;
    ASSERT_EQ(SaveObjectFile(v, Win("two.obj"), {o1, o2}), 1);
    EXPECT_EQ(GetProjectFileTypeOf(Win("two.obj")), FT_SOBJ);
    SampleInfo* t1 = GetTrackAt(v, 1);
    // The left edge of the range and its start channel give the insertion position: time 20000 on
    // the second track, although the objects were saved from the first.
    v->pi_RangeInfo.ri_Left = 20000;
    v->pi_RangeInfo.ri_StartChannel = 1;
    ASSERT_EQ(ImportObjectFile(v, Win("two.obj")), v);
    ASSERT_EQ(t1->si_Objects, 2);
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    PlayListEntry* last = NextOf(first);
    // Both objects start at 20000 and keep their lengths, not their distance: 100..1100 becomes
    // 20000..21000, and 5000..5500 becomes 20000..20500.
    EXPECT_EQ(first->ple_StartZeit, 20000);
    EXPECT_EQ(first->ple_EndZeit, 21000);
    EXPECT_EQ(last->ple_StartZeit, 20000);
    EXPECT_EQ(last->ple_EndZeit, 20500);
    EXPECT_EQ(last->ple_Flags & 0x3u, 0u);
    EXPECT_EQ(last->ple_Group, 0);
    // The pointer is compared, not the name: the import has to use the project that is already
    // open and not a second copy of it.
    EXPECT_EQ(first->ple_Source, a);
}

// Stored effect orders: an order without the FX insert place gets it after the pan
// (or at the end, where 19 stored kinds become 20), and an empty stored order loads
// as the default for project files that store no order (tracks and objects alike).
TEST_F(RoundTrip, StoredEffectOrdersGetTheirInsertPlaceAndEmptyOnesTheFileDefault) {
    ProjektInfo* a = NewRamProject("oa.RAP", 1, 2000, 1);
    ASSERT_NE(a, nullptr);
    // The object added below uses this project as its source. Deleting v closes it too, so the
    // load can find the source again only if the file is on disk.
    ASSERT_NE(SaveProjektFile(a, Win("oa.RAP"), 0, 0), nullptr);
    ProjektInfo* v = NewVirtualProject("orders.VIP", 3, 44100);
    ASSERT_NE(v, nullptr);
    // The remaining bytes are zero, which marks the end of the stored order.
    const uint8_t withoutInsert[20] = {72, 75, 4};
    uint8_t full[20] = {};
    // Fills bytes 0 to 18 with 1 to 19 and leaves byte 19 zero, so there is room for exactly one
    // more entry.
    for (int i = 0; i < 19; ++i) full[i] = static_cast<uint8_t>(i + 1);
    std::memcpy(GetTrackAt(v, 0)->si_MixChannel.mc_EffectOrder, withoutInsert, 20);
    std::memcpy(GetTrackAt(v, 1)->si_MixChannel.mc_EffectOrder, full, 20);
    std::memset(GetTrackAt(v, 2)->si_MixChannel.mc_EffectOrder, 0, 20);
    PlayListEntry* o = AddObject(GetTrackAt(v, 2), a, 0, 0, 1000, 0, "empty order");
    std::memset(o->ple_EffectOrder, 0, 20);
    ASSERT_NE(SaveProjektFile(v, Win("orders.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    EXPECT_EQ(sb_Projekts, 0);
    ProjektInfo* p = LoadProjektFile(Win("orders.VIP"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    // 200 is the entry put in on loading: it goes behind 75, and the 4 moves one place on.
    const uint8_t inserted[20] = {72, 75, 200, 4};
    EXPECT_EQ(std::memcmp(GetTrackAt(p, 0)->si_MixChannel.mc_EffectOrder, inserted, 20), 0);
    // 75 does not occur among 1 to 19, so the new entry takes the free last byte.
    full[19] = 200;
    EXPECT_EQ(std::memcmp(GetTrackAt(p, 1)->si_MixChannel.mc_EffectOrder, full, 20), 0);
    uint8_t trackDefault[20] = {};
    // The buffer starts as zeros, so a default shorter than 20 bytes is compared together with its
    // zero tail.
    std::memcpy(trackDefault, kUnorderedTrackEffectOrder, sizeof kUnorderedTrackEffectOrder);
    EXPECT_EQ(std::memcmp(GetTrackAt(p, 2)->si_MixChannel.mc_EffectOrder, trackDefault, 20), 0);
    PlayListEntry* loaded = HeadOf<PlayListEntry>(&GetTrackAt(p, 2)->si_ObjectList);
    ASSERT_NE(loaded, nullptr);
    uint8_t objectDefault[20] = {};
    // Objects have a default order of their own, separate from the one used for tracks.
    std::memcpy(objectDefault, kObjectEffectOrder, sizeof kObjectEffectOrder);
    EXPECT_EQ(std::memcmp(loaded->ple_EffectOrder, objectDefault, 20), 0);
    DeleteProjekt(p);
}
