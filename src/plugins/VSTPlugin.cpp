// The host side of one VST 2 plug-in and the host callback (see VSTPlugin.h).
#include "plugins/VSTPlugin.h"
#include "plugins/ReWireHost.h"

#include "plugins/PluginAutomation.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginState.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/timeline/TempoMap.h"
#include "audio/play/PlayState.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Sync.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace {
// Counts constructed objects, whether or not Open succeeded on them: the constructor raises it and
// the destructor lowers it.
std::atomic<int32_t> g_liveCount{0};
std::atomic<uint32_t> g_runningNumber{1};
// The object whose Open is running. A plug-in may call the host from inside its entry procedure,
// before its descriptor has been stored, so no lookup by descriptor can work yet;
// FindPluginForCallback answers with this object instead. Open clears it on success and on
// failure, and the destructor clears it too.
VSTPlugin* g_opening = nullptr;
PluginHostSettings g_settings;

// The live plug-in objects, so that a descriptor's user field is trusted only for them.
std::mutex g_liveLock;
std::vector<VSTPlugin*> g_live;

// Time-info record and its block bookkeeping.
// One record per thread: the playback thread and the driver's switch both answer.
thread_local vst::TimeInfo g_timeInfo;
// SetTimeInfoBlock writes these and AnswerTimeInfo reads them. The -1 can match no block start
// from 0 up, so a query made before the first block reports a changed transport.
int32_t g_blockStart = 0, g_blockOffset = 0, g_blockEnd = 0, g_previousEnd = -1;

void CopyText(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from ? from : "");
}
}  // namespace

PluginHostSettings& GetPluginHostSettings() { return g_settings; }

// Null while there is no global record or no current project; the callers here then fall back to
// 44100 Hz, 120 BPM and 4/4.
ProjektInfo* PluginMixerProject() { return GI ? GI->gi_CurrentProject : nullptr; }

int32_t LivePluginCount() { return g_liveCount.load(); }

// A positive maximum caps the render block, zero leaves it uncapped, and a negative one takes the
// ASIO buffer size when that is known, else caps at 1024. With a render block of 4096: maximum 512
// gives 512, 0 gives 4096, and -1 without an ASIO size gives 1024. The result is at least 1.
int32_t GetVstBlockSize() {
    const int32_t b = std::max(1, g_settings.renderBlock), m = g_settings.maxBufferSize;
    if (m > 0) return std::min(b, m);
    if (m == 0) return b;
    if (g_settings.asioBufferSize > 0) return g_settings.asioBufferSize;
    return std::min(b, 1024);
}

// Zeroes very small samples, which can slow floating-point code down. The mask keeps the top four
// exponent bits and drops the sign; a value below 0x28000000 means a biased exponent under 80, a
// magnitude below 2^-47 (about 7e-15). Exact zeros count as tiny too.
void FlushDenormals(float* buffer, int32_t frames, int32_t stride) {
    if (!buffer || frames <= 0) return;
    auto tiny = [](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return (bits & 0x78000000u) < 0x28000000u;
    };
    bool any = false;
    // The first eight frames decide whether the full pass runs, which keeps the cost low for
    // ordinary signal.
    for (int32_t i = 0; i < std::min(frames, 8) && !any; ++i) any = tiny(buffer[i * stride]);
    if (!any) return;
    for (int32_t i = 0; i < frames; ++i)
        if (tiny(buffer[i * stride])) buffer[i * stride] = 0.0f;
}

// ---------------------------------------------------------------------------
// Object

VSTPlugin::VSTPlugin() : runningNumber(g_runningNumber.fetch_add(1)) {
    g_liveCount++;
    queue = new PluginMidiQueue();
    // The list a plug-in receives holds pointers, so slot i points at record i for good. Queueing
    // moves the records and leaves the pointers where they are.
    for (int i = 0; i < kMidiQueueSize; ++i) queue->mq_List.events[i] = &queue->mq_Events[i];
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.push_back(this);
}

// Hook that closes an open editor window. It may be null, and the destructor tests it before the
// call.
void (*g_closePluginEditor)(VSTPlugin* plugin) = nullptr;

// The order matters. The editor closes while the plug-in is still open; the object leaves g_live
// before Close, so a callback the plug-in makes while closing no longer finds an object that is
// half destroyed; the event blocks and the queue go last.
VSTPlugin::~VSTPlugin() {
    if (g_closePluginEditor) g_closePluginEditor(this);
    g_liveCount--;
    if (g_opening == this) g_opening = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        std::erase(g_live, this);
    }
    FreePluginSnapshot(snapshot);
    snapshot = nullptr;
    Close();
    delete[] programNames;
    FreeAllEventBlocks();
    delete queue;
}

