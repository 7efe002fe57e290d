// One-track view operations: silence inserted into a view, one object prepared over a
// range for a destructive tool, switching a wave project into a view and back.
#include <cstring>

#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Registry.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"

namespace qortest {
namespace {

// Only the address is used, as a window pointer that is not null; nothing reads the value.
int g_window = 0;  // stands for any window
// Collects the message numbers that the view code posts. SetUp clears it, because it outlives the
// single test.
std::vector<uint32_t> g_posted;

// The tests compare what a view plays with the bytes of its sources. Plays() turns the object list
// into one byte string, so splitting, inserting and mixing can be checked by comparing strings
// before and after.
class OneTrackViewOpsTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        GetOneTrackViewHooks() = OneTrackViewHooks();
        // Set after the reset in the line above, which would otherwise remove it again.
        GetOneTrackViewHooks().postMessage = [](uint32_t m) { g_posted.push_back(m); };
        GetRegistryHooks() = RegistryHooks();
        InstallOneTrackViewHooks();
        // Points the directory for virtual projects into the test's own folder.
        GetEngineSettings().VipDirectory = Win("vip\\");
        g_posted.clear();
    }
    void TearDown() override {
        GetOneTrackViewHooks() = OneTrackViewHooks();
        GetRegistryHooks() = RegistryHooks();
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    // Projects get windows as the application would give them: a requested project
    // asked to show, a shown project; closing a window closes its project.
    static void InstallWindows() {
        // A project gets a window only if its request asked to be shown, so a test can tell
        // projects opened in the background from shown ones.
        GetAudioFileHooks().openRequestedProject = [](ProjektRequest* r) {
            ProjektInfo* p = CreateProjekt(r);
            if (p && r->pr_RequestWord) p->pi_Window = &g_window;
            return p;
        };
        GetProjektHooks().openProjectWindow = [](ProjektInfo*) -> void* { return &g_window; };
        GetProjektHooks().showWindow = [](ProjektInfo*, int) { return 1; };
        // The window pointer is cleared first, so CloseProjekt meets a project that no longer has
        // a window.
        GetRegistryHooks().closeWindow = [](ProjektInfo* pi) {
            pi->pi_Window = nullptr;
            return CloseProjekt(pi, 1);
        };
    }
    ProjektInfo* OpenWav(const std::string& name) {
        return OpenWaveProjekt(Win(name).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    }
    // A sox-written WAV of `frames` frames of two sines, opened and shown in a view.
    ProjektInfo* MakeView(const std::string& name, const std::string& format, int frames, ProjektInfo** wave = nullptr) {
        // The trailing s after the number makes sox count samples instead of seconds, so the file
        // has exactly the wanted number of frames.
        Run("sox -r 44100 -n " + format + " " + Q(Local(name)) + " synth " + std::to_string(frames) +
            "s sine 300 sine 1234");
        ProjektInfo* w = OpenWav(name);
        // A null result covers both a failed open here and a failed view below, so callers check
        // only the returned view.
        if (!w) return nullptr;
        if (wave) *wave = w;
        return CreateVirtualProjektFromWave(w, nullptr, 0);
    }
    // Walks i steps along the first track's objects and returns null if there are fewer.
    static PlayListEntry* Obj(ProjektInfo* v, int i) {
        PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList);
        while (o && i-- > 0) o = NextOf(o);
        return o;
    }
    // Bytes per frame over all interleaved channels: a 16-bit stereo file gives 4, an 8-bit mono
    // file 1. The source must not be empty, since its length is the divisor.
    static int32_t FrameBytes(SampleInfo* si, ProjektInfo* source) {
        return static_cast<int32_t>(SampleDataBytes(si) / source->pi_Length);
    }
    // What the view's first track plays, frame by frame, as the bytes its objects read
    // from their sources (frames no object covers are zero bytes).
    static std::string Plays(ProjektInfo* v, int32_t frameBytes) {
        std::string out(static_cast<size_t>(v->pi_Length) * frameBytes, '\0');
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList); o; o = NextOf(o)) {
            EXPECT_EQ(FrameBytes(o->ple_Sample, o->ple_Source), frameBytes);
            const int64_t frames = o->ple_EndZeit - o->ple_StartZeit;
            EXPECT_LE(o->ple_EndZeit, v->pi_Length);
            // Copies source bytes as they are, without fades or stretch, so two results are equal
            // only if the same source data lies at the same place. Where objects overlap, the
            // later one in the list overwrites the earlier.
            EXPECT_EQ(ReadSampleBytes(o->ple_Sample, static_cast<int64_t>(o->ple_SourceStart) * frameBytes,
                                      out.data() + static_cast<int64_t>(o->ple_StartZeit) * frameBytes,
                                      frames * frameBytes),
                      1);
        }
        return out;
    }
    // Spans are half-open: an object that ends exactly at from, or starts exactly at to, is not
    // counted.
    static int Overlapping(ProjektInfo* v, int32_t from, int32_t to) {
        int n = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&Track(v, 0)->si_ObjectList); o; o = NextOf(o))
            n += o->ple_StartZeit < to && o->ple_EndZeit > from;
        return n;
    }
    static MarkerListEntry* AddMarker(ProjektInfo* pi, int32_t at) {
        MarkerListEntry* m = CreateMarkerListEntry(__FILE__, __LINE__);
        m->ple_Kind = PLE_MARKER;
        // A marker is a point, so start and end are the same.
        m->mle_Start = m->mle_End = at;
        AddTail(&pi->pi_MarkerLists[0], &m->node, &pi->pi_MarkerCounts[0]);
        return m;
    }
    static bool HasMarkerAt(ProjektInfo* pi, int32_t at) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
            if (m->mle_Start == at) return true;
        return false;
    }
};

