// Crossfades between objects: marking the two sides, writing the settings, the
// popup commands and the editing run of the crossfade editor.
#include "view/fades/Crossfade.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/sync/SyncState.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/steps/StepEdit.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/projects/VipUndo.h"
#include "platform/win/dialogs/Dialog.h"
#include "view/fades/CrossfadeEditor.h"
#include "view/fades/FadeCurveFile.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace {

// Commands on crossfades work on projects of kind 2; a null project is answered with false, so
// callers need no test of their own.
bool VirtualProject(ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }

bool IsObject(const PlayListEntry* o) { return o && o->ple_Kind == PLE_OBJECT; }

// Entries of other kinds between two objects are skipped, so the result need not be the direct
// list neighbour. Null in gives null out, which lets callers pass an unchecked object.
PlayListEntry* PrevObject(PlayListEntry* o) {
    for (PlayListEntry* p = o ? PrevOf(o) : nullptr; p; p = PrevOf(p))
        if (IsObject(p)) return p;
    return nullptr;
}

PlayListEntry* NextObject(PlayListEntry* o) {
    for (PlayListEntry* p = o ? NextOf(o) : nullptr; p; p = NextOf(p))
        if (IsObject(p)) return p;
    return nullptr;
}

// The end that the object's source span gives it.
int32_t SourceSpanEnd(const PlayListEntry* o) {
    // The sum runs in 64 bits, so start plus source end cannot overflow before the source start is
    // taken off. Start 1000 with source 200 to 700 gives 1500.
    return static_cast<int32_t>(static_cast<int64_t>(o->ple_StartZeit) + o->ple_SourceEnd - o->ple_SourceStart);
}

// Walks the tracks in list order and hands f the zero-based track index. The link to the next
// object is read after f returns, so f must not remove or delete the object it is given.
template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (IsObject(o)) f(t, index, o);
}

// Process-wide copy of the last settings. It serves as the store when no hooks are set and as the
// starting value when they are.
GlobalCrossfade& LocalGlobal() {
    static GlobalCrossfade g;
    return g;
}

void RedrawNow(ProjektInfo* pi) { UpdateProjectWindow(pi, 0); }

// One search for candidates against a span of time (the visible window or the range).
struct CandidateSearch {
    // Both ends belong to the span. The defaults describe an empty span, and the search stays
    // inactive until a caller sets real bounds.
    int32_t a = 0, b = -1;
    // Once set, conflict stays set: the span then held fades that do not belong to one crossfade,
    // and Found() rejects the whole search.
    bool active = false, conflict = false;
    bool inSelected = false, outSelected = false;
    PlayListEntry* in = nullptr;
    PlayListEntry* out = nullptr;
    bool Found() const { return active && !conflict && (in || out); }

    // Call this once per object, after the old selection has been moved into XF_MARK_WAS_SELECTED,
    // because that bit is what feeds inSelected and outSelected.
    void Consider(PlayListEntry* o, bool onCurrentTrack) {
        if (!active || conflict) return;
        // The fade-in covers start to start plus length, and touching counts as a hit. Start 100
        // with fade-in 50 covers 100 to 150 and so meets a span of 140 to 300.
        const bool inHit = o->ple_StartZeit <= b && static_cast<int64_t>(o->ple_StartZeit) + o->ple_FadeIn >= a;
        const int32_t e = SourceSpanEnd(o);
        const bool outHit = static_cast<int64_t>(e) - o->ple_FadeOut <= b && e >= a;
        const bool selected = (o->ple_Flags3 & XF_MARK_WAS_SELECTED) != 0;
        // One object showing both its fades in the span leaves open which side is meant, so the
        // search gives up instead of choosing.
        if (inHit && outHit) {
            conflict = true;
            return;
        }
        if (inHit) {
            // The first hit becomes the reference. Later hits must have the same fade, otherwise
            // the span holds several crossfades; a matching object on the current track takes over
            // as the reference.
            if (!in) {
                in = o;
            } else if (!SameFadeIn(in, o, kSameFadeStrict)) {
                conflict = true;
                return;
            } else if (onCurrentTrack) {
                in = o;
            }
            inSelected |= selected;
        }
        if (outHit) {
            if (!out) {
                out = o;
            } else if (!SameFadeOut(out, o, kSameFadeStrict)) {
                conflict = true;
                return;
            } else if (onCurrentTrack) {
                out = o;
            }
            outSelected |= selected;
        }
    }
};

}  // namespace

// ---- shared state -------------------------------------------------------------------

FadeCurveDesc& CurrentFadeInDesc() {
    // One instance is shared by the editor run, which fills it, and by ApplyCrossfadeSettingsTo,
    // which writes it to the marked objects. The reference gives direct access to that shared
    // state.
    static FadeCurveDesc d;
    return d;
}

FadeCurveDesc& CurrentFadeOutDesc() {
    static FadeCurveDesc d;
    return d;
}

CrossfadeHooks& GetCrossfadeHooks() {
    static CrossfadeHooks h;
    return h;
}

// The hook receives a copy already filled with the local values, so fields it leaves alone keep
// them.
GlobalCrossfade ReadGlobalCrossfade() {
    GlobalCrossfade g = LocalGlobal();
    if (GetCrossfadeHooks().readGlobalCrossfade) GetCrossfadeHooks().readGlobalCrossfade(&g);
    return g;
}

