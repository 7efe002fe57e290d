// The object commands of the document.
#include "view/editing/ObjectDocCommands.h"
#include "view/editing/ObjectCmdCommands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "audio/sync/SyncState.h"
#include "edit/bounce/Freeze.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/wave/OneTrackView.h"
#include "edit/steps/StepEdit.h"
#include "edit/steps/StepWidthDialog.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "view/fades/Crossfade.h"
#include "view/commands/DocRules.h"
#include "view/commands/EditRules.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/StorageBridge.h"
#include "storage/project/LoadSave.h"
#include "platform/win/windows/Messages.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// A source that a recording writes into (pi_State).
constexpr uint32_t kSourceRecordTarget = 0x1000000;
// A source that cannot be copied (pi_Flags), and one whose copy is allowed anyway (pi_State).
constexpr uint32_t kSourceNotCopyable = 0x20, kSourceCopyAllowed = 0x8000000;
// Handed to CreateUndoProjekt as its second argument by the MIDI glue and trim commands; the
// stretch editor command passes 0 there.
constexpr int32_t UNDO_TEXT_MIDI_GLUE = 614, UNDO_TEXT_MIDI_TRIM = 686;

// Pairs a command id with the slot kind that goes to the editObjectEffectSlot hook. UpdateRule and
// RunCommand both look ids up in the table through FindEffect, so one new row is enough to enable
// and run another effect command.
struct EffectCommand {
    pw::UINT id;
    int32_t slotKind;
};
constexpr EffectCommand kEffectCommands[] = {
    {34445, 2}, {34443, 4}, {34454, 30}, {34448, 32}, {34447, 35}, {34451, 36}, {34449, 37},
    {39919, 25}, {34444, 69}, {34446, 70}, {34450, 76}, {34453, 83}, {34452, 84},
};

bool Virtual(ProjektInfo* pi) { return IsVirtualProject(pi); }
// Leaves out the views of a single wave project, which hold no selectable object until
// PrepareWaveView has made one.
bool PlainVirtual(ProjektInfo* pi) { return IsVirtualProject(pi) && !IsWaveView(pi); }
// Told by PF_NOUNDO alone. The move steps and the source copy are disabled for such a project.
bool InCrossfadeWindow(ProjektInfo* pi) { return (pi->pi_Flags & PF_NOUNDO) != 0; }
// An object without a sample counts as not MIDI, so CountSelected(pi, false) includes it.
bool IsMidi(const PlayListEntry* o) { return o->ple_Sample && (o->ple_Sample->si_Flags & SF_MIDI); }

// Calls f for the selected objects in track order, then list order. The next object is read from o
// after f returns, so f may change o but must not remove or replace it; commands that do so
// collect the objects first and work from that list.
template <class F>
void ForEachSelected(ProjektInfo* pi, F f) {
    // Counts tracks with no selected object too, so the value can be used as a track index by
    // GetTrackByIndex and the unfreeze calls.
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) f(t, index, o);
}

int32_t CountSelected(ProjektInfo* pi, bool midi) {
    int32_t n = 0;
    ForEachSelected(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (IsMidi(o) == midi) ++n;
    });
    return n;
}

bool AnySelected(ProjektInfo* pi) { return FindFirstSelectedObject(pi, nullptr) != nullptr; }

// Freeze state of the selection: bit 0 object freezes, bit 1 track freezes.
int SelectionFreezeState(ProjektInfo* pi) {
    int state = 0;
    // The bits add up over the selection: one object frozen by itself and another by its track
    // give 3, and 0 means nothing in it is frozen.
    ForEachSelected(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (o->ple_Flags2 & kObjectObjectFrozen) state |= 1;
        if (o->ple_Flags2 & kObjectTrackFrozen) state |= 2;
    });
    return state;
}

