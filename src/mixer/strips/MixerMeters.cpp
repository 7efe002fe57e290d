// The mixer's peak meters: segment layout, feed, fall-off, reset and drawing.
#include "mixer/strips/MixerMeters.h"
#include "ui/skin/MixerLayout.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderMeters.h"
#include "engine/Lists.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "platform/gfx/DC.h"
#include "ui/skin/SkinBitmap.h"

namespace {

constexpr uint32_t MeterRgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }
constexpr uint32_t kMeterUnlit = MeterRgb(64, 64, 64);

struct ProjectMeters {
    std::map<SampleInfo*, std::array<MixerMeterState, 2>> strips;
    // The strips of the tracks' extra channels, by track and channel bits (12 to 15).
    std::map<std::pair<SampleInfo*, int32_t>, std::array<MixerMeterState, 2>> extras;
    // Left and right of the stereo master, then the four further surround channels.
    std::array<MixerMeterState, 6> master{};
    bool masterSet = false;
};
std::map<ProjektInfo*, ProjectMeters> g_meters;

double MeterZoomY() {
    ProjektInfo* pi = GetMixerProject();
    SctrlControl* root = pi ? FindMixerControl(pi, kGroupTracks, 0xffff, 0) : nullptr;
    return root && root->root ? SctrlRoot(root)->zoomY : 1.0;
}

double ZoomOfMeter(const SctrlControl* meter) {
    const SctrlRootFields* rf = meter ? SctrlRoot(const_cast<SctrlControl*>(meter)) : nullptr;
    return rf ? rf->zoomY : MeterZoomY();
}

// The segments laid out again when the meter's window zoom or rectangle changed.
void EnsureSegments(MixerMeterState* m, SctrlControl* meter = nullptr) {
    const int32_t want = ZoomOfMeter(meter) < 0.99 ? 20 : 40;
    const bool moved = meter && (meter->left != m->left || meter->top != m->top || meter->width != m->width ||
                                 meter->height != m->height);
    if (m->count == want && !moved) return;
    if (meter) SetupMeterSegments(m, meter->left, meter->top, meter->width, meter->height, m->style, meter);
    else SetupMeterSegments(m, m->left, m->top, m->width, m->height, m->style, nullptr);
}

// Shows a meter's level in its control; redrawn when what it shows changed. The
// control's value is the lit share of the meter: the highest segment at or below the
// level, plus the way towards the next segment's threshold, over the segment count
// less one; its held value rises with it (a reset clears it with the hold).
void ShowMeter(SctrlControl* c, const MixerMeterState* m) {
    if (!c || !m || m->count <= 0) return;
    const double lit = MixerMeterFraction(m, m->level);
    const double held = m->peakHold > 0 ? std::max(c->peakHold, lit) : lit;
    const int32_t state = m->clip ? 1 : 0;
    if (c->level == lit && c->peakHold == held && c->stateValue == state) return;
    c->level = lit;
    c->peakHold = held;
    c->stateValue = state;
    SctrlInvalidateControl(c);
}

// A track's place in its project's list; -1 when it is no longer there.
int32_t ListIndexOf(ProjektInfo* pi, const SampleInfo* track) {
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        if (t == track) return index;
    return -1;
}

}  // namespace

