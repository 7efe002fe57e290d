// The ALSA sequencer backend: one sequencer client for the process, one port of our
// own per open input or output, connected to the chosen port; a reader thread hands
// received events to the open inputs as MIDI bytes.
#include "platform/audio/AlsaApi.h"
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/MidiPort.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace plat::midi::alsa {

namespace {

// Connects MIDI ports to the ALSA sequencer through one shared client, which Open must create
// before the other calls can do anything. Outgoing bytes become sequencer events in Send and go to
// the port's subscriber; incoming events are turned back into bytes by the reader thread, which
// the first OpenIn starts. The mutex m_ guards the client handle and the map from our port numbers
// to open inputs. The reader collects events under that lock but delivers them after releasing it.
// Destruction stops the reader before closing what it uses.
class Sequencer {
public:
    ~Sequencer() {
        if (reader_.joinable()) {
            // The flag is set before the write, so the reader sees it once poll returns. Without
            // the wake-up it would stay in its endless poll and join would never return. The
            // descriptors are closed only after the join, because the reader still uses them until
            // then.
            quit_ = true;
            uint64_t one = 1;
            (void)!write(wakeFd_, &one, sizeof one);
            reader_.join();
        }
        if (wakeFd_ >= 0) close(wakeFd_);
        if (seq_) snd_seq_close(seq_);
    }

    bool Open() {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        // Only the first call tries to open the sequencer; later calls repeat its outcome, so a
        // device that appears afterwards is not picked up.
        if (tried_) return seq_ != nullptr;
        tried_ = true;
        if (access("/dev/snd/seq", R_OK | W_OK) != 0) return false;
        // Non-blocking mode matters to Read: its input loop ends when the queue is empty because
        // the call returns an error, where a blocking call would wait while holding m_.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, "Qor8_E");
        client_ = snd_seq_client_id(seq_);
        wakeFd_ = eventfd(0, EFD_CLOEXEC);
        return true;
    }

    void Enumerate(std::vector<PortInfo>* ins, std::vector<PortInfo>* outs) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!seq_) return;
        snd_seq_client_info_t* cinfo;
        snd_seq_port_info_t* pinfo;
        snd_seq_client_info_alloca(&cinfo);
        snd_seq_port_info_alloca(&pinfo);
        // The queries return the next number above the one stored, so -1 starts at the first
        // client, and likewise at the first port of each client below.
        snd_seq_client_info_set_client(cinfo, -1);
        while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
            int c = snd_seq_client_info_get_client(cinfo);
            // Our own ports are skipped so that the program does not list itself as a device.
            if (c == client_ || c == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(pinfo, c);
            snd_seq_port_info_set_port(pinfo, -1);
            while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
                unsigned caps = snd_seq_port_info_get_capability(pinfo);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                PortInfo p;
                p.client = c;
                p.port = snd_seq_port_info_get_port(pinfo);
                p.name = snd_seq_port_info_get_name(pinfo);
                unsigned rd = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                unsigned wr = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                // A port must allow both the transfer and the subscription, since the open calls
                // connect by subscribing. A port that qualifies both ways appears in both lists.
                if ((caps & rd) == rd) ins->push_back(p);
                if ((caps & wr) == wr) outs->push_back(p);
            }
        }
    }

    int32_t OpenIn(MidiIn* in, const PortInfo& src) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!seq_) return kMidiBadDeviceId;
        // Capabilities are seen from the other side: an input of ours is a port others write to,
        // and OpenOut creates one others read from.
        int port = snd_seq_create_simple_port(seq_, "Qor8_E In", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return kMidiError;
        if (snd_seq_connect_from(seq_, port, src.client, src.port) < 0) {
            snd_seq_delete_simple_port(seq_, port);
            return kMidiError;
        }
        in->alsaPort = port;
        // The lock is held from creating the port to registering it, so the reader cannot look up
        // an event for this port before the entry exists. A newly started reader likewise waits
        // for the lock before it touches the sequencer.
        inputs_[port] = in;
        if (!reader_.joinable()) reader_ = std::thread([this] { Read(); });
        return kMidiOk;
    }

    void CloseIn(MidiIn* in) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!seq_ || in->alsaPort < 0) return;
        // Once the entry is gone, events still queued for this port find no input and are dropped
        // by the reader.
        inputs_.erase(in->alsaPort);
        snd_seq_delete_simple_port(seq_, in->alsaPort);
        in->alsaPort = -1;
    }

    int32_t OpenOut(MidiOut* out, const PortInfo& dest) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!seq_) return kMidiBadDeviceId;
        int port = snd_seq_create_simple_port(seq_, "Qor8_E Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return kMidiError;
        if (snd_seq_connect_to(seq_, port, dest.client, dest.port) < 0) {
            snd_seq_delete_simple_port(seq_, port);
            return kMidiError;
        }
        out->alsaPort = port;
        out->alsaClient = dest.client;
        out->alsaDestPort = dest.port;
        return kMidiOk;
    }

    void CloseOut(MidiOut* out) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!seq_ || out->alsaPort < 0) return;
        snd_seq_delete_simple_port(seq_, out->alsaPort);
        out->alsaPort = -1;
    }

    int32_t Send(MidiOut* out, const uint8_t* bytes, uint32_t count, bool sysEx) {
        std::lock_guard<plat::os::InheritingMutex> g(m_);
        if (!seq_ || out->alsaPort < 0) return kMidiInvalidHandle;
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (sysEx) {
            snd_seq_ev_set_sysex(&ev, count, const_cast<uint8_t*>(bytes));
        } else {
            // A fresh encoder for each message means no running status carries over from an
            // earlier call.
            snd_midi_event_t* enc = nullptr;
            if (snd_midi_event_new(16, &enc) < 0) return kMidiNoMemory;
            long used = snd_midi_event_encode(enc, bytes, static_cast<long>(count), &ev);
            snd_midi_event_free(enc);
            // An incomplete message produces no event: 0x90 0x3C without its velocity byte leaves
            // the type at NONE and is refused.
            if (used <= 0 || ev.type == SND_SEQ_EVENT_NONE) return kMidiInvalidParam;
        }
        snd_seq_ev_set_source(&ev, out->alsaPort);
        // The event is addressed to the subscribers of our port, which is the connection made in
        // OpenOut, and direct delivery bypasses the queues so that it goes out at once.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        // Non-blocking client: a full output pool reports -EAGAIN; drain and retry once.
        int r = snd_seq_event_output_direct(seq_, &ev);
        if (r == -EAGAIN) {
            snd_seq_drain_output(seq_);
            r = snd_seq_event_output_direct(seq_, &ev);
        }
        return r < 0 ? kMidiError : kMidiOk;
    }

