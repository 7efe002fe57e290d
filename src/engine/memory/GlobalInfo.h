// The engine's single global record: pools, project lists, the cache page list
// and its limit. Reached through GI, which is none before InitEngine and after
// ExitEngine.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct GlobalInfo {
    EngineList gi_BlockPools, gi_FreeBlocks;
    int32_t gi_BlockPoolCount, gi_FreeBlockCount;
    EngineList gi_ObjectPools, gi_FreeObjects;
    int32_t gi_ObjectPoolCount, gi_FreeObjectCount;
    EngineList gi_ProxyPools, gi_FreeProxies;
    int32_t gi_ProxyPoolCount, gi_FreeProxyCount;
    EngineList gi_MarkerPools, gi_FreeMarkers;
    int32_t gi_MarkerPoolCount, gi_FreeMarkerCount;
    EngineList gi_PointPools, gi_FreePoints;
    int32_t gi_PointPoolCount, gi_FreePointCount;
    EngineList gi_PositionPools, gi_FreePositions;
    int32_t gi_PositionPoolCount, gi_FreePositionCount;
    EngineList gi_PositionQueue;
    int32_t gi_PositionQueueCount;
    EngineList gi_WaveProjects;
    ProjektInfo* gi_FocusProject;
    ProjektInfo* gi_CurrentProject;
    EngineList gi_VirtualProjects;
    EngineList gi_Pages;
    int32_t gi_PageCount;
    int32_t gi_PageLimit;
    int32_t gi_ReleaseCounter;
    void* gi_LanguageLibrary;
    void* gi_DefaultResources;
    int32_t gi_WindowsTiled;
    int32_t gi_TitleBarHeight;
    // Play engine state (lists, clock, unit and position fields).
    EngineList gi_MeterList;
    int32_t gi_MeterCount;
    EngineList gi_PlayList2;
    int32_t gi_PlayList2Count;
    int32_t gi_PlayPosition[2];
    int64_t gi_DeviceFrameCounter;
    int32_t gi_PlayWords[32];
    // The playing project's value that every preview source takes over into its
    // source project: the playing project's play mode word while a project plays,
    // 0 when nothing plays.
    int32_t gi_PlayingProjectValue;
    int32_t gi_WaveInDevices;
    int32_t gi_InputEntries;
    int32_t gi_WaveOutDevices;
    int32_t gi_OutputEntries;
    int32_t gi_RecordWords[32];
};

extern GlobalInfo* GI;
extern int32_t sb_Projekts;    // counter of gi_WaveProjects
extern int32_t sb_PLProjekts;  // counter of gi_VirtualProjects

// Makes an empty global record without the rest of the engine start-up (tests and
// start-up share it); 1 on success.
int CreateGlobalInfo();
void FreeGlobalInfo();