void SetupMeterSegments(MixerMeterState* m, int32_t left, int32_t top, int32_t width, int32_t height, int32_t style,
                        SctrlControl* meter) {
    if (!m) return;
    const int32_t faderMinDb = MixerFaderMinDb();
    const bool small = ZoomOfMeter(meter) < 0.99;
    const int32_t count = small ? 20 : 40, over = small ? 3 : 7;
    m->count = count;
    m->overRange = over;
    m->left = left, m->top = top, m->width = width, m->height = height, m->style = style;
    MixerMeterSegment* s = m->segments;
    if (meter) m->upperUnlit = meter->fillColor != -1 ? static_cast<uint32_t>(meter->fillColor) : kMeterUnlit;
    const bool purple = (style & 0x10) && GetSkinMixerGeometry().peakMeterType == 2;
    s[count - 1] = {0xFFFE, purple ? MeterRgb(200, 0, 100) : MeterRgb(255, 0, 0), kMeterUnlit};
    for (int32_t f = over - 1; f >= 1; --f)
        s[count - over + f - 1] = {f * 32767 / over + 32767, MeterRgb(255, 128, 0), kMeterUnlit};
    s[count - over - 1] = {32767, MeterRgb(255, 128, 0), kMeterUnlit};
    // Under full scale the thresholds follow the fader scale up to its 0 dB place.
    const int32_t remaining = count - over - 2;
    const double zeroPlace = DbToFaderPosition(0.0, faderMinDb);
    const int32_t middle = remaining / 2;
    for (int32_t i = 1; i <= remaining; ++i) {
        const double db = FaderPositionToDb(static_cast<double>(i) / (remaining + 1) * zeroPlace, faderMinDb);
        const int32_t threshold = std::clamp(static_cast<int32_t>(32768.0 * std::pow(10.0, db / 20.0)), 1, 32766);
        uint32_t lit = MeterRgb(150, 210, 240), unlit = kMeterUnlit;
        if (i > middle) lit = MeterRgb(255, 255, 0), unlit = m->upperUnlit;
        else if (i > middle - 3) lit = MeterRgb(0, 255, 0);
        s[i] = {threshold, lit, unlit};
    }
    s[0] = {0, MeterRgb(150, 210, 240), kMeterUnlit};
    // Stacked bottom to top, height / count each (the 20 of a shrunk window placed
    // exactly); one pixel in from both sides when the meter is 5 or more wide.
    const int32_t inset = width >= 5 ? 1 : 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t lower, upper;
        if (small) {
            lower = top + height - static_cast<int32_t>(static_cast<double>(i) / count * height);
            upper = top + height - static_cast<int32_t>(static_cast<double>(i + 1) / count * height);
        } else {
            lower = top + height - i * (height / count);
            upper = lower - height / count;
        }
        s[i].left = left + inset, s[i].right = left + width - inset;
        s[i].top = upper, s[i].bottom = lower;
    }
}

void FeedMixerMeterLevel(MixerMeterState* m, int32_t value, uint32_t now) {
    if (!m) return;
    value = std::clamp(value, 0, 0xFFFE);
    if (value >= m->level) {
        m->level = value;
        m->time = now;
        if (value > 32766) m->clip = 1;
    }
    for (int32_t s = 0; s < m->count; ++s)
        if (m->segments[s].threshold <= m->level && m->segments[s].threshold > m->peakHold)
            m->peakHold = m->segments[s].threshold;
}

void DecayMixerMeterLevel(MixerMeterState* m, uint32_t now) {
    if (!m) return;
    const double dt = static_cast<double>(static_cast<uint32_t>(now - m->time));
    if (m->level > 0) m->level = static_cast<int32_t>(m->level * std::exp(-dt / 333.0));
    m->time = now;
}

double MixerMeterFraction(const MixerMeterState* m, int32_t level) {
    if (!m || m->count <= 1) return 0.0;
    int32_t at = 0;
    for (int32_t s = 1; s < m->count; ++s)
        if (m->segments[s].threshold <= level) at = s;
    double towards = 0.0;
    if (at < m->count - 1) {
        const double from = m->segments[at].threshold, to = m->segments[at + 1].threshold;
        if (to > from) towards = std::clamp((level - from) / (to - from), 0.0, 1.0);
    }
    return (at + towards) / (m->count - 1);
}

int32_t LitMixerMeterSegments(const MixerMeterState* m) {
    if (!m || m->count <= 0) return 0;
    int32_t lit = 1;
    while (lit < m->count && m->segments[lit].threshold <= m->level) ++lit;
    return lit;
}

MixerMeterState* GetStripMeterState(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!pi || !track || channel < 0 || channel > 1) return nullptr;
    auto [it, added] = g_meters[pi].strips.try_emplace(track);
    MixerMeterState* m = &it->second[channel];
    if (added || m->count == 0) {
        for (auto& s : it->second) SetupMeterSegments(&s, s.left, s.top, s.width, s.height, s.style, nullptr);
    }
    return m;
}

MixerMeterState* GetExtraMeterState(ProjektInfo* pi, SampleInfo* track, int32_t bits, int32_t channel) {
    bits &= 0xF000;
    if (!pi || !track || !bits || channel < 0 || channel > 1) return nullptr;
    auto [it, added] = g_meters[pi].extras.try_emplace(std::make_pair(track, bits));
    MixerMeterState* m = &it->second[channel];
    if (added || m->count == 0) {
        for (auto& s : it->second) SetupMeterSegments(&s, s.left, s.top, s.width, s.height, s.style, nullptr);
    }
    return m;
}

