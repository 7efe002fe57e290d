// Level meters of the track headers and the block peak kernels.
#include "audio/render/LevelMeters.h"

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <cstring>

#include "audio/play/PlayState.h"
#include "engine/memory/Memory.h"
#include "engine/samples/Samples.h"

// Keeps four level meters per track and turns block peaks into levels, peak holds and lit
// segments. FeedTrackMeters only raises the first pair, and DecayTrackMeters lets it fall; the
// second pair rises and falls within UpdateRecordingMeters. LayoutLevelMeter has to place and
// colour the segments before DrawLevelMeter has anything to fill. Drawing and the mixer go through
// AudioEngineHooks, where a missing hook is passed over. The peak kernels bring 16-, 24- and
// 32-bit samples to one 16-bit scale.
int32_t MeterSignalRunning = 0;
// Takes effect at the next LayoutLevelMeter, which turns it into the colour of segment 46.
int32_t MeterFloatEngine = 1;

namespace {

// Exponents x of the segment thresholds 65536 / 10^x, segments 1..46.
const double kExponent[47] = {0,    3.8,  3.7,  3.5,  3.2,  3.1,  3.0,  2.9,  2.8,  2.7,  2.6,  2.5,
                              2.4,  2.3,  2.2,  2.1,  2.0,  1.9,  1.8,  1.7,  1.6,  1.5,  1.4,  1.3,
                              1.2,  1.1,  1.0,  0.95, 0.9,  0.85, 0.8,  0.75, 0.7,  0.65, 0.6,  0.5,
                              0.45, 0.4,  0.35, 0.3,  0.2,  0.15, 0.125, 0.1, 0.075, 0.04, 0.00075};

// Without a project or the hook the flags are 0, so MetersShown is false and layout, reset and
// drawing return at once.
uint32_t DisplayFlags(ProjektInfo* pi) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return pi && h.projectDisplayFlags ? h.projectDisplayFlags(pi) : 0;
}

bool MetersShown(ProjektInfo* pi) { return (DisplayFlags(pi) & DISPLAY_METERS) != 0; }

// Moves the hold up to the highest threshold not above the level and never lowers it: level 7000
// gives 6553, as the next threshold is 7353. The hold must equal a threshold exactly, since
// DrawLevelMeter finds its segment by equality.
void RaiseHold(LevelMeter* m, int32_t level) {
    for (int s = m->lm_SegmentCount - 1; s >= 0; --s) {
        const int32_t t = m->lm_Segments[s].ls_Threshold;
        if (t <= level && t > m->lm_PeakHold) m->lm_PeakHold = t;
    }
}

inline int32_t Upper16(int32_t v) { return v >> 16; }
inline int32_t Sample24(const uint8_t* p) {
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    // Subtracting 2^24 restores the sign: the bytes FF FF FF read as 16777215 and become -1.
    return (v & 0x800000) ? v - 0x1000000 : v;
}

// -32768 is capped at 32767, as its negation would leave the 16-bit range. An empty block, still
// at its start values, gives -32767, which UpdateMeterLevel takes as decay only.
int32_t PeakOf(int32_t mx, int32_t mn) { return mn == -32768 ? 32767 : std::max(mx, -mn); }

}  // namespace

// Thresholds rise with the segment because the exponents fall: segment 26 has exponent 1.0 and
// gives 6553. Both ends are fixed values outside the table.
int32_t MeterThreshold(int segment) {
    if (segment <= 0) return 0;
    if (segment >= 47) return 65534;
    return static_cast<int32_t>(65536.0 / std::pow(10.0, kExponent[segment]));
}