// A view of one wave project gets an object over its range first.
void PrepareWaveView(ProjektInfo* pi) {
    if (!IsWaveView(pi)) return;
    const RangeInfo& r = pi->pi_RangeInfo;
    // The two ends of a range may be stored in either order, so they are sorted before use.
    PrepareRangeObject(pi, 0, nullptr, nullptr, nullptr, nullptr, std::min(r.ri_Left, r.ri_Right),
                       std::max(r.ri_Left, r.ri_Right));
}

// The channel commands: the new flags of an object.
uint32_t ChannelFlags(pw::UINT id, uint32_t f) {
    // The three inversion commands set a state rather than flip single bits: choosing the state
    // already present clears both bits, and choosing another replaces it. With only the left
    // channel inverted, 34457 clears it, 34458 changes it to right only, and 34456 inverts both.
    // Other flags of the object pass through unchanged.
    const uint32_t inv = f & (OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED);
    switch (id) {
        case 39920: return f ^ OBJ_CHANNELS_SWITCHED;
        case 34456:
            return (f & ~(OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED)) |
                   (inv == (OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED) ? 0 : OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED);
        case 34457:
            return (f & ~(OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED)) | (inv == OBJ_LEFT_INVERTED ? 0 : OBJ_LEFT_INVERTED);
        case 34458:
            return (f & ~(OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED)) | (inv == OBJ_RIGHT_INVERTED ? 0 : OBJ_RIGHT_INVERTED);
        default: return f;
    }
}

bool ChannelChecked(pw::UINT id, uint32_t f) {
    // Compares the whole pair of bits, matching ChannelFlags. With both channels inverted only
    // 34456 is checked, not 34457 or 34458, so the check mark shows which command would switch the
    // inversion off.
    const uint32_t inv = f & (OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED);
    switch (id) {
        case 39920: return (f & OBJ_CHANNELS_SWITCHED) != 0;
        case 34456: return inv == (OBJ_LEFT_INVERTED | OBJ_RIGHT_INVERTED);
        case 34457: return inv == OBJ_LEFT_INVERTED;
        case 34458: return inv == OBJ_RIGHT_INVERTED;
        default: return false;
    }
}

// A stereo first track (of the project or of the wave project a view shows).
bool CanProcessOneChannel(ProjektInfo* pi) {
    // A null project or one without tracks gives false, so pi_ShownWave can be passed without a
    // test.
    auto stereo = [](ProjektInfo* p) {
        SampleInfo* t = p ? HeadOf<SampleInfo>(&p->pi_TrackList) : nullptr;
        return t && t->si_Channels == 2;
    };
    if (IsWaveProject(pi)) return stereo(pi);
    if (IsWaveView(pi)) return stereo(pi->pi_ShownWave);
    // Other virtual projects are accepted whatever their channels; the stereo test applies just to
    // wave projects and their views.
    return Virtual(pi);
}

void ToggleOneChannel(ProjektInfo* pi, bool left) {
    // The two modes exclude each other: the chosen bit flips and the other is cleared, so going
    // from left only to right only takes one command.
    const uint32_t mine = left ? PS_LEFT_ONLY : PS_RIGHT_ONLY, other = left ? PS_RIGHT_ONLY : PS_LEFT_ONLY;
    pi->pi_State ^= mine;
    pi->pi_State &= ~other;
    // Switching the mode off in an arrangement also clears both bits in the wave projects of the
    // global list. Switching it on does not touch them.
    if (!(pi->pi_State & mine) && PlainVirtual(pi))
        if (GI)
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
                p->pi_State &= ~(PS_LEFT_ONLY | PS_RIGHT_ONLY);
    UpdateProjectWindow(pi, 0);
}

// Finds the table row for either of its two ids and reports which one matched: 33390 gives step 0,
// 33408 gives step 1 on the same row. Without a match it returns null and leaves step as it was.
const MoveStepCommand* FindMoveStep(pw::UINT id, int* step) {
    for (const MoveStepCommand& c : kMoveStepCommands) {
        if (static_cast<int32_t>(id) == c.operation) {
            *step = 0;
            return &c;
        }
        if (static_cast<int32_t>(id) == c.stepTwo) {
            *step = 1;
            return &c;
        }
    }
    return nullptr;
}

