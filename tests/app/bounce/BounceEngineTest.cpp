// The offline mixdown inside the started program: track marks choose what is
// heard, range and mono bounces, the tail, the bounce front ends' limits and the
// names of multichannel files; results compared with sox's mix of the inputs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>

#include <tuple>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "EndToEndSupport.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "app/bounce/BounceDialog.h"
#include "app/settings/EngineSettingsBridge.h"
#include "app/wiring/EngineWiring.h"
#include "app/settings/Settings.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/SourcePrefetch.h"
#include "audio/kernels/EqFilters.h"
#include "audio/kernels/Dither.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/PartnerLink.h"
#include "audio/render/TrackRender.h"
#include "audio/render/TrackWorkers.h"
#include "app/bounce/TrackBouncing.h"
#include "audio/kernels/BounceKernels.h"
#include "audio/render/BusRouting.h"
#include "edit/bounce/BounceMarks.h"
#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "edit/bounce/Freeze.h"
#include "engine/base/Progress.h"
#include "edit/markers/MarkerLists.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/os/system/Random.h"
#include "platform/os/system/System.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenAudio.h"
#include "view/commands/OpenByType.h"
#include "view/editing/MixDefaults.h"
#include "mixer/effects/MixerEffects.h"

namespace qortest {
namespace {

class BounceEngine : public ::testing::Test {
protected:
    // The sources and their placed float copies are made by sox once for the suite, in
    // a folder of the suite's own; each case opens copies of its own (its side files
    // land beside them).
    static void SetUpTestSuite() { made_ = new ScratchDir(); }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }
    void SetUp() override {
        // No dither: the cases compare bounces with each other byte for byte.
        ASSERT_TRUE(StartProgram("headless", nullptr, NoDitherSettings(dir.File("Qor8_E.ini"))));
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        const struct {
            const char* name;
            const char* synth;
            int32_t at;
        } sources[] = {{"a.wav", "1 sine 441 sine 660 vol 0.4", 2000},
                       {"b.wav", "0.6 sine 880 sine 330 vol 0.35", 11025},
                       {"c.wav", "0.5 sine 220 sine 1210 vol 0.3", 30000}};
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("mix.VIP", 3, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 3;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        int track = 0;
        for (const auto& s : sources) {
            const std::string placed = PlacedFile(track);
            const std::string madeSource = made_->File(s.name);
            const std::string madePlaced = made_->File(std::filesystem::path(placed).filename().string());
            if (!std::filesystem::exists(madePlaced)) {
                ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(madeSource) + " synth " + s.synth));
                ASSERT_TRUE(Sox("-D " + Quote(madeSource) + " -e floating-point -b 32 " + Quote(madePlaced) + " pad " +
                                std::to_string(s.at) + "s"));
            }
            std::filesystem::copy_file(madeSource, dir.File(s.name), std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(madePlaced, placed, std::filesystem::copy_options::overwrite_existing);
            pi->pi_RangeInfo.ri_Left = s.at;
            pi->pi_RangeInfo.ri_StartChannel = track;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File(s.name)).c_str(), nullptr, OPEN_HD, 1, nullptr,
                                      pi, nullptr, 1),
                      nullptr);
            ++track;
        }
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        pi->pi_Length = 400000;
    }
    void TearDown() override {
        ClearTrackBounceFlags(pi);
        CloseAllProjekts(0);
        StopProgram();
    }
    std::string PlacedFile(int track) const {
        char name[32];
        std::snprintf(name, sizeof name, "p%d.wav", track);
        return dir.File(name);
    }
    // sox's mix of the placed sources of the listed tracks, with extra effects.
    WavData SoxMix(const std::vector<int>& tracks, const std::string& effects = "") {
        std::string inputs;
        for (int t : tracks) inputs += " -v 1 " + Quote(PlacedFile(t));
        const std::string args = std::string(tracks.size() > 1 ? "-D -m" : "-D") + inputs;
        EXPECT_TRUE(Sox(args + " -e floating-point -b 32 " + Quote(dir.File("ref.wav")) + " " + effects));
        return ReadWav(dir.File("ref.wav"));
    }
    WavData Bounce(int rangeKind, int monoMode, int32_t options = 0) {
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, rangeKind, 0, 1, &path, 0, nullptr, 0, nullptr, monoMode, options, 0);
        return ReadWav(dir.File("out.wav"));
    }
    static double Worst(const WavData& a, const WavData& b) {
        double w = 0.0;
        for (int64_t f = 0; f < std::max(a.frames, b.frames); ++f)
            for (int c = 0; c < std::max(a.channels, 1); ++c) w = std::max<double>(w, std::fabs(a.At(f, c) - b.At(f, c)));
        return w;
    }
    static ScratchDir* made_;
    ScratchDir dir;
    ProjektInfo* pi = nullptr;
};
ScratchDir* BounceEngine::made_ = nullptr;

TEST_F(BounceEngine, WholeProjectEndsAtTheLastObjectAndEqualsSoxMix) {
    const WavData first = Bounce(0, 0);
    const WavData out = Bounce(0, 0);
    EXPECT_EQ(Worst(first, out), 0.0) << "a second bounce renders the same";
    const WavData ref = SoxMix({0, 1, 2});
    EXPECT_EQ(out.frames, 52050);  // c.wav ends last: 30000 + 22050; the silent tail is cut
    EXPECT_EQ(out.frames, ref.frames);
    EXPECT_LT(Worst(out, ref), kMixTolerance);
    EXPECT_EQ(BouncingActive, 0);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 0) << "the range is put back";
}

// A track's level changed between two bounces: the second bounce holds the new level
// from its first frame (the level stages' click-free ramp never starts from where the
// first bounce ended). Both bounce the range from 5000 to 25000, where the first
// track sounds from the start; it is lowered to the gain value 0, (0 + 32768) / 65535.
TEST_F(BounceEngine, ALevelChangedBetweenBouncesHoldsFromTheSecondBouncesFirstFrame) {
    const auto rangeBounce = [&] {
        pi->pi_RangeInfo.ri_Left = 5000;
        pi->pi_RangeInfo.ri_Right = 25000;
        return Bounce(1, 0);
    };
    EXPECT_LT(Worst(rangeBounce(), SoxMix({0, 1, 2}, "trim 5000s 20000s")), kMixTolerance);
    HeadOf<SampleInfo>(&pi->pi_TrackList)->si_MixChannel.mc_Volume = 0;
    const WavData out = rangeBounce();
    char vol[32];
    std::snprintf(vol, sizeof vol, "%.9f", 32768.0 / 65535.0);
    std::string inputs = " -v " + std::string(vol) + " " + Quote(PlacedFile(0));
    for (int t : {1, 2}) inputs += " -v 1 " + Quote(PlacedFile(t));
    ASSERT_TRUE(Sox("-D -m" + inputs + " -e floating-point -b 32 " + Quote(dir.File("ref.wav")) + " trim 5000s 20000s"));
    const WavData ref = ReadWav(dir.File("ref.wav"));
    ASSERT_EQ(out.frames, ref.frames);
    EXPECT_LT(Worst(out, ref), kMixTolerance);
}

// Puts the bounce's read and render thread counts back to their defaults at scope end.
struct BounceThreadCountsRestore {
    ~BounceThreadCountsRestore() {
        BounceReadThreads = -1;
        BounceRenderThreads = -1;
    }
};

// The read-ahead workers of a bounce change no byte of its file, however many read,
// and they do read: the render thread takes their blocks. (Whether a worker is ahead
// of the render thread depends on the machine's load: each worker count bounces
// until the workers served a block, at most five times, and every bounce is compared.)
TEST_F(BounceEngine, ReadAheadWorkersChangeNoByteOfTheBounce) {
    const BounceThreadCountsRestore restore;
    BounceRenderThreads = 1;  // the tracks render on the render thread, which reads ahead
    BounceReadThreads = 0;
    Bounce(0, 0);
    const std::string alone = ReadWholeFile(dir.File("out.wav"));
    ASSERT_GT(alone.size(), 52050u * 8);
    EXPECT_EQ(GetSourcePrefetchCounts().served, 0);
    for (int32_t workers : {1, 3}) {
        BounceReadThreads = workers;
        int64_t served = 0;
        // Whether a worker begins a read before the render thread needs it depends on
        // the machine's load: under a heavy one (a parallel build, a sanitizer run) a
        // few bounces in a row can find every read not begun.
        for (int attempt = 0; attempt < 20 && served == 0; ++attempt) {
            Bounce(0, 0);
            EXPECT_TRUE(ReadWholeFile(dir.File("out.wav")) == alone) << workers << " workers changed the bounce";
            const SourcePrefetchCounts c = GetSourcePrefetchCounts();
            EXPECT_GT(c.served + c.missed, 0) << "the render thread's reads go through the read-ahead";
            served = c.served;
            EXPECT_EQ(SourcePrefetchWorkers(), 0) << "the workers end with the bounce";
        }
        EXPECT_GT(served, 0) << workers;
    }
}

// On one render thread a float bounce adds its tracks into the mix up to sixteen in
// one pass, in track order: twenty tracks (two passes of the sum, the second of
// four), the second muted (its place in the order ends a pass early), equal sox's
// mix of the others and, byte for byte, the bounce whose tracks render on three
// threads (the first with a read-ahead worker that plans two blocks ahead).
TEST_F(BounceEngine, OneThreadAddsManyTracksInTrackOrderAsTheHelpersDo) {
    const BounceThreadCountsRestore restore;
    constexpr int kTracks = 20;
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = VirtualProjectRequest("many.VIP", kTracks, 10000, 44100, folder.c_str());
    r.pr_VisibleTracks = kTracks;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* many = CreateProjekt(&r);
    ASSERT_NE(many, nullptr);
    pi = many;
    std::vector<int> sounding;
    for (int k = 0; k < kTracks; ++k) {
        const std::string name = dir.File("m" + std::to_string(k) + ".wav");
        const int32_t at = 700 * k;
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(name) + " synth 0.4 sine " + std::to_string(150 + 71 * k) +
                        " sine " + std::to_string(400 + 113 * k) + " vol 0.04"));
        ASSERT_TRUE(Sox("-D " + Quote(name) + " -e floating-point -b 32 " + Quote(PlacedFile(k)) + " pad " +
                        std::to_string(at) + "s"));
        pi->pi_RangeInfo.ri_Left = at;
        pi->pi_RangeInfo.ri_StartChannel = k;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(name).c_str(), nullptr, OPEN_HD, 1, nullptr, pi, nullptr, 1),
                  nullptr);
        if (k != 1) sounding.push_back(k);
    }
    pi->pi_RangeInfo = RangeInfo{};
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    pi->pi_Length = 400000;
    SampleInfo* second = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    ASSERT_NE(second, nullptr);
    second->si_TrackFlags |= kTrackMute;
    BounceRenderThreads = 1;
    BounceReadThreads = 1;
    const WavData out = Bounce(0, 0);
    const std::string alone = ReadWholeFile(dir.File("out.wav"));
    const WavData ref = SoxMix(sounding);
    ASSERT_EQ(out.frames, ref.frames);
    EXPECT_LT(Worst(out, ref), kMixTolerance);
    BounceRenderThreads = 3;
    BounceReadThreads = -1;
    Bounce(0, 0);
    EXPECT_TRUE(ReadWholeFile(dir.File("out.wav")) == alone);
    EXPECT_GT(TrackBlocksRenderedApart(), 0);
}