TEST_F(OneTrackViewOpsTest, InsertedSilenceMovesLaterAudioRight) {
    // Silence in 8-bit WAV data is 0x80, since those samples are unsigned with their middle at
    // 128. Filling with zero bytes would be a full negative swing.
    struct Case {
        const char* format;
        char silence;
    } cases[] = {{"-b 16 -c 1", '\0'}, {"-b 16 -c 2", '\0'}, {"-b 8 -c 1", '\x80'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ProjektInfo* w = nullptr;
        ProjektInfo* v = MakeView("sil.wav", c.format, 10000, &w);
        ASSERT_NE(v, nullptr);
        const int32_t fb = FrameBytes(Track(w, 0), w);
        const std::string before = Plays(v, fb);

        ASSERT_EQ(InsertSilenceInView(v, 4000, 1500, 0, 0), 1);
        ASSERT_EQ(v->pi_Length, 11500);
        // The audio before frame 4000 stays, 1500 silent frames follow, and the rest comes 1500
        // frames later. All positions are multiplied by the frame size to get byte offsets.
        std::string expect = before.substr(0, 4000 * fb) + std::string(1500 * fb, c.silence) + before.substr(4000 * fb);
        EXPECT_TRUE(Plays(v, fb) == expect);
        // The silence lives in a wave of its own, under effect number 0 of the shown wave. It
        // holds just the 1500 inserted frames.
        ProjektInfo* fx = FindProjekt(nullptr, 1, 0, GetEffectFileName(w, 0).c_str());
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->pi_Length, 1500);

        // A second insertion lengthens the open silence wave and uses its new end.
        ASSERT_EQ(InsertSilenceInView(v, 100, 50, 0, 0), 1);
        // The same file grows from 1500 to 1550 frames instead of a second one being made.
        EXPECT_EQ(fx->pi_Length, 1550);
        expect = expect.substr(0, 100 * fb) + std::string(50 * fb, c.silence) + expect.substr(100 * fb);
        EXPECT_TRUE(Plays(v, fb) == expect);
        // The object list now begins with frames 0 to 100 of the wave, followed by the new silence
        // as entry 1. That entry reads from 1500, the old end of the silence wave, so the first
        // insertion's part is not shared.
        EXPECT_EQ(Obj(v, 1)->ple_Source, fx);
        EXPECT_EQ(Obj(v, 1)->ple_SourceStart, 1500);

        // The silence file goes with the view.
        const std::string fxFile = GetEffectFileName(w, 0);
        CloseAllOpen();
        EXPECT_FALSE(plat::os::FileExistsWin(fxFile));
    }
}

