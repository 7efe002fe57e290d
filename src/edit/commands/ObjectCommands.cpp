// Object commands of virtual projects.
#include "edit/commands/ObjectCommands.h"

#include <algorithm>
#include <climits>

#include "edit/bounce/Bouncing.h"
#include "edit/commands/ObjectCommandHooks.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ProjectLength.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "platform/os/threads/Clock.h"
#include "engine/projects/Projekt.h"
#include "storage/project/ProjectChunks.h"
#include "storage/open/OpenProjects.h"

namespace {
// Runs the editing commands on the objects of projects whose pi_Kind is 2; on other projects they
// return at once. A typical command works on the selection, either through DoObjectOperation or by
// walking the track list itself, then marks tracks, redraws, counts the change and makes an undo
// copy. That order matters: tracks have to be marked before the redraw, which may draw only marked
// ones. Window, playback, snapping and MIDI work goes through hooks that are looked up at each use
// and may be empty.
[[maybe_unused]] constexpr int32_t UNDO_TEXT_REMOVE = 21470, UNDO_TEXT_LOCK = 21471, UNDO_TEXT_UNLOCK = 21472,
                  UNDO_TEXT_SWITCH = 21473, UNDO_TEXT_HOTSPOT = 21474, UNDO_TEXT_TRIM = 21475,
                  UNDO_TEXT_CUT_OBJECTS = 557, UNDO_TEXT_VOLUME = 568, UNDO_TEXT_HEAL = 21478,
                  UNDO_TEXT_BACK_COLOUR = 21468, UNDO_TEXT_FORE_COLOUR = 21469;

bool IsVirtual(ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }
int32_t Count(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}
// f receives the zero-based track index, which also counts tracks without objects, and sees only
// entries of kind PLE_OBJECT. The next entry is read after f returns, so f must not delete or
// unlink the object it is given.
template <typename F>
void ForEachObject(ProjektInfo* pi, F f) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(t, i, o);
}

// Without the hook only tracks already marked are drawn, so callers set the marks first.
void RedrawSelection(ProjektInfo* pi) {
    if (auto f = GetObjectCommandHooks().redrawChangedObjectSelection)
        f(pi);
    else
        RedrawPendingTracks(pi, 1);
}
void Redraw(ProjektInfo* pi, int flags) {
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, flags);
}
void Changed(ProjektInfo* pi) {
    pi->pi_ChangeCount++;
    if (auto f = GetObjectEditHooks().updateProjectCaption) f(pi);
}
// The range may be stored with its ends reversed, so the smaller and the larger value are picked
// at each use.
int32_t RangeLeft(ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t RangeRight(ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
uint32_t Ticks() {
    if (auto f = GetObjectEditHooks().tickCount) return f();
    return plat::os::GetTickCount();
}
}  // namespace

// One shared set for the whole program, created on the first call. It is returned by reference so
// that the view can fill in its functions.
ObjectCommandHooks& GetObjectCommandHooks() {
    static ObjectCommandHooks hooks;
    return hooks;
}

// From the first track where something was deselected, that track and all after it are marked for
// redraw. With three tracks and a change only on track 1, tracks 1 and 2 are marked and 1 is
// returned; with no change the result is 3 and no notification goes out.
int32_t DeselectObjectsInRange(ProjektInfo* pi, int32_t a, int32_t b, int notify) {
    if (!IsVirtual(pi)) return 0;
    int32_t first = -1, i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (DoTrackObjectOperation(pi, t, a, b, OBJOP_DESELECT_WINDOW) && first < 0) first = i;
        if (first >= 0) SetTrackRedraw(t, true, false);
    }
    if (first < 0) return i;
    if (notify) NotifyObjectChanged(pi, nullptr, 20);
    return first;
}

