// Output block rendering of wave projects.
#include "audio/render/RenderBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/devices/Converters.h"
#include "audio/render/LevelMeters.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/kernels/SampleKernels.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderMeters.h"
#include "engine/samples/Samples.h"
#include "engine/samples/SampleStorage.h"
#include "engine/files/WaveFile.h"

namespace {

// Used by RenderOutputBlock to leave a track's meter slot alone while recording runs. Either of
// the two flag bits is enough, and a host that has not set the recordingActive hook counts as not
// recording.
bool RecordingTrack(const SampleInfo* t) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.recordingActive && h.recordingActive() && (t->si_TrackFlags & 0x10000100u);
}

// Walks the list from its head, so each lookup costs time in proportion to the index. A negative
// index or one past the last track gives nullptr, which callers must expect.
SampleInfo* TrackAt(ProjektInfo* pi, int32_t index) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}

// Converts `count` 16-bit values to the unit's format at value `offset` of dest.
void Store16As(int32_t format, uint8_t* dest, int32_t offset, const int16_t* v, int32_t count) {
    // The offset counts single values, not frames or bytes, so each case scales it by its own
    // sample width: offset 10 is byte 20 in format 0 and byte 30 in format 4. A format outside
    // these four writes nothing.
    switch (format) {
        case 0: std::memcpy(dest + 2 * static_cast<size_t>(offset), v, 2 * static_cast<size_t>(count)); break;
        case 4: ShortToInt24(dest + 3 * static_cast<size_t>(offset), v, count); break;
        case 5: ShortToInt32(reinterpret_cast<int32_t*>(dest) + offset, v, count); break;
        case 16: ShortToFloat(reinterpret_cast<float*>(dest) + offset, v, count); break;
    }
}

void StoreFloatAs(AudioOutUnit* u, int32_t channels, uint8_t* dest, int32_t offset, const float* v, int32_t count) {
    // Each channel has its own dither object. Passing no right one is how the converters are told
    // that the values belong to a single channel.
    CPOWrDither* left = u->pu_Dither[0];
    CPOWrDither* right = channels == 2 ? u->pu_Dither[1] : nullptr;
    switch (u->pu_Format) {
        case 0: FloatToShortDither(reinterpret_cast<int16_t*>(dest) + offset, v, count, left, right); break;
        case 4: ConvertFloatBlockForOutput(dest, v, offset, 0, count, left, right, 0); break;
        case 5: FloatToInt32Dither(reinterpret_cast<int32_t*>(dest), v, offset, 0, count, left, right, 0); break;
        case 16: std::memcpy(reinterpret_cast<float*>(dest) + offset, v, 4 * static_cast<size_t>(count)); break;
    }
}

// Converts n values of a track's width (1 = 8-bit signed in memory, unsigned in files).
void ConvertValues(AudioOutUnit* u, const SampleInfo* t, const uint8_t* src, int32_t n, bool fromFile, uint8_t* dest,
                   int32_t offset) {
    const int32_t width = t->si_ElementBytes;
    // The clamp keeps the shifts below between 0 and 15 whatever bit depth the sample record
    // holds.
    const int32_t bits = std::clamp(t->si_Bits, 1, 16);
    if (width == 4) {
        StoreFloatAs(u, TrackChannels(t), dest, offset, reinterpret_cast<const float*>(src), n);
        return;
    }
    // Kept per thread so that its storage is reused from block to block; resize allocates only
    // when a block is larger than those before it.
    static thread_local std::vector<int16_t> tmp;
    tmp.resize(static_cast<size_t>(n));
    if (width == 1) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = fromFile ? static_cast<int32_t>(src[i]) - 128 : static_cast<int8_t>(src[i]);
            // Scales up to the full 16-bit range: an 8-bit value of 100 becomes 100 * 256 = 25600.
            // It multiplies rather than shifts because x may be negative.
            tmp[static_cast<size_t>(i)] = static_cast<int16_t>(x * (1 << (16 - std::min(bits, 8))));
        }
    } else {
        std::memcpy(tmp.data(), src, 2 * static_cast<size_t>(n));
        // Samples of fewer than 16 bits held in two bytes are raised to full scale, so a 12-bit
        // value is multiplied by 16.
        if (bits < 16)
            for (int16_t& x : tmp) x = static_cast<int16_t>(x * (1 << (16 - bits)));
    }
    Store16As(u->pu_Format, dest, offset, tmp.data(), n);
}

