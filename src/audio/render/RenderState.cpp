/*
 * Creates a track's render state on first request, adds its extra channel records on demand, and
 * frees both again. The state hangs off the track's extension record, and creating one also
 * registers the function that later tears it down. A project-wide pass drops just the sample
 * buffers, so states and channel records survive it.
 */
#include "audio/render/RenderEngine.h"

#include <new>

#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/samples/Samples.h"

int32_t BounceMode = 0;
int32_t OfflineProcessing = 0;

namespace {
// The channel records and the stage records, in one block.
constexpr int64_t kExtraChannelBytes =
    kMaxExtraChannels * static_cast<int64_t>(sizeof(TrackRenderState::Channel) + sizeof(StageChannel));
// The stage records start right behind the last channel record, so that address has to suit their
// alignment.
static_assert(sizeof(TrackRenderState::Channel) % alignof(StageChannel) == 0);
}  // namespace

// Repeated calls are cheap: a set tr_Channels means both arrays exist. It is assigned last, and a
// failed allocation leaves the state unchanged.
bool MakeTrackExtraChannels(TrackRenderState* rs) {
    if (!rs) return false;
    if (rs->tr_Channels) return true;
    void* mem = MyGlobalAlloc(kExtraChannelBytes, 8);
    if (!mem) return false;
    auto* channels = new (mem) TrackRenderState::Channel[kMaxExtraChannels]{};
    rs->tr_StageChannels = new (channels + kMaxExtraChannels) StageChannel[kMaxExtraChannels]{};
    rs->tr_Channels = channels;
    return true;
}

static void ReleaseTrackRenderState(TrackExtInfo* te) {
    TrackRenderState* rs = te->te_Render;
    if (!rs) return;
    if (rs->tr_BusBuffer) MyGlobalFree(rs->tr_BusBuffer, rs->tr_BusBufferBytes, 13);
    if (rs->tr_Channels) {
        for (int32_t k = 0; k < kMaxExtraChannels; ++k)
            if (rs->tr_Channels[k].Buffer) MyGlobalFree(rs->tr_Channels[k].Buffer, rs->tr_Channels[k].Bytes, 13);
        // This one block also holds the stage records, so tr_StageChannels gets no free of its
        // own.
        MyGlobalFree(rs->tr_Channels, kExtraChannelBytes, 8);
    }
    for (int i = 0; i < 2; ++i)
        if (rs->tr_CurvePoints[i]) MyGlobalFree(rs->tr_CurvePoints[i], sizeof(CurvePoint) * rs->tr_CurveCapacity[i], 8);
    // The state was built by placement new, so its destructor must run by hand before the memory
    // goes.
    rs->~TrackRenderState();
    MyGlobalFree(rs, sizeof(TrackRenderState), 8);
    te->te_Render = nullptr;
}

// With create 0 this is a pure lookup that may return nullptr.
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

void ReleaseProjectRenderBuffers(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        TrackRenderState* rs = GetTrackRenderState(t, 0);
        if (!rs) continue;
        // The sizes stay: the next preparation makes the buffers again.
        if (rs->tr_BusBuffer) MyGlobalFree(rs->tr_BusBuffer, rs->tr_BusBufferBytes, 13);
        rs->tr_BusBuffer = nullptr;
        rs->tr_BusFill = 0;
        for (int32_t k = 0; rs->tr_Channels && k < kMaxExtraChannels; ++k)
            if (TrackRenderState::Channel& c = rs->tr_Channels[k]; c.Buffer) {
                MyGlobalFree(c.Buffer, c.Bytes, 13);
                // Resets the whole record, Bytes included, whereas tr_BusBufferBytes keeps its
                // value.
                c = TrackRenderState::Channel{};
            }
    }
}
