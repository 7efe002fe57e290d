// Object rendering: reading the source of every object that sounds in a
// stretch of a track, its effect order, fades and volume, the mix into the
// track buffer, effect tails and the pull source of an object's tempo-pitch
// effect. RenderTrackObjects and TrackHasAudibleObjects are declared in
// audio/render/RenderEngine.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/render/RenderEngine.h"
#include "engine/signal/LiveFields.h"
#include "engine/Records.h"

// --- the object fields this Part reads, by role --------------------------------
// Volume: integer, 65535 = unity (the first of the two words a new object
// starts at 0xFFFF; the object editor and the edit-list import write it).
inline int32_t ObjectVolume(const PlayListEntry* o) { return LiveVolume(o); }
inline void SetObjectVolume(PlayListEntry* o, int32_t v) { LiveStore(o->ple_Word3, v); }
// Gain: 16-bit value, 0xFFFF none (the second of those words).
inline int32_t ObjectGainWord(const PlayListEntry* o) { return o->ple_Word4 & 0xFFFF; }
inline void SetObjectGainWord(PlayListEntry* o, int32_t v) { o->ple_Word4 = v & 0xFFFF; }
// Fade shapes: the pair of 16-bit words after the volume words, -100..100
// (the edit-list import writes them).
inline int32_t ObjectFadeInShape(const PlayListEntry* o) { return o->ple_Halves[0]; }
inline int32_t ObjectFadeOutShape(const PlayListEntry* o) { return o->ple_Halves[1]; }
inline void SetObjectFadeShapes(PlayListEntry* o, int32_t in, int32_t out) {
    o->ple_Halves[0] = static_cast<int16_t>(in);
    o->ple_Halves[1] = static_cast<int16_t>(out);
}
// Pan -32768..32767 (x = pan / 32767) and the right pan (float).
inline int32_t ObjectPan(const PlayListEntry* o) { return LivePan(o); }
inline float ObjectRightPan(const PlayListEntry* o) { return LiveWidth(o); }
inline void SetObjectPan(PlayListEntry* o, int32_t pan, float right) {
    LiveStore(o->ple_Pan, pan);
    LiveStore(o->ple_StereoWidth, right);
}
// Loop start and end in the source (used with second-flag bit 0x40).
inline int32_t ObjectLoopStart(const PlayListEntry* o) { return o->ple_Words5[0]; }
inline int32_t ObjectLoopEnd(const PlayListEntry* o) { return o->ple_Words5[1]; }
inline void SetObjectLoop(PlayListEntry* o, int32_t start, int32_t end) {
    o->ple_Words5[0] = start;
    o->ple_Words5[1] = end;
}
// Words of the ObjectExtInfo kept by the render engine.
enum : int32_t {
    kExtSilenceCounter = 104,
    kExtLatencyCounter = 105,
    kExtLatencyCounter2 = 106,
    kExtChainPosition = 107,  // -1 after a reset, 0 after a loop restart
};

// Object flag words. The channel handling of an object (loop, channel mutes,
// swap, phase inversion, processing after the insert, the pan modes) lives in
// its flag word, as object editing sets it; the second flag word carries the
// processing switches. Bits 0x40 and 0x100000 of the second flag word are the
// tempo/pitch options that every inserted or loaded object has, never channel
// handling.
enum : uint32_t {
    // ple_Flags
    kObjSelected = 0x1,
    kObjLoop = 0x40,
    kObjRightMuted = 0x80,
    kObjNotNextLimit = 0x100,  // a following object with this flag does not cut the tail
    kObjNoAfterInsert = 0x20000,
    kObjSwap = 0x40000,
    kObjInvertLeft = 0x80000,
    kObjInvertRight = 0x100000,
    kObjLeftMuted = 0x200000,
    kObjFadeInCosine = 0x2000000,
    kObjFadeOutCosine = 0x4000000,
    kObjPanMono = 0x8000000,
    kObjPanTwoChannel = 0x10000000,
    kObjInCrossfade = 0x80000000u,
    // ple_Flags2
    kObj2TwoGainPan = 0x2,
    kObj2EffectsOff = 0x100,
    kObj2EqOn = 0x400,
    kObj2DistortionOn = 0x800,
    kObj2DynamicsOn = 0x1000,
    kObj2NotMixed = 0x4000000,
    // ple_Flags3
    kObj3Recording = 0x20,
    kObj3Muted = 0x100,
    kObj3Silent = 0x200,
    kObj3Muted2 = 0x4000,
    kObj3NoFadeOut = 0x8000,
    kObj3NoFadeIn = 0x10000,
    kObj3EffectsActive = 0x1000000,
    kObj3FixedStretch = 0x8000000,
};
// Track flags read here.
enum : uint32_t {
    kTrackObjectFades = 0x1000,     // si_TrackFlags: fade-outs of objects are applied
    kTrackNeverMuted = 0x8000000,   // tr_FlagsB
};

