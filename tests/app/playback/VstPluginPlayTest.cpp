// VST effects in a track's plug-in list, played by the program: a project saved with
// the test plug-ins (a gain, a one-input delay of 1000 samples) in its track, played
// by `Qor8_E project.VIP` to the file device, compared sample by sample with the
// source scaled (and mixed and delayed) by sox; the project read back and saved again
// plays the same; an instrument of the project plays the note of a MIDI object.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "LeakCheckPause.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/SmfFixture.h"
#include "platform/os/files/Path.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginList.h"
#include "plugins/PluginState.h"
#include "storage/project/LoadSave.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "storage/project/SendLists.h"
#include "view/editing/ClipCommands.h"

namespace {

constexpr int64_t kVstPlayFrames = 52920;  // 1.2 s

struct PluginFolderScope {
    PluginFolders saved = GetPluginFolders();
    explicit PluginFolderScope(const qortest::ScratchDir& dir) {
        PluginFolders& f = GetPluginFolders();
        f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
        f.programFolder = plat::os::ToWindowsPath(dir.Path()) + "program\\";
        f.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
        f.extraFolders.clear();
        f.useStandardFolders = false;
        FreePluginList();
    }
    ~PluginFolderScope() {
        FreePluginList();
        GetPluginFolders() = saved;
    }
};

// The test's plug-in folder; the program finds it through VST_PATH and keeps its
// settings and plug-in cache in the scratch folder.
void PreparePluginFolder(const qortest::ScratchDir& dir) {
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' '" + dir.Path() + "/config' && cp '" + bin + "gain.so' '" + bin +
                   "delay.so' '" + bin + "sine.so' '" + dir.Path() + "/vst/'");
    ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
}

// The effect of the plug-in list named `name`, made and put into the track's list.
VSTPlugin* AddEffect(SampleInfo* track, const char* name, float parameter) {
    for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
        char text[64];
        if (!GetEffectEntry(i, text, sizeof text) || std::string(text) != name) continue;
        if (!InsertTrackEffect(nullptr, track, i, false)) return nullptr;
        VSTPlugin* p = GetPluginSlot(track->si_Plugins, CountPluginSlots(track->si_Plugins, 0) - 1);
        if (parameter >= 0) p->SetParameterValue(0, parameter);
        return p;
    }
    return nullptr;
}

// fx.VIP over a stereo sox source with the named effects in its track.
void MakePluginProject(const qortest::ScratchDir& dir, const std::vector<std::pair<const char*, float>>& effects) {
    ASSERT_TRUE(qortest::Sox("-r 44100 -c 2 -n -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth " +
                             std::to_string(kVstPlayFrames) + "s sine 300 sine 470 vol 0.7"));
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Vst", kVstPlayFrames);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (const auto& [name, value] : effects) ASSERT_NE(AddEffect(track, name, value), nullptr) << name;
    ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
}

