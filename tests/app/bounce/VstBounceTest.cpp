// A bounce through the VST effects of a track: the test plug-ins (a gain, a
// one-input delay that reports its 1000 samples of latency) scale the source and
// fold it to one channel carried on both, compensated to the source's place.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/bounce/Bouncing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginList.h"
#include "storage/open/OpenAudio.h"
#include "view/commands/TrackMenuHooks.h"
#include "app/shell/MainFrame.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/vst/VstAbi.h"
#include "plugins/PluginSlots.h"

namespace qortest {
namespace {

// Bounces a short stereo tone through the test plug-ins and compares each output frame with a
// scaled copy of the source, first with the plug-ins on a track, then on the master bus; a last
// test drives the idle timer instead of a bounce. The fixture starts the program, points the
// plug-in folders at a scratch copy of the two plug-ins and builds a project with the tone placed
// at kAt. Each test then finds its plug-ins by name, puts them into slots and reads the result
// back from out.wav or from counters the plug-in libraries export.
class VstBounce : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "gain.so' '" + bin + "delay.so' '" + dir.Path() + "/vst/'");
        PluginFolders& f = GetPluginFolders();
        // f refers to the program's own folder settings, so the copy has to be taken before the
        // assignments below; TearDown writes it back.
        saved = f;
        FreePluginList();
        f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
        f.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
        f.useStandardFolders = false;
        // 1.2 s at 44100 Hz gives the 52920 frames the tests count on. The channels carry
        // different tones, so a fold to one channel cannot pass for a plain copy.
        ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("in.wav")) + " synth 1.2 sine 441 sine 660 vol 0.5"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("one.VIP", 1, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        // The range's left edge and start channel decide where the opened wave lands, so they are
        // set before OpenWaveProjekt and cleared after it, leaving no selection for the bounce.
        pi->pi_RangeInfo.ri_Left = kAt;
        pi->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("in.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        // Far longer than the material: the bounce is still expected to end with the object, at
        // 3000 + 52920 = 55920 frames.
        pi->pi_Length = 400000;
    }
    void TearDown() override {
        CloseAllProjekts(0);
        FreePluginList();
        GetPluginFolders() = saved;
        StopProgram();
    }
    // Walks the effect list until an entry is refused and returns the index of the exact name, or
    // -1. Callers pass the index on unchecked and assert on the outcome of the insertion instead.
    int32_t EffectIndex(const char* name) {
        char text[64];
        for (int32_t i = 0; GetEffectEntry(i, text, sizeof text); ++i)
            if (std::string(text) == name) return i;
        return -1;
    }
    static constexpr int32_t kAt = 3000;  // where the object starts
    ScratchDir dir;
    PluginFolders saved;
    ProjektInfo* pi = nullptr;
};

TEST_F(VstBounce, TrackEffectsScaleAndFoldTheBouncedSourceInPlace) {
    const WavData in = ReadWav(dir.File("in.wav"));
    ASSERT_EQ(in.frames, 52920);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // The delay gives half the sum of both channels and the gain at 0.5 halves that again, hence
    // the factor 0.25 below: 0.4 left and 0.2 right come out as 0.15 on both.
    const struct {
        std::vector<const char*> effects;
        bool folded;
    } cases[] = {{{"gain"}, false}, {{"delay", "gain"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effects.size());
        // Empties the slots so that the second case does not stack on the gain of the first.
        RemovePluginSlots(&track->si_Plugins, 0, 14);
        for (const char* name : c.effects) {
            ASSERT_GT(InsertTrackEffect(pi, track, EffectIndex(name), false), 0) << name;
            // The effect just inserted is taken to be the last occupied slot.
            VSTPlugin* p = GetPluginSlot(track->si_Plugins, CountPluginSlots(track->si_Plugins, 0) - 1);
            if (std::string(name) == "gain") p->SetParameterValue(0, 0.5f);
        }
        // The test plug-ins count every call against the hosting order (processing
        // while switched off, a format change while on, a switch made twice).
        std::vector<int32_t*> faults;
        for (int32_t i = 0; i < CountPluginSlots(track->si_Plugins, 0); ++i) {
            // The counter lives in the plug-in's library, and the pointer reaches it directly. It
            // is zeroed after inserting and setting parameters, so only calls made from the bounce
            // on are counted.
            auto* f = static_cast<int32_t*>(dlsym(GetPluginSlot(track->si_Plugins, i)->module, "QorOrderFaults"));
            ASSERT_NE(f, nullptr);
            *f = 0;
            faults.push_back(f);
        }
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
        for (int32_t* f : faults) EXPECT_EQ(*f, 0);
        const WavData out = ReadWav(dir.File("out.wav"));
        ASSERT_EQ(out.channels, 2);
        ASSERT_EQ(out.frames, kAt + in.frames);
        double worst = 0.0;
        int64_t where = -1;
        // The first 3000 frames ask for source frames before 0, which must read as silence, so the
        // lead-in is checked too.
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double want = c.folded ? (in.At(f - kAt, 0) + in.At(f - kAt, 1)) * 0.25 : in.At(f - kAt, ch) * 0.5;
                const double e = std::fabs(static_cast<double>(out.At(f, ch)) - want);
                if (e > worst) worst = e, where = f;
            }
        // The bound is about three steps of the 16-bit source. One frame of misplacement would
        // exceed it clearly: the 441 Hz tone at amplitude 0.25 changes by up to about 0.016 a
        // frame.
        EXPECT_LT(worst, 1e-4) << "worst at frame " << where;
    }
}

