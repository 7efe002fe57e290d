// Track volume, gain and pan stages, channel settings and curve stages.
#include "audio/render/TrackStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/kernels/MixKernels.h"
#include "audio/kernels/PanLaws.h"
#include "audio/render/RenderGlobals.h"

namespace {

// Applies a track's volume, gain, channel and pan settings to one block of samples, for a 16-bit
// or a float engine. Automation is read from a curve walked in linear stretches, while a fixed
// setting is compared with the play state the previous block left behind. A changed volume or
// gain, and in the float engine a changed pan, is spread over up to 256 frames to avoid a click,
// so the blocks of a track must arrive in playing order. A one-pass path covers steady settings
// and declines, with buffer and state untouched, when the separate stages have to run.
StereoWidth16Fn g_width16 = nullptr;
StereoWidthFloatFn g_widthFloat = nullptr;

// Every format other than kEngineFormat16 counts as float, and buffers are cast on this answer
// alone.
bool IsFloatEngine() { return EngineSampleFormat.load() != kEngineFormat16; }

// One stretch of a curve: [from, to) with the value at each end.
struct Stretch {
    int64_t from, to;
    double v0, v1;
};

// Walks the curve's segments that overlap [start, end) and calls fn per overlap.
template <class Fn>
void ForEachStretch(const StageCurve& c, int64_t projectLength, int64_t start, int64_t end, Fn fn) {
    auto valueAt = [](const CurvePoint& a, const CurvePoint& b, int64_t pos) -> double {
        const double dv = static_cast<double>(b.Value) - a.Value;
        // Equal values need no interpolation, and two points at one position would divide by zero.
        // Otherwise the result is cut toward zero: from 0 at position 0 to 1000 at position 100,
        // position 25 gives 250.
        if (std::fabs(dv) < 0.5 || b.Position == a.Position) return a.Value;
        return std::trunc(a.Value + dv * static_cast<double>(pos - a.Position) / static_cast<double>(b.Position - a.Position));
    };
    auto overlap = [&](int64_t a, int64_t b, auto value) {
        // Clips a segment to the requested range and skips empty overlaps, so two points at the
        // same position make a jump without a stretch of their own. The value at the exclusive end
        // is where the next stretch starts, which keeps the curve continuous.
        const int64_t s = std::max(a, start), e = std::min(b, end);
        if (e > s) fn(Stretch{s, e, value(s), value(e)});
    };
    // A curve without points is flat at StartValue. Taking the larger of projectLength and end
    // lets the flat part reach the end of the request even past the project's end.
    if (c.Count <= 0 || !c.Points) {
        overlap(INT64_MIN, std::max(projectLength, end), [&](int64_t) { return static_cast<double>(c.StartValue); });
        return;
    }
    overlap(INT64_MIN, c.Points[0].Position, [&](int64_t) { return static_cast<double>(c.StartValue); });
    for (int32_t i = 0; i + 1 < c.Count; ++i) {
        const CurvePoint& a = c.Points[i];
        const CurvePoint& b = c.Points[i + 1];
        overlap(a.Position, b.Position, [&](int64_t p) { return valueAt(a, b, p); });
    }
    overlap(c.Points[c.Count - 1].Position, std::max(projectLength, end),
            [&](int64_t) { return static_cast<double>(c.EndValue); });
}

// Pan-curve gains for a curve value: v >= 0 lowers the right side, v < 0 the left.
void CurvePanGains(double v, int32_t amount, double* gl, double* gr) {
    // The curve's sign runs opposite to the pan argument of TrackPanGains, hence the negation.
    if (amount > 0) {
        TrackPanGains(static_cast<int32_t>(-v), amount, gl, gr);
        return;
    }
    *gl = 1.0;
    *gr = 1.0;
    // Without a pan law only one side is lowered, linearly: v = 16384 gives a right gain of
    // 16383/32768, about 0.5, and leaves the left at 1.
    if (v >= 0)
        *gr = (32767.0 - v) / 32768.0;
    else
        *gl = (v + 32767.0) / 32768.0;
}

// A value FlushTinyValues would set to 0 (below 2^-47, not 0).
bool FlushedByProbe(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // The mask drops the sign bit, so small negative values count too. An exponent field of 0x50
    // stands for 2^-47.
    return v != 0.0f && ((bits >> 23) & 0xFF) < 0x50;
}

}  // namespace

