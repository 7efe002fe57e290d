// What the program does because its start-up installs the built providers: each
// test starts the program's own wiring (StartProgram, the call Qor8_E makes) and
// installs nothing itself.
#include <gtest/gtest.h>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/render/ObjectRender.h"
#include "engine/memory/Pools.h"
#include "TestSupport.h"
#include "app/commands/AudioFileOpen.h"
#include "app/wiring/EngineWiring.h"
#include "app/dialogs/FileDialogs.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/FileIdentify.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "ui/controls/BK_Library.h"
#include "edit/objects/ObjectModes.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectOps.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/signal/RubbBandObject.h"
#include "app/settings/Settings.h"

#include <functional>
#include <regex>

namespace {

class StartupWiring : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", dir_.Path().c_str(), 1);
        ASSERT_TRUE(StartProgram("headless", nullptr, dir_.File("Qor8_E.ini")));
        folder_ = plat::os::ToWindowsPath(dir_.Path());
        if (folder_.back() != '\\') folder_ += '\\';
    }
    void TearDown() override {
        StopProgram();
        setenv("TMPDIR", "/tmp", 1);
    }
    // A new hard-disk wave project (a file that does not exist yet).
    ProjektInfo* NewFileProject(const char* name, int32_t tracks, int32_t rate, int32_t bits) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = 4800;
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = SF_FILE;
        r.pr_Sample.sr_Tracks = tracks;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder_.c_str();
        r.pr_SampleRate = rate;
        r.pr_VisibleTracks = tracks;
        return CreateProjekt(&r);
    }
    std::string Local(const std::string& name) const { return plat::os::ToLocalPath(folder_ + name); }

    qortest::ScratchDir dir_;
    qortest::CrashLogCapture log_;
    std::string folder_;
};

}  // namespace

// A new file-based wave project is saved at once: its header file exists and holds
// the project's format, which the header reader gives back.
TEST_F(StartupWiring, ANewFileWaveProjectIsSavedAtOnceWithItsFormat) {
    struct Case {
        const char* name;
        int32_t channels, rate, bits;
    } cases[] = {{"mono.wav", 1, 44100, 16}, {"stereo.wav", 2, 48000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = NewFileProject(c.name, c.channels, c.rate, c.bits);
        ASSERT_NE(pi, nullptr);
        std::string header;
        JoinPath(pi->pi_Folder, pi->pi_Name, &header);
        SetProjektExtension(&header, pi->pi_SampleFlags);
        EXPECT_TRUE(plat::os::FileExistsWin(header)) << header;
        WaveProjektHeaderInfo info{};
        ASSERT_TRUE(GetAudioFileHooks().readWaveProjektHeader);
        ASSERT_EQ(GetAudioFileHooks().readWaveProjektHeader(header.c_str(), &info), 1);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.bits, c.bits);
        DeleteProjekt(pi);
    }
}

// A file that holds no wave-project header is no header: the reader answers 0.
TEST_F(StartupWiring, TheHeaderReaderRefusesOtherFiles) {
    const std::string wav = Local("plain.wav");
    qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + wav + "' trim 0 0.01");
    WaveProjektHeaderInfo info{};
    EXPECT_EQ(GetAudioFileHooks().readWaveProjektHeader((folder_ + "plain.wav").c_str(), &info), 0);
    EXPECT_EQ(GetAudioFileHooks().readWaveProjektHeader((folder_ + "missing.HDP").c_str(), &info), 0);
}

