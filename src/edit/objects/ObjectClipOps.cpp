// The primitive edits on the objects of a track: split, attribute copy, copy into a
// window, paste, delete, delete a window, open a gap, and the clip and extract
// helpers built from them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/steps/StepEdit.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/samples/Samples.h"
#include "storage/open/OpenProjects.h"

namespace {

PlayListEntry* Real(PlayListEntry* e) { return ResolveObject(e); }

// The "2" fields are what SplitObject reads to decide whether a cut hits an object or its
// crossfade. Code that sets the end or the fades directly calls this afterwards, or the next split
// would judge by the old values.
void KeepEffective(PlayListEntry* o) {
    o->ple_EndZeit2 = o->ple_EndZeit;
    o->ple_FadeIn2 = o->ple_FadeIn;
    o->ple_FadeOut2 = o->ple_FadeOut;
}

// The hotspot after the start moved right by d (a negative one becomes 0).
void ShrinkHotspot(PlayListEntry* o, int32_t d) {
    // A hotspot of 300 with d = 100 becomes 200, so it stays on the same sound; with d = 500 it
    // stops at 0. A negative d, where the start moved left, makes it grow. 0 is left alone.
    const int32_t h = ObjectHotspot(o);
    if (h > 0)
        SetObjectHotspot(o, std::max(0, h - d));
    else if (h < 0)
        SetObjectHotspot(o, 0);
}

// A null predecessor puts the entry at the front of the track.
void InsertBehind(SampleInfo* track, PlayListEntry* n, PlayListEntry* predecessor) {
    ListAccess la(1);
    if (la.Failed()) return;
    if (predecessor)
        InsertNode(&track->si_ObjectList, &n->node, &predecessor->node, &track->si_Objects);
    else
        AddHead(&track->si_ObjectList, &n->node, &track->si_Objects);
}

// The lock is taken only when an open project owns the sample. DeleteObject unlocks under the same
// test, so every linked copy needs exactly one call here.
void LockSource(PlayListEntry* o) {
    if (o->ple_Sample && FindProjektOfSample(o->ple_Sample)) LockSample(o->ple_Sample);
}

// Stretching without the stretch service: the same source material plays at the
// new factor (source-file positions kept, arrangement span rescaled).
void StretchObject(ProjektInfo* pi, PlayListEntry* o, double s) {
    // An installed hook does the whole job, and the arithmetic below is then not used.
    if (GetObjectOpsHooks().setObjectStretch) {
        GetObjectOpsHooks().setObjectStretch(pi, o, s, 1);
        return;
    }
    if (s <= 0.0) return;
    // Both wave positions are read before ple_Stretch is overwritten, because the new source range
    // is derived from them. A wave range of 0 to 96000 at s = 2 gives a source range of 0 to
    // 48000, so the object lasts 48000 from its unchanged start.
    const int32_t waveStart = ObjectWaveStart(o), waveEnd = ObjectWaveEnd(o);
    o->ple_Stretch = static_cast<float>(s);
    o->ple_SourceStart = static_cast<int32_t>(std::lround(waveStart / s));
    o->ple_SourceEnd = static_cast<int32_t>(std::lround(waveEnd / s));
    // The length comes from the two rounded source ends, not from a scaled old length, so that
    // source span and arrangement span stay equal to the sample.
    o->ple_EndZeit = o->ple_StartZeit + (o->ple_SourceEnd - o->ple_SourceStart);
    const int32_t len = o->ple_EndZeit - o->ple_StartZeit;
    // The fade-in has priority and the fade-out gets what is left: with len 1000, fades of 700 and
    // 500 become 700 and 300.
    o->ple_FadeIn = std::min(o->ple_FadeIn, len);
    o->ple_FadeOut = std::min(o->ple_FadeOut, len - o->ple_FadeIn);
    UpdateObjectGeometry(o, 0x30, 0);
    KeepEffective(o);
}

void CopyCurvesOf(PlayListEntry* t, PlayListEntry* s, uint32_t options) {
    // The copy took the source's pending fade curves with its record; a copy without
    // the built fades gets the others as records.
    if (s->ple_PendingFades && (options & (COA_NO_BUILT_FADES | COA_REBUILD_FADES))) {
        t->ple_PendingFades = nullptr;
        // This has to come before the loop, which copies only what is in the source's
        // ple_CurveList.
        MakePendingFadeCurves(s);
    }
    for (RubberBand* rb = HeadOf<RubberBand>(&s->ple_CurveList); rb; rb = NextOf(rb)) {
        const bool built = rb->rb_ParamId == kCurveFadeIn || rb->rb_ParamId == kCurveFadeOut;
        // Built fade curves are left out under either option; with COA_REBUILD_FADES the caller
        // builds fresh ones after this copy.
        if (built && (options & (COA_NO_BUILT_FADES | COA_REBUILD_FADES))) continue;
        RubberBand* n = CreateRubberBand(t, rb->rb_ParamId);
        // When a curve cannot be created the copying stops, and the curves made so far stay with
        // t.
        if (!n) return;
        CopyRubberBand(n, rb);
        n->rb_Lowest = rb->rb_Lowest;
        n->rb_Highest = rb->rb_Highest;
        n->rb_Words[0] = rb->rb_Words[0];
        n->rb_Words[1] = rb->rb_Words[1];
    }
}

void DuplicateSettingsBlocks(PlayListEntry* t, PlayListEntry* s, uint32_t options) {
    ObjectOpsHooks& h = GetObjectOpsHooks();
    // The pointers in t are overwritten here, not freed. After a full copy they are still the
    // source's own, and before a settings-only copy ReleaseSettingsBlocks must have run.
    t->ple_Plugins = nullptr;
    t->ple_DxChain = nullptr;
    if (h.clonePlugins) h.clonePlugins(t, s, options);
    t->ple_EffectChain = nullptr;
    // Without the hook the copy has no effect chain; the source's chain is not shared.
    if (s->ple_EffectChain && GetObjectCopyHooks().duplicateEffectChain)
        t->ple_EffectChain = GetObjectCopyHooks().duplicateEffectChain(s->ple_EffectChain);
    t->ple_Sends = CopySendList(s->ple_Sends);
    t->ple_SurroundPan = nullptr;
    if (s->ple_SurroundPan) {
        t->ple_SurroundPan = AllocRecord<SurroundPanInfo>(1);
        if (t->ple_SurroundPan) {
            *t->ple_SurroundPan = *s->ple_SurroundPan;
            t->ple_SurroundPan->Meters = nullptr;  // the run-time links stay with the source
            t->ple_SurroundPan->PannerWindow = nullptr;
            t->ple_SurroundPan->WindowOpen = 0;
        }
    }
}

// What a settings-only copy replaces on an existing target.
void ReleaseSettingsBlocks(PlayListEntry* t) {
    ObjectReleaseHooks& r = GetObjectReleaseHooks();
    // The release hooks run while t still holds its blocks. DuplicateDataBlocks and
    // DuplicateSettingsBlocks overwrite these pointers next, so a new kind of block must be added
    // here as well as there.
    if (t->ple_Plugins && r.removePlugins) r.removePlugins(t);
    if (t->ple_EffectChain && r.releaseEffectChain) r.releaseEffectChain(t);
    if (t->ple_DxChain && r.releaseDxChain) r.releaseDxChain(t);
    FreeSendList(&t->ple_Sends);
    if (t->ple_SurroundPan) {
        if (r.freeSurroundPan) {
            r.freeSurroundPan(t);
        } else {
            FreeObjectSurroundPan(t);
        }
        t->ple_SurroundPan = nullptr;
    }
    if (t->ple_Equalizer) {
        // The hook gets the block while it is still valid; the memory goes back afterwards, with
        // the same size it was allocated with.
        if (r.releaseEqualizer) r.releaseEqualizer(t->ple_Equalizer);
        MyGlobalFree(t->ple_Equalizer, kObjectEqualizerBytes, 1);
        t->ple_Equalizer = nullptr;
    }
    if (t->ple_Dynamics) {
        if (r.releaseDynamics) r.releaseDynamics(t->ple_Dynamics);
        FreeRecord(t->ple_Dynamics, 1);
        t->ple_Dynamics = nullptr;
    }
    FreeObjectChannelMap(t);
}

void DuplicateDataBlocks(PlayListEntry* t, PlayListEntry* s) {
    // Cleared first, so that the copy does not go on using the source's map after the record copy.
    t->ple_ChannelMap = nullptr;
    if (s->ple_ChannelMap)
        if (ObjectChannelMap* m = GetObjectChannelMap(t, 1)) *m = *s->ple_ChannelMap;
    t->ple_Equalizer = nullptr;
    if (s->ple_Equalizer) {
        t->ple_Equalizer = MyGlobalAlloc(kObjectEqualizerBytes, 1);
        // If the allocation fails the copy simply has no equalizer; the attribute copy as a whole
        // still succeeds.
        if (t->ple_Equalizer) std::memcpy(t->ple_Equalizer, s->ple_Equalizer, kObjectEqualizerBytes);
    }
    t->ple_Dynamics = nullptr;
    if (s->ple_Dynamics) {
        t->ple_Dynamics = AllocRecord<DynamicsBlock>(1);
        if (t->ple_Dynamics) *t->ple_Dynamics = *s->ple_Dynamics;
        // The shaping table itself is shared between the copies, so the struct copy has to be
        // counted as one more user.
        if (t->ple_Dynamics && t->ple_Dynamics->shapingTable) t->ple_Dynamics->shapingTable->refCount++;
    }
}

// Refits the fade-in of a left part that its new end cut into.
void RefitLeftFadeIn(PlayListEntry* o) {
    // Nothing needs refitting while the fade-in ends at or before the start of the fade-out.
    const int32_t fadeOutStart = o->ple_EndZeit - o->ple_FadeOut;
    if (fadeOutStart >= o->ple_StartZeit + o->ple_FadeIn) return;
    const double r = ple_FadeInOffset(o);
    // The anchor is a source position; this converts it to arrangement time so that it can be
    // compared with the cut.
    const int32_t crossArr = ple_FadeInAnchor(o) - o->ple_SourceStart + o->ple_StartZeit;
    int32_t delta = 0;
    // Without a usable ratio, or when the cut lies before the anchor, the fade-in just fills the
    // whole remaining object. A ratio of 1 would also divide by zero below.
    if (r == 0.0 || fadeOutStart < crossArr || r == 1.0) {
        o->ple_FadeIn = o->ple_EndZeit - o->ple_StartZeit;
    } else {
        const int32_t fadeOutStartSrc = fadeOutStart - o->ple_StartZeit + o->ple_SourceStart;
        // The fade is shortened so that the anchor keeps its fraction r of it. With start 0,
        // source start 1000, fade-in 800, r = 0.5, anchor 1400 and a cut at 600, fadeOutStartSrc
        // is 1600 and the fade (1600 - 1400) / 0.5 = 400. The source start becomes 1200, the
        // object starts at 200, and the anchor, at time 400, is again halfway.
        int32_t fadeIn = static_cast<int32_t>((fadeOutStartSrc - ple_FadeInAnchor(o)) / (1.0 - r));
        int32_t srcStart = fadeOutStartSrc - fadeIn;
        bool whole = false;
        // The source has nothing before position 0, so the start stops there and the fade-in
        // covers the whole object.
        if (srcStart < 0) {
            srcStart = 0;
            whole = true;
        }
        delta = srcStart - o->ple_SourceStart;
        o->ple_SourceStart = srcStart;
        o->ple_StartZeit += delta;
        o->ple_FadeIn = whole ? o->ple_EndZeit - o->ple_StartZeit : fadeIn;
        // The start moved by delta, so the original time and the hotspot must follow by the same
        // amount.
        MoveOriginalTime(o, delta);
        ShrinkHotspot(o, delta);
    }
    UpdateObjectGeometry(o, 0x11, 0x20000);
}

// Refits the fade-out of a right part that its new start cut into.
void RefitRightFadeOut(PlayListEntry* o) {
    // Mirror of RefitLeftFadeIn, but here the end moves. The start stays put, so neither hotspot
    // nor original time needs correcting.
    const int32_t fadeInEnd = o->ple_StartZeit + o->ple_FadeIn;
    if (o->ple_EndZeit - o->ple_FadeOut >= fadeInEnd) return;
    const double r = ple_FadeOutOffset(o);
    const int32_t crossArr = ple_FadeOutAnchor(o) - o->ple_SourceStart + o->ple_StartZeit;
    if (r == 0.0 || fadeInEnd > crossArr || r == 1.0) {
        o->ple_FadeOut = o->ple_EndZeit - o->ple_FadeIn - o->ple_StartZeit;
    } else {
        const int32_t fadeInEndSrc = fadeInEnd - o->ple_StartZeit + o->ple_SourceStart;
        // With source and arrangement times equal, a fade-out from 400 to 800, r = 0.5, anchor 600
        // and a cut at 500, the new fade is (600 - 500) / 0.5 = 200. The object then ends at 700
        // and the anchor is still in the middle of the fade.
        o->ple_FadeOut = static_cast<int32_t>((ple_FadeOutAnchor(o) - fadeInEndSrc) / (1.0 - r));
        const int32_t srcEnd = fadeInEndSrc + o->ple_FadeOut;
        // Uses the old ple_SourceEnd, so it must come before that field is replaced.
        o->ple_EndZeit += srcEnd - o->ple_SourceEnd;
        o->ple_SourceEnd = srcEnd;
    }
}

int32_t PresetSamples(ProjektInfo* pi, int32_t ms) {
    // Fractions of a sample are dropped; 10 ms at 48000 Hz is 480 samples.
    return static_cast<int32_t>(ms * static_cast<double>(pi->pi_SampleRate) * 0.001);
}

}  // namespace

