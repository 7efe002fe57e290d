// Engine set-up: record defaults, spectral reinitialisation and the buffer sets
// that the bridges allocate at play start and release at play stop.
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/dynamics/EnhancerRecords.h"
#include "DSP/dynamics/MultibandRecords.h"

#include <cstring>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "engine/EngineSettings.h"

namespace {

// These accessors return null when the engine has no record in that slot, and the code below tests
// for that, because an engine need not carry each record.
SpectralFilterParams* Params(DSPA_Engine* e) { return e->Block<SpectralFilterParams>(kSlotAnalysisSettings); }
SpectralWorkState* Work(DSPA_Engine* e) { return e->Block<SpectralWorkState>(kSlotSpectralWork); }
EngineRunState* Run(DSPA_Engine* e) { return e->Block<EngineRunState>(kSlotRunState); }
NoiseBuffers* Noise(DSPA_Engine* e) { return e->Block<NoiseBuffers>(kSlotNoiseBuffers); }
NoiseBufferFlags* NoiseFlags(DSPA_Engine* e) { return e->Block<NoiseBufferFlags>(kSlotNoiseBufferFlags); }
ChannelWork* CW(DSPA_Engine* e) { return e->Block<ChannelWork>(kSlotCrossover); }
EffectIo* Io(DSPA_Engine* e) { return e->Block<EffectIo>(kSlotChannelIo); }

// Falls back to 2048 when the settings record is missing or its Resolution is zero or negative, so
// the spectral buffers are not requested with an empty or negative length.
int32_t FrameSize(DSPA_Engine* e) {
    const SpectralFilterParams* p = Params(e);
    return p && p->Resolution > 0 ? p->Resolution : 2048;
}

// Clamps the engine's count to 0..kDspChannels. The allocation loops use the result as the bound
// for per-channel arrays, so a larger count would index past their end.
int32_t Channels(DSPA_Engine* e) {
    const int32_t n = e->ChannelCount();
    return n < 0 ? 0 : (n > kDspChannels ? kDspChannels : n);
}

// Raises the allocated flag that AllocNoiseToolBuffers tests before filling the set again and that
// FreeNoiseToolBuffers requires before releasing it.
void MarkNoisePrepared(DSPA_Engine* e) {
    if (auto* v = e->Block<NoiseViewState>(kSlotNoiseView)) v->prepared[0] = v->prepared[1] = 1;
    if (auto* f = NoiseFlags(e)) f->allocated = 1;
}

void FreeRings(EffectIo* io) {
    if (!io) return;
    for (auto& ring : io->bandRing)
        for (auto& b : ring.channel) DspBufFree(&b);
    for (auto& b : io->dryRing.channel) DspBufFree(&b);
}

}  // namespace

int32_t IsPresent(const void* record) { return record ? 1 : 0; }

int32_t GetPlayBufferSize() { return GetEngineSettings().StudioBuffer; }

void InitRunFlags(DSPA_Engine* e) {
    if (int32_t* w = e->State()) w[50] = -1000;
}

void InitSpectralDefaults(DSPA_Engine* e) {
    if (SpectralFilterParams* p = Params(e)) {
        p->Resolution = 2048;
        // Reads displaySetting before it is cleared below, so the order matters. A record that
        // arrives with displaySetting 1 gets precision 8, and running the defaults a second time
        // gives 3.
        p->Filter_Precision = p->displaySetting == 1 ? 8 : 3;
        p->editorValue = 0.0f;
        p->editorFlag = 1;
        p->displaySetting = 0;
        p->Freq_lin_vs_log = 1;
    }
    if (SpectralWorkState* w = Work(e)) {
        w->curveResolution = 2048;
        w->flagsAtOne[0] = w->flagsAtOne[1] = 1;
        w->gainAtOne = 1.0f;
        const EngineRunState* r = Run(e);
        // The job flags are cleared only when no kernel is marked as started and the run record is
        // not busy, so work in progress keeps its flags. An engine without a run record counts as
        // not busy.
        if (e->StateWord(kStKernelStarted) == 0 && (!r || r->busy == 0))
            w->jobFlags[0] = w->jobFlags[1] = w->jobFlags[2] = 0;
    }
    if (auto* v = e->Block<NoiseViewState>(kSlotNoiseView)) {
        v->scale = 1.0f;
        v->flagsAtOne[0] = v->flagsAtOne[1] = 1;
    }
}

