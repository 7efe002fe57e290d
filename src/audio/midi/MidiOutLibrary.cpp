// The MIDI output engine over the platform MIDI ports. One lock guards the device
// table, the queues, the clock and the metronome; sending happens under it so that a
// close never races a send. The lock inherits priority: the program's own threads
// queue jobs and start the clock under it, and the scheduler thread waiting for it
// must not wait until a busy machine gives such a thread the processor again. The scheduler thread sleeps until the earliest due event
// or click, or until a job, a start or a stop wakes it; it runs at the time-critical
// level, as a driver's timer thread does, so that a busy machine does not delay its
// sends behind other work.
#include "audio/midi/MidiOutLibrary.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace midiengine {

namespace pm = plat::midi;

struct Pending {
    int64_t due;                 // engine time in µs; -1 = at once
    uint32_t message;
    std::vector<uint8_t> sysEx;  // the block's bytes for a SysEx event
};

struct OutDevice {
    pm::MidiOut* port = nullptr;
    int32_t users = 0;       // mode-2 users
    bool playback = false;   // opened for playback (mode 0) until stopMidi
    std::bitset<16 * 128> locked;
    int32_t lockedSysEx = 0;
    std::vector<Pending> queue;  // sorted by due time, equal times in arrival order
};

plat::os::InheritingMutex g_mutex{true};  // recursive
std::condition_variable_any g_wake;
std::map<int32_t, OutDevice> g_devices;

std::function<int64_t()> g_clock;  // null: the system's monotonic clock
bool g_threadQuit = false;
bool g_held = false;  // the scheduler thread sends nothing (HoldMidiEngineScheduler)
bool g_schedulerRealTime = false;  // the scheduler thread was granted a real-time level

// The scheduler thread; a program that ends without closing the engine still joins
// it (declared after the lock and the condition it waits on, so destroyed first).
struct SchedulerThread {
    std::thread t;
    bool joinable() const { return t.joinable(); }
    void join() { t.join(); }
    SchedulerThread& operator=(std::thread&& other) {
        t = std::move(other);
        return *this;
    }
    ~SchedulerThread();
};
SchedulerThread g_thread;
bool g_shared = false;
int32_t g_controllerTimeout = 0;

bool g_clockRunning = false;
int64_t g_origin = 0;  // clock time of engine time 0

// Synchronisation reference.
bool g_synchValid = false;
int32_t g_synchAudioMs = 0;
int64_t g_synchEngine = 0;

// Metronome.
MetronomParams g_metro{};
bool g_metroSet = false;
bool g_metroRunning = false;
int64_t g_nextClick = 0;  // engine time of the next click

int64_t SystemMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t Now() { return g_clock ? g_clock() : SystemMicros(); }
int64_t EngineNow() { return g_clockRunning ? Now() - g_origin : 0; }

bool ValidDevice(int32_t device) {
    return device >= 0 && static_cast<uint32_t>(device) < pm::OutDeviceCount();
}

// An open device (a port exists).
OutDevice* Find(int32_t device) {
    auto it = g_devices.find(device);
    return it == g_devices.end() || !it->second.port ? nullptr : &it->second;
}

// Any valid device: the locks are kept whether the port is open or not.
OutDevice* Entry(int32_t device) { return ValidDevice(device) ? &g_devices[device] : nullptr; }

void CloseIfUnused(OutDevice& d) {
    if (d.port && d.users <= 0 && !d.playback) {
        pm::CloseOut(d.port);
        d.port = nullptr;
        d.users = 0;
        d.queue.clear();
    }
}

bool IsImmediate(const MidiEngineEvent& e) {
    return e.seconds == 0xFFFF && e.milliseconds == 0xFFFF && e.source == 0xFFFF;
}