// Returns 0, or -1 when the library can't be loaded, -2 when it has no entry point and -3 when the
// entry call faults or gives no valid descriptor. A library passed in as lent stays the caller's:
// neither a failure here nor Close unloads it.
int32_t VSTPlugin::Open(const std::string& libraryPath, void* lent) {
    void* lib = lent;
    bool loadedHere = false;
    if (!lib) {
        lib = plat::vst::OpenPluginLibrary(libraryPath);
        loadedHere = lib != nullptr;
    }
    if (!lib) return -1;
    // Common way out of a failed opening: it unloads the library if it was loaded here and leaves
    // the object without a descriptor, so that Dispatch returns 0 and Open can be tried again.
    auto fail = [&](int32_t code) {
        if (loadedHere) plat::vst::ClosePluginLibrary(lib);
        effect = nullptr;
        loaded = false;
        if (g_opening == this) g_opening = nullptr;
        return code;
    };
    vst::EntryProc entry = plat::vst::FindPluginEntry(lib);
    if (!entry) return fail(-2);
    g_opening = this;
    vst::Effect* e = nullptr;
    if (!plat::vst::GuardedPluginCall([&] { e = entry(&AudioMasterCallback); })) return fail(-3);
    if (!e || e->magic != vst::kEffectMagic) return fail(-3);
    effect = e;
    module = lib;
    ownsModule_ = loadedHere;
    // The descriptor lies in the plug-in's memory, so even this plain write goes through the
    // guard.
    bool ok = plat::vst::GuardedPluginCall([&] { e->user = this; });
    if (!ok) {
        // The failure path unloads the library itself; with module still set, a later Close would
        // unload it a second time.
        module = nullptr;
        return fail(-3);
    }
    Dispatch(vst::effOpen);
    Dispatch(vst::effSetProgram, 0, 0);
    ProjektInfo* pi = PluginMixerProject();
    SetSampleRate(pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100);
    SetBlockSize(GetVstBlockSize(), 0);
    // Display name: the file name cut at its first '.'.
    std::string file = libraryPath.substr(libraryPath.find_last_of("\\/") + 1);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the file name. "C:\fx\Echo.v2.dll" gives "Echo"; the short name keeps at most 15
    // characters of that.
    file = file.substr(0, file.find('.'));
    CopyText(displayName, sizeof displayName, file.c_str());
    CopyText(shortName, sizeof shortName, file.substr(0, 15).c_str());
    char text[256] = {};
    // The return value decides, not the buffer: a plug-in that returns 0 is given the default name
    // even if it wrote some text.
    if (Dispatch(vst::effGetVendorString, 0, 0, text) == 0) CopyText(vendor, sizeof vendor, "Unknown vendor");
    else CopyText(vendor, sizeof vendor, text);
    version = e->version;
    if (e->flags & vst::kFlagIsSynth) flags |= kPlugInstrument;
    path = libraryPath;
    loaded = true;
    if (Dispatch(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) != 0) flags |= kPlugMidi;
    if (g_opening == this) g_opening = nullptr;
    return 0;
}

// Can be called again after it has run, since a closed object has no descriptor and no module
// left. The library is unloaded last because the code that answers the switch-off and effClose
// lives in it.
void VSTPlugin::Close() {
    if (!loaded && !effect) {
        if (module && ownsModule_) plat::vst::ClosePluginLibrary(module);
        module = nullptr;
        return;
    }
    if (loaded) {
        // Lowered before the plug-in is touched, so that SetParameterValue and FormatParameter
        // refuse work from here on.
        loaded = false;
        vst::Effect* e = effect;
        BaseSuspend(1);  // switched off before it closes
        // Must come before effClose, after which the plug-in may have freed its descriptor.
        plat::vst::GuardedPluginCall([&] { e->user = nullptr; });
        Dispatch(vst::effClose);
    }
    effect = nullptr;
    if (module && ownsModule_) plat::vst::ClosePluginLibrary(module);
    module = nullptr;
}

// All opcodes go through here. A result of 0 can be the plug-in's own answer, a missing descriptor
// or a call that faulted, so callers can't tell these apart.
intptr_t VSTPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    vst::Effect* e = effect;
    if (!e) return 0;
    intptr_t result = 0;
    if (!plat::vst::GuardedPluginCall([&] { result = e->dispatcher(e, opcode, index, value, ptr, opt); })) return 0;
    return result;
}

// Fills the name cache for plug-ins that can't name a program by index. Such a plug-in names just
// its current program, so each program is selected in turn and its name read; program 0 is
// selected at the end, whatever was selected before.
void VSTPlugin::BuildProgramNameCache() {
    if (flags & kPlugReWire) return;
    char name[256] = {};
    Dispatch(vst::effGetProgramNameIndexed, 0, -1, name);
    if (!name[0]) Dispatch(vst::effGetProgramNameIndexed, 0, 0, name);
    // An answer to either indexed query means GetProgramName can ask the plug-in directly, and no
    // cache is built.
    if (name[0]) return;
    const int32_t n = GetNumPrograms();
    delete[] programNames;
    programNames = nullptr;
    programNameCount = 0;
    if (n <= 0) return;
    programNames = new (std::nothrow) char[n][32]();
    if (!programNames) return;
    programNameCount = n;
    for (int32_t i = 0; i < n; ++i) {
        char buf[256] = {};
        if (loaded) Dispatch(vst::effSetProgram, 0, i);
        Dispatch(vst::effGetProgramName, 0, 0, buf);
        CopyText(programNames[i], 32, buf);
    }
    Dispatch(vst::effSetProgram, 0, 0);
}

// Puts the plug-in back to program 0 and the project's format, then switches it on. The rate and
// block size are dispatched directly, since SetSampleRate and SetBlockSize skip a value they
// already hold. Returns the plug-in's answer to the switch-on.
int32_t VSTPlugin::Reset() {
    BaseSuspend(1);  // the format is set while the plug-in is switched off
    Dispatch(vst::effSetProgram, 0, 0);
    ProjektInfo* pi = PluginMixerProject();
    Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100));
    Dispatch(vst::effSetBlockSize, 0, GetVstBlockSize());
    BuildProgramNameCache();
    const intptr_t r = Dispatch(vst::effMainsChanged, 0, 1);
    latencyCountdown = GetLatency();
    flags |= kPlugResumed;
    return static_cast<int32_t>(r);
}

void VSTPlugin::SetFormat(int32_t size, int32_t rate) {
    if (flags & kPlugReWire) return;
    // Switched off (when it runs) before the new format, switched on after it.
    BaseSuspend(1);
    // With the plug-in off, neither setter toggles it by itself (mode 0 asks for no switch-on), so
    // one off/on pair covers both changes.
    SetBlockSize(size, 0);
    SetSampleRate(rate);
    Dispatch(vst::effMainsChanged, 0, 1);
    latencyCountdown = GetLatency();
    flags |= kPlugResumed;
}

// kPlugResumed mirrors the plug-in's on/off state: code that dispatches effMainsChanged with 1
// must raise it, or the switch-off is skipped here.
void VSTPlugin::BaseSuspend(int32_t onlyIfResumed) {
    if (flags & kPlugReWire) return;
    // A plug-in that is not switched on is not switched off again: plug-ins check
    // that a switch-off follows a switch-on.
    (void)onlyIfResumed;
    if (!(flags & kPlugResumed)) return;
    Dispatch(vst::effMainsChanged, 0, 0);
    flags &= ~kPlugResumed;
}

