/*
 * Converts blocks of input data to the number format of their target and appends them.
 * WriteRecordData decides whether a block is dropped, refused or written, then passes it to
 * WriteRecordMono, which keeps the block whole, or to WriteRecordStereo, which splits it into one
 * sample per channel. Both convert in the unit's work buffers and hand the result to WriteTarget.
 * A channel's file position and counters move on just after its write succeeded, so the next block
 * joins the last accepted one. A result of 0 means that the block was refused or that recording
 * should not go on.
 */
#include "audio/RecordWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AudioUnits.h"
#include "audio/PlayState.h"
#include "audio/RecordCache.h"
#include "audio/RecordConvert.h"
#include "audio/RecordUnits.h"
#include "engine/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/Samples.h"
#include "engine/VPointer.h"

namespace {

// Maps 16-bit values to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
constexpr float kScale15 = 1.0f / 32768.0f;

bool IsFileTarget(const AudioInUnit* u) { return (u->ru_Format & 0x2u) != 0; }

// The block's values for the target: 16-bit values (in place, or the upper 16 bits
// of wider data into the work buffer) or floats in the work buffer. Returns the
// data and sets the byte count.
const uint8_t* ConvertOne(AudioInUnit* u, const uint8_t* data, int32_t bytes, bool toFloat, int32_t* outBytes) {
    const int32_t bps = std::max(1, u->ru_BytesPerSample);
    const int32_t values = bytes / bps;
    if (!toFloat) {
        if (bps == 2) {
            *outBytes = values * 2;
            // No copy is made: the result is the caller's own block and is valid just as long.
            return data;
        }
        // The work buffer must hold the whole converted block: 2 bytes for each value here, 4 in
        // the float branch.
        auto* out = reinterpret_cast<int16_t*>(u->ru_Work[0]);
        if (bps == 3) Int24To16(out, data, bytes);
        else Int32To16(out, data, bytes);
        *outBytes = values * 2;
        return u->ru_Work[0];
    }
    auto* out = reinterpret_cast<float*>(u->ru_Work[0]);
    if (bps == 2) {
        for (int32_t i = 0; i < values; ++i) {
            int16_t v;
            // Copied bytewise, since the block needn't be aligned for int16_t.
            std::memcpy(&v, data + 2 * i, 2);
            out[i] = static_cast<float>(v) * kScale15;
        }
    } else if (bps == 3) {
        Int24ToFloat(out, data, bytes);
    } else {
        Int32ToFloat(out, data, bytes);
    }
    *outBytes = values * 4;
    return u->ru_Work[0];
}

// Hands one channel's block to its target: the record cache for a file target,
// the memory sample otherwise. 0 when refused.
int WriteTarget(AudioInUnit* u, int k, const uint8_t* data, int32_t bytes) {
    SampleInfo* si = u->ru_SI[k];
    if (IsFileTarget(u)) {
        // The cache takes the byte position in two halves: 0x100000010 goes in as low part 0x10
        // and high part 1.
        const int64_t pos = u->ru_FilePos[k];
        return AddToRecordCache(u, si, data, bytes, static_cast<uint32_t>(pos & 0xFFFFFFFF),
                                static_cast<int32_t>(pos >> 32));
    }
    if (u->ru_Format & 0x1u) return WriteRamSample(si, data, bytes, u->ru_FilePos[k]);
    return 0;
}

// ru_Silence has two phases. Below 0 it counts down over blocks with an average above 500, and
// past 8 seconds of them (384000 samples at 48000) it becomes 0. From 0 up it counts the samples
// since the last block with a peak above 1399.
void UpdateSilence(AudioInUnit* u, bool toFloat, const uint8_t* data, int32_t bytes, int32_t samples) {
    int32_t peak = 0, average = 0;
    if (toFloat) PeakAverageFloat(reinterpret_cast<const float*>(data), bytes / 4, &peak, &average);
    else PeakAverage16(reinterpret_cast<const int16_t*>(data), bytes / 2, &peak, &average);
    if (u->ru_Silence < 0) {
        if (average > 500) u->ru_Silence -= samples;
        if (u->ru_Silence < -8 * u->ru_Rate) u->ru_Silence = 0;
    } else {
        u->ru_Silence = peak > 1399 ? 0 : u->ru_Silence + samples;
    }
}

// True when the channel has no sample to write to; the reason goes to the crash log.
bool MissingTarget(const AudioInUnit* u, int k) {
    if (u->ru_SI[k]) return false;
    WriteCrashLog(k == 0 ? "Record Abort - RU->ru_SI[0]==0" : "Record Abort - RU->ru_SI[1]==0", false);
    return true;
}

}  // namespace

bool RecordTargetIsFloat(const AudioInUnit* u, const SampleInfo* si) {
    return si && si->si_Bits > 16 && !CdDatTo16Bit && u;
}