TEST_F(OneTrackViewOpsTest, SilenceRefusedWithoutShownWaveOrSpace) {
    ProjektInfo* w = nullptr;
    ProjektInfo* v = MakeView("ns.wav", "-b 16 -c 1", 2000, &w);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(InsertSilenceInView(w, 10, 10, 0, 0), 0);  // a wave project is no view
    // A length of zero is refused as well and is not treated as a successful insertion of nothing.
    EXPECT_EQ(InsertSilenceInView(v, 10, 0, 0, 0), 0);
    // No space anywhere and the file dialog cancelled: nothing changes.
    GetOneTrackViewHooks().freeDiskBytes = [](const char*) -> int64_t { return 10; };
    GetAudioFileHooks().askFileName = [](const char*, const char*, int, std::string*) { return 0; };
    EXPECT_EQ(InsertSilenceInView(v, 10, 1000, 0, 0), 0);
    EXPECT_EQ(v->pi_Length, 2000);
    EXPECT_EQ(Track(v, 0)->si_Objects, 1);
    // The user's choice of another file is taken.
    static std::string chosen;
    chosen = Win("elsewhere.wav");
    GetAudioFileHooks().askFileName = [](const char*, const char*, int, std::string* p) {
        *p = chosen;
        return 1;
    };
    ASSERT_EQ(InsertSilenceInView(v, 10, 1000, 0, 0), 1);
    // The disk hook still reports 10 bytes, yet the file the user picked is used and the view
    // grows from 2000 to 3000 frames.
    EXPECT_TRUE(plat::os::FileExistsWin(chosen));
    EXPECT_EQ(v->pi_Length, 3000);
}

TEST_F(OneTrackViewOpsTest, OneObjectIsSplitToCoverTheRange) {
    ProjektInfo* w = nullptr;
    ProjektInfo* v = MakeView("one.wav", "-b 16 -c 1", 10000, &w);
    ASSERT_NE(v, nullptr);
    const std::string before = Plays(v, 2);
    std::string name;
    int32_t s = -1, e = -1;
    PlayListEntry* obj = nullptr;
    // Equal bounds take the whole view; bit 4 keeps the object whole.
    ASSERT_EQ(PrepareRangeObject(v, 0x10, nullptr, &s, &e, &obj, 7000, 7000), 1);
    EXPECT_EQ(Track(v, 0)->si_Objects, 1);
    EXPECT_EQ(obj, Obj(v, 0));
    // The outputs are frames in the object's source, and the source's own range is set to the same
    // span, so a tool can work on the wave directly.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 10000);
    EXPECT_EQ(w->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(w->pi_RangeInfo.ri_Right, 10000);

    // Bit 0 is cleared first. The check after the call then proves that the prepared object gets
    // it while the piece to its left does not.
    obj->ple_Flags &= ~1u;
    // The bounds are given in reverse and are put in order. The single object becomes three: 0 to
    // 2000, 2000 to 5000 and 5000 to 10000, and the middle one is returned.
    ASSERT_EQ(PrepareRangeObject(v, 0x8, &name, &s, &e, &obj, 5000, 2000), 1);
    ASSERT_EQ(Track(v, 0)->si_Objects, 3);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj, Obj(v, 1));
    EXPECT_EQ(obj->ple_StartZeit, 2000);
    EXPECT_EQ(obj->ple_EndZeit, 5000);
    EXPECT_EQ(obj->ple_Source, w);
    EXPECT_TRUE(obj->ple_Flags & 1);
    EXPECT_TRUE(obj->ple_Flags3 & 0x800000);
    EXPECT_FALSE(Obj(v, 0)->ple_Flags & 1);
    EXPECT_EQ(s, 2000);
    EXPECT_EQ(e, 5000);
    // Splitting makes no new file, so the reported name is that of the wave itself.
    EXPECT_EQ(name, GetProjektFileName(w));
    EXPECT_EQ(w->pi_RangeInfo.ri_Left, 2000);
    EXPECT_EQ(w->pi_RangeInfo.ri_Right, 5000);
    EXPECT_TRUE(Plays(v, 2) == before);

    // Negative bounds take the view's range.
    v->pi_RangeInfo.ri_Left = 2500;
    v->pi_RangeInfo.ri_Right = 4000;
    // 2500 to 4000 lies inside the middle object, which is cut into three again. That makes five
    // objects, and the view still plays the same audio.
    ASSERT_EQ(PrepareRangeObject(v, 0, nullptr, &s, &e, &obj, -1, -1), 1);
    EXPECT_EQ(Track(v, 0)->si_Objects, 5);
    EXPECT_EQ(obj->ple_StartZeit, 2500);
    EXPECT_EQ(obj->ple_EndZeit, 4000);
    EXPECT_EQ(obj->ple_SourceStart, 2500);
    EXPECT_TRUE(Plays(v, 2) == before);
    // Nothing in the range: refused.
    Obj(v, 4)->ple_EndZeit = 9000;
    EXPECT_EQ(PrepareRangeObject(v, 0, nullptr, &s, &e, &obj, 9500, 9900), 0);
}