// Sources read through the storage's reader (24-bit stereo and mono, 32-bit integer
// stereo) are read ahead as their files' packed frames, which the reader converts:
// the bounce is byte for byte the one whose reads all go through the reader, with
// read-ahead workers and with track helpers (their tracks render side by side), and
// the reads ahead do serve. A source a codec decodes keeps its track in order.
TEST_F(BounceEngine, PackedSourcesReadAheadChangeNoByteOfTheBounce) {
    const BounceThreadCountsRestore restore;
    const struct {
        const char* name;
        const char* format;
        int32_t at, track;
    } packed[] = {{"s24.wav", "-c 2 -b 24", 50000, 0}, {"m24.wav", "-c 1 -b 24", 40000, 1}, {"s32.wav", "-c 2 -b 32", 80000, 2}};
    for (const auto& p : packed) {
        ASSERT_TRUE(Sox("-n -r 44100 " + std::string(p.format) + " " + Quote(dir.File(p.name)) +
                        " synth 0.5 sine 523 sine 97 vol 0.3"));
        pi->pi_RangeInfo.ri_Left = p.at;
        pi->pi_RangeInfo.ri_StartChannel = p.track;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File(p.name)).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
    }
    pi->pi_RangeInfo = RangeInfo{};
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    {
        const char* why = WhyTracksNotApart(pi);
        ASSERT_STREQ(why ? why : "", "");
    }
    BounceRenderThreads = 1;
    BounceReadThreads = 0;
    const WavData reference = Bounce(0, 0);
    const std::string alone = ReadWholeFile(dir.File("out.wav"));
    EXPECT_EQ(GetSourcePrefetchCounts().converted, 0);
    // s32.wav ends last; where it sounds alone the bounce holds its values on both
    // channels.
    PlayListEntry* last = nullptr;
    int64_t othersEnd = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            if (last && o->ple_EndZeit < last->ple_EndZeit) {
                othersEnd = std::max<int64_t>(othersEnd, o->ple_EndZeit);
                continue;
            }
            if (last) othersEnd = std::max<int64_t>(othersEnd, last->ple_EndZeit);
            last = o;
        }
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(reference.frames, last->ple_EndZeit);
    ASSERT_GT(last->ple_EndZeit - othersEnd, 2000);
    const WavData s32 = ReadWav(dir.File("s32.wav"));
    ASSERT_EQ(s32.frames, 22050);
    double worst = 0.0, loudest = 0.0;
    for (int64_t f = othersEnd; f < last->ple_EndZeit; ++f)
        for (int c = 0; c < 2; ++c) {
            worst = std::max<double>(worst, std::fabs(reference.At(f, c) - s32.At(f - last->ple_StartZeit, c)));
            loudest = std::max<double>(loudest, std::fabs(reference.At(f, c)));
        }
    EXPECT_LT(worst, kMixTolerance);
    EXPECT_GT(loudest, 0.2);
    const struct {
        int32_t render, read;
    } ways[] = {{1, 2}, {3, 0}};
    for (const auto& w : ways) {
        BounceRenderThreads = w.render;
        BounceReadThreads = w.read;
        int64_t converted = 0;
        // Whether a read is made ahead depends on the machine's load (see above).
        for (int attempt = 0; attempt < 20 && converted == 0; ++attempt) {
            Bounce(0, 0);
            EXPECT_TRUE(ReadWholeFile(dir.File("out.wav")) == alone) << w.render << " threads, " << w.read << " readers";
            converted = GetSourcePrefetchCounts().converted;
            if (w.render > 1) EXPECT_GT(TrackBlocksRenderedApart(), 0);
        }
        EXPECT_GT(converted, 0) << w.render << " threads, " << w.read << " readers";
    }
    // A 24-bit source read through a reader, which it has not got yet (as a source
    // opened from its project file has none until its first read), renders apart.
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 24 " + Quote(dir.File("e24.wav")) + " synth 0.2 sine 500"));
    pi->pi_RangeInfo.ri_Left = 90000;
    pi->pi_RangeInfo.ri_StartChannel = 2;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("e24.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                              nullptr, 1),
              nullptr);
    int readers = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Sample && o->ple_Sample->si_Extension &&
                o->ple_Sample->si_Extension->se_Reader) {
                delete o->ple_Sample->si_Extension->se_Reader;
                o->ple_Sample->si_Extension->se_Reader = nullptr;
                ++readers;
            }
    ASSERT_GT(readers, 0);
    BounceRenderThreads = 3;
    Bounce(0, 0);
    EXPECT_GT(TrackBlocksRenderedApart(), 0);
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("d.aiff")) + " synth 0.2 sine 300"));
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("d.aiff")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                              nullptr, 1),
              nullptr);
    const char* why = WhyTracksNotApart(pi);
    EXPECT_STREQ(why ? why : "", "decoded source");
}

// A bounce under an affinity mask of one and of two processors (the thread counts
// left to the program) writes the same bytes as one rendered on one thread, and that
// is the sum of the placed sources (held to full scale), frame by frame and channel
// by channel, computed here from sox's float copies. The program starts no more threads than the mask has.
TEST_F(BounceEngine, BouncesUnderMasksOfOneAndTwoProcessorsEqualTheSumOfTheSources) {
    const BounceThreadCountsRestore restore;
    BounceRenderThreads = 1;
    BounceReadThreads = 0;
    Bounce(0, 0);
    const std::string alone = ReadWholeFile(dir.File("out.wav"));
    const WavData sources[] = {ReadWav(PlacedFile(0)), ReadWav(PlacedFile(1)), ReadWav(PlacedFile(2))};
    int64_t frames = 0;
    for (const WavData& w : sources) frames = std::max(frames, w.frames);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    for (int32_t processors : {1, 2}) {
        if (CPU_COUNT(&before) < processors) continue;
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int32_t cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &mask);
                ++taken;
            }
        BounceRenderThreads = -1;
        BounceReadThreads = -1;
        ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
        const int32_t free = ProcessorsFreeNow();
        const WavData out = Bounce(0, 0);
        ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
        EXPECT_LE(free, processors);
        EXPECT_TRUE(ReadWholeFile(dir.File("out.wav")) == alone) << processors << " processors";
        ASSERT_EQ(out.frames, frames) << processors << " processors";
        ASSERT_EQ(out.channels, 2);
        double worst = 0.0;
        for (int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c) {
                double sum = 0.0;
                for (const WavData& w : sources)
                    if (f < w.frames) sum += w.At(f, c);
                // The mix is held to full scale, as sox holds its own.
                worst = std::max(worst, std::fabs(out.At(f, c) - std::clamp(sum, -1.0, 1.0)));
            }
        EXPECT_LT(worst, kMixTolerance) << processors << " processors";
    }
}

