// CAudioEffect: the base class of every real-time effect: reference count, state
// word with play flags, mode word, capabilities, sample formats, parameters and
// parameter buffers, presets, input FIFOs and fill source, pending replacement.
#pragma once

#include <cstdint>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "AudioEffects/core/AEDataBuffer.h"
#include "AudioEffects/core/AudioEffectPreset.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/core/EffectRunState.h"
#include "AudioEffects/core/ZLList.h"
#include "platform/os/files/Mmio.h"

class CAudioEffect;

// State values (low byte of the state word).
constexpr uint32_t EFFECT_STATE_UNKNOWN = 0;
constexpr uint32_t EFFECT_CLOSED = 1;
constexpr uint32_t EFFECT_OPENED = 2;
constexpr uint32_t EFFECT_BARE_TEMPLATE = 3;
constexpr uint32_t EFFECT_HAS_PARAMETER = 4;
constexpr uint32_t EFFECT_INITIALIZED = 5;
constexpr uint32_t EFFECT_CALC = 6;
constexpr uint32_t EFFECT_CALC_ASYNCH = 7;
constexpr uint32_t EFFECT_SUSPENDED = 8;

// State flags (bits above the low byte).
constexpr uint32_t EFFECT_GLOBAL_PLAYING = 0x100;
constexpr uint32_t EFFECT_LOCAL_PLAYING = 0x200;
constexpr uint32_t EFFECT_ENGINE_GLOBAL = 0x400;
constexpr uint32_t EFFECT_ENGINE_LOCAL = 0x800;
constexpr uint32_t EFFECT_WAS_RESETED = 0x1000;
constexpr uint32_t EFFECT_DEFAULT = 0x2000;
constexpr uint32_t EFFECT_HAS_ASYNCH_FILL_FUNC = 0x4000;
constexpr uint32_t EFFECT_MODIFIED = 0x8000;
constexpr uint32_t EFFECT_RESTART_REQUESTED = 0x10000;

// Mode word bits.
constexpr uint16_t kModeBypass = 0x1;
constexpr uint16_t kModeOff = 0x2;
constexpr uint16_t kModeRememberedBypass = 0x4;
constexpr uint16_t kModeRememberedOff = 0x8;
constexpr uint16_t kModeSwitchRemembered = 0x10;
constexpr uint16_t kModeBypassRemembered = 0x20;
constexpr uint16_t kModeInGrouper = 0x200;
constexpr uint16_t kModeEditorConfirmed = 0x400;

// Capability flags.
constexpr uint32_t kCapGetData = 0x1;
constexpr uint32_t kCapInPlace = 0x2;
constexpr uint32_t kCapEditorOpened = 0x4;
constexpr uint32_t kCapStereo = 0x8;
constexpr uint32_t kCapFloat = 0x10;
constexpr uint32_t kCapAutoInserted = 0x80;
constexpr uint32_t kCapNoBypass = 0x100;
constexpr uint32_t kCapNoSwitchOff = 0x200;
constexpr uint32_t kCapRestartOnJump = 0x400;
constexpr uint32_t kCapRememberBypass = 0x800;
constexpr uint32_t kCapRememberSwitch = 0x1000;
constexpr uint32_t kCapNotStored = 0x2000;
constexpr uint32_t kCapMultiChannel = 0x10000;
constexpr uint32_t kCapGroupable = 0x20000;
constexpr uint32_t kCapIsGrouper = 0x40000;
constexpr uint32_t kCapFromGrouped = 0x80000;

// Sample-format codes: bit 0 float, bit 1 stereo; 0 unset.
constexpr int32_t kFmtUnset = 0;
constexpr int32_t kFmtShortMono = 4;
constexpr int32_t kFmtFloatMono = 5;
constexpr int32_t kFmtShortStereo = 6;
constexpr int32_t kFmtFloatStereo = 7;
// Bytes of one frame of a format (2, 4, 4, 8); 0 for a code outside 4 to 7.
int32_t EffectFrameSize(int32_t format);