// Reads fx.VIP back, checks its plug-ins' parameters, lets `edit` change it and saves it again.
void ReloadAndSave(const qortest::ScratchDir& dir, const std::vector<float>& parameters,
                   const std::function<void(ProjektInfo*)>& edit = {}) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&back->pi_TrackList);
    ASSERT_EQ(CountPluginSlots(track->si_Plugins, 0), static_cast<int32_t>(parameters.size()));
    for (size_t i = 0; i < parameters.size(); ++i)
        EXPECT_FLOAT_EQ(GetPluginSlot(track->si_Plugins, static_cast<int32_t>(i))->GetParameterValue(0), parameters[i]);
    if (edit) edit(back);
    ASSERT_NE(SaveProjektFile(back, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();
}

// `Qor8_E --settings=DIR/config/q.ini fx.VIP` playing to the file device: the
// program's plug-in cache goes beside that settings file.
qortest::ProgramRun RunWithSettings(const qortest::ScratchDir& dir, const std::string& out) {
    const std::string log = dir.File("program.log");
    const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                            " QOR_AUDIO=" + qortest::Quote("file:" + dir.File(out)) +
                            " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                            qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless " +
                            qortest::Quote("--settings=" + dir.Path() + "/config/q.ini") + " " +
                            qortest::Quote(dir.File("fx.VIP")) + " > " + qortest::Quote(log) + " 2>&1";
    qortest::ProgramRun r;
    const int w = std::system(cmd.c_str());
    if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
    r.log = qortest::ReadWholeFile(log);
    return r;
}

void ExpectPlays(const qortest::ScratchDir& dir, const std::string& soxEffect, const std::string& out) {
    ASSERT_TRUE(qortest::Sox(qortest::Quote(dir.File("in.wav")) + " -e floating-point -b 32 " +
                             qortest::Quote(dir.File("ref.wav")) + " " + soxEffect));
    const qortest::ProgramRun run = RunWithSettings(dir, out);
    ASSERT_EQ(run.status, 0) << run.log;
    // The plug-ins were run only switched on: none of them complains of the host.
    EXPECT_EQ(run.log.find("assertion"), std::string::npos) << run.log;
    const qortest::WavData played = qortest::ReadWav(dir.File(out));
    qortest::WavData ref = qortest::ReadWav(dir.File("ref.wav"));
    ref.rate = played.rate;
    const qortest::AudioDiff d = qortest::CompareAudio(played, ref, qortest::kStartFadeFrames);
    EXPECT_LT(d.max, 1e-4) << d << "\n" << run.log;
}

// `Qor8_E fx.VIP` to the file device: silent before 0.25 s, then note 69 as a sine of
// 0.5 whose rising zero crossings come 440 a second, on both channels.
void ExpectPlaysNote69(const qortest::ScratchDir& dir) {
    const qortest::ProgramRun run = RunWithSettings(dir, "out.wav");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("assertion"), std::string::npos) << run.log;
    const qortest::WavData played = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_GE(played.frames, 44100) << run.log;
    for (int64_t f = 2000; f < 11020; ++f) ASSERT_LT(std::fabs(played.At(f, 0)), 1e-4) << f;
    EXPECT_GT(std::fabs(played.At(11030, 0)) + std::fabs(played.At(11040, 0)), 0.01);
    std::vector<double> crossings;
    for (int64_t f = 13000; f < 43000; ++f)
        if (played.At(f - 1, 0) < 0 && played.At(f, 0) >= 0)
            crossings.push_back(f - played.At(f, 0) / (played.At(f, 0) - played.At(f - 1, 0)));
    ASSERT_GE(crossings.size(), 100u) << run.log;
    const double hz = 44100.0 * (crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 440.0, 440.0 * 0.03);
    double peak = 0;
    for (int64_t f = 13000; f < 43000; ++f) peak = std::max(peak, std::fabs(static_cast<double>(played.At(f, 1))));
    EXPECT_NEAR(peak, 0.5, 0.02);
}

// A virtual project fx.VIP of `tracks` tracks whose first track holds a MIDI object
// with note 69 from 0.25 s to 1 s (96 ticks a quarter at 120 BPM); `prepare` finishes
// it before it is saved.
void MakeNoteProject(const qortest::ScratchDir& dir, int32_t tracks, const std::function<void(ProjektInfo*)>& prepare) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    smffixture::Track song;
    song.Ev(48, {0x90, 69, 100}).Ev(144, {0x80, 69, 0}).End();
    smffixture::WriteBytes(dir.File("a.mid"), smffixture::SmfBytes(0, 96, {song}));
    ProjektRequest r = qortest::VirtualProjectRequest("fx.VIP", tracks, kVstPlayFrames, 44100, folder.c_str());
    r.pr_VisibleTracks = tracks;
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    ProjektInfo* midi = ReadMidiFileProject(dir.File("a.mid"), pi, nullptr);
    ASSERT_NE(midi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
    SetObjectMidiProject(pi, o, midi);
    o->ple_StartZeit = 0;
    o->ple_EndZeit = 48510;
    o->ple_SourceStart = 0;
    o->ple_SourceEnd = 48510;
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    prepare(pi);
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
}

