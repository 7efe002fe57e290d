// Wave objects inserted into virtual projects: track limits, rate conversion, fade
// limits, the place in the object list, project growth, refusals, and a sox-written
// file opened into a virtual project.
#include <filesystem>

#include "edit/wave/InsertWave.h"
#include "engine/memory/Pools.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"

namespace qortest {
namespace {

// InsertWaveObject takes its source from the current project, not from an argument. Wave()
// therefore makes each new project current, and tests set GI->gi_CurrentProject themselves when
// they need another source or none.
class InsertWaveTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        GetInsertWaveSettings() = InsertWaveSettings();
        GetInsertWaveHooks() = InsertWaveHooks();
        // Installing comes after the reset, since the reset would wipe the installed entries.
        InstallInsertWaveHooks();
    }
    void TearDown() override {
        AudioFileTest::TearDown();
        // Later tests in the same process find /tmp as their temporary folder again.
        setenv("TMPDIR", "/tmp", 1);
    }
    // Creates a virtual project with the given track count. The folder goes into a fixture member
    // because the request refers to its characters, and the length is set by hand after creation.
    ProjektInfo* Vip(int tracks, int32_t length, int32_t rate = 44100) {
        folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = qortest::VirtualProjectRequest("arr.VIP", tracks, length, rate, folder.c_str());
        r.pr_VisibleTracks = tracks;
        ProjektInfo* v = CreateProjekt(&r);
        if (v) v->pi_Length = length;
        return v;
    }
    // The current wave project: `tracks` RAM tracks, its range over [0, frames).
    ProjektInfo* Wave(const char* name, int tracks, int32_t frames, int32_t rate = 44100) {
        ProjektInfo* w = NewProject(name, tracks, frames, 16, SF_RAM, rate);
        if (!w) return nullptr;
        // The bounds are stored in reverse on purpose of use: an insertion orders them itself, so
        // left = frames and right = 0 select the whole wave.
        w->pi_RangeInfo.ri_Left = frames;
        w->pi_RangeInfo.ri_Right = 0;
        GI->gi_CurrentProject = w;
        return w;
    }
    // Returns the object inserted last. With a two-track source that is the one for the second
    // track, and out receives the index of its track.
    static PlayListEntry* Insert(ProjektInfo* v, int32_t at, int32_t track, int mode = 1, int32_t* out = nullptr) {
        return InsertWaveObject(v, at, track, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, out, mode, 1);
    }
    static int Objects(ProjektInfo* v, int track) { return Track(v, track)->si_Objects; }
};

TEST_F(InsertWaveTest, ObjectsGoOnConsecutiveTracksWhileThereAreTracks) {
    ProjektInfo* v = Vip(6, 100000);
    ProjektInfo* w = Wave("stereo.wav", 2, 5000);
    ASSERT_TRUE(v && w);
    int32_t out = -1;
    // Track 5 is the last of six, so only the first channel of the stereo source finds a place.
    // The second is left out without failing the call.
    PlayListEntry* o = Insert(v, 100, 5, 1, &out);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(Objects(v, 5), 1);
    EXPECT_EQ(o->ple_Sample, Track(w, 0));
    EXPECT_EQ(o->ple_Source, w);
    // The sample counts the objects that use it, so one insertion gives one user.
    EXPECT_EQ(Track(w, 0)->si_Users, 1);
    EXPECT_EQ(o->ple_StartZeit, 100);
    EXPECT_EQ(o->ple_EndZeit, 5100);
    EXPECT_STREQ(o->ple_Name, "stereo");
    EXPECT_NE(o->ple_Group, 0);  // the tracks of a two-track source form a group
    // From track 0 both tracks get their object, in the same group.
    PlayListEntry* last = Insert(v, 0, 0, 1, &out);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(out, 1);
    PlayListEntry* first = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList);
    EXPECT_EQ(last->ple_Sample, Track(w, 1));
    EXPECT_EQ(first->ple_Group, last->ple_Group);
    // Each insertion gets a group of its own, so the objects from the two calls are not tied
    // together although they share a source.
    EXPECT_NE(first->ple_Group, o->ple_Group);
    EXPECT_EQ(Insert(v, 0, 6), nullptr);  // beyond the last track
}