const EffectCommand* FindEffect(pw::UINT id) {
    for (const EffectCommand& c : kEffectCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// The object whose source is edited: the first selected one.
PlayListEntry* SourceEditObject(ProjektInfo* pi, int32_t* index) { return FindFirstSelectedObject(pi, index); }

// An object without its source file: search for it and relink the object.
void RelinkMissingSource(ProjektInfo* pi, PlayListEntry* o) {
    char text[512];
    // The resource string is the format itself, so a translated text must keep exactly one %s. A
    // long source name is cut to fit the buffer.
    std::snprintf(text, sizeof text, LoadResString(21365, "The file \"%s\" of the VIP can't be opened."),
                  GetObjectSourceName(o).c_str());
    int option = 0;
    // Any answer but 1, or a cancelled file dialog below, leaves the object without a source.
    if (TwoChoiceRequester(text, 301, 21368, &option, 0) != 1) return;
    std::string folder, name;
    if (!SelectFileRequester(38, &folder, &name, 1061)) return;
    // A name that already contains a backslash is taken as a full path. Otherwise the folder is
    // put in front as it is, with no separator added, so it has to end in one.
    const std::string path = folder.empty() || name.find('\\') != std::string::npos ? name : folder + name;
    ProjektInfo* wave = OpenWaveProjectFile(path, 0, path.c_str(), 0);
    SampleInfo* track = wave ? HeadOf<SampleInfo>(&wave->pi_TrackList) : nullptr;
    // Nothing in the object has changed up to here, so a file that fails to open or has no track
    // leaves it as it was.
    if (!track) return;
    // Source and sample belong together: ple_Sample is the first track of the wave project in
    // ple_Source. The track's user count goes up for the object that now refers to it.
    o->ple_Source = wave;
    o->ple_Sample = track;
    track->si_Users++;
    pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
}
}  // namespace

// Maps a range on the object's timeline to positions in its source and marks it there. Each end is
// shifted by the object's source offset, folded into the loop, scaled by the stretch and limited
// to the project's length. Returns 0 only when the project or object is null.
int SetRangeToObjectSource(ProjektInfo* project, const RangeInfo& range, PlayListEntry* o) {
    if (!project || !o) return 0;
    // A stretch of zero or less counts as 1, which keeps the positions unscaled.
    const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    // Past the loop start, a looped object plays the same stretch of source again, so the position
    // is wrapped into it. With a loop from 3000 to 5000, 5500 becomes 3000 + 2500 % 2000 = 3500.
    // An empty or reversed loop is ignored, which also avoids a modulo by zero.
    auto fold = [&](int64_t position) {
        if (!ple_Looped(o)) return position;
        const int64_t loopStart = ple_LoopStart(o), loopLength = static_cast<int64_t>(ple_LoopEnd(o)) - ple_LoopStart(o);
        if (loopLength > 0 && position > loopStart) position = loopStart + (position - loopStart) % loopLength;
        return position;
    };
    // Turns a timeline position into a source position: an object starting at 10000 with source
    // start 2000 gives -8000, so 12000 on the timeline is 4000 in the source. The sums are done in
    // 64 bits so that they can't overflow int32_t.
    const int64_t shift = static_cast<int64_t>(o->ple_SourceStart) - o->ple_StartZeit;
    const int64_t lo = std::min(range.ri_Left, range.ri_Right), hi = std::max(range.ri_Left, range.ri_Right);
    const int64_t length = std::max<int64_t>(0, project->pi_Length);
    // Starts from the project's present range so that the fields not set below keep their values.
    RangeInfo next = project->pi_RangeInfo;
    next.ri_Left = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(fold(std::max<int64_t>(0, lo + shift)) * stretch), 0, length));
    next.ri_Right = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(fold(std::max<int64_t>(0, hi + shift)) * stretch), 0, length));
    // Wrapping can put the right end before the left one. In the loop 3000 to 5000, source
    // positions 4500 to 5500 become 4500 and 3500, and the result is an empty range at 4500.
    if (next.ri_Right < next.ri_Left) next.ri_Right = next.ri_Left;
    next.ri_StartChannel = 0;
    // The range covers all tracks of the project; the lower limit keeps the index at 0 when there
    // are none.
    next.ri_EndChannel = std::max(0, TrackCount(project) - 1);
    SetMarkedRange(project, &project->pi_RangeInfo, next, 0);
    return 1;
}

