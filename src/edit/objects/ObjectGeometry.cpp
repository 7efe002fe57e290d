// Object geometry: positions by edge and frame, derived fields, and the limit/apply
// pairs of the primitive edits.
#include "edit/objects/ObjectGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ProjectLength.h"
#include "engine/memory/Pools.h"

namespace {

// Both bits live in the same ObjectExtInfo word, so each is set with |= and setting one leaves the
// other as it was.
constexpr int32_t kWaveValid = 0x1, kOriginalSet = OE_ORIGINAL_SET;

// Adds a half and cuts the fraction towards zero, so 2.5 gives 3; this is nearest rounding for
// values from zero up.
int32_t Round(double x) { return static_cast<int32_t>(x + 0.5); }
int32_t Trunc(double x) { return static_cast<int32_t>(x); }

ObjectExtInfo* Ext(PlayListEntry* o) { return GetObjectExtInfo(o, 1); }

// Fills the file-scale start and end on first access by multiplying the source positions by the
// stretch: source start 100 at stretch 2 gives 200. Once the valid bit is set the stored words are
// returned as they are, so code that changes ple_SourceStart, ple_SourceEnd or ple_Stretch has to
// bring them up to date itself. A stretch of 0.001 or less counts as 1.
ObjectExtInfo* WaveExt(PlayListEntry* o) {
    ObjectExtInfo* e = Ext(o);
    if (!(e->oe_Words[kOeWaveValid] & kWaveValid)) {
        const double s = o->ple_Stretch > 0.001f ? o->ple_Stretch : 1.0;
        e->oe_Words[kOeWaveStart] = Round(o->ple_SourceStart * s);
        e->oe_Words[kOeWaveEnd] = Round(o->ple_SourceEnd * s);
        e->oe_Words[kOeWaveValid] |= kWaveValid;
    }
    return e;
}

PlayListEntry* Prev(PlayListEntry* o) { return PrevOf(o); }
PlayListEntry* Next(PlayListEntry* o) { return NextOf(o); }

bool IsMidiObject(const PlayListEntry* o) { return o->ple_Sample && (o->ple_Sample->si_Flags & SF_MIDI); }

// The neighbour rules of a move or start trim (mode 1 checks every neighbour, 2
// exempts selected or marked ones, 3 like 2 but never an edge-group left object).
int32_t LimitByNeighbours(PlayListEntry* o, int32_t a, int mode) {
    auto exempt = [mode](PlayListEntry* n) {
        if (mode != 2 && mode != 3) return false;
        if (mode == 3 && (n->ple_Flags3 & PLE3_FIRST)) return false;
        return (n->ple_Flags & (PLE_SELECTED | PLE_MARKED)) != 0;
    };
    const int32_t start = o->ple_StartZeit;
    PlayListEntry* p = Prev(o);
    if (p && !exempt(p)) {
        // The start must lie at least one sample behind the previous object's fade-in. With that
        // object at 100, a fade-in of 20, this start at 200 and a = -100, a becomes -79 and the
        // new start 121.
        if (p->ple_StartZeit + p->ple_FadeIn >= start + a) a = p->ple_StartZeit + p->ple_FadeIn - start + 1;
        PlayListEntry* pp = Prev(p);
        if (pp && !exempt(pp)) {
            // The object two places back must have ended by the new start, so that no three
            // objects overlap; the earlier of its nominal and effective ends counts.
            const int32_t m = std::min(pp->ple_EndZeit, pp->ple_EndZeit2);
            if (m > start + a) a = m - start;
        }
    }
    PlayListEntry* n = Next(o);
    // Only mode 2 exempts the following object, mode 3 does not. This rule comes last, so it wins
    // where it conflicts with the limits from the left.
    if (n && !(mode == 2 && (n->ple_Flags & (PLE_SELECTED | PLE_MARKED)))) {
        if (start + o->ple_FadeIn + a >= n->ple_StartZeit) a = n->ple_StartZeit - start - o->ple_FadeIn - 1;
    }
    return a;
}

}  // namespace

// Returns a reference into the stored word: assigning through it changes the object's file
// position without touching ple_SourceStart.
int32_t& ObjectWaveStart(PlayListEntry* o) { return WaveExt(o)->oe_Words[kOeWaveStart]; }
int32_t& ObjectWaveEnd(PlayListEntry* o) { return WaveExt(o)->oe_Words[kOeWaveEnd]; }
int32_t ObjectHotspot(PlayListEntry* o) {
    ObjectExtInfo* e = GetObjectExtInfo(o, 0);
    // A missing record reads as 0, which the edits below treat as no hotspot because they test for
    // > 0.
    return e ? e->oe_Words[kOeHotspot] : 0;
}
void SetObjectHotspot(PlayListEntry* o, int32_t v) { Ext(o)->oe_Words[kOeHotspot] = v; }
int64_t ObjectOriginalTime(PlayListEntry* o) {
    ObjectExtInfo* e = GetObjectExtInfo(o, 0);
    if (!e || !(e->oe_Words[kOeWaveValid] & kOriginalSet)) return -1;
    // The low word goes through uint32_t first, otherwise its top bit would be sign-extended over
    // the high half: low -1 with high 0 must read 4294967295, not -1.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(e->oe_Words[kOeOriginalHigh])) << 32) |
                                static_cast<uint32_t>(e->oe_Words[kOeOriginalLow]));
}
void SetObjectOriginalTime(PlayListEntry* o, int64_t t) {
    ObjectExtInfo* e = Ext(o);
    e->oe_Words[kOeOriginalLow] = static_cast<int32_t>(static_cast<uint32_t>(t));
    e->oe_Words[kOeOriginalHigh] = static_cast<int32_t>(static_cast<uint64_t>(t) >> 32);
    e->oe_Words[kOeWaveValid] |= kOriginalSet;
}
// Scaled with the current stretch on each read, so a caller that is about to change ple_Stretch
// must fetch the loop points first.
int32_t ObjectLoopStartWave(PlayListEntry* o) { return Round(ple_LoopStart(o) * static_cast<double>(o->ple_Stretch)); }
int32_t ObjectLoopEndWave(PlayListEntry* o) { return Round(ple_LoopEnd(o) * static_cast<double>(o->ple_Stretch)); }

