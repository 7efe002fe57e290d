// The channel effect order of tracks and the master section: the interpreters
// that run a channel's equalizer, dynamics, distortion, echo, plug-ins,
// inserted effects, volume, gain, pan and sends in the order its effect-order
// string gives, the small channel primitives around them, and the resets of all
// real-time effect state before playback, after playback and at loop restarts.
// The render functions themselves are declared in audio/render/RenderEngine.h.
#pragma once

#include <cstdint>

#include "audio/kernels/EchoReverb.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderEngine.h"
#include "engine/Records.h"

// EffectKind codes of an effect order.
enum : uint8_t {
    kFxEqualizer = 2,
    kFxDynamics = 4,
    kFxDirectXPost = 38,
    kFxEchoReverb = 39,
    kFxDistortion = 69,
    kFxDirectXPre = 70,
    kFxVolume = 71,
    kFxGain = 72,
    kFxAuxSendPost = 73,
    kFxAuxSendPre = 74,
    kFxPan = 75,
    kFxInsert = 200,
};

// Channel flags (mc_Flags) read by the effect order.
enum : uint32_t {
    kChannelPluginsOn = 0x800,
    kChannelDynamicsOn = 0x200000,
    kChannelEqOff = 0x400000,
    kChannelEchoOn = 0x800000,
    kChannelDistortionOn = 0x8000000,
};
// Bus flags (bus_Channel.mc_Flags) read by the effect order.
enum : uint32_t {
    kBusEffectsOff = 0x20,
    kBusPluginsOn = 0x800,
    kBusDspRestart = 0x100000,
    kBusEqOff = 0x400000,
    kBusDistortionOn = 0x8000000,
    kBusMono = 0x10000000,
};

// The fixed order of a track with further channels in the float engine.
extern const uint8_t kFurtherChannelEffectOrder[10];

// An effect-slot array as the effect framework keeps it for objects
// (ple_EffectChain), tracks (mc_EffectChain) and buses: the effects, each one
// an opaque effect of the framework, and their count.
struct ChannelEffectSlots {
    void** es_Slots;
    int32_t es_Count;
};

// The run-time effect state of one mixer channel that the mixer keeps beside
// its MixChannel: equalizer filters, echo and reverb, the plug-in chains and,
// for a further channel of a multi-output track, its float buffer.
struct ChannelEffectState {
    TrackEqualizer* Equalizer = nullptr;
    TrackEqPrevious* EqPrevious = nullptr;
    EqFilter* ExtraFilters = nullptr;  // three more pairs kept by the channel (surround panner filters)
    int32_t ExtraFilterCount = 0;
    EchoSettings* Echo = nullptr;
    HallState* Reverb = nullptr;
    int32_t EchoLevel = 0;
    void* DxChains[2] = {nullptr, nullptr};  // before, after
    void* VstList = nullptr;
    float* Buffer = nullptr;     // a further channel's block (frames floats)
    float DisplayPeak = 0.0f;    // level for the equalizer display
    int32_t FeedsDisplay = 0;    // this channel feeds the equalizer display
    int32_t SurroundModeWord = 0;
    int32_t SurroundRefresh = 0;
    float SurroundPeak = 0.0f;
};

// The master section's run-time state beside its bus record.
struct MasterEffectState {
    MasterEqualizer* Equalizer = nullptr;
    float VolumeLeft = 1.0f, VolumeRight = 1.0f;
    void* DxChains[2] = {nullptr, nullptr};
    void* VstList = nullptr;
    int32_t Bypass = 0;  // the play project's master-effects bypass word
};

// What the effect order asks of the mixer, the plug-in host and the effect
// framework. Every entry may be left empty: without state a stage that needs
// it is passed over; plug-ins pass the audio through and report no latency;
// without the effect framework no inserted effect runs.
// What a track's plug-ins read their parameter automation from: the track's
// controller lanes at the block's position. disabled: no lane is read.
struct PluginAutomationRecord {
    ProjektInfo* project = nullptr;
    SampleInfo* track = nullptr;
    int32_t position = 0;
    int32_t disabled = 0;
};

