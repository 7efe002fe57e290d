// The offline mixdown engine: range, tail and rate of a bounce, the block loop
// over the bounce unit of the render engine, the sample-format writers of the
// result file, and the multichannel bounce over one unit per output device.
#include "edit/bounce/Bouncing.h"

#include "edit/bounce/BounceWav.h"
#include "edit/bounce/BounceWriter.h"
#include "edit/bounce/Exporters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/Converters.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/devices/WaveOpen.h"
#include "storage/open/OpenAudio.h"
#include "audio/kernels/BounceKernels.h"
#include "audio/kernels/Dither.h"
#include "audio/midi/MidiOutLibrary.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderLatency.h"
#include "audio/render/SourcePrefetch.h"
#include "audio/render/TrackRender.h"
#include "audio/render/TrackWorkers.h"
#include "edit/wave/DiskSpace.h"
#include "edit/wave/InsertWave.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ProjectLength.h"
#include "engine/base/AppServices.h"
#include "engine/samples/BlockCopy.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Unattended.h"
#include "DSP/resample/PolyphaseResampler.h"
#include "platform/os/system/CrashLog.h"
#include "platform/os/system/System.h"
#include "platform/os/threads/TermSignals.h"
#include "platform/os/system/Random.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "storage/open/AiffImport.h"
#include "storage/wave/Broadcast.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeFormat.h"

int32_t BouncingActive = 0;
int32_t BounceErrorFlag = 0;
int64_t BounceLeastPartWork = int64_t{1} << 21;
int64_t BouncePartQuietMs = 60000;

namespace {

BounceReport g_report;
BouncePartBlockHook g_partBlockHook = nullptr;

// Folds an interleaved stereo block: modes 1 left, 2 right, 3 mean (mono out), 4 mean on both.
int32_t FoldMono(float* v, int32_t frames, int monoMode) {
    if (monoMode <= 0) return frames * 2;
    for (int32_t f = 0; f < frames; ++f) {
        const float l = v[2 * f], r = v[2 * f + 1];
        const float m = monoMode == 1 ? l : monoMode == 2 ? r : (l + r) * 0.5f;
        if (monoMode == 4) v[2 * f] = v[2 * f + 1] = m;
        else v[f] = m;
    }
    return monoMode == 4 ? frames * 2 : frames;
}

// The delay of the master chain's effects that the engine's latency compensation
// leaves in the mix: the sum of the reported latencies of the chain's effects that
// are on, where the chain is pulled and the compensation does not count them (it
// counts the master bus's plug-ins, not its effect chain).
int32_t UncompensatedMasterDelay(ProjektInfo* pi) {
    if (OfflineProcessing || SurroundOf(pi).SurroundOn != 0) return 0;
    EffectSlotArray* slots = GetMasterEffectSlots(pi, false);
    if (!slots || !slots->es_Slots) return 0;
    int32_t sum = 0;
    // The master bus's plug-ins (run by the chain's plug-in wrappers) delay the mix
    // too; live playback leaves that delay in the output, a bounce takes it out.
    const RenderLatencyHooks& latency = GetRenderLatencyHooks();
    if ((MasterBusOf(pi).bus_Channel.mc_Flags & 0x800u) && latency.masterLatency)
        sum += std::max(0, latency.masterLatency(pi));
    for (int32_t i = 0; i < slots->es_Count; ++i) {
        CAudioEffect* e = slots->es_Slots[i];
        if (e && e->IsOn() && !e->IsBypassed()) sum += e->GetCurrentLatency(true);
    }
    return std::max(0, sum);
}

// Everything a bounce changes on the project and the engine, put back on every path.
struct BounceRestore {
    ProjektInfo* pi;
    RangeInfo range;
    int32_t studioBuffer;
    bool keepRange;
    BounceRestore(ProjektInfo* p, bool keep)
        : pi(p), range(p->pi_RangeInfo), studioBuffer(GetEngineSettings().StudioBuffer), keepRange(keep) {}
    void Release() {
        if (!keepRange) pi->pi_RangeInfo = range;
        GetEngineSettings().StudioBuffer = studioBuffer;
    }
    ~BounceRestore() {
        if (!keepRange) pi->pi_RangeInfo = range;
        GetEngineSettings().StudioBuffer = studioBuffer;
        BouncingActive = 0;
        BounceMode = 0;
    }
};

// The name of the result when the caller gave none: the user chooses it (Cancel:
// empty). An existing file is replaced only after "Overwrite" (or at once with
// the overwrite option, Flags2 0x800000).
std::string ChooseBouncePath(ProjektInfo* pi, int temporary, int32_t kind) {
    std::string name = pi->pi_Name;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    name += kind == EXPORT_WAV ? ".WAV" : GetExportKindExtension(kind);
    std::string folder = pi->pi_Folder;
    for (;;) {
        if (!SelectFileRequester(temporary ? 1049 : 21271, &folder, &name, GetExportKindNameId(kind))) return "";
        if (kind != EXPORT_WAV) name = WithExportExtension(name, kind);
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        const std::string path = folder + name;
        if (!plat::os::FileExistsWin(path)) return path;
        EngineSettings& s = GetEngineSettings();
        if (s.Flags2 & 0x800000u) return path;
        char text[800];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
        int keepAsking = 1;
        const int overwrite = TwoChoiceRequester(text, 333, 21368, &keepAsking, 0);
        if (!keepAsking) s.Flags2 |= 0x800000u;
        if (overwrite) return path;
    }
}

// Renders `length` frames from the bounce unit through `write` (interleaved
// stereo floats of one block; the unit's own mix when `write` only reads it, else
// a copy). False on a render failure.
// The output converter handed to the 16-bit entry of the rate converter: the
// values (scaled to +-1) go on to the writer as they are, in the vector `state`;
// the 16-bit values are made by the writer's exporter, with the bounce's dither.
void HandConvertedToWriter(void* state, const float* in, int16_t*, int values) {
    static_cast<std::vector<float>*>(state)->assign(in, in + values);
}

template <typename Write>
bool RenderBlocks(AudioOutUnit* u, int64_t length, bool onlyReads, Write write) {
    int changed = 0;
    u->pu_ResyncFlags = 0;
    ClearUnitDirectionChanged(u);
    UpdatePlaybackRange(u, &changed);
    u->pu_ReadPosition = u->pu_RenderPosition = u->pu_RangeStart;
    std::vector<float> block;
    int64_t done = 0;
    while (done < length && !BounceErrorFlag) {
        UpdatePlaybackRange(u, &changed);
        u->pu_CurrentBuffer = -1;
        if (!RenderOutputBlock(u, 1, 0, 0, 0)) return false;
        u->pu_FramesRendered += u->pu_Frames;
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(u->pu_Frames, length - done));
        float* v = reinterpret_cast<float*>(u->pu_FloatMix[0]);
        if (u->pu_Format == 0 && EngineSampleFormat.load() == kEngineFormat16) {
            block.resize(static_cast<size_t>(2 * u->pu_Frames));
            const int16_t* d = reinterpret_cast<const int16_t*>(u->pu_Data[std::max(0, u->pu_CurrentBuffer)]);
            for (int32_t i = 0; i < 2 * frames; ++i) block[static_cast<size_t>(i)] = static_cast<float>(d[i]) / 32768.0f;
            v = block.data();
        } else if (!onlyReads) {
            block.resize(static_cast<size_t>(2 * u->pu_Frames));
            std::memcpy(block.data(), v, static_cast<size_t>(2 * frames) * sizeof(float));
            v = block.data();
        }
        if (!write(v, frames, done)) return !BounceErrorFlag;
        done += frames;
    }
    return !BounceErrorFlag;
}

