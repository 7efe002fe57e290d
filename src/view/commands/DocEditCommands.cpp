// The Edit, Object and Snap commands of the document.
#include "view/commands/DocEditCommands.h"

#include <algorithm>
#include <climits>

#include "audio/sync/SyncState.h"
#include "edit/commands/ObjectCommandHooks.h"
#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectOps.h"
#include "edit/destructive/RangeCommands.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "fxdialogs/ObjectCurveView.h"
#include "mixer/MixerWindow.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/editing/AppendProject.h"
#include "view/editing/ClipCommands.h"
#include "view/commands/DocRules.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/EditRules.h"
#include "view/commands/LoopCommands.h"
#include "view/editing/MarkerSplits.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/draw/ObjectDraw.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/commands/ToolCommands.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// Undo-copy texts of the commands here.
constexpr int32_t UNDO_TEXT_OBJECT_COLOUR = 21476, UNDO_TEXT_UNGROUP = 555, UNDO_TEXT_VOLUME = 568,
                  UNDO_TEXT_NEW_OBJECT = 542, UNDO_TEXT_EXTRACT = 21477;

bool Virtual(ProjektInfo* pi) { return IsVirtualProject(pi); }
// Excludes the one-track views of a wave, which pass the Virtual test as well. Where the two must
// be treated differently, this test or IsWaveView has to come before a plain Virtual test.
bool PlainVirtual(ProjektInfo* pi) { return IsVirtualProject(pi) && !IsWaveView(pi); }
// Equal ends mean a bare cursor position. The ends may also be stored in reverse order, so code
// that needs a start and an end takes the min and max of both.
bool RangeEmpty(ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right; }
// Ripple counts as on for both link modes, whether one track or all of them are linked. Any other
// mode leaves it off.
bool RippleOn(ProjektInfo* pi) {
    const int32_t m = EditRippleMode(pi);
    return m == OM_LINK_TRACK || m == OM_LINK_ALL;
}
// Stops at the first real object. Entries of another kind in a track's list do not count, so a
// list that is not empty can still give 0.
int32_t AnyObjects(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) return 1;
    return 0;
}
// Without an installed hook nothing counts as playing, so callers fall back to the marked range.
bool Playing() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }

// Without a dialog hook this does nothing, yet RunCommand still reports the command as handled.
void RunDialog(ProjektInfo* pi, pw::UINT id) {
    if (auto f = GetEditCommandHooks().runEditDialog) f(pi, static_cast<int32_t>(id));
}

// The undo position counts backwards from the newest copy. With 3 copies, undo is possible at
// positions 0 and 1 but not at 2, while redo needs a position above 0. The commands here make
// their copy after the change, so a single copy leaves nothing to go back to. In a wave project
// the states 2 and 4 allow undo even at the last position.
bool UndoEnabled(ProjektInfo* pi) {
    if (IsWaveProject(pi))
        return pi->pi_WaveUndoCount > 0 && (pi->pi_WaveUndoState == 2 || pi->pi_WaveUndoState == 4 ||
                                           pi->pi_WaveUndoPosition + 1 < pi->pi_WaveUndoCount);
    return (GetEngineSettings().UndoFlags & UNDO_VIRTUAL) && pi->pi_UndoPosition + 1 < pi->pi_UndoCount &&
           !IsRecordLocked(pi);
}
// Counterpart of UndoEnabled: a position above 0 means at least one step was undone. In a wave
// project state 1 allows redo at position 0 too.
bool RedoEnabled(ProjektInfo* pi) {
    if (IsWaveProject(pi))
        return pi->pi_WaveUndoCount > 0 && (pi->pi_WaveUndoState == 1 || pi->pi_WaveUndoPosition > 0);
    return (GetEngineSettings().UndoFlags & UNDO_VIRTUAL) && pi->pi_UndoPosition > 0;
}

// The palette of the object colour commands 33110..33129 (0x00BBGGRR).
constexpr COLORREF kPalette[20] = {0x000000, 0x808080, 0xA4A0A0, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x0000FF,
                                   0x008080, 0x00FFFF, 0xF0FBFF, 0xC0DCC0, 0x00FF00, 0x008000, 0x808000,
                                   0xF0CAA6, 0xFFFF00, 0xFF0000, 0x800000, 0x800080, 0xFF00FF};
// One switch shared by all projects: command 33131 toggles it, UpdateRule shows it as a check
// mark, and the next colour command reads it to decide which of the two object colours changes.
bool g_colourForeground = false;

// The colour itself travels as the first operand of the object operation. The undo copy comes last
// so that it holds the new colour.
void SetSelectedObjectsColour(ProjektInfo* pi, COLORREF colour) {
    DoObjectOperation(pi, static_cast<intptr_t>(colour), 0, g_colourForeground ? OBJOP_FORE_COLOUR : OBJOP_BACK_COLOUR);
    pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_OBJECT_COLOUR, 0, 0);
}