void InitNoiseDefaults(DSPA_Engine* e) {
    if (NoiseBufferFlags* f = NoiseFlags(e)) {
        f->allocated = 0;
        // Held at 1 makes FreeNoiseToolBuffers return without releasing, until
        // AllocNoiseToolBuffers clears the hold.
        f->held = 1;
    }
    if (auto* n = e->Block<NoiseReductionState>(kSlotNoiseReductionState)) {
        n->atTwo[0] = n->atTwo[1] = 2;
        n->atFour = 4;
    }
}

void InitRunState(DSPA_Engine* e) {
    if (EngineRunState* r = Run(e)) {
        r->wordAtTwo = 2;
        r->flagsAtOne[0] = r->flagsAtOne[1] = 1;
    }
    if (auto* io = e->Block<SpectralIo>(kSlotSpectralIo)) io->words[2] = 0;
}

void InitConvolutionDefaults(DSPA_Engine* e) {
    auto* ir = e->Block<IrSettings>(kSlotIrSettings);
    int32_t* conv = e->Words(kSlotConvolution);
    // Both records must exist before either is written, so the settings and the convolution words
    // change together or not at all.
    if (!ir || !conv) return;
    ir->valid = 1;
    // The nine-character name is shorter than the limit, so strncpy fills the rest of the copied
    // range with zeros. The last byte of the field is left as it was.
    std::strncpy(ir->fileName, "rev_1.rap", sizeof(ir->fileName) - 1);
    const int32_t flags[5] = {1, 1, 0, 0, 1};
    std::memcpy(ir->flags, flags, sizeof(flags));
    ir->following = 0;
    std::memset(ir->flags2, 0, sizeof(ir->flags2));
    conv[kConvTotalLength] = 0x40000;
    conv[kConvAnalysisComplete] = 0;
    conv[kConvReinit] = 1;
    conv[kConvSetupFlag0] = 0;
    conv[kConvSetupFlag1] = 1;
}

// Each initialiser skips a record the engine does not have, so this works for an engine that
// carries only some of them.
void InitKernelDefaults(DSPA_Engine* e) {
    InitRunFlags(e);
    InitSpectralDefaults(e);
    InitNoiseDefaults(e);
    InitRunState(e);
    if (e->Slot(kSlotIrSettings)) InitConvolutionDefaults(e);
    InitConvolutionDefaults(e);
}

// Chooses the buffer sets by engine type. Compound and vocoder engines get the block length and
// the FFT filter buffers, a noise reduction engine gets its spectral and noise tool buffers, and
// other types are left alone.
void DSPA_Reinit(DSPA_Engine* e) {
    const int32_t type = e->TypeCode();
    if (type == kEngineCompound || type == kEngineVocoder) {
        if (EngineRunState* r = Run(e)) {
            const int32_t c = e->MonoLayout() == 1 ? 1 : 2;
            // The fixed 2000 is added once and not per channel. With a play buffer of 1024, two
            // channels give 22384 + 2048 + 2000 = 26432 and mono gives 11192 + 1024 + 2000 =
            // 14216.
            r->maxBlockLength = c * 11192 + c * GetPlayBufferSize() + 2000;
        }
        if (type == kEngineVocoder)
            if (SpectralWorkState* w = Work(e)) {
                // Only the vocoder needs these two buffers on top of the set that
                // AllocFftFilterBuffers makes for both types.
                DspBufAlloc(&w->buffers[kSwVocoder1], FrameSize(e));
                DspBufAlloc(&w->buffers[kSwVocoder2], FrameSize(e));
            }
        AllocFftFilterBuffers(e);
    } else if (type == kEngineNoiseReduction) {
        AllocNoiseReductionBuffers(e);
        AllocNoiseToolBuffers(e);
    }
}

void AllocFftFilterBuffers(DSPA_Engine* e) {
    SpectralWorkState* w = Work(e);
    if (!w) return;
    bool all = true;
    // The allocation stands to the left of && so that it runs for each buffer even after one has
    // failed. With the operands swapped, the first failure would skip the rest.
    for (int i = kSwFilterCurve; i <= kSwWork2; ++i) all = DspBufAlloc(&w->buffers[i], FrameSize(e)) && all;
    // Raised only when the whole range was allocated. FreeSpectralBuffers lowers it again.
    if (all) w->buffersReady = 1;
}