// The local copy is written first, so it holds the new settings with or without a hook.
void WriteGlobalCrossfade(const GlobalCrossfade& g) {
    LocalGlobal() = g;
    if (GetCrossfadeHooks().writeGlobalCrossfade) GetCrossfadeHooks().writeGlobalCrossfade(g);
}

// Shape and flags come from the two shared descriptions, so these must be up to date before the
// call. Fields not set here keep the values read at the start.
void SetGlobalCrossfadeFromFade(int32_t fadeLength, int32_t sampleRate, float inPercent, float outPercent) {
    GlobalCrossfade g = ReadGlobalCrossfade();
    const FadeCurveDesc& in = CurrentFadeInDesc();
    const FadeCurveDesc& out = CurrentFadeOutDesc();
    g.inShape = in.shape;
    g.inFlags = in.flags;
    g.outShape = out.shape;
    g.outFlags = out.flags;
    // A missing or negative rate must not reach the division below.
    const int32_t rate = sampleRate > 0 ? sampleRate : 44100;
    // Adding 0.5 rounds a positive length to the nearest millisecond: 1000 samples at 44100 are
    // 22.68 ms and are stored as 23. Both sides get the same time.
    g.timeMs = g.outTimeMs = static_cast<int32_t>(static_cast<double>(fadeLength) * 1000.0 / rate + 0.5);
    g.inRatio = inPercent * 0.01f;
    g.outRatio = outPercent * 0.01f;
    WriteGlobalCrossfade(g);
}

// Handed out by reference, so a caller can reset the count as well as read it.
int32_t& CorrectedValueCount() {
    static int32_t n = 0;
    return n;
}

void AnnounceCorrectedValue() {
    ++CorrectedValueCount();
    if (GetCrossfadeHooks().beep) GetCrossfadeHooks().beep();
}

// ---- comparing and marking ------------------------------------------------------------

bool SameFadeIn(PlayListEntry* a, PlayListEntry* b, int strict) {
    if (!a || !b) return false;
    if (a->ple_StartZeit != b->ple_StartZeit || a->ple_FadeIn != b->ple_FadeIn) return false;
    // The strict form also compares the edge position in the arrangement, so equal start and
    // length are not enough for it.
    return !strict || GetObjectEdge(a, 16, EDGE_ARRANGEMENT) == GetObjectEdge(b, 16, EDGE_ARRANGEMENT);
}

bool SameFadeOut(PlayListEntry* a, PlayListEntry* b, int strict) {
    if (!a || !b) return false;
    // The loose form compares the stored end, the strict one the end given by the source span. The
    // two can differ, so the forms are not interchangeable.
    if (!strict) return a->ple_EndZeit == b->ple_EndZeit && a->ple_FadeOut == b->ple_FadeOut;
    return SourceSpanEnd(a) == SourceSpanEnd(b) && a->ple_FadeOut == b->ple_FadeOut &&
           GetObjectEdge(a, 32, EDGE_ARRANGEMENT) == GetObjectEdge(b, 32, EDGE_ARRANGEMENT);
}

// Side 0 removes the marks, 2 marks the fade-in, and other values mark the fade-out. The result is
// 0 for a null object or a refused mark. The count follows changes of the selection, not the
// marks.
int MarkCrossfadeSide(ProjektInfo*, SampleInfo*, PlayListEntry* o, PlayListEntry* compare, int side, int32_t* count) {
    if (!o) return 0;
    int32_t dummy = 0;
    int32_t& n = count ? *count : dummy;
    if (side == 0) {
        o->ple_Flags3 &= ~(XF_MARK_OUT | XF_MARK_IN);
        if (o->ple_Flags & PLE_SELECTED) {
            o->ple_Flags &= ~PLE_SELECTED;
            --n;
        }
        return 1;
    }
    const bool in = side == 2;
    // An object whose fade differs from the comparison object is left untouched but still reports
    // 1: it does not belong to this side, which is no failure.
    if (compare && !(in ? SameFadeIn(o, compare, kSameFadeStrict) : SameFadeOut(o, compare, kSameFadeStrict))) return 1;
    // An object can carry one side mark at a time. The mark set first stays and the second is
    // refused.
    if (o->ple_Flags3 & (in ? XF_MARK_OUT : XF_MARK_IN)) return 0;
    // Counting just the newly selected objects keeps a repeated mark from being counted twice.
    if (!(o->ple_Flags & PLE_SELECTED)) {
        o->ple_Flags |= PLE_SELECTED;
        ++n;
    }
    o->ple_Flags3 |= in ? XF_MARK_IN : XF_MARK_OUT;
    return 1;
}

// The chosen object is marked without a comparison, its group members only if their fade equals
// its own. A refusal by one member makes the result 0, but the walk goes on and marks already set
// stay. Group 0 means ungrouped.
int MarkCrossfadeSideGrouped(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, int side, int32_t* count) {
    if (!MarkCrossfadeSide(pi, track, o, nullptr, side, count)) return 0;
    if (!o->ple_Group) return 1;
    int result = 1;
    ForEachObject(pi, [&](SampleInfo* t, int32_t, PlayListEntry* q) {
        if (q != o && q->ple_Group == o->ple_Group && !MarkCrossfadeSide(pi, t, q, o, side, count)) result = 0;
    });
    return result;
}

