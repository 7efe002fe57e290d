// Track commands of a virtual project: new tracks and busses, deleting tracks, the
// track pairs and the implicit solo mute.
#include "view/editing/ClipCommands.h"
#include "view/editing/MixDefaults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/devices/OutputDevices.h"
#include "audio/sync/SyncState.h"
#include "edit/objects/ObjectModes.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/EditRules.h"
#include "view/arrangement/ViewState.h"

// The storage layer's channel records of a multi-output track (ProjectChunks).
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {
SampleInfo* TrackNo(ProjektInfo* pi, int32_t i) {
    int32_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++k)
        if (k == i) return t;
    return nullptr;
}

void Renumber(ProjektInfo* pi) {
    int32_t n = 1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackNumber = n++;
}

// The range's track span, or the current track alone.
void TrackSpan(ProjektInfo* pi, int32_t* first, int32_t* last) {
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_StartChannel >= 0) {
        *first = r.ri_StartChannel;
        *last = std::max(r.ri_EndChannel, r.ri_StartChannel);
    } else {
        *first = *last = GetCurrentTrackIndex(pi);
    }
    *last = std::min(*last, TrackCount(pi) - 1);
}

void CloseMixerStrips(ProjektInfo* pi) {
    if (auto f = GetEditCommandHooks().closeMixerStrips) f(pi);
}
void BuildMixerStrips(ProjektInfo* pi) {
    if (auto f = GetEditCommandHooks().buildMixerStrips) f(pi);
}

int32_t CountTracksWithBusFlags(ProjektInfo* pi, uint32_t bits) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_BusFlags & bits) ++n;
    return n;
}
constexpr int32_t kMaxBusses = 999;
}  // namespace

int32_t EditRippleMode(ProjektInfo* pi) {
    if (IsWaveView(pi)) return OM_LINK_ALL;
    return GetObjectMode(pi);
}

SampleInfo* DuplicateTrackRecord(ProjektInfo* pi, SampleInfo* model, int32_t index) {
    if (!pi) return nullptr;
    SampleRequest r{};
    r.sr_Length = 10;
    r.sr_Bits = model ? model->si_Bits : 16;
    r.sr_Flags = model ? (model->si_Flags & (SF_RAM | SF_STEREO | SF_MONO | SF_MIDI)) : SF_RAM;
    if (!(r.sr_Flags & (SF_RAM | SF_FILE))) r.sr_Flags |= SF_RAM;
    r.sr_Kind = 2;
    r.sr_Tracks = 1;
    SampleInfo* si = CreateSample(pi, &r, nullptr, 0);
    if (!si) return nullptr;
    si->si_Objects = 0;
    si->si_Rate = pi->pi_SampleRate;
    InitNewTrackChannel(si);
    char number[16];
    std::snprintf(number, sizeof number, "S%1x", static_cast<unsigned>(index));
    const std::string name = std::string(pi->pi_Folder) + number;
    std::snprintf(si->si_RecordFileName, sizeof si->si_RecordFileName, "%.250s", name.c_str());
    if (model) {
        std::memcpy(si->si_MidiSettings, model->si_MidiSettings, sizeof si->si_MidiSettings);
        std::memcpy(si->si_Displays, model->si_Displays, sizeof si->si_Displays);
        si->si_TrackWords[0] = model->si_TrackWords[0];
    }
    return si;
}

void UpdateTrackPairsAndSoloMute(ProjektInfo* pi) {
    if (!pi) return;
    // The list lock before the first change: without it the tracks stay as they are.
    ListAccess la(1);
    if (la.Failed()) return;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (first && (first->si_Flags & SF_MONO) && (TrackCount(pi) & 1)) {
        if (SampleInfo* extra = DuplicateTrackRecord(pi, first, TrackCount(pi))) {
            AddTail(&pi->pi_TrackList, &extra->node, &pi->pi_Mode);
            Renumber(pi);
            NameTrack(pi, extra, TrackCount(pi) - 1, 1);
        }
    }
    int32_t i = 0;
    bool anySolo = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        t->si_Flags = (t->si_Flags & ~(SF_LEFT | SF_RIGHT)) | ((i & 1) ? SF_RIGHT : SF_LEFT);
        anySolo |= (t->si_TrackFlags & TRK_SOLO) != 0;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (anySolo && !(t->si_TrackFlags & TRK_SOLO))
            t->si_TrackFlags |= TRK_MUTED_BY_SOLO;
        else
            t->si_TrackFlags &= ~TRK_MUTED_BY_SOLO;
    }
}

