// One-track views of wave projects: making a view, writing it back, trimming
// objects to a shorter source, the lookups and the view's release on delete.
#include <cstring>

#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Registry.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

// Exercises the view that shows a wave project as one track of objects, using real project
// functions and WAV files made by sox. A test opens or builds a wave, hands it to
// CreateVirtualProjektFromWave, then edits the view's objects or the wave and checks the effect on
// the other side. The hooks, the engine settings and WaveMouseMode are global, so SetUp starts
// from fresh hooks and TearDown puts hooks and mouse mode back.
class OneTrackViewTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        // Emptied before the install, so a hook replaced by an earlier test cannot survive into
        // this one.
        GetOneTrackViewHooks() = OneTrackViewHooks();
        InstallOneTrackViewHooks();
        GetEngineSettings().VipDirectory = Win("vip\\");
    }
    void TearDown() override {
        GetOneTrackViewHooks() = OneTrackViewHooks();
        // MouseModeAndWindowChoice changes this global; resetting it here also covers a test that
        // leaves early through an ASSERT.
        WaveMouseMode = 1;
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    ProjektInfo* OpenWav(const std::string& name) {
        return OpenWaveProjekt(Win(name).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    }
    static int Objects(ProjektInfo* v) { return Track(v, 0)->si_Objects; }
    static PlayListEntry* Obj(ProjektInfo* v, int i) {
        // Walks from the head and returns null when the track has i or fewer objects, so check
        // Objects first where the count is in doubt.
        PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList);
        while (o && i-- > 0) o = NextOf(o);
        return o;
    }
};

TEST_F(OneTrackViewTest, UnchangedViewWritesBackTheSourceFileByteForByte) {
    struct Case {
        const char* sox;
        const char* name;
    } cases[] = {{"-b 16 -c 2", "st16.wav"}, {"-b 16 -c 1", "mono16.wav"}, {"-b 8 -c 1", "mono8.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the stereo case the two tones land on different channels, so swapped channels would
        // show up in the byte comparison.
        Run("sox -n -r 44100 " + std::string(c.sox) + " " + Q(Local(c.name)) + " synth 0.3 sine 300 sine 440");
        // Read before the project is opened, because the second write back goes over this very
        // file.
        const std::string original = ReadBytes(Local(c.name));
        ProjektInfo* w = OpenWav(c.name);
        ASSERT_NE(w, nullptr);
        ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(GetShownWaveProjekt(v), w);
        EXPECT_EQ(FindShowingVirtualProjekt(w), v);
        EXPECT_TRUE(w->pi_Flags & PF_ONEWAVEVIEW);
        EXPECT_EQ(v->pi_DrawMode, 2);
        ASSERT_EQ(Objects(v), 1);
        EXPECT_EQ(Obj(v, 0)->ple_StartZeit, 0);
        EXPECT_EQ(Obj(v, 0)->ple_EndZeit, w->pi_Length);
        EXPECT_EQ(v->pi_UndoCount, 1);
        EXPECT_EQ(v->pi_ChangeCount, 0);
        // A copy under another name, then the write back over the source itself.
        ASSERT_EQ(WriteViewBack(v, Win(std::string("copy_") + c.name).c_str(), 1), 1);
        EXPECT_TRUE(ReadBytes(Local(std::string("copy_") + c.name)) == original);
        ASSERT_EQ(WriteViewBack(v, nullptr, 0), 1);
        EXPECT_TRUE(ReadBytes(Local(c.name)) == original);
        // Cutting the four characters of ".wav" and adding "~.wav" turns st16.wav into st16~.wav;
        // no such file may be left beside the source.
        EXPECT_FALSE(plat::os::FileExistsWin(Win(c.name).substr(0, Win(c.name).size() - 4) + "~.wav"));
        // The view now shows the written file, as one object again.
        ProjektInfo* shown = GetShownWaveProjekt(v);
        // The lookup is repeated after the write back, so nothing below relies on w still being
        // the project behind the view.
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Objects(v), 1);
        EXPECT_TRUE(Content(Track(shown, 0)) == SoxRaw(Local(c.name)));
        CloseAllOpen();
    }
}

TEST_F(OneTrackViewTest, ObjectsFollowASourceThatGotShorter) {
    ProjektInfo* w = NewProject("src.wav", 1, 10000, 16, SF_RAM);
    ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
    ASSERT_NE(v, nullptr);
    SampleInfo* t = Track(v, 0);
    // A second object that plays 6000..9000 of the source at 20000.
    PlayListEntry* late = SplitObjectAt(t, Obj(v, 0), 6000);
    ASSERT_NE(late, nullptr);
    // Both ends move by the same 14000, so the object goes from 6000 to 20000 with its length
    // kept. Only its place on the track changes, not the part of the source it plays.
    late->ple_StartZeit += 14000;
    late->ple_EndZeit += 14000;
    ASSERT_EQ(Objects(v), 2);
    // Taken after the split, so the count already includes the second object.
    const int32_t users = Track(w, 0)->si_Users;
    w->pi_Length = 4000;  // cuts the first object, the second lies wholly beyond
    TrimObjectsToSourceEverywhere(w, 0);
    ASSERT_EQ(Objects(v), 1);
    // The first object played 0..6000 and is cut to 0..4000; as it starts at 0, its end on the
    // track becomes 4000 too. The second began at source position 6000, past the new end, so
    // nothing of it remains.
    EXPECT_EQ(Obj(v, 0)->ple_SourceEnd, 4000);
    EXPECT_EQ(Obj(v, 0)->ple_EndZeit, 4000);
    // The removed object must give back its use of the source sample; the shortened one keeps its
    // own.
    EXPECT_EQ(Track(w, 0)->si_Users, users - 1);
}

