// Checks and enable rules of the document commands.
#include "view/commands/DocRules.h"

#include "engine/Lists.h"
#include "engine/samples/SampleReopen.h"
#include "engine/base/Messages.h"
#include "view/arrangement/ViewState.h"

namespace {
// A null source gives false, so an object without a source does not count as read-only.
// PF2_READONLY_LIFTABLE is not looked at here, unlike in the wave branch of CheckProjectWritable.
bool ReadOnlySource(const ProjektInfo* src) { return src && (src->pi_Flags & PF_READONLY); }
bool IsMidi(const ProjektInfo* pi) { return pi && (pi->pi_SampleFlags & SF_MIDI); }

// Entries of other kinds in the object list are skipped. The next entry is read after f returns,
// so f must not unlink or free the object it gets. pi is used without a null check.
template <typename F>
void ForEachObject(ProjektInfo* pi, F f) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(o);
}

// The fixed 0 lets a check show the message and refuse in one return statement.
int ReadOnlyObjectsMessage() {
    ShowMessage("This VIP contains selected object(s) with the \"Read only\" attribute!", 0);
    return 0;
}
}  // namespace

// A wave view is judged by the wave project it shows, not by the project that owns the view. A
// virtual project is refused when a selected object has a read-only source, unless skipObjects is
// set.
int CheckProjectWritable(ProjektInfo* pi, int showMessage, int skipObjects) {
    if (!pi) return 0;
    ProjektInfo* wave = IsWaveView(pi) ? pi->pi_ShownWave : pi;
    if (IsWaveProject(wave)) {
        if (IsMidi(wave)) {
            if (showMessage) ShowMessage("Not available in MIDI projects !", 0);
            return 0;
        }
        // A read-only project whose files can be reopened for writing is lifted by the command.
        if ((wave->pi_Flags & PF_READONLY) && !(wave->pi_Flags2 & PF2_READONLY_LIFTABLE)) {
            ShowMessage(LoadResString(21369, "This project is read-only!"), 0);
            return 0;
        }
        return 1;
    }
    if (IsVirtualProject(pi) && !skipObjects) {
        bool blocked = false;
        ForEachObject(pi, [&](PlayListEntry* o) {
            if ((o->ple_Flags & PLE_SELECTED) && ReadOnlySource(o->ple_Source)) blocked = true;
        });
        if (blocked) return ReadOnlyObjectsMessage();
    }
    return 1;
}

// Looks at unselected objects too, which CheckProjectWritable leaves out. Projects that are not
// virtual pass.
int CheckNoReadOnlyObjects(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return 1;
    bool blocked = false;
    ForEachObject(pi, [&](PlayListEntry* o) { blocked |= ReadOnlySource(o->ple_Source); });
    return blocked ? ReadOnlyObjectsMessage() : 1;
}

int CheckWaveProjectOrShownWave(ProjektInfo* pi, int allowShown) {
    if (IsWaveProject(pi) || (allowShown && IsWaveView(pi))) return 1;
    ShowMessage("This operation is only available with physical projects (RAM and HD)!", 0);
    return 0;
}

int CheckVirtualProject(ProjektInfo* pi) {
    if (IsVirtualProject(pi)) return 1;
    ShowMessage("This operation is only available with virtual projects!", 0);
    return 0;
}

// The filters add up. With three selected objects, one with a MIDI source, one with no source and
// one with an audio source, (0, 0) gives 3, withoutMidi alone gives 2, because a missing source is
// not MIDI, and both together give 1.
int32_t CountSelectedObjects(ProjektInfo* pi, int withoutMidi, int onlyWithSource) {
    if (!IsVirtualProject(pi)) return 0;
    int32_t n = 0;
    ForEachObject(pi, [&](PlayListEntry* o) {
        if (!(o->ple_Flags & PLE_SELECTED)) return;
        if (onlyWithSource && !o->ple_Source) return;
        if (withoutMidi && IsMidi(o->ple_Source)) return;
        ++n;
    });
    return n;
}

int32_t CountMidiSourceObjects(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return 0;
    int32_t n = 0;
    ForEachObject(pi, [&](PlayListEntry* o) { n += IsMidi(o->ple_Source) ? 1 : 0; });
    return n;
}

// Objects with a read-only source are left out, so the result can be lower than the number of
// stereo objects the user sees selected.
int32_t CountSelectedStereoObjects(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return 0;
    int32_t n = 0;
    ForEachObject(pi, [&](PlayListEntry* o) {
        const ProjektInfo* s = o->ple_Source;
        if ((o->ple_Flags & PLE_SELECTED) && s && !ReadOnlySource(s) && (s->pi_SampleFlags & SF_STEREO)) ++n;
    });
    return n;
}

bool EnableForWaveProject(ProjektInfo* pi) { return IsWaveProject(pi) && TrackCount(pi) > 0; }

bool EnableForVirtualProject(ProjektInfo* pi, bool excludeShown) {
    return IsVirtualProject(pi) && !(excludeShown && IsWaveView(pi));
}

bool EnableForSelectedObjects(ProjektInfo* pi) {
    return IsVirtualProject(pi) && !IsWaveView(pi) && CountSelectedObjects(pi, 0, 0) > 0;
}

bool EnableForTrackRange(ProjektInfo* pi, bool orCurrentTrack) {
    if (!IsVirtualProject(pi) || IsWaveView(pi)) return false;
    // A range counts only when it has a length and starts on a track: equal borders or a negative
    // start channel mean there is none.
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left != r.ri_Right && r.ri_StartChannel >= 0) return true;
    // With the switch a current track is enough: the track commands act on it.
    return orCurrentTrack && TrackCount(pi) > 0;
}

// PF_READONLY alone does not disable: without SF_FILE the project passes. A null project gives
// false.
bool EnableUnlessReadOnlySource(ProjektInfo* pi) {
    // A read-only file whose project may reopen it for writing counts as writable.
    return pi && !((pi->pi_SampleFlags & SF_FILE) && (pi->pi_Flags & PF_READONLY) && !(pi->pi_Flags2 & PF2_READONLY_LIFTABLE));
}
