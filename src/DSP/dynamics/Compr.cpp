// The 16-bit dynamics processor, its waveshaper tables and the dialogs' preview fills.
#include "DSP/dynamics/Compr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/play/PlayState.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

// Applies a level-dependent gain and an optional waveshaper to samples and delivers 16-bit values,
// for the preview buffers and for processing a range in place. Both ways lead through
// ProcessDynamics16, which takes its target gains from DynamicsStaticCurve and publishes the meter
// levels in these atomics. The settings record carries the running gain and last peak between
// calls, so a new passage must begin with its reset flag set. Shaper tables are reference counted:
// a settings table is replaced by swapping under a lock, while a running call keeps the one it
// took.
std::atomic<float> DynamicsInputLevel{-100.0f};
std::atomic<float> DynamicsOutputLevel{-100.0f};
std::atomic<float> DynamicsReductionLevel{0.0f};
// Null until a settings record is put here; the preview then fills its buffers with silence.
DynamicsPreviewSettings* CompressorPreviewSettings = nullptr;
DynamicsPreviewSettings* DistortionPreviewSettings = nullptr;

namespace {

constexpr int kComprMemDistortion = 34;

// Guards the settings' table pointers and the counts of the tables they hold: a
// reader takes a count for the length of its call, a writer swaps a new table in
// and drops the old one's count, so the last of the two frees it.
std::mutex g_comprTableLock;

DistortionTable* ComprTakeTable(DynamicsPreviewSettings* s) {
    std::lock_guard<std::mutex> lock(g_comprTableLock);
    DistortionTable* t = s->table;
    // Counted while the lock is held. Otherwise a writer could swap the table out and free it
    // between the read and this line.
    RetainDistortionTable(t);
    return t;
}

void ComprDropTable(DistortionTable* t) { ReleaseDistortionTable(t); }

DistortionTable* ComprNewTable() {
    auto* t = static_cast<DistortionTable*>(MyGlobalAlloc(sizeof(DistortionTable), kComprMemDistortion));
    // The one count belongs to the caller, who must store the table or release it.
    if (t) t->refCount = 1;
    return t;
}

// A peak of 0 has no logarithm and shows as -100 dB.
float ComprPeakDb(float peak) { return peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f; }

}  // namespace

// X is the input level of the knee, Y the output there, and C the slope of the line from the knee
// to full scale. In mode 1 with -20 dB and ratio 2, X is 0.05, Y is 0.1 and S is 2: quiet input
// doubles, and input 0.5 becomes about 0.526.
DynamicsStaticCurve::DynamicsStaticCurve(const DynamicsPreviewSettings& s) : mode(s.mode), ratio(s.ratio) {
    float T = std::pow(10.0f, s.threshold * 0.05f);
    // At 0 dB the knee of mode 3 would sit at full scale, so it is moved to -1 dB, about 0.891.
    if (mode == 3 && s.threshold == 0.0f) T = std::pow(10.0f, -0.05f);
    switch (mode) {
        case 1: X = T / ratio, Y = T, S = ratio; break;
        case 2: X = T, Y = T / ratio, S = 1.0f / ratio; break;
        case 3: case 7: X = Y = T; break;
        // Above the knee the output is X * M, which is -2 dB whatever the threshold: at -12 dB,
        // 0.251 * 3.162 = 0.794.
        case 5: X = Y = T, M = 1.0f / std::pow(10.0f, (s.threshold + 2.0f) * 0.05f); break;
        default: break;
    }
    // The extra 0.00001 keeps the divisor from becoming 0 when the knee lies at full scale.
    C = (1.0f - Y) / (1.00001f - X);
}

// Answers a gain factor, not an output level, hence the divisions by V. In mode 7 with X = 0.1 and
// ratio 4, full scale gives 0.1 + 0.9 / 3.6 = 0.35.
float DynamicsStaticCurve::Target(float V) const {
    float t;
    if (V > X) {
        if (mode == 3 || mode == 5) t = X / V;
        else if (mode == 7) t = (X + (V - X) / ((1.0f - X) * ratio)) / V;
        else t = (V * C + 1.0f - C) / V;
    } else {
        t = S;
    }
    if (mode == 5) t *= M;
    return t;
}