void SelectObjectsAtRange(ProjektInfo* pi, int all) {
    if (!IsVirtual(pi)) return;
    // Clears the old selection up to at least INT_MAX / 2, so objects lying behind the project's
    // end are reached too.
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 1);
    int32_t a = RangeLeft(pi), b = RangeRight(pi);
    // An empty range is just a cursor; while playback runs, the audible position takes its place.
    // A negative answer keeps the cursor.
    if (a == b)
        if (auto f = GetObjectCommandHooks().playPosition) {
            const int32_t p = f(pi);
            if (p >= 0) a = b = p;
        }
    const RangeInfo& r = pi->pi_RangeInfo;
    ForEachObject(pi, [&](SampleInfo* t, int32_t i, PlayListEntry* o) {
        bool take;
        // The earlier of the two ends counts, but ple_EndZeit2 only when it is above 0.
        const int32_t end = std::min(o->ple_EndZeit, o->ple_EndZeit2 > 0 ? o->ple_EndZeit2 : o->ple_EndZeit);
        // A start exactly at b still counts, an end exactly at a does not: with the range 100 to
        // 200, an object 200 to 300 is taken and one 50 to 100 is not. A negative ri_StartChannel
        // means every track, and the track limits apply only to a real range, not to a cursor.
        if (all)
            take = true;
        else if (a != b)
            take = (r.ri_StartChannel < 0 || (i >= r.ri_StartChannel && i <= std::max(r.ri_StartChannel, r.ri_EndChannel))) &&
                   o->ple_StartZeit <= b && a < end;
        else
            take = o->ple_StartZeit <= a && a < end;
        if (take) {
            o->ple_Flags |= PLE_SELECTED;
            SetTrackRedraw(t, true, false);
        }
    });
    RedrawSelection(pi);
    NotifyObjectChanged(pi, nullptr, 20);
}

void SelectObjectsInWindow(ProjektInfo* pi, int32_t a, int32_t b, int32_t firstTrack, int32_t lastTrack, int redraw) {
    if (!IsVirtual(pi)) return;
    // Deselects without a notification; the caller sends one if it is needed.
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
    ForEachObject(pi, [&](SampleInfo* t, int32_t i, PlayListEntry* o) {
        // In a real window the fades are left out, so an object reaching in only with its fade
        // stays unselected: with a = 100, an object ending at 110 with a fade out of 10 gives 100
        // < 100 and is not taken. For a == b the track limits are ignored and an object starting
        // exactly there is not taken.
        bool take;
        if (a != b)
            take = i >= firstTrack && i <= lastTrack && o->ple_StartZeit + o->ple_FadeIn < b &&
                   a < o->ple_EndZeit - o->ple_FadeOut;
        else
            take = o->ple_StartZeit < b && a < o->ple_EndZeit;
        if (take) {
            o->ple_Flags |= PLE_SELECTED;
            SetTrackRedraw(t, true, false);
        }
    });
    if (redraw) RedrawSelection(pi);
}

void SwitchObjectSelection(ProjektInfo* pi) {
    if (!IsVirtual(pi)) return;
    DoObjectOperation(pi, 0, 0, OBJOP_TOGGLE_SELECTION);
    MarkTracksWithSelection(pi);
    // A toggle can leave a track with no selected object that still has to be redrawn, so every
    // track is marked.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) SetTrackRedraw(t, true, false);
    RedrawSelection(pi);
    NotifyObjectChanged(pi, nullptr, 20);
    CreateUndoProjekt(pi, UNDO_TEXT_SWITCH, 0, 0);
}

void LockObjects(ProjektInfo* pi) {
    if (!IsVirtual(pi)) return;
    DoObjectOperation(pi, RangeLeft(pi), RangeRight(pi), OBJOP_LOCK);
    MarkTracksWithSelection(pi);
    RedrawSelection(pi);
    Changed(pi);
    CreateUndoProjekt(pi, UNDO_TEXT_LOCK, 0, 0);
}

int SetSelectedObjectsColour(ProjektInfo* pi, COLORREF colour, int foreground) {
    if (!IsVirtual(pi)) return 0;
    // The colour travels as the operation's first number; the second is unused here and 0.
    DoObjectOperation(pi, static_cast<intptr_t>(colour), 0, foreground ? OBJOP_FORE_COLOUR : OBJOP_BACK_COLOUR);
    MarkTracksWithSelection(pi);
    RedrawSelection(pi);
    Changed(pi);
    CreateUndoProjekt(pi, foreground ? UNDO_TEXT_FORE_COLOUR : UNDO_TEXT_BACK_COLOUR, 0, 0);
    return 1;
}

