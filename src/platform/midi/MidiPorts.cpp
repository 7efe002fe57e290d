// The device lists, the input parser and buffer queue, and the loopback ports with
// their delivery thread.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/Midi.h"
#include "platform/midi/MidiPort.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace plat::midi {

// Lists the MIDI devices, opens and closes ports on them, and carries what is sent to a loopback
// output over to the input of the same number. A loopback send copies its bytes into one queue; a
// delivery thread takes the messages out in order and passes each to the input's parser, which
// calls the program back and fills the SysEx buffers the program queued. Devices numbered after
// the loopbacks go to the ALSA functions instead. Locks are taken in the order table, loopback
// queue, port, and the program's callbacks run with none of these held.
int32_t ShortMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xF0) {
        uint8_t kind = status & 0xF0;
        // The low four bits are the channel and do not affect the length: 0xC5 gives kind 0xC0 and
        // so 2 bytes, 0x93 gives 0x90 and so 3.
        return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    switch (status) {
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    // SysEx has no fixed length, so both its start and its end give 0, the same answer as a data
    // byte; SendShort refuses such a status and Deliver skips it outside a SysEx.
    case 0xF0:
    case 0xF7: return 0;
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Input ports

bool MidiIn::BeginDelivery() {
    // The closing check and the count are one step under m_, so BeginClose either sees this
    // delivery in busy_ or has already made it fail.
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    if (closing_) return false;
    ++busy_;
    return true;
}

void MidiIn::EndDelivery() {
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    --busy_;
    cv_.notify_all();
}

bool MidiIn::BeginClose() {
    std::unique_lock<plat::os::InheritingMutex> g(m_);
    // Buffers still queued belong to the program and have to come back through Reset first. The
    // port stays open and usable in that case, since closing_ is not yet set.
    if (!queue_.empty()) return false;
    closing_ = true;
    // The wait releases m_, which EndDelivery needs to lower busy_. A callback made by Deliver
    // still counts as busy, so the close has to come from outside the port's own callback.
    cv_.wait(g, [this] { return busy_ == 0; });
    return true;
}

int32_t MidiIn::Start() {
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    // A second Start while running keeps the first start tick, so time stamps do not jump back;
    // after a Stop the next Start counts from zero again.
    if (!started_) {
        started_ = true;
        startTick_ = plat::os::GetTickCount();
    }
    return kMidiOk;
}

int32_t MidiIn::Stop() {
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    started_ = false;
    return kMidiOk;
}

int32_t MidiIn::Reset() {
    // The headers are collected under the lock and handed back after it is released, because the
    // callback may call AddBuffer, which takes m_ too.
    std::vector<MidiHeader*> back;
    {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        started_ = false;
        inSysEx_ = false;
        sysExTaken_ = false;
        for (MidiHeader* h : queue_) {
            // bytesRecorded is left alone, so a buffer that was partly filled by a running SysEx
            // still tells how much it holds.
            h->flags = (h->flags & ~kHeaderInQueue) | kHeaderDone;
            back.push_back(h);
        }
        queue_.clear();
    }
    for (MidiHeader* h : back) Call(kMimLongData, reinterpret_cast<uintptr_t>(h), 0);
    return kMidiOk;
}

int32_t MidiIn::Prepare(MidiHeader* h) {
    if (!h || !h->data || h->bufferLength == 0) return kMidiInvalidParam;
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    h->flags |= kHeaderPrepared;
    return kMidiOk;
}

int32_t MidiIn::Unprepare(MidiHeader* h) {
    if (!h) return kMidiInvalidParam;
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    // A queued header is still written to by SysExByte, so the program must get it back before it
    // can unprepare and free it.
    if (h->flags & kHeaderInQueue) return kMidiStillPlaying;
    h->flags &= ~kHeaderPrepared;
    return kMidiOk;
}

int32_t MidiIn::AddBuffer(MidiHeader* h) {
    if (!h || !h->data || h->bufferLength == 0) return kMidiInvalidParam;
    std::lock_guard<plat::os::InheritingMutex> g(m_);
    if (!(h->flags & kHeaderPrepared)) return kMidiUnprepared;
    if (h->flags & kHeaderInQueue) return kMidiStillPlaying;
    h->flags = (h->flags & ~kHeaderDone) | kHeaderInQueue;
    // SysExByte uses this count as its write position, so a reused buffer has to start from zero.
    // The queue keeps only the pointer: header and data must stay alive until the callback returns
    // them.
    h->bytesRecorded = 0;
    queue_.push_back(h);
    return kMidiOk;
}

// Hands the front buffer back (message kMimLongData, or kMimLongError for a SysEx
// cut short by a status byte).
void MidiIn::FinishSysEx(uint32_t stamp, uint32_t msg) {
    MidiHeader* h = nullptr;
    {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        // Only a buffer that already took bytes of this SysEx is handed back. With a 4-byte
        // buffer, F0 01 02 F7 fills it and SysExByte returns it at once; the finish that Deliver
        // then makes for F7 finds sysExTaken_ false and leaves the next, empty buffer in the
        // queue.
        if (sysExTaken_ && !queue_.empty()) {
            h = queue_.front();
            queue_.pop_front();
            h->flags = (h->flags & ~kHeaderInQueue) | kHeaderDone;
        }
        sysExTaken_ = false;
    }
    if (h) Call(msg, reinterpret_cast<uintptr_t>(h), stamp);
}

void MidiIn::SysExByte(uint8_t b, uint32_t stamp) {
    bool full = false;
    {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (queue_.empty()) return;  // no buffer: the byte is lost
        MidiHeader* h = queue_.front();
        sysExTaken_ = true;
        if (h->bytesRecorded < h->bufferLength) h->data[h->bytesRecorded++] = b;
        // A SysEx longer than the buffer goes on in the next one: 6 bytes with 4-byte buffers come
        // back as 4 and then 2, both as kMimLongData. The callback has to wait until m_ is
        // released.
        full = h->bytesRecorded >= h->bufferLength;
    }
    if (full) FinishSysEx(stamp, kMimLongData);
}

void MidiIn::Deliver(const uint8_t* bytes, size_t count, uint32_t tick) {
    uint32_t stamp;
    {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!started_) return;
        // The stamp is in ticks since Start, and unsigned subtraction keeps it right when the tick
        // counter wraps: start 0xFFFFFFF0 and tick 0x10 give 0x20.
        stamp = tick - startTick_;
    }
    size_t i = 0;
    while (i < count) {
        uint8_t b = bytes[i];
        // This state outlives the call, so a SysEx may arrive in several pieces over several
        // Deliver calls.
        if (inSysEx_) {
            if (b >= 0xF8) {  // real-time messages may interleave with SysEx
                Call(kMimData, b, stamp);
                ++i;
                continue;
            }
            if ((b & 0x80) && b != 0xF7) {  // a status byte ends a broken SysEx
                // The index is not advanced here, so the status byte is read again as the start of
                // its own message. F0 01 90 3C 7F gives a kMimLongError with 2 bytes, then the
                // short message 0x7F3C90.
                inSysEx_ = false;
                FinishSysEx(stamp, kMimLongError);
                continue;
            }
            SysExByte(b, stamp);
            ++i;
            if (b == 0xF7) {
                inSysEx_ = false;
                FinishSysEx(stamp, kMimLongData);
            }
            continue;
        }
        if (b == 0xF0) {
            inSysEx_ = true;
            SysExByte(b, stamp);
            ++i;
            continue;
        }
        int32_t len = ShortMessageLength(b);
        // Running status is not expanded: after 90 3C 7F, the further data bytes 40 7F are skipped
        // one by one.
        if (len == 0) {  // stray data byte or lone end of SysEx
            ++i;
            continue;
        }
        uint32_t msg = b;
        // Data bytes that the piece does not hold stay zero: 90 3C alone gives 0x3C90. The index
        // then moves past the end, which ends the loop.
        if (len > 1 && i + 1 < count) msg |= static_cast<uint32_t>(bytes[i + 1] & 0x7F) << 8;
        if (len > 2 && i + 2 < count) msg |= static_cast<uint32_t>(bytes[i + 2] & 0x7F) << 16;
        Call(kMimData, msg, stamp);
        i += static_cast<size_t>(len);
    }
}

// ---------------------------------------------------------------------------
// Device lists and loopbacks

namespace {

constexpr int32_t kMaxLoopbacks = 16;

struct LoopbackItem {
    int32_t link;
    uint64_t opening;  // the link's opening count when the message was sent
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

// One delivery thread for all loopback links: it plays the part of a driver thread and,
// as the sequencer's reader thread does, runs at the time-critical level, so that what
// is sent arrives when it is sent on a busy machine too.
class Loopbacks {
public:
    ~Loopbacks() {
        {
            std::lock_guard<plat::os::InheritingMutex> g(m_);
            // Set under the lock so that the thread cannot miss the wake-up between testing its
            // condition and starting to wait.
            quit_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

    // The delivery thread starts with the first input attached, so that the first
    // message sent is not held up by the thread's own start.
    void Attach(int32_t link, MidiIn* in) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        inputs_[link] = in;
        // Attach and Detach both count up, so the number is odd while an input is attached. A
        // message sent at count 1 and taken out at count 3 was meant for an earlier input and is
        // dropped.
        ++openings_[link];
        StartThread();
    }
    void Detach(int32_t link) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        inputs_[link] = nullptr;
        ++openings_[link];
    }
    bool Attached(int32_t link) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        return inputs_[link] != nullptr;
    }

    void Send(int32_t link, const uint8_t* bytes, size_t count) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        StartThread();
        // The bytes are copied, so the caller may reuse its buffer at once. The tick is that of
        // the send, so a late delivery does not change the time stamp.
        queue_.push_back({link, openings_[link], plat::os::GetTickCount(), std::vector<uint8_t>(bytes, bytes + count)});
        ++pending_[link];
        cv_.notify_all();
    }

    void WaitIdle(int32_t link) {
        std::unique_lock<plat::os::InheritingMutex> g(m_);
        // Returns once the link's messages have been delivered or dropped, callbacks included.
        // Called from a callback of the same link it would wait for itself.
        cv_.wait(g, [&] { return pending_[link] == 0; });
    }

private:
    void StartThread() {
        // Callers hold m_, so two of them cannot both find the thread missing and start it twice.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    void Run() {
        plat::os::SetCurrentThreadPriority(plat::os::Priority::TimeCritical);
        std::unique_lock<plat::os::InheritingMutex> g(m_);
        for (;;) {
            cv_.wait(g, [this] { return quit_ || !queue_.empty(); });
            // The queue is tested rather than quit_, so messages already sent are still worked off
            // before the thread ends.
            if (queue_.empty()) return;
            LoopbackItem item = std::move(queue_.front());
            queue_.pop_front();
            // As on a cable, a message reaches the input that listened when it was sent:
            // one sent while the link had no input is lost, also when an input opens
            // before the message's turn comes, and one sent before the input was closed
            // does not reach an input opened after it.
            MidiIn* in = openings_[item.link] == item.opening ? inputs_[item.link] : nullptr;
            // Must happen before m_ is released: CloseIn needs m_ in Detach before it deletes the
            // port, so the pointer is valid here, and from then on the raised busy count holds the
            // close back.
            bool go = in && in->BeginDelivery();
            // The callback may itself send on a loopback, which takes m_.
            g.unlock();
            if (go) {
                in->Deliver(item.bytes.data(), item.bytes.size(), item.tick);
                in->EndDelivery();
            }
            g.lock();
            // Lowered only after the delivery, and for dropped messages too, or WaitIdle would
            // return too early or not at all.
            --pending_[item.link];
            cv_.notify_all();
        }
    }

    // Taken by the delivery thread and by every sender, a time-critical scheduler as
    // well as the program's own threads: it inherits priority.
    plat::os::InheritingMutex m_;
    std::condition_variable_any cv_;
    std::deque<LoopbackItem> queue_;
    MidiIn* inputs_[kMaxLoopbacks] = {};
    int32_t pending_[kMaxLoopbacks] = {};
    uint64_t openings_[kMaxLoopbacks] = {};  // attaches and detaches of each link
    bool quit_ = false;
    std::thread thread_;
};

Loopbacks& GetLoopbacks() {
    static Loopbacks loopbacks;
    return loopbacks;
}

// Device numbers run through the loopbacks first and then the ALSA ports: with 2 loopbacks, device
// 1 is the second loopback and device 2 is entry 0 of the ALSA list.
struct PortTable {
    bool built = false;
    int32_t loopbacks = 0;
    bool useAlsa = true;
    std::vector<alsa::PortInfo> alsaIns, alsaOuts;
    bool loopbackOutOpen[kMaxLoopbacks] = {};
};

std::mutex g_tableMutex;
PortTable g_table;

void BuildTable(int32_t loopbacks, bool useAlsa) {
    g_table.built = true;
    // The count has to fit the fixed arrays: 20 becomes 16 and -3 becomes 0. loopbackOutOpen is
    // not cleared, so outputs open during a rebuild stay marked.
    g_table.loopbacks = loopbacks < 0 ? 0 : loopbacks > kMaxLoopbacks ? kMaxLoopbacks : loopbacks;
    g_table.useAlsa = useAlsa;
    g_table.alsaIns.clear();
    g_table.alsaOuts.clear();
    if (useAlsa && alsa::Available()) alsa::Enumerate(&g_table.alsaIns, &g_table.alsaOuts);
}

// The caller holds g_tableMutex. The environment is read only if ConfigurePorts has not built the
// table before the first use; text that is not a number counts as 0 loopbacks.
PortTable& Table() {
    if (!g_table.built) {
        const char* env = std::getenv("QOR_MIDI_LOOPBACK");
        BuildTable(env ? std::atoi(env) : 0, true);
    }
    return g_table;
}

}  // namespace