// Replaces the user's selection by the two marked sides and returns the number of neighbours added
// in step 5, not the number of marked objects. ClearCrossfadeMarks brings the selection back and
// must run before another search, or the marked objects would be remembered as the user's
// selection.
int32_t FindCrossfadeObjects(ProjektInfo* pi, PlayListEntry** fadeInOut, PlayListEntry** fadeOutOut, int32_t hint) {
    PlayListEntry* fadeIn = nullptr;
    PlayListEntry* fadeOut = nullptr;
    // The outputs are nulled before the project test, so a caller can read them after an early
    // return.
    if (fadeInOut) *fadeInOut = nullptr;
    if (fadeOutOut) *fadeOutOut = nullptr;
    if (!VirtualProject(pi)) return 0;
    // 1. Frame of reference: the current section's visible tracks and window, the range.
    const int32_t section = std::clamp(CurrentSection(pi), 0, 2);
    const int32_t firstVisible = std::max(0, pi->pi_VisibleStartChannels[section]);
    // An end that is not above the first visible track is taken as unset, and the tracks up to the
    // last one count as visible.
    const int32_t endVisible = pi->pi_VisibleEndChannels[section] > firstVisible ? pi->pi_VisibleEndChannels[section]
                                                                                 : TrackCount(pi);
    const int32_t current = GetCurrentTrackIndex(pi);
    CandidateSearch window, range;
    if (TrackDisplay* td = SectionDisplay(pi, section)) {
        window.a = td->td_VisibleStart;
        window.b = td->td_VisibleEnd;
        window.active = window.b > window.a;
    }
    const RangeInfo& r = pi->pi_RangeInfo;
    // The range may have been drawn from right to left, hence the sorting. A range of zero length
    // stays inactive, and the search falls through to the window or the selection.
    range.a = std::min(r.ri_Left, r.ri_Right);
    range.b = std::max(r.ri_Left, r.ri_Right);
    range.active = range.b > range.a;
    int32_t rangeFirst = r.ri_StartChannel, rangeLast = r.ri_EndChannel;
    // Without a usable track span the range covers the whole track list. Its last track is
    // included, whereas endVisible is one past the last visible track.
    if (rangeFirst < 0 || rangeLast < rangeFirst) rangeFirst = 0, rangeLast = TrackCount(pi) - 1;
    auto visible = [&](int32_t i) { return i >= firstVisible && i < endVisible; };
    auto inRangeTracks = [&](int32_t i) { return i >= rangeFirst && i <= rangeLast; };

    // 2. First pass: old marks go, the selection is remembered, candidates are found.
    int32_t latestStart = INT32_MIN, latestEnd = INT32_MIN;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackFlags2 &= ~XF_TRACK_FLAG;
    ForEachObject(pi, [&](SampleInfo*, int32_t i, PlayListEntry* o) {
        // The marks are reset before the selection bit is moved over, and both must happen before
        // Consider reads the bit further down.
        o->ple_Flags3 &= ~(XF_MARK_OUT | XF_MARK_IN | XF_MARK_WAS_SELECTED);
        if (o->ple_Flags & PLE_SELECTED) {
            o->ple_Flags3 |= XF_MARK_WAS_SELECTED;
            o->ple_Flags &= ~PLE_SELECTED;
            // Selected objects on hidden tracks are remembered too, but they do not help decide
            // which start or end is the latest.
            if (visible(i)) {
                latestStart = std::max(latestStart, o->ple_StartZeit);
                latestEnd = std::max(latestEnd, SourceSpanEnd(o));
            }
        }
        if (visible(i)) window.Consider(o, i == current);
        if (inRangeTracks(i)) range.Consider(o, i == current);
    });

    // 3. The mode.
    enum { kRange, kWindow, kSelection } mode = range.Found() ? kRange : window.Found() ? kWindow : kSelection;
    // Forward means that step 5 looks for the object after a fade-out; otherwise it looks for the
    // object before a fade-in. Bit 0 of the hint asks for forward from the outset.
    bool forward = (hint & 1) != 0;
    int32_t count = 0;
    if (mode != kSelection) {
        CandidateSearch& s = mode == kRange ? range : window;
        // With nothing but a fade-out in the span, the missing partner can only be the object that
        // follows.
        if (s.out && !s.in) forward = true;
        // In the window, a fade-out ending before the fade-in starts belongs to another crossfade
        // and is dropped: an end at 500 does not go with a start at 800. In a range both are kept,
        // however far apart they lie.
        const bool outCounts =
            s.out && (mode != kWindow || !s.in || SourceSpanEnd(s.out) >= s.in->ple_StartZeit);
        if (outCounts) MarkCrossfadeSideGrouped(pi, FindTrackOfObject(pi, s.out), s.out, 1, &count);
        if (s.in) MarkCrossfadeSideGrouped(pi, FindTrackOfObject(pi, s.in), s.in, 2, &count);
        // 4. Every other object of the span with the same fade joins its side.
        ForEachObject(pi, [&](SampleInfo* t, int32_t i, PlayListEntry* o) {
            if (mode == kWindow ? !visible(i) : !inRangeTracks(i)) return;
            // The reference and its group were handled by MarkCrossfadeSideGrouped and are left
            // out here.
            if (s.in && o != s.in && !(s.in->ple_Group && o->ple_Group == s.in->ple_Group) &&
                o->ple_StartZeit <= s.b && static_cast<int64_t>(o->ple_StartZeit) + o->ple_FadeIn >= s.a &&
                SameFadeIn(o, s.in, kSameFadeStrict))
                MarkCrossfadeSide(pi, t, o, s.in, 2, &count);
            const int32_t e = SourceSpanEnd(o);
            if (outCounts && o != s.out && !(s.out->ple_Group && o->ple_Group == s.out->ple_Group) &&
                static_cast<int64_t>(e) - o->ple_FadeOut <= s.b && e >= s.a && SameFadeOut(o, s.out, kSameFadeStrict))
                MarkCrossfadeSide(pi, t, o, s.out, 1, &count);
        });
        fadeIn = s.in;
        fadeOut = outCounts ? s.out : nullptr;
    } else {
        // If the fade-outs in the window belong to selected objects and the fade-ins do not, the
        // selection is the outgoing side, so its successor is wanted.
        if (window.active && !window.conflict && window.outSelected && !window.inSelected) forward = true;
        ForEachObject(pi, [&](SampleInfo* t, int32_t i, PlayListEntry* o) {
            if (!(o->ple_Flags3 & XF_MARK_WAS_SELECTED)) return;
            // Backward, the objects with the latest start fade in and the others fade out: with A
            // at 0 to 500 and B at 400 to 900, B fades in. Forward, the objects with the latest
            // end fade out. A single selected object therefore becomes the fade-in backward and
            // the fade-out forward.
            int side;
            if (forward)
                side = SourceSpanEnd(o) == latestEnd ? 1 : 2;
            else
                side = o->ple_StartZeit == latestStart ? 2 : 1;
            MarkCrossfadeSide(pi, t, o, nullptr, side, &count);
            // The last fade-out object found is reported. Going forward, the first fade-in object
            // is kept unless a later one lies on the current track.
            if (side == 1)
                fadeOut = o;
            else if (!forward || !fadeIn || i == current)
                fadeIn = o;
        });
    }

    // 5. Neighbour completion on each track.
    int32_t added = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        PlayListEntry* prev = nullptr;
        for (PlayListEntry* next = HeadOf<PlayListEntry>(&t->si_ObjectList); next; next = NextOf(next)) {
            if (!IsObject(next)) continue;
            if (prev) {
                if (forward) {
                    // Touching is enough: an end at 1000 and a start at 1000 make a pair. Because
                    // the side mark is tested too, a partner just added as fade-in does not pull
                    // in its own successor.
                    if ((prev->ple_Flags & PLE_SELECTED) && (prev->ple_Flags3 & XF_MARK_OUT) &&
                        !(next->ple_Flags & PLE_SELECTED) && next->ple_StartZeit <= prev->ple_EndZeit) {
                        MarkCrossfadeSide(pi, t, next, nullptr, 2, &count);
                        ++added;
                        // The reported partner changes only when the neighbour belongs to the
                        // reported object; pairs on other tracks are marked but not reported.
                        if (prev == fadeOut) fadeIn = next;
                    }
                } else if ((next->ple_Flags & PLE_SELECTED) && (next->ple_Flags3 & XF_MARK_IN) &&
                           !(prev->ple_Flags & PLE_SELECTED) && prev->ple_EndZeit >= next->ple_StartZeit) {
                    MarkCrossfadeSide(pi, t, prev, nullptr, 1, &count);
                    ++added;
                    if (next == fadeIn) fadeOut = prev;
                }
            }
            // Set for objects only, so an entry of another kind between two objects does not break
            // the pair.
            prev = next;
        }
    }
    if (fadeInOut) *fadeInOut = fadeIn;
    if (fadeOutOut) *fadeOutOut = fadeOut;
    return added;
}