void AllocNoiseReductionBuffers(DSPA_Engine* e) {
    SpectralWorkState* w = Work(e);
    if (!w) return;
    // The size in bytes at four bytes per value, so a frame of 2048 gives 8192. The buffers below
    // are requested in elements instead.
    w->frameBytes = FrameSize(e) * 4;
    for (int i = kSwFilterCurve; i <= kSwTarget; ++i) DspBufAlloc(&w->buffers[i], FrameSize(e));
}

// A compound engine requests its short buffers on each call. Other types fill the longer set once
// and afterwards only drop the hold, until the allocated flag is cleared.
void AllocNoiseToolBuffers(DSPA_Engine* e) {
    NoiseBuffers* n = Noise(e);
    NoiseBufferFlags* f = NoiseFlags(e);
    if (!n || !f) return;
    // The buffers are filled in the order first to eighth, tenth, ninth, eleventh.
    static constexpr int kOrder[11] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10};
    if (e->TypeCode() == kEngineCompound) {
        n->noiseBufferLength = 2050;
        for (int i : kOrder) DspBufAlloc(&n->buffers[i], n->noiseBufferLength);
        MarkNoisePrepared(e);
    } else {
        if (f->allocated) {
            // Dropping the hold is the only effect of a repeated call here, and it makes the
            // existing buffers releasable again.
            if (f->held == 1) f->held = 0;
            return;
        }
        n->noiseBufferLength = 9192;
        // Stops at the first failure, so the buffers later in kOrder are not attempted.
        for (int i : kOrder)
            if (!DspBufAlloc(&n->buffers[i], n->noiseBufferLength)) break;
        // Index 10 comes last in kOrder and the loop breaks on failure, so this one pointer stands
        // for the whole set. Changing the order means changing this test.
        if (n->buffers[10].data) MarkNoisePrepared(e);
    }
    if (f->held == 1) f->held = 0;
}

void FreeNoiseToolBuffers(DSPA_Engine* e) {
    NoiseBuffers* n = Noise(e);
    NoiseBufferFlags* f = NoiseFlags(e);
    // Releases only a set that is marked allocated and is not held. Clearing the flag afterwards
    // lets AllocNoiseToolBuffers fill the set anew.
    if (!n || !f || f->allocated != 1 || f->held == 1) return;
    for (auto& b : n->buffers) DspBufFree(&b);
    f->allocated = 0;
}

void FreeSpectralBuffers(DSPA_Engine* e) {
    SpectralWorkState* w = Work(e);
    // A lock flag of 1 keeps everything as it is, including the run record's buffers, the ready
    // flag and the kernel-started word.
    if (w && w->lockFlag == 1) return;
    if (w)
        for (auto& b : w->buffers) DspBufFree(&b);
    if (EngineRunState* r = Run(e)) {
        for (auto& b : r->blockBuffers) DspBufFree(&b);
        // The modes are negated only while the run record is not busy: 2 becomes -2 and 1 becomes
        // -1. Other values stay, so a second call does not flip them back.
        if (!r->busy) {
            if (r->frameEngineMode == 2) r->frameEngineMode = -2;
            if (r->secondMode == 1) r->secondMode = -1;
        }
    }
    if (w) w->buffersReady = 0;
    // With this word at 0, InitSpectralDefaults may clear the job flags again once the run record
    // is not busy.
    e->SetStateWord(kStKernelStarted, 0);
}

// Handles a single buffer of the spectral work record. FreeSpectralBuffers walks the whole array,
// so it releases this buffer as well.
void AllocNoiseSpectrumBuffer(DSPA_Engine* e) {
    if (SpectralWorkState* w = Work(e)) DspBufAlloc(&w->buffers[kSwAnalysed], FrameSize(e));
}

void FreeNoiseSpectrumBuffer(DSPA_Engine* e) {
    if (SpectralWorkState* w = Work(e)) DspBufFree(&w->buffers[kSwAnalysed]);
}

