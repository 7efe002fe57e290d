// The host side of one VST 2 plug-in: loading, the guarded dispatcher, run state,
// block size, sample rate, latency, parameters and programs, the MIDI queue with its
// routing filter, and the host callback with its time-info record. `VSTFX` is an
// effect of a track, bus or object list; `VSTInstrument` an instrument of the
// project's list with its render buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/vst/VstAbi.h"

struct ProjektInfo;
struct PluginStateSnapshot;
struct PluginStream;

// Plug-in flags (VSTPlugin::flags).
constexpr uint32_t kPlugInstrument = 0x1, kPlugBypassed = 0x8, kPlugPreFader = 0x10, kPlugLive = 0x20,
                   kPlugResumed = 0x40, kPlugAsioDone = 0x80, kPlugLatencyOverride = 0x100, kPlugWantsIdle = 0x400,
                   kPlugNotesOff = 0x800, kPlugAutomated = 0x1000, kPlugMidi = 0x2000, kPlugLearn = 0x4000,
                   kPlugSpecial = 0x8000, kPlugDiscardBlocks = 0x10000, kPlugNotesOffByKey = 0x20000,
                   kPlugReWire = 0x40000, kPlugUnavailable = 0x80000000u;
// The flags a project record keeps.
constexpr uint32_t kPlugRecordFlags = kPlugBypassed | kPlugPreFader | kPlugReWire;

constexpr int kMidiQueueSize = 4096;

// The MIDI queue of a plug-in: the block start, the event records in time order and
// the event list whose pointer i always points at record i.
struct PluginMidiQueue {
    uint32_t mq_BlockStart = 0;
    vst::MidiEvent mq_Events[kMidiQueueSize];
    vst::EventList<kMidiQueueSize> mq_List;
    // The list one delivery builds (all-notes-off ahead of the events of a sub-block).
    vst::MidiEvent mq_Local[kMidiQueueSize];
    vst::EventList<kMidiQueueSize> mq_LocalList;
};
// The routing filter applied when events are queued.
struct PluginRoutingFilter {
    int32_t rf_Transpose = 0;
    uint16_t rf_ChannelMask = 0xFFFF;
    int32_t rf_KeyLimit = 0;
    int32_t rf_OutputChannel = 255;
};

// One MIDI event handed to a queue: status and two data bytes.
struct QueuedMidi {
    uint8_t status, data1, data2;
};

// Live MIDI input handed from the low-latency switch to whichever thread renders the
// instrument: the switch itself while the project is stopped, the playback thread while
// it plays. A ring with one writer (the switch) and one reader at a time (the renderer,
// under the instrument rendering lock), no locks of its own and no allocation. Each
// entry carries the driver's sample position of its arrival, so that the reader can
// place the events of its block with their spacing.
struct LiveInputRing {
    static constexpr uint32_t kSize = 512;  // a power of two
    struct Entry {
        int64_t position;
        QueuedMidi event;
    };
    Entry entries[kSize];
    std::atomic<uint32_t> head{0};  // the writer's next slot
    std::atomic<uint32_t> tail{0};  // the reader's next slot

    // Writer: false when the ring is full (the event is dropped).
    bool Push(int64_t position, const QueuedMidi& event) {
        const uint32_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= kSize) return false;
        entries[h & (kSize - 1)] = Entry{position, event};
        head.store(h + 1, std::memory_order_release);
        return true;
    }
    // Reader: the oldest entry not yet taken, or null.
    const Entry* Front() const {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        return t == head.load(std::memory_order_acquire) ? nullptr : &entries[t & (kSize - 1)];
    }
    // Reader: the entry Front returned is taken.
    void Drop() { tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
};

// One timed event of a live event block: the first 16 bytes of a MIDI event record
// (seconds and milliseconds of the play clock, 0xFFFF matching any time).
struct LiveMidiEvent {
    uint16_t seconds;
    uint16_t zero;
    uint16_t milliseconds;
    uint8_t sourceTrack;
    uint8_t flags;
    uint8_t status, data1, data2, data3;
    uint32_t reserved;
};
static_assert(sizeof(LiveMidiEvent) == 16, "a live event is 16 bytes");
constexpr uint16_t kLiveAnyTime = 0xFFFF;

// A pending block of live events, one allocation: the links, its flags, the event
// count, the read position, then the events.
constexpr int32_t kEventBlockFinished = 2, kEventBlockLoop = 4;
struct PendingEventBlock {
    PendingEventBlock* next;
    PendingEventBlock* prev;
    std::atomic<int32_t> flags;
    int32_t count;
    int32_t readPosition;
    LiveMidiEvent* Events() { return reinterpret_cast<LiveMidiEvent*>(this + 1); }
};

class VSTPlugin {
public:
    VSTPlugin();
    VSTPlugin(const VSTPlugin&) = delete;
    VSTPlugin& operator=(const VSTPlugin&) = delete;
    virtual ~VSTPlugin();

