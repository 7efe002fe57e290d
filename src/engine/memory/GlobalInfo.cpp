// The global record: creation with empty lists, and release.
#include "engine/memory/GlobalInfo.h"

#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"

// Builds the one global record that the pools and project lists hang from, and tears it down
// again. Creation starts its lists empty, resets the two project counters and publishes the record
// through GI as its last step. Release gives back the pool chunks first, because FreePoolChunks
// still reaches them through GI.
GlobalInfo* GI = nullptr;
int32_t sb_Projekts = 0;
int32_t sb_PLProjekts = 0;

int CreateGlobalInfo() {
    GI = nullptr;
    // Category 0 is zero-filled, so counts and pointers not set below start at zero.
    auto* g = AllocRecord<GlobalInfo>(0);
    if (!g) return 0;
    EngineList* lists[] = {&g->gi_BlockPools,    &g->gi_FreeBlocks,  &g->gi_ObjectPools,   &g->gi_FreeObjects,
                           &g->gi_ProxyPools,    &g->gi_FreeProxies, &g->gi_MarkerPools,   &g->gi_FreeMarkers,
                           &g->gi_PointPools,    &g->gi_FreePoints,  &g->gi_PositionPools, &g->gi_FreePositions,
                           &g->gi_PositionQueue, &g->gi_WaveProjects, &g->gi_VirtualProjects, &g->gi_Pages,
                           &g->gi_MeterList,     &g->gi_PlayList2};
    for (EngineList* l : lists) InitListUnlocked(l, nullptr);
    sb_Projekts = 0;
    sb_PLProjekts = 0;
    // Whether an address is an open project is asked on every open and close.
    IndexListMembers(&sb_Projekts);
    IndexListMembers(&sb_PLProjekts);
    g->gi_PageLimit = 8;
    g->gi_TitleBarHeight = 15;
    GI = g;
    return 1;
}

void FreeGlobalInfo() {
    if (!GI) return;
    FreePoolChunks();
    FreeRecord(GI, 0);
    GI = nullptr;
}
