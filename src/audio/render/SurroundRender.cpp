// Surround render: speaker channels with ramped gains and meters, stereo fold.
#include "audio/render/SurroundRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/kernels/SurroundFold.h"
#include "audio/render/BusRouting.h"
#include "audio/render/RenderGlobals.h"
#include "engine/EngineSettings.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"

namespace {

// Spreads stereo float blocks over speaker buffers with a panner's gains, or folds them to stereo
// in place. InstallSurroundRender gives the render engine two hooks, which choose between fixed
// gains and SurroundRenderAutomated, where the gains follow the track's curves. What lasts from
// block to block sits in the panner: its meter block keeps the last gains and the peaks, and its
// EqStage blocks keep the rear filters, which a fold copies out, runs and copies back. Blocks of
// one panner therefore have to be rendered one after the other, in order.
constexpr float kNoGain = -131072.0f;

// Both hooks do nothing with the 16-bit engine format, since they cast their buffers to float.
bool FloatEngine() { return EngineSampleFormat.load() != kEngineFormat16; }

// The pan info an object or a track is panned with: the object's own, else its track's.
SurroundPanInfo* SenderPan(SampleInfo* track, PlayListEntry* object) {
    if (object && object->ple_SurroundPan) return object->ple_SurroundPan;
    return GetTrackSurroundPan(track);
}

bool HasSurroundAutomation(const SampleInfo* track);

void HookPanToChannels(ProjektInfo* pi, SampleInfo* sender, PlayListEntry* object, const void* source, int32_t frames,
                       TrackRenderState* bus, int32_t at, int32_t gain, int64_t position) {
    if (!FloatEngine() || !bus || !bus->tr_Channels || !source) return;
    SurroundPanInfo* sp = SenderPan(sender, object);
    if (!sp) return;
    float* channels[kMaxSurroundSpeakers];
    // Null buffers are passed on as they are; both render functions skip them speaker by speaker.
    for (int32_t k = 0; k < kMaxSurroundSpeakers; ++k) channels[k] = bus->tr_Channels[k].Buffer;
    // A track with position automation follows its curves; an object's own pan does not.
    if (sender && sp != (object ? object->ple_SurroundPan : nullptr) && HasSurroundAutomation(sender)) {
        SurroundRenderAutomated(pi, sender, static_cast<const float*>(source), nullptr, 0,
                                static_cast<int32_t>(position), frames, gain, 0, channels, kMaxSurroundSpeakers, at);
        return;
    }
    SurroundPanToChannels(pi, sp, static_cast<const float*>(source), 0, frames, at, channels, kMaxSurroundSpeakers,
                          gain);
}

bool HasSurroundAutomation(const SampleInfo* track) {
    // One curve with points is enough: AutomationValue fills in for the other one from the
    // panner's static position.
    return (track->si_TrackFlags & kTrackSurroundAutomation) &&
           (track->si_Curves[kCurvePan].tc_PointCount > 0 || track->si_Curves[kCurveSurroundDepth].tc_PointCount > 0);
}

void HookFoldToStereo(ProjektInfo* pi, SampleInfo* track, void* buffer, int32_t frames, int32_t position) {
    if (!FloatEngine() || !track) return;
    // The automated fold gets a send gain of 0xFFFF, which is 65535 / 65535 = 1.0, so both
    // branches fold at full level.
    if (HasSurroundAutomation(track))
        SurroundRenderAutomated(pi, track, nullptr, static_cast<float*>(buffer), 0, position, frames, 0xFFFF, 1,
                                nullptr, 0, 0);
    else
        SurroundFoldToStereo(pi, track, static_cast<float*>(buffer), frames);
}

// The rear filter blocks of a panner as the fold kernels take them, and back.
void LoadRearFilters(const SurroundPanInfo* sp, SurroundRearFilters* f) {
    // The blocks are copied as raw bytes in both directions, so a size mismatch would overrun one
    // side; the build stops instead.
    static_assert(sizeof(EqFilter) == sizeof sp->EqStage[0][0], "a filter block is 15 values");
    for (int b = 0; b < 4; ++b) std::memcpy(&f->sections[b], sp->EqStage[b][0], sizeof(EqFilter));
}
void StoreRearFilters(SurroundPanInfo* sp, const SurroundRearFilters* f) {
    for (int b = 0; b < 4; ++b) std::memcpy(sp->EqStage[b][0], &f->sections[b], sizeof(EqFilter));
}

// The automated position's curve value of a slot at a position; where the curve has
// no point, the value that the panner's static position stands for.
int32_t AutomationValue(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t position, int32_t fallback) {
    if (track->si_Curves[slot].tc_PointCount <= 0) return fallback;
    return GetCurveValueAt(pi, track, position, slot);
}

}  // namespace