// Width is compared by its bits, so 0.0 and -0.0 differ while a NaN equals itself. A NaN width
// therefore does not look like a change in every block.
bool operator==(const TrackChannelSettings& a, const TrackChannelSettings& b) {
    return a.Mode == b.Mode && a.PanLaw == b.PanLaw && a.Pan == b.Pan && std::memcmp(&a.Width, &b.Width, 4) == 0;
}

void SetStereoWidthKernels(StereoWidth16Fn fn16, StereoWidthFloatFn fnFloat) {
    g_width16 = fn16;
    g_widthFloat = fnFloat;
}

// firstSample and bufferSamples count single samples, two per frame, while start and end are
// frames on the curve's time line. Stretches beyond the buffer are dropped or shortened.
void TrackVolumeCurve(int64_t projectLength, const StageTrack* track, void* buffer, int32_t firstSample,
                      int32_t bufferSamples, int64_t start, int64_t end, int32_t scale) {
    if (!track || !buffer || end <= start) return;
    const int32_t channels = 2;
    ForEachStretch(track->VolumeCurve, projectLength, start, end, [&](const Stretch& s) {
        const int64_t first = firstSample + (s.from - start) * channels;
        if (first >= bufferSamples) return;
        int64_t count = (s.to - s.from) * channels;
        if (first + count > bufferSamples) count = bufferSamples - first;
        // Maps the curve range to the ramp's 14-bit gain: -32768 gives 0, 0 gives 8192 and 32767
        // gives 16383.
        const int32_t g0 = static_cast<int32_t>((s.v0 + 32768.0) / 4.0);
        const int32_t g1 = static_cast<int32_t>((s.v1 + 32768.0) / 4.0);
        ApplyGainRamp(buffer, static_cast<int32_t>(first), static_cast<int32_t>(count), g0, g1, scale);
    });
}

void TrackPanCurve(int64_t projectLength, const StageTrack* track, void* buffer, int32_t firstSample,
                   const void* source, int32_t sourceFirst, int64_t start, int64_t end, int32_t gain,
                   int32_t channels, int32_t copy) {
    if (!track || !buffer || !source || end <= start) return;
    // A negative gain means unity, the same as 65535.
    const double scale = gain < 0 ? 1.0 : gain / 65535.0;
    const int32_t lo = track->ValueMin, hi = track->ValueMax;
    const bool is16 = !IsFloatEngine();
    // Ramps the side gains linearly from v0 to v1. The factor t stays below 1, because the end
    // value belongs to the first frame of the next run.
    auto run = [&](int64_t from, int64_t frames, double v0, double v1) {
        if (frames <= 0) return;
        v0 = std::clamp(v0, static_cast<double>(lo), static_cast<double>(hi));
        v1 = std::clamp(v1, static_cast<double>(lo), static_cast<double>(hi));
        double l0, r0, l1, r1;
        CurvePanGains(v0, track->Channel.PanLaw, &l0, &r0);
        CurvePanGains(v1, track->Channel.PanLaw, &l1, &r1);
        const int64_t off = from - start;
        for (int64_t k = 0; k < frames; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(frames);
            const double gl = (l0 + (l1 - l0) * t) * scale, gr = (r0 + (r1 - r0) * t) * scale;
            const int64_t si = channels == 1 ? sourceFirst + off + k : sourceFirst + 2 * (off + k);
            const int64_t ti = firstSample + 2 * (off + k);
            if (is16) {
                const int16_t* s = static_cast<const int16_t*>(source);
                int16_t* d = static_cast<int16_t*>(buffer);
                // Both sides are read before either is written, so a stereo source may be the
                // target buffer itself, as TrackPanStage uses it with copy set.
                const double xl = s[si], xr = channels == 1 ? s[si] : s[si + 1];
                double yl = gl * xl, yr = gr * xr;
                if (!copy) {
                    yl += d[ti];
                    yr += d[ti + 1];
                }
                // Clamping keeps a loud sum from wrapping around in 16 bits; the float branch
                // leaves values above full scale as they are.
                d[ti] = static_cast<int16_t>(std::clamp(yl, -32768.0, 32767.0));
                d[ti + 1] = static_cast<int16_t>(std::clamp(yr, -32768.0, 32767.0));
            } else {
                const float* s = static_cast<const float*>(source);
                float* d = static_cast<float*>(buffer);
                const float xl = s[si], xr = channels == 1 ? s[si] : s[si + 1];
                const float yl = static_cast<float>(gl) * xl, yr = static_cast<float>(gr) * xr;
                d[ti] = copy ? yl : d[ti] + yl;
                d[ti + 1] = copy ? yr : d[ti + 1] + yr;
            }
        }
    };
    ForEachStretch(track->PanCurve, projectLength, start, end, [&](const Stretch& s) {
        const int64_t frames = s.to - s.from;
        if ((s.v0 < 0 && s.v1 > 0) || (s.v0 > 0 && s.v1 < 0)) {
            // Split where the line crosses 0, so each side uses its own law.
            const int64_t cut = static_cast<int64_t>(static_cast<double>(frames) * s.v0 / (s.v0 - s.v1));
            run(s.from, cut, s.v0, 0.0);
            run(s.from + cut, frames - cut, 0.0, s.v1);
        } else {
            run(s.from, frames, s.v0, s.v1);
        }
    });
}

