// The input half of the device layer: wave-in calls, the driver callback and
// its 32-entry queue, the time-critical wave-in thread that copies device
// buffers into the units' record buffers, and the record fill buffers with
// their overflow buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/GuardedCall.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/os/system/System.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Thread.h"

namespace pa = plat::audio;

// DLLwaveInClose sets this just before it closes the driver handle, and WaveInProc clears it when
// the close message arrives.
int32_t InputClosePending = 0;
// AbortRecording raises both flags together after it has dropped the overflow data.
int32_t RecordAbortRequested = 0;
int32_t RecordAbortRecording = 0;

// When this sets `handled`, it has dealt with the open itself: DLLwaveInOpen returns its result
// and skips the driver open, the thread start and the queueing of device buffers.
MMRESULT SharedInputOpen(AudioInUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                         uint32_t flags, bool* handled);

namespace {

constexpr int kQueueSize = 32;
// Limits in bytes for overflow data, summed over the units. Above 8 MiB each new overflow buffer
// must first pass the memory checks in IO_GetRecordFillBuffer; at 64 MiB recording is aborted. The
// 64 MiB value also serves as the least free page file those checks accept.
constexpr int64_t kOverflowCheck = 8388608, kOverflowLimit = 67108864;

// Holds plain pointers without ownership. The header lies in the unit's device block, so entries
// must leave the queue when that block is freed, which DLLwaveInClose takes care of.
struct QueueEntry {
    AudioInUnit* unit;
    WaveHeader* header;
};

// One instance serves the input units together. queueLock guards the queue and its count, while
// overflowTotal changes under the device-layer lock. Where both locks are held, the device-layer
// lock is taken first; the reverse order could deadlock with the wave-in thread.
struct WaveInThreadState {
    plat::os::CriticalSection queueLock;  // WaveInQueueLock
    QueueEntry queue[kQueueSize];
    int32_t count = 0;
    plat::os::Thread* thread = nullptr;
    plat::os::Event* work = nullptr;  // auto-reset
    // Stays signalled while the thread waits for work, so a waiter passes at once when nothing is
    // being handled.
    plat::os::Event* idle = nullptr;  // manual-reset
    volatile int32_t stop = 0;
    // Goes up when a device buffer is given to the driver and down in WaveInProc when it comes
    // back. It is not kept per unit.
    int32_t inDriver = 0;
    int64_t overflowTotal = 0;
};

WaveInThreadState& W() {
    static WaveInThreadState s;
    return s;
}

// A unit that has been stopped or reset no longer counts as running although its state may still
// be AOU_STARTED. The thread and the callback both decide by this.
bool Running(const AudioInUnit* u) { return u->ru_State == AOU_STARTED && !(u->ru_Flags & (AIU_STOPPED | AIU_RESET)); }

WaveHeader* DeviceHeader(AudioInUnit* u, int i) {
    return u->ru_DeviceBlock ? reinterpret_cast<WaveHeader*>(u->ru_DeviceBlock) + i : nullptr;
}

// Layout of the block: the headers, 8 bytes of which the first 4 hold the buffer length, then the
// sample data. Allocation and release both use this formula, so a change to the layout must be
// made here and in QueueWaveInDeviceBuffers together.
int64_t DeviceBlockBytes(int32_t length) {
    return static_cast<int64_t>(sizeof(WaveHeader)) * kDeviceInBuffers + 8 + static_cast<int64_t>(length) * kDeviceInBuffers;
}

// The size to release is worked out from ru_DeviceBufferBytes, so that field may be cleared only
// after the block has been freed.
void FreeDeviceBlock(AudioInUnit* u) {
    if (!u->ru_DeviceBlock) return;
    MyGlobalFree(u->ru_DeviceBlock, DeviceBlockBytes(u->ru_DeviceBufferBytes), 13);
    u->ru_DeviceBlock = nullptr;
    u->ru_DeviceBufferBytes = 0;
}

// Posts a heap copy, because the message is handled after the caller's string is gone. Once the
// post succeeds the copy belongs to the receiver; if it fails, the copy is deleted here.
void PostPaneText(const std::string& text, uintptr_t kind) {
    AppHooks& h = GetAppHooks();
    if (!h.postToMainWindow) return;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (!h.postToMainWindow(WM_STATUS_TEXT, kind, reinterpret_cast<intptr_t>(copy))) delete[] copy;
}

void ClearSyncState(bool startedBySync) {
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    h.syncOutputRunning = 0;
    h.syncRecording = 0;
    if (startedBySync) h.syncInputStartedBySync = 0;
}

// Without the hook the answer is no, and then no overflow buffers are created.
bool RecordingActive() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.recordingActive && h.recordingActive();
}

// The same sum is charged to overflowTotal at allocation and taken off at release, so
// ru_BufferBytes must not change while the unit still has overflow buffers.
int64_t OverflowBytes(const AudioInUnit* u) { return static_cast<int64_t>(sizeof(OverflowBuffer)) + u->ru_BufferBytes; }

// If RemoveNode reports that nothing was removed, the buffer is neither freed nor subtracted,
// which keeps the total in step with the list. Callers hold the device-layer lock.
void FreeOverflow(AudioInUnit* u, OverflowBuffer* ob) {
    if (!RemoveNode(&ob->node, &u->ru_OverflowCount)) return;
    W().overflowTotal -= OverflowBytes(u);
    MyGlobalFree(ob, OverflowBytes(u), 13);
}

void FreeAllOverflow(AudioInUnit* u) {
    while (OverflowBuffer* ob = HeadOf<OverflowBuffer>(&u->ru_OverflowList)) FreeOverflow(u, ob);
    u->ru_CurrentOverflow = nullptr;
    // A fill index of 10 means that an overflow buffer is being filled. With the buffers gone it
    // must fall back to -1, or the index would refer to a freed buffer.
    if (u->ru_FillIndex == 10) u->ru_FillIndex = -1;
}

