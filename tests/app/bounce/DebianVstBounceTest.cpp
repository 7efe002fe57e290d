// A Debian VST plug-in (the DPF three-band equaliser) in a track's list and on the
// master bus, heard in the bounce: the bounced file equals the same library run by a
// small host of the test's own over the same input (the source placed at the
// object's start), sample by sample on both channels, and the plug-in writes no
// assertion or warning while the program hosts it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/bounce/Bouncing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/vst/VstAbi.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginList.h"
#include "storage/open/OpenAudio.h"
#include "view/commands/TrackMenuHooks.h"

namespace qortest {
namespace {

// Runs one plug-in library by two routes and compares the sound. SetUp copies the library twice,
// once into the folder the program takes plug-ins from and once for RunPluginOffline, and places a
// stereo tone at frame kAt of a one-track project. The test then puts the effect on the track or
// the master, sets its parameters and bounces with the process output captured. The length of that
// bounce decides how much padded input the offline run gets, so the bounce has to come first. Both
// routes must use the same kEqSettings for the comparison to mean anything.
constexpr const char* kDebianEq = "/usr/lib/vst/3BandEQ-vst.so";
// Low, mid and high gain and the master level, as the plug-in's 0..1 values.
constexpr float kEqSettings[4] = {0.3f, 0.55f, 0.62f, 0.45f};

// A plug-in may call this from inside its entry function, before any dispatcher call has told it
// the rate or block size. The answers therefore have to agree with the 44100 and 512 that
// RunPluginOffline sends later. Opcodes not listed get 0.
intptr_t ReferenceHostCallback(vst::Effect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case vst::audioMasterVersion: return 2400;
        case vst::audioMasterGetSampleRate: return 44100;
        case 17: return 512;  // the block size
        default: return 0;
    }
}

// The library switched on at 44100 Hz and run over planar stereo input in blocks of 512.
bool RunPluginOffline(const std::string& library, const std::vector<std::vector<float>>& in,
                      std::vector<std::vector<float>>* out) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    void* symbol = dlsym(module, "VSTPluginMain");
    if (!symbol) symbol = dlsym(module, "main");  // the older name of the entry
    auto entry = reinterpret_cast<vst::EntryProc>(symbol);
    vst::Effect* e = entry ? entry(&ReferenceHostCallback) : nullptr;
    // The channel counts matter because the processing loop passes arrays of exactly two input and
    // two output pointers; a plug-in with more channels would read past them.
    if (!e || e->magic != vst::kEffectMagic || e->numInputs != 2 || e->numOutputs != 2) return false;
    e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
    // Rate, block size and parameters are set while the plug-in is still suspended;
    // effMainsChanged with 1 then starts processing, and the calls after the loop undo this in
    // reverse order.
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    for (int i = 0; i < 4; ++i) e->setParameter(e, i, kEqSettings[i]);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    const size_t frames = in[0].size();
    out->assign(2, std::vector<float>(frames, 0.0f));
    std::vector<float> a(512), b(512), l(512), r(512);
    for (size_t at = 0; at < frames; at += 512) {
        // The last block is cut to what is left: 24050 frames make 46 full blocks and one of 498.
        // No block exceeds the announced 512.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(512, frames - at));
        std::copy_n(in[0].begin() + at, n, a.begin());
        std::copy_n(in[1].begin() + at, n, b.begin());
        float* ins[2] = {a.data(), b.data()};
        float* outs[2] = {l.data(), r.data()};
        e->processReplacing(e, ins, outs, n);
        std::copy_n(l.begin(), n, (*out)[0].begin() + at);
        std::copy_n(r.begin(), n, (*out)[1].begin() + at);
    }
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    return true;
}

// What the process writes to its standard output and error while `run` runs.
template <typename F>
std::string CapturedOutput(const std::string& file, F run) {
    // Text already buffered is flushed to the old destination first, so that it does not end up in
    // the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The redirection works on the descriptors and not on the C streams, so it also catches what a
    // loaded library writes directly to 1 or 2. The duplicates keep the old destinations open for
    // the way back.
    const int saved1 = dup(1), saved2 = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both descriptors share one open file and so one write position; output and error text follow
    // each other instead of overwriting.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    run();
    // This flush must come before the descriptors are restored, or buffered text from run would go
    // to the old output and be missing from the result.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved1, 1);
    dup2(saved2, 2);
    close(saved1);
    close(saved2);
    return ReadWholeFile(file);
}

