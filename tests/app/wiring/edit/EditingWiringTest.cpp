// The editing services the program's start-up installs for the lower layers: an edit
// list read by the program stretches its objects through the object stretch and
// names its markers' kinds; stopping playback resets the objects' stretch state; the
// remote "mark" key drops a marker at the play position; the render engine's
// automatic crossfades; the freehand ruler's marker bar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "AudioEffects/core/EffectRunState.h"
#include "DSP/stretch/TSPSEngine.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/TrackRender.h"
#include "edit/markers/DisplaySections.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "ui/RemoteTransport.h"
#include "ui/custom/FreehandServices.h"

namespace {

class EditingWiring : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", dir_.Path().c_str(), 1);
        ASSERT_TRUE(StartProgram("headless", nullptr, dir_.File("Qor8_E.ini")));
        folder_ = plat::os::ToWindowsPath(dir_.Path());
        if (folder_.back() != '\\') folder_ += '\\';
    }
    void TearDown() override {
        PlaybackActive = 0;
        StopProgram();
        setenv("TMPDIR", "/tmp", 1);
    }
    ProjektInfo* NewVirtual(const char* name, int32_t tracks) {
        ProjektRequest r = qortest::VirtualProjectRequest(name, tracks, 441000, 44100, folder_.c_str());
        r.pr_VisibleTracks = tracks;
        return CreateProjekt(&r);
    }
    static PlayListEntry* Place(ProjektInfo* vip, int track, int32_t start, int32_t end) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_StartZeit = start;
        o->ple_EndZeit = o->ple_EndZeit2 = end;
        o->ple_SourceEnd = end - start;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (int i = 0; i < track && t; ++i) t = NextOf(t);
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        return o;
    }

    qortest::ScratchDir dir_;
    qortest::CrashLogCapture log_;
    std::string folder_;
};

TEST_F(EditingWiring, AnEditListStretchesItsObjectsAndKindsItsMarkers) {
    const std::string wav = dir_.File("a.wav");
    qortest::Shell("sox -n -r 44100 -b 16 -c 1 '" + wav + "' synth 2 sine 300");  // 88200 frames
    std::ofstream(dir_.File("list.edl")) << "TRUV EDL File Format Version 1.20\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\""
                                         << folder_ << "a.wav\"\n"
                                         << "Track 1 \"Lead\"\n"
                                            "1 1 0 40000 0 80000\n"
                                            "1 1 50000 60000 100 10100\n"
                                            "Markerlist\n"
                                            "2000 0 \"Quar\"\n"
                                            "500 0 \"x\"\n"
                                            "1000 0 \"bar\"\n";
    ASSERT_EQ(ImportEdlFile((folder_ + "list.edl").c_str()), 1);
    ProjektInfo* v = nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
        if (std::string(p->pi_Name) == "list.VIP") v = p;
    ASSERT_NE(v, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(t, nullptr);
    // A record span twice the play span: the object stretch makes it 2.0 and fits the
    // object into its play span; its source span counts project frames.
    PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_StartZeit, 0);
    EXPECT_EQ(o->ple_EndZeit, 40000);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 2.0f);
    EXPECT_EQ(o->ple_SourceStart, 0);
    EXPECT_EQ(o->ple_SourceEnd, 40000);
    EXPECT_EQ(o->ple_Flags2 & 0x30u, 0x20u);
    // An unstretched object stays as the list places it.
    o = NextOf(o);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_StartZeit, 50000);
    EXPECT_EQ(o->ple_EndZeit, 60000);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 1.0f);
    // The markers go into the list by position and take their kinds from their names.
    const struct {
        int32_t position;
        const char* name;
        uint32_t flags;
    } markers[] = {{500, "x", 0}, {1000, "bar", MLE_BAR}, {2000, "Quar", MLE_QUARTER}};
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    for (const auto& k : markers) {
        ASSERT_NE(m, nullptr) << k.name;
        EXPECT_EQ(m->mle_Start, k.position);
        EXPECT_STREQ(m->mle_Name, k.name);
        EXPECT_EQ(m->mle_Flags, k.flags) << k.name;
        m = NextOf(m);
    }
    EXPECT_EQ(m, nullptr);
}

TEST_F(EditingWiring, StoppingPlaybackResetsTheObjectsStretchState) {
    ProjektInfo* v = NewVirtual("stretch.vip", 1);
    ASSERT_NE(v, nullptr);
    EffectFillContext& g = GetGlobalEffectRunState();
    struct Case {
        float tempo, pitch;
        int32_t modeAfter;
    };
    // A neutral state loses its stretch mode; one that still stretches keeps it.
    for (const Case& c : {Case{1.0f, 0.0f, 0}, Case{1.5f, 0.0f, 16}, Case{1.0f, 3.0f, 16}}) {
        g.stretchMode = 16;
        g.tempoFactor = c.tempo;
        g.pitchValue = c.pitch;
        g.formantValue = 0.0f;
        StopRealtimeEffects(v);
        EXPECT_EQ(g.stretchMode, c.modeAfter) << c.tempo << " " << c.pitch;
    }
    g.tempoFactor = 1.0f;
    g.pitchValue = 0.0f;
    g.stretchMode = 0;
}

