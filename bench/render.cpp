// Offline render of a virtual project with 8, 32 and 128 tracks of 48 kHz
// stereo (one object each over a sox-made WAV, volume, pan and one peaking
// equalizer band per track)
// through a device-less output unit, as a multiple of real time. The script
// bench/render_ecasound.sh puts it beside ecasound mixing the same files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/EngineWiring.h"
#include "audio/ChannelEffects.h"
#include "audio/Dither.h"
#include "audio/EqFilters.h"
#include "audio/OutputUnits.h"
#include "audio/PlayRange.h"
#include "audio/RenderBlock.h"
#include "audio/RenderFlow.h"
#include "audio/WaveOpen.h"
#include "engine/EngineSettings.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Pools.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"

namespace {

// Project length, object length and sox tone length all derive from these two, 480000 frames at
// present. The sox command spells the rate out as 48000, so a new kRate has to be entered there as
// well.
constexpr int32_t kRate = 48000, kSeconds = 10;

// The static path makes sox run once per process. A failed run clears it again, so the caller sees
// an empty string and the next call makes another attempt.
std::string SourceWav() {
    static std::string path;
    if (path.empty()) {
        const char* dir = std::getenv("QOR_BENCH_DIR");
        path = std::string(dir ? dir : "/tmp") + "/qor_render_bench.wav";
        const std::string cmd = "sox -n -r 48000 -c 2 -b 16 '" + path + "' synth " + std::to_string(kSeconds) +
                                " sine 220 sine 330 vol 0.1 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) path.clear();
    }
    return path;
}

// One peaking band (1 kHz, +3 dB) per track, in the channel state the mixer
// would keep beside the track's mixer record.
std::vector<TrackEqualizer> g_eq;
std::vector<ChannelEffectState> g_states;

// Only c4 and c5 depend on the gain: their sum is 1 and their difference c4 - c5 is the linear
// gain v. For 1 kHz, +3 dB at 48 kHz, w is 0.1309, t 0.0327, c2 0.9366 and c3 -1.9200; v is
// 1.4125, giving c4 1.2063 and c5 -0.2063. At 0 dB they would be 1 and 0.
EqFilter PeakingBand(double fc, double gainDb, double rate) {
    EqFilter f{};
    const double w = 2 * M_PI * fc / rate;
    const double t = std::tan(0.5 * w / 2);
    f.gain = 1.0f;
    f.c2 = static_cast<float>((1 - t) / (1 + t));
    f.c3 = static_cast<float>(-std::cos(w) * (1 + f.c2));
    const double v = std::pow(10.0, gainDb / 20);
    f.c4 = static_cast<float>((1 + v) / 2);
    f.c5 = static_cast<float>((1 - v) / 2);
    return f;
}

// Installed as the engine's lookup hook. It answers for channel 0 only, and finds the state
// through the si_TrackIndex that the benchmark sets on each track. A negative index turns into a
// huge size_t and fails the range test, giving null like any index past the end.
ChannelEffectState* BenchChannelState(ProjektInfo*, SampleInfo* track, int32_t channel) {
    if (channel != 0 || !track) return nullptr;
    const size_t i = static_cast<size_t>(track->si_TrackIndex);
    return i < g_states.size() ? &g_states[i] : nullptr;
}

void BM_OfflineRender(benchmark::State& state) {
    const int32_t tracks = static_cast<int32_t>(state.range(0));
    // The benchmark library enters this function repeatedly, for each track count and while it
    // settles on an iteration count, but the engine services and global info are set up once per
    // process.
    static bool started = false;
    if (!started) {
        InstallEngineServices();
        CreateGlobalInfo();
        started = true;
    }
    ResetEngineSettings();
    // Set after the reset, so that this choice stands whatever the reset puts there.
    DitherMode = kDitherNone;
    const std::string wav = SourceWav();
    if (wav.empty()) {
        state.SkipWithError("sox could not make the source file");
        return;
    }
    ProjektInfo* source = OpenWaveAsProjekt(plat::os::ToWindowsPath(wav));
    ProjektRequest r{};
    r.pr_Sample.sr_Length = kRate * kSeconds;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = tracks;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "bench";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = kRate;
    r.pr_VisibleTracks = tracks;  // tracks made hidden would count as muted
    ProjektInfo* pi = CreateProjekt(&r);
    if (!source || !pi) {
        state.SkipWithError("no projects");
        return;
    }
    // Both vectors get their final size before the loop stores pointers into g_eq. Resizing g_eq
    // later would leave the Equalizer pointers dangling; a new run is fine because it rebuilds the
    // two together.
    g_eq.assign(static_cast<size_t>(tracks), TrackEqualizer{});
    g_states.assign(static_cast<size_t>(tracks), ChannelEffectState{});
    for (int32_t k = 0; k < tracks; ++k) {
        g_eq[static_cast<size_t>(k)].filters[0] = PeakingBand(1000, 3, kRate);
        g_eq[static_cast<size_t>(k)].bands[0] = EqBand{3.0f, {0, 0}, 3};
        g_states[static_cast<size_t>(k)].Equalizer = &g_eq[static_cast<size_t>(k)];
    }
    GetChannelEffectHooks().GetChannelState = BenchChannelState;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        t->si_TrackIndex = i;
        const uint8_t order[] = {kFxEqualizer, kFxVolume, kFxPan, 0};
        std::memcpy(t->si_MixChannel.mc_EffectOrder, order, sizeof order);
        t->si_MixChannel.mc_Flags &= ~kChannelEqOff;
        PlayListEntry* o = CreatePlayListEntry("BENCH", __LINE__, PLE_OBJECT);
        // Every track's object refers to the same first track of the one source project, so the
        // audio is loaded once however many tracks are mixed.
        o->ple_Sample = HeadOf<SampleInfo>(&source->pi_TrackList);
        o->ple_Source = source;
        o->ple_SourceStart = 0;
        o->ple_SourceEnd = kRate * kSeconds;
        o->ple_StartZeit = 0;
        o->ple_EndZeit = kRate * kSeconds;
        o->ple_Gain = 32767;
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        t->si_MixChannel.mc_Volume = 20000;
        // Spreads the tracks over seven pan positions: track 0 gets -24000, track 3 gets 0, track
        // 6 gets 24000, and track 7 starts again at -24000.
        t->si_MixChannel.mc_Pan = (i % 7 - 3) * 8000;
    }
    pi->pi_Length = kRate * kSeconds;
    pi->pi_OutputMode = 1;
    int64_t frames = 0, heard = 0;
    // Opening and closing the bounce units is part of the timed work, as is the count of non-zero
    // samples.
    for (auto _ : state) {
        OpenBounceUnits(pi, 0);
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        u->pu_PlayFlags = 0x8;
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
        int changed = 0;
        UpdatePlaybackRange(u, &changed);
        // pu_RangeStart is read after the first UpdatePlaybackRange call, and both positions start
        // from it.
        u->pu_ReadPosition = u->pu_RenderPosition = u->pu_RangeStart;
        for (int32_t b = 0; u->pu_EndState == 0; ++b) {
            UpdatePlaybackRange(u, &changed);
            // For b = 0, 1, 2, 3, 4 this gives -1, 0, 1, 2, -1, one below the b % 4 handed to the
            // render call. pu_Data is indexed with pu_CurrentBuffer only after that call has
            // returned.
            u->pu_CurrentBuffer = b % 4 - 1;
            if (!RenderOutputBlock(u, 1, b % 4, 0, 0)) break;
            const int16_t* d = reinterpret_cast<const int16_t*>(u->pu_Data[u->pu_CurrentBuffer]);
            // Two 16-bit samples per frame, hence the doubled frame count here and the factor 2.0
            // in the "heard" share.
            for (int32_t k = 0; k < 2 * u->pu_Frames; ++k) heard += d[k] != 0;
            u->pu_FramesRendered += u->pu_Frames;
            frames += u->pu_Frames;
        }
        CloseBounceUnits(pi);
    }
    // The share of output samples that are not zero: a silent render measures nothing.
    state.counters["heard"] = frames ? static_cast<double>(heard) / (2.0 * static_cast<double>(frames)) : 0.0;
    // frames / kRate is the seconds of audio over all iterations, and kIsRate divides that by the
    // elapsed time: 10 s rendered in 0.05 s shows as 200.
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    // The projects stay until the process ends: the objects hold the source's sample.
}
// Wall-clock time is the basis of the rate, so work done on other threads counts by how long it
// takes, not by the main thread's CPU time.
BENCHMARK(BM_OfflineRender)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