void SurroundPanToChannels(ProjektInfo* pi, SurroundPanInfo* sp, const float* source, int32_t sourceOffset,
                           int32_t frames, int32_t targetOffset, float* const* channels, int32_t channelCount,
                           int32_t sendGain) {
    if (!sp || !source || !channels || frames <= 0) return;
    // The gains lie in pairs: speaker c takes the left input by gains[2 * c] and the right one by
    // gains[2 * c + 1].
    float gains[2 * kMaxSurroundSpeakers] = {};
    ComputeSurroundGains(pi, sp, 0, 2, gains);
    // The meter block remembers the gains last applied, from which a change ramps.
    SurroundPanMeters* m = GetSurroundPanMeters(sp, 1);
    const SurroundSetup& setup = SurroundOf(pi);
    const int32_t count = std::min(GetSpeakerCount(&setup), channelCount);
    // A send gain of 65535 is unity, 32768 about one half. It is applied to the output and not to
    // the gains, so LastGain and the peaks do not depend on it.
    const double send = sendGain / 65535.0;
    // Offsets count frames of two floats; the product is made in 64 bits so that a large offset
    // does not overflow.
    const float* in = source + 2 * static_cast<int64_t>(sourceOffset);
    if (m) {
        for (int32_t i = 0; i < frames; ++i) {
            m->InputPeak[0] = std::max(m->InputPeak[0], std::fabs(in[2 * i]));
            m->InputPeak[1] = std::max(m->InputPeak[1], std::fabs(in[2 * i + 1]));
        }
    }
    // A block shorter than the ramp completes the whole change within itself: with 64 frames the
    // ramp takes 64, not 256. The next block can then start from the gain stored in LastGain.
    const int32_t rampFrames = std::min(frames, kSurroundGainRampFrames);
    for (int32_t c = 0; c < count; ++c) {
        float* out = channels[c];
        const double gl = gains[2 * c], gr = gains[2 * c + 1];
        double from[2] = {gl, gr};
        bool ramp[2] = {false, false};
        if (m) {
            // Left and right ramp independently. A last gain at or below kNoGain stands for none
            // applied yet, so the new gain holds from the first frame; a change below 1e-6 is
            // taken without a ramp too.
            for (int k = 0; k < 2; ++k) {
                const float last = m->LastGain[c][k];
                if (last > kNoGain && std::fabs(last - gains[2 * c + k]) >= 1e-6) {
                    ramp[k] = true;
                    from[k] = last;
                }
                m->LastGain[c][k] = gains[2 * c + k];
            }
        }
        // The skip comes after LastGain is stored, so a speaker without a buffer still remembers
        // its gain and does not ramp from an outdated one when a buffer appears.
        if (!out) continue;
        out += targetOffset;
        float peak = 0.0f;
        for (int32_t i = 0; i < frames; ++i) {
            double a = gl, b = gr;
            if (i < rampFrames) {
                // t starts at 0, the old gain, and would reach 1 on the first frame after the
                // ramp, where the new gain takes over without a jump. With 256 ramp frames, frame
                // 128 is halfway.
                const double t = static_cast<double>(i) / rampFrames;
                if (ramp[0]) a = from[0] + (gl - from[0]) * t;
                if (ramp[1]) b = from[1] + (gr - from[1]) * t;
            }
            const double v = a * in[2 * i] + b * in[2 * i + 1];
            // The peak is that of this source's share before the send gain, not of the sum already
            // in the channel buffer.
            peak = std::max(peak, static_cast<float>(std::fabs(v)));
            out[i] += static_cast<float>(v * send);
        }
        if (m) m->OutputPeak[c] = std::max(m->OutputPeak[c], peak);
    }
}

