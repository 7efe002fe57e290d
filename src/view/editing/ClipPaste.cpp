// Copying, cutting, clearing and pasting the marked track range of a virtual
// project through its clipboard project.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "audio/devices/OutputDevices.h"
#include "audio/sync/SyncState.h"
#include "edit/commands/ObjectCommandHooks.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ProjectLength.h"
#include "edit/steps/StepEdit.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "storage/open/OpenProjects.h"
#include "view/editing/ClipCommands.h"
#include "view/editing/MixDefaults.h"
#include "view/commands/DocEditCommands.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/EditRules.h"
#include "view/arrangement/ViewState.h"

namespace {
// Counts from 0 along the track list. A negative index or one past the end gives nullptr, so
// callers that walk on from the result test it first.
SampleInfo* TrackNo(ProjektInfo* pi, int32_t i) {
    int32_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k)
        if (k == i) return t;
    return nullptr;
}
// Gives an inclusive, 0-based track span. A start channel below 0 means that no tracks are marked,
// and the current track is taken. With start 2 and end -1 the span is 2..2. The end is cut to the
// last track but the start is not, so a start past the list gives last < first, and loops over the
// span then run zero times.
void Span(ProjektInfo* pi, int32_t* first, int32_t* last) {
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_StartChannel >= 0) {
        *first = r.ri_StartChannel;
        *last = std::max(r.ri_EndChannel, r.ri_StartChannel);
    } else {
        *first = *last = GetCurrentTrackIndex(pi);
    }
    *last = std::min(*last, TrackCount(pi) - 1);
}
// Tells the user itself when it returns true, so the commands can simply return 0 without a
// message of their own.
bool MidiOnly(ProjektInfo* pi) {
    if (IsMidiProject(pi, false, false)) {
        ShowMessageRes(19143, 0);
        return true;
    }
    return false;
}
// Shifts the points at or after `from` without relinking them. A negative shift therefore needs
// the stretch it closes to be emptied first, or moved points would end up before points that stand
// earlier in the list. INT_MIN as `from` shifts the whole curve.
void MoveCurvePoints(SampleInfo* t, int32_t from, int32_t by) {
    for (int s = 0; s < kTrackCurveSlots; ++s)
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[s].tc_Points); p; p = NextOf(p))
            if (p->rle_Position >= from) p->rle_Position += by;
}
// Works on the half-open window [a, b): a point at a goes, a point at b stays, so neighbouring
// windows never claim the same point.
void DeleteCurvePoints(SampleInfo* t, int32_t a, int32_t b) {
    for (int s = 0; s < kTrackCurveSlots; ++s) {
        TrackCurve& c = t->si_Curves[s];
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&c.tc_Points); p;) {
            // Read before the point may be freed, as the loop cannot go on from a freed entry.
            RubberListEntry* next = NextOf(p);
            if (p->rle_Position >= a && p->rle_Position < b) {
                // A point that could not be unlinked is not freed, because the list still refers
                // to it.
                if (RemoveNode(&p->node, &c.tc_PointCount)) {
                    // Both cursors of the curve may point at the entry being freed and would
                    // dangle if they were not cleared.
                    if (c.tc_Cursor == p) c.tc_Cursor = nullptr;
                    if (c.tc_Cursor2 == p) c.tc_Cursor2 = nullptr;
                    FreeRubberListEntry(p);
                }
            }
            p = next;
        }
    }
}
// Copies the points of all curve slots and adds `at` to their positions; the source track stays
// unchanged. Callers that want room for the new points must move the old ones before this call.
// CopyToClip and PasteClip hold the list lock already and take it here a second time, while
// PasteClipAsObjects relies on this one.
void AddCurvePointsAt(SampleInfo* from, SampleInfo* to, int32_t at) {
    // Under the list lock: without it no point is added.
    ListAccess la(1);
    if (la.Failed()) return;
    for (int s = 0; s < kTrackCurveSlots; ++s)
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&from->si_Curves[s].tc_Points); p; p = NextOf(p)) {
            RubberListEntry* n = CreateRubberListEntry("ClipPaste", __LINE__);
            // Points added before a failed allocation stay in the target.
            if (!n) return;
            // The struct copy overwrites the new entry's own list node with the source's links.
            // The node is saved and put back so that the entry does not point into the source
            // list.
            const EngineNode keep = n->node;
            *n = *p;
            n->node = keep;
            n->rle_Position += at;
            RubberListEntry* pred = nullptr;
            // Finds the last point at or before the new position, so the list stays sorted and a
            // new point lands behind existing ones at the same position. No such point leaves pred
            // null.
            for (RubberListEntry* q = HeadOf<RubberListEntry>(&to->si_Curves[s].tc_Points); q && q->rle_Position <= n->rle_Position;
                 q = NextOf(q))
                pred = q;
            InsertNode(&to->si_Curves[s].tc_Points, &n->node, pred ? &pred->node : nullptr, &to->si_Curves[s].tc_PointCount);
        }
}
// Takes the latest end over all tracks, counting entries of kind PLE_OBJECT and passing over other
// kinds. A project without objects gives 0.
int32_t ObjectsEnd(ProjektInfo* pi) {
    int32_t end = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) end = std::max(end, o->ple_EndZeit);
    return end;
}
// The mixer hooks are optional; an unset one is skipped. A command that closes the strips has to
// build them again on each way out, including the failing ones.
void CloseStrips(ProjektInfo* pi) {
    if (auto f = GetEditCommandHooks().closeMixerStrips) f(pi);
}
void BuildStrips(ProjektInfo* pi) {
    if (auto f = GetEditCommandHooks().buildMixerStrips) f(pi);
}
void Relink(ProjektInfo* to, ProjektInfo* from) {
    if (auto f = GetObjectCommandHooks().relinkMidiObjects) f(to, from);
}
}  // namespace