    // 0 opened; -1 library not loadable; -2 no entry; -3 no descriptor, wrong magic or
    // a fault. A lent module is never unloaded by this object.
    int32_t Open(const std::string& path, void* module = nullptr);
    void Close();
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    virtual int32_t Reset();
    virtual void SetFormat(int32_t blockSize, int32_t sampleRate);
    virtual void Suspend(int32_t onlyIfResumed, int32_t flushNotes);
    virtual void RequestAllNotesOff();
    virtual int32_t GetNumParams();
    virtual void GetParamName(int32_t index, char* text);
    // True when the plug-in reports the parameter as automatable.
    virtual bool CanBeAutomated(int32_t index);
    virtual int32_t GetParameter(int32_t index);
    virtual void GetParamDisplay(int32_t index, char* text);
    virtual const char* GetName();

    bool FormatParameter(int32_t index, char* text);
    float GetParameterValue(int32_t index);
    bool SetParameterValue(int32_t index, float value);
    int32_t GetNumPrograms();
    int32_t GetProgram();
    // Saves or loads the plug-in's state (PluginState.h). Mode bits: 1 bank, 2 record
    // stream, 4 snapshot in memory (implies 2, excludes 1); 0 is a preset. `stream`:
    // where the data goes or comes from (none: the file `fileName`; no file name
    // either: the user chooses one). `record`: the 516-byte record the caller fills or
    // gives (mode 4: the snapshot's own). A file that cannot be written or data that
    // does not fit is refused with a message naming the file, and the plug-in stays
    // unchanged.
    bool SaveState(uint32_t mode, const std::string& fileName, PluginStream* stream = nullptr, uint8_t* record = nullptr);
    bool LoadState(uint32_t mode, const std::string& fileName, PluginStream* stream = nullptr, const uint8_t* record = nullptr);
    void GetProgramName(int32_t index, char* text);
    void SetBlockSize(int32_t size, int32_t mode);
    void SetSampleRate(int32_t rate);
    int32_t GetLatency() const;
    int32_t GetNumInputs() const;
    int32_t GetNumOutputs() const;
    void Process(float** inputs, float** outputs, int32_t frames);
    void ProcessReplacing(float** inputs, float** outputs, int32_t frames);
    // Sends the events of one (sub-)block (with pending all-notes-off first).
    void DeliverMidiEvents(vst::Events* events, int32_t blockLength, int32_t subLength, int32_t subOffset);
    // Live event blocks: appended by the user-interface or MIDI threads (finished
    // blocks are purged first), played by the low-latency driver's switch. Returns the
    // block, or null when memory runs out (flags: kEventBlockLoop).
    PendingEventBlock* AddEventBlock(int32_t count, int32_t blockFlags, const LiveMidiEvent* events);
    // Unlinks and frees the finished blocks when the switch asked for it.
    void PurgeEventBlocks();
    void FreeEventBlock(PendingEventBlock* block);
    // Plays the blocks for the switch: every event not later than `elapsedMs` of the
    // play clock goes into the MIDI queue; a block at its end restarts when it loops,
    // else it is finished. With the discard request every block is finished instead.
    // Skips the blocks (until the next switch) while an appender holds them.
    void PlayEventBlocks(int32_t elapsedMs);
    int32_t PendingEventBlockCount();

    // State in its four forms (presets, banks, record streams, snapshots): see PluginState.h.
    uint32_t flags = 0;
    int32_t refCount = 1;
    uint32_t runningNumber = 0;
    char shortName[16] = {};
    int32_t midiUsers = 0, outputUsers = 0, automationLanes = 0;
    // The 7-bit value each of the owning track's 16 controller lanes last set (-1 none).
    int16_t laneSent[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t lastAutomationPosition = -1;  // where the last automation point was written
    PluginStateSnapshot* snapshot = nullptr;
    vst::Effect* effect = nullptr;
    bool loaded = false;
    PluginMidiQueue* queue = nullptr;  // allocated with the object
    PluginRoutingFilter filter;
    int32_t latencyOverride = 0;
    int32_t latencyCountdown = 0;
    char displayName[64] = {};
    int32_t programShown = -1;
    void* module = nullptr;
    char vendor[64] = {};
    std::string path;
    int32_t version = 0;
    int32_t blockSize = 0;
    int32_t sampleRate = 0;
    int32_t programNameCount = 0;
    char (*programNames)[32] = nullptr;
    // A plug-in whose library is missing keeps its project record here and is written
    // back unchanged (kPlugUnavailable).
    std::string unavailableRecord;
    // Set by the switch when a block ended (asks the next append to purge).
    std::atomic<bool> blocksFinished{false};

protected:
    void BaseSuspend(int32_t onlyIfResumed);

private:
    void BuildProgramNameCache();
    void FreeAllEventBlocks();
    bool ownsModule_ = false;
    // The live blocks in append order; the appender holds the lock while it links or
    // unlinks, the switch only tries it.
    PendingEventBlock* blocksHead_ = nullptr;
    PendingEventBlock* blocksTail_ = nullptr;
    std::mutex blocksLock_;
};

class VSTFX : public VSTPlugin {
public:
    VSTFX();
};

// The number of audio outputs a plug-in renders (the effect's output count; this build
// hosts no ReWire device, whose channel count a ReWire client would give); 0 for none.
int32_t GetPluginNumOutputs(const VSTPlugin* plugin);

class VSTInstrument : public VSTPlugin {
public:
    VSTInstrument();
    ~VSTInstrument() override;
    int32_t Reset() override;
    void Suspend(int32_t onlyIfResumed, int32_t flushNotes) override;
    int32_t Render(int32_t frames, int32_t subLength, int32_t subOffset, int32_t blockSizeHint);
    int32_t PrepareRenderBuffers(int32_t frames, int32_t blockSize);
    int32_t AllocRenderBuffers(int32_t blockSize);
    void FreeRenderBuffers();
    // The name of output pair `pair` (channels 2 pair + 1 and 2 pair + 2): "VSTi : name
    // (ch +ch)" for slot < 0, "VSTi nn: name (ch +ch)" with slot + 1 otherwise; empty
    // when the instrument has no such pair. text holds at least 128 characters.
    void GetOutputPairName(int32_t pair, char* text, int32_t slot);
    const float* Output(int32_t i) const { return i >= 0 && i < 256 ? outputs_[i] : nullptr; }

