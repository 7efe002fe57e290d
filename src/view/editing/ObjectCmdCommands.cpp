// The object and range commands that run a dialog, and their routing.
#include "edit/objects/ObjectEditHooks.h"
#include "view/editing/ObjectCmdCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "edit/markers/MarkerLists.h"
#include "edit/commands/MultiObjectCopy.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/base/Locks.h"
#include "edit/wave/OneTrackView.h"
#include "edit/objects/ProjectLength.h"
#include "edit/markers/SilenceMarkers.h"
#include "edit/commands/StripSilence.h"
#include "edit/commands/TakeList.h"
#include "edit/markers/ZeroCrossing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "ui/time/TimeFormat.h"
#include "view/commands/DocRules.h"
#include "view/commands/EditRules.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/commands/UniTimeInput.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// Runs the object and range commands that need a dialog. ObjectCmdCommand maps a command id to an
// enable state and then to its handler. A typical handler checks the project, runs a modal dialog,
// leaves without a change on cancel, and otherwise hands the dialog's values to the edit functions
// and redraws. Values offered again next time live in GetObjectCmdState and are written out by
// SaveObjectCmdState. The silence marker scan is shared with the dialog's test button, so the
// dialog's m_Tested tells the final run that it must first take a trial result back.
constexpr int32_t kMaxStartPause = 1764000;

// The source pointer is tested before its kind is read, so RunSilenceMarkers can pass ple_Source
// on without another check.
bool IsAudioObject(PlayListEntry* o) {
    return o && o->ple_Kind == PLE_OBJECT && o->ple_Source && o->ple_Source->pi_Kind == 1;
}

}  // namespace

// --- Strip silence, copies, move, arrange ---------------------------------------------------

void StripSilenceObjects(ProjektInfo* pi) {
    if (!pi) return;
    StripSilenceParams p;
    {
        // The inner block ends the dialog before the scan starts. Its destructor stores the
        // settings, so the parameters are copied out while it still exists.
        CStripSilence dlg(pi);
        if (dlg.DoModal() != pw::IDOK) return;
        p = dlg.m_Params;
    }
    StripSilenceScan(pi, p);
    UpdateProjectWindow(pi, 3);
}

void DuplicateObjectsMultiple(ProjektInfo* pi) {
    if (!pi) return;
    int32_t start = 0, end = 0;
    GetSelectedSpan(pi, &start, &end);
    // The default offset between copies is the length of the selection: a span from 1000 to 5000
    // proposes 4000. With nothing selected the zero start values give 0.
    const int32_t delta = std::max(0, end - start);
    ObjectCmdState& st = GetObjectCmdState();
    CMultiObject dlg(pi, st.oc_Copies, delta);
    if (dlg.DoModal() != pw::IDOK) return;
    // Remembered and saved before the copying, so the next use of the dialog starts with this
    // count.
    st.oc_Copies = std::max(1, dlg.m_Count);
    SaveObjectCmdState();
    DuplicateSelectionMultiple(pi, dlg.m_Delta, st.oc_Copies, dlg.m_Group);
    DrawProjectView(pi, nullptr, 0);
}

void MoveObjectsTo(ProjektInfo* pi) {
    int32_t track = 0;
    // A null result covers both cases, no project and nothing selected; in either one no dialog
    // appears.
    PlayListEntry* first = pi ? FindFirstSelectedObject(pi, &track) : nullptr;
    if (!first) return;
    CMoveObject dlg(pi, first->ple_StartZeit);
    if (dlg.DoModal() != pw::IDOK) return;
    MoveSelectedObjectsTo(pi, dlg.m_Position);
    DrawProjectView(pi, nullptr, 0);
}

