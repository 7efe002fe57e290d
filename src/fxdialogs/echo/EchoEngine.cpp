// The echo engine: initial values, delay-line sizing, the hall design, the
// release of the buffers and the offline echo's block processing.
#include "fxdialogs/echo/EchoEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/DSPA_Blockfun_OldOffline.h"
#include "audio/devices/AudioUnits.h"
#include "audio/render/RenderGlobals.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/Samples.h"
#include "platform/os/threads/Sync.h"

OfflineEchoRecord* ActiveEchoChannel = nullptr;
float* EchoWorkBuffer = nullptr;
int32_t EchoWorkBufferSize = 0;
int32_t EchoWorkBufferAllocated = 0;

namespace {

constexpr int kEchoMemory = 33;
constexpr int32_t kBlockFrames = 8192;
constexpr int32_t kBlockFloats = 2 * kBlockFrames;

int32_t CurrentRate() {
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
}

// Unless the offline dialog prepares (size mode 1) while it owns the offline
// record, the offline record stops being used by the preview.
void OwnerRule(int32_t sizeMode) {
    if (!(sizeMode == 1 && ActiveEchoChannel)) ActiveEchoChannel = nullptr;
}

void FreeDelayBuffer(EchoSettings* echo) {
    if (echo->buffer) MyGlobalFree(echo->buffer, echo->bufferSize, kEchoMemory);
    echo->buffer = nullptr;
    echo->bufferSize = 0;
}

void FreeHallBuffer(HallState* hall) {
    if (hall->buffer) MyGlobalFree(hall->buffer, int64_t{hall->totalLength} * 4, kEchoMemory);
    hall->buffer = nullptr;
    hall->totalLength = 0;
}

}  // namespace

void InitEchoSettings(EchoSettings* echo) {
    if (!echo) return;
    echo->delay = 250.0f;
    echo->delayLength = 0;
    echo->level = 9830;
    echo->wet = 0;
    echo->dry = 32767;
    echo->flags = 0;
    echo->mode = 1;
}

void InitHallState(HallState* hall) {
    if (!hall) return;
    std::memset(hall->delayLengths, 0, sizeof hall->delayLengths);
    std::memset(hall->combGains, 0, sizeof hall->combGains);
    std::memset(hall->dampingStates, 0, sizeof hall->dampingStates);
    std::memset(hall->positions, 0, sizeof hall->positions);
    hall->buffer = nullptr;
    hall->totalLength = 0;
    hall->reserved = 44100;
    hall->crossFactor = 0.8f;
    hall->roomSize = 20.0f;
    hall->reverbTime = 1500.0f;
    hall->wetComplement = 30.0f;
    hall->damping = 0.75f;
    hall->allpassGain = 0.0f;
}

void PrepareUnsharedEcho(EchoSettings* echo, float level, int32_t sizeMode) {
    if (!echo) return;
    const int32_t rate = CurrentRate();
    echo->level = static_cast<int32_t>(level * 32767.0f + 0.5f);
    echo->delayLength = static_cast<int32_t>(static_cast<float>(rate) * echo->delay * 2.0f * 0.001f);
    if (echo->level == 0) {
        FreeDelayBuffer(echo);
        OwnerRule(sizeMode);
        return;
    }
    int64_t bytes = 0;
    if (sizeMode == 1) {
        bytes = int64_t{echo->delayLength} * 4;
    } else if (sizeMode == 0) {
        const int32_t width = EngineSampleFormat.load();
        bytes = width == kEngineFormat16 ? int64_t{echo->delayLength} * 2
                : width == kEngineFormatFloat ? int64_t{echo->delayLength} * 4 : 0;
    } else {
        bytes = sizeMode;
    }
    if (bytes < 0 || bytes > INT32_MAX) bytes = 0;
    if (bytes != echo->bufferSize || !echo->buffer) {
        FreeDelayBuffer(echo);
        echo->bufferSize = static_cast<int32_t>(bytes);
        if (bytes > 0) echo->buffer = MyGlobalAlloc(bytes, kEchoMemory);
        if (echo->buffer) std::memset(echo->buffer, 0, static_cast<size_t>(bytes));
        echo->writePosition = 0;
    }
    if (!echo->buffer) {
        echo->bufferSize = 0;
        echo->level = 0;
    }
    OwnerRule(sizeMode);
}