// New tracks for an instrument's outputs as the program makes them, without a window.
SampleInfo* InsertOutputTracksForTest(ProjektInfo* pi, SampleInfo* after, int32_t count, bool) {
    SampleInfo* first = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        SampleInfo* t = DuplicateTrackRecord(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), 10 + k);
        if (!t) break;
        InsertNode(&pi->pi_TrackList, &t->node, &after->node, &pi->pi_Mode);
        after = t;
        if (!first) first = t;
    }
    return first;
}

std::vector<int32_t> OutputChannels(const SampleInfo* t) {
    std::vector<int32_t> v;
    for (int32_t i = 0; TrackInstrumentSends(t) && i < TrackInstrumentSends(t)->sl_Count; ++i)
        if (const SendEntry& e = TrackInstrumentSends(t)->sl_Entries[i]; e.se_Target >= 0) v.push_back(e.se_Target >> 16);
    return v;
}

}  // namespace

TEST(VstPluginPlay, GainEffectInATrackScalesWhatTheProgramPlays) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    PluginFolderScope folders(dir);
    ASSERT_NO_FATAL_FAILURE(MakePluginProject(dir, {{"gain", 0.25f}}));
    ASSERT_NO_FATAL_FAILURE(ReloadAndSave(dir, {0.25f}));
    ASSERT_NO_FATAL_FAILURE(ExpectPlays(dir, "vol 0.25", "out.wav"));
    std::string cache;
    ASSERT_TRUE(ReadWholeFileWin(plat::os::ToWindowsPath(dir.Path()) + "config\\VstPlugins.ini", &cache));
    EXPECT_EQ(cache.rfind("IniVersion=7150\r\n", 0), 0u) << cache;
    EXPECT_NE(cache.find("gain.so\",0,\"gain\""), std::string::npos) << cache;
}

// A controller lane of the track bound to the gain plug-in's parameter (slot 1,
// parameter 0) sets it while the program plays: the lane's curve steps from -16384
// to 16384 at frame 26624, so the gain goes from 32/127 to 96/127 (the 7-bit steps
// of the lane) at the first 256-frame sub-block that starts there. The binding and
// the curve come back from the saved project.
TEST(VstPluginPlay, ControllerLaneAutomatesTheEffectsParameter) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    PluginFolderScope folders(dir);
    constexpr int32_t kStep = 26624;
    ASSERT_NO_FATAL_FAILURE(MakePluginProject(dir, {{"gain", 1.0f}}));
    ASSERT_NO_FATAL_FAILURE(ReloadAndSave(dir, {1.0f}, [](ProjektInfo* pi) {
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        TrackCurve& lane = track->si_Curves[2];
        lane.tc_ControllerSettings[1] = 1;  // the track's first effect slot
        lane.tc_ControllerSettings[2] = 0;  // its parameter 0
        lane.tc_Flags |= TC_ON | TC_ACTIVE;
        SetCurvePoint(track, 0, -16384, 0, 2, 0);
        SetCurvePoint(track, kStep - 1, -16384, 0, 2, 0);
        SetCurvePoint(track, kStep, 16384, 0, 2, 0);
        SetCurvePoint(track, static_cast<int32_t>(kVstPlayFrames), 16384, 0, 2, 0);
    }));
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ASSERT_NO_FATAL_FAILURE(ReloadAndSave(dir, {1.0f}, [](ProjektInfo* pi) {
        const TrackCurve& lane = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Curves[2];
        EXPECT_EQ(lane.tc_ControllerSettings[1], 1);
        EXPECT_EQ(lane.tc_PointCount, 4);
    }));
    const qortest::ProgramRun run = RunWithSettings(dir, "out.wav");
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData played = qortest::ReadWav(dir.File("out.wav"));
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    ASSERT_GE(played.frames, kVstPlayFrames - 1000) << run.log;
    const float low = 32 * 0.007874016f, high = 96 * 0.007874016f;
    double worst = 0;
    int64_t changedAt = -1;
    for (int64_t f = qortest::kStartFadeFrames; f < std::min<int64_t>(played.frames, kVstPlayFrames); ++f)
        for (int c = 0; c < 2; ++c) {
            const float x = in.At(f, c), y = played.At(f, c);
            if (std::fabs(x) < 0.05f) continue;
            const bool after = std::fabs(y - high * x) < std::fabs(y - low * x);
            if (after && changedAt < 0) changedAt = f;
            worst = std::max(worst, static_cast<double>(std::fabs(y - (after ? high : low) * x)));
            if (changedAt >= 0) ASSERT_TRUE(after) << "back to the low gain at " << f;
        }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GE(changedAt, kStep);
    EXPECT_LT(changedAt, kStep + 256);
}