// Defined in ClipCommands.cpp and declared here instead of in the header, so both signatures have
// to be kept alike by hand.
int ClearTracks(ProjektInfo* pi, uint32_t flags);

// Fills a new clipboard project with the marked window, moved so that its left edge becomes time
// 0. wholeTracks takes time 0 to the project's end but still just the tracks of Span. keepRouting
// matters only together with wholeTracks, where it adds one more bit to the parts mask. outClip
// may be null.
int CopyToClip(ProjektInfo* pi, int wholeTracks, ProjektInfo** outClip, int keepRouting) {
    if (!pi || MidiOnly(pi)) return 0;
    const RangeInfo& r = pi->pi_RangeInfo;
    // The range may have been drawn from right to left, so its edges are put in order before they
    // are used as a window.
    const int32_t a = wholeTracks ? 0 : std::min(r.ri_Left, r.ri_Right);
    const int32_t b = wholeTracks ? pi->pi_Length : std::max(r.ri_Left, r.ri_Right);
    // The clipboard project cannot be its own source: making the new clip closes the old one.
    if (IsClipProjekt(pi)) {
        ShowMessageRes(21244, 0);
        return 0;
    }
    int32_t first = 0, last = 0;
    Span(pi, &first, &last);
    // The clip is filled under the list lock, had before the first copy (the clip is
    // made before: closing the old one and opening it may save, close windows and stop
    // playback, which must not wait under the lock). The lock is asked for before the
    // old clip is closed: without it the copy fails and the old clip stays. The effect
    // chains are duplicated once the lock is given up.
    if (!ListAccessCanBeHad()) return 0;
    // Declared before the lock, so on an early return the lock object is destroyed first and this
    // one after it.
    DeferredChainCopies chains;
    ProjektInfo* clip = CreateClipProjekt(pi, b - a, last - first + 1);
    if (!clip) {
        MsgNoClip();
        return 0;
    }
    ListAccess la(1);
    if (la.Failed()) return 0;
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    // Pairs clip tracks with source tracks in order and stops at the end of the shorter list.
    for (SampleInfo* t = TrackNo(pi, first); c && t; c = NextOf(c), t = NextOf(t)) {
        CopyTrackObjectsInRange(pi, t, c, a, b, 0x200105);
        // A range takes the track's parameter block; whole tracks also their
        // plug-ins, mixing data (volume, pan, sends), effects and routing.
        const uint32_t parts = !wholeTracks ? 0x40000u : keepRouting ? 0x2660000u : 0x660000u;
        CopyChannelSettings(clip, c, t, parts);
    }
    ResizeProject(clip, b - a);
    CopyRangeEntries(pi, clip, a, b);
    // The range entries still carry source times here and are shifted by hand. CopyCursorEntries
    // below is given the shift -a instead.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&clip->pi_RangeList); m; m = NextOf(m)) {
        m->mle_Start -= a;
        m->mle_End -= a;
    }
    CopyCursorEntries(pi, clip, a, b, -a, 0, 1.0);
    c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    for (SampleInfo* t = TrackNo(pi, first); c && t; c = NextOf(c), t = NextOf(t)) {
        // The points are copied at their source times, trimmed to [a, b) and then shifted. The
        // trim has to come before the shift because a and b are source times. With a = 1000 and b
        // = 3000, a point at 2500 ends at 1500 and one at 3000 is dropped.
        AddCurvePointsAt(t, c, 0);
        DeleteCurvePoints(c, INT_MIN, a);
        DeleteCurvePoints(c, b, INT_MAX);
        MoveCurvePoints(c, INT_MIN, -a);
    }
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    la.Release();
    chains.Duplicate();
    Relink(clip, pi);
    if (outClip) *outClip = clip;
    return 1;
}

