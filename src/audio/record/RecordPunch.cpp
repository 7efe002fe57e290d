#include "audio/record/RecordPunch.h"

#include <algorithm>

#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordLive.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"

uint32_t PunchState = 0;
int32_t MidiPunchWord = 0;

namespace {

bool BlockHolds(int32_t position, int32_t frames, int32_t at) { return position <= at && at < position + frames; }

// Whether a unit with an open device still has a recorded channel punched in (with a
// punch count not above `count`, when given).
bool AnyChannelPunchedIn(int32_t count) {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioInUnit& u = units[i];
        if (!u.ru_DeviceHandle) continue;
        if (count >= 0 && u.ru_PunchCount > count) continue;
        for (int k = 0; k < 2; ++k)
            if (u.ru_Record[k] && u.ru_Punch[k].rp_State == 2) return true;
    }
    return false;
}

// The last punch-out of the run: the MIDI engine's punch ends with it, and the project
// with its punch takes becomes an undo step (a later punch-out of the same run, as in
// loop recording, replaces it, and so does the copy of the kept run at the stop).
void LastPunchOut(ProjektInfo* vip) {
    MidiPunchWord = 4;
    if (vip && vip->pi_Kind == 2) CreateUndoProjekt(vip, 563, 0, kPunchOutUndoOperation);
}

}  // namespace

MarkerListEntry* FindMarkerWithFlags(ProjektInfo* pi, uint32_t mask) {
    if (!pi) return nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[1]); m; m = NextOf(m))
        if (m->mle_Flags & mask) return m;
    return nullptr;
}

int32_t PunchCrossfadeLength(const ProjektInfo* vip, int32_t rate) {
    if (!vip || !vip->pi_CrossfadeOption) return 0;
    return static_cast<int32_t>(rate * GetEngineSettings().PunchCrossfadeMs * 0.001);
}

int IsPunchInMode(const ProjektInfo* pi) {
    return pi && pi->pi_Kind == 2 && (pi->pi_Flags & 0x8000u) && !(GetEngineSettings().Flags & 0x4u) ? 1 : 0;
}

int32_t GetRecordPosition(ProjektInfo*) {
    AudioInUnit* units = GetAudioInUnits();
    const AudioInUnit* best = nullptr;
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioInUnit& u = units[i];
        if (!u.ru_DeviceHandle || !(u.ru_Record[0] || u.ru_Record[1])) continue;
        if (!best || u.ru_BlocksSeen > best->ru_BlocksSeen) best = &u;
    }
    return best ? best->ru_Position : -1;
}