void UnlockObjects(ProjektInfo* pi) {
    if (!IsVirtual(pi)) return;
    DoObjectOperation(pi, RangeLeft(pi), RangeRight(pi), OBJOP_UNLOCK);
    MarkTracksWithSelection(pi);
    RedrawSelection(pi);
    CreateUndoProjekt(pi, UNDO_TEXT_UNLOCK, 0, 0);
}

int SetHotspot(ProjektInfo* pi) {
    // A hotspot needs a single position, so a range with any length is refused.
    if (!IsVirtual(pi) || RangeLeft(pi) != RangeRight(pi)) return 0;
    DoObjectOperation(pi, RangeLeft(pi), 0, OBJOP_SET_HOTSPOT);
    Changed(pi);
    Redraw(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_HOTSPOT, 0, 0);
    return 1;
}

int TrimObjects(ProjektInfo* pi) {
    if (!IsVirtual(pi)) return 0;
    // Trimming to an empty range would leave nothing to keep, so the user gets a message and the
    // objects stay as they are.
    if (RangeLeft(pi) == RangeRight(pi)) {
        MsgNoRangeMarked();
        return 0;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        TrimSelectedObjectsToWindow(t, RangeLeft(pi), RangeRight(pi));
    Changed(pi);
    Redraw(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_TRIM, 0, 0);
    return 1;
}

int MuteSelectedObjects(ProjektInfo* pi, int mode) {
    if (!IsVirtual(pi)) return 0;
    int32_t selected = 0, none = 0, both = 0;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_SELECTED)) return;
        ++selected;
        // The whole mask is compared, so should PLE_MUTED hold several bits, an object with only
        // some of them counts as neither muted nor unmuted.
        const uint32_t m = o->ple_Flags & PLE_MUTED;
        if (m == 0) ++none;
        if (m == PLE_MUTED) ++both;
    });
    // The state before any change, which modes 0 and 1 return too. With nothing selected 0 == 0
    // holds and the answer is 0; with three selected and one of them muted it is 2.
    const int answer = none == selected ? 0 : both == selected ? 1 : 2;
    if (mode == 2) return answer;
    bool changed = false;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_SELECTED)) return;
        const uint32_t before = o->ple_Flags;
        if (mode == 1) {
            o->ple_Flags |= PLE_MUTED;
        } else {
            o->ple_Flags &= ~PLE_MUTED;
        }
        // Remembers whether a flag really changed, so muting objects that are already muted causes
        // no redraw.
        changed |= before != o->ple_Flags;
    });
    if (changed) Redraw(pi, 3);
    return answer;
}

int SplitObjectsAtRange(ProjektInfo* pi, int32_t a, int32_t b, int undo, int alternate) {
    if (!IsVirtual(pi)) return 0;
    const int op = alternate ? OBJOP_SPLIT_LINEAR : OBJOP_SPLIT;
    // SelectObjectsAtRange reads the project's own range, not a and b, so a and b are expected to
    // be its ends. For a == b the selection is left as it is and one cut is made.
    if (a != b) SelectObjectsAtRange(pi, 0);
    DoObjectOperation(pi, a, 1, op);
    if (a != b) {
        // The first cut made new pieces, so the selection is taken afresh before the cut at b.
        SelectObjectsAtRange(pi, 0);
        RenumberPastedGroups(pi);
        DoObjectOperation(pi, b, 1, op);
        const RangeInfo& r = pi->pi_RangeInfo;
        // Without a marked track the pieces are selected on all tracks, 0 to 7 in a project of
        // eight. An end track below the start track narrows this to the start track.
        const int32_t first = r.ri_StartChannel >= 0 ? r.ri_StartChannel : 0;
        const int32_t last = r.ri_StartChannel >= 0 ? std::max(r.ri_StartChannel, r.ri_EndChannel) : Count(pi) - 1;
        // Leaves the pieces between a and b selected. Neighbours that reach in only with a fade
        // stay out, because the window test ignores fades.
        SelectObjectsInWindow(pi, a, b, first, last, 1);
        NotifyObjectChanged(pi, nullptr, 13);
    }
    RenumberPastedGroups(pi);
    Changed(pi);
    Redraw(pi, 0);
    if (undo) CreateUndoProjekt(pi, UNDO_TEXT_SPLIT, 0, 0);
    return 1;
}