int CutToClip(ProjektInfo* pi, int tracks, uint32_t flags) {
    if (!pi || MidiOnly(pi)) return 0;
    // ClearTracks refuses to delete all tracks too, but it runs after the copy. Testing here keeps
    // the old clipboard content when the cut cannot be done.
    if (tracks) {
        int32_t first = 0, last = 0;
        Span(pi, &first, &last);
        if (TrackCount(pi) <= 1 || (first <= 0 && last >= TrackCount(pi) - 1)) {
            ShowMessageRes(338, 0);
            return 0;
        }
    }
    // The clip is filled before anything is deleted. If the user then cancels the clearing, the
    // project is unchanged but the clipboard already holds the new copy.
    if (!CopyToClip(pi, tracks, nullptr, 0)) return 0;
    // Other flags of the caller are dropped, so a cut asks about locked tracks whenever it
    // ripples.
    uint32_t f = flags & (CLR_UNDO | CLR_RIPPLE);
    // In this mode a cut leaves a hole and later material keeps its time. ClearRangeOrTracks does
    // not check the mode, so it has to be settled here.
    if (EditRippleMode(pi) == OM_TIME_LOCK) f &= ~CLR_RIPPLE;
    return ClearRangeOrTracks(pi, tracks, f);
}

// Clears the marked window on a span of tracks, or hands whole tracks to ClearTracks. Without
// ripple the window stays as a hole; with ripple later material moves left by b - a. Returns 0 if
// nothing was done, including when the user cancels.
int ClearRangeOrTracks(ProjektInfo* pi, int tracks, uint32_t flags) {
    if (!pi || MidiOnly(pi)) return 0;
    if (tracks) return ClearTracks(pi, flags);
    // A reference to the project's live range, which is changed further down. The window is copied
    // into a and b first and stays fixed.
    RangeInfo& r = pi->pi_RangeInfo;
    const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
    int32_t first = 0, last = 0;
    if (flags & CLR_ALL_TRACKS) {
        first = 0;
        last = TrackCount(pi) - 1;
    } else {
        Span(pi, &first, &last);
    }
    bool ripple = (flags & CLR_RIPPLE) != 0;
    if (ripple && !(flags & CLR_IGNORE_LOCKS)) {
        // 2 "&Cancel", 1 "Don`t Move"; no lock in the way or "Ignore Lock" go on.
        const int answer = CheckLockedTracks(pi, first, last, b, 0);
        if (answer == 2) return 0;
        // The clearing still happens, but as a hole, so nothing behind the window moves.
        if (answer == 1) ripple = false;
        else flags |= CLR_IGNORE_LOCKS;
    }
    // The ways out with 0 all lie above this line, so the BuildStrips at the end is reached
    // whenever the strips were closed.
    CloseStrips(pi);
    ClearFreshFlags(pi);
    // Rippling works through marks: the span's tracks are marked first and the marked objects move
    // in a second pass. Marks left from an earlier operation would move along, so they are cleared
    // before.
    if (ripple) {
        DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
        DoObjectOperation(pi, 0, 0, OBJOP_CLEAR_MARKS);
    }
    for (int32_t i = first; i <= last; ++i) {
        SampleInfo* t = TrackNo(pi, i);
        if (!t || ((flags & CLR_SKIP_LOCKED_TRACKS) && (t->si_TrackFlags & TRK_LOCKED))) continue;
        // With ripple this pass splits at the edges and marks; the move itself waits for the pass
        // with RANGE_MOVE_MARKED below.
        DeleteTrackRange(pi, t, a, b, ripple ? 1 : 0, ripple ? (RANGE_SPLIT | RANGE_MARK_ONLY) : RANGE_SPLIT);
        // Delete first, then move. In the other order, points from behind b would land in [a, b)
        // and be deleted. With a = 1000 and b = 3000, a point at 3500 ends at 1500.
        DeleteCurvePoints(t, a, b);
        if (ripple) MoveCurvePoints(t, b, -(b - a));
    }
    // Runs over all tracks and not just the span, so that marked objects outside the span move as
    // well.
    if (ripple)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            DeleteTrackRange(pi, t, a, b, 1, RANGE_MOVE_MARKED);
    RenumberPastedGroups(pi);
    const int preset = (flags & CLR_FADE_PRESET) ? 1 : 0;
    // The fade calls get a position but no tracks, so the project's range is set to the cleared
    // span around them. It can differ from the user's marking, for example with CLR_ALL_TRACKS.
    // Only the two channel fields are restored.
    const RangeInfo saved = r;
    r.ri_StartChannel = first;
    r.ri_EndChannel = last;
    ApplyDefaultFadesAtPosition(pi, 0, a, preset);
    // After a ripple both edges have met at a, and one call is enough. A hole has two edges.
    if (!ripple) ApplyDefaultFadesAtPosition(pi, 0, b, preset);
    r.ri_StartChannel = saved.ri_StartChannel;
    r.ri_EndChannel = saved.ri_EndChannel;
    if (ripple) {
        r.ri_Right = r.ri_Left = a;
        // Project length and positions follow just when the whole project moved. A length of 10000
        // with 1000..3000 cleared becomes 8000. If some tracks stayed in place, the length must
        // stay too.
        if ((first == 0 && last >= TrackCount(pi) - 1) || IsWaveView(pi)) {
            const int32_t oldLength = pi->pi_Length;
            ResizeProject(pi, std::max(0, oldLength - (b - a)));
            ShiftPositions(pi, -oldLength, a, b, SHIFT_DELETE, 1.0, 0, (flags & CLR_MARKER_MODE2) ? 2 : 1);
            // Set again because the resize and the position shift ran after the first setting.
            r.ri_Right = r.ri_Left = a;
        } else if (first == 0) {
            // A span that starts at the first track but does not reach the last still affects the
            // markers, though not the project length.
            DeleteMarkersInWindow(pi, a, b);
        }
    }
    pi->pi_ChangeCount++;
    if (flags & CLR_UNDO) CreateUndoProjekt(pi, 501, 0, 0);
    if (!(flags & CLR_NO_UPDATE)) UpdateProjectWindow(pi, 0);
    BuildStrips(pi);
    NotifyTrackChanged(pi, nullptr, 2);
    return 1;
}

