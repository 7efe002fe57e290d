// DSPA_Engine: the working memory of one DSP-backed effect instance: an inline
// kernel area, 192 slots of zero-filled work blocks chosen by the engine's type
// code, the links to the effects it serves, and the channel layout it was set up for.
#pragma once

#include <cstddef>
#include <cstdint>

class CAudioEffect;
struct CAEChannelBuffers;
struct DynamicsBlock;

// Type codes of the engine (which effect creates it).
enum EngineTypeCode : int32_t {
    kEngineAll = 1,
    kEngineCompound = 2,       // denoiser / dehisser / FFT filter
    kEngineNoiseReduction = 3, // real-time noise reduction (editor side)
    kEngineMultiband = 5,
    kEngineEnhancer = 6,
    kEngineDynamics = 7,       // dynamics and advanced dynamics
    kEngineMultiband8 = 8,
    kEngineConvolution = 10,
    kEngineValveAmp = 11,
    kEngineVocoder = 12,
};

// Memory category of every DSP work block.
constexpr int kDspMemType = 26;

constexpr int kEngineSlotCount = 192;
constexpr int kEngineKernelWords = 348;
constexpr int kEngineStateWords = 51;

// Slot numbers the engine's users name.
enum EngineSlot : int {
    kSlotIrFile = 1,              // impulse-response state (loaded sample, changed and quiet bytes)
    kSlotRoomMeters = 7,
    kSlotConvolutionMeters = 8,
    kSlotRoomShape = 9,
    kSlotIrSettings = 11,
    kSlotConvolution = 12,        // convolution work record
    kSlotToneRecord = 13,         // valve amplifier tone record
    kSlotLink = 15,               // paramLink {engine, effect}
    kSlotGenericEffect = 16,
    kSlotDehisserEffect = 17,
    kSlotDenoiserEffect = 18,
    kSlotFftFilterEffect = 19,
    kSlotMultibandEffect = 20,
    kSlotEnhancerEffect = 21,
    kSlotDynamicsEffect = 23,
    kSlotAdvDynamicsEffect = 24,
    kSlotConvolutionEffect = 26,
    kSlotValveEffect = 27,
    kSlotVocoderEffect = 28,
    kSlotCompoundEffect = 29,
    kSlotMultibandAsClass = 31,
    kSlotEnhancerBlockEffect = 33,
    kSlotConvolutionAsClass = 35,
    kSlotValveAsClass = 36,
    kSlotVocoderAsClass = 37,
    kSlotEditorContext = 38,      // editedEffect while an editor is modal
    kSlotOnDemand40 = 40,
    kSlotG8 = 41,
    kSlotBandPainterContext = 42,
    kSlotAnalysisSettings = 50,   // filterParams: first word the FFT length
    kSlotRunState = 54,           // runState; 16-bit word 13 the kernel's running word
    kSlotNoiseView = 56,
    kSlotGraphSettings = 58,
    kSlotGraphRect = 59,
    kSlotGraphPainter = 60,
    kSlotSpectralIo = 62,
    kSlotVocoderSettings = 52,
    kSlotSpectralWork = 71,
    kSlotCarrier = 72,
    kSlotCrossover = 73,          // channelWork
    kSlotEnhancerBlock = 77,
    kSlotChannelIo = 80,          // effectIo
    kSlotNoiseReductionState = 81,
    kSlotNoiseBufferFlags = 83,
    kSlotNoiseBuffers = 88,
    kSlotEnhancerSettings = 92,
    kSlotCrossoverBuilt = 94,
    kSlotOnDemand99 = 99,
    kSlotDynamicsBlocks = 100,    // 100-103 multiband bands, 104 the dynamics effect
    kSlotAdvCurveState = 105,
    kSlotG11Bitmap = 106,
    kSlotState = 131,             // runFlags: 51 state words
    kSlotEditorFirst = 132,
    kSlotRoomSimEditor = 133,     // the room simulator editor's state between openings
    kSlotMultibandEditor = 134,
    kSlotDynamicsEditor = 136,
    kSlotAdvDynamicsEditor = 137,
    kSlotNoiseReductionEditor = 138,
    kSlotSpectralEditor = 140,
    kSlotEnhancerEditor = 141,
    kSlotEditorLast = 141,
    kSlotDenoiserSettings = 143,
    kSlotDehisserSettings = 144,
    kSlotFftFilterSettings = 145,
    kSlotMultibandSettings = 146,
    kSlotSpectrumRange = 148,
    kSlotCrossoverSettings = 149,
    kSlotDynamicsSettings = 150,
    kSlotAdvDynamicsSettings = 151,
    kSlotOnDemand154 = 154,
    kSlotChannelCount = 158,
    kSlotMonoLayout = 159,
    kSlotSpeakerInfo = 160,       // 160-191
};

