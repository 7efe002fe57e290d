// The bridge objects of the DSP-backed effects: engine ownership, effect links,
// requests, and the per-block frame that binds the channel pointers and runs the
// kernel of the bridge's kind.
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/spectral/SpectralHooks.h"
#include "DSP/restore/NoisePrintMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectHostHooks.h"
#include "DSP/dynamics/DSPA_AllComps_AEC.h"
#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/dynamics/EnhancerRecords.h"
#include "DSP/dynamics/MultibandRecords.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "DSP/spectral/SpectralPresets.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/EngineSettings.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "DSP/dynamics/AdvancedDynamicsSync.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"

// Connects audio effects to their DSP engines. Each bridge owns one engine; LinkEffect stores the
// effect in the engine's slots, and the request methods mostly just set a word that the next
// Process call acts on. Process then restarts the kernel if asked or if the channel layout
// changed, binds the block's buffers and calls the kernel through a table of hooks. Where a hook
// is missing, the block passes through unchanged. Kernel, editor and bridge share the engine's
// state words and numbered slots, so the order of stop, setup and start matters.
int32_t g_DSP9TemplateId = 1564;

// The table is built on the first call, so installers can fill it at any time. A kernel that was
// not installed shows as an empty hook, which is why the callers test each one before use.
DSPA_KernelHooks& GetDspKernelHooks() {
    static DSPA_KernelHooks hooks;
    return hooks;
}

DSPA_EditorHooks& GetDspEditorHooks() {
    static DSPA_EditorHooks hooks;
    return hooks;
}

// Gives the values needed to fill the spectral pipeline before real input arrives. With n = 2048,
// type 3 primes 4096 values, types 4, 6 and 9 prime 4092, type 7 primes 16384 and type 8 primes
// 8192. An unlisted type returns false and leaves both outputs untouched; either pointer may be
// null.
bool SpectralPriming(int32_t type, int32_t n, int32_t* delay, int32_t* priming) {
    int32_t d = 0, p = 0;
    switch (type) {
        case 3: d = 2000, p = n / 2 * 4; break;
        case 4:
        case 6:
        case 9: d = 2000, p = n / 2 * 4 - 4; break;
        case 7: d = 3000, p = n / 2 * 16; break;
        case 8: d = 3000, p = n / 2 * 8; break;
        default: return false;
    }
    if (delay) *delay = d;
    if (priming) *priming = p;
    return true;
}

namespace {

int32_t StudioBuffer() { return GetEngineSettings().StudioBuffer; }

// Samples per channel of a block: halved for stereo, then by the sample size.
int32_t SamplesPerChannel(const BridgeBlock* b) {
    // Format bit 2 means interleaved stereo and bit 1 means float. A block of 4096 bytes in format
    // 7 gives 4096 / 2 / 4 = 512 samples; in format 6 it gives 1024.
    int32_t n = b->bytes;
    if (b->format & 2) n /= 2;
    return n / ((b->format & 1) ? 4 : 2);
}

// Counts channel buffers, not lanes: a block with just one interleaved stereo buffer counts as 1.
int32_t BlockChannels(const BridgeBlock* b) { return b->channels ? b->channels->count : (b->buffer ? 1 : 0); }

void ClearPointers(void** shortPtr, void** floatPtr, int32_t count) {
    for (int32_t i = 0; i < std::min(count, kDspChannels); ++i) shortPtr[i] = floatPtr[i] = nullptr;
}

}  // namespace

// --- common part ---

DSPA_BridgeBase::DSPA_BridgeBase(int32_t engineType) : engine_(NewDspEngine(engineType, 1, 0)) {}

// Runs after the derived class's destructor, so a StopKernel call made there still finds the
// engine.
DSPA_BridgeBase::~DSPA_BridgeBase() { DeleteDspEngine(engine_); }

// Uses engine_ untested, so a caller has to check it first, as the LinkEffect methods do.
void DSPA_BridgeBase::StoreLink(CAudioEffect* effect) {
    if (DSPA_ParamLink* link = engine_->Link()) link->effect = effect;
}

void DSPA_BridgeBase::SetEngineStateWord(int32_t word, int32_t value) {
    if (engine_ && word >= 0 && word < kEngineStateWords) engine_->SetStateWord(word, value);
}

int32_t DSPA_BridgeBase::GetFftLength() {
    const int32_t* p = engine_ ? engine_->Words(kSlotAnalysisSettings) : nullptr;
    return p ? p[0] : 0;
}

// Returns true whenever there is an engine, even if it has no impulse response block to mark.
bool DSPA_BridgeBase::MarkResponseChanged() {
    if (!engine_) return false;
    if (auto* ir = engine_->Block<DSPA_IrFile>(kSlotIrFile)) ir->changed = 1;
    return true;
}

int32_t DSPA_BridgeBase::OpenEditor(EditorRequest*) {
    // The real-time editors belong to the effect dialogs; until they exist nothing opens.
    return 2;
}

// The fallback when a kernel cannot run: the effect's input is fetched into the block and leaves
// unprocessed. The failure is reported once per bridge, not once per block, while skipped_ goes on
// counting. The result is 0 only when the input itself could not be fetched.
int32_t DSPA_BridgeBase::SkipBlock(BridgeBlock* block, const char* why) {
    ++skipped_;
    if (!reported_) {
        reported_ = true;
        InternalFailure(why, "DSPA_AEC_Interface", __LINE__, 0);
    }
    return PassBridgeInput(block) < 0 ? 0 : 1;
}

// --- the spectral editor ---

int32_t RunSpectralEditor(DSPA_Engine* e, int32_t mode, EditorRequest* request) {
    auto open = GetDspEditorHooks().openSpectralEditor;
    if (!e || !open || mode < 1 || mode > 3) return 2;
    // Mode 1 is the FFT filter, 2 the dehisser and 3 the vocoder. While the chosen word is set, an
    // unforced StopKernel returns early, so a restart does not pull the kernel away under the open
    // editor.
    const int32_t word = mode == 1 ? kStFftFilterEditor : mode == 2 ? kStDehisserEditor : kStVocoderEditor;
    SetSpectralEditorMode(e, mode);
    e->SetStateWord(word, 1);
    if (auto* p = e->Block<SpectralFilterParams>(kSlotAnalysisSettings)) p->Resolution = 2048;
    SpectralEditorState* s = GetSpectralEditorState(e);
    s->binCount = s->curveLength = 2048;
    if (mode == 3) {
        // The vocoder's dynamic filter starts flat until its kernel publishes one.
        std::lock_guard<std::mutex> hold(s->dynamicFilterLock);
        // One entry for each of 2048 / 2 = 1024 bins. The lock ends with this block, before the
        // editor opens, so the editor does not run while it is held.
        s->dynamicFilter.assign(static_cast<size_t>(s->binCount / 2), 1.0f);
    }
    s->previewBusy = 1;
    g_DSP9TemplateId = mode == 1 ? 2157 : mode == 2 ? 2156 : 2195;
    const int32_t r = open(e, request);
    // Undoes what was set for the editor, whatever result it returned; if the word stayed set,
    // later StopKernel calls would keep returning early.
    g_DSP9TemplateId = 1564;
    s->previewBusy = 0;
    e->SetStateWord(word, 0);
    SetSpectralEditorMode(e, 0);
    return r;
}

// --- vocoder ---

int32_t DSPA_VocoderInterface::OpenEditor(EditorRequest* request) { return RunSpectralEditor(engine_, 3, request); }
bool DSPA_VocoderInterface::HasEditor() { return engine_ && GetDspEditorHooks().openSpectralEditor; }
void DSPA_VocoderInterface::PrepareCarrier() {
    if (engine_) ServiceCarrierReload(engine_);
}

DSPA_VocoderInterface::~DSPA_VocoderInterface() {
    // Forced, so the kernel is stopped and released even if the editor word is still set.
    if (engine_) StopKernel(true);
}

void DSPA_VocoderInterface::LinkEffect(CAudioEffect* effect) {
    if (!effect || !engine_) return;
    StoreLink(effect);
    engine_->SetSlot(kSlotVocoderEffect, effect);
    // This slot holds an effect with id 242 or null, so a reader can tell a real vocoder from
    // another effect linked to the same bridge.
    engine_->SetSlot(kSlotVocoderAsClass, effect->GetEffectId() == 242 ? effect : nullptr);
    engine_->SetSlot(kSlotFftFilterEffect, effect);
}

int32_t DSPA_VocoderInterface::RunEffectCommand(int32_t command, void* data) {
    // Command 5 takes no path, so it is answered before the test that rejects a null `data`. The
    // remaining commands read `data` as a path, and -2 stands for failure or an unknown command.
    if (engine_ && command == 5) return PlayVocoderCarrierFile(engine_) ? 0 : -2;
    if (!engine_ || !data) return -2;
    std::string path = plat::os::LocalFormOf(static_cast<const char*>(data));
    if (command == 2) return LoadVocoderPreset(engine_->Link(), plat::os::ToLocalPath(static_cast<const char*>(data))) ? 0 : -2;
    if (command == 3) return SaveVocoderPreset(engine_->Link(), &path) ? 0 : -2;
    return -2;
}

void DSPA_VocoderInterface::RequestReinit() {
    // Nothing restarts here. Process sees the word on its next stereo block and clears it once the
    // kernel has been primed.
    if (engine_) engine_->SetStateWord(kStSpectralReinit, 1);
}