// --- attribute copy -------------------------------------------------------------------

int CopyObjectAttributes(ProjektInfo* pi, PlayListEntry* t, PlayListEntry* s, uint32_t options,
                         ProjektInfo* sourceProject) {
    // The source is resolved to the real object first, so that copying an object onto itself
    // through a reference is caught by the test below and returns 0.
    s = Real(s);
    if (!t || !s || t == s) return 0;
    ObjectOpsHooks& h = GetObjectOpsHooks();
    // The settings-only path leaves the target's position, source, name, fades and curves alone.
    // The old blocks must be released before the duplicates overwrite their pointers.
    if (options & COA_SETTINGS_ONLY) {
        constexpr uint32_t kTempoPitchBits = 0x3D00;
        t->ple_Flags2 = (t->ple_Flags2 & ~kTempoPitchBits) | (s->ple_Flags2 & kTempoPitchBits);
        std::memcpy(t->ple_EffectOrder, s->ple_EffectOrder, sizeof t->ple_EffectOrder);
        ReleaseSettingsBlocks(t);
        DuplicateDataBlocks(t, s);
        DuplicateSettingsBlocks(t, s, options);
        if (sourceProject && sourceProject != pi && h.relinkMidiObject) h.relinkMidiObject(pi, t, sourceProject);
        return 1;
    }
    // Saved because the record copy below overwrites the whole entry, including its place in the
    // track list.
    const int32_t id = t->ple_Id;
    const EngineNode links = t->node;
    SampleInfo* const sample = t->ple_Sample;
    ProjektInfo* const source = t->ple_Source;
    const uint32_t flags3 = s->ple_Flags3;
    // The target's own extra record goes before the copy takes its place (the copy
    // makes one of its own below).
    FreeObjectExtInfo(t);
    // This copies every pointer of the source too, so each block that must not be shared is
    // replaced or cleared further down; a new pointer field needs the same treatment. Except for
    // the extra record, blocks t already owned are not released here, so a full copy expects a
    // fresh entry like those the callers in this file create.
    std::memcpy(static_cast<void*>(t), s, sizeof *t);
    // Without its own links back, t would claim the source's neighbours in the list.
    t->node = links;
    t->ple_Id = (options & (COA_TAKE_ID | COA_TAKE_ID2)) ? s->ple_Id : id;
    if (options & COA_KEEP_SOURCE) {
        t->ple_Sample = sample;
        t->ple_Source = source;
    }
    t->ple_RefCount = 1;
    // The copied ple_Name still points at the source's name, so it is aimed at t's own buffer
    // before the name is set.
    t->ple_Name = t->ple_NameBuffer;
    t->ple_NameBuffer[0] = 0;
    SetObjectName(t, s->ple_Name ? s->ple_Name : "");
    // Reader, cache stamp and instrument belong to the source's use of the object and must not be
    // held twice.
    t->ple_Reader = nullptr;
    t->ple_CacheFillStamp = 0;
    t->ple_Instrument = nullptr;
    const bool ownInstrument = (options & COA_INSTRUMENT) || (sourceProject && sourceProject != pi);
    if (ownInstrument && s->ple_Instrument) {
        // A copy into another project (or one asked for) gets a record of its own.
        if (GetObjectCopyHooks().copyInstrument) GetObjectCopyHooks().copyInstrument(t, s);
    } else if (s->ple_Instrument) {
        // A shared record gets one more user, so that each holder's release lowers it once.
        if (GetObjectCopyHooks().shareInstrument)
            GetObjectCopyHooks().shareInstrument(t, s);
        else
            t->ple_Instrument = s->ple_Instrument;
    }
    // The copied list head still refers to the source's curves. It has to be empty before
    // CopyCurvesOf adds the new ones.
    InitListUnlocked(&t->ple_CurveList, &t->ple_Curves);
    // The extra record (geometry words) is the copy's own; its curve block is not shared.
    t->ple_ExtInfo = nullptr;
    if (s->ple_ExtInfo)
        if (ObjectExtInfo* e = GetObjectExtInfo(t, 1)) {
            // Only the words are copied; the source's record itself stays with the source.
            std::memcpy(e->oe_Words, s->ple_ExtInfo->oe_Words, sizeof e->oe_Words);
            e->oe_Curves = nullptr;
        }
    DuplicateDataBlocks(t, s);
    DuplicateSettingsBlocks(t, s, options);
    if (sourceProject && sourceProject != pi && h.relinkMidiObject) h.relinkMidiObject(pi, t, sourceProject);
    CopyCurvesOf(t, s, options);
    if ((options & COA_REBUILD_FADES) && h.buildFadeCurve) {
        h.buildFadeCurve(t, 0);
        h.buildFadeCurve(t, 1);
    }
    // Crossfade-edit marks and the record state stay with the original unless asked.
    uint32_t f3 = flags3 & ~(PLE3_FIRST | PLE3_FOLLOWING | 0x200000u | PLE3_RECORDING | PLE3_RECORD_LOST);
    // The result is built from the source's flags as they were on entry and written last, so it
    // replaces whatever the steps above left in ple_Flags3.
    if (options & COA_KEEP_SELECT2) f3 |= flags3 & (PLE3_FIRST | PLE3_FOLLOWING);
    if (options & COA_KEEP_FLAG21) f3 |= flags3 & 0x200000u;
    t->ple_Flags3 = f3;
    return 1;
}