// Takes frames and turns them into values for MoveFrames, which is why the channel count is
// applied to the length and to both positions.
void CopyFrames(AudioOutUnit* u, int32_t trackIndex, int32_t to, int32_t from, int32_t frames) {
    SampleInfo* t = TrackAt(u->pu_Project, u->pu_FirstTrack + trackIndex);
    const int32_t c = t ? TrackChannels(t) : 1;
    MoveFrames(u, u->pu_TrackBuffers[trackIndex], frames * c, from * c, to * c);
}

// Capped at kMaxUnitTracks, so loops over the result stay inside pu_TrackBuffers even when the
// unit spans more tracks. An end before the first track gives a negative count, and such loops
// then do nothing.
int32_t TrackCount(const AudioOutUnit* u) { return std::min(u->pu_EndTrack - u->pu_FirstTrack, kMaxUnitTracks); }

void PeakFloatStereo(const float* b, int32_t samples, int32_t* left, int32_t* right) {
    float l = 0, r = 0;
    // The count is of interleaved values, not frames; the i + 1 test drops an unpaired last value
    // instead of reading past the end.
    for (int32_t i = 0; i + 1 < samples; i += 2) {
        l = std::max(l, std::fabs(b[i]));
        r = std::max(r, std::fabs(b[i + 1]));
    }
    *left = static_cast<int32_t>(l * 32768.0f);
    *right = static_cast<int32_t>(r * 32768.0f);
}

}  // namespace

int32_t UnitSampleBytes(const AudioOutUnit* u) { return u->pu_Format == 4 ? 3 : (u->pu_Format == 0 ? 2 : 4); }

// A null track counts as mono, so callers can pass the result of TrackAt without checking it
// first.
int32_t TrackChannels(const SampleInfo* t) { return t && (t->si_Flags & SF_STEREO) ? 2 : 1; }

void WriteBackPlayedPages(ProjektInfo* pi) {
    if (!pi) return;
    if (pi->pi_Kind == 1) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        // The first track stands for the whole wave project here: if it is not file-based, no
        // track is written back.
        if (!first || !(first->si_Flags & SF_FILE)) return;
        for (SampleInfo* t = first; t; t = NextOf(t)) WriteAllPagesForSI(pi, t, 0);
        return;
    }
    // Other projects reach their samples through the objects on each track. A sample used by
    // several objects is passed on once for each of them, with no project given.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Sample && (o->ple_Sample->si_Flags & SF_FILE))
                WriteAllPagesForSI(nullptr, o->ple_Sample, 0);
}

// Count, position and offset are all in single values, so a stereo caller doubles its frame
// numbers first. Zero values succeed before the track and destination are even checked, and a MIDI
// track succeeds with the destination left untouched.
int ReadTrackBlock(AudioOutUnit* u, int32_t count, SampleInfo* t, uint8_t* dest, int64_t position, int32_t offset) {
    if (!u || !u->pu_Project) return 0;
    if (count == 0) return 1;
    if (!t || !dest) return 0;
    if (t->si_Flags & SF_MIDI) return 1;
    const int32_t width = t->si_ElementBytes;
    if (width != 1 && width != 2 && width != 4) return 0;
    if (t->si_Flags & SF_FILE) {
        // Sized in 64 bits and with at least two bytes per value, plus 2048 spare. The same size
        // and category must go back to MyGlobalFree, on the failure path as well.
        const int64_t bytes = static_cast<int64_t>(std::max(width, 2)) * count + 2048;
        auto* scratch = static_cast<uint8_t*>(MyGlobalAlloc(bytes, 12));
        if (!scratch) return 0;
        const int64_t got = ReadSampleData(t, scratch, position * width, static_cast<int64_t>(width) * count, 0, 0);
        if (got < 0) {
            MyGlobalFree(scratch, bytes, 12);
            return 0;
        }
        ConvertValues(u, t, scratch, count, true, dest, offset);
        MyGlobalFree(scratch, bytes, 12);
        return 1;
    }
    // A sample in memory is a list of blocks, each covering the values from be_First up to but not
    // including be_End. The loop copies from one block to the next: with position 900, count 300
    // and a block ending at 1000, it takes 100 values there and 200 from the following block.
    BlockEntry* be = FindBlockEntry(t, position);
    int32_t remaining = count;
    while (remaining > 0) {
        if (!be) return 0;
        // When position already lies at or beyond the block's end the difference is zero or
        // negative; held at 0, it makes the loop simply step to the next block. Running out of
        // blocks with values still to read is a failure.
        const int64_t n64 = std::max<int64_t>(0, std::min<int64_t>(be->be_End - position, remaining));
        const int32_t n = static_cast<int32_t>(n64);
        if (n > 0 && be->be_Memory)
            ConvertValues(u, t, be->be_Memory + (position - be->be_First) * width, n, false, dest, offset);
        position += n;
        offset += n;
        remaining -= n;
        if (remaining > 0) be = NextOf(be);
    }
    return 1;
}

