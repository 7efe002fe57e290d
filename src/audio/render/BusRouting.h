// Where a track's output goes besides its own block: the bus buffers of bus and
// aux tracks (routing and sends, with their compensation delays), the channel
// buffers of surround buses, and the ring of 64 segments per output unit that
// carries one unit's render pass to the other units and delayed tails into the
// next block.
#pragma once

#include <cstdint>

#include "audio/render/RenderEngine.h"

// Routing word bits (si_BusFlags) and render-state bits the buses read.
constexpr uint32_t kRouteToBus = 0x1, kRouteBus = 0x2, kRouteAux = 0x4, kRouteBusDisabled = 0x200;
constexpr uint32_t kRoutingInstrumentAudio = 0x40;  // tr_Routing: received instrument audio this block
constexpr uint32_t kRoutingPlaysMidi = 0x80;  // tr_Routing: its effects play MIDI this block (they run on silence)
// Send entry bits.
constexpr uint32_t kSendOff = 0x1, kSendPreFader = 0x2, kSendSameIndex = 0x8;
// Ring segment bits and the WriteUnitRing flag for the latency segment.
constexpr uint32_t kRingValid = 0x1, kRingInUse = 0x2, kRingNoCount = 0x4, kRingEnd = 0x8;
constexpr uint32_t kRingToLatencySegment = 0x80;
constexpr int32_t kRingSegments = kMaxUnitTracks;

// Bytes of one engine-format stereo frame (4 or 8).
int32_t EngineFrameBytes();
// The track at a list position, or none.
SampleInfo* TrackAtIndex(ProjektInfo* pi, int32_t index);
// A send level as a gain factor (the mixer's integer: (v + 32768) / 65535).
float SendLevel(const SendEntry& se);
// The project's plug-in latency, never negative.
int32_t ProjectLatency(const ProjektInfo* pi);

// --- the ring ---
void ResetUnitRing(AudioOutUnit* unit);
int TakeFromUnitRing(AudioOutUnit* unit, uint8_t** target, int32_t* position, int32_t* frames, int32_t offset);
// Whether no output unit's ring holds or awaits audio (no segment valid, no latency
// segment): then taking from and advancing the rings changes nothing.
bool UnitRingsIdle();
void AdvanceUnitRings(ProjektInfo* pi, int32_t position, int32_t frames, AudioOutUnit* renderingUnit);
void OpenUnitRingSegment(AudioOutUnit* unit, int32_t position, int32_t frames, int32_t firstPass);
void WriteUnitRing(AudioOutUnit* unit, const uint8_t* source, int32_t sourceOffset, int32_t frames, int32_t delay,
                   uint32_t flags);

// --- bus buffers ---
void PrepareTrackBusBuffers(SampleInfo* track, int32_t frames, int32_t offset);
void RouteTrackToBus(ProjektInfo* pi, SampleInfo* track, int32_t busIndex, uint8_t* buffer, int32_t offset,
                     int32_t frames, TrackStageRequest* request);
void SendToSurroundBus(ProjektInfo* pi, SampleInfo* track, SampleInfo* bus, TrackStageRequest* request, int32_t offset,
                       int32_t frames, int32_t delay, TrackStageRequest* objectRequest);
// Moves what a bus has not consumed to the start of its buffer.
void ConsumeBusFrames(TrackRenderState* rs, int32_t frames);

// The surround panner (Part of the surround subsystem); absent: a track or an
// object sent to a surround bus places nothing there.
struct SurroundRenderHooks {
    // Spreads `frames` stereo frames of source over the bus's channel buffers at
    // frame `at` with the panner of the sender (object or track) and a gain in 1/65535;
    // `position` is the project position of the first frame (a track's position
    // automation is read there).
    void (*panToChannels)(ProjektInfo* pi, SampleInfo* sender, PlayListEntry* object, const void* source,
                          int32_t frames, TrackRenderState* bus, int32_t at, int32_t gain, int64_t position) = nullptr;
    // Folds a surround-panned track to stereo in place (stereo surround mode).
    void (*foldToStereo)(ProjektInfo* pi, SampleInfo* track, void* buffer, int32_t frames, int32_t position) = nullptr;
};
SurroundRenderHooks& GetSurroundRenderHooks();