// `first` and `frames` count frames, but positions and lengths inside count single values across
// all channels. `out` needs room for frames * channels values; where the sample ends early or the
// run is stopped, the rest of it is not written. Answers -1 when nothing could be processed.
int ProcessDynamics16(DynamicsPreviewSettings* s, SampleInfo* si, int64_t first, int64_t frames, int16_t* out) {
    if (!s || !si || !out || si->si_Channels <= 0) return -1;
    const int64_t E = si->si_Channels;
    const int64_t start = first * E;
    int64_t F = frames * E;
    if (start + F > si->si_Size) F = si->si_Size - start;
    if (F < 0) F = 0;
    const float rate = static_cast<float>(si->si_Rate);
    const float G = rate * static_cast<float>(E) * s->attack * 0.001f;
    const float H = rate * static_cast<float>(E) * s->release * 0.001f;
    // The peak is taken over blocks as long as the shorter of the two times: at 44100 Hz stereo,
    // 10 ms attack and 100 ms release give 882 and 8820 values, so B is 882. A length of 0 is
    // refused, since the loop below would never advance.
    const int64_t B = static_cast<int64_t>(std::min(G, H));
    if (B <= 0) return -1;
    const float O = std::pow(10.0f, s->outputGain * 0.05f);
    const bool isFloat = si->si_MaxValue > 32768;
    // Integer samples are handled on the 16-bit scale and float ones on 1.0; dividing by K brings
    // both to the 0 to 1 range of the curve.
    const float K = isFloat ? 1.0f : 32767.0f;
    const DynamicsStaticCurve curve(*s);
    const float Gk = std::pow(10.0f, s->gate * 0.05f) * K;
    const float Rm = si->si_ElementBytes == 4 ? 1.0f : 1.0f / 32768.0f;
    auto target = [&](float P) { return curve.Target(P / K); };

    VPointer* detector = CreateSamplePointer(si, start, VP_READ, "Compr", __LINE__, 1);
    if (!detector) return -1;
    // A second pointer is needed because the detector reads ahead of the signal after a reset.
    VPointer* signal = CreateSamplePointer(si, start, VP_READ, "Compr", __LINE__, 1);
    if (!signal) {
        DeleteVPointer(detector);
        return -1;
    }
    DistortionTable* table = ComprTakeTable(s);
    auto blockPeak = [&](int64_t count) {
        float P = 0.0f;
        for (int64_t i = 0; i < count; ++i) P = std::max(P, std::fabs(ReadPointerValue(detector)));
        return P;
    };

    int64_t D = F;
    float step = 0.0f;
    // A fresh start measures the first block and begins at its target gain, with no ramp. The
    // detector is then one block ahead, so the gain already moves towards the next block's target
    // while this one is played.
    if (s->reset) {
        const float P = blockPeak(std::min(B, F));
        s->gain = target(P);
        s->lastPeak = P;
        s->reset = 0;
        D = F - B;
    }
    float inPeak = 0.0f;
    uint16_t outPeak = 0;
    double reductionSum = 0.0;
    int64_t reductionCount = 0;
    int64_t written = 0;
    while (F > 0 && KeepRunning) {
        if (D > 0) {
            const float P = blockPeak(std::min(B, D));
            float t = target(P);
            if (s->gate > -100 && P < Gk) t = 0.0f;
            // A rising peak uses the attack length, otherwise the release length. With 882 and
            // 8820 values, a block of 882 covers the whole way when rising but a tenth of it when
            // falling.
            step = (t - s->gain) / (P > s->lastPeak ? G : H);
            s->lastPeak = P;
        }
        const int64_t n = std::min(B, F);
        const bool shape = s->distortionLevel != 0 && table;
        float gain = s->gain;
        for (int64_t i = 0; i < n; ++i) {
            const float x = ReadPointerValue(signal);
            inPeak = std::max(inPeak, std::fabs(x * Rm));
            float y;
            if (!s->bypass) {
                reductionSum += gain;
                ++reductionCount;
                y = x * gain;
                if (shape) {
                    // The table has 32768 entries for positive values, so the clamp keeps the
                    // index inside it. Negative values use the mirrored entry: -1000 gives
                    // -out[1000].
                    y = std::clamp(y, -K, K);
                    if (isFloat) y *= 32767.0f;
                    y = y >= 0.0f ? table->out[static_cast<int32_t>(y)] : -table->out[static_cast<int32_t>(-y)];
                    if (isFloat) y *= 3.0518509e-05f;
                }
                // The output gain comes after the shaper and so does not change the amount of
                // distortion.
                y *= O;
            } else {
                y = x;
            }
            // The ramp runs on under bypass too, so switching bypass off meets an up-to-date gain.
            gain += step;
            y = std::clamp(y, -K, K);
            if (isFloat) y *= 32767.0f;
            const int16_t v = static_cast<int16_t>(static_cast<int32_t>(y));
            out[written++] = v;
            // The clamp stops at 32767 on both sides, so the negated value always fits 16 bits.
            outPeak = std::max<uint16_t>(outPeak, static_cast<uint16_t>(v < 0 ? -v : v));
        }
        s->gain = gain;
        // B is subtracted even after a shorter last block; the count falls to 0 or below and ends
        // the loop.
        F -= B;
        D -= B;
    }
    ComprDropTable(table);
    DeleteVPointer(detector);
    DeleteVPointer(signal);
    if (frames > 0) {
        // The gain factors are averaged first and then turned into dB. Under bypass nothing was
        // counted and the last reading stays.
        if (reductionCount > 0 && reductionSum > 0.0)
            DynamicsReductionLevel.store(static_cast<float>(20.0 * std::log10(reductionSum / reductionCount)));
        DynamicsInputLevel.store(ComprPeakDb(inPeak));
        DynamicsOutputLevel.store(ComprPeakDb(outPeak / 32768.0f));
        s->inputBar.level = DynamicsInputLevel.load();
        s->outputBar.level = DynamicsOutputLevel.load();
    }
    return 1;
}