void VSTPlugin::Suspend(int32_t onlyIfResumed, int32_t) { BaseSuspend(onlyIfResumed); }
// Sends nothing by itself; the next DeliverMidiEvents puts the notes-off messages ahead of its
// events and lowers the flag.
void VSTPlugin::RequestAllNotesOff() { flags |= kPlugNotesOff; }
int32_t VSTPlugin::GetNumParams() { return effect ? effect->numParams : 0; }

// The caller's buffer must hold 64 bytes. The plug-in writes into a larger local buffer first,
// because it isn't told the size and may write a long name.
void VSTPlugin::GetParamName(int32_t index, char* text) {
    if (index < 0 || index >= GetNumParams()) {
        std::strcpy(text, "Out of Range");
        return;
    }
    char buf[256] = {};
    Dispatch(vst::effGetParamName, index, 0, buf);
    CopyText(text, 64, buf);
}

// Maps 0.0..1.0 to 0..65535 and truncates: 0.5 gives 32767. An index out of range gives -1.
int32_t VSTPlugin::GetParameter(int32_t index) {
    if (index < 0 || index >= GetNumParams()) return -1;
    return static_cast<int32_t>(GetParameterValue(index) * 65535.0);
}

// The buffer must hold 160 bytes, the limit FormatParameter writes to.
void VSTPlugin::GetParamDisplay(int32_t index, char* text) {
    if (index < 0 || index >= GetNumParams()) {
        std::strcpy(text, "Out of Range");
        return;
    }
    FormatParameter(index, text);
}

const char* VSTPlugin::GetName() { return displayName; }

bool VSTPlugin::CanBeAutomated(int32_t index) { return Dispatch(vst::effCanBeAutomated, index) != 0; }

bool VSTPlugin::FormatParameter(int32_t index, char* text) {
    if (!loaded) {
        std::strcpy(text, "Not loaded");
        return false;
    }
    if (index < 0 || index >= GetNumParams()) {
        std::strcpy(text, "NumParams Exeeded");
        return false;
    }
    char display[256] = {}, label[256] = {};
    Dispatch(vst::effGetParamDisplay, index, 0, display);
    Dispatch(vst::effGetParamLabel, index, 0, label);
    display[63] = label[63] = 0;
    std::snprintf(text, 160, "%.63s %.63s%s", display, label, CanBeAutomated(index) ? " (A)" : "");
    return true;
}

// Does not check the index; GetParameter does so before it calls. A missing plug-in or a faulting
// call reads as 0.
float VSTPlugin::GetParameterValue(int32_t index) {
    vst::Effect* e = effect;
    if (!e || !e->getParameter) return 0.0f;
    float v = 0.0f;
    if (!plat::vst::GuardedPluginCall([&] { v = e->getParameter(e, index); })) return 0.0f;
    return v;
}

// True means the value was handed to the plug-in; the outcome of the guarded call isn't reported.
bool VSTPlugin::SetParameterValue(int32_t index, float value) {
    vst::Effect* e = effect;
    if (!loaded || !e || index < 0 || index >= e->numParams || !e->setParameter) return false;
    plat::vst::GuardedPluginCall([&] { e->setParameter(e, index, value); });
    return true;
}

int32_t VSTPlugin::GetNumPrograms() { return effect ? effect->numPrograms : 0; }
int32_t VSTPlugin::GetProgram() { return loaded ? static_cast<int32_t>(Dispatch(vst::effGetProgram)) : 0; }

// Tries the indexed name with category -1, then with category 0, then the cache of
// BuildProgramNameCache, and last a fixed text. The buffer must hold 32 bytes.
void VSTPlugin::GetProgramName(int32_t index, char* text) {
    if (flags & kPlugReWire) {
        std::strcpy(text, "<Rewire>");
        return;
    }
    char buf[256] = {};
    Dispatch(vst::effGetProgramNameIndexed, index, -1, buf);
    if (!buf[0]) Dispatch(vst::effGetProgramNameIndexed, index, 0, buf);
    if (buf[0]) CopyText(text, 32, buf);
    else if (programNames && index >= 0 && index < programNameCount) CopyText(text, 32, programNames[index]);
    else std::strcpy(text, "<Default>");
}

// Mode 0 leaves a switched-off plug-in off; any other mode switches it on even when the size is
// unchanged. A running plug-in is interrupted only for a real change: from 512 to 1024 it goes
// off, takes the size and comes on again, while 512 to 512 leaves it alone.
void VSTPlugin::SetBlockSize(int32_t size, int32_t mode) {
    if (flags & kPlugReWire) return;
    bool resume = mode != 0 && !(flags & kPlugResumed);
    if (size != blockSize) {
        // A running plug-in is switched off for the change and on again after it.
        if (flags & kPlugResumed) {
            BaseSuspend(1);
            resume = true;
        }
        Dispatch(vst::effSetBlockSize, 0, size);
        if (mode > 1) resume = true;
    }
    blockSize = size;
    if (resume) {
        Dispatch(vst::effMainsChanged, 0, 1);
        // Read after the switch-on, as a plug-in may settle its delay only then.
        latencyCountdown = GetLatency();
        flags |= kPlugResumed;
    }
}

void VSTPlugin::SetSampleRate(int32_t rate) {
    if ((flags & kPlugReWire) || rate == sampleRate) return;
    // A running plug-in is switched off for the change and on again after it.
    const bool running = (flags & kPlugResumed) != 0;
    // BaseSuspend lowers kPlugResumed, so the running state has to be read before this call.
    BaseSuspend(1);
    Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    sampleRate = rate;
    if (running) {
        Dispatch(vst::effMainsChanged, 0, 1);
        latencyCountdown = GetLatency();
        flags |= kPlugResumed;
    }
}

