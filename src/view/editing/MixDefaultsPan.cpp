// The surround panner's settings of a new mix channel: the defaults a stored
// channel without its own panner chunk is read with.
#include "engine/signal/Surround.h"
#include "storage/project/ProjectChunks.h"
#include "view/editing/MixDefaults.h"

void InitSurroundPanDefaults(SurroundPanInfo* sp) {
    if (!sp) return;
    InitSurroundPanInfo(sp);
    ChunkRecord r(kSurroundPanFileBytes);
    SurroundPanDefaults(r);
    GetSurroundPan(r, sp);
}