// --- split -------------------------------------------------------------------------------

PlayListEntry* SplitObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, int32_t p, int fades, int options) {
    // Cuts o at p and returns the part that starts at p. That part is a new entry or, in the
    // right-only and crossfade cases, o itself. Null means that nothing was done or that only a
    // left part remains; callers tell these apart by whether o still ends after p.
    if (!pi || !track || !o || o->ple_Kind != PLE_OBJECT) return nullptr;
    // The list lock is had before the first change: without it nothing is touched.
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    // The neighbours are taken before the right part is inserted, because the tests and the fade
    // limit below refer to the order before the cut.
    PlayListEntry* next = NextOf(o);
    PlayListEntry* prev = PrevOf(o);
    PlayListEntry* right = nullptr;
    bool left = true;
    // A right part exists only if o effectively reaches p and the next object starts after p. With
    // o from 0 to 1000, the next object at 800 and p = 900, o is only shortened to 900 and the
    // next object covers what follows.
    if (o->ple_EndZeit2 >= p && (!next || p < next->ple_StartZeit) && !(options & SPLIT_KEEP_LEFT)) {
        // The other side of a crossfade: if the previous object reaches p and p lies in the
        // fade-in of o, o only loses its front. With the previous object ending at 1000, o
        // starting at 800 with a fade-in of 200, and p = 900, splitting both leaves one ending at
        // 900 and the other starting there.
        const bool inCrossfade =
            prev && p < o->ple_StartZeit + o->ple_FadeIn2 && prev->ple_EndZeit2 >= p;
        if ((options & SPLIT_RIGHT_ONLY) || inCrossfade) {
            right = o;
            left = false;
        } else {
            right = CreatePlayListEntry("BLOCK", __LINE__, PLE_OBJECT);
            if (!right) return nullptr;
            // The copy is made while o is still whole, because the right part needs its original
            // end, source end and fade-out.
            CopyObjectAttributes(pi, right, o, 0x200005, nullptr);
        }
    }
    if (left) {
        // The source position heard at p: with source start 1000, start 5000 and p = 5400 it is
        // 1400.
        o->ple_SourceEnd = o->ple_SourceStart - o->ple_StartZeit + p;
        o->ple_EndZeit = p;
        o->ple_FadeOut = 0;
        if (options & SPLIT_LINEAR_FADE) o->ple_Halves[1] = 0;
        UpdateObjectGeometry(o, 0x22, 0x20000);
        RefitLeftFadeIn(o);
        // The right part copied the flags before this, so a selection passes on to it and the left
        // part loses it.
        o->ple_Flags &= ~(PLE_SELECTED | PLE_SELECTED2 | PLE_FRESH);
    }
    if (right) {
        // Has to be computed before the start is set to p. Source end and arrangement end stay as
        // they are, so only the front of the material is dropped.
        const int32_t d = p - right->ple_StartZeit;
        right->ple_SourceStart += d;
        ShrinkHotspot(right, d);
        MoveOriginalTime(right, d);
        right->ple_StartZeit = p;
        right->ple_Flags |= PLE_FRESH;
        right->ple_FadeIn = 0;
        if (options & SPLIT_LINEAR_FADE) right->ple_Halves[0] = 0;
        UpdateObjectGeometry(right, 0x11, 0x20000);
        RefitRightFadeOut(right);
        UpdateObjectGeometry(right, 0x22, 0x20000);
    }
    if (left && right) {
        // A running recording continues in the right part. CopyObjectAttributes strips the record
        // flags, so they are set again here, and the left part is unlocked as finished material.
        if (o->ple_Flags3 & PLE3_RECORDING) {
            right->ple_Flags3 |= PLE3_RECORDING | PLE3_RECORD_LOST;
            o->ple_Flags3 &= ~PLE3_RECORDING;
            o->ple_Flags &= ~PLE_LOCKED;
            if (GetObjectOpsHooks().moveRecordingUnit) GetObjectOpsHooks().moveRecordingUnit(o, right);
        }
        // Only a newly created entry needs its own sample lock and a place in the list; when o
        // itself is the right part it already has both.
        LockSource(right);
        InsertObjectSorted(right, track);
    }
    if (right) KeepEffective(right);
    if (pi->pi_CrossfadeOption && fades) {
        const int preset = (options & SPLIT_LINEAR_FADE) ? 4 : 0;
        const FadePreset* fp = GetFadePreset(preset);
        // The fades at the cut are added only after both parts have their final edges, since each
        // starts from an edge the cut has just set to fade 0.
        if (fp && left) AddFadeOutAtCut(pi, o, PresetSamples(pi, fp->fp_OutMs), preset);
        if (fp && right) {
            int32_t L = PresetSamples(pi, fp->fp_InMs);
            bool limited = false;
            int64_t d = 0;
            if (left) {
                d = static_cast<int64_t>(right->ple_StartZeit) - o->ple_StartZeit;
                limited = true;
            } else if (prev) {
                d = static_cast<int64_t>(right->ple_StartZeit) - prev->ple_StartZeit;
                limited = true;
            }
            // Half the fade-in, rounded up, may not exceed the distance d from the start of the
            // object before the cut. With L = 480 and d = 100, 240 is too much, so L becomes 199,
            // whose half rounds up to 100. With d = 0 the fade is 0. The 64-bit sums keep extreme
            // positions from overflowing.
            if (limited && (static_cast<int64_t>(L) + 1) / 2 > d) L = static_cast<int32_t>(std::max<int64_t>(0, 2 * d - 1));
            AddFadeInAtCut(pi, right, L, preset);
        }
    }
    if (left) UpdateObjectGeometry(o, 0x8002, 0x10000);
    // Repeated because the fade-in step may have changed the right part since the first call.
    if (right) KeepEffective(right);
    return right;
}