// Hands a filled record buffer to the unit's window.
void PostRecordBuffer(AudioInUnit* u, int32_t index, int32_t bytes) {
    WaveHeader* h = u->ru_Headers[index];
    if (!h) return;
    // The header gets the state a wave-in driver leaves behind: done, no longer queued, and the
    // byte count set. The window can then handle MM_WIM_DATA as if the device had filled this
    // buffer directly.
    h->dwFlags = (h->dwFlags & ~pa::WHDR_INQUEUE) | pa::WHDR_DONE;
    h->dwBytesRecorded = static_cast<uint32_t>(bytes);
    DeviceLayerHooks& hooks = GetDeviceLayerHooks();
    if (hooks.postWindowMessage)
        hooks.postWindowMessage(u->ru_Window, pa::MM_WIM_DATA, u->ru_DeviceHandle, reinterpret_cast<intptr_t>(h));
}

// Reports the device position in samples to the sync code, for the primary unit in sync mode. It
// runs before the full buffer is posted to the window.
void SyncUpdate(AudioInUnit* u) {
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (!u->ru_Primary || !h.syncModeSet || !h.syncModeSet() || !h.syncInputBlockDone) return;
    MmTime t{pa::TIME_SAMPLES, 0};
    DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t);
    h.syncInputBlockDone(u, t.value);
}

// Frees the overflow data of all units, not just the one that ran short, because they share one
// total. Runs under the device-layer lock held by IO_GetRecordFillBuffer. The log gives the total
// in KB, so 67108864 bytes appear as 65536.
void AbortRecording(int64_t total) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "IO_GetRecordFillBuffer - Abort Recording, No Memory for OverflowBuffer, RecordOverflowMemSize: %d KB",
                  static_cast<int>(total / 1024));
    WriteCrashLog(text, false);
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) FreeAllOverflow(&units[i]);
    W().overflowTotal = 0;
    RecordAbortRequested = 1;
    RecordAbortRecording = 1;
}

// Device blocks and record buffers differ in size, so one block may be spread over several record
// buffers. With 8192 bytes recorded and 3000 free, the first round copies 3000 and completes that
// buffer, and the next round asks for a new one for the remaining 5192. If no buffer can be had,
// the rest of the block is dropped.
void CopyIntoRecordBuffers(AudioInUnit* u, WaveHeader* h) {
    const auto* data = reinterpret_cast<const uint8_t*>(h->lpData);
    int32_t left = static_cast<int32_t>(h->dwBytesRecorded);
    DeviceLayerHooks& hooks = GetDeviceLayerHooks();
    if (hooks.meterRecordBuffer) hooks.meterRecordBuffer(u, data, left);
    while (left > 0) {
        int32_t free = 0;
        uint8_t* fill = IO_GetRecordFillBuffer(u, &free);
        if (!fill || free <= 0) break;
        const int32_t n = std::min(left, free);
        std::memcpy(fill, data, static_cast<size_t>(n));
        IO_ReturnRecordFillBuffer(u, fill, n);
        data += n;
        left -= n;
    }
}

// Sleeps until WaveInProc signals work, then empties the queue. The work event is auto-reset and
// one signal may stand for several entries, so the inner loop runs until the count is 0 rather
// than taking one entry per signal.
void WaveInThreadBody() {
    WaveInThreadState& s = W();
    while (!s.stop) {
        s.idle->Set();
        s.work->Wait();
        s.idle->Reset();
        // StopWaveInThread raises stop before it signals work, so this wake-up may carry no buffer
        // at all.
        if (s.stop) break;
        for (;;) {
            // The device-layer lock is taken before the entry leaves the queue: a close
            // (which holds it) frees the unit's headers and drops its queued entries, so
            // an entry taken out before the close would point into freed memory.
            plat::os::CsLock lk(DeviceLayerLock());
            QueueEntry e{};
            {
                plat::os::CsLock q(s.queueLock);
                if (s.count == 0) break;
                // Entries are taken from the front and the rest move down, so blocks are copied in
                // the order in which the driver returned them.
                e = s.queue[0];
                std::memmove(s.queue, s.queue + 1, sizeof(QueueEntry) * static_cast<size_t>(s.count - 1));
                --s.count;
            }
            AudioInUnit* u = e.unit;
            WaveHeader* h = e.header;
            // The buffer a stop hands back holds what was recorded before the stop: it
            // is taken like any other; after a reset nothing is taken.
            const bool stoppedWithData = u->ru_State == AOU_STARTED && (u->ru_Flags & AIU_STOPPED) &&
                                         !(u->ru_Flags & AIU_RESET) && h->dwBytesRecorded > 0;
            if ((!Running(u) && !stoppedWithData) || s.stop) {
                // A buffer of a stopped or reset unit is not given back to the driver. This is how
                // the driver runs out of buffers before a close.
                pa::WaveInUnprepareHeader(u->ru_DeviceHandle, h, sizeof(WaveHeader));
                continue;
            }
            GuardedCall("wave-in thread", [&] {
                if (u->ru_Flags & AIU_SHARED_OPEN) DistributeSharedInput(u, h);
                else CopyIntoRecordBuffers(u, h);
            });
            // The header must look unused before it goes back. A leftover byte count could pass
            // for data at a later stop, and a leftover done flag would be counted as backlog by
            // WaveInProc.
            h->dwBytesRecorded = 0;
            h->dwFlags &= ~pa::WHDR_DONE;
            h->dwLoops = 0;
            // Counted before the call, since the callback can return the buffer and lower the
            // count before WaveInAddBuffer comes back.
            ++s.inDriver;
            pa::WaveInAddBuffer(u->ru_DeviceHandle, h, sizeof(WaveHeader));
        }
    }
    // Releases waiters in WaitForIdle when the thread ends.
    s.idle->Set();
}

