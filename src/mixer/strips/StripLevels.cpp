// The level and pan path of a channel strip.
#include "mixer/strips/StripLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/devices/AsioMonitor.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "mixer/MixerHooks.h"
#include "mixer/surround/SurroundPanner.h"
#include "view/heads/TrackStateBits.h"

namespace {
// Converts between control positions of 0 to 1, dB and stored gain or pan values, and writes trim,
// volume and pan into a track. A fader position passes through a table to dB, then to a linear
// gain and a gain value; drawing a stored value takes the same path backwards. The setters store
// the value first and call AsioUpdateMonitorMatrix after it, and those for volume and pan then
// rescale curves and redraw the track head. A track with TS_FADER_CC7 keeps its level in a curve
// slot instead, so StripVolumeOf and SetTrackVolume both look there first.
struct CurvePoints {
    const double* s;
    const double* db;
    int n;
};
// Scale marks run from 0 to 110 and pair with dB by index. Both rows must ascend, since
// Interpolate searches either of them. 0 dB lies at mark 90, which is position 90 / 110 = 0.818.
constexpr double kS70[] = {0, 0.5, 62, 90, 110}, kDb70[] = {-100, -70, -8, 0, 6};
constexpr double kS90[] = {0, 0.5, 5, 62, 90, 110}, kDb90[] = {-100, -90, -70, -8, 0, 6};

CurvePoints Curve(int32_t faderMinDb) {
    return faderMinDb == -90 ? CurvePoints{kS90, kDb90, 6} : CurvePoints{kS70, kDb70, 5};
}

// Linear interpolation in a table; below the first point the first value holds,
// above the last the last.
double Interpolate(const double* x, const double* y, int n, double v) {
    // This return also keeps x[i - 1] valid in the loop, which starts at 1.
    if (v <= x[0]) return y[0];
    for (int i = 1; i < n; ++i)
        if (v <= x[i]) return y[i - 1] + (v - x[i - 1]) / (x[i] - x[i - 1]) * (y[i] - y[i - 1]);
    return y[n - 1];
}
}  // namespace

int32_t GainValueOfLinear(double g) { return static_cast<int32_t>(std::trunc(g * 65535.0)) - 32768; }
double LinearOfGainValue(int32_t v) { return (v + 32768.0) / 65535.0; }

double FaderPositionToDb(double p, int32_t faderMinDb) {
    const CurvePoints c = Curve(faderMinDb);
    // Position 0.5 is mark 55, between 0.5 and 62, so the -70 dB table gives -70 + 54.5 / 61.5 *
    // 62, about -15.1 dB.
    const double db = Interpolate(c.s, c.db, c.n, 110.0 * p);
    // Normalised as (dB + 100) / 106 and held within 0..1.
    const double norm = std::clamp((db + 100.0) / 106.0, 0.0, 1.0);
    return norm * 106.0 - 100.0;
}

double DbToFaderPosition(double db, int32_t faderMinDb) {
    const CurvePoints c = Curve(faderMinDb);
    // The same table is read with its rows swapped, which makes this the inverse of
    // FaderPositionToDb.
    return std::clamp(Interpolate(c.db, c.s, c.n, db) / 110.0, 0.0, 1.0);
}

double GainToFaderPosition(int32_t v, int32_t faderMinDb) {
    // The lowest value, -32768, is a linear gain of 0 whose logarithm is not finite, so it is
    // taken as -100 dB. The next value, -32767, already gives about -96.3 dB.
    const double db = v < -32767 ? -100.0 : 20.0 * std::log10(LinearOfGainValue(v));
    return DbToFaderPosition(db, faderMinDb);
}

void FormatFaderText(double p, int32_t faderMinDb, char* out, int32_t size) {
    const double db = FaderPositionToDb(p, faderMinDb);
    if (db < -99.999999) std::snprintf(out, static_cast<size_t>(size), "off");
    else std::snprintf(out, static_cast<size_t>(size), " %.1f", db);
}

int32_t FaderPositionToVolume(double p, int32_t faderMinDb) {
    // At the bottom of the fader -100 dB is a gain of 0.00001, which truncates to 0 steps and so
    // stores exactly -32768. The top, +6 dB, stores 97991, so the result does not fit in 16 bits.
    const double g = std::pow(10.0, FaderPositionToDb(p, faderMinDb) * 0.05);
    int32_t v = GainValueOfLinear(g);
    if (v > 32500 && v < 33000) v = 32767;
    return v;
}

// The centre 0.5 gives -0.5, which truncates to 0; the ends give -32768 and 32767.
int32_t PanOfKnobPosition(double p) { return static_cast<int32_t>(std::trunc(65535.0 * p - 32768.0)); }
double KnobPositionOfPan(int32_t pan) { return (pan + 32768.0) / 65535.0; }

double PanPositionToDb(double p) {
    const double b = 200.0 * p;
    // b runs from 0 to 200 with 100 as the centre. At b = 50 the result is about -6 dB, at b = 150
    // about +6 dB.
    if (std::fabs(b - 100.0) < 1e-9) return 0.0;
    if (b < 1) return -90.0;
    if (b > 199) return 90.0;
    return b < 100 ? 20.0 * std::log10(b / 100.0) : -20.0 * std::log10((200.0 - b) / 100.0);
}