TEST_F(InsertWaveTest, SpanLengthFadesAndGrowth) {
    // Fades are given in milliseconds and checked in frames: 100 ms at 44100 Hz is 4410. They are
    // limited to half the object, so 5000 frames allow 2500 each. An object ending at 20000 in a
    // project of 10000 makes an ordinary project 25000 long, but a wave view exactly 20000.
    struct Case {
        const char* what;
        int32_t waveRate, vipRate, frames, vipLength, fadeMs;
        int crossfade, view, mode;
        int32_t end, fadeIn, fadeOut, length;  // expected object end, fades, project length
        float stretch;
    } cases[] = {
        {"same rate", 44100, 44100, 5000, 100000, 0, 0, 0, 1, 5000, 0, 0, 100000, 1.0f},
        {"48k into 44.1k", 48000, 44100, 48000, 100000, 0, 0, 0, 1, 44100, 0, 0, 100000, 48000.0f / 44100.0f},
        {"fades longer than the span", 44100, 44100, 5000, 100000, 100, 1, 0, 1, 5000, 2500, 2500, 100000, 1.0f},
        {"fades that fit", 44100, 44100, 50000, 100000, 100, 1, 0, 1, 50000, 4410, 4410, 100000, 1.0f},
        {"mode 2: both fades the fade-in length", 44100, 44100, 50000, 100000, 100, 1, 0, 2, 50000, 4410, 4410,
         100000, 1.0f},
        {"end at twice the length", 44100, 44100, 20000, 10000, 0, 0, 0, 1, 20000, 0, 0, 25000, 1.0f},
        {"view of a wave project", 44100, 44100, 20000, 10000, 0, 0, 1, 1, 20000, 0, 0, 20000, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseAllOpen();
        GetInsertWaveSettings().is_FadeInMs = c.fadeMs;
        // 7 ms would be about 308 frames. Since mode 2 still expects 4410 for both fades, this
        // value proves that the fade-out setting is not used there.
        GetInsertWaveSettings().is_FadeOutMs = c.mode == 2 ? 7 : c.fadeMs;
        ProjektInfo* v = Vip(2, c.vipLength, c.vipRate);
        ProjektInfo* w = Wave("w.wav", 1, c.frames, c.waveRate);
        ASSERT_TRUE(v && w);
        v->pi_CrossfadeOption = c.crossfade;
        if (c.view) v->pi_Flags |= PF_ONEWAVEVIEW;
        // Taken after the project is fully set up, so the later check counts the insertion alone
        // as exactly one change.
        const int32_t count = v->pi_ChangeCount;
        PlayListEntry* o = Insert(v, 0, 0, c.mode);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->ple_EndZeit, c.end);
        EXPECT_EQ(o->ple_SourceStart, 0);
        // The source span counts project frames: the file frames divided by the stretch.
        EXPECT_EQ(o->ple_SourceEnd, static_cast<int32_t>(c.frames / c.stretch));
        // Source span and time line span have the same length even when the rates differ. For
        // 48000 frames at 48 kHz both are 44100, and the stretch carries the ratio.
        EXPECT_EQ(o->ple_SourceEnd - o->ple_SourceStart, o->ple_EndZeit - o->ple_StartZeit);
        EXPECT_FLOAT_EQ(o->ple_Stretch, c.stretch);
        EXPECT_EQ(o->ple_FadeIn, c.fadeIn);
        EXPECT_EQ(o->ple_FadeOut, c.fadeOut);
        EXPECT_EQ(v->pi_Length, c.length);
        EXPECT_EQ(v->pi_ChangeCount, count + 1);
        // Bit 0x20 marks an object whose stretch is not 1, so it appears only in the row with two
        // different rates.
        EXPECT_EQ(o->ple_Flags2 & 0x20, c.stretch != 1.0f ? 0x20u : 0u);
        EXPECT_TRUE(o->ple_Flags2 & 0x100000);
        // The fade shape is 0.0 only for mode 1 in an ordinary virtual project. A wave view or
        // another mode gives 0.5.
        EXPECT_DOUBLE_EQ(o->ple_FadeInShape, c.view || c.mode != 1 ? 0.5 : 0.0);
    }
}