MixerMeterState* GetMasterMeterState(ProjektInfo* pi, int32_t channel, const BusRecord* bus) {
    if (!pi || channel < 0 || channel > 5) return nullptr;
    if (bus && bus != pi->pi_MasterBus) return nullptr;
    ProjectMeters& p = g_meters[pi];
    if (!p.masterSet) {
        for (auto& s : p.master) SetupMeterSegments(&s, s.left, s.top, s.width, s.height, s.style, nullptr);
        p.masterSet = true;
    }
    return &p.master[channel];
}

void MixerMeterInput(ProjektInfo* pi, int32_t code, int32_t left, int32_t right, uint32_t now) {
    if (!pi || pi->pi_Kind != 2) return;
    if (code < 0 && IsSurroundSectionShown(pi)) {
        // The surround master's three output pairs feed its six meters.
        int32_t a = -1, b = -1;
        if (code == -1) a = 1, b = 5;
        else if (code == -2) a = 0, b = 2;
        else if (code == -3) a = 3, b = 4;
        if (a < 0) return;
        FeedMixerMeterLevel(GetMasterMeterState(pi, a), left, now);
        FeedMixerMeterLevel(GetMasterMeterState(pi, b), right, now);
        return;
    }
    if (code < 0) {
        // The stereo master: its output pair's code only.
        BusRecord* master = pi->pi_MasterBus;
        const int32_t own = -((master ? master->bus_Output : 0) + 1);
        if (code != own && !(code == -1 && !master)) return;
        FeedMixerMeterLevel(GetMasterMeterState(pi, 0), left, now);
        FeedMixerMeterLevel(GetMasterMeterState(pi, 1), right, now);
        return;
    }
    SampleInfo* t = GetStripTrack(pi, code);
    if (!t) return;
    if (code & 0xF000) {
        // An extra channel's strip shows its one channel on both meters: the right
        // value for a one-channel track that plays the right side, else the left.
        const int32_t v = !(t->si_Flags & SF_STEREO) && (t->si_Flags & SF_RIGHT) ? right : left;
        FeedMixerMeterLevel(GetExtraMeterState(pi, t, code, 0), v, now);
        FeedMixerMeterLevel(GetExtraMeterState(pi, t, code, 1), v, now);
        return;
    }
    MixerMeterState* l = GetStripMeterState(pi, t, 0);
    MixerMeterState* r = GetStripMeterState(pi, t, 1);
    if (t->si_Flags & SF_STEREO) {
        FeedMixerMeterLevel(l, left, now);
        FeedMixerMeterLevel(r, right, now);
    } else {
        const int32_t v = (t->si_Flags & SF_RIGHT) ? right : left;
        FeedMixerMeterLevel(l, v, now);
        FeedMixerMeterLevel(r, v, now);
    }
}

namespace {
// A track whose strip shows its record input: it records while the project does not
// monitor live (its playback readings are kept off its meters).
bool StripShowsRecordInput(const SampleInfo* t) {
    const AudioEngineHooks& h = GetAudioEngineHooks();
    const bool recording = h.recordingActive && h.recordingActive();
    const bool live = h.recordPlayOptions && (h.recordPlayOptions() & 0x8);
    return recording && !live && (t->si_TrackFlags & 0x10000100u);
}
}  // namespace

void MixerMeterTick(ProjektInfo* pi, int32_t first, int32_t end, bool skipMaster, bool skipDrawing,
                    bool recordingMeters, uint32_t now) {
    // Only the shown meters need to fall now: a level falls by the time since it was
    // set, so the others catch up when the mixer shows them.
    if (!pi || GetMixerProject() != pi || !IsMixerOpen()) return;
    auto it = g_meters.find(pi);
    if (it == g_meters.end()) return;
    auto decay = [now](std::array<MixerMeterState, 2>& pair) {
        for (auto& m : pair) {
            DecayMixerMeterLevel(&m, now);
            EnsureSegments(&m);
        }
    };
    // The strips of [first, end) of the kind asked for, with their extra channels.
    std::map<const SampleInfo*, int32_t> indexes;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++n) indexes[t] = n;
    auto selected = [&](SampleInfo* t) {
        const auto at = indexes.find(t);
        return at != indexes.end() && at->second >= first && at->second < end &&
               StripShowsRecordInput(t) == recordingMeters;
    };
    for (auto& [track, pair] : it->second.strips)
        if (selected(track)) decay(pair);
    for (auto& [key, pair] : it->second.extras)
        if (selected(key.first)) decay(pair);
    if (!skipMaster) {
        const size_t masters = IsSurroundSectionShown(pi) ? it->second.master.size() : 2;
        for (size_t k = 0; k < masters; ++k) {
            DecayMixerMeterLevel(&it->second.master[k], now);
            EnsureSegments(&it->second.master[k]);
        }
    }
    if (!skipDrawing) ShowMixerMeters(pi);
}