void FormatPanText(double p, char* out, int32_t size) {
    const double b = 200.0 * p;
    if (std::fabs(b - 100.0) < 1e-9) {
        std::snprintf(out, static_cast<size_t>(size), "0.0");
        return;
    }
    // The same limits as in PanPositionToDb, so that text and value change over together; the ends
    // are written without a decimal.
    if (b < 1) {
        std::snprintf(out, static_cast<size_t>(size), "-90");
        return;
    }
    if (b > 199) {
        std::snprintf(out, static_cast<size_t>(size), "90");
        return;
    }
    std::snprintf(out, static_cast<size_t>(size), "%.1f", PanPositionToDb(p));
}

double TrimPositionToDb(double p) { return (p - 0.5) * 24.0; }
int32_t TrimPositionToGain(double p) { return GainValueOfLinear(std::pow(10.0, TrimPositionToDb(p) / 20.0)); }
double TrimGainToPosition(int32_t v) {
    const double ratio = LinearOfGainValue(v);
    // The floor keeps log10 away from 0 and negative ratios. It yields -90 / 24 + 0.5 = -3.25, so
    // the returned position is not held within 0..1.
    const double db = ratio <= 0.001 ? -90.0 : 20.0 * std::log10(ratio);
    return db / 24.0 + 0.5;
}
void FormatTrimText(double p, char* out, int32_t size) {
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%.1f", TrimPositionToDb(p));
}

void SetTrackTrim(ProjektInfo* pi, SampleInfo* track, int32_t v) {
    if (!track) return;
    track->si_MixChannel.mc_Gain = v;
    AsioUpdateMonitorMatrix(pi, 1);
}

namespace {
// The track's MIDI volume curve slot (made with `create`), -1 without one.
int32_t MidiVolumeSlot(SampleInfo* track, bool create) {
    const auto& find = GetMixerHooks().midiVolumeCurveSlot;
    const int32_t slot = find ? find(track, create) : -1;
    // Any slot outside 2..17 counts as none, so callers only need to test for a negative result
    // before indexing si_Curves.
    return slot >= 2 && slot <= 17 ? slot : -1;
}
}  // namespace

// Halving fits the fader's range into 16 bits: 98303 becomes 32767 and unity 32767 becomes -1.
int32_t MidiVolumeCurveValue(int32_t v) { return (v + 32768) / 2 - 32768; }

int32_t StripVolumeOf(SampleInfo* track) {
    if (!track) return 0;
    if (track->si_TrackFlags & TS_FADER_CC7) {
        const int32_t slot = MidiVolumeSlot(track, false);
        // Undoes MidiVolumeCurveValue. The halving drops the lowest bit, so a stored -1 reads back
        // as 32766.
        if (slot >= 0) return std::clamp(2 * track->si_Curves[slot].tc_FixedValue + 32768, -32768, 98303);
    }
    return track->si_MixChannel.mc_Volume;
}

void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t v) {
    (void)number;
    if (!track) return;
    if (v > 32500 && v < 33000) v = 32767;
    // Read before the write below, because ScaleCurveValues needs both the old and the new level.
    const int32_t old = track->si_MixChannel.mc_Volume;
    // A track whose fader sends MIDI volume keeps the level in its CC7 curve.
    if (track->si_TrackFlags & TS_FADER_CC7) {
        // Here the slot may be created, while StripVolumeOf only looks for it. Without a usable
        // slot the level goes to mc_Volume as for other tracks.
        const int32_t slot = MidiVolumeSlot(track, true);
        if (slot >= 0) {
            track->si_Curves[slot].tc_FixedValue = std::clamp(MidiVolumeCurveValue(v), -32768, 32767);
            AsioUpdateMonitorMatrix(pi, 1);
            if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(pi, track);
            // mc_Volume stays as it was and no volume curve is scaled on this path.
            return;
        }
    }
    track->si_MixChannel.mc_Volume = v;
    AsioUpdateMonitorMatrix(pi, 1);
    ScaleCurveValues(track, old, v, kCurveVolume);
    if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(pi, track);
}

void SetTrackPan(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t pan) {
    (void)number;
    if (!track) return;
    const int32_t old = track->si_MixChannel.mc_Pan;
    // The held value, not the argument, is what the curve scaling below receives.
    track->si_MixChannel.mc_Pan = std::clamp(pan, -32768, 32767);
    AsioUpdateMonitorMatrix(pi, 1);
    // A stereo track's pan curve keeps its shape relative to the knob.
    if (track->si_Flags & SF_STEREO) ScaleCurveValues(track, old, track->si_MixChannel.mc_Pan, kCurvePan);
    if (GetMixerHooks().redrawTrackHead) GetMixerHooks().redrawTrackHead(pi, track);
    // The track's open stereo panner shows the new position.
    RefreshSurroundPanner(GetTrackSurroundPan(track));
}