// Without create, a track that has no meters yet gives null, as does a failed allocation. The
// thresholds are filled in at creation so that RaiseHold works before any layout.
LevelMeter* GetTrackMeters(SampleInfo* track, int create) {
    TrackExtInfo* te = GetTrackExtInfo(track, create);
    if (!te) return nullptr;
    if (!te->te_Meters && create) {
        te->te_MeterBytes = static_cast<int32_t>(sizeof(LevelMeter) * 4);
        te->te_Meters = MyGlobalAlloc(te->te_MeterBytes, 8);
        if (te->te_Meters) {
            std::memset(te->te_Meters, 0, static_cast<size_t>(te->te_MeterBytes));
            auto* m = static_cast<LevelMeter*>(te->te_Meters);
            for (int i = 0; i < 4; ++i) {
                m[i].lm_SegmentCount = kMeterSegments;
                m[i].lm_Flags = LM_SEGMENTS;
                m[i].lm_FallOff = 0.95;
                for (int s = 0; s < kMeterSegments; ++s) m[i].lm_Segments[s].ls_Threshold = MeterThreshold(s);
            }
        }
    }
    return static_cast<LevelMeter*>(te->te_Meters);
}

void LayoutLevelMeter(ProjektInfo* pi, LevelMeter* m, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t value) {
    if (!m || !MetersShown(pi)) return;
    const bool vertical = (DisplayFlags(pi) & DISPLAY_VERTICAL) != 0;
    m->lm_SegmentCount = kMeterSegments;
    m->lm_Left = left;
    m->lm_Top = top;
    m->lm_Width = width;
    m->lm_Height = height;
    m->lm_Value = value;
    // Adding one keeps a slot at least one pixel wide: width 480 gives 11, width 20 gives 1.
    const int32_t w = width / kMeterSegments + 1;
    int32_t x = left - 3;
    for (int i = 0; i < kMeterSegments; ++i) {
        // The vertical flag only reverses the order: slot 0 then holds segment 47, and x still
        // grows from left to right.
        LevelSegment& s = m->lm_Segments[vertical ? kMeterSegments - 1 - i : i];
        s.ls_Left = x;
        s.ls_Right = x + w - 1;
        s.ls_Top = top + 1;
        s.ls_Bottom = top + height - 1;
        s.ls_Label[0] = 0;
        x += w;
    }
    for (int i = 0; i < kMeterSegments; ++i) {
        LevelSegment& s = m->lm_Segments[i];
        // Colours keep red in the low byte, so 0x00FFFF is yellow.
        if (i <= 27) {
            s.ls_Lit = 0x00FF00;
            s.ls_Dim = 0x404040;
        } else {
            s.ls_Lit = 0x00FFFF;
            s.ls_Dim = 0x808080;
        }
        s.ls_Threshold = MeterThreshold(i);
    }
    // Has to follow the loop, which has just given segment 46 the yellow colours.
    m->lm_Segments[46].ls_Lit = MeterFloatEngine ? 0x6400C8 : 0x0000FF;
    m->lm_Segments[46].ls_Dim = 0x404040;
    m->lm_Segments[47].ls_Lit = m->lm_Segments[47].ls_Dim = 0;
    const struct {
        int segment;
        const char* label;
    } labels[] = {{46, "0"}, {40, "-3"}, {34, "-6"}, {26, "-10"}, {16, "-20"}, {10, "-26"}, {0, "-40"}};
    // strncpy adds no terminator to a three-character label such as "-10", so the fourth byte must
    // already be zero, as the memset in GetTrackMeters leaves it.
    for (auto& l : labels) std::strncpy(m->lm_Segments[l.segment].ls_Label, l.label, 3);
}

// Takes a higher or equal level at once, otherwise lets the old one fall by the time since the
// last call. The new level is the floor of the fall, and a level already at 0 stays there when -1
// comes in.
void UpdateMeterLevel(LevelMeter* m, int32_t level, uint32_t now) {
    if (!m) return;
    if (level >= m->lm_Level) {
        m->lm_Level = level;
        if (level >= 32767) m->lm_Flags |= LM_CLIP;
    } else if (m->lm_Level > 0) {
        // Unsigned subtraction keeps the difference right when the clock wraps round to 0.
        const double dt = static_cast<double>(static_cast<uint32_t>(now - m->lm_LastTime));
        // 1.4426950408889634 is log2(e), so this is exp(-dt / 333): after 333 time units 10000 has
        // fallen to 3678. The cast below cuts off the fraction, which lets small levels reach 0.
        const double factor = std::exp2(dt * -0.003003003003003003 * 1.4426950408889634);
        m->lm_Level = std::max(level, static_cast<int32_t>(m->lm_Level * factor));
    }
    m->lm_LastTime = now;
    if (level >= 0) RaiseHold(m, level);
}