SampleInfo* InsertNewTracks(ProjektInfo* pi, uint32_t flags, int32_t count, int32_t surroundLink) {
    if (!pi || !IsVirtualProject(pi) || IsWaveView(pi)) return nullptr;
    const int32_t tracks = TrackCount(pi);
    if (flags & INT_FRONT) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        count = first && (first->si_Flags & SF_MONO) ? 2 : 1;
    }
    if (count < 1) return nullptr;
    const uint32_t busBits = flags & (INT_SUBMIX | INT_AUX);
    if (tracks + count > kMaxTracks || (busBits && CountTracksWithBusFlags(pi, busBits) + count > kMaxBusses)) {
        char text[200];
        std::snprintf(text, sizeof text, LoadResString(625, "%v supports a maximum of %d tracks!"), kMaxTracks);
        ShowMessage(text, 0);
        return nullptr;
    }
    CloseMixerStrips(pi);
    // The tracks are made and filled under the list lock, had before the first one is
    // linked: without it the track list stays as it was and the mixer gets its strips
    // back. The effect chains of copied objects are duplicated once it is given up.
    DeferredChainCopies chains;
    ListAccess la(1);
    if (la.Failed()) {
        BuildMixerStrips(pi);
        return nullptr;
    }
    int32_t at = pi->pi_RangeInfo.ri_StartChannel >= 0 ? pi->pi_RangeInfo.ri_StartChannel : GetCurrentTrackIndex(pi);
    at = std::clamp(at, 0, std::max(0, tracks - 1));
    SampleInfo* model = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* firstNew = nullptr;
    SampleInfo* after = (flags & INT_APPEND) ? TailOf<SampleInfo>(&pi->pi_TrackList) : TrackNo(pi, at);
    const int32_t spanFirst = at;
    const int32_t spanLast =
        pi->pi_RangeInfo.ri_EndChannel >= 0 ? std::min(pi->pi_RangeInfo.ri_EndChannel, tracks - 1) : spanFirst;
    for (int32_t k = 0; k < count; ++k) {
        SampleInfo* si = DuplicateTrackRecord(pi, model, tracks + k);
        if (!si) break;
        si->si_BusFlags |= busBits;
        // A new submix or AUX bus is one from the start, so that it is named and
        // numbered as one.
        if (flags & INT_SUBMIX) si->si_BusFlags |= ROUTE_BUS;
        if (flags & INT_AUX) si->si_BusFlags |= ROUTE_AUX;
        if (flags & (INT_SUBMIX | INT_AUX))
            si->si_BusNumber = (flags & INT_AUX) ? NextAuxNumber(pi, si) : NextBusNumber(pi, si);
        si->si_OutputDevice = GetEngineSettings().PlayDevice;
        // A surround bus: one channel record per speaker (the count alone would name
        // records that do not exist, and the bus would play nothing).
        if (flags & INT_SURROUND) SetTrackChannels(si, std::clamp(surroundLink > 0 ? surroundLink : count, 1, 6));
        if (flags & INT_FRONT) {
            if (k == 0)
                AddHead(&pi->pi_TrackList, &si->node, &pi->pi_Mode);
            else
                InsertNode(&pi->pi_TrackList, &si->node, &firstNew->node, &pi->pi_Mode);
        } else if (after) {
            InsertNode(&pi->pi_TrackList, &si->node, &after->node, &pi->pi_Mode);
        } else {
            AddTail(&pi->pi_TrackList, &si->node, &pi->pi_Mode);
        }
        after = si;
        if (!firstNew) firstNew = si;
        Renumber(pi);
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != si; t = NextOf(t)) ++index;
        NameTrack(pi, si, index, 1);
    }
    if (!firstNew) {
        la.Release();
        BuildMixerStrips(pi);
        return nullptr;
    }
    Renumber(pi);
    const int32_t added = TrackCount(pi) - tracks;
    for (int s = 0; s < 3; ++s) {
        int32_t& a = pi->pi_VisibleStartChannels[s];
        int32_t& b = pi->pi_VisibleEndChannels[s];
        if (!(pi->pi_Flags & 0x100000) && a <= at && at <= b) b += added;
        const int32_t n = TrackCount(pi);
        if (b > n) {
            a = std::max(0, a - (b - n));
            b = n;
        }
    }
    if (flags & INT_COPY_CONTENT) {
        SampleInfo* nt = firstNew;
        for (int32_t i = spanFirst; i <= spanLast && nt && nt != NextOf(after); ++i, nt = NextOf(nt)) {
            SampleInfo* from = TrackNo(pi, i < at + 1 ? i : i + added);
            CopyTrackObjectsInRange(pi, from, nt, 0, pi->pi_Length, 0x200005);
            CopyTrackCurvePoints(from, nt);
        }
        int32_t end = pi->pi_Length;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                end = std::max(end, o->ple_EndZeit);
        pi->pi_Length = end;
    }
    // Assignments to tracks at or after the new ones follow their bus up; tracks put
    // in at the front keep the numbering the front already had.
    if (!(flags & INT_FRONT)) {
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != firstNew; t = NextOf(t)) ++index;
        RenumberBusTargets(pi, index, index + added - 1, 0x1);
    }
    la.Release();
    chains.Duplicate();
    BuildMixerStrips(pi);
    UpdateTrackPairsAndSoloMute(pi);
    pi->pi_ChangeCount++;
    if (flags & INT_REDRAW) UpdateProjectWindow(pi, 0);
    if (flags & INT_UNDO) CreateUndoProjekt(pi, 503, 0, 0);
    NotifyTrackChanged(pi, nullptr, 1);
    return firstNew;
}