TEST_F(EditingWiring, PlaybackStartAndStopHandTheRunStatesStretchModeToTheGlobalEngine) {
    ProjektInfo* v = NewVirtual("mode.vip", 1);
    ASSERT_NE(v, nullptr);
    EffectFillContext& g = GetGlobalEffectRunState();
    TSPSEngine& e = GlobalEngine();
    struct Case {
        int32_t mode;
        int32_t method, algorithm, kind, detector, pure;
    };
    // Each stretch mode gives the global engine that algorithm's method, analysis
    // and detector; modes 0 and 1 are not handed over (the engine keeps the
    // Standard set-up made before each case).
    const Case cases[] = {
        {512, 2, 2, 0, 2, 0}, {16, 4, 3, 2, 3, 0}, {4, 3, 0, 1, 0, 0}, {32, 5, 4, 1, 1, 0},
        {8, 1, 1, 1, 1, 0},   {128, 1, 1, 0, 1, 1}, {0, 1, 1, 9, 9, 0}, {1, 1, 1, 9, 9, 0},
    };
    for (bool start : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << (start ? " at start" : " at stop"));
            SetupGlobalEngine(v, v, 1.5f, 1.0f, 1);
            e.algorithm = 1, e.analysisKind = 9, e.detectorMode = 9;
            g.stretchMode = c.mode;
            g.tempoFactor = 1.5f;  // a state that still stretches keeps its mode
            if (start)
                ResetRealtimeEffects(v, 0);
            else
                StopRealtimeEffects(v);
            EXPECT_EQ(GlobalEngineParams().methodType, c.method);
            EXPECT_EQ(e.algorithm, c.algorithm);
            EXPECT_EQ(e.analysisKind, c.kind);
            EXPECT_EQ(e.detectorMode, c.detector);
            EXPECT_EQ(e.pureResampling, c.pure);
            // The ratio split follows: the tempo stretches unless the mode resamples.
            EXPECT_DOUBLE_EQ(e.factors.stretchRatio, c.pure ? 1.0 : 1.5);
        }
    g.tempoFactor = 1.0f;
    g.stretchMode = 0;
}

TEST_F(EditingWiring, TheRemoteMarkKeyMarksThePlayPosition) {
    ProjektInfo* v = NewVirtual("mark.vip", 1);
    ASSERT_NE(v, nullptr);
    GI->gi_CurrentProject = v;
    AudioOutUnit* unit = GetOutputUnit(v);
    ASSERT_NE(unit, nullptr);
    const int32_t saved = unit->pu_PlayPosition;
    // Not playing: no marker.
    unit->pu_PlayPosition = 90000;
    RemoteTransportKeyDown(28);
    RemoteTransportKeyUp(28);
    EXPECT_EQ(v->pi_MarkerCounts[0], 0);
    // Playing: a "J" marker where the output unit plays; a second press at the same
    // place reuses it; a unit without a position marks nothing.
    PlaybackActive = 1;
    RemoteTransportKeyDown(28);
    RemoteTransportKeyDown(28);
    unit->pu_PlayPosition = -1;
    RemoteTransportKeyDown(28);
    PlaybackActive = 0;
    unit->pu_PlayPosition = saved;
    ASSERT_EQ(v->pi_MarkerCounts[0], 1);
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    EXPECT_EQ(m->mle_Start, 90000);
    EXPECT_STREQ(m->mle_Name, "J");
    GI->gi_CurrentProject = nullptr;
}

TEST_F(EditingWiring, TheRenderEngineBringsAutomaticCrossfadesUpToDate) {
    ProjektInfo* v = NewVirtual("xfade.vip", 1);
    ASSERT_NE(v, nullptr);
    PlayListEntry* p = Place(v, 0, 0, 50000);
    PlayListEntry* n = Place(v, 0, 40000, 90000);
    n->ple_FadeIn = 4000;
    n->ple_Flags |= PLE_AUTOXFADE;
    TrackRenderHooks& h = GetTrackRenderHooks();
    ASSERT_NE(h.updateAutoCrossfades, nullptr);
    h.updateAutoCrossfades(v, HeadOf<SampleInfo>(&v->pi_TrackList));
    // The earlier object ends where the later one's fade-in ends and fades out over it.
    EXPECT_EQ(p->ple_EndZeit2, 44000);
    EXPECT_EQ(p->ple_FadeOut2, 4000);
}

TEST_F(EditingWiring, TheCurveEditorsRulerFindsItsMarkerBar) {
    ProjektInfo* v = NewVirtual("ruler.vip", 1);
    ASSERT_NE(v, nullptr);
    GI->gi_CurrentProject = v;
    // A punch-in marker 40 samples in: the ruler shows one sample per pixel from x 10.
    MarkerListEntry* m = CreateMarkerListEntry("test", 1);
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = 40;
    m->mle_Flags = 0x2000;
    AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
    FreehandServiceHooks& h = GetFreehandServiceHooks();
    ASSERT_NE(h.hitMarkerBar, nullptr);
    ASSERT_NE(h.hitTrackTopBar, nullptr);
    const int32_t bar = MarkerBarHeight();
    RulerDescriptor r;
    r.xOrigin = 10;
    r.yOrigin = 100;
    r.width = 400;
    r.height = 30;
    r.visibleEnd = 400;
    struct Case {
        int x, y;
        bool marker, top;
    };
    const Case cases[] = {
        {200, 100 - bar, true, false},  // upper half of the bar: the marker menu
        {200, 99, false, true},         // lower half: the grid menu
        {50, 99, true, true},           // the punch marker sits in the lower half
        {200, 100 - bar - 1, false, false},
        {200, 100, false, false},
        {420, 99, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.hitMarkerBar(&r, c.x, c.y), c.marker) << c.x << "," << c.y;
        EXPECT_EQ(h.hitTrackTopBar(&r, c.x, c.y), c.top) << c.x << "," << c.y;
    }
    GI->gi_CurrentProject = nullptr;
}

}  // namespace
