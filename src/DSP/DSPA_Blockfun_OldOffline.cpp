// Sample block I/O for offline processing: one pointer walk per channel, values
// converted frame by frame, the abort flag tested after every frame.
#include "DSP/DSPA_Blockfun_OldOffline.h"

#include <cmath>
#include <cstring>

#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

namespace {

constexpr uint32_t kReadAccess = VP_READ;
constexpr uint32_t kWriteAccess = VP_WRITE | VP_PEAKS;

// Truncation toward zero after clipping to [lo, hi].
int16_t ClipTo16(float v, float lo, float hi) {
    // A NaN would pass both comparisons below, and its conversion to an integer is undefined.
    if (std::isnan(v)) return 0;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Accepts a null pointer and clears the caller's variable, so a second call on the same variable
// does nothing.
void Free(VPointer*& vp) {
    if (vp) FreePointer(vp, "DSPA_Blockfun_OldOffline", __LINE__);
    vp = nullptr;
}

}  // namespace

void ReadBlockFromSample(float* dest, SampleInfo* sample, SampleInfo* second, int32_t sampleLength, const void* buffer,
                         int32_t fromBuffer, int32_t bufferIsFloat, int32_t first, int32_t end, int32_t samplePos,
                         int32_t mono, int32_t scaleFloat) {
    if (!dest) return;
    if (fromBuffer == 1) {
        if (!buffer) return;
        // In buffer mode frame k has the same index in source and destination, and both hold two
        // values a frame whatever mono says.
        for (int32_t k = first; k < end && KeepRunning; ++k) {
            if (bufferIsFloat) {
                const float* b = static_cast<const float*>(buffer);
                dest[2 * k] = b[2 * k] * 32768.0f;
                dest[2 * k + 1] = b[2 * k + 1] * 32768.0f;
            } else {
                const int16_t* b = static_cast<const int16_t*>(buffer);
                dest[2 * k] = b[2 * k];
                dest[2 * k + 1] = b[2 * k + 1];
            }
        }
        return;
    }
    if (!sample) return;
    const bool stereo = sample->si_Channels == 2;
    // One value a frame is stored just for a one-channel sample with mono set to 1. A stereo
    // sample gives two values even then, so dest must have room for both.
    const bool oneFloat = !stereo && mono == 1;
    const float scale = sample->si_ElementBytes == 4 && scaleFloat == 1 ? 32768.0f : 1.0f;

    VPointer* sp = nullptr;  // stereo pointer
    VPointer* lp = nullptr;
    VPointer* rp = nullptr;
    // With a negative samplePos the pointer starts at the sample's first frame.
    const int64_t start = samplePos > 0 ? samplePos : 0;
    if (stereo) {
        if (samplePos > 0 ? samplePos <= sampleLength : samplePos < sampleLength)
            sp = CreateSamplePointer(sample, 2 * start, kReadAccess, "DSPA_Blockfun_OldOffline", __LINE__, 0);
    } else if (samplePos < sampleLength) {
        lp = CreateSamplePointer(sample, start, kReadAccess, "DSPA_Blockfun_OldOffline", __LINE__, 0);
        if (mono != 1 && second)
            rp = CreateSamplePointer(second, start, kReadAccess, "DSPA_Blockfun_OldOffline", __LINE__, 0);
    }

    // The clearing starts at frame 0, not at first, so earlier contents of dest are lost. Frames
    // past the sample's end, or left over after an abort, therefore read as silence.
    if (end > 0) std::memset(dest, 0, static_cast<size_t>(end) * (oneFloat ? 4 : 8));

    // A left/right pair needs both pointers; if one is missing the block stays silent.
    const bool work = stereo ? sp != nullptr : (lp && (mono == 1 || rp));
    if (work) {
        const bool leadIn = buffer == nullptr;
        for (int32_t k = first; k < end && KeepRunning; ++k) {
            if (static_cast<int64_t>(samplePos) + k >= sampleLength) continue;
            // With samplePos -100, frames 0 to 99 are skipped without moving the pointer, so frame
            // 100 receives the sample's first frame.
            if (leadIn && k < -samplePos) continue;  // lead-in frames stay zero
            if (stereo) {
                // Each read moves the pointer on by one value, so left must be read before right.
                dest[2 * k] = ReadPointerValue(sp) * scale;
                dest[2 * k + 1] = ReadPointerValue(sp) * scale;
            } else if (oneFloat) {
                dest[k] = ReadPointerValue(lp) * scale;
            } else {
                dest[2 * k] = ReadPointerValue(lp) * scale;
                dest[2 * k + 1] = ReadPointerValue(rp) * scale;
            }
        }
    }
    Free(sp);
    Free(lp);
    Free(rp);
}

void WriteBlockToSample(const float* src, SampleInfo* sample, SampleInfo* second, int32_t writeEnd,
                        int32_t writeStart, void* buffer, int32_t toBuffer, int32_t bufferIsFloat, int32_t first,
                        int32_t end, int32_t samplePos, int32_t skipFrom, int32_t mono, float gainDb,
                        int32_t scaleFloat, float divisor) {
    if (!src) return;
    // The factor 0.05 is 1/20, the amplitude rule for decibels: 6 dB gives about 1.995.
    const float g = static_cast<float>(std::pow(10.0, static_cast<double>(gainDb) * 0.05));

    if (toBuffer == 1) {
        if (!buffer) return;
        for (int32_t k = first; k < end && KeepRunning; ++k) {
            for (int c = 0; c < 2; ++c) {
                const float v = g * src[2 * k + c];
                if (bufferIsFloat)
                    static_cast<float*>(buffer)[2 * k + c] = v / 32768.0f;
                else
                    static_cast<int16_t*>(buffer)[2 * k + c] = ClipTo16(v, -32767.0f, 32767.0f);
            }
        }
        return;
    }
    if (!sample) return;
    const bool isFloat = sample->si_ElementBytes == 4;

    if (buffer) {
        // Here the result is 16-bit data in the buffer, and the sample just supplies format and
        // limits. A float source that is not on the 16-bit scale is divided by 1/32768, so 0.5
        // becomes 16384.
        const float d = isFloat ? (scaleFloat == 1 ? 1.0f : 1.0f / 32768.0f) : divisor;
        const float lo = isFloat ? -32768.0f : static_cast<float>(sample->si_MinValue);
        const float hi = isFloat ? 32767.0f : static_cast<float>(sample->si_MaxValue);
        auto* out = static_cast<int16_t*>(buffer);
        const int per = mono == 1 ? 1 : 2;
        for (int32_t k = first; k < end && KeepRunning; ++k)
            for (int c = 0; c < per; ++c) out[per * k + c] = ClipTo16(g * src[per * k + c] / d, lo, hi);
        return;
    }

    // The direction is the reverse of the buffer case above: a float sample takes values around
    // 1.0, so a source on the 16-bit scale is divided by 32768. For integer samples divisor is
    // used as given and must not be 0.
    const float d = isFloat ? (scaleFloat == 1 ? 32768.0f : 1.0f) : divisor;
    const bool stereo = sample->si_Channels == 2;
    if ((sample->si_Channels != 1 && !stereo) || samplePos >= writeEnd) return;
    const int64_t start = samplePos > 0 ? samplePos : 0;
    VPointer* lp = nullptr;
    VPointer* rp = nullptr;
    if (stereo) {
        // The offset counts single values, so an interleaved stereo frame lies at twice its frame
        // number.
        if (2 * start < sample->si_Size)
            lp = CreateSamplePointer(sample, 2 * start, kWriteAccess, "DSPA_Blockfun_OldOffline", __LINE__, 0);
    } else if (start < sample->si_Size) {
        lp = CreateSamplePointer(sample, start, kWriteAccess, "DSPA_Blockfun_OldOffline", __LINE__, 0);
        if (mono != 1 && second)
            rp = CreateSamplePointer(second, start, kWriteAccess, "DSPA_Blockfun_OldOffline", __LINE__, 0);
    }
    // The right pointer may have been made although the left one failed, so it is released before
    // leaving.
    if (!lp) {
        Free(rp);
        return;
    }
    // For a stereo sample src is read as two values a frame even when mono is 1.
    const int per = mono == 1 && !stereo ? 1 : 2;
    for (int32_t k = first; k < end && KeepRunning; ++k) {
        const int64_t p = static_cast<int64_t>(samplePos) + k;
        const float left = g * src[per * k] / d;
        const float right = per == 2 ? g * src[per * k + 1] / d : 0.0f;
        if (p < writeStart) {
            // Frames ahead of writeStart keep their old contents, but the pointers must still move
            // past them. With samplePos 0, skipFrom -1 and writeStart 10, frames 0 to 9 advance
            // and the first write lands on frame 10.
            if (p > skipFrom) {
                AdvancePointer(lp);
                if (stereo)
                    AdvancePointer(lp);
                else if (rp)
                    AdvancePointer(rp);
            }
        } else if (p < writeEnd) {
            // The write moves the pointer on, so for a stereo sample the right value follows
            // through the same pointer.
            WritePointerDithered(lp, left);
            if (stereo)
                WritePointerDithered(lp, right);
            else if (rp)
                WritePointerDithered(rp, right);
        }
    }
    // An abort ends the loop through its condition, so the pointers are released on that path too.
    Free(lp);
    Free(rp);
}