// Reads the same stretch of the project for each track of the unit, scaling frames to values by
// that track's own channel count. It moves the write offset but leaves pu_ReadPosition to the
// caller, which decides whether to advance, step back or wrap.
int ReadTrackBlocks(AudioOutUnit* u, int32_t frames) {
    for (int32_t i = 0; i < TrackCount(u); ++i) {
        SampleInfo* t = TrackAt(u->pu_Project, u->pu_FirstTrack + i);
        const int32_t c = TrackChannels(t);
        if (!ReadTrackBlock(u, frames * c, t, u->pu_TrackBuffers[i], static_cast<int64_t>(u->pu_ReadPosition) * c,
                            u->pu_WriteOffset * c))
            return 0;
    }
    // Advanced once, after the loop, because the tracks all write at the same frame offset. A
    // failed read returns before this and leaves the offset unchanged.
    u->pu_WriteOffset += frames;
    return 1;
}

// Despite the name, count and index are in single values; callers multiply frames by the channel
// count.
void ClearFrames(AudioOutUnit* u, uint8_t* buffer, int32_t count, int32_t index) {
    if (!buffer || count <= 0) return;
    const int32_t b = UnitSampleBytes(u);
    // All-zero bytes mean silence in the signed integer formats and in float alike, so no case per
    // format is needed.
    std::memset(buffer + static_cast<size_t>(index) * b, 0, static_cast<size_t>(count) * b);
}

// Moves the write offset just as a real read does, so a caller that needs the number of audible
// frames must take it before padding.
void PadTrackBuffersWithSilence(AudioOutUnit* u, int32_t frames) {
    if (frames <= 0) return;
    for (int32_t i = 0; i < TrackCount(u); ++i) {
        const int32_t c = TrackChannels(TrackAt(u->pu_Project, u->pu_FirstTrack + i));
        ClearFrames(u, u->pu_TrackBuffers[i], frames * c, u->pu_WriteOffset * c);
    }
    u->pu_WriteOffset += frames;
}

void MoveFrames(AudioOutUnit* u, uint8_t* buffer, int32_t count, int32_t from, int32_t to) {
    if (!buffer || count <= 0) return;
    const int32_t b = UnitSampleBytes(u);
    // Loop copies may pass neighbouring or overlapping stretches, so this must stay memmove;
    // memcpy does not allow overlap.
    std::memmove(buffer + static_cast<size_t>(to) * b, buffer + static_cast<size_t>(from) * b,
                 static_cast<size_t>(count) * b);
}

// The 64-bit frame count fills the first two 32-bit words of the stamp and the position the third.
// Copying by bytes avoids reading a 64-bit value through a pointer to 32-bit words;
// AddPlayPositionStamp writes the same layout.
int64_t StampFrames(const PeakPositionListEntry* pp) {
    int64_t v;
    std::memcpy(&v, pp->pp_Words, 8);
    return v;
}
int32_t StampPosition(const PeakPositionListEntry* pp) { return pp->pp_Words[2]; }

void AddPlayPositionStamp(int32_t position) {
    if (!GI) return;
    ListAccess la(1);
    if (la.Failed()) return;
    // Drops the oldest stamp before adding a new one, so a reader that falls behind costs old
    // stamps and not growing memory. As the test is "greater than", the queue can settle at
    // kMaxPositionStamps + 1 entries.
    if (GI->gi_PositionQueueCount > kMaxPositionStamps) {
        if (EngineNode* n = RemHead(&GI->gi_PositionQueue, &GI->gi_PositionQueueCount))
            FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
    }
    PeakPositionListEntry* pp = CreatePeakPositionListEntry("OUTPUT", __LINE__);
    if (!pp) return;
    const int64_t frames = GI->gi_DeviceFrameCounter;
    std::memcpy(pp->pp_Words, &frames, 8);
    pp->pp_Words[2] = position;
    AddTail(&GI->gi_PositionQueue, &pp->node, &GI->gi_PositionQueueCount);
}