bool LastSelectedLoops(ProjektInfo* pi) {
    PlayListEntry* o = GetLastSelectedObject(pi, 1);
    return o && ple_Looped(o);
}
// Looks at marker list 0 only; entries in the project's other marker lists do not enable the
// marker splits.
bool HasPlainMarkers(ProjektInfo* pi) { return HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]) != nullptr; }
// True as soon as one selected object uses a stretch of its source with a marker strictly inside.
// For a stretch from 1000 to 5000, a marker at 1001 counts, but one at 1000 or 5000 does not,
// because it lies on an edge.
bool SelectedSourcesHaveMarkers(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // An object may have no source project, so this test must stay ahead of the loop that
            // reads the source's markers.
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED) || !o->ple_Source) continue;
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&o->ple_Source->pi_MarkerLists[0]); m; m = NextOf(m))
                if (m->mle_Start > o->ple_SourceStart && m->mle_Start < o->ple_SourceEnd) return true;
        }
    return false;
}

// Splits at both ends of the range, or at one point when the ends are equal. The ends are put in
// order only for the final call, since a range may be stored reversed.
void SplitCommand(ProjektInfo* pi, int alternate) {
    int32_t a = pi->pi_RangeInfo.ri_Left, b = pi->pi_RangeInfo.ri_Right;
    // During playback the play position replaces the marked range altogether, so the split happens
    // at one point even when a range is marked.
    if (Playing() && GetViewHooks().playPosition) a = b = GetViewHooks().playPosition(pi);
    // A split at a single point first makes sure an object there is selected, unless the option
    // restricts splitting to objects the user has already selected. With a real range the
    // selection is left as it is.
    if (a == b && !SplitOnlySelectedObjects()) SelectObjectAtPosition(pi, a);
    SplitObjectsAtRange(pi, std::min(a, b), std::max(a, b), 1, alternate);
}

// Normally ungroups the whole selection. With the option set and Alt or Shift held, only the
// object at the range's left end on the current track leaves its group, and the other members keep
// theirs.
void UngroupCommand(ProjektInfo* pi) {
    // GetKeyState sets the high bit of its signed 16-bit result while a key is down, so a negative
    // value means pressed.
    const bool key = (pw::GetKeyState(pw::VK_MENU) < 0) || (pw::GetKeyState(pw::VK_SHIFT) < 0);
    if (GetEditCommandOptions().ungroupOnlyCurrentWithKey && key) {
        PlayListEntry* o = GetObjectAt(pi, GetCurrentTrackIndex(pi), pi->pi_RangeInfo.ri_Left);
        if (!o) return;
        o->ple_Group = 0;
        ple_SavedGroup(o) = 0;
        pi->pi_ChangeCount++;
        UpdateProjectWindow(pi, 0);
        CreateUndoProjekt(pi, UNDO_TEXT_UNGROUP, 0, 0);
        if (auto f = GetEditCommandHooks().setObjectEditorObject) f(o, 14);
        return;
    }
    UngroupSelectedObjectsCommand(pi);
}

// The current wave project: the project whose window was active last, or the wave
// project activated last (a one-track view when one shows it).
ProjektInfo* CurrentWaveSource(ProjektInfo* pi) {
    // The update rule of command 32809 and NewObjectCommand both take their source from here, so
    // the menu state and the command agree on which wave is meant.
    if (!GI) return nullptr;
    ProjektInfo* w = GI->gi_CurrentProject;
    // The current project is often the target itself, because its window is active when the
    // command runs. It is skipped then, and the search goes on with the focus project.
    if (w && w != pi && (IsWaveProject(w) || IsWaveView(w))) return w;
    w = GI->gi_FocusProject;
    // A wave project shown in a one-track view is reached through its view.
    if (w && IsWaveProject(w))
        if (ProjektInfo* view = FindShowingVirtualProjekt(w); view && view != pi) return view;
    // The result may be null, the target itself or a project that is no wave at all. Callers have
    // to test it with IsWaveProject or IsWaveView before using it.
    return w;
}