TEST_F(OneTrackViewOpsTest, SeveralObjectsAreMixedIntoANewWave) {
    ProjektInfo* w = nullptr;
    ProjektInfo* v = MakeView("two.wav", "-b 16 -c 1", 10000, &w);
    ASSERT_NE(v, nullptr);
    // Two objects with a gap: 0..6000 and 7000..11000 (source 6000..10000).
    PlayListEntry* right = SplitObjectAt(Track(v, 0), Obj(v, 0), 6000);
    ASSERT_NE(right, nullptr);
    // Only the time line position moves; the source span stays, which opens the gap from 6000 to
    // 7000.
    right->ple_StartZeit += 1000;
    right->ple_EndZeit += 1000;
    v->pi_Length = 11000;
    const std::string before = Plays(v, 2);  // the gap plays zeros

    std::string name;
    int32_t s = -1, e = -1;
    PlayListEntry* obj = nullptr;
    // The range takes in the end of the left object, the gap and the first 1000 frames of the
    // right one. No single source holds that, so the 4000 frames are mixed into a new wave that
    // replaces them.
    ASSERT_EQ(PrepareRangeObject(v, 0, &name, &s, &e, &obj, 4000, 8000), 1);
    EXPECT_EQ(Overlapping(v, 4000, 8000), 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ple_StartZeit, 4000);
    EXPECT_EQ(obj->ple_EndZeit, 8000);
    ProjektInfo* mix = obj->ple_Source;
    ASSERT_NE(mix, w);
    EXPECT_EQ(name, GetEffectFileName(w, 0));
    EXPECT_EQ(mix->pi_Length, 4000);
    // The span is now relative to the mixed wave, so it starts at 0 rather than at 4000.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 4000);
    EXPECT_EQ(mix->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(mix->pi_RangeInfo.ri_Right, 4000);
    // The mark for a running mixdown must be off again, and the view's own range must be as it was
    // before the call.
    EXPECT_EQ(ViewMixdownActive, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 0);
    EXPECT_TRUE(Plays(v, 2) == before);

    // One object that does not use its whole source, with bit 1: another new wave,
    // under the next free effect number since number 0 is open.
    ASSERT_EQ(PrepareRangeObject(v, 0x2, &name, &s, &e, &obj, 500, 1500), 1);
    EXPECT_EQ(name, GetEffectFileName(w, 1));
    // The new wave holds only the 1000 frames of the range, so the object now uses its whole
    // source.
    EXPECT_EQ(obj->ple_Source->pi_Length, 1000);
    EXPECT_TRUE(Plays(v, 2) == before);

    // A failing mixdown leaves the objects and the range as they were.
    const int objects = Track(v, 0)->si_Objects;
    // Returning null simulates a mixdown that fails. The call below also passes no output pointers
    // at all, which is permitted.
    GetOneTrackViewHooks().mixdownToFile = [](ProjektInfo*, const char*, uint32_t) -> ProjektInfo* { return nullptr; };
    EXPECT_EQ(PrepareRangeObject(v, 0, nullptr, nullptr, nullptr, nullptr, 100, 9000), 0);
    // The object count is compared because cutting at the range bounds before a failure would
    // leave extra pieces behind.
    EXPECT_EQ(Track(v, 0)->si_Objects, objects);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 0);
    EXPECT_TRUE(Plays(v, 2) == before);
}

