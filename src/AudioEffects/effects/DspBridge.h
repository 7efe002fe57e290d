// The bridge between a DSP-backed effect and its DSP engine: the block record
// handed to the bridge, the operations every bridge class offers, and the
// creation of a bridge by effect id (the DSP layer provides it).
#pragma once

#include <cstdint>

class CAudioEffect;
struct CAEChannelBuffers;
struct EditorRequest;

// Sample type codes of a bridge block.
constexpr int32_t kBridgeShort = 1, kBridgeFloat = 2;

struct BridgeBlock {
    void* buffer;                 // interleaved samples, 16-bit or float
    int32_t bytes;                // byte count of the block
    CAudioEffect* effect;
    int32_t sampleType;           // 1 16-bit, 2 float
    int32_t format;               // 4 + 2 x (two channels) + (float)
    CAEChannelBuffers* channels;  // or none
    bool inputPresent;            // the buffer already holds the effect's input (in-place call)
};

class DSPA_AECInterface {
public:
    virtual ~DSPA_AECInterface() = default;
    virtual void LinkEffect(CAudioEffect* effect) = 0;
    // Links the effect in the role its name gives, whatever the effect's own name
    // (the room simulation's filter curve works as an "FFTFilter").
    virtual void LinkEffectAs(CAudioEffect* effect, const char* name) { (void)name; LinkEffect(effect); }
    virtual void RequestReinit() = 0;
    virtual void ParameterReset() {}
    virtual int32_t StopKernel(bool force) = 0;
    // At a play stop: stops the kernel and frees what the next start makes anew.
    virtual void ReleaseKernel() { StopKernel(false); }
    // 1 on success; -2 when the engine is missing; 0 when the class needs an effect and has none.
    virtual int32_t Process(BridgeBlock* block) = 0;
    // 1 OK, 2 cancel or not opened.
    virtual int32_t OpenEditor(EditorRequest* request) = 0;
    // The editor of one tool of a compound bridge (200 denoiser, 201 dehisser, 202
    // FFT filter); other bridges open their one editor.
    virtual int32_t OpenToolEditor(int32_t tool, EditorRequest* request) {
        (void)tool;
        return OpenEditor(request);
    }
    // Whether OpenEditor can show an editor at all.
    virtual bool HasEditor() { return false; }
    virtual int32_t OnParameterChanged(int32_t) { return 0; }
    // Engine state words and the analysis FFT length, for the effects' commands.
    virtual void SetEngineStateWord(int32_t word, int32_t value) = 0;
    virtual int32_t GetFftLength() = 0;
    // Marks the loaded carrier or impulse response for reloading; false without engine.
    virtual bool MarkResponseChanged() = 0;
    // Brings the settings the effect's reported latency is computed from in line
    // with what its kernel will run (the multiband crossover lengths).
    virtual void PrepareLatency() {}
    // Latency of the bridge's kernel in samples (0 when no kernel runs).
    virtual int32_t GetKernelLatency(int32_t mode) { (void)mode; return 0; }
    // An engine state word (0 without engine).
    virtual int32_t GetEngineStateWord(int32_t word) { (void)word; return 0; }
    // The effect's file commands the engine serves (the vocoder's preset load 2 and
    // save 3; the FFT filter's preset load 7, save 8 and delete 9) with the command's
    // data: 0 done, -2 failed or not served.
    virtual int32_t RunEffectCommand(int32_t command, void* data) { (void)command; (void)data; return -2; }
    // Room simulation: (re)loads the impulse response named by the effect; reload
    // forces reading the file again. True when a response is ready.
    virtual bool LoadImpulseResponse(bool reload, bool quiet) { (void)reload; (void)quiet; return false; }
    // Vocoder: loads the carrier sample when the kernel asked for it (user-interface thread).
    virtual void PrepareCarrier() {}
};

// A new bridge for an effect id (234 multiband dynamics, 235 enhancer, 236
// dynamics, 237 advanced dynamics, 240 room simulation, 241 valve amplifier, 242
// vocoder, 203 compound, -3 real-time noise reduction), or null when the id has
// none or the DSP layer is not installed.
DSPA_AECInterface* CreateDspBridge(int32_t effectId);

// Hands the effect's input to the block unchanged (the bridge's pass-through):
// fetches it into the buffer unless it is already there. 0 on success.
int32_t PassBridgeInput(BridgeBlock* block);
