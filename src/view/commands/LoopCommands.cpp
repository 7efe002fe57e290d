// Loops and beat snapping of the document.
#include "view/commands/LoopCommands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/destructive/RangeCommands.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "view/commands/EditRules.h"
#include "view/arrangement/ViewState.h"

// Works on marked ranges in two ways: rendering a loop into the samples, or switching loops on
// arrangement objects. FindLoopLeadIn picks the material ahead of a range, and BuildPhysicalLoop
// copies it to the clip and crossfades it at the range's end; given a view, it calls itself on the
// shown wave. BuildLoopObject walks the tracks and passes the selected objects to SwitchLoopOn or
// SwitchLoopOff, the direction being fixed beforehand by one reference object. SnapToBeatGrid
// stands apart and only computes a position.
int32_t FindLoopLeadIn(ProjektInfo* pi, int32_t s, int32_t e) {
    const int32_t len = e - s;
    const int32_t floor = std::max(0, s - len);
    int32_t best = -1;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Start > floor && m->mle_Start < s && m->mle_Start > best) best = m->mle_Start;
    return best >= 0 ? best : std::max(0, s - len / 2);
}

int BuildPhysicalLoop(ProjektInfo* pi) {
    if (IsWaveView(pi) && pi->pi_ShownWave) {
        // The view shows its wave project one to one: the loop is built there.
        ProjektInfo* wave = pi->pi_ShownWave;
        // The wave's own range is borrowed for the inner call and put back whether or not that
        // succeeds.
        const RangeInfo keep = wave->pi_RangeInfo;
        wave->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Left;
        wave->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Right;
        const int ok = BuildPhysicalLoop(wave);
        wave->pi_RangeInfo = keep;
        if (ok) {
            pi->pi_ChangeCount++;
            UpdateProjectWindow(pi, 0);
            CreateUndoProjekt(pi, 592, 0, 0);
        }
        return ok;
    }
    if (!pi || !CheckPhysicalProjectWritable(pi)) return 0;
    KeepRunning = 1;
    if (ViewHooks& vh = GetViewHooks(); vh.stopPlay && vh.isPlaying && vh.isPlaying()) vh.stopPlay();
    RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        r.ri_Left = 0;
        r.ri_Right = pi->pi_Length;
        r.ri_StartChannel = 0;
        r.ri_EndChannel = TrackCount(pi) - 1;
    }
    const int32_t s = std::min(r.ri_Left, r.ri_Right), e = std::max(r.ri_Left, r.ri_Right);
    // Stored after an empty range was widened, so the restore below brings back the widened range.
    // r refers to the live range, which the next steps redirect.
    pi->pi_StoredRanges[1] = r;
    const int32_t p = FindLoopLeadIn(pi, s, e);
    // CopyRangeToClip takes its range from the project, so the lead-in must be the live range
    // first. For 1000 to 1400 without a marker, 800 to 1000 is copied and then crossfaded at 1400.
    r.ri_Left = p;
    r.ri_Right = s;
    int ok = 1;
    // A range that starts at 0 has no lead-in: p equals s, both steps are skipped and the result
    // stays 1.
    if (p < s) {
        ok = CopyRangeToClip(pi);
        if (ok && KeepRunning) {
            r.ri_Left = r.ri_Right = e;
            ok = CrossfadeWithClip(pi, e, e);
        }
    }
    pi->pi_RangeInfo = pi->pi_StoredRanges[1];
    KeepRunning = 1;
    UpdateProjectWindow(pi, 0);
    return ok;
}