// One static record shared by all callers: what a drag writes stays in force for later
// TrimObjectEnd calls until it is overwritten.
StretchDragRatio& GetStretchDragRatio() {
    static StretchDragRatio r;
    return r;
}
ObjectEditHooks& GetObjectEditHooks() {
    static ObjectEditHooks h;
    return h;
}

void CountProjectChange(ProjektInfo* pi) {
    if (!pi) return;
    // Counted before the hook runs, because the caption's "*" depends on the new count.
    ++pi->pi_ChangeCount;
    if (auto f = GetObjectEditHooks().updateProjectCaption) f(pi);
}

// --- queries ----------------------------------------------------------------

int32_t GetObjectEdge(PlayListEntry* o, int32_t edgeType, int32_t frame) {
    // A null object gives -1, but an unknown frame or edge type gives 0, which is also a valid
    // position. The low byte must name exactly one edge; a combination such as 3 ends in the
    // default case.
    if (!o) return -1;
    const bool eff = (edgeType & EDGE_EFFECTIVE) != 0;
    const int32_t start = o->ple_StartZeit;
    const int32_t end = eff ? o->ple_EndZeit2 : o->ple_EndZeit;
    const int32_t fin = eff ? o->ple_FadeIn2 : o->ple_FadeIn;
    const int32_t fout = eff ? o->ple_FadeOut2 : o->ple_FadeOut;
    const double s = o->ple_Stretch;
    auto st = [s](double v) { return Trunc(s * v); };
    // Kind 0 is arrangement scale, 1 source scale, 2 source-file samples. The loop frame differs
    // from the wave frame only for the end of a looped object.
    const int kind = frame == 0 || frame == EDGE_ARRANGEMENT ? 0
                     : frame == EDGE_SOURCE                  ? 1
                     : frame == EDGE_WAVEFILE || frame == EDGE_LOOPFILE ? 2
                                                                          : -1;
    if (kind < 0) return 0;
    switch (edgeType & 0xFF) {
        case 1: return kind == 0 ? start : kind == 1 ? o->ple_SourceStart : ObjectWaveStart(o);
        case 2:
            if (kind == 0) return end;
            // No effective end is stored in source scale, so it is rebuilt from the effective
            // length: start 1000, effective end 1500 and source start 200 give 700.
            if (kind == 1) return eff ? end - start + o->ple_SourceStart : o->ple_SourceEnd;
            if (frame == EDGE_LOOPFILE && ple_Looped(o)) return ObjectLoopEndWave(o);
            return eff ? st(end - start + o->ple_SourceStart) : ObjectWaveEnd(o);
        case 4: return kind == 2 ? st(fin) : fin;
        case 8: return kind == 2 ? st(fout) : fout;
        case 16:
            // Anchors are stored in source scale; taking off the source start and adding the
            // arrangement start converts them.
            return kind == 0   ? ple_FadeInAnchor(o) - o->ple_SourceStart + start
                   : kind == 1 ? ple_FadeInAnchor(o)
                               : st(ple_FadeInAnchor(o));
        case 32:
            return kind == 0   ? ple_FadeOutAnchor(o) - o->ple_SourceStart + start
                   : kind == 1 ? ple_FadeOutAnchor(o)
                               : st(ple_FadeOutAnchor(o));
        case 64:
            return kind == 0 ? start + fin : kind == 1 ? o->ple_SourceStart + fin : st(fin) + ObjectWaveStart(o);
        case 128:
            if (kind == 0) return end - fout;
            if (kind == 1) return eff ? end - fout - start + o->ple_SourceStart : o->ple_SourceEnd - fout;
            return eff ? st(end - fout - start + o->ple_SourceStart) : ObjectWaveEnd(o) - st(fout);
        default: return 0;
    }
}

int32_t GetObjectSourceLength(PlayListEntry* o) {
    // Without a source project the object's own source end is the length, so the end clamps allow
    // no growth. Otherwise the file length is divided by the stretch: 1000 samples at stretch 2
    // give 500.
    if (!o->ple_Source) return o->ple_SourceEnd;
    const double s = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0;
    return Round(o->ple_Source->pi_Length / s);
}