// The selection made by marking is dropped first and the remembered one put back after it. In the
// other order the restored bit would be lost again.
void ClearCrossfadeMarks(ProjektInfo* pi) {
    if (!pi) return;
    ForEachObject(pi, [](SampleInfo*, int32_t, PlayListEntry* o) {
        o->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags3 &= ~(XF_MARK_OUT | XF_MARK_IN);
        if (o->ple_Flags3 & XF_MARK_WAS_SELECTED) {
            o->ple_Flags |= PLE_SELECTED;
            o->ple_Flags3 &= ~XF_MARK_WAS_SELECTED;
        }
    });
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackFlags2 &= ~XF_TRACK_FLAG;
}

// Outlines are drawn by inverting pixels, so drawing the same outline a second time removes it.
// Callers use this in pairs around a change: once to take the old outline off, once to show the
// new one.
void RefreshCrossfadeMarks(ProjektInfo* pi) {
    if (!pi) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        UpdateTrackAutoCrossfades(t);
        // Tested after the automatic crossfades are updated, so these stay current in a project
        // without a view.
        if (!pi->pi_View) continue;
        for (int32_t s = 0; s < 3; ++s) {
            if (index < pi->pi_VisibleStartChannels[s] || index >= pi->pi_VisibleEndChannels[s]) continue;
            const TrackDisplay* td = &t->si_Displays[s];
            if (td->td_VisibleEnd <= td->td_VisibleStart) continue;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (IsObject(o) && (o->ple_Flags3 & (XF_MARK_OUT | XF_MARK_IN)))
                    DrawObjectEnvelopeOutline(pi, t, td, o, plat::gfx::R2_NOT);
        }
    }
}

// ---- adopting effective values ----------------------------------------------------------