void Send(int32_t device, OutDevice& d, const Pending& p) {
    if (!d.port) return;
    const uint8_t status = static_cast<uint8_t>(p.message & 0xFF);
    if (status == 0xF0) {
        if (!p.sysEx.empty()) pm::SendLong(d.port, p.sysEx.data(), static_cast<uint32_t>(p.sysEx.size()));
        return;
    }
    if ((status & 0xF0) == 0xB0 &&
        d.locked.test(static_cast<size_t>((status & 0x0F) * 128 + ((p.message >> 8) & 0x7F))))
        return;  // a controller being recorded keeps its live value
    (void)device;
    pm::SendShort(d.port, p.message);
}

// The beat phase of engine time t (see setMetronomParam).
int64_t Phase(int64_t t) { return t + g_metro.clickOffset + 1 - g_metro.beatPeriod; }

// The first click at or after engine time t.
int64_t NextClickFrom(int64_t t) {
    const int64_t p = g_metro.beatPeriod;
    int64_t r = Phase(t) % p;
    if (r < 0) r += p;
    return r == 0 ? t : t + (p - r);
}

void QueueSorted(OutDevice& d, Pending&& p) {
    auto at = std::upper_bound(d.queue.begin(), d.queue.end(), p.due,
                               [](int64_t due, const Pending& q) { return due < q.due; });
    d.queue.insert(at, std::move(p));
}

// Sends what is due by engine time `now`; the lock is held.
int32_t DispatchDue(int64_t now) {
    int32_t sent = 0;
    if (g_metroRunning && g_clockRunning) {
        auto it = g_devices.find(g_metro.device);
        while (g_nextClick <= now) {
            const int64_t bar = static_cast<int64_t>(g_metro.beatPeriod) * std::max(1, g_metro.beatsPerBar);
            int64_t inBar = Phase(g_nextClick) % bar;
            if (inBar < 0) inBar += bar;
            const bool first = inBar == 0;
            const uint8_t note = first ? g_metro.noteFirst : g_metro.noteOther;
            const uint8_t velocity = first ? g_metro.velocityFirst : g_metro.velocityOther;
            const uint32_t channel = g_metro.channel & 0x0F;
            if (it != g_devices.end() && it->second.port) {
                pm::SendShort(it->second.port, (0x90u | channel) | (note << 8) | (uint32_t(velocity) << 16));
                QueueSorted(it->second, Pending{g_nextClick + std::max(0, g_metro.noteLength),
                                                (0x80u | channel) | (note << 8), {}});
                ++sent;
            }
            g_nextClick += g_metro.beatPeriod;
        }
    }
    for (auto& [dev, d] : g_devices) {
        size_t n = 0;
        while (n < d.queue.size() && d.queue[n].due <= now) {
            Send(dev, d, d.queue[n]);
            ++n;
        }
        if (n) d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(n));
        sent += static_cast<int32_t>(n);
    }
    return sent;
}

// Engine time of the next thing to do, or -1 when nothing waits.
int64_t NextDue() {
    if (!g_clockRunning) return -1;
    int64_t next = -1;
    if (g_metroRunning) next = g_nextClick;
    for (auto& [dev, d] : g_devices)
        if (!d.queue.empty() && (next < 0 || d.queue.front().due < next)) next = d.queue.front().due;
    return next;
}

void SchedulerLoop() {
    plat::os::SetCurrentThreadPriority(plat::os::Priority::TimeCritical);
    std::unique_lock<plat::os::InheritingMutex> g(g_mutex);
    g_schedulerRealTime = plat::os::CurrentThreadRunsRealTime();
    while (!g_threadQuit) {
        if (g_held) {
            g_wake.wait(g);
            continue;
        }
        DispatchDue(EngineNow());
        const int64_t next = NextDue();
        if (next < 0) {
            g_wake.wait(g);
        } else {
            const int64_t wait = next - EngineNow();
            if (wait > 0) g_wake.wait_for(g, std::chrono::microseconds(wait));
        }
    }
}

void StartThread() {
    if (g_thread.joinable() || g_clock) return;
    g_threadQuit = false;
    g_thread = std::thread(SchedulerLoop);
}

