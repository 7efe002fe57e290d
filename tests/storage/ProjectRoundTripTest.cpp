// A virtual project with tracks, objects, curves, markers, ranges, views, MIDI data
// and mixer snapshots saves, loads and saves again to the same bytes; RAM wave
// projects keep their samples.
#include <cstdlib>

#include "ProjectTestSupport.h"
#include "engine/ObjectCopy.h"

using namespace projtest;

namespace {
// Saves projects through the real file code, loads them back and compares the result with what
// went in. BuildRichProject sets as many different fields as it can, mostly to distinct values, so
// that a field lost, cut or swapped on the way shows up as a difference. The main test saves,
// deletes and loads that project, saves it again and compares the bytes, then loads once more and
// compares text dumps. The other two tests build small projects of their own, one for the samples
// of a RAM project and one for object files placed in a song. The source wave projects must be
// saved before the song is closed, because loading the song opens them again from disk.
class RoundTrip : public ProjectFileTest {
protected:
    // Builds the project and its two source wave projects (saved as RAM project files).
    ProjektInfo* BuildRichProject() {
        // The song refers to these two by file, so both are written out here. Once the song is
        // deleted they are closed too, and only the saved copies can supply them again.
        ProjektInfo* a = NewRamProject("a.RAP", 1, 44100, 1);
        ProjektInfo* b = NewRamProject("b.RAP", 2, 22050, 2);
        EXPECT_TRUE(a && b);
        EXPECT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
        EXPECT_NE(SaveProjektFile(b, Win("b.RAP"), 0, 0), nullptr);
        ProjektInfo* v = NewVirtualProject("song.VIP", 3, 441000);
        // Project values.
        v->pi_MeterNumerator = 3;
        v->pi_MeterDenominator = 8;
        v->pi_Tempo = 133.5;
        v->pi_Resolution = 960;
        v->pi_SamplesPerQuarter = 19820.224719101124;
        // Matches the tempo above: 44100 * 60 / 133.5 is 19820.22 sample frames per quarter.
        v->pi_TimeFormat = 5;
        v->pi_ViewWords[0] = 7;
        v->pi_ViewWords[3] = -3;
        v->pi_Headroom = 2;
        v->pi_CrossfadeOption = 1;
        v->pi_LinkFlags = 24;
        v->pi_CdWord = 3;
        // Thirteen characters and the terminator take 14 bytes of the field.
        std::strcpy(v->pi_CdTexts[0], "0123456789012");
        std::strcpy(v->pi_CdTitle, "An Album Title");
        for (int i = 0; i < 20; ++i) v->pi_ChunkWords[i] = 100 + i;
        // The string is allocated with new and handed to the project through the raw pointer; the
        // test never deletes it itself.
        v->pi_LastFolder = new std::string("C:\\Audio\\Takes\\");
        v->pi_ViewWordArrays[1][2] = 44;
        v->pi_Extra[1] = 5;
        // Slot 5 is filled at the end of this method, so the selection points at a snapshot that
        // exists.
        v->pi_SelectedSnapshot = 5;
        v->pi_SnapshotOption = 1;
        v->pi_DisplayStateWords[0] = 8;
        v->pi_DisplayStateWords[1] = 9;
        v->pi_TuningFrequency = 442.0f;
        v->pi_RangeInfo.ri_Left = 1000;
        v->pi_RangeInfo.ri_Right = 5000;
        v->pi_WindowPlacement.length = 44;
        v->pi_WindowPlacement.normalRight = 800;
        // Each cell gets a number of its own, so swapped indexes would show. The last one, s=2 n=3
        // k=1 i=4, holds 200 + 30 + 5 + 4 = 239.
        for (int s = 0; s < 3; ++s)
            for (int n = 0; n < 4; ++n)
                for (int k = 0; k < 2; ++k)
                    for (int i = 0; i < 5; ++i) v->pi_ViewStates[s][n][k][i] = s * 100 + n * 10 + k * 5 + i;
        for (int n = 0; n < 4; ++n) v->pi_ViewTableFlags[0][n] = v->pi_ViewTableFlags[1][n] = 2;
        v->pi_CdInfo = MyGlobalAlloc(kProjectCdTextBytes, 7);
        // Filled over its full size so that every byte of the saved block is known.
        std::memset(v->pi_CdInfo, 0x5A, kProjectCdTextBytes);
        v->pi_BwfInfo = MyGlobalAlloc(kBextFixedSize, 7);
        std::memset(v->pi_BwfInfo, 0x21, kBextFixedSize);
        // Master channel.
        BusRecord& bus = v->pi_MasterBus;
        bus.bus_Channel.mc_Flags = 0x140003;
        bus.bus_Word2 = 17;
        // The band words are raw 32-bit values. A float goes in as its bit pattern through
        // FloatBits, while word 3 of the same band takes a plain integer.
        bus.bus_Channel.mc_Eq[1].eb_Words[0] = FloatBits(3.5f);
        bus.bus_Channel.mc_Eq[1].eb_Words[3] = 4;
        bus.bus_Channel.mc_ParamEq[2].pb_Words[4] = FloatBits(0.125f);
        bus.bus_Channel.mc_Compressor.ratio = 4.0f;
        bus.bus_Channel.mc_Compressor.mode = 2;
        bus.bus_Limiter.threshold = -3.0f;
        bus.bus_Limiter.outputGain = 1.5f;
        bus.bus_Multiband[2].attack = 12.0f;
        bus.bus_MultibandWords[3] = 99;
        bus.bus_DehissWords[6] = 2;
        bus.bus_StereoWords[20] = -5;
        bus.bus_GainTable[10] = 0.5f;
        // Tracks.
        SampleInfo* t0 = GetTrackAt(v, 0);
        SampleInfo* t1 = GetTrackAt(v, 1);
        SampleInfo* t2 = GetTrackAt(v, 2);
        // 55 characters long; the test expects all of them back, so a save that stopped at 29
        // would fail.
        std::strcpy(t0->si_TrackName, "A track name that is longer than twenty-nine characters");
        std::strcpy(t2->si_RecordFileName, "C:\\Rec\\take.wav");
        t0->si_TrackFlags |= TF_VOLUMECURVE | TF_PANCURVE;
        t1->si_TrackWords[2] = -7;
        t1->si_TrackViewWords[4] = 31;
        t1->si_Displays[2].td_Height = 77;
        MixChannel& m0 = t0->si_MixChannel;
        // This is the volume the first snapshot captures. It is raised to 25000 before the second
        // one is taken.
        m0.mc_Volume = 20000;
        m0.mc_Flags = 0x11;
        m0.mc_WordA = 1;
        m0.mc_WordD = 4;
        m0.mc_Float = 2.25f;
        m0.mc_EffectOrder[0] = 2;
        m0.mc_EffectOrder[1] = 4;
        m0.mc_Eq[0].eb_Words[0] = FloatBits(-6.0f);
        m0.mc_ParamEq[3].pb_Words[14] = 0x40;
        m0.mc_Compressor.ratio = 2.0f;
        m0.mc_Delay.dr_Delay = 12.5f;
        m0.mc_Delay.dr_Mode = 2;
        m0.mc_Delay.dr_Level1 = 100;
        m0.mc_SurroundPan.sp_Words[2] = 500;
        m0.mc_SurroundPan.sp_Words[170] = FloatBits(0.5f);
        // The list is passed by the address of its pointer and must be sized before an entry is
        // written; with two entries, index 1 is the last.
        ResizeSendList(&m0.mc_Sends, 2);
        m0.mc_Sends->sl_Entries[1] = SendEntry{3, 4, 30000};
        ResizeSendList(&t0->si_SecondSends, 1);
        t0->si_SecondSends->sl_Entries[0] = SendEntry{1, 2, 5};
        // Has to come before the loop and the per-channel lines that follow. The loop runs from 0
        // through si_ChannelCount inclusive, so this track has three mix channels to fill: 0, 1
        // and 2. It writes 70 only where the first slot is still 0, which leaves the 2, 4 order
        // set on the first track untouched.
        SetTrackChannels(t2, 2);
        // Every channel has its effect order (a new project takes it from its template).
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (int c = 0; c <= t->si_ChannelCount; ++c)
                if (!GetTrackMixChannel(t, c)->mc_EffectOrder[0]) GetTrackMixChannel(t, c)->mc_EffectOrder[0] = 70;
        GetTrackMixChannel(t2, 2)->mc_Volume = 123;
        GetTrackMixChannel(t2, 1)->mc_WordG = 9;
        t2->si_ChannelFxSlots[1][5][1] = 42;
        // Curves.
        SetCurvePoint(t0, 0, 1000, 0, 0, 1);
        // The fifth argument picks the curve. Two points go to curve 0 and one to curve 1, which
        // is why the loaded track is expected to have a point count of 2 in its first curve.
        SetCurvePoint(t0, 44100, -2000, 1, 0, 1);
        SetCurvePoint(t0, 88200, 3000, 0, 1, 1);
        // Curve 3 of the second track is set up by hand, and the SetCurvePoint call with 3 as its
        // fifth argument adds its point.
        TrackCurve& ctl = t1->si_Curves[3];
        ctl.tc_Flags = TC_ON | TC_ACTIVE;
        ctl.tc_Controller = 7;
        std::strcpy(ctl.tc_Name, "Volume CC");
        ctl.tc_SlotData[3] = 9;
        ctl.tc_FixedValue = 1234;
        SetCurvePoint(t1, 500, 4000, 0, 3, 1);
        // Objects.
        PlayListEntry* o1 = AddObject(t0, a, 0, 1000, 21000, 100, "An object with a name of more than thirty-one chars");
        o1->ple_FadeIn = 500;
        o1->ple_FadeOut = 700;
        o1->ple_FadeInShape = 0.25;
        o1->ple_FadeOutShape = 0.75;
        o1->ple_Gain = 16000;
        o1->ple_Flags = 0x20;
        o1->ple_Flags2 = 0x100040;
        o1->ple_ColourWord = 0x123456;
        o1->ple_Group = 3;
        o1->ple_Words8[1] = 88;
        // The edges repeat the object's own start and end, 1000 and 21000.
        o1->ple_EdgeStart = 1000;
        o1->ple_EdgeEnd = 21000;
        ResizeSendList(&o1->ple_Sends, 1);
        o1->ple_Sends->sl_Entries[0] = SendEntry{2, 1, 777};
        GetObjectChannelMap(o1, 1)->ocm_Map[3] = 9;
        // This curve and the one with id 5000 below are the two that ple_Curves is expected to
        // count after loading.
        RubberBand* fade = FindObjectCurve(o1, kCurveFadeIn, 1);
        fade->rb_Flags = RB_ON;
        AddRubberBandPoint(fade, 0, 0.0f, 0);
        AddRubberBandPoint(fade, 400, 0.5f, 1);
        RubberBand* param = FindObjectCurve(o1, 5000, 1);
        std::strcpy(param->rb_Name, "Cutoff");
        AddRubberBandPoint(param, 10, -1.5f, 0);
        o1->ple_Dynamics = AllocRecord<DynamicsBlock>(1);
        o1->ple_Dynamics->ratio = 3.0f;
        o1->ple_Dynamics->flags = 0x40;
        // Added with |= so the bits set earlier stay: 0x100040 becomes 0x101040.
        o1->ple_Flags2 |= 0x1000;
        // The equalizer block is one flat array of words: four bands of 4 words, then parametric
        // bands of 15 words each. Band 1 therefore starts at word 4, and word 3 of parametric band
        // 1 is 16 + 15 + 3 = 34. It is cleared first so that the words not set here are known
        // zeros.
        auto* eq = static_cast<uint32_t*>(MyGlobalAlloc(kObjectEqualizerBytes, 1));
        std::memset(eq, 0, kObjectEqualizerBytes);
        eq[4] = FloatBits(2.0f);   // band 1, gain
        eq[16 + 15 + 3] = 77;      // parametric band 1, word 3
        o1->ple_Equalizer = eq;
        o1->ple_SurroundPan = AllocRecord<SurroundPanInfo>(1);
        o1->ple_SurroundPan->sp_Words[448] = FloatBits(3.0f);
        AddObject(t1, b, 1, 0, 20000, 0, "right");
        // The MIDI project and a MIDI object.
        ProjektRequest mr{};
        // 88200 frames at 44100 Hz make two seconds, twice the length of the object placed on the
        // third track.
        mr.pr_Sample.sr_Length = 88200;
        mr.pr_Sample.sr_Bits = 16;
        mr.pr_Sample.sr_Flags = SF_MIDI;
        mr.pr_Sample.sr_Tracks = 1;
        mr.pr_Sample.sr_Kind = 1;
        mr.pr_Sample.sr_Name = "Piano";
        mr.pr_Sample.sr_Folder = "";
        mr.pr_SampleRate = 44100;
        mr.pr_Tempo = 100.0;
        mr.pr_Options = 0x10;
        ProjektInfo* midi = CreateProjekt(&mr);
        // The MIDI project never gets a file of its own. It travels inside the song as a
        // sub-project, and after loading the MIDI object's source is expected to carry this id
        // again.
        midi->pi_SubProjectId = 7;
        midi->pi_Flags |= PF_SUBPROJECT;
        // The size is kept in bytes, not events: three records of 48 bytes make 144, and it must
        // agree with the allocation below.
        midi->pi_MidiEventBytes = 3 * 48;
        midi->pi_MidiEvents = static_cast<uint8_t*>(MyGlobalAlloc(3 * 48, 17));
        // The loop sets bytes 0, 8, 9 and 16 to 39 of each record; the rest would otherwise have
        // no defined value.
        std::memset(midi->pi_MidiEvents, 0, 3 * 48);
        for (int i = 0; i < 3; ++i) {
            uint8_t* ev = midi->pi_MidiEvents + 48 * i;
            ev[0] = static_cast<uint8_t>(i);
            ev[8] = 0x90;
            ev[9] = static_cast<uint8_t>(60 + i);
            // Doubles are copied in with memcpy because the records are plain bytes. Event 2 gets
            // 1.0 at offsets 16 and 24 and 2.0 at offset 32, with note 62 in byte 9.
            const double seconds = 0.5 * i, quarters = 1.0 * i;
            std::memcpy(ev + 16, &seconds, 8);
            std::memcpy(ev + 24, &seconds, 8);
            std::memcpy(ev + 32, &quarters, 8);
        }
        for (int i = 0; i < 2; ++i) {
            auto* sx = static_cast<SysExBlock*>(std::calloc(1, sizeof(SysExBlock)));
            sx->sx_Id = 100 + i;
            sx->sx_Bytes = 3 + i;
            sx->sx_Data = static_cast<uint8_t*>(std::malloc(sx->sx_Bytes));
            std::memset(sx->sx_Data, 0xF0 + i, sx->sx_Bytes);
            // Each block is pushed in front of the list, so the order ends up as 101 with four
            // bytes, then 100 with three. The count has to be raised by hand with every link.
            sx->sx_Next = midi->pi_SysEx.sxl_Head;
            midi->pi_SysEx.sxl_Head = sx;
            midi->pi_SysEx.sxl_Count++;
        }
        midi->pi_SysEx.sxl_Flags = 6;
        // Linking through AddTail also keeps pi_SubProjectCount in step, which the test expects to
        // be 1 after loading.
        AddTail(&v->pi_SubProjects, &midi->node, &v->pi_SubProjectCount);
        AddObject(t2, midi, 0, 0, 44100, 0, "midi");
        // Markers, ranges.
        MarkerListEntry* cd = AddMarker(v, 0, 44100, "CD track marker with a long name over 29 chars", MLE_CDTRACK);
        std::strcpy(reinterpret_cast<char*>(cd->mle_CdData), "ISRC12345");
        cd->mle_CdHalf = -2;
        cd->mle_Words[1] = 8;
        cd->mle_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        std::memset(cd->mle_CdText, 'T', kCdTextBytes);
        AddMarker(v, 0, 100, "start", 0);
        AddMarker(v, 1, 2000, "Beat", 0x40000);
        AddRange(v, 10, 20, "Take 1", 0x200);
        // Unlike the first range, this one also has a comment, a CD word and a top value, so both
        // plain and fully filled ranges are saved.
        MarkerListEntry* r2 = AddRange(v, 100, 200000, "Chorus", 0);
        r2->mle_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, 1));
        std::strcpy(r2->mle_Comment, "the loud part");
        r2->mle_CdWord = 66;
        r2->mle_Top = 5;
        // Snapshots.
        EXPECT_EQ(StoreMixerImage(v, Win("snapshot.mix"), 0, nullptr), 1);
        v->pi_Snapshots[0].ms_Flags = 1;
        std::strcpy(v->pi_Snapshots[0].ms_Name, "Verse");
        // Changed between the two images so that they differ: slot 0 was stored with 20000 and
        // slot 5 is stored with 25000, which also stays as the live value.
        m0.mc_Volume = 25000;
        EXPECT_EQ(StoreMixerImage(v, Win("snapshot.mix"), 5, nullptr), 1);
        v->pi_Snapshots[5].ms_Flags = 1;
        std::strcpy(v->pi_Snapshots[5].ms_Name, "Chorus");
        return v;
    }
};