// A lower level changes neither level nor time, so several feeds may come between two decays and
// the next UpdateMeterLevel still measures the whole fall.
void RaiseMeterLevel(LevelMeter* m, int32_t level, uint32_t now) {
    if (!m) return;
    if (level >= m->lm_Level) {
        m->lm_Level = level;
        m->lm_LastTime = now;
        if (level >= 32767) m->lm_Flags |= LM_CLIP;
    }
    RaiseHold(m, m->lm_Level);
}

// While the meters are hidden nothing is cleared. Without resetHold the hold and the clip mark
// survive and the level alone drops to 0.
void ResetMeterDisplay(LevelMeter* m, ProjektInfo* pi, int resetHold) {
    if (!m || !MetersShown(pi)) return;
    m->lm_FallOff = 0.95;
    if (resetHold) {
        m->lm_PeakHold = 0;
        m->lm_Flags &= ~LM_CLIP;
    }
    m->lm_Level = 0;
    m->lm_Word = 0;
    if (m->lm_Flags & LM_SEGMENTS) DrawLevelMeter(m, pi);
}

void DrawLevelMeter(LevelMeter* m, ProjektInfo* pi) {
    if (!m || !MetersShown(pi)) return;
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (h.meterWindowExists && !h.meterWindowExists(pi)) return;
    if (!(m->lm_Flags & LM_SEGMENTS) || m->lm_CustomDraw) return;
    for (int i = 0; i < m->lm_SegmentCount; ++i) {
        LevelSegment& s = m->lm_Segments[i];
        // The hold segment is lit even when no signal runs. With the hold at 0 that is segment 0,
        // whose threshold is 0.
        const bool lit = s.ls_Threshold == m->lm_PeakHold || (MeterSignalRunning && s.ls_Threshold <= m->lm_Level);
        s.ls_State = lit ? 4 : 8;
        if (h.fillLevelRect) h.fillLevelRect(pi, m, i, lit ? s.ls_Lit : s.ls_Dim);
    }
}

// value serves as resetHold for the header pair; the recording pair is left alone. The mixer and
// analysis hooks run for any project kind, even without a project.
void ResetMeters(ProjektInfo* pi, int32_t value, int, int analysisOnly) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (pi && pi->pi_Kind == 2 && (DisplayFlags(pi) & (DISPLAY_VIRTUAL_METERS | DISPLAY_METERS)) ==
                                       (DISPLAY_VIRTUAL_METERS | DISPLAY_METERS) &&
        (!h.meterWindowExists || h.meterWindowExists(pi))) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            LevelMeter* m = GetTrackMeters(t, 1);
            if (!m) continue;
            ResetMeterDisplay(&m[0], pi, value);
            ResetMeterDisplay(&m[1], pi, value);
        }
    }
    if (h.resetMixerMeters) h.resetMixerMeters(pi, value);
    if (h.resetVisualAnalysis) h.resetVisualAnalysis(value, analysisOnly != 0);
}

