// Tests whether a pointer handed around still names an open project, track, marker,
// range, object or display record; the common project operations (close, activate,
// close all); folder tests; the master peak memory.
#pragma once

#include <string>

#include "engine/Records.h"

struct VPointer;

int IsVirtualProjekt(const void* address);
int IsProjektValid(const void* address);
int IsSubProjekt(const void* address);
int IsSubProjektOf(ProjektInfo* vip, const void* address);
int IsTrackOfProjekt(ProjektInfo* pi, const void* address);
int IsTrackOfWaveProjekt(const void* address);
int IsMarkerOfProjekt(ProjektInfo* pi, const void* address);
int IsRangeOfProjekt(ProjektInfo* pi, const void* address);
int IsObjectOfProjekt(ProjektInfo* pi, const void* address);
int IsTrackDisplayOfProjekt(ProjektInfo* pi, const void* address);
int IsAudioOutUnit(const void* address);
// The play engine tells where its 128 output units lie.
void SetAudioOutUnitArray(const void* first, size_t bytes);

ProjektInfo* FindVirtualProjektUsingWave(ProjektInfo* wave);

int CloseProjekt(ProjektInfo* pi, int storeMarkers);
int ActivateProjekt(ProjektInfo* pi, int flags);
int CloseAllProjekts(int keepClip);

int IsDriveRoot(const std::string& path);
int CreateFolderPath(const std::string& path);
int FolderExists(const std::string& path);
int SamePath(std::string* a, std::string* b);

// The mixer's master peak memory: two remembered maximum peaks (dB, -100 none),
// their positions (-1 none) and four further level slots.
struct MasterPeakMemory {
    float mp_Peak[2];
    int32_t mp_Position[2];
    float mp_Levels[4];
};
MasterPeakMemory& GetMasterPeakMemory();
void ResetMasterPeakMemory();

// What the window and play layers provide for these operations.
struct RegistryHooks {
    int (*closeWindow)(ProjektInfo* pi) = nullptr;  // sends WM_CLOSE to the frame
    int (*activateWindow)(ProjektInfo* pi, int focus) = nullptr;
    int (*stopPlay)(int flags) = nullptr;
    int (*saveProject)(ProjektInfo* pi) = nullptr;
    int (*notifyPartnerFileFree)(const char* path) = nullptr;
    int (*isClipProjekt)(ProjektInfo* pi) = nullptr;
};
RegistryHooks& GetRegistryHooks();

// Blends `count` values of `target` from `position` on into the first `count`
// values of `source`, writing into `target`; then refreshes the target's coarse peaks.
void CrossfadeIntoSample(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count);
// The fixed-point kernels for 1- and 2-byte values (also used by sample-rate conversion).
void CrossfadeKernel8(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count);
void CrossfadeKernel16(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count);