int32_t WaveToArrangementPos(PlayListEntry* o, int32_t position) {
    if (!o) return position;
    const double k = o->ple_Stretch > 0.0f ? 1.0 / o->ple_Stretch : 1.0;
    // Inverse of the stretch: with file start 200, stretch 2 and arrangement start 1000, file
    // position 400 maps to 200 / 2 + 1000 = 1100.
    return Trunc((position - ObjectWaveStart(o)) * k + o->ple_StartZeit);
}

// --- derived fields -----------------------------------------------------------

void UpdateWaveStart(PlayListEntry* o) {
    const double s = o->ple_Stretch;
    if (s <= 0.001) return;
    int32_t& w = ObjectWaveStart(o);
    // The stored file position can be finer than the source scale, so it is replaced only when it
    // no longer rounds to the source start. At stretch 3 and source start 100 a stored 301 is kept
    // (100.33 rounds to 100), where recomputing would lose it to 300.
    if (Round(w / s) != o->ple_SourceStart) w = Round(o->ple_SourceStart * s);
}
void UpdateWaveEnd(PlayListEntry* o) {
    const double s = o->ple_Stretch;
    if (s <= 0.001) return;
    int32_t& w = ObjectWaveEnd(o);
    // Same rule as for the start: a file end that still rounds to ple_SourceEnd keeps its finer
    // value.
    if (Round(w / s) != o->ple_SourceEnd) w = Round(o->ple_SourceEnd * s);
}
void UpdateLoopGeometry(PlayListEntry*) {
    // The loop points in source-file samples are derived from the arrangement-scale
    // loop points on every read (ObjectLoopStartWave, ObjectLoopEndWave).
}
int32_t UpdateFadeInAnchor(PlayListEntry* o) {
    // The offset is the share of the fade that lies before the anchor: source start 200, fade 100
    // and offset 0.25 give 225.
    return ple_FadeInAnchor(o) = Trunc(o->ple_FadeIn * ple_FadeInOffset(o) + o->ple_SourceStart);
}
int32_t UpdateFadeOutAnchor(PlayListEntry* o) {
    // Mirror of the fade-in: the offset's share lies behind the anchor, so source end 1000, fade
    // 100 and offset 0.25 give 975.
    return ple_FadeOutAnchor(o) = Trunc(o->ple_SourceEnd - o->ple_FadeOut * ple_FadeOutOffset(o));
}

// `what` uses the edge bits of GetObjectEdge and `how` the frame bits. 0x20000 allows the file
// positions to be refreshed; the anchors are refreshed whatever `how` says. The nominal end is
// copied to the effective one only when 0x10000, 0x8000 and 0x2 come together. Returns the anchor
// refreshed last, the fade-out's if both were asked for, or 0 if neither was.
int32_t UpdateObjectGeometry(PlayListEntry* o, int32_t what, int32_t how) {
    if (!o) return 0;
    int32_t anchor = 0;
    if (how & 0x20000) {
        if (what & 0x1) UpdateWaveStart(o);
        if (what & 0x2) UpdateWaveEnd(o);
    }
    if (what & 0x10) anchor = UpdateFadeInAnchor(o);
    if (what & 0x20) anchor = UpdateFadeOutAnchor(o);
    if ((how & 0x10000) && (what & 0x8000) && (what & 0x2)) o->ple_EndZeit2 = o->ple_EndZeit;
    return anchor;
}

// --- moves, source shifts, trims ----------------------------------------------------

PlayListEntry* MoveObjectBy(PlayListEntry* o, int32_t amount) {
    // Only the nominal start and end move. Source positions and anchors are in source scale and
    // stay valid; the effective end is left to the caller.
    o->ple_StartZeit += amount;
    o->ple_EndZeit += amount;
    return o;
}

int32_t ClampObjectMove(PlayListEntry* o, int32_t a, int neighbourMode) {
    const int32_t start = o->ple_StartZeit;
    // Added in 64 bits, since a start near kMaxObjectStart plus a large amount exceeds int32_t.
    if (static_cast<int64_t>(start) + a > kMaxObjectStart) a = kMaxObjectStart - start;
    if (static_cast<int64_t>(start) + a < 0) a = -start;
    if (neighbourMode == 0) return a;
    return LimitByNeighbours(o, a, neighbourMode);
}

int32_t ClampSourceShift(PlayListEntry* o, int32_t a) {
    if (o->ple_SourceStart + a < 0) a = -o->ple_SourceStart;
    // A looped object may run past the end of its source, so only the source start limits it.
    if (ple_Looped(o)) return a;
    const int32_t len = GetObjectSourceLength(o);
    if (o->ple_SourceEnd + a > len) a = len - o->ple_SourceEnd;
    return a;
}

