// The bridge objects between DSP-backed effects and their engines: one class per
// effect kind, each owning one DSPA_Engine, linking its effect into the engine,
// turning play and parameter notifications into engine requests and feeding each
// block to the kernel of its kind.
#pragma once

#include <cstdint>

#include "AudioEffects/effects/DspBridge.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/convolution/ValveAmp.h"
#include "DSP/restore/NoisePrintMeasure.h"

struct ProjektInfo;

// The kernels' entry points. The kernels (dynamics, multiband, enhancer,
// convolution and spectral engines) install them; an entry left empty makes its
// bridge pass the block through unchanged and report it once. A kernel pulls the
// effect's input itself and writes its result through the bound channel pointers.
struct DSPA_KernelHooks {
    void (*spectralKernel)(DSPA_Engine* e, int32_t mode, int32_t channels, int32_t firstCall, void* const* extra) = nullptr;
    void (*spectralStop)(DSPA_Engine* e) = nullptr;
    void (*spectralRelease)(DSPA_Engine* e) = nullptr;
    int32_t (*spectralLatency)(int32_t mode, int32_t blockLength) = nullptr;
    void (*multibandProcess)(DSPA_Engine* e, bool isFloat, bool reinit, int32_t samples) = nullptr;
    int32_t (*multibandStop)(DSPA_Engine* e, bool force) = nullptr;
    void (*dynamicsProcess)(DSPA_Engine* e, bool isFloat, bool reinit, int32_t samples) = nullptr;
    void (*dynamicsStop)(DSPA_Engine* e) = nullptr;
    void (*advancedDynamicsProcess)(DSPA_Engine* e, bool isFloat, bool reinit, int32_t samples) = nullptr;
    void (*advancedDynamicsStop)(DSPA_Engine* e) = nullptr;
    void (*enhancerProcess)(DSPA_Engine* e, bool isFloat, bool request, int32_t samples) = nullptr;
    void (*enhancerStop)(DSPA_Engine* e, bool force) = nullptr;
    void (*convolutionProcess)(DSPA_Engine* e, bool isFloat, bool reinit, int32_t samples, bool fftMode) = nullptr;
    void (*convolutionStop)(DSPA_Engine* e, bool force) = nullptr;
    void (*convolutionStart)(DSPA_Engine* e, bool firstStart, bool oversampled) = nullptr;
};
DSPA_KernelHooks& GetDspKernelHooks();