void FeedTrackMeters(ProjektInfo* pi, int32_t trackIndex, int32_t left, int32_t right, int32_t, int32_t, int32_t,
                     int32_t, int32_t, uint32_t now) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (!pi || pi->pi_Kind != 2) return;
    // Bits 12 to 15 name an extra channel of the track: only the mixer has meters for it.
    const int32_t extra = trackIndex & 0xF000;
    // 0x2005 splits into extra channel 2 and track index 5; the mixer hook gets the unsplit value.
    const int32_t index = trackIndex & ~0xF000;
    int32_t i = 0;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (; t && i < index; t = NextOf(t)) ++i;
    if (!t) return;
    // A track that records shows its input, not what it plays, unless the project
    // monitors live.
    const bool recording = h.recordingActive && h.recordingActive();
    const uint32_t options = h.recordPlayOptions ? h.recordPlayOptions() : 0;
    // Returns before the mixer feed too, since UpdateRecordingMeters feeds these strips while live
    // monitoring is off.
    if (recording && (t->si_TrackFlags & 0x10000100u) && !(options & 0x8)) return;
    if (h.feedMixerMeters) h.feedMixerMeters(pi, trackIndex, left, right);
    if (extra || !MetersShown(pi)) return;
    LevelMeter* m = GetTrackMeters(t, 1);
    if (!m) return;
    if (!(t->si_Flags & SF_STEREO)) {
        // A track that is not stereo shows one side on both bars.
        const int32_t v = (t->si_Flags & SF_RIGHT) ? right : left;
        RaiseMeterLevel(&m[0], v, now);
        RaiseMeterLevel(&m[1], v, now);
    } else {
        RaiseMeterLevel(&m[0], left, now);
        RaiseMeterLevel(&m[1], right, now);
    }
}

void DecayTrackMeters(ProjektInfo* pi, void*, uint32_t now) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (h.decayMixerMeters) h.decayMixerMeters(pi, now);
    if (!pi || pi->pi_Kind != 2 || !MetersShown(pi)) return;
    // What the meters show, summed up: the redraw is skipped while it stays the same
    // (an idle project's meters rest at zero and need no drawing thirty times a second).
    uint64_t shown = 1469598103934665603ull;
    // Xor followed by multiply depends on the order, so two tracks swapping their levels also
    // changes the sum.
    auto mix = [&shown](uint64_t v) { shown = (shown ^ v) * 1099511628211ull; };
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        // Hidden tracks still advance index, so it remains the position in the track list.
        if (t->si_TrackFlags & TF_HIDDEN) continue;
        LevelMeter* m = GetTrackMeters(t, 0);
        if (!m) continue;
        // -1 lies below any level the meter holds, so these calls can only decay.
        UpdateMeterLevel(&m[0], -1, now);
        UpdateMeterLevel(&m[1], -1, now);
        const int32_t level = std::max(m[0].lm_Level, m[1].lm_Level);
        // Maps 32767 to 4095 and 16384 to 2047. It comes before the redraw test, so the surface is
        // told even when nothing changed.
        if (h.controlSurfaceLevel) h.controlSurfaceLevel(pi, index, static_cast<int32_t>(int64_t{level} * 4095 / 32767));
        mix(static_cast<uint64_t>(index));
        for (int k = 0; k < 2; ++k) {
            mix(static_cast<uint32_t>(m[k].lm_Level));
            mix(static_cast<uint32_t>(m[k].lm_PeakHold));
            mix(m[k].lm_Flags);
        }
    }
    static std::unordered_map<ProjektInfo*, uint64_t> lastShown;
    auto [it, added] = lastShown.try_emplace(pi, shown);
    // The first call for a project gets past this test, as try_emplace has just added its entry.
    if (!added && it->second == shown) return;
    it->second = shown;
    if (h.redrawTrackMeters) h.redrawTrackMeters(pi);
}

// peaks needs a row for each of the first tracks entries of the list, recording or not, because
// index counts them all.
void UpdateRecordingMeters(ProjektInfo* pi, const int32_t (*peaks)[2], int32_t tracks, uint32_t now) {
    if (!pi || !peaks) return;
    AudioEngineHooks& h = GetAudioEngineHooks();
    // Outside live monitoring the mixer strips of the recording tracks show their
    // input (their playback readings are kept off them).
    const bool live = h.recordPlayOptions && (h.recordPlayOptions() & 0x8);
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && index < tracks; t = NextOf(t), ++index) {
        if (!(t->si_TrackFlags & 0x10000100u)) continue;
        if (!live && h.feedMixerMeters) h.feedMixerMeters(pi, index, peaks[index][0], peaks[index][1]);
        LevelMeter* m = GetTrackMeters(t, 1);
        if (!m) continue;
        if (t->si_Flags & SF_STEREO) {
            UpdateMeterLevel(&m[2], peaks[index][0], now);
            UpdateMeterLevel(&m[3], peaks[index][1], now);
        } else {
            const int32_t v = (t->si_Flags & SF_RIGHT) ? peaks[index][1] : peaks[index][0];
            UpdateMeterLevel(&m[2], v, now);
            UpdateMeterLevel(&m[3], v, now);
        }
    }
    // Redraws without comparing, since the sum in DecayTrackMeters covers the header pair only and
    // would miss a change here.
    if (h.redrawTrackMeters) h.redrawTrackMeters(pi);
}