int32_t VSTPlugin::GetLatency() const {
    if (flags & kPlugLatencyOverride) return latencyOverride;
    return effect ? effect->initialDelay : 0;
}
int32_t VSTPlugin::GetNumInputs() const { return effect ? effect->numInputs : 0; }
int32_t VSTPlugin::GetNumOutputs() const { return effect ? effect->numOutputs : 0; }
int32_t GetPluginNumOutputs(const VSTPlugin* plugin) { return plugin ? plugin->GetNumOutputs() : 0; }

// The VST 2 process call adds to what the output buffers already hold, so the caller must clear
// them first, as PrepareRenderBuffers does.
void VSTPlugin::Process(float** inputs, float** outputs, int32_t frames) {
    vst::Effect* e = effect;
    if (!e) return;
    if (e->process) plat::vst::GuardedPluginCall([&] { e->process(e, inputs, outputs, frames); });
    for (int32_t i = 0; i < e->numOutputs && outputs; ++i) FlushDenormals(outputs[i], frames, 1);
}

// Overwrites the outputs instead of adding to them. Without a processReplacing entry they stay as
// they were.
void VSTPlugin::ProcessReplacing(float** inputs, float** outputs, int32_t frames) {
    vst::Effect* e = effect;
    if (!e || !e->processReplacing) return;
    plat::vst::GuardedPluginCall([&] { e->processReplacing(e, inputs, outputs, frames); });
    for (int32_t i = 0; i < e->numOutputs && outputs; ++i) FlushDenormals(outputs[i], frames, 1);
}

// ---------------------------------------------------------------------------
// MIDI queue and delivery

// ---------------------------------------------------------------------------
// Live event blocks

PendingEventBlock* VSTPlugin::AddEventBlock(int32_t count, int32_t blockFlags, const LiveMidiEvent* events) {
    if (count < 0 || (count > 0 && !events)) return nullptr;
    std::lock_guard<std::mutex> lock(blocksLock_);
    // PlayEventBlocks only marks blocks as finished; they are freed here or in PurgeEventBlocks,
    // which keeps memory release out of playback.
    if (blocksFinished.exchange(false)) {
        for (PendingEventBlock* b = blocksHead_; b;) {
            PendingEventBlock* next = b->next;
            if (b->flags.load() & kEventBlockFinished) FreeEventBlock(b);
            b = next;
        }
    }
    // One allocation holds the block and its events. As it comes from malloc with placement new,
    // FreeEventBlock has to call the destructor and then free, not delete.
    const size_t bytes = sizeof(PendingEventBlock) + sizeof(LiveMidiEvent) * static_cast<size_t>(count);
    void* memory = std::malloc(bytes);
    if (!memory) return nullptr;
    auto* b = new (memory) PendingEventBlock{};
    // Only the loop bit is taken from the caller, so a block can't enter the list already marked
    // as finished.
    b->flags.store(blockFlags & kEventBlockLoop);
    b->count = count;
    b->readPosition = 0;
    if (count > 0) std::memcpy(b->Events(), events, sizeof(LiveMidiEvent) * static_cast<size_t>(count));
    b->prev = blocksTail_;
    if (blocksTail_) blocksTail_->next = b;
    else blocksHead_ = b;
    blocksTail_ = b;
    // The list keeps ownership. Once the block has finished, a later AddEventBlock or
    // PurgeEventBlocks frees it, and the returned pointer is then dead.
    return b;
}

void VSTPlugin::PurgeEventBlocks() {
    // Tested before the lock, so a call with nothing to free costs no locking. A block that
    // finishes after this exchange raises the flag again for the next purge.
    if (!blocksFinished.exchange(false)) return;
    std::lock_guard<std::mutex> lock(blocksLock_);
    for (PendingEventBlock* b = blocksHead_; b;) {
        PendingEventBlock* next = b->next;
        if (b->flags.load() & kEventBlockFinished) FreeEventBlock(b);
        b = next;
    }
}

// Unlinks a block (the caller holds the lock, or the plug-in goes) and frees it.
void VSTPlugin::FreeEventBlock(PendingEventBlock* b) {
    if (!b) return;
    if (b->prev) b->prev->next = b->next;
    else if (blocksHead_ == b) blocksHead_ = b->next;
    if (b->next) b->next->prev = b->prev;
    else if (blocksTail_ == b) blocksTail_ = b->prev;
    b->~PendingEventBlock();
    std::free(b);
}

void VSTPlugin::FreeAllEventBlocks() {
    std::lock_guard<std::mutex> lock(blocksLock_);
    while (blocksHead_) FreeEventBlock(blocksHead_);
}

int32_t VSTPlugin::PendingEventBlockCount() {
    // Finished blocks that haven't been freed yet are counted too.
    std::lock_guard<std::mutex> lock(blocksLock_);
    int32_t n = 0;
    for (PendingEventBlock* b = blocksHead_; b; b = b->next) ++n;
    return n;
}

namespace {
// Whether a live event is due at the play clock's elapsed time (0xFFFF fields match).
bool LiveEventDue(const LiveMidiEvent& e, int32_t elapsedMs) {
    // At 2500 ms (second 2, 500 ms) an event at 1 s 900 ms is due because its second has passed,
    // and one at 2 s 600 ms still waits. With any second allowed, only the milliseconds within the
    // current second are compared.
    const int32_t s = elapsedMs / 1000, ms = elapsedMs % 1000;
    if (e.seconds != kLiveAnyTime && e.seconds != s) return e.seconds < s;
    return e.milliseconds == kLiveAnyTime || e.milliseconds <= ms;
}
}  // namespace