// "New Object": the current wave project's range (all of it when none is marked)
// becomes an object at the range start of the range's first track. A one-track view
// hands over its objects of the range through the clipboard.
void NewObjectCommand(ProjektInfo* pi) {
    // Both ways end at the same undo copy, and every failure returns before it, so a command that
    // inserts nothing leaves no undo step.
    ProjektInfo* w = CurrentWaveSource(pi);
    if (!w || !w->pi_Window) return;
    const int32_t at = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t track = GetRangeFirstTrack(pi);
    if (IsWaveView(w)) {
        // Works on a copy of the range, so widening it to the whole length leaves the view's own
        // marking alone. The wave branch below differs: there the widened range is written into
        // the source project and stays.
        RangeInfo range = w->pi_RangeInfo;
        if (range.ri_Left == range.ri_Right) {
            range.ri_Left = 0;
            range.ri_Right = w->pi_Length;
        }
        // The view has a single track, so the copy is always taken from track 0, whatever channels
        // its range names.
        range.ri_StartChannel = range.ri_EndChannel = 0;
        if (!CopyRangeSpanToClip(w, &range, 0)) return;
        // The objects are named after the shown file, without its extension.
        ProjektInfo* shown = w->pi_ShownWave ? w->pi_ShownWave : w;
        std::string name = shown->pi_Name;
        // Cuts at the last dot only: "take.1.wav" becomes "take.1", and a name without a dot stays
        // whole.
        if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
        RangeInfo where{};
        where.ri_Left = where.ri_Right = at;
        where.ri_StartChannel = where.ri_EndChannel = track;
        const int32_t length = std::abs(range.ri_Right - range.ri_Left);
        const int done = PasteClipAsObjects(pi, w, &where, &range, length, length, 0, 0, 0, name.c_str());
        // The clip was filled only to carry the objects across. It is closed before the result is
        // tested, so a failed paste does not leave it behind either. Whatever clip 2 held before
        // the command is therefore gone afterwards.
        if (ProjektInfo* clip = GetClipProjekt(2)) CloseAndDeleteProjekt(clip);
        if (!done) return;
        UpdateProjectWindow(pi, 0);
    } else {
        if (!IsWaveProject(w)) return;
        if (w->pi_RangeInfo.ri_Left == w->pi_RangeInfo.ri_Right) {
            w->pi_RangeInfo.ri_Left = 0;
            w->pi_RangeInfo.ri_Right = w->pi_Length;
        }
        // The source is made the current project just for the insert call. The old value must be
        // restored before the null test, or a failed insert would leave the wrong project current.
        ProjektInfo* keep = GI->gi_CurrentProject;
        GI->gi_CurrentProject = w;
        PlayListEntry* o = InsertWaveObject(pi, at, track, 0xC0C0C0, 0x804000, 0, nullptr, 1, nullptr, 1, 1);
        GI->gi_CurrentProject = keep;
        if (!o) return;
    }
    CreateUndoProjekt(pi, UNDO_TEXT_NEW_OBJECT, 0, 0);
    if (auto f = GetEditCommandHooks().setObjectEditorObject) f(nullptr, 1);
}

// "Extract" of a virtual project: every track keeps only the objects of the range,
// which becomes the whole project.
void ExtractCommand(ProjektInfo* pi) {
    // A plain virtual project skips the write check; wave projects and one-track views must pass
    // it before anything is changed.
    if (!PlainVirtual(pi) && !CheckProjectWritable(pi, 1, 0)) return;
    if (IsWaveProject(pi)) {
        ExtractRange(pi);
        return;
    }
    const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (a == b) {
        MsgNoRangeMarked();
        return;
    }
    // All tracks are cropped while the range still refers to the old time line. Changing the
    // length or range first would make a and b disagree with the object positions.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) CropTrackToWindow(pi, t, a, b);
    // The old length is kept because ShiftPositions needs it after pi_Length has been overwritten.
    // With a length of 20000 and a range from 3000 to 8000, it receives 20000, 3000 and 8000, and
    // the project ends up 5000 long with the range marked from 0 to 5000.
    const int32_t oldLength = pi->pi_Length;
    pi->pi_Length = b - a;
    ShiftPositions(pi, oldLength, a, b, SHIFT_EXTRACT, 1.0, 1, 1);
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = b - a;
    pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_EXTRACT, 0, 0);
}

// "Select next Object" / "Select previous Object" on the current track.
void SelectNeighbourObject(ProjektInfo* pi, bool next) {
    SampleInfo* t = TrackAt(pi, GetCurrentTrackIndex(pi));
    if (!t) return;
    // With several objects selected, the step starts from the first one going forward and from the
    // last one going back. If the second and third are selected, "next" picks the third and
    // "previous" the second.
    PlayListEntry* from = next ? FindFirstSelectedInTrack(pi, t) : FindLastSelectedInTrack(pi, t);
    PlayListEntry* target = nullptr;
    if (from) {
        target = next ? NextOf(from) : PrevOf(from);
    } else {
        // With nothing selected on this track, the right end of the range is the starting point.
        // An object lying there is taken for both directions; only a gap leads to the search
        // below.
        const int32_t at = pi->pi_RangeInfo.ri_Right;
        target = GetTrackObjectAt(pi, t, at);
        if (!target)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                // The search relies on the list being in order of start time. With starts at 0,
                // 500 and 900 and a position of 700, "next" stops at 900, while "previous" keeps
                // overwriting its candidate and ends with 500.
                if (next && o->ple_StartZeit >= at) {
                    target = o;
                    break;
                }
                if (!next && o->ple_StartZeit < at) target = o;
            }
    }
    // Covers the end of the list as well as a neighbour of another kind. The old selection is
    // still intact at this point and stays so.
    if (!target || target->ple_Kind != PLE_OBJECT) return;
    // The upper bound is at least INT_MAX / 2, so objects beyond the project length are deselected
    // too.
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
    target->ple_Flags |= PLE_SELECTED;
    // Group 0 means no group. For any other number the whole group joins the selection, so that
    // later commands act on all its members.
    if (target->ple_Group) DoObjectOperation(pi, target->ple_Group, 0, OBJOP_SELECT_GROUP);
    // A result of 0 means the view was not moved, and then the new selection still needs a redraw.
    if (!CenterViewOnPosition(pi, nullptr, target->ple_StartZeit, 1, 0)) UpdateProjectWindow(pi, 0);
    if (auto f = GetEditCommandHooks().setObjectEditorObject) f(target, 0);
}