// The order matters: the channel mode is applied first, then the width, and the inversion last, so
// it acts on the finished sides. The argument first counts frames, not samples.
void ApplyChannelSettings(const TrackChannelSettings* cs, void* buffer, int32_t first, int32_t frames) {
    if (!cs || !buffer || frames <= 0) return;
    const int mode = cs->Mode & 3;
    if (!IsFloatEngine()) {
        int16_t* d = static_cast<int16_t*>(buffer) + 2 * first;
        for (int32_t k = 0; k < frames; ++k) {
            if (mode == 1) d[2 * k + 1] = d[2 * k];
            else if (mode == 2) d[2 * k] = d[2 * k + 1];
            else if (mode == 3) std::swap(d[2 * k], d[2 * k + 1]);
        }
        if (cs->Width != 0.0f && g_width16) g_width16(d, frames, static_cast<int32_t>(cs->Width * -32767.0f));
        if (cs->Mode & 0x4) InvertChannel16(d, frames);
        if (cs->Mode & 0x8) InvertChannel16(d + 1, frames);
        return;
    }
    float* d = static_cast<float*>(buffer) + 2 * first;
    for (int32_t k = 0; k < frames; ++k) {
        if (mode == 1) d[2 * k + 1] = d[2 * k];
        else if (mode == 2) d[2 * k] = d[2 * k + 1];
        else if (mode == 3) std::swap(d[2 * k], d[2 * k + 1]);
    }
    if (cs->Width != 0.0f && g_widthFloat) g_widthFloat(d, frames, cs->Width * -100.0f);
    // The two inversion bits are independent of the mode and of each other; starting at d + 1
    // addresses the right side of the interleaved frames.
    if (cs->Mode & 0x4) InvertChannel(d, frames);
    if (cs->Mode & 0x8) InvertChannel(d + 1, frames);
}