void AdoptEffectiveFadeOut(PlayListEntry* o) {
    if (!o) return;
    // The values ending in 2 are the effective ones. Copying them into the stored fields turns the
    // present result into the object's own setting; if nothing differs, the geometry is left
    // alone.
    bool changed = false;
    if (o->ple_EndZeit2 != o->ple_EndZeit) {
        o->ple_EndZeit = o->ple_EndZeit2;
        changed = true;
    }
    if (o->ple_FadeOut2 != o->ple_FadeOut) {
        o->ple_FadeOut = o->ple_FadeOut2;
        changed = true;
    }
    if (!changed) return;
    // The source span must follow the new end: source start 200, start 1000 and end 1500 give a
    // source end of 700.
    o->ple_SourceEnd = o->ple_SourceStart + o->ple_EndZeit - o->ple_StartZeit;
    UpdateObjectGeometry(o, 0x22, 0x20000);
}

void AdoptEffectiveFadeIn(PlayListEntry* o) {
    if (!o) return;
    if (o->ple_FadeIn2 != o->ple_FadeIn) o->ple_FadeIn = o->ple_FadeIn2;
    UpdateObjectGeometry(o, 0x10, 0);
}

// The flag is set even if there is no predecessor or no overlap. With an overlap, the
// predecessor's effective fade-out becomes its own, after its offset has optionally been mirrored:
// 0.3 on the fade-in gives 0.7.
void MakeCrossfadeAsymmetric(PlayListEntry* o, int mirrorOffset) {
    if (!o) return;
    o->ple_Flags |= XF_ASYMMETRIC;
    PlayListEntry* p = PrevObject(o);
    if (!p || o->ple_StartZeit >= p->ple_EndZeit2) return;
    if (mirrorOffset) ple_FadeOutOffset(p) = 1.0 - ple_FadeInOffset(o);
    AdoptEffectiveFadeOut(p);
}

void FitPreviousToFadeIn(PlayListEntry* o) {
    PlayListEntry* p = PrevObject(o);
    if (!o || !p) return;
    // The predecessor has to reach the end of the fade-in: a start at 1000 with fade-in 500 needs
    // an end at 1500.
    int64_t needed = static_cast<int64_t>(o->ple_StartZeit) + o->ple_FadeIn;
    if (p->ple_EndZeit < needed) {
        if (!ple_Looped(p)) {
            // Without looping the object cannot run past its source. Source length 5000, start
            // 1000 and source start 200 put the last possible end at 5800.
            const int64_t holds =
                static_cast<int64_t>(GetObjectSourceLength(p)) + p->ple_StartZeit - p->ple_SourceStart;
            needed = std::min(needed, holds);
        }
        // The source limit may have pulled the wanted end back to or before the present one. This
        // step extends and must not shorten.
        if (needed > p->ple_EndZeit) TrimObjectEnd(p, static_cast<int32_t>(needed - p->ple_EndZeit), 0);
    }
    // The offset is held at zero while the change is checked and applied, and both branches below
    // put it back.
    const double offset = ple_FadeOutOffset(p);
    ple_FadeOutOffset(p) = 0.0;
    const int32_t asked = p->ple_FadeOut - o->ple_FadeIn;
    const int32_t granted = LimitFadeOutChange(p, asked, 0, 0);
    // A change is made in full or not at all. If the limit grants less, the fade-out keeps its old
    // length.
    if (granted == asked && asked != 0) {
        ApplyFadeOutChange(p, asked, 0, 1);
        ple_FadeOutOffset(p) = offset;
        UpdateObjectGeometry(o, 0x20, 0);
    } else {
        ple_FadeOutOffset(p) = offset;
    }
}

// ---- applying the settings ----------------------------------------------------------------

int32_t ApplyCrossfadeSettingsTo(ProjektInfo* pi, int32_t newLength, int32_t oldLength, int final,
                                 double fadeInOffset, double fadeOutOffset, void (*restartTimer)(void*),
                                 void* timerOwner) {
    if (!VirtualProject(pi)) return 0;
    // Takes the old outlines off while the objects still have their old values; the call after the
    // changes draws the new ones. A final call does neither.
    if (!final) RefreshCrossfadeMarks(pi);
    const FadeCurveDesc& in = CurrentFadeInDesc();
    const FadeCurveDesc& out = CurrentFadeOutDesc();
    bool anyIn = false, asymmetricIn = false;
    // The fade-out sides get their own pass first, so FitPreviousToFadeIn already finds the new
    // curve and offset on the predecessor.
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (o->ple_Flags3 & XF_MARK_OUT) {
            o->ple_Halves[1] = out.shape;
            if (out.flags & 1)
                o->ple_Flags |= XF_OUT_COSINE;
            else
                o->ple_Flags &= ~XF_OUT_COSINE;
            BuildFadeCurve(o, 1, nullptr);
            // A negative offset means "leave as it is"; the fade-in side follows the same rule.
            if (fadeOutOffset >= 0) ple_FadeOutOffset(o) = fadeOutOffset;
        }
    });
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (!(o->ple_Flags3 & XF_MARK_IN)) return;
        anyIn = true;
        o->ple_Halves[0] = in.shape;
        if (in.flags & 1)
            o->ple_Flags |= XF_IN_COSINE;
        else
            o->ple_Flags &= ~XF_IN_COSINE;
        BuildFadeCurve(o, 0, nullptr);
        if (fadeInOffset >= 0) ple_FadeInOffset(o) = fadeInOffset;
        PlayListEntry* p = PrevObject(o);
        // The crossfade is switched on when there is a length and the predecessor is itself marked
        // as the fade-out. An asymmetric object leaves the predecessor's fade-out as it was.
        if (newLength != 0 && p && (p->ple_Flags3 & XF_MARK_OUT)) {
            o->ple_Flags |= XF_ACTIVE;
            if (!(o->ple_Flags & XF_ASYMMETRIC)) FitPreviousToFadeIn(o);
        }
        if (o->ple_Flags & XF_ASYMMETRIC) asymmetricIn = true;
    });
    ForEachObject(pi, [](SampleInfo*, int32_t, PlayListEntry* o) { UpdateObjectGeometry(o, 0x30, 0); });
    if (!final) RefreshCrossfadeMarks(pi);
    int32_t change = 0;
    // The step receives the difference: going from 300 to 500 passes 200. One asymmetric fade-in
    // among the marked objects, or no fade-in at all, sets the last argument for the whole step.
    if (newLength != oldLength) change = StepCrossfadeOffsets(pi, newLength - oldLength, !anyIn || asymmetricIn);
    if (final) {
        if (change != 0) RedrawNow(pi);
    } else if (restartTimer) {
        restartTimer(timerOwner);
    }
    return change;
}