void VSTPlugin::PlayEventBlocks(int32_t elapsedMs) {
    // Never waits for a thread that is adding or freeing blocks; the round is skipped instead.
    // Events missed this way are still due in the next round, since a second that has passed
    // counts as due.
    std::unique_lock<std::mutex> lock(blocksLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const bool discard = (flags & kPlugDiscardBlocks) != 0;
    // Lowered only once the lock is held, so a discard request survives a skipped round.
    flags &= ~kPlugDiscardBlocks;
    for (PendingEventBlock* b = blocksHead_; b; b = b->next) {
        if (b->flags.load() & kEventBlockFinished) continue;
        bool ended = discard;
        // A negative time sends nothing and ends no block; a discard still takes effect.
        if (!discard && elapsedMs >= 0) {
            const LiveMidiEvent* ev = b->Events();
            // Stops at the first event that isn't due, so a block's events must be in time order:
            // a later one can't overtake. A block with no events ends in its first round.
            while (b->readPosition < b->count && LiveEventDue(ev[b->readPosition], elapsedMs)) {
                const LiveMidiEvent& e = ev[b->readPosition++];
                // Queued raw, so the plug-in's channel and key filter does not apply, at the start
                // of the audio block (delta 0).
                QueueInstrumentMidiEvent(this, QueuedMidi{e.status, e.data1, e.data2}, 0, 1);
            }
            if (b->readPosition >= b->count) {
                if (b->flags.load() & kEventBlockLoop) b->readPosition = 0;
                else ended = true;
            }
        }
        if (ended) {
            // The block is marked before blocksFinished is raised, so whoever sees that flag and
            // takes the lock finds the marked block.
            b->flags.fetch_or(kEventBlockFinished);
            blocksFinished.store(true);
        }
    }
}

// Clears the whole record, deltaFrames included; a caller that needs another offset sets it
// afterwards.
void InitVstMidiEvent(vst::MidiEvent* r, const QueuedMidi& ev) {
    std::memset(r, 0, sizeof *r);
    r->type = 1;
    r->byteSize = 24;
    r->midiData[0] = ev.status;
    r->midiData[1] = ev.data1;
    r->midiData[2] = ev.data2;
}

void ClearMidiQueue(VSTPlugin* p, uint32_t blockStart) {
    if (!p || !p->queue) return;
    p->queue->mq_BlockStart = blockStart;
    p->queue->mq_List.numEvents = 0;
}

// Changes the event in place and returns false when it is to be dropped. The channel mask tests
// the incoming channel, before the output channel replaces it, and the key limit tests the key
// before transposing.
bool RouteMidiEvent(const PluginRoutingFilter& f, QueuedMidi& ev) {
    const uint8_t kind = ev.status & 0xF0;
    const bool note = kind == 0x80 || kind == 0x90;
    if (f.rf_ChannelMask != 0xFFFF && !(f.rf_ChannelMask & (1u << (ev.status & 0x0F)))) return false;
    // A positive limit keeps the keys from it upwards and a negative one the keys below it: 60
    // passes 60..127, -60 passes 0..59, 0 passes all. Controllers and other non-note events aren't
    // affected.
    if (note && f.rf_KeyLimit > 0 && ev.data1 < f.rf_KeyLimit) return false;
    if (note && f.rf_KeyLimit < 0 && ev.data1 >= -f.rf_KeyLimit) return false;
    if (f.rf_OutputChannel != 255) ev.status = static_cast<uint8_t>((ev.status & 0xF0) | (f.rf_OutputChannel & 0x0F));
    if (f.rf_Transpose != 0 && note) {
        // A key moved out of the MIDI range is dropped rather than wrapped.
        const int32_t key = ev.data1 + f.rf_Transpose;
        // For example key 120 transposed by 12 would be 132.
        if (key < 0 || key > 127) return false;
        ev.data1 = static_cast<uint8_t>(key);
    }
    return true;
}

// Keeps the queue in ascending deltaFrames. Dropped without notice are events beyond
// kMidiQueueSize, system messages (status 0xF0 and up) and, unless raw is set, those the filter
// rejects. The filter works on a copy, so the caller's event stays unchanged.
void QueueInstrumentMidiEvent(VSTPlugin* p, const QueuedMidi& event, int32_t deltaFrames, int32_t raw) {
    if (!p || !p->queue) return;
    PluginMidiQueue& q = *p->queue;
    int32_t n = q.mq_List.numEvents;
    if (n < 0 || n >= kMidiQueueSize || event.status >= 0xF0) return;
    QueuedMidi ev = event;
    if (!raw && !RouteMidiEvent(p->filter, ev)) return;
    // After every record with the same or a smaller delta; the later ones move up.
    int32_t i = n;
    // Events mostly arrive in order and are appended; the search runs only for a late one. With
    // deltas 0, 64, 64, 128 a new 64 goes to index 3, behind its equals, so events of the same
    // frame keep their order of arrival.
    if (n > 0 && q.mq_Events[n - 1].deltaFrames > deltaFrames) {
        int32_t lo = 0, hi = n;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (q.mq_Events[mid].deltaFrames > deltaFrames) hi = mid;
            else lo = mid + 1;
        }
        i = lo;
        std::memmove(&q.mq_Events[i + 1], &q.mq_Events[i], sizeof(vst::MidiEvent) * static_cast<size_t>(n - i));
    }
    InitVstMidiEvent(&q.mq_Events[i], ev);
    q.mq_Events[i].deltaFrames = deltaFrames;
    // The records moved by value, so the pointers before n are still right and only the newly used
    // slot needs its own.
    q.mq_List.events[n] = &q.mq_Events[n];
    q.mq_List.numEvents = n + 1;
}

