/*
 * Places, moves and removes the punch-in and punch-out markers of a project, and lets the space
 * bar drive punching while a run plays. SetPunchPoint is the central path: the space key handler
 * and the step to the next added range both go through it. Request bits are shared by the setting
 * and removing calls: 1 punch-in, 2 punch-out, 4 added in, 8 added out. The press history lives in
 * file-wide variables, not per project. The play and take code reaches two of these functions
 * through hooks, so the installer has to run first.
 */
#include "app/record/RecordPunchPoints.h"

#include <algorithm>
#include <strings.h>

#include "app/commands/PlayRecordCommands.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/windows/Window.h"
#include "view/editing/ClipCommands.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

constexpr const char* kAddedIn = "Punch In+";
constexpr const char* kAddedOut = "Punch Out+";
int32_t g_spacePunchArmed = 0;

// Added points are recognised by this name, ignoring case, and not by a flag, so renaming such a
// marker drops it from the added ranges.
bool Named(const MarkerListEntry* m, const char* name) { return m->mle_Name && strcasecmp(m->mle_Name, name) == 0; }

void UndoStep(ProjektInfo* pi, int32_t textId) {
    if (!Recording) CreateUndoProjekt(pi, textId, 0, 0);
}

MarkerListEntry* AddMarker(ProjektInfo* pi, int32_t position, const char* name) {
    RangeRequest q;
    q.rr_Start = position;
    q.rr_Name = name;
    q.rr_Mode = 1;
    return NewCursorEntry(pi, q, 1);
}

}  // namespace

// Bits 4 and 8 win over 1 and 2 and add a new marker on each call. A negative position asks for
// one derived from playback, recording or the range. Null means that no marker was placed or
// moved.
MarkerListEntry* SetPunchPoint(ProjektInfo* pi, uint32_t flags, int32_t position) {
    if (!pi) return nullptr;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (flags & 0xC) {
        if (position < 0)
            position = PlaybackActive ? GetPlayPosition(pi) : std::min(r.ri_Left, r.ri_Right);
        MarkerListEntry* m = AddMarker(pi, position, (flags & 0x8) ? kAddedOut : kAddedIn);
        UndoStep(pi, 577);
        return m;
    }
    if (!(flags & 3)) return nullptr;
    if (position < 0) {
        if (!PlaybackActive) {
            // The range may be stored with its ends swapped, so left 900 and right 300 still give
            // punch-in 300 and punch-out 900.
            position = (flags & 1) ? std::min(r.ri_Left, r.ri_Right) : std::max(r.ri_Left, r.ri_Right);
        } else {
            // Half the crossfade moves a punch-in later and a punch-out earlier. At 48000 Hz and
            // 10 ms the fade is 480 samples, so the shift is +240 or -240.
            int32_t shift = pi->pi_CrossfadeOption ? static_cast<int32_t>(pi->pi_SampleRate * GetEngineSettings().PunchCrossfadeMs * 0.001) : 0;
            shift /= 2;
            if (!(flags & 1)) shift = -shift;
            if (Recording) {
                position = GetRecordPosition(pi);
                if (position < 0) return nullptr;
                position += shift;
                if (position < 0) return nullptr;
            } else {
                position = GetPlayPosition(pi) + shift;
            }
        }
    }
    // A punch-in at or after the punch-out removes the punch-out, and the other way round.
    MarkerListEntry* in = FindMarkerWithFlags(pi, kPunchInFlag);
    MarkerListEntry* out = FindMarkerWithFlags(pi, kPunchOutFlag);
    // Equal positions count too: with a punch-out at 1000, a new punch-in at 1000 deletes it.
    if ((flags & 1) && out && position >= out->mle_Start) DeleteCursorEntry(pi, out, 1);
    if ((flags & 2) && in && position <= in->mle_Start) DeleteCursorEntry(pi, in, 1);
    if ((flags & 3) == 3) return nullptr;
    const uint32_t flag = (flags & 1) ? kPunchInFlag : kPunchOutFlag;
    MarkerListEntry* m = FindMarkerWithFlags(pi, flag);
    // An existing point of this kind is moved, so setting it again doesn't leave a second one
    // behind.
    if (m) {
        const int32_t was = m->mle_Start;
        m->mle_Start = m->mle_End = position;
        if (!ResortCursor(pi, m, 1)) {
            m->mle_Start = m->mle_End = was;  // without the list lock it stays where it was
            return nullptr;
        }
    } else {
        m = AddMarker(pi, position, (flags & 1) ? "PI" : "PO");
        if (!m) return nullptr;
        // Later lookups go by this flag; the short name alone would not make the marker a punch
        // point.
        m->mle_Flags |= flag;
    }
    NormalizePunchMarkers(pi);
    // Bit 0x40 follows the last point set during a recording run: a punch-in sets it, a punch-out
    // clears it.
    if ((GetEngineSettings().Flags & 0x4u) && Recording && PlaybackActive && !(PunchState & 0x1u)) {
        if (flags & 1) PunchState |= 0x40u;
        else PunchState &= ~0x40u;
    }
    UndoStep(pi, 577);
    return m;
}