// Engine state words (runFlags) the bridges use.
enum EngineStateWord : int {
    kStMultibandAllocated = 1,  // value 1: multiband buffer set allocated
    kStMultibandReinit = 2,
    kStEnhancerReinit = 5,
    kStSpectralReinit = 6,
    kStKernelStarted = 7,
    kStDynamicsReinit = 8,
    kStAdvDynamicsReinit = 9,
    kStMultibandForce = 19,
    kStDehisserEditor = 23,
    kStDenoiserEditor = 24,
    kStFftFilterEditor = 25,
    kStVocoderEditor = 27,
    kStDynamicsForce = 29,
    kStAdvDynamicsNoPrepare = 30,
    kStDisplayBypassed = 35,
    kStBandLastValue = 36,      // 37-40: bands 1-4
    kStBandWindow = 41,
    kStEditorIsDehisser = 45,
    kStEditorIsFftFilter = 46,
    kStEditorIsVocoder = 47,    // also: vocoder busy
    kStParameterReset = 48,
    kStEnhancerDone = 49,
    kStOldRoomPreset = 50,      // 1 after a room simulator preset older than version 631 was loaded
};

// The link through which the named-parameter bridge reaches the served effect.
struct DSPA_ParamLink {
    struct DSPA_Engine* engine;
    CAudioEffect* effect;
};

// The identity block {reserved word, type code}.
struct DSPA_Identity {
    int32_t reserved;
    int32_t typeCode;
};

// The impulse-response state of the convolution engines.
struct DSPA_IrFile {
    int32_t reserved;
    void* sample;      // the loaded response (a wave project), or none
    uint8_t changed;   // the response must be loaded again
    uint8_t quiet;     // the loader reports nothing
};

// An editor object owned by the engine (destroyed through its virtual destructor).
class DSPA_EditorObject {
public:
    virtual ~DSPA_EditorObject() = default;
    struct DSPA_Engine* ownerEngine = nullptr;
    void* project = nullptr;
    int32_t editorState[3] = {0, 0, 0};
    int32_t x = 0, y = 0;
};

// Position record of the display painters.
struct DSPA_BarPosition {
    int32_t x;       // right edge of the bar (the band painter ignores it)
    int32_t y;       // bottom line
    int32_t reserved;
    int32_t width;   // 0 means 10
    int32_t height;  // 0 means 100
};

struct DSPA_Engine {
    DSPA_Engine(int32_t typeCode, int32_t channelCount, int32_t dataWord);
    ~DSPA_Engine();
    DSPA_Engine(const DSPA_Engine&) = delete;
    DSPA_Engine& operator=(const DSPA_Engine&) = delete;

    // True when construction made every block its groups ask for.
    bool IsComplete() const { return complete; }

    // Binds the kernel's per-channel sample pointers of one block; see the source.
    bool BindChannelPointers(void** output, void** input, int32_t channels, bool outputSide, void* single,
                             const CAEChannelBuffers* set, void* const* list);
    int32_t CopySpeakerInfo(const CAEChannelBuffers* set);

    // Display painters of the multiband editor.
    void DrawBandActivity(void* window, const DSPA_BarPosition* pos, float value, int32_t band, uint32_t flags);
    void DrawLevelBar(void* window, const DSPA_BarPosition* pos, float value);