TEST_F(OneTrackViewOpsTest, SwitchToViewAndBackKeepsRangeMarkersAndAudio) {
    InstallWindows();
    Run("sox -r 44100 -n -b 16 -c 2 " + Q(Local("sw.wav")) + " synth 8000s sine 300 sine 440");
    // Reference bytes taken before anything is opened, for comparison with the wave after
    // switching and with the file after closing.
    const std::string audio = SoxRaw(Local("sw.wav"));
    ProjektInfo* p = OpenWav("sw.wav");
    ASSERT_NE(p, nullptr);
    // Opening does not give the project a window here, so it gets one by hand to count as shown.
    p->pi_Window = &g_window;
    AddMarker(p, 1234);
    p->pi_RangeInfo.ri_Left = 100;
    p->pi_RangeInfo.ri_Right = 900;
    // A visible part other than the whole wave shows whether the zoom is carried over to the view
    // and back.
    Track(p, 0)->si_Displays[0].td_VisibleStart = 50;
    Track(p, 0)->si_Displays[0].td_VisibleEnd = 5000;

    ProjektInfo* v = nullptr;
    ASSERT_EQ(ToggleWaveVirtualView(p, 1, &v, 77), 1);
    ASSERT_NE(v, nullptr);
    ProjektInfo* w = GetShownWaveProjekt(v);
    ASSERT_NE(w, nullptr);
    // Both bits are set while the wave is shown through a view, and both must be gone again after
    // the way back. The wave gives up its window, and the view becomes the current project.
    EXPECT_EQ(w->pi_Flags & 0x4000010u, 0x4000010u);
    EXPECT_FALSE(w->pi_Window);
    EXPECT_EQ(GI->gi_CurrentProject, v);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 100);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 900);
    EXPECT_EQ(Track(v, 0)->si_Displays[0].td_VisibleStart, 50);
    EXPECT_EQ(Track(v, 0)->si_Displays[0].td_VisibleEnd, 5000);
    EXPECT_TRUE(HasMarkerAt(v, 1234));
    ASSERT_EQ(Track(v, 0)->si_Objects, 1);
    EXPECT_EQ(Obj(v, 0)->ple_EndZeit, 8000);
    // The last argument is the message to post after a successful switch, and it is posted exactly
    // once.
    EXPECT_EQ(g_posted, std::vector<uint32_t>{77});

    // A marker set in the view reaches the wave.
    AddMarker(v, 4321);
    ProjektInfo* back = nullptr;
    ASSERT_EQ(ToggleWaveVirtualView(v, 0, &back, 78), 1);
    ASSERT_NE(back, nullptr);
    // The view is closed by the way back, so its pointer serves only for this lookup and must not
    // be read any more.
    EXPECT_FALSE(IsVirtualProjekt(v));
    EXPECT_EQ(back->pi_Kind, 1);
    EXPECT_TRUE(back->pi_Window);
    EXPECT_EQ(back->pi_Flags & 0x4000010u, 0u);
    EXPECT_TRUE(back->pi_Flags & 0x10000000u);
    EXPECT_EQ(back->pi_RangeInfo.ri_Left, 100);
    EXPECT_EQ(back->pi_RangeInfo.ri_Right, 900);
    EXPECT_EQ(Track(back, 0)->si_Displays[0].td_VisibleStart, 50);
    EXPECT_TRUE(HasMarkerAt(back, 1234));
    EXPECT_TRUE(HasMarkerAt(back, 4321));
    // No virtual project is left that shows the wave, so it could be switched again.
    EXPECT_EQ(FindShowingVirtualProjekt(back), nullptr);
    EXPECT_TRUE(Content(Track(back, 0)) == audio);
    EXPECT_EQ(g_posted, (std::vector<uint32_t>{77, 78}));
    // The window is only the address of a test variable, so it is taken off before the projects
    // are closed.
    back->pi_Window = nullptr;
    CloseAllOpen();
    // Switching there and back and closing must leave the audio in the file on disk unchanged.
    EXPECT_TRUE(SoxRaw(Local("sw.wav")) == audio);
}