// --- copy into a window, paste ---------------------------------------------------------------

void FitObjectToWindow(PlayListEntry* n, int32_t windowLength, uint32_t options) {
    // Expects times relative to the window, which runs from 0 to windowLength. An object from -200
    // to 1300 in a window of 1000 loses 200 in front and 300 at the end and then fills the window
    // exactly.
    if (!n) return;
    bool leftCut = false, rightCut = false;
    if (n->ple_StartZeit < 0) {
        const int32_t cut = -n->ple_StartZeit;
        TrimObjectStart(n, cut);
        // The original time follows the cut, while the start is set to 0 outright.
        MoveOriginalTime(n, cut);
        n->ple_StartZeit = 0;
        leftCut = true;
    }
    if (windowLength < n->ple_EndZeit) {
        TrimObjectEnd(n, windowLength - n->ple_EndZeit, 0);
        rightCut = true;
    }
    // The floor of 0 keeps the fade limits below from turning negative when nothing of the object
    // is left.
    const int32_t len = std::max(0, n->ple_EndZeit - n->ple_StartZeit);
    // With COA_CUT_FADES a cut edge loses its fade; otherwise the fade is kept and only limited to
    // the new length.
    n->ple_FadeIn = (leftCut && (options & COA_CUT_FADES)) ? 0 : std::min(n->ple_FadeIn, len);
    n->ple_FadeOut =
        (rightCut && (options & COA_CUT_FADES)) ? 0 : std::max(0, std::min(n->ple_FadeOut, len - n->ple_FadeIn));
    UpdateObjectGeometry(n, 0x30, 0x20000);
    KeepEffective(n);
}

