// The render engine of virtual projects: the play state that travels down one
// block, the per-track render state, and the calls between its stages (block
// flow and meters, the track loop with buses and latency compensation, object
// rendering with the channel effect order).
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"
#include "audio/render/TrackStages.h"
#include "engine/Records.h"

// Set while an offline bounce renders through bounce units (1 or 2), else 0.
extern int32_t BounceMode;
// Set while a range bounce or an offline effect drives the engine.
extern int32_t OfflineProcessing;

// Built on the stack for every block of a virtual project.
struct RenderPlayState {
    int32_t rps_Position;      // next project position to render
    ProjektInfo* rps_Project;
    int32_t rps_WindowStart;   // the play window [start, end)
    int32_t rps_WindowEnd;
    int32_t rps_RangeLeft;     // the project's range at block start
    int32_t rps_RangeRight;
    double rps_Speed;          // varispeed factor; negative plays backwards
    int32_t rps_FirstTrack;    // the unit's track span
    int32_t rps_LastTrack;
    int32_t rps_DeviceFormat;  // 0, 4, 5 or 16
    int32_t rps_Output;        // the unit's output (device) number
};

// A track's render state (memory category 8, hung on its TrackExtInfo). Flag
// word A is si_TrackFlags; the routing word is si_BusFlags.
constexpr int32_t kMaxExtraChannels = 32;

struct TrackRenderState {
    uint32_t tr_FlagsB;          // render state: 0x2 silent, 0x200 effects not run, 0x400 muted, ...
    uint32_t tr_Routing;         // per-block routing bits (0x40 received instrument audio)
    uint8_t* tr_BusBuffer;       // delay/accumulator buffer (engine format, stereo), category 13
    int32_t tr_BusBufferBytes;
    int32_t tr_BusFill;          // frames valid from its start
    int32_t tr_SilenceCounter;
    int32_t tr_PeakLeft[10];     // per buffer slot; 33000 marks an overload
    int32_t tr_PeakRight[10];
    uint32_t tr_MeterFlags;
    int32_t tr_Overload[2];
    int32_t tr_SendLatency;
    int32_t tr_PanLatency;
    StageTrack tr_Stage;         // what the volume, gain and pan stages read and keep
    // Latency compensation (samples, set by PrepareRender): tr_SendLatency is the
    // first send stage's word, these the second, the Volume stage and the lower
    // bound of the offset reached in the first pass. The compensation offset and
    // the own latency are si_DelayCompensation and si_PluginLatency.
    int32_t tr_SendLatency2;
    int32_t tr_VolumeLatency;
    int32_t tr_LowerBound;
    // The extra (surround) channels: one float buffer each (category 13).
    struct Channel {
        float* Buffer;
        int32_t Bytes;
        int32_t Fill;       // frames valid from its start
        uint32_t BlockBits;  // 0x1, 0x2, 0x4: cleared every block
        int32_t Peak[10];
    };
    // kMaxExtraChannels of each, made with the track's first extra channel (most
    // tracks have none, and a mix may render hundreds of tracks): nullptr until then.
    Channel* tr_Channels;
    StageChannel* tr_StageChannels;
    int32_t tr_ChannelCount;
    // The volume (0) and pan (1) curves as the stages read them, copied from
    // the track's curve slots before playback (category 8); tr_CurveReady bit
    // n says slot n is copied and its automation flag may reach the stages.
    CurvePoint* tr_CurvePoints[2];
    int32_t tr_CurveCapacity[2];
    uint32_t tr_CurveReady;
};
// Makes the render state's extra channels (a no-op when they are made); false when
// there is no memory for them.
bool MakeTrackExtraChannels(TrackRenderState* rs);

// A track is one half of a mono pair when its channel word names a side
// (SF_LEFT or SF_RIGHT) and it has no extra channels; every other track is stereo.
inline bool IsMonoTrack(const SampleInfo* t) {
    return (t->si_Flags & (SF_LEFT | SF_RIGHT)) != 0 && t->si_ChannelCount == 0;
}
// The side of the stereo buffer a mono track plays on: 0 left, 1 right.
inline int32_t MonoTrackSide(const SampleInfo* t) { return (t->si_Flags & SF_RIGHT) ? 1 : 0; }
// The track's render state, made when create is set (outside the render path).
TrackRenderState* GetTrackRenderState(SampleInfo* track, int create);
// Frees the bus and extra-channel buffers of a project's tracks when its output
// closes; the next play preparation makes them again.
void ReleaseProjectRenderBuffers(ProjektInfo* pi);

// --- block flow and metering ---
int RenderVirtualProjektBlock(AudioOutUnit* unit, int32_t slot, int32_t skipConversion);
PeakPositionListEntry* AddPeakPosition(AudioOutUnit* unit, int64_t position, int32_t peakLeft, int32_t peakRight,
                                       int32_t channelId, double energyLeft, double energyRight, int32_t pieceLength);
int32_t MeterRenderedBlock(AudioOutUnit* unit, const void* buffer, int32_t firstFrame, int32_t frames,
                           int32_t* peakLeft, int32_t* peakRight, int32_t channelId, int32_t positionOffset,
                           SampleInfo* track, int32_t energy);
void MeterMasterBlock(AudioOutUnit* unit, RenderPlayState* ps, void* buffer, void* second, int32_t frames,
                      int32_t slot);

// --- the track loop, buses, sends and latency compensation ---
int RenderTrackBlock(AudioOutUnit* unit, RenderPlayState* ps, uint8_t* target, uint8_t* trackBuffer,
                     uint8_t* objectBuffer, int32_t position, int32_t frames, int32_t offset, int32_t slot);
void PrepareRender(ProjektInfo* pi);
void SendToAuxBuses(ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, TrackStageRequest* request,
                    int32_t preFader);
// The sends of one extra channel (0-based) of a track, fed from that channel's float buffer.
void SendChannelToAuxBuses(ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, const SendList* list,
                           int32_t channel, const float* source, int32_t frames, int32_t preFader);

// --- objects and the channel effect order ---
int RenderTrackObjects(AudioOutUnit* unit, RenderPlayState* ps, SampleInfo* track, uint8_t* objectBuffer,
                       uint8_t* trackBuffer, int32_t position, int32_t frames, int32_t offset, int32_t copy);
// decision: bit 0 copy mode (out), bit 1 recompute effect activity (in).
void TrackHasAudibleObjects(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t frames,
                            uint32_t* decision);
void RunTrackEffectOrder16(ProjektInfo* pi, SampleInfo* track, int32_t channelIndex, int32_t channels,
                           int16_t* data, int32_t frames, TrackStageRequest* request);
void RunTrackEffectOrderFloat(ProjektInfo* pi, SampleInfo* track, int32_t channelIndex, int32_t channels,
                              float* data, int32_t frames, TrackStageRequest* request);
// Whether the echo or hall of a track's channels still holds sound in its delay
// lines: a track whose input fell silent runs its effects until their tails died away.
bool TrackEffectTailSounds(ProjektInfo* pi, SampleInfo* track);
void** GetBusEffectChains(ProjektInfo* pi, int32_t** count, int32_t bus);
void ResetRealtimeEffects(ProjektInfo* pi, uint32_t flags);
void StopRealtimeEffects(ProjektInfo* pi);
void StopObjectEffects(ProjektInfo* pi);
void ZeroChannel(void* data, int32_t channel, int32_t frames, int32_t stride);
void PeakStereo(const void* data, int32_t frames, int32_t* peakLeft, int32_t* peakRight, int32_t extraStride);