// A wave project is bounced from its sample data as it stands: its first track (a
// mono track into both channels, an interleaved stereo track as it is) or its first
// two tracks as left and right, read from `start` in blocks of 4096 frames on the
// 16-bit scale (value / 32768), handed to `write` like rendered blocks.
template <typename Write>
bool ReadWaveBlocks(ProjektInfo* pi, int64_t start, int64_t length, Write write) {
    constexpr int32_t kBlock = 4096;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return false;
    const int32_t channels = std::max<int32_t>(1, first->si_Channels);
    SampleInfo* second = channels == 1 ? NextOf(first) : nullptr;
    VPointer* left = CreateSamplePointer(first, start * channels, VP_READ, "BouncingIntern", __LINE__, 1);
    VPointer* right = second ? CreateSamplePointer(second, start, VP_READ, "BouncingIntern", __LINE__, 1) : nullptr;
    if (!left || (second && !right)) {
        if (left) FreePointer(left, "BouncingIntern", __LINE__);
        if (right) FreePointer(right, "BouncingIntern", __LINE__);
        WriteCrashLog("BouncingIntern - PlayUnits not open", true);
        return false;
    }
    std::vector<float> block(2 * kBlock);
    int64_t done = 0;
    bool ok = true;
    while (done < length && !BounceErrorFlag) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(kBlock, length - done));
        for (int32_t i = 0; i < frames; ++i) {
            const float l = ReadPointer16(left) / 32768.0f;
            float r = l;
            if (right) r = ReadPointer16(right) / 32768.0f;
            else if (channels >= 2) {
                r = ReadPointer16(left) / 32768.0f;
                for (int32_t c = 2; c < channels; ++c) ReadPointer16(left);
            }
            block[2 * i] = l;
            block[2 * i + 1] = r;
        }
        if (!write(block.data(), frames, done)) {
            ok = !BounceErrorFlag;
            break;
        }
        done += frames;
    }
    FreePointer(left, "BouncingIntern", __LINE__);
    if (right) FreePointer(right, "BouncingIntern", __LINE__);
    return ok && !BounceErrorFlag;
}

// The ranges and markers of the bounced window go with the result (moved to its
// start and scaled by a rate conversion), and the range "Take1" over the whole
// result names the project it came from (its full path as the range's comment,
// the window's start as its time).
void AddBounceRanges(ProjektInfo* pi, ProjektInfo* result, int32_t start, int64_t length, double ratio) {
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(start + length, INT32_MAX));
    CopyRangeEntries(pi, result, start, end);
    CopyCursorEntries(pi, result, start, end, 0, 0, 1.0);
    auto place = [&](EngineList* list) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m; m = NextOf(m)) {
            m->mle_Start = static_cast<int32_t>(std::llround((m->mle_Start - start) * ratio));
            m->mle_End = static_cast<int32_t>(std::llround((m->mle_End - start) * ratio));
        }
    };
    place(&result->pi_RangeList);
    for (int k = 0; k < 2; ++k) place(&result->pi_MarkerLists[k]);
    RangeRequest take;
    take.rr_Start = 0;
    take.rr_End = result->pi_Length;
    take.rr_Name = "Take1";
    take.rr_Mode = 1;
    MarkerListEntry* r = NewRangeEntry(result, take);
    if (!r) return;
    r->mle_Time = start;
    std::string source = pi->pi_Folder;
    if (!source.empty() && source.back() != '\\') source += '\\';
    source += pi->pi_Name;
    SetBounceSourcePath(r, source);
}

// Why the master chain may carry something from one block to the next, else
// nullptr. Of the master section's own slots only the volume (its two gains and
// the mono fold) is free of state; its equalizer, distortion and plug-ins count
// where the master bus switches them on, and so does any other effect that is on.
const char* MasterNotInParts(ProjektInfo* pi) {
    if ((BounceMode || OfflineProcessing) && NoMasterEffects) return nullptr;  // the bounce leaves them out
    EffectSlotArray* slots = GetMasterEffectSlots(pi, false);
    if (!slots || !slots->es_Slots) return nullptr;
    const uint32_t flags = MasterBusOf(pi).bus_Channel.mc_Flags;
    const bool effectsOff = (flags & kBusEffectsOff) != 0;
    auto keepsState = [&](CAudioEffect* e) {
        if (!e->IsActive()) return false;
        switch (e->GetEffectId()) {
        case 304: return false;  // the master volume
        case 302: return !effectsOff && !(flags & kBusEqOff);
        case 303: return !effectsOff && (flags & kBusDistortionOn) != 0;
        case 305:
        case 306: return !effectsOff && (flags & kBusPluginsOn) != 0;
        default: return true;
        }
    };
    for (int32_t i = 0; i < slots->es_Count; ++i) {
        CAudioEffect* e = slots->es_Slots[i];
        if (!e) continue;
        CAudioEffChain* chain = AsChain(e);
        if (!chain) {
            if (keepsState(e)) return "master effects";
            continue;
        }
        if (!chain->IsActive()) continue;
        for (CAudioEffect* c = chain->FindFirst(4, 0); c; c = chain->FindNext(4, 0))
            if (keepsState(c)) return "master effects";
    }
    return nullptr;
}