void StopThread() {
    if (!g_thread.joinable()) return;
    {
        std::lock_guard<plat::os::InheritingMutex> g(g_mutex);
        g_threadQuit = true;
    }
    g_wake.notify_all();
    g_thread.join();
    g_schedulerRealTime = false;
}

SchedulerThread::~SchedulerThread() { StopThread(); }

int32_t QueueJob(int32_t count, const MidiEngineEvent* events, int32_t device, const SysExList* sysEx) {
    if (count < 1 || count > kMidiJobMaxEvents || !events) return kMidiJobBadArguments;
    std::lock_guard<plat::os::InheritingMutex> g(g_mutex);
    OutDevice* d = Find(device);
    if (!d) return kMidiJobBadArguments;
    if (static_cast<int32_t>(d->queue.size()) + count > kMidiQueueCapacity) return kMidiJobOverload;
    int32_t queued = 0;
    for (int32_t i = 0; i < count; ++i) {
        const MidiEngineEvent& e = events[i];
        Pending p{IsImmediate(e) ? -1 : (int64_t(e.seconds) * 1000 + e.milliseconds) * 1000, e.message, {}};
        if ((e.message & 0xFF) == 0xF0) {
            const int32_t id = static_cast<int32_t>((e.message >> 8) & 0xFFFFFF);
            const SysExBlock* b = sysEx ? sysEx->sxl_Head : nullptr;
            while (b && b->sx_Id != id) b = b->sx_Next;
            if (!b || !b->sx_Data || b->sx_Bytes <= 0) continue;
            p.sysEx.assign(b->sx_Data, b->sx_Data + b->sx_Bytes);
        }
        if (p.due < 0) {
            Send(device, *d, p);
        } else {
            QueueSorted(*d, std::move(p));
        }
        ++queued;
    }
    g_wake.notify_all();
    return queued;
}

}  // namespace midiengine

namespace mdllq = midiengine;

// ---------------------------------------------------------------------------
// Start-up and the clock source

int32_t InitMidiEngine(int32_t shared) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_shared = shared != 0;
    mdllq::StartThread();
    return 0;
}

bool MidiEngineShared() { return mdllq::g_shared; }

bool SetMidiSchedulerAside() {
    if (!mdllq::g_thread.joinable()) return false;
    mdllq::StopThread();
    return true;
}

void BringBackMidiScheduler() { mdllq::StartThread(); }

void SetMidiEngineClock(std::function<int64_t()> clock) {
    mdllq::StopThread();
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_clock = std::move(clock);
    mdllq::g_clockRunning = false;
}

void UseSystemMidiEngineClock() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_clock = nullptr;
    mdllq::g_clockRunning = false;
}

int32_t RunMidiEngineScheduler() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    return mdllq::DispatchDue(mdllq::EngineNow());
}

// ---------------------------------------------------------------------------
// Devices

int32_t initMidiDevice(int32_t device, int32_t mode) {
    if (!mdllq::ValidDevice(device)) return mdllq::pm::kMidiBadDeviceId;
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::OutDevice& d = mdllq::g_devices[device];
    if (!d.port) {
        int32_t r = mdllq::pm::OpenOut(&d.port, static_cast<uint32_t>(device));
        if (r != mdllq::pm::kMidiOk) {
            d.port = nullptr;
            return r;
        }
        d.users = 0;
        d.playback = false;
        // The queue keeps its room: queuing a job never allocates while playing.
        d.queue.reserve(kMidiQueueCapacity);
    }
    if (mode == 0) {
        d.playback = true;
    } else {
        ++d.users;
    }
    return 0;
}

int32_t closeMidiDevice(int32_t device, int32_t mode) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::OutDevice* d = mdllq::Find(device);
    if (!d) return -1;
    if (mode == 0) {
        d->playback = false;
    } else {
        --d->users;
    }
    mdllq::CloseIfUnused(*d);
    return 0;
}

bool IsMidiEngineDeviceOpen(int32_t device) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    return mdllq::Find(device) != nullptr;
}