struct ChannelEffectHooks {
    // --- mixer state
    ChannelEffectState* (*GetChannelState)(ProjektInfo* pi, SampleInfo* track, int32_t channel) = nullptr;
    int32_t (*GetFurtherChannelCount)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    MixChannel* (*GetFurtherChannel)(ProjektInfo* pi, SampleInfo* track, int32_t channel) = nullptr;
    MasterEffectState* (*GetMasterState)(ProjektInfo* pi) = nullptr;
    // Prepares a channel's echo again at its echo level (frees the old buffer).
    void (*PrepareEcho)(ChannelEffectState* state) = nullptr;
    // --- plug-in host (DirectX chains, VST lists, synthesizer sources)
    void (*RunDxChain)(void* chain, void* data, int32_t bytes) = nullptr;
    // automation: the track's lanes to read, or none (master bus, further channels).
    void (*RunVstList)(void* list, void* data, int32_t frames, uint32_t flags,
                       const PluginAutomationRecord* automation) = nullptr;
    int32_t (*PluginLatency)(void* dxChain, void* vstList) = nullptr;
    void (*ResetSynthSources)(int32_t code) = nullptr;
    void (*StopPlugins)(ProjektInfo* pi) = nullptr;
    // --- effect framework
    // Runs an insert list at the FXInsert place. format 6 or 7 (a stereo block of
    // frames), or 5 with one float buffer of frames per further channel in
    // channelBuffers; takeLock 0 on the low-latency path.
    void (*RunInsertList)(void** effects, int32_t count, void* data, int32_t frames, int32_t format, int32_t rate,
                          int32_t takeLock, float** channelBuffers, int32_t channels) = nullptr;
    // Starts every effect of a list globally with the play info {kind, buffer
    // bytes, preroll bytes, rate, 0}; formats 0 leave the formats alone;
    // capability flags 0 none.
    void (*StartList)(void** effects, int32_t count, const int32_t playInfo[5], int32_t inFormat, int32_t outFormat,
                      uint32_t capabilityFlags) = nullptr;
    // mode 1: local stop of the effects that play locally; 2: local and global
    // stop of those that play; 3: both unconditionally.
    void (*StopList)(void** effects, int32_t count, int32_t mode) = nullptr;
    void (*ApplyStretchDefaults)(void** effects, int32_t count, PlayListEntry* object) = nullptr;
    // Switches off the resample effect (id 149) of the chain of the first master effect.
    void (*SwitchOffResample)(void* firstEffect) = nullptr;
    // Per-object playback helpers (prepare at reset, stop after play), DSP
    // engine restart, metronome click.
    void (*PrepareObjectHelpers)(ProjektInfo* pi) = nullptr;
    void (*StopObjectHelpers)(ProjektInfo* pi) = nullptr;
    int32_t (*RestartDspEngine)() = nullptr;
    void (*ClearMetronomeClick)() = nullptr;
    void (*SetDisplayRefresh)(ProjektInfo* pi) = nullptr;
    // Clears the filter state of the project's output bus equalizers.
    void (*ResetOutputBusEqs)(ProjektInfo* pi) = nullptr;
};
ChannelEffectHooks& GetChannelEffectHooks();

// The bus of a project by index (0 the master); none when missing.
BusRecord* GetProjectBus(ProjektInfo* pi, int32_t bus);
// The effect slots of a channel record; none when it has no list.
ChannelEffectSlots* ChannelSlots(void* effectChain);

void RunMasterEffectSlot(int32_t kind, void* data, int32_t bytes);
// The project the master slots of the calling thread run on while it pulls that
// project's master chain (a bounce pulls it without being the play project);
// without one they take the play project. Returns the one before.
ProjektInfo* SetMasterSlotProject(ProjektInfo* pi);
// Set while a range bounce or offline effect runs without master effects.
extern int32_t NoMasterEffects;

// Primitives. Strides count frames of two values.
void StereoWidth16(int16_t* data, int32_t frames, int32_t amount, int32_t stride);
void StereoWidthFloat(float* data, int32_t frames, float percent, int32_t stride);
void Volume16Strided(int16_t* data, int32_t count, int32_t gain, int32_t stride);
void ScaleFloatStrided(float* data, int32_t count, float factor, int32_t stride);
float PeakFloat(const float* values, int32_t count, float peak);
void MasterMonoFold16(ProjektInfo* pi, int16_t* data, int32_t frames);
void MasterMonoFoldFloat(ProjektInfo* pi, float* data, int32_t frames);
// Set while the bounce option that limits the mono fold is active.
extern int32_t BounceMonoFoldOption;

// The bytes of one device buffer for effect play info (StudioBuffer frames).
int32_t EffectBufferBytes();