// Waits (at most `ms`) until the thread has taken every queued device buffer: it
// takes and handles each under the device-layer lock, so an empty queue seen under
// that lock means nothing is in hand either.
void WaitForQueueDrained(uint32_t ms) {
    WaveInThreadState& s = W();
    // Without a running thread nobody would empty the queue, so waiting would only use up the time
    // limit.
    if (!s.thread || !s.thread->Running()) return;
    const uint32_t start = plat::os::GetTickCount();
    for (;;) {
        {
            plat::os::CsLock lk(DeviceLayerLock());
            plat::os::CsLock q(s.queueLock);
            if (s.count == 0) return;
        }
        // The unsigned difference stays right when the tick count wraps around to 0.
        if (plat::os::GetTickCount() - start >= ms) return;
        // Both locks are released by now; the thread needs them to take the next entry.
        plat::os::Sleep(1);
    }
}

// Must be called without the device-layer lock: the thread takes that lock for each entry and
// could not become idle while the caller held it.
void WaitForIdle(uint32_t ms) {
    WaveInThreadState& s = W();
    if (s.thread && s.thread->Running() && s.idle) s.idle->Wait(ms);
}

}  // namespace

int64_t RecordOverflowBytes() { return W().overflowTotal; }
int32_t DeviceBuffersInDriver() { return W().inDriver; }

// Runs at each normal device open. Existing events and a running thread are kept; the events are
// created before the thread starts because its body uses them at once.
void StartWaveInThread() {
    WaveInThreadState& s = W();
    s.stop = 0;
    if (!s.work) s.work = new plat::os::Event(false, false);
    if (!s.idle) s.idle = new plat::os::Event(true, false);
    if (!s.thread || !s.thread->Running()) {
        delete s.thread;
        s.thread = new plat::os::Thread();
        s.thread->Start(WaveInThreadBody, "wave-in");
        s.thread->SetPriority(plat::os::Priority::TimeCritical);
    }
    plat::os::CsLock lk(s.queueLock);
    s.count = 0;
}

void StopWaveInThread() {
    WaveInThreadState& s = W();
    if (s.thread) {
        s.stop = 1;
        if (s.work) s.work->Set();
        s.thread->Join();
        delete s.thread;
        s.thread = nullptr;
        // Cleared again so that the thread can be started later.
        s.stop = 0;
    }
    // Input units untouched since the start are all closed.
    AudioInUnit* units = AudioInUnitsUntouched() ? nullptr : GetAudioInUnits();
    if (units && !RecordingActive())
        for (int i = 0; i < kMaxUnits; ++i)
            if (units[i].ru_DeviceHandle) DLLwaveInStop(&units[i]);
    for (int i = 0; units && i < kMaxUnits; ++i) {
        AudioInUnit& u = units[i];
        if (!u.ru_DeviceHandle) continue;
        DLLwaveInStop(&u);
        DLLwaveInReset(&u);
        DLLwaveInClose(&u);
        // DLLwaveInClose leaves the handle as it was, so it is cleared here to mark the unit as
        // closed.
        u.ru_DeviceHandle = 0;
        u.ru_State = 0;
    }
    delete s.work;
    delete s.idle;
    s.work = s.idle = nullptr;
}

// Allocates the device buffers in one block and gives them to the driver. The length is 4096 bytes
// per channel, cut to whole frames: 24-bit stereo gives 8192, less a remainder of 2 for 6-byte
// frames, so 8190. Returns 0 for missing arguments or memory.
int QueueWaveInDeviceBuffers(AudioInUnit* unit, uint32_t handle, const WaveFormat* format) {
    if (!unit || !format) return 0;
    int32_t length = format->nChannels * 4096;
    if (format->nBlockAlign) length -= length % format->nBlockAlign;  // whole frames
    // A block of the right length is kept and its buffers are not queued a second time.
    if (unit->ru_DeviceBlock && unit->ru_DeviceBufferBytes == length) return 1;
    FreeDeviceBlock(unit);
    auto* block = static_cast<uint8_t*>(MyGlobalAlloc(DeviceBlockBytes(length), 13));
    if (!block) return 0;
    unit->ru_DeviceBlock = block;
    unit->ru_DeviceBufferBytes = length;
    std::memcpy(block + sizeof(WaveHeader) * kDeviceInBuffers, &length, 4);
    uint8_t* data = block + sizeof(WaveHeader) * kDeviceInBuffers + 8;
    for (int i = 0; i < kDeviceInBuffers; ++i) {
        WaveHeader* h = DeviceHeader(unit, i);
        *h = WaveHeader{};
        h->lpData = reinterpret_cast<char*>(data + static_cast<size_t>(i) * length);
        h->dwBufferLength = static_cast<uint32_t>(length);
        h->dwUser = static_cast<uintptr_t>(i);
        // A header the driver refuses is skipped and the unit goes on with the others; the
        // function still returns 1.
        if (pa::WaveInPrepareHeader(handle, h, sizeof(WaveHeader)) != pa::MMSYSERR_NOERROR) continue;
        // Counted first and taken back on failure, because the callback may already lower the
        // count during the add.
        ++W().inDriver;
        if (pa::WaveInAddBuffer(handle, h, sizeof(WaveHeader)) != pa::MMSYSERR_NOERROR) --W().inDriver;
    }
    return 1;
}