// Hands a block's events to the plug-in, or just those of a sub-block, with any pending notes-off
// in front. The events given are not changed, so the same list can serve all sub-blocks of a
// block.
void VSTPlugin::DeliverMidiEvents(vst::Events* events, int32_t blockLength, int32_t subLength, int32_t subOffset) {
    const int32_t given = events ? events->numEvents : 0;
    const bool whole = subLength >= blockLength || subLength <= 0 || given <= 0;
    // Nothing to add and nothing to cut: the caller's list goes out without a copy.
    if (!(flags & (kPlugNotesOff | kPlugNotesOffByKey)) && whole && events) {
        Dispatch(vst::effProcessEvents, 0, 0, events);
        return;
    }
    vst::EventList<kMidiQueueSize>& list = queue->mq_LocalList;
    vst::MidiEvent* extra = queue->mq_Local;
    int32_t n = 0;
    auto add = [&](uint8_t s, uint8_t d1, uint8_t d2) {
        InitVstMidiEvent(&extra[n], {s, d1, d2});
        list.events[n] = &extra[n];
        ++n;
    };
    if (flags & kPlugNotesOffByKey) {
        // Notes-off by key replaces the plain request, so both flags are lowered.
        flags &= ~(kPlugNotesOffByKey | kPlugNotesOff);
        // An explicit note-off for 128 keys on 16 channels, 2048 events, as far as the queue size
        // allows.
        for (int c = 0; c < 16 && n < kMidiQueueSize; ++c)
            for (int k = 0; k < 128 && n < kMidiQueueSize; ++k) add(static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(k), 0);
    } else if (flags & kPlugNotesOff) {
        flags &= ~kPlugNotesOff;
        // Controller 123 is MIDI's "all notes off", sent once per channel.
        for (int c = 0; c < 16; ++c) add(static_cast<uint8_t>(0xB0 | c), 123, 0);
    }
    auto** src = reinterpret_cast<vst::MidiEvent**>(events ? events->events : nullptr);
    for (int32_t i = 0; i < given && n < kMidiQueueSize; ++i) {
        const vst::MidiEvent* ev = src[i];
        // For a sub-block of 256 frames at offset 512, events at 512..767 are taken and counted
        // from its start: 600 becomes 88.
        if (!whole && (ev->deltaFrames < subOffset || ev->deltaFrames >= subOffset + subLength)) continue;
        extra[n] = *ev;
        extra[n].deltaFrames = whole ? ev->deltaFrames : ev->deltaFrames - subOffset;
        list.events[n] = &extra[n];
        ++n;
    }
    list.numEvents = n;
    list.reserved = 0;
    Dispatch(vst::effProcessEvents, 0, 0, &list);
}

// ---------------------------------------------------------------------------
// Kinds

VSTFX::VSTFX() { CopyText(shortName, sizeof shortName, "Vst2 Fx"); }

VSTInstrument::VSTInstrument() {
    flags |= kPlugInstrument;
    CopyText(shortName, sizeof shortName, "VSTi");
}

VSTInstrument::~VSTInstrument() { FreeRenderBuffers(); }

int32_t VSTInstrument::Reset() { return VSTPlugin::Reset(); }

// With flushNotes the notes-off messages are delivered and one block is rendered, so that the
// plug-in processes them while it is still on. The sound of that block is not used.
void VSTInstrument::Suspend(int32_t onlyIfResumed, int32_t flushNotes) {
    if (onlyIfResumed && !(flags & kPlugResumed)) return;
    if (flushNotes) {
        flags |= kPlugNotesOff;
        DeliverMidiEvents(nullptr, -1, -1, 0);
        if (blockSize > 0) Render(blockSize, -1, 0, blockSize);
    }
    BaseSuspend(0);
}

void VSTInstrument::FreeRenderBuffers() {
    delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
}

// Pairs and slots count from 0 and are shown from 1: pair 1 in slot 0 reads "VSTi  1: Name ( 3 +
// 4)", and a negative slot leaves the number out. An odd last output forms no pair. The buffer
// must hold 128 bytes.
void VSTInstrument::GetOutputPairName(int32_t pair, char* text, int32_t slot) {
    if (!text) return;
    text[0] = 0;
    if (pair < 0 || pair >= GetPluginNumOutputs(this) / 2) return;
    if (slot < 0)
        std::snprintf(text, 128, "VSTi : %s (%2d +%2d)", GetName(), 2 * pair + 1, 2 * pair + 2);
    else
        std::snprintf(text, 128, "VSTi %2d: %s (%2d +%2d)", slot + 1, GetName(), 2 * pair + 1, 2 * pair + 2);
}

// One allocation holds the outputs first, then the inputs. For size 512 with two of each it has
// 2048 floats, and the inputs start at 1024 and 1536. The count is 64-bit so that the product
// can't overflow before the limit check. A large enough buffer is kept.
int32_t VSTInstrument::AllocRenderBuffers(int32_t size) {
    if (size <= 0) size = blockSize;
    const int32_t ins = GetNumInputs(), outs = GetNumOutputs();
    const int64_t need = static_cast<int64_t>(size) * (ins + outs);
    if (need <= 0 || need > (1 << 28)) return 0;
    if (buffer_ && capacity_ < need) FreeRenderBuffers();
    if (!buffer_) {
        buffer_ = new (std::nothrow) float[static_cast<size_t>(need)]();
        if (!buffer_) return 0;
        capacity_ = static_cast<int32_t>(need);
    }
    std::fill(std::begin(inputs_), std::end(inputs_), nullptr);
    for (int32_t i = 0; i < ins && i < 256; ++i) {
        inputs_[i] = buffer_ + static_cast<size_t>(size) * (outs + i);
        // The instrument gets silence on its inputs.
        std::fill(inputs_[i], inputs_[i] + size, 0.0f);
    }
    return 1;
}

int32_t VSTInstrument::PrepareRenderBuffers(int32_t frames, int32_t size) {
    if (frames > 0) {
        // The size must reach at least frames: outputs are spaced by frames but inputs by size, so
        // a smaller size would let the outputs run into the inputs.
        if (size == 0 && blockSize == 0) size = frames;
        if (size < frames) size = frames;
        if (!AllocRenderBuffers(size)) return 0;
    }
    const int32_t ins = GetNumInputs(), outs = GetNumOutputs();
    // The pointer tables hold 256 entries, hence the channel limit. The capacity is tested again
    // because a call without frames skips the allocation.
    if (outs > 256 || ins > 256 || !buffer_ ||
        capacity_ < static_cast<int64_t>(std::max(frames, 0)) * (outs + ins))
        return 0;
    std::fill(std::begin(outputs_), std::end(outputs_), nullptr);
    if (frames <= 0) return 0;
    for (int32_t i = 0; i < outs; ++i) outputs_[i] = buffer_ + static_cast<size_t>(frames) * i;
    // Cleared for each block because Process adds to the outputs.
    std::fill(buffer_, buffer_ + static_cast<size_t>(frames) * outs, 0.0f);
    return 1;
}