namespace {

// The further channels of a multi-channel track that share the link value of the
// channel whose echo (or hall) is `echo` (`hall`), and that channel's echo switch.
// None when the channel is not one of the track's further channels: the track's
// own channel links to nothing.
struct LinkSet {
    LinkedChannelEcho source{};
    LinkedChannelEcho others[kMaxLinkedChannels];
    int32_t count = 0;
};

LinkSet LinkedChannels(SampleInfo* track, const EchoSettings* echo, const HallState* hall) {
    LinkSet set;
    if (!track || track->si_ChannelCount <= 0) return set;
    LinkedChannelEcho all[kMaxLinkedChannels];
    const int32_t n = FurtherChannelEchoes(track, all, kMaxLinkedChannels);
    const ChannelGroupLayout* table = GetTrackSurroundChannels(track, 1);
    auto link = [&](int32_t channel) {
        return table && channel - 1 < table->count ? table->entries[channel - 1].group : channel - 1;
    };
    int32_t at = -1;
    for (int32_t i = 0; i < n; ++i)
        if ((echo && all[i].echo == echo) || (hall && all[i].hall == hall)) at = i;
    if (at < 0) return set;
    set.source = all[at];
    const int32_t value = link(all[at].number);
    for (int32_t i = 0; i < n; ++i)
        if (i != at && link(all[i].number) == value) set.others[set.count++] = all[i];
    return set;
}

}  // namespace

void PrepareHall(HallState* hall, int32_t sizeMode, SampleInfo* track) {
    PrepareHallAtRate(hall, sizeMode, CurrentRate());
    if (!hall || !track) return;
    // After the lock: every linked channel gets a copy of the hall, keeping its own
    // delay memory, and is designed in turn (each taking the lock itself).
    const LinkSet set = LinkedChannels(track, nullptr, hall);
    for (int32_t i = 0; i < set.count; ++i) {
        HallState* other = set.others[i].hall;
        {
            plat::os::CsLock lock(EchoLock());
            float* buffer = other->buffer;
            const int32_t total = other->totalLength;
            *other = *hall;
            other->buffer = buffer;
            other->totalLength = total;
        }
        PrepareHall(other, sizeMode, nullptr);
        LinkedChannelEchoChanged(track, set.others[i].echo);
    }
}

void PrepareHallAtRate(HallState* hall, int32_t sizeMode, int32_t sampleRate) {
    if (!hall) return;
    {
        plat::os::CsLock lock(EchoLock());
        const float rate = static_cast<float>(sampleRate > 0 ? sampleRate : 44100);
        std::memset(hall->positions, 0, sizeof hall->positions);
        hall->allpassGain = static_cast<float>(1.0 / std::sqrt(2.0));
        hall->reverbTime = std::clamp(hall->reverbTime, 20.0f, 10000.0f);
        const double T = hall->reverbTime * 0.001;
        if (hall->roomSize > 50.0f) hall->roomSize = 50.0f;
        if (hall->roomSize < 0.0f) hall->roomSize = 1.0f;
        hall->crossFactor = 0.8f;
        const double base = hall->roomSize * 0.001 * rate;
        static constexpr int kPrimes[12] = {0, 5, 11, 13, 23, 29, 37, 43, 2, 3, 7, 17};
        int64_t total = 0;
        for (int k = 0; k < 12; ++k) {
            hall->delayLengths[k] = static_cast<int32_t>((kPrimes[k] / 37.0 + 1.0) * base);
            hall->combGains[k] = static_cast<float>(std::pow(10.0, -3.0 * hall->delayLengths[k] / (rate * T)));
        }
        for (int k = 12; k < 16; ++k) hall->delayLengths[k] = static_cast<int32_t>(0.7 * base);
        for (int k = 0; k < 16; ++k) total += hall->delayLengths[k];
        FreeHallBuffer(hall);
        std::memset(hall->dampingStates, 0, sizeof hall->dampingStates);
        if (total > 0 && total < INT32_MAX / 4) {
            hall->buffer = static_cast<float*>(MyGlobalAlloc(total * 4, kEchoMemory));
            if (!hall->buffer) return;
            std::memset(hall->buffer, 0, static_cast<size_t>(total) * 4);
            hall->totalLength = static_cast<int32_t>(total);
        }
    }
    OwnerRule(sizeMode);
}