int32_t ShiftObjectSource(PlayListEntry* o, int32_t a) {
    // The object keeps its place and length in the arrangement while the material moves beneath
    // it. Loop points and anchors move by the same amount, so the fade offsets stay true; the
    // hotspot moves the other way to stay on its material and stops at 0.
    o->ple_SourceStart += a;
    o->ple_SourceEnd += a;
    if (ObjectHotspot(o) > 0) SetObjectHotspot(o, std::max(0, ObjectHotspot(o) - a));
    if (ple_Looped(o)) {
        ple_LoopStart(o) += a;
        ple_LoopEnd(o) += a;
        UpdateLoopGeometry(o);
    }
    ple_FadeInAnchor(o) += a;
    ple_FadeOutAnchor(o) += a;
    return UpdateObjectGeometry(o, 3, 0x20000);
}

int32_t ClampTrimStart(PlayListEntry* o, int32_t a, int checkNeighbours) {
    a = std::max(a, -o->ple_StartZeit);
    a = std::max(a, -o->ple_SourceStart);
    // The fades may meet but not cross: start 100, fade-in 20, end 500, fade-out 50 and a = 400
    // give a = 330, which puts the end of the fade-in at 450, where the fade-out begins.
    if (o->ple_StartZeit + o->ple_FadeIn + a > o->ple_EndZeit - o->ple_FadeOut)
        a = o->ple_EndZeit - o->ple_FadeOut - o->ple_FadeIn - o->ple_StartZeit;
    if (checkNeighbours) a = LimitByNeighbours(o, a, 1);
    return a;
}

int32_t TrimObjectStart(PlayListEntry* o, int32_t a) {
    // Limited here even if the caller did not clamp, so use the returned amount, not the requested
    // one. The end stays, and the anchor moves along so that fade length and offset are kept.
    if (o->ple_SourceStart + a < 0) a = -o->ple_SourceStart;
    o->ple_SourceStart += a;
    if (ObjectHotspot(o) > 0) SetObjectHotspot(o, std::max(0, ObjectHotspot(o) - a));
    o->ple_StartZeit += a;
    ple_FadeInAnchor(o) += a;
    UpdateObjectGeometry(o, 1, 0x20000);
    return a;
}

int32_t ClampTrimEnd(PlayListEntry* o, int32_t a, int stretchOptions) {
    if (o->ple_Flags3 & PLE3_NO_END_EDITS) return 0;
    const int32_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    if (end + a - o->ple_FadeOut < start + o->ple_FadeIn) a = start + o->ple_FadeIn + o->ple_FadeOut - end;
    if (!stretchOptions) {
        // Looped and MIDI objects may pass the end of their source; for an unlooped MIDI object
        // TrimObjectEnd then lengthens the source project.
        if (!ple_Looped(o) && !IsMidiObject(o)) {
            const int32_t len = GetObjectSourceLength(o);
            if (o->ple_SourceEnd + a > len) a = len - o->ple_SourceEnd;
        }
        return a;
    }
    // When stretching, the limit is the ratio of arrangement length to file span: 0.25 to 4, or
    // 0.1 to 10 with the wide flag. A span of 1000 now 1000 long with a = 5000 is cut to a = 3000.
    const double w = static_cast<double>(ObjectWaveEnd(o)) - ObjectWaveStart(o);
    const bool wide = (o->ple_Flags2 & PLE2_WIDE_STRETCH) != 0;
    const double lo = w * (wide ? 0.1 : 0.25), hi = w * (wide ? 10.0 : 4.0);
    const double l = static_cast<double>(end) + a - start;
    if (l > hi) a = Trunc(hi - (end - start));
    if (l < lo) return Trunc(lo - (end - start));
    return a;
}

namespace {
// The arrangement-scale value that maps back exactly onto a source-file value.
int32_t MapBack(int32_t wave, double e) {
    // Tries the rounded value and one neighbour. Above stretch 1 some file positions cannot be
    // hit: at stretch 2, 301 gives 151, which maps to 302, while 150 maps to 300, so 151 stays.
    int32_t u = Round(wave / e);
    if (Round(u * e) > wave) {
        if (Round((u - 1) * e) == wave) u -= 1;
    } else if (Round(u * e) < wave) {
        if (Round((u + 1) * e) == wave) u += 1;
    }
    return u;
}
}  // namespace