// Tries three ways in turn: ASIO mode, unless queryMme asks for the wave-in driver; a shared open;
// and a normal driver open. Just the last one starts the thread and queues device buffers. With
// WAVE_FORMAT_QUERY the normal path ends after the driver's answer and leaves the unit unchanged.
MMRESULT DLLwaveInOpen(AudioInUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                       uint32_t flags, int queryMme) {
    if (!format) return pa::MMSYSERR_INVALPARAM;
    if (IsAsioMode() && !queryMme) {
        DeviceLayerHooks& h = GetDeviceLayerHooks();
        if (!h.asioCheckOpen || !h.asioCheckOpen(1)) {
            LeaveAsioMode();
            return static_cast<MMRESULT>(-1);
        }
        if (h.asioGetSampleRate && h.asioSetSampleRate &&
            h.asioGetSampleRate() != static_cast<int32_t>(format->nSamplesPerSec))
            h.asioSetSampleRate(static_cast<int32_t>(format->nSamplesPerSec));
        // Handle 1 stands for a unit without a wave-in handle of its own. Stop, reset and close
        // test for it, so such a unit does not reach the driver even after ASIO mode has been
        // left.
        if (handle) *handle = 1;
        if (unit) ResetRecordFillState(unit);
        return pa::MMSYSERR_NOERROR;
    }
    uint32_t h = 0;
    MMRESULT r;
    {
        plat::os::CsLock lk(DeviceLayerLock());
        bool handled = false;
        r = 0;
        if (unit) r = SharedInputOpen(unit, &h, device, format, flags, &handled);
        if (handled) {
            if (handle) *handle = h;
            if (r == pa::MMSYSERR_NOERROR && unit && !(flags & pa::WAVE_FORMAT_QUERY)) ResetRecordFillState(unit);
            return r;
        }
        const uint32_t openFlags = flags | pa::CALLBACK_FUNCTION;
        // Any value other than success will do here: it makes the plain open below run when the
        // extensible format is not tried.
        r = 1;
        if (GetEngineSettings().Flags4 & 0x4000u) {
            WaveFormat x = *format;
            x.wFormatTag = pa::WAVE_FORMAT_EXTENSIBLE;
            // 22 is the size of the fields that WAVEFORMATEXTENSIBLE adds after the basic format.
            x.cbSize = 22;
            x.wValidBitsPerSample = format->wBitsPerSample;
            // Speaker masks: 4 is front centre for mono, 3 is front left plus front right for
            // other channel counts.
            x.dwChannelMask = format->nChannels == 1 ? 4 : 3;
            x.SubFormat = pa::KSDATAFORMAT_SUBTYPE_PCM;
            r = pa::WaveInOpen(&h, static_cast<uint32_t>(device), &x, WaveInProc, reinterpret_cast<uintptr_t>(unit),
                               openFlags);
        }
        // Also the fallback when the driver refused the extensible form.
        if (r != pa::MMSYSERR_NOERROR)
            r = pa::WaveInOpen(&h, static_cast<uint32_t>(device), format, WaveInProc,
                               reinterpret_cast<uintptr_t>(unit), openFlags);
    }
    if (r != pa::MMSYSERR_NOERROR || (flags & pa::WAVE_FORMAT_QUERY)) return r;
    if (handle) *handle = h;
    if (unit) {
        // The handle must be stored and the thread running before buffers are queued, because the
        // thread gives buffers back through ru_DeviceHandle. The fill state reset marks the record
        // buffers as unavailable, so they have to be added after the open.
        unit->ru_DeviceHandle = h;
        StartWaveInThread();
        QueueWaveInDeviceBuffers(unit, h, format);
        ResetRecordFillState(unit);
    }
    return r;
}

// Waits for the driver and the thread without holding the lock, then closes the device and drops
// the block and its queue entries under it. The wait must stay outside, since the thread needs the
// lock to finish.
MMRESULT DLLwaveInClose(AudioInUnit* unit) {
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode()) {
        GetAsioPlayState().recordRunning = 0;
        return pa::MMSYSERR_NOERROR;
    }
    if (unit->ru_DeviceHandle == 1) return pa::MMSYSERR_NOERROR;
    // Device buffers still in the driver come back through a reset; the thread drops them.
    for (int i = 0; i < 20 && W().inDriver > 0; ++i) {
        bool anyQueued = false;
        for (int k = 0; k < kDeviceInBuffers; ++k)
            if (WaveHeader* h = DeviceHeader(unit, k)) anyQueued |= (h->dwFlags & pa::WHDR_INQUEUE) != 0;
        // inDriver also counts buffers of other units, so the wait ends as soon as none of this
        // unit's headers is queued. At most it lasts 20 rounds of 50 ms, which is 1 s.
        if (!anyQueued) break;
        plat::os::Sleep(50);
    }
    WaitForIdle(1000);
    MMRESULT r = pa::MMSYSERR_NOERROR;
    {
        plat::os::CsLock lk(DeviceLayerLock());
        AudioDeviceInfo* e = unit->ru_DeviceNumber >= 0 && unit->ru_DeviceNumber < kMaxDevices
                                 ? &GetDeviceTable(kWaveInTable)->dt_Devices[unit->ru_DeviceNumber]
                                 : nullptr;
        const bool shared = (unit->ru_Flags & AIU_SHARED_OPEN) && e && (e->adi_Split & (ADI_PAIR | ADI_MULTICHANNEL));
        if (shared) e->adi_Split &= ~ADI_SHARED;
        const bool master = (unit->ru_Flags & AIU_SHARED_MASTER) != 0;
        unit->ru_Flags &= ~(AIU_SHARED_WRITE | AIU_SHARED_MASTER | AIU_SHARED_OPEN);
        // Units sharing a device use one driver handle. The master closes it; the others just give
        // up their flags and their own block.
        if (!shared || master) {
            // Must be raised before the call, since the close message that clears it can arrive
            // during WaveInClose.
            InputClosePending = 1;
            r = pa::WaveInClose(unit->ru_DeviceHandle);
            // The driver refuses to close while it holds buffers; the reset makes it return them,
            // and the second close can then go through.
            if (r == pa::WAVERR_STILLPLAYING) {
                pa::WaveInReset(unit->ru_DeviceHandle);
                r = pa::WaveInClose(unit->ru_DeviceHandle);
            }
        }
        FreeDeviceBlock(unit);
        plat::os::CsLock q(W().queueLock);
        // Queue entries of this unit would point into the freed block.
        int32_t kept = 0;
        for (int32_t i = 0; i < W().count; ++i)
            if (W().queue[i].unit != unit) W().queue[kept++] = W().queue[i];
        W().count = kept;
        W().inDriver = 0;
    }
    return r;
}