TEST_F(OneTrackViewTest, MouseModeAndWindowChoice) {
    ProjektInfo* w = NewProject("m.wav", 1, 100, 16, SF_RAM);
    ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
    ASSERT_NE(v, nullptr);
    WaveMouseMode = 4;
    // With WaveMouseMode at 4, the wave gets 4 while the view keeps 64 or 32 from the setting but
    // falls back to 4 for 2. The value 512 wins for both, and bit 0x80 is carried over, so 2 |
    // 0x80 gives 4 | 0x80.
    struct Case {
        int32_t vipMode;
        int32_t wave, view;
    } cases[] = {{64, 4, 64}, {2, 4, 4}, {512, 512, 512}, {2 | 0x80, 4 | 0x80, 4 | 0x80}, {32, 4, 32}};
    for (const Case& c : cases) {
        GetEngineSettings().MouseMode = c.vipMode;
        EXPECT_EQ(GetMouseMode(w), c.wave) << c.vipMode;
        EXPECT_EQ(GetMouseMode(v), c.view) << c.vipMode;
        EXPECT_EQ(GetMouseMode(nullptr), c.vipMode);
    }
    // The setting is still 32 from the last case, which gave the view 32 a moment ago; the held
    // key alone turns that into 512.
    GetOneTrackViewHooks().forceKeyDown = [] { return 1; };
    EXPECT_EQ(GetMouseMode(v), 512);
    WaveMouseMode = 1;

    EXPECT_EQ(OpenWavesInOwnWindow(), 0);
    // Static because the lambda below captures nothing, and such a lambda cannot read an automatic
    // local.
    static uint32_t ws;
    GetOneTrackViewHooks().workspaceFlags = [] { return ws; };
    ws = 0x10;
    EXPECT_EQ(OpenWavesInOwnWindow(), 0);
    ws = 0x11;
    EXPECT_EQ(OpenWavesInOwnWindow(), 1);
    ws = 0;
    // With the workspace flags at 0, this settings bit is enough by itself.
    GetEngineSettings().Flags4 |= 0x40000000u;
    EXPECT_EQ(OpenWavesInOwnWindow(), 1);
}

TEST_F(OneTrackViewTest, ReadOnlySourceIsNotOverwritten) {
    Run("sox -n -r 44100 -b 16 -c 1 " + Q(Local("ro.wav")) + " synth 0.1 sine 300");
    const std::string original = ReadBytes(Local("ro.wav"));
    ProjektInfo* w = OpenWav("ro.wav");
    ASSERT_NE(w, nullptr);
    ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
    ASSERT_NE(v, nullptr);
    Obj(v, 0)->ple_Word3 = 0x7FFF;  // a change that would alter every sample
    // Set after the project was opened, so the check cannot rely on what was known at opening
    // time. It is also asked of the view, although the flag sits on the wave's file.
    ASSERT_TRUE(plat::os::SetReadOnlyWin(Win("ro.wav"), true));
    EXPECT_EQ(IsProjektReadOnly(v), 1);
    EXPECT_EQ(WriteViewBack(v, nullptr, 0), 0);
    EXPECT_TRUE(SawMessage("This project is read-only!"));
    EXPECT_TRUE(ReadBytes(Local("ro.wav")) == original);
    EXPECT_EQ(GetShownWaveProjekt(v), w);
    plat::os::SetReadOnlyWin(Win("ro.wav"), false);
    // Written back, the gain is part of the audio.
    ASSERT_EQ(WriteViewBack(v, nullptr, 0), 1);
    // The WAV header sox writes for 16-bit PCM takes 44 bytes, so dropping them leaves the bare
    // samples.
    const std::string raw = SoxRaw(Local("ro.wav")), was = original.substr(44);
    ASSERT_EQ(raw.size(), was.size());
    int16_t a, b;
    std::memcpy(&a, raw.data() + 200, 2);
    std::memcpy(&b, was.data() + 200, 2);
    // Byte 200 is sample 100 of a 16-bit mono file. The factor is just under one half, so 10000
    // would become about 5000, and the tolerance of 1 allows for rounding.
    EXPECT_NEAR(a, b * (0x7FFF / 65535.0), 1.0);
}

TEST_F(OneTrackViewTest, DeletingAViewHandsItsMarkersToTheWave) {
    ProjektInfo* w = NewProject("mk.wav", 1, 5000, 16, SF_RAM);
    ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
    ASSERT_NE(v, nullptr);
    MarkerListEntry* m = CreateMarkerListEntry(__FILE__, __LINE__);
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = 1234;
    AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
    int window = 0;
    w->pi_Window = &window;  // a wave with a window stays open
    EXPECT_GT(Track(w, 0)->si_Users, 0);
    DeleteProjekt(v);
    ASSERT_TRUE(IsProjektValid(w));
    // Makes the wave windowless for the second delete, and keeps it from holding the address of a
    // local variable.
    w->pi_Window = nullptr;
    // The view's object was a user of this sample, so a count of 0 shows that the delete released
    // it.
    EXPECT_EQ(Track(w, 0)->si_Users, 0);
    EXPECT_FALSE(w->pi_Flags & PF_ONEWAVEVIEW);
    ASSERT_EQ(w->pi_MarkerCounts[0], 1);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&w->pi_MarkerLists[0])->mle_Start, 1234);
    EXPECT_EQ(FindShowingVirtualProjekt(w), nullptr);
    // Without a window the wave closes with its last view.
    v = CreateVirtualProjektFromWave(w, nullptr, 0);
    ASSERT_NE(v, nullptr);
    DeleteProjekt(v);
    EXPECT_FALSE(IsProjektValid(w));
}

}  // namespace
}  // namespace qortest
