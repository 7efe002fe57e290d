// Change notifications: the fan-out to registered receivers and editors.
#include "engine/projects/ChangeNotify.h"

#include <algorithm>
#include <vector>

#include "engine/Lists.h"
#include "engine/projects/Registry.h"

namespace {
// Created on first use, so a static initialiser elsewhere can already register. The pointers are
// not owned here, and receivers are called in the order they registered.
std::vector<NotifyReceiver*>& Receivers() {
    static std::vector<NotifyReceiver*> v;
    return v;
}
// A copy, so that a receiver may unregister itself while it is called.
std::vector<NotifyReceiver*> Snapshot() { return Receivers(); }

// Walks tracks in list order and the objects of each, so the earliest track wins. Reads pi without
// a check, so callers must rule out null first.
PlayListEntry* FirstSelected(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Flags & 0x1) return o;
    return nullptr;
}
// x is only compared by address. The index counts from 0, so an object on the third track gives 2;
// on a miss the caller's value stays as it was.
bool FindTrackOf(ProjektInfo* pi, PlayListEntry* x, int32_t* index) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o == x) {
                *index = i;
                return true;
            }
    return false;
}
// The project is stored before the callback runs, so bind already sees the new value. A null
// project unbinds the receiver.
void Bind(NotifyReceiver* r, ProjektInfo* pi) {
    r->nr_Project = pi;
    if (r->bind) r->bind(r, pi);
}
}  // namespace

// One shared table, returned by reference for callers to fill in. The code below tests each hook
// before calling it, so any may stay empty.
NotifyHooks& GetNotifyHooks() {
    static NotifyHooks h;
    return h;
}

void RegisterNotifyReceiver(NotifyReceiver* r) {
    auto& v = Receivers();
    // Null and repeated registrations are ignored, so a receiver is not called twice in one pass.
    if (r && std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
}
void UnregisterNotifyReceiver(NotifyReceiver* r) {
    auto& v = Receivers();
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
}
int NotifyReceiverCount() { return static_cast<int>(Receivers().size()); }

void RequestDeferredRefresh(NotifyReceiver* r) {
    if (!r || r->nr_RefreshPosted) return;
    // With no way to post, the refresh runs at once and the flag stays 0, since no later handling
    // would clear it.
    if (!r->postRefresh) {
        if (r->refresh) r->refresh(r);
        return;
    }
    // Set before the call: if postRefresh handles the refresh immediately, the flag ends at 0.
    // Setting it afterwards would leave it at 1 and block later requests.
    r->nr_RefreshPosted = 1;
    r->postRefresh(r);
}

void HandleDeferredRefresh(NotifyReceiver* r) {
    if (!r) return;
    // Cleared before refreshing, so a request made during the refresh is posted anew instead of
    // being dropped.
    r->nr_RefreshPosted = 0;
    if (r->refresh) r->refresh(r);
}

// Returns 0 without a window, otherwise the number of registered receivers, not of those bound. A
// nonzero force calls bind again even for receivers already on this project.
int BindManagers(ProjektInfo* pi, int force) {
    NotifyHooks& h = GetNotifyHooks();
    const bool window = h.hasDocumentWindow ? h.hasDocumentWindow(pi) != 0 : (pi && pi->pi_Window);
    if (!window) return 0;
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project != pi || force) Bind(r, pi);
    return NotifyReceiverCount();
}
int UnbindManagers(ProjektInfo* pi) {
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project == pi) Bind(r, nullptr);
    return NotifyReceiverCount();
}
int RefreshManagers(ProjektInfo* pi) {
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project == pi && r->refresh) r->refresh(r);
    return NotifyReceiverCount();
}
// Reaches receivers of other projects and busy ones too, unlike the object, marker, track and
// range notices. Only the low 16 bits count: 0x10002 arrives as 2.
int SendManagerEvent(ProjektInfo* pi, uint32_t code) {
    for (NotifyReceiver* r : Snapshot())
        if (r->projectEvent) r->projectEvent(r, pi, static_cast<int>(code & 0xFFFF));
    return NotifyReceiverCount();
}
// A busy receiver is skipped and the notice is not kept for it.
int NotifyManagersObject(ProjektInfo* pi, PlayListEntry* o, uint32_t code) {
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project == pi && !r->nr_Busy && r->objectChanged) r->objectChanged(r, o, static_cast<int>(code & 0xFFFF));
    return NotifyReceiverCount();
}
int NotifyManagersMarker(ProjektInfo* pi, MarkerListEntry* m, uint32_t code) {
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project == pi && !r->nr_Busy && r->markerChanged) r->markerChanged(r, m, static_cast<int>(code & 0xFFFF));
    return NotifyReceiverCount();
}
int NotifyManagersTrack(ProjektInfo* pi, SampleInfo* t, uint32_t code) {
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project == pi && !r->nr_Busy && r->trackChanged) r->trackChanged(r, t, static_cast<int>(code & 0xFFFF));
    return NotifyReceiverCount();
}
int NotifyManagersRange(ProjektInfo* pi, uint32_t code) {
    for (NotifyReceiver* r : Snapshot())
        if (r->nr_Project == pi && !r->nr_Busy && r->rangeChanged) r->rangeChanged(r, static_cast<int>(code & 0xFFFF));
    return NotifyReceiverCount();
}

