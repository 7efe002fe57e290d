// The block flow of a virtual project: from one device buffer of an output unit
// down to the track loop (play window, loops, reverse play, end of play), the
// master stage with its pull head, start and stop fades, the conversion into
// the device format, output recording and the position bookkeeping after a block.
#pragma once

#include <cstdint>

#include "audio/render/RenderEngine.h"

// The context a master pull hands to MasterSourceCallback.
struct MasterPullContext {
    RenderPlayState* mp_State;
    AudioOutUnit* mp_Unit;
    int32_t mp_Slot;
};

// A fill request of the master source: a buffer, its byte count, the format
// code (6 16-bit stereo, 7 float stereo) and the project position it starts at.
struct MasterFillRequest {
    void* mf_Buffer;
    int32_t mf_Bytes;
    int32_t mf_Format;
    int32_t mf_Position;  // in: where to render; out: where the next request goes on
    int32_t mf_Forward;
    MasterPullContext* mf_Context;  // none: the request carries no render context
};

// What the block flow asks of the layers above the audio engine. Each entry may
// be left empty: the flow then does without (no pull head, no output recording,
// no project growth while recording, no MIDI loop restarts, no play cache).
struct RenderFlowHooks {
    // The effect chain of the bus that feeds an output number, or none.
    void* (*busHead)(ProjektInfo* pi, int32_t output) = nullptr;
    // A varispeed resampler switched on and started at the rate, or none.
    void* (*createResampler)(int32_t quality, int32_t rate) = nullptr;
    int (*headLocallyPlaying)(void* head) = nullptr;
    void (*stopHeadLocally)(void* head) = nullptr;
    // Pulls bytes of audio through the head, whose source is MasterSourceCallback
    // with the context; speed and quality go to its resampler. A negative answer
    // has stopped the head.
    int32_t (*pullHead)(void* head, MasterPullContext* context, void* buffer, int32_t bytes, int32_t format,
                        double speed, int32_t quality) = nullptr;
    // Appends a block to the end of a recording wave project's first sample and
    // lengthens the project; 0 on failure.
    int (*writeRecordedBlock)(ProjektInfo* target, const void* data, int32_t bytes, int32_t frames) = nullptr;
    int (*projectIsOpen)(ProjektInfo* pi) = nullptr;
    // Sets a new project length (recording past the end); 0 on failure.
    int (*resizeProject)(ProjektInfo* pi, int32_t length) = nullptr;
    void (*redrawProject)(ProjektInfo* pi) = nullptr;
    // The MIDI playback of the tracks restarts at a loop jump.
    void (*loopRestarted)(ProjektInfo* pi) = nullptr;
    // The play cache moves to a position.
    void (*setTracksPlayPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    // The audio metronome mixed into a master block for a device (16-bit or float
    // stereo) whose first frame plays `position`, at the playback speed.
    void (*mixMetronome)(ProjektInfo* pi, void* buffer, int32_t frames, int32_t position, int is16,
                         double speed) = nullptr;
    // The equalizer of the output bus (other than the master, whose equalizer runs in
    // its chain) that feeds an output, over a block of it (16-bit or float stereo).
    void (*runOutputBusEq)(ProjektInfo* pi, int32_t output, void* buffer, int32_t frames, int is16) = nullptr;
};
RenderFlowHooks& GetRenderFlowHooks();

// Flags of the flow.
extern int32_t PlayWholeProject;     // the play window is the whole project
extern int32_t RenderJumpRequest;    // the next window update moves the position to the window edge
extern int32_t RenderLoopStart;      // the unit's loop start at the last loop jump
extern int32_t RenderErrorFlag;      // set when output recording failed (playback stops)
extern int32_t ResampleQuality;      // the resample-quality option bit (0 or 1)

// The hook of the master mix: renders the block of the unit's current slot.
int RenderVirtualProjektHook(AudioOutUnit* unit, int32_t ring, int32_t a, int32_t b);
// Makes the buffers a virtual project's unit renders with (after OpenAOU has
// sized the unit); the pending skip becomes the project's plug-in latency.
int PrepareVirtualUnitBuffers(AudioOutUnit* unit, ProjektInfo* pi);
void FreeVirtualUnitBuffers(AudioOutUnit* unit);

// One block of the pre-roll before a play start (a recording's count-in padded before the
// project start): silence with the metronome clicks of that stretch, `position` being the
// project position of the block's first frame (below 0), in the device format.
int RenderPreRollBlock(AudioOutUnit* unit, uint8_t* device, int32_t frames, int32_t position);

int RenderMasterBlock(RenderPlayState* ps, AudioOutUnit* unit, uint8_t* device, uint8_t* floatBuffer, int32_t frames,
                      int32_t slot, int32_t skipConversion);
int PullMasterChain(AudioOutUnit* unit, RenderPlayState* ps, uint8_t* target, int32_t frames, int32_t slot);
int32_t MasterSourceCallback(MasterFillRequest* request);
int RenderForward(AudioOutUnit* unit, RenderPlayState* ps, uint8_t* buffer, int32_t frames, int32_t offset,
                  int32_t slot);
int RenderBackward(AudioOutUnit* unit, RenderPlayState* ps, uint8_t* buffer, int32_t frames, int32_t offset,
                   int32_t slot);
bool UpdatePlayWindow(AudioOutUnit* unit, RenderPlayState* ps, int32_t* latency);
void RepeatLoopAudio(void* buffer, int32_t count, int32_t sourceFrame, int32_t targetFrame);
void ApplyStartStopFade(AudioOutUnit* unit, RenderPlayState* ps, void* buffer, int32_t frames);
void ApplyPendingFades(AudioOutUnit* unit, RenderPlayState* ps);
void ConvertMasterForDevice(AudioOutUnit* unit, int32_t deviceFormat, void* device, const void* floatBuffer,
                            int32_t frames);
bool IsOutputRecorded(ProjektInfo* pi, AudioOutUnit* unit);
void ResetTrackMeterSlots(ProjektInfo* pi, int32_t slot);
void GetPlayWindow(ProjektInfo* pi, int32_t* start, int32_t* end);
void ReverseRenderedBlock(void* buffer, int32_t firstFrame, int32_t frames, int32_t channels);
void ReverseOutputBlock(int32_t deviceFormat, void* buffer, int32_t samples, int32_t channels);