// Opens the source of an object with the matching part marked. Playback is stopped first, an
// object without a source goes to the search dialog instead, and then the range is chosen before
// the window that will show it. trackIndex is the object's track and decides whether the
// document's range applies to it.
void EditObjectSource(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex) {
    if (!pi || !o) return;
    if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && GetViewHooks().stopPlay) GetViewHooks().stopPlay();
    ProjektInfo* source = o->ple_Source;
    if (!source) {
        RelinkMissingSource(pi, o);
        return;
    }
    // While recording, the source being written to is not opened.
    if ((source->pi_State & kSourceRecordTarget) && GetViewHooks().isRecording && GetViewHooks().isRecording(pi)) return;
    if (source->pi_Flags & PF_SUBPROJECT) return;
    // The document's range when it lies inside the object (and on its track), else the object.
    const RangeInfo& r = pi->pi_RangeInfo;
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    // An empty range or a negative start channel is not tied to tracks and fits any object.
    // Otherwise the object's track must be inside: channels 2 to 4 accept track 3. An end channel
    // below the start counts as the start channel alone.
    const bool spanOk = lo == hi || r.ri_StartChannel < 0 ||
                        (trackIndex >= r.ri_StartChannel && trackIndex <= std::max(r.ri_StartChannel, r.ri_EndChannel));
    RangeInfo range = r;
    // Touching the object's edges still counts as inside. An empty range within the object is
    // kept, so the cursor position carries over to the source; a range that sticks out on either
    // side is replaced by the whole object.
    if (!(lo >= o->ple_StartZeit && hi <= o->ple_EndZeit && spanOk)) {
        range.ri_Left = o->ple_StartZeit;
        range.ri_Right = o->ple_EndZeit;
    }
    // A virtual project that already shows the source is preferred. A read-only source without one
    // gets a new virtual project instead of being opened itself.
    ProjektInfo* shows = FindShowingVirtualProjekt(source);
    if (!shows && IsProjectSourceReadOnly(source)) shows = CreateVirtualProjektFromWave(source, nullptr, 1);
    if (shows) {
        // The range is transferred here only if the view already has its window.
        if (shows->pi_Window) SetRangeToObjectSource(shows, range, o);
    } else {
        shows = source;
        source->pi_Flags &= ~PF_ONEWAVEVIEW;
        if (!source->pi_Window) ShowProjektWindow(source, pw::SW_SHOWNORMAL);
        // The window has to exist before the range is set, so a failed opening ends the command.
        if (!source->pi_Window) return;
        SetRangeToObjectSource(source, range, o);
    }
    ShowProjektWindow(shows, pw::SW_SHOWNORMAL);
    UpdateProjectWindow(shows, 0);
}