// Devices numbered from RealInputDeviceCount() up are channel pairs of a real device. That device
// is started once, by the master, so the other units skip the driver call. In ASIO mode recording
// is switched on by AsioStartRecord instead.
MMRESULT DLLwaveInStart(AudioInUnit* unit, int flag) {
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (h.onSyncInputUnitStart) h.onSyncInputUnitStart(unit, flag);
    if (IsAsioMode()) return pa::MMSYSERR_NOERROR;
    const bool pair = unit->ru_DeviceNumber >= RealInputDeviceCount();
    if (!pair || (unit->ru_Flags & AIU_SHARED_MASTER)) {
        plat::os::CsLock lk(DeviceLayerLock());
        pa::WaveInStart(unit->ru_DeviceHandle);
    }
    return pa::MMSYSERR_NOERROR;
}

// First half of ending a recording; DLLwaveInReset follows and hands over what is left. In ASIO
// mode there is no device queue to wait for, so the partly filled record buffers are flushed here.
MMRESULT DLLwaveInStop(AudioInUnit* unit) {
    ClearSyncState(true);
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode()) {
        FlushRecordFillBuffers(unit);
        return pa::MMSYSERR_NOERROR;
    }
    if (unit->ru_DeviceHandle == 1) return pa::MMSYSERR_NOERROR;
    MMRESULT r;
    {
        plat::os::CsLock lk(DeviceLayerLock());
        // Set under the same lock as the driver call, so the thread sees the stop when it takes
        // the returned buffer and treats it as the last data.
        unit->ru_Flags |= AIU_STOPPED;
        r = pa::WaveInStop(unit->ru_DeviceHandle);
    }
    // The buffer the stop handed back reaches the record buffers before a reset can follow.
    WaitForQueueDrained(1000);
    return r;
}

MMRESULT DLLwaveInReset(AudioInUnit* unit) {
    ClearSyncState(true);
    if (!unit) return pa::MMSYSERR_INVALHANDLE;
    if (IsAsioMode()) {
        GetAsioPlayState().recordRunning = 0;
        return pa::MMSYSERR_NOERROR;
    }
    if (unit->ru_DeviceHandle == 1) return pa::MMSYSERR_NOERROR;
    MMRESULT r;
    {
        plat::os::CsLock lk(DeviceLayerLock());
        // From here on the thread copies no more data for this unit and just unprepares the
        // buffers the driver returns.
        unit->ru_Flags |= AIU_RESET;
        r = pa::WaveInReset(unit->ru_DeviceHandle);
    }
    WaitForIdle(1000);
    // Comes after the wait, so that data still being copied by the thread is in the record buffers
    // before they are handed over.
    FlushRecordFillBuffers(unit);
    return r;
}

// Record buffers are filled by copying and do not go to the driver, so their headers need no
// preparation. The device headers are prepared in QueueWaveInDeviceBuffers.
MMRESULT DLLwaveInPrepareHeader(AudioInUnit*, uint32_t, WaveHeader*) { return pa::MMSYSERR_NOERROR; }
MMRESULT DLLwaveInUnprepareHeader(AudioInUnit*, uint32_t, WaveHeader*) { return pa::MMSYSERR_NOERROR; }

// Finds the record buffer by its data pointer and gives it back for filling. An unknown pointer
// leaves the index at -1, which IO_AddRecordBuffer ignores, and the call still reports success.
MMRESULT DLLwaveInAddBuffer(AudioInUnit* unit, uint32_t, WaveHeader* header) {
    if (!unit || !header) return pa::MMSYSERR_INVALPARAM;
    int32_t index = -1;
    for (int32_t i = 0; i < unit->ru_BufferCount && i < kMaxUnitBuffers; ++i)
        if (reinterpret_cast<uint8_t*>(header->lpData) == unit->ru_Data[i]) index = i;
    IO_AddRecordBuffer(unit, index);
    return pa::MMSYSERR_NOERROR;
}

MMRESULT DLLwaveInGetPosition(AudioInUnit* unit, uint32_t handle, MmTime* time) {
    if (!unit || !time) return pa::MMSYSERR_INVALPARAM;
    if (IsAsioMode()) {
        DeviceLayerHooks& h = GetDeviceLayerHooks();
        const int64_t position = h.asioSwitchPosition ? h.asioSwitchPosition() : 0;
        time->wType = pa::TIME_SAMPLES;
        // Samples since the start of recording. The unsigned 32-bit subtraction stays right when
        // the position wraps.
        time->value = static_cast<uint32_t>(position) - static_cast<uint32_t>(GetAsioPlayState().recordStartPosition);
        return pa::MMSYSERR_NOERROR;
    }
    plat::os::CsLock lk(DeviceLayerLock());
    time->wType = pa::TIME_SAMPLES;
    const MMRESULT r = pa::WaveInGetPosition(handle, time, sizeof(MmTime));
    // A driver may answer in bytes although samples were asked for. With 16-bit stereo a frame has
    // 4 bytes, so 176400 bytes become 44100 samples. An unset frame size is taken as 4, which also
    // rules out a division by 0.
    if (r == pa::MMSYSERR_NOERROR && time->wType == pa::TIME_BYTES) {
        const int32_t frame = unit->ru_Channels * unit->ru_BytesPerSample;
        time->value /= static_cast<uint32_t>(frame > 0 ? frame : 4);
        time->wType = pa::TIME_SAMPLES;
    }
    return r;
}

// In ASIO mode a device is a pair of channels, so 8 inputs give 4 devices and an odd last channel
// is left out. If the driver cannot be opened, ASIO mode is left and the wave-in devices are
// counted.
int32_t DLLwaveInGetNumDevs() {
    if (IsAsioMode()) {
        DeviceLayerHooks& h = GetDeviceLayerHooks();
        if (h.asioCheckOpen && h.asioCheckOpen(0))
            return std::min<int32_t>(128, (h.asioInputChannels ? h.asioInputChannels() : 0) / 2);
        LeaveAsioMode();
    }
    return std::min<int32_t>(128, static_cast<int32_t>(pa::WaveInGetNumDevs()));
}