// The file with the time of saving (PROI at 0x1e4) blanked.
std::string WithoutSaveTime(std::string bytes) {
    // Works on its own copy of the bytes. Two saves can fall at different times, so the four bytes
    // at that offset in the PROI body are cleared on both sides; everything else still counts in
    // the comparison. The PROI body must be at least 0x1e8 bytes long.
    for (const ChunkAt& c : TopChunks(bytes))
        if (c.id == "PROI") std::memset(&bytes[c.data + 0x1e4], 0, 4);
    return bytes;
}
}  // namespace

TEST_F(RoundTrip, VirtualProjectSavesLoadsAndSavesAgainToTheSameBytes) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    const std::string first = Bytes("song.VIP");
    // Deleted before loading so that nothing in the loaded project can come from objects still in
    // memory.
    DeleteProjekt(v);
    EXPECT_EQ(sb_Projekts, 0);  // the sources closed with it

    ProjektInfo* loaded = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(loaded, nullptr) << (messages.empty() ? "" : messages.back());
    EXPECT_TRUE(messages.empty()) << messages.front();
    // Written over the same path, so a path kept in the file cannot make the two versions differ.
    // The first version is already in memory, and the later load reads this second one.
    ASSERT_NE(SaveProjektFile(loaded, Win("song.VIP"), 0, 0), nullptr);
    const std::string second = Bytes("song.VIP");
    // Stops here on different sizes; with equal sizes the next check names the first place that
    // differs.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(FirstDifference(WithoutSaveTime(first), WithoutSaveTime(second)), "same");
    // Setting KEEP in the environment writes both versions out for comparison by hand. The byte
    // check above does not end the test, so the files also appear when it fails.
    if (getenv("KEEP")) { WriteFile("/tmp/first.vip", first); WriteFile("/tmp/second.vip", second); }

    // A few values in memory, as they came back.
    EXPECT_EQ(loaded->pi_Mode, 3);
    EXPECT_EQ(loaded->pi_Tempo, 133.5);
    EXPECT_EQ(loaded->pi_MeterDenominator, 8);
    EXPECT_EQ(loaded->pi_SubProjectCount, 1);
    SampleInfo* t0 = GetTrackAt(loaded, 0);
    EXPECT_STREQ(t0->si_TrackName, "A track name that is longer than twenty-nine characters");
    // The live volume at the time of saving, not the 20000 held by snapshot 0.
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, 25000);
    EXPECT_EQ(t0->si_Curves[0].tc_PointCount, 2);
    PlayListEntry* o1 = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    ASSERT_NE(o1, nullptr);
    // Not null only if loading the song also opened a.RAP from the scratch folder.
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
    EXPECT_TRUE(loaded->pi_Snapshots[5].ms_Flags & 1);
    EXPECT_EQ(GetTrackAt(loaded, 2)->si_ChannelCount, 2);

    // A third load matches the second one field by field.
    const std::string dump = DumpProjekt(loaded);
    DeleteProjekt(loaded);
    ProjektInfo* again = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    // Drops the id= and src= values, which may change from one load to the next, and keeps the
    // space behind them. For example, "id=12 len=5 src=3 x" becomes " len=5  x". The size check
    // before the append covers a value that ends the text.
    auto withoutIds = [](std::string s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s.compare(i, 3, "id=") == 0 || s.compare(i, 4, "src=") == 0) {
                while (i < s.size() && s[i] != ' ') ++i;
            }
            if (i < s.size()) out += s[i];
        }
        return out;
    };
    EXPECT_EQ(withoutIds(DumpProjekt(again)), withoutIds(dump));
}