void ArrangeObjects(ProjektInfo* pi) {
    if (!pi || !IsVirtualProject(pi)) return;
    ObjectCmdState& st = GetObjectCmdState();
    bool ok = false;
    // The distance is remembered in milliseconds, not samples, so it keeps its duration between
    // projects of different sample rates: 500 ms are 22050 samples at 44100 Hz and 24000 at 48000
    // Hz.
    const int64_t d = AskUniTimeValue(pi, MsToSamplesF(pi, st.oc_ArrangeMs),
                                      LoadResString(33953, "Arrange Objects with constant distance in a row"), -1,
                                      SEF_NEGATIVE, &ok);
    if (!ok) return;
    st.oc_ArrangeMs = static_cast<float>(SamplesToMs(pi, d));
    SaveObjectCmdState();
    // Limited to half of the 32-bit range in both directions, which leaves room to add a position
    // of up to about 1073741823 without overflow. The remembered milliseconds come from the
    // unlimited value.
    ArrangeSelectedObjects(pi, static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN / 2, INT32_MAX / 2)));
    DrawProjectView(pi, nullptr, 0);
}

int64_t AskTimeValue(ProjektInfo* pi, int64_t value, int32_t textId) {
    return AskUniTimeValue(pi, value, LoadResString(textId, ""));
}

// The value is written on OK only. True means that the dialog was confirmed, even if the same time
// comes back.
bool AskCdPauseTime(ProjektInfo* pi, int32_t* value, int start) {
    if (!value) return false;
    bool ok = false;
    const int32_t text = start ? 33174 : 33159;
    CUniTimeInput dlg(*value, pi, nullptr);
    dlg.m_PromptString = text;
    dlg.m_TimeFormat = 7;
    ok = dlg.DoModal() == pw::IDOK;
    if (!ok) return false;
    int64_t v = dlg.m_Value;
    // Only the start pause has this limit. The other pause may also be negative and is merely kept
    // inside 32 bits below.
    if (start) v = std::clamp<int64_t>(v, 0, kMaxStartPause);
    *value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    return true;
}

// The dialog works on copies of the two words, and both are written back together on OK, so a
// cancel can't leave them half changed.
bool EditLockOptions(uint32_t* flags, uint32_t* flags4) {
    if (!flags || !flags4) return false;
    CLockOptions dlg(*flags, *flags4);
    if (dlg.DoModal() != pw::IDOK) return false;
    *flags = dlg.m_Flags;
    *flags4 = dlg.m_Flags4;
    return true;
}

// --- Take manager and original time positions ------------------------------------------------

void OpenTakeManager(ProjektInfo* pi) {
    if (!pi) return;
    PlayListEntry* o = nullptr;
    SampleInfo* track = nullptr;
    // The break below leaves only the inner loop. The test of o in this condition ends the search
    // over the tracks, so that the first selected object wins.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !o; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
            if (x->ple_Kind == PLE_OBJECT && (x->ple_Flags & PLE_SELECTED)) {
                o = x;
                track = t;
                break;
            }
    if (!o) return;
    EngineSettings& s = GetEngineSettings();
    // The two bits of 0xC are off while the dialog is open, and only these two are put back
    // afterwards. With Flags 0x1D the dialog runs with 0x11; if it sets 0x20 meanwhile, the result
    // is 0x3D and not the old 0x1D.
    const uint32_t kept = s.Flags & 0xC;
    s.Flags &= ~0xCu;
    {
        CObjectReplace dlg(pi, track, o);
        dlg.DoModal();
    }
    s.Flags = (s.Flags & ~0xCu) | kept;
}

void SetOriginalTimePositions(ProjektInfo* pi) {
    if (!pi) return;
    int any = 0;
    int32_t index = 0;
    // The index runs along with the track pointer, because SetObjectTakeTrack takes the track's
    // position in the list.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            char text[128];
            // A long object name is cut to fit the 128 bytes; snprintf still ends the text with a
            // zero.
            std::snprintf(text, sizeof text, "%s\"%s\"", LoadResString(1050, "Set Original Time Position of object "),
                          o->ple_Name ? o->ple_Name : "");
            bool ok = false;
            const int64_t v = AskUniTimeValue(pi, o->ple_StartZeit, text, -1, 0, &ok);
            // Cancel ends the whole run and not just this object. Objects already confirmed keep
            // their new time, which is why the jump goes to the check of any and not straight out.
            if (!ok) goto done;
            SetObjectOriginalTime(o, v);
            SetObjectTakeTrack(o, index);
            any = 1;
        }
