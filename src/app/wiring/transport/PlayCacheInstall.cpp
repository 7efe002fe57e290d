// Start-up wiring of the read-ahead play cache.
#include "app/wiring/transport/PlayCacheInstall.h"

#include <algorithm>

#include "app/options/CacheDialog.h"
#include "app/settings/Options.h"
#include "audio/play/PlayCache.h"
#include "audio/record/RecordCache.h"
#include "engine/memory/GlobalInfo.h"

void InstallPlayCache() {
    InstallPlayCacheHooks();
    PlayCacheHooks& ph = GetPlayCacheHooks();
    ph.optionValue = GetOptionValue;
    // The disk thread drains the record cache: one run per read-ahead round while
    // playing, every run worth a write otherwise; a closed sample's file is written
    // out first and let go by both caches.
    ph.flushLargestRecordCache = [](int32_t force) { return static_cast<int32_t>(FlushLargestRecordCache(force)); };
    ph.recordTrackCount = [] { return RecordTrackCount.load(); };
    ph.recordCacheBytes = RecordCacheWaitingBytes;
    ph.flushRecordCache = FlushRecordCache;
    ph.ensureRecordCacheList = InitRecordCacheList;
    ph.releaseRecordCacheSample = CloseRecordCacheWriteHandle;
    // Recorded blocks wake the disk thread (made on the first block when no play start
    // made it); the final flush waits for it to finish what it writes.
    RecordCacheHooks& rh = GetRecordCacheHooks();
    rh.wakeDiskThread = WakeDiskThread;
    rh.waitDiskThreadIdle = [](uint32_t ms) { return OnDiskThread() || WaitDiskThreadIdle(ms); };
    rh.playCacheContent = PlayCacheContentText;
    CacheDialogModel& cd = GetCacheDialogModel();
    cd.largestCacheStep = [] { return GetDefaultCacheMemoryClass(); };
    cd.resetCacheAverages = ResetPlayCacheAverages;
    cd.updateReadChunk = UpdateReadChunk;
    cd.cacheProjectExists = [] { return GetPlayCacheProject() != nullptr; };
    cd.restartStopPreload = RestartStopPreload;
    cd.playCacheRunning = PlayCacheRunning;
    cd.info = [](CacheDialogInfo* info) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi || pi->pi_Kind != 2 || !info) return false;
        // The running cache keeps its counts; a stopped one counts the project now.
        if (!PlayCacheRunning()) CountPlayCacheTracks(pi, pi->pi_RangeInfo.ri_Left);
        const PlayCacheStatistics s = GetPlayCacheStatistics();
        info->usedTracks = s.cachedTracks;
        info->sampleRate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        info->bytesPerSample = std::max(1, s.largestFrame);
        info->readChunk = s.readChunk;
        return true;
    };
}
