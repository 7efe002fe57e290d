// What the effect framework asks of the subsystems above it (render engine,
// mixer, routing, surround, tempo-pitch engine, GUI). Each owner installs its
// part; every hook may be left empty, and the framework then answers as the
// comment of the hook says.
#pragma once

#include <cstdint>

#include "AudioEffects/core/AEChannelBuffers.h"

struct ProjektInfo;
struct SampleInfo;
struct EffectFillContext;
struct TempoPitchBlock;
struct EqBandParams;
struct EqCoefRecord;
class CAudioEffect;
class ResampleHighQuality;

struct EffectHostHooks {
    // The channel records of a track (its list of further channels, one per speaker
    // on a surround bus; n from 0): their number, and the flags word of record n (bit
    // 0x4 solo). Without hooks: the track's count, and record 0 the track's own MixChannel.
    int32_t (*GetTrackChannelCount)(SampleInfo* track) = nullptr;
    uint32_t (*ChannelRecordFlags)(SampleInfo* track, int32_t n) = nullptr;
    // The switch pair of each record filled into a layout of as many entries (else
    // false and nothing filled), for the effect dialogs: mask 4 the solo bit from the
    // record's solo, 0x400000 the bypass bit from its EQ bypass, 0x800000 the bypass
    // bit while its delay is off. Without the hook: nothing filled.
    bool (*GetTrackChannelFlags)(ProjektInfo* project, SampleInfo* track, ChannelGroupLayout* layout,
                                 uint32_t mask) = nullptr;
    // The mixer takes a grouper's solo layout for the extra channels of a track
    // (mask 4: each extra channel's solo flag follows the layout). Without the
    // hook nothing changes in the mixer.
    void (*SetTrackChannelFlags)(ProjektInfo* project, SampleInfo* track, const ChannelGroupLayout* layout,
                                 uint32_t mask) = nullptr;
    // The speaker information words of a project's surround setup; false when the
    // project has none. Without the hook: none.
    bool (*GetProjectSpeakers)(ProjektInfo* project, SpeakerInfoTable* out) = nullptr;
    // The channel effect-order processing of one master-section slot.
    void (*RunMasterEffectSlot)(int32_t effectKind, void* buffer, int32_t bytes) = nullptr;
    // Opens the mixer's editor of a master slot; without the hook nothing opens.
    void (*OpenMasterSlotEditor)(ProjektInfo* project, int32_t effectKind) = nullptr;
    // The real-time tempo-pitch engine is told where the data of a stream end.
    void (*SetTempoPitchDataEnd)(EffectFillContext* ctx, int64_t endPosition, float rate) = nullptr;
    // The time-stretch engine's render of one tempo-pitch block: `bytes` of
    // interleaved stereo (floats when isFloat, else 16-bit) in `buffer`, replaced by
    // the stretched output; the engine's run state is kept at *state. Answers the
    // samples written, 0 when none (the algorithm cannot run: the block fails).
    // Without the hook the effect fails every block.
    int32_t (*RenderTempoPitch)(CAudioEffect* effect, void** state, void* buffer, int32_t bytes, int32_t isFloat,
                                const TempoPitchBlock* block) = nullptr;
    // Releases the run state of RenderTempoPitch (when the effect stops).
    void (*ReleaseTempoPitch)(void** state) = nullptr;
    // Restarts a tempo-pitch effect's input stream at frame 0 without freeing it.
    void (*ResetTempoPitchRing)(void* state) = nullptr;
    // The resample effect's high-quality engine (anti-alias filters and
    // oversampled interpolators); without the hook its high-quality mode cannot
    // start and fails every block.
    ResampleHighQuality* (*CreateResampleHighQuality)() = nullptr;
    // The equalizer's band design at the current project's rate (the resample
    // effect's low cut); without the hook no low cut is designed.
    void (*DesignEqBands)(const EqBandParams* bands, EqCoefRecord* records, int32_t count) = nullptr;
    // Whether a window (an editor, a sub-form) still exists, and a message to it.
    // Without hooks windows count as gone and messages are dropped.
    bool (*WindowExists)(void* window) = nullptr;
    void (*SendWindowMessage)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) = nullptr;
    // A window's screen rectangle {left, top, right, bottom}; moving it keeps its size.
    bool (*GetWindowRect)(void* window, int32_t rect[4]) = nullptr;
    void (*MoveWindowTo)(void* window, int32_t left, int32_t top) = nullptr;
    // Stops playback before a grouped preset is loaded (StopPlay).
    void (*StopPlay)() = nullptr;
    // The DSP engine's bridge of a DSP-backed effect (DspBridge.h); without the hook
    // such effects have no bridge and answer as their Parts say for that case.
    class DSPA_AECInterface* (*CreateDspBridge)(int32_t effectId) = nullptr;
    // The latency of the room simulation's convolution for its settings (flag
    // "convrt_flagfft", quality, resampling quality, low-latency flag, minimum block,
    // partition length, convolution length); 0 without the hook.
    int32_t (*ConvolutionLatency)(int32_t flagFft, int32_t quality, int32_t resampleQuality, int32_t lowLatency,
                                  int32_t minBlock, int32_t partLength, int32_t length) = nullptr;
    // The noise-reduction editor behind a compound's bridge: prepares it and loads
    // its noise-print list, its invert setting kept as it was; and its selected list
    // index (-1 none). Without the hooks there is no editor and no list.
    void (*PrepareNoisePrints)(class DSPA_AECInterface* bridge) = nullptr;
    int32_t (*GetNoisePrintSelection)(class DSPA_AECInterface* bridge) = nullptr;
    // The editor's noise print at a list position ("" none), and choosing one: the
    // list selects it and the editor loads it. Without the hooks only the default
    // noise print exists and choosing changes nothing.
    const char* (*GetNoisePrintNameAt)(class DSPA_AECInterface* bridge, int32_t position) = nullptr;
    void (*SelectNoisePrint)(class DSPA_AECInterface* bridge, int32_t position) = nullptr;
    // The elastic audio editor opened on an advanced pitch shifter: one that is open
    // is replaced, keeping its view settings. Without the hook nothing opens.
    void (*OpenElasticEditor)(CAudioEffect* effect) = nullptr;
    // The tempo-pitch/resample container's editor: 2 confirmed, 3 cancelled, 0
    // when it cannot open. Without the hook the container has no editor (3).
    int32_t (*ShowTempoPitchEditor)(CAudioEffect* container, struct EditorRequest* request) = nullptr;
};
EffectHostHooks& GetEffectHostHooks();

// The effect id of the tempo-pitch effect, whose queue the tempo-pitch input reads.
constexpr int32_t kTempoPitchEffectId = 148;
// The window message between a grouped effect's editor and its channel sub-form.
constexpr uint32_t kSurroundFormMessage = 1384;