// A null object means no particular one. Editors are updated before the receivers; without a
// project the editors are left out.
int NotifyObjectChanged(ProjektInfo* pi, PlayListEntry* o, uint32_t code) {
    // Masked before the comparison with 2 below, otherwise 0x10002 would not be recognised as a
    // deletion.
    code &= 0xFFFF;
    NotifyHooks& h = GetNotifyHooks();
    if (pi) {
        PlayListEntry* shown = h.getObjectEditorObject ? h.getObjectEditorObject() : nullptr;
        if (shown && (shown->ple_Flags & 0x1)) {
            // While the shown object stays selected, a change to another object only refreshes the
            // navigation; the shown one is set again when it changed itself or no object was
            // named.
            if (o && o != shown) {
                if (h.refreshObjectEditorNavigation) h.refreshObjectEditorNavigation();
            } else if (h.setObjectEditorObject) {
                h.setObjectEditorObject(pi, shown, 0);
            }
        } else if (h.setObjectEditorObject) {
            // The editor moves to the first selected object, or is given null when nothing is
            // selected.
            h.setObjectEditorObject(pi, FirstSelected(pi), 0);
        }
        // The MIDI editor never hears of a deletion: the object may be gone.
        if (code != 2 && h.midiEditorSwitchObject) {
            PlayListEntry* m = h.midiEditorGetObject ? h.midiEditorGetObject() : nullptr;
            int32_t track = -1;
            if (m && (m->ple_Flags & 0x1)) {
                // A still selected object is kept, and switched to again only if the change may
                // concern it. The search supplies the track index and confirms that the object
                // belongs to this project.
                if ((!o || o == m) && FindTrackOf(pi, m, &track)) h.midiEditorSwitchObject(pi, m, track);
            } else if (PlayListEntry* s = FirstSelected(pi)) {
                // With nothing selected the MIDI editor keeps what it has, whereas the object
                // editor is given null.
                if (FindTrackOf(pi, s, &track)) h.midiEditorSwitchObject(pi, s, track);
            }
        }
    }
    return NotifyManagersObject(pi, o, code);
}
int NotifyMarkerChanged(ProjektInfo* pi, MarkerListEntry* m, uint32_t code) { return NotifyManagersMarker(pi, m, code & 0xFFFF); }
int NotifyTrackChanged(ProjektInfo* pi, SampleInfo* t, uint32_t code) { return NotifyManagersTrack(pi, t, code & 0xFFFF); }
int NotifyRangeListChanged(ProjektInfo* pi, void*, int) { return NotifyManagersRange(pi, 20); }
int NotifyRangeManager(ProjektInfo* pi, uint32_t code) { return NotifyManagersRange(pi, code); }