TEST(VstPluginPlay, OneInputDelayTakesTheMixAndBothChannelsCarryIt) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    PluginFolderScope folders(dir);
    ASSERT_NO_FATAL_FAILURE(MakePluginProject(dir, {{"delay", 0.1f}, {"gain", 0.5f}}));
    ASSERT_NO_FATAL_FAILURE(ReloadAndSave(dir, {0.1f, 0.5f}));
    ASSERT_NO_FATAL_FAILURE(ExpectPlays(dir, "remix 1v0.25,2v0.25 1v0.25,2v0.25", "out.wav"));
}

TEST(VstPluginPlay, ProjectInstrumentPlaysTheNoteOfAMidiObject) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    PluginFolderScope folders(dir);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ASSERT_NO_FATAL_FAILURE(MakeNoteProject(dir, 1, [](ProjektInfo* pi) {
        ASSERT_EQ(CountVstPlugins(1, 1), 1);
        ASSERT_EQ(AddTrackInstrument(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), 0, 0x40000), 1);
    }));
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TrackInstrumentNumber(HeadOf<SampleInfo>(&back->pi_TrackList)), 1);
    ASSERT_NE(GetPluginSlot(back->pi_Instruments, 0), nullptr);
    EXPECT_STREQ(GetPluginSlot(back->pi_Instruments, 0)->GetName(), "sine");
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();
    ExpectPlaysNote69(dir);
}

// An instrument of six outputs made with a separate MIDI track and new tracks: the
// MIDI track stays silent and the three new tracks sound the pairs 0, 2 and 4 (the
// test instrument's second pair is a quarter of its sine with the right side
// inverted, the third an eighth), so the program plays 1.375 and 0.625 times the sine
// of note 69 on the two channels; the saved project brings the tracks' outputs back.
TEST(VstPluginPlay, InstrumentsFurtherOutputsSoundOnTheirOwnTracks) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' '" + dir.Path() + "/config' && cp '" + bin + "sine6.so' '" +
                   dir.Path() + "/vst/'");
    ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    PluginFolderScope folders(dir);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ASSERT_NO_FATAL_FAILURE(MakeNoteProject(dir, 1, [](ProjektInfo* pi) {
        ASSERT_EQ(CountVstPlugins(1, 1), 1);
        const InstrumentTrackServices services{nullptr, InsertOutputTracksForTest};
        ASSERT_EQ(AddTrackInstrument(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), 0, 0x40000 | 1 | 4, &services), 1);
    }));
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    std::vector<std::vector<int32_t>> channels;
    std::vector<std::string> names;
    for (SampleInfo* t = HeadOf<SampleInfo>(&back->pi_TrackList); t; t = NextOf(t)) {
        channels.push_back(OutputChannels(t));
        names.push_back(t->si_TrackName);
        EXPECT_EQ(HasActiveSends(t->si_MixChannel.mc_Sends, false, -1), 0);
    }
    EXPECT_EQ(channels, (std::vector<std::vector<int32_t>>{{}, {0}, {2}, {4}}));
    EXPECT_EQ(names[1], "VSTi Out");
    EXPECT_EQ(TrackInstrumentNumber(HeadOf<SampleInfo>(&back->pi_TrackList)), 1);
    EXPECT_EQ(TrackInstrumentNumber(NextOf(HeadOf<SampleInfo>(&back->pi_TrackList))), 0);
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    const qortest::ProgramRun run = RunWithSettings(dir, "out.wav");
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData played = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_EQ(played.channels, 2);
    ASSERT_GE(played.frames, 44100) << run.log;
    double peak = 0, worst = 0;
    for (int64_t f = 11025 + 2000; f < 44100; ++f) {
        const double l = played.At(f, 0), r = played.At(f, 1);
        peak = std::max(peak, std::fabs(l));
        worst = std::max(worst, std::fabs(l * 0.625 - r * 1.375));
    }
    EXPECT_NEAR(peak, 0.5 * 1.375, 0.01) << run.log;
    EXPECT_LT(worst, 1e-5);
    for (int64_t f = 2000; f < 11020; ++f) ASSERT_LT(std::fabs(played.At(f, 0)), 1e-4) << f;
}