// ---- popup commands ------------------------------------------------------------------------

namespace {
// The chosen object and every selected object with the same start.
template <class F>
void ForChosenObjects(ProjektInfo* pi, PlayListEntry* chosen, F f) {
    // The start is read before the walk, so the comparison holds even if f changes the chosen
    // object. That object is included whether or not it is selected.
    const int32_t start = chosen->ple_StartZeit;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (o == chosen || ((o->ple_Flags & PLE_SELECTED) && o->ple_StartZeit == start)) f(o);
    });
}

void SettlePrevious(PlayListEntry* o) {
    PlayListEntry* p = PrevObject(o);
    if (!p) return;
    const int32_t fadeStart = p->ple_EndZeit2 - p->ple_FadeOut2;
    // If the fade-out starts exactly where the object starts, the predecessor is cut there without
    // a fade. With start 0, effective end 1200 and fade-out 200, it ends at 1000, provided it is
    // at least as long as the object's fade-in. Otherwise its effective fade-out is kept.
    if (fadeStart == o->ple_StartZeit && static_cast<int64_t>(fadeStart) >= static_cast<int64_t>(p->ple_StartZeit) + o->ple_FadeIn) {
        p->ple_EndZeit = o->ple_StartZeit;
        p->ple_FadeOut = 0;
        p->ple_SourceEnd = p->ple_SourceStart + p->ple_EndZeit - p->ple_StartZeit;
        UpdateObjectGeometry(p, 0x22, 0x20000);
    } else {
        AdoptEffectiveFadeOut(p);
    }
}
}  // namespace

void ToggleCrossfadeActive(ProjektInfo* pi, PlayListEntry* chosen) {
    if (!VirtualProject(pi) || !chosen) return;
    // The chosen object's state decides for the others too, so a mixed selection ends up uniform.
    const bool wasActive = (chosen->ple_Flags & XF_ACTIVE) != 0;
    ForChosenObjects(pi, chosen, [&](PlayListEntry* o) {
        if (wasActive) {
            o->ple_Flags &= ~XF_ACTIVE;
            SettlePrevious(o);
        } else {
            o->ple_Flags |= XF_ACTIVE;
        }
    });
    RedrawNow(pi);
}

void ToggleAsymmetricCrossfade(ProjektInfo* pi, PlayListEntry* chosen) {
    if (!VirtualProject(pi) || !chosen) return;
    const bool wasAsymmetric = (chosen->ple_Flags & XF_ASYMMETRIC) != 0;
    ForChosenObjects(pi, chosen, [&](PlayListEntry* o) {
        if (wasAsymmetric) {
            o->ple_Flags &= ~XF_ASYMMETRIC;
        } else if (!(o->ple_Flags & XF_ASYMMETRIC)) {
            // Objects that are already asymmetric are passed over, which keeps their predecessors'
            // own fade-outs. A missing predecessor is harmless, as AdoptEffectiveFadeOut ignores
            // null.
            o->ple_Flags |= XF_ASYMMETRIC;
            AdoptEffectiveFadeOut(PrevObject(o));
        }
    });
    RedrawNow(pi);
}

void SetCrossfadeShape(ProjektInfo* pi, PlayListEntry* chosen, int16_t shape) {
    if (!VirtualProject(pi) || !chosen) return;
    ForChosenObjects(pi, chosen, [&](PlayListEntry* o) {
        o->ple_Halves[0] = shape;
        BuildFadeCurve(o, 0, nullptr);
        PlayListEntry* p = PrevObject(o);
        // The predecessor takes the shape if the crossfade is active and the objects overlap or
        // touch; otherwise its fade-out is independent.
        if ((o->ple_Flags & XF_ACTIVE) && p && p->ple_EndZeit >= o->ple_StartZeit) {
            p->ple_Halves[1] = shape;
            BuildFadeCurve(p, 1, nullptr);
        }
    });
    RedrawNow(pi);
}