// Pastes the clipboard at the left edge of the range, either over existing material, into a gap
// opened for it (ripple), or as new tracks. The length of the clip decides how much is replaced;
// the right edge of the marked range is not read.
int PasteClip(ProjektInfo* pi, int asTracks, uint32_t flags) {
    if (!pi || MidiOnly(pi)) return 0;
    bool ripple = (flags & CLR_RIPPLE) && EditRippleMode(pi) != OM_TIME_LOCK;
    ProjektInfo* clip = GetClipProjekt(pi->pi_Kind);
    if (!clip) {
        MsgNoClip();
        return 0;
    }
    // The clipboard project may itself be the open target, and then source and target would be the
    // same lists.
    if (clip == pi) {
        ShowMessageRes(21246, 0);
        return 0;
    }
    if (clip->pi_Length <= 0 || !HeadOf<SampleInfo>(&clip->pi_TrackList)) {
        MsgClipEmpty();
        return 0;
    }
    RangeInfo& r = pi->pi_RangeInfo;
    const int32_t p = r.ri_Left;
    const int32_t n = clip->pi_Length;
    int32_t first = r.ri_StartChannel >= 0 ? r.ri_StartChannel : GetCurrentTrackIndex(pi);
    const int32_t tracks = TrackCount(pi);
    int32_t clipTracks = 0;
    for (SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList); c; c = NextOf(c)) ++clipTracks;
    if (ripple && !asTracks) {
        const int answer = CheckLockedTracks(pi, first, std::min(first + clipTracks - 1, tracks - 1), p, 0x2000);
        if (answer == 2) return 0;
        // The paste goes on without a gap and so replaces what lies under it.
        if (answer == 1) ripple = false;
    }
    CloseStrips(pi);
    // Just the track form adds a track per clip track. The other forms use the tracks that are
    // there.
    if (asTracks && tracks + clipTracks > kMaxTracks) {
        char text[200];
        std::snprintf(text, sizeof text, LoadResString(625, "%v supports a maximum of %d tracks!"), kMaxTracks);
        ShowMessage(text, 0);
        BuildStrips(pi);
        return 0;
    }
    // The paste runs under the list lock, had before its first change: without it the
    // project stays as it was and the mixer gets its strips back. The effect chains of
    // the pasted objects are duplicated once the lock is given up.
    DeferredChainCopies chains;
    ListAccess la(1);
    if (la.Failed()) {
        BuildStrips(pi);
        return 0;
    }
    SampleInfo* firstNew = nullptr;
    if (asTracks) {
        SampleInfo* model = TrackNo(pi, std::clamp(first, 0, tracks - 1));
        // Each new track goes behind the one before it, so the clip's track order is kept.
        SampleInfo* after = model;
        for (int32_t k = 0; k < clipTracks; ++k) {
            SampleInfo* si = DuplicateTrackRecord(pi, model, tracks + k);
            if (!si) break;
            if (after)
                InsertNode(&pi->pi_TrackList, &si->node, &after->node, &pi->pi_Mode);
            else
                AddTail(&pi->pi_TrackList, &si->node, &pi->pi_Mode);
            after = si;
            if (!firstNew) firstNew = si;
        }
        // From here on `first` is the index of the first new track. With 4 tracks, the current one
        // at index 1 and a clip of 2, the new tracks get indices 2 and 3, so first = 2 and last =
        // 3.
        int32_t num = 1, idx = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++idx) {
            t->si_TrackNumber = num++;
            if (t == firstNew) first = idx;
        }
        // Names are given after the renumbering, because the index handed over is taken from the
        // track number.
        for (SampleInfo* t = firstNew; t && t != NextOf(after); t = NextOf(t)) NameTrack(pi, t, t->si_TrackNumber - 1, 1);
    }
    MakeGroupIdsUnique(clip);
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
    // Clip tracks that would fall below the project's last track are not pasted.
    const int32_t last = std::min(first + clipTracks - 1, TrackCount(pi) - 1);
    // The gap is opened before anything is pasted, or the pasted objects would be pushed along. As
    // in clearing, the span is marked first and the marked objects on all tracks move afterwards.
    if (!asTracks && ripple) {
        DoObjectOperation(pi, 0, 0, OBJOP_CLEAR_MARKS);
        const int gap = (flags & PASTE_NO_SPLIT) ? RANGE_MARK_ONLY : RANGE_SPLIT | RANGE_MARK_ONLY;
        for (int32_t i = first; i <= last; ++i) OpenTrackGap(pi, TrackNo(pi, i), p, p + n, gap);
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            OpenTrackGap(pi, t, p, p + n, RANGE_MOVE_MARKED);
    }
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    for (int32_t i = first; c && i <= last; ++i, c = NextOf(c)) {
        SampleInfo* t = TrackNo(pi, i);
        if (asTracks) {
            // New tracks take the clip from time 0 and keep its times: the paste position p plays
            // no part in this form.
            CopyTrackObjectsInRange(pi, c, t, 0, std::max(pi->pi_Length, n), 0x200005);
            CopyChannelSettings(pi, t, c, 0x660000);
            AddCurvePointsAt(c, t, 0);
            continue;
        }
        // Without ripple no gap was opened, so the window the clip will fill is emptied first.
        if (!ripple) DeleteTrackRange(pi, t, p, p + n, 0, RANGE_SPLIT);
        PasteTrackObjects(pi, c, t, 0, p, n, 0, nullptr, 1.0, 0);
        // Existing points move before the clip's points are added; otherwise the new ones would be
        // shifted by n as well.
        if (ripple) MoveCurvePoints(t, p, n);
        AddCurvePointsAt(c, t, p);
        // Narrows the range to this one track, so that the default fades at both edges of the
        // paste are applied there, and then restores the user's span.
        const RangeInfo saved = r;
        r.ri_StartChannel = r.ri_EndChannel = i;
        ApplyDefaultFadesAtPosition(pi, 0, p, 0);
        ApplyDefaultFadesAtPosition(pi, 0, p + n, 0);
        r.ri_StartChannel = saved.ri_StartChannel;
        r.ri_EndChannel = saved.ri_EndChannel;
    }
    RenumberPastedGroups(pi);
    const int32_t oldLength = pi->pi_Length;
    if (asTracks) {
        // A section that showed all the old tracks grows to show the new ones too. With 4 tracks
        // and 2 pasted, an end of 4 becomes 6, while a section ending at 2 is left alone.
        for (int s = 0; s < 3; ++s)
            if (pi->pi_VisibleStartChannels[s] == 0 && pi->pi_VisibleEndChannels[s] >= tracks)
                pi->pi_VisibleEndChannels[s] = TrackCount(pi);
        ResizeProject(pi, std::max(ObjectsEnd(pi), pi->pi_Length));
        // Assignments to tracks at or after the new ones follow their bus up.
        if (firstNew) RenumberBusTargets(pi, first, first + TrackCount(pi) - tracks - 1, 0x1);
        // This can append one more track to complete a pair. It runs after the bus targets were
        // renumbered, so that track is not counted among the pasted ones.
        UpdateTrackPairsAndSoloMute(pi);
    } else {
        r.ri_Right = p + n;
        // The project grows only as far as its objects need. With length 10000, the last object
        // ending at 9000 and 500 inserted before it, the end is 9500 and the length stays 10000.
        const int32_t newLength = std::max(ObjectsEnd(pi), oldLength);
        ResizeProject(pi, newLength);
        // Positions shift for the whole project when all tracks were opened. If the paste covers
        // the first track but not the last, just the markers get space.
        if (ripple && first == 0 && last >= TrackCount(pi) - 1)
            ShiftPositions(pi, oldLength, p, p + n, SHIFT_INSERT, 1.0, 0, 1);
        else if (first == 0 && ripple)
            InsertMarkerSpace(pi, p, p + n);
        // Set a second time because the shift of positions or markers ran in between.
        r.ri_Right = p + n;
    }
    la.Release();
    chains.Duplicate();
    BuildStrips(pi);
    pi->pi_ChangeCount++;
    Relink(pi, clip);
    UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, 502, 0, 0);
    NotifyTrackChanged(pi, nullptr, 1);
    return 1;
}