// Without force, an open editor keeps the kernel running and a kernel that was not started is not
// released. With force both tests are passed over. The stop hook comes before the release, so the
// kernel is told to stop while its buffers still exist.
int32_t DSPA_VocoderInterface::StopKernel(bool force) {
    if (!engine_) return 0;
    if (engine_->StateWord(kStVocoderEditor) && !force) return 0;
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (k.spectralStop) k.spectralStop(engine_);
    if (engine_->StateWord(kStKernelStarted) == 1 || force) {
        if (auto* r = engine_->Block<EngineRunState>(kSlotRunState)) r->words16[13] = 0;
        // A kernel with its own release hook frees its memory itself; otherwise the engine's
        // spectral buffers are freed here.
        if (k.spectralRelease)
            k.spectralRelease(engine_);
        else
            FreeSpectralBuffers(engine_);
        engine_->SetStateWord(kStKernelStarted, 0);
    }
    return 0;
}

namespace {
// The spectral classes' kernel start: working FFT length, level floors, buffers.
void StartSpectralKernel(DSPA_Engine* engine_) {
    // Makes a repeated start harmless: until StopKernel clears the word, the running kernel and
    // its settings are left as they are. This also covers a restart with the editor open, where
    // StopKernel had returned early.
    if (engine_->StateWord(kStKernelStarted)) return;
    const auto* p = engine_->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    // The kernel's working settings: FFT length and level floors.
    engine_->kernelState[0] = p ? p->Resolution : 2048;
    if (auto* r = engine_->Block<EngineRunState>(kSlotRunState)) r->fftLength = engine_->kernelState[0];
    const float floors[2] = {-100.0f, -110.0f};
    // Copies the bytes of both floats from kernelState[1] onward without converting their values.
    // This has to happen before DSPA_Reinit, which works on the engine these settings belong to.
    std::memcpy(&engine_->kernelState[1], floors, sizeof(floors));
    DSPA_Reinit(engine_);
    engine_->SetStateWord(kStKernelStarted, 1);
}
}  // namespace

void DSPA_VocoderInterface::StartKernel() { StartSpectralKernel(engine_); }
void DSPA_CompoundInterface::StartKernel() { StartSpectralKernel(engine_); }

int32_t DSPA_CompoundInterface::GetKernelLatency(int32_t mode) {
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    // Without a kernel, Process passes blocks unchanged, so there is no delay to report.
    if (!engine_ || !k.spectralKernel || !k.spectralLatency) return 0;
    // The delay of a running pipeline wins over the forecast below, which is worked out from the
    // settings. The `mode` argument counts only while no usable resolution is stored.
    if (const int32_t running = SpectralRunningDelay(engine_)) return running;
    const auto* p = engine_->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    return p && p->Resolution > 0 ? k.spectralLatency(p->Filter_Precision, p->Resolution) : k.spectralLatency(mode, 2048);
}

int32_t DSPA_VocoderInterface::GetKernelLatency(int32_t) {
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!engine_ || !k.spectralLatency || !k.spectralKernel) return 0;
    // A running pipeline knows its real delay; the forecast below serves the time before the first
    // block.
    if (const int32_t running = SpectralRunningDelay(engine_)) return running;
    // Each play start sets the analysis defaults (InitSpectralDefaults) before the
    // pipeline is made: FFT length 2048, precision 3 (8 after the display asked for it).
    const auto* p = engine_->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    return k.spectralLatency(p && p->displaySetting == 1 ? 8 : 3, 2048);
}

int32_t DSPA_VocoderInterface::Process(BridgeBlock* block) {
    DSPA_Engine* e = engine_;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return 0;
    CAudioEffect* fx = block->effect;
    // Linked again for each block that carries an effect, so the slots follow if the effect object
    // is replaced.
    if (fx) LinkEffect(fx);
    e->SetStateWord(kStEditorIsVocoder, 1);  // busy
    // Clears the busy word on whichever return path is taken. With the editor open the word stays
    // set.
    struct BusyEnd {
        DSPA_Engine* e;
        ~BusyEnd() {
            if (!e->StateWord(kStVocoderEditor)) e->SetStateWord(kStEditorIsVocoder, 0);
        }
    } busyEnd{e};

    if (fx) {
        // These settings are copied for each block, so a changed parameter reaches the kernel
        // without a restart. Switch parameters are floats and count as on above 0.5.
        if (int32_t* carrier = e->Words(kSlotCarrier)) {
            carrier[0] = GetVocoderParameter(e->Link(), "StereoZuTraeger") > 0.5f ? 1 : 0;
            carrier[1] = static_cast<int32_t>(fx->GetParameterValue(1210));
            carrier[2] = fx->GetParameterValue(1211) > 0.5f ? 1 : 0;
        }
        if (int32_t* graph = e->Words(kSlotGraphSettings)) graph[1] = static_cast<int32_t>(fx->GetParameterValue(15));
    }
    auto* params = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    // Precision 0 has no entry in SpectralPriming, so it is replaced by 7 before the priming
    // length is worked out.
    if (params && params->Filter_Precision == 0) params->Filter_Precision = 7;
    for (int s : {63, 64})
        if (int32_t* w = e->Words(s)) w[10] = 32768;
    for (int s : {65, 66})
        if (int32_t* w = e->Words(s)) w[0] = 2048;
    if (int32_t* w = e->Words(67)) w[0] = 4096;

    const int32_t n = params ? params->Resolution : 2048;
    int32_t priming = 0;
    SpectralPriming(params ? params->Filter_Precision : 0, n, nullptr, &priming);

    // Only interleaved stereo is processed; mono passes unchanged.
    if (block->format != 6 && block->format != 7) return PassBridgeInput(block) < 0 ? 0 : 1;
    const bool isFloat = block->format == 7;
    auto* io = e->Block<SpectralIo>(kSlotSpectralIo);
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!io || !k.spectralKernel) return SkipBlock(block, "Vocoder: no spectral kernel, block passed unchanged");
    // A stereo frame takes 8 bytes as float and 4 as 16-bit: 4096 float bytes are 512 frames, and
    // the kernel is then given 2 x 512 = 1024 values.
    const int32_t samples = block->bytes / (isFloat ? 8 : 4);
    io->words[220] = 0;
    io->words[221] = isFloat ? 1 : 0;
    void** pointer = isFloat ? &io->floatPtr[0] : &io->shortPtr[0];
    // The order matters: stop, set the defaults, start, prime. The starting step reads its FFT
    // length from the settings the defaults write. Mono blocks have already returned above, so
    // their request stays pending until a stereo block comes.
    if (e->StateWord(kStSpectralReinit)) {
        StopKernel(false);
        InitSpectralDefaults(e);
        StartKernel();
        *pointer = nullptr;
        io->words[288] = 0;
        io->words[289] = 1;
        io->words[156] = io->words[124];
        // Priming runs with a null buffer pointer and a length of its own, counted in values for
        // both channels: 4096 becomes 8192. The kernel's fourth argument is 1 for this run and 0
        // for real blocks.
        io->words[2] = 2 * priming;
        k.spectralKernel(e, 5, 2, 1, nullptr);
        e->SetStateWord(kStSpectralReinit, 0);
    }
    // A pulled block brings no input of its own: the effect's input is fetched into
    // it first (the kernel works in place).
    if (PassBridgeInput(block) < 0) return 0;
    *pointer = block->buffer;
    // Set again for each block, because priming leaves its own length in this word.
    io->words[2] = 2 * samples;
    k.spectralKernel(e, 5, 2, 0, nullptr);
    io->words[86] = samples;
    return 1;
}

// --- dynamics and advanced dynamics ---

DSPA_DynamicsInterface::~DSPA_DynamicsInterface() {
    if (engine_) StopKernel(true);
}

void DSPA_DynamicsInterface::LinkEffect(CAudioEffect* effect) {
    if (!effect || !engine_) return;
    StoreLink(effect);
    // The plain and the advanced form use different slots, so their Process and SetupLookahead
    // look the effect up by the same `advanced_` choice.
    engine_->SetSlot(advanced_ ? kSlotAdvDynamicsEffect : kSlotDynamicsEffect, effect);
    engine_->SetSlot(kSlotGenericEffect, effect);
}

void DSPA_DynamicsInterface::RequestReinit() {
    if (!engine_) return;
    engine_->SetStateWord(advanced_ ? kStAdvDynamicsReinit : kStDynamicsReinit, 1);
    // The advanced form stops at once and frees its buffers, unless its no-prepare word is set;
    // the plain form waits for the next block. Process allocates the buffers again before it runs
    // the kernel.
    if (advanced_ && !engine_->StateWord(kStAdvDynamicsNoPrepare)) StopKernel(false);
}

void DSPA_DynamicsInterface::ParameterReset() {
    if (engine_) engine_->SetStateWord(kStParameterReset, 1);
}

// The flag is ignored, so forced and unforced stops do the same. The kernel is stopped before its
// buffers are freed.
int32_t DSPA_DynamicsInterface::StopKernel(bool) {
    if (!engine_) return 0;
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (advanced_) {
        if (k.advancedDynamicsStop) k.advancedDynamicsStop(engine_);
        FreeAdvancedDynamicsBuffers(engine_);
    } else {
        if (k.dynamicsStop) k.dynamicsStop(engine_);
        FreeDynamicsBuffers(engine_);
    }
    return 0;
}