int32_t TrimObjectEnd(PlayListEntry* o, int32_t a, int options) {
    if (!(options & 0x1)) {
        // Plain trim: source end, arrangement end and anchor move together, which keeps the
        // fade-out's length and offset.
        o->ple_SourceEnd += a;
        o->ple_EndZeit += a;
        ple_FadeOutAnchor(o) += a;
        UpdateObjectGeometry(o, 2, 0x20000);
        if (IsMidiObject(o) && !ple_Looped(o) && o->ple_Source && o->ple_SourceEnd > GetObjectSourceLength(o))
            SetProjectLength(o->ple_Source, o->ple_SourceEnd);
        return a;
    }
    const StretchDragRatio& r = GetStretchDragRatio();
    ObjectExtInfo* ext = GetObjectExtInfo(o, 0);
    float b = o->ple_Stretch;
    // The word holds the bits of a float, hence the copy. Starting from the saved stretch, not the
    // current one, keeps repeated calls from multiplying the factor again and again.
    if (ext) std::memcpy(&b, &ext->oe_Words[kOeSavedStretch], sizeof b);
    if ((options & 0x4) && ext) {
        // Scales the saved start's distance from the origin: saved start 3000, origin 1000, old
        // factor 1 and new factor 2 give 2000.
        const int32_t target =
            Trunc((ext->oe_Words[kOeSavedStart] - static_cast<double>(r.sd_Origin)) * r.sd_OldFactor / r.sd_NewFactor +
                  r.sd_Origin);
        MoveObjectBy(o, target - o->ple_StartZeit);
    }
    // A larger stretch makes the object shorter: saved stretch 1 with factors 1 to 2 gives 2, and
    // a file span of 1000 takes 500 in the arrangement. `a` has no part in this branch and is
    // returned unchanged.
    const double e = static_cast<double>(r.sd_NewFactor) * b / r.sd_OldFactor;
    // Read before ple_Stretch changes: the loop points are computed from it, and so are the file
    // positions if this is their first access.
    const int32_t loopStartWave = ObjectLoopStartWave(o), loopEndWave = ObjectLoopEndWave(o);
    const int32_t waveStart = ObjectWaveStart(o), waveEnd = ObjectWaveEnd(o);
    const bool synth = o->ple_Sample && (o->ple_Sample->si_Flags & 0x8000);
    ObjectEditHooks& h = GetObjectEditHooks();
    if (!((options & 0x2) && synth)) {
        if (h.setObjectTempoFactor) h.setObjectTempoFactor(o, r.sd_NewFactor, 0x4001);
        // Assigned after the hook, so the refit below works with this value whatever the hook
        // stored.
        o->ple_Stretch = static_cast<float>(e);
        ple_LoopStart(o) = Trunc(loopStartWave / e);
        ple_LoopEnd(o) = Trunc(loopEndWave / e);
    } else {
        UpdateLoopGeometry(o);
    }
    // Read back from the float field, not taken from e, so that the refit rounds with the same
    // value as later conversions.
    const double s = o->ple_Stretch;
    o->ple_SourceStart = MapBack(waveStart, s);
    o->ple_SourceEnd = MapBack(waveEnd, s);
    o->ple_EndZeit = o->ple_SourceEnd + o->ple_StartZeit - o->ple_SourceStart;
    // Only the anchors are refreshed. The file positions are the fixed reference here and must not
    // be derived back from the rounded source positions.
    UpdateObjectGeometry(o, 0x30, 0x20000);
    // Applies only when an object with a saved stretch of exactly 1 gets a new factor other than 1
    // and its algorithm reads as 0.
    if (b == 1.0f && r.sd_NewFactor != 1.0f && h.getObjectStretchAlgorithm && h.getObjectStretchAlgorithm(o) == 0 &&
        h.updateStretchEffect)
        h.updateStretchEffect(o);
    return a;
}

// --- fade lengths ----------------------------------------------------------------

namespace {
constexpr double kMaxFade = 16777216.0;

// A fade split at its anchor: outer lies towards the object's edge, inner towards its middle.
struct FadeParts {
    int32_t outer, inner;
};
// One part is truncated and the other takes the rest, so the sum is exactly f. For f = 5 and r =
// 0.5, outerFirst gives outer 3 and inner 2, otherwise outer 2 and inner 3.
FadeParts Parts(int32_t f, float r, bool outerFirst) {
    if (outerFirst) {
        const int32_t i = Trunc((1.0f - r) * static_cast<double>(f));
        return {f - i, i};
    }
    const int32_t o = Trunc(f * static_cast<double>(r));
    return {o, f - o};
}

// The new parts of a fade of length f, ratio r, for a change a (positive = longer
// on the dominant side): total length for mode 1, dominant edge for mode 0.
void NewParts(int32_t f, float r, int32_t a, int mode, int32_t* o2, int32_t* i2) {
    // In mode 0 the larger part takes the change and the other follows by ratio: f = 100, r = 0.75
    // and a = 30 turn 75/25 into 105/35. Choosing the branch at 0.5 also keeps both divisors, r
    // and 1 - r, away from zero.
    const FadeParts p = Parts(f, r, false);
    if (mode == 1) {
        const int32_t n = f + a;
        *i2 = Trunc((1.0 - r) * n);
        *o2 = n - *i2;
    } else if (r > 0.5f) {
        *i2 = p.inner + Trunc(a * (1.0 - r) / r);
        *o2 = p.outer + a;
    } else {
        *i2 = p.inner + a;
        *o2 = Trunc(*i2 * static_cast<double>(r) / (1.0 - r));
    }
}

// Shared limit of a fade-length change. `room` is how far the inner part may grow
// (towards the other fade or a neighbour), `outerRoom` how far the outer part may
// grow; the answer is in the request's own terms (a for the fade-in).
int32_t LimitFade(int32_t f, float r, int32_t a, int mode, int32_t room, int32_t outerRoom, bool failOnNegative) {
    // The change is turned into an inner and an outer part, each is limited, and the result is
    // converted back. Example in mode 1: f = 100, r = 0.25, a = 100 asks for 25 more outer; with
    // outerRoom 10 the answer is 10 / 0.25 = 40, a fade of 140 with 35 outside.
    const bool outerFirst = mode == 0 && r > 0.5f;
    const FadeParts p = Parts(f, r, outerFirst);
    int32_t di, dout = 0;
    if (mode == 1) {
        // The sum is formed in double, so a huge request is clamped instead of overflowing.
        const double n = std::clamp<double>(static_cast<double>(f) + a, 0.0, kMaxFade);
        a = static_cast<int32_t>(n) - f;
        di = Trunc((1.0 - r) * (f + a)) - p.inner;
    } else if (outerFirst) {
        const int32_t maxOuter = Trunc(r * kMaxFade);
        if (p.outer + a < 0) a = -p.outer;
        if (p.outer + a > maxOuter) a = maxOuter - p.outer;
        dout = a;
        di = Trunc(a * (1.0 - r) / r);
    } else {
        di = a;
    }
    const int32_t requestedInner = di;
    if (p.inner + di < 0) di = -p.inner;
    if (p.inner + di > (1.0 - r) * kMaxFade) di = Trunc((1.0 - r) * kMaxFade) - p.inner;
    if (di > room) {
        // Reached when even an inner part shrunk to nothing would not fit the room. The fade-out
        // then refuses the change; the fade-in takes the room as its limit.
        if (failOnNegative && p.inner + requestedInner < 0) return 0;
        di = room;
    }
    const bool innerCut = di != requestedInner;
    // Without an outer part the inner change is the whole answer; leaving here also avoids the
    // divisions by r below.
    if (r == 0.0f) return di;
    if (outerFirst) {
        if (innerCut && requestedInner != 0) dout = Trunc(static_cast<double>(dout) * di / requestedInner);
    } else if (mode == 1 && !innerCut) {
        // With the inner part uncut, the outer part takes the remainder, so rounding cannot change
        // the requested total.
        dout = (f + a - (p.inner + di)) - p.outer;
    } else {
        dout = Trunc((p.inner + di) * static_cast<double>(r) / (1.0 - r)) - p.outer;
    }
    const int32_t requestedOuter = dout;
    if (p.outer + dout < 0) dout = -p.outer;
    // Negative room stops growth but does not force a shrink: with room -5, a change of 10 becomes
    // 0 and one of -3 stays.
    if (dout > outerRoom) dout = std::max(outerRoom, std::min(dout, 0));
    const bool outerCut = dout != requestedOuter;
    if (outerFirst) return dout;
    if (mode == 0) return outerCut ? Trunc((p.outer + dout) * (1.0 - r) / r) - p.inner : di;
    return innerCut || outerCut ? Trunc(dout / static_cast<double>(r)) : a;
}
}  // namespace