int32_t playEvent(const MidiEngineEvent* event, int32_t device) {
    if (!event) return -1;
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::OutDevice* d = mdllq::Find(device);
    if (!d) return -1;
    return mdllq::pm::SendShort(d->port, event->message);
}

// ---------------------------------------------------------------------------
// Jobs

int32_t startMidiJob(int32_t count, int32_t, const MidiEngineEvent* events, int32_t device) {
    return mdllq::QueueJob(count, events, device, nullptr);
}

int32_t startMidiJobEx(int32_t count, int32_t, const MidiEngineEvent* events, int32_t device,
                       const SysExList* sysEx) {
    return mdllq::QueueJob(count, events, device, sysEx);
}

void flushAllJobs() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    for (auto& [dev, d] : mdllq::g_devices) {
        for (const mdllq::Pending& p : d.queue) mdllq::Send(dev, d, p);
        d.queue.clear();
    }
}

int32_t stopMidi() {
    {
        std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
        mdllq::g_clockRunning = false;
        mdllq::g_metroRunning = false;
        mdllq::g_synchValid = false;
        for (auto& [dev, d] : mdllq::g_devices) {
            d.queue.clear();
            d.playback = false;
            mdllq::CloseIfUnused(d);
        }
    }
    mdllq::g_wake.notify_all();
    return 0;
}

void HoldMidiEngineScheduler(bool hold) {
    {
        std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
        mdllq::g_held = hold;
    }
    if (!hold) mdllq::g_wake.notify_all();
}

int32_t QueuedMidiEvents(int32_t device) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    int32_t n = 0;
    for (auto& [dev, d] : mdllq::g_devices)
        if (device < 0 || dev == device) n += static_cast<int32_t>(d.queue.size());
    return n;
}

// ---------------------------------------------------------------------------
// The clock

int32_t startMidiTimer(const MidiTimerBlock* block) {
    if (!block) return -1;
    {
        std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
        mdllq::g_origin = mdllq::Now();
        mdllq::g_clockRunning = true;
        mdllq::g_synchValid = false;
        if (mdllq::g_metroRunning) mdllq::g_nextClick = mdllq::NextClickFrom(0);
        // A start ends a hold: what was queued during it goes by the new clock.
        mdllq::g_held = false;
        // What is due at the start is sent by the scheduler thread when it runs at a
        // real-time level: woken below, it is given the processor at once, and it sends
        // the start's events one after another without a break. An ordinary thread (this
        // one) can be set aside between two sends on a busy machine for milliseconds.
        // Without such a thread (or one of ordinary level, which a loaded machine may
        // give the processor tens of milliseconds late) they go out here, now.
        if (!mdllq::g_thread.joinable() || !mdllq::g_schedulerRealTime) mdllq::DispatchDue(0);
    }
    mdllq::g_wake.notify_all();
    return 0;
}

bool MidiEngineClockRunning() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    return mdllq::g_clockRunning;
}

int64_t MidiEngineTime() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    return mdllq::EngineNow();
}

void getMidiTime(MidiEngineEvent* event) {
    if (!event) return;
    const int64_t ms = MidiEngineTime() / 1000;
    event->seconds = static_cast<uint16_t>(ms / 1000);
    event->milliseconds = static_cast<uint16_t>(ms % 1000);
}

void resetMidiSynch() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_synchValid = false;
}

int32_t synchMidiEngine(int32_t audioMs, int32_t tolerance, int32_t* deviation) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    if (deviation) *deviation = 0;
    const int64_t engine = mdllq::EngineNow();
    if (!mdllq::g_synchValid) {
        mdllq::g_synchValid = true;
        mdllq::g_synchAudioMs = audioMs;
        mdllq::g_synchEngine = engine;
        return 0;
    }
    const int64_t audioMove = (int64_t(audioMs) - mdllq::g_synchAudioMs) * 1000;
    const int64_t engineMove = engine - mdllq::g_synchEngine;
    if (audioMove < 0 || audioMove > 2 * engineMove + 1000000) {
        mdllq::g_synchAudioMs = audioMs;
        mdllq::g_synchEngine = engine;
        return -1;
    }
    if (audioMove == 0) return 0;
    const int64_t dev = engineMove - audioMove;
    if (deviation) *deviation = static_cast<int32_t>(dev);
    const int32_t percent = static_cast<int32_t>(dev * 100 / audioMove);
    if (percent > tolerance || percent < -tolerance) {
        // Engine time follows the audio: move the clock's origin by the deviation.
        mdllq::g_origin += dev;
        mdllq::g_synchEngine = engine - dev;
    } else {
        mdllq::g_synchEngine = engine;
    }
    mdllq::g_synchAudioMs = audioMs;
    return percent;
}