// Spreads stamps over a stretch of the project so that a reader can relate device time to project
// position. Here position is where the stretch begins in playing direction, and the first stamp is
// queued one step further on. Calls for fewer than 5 frames leave both the queue and the device
// counter alone.
void StampPlayPosition(AudioOutUnit* u, int32_t position, int32_t frames) {
    if (!u || !u->pu_StampFlag || u->pu_DeviceNumber == -1 || OfflineMixdownRunning || !GI) return;
    if (frames < 5) return;
    int32_t stamps = frames < 100 ? 1 : 16;
    int32_t step = frames < 100 ? frames : frames / 16;
    const float s = static_cast<float>(GetUnitPlaybackSpeed(u));
    // Steps are in project frames, the counter in device frames, so the step is divided by the
    // speed. With 1600 frames at speed 2, the 16 stamps lie 100 project frames but 50 device
    // frames apart.
    int32_t delta = s != 0 ? static_cast<int32_t>(step / s) : 0;
    const float a = std::fabs(s);
    if (a <= 0.2f) stamps /= 2;
    if (a <= 0.1f) stamps /= 2;
    AudioEngineHooks& h = GetAudioEngineHooks();
    // When playback nearly stands still or is scrubbed from the keyboard, one stamp repeats the
    // given position and the counter does not move.
    if (a <= 0.05f || (h.keyboardScrubActive && h.keyboardScrubActive())) {
        stamps = 1;
        step = 0;
        delta = 0;
    }
    stamps = std::max(stamps, 1);
    for (int32_t i = 0; i < stamps; ++i) {
        if (s > 0) {
            GI->gi_DeviceFrameCounter += delta;
            position += step;
        } else {
            // At negative speed delta is negative as well, so subtracting it still moves the
            // device counter forward while the position runs backwards.
            GI->gi_DeviceFrameCounter -= delta;
            position -= step;
        }
        AddPlayPositionStamp(position);
    }
}

// Results are on the 16-bit scale for float input, where 1.0 gives 32768. Mono input reports its
// peak on both sides, and a null buffer, an empty block or an unsupported bit depth gives zeros.
void GetBlockPeaks(const void* buffer, int32_t count, int32_t bits, int32_t isFloat, int32_t channels, int32_t* left,
                   int32_t* right) {
    *left = *right = 0;
    if (!buffer || count <= 0) return;
    if (isFloat) {
        if (channels == 1) {
            float m = 0;
            const float* f = static_cast<const float*>(buffer);
            for (int32_t i = 0; i < count; ++i) m = std::max(m, std::fabs(f[i]));
            *left = *right = static_cast<int32_t>(m * 32768.0f);
        } else {
            PeakFloatStereo(static_cast<const float*>(buffer), count, left, right);
        }
        return;
    }
    if (channels == 1) {
        int32_t p = 0;
        if (bits == 16) p = GetPeak16(static_cast<const int16_t*>(buffer), count, nullptr, nullptr);
        else if (bits == 24) p = GetPeak24(static_cast<const uint8_t*>(buffer), count);
        else if (bits == 32) p = GetPeak32(static_cast<const int32_t*>(buffer), count);
        *left = *right = p;
        return;
    }
    // The extremes start inverted so that the first sample replaces them. Negating a minimum of
    // -32768 is fine in 32 bits and gives 32768.
    int32_t maxL = -32768, minL = 32767, maxR = -32768, minR = 32767;
    if (bits == 16) PeakStereo16(static_cast<const int16_t*>(buffer), count, &maxL, &minL, &maxR, &minR);
    else if (bits == 24) PeakStereo24(static_cast<const uint8_t*>(buffer), count, &maxL, &minL, &maxR, &minR);
    else if (bits == 32) PeakStereo32(static_cast<const int32_t*>(buffer), count, &maxL, &minL, &maxR, &minR);
    else return;
    *left = std::max(maxL, -minL);
    *right = std::max(maxR, -minR);
}