// A write that fails in the middle of a bounce (the process's file size limit is
// reached after the first block) fails the bounce, however many blocks the writer
// still holds: no result, no partial file, and the earlier result of the same name
// stays as it was.
TEST_F(BounceEngine, AWriteFailingMidBounceFailsItAndLeavesNoFile) {
    Bounce(0, 0);
    const std::string before = ReadWholeFile(dir.File("out.wav"));
    ASSERT_GT(before.size(), 52050u * 8);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 200000;  // the header and the first block of floats, not the second
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
    ProjektInfo* result = BouncingIntern(pi, 0, 0, 0, 1, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(LastBounceReport().frames, 0);
    EXPECT_EQ(BouncingActive, 0);
    EXPECT_TRUE(ReadWholeFile(dir.File("out.wav")) == before) << "the earlier result is kept";
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav.part"))) << "no partial file is left";
    // The next bounce writes its file again.
    const WavData again = Bounce(0, 0);
    EXPECT_EQ(again.frames, 52050);
    EXPECT_TRUE(ReadWholeFile(dir.File("out.wav")) == before);
}

// Helpers 1 to 3 wake for a job a while after they are woken.
void WakeHelpersLate(int32_t thread) {
    if (thread <= 3) std::this_thread::sleep_for(std::chrono::microseconds(150 * thread));
}

// The tracks rendered side by side on helper threads give the bounce of the tracks
// rendered one after the other, byte for byte, in every result format, with tracks of
// their own volume and pan, shaped fades, volume and pan curves, an equalizer band and
// overlapping objects; tracks that depend on each other render one after the other.
TEST_F(BounceEngine, TrackHelpersChangeNoByteOfTheBounce) {
    struct Restore {
        ~Restore() {
            BounceRenderThreads = -1;
            SetTrackWorkerWakeHook(nullptr);
        }
    } restore;
    SampleInfo* t0 = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    SampleInfo* t2 = NextOf(t1);
    ASSERT_NE(t2, nullptr);
    auto firstObject = [](SampleInfo* t) {
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) return o;
        return static_cast<PlayListEntry*>(nullptr);
    };
    // Track 0: its own volume and pan, shaped fades.
    t0->si_MixChannel.mc_Volume = -4000;
    t0->si_MixChannel.mc_Pan = 9000;
    PlayListEntry* o0 = firstObject(t0);
    ASSERT_NE(o0, nullptr);
    o0->ple_FadeIn = 3000;
    o0->ple_FadeOut = 2500;
    o0->ple_Halves[0] = 60;
    // Track 1: a volume curve and a pan curve.
    AddCurvePoint(&t1->si_Curves[kCurveVolume], 0, 30000.0f, 0);
    AddCurvePoint(&t1->si_Curves[kCurveVolume], 20000, -8000.0f, 0);
    AddCurvePoint(&t1->si_Curves[kCurveVolume], 40000, 20000.0f, 0);
    AddCurvePoint(&t1->si_Curves[kCurvePan], 5000, -20000.0f, 0);
    AddCurvePoint(&t1->si_Curves[kCurvePan], 30000, 25000.0f, 0);
    t1->si_TrackFlags |= TF_VOLUMECURVE | TF_PANCURVE;
    // Track 2: an equalizer band on its object and a second object over its end.
    PlayListEntry* o2 = firstObject(t2);
    ASSERT_NE(o2, nullptr);
    auto* eq = static_cast<ObjectEqualizer*>(MyGlobalAlloc(kObjectEqualizerBytes, 1));
    ASSERT_NE(eq, nullptr);
    eq->bands[1].gain = 6.0f;
    eq->bands[1].type = 3;
    eq->filters[1].gain = 1.0f;
    eq->filters[1].c2 = 0.8f;
    eq->filters[1].c3 = -1.5f;
    eq->filters[1].c4 = 1.0f;
    eq->filters[1].c5 = 0.5f;
    o2->ple_Equalizer = eq;
    o2->ple_Flags2 |= kObj2EqOn;
    auto place = [&](const char* name, int32_t at, int32_t track) {
        pi->pi_RangeInfo.ri_Left = at;
        pi->pi_RangeInfo.ri_StartChannel = track;
        const bool placed = OpenWaveProjekt(plat::os::ToWindowsPath(dir.File(name)).c_str(), nullptr, OPEN_HD, 1,
                                            nullptr, pi, nullptr, 1) != nullptr;
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        return placed;
    };
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("d.wav")) + " synth 0.4 sine 500 sine 740 vol 0.3"));
    ASSERT_TRUE(place("d.wav", 45000, 2));
    int objects = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t2->si_ObjectList); o; o = NextOf(o)) objects += o->ple_Kind == PLE_OBJECT;
    ASSERT_EQ(objects, 2);

    auto bounce = [&](int32_t options, int floatOutput) {
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, floatOutput, &path, 0, nullptr, 0, nullptr, 0, options, 0);
        return ReadWholeFile(dir.File("out.wav"));
    };
    const struct {
        const char* name;
        int32_t options;
        int floatOutput;
    } formats[] = {{"16 bits", 0, 0}, {"24 bits", BOUNCE_24BIT, 0}, {"float", 0, 1}};
    {
        const char* why = WhyTracksNotApart(pi);
        ASSERT_STREQ(why ? why : "", "");
    }
    // The object's equalizer keeps its filter state from one render to the next (no
    // render resets it): a first bounce leaves it where every later bounce leaves it.
    BounceRenderThreads = 1;
    bounce(0, 1);
    // The helpers read the next block's sources ahead while they wait for its job, and
    // every read of a job goes through their read-ahead (whether a helper got to a read
    // first depends on the machine's load: over all these bounces one did).
    int64_t served = 0;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        BounceRenderThreads = 1;
        const std::string alone = bounce(f.options, f.floatOutput);
        ASSERT_GT(alone.size(), 52050u * 2 * 2);
        EXPECT_EQ(TrackBlocksRenderedApart(), 0);
        // Helpers that wake late for their jobs (a busy machine) leave their tracks to
        // the other threads, the render thread included.
        const struct {
            int32_t threads;
            TrackWorkerWakeHook wake;
        } ways[] = {{2, nullptr}, {3, nullptr}, {8, nullptr}, {6, WakeHelpersLate}};
        for (const auto& w : ways) {
            const int32_t threads = w.threads;
            BounceRenderThreads = threads;
            SetTrackWorkerWakeHook(w.wake);
            EXPECT_TRUE(bounce(f.options, f.floatOutput) == alone) << threads << " threads changed the bounce";
            EXPECT_GT(TrackBlocksRenderedApart(), 0) << threads << " threads";
            // All but the first and the last blocks are rendered while the block before
            // them is finished (the curves and fades show a block rendered at a wrong
            // place or with its decisions made at the wrong time).
            EXPECT_GT(TrackBlocksRenderedAhead(), TrackBlocksRenderedApart() / 2) << threads << " threads";
            EXPECT_EQ(TrackWorkerThreads(), 0) << "the helpers end with the bounce";
            const SourcePrefetchCounts c = GetSourcePrefetchCounts();
            EXPECT_GT(c.served + c.missed, 0) << threads << " threads";
            served += c.served;
        }
    }
    EXPECT_GT(served, 0);
    // Tracks that read or write each other's state render in order.
    const struct {
        const char* name;
        SampleInfo* track;
        uint32_t busFlags, flags;
        const char* why;
    } dependent[] = {{"an aux bus", t2, kRouteAux, 0, "bus routing"}, {"a mono track", t1, 0, SF_LEFT, "a mono track"}};
    for (const auto& c : dependent) {
        SCOPED_TRACE(c.name);
        const uint32_t busFlags = c.track->si_BusFlags, flags = c.track->si_Flags;
        c.track->si_BusFlags |= c.busFlags;
        c.track->si_Flags |= c.flags;
        const char* why = WhyTracksNotApart(pi);
        EXPECT_STREQ(why ? why : "", c.why);
        BounceRenderThreads = 1;
        const std::string alone = bounce(BOUNCE_24BIT, 0);
        BounceRenderThreads = 4;
        EXPECT_TRUE(bounce(BOUNCE_24BIT, 0) == alone);
        EXPECT_EQ(TrackBlocksRenderedApart(), 0);
        c.track->si_BusFlags = busFlags;
        c.track->si_Flags = flags;
    }
    // Two tracks reading one source would share its file position.
    ASSERT_TRUE(place("a.wav", 60000, 1));
    const char* why = WhyTracksNotApart(pi);
    EXPECT_STREQ(why ? why : "", "a source on two tracks");
    BounceRenderThreads = 1;
    const std::string alone = bounce(BOUNCE_24BIT, 0);
    BounceRenderThreads = 4;
    EXPECT_TRUE(bounce(BOUNCE_24BIT, 0) == alone);
    EXPECT_EQ(TrackBlocksRenderedApart(), 0);
}