// Runs as the volume stage when gainFlag is 0 and as the gain stage otherwise. Each has its own
// last value and stage bit, so a change of one does not start a ramp in the other.
void TrackVolumeStage(TrackStageRequest* rq, int32_t gainFlag) {
    if (!rq || !rq->Track || !rq->Buffer || rq->Frames <= 0) return;
    StageTrack* track = rq->Track;
    // The audio in the buffer lags behind the block position by the latency at this stage, so the
    // curve is read that much earlier.
    const int64_t pos = rq->Position - track->VolumeLatency - track->CompensationOffset;
    if (!gainFlag) {
        if (track->Flags & kTrackVolumeStageOff) return;
        // The curve is already a ramp, so this path returns without touching LastVolume. Tracks
        // with extra channels use the fixed values below instead.
        if ((track->Flags & kTrackVolumeAutomation) && track->ExtraChannelCount == 0) {
            TrackVolumeCurve(rq->ProjectLength, track, rq->Buffer, 0, 2 * rq->Frames, pos, pos + rq->Frames, 0xFFFF);
            return;
        }
    }
    const int32_t frames = rq->Frames;
    // `per` values a frame: 2 in the track's stereo buffer, 1 in an extra channel's.
    auto stage = [&](void* buffer, int32_t value, StagePlayState& ps, int32_t per) {
        int32_t& last = gainFlag ? ps.LastGain : ps.LastVolume;
        const int32_t x = value + 32768;
        int32_t done = 0;
        // The first block has no previous value and starts at its gain directly. kNoStageValue
        // lies outside the range of real values, so the two cannot be confused.
        if (last != kNoStageValue && last != value) {
            const int32_t n = std::min(frames, 256);
            // The factor is 16384/65535 and brings 0..65535 to the ramp's 0..16384. Going from
            // value 0 to 32767 ramps from 8192 to 16384. A block shorter than 256 frames completes
            // the whole ramp within its own length.
            const int32_t g0 = static_cast<int32_t>((last + 32768) * 0.2500038147554742);
            const int32_t g1 = static_cast<int32_t>(x * 0.2500038147554742);
            ApplyGainRamp(buffer, 0, per * n, g0, g1, 0xFFFF);
            done = n;
        }
        if (done < frames) ApplyGain(buffer, per * done, per * (frames - done), x);
        last = value;
        ps.StageBits |= gainFlag ? 0x2u : 0x1u;
    };
    if (track->ExtraChannelCount > 0 && IsFloatEngine() && track->ExtraChannels) {
        bool anySolo = false;
        // Solo has to be known for all channels before the first is processed, since a later
        // channel's solo silences earlier ones.
        for (int32_t i = 0; i < track->ExtraChannelCount; ++i) anySolo |= (track->ExtraChannels[i].Flags & 0x4) != 0;
        for (int32_t i = 0; i < track->ExtraChannelCount; ++i) {
            StageChannel& ch = track->ExtraChannels[i];
            if (!ch.Buffer) continue;
            int32_t v = gainFlag ? ch.Gain : ch.Volume;
            // A muted channel, or one not soloed while another is, gets -32768, which is gain 0.
            // Passing it through the same stage makes muting and unmuting fade as well; solo wins
            // over the channel's own mute.
            if (!gainFlag && !(ch.Flags & 0x4) && ((ch.Flags & 0x2) || anySolo)) v = -32768;
            stage(ch.Buffer, v, ch.PlayState, 1);
        }
        return;
    }
    stage(rq->Buffer, gainFlag ? track->Gain : track->Volume, track->PlayState, 2);
}

void TrackPanStage(TrackStageRequest* rq) {
    if (!rq || !rq->Track || !rq->Buffer || rq->Frames <= 0) return;
    StageTrack* track = rq->Track;
    if (track->SurroundPanned) return;
    StagePlayState& ps = track->PlayState;
    const bool automation = (track->Flags & kTrackPanAutomation) && !rq->FloatFlag;
    const int32_t frames = rq->Frames;
    const TrackChannelSettings cur = track->Channel;
    // Copied because LastChannel is overwritten at the end, while the old settings are still
    // needed for the crossfade.
    const TrackChannelSettings prev = ps.LastChannel;

    float scratch[2 * 256];
    int32_t a = 0;
    if (!automation && IsFloatEngine() && prev.Pan != kNoStageValue && !(prev == cur)) {
        a = std::min(frames, 256);
        // The unprocessed input must be saved before the new settings change the buffer, so that
        // the old settings can be applied to the same audio.
        std::memcpy(scratch, rq->Buffer, sizeof(float) * 2 * static_cast<size_t>(a));
    }
    ApplyChannelSettings(&cur, rq->Buffer, 0, frames);
    if (a > 0) ApplyChannelSettings(&prev, scratch, 0, a);

    if (automation) {
        const int64_t pos = rq->Position - track->PanLatency - track->CompensationOffset;
        TrackPanCurve(rq->ProjectLength, track, rq->Buffer, 0, rq->Buffer, 0, pos, pos + frames, 0xFFFF, 2, 1);
    } else if (cur.Pan != 0 || cur.PanLaw != 0 || a > 0) {
        StaticPan(rq->Buffer, 0, rq->Buffer, 0, 2 * frames, cur.Pan, 0, 1, cur.PanLaw);
        if (a > 0) {
            StaticPan(scratch, 0, scratch, 0, 2 * a, prev.Pan, 0, 1, prev.PanLaw);
            // The new version fades in while the old one fades out over the same frames; the gains
            // add up to about 1, so unchanged content keeps its level.
            ApplyGainRampFloat(static_cast<float*>(rq->Buffer), 2 * a, 0, 16384, 65535);
            ApplyGainRampFloat(scratch, 2 * a, 16384, 0, 65535);
            float* d = static_cast<float*>(rq->Buffer);
            for (int32_t i = 0; i < 2 * a; ++i) d[i] += scratch[i];
        }
    }
    // Recorded under automation too, so that switching automation off does not crossfade from
    // settings of long ago.
    ps.LastChannel = cur;
    ps.StageBits |= 0x4u;
}