void MixerMeterTick(ProjektInfo* pi, uint32_t now) {
    // The playback meters with the master's, then the record input meters.
    MixerMeterTick(pi, 0, INT32_MAX, false, true, false, now);
    MixerMeterTick(pi, 0, INT32_MAX, true, false, true, now);
}

void ResetAllMeters(ProjektInfo* pi, int32_t clear) {
    auto it = g_meters.find(pi);
    if (it == g_meters.end()) return;
    auto reset = [clear](MixerMeterState& m) {
        m.level = 0;
        m.falloff = 0.9;
        if (clear) m.peakHold = 0, m.clip = 0;
    };
    for (auto& [track, pair] : it->second.strips)
        for (auto& m : pair) reset(m);
    for (auto& [key, pair] : it->second.extras)
        for (auto& m : pair) reset(m);
    for (auto& m : it->second.master) reset(m);
}

void ShowMixerMeters(ProjektInfo* pi) {
    if (!pi || GetMixerProject() != pi || !IsMixerOpen()) return;
    auto it = g_meters.find(pi);
    if (it == g_meters.end()) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        auto s = it->second.strips.find(t);
        if (s == it->second.strips.end()) continue;
        for (int32_t k = 0; k < 2; ++k) ShowMeter(FindMixerControl(pi, kTrackPeakMeter, index, k), &s->second[k]);
    }
    // The extra channels' strips: numbered by their track's index and channel bits.
    for (auto& [key, pair] : it->second.extras) {
        const int32_t at = ListIndexOf(pi, key.first);
        if (at < 0) continue;
        for (int32_t k = 0; k < 2; ++k)
            ShowMeter(FindMixerControl(pi, kTrackPeakMeter, at | key.second, k), &pair[k]);
    }
    for (int32_t k = 0; k < 2; ++k)
        ShowMeter(FindMixerControl(pi, kMasterPeakMeter, 0xffff, k), &it->second.master[k]);
    if (IsSurroundSectionShown(pi))
        for (int32_t k = 0; k < kSurroundColumns; ++k)
            ShowMeter(FindMixerControl(pi, kSurroundPeakMeter, 0xffff, k), &it->second.master[k]);
    // The master's peak displays.
    for (int32_t k = 0; k < 2; ++k) {
        SctrlControl* d = FindMixerControl(pi, kPeakDisplay, 0xffff, k);
        if (!d) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", std::max(MasterMaxDb[k], -100.0));  // -100: none yet
        if (std::strcmp(text, d->text) != 0) {
            SctrlSetText(d, text, -1, -1);
            SctrlInvalidateControl(d);
        }
    }
    // The strips' clip buttons light while either meter of the track clipped.
    index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        SctrlControl* b = FindMixerControl(pi, kClipButton, index, 0);
        if (!b) continue;
        auto s = it->second.strips.find(t);
        const int32_t clipped = s != it->second.strips.end() && (s->second[0].clip || s->second[1].clip) ? 1 : 0;
        if (b->stateValue != clipped) {
            b->stateValue = clipped;
            SctrlInvalidateControl(b);
        }
    }
}

void ResetStripMeters(ProjektInfo* pi, SampleInfo* track) {
    for (int32_t k = 0; k < 2; ++k)
        if (MixerMeterState* m = GetStripMeterState(pi, track, k)) m->level = 0, m->peakHold = 0, m->clip = 0;
}