done:
    // All objects of a run share one change count and one undo state; a run cancelled at the first
    // object adds neither.
    if (!any) return;
    ++pi->pi_Changed;
    CountProjectChange(pi);
    DrawProjectView(pi, nullptr, 0);
    CreateUndoProjekt(pi, 571, 0, 0);
}

// Returns 1 only when the object was put in a new place, which the caller uses to decide on a
// restart of its walk and on an undo state.
int MoveObjectToOriginalTime(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o) {
    if (!pi || !track || !o) return 0;
    // Without an original time of its own, the object's source start is looked up
    // in the time-stamped ranges of its wave project.
    const int64_t original = ObjectOriginalTime(o);
    int64_t c = original >= 0 ? OriginalTimeToPosition(pi, original, 0)
                              : GetOriginalTimePosition(o->ple_Source, pi, GetObjectEdge(o, 1, EDGE_WAVEFILE), nullptr);
    // Here -1 stands for no position found. Other negative values are places before the project
    // start and are handled below.
    if (c == -1) return 0;
    int64_t e = o->ple_EndZeit - o->ple_StartZeit;
    bool cut = false;
    if (c < 0) {
        // An object that reaches past the project start loses the part before it: with c = -3000
        // and a length of 10000, 3000 samples are taken off the front and 7000 remain at position
        // 0. One lying wholly before the start, say with length 2000, keeps its full length and is
        // moved to 0.
        if (e + c > 0) {
            const int32_t f = static_cast<int32_t>(-c);
            e += c;
            o->ple_SourceStart += f;
            UpdateObjectGeometry(o, 51, 0x20000);
            cut = true;
        }
        c = 0;
    }
    c = std::min<int64_t>(c, INT32_MAX - e);  // the end stays a position
    // An object already in place is no move. The cut flag is needed because a trimmed object may
    // have started at 0 before and would otherwise look unchanged.
    if (c == o->ple_StartZeit && !cut) return 0;
    const bool grow = c + e > pi->pi_Length;
    {
        // Moved to its place under one hold of the list lock: without it the object
        // stays where it was.
        ListAccess la(1);
        if (la.Failed()) return 0;
        // The node leaves the list before its start time changes and is then inserted by its new
        // time. Changing the time in place would break the order by position.
        RemoveNode(&o->node, &track->si_Objects);
        o->ple_StartZeit = static_cast<int32_t>(c);
        o->ple_EndZeit = static_cast<int32_t>(c + e);
        InsertObjectSorted(o, track);
    }
    // Leaves one second behind the object: an end at 500000 with 44100 Hz gives a length of
    // 544100. The sum is made in 64 bits because the end may lie close to INT32_MAX.
    if (grow) ResizeProject(pi, static_cast<int64_t>(o->ple_EndZeit) + pi->pi_SampleRate);
    CenterViewOnPosition(pi, nullptr, static_cast<int32_t>(c), grow ? 0 : 1, 1);
    return 1;
}

void ObjectsToOriginalTime(ProjektInfo* pi) {
    if (!pi) return;
    int any = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // A moved object sits elsewhere in the list, so the walk starts again at the head to miss
        // none. The number of restarts is limited to the track's object count, which makes the
        // loop end even if objects kept moving; objects already in place return 0 and are passed
        // over.
        int restarts = t->si_Objects;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o;) {
            // Read before the move, since the move unlinks this node and links it at another
            // place.
            PlayListEntry* next = NextOf(o);
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && MoveObjectToOriginalTime(pi, t, o)) {
                any = 1;
                if (restarts-- > 0) {
                    next = HeadOf<PlayListEntry>(&t->si_ObjectList);
                }
            }
            o = next;
        }
    }
    if (!any) return;
    ++pi->pi_Changed;
    CountProjectChange(pi);
    DrawProjectView(pi, nullptr, 0);
    CreateUndoProjekt(pi, 571, 0, 0);
}

// --- Markers on silence and remove silence ------------------------------------------------------