namespace {
// The loop of one selected object over [a, b) in the arrangement; 0 and a message
// when the window lies outside the object or beyond its source.
int SwitchLoopOn(PlayListEntry* o, int32_t a, int32_t b) {
    if (a == b) {
        a = o->ple_StartZeit;
        b = o->ple_EndZeit;
    }
    if (a < o->ple_StartZeit || b > o->ple_EndZeit) {
        ShowMessageRes(21382, 0);
        return 0;
    }
    const float stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0f;
    // Source positions of an object count at its own speed: 88200 source samples at stretch 2 give
    // a limit of 44100.
    const double sourceLength = GetObjectSourceLength(o) / static_cast<double>(stretch);
    if (o->ple_SourceStart + (b - o->ple_StartZeit) > sourceLength) {
        ShowMessageRes(21383, 0);
        return 0;
    }
    // Loop points are source positions, not arrangement positions. An object at 1000 with source
    // start 500 and a range of 1200 to 1600 loops 700 to 1100.
    ple_LoopStart(o) = o->ple_SourceStart + a - o->ple_StartZeit;
    ple_LoopEnd(o) = o->ple_SourceStart + b - o->ple_StartZeit;
    UpdateLoopGeometry(o);
    o->ple_Flags |= PLE_LOOP;
    return 1;
}

void SwitchLoopOff(PlayListEntry* o) {
    o->ple_Flags &= ~PLE_LOOP;
    const float stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0f;
    const int32_t sourceLength = static_cast<int32_t>(GetObjectSourceLength(o) / stretch);
    const int32_t c = std::min(ple_LoopEnd(o), sourceLength);
    const int32_t loop = ple_LoopEnd(o) - ple_LoopStart(o);
    int32_t& offset = o->ple_SourceStart;
    // A start at or past the loop's end goes back by whole loop lengths, which keeps its phase:
    // with a loop of 700 to 1100, 1900 becomes 700. The test for a positive length keeps the while
    // loop from running forever.
    if (offset >= c && loop > 0) {
        while (offset >= c) offset -= loop;
        if (offset < 0) offset = 0;
    }
    const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
    // Without repeats the source alone must fill the object. If enough is left, only the source
    // end moves; otherwise the object is shortened to end where the loop ended, so 2000 samples
    // from offset 500 with c at 1100 shrink to 600.
    if (sourceLength - offset >= length) {
        o->ple_SourceEnd = o->ple_EndZeit + offset - o->ple_StartZeit;
    } else if (c - offset < length && offset < c) {
        o->ple_SourceEnd = c;
        o->ple_EndZeit = o->ple_StartZeit + c - offset;
        const int32_t now = o->ple_EndZeit - o->ple_StartZeit;
        if (o->ple_FadeOut > now) o->ple_FadeOut = 0;
        if (o->ple_FadeIn > now) o->ple_FadeIn = 0;
    }
    UpdateObjectGeometry(o, 0x33, 0x20000);
}
}  // namespace

int BuildLoopObject(ProjektInfo* pi, PlayListEntry* object) {
    if (!pi) return 0;
    PlayListEntry* ref = object ? object : GetLastSelectedObject(pi, 1);
    if (!ref) return 0;
    // Read once before the walk, so a mixed selection goes one way even when the reference object
    // itself is switched during it.
    const bool on = ple_Looped(ref);
    const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int changed = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        bool trackChanged = false;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            if (!on) {
                // The first refused object ends the command. Objects switched before it keep their
                // loops, so their track is still marked for redraw and the result reports them.
                if (!SwitchLoopOn(o, a, b)) {
                    if (trackChanged) SetTrackRedraw(t, true, false);
                    RedrawPendingTracks(pi, 0);
                    return changed;
                }
            } else {
                if (!ple_Looped(o)) continue;
                SwitchLoopOff(o);
            }
            trackChanged = true;
            changed = 1;
        }
        if (trackChanged) SetTrackRedraw(t, true, false);
    }
    RedrawPendingTracks(pi, 0);
    return changed;
}

double SnapToBeatGrid(ProjektInfo* pi, PlayListEntry* object, double position) {
    double rate = pi ? pi->pi_SampleRate : 44100;
    double tempo = pi ? pi->pi_Tempo : 0;
    if (object) {
        float objectTempo = 0;
        std::memcpy(&objectTempo, &object->ple_Words7[0], sizeof objectTempo);
        if (objectTempo > 1) tempo = objectTempo;
    }
    // Written as negated comparisons so that a NaN is turned away too, before the divisions.
    if (!(tempo > 1) || !(rate > 1)) return position;
    const double beat = rate * 60.0 / tempo;
    const double perBar = pi && pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
    // The grid step is a beat divided by the meter's numerator. At 44100 Hz, tempo 120 and
    // numerator 4 it is 5512.5 samples: 11024.6 moves to 11025, while 11000 is too far away and is
    // returned unchanged.
    const double grid = beat * std::floor(perBar * position / beat + 0.5) / perBar;
    return std::fabs(grid - position) < 1.0 ? grid : position;
}