void DSPA_DynamicsInterface::SetupLookahead() {
    auto* cw = engine_->Block<ChannelWork>(kSlotCrossover);
    auto* io = engine_->Block<EffectIo>(kSlotChannelIo);
    if (!cw || !io) return;
    // Single-lane sizes are used only by the plain dynamics on mono; the advanced form is sized
    // for two values a frame whatever the layout.
    const bool m = !advanced_ && engine_->MonoLayout() == 1;
    // The effect's look-ahead rule gives it; 12000 without.
    int32_t lookahead = 12000;
    // The default of 12000 stays if no effect is linked or the linked one is not a
    // CDspBridgeEffect.
    if (auto* fx = dynamic_cast<CDspBridgeEffect*>(engine_->Effect(advanced_ ? kSlotAdvDynamicsEffect : kSlotDynamicsEffect))) {
        int32_t reported = 0;
        fx->GetLookahead(&lookahead, &reported);
    }
    cw->lookahead = lookahead;
    cw->previewFrames = lookahead;
    const int32_t S = StudioBuffer();
    cw->rateWord = (m ? 1 : 2) * S;
    int32_t L = cw->rateWord;
    const int32_t base = m ? 2054 : 4102;
    // The line never gets shorter than the base. In stereo, a studio buffer of 1024 gives 2048 and
    // is raised to 4102, while 4096 gives 8192 and is kept.
    L = std::max(L, base);
    cw->delayLineLength = L;
    if (advanced_) {
        // With L = 8192 the advanced form stores 48288 and 48292 here, then 46288 and 46292. The
        // plain form below uses one size for both pairs.
        io->words[1200] = L + 40096;
        io->words[1201] = io->words[1200] + 4;
        io->words[292] = L + 38096;
        io->words[293] = io->words[292] + 4;
    } else {
        const int32_t c = L + (m ? 19048 : 38096);
        io->words[1200] = c;
        io->words[1201] = c + 4;
        io->words[292] = c;
        io->words[293] = c + 4;
    }
    io->words[294] = lookahead;
}

int32_t DSPA_DynamicsInterface::Process(BridgeBlock* block) {
    DSPA_Engine* e = engine_;
    const int slot = advanced_ ? kSlotAdvDynamicsEffect : kSlotDynamicsEffect;
    const int request = advanced_ ? kStAdvDynamicsReinit : kStDynamicsReinit;
    if (block->effect && block->effect != e->Effect(slot)) LinkEffect(block->effect);
    auto* io = e->Block<EffectIo>(kSlotChannelIo);
    const int32_t channels = BlockChannels(block);
    const int32_t mono = (block->format & 2) ? 0 : 1;
    // A changed layout needs a full restart. The kernel is stopped and the old pointers are
    // cleared while the engine still holds the old channel count; the new count and layout are
    // stored afterwards, and the request word leads into the setup below.
    if (channels != e->ChannelCount() || mono != e->MonoLayout()) {
        StopKernel(true);
        if (io) ClearPointers(io->shortPtr, io->floatPtr, e->ChannelCount());
        e->SetChannelCount(channels);
        e->SetMonoLayout(mono);
        e->SetStateWord(request, 1);
    }
    if (e->StateWord(request)) {
        if (io) ClearPointers(io->shortPtr, io->floatPtr, kDspChannels);
        if (block->channels) e->CopySpeakerInfo(block->channels);
        StopKernel(false);
        SetupLookahead();
        if (!advanced_ && e->Block<DynamicsBlock>(104)) {
            // The preparation path: the editor object, then the effect's settings make
            // the kernel's block, which starts from rest.
            if (auto prepare = GetDspEditorHooks().prepareDynamicsEditor) prepare(e);
            // The sync keeps the running envelope, as a live parameter change needs. After a
            // restart that would carry old levels over, so the reset follows it. If the lock fails
            // the method returns with the request still set, and the next block tries again.
            e->SyncDynamicsBlock();
            DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
            if (lock.Failed()) return 0;
            ResetDynamicsBlock(e->Block<DynamicsBlock>(104));
        }
        if (advanced_) {
            // The advanced dynamics' preparation: the editor object, then the sync.
            if (auto prepare = GetDspEditorHooks().prepareAdvancedDynamicsEditor) prepare(e);
            // Runs the parameter sync before the kernel sees the new stream; the id is not looked
            // at, so -1 is as good as any.
            OnParameterChanged(-1);
        }
    }
    const bool isFloat = (block->format & 1) != 0;
    const int32_t samples = SamplesPerChannel(block);
    // Read before the word is cleared, because the kernel has to be told that this block begins a
    // new stream.
    const bool reinit = e->StateWord(request) != 0;
    e->SetStateWord(request, 0);
    e->SetStateWord(kStParameterReset, 0);
    if (!io || !e->BindChannelPointers(io->floatPtr, io->shortPtr, channels, isFloat, block->buffer, block->channels,
                                       nullptr))
        return SkipBlock(block, "Dynamics: channel pointers not bound, block passed unchanged");
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    auto run = advanced_ ? k.advancedDynamicsProcess : k.dynamicsProcess;
    if (!run) return SkipBlock(block, "Dynamics: no dynamics kernel, block passed unchanged");
    // Called for each block, since StopKernel frees these buffers and may have run since the last
    // one, for example through RequestReinit.
    if (advanced_)
        AllocAdvancedDynamicsBuffers(e);
    else
        AllocDynamicsBuffers(e);
    run(e, isFloat, reinit, samples);
    return 1;
}

int32_t DSPA_DynamicsInterface::OpenEditor(EditorRequest* request) {
    auto open = advanced_ ? GetDspEditorHooks().openAdvancedDynamicsEditor : GetDspEditorHooks().openDynamicsEditor;
    if (!engine_ || !open) return 2;
    return open(engine_, request);
}

bool DSPA_DynamicsInterface::HasEditor() {
    return engine_ && (advanced_ ? GetDspEditorHooks().openAdvancedDynamicsEditor != nullptr
                                 : GetDspEditorHooks().openDynamicsEditor != nullptr);
}

// Any parameter change syncs the whole set, so the id is unused. The result is 1 when the sync
// ran, and 0 for the plain dynamics or for a call made from within the sync.
int32_t DSPA_DynamicsInterface::OnParameterChanged(int32_t) {
    // The sync writes its values back without notification; a change it causes
    // elsewhere (a knob converting old values) does not come round again.
    static thread_local bool syncing = false;
    if (!advanced_ || !engine_ || syncing) return 0;
    syncing = true;
    SyncAdvancedDynamicsParameters(engine_);
    syncing = false;
    return 1;
}

void DSPA_Engine::SyncDynamicsBlock() {
    auto* d = Block<DynamicsBlock>(104);
    DSPA_ParamLink* link = Link();
    // Only the dynamics effect's own parameters make the block.
    auto* fx = dynamic_cast<CQorOldDynamics*>(Effect(kSlotDynamicsEffect));
    if (!d || !link || !fx) return;
    // Settings are read and prepared on a copy outside the lock, and the finished block is swapped
    // in under it. The lock is held briefly, and the kernel's block is not left half changed if
    // the lock fails.
    DynamicsBlock b = *d;
    b.attack = GetDynamicsParameter(link, "attack");
    b.release = GetDynamicsParameter(link, "release");
    // The names cross over here: the parameter "center" feeds the block's threshold, while the
    // parameter "threshold" feeds its gate threshold.
    b.threshold = GetDynamicsParameter(link, "center");
    b.ratio = GetDynamicsParameter(link, "ratio");
    b.gateThreshold = GetDynamicsParameter(link, "threshold");
    b.mode = static_cast<int32_t>(GetDynamicsParameter(link, "typ"));
    b.outputGain = GetDynamicsParameter(link, "volband");
    b.shapingTable = nullptr;
    b.distortionAmount = 0;
    // A negative ratio (a preset may hold one) would turn the signal over: limited by value.
    if (b.ratio < 1.0f) b.ratio = 1.0f;
    // Derives the remaining values from the settings, so it has to follow the ratio limit above.
    PrepareDynamicsBlock(&b);
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return;
    // The running envelope stays; the settings and what they make are new.
    b.peak = d->peak, b.previousPeak = d->previousPeak, b.spareState = d->spareState, b.level = d->level;
    b.gain = d->gain, b.gainStep = d->gainStep;
    // A running countdown is not lengthened by new settings and does not drop below 1 here: new
    // 100 with 30 running gives 30, with 0 running gives 1, and with 400 running stays at 100.
    if (b.countdown > d->countdown) b.countdown = std::max(1, d->countdown);
    *d = b;
}

// --- multiband dynamics ---

DSPA_MultibandInterface::~DSPA_MultibandInterface() {
    if (!engine_) return;
    // The lock is held until the kernel has stopped and is released at the end of this destructor,
    // before the base class deletes the engine.
    DSPLock lock(kLockNoGiveUp, "DSPA_AEC_Interface", __LINE__);
    StopKernel(true);
}

void DSPA_MultibandInterface::LinkEffect(CAudioEffect* effect) {
    if (!effect || !engine_) return;
    StoreLink(effect);
    // The first effect with id 234 keeps these slots; a later one changes just the link. This
    // differs from the other bridges, which overwrite their slots on each call.
    if (!engine_->Slot(kSlotMultibandEffect) && effect->GetEffectId() == 234) {
        engine_->SetSlot(kSlotMultibandEffect, effect);
        engine_->SetSlot(kSlotMultibandAsClass, effect);
    }
}

void DSPA_MultibandInterface::RequestReinit() {
    if (engine_) engine_->SetStateWord(kStMultibandReinit, 1);
}

void DSPA_MultibandInterface::ParameterReset() {
    if (engine_) engine_->SetStateWord(kStParameterReset, 1);
}

int32_t DSPA_MultibandInterface::StopKernel(bool force) {
    if (!engine_) return 0;
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    // The hook's result is handed back, but the buffers are freed whatever it says.
    const int32_t r = k.multibandStop ? k.multibandStop(engine_, force) : 0;
    FreeMultibandBuffers(engine_, true);
    return r;
}