void SplitStereo16(int16_t* left, int16_t* right, const uint8_t* in, int32_t bytes) {
    const int32_t frames = bytes / 4;
    for (int32_t f = 0; f < frames; ++f) {
        std::memcpy(&left[f], in + 4 * f, 2);
        std::memcpy(&right[f], in + 4 * f + 2, 2);
    }
}

// The average is the mean of the peaks of groups of 128 values, not of the values themselves: 256
// values with group peaks 1000 and 3000 give peak 3000 and average 2000. The last group may be
// shorter, and no values give 0 for both.
void PeakAverage16(const int16_t* values, int32_t count, int32_t* peak, int32_t* average) {
    int64_t sum = 0;
    int32_t top = 0, groups = 0;
    for (int32_t g = 0; g < count; g += 128, ++groups) {
        int32_t p = 0;
        // The value is widened before abs, so -32768 becomes 32768 and is then held at 32767.
        for (int32_t i = g; i < std::min(count, g + 128); ++i) p = std::max(p, std::min(32767, std::abs(int32_t{values[i]})));
        top = std::max(top, p);
        sum += p;
    }
    if (peak) *peak = top;
    if (average) *average = groups ? static_cast<int32_t>(sum / groups) : 0;
}

void PeakAverageFloat(const float* values, int32_t count, int32_t* peak, int32_t* average) {
    int64_t sum = 0;
    int32_t top = 0, groups = 0;
    for (int32_t g = 0; g < count; g += 128, ++groups) {
        float p = 0.0f;
        for (int32_t i = g; i < std::min(count, g + 128); ++i) p = std::max(p, std::fabs(values[i]));
        // Brings floats to the 16-bit scale, so the limits in UpdateSilence fit both forms: 1.0
        // becomes 32512, and louder values are held at 32767.
        const int32_t v = static_cast<int32_t>(std::min(p * 32512.0f, 32767.0f));
        top = std::max(top, v);
        sum += v;
    }
    if (peak) *peak = top;
    if (average) *average = groups ? static_cast<int32_t>(sum / groups) : 0;
}

// The position is in bytes, the sample's size in values. With 2-byte elements, 200 bytes at
// position 1000 fill values 500 to 599, and the sample grows first if it is shorter than 600.
// Other widths than 2 and 4 are refused.
int WriteRamSample(SampleInfo* si, const void* data, int32_t bytes, int64_t position) {
    if (!si || bytes < 0) return 0;
    const int32_t width = si->si_ElementBytes;
    if (width != 2 && width != 4) return 0;
    const int64_t end = (position + bytes) / width;
    if (end > si->si_Size && !SetSampleSizeAdd(si, end, 1)) return 0;
    VPointer* vp = CreateSamplePointer(si, position / width, VP_WRITE, "RECORD", __LINE__, 1);
    if (!vp) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < bytes / width; ++i) {
        if (width == 2) {
            int16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            // 16-bit values are passed on in their own range, not scaled to 1.0.
            WritePointerValue(vp, static_cast<float>(v));
        } else {
            float v;
            std::memcpy(&v, p + 4 * i, 4);
            WritePointerValue(vp, v);
        }
    }
    DeleteVPointer(vp);
    return 1;
}

int WriteRecordData(AudioInUnit* u, const uint8_t* data, int32_t bytes) {
    if (!u || !data) return 0;
    // The result is 1, so for the caller a paused block looks like a written one.
    if (Recording && RecordPaused) return 1;  // the block is dropped
    const EngineSettings& s = GetEngineSettings();
    const double speed = GetPlaybackSpeed();
    // With the setting on, the rate follows the playback speed inversely: speed 2.0 halves the
    // factor. Speed 0 is left out to avoid the division.
    RecordRateFactor = RecordResampleFactor * ((s.Flags & 0x400000u) && speed != 0.0 ? 1.0 / speed : 1.0);
    if (u->ru_Samples[0] > kRecordSampleLimit || u->ru_Samples[1] > kRecordSampleLimit) {
        WriteCrashLog("Record Abort - 2GB Size", false);
        return 0;
    }
    if (!u->ru_Record[0] && !u->ru_Record[1]) {
        // With no channel to record, just the position moves on, by the frames of a full buffer:
        // 4096 bytes of 16-bit interleaved stereo are 4096 / 2 / 2 = 1024.
        int32_t frames = u->ru_BufferBytes / std::max(1, u->ru_BytesPerSample);
        if (u->ru_Format & 0x80u) frames /= 2;
        if (u->ru_ChannelMode == 2) frames /= 2;
        u->ru_Position += frames;
        return 1;
    }
    const int k = u->ru_Record[1] ? 1 : 0;
    SampleInfo* written = u->ru_SI[k];
    // Bit 0x8 is up just during the write. The pointer is kept, so the same sample gets it lowered
    // again, after a failed write too.
    if (written) written->si_Flags |= 0x8;
    const int r = u->ru_ChannelMode == 1 ? WriteRecordMono(u, data, bytes)
                                         : WriteRecordStereo(u, data, bytes, u->ru_Record[0], u->ru_Record[1]);
    if (written) written->si_Flags &= ~0x8u;
    // Tested after the write, so the block that passes 30 seconds of silence (1323000 samples at
    // 44100) is still recorded.
    if ((s.Flags3 & 0x80000u) && u->ru_Silence > u->ru_Rate * 30) return 0;
    return r;
}

