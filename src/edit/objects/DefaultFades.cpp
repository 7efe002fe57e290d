// Default fades at edit points: with a project's automatic crossfade mode on, the
// object ending at a cut gets a fade-out and the object starting there a fade-in,
// each straddling the cut so that the two overlap as a crossfade.
#include <algorithm>
#include <cstring>

#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/steps/StepEdit.h"
#include "engine/signal/RubbBandObject.h"

namespace {

// The stored default crossfade (35 ms) in 0; 1 and 2 with both lengths doubled; 3 a
// plain copy; 4 a copy with linear shapes. The application replaces them with its settings.
struct Presets {
    FadePreset p[kFadePresets];
    Presets() {
        for (int i : {1, 2}) p[i].fp_InMs = p[i].fp_OutMs = 70;
    }
};
Presets g_table;
// GetFadePreset returns pointers into this table, so refilling an entry also changes what an
// earlier pointer to it shows.
FadePreset* const g_presets = g_table.p;
// While this is false, ApplyDefaultFadePresets creates the curves at once.
bool g_pendingAllowed = false;

int32_t Samples(ProjektInfo* pi, int32_t ms) {
    // The fraction is cut off: 35 ms at 44100 Hz is 1543.5 and gives 1543 samples.
    return static_cast<int32_t>(ms * static_cast<double>(pi->pi_SampleRate) * 0.001);
}

// -1 stands for 4; anything else outside 0..4 is no preset.
int PresetIndex(int preset) { return preset == -1 ? 4 : preset; }

// The curve of a fade side made empty, with the preset's shape, drawn curve or name.
void ApplyPresetSide(PlayListEntry* o, int preset, int noShape, bool in) {
    const FadePreset* p = GetFadePreset(preset);
    if (!o || !p) return;
    // Index 0 is the fade-in side and 1 the fade-out side. The shape is set before the curve is
    // created, so it holds even when that fails.
    o->ple_Halves[in ? 0 : 1] = noShape ? 0 : (in ? p->fp_InShape : p->fp_OutShape);
    RubberBand* curve = CreateRubberBand(o, in ? kCurveFadeInShape : kCurveFadeOutShape);
    if (!curve) return;
    // Both marks are cleared first so that none is left from an earlier preset; at most one is set
    // again below.
    curve->rb_Flags &= ~RB_ON;
    curve->rb_Words[0] &= ~1;  // the curve-named flag
    const uint8_t flags = in ? p->fp_InFlags : p->fp_OutFlags;
    const RubberBand* drawn = in ? p->fp_InCurve : p->fp_OutCurve;
    if ((flags & 2) && drawn) {
        CopyRubberBand(curve, drawn);
        // Set after the copy, so the curve is on whatever flags the copy brought along.
        curve->rb_Flags |= RB_ON;
    } else {
        std::memcpy(curve->rb_Name, in ? p->fp_InName : p->fp_OutName, sizeof curve->rb_Name);
        // The copy takes the full field, so the end of the string is forced here.
        curve->rb_Name[sizeof curve->rb_Name - 1] = 0;
        if (flags & 1) curve->rb_Words[0] |= 1;
    }
    if (GetObjectOpsHooks().buildFadeCurve) GetObjectOpsHooks().buildFadeCurve(o, in ? 0 : 1);
}

}  // namespace

void AllowPendingFadeCurves(bool allow) { g_pendingAllowed = allow; }