// Checks the samples byte by byte through the memory blocks of each track, so a project that
// merely opens with the right length is not enough.
TEST_F(RoundTrip, RamProjectKeepsLengthChannelsRateAndSamples) {
    ProjektInfo* b = NewRamProject("b.RAP", 2, 30000, 5);
    ASSERT_NE(b, nullptr);
    // Set after creation, so the rate found on loading must have come from the file.
    b->pi_SampleRate = 48000;
    AddMarker(b, 0, 1500, "cue", 0);
    ASSERT_NE(SaveProjektFile(b, Win("b.RAP"), 0, 0), nullptr);
    std::vector<std::vector<uint8_t>> before;
    for (SampleInfo* t = HeadOf<SampleInfo>(&b->pi_TrackList); t; t = NextOf(t)) {
        // The bytes are copied out because the blocks belong to the project, which is deleted
        // before the comparison.
        before.emplace_back();
        for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be; be = NextOf(be))
            before.back().insert(before.back().end(), be->be_Memory, be->be_Memory + be->be_Bytes);
        // 30000 samples of 16 bits are 60000 bytes. Anything the last block holds beyond them is
        // cut off, here and on the loaded side, so only real samples are compared.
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
    // Counts the tracks in step with the list, so each loaded channel is compared with the one
    // saved in the same place.
    size_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&r->pi_TrackList); t; t = NextOf(t), ++k) {
        EXPECT_EQ(t->si_Bits, 16);
        std::vector<uint8_t> got;
        for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be; be = NextOf(be))
            got.insert(got.end(), be->be_Memory, be->be_Memory + be->be_Bytes);
        got.resize(30000 * 2);
        EXPECT_TRUE(got == before[k]) << "channel " << k;
    }
}