void SurroundFoldToStereo(ProjektInfo* pi, SampleInfo* track, float* buffer, int32_t frames) {
    SurroundPanInfo* sp = GetTrackSurroundPan(track);
    if (!sp || !buffer || frames <= 0) return;
    float gains[2 * kMaxSurroundSpeakers] = {};
    ComputeSurroundGains(pi, sp, 0, kSurroundGainsFold | 2, gains);
    // When the scratch buffer cannot be had, the block stays as it was, unfolded.
    if (!AllocStudioFloatBuffer(std::max(GetEngineSettings().StudioBuffer, frames))) return;
    // The rear path runs the first filter block of each of the panner's four bands.
    SurroundRearFilters filters;
    LoadRearFilters(sp, &filters);
    for (int32_t done = 0; done < frames;) {
        // The scratch buffer holds StudioBuffer frames; longer blocks fold in parts.
        const int32_t part = std::min(frames - done, std::max(1, StudioFloatFrames()));
        // The rear signal is built from the stereo input, so it has to come before MatrixDownmix,
        // which writes its result over the same frames.
        BuildRearSignal(&filters, buffer, 2 * done, 2 * part);
        MatrixDownmix(buffer, 2 * done, 2 * part, gains);
        done += part;
    }
    // The filters go back to the panner so that the next block continues from the state this one
    // ended in.
    StoreRearFilters(sp, &filters);
}

int32_t SurroundAutomationStep(const ProjektInfo* pi) {
    // 48000 gives 4800. A rate of 10000 gives 1000 and falls back to 4410, as does a null project;
    // the result is therefore above 0, and the automated render can divide by it.
    const int32_t n = pi ? pi->pi_SampleRate / 10 : 0;
    return n <= 1000 ? 4410 : n;
}

