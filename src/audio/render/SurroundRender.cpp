// Surround render: speaker channels with ramped gains and meters, stereo fold.
#include "audio/render/SurroundRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/kernels/SurroundFold.h"
#include "audio/render/BusRouting.h"
#include "audio/render/RenderGlobals.h"
#include "engine/EngineSettings.h"
#include "engine/Surround.h"
#include "engine/SurroundGains.h"

namespace {

constexpr float kNoGain = -131072.0f;

bool FloatEngine() { return EngineSampleFormat.load() != kEngineFormat16; }

// The pan info an object or a track is panned with: the object's own, else its track's.
SurroundPanInfo* SenderPan(SampleInfo* track, PlayListEntry* object) {
    if (object && object->ple_SurroundPan) return object->ple_SurroundPan;
    return GetTrackSurroundPan(track);
}

void HookPanToChannels(ProjektInfo* pi, SampleInfo* sender, PlayListEntry* object, const void* source, int32_t frames,
                       TrackRenderState* bus, int32_t at, int32_t gain) {
    if (!FloatEngine() || !bus || !bus->tr_Channels || !source) return;
    SurroundPanInfo* sp = SenderPan(sender, object);
    if (!sp) return;
    float* channels[kMaxSurroundSpeakers];
    for (int32_t k = 0; k < kMaxSurroundSpeakers; ++k) channels[k] = bus->tr_Channels[k].Buffer;
    SurroundPanToChannels(pi, sp, static_cast<const float*>(source), 0, frames, at, channels, kMaxSurroundSpeakers,
                          gain);
}

void HookFoldToStereo(ProjektInfo* pi, SampleInfo* track, void* buffer, int32_t frames, int32_t) {
    if (!FloatEngine()) return;
    SurroundFoldToStereo(pi, track, static_cast<float*>(buffer), frames);
}

}  // namespace

void SurroundPanToChannels(ProjektInfo* pi, SurroundPanInfo* sp, const float* source, int32_t sourceOffset,
                           int32_t frames, int32_t targetOffset, float* const* channels, int32_t channelCount,
                           int32_t sendGain) {
    if (!sp || !source || !channels || frames <= 0) return;
    float gains[2 * kMaxSurroundSpeakers] = {};
    ComputeSurroundGains(pi, sp, 0, 2, gains);
    // The meter block remembers the gains last applied, from which a change ramps.
    SurroundPanMeters* m = GetSurroundPanMeters(sp, 1);
    const SurroundSetup& setup = SurroundOf(pi);
    const int32_t count = std::min(GetSpeakerCount(&setup), channelCount);
    const double send = sendGain / 65535.0;
    const float* in = source + 2 * static_cast<int64_t>(sourceOffset);
    if (m) {
        for (int32_t i = 0; i < frames; ++i) {
            m->InputPeak[0] = std::max(m->InputPeak[0], std::fabs(in[2 * i]));
            m->InputPeak[1] = std::max(m->InputPeak[1], std::fabs(in[2 * i + 1]));
        }
    }
    const int32_t rampFrames = std::min(frames, kSurroundGainRampFrames);
    for (int32_t c = 0; c < count; ++c) {
        float* out = channels[c];
        const double gl = gains[2 * c], gr = gains[2 * c + 1];
        double from[2] = {gl, gr};
        bool ramp[2] = {false, false};
        if (m) {
            for (int k = 0; k < 2; ++k) {
                const float last = m->LastGain[c][k];
                if (last > kNoGain && std::fabs(last - gains[2 * c + k]) >= 1e-6) {
                    ramp[k] = true;
                    from[k] = last;
                }
                m->LastGain[c][k] = gains[2 * c + k];
            }
        }
        if (!out) continue;
        out += targetOffset;
        float peak = 0.0f;
        for (int32_t i = 0; i < frames; ++i) {
            double a = gl, b = gr;
            if (i < rampFrames) {
                const double t = static_cast<double>(i) / rampFrames;
                if (ramp[0]) a = from[0] + (gl - from[0]) * t;
                if (ramp[1]) b = from[1] + (gr - from[1]) * t;
            }
            const double v = a * in[2 * i] + b * in[2 * i + 1];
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
    if (!AllocStudioFloatBuffer(std::max(GetEngineSettings().StudioBuffer, frames))) return;
    // The rear path runs the first filter block of each of the panner's four bands.
    SurroundRearFilters filters;
    static_assert(sizeof(EqFilter) == sizeof sp->EqStage[0][0], "a filter block is 15 values");
    for (int b = 0; b < 4; ++b) std::memcpy(&filters.sections[b], sp->EqStage[b][0], sizeof(EqFilter));
    for (int32_t done = 0; done < frames;) {
        // The scratch buffer holds StudioBuffer frames; longer blocks fold in parts.
        const int32_t part = std::min(frames - done, std::max(1, StudioFloatFrames()));
        BuildRearSignal(&filters, buffer, 2 * done, 2 * part);
        MatrixDownmix(buffer, 2 * done, 2 * part, gains);
        done += part;
    }
    for (int b = 0; b < 4; ++b) std::memcpy(sp->EqStage[b][0], &filters.sections[b], sizeof(EqFilter));
}

void InstallSurroundRender() {
    SurroundRenderHooks& h = GetSurroundRenderHooks();
    h.panToChannels = HookPanToChannels;
    h.foldToStereo = HookFoldToStereo;
}