int AddSeveralTracks(ProjektInfo* pi) {
    auto ask = GetEditCommandHooks().askTrackCount;
    const int32_t n = ask ? ask() : 0;
    if (n < 1 || n > 99) return 0;
    return InsertNewTracks(pi, INT_APPEND | INT_UNDO | INT_REDRAW, n, -1) != nullptr;
}

// Deleting whole tracks (the track form of ClearRangeOrTracks).
int ClearTracks(ProjektInfo* pi, uint32_t flags) {
    int32_t first = 0, last = 0;
    TrackSpan(pi, &first, &last);
    const int32_t tracks = TrackCount(pi);
    if (tracks <= 1 || (first <= 0 && last >= tracks - 1)) {
        ShowMessageRes(338, 0);
        return 0;
    }
    // A submix or AUX assignment into the span would be lost: the user may cancel.
    if (!RenumberBusTargets(pi, first, last, 0x10002)) return 0;
    CloseMixerStrips(pi);
    SampleInfo* t = TrackNo(pi, first);
    for (int32_t i = first; i <= last && t; ++i) {
        SampleInfo* next = NextOf(t);
        if (!RemoveNode(&t->node, &pi->pi_Mode)) break;
        if (auto f = GetEditCommandHooks().releaseChannelEffects) f(t);
        DeleteOneSample(pi, t);
        t = next;
    }
    Renumber(pi);
    const int32_t n = TrackCount(pi);
    for (int s = 0; s < 3; ++s) {
        if (pi->pi_VisibleStartChannels[s] >= n) pi->pi_VisibleStartChannels[s] = 0;
        if (pi->pi_VisibleEndChannels[s] > n) pi->pi_VisibleEndChannels[s] = n;
    }
    UpdateTrackPairsAndSoloMute(pi);
    // Assignments into the deleted tracks go, later ones follow their bus down.
    RenumberBusTargets(pi, first, last, 0x2);
    BuildMixerStrips(pi);
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
    pi->pi_ChangeCount++;
    if (flags & CLR_UNDO) CreateUndoProjekt(pi, 501, 0, 0);
    if (!(flags & CLR_NO_UPDATE)) UpdateProjectWindow(pi, 0);
    StoreCurrentTrack(pi, 0);
    NotifyTrackChanged(pi, nullptr, 2);
    return 1;
}
