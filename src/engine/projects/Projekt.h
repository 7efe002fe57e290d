// The project life cycle: creating wave and virtual projects with their tracks and
// peak sub-samples, showing and deleting them, and the undo copies of virtual
// projects.
#pragma once

#include <string>

#include "engine/Records.h"

ProjektInfo* FindOpenProjekt(ProjektRequest* req);
ProjektInfo* CreateProjekt(ProjektRequest* req);
// The request of a plain virtual project in RAM (16 bits): its name and folder stay
// pointers into the caller's texts until CreateProjekt has run.
ProjektRequest VirtualProjektRequest(const char* name, int32_t tracks, int32_t length, int32_t rate,
                                     const char* folder = "");
// The position display format of a new project, from the new-project option word
// (`NewVipFlags`): the first unit bit set wins; SMPTE takes its frame rate from the
// synchronisation's SMPTE type; no unit bit gives CD minutes:seconds:frames.
int32_t GetDefaultTimeFormat();
int ShowProjektWindow(ProjektInfo* pi, int showCommand);
int DeleteProjekt(ProjektInfo* pi);
constexpr int kAuxChannels = 8;
// The project's kAuxChannels aux channels (zeroed when new), or null when out of memory.
MixChannel* GetAuxChannels(ProjektInfo* pi);
// Frees a project's master bus and surround setup (ProjektMasterBus, ProjektSurround);
// DeleteProjekt does it, a project record made by other means calls it itself.
void FreeProjektParts(ProjektInfo* pi);
// The peak sub-samples of a wave-project track made from the request of its
// project (a track added later uses a request shaped like the track); 0 on failure.
int CreatePeakLevels(ProjektInfo* pi, ProjektRequest* req, SampleInfo* track, int32_t index);

// Wave projects opened while this is on are only read (an offline mixdown run from
// the command line): their audio files are opened read-only, their peak levels are
// neither read nor built (peaks serve the display) and their headers are never
// written back, so nothing beside the source files changes.
void SetWaveProjectsReadOnly(bool on);
bool WaveProjectsReadOnly();

// While this is on no undo copies are made (a mixdown run from the command line: no
// one is there to undo, and a copy of every track only costs its time and memory).
void SetUndoCopiesLeftOut(bool on);

ProjektInfo* CreateUndoProjekt(ProjektInfo* pi, int32_t textId, int force, int32_t operationId);
// The same for the first undo state of a project just read: the copy keeps the
// objects of its tracks packed (see ObjectCopy.h) until they are first needed, so
// that a long list costs little more than its own records until the first edit.
ProjektInfo* CreateFirstUndoProjekt(ProjektInfo* pi, int32_t textId, int force, int32_t operationId);
int DeleteUndoProjekt(ProjektInfo* copy, ProjektInfo* owner, int listIndex);
void DeleteUndoCopies(ProjektInfo* pi, int all, int listIndex);
void DropRedoCopies(ProjektInfo* pi, int listIndex);
void DeleteAllUndoCopies(ProjektInfo* pi);
void CopyDisplayState(ProjektInfo* from, ProjektInfo* to);
void SyncUndoView(ProjektInfo* pi);
// The last operation id remembered by CreateUndoProjekt.
int32_t& LastUndoOperationId();

// Services of the application and other subsystems around projects; each hook may
// be left empty.
struct ProjektHooks {
    // Free disk space check for a new wave project: 0 refuse, 1 fine, 2 choose another folder.
    int (*checkDiskSpace)(ProjektRequest* req) = nullptr;
    void* (*openProjectWindow)(ProjektInfo* pi) = nullptr;
    int (*showWindow)(ProjektInfo* pi, int showCommand) = nullptr;
    int (*notifyProjectEvent)(ProjektInfo* pi, int event) = nullptr;
    void (*setupNewVirtualProject)(ProjektInfo* pi, ProjektRequest* req) = nullptr;  // templates, master chain
    int (*saveProject)(ProjektInfo* pi) = nullptr;
    void (*buildPeaksInBackground)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    int (*checkPeakFile)(SampleInfo* track, const char* peakName, int64_t entries) = nullptr;
    void (*deleteWaveFiles)(const char* path) = nullptr;
    // Closes the wave project's undo projects; false, with the history kept, without the list lock.
    bool (*deleteWaveUndoHistory)(ProjektInfo* pi) = nullptr;
    // The record file name of a track of a new virtual project (recording).
    void (*buildRecordFileName)(ProjektInfo* pi, const std::string& path, std::string* out, int32_t index,
                                uint32_t flags, int stereo) = nullptr;
};
ProjektHooks& GetProjektHooks();

// A number that moves whenever an open project leaves the lists of open projects,
// the lists are reordered, or the stored name of an open project is changed while
// others are being opened: an index of the lists made before is then out of date.
uint32_t ProjektListRevision();
void BumpProjektListRevision();

// Subsystems that keep state of their own for a project (effects, WAV chunk data,
// plug-ins, mixer state) register a function that frees it; DeleteProjekt calls
// each once, in the order they were registered. Registering twice adds nothing.
void AddProjektReleaser(void (*release)(ProjektInfo* pi));

// The engine's undo switches (UndoFlags bit 0 virtual projects, bit 1 wave projects).
constexpr int32_t UNDO_VIRTUAL = 1, UNDO_WAVE = 2;