namespace {
// Allocates the first delay line, band and ring for each active channel. The lengths come from the
// records, so they have to be set before this call. The two variants differ only in the delay
// line: workLength for advanced, previewWorkLength otherwise.
void AllocDynamicsSet(DSPA_Engine* e, bool advanced) {
    ChannelWork* cw = CW(e);
    EffectIo* io = Io(e);
    if (!cw) return;
    for (int ch = 0; ch < Channels(e); ++ch) {
        DspBufAlloc(&cw->delayLine[0][ch], advanced ? cw->workLength : cw->previewWorkLength);
        DspBufAlloc(&cw->band[0][ch], cw->blockLength);
        if (io) DspBufAlloc(&io->bandRing[0].channel[ch], io->bandRing[0].length);
    }
}

// Releases more than AllocDynamicsSet requests, such as the split and sum buffers that the
// multiband set fills, so it depends on DspBufFree accepting buffers that were not allocated.
void FreeDynamicsSet(DSPA_Engine* e) {
    if (ChannelWork* cw = CW(e)) {
        DspBufFree(&cw->drySum);
        for (auto& b : cw->bandFactor) DspBufFree(&b);
        // Runs over kDspChannels and not the current channel count, so buffers remain reachable if
        // the count has dropped since they were allocated.
        for (int ch = 0; ch < kDspChannels; ++ch) {
            DspBufFree(&cw->input[ch]);
            for (auto& s : cw->split) DspBufFree(&s[ch]);
            for (auto& d : cw->delayLine) DspBufFree(&d[ch]);
            for (auto& b : cw->band) DspBufFree(&b[ch]);
            DspBufFree(&cw->sum[ch]);
        }
        for (auto& b : cw->crossoverDesign) DspBufFree(&b);
    }
    FreeRings(Io(e));
}
}  // namespace

void AllocDynamicsBuffers(DSPA_Engine* e) { AllocDynamicsSet(e, false); }
void FreeDynamicsBuffers(DSPA_Engine* e) { FreeDynamicsSet(e); }
void AllocAdvancedDynamicsBuffers(DSPA_Engine* e) { AllocDynamicsSet(e, true); }
void FreeAdvancedDynamicsBuffers(DSPA_Engine* e) { FreeDynamicsSet(e); }

// --- multiband dynamics ---

void AllocMultibandCrossoverBuffers(DSPA_Engine* e) {
    ChannelWork* cw = CW(e);
    if (!cw) return;
    // These sizes are bytes, not elements: 4096 bytes hold 1024 four-byte values and 16392 hold
    // 4098.
    for (auto& pair : cw->pair4096)
        for (auto& b : pair) DspBufAllocBytes(&b, 4096);
    for (auto& pair : cw->pair16392)
        for (auto& b : pair) DspBufAllocBytes(&b, 16392);
}

void FreeMultibandCrossoverBuffers(DSPA_Engine* e) {
    ChannelWork* cw = CW(e);
    if (!cw) return;
    for (auto& pair : cw->pair4096)
        for (auto& b : pair) DspBufFree(&b);
    for (auto& pair : cw->pair16392)
        for (auto& b : pair) DspBufFree(&b);
}