// Saves two objects to an object file and imports them into the same project at a chosen track and
// time.
TEST_F(RoundTrip, ObjectFileGoesToTheInsertionPosition) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 44100, 1);
    ASSERT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
    ProjektInfo* v = NewVirtualProject("v.VIP", 2, 100000);
    SampleInfo* t0 = GetTrackAt(v, 0);
    PlayListEntry* o1 = AddObject(t0, a, 0, 100, 1100, 0, "one");
    PlayListEntry* o2 = AddObject(t0, a, 0, 5000, 5500, 0, "two");
    o2->ple_Flags = 0x3;  // selected
    o2->ple_Group = 4;
    ASSERT_EQ(SaveObjectFile(v, Win("two.obj"), {o1, o2}), 1);
    EXPECT_EQ(GetProjectFileTypeOf(Win("two.obj")), FT_SOBJ);
    SampleInfo* t1 = GetTrackAt(v, 1);
    // The left edge of the range gives the time and the start channel gives the track: position
    // 20000 on the track with index 1.
    v->pi_RangeInfo.ri_Left = 20000;
    v->pi_RangeInfo.ri_StartChannel = 1;
    // The import returns the project it was given, not a new one.
    ASSERT_EQ(ImportObjectFile(v, Win("two.obj")), v);
    ASSERT_EQ(t1->si_Objects, 2);
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    PlayListEntry* last = NextOf(first);
    // Both objects start at the insertion position and keep their lengths. The first ran from 100
    // to 1100, so it ends at 21000; the second ran from 5000 to 5500, so it ends at 20500. The gap
    // between the originals is not kept.
    EXPECT_EQ(first->ple_StartZeit, 20000);
    EXPECT_EQ(first->ple_EndZeit, 21000);
    EXPECT_EQ(last->ple_StartZeit, 20000);
    EXPECT_EQ(last->ple_EndZeit, 20500);
    // The selection bits and group 4 were set on the saved object, so finding them zero shows that
    // the import does not carry them over.
    EXPECT_EQ(last->ple_Flags & 0x3u, 0u);
    EXPECT_EQ(last->ple_Group, 0);
    // Compares pointers: the project already open must be used as the source instead of a second
    // copy loaded from a.RAP.
    EXPECT_EQ(first->ple_Source, a);
}