// Deleting a hard-disk wave project's files takes the channel count from its own
// header, not from the file identified last: a stereo project's peak files all go
// even after a mono WAV was identified.
TEST_F(StartupWiring, DeletingAWaveProjectUsesItsOwnHeader) {
    ProjektInfo* pi = NewFileProject("take.wav", 2, 44100, 16);
    ASSERT_NE(pi, nullptr);
    std::string header;
    JoinPath(pi->pi_Folder, pi->pi_Name, &header);
    SetProjektExtension(&header, pi->pi_SampleFlags);
    const uint32_t flags = pi->pi_SampleFlags;
    std::string folder, name;
    folder = pi->pi_Folder;
    name = pi->pi_Name;
    DeleteProjekt(pi);
    ASSERT_TRUE(plat::os::FileExistsWin(header));
    std::string peaks[4];
    for (int i = 0; i < 4; ++i) {
        BuildPeakFileName(folder, name, i, &peaks[i], flags);
        plat::os::File f;
        ASSERT_TRUE(f.Open(plat::os::ToLocalPath(peaks[i]), plat::os::OpenMode::CreateAlways));
    }
    // A mono WAV identified last.
    const std::string wav = Local("mono.wav");
    qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + wav + "' trim 0 0.01");
    MmioHandle h = OpenWaveFile(folder_ + "mono.wav", MMIO_READ, 0);
    ASSERT_NE(h, nullptr);
    CheckFile(&h, (folder_ + "mono.wav").c_str(), 1);
    if (h) CloseWaveFile(h);
    ASSERT_EQ(GetDetectedFileFormat().df_Channels, 1);

    DeleteWaveProjektHeaderFiles(header.c_str());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(plat::os::FileExistsWin(peaks[i])) << peaks[i];
    EXPECT_FALSE(plat::os::FileExistsWin(header));
}