int DuplicateSelectedObjects(ProjektInfo* pi, int behind) {
    // Time of the last duplication with behind set, shared by all projects, used below to
    // recognise quick repeats.
    static bool s_havePrevious = false;
    static uint32_t s_previous = 0;
    if (!IsVirtual(pi)) return 0;
    int32_t s = INT_MAX, e = INT_MIN;
    PlayListEntry* lastSelected = nullptr;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_SELECTED)) return;
        s = std::min(s, o->ple_StartZeit);
        e = std::max(e, o->ple_EndZeit);
        lastSelected = o;
    });
    int32_t distance = 0;
    if (behind) {
        if (lastSelected) {
            // Start and end snap to their nearest grid points. If that leaves no length, or the
            // selected object last in track order would start at or after the end, the end moves
            // on to the next point: on a grid of 1000, 900 to 1200 becomes 1000 to 1000, then 1000
            // to 2000, a distance of 1000.
            if (auto snap = GetObjectCommandHooks().snapToGrid) {
                int32_t snapped = 0;
                if (snap(pi, s, 0, &snapped)) {
                    s = snapped;
                    snap(pi, e, 0, &e);
                    if (s == e || lastSelected->ple_StartZeit >= e) snap(pi, e, 1, &e);
                }
            }
        }
        // With nothing selected s and e still hold INT_MAX and INT_MIN, whose difference would
        // overflow, so the distance is 0.
        distance = lastSelected && s < e ? e - s : 0;
    }
    DoObjectOperation(pi, 0, distance, OBJOP_DUPLICATE);
    RenumberPastedGroups(pi);
    MarkTracksWithSelection(pi);
    RedrawSelection(pi);
    Changed(pi);
    int32_t key = 0;
    if (behind) {
        // Copies placed behind may pass the project's end; the length grows to hold them and is
        // never reduced here.
        const int32_t end = GetObjectsEnd(pi, 0);
        if (end > pi->pi_Length) ResizeProject(pi, end);
        const uint32_t now = Ticks();
        // A repeat less than 2000 ms after the previous one passes 6 instead of 250: 1500 ms gives
        // 6, 2000 ms gives 250. The unsigned subtraction stays right when the tick counter wraps.
        key = s_havePrevious && now - s_previous < 2000 ? 6 : 250;
        s_previous = now;
        s_havePrevious = true;
    }
    CreateUndoProjekt(pi, UNDO_TEXT_DUPLICATE, 0, key);
    if (behind)
        if (auto f = GetObjectCommandHooks().centerViewOnPosition) f(pi, lastSelected ? e : RangeLeft(pi));
    Redraw(pi, 1);
    return 1;
}

int RemoveSelectedObjects(ProjektInfo* pi, int op) {
    if (!IsVirtual(pi)) return 0;
    if (op == OBJOP_DELETE_GAP) {
        // The objects after the selected ones have to be marked before the removal, since
        // afterwards the selected objects they follow are gone. Old marks are cleared first so
        // that nothing else moves along.
        DoObjectOperation(pi, 0, 0, OBJOP_CLEAR_MARKS);
        DoObjectOperation(pi, 0, 0, OBJOP_MARK_AFTER_SELECTED);
    }
    const int r = DoObjectOperation(pi, RangeLeft(pi), RangeRight(pi), op);
    // The marked objects move back by one less than the result: 4801 moves them by -4800. A result
    // of 0 or 1 moves nothing.
    if (op == OBJOP_DELETE_GAP && r > 1) DoObjectOperation(pi, 0, 1 - r, OBJOP_MOVE_MARKED);
    Changed(pi);
    Redraw(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_REMOVE, 0, 0);
    return 1;
}