// Clears one channel of an interleaved stereo buffer in place. Without a buffer argument it works
// on the unit's first track buffer.
void SilenceMaskedChannel(ProjektInfo* pi, AudioOutUnit* u, uint8_t* buffer) {
    if (!pi || !u) return;
    const uint32_t mask = pi->pi_OutputChannelMask;
    if (!(mask & 0x1800u)) return;
    if (!buffer) buffer = u->pu_TrackBuffers[0];
    if (!buffer) return;
    const int32_t b = UnitSampleBytes(u);
    // Bit 0x800 selects the second channel and wins if both bits are set; 0x1000 alone selects the
    // first.
    const int32_t at = (mask & 0x800u) ? 1 : 0;
    for (int32_t i = 0; i < u->pu_Frames; ++i) std::memset(buffer + (2 * static_cast<size_t>(i) + at) * b, 0, static_cast<size_t>(b));
}

// Fills the track buffers with pu_CurrentFrames frames, which is more or less than the device
// block under varispeed. The ring and destination arguments are unused: the data stays in the
// track buffers until RenderOutputBlock combines them.
int FillWaveBlockForward(AudioOutUnit* u, int32_t, uint8_t*) {
    const int32_t Np = u->pu_CurrentFrames;
    u->pu_AudibleFrames = Np;
    if (u->pu_EndState) {
        u->pu_AudibleFrames = 0;
        PadTrackBuffersWithSilence(u, Np);
        return 1;
    }
    for (;;) {
        const int32_t available = u->pu_RangeEnd - u->pu_ReadPosition;
        const int32_t needed = Np - u->pu_WriteOffset;
        // Strictly greater on purpose: a block that ends exactly at the range end goes on to the
        // code below, so the wrap or the one-shot stop happens now and not one block late.
        if (available > needed) {
            if (!ReadTrackBlocks(u, needed)) return 0;
            u->pu_ReadPosition += needed;
            StampPlayPosition(u, u->pu_ReadPosition - Np, Np);
            return 2;
        }
        if (available > 0) {
            if (!ReadTrackBlocks(u, available)) return 0;
            // ReadTrackBlocks did not move the read position, so it still names the first frame of
            // this last piece of the range.
            StampPlayPosition(u, u->pu_ReadPosition, available);
        }
        const int32_t rest = Np - u->pu_WriteOffset;
        // A pending range change is taken up at the range end. The flag is cleared first, so it
        // acts once, and the loop length below is worked out from the updated range.
        if (u->pu_PlayFlags & 0x40) {
            u->pu_PlayFlags &= ~0x40u;
            if (!UpdatePlaybackRange(u, nullptr)) return 0;
        }
        if (u->pu_PlayFlags & 0x800) {
            // Playback moves on to another range: the flags are replaced as a whole, which also
            // clears 0x800, and the loop then fills the rest of this block from the new range. If
            // the update sets the end state instead, the rest becomes silence.
            u->pu_ReadPosition = -1;
            u->pu_PlayFlags = 0x100;
            if (!UpdatePlaybackRange(u, nullptr)) return 0;
            if (u->pu_EndState == 0) continue;
            PadTrackBuffersWithSilence(u, Np - u->pu_WriteOffset);
            return 1;
        }
        if (u->pu_PlayFlags & kOneShotPlayModes) {
            OneShotEnded = 1;
            u->pu_EndState = 1;
            // Must be taken before the padding, which moves the write offset on to the end of the
            // block.
            u->pu_AudibleFrames = u->pu_WriteOffset;
            PadTrackBuffersWithSilence(u, rest);
            return 1;
        }
        OneShotEnded = 0;
        const int32_t L = u->pu_RangeEnd - u->pu_RangeStart;
        // Guards the division below and a loop that would make no progress on an empty range.
        if (L <= 0) return 0;
        u->pu_ReadPosition = u->pu_RangeStart;
        const int32_t k = rest / L;
        if (k == 0) {
            if (!ReadTrackBlocks(u, rest)) return 0;
            StampPlayPosition(u, u->pu_RangeStart, rest);
            u->pu_ReadPosition = u->pu_RangeStart + rest;
            return 1;
        }
        const int32_t o = u->pu_WriteOffset;
        // The loop range fits into the rest at least once, so it is read once and then repeated by
        // copying. With a block of 1000, 100 frames written and a range of 200, the read fills 100
        // to 300, copies start at 300, 500, 700 and 900, and the last is cut to 100 frames.
        if (!ReadTrackBlocks(u, L)) return 0;
        for (int32_t i = 0; i < TrackCount(u); ++i)
            for (int32_t f = o + L; f < o + rest; f += L) CopyFrames(u, i, f, f - L, std::min(L, o + rest - f));
        u->pu_WriteOffset = o + rest;
        StampPlayPosition(u, u->pu_RangeStart, rest);
        // The frames of the last, incomplete pass are where the next block goes on: in the example
        // 900 - 4 * 200 = 100 frames into the range.
        u->pu_ReadPosition = u->pu_RangeStart + rest - k * L;
        return 1;
    }
}