// Why a block of this mix may depend on the blocks before it, else nullptr: then
// the mix renders in contiguous parts side by side, each from its own start, into
// the same bytes. Its tracks render apart from each other (their own sources, no
// buses, sends, inserts or effect state), and no object, master effect or latency
// keeps anything from one block to the next.
const char* WhyMixNotInParts(ProjektInfo* pi, AudioOutUnit* u) {
    if (const char* why = WhyTracksNotApart(pi)) return why;
    if (SurroundOf(pi).SurroundOn != 0) return "surround";
    if (EngineSampleFormat.load() != kEngineFormatFloat) return "16-bit resolution";
    if (DitherMode.load() >= kDitherPowr1) return "POW-r dither";
    if (pi->pi_PluginLatency != 0 || u->pu_PendingSkip != 0) return "latency";
    if (const char* why = MasterNotInParts(pi)) return why;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            if (o->ple_Stretch != 1.0f) return "a stretched object";
            if (o->ple_Flags2 & 0x20u) return "a resampled object";
            if (!(o->ple_Flags2 & kObj2EffectsOff) && (o->ple_Flags2 & (kObj2EqOn | kObj2DistortionOn | kObj2DynamicsOn)))
                return "object effects";
            if (o->ple_Instrument) return "an instrument";
            if (o->ple_Flags & kObjLoop) return "a looped object";
        }
    return nullptr;
}

int64_t TracksOfBounce(ProjektInfo* pi) {
    int64_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// The parts a mix of `length` frames of `tracks` tracks renders in side by side:
// the render threads asked for (BounceRenderThreads, else QOR8_BOUNCE_THREADS), else
// the processors other work leaves free; at most 8, each of at least
// BounceLeastPartWork track frames and eight blocks.
// The program's threads that only wait (the termination requests' taker, the MIDI
// scheduler) ended while copies of the process are made, and started again after.
struct ThreadsAsideForCopies {
    bool active = false, midi = false;
    explicit ThreadsAsideForCopies(bool now) : active(now) {
        if (!active) return;
        plat::os::AskTerminationRequestsToPause();  // both threads end side by side
        midi = SetMidiSchedulerAside();
        plat::os::PauseTerminationRequests();
    }
    void Back() {
        if (!active) return;
        active = false;
        if (midi) BringBackMidiScheduler();
        plat::os::ResumeTerminationRequests();
    }
    ~ThreadsAsideForCopies() { Back(); }
};

int32_t MixParts(int64_t length, int64_t tracks, int32_t blockFrames) {
    int32_t n = BounceRenderThreads;
    if (n < 0) {
        const char* env = std::getenv("QOR8_BOUNCE_THREADS");
        n = env && *env ? std::atoi(env) : ProcessorsFreeNow();
    }
    n = std::clamp(n, 1, 8);
    const int64_t byWork = length * std::max<int64_t>(1, tracks) / std::max<int64_t>(1, BounceLeastPartWork);
    const int64_t byBlocks = length / (8 * static_cast<int64_t>(std::max(1, blockFrames)));
    return static_cast<int32_t>(std::clamp<int64_t>(std::min(byWork, byBlocks), 1, n));
}

}  // namespace

void SetBouncePartBlockHook(BouncePartBlockHook hook) { g_partBlockHook = hook; }

void SetBounceSourcePath(MarkerListEntry* range, const std::string& path) {
    if (!range) return;
    if (!range->mle_Comment) range->mle_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, 1));
    if (range->mle_Comment) std::snprintf(range->mle_Comment, kCommentBytes, "%s", path.c_str());
}

namespace {

// The mix written into an existing wave project: each of the target's tracks
// receives it through a temporary wave file of the target's own sample format,
// copied in by the engine's block copy (which writes the open project's file
// past its page cache, re-reads the cached pages and builds the peaks, and puts
// the overwritten bytes back when a step fails). The mix is appended at the end,
// or with BOUNCE_OVERWRITE_TARGET written from the start, the target growing to
// at least the mix length. An aborted or failed bounce leaves the target as it was.
ProjektInfo* BounceIntoTarget(ProjektInfo* pi, int fromStart, int rangeKind, int monoMode, int32_t options,
                              int32_t sampleRate, ProjektInfo* target) {
    SampleInfo* first = HeadOf<SampleInfo>(&target->pi_TrackList);
    if (target->pi_Kind != 1 || !first || !(first->si_Flags & SF_FILE) || (first->si_TrackFlags & TF_READONLY)) {
        ShowMessage(std::string("Cannot bounce into ") + target->pi_Name + ": it is not a wave project on disk that can be written", 0);
        return nullptr;
    }
    // The mix takes the target's format: 8 bits, 24 bits, float, else 16 bits.
    options &= ~(BOUNCE_8BIT | BOUNCE_24BIT | BOUNCE_32BIT);
    int floatOutput = 0;
    if (first->si_Bits <= 8) options |= BOUNCE_8BIT;
    else if (first->si_Flags & SF_PCM24READER) options |= BOUNCE_24BIT;
    else if (first->si_Bits == 32) floatOutput = 1;
    if (floatOutput || (options & BOUNCE_24BIT)) {
        GetEngineSettings().Flags &= ~0x40u;  // 32-bit internal resolution for a 32-bit target
        EngineSampleFormat = kEngineFormatFloat;
    }
    // Which channel of the mix each track receives: an interleaved pair, two mono
    // tracks (left, right) or one mono track (the mean unless a mono mode is given).
    struct Job {
        SampleInfo* track;
        int mono;
    };
    std::vector<Job> jobs;
    SampleInfo* second = NextOf(first);
    if (first->si_Channels >= 2) jobs.push_back({first, monoMode});
    else if (second && second->si_Channels == 1 && monoMode == 0) jobs = {{first, 1}, {second, 2}};
    else jobs.push_back({first, monoMode ? monoMode : 3});
    if (sampleRate <= 0) sampleRate = target->pi_SampleRate;  // the target's file keeps its rate
    // Renders every job into its temporary file before the target is touched.
    EngineSettings& s = GetEngineSettings();
    const uint32_t placement = s.Flags2 & 0xC0u;
    s.Flags2 &= ~0xC0u;
    std::vector<ProjektInfo*> mixes;
    bool ok = true;
    const RangeInfo range = pi->pi_RangeInfo;
    for (size_t i = 0; i < jobs.size() && ok; ++i) {
        pi->pi_RangeInfo = range;
        std::string temp = std::string(target->pi_Folder);
        if (!temp.empty() && temp.back() != '\\') temp += '\\';
        temp += "~bounce" + std::to_string(i) + ".tmp.wav";
        ProjektInfo* mix = BouncingIntern(pi, fromStart, 0, rangeKind, 1, floatOutput, &temp, 1, nullptr, 0, nullptr,
                                          jobs[i].mono, options | BOUNCE_KEEP_RANGE, sampleRate);
        SampleInfo* from = mix ? HeadOf<SampleInfo>(&mix->pi_TrackList) : nullptr;
        if (!from || from->si_FileElementBytes != jobs[i].track->si_FileElementBytes ||
            from->si_Channels != std::max(1, jobs[i].track->si_Channels)) {
            if (mix) ShowMessage(std::string("The mix does not match the sample format of ") + target->pi_Name, 0);
            if (mix) CloseAndDeleteProjekt(mix);
            else plat::os::DeleteFileWin(temp);
            ok = false;
            break;
        }
        mixes.push_back(mix);
    }
    s.Flags2 |= placement;
    const BounceReport report = g_report;
    if (!(options & BOUNCE_KEEP_RANGE)) pi->pi_RangeInfo = range;
    const int64_t frames = mixes.empty() ? 0 : mixes[0]->pi_Length;
    const int64_t oldLength = target->pi_Length;
    const bool overwrite = (options & BOUNCE_OVERWRITE_TARGET) != 0;
    const int64_t at = overwrite ? 0 : oldLength;
    const int64_t newLength = overwrite ? std::max(oldLength, frames) : oldLength + frames;
    if (ok && newLength != oldLength && !SetProjectLength(target, newLength)) ok = false;
    for (size_t i = 0; i < mixes.size() && ok; ++i) {
        SampleInfo* from = HeadOf<SampleInfo>(&mixes[i]->pi_TrackList);
        const int64_t ch = std::max(1, from->si_Channels);
        ok = CopyFileSampleBlocks(from, jobs[i].track, 0, at * ch, frames * ch, 21301, 1) == 1;
    }
    if (!ok && target->pi_Length != oldLength) SetProjectLength(target, oldLength);
    for (ProjektInfo* mix : mixes) CloseAndDeleteProjekt(mix);
    if (!ok) return nullptr;
    WriteAllPagesForProjekt(target);
    target->pi_Changed = 1;
    g_report = report;
    g_report.path = std::string(target->pi_Folder) + target->pi_Name;
    g_report.frames = frames;
    return target;
}

}  // namespace