// Play-info flags.
constexpr int32_t kPlayPull = 0x10;
constexpr int32_t kPlayInPlace = 0x20;
constexpr int32_t kPlayQueuedPulled = 0x40;
constexpr int32_t kPlayQueuedDelayed = 0x80;
constexpr int32_t kPlayDeferResets = 0x200;

struct EffectPlayInfo {
    int32_t flags;
    int32_t blockSize;     // preferred refill block in bytes, -1 none
    int32_t minBlockSize;  // smallest refill block in bytes, -1 none
    int32_t sampleRate;    // 0 keeps the effect's rate
    int32_t reserved;
};
constexpr EffectPlayInfo kDefaultPlayInfo = {kPlayPull, -1, -1, 0, 0};

struct EditorRequest {
    int32_t x;
    int32_t y;
    int32_t reserved;
    CAudioEffect* effect;
    int32_t channel;
};
// The real-time effect editors read the request as their opening context: x is the
// context code, y the context number (the mixer track for context 3).
using EditorOpenContext = EditorRequest;
enum EditorContextCode : int32_t {
    kContextDestructive = 1,
    kContextObjectEditor = 2,
    kContextMixerTrack = 3,
    kContextMixerMaster = 4,
    kContextMixerSurround = 5,
    kContextBatchSetup = 6,
    kContextDestructiveNoCaption = 7,
    kContextPitchShifter = 8,
};

// The record a working copy keeps while it stands in for a replaced effect.
struct EffectReplacement {
    CAudioEffect* replaced;  // holds a reference
    CAudioEffect* chain;     // holds a reference, or none
    CAudioEffect** slot;     // the effect slot holding the copy, or none
    uint8_t keep;
};

// The data of a kind-5 fill source: the chain and the child whose predecessor feeds.
struct ChainSourcePair {
    CAudioEffect* chain;
    CAudioEffect* child;
};

// Search flags of FindFirst.
constexpr uint32_t kFindVisibleOnly = 0x8;

class CAudioEffectState {
public:
    uint32_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_SEQ_CST) & 0xFF; }
    uint32_t GetStateWord() const { return __atomic_load_n(&m_State, __ATOMIC_SEQ_CST); }
    void SetState(uint32_t value);
    uint32_t SetFlags(uint32_t bits) { return __atomic_or_fetch(&m_State, bits & ~0xFFu, __ATOMIC_SEQ_CST); }
    uint32_t ClearFlags(uint32_t bits) { return __atomic_and_fetch(&m_State, ~(bits & ~0xFFu), __ATOMIC_SEQ_CST); }
    bool HasFlags(uint32_t bits) const { return (GetStateWord() & bits) != 0; }

protected:
    uint32_t m_State = EFFECT_OPENED | EFFECT_DEFAULT;
};

const char* GetEffectStateName(uint32_t valueOrFlag);
bool TestEffectStateFlag(const CAudioEffectState* s, uint32_t flag, int32_t reportLevel, bool requireClear,
                         const char* context);
bool CheckEffectState(const CAudioEffectState* s, uint32_t state, int32_t reportLevel, bool negate,
                      const char* context);
// Where state violations are reported; the default sink discards them.
using EffectTraceSink = void (*)(int32_t level, const char* text, const char* context);
void SetEffectTraceSink(EffectTraceSink sink);

class CAudioEffect : public CAudioEffectState {
public:
    CAudioEffect(uint16_t mode, uint32_t capabilities);
    virtual ~CAudioEffect();
    CAudioEffect(const CAudioEffect&) = delete;
    CAudioEffect& operator=(const CAudioEffect&) = delete;