// Like CopyToClip, but the window and tracks come from the given range and not from the project's
// own. Track settings and range entries are not copied, and cursor entries only with the
// markersInClips option. `whole` widens the time window alone; the track span still comes from the
// range.
int CopyRangeSpanToClip(ProjektInfo* pi, const RangeInfo* range, int whole) {
    if (!pi || !range || MidiOnly(pi)) return 0;
    const int32_t a = whole ? 0 : std::min(range->ri_Left, range->ri_Right);
    const int32_t b = whole ? pi->pi_Length : std::max(range->ri_Left, range->ri_Right);
    if (IsClipProjekt(pi)) {
        ShowMessageRes(21244, 0);
        return 0;
    }
    // An end track before the start gives a single track.
    const int32_t first = std::max(range->ri_StartChannel, 0);
    const int32_t last = std::min(std::max(range->ri_EndChannel, first), TrackCount(pi) - 1);
    // Filled under the list lock as CopyToClip fills its clip, asked for before the old
    // clip is closed.
    if (!ListAccessCanBeHad()) return 0;
    DeferredChainCopies chains;
    ProjektInfo* clip = CreateClipProjekt(pi, b - a, std::max(last - first + 1, 1));
    if (!clip) {
        MsgNoClip();
        return 0;
    }
    ListAccess la(1);
    if (la.Failed()) return 0;
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    for (SampleInfo* t = TrackNo(pi, first); c && t; c = NextOf(c), t = NextOf(t)) {
        CopyTrackObjectsInRange(pi, t, c, a, b, 0x200100);
        AddCurvePointsAt(t, c, 0);
        DeleteCurvePoints(c, INT_MIN, a);
        DeleteCurvePoints(c, b, INT_MAX);
        MoveCurvePoints(c, INT_MIN, -a);
    }
    ResizeProject(clip, b - a);
    if (GetEditCommandOptions().markersInClips) CopyCursorEntries(pi, clip, a, b, -a, 0, 1.0);
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    la.Release();
    chains.Duplicate();
    Relink(clip, pi);
    return 1;
}

