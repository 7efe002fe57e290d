#include "app/record/RecordTakeObjects.h"
#include "app/shell/MainFrame.h"

#include "app/shell/DocTemplate.h"
#include "app/record/RecordDialog.h"
#include "app/record/RecordPunchPoints.h"
#include "app/record/RecordRunWindows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/InsertWave.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/wave/OneTrackView.h"
#include "edit/markers/DisplaySections.h"
#include "edit/objects/ProjectLength.h"
#include "edit/commands/TakeList.h"
#include "engine/EngineSettings.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

namespace {

constexpr COLORREF kTakeFrameColour = 0xC0C0C0;

SampleInfo* Track(ProjektInfo* vip, int32_t index) {
    if (!vip || index < 0) return nullptr;
    SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
    while (t && index-- > 0) t = NextOf(t);
    return t;
}

int32_t Crossfade(const ProjektInfo* vip) { return vip ? PunchCrossfadeLength(vip, vip->pi_SampleRate) : 0; }

bool PunchRun() { return (GetEngineSettings().Flags & 0x4u) != 0; }

// A punch channel that is punched out or never punched in.
bool PunchChannelIdle(const AudioInUnit* u, int k) {
    return PunchRun() && (u->ru_Punch[k].rp_State == 4 || u->ru_Punch[k].rp_State == 1);
}

const std::string& CurrentTakeName(ProjektInfo* vip) {
    if (TakeName().empty()) UpdateTakeName(vip, 0);
    return TakeName();
}

// An object of the wave project's take span [begin, end) at the position on the track.
PlayListEntry* InsertTake(ProjektInfo* vip, ProjektInfo* wave, int32_t track, int32_t position, int32_t begin,
                          int32_t end, COLORREF colour, const char* name) {
    if (!vip || !wave || end <= begin) return nullptr;
    ProjektInfo* current = GI->gi_CurrentProject;
    MarkerListEntry* range = wave->pi_CurrentRange;
    const RangeInfo saved = wave->pi_RangeInfo;
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = begin;
    wave->pi_RangeInfo.ri_Right = end;
    GI->gi_CurrentProject = wave;
    PlayListEntry* o = InsertWaveObject(vip, position, track, kTakeFrameColour, colour, 0, name, 0, nullptr, 1, 0);
    GI->gi_CurrentProject = current;
    wave->pi_CurrentRange = range;
    wave->pi_RangeInfo = saved;
    if (o && vip->pi_Length < o->ple_EndZeit) ResizeProject(vip, o->ple_EndZeit);
    return o;
}

// The source frames an object may still reach beyond its end.
int32_t SourceRoom(PlayListEntry* o) {
    if (!o->ple_Source) return 0;
    const float stretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0f;
    const int32_t length = static_cast<int32_t>(o->ple_Source->pi_Length / stretch);
    return std::max(0, length - o->ple_SourceEnd);
}

// Cuts an object's beginning to `at` (with a crossfade: half before, fade-in xf).
void CutBeginning(ProjektInfo* vip, PlayListEntry* o, int32_t at, int32_t xf) {
    const int32_t start = xf > 0 ? at - xf / 2 : at;
    if (start > o->ple_StartZeit) TrimObjectStart(o, start - o->ple_StartZeit);
    if (xf > 0) {
        o->ple_FadeIn = xf;
        o->ple_Flags |= PLE_AUTOXFADE;
        const uint32_t words[2] = {static_cast<uint32_t>(vip->pi_CrossfadeOption), GetEngineSettings().Flags2};
        if (words[0] & 0x1) o->ple_Flags |= 0x2000000u;
        if (words[1] & 0x1) o->ple_Flags |= 0x4000000u;
        const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
        if (o->ple_FadeOut > length - o->ple_FadeIn) o->ple_FadeOut = std::max(0, length - o->ple_FadeIn);
    }
}

int16_t FreeGroupId(ProjektInfo* vip) {
    int32_t top = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) top = std::max<int32_t>(top, o->ple_Group);
    return static_cast<int16_t>(std::min<int32_t>(top + 1, INT16_MAX));
}