int32_t LimitFadeInChange(PlayListEntry* o, int32_t a, int mode, int neighbourMode) {
    const int32_t start = o->ple_StartZeit, fin = o->ple_FadeIn;
    const float r = static_cast<float>(ple_FadeInOffset(o));
    const FadeParts p = Parts(fin, r, false);
    // The fade-in end (start + outer + inner) stays before the fade-out start and the next object.
    int32_t room = (o->ple_EndZeit - o->ple_FadeOut) - (start + p.outer + p.inner);
    PlayListEntry* n = neighbourMode ? Next(o) : nullptr;
    if (n) room = std::min(room, n->ple_StartZeit - (start + p.outer + p.inner));
    // The outer part grows before the start: bounded by the source, the project
    // start and the neighbours before it.
    int32_t outerRoom = std::min(o->ple_SourceStart, start);
    if (neighbourMode) {
        if (PlayListEntry* q = Prev(o)) {
            // The fade may grow over the previous object as far as the end of that object's
            // fade-in. Mode 1 also keeps it behind the end of the object before that.
            if (q->ple_StartZeit < start) outerRoom = std::min(outerRoom, start - (q->ple_StartZeit + q->ple_FadeIn));
            if (neighbourMode == 1)
                if (PlayListEntry* qq = Prev(q))
                    outerRoom = std::min(outerRoom, start - std::min(qq->ple_EndZeit, qq->ple_EndZeit2));
        }
        // Neighbours that already overlap too far give negative room; 0 blocks further growth
        // only.
        outerRoom = std::max(outerRoom, 0);
    }
    return LimitFade(fin, r, a, mode, room, outerRoom, false);
}

int32_t LimitFadeOutChange(PlayListEntry* o, int32_t a, int mode, int neighbourMode) {
    if (o->ple_Flags3 & PLE3_NO_END_EDITS) return 0;
    const int32_t end = o->ple_EndZeit, fout = o->ple_FadeOut;
    const float r = static_cast<float>(ple_FadeOutOffset(o));
    const FadeParts p = Parts(fout, r, false);
    // The fade-out start (end - outer - inner) stays after the fade-in end and the previous object.
    int32_t room = (end - p.outer - p.inner) - (o->ple_StartZeit + o->ple_FadeIn);
    if (neighbourMode)
        if (PlayListEntry* q = Prev(o)) room = std::min(room, (end - p.outer - p.inner) - std::min(q->ple_EndZeit, q->ple_EndZeit2));
    // A looped object has no last source sample, so only the neighbours bound the outward growth.
    int32_t outerRoom = ple_Looped(o) ? 0x7FFFFFFF : GetObjectSourceLength(o) - o->ple_SourceEnd;
    if (neighbourMode) {
        if (PlayListEntry* n = Next(o)) {
            // The end may grow up to the next object's fade-out, but not past the start of the one
            // after it.
            outerRoom = std::min(outerRoom, n->ple_EndZeit - n->ple_FadeOut - end);
            if (PlayListEntry* nn = Next(n)) outerRoom = std::min(outerRoom, nn->ple_StartZeit - end);
        }
        outerRoom = std::max(outerRoom, 0);
    }
    // A fade-out request is an end movement: its mirror is a fade-in request of -a.
    return -LimitFade(fout, r, -a, mode, room, outerRoom, true);
}