void ConfigurePorts(int32_t loopbacks, bool useAlsa) {
    std::lock_guard<std::mutex> g(g_tableMutex);
    BuildTable(loopbacks, useAlsa);
}

uint32_t InDeviceCount() {
    std::lock_guard<std::mutex> g(g_tableMutex);
    PortTable& t = Table();
    return static_cast<uint32_t>(t.loopbacks) + static_cast<uint32_t>(t.alsaIns.size());
}

uint32_t OutDeviceCount() {
    std::lock_guard<std::mutex> g(g_tableMutex);
    PortTable& t = Table();
    return static_cast<uint32_t>(t.loopbacks) + static_cast<uint32_t>(t.alsaOuts.size());
}

static std::string NameOf(uint32_t device, bool input) {
    std::lock_guard<std::mutex> g(g_tableMutex);
    PortTable& t = Table();
    const std::vector<alsa::PortInfo>& list = input ? t.alsaIns : t.alsaOuts;
    if (device < static_cast<uint32_t>(t.loopbacks)) return "Loopback " + std::to_string(device + 1);
    size_t k = device - static_cast<uint32_t>(t.loopbacks);
    // A number past the end of the list gives an empty name.
    return k < list.size() ? list[k].name : std::string();
}

std::string InDeviceName(uint32_t device) { return NameOf(device, true); }
std::string OutDeviceName(uint32_t device) { return NameOf(device, false); }