class DebianVstBounce : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kDebianEq, R_OK) != 0) GTEST_SKIP() << "dpf-plugins-vst is not installed";
        ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
        // Set as soon as the program runs, so that a later failed assertion in SetUp still leads
        // to a full TearDown.
        started = true;
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        // The reference copy is a file of its own, so dlopen maps it as a separate library whose
        // static data is not shared with the instance the program hosts.
        Shell("mkdir -p '" + dir.Path() + "/vst' '" + dir.Path() + "/ref' && cp '" + kDebianEq + "' '" + dir.Path() +
              "/vst/' && cp '" + kDebianEq + "' '" + dir.Path() + "/ref/eq-reference.so'");
        // A reference, so the assignments below change the program's own settings; the copy in
        // saved is what TearDown puts back.
        PluginFolders& f = GetPluginFolders();
        saved = f;
        FreePluginList();
        f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
        f.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
        f.useStandardFolders = false;
        ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("in.wav")) +
                        " synth 0.5 sine 120 sine 2500 vol 0.4"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("eq.VIP", 1, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        // The range tells OpenWaveProjekt where to put the object: its left edge is the start
        // frame and its start channel the track. It is reset once the object is placed.
        pi->pi_RangeInfo.ri_Left = kAt;
        pi->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("in.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        pi->pi_Length = 400000;
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped or failed, and then there may be no
        // running program to close.
        if (!started) return;
        CloseAllProjekts(0);
        FreePluginList();
        GetPluginFolders() = saved;
        StopProgram();
    }
    // The result is the position in the program's effect list, the number that both insert calls
    // expect; -1 means the name is not listed.
    int32_t EffectIndex(const char* name) {
        char text[64];
        for (int32_t i = 0; GetEffectEntry(i, text, sizeof text); ++i)
            if (std::string(text) == name) return i;
        return -1;
    }
    static constexpr int32_t kAt = 2000;  // where the object starts
    ScratchDir dir;
    PluginFolders saved;
    ProjektInfo* pi = nullptr;
    bool started = false;
};

TEST_F(DebianVstBounce, TheEqualiserOnATrackAndOnTheMasterSoundsAsTheLibraryRunOffline) {
    const WavData in = ReadWav(dir.File("in.wav"));
    ASSERT_EQ(in.channels, 2);
    ASSERT_EQ(in.frames, 22050);
    // The reference: the source after kAt frames of silence through the library, over
    // the bounce's length (what follows the source is silence).
    auto reference = [&](int64_t frames, std::vector<std::vector<float>>* ref) {
        std::vector<std::vector<float>> placed(2, std::vector<float>(static_cast<size_t>(frames), 0.0f));
        // Source frame 0 lands on 2000 and the last one, 22049, on 24049; the second condition
        // keeps a shorter target from being overrun.
        for (int64_t f = 0; f < in.frames && kAt + f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch) placed[ch][static_cast<size_t>(kAt + f)] = in.At(f, ch);
        ASSERT_TRUE(RunPluginOffline(dir.Path() + "/ref/eq-reference.so", placed, ref));
        double change = 0;
        for (size_t f = 0; f < placed[0].size(); ++f)
            change = std::max(change, std::fabs(double((*ref)[0][f]) - placed[0][f]));
        // Without an audible change, a bounce that skipped the plug-in would match the reference
        // too.
        ASSERT_GT(change, 0.01) << "the settings leave the sound as it was";
    };
    const int32_t eq = EffectIndex("3BandEQ-vst");
    ASSERT_GE(eq, 0);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    BusRecord* master = ProjektMasterBus(pi);
    ASSERT_TRUE(GetTrackMenuHooks().insertVstEffect);
    for (const bool onMaster : {false, true}) {
        SCOPED_TRACE(onMaster ? "master" : "track");
        // Both lists are emptied in each round; otherwise the equaliser left on the track would
        // still be heard in the master round and the sound would be filtered twice.
        RemovePluginSlots(&track->si_Plugins, 0, 14);
        RemovePluginSlots(&master->bus_Plugins, 0, 14);
        // The address of the list pointer is kept, not its value, because inserting the first
        // plug-in may set that pointer; it is read again after the insertion.
        PluginSlotList** list = onMaster ? &master->bus_Plugins : &track->si_Plugins;
        if (onMaster)
            GetTrackMenuHooks().insertVstEffect(pi, nullptr, eq);
        else
            ASSERT_GT(InsertTrackEffect(pi, track, eq, false), 0);
        // The hook's call gives no result to check, so this count is what shows that the master
        // insertion worked.
        ASSERT_EQ(CountPluginSlots(*list, 0), 1);
        VSTPlugin* p = GetPluginSlot(*list, 0);
        for (int i = 0; i < 4; ++i) p->SetParameterValue(i, kEqSettings[i]);
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        const std::string said = CapturedOutput(dir.File("said.txt"), [&] {
            // The whole project is bounced as floats, so no rounding to 16 bits, about 3e-5 a
            // step, hides in the 1e-5 limit below.
            BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
        });
        std::string lower = said;
        // Lower case lets one search find "Assertion" and "WARNING" alike; the unsigned char
        // parameter matters because tolower is undefined for negative values.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(lower.find("assert"), std::string::npos) << said;
        EXPECT_EQ(lower.find("warning"), std::string::npos) << said;
        const WavData out = ReadWav(dir.File("out.wav"));
        ASSERT_EQ(out.channels, 2);
        // The bounce must reach at least the object's end, 2000 + 22050 = 24050; the reference is
        // then made as long as the bounce, so a longer tail is compared as well.
        ASSERT_GE(out.frames, kAt + in.frames);
        std::vector<std::vector<float>> ref;
        // A failed assertion inside the lambda only leaves the lambda; this wrapper ends the test
        // too, before ref is indexed.
        ASSERT_NO_FATAL_FAILURE(reference(out.frames, &ref));
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double e = std::fabs(static_cast<double>(out.At(f, ch)) - ref[ch][static_cast<size_t>(f)]);
                if (e > worst) worst = e, where = f;
            }
        EXPECT_LT(worst, 1e-5) << "worst at frame " << where;
    }
}

}  // namespace
}  // namespace qortest