MMRESULT DLLwaveInGetDevCaps(int32_t device, WaveInCaps* caps) {
    if (!caps || device < 0) return pa::MMSYSERR_BADDEVICEID;
    const int32_t real = RealInputDeviceCount();
    if (device < real) return pa::WaveInGetDevCaps(static_cast<uint32_t>(device), caps);
    const AudioDeviceInfo& pair = GetDeviceTable(kWaveInTable)->dt_Devices[std::min(device, kMaxDevices - 1)];
    if (!(pair.adi_Split & ADI_PAIR)) return pa::MMSYSERR_BADDEVICEID;
    const MMRESULT r = pa::WaveInGetDevCaps(static_cast<uint32_t>(pair.adi_Linked), caps);
    if (r != pa::MMSYSERR_NOERROR) return r;
    // The linked device's own adi_Linked gives the number of its first pair, from which the
    // channel numbers follow. If that is 5, device 5 gets the suffix (3+4) and device 6 gets
    // (5+6).
    const int32_t first = GetDeviceTable(kWaveInTable)->dt_Devices[pair.adi_Linked].adi_Linked;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (%d+%d)", static_cast<int>((device - first) * 2 + 3),
                  static_cast<int>((device - first) * 2 + 4));
    std::string name = caps->szPname;
    // The device name is shortened rather than the suffix, which tells the pairs apart. With a
    // 32-byte field and a suffix of 6 characters, 25 characters remain for the name.
    const size_t room = sizeof caps->szPname - 1 - std::strlen(suffix);
    if (name.size() > room) name.resize(room);
    std::snprintf(caps->szPname, sizeof caps->szPname, "%s%s", name.c_str(), suffix);
    return r;
}

int AsioCheckOpenForRecord() {
    if (!IsAsioMode()) return 1;
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (h.asioCheckOpen && h.asioCheckOpen(1)) return 1;
    LeaveAsioMode();
    return 0;
}

// Up to 16 bits is accepted in ASIO mode; a wider format must match the width of the first input,
// taken as 32 without the hook, so 24 bits would then be refused. Outside ASIO mode the wave-in
// driver is asked.
MMRESULT QueryAsioInputFormat(AudioInUnit* unit, int32_t device, const WaveFormat* format) {
    if (!format) return pa::MMSYSERR_INVALPARAM;
    if (!IsAsioMode()) return DLLwaveInOpen(unit, nullptr, device, format, pa::WAVE_FORMAT_QUERY, 1);
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    if (!h.asioCheckOpen || !h.asioCheckOpen(1)) {
        LeaveAsioMode();
        return static_cast<MMRESULT>(-1);
    }
    if (format->wBitsPerSample <= 16) return pa::MMSYSERR_NOERROR;
    const int32_t width = h.asioFirstInputWidth ? h.asioFirstInputWidth() : 32;
    return format->wBitsPerSample == width ? pa::MMSYSERR_NOERROR : static_cast<MMRESULT>(-1);
}

int32_t SetAsioInputRate(int32_t rate, int report) { return SetAsioOutputRate(rate, report); }

void AsioStartRecord(ProjektInfo*, uint32_t flags) {
    if (!IsAsioMode()) return;
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    const int64_t position = h.asioSwitchPosition ? h.asioSwitchPosition() : 0;
    const int32_t frames = h.asioBufferFrames ? h.asioBufferFrames() : 0;
    plat::os::CsLock lk(DeviceLayerLock());
    AsioPlayState& s = GetAsioPlayState();
    // The start lies one buffer before the current position: at position 10240 with 512 frames per
    // buffer it is 9728. DLLwaveInGetPosition counts from here.
    s.recordStartPosition = position - frames;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) units[i].ru_ErrorCount = 0;
    // With bit 0x100 the start position and error counts are set, but recordRunning is left as it
    // is.
    if (!(flags & 0x100)) s.recordRunning = 1;
}

// Driver callback; `instance` is the unit pointer given at the open. It queues the buffer and
// leaves the copying to the thread. The code here takes just the queue lock, because stop and
// reset hold the device-layer lock while they make the driver return buffers.
void WaveInProc(uint32_t, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    if (message == pa::MM_WIM_CLOSE) {
        InputClosePending = 0;
        return;
    }
    if (message != pa::MM_WIM_DATA) return;
    WaveInThreadState& s = W();
    plat::os::InterlockedDecrement(&s.inDriver);
    auto* unit = reinterpret_cast<AudioInUnit*>(instance);
    if (!IsAudioInUnit(unit)) return;
    auto* header = reinterpret_cast<WaveHeader*>(param1);
    if (s.thread && s.work) {
        plat::os::CsLock lk(s.queueLock);
        if (s.count >= kQueueSize) {
            ++unit->ru_ErrorCount;
        } else {
            s.queue[s.count++] = QueueEntry{unit, header};
            s.work->Set();
        }
    }
    if (!RecordingActive() || !Running(unit) || !unit->ru_DeviceBlock) return;
    // Counts buffers the driver has filled and the thread has not yet given back. One is normal,
    // namely the buffer just reported; more means the thread is behind, and the status pane then
    // shows the backlog.
    int done = 0;
    for (int i = 0; i < kDeviceInBuffers; ++i)
        if (DeviceHeader(unit, i)->dwFlags & pa::WHDR_DONE) ++done;
    if (done <= 1) return;
    DeviceLayerHooks& hooks = GetDeviceLayerHooks();
    // All buffers with the device: data is lost unless the device waits for the next one.
    if (done == kDeviceInBuffers && !pa::WaveInWaitsForBuffers(unit->ru_DeviceHandle) && hooks.errorMarkerWanted &&
        hooks.errorMarkerWanted(unit)) {
        char name[32];
        std::snprintf(name, sizeof name, "E%ld", static_cast<long>(unit->ru_ErrorMarkerCounter++));
        if (hooks.addErrorMarker) {
            if (unit->ru_Project) hooks.addErrorMarker(unit->ru_Project, unit->ru_RecordPosition, name, 0x40);
            // The virtual project gets the same marker, moved by the unit's offset in it.
            if (unit->ru_VirtualProject)
                hooks.addErrorMarker(unit->ru_VirtualProject, unit->ru_RecordPosition + unit->ru_VirtualOffset, name,
                                     0x40);
        }
        // From 3 errors on, IO_GetRecordFillBuffer aborts recording once overflow data has passed
        // 8 MiB.
        ++unit->ru_ErrorCount;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Record Buf: %d/%d   Err: %d", done, kDeviceInBuffers,
                  static_cast<int>(unit->ru_ErrorCount));
    PostPaneText(text, 0x40001);
}