// A pipe that the copies of the process inherit: a copy that comes to a block writes a
// byte, and this process waits for the first at its own blocks, or on a busy machine it
// could take every piece before a copy starts, and no copy would fail.
struct CopySign {
    int ends[2] = {-1, -1};
    bool heard = false;  // this process's own memory: the copies' writes leave it
    bool Open() {
        Close();
        heard = false;
        return ::pipe2(ends, O_CLOEXEC) == 0;
    }
    void Close() {
        for (int& fd : ends)
            if (fd >= 0) ::close(fd), fd = -1;
    }
};
CopySign& TheCopySign() {
    static CopySign sign;
    return sign;
}
void AwaitACopy() {
    CopySign& sign = TheCopySign();
    if (sign.heard) return;
    pollfd p{sign.ends[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) == 1) {
        char c;
        sign.heard = ::read(sign.ends[0], &c, 1) == 1;
    }
}
void SignACopyCame() {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(TheCopySign().ends[1], &c, 1);
}
void KillThisPartCopy(int64_t, bool copy) {
    if (!copy) return AwaitACopy();
    SignACopyCame();
    std::raise(SIGKILL);
}
void HoldThisPartCopy(int64_t, bool copy) {
    if (!copy) return AwaitACopy();
    SignACopyCame();
    std::raise(SIGSTOP);
}
void SlowThisPartCopy(int64_t, bool copy) {
    if (copy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A mix whose blocks carry nothing from one to the next renders in parts side by
// side (copies of the process, each writing its place of the file): the file is the
// one-thread bounce byte for byte, in every format and with the noise of a dither;
// an object's equalizer, whose filters carry on from block to block, keeps the
// mix on one render, and so does a thread of the process running beside it. A copy
// killed, or held up, while it renders fails the bounce with its message.
TEST_F(BounceEngine, AMixRenderedInPartsSideBySideIsTheOneThreadBounceByteForByte) {
    struct Restore {
        ProgressHooks shown = GetProgressHooks();
        int64_t least = BounceLeastPartWork, quiet = BouncePartQuietMs;
        bool playback = PlaybackThreadExists() != 0;
        ~Restore() {
            GetProgressHooks() = shown;
            BounceRenderThreads = -1;
            BounceLeastPartWork = least;
            BouncePartQuietMs = quiet;
            SetBouncePartBlockHook(nullptr);
            DitherMode.store(kDitherNone);
            BuildDitherNoiseTable(kDitherNone, 0.0f);
            if (playback) StartPlaybackThread();
        }
    } restore;
    // As on the command line, no playback thread and no partner channel run beside the bounce.
    StopPlaybackThread();
    StopPartnerLink();
    // Unattended, as from the command line: no progress window, no abort to ask.
    ProgressHooks& progress = GetProgressHooks();
    progress.openProgressWindow = nullptr;
    progress.closeProgressWindow = nullptr;
    progress.startStatusProgress = nullptr;
    progress.setStatusProgress = nullptr;
    progress.clearStatusProgress = nullptr;
    progress.pumpMessages = nullptr;
    progress.isForeground = nullptr;
    BounceLeastPartWork = 1;
    // A fourth object far behind the others makes the mix long enough for parts.
    SampleInfo* t0 = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    SampleInfo* t2 = NextOf(t1);
    ASSERT_NE(t2, nullptr);
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("d.wav")) + " synth 0.8 sine 500 sine 740 vol 0.3"));
    pi->pi_RangeInfo.ri_Left = 150000;
    pi->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("d.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                              nullptr, 1),
              nullptr);
    pi->pi_RangeInfo = RangeInfo{};
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    // Volumes, pans, a volume curve and fades: all follow the position alone.
    t0->si_MixChannel.mc_Volume = -4000;
    t0->si_MixChannel.mc_Pan = 9000;
    AddCurvePoint(&t1->si_Curves[kCurveVolume], 0, 30000.0f, 0);
    AddCurvePoint(&t1->si_Curves[kCurveVolume], 20000, -8000.0f, 0);
    t1->si_TrackFlags |= TF_VOLUMECURVE;
    PlayListEntry* o2 = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t2->si_ObjectList); o && !o2; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT) o2 = o;
    ASSERT_NE(o2, nullptr);
    o2->ple_FadeIn = 3000;
    o2->ple_FadeOut = 2500;
    auto bounce = [&](int32_t threads, int32_t options, int floatOutput) {
        BounceRenderThreads = threads;
        plat::os::SeedRandom(7);  // the same dither noise for both
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, floatOutput, &path, 0, nullptr, 0, nullptr, 0, options, 0);
        return ReadWholeFile(dir.File("out.wav"));
    };
    const struct {
        const char* name;
        int32_t options;
        int floatOutput;
        int32_t dither;
        bool equalizer;
    } cases[] = {{"24 bits", BOUNCE_24BIT, 0, kDitherNone, false},
                 {"16 bits with triangular dither", 0, 0, kDitherTriangular, false},
                 {"24 bits with rectangular dither", BOUNCE_24BIT, 0, kDitherRectangular, false},
                 {"8 bits with dither", BOUNCE_8BIT, 0, kDitherTriangular, false},
                 {"float", 0, 1, kDitherNone, false},
                 {"an object's equalizer", BOUNCE_24BIT, 0, kDitherNone, true}};
    auto* eq = static_cast<ObjectEqualizer*>(MyGlobalAlloc(kObjectEqualizerBytes, 1));
    ASSERT_NE(eq, nullptr);
    eq->bands[1].gain = 6.0f;
    eq->bands[1].type = 3;
    eq->filters[1].gain = 1.0f;
    eq->filters[1].c2 = 0.8f;
    eq->filters[1].c3 = -1.5f;
    eq->filters[1].c4 = 1.0f;
    eq->filters[1].c5 = 0.5f;
    o2->ple_Equalizer = eq;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DitherMode.store(c.dither);
        BuildDitherNoiseTable(c.dither, 1.0f);  // noise of about one step of 16 bits
        if (c.equalizer) o2->ple_Flags2 |= kObj2EqOn;
        else o2->ple_Flags2 &= ~kObj2EqOn;
        const std::string alone = bounce(1, c.options, c.floatOutput);
        ASSERT_EQ(LastBounceReport().parts, 1);
        const int64_t frames = LastBounceReport().frames;
        EXPECT_GT(frames, 150000 + 35000);
        const std::string parted = bounce(4, c.options, c.floatOutput);
        if (c.equalizer) EXPECT_EQ(LastBounceReport().parts, 1);
        else EXPECT_GT(LastBounceReport().parts, 1);
        EXPECT_EQ(LastBounceReport().frames, frames);
        ASSERT_EQ(parted.size(), alone.size());
        EXPECT_TRUE(parted == alone) << "the parts changed the bounce";
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav.part"))) << "the temporary file is left behind";
    }
    o2->ple_Flags2 &= ~kObj2EqOn;
    DitherMode.store(kDitherNone);
    BuildDitherNoiseTable(kDitherNone, 0.0f);
    const std::string alone = bounce(1, BOUNCE_24BIT, 0);
    // Another thread of the process might hold a lock the copies would wait on for good.
    {
        std::mutex m;
        std::condition_variable cv;
        bool end = false;
        std::thread beside([&] {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return end; });
        });
        EXPECT_TRUE(bounce(4, BOUNCE_24BIT, 0) == alone);
        EXPECT_EQ(LastBounceReport().parts, 1);
        {
            std::lock_guard<std::mutex> g(m);
            end = true;
        }
        cv.notify_all();
        beside.join();
    }
    std::vector<std::string> messages;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    const struct {
        const char* name;
        BouncePartBlockHook hook;
    } failures[] = {{"a copy killed", KillThisPartCopy}, {"a copy held up", HoldThisPartCopy}};
    BouncePartQuietMs = 300;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        messages.clear();
        std::filesystem::remove(dir.File("out.wav"));
        ASSERT_TRUE(TheCopySign().Open());
        SetBouncePartBlockHook(f.hook);
        BounceRenderThreads = 4;
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        EXPECT_EQ(BouncingIntern(pi, 0, 0, 0, 0, 0, &path, 0, nullptr, 0, nullptr, 0, BOUNCE_24BIT, 0), nullptr);
        SetBouncePartBlockHook(nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("a part of the mix rendered beside this one failed"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("out.wav"), std::string::npos) << messages[0];
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav"))) << "a failed bounce leaves a file";
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav.part"))) << "the temporary file is left behind";
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a copy is left running";
    }
    TheCopySign().Close();
    // The short quiet time was for the copies that fail: a copy that is only slow to
    // start on a busy machine must not fail the bounces that follow.
    BouncePartQuietMs = restore.quiet;
    // The copies are gone: the next bounce renders in parts again.
    EXPECT_TRUE(bounce(4, BOUNCE_24BIT, 0) == alone);
    EXPECT_GT(LastBounceReport().parts, 1);
    // Copies held back by other work take fewer pieces, and this process more after
    // its last one: the file is still the one-thread bounce, its dither noise and
    // its end too.
    DitherMode.store(kDitherTriangular);
    BuildDitherNoiseTable(kDitherTriangular, 1.0f);
    const std::string dithered = bounce(1, 0, 0);
    SetBouncePartBlockHook(SlowThisPartCopy);
    EXPECT_TRUE(bounce(4, 0, 0) == dithered) << "slow copies changed the bounce";
    SetBouncePartBlockHook(nullptr);
    EXPECT_GT(LastBounceReport().parts, 1);
}

TEST_F(BounceEngine, MarkedTracksAloneAreHeardAndTheMarksClear) {
    MarkTracksForBounce(pi, 1, 2);
    const WavData out = Bounce(0, 0);
    const WavData ref = SoxMix({1, 2});
    EXPECT_EQ(out.frames, 52050);  // the end follows the project's last object
    EXPECT_LT(Worst(out, ref), kMixTolerance);
    ClearTrackBounceFlags(pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        EXPECT_EQ(t->si_TrackFlags & (TF_BOUNCE_TARGET | TF_NOT_IN_BOUNCE | TF_BUS_OUTSIDE_BOUNCE | TF_FED_INTO_BOUNCE), 0u);
    EXPECT_LT(Worst(Bounce(0, 0), SoxMix({0, 1, 2})), kMixTolerance);
}

TEST_F(BounceEngine, RangeAndMonoBounces) {
    pi->pi_RangeInfo.ri_Left = 5000;
    pi->pi_RangeInfo.ri_Right = 25000;
    const WavData range = Bounce(1, 0);
    EXPECT_EQ(range.frames, 20000);
    EXPECT_LT(Worst(range, SoxMix({0, 1, 2}, "trim 5000s 20000s")), kMixTolerance);
    const struct {
        int mode;
        const char* remix;
        int channels;
    } cases[] = {{1, "remix 1", 1}, {2, "remix 2", 1}, {3, "remix 1v0.5,2v0.5", 1}, {4, "remix 1v0.5,2v0.5 1v0.5,2v0.5", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pi->pi_RangeInfo.ri_Left = 5000;
        pi->pi_RangeInfo.ri_Right = 25000;
        const WavData mono = Bounce(1, c.mode);
        EXPECT_EQ(mono.channels, c.channels);
        EXPECT_LT(Worst(mono, SoxMix({0, 1, 2}, std::string("trim 5000s 20000s ") + c.remix)), kMixTolerance);
    }
    // A range bounce without a range writes no samples.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 7000;
    std::string path = plat::os::ToWindowsPath(dir.File("empty.wav"));
    BouncingIntern(pi, 0, 0, 1, 0, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
    EXPECT_EQ(LastBounceReport().frames, 0);
    EXPECT_EQ(Shell("soxi -s " + Quote(dir.File("empty.wav")) + " 2>/dev/null"), "0\n");
}

// An output bus other than the master plays its equalizer over the output it feeds:
// with the master inactive and a bus on the playback device, a bounce of the range
// is the mix through the bus's low shelf (-6 dB at 500 Hz), each channel equal to the
// shelf's first-order formula (the cut's coefficient a = (T - G) / (T + G)) with its
// fixed output scale 0.9765625, from a state of rest at the range's start.
TEST_F(BounceEngine, AnOutputBusPlaysItsEqualizerOverItsOutput) {
    BusRecord* master = ProjektMasterBus(pi);
    ASSERT_NE(master, nullptr);
    auto* bus = static_cast<BusRecord*>(std::calloc(1, sizeof(BusRecord)));
    ASSERT_NE(bus, nullptr);
    *bus = DefaultOutputBusTemplate();
    bus->bus_Number = 3;
    bus->bus_Output = GetEngineSettings().PlayDevice;
    const auto word = [](float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    };
    for (int b = 0; b < 4; ++b)
        bus->bus_Channel.mc_Eq[b] = EqBandWords{{word(0.0f), word(1000.0f * (b + 1)), word(1.0f), 0u}};
    bus->bus_Channel.mc_Eq[0] = EqBandWords{{word(-6.0f), word(500.0f), word(1.0f), 1u}};
    bus->bus_Channel.mc_EqOutGain = 0.0f;
    bus->bus_Channel.mc_Flags &= ~0x400000u;  // EQ on
    AddTail(&pi->pi_Buses, &bus->node, &pi->pi_BusCount);
    const int32_t masterOutput = master->bus_Output;
    master->bus_Output = -2;
    UpdateBusEq(pi, 3, false);
    pi->pi_RangeInfo.ri_Left = 5000;
    pi->pi_RangeInfo.ri_Right = 25000;
    const WavData out = Bounce(1, 0);
    master->bus_Output = masterOutput;
    RemoveNode(&bus->node, &pi->pi_BusCount);
    ReleaseMixerEffectStates(pi);
    std::free(bus);
    const WavData dry = SoxMix({0, 1, 2}, "trim 5000s 20000s");
    ASSERT_EQ(out.frames, 20000);
    ASSERT_EQ(out.channels, 2);
    // The shelf's design: T = tan(pi f / fs) with the stored 2 pi, a = (T - G) / (T + G), H0 = G - 1.
    const double fs = 44100.0, G = std::pow(10.0, -6.0 * 0.05), K = 0.9765625;
    const double T = std::tan(0.5 * static_cast<double>(6.28318f) * 500.0 / fs);
    const double a = static_cast<float>((T - G) / (T + G)), h0 = static_cast<float>(G - 1.0);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c) {
        double x1 = 0.0, y1 = 0.0;
        for (int64_t f = 0; f < out.frames; ++f) {
            const double x0 = K * dry.At(f, c);
            const double y = (1.0 + h0 * (1.0 + a) / 2.0) * x0 + (a + h0 * (1.0 + a) / 2.0) * x1 - a * y1;
            x1 = x0, y1 = y;
            worst = std::max(worst, std::fabs(out.At(f, c) - y));
        }
    }
    EXPECT_LT(worst, kMixTolerance);
    // The shelf is heard: the bounce is not the plain mix.
    EXPECT_GT(Worst(out, dry), 0.05);
}

// "New separate Object in current VIP" puts the result on a free track of the
// project; "New VIP" makes a new project that holds it; 16-bit internal
// resolution turns a float request into 16 bits.
TEST_F(BounceEngine, ResultPlacementAndResolution) {
    EngineSettings& s = GetEngineSettings();
    s.Flags2 = 0x40;
    std::string path = plat::os::ToWindowsPath(dir.File("placed.wav"));
    ProjektInfo* r = BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, BOUNCE_NO_UNDO, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(LastBounceReport().placedIn, pi);
    const PlayListEntry* o = LastBounceReport().placedObject;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_StartZeit, 0);
    EXPECT_EQ(o->ple_EndZeit, 52050);
    EXPECT_EQ(o->ple_Source, r);
    s.Flags2 = 0x80 | 0x40;  // both: only the new project
    path = plat::os::ToWindowsPath(dir.File("newvip.wav"));
    ProjektInfo* second = BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, BOUNCE_NO_UNDO, 0);
    ASSERT_NE(second, nullptr);
    ProjektInfo* vip = LastBounceReport().placedIn;
    ASSERT_NE(vip, nullptr);
    EXPECT_NE(vip, pi);
    EXPECT_STREQ(vip->pi_Name, "NEW.VIP");
    const PlayListEntry* only = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->ple_Source, second);
    s.Flags2 = 0;
    s.Flags |= 0x40;
    path = plat::os::ToWindowsPath(dir.File("sixteen.wav"));
    BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, BOUNCE_24BIT, 0);
    EXPECT_EQ(LastBounceReport().bits, 16);
    EXPECT_EQ(Shell("soxi -p " + Quote(dir.File("sixteen.wav"))), "16\n");
    s.Flags &= ~0x40u;
}