// Frames after the end of an object with active effects (setting
// MilliSecondsAfterObject, default 5000).
extern int32_t MilliSecondsAfterObject;
// Set while the engine records (objects being recorded are skipped).
extern int32_t RecordingActive;
// Object editing's preview of a whole source.
extern int32_t ObjectEditActive;
extern int32_t ObjectMoveFlags[2];

// The pull request of an object's tempo-pitch effect.
struct TempoFillRequest {
    AudioOutUnit* Unit;
    RenderPlayState* PlayState;
    PlayListEntry* Object;
    SampleInfo* Track;
    int32_t Format;          // 6 16-bit stereo, 7 float stereo
    void* Buffer;            // Frames stereo frames of the format
    int32_t Frames;
    int64_t Position;        // the request's stream position (source frames from the object's source start)
    int32_t Fresh;           // a fresh start: the position is converted by the stretch factor
    int32_t ChainBlock;      // longest piece read at once (frames); 0 no limit
    int32_t Render;          // 0: the effects run on silence (an effect tail)
    // Marker sink of the request: "Loop end" and "Data end" at a frame of the request.
    void (*AddMarker)(void* sink, const char* name, int32_t frame);
    void (*FreeStaleMarkers)(void* sink);
    void* MarkerSink;
    // Puts the "Beat" markers of the object's source project at stream frames
    // [from, from + length) into the sink at frame offset + position - from; a
    // marker at source frame m stands at stream frame m / scale (scale: source
    // frames per stream frame, 1 when the stream is fed at the source's rate).
    int32_t (*CopyBeats)(void* sink, ProjektInfo* source, int32_t from, int32_t length, int32_t offset, double scale);
    // The automation record of the pulling effect's fill context, fed with the
    // object's curves through ObjectRenderHooks::FeedObjectAutomation; none: not fed.
    void* Automation;
};
int32_t TempoSourceCallback(TempoFillRequest* request);
int32_t FillTempoSource(TempoFillRequest* request);

// What object rendering asks of the effect framework, the plug-in host, the
// media readers, the play cache and recording. Each may be left empty.
struct ObjectRenderHooks {
    // Renders frames at a source position through the object's chain head
    // (slot 0); the chain pulls its input through TempoSourceCallback with
    // the request given. 0 on success.
    int32_t (*RenderObjectChain)(void* head, void* buffer, int32_t frames, int32_t inFormat, int32_t outFormat,
                                 TempoFillRequest* request) = nullptr;
    int32_t (*HasActiveCategory20)(void* head) = nullptr;
    // A tempo-pitch request's automation record: reset (reset 1) to the stream
    // position with the object's stretch factor, or for a block of the request
    // (reset 0) resynchronised at the position, given the block and fed with the
    // object's curve points of [blockStart, blockStart + blockLength).
    void (*FeedObjectAutomation)(void* feed, PlayListEntry* o, int32_t reset, double position, double factor,
                                 int32_t blockStart, int32_t blockLength) = nullptr;
    double (*GetObjectTempoFactor)(PlayListEntry* o) = nullptr;
    int32_t (*TempoPitchRunning)(PlayListEntry* o) = nullptr;
    // File frames per project frame that the render converts itself when it feeds
    // the object's chain: the rate ratio of an object whose source has another
    // rate and whose chain runs no time-stretch engine; 1 otherwise.
    double (*ChainFeedRateRatio)(PlayListEntry* o) = nullptr;
    int32_t (*ObjectForcesFloat)(PlayListEntry* o) = nullptr;
    void (*RestartObjectChainIfRequested)(PlayListEntry* o) = nullptr;
    // Plug-in chains of an object (DirectX, VST): run and latency.
    void (*RunObjectPlugins)(PlayListEntry* o, void* data, int32_t frames, int32_t isFloat) = nullptr;
    int32_t (*ObjectPluginLatency)(PlayListEntry* o, int32_t vstOnly) = nullptr;
    // A synthesizer source renders frames (engine format) at a position.
    // (the object's own instance record plays it when it has one).
    int32_t (*RenderSynthSource)(ProjektInfo* pi, PlayListEntry* object, SampleInfo* source, void* buffer, int32_t frames,
                                 int64_t position, int32_t isFloat) = nullptr;
    // Before an object of a reader-read source plays the range from..to of the rendered
    // project: the media subsystem gives objects that play one codec file at the same
    // time readers of their own.
    void (*PrepareDecodedRange)(ProjektInfo* pi, PlayListEntry* o, int64_t from, int64_t to) = nullptr;
    // The live-input monitor block of a record-armed track (true: it replaced the objects).
    int32_t (*LiveInputBlock)(AudioOutUnit* unit, RenderPlayState* ps, SampleInfo* track, uint8_t* objectBuffer,
                              uint8_t* trackBuffer, int32_t frames, int32_t offset) = nullptr;
    // Punch-in limits of a record-armed track: false when no object plays in the stretch.
    int32_t (*LimitToPunchIn)(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t* frames) = nullptr;
    // Take mode selection of an object (whole-source preview).
    int32_t (*TakeSelectsObject)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
};
ObjectRenderHooks& GetObjectRenderHooks();