void AllocMultibandBuffers(DSPA_Engine* e) {
    // Runs before the allocated test, so the crossover buffers are requested even when the rest of
    // the set already exists.
    AllocMultibandCrossoverBuffers(e);
    int32_t* state = e->State();
    ChannelWork* cw = CW(e);
    EffectIo* io = Io(e);
    if (!state || !cw || state[kStMultibandAllocated]) return;
    DspBufAlloc(&cw->drySum, cw->crossoverWorkLength);
    for (auto& b : cw->bandFactor) DspBufAlloc(&b, cw->crossoverWorkLength);
    for (int ch = 0; ch < Channels(e); ++ch) {
        DspBufAlloc(&cw->band[0][ch], cw->blockLength);
        DspBufAlloc(&cw->work[0][ch], cw->crossoverWorkLength);
        DspBufAlloc(&cw->work[1][ch], cw->crossoverWorkLength);
        DspBufAlloc(&cw->delayLine[0][ch], cw->crossoverWorkLength);
        if (io) {
            for (auto& ring : io->bandRing) DspBufAlloc(&ring.channel[ch], ring.length);
            DspBufAlloc(&io->dryRing.channel[ch], io->dryRing.length);
        }
        DspBufAlloc(&cw->input[ch], cw->crossoverWorkLength);
        for (auto& s : cw->split) DspBufAlloc(&s[ch], cw->crossoverWorkLength);
        // The second and third delay lines take delayLength, whereas the first uses the crossover
        // work length.
        DspBufAlloc(&cw->delayLine[1][ch], cw->delayLength);
        DspBufAlloc(&cw->delayLine[2][ch], cw->delayLength);
        // Starts at 1 because band 0 was allocated at the top of the channel loop.
        for (int b = 1; b < 4; ++b) DspBufAlloc(&cw->band[b][ch], cw->blockLength);
        DspBufAlloc(&cw->sum[ch], cw->blockLength);
        for (auto& x : cw->xstate) DspBufAllocBytes(&x[ch], 4096);
    }
    // These filter buffers are shared by the channels, and they outlive a FreeMultibandBuffers
    // call that keeps the crossover.
    for (auto& b : cw->design) DspBufAllocBytes(&b, 4096);
    for (auto& b : cw->tap) DspBufAllocBytes(&b, 4096);
    for (auto& b : cw->delay) DspBufAllocBytes(&b, 4096);
    for (auto& b : cw->state) DspBufAllocBytes(&b, 4096);
    cw->crossoverBlockLength = 4096;
    // Set last. From here on a repeated call stops after the crossover buffers, until
    // FreeMultibandBuffers resets the word.
    state[kStMultibandAllocated] = 1;
}

// Releases in two parts. The signal buffers go only when the allocated word is 1, while the
// crossover part depends on keepCrossover alone.
void FreeMultibandBuffers(DSPA_Engine* e, bool keepCrossover) {
    int32_t* state = e->State();
    ChannelWork* cw = CW(e);
    if (!state || !cw) return;
    if (state[kStMultibandAllocated] == 1) {
        DspBufFree(&cw->drySum);
        for (auto& b : cw->bandFactor) DspBufFree(&b);
        for (int ch = 0; ch < kDspChannels; ++ch) {
            for (auto& b : cw->band) DspBufFree(&b[ch]);
            for (auto& w : cw->work) DspBufFree(&w[ch]);
            for (auto& d : cw->delayLine) DspBufFree(&d[ch]);
            DspBufFree(&cw->input[ch]);
            for (auto& s : cw->split) DspBufFree(&s[ch]);
            DspBufFree(&cw->sum[ch]);
            for (auto& x : cw->xstate) DspBufFree(&x[ch]);
        }
        FreeRings(Io(e));
        for (auto& b : cw->crossoverDesign) DspBufFree(&b);
        state[kStMultibandAllocated] = 0;
    }
    // Stands outside the allocated test, so a call that kept the crossover can be followed by one
    // that releases it, although the word is already 0 by then.
    if (!keepCrossover) {
        for (auto& b : cw->tap) DspBufFree(&b);
        for (auto& b : cw->delay) DspBufFree(&b);
        for (auto& b : cw->state) DspBufFree(&b);
        FreeMultibandCrossoverBuffers(e);
        for (auto& b : cw->design) DspBufFree(&b);
    }
}

// Final release of the record buffers. Unlike the separate release functions, it does not look at
// the lock, held or allocated flags of the spectral and noise records.
void ReleaseEngineRecordBuffers(DSPA_Engine* e) {
    if (SpectralWorkState* w = Work(e))
        for (auto& b : w->buffers) DspBufFree(&b);
    if (EngineRunState* r = Run(e))
        for (auto& b : r->blockBuffers) DspBufFree(&b);
    if (NoiseBuffers* n = Noise(e))
        for (auto& b : n->buffers) DspBufFree(&b);
    // Forces the word to 1 so that FreeMultibandBuffers enters its first part whatever the word
    // held before. That call sets it back to 0.
    if (e->State()) e->State()[kStMultibandAllocated] = 1;
    FreeMultibandBuffers(e, false);
    // Covers many of the same buffers again, but does not need the state words, without which
    // FreeMultibandBuffers returns early.
    FreeDynamicsSet(e);
    ReleaseEnhancerRecords(e);
    ReleaseMultibandRecords(e);
}