// With a crossfade, a take that starts before the end of the object ahead of it on its
// track is marked to crossfade with it.
void MarkTakeCrossfade(ProjektInfo* vip, int32_t track, PlayListEntry* o, int32_t xf) {
    SampleInfo* t = xf > 0 && o ? Track(vip, track) : nullptr;
    if (!t) return;
    const PlayListEntry* ahead = nullptr;
    for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p; p = NextOf(p))
        if (p != o && p->ple_Kind == PLE_OBJECT && p->ple_StartZeit <= o->ple_StartZeit &&
            (!ahead || p->ple_StartZeit >= ahead->ple_StartZeit))
            ahead = p;
    if (ahead && o->ple_StartZeit < ahead->ple_EndZeit) o->ple_Flags |= PLE_AUTOXFADE;
}

// The run's takes share one group (made once per run) when the project lets recording
// group its takes and live takes are refreshed often enough to be seen as one.
void JoinRunGroup(ProjektInfo* vip, PlayListEntry* o) {
    if (!o || (vip->pi_Flags & 0x2000000u) || GetEngineSettings().RecordRefresh <= 1) return;
    if (RecordGroupId == 0) RecordGroupId = FreeGroupId(vip);
    if (RecordGroupId) o->ple_Group = static_cast<uint16_t>(RecordGroupId);
}

int32_t RecordOffset(const AudioInUnit* u) { return u->ru_TakeOffset; }

// The time-code offset of the synchronisation in the samples of `pi`: original times
// of takes count from the time code at project position 0.
int64_t SyncOffset(const ProjektInfo* pi) { return SmpteOffsetSamples(pi); }

// The calendar time of the run's takes, taken at its first take; the objects and the
// stored ranges of the run carry it, so that the take manager finds a take's own range.
int32_t RunRecordTime(AudioInUnit* u) {
    if (!u->ru_RecordTime) u->ru_RecordTime = static_cast<int32_t>(plat::os::CurrentCTime());
    return u->ru_RecordTime;
}

// The take fields of a recorded object: its track, the run's time, the original
// position (-1 none).
void SetObjectTakeFields(PlayListEntry* o, int32_t track, int32_t time, int64_t original) {
    if (!o) return;
    SetObjectTakeTrack(o, track);
    SetObjectRecordTime(o, time);
    if (original >= 0) SetObjectOriginalTime(o, original);
}

// The take fields of a stored take range: original position, track and time.
void SetRangeTakeFields(MarkerListEntry* r, int64_t original, int32_t track, int32_t time) {
    if (!r) return;
    r->mle_Time = original;
    r->mle_Words[0] = track;
    SetTakeRecordTime(r, time);
}

int32_t TakePosition(AudioInUnit* u) {
    ProjektInfo* vip = u->ru_Projekt;
    AudioInUnit* input = vip ? GetInputUnit(vip) : nullptr;
    return input ? input->ru_StartOffset : u->ru_StartOffset;
}

// Samples per pixel of the current display section (at least 1).
int32_t DisplayUnit(ProjektInfo* vip) {
    const TrackDisplay* d = SectionDisplay(vip);
    if (!d || d->td_Width <= 0) return 1;
    return std::max(1, (d->td_VisibleEnd - d->td_VisibleStart) / d->td_Width);
}

bool RecordWindowOpen() { return GetRecordMultiWindow() != nullptr || RecordDialog != nullptr; }

// While the run records without playback, the current section follows the end of
// a live take that has left it: the end comes to a twelfth of the width before the
// right edge. Sections of a second or less stay where they are.
// A live take's track is marked for a redraw when one of its display sections shows
// where the take ended before or ends now: the growth is drawn at the next refresh.
void MarkLiveTakeTrack(SampleInfo* track, int32_t oldEnd, int32_t newEnd) {
    if (!track) return;
    for (const TrackDisplay& d : track->si_Displays) {
        const auto shows = [&](int32_t p) { return p >= d.td_VisibleStart && p <= d.td_VisibleEnd; };
        if (d.td_VisibleEnd > d.td_VisibleStart && (shows(oldEnd) || shows(newEnd))) {
            SetTrackRedraw(track, true, false);
            return;
        }
    }
}