int CopyObjectsToClip(ProjektInfo* pi, int cut) {
    if (!IsVirtual(pi)) return 0;
    if (IsClipProjekt(pi)) {
        ShowMessageRes(cut ? 21245 : 21244, 0);
        return 0;
    }
    // Collects the time span s to e and the first and last track that hold selected objects; f
    // stays -1 when there are none.
    int32_t s = INT_MAX, e = INT_MIN, f = -1, l = -1;
    ForEachObject(pi, [&](SampleInfo*, int32_t i, PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_SELECTED)) return;
        s = std::min(s, o->ple_StartZeit);
        e = std::max(e, o->ple_EndZeit);
        if (f < 0) f = i;
        l = i;
    });
    if (f < 0) return 0;
    // Tracks between the first and the last are included even without selected objects, so the
    // vertical layout survives: a selection on tracks 2 and 4 gives three clip tracks.
    ProjektInfo* clip = CreateClipProjekt(pi, e - s, l - f + 1);
    if (!clip) {
        MsgNoClip();
        return 0;
    }
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    for (int32_t i = f; i <= l && c; ++i, c = NextOf(c)) {
        SampleInfo* t = GetTrackAt(pi, i);
        if (cut)
            MoveSelectedObjectsToTrack(t, c, s);
        else
            CopySelectedObjectsIntoWindow(pi, t, c, s, e);
    }
    // InsertClipObjects takes this as the length to paste and refuses a clip of length 0.
    clip->pi_Length = e - s;
    CopyRangeEntries(pi, clip, s, e);
    // The shift by -s makes clip time begin at 0.
    CopyCursorEntries(pi, clip, s, e, -s, 0, 1.0);
    clip->pi_RangeInfo.ri_Left = clip->pi_RangeInfo.ri_Right = 0;
    if (auto rl = GetObjectCommandHooks().relinkMidiObjects) rl(clip, pi);
    Changed(pi);
    if (cut) {
        Redraw(pi, 0);
        CreateUndoProjekt(pi, UNDO_TEXT_CUT_OBJECTS, 0, 0);
    }
    return 1;
}

int InsertClipObjects(ProjektInfo* pi, ProjektInfo* clip, int32_t position, int warn) {
    if (!IsVirtual(pi)) return 0;
    if (!clip) clip = GetClipProjekt(pi->pi_Kind);
    if (!clip) {
        MsgNoClip();
        return 0;
    }
    if (clip == pi) {
        ShowMessageRes(21246, 0);
        return 0;
    }
    // A negative position stands for the left end of the range.
    const int32_t p = position < 0 ? RangeLeft(pi) : position;
    const int32_t n = clip->pi_Length;
    if (n <= 0) {
        MsgClipEmpty();
        return 0;
    }
    const int32_t oldLength = pi->pi_Length;
    // The pasted part ends at the project's old end at the latest: p = 1000 and n = 500 in a
    // project of 1200 give e = 1200.
    const int32_t e = std::min(oldLength, p + n);
    MakeGroupIdsUnique(clip);
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 1);
    const RangeInfo& r = pi->pi_RangeInfo;
    int32_t target = r.ri_StartChannel >= 0 ? r.ri_StartChannel : 0;
    if (auto f = GetObjectCommandHooks().rangeFirstTrack) target = f(pi);
    // Leading clip tracks without entries are skipped, so the first one with content lands on the
    // target track. Empty ones further down keep their place.
    SampleInfo* c = HeadOf<SampleInfo>(&clip->pi_TrackList);
    while (c && !HeadOf<PlayListEntry>(&c->si_ObjectList)) c = NextOf(c);
    int32_t clipLeft = 0;
    for (SampleInfo* k = c; k; k = NextOf(k)) ++clipLeft;
    const int32_t targetLeft = Count(pi) - target;
    // Only a warning: the paste goes on and the surplus clip tracks are dropped. Eight tracks with
    // target 6 leave two, so three clip tracks exceed them by one.
    if (warn && targetLeft < clipLeft) {
        char text[300];
        std::snprintf(text, sizeof text, LoadResString(1631, ""), clipLeft - targetLeft);
        ShowMessage(text, 0);
    }
    const bool ripple = GetObjectMode(pi) == OM_LINK_TRACK || GetObjectMode(pi) == OM_LINK_ALL;
    SampleInfo* t = GetTrackAt(pi, target);
    int32_t index = target;
    for (; t && c; t = NextOf(t), c = NextOf(c), ++index) {
        // Cutting at p first lets the gap open between the two halves of an object lying across p,
        // rather than moving or keeping it whole.
        SplitTrackObjectsAt(pi, t, p);
        if (ripple) OpenTrackGap(pi, t, p, p + (e - p), 0);
        PasteAllTrackObjects(pi, c, t, p);
        // The range is narrowed to the track just filled before the default fades are applied at
        // both edges of the paste.
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = index;
        ApplyDefaultFadesAtPosition(pi, 0, p, 0);
        ApplyDefaultFadesAtPosition(pi, 0, e, 0);
    }
    if (auto rl = GetObjectCommandHooks().relinkMidiObjects) rl(pi, clip);
    // Pasting does not lengthen the project. The range, used above as a work variable, ends up as
    // a cursor at ri_Left with no track marked.
    pi->pi_Length = oldLength;
    pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    CreateUndoProjekt(pi, UNDO_TEXT_DELETE_OBJECTS, 0, 0);
    Changed(pi);
    Redraw(pi, 0);
    return 1;
}