// The buffers are filled in ascending order and RenderOutputBlock reverses the finished block.
// What is heard first therefore lies at the end of the buffer, and each wrap is written in front
// of it.
int FillWaveBlockReverse(AudioOutUnit* u, int32_t, uint8_t*) {
    const int32_t Np = u->pu_CurrentFrames;
    u->pu_AudibleFrames = Np;
    if (u->pu_EndState) {
        u->pu_AudibleFrames = 0;
        PadTrackBuffersWithSilence(u, Np);
        return 1;
    }
    const int32_t available = u->pu_ReadPosition - u->pu_RangeStart;
    if (available >= Np) {
        StampPlayPosition(u, u->pu_ReadPosition, Np);
        // Moved down before reading, because the read runs upwards from the lower end of the
        // stretch.
        u->pu_ReadPosition -= Np;
        if (!ReadTrackBlocks(u, Np)) return 0;
        return 2;
    }
    u->pu_ReadPosition = u->pu_RangeStart;
    StampPlayPosition(u, u->pu_RangeStart + available, available);
    // The remaining frames above the range start are heard first, so they go to the tail of the
    // block.
    u->pu_WriteOffset = Np - available;
    if (available > 0 && !ReadTrackBlocks(u, available)) return 0;
    const int32_t rest = Np - available;
    if (u->pu_PlayFlags & 0x08) {
        u->pu_EndState = 1;
        u->pu_AudibleFrames = available;
        // The silence is heard after the audio, so before the reversal it belongs at the front of
        // the buffer.
        u->pu_WriteOffset = 0;
        PadTrackBuffersWithSilence(u, rest);
    } else {
        const int32_t L = u->pu_RangeEnd - u->pu_RangeStart;
        if (L <= 0) return 0;
        const int32_t k = rest / L;
        if (k == 0) {
            u->pu_WriteOffset = 0;
            StampPlayPosition(u, u->pu_RangeEnd, rest);
            u->pu_ReadPosition = u->pu_RangeEnd - rest;
            if (!ReadTrackBlocks(u, rest)) return 0;
        } else {
            // The range is read once, directly below the part already written, and repeated
            // downwards. With a block of 1000, 100 frames available and a range of 200, it lands
            // at 700 to 900 and copies go to 500, 300 and 100; the last one is cut to the 100
            // frames from 0.
            const int32_t top = Np - available - L;
            u->pu_WriteOffset = top;
            u->pu_ReadPosition = u->pu_RangeStart;
            if (!ReadTrackBlocks(u, L)) return 0;
            for (int32_t i = 0; i < TrackCount(u); ++i)
                for (int32_t f = top - L; f > -L; f -= L) {
                    const int32_t from = std::max(f, 0);
                    CopyFrames(u, i, from, from + L, f + L - from);
                }
            // Continues below the range end by the length of the incomplete pass: in the example
            // 900 - 4 * 200 = 100 frames below it.
            u->pu_ReadPosition = u->pu_RangeEnd + k * L - rest;
        }
    }
    // Unlike in the forward fill, a pending range change is taken up after the block is complete,
    // so the wrap above still uses the old range.
    if (u->pu_PlayFlags & 0x40) {
        u->pu_PlayFlags &= ~0x40u;
        if (!UpdatePlaybackRange(u, nullptr)) return 0;
    }
    return 1;
}