// A submix bus inside the bounced tracks brings the tracks routed into it; a track
// inside routed to a bus outside them is marked as left out.
TEST_F(BounceEngine, BusMarksFollowTheRouting) {
    std::vector<SampleInfo*> t;
    for (SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList); s; s = NextOf(s)) t.push_back(s);
    ASSERT_EQ(t.size(), 3u);
    t[0]->si_BusFlags = kRouteToBus;
    t[0]->si_OutputTarget = 2;
    t[2]->si_BusFlags = kRouteBus;
    t[1]->si_BusFlags = kRouteToBus;
    t[1]->si_OutputTarget = 0;
    MarkTracksForBounce(pi, 1, 2);
    EXPECT_EQ(t[0]->si_TrackFlags & TF_NOT_IN_BOUNCE, 0u) << "routed into the bounced bus";
    EXPECT_NE(t[1]->si_TrackFlags & TF_BUS_OUTSIDE_BOUNCE, 0u);
    EXPECT_EQ(t[2]->si_TrackFlags & TF_NOT_IN_BOUNCE, 0u);
    ClearTrackBounceFlags(pi);
    // No bounds and no range: only the current track.
    MarkTracksForBounce(pi, -1, -1);
    EXPECT_EQ(t[0]->si_TrackFlags & TF_NOT_IN_BOUNCE, 0u);
    EXPECT_NE(t[1]->si_TrackFlags & TF_NOT_IN_BOUNCE, 0u);
    EXPECT_NE(t[2]->si_TrackFlags & TF_NOT_IN_BOUNCE, 0u);
}

TEST_F(BounceEngine, TemporaryBounceLengthStaysBelowTwoGigabytes) {
    ClearTrackBounceFlags(pi);
    bool cut = false;
    EXPECT_EQ(TempBounceLength(pi, 0, &cut), 52050);
    EXPECT_FALSE(cut);
    // The temporary bounce of the float export commands: in the temporary folder, then deleted.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keepTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ProjektInfo* temp = BounceToTempFile(pi, 1);
    if (keepTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", keepTmp.c_str(), 1);
    ASSERT_NE(temp, nullptr);
    const std::string file = LastBounceReport().path;
    EXPECT_EQ(file.rfind(plat::os::ToWindowsPath(dir.Path()), 0), 0u) << file;
    EXPECT_LT(Worst(ReadWav(plat::os::ToLocalPath(file)), SoxMix({0, 1, 2})), kMixTolerance);
    DeleteTempBounce(temp);
    EXPECT_FALSE(plat::os::PathExists(file));
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) o->ple_EndZeit = 600000000;
    pi->pi_Length = 600000000;
    EXPECT_EQ(TempBounceLength(pi, 0, &cut), 536870656);
    EXPECT_TRUE(cut);
    EXPECT_EQ(TempBounceLength(pi, 1, &cut), 268435328);
}

// Freezing a track renders it with its levels into one object; the mix stays the
// same; unfreezing puts its objects, volume and pan back.
TEST_F(BounceEngine, FreezeTurnsATrackIntoOneObjectAndUnfreezeRestoresIt) {
    SampleInfo* t1 = HeadOf<SampleInfo>(&pi->pi_TrackList);
    t1 = NextOf(t1);
    ASSERT_NE(t1, nullptr);
    // A second object on the track, the track lowered and panned right.
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    ASSERT_NE(first, nullptr);
    PlayListEntry* second = DuplicateObject(first);
    second->ple_StartZeit += 60000;
    second->ple_EndZeit += 60000;
    AddTail(&t1->si_ObjectList, &second->node, &t1->si_Objects);
    t1->si_MixChannel.mc_Volume = -8192;
    t1->si_MixChannel.mc_Pan = 10000;
    const WavData before = Bounce(0, 0);
    ASSERT_EQ(before.frames, 11025 + 26460 + 60000);
    ASSERT_EQ(FreezeTrack(pi, 1), 1);
    int objects = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t1->si_ObjectList); o; o = NextOf(o)) {
        ++objects;
        EXPECT_NE(o->ple_Flags2 & kObjectTrackFrozen, 0u);
        EXPECT_EQ(o->ple_StartZeit, 0);
        EXPECT_FALSE(FindFreezeProject(o).empty());
    }
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(t1->si_MixChannel.mc_Volume, 32767);
    EXPECT_EQ(t1->si_MixChannel.mc_Pan, 0);
    EXPECT_EQ(IsTrackFrozen(pi, 1), 1);
    EXPECT_EQ(DeleteFreezeData(pi, 1), 1);
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
    ASSERT_EQ(UnfreezeTrack(pi, 1), 1);
    std::vector<int32_t> starts;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t1->si_ObjectList); o; o = NextOf(o)) {
        starts.push_back(o->ple_StartZeit);
        EXPECT_EQ(o->ple_Flags2 & kObjectTrackFrozen, 0u);
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{11025, 71025}));
    EXPECT_EQ(t1->si_MixChannel.mc_Volume, -8192);
    EXPECT_NEAR(t1->si_MixChannel.mc_Pan, 10000, 1);
    EXPECT_EQ(IsTrackFrozen(pi, 1), 0);
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
}

// Active object sends over a glued span and pre-fader track sends are announced
// before a freeze (Cancel freezes nothing); a frozen track plays without its
// automation and surround states, and unfreezing a track on which effects or
// automation were set again asks first (Cancel restores nothing).
TEST_F(BounceEngine, FreezeAndUnfreezeAskBeforeChangingWhatTheyCannotKeep) {
    std::vector<std::string> asked;
    int answer = 2;  // "&Cancel"
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        asked.push_back(text);
        return answer;
    };
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    ASSERT_NE(first, nullptr);
    SendEntry active{3, 0x4u, 32767}, pre{3, 0x6u, 32767};
    SendList objectSends{1, &active}, trackSends{1, &pre};
    struct Case {
        const char* name;
        bool objectSend, trackSend;
        const char* text;
    } cases[] = {{"object send", true, false, "Object AUX sends are active!"},
                 {"pre-fader track send", false, true, "Track AUX sends are active in pre position!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        first->ple_Sends = c.objectSend ? &objectSends : nullptr;
        t1->si_MixChannel.mc_Sends = c.trackSend ? &trackSends : nullptr;
        EXPECT_EQ(FreezeTrack(pi, 1), 0);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind(c.text, 0), 0u) << asked[0];
        EXPECT_EQ(HeadOf<PlayListEntry>(&t1->si_ObjectList), first) << "nothing frozen";
        EXPECT_EQ(first->ple_Flags2 & kObjectTrackFrozen, 0u);
    }
    first->ple_Sends = nullptr;
    t1->si_MixChannel.mc_Sends = nullptr;
    // A post-fader send alone is no reason to ask.
    SendEntry post{3, 0x4u, 32767};
    SendList postSends{1, &post};
    t1->si_MixChannel.mc_Sends = &postSends;
    asked.clear();
    AppendCurvePoint(t1, 1000, 20000, 0, 0, 1);
    t1->si_MixChannel.mc_Flags |= 0x40000u;
    ASSERT_EQ(FreezeTrack(pi, 1), 1);
    t1->si_MixChannel.mc_Sends = nullptr;
    EXPECT_TRUE(asked.empty());
    for (const TrackCurve& curve : t1->si_Curves) EXPECT_EQ(curve.tc_PointCount, 0);
    EXPECT_EQ(t1->si_MixChannel.mc_Flags & 0x44000u, 0u);
    // Automation set on the frozen track: unfreeze asks; Cancel keeps the freeze.
    AppendCurvePoint(t1, 500, 1000, 0, 0, 1);
    EXPECT_EQ(UnfreezeTrack(pi, 1), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("Track effects and automation curves will be changed", 0), 0u) << asked[0];
    EXPECT_EQ(IsTrackFrozen(pi, 1), 1);
    answer = 1;  // "C&ontinue"
    EXPECT_EQ(UnfreezeTrack(pi, 1), 1);
    EXPECT_EQ(IsTrackFrozen(pi, 1), 0);
    EXPECT_NE(t1->si_MixChannel.mc_Flags & 0x40000u, 0u) << "the kept mixer state comes back";
    GetAppHooks().runTwoChoice = nullptr;
}