    // --- Slot access ---
    template <class T>
    T* Block(int slot) const {
        return reinterpret_cast<T*>(slots[slot]);
    }
    int32_t* Words(int slot) const { return Block<int32_t>(slot); }
    void* Slot(int slot) const { return reinterpret_cast<void*>(slots[slot]); }
    void SetSlot(int slot, const void* p) { slots[slot] = reinterpret_cast<intptr_t>(p); }
    CAudioEffect* Effect(int slot) const { return Block<CAudioEffect>(slot); }
    // Makes a zero-filled block of `bytes` in an empty slot; the existing block otherwise.
    void* MakeBlock(int slot, int64_t bytes);
    void FreeBlock(int slot);
    // The byte size of the block a slot holds (0 when empty or not a block).
    int64_t BlockSize(int slot) const { return sizes[slot]; }

    int32_t TypeCode() const;
    int32_t* State() const { return Words(kSlotState); }
    int32_t StateWord(int w) const { return State() ? State()[w] : 0; }
    void SetStateWord(int w, int32_t v) {
        if (State()) State()[w] = v;
    }
    DSPA_ParamLink* Link() const { return Block<DSPA_ParamLink>(kSlotLink); }
    int32_t ChannelCount() const { return static_cast<int32_t>(slots[kSlotChannelCount]); }
    void SetChannelCount(int32_t n) { slots[kSlotChannelCount] = n; }
    int32_t MonoLayout() const { return static_cast<int32_t>(slots[kSlotMonoLayout]); }
    void SetMonoLayout(int32_t m) { slots[kSlotMonoLayout] = m; }
    uint32_t SpeakerInfo(int ch) const { return static_cast<uint32_t>(slots[kSlotSpeakerInfo + ch]); }
    DSPA_EditorObject* Editor(int slot) const { return Block<DSPA_EditorObject>(slot); }
    // Copies the dynamics effect's attack, release, threshold, ratio, gate, mode and
    // output gain into its DynamicsBlock (slot 104) and prepares it. Under the DSP
    // lock, which the kernel holds over a block, so a change lands between blocks.
    void SyncDynamicsBlock();
    // The multiband dynamics effect's band settings ("center", "ratio", "attack",
    // "release", "threshold", "typ", "volband" of bands 1-4) into the four band
    // blocks (slots 100-103), each prepared; the running envelopes stay.
    void SyncBandDynamics();
    // The crossover settings and the band factors into the engine's crossover copy
    // and the graph's axis modes; 1.
    int32_t SyncCrossoverSettings();
    // 1 when the band or crossover settings differ from the values recorded when a
    // preview was last computed (the editor's opening invalidates them), else 0.
    int32_t MultibandSettingsChanged();
    // Puts an editor object (owned from now on) into one of the editor slots,
    // destroying the one it held; null empties the slot.
    void SetEditor(int slot, DSPA_EditorObject* editor);

    int32_t kernelState[kEngineKernelWords];
    intptr_t slots[kEngineSlotCount];

private:
    int64_t sizes[kEngineSlotCount];
    bool complete = true;
    bool constructing = false;
};

// The groups of work blocks a type code receives, as a bit set (bit 0 = A,
// bit n = Gn).
uint32_t EngineGroupsOfType(int32_t typeCode);
// The size of a slot's work block as the engine record defines it (0 for slots
// that hold no group block).
int64_t EngineSlotBlockSize(int slot);

// The process-wide engine of the offline noise-reduction editor and the FFT kernel.
struct SharedEngineHolder {
    DSPA_Engine* engine = nullptr;
    ~SharedEngineHolder();
    void Reset();
};
extern SharedEngineHolder g_SharedEngine;

// Defaults of the kernels' records that exist (the constructor calls it).
void InitKernelDefaults(DSPA_Engine* engine);
// Releases every buffer the engine's records own (the destructor calls it).
void ReleaseEngineRecordBuffers(DSPA_Engine* engine);

// An engine in engine memory (category 26), or null when memory fails or a
// work block could not be made; DeleteDspEngine destroys and frees it.
DSPA_Engine* NewDspEngine(int32_t typeCode, int32_t channelCount, int32_t dataWord);
void DeleteDspEngine(DSPA_Engine* engine);