void RunSilenceMarkers(ProjektInfo* pi, int mode, int split, CCursorsOnSilence* dlg) {
    if (!pi || !dlg) return;
    StopPlay(0);
    if (pi->pi_Kind == 2) {
        // A test in a virtual project left its own undo state, so one undo removes the trial
        // markers before the new scan.
        if (dlg->m_Tested) UndoProjekt(pi, 0);
        int32_t number = dlg->m_StartNumber;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            // The objects are collected first, so the scan may change the track's list, as when
            // objects are split, without disturbing this walk.
            std::vector<PlayListEntry*> objects;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if ((o->ple_Flags & PLE_SELECTED) && IsAudioObject(o)) objects.push_back(o);
            // Each scan's result is added to the number, so the numbering continues across objects
            // and tracks: starting at 1, a scan that returns 3 lets the next object begin with 4.
            for (PlayListEntry* o : objects)
                number += DetectSilenceMarkersDb(o->ple_Source, pi, o, dlg->m_ThresholdDb, dlg->m_MinMs, number,
                                                 dlg->m_AddMs, dlg->m_Prefix, mode, split, nullptr);
        }
    } else {
        // For a wave project the test makes no undo state, so its markers are removed through the
        // marker list, over all positions and not just the current range.
        if (dlg->m_Tested) DeleteCursorEntries(pi, 0, INT32_MAX, nullptr, mode == 1 ? 512 : 0, 0, 0, 0);
        DetectSilenceMarkersDb(pi, nullptr, nullptr, dlg->m_ThresholdDb, dlg->m_MinMs, dlg->m_StartNumber,
                               dlg->m_AddMs, dlg->m_Prefix, mode, 0, nullptr);
    }
    UpdateProjectWindow(pi, 0);
}

void MarkersOnSilence(ProjektInfo* pi, int mode) {
    if (!pi) return;
    const bool virtualProject = pi->pi_Kind == 2;
    if (virtualProject && IsWaveView(pi)) {
        // A view of one wave project: its range (all of it without one) becomes the
        // selected object the scan works on.
        if (!PrepareRangeObject(pi, 0, nullptr, nullptr, nullptr, nullptr, -1, -1)) return;
    } else if (virtualProject && !GetFirstSelectedObject(pi)) {
        ShowMessageRes(21250, 0);
        return;
    }
    CCursorsOnSilence dlg(pi, mode);
    // Recorded before the dialog opens, so a test run has a state to return to when it is
    // repeated, confirmed or cancelled.
    if (virtualProject) CreateUndoProjekt(pi, 574, 0, 0);
    if (dlg.DoModal() == pw::IDOK) {
        RunSilenceMarkers(pi, mode, virtualProject ? GetObjectCmdState().oc_SplitObjects : 0, &dlg);
        if (virtualProject) CreateUndoProjekt(pi, 574, 0, 0);
        // Threshold and minimum time are remembered after OK only; a cancelled dialog leaves the
        // earlier ones.
        GetObjectCmdState().oc_SilenceDb = dlg.m_ThresholdDb;
        GetObjectCmdState().oc_SilenceMs = dlg.m_MinMs;
        SaveObjectCmdState();
        return;
    }
    // Cancel without a test has put no markers into the project, so there is nothing to take back.
    if (!dlg.m_Tested) return;
    if (virtualProject) {
        if (UndoProjekt(pi, 0)) UpdateProjectWindow(pi, 0);
    } else {
        DeleteCursorEntries(pi, 0, INT32_MAX, nullptr, mode == 1 ? 512 : 0, 1, 0, 0);
    }
}

void RunRemoveSilence(ProjektInfo* pi) {
    CRemoveSilence dlg;
    if (dlg.DoModal() != pw::IDOK || !pi || pi->pi_Length == 0 || !IsWaveProject(pi)) return;
    MarkSilencesInRange(pi);
    DrawTimeRulers(pi);
}

// Worked example: -20 dB is a factor of 0.1, so with si_MaxValue 32768 the product 3276.8 is
// truncated and the range reaches from 3276 down to -3276. The left and right edges stay, since
// the new range starts as a copy of the current one.
void ShowLevelAsRange(ProjektInfo* pi, double db) {
    if (!pi || pi->pi_Kind != 1) return;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return;
    // The same marks as the dynamics dialogs' level: truncated, capped at full scale, and
    // kept in the range history so that the previous range can be recalled.
    const double level = std::pow(10.0, std::min(db, 0.0) * 0.05) * first->si_MaxValue;
    const int32_t v = static_cast<int32_t>(level);
    RangeInfo next = pi->pi_RangeInfo;
    next.ri_Top = v;
    next.ri_Bottom = -v;
    SetMarkedRange(pi, &pi->pi_RangeInfo, next, 1);
    PushRangeHistory(pi);
}