PlayListEntry* CopyObjectIntoWindow(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                    PlayListEntry* object, PlayListEntry* predecessor, int32_t a, int32_t b,
                                    uint32_t options, ProjektInfo* sourceProject) {
    (void)sourceTrack;
    object = Real(object);
    if (!targetTrack || !object) return nullptr;
    PlayListEntry* n = CreatePlayListEntry("BLOCK", __LINE__, PLE_OBJECT);
    if (!n) return nullptr;
    CopyObjectAttributes(pi, n, object, options, sourceProject);
    InsertBehind(targetTrack, n, predecessor);
    LockSource(n);
    // Window position a becomes time 0 in the target. The shift comes before FitObjectToWindow,
    // which measures from 0.
    n->ple_StartZeit = object->ple_StartZeit - a;
    n->ple_EndZeit = object->ple_EndZeit - a;
    FitObjectToWindow(n, b - a, options);
    // With COA_TAKE_ID the copy stays exactly behind the given predecessor; otherwise it is moved
    // to where its new start belongs.
    if (!(options & COA_TAKE_ID)) ResortObject(targetTrack, n);
    return n;
}

PlayListEntry* PasteObjectAt(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack, PlayListEntry* object,
                             PlayListEntry* predecessor, int32_t to, int32_t from, double ratio) {
    (void)sourceTrack;
    object = Real(object);
    if (!targetTrack || !object) return nullptr;
    PlayListEntry* n = CreatePlayListEntry("BLOCK", __LINE__, PLE_OBJECT);
    if (!n) return nullptr;
    CopyObjectAttributes(pi, n, object, 0x200005, nullptr);
    InsertBehind(targetTrack, n, predecessor);
    // Source time from lands on target time to, and the length is unchanged.
    n->ple_StartZeit = object->ple_StartZeit - from + to;
    n->ple_EndZeit = object->ple_EndZeit - from + to;
    LockSource(n);
    if (ratio != 1.0 && ratio != 0.0) {
        const int32_t length = object->ple_EndZeit - object->ple_StartZeit;
        // The distance from the reference point shrinks by the ratio: start 3000, from 1000, ratio
        // 2 and to 500 give 2000 / 2 + 500 = 1500. The length is still the old one here, until
        // StretchObject sets it.
        n->ple_StartZeit = static_cast<int32_t>((object->ple_StartZeit - from) / ratio + to);
        n->ple_EndZeit = n->ple_StartZeit + length;
        double s = ratio * n->ple_Stretch;
        // The combined factor is kept between 0.5 and 2: ratio 1.5 on an object already at 1.6
        // gives 2.4 and is limited to 2.
        if (s < 0.5 || s > 2.0) {
            if (n->ple_Flags2 & PLE2_WIDE_STRETCH)
                s = n->ple_Stretch;  // resample mode keeps its own factor
            else
                s = std::clamp(s, 0.5, 2.0);
        }
        StretchObject(pi, n, s);
    }
    KeepEffective(n);
    // The predecessor was chosen without knowing the scaled start, so the order is put right at
    // the end.
    ResortObject(targetTrack, n);
    return n;
}