int32_t ComputeFadeInChange(PlayListEntry* o, int32_t a, int mode, int32_t* s) {
    const int32_t f = o->ple_FadeIn;
    const float r = static_cast<float>(ple_FadeInOffset(o));
    const FadeParts p = Parts(f, r, false);
    // When the whole fade vanishes the edge lands on the anchor: source start 200 and anchor 225
    // give a shift of -25, so the start moves 25 later. Asking GetObjectEdge avoids a rounding
    // difference.
    if (mode == 1 && f + a == 0) {
        *s = o->ple_SourceStart - GetObjectEdge(o, 16, EDGE_SOURCE);
        return 0;
    }
    int32_t o2, i2;
    NewParts(f, r, a, mode, &o2, &i2);
    *s = (mode == 0 && r > 0.5f) ? a : o2 - p.outer;
    // Returns the new length; `s` tells how far the start has to move earlier, which is the growth
    // of the outer part.
    return o2 + i2;
}

int32_t ComputeFadeOutChange(PlayListEntry* o, int32_t a, int mode, int32_t* s) {
    const int32_t f = o->ple_FadeOut;
    const float r = static_cast<float>(ple_FadeOutOffset(o));
    const FadeParts p = Parts(f, r, false);
    // A positive amount shortens a fade-out, so the new total is f - a; `s` is how far the end
    // moves later.
    if (mode == 1 && f - a == 0) {
        *s = GetObjectEdge(o, 32, EDGE_SOURCE) - o->ple_SourceEnd;
        return 0;
    }
    int32_t o2, i2;
    NewParts(f, r, -a, mode, &o2, &i2);
    *s = (mode == 0 && r > 0.5f) ? -a : o2 - p.outer;
    return o2 + i2;
}

int32_t ApplyFadeInChange(PlayListEntry* o, int32_t a, int mode, int keepAnchor) {
    // Taken before any field changes, as the correction below needs the old anchor. The amount is
    // not checked here; limiting it with LimitFadeInChange is up to the caller.
    const int32_t a0 = GetObjectEdge(o, 16, EDGE_SOURCE);
    int32_t s = 0;
    const int32_t n = ComputeFadeInChange(o, a, mode, &s);
    o->ple_FadeIn = n;
    // Source start and arrangement start move together, so the audible material keeps its place in
    // time.
    o->ple_SourceStart -= s;
    o->ple_StartZeit -= s;
    if (ObjectHotspot(o) > 0) SetObjectHotspot(o, std::max(0, ObjectHotspot(o) + s));
    if (keepAnchor) {
        // Truncation can put the anchor a sample off. If it was 225 and now computes to 224, d = 1
        // moves both starts one sample later, leaving the fade length alone.
        const int32_t d = a0 - Trunc(n * ple_FadeInOffset(o) + o->ple_SourceStart);
        o->ple_SourceStart += d;
        o->ple_StartZeit += d;
        if (ObjectHotspot(o) > 0) SetObjectHotspot(o, std::max(0, ObjectHotspot(o) - d));
    }
    return UpdateObjectGeometry(o, 1, 0x20000);
}

int32_t ApplyFadeOutChange(PlayListEntry* o, int32_t a, int mode, int keepAnchor) {
    const int32_t a0 = GetObjectEdge(o, 32, EDGE_SOURCE);
    int32_t s = 0;
    const int32_t n = ComputeFadeOutChange(o, a, mode, &s);
    o->ple_FadeOut = n;
    o->ple_SourceEnd += s;
    o->ple_EndZeit += s;
    if (keepAnchor) {
        // Same correction as for the fade-in, applied to both ends so that the fade-out anchor
        // returns to its old sample.
        const int32_t d = a0 - Trunc(o->ple_SourceEnd - n * ple_FadeOutOffset(o));
        o->ple_SourceEnd += d;
        o->ple_EndZeit += d;
    }
    return UpdateObjectGeometry(o, 2, 0x20000);
}

// --- fade offsets --------------------------------------------------------------------

int32_t ClampFadeInOffsetMove(PlayListEntry* o, int32_t a, int checkNeighbours) {
    if (o->ple_FadeIn == 0) return 0;
    a = std::max(a, -o->ple_StartZeit);
    a = std::max(a, -o->ple_SourceStart);
    if (o->ple_StartZeit + o->ple_FadeIn + a > o->ple_EndZeit - o->ple_FadeOut)
        a = o->ple_EndZeit - o->ple_FadeOut - o->ple_FadeIn - o->ple_StartZeit;
    const int32_t border = GetObjectEdge(o, 16, EDGE_SOURCE);
    // The anchor has to stay inside the fade, or the offset would leave 0..1. With anchor 225,
    // source start 200 and fade 100, the move is limited to -75..25.
    if (o->ple_SourceStart + a > border) a = border - o->ple_SourceStart;
    if (o->ple_SourceStart + o->ple_FadeIn + a < border) a = border - o->ple_SourceStart - o->ple_FadeIn;
    if (checkNeighbours) a = LimitByNeighbours(o, a, 1);
    return a;
}