// --- Zero crossings ----------------------------------------------------------------------------

int MoveRangeToZeroCrossing(ProjektInfo* pi, int type, int scroll) {
    if (!pi || pi->pi_Length == 0) return 0;
    const RangeInfo old = pi->pi_RangeInfo;
    // The stored range may run from right to left, so the edges are put in order before either is
    // moved.
    int32_t s = std::min(old.ri_Left, old.ri_Right), e = std::max(old.ri_Left, old.ri_Right);
    RangeInfo next = old;
    auto usable = [](SampleInfo* si) { return si && !(si->si_Flags & (SF_MIDI | SF_MEMBLOCK)); };
    if (pi->pi_Kind == 1) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        if (!usable(first)) return 0;
        SnapToZeroCrossing(first, type, &s, &e);
    } else {
        PlayListEntry* target = GetObjectAtRangeEdge(pi, type, GetCurrentTrackIndex(pi));
        // 0x3FFFFFFF marks that no crossing was found yet. As the type is fixed for the call, at
        // most one of the two values is ever replaced.
        int64_t bestStart = 0x3FFFFFFF, bestEnd = 0x3FFFFFFF;
        int32_t trackIndex = -1, index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                // In a one-track view any object under the edge can supply the crossing; elsewhere
                // only the object found at the range edge counts.
                if (o->ple_Kind != PLE_OBJECT || !(o == target || IsWaveView(pi)) || !usable(o->ple_Sample)) continue;
                // Odd types move the start edge, even types the end edge.
                const bool odd = type & 1;
                const int32_t edge = odd ? s : e;
                if (edge < o->ple_StartZeit || edge > o->ple_EndZeit) continue;
                // The edge is converted to a position in the object's source: edge 12000 in an
                // object at 10000 with source start 500 gives 2500. If the crossing is at 2530,
                // the shift of 30 is applied to the project position, giving 12030. The dummy
                // takes the place of the edge that isn't moved.
                int32_t a = edge + o->ple_SourceStart - o->ple_StartZeit, dummy = a;
                const int32_t before = a;
                if (odd)
                    SnapToZeroCrossing(o->ple_Sample, type, &a, &dummy);
                else
                    SnapToZeroCrossing(o->ple_Sample, type, &dummy, &a);
                // A crossing outside the part of the source that the object uses has no place
                // within the object and is ignored.
                if (a < o->ple_SourceStart || a >= o->ple_SourceEnd) continue;
                const int64_t shift = a - before;
                int64_t& best = odd ? bestStart : bestEnd;
                // The smallest shift in either direction wins; on a tie the object found first
                // stays.
                if (std::llabs(shift) < std::llabs(best)) {
                    best = shift;
                    trackIndex = index;
                }
            }
        if (bestStart != 0x3FFFFFFF) s += static_cast<int32_t>(bestStart);
        if (bestEnd != 0x3FFFFFFF) e += static_cast<int32_t>(bestEnd);
        // A real range is narrowed to the track that supplied the crossing, while a mere position
        // keeps its channels.
        if (trackIndex >= 0 && old.ri_Left != old.ri_Right) next.ri_StartChannel = next.ri_EndChannel = trackIndex;
    }
    // A position without extent moves as a whole for the start types. For the end types it can
    // open into a range: position 1000 with an end moved to 1040 becomes 1000 to 1040.
    if (old.ri_Left == old.ri_Right && (type & 1)) {
        next.ri_Left = next.ri_Right = s;
    } else {
        next.ri_Left = std::min(s, e);
        next.ri_Right = std::max(s, e);
    }
    SetMarkedRange(pi, &pi->pi_RangeInfo, next, 1);
    if (scroll) {
        // Only edges that really changed are scrolled to; if both did, the right one is centered
        // last.
        if (next.ri_Left != old.ri_Left) CenterViewOnPosition(pi, nullptr, next.ri_Left, 1, 1);
        if (next.ri_Right != old.ri_Right) CenterViewOnPosition(pi, nullptr, next.ri_Right, 1, 1);
    }
    return 1;
}