void FollowLiveTake(ProjektInfo* vip, int32_t end) {
    const EngineSettings& s = GetEngineSettings();
    if (PlaybackActive || !RecordWindowOpen() || (s.Flags & 0x200u) || !(s.Flags & 0x1u)) return;
    TrackDisplay* d = SectionDisplay(vip);
    if (!d) return;
    const int32_t rate = vip->pi_SampleRate > 0 ? vip->pi_SampleRate : 44100;
    const int32_t width = d->td_VisibleEnd - d->td_VisibleStart;
    if (width <= rate) return;
    if (d->td_VisibleStart <= end && end <= d->td_VisibleEnd - width / 12) return;
    int64_t right = static_cast<int64_t>(end) - width / 12 + width;
    right = std::max<int64_t>(right, rate);
    if (right > vip->pi_Length) ResizeProject(vip, right);
    right = std::min<int64_t>(right, vip->pi_Length);
    d->td_VisibleEnd = static_cast<int32_t>(right);
    d->td_VisibleStart = static_cast<int32_t>(std::max<int64_t>(0, right - width));
    ApplyDisplayView(vip, CurrentSection(vip), 0, 0);
    UpdateDisplays(vip);
}

}  // namespace

PlayListEntry* FindObjectById(ProjektInfo* vip, int32_t id, SampleInfo** track) {
    if (track) *track = nullptr;
    if (!vip || id == 0) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Id == id) {
                if (track) *track = t;
                return o;
            }
    return nullptr;
}

void ClearTrackRange(ProjektInfo* vip, int32_t firstTrack, int32_t trackCount, int32_t pos, int32_t begin,
                     int32_t end) {
    if (!vip) return;
    if (end <= begin) end = begin + 1;
    const int32_t takeEnd = pos - begin + end;
    const int32_t xf = Crossfade(vip);
    SampleInfo* t = Track(vip, firstTrack);
    for (int32_t n = 0; t && n < trackCount; ++n, t = NextOf(t)) {
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o;) {
            PlayListEntry* next = NextOf(o);
            if (o->ple_Kind != PLE_OBJECT || (o->ple_Word2 & kTakeLive) || o->ple_EndZeit <= pos) {
                o = next;
                continue;
            }
            if (o->ple_StartZeit >= takeEnd + xf) break;  // later objects stay
            PlayListEntry* right = o;
            if (o->ple_StartZeit < pos - xf) {
                // Reaching into the take from before: the part before the take stays.
                right = nullptr;
                if (o->ple_EndZeit > takeEnd) right = SplitObjectAt(t, o, pos);
                else if (o->ple_EndZeit > pos) TrimObjectEnd(o, pos - o->ple_EndZeit, 0);
                o->ple_FadeOut = 0;
                if (xf > 0) {
                    const int32_t more = std::min(xf / 2, SourceRoom(o));
                    if (more > 0) TrimObjectEnd(o, more, 0);
                    o->ple_FadeOut = 2 * more;
                }
                if (right) next = NextOf(right);
            }
            if (right) {
                if (right->ple_EndZeit > takeEnd + xf) {
                    CutBeginning(vip, right, takeEnd, xf);
                } else {
                    DeleteTrackObject(t, right);
                }
            }
            o = next;
        }
    }
}

void CreateLiveTakes(AudioInUnit* u, PlayListEntry** object0, PlayListEntry** object1) {
    if (object0) *object0 = nullptr;
    if (object1) *object1 = nullptr;
    ProjektInfo* vip = u->ru_Projekt;
    if (!vip || !(GetEngineSettings().Flags & 0x400u)) return;
    u->ru_NextTake = std::max(u->ru_NextTake, HighestTakeNumber(vip, 0));
    const int32_t offset = RecordOffset(u);
    const int32_t pos = TakePosition(u);
    const int32_t xf = Crossfade(vip);
    for (int k = 0; k < 2; ++k) {
        ProjektInfo* wave = u->ru_Wave[k];
        if (!u->ru_Record[k] || !wave || PunchChannelIdle(u, k)) continue;
        // A channel whose live object exists keeps it: the other channel's object may
        // come a refresh later (its file grows on its own), and a second object here
        // would leave the first one behind on the track.
        if (FindObjectById(vip, u->ru_LiveId[k], nullptr)) continue;
        int32_t begin = u->ru_StartSamples[k] + offset, end = static_cast<int32_t>(u->ru_Samples[k]);
        if (PunchRun()) {
            begin = u->ru_PunchStart[k] + offset;
            end = std::min<int32_t>(u->ru_PunchEnd[k] + offset, static_cast<int32_t>(u->ru_Samples[k]));
        }
        end = std::min(end, wave->pi_Length);
        if (begin >= end) continue;
        ClearTrackRange(vip, u->ru_Track[k], wave->pi_Mode, pos + xf / 2, begin + xf / 2, end - xf / 2);
        const COLORREF colour = TakeColour(u->ru_Track[k] % 4, u->ru_Track[k] % 16);
        PlayListEntry* o = InsertTake(vip, wave, u->ru_Track[k], pos, begin, end, colour, CurrentTakeName(vip).c_str());
        if (!o) continue;
        SetObjectTakeFields(o, u->ru_Track[k], RunRecordTime(u), -1);
        MarkTakeCrossfade(vip, u->ru_Track[k], o, xf);
        u->ru_LiveId[k] = o->ple_Id;
        MarkLiveTakeTrack(GetTrackByIndex(vip, u->ru_Track[k]), o->ple_StartZeit, o->ple_EndZeit);
        if (k == 0 && object0) *object0 = o;
        if (k == 1 && object1) *object1 = o;
    }
}