void SurroundRenderAutomated(ProjektInfo* pi, SampleInfo* track, const float* source, float* target,
                             int32_t sourceOffset, int32_t start, int32_t frames, int32_t sendGain, int mode,
                             float* const* channels, int32_t channelCount, int32_t targetOffset) {
    SurroundPanInfo* sp = GetTrackSurroundPan(track);
    if (!sp || frames <= 0) return;
    if (mode == 0 && (!source || !channels)) return;
    if (mode == 1 && !target) return;
    const SurroundSetup& setup = SurroundOf(pi);
    const int32_t count = mode == 1 ? 5 : std::min(GetSpeakerCount(&setup), channelCount);
    const int flags = mode == 1 ? (kSurroundGainsFold | 1) : 1;
    const double send = sendGain / 65535.0;
    const int32_t n = SurroundAutomationStep(pi);
    const int32_t fallbackX = static_cast<int32_t>(sp->PosX[0] * 0.001 * 65536.0) - 32768;
    // The inverse of the AutoPosY formula below, so that a missing curve keeps the static depth:
    // PosY 333 gives 32768 - 32768 = 0, which turns back into 666 - 333 = 333.
    const int32_t fallbackY = static_cast<int32_t>(-((sp->PosY[0] - 666) / 666.0 * 65536.0)) - 32768;
    // The gains at a step boundary, from the curves' position there.
    auto gainsAt = [&](int32_t position, double* out) {
        const int32_t vx = AutomationValue(pi, track, kCurvePan, position, fallbackX);
        const int32_t vy = AutomationValue(pi, track, kCurveSurroundDepth, position, fallbackY);
        sp->AutoPosX[0] = static_cast<int32_t>((32768.0 - vx) / 65536.0 * 1000.0);
        sp->AutoPosY[0] = static_cast<int32_t>(666.0 - 666.0 * (vy + 32768.0) / 65536.0);
        float g[2 * kMaxSurroundSpeakers] = {};
        ComputeSurroundGains(pi, sp, 0, flags, g);
        for (int32_t k = 0; k < 2 * kMaxSurroundSpeakers; ++k) out[k] = g[k];
    };
    SurroundRearFilters filters;
    if (mode == 1) {
        if (!AllocStudioFloatBuffer(std::max(GetEngineSettings().StudioBuffer, frames))) return;
        // Loaded once for the whole call and stored once at its end, so that the filters run on
        // across steps and pieces.
        LoadRearFilters(sp, &filters);
    }
    SurroundPanMeters* m = mode == 0 ? GetSurroundPanMeters(sp, 1) : nullptr;
    double g0[2 * kMaxSurroundSpeakers], g1[2 * kMaxSurroundSpeakers];
    int32_t done = 0;
    while (done < frames) {
        const int64_t position = static_cast<int64_t>(start) + done;
        // Rounds down to a multiple of the step, for negative positions too: with n = 4410,
        // position 5000 gives 4410 and -1 gives -4410. Steps are tied to the project position, so
        // the gains do not depend on how the render is cut into blocks.
        const int64_t s0 = position >= 0 ? position / n * n : -((-position + n - 1) / n) * n;
        const int64_t s1 = s0 + n;
        gainsAt(static_cast<int32_t>(s0), g0);
        gainsAt(static_cast<int32_t>(s1), g1);
        // A segment ends at the next step boundary or the block's end. From position 4000 with
        // 1000 frames and n = 4410, the first takes 410 frames and the second 590.
        const int32_t len = static_cast<int32_t>(std::min<int64_t>(frames - done, s1 - position));
        // The share of the step already passed when the segment starts, 4000 / 4410 or about 0.907
        // in that case.
        const double t0 = static_cast<double>(position - s0) / n;
        if (mode == 0) {
            const float* in = source + 2 * static_cast<int64_t>(sourceOffset + done);
            for (int32_t c = 0; c < count; ++c) {
                float* out = channels[c];
                if (!out) continue;
                out += targetOffset + done;
                float peak = 0.0f;
                for (int32_t i = 0; i < len; ++i) {
                    const double t = t0 + static_cast<double>(i) / n;
                    const double gl = g0[2 * c] + (g1[2 * c] - g0[2 * c]) * t;
                    const double gr = g0[2 * c + 1] + (g1[2 * c + 1] - g0[2 * c + 1]) * t;
                    const double v = gl * in[2 * i] + gr * in[2 * i + 1];
                    peak = std::max(peak, static_cast<float>(std::fabs(v)));
                    out[i] += static_cast<float>(v * send);
                }
                // Leaves the gains reached at the segment's end in LastGain, so that a later block
                // through SurroundPanToChannels ramps on from there.
                if (m) {
                    m->OutputPeak[c] = std::max(m->OutputPeak[c], peak);
                    const double t = t0 + static_cast<double>(len) / n;
                    m->LastGain[c][0] = static_cast<float>(g0[2 * c] + (g1[2 * c] - g0[2 * c]) * t);
                    m->LastGain[c][1] = static_cast<float>(g0[2 * c + 1] + (g1[2 * c + 1] - g0[2 * c + 1]) * t);
                }
            }
        } else {
            // The ramp kernel takes the sets scaled by the send gain and by 16384.
            double a[10], b[10];
            const double t1 = t0 + static_cast<double>(len) / n;
            // The ramp at both ends of the segment, for the five left and right pairs the fold
            // uses.
            for (int k = 0; k < 10; ++k) {
                a[k] = (g0[k] + (g1[k] - g0[k]) * t0) * send * 16384.0;
                b[k] = (g0[k] + (g1[k] - g0[k]) * t1) * send * 16384.0;
            }
            for (int32_t part = 0; part < len;) {
                // Pieces fit the scratch buffer, and the lower bound of 1 keeps the loop moving. A
                // segment of 4410 frames with room for 2048 goes in pieces of 2048, 2048 and 314.
                const int32_t piece = std::min(len - part, std::max(1, StudioFloatFrames()));
                double pa[10], pb[10];
                for (int k = 0; k < 10; ++k) {
                    // Each piece gets its part of the segment's ramp; its end gains equal the next
                    // piece's start gains, so the cut leaves no step in the level.
                    pa[k] = a[k] + (b[k] - a[k]) * part / len;
                    pb[k] = a[k] + (b[k] - a[k]) * (part + piece) / len;
                }
                BuildRearSignal(&filters, target, 2 * (done + part), 2 * piece);
                MatrixDownmixRamped(target, 2 * (done + part), 2 * piece, pa, pb);
                part += piece;
            }
        }
        done += len;
    }
    if (mode == 1) StoreRearFilters(sp, &filters);
}

void InstallSurroundRender() {
    // The hook record is shared with the track render, which calls foldToStereo for
    // surround-panned tracks when SurroundOn is 0 and leaves the block unfolded while the hook is
    // null.
    SurroundRenderHooks& h = GetSurroundRenderHooks();
    h.panToChannels = HookPanToChannels;
    h.foldToStereo = HookFoldToStereo;
}