// The tracks of source and target are paired from where's start track on, and surplus tracks on
// either side are ignored. It counts the change but makes no undo step and does not redraw, so
// that is left to the caller.
int PasteClipAsObjects(ProjektInfo* target, ProjektInfo* source, RangeInfo* where, const RangeInfo* sourceRange,
                       int32_t a, int32_t b, int insert, int fadeSel, int stretchToFit, const char* name) {
    (void)sourceRange;
    if (!target || !source || !where) return 0;
    // For a virtual project the argument serves just as a sign to use the clipboard; from here on
    // `source` is the clip.
    if (IsVirtualProject(source)) {
        ProjektInfo* clip = CheckClipForPaste(target);
        if (!clip) return 0;
        MakeGroupIdsUnique(clip);
        source = clip;
    }
    ClearFreshFlags(target);
    DeselectObjectsInRange(target, 0, std::max(target->pi_Length, INT_MAX / 2), 0);
    const bool stretch = stretchToFit && a > 0;
    // With a = 1000 and b = 1500 the factor is 1.5; b = 3000 would give 3 and is held at 2. The
    // test a > 0 above keeps the division defined.
    const double factor = stretch ? std::clamp(static_cast<double>(b) / a, 0.5, 2.0) : 1.0;
    const int32_t p = where->ri_Left;
    const int32_t n = source->pi_Length;
    const int32_t first = std::max(where->ri_StartChannel, 0);
    const bool editLocked = GetEditCommandOptions().editLockedTracks;
    const int preset = fadeSel ? 1 : 3;
    bool moveMarkers = false;
    SampleInfo* t = TrackNo(target, first);
    for (SampleInfo* s = HeadOf<SampleInfo>(&source->pi_TrackList); s && t; s = NextOf(s), t = NextOf(t)) {
        // A lock on either track of a pair skips that pair. Both lists still advance, so the later
        // pairs stay matched.
        if (!editLocked && ((t->si_TrackFlags | s->si_TrackFlags) & TRK_LOCKED)) continue;
        if (insert) {
            OpenTrackGap(target, t, p, p + a, RANGE_SPLIT);
        } else {
            DeleteTrackRange(target, t, p, p + a, 0, RANGE_SPLIT);
            // The window of a is already empty, and the extra room pushes later material on. With
            // a = 1000 and b = 1500, what stood at p + 1000 then stands at p + 1500. A shorter b
            // closes nothing.
            if (!stretch && b > a) OpenTrackGap(target, t, p, p + (b - a), RANGE_SPLIT);
        }
        PasteTrackObjects(target, s, t, 0, p, n, 0, name, factor, 0);
        // Starts at p + 1, so a point exactly at the paste position stays where it is.
        if (insert) MoveCurvePoints(t, p + 1, n);
        AddCurvePointsAt(s, t, p);
        ApplyDefaultFadesAtTrackPosition(target, t, p, preset);
        ApplyDefaultFadesAtTrackPosition(target, t, p + (stretch ? a : n), preset);
        // Markers follow the target's first track. They are left alone if the paste starts lower,
        // if that track was skipped as locked, or if the replaced length does not change. The flag
        // lets them move once after the loop and not per track.
        if (t == HeadOf<SampleInfo>(&target->pi_TrackList) && (insert || (!stretch && a != b))) moveMarkers = true;
    }
    RenumberPastedGroups(target);
    Relink(target, source);
    if (moveMarkers) {
        if (insert) {
            InsertMarkerSpace(target, p, p + a);
        } else {
            // Takes out the old window and then opens the new length, so the markers change by b -
            // a in total.
            DeleteMarkersInWindow(target, p, p + a);
            InsertMarkerSpace(target, p, p + b);
        }
    }
    // The cursor entries take the inverse of the objects' factor: 1.5 for the objects is about
    // 0.667 here.
    if (GetEditCommandOptions().markersInClips)
        CopyCursorEntries(source, target, 0, n, p, 0, factor != 0 ? 1.0 / factor : 1.0);
    where->ri_Right = p + n;
    ResizeProject(target, std::max(ObjectsEnd(target), target->pi_Length));
    target->pi_ChangeCount++;
    return 1;
}

