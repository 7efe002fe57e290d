/*
 * Makes a track's render state on request, keeps it in te_Render of the track's extension record,
 * and registers the function that frees it with its buffers.
 */
#include "audio/RenderEngine.h"

#include <new>

#include "engine/Memory.h"
#include "engine/Samples.h"

int32_t BounceMode = 0;
int32_t OfflineProcessing = 0;

static void ReleaseTrackRenderState(TrackExtInfo* te) {
    TrackRenderState* rs = te->te_Render;
    if (!rs) return;
    // Each block goes back with the byte count kept beside it, so pointer and size must be changed
    // together.
    if (rs->tr_BusBuffer) MyGlobalFree(rs->tr_BusBuffer, rs->tr_BusBufferBytes, 13);
    for (TrackRenderState::Channel& c : rs->tr_Channels)
        if (c.Buffer) MyGlobalFree(c.Buffer, c.Bytes, 13);
    for (int i = 0; i < 2; ++i)
        if (rs->tr_CurvePoints[i]) MyGlobalFree(rs->tr_CurvePoints[i], sizeof(CurvePoint) * rs->tr_CurveCapacity[i], 8);
    // The state was built by placement new in raw memory, so its destructor is called by hand
    // before that memory is freed.
    rs->~TrackRenderState();
    MyGlobalFree(rs, sizeof(TrackRenderState), 8);
    te->te_Render = nullptr;
}

TrackRenderState* GetTrackRenderState(SampleInfo* track, int create) {
    TrackExtInfo* te = GetTrackExtInfo(track, create);
    if (!te) return nullptr;
    if (!te->te_Render && create) {
        void* mem = MyGlobalAlloc(sizeof(TrackRenderState), 8);
        if (!mem) return nullptr;
        te->te_Render = new (mem) TrackRenderState{};
        SetTrackRenderReleaser(ReleaseTrackRenderState);
    }
    return te->te_Render;
}