void PrepareEchoBuffer(EchoSettings* echo, float level, int32_t sizeMode, SampleInfo* track) {
    if (!echo) return;
    // The render engine's delay modes run under PlayLock: nothing processes this
    // echo while its buffer changes.
    PlayLock lock;
    PrepareUnsharedEcho(echo, level, sizeMode);
    if (!track) return;
    // Linked further channels take the settings and the echo switch, each keeping its
    // own delay line (a line of another size is made anew, silent).
    const LinkSet set = LinkedChannels(track, echo, nullptr);
    const bool on = set.source.channel && (set.source.channel->mc_Flags & kLinkedEchoSwitch);
    for (int32_t i = 0; i < set.count; ++i) {
        EchoSettings* other = set.others[i].echo;
        void* buffer = other->buffer;
        const int32_t size = other->bufferSize, position = other->writePosition;
        *other = *echo;
        other->buffer = buffer;
        other->bufferSize = size;
        other->writePosition = position;
        other->flags &= ~0x1;
        if (on) set.others[i].channel->mc_Flags |= kLinkedEchoSwitch;
        else set.others[i].channel->mc_Flags &= ~kLinkedEchoSwitch;
        PrepareEchoBuffer(other, level, sizeMode, nullptr);
        LinkedChannelEchoChanged(track, other);
    }
}

int32_t PrepareEcho(EchoSettings* echo, HallState* hall, float level, int32_t sizeMode) {
    if (!echo) return 0;
    PrepareEchoBuffer(echo, level, sizeMode, nullptr);
    if (echo->mode == 4) PrepareHall(hall, sizeMode, nullptr);
    return echo->mode;
}

void FreeEcho(EchoSettings* echo, HallState* hall) {
    // PlayLock keeps the render engine's delay modes off the buffer; the echo lock
    // keeps its hall processing off.
    PlayLock play;
    plat::os::CsLock lock(EchoLock());
    if (echo) FreeDelayBuffer(echo);
    if (hall) FreeHallBuffer(hall);
}

void SizeEchoDelay(EchoSettings* echo, int32_t rate, int32_t channels) {
    if (!echo || rate <= 0) return;
    // The stereo count: two values a frame, rounded down to even by the processing, which
    // reads a value delay - 2 values after writing it.  One value a frame takes the count
    // that brings the echo back after the same number of frames.
    const int32_t values = static_cast<int32_t>(static_cast<float>(rate) * echo->delay * 2.0f * 0.001f);
    const int32_t length = channels == 1 ? (values & ~1) / 2 + 1 : values;
    PlayLock lock;
    SetEchoDelayLength(echo, length);
}

void SizeUnsharedEchoDelay(EchoSettings* echo, int32_t rate, int32_t channels) {
    if (!echo || rate <= 0) return;
    const int32_t values = static_cast<int32_t>(static_cast<float>(rate) * echo->delay * 2.0f * 0.001f);
    SetEchoDelayLength(echo, channels == 1 ? (values & ~1) / 2 + 1 : values);
}