// Swaps the roles, not the positions, so the list order stays valid. A punch-in at 5000 with a
// punch-out at 2000 becomes a punch-in at 2000 and a punch-out at 5000.
void NormalizePunchMarkers(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    MarkerListEntry* in = FindMarkerWithFlags(pi, kPunchInFlag);
    MarkerListEntry* out = FindMarkerWithFlags(pi, kPunchOutFlag);
    if (!in || !out || out->mle_Start >= in->mle_Start) return;
    SetMarkerName(in, "PO");
    in->mle_Flags = (in->mle_Flags & ~kPunchInFlag) | kPunchOutFlag;
    SetMarkerName(out, "PI");
    out->mle_Flags = (out->mle_Flags & ~kPunchOutFlag) | kPunchInFlag;
}

int RemovePunchMarkers(ProjektInfo* pi, uint32_t flags) {
    if (!pi) return 0;
    int removed = 0;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[1]); m;) {
        // Fetched before the deletion, after which m can't be followed.
        MarkerListEntry* next = NextOf(m);
        const uint32_t which = ((m->mle_Flags & kPunchInFlag) ? 1u : 0u) | ((m->mle_Flags & kPunchOutFlag) ? 2u : 0u);
        if ((flags & 3 & which) || ((flags & 0x4) && Named(m, kAddedIn)) || ((flags & 0x8) && Named(m, kAddedOut))) {
            DeleteCursorEntry(pi, m, 1);
            ++removed;
            // A request for exactly one kind of point stops at the first match; combined or added
            // kinds go through the whole list.
            if (flags == 1 || flags == 2) break;
        }
        m = next;
    }
    UndoStep(pi, 564);
    return removed;
}

// Looks from position onwards for the next added range and moves the real punch points onto it.
// With position 1000, an added in at 2000 and an added out at 3000, the points go there and 3000
// is returned. Without an added out the result is -1.
int32_t ApplyNextPunchRange(ProjektInfo* pi, int32_t position) {
    if (!pi) return -1;
    MarkerListEntry* in = nullptr;
    MarkerListEntry* out = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[1]); m; m = NextOf(m)) {
        if (m->mle_Start < position) continue;
        // A real punch-in that comes first already marks the next range, so nothing is moved.
        if ((m->mle_Flags & kPunchInFlag) && !in) return m->mle_Start;
        if (!in && Named(m, kAddedIn)) {
            in = m;
        } else if (in && Named(m, kAddedOut)) {
            out = m;
            break;
        }
    }
    // Copied out first, because the calls below change the list these markers belong to.
    const int32_t inAt = in ? in->mle_Start : -1, outAt = out ? out->mle_Start : -1;
    if (inAt >= 0) SetPunchPoint(pi, 1, inAt);
    if (outAt >= 0) {
        MarkerListEntry* m = SetPunchPoint(pi, 2, outAt);
        return m ? m->mle_Start : -1;
    }
    return -1;
}

int SetSpacePunchArmed(int on) {
    g_spacePunchArmed = on ? 1 : 0;
    return 1;
}

int IsSpacePunchArmed() { return (GetEngineSettings().Flags & 0x4u) && g_spacePunchArmed ? 1 : 0; }