int PunchBlock(AudioInUnit* u, const uint8_t* data, int32_t frames, int ch, int first, int last) {
    const EngineSettings& s = GetEngineSettings();
    ProjektInfo* vip = u->ru_Projekt;
    // Live input: every block goes into the ring the render plays; blocks are written
    // only while the live switch is on.
    if (vip && (s.Flags & 0x8u) && first) {
        WriteLiveRing(u, data, u->ru_BufferBytes);
        if (PunchState != 0x20) return 1;
    }
    if (!vip || !(s.Flags & 0x4u)) return 0;
    RecordTakeHooks& hooks = GetRecordTakeHooks();
    RecordPunch& p = u->ru_Punch[ch & 1];
    const int32_t xf = PunchCrossfadeLength(vip, u->ru_Rate);
    if (first) ++u->ru_BlocksSeen;
    const RangeInfo& r = vip->pi_RangeInfo;
    u->ru_LoopStart = std::min(r.ri_Left, r.ri_Right);
    u->ru_LoopEnd = std::max(r.ri_Left, r.ri_Right);
    if (u->ru_LoopEnd <= u->ru_LoopStart) {
        u->ru_LoopStart = 0;
        u->ru_LoopEnd = vip->pi_Length;
    }
    // The punch points of the markers, widened by half the crossfade on each side.
    int32_t in = -1, out = -1;
    if (const MarkerListEntry* m = FindMarkerWithFlags(vip, kPunchInFlag)) u->ru_StartOffset = in = m->mle_Start - xf / 2;
    if (const MarkerListEntry* m = FindMarkerWithFlags(vip, kPunchOutFlag)) out = m->mle_Start + xf / 2;
    // Live points set by key during the run.
    bool live = false, forcedIn = false, forcedOut = false;
    if (p.rp_PendingIn >= 0 || p.rp_PendingOut >= 0) {
        if (p.rp_PendingIn >= 0) in = p.rp_PendingIn;
        out = p.rp_PendingOut;
        if (in < 0) in = u->ru_StartOffset;
        else u->ru_StartOffset = in;
        forcedIn = (p.rp_Flags & 0x8000u) != 0;
        p.rp_Flags &= ~0x8000u;
        live = true;
        if (!(p.rp_Flags & 0x4000u)) {
            p.rp_PendingIn = p.rp_PendingOut = -1;
            forcedOut = true;
        }
    }
    const bool wraps = BlockHolds(u->ru_Position, frames, u->ru_LoopEnd) && !(vip->pi_CdWord & 0x8);
    auto wrap = [&] { u->ru_Position += u->ru_LoopStart - u->ru_LoopEnd; };
    if (in < 0) {
        if (wraps && !live && last) wrap();
        return 1;
    }
    if (Recording && (PunchState & 0x1u) && p.rp_State != 2 && !live) {
        if (wraps && last) wrap();
        return 1;
    }
    if (out < 0) out = u->ru_LoopEnd;
    if (in < u->ru_LoopStart && u->ru_LoopStart <= out) in = u->ru_StartOffset = u->ru_LoopStart;
    bool endedAtLoop = false;
    if (wraps && !live) {
        // Loop recording: the take ends at the loop end and the next pass starts a new one.
        if (p.rp_State == 2) {
            endedAtLoop = true;
            u->ru_PunchEnd[ch] = u->ru_PunchStart[ch] - in + out;
            if (hooks.finishPunchTake) hooks.finishPunchTake(u, ch, 0, 0);
            p.rp_State = 4;
            PunchState &= ~0x48u;
            if (!AnyChannelPunchedIn(u->ru_PunchCount)) LastPunchOut(vip);
        }
        if (last) wrap();
    }
    const int32_t pos = u->ru_Position;
    if (!forcedIn && !forcedOut && (pos + frames <= in || pos > out)) {
        if (!live) {
            if (pos > out) PunchState &= ~0x58u;
            else PunchState |= 0x10u;
        }
        // The block that holds the loop end also holds the end of the take that ended
        // there: it is written, so that the take's data reach the file.
        return endedAtLoop ? 0 : 1;
    }
    if (BlockHolds(pos, frames, in) || forcedIn) {
        u->ru_Take[ch].rt_Begin = 0;
        u->ru_PunchStart[ch] = static_cast<int32_t>(u->ru_Samples[ch]) - pos + in;
        u->ru_PunchEnd[ch] = static_cast<int32_t>(u->ru_Samples[ch]);
        p.rp_State = 2;
        MidiPunchWord = 2;
        if (!live) PunchState = (PunchState & ~0x10u) | 0x48u;
        if (last) {
            // The run's first punch-in: the copy a discard goes back to.
            bool first = true;
            AudioInUnit* units = GetAudioInUnits();
            for (int i = 0; i < kMaxUnits; ++i)
                if (units[i].ru_PunchCount > 0) first = false;
            if (first && !live) MarkRecordUndoCopy(vip);
            ++u->ru_PunchCount;
        }
    }
    u->ru_PunchEnd[ch] += frames;
    if ((BlockHolds(pos, frames, out) && p.rp_State == 2) || forcedOut) {
        u->ru_PunchEnd[ch] = u->ru_PunchStart[ch] - in + out;
        if (hooks.finishPunchTake) hooks.finishPunchTake(u, ch, live ? 1 : 0, 0);
        p.rp_State = 4;
        if (!live) PunchState &= ~0x48u;
        if (!AnyChannelPunchedIn(-1)) {
            LastPunchOut(vip);
            if (hooks.applyNextPunchRange) hooks.applyNextPunchRange(vip, pos + frames);
        }
        return 0;
    }
    if (p.rp_State == 2 && !(s.Flags3 & 0x10000000u) && hooks.updatePunchTakeObject)
        hooks.updatePunchTakeObject(u, ch, live ? 1 : 0);
    return 0;
}