void SetEchoDelayLength(EchoSettings* echo, int32_t length) {
    if (length == echo->delayLength) return;  // the preparation sized the line for it
    echo->delayLength = length;
    if (echo->level == 0 || !echo->buffer || int64_t{echo->bufferSize} >= int64_t{length} * 4) return;
    const int64_t bytes = int64_t{length} * 4;
    FreeDelayBuffer(echo);
    if (bytes > INT32_MAX) return;
    echo->buffer = MyGlobalAlloc(bytes, kEchoMemory);
    if (echo->buffer) {
        echo->bufferSize = static_cast<int32_t>(bytes);
        std::memset(echo->buffer, 0, static_cast<size_t>(bytes));
    } else {
        echo->level = 0;
    }
    echo->writePosition = 0;
}

OfflineEchoRecord& EchoDialogChannel() {
    static OfflineEchoRecord record = [] {
        OfflineEchoRecord r{};
        InitEchoSettings(&r.echo);
        InitHallState(&r.hall);
        return r;
    }();
    return record;
}

// The record is built once, at start-up (or at its first use before that); both
// delay memories start absent.
void InitEchoDialogChannel() { (void)EchoDialogChannel(); }

int32_t EchoWorkBufferValues(int32_t realTimeBufferSize) {
    const int64_t n = std::max<int64_t>(int64_t{2} * realTimeBufferSize, kBlockFloats);
    // The block's byte count must stay a signed 32-bit number.
    return n * 4 > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

void AllocEchoWorkBuffer() {
    const int32_t n = EchoWorkBufferValues(GetEngineSettings().RealTimeBufferSize);
    if (n == 0) return;  // a buffer size this large is refused; a held block stays
    if (EchoWorkBufferAllocated) {
        // A held block that still takes one preview buffer is kept; a smaller one
        // is replaced, so that the stream never writes past its end.
        if (EchoWorkBufferSize >= n) return;
        if (EchoWorkBuffer) MyGlobalFree(EchoWorkBuffer, int64_t{EchoWorkBufferSize} * 4, kEchoMemory);
        EchoWorkBuffer = nullptr;
    }
    EchoWorkBufferAllocated = 0;
    EchoWorkBuffer = static_cast<float*>(MyGlobalAlloc(int64_t{n} * 4, kEchoMemory));
    EchoWorkBufferSize = n;
    if (EchoWorkBuffer) EchoWorkBufferAllocated = 1;
}

void FreeEchoWorkBuffers() {
    if (EchoWorkBufferAllocated == 1) {
        if (EchoWorkBuffer) {
            MyGlobalFree(EchoWorkBuffer, int64_t{EchoWorkBufferSize} * 4, kEchoMemory);
            EchoWorkBuffer = nullptr;
        }
        EchoWorkBufferAllocated = 0;
    }
    if (ActiveEchoChannel) {
        OfflineEchoRecord& r = EchoDialogChannel();
        FreeDelayBuffer(&r.echo);
        FreeHallBuffer(&r.hall);
    }
}

float* AllocEchoBlockBuffer() {
    AllocEchoWorkBuffer();
    return EchoWorkBufferAllocated ? EchoWorkBuffer : nullptr;
}

void FreeOfflineEcho() {
    FreeEchoWorkBuffers();
    OfflineEchoRecord& r = EchoDialogChannel();
    FreeEcho(&r.echo, &r.hall);
}

void ApplyOfflineEcho(float* block, int32_t mono, int32_t frames) {
    OfflineEchoRecord* r = ActiveEchoChannel;
    if (!r || !block || r->echo.level == 0) return;
    ProcessEchoFloat(&r->echo, block, frames, mono == 1 ? 1 : 2, &r->hall, mono == 1 ? 1 : 0);
}

int ProcessEchoBlocks(SampleInfo* source, SampleInfo* source2, SampleInfo* dest, SampleInfo* dest2, int32_t start,
                      int32_t end, int32_t destStart, int32_t sourceLength, int32_t projectChannels,
                      int16_t* deviceBuffer) {
    if (!source) return 0;
    float* block = AllocEchoBlockBuffer();
    if (!block) return 0;
    const bool stereo = source->si_Channels == 2;
    const int32_t divide = stereo ? 2 : 1;
    start /= divide, end /= divide, destStart /= divide, sourceLength /= divide;
    const int32_t mono = !stereo && projectChannels == 1 ? 1 : 0;
    SampleInfo* right = !stereo && projectChannels == 2 ? source2 : nullptr;
    const int32_t scale = source->si_ElementBytes == 4 ? 1 : 0;

    if (deviceBuffer) {
        if (!KeepRunning) return 0;
        const int32_t frames = std::clamp(end - start, 0, kBlockFrames);
        ReadBlockFromSample(block, source, right, sourceLength, nullptr, 0, 0, 0, frames, start, mono, scale);
        ApplyOfflineEcho(block, mono, frames);
        if (mono) {
            // A mono preview's device buffer holds one value a frame, as the block does.
            for (int32_t k = 0; k < frames; ++k)
                deviceBuffer[k] = std::isnan(block[k]) ? int16_t{0}
                                                       : static_cast<int16_t>(std::clamp(block[k], -32767.0f, 32767.0f));
        } else {
            WriteBlockToSample(block, nullptr, nullptr, 0, 0, deviceBuffer, 1, 0, 0, frames, 0, 0, mono, 0.0f, scale, 1.0f);
        }
        return 1;
    }

    SampleInfo* destRight = !stereo && projectChannels == 2 ? dest2 : nullptr;
    const int32_t destEnd = destStart == start ? end : destStart + sourceLength;
    const int32_t blocks = EchoBlockCount(end - start);
    StartProgress(0, blocks, 21332, 0, 0);
    int done = 1;
    for (int32_t k = 0; k < blocks; ++k) {
        if (!KeepRunning) {
            done = 0;
            break;
        }
        ReadBlockFromSample(block, source, right, sourceLength, nullptr, 0, 0, 0, kBlockFrames, start + kBlockFrames * k,
                            mono, scale);
        SetProgress(k, 1);
        ApplyOfflineEcho(block, mono, kBlockFrames);
        WriteBlockToSample(block, dest, destRight, destEnd, destStart, nullptr, 0, 0, 0, kBlockFrames,
                           destStart + kBlockFrames * k, destStart, mono, 0.0f, scale, 1.0f);
    }
    EndProgress();
    return done;
}

int16_t* NextPreviewDeviceBuffer(AudioOutUnit* u) {
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    if (out) std::memset(out, 0, static_cast<size_t>(std::max(0, u->pu_BufferBytes)));
    return out;
}

int RenderEchoPreviewBuffer(AudioOutUnit* u) {
    if (!u || !u->pu_Project) return 0;
    int16_t* out = NextPreviewDeviceBuffer(u);
    ProjektInfo* pi = u->pu_Project;
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (out && si && si->si_Channels > 0) {
        const int32_t c = si->si_Channels;
        const int64_t start = int64_t{u->pu_RenderPosition} * c;
        // Values, not frames: the end of the sample leaves the rest of the buffer silent.
        const int32_t projectChannels = c == 2 || u->pu_Channels == 2 ? 2 : 1;
        const int64_t bufferFrames = u->pu_BufferBytes / (2 * projectChannels);
        const int64_t count = std::max<int64_t>(0, std::min<int64_t>(bufferFrames * c, si->si_Size - start));
        if (count > 0 && start + count <= INT32_MAX) {
            SampleInfo* second = c == 1 ? NextOf(si) : nullptr;
            // The dialog prepares the delay line under PlayLock: not while this block uses it.
            PlayLock lock;
            ProcessEchoBlocks(si, second, nullptr, nullptr, static_cast<int32_t>(start),
                              static_cast<int32_t>(start + count), static_cast<int32_t>(start),
                              static_cast<int32_t>(std::min<int64_t>(si->si_Size, INT32_MAX)), projectChannels, out);
        }
    }
    u->pu_RenderPosition += u->pu_Frames;
    return 1;
}