void DSPA_MultibandInterface::SetupLookahead() {
    auto* cw = engine_->Block<ChannelWork>(kSlotCrossover);
    auto* io = engine_->Block<EffectIo>(kSlotChannelIo);
    if (!cw || !io) return;
    int32_t lookahead = 12000;
    if (auto* fx = dynamic_cast<CDspBridgeEffect*>(engine_->Effect(kSlotMultibandEffect))) {
        int32_t reported = 0;
        fx->GetLookahead(&lookahead, &reported);
    }
    cw->lookahead = lookahead;
    cw->previewFrames = lookahead;
    cw->rateWord = 2 * StudioBuffer();
    const int32_t L = std::max(cw->rateWord, 4102);
    cw->delayLineLength = L;
    // Five records, 227 words apart: b = 1 fills words 519 and 520, b = 4 fills 1200 and 1201.
    // With L = 4102 each pair holds 42198 and 42202.
    for (int b = 0; b < 5; ++b) {
        io->words[292 + 227 * b] = L + 38096;
        io->words[293 + 227 * b] = L + 38100;
    }
    // The matching look-ahead word of the first four records, again 227 apart.
    for (int w : {294, 521, 748, 975}) io->words[w] = lookahead;
}

int32_t DSPA_MultibandInterface::Process(BridgeBlock* block) {
    DSPA_Engine* e = engine_;
    const int32_t channels = BlockChannels(block);
    if (!e || !e->State()) return -2;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return 0;
    auto* cw = e->Block<ChannelWork>(kSlotCrossover);
    auto* io = e->Block<EffectIo>(kSlotChannelIo);
    if (block->effect) {
        LinkEffect(block->effect);
        // The band mode is taken from the effect only while a restart is pending. A value of 0 or
        // less keeps the present mode.
        if (e->StateWord(kStMultibandReinit) && cw) {
            const int32_t mode = static_cast<int32_t>(block->effect->GetParameterValue(6));
            if (mode > 0) cw->bandMode = mode;
        }
    }
    // Catches a band mode changed directly in the record. The applied mode is stored during the
    // restart below, so one change causes one restart.
    if (cw && !e->StateWord(kStMultibandReinit) && cw->bandMode != cw->appliedBandMode) {
        e->SetStateWord(kStMultibandReinit, 1);
        StopKernel(false);
    }
    const int32_t mono = (block->format & 2) ? 0 : 1;
    // The old kernel is stopped and its pointers are cleared before the new count is stored,
    // because both steps belong to the old layout.
    if (channels != e->ChannelCount() || mono != e->MonoLayout()) {
        StopKernel(true);
        if (io) ClearPointers(io->shortPtr, io->floatPtr, e->ChannelCount());
        e->SetChannelCount(channels);
        e->SetMonoLayout(mono);
        e->SetStateWord(kStMultibandReinit, 1);
    }
    if (e->StateWord(kStMultibandReinit)) {
        if (io) ClearPointers(io->shortPtr, io->floatPtr, kDspChannels);
        if (block->channels) e->CopySpeakerInfo(block->channels);
        // Setup runs from the general to the derived: buffer sizes, crossover settings, editor
        // object, band dynamics, then the crossover filters, which are designed for the sample
        // rate and channel count.
        SetupLookahead();
        // The crossover copy once per engine; the editor object knows the mixer project.
        if (MultibandEditorRecords* r = MultibandRecordsOf(e, true); r && !r->synchronised) {
            r->synchronised = 1;
            e->SyncCrossoverSettings();
        }
        if (auto prepare = GetDspEditorHooks().prepareMultibandEditor) prepare(e);
        PrepareBandDynamics(e);
        CAudioEffect* fx = e->Effect(kSlotMultibandEffect);
        // Without a linked effect, or with a sample rate that is not positive, the filters are
        // designed for 44100.
        DesignMultibandCrossover(e, fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100, false, channels);
        if (cw) {
            // Marks the mode as applied. Without this the comparison near the top would ask for a
            // restart on each block.
            cw->appliedBandMode = cw->bandMode;
            cw->longFilter[0] = GetMultibandFilterParameter(e->Link(), "filterordnung1") > 75.0f ? 1 : 0;
            cw->longFilter[1] = GetMultibandFilterParameter(e->Link(), "filterordnung2") > 75.0f ? 1 : 0;
        }
    }
    const bool isFloat = (block->format & 1) != 0;
    const int32_t samples = SamplesPerChannel(block);
    // Saved before the word is cleared, so the kernel still learns that this block starts a new
    // stream.
    const bool reinit = e->StateWord(kStMultibandReinit) != 0;
    e->SetStateWord(kStMultibandReinit, 0);
    e->SetStateWord(kStParameterReset, 0);
    if (!io || !e->BindChannelPointers(io->floatPtr, io->shortPtr, channels, isFloat, block->buffer, block->channels,
                                       nullptr))
        return SkipBlock(block, "Multiband: channel pointers not bound, block passed unchanged");
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!k.multibandProcess) return SkipBlock(block, "Multiband: no multiband kernel, block passed unchanged");
    // StopKernel frees these buffers, so they have to be in place again before the kernel runs.
    AllocMultibandBuffers(e);
    k.multibandProcess(e, isFloat, reinit, samples);
    // The editor's opening learns from this that the engine is processing.
    if (MultibandEditorRecords* r = MultibandRecordsOf(e, false)) r->status = 1;
    return 1;
}

void DSPA_MultibandInterface::PrepareLatency() {
    if (!engine_) return;
    // Latency can be asked for before the first block. The crossover settings are then copied here
    // and marked, so that Process does not copy them a second time.
    if (MultibandEditorRecords* r = MultibandRecordsOf(engine_, true); r && !r->synchronised) {
        r->synchronised = 1;
        engine_->SyncCrossoverSettings();
    }
    CAudioEffect* fx = engine_->Effect(kSlotMultibandEffect);
    FixMultibandCrossoverLengths(engine_, fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100);
}

int32_t DSPA_MultibandInterface::OpenEditor(EditorRequest* request) {
    auto open = GetDspEditorHooks().openMultibandEditor;
    if (!engine_ || !open) return 2;
    // The editor may open before playback, so the same one-time copy can happen here too.
    if (MultibandEditorRecords* r = MultibandRecordsOf(engine_, true); r && !r->synchronised) {
        r->synchronised = 1;
        engine_->SyncCrossoverSettings();
    }
    return open(engine_, request);
}

bool DSPA_MultibandInterface::HasEditor() { return engine_ && GetDspEditorHooks().openMultibandEditor; }

// --- multiband stereo enhancer ---

DSPA_EnhancerInterface::~DSPA_EnhancerInterface() {
    if (engine_) StopKernel(true);
}

void DSPA_EnhancerInterface::LinkEffect(CAudioEffect* effect) {
    if (!effect || !engine_) return;
    StoreLink(effect);
    engine_->SetSlot(kSlotEnhancerEffect, effect);
    engine_->SetSlot(kSlotGenericEffect, effect);
}

void DSPA_EnhancerInterface::RequestReinit() {
    if (engine_) engine_->SetStateWord(kStEnhancerReinit, 1);
}

int32_t DSPA_EnhancerInterface::StopKernel(bool force) {
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (engine_ && k.enhancerStop) k.enhancerStop(engine_, force);
    return 0;
}

int32_t DSPA_EnhancerInterface::Process(BridgeBlock* block) {
    DSPA_Engine* e = engine_;
    if (!e || !e->State()) return -2;
    // A block without an effect is refused, because the kernel finds the effect through the slot
    // filled next.
    if (!block->effect) return 0;
    e->SetSlot(kSlotEnhancerBlockEffect, block->effect);
    auto* enh = e->Block<EnhancerWork>(kSlotEnhancerBlock);
    auto* io = e->Block<EffectIo>(kSlotChannelIo);
    if (e->StateWord(kStEnhancerReinit) == 1 && enh && io) {
        enh->words[172] = 1;
        const int32_t S = StudioBuffer();
        enh->words[170] = 2 * S;
        enh->words[25] = 4102;
        enh->words[26] = 4106;
        // A studio buffer of 4096 gives 8192, above the floor of 4102. The size words then become
        // 8192 + 14096 = 22288, and their partners 22292.
        enh->words[27] = std::max(enh->words[170], enh->words[25]);
        for (int w : {292, 519, 746, 1200}) io->words[w] = enh->words[27] + 14096;
        // Reads the word just before each index, so it has to run after the loop above has filled
        // those words.
        for (int w : {293, 520, 747, 1201}) io->words[w] = io->words[w - 1] + 4;
        // The multiband setup keeps its look-ahead in four of these words; the enhancer sets them
        // to 0.
        for (int w : {973, 974, 294, 521, 748, 975}) io->words[w] = 0;
    }
    // The preparation path: the editor object exists and knows the mixer project.
    if (e->StateWord(kStEnhancerReinit) == 1)
        if (auto prepare = GetDspEditorHooks().prepareEnhancerEditor) prepare(e);
    // An empty guard holds nothing, so an engine without a mutex runs unlocked. Otherwise the
    // mutex is held until the method returns, and it is taken only after the editor preparation
    // has finished.
    std::unique_lock<std::mutex> guard;
    if (enh && enh->mutex) guard = std::unique_lock<std::mutex>(*static_cast<std::mutex*>(enh->mutex));
    // Mono returns before the request word is cleared, so a pending restart waits for the first
    // stereo block.
    if (block->format != 6 && block->format != 7) return PassBridgeInput(block) < 0 ? 0 : 1;
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!k.enhancerProcess || !io) return SkipBlock(block, "Enhancer: no enhancer kernel, block passed unchanged");
    const bool isFloat = block->format == 7;
    (isFloat ? io->floatPtr : io->shortPtr)[0] = block->buffer;
    const bool request = e->StateWord(kStEnhancerReinit) != 0;
    k.enhancerProcess(e, isFloat, request, block->bytes / (isFloat ? 8 : 4));
    e->SetStateWord(kStEnhancerReinit, 0);
    e->SetStateWord(kStEnhancerDone, 0);
    return 1;
}