namespace {
int ComprPreviewBuffer(AudioOutUnit* u, DynamicsPreviewSettings* s, bool distortion) {
    if (!u || !u->pu_Project) return 0;
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // Picks the slot before the next one, wrapping round: with 4 buffers and next slot 0 it is 3.
    // The count is at least 1, so the remainder is defined.
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    SampleInfo* si = HeadOf<SampleInfo>(&u->pu_Project->pi_TrackList);
    if (out) {
        // Past the sample's end the rest of the buffer stays silent.
        std::memset(out, 0, static_cast<size_t>(u->pu_BufferBytes));
        if (s && si && si->si_Channels > 0) {
            // Mode 6 has no case in DynamicsStaticCurve, so threshold and ratio do not affect the
            // distortion preview.
            if (distortion) s->mode = 6;
            // Limits the frames to what the buffer holds at two bytes a value: 4096 bytes take
            // 1024 stereo frames.
            const int64_t fit = u->pu_BufferBytes / (2 * si->si_Channels);
            ProcessDynamics16(s, si, u->pu_RenderPosition, std::min<int64_t>(u->pu_Frames, fit), out);
        }
    }
    // The position advances even when nothing was rendered, so playback keeps its pace through
    // silence.
    u->pu_RenderPosition += u->pu_Frames;
    return 1;
}
}  // namespace

int PreviewDynamicsBuffer(AudioOutUnit* u) { return ComprPreviewBuffer(u, CompressorPreviewSettings, false); }
int PreviewDistortionBuffer(AudioOutUnit* u) { return ComprPreviewBuffer(u, DistortionPreviewSettings, true); }

// Entry i is the output for input magnitude i. Positive levels amplify quiet values and bend the
// loud ones, negative levels make quiet values quieter, and 0 gives the identity.
void FillDistortionTable(DistortionTable* t, int32_t level, int32_t threshold) {
    if (!t) return;
    if (level > 0) {
        const float A = std::pow(10.0f, static_cast<float>(level) * 0.01f);
        const float Tk = std::pow(10.0f, static_cast<float>(threshold) * 0.05f) * 32768.0f;
        // h is the input at which the straight part reaches the threshold: level 50 and -20 dB
        // give 3276.8 / 3.162, about 1036. The cap keeps the divisor 32768 - h at 1 or more.
        const float h = std::min(Tk / A, 32767.0f);
        const float a = static_cast<float>(level) * 0.01f;
        const float b = static_cast<float>(100 - level) * 0.01f;
        for (int32_t i = 0; i < 32768; ++i) {
            const float fi = static_cast<float>(i);
            float v;
            if (fi < h) {
                v = std::min(fi * A, 32767.0f);
            } else {
                const float d = fi - h;
                // At d = 0 the root is 0.1 and cancels, so the curve joins the straight part at Tk
                // without a jump.
                v = std::min(Tk + d * b + a * 32700.0f * (std::sqrt(d / (32768.0f - h) + 0.01f) - 0.1f), 32767.0f);
            }
            t->out[i] = static_cast<int16_t>(static_cast<int32_t>(v));
        }
    } else {
        const int32_t m = -level;
        for (int32_t i = 0; i < 32768; ++i) {
            const double di = i;
            // Mixes a straight line with a square: level -50 turns 16384 into 8192 + 4096 = 12288.
            const double v = di * (100 - m) * 0.01 + m * 0.01 * di * di / 32768.0;
            t->out[i] = static_cast<int16_t>(static_cast<int32_t>(v));
        }
    }
}