// --- Name dialogs --------------------------------------------------------------------------------

bool AskRangeName(std::string& name) {
    CRangeName dlg;
    // An empty name leaves the dialog's own default text in place.
    if (!name.empty()) dlg.m_Name = name;
    if (dlg.DoModal() != pw::IDOK) return false;
    name = dlg.m_Name;
    return true;
}

// Without useRecord the dialog gets -1, which hides its check box. On cancel neither the name nor
// the flag is touched.
bool AskMarkerName(std::string& name, int32_t captionId, int* useRecord) {
    CCursorName dlg(name, useRecord ? *useRecord : -1);
    dlg.m_Caption = captionId;
    if (dlg.DoModal() != pw::IDOK) return false;
    name = dlg.m_Name;
    if (useRecord) *useRecord = dlg.m_UseRecord;
    return true;
}

bool AskMarkerNameWithCaption(std::string& name, const std::string& caption) {
    CCursorName dlg(name, -1);
    dlg.m_CaptionText = caption;
    if (dlg.DoModal() != pw::IDOK) return false;
    name = dlg.m_Name;
    return true;
}

// --- Routing -------------------------------------------------------------------------------------

bool ObjectCmdCommand(ProjektInfo* pi, pw::UINT id, int code, pw::CmdUI* ui) {
    bool on = true;
    // This first switch also decides whether the id belongs here at all: an unknown id returns
    // false before anything else happens. The project must not be null for the ids that read its
    // kind.
    switch (id) {
        case 33394: case 33395: case 33397: case 33953: on = EnableForSelectedObjects(pi); break;
        case 33070: case 33537:
            on = pi->pi_Kind == 2 ? (IsWaveView(pi) || GetFirstSelectedObject(pi) != nullptr) : EnableForWaveProject(pi);
            break;
        // The silence search reads a wave project's own tracks: a virtual project or a
        // one-track view holds none of that audio.
        case 33209: on = EnableForWaveProject(pi) && pi->pi_Length > 0; break;
        case 32877: case 32878: case 32879: case 32880: case 33078:
            // The second argument names the edge the command will move, 1 for the start and 0 for
            // the end, so the command is offered only if there is an object at that edge.
            on = pi->pi_Kind == 1 ? pi->pi_Length > 0 : GetObjectAtRangeEdge(pi, id == 32877 || id == 32879 || id == 33078 ? 1 : 0, GetCurrentTrackIndex(pi)) != nullptr;
            break;
        default: return false;
    }
    // An update request only sets the state and never runs the command. The run below doesn't look
    // at the state again, so the handlers keep checks of their own.
    if (code == pw::CN_UPDATE_COMMAND_UI) {
        if (ui) ui->Enable(on);
        return true;
    }
    switch (id) {
        case 33953: ArrangeObjects(pi); break;
        case 33394: OpenTakeManager(pi); break;
        case 33395: ObjectsToOriginalTime(pi); break;
        case 33397: SetOriginalTimePositions(pi); break;
        case 33070: MarkersOnSilence(pi, 0); break;
        case 33537: MarkersOnSilence(pi, 1); break;
        case 33209: RunRemoveSilence(pi); break;
        case 32877: MoveRangeToZeroCrossing(pi, 1, 1); break;
        case 32878: MoveRangeToZeroCrossing(pi, 0, 1); break;
        case 32879: MoveRangeToZeroCrossing(pi, 3, 1); break;
        case 32880: MoveRangeToZeroCrossing(pi, 2, 1); break;
        case 33078:
            // Start forward, then end backward: the range closes inward from both sides. Only the
            // second step scrolls.
            MoveRangeToZeroCrossing(pi, 1, 0);
            MoveRangeToZeroCrossing(pi, 2, 1);
            break;
        default: break;
    }
    return true;
}