// The first call, with mode 2, only asks for the state, as the update rule of the same command
// does. The answer 0 leads to muting; any other answer leads to unmuting.
void MuteCommand(ProjektInfo* pi) {
    const int answer = MuteSelectedObjects(pi, 2);
    MuteSelectedObjects(pi, answer == 0 ? 1 : 0);
    pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, UNDO_TEXT_VOLUME, 0, 0);
}

// Bit 0 of the flags switches snapping on and off without touching the mode. Each command that
// picks a mode also sets this bit, so choosing a grid turns snapping on at once.
void SnapCommand(ProjektInfo* pi, pw::UINT id) {
    SnapSettings& s = ProjectSnap(pi);
    switch (id) {
        case 33048: s.flags ^= 1; break;
        case 32944: s.flags &= ~1u; break;
        case 33047: s.flags |= 1; break;
        case 33978: s.flags |= 1, s.mode = 1; break;
        case 33979: {
            s.flags |= 1;
            s.mode = 2;
            // With no range marked the mode is already 2, but step and offset keep their earlier
            // values.
            if (RangeEmpty(pi)) {
                MsgNoRangeMarked();
                break;
            }
            const int32_t len = std::abs(pi->pi_RangeInfo.ri_Right - pi->pi_RangeInfo.ri_Left);
            // The step must not be 0, since the next statement divides by it. A range from 1000 to
            // 1400 gives step 400 and offset 1000 % 400 = 200; the positions 200, 600, 1000 and
            // 1400 then fall on the grid, both range ends included.
            s.step = len > 0 ? len : 1.0;
            s.offset = static_cast<int32_t>(std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) %
                                            static_cast<int64_t>(s.step));
            break;
        }
        case 33980:
            s.flags |= 1;
            s.mode = 3;
            // Samples per beat: at 44100 Hz and tempo 120 this is 44100 * 60 / 120 = 22050.
            // Without a positive tempo the former step stays, which avoids a division by zero.
            s.step = pi->pi_Tempo > 0 ? pi->pi_SampleRate * 60.0 / pi->pi_Tempo : s.step;
            break;
        case 33981: s.flags |= 1, s.mode = 8; break;
        default: break;
    }
    UpdateProjectWindow(pi, 0);
    // Every snap command ends with the transport's tempo display refreshed.
    if (auto f = GetEditCommandHooks().updateTransportTempo) f(pi);
}