int32_t DSPA_EnhancerInterface::OnParameterChanged(int32_t id) {
    auto* enh = engine_ ? engine_->Block<EnhancerWork>(kSlotEnhancerBlock) : nullptr;
    if (!enh) return 0;
    // The position in this list picks the word: id 20 is at index 6 and goes to word 140. The
    // float is copied as raw bytes, not converted. An id outside the list returns 0 unless it is
    // negative.
    static const int32_t kIds[9] = {12, 13, 14, 15, 16, 17, 20, 21, 22};
    for (int i = 0; i < 9; ++i) {
        if (kIds[i] != id) continue;
        const float v = GetStereoEnhancerParameterById(engine_->Link(), id);
        std::memcpy(&enh->words[134 + i], &v, 4);
        return 1;
    }
    // No single parameter: the editor's live record follows every setting.
    if (id < 0) {
        if (EnhancerEditorRecords* r = EnhancerRecordsOf(engine_, false)) CaptureEnhancerSettings(engine_, &r->live);
        return 1;
    }
    return 0;
}

int32_t DSPA_EnhancerInterface::OpenEditor(EditorRequest* request) {
    auto open = GetDspEditorHooks().openEnhancerEditor;
    if (!engine_ || !open) return 2;
    // Records the present settings before the editor opens, so that it starts from what is being
    // heard.
    CaptureLiveEnhancerSettings(engine_);
    return open(engine_, request);
}

bool DSPA_EnhancerInterface::HasEditor() { return engine_ && GetDspEditorHooks().openEnhancerEditor; }

// --- room simulation and valve amplifier ---

const ValveAmpModel& GetValveAmpModel(int32_t index) {
    static const ValveAmpModel kModels[5] = {
        {"British Stack", -6, 6, -16, 0, -20, 20, {-20, 20, -30, 15}, 10, 250, 0.6f, {100, 550, 4000}},
        {"American Tweed", -3, 10, -20, -4, -20, 25, {-10, 10, -30, 15}, 0, 250, 0.6f, {20, 300, 4000}},
        {"American Lead", -10, 10, -6, 0, -20, 25, {-20, 20, -30, 15}, 3, 400, 0.4f, {25, 150, 4000}},
        {"British Class A", -3, 25, -12, 0, -20, 25, {-10, 10, -30, 15}, 10, 700, 1.0f, {40, 500, 4000}},
        {"Solid State Jazz", -10, 10, -20, 10, -20, 25, {-20, 20, -30, 15}, 0, 250, 0.6f, {80, 700, 3000}},
    };
    // An index out of range picks the nearest model: -1 gives the first and 7 the last.
    return kModels[std::clamp(index, 0, 4)];
}

namespace {
// Maps 0 to 100 percent onto the range: -6 to 6 at 75 percent gives 3.
float Interpolate(float mn, float mx, float percent) { return mn + (mx - mn) * percent / 100.0f; }
}  // namespace

// Stores the tone settings as the model's own ranges make them. ToneChanged compares against this
// record, so storing new values here is also what ends a reported change.
void DSPA_ConvolutionInterface::DesignToneFilters() {
    auto* tone = engine_ ? engine_->Block<ValveToneRecord>(kSlotToneRecord) : nullptr;
    if (!tone) return;
    DSPA_ParamLink* link = engine_->Link();
    const float low = GetAmpParameter(link, 1101), mid = GetAmpParameter(link, 1102);
    const float high = GetAmpParameter(link, 1103);
    const int32_t model = std::clamp(static_cast<int32_t>(GetAmpParameter(link, 1106)), 0, 4);
    const ValveAmpModel& r = GetValveAmpModel(model);
    tone->low = Interpolate(r.lowMin, r.lowMax, low);
    tone->mid = Interpolate(r.midMin, r.midMax, mid);
    tone->high = Interpolate(r.highMin, r.highMax, high);
    tone->model = model;
    // The zeroed buffer and the size reduced by one keep the path terminated even when the stored
    // data fills it.
    std::memset(tone->cabinetPath, 0, sizeof(tone->cabinetPath));
    GetEffectBufferData(link, 17, tone->cabinetPath, sizeof(tone->cabinetPath) - 1);
    // The filter sections themselves (presence biquad and tone stack) are designed by
    // the amplifier dialogs' filter design from these values.
}

// Works the values out again with the same formula and compares them with the record, allowing
// 1e-6 for rounding. A different model counts as a change as well; the cabinet path is not
// compared. Without a record nothing is reported.
bool DSPA_ConvolutionInterface::ToneChanged() {
    const auto* tone = engine_ ? engine_->Block<ValveToneRecord>(kSlotToneRecord) : nullptr;
    if (!tone) return false;
    DSPA_ParamLink* link = engine_->Link();
    const int32_t model = std::clamp(static_cast<int32_t>(GetAmpParameter(link, 1106) + 0.1f), 0, 4);
    const ValveAmpModel& r = GetValveAmpModel(model);
    return std::fabs(tone->low - Interpolate(r.lowMin, r.lowMax, GetAmpParameter(link, 1101))) > 1e-6f ||
           std::fabs(tone->mid - Interpolate(r.midMin, r.midMax, GetAmpParameter(link, 1102))) > 1e-6f ||
           std::fabs(tone->high - Interpolate(r.highMin, r.highMax, GetAmpParameter(link, 1103))) > 1e-6f ||
           tone->model != model;
}

DSPA_ConvolutionInterface::~DSPA_ConvolutionInterface() {
    if (engine_) {
        // This scope holds the lock just for stopping the kernel. The Release after it frees
        // scratch and filter memory and does not stop the kernel a second time.
        DSPLock lock(kLockNoGiveUp, "DSPA_AEC_Interface", __LINE__);
        StopKernel(true);
    }
    Release(false, false, true);
}

bool DSPA_ConvolutionInterface::StartFilterPart() {
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return false;
    // Drops the buffers of an earlier start first, because the allocations below would otherwise
    // overwrite their pointers.
    Release(false, false, true);
    const int32_t partition = static_cast<int32_t>(GetEffectParameter(engine_->Link(), 1019));
    // One float for each of partition / 2 + 1 values: 2048 gives 1025 floats, or 4100 bytes.
    const int64_t bytes = (static_cast<int64_t>(partition) / 2 + 1) * 4;
    bool ok = DspBufAllocBytes(&responses_[0], bytes) && DspBufAllocBytes(&responses_[1], bytes);
    static const float kHighPass[4] = {0.8216738f, -0.8216738f, 1.0f, -0.6433475f};
    static const float kOrder8[18] = {0.0051917f, 0.0066824f, 0.0170997f, 0.0191027f,  0.0241596f, 0.0191027f,
                                      0.0170997f, 0.0066824f, 0.0051917f, 1.0f,        -3.9875338f, 8.7718477f,
                                      -12.5609026f, 12.674448f, -9.0941935f, 4.5329833f, -1.4389904f, 0.2268818f};
    // Builds both filter chains with four stages each. An order-based stage needs 2 x (order + 1)
    // coefficients, so 4 for order 1 and 18 for order 8. The two stages that count sections take 6
    // per section and get no values here.
    for (auto& chain : chains_) {
        chain[0].order = 1;
        // The allocation stands before `ok`, so later stages are still tried after an earlier one
        // failed, and one failure is enough to make the result false. The copy below tests the
        // pointer for the same reason.
        ok = DspBufAlloc(&chain[0].delayLine, 4) && DspBufAlloc(&chain[0].coefficients, 4) && ok;
        if (chain[0].coefficients.data) std::memcpy(chain[0].coefficients.data, kHighPass, sizeof(kHighPass));
        chain[1].sections = 1;
        ok = DspBufAlloc(&chain[1].delayLine, 4) && DspBufAlloc(&chain[1].coefficients, 6) && ok;
        chain[2].order = 8;
        ok = DspBufAlloc(&chain[2].delayLine, 18) && DspBufAlloc(&chain[2].coefficients, 18) && ok;
        if (chain[2].coefficients.data) std::memcpy(chain[2].coefficients.data, kOrder8, sizeof(kOrder8));
        chain[3].sections = 3;
        ok = DspBufAlloc(&chain[3].delayLine, 12) && DspBufAlloc(&chain[3].coefficients, 18) && ok;
        for (auto& stage : chain) ok = DspBufAlloc(&stage.state, 8) && ok;
    }
    return ok;
}

void DSPA_ConvolutionInterface::Release(bool kernel, bool stop, bool free) {
    // A size of 0 frees the scratch buffer, and this happens whatever the three flags say.
    EnsureScratch(0);
    if (stop) StopKernel(kernel);
    if (!free) return;
    for (auto& b : responses_) DspBufFree(&b);
    for (auto& chain : chains_)
        for (auto& stage : chain) {
            DspBufFree(&stage.state);
            DspBufFree(&stage.delayLine);
            DspBufFree(&stage.coefficients);
            // A released stage has neither order nor sections, so its counts do not point at
            // memory that is gone.
            stage.order = stage.sections = 0;
        }
}