// A block can be rendered in parts: the call with subOffset 0 prepares and clears the buffers, and
// the later parts write behind it into the same ones, so that call must come first. 1024 frames in
// parts of 256 take offsets 0, 256, 512 and 768. A negative subLength renders all frames.
int32_t VSTInstrument::Render(int32_t frames, int32_t subLength, int32_t subOffset, int32_t hint) {
    if (subOffset == 0 && !PrepareRenderBuffers(frames, hint)) return 0;
    int32_t n = frames;
    if (subLength >= 0 && frames >= subLength) n = subLength;
    if (n <= 0) return 1;
    float* outs[256];
    const int32_t o = std::min(GetNumOutputs(), 256);
    for (int32_t i = 0; i < o; ++i) outs[i] = outputs_[i] ? outputs_[i] + subOffset : nullptr;
    // The inputs aren't moved by subOffset, which makes no difference because they hold silence
    // throughout.
    Process(GetNumInputs() > 0 ? inputs_ : nullptr, outs, n);
    return 1;
}

// ---------------------------------------------------------------------------
// Host callback

VSTPlugin* FindPluginForCallback(vst::Effect* effect) {
    if (!effect) return nullptr;
    // While an opening plug-in has no descriptor stored, any descriptor is taken to be its own.
    if (g_opening && (g_opening->effect == effect || !g_opening->effect)) return g_opening;
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (VSTPlugin* p : g_live)
        if (p->effect == effect) return p;
    return nullptr;
}

void SetTimeInfoBlock(int32_t start, int32_t length, int32_t offset) {
    // An offset from 0 up only moves the position inside the current block; a negative one starts
    // a new block. A block at 1000 of length 512 ends at 1512, so a next block starting at 1512
    // counts as continuous and any other start as a transport change.
    if (offset >= 0) {
        g_blockOffset = offset;
        return;
    }
    g_previousEnd = g_blockEnd;
    g_blockOffset = 0;
    g_blockStart = start;
    g_blockEnd = start + length;
    BeginReWireBlock(start, length);
}

void EndTimeInfoBlock() { EndReWireBlock(); }

namespace {
// Parameter changes a plug-in reported from a thread of its own, waiting for the
// window thread, which alone writes the lanes the render thread reads.
struct PendingAutomation {
    vst::Effect* effect;
    int32_t parameter;
    float value;
};
std::mutex& PendingAutomationLock() {
    static std::mutex m;
    return m;
}
std::vector<PendingAutomation>& PendingAutomationList() {
    static std::vector<PendingAutomation> v;
    return v;
}

void RecordReportedParameter(vst::Effect* effect, int32_t parameter, float value) {
    // The plug-in the descriptor names in the mixed project (its track's slot), else
    // any open one.
    int32_t target = 0;
    ProjektInfo* pi = PluginMixerProject();
    SampleInfo* track = FindPluginTrack(pi, effect, &target);
    VSTPlugin* p = track ? GetTrackPlugin(pi, track, target) : nullptr;
    if (!p) p = FindPluginForCallback(effect);
    if (!p) return;
    // A parameter the plug-in changed goes into its track's lane while playing; armed
    // learning (or Ctrl+Alt held) gives the parameter a lane first.
    bool learn = (p->flags & kPlugLearn) != 0;
    // Armed learning lasts for one reported parameter.
    p->flags &= ~kPlugLearn;
    // The high bit means the key is down. GetKeyState reads the calling thread's keyboard state,
    // one more reason to come here on the window thread.
    learn = learn || ((plat::win::GetKeyState(plat::win::VK_CONTROL) & 0x8000) &&
                      (plat::win::GetKeyState(plat::win::VK_MENU) & 0x8000));
    RecordParameterAutomation(pi, p, parameter, value, learn);
}
}  // namespace

int32_t PendingParameterReports() {
    std::lock_guard<std::mutex> lock(PendingAutomationLock());
    return static_cast<int32_t>(PendingAutomationList().size());
}

void HandlePluginIdleMessage(vst::Effect* effect, int32_t kind) {
    if (kind == kPluginAutomationKind) {
        std::vector<PendingAutomation> taken;
        {
            std::lock_guard<std::mutex> lock(PendingAutomationLock());
            // Swapped out under the lock and recorded without it, so plug-in threads can go on
            // reporting meanwhile. The whole list is taken, whichever plug-in the message names.
            taken.swap(PendingAutomationList());
        }
        for (const PendingAutomation& a : taken) RecordReportedParameter(a.effect, a.parameter, a.value);
        return;
    }
    if (kind != 3 && kind != 14) return;
    // Looked up again, since the plug-in may have closed between the posting of the message and
    // its arrival.
    if (VSTPlugin* p = FindPluginForCallback(effect)) p->Dispatch(vst::effIdle);
}