// ---------------------------------------------------------------------------
// Record fill buffers

void InitRecordFillState(AudioInUnit* unit) {
    if (!unit) return;
    // Fill state: ru_FillIndex is -1 for none, 10 for an overflow buffer, otherwise the record
    // buffer being filled. A ru_FillCount of -1 means the buffer is not available for filling; 0
    // or more is the number of bytes already in it.
    unit->ru_FillIndex = -1;
    unit->ru_CurrentOverflow = nullptr;
    unit->ru_Sequence = 0;
    for (int32_t& c : unit->ru_FillCount) c = -1;
    // Starts an empty list without freeing anything, so this suits a unit that holds no overflow
    // buffers. ResetRecordFillState is the one that releases them.
    InitListUnlocked(&unit->ru_OverflowList, &unit->ru_OverflowCount);
}

void ResetRecordFillState(AudioInUnit* unit) {
    if (!unit) return;
    plat::os::CsLock lk(DeviceLayerLock());
    // A null head means the list was not set up yet; it must be before it can be walked.
    if (unit->ru_OverflowList.head == nullptr) InitListUnlocked(&unit->ru_OverflowList, &unit->ru_OverflowCount);
    FreeAllOverflow(unit);
    unit->ru_FillIndex = -1;
    unit->ru_CurrentOverflow = nullptr;
    unit->ru_Sequence = 0;
    for (int32_t& c : unit->ru_FillCount) c = -1;
    // The shared total is worked out anew from the lists of all units instead of being adjusted.
    int64_t total = 0;
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        total += static_cast<int64_t>(units[i].ru_OverflowCount) * OverflowBytes(&units[i]);
    W().overflowTotal = total;
}

uint8_t* IO_GetRecordFillBuffer(AudioInUnit* u, int32_t* bytesFree) {
    if (!u || !bytesFree) return nullptr;
    *bytesFree = 0;
    plat::os::CsLock lk(DeviceLayerLock());
    if (u->ru_FillIndex == -1) {
        for (int32_t i = 0; i < u->ru_BufferCount && i < kMaxUnitBuffers; ++i) {
            // Accepts empty and partly filled record buffers, but not those with a count of -1.
            if (u->ru_FillCount[i] >= 0 && u->ru_FillCount[i] < u->ru_BufferBytes && u->ru_BufferInfo[i] &&
                u->ru_Data[i]) {
                u->ru_FillIndex = i;
                // Numbered when filling starts, from the same counter as the overflow buffers, so
                // the order of recording can be told even when blocks reach the window in another
                // order.
                u->ru_BufferInfo[i]->rb_Sequence = ++u->ru_Sequence;
                break;
            }
        }
    }
    // Until IO_ReturnRecordFillBuffer adds bytes, repeated calls return the same place and the
    // same free size.
    if (u->ru_FillIndex >= 0 && u->ru_FillIndex < kMaxUnitBuffers) {
        const int32_t i = u->ru_FillIndex;
        *bytesFree = u->ru_BufferBytes - u->ru_FillCount[i];
        return u->ru_Data[i] + u->ru_FillCount[i];
    }
    if (u->ru_FillIndex == 10 && u->ru_CurrentOverflow) {
        OverflowBuffer* ob = u->ru_CurrentOverflow;
        *bytesFree = u->ru_BufferBytes - ob->ob_Filled;
        return OverflowData(ob) + ob->ob_Filled;
    }
    // No record buffer is free. Overflow buffers are created just while recording is active;
    // otherwise the caller gets null and drops the data.
    if (!RecordingActive() || u->ru_BufferBytes <= 0) return nullptr;
    WaveInThreadState& s = W();
    const int64_t size = OverflowBytes(u);
    if (s.overflowTotal > kOverflowCheck) {
        // Without the memoryStatus hook both figures are the free virtual memory.
        int64_t physical = plat::os::FreeVirtualMemory(), pageFile = physical;
        if (GetDeviceLayerHooks().memoryStatus) GetDeviceLayerHooks().memoryStatus(&physical, &pageFile);
        ProgressHooks& ph = GetProgressHooks();
        // Escape counts only while the program is in the foreground; without the isForeground hook
        // it is taken to be.
        const bool escape = ph.escapeDown && ph.escapeDown() && (!ph.isForeground || ph.isForeground());
        if (physical <= 2 * size || pageFile <= kOverflowLimit || u->ru_ErrorCount >= 3 ||
            s.overflowTotal >= kOverflowLimit || escape) {
            AbortRecording(s.overflowTotal);
            return nullptr;
        }
    }
    auto* ob = static_cast<OverflowBuffer*>(MyGlobalAlloc(size, 13));
    if (!ob) {
        AbortRecording(s.overflowTotal);
        return nullptr;
    }
    s.overflowTotal += size;
    ob->ob_Filled = 0;
    ob->ob_Sequence = ++u->ru_Sequence;
    u->ru_CurrentOverflow = ob;
    u->ru_FillIndex = 10;
    AddTail(&u->ru_OverflowList, &ob->node, &u->ru_OverflowCount);
    *bytesFree = u->ru_BufferBytes;
    return OverflowData(ob);
}