// A track's insert effects go into the frozen file and the freeze project: the
// frozen track plays through a fresh chain (the effect is not heard twice) and
// unfreeze brings the chain back.
TEST_F(BounceEngine, FreezeMovesTheTrackEffectsIntoTheFreezeProject) {
    SampleInfo* t0 = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const int32_t ids[] = {237};
    SetTrackEffectChain(pi, t0, ids, 1);
    auto limiterOf = [](SampleInfo* t) -> CAudioEffect* {
        EffectSlotArray* s = GetTrackEffectSlots(t, false);
        auto* chain = s && s->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
        for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
            if (chain->GetChildAt(i)->GetEffectId() == 237) return chain->GetChildAt(i);
        return nullptr;
    };
    CAudioEffect* limiter = limiterOf(t0);
    ASSERT_NE(limiter, nullptr);
    limiter->SwitchOn(true, false, false);
    // The track's limiter is a grouper of instances, one a channel group: each
    // instance takes the ceiling.
    auto* grouper = dynamic_cast<CAEChannelGrouperChain*>(limiter);
    ASSERT_NE(grouper, nullptr);
    ASSERT_GT(grouper->GetChildCount(), 0);
    for (int32_t i = 0; i < grouper->GetChildCount(); ++i)
        grouper->GetChildAt(i)->SetParameterValue(10, -12.0f, false, true);
    const WavData before = Bounce(0, 0);
    ASSERT_GT(Worst(before, SoxMix({0, 1, 2})), 0.05) << "the limiter is heard";
    ASSERT_EQ(FreezeTrack(pi, 0), 1);
    EXPECT_EQ(limiterOf(t0), nullptr);
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
    ASSERT_EQ(UnfreezeTrack(pi, 0), 1);
    CAudioEffect* back = limiterOf(t0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsOn());
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
}

// A saved project whose frozen file was deleted ("Delete Freeze Data") is opened
// again: the question comes once for its track freeze and object freeze; "Yes"
// bounces each freeze project into its frozen file again and the project plays as
// before; "No" puts the objects (and the track's volume) back in place of the
// frozen objects.
TEST_F(BounceEngine, OpeningAProjectWithoutItsFrozenFileRecreatesOrRestoresTheFreeze) {
    std::vector<std::string> asked;
    int answer = 1;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        asked.push_back(text);
        return answer;
    };
    std::vector<std::string> messages;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    ASSERT_NE(first, nullptr);
    PlayListEntry* second = DuplicateObject(first);
    second->ple_StartZeit += 60000;
    second->ple_EndZeit += 60000;
    AddTail(&t1->si_ObjectList, &second->node, &t1->si_Objects);
    t1->si_MixChannel.mc_Volume = -8192;
    const WavData before = Bounce(0, 0);
    ASSERT_EQ(FreezeTrack(pi, 1), 1);
    // And the object of the last track frozen on its own.
    ASSERT_EQ(FreezeObject(pi, 2, HeadOf<PlayListEntry>(&TailOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList)), 1);
    const std::string project = plat::os::ToWindowsPath(dir.File("mix.VIP"));
    ASSERT_NE(SaveProjektFile(pi, project, 1, 0), nullptr);
    for (const int a : {1, 2}) {  // "Yes", "No"
        SCOPED_TRACE(a == 1 ? "Yes" : "No");
        answer = a;
        ASSERT_EQ(DeleteFreezeData(pi, 0), 1);
        EXPECT_EQ(DeleteFreezeData(pi, 1), 0) << "the frozen file is gone";
        ClearTrackBounceFlags(pi);
        CloseAllProjekts(0);
        asked.clear();
        pi = OpenFileByType(project, 1, 0, nullptr, nullptr, 0);
        ASSERT_NE(pi, nullptr);
        for (auto& m : messages) ADD_FAILURE() << m;
        messages.clear();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("Would you like to recreate Freeze state ?", 0), 0u) << asked[0];
        EXPECT_EQ(PendingFreezeRestoreCount(), 0u);
        t1 = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
        ASSERT_NE(t1, nullptr);
        std::vector<int32_t> starts;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t1->si_ObjectList); o; o = NextOf(o)) {
            starts.push_back(o->ple_StartZeit);
            ASSERT_NE(o->ple_Source, nullptr);
            EXPECT_EQ(o->ple_Flags2 & kObjectTrackFrozen, a == 1 ? kObjectTrackFrozen : 0u);
        }
        if (a == 1) {
            EXPECT_EQ(starts, (std::vector<int32_t>{0}));
            EXPECT_EQ(IsTrackFrozen(pi, 1), 1);
            EXPECT_EQ(DeleteFreezeData(pi, 1), 1) << "the frozen file is back";
            EXPECT_EQ(t1->si_MixChannel.mc_Volume, 32767);
        } else {
            EXPECT_EQ(starts, (std::vector<int32_t>{11025, 71025}));
            EXPECT_EQ(IsTrackFrozen(pi, 1), 0);
            EXPECT_EQ(t1->si_MixChannel.mc_Volume, -8192);
        }
        const PlayListEntry* last = HeadOf<PlayListEntry>(&TailOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->ple_Source, nullptr);
        EXPECT_EQ(last->ple_StartZeit, 30000);
        EXPECT_EQ(last->ple_EndZeit, 52050);
        EXPECT_EQ(last->ple_Flags2 & kObjectObjectFrozen, a == 1 ? kObjectObjectFrozen : 0u);
        EXPECT_EQ(NextOf(last), nullptr);
        const WavData out = Bounce(0, 0);
        EXPECT_EQ(out.frames, before.frames);
        EXPECT_LT(Worst(out, before), kMixTolerance);
    }
    GetAppHooks().runTwoChoice = nullptr;
    GetAppHooks().showMessageBox = nullptr;
}

// "Edit Track Freeze" opens the freeze project; its edit, bounced back into the
// frozen file while the project plays that file, is what the project then renders.
TEST_F(BounceEngine, EditedFreezeProjectIsBouncedBackIntoTheFrozenFile) {
    ASSERT_EQ(FreezeTrack(pi, 1), 1);
    ProjektInfo* keep = EditFreeze(pi, 1, 0);
    ASSERT_NE(keep, nullptr);
    SampleInfo* kept = HeadOf<SampleInfo>(&keep->pi_TrackList);
    ASSERT_NE(kept, nullptr);
    // The edit: the track's object moves 1000 samples later.
    PlayListEntry* o = HeadOf<PlayListEntry>(&kept->si_ObjectList);
    ASSERT_NE(o, nullptr);
    o->ple_StartZeit += 1000;
    o->ple_EndZeit += 1000;
    ASSERT_EQ(WriteBackFreezeEdit(keep), 1);
    DeleteProjekt(keep);
    // sox: track 1's source 1000 samples later.
    const std::string placed = PlacedFile(1);
    ASSERT_TRUE(Sox("-D " + Quote(dir.File("b.wav")) + " -e floating-point -b 32 " + Quote(placed) + " pad 12025s"));
    const WavData out = Bounce(0, 0);
    const WavData ref = SoxMix({0, 1, 2});
    ASSERT_EQ(out.frames, 52050);
    EXPECT_LT(Worst(out, ref), kMixTolerance);
}

// The ranges and markers of a range bounce go with the result, moved to its
// start; the range "Take1" over the result names the bounced project; a frozen
// object finds its freeze project through that range.
// A bounce through the AIFF exporter opens its result like a WAV bounce does, with
// the same samples; Ogg Vorbis, MP3 and MPEG audio results are opened through their
// readers; a kind without an exporter says so and writes nothing.
TEST_F(BounceEngine, ExportKindsWriteTheirFilesAndOpenWhatCanBeRead) {
    std::vector<std::string> messages;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    const WavData wav = Bounce(0, 0);
    std::string path = plat::os::ToWindowsPath(dir.File("mix.wav"));
    ProjektInfo* r = BouncingIntern(pi, 0, 0, 0, 1, 1, &path, 0, nullptr, EXPORT_AIFF, nullptr, 0, 0, 0);
    // The kind's own extension replaces the one given.
    EXPECT_EQ(path, plat::os::ToWindowsPath(dir.File("mix.AIF")));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pi_Length, wav.frames);
    ASSERT_TRUE(Sox("-D " + Quote(dir.File("mix.AIF")) + " -e floating-point -b 32 " + Quote(dir.File("aif.wav"))));
    EXPECT_EQ(Worst(ReadWav(dir.File("aif.wav")), wav), 0.0);
    // Ogg Vorbis, MP3 and MPEG audio through their encoders, each result opened through
    // its reader as long as ffmpeg decodes it; Real Audio has none.
    for (const auto& [kind, file, codec] : {std::tuple{EXPORT_OGG, "mix.OGG", "vorbis"}, std::tuple{EXPORT_MP3, "mix.MP3", "mp3"},
                                            std::tuple{EXPORT_MPEG, "mix.MPG", "mp2"}}) {
        SCOPED_TRACE(file);
        path = plat::os::ToWindowsPath(dir.File("mix.wav"));
        ProjektInfo* opened = BouncingIntern(pi, 0, 0, 0, 1, 1, &path, 0, nullptr, kind, nullptr, 0, 0, 0);
        EXPECT_EQ(path, plat::os::ToWindowsPath(dir.File(file)));
        EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quote(dir.File(file))),
                  std::string(codec) + "\n");
        ASSERT_NE(opened, nullptr);
        const std::string decoded = Shell("ffmpeg -v error -i " + Quote(dir.File(file)) + " -f s16le -ac 1 - | wc -c");
        EXPECT_EQ(opened->pi_Length, std::stoll(decoded) / 2);
    }
    EXPECT_TRUE(messages.empty());
    path = plat::os::ToWindowsPath(dir.File("mix.wav"));
    EXPECT_EQ(BouncingIntern(pi, 0, 0, 0, 1, 1, &path, 0, nullptr, 4, nullptr, 0, 0, 0), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("This Audio Format can't be used"), std::string::npos) << messages[0];
    EXPECT_FALSE(plat::os::PathExists(plat::os::ToWindowsPath(dir.File("mix.ra"))));
    GetAppHooks().showMessageBox = nullptr;
}