// Debian's Kars (dpf-plugins-vst, listed as "Kars-vst") as the project instrument of
// a track playing note 69 from 0.25 s: the program sounds it on both channels with
// its strongest partial within 3 % of 440 Hz.
TEST(VstPluginPlay, DebianKarsPlaysNote69At440Hz) {
    if (!plat::os::FileExistsWin(plat::os::ToWindowsPath("/usr/lib/vst/Kars-vst.so")))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' '" + dir.Path() + "/config' && cp /usr/lib/vst/Kars-vst.so '" +
                   dir.Path() + "/vst/'");
    ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    PluginFolderScope folders(dir);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ASSERT_NO_FATAL_FAILURE(MakeNoteProject(dir, 1, [](ProjektInfo* pi) {
        int32_t kars = -1;
        char name[64] = "";
        std::string names;
        ASSERT_GE(CountVstPlugins(1, 1), 1);
        for (int32_t k = 0; GetInstrumentEntry(k, name, sizeof name); ++k) {
            if (std::string(name) == "Kars-vst") kars = k;
            names += std::string(name) + ";";
        }
        ASSERT_GE(kars, 0) << names;
        ASSERT_EQ(AddTrackInstrument(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), kars, 0x40000), 1);
    }));
    FreeAllPages();
    FreeGlobalInfo();
    const qortest::ProgramRun run = RunWithSettings(dir, "out.wav");
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData played = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_EQ(played.channels, 2);
    ASSERT_GE(played.frames, 11025 + 2000 + 16384) << run.log;
    for (int c = 0; c < 2; ++c) {
        float peak = 0;
        for (int64_t f = 11025; f < 11025 + 16384; ++f) peak = std::max(peak, std::fabs(played.At(f, c)));
        EXPECT_GT(peak, 0.01f) << c;
        EXPECT_NEAR(qortest::PeakHz(played.samples, c, 11025 + 1000, 16384), 440.0, 440.0 * 0.03) << c;
    }
}