// Books the bytes written at the pointer from IO_GetRecordFillBuffer. A buffer stays current until
// it is full and is then posted. A pointer outside the current buffer, or a count below 0 or above
// the buffer size, is reported and changes nothing.
void IO_ReturnRecordFillBuffer(AudioInUnit* u, const uint8_t* pointer, int32_t bytes) {
    if (!u) return;
    plat::os::CsLock lk(DeviceLayerLock());
    auto failure = [] { InternalFailure("ASIO: IO_ReturnRecordFillBuffer", "IO_Interface", 351, 0); };
    if (u->ru_FillIndex >= 0 && u->ru_FillIndex < kMaxUnitBuffers) {
        const int32_t i = u->ru_FillIndex;
        const uint8_t* start = u->ru_Data[i];
        if (!start || pointer < start || pointer >= start + u->ru_BufferBytes) return failure();
        const int32_t count = u->ru_FillCount[i] + bytes;
        if (count < 0 || count > u->ru_BufferBytes) return failure();
        u->ru_FillCount[i] = count;
        if (count < u->ru_BufferBytes) return;
        // The buffer is taken out of filling before it is posted, so the next request for space
        // cannot return memory the window is reading.
        u->ru_FillIndex = -1;
        u->ru_CurrentOverflow = nullptr;
        u->ru_FillCount[i] = -1;
        SyncUpdate(u);
        PostRecordBuffer(u, i, u->ru_BufferBytes);
        return;
    }
    if (u->ru_FillIndex == 10 && u->ru_CurrentOverflow) {
        OverflowBuffer* ob = u->ru_CurrentOverflow;
        const uint8_t* start = OverflowData(ob);
        if (pointer < start || pointer >= start + u->ru_BufferBytes) return failure();
        const int32_t count = ob->ob_Filled + bytes;
        if (count < 0 || count > u->ru_BufferBytes) return failure();
        ob->ob_Filled = count;
        if (count < u->ru_BufferBytes) return;
        u->ru_FillIndex = -1;
        u->ru_CurrentOverflow = nullptr;
        // A record buffer may have come back while the overflow buffer was filling. The data then
        // moves there at once and keeps its own sequence number.
        for (int32_t i = 0; i < u->ru_BufferCount && i < kMaxUnitBuffers; ++i) {
            if (u->ru_FillCount[i] != 0 || !u->ru_Data[i]) continue;
            u->ru_FillCount[i] = -1;
            SyncUpdate(u);
            std::memcpy(u->ru_Data[i], start, static_cast<size_t>(u->ru_BufferBytes));
            if (u->ru_BufferInfo[i]) u->ru_BufferInfo[i]->rb_Sequence = ob->ob_Sequence;
            FreeOverflow(u, ob);
            PostRecordBuffer(u, i, u->ru_BufferBytes);
            return;
        }
        return;  // stays in the list until a record buffer comes back
    }
    failure();
}

// Gives a record buffer back. If overflow data is waiting, the oldest fitting block is copied in
// and posted straight away; otherwise the buffer is marked empty. The list is in order of
// recording, since new overflow buffers are added at its tail.
void IO_AddRecordBuffer(AudioInUnit* u, int32_t index) {
    if (!u || index < 0 || index >= kMaxUnitBuffers) return;
    plat::os::CsLock lk(DeviceLayerLock());
    if (u->ru_BufferInfo[index]) u->ru_BufferInfo[index]->rb_Sequence = 0;
    for (OverflowBuffer* ob = HeadOf<OverflowBuffer>(&u->ru_OverflowList); ob; ob = NextOf(ob)) {
        // Full ones, and the last partial one that a flush closed.
        if (ob->ob_Filled < u->ru_BufferBytes && (ob == u->ru_CurrentOverflow || ob->ob_Filled <= 0)) continue;
        // Read before FreeOverflow releases the buffer, as the post needs it afterwards.
        const int32_t filled = ob->ob_Filled;
        if (ob == u->ru_CurrentOverflow) {
            InternalFailure("ASIO: IO_AddRecordBuffer OverflowBuffer", "IO_Interface", 396, 0);
            u->ru_CurrentOverflow = nullptr;
            u->ru_FillIndex = -1;
        }
        std::memcpy(u->ru_Data[index], OverflowData(ob), static_cast<size_t>(u->ru_BufferBytes));
        if (u->ru_BufferInfo[index]) u->ru_BufferInfo[index]->rb_Sequence = ob->ob_Sequence;
        FreeOverflow(u, ob);
        u->ru_FillCount[index] = -1;
        PostRecordBuffer(u, index, filled);
        return;
    }
    if (WaveHeader* h = u->ru_Headers[index]) h->dwFlags = (h->dwFlags & ~pa::WHDR_DONE) | pa::WHDR_INQUEUE;
    u->ru_FillCount[index] = 0;
}

// Hands over what has been recorded at a stop or reset. With an overflow block of 500 bytes and
// two empty record buffers, the first is posted with 500 bytes and the second with 0.
void FlushRecordFillBuffers(AudioInUnit* u) {
    if (!u) return;
    plat::os::CsLock lk(DeviceLayerLock());
    // An overflow buffer being filled is closed with what it holds; waiting overflow
    // data goes into the empty record buffers first, so that no recorded block is lost.
    if (u->ru_FillIndex == 10) u->ru_CurrentOverflow = nullptr;
    for (int32_t i = 0; i < u->ru_BufferCount && i < kMaxUnitBuffers; ++i) {
        OverflowBuffer* ob = HeadOf<OverflowBuffer>(&u->ru_OverflowList);
        if (!ob || u->ru_FillCount[i] != 0 || !u->ru_Data[i] || ob->ob_Filled <= 0) continue;
        const int32_t filled = ob->ob_Filled;
        std::memcpy(u->ru_Data[i], OverflowData(ob), static_cast<size_t>(filled));
        if (u->ru_BufferInfo[i]) u->ru_BufferInfo[i]->rb_Sequence = ob->ob_Sequence;
        FreeOverflow(u, ob);
        u->ru_FillCount[i] = -1;
        PostRecordBuffer(u, i, filled);
    }
    // Buffers with a count of 0 are posted too, so the window gets back the ones that were waiting
    // to be filled. Afterwards the counts are -1 and filling can resume only when buffers are
    // added again.
    for (int32_t i = 0; i < u->ru_BufferCount && i < kMaxUnitBuffers; ++i) {
        if (u->ru_FillCount[i] < 0) continue;
        const int32_t filled = u->ru_FillCount[i];
        u->ru_FillCount[i] = -1;
        PostRecordBuffer(u, i, filled);
    }
    u->ru_FillIndex = -1;
}