int AddTracksAt(const AddTracksRequest& request) {
    ProjektInfo* pi = request.project;
    if (!pi || request.count <= 0 || TrackCount(pi) <= 0) return 0;
    // The track count was tested above 0, so the upper bound is valid and the model track exists.
    const int32_t index = std::clamp(request.index, 0, TrackCount(pi) - 1);
    if (TrackCount(pi) + request.count > kMaxTracks) {
        char text[200];
        std::snprintf(text, sizeof text, LoadResString(625, "%v supports a maximum of %d tracks!"), kMaxTracks);
        ShowMessage(text, 0);
        return 0;
    }
    CloseStrips(pi);
    // The tracks are linked under the list lock, had before the first one: without it
    // the track list stays as it was and the mixer gets its strips back.
    ListAccess la(1);
    if (la.Failed()) {
        BuildStrips(pi);
        return 0;
    }
    SampleInfo* model = TrackNo(pi, index);
    SampleInfo* after = model;
    int ok = 1;
    for (int32_t k = 0; k < request.count; ++k) {
        SampleInfo* si = DuplicateTrackRecord(pi, model, index + 1 + k);
        // Leaves the loop but not the function: tracks already linked still need their numbers and
        // names, and the mixer its strips.
        if (!si) {
            ok = 0;
            break;
        }
        InsertNode(&pi->pi_TrackList, &si->node, &after->node, &pi->pi_Mode);
        after = si;
    }
    int32_t number = 1;
    // All tracks are renumbered before the naming below, which derives each index from the track
    // number.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackNumber = number++;
    for (SampleInfo* t = NextOf(model); t && t != NextOf(after); t = NextOf(t)) NameTrack(pi, t, t->si_TrackNumber - 1, 1);
    la.Release();
    BuildStrips(pi);
    if (!ok) return 0;
    pi->pi_VisibleEndChannels[0] = TrackCount(pi);
    pi->pi_ChangeCount++;
    NotifyTrackChanged(pi, nullptr, 1);
    return 1;
}