void UpdateLiveTakes(ProjektInfo* vip, AudioInUnit* u, int32_t length) {
    const EngineSettings& s = GetEngineSettings();
    const int32_t pos = TakePosition(u);
    const int32_t xf = Crossfade(vip);
    for (int k = 0; k < 2; ++k) {
        if (!u->ru_Record[k] || !u->ru_Wave[k]) continue;
        SampleInfo* track = nullptr;
        PlayListEntry* o = FindObjectById(vip, u->ru_LiveId[k], &track);
        if (!o) {
            PlayListEntry* made[2] = {nullptr, nullptr};
            CreateLiveTakes(u, &made[0], &made[1]);
            for (PlayListEntry* m : made)
                if (m) {
                    m->ple_Word2 |= kTakeLive;
                    JoinRunGroup(vip, m);
                }
            return;
        }
        o->ple_Word2 |= kTakeLive;
        const float stretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0f;
        const int32_t sourceEnd = static_cast<int32_t>(
            std::min<int64_t>(static_cast<int64_t>(u->ru_StartSamples[k]) + RecordOffset(u) + length, u->ru_Wave[k]->pi_Length) /
            stretch);
        int32_t growth = sourceEnd - o->ple_SourceEnd;
        // Recording while the project plays: the take stays clear of the play position.
        if (Recording && (s.Flags & 0x200u) && PlaybackActive &&
            vip->pi_RangeInfo.ri_Left == vip->pi_RangeInfo.ri_Right) {
            const int32_t limit = GetPlayPosition(vip) - 100 - DisplayUnit(vip);
            growth = std::min(growth, limit - o->ple_EndZeit);
        }
        if (growth <= 0) {
            FollowLiveTake(vip, o->ple_EndZeit);
            continue;
        }
        ClearTrackRange(vip, u->ru_Track[k], 1, o->ple_EndZeit, 0, growth - xf / 2);
        const int32_t oldEnd = o->ple_EndZeit;
        TrimObjectEnd(o, growth, 0);
        MarkLiveTakeTrack(track, oldEnd, o->ple_EndZeit);
        if (o->ple_StartZeit != pos) {
            o->ple_Word2 |= kTakeMoved;
            RecordTakesIntact = 0;
        }
        if (vip->pi_Length < o->ple_EndZeit) ResizeProject(vip, static_cast<int64_t>(o->ple_EndZeit) + 60 * vip->pi_SampleRate);
        FollowLiveTake(vip, o->ple_EndZeit);
    }
}

void RefreshLiveTakes(ProjektInfo* vip) {
    if ((GetEngineSettings().Flags & 0x4u) || !vip || vip->pi_Kind != 2 || (vip->pi_Flags & PF_ONEWAVEVIEW)) return;
    AudioInUnit* units = GetAudioInUnits();
    int64_t length = -1;
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioInUnit& u = units[i];
        if (u.ru_Projekt != vip) continue;
        for (int k = 0; k < 2; ++k)
            if (u.ru_Record[k] && u.ru_Wave[k]) {
                const int64_t n = static_cast<int64_t>(u.ru_Samples[k]) - u.ru_StartSamples[k];
                length = length < 0 ? n : std::min(length, n);
            }
    }
    if (length < 0) return;
    for (int i = 0; i < kMaxUnits; ++i) {
        AudioInUnit& u = units[i];
        if (u.ru_Projekt != vip) continue;
        u.ru_Flags &= ~0x4u;
        if (u.ru_Record[0] || u.ru_Record[1]) UpdateLiveTakes(vip, &u, static_cast<int32_t>(length));
    }
    // The tracks whose takes grew in sight are drawn again (only those), so that the
    // take's waveform grows on the screen while it records.
    if (IsMainThread() && vip->pi_View) {
        RedrawPendingTracks(vip, 1);
        ClearTrackRedrawFlags(vip);
    }
}