void UndoCut(ProjektInfo* pi) {
    if (!VirtualProject(pi) || (pi->pi_Flags & PF_ONEWAVEVIEW)) return;
    PlayListEntry* o = GetLastSelectedObject(pi, 0);
    if (!o) return;
    SampleInfo* track = FindTrackOfObject(pi, o);
    PlayListEntry* p = PrevObject(o);
    if (!track || !p) return;
    // Two pieces can be joined again only if they come from the same source and sample.
    if (o->ple_Source != p->ple_Source || o->ple_Sample != p->ple_Sample) {
        ShowMessageRes(XF_TEXT_SOURCES_DIFFER, 0);
        return;
    }
    // The distance from the object to the place its source material would have in the predecessor.
    // Predecessor at 1000 from source 0, object at 1600 from source 500: d is -100. It is zero if
    // the pieces were not moved against each other.
    const int32_t d = p->ple_StartZeit + o->ple_SourceStart - p->ple_SourceStart - o->ple_StartZeit;
    if (d != 0) ShiftObjectsAfter(pi, track, d, p->ple_EndZeit, 1);
    // The predecessor grows by the material the object held: source ends of 500 and 900 lengthen
    // it by 400.
    TrimObjectEnd(p, o->ple_SourceEnd - p->ple_SourceEnd, 0);
    // The joined object ends where the removed one did, so it takes over that fade-out whole:
    // lengths, offset, shape and curves.
    p->ple_FadeOut = o->ple_FadeOut;
    p->ple_FadeOut2 = o->ple_FadeOut2;
    ple_FadeOutOffset(p) = ple_FadeOutOffset(o);
    p->ple_Flags = (p->ple_Flags & ~XF_OUT_COSINE) | (o->ple_Flags & XF_OUT_COSINE);
    p->ple_Halves[1] = o->ple_Halves[1];
    for (int32_t id : {kCurveFadeOut, kCurveFadeOutShape}) {
        RubberBand* from = FindObjectCurve(o, id, 0);
        if (!from) continue;
        if (RubberBand* to = FindObjectCurve(p, id, 1)) CopyRubberBand(to, from);
    }
    UpdateObjectGeometry(p, 0x22, 0x20000);
    // Deleted last, since the trim and the copies above still read from it.
    DeleteObject(pi, track, o);
    pi->pi_ChangeCount++;
    CreateUndoProjekt(pi, XF_TEXT_UNDO_CUT, 0, 0);
    UpdateProjectWindow(pi, 0);
}

// ---- the editing run ------------------------------------------------------------------------

int BeginCrossfadeEdit(ProjektInfo* pi, CrossfadeEditRun* run) {
    if (!pi || !run) return 0;
    run->snapshot = nullptr;
    // The snapshot is an undo copy taken out of the list at once. While it is made,
    // nothing may limit it: the project's undo lock, the undo depth (which would drop
    // the user's oldest copy) and the redo copies (which a new copy would drop) are
    // held aside and put back. The copy is made and taken out under the list lock:
    // without it there is no snapshot and the undo list stays as it was. The effect
    // chains of its objects are duplicated once the lock is given up.
    DeferredChainCopies chains;
    // Declared after chains and therefore destroyed before it: the lock is released first, and the
    // deferred copies finish without it.
    ListAccess la(1);
    if (la.Failed()) return 0;
    EngineSettings& s = GetEngineSettings();
    const int32_t levels = s.UndoLevels, position = pi->pi_UndoPosition, operation = LastUndoOperationId();
    const uint32_t flags = pi->pi_Flags;
    // Two above the present count leaves room for the temporary copy without pushing out an older
    // one.
    s.UndoLevels = pi->pi_UndoCount + 2;
    pi->pi_Flags &= ~PF_NOUNDO;
    pi->pi_UndoPosition = 0;
    ProjektInfo* copy = CreateUndoProjekt(pi, 0, 1, 0);
    // The depth and flags are restored before the result is looked at, so a failed copy leaves
    // them unchanged as well.
    s.UndoLevels = levels;
    pi->pi_Flags = flags;
    LastUndoOperationId() = operation;
    if (copy) RemoveNode(&copy->node, &pi->pi_UndoCount);
    pi->pi_UndoPosition = position;
    run->snapshot = copy;
    return copy ? 1 : 0;
}

void EndCrossfadeEdit(ProjektInfo* pi, CrossfadeEditRun* run, int undo) {
    if (!pi || !run || !run->snapshot) return;
    ProjektInfo* copy = run->snapshot;
    // The run gives up the pointer here, so a second call for the same run does nothing.
    run->snapshot = nullptr;
    // (The restore takes the play buffer lock before the list lock: the list lock is
    // not held across it, and each link answers for itself.)
    if (undo) {
        // Kept so that a cancelled edit leaves no trace in the user's undo position or last
        // operation.
        const int32_t position = pi->pi_UndoPosition, operation = LastUndoOperationId();
        // Without the list lock the snapshot is not linked and nothing is restored.
        if (AddHead(&pi->pi_UndoList, &copy->node, &pi->pi_UndoCount)) {
            pi->pi_UndoPosition = 0;
            RestoreUndoProjekt(pi);
            const bool unlinked = RemoveNode(&copy->node, &pi->pi_UndoCount);
            pi->pi_UndoPosition = position;
            LastUndoOperationId() = operation;
            // A snapshot left in the undo list stays there as its newest copy.
            if (!unlinked) return;
        }
    }
    // Reached after acceptance, after a completed restore, and when the snapshot could not be
    // linked. In these cases nothing else holds the copy, so it is freed here.
    DeleteUndoProjekt(copy, nullptr, 0);
}