    // --- Reference counting, locking, search and identity ---
    virtual CAudioEffect* Duplicate(uint32_t flags);
    virtual int32_t Release();
    virtual bool Lock();
    virtual void Unlock();
    virtual CAudioEffect* FindFirst(int32_t idOrCategory, uint32_t flags);
    virtual CAudioEffect* FindNext(int32_t idOrCategory, uint32_t flags);
    virtual const char* GetName();
    virtual const char* GetDisplayName();
    virtual bool GetIniSection(char* buffer, int32_t length, int32_t channelGroup);
    virtual int32_t GetEffectId(uint32_t flags = 0);
    virtual int32_t GetKind();
    virtual int32_t GetObjectSize();
    virtual int32_t SetProperty(int32_t type, int32_t value);
    virtual int32_t GetProperty(int32_t type, int32_t* value);

    // --- Mode ---
    virtual uint16_t SetMode(uint16_t mode, bool notify);
    virtual uint16_t SetModeFlags(uint16_t bits, bool notify);
    virtual uint16_t ClearModeFlags(uint16_t bits, bool notify);
    virtual bool TestModeFlags(uint16_t bits);
    virtual bool SwitchOn(bool on, bool children, bool remember);
    virtual bool RestoreSwitch(bool children = false);
    // deep: a chain answers for its children too (a plain effect ignores it).
    virtual bool IsOn(bool deep = false);
    virtual bool SetBypass(bool bypass, bool children, bool remember);
    virtual bool RestoreBypass(bool children = false);
    virtual bool IsBypassed(bool deep = false);
    virtual bool TestModified(bool clear, bool deep = false);
    virtual bool TestWasReset(bool clear);
    virtual bool IsActive();
    virtual bool ChangesSignal();
    virtual int32_t Initialize();