namespace {

// The punch take's object: made at the first call, grown to the take at the others.
// With cutAtPlay, while the project plays, the object ends just before the play
// position when the take reaches past it.
void PunchTakeObject(AudioInUnit* u, int ch, bool cutAtPlay, bool live) {
    ProjektInfo* vip = u->ru_Projekt;
    ProjektInfo* wave = u->ru_Wave[ch];
    if (!wave) return;
    const EngineSettings& s = GetEngineSettings();
    u->ru_NextTake = 1 + std::max(HighestTakeNumber(wave, 0), (s.Flags & 0x400u) ? HighestTakeNumber(vip, 0) : 0);
    const int32_t xf = Crossfade(vip);
    const int32_t pos = u->ru_StartOffset;
    const int32_t begin = u->ru_PunchStart[ch];
    int32_t end = u->ru_PunchEnd[ch];
    if (cutAtPlay && vip && PlaybackActive) {
        const int32_t play = GetPlayPosition(vip);
        if (play >= 0 && play <= pos + (end - begin)) end = begin - pos - 1 + play;
    }
    const int32_t length = end - begin;
    if (!(s.Flags & 0x400u) || !vip || length <= 0) return;
    PlayListEntry* o = FindObjectById(vip, u->ru_LiveId[ch], nullptr);
    if (!o) {
        ClearTrackRange(vip, u->ru_Track[ch], 1, pos + xf / 2, begin + xf / 2, end - xf / 2);
        const COLORREF colour = TakeColour(u->ru_Track[ch] % 4, u->ru_Track[ch] % 16);
        o = InsertTake(vip, wave, u->ru_Track[ch], pos, begin, end, colour, "");
        if (!o) return;
        SetObjectTakeFields(o, u->ru_Track[ch], RunRecordTime(u), pos + SyncOffset(vip));
        o->ple_Word2 |= kTakeLive | kTakeFinished;
        MarkTakeCrossfade(vip, u->ru_Track[ch], o, xf);
        if (!live) JoinRunGroup(vip, o);
        u->ru_LiveId[ch] = o->ple_Id;
        return;
    }
    const int32_t grow = length - (o->ple_EndZeit - o->ple_StartZeit);
    if (grow <= 0) return;
    ClearTrackRange(vip, u->ru_Track[ch], 1, o->ple_EndZeit, 0, grow - xf / 2);
    TrimObjectEnd(o, grow, 0);
    if (vip->pi_Length < o->ple_EndZeit) ResizeProject(vip, o->ple_EndZeit);
}

// Whether another object of the track lies over `at`, the end of a take; its loop
// length goes to *loop when it is a loop object. A take still recording has no end
// yet: it takes the track from its start on (when it grows it clears its track).
bool TrackTakenAt(SampleInfo* t, const PlayListEntry* take, int32_t at, int32_t* loop) {
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        if (o == take || o->ple_Kind != PLE_OBJECT || o->ple_StartZeit >= at) continue;
        if ((o->ple_Word2 & kTakeLive) || at <= o->ple_EndZeit) {
            if (ple_Looped(o) && ple_LoopEnd(o) > ple_LoopStart(o) && *loop == 0)
                *loop = ple_LoopEnd(o) - ple_LoopStart(o);
            return true;
        }
    }
    return false;
}

// Where a take of the space punch goes: the first track from the current one on that
// is free at the take's end (-1 when every one is taken). *loop gets the loop length
// of the first loop object passed on the way (0 none).
int32_t SpacePunchTrack(ProjektInfo* vip, const PlayListEntry* take, int32_t takeEnd, int32_t* loop) {
    *loop = 0;
    int32_t index = GetCurrentTrackIndex(vip);
    for (SampleInfo* t = Track(vip, index); t; t = NextOf(t), ++index)
        if (!TrackTakenAt(t, take, takeEnd, loop)) return index;
    return -1;
}