// The update rule of one command; false when the id is not one of these menus.
bool UpdateRule(ProjektInfo* pi, pw::UINT id, pw::CmdUI* ui) {
    const bool selected = EnableForSelectedObjects(pi);
    const bool selectedNonMidi = PlainVirtual(pi) && CountSelectedObjects(pi, 1, 0) > 0;
    const SnapSettings& snap = ProjectSnap(pi);
    // A case sets only what differs from these defaults: the command is enabled, and a check of -1
    // leaves the menu item's check mark untouched.
    bool on = true;
    int check = -1;
    switch (id) {
        // Edit menu.
        case 57634: on = CanCopyRange(pi) || selectedNonMidi; break;
        case 57635: on = CanCutRange(pi) || selectedNonMidi; break;
        case 33799: case 32806: on = CanCutRange(pi); break;
        case 32804: case 33798: case 32807: case 33058: on = true; break;
        case 39743: on = EnableForVirtualProject(pi, true); break;
        case 32921: on = !IsWaveProject(pi); if (!on) check = 0; break;
        case 33893: case 32922: on = EnableForWritableWaveProject(pi); break;
        case 32929:
            on = IsWaveProject(pi) ? EnableForWritableWaveProject(pi) && GetClipProjekt(1) : EnableForClipPaste(pi);
            break;
        case 57637: case 33797: on = EnableForClipPaste(pi); break;
        case 33296: case 33297:
            // A one-track view is also a virtual project, but this command acts on the wave it
            // shows. It is therefore settled here, before the rule for ranges on tracks.
            if (id == 33296 && IsWaveView(pi)) {
                on = pi->pi_ShownWave != nullptr;  // a read-only source gets a new wave
                break;
            }
            // The && binds before the ||, and both before the question mark. Plain virtual
            // projects use the track range rule for both commands, a one-track view uses it only
            // for 33297, and everything else needs a writable wave.
            on = PlainVirtual(pi) || (id == 33297 && Virtual(pi)) ? EnableForTrackRange(pi, false)
                                                                  : EnableForWritableWaveProject(pi);
            break;
        case 32968: on = UndoEnabled(pi); break;
        case 32969: on = RedoEnabled(pi); break;
        case 33046: case 32993: case 33273: case 33565: on = Virtual(pi); break;
        case 33383: on = EnableForVirtualProject(pi, false); break;
        case 33050: on = Virtual(pi); check = pi->pi_CrossfadeOption ? 1 : 0; break;
        case 33049: on = Virtual(pi); check = pi->pi_CrossfadeOption ? 1 : 0; break;
        // Checked exactly when 33049 is not, so the two items behave like a pair of radio buttons,
        // while 33050 toggles the same value.
        case 33051: on = Virtual(pi); check = pi->pi_CrossfadeOption ? 0 : 1; break;
        case 33077: on = IsWaveProject(pi) || IsWaveView(pi); break;
        // Object menu.
        case 32809: {
            ProjektInfo* w = CurrentWaveSource(pi);
            on = EnableForVirtualProject(pi, true) && w && (IsWaveProject(w) || IsWaveView(w));
            break;
        }
        case 32810: case 32811: case 32819: case 32939: case 39834: case 33023: case 32812: case 32813:
        case 32815: case 32817: case 32818: case 32910: case 32933: case 32911: case 33235:
            on = selected;
            break;
        case 32864: case 32981: on = EnableForVirtualProject(pi, true); break;
        case 32814: on = Virtual(pi) && GetClipProjekt(2); break;
        case 32940: case 33951: case 32941: case 33954: case 33955: case 33041: on = PlainVirtual(pi); break;
        case 33926: on = selected; break;
        case 32942: case 33973: on = PlainVirtual(pi) && !IsRecordLocked(pi) && AnyObjects(pi); break;
        // The second argument 1 only asks whether there is anything to heal; RunCommand passes 0
        // to do the work. SetAudioMarkerAtCursor below has the opposite sense: 0 asks and 1 sets.
        case 33941: on = PlainVirtual(pi) && HealObjects(pi, 1); break;
        case 33676:
            on = selected && !IsRecordLocked(pi);
            check = on && MuteSelectedObjects(pi, 2) == 1 ? 1 : 0;
            break;
        case 32973: on = true; check = 0; break;
        case 33054:
            // During a menu update the item is removed outright, and handled is set because no
            // item is left to enable or check. Without a menu the rule falls through to disabled.
            if (ui && ui->menu) {
                pw::DeleteMenu(ui->menu, 33054, pw::MF_BYCOMMAND);
                ui->handled = true;
                return true;
            }
            // The command takes no part in the menus and is disabled out of them.
            on = false;
            break;
        case 32994:
            on = PlainVirtual(pi);
            check = on && LastSelectedLoops(pi) ? 1 : 0;
            break;
        case 33640: case 33755: on = selected && HasPlainMarkers(pi); break;
        case 33682: on = selected && SelectedSourcesHaveMarkers(pi); break;
        case 33705: on = PlainVirtual(pi) && SetAudioMarkerAtCursor(pi, 0); break;
        // An object's source, or a wave window's own wave.
        case 39871:
            on = GetLastSelectedObject(pi, 1) != nullptr || (IsWaveProject(pi) && HeadOf<SampleInfo>(&pi->pi_TrackList));
            break;
        case 33131: on = true; check = g_colourForeground ? 1 : 0; break;
        case 39759: case 33599: case 39776: on = true; break;
        // Snap and grid.
        case 33048: check = (snap.flags & 1) ? 1 : 0; break;
        case 32944: check = (snap.flags & 1) ? 0 : 1; break;
        case 33047: case 32945: check = (snap.flags & 1) ? 1 : 0; break;
        case 33978: check = snap.mode == 1 ? 1 : 0; break;
        case 33979: check = snap.mode == 2 ? 1 : 0; break;
        // Mode 4 shows the same check mark as mode 3, though the command itself only sets mode 3.
        case 33980: check = snap.mode == 3 || snap.mode == 4 ? 1 : 0; break;
        case 33981: check = snap.mode == 8 ? 1 : 0; break;
        // Tools.
        case 33234: on = CanGetNoiseSample(pi); break;
        case 32934: on = EnableUnlessReadOnlySource(pi) && !IsMidiProject(pi, false, false); break;
        case 33538: on = CanSplitStereo(pi); break;
        // Loops.
        case 32967: on = EnableForWritableWaveProject(pi) || (IsWaveView(pi) && pi->pi_ShownWave); break;
        default:
            if (id >= 33110 && id <= 33129) {
                on = true;
                break;
            }
            // An unknown id leaves the UI object untouched, and the false result tells
            // DocEditCommand that the command does not belong here.
            return false;
    }
    if (ui) {
        ui->Enable(on);
        if (check >= 0) ui->SetCheck(check);
    }
    return true;
}

// Ripple matters for virtual projects only. A wave project inserts the clip into its audio and
// ignores the argument.
void Paste(ProjektInfo* pi, bool ripple) {
    if (IsWaveProject(pi)) {
        if (CheckProjectWritable(pi, 1, 0)) InsertClipAtRange(pi, 1, 1, 1);
        return;
    }
    PasteClip(pi, 0, ripple ? CLR_RIPPLE : 0);
}

void Cut(ProjektInfo* pi, bool ripple) {
    if (IsWaveProject(pi)) {
        if (!CheckProjectWritable(pi, 1, 0)) return;
        // Deletes only after the copy succeeded; otherwise the audio would be gone from the
        // project without being in the clip.
        if (CopyRangeToClip(pi)) DeleteRange(pi, 21378, 3);
        return;
    }
    // Without a range, Cut takes the selected objects instead. The ripple argument has no effect
    // on this way.
    if (RangeEmpty(pi)) {
        CopyObjectsToClip(pi, 1);
        return;
    }
    CutToClip(pi, 0, ripple ? (CLR_UNDO | CLR_RIPPLE) : CLR_UNDO);
}