namespace {
// The volume and pan stages in one pass, in either order: `panFirst` when the pan
// stage comes first and the stages between the two leave the buffer alone.
bool SteadyVolumeAndPan(TrackStageRequest* rq, bool panFirst) {
    if (!rq || !rq->Track || !rq->Buffer || rq->Frames < 8 || !IsFloatEngine()) return false;
    StageTrack* track = rq->Track;
    StagePlayState& ps = track->PlayState;
    // The volume stage: a steady gain of the track's own buffer.
    if (track->Flags & (kTrackVolumeStageOff | kTrackVolumeAutomation)) return false;
    if (track->ExtraChannelCount > 0) return false;
    const int32_t value = track->Volume;
    // A changed volume needs the ramp of TrackVolumeStage. A first block passes, since that stage
    // would not ramp there either.
    if (ps.LastVolume != kNoStageValue && ps.LastVolume != value) return false;
    // The pan stage: plain channel settings, no automation and no change to crossfade.
    if (track->SurroundPanned || ((track->Flags & kTrackPanAutomation) && !rq->FloatFlag)) return false;
    const TrackChannelSettings cur = track->Channel;
    if (cur.Mode != 0 || cur.Width != 0.0f) return false;
    if (ps.LastChannel.Pan != kNoStageValue && !(ps.LastChannel == cur)) return false;
    const int32_t x = value + 32768;
    const float g = static_cast<float>(x) / 65535.0f;  // ApplyGainFloat's factor
    float* d = static_cast<float*>(rq->Buffer);
    double gl = 1.0, gr = 1.0;
    if (cur.Pan != 0 || cur.PanLaw != 0) TrackPanGains(cur.Pan, cur.PanLaw, &gl, &gr);
    const float l = static_cast<float>(gl), r = static_cast<float>(gr);
    const bool gain = x != 65535, pan = !(l == 1.0f && r == 1.0f);
    // The flush after the first stage changes nothing unless one of the first eight
    // values it probes is tiny after that stage.
    for (int32_t i = 0; i < 8; ++i) {
        const float side = (i & 1) ? r : l;
        // Tests the value as it stands after the first of the two stages. A sample of 2^-46 at
        // gain 0.25 becomes 2^-48, which the flush would act on, so the separate stages must run.
        // Nothing has been written yet at this point.
        if (FlushedByProbe(panFirst ? (pan ? d[i] * side : d[i]) : (gain ? d[i] * g : d[i]))) return false;
    }
    // The two kernels differ in the order of multiplication, because float rounding can differ
    // between (x * side) * gain and (x * gain) * side.
    if (gain && pan) {
        if (panFirst)
            PanGainStereoFloat(d, rq->Frames, l, r, g);
        else
            GainPanStereoFloat(d, rq->Frames, g, l, r);
    } else if (gain) {
        ApplyGainFloat(d, 2 * rq->Frames, x);
    } else if (pan) {
        StaticPan(rq->Buffer, 0, rq->Buffer, 0, 2 * rq->Frames, cur.Pan, 0, 1, cur.PanLaw);
    }
    // Leaves the state the two separate stages would leave, so the next block can use either path
    // and still ramp from the right values.
    ps.LastVolume = value;
    ps.LastChannel = cur;
    ps.StageBits |= 0x1u | 0x4u;
    return true;
}
}  // namespace

bool TrackVolumePanStage(TrackStageRequest* rq) { return SteadyVolumeAndPan(rq, false); }

bool TrackPanVolumeStage(TrackStageRequest* rq) { return SteadyVolumeAndPan(rq, true); }