// A lane of a track bound to target -1 automates the instrument the track plays: one
// rendered block sets its parameter 0 to the lane's 7-bit step (16384 -> 96/127) and
// marks it automated; a lane switched off leaves the parameter alone.
TEST(VstPluginPlay, ControllerLaneAutomatesTheInstrumentItsTrackPlays) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    PluginFolderScope folders(dir);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ASSERT_NO_FATAL_FAILURE(MakeNoteProject(dir, 1, [](ProjektInfo* pi) {
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ASSERT_EQ(AddTrackInstrument(pi, track, 0, 0x40000), 1);
        VSTPlugin* sine = GetPluginSlot(pi->pi_Instruments, 0);
        ASSERT_NE(sine, nullptr);
        TrackCurve& lane = track->si_Curves[5];
        lane.tc_ControllerSettings[1] = -1;  // the instrument the track plays
        lane.tc_ControllerSettings[2] = 0;
        lane.tc_Flags |= TC_ON;
        SetCurvePoint(track, 0, 16384, 0, 5, 1);
        SetCurvePoint(track, static_cast<int32_t>(kVstPlayFrames), 16384, 0, 5, 1);
        ResumeProjectPlugins(pi);
        RunProjectInstruments(pi, nullptr, 0, 1024);
        EXPECT_FLOAT_EQ(sine->GetParameterValue(0), 0.5f);  // not active: untouched
        lane.tc_Flags |= TC_ACTIVE;
        RunProjectInstruments(pi, nullptr, 1024, 1024);
        EXPECT_NEAR(sine->GetParameterValue(0), 96 * 0.007874016f, 1e-6);
        EXPECT_NE(sine->flags & kPlugAutomated, 0u);
        SuspendProjectPlugins(pi);
    }));
    FreeAllPages();
    FreeGlobalInfo();
}

// A MIDI-capable effect played as an instrument: the instruments the track's MIDI menu
// offers count the MIDI-capable effects of the tracks after the instrument slots
// (numbers ~0, ~1); track 1 plays the logger of track 2 (number ~1), whose list
// delivers the note: the program plays its sine though track 2 has nothing to play.
TEST(VstPluginPlay, MidiCapableEffectPlaysTheNoteOfTheTrackThatNamesIt) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    qortest::Shell("cp '" + std::string(QOR_BINARY_DIR) + "/testvst/logger.so' '" + dir.Path() + "/vst/'");
    PluginFolderScope folders(dir);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ASSERT_NO_FATAL_FAILURE(MakeNoteProject(dir, 2, [](ProjektInfo* pi) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        SampleInfo* second = NextOf(first);
        VSTPlugin* quiet = AddEffect(first, "logger", 0.0f);
        VSTPlugin* played = AddEffect(second, "logger", 0.0f);
        ASSERT_TRUE(quiet && played);
        EXPECT_EQ(CountProjectInstruments(pi), 2);
        const struct {
            int32_t n, number;
            VSTPlugin* found;
            int32_t numberAfter;
        } cases[] = {{0, 0, quiet, ~0}, {1, 0, played, ~1}, {-1, ~1, played, ~1}, {-1, ~2, nullptr, ~2}, {2, 0, nullptr, 0}};
        for (const auto& c : cases) {
            int32_t number = c.number;
            EXPECT_EQ(FindInstrumentPlugin(pi, c.n, &number), c.found) << c.n << " " << c.number;
            EXPECT_EQ(number, c.numberAfter) << c.n << " " << c.number;
        }
        first->si_MidiSettings[4] = ~1;
    }));
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    int32_t number = TrackInstrumentNumber(HeadOf<SampleInfo>(&back->pi_TrackList));
    EXPECT_EQ(number, ~1);
    VSTPlugin* played = FindInstrumentPlugin(back, -1, &number);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played, GetPluginSlot(NextOf(HeadOf<SampleInfo>(&back->pi_TrackList))->si_Plugins, 0));
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();
    ExpectPlaysNote69(dir);
}