int PasteTrackObjects(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t from, int32_t to,
                      int32_t limit, int select, const char* name, double ratio, int onlyWithin) {
    if (!sourceTrack || !targetTrack || sourceTrack == targetTrack) return 0;
    // Finds the last target entry that starts before limit, searching from the end. If there is
    // none, at is null and the first paste goes to the front.
    PlayListEntry* at = TailOf<PlayListEntry>(&targetTrack->si_ObjectList);
    while (at && Real(at)->ple_StartZeit >= limit) at = PrevOf(at);
    std::vector<PlayListEntry*> sources;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&sourceTrack->si_ObjectList); e; e = NextOf(e)) sources.push_back(e);
    for (PlayListEntry* e : sources) {
        PlayListEntry* s = Real(e);
        if (!s || s->ple_Kind != PLE_OBJECT || s->ple_StartZeit < from) continue;
        // The target span from to up to limit is mapped back onto the source: with from 1000, to
        // 5000 and limit 7000, an object must end by 3000. The sum is done in 64 bits so that it
        // cannot overflow.
        if (onlyWithin && static_cast<int64_t>(s->ple_EndZeit) > static_cast<int64_t>(from) + limit - to) continue;
        PlayListEntry* n = PasteObjectAt(pi, sourceTrack, targetTrack, s, at, to, from, ratio);
        // Objects pasted before the failure stay in the target.
        if (!n) return 0;
        // An object whose factor really changed leaves the wide mode. Its pitch is then set from
        // the source's factor in semitones, so a factor of 2 gives 12. An object that kept its own
        // factor is left as it is.
        if (ratio != 1.0 && (n->ple_Flags2 & PLE2_WIDE_STRETCH) && n->ple_Stretch != s->ple_Stretch) {
            n->ple_Flags2 &= ~PLE2_WIDE_STRETCH;
            if (GetObjectOpsHooks().setObjectPitchFactor)
                GetObjectOpsHooks().setObjectPitchFactor(n, 12.0 * std::log2(static_cast<double>(s->ple_Stretch)), 0x201);
        }
        if (select) n->ple_Flags |= PLE_SELECTED;
        if (name) SetObjectName(n, name);
        // The next object goes behind this one, which keeps the source order.
        at = n;
    }
    return 1;
}

PlayListEntry* PasteObjectOffset(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                 PlayListEntry* object, int32_t offset) {
    object = Real(object);
    if (!object || !targetTrack) return nullptr;
    // Computed in 64 bits so that a large offset does not wrap while the place in the target is
    // searched.
    const int64_t limit = static_cast<int64_t>(object->ple_StartZeit) + offset;
    PlayListEntry* at = TailOf<PlayListEntry>(&targetTrack->si_ObjectList);
    while (at && Real(at)->ple_StartZeit >= limit) at = PrevOf(at);
    // Using the object's own start as the reference makes the move a plain shift, and ratio 1.0
    // leaves the stretch alone.
    return PasteObjectAt(pi, sourceTrack, targetTrack, object, at, object->ple_StartZeit + offset,
                         object->ple_StartZeit, 1.0);
}

int PasteAllTrackObjects(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t offset) {
    if (!sourceTrack || !targetTrack || sourceTrack == targetTrack) return 0;
    std::vector<PlayListEntry*> sources;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&sourceTrack->si_ObjectList); e; e = NextOf(e)) sources.push_back(e);
    // Stops at the first failure; what was pasted until then stays.
    for (PlayListEntry* e : sources)
        if (!PasteObjectOffset(pi, sourceTrack, targetTrack, e, offset)) return 0;
    return 1;
}

// --- delete ----------------------------------------------------------------------------------

void DeleteObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o) {
    if (!track || !o) return;
    // The recording side must drop its link to the entry before the entry is freed.
    if (o->ple_Flags3 & PLE3_RECORDING) {
        if (GetObjectOpsHooks().forgetRecordingUnit) GetObjectOpsHooks().forgetRecordingUnit(o);
        o->ple_Flags3 |= PLE3_RECORD_LOST;
    }
    NotifyHooks& nh = GetNotifyHooks();
    // The editors may still show this object, so they are switched away first; otherwise they
    // would hold a pointer to freed memory.
    if (nh.getObjectEditorObject && nh.getObjectEditorObject() == o) {
        if (nh.setObjectEditorObject) nh.setObjectEditorObject(pi, nullptr, 0);
    } else if (nh.refreshObjectEditorNavigation) {
        nh.refreshObjectEditorNavigation();
    }
    if (nh.midiEditorGetObject && nh.midiEditorGetObject() == o && nh.midiEditorSwitchObject)
        nh.midiEditorSwitchObject(pi, nullptr, -1);
    if (GetObjectOpsHooks().releaseSpectrumCacheRefs) GetObjectOpsHooks().releaseSpectrumCacheRefs(pi, o);
    {
        ListAccess la(1);
        // Without the list lock the entry stays linked and is not freed.
        if (la.Failed()) return;
        RemoveNode(&o->node, &track->si_Objects);
    }
    // Counterpart of LockSource. It reads ple_Sample, so it has to come before the entry is freed.
    if (o->ple_Sample && FindProjektOfSample(o->ple_Sample)) UnLockSample(o->ple_Sample);
    FreePlayListEntry(o);
    // The notice carries no object, because the entry no longer exists.
    NotifyObjectChanged(pi, nullptr, 2);
}

int SplitTrackObjectsAt(ProjektInfo* pi, SampleInfo* track, int32_t position) {
    if (!track) return 0;
    // SplitObject adds entries to the list, so the walk uses a snapshot; the new right parts are
    // not visited.
    std::vector<PlayListEntry*> walk;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) walk.push_back(o);
    int ok = 1;
    for (PlayListEntry* o : walk)
        if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit < position && position < o->ple_EndZeit) {
            PlayListEntry* r = SplitObject(pi, track, o, position, 0, 0);
            // A null result is fine if o was only shortened to the position. It counts as a
            // failure only when o still reaches past it, and the remaining objects are split all
            // the same.
            if (!r && o->ple_EndZeit > position) ok = 0;
        }
    return ok;
}