namespace {

// The update rule; false when the id is not one of these commands.
bool UpdateRule(ProjektInfo* pi, pw::UINT id, bool* on, int* check) {
    const bool plainSelected = PlainVirtual(pi) && AnySelected(pi);
    // Shared by the step table, 33144 and 33410. Unlike plainSelected it admits wave views that
    // have a selected object, but not a project with PF_NOUNDO.
    const bool moveStep = Virtual(pi) && !InCrossfadeWindow(pi) && AnySelected(pi);
    int step = 0;
    *check = -1;
    if (FindEffect(id)) {
        *on = plainSelected;
        return true;
    }
    if (FindMoveStep(id, &step)) {
        *on = moveStep;
        return true;
    }
    switch (id) {
        // A wave view passes without a selection because RunCommand makes an object over its range
        // before using it.
        case 34455: *on = Virtual(pi) && (AnySelected(pi) || IsWaveView(pi)); return true;
        case 39920: case 34456: case 34457: case 34458: {
            *on = Virtual(pi) && (AnySelected(pi) || IsWaveView(pi));
            // The check mark follows the first selected object alone, while the command changes
            // each selected object from its own flags. In a mixed selection the others may differ
            // from what the menu shows.
            PlayListEntry* first = Virtual(pi) ? FindFirstSelectedObject(pi, nullptr) : nullptr;
            *check = first && ChannelChecked(id, first->ple_Flags) ? 1 : 0;
            return true;
        }
        case 39754: *on = PlainVirtual(pi) && CountSelected(pi, false) > 0; return true;
        case 39755: case 39753: *on = PlainVirtual(pi) && SelectionFreezeState(pi) != 0; return true;
        // Gluing needs two objects that are not MIDI, but a single MIDI object is enough.
        case 39752:
            *on = PlainVirtual(pi) && (CountSelected(pi, false) >= 2 || CountSelected(pi, true) >= 1);
            return true;
        case 35730: *on = PlainVirtual(pi) && CountSelected(pi, true) >= 1; return true;
        case 33144: case 33410: *on = moveStep; return true;
        case 33687: *on = EnableForSelectedObjects(pi); return true;
        case 33642: {
            // The crossfade commands read and change the last selected object, not the first.
            PlayListEntry* o = Virtual(pi) ? GetLastSelectedObject(pi, 0) : nullptr;
            *on = o != nullptr;
            *check = o && (o->ple_Flags & XF_ACTIVE) ? 1 : 0;
            return true;
        }
        case 33597: {
            PlayListEntry* o = Virtual(pi) ? GetLastSelectedObject(pi, 0) : nullptr;
            *on = o != nullptr;
            *check = o && (o->ple_Flags & XF_ASYMMETRIC) ? 1 : 0;
            return true;
        }
        case 39778: case 39779: case 39780: *on = true; *check = 0; return true;
        case 39839: *on = true; return true;
        case 33834: case 33835:
            *on = CanProcessOneChannel(pi);
            *check = (pi->pi_State & (id == 33834 ? PS_LEFT_ONLY : PS_RIGHT_ONLY)) ? 1 : 0;
            return true;
        case 33365: *on = EnableForDestructiveEdit(pi); return true;
        case 33366: *on = EnableForSelectedObjects(pi); return true;
        case 33964: {
            // The source must exist, be writable and be copyable; kSourceCopyAllowed overrides
            // kSourceNotCopyable but not the read-only test.
            PlayListEntry* first = PlainVirtual(pi) ? FindFirstSelectedObject(pi, nullptr) : nullptr;
            ProjektInfo* source = first ? first->ple_Source : nullptr;
            *on = !InCrossfadeWindow(pi) && EnableForSelectedObjects(pi) && source &&
                  !IsProjectSourceReadOnly(source) &&
                  (!(source->pi_Flags & kSourceNotCopyable) || (source->pi_State & kSourceCopyAllowed));
            return true;
        }
        // Tells ObjectDocCommand that the id is not handled here.
        default: return false;
    }
}

// Carries out a command that UpdateRule has just enabled. Effects and move steps are looked up in
// their tables first, the rest go through the switch. A command whose hook is not set does not
// reach the application's editor or operation.
void RunCommand(ProjektInfo* pi, pw::UINT id) {
    ObjectDocHooks& h = GetObjectDocHooks();
    int step = 0;
    if (const EffectCommand* e = FindEffect(id)) {
        int32_t index = 0;
        PlayListEntry* o = FindFirstSelectedObject(pi, &index);
        if (o && h.editObjectEffectSlot) h.editObjectEffectSlot(pi, GetTrackByIndex(pi, index), o, e->slotKind);
        return;
    }
    if (const MoveStepCommand* c = FindMoveStep(id, &step)) {
        // Both ids of a row run the same operation; only the step differs.
        StepEditObjects(pi, c->operation, step);
        return;
    }
    switch (id) {
        case 34455: {
            // Comes before the search because in a wave view this call supplies the object. The
            // undo state follows only once an object is found, so a command without one leaves no
            // empty undo entry.
            PrepareWaveView(pi);
            PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
            if (!o) return;
            CreateUndoProjekt(pi, 0, 0, 0);
            if (h.runObjectStretchEditor) h.runObjectStretchEditor(pi, o);
            return;
        }
        case 39920: case 34456: case 34457: case 34458:
            PrepareWaveView(pi);
            ForEachSelected(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) { o->ple_Flags = ChannelFlags(id, o->ple_Flags); });
            return;
        case 39754:
            if (PlainVirtual(pi)) FreezeObjects(pi, false, "");
            return;
        case 39755:
            if (PlainVirtual(pi)) EditFreeze(pi, GetCurrentTrackIndex(pi), 1);
            return;
        case 39753: {
            if (!PlainVirtual(pi)) return;
            // Unfreezing can change the object lists, so the frozen objects and their track
            // indexes are gathered before the first call.
            std::vector<std::pair<int32_t, PlayListEntry*>> frozen;
            ForEachSelected(pi, [&](SampleInfo*, int32_t i, PlayListEntry* o) {
                if (o->ple_Flags2 & (kObjectObjectFrozen | kObjectTrackFrozen)) frozen.emplace_back(i, o);
            });
            for (auto& [index, o] : frozen) {
                if (o->ple_Flags2 & kObjectTrackFrozen)
                    UnfreezeTrack(pi, index);
                else
                    UnfreezeObject(pi, index, o);
            }
            UpdateProjectWindow(pi, 0);
            return;
        }
        case 39752:
            if (!PlainVirtual(pi)) return;
            // Objects that are not MIDI take precedence: two of them plus a MIDI object go to
            // GlueObjects. One of them plus a MIDI object goes to the MIDI hook.
            if (CountSelected(pi, false) >= 2) {
                GlueObjects(pi, false, "");
            } else if (h.glueMidiObjects) {
                CreateUndoProjekt(pi, UNDO_TEXT_MIDI_GLUE, 0, 0);
                h.glueMidiObjects(pi);
            }
            return;
        case 35730: {
            if (!PlainVirtual(pi) || !h.trimMidiObject) return;
            CreateUndoProjekt(pi, UNDO_TEXT_MIDI_TRIM, 0, 0);
            // Trimming replaces the object: the selection is taken before the first one.
            std::vector<std::pair<SampleInfo*, PlayListEntry*>> chosen;
            ForEachSelected(pi, [&](SampleInfo* t, int32_t, PlayListEntry* o) { chosen.emplace_back(t, o); });
            for (auto& [t, o] : chosen) h.trimMidiObject(pi, t, o);
            UpdateProjectWindow(pi, 3);
            return;
        }
        case 33144: MoveObjectsTo(pi); return;
        case 33410: EditStepWidths(); return;
        case 33687: {
            if (!PlainVirtual(pi)) return;
            // The objects move to the earlier end of the range, or to the play position while
            // playing.
            int32_t target = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
            if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && GetViewHooks().playPosition)
                target = GetViewHooks().playPosition(pi);
            PlayListEntry* o = GetFirstSelectedObject(pi);
            if (!o) return;
            // Passes a distance, not a position: target 5000 with the first selected object at
            // 8000 gives -3000.
            StepEditObjects(pi, 33144, target - o->ple_StartZeit);
            // Reads the start again after the move, so the view centres on where the object now
            // is.
            CenterViewOnPosition(pi, nullptr, o->ple_StartZeit, 1, 1);
            return;
        }
        case 33642: ToggleCrossfadeActive(pi, GetLastSelectedObject(pi, 0)); return;
        case 33597: ToggleAsymmetricCrossfade(pi, GetLastSelectedObject(pi, 0)); return;
        case 39778: SetCrossfadeShape(pi, GetLastSelectedObject(pi, 0), 0); return;
        case 39779: SetCrossfadeShape(pi, GetLastSelectedObject(pi, 0), 100); return;
        case 39780: SetCrossfadeShape(pi, GetLastSelectedObject(pi, 0), -100); return;
        case 39839: UndoCut(pi); return;
        case 33834: ToggleOneChannel(pi, true); return;
        case 33835: ToggleOneChannel(pi, false); return;
        case 33365:
            if (h.multiBandDynamics) h.multiBandDynamics(pi);
            return;
        case 33366: {
            int32_t index = 0;
            // The track index found with the object lets EditObjectSource check the range's
            // channels.
            if (PlayListEntry* o = SourceEditObject(pi, &index)) EditObjectSource(pi, o, index);
            return;
        }
        case 33964: {
            int32_t index = 0;
            PlayListEntry* o = SourceEditObject(pi, &index);
            // The editor opens only after the hook reports success, so a failed or refused copy
            // doesn't lead to editing the shared source.
            if (o && h.copyObjectSource && h.copyObjectSource(pi, o)) EditObjectSource(pi, o, index);
            return;
        }
        default: return;
    }
}
}  // namespace