    // --- Scalar parameters (filter and ordinal address a chain's children) ---
    virtual int32_t GetParameterCount(int32_t filter = 0, int32_t ordinal = 0);
    virtual const char* GetParameterName(int32_t id, int32_t filter = 0, int32_t ordinal = 0);
    virtual const char* GetParameterNameAt(int32_t position, int32_t filter = 0, int32_t ordinal = 0);
    virtual int32_t GetParameterRange(int32_t id, float* minimum, float* maximum, float* defaultValue,
                                      int32_t filter = 0, int32_t ordinal = 0);
    virtual int32_t GetParameterRangeAt(int32_t position, float* minimum, float* maximum, float* defaultValue,
                                        int32_t filter = 0, int32_t ordinal = 0);
    virtual float GetParameterValue(int32_t id, AutomationRequest* request = nullptr, int32_t filter = 0,
                                    int32_t ordinal = 0);
    virtual float GetParameterValueAt(int32_t position, AutomationRequest* request = nullptr, int32_t filter = 0,
                                      int32_t ordinal = 0);
    virtual float GetAutomatedValue(AutomationRequest* request);
    virtual int32_t GetParameterIdAt(int32_t position);
    virtual void SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t filter = 0,
                                   int32_t ordinal = 0);
    virtual void SetParameterValueAt(int32_t position, float value, bool notify, bool clamp, int32_t filter = 0,
                                     int32_t ordinal = 0);
    virtual int32_t* SetExternalControl(int32_t index, int32_t parameterId);
    virtual float GetExternalControl(int32_t index);

    // --- Play control ---
    virtual int32_t GlobalPlayStart(EffectPlayInfo* info);
    virtual int32_t GlobalPlayStop();
    virtual int32_t LocalPlayStart(uint32_t flags);
    virtual int32_t LocalPlayStop();
    virtual int32_t OnGlobalPlayStart();
    virtual int32_t OnGlobalPlayStop();
    virtual int32_t OnLocalPlayStart();
    virtual int32_t OnLocalPlayStop();
    virtual CAudioEffect* GetProcessingEffect(bool addReference);
    virtual void ResetToDefaults();
    virtual void OnReset();
    virtual void BeforeFill();
    virtual void AfterFill();
    virtual void Reserved1();
    virtual int32_t GetLatency();
    virtual int32_t Control(int32_t code, int32_t value, void* data);

    // --- Processing ---
    virtual int32_t PutData(void* buffer, int32_t length, int32_t take, FillSourceDescriptor* source,
                            CAEChannelBuffers* channels);
    virtual int32_t ProcessInPlace(void* buffer, int32_t length);
    virtual int32_t GetData(void* buffer, int32_t length, FillSourceDescriptor* source, CAEChannelBuffers* channels);
    virtual int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels);
    virtual int32_t ShowEditor(EditorRequest* request);
    virtual int32_t Reserved2();
    virtual int32_t Reserved3();

    // --- Presets ---
    virtual int32_t GetPresetCount();
    virtual const char* GetFirstPresetName();
    virtual const char* GetNextPresetName();
    virtual const char* GetPresetName(int32_t position);
    virtual const char* GetCurrentPresetName(int32_t* outPosition);
    virtual const char* FindMatchingPresetName(int32_t ignored, int32_t* outPosition);
    virtual const char* GetPresetDisplayName(int32_t position, const char* name);
    virtual const char* GetFirstPresetDisplayName();
    virtual const char* GetNextPresetDisplayName();
    virtual const char* GetPresetDisplayNameAt(int32_t position);
    virtual const char* GetCurrentPresetDisplayName(int32_t* outPosition);
    virtual const char* FindMatchingPresetDisplayName(int32_t ignored, int32_t* outPosition);
    virtual void ApplyPreset(int32_t position);
    virtual void ApplyPresetAt(int32_t position, int32_t ignored);
    virtual AudioEffectPreset* CreatePresetRecord(const char* name, const float* values, const int32_t* ids,
                                                  int32_t count);
    virtual void ClearPresets();
    virtual AudioEffectPreset* GetPreset(int32_t position);
    virtual AudioEffectPreset* FindMatchingPreset(int32_t* outPosition);
    virtual int32_t AddPreset(const char* name, const float* values, const int32_t* ids, int32_t count);
    virtual int32_t AddPresetInOrder(const char* name, const float* values, int32_t count);
    virtual int32_t InsertPreset(int32_t position, const char* name, const float* values, const int32_t* ids,
                                 int32_t count);
    virtual int32_t InsertPresetInOrder(int32_t position, const char* name, const float* values, int32_t count);

    // --- Engine notification, snapshots, private data ---
    virtual int32_t OnParameterChanged(int32_t parameterId);
    virtual int32_t ResetEngine(uint32_t globalBits, uint32_t parameterBits);
    virtual const uint32_t* GetSnapshot(int32_t filter, int32_t* outWordCount);
    virtual int32_t SetSnapshot(const uint32_t* block);
    virtual void* GetPrivateData(int32_t* outSize, int32_t reserved);
    virtual int32_t SetPrivateData(const void* data, int32_t size, int32_t reserved);
    // direction 0: the buffers into the effect's state; 1: the state into the buffers.
    virtual int32_t UpdateParameterBuffers(int32_t direction = 0);

    // --- Storage in project files (RIFF) and ini presets ---
    // header: the six words of the effect's 'FXHD' chunk.
    virtual bool LoadRiff(plat::os::MmioFile* h, plat::os::MmChunk* list, const uint32_t* header);
    virtual bool LoadRiffParameters(plat::os::MmioFile* h, int32_t chunkSize);
    virtual bool LoadRiffBuffers(plat::os::MmioFile* h, plat::os::MmChunk* list);
    virtual bool SaveRiff(plat::os::MmioFile* h);
    virtual bool SaveRiffParameters(plat::os::MmioFile* h);
    virtual bool SaveRiffParameter(plat::os::MmioFile* h, int32_t index);
    virtual bool SaveRiffBuffer(plat::os::MmioFile* h, CAudioParameterBuffer* buffer);
    virtual bool WriteRiffBufferChunk(plat::os::MmioFile* h, const void* data, int32_t size, int32_t id, int32_t kind);
    // file: the local path of the ini file. A channel grouper reads `speakers` (the
    // current speaker setup) to match stored channels; other effects ignore it.
    virtual bool LoadIni(const char* file, int32_t channelGroup, const SpeakerInfoTable* speakers = nullptr);
    virtual bool LoadIniSection(const char* file, const char* section);
    virtual bool LoadIniParameter(const char* file, const char* section, int32_t index);
    virtual bool LoadIniBuffer(const char* file, const char* section, CAudioParameterBuffer* buffer);
    virtual bool SaveIni(const char* file, int32_t channelGroup, const SpeakerInfoTable* speakers = nullptr);
    virtual bool SaveIniSection(const char* file, const char* section);
    virtual bool SaveIniParameter(const char* file, const char* section, int32_t index);
    virtual bool SaveIniBuffer(const char* file, const char* section, CAudioParameterBuffer* buffer);

    // --- Cost, replacement, lock, copies ---
    virtual int32_t GetProcessingCost();
    virtual CAudioEffect* ScheduleReplacementFrom(CAudioEffect* chain, bool keep);
    virtual CAudioEffect* ScheduleReplacement(CAudioEffect** slot, bool keep);
    virtual int32_t CommitReplacement();
    virtual CAudioEffect* RevertReplacement(CAudioEffect** slot);
    virtual bool HasPendingReplacement();
    virtual bool AcquireEffectLock(int32_t reason, bool refuseNeverEnding);
    virtual void ReleaseEffectLock(int32_t reason);
    virtual int32_t CopySettingsFrom(CAudioEffect* source, uint32_t flags);
    virtual CAEChannelBuffers* GetMarkerBuffer(bool make);

    // --- Non-virtual operations ---
    int32_t GetRefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST); }
    // Adds one reference to this very object (atomic).
    CAudioEffect* AddReference() {
        __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_SEQ_CST);
        return this;
    }
    uint16_t GetMode() const { return __atomic_load_n(&m_Mode, __ATOMIC_SEQ_CST); }
    int32_t SetSampleRate(int32_t ignored, int32_t rate);
    int32_t GetSampleRate() const { return m_SampleRate; }
    uint32_t SetCapabilityFlags(uint32_t bits);
    uint32_t ClearCapabilityFlags(uint32_t bits);
    bool TestCapabilityFlags(uint32_t bits) const { return (m_Capabilities & bits) != 0; }
    int32_t GetWorkingFormatFor(int32_t inputFormat);
    int32_t OpenEditor(EditorRequest* request);
    bool GetExternalControlRange(int32_t index, float* minimum, float* maximum, float* defaultValue);
    const EffectPlayInfo& GetPlayInfo() const { return m_PlayInfo; }
    uint32_t GetStoredVersion() const { return m_StoredVersion; }
    void SetStoredVersion(uint32_t v) { m_StoredVersion = v; }
    int32_t GetChannelCount() const { return m_ChannelCount; }
    void SetChannelCount(int32_t n) { m_ChannelCount = n; }

    int32_t StartGlobalEngine();
    int32_t StopGlobalEngine();
    int32_t StartLocalEngine();
    int32_t StopLocalEngine();
    int32_t RequestEngineReset(uint32_t bits);
    int32_t RequestGlobalEngineReset(int32_t reason, uint32_t bits);
    int32_t ApplyPendingEngineReset();

    // Parameters and buffers (called by constructors of concrete effects).
    int32_t AddParameter(int32_t id, const char* name, float minimum, float maximum, float defaultValue,
                         uint32_t flags);
    int32_t AddFloatBuffer(int32_t id, const char* name, int32_t count, const float* initial, uint32_t flags);
    int32_t AddByteBuffer(int32_t id, const char* name, int32_t count, const void* initial, uint32_t flags);
    int32_t GetParameterAutomationId(int32_t parameterId);
    void SetParameterAutomationId(int32_t parameterId, int32_t automationId);
    CAudioEffect* FindAutomationEffect();
    int32_t BindAutomatedParameters(int32_t automationId, bool bind);
    int32_t BindAutomationLane(int32_t lane, bool bind);
    void RequestAutomationRefresh();
    float GetLaneAutomatedValue(AutomationRequest* request);
    // The automation feed of the fill context, made on first use; none without a
    // fill context.
    struct AutomationFeed* GetAutomationFeed(bool create);
    // The index of a parameter id (its position), -1 when there is none.
    int32_t FindParameterIndex(int32_t parameterId);
    uint32_t GetParameterFlagsAt(int32_t position);
    CAudioValueParameter* GetParameterAt(int32_t position);
    uint32_t GetCapabilityFlags() const { return m_Capabilities; }
    CAudioParameterBuffer* GetParameterBuffer(int32_t id);
    CAudioParameterBuffer* GetFirstParameterBuffer();
    CAudioParameterBuffer* GetNextParameterBuffer();
    void BeginBufferWalk();
    void EndBufferWalk();
    int32_t GetBufferByteSize(int32_t id);
    uint8_t* GetBufferData(int32_t id, int32_t minimumSize);
    bool HasNonZeroBuffer(int32_t id);
    // Sets the buffer's data onto itself again and tells the effect, so that it takes
    // the values over: 0, or -2 when the buffer is missing or empty.
    int32_t ReapplyBuffer(int32_t id);
    int32_t StoreBufferAsDefault(int32_t id);

    // Base processing.
    int32_t CheckProcessArgs(void* buffer, int32_t length, CAEChannelBuffers* channels);
    int32_t SetFillSource(const FillSourceDescriptor* descriptor, int32_t startPosition, EffectFillCallback callback);
    int32_t ClearFillSource();
    int32_t GetSourcePosition();
    int32_t FetchInput(void* buffer, int32_t length, CAEChannelBuffers* channels);
    int32_t FetchFromFillFunction(void* buffer, int32_t length);
    int32_t SetFifoCount(int32_t n, int32_t firstSize);
    void FreeFifos();
    int32_t ReadFromFifos(void* buffer, int32_t length, CAEChannelBuffers* channels);
    uint8_t* FetchQueued(int32_t length, bool rewind, CAEChannelBuffers* channelSet);
    int32_t ReturnReadToFifos(const uint8_t* pointer, int32_t length);
    int32_t GetInputFifoFill(int32_t channel);
    int32_t GetInputFifoFrames();
    bool InputFifosDiffer();
    // True when an output FIFO still holds bytes not handed out.
    bool HoldsOutput();
    int32_t CopyFillMarkers(EffectFillContext* target);
    int32_t RecomputeLatency();
    int32_t GetCurrentLatency(bool recompute);
    int32_t GetDelayBytes(bool latencyOnly);
    // True when the effect's own processing delays what it passes by its latency
    // (a look-ahead line, partitions or a frame pipeline inside it).
    bool DelaysOwnOutput() const { return m_DelaysOwnOutput; }
    // The delay the queued, delayed mode holds back in the input FIFOs: the extra
    // delays, and the latency unless the processing delays by it already, so that
    // the output comes delayed by the latency once.
    int32_t GetQueuedDelayBytes();
    int32_t ProcessFromFillSource(void* buffer, int32_t length, FillSourceDescriptor* descriptor,
                                  int32_t startPosition, int32_t inputFormat, int32_t outputFormat,
                                  EffectFillCallback callback);
    static int32_t ConvertLength(int32_t length, int32_t formatA, int32_t formatB);
    static int32_t ConvertFormatInPlace(void* buffer, int32_t length, int32_t source, int32_t target);
    static int32_t ConvertFormatMulti(CAEChannelBuffers* channels, int32_t length, int32_t source, int32_t target);

    // Read access for owners and tests.
    EffectFillContext* GetFillContext() const { return m_FillContext; }
    // The source the effect pulls from: its fill context's, else its own.
    const FillSourceDescriptor* GetFillSource() const {
        return m_FillContext && m_FillContext->sourceDescriptor ? m_FillContext->sourceDescriptor : m_FillSource;
    }
    CZLList<CAEDataBuffer>* GetInputFifos() const { return m_InputFifos; }
    uint32_t GetInputPosition() const { return m_InputPosition; }
    int64_t GetOutputPosition() const { return m_OutputPosition; }
    int32_t GetLatencyBytes() const { return m_LatencyBytes; }
    int32_t GetExtraDelay() const { return m_ExtraDelay; }
    void SetExtraDelay(int32_t bytes) { m_ExtraDelay = bytes; }
    const EffectReplacement* GetPendingReplacement() const { return m_Replacement; }
    // Frees the block GetSnapshot made.
    void FreeSnapshot() {
        delete[] m_Snapshot;
        m_Snapshot = nullptr;
    }

