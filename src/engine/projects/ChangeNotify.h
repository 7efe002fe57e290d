// Change notifications: the free functions through which every subsystem reports a
// change of a project, and the receivers (manager windows and their pages, the
// object editor, the MIDI and elastic-audio editors, transport, video, read-ahead
// cache, machine control) that register to hear them. A sender never knows which
// receivers are open.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// A window that shows project data (a manager with its pages). Every operation may be
// left empty. Receivers register on creation and unregister when destroyed; a
// broadcast walks them in order of registration.
struct NotifyReceiver {
    ProjektInfo* nr_Project = nullptr;  // the bound project, or none
    void* nr_Context = nullptr;
    void (*bind)(NotifyReceiver* r, ProjektInfo* pi) = nullptr;
    void (*refresh)(NotifyReceiver* r) = nullptr;
    void (*projectEvent)(NotifyReceiver* r, ProjektInfo* pi, int code) = nullptr;
    void (*objectChanged)(NotifyReceiver* r, PlayListEntry* o, int code) = nullptr;
    void (*markerChanged)(NotifyReceiver* r, MarkerListEntry* m, int code) = nullptr;
    void (*trackChanged)(NotifyReceiver* r, SampleInfo* t, int code) = nullptr;
    void (*rangeChanged)(NotifyReceiver* r, int code) = nullptr;
    // Posts the receiver's deferred refresh to itself (a private window message); the
    // message's handler calls HandleDeferredRefresh. Empty: the refresh runs at once.
    void (*postRefresh)(NotifyReceiver* r) = nullptr;
    int32_t nr_Busy = 0;           // set while the receiver itself changes the project
    int32_t nr_RefreshPosted = 0;  // a deferred refresh is posted and not yet handled
};
// A burst of changes makes one refresh: the first request posts it, the others wait
// for it. HandleDeferredRefresh runs it when the posted message arrives.
void RequestDeferredRefresh(NotifyReceiver* r);
void HandleDeferredRefresh(NotifyReceiver* r);
void RegisterNotifyReceiver(NotifyReceiver* r);
void UnregisterNotifyReceiver(NotifyReceiver* r);
int NotifyReceiverCount();

// The single-instance editors and services the notifications reach; each may be left
// empty (the step is then left out).
struct NotifyHooks {
    int (*hasDocumentWindow)(ProjektInfo* pi) = nullptr;  // empty: pi_Window is set
    // Object editor.
    PlayListEntry* (*getObjectEditorObject)() = nullptr;
    void (*refreshObjectEditorNavigation)() = nullptr;
    void (*setObjectEditorObject)(ProjektInfo* pi, PlayListEntry* o, int flags) = nullptr;
    void (*closeObjectEditor)(ProjektInfo* pi, int flags) = nullptr;
    // MIDI editor.
    PlayListEntry* (*midiEditorGetObject)() = nullptr;
    void (*midiEditorSwitchObject)(ProjektInfo* pi, PlayListEntry* o, int32_t track) = nullptr;
    void (*midiEditorFollowPosition)(ProjektInfo* pi, int32_t position, int flags) = nullptr;
    void (*midiEditorPlaybackState)(int playing) = nullptr;
    void (*closeMidiEditor)(ProjektInfo* pi) = nullptr;
    // Elastic-audio editor.
    void (*elasticEditorObjectChanged)(PlayListEntry* o, int what) = nullptr;
    void (*elasticEditorFollowPosition)(ProjektInfo* pi, int32_t position, int flags) = nullptr;
    void (*elasticEditorPlayback)(int started) = nullptr;
    void (*elasticEditorProjectClosing)(ProjektInfo* pi) = nullptr;
    // Read-ahead cache, playback, machine control, transport, video.
    void (*readAheadSeek)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*readAheadReleaseProject)(ProjektInfo* pi) = nullptr;
    void (*waitProjectIdle)(ProjektInfo* pi) = nullptr;
    void (*stopAndFlushCaches)() = nullptr;
    void (*sendMmcLocate)(ProjektInfo* pi, int32_t position, int mode) = nullptr;
    void (*sendMmcStopIfEnabled)(ProjektInfo* pi) = nullptr;
    void (*resetMeters)(ProjektInfo* pi) = nullptr;
    void (*transportPlayback)(int started) = nullptr;
    void (*videoWindowForgetProject)(ProjektInfo* pi) = nullptr;
    void (*stopLinkedVideo)(ProjektInfo* pi) = nullptr;
};
NotifyHooks& GetNotifyHooks();

int NotifyObjectChanged(ProjektInfo* pi, PlayListEntry* o, uint32_t code);
int NotifyMarkerChanged(ProjektInfo* pi, MarkerListEntry* m, uint32_t code);
int NotifyTrackChanged(ProjektInfo* pi, SampleInfo* t, uint32_t code);
int NotifyRangeListChanged(ProjektInfo* pi, void* unused = nullptr, int unused2 = 0);
int NotifyRangeManager(ProjektInfo* pi, uint32_t code);
int NotifyPlayPositionSet(ProjektInfo* pi, int32_t position, int mode);
int NotifyProjectEvent(ProjektInfo* pi, uint32_t code);
int NotifyPlaybackState(ProjektInfo* pi, int state);
int FlushSampleCaches(ProjektInfo* pi);
int NotifyElasticEditor(int changed, PlayListEntry* o, int what);

int BindManagers(ProjektInfo* pi, int force);
int UnbindManagers(ProjektInfo* pi);
int RefreshManagers(ProjektInfo* pi);
int SendManagerEvent(ProjektInfo* pi, uint32_t code);
int NotifyManagersObject(ProjektInfo* pi, PlayListEntry* o, uint32_t code);
int NotifyManagersMarker(ProjektInfo* pi, MarkerListEntry* m, uint32_t code);
int NotifyManagersTrack(ProjektInfo* pi, SampleInfo* t, uint32_t code);
int NotifyManagersRange(ProjektInfo* pi, uint32_t code);

// The shapes of the hooks that lower layers declare: a project event returning
// nothing, and the refresh of a project's windows after an undo.
void NotifyProjectEventVoid(ProjektInfo* pi, int code);
int NotifyProjectEventInt(ProjektInfo* pi, int code);
void NotifyRefresh(ProjektInfo* pi);