// Moves an object from its track to the track with the index, in position order.
void MoveObjectToTrack(ProjektInfo* vip, PlayListEntry* o, int32_t index) {
    SampleInfo* source = nullptr;
    if (!FindObjectById(vip, o->ple_Id, &source)) return;
    SampleInfo* target = Track(vip, index);
    if (!source || !target || source == target) return;
    {
        ListAccess la(1);
        if (la.Failed()) return;
        RemoveNode(&o->node, &source->si_Objects);
        InsertObjectSorted(o, target);
    }
    SetTrackRedraw(source, true, false);
    SetTrackRedraw(target, true, false);
}

// A take laid out as a loop: its whole source span loops (cut down to whole loops of
// `loop` samples when a loop length is given and the span holds one), and the object
// reaches the project end.
void LoopToProjectEnd(ProjektInfo* vip, PlayListEntry* o, int32_t loop) {
    int32_t span = o->ple_SourceEnd - o->ple_SourceStart;
    if (loop > 0 && span >= loop) span -= span % loop;
    if (span <= 0) return;
    ple_LoopStart(o) = o->ple_SourceStart;
    ple_LoopEnd(o) = o->ple_SourceStart + span;
    UpdateLoopGeometry(o);
    o->ple_Flags |= PLE_LOOP;
    o->ple_Word2 &= ~kTakeFinished;
    if (o->ple_EndZeit < vip->pi_Length) TrimObjectEnd(o, vip->pi_Length - o->ple_EndZeit, 0);
}

}  // namespace

void UpdatePunchTakeObject(AudioInUnit* u, int ch, int live) { PunchTakeObject(u, ch, true, live != 0); }

void FinishPunchTake(AudioInUnit* u, int ch, int live, int trimToSource) {
    PunchTakeObject(u, ch, false, live != 0);
    ProjektInfo* vip = u->ru_Projekt;
    ProjektInfo* wave = u->ru_Wave[ch];
    if (!wave) return;
    const int32_t xf = Crossfade(vip);
    std::string name;
    if (vip) {
        name = CurrentTakeName(vip);
        UpdateTakeName(vip, 1);
    } else {
        name = "Take" + std::to_string(u->ru_NextTake);
    }
    const int32_t begin = u->ru_PunchStart[ch], end = u->ru_PunchEnd[ch];
    RangeRequest cursor;
    cursor.rr_Start = begin;
    cursor.rr_Name = name.c_str();
    cursor.rr_Mode = 1;
    NewCursorEntry(wave, cursor, 0);
    RangeRequest range;
    range.rr_Start = begin;
    range.rr_End = end;
    range.rr_Name = name.c_str();
    range.rr_Mode = 1;
    MarkerListEntry* r = NewRangeEntry(wave, range);
    if (r) r->mle_Flags |= 0x200u;
    if (!vip || !(GetEngineSettings().Flags & 0x400u) || end <= begin) {
        u->ru_LiveId[ch] = 0;
        return;
    }
    const int32_t pos = u->ru_StartOffset;
    const int64_t origin = pos + SyncOffset(vip);
    const int32_t time = RunRecordTime(u);
    PlayListEntry* o = FindObjectById(vip, u->ru_LiveId[ch], nullptr);
    // With the space punch the take goes to the first track from the current one on
    // that is free at its end.
    const bool space = IsSpacePunchArmed() != 0;
    int32_t track = u->ru_Track[ch], loop = 0;
    if (space) {
        const int32_t free = SpacePunchTrack(vip, o, o ? o->ple_EndZeit : pos + end - begin, &loop);
        if (free >= 0) track = free;
    }
    if (r) {
        r->mle_Flags |= 0x10000u;
        SetRangeTakeFields(r, origin, track, time);
    }
    if (o) {
        if (trimToSource) {
            const float stretch = o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0f;
            const int32_t limit = static_cast<int32_t>(o->ple_Source->pi_Length / stretch);
            if (o->ple_SourceEnd > limit) TrimObjectEnd(o, limit - o->ple_SourceEnd, 0);
        }
        o->ple_FadeIn = std::max(o->ple_FadeIn, xf);
        o->ple_FadeOut = std::max(o->ple_FadeOut, xf);
        MoveObjectToTrack(vip, o, track);
    } else {
        ClearTrackRange(vip, track, 1, pos + xf / 2, begin + xf / 2, end - xf / 2);
        o = InsertTake(vip, wave, track, pos, begin, end, TakeColour(track % 4, track % 16), "");
    }
    if (o) {
        SetObjectTakeFields(o, track, time, origin);
        o->ple_Word2 &= ~kTakeLive;
        if (!space) {
            o->ple_Word2 |= kTakeFinished;
        } else if ((vip->pi_CdWord & 0x8) && o->ple_EndZeit < vip->pi_Length) {
            LoopToProjectEnd(vip, o, loop);
            // The next take goes to the next track; after the last one a new track is
            // asked for (the record dialog adds it between takes), so that the next take
            // does not clear this one.
            if (track + 1 < vip->pi_Mode) SetCurrentTrack(vip, track + 1, -1, 1);
            else vip->pi_Flags |= kProjectTracksPending;
        }
    }
    u->ru_LiveId[ch] = 0;
}