protected:
    // Replacement internals.
    CAudioEffect* PrepareReplacement(EffectReplacement* record);
    int32_t DropReplacement(EffectReplacement* record);
    // Markers between the fill context and the first FIFO.
    void AttachPendingMarkers(CAEDataBuffer* fifo, uint8_t* block);
    void HandOutBlockMarkers(CAEDataBuffer* fifo, uint8_t* block);
    int32_t FetchIntoFifo(CAEDataBuffer* fifo, int32_t index, int32_t bytes, int32_t firstSize);
    void RewindInputFifos();
    void DeleteFifoList(CZLList<CAEDataBuffer>*& list);
    void PrimeDelay();
    bool ProcessesBlock();

    int16_t m_RefCount = 1;
    uint8_t m_Reserved1 = 0;
    uint8_t m_Reserved2 = 0;
    uint16_t m_Mode;
    int32_t m_SampleRate = 44100;
    uint32_t m_Capabilities;
    uint32_t m_StoredVersion = 0;
    int32_t m_InputFormat = kFmtUnset;
    int32_t m_WorkingFormat;
    int32_t m_OutputFormat = kFmtUnset;
    uint32_t m_InputPosition = 0;
    // Bytes given out since the play start: 64 bits, so that hours of many channels
    // never overflow it (the input count wraps at 32 bits; their difference is taken
    // modulo 2^32).
    int64_t m_OutputPosition = 0;
    int32_t m_FillStartPosition = -1;
    int32_t m_CurrentBlockLength = 0;
    FillSourceDescriptor* m_FillSource = nullptr;  // the effect's own descriptor
    EffectFillCallback m_FillCallback = nullptr;
    EffectFillContext* m_FillContext = nullptr;
    CZLList<CAEDataBuffer>* m_InputFifos = nullptr;
    CZLList<CAEDataBuffer>* m_OutputFifos = nullptr;
    int32_t m_ChannelCount = 0;
    EffectPlayInfo m_PlayInfo = kDefaultPlayInfo;
    EffectReplacement* m_Replacement = nullptr;
    int32_t m_Latency = -4;
    int32_t m_LatencyBytes = -4;
    int32_t m_ExtraDelay = -4;
    int32_t m_ExtraDelay2 = -4;
    bool m_DelaysOwnOutput = false;
    uint32_t m_PendingGlobalReset = 0;
    uint32_t m_PendingParameterReset = 0;
    int16_t m_ParameterCount = 0;
    CAudioValueParameter** m_Parameters = nullptr;
    CZLList<CAudioParameterBuffer>* m_Buffers = nullptr;
    int32_t* m_ExternalControlMap = nullptr;
    float m_ExternalControl[2] = {0.0f, 0.0f};
    int32_t m_PresetEnumIndex = 0;
    CZLList<AudioEffectPreset>* m_Presets = nullptr;
    char m_NameBuffer[64] = {};
    uint32_t* m_Snapshot = nullptr;
};

// Holds the effect lock through the effect's own lock operation (virtual effects
// forward it) and releases it only when it was obtained; a null effect holds nothing.
class EffectGuard {
public:
    EffectGuard(CAudioEffect* e, int32_t reason)
        : e_(e), reason_(reason), held_(e ? e->AcquireEffectLock(reason, true) : false) {}
    ~EffectGuard() {
        if (held_) e_->ReleaseEffectLock(reason_);
    }
    EffectGuard(const EffectGuard&) = delete;
    EffectGuard& operator=(const EffectGuard&) = delete;
    bool Held() const { return held_; }

private:
    CAudioEffect* e_;
    int32_t reason_;
    bool held_;
};