TEST_F(OneTrackViewOpsTest, SwitchRefusals) {
    ProjektInfo* midi = NewProject("midi.wav", 1, 1000, 16, SF_RAM);
    midi->pi_SampleFlags |= SF_MIDI;
    ProjektInfo* two = NewProject("two.wav", 2, 1000, 16, SF_RAM);
    ProjektInfo* shown = NewProject("shown.wav", 1, 1000, 16, SF_RAM);
    ProjektInfo* hidden = CreateVirtualProjektFromWave(shown, nullptr, 0);  // a view without a window
    ASSERT_NE(hidden, nullptr);
    // The rows refuse for different reasons: a MIDI project, one with two tracks, a wave already
    // shown in a view, a view asked to become a view, and a wave asked to go back although it is
    // none. Only the MIDI case tells the user why.
    struct Case {
        ProjektInfo* pi;
        int toView;
        const char* message;
    } cases[] = {{midi, 1, "Not available in MIDI projects !"}, {two, 1, nullptr}, {shown, 1, nullptr},
                 {hidden, 1, nullptr}, {two, 0, nullptr}};
    for (const Case& c : cases) {
        messages.clear();
        // Objects are counted for virtual projects only, the kind with the value 2. A refused call
        // must not change the count.
        const int objects = c.pi->pi_Kind == 2 ? Track(c.pi, 0)->si_Objects : 0;
        ProjektInfo* out = nullptr;
        EXPECT_EQ(ToggleWaveVirtualView(c.pi, c.toView, &out, 5), 0) << c.pi->pi_Name;
        EXPECT_EQ(out, nullptr);
        // A refusal must also leave the project open, whichever of the two kinds it is.
        EXPECT_TRUE(IsProjektValid(c.pi) || IsVirtualProjekt(c.pi));
        if (c.pi->pi_Kind == 2) {
            EXPECT_EQ(Track(c.pi, 0)->si_Objects, objects);
        }
        // Counting the messages catches an unwanted one in the silent rows, which looking for a
        // text alone would miss.
        EXPECT_EQ(messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_TRUE(SawMessage(c.message));
        }
    }
    EXPECT_EQ(FindShowingVirtualProjekt(two), nullptr);
    EXPECT_EQ(FindShowingVirtualProjekt(midi), nullptr);
    // A refused switch posts nothing, so the message 5 passed in above never arrives.
    EXPECT_TRUE(g_posted.empty());
}

// A source that only a decoding reader gives (an AIFF file) stays in its view with a
// message; a 24-bit wave, written back in place as the destructive commands write
// it, goes back to its wave window.
TEST_F(OneTrackViewOpsTest, OnlyADecodedSourceStaysInItsView) {
    // Both files hold the same 24-bit sine, so the container alone decides the outcome, not the
    // bit depth.
    const struct {
        const char* file;
        bool back;
    } cases[] = {{"deep.aiff", false}, {"deep.wav", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        messages.clear();
        g_posted.clear();
        Run("sox -r 44100 -n -b 24 -c 1 " + Q(Local(c.file)) + " synth 3000s sine 300");
        ProjektInfo* w = OpenWav(c.file);
        ASSERT_NE(w, nullptr);
        ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
        ASSERT_NE(v, nullptr);
        ProjektInfo* out = nullptr;
        EXPECT_EQ(ToggleWaveVirtualView(v, 0, &out, 9), c.back ? 1 : 0);
        // The message and the successful switch exclude each other: it must appear for the AIFF
        // file and must not for the WAV.
        EXPECT_EQ(SawMessage("can't be edited destructive !"), !c.back);
        if (c.back) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->pi_Kind, 1);
            EXPECT_FALSE(IsVirtualProjekt(v));
            EXPECT_EQ(g_posted, (std::vector<uint32_t>{9}));
            out->pi_Window = nullptr;
        } else {
            EXPECT_TRUE(IsVirtualProjekt(v));
            // After the refusal the view still shows the same wave, so the user can go on working
            // there.
            EXPECT_EQ(GetShownWaveProjekt(v), w);
            EXPECT_TRUE(g_posted.empty());
        }
        // Closing in each pass keeps the first file's projects from being found while the second
        // is tested.
        CloseAllOpen();
    }
}

}  // namespace
}  // namespace qortest