namespace {
// The space key's presses (system ms, -1 none), the track of the take a press ended
// and what the first press of a series did (0 punched out, 1 punched in, 2 started).
constexpr uint32_t kPressWindowMs = 1500;
// 64 bits wide, so -1 can't be confused with a 32-bit tick value.
int64_t g_lastSpacePress = -1, g_previousSpacePress = -1;
int32_t g_spacePunchTrack = 0, g_spacePunchMode = 0;

bool Within(int64_t press, uint32_t now) {
    // Unsigned subtraction survives the wrap of the tick counter: a press at 4294967000 and now at
    // 200 give 496 ms.
    return press >= 0 && now - static_cast<uint32_t>(press) <= kPressWindowMs;
}
void MakeCurrent(ProjektInfo* pi, int32_t track) { SetCurrentTrack(pi, track, -1, 1); }
}  // namespace

// A negative track means all channels, 0 to pi_Mode - 1. When stopped, the left edge of the
// existing range is kept as the start.
int32_t ClearRangeToEnd(ProjektInfo* pi, int32_t track) {
    if (!pi) return -1;
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_StartChannel = track < 0 ? 0 : track;
    r.ri_EndChannel = track < 0 ? std::max(0, pi->pi_Mode - 1) : track;
    r.ri_Right = pi->pi_Length;
    if (PlaybackActive) r.ri_Left = GetPlayPosition(pi);
    // The objects inside go without closing the gap (one undo step unless recording).
    ClearRangeOrTracks(pi, 0, Recording ? 0u : CLR_UNDO);
    r.ri_StartChannel = r.ri_EndChannel = -1;
    return -1;
}

// Returns 0 to pass the key on and 1 when it was used up here.
int HandlePunchKey(ProjektInfo* pi, uint32_t key) {
    if (key != 32 || !pi || !IsSpacePunchArmed()) return 0;
    const uint32_t now = plat::os::GetTickCount();
    if (!PlaybackActive) {
        // GetKeyState is negative while the key is down, so this branch is the space bar without
        // Shift.
        if (pw::GetKeyState(pw::VK_SHIFT) >= 0) {
            MakeCurrent(pi, 1);
            // The starting press opens a series, so another press within 1500 ms of it counts as
            // the second once recording runs.
            g_lastSpacePress = now;
            g_previousSpacePress = -1;
            g_spacePunchMode = 2;
            return 0;  // the space bar goes on to start the run
        }
        ClearRangeToEnd(pi, -1);
    } else if (Recording && RecordProject == pi) {
        // The project plays for its record run.
        if (!Within(g_lastSpacePress, now)) {
            // Read before the toggle, since it tells whether this press ends a take or begins one.
            const bool takeRecording = (PunchState & 0x8u) != 0;
            TogglePunchRecord(pi, 0, 1);
            if (takeRecording) {
                g_spacePunchTrack = GetCurrentTrackIndex(pi);
                g_spacePunchMode = 0;
            } else {
                g_spacePunchMode = 1;
            }
            g_lastSpacePress = now;
            g_previousSpacePress = -1;
        } else if (g_previousSpacePress < 0) {
            // A second press: the track of the take is cleared from the play position.
            ClearRangeToEnd(pi, g_spacePunchTrack);
            MakeCurrent(pi, g_spacePunchTrack);
            // The window restarts with each press: presses at 0, 1200 and 2400 ms still form a
            // series of three.
            g_previousSpacePress = g_lastSpacePress;
            g_lastSpacePress = now;
            // In mode 0 the first press already ended the take; otherwise recording may still be
            // running and is switched off here.
            if (g_spacePunchMode != 0 && IsRecordingIntoProject(pi)) TogglePunchRecord(pi, 0, 1);
        } else {
            // A third press: every track is cleared from the play position.
            ClearRangeToEnd(pi, -1);
            MakeCurrent(pi, 1);
            // Closes the series, so the next press counts as a first one again.
            g_lastSpacePress = -1;
            g_previousSpacePress = -1;
        }
    } else if (PunchState & 0x8u) {
        // With bit 0x8 set, the press only closes the range at the play position.
        pi->pi_RangeInfo.ri_Right = GetPlayPosition(pi);
    } else if (MarkerListEntry* m = SetPunchPoint(pi, 1, -1)) {
        pi->pi_RangeInfo.ri_Left = m->mle_Start;
        pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    }
    UpdateProjectWindow(pi, 1);
    return 1;
}

void InstallRecordPunchPointHooks() {
    GetRecordTakeHooks().applyNextPunchRange = ApplyNextPunchRange;
    GetPlayServiceHooks().recordSpaceBarHook = [](ProjektInfo* pi) { return HandlePunchKey(pi, 32); };
}