// Runs in stages: edit commands that choose their way by project type, then a gate for object
// commands, then the object, snap and tool commands, and finally the colour ids. A true result
// means handled, even when a check inside refused the work.
bool RunCommand(ProjektInfo* pi, pw::UINT id) {
    switch (id) {
        // Edit menu.
        case 57634:
            if (IsWaveProject(pi))
                CopyWaveRangeToClip(pi);
            else if (RangeEmpty(pi))
                CopyObjectsToClip(pi, 0);
            else
                CopyToClip(pi, 0, nullptr, 0);
            return true;
        case 57635: Cut(pi, RippleOn(pi)); return true;
        case 32806: ExtractCommand(pi); return true;
        // Ripples whatever the edit mode is, while 57635 above follows the project's mode. The
        // paste commands 33797 and 57637 differ in the same way.
        case 33799: Cut(pi, true); return true;
        // In DeleteRangeOrObjects the bit 0x20 asks for ripple only when the project's mode has it
        // on, and the bit 0x10 of the next command asks for it always.
        case 32804: DeleteRangeOrObjects(pi, 0x22); return true;
        case 33798: DeleteRangeOrObjects(pi, 0x12); return true;
        case 32807:
            if (Virtual(pi) || CheckPhysicalProjectWritable(pi)) InsertSilence(pi, -1, -1);
            return true;
        case 32921: case 33383: case 33077: case 33023: case 32910: case 32933: case 32911:
        case 32981: case 32973: case 39871: case 39759: case 33599: case 39776:
            RunDialog(pi, id);
            return true;
        case 39743:
            // The update rule enables this command for virtual projects without asking for a
            // selection, so the selection is tested here and a message explains why no dialog
            // opens.
            if (EnableForSelectedObjects(pi))
                RunDialog(pi, id);
            else
                ShowMessageRes(21250, 0);
            return true;
        case 33893:
            if (CheckPhysicalProjectWritable(pi)) CrossfadeWithClip(pi, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
            return true;
        case 32922:
            if (CheckPhysicalProjectWritable(pi)) MixWithClip(pi);
            return true;
        case 32929:
            if (Virtual(pi))
                PasteClip(pi, 0, 0);
            else if (CheckPhysicalProjectWritable(pi))
                OverwriteWithClip(pi);
            return true;
        case 57637: Paste(pi, RippleOn(pi)); return true;
        case 33797: Paste(pi, true); return true;
        case 33296:
            // The order matters: a one-track view must fall past the first test to reach
            // ClearViewRange, which a test with Virtual would prevent.
            if (PlainVirtual(pi))
                ClearRangeOrTracks(pi, 0, CLR_UNDO);
            else if (IsWaveView(pi))
                ClearViewRange(pi, 0);
            else if (CheckPhysicalProjectWritable(pi))
                ClearRange(pi, 0);
            return true;
        case 33297:
            if (Virtual(pi))
                CutToClip(pi, 0, CLR_UNDO);
            else if (CheckPhysicalProjectWritable(pi) && CopyRangeToClip(pi))
                ClearRange(pi, 0);
            return true;
        case 32968: {
            const int changed = UndoProjekt(pi, 0);
            UpdateProjectWindow(pi, changed ? 0 : 1);
            return true;
        }
        case 32969: {
            const int changed = RedoProjekt(pi);
            UpdateProjectWindow(pi, changed ? 0 : 1);
            return true;
        }
        case 32993: DeleteSelectedPoints(pi, 0); return true;
        case 33273: DeleteSelectedPoints(pi, 1); return true;
        case 33565: DeleteSelectedPoints(pi, 19); return true;
        case 33058:
            // The next project window activated is appended to this project.
            AppendPendingTarget() = pi;
            return true;
        case 33046:
            if (CheckVirtualProject(pi)) DeleteUndoCopies(pi, 0, 0);
            return true;
        case 33050: pi->pi_CrossfadeOption = !pi->pi_CrossfadeOption; return true;
        case 33049: pi->pi_CrossfadeOption = 1; return true;
        case 33051: pi->pi_CrossfadeOption = 0; return true;
        default: break;
    }
    // Object menu: virtual projects only.
    switch (id) {
        case 32809: case 32810: case 32811: case 32819: case 32864: case 32814: case 32939: case 39834: case 32812:
        case 32813: case 32815: case 32817: case 32818: case 32940: case 33951: case 32941: case 33926:
        case 32942: case 33973: case 32994: case 33676: case 33640: case 33755: case 33682:
            // A refused project still returns true, so the command ends here and is not offered to
            // other handlers. A new object command that needs a virtual project has to be added to
            // this list as well as to the switch below.
            if (!CheckVirtualProject(pi)) return true;
            break;
        default: break;
    }
    switch (id) {
        case 32809: NewObjectCommand(pi); return true;
        case 32810: CopyObjectsToClip(pi, 0); return true;
        case 32811: CopyObjectsToClip(pi, 1); return true;
        case 32819:
            RemoveSelectedObjects(pi, DeleteObjectsWithRipple() && RippleOn(pi)
                                          ? OBJOP_DELETE_GAP
                                          : OBJOP_DELETE_SELECTED);
            return true;
        case 32864: RemoveSelectedObjects(pi, OBJOP_DELETE_UNSELECTED); return true;
        case 32814: InsertClipObjects(pi, nullptr, -1, 1); return true;
        case 32939: DuplicateSelectedObjects(pi, 0); return true;
        case 39834: DuplicateSelectedObjects(pi, 1); return true;
        case 32812: GroupSelectedObjects(pi); return true;
        case 32813: UngroupCommand(pi); return true;
        case 32815: LockObjects(pi); return true;
        case 32817: UnlockObjects(pi); return true;
        case 32818: SetHotspot(pi); return true;
        case 32940: SelectObjectsAtRange(pi, 0); return true;
        case 33951: SelectObjectsAtRange(pi, 1); return true;
        case 32941: SwitchObjectSelection(pi); return true;
        case 33926:
            DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 1);
            RedrawChangedObjectSelection(pi);
            return true;
        case 32942: SplitCommand(pi, 0); return true;
        case 33973: SplitCommand(pi, 1); return true;
        case 33235: TrimObjects(pi); return true;
        case 33941: HealObjects(pi, 0); return true;
        case 33954: SelectNeighbourObject(pi, true); return true;
        case 33955: SelectNeighbourObject(pi, false); return true;
        case 33676: MuteCommand(pi); return true;
        case 32994: BuildLoopObject(pi, nullptr); return true;
        case 33640: SplitObjectsAtMarkers(pi, 0, nullptr); return true;
        case 33755: SplitObjectsAtMarkers(pi, 1, nullptr); return true;
        case 33682: SplitObjectsAtAudioMarkers(pi); return true;
        case 33705:
            if (SetAudioMarkerAtCursor(pi, 1)) UpdateProjectWindow(pi, 0);
            return true;
        case 33131: g_colourForeground = !g_colourForeground; return true;
        case 32967: BuildPhysicalLoop(pi); return true;
        case 33234: GetNoiseSample(pi); return true;
        case 32934: RebuildGraphicData(pi); return true;
        case 33054:
            OpenObjectCurveView(GetMixerProject(), GetLastSelectedObject(pi, 1),
                                pw::GetAncestor(static_cast<pw::HWND>(pi->pi_Window), pw::GA_ROOT));
            return true;
        case 33048: case 32944: case 33047: case 33978: case 33979: case 33980: case 33981:
            SnapCommand(pi, id);
            return true;
        default: break;
    }
    // The ids map straight onto the palette: 33110 is entry 0 and 33129 entry 19. The bounds here
    // and in UpdateRule must match the size of kPalette, or the index would run past its end.
    if (id >= 33110 && id <= 33129) {
        SetSelectedObjectsColour(pi, kPalette[id - 33110]);
        return true;
    }
    // Also reached by ids that have an update rule but no case above, such as 32945; they are
    // reported as not handled.
    return false;
}
}  // namespace