// The clicks go straight into 16-bit and float device buffers; for the integer
// formats of 24 and 32 bits they are mixed as floats and added with clipping.
static void MixWaveBlockMetronome(AudioOutUnit* u, uint8_t* device, int32_t frames, int32_t position, double speed) {
    RenderFlowHooks& flow = GetRenderFlowHooks();
    if (!flow.mixMetronome || !device || frames <= 0) return;
    if (u->pu_Format == 0 || u->pu_Format == 16) {
        flow.mixMetronome(u->pu_Project, device, frames, position, u->pu_Format == 0 ? 1 : 0, speed);
        return;
    }
    if (u->pu_Format != 4 && u->pu_Format != 5) return;
    // The render thread's own buffer, kept from block to block: no allocation per block.
    thread_local std::vector<float> clicks;
    // Zeroed for each block since the buffer still holds the previous clicks. Two values per
    // frame, as the caller mixes clicks into stereo buffers alone.
    clicks.assign(static_cast<size_t>(frames) * 2, 0.0f);
    flow.mixMetronome(u->pu_Project, clicks.data(), frames, position, 0, speed);
    for (size_t i = 0; i < clicks.size(); ++i) {
        if (clicks[i] == 0.0f) continue;
        if (u->pu_Format == 4) {
            uint8_t* p = device + i * 3;
            // The three little-endian bytes are placed in the upper part of the word and shifted
            // back down so that the sign is extended: FF FF FF becomes -1.
            int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24) >> 8;
            const double sum = std::clamp(v + std::round(clicks[i] * 8388608.0), -8388608.0, 8388607.0);
            v = static_cast<int32_t>(sum);
            p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
        } else {
            // The sum is formed in double, which holds 32-bit integers exactly, and is clamped
            // before the conversion back, so loud clicks clip and do not wrap round.
            auto* p = reinterpret_cast<int32_t*>(device) + i;
            *p = static_cast<int32_t>(std::clamp(*p + std::round(clicks[i] * 2147483648.0), -2147483648.0, 2147483647.0));
        }
    }
}