// ---------------------------------------------------------------------------
// The metronome

int32_t setMetronomParam(const MetronomParams* params) {
    if (!params || params->beatPeriod < 1000) return -1;
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_metro = *params;
    mdllq::g_metroSet = true;
    if (mdllq::g_metroRunning) mdllq::g_nextClick = mdllq::NextClickFrom(mdllq::EngineNow());
    mdllq::g_wake.notify_all();
    return 0;
}

int32_t startMetronom() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    if (!mdllq::g_metroSet) return -1;
    mdllq::g_metroRunning = true;
    mdllq::g_nextClick = mdllq::NextClickFrom(mdllq::EngineNow());
    mdllq::g_wake.notify_all();
    return 0;
}

int32_t stopMetronom() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_metroRunning = false;
    return 0;
}

bool MetronomRunning() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    return mdllq::g_metroRunning;
}

// ---------------------------------------------------------------------------
// SysEx thru and controller locks

int32_t mdllThruSysXBlock(const mdllq::pm::MidiHeader* header, int32_t device, int32_t mode) {
    if (!header || !header->data || header->bytesRecorded == 0 || header->bytesRecorded > header->bufferLength)
        return -1;
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::OutDevice* d = mdllq::Entry(device);
    if (!d) return -1;
    if (mode & kSysExLock) ++d->lockedSysEx;
    if (!(mode & kSysExThru)) return 0;
    if (!d->port) return -1;
    // A SysEx longer than one input buffer arrives in parts; each part goes out as it
    // comes, so the receiver sees the message whole.
    return mdllq::pm::SendLong(d->port, header->data, header->bytesRecorded);
}

int32_t mdllControllerSperre(int32_t device, int32_t channel, int32_t controller) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::OutDevice* d = mdllq::Entry(device);
    if (!d || channel > 15 || controller > 127) return -1;
    if (channel < 0) {
        d->locked.reset();
    } else if (controller < 0) {
        for (int c = 0; c < 128; ++c) d->locked.reset(static_cast<size_t>(channel * 128 + c));
    } else {
        d->locked.set(static_cast<size_t>(channel * 128 + controller));
    }
    return 0;
}

void mdllSetControllerTimeout(int32_t timeout) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    mdllq::g_controllerTimeout = timeout;
}

int32_t MidiControllerTimeout() {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    return mdllq::g_controllerTimeout;
}

bool IsMidiControllerLocked(int32_t device, int32_t channel, int32_t controller) {
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127) return false;
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    auto it = mdllq::g_devices.find(device);
    return it != mdllq::g_devices.end() && it->second.locked.test(static_cast<size_t>(channel * 128 + controller));
}

int32_t LockedSysExCount(int32_t device) {
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    auto it = mdllq::g_devices.find(device);
    return it != mdllq::g_devices.end() ? it->second.lockedSysEx : 0;
}

void CloseAllMidiEngineDevices() {
    mdllq::StopThread();
    std::lock_guard<plat::os::InheritingMutex> g(mdllq::g_mutex);
    for (auto& [dev, d] : mdllq::g_devices)
        if (d.port) mdllq::pm::CloseOut(d.port);
    mdllq::g_devices.clear();
    mdllq::g_clockRunning = false;
    mdllq::g_metroRunning = false;
    mdllq::g_metroSet = false;
    mdllq::g_synchValid = false;
}