// Rewrites an existing table in place and takes no lock, so no other thread may be reading that
// table meanwhile. Level 0 gives the table up.
void BuildDistortionTable(DistortionRecord* r) {
    if (!r) return;
    if (r->level == 0) {
        if (r->table) ReleaseDistortionTable(r->table);
        r->table = nullptr;
        return;
    }
    if (!r->table) {
        r->table = ComprNewTable();
        if (!r->table) return;
    }
    FillDistortionTable(r->table, r->level, r->threshold);
}

void BuildDistortionTable(DynamicsPreviewSettings* s) {
    if (!s) return;
    DistortionTable* fresh = nullptr;
    // The new table is filled before the lock is taken, so a reader neither waits for the long
    // loop nor sees a half-filled table.
    if (s->distortionLevel != 0) {
        fresh = ComprNewTable();
        if (!fresh) return;  // the old table stays in force
        FillDistortionTable(fresh, s->distortionLevel, s->distortionThreshold);
    }
    DistortionTable* old;
    {
        std::lock_guard<std::mutex> lock(g_comprTableLock);
        old = s->table;
        s->table = fresh;
    }
    // A ProcessDynamics16 call still using the old table holds its own count, so the memory lasts
    // until that call ends.
    ComprDropTable(old);
}

// Takes the pointer out under the lock, so a later reader finds none and a running one finishes on
// its own count.
void ReleaseSettingsTable(DynamicsPreviewSettings* s) {
    if (!s) return;
    DistortionTable* old;
    {
        std::lock_guard<std::mutex> lock(g_comprTableLock);
        old = s->table;
        s->table = nullptr;
    }
    ComprDropTable(old);
}

// Takes over the caller's count of `current`. The caller must go on with the returned pointer: at
// level 0 the old table has been released and the answer is null.
DistortionTable* BuildDistortionTableForBlock(int32_t level, int32_t threshold, DistortionTable* current) {
    DistortionRecord r{level, threshold, current};
    BuildDistortionTable(&r);
    return r.table;
}

// -20 dB with a maximum of 32768 gives 3276; the fraction is cut off.
int32_t LevelMarkValue(double db, int32_t maxValue) {
    // Above full scale the mark stays at full scale (and never overflows).
    const double v = std::pow(10.0, std::min(db, 0.0) * 0.05) * maxValue;
    return static_cast<int32_t>(v);
}

void MarkLevelInRange(ProjektInfo* pi, double db) {
    if (!pi || pi->pi_Kind != 1) return;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return;
    // The first sample's scale sets the mark for the whole project.
    const int32_t L = LevelMarkValue(db, first->si_MaxValue);
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Top = L;
    r.ri_Bottom = -L;
    AudioEngineHooks& h = GetAudioEngineHooks();
    // With a hook installed, setting the range is left to it; the field is written directly
    // otherwise. The history call follows in both cases.
    if (h.setMarkedRange) h.setMarkedRange(pi, &r);
    else pi->pi_RangeInfo = r;
    if (h.keepRangeHistory) h.keepRangeHistory(pi);
}

// Overwrites the samples in place, track by track and piece by piece. When it answers 0 after a
// failure or a stop, pieces already finished remain changed.
int ProcessDynamicsWindow(DynamicsPreviewSettings* s, ProjektInfo* target, int64_t first, int64_t length) {
    if (!s || !target || length <= 0) return 0;
    std::vector<int16_t> out;
    for (SampleInfo* si = HeadOf<SampleInfo>(&target->pi_TrackList); si && KeepRunning; si = NextOf(si)) {
        if (si->si_Channels <= 0) continue;
        const int64_t E = si->si_Channels;
        const bool isFloat = si->si_MaxValue > 32768;
        // Set once per track and not per piece: the gain then runs on smoothly over piece borders
        // but is not carried into the next track.
        s->reset = 1;
        for (int64_t at = first; at < first + length && KeepRunning; at += kDynamicsOfflineFrames) {
            const int64_t frames = std::min(kDynamicsOfflineFrames, first + length - at);
            const int64_t values = std::min(frames * E, si->si_Size - at * E);
            // The track ends before this piece; the next track may be longer and still has its
            // turn.
            if (values <= 0) break;
            out.assign(static_cast<size_t>(values), 0);
            if (ProcessDynamics16(s, si, at, frames, out.data()) != 1) return 0;
            VPointer* wr = CreateSamplePointer(si, at * E, VP_WRITE | VP_PEAKS, "Compr", __LINE__, 1);
            if (!wr) return 0;
            // The results are 16-bit values, so float samples are brought back to the 1.0 scale.
            for (int16_t v : out) WritePointerValue(wr, isFloat ? v / 32767.0f : static_cast<float>(v));
            DeleteVPointer(wr);
        }
    }
    return KeepRunning ? 1 : 0;
}