void DSPA_ConvolutionInterface::LinkEffect(CAudioEffect* effect) {
    if (!effect || !engine_) return;
    StoreLink(effect);
    // The class slot is filled only when the effect's id fits this bridge, 241 for the valve
    // amplifier and 240 for the room simulation. Any other effect leaves null there.
    const bool own = effect->GetEffectId() == (valve_ ? 241 : 240);
    engine_->SetSlot(valve_ ? kSlotValveEffect : kSlotConvolutionEffect, effect);
    engine_->SetSlot(valve_ ? kSlotValveAsClass : kSlotConvolutionAsClass, own ? effect : nullptr);
    engine_->SetSlot(kSlotGenericEffect, effect);
}

int32_t DSPA_ConvolutionInterface::OpenEditor(EditorRequest* request) {
    const DSPA_EditorHooks& h = GetDspEditorHooks();
    auto run = valve_ ? h.runValveAmpEditor : h.runRoomSimEditor;
    if (!engine_ || !run) return 2;
    // The valve editor needs current tone values, so they are designed under the lock first. The
    // scope ends before the editor runs, which leaves the lock free for audio blocks.
    if (valve_) {
        DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
        if (lock.Failed()) return 2;
        DesignToneFilters();
    }
    return run(engine_, request);
}

bool DSPA_ConvolutionInterface::HasEditor() {
    const DSPA_EditorHooks& h = GetDspEditorHooks();
    return engine_ && (valve_ ? h.runValveAmpEditor : h.runRoomSimEditor);
}

bool DSPA_ConvolutionInterface::LoadImpulseResponse(bool reload, bool) {
    return engine_ && ApplyImpulseResponse(engine_, nullptr, nullptr, reload);
}

void DSPA_ConvolutionInterface::RequestReinit() {
    // This bridge keeps its request in the convolution record instead of a state word. Without a
    // record the request is dropped.
    if (int32_t* conv = engine_ ? engine_->Words(kSlotConvolution) : nullptr) conv[kConvReinit] = 1;
}

int32_t DSPA_ConvolutionInterface::StopKernel(bool force) {
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (engine_ && k.convolutionStop) k.convolutionStop(engine_, force);
    return 0;
}

float* DSPA_ConvolutionInterface::EnsureScratch(int32_t floats) {
    // A buffer that is already large enough is reused. Growing replaces it without copying, so its
    // contents are lost, and any pointer from an earlier call becomes invalid.
    if (floats > 0 && scratch_ && scratchFloats_ >= floats) return scratch_;
    if (scratch_) MyGlobalFree(scratch_, static_cast<int64_t>(scratchFloats_) * 4, kDspMemType);
    scratch_ = nullptr;
    scratchFloats_ = 0;
    if (floats <= 0) return nullptr;
    // On failure the pointer stays null and the stored size 0, so the next call tries again and
    // nothing is freed twice.
    scratch_ = static_cast<float*>(MyGlobalAlloc(static_cast<int64_t>(floats) * 4, kDspMemType));
    if (scratch_) scratchFloats_ = floats;
    return scratch_;
}

void DSPA_ConvolutionInterface::SetupPartitions() {
    DSPA_ParamLink* link = engine_->Link();
    int32_t* rec = engine_->Words(kSlotConvolution);
    if (!rec) return;
    float length = GetEffectParameter(link, 1022);
    // The cap lies just below 2^24, up to which a float holds each whole number exactly. The
    // parameter is corrected too, so that it shows the length in use.
    if (length > 16777214.0f) {
        SetEffectParameter(link, 1022, 16777214.0f, false, false);
        length = 16777214.0f;
    }
    const double target = static_cast<double>(static_cast<int64_t>(length * GetEffectParameter(link, 1007) / 100.0f));
    // Finds the power of two that holds the target, then doubles it: a target of 100000 gives
    // 131072 and, after the doubling below, 262144. Once the search passes 33554428 it ends with
    // the larger of that power and the target.
    int64_t n = 2;
    while (n < target) {
        n *= 2;
        if (n > 33554428) {
            n = std::max<int64_t>(n, static_cast<int64_t>(target));
            break;
        }
    }
    n *= 2;
    const int32_t q = static_cast<int32_t>(GetEffectParameter(link, 1020));
    if (q == 1) rec[5009] = 32, rec[5008] = 16;
    if (q == 2) rec[5009] = 128, rec[5008] = 32;
    SetEffectParameter(link, 1023, static_cast<float>(n), false, false);
    rec[4124] = rec[12];
    // Limited because the record keeps 32-bit words while n is worked out in 64 bits.
    rec[kConvWord5] = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    rec[kConvRate] = 44100;  // the mixer's project rate once the mixer binds a project
}

void DSPA_ConvolutionInterface::StartKernel(bool firstStart) {
    int32_t* rec = engine_->Words(kSlotConvolution);
    auto* io = engine_->Block<EffectIo>(kSlotChannelIo);
    if (!rec || !io) return;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return;
    const int32_t quality = static_cast<int32_t>(GetEffectParameter(engine_->Link(), 1004));
    // Any value other than 1 or 2 leaves the record's quality as it was. Quality 1 turns
    // oversampling off.
    if (quality == 1 || quality == 2) rec[4682] = quality;
    const bool oversampled = rec[4682] != 1;
    rec[4129] = oversampled ? 2 : 1;
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    // A stop left pending is carried out before the sizes change, so the kernel stops with the
    // sizes it was started with.
    if (rec[kConvStop]) {
        if (k.convolutionStop) k.convolutionStop(engine_, true);
        rec[kConvStop] = 0;
    }
    // Ratios of the record: a zero divisor (a record not yet laid out) counts as 1.
    const int32_t r7 = rec[7] > 0 ? rec[7] : 1;
    const int32_t r4682 = rec[4682] > 0 ? rec[4682] : 1;
    const int32_t S = StudioBuffer();
    rec[4125] = 2 * S;
    rec[4126] = rec[4125];
    rec[4127] = rec[kConvWord5] / r7 + 6;
    rec[4128] = rec[4127];
    // For n5 = 262144, a studio buffer of 1024 and r7 = 2: b2 is 4096, word 1200 becomes 306240
    // and word 292 becomes 149168. The second word of each pair is the first plus n13.
    const int32_t n5 = rec[kConvWord5], b2 = 2 * rec[4125], n13 = rec[13];
    io->words[1200] = n5 + b2 + 40000;
    io->words[519] = n5 / r4682 + b2;
    io->words[292] = n5 / r7 + b2 + 14000;
    io->words[1201] = n13 + b2 + n5 + 40000;
    io->words[293] = n5 / r7 + b2 + n13 + 14000;
    io->words[520] = n5 / r4682 + b2 + n13;
    // These two words are set on a first start only; a restart leaves them as the kernel last had
    // them.
    if (firstStart) rec[2] = rec[3] = n5 / r4682 + n13 + 2;
    if (k.convolutionStart) k.convolutionStart(engine_, firstStart, oversampled);
}

void DSPA_ConvolutionInterface::ParameterReset() {
    if (!engine_) return;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return;
    // Only a marker: the next Process call turns it into a restart, and drops it if the effect is
    // bypassed then.
    if (int32_t* rec = engine_->Words(kSlotConvolution)) rec[kConvRestartMarker] = 1;
}

