// The run state an effect is fed through while it plays: the fill source
// descriptor, the fill context handed to the fill callback, the named stream
// markers carried with the data, and the engine's working sample format.
//
// The run-state set-up and tear-down, the descriptor copies and the marker entries
// are services of the object-editing, time-stretch and core subsystems; this file
// keeps the part of them the effect framework relies on until those land.
#pragma once

#include <cstdint>

#include "engine/Lists.h"

// The engine's working sample format (1 = 16-bit integer, 2 = 32-bit float) is
// the render engine's EngineSampleFormat.
#include "audio/render/RenderGlobals.h"

// Where an effect pulls its input from. Kind 5 is the predecessor in a chain.
struct FillSourceDescriptor {
    int32_t kind;
    void* data;
    int32_t length;                 // bytes of data
    int32_t owned;                  // descriptor and data were copied and must be released
    void (*release)(void* data);    // called with the data before an owned copy is freed
};

// A named stream marker as it travels in a fill context ("Beat", "Data end", ...).
struct StreamMarker {
    EngineNode node;
    int32_t kind;
    int32_t position;  // frames
    int32_t value;
    char name[32];
    // Where the entry was taken from the pool (module and line), for diagnostics.
    const char* module;
    int32_t line;
};

struct EffectFillContext;
struct ProjektInfo;
using EffectFillCallback = int32_t (*)(EffectFillContext* ctx);

// Run flags.
constexpr uint32_t kRunFlagStarted = 0x1;

// The exchange record handed to the fill callback.
struct EffectFillContext {
    FillSourceDescriptor* sourceDescriptor;  // owned copy (kind 5) or lent for a call
    int32_t inputFormat;                     // format in which the callback delivers
    EffectFillCallback fillCallback;
    uint32_t contextFlags;
    EngineList pendingMarkers;
    int32_t pendingMarkerCount;
    void* automation;  // the automation feed; none until automation is bound
    void* requestBuffer;
    int32_t requestLength;  // bytes of the input format the callback must deliver
    uint8_t is16Bit;
    uint8_t isFloat;
    int32_t startPosition;  // stream position (samples) at which the source starts
    uint32_t runFlags;
    // Chain pulls: a position handed from context to context, the position of the
    // markers carried, and the request size used when no buffer is given.
    int32_t position;
    int32_t markerPosition;
    int32_t defaultRequest;
    // Time stretching: the stretch mode (0 none; 1 and 16 are set by the effects),
    // the tempo factor, pitch and formant values (neutral 1.0, 0 and 0), whether the
    // stretch engine is ready, and the start flag (0 while the hold switch is set).
    int32_t stretchMode;
    float tempoFactor;
    float pitchValue;
    float formantValue;
    int32_t engineReady;
    int32_t counters[2];
    int32_t channels;
    uint8_t startFlag;
    uint8_t holdSwitch;
};

// contextFlags bits.
constexpr uint32_t kFillWithoutBuffer = 0x1;  // fill even when no buffer is given
constexpr uint32_t kFillWantsMarkers = 0x4;
// The request reads the stream at `position` (frames from where the stream of a
// time-stretch engine started) instead of going on from the last request: the
// engine reads its input at its own pace. `counters[0]` of the source's context
// keeps the stream's start (file frames from the source start).
constexpr uint32_t kFillAtStreamPosition = 0x40000000;
// The context of an object's chain reads a sound file that the time stretch
// patcher patched (its tempo record's patch word names an algorithm); a
// tempo-pitch effect fed from it marks its own context with flag 0x8.
constexpr uint32_t kFillPatchedSource = 0x2000000;

// Sets up a cleared context: an empty marker list, run flags 0x1, 0x2, 0x4 cleared,
// the 16-bit flag set unless the float flag is. Answers 1.
int32_t InitEffectRunState(EffectFillContext* ctx, bool allocateWorkBuffer);
// Frees the pending markers, clears the request, run flags 0x1 and 0x2, and
// releases the context's owned source descriptor. The stretch mode stays while the
// state is not neutral (a pitch, a tempo other than 1.0, or mode 16 with a formant
// outside -0.001 .. 0.001); otherwise it becomes 0.
void ResetEffectRunState(EffectFillContext* ctx);
// Reset, then set up again.
void RestartEffectRunState(EffectFillContext* ctx);
// The one run state of playback's own time stretching: set up at program start,
// restarted after the audio options changed, reset at exit.
EffectFillContext& GetGlobalEffectRunState();

// An owned copy of a descriptor with a copy of its data; none without data.
FillSourceDescriptor* CopyFillSourceDescriptor(const FillSourceDescriptor* d);
// Releases an owned descriptor held at *holder (release callback, data, record) and
// clears the holder; a descriptor that is not owned is left alone.
void ReleaseFillSourceDescriptor(FillSourceDescriptor** holder);

// Appends a named marker (name "Beat" when none; value the position when negative).
StreamMarker* AddStreamMarker(EffectFillContext* ctx, int32_t position, const char* name, int32_t value);
// The end markers among the context's stream markers: the first "Data end" (its
// position and its value; the walk ends there) and the last "Loop end" before it;
// each -1 when absent. True when either was found.
bool FindStreamEndMarkers(const EffectFillContext* ctx, int32_t* dataEnd, int32_t* loopEnd, int32_t* dataEndValue);
void DisposeStreamMarker(StreamMarker* e);
// Stream-marker records ready in the pool (taken by AddStreamMarker,
// returned by DisposeStreamMarker).
int32_t FreeStreamMarkerRecords();
// Frees every pending marker of the context.
void ClearFillContextMarkers(EffectFillContext* ctx);
// The "Beat" markers of a project in [from, from + length) as stream markers "Beat"
// of the run state at position + offset - from: marker list 0 with flags bit 4, else
// list 1; a marker counts when it carries the beat tag or is named "Beat" (any case),
// and is tagged. Answers the number copied, 0 without a run state or project.
// With a `scale` other than 1 the stream runs at another rate than the project:
// a marker at project frame m stands at stream frame m / scale (rounded down),
// and from, length and the position count stream frames.
int32_t CopyBeatMarkersForStream(EffectFillContext* run, ProjektInfo* pi, int32_t from, int32_t length,
                                 int32_t offset, int32_t flags, double scale = 1.0);
// How many "Beat" markers (tagged or named so) marker list 0 of a project holds,
// counted up to `limit`.
int32_t CountStreamBeatMarkers(ProjektInfo* pi, int32_t limit);