int NotifyPlayPositionSet(ProjektInfo* pi, int32_t position, int mode) {
    NotifyHooks& h = GetNotifyHooks();
    // Only mode 0 moves the read-ahead; the other followers hear of the position in every mode.
    if (mode == 0 && h.readAheadSeek) h.readAheadSeek(pi, position);
    if (h.sendMmcLocate) h.sendMmcLocate(pi, position, mode);
    if (h.midiEditorFollowPosition) h.midiEditorFollowPosition(pi, position, -1);
    if (h.elasticEditorFollowPosition) h.elasticEditorFollowPosition(pi, position, -1);
    return NotifyManagersRange(pi, 20);
}

int NotifyProjectEvent(ProjektInfo* pi, uint32_t code) {
    code &= 0xFFFF;
    // Sent before the checks, so receivers hear every code, even for a null project.
    SendManagerEvent(pi, code);
    if (!pi) return 0;
    // Only the events below act on the project: for any other the open project lists
    // are not walked to check it.
    if (code != 1 && code != 16 && code != 19 && code != 2) return 0;
    // Must precede the switch, because closing reads fields of the project.
    if (!IsVirtualProjekt(pi) && !IsProjektValid(pi)) return 0;
    NotifyHooks& h = GetNotifyHooks();
    switch (code) {
        case 1: return BindManagers(pi, 1);
        case 16: return BindManagers(pi, 0);
        case 19: return RefreshManagers(pi);
        case 2:
            if (h.readAheadReleaseProject) h.readAheadReleaseProject(pi);
            if (h.waitProjectIdle) h.waitProjectIdle(pi);
            if (h.closeObjectEditor) h.closeObjectEditor(pi, 0);
            if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW) && h.closeMidiEditor) h.closeMidiEditor(pi);
            if (h.videoWindowForgetProject) h.videoWindowForgetProject(pi);
            if (h.stopLinkedVideo) h.stopLinkedVideo(pi);
            // Receivers were still bound when they heard code 2 above; from here on the filtered
            // notices for this project no longer reach them.
            UnbindManagers(pi);
            if (h.elasticEditorProjectClosing) h.elasticEditorProjectClosing(pi);
            return 1;
        default: return 0;
    }
}

// State 6 announces a start and 7 a stop; other states do nothing. The result is 0 in every case.
int NotifyPlaybackState(ProjektInfo* pi, int state) {
    NotifyHooks& h = GetNotifyHooks();
    if (state == 6) {
        if (h.transportPlayback) h.transportPlayback(1);
        if (h.midiEditorPlaybackState) h.midiEditorPlaybackState(1);
        if (h.elasticEditorPlayback) h.elasticEditorPlayback(1);
    } else if (state == 7) {
        // A receiver that stops its own playback on hearing the stop (the elastic-audio
        // editor) stops playback again: that second stop is not announced once more.
        static bool announcing = false;
        if (announcing) return 0;
        announcing = true;
        if (h.transportPlayback) h.transportPlayback(0);
        if (h.sendMmcStopIfEnabled) h.sendMmcStopIfEnabled(pi);
        if (h.resetMeters) h.resetMeters(pi);
        if (h.midiEditorPlaybackState) h.midiEditorPlaybackState(0);
        if (h.elasticEditorPlayback) h.elasticEditorPlayback(0);
        // Every path after setting the flag must arrive here, or later stops would be swallowed.
        announcing = false;
    }
    return 0;
}

int FlushSampleCaches(ProjektInfo*) {
    if (GetNotifyHooks().stopAndFlushCaches) GetNotifyHooks().stopAndFlushCaches();
    return 1;
}

// Only the low byte decides: 0x100 does not reach the editor, yet is returned unchanged.
int NotifyElasticEditor(int changed, PlayListEntry* o, int what) {
    if ((changed & 0xFF) && GetNotifyHooks().elasticEditorObjectChanged) GetNotifyHooks().elasticEditorObjectChanged(o, what);
    return changed;
}

void NotifyProjectEventVoid(ProjektInfo* pi, int code) { NotifyProjectEvent(pi, static_cast<uint32_t>(code)); }
int NotifyProjectEventInt(ProjektInfo* pi, int code) { return NotifyProjectEvent(pi, static_cast<uint32_t>(code)); }
// Code 19 goes to all receivers as an event first, then refreshes those bound to this project if
// it passes the validity check.
void NotifyRefresh(ProjektInfo* pi) { NotifyProjectEvent(pi, 19); }