private:
    // The reader thread: waits on the sequencer's descriptors and the wake-up
    // descriptor, takes every pending event under the lock and delivers outside it.
    void Read() {
        plat::os::SetCurrentThreadPriority(plat::os::Priority::TimeCritical);
        snd_midi_event_t* dec = nullptr;
        if (snd_midi_event_new(256, &dec) < 0) return;
        // Running status is switched off so that each decoded message carries its own status byte,
        // as in 90 3C 64 for a note-on.
        snd_midi_event_no_status(dec, 1);
        std::vector<pollfd> fds;
        {
            std::lock_guard<plat::os::InheritingMutex> g(m_);
            int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
            // The extra last slot is for the wake-up descriptor, so the destructor can interrupt
            // the same poll that waits for MIDI.
            fds.resize(static_cast<size_t>(n) + 1);
            snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(n), POLLIN);
        }
        fds.back() = {wakeFd_, POLLIN, 0};
        struct Item {
            int port;
            std::vector<uint8_t> bytes;
            uint32_t tick;
        };
        std::vector<Item> items;
        while (!quit_) {
            // An interrupted poll is retried, after the loop condition has checked quit_ again.
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (quit_) break;
            items.clear();
            {
                std::lock_guard<plat::os::InheritingMutex> g(m_);
                snd_seq_event_t* ev = nullptr;
                while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
                    // The time is taken on receipt, so slow callbacks for earlier items in the
                    // batch do not shift it. The destination port is our own port number, the key
                    // of inputs_.
                    Item it{ev->dest.port, {}, plat::os::GetTickCount()};
                    if (ev->type == SND_SEQ_EVENT_SYSEX) {
                        auto* p = static_cast<const uint8_t*>(ev->data.ext.ptr);
                        // The event's data belongs to the sequencer library's buffer, so the bytes
                        // are copied before the next input call can reuse it.
                        it.bytes.assign(p, p + ev->data.ext.len);
                    } else {
                        unsigned char buf[16];
                        snd_midi_event_reset_decode(dec);
                        long n = snd_midi_event_decode(dec, buf, sizeof buf, ev);
                        // Events with no MIDI byte form, such as subscription notices, are
                        // skipped.
                        if (n <= 0) continue;
                        it.bytes.assign(buf, buf + n);
                    }
                    items.push_back(std::move(it));
                }
            }
            for (Item& it : items) {
                MidiIn* in = nullptr;
                {
                    std::lock_guard<plat::os::InheritingMutex> g(m_);
                    auto f = inputs_.find(it.port);
                    // Lookup and BeginDelivery share one lock with the erase in CloseIn, so an
                    // input is either marked as delivering before it is removed or not found at
                    // all. EndDelivery must follow each successful BeginDelivery.
                    if (f != inputs_.end() && f->second->BeginDelivery()) in = f->second;
                }
                if (!in) continue;
                in->Deliver(it.bytes.data(), it.bytes.size(), it.tick);
                in->EndDelivery();
            }
        }
        snd_midi_event_free(dec);
    }

    // Taken by the reader thread (time-critical) and by the senders: it inherits priority.
    plat::os::InheritingMutex m_;
    snd_seq_t* seq_ = nullptr;
    bool tried_ = false;
    int client_ = -1;
    int wakeFd_ = -1;
    std::map<int, MidiIn*> inputs_;
    std::thread reader_;
    std::atomic<bool> quit_{false};
};

// The client is built on first use and destroyed at process exit, which is when the reader thread
// is stopped.
Sequencer& Seq() {
    static Sequencer s;
    return s;
}

}  // namespace

// This call opens the client. Until it has succeeded, Enumerate adds nothing and both open calls
// return kMidiBadDeviceId.
bool Available() { return Seq().Open(); }
void Enumerate(std::vector<PortInfo>* ins, std::vector<PortInfo>* outs) { Seq().Enumerate(ins, outs); }
int32_t OpenIn(MidiIn* in, const PortInfo& source) { return Seq().OpenIn(in, source); }
void CloseIn(MidiIn* in) { Seq().CloseIn(in); }
int32_t OpenOut(MidiOut* out, const PortInfo& dest) { return Seq().OpenOut(out, dest); }
void CloseOut(MidiOut* out) { Seq().CloseOut(out); }
int32_t Send(MidiOut* out, const uint8_t* bytes, uint32_t count, bool sysEx) {
    return Seq().Send(out, bytes, count, sysEx);
}

}  // namespace plat::midi::alsa