// One instance for the whole program, created at the first call. The returned reference lets
// callers change the options in place.
EditCommandOptions& GetEditCommandOptions() {
    static EditCommandOptions options;
    return options;
}

namespace {
// Option-table slots of the editing switches.
constexpr int32_t kOptionRippleDeleteObject = 45, kOptionNoSplitWithoutSelected = 62;
// Reads one slot of the option table through the hook. The fallback applies only when no hook is
// installed; a stored 0 is returned as 0.
int32_t EditOption(int32_t slot, int32_t fallback) {
    auto f = GetEditCommandHooks().optionValue;
    return f ? f(slot) : fallback;
}
}  // namespace

// Counts as on when no option hook is installed. Deleting objects closes gaps only if this option
// and the ripple request both hold.
bool DeleteObjectsWithRipple() { return EditOption(kOptionRippleDeleteObject, 1) != 0; }
bool SplitOnlySelectedObjects() { return EditOption(kOptionNoSplitWithoutSelected, 0) != 0; }

// Entry point for both menu updates and commands. ObjectDocCommand and MoveZoneCommand are asked
// first, so an id they accept never reaches the rules here.
bool DocEditCommand(ProjektInfo* pi, pw::UINT id, int code, pw::CmdUI* ui) {
    if (!pi) return false;
    if (ObjectDocCommand(pi, id, code, ui)) return true;
    if (MoveZoneCommand(id, code, ui)) return true;
    // Any code other than the update code goes on to run the command.
    if (code == pw::CN_UPDATE_COMMAND_UI) return UpdateRule(pi, id, ui);
    // Called without a UI object, the rule only tells whether the id is known. Its result does not
    // say whether the command is enabled, so the commands carry their own checks for project type,
    // write access and range.
    if (!UpdateRule(pi, id, nullptr)) return false;
    return RunCommand(pi, id);
}

