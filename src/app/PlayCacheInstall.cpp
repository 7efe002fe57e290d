// Start-up wiring of the read-ahead play cache.
#include "app/PlayCacheInstall.h"

#include <algorithm>

#include "app/CacheDialog.h"
#include "app/Options.h"
#include "audio/PlayCache.h"
#include "engine/GlobalInfo.h"

// Connects the play cache to the options and fills the cache dialog's model with functions that
// query and control the cache. The dialog's figures are gathered afresh at each info call.
void InstallPlayCache() {
    InstallPlayCacheHooks();
    GetPlayCacheHooks().optionValue = GetOptionValue;
    CacheDialogModel& cd = GetCacheDialogModel();
    cd.largestCacheStep = [] { return GetDefaultCacheMemoryClass(); };
    cd.resetCacheAverages = ResetPlayCacheAverages;
    cd.updateReadChunk = UpdateReadChunk;
    cd.cacheProjectExists = [] { return GetPlayCacheProject() != nullptr; };
    cd.restartStopPreload = RestartStopPreload;
    cd.playCacheRunning = PlayCacheRunning;
    cd.info = [](CacheDialogInfo* info) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        // Without a current project of kind 2 the caller's record stays untouched and the answer
        // is false.
        if (!pi || pi->pi_Kind != 2 || !info) return false;
        // The running cache keeps its counts; a stopped one counts the project now.
        if (!PlayCacheRunning()) CountPlayCacheTracks(pi, pi->pi_RangeInfo.ri_Left);
        const PlayCacheStatistics s = GetPlayCacheStatistics();
        info->usedTracks = s.cachedTracks;
        info->sampleRate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        // At least 1, even when the statistics give a largest frame of 0.
        info->bytesPerSample = std::max(1, s.largestFrame);
        info->readChunk = s.readChunk;
        return true;
    };
}
