// Checks and enable rules of the editing commands.
#include "view/commands/EditRules.h"

#include "audio/sync/SyncState.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "edit/wave/OneTrackView.h"
#include "engine/samples/SampleReopen.h"
#include "storage/open/OpenProjects.h"
#include "view/commands/DocRules.h"
#include "view/arrangement/ViewState.h"

namespace {
bool HasTracks(ProjektInfo* pi) { return HeadOf<SampleInfo>(&pi->pi_TrackList) != nullptr; }
// Only equal ends count as empty: 100 and 100 is empty, while 200 and 100 passes as a range. The
// caller must have ruled out a null project.
bool RangeEmpty(ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right; }
}  // namespace

// Null gives false here, the same answer as a writable project, so callers that need a project
// test for null themselves.
bool IsProjectSourceReadOnly(ProjektInfo* pi) { return pi && !EnableUnlessReadOnlySource(pi); }

bool IsRecordLocked(ProjektInfo* pi) { return pi && (pi->pi_Flags & PF_NOUNDO); }

// The first failing test decides the one message shown, and 0 tells the command to stop.
int CheckPhysicalProjectWritable(ProjektInfo* pi) {
    if (!IsWaveProject(pi)) {
        ShowMessage("This operation is only available with physical projects (RAM and HD)!", 0);
        return 0;
    }
    if (pi->pi_SampleFlags & SF_MIDI) {
        ShowMessageRes(19143, 0);
        return 0;
    }
    // A read-only project whose files can be reopened for writing is lifted by the command.
    if ((pi->pi_Flags & PF_READONLY) && !(pi->pi_Flags2 & PF2_READONLY_LIFTABLE)) {
        ShowMessage(LoadResString(21369, "This project is read-only!"), 0);
        return 0;
    }
    return 1;
}

bool IsEditableWaveView(ProjektInfo* pi) {
    if (!IsWaveView(pi)) return false;
    ProjektInfo* w = pi->pi_ShownWave;
    // The view itself keeps its wave read-only while it shows it; only a file that
    // cannot be written makes the view's destructive edits unavailable.
    return w && HasTracks(w) && !(w->pi_SampleFlags & (SF_MIDI | 0x8000)) && !IsProjektReadOnly(pi);
}

// Unlike IsEditableWaveView, this reports a refusal to the user, except for a window that is no
// wave view, which returns 0 silently. The shown wave may be null, so it is tested before its
// flags are read.
int CheckEditableWaveView(ProjektInfo* pi) {
    if (!IsWaveView(pi)) return 0;
    ProjektInfo* w = pi->pi_ShownWave;
    if (w && (w->pi_SampleFlags & SF_MIDI)) {
        ShowMessageRes(19143, 0);
        return 0;
    }
    if (!w || IsProjektReadOnly(pi)) {
        ShowMessage(LoadResString(21369, "This project is read-only!"), 0);
        return 0;
    }
    return 1;
}

bool EnableForWritableWaveProject(ProjektInfo* pi) {
    return IsWaveProject(pi) && !(pi->pi_SampleFlags & SF_MIDI) && HasTracks(pi) && !IsProjectSourceReadOnly(pi);
}

bool EnableForDestructiveEdit(ProjektInfo* pi) {
    // The isRecording hook may be empty; the project then counts as not recording.
    if (!pi || (GetViewHooks().isRecording && GetViewHooks().isRecording(pi))) return false;
    if (IsWaveView(pi)) return IsEditableWaveView(pi);
    if (IsWaveProject(pi))
        return !(pi->pi_Flags & PF_READONLY) && HasTracks(pi) && !(pi->pi_SampleFlags & (SF_MIDI | 0x8000));
    if (!IsVirtualProject(pi)) return false;
    // One selected object with a MIDI or read-only source refuses the whole selection at once.
    // Objects without a source are skipped: two writable sources and one missing give 2 and enable
    // the edit, a missing one alone gives 0 and does not.
    int32_t usable = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            ProjektInfo* s = o->ple_Source;
            if (s && ((s->pi_SampleFlags & SF_MIDI) || (s->pi_Flags & PF_READONLY))) return false;
            if (s) ++usable;
        }
    return usable > 0;
}

bool EnableForClipPaste(ProjektInfo* pi) {
    if (!pi) return false;
    ProjektInfo* clip = GetClipProjekt(pi->pi_Kind);
    // The last test keeps the clip project from being pasted into itself.
    return clip && HasTracks(clip) && !IsProjectSourceReadOnly(pi) && clip != pi;
}

// Searches track by track in list order, so an earlier track wins over an earlier position. The
// index counts from 0 and is written only on a hit; otherwise the caller's value stays.
PlayListEntry* FindFirstSelectedObject(ProjektInfo* pi, int32_t* trackIndex) {
    if (!IsVirtualProject(pi)) return nullptr;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) {
                if (trackIndex) *trackIndex = i;
                return o;
            }
    return nullptr;
}

// A virtual project's own flags are not consulted: without objectLookup it is never MIDI, and with
// it the source of the first selected object decides alone. With strict, either bit of 0x8008 is
// enough.
bool IsMidiProject(ProjektInfo* pi, bool objectLookup, bool strict) {
    if (!pi) return false;
    const uint32_t mask = strict ? 0x8008 : SF_MIDI;
    if (!IsVirtualProject(pi)) return (pi->pi_SampleFlags & mask) != 0;
    if (!objectLookup) return false;
    PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
    return o && o->ple_Source && (o->ple_Source->pi_SampleFlags & mask) != 0;
}

bool CanCopyWaveRange(ProjektInfo* pi) { return pi && !IsMidiProject(pi, true, true) && !RangeEmpty(pi); }

// A read-only source blocks even copying, and the MIDI test covers wave projects only.
bool CanCopyRange(ProjektInfo* pi) {
    if (!pi) return false;
    if (IsWaveProject(pi) && (pi->pi_SampleFlags & SF_MIDI)) return false;
    if (IsProjectSourceReadOnly(pi)) return false;
    return !RangeEmpty(pi);
}

bool CanCutRange(ProjektInfo* pi) {
    // This call also rules out null, so it must come before the flags are read.
    if (!CanCopyRange(pi)) return false;
    if (pi->pi_Flags & PF_READONLY) return false;
    return pi->pi_RangeInfo.ri_StartChannel >= 0;
}