// The editor of the dynamics effect (the effect dialogs install it). The entry gets
// the opening context (request->x the context code, y its number, effect the edited
// grouping chain or none) and answers 1 for OK, 2 for Cancel or not shown; the
// preparation makes the editor object when missing and binds the current project,
// at each (re)start of the processing. Empty: no editor opens, nothing is prepared.
struct DSPA_EditorHooks {
    int32_t (*openDynamicsEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    void (*prepareDynamicsEditor)(DSPA_Engine* e) = nullptr;
    // The same pair for the multiband stereo enhancer (effect 235).
    int32_t (*openEnhancerEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    void (*prepareEnhancerEditor)(DSPA_Engine* e) = nullptr;
    // The same pair for the multiband dynamics (effect 234).
    int32_t (*openMultibandEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    void (*prepareMultibandEditor)(DSPA_Engine* e) = nullptr;
    // The same pair for the advanced dynamics (effect 237).
    int32_t (*openAdvancedDynamicsEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    void (*prepareAdvancedDynamicsEditor)(DSPA_Engine* e) = nullptr;
    // The dehisser, FFT filter and vocoder editor: the engine's mode words and the
    // editor template id are set before it runs.
    int32_t (*openSpectralEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    // The room simulator's editor (effect 240) and the valve amplifier's (241), run
    // modally on the bridge's engine: 1 OK, 2 Cancel or not shown.
    int32_t (*runRoomSimEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    int32_t (*runValveAmpEditor)(DSPA_Engine* e, EditorRequest* request) = nullptr;
    // The FFT filter's spectral simulation: the spectrum of the audio object the
    // filter works on (the object whose chain holds it, else the one under the play
    // position of the mixer's project) into the filter's buffer 13; 1 done, 0 failed.
    int32_t (*analyseObjectSpectrum)(DSPA_Engine* e) = nullptr;
};
DSPA_EditorHooks& GetDspEditorHooks();

// The priming table of the spectral kernel: for window types 3, 4, 6, 7, 8 and 9
// true with the delay value and the priming length at FFT length N.
bool SpectralPriming(int32_t windowType, int32_t fftLength, int32_t* delay, int32_t* priming);

// The process-wide template id of the dehisser / FFT-filter / vocoder editor.
extern int32_t g_DSP9TemplateId;
// Runs the spectral editor on the engine in a mode (1 FFT filter, 2 dehisser, 3
// vocoder): the mode words, FFT length 2048, the preview marked busy and the
// template id set for the run, all put back after it. 1 OK, 2 Cancel or none.
int32_t RunSpectralEditor(DSPA_Engine* e, int32_t mode, EditorRequest* request);

// The common part of every bridge: the engine and the one-time report of a
// block that could not be processed.
class DSPA_BridgeBase : public DSPA_AECInterface {
public:
    explicit DSPA_BridgeBase(int32_t engineType);
    ~DSPA_BridgeBase() override;
    DSPA_Engine* GetEngine() const { return engine_; }
    bool IsValid() const { return engine_ != nullptr; }
    void SetEngineStateWord(int32_t word, int32_t value) override;
    int32_t GetEngineStateWord(int32_t word) override { return engine_ ? engine_->StateWord(word) : 0; }
    int32_t GetFftLength() override;
    bool MarkResponseChanged() override;
    int32_t OpenEditor(EditorRequest* request) override;
    // Passes the block through unchanged; the first time for this bridge, reports why.
    int32_t SkipBlock(BridgeBlock* block, const char* why);
    int32_t SkippedBlocks() const { return skipped_; }

protected:
    void StoreLink(CAudioEffect* effect);
    DSPA_Engine* engine_ = nullptr;
    bool reported_ = false;
    int32_t skipped_ = 0;
};

class DSPA_VocoderInterface : public DSPA_BridgeBase {
public:
    DSPA_VocoderInterface() : DSPA_BridgeBase(kEngineVocoder) {}
    ~DSPA_VocoderInterface() override;
    void LinkEffect(CAudioEffect* effect) override;
    void RequestReinit() override;
    int32_t StopKernel(bool force) override;
    void StartKernel();
    int32_t Process(BridgeBlock* block) override;
    int32_t GetKernelLatency(int32_t mode) override;
    // 2 loads, 3 saves a vocoder preset named by the data text.
    int32_t RunEffectCommand(int32_t command, void* data) override;
    // The spectral editor in vocoder mode (template 2195).
    int32_t OpenEditor(EditorRequest* request) override;
    bool HasEditor() override;
    // At a play start on the user-interface thread: the carrier is loaded when the
    // kernel asked for it.
    void PrepareCarrier() override;
};

class DSPA_DynamicsInterface : public DSPA_BridgeBase {
public:
    explicit DSPA_DynamicsInterface(bool advanced) : DSPA_BridgeBase(kEngineDynamics), advanced_(advanced) {}
    ~DSPA_DynamicsInterface() override;
    void LinkEffect(CAudioEffect* effect) override;
    void RequestReinit() override;
    void ParameterReset() override;
    int32_t StopKernel(bool force) override;
    int32_t Process(BridgeBlock* block) override;
    int32_t OpenEditor(EditorRequest* request) override;
    bool HasEditor() override;
    // The advanced dynamics' parameters go through the sync after every change.
    int32_t OnParameterChanged(int32_t id) override;
    void SetupLookahead();

private:
    bool advanced_;
};

class DSPA_MultibandInterface : public DSPA_BridgeBase {
public:
    DSPA_MultibandInterface() : DSPA_BridgeBase(kEngineMultiband) {}
    ~DSPA_MultibandInterface() override;
    void LinkEffect(CAudioEffect* effect) override;
    void RequestReinit() override;
    void ParameterReset() override;
    int32_t StopKernel(bool force) override;
    int32_t Process(BridgeBlock* block) override;
    // The crossover copy the first time, then the editor entry (2 when none).
    int32_t OpenEditor(EditorRequest* request) override;
    bool HasEditor() override;
    // The crossover settings taken over once and the crossover lengths fixed from them.
    void PrepareLatency() override;
    void SetupLookahead();
};

class DSPA_EnhancerInterface : public DSPA_BridgeBase {
public:
    DSPA_EnhancerInterface() : DSPA_BridgeBase(kEngineEnhancer) {}
    ~DSPA_EnhancerInterface() override;
    void LinkEffect(CAudioEffect* effect) override;
    void RequestReinit() override;
    int32_t StopKernel(bool force) override;
    int32_t Process(BridgeBlock* block) override;
    // Mirrors the editor-side value of settings 12-17 and 20-22 into the enhancer
    // block's float words 134-142 (1); a negative id (no single parameter) captures
    // every setting into the editor's live record (1); other ids answer 0.
    int32_t OnParameterChanged(int32_t id) override;
    // The editor: the live record captured, then the editor entry (2 when none).
    int32_t OpenEditor(EditorRequest* request) override;
    bool HasEditor() override;
};

// One amplifier model of the valve amplifier: gain ranges in dB of the tone stack,
// further values, the presence filter and the last three values.
struct ValveAmpModel {
    char name[48];
    float lowMin, lowMax, midMin, midMax, highMin, highMax;
    float further[4];
    float presence, presenceFreq, presenceQ;
    float last[3];
};
// The model of an index, clamped to 0..4.
const ValveAmpModel& GetValveAmpModel(int32_t index);

// The valve amplifier's tone record (engine slot 13).
struct ValveToneRecord {
    float low, mid, high;
    int32_t model;
    char cabinetPath[260];
};

// One stage of the valve amplifier's filter chain of a channel: its order or
// section count, state, delay line and coefficients (numerator, then denominator).
struct ValveFilterStage {
    int32_t order;
    int32_t sections;
    DspBuf state;
    DspBuf delayLine;
    DspBuf coefficients;
};

// The room simulator (engine type 10) and the valve amplifier (11) share the
// convolution kernel.
class DSPA_ConvolutionInterface : public DSPA_BridgeBase {
public:
    explicit DSPA_ConvolutionInterface(bool valve)
        : DSPA_BridgeBase(valve ? kEngineValveAmp : kEngineConvolution), valve_(valve) {}
    ~DSPA_ConvolutionInterface() override;
    void LinkEffect(CAudioEffect* effect) override;
    void RequestReinit() override;
    // The room effect's engine reset: the next block that is not bypassed starts the
    // convolution anew (the record's restart marker).
    void ParameterReset() override;
    int32_t StopKernel(bool force) override;
    int32_t Process(BridgeBlock* block) override;
    // Reads the effect's impulse response and hands the new convolution to the
    // audio thread, which takes it at its next block.
    bool LoadImpulseResponse(bool reload, bool quiet) override;
    void SetupPartitions();
    // Sets the convolution record's block and delay-line words and starts the kernel.
    void StartKernel(bool firstStart);
    // Valve amplifier: the tone record from "valveamp_low/mid/high" and the model;
    // whether the record differs from the settings.
    void DesignToneFilters();
    bool ToneChanged();
    // A scratch buffer of at least `floats` floats (category 26); 0 or less only frees.
    float* EnsureScratch(int32_t floats);
    // Valve amplifier: the impulse-response buffers and both channels' filter chains
    // made anew (stage 1 the first-order high-pass, stage 3 the order-8 filter; the
    // biquad stages 2 and 4 get their section counts and zero coefficients until the
    // tone design fills them).
    bool StartFilterPart();
    // Frees the scratch buffer; with `stop` stops the kernel; with `free` returns the
    // response buffers and the filter chains.
    void Release(bool kernel, bool stop, bool free);
    const ValveFilterStage& Stage(int channel, int stage) const { return chains_[channel][stage]; }
    // Valve amplifier: a play stop stops the kernel and frees the response buffers
    // and the filter chains.
    void ReleaseKernel() override { Release(false, true, valve_); }
    int32_t ResponseBytes(int i) const { return responses_[i].bytes; }
    // The editor of the room simulator or of the valve amplifier; the valve
    // amplifier's engine is prepared (cabinet response, tone design) under the DSP
    // lock first.
    int32_t OpenEditor(EditorRequest* request) override;
    bool HasEditor() override;

private:
    ValveFilterStage chains_[2][4] = {};
    // The valve kernel's filters of the blocks played with the cabinet off.
    ValveAmpFilters valveFilters_;
    DspBuf responses_[2] = {};
    bool valve_;
    float* scratch_ = nullptr;
    int32_t scratchFloats_ = 0;
};

class DSPA_CompoundInterface : public DSPA_BridgeBase {
public:
    DSPA_CompoundInterface() : DSPA_BridgeBase(kEngineCompound) {}
    ~DSPA_CompoundInterface() override;
    void LinkEffect(CAudioEffect* effect) override;
    void LinkEffectAs(CAudioEffect* effect, const char* name) override;
    void RequestReinit() override;
    int32_t StopKernel(bool force) override;
    int32_t Process(BridgeBlock* block) override;
    // The delay of the spectral engine: the one it runs at, or before it runs the
    // one its settings give.
    int32_t GetKernelLatency(int32_t mode) override;
    void StartKernel();
    // The FFT filter over separate float lanes (one value a frame each), in place,
    // delayed by the returned delay: the room simulation's post-filter of its wet
    // signal. restart sets the filter up anew (a start, another lane count). Returns
    // the filter's delay in frames, or -1 when it cannot run (the lanes stay as they are).
    int32_t FilterLanes(float* const* lanes, int32_t count, int32_t frames, bool restart);
    // The FFT filter's presets: 7 loads, 8 saves (the data is a path buffer of 260
    // bytes that receives the final name), 9 deletes one this program saved. Without
    // data: 2 sets the filter display's defaults, 7 matches the curve to the reference.
    int32_t RunEffectCommand(int32_t command, void* data) override;
    // A change of the FFT filter's level or mix re-applies the level to its curve.
    int32_t OnParameterChanged(int32_t id) override;
    bool HasEditor() override;
    // The denoiser's editor (tool 200): the editor-open flag set, FFT length 2048 in
    // the processing record, the editor run modally, the flag cleared; the other
    // tools open as OpenEditor does.
    int32_t OpenToolEditor(int32_t tool, EditorRequest* request) override;
    int32_t ownerWords[6] = {0, 0, 0, 0, 0, 0};
};

class DSPA_NoiseReductionInterface : public DSPA_BridgeBase {
public:
    explicit DSPA_NoiseReductionInterface(CAudioEffect* effect);
    void LinkEffect(CAudioEffect*) override {}
    void RequestReinit() override {}
    int32_t StopKernel(bool force) override;
    int32_t Process(BridgeBlock* block) override;
    // Measures `second` (the noise) for `project` (the working project) into the
    // denoiser's prints and shown spectrum, over (start, end) by the span rules of
    // NoiseMeasureSpan, with 120 s for kind 1, 20 s for kinds 2 and 3, else 2 s, at
    // FFT length n and precision p. The frames measured, 0 when nothing was. With a
    // book the prints are measured only when it says outdated, and it records the
    // measurement and its averaged spectrum.
    int64_t AnalyseNoiseSample(ProjektInfo* project, ProjektInfo* second, int32_t kind, int64_t start, int64_t end,
                               int32_t mode, int32_t n, int32_t p, NoisePrintBook* book = nullptr);
    // Links the denoiser whose prints the bridge measures.
    void SetDenoiser(CAudioEffect* effect);
};

// The bridge of an effect id (see CreateDspBridge); null for other ids or when
// the engine cannot be made.
DSPA_AECInterface* CreateDspBridgeForEffect(int32_t effectId);
// Installs the DSP layer's bridge creation into the effect framework.
void InstallDspBridges();