bool IsLoopbackIn(uint32_t device) {
    std::lock_guard<std::mutex> g(g_tableMutex);
    return device < static_cast<uint32_t>(Table().loopbacks);
}
// Loopbacks hold the same numbers in both lists, so one test serves both directions.
bool IsLoopbackOut(uint32_t device) { return IsLoopbackIn(device); }

int32_t OpenIn(MidiIn** handle, uint32_t device, MidiInProc proc, uintptr_t instance) {
    if (!handle || !proc) return kMidiInvalidParam;
    *handle = nullptr;
    auto in = std::make_unique<MidiIn>();
    in->device = device;
    in->proc = proc;
    in->instance = instance;
    {
        // Held over the test and the attach, so that two opens of one loopback cannot both find it
        // free. It is released before kMimOpen, whose callback may ask for devices.
        std::lock_guard<std::mutex> g(g_tableMutex);
        PortTable& t = Table();
        if (device < static_cast<uint32_t>(t.loopbacks)) {
            in->loopback = static_cast<int32_t>(device);
            if (GetLoopbacks().Attached(in->loopback)) return kMidiAllocated;
            GetLoopbacks().Attach(in->loopback, in.get());
        } else {
            size_t k = device - static_cast<uint32_t>(t.loopbacks);
            if (device < static_cast<uint32_t>(t.loopbacks) || k >= t.alsaIns.size()) return kMidiBadDeviceId;
            int32_t r = alsa::OpenIn(in.get(), t.alsaIns[k]);
            if (r != kMidiOk) return r;
        }
    }
    *handle = in.release();
    (*handle)->proc(*handle, kMimOpen, instance, 0, 0);
    return kMidiOk;
}

