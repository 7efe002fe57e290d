// Plug-in latency compensation: before playback or a bounce, PrepareRender
// finds the delay of every track, bus and output unit, takes the longest path
// as the project's plug-in latency and sets the offsets with which the render
// engine delays the faster paths.
#pragma once

#include <cstdint>

#include "audio/render/RenderEngine.h"

// pi_Flags2 bit that switches latency compensation off.
constexpr uint32_t PI_FLAGS2_NO_LATENCY_COMPENSATION = 0x2;

// The latencies of the stages the render engine cannot see into; each absent
// hook reports no latency. The plug-in host (DirectX chains and VST lists) and
// the effect framework (insert slots) install them.
struct RenderLatencyHooks {
    // The pre (post = 0) or post (post = 1) plug-in chain of a track's channel.
    int32_t (*pluginChainLatency)(ProjektInfo* pi, SampleInfo* track, int32_t post) = nullptr;
    // The effects of the track's insert slots that are on and not bypassed.
    int32_t (*insertLatency)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The master bus's pre and post plug-in chains together.
    int32_t (*masterLatency)(ProjektInfo* pi) = nullptr;
};
RenderLatencyHooks& GetRenderLatencyHooks();

// The status text last set by PrepareRender ("" when cleared).
const char* PluginLatencyStatusText();

// A track's delays while rendering, clamped to 0..the project's latency: into
// its output unit, and into the bus it is routed to.
int32_t TrackUnitDelay(ProjektInfo* pi, SampleInfo* track, const AudioOutUnit* unit);