int SplitSelectedObjectsAt(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        std::vector<PlayListEntry*> walk;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) walk.push_back(o);
        for (PlayListEntry* o : walk) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            if (!(o->ple_StartZeit < position && position < o->ple_EndZeit)) continue;
            PlayListEntry* r = SplitObject(pi, t, o, position, 0, 0);
            // Unlike SplitTrackObjectsAt, this gives up at the first failure, with the earlier
            // splits left in place.
            if (!r && o->ple_EndZeit > position) return 0;
        }
    }
    return 1;
}

int DeleteTrackRange(ProjektInfo* pi, SampleInfo* track, int32_t a, int32_t b, int close, int options) {
    if (!track) return 0;
    // Objects are later chosen by their start alone. Splitting at both edges first makes that
    // equal to the contents of the range; without it, an object starting before a stays whole and
    // one running past b goes whole.
    if (options & RANGE_SPLIT) {
        SplitTrackObjectsAt(pi, track, a);
        SplitTrackObjectsAt(pi, track, b);
    }
    if (!(options & RANGE_MOVE_MARKED)) {
        // Collected first, because DeleteObject unlinks and frees entries during the loop.
        std::vector<PlayListEntry*> doomed;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && a <= o->ple_StartZeit && o->ple_StartZeit < b) doomed.push_back(o);
        for (PlayListEntry* o : doomed) DeleteObject(pi, track, o);
    }
    // The 0 here also follows a successful delete: it says that nothing was moved up.
    if (!close) return 0;
    // Closing can be done in two passes: one only marks the objects from b on, a later one with
    // RANGE_MOVE_MARKED shifts the marked ones and deletes nothing. The shift a - b is negative,
    // so for a range from 1000 to 3000 it is -2000.
    if (options & RANGE_MARK_ONLY)
        DoTrackObjectOperation(pi, track, b, 0, OBJOP_MARK_FROM);
    else
        DoTrackObjectOperation(pi, track, b, a - b, (options & RANGE_MOVE_MARKED) ? OBJOP_MOVE_MARKED_FROM : OBJOP_MOVE_FROM);
    return 1;
}

int OpenTrackGap(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t end, int options) {
    if (!track) return 0;
    // Splitting at the position lets the rear part of an object lying across it move with the
    // rest; a gap from 1000 to 1500 shifts them by +500.
    if (options & RANGE_SPLIT) SplitTrackObjectsAt(pi, track, position);
    if (options & RANGE_MARK_ONLY)
        DoTrackObjectOperation(pi, track, position, 0, OBJOP_MARK_FROM);
    else
        DoTrackObjectOperation(pi, track, position, end - position,
                               (options & RANGE_MOVE_MARKED) ? OBJOP_MOVE_MARKED_FROM : OBJOP_MOVE_FROM);
    NotifyObjectChanged(pi, nullptr, 14);
    return 1;
}

// --- clip and extract helpers -------------------------------------------------------------------

int CopySelectedObjectsIntoWindow(ProjektInfo* pi, SampleInfo* track, SampleInfo* target, int32_t a, int32_t b) {
    if (!track || !target) return 0;
    std::vector<PlayListEntry*> walk;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) walk.push_back(o);
    // Each copy is offered the current tail as predecessor and then sorted in. With options 0,
    // fades at cut window edges are kept and only limited to the length.
    for (PlayListEntry* o : walk)
        if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED))
            if (!CopyObjectIntoWindow(pi, track, target, o, TailOf<PlayListEntry>(&target->si_ObjectList), a, b, 0,
                                      nullptr))
                return 0;
    return 1;
}

int MoveSelectedObjectsToTrack(SampleInfo* track, SampleInfo* target, int32_t a) {
    if (!track || !target || track == target) return 0;
    // The entries themselves change tracks, so sample locks, ids and curves need no handling. They
    // are appended in their old order without sorting, so the target stays in order only if what
    // it already holds does not start later.
    ListAccess la(1);
    if (la.Failed()) return 0;
    PlayListEntry* next = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = next) {
        // Read before the entry is unlinked, since its node then belongs to the target list.
        next = NextOf(o);
        if (!(o->ple_Flags & PLE_SELECTED)) continue;
        RemoveNode(&o->node, &track->si_Objects);
        AddTail(&target->si_ObjectList, &o->node, &target->si_Objects);
        MoveObjectBy(o, -a);
        // The effective end is shifted by hand along with the move, so that it keeps its distance
        // from the start.
        o->ple_EndZeit2 -= a;
    }
    return 1;
}

int MoveWindowObjectsToTrack(ProjektInfo* pi, SampleInfo* track, SampleInfo* target, int32_t a, int32_t b,
                             int options) {
    if (!track || !target || track == target) return 0;
    // Bits 4 and 8 of options ask for a split at a and at b. Both are done before the walk, so
    // that a part starting at a is taken and a part starting at b stays behind.
    if (options & 4) SplitTrackObjectsAt(pi, track, a);
    if (options & 8) SplitTrackObjectsAt(pi, track, b);
    ListAccess la(1);
    if (la.Failed()) return 0;
    PlayListEntry* next = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = next) {
        next = NextOf(o);
        if (!(a <= o->ple_StartZeit && o->ple_StartZeit < b)) continue;
        RemoveNode(&o->node, &track->si_Objects);
        AddTail(&target->si_ObjectList, &o->node, &target->si_Objects);
        MoveObjectBy(o, -a);
        o->ple_EndZeit2 -= a;
    }
    return 1;
}