// An audio file opened again comes through the wave-project header its first
// closing left beside it (a stereo file too, whose header counts one stereo
// track), and closing a project read from its header unchanged leaves that header
// as it is.
TEST_F(StartupWiring, AnAudioFileOpenedAgainComesThroughItsHeader) {
    static int64_t now = 1797203791;
    plat::os::SetCTimeSource([]() -> int64_t { return now += 60; });
    struct Restore {
        ~Restore() { plat::os::SetCTimeSource(nullptr); }
    } restore;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string name = "take" + std::to_string(channels);
        qortest::Shell("sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 '" + Local(name + ".wav") +
                       "' synth 0.2 sine 440");
        ProjektInfo* first = OpenAudioFileByType((folder_ + name + ".wav").c_str());
        ASSERT_NE(first, nullptr);
        const int64_t created = first->pi_CreationTime;
        CloseProjekt(first, 0);
        ProjektInfo* second = OpenAudioFileByType((folder_ + name + ".wav").c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->pi_CreationTime, created);
        CloseProjekt(second, 0);
        const std::string header = Local(name + ".HDP");
        struct stat before{};
        ASSERT_EQ(stat(header.c_str(), &before), 0);
        const std::string bytes = qortest::ReadWholeFile(header);

        ProjektInfo* again = OpenAudioFileByType((folder_ + name + ".wav").c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->pi_CreationTime, created);
        EXPECT_EQ(again->pi_Length, 9600);
        CloseProjekt(again, 0);
        struct stat after{};
        ASSERT_EQ(stat(header.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(qortest::ReadWholeFile(header) == bytes);
    }
}

// A new virtual project gets its master effect chain when it first needs it: not
// when it is made, but when it is saved (the file stores the default chain, and the
// project loads back with it).
TEST_F(StartupWiring, ANewVirtualProjectGetsItsMasterChain) {
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 2, 48000, 48000, folder_.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    auto chainIds = [](EffectSlotArray* s) {
        std::vector<int32_t> ids;
        CAudioEffChain* c = s && s->es_Slots && s->es_Count > 0 ? AsChain(s->es_Slots[0]) : nullptr;
        for (int32_t i = 0; c && i < c->GetChildCount(); ++i) ids.push_back(c->GetChildAt(i)->GetEffectId(0));
        return ids;
    };
    EffectSlotArray* slots = GetMasterEffectSlots(v, false);
    EXPECT_TRUE(!slots || !slots->es_Slots || !slots->es_Slots[0]);
    // The chain a project built at once has.
    ProjektRequest r2 = qortest::VirtualProjectRequest("other.VIP", 2, 48000, 48000, folder_.c_str());
    ProjektInfo* eager = CreateProjekt(&r2);
    ASSERT_NE(eager, nullptr);
    CreateMasterEffectChain(eager);
    const std::vector<int32_t> defaults = chainIds(GetMasterEffectSlots(eager, false));
    ASSERT_FALSE(defaults.empty());
    DeleteProjekt(eager);

    const std::string path = folder_ + "song.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    slots = GetMasterEffectSlots(v, false);
    ASSERT_TRUE(slots && slots->es_Count > 0 && slots->es_Slots[0]);
    EXPECT_EQ(chainIds(slots), defaults);
    EXPECT_EQ(slots->es_Slots[0]->GetSampleRate(), 48000);
    DeleteProjekt(v);

    ProjektInfo* back = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(chainIds(GetMasterEffectSlots(back, false)), defaults);
    DeleteProjekt(back);
}

// A new object's default fades wait as pending curves; whatever then uses the
// object's curves finds the four curves an object given them at once has, and a
// project saved with pending fades is the file it is with the curves made.
TEST_F(StartupWiring, PendingDefaultFadesAreTheCurvesTheyStandFor) {
    GetSettings().CrossFades[0].cfs_InCurveFile = "soft in";
    GetSettings().CrossFades[0].cfs_OutCurveFile = "hard out";
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 2, 48000, 48000, folder_.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ProjektInfo* w = NewFileProject("take.wav", 1, 48000, 16);
    ASSERT_TRUE(v && w);
    auto insert = [&](ProjektInfo* vip, bool pending, int track) {
        AllowPendingFadeCurves(pending);
        GI->gi_CurrentProject = w;
        w->pi_RangeInfo.ri_Left = 4800;
        w->pi_RangeInfo.ri_Right = 0;
        PlayListEntry* o = InsertWaveObject(vip, 100, track, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 0,
                                            nullptr, 0, 0);
        AllowPendingFadeCurves(true);
        return o;
    };
    auto fresh = [&](int track) {
        PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        if (track) t = NextOf(t);
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        return o;
    };
    // The dump without the object's id, which differs between any two objects.
    auto dump = [](PlayListEntry* o) { return std::regex_replace(DumpObject(o), std::regex(" id=[0-9]+"), ""); };
    const struct {
        const char* use;
        std::function<PlayListEntry*(PlayListEntry*, int track)> apply;  // the object to compare afterwards
    } uses[] = {
        {"none", [](PlayListEntry* o, int) { return o; }},
        {"fade-in looked up", [](PlayListEntry* o, int) { FindObjectCurve(o, kCurveFadeIn, 0); return o; }},
        {"pitch curve made", [](PlayListEntry* o, int) { CreateRubberBand(o, kCurvePitch); return o; }},
        {"fade shape shown", [](PlayListEntry* o, int) { ShowObjectCurve(o, kCurveFadeOutShape); return o; }},
        {"fade shape hidden", [](PlayListEntry* o, int) { HideObjectCurve(o, kCurveFadeInShape); return o; }},
        {"asked whether on", [](PlayListEntry* o, int) { return IsObjectCurveOn(o, kCurveFadeInShape, nullptr) ? nullptr : o; }},
        {"curves copied", [&](PlayListEntry* o, int t) { PlayListEntry* c = fresh(t); CopyObjectCurves(c, o, 0); return c; }},
        {"shown curves copied", [&](PlayListEntry* o, int t) { PlayListEntry* c = fresh(t); CopyObjectCurves(c, o, 1); return c; }},
        {"copied with its fades", [&](PlayListEntry* o, int t) { PlayListEntry* c = fresh(t); CopyObjectAttributes(v, c, o, 0, v); return c; }},
        {"copied without built fades", [&](PlayListEntry* o, int t) { PlayListEntry* c = fresh(t); CopyObjectAttributes(v, c, o, COA_NO_BUILT_FADES, v); return c; }},
        {"copied with rebuilt fades", [&](PlayListEntry* o, int t) { PlayListEntry* c = fresh(t); CopyObjectAttributes(v, c, o, COA_REBUILD_FADES, v); return c; }},
        {"duplicated", [](PlayListEntry* o, int) { return DuplicateObject(o); }},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.use);
        PlayListEntry* pending = insert(v, true, 0);
        PlayListEntry* made = insert(v, false, 1);
        ASSERT_TRUE(pending && made);
        ASSERT_NE(pending->ple_PendingFades, nullptr);
        ASSERT_EQ(made->ple_PendingFades, nullptr);
        EXPECT_EQ(HeadOf<RubberBand>(&pending->ple_CurveList), nullptr);
        EXPECT_NE(dump(made).find("curve(2,0,soft in:)"), std::string::npos) << dump(made);
        PlayListEntry* a = u.apply(pending, 0);
        PlayListEntry* b = u.apply(made, 1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(dump(a), dump(b));
        if (a != pending && !a->node.next) {
            FreePlayListEntry(a);
            FreePlayListEntry(b);
        }
    }
    DeleteProjekt(v);

    // The same arrangement saved to one path, once with pending fades and once with
    // them made, both in the same second of the calendar clock (the file holds the
    // project's creation and save times: on a busy machine the two saves can fall in
    // two seconds).
    plat::os::SetCTimeSource([]() -> int64_t { return 1797203791; });
    struct Restore {
        ~Restore() { plat::os::SetCTimeSource(nullptr); }
    } restore;
    std::vector<uint8_t> saved[2];
    mkdir(Local("arr").c_str(), 0755);
    const std::string at = folder_ + "arr\\";
    for (const bool pending : {true, false}) {
        ProjektRequest q = qortest::VirtualProjectRequest("song.VIP", 2, 48000, 48000, at.c_str());
        q.pr_VisibleTracks = 2;
        ProjektInfo* p = CreateProjekt(&q);
        ASSERT_NE(p, nullptr);
        if (!IsProjektValid(w)) w = NewFileProject("take.wav", 1, 48000, 16);  // gone with the project that used it
        ASSERT_NE(w, nullptr);
        ASSERT_NE(insert(p, pending, 0), nullptr);
        ASSERT_NE(insert(p, pending, 1), nullptr);
        ASSERT_NE(SaveProjektFile(p, at + "song.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        saved[pending ? 0 : 1] = qortest::ReadFileBytes(plat::os::ToLocalPath(at + "song.VIP"));
    }
    ASSERT_FALSE(saved[0].empty());
    EXPECT_EQ(saved[0], saved[1]);
}

// A processed file named with the date carries the short name of its effect.
TEST_F(StartupWiring, DateNamedEffectFilesCarryTheEffectsName) {
    GetAppEngineState().fxDateNaming = true;
    const std::string normalized = AppendFxSuffix("song", 1, 1), reversed = AppendFxSuffix("song", 1, 2);
    GetAppEngineState().fxDateNaming = false;
    EXPECT_EQ(normalized.rfind("song_FX_Normal_", 0), 0u) << normalized;
    EXPECT_EQ(reversed.rfind("song_FX_Equalizer_", 0), 0u) << reversed;
}

// A temporary wave project's files go with it when it is deleted.
TEST_F(StartupWiring, ATemporaryWaveProjectTakesItsFilesAlong) {
    ProjektInfo* pi = NewFileProject("scratch.wav", 1, 44100, 16);
    ASSERT_NE(pi, nullptr);
    std::string header;
    JoinPath(pi->pi_Folder, pi->pi_Name, &header);
    SetProjektExtension(&header, pi->pi_SampleFlags);
    ASSERT_TRUE(plat::os::FileExistsWin(header));
    pi->pi_State |= 0x2;  // its files are removed with it
    DeleteProjekt(pi);
    EXPECT_FALSE(plat::os::FileExistsWin(header));
}

// The render engine carries out a restart that an object's chain asked for.
TEST_F(StartupWiring, AnObjectChainRestartsWhenItAskedTo) {
    PlayListEntry* obj = CreatePlayListEntry("T", 1, PLE_OBJECT);
    ASSERT_NE(obj, nullptr);
    const int32_t ids[] = {192};
    SetObjectEffectChain(obj, ids, 1);
    EffectSlotArray* slots = GetObjectEffectSlots(obj, false);
    ASSERT_TRUE(slots && slots->es_Count > 0 && slots->es_Slots[0]);
    CAudioEffect* chain = slots->es_Slots[0];
    chain->SetFlags(EFFECT_RESTART_REQUESTED);
    ASSERT_TRUE(GetObjectRenderHooks().RestartObjectChainIfRequested);
    GetObjectRenderHooks().RestartObjectChainIfRequested(obj);
    EXPECT_FALSE(chain->HasFlags(EFFECT_RESTART_REQUESTED));
    FreePlayListEntry(obj);  // its chain goes with it
}

// The file dialogs close the open wave project of a file before they replace it,
// unless a virtual project still uses it.
TEST_F(StartupWiring, TheFileDialogsCloseAWaveProjectByItsPath) {
    ProjektInfo* pi = NewFileProject("used.wav", 1, 44100, 16);
    ASSERT_NE(pi, nullptr);
    std::string header;
    JoinPath(pi->pi_Folder, pi->pi_Name, &header);
    SetProjektExtension(&header, pi->pi_SampleFlags);
    ASSERT_TRUE(GetFileDialogHooks().closeWaveProjectByPath);
    EXPECT_FALSE(GetFileDialogHooks().closeWaveProjectByPath(folder_ + "nothing.HDP"));
    EXPECT_EQ(FindProjekt(nullptr, 1, 0, header.c_str()), pi);
    // Used by an object of a virtual project: it stays open.
    ProjektRequest r = qortest::VirtualProjectRequest("user.VIP", 1, 44100, 44100, folder_.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(GetAudioFileHooks().insertWaveObject(v, pi, 0, 0, 0), nullptr);
    EXPECT_TRUE(GetFileDialogHooks().closeWaveProjectByPath(header));
    EXPECT_EQ(FindProjekt(nullptr, 1, 0, header.c_str()), pi);
    DeleteProjekt(v);
    EXPECT_FALSE(GetFileDialogHooks().closeWaveProjectByPath(header));
    EXPECT_EQ(FindProjekt(nullptr, 1, 0, header.c_str()), nullptr);
}

// The control library's knob mode and blend switch follow the options of the
// settings file the program starts with.
TEST(StartupSettings, TheControlLibraryFollowsTheLoadedOptions) {
    struct Case {
        const char* flags;
        int knobMode, blend;
    };
    for (const Case& c : {Case{"Flags4=512\r\nFlags6=536870912\r\n", 0, 0}, Case{"Flags4=0\r\nFlags6=0\r\n", 1, 1}}) {
        qortest::ScratchDir dir;
        const std::string ini = dir.File("Qor8_E.ini");
        {
            std::FILE* f = std::fopen(ini.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "[Factors]\r\n%s", c.flags);
            std::fclose(f);
        }
        setenv("TMPDIR", dir.Path().c_str(), 1);
        ResetControlLibrary();
        ASSERT_TRUE(StartProgram("headless", nullptr, ini));
        EXPECT_EQ(GetKnobMode(), c.knobMode) << c.flags;
        EXPECT_EQ(GetAlphaBlendProc() != nullptr, c.blend == 1) << c.flags;
        StopProgram();
        setenv("TMPDIR", "/tmp", 1);
    }
}

// The engine works from the options of the settings file it starts with: the stop
// option, the project play buffer and the resampling quality reach it.
TEST(StartupSettings, TheEngineTakesTheLoadedOptions) {
    qortest::ScratchDir dir;
    const std::string ini = dir.File("Qor8_E.ini");
    {
        std::FILE* f = std::fopen(ini.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Factors]\r\nFlags5=1\r\nStudioBuffer=2222\r\nResampling_HighQualityFlags=0\r\n");
        std::fclose(f);
    }
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ASSERT_TRUE(StartProgram("headless", nullptr, ini));
    EXPECT_EQ(GetEngineSettings().Flags5, 1u);
    EXPECT_EQ(GetEngineSettings().StudioBuffer, 2222);
    EXPECT_EQ(GetEngineSettings().Resampling_HighQualityFlags, 0);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
}

// The editing engine starts with the object mode and step widths of the settings
// file; a bad step width takes its default.
TEST(StartupSettings, TheEditingEngineTakesTheLoadedModeAndSteps) {
    qortest::ScratchDir dir;
    const std::string ini = dir.File("Qor8_E.ini");
    {
        std::FILE* f = std::fopen(ini.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Factors]\r\nObjectMode=4\r\nssb_ObjectMoveTimeInSamples0=0\r\nssb_ObjectMoveTimeInSamples1=1234\r\n");
        std::fclose(f);
    }
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ASSERT_TRUE(StartProgram("headless", nullptr, ini));
    EXPECT_EQ(GetEditSettings().ObjectMode, 4);
    EXPECT_EQ(GetEditSettings().StepWidths[0], 4410);
    EXPECT_EQ(GetEditSettings().StepWidths[1], 1234);
    GetEditSettings().StepWidths[2] = 777;
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
    EXPECT_NE(qortest::ReadWholeFile(ini).find("ssb_ObjectMoveTimeInSamples2=777"), std::string::npos);
}