int CopyWaveRangeToClip(ProjektInfo* pi) {
    if (IsMidiProject(pi, false, false)) {
        ShowMessageRes(19143, 0);
        return 0;
    }
    return CopyRangeToClip(pi);
}

// Keeps the selection when a selected object on any track already covers the position. Otherwise
// the object on the current track replaces it, together with its group. The end is exclusive: an
// object from 100 to 200 covers 199 but not 200. If nothing lies there, the selection stays as it
// was.
void SelectObjectAtPosition(ProjektInfo* pi, int32_t position) {
    if (!PlainVirtual(pi)) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_StartZeit <= position &&
                position < o->ple_EndZeit)
                return;
    PlayListEntry* o = GetObjectAt(pi, GetCurrentTrackIndex(pi), position);
    if (!o) return;
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
    o->ple_Flags |= PLE_SELECTED;
    if (o->ple_Group) DoObjectOperation(pi, o->ple_Group, 0, OBJOP_SELECT_GROUP);
}

// Tries the targets in a fixed order: in a wave project its audio range, otherwise selected curve
// handles, then the marked range, then the selected objects. The first that applies ends the
// command. The result is nonzero when something was deleted.
int DeleteRangeOrObjects(ProjektInfo* pi, uint32_t flags) {
    if (IsWaveProject(pi)) {
        if (!CheckProjectWritable(pi, 1, 0)) return 0;
        // With only a cursor in a wave project, the command is handed to the hook that removes a
        // CD index at that place; without the hook nothing happens.
        if (RangeEmpty(pi)) {
            if (auto f = GetEditCommandHooks().removeCdIndexAtMarker) return f(pi);
            return 0;
        }
        return DeleteRange(pi, 21378, 3);
    }
    if (!Virtual(pi)) return 0;
    // Selected curve handles go first; when there were any, nothing else is deleted.
    int handles = 0;
    // The |= runs the call for every slot, so handles on all curves are deleted in one go. A
    // logical || would stop after the first hit.
    for (int32_t slot = 0; slot < kTrackCurveSlots; ++slot) handles |= DeleteSelectedPoints(pi, slot);
    if (handles) return 1;
    // Selected objects take precedence over a marked range, so the range is cleared only when no
    // object is selected. A one-track view always uses its range.
    if (!RangeEmpty(pi) && (CountSelectedObjects(pi, 0, 0) == 0 || IsWaveView(pi))) {
        const RangeInfo& r = pi->pi_RangeInfo;
        // Only these two bits pass straight through to the clear call. The bit 0x20 is a condition
        // rather than a clear flag, so it is translated by the next line.
        uint32_t f = flags & 0x12;
        if ((flags & 0x20) && RippleOn(pi)) f |= CLR_RIPPLE;
        int32_t lastEnd = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) lastEnd = std::max(lastEnd, o->ple_EndZeit);
        // Applies when the range begins at or behind the end of the last object, for example a
        // range from 6000 when the last object ends at 5000. Without any objects lastEnd is 0, so
        // every range starting at 0 or later qualifies.
        if (std::min(r.ri_Left, r.ri_Right) >= lastEnd) f |= 0x90;
        // A negative start channel means the range names no track. Such a range is cleared only
        // with the all-tracks flag or in a one-track view; otherwise nothing is deleted.
        if (r.ri_StartChannel >= 0 || (f & CLR_ALL_TRACKS) || IsWaveView(pi)) return ClearRangeOrTracks(pi, 0, f);
        return 0;
    }
    const bool ripple = (flags & 0x10) || ((flags & 0x20) && RippleOn(pi));
    return RemoveSelectedObjects(
        pi, DeleteObjectsWithRipple() && ripple ? OBJOP_DELETE_GAP : OBJOP_DELETE_SELECTED);
}

// Connects the object commands to the view functions. It has to run before those commands rely on
// the hooks, and running it again just stores the same functions.
void InstallEditCommandHooks() {
    ObjectCommandHooks& h = GetObjectCommandHooks();
    // Gives -1 when nothing plays or no position is available, so a caller can tell this from
    // position 0.
    h.playPosition = [](ProjektInfo* pi) -> int32_t {
        return Playing() && GetViewHooks().playPosition ? GetViewHooks().playPosition(pi) : -1;
    };
    h.redrawChangedObjectSelection = &RedrawChangedObjectSelection;
    h.centerViewOnPosition = [](ProjektInfo* pi, int32_t position) { CenterViewOnPosition(pi, nullptr, position, 1, 0); };
    h.snapToGrid = [](ProjektInfo* pi, int32_t position, int direction, int32_t* out) -> int {
        // With neither grid active the function returns 0 and leaves *out unwritten, so the caller
        // has to keep its own position. When both are active, the bar grid wins over the frame
        // grid.
        if (!IsBarSnapActive(pi) && !IsFrameSnapActive(pi)) return 0;
        *out = IsBarSnapActive(pi) ? SnapToBarGrid(pi, position, direction) : SnapToFrame(pi, position, direction);
        return 1;
    };
    h.rangeFirstTrack = &GetRangeFirstTrack;
}