int CropTrackToWindow(ProjektInfo* pi, SampleInfo* track, int32_t a, int32_t b) {
    if (!pi || !track) return 0;
    // Skipped at a = 0, where the range would end at -1.
    if (a > 0) DeleteCursorEntries(pi, 0, a - 1, nullptr, -1, 0, 0, 0);
    // The end is at least b, so the range does not run backwards when the window reaches past the
    // project's length.
    DeleteCursorEntries(pi, b, std::max(b, pi->pi_Length), nullptr, -1, 0, 0, 0);
    SplitTrackObjectsAt(pi, track, a);
    SplitTrackObjectsAt(pi, track, b);
    std::vector<PlayListEntry*> walk;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) walk.push_back(o);
    for (PlayListEntry* o : walk) {
        // After the splits the start alone decides. With a window from 1000 to 3000, an object
        // from 500 to 3500 is now three parts; the outer two are deleted and the middle one moves
        // to 0.
        if (o->ple_StartZeit < a || o->ple_StartZeit >= b) {
            DeleteObject(pi, track, o);
        } else {
            MoveObjectBy(o, -a);
            o->ple_EndZeit2 -= a;
        }
    }
    return 1;
}

int TrimSelectedObjectsToWindow(SampleInfo* track, int32_t a, int32_t b) {
    if (!track || b <= a) return 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        // Only selected objects that cover the whole window are trimmed; others are left
        // unchanged, and the return value is still 1.
        if (!(o->ple_Flags & PLE_SELECTED) || o->ple_StartZeit > a || o->ple_EndZeit < b) continue;
        // Source, original time and hotspot are corrected from the old edges, so this comes before
        // the edges are set. For an object from 0 to 1000 and a window from 200 to 700, the source
        // start rises by 200 and the source end drops by 300.
        const int32_t d = a - o->ple_StartZeit;
        o->ple_SourceStart += d;
        MoveOriginalTime(o, d);
        ShrinkHotspot(o, d);
        o->ple_SourceEnd += b - o->ple_EndZeit;
        o->ple_StartZeit = a;
        o->ple_EndZeit = b;
        const int32_t len = b - a;
        o->ple_FadeIn = std::min(o->ple_FadeIn, len);
        o->ple_FadeOut = std::min(o->ple_FadeOut, len - o->ple_FadeIn);
        UpdateObjectGeometry(o, 0x33, 0x20000);
        KeepEffective(o);
    }
    return 1;
}

// Returns the clip only if it can be pasted. Each refusal except a null target has already shown
// its message, so callers need not add one.
ProjektInfo* CheckClipForPaste(ProjektInfo* target) {
    if (!target) return nullptr;
    if (target->pi_SampleFlags & SF_MIDI) {
        ShowMessage(LoadResString(19143, "Not available in MIDI projects !"), 0);
        return nullptr;
    }
    ProjektInfo* clip = GetClipProjekt(target->pi_Kind == 1 ? 1 : 2);
    if (!clip) {
        MsgNoClip();
        return nullptr;
    }
    if (clip == target) {
        ShowMessage(LoadResString(21246, "Can't insert Clip into Clip"), 0);
        return nullptr;
    }
    bool empty = clip->pi_Length <= 0;
    // A clip of kind 2 can have a length and still hold nothing, so at least one of its tracks
    // must contain an object.
    if (!empty && clip->pi_Kind == 2) {
        empty = true;
        for (SampleInfo* t = HeadOf<SampleInfo>(&clip->pi_TrackList); t && empty; t = NextOf(t))
            if (t->si_Objects > 0) empty = false;
    }
    if (empty) {
        MsgClipEmpty();
        return nullptr;
    }
    return clip;
}

int ObjectsDiffer(PlayListEntry* a, PlayListEntry* b) {
    a = Real(a);
    b = Real(b);
    if (a == b) return 0;
    if (!a || !b) return 1;
    // Compares one block of memory from ple_Sample up to, but not including, ple_DxChain. The
    // result depends on the member order of PlayListEntry: a field moved into or out of this span
    // changes what counts as a difference.
    const size_t from = offsetof(PlayListEntry, ple_Sample), to = offsetof(PlayListEntry, ple_DxChain);
    if (std::memcmp(reinterpret_cast<const char*>(a) + from, reinterpret_cast<const char*>(b) + from, to - from)) return 1;
    if (std::memcmp(a->ple_EffectOrder, b->ple_EffectOrder, sizeof a->ple_EffectOrder)) return 1;
    // The negations compare presence only: one object with the block and one without differ, and
    // the contents are compared only when both have it.
    if (!a->ple_Equalizer != !b->ple_Equalizer) return 1;
    if (a->ple_Equalizer && std::memcmp(a->ple_Equalizer, b->ple_Equalizer, kObjectEqualizerBytes)) return 1;
    if (!a->ple_Dynamics != !b->ple_Dynamics) return 1;
    // The bytes include the pointer to the shaping table, so copies that share a table match here.
    if (a->ple_Dynamics && std::memcmp(a->ple_Dynamics, b->ple_Dynamics, sizeof *a->ple_Dynamics)) return 1;
    if (!a->ple_ChannelMap != !b->ple_ChannelMap) return 1;
    if (a->ple_ChannelMap && std::memcmp(a->ple_ChannelMap, b->ple_ChannelMap, sizeof *a->ple_ChannelMap)) return 1;
    // Effect chain and plugins are compared by address, not by content, so an object and its copy
    // with a duplicated chain count as different.
    if (a->ple_EffectChain != b->ple_EffectChain) return 1;
    if (a->ple_Plugins != b->ple_Plugins) return 1;
    // A missing send list counts the same as an empty one.
    const int na = a->ple_Sends ? a->ple_Sends->sl_Count : 0, nb = b->ple_Sends ? b->ple_Sends->sl_Count : 0;
    if (na != nb) return 1;
    for (int i = 0; i < na; ++i)
        if (std::memcmp(&a->ple_Sends->sl_Entries[i], &b->ple_Sends->sl_Entries[i], sizeof a->ple_Sends->sl_Entries[i]))
            return 1;
    return 0;
}