void StopMasterChainsLocally(ProjektInfo* pi) {
    RenderFlowHooks& h = GetRenderFlowHooks();
    if (!pi || !h.busHead || !h.headLocallyPlaying || !h.stopHeadLocally) return;
    for (int32_t output = 0; output < kMaxUnits; ++output) {
        void* head = h.busHead(pi, output);
        if (head && h.headLocallyPlaying(head)) h.stopHeadLocally(head);
    }
}

const BounceReport& LastBounceReport() { return g_report; }

int32_t BounceConverterQuality(int32_t o) {
    if (o & BOUNCE_QUALITY_1024) return 1024;
    if (o & BOUNCE_QUALITY_256) return 256;
    if (o & BOUNCE_QUALITY_64) return 64;
    if (o & BOUNCE_QUALITY_32) return 32;
    return 64;
}

int32_t GetObjectsEnd(ProjektInfo* pi, int32_t) {
    if (!pi || pi->pi_Kind != 2) return 0;
    int32_t end = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) end = std::max(end, o->ple_EndZeit);
    return end;
}

ProjektInfo* BouncingIntern(ProjektInfo* pi, int fromStart, int splitStereo, int rangeKind, int openResult,
                            int floatOutput, std::string* path, int temporary, AudioExporter* exporter, int exportKind,
                            ProjektInfo* target, int monoMode, int32_t options, int32_t sampleRate) {
    (void)splitStereo;
    g_report = BounceReport();
    const int32_t kind = exporter ? exporter->Kind() : exportKind;
    if (!pi) return nullptr;
    if (target) return BounceIntoTarget(pi, fromStart, rangeKind, monoMode, options, sampleRate, target);
    EngineSettings& s = GetEngineSettings();
    // 16-bit internal resolution: no float, 24-bit or 32-bit results.
    if (s.Flags & 0x40u) {
        options &= ~(BOUNCE_24BIT | BOUNCE_32BIT);
        floatOutput = 0;
    }
    StopPlay(1);
    ResetAllAudioOutUnits(pi);
    CloseAllAudioOutUnits();
    const bool trackPeaks = (s.Flags & 0x10u) && rangeKind != 2;
    BounceRestore restore(pi, (options & BOUNCE_KEEP_RANGE) != 0);
    RangeInfo& r = pi->pi_RangeInfo;
    const int32_t studio = std::max<int32_t>(64, s.StudioBuffer);
    int32_t end = pi->pi_Kind == 2 ? GetObjectsEnd(pi, 16) : 0;
    if (end <= 0) end = pi->pi_Length;
    int64_t length = 0, tail = 0;
    int32_t rate = sampleRate > 0 ? sampleRate : pi->pi_SampleRate;
    if (fromStart) {
        r.ri_Left = 0;
        length = pi->pi_Length;
        r.ri_Right = pi->pi_Length + studio;
        r.ri_StartChannel = r.ri_EndChannel = -1;
    } else if (rangeKind == 0 || rangeKind == 2) {
        tail = MsToSamples(pi, MilliSecondsAfterObject);
        r.ri_Left = 0;
        length = end;
        r.ri_Right = end + studio;
        r.ri_StartChannel = r.ri_EndChannel = -1;
        if (rangeKind == 2) rate = 44100;
    } else {
        if (r.ri_Left != r.ri_Right) {
            if (r.ri_Left > r.ri_Right) std::swap(r.ri_Left, r.ri_Right);
            length = r.ri_Right - r.ri_Left;
            r.ri_Right += studio;
        } else {
            r.ri_Right = pi->pi_Length + studio;
            if (r.ri_Left == pi->pi_Length) r.ri_Left = 0;
            length = 0;
        }
        if (rangeKind == 3) rate = 44100;
    }
    if (options & BOUNCE_TAIL) tail = MsToSamples(pi, MilliSecondsAfterObject);
    // A wave project is read from its samples, through no effects: nothing sounds
    // past its end.
    if (pi->pi_Kind == 1) tail = 0;
    // The tail goes on past the project's end: what effects still give after the
    // last object is part of the mix.
    if (tail > 0) {
        tail = std::clamp<int64_t>(tail, 0, std::max<int64_t>(0, INT32_MAX / 2 - r.ri_Right));
        length += tail;
        r.ri_Right += static_cast<int32_t>(tail);
    }
    SetPlaybackSpeed(1.0);
    // Rate conversion.
    const int32_t projectRate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const bool convert = rate != projectRate;
    const double ratio = static_cast<double>(rate) / projectRate;
    // The process-wide polyphase converter takes the mix block by block; the quality
    // bits of the options choose its taps. It is released on every way out.
    struct RateConversion {
        bool open = false;
        ~RateConversion() {
            if (open) EndStreamResample();
        }
    } conversion;
    if (convert) {
        if (!BeginStreamResample(projectRate, rate, 4096, static_cast<uint32_t>(options & (BOUNCE_QUALITY_32 | BOUNCE_QUALITY_64 | BOUNCE_QUALITY_256 | BOUNCE_QUALITY_1024)))) {
            ShowMessage("The mix cannot be converted from " + std::to_string(projectRate) + " Hz to " +
                            std::to_string(rate) + " Hz.",
                        0);
            return nullptr;
        }
        conversion.open = true;
    }
    // Output frames that `frames` input frames make at most, with a margin.
    auto outputCapacity = [&](size_t frames) { return static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 64; };
    // Format of the result.
    int32_t bits = 16;
    bool isFloat = false;
    if (options & BOUNCE_8BIT) bits = 8;
    else if (options & BOUNCE_24BIT) bits = 24;
    else if (options & BOUNCE_32BIT) bits = 32;
    else if (floatOutput) bits = 32, isFloat = true;
    const int32_t channels = monoMode >= 1 && monoMode <= 3 ? 1 : 2;
    const bool wave = pi->pi_Kind == 1;  // read from its samples, not rendered
    if (pi->pi_Kind != 2 && !wave) {
        ShowMessage(std::string("Only virtual and wave projects are bounced: ") + pi->pi_Name, 0);
        return nullptr;
    }
    // Tracks that play through the surround master reach the speakers' outputs, never
    // the one stereo file of this bounce: without the surround bounce the file would
    // hold silence for them, so the bounce is refused and says what to switch on.
    if (!wave && !(s.Flags2 & 0x20u) && HasSurroundAuxBus(pi)) {
        bool feedsSurround = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !feedsSurround; t = NextOf(t))
            feedsSurround = !(t->si_BusFlags & ROUTE_SURROUND_MASTER) && IsSurroundTrack(pi, t, 0);
        if (feedsSurround) {
            ShowMessage(std::string("The project \"") + pi->pi_Name +
                            "\" mixes in surround: one stereo file cannot hold its speakers. Switch on the surround "
                            "bounce (\"Active\" under Surround in Track Bouncing...) to write a file for each speaker.",
                        0);
            return nullptr;
        }
    }
    std::string file = path && !path->empty() ? *path : ChooseBouncePath(pi, temporary, kind);
    if (!file.empty() && kind != EXPORT_WAV) file = WithExportExtension(file, kind);
    if (file.empty()) return nullptr;  // the name dialog was cancelled: the range is put back
    // The result's drive must hold it: the user may choose another place or cancel.
    for (;;) {
        std::string folder, name;
        SplitFolderAndName(file, &folder, &name);
        ProjektRequest q{};
        q.pr_Sample.sr_Length = convert ? std::llround(static_cast<double>(length) * ratio) : length;
        q.pr_Sample.sr_Bits = bits;
        q.pr_Sample.sr_Tracks = 1;
        q.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | (channels == 2 ? SF_STEREO : 0);
        q.pr_Sample.sr_Folder = folder.c_str();
        q.pr_Sample.sr_Name = name.c_str();
        const int space = CheckDiskSpace(pi, &q, 1, 1);
        if (space == 0) return nullptr;
        if (space == 1) break;
        const std::string other = ChooseBouncePath(pi, temporary, kind);
        if (other.empty() || other == file) return nullptr;
        file = other;
    }
    if (path) *path = file;
    // The multichannel bounce takes over for a surround project.
    if (HasSurroundAuxBus(pi) && (s.Flags2 & 0x20u)) {
        // The surround mixer needs the 32-bit internal resolution.
        if (s.Flags & 0x40u) {
            if (TwoChoiceRequesterRes(1720, 1156, 21368, nullptr, 0, 1) != 1) return nullptr;
            s.Flags &= ~0x40u;
            EngineSampleFormat = kEngineFormatFloat;
        }
        BouncingActive = 1;
        MultichannelBounce(pi, file, (s.Flags2 & 0x10u) ? 0 : 1, bits, isFloat, length, rate, options);
        return nullptr;
    }
    s.StudioBuffer = studio;
    // Every object and the master chains start their play run afresh.
    auto closeUnits = [&] {
        if (!wave) CloseBounceUnits(pi);
    };
    AudioOutUnit* u = nullptr;
    if (!wave) {
        ClearObjectPlayFlags();
        EnsureMasterEffectChain(pi);
        StopMasterChainsLocally(pi);
        if (!OpenBounceUnits(pi, 0)) {
            WriteCrashLog("BouncingIntern - PlayUnits not open", true);
            CloseBounceUnits(pi);
            return nullptr;
        }
        u = &GetAudioOutUnits()[0];
        u->pu_PlayFlags = 0;
    }
    // Effects that report a latency delay what they pass: the unit renders the delay
    // at the start and throws it away (the engine's compensation of the tracks'
    // effects, and here the master chain's effects it does not count), and the
    // window reaches that much past the mix so that its last frames come out whole.
    // A wave project is read from its samples, through no effects.
    if (u) {
        const int32_t masterDelay = UncompensatedMasterDelay(pi);
        u->pu_PendingSkip += masterDelay;
        r.ri_Right += std::max(0, pi->pi_PluginLatency) + masterDelay;
    }
    const int32_t blockFrames = u ? u->pu_Frames : 4096;
    // The file is written through the caller's exporter, else through one of the
    // kind made for this bounce; one that cannot write the format is reported.
    std::unique_ptr<AudioExporter> own;
    AudioExporter* sink = exporter;
    ExportFormat format;
    format.tag = isFloat ? 3 : 1;
    format.channels = channels;
    format.rate = rate;
    format.bits = bits;
    if (!sink) {
        own.reset(CreateBounceExporter(kind));
        sink = own.get();
        if (sink && sink->Configure(&format) != 0) sink = nullptr;
    }
    if (!sink) {  // no exporter for the kind, or it cannot write the format
        closeUnits();
        ShowMessageRes(1059, 0);
        return nullptr;
    }
    if (ExporterOpen(sink, file, format) < 0) {
        closeUnits();
        ShowMessage("Cannot write " + file, 0);
        return nullptr;
    }
    // A mix whose blocks carry nothing from one to the next renders in contiguous
    // pieces side by side: this process and copies of it each take the next piece
    // not yet taken (a shared count), render it and write it at its place in the
    // file, until none is left; the last piece (with the tail, which ends at its
    // first silent block) is this process's, before its others. A copy slowed down
    // by other work takes fewer pieces: all of them end at about the same time. The
    // pieces start at whole blocks, so that each block is the one a render from the
    // start makes, and a piece's dither noise goes on where the blocks before it
    // leave it.
    int64_t spanStart = 0, spanLength = length;  // the piece this process renders now
    bool partCopy = false;
    std::vector<int64_t> copies;
    std::unique_ptr<plat::os::SharedCount> pieces;
    int64_t pieceFrames = 0, lastPiece = 0;  // pieces 0..lastPiece-1 are shared out
    struct RenderThreadsBack {
        int32_t threads = BounceRenderThreads;
        ~RenderThreadsBack() { BounceRenderThreads = threads; }
    } renderThreadsBack;
    {
        const ProgressHooks& ph = GetProgressHooks();
        const bool unattended = !ph.openProgressWindow && !ph.startStatusProgress && !ph.pumpMessages && !ph.isForeground;
        const int32_t values = 2 * blockFrames;
        const int64_t mix = length - tail;  // the shared pieces end by here
        int32_t parts = u && unattended && !convert && monoMode <= 0 && !trackPeaks && !exporter &&
                                values <= 40000 && !WhyMixNotInParts(pi, u)
                            ? MixParts(mix, TracksOfBounce(pi), blockFrames)
                            : 1;
        // A few pieces a process, of whole blocks.
        constexpr int64_t kPiecesOfPart = 16;
        const int64_t perPart = parts > 1 ? (mix + parts - 1) / parts : 0;
        pieceFrames = parts > 1 ? std::max<int64_t>(1, (perPart + kPiecesOfPart - 1) / kPiecesOfPart + blockFrames - 1) /
                                      blockFrames * blockFrames
                                : 0;
        lastPiece = parts > 1 ? (mix + pieceFrames - 1) / pieceFrames - 1 : 0;
        if (lastPiece < 1) parts = 1;
        if (parts > 1) {
            pieces = std::make_unique<plat::os::SharedCount>();
            if (!pieces->Valid()) parts = 1;
        }
        // A copy has only the thread that made it: a lock another thread held then
        // (the engine's, the log's, a reader's) would stay held in the copy for good.
        // The program's own waiting threads stand aside while the copies are made;
        // any other thread keeps the mix on one render.
        ThreadsAsideForCopies aside(parts > 1);
        if (aside.active && plat::os::ThreadsOfProcess() != 1) parts = 1;
        if (parts > 1 && sink->ContinueAt(0)) {
            BounceRenderThreads = 1;  // each part renders its tracks on its render thread
            // Each process starts on a processor of its own, free of other work where
            // there are enough: a copy starts beside the process that made it, and the
            // system may leave the two sharing one processor for most of the mix while
            // another one idles. None is pinned: each may move on from there.
            const std::vector<int32_t> places = ProcessorsToStartPartsOn(static_cast<size_t>(parts));
            const auto startOn = [&places](int32_t k) {
                if (static_cast<size_t>(k) < places.size()) (void)plat::os::MoveToProcessor(places[static_cast<size_t>(k)]);
            };
            startOn(0);
            bool made = true;
            for (int32_t k = 1; k < parts && made; ++k) {
                const int64_t id = plat::os::StartProcessCopy();
                if (id == 0) {
                    startOn(k);
                    partCopy = true;
                    aside.active = false;  // the copy runs on its one thread
                    copies.clear();
                    break;
                }
                if (id < 0) made = false;
                else copies.push_back(id);
            }
            if (!partCopy) aside.Back();
            if (!made) {
                // Without a copy for every part the whole mix renders here.
                for (int64_t id : copies) plat::os::StopProcessCopy(id);
                copies.clear();
                pieces.reset();
                BounceRenderThreads = renderThreadsBack.threads;
            }
        } else {
            pieces.reset();
        }
    }
    BounceErrorFlag = 0;
    BouncingActive = 1;
    BounceMode = 1;
    int64_t peak = 0;
    int64_t tailStart = length - tail;  // within the piece rendered now
    int64_t targetLength = convert ? static_cast<int64_t>(std::llround(static_cast<double>(length) * ratio)) : spanLength;
    std::vector<float> converted;
    // Where the machine's load leaves a processor free for each, the writer, the
    // helpers (or readers) and this thread each keep a processor of their own: a woken
    // writer or helper queued behind this thread (where the system packs its threads)
    // holds up every block. The load is read before any of them runs.
    // Pinned only where nothing else runs on the processors this process may use: a
    // pinned thread whose processor another process takes would hold every block up.
    // The copies rendering the other parts of a mix share the processors: none is pinned.
    plat::os::ProcessorSpread spread(partCopy || !copies.empty() || !ProcessorsToOurselvesNow()
                                         ? 0
                                         : static_cast<size_t>(std::max(0, ProcessorsFreeNow())));
    // The file is written on a thread of its own while the next block renders.
    BounceBlockWriter writer(sink);
    // A part of a mix rendered in parts reads, renders and writes on one thread: the
    // other parts keep the processors busy, and the hand-overs between threads would
    // only add their cost.
    const bool inParts = partCopy || !copies.empty();
    if (!inParts)
        writer.Start(2 * (convert ? std::max<size_t>(4096, outputCapacity(static_cast<size_t>(blockFrames)))
                                  : static_cast<size_t>(blockFrames)));
    int64_t written = 0;  // output frames
    bool stop = false;
    auto emit = [&](float* v, int32_t frames) {
        if (frames <= 0) return true;
        frames = static_cast<int32_t>(std::min<int64_t>(frames, targetLength - written));
        if (frames <= 0) return true;
        const int32_t values = FoldMono(v, frames, monoMode);
        if (trackPeaks) peak = PeakScanFloat(v, values, peak);
        if (!writer.Put(v, frames, values)) {
            BounceErrorFlag = 1;
            return false;
        }
        written += frames;
        return true;
    };
    int64_t converterInput = 0;  // mix frames handed to the converter
    // A mix of 16-bit values (a wave project's samples, or the engine's 16-bit
    // resolution) written to a 16-bit file goes through the converter's 16-bit
    // entry: the blocks carry those values as value / 32768, exactly. The outputs
    // it scales to +-1 are handed on to the writer, whose exporter makes the 16-bit
    // values with the bounce's dither.
    const bool sixteenBitMix = wave || (u && u->pu_Format == 0 && EngineSampleFormat.load() == kEngineFormat16);
    const bool sixteenBitConversion = convert && bits == 16 && !isFloat && sixteenBitMix;
    std::vector<int16_t> shortIn, shortOut;
    // Output frames of a block through the 16-bit entry, left in `converted`.
    auto resample16 = [&](const int16_t* in, int32_t frames) {
        shortOut.resize(2 * outputCapacity(static_cast<size_t>(frames)));
        return ResampleStreamBlock16(&converted, &HandConvertedToWriter, in, shortOut.data(), 2 * frames) / 4;
    };
    auto push = [&](float* v, int32_t frames) {
        if (!convert) return emit(v, frames);
        converterInput += frames;
        if (sixteenBitConversion) {
            shortIn.resize(2 * static_cast<size_t>(frames));
            for (size_t i = 0; i < shortIn.size(); ++i)
                shortIn[i] = static_cast<int16_t>(std::clamp(std::lrint(v[i] * 32768.0f), -32768L, 32767L));
            const int n = resample16(shortIn.data(), frames);
            return emit(converted.data(), n);
        }
        converted.resize(2 * outputCapacity(static_cast<size_t>(frames)));
        const int bytes = ResampleStreamBlockFloat(v, converted.data(), 2 * frames);
        return emit(converted.data(), bytes / 8);
    };
    // Progress for mixes above 80000 samples; Escape asks whether to abort.
    const int32_t caption = (options & BOUNCE_CAPTION_EXPORT) ? 21276 : (options & BOUNCE_CAPTION_COPY) ? 21371
                            : (options & BOUNCE_CAPTION_SAVE) ? 21318 : 21301;
    const bool percentage = length - tail > 80000;
    if (percentage) StartProgress(0, static_cast<int32_t>((length - tail) / studio), caption, 0, 0);
    // The progress window with its abort button, in every case.
    struct AbortWindow {
        void* window = nullptr;
        explicit AbortWindow(int32_t text) {
            ProgressHooks& h = GetProgressHooks();
            if (h.openProgressWindow) window = h.openProgressWindow(LoadResString(text, ""));
        }
        ~AbortWindow() {
            ProgressHooks& h = GetProgressHooks();
            if (window && h.closeProgressWindow) h.closeProgressWindow(window);
        }
    } abortWindow(caption);
    KeepRunning = 1;
    EscapePressed();  // a stale press does not count
    int32_t blockNumber = 0;
    // Helper threads render the tracks side by side where the project allows (each
    // reads its tracks' sources); else worker threads read the tracks' sources ahead
    // while the render thread mixes.
    struct Helpers {
        Helpers(ProjektInfo* p, AudioOutUnit* unit, bool alone) {
            if (unit && !alone && !StartApartTrackRender(p, unit)) StartSourcePrefetch();
        }
        ~Helpers() {
            StopSourcePrefetch();
            StopApartTrackRender();
        }
    } helpers(pi, u, inParts);
    spread.Pin();
    // Pinned threads cannot move away from a processor that other work comes to: a few
    // times a second the bounce looks again and gives them every processor back then.
    constexpr auto kPinCheck = std::chrono::milliseconds(200);
    auto pinCheckedAt = std::chrono::steady_clock::now();
    // Without a mono fold the blocks are only read (scanned, converted, copied to the writer).
    auto onBlock = [&](float* v, int32_t frames, int64_t position) {
        if (spread.Pinned() && std::chrono::steady_clock::now() - pinCheckedAt >= kPinCheck) {
            if (!ProcessorsToOurselvesNow()) spread.Unpin();
            pinCheckedAt = std::chrono::steady_clock::now();
        }
        if (percentage) SetProgress(blockNumber++, 1);
        if (partCopy) plat::os::NoteProcessCopyProgress();
        if (g_partBlockHook && (partCopy || !copies.empty())) g_partBlockHook(position, partCopy);
        if (!KeepRunning) {  // the progress window's abort button
            BounceErrorFlag = 1;
            return false;
        }
        if (IsForegroundProcess() && EscapePressed()) {
            SettleTracksRenderedAhead();  // the question's window runs on this thread
            if (TwoChoiceRequesterRes(181, 180, 182, nullptr, 0) == 1) {
                BounceErrorFlag = 1;
                return false;
            }
        }
        // In the tail the first silent block ends the bounce.
        if (tail > 0 && position + frames > tailStart) {
            const int64_t from = std::max<int64_t>(position, tailStart);
            if (IsFloatBlockSilent(v + 2 * (from - position), 2 * (position + frames - from))) {
                push(v, static_cast<int32_t>(from - position));
                stop = true;
                return false;
            }
        }
        return push(v, frames);
    };
    bool rendered = true;
    if (wave) {
        rendered = ReadWaveBlocks(pi, r.ri_Left, length, onBlock);
    } else if (!pieces) {
        rendered = RenderBlocks(u, spanLength, monoMode <= 0, onBlock);
    } else {
        // This process's last piece first, then the pieces it takes; a copy takes
        // pieces only. Each piece's dither noise is drawn from where the blocks
        // before it leave the generator.
        const int32_t left = r.ri_Left;
        const int32_t draws = isFloat ? 0 : DitherDrawsOfConversion(2 * blockFrames);
        const uint32_t noiseAtStart = plat::os::RandomGenerator().State();
        auto renderPiece = [&](int64_t start, int64_t frames) {
            spanStart = start;
            spanLength = frames;
            r.ri_Left = left + static_cast<int32_t>(start);
            plat::os::RandomGenerator().Seed(noiseAtStart);
            plat::os::RandomGenerator().Skip(static_cast<uint64_t>(start / blockFrames) * static_cast<uint64_t>(draws));
            if (!sink->ContinueAt(start)) {
                BounceErrorFlag = 1;
                return false;
            }
            tailStart = length - tail - start;
            targetLength = frames;
            written = 0;
            stop = false;
            return RenderBlocks(u, frames, monoMode <= 0, onBlock);
        };
        int64_t end = -1;  // where the file ends: the end of the last piece
        if (!partCopy) {
            rendered = renderPiece(lastPiece * pieceFrames, length - lastPiece * pieceFrames);
            end = spanStart + written;
        }
        while (rendered && !BounceErrorFlag) {
            const int64_t k = pieces->Take();
            if (k < 0 || k >= lastPiece) break;
            rendered = renderPiece(k * pieceFrames, pieceFrames);
        }
        if (end >= 0 && rendered && !BounceErrorFlag && !sink->ContinueAt(end)) BounceErrorFlag = 1;
        r.ri_Left = left;
    }
    StopSourcePrefetch();  // before anything else may close a source
    StopApartTrackRender();
    if (convert && !BounceErrorFlag) {
        // What the filter still holds, up to the converted length (or the cut of the tail).
        const int64_t want = std::min<int64_t>(targetLength, std::llround(static_cast<double>(converterInput) * ratio));
        // Silence pushes out the kernel's delay: the converter dropped that much at
        // the start, so the mix's last frames are still inside the filter.
        const ResampleSetup& setup = PolyphaseSetup();
        const int64_t delay = static_cast<int64_t>(static_cast<double>(setup.L) / setup.M * setup.taps * 0.5) + 2;
        const int32_t zeroFrames = 1024;
        std::vector<float> zeros(2 * static_cast<size_t>(zeroFrames), 0.0f);
        const std::vector<int16_t> zeros16(2 * static_cast<size_t>(zeroFrames), 0);
        int64_t fed = 0;
        const int64_t feed = static_cast<int64_t>(std::ceil(static_cast<double>(delay) / ratio)) + 2 * zeroFrames;
        while (written < want && fed < feed) {
            fed += zeroFrames;
            int frames;
            if (sixteenBitConversion) {
                frames = resample16(zeros16.data(), zeroFrames);
            } else {
                converted.resize(2 * outputCapacity(static_cast<size_t>(zeroFrames)));
                frames = ResampleStreamBlockFloat(zeros.data(), converted.data(), 2 * zeroFrames) / 8;
            }
            const int64_t n = std::min<int64_t>(frames, want - written);
            if (!emit(converted.data(), static_cast<int32_t>(n))) break;
        }
    }
    if (!writer.Finish()) BounceErrorFlag = 1;
    if (partCopy) plat::os::EndProcessCopy(rendered && !BounceErrorFlag ? 0 : 1);
    if (!copies.empty()) {
        // The file is complete once every part is in it. A copy that ends badly, or
        // gets no further for a long time, fails the bounce.
        const bool partsWritten = plat::os::WaitForProcessCopies(copies, BouncePartQuietMs);
        if (rendered && !BounceErrorFlag && !partsWritten) {
            BounceErrorFlag = 1;
            ShowMessage("Cannot write " + file + ": a part of the mix rendered beside this one failed", 0);
        }
    }
    BouncingActive = 0;
    BounceMode = 0;
    if (percentage) StopProgress();
    if (!wave) StopMasterChainsLocally(pi);
    closeUnits();
    if (!rendered || BounceErrorFlag) {
        sink->Discard();
        return nullptr;
    }
    const int64_t frames = sink->Frames();
    if (!sink->Close()) {
        ShowMessage("Cannot write " + file, 0);
        return nullptr;
    }
    g_report.path = file;
    g_report.frames = frames;
    g_report.rate = rate;
    g_report.channels = channels;
    g_report.bits = sink->Format().bits;
    g_report.parts = 1 + static_cast<int32_t>(copies.size());
    g_report.peak = peak;
    if (trackPeaks) {
        if (peak == 0) {
            ShowMessageRes(265, 0);
        } else {
            const double dB = 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
            char text[200];
            std::snprintf(text, sizeof text, LoadResString(21347, "Maximum amplitude is %.2f dB."), dB);
            std::string t = text;
            if (dB > 0) t += "  ( > 0 dB !)";
            ShowMessage(t, 0);
        }
    }
    restore.Release();
    // Placement of the result.
    const uint32_t f2 = s.Flags2;
    if (!(f2 & 0xC0u) && !openResult) return nullptr;
    if (!HasAudioReader(kind)) return nullptr;  // the file is written; it cannot be opened here
    // MP3, MPEG audio and Ogg Vorbis results open through their readers, as File > Open opens them.
    ProjektInfo* result = kind == EXPORT_AIFF ? ImportAiffFile(nullptr, file.c_str())
                          : kind == EXPORT_WAV ? OpenWaveAsProjekt(file)
                                               : OpenWaveProjekt(file.c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
    if (!result) return nullptr;
    AddBounceRanges(pi, result, fromStart || rangeKind == 0 || rangeKind == 2 ? 0 : restore.range.ri_Left, length,
                    convert ? ratio : 1.0);
    // The disc's CD-Text block and album title go with the mix; a view of one wave
    // file passes the file's broadcast-wave description on.
    if (pi->pi_CdInfo) {
        if (!result->pi_CdInfo) result->pi_CdInfo = MyGlobalAlloc(kProjectCdTextBytes, 7);
        if (result->pi_CdInfo) std::memcpy(result->pi_CdInfo, pi->pi_CdInfo, kProjectCdTextBytes);
    }
    std::memcpy(result->pi_CdTexts, pi->pi_CdTexts, sizeof result->pi_CdTexts);
    if ((pi->pi_Flags & PF_ONEWAVEVIEW) && pi->pi_ShownWave) CopyBwfInfo(pi->pi_ShownWave, result);
    if (f2 & 0xC0u) {
        result->pi_CurrentRange = nullptr;
        result->pi_RangeInfo.ri_Left = 0;
        result->pi_RangeInfo.ri_Right = result->pi_Length;
        ProjektInfo* current = GI ? GI->gi_CurrentProject : nullptr;
        if (GI) GI->gi_CurrentProject = result;
        if (f2 & 0x80u) {
            // A new virtual project "NEW.VIP" beside the result holds it as one object at 0.
            ProjektRequest q{};
            const std::string folder = result->pi_Folder;
            q.pr_Sample.sr_Length = result->pi_Length;
            q.pr_Sample.sr_Bits = 16;
            q.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
            q.pr_Sample.sr_Tracks = std::max<int32_t>(1, pi->pi_Mode);
            q.pr_Sample.sr_Kind = 2;
            q.pr_Sample.sr_Name = "NEW.VIP";
            q.pr_Sample.sr_Folder = folder.c_str();
            q.pr_SampleRate = result->pi_SampleRate;
            if (ProjektInfo* vip = CreateProjekt(&q)) {
                InsertWaveObject(vip, 0, 0, 0xC0C0C0, 0xC0C0C0, 0x804000, nullptr, 0, nullptr, 1, 0);
                g_report.placedIn = vip;
            }
        } else if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW)) {
            // Into the source project on a track that is free over the range.
            const int32_t at = rangeKind == 1 && !fromStart ? restore.range.ri_Left : 0;
            int32_t track = 0;
            if (!(options & BOUNCE_NO_UNDO)) CreateUndoProjekt(pi, 575, 0, 0);
            if (PlayListEntry* o = InsertWaveObjectOnTrack(pi, at, 0, 255, 255, 0, nullptr, 0,
                                                           static_cast<int32_t>(result->pi_Length), &track))
                g_report.placedIn = pi, g_report.placedObject = o;
        }
        if (GI) GI->gi_CurrentProject = current;
    }
    return result;
}