// The Debian packages' plug-ins (dpf-plugins-vst, lsp-plugins-vst), LSP's in a
// sub-folder with its core library: a one-input compensation delay of 1000 samples
// (it reports no latency: its output is late) and 3BandEQ's master at -6 dB.
TEST(VstPluginPlay, DebianPluginsDelayAndLowerWhatTheProgramPlays) {
    const std::string lsp = "/usr/lib/vst/lsp-plugins/";
    if (!plat::os::FileExistsWin(plat::os::ToWindowsPath("/usr/lib/vst/3BandEQ-vst.so")) ||
        !plat::os::FileExistsWin(plat::os::ToWindowsPath(lsp + "comp-delay-mono.so")))
        GTEST_SKIP() << "dpf-plugins-vst and lsp-plugins-vst are not installed";
    // The Debian libraries keep blocks of their own past their unloading.
    [[maybe_unused]] qortest::LeakCheckPause pause;
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst/lsp-plugins' && cp /usr/lib/vst/3BandEQ-vst.so '" + dir.Path() +
                   "/vst/' && cp '" + lsp + "comp-delay-mono.so' '" + lsp + "lsp-plugins-vst2-1.2.5.so' '" + dir.Path() +
                   "/vst/lsp-plugins/'");
    PluginFolderScope folders(dir);
    ASSERT_NO_FATAL_FAILURE(MakePluginProject(dir, {{"comp-delay-mono", -1.0f}, {"3BandEQ-vst", -1.0f}}));
    ProjektInfo* pi = nullptr;
    {
        // The delay's length (parameter 3, 0.1: 1000 samples) and the EQ's master
        // (parameter 3, 0.375: -6 dB), set in the project and saved again.
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        pi = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
        ASSERT_NE(pi, nullptr);
        PluginSlotList* list = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Plugins;
        ASSERT_EQ(CountPluginSlots(list, 0), 2);
        GetPluginSlot(list, 0)->SetParameterValue(3, 0.1f);
        GetPluginSlot(list, 1)->SetParameterValue(3, 0.375f);
        char text[160];
        GetPluginSlot(list, 0)->GetParamDisplay(3, text);
        EXPECT_STREQ(text, "1000 samp (A)");
        ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();
    }
    ASSERT_NO_FATAL_FAILURE(
        ExpectPlays(dir, "remix 1v0.25,2v0.25 1v0.25,2v0.25 delay 1000s 1000s trim 0 " + std::to_string(kVstPlayFrames) + "s", "out.wav"));
    // The cache names the LSP libraries by their folder; the core library has no entry.
    std::string cache;
    ASSERT_TRUE(ReadWholeFileWin(plat::os::ToWindowsPath(dir.Path()) + "config\\VstPlugins.ini", &cache));
    EXPECT_NE(cache.find("comp-delay-mono.so\",0,\"comp-delay-mono\",\"lsp-plugins\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("lsp-plugins-vst2-1.2.5.so\",4\r\n"), std::string::npos) << cache;
}

// A project whose plug-in library is gone still plays (the plug-in is left out of
// the sound), names it once, and keeps its record through another save.
TEST(VstPluginPlay, AMissingLibraryPlaysWithoutItAndKeepsItsRecord) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    PreparePluginFolder(dir);
    PluginFolderScope folders(dir);
    ASSERT_NO_FATAL_FAILURE(MakePluginProject(dir, {{"gain", 0.25f}}));
    qortest::Shell("rm -f '" + dir.Path() + "/vst/gain.so' '" + dir.Path() + "/VstPlugins.ini'");
    FreePluginList();
    ASSERT_NO_FATAL_FAILURE(ExpectPlays(dir, "vol 1", "out.wav"));
    // Read back here: a stand-in named as missing, written back with the same record.
    FreeAllPages();
    FreeGlobalInfo();
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(pi, nullptr);
    VSTPlugin* p = GetPluginSlot(HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Plugins, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "gain (not available)");
    const std::string record = PluginRecordStream(p);
    ASSERT_NE(SaveProjektFile(pi, folder + "again.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    pi = LoadProjektFile(folder + "again.VIP", 0, 0, 1, 0);
    ASSERT_NE(pi, nullptr);
    p = GetPluginSlot(HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Plugins, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PluginRecordStream(p), record);
    // The missing plug-ins named at a load's end are that load's alone: the earlier
    // load here (whose names nobody took when no program is installed) left none behind.
    const std::vector<std::string> missing = TakeMissingPlugins();
    EXPECT_TRUE(missing.empty() || missing == std::vector<std::string>{"gain"}) << missing.size();
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();
}