// Writes the block to channel 0 without splitting it; interleaved stereo stays interleaved.
int WriteRecordMono(AudioInUnit* u, const uint8_t* data, int32_t bytes) {
    if (MissingTarget(u, 0)) return 0;
    SampleInfo* si = u->ru_SI[0];
    const bool toFloat = RecordTargetIsFloat(u, si);
    int32_t n = 0;
    const uint8_t* block = ConvertOne(u, data, bytes, toFloat, &n);
    if (!WriteTarget(u, 0, block, n)) return 0;
    const int32_t width = toFloat ? 4 : 2;
    const int32_t values = n / width;
    u->ru_FilePos[0] += n;
    u->ru_Values[0] += values;
    u->ru_Flags |= 0x8;  // data written without a sample growth
    // Two values make one sample of interleaved stereo: 1024 values count as 512.
    const int32_t samples = (u->ru_Format & 0x80u) ? values / 2 : values;
    u->ru_Samples[0] += static_cast<uint32_t>(samples);
    u->ru_Position += samples;
    UpdateSilence(u, toFloat, block, n, samples);
    return 1;
}

// A channel is written when both ru_Record and its write argument are set.
int WriteRecordStereo(AudioInUnit* u, const uint8_t* data, int32_t bytes, int write0, int write1) {
    if (u->ru_Record[0] && MissingTarget(u, 0)) return 0;
    if (!u->ru_Record[0] && u->ru_Record[1] && MissingTarget(u, 1)) return 0;
    // The first recorded channel decides the number format for both.
    SampleInfo* si = u->ru_SI[u->ru_Record[0] ? 0 : 1];
    const bool toFloat = RecordTargetIsFloat(u, si);
    const int32_t bps = std::max(1, u->ru_BytesPerSample);
    const int32_t frames = bytes / (2 * bps);
    // Both buffers are needed even for one recorded channel, because the split fills both sides.
    if (!u->ru_Work[0] || !u->ru_Work[1]) return 0;
    // Split into the two work buffers.
    if (toFloat) {
        auto* l = reinterpret_cast<float*>(u->ru_Work[0]);
        auto* r = reinterpret_cast<float*>(u->ru_Work[1]);
        if (bps == 3) SplitInt24ToFloat(l, r, data, bytes);
        else if (bps == 4) SplitInt32ToFloat(l, r, data, bytes);
        else
            for (int32_t f = 0; f < frames; ++f) {
                int16_t a, b;
                std::memcpy(&a, data + 4 * f, 2);
                std::memcpy(&b, data + 4 * f + 2, 2);
                l[f] = static_cast<float>(a) * kScale15;
                r[f] = static_cast<float>(b) * kScale15;
            }
    } else {
        auto* l = reinterpret_cast<int16_t*>(u->ru_Work[0]);
        auto* r = reinterpret_cast<int16_t*>(u->ru_Work[1]);
        if (bps == 2) {
            SplitStereo16(l, r, data, bytes);
        } else {
            for (int32_t f = 0; f < frames; ++f) {
                // Keeps the upper two bytes of each little-endian value. In a 24-bit frame of 6
                // bytes, left comes from bytes 1 and 2 and right from bytes 4 and 5.
                l[f] = static_cast<int16_t>(data[2 * f * bps + bps - 2] | (data[2 * f * bps + bps - 1] << 8));
                r[f] = static_cast<int16_t>(data[(2 * f + 1) * bps + bps - 2] | (data[(2 * f + 1) * bps + bps - 1] << 8));
            }
        }
    }
    const int32_t width = toFloat ? 4 : 2;
    const int32_t n = frames * width;
    const int want[2] = {write0, write1};
    for (int k = 0; k < 2; ++k) {
        if (!u->ru_Record[k] || !want[k]) continue;
        if (MissingTarget(u, k)) return 0;
        if (!WriteTarget(u, k, u->ru_Work[k], n)) return 0;
        u->ru_FilePos[k] += n;
        u->ru_Values[k] += frames;
        u->ru_Samples[k] += static_cast<uint32_t>(frames);
        u->ru_Flags |= 0x8;
    }
    // Moves once for each block, however many channels were written.
    u->ru_Position += frames;
    return 1;
}