// VST effects inserted on the master bus (the track menu's insert without a track)
// are heard in the bounce through the master chain's plug-in wrapper: the gain
// scales the mix, the delay folds it to one channel, compensated to its place.
TEST_F(VstBounce, MasterEffectsAreHeardInTheBouncedMix) {
    const WavData in = ReadWav(dir.File("in.wav"));
    ASSERT_TRUE(GetTrackMenuHooks().insertVstEffect);
    BusRecord* master = ProjektMasterBus(pi);
    const struct {
        const char* effect;
        bool folded;
    } cases[] = {{"gain", false}, {"delay", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        RemovePluginSlots(&master->bus_Plugins, 0, 14);
        GetTrackMenuHooks().insertVstEffect(pi, nullptr, EffectIndex(c.effect));
        // The hook's result is not looked at, so the slot count shows that the insertion worked
        // and that the previous case's effect is gone.
        ASSERT_EQ(CountPluginSlots(master->bus_Plugins, 0), 1);
        if (!c.folded) GetPluginSlot(master->bus_Plugins, 0)->SetParameterValue(0, 0.5f);
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
        const WavData out = ReadWav(dir.File("out.wav"));
        ASSERT_EQ(out.channels, 2);
        ASSERT_EQ(out.frames, kAt + in.frames);
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                // The delay stands alone here, without a gain behind it, so the folded factor is
                // 0.5 and not the 0.25 of the track test.
                const double want =
                    c.folded ? (in.At(f - kAt, 0) + in.At(f - kAt, 1)) * 0.5 : in.At(f - kAt, ch) * 0.5;
                const double e = std::fabs(static_cast<double>(out.At(f, ch)) - want);
                if (e > worst) worst = e, where = f;
            }
        EXPECT_LT(worst, 1e-4) << "worst at frame " << where;
    }
}

// The main timer's idle service: a plug-in that asked for idle calls (as a plug-in
// does, through the host callback) gets one on the tick after 100 ms, on a track and
// on the master bus alike; one that did not ask gets none.
TEST_F(VstBounce, PluginsThatAskForIdleCallsGetThemFromTheMainTimer) {
    ASSERT_TRUE(GetMainTimerHooks().idlePlugins);
    ProjektInfo* const current = GI->gi_CurrentProject;
    // The idle hook is given only a time, so the project has to be the current one for its
    // plug-ins to be found; the former one is put back at the end.
    GI->gi_CurrentProject = pi;
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_GT(InsertTrackEffect(pi, track, EffectIndex("gain"), false), 0);
    GetTrackMenuHooks().insertVstEffect(pi, nullptr, EffectIndex("gain"));
    BusRecord* master = ProjektMasterBus(pi);
    VSTPlugin* onTrack = GetPluginSlot(track->si_Plugins, 0);
    VSTPlugin* onMaster = GetPluginSlot(master->bus_Plugins, 0);
    ASSERT_NE(onTrack, nullptr);
    ASSERT_NE(onMaster, nullptr);
    // Both slots hold the gain from the same library, so this one log records the calls to the
    // track's and the master's instance together.
    auto* count = static_cast<int32_t*>(dlsym(onTrack->module, "QorOpcodeCount"));
    auto* log = static_cast<int32_t*>(dlsym(onTrack->module, "QorOpcodeLog"));
    ASSERT_TRUE(count && log);
    // Counts the idle opcodes logged since the count was last zeroed, reading at most 4096 entries
    // however high the count has gone.
    auto idleCalls = [&] {
        int n = 0;
        for (int32_t i = 0; i < std::min(*count, 4096); ++i) n += log[i] == vst::effIdle;
        return n;
    };
    *count = 0;
    uint32_t now = 500000;
    GetMainTimerHooks().idlePlugins(now);
    EXPECT_EQ(idleCalls(), 0) << "no plug-in asked";
    // The effect pointer tells the host which instance asks, so the master's copy of the same
    // plug-in stays without calls for now.
    AudioMasterCallback(onTrack->effect, vst::audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
    const struct {
        uint32_t after;
        bool masterAsks;
        int calls;
    } ticks[] = {{150, false, 1}, {50, false, 1}, {60, false, 2}, {30, true, 2}, {120, false, 4}};
    for (const auto& t : ticks) {
        if (t.masterAsks) AudioMasterCallback(onMaster->effect, vst::audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
        now += t.after;
        GetMainTimerHooks().idlePlugins(now);
        EXPECT_EQ(idleCalls(), t.calls) << "at " << now;
    }
    GI->gi_CurrentProject = current;
}

}  // namespace
}  // namespace qortest