namespace {
// Finds the ratio that reproduces the border exactly: the first of the candidates
// (each clamped to 0..1) for which `maps` holds; the last one otherwise.
template <class Maps>
double FitRatio(const double (&candidates)[3], Maps maps) {
    double r = 0.0;
    for (double c : candidates) {
        r = std::clamp(c, 0.0, 1.0);
        if (maps(r)) break;
    }
    return r;
}
}  // namespace

void MoveFadeInOffset(PlayListEntry* o, int32_t a, double ratio) {
    // With no fade there is nothing to slide: the amount is ignored and a ratio of zero or more is
    // just stored.
    if (o->ple_FadeIn == 0) {
        if (ratio >= 0) ple_FadeInOffset(o) = ratio;
        return;
    }
    // The fade slides with the start while its anchor stays on this sample, so the offset must be
    // found anew: source start 200, fade 100, anchor 225 and a = 10 change 0.25 to 0.15.
    const int32_t border = GetObjectEdge(o, 16, EDGE_SOURCE);
    o->ple_SourceStart += a;
    o->ple_StartZeit += a;
    if (ObjectHotspot(o) > 0) SetObjectHotspot(o, std::max(0, ObjectHotspot(o) - a));
    UpdateObjectGeometry(o, 1, 0x20000);
    const double f = o->ple_FadeIn;
    // Must truncate just as UpdateFadeInAnchor does, or the final refresh would store a different
    // anchor.
    auto maps = [o, f, border](double r) { return Trunc(f * r + o->ple_SourceStart) == border; };
    bool kept = false;
    if (ratio >= 0) {
        ple_FadeInOffset(o) = std::clamp(ratio, 0.0, 1.0);
        // A caller's ratio is kept only if it reproduces the anchor; a negative ratio asks for a
        // computed one.
        kept = maps(ple_FadeInOffset(o));
    }
    if (!kept) {
        const double m = border - o->ple_SourceStart;
        // The exact quotient may multiply back to just under a whole sample and truncate one too
        // low, so slightly larger ratios are tried next.
        const double candidates[3] = {m / f, (m + 0.001) / f, (m + 0.5 - 0.000001) / f};
        ple_FadeInOffset(o) = FitRatio(candidates, maps);
    }
    UpdateObjectGeometry(o, 0x10, 0x20000);
}

int32_t ClampFadeOutOffsetMove(PlayListEntry* o, int32_t a) {
    if (o->ple_FadeOut == 0) return 0;
    if (!ple_Looped(o)) {
        const int32_t len = GetObjectSourceLength(o);
        if (o->ple_SourceEnd + a > len) a = len - o->ple_SourceEnd;
    }
    if (o->ple_EndZeit + a - o->ple_FadeOut < o->ple_StartZeit + o->ple_FadeIn)
        a = o->ple_StartZeit + o->ple_FadeIn + o->ple_FadeOut - o->ple_EndZeit;
    const int32_t border = GetObjectEdge(o, 32, EDGE_SOURCE);
    // Keeps the anchor between the fade-out's start and its end: anchor 975, source end 1000 and
    // fade 100 allow -25..75.
    if (o->ple_SourceEnd + a < border) a = border - o->ple_SourceEnd;
    if (o->ple_SourceEnd + a - o->ple_FadeOut > border) a = border + o->ple_FadeOut - o->ple_SourceEnd;
    return a;
}

void MoveFadeOutOffset(PlayListEntry* o, int32_t a, double ratio) {
    if (o->ple_FadeOut == 0) {
        if (ratio >= 0) ple_FadeOutOffset(o) = ratio;
        return;
    }
    // Mirror of MoveFadeInOffset: the end slides, the fade length stays, and the offset is
    // refitted to this anchor.
    const int32_t border = GetObjectEdge(o, 32, EDGE_SOURCE);
    o->ple_SourceEnd += a;
    o->ple_EndZeit += a;
    UpdateObjectGeometry(o, 2, 0x20000);
    const double f = o->ple_FadeOut;
    auto maps = [o, f, border](double r) { return Trunc(o->ple_SourceEnd - f * r) == border; };
    bool kept = false;
    if (ratio >= 0) {
        ple_FadeOutOffset(o) = std::clamp(ratio, 0.0, 1.0);
        kept = maps(ple_FadeOutOffset(o));
    }
    if (!kept) {
        const double l = o->ple_SourceEnd - border;
        // The product is subtracted from the source end here, so a smaller ratio is what lifts a
        // result that fell just under the anchor.
        const double candidates[3] = {l / f, (l - 0.001) / f, (l - 0.5 - 0.000001) / f};
        ple_FadeOutOffset(o) = FitRatio(candidates, maps);
    }
    UpdateObjectGeometry(o, 0x20, 0x20000);
}