int32_t CloseIn(MidiIn* in) {
    if (!in) return kMidiInvalidHandle;
    // The order matters: deliveries are stopped and waited for, then the backend lets go of the
    // port, then kMimClose goes out as the last callback, and only then is the record freed.
    if (!in->BeginClose()) return kMidiStillPlaying;
    if (in->loopback >= 0)
        GetLoopbacks().Detach(in->loopback);
    else
        alsa::CloseIn(in);
    in->proc(in, kMimClose, in->instance, 0, 0);
    delete in;
    return kMidiOk;
}

int32_t StartIn(MidiIn* in) { return in ? in->Start() : kMidiInvalidHandle; }
int32_t StopIn(MidiIn* in) { return in ? in->Stop() : kMidiInvalidHandle; }
int32_t ResetIn(MidiIn* in) { return in ? in->Reset() : kMidiInvalidHandle; }
int32_t PrepareInHeader(MidiIn* in, MidiHeader* h) { return in ? in->Prepare(h) : kMidiInvalidHandle; }
int32_t UnprepareInHeader(MidiIn* in, MidiHeader* h) { return in ? in->Unprepare(h) : kMidiInvalidHandle; }
int32_t AddInBuffer(MidiIn* in, MidiHeader* h) { return in ? in->AddBuffer(h) : kMidiInvalidHandle; }