void PressPeakDisplay(ProjektInfo* pi, int32_t side) {
    if (!pi || side < 0 || side > 1 || PlaybackActive) return;
    if (MasterMaxDb[side] <= -100.0 || MasterMaxPosition[side] < 0) return;
    if (GetMixerHooks().showCursorAt) GetMixerHooks().showCursorAt(pi, MasterMaxPosition[side]);
}

void DrawMeterRange(SctrlControl* c, plat::gfx::HDC dc, const MixerMeterState* m, int32_t first, int32_t end,
                    bool litPass, int64_t passColour) {
    if (!c || !dc || !m || m->count <= 0) return;
    const SctrlRootFields* rf = SctrlRoot(c);
    const bool zoomed = rf && rf->paintMode == 3;
    const double zx = zoomed ? rf->zoomX : 1.0, zy = zoomed ? rf->zoomY : 1.0;
    const int32_t lit = LitMixerMeterSegments(m);
    first = std::clamp(first, 0, m->count);
    end = std::clamp(end, first, m->count);
    // Squeezed below half size, a segment is one pixel line in the colour of its pass.
    const bool squeezed = zy < 0.5;
    for (int32_t s = first; s < end; ++s) {
        const bool on = s < lit || (m->peakHold > 0 && m->segments[s].threshold == m->peakHold);
        if (on != litPass) continue;
        const MixerMeterSegment& seg = m->segments[s];
        const double y0 = seg.top, y1 = seg.bottom;
        int32_t top = static_cast<int32_t>(y0 * zy) + 1, bottom = static_cast<int32_t>(y1 * zy);
        if (squeezed) top = bottom = static_cast<int32_t>((y0 + y1) * 0.5 * zy);
        const int32_t left = static_cast<int32_t>(seg.left * zx);
        const int32_t right = static_cast<int32_t>(seg.right * zx);
        const uint32_t own = on ? seg.lit : seg.unlit;
        dc->FillSolidRect(left, top, std::max(1, right - left), std::max(1, bottom - top),
                          squeezed && passColour >= 0 ? static_cast<uint32_t>(passColour) : own);
    }
}

void DrawMeterFull(SctrlControl* c, plat::gfx::HDC dc) {
    ProjektInfo* pi = GetMixerProject();
    if (!c || !dc || !pi) return;
    MixerMeterState* m = nullptr;
    if (c->groupId == kTrackPeakMeter) m = GetStripMeterState(pi, GetStripTrack(pi, c->channel), c->column);
    else if (c->groupId == kMasterPeakMeter) m = GetMasterMeterState(pi, c->column);
    else if (c->groupId == kSurroundPeakMeter) m = GetMasterMeterState(pi, c->column);
    if (!m) return;
    EnsureSegments(m, c);
    // The passes in the LED order (segment bounds of the 40-segment meter, scaled to
    // the 20-segment one): unlit over the lower, top and upper parts, then lit from
    // the bottom: the green part, the yellow part, orange and red. Each lit pass has
    // its colour, which a squeezed meter draws every segment of the pass in (green,
    // yellow, orange and the top segment's own); the unlit passes keep the segments'.
    const int32_t n = m->count;
    auto at = [n](int32_t s40) { return s40 * n / 40; };
    DrawMeterRange(c, dc, m, at(0), at(21), false);
    DrawMeterRange(c, dc, m, at(38), at(40), false);
    DrawMeterRange(c, dc, m, at(21), at(38), false);
    DrawMeterRange(c, dc, m, at(0), at(21), true, MeterRgb(0, 255, 0));
    DrawMeterRange(c, dc, m, at(21), at(38), true, MeterRgb(255, 255, 0));
    DrawMeterRange(c, dc, m, at(38), at(39), true, MeterRgb(255, 128, 0));
    DrawMeterRange(c, dc, m, at(39), at(40), true, m->segments[n - 1].lit);
}

void ReleaseMixerMeters(ProjektInfo* pi) { g_meters.erase(pi); }

int32_t MixerShowsTrackMeter(ProjektInfo* pi, int32_t index) {
    if (!pi || GetMixerProject() != pi || !IsMixerOpen() || index < 0) return 0;
    SctrlControl* root = GetProjectMixerWindow(pi);
    if (!root || !root->rf) return 0;
    const int32_t first = root->rf->firstVisible;
    return index >= first && index < first + root->rf->visibleStrips && index < root->rf->stripCount ? 1 : 0;
}