// Each row holds an operation id and the id that runs the same operation with step 1.
// StepEditObjects receives the first id in both cases, so the order within a row matters.
const MoveStepCommand kMoveStepCommands[28] = {
    {33390, 33408}, {33391, 33409}, {33912, 33916}, {33913, 33917}, {33411, 33413}, {33412, 33414}, {33392, 33400},
    {33393, 33401}, {33387, 33404}, {33386, 33405}, {33384, 33402}, {33385, 33403}, {33388, 33406}, {33389, 33407},
    {33415, 33417}, {33416, 33418}, {33419, 33423}, {33420, 33424}, {33421, 33425}, {33422, 33426}, {33920, 33923},
    {33921, 33922}, {33427, 33431}, {33428, 33432}, {33429, 33433}, {33430, 33434}, {33914, 33918}, {33915, 33919},
};

ObjectDocHooks& GetObjectDocHooks() {
    // One set for the whole program, returned by reference so that the application can fill it in.
    // The hooks are tested before each call here, so unset ones may stay null.
    static ObjectDocHooks h;
    return h;
}

// Answers both the menu update and the command itself for one id. True means the id belongs here,
// even if it is disabled at the moment; false leaves it to other handlers.
bool ObjectDocCommand(ProjektInfo* pi, pw::UINT id, int code, pw::CmdUI* ui) {
    if (!pi) return false;
    if (id == 32921) {
        // The crossfade editor; its update rule is the Edit menu's.
        if (code != pw::CN_COMMAND || IsWaveProject(pi)) return false;
        RunCrossfadeEditor(pi);
        return true;
    }
    bool on = true;
    // Stays -1 for commands without a check mark, and the menu item's mark is then left alone.
    int check = -1;
    if (!UpdateRule(pi, id, &on, &check)) return false;
    if (code == pw::CN_UPDATE_COMMAND_UI) {
        if (ui) {
            ui->Enable(on);
            if (check >= 0) ui->SetCheck(check);
        }
        return true;
    }
    // The rule was evaluated again just above, so a command that is no longer possible does
    // nothing but still counts as handled.
    if (on) RunCommand(pi, id);
    return true;
}