// The disc's CD-Text block and album title of the bounced project go with the result.
TEST_F(BounceEngine, ResultCarriesTheCdText) {
    pi->pi_CdInfo = MyGlobalAlloc(kProjectCdTextBytes, 7);
    ASSERT_NE(pi->pi_CdInfo, nullptr);
    auto* bytes = static_cast<uint8_t*>(pi->pi_CdInfo);
    for (int i = 0; i < kProjectCdTextBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    std::snprintf(pi->pi_CdTexts[0], sizeof pi->pi_CdTexts[0], "%s", "Album");
    std::string path = plat::os::ToWindowsPath(dir.File("cd.wav"));
    ProjektInfo* r = BouncingIntern(pi, 0, 0, 0, 1, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->pi_CdInfo, nullptr);
    EXPECT_NE(r->pi_CdInfo, pi->pi_CdInfo) << "a copy of its own";
    EXPECT_EQ(std::memcmp(r->pi_CdInfo, pi->pi_CdInfo, kProjectCdTextBytes), 0);
    EXPECT_STREQ(r->pi_CdTexts[0], "Album");
}

TEST_F(BounceEngine, ResultCarriesMarkersAndTheTakeRange) {
    RangeRequest q;
    q.rr_Start = 6000;
    q.rr_End = 8000;
    q.rr_Name = "verse";
    q.rr_Mode = 1;
    ASSERT_NE(NewRangeEntry(pi, q), nullptr);
    q.rr_Start = q.rr_End = 7000;
    q.rr_Name = "hit";
    ASSERT_NE(NewCursorEntry(pi, q, 0), nullptr);
    q.rr_Start = q.rr_End = 30000;  // outside the bounced window
    q.rr_Name = "late";
    ASSERT_NE(NewCursorEntry(pi, q, 0), nullptr);
    pi->pi_RangeInfo.ri_Left = 5000;
    pi->pi_RangeInfo.ri_Right = 25000;
    std::string path = plat::os::ToWindowsPath(dir.File("marked.wav"));
    ProjektInfo* r = BouncingIntern(pi, 0, 0, 1, 1, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_NE(r, nullptr);
    std::vector<std::string> ranges, markers;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&r->pi_RangeList); m; m = NextOf(m))
        ranges.push_back(std::string(m->mle_Name ? m->mle_Name : "") + " " + std::to_string(m->mle_Start) + ".." +
                         std::to_string(m->mle_End) + (m->mle_Comment ? std::string(" ") + m->mle_Comment : ""));
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&r->pi_MarkerLists[0]); m; m = NextOf(m))
        markers.push_back(std::string(m->mle_Name ? m->mle_Name : "") + " " + std::to_string(m->mle_Start));
    const std::string source = plat::os::ToWindowsPath(dir.File("mix.VIP"));
    EXPECT_EQ(ranges, (std::vector<std::string>{"verse 1000..3000", "Take1 0..20000 " + source}));
    EXPECT_EQ(markers, (std::vector<std::string>{"hit 2000"}));
    // Freeze links the frozen file to its freeze project through "Take1".
    ASSERT_EQ(FreezeTrack(pi, 2), 1);
    PlayListEntry* frozen = HeadOf<PlayListEntry>(&TailOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(frozen, nullptr);
    const MarkerListEntry* take = FindRangeByName(frozen->ple_Source, "Take1");
    ASSERT_NE(take, nullptr);
    ASSERT_NE(take->mle_Comment, nullptr);
    EXPECT_EQ(FindFreezeProject(frozen), take->mle_Comment);
    EXPECT_NE(std::string(take->mle_Comment).find("\\FreezeData\\"), std::string::npos);
}

// Every bounce shows the progress window with its caption and closes it again.
TEST_F(BounceEngine, ProgressWindowIsShownAndClosed) {
    ProgressHooks& h = GetProgressHooks();
    ASSERT_NE(h.openProgressWindow, nullptr) << "installed by the program's start-up";
    static auto* open = h.openProgressWindow;
    static auto* close = h.closeProgressWindow;
    static std::vector<std::string> events;
    events.clear();
    h.openProgressWindow = [](const char* text) {
        void* w = open(text);
        events.push_back(std::string("open ") + text + (w ? "" : " (no window)"));
        return w;
    };
    h.closeProgressWindow = [](void* w) {
        events.push_back("close");
        close(w);
    };
    Bounce(0, 0);
    h.openProgressWindow = open;
    h.closeProgressWindow = close;
    EXPECT_EQ(events, (std::vector<std::string>{"open Processing track bouncing...", "close"}));
}

// The multichannel writer over the project's output units: per-channel files
// "_00", "_01" hold the channels of the mix, a pair file "_00+01" both.
TEST_F(BounceEngine, MultichannelFilesHoldTheChannelsOfTheMix) {
    const WavData ref = SoxMix({0, 1, 2});
    const std::string base = plat::os::ToWindowsPath(dir.File("surround.WAV"));
    // Speakers without names give numbered files (named ones give their labels).
    for (char* name : ProjektSurround(pi)->SpeakerName) name[0] = '\0';
    ASSERT_EQ(MultichannelBounce(pi, base, 1, 32, true, 52050, 44100, 0), 1);
    ASSERT_EQ(LastBounceReport().files.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const WavData ch = ReadWav(dir.File(c == 0 ? "surround_00.WAV" : "surround_01.WAV"));
        ASSERT_EQ(ch.channels, 1);
        ASSERT_EQ(ch.frames, 52050);
        double worst = 0.0;
        for (int64_t f = 0; f < ch.frames; ++f) worst = std::max<double>(worst, std::fabs(ch.At(f, 0) - ref.At(f, c)));
        EXPECT_LT(worst, kMixTolerance);
    }
    // The DVD-Audio hand-off refuses a single pair file (six channels or a stereo pair of channel files only).
    GetEngineSettings().Flags7 = 0x1;
    EXPECT_EQ(MultichannelBounce(pi, base, 0, 16, false, 52050, 44100, 0), 0);
    EXPECT_FALSE(plat::os::PathExists(plat::os::ToWindowsPath(dir.File("surround_00+01.WAV"))));
    GetEngineSettings().Flags7 = 0;
    ASSERT_EQ(MultichannelBounce(pi, base, 0, 16, false, 52050, 44100, 0), 1);
    const WavData pair = ReadWav(dir.File("surround_00+01.WAV"));
    EXPECT_EQ(pair.channels, 2);
    EXPECT_LT(Worst(pair, ref), 0.5 / 32768 + kMixTolerance);
}

// Multitrack: one file per track with objects that is not a bus, numbered in
// track order, each holding its track alone.
TEST_F(BounceEngine, MultitrackBounceWritesOneFilePerTrack) {
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    t1->si_BusFlags = kRouteBus;
    CBouncing dialog(129);
    FillBounceDialog(&dialog, pi, false);
    dialog.c.float32 = 1;
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    EXPECT_EQ(MultitrackBounce(pi, &dialog, folder, "song", 0, 10), 2);
    EXPECT_LT(Worst(ReadWav(dir.File("song01.WAV")), SoxMix({0})), kMixTolerance);
    EXPECT_LT(Worst(ReadWav(dir.File("song02.WAV")), SoxMix({2})), kMixTolerance);
    EXPECT_FALSE(plat::os::PathExists(folder + "song03.WAV"));
}

// The dialog opens on the option words' choices (a range always on "Only marked
// range") and OK writes them back.
TEST_F(BounceEngine, BounceDialogFollowsTheOptionWords) {
    EngineSettings& s = GetEngineSettings();
    s.Flags = 0x20 | 0x10;
    s.Flags3 = 0x1000000;
    s.Flags4 = 0x2 | 0x8000;
    s.Flags2 = 0x80;
    CBouncing d(129);
    FillBounceDialog(&d, pi, false);
    EXPECT_EQ(d.c.range, 2);
    EXPECT_EQ(d.c.calcDb, 1);
    EXPECT_EQ(d.c.stereo, 1);
    EXPECT_EQ(d.c.bit24, 1);
    EXPECT_EQ(d.c.multiTrackBounce, 1);
    EXPECT_EQ(d.c.generate, 3);
    EXPECT_EQ(d.c.sampleRate, 44100);
    pi->pi_RangeInfo.ri_Left = 100;
    pi->pi_RangeInfo.ri_Right = 200;
    CBouncing ranged(129);
    FillBounceDialog(&ranged, pi, false);
    EXPECT_EQ(ranged.c.range, 0);
    CBouncing saveAs(2166);
    s.Flags = 0;
    s.Flags2 = 0x400000 | 0x40;
    pi->pi_RangeInfo.ri_Right = 100;
    FillBounceDialog(&saveAs, pi, true);
    EXPECT_EQ(saveAs.c.range, 2) << "no start-to-last-object choice when saving in a new format";
    EXPECT_EQ(saveAs.c.generate, 0);
    d.c.range = 1;
    d.c.stereo = 3;
    d.c.bit24 = 0;
    d.c.float32 = 1;
    d.c.generate = 1;
    StoreBounceDialog(d, pi);
    EXPECT_EQ(s.Flags & 0x30u, 0x10u);
    EXPECT_EQ(s.Flags2 & (0x400000u | 0x40u | 0x80u), 0x400040u);
    EXPECT_EQ(s.Flags3 & 0x7800000u, 0x800000u);
    EXPECT_EQ(s.Flags4 & 0x8007u, 0x8004u);
}