int HealObjects(ProjektInfo* pi, int testOnly) {
    if (!IsVirtual(pi)) return 0;
    // Largest number of selected objects on any one track; it decides below whether the left
    // neighbour must be selected too.
    int32_t most = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        int32_t n = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) ++n;
        most = std::max(most, n);
    }
    if (most == 0) return 0;
    bool healed = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        PlayListEntry* p = nullptr;
        for (PlayListEntry* q = HeadOf<PlayListEntry>(&t->si_ObjectList); q;) {
            PlayListEntry* next = NextOf(q);
            if (q->ple_Kind != PLE_OBJECT) {
                q = next;
                continue;
            }
            // Both must use the same source and sample, touch or overlap, and have the same offset
            // between source and project time. Pieces starting at 0 and 1000 with source starts
            // 500 and 1500 both have offset 500 and join; a source start of 1510 would not. When
            // no track has more than one selected object, that object may join an unselected left
            // neighbour.
            const bool joins = p && (q->ple_Flags & PLE_SELECTED) && (most == 1 || (p->ple_Flags & PLE_SELECTED)) &&
                               p->ple_Source == q->ple_Source && p->ple_Sample == q->ple_Sample &&
                               p->ple_EndZeit >= q->ple_StartZeit &&
                               q->ple_SourceStart - q->ple_StartZeit == p->ple_SourceStart - p->ple_StartZeit;
            if (!joins) {
                p = q;
                q = next;
                continue;
            }
            if (testOnly) return 1;
            // The left piece keeps its start and fade in and takes over the end, fade out and
            // source end of the right one, which is then deleted.
            p->ple_SourceEnd = q->ple_SourceEnd;
            p->ple_FadeOut = q->ple_FadeOut;
            p->ple_EndZeit = q->ple_EndZeit;
            p->ple_EndZeit2 = q->ple_EndZeit2;
            p->ple_FadeOut2 = q->ple_FadeOut2;
            p->ple_FadeOutShape = q->ple_FadeOutShape;
            // p stays the left piece and is now selected, so a row of several selected pieces
            // collapses into the first one.
            p->ple_Flags |= PLE_SELECTED;
            UpdateObjectGeometry(p, 0x22, 0);
            DeleteObject(pi, t, q);
            healed = true;
            q = next;
        }
    }
    if (!healed) return 0;
    Changed(pi);
    Redraw(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_HEAL, 0, 0);
    return 1;
}