// Gives an object preset 0 on both sides, if possible by pointing it at a shared record of names
// and flags instead of creating two curves.
void ApplyDefaultFadePresets(PlayListEntry* o) {
    if (!o) return;
    const FadePreset* p = g_pendingAllowed ? GetFadePreset(0) : nullptr;
    const auto drawn = [](uint8_t flags, const RubberBand* curve) { return (flags & 2) && curve; };
    const auto madeAtOnce = [o] {
        ApplyFadeInPreset(o, 0, 0);
        ApplyFadeOutPreset(o, 0, 0);
    };
    // The shared record has no room for a drawn curve, and an object that already has curves or a
    // pending record must not get a second source for its fades. These cases create the curves
    // directly.
    if (!p || HeadOf<RubberBand>(&o->ple_CurveList) || o->ple_PendingFades || drawn(p->fp_InFlags, p->fp_InCurve) ||
        drawn(p->fp_OutFlags, p->fp_OutCurve))
        return madeAtOnce();
    PendingFadeCurves f{};
    std::memcpy(f.pf_InName, p->fp_InName, sizeof f.pf_InName);
    std::memcpy(f.pf_OutName, p->fp_OutName, sizeof f.pf_OutName);
    f.pf_InName[sizeof f.pf_InName - 1] = f.pf_OutName[sizeof f.pf_OutName - 1] = 0;
    f.pf_InWord = p->fp_InFlags & 1;
    f.pf_OutWord = p->fp_OutFlags & 1;
    const PendingFadeCurves* shared = SharedPendingFadeCurves(f);
    if (!shared) return madeAtOnce();
    // The shapes are written only once the record is there, because the direct way sets them
    // itself.
    o->ple_Halves[0] = p->fp_InShape;
    o->ple_Halves[1] = p->fp_OutShape;
    // The object holds just a pointer, so the record must live at least as long as the object uses
    // it.
    o->ple_PendingFades = shared;
}

FadePreset* GetFadePreset(int index) {
    index = PresetIndex(index);
    if (index < 0 || index >= kFadePresets) return nullptr;
    // The entry is read again on each call when the hook is set, so changed settings take effect
    // without a restart.
    if (GetObjectOpsHooks().readFadePreset) GetObjectOpsHooks().readFadePreset(index, &g_presets[index]);
    return &g_presets[index];
}

void ApplyFadeInPreset(PlayListEntry* o, int preset, int noShape) { ApplyPresetSide(o, preset, noShape, true); }
void ApplyFadeOutPreset(PlayListEntry* o, int preset, int noShape) { ApplyPresetSide(o, preset, noShape, false); }

void AddFadeInAtCut(ProjektInfo* pi, PlayListEntry* o, int32_t L, int preset) {
    if (!pi || !o || !pi->pi_CrossfadeOption) return;
    const FadePreset* p = GetFadePreset(preset);
    if (!p) return;
    L = std::max(0, L);
    // Half of L is taken from the source before the start, so L may be at most twice what is
    // there. With ple_SourceStart 500, an L of 1543 becomes 1000 and the object then begins at
    // source position 0.
    L = static_cast<int32_t>(std::min<int64_t>(L, 2 * static_cast<int64_t>(std::max(0, o->ple_SourceStart))));
    // Keeps the fade within the lengthened object: a length of 1000 allows L 2000, the start moves
    // by 1000 and the new length is 2000.
    L = static_cast<int32_t>(std::min<int64_t>(L, 2 * static_cast<int64_t>(o->ple_EndZeit - o->ple_StartZeit)));
    const int32_t h = L / 2;
    // Source start, original time and start move by the same amount, so the sound stays where it
    // was on the track.
    o->ple_SourceStart -= h;
    MoveOriginalTime(o, -h);
    o->ple_StartZeit -= h;
    // The hotspot counts from the object's start, so it grows by h to stay in place.
    const int32_t hot = ObjectHotspot(o);
    if (hot > 0)
        SetObjectHotspot(o, hot + h);
    else if (hot < 0)
        SetObjectHotspot(o, 0);
    o->ple_FadeIn += L;
    const int32_t len = o->ple_EndZeit - o->ple_StartZeit;
    // The fade-in is cut to the object's length first, and the fade-out gets what remains. With a
    // length of 1000 and a fade-in of 800, at most 200 is left for it.
    o->ple_FadeIn = std::min(o->ple_FadeIn, len);
    if (o->ple_FadeIn + o->ple_FadeOut > len) o->ple_FadeOut = std::max(0, len - o->ple_FadeIn);
    ple_FadeInOffset(o) = p->fp_InParameter;
    if (p->fp_ObjectFlags & 1)
        o->ple_Flags |= PLE_TOPFLAG;
    else
        o->ple_Flags &= ~PLE_TOPFLAG;
    UpdateObjectGeometry(o, 0x11, 0x20000);
    // Copied after the geometry update so that the second set holds the final lengths.
    o->ple_FadeIn2 = o->ple_FadeIn;
    o->ple_FadeOut2 = o->ple_FadeOut;
    o->ple_Flags |= PLE_SELECTED;
    ApplyFadeInPreset(o, preset, 0);
}