// An object freeze renders one object alone into one object at its place; the
// other objects of the track stay; unfreeze puts the object back.
TEST_F(BounceEngine, ObjectFreezeReplacesOneObjectAndUnfreezeRestoresIt) {
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    PlayListEntry* second = DuplicateObject(first);
    second->ple_StartZeit += 60000;
    second->ple_EndZeit += 60000;
    AddTail(&t1->si_ObjectList, &second->node, &t1->si_Objects);
    const WavData before = Bounce(0, 0);
    ASSERT_EQ(FreezeObject(pi, 1, second), 1);
    std::vector<std::pair<int32_t, uint32_t>> objects;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t1->si_ObjectList); o; o = NextOf(o))
        objects.push_back({o->ple_StartZeit, o->ple_Flags2 & kObjectObjectFrozen});
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], (std::pair<int32_t, uint32_t>{11025, 0}));
    EXPECT_EQ(objects[1], (std::pair<int32_t, uint32_t>{71025, kObjectObjectFrozen}));
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
    PlayListEntry* frozen = TailOf<PlayListEntry>(&t1->si_ObjectList);
    EXPECT_EQ(frozen->ple_EndZeit, 71025 + 26460);
    ASSERT_EQ(UnfreezeObject(pi, 1, frozen), 1);
    std::vector<int32_t> starts;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t1->si_ObjectList); o; o = NextOf(o)) starts.push_back(o->ple_StartZeit);
    EXPECT_EQ(starts, (std::vector<int32_t>{11025, 71025}));
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
}

// "glue selected" from the dialog: the selected objects of a track become one
// unmarked object over their span, the mix unchanged.
TEST_F(BounceEngine, GlueJoinsTheSelectedObjectsOfATrack) {
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    PlayListEntry* first = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    PlayListEntry* second = DuplicateObject(first);
    second->ple_StartZeit += 40000;
    second->ple_EndZeit += 40000;
    AddTail(&t1->si_ObjectList, &second->node, &t1->si_Objects);
    first->ple_Flags |= PLE_SELECTED;
    second->ple_Flags |= PLE_SELECTED;
    const WavData before = Bounce(0, 0);
    EXPECT_EQ(GlueObjects(pi, true, plat::os::ToWindowsPath(dir.File("glued.wav"))), 1);
    PlayListEntry* only = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(NextOf(only), nullptr);
    EXPECT_EQ(only->ple_StartZeit, 11025);
    EXPECT_EQ(only->ple_EndZeit, 11025 + 40000 + 26460);
    EXPECT_EQ(only->ple_Flags2 & kObjectObjectFrozen, 0u);
    EXPECT_TRUE(plat::os::PathExists(plat::os::ToWindowsPath(dir.File("glued01.WAV"))));
    EXPECT_LT(Worst(Bounce(0, 0), before), kMixTolerance);
}

TEST(FreezeNames, FileNamesAndLevels) {
    std::tm t{};
    t.tm_year = 105;
    t.tm_mon = 2;
    t.tm_mday = 11;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(MakeFreezeFileName("Song.mix.VIP", 2, 0, false, t, false), "Songmix03_03-11-2005_14-05-09");
    EXPECT_EQ(MakeFreezeFileName("C:\\Songs\\Song.mix.VIP", 2, 17, true, t, false), "Songmix03_0017_03-11-2005_14-05-09");
    EXPECT_EQ(MakeFreezeFileName("Song.mix.VIP", 2, 0, false, t, true), "Songmix03_11-03-2005_14-05-09");
    EXPECT_TRUE(IsFreezeDataPath("C:\\x\\freezedata"));
    EXPECT_TRUE(IsFreezeDataPath("C:\\x\\FreezeData\\"));
    EXPECT_FALSE(IsFreezeDataPath("C:\\FreezeData\\x"));
    for (int32_t v : {-32768, -8192, 0, 32767}) EXPECT_EQ(CombineFreezeVolume(v, 32767), v);
    EXPECT_EQ(CombineFreezeVolume(32767, -32768), -32768);
    for (int32_t p : {-30000, -1000, 0, 1000, 30000}) EXPECT_NEAR(CombineFreezePan(p, 0), p, 1);
    EXPECT_NEAR(CombineFreezePan(10000, -10000), 0, 1);
}

// A bounce into an open wave project: appended at its end, or written from its
// start (the project keeping its longer length); the file then holds the old
// samples and sox's mix at their places, every channel.
TEST_F(BounceEngine, IntoAnOpenWaveProject) {
    const struct {
        const char* format;  // of the target file
        int channels;
        bool overwrite;
        double tolerance;
        const char* remix;  // the mix as the target's channels hear it
    } cases[] = {{"-e floating-point -b 32", 2, false, kMixTolerance, ""},
                 {"-e floating-point -b 32", 2, true, kMixTolerance, ""},
                 {"-b 16", 1, false, 2.0 / 32768, "remix 1v0.5,2v0.5"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string file = dir.File("target" + std::to_string(n++) + ".wav");
        ASSERT_TRUE(Sox("-r 44100 -n -c " + std::to_string(c.channels) + " " + c.format + " " + Quote(file) +
                        " synth 20000s sine 300 vol 0.5"));
        const WavData before = ReadWav(file);
        ProjektInfo* target = OpenWaveProjekt(plat::os::ToWindowsPath(file).c_str(), nullptr, OPEN_HD, 1, nullptr,
                                              nullptr, nullptr, 0);
        ASSERT_NE(target, nullptr);
        pi->pi_RangeInfo.ri_Left = 5000;
        pi->pi_RangeInfo.ri_Right = 15000;
        ASSERT_EQ(BouncingIntern(pi, 0, 0, 1, 0, 1, nullptr, 0, nullptr, 0, target, 0,
                                 c.overwrite ? BOUNCE_OVERWRITE_TARGET : 0, 0),
                  target);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 5000) << "the range is put back";
        EXPECT_EQ(target->pi_Length, c.overwrite ? 20000 : 30000);
        CloseProjekt(target, 0);
        const WavData out = ReadWav(file);
        const WavData mix = SoxMix({0, 1, 2}, std::string("trim 5000s 10000s ") + c.remix);
        ASSERT_EQ(out.channels, c.channels);
        ASSERT_EQ(out.frames, c.overwrite ? 20000 : 30000);
        const int64_t at = c.overwrite ? 0 : 20000;
        double worst = 0.0;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch) {
                const bool inMix = f >= at && f < at + 10000;
                const float want = inMix ? mix.At(f - at, ch) : before.At(f, ch);
                worst = std::max<double>(worst, std::fabs(out.At(f, ch) - want));
            }
        EXPECT_LT(worst, c.tolerance);
        EXPECT_FALSE(plat::os::FileExistsWin(plat::os::ToWindowsPath(dir.File("~bounce0.tmp.wav"))));
    }
}

// The tail setting of the settings file reaches the engine and comes back.
TEST(BounceSettings, TailSettingReachesTheEngine) {
    const int32_t saved = MilliSecondsAfterObject;
    SettingsRecord s;
    s.MilliSecondsAfterObject = 1234;
    ApplySettingsToEngine(s);
    EXPECT_EQ(MilliSecondsAfterObject, 1234);
    SettingsRecord back;
    CollectSettingsFromEngine(back);
    EXPECT_EQ(back.MilliSecondsAfterObject, 1234);
    MilliSecondsAfterObject = saved;
}

TEST(BounceNames, MultichannelFileSuffixes) {
    EXPECT_EQ(MultichannelSuffixes(2, 1, {}, {}, {0, 1}), (std::vector<std::string>{"_00", "_01", "_02", "_03"}));
    EXPECT_EQ(MultichannelSuffixes(2, 0, {}, {}, {0, 1}), (std::vector<std::string>{"_00+01", "_02+03"}));
    // 5.1 on three stereo devices: the channel files carry the speaker labels.
    const std::vector<std::string> abbrev = {"L", "R", "C", "LFE", "LS", "RS"};
    const std::vector<int32_t> outputs = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(MultichannelSuffixes(3, 1, abbrev, outputs, {0, 1, 2}),
              (std::vector<std::string>{"_Left", "_Right", "_Center", "_Subwoofer", "_LeftSurround", "_RightSurround"}));
    EXPECT_EQ(MultichannelSuffixes(3, 0, abbrev, outputs, {0, 1, 2}),
              (std::vector<std::string>{"_L_R", "_C_LFE", "_LS_RS"}));
    EXPECT_STREQ(SpeakerLabel("FL"), "Left");
    EXPECT_STREQ(SpeakerLabel("X"), "");
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// A bounce at another rate goes through the block converter: the 44100 Hz mix at
// 48000 Hz (default taps) and at 32000 Hz (256 taps) equals sox's conversion of
// sox's own mix, every frame of both channels, within -60 dB of the signal, and
// holds the mix's length at the new rate.
TEST_F(BounceEngine, AtAnotherRateTheMixEqualsSoxsConversion) {
    const struct {
        int32_t rate;
        int32_t options;
    } cases[] = {{48000, 0}, {32000, BOUNCE_QUALITY_256}};
    const WavData mix = SoxMix({0, 1, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string path = plat::os::ToWindowsPath(dir.File("rate.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, c.options, c.rate);
        const WavData out = ReadWav(dir.File("rate.wav"));
        ASSERT_TRUE(Sox("-D " + Quote(dir.File("ref.wav")) + " -e floating-point -b 32 " + Quote(dir.File("ref2.wav")) +
                        " rate -v " + std::to_string(c.rate)));
        const WavData ref = ReadWav(dir.File("ref2.wav"));
        ASSERT_EQ(out.rate, c.rate);
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(out.frames, std::llround(static_cast<double>(mix.frames) * c.rate / 44100.0));
        const int64_t frames = std::min(out.frames, ref.frames);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            double signal = 0.0, error = 0.0;
            for (int64_t f = 0; f < frames; ++f) {
                const double e = out.At(f, ch) - ref.At(f, ch);
                signal += ref.At(f, ch) * ref.At(f, ch);
                error += e * e;
            }
            ASSERT_GT(signal, 0.0);
            EXPECT_LT(10.0 * std::log10(std::max(error, 1e-30) / signal), -60.0) << "difference to signal, dB";
        }
    }
}

}  // namespace
}  // namespace qortest