int32_t DSPA_ConvolutionInterface::Process(BridgeBlock* block) {
    DSPA_Engine* e = engine_;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return 0;
    if (block->effect) LinkEffect(block->effect);
    int32_t* rec = e->Words(kSlotConvolution);
    auto* io = e->Block<EffectIo>(kSlotChannelIo);
    DSPA_ParamLink* link = e->Link();
    // Convolution mode words.
    const bool bypass = GetEffectParameter(link, 1000) > 0.5f;
    const bool fftMode = GetEffectParameter(link, 1017) <= 0.5f && GetEffectParameter(link, 1014) > 0.5f;
    if (rec) {
        if (!bypass) {
            // The kernel has to restart when the record's direct mode disagrees with the
            // parameters: FFT mode wanted while direct mode is set, or the other way round.
            if (!rec[kConvReinit] && ((fftMode && rec[kConvDirectMode] != 0) || (!fftMode && rec[kConvDirectMode] == 0)))
                rec[kConvReinit] = 1;
            if (!rec[kConvReinit] && rec[kConvRestartMarker]) rec[kConvReinit] = 1;
        }
        // Cleared for each block, also in bypass, so an old marker does not cause a restart when
        // the bypass ends.
        rec[kConvRestartMarker] = 0;
    }
    const bool request = rec && rec[kConvReinit];
    const bool isFloat = (block->format & 1) != 0;
    const int32_t samples = SamplesPerChannel(block);
    if (valve_) {
        const bool toneChanged = ToneChanged();
        if (block->format != 6 && block->format != 7) return PassBridgeInput(block) < 0 ? 0 : 1;
        // A tone change rebuilds just the filter part, while a request restarts the convolution
        // kernel first. Designing the tone values comes last and makes ToneChanged return false
        // for the next block.
        if (toneChanged || request) {
            if (io) (isFloat ? io->floatPtr : io->shortPtr)[0] = nullptr;
            if (request) StartKernel(rec && rec[16] == 0);
            StartFilterPart();
            DesignToneFilters();
        }
        if (bypass) {
            // The cabinet is off: the amplifier alone, in place on the effect's input
            // (on the 16-bit scale).
            if (PassBridgeInput(block) < 0) return 0;
            // Both channels are handled as one run of values, so the peaks cover left and right
            // together.
            const int32_t values = 2 * samples;
            float inPeak = 0.0f, outPeak = 0.0f;
            auto peak = [values](const float* x) {
                float m = 0.0f;
                for (int32_t i = 0; i < values; ++i) m = std::max(m, std::fabs(x[i]));
                return m;
            };
            if (isFloat) {
                float* v = static_cast<float*>(block->buffer);
                // Float input is brought to the 16-bit scale, so 0.5 becomes 16384, and is scaled
                // back after the peaks are taken. Both formats therefore give levels on the same
                // scale.
                for (int32_t i = 0; i < values; ++i) v[i] *= 32768.0f;
                inPeak = peak(v);
                ApplyValveAmplifier(valveFilters_, block->effect, v, samples);
                outPeak = peak(v);
                for (int32_t i = 0; i < values; ++i) v[i] *= 1.0f / 32768.0f;
            } else {
                auto* v = static_cast<int16_t*>(block->buffer);
                // 16-bit input needs a float copy to work on. If there is no memory for it, the
                // block leaves with the fetched input unprocessed.
                float* w = EnsureScratch(values);
                if (!w) return 1;
                for (int32_t i = 0; i < values; ++i) w[i] = v[i];
                inPeak = peak(w);
                ApplyValveAmplifier(valveFilters_, block->effect, w, samples);
                outPeak = peak(w);
                // Limits before rounding: a value of 40000 becomes 32767 instead of wrapping round
                // to a negative sample.
                for (int32_t i = 0; i < values; ++i)
                    v[i] = static_cast<int16_t>(std::lround(std::clamp(w[i], -32768.0f, 32767.0f)));
            }
            NoteConvolutionLevels(e, 0.0f, inPeak, outPeak);
            if (rec) rec[kConvReinit] = 0;
            return 1;
        }
    } else if (request) {
        if (io) ClearPointers(io->shortPtr, io->floatPtr, kDspChannels);
        if (block->channels) e->CopySpeakerInfo(block->channels);
        // Has to come before StartKernel, which derives its buffer sizes from the length this
        // stores. The record exists here, since a request is possible only with one.
        SetupPartitions();
        StartKernel(rec[16] == 0);
    }
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!io || !k.convolutionProcess)
        return SkipBlock(block, "Convolution: no convolution kernel, block passed unchanged");
    if (valve_) {
        (isFloat ? io->floatPtr : io->shortPtr)[0] = block->buffer;
    } else if (!e->BindChannelPointers(io->floatPtr, io->shortPtr, BlockChannels(block), isFloat, block->buffer,
                                       block->channels, nullptr)) {
        return SkipBlock(block, "Convolution: channel pointers not bound, block passed unchanged");
    }
    k.convolutionProcess(e, isFloat, request, samples, fftMode);
    // Cleared after the kernel has run. The skip paths above return earlier, so their request
    // stays pending for the next block.
    if (rec) rec[kConvReinit] = 0;
    return 1;
}

// --- compound denoiser / dehisser / FFT filter ---

DSPA_CompoundInterface::~DSPA_CompoundInterface() {
    if (engine_) StopKernel(true);
}

void DSPA_CompoundInterface::LinkEffect(CAudioEffect* effect) {
    // The effect's own name selects the slot; a null effect is passed on and rejected there.
    LinkEffectAs(effect, effect ? effect->GetName() : nullptr);
}

void DSPA_CompoundInterface::LinkEffectAs(CAudioEffect* effect, const char* name) {
    if (!effect || !engine_) return;
    StoreLink(effect);
    // The link is already stored at this point, so an unknown or missing name still updates it but
    // fills no slot.
    if (!name) return;
    if (std::strcmp(name, "Dehisser") == 0) engine_->SetSlot(kSlotDehisserEffect, effect);
    if (std::strcmp(name, "Denoiser") == 0) engine_->SetSlot(kSlotDenoiserEffect, effect);
    if (std::strcmp(name, "FFTFilter") == 0) engine_->SetSlot(kSlotFftFilterEffect, effect);
}

bool DSPA_CompoundInterface::HasEditor() { return engine_ && GetDspEditorHooks().openSpectralEditor; }

int32_t DSPA_CompoundInterface::OnParameterChanged(int32_t id) {
    static thread_local bool applying = false;
    // Only ids 1 and 7 matter, and only while the FFT filter editor is open (mode 1). The flag
    // keeps out calls that come back on the same thread while the level is being applied.
    if (!engine_ || applying || (id != 1 && id != 7)) return 0;
    if (SpectralEditorMode(engine_) != 1) return 0;
    applying = true;
    ApplyFilterLevel(engine_, false);
    applying = false;
    return 1;
}

int32_t DSPA_CompoundInterface::RunEffectCommand(int32_t command, void* data) {
    // Without data, commands 2 to 7 and 10 go to the FFT filter. Commands 8 and 9 are left out
    // because they need a path, and end in -2 below.
    if (engine_ && !data && command >= 2 && command <= 10 && command != 8 && command != 9)
        return RunFftFilterCommand(engine_, command);
    if (!engine_ || !data) return -2;
    char* text = static_cast<char*>(data);
    switch (command) {
        case 7: {
            DSPA_ParamLink* link = engine_->Link();
            if (!LoadFFTFilterPreset(link, plat::os::ToLocalPath(text))) return -2;
            // An ordinary preset is complete once it has loaded. Above 0.5 the preset also needs a
            // filter computed from this object's own spectrum.
            if (GetFilterEditorParameter(link, 29) <= 0.5f) return 0;
            // A spectral-simulation preset: the filter matches this object's spectrum
            // to the stored one.
            const auto analyse = GetDspEditorHooks().analyseObjectSpectrum;
            if (!analyse || !analyse(engine_)) {
                ShowMessage(LoadResString(62062, "There was an error on analysing the actual audio object."), MB_OK);
                return -2;
            }
            // The two spectra are asked for with 2048 floats each and the filter with 1024, one
            // for each bin computed.
            constexpr int32_t kBins = 1024, kBytes = 2048 * static_cast<int32_t>(sizeof(float));
            float* spectrum = GetFilterEditorBuffer(link, 13, kBytes);
            float* target = GetFilterEditorBuffer(link, 28, kBytes);
            float* filter = GetFilterEditorBuffer(link, 10, kBins * static_cast<int32_t>(sizeof(float)));
            if (!ComputeMatchFilter(spectrum, target, filter, kBins)) return -2;
            SetFilterEditorParameter(link, 9, 0.0f, false);
            SetFilterEditorParameter(link, 30, 20.0f, false);
            // Comes last, since it works from the filter and the parameters set just before. On
            // the failures above, the preset stays loaded although -2 is returned.
            ApplyFilterLevel(engine_, true);
            return 0;
        }
        case 8: {
            std::string path = plat::os::LocalFormOf(text);
            if (!SaveFFTFilterPreset(engine_->Link(), &path)) return -2;
            const std::string shown = plat::os::ToWindowsPath(path);
            // The path actually used goes back to the caller in its own buffer. strncpy pads with
            // zeros up to 259 characters, so that buffer has to hold at least 260 bytes even for a
            // short path.
            std::strncpy(text, shown.c_str(), 259);
            text[259] = '\0';
            return 0;
        }
        case 9: return DeleteFFTFilterPreset(engine_->Link(), plat::os::ToLocalPath(text), true) ? 0 : -2;
        default: return -2;
    }
}

void DSPA_CompoundInterface::RequestReinit() {
    if (engine_) engine_->SetStateWord(kStSpectralReinit, 1);
}

int32_t DSPA_CompoundInterface::StopKernel(bool) {
    if (!engine_) return 0;
    // Any of the three editors keeps the kernel running. The force argument is unused, so this
    // holds for forced calls as well.
    if (engine_->StateWord(kStDehisserEditor) || engine_->StateWord(kStDenoiserEditor) ||
        engine_->StateWord(kStFftFilterEditor))
        return 0;
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (k.spectralStop) k.spectralStop(engine_);
    // The release runs once per start, because the word is cleared right after it.
    if (engine_->StateWord(kStKernelStarted) == 1) {
        if (auto* r = engine_->Block<EngineRunState>(kSlotRunState)) r->words16[13] = 0;
        if (k.spectralRelease)
            k.spectralRelease(engine_);
        else
            FreeSpectralBuffers(engine_);
        engine_->SetStateWord(kStKernelStarted, 0);
    }
    return 0;
}