// count is in values, not frames, so interleaved channels share one peak. outMax and outMin may be
// null.
int32_t GetPeak16(const int16_t* b, int32_t count, int32_t* outMax, int32_t* outMin) {
    int32_t mx = -32768, mn = 32767;
    for (int32_t i = 0; i < count; ++i) {
        mx = std::max<int32_t>(mx, b[i]);
        mn = std::min<int32_t>(mn, b[i]);
    }
    if (outMax) *outMax = mx;
    if (outMin) *outMin = mn;
    return PeakOf(mx, mn);
}

// Returns the raw extremes of each side, not folded by PeakOf; all four pointers are written even
// for an empty block.
void PeakStereo16(const int16_t* b, int32_t count, int32_t* maxL, int32_t* minL, int32_t* maxR, int32_t* minR) {
    *maxL = *maxR = -32768;
    *minL = *minR = 32767;
    // An odd last value is left out: count 5 reads two pairs.
    for (int32_t i = 0; i + 1 < count; i += 2) {
        *maxL = std::max<int32_t>(*maxL, b[i]);
        *minL = std::min<int32_t>(*minL, b[i]);
        *maxR = std::max<int32_t>(*maxR, b[i + 1]);
        *minR = std::min<int32_t>(*minR, b[i + 1]);
    }
}

int32_t GetPeak24(const uint8_t* b, int32_t count) {
    int32_t mx = -32768, mn = 32767;
    for (int32_t i = 0; i < count; ++i) {
        // The shift by 8 moves the 24-bit sign to bit 31, so Upper16 keeps the top 16 bits:
        // 0x400000 becomes 16384.
        const int32_t v = Upper16(Sample24(b + 3 * i) << 8);
        mx = std::max(mx, v);
        mn = std::min(mn, v);
    }
    return PeakOf(mx, mn);
}

void PeakStereo24(const uint8_t* b, int32_t count, int32_t* maxL, int32_t* minL, int32_t* maxR, int32_t* minR) {
    *maxL = *maxR = -32768;
    *minL = *minR = 32767;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        // i counts values of three bytes: at i = 2 the left sample starts at byte 6 and the right
        // one at byte 9.
        const int32_t l = Upper16(Sample24(b + 3 * i) << 8), r = Upper16(Sample24(b + 3 * i + 3) << 8);
        *maxL = std::max(*maxL, l);
        *minL = std::min(*minL, l);
        *maxR = std::max(*maxR, r);
        *minR = std::min(*minR, r);
    }
}

int32_t GetPeak32(const int32_t* b, int32_t count) {
    int32_t mx = -32768, mn = 32767;
    for (int32_t i = 0; i < count; ++i) {
        // Samples are integers, not floats; the shift rounds down, so 1 becomes 0 but -1 stays -1.
        const int32_t v = Upper16(b[i]);
        mx = std::max(mx, v);
        mn = std::min(mn, v);
    }
    return PeakOf(mx, mn);
}

void PeakStereo32(const int32_t* b, int32_t count, int32_t* maxL, int32_t* minL, int32_t* maxR, int32_t* minR) {
    *maxL = *maxR = -32768;
    *minL = *minR = 32767;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const int32_t l = Upper16(b[i]), r = Upper16(b[i + 1]);
        *maxL = std::max(*maxL, l);
        *minL = std::min(*minL, l);
        *maxR = std::max(*maxR, r);
        *minR = std::min(*minR, r);
    }
}