void AddFadeOutAtCut(ProjektInfo* pi, PlayListEntry* o, int32_t L, int preset) {
    if (!pi || !o || !pi->pi_CrossfadeOption) return;
    const FadePreset* p = GetFadePreset(preset);
    if (!p) return;
    L = std::max(0, L);
    // A looped object does not run out of source, so only the others are limited by the material
    // after their end.
    if (!ple_Looped(o)) {
        const int64_t after = std::max<int64_t>(0, static_cast<int64_t>(GetObjectSourceLength(o)) - o->ple_SourceEnd);
        L = static_cast<int32_t>(std::min<int64_t>(L, 2 * after));
    }
    L = static_cast<int32_t>(std::min<int64_t>(L, 2 * static_cast<int64_t>(o->ple_EndZeit - o->ple_StartZeit)));
    // Only the end moves here, so hotspot and original time need no correction.
    const int32_t h = L / 2;
    o->ple_SourceEnd += h;
    o->ple_EndZeit += h;
    o->ple_FadeOut += L;
    const int32_t len = o->ple_EndZeit - o->ple_StartZeit;
    if (o->ple_FadeIn > len) o->ple_FadeIn = len;
    // The older fade-in keeps its length and the new fade-out is shortened to fit.
    if (o->ple_FadeOut > len - o->ple_FadeIn) o->ple_FadeOut = std::max(0, len - o->ple_FadeIn);
    ple_FadeOutOffset(o) = p->fp_OutParameter;
    UpdateObjectGeometry(o, 0x22, 0x20000);
    o->ple_EndZeit2 = o->ple_EndZeit;
    o->ple_FadeIn2 = o->ple_FadeIn;
    o->ple_FadeOut2 = o->ple_FadeOut;
    ApplyFadeOutPreset(o, preset, 0);
}

// Finds the objects that meet at the position and hands them to the two functions above. Either
// may be missing, and the other still gets its fade.
void ApplyDefaultFadesAtTrackPosition(ProjektInfo* pi, SampleInfo* track, int32_t position, int preset) {
    if (!pi || !track || !pi->pi_CrossfadeOption) return;
    PlayListEntry *ending = nullptr, *starting = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        // Where several objects end or start at the position, the last in the list is taken.
        if (o->ple_EndZeit == position) ending = o;
        if (o->ple_StartZeit == position) starting = o;
    }
    // Preset 1 uses entry 1 for the fade-in and entry 2 for the fade-out; other presets use one
    // entry for both.
    const int outPreset = preset == 1 ? 2 : preset, inPreset = preset == 1 ? 1 : preset;
    const FadePreset* out = GetFadePreset(outPreset);
    const FadePreset* in = GetFadePreset(inPreset);
    if (ending && out) AddFadeOutAtCut(pi, ending, Samples(pi, out->fp_OutMs), outPreset);
    if (starting && in) {
        int64_t L = Samples(pi, in->fp_InMs);
        // Keeps the starting object from being moved back to or past the start of the ending one.
        // With 100 samples between them L is at most 199, so the start moves by 99 and stays one
        // sample later.
        if (ending) L = std::min<int64_t>(L, (static_cast<int64_t>(starting->ple_StartZeit) - ending->ple_StartZeit) * 2 - 1);
        AddFadeInAtCut(pi, starting, static_cast<int32_t>(std::max<int64_t>(0, L)), inPreset);
    }
}

void ApplyDefaultFadesAtPosition(ProjektInfo* pi, int, int32_t position, int preset) {
    if (!pi) return;
    const int32_t first = pi->pi_RangeInfo.ri_StartChannel, last = pi->pi_RangeInfo.ri_EndChannel;
    if (first < 0) return;
    // The last channel is included, and indexes without a track are passed over.
    for (int32_t i = first; i <= last; ++i)
        if (SampleInfo* t = GetTrackByIndex(pi, i)) ApplyDefaultFadesAtTrackPosition(pi, t, position, preset);
}