int32_t DSPA_CompoundInterface::Process(BridgeBlock* block) {
    DSPA_Engine* e = engine_;
    if (!e || !e->State()) return -2;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return 0;
    // Stores the effect in the compound slot alone; the link and the named slots are left to
    // LinkEffectAs.
    if (block->effect) e->SetSlot(kSlotCompoundEffect, block->effect);
    auto* io = e->Block<SpectralIo>(kSlotSpectralIo);
    const int32_t channels = BlockChannels(block);
    const int32_t mono = (block->format & 2) ? 0 : 1;
    // Stopping and clearing come first, while the engine still holds the old channel count. The
    // request then starts the kernel with the new layout below.
    if (channels != e->ChannelCount() || mono != e->MonoLayout()) {
        StopKernel(true);
        if (io) ClearPointers(io->shortPtr, io->floatPtr, e->ChannelCount());
        e->SetChannelCount(channels);
        e->SetMonoLayout(mono);
        e->SetStateWord(kStSpectralReinit, 1);
    }
    const bool isFloat = (block->format & 1) != 0;
    // Block lengths of the spectral kernel.
    for (int s : {63, 64})
        if (int32_t* w = e->Words(s)) w[10] = mono ? 16384 : 32768;
    if (int32_t* w = e->Words(67)) w[0] = mono ? 16384 : 32768;
    for (int s : {65, 66})
        if (int32_t* w = e->Words(s)) w[0] = mono ? 4096 : 8192;
    if (io) {
        io->words[220] = 0;
        io->words[221] = isFloat ? 1 : 0;
    }
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!io || !k.spectralKernel) return SkipBlock(block, "Compound: no spectral kernel, block passed unchanged");
    // The kernel's length word counts values, so a stereo frame counts twice: 512 samples give
    // 1024.
    const int32_t layout = mono ? 1 : 2;
    if (e->StateWord(kStSpectralReinit)) {
        // With an editor open StopKernel leaves the kernel running and StartKernel then does
        // nothing, but the defaults are set and the pipeline is primed all the same.
        StopKernel(false);
        InitSpectralDefaults(e);
        StartKernel();
        // The pointers are cleared so that priming does not run on buffers of an earlier block.
        for (int32_t i = 0; i < std::min(channels, kDspChannels); ++i) {
            io->words[156 + i] = io->words[124 + i];
            io->shortPtr[i] = io->floatPtr[i] = nullptr;
        }
        // Read after the defaults are set, because the priming length depends on them. Precision 8
        // at 2048 gives 8192 values, and 16384 for a stereo layout.
        const auto* params = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
        int32_t priming = 0;
        if (!SpectralPriming(params ? params->Filter_Precision : 0, params ? params->Resolution : 2048, nullptr, &priming))
            priming = 0;  // a window type without a priming entry primes nothing
        io->words[2] = priming * layout;
        k.spectralKernel(e, 3, channels, 1, nullptr);
        e->SetStateWord(kStSpectralReinit, 0);
    }
    // A pulled block brings no input of its own: the effect's input is fetched into
    // it first (the kernel works in place).
    if (PassBridgeInput(block) < 0) return 0;
    if (!e->BindChannelPointers(io->floatPtr, io->shortPtr, channels, isFloat, block->buffer, block->channels,
                                nullptr))
        return SkipBlock(block, "Compound: channel pointers not bound, block passed unchanged");
    const int32_t samples = SamplesPerChannel(block);
    // Replaces the length that priming left here; it is set for each block.
    io->words[2] = samples * layout;
    k.spectralKernel(e, 3, channels, 0, nullptr);
    io->words[86] = samples;
    return 1;
}

namespace {
constexpr int32_t kPostFilterMode = 7;
}  // namespace

int32_t DSPA_CompoundInterface::FilterLanes(float* const* lanes, int32_t count, int32_t frames, bool restart) {
    DSPA_Engine* e = engine_;
    // Runs the FFT filter alone on separate float lanes. A wrong argument, a failed lock, or a
    // missing kernel or filter effect gives -1; otherwise the result is the pipeline's running
    // delay. Zero frames are allowed, so a caller can start the kernel and learn the delay before
    // it has any data.
    if (!e || !e->State() || !lanes || count <= 0 || count > kDspChannels || frames < 0) return -1;
    DSPLock lock(1, "DSPA_AEC_Interface", __LINE__);
    if (lock.Failed()) return -1;
    auto* io = e->Block<SpectralIo>(kSlotSpectralIo);
    const DSPA_KernelHooks& k = GetDspKernelHooks();
    if (!io || !k.spectralKernel || !e->Effect(kSlotFftFilterEffect)) return -1;
    // The kernel is set up again on request, or when it does not match the call: another lane
    // count, a layout that is not mono, or a kernel that is not running. Calls that match go on
    // with the same stream.
    if (restart || count != e->ChannelCount() || e->MonoLayout() != 1 || e->StateWord(kStKernelStarted) != 1) {
        StopKernel(false);
        ClearPointers(io->shortPtr, io->floatPtr, kDspChannels);
        e->SetChannelCount(count);
        e->SetMonoLayout(1);
        // The defaults come first, since they would overwrite the precision set after them;
        // StartKernel then reads the finished settings.
        InitSpectralDefaults(e);
        // The post-filter runs the filter frames of precision 7 at the default resolution.
        if (auto* params = e->Block<SpectralFilterParams>(kSlotAnalysisSettings)) params->Filter_Precision = kPostFilterMode;
        StartKernel();
        io->words[221] = 1;
        k.spectralKernel(e, 1, count, 1, nullptr);  // the FFT filter alone, on float lanes
        e->SetStateWord(kStSpectralReinit, 0);
    }
    if (frames > 0) {
        for (int32_t c = 0; c < count; ++c) {
            io->floatPtr[c] = lanes[c];
            io->shortPtr[c] = nullptr;
        }
        io->words[2] = frames;
        io->words[221] = 1;
        k.spectralKernel(e, 1, count, 0, nullptr);
        io->words[86] = frames;
        // The lanes belong to the caller, so no pointer to them is kept after the call.
        ClearPointers(io->shortPtr, io->floatPtr, count);
    }
    return SpectralRunningDelay(e);
}

// --- real-time noise reduction (editor side) ---

DSPA_NoiseReductionInterface::DSPA_NoiseReductionInterface(CAudioEffect* effect)
    : DSPA_BridgeBase(kEngineNoiseReduction) {
    if (engine_) {
        // The given effect goes into the denoiser slot; the dehisser slot stays empty.
        engine_->SetSlot(kSlotDenoiserEffect, effect);
        engine_->SetSlot(kSlotDehisserEffect, nullptr);
    }
}

int32_t DSPA_NoiseReductionInterface::StopKernel(bool) {
    if (engine_) FreeNoiseToolBuffers(engine_);
    return 0;
}

int32_t DSPA_NoiseReductionInterface::Process(BridgeBlock* block) {
    // This bridge serves editing and analysis, so its blocks pass through with the input
    // unchanged.
    return SkipBlock(block, "Noise reduction: no spectral kernel, block passed unchanged");
}

void DSPA_NoiseReductionInterface::SetDenoiser(CAudioEffect* effect) {
    if (!engine_) return;
    // Slot and link are changed together, so that parameter access through the link reaches the
    // same effect as the slot.
    engine_->SetSlot(kSlotDenoiserEffect, effect);
    if (DSPA_ParamLink* link = engine_->Link()) link->effect = effect;
}

int64_t DSPA_NoiseReductionInterface::AnalyseNoiseSample(ProjektInfo* project, ProjektInfo* second, int32_t kind,
                                                         int64_t start, int64_t end, int32_t mode, int32_t n,
                                                         int32_t p, NoisePrintBook* book) {
    if (!engine_) return 0;
    // The length passed on depends on the kind: 120 seconds for kind 1, 20 for kinds 2 and 3, and
    // 2 for any other.
    const double seconds = kind == 1 ? 120.0 : (kind == 2 || kind == 3) ? 20.0 : 2.0;
    return AnalyseNoiseSampleSpan(engine_->Link(), project, second, seconds, kind, start, end, mode, n, p, book);
}

int32_t DSPA_CompoundInterface::OpenToolEditor(int32_t tool, EditorRequest* request) {
    auto open = GetNoiseEditorHooks().openNoiseEditor;
    // Tool 202 opens the FFT filter (mode 1) and 201 the dehisser (mode 2). Tool 200 is the noise
    // editor below, and other numbers open the bridge's own editor.
    if (tool == 201 || tool == 202) return RunSpectralEditor(engine_, tool == 202 ? 1 : 2, request);
    if (tool != 200) return OpenEditor(request);
    if (!engine_ || !open) return 2;
    // While this word is set StopKernel does nothing, so the kernel keeps running under the open
    // editor. It is cleared again whatever the editor returns.
    engine_->SetStateWord(kStDenoiserEditor, 1);
    if (auto* p = engine_->Block<SpectralFilterParams>(kSlotAnalysisSettings)) p->Resolution = 2048;
    const int32_t r = open(engine_, request);
    engine_->SetStateWord(kStDenoiserEditor, 0);
    return r;
}

// --- creation ---

DSPA_AECInterface* CreateDspBridgeForEffect(int32_t effectId) {
    // The caller owns the bridge that is returned. An unknown id gives null, and so does a failed
    // allocation, because nothrow new returns null instead of throwing.
    DSPA_BridgeBase* b = nullptr;
    switch (effectId) {
        case 203: b = new (std::nothrow) DSPA_CompoundInterface(); break;
        case 234: b = new (std::nothrow) DSPA_MultibandInterface(); break;
        case 235: b = new (std::nothrow) DSPA_EnhancerInterface(); break;
        case 236: b = new (std::nothrow) DSPA_DynamicsInterface(false); break;
        case 237: b = new (std::nothrow) DSPA_DynamicsInterface(true); break;
        case 240: b = new (std::nothrow) DSPA_ConvolutionInterface(false); break;
        case 241: b = new (std::nothrow) DSPA_ConvolutionInterface(true); break;
        case 242: b = new (std::nothrow) DSPA_VocoderInterface(); break;
        case -3: b = new (std::nothrow) DSPA_NoiseReductionInterface(nullptr); break;
        default: return nullptr;
    }
    // A bridge that did not become valid is deleted here, so the caller gets a valid bridge or
    // null and need not test further.
    if (b && !b->IsValid()) {
        delete b;
        return nullptr;
    }
    return b;
}

void InstallDspBridges() {
    // Registers the creation function and then fills the kernel hooks. A bridge that processes a
    // block before its kernel is installed passes the input unchanged.
    GetEffectHostHooks().CreateDspBridge = CreateDspBridgeForEffect;
    InstallDynamicsKernels();
    InstallBandKernels();
    InstallConvolutionKernels();
    InstallSpectralKernels();
}