int RenderObject(AudioOutUnit* unit, RenderPlayState* ps, PlayListEntry* o, SampleInfo* track, uint8_t* objectBuffer,
                 uint8_t* trackBuffer, int32_t frames, int32_t offset, int32_t position, int32_t copy);
bool IsObjectAudible(ProjektInfo* pi, PlayListEntry* o, SampleInfo* track, int32_t frames, int32_t position,
                     uint32_t* decision);
bool IsObjectMuted(PlayListEntry* o, SampleInfo* track);
// The frames [firstFrame, firstFrame + frames) of the project go to buffer at
// frame bufferOffset (stereo frames of the engine format).
int ReadObjectWithLatency(AudioOutUnit* unit, RenderPlayState* ps, PlayListEntry* o, SampleInfo* track,
                          uint8_t* buffer, int32_t frames, int32_t firstFrame, int32_t bufferOffset, int32_t position,
                          int32_t render);
int ReadObjectBlock(AudioOutUnit* unit, RenderPlayState* ps, PlayListEntry* o, SampleInfo* track, uint8_t* buffer,
                    int32_t frames, int32_t firstFrame, int32_t bufferOffset, int32_t position, int32_t render);
// samples frames of the source from sourcePosition into buffer at frame
// bufferOffset (a mono source fills the first values of the frames); 0 on failure.
int ReadSourceFrames(ProjektInfo* pi, PlayListEntry* o, SampleInfo* track, int32_t samples, SampleInfo* source,
                     uint8_t* buffer, int64_t sourcePosition, int32_t bufferOffset, int32_t position, int32_t force16);
// Converts count values of width 1, 2 or 4 (fromFile: 8-bit is unsigned) at
// source into the engine format (or 16-bit with force16) at target; works in
// place when target and source start at the same address or source lies behind.
void ConvertSourceSamples(void* target, const void* source, int32_t count, int32_t width, int32_t fromFile,
                          int32_t force16);
void RunObjectEffectOrder16(PlayListEntry* o, int16_t* data, int32_t frames, int32_t channels, const uint8_t* codes);
void RunObjectEffectOrderFloat(PlayListEntry* o, float* data, int32_t frames, int32_t channels, const uint8_t* codes,
                               int64_t position);
// The object's volume and fades over its own buffer (frames at project position).
void ApplyObjectVolumeAndFades(PlayListEntry* o, void* buffer, int64_t position, int32_t frames, int32_t channels);
// Fades over frames of buffer from firstFrame; fadePosition counts frames from
// the fade's start, fadeLength its frames.
void ApplyFadeIn(PlayListEntry* o, void* buffer, int32_t firstFrame, int32_t frames, int32_t fadePosition,
                 int32_t fadeLength);
void ApplyFadeOut(PlayListEntry* o, void* buffer, int32_t firstFrame, int32_t frames, int32_t fadePosition,
                  int32_t fadeLength);
// key 0 fade-in, 1 fade-out; false when the object has no active curve of that key.
bool ApplyFadeCurve(PlayListEntry* o, int32_t key, void* buffer, int32_t firstFrame, int32_t frames,
                    int32_t fadePosition, int32_t fadeLength);
double GetObjectPlayTempo(PlayListEntry* o);
bool IsVolumeLastBeforeSends(const PlayListEntry* o);