void RunCrossfadeEditor(ProjektInfo* pi) {
    if (!VirtualProject(pi)) return;
    int32_t hint = 0;
    for (;;) {
        CCrossFadeOneTrack dlg(nullptr);
        CrossfadeEditRun run;
        // Taken before the automatic crossfades and the marking change anything, so that
        // cancelling takes back those changes too, the selection included.
        BeginCrossfadeEdit(pi, &run);
        UpdateAllAutoCrossfades(pi);
        PlayListEntry *in = nullptr, *out = nullptr;
        FindCrossfadeObjects(pi, &in, &out, hint);
        const int32_t position = in ? in->ple_StartZeit : 0;
        // Every fade-out side needs source material up to the crossfade position.
        bool possible = true;
        // With object end 1500, source end 700 and a crossfade position of 1800, the source must
        // hold at least 1000 samples. Looped objects are exempt.
        ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
            if ((o->ple_Flags3 & XF_MARK_OUT) && !ple_Looped(o) &&
                static_cast<int64_t>(GetObjectSourceLength(o)) <
                    static_cast<int64_t>(position) + o->ple_SourceEnd - o->ple_EndZeit)
                possible = false;
        });
        if (!possible) {
            EndCrossfadeEdit(pi, &run, 1);
            ShowMessageRes(XF_TEXT_NOT_POSSIBLE, 0);
            RedrawNow(pi);
            return;
        }
        const GlobalCrossfade g = ReadGlobalCrossfade();
        FadeCurveDesc& inDesc = CurrentFadeInDesc();
        FadeCurveDesc& outDesc = CurrentFadeOutDesc();
        int32_t length = 0;
        float inPercent = 0, outPercent = 0;
        // A side that exists supplies its own shape and offset; a missing one takes them from the
        // last settings. Bit 0 of the flags is replaced and the others stay. The fade-in is read
        // second, so its length wins when both sides exist.
        if (out) {
            outDesc.shape = out->ple_Halves[1];
            outDesc.flags = (outDesc.flags & ~1u) | ((out->ple_Flags & XF_OUT_COSINE) ? 1u : 0u);
            outPercent = static_cast<float>(ple_FadeOutOffset(out) * 100.0);
            length = out->ple_FadeOut;
        } else {
            outDesc.shape = g.outShape;
            outDesc.flags = (outDesc.flags & ~1u) | (g.outFlags & 1u);
            outPercent = g.outRatio * 100.0f;
        }
        if (in) {
            inDesc.shape = in->ple_Halves[0];
            inDesc.flags = (inDesc.flags & ~1u) | ((in->ple_Flags & XF_IN_COSINE) ? 1u : 0u);
            inPercent = static_cast<float>(ple_FadeInOffset(in) * 100.0);
            length = in->ple_FadeIn;
        } else {
            inDesc.shape = g.inShape;
            inDesc.flags = (inDesc.flags & ~1u) | (g.inFlags & 1u);
            inPercent = g.inRatio * 100.0f;
            // The reverse of SetGlobalCrossfadeFromFade: 50 ms at 44100 are 2205 samples.
            if (!out) length = static_cast<int32_t>(pi->pi_SampleRate * static_cast<double>(g.timeMs) * 0.001);
        }
        dlg.SetUp(pi, in, out, position, in ? in->ple_FadeIn : 0, length, inPercent, outPercent);
        RedrawNow(pi);
        const intptr_t result = dlg.DoModal();
        const int nav = dlg.NavigationResult();
        if (result == plat::win::IDOK) {
            // The marks go before the undo copy is made, so that copy holds the user's selection
            // and not the one made for editing.
            ClearCrossfadeMarks(pi);
            EndCrossfadeEdit(pi, &run, 0);
            pi->pi_ChangeCount++;
            CreateUndoProjekt(pi, XF_TEXT_USE_EDITOR, 0, 0);
        } else {
            EndCrossfadeEdit(pi, &run, 1);
        }
        RedrawNow(pi);
        if (result != plat::win::IDOK || nav == 0) return;
        // Moving on to the neighbouring crossfade.
        PlayListEntry *first = nullptr, *second = nullptr;
        hint = 0;
        // Back: the present fade-out object becomes the fade-in of the next pass. With A, B, C and
        // the editor on B and C, it moves to A and B; forward, C becomes the fade-out and its
        // successor the fade-in.
        if (nav == 1) {
            second = out ? out : in;
            first = PrevObject(second);
        } else {
            first = in ? in : out;
            second = NextObject(first);
            // With no successor, the next search is told to treat the single selected object as
            // the fade-out.
            if (!second && in) hint = 1;
        }
        if (!first || (!second && !hint)) return;
        const RangeInfo& r = pi->pi_RangeInfo;
        // The range is collapsed to a point because the search prefers an active range and would
        // find the old place again.
        if (r.ri_Left != r.ri_Right) SetRangeBounds(pi, r.ri_Left, r.ri_Left);
        DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
        first->ple_Flags |= PLE_SELECTED;
        if (second) second->ple_Flags |= PLE_SELECTED;
        RedrawChangedObjectSelection(pi);
        CenterViewOnPosition(pi, nullptr, second ? second->ple_StartZeit : first->ple_EndZeit, 1, 0);
    }
}