namespace {
// Quarter notes from the project start at a position, and the start of its bar, by
// the tempo map.
void QuarterPosition(ProjektInfo* pi, double position, double rate, double* quarters, double* barStart) {
    // The marker search takes a 32-bit position, so a larger one is held at the maximum before the
    // cast.
    const MarkerListEntry* m = pi ? FindTempoMarker(pi, static_cast<int32_t>(std::min(position, 2147483647.0))) : nullptr;
    const double tempo = m && m->mle_Tempo > 0 ? m->mle_Tempo : (pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0);
    const double from = m ? m->mle_Start : 0.0;
    const double q0 = m ? m->mle_Quarters : 0.0;
    // At 120 BPM and 44100 Hz, position 110250 without an earlier marker is 2.5 seconds, 5
    // quarters. In 4/4 that is 1.25 bars, so the bar starts at quarter 4.
    const double q = q0 + tempo * (position - from) / 60.0 / rate;
    int32_t num = m ? m->mle_Value1 : (pi ? pi->pi_MeterNumerator : 4);
    int32_t den = m ? m->mle_Value2 : (pi ? pi->pi_MeterDenominator : 4);
    if (num <= 0 || den <= 0) num = den = 4;
    // Bar length in quarters: 4 for 4/4, 3 for 6/8.
    const double perBar = 4.0 * num / den;
    const double measures = (m ? m->mle_Measure : 0.0) + (q - q0) / perBar;
    *quarters = q;
    *barStart = q0 + (std::floor(measures) - (m ? m->mle_Measure : 0.0)) * perBar;
}

// Returns the address of this thread's record, which the next query on the same thread overwrites.
// Sample position and rate are filled in for any mask; the other values only when asked for, with
// their flag set to show it.
intptr_t AnswerTimeInfo(vst::Effect* effect, int32_t mask) {
    vst::TimeInfo& t = g_timeInfo;
    std::memset(&t, 0, sizeof t);
    ProjektInfo* pi = PluginMixerProject();
    // Added in 64 bits, since start plus offset may pass the 32-bit range.
    t.samplePos = static_cast<double>(static_cast<int64_t>(g_blockStart) + g_blockOffset);
    // An instrument played live from the driver's switch runs on its own position.
    if (const VSTPlugin* p = FindPluginForCallback(effect);
        p && (p->flags & (kPlugInstrument | kPlugLive)) == (kPlugInstrument | kPlugLive)) {
        const int64_t own = static_cast<const VSTInstrument*>(p)->live.sampleCountNow;
        // A negative own position leaves the song position in place.
        if (own >= 0) t.samplePos = static_cast<double>(own);
    }
    t.sampleRate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100.0;
    const double tempo = pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
    if (mask & vst::kTimeNanosValid) {
        // The tick count is in milliseconds, so the value moves in steps of at least a million
        // nanoseconds.
        t.nanoSeconds = static_cast<double>(plat::os::GetTickCount()) * 1000000.0;
        t.flags |= vst::kTimeNanosValid;
    }
    if (mask & (vst::kTimePpqValid | vst::kTimeBarsValid)) {
        double q = 0, bar = 0;
        QuarterPosition(pi, t.samplePos, t.sampleRate, &q, &bar);
        if (mask & vst::kTimePpqValid) {
            t.ppqPos = q;
            t.flags |= vst::kTimePpqValid;
        }
        if (mask & vst::kTimeBarsValid) {
            t.barStartPos = bar;
            t.flags |= vst::kTimeBarsValid;
        }
    }
    if (mask & vst::kTimeTempoValid) {
        t.tempo = tempo;
        t.flags |= vst::kTimeTempoValid;
    }
    if (mask & vst::kTimeSigValid) {
        t.timeSigNumerator = pi && pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
        t.timeSigDenominator = pi && pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
        t.flags |= vst::kTimeSigValid;
    }
    if (g_blockStart != g_previousEnd) t.flags |= vst::kTimeTransportChanged;
    if (PlaybackActive || OfflineMixdownRunning) t.flags |= vst::kTimePlaying;
    return reinterpret_cast<intptr_t>(&t);
}
}  // namespace

intptr_t AudioMasterCallback(vst::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case vst::audioMasterAutomate: {
        if (IsMainThread()) {
            RecordReportedParameter(effect, index, opt);
            return 0;
        }
        // Reported from the plug-in's own thread (or inside its processing): the lane
        // is written on the window thread.
        bool first;
        {
            std::lock_guard<std::mutex> lock(PendingAutomationLock());
            first = PendingAutomationList().empty();
            PendingAutomationList().push_back({effect, index, opt});
        }
        // Only the first report in an empty list posts a message, as its handler takes all that
        // have gathered by then. The emptiness test and the push share one lock; otherwise a
        // report could slip in between and wait without a message.
        if (first) PostMainFrameMessage(kPluginIdleMessage, reinterpret_cast<uintptr_t>(effect), kPluginAutomationKind);
        return 0;
    }
    case vst::audioMasterVersion: return 2200;
    case vst::audioMasterIdle:
        // The main frame sends effIdle from its own thread (HandlePluginIdleMessage).
        PostMainFrameMessage(kPluginIdleMessage, reinterpret_cast<uintptr_t>(effect), 3);
        return 1;
    case vst::audioMasterGetTime: return AnswerTimeInfo(effect, static_cast<int32_t>(value));
    case vst::audioMasterWantMidi: return 1;
    case vst::audioMasterTempoAt: {
        ProjektInfo* pi = PluginMixerProject();
        // In units of 1/10000 BPM, so 120 BPM gives 1200000. The position the plug-in asks about
        // is not used.
        return pi ? static_cast<intptr_t>((pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0) * 10000.0) : 1200000;
    }
    case vst::audioMasterNeedIdle:
        if (VSTPlugin* p = FindPluginForCallback(effect)) p->flags |= kPlugWantsIdle;
        return 1;
    case vst::audioMasterSizeWindow:
        // Asked from the plug-in's editor code, which runs on the window thread.
        if (VSTPlugin* p = FindPluginForCallback(effect)) ResizePluginEditor(p, index, static_cast<int32_t>(value));
        return 0;
    case vst::audioMasterGetSampleRate: {
        ProjektInfo* pi = PluginMixerProject();
        return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    }
    case vst::audioMasterGetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Brenk");
        return 1;
    case vst::audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Qorvane");
        return 1;
    case vst::audioMasterGetVendorVersion: return 8000;
    case vst::audioMasterCanDo: {
        if (!ptr) return 0;
        static const char* const kCan[] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                           "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                           "sizeWindow",       "supplyIdle"};
        // Exact, case-sensitive match; any other text gets 0.
        for (const char* c : kCan)
            if (std::strcmp(c, static_cast<const char*>(ptr)) == 0) return 1;
        return 0;
    }
    case vst::audioMasterGetLanguage: return g_settings.german ? 2 : 1;
    case vst::audioMasterUpdateDisplay:
        PostMainFrameMessage(kPluginIdleMessage, reinterpret_cast<uintptr_t>(effect), 3);
        return 1;
    default: return 0;
    }
}