int32_t OpenOut(MidiOut** handle, uint32_t device) {
    if (!handle) return kMidiInvalidParam;
    *handle = nullptr;
    auto out = std::make_unique<MidiOut>();
    out->device = device;
    std::lock_guard<std::mutex> g(g_tableMutex);
    PortTable& t = Table();
    if (device < static_cast<uint32_t>(t.loopbacks)) {
        // A loopback output has one user at a time; CloseOut clears the mark.
        if (t.loopbackOutOpen[device]) return kMidiAllocated;
        t.loopbackOutOpen[device] = true;
        out->loopback = static_cast<int32_t>(device);
    } else {
        size_t k = device - static_cast<uint32_t>(t.loopbacks);
        if (k >= t.alsaOuts.size()) return kMidiBadDeviceId;
        int32_t r = alsa::OpenOut(out.get(), t.alsaOuts[k]);
        if (r != kMidiOk) return r;
    }
    *handle = out.release();
    return kMidiOk;
}

int32_t CloseOut(MidiOut* out) {
    if (!out) return kMidiInvalidHandle;
    if (out->loopback >= 0) {
        std::lock_guard<std::mutex> g(g_tableMutex);
        g_table.loopbackOutOpen[out->loopback] = false;
    } else {
        alsa::CloseOut(out);
    }
    delete out;
    return kMidiOk;
}

int32_t SendShort(MidiOut* out, uint32_t message) {
    if (!out) return kMidiInvalidHandle;
    // The status is the lowest byte: 0x7F3C90 becomes 90 3C 7F, and for 0x05C0 only C0 05 is sent.
    uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                        static_cast<uint8_t>(message >> 16)};
    int32_t len = ShortMessageLength(bytes[0]);
    if (len == 0) return kMidiInvalidParam;
    if (out->loopback >= 0) {
        GetLoopbacks().Send(out->loopback, bytes, static_cast<size_t>(len));
        return kMidiOk;
    }
    return alsa::Send(out, bytes, static_cast<uint32_t>(len), false);
}

int32_t SendLong(MidiOut* out, const uint8_t* data, uint32_t length) {
    if (!out) return kMidiInvalidHandle;
    if (!data || length == 0) return kMidiInvalidParam;
    if (out->loopback >= 0) {
        // Success means queued, not received: with no input attached the delivery thread drops the
        // message.
        GetLoopbacks().Send(out->loopback, data, length);
        return kMidiOk;
    }
    return alsa::Send(out, data, length, true);
}

void WaitLoopbackIdle(uint32_t device) {
    // Tested against the array size rather than the table, so no table lock is held during the
    // wait and ports can be opened and closed meanwhile.
    if (device < static_cast<uint32_t>(kMaxLoopbacks)) GetLoopbacks().WaitIdle(static_cast<int32_t>(device));
}

}  // namespace plat::midi