    // What the MIDI routing gives an instrument it plays live (flag kPlugLive) from the
    // track's MIDI input, copied into the routing filter before every live block; and
    // the clock and sample count the low-latency switch writes.
    struct LivePlay {
        int32_t midiSource = -1;
        uint16_t channelMask = 0xFFFF;
        int32_t transpose = 0;
        int32_t keyLimit = 0;
        int32_t outputChannel = 255;
        uint32_t routingTime = 0;
        int32_t timeOffset = 0;
        int64_t sampleCountAtRouting = 0;
        uint32_t clockNow = 0;
        int64_t sampleCountNow = -1;  // the instrument's own running position, -1 none
        bool rendered = false;        // its outputs hold this switch's block
        // The switch's live input, already through the live settings, for the thread
        // that renders the instrument; and the driver position the playback render's
        // next block starts at while input waits beyond its last one (the renderer's).
        LiveInputRing input;
        int64_t inputCarry = -1;
    } live;

private:
    float* buffer_ = nullptr;
    int32_t capacity_ = 0;
    float* outputs_[256] = {};
    float* inputs_[256] = {};
};

// Closes the editor window of a plug-in that goes (set by the editor windows).
extern void (*g_closePluginEditor)(VSTPlugin* plugin);

// The number of live plug-in objects.
int32_t LivePluginCount();

// What the host needs from the program: the render block length and the buffer
// options. Plug-ins follow the rate and tempo of the current project.
struct PluginHostSettings {
    int32_t renderBlock = 4096;      // the engine's render block length (at most 4096 for plug-ins)
    int32_t maxBufferSize = 0;       // "VSTMaxBufferSize"
    int32_t autoBufferSize = 256;    // "VSTAutoBufferSize"
    int32_t asioBufferSize = 0;      // the low-latency driver's buffer, 0 when it is not the audio system
    bool german = false;             // the string table's language
};
PluginHostSettings& GetPluginHostSettings();
ProjektInfo* PluginMixerProject();
int32_t GetVstBlockSize();

// The host callback every plug-in gets.
intptr_t AudioMasterCallback(vst::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
// The render engine brackets every block: offset < 0 starts a block; else a sub-block offset.
void SetTimeInfoBlock(int32_t start, int32_t length, int32_t offset);
void EndTimeInfoBlock();
// The plug-in a descriptor belongs to (the one being opened, else the open projects'); none.
VSTPlugin* FindPluginForCallback(vst::Effect* effect);

// The main frame's private message through which plug-ins ask for idle time, and its
// handler (kinds 3 and 14 send effIdle to the plug-in of the descriptor).
constexpr uint32_t kPluginIdleMessage = 1169;
// Kinds 3 and 14 send effIdle to the plug-in; kind 20 records the parameter changes
// plug-ins reported from threads of their own.
constexpr int32_t kPluginAutomationKind = 20;
void HandlePluginIdleMessage(vst::Effect* effect, int32_t kind);
// Parameter changes reported off the window thread and not yet recorded.
int32_t PendingParameterReports();

// Replaces by 0 every tiny value of a buffer when one of its first 8 values is tiny.
void FlushDenormals(float* buffer, int32_t frames, int32_t stride);

// Applies a routing filter to one event: false when the filter drops it, else the event
// with the output channel and transposition applied.
bool RouteMidiEvent(const PluginRoutingFilter& filter, QueuedMidi& event);
// Puts one event into a plug-in's queue; raw skips the routing filter.
void QueueInstrumentMidiEvent(VSTPlugin* plugin, const QueuedMidi& event, int32_t deltaFrames, int32_t raw);
void InitVstMidiEvent(vst::MidiEvent* record, const QueuedMidi& event);
// Empties a queue for a new block.
void ClearMidiQueue(VSTPlugin* plugin, uint32_t blockStart);