PlayListEntry* FinishTakeObjects(AudioInUnit* u, int keep, int32_t lengthLimit, PlayListEntry** object0,
                                 PlayListEntry** object1) {
    if (object0) *object0 = nullptr;
    if (object1) *object1 = nullptr;
    ProjektInfo* vip = u->ru_Projekt;
    const EngineSettings& s = GetEngineSettings();
    if (!vip || !(s.Flags & 0x400u)) return nullptr;
    if (!keep) {
        // The live objects go; so do the take markers of the run.
        for (int k = 0; k < 2; ++k) {
            SampleInfo* track = nullptr;
            if (PlayListEntry* o = FindObjectById(vip, u->ru_LiveId[k], &track)) DeleteTrackObject(track, o);
            u->ru_LiveId[k] = 0;
        }
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); m;) {
            MarkerListEntry* next = NextOf(m);
            if (m->mle_Flags & 0x40u) DeleteCursorEntry(vip, m, 0);
            m = next;
        }
        ClearObjectFlag20(vip);
        return nullptr;
    }
    const int32_t pos = TakePosition(u);
    const int32_t xf = Crossfade(vip);
    const int32_t offset = RecordOffset(u);
    const std::string take = CurrentTakeName(vip);
    SampleInfo* firstTrack = Track(vip, u->ru_Track[0]);
    const int32_t counter = (u->ru_Record[0] ? u->ru_Track[0] : u->ru_Track[1]) % 16;
    const COLORREF colour = TakeColour(counter % 4, counter);
    (void)firstTrack;
    PlayListEntry* last = nullptr;
    int32_t lastLength = 0;
    for (int k = 0; k < 2; ++k) {
        ProjektInfo* wave = u->ru_Wave[k];
        if (!u->ru_Record[k] || !wave) continue;
        if (PunchRun()) {
            if (!PunchChannelIdle(u, k)) {
                u->ru_Punch[k].rp_Flags |= 0x4000u;
                FinishPunchTake(u, k, 0, 1);
            }
            continue;
        }
        const int32_t begin = u->ru_StartSamples[k] + offset;
        int32_t length = static_cast<int32_t>(u->ru_Samples[k]) - begin;
        if (lengthLimit > 0) length = std::min(length, lengthLimit);
        if (length <= 0) continue;
        // The take in the wave project: a cursor at its begin and a stored range.
        RangeRequest cursor;
        cursor.rr_Start = begin;
        cursor.rr_Name = take.c_str();
        cursor.rr_Mode = 1;
        NewCursorEntry(wave, cursor, 0);
        RangeRequest range;
        range.rr_Start = begin;
        range.rr_End = begin + length;
        range.rr_Name = take.c_str();
        range.rr_Mode = 1;
        if (MarkerListEntry* r = NewRangeEntry(wave, range)) {
            r->mle_Flags |= 0x200u;
            // The original position counts in the wave project's samples.
            const int64_t original = wave->pi_SampleRate != vip->pi_SampleRate && vip->pi_SampleRate > 0
                                         ? static_cast<int64_t>(static_cast<double>(pos) * wave->pi_SampleRate /
                                                                vip->pi_SampleRate)
                                         : pos;
            SetRangeTakeFields(r, original + SyncOffset(wave), u->ru_Track[k], RunRecordTime(u));
        }
        SampleInfo* track = nullptr;
        PlayListEntry* o = FindObjectById(vip, u->ru_LiveId[k], &track);
        const int32_t objectLength = wave->pi_SampleRate != vip->pi_SampleRate && wave->pi_SampleRate > 0
                                         ? static_cast<int32_t>(static_cast<int64_t>(length) * vip->pi_SampleRate /
                                                                wave->pi_SampleRate)
                                         : length;
        if (o && o->ple_StartZeit == pos && !(o->ple_Word2 & kTakeMoved)) {
            const int32_t change = objectLength - (o->ple_EndZeit - o->ple_StartZeit);
            if (change) TrimObjectEnd(o, change, 0);
        } else {
            if (o) DeleteTrackObject(track, o);
            ClearTrackRange(vip, u->ru_Track[k], 1, pos + xf / 2, begin + xf / 2, begin + length - xf / 2);
            o = InsertTake(vip, wave, u->ru_Track[k], pos, begin, begin + length, colour, take.c_str());
            SetObjectTakeFields(o, u->ru_Track[k], RunRecordTime(u), -1);
        }
        u->ru_LiveId[k] = 0;
        if (!o) continue;
        o->ple_Word2 = (o->ple_Word2 & ~kTakeLive) | kTakeFinished;
        if (vip->pi_Length < o->ple_EndZeit) ResizeProject(vip, o->ple_EndZeit);
        if (k == 0 && object0) *object0 = o;
        if (k == 1 && object1) *object1 = o;
        last = o;
        lastLength = objectLength;
    }
    if (last) {
        u->ru_TakesEnd = pos + lastLength;
        u->ru_TakeColour = NextTakeColour(u->ru_TakeColour);
        // Outside punch and record-while-playing runs the take is also marked in the
        // arrangement: a cursor at its position and a stored range to the end of the objects.
        ProjektInfo* firstWave = u->ru_Record[0] ? u->ru_Wave[0] : nullptr;
        if (!(s.Flags & 0x204u) && (!firstWave || firstWave->pi_Mode <= vip->pi_Mode)) {
            RangeRequest cursor;
            cursor.rr_Start = pos;
            cursor.rr_Name = take.c_str();
            cursor.rr_Mode = 1;
            NewCursorEntry(vip, cursor, 0);
            int32_t objectsEnd = pos + lastLength;
            for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Kind == PLE_OBJECT) objectsEnd = std::max(objectsEnd, o->ple_EndZeit);
            RangeRequest range;
            range.rr_Start = pos;
            range.rr_End = objectsEnd;
            range.rr_Name = take.c_str();
            range.rr_Mode = 1;
            if (MarkerListEntry* r = NewRangeEntry(vip, range)) r->mle_Flags |= 0x200u;
        }
    }
    ++vip->pi_ChangeCount;
    ShowRecordedProject(vip);
    for (int k = 0; k < 2; ++k)
        if (u->ru_Record[k] && u->ru_Wave[k] && u->ru_Wave[k]->pi_Window) UpdateProjectWindow(u->ru_Wave[k], 0);
    ClearObjectFlag20(vip);
    return last;
}

void ShowRecordedProject(ProjektInfo* pi) {
    if (!pi || !IsKnownProjekt(pi, 3)) return;
    auto frame = static_cast<plat::win::HWND>(pi->pi_Window);
    if (!frame) {
        if (pi->pi_Kind == 2) OpenProjectWindowFor(pi);
        return;
    }
    if (plat::win::IsIconic(frame)) plat::win::ShowWindow(frame, plat::win::SW_RESTORE);
    if (pi->pi_Kind == 1) UpdateProjectWindow(pi, 0);
}

void ClearObjectFlag20(ProjektInfo* vip) {
    if (!vip) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            o->ple_Word2 &= ~kTakeFinished;
}

void InstallRecordTakeObjectHooks() {
    RecordTakeHooks& h = GetRecordTakeHooks();
    h.refreshLiveTakes = RefreshLiveTakes;
    h.updatePunchTakeObject = UpdatePunchTakeObject;
    h.finishPunchTake = FinishPunchTake;
    h.finishTakeObjects = FinishTakeObjects;
}