TEST_F(InsertWaveTest, PlaceInTheObjectList) {
    ProjektInfo* v = Vip(1, 100000);
    ProjektInfo* w = Wave("w.wav", 1, 100);
    ASSERT_TRUE(v && w);
    PlayListEntry* a = Insert(v, 0, 0);
    PlayListEntry* b = Insert(v, 500, 0);
    PlayListEntry* c = Insert(v, 500, 0);
    // A third object at 500 goes after the last one that starts before 500: before both.
    PlayListEntry* d = Insert(v, 500, 0);
    PlayListEntry* e = Insert(v, 200, 0);
    // The list grows as a, then a b, then a c b, then a d c b. The object at 200 finally goes
    // behind a, the only one that starts before it.
    PlayListEntry* order[] = {a, e, d, c, b};
    PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList);
    for (PlayListEntry* want : order) {
        ASSERT_EQ(o, want);
        o = NextOf(o);
    }
    // Reaching the end here shows that the list holds no further entries behind the five expected
    // ones.
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(Objects(v, 0), 5);
}

TEST_F(InsertWaveTest, SourceSpanColoursAndRefusals) {
    ProjektInfo* v = Vip(3, 100000);
    ProjektInfo* w = Wave("take.wav", 1, 9000);
    ASSERT_TRUE(v && w);
    // The marked range of the source, its vertical values halved; a given name.
    w->pi_RangeInfo = RangeInfo{700, 300, 20000, -16000, {}, 0, 0};
    // The placeholder kSchemeObjectColour is replaced by this setting, while the explicit fill
    // colour 0x445566 is taken as it is.
    GetInsertWaveSettings().is_SchemeColour = 0x112233;
    PlayListEntry* o = InsertWaveObject(v, 10, 0, kSchemeObjectColour, 0x445566, 7, "given", 0, nullptr, 1, 1);
    ASSERT_NE(o, nullptr);
    // The range 700 to 300 is put in order, which gives 400 frames. Inserted at 10, the object
    // ends at 410.
    EXPECT_EQ(o->ple_SourceStart, 300);
    EXPECT_EQ(o->ple_SourceEnd, 700);
    EXPECT_EQ(o->ple_EndZeit, 410);
    EXPECT_EQ(o->ple_ValueMax, 10000);
    EXPECT_EQ(o->ple_ValueMin, -8000);
    EXPECT_STREQ(o->ple_Name, "given");
    EXPECT_EQ(o->ple_ColourWord, 0x112233u);
    EXPECT_EQ(o->ple_Colour, 0x445566u);
    // The mask leaves the top bit out, so only the flags passed in are compared.
    EXPECT_EQ(o->ple_Flags & 0x7fffffff, 7u);
    // A range entry as the current range gives its span and name.
    MarkerListEntry* r = CreateMarkerListEntry("test", 1);
    r->ple_Kind = PLE_RANGE;
    r->mle_Start = 1000, r->mle_End = 1500;
    SetMarkerName(r, "Verse");
    AddTail(&w->pi_RangeList, &r->node, &w->pi_RangeCount);
    // The current range wins over pi_RangeInfo, which still holds 700 and 300 at this point.
    w->pi_CurrentRange = r;
    o = Insert(v, 0, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_SourceStart, 1000);
    EXPECT_EQ(o->ple_EndZeit, 500);
    EXPECT_STREQ(o->ple_Name, "Verse");
    // Cleared so that the refusals below run without a selected range entry.
    w->pi_CurrentRange = nullptr;

    // Each row breaks one condition: a target that is not virtual, no current project, and a clip
    // project as the source. Every one must give its message and leave track 2 of the virtual
    // project empty.
    struct Case {
        const char* text;
        ProjektInfo* target;
        ProjektInfo* current;
    } cases[] = {
        {"only available with virtual projects", w, w},
        {"No active project!", v, nullptr},
        {"You can't include the Clip into a VIP!", v, CreateClipProjekt(w, 100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        GI->gi_CurrentProject = c.current;
        EXPECT_EQ(Insert(c.target, 0, 2), nullptr);
        EXPECT_TRUE(SawMessage(c.text));
        EXPECT_EQ(Objects(v, 2), 0);
    }
}

TEST_F(InsertWaveTest, OnTrackAndAfterLastMakeRoom) {
    ProjektInfo* v = Vip(2, 100000);
    ProjektInfo* w = Wave("w.wav", 1, 1000);
    ASSERT_TRUE(v && w);
    int32_t out = -1;
    ASSERT_NE(InsertWaveObjectOnTrack(v, 0, 0, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, 1, &out),
              nullptr);
    // The checks use pi_Mode as the track count: 2 at first, 3 once a track is added at the top,
    // and 6 after appending up to index 5.
    EXPECT_EQ(v->pi_Mode, 2);
    // The span of track 0 is taken: a new track comes in at the top.
    SampleInfo* old0 = Track(v, 0);
    ASSERT_NE(InsertWaveObjectOnTrack(v, 500, 0, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, 1, &out),
              nullptr);
    EXPECT_EQ(v->pi_Mode, 3);
    // The old track 0 has moved down to index 1 with its object. The new object covers 500 to 1500
    // and would have overlapped the one from 0 to 1000.
    EXPECT_EQ(Track(v, 1), old0);
    EXPECT_EQ(Objects(v, 0), 1);
    // An index beyond the last track appends tracks up to it.
    ASSERT_NE(InsertWaveObjectOnTrack(v, 0, 5, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, 1, &out),
              nullptr);
    EXPECT_EQ(v->pi_Mode, 6);
    EXPECT_EQ(out, 5);
    // After last: the first free track from the given one, else behind the last object.
    ASSERT_NE(InsertWaveObjectAfterLast(v, 200, 0, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, &out),
              nullptr);
    // The object would cover 200 to 1200. Track 0 is taken from 500 and track 1 until 1000, so
    // track 2 is the first with room.
    EXPECT_EQ(out, 2);
    // With a bound of 1 only track 0 can be searched, and it is busy. The object then goes behind
    // the last one there, which ends at 1500.
    GetInsertWaveHooks().visibleTrackBound = [](ProjektInfo*) { return 1; };
    PlayListEntry* o =
        InsertWaveObjectAfterLast(v, 200, 0, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, &out);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(o->ple_StartZeit, 1500);
    // A start track beyond the last one is refused here, whereas InsertWaveObjectOnTrack appends
    // the tracks it lacks.
    EXPECT_EQ(InsertWaveObjectAfterLast(v, 0, 9, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0, &out),
              nullptr);
}

TEST_F(InsertWaveTest, OpenedFileLandsInTheVirtualProject) {
    Run("sox -n -r 48000 -b 16 -c 1 " + Q(Local("clip.wav")) + " synth 0.25 sine 440");
    ProjektInfo* v = Vip(2, 441000);
    ASSERT_NE(v, nullptr);
    // The range of the virtual project tells the opening code where to insert: its left bound is
    // the position and its start channel the track.
    v->pi_RangeInfo.ri_Left = 1000;
    v->pi_RangeInfo.ri_StartChannel = 1;
    ProjektInfo* w = OpenWaveProjekt(Win("clip.wav").c_str(), nullptr, OPEN_HD, 1, nullptr, v, nullptr, 1);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Objects(v, 1), 1);
    PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 1)->si_ObjectList);
    EXPECT_EQ(o->ple_Source, w);
    EXPECT_EQ(o->ple_StartZeit, 1000);
    // A quarter second at 48 kHz is 12000 frames, or about 11025 at the project's 44.1 kHz. The
    // test repeats the float division and the cut to an integer so that rounding cannot make the
    // two differ.
    EXPECT_EQ(o->ple_SourceEnd, static_cast<int32_t>(12000 / (48000.0f / 44100.0f)));
    EXPECT_EQ(o->ple_EndZeit, 1000 + static_cast<int32_t>(12000 / (48000.0f / 44100.0f)));
    EXPECT_EQ(Track(w, 0)->si_Users, 1);
}

}  // namespace
}  // namespace qortest