// Returns 0 on failure. For a wave project the order matters: fill the track buffers, mask, meter,
// combine into one buffer, reverse, resample, then mix clicks and sum to mono on the device data.
int RenderOutputBlock(AudioOutUnit* u, int convert, int32_t ring, int32_t a, int32_t b) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    const int32_t N = u->pu_Frames;
    u->pu_CurrentFrames = N;
    u->pu_WriteOffset = 0;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // Steps through the device buffers in a circle; with three buffers the order is 0, 1, 2, 0. A
    // negative index starts at 0.
    u->pu_CurrentBuffer = (u->pu_CurrentBuffer + 1 >= count || u->pu_CurrentBuffer < 0) ? 0 : u->pu_CurrentBuffer + 1;
    // Kept because the fill moves the read position by the frames it fetched, while varispeed
    // later reports how many were really used.
    const int32_t P0 = u->pu_ReadPosition;
    AudioEngineHooks& hooks = GetAudioEngineHooks();
    if (pi->pi_Kind != 1) {
        // An arrangement's block goes to the device whole: the one-shot end trim of a
        // wave project's last block, left on a unit the wave project played on before,
        // must not cut this project's last block.
        u->pu_Direct = 0;
        u->pu_AudibleFrames = N;
        return hooks.renderVirtualProjektBlock ? hooks.renderVirtualProjektBlock(u, ring, a, b) : 0;
    }
    if (hooks.projectDisplayFlags && (hooks.projectDisplayFlags(pi) & DISPLAY_METERS) && ring >= 0 &&
        ring < kMaxUnitBuffers) {
        for (int32_t i = 0; i < TrackCount(u); ++i) {
            SampleInfo* t = TrackAt(pi, u->pu_FirstTrack + i);
            if (!t || RecordingTrack(t)) continue;
            if (TrackExtInfo* te = GetTrackExtInfo(t, 1)) te->te_MeterSlots[ring] = 0;
        }
    }
    // The factor in 16.16 fixed point, truncated; beyond four times the buffers cannot hold a block.
    double f = std::trunc(GetUnitPlaybackSpeed(u) * 65536.0) / 65536.0;
    f = std::clamp(f, -4.0, 4.0);
    LastVarispeedFactor = f;
    const double af = std::fabs(f);
    const int32_t S = static_cast<int32_t>(af * 65536.0);
    uint8_t* device = u->pu_Data[u->pu_CurrentBuffer];
    uint8_t* dest;
    int32_t R = N;
    VarispeedState* state = u->pu_Format == 0 ? &u->pu_Varispeed16 : &u->pu_VarispeedOther;
    // True for normal speed in both directions, as S comes from the absolute factor. The block is
    // then built straight in the device buffer, without the varispeed buffer between.
    u->pu_Direct = S == 65536;
    if (u->pu_Direct) {
        dest = device;
    } else {
        if (u->pu_Format == 0 || u->pu_Format == 4 || u->pu_Format == 5 || u->pu_Format == 16)
            u->pu_CurrentFrames = static_cast<int32_t>((static_cast<int64_t>(N) * S + state->vs_Phase) / 65536);
        R = u->pu_CurrentFrames;
        // One frame more than expected is fetched for the resampler; R keeps the expected number
        // for the comparison with D below.
        u->pu_CurrentFrames = R + 1;
        dest = u->pu_VarispeedBuffer;
    }
    // Counts stereo values with a little slack, so half of it covers the extra frame: 1000 frames
    // at 1.5 give 3004 values, or 1502 frames, for the 1501 fetched.
    const int32_t W = static_cast<int32_t>(af * N * 2 + 4);
    const int result = (pi->pi_PlayModeWord & 0x10) ? FillWaveBlockReverse(u, ring, dest)
                                                     : FillWaveBlockForward(u, ring, dest);
    if (result == 0 || !dest) return 0;
    // Done before the peaks are taken, so the meters show the masked channel as silent.
    SilenceMaskedChannel(pi, u, nullptr);
    int32_t left = 0, right = 0;
    GetBlockPeaks(u->pu_TrackBuffers[0], N, u->pu_Bits, u->pu_Format == 16, u->pu_Channels, &left, &right);
    if (hooks.queueMeterEntry) hooks.queueMeterEntry(u, u->pu_BlockTime[0], u->pu_BlockTime[1], left, right);
    if (hooks.feedOsciLevels) hooks.feedOsciLevels(left, right, N);
    if (!convert) return 1;
    const int32_t bytes = UnitSampleBytes(u);
    const int32_t tracks = TrackCount(u);
    SampleInfo* first = TrackAt(pi, u->pu_FirstTrack);
    if (tracks == 1) {
        const int32_t c = TrackChannels(first);
        // The 20 spare bytes leave room for the extra varispeed frame, which takes at most 8; the
        // copy below is still capped at the size of the track buffer.
        const size_t n = static_cast<size_t>(af * bytes * c * N + 20);
        std::memcpy(dest, u->pu_TrackBuffers[0], std::min<size_t>(n, static_cast<size_t>(u->pu_TrackBufferBytes)));
    } else if (tracks >= 2 && !(first && (first->si_Flags & SF_STEREO))) {
        const int32_t frames = W / 2;
        switch (u->pu_Format) {
            case 0:
                Interleave16(reinterpret_cast<int16_t*>(u->pu_TrackBuffers[0]),
                             reinterpret_cast<int16_t*>(u->pu_TrackBuffers[1]), reinterpret_cast<int16_t*>(dest), W);
                break;
            case 4: InterleaveInt24(dest, u->pu_TrackBuffers[0], u->pu_TrackBuffers[1], frames); break;
            default:
                InterleaveInt32(reinterpret_cast<int32_t*>(dest), reinterpret_cast<int32_t*>(u->pu_TrackBuffers[0]),
                                reinterpret_cast<int32_t*>(u->pu_TrackBuffers[1]), frames);
                break;
        }
    }
    // Must follow the interleaving, since it reverses whole frames of the combined block,
    // including the extra one.
    if (pi->pi_PlayModeWord & 0x10)
        ReverseFramesOfFormat(u->pu_Format, dest, u->pu_CurrentFrames * u->pu_Channels, u->pu_Channels);
    if (!u->pu_Direct) {
        const int32_t D = RunVarispeed(state, u->pu_Format, device, dest, 2 * N, af, u->pu_Channels);
        // Replaces the fill's estimate with the frames actually consumed, so rounding does not
        // build up over many blocks. After a wrap or range end the fill has already set the
        // position, and P0 plus or minus D would lead out of the range.
        if (result == 2) u->pu_ReadPosition = (pi->pi_PlayModeWord & 0x10) ? P0 - D : P0 + D;
        if (D != R && hooks.showStatusText) {
            char text[64];
            std::snprintf(text, sizeof text, "%ld %ld ", static_cast<long>(D), static_cast<long>(R));
            hooks.showStatusText(text);
        }
    }
    // The audio metronome is heard with a wave project as with an arrangement, on a
    // stereo device buffer, never in a mixdown.
    if (convert && ring >= 0 && !OfflineProcessing && u->pu_DeviceNumber != -1 && u->pu_Channels == 2)
        MixWaveBlockMetronome(u, device, N, P0, f);
    // Comes after the metronome, so the clicks are summed too. The count is in 16-bit values,
    // rounded down to whole stereo frames of 4 bytes.
    if ((pi->pi_Flags & 0x40u) && u->pu_Format == 0)
        MonoSum16(reinterpret_cast<int16_t*>(device), u->pu_BufferBytes / 4 * 2);
    return 1;
}
