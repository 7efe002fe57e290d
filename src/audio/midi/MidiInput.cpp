// The MIDI input device layer. The device table is read by the callback without a
// lock (flags are atomic words); only the event sets are guarded by the event lock.
// The callback never waits on an engine lock: the event lists are linked here under
// the event lock instead of through the list functions that take ListAccess.
#include "audio/midi/MidiInput.h"

#include <cstring>

#include "audio/midi/MidiOutLibrary.h"
#include "audio/sync/MidiSync.h"
#include "engine/base/AppServices.h"
#include "engine/memory/Memory.h"
#include "platform/midi/MidiTimer.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Sync.h"

using plat::midi::MidiHeader;

namespace {

// Opens, starts and closes MIDI inputs and spreads what arrives in MidiInProc to the window sink,
// the sync receiver, the event sets and the thru outputs, as each device's flags ask.
// InitMidiDeviceLayer has to build the device table first, with one route slot per output on each
// input. User counts and flags together decide when a port stops or closes. Recorded events
// collect in blocks; a reader takes a set while the callback goes on filling, for most kinds after
// a swap to the partner set. SysEx bytes lie in separate nodes, tied to their event by a sequence
// number.
MidiInDevice* g_devices = nullptr;
int32_t g_inCount = 0;
int32_t g_outCount = 0;
plat::midi::MidiIn* g_syncInput = nullptr;
std::atomic<bool> g_recordStartPending{false};

// Sets 0 and 1 belong to the note family, 2 and 3 to the controller family. Swapping toggles the
// lowest bit of the current index (2 to 3 and back), so a family cannot leave its pair.
MidiEventSet g_sets[4];
int32_t g_current[2] = {0, 2};  // current set of the note and controller families
uint32_t g_sysexCounter = 0;
// The set last handed out for each kind, so that FreeMidiEventSet cleans the one the reader holds
// and not the one the callback has moved on to.
MidiEventSet* g_lastTaken[3] = {};
std::atomic<MidiInWindowSink> g_windowSink{nullptr};

void TellWindows(int32_t device, const MidiInDevice& d, uint32_t message, uint32_t time) {
    if (!(d.flags & MIDIIN_WINDOWS)) return;
    // The pointer is loaded once, so a sink removed by another thread between the test and the
    // call cannot turn into a call through null.
    if (MidiInWindowSink sink = g_windowSink.load()) sink(device, message, time);
}
plat::os::CriticalSection g_eventLock;

bool ValidIn(int32_t d) { return g_devices && d >= 0 && d < g_inCount; }
bool ValidOut(int32_t d) { return d >= 0 && d < g_outCount; }

bool MainFrameExists() {
    AppHooks& h = GetAppHooks();
    return h.hasMainWindow ? h.hasMainWindow() : static_cast<bool>(h.postToMainWindow);
}

void Flash(int32_t light) {
    auto& f = GetMidiLayerServices().flashLight;
    if (f) f(light);
}

uint32_t Now() { return plat::os::GetTickCount(); }

// List links under the event lock.
EngineNode* HeadSentinel(EngineList* l) { return reinterpret_cast<EngineNode*>(&l->head); }
// The list's own fields double as its two end nodes: the one at &head has head as its next, the
// one at &tail has the null tail as its next and tailPred as its prev. That is why the loops stop
// at a node whose next is null, and why linking needs no case for an empty list.
EngineNode* TailSentinel(EngineList* l) { return reinterpret_cast<EngineNode*>(&l->tail); }
// In an empty list tailPred is the head sentinel, so last->next writes the list's head and the
// first node needs no branch.
void Append(EngineList* l, EngineNode* n, int32_t* counter) {
    EngineNode* last = l->tailPred;
    n->next = TailSentinel(l);
    n->prev = last;
    last->next = n;
    l->tailPred = n;
    ++*counter;
}
// The node must be on a list, and the counter must be that list's. Its links are cleared, so a
// loop has to read the next node before calling this.
void Unlink(EngineNode* n, int32_t* counter) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = nullptr;
    --*counter;
}
// Forgets the nodes without freeing them; whoever calls this on a filled list has to free them
// first.
void EmptyList(EngineList* l, int32_t* counter) {
    l->head = TailSentinel(l);
    l->tail = nullptr;
    l->tailPred = HeadSentinel(l);
    *counter = 0;
}

// Does not touch the list links: the caller unlinks the node before, or empties the whole list
// after.
void FreeSysExNode(MidiSysExNode* n) {
    if (n->data) MyGlobalFree(n->data, n->size, kMidiMemType);
    FreeRecord(n, kMidiMemType);
}

// Frees the SysEx nodes whose events are in a block that is being freed.
void FreeSysExOfBlock(MidiEventSet* set, const MidiEventBlock* b) {
    for (int32_t i = 0; i < b->count; ++i) {
        // An event with the low byte 0xF0 is a SysEx placeholder, whose upper bits carry the
        // sequence number of the node that holds the bytes.
        if ((b->events[i].message & 0xFF) != 0xF0) continue;
        uint32_t seq = b->events[i].message >> 8;
        for (EngineNode* n = set->sysex.head; n && n->next; n = n->next) {
            auto* s = FromNode<MidiSysExNode>(n);
            if (s->sequence == seq) {
                Unlink(n, &set->sysexCount);
                FreeSysExNode(s);
                // The node is gone and its links were cleared, so the walk cannot go on from it.
                break;
            }
        }
    }
}

// Frees the blocks of a set that hold nothing for the reader (complete bit clear).
// With keepFilling the block being filled stays the set's current block.
void FreeMidiEventBlocks(MidiEventSet* set, bool keepFilling) {
    EngineNode* n = set->blocks.head;
    while (n && n->next) {
        EngineNode* next = n->next;
        auto* b = FromNode<MidiEventBlock>(n);
        // A complete block survives both modes, so events that were finished but not yet read
        // outlive this call.
        bool keep = (b->flags & MEB_COMPLETE) || (keepFilling && b == set->current);
        if (!keep) {
            FreeSysExOfBlock(set, b);
            Unlink(n, &set->blockCount);
            FreeRecord(b, kMidiMemType);
        }
        n = next;
    }
    // Without complete or keepFilling protection the current block was just freed, so the pointer
    // must not outlive it. The next event then fetches a block again.
    if (!keepFilling) set->current = nullptr;
}

MidiEventBlock* GetFreeMidiEventBlock(MidiEventSet* set) {
    for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) {
        auto* b = FromNode<MidiEventBlock>(n);
        if (!(b->flags & (MEB_COMPLETE | MEB_FILLING))) {
            // The SysEx nodes go before the count is cleared, because the count bounds the search
            // for them.
            FreeSysExOfBlock(set, b);
            b->count = 0;
            return b;
        }
    }
    auto* b = static_cast<MidiEventBlock*>(MyGlobalAlloc(sizeof(MidiEventBlock), kMidiMemType));
    if (!b) return nullptr;
    b->flags = 0;
    b->count = 0;
    Append(&set->blocks, &b->node, &set->blockCount);
    return b;
}

// Whether an input records notes or controllers: its reader takes the event sets
// while it runs.
bool AnyInputRecords() {
    for (int32_t i = 0; g_devices && i < g_inCount; ++i)
        if (g_devices[i].flags & (MIDIIN_RECORD_RUNNING | MIDIIN_CONTROLLER_RUNNING)) return true;
    return false;
}

// A set nobody takes (an input feeding an instrument while the low-latency driver's
// switch does not run) keeps only its newest events: once it holds its most blocks,
// all complete, its oldest block is emptied and filled again at the end. A
// recording's input is never dropped.
MidiEventBlock* RecycleOldestBlock(MidiEventSet* set) {
    // Null sends AddEventLocked on to GetFreeMidiEventBlock, which reuses an idle block or
    // allocates one. While an input records, the set may therefore grow past its limit and loses
    // no events.
    if (set->blockCount < kMidiUnreadBlocks || AnyInputRecords()) return nullptr;
    int32_t complete = 0;
    EngineNode* oldest = nullptr;
    for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) {
        const auto* b = FromNode<MidiEventBlock>(n);
        if (b->flags & MEB_FILLING) return nullptr;  // a free block comes first
        if (!(b->flags & MEB_COMPLETE)) return nullptr;
        if (!oldest) oldest = n;
        ++complete;
    }
    if (!oldest || complete < kMidiUnreadBlocks) return nullptr;
    auto* b = FromNode<MidiEventBlock>(oldest);
    FreeSysExOfBlock(set, b);
    // Moving the block from the front to the end keeps the list in the order of filling, so the
    // next block at the front is again the oldest.
    Unlink(oldest, &set->blockCount);
    b->flags = 0;
    b->count = 0;
    Append(&set->blocks, oldest, &set->blockCount);
    return b;
}

// The event lock must be held. The current block is never full on entry, because the event that
// fills it also completes it and clears the pointer, so the write index stays in range.
void AddEventLocked(int32_t family, uint32_t device, uint32_t message, uint32_t time) {
    MidiEventSet* set = &g_sets[g_current[family ? 1 : 0]];
    if (!set->current) {
        // Recycling is tried first: with all blocks complete, GetFreeMidiEventBlock would allocate
        // another one each time and an unread set would grow without limit.
        set->current = RecycleOldestBlock(set);
        if (!set->current) set->current = GetFreeMidiEventBlock(set);
        // With no memory for a block the event is dropped.
        if (!set->current) return;
    }
    MidiEventBlock* b = set->current;
    b->events[b->count] = {device, message, time};
    b->flags |= MEB_FILLING;
    if (++b->count >= kMidiEventsPerBlock) {
        b->flags = (b->flags & ~MEB_FILLING) | MEB_COMPLETE;
        set->current = nullptr;
    }
}

// Makes a partly filled block readable ahead of time. The next event starts a new block, so the
// reader's block is no longer written to.
void CloseCurrentBlock(MidiEventSet* set) {
    if (set->current && set->current->count > 0) {
        set->current->flags = (set->current->flags & ~MEB_FILLING) | MEB_COMPLETE;
        set->current = nullptr;
    }
}

int32_t OpenHandle(int32_t device) {
    MidiInDevice& d = g_devices[device];
    plat::midi::MidiIn* h = nullptr;
    // The table index travels as the callback instance, which is how MidiInProc finds the device
    // again.
    int32_t r = plat::midi::OpenIn(&h, static_cast<uint32_t>(device), MidiInProc, static_cast<uintptr_t>(device));
    d.handle = r == 0 ? h : nullptr;
    // Flags and user count start from nothing even when the open failed, so callers set their
    // flags and count themselves in after this call.
    d.flags = 0;
    d.activity = 0;
    d.userCount = 0;
    d.hasContinuationTime = false;
    return r;
}

void CloseHandle(int32_t device) {
    MidiInDevice& d = g_devices[device];
    if (!d.handle) return;
    d.flags |= MIDIIN_STOPPED;  // buffers handed back by the reset are not queued again
    plat::midi::ResetIn(d.handle);
    // The reset has handed the buffers back by now. They have to be unprepared while the handle is
    // still open, so this stands between reset and close.
    ReleaseMidiInBuffers(device);
    GetMidiLayerServices().SyncFlags |= SYNCFLAG_CLOSING_INPUT;
    plat::midi::CloseIn(d.handle);
    GetMidiLayerServices().SyncFlags &= ~SYNCFLAG_CLOSING_INPUT;
    // Compared before the handle is cleared, since afterwards the sync input could no longer be
    // recognised.
    if (g_syncInput == d.handle) g_syncInput = nullptr;
    d.handle = nullptr;
}

// After a route closed: a device without users stops, one without a count closes.
void StopOrCloseAfterRoute(int32_t device) {
    MidiInDevice& d = g_devices[device];
    if (!d.handle) return;
    // Any of these bits means that someone still needs the port running. Without them it stops,
    // but stays open under its handle as long as the user count is above zero.
    if (!(d.flags & (0x4 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | MIDIIN_WINDOWS))) {
        plat::midi::StopIn(d.handle);
        d.flags |= MIDIIN_STOPPED;
    }
    if (d.userCount <= 0) {
        CloseHandle(device);
        d.userCount = 0;
    }
}

int32_t ClampNote(int32_t n) { return n < 0 ? 0 : n > 127 ? 127 : n; }

void ShortMessagePath(int32_t device, MidiInDevice& d, uint32_t msg, uint32_t time, bool indirect) {
    // One copy of the flags serves the whole message, so a change made by another thread in the
    // meantime cannot split its handling.
    uint32_t f = d.flags;
    if (f & MIDIIN_PANEL) {
        auto& fwd = GetMidiLayerServices().forwardToPanel;
        // A panel that accepts the message keeps it to itself, so it is neither recorded nor sent
        // through, unless the MMC flag is set as well.
        if (fwd && fwd(static_cast<uint32_t>(device), plat::midi::kMimData, 0, msg, time) && !(f & MIDIIN_MMC)) return;
    }
    uint32_t status = msg & 0xFF;
    uint32_t kind = status & 0xF0;
    int32_t channel = static_cast<int32_t>(status & 0xF);
    bool automation = false;
    // While controllers are recorded, a control change goes to the controller family alone, even
    // if notes are being recorded too.
    if ((f & MIDIIN_CONTROLLER_RUNNING) && kind == 0xB0) {
        automation = true;
        // Without thru the controller is locked on the one output set for it, 255 meaning none.
        // With thru the route loop below locks it on each open route's output instead.
        if (!(f & MIDIIN_THRU) && d.controllerLockOutput != 255)
            LockMidiController(d.controllerLockOutput, channel, static_cast<int32_t>((msg >> 8) & 0x7F));
        AddMidiInEvent(kMidiControllerFamily, static_cast<uint32_t>(device), msg, time);
        Flash(2);
    } else if ((f & (MIDIIN_RECORD_RUNNING | MIDIIN_THRU_NOROUTE)) && status < 0xF0) {
        AddMidiInEvent(kMidiNoteFamily, static_cast<uint32_t>(device), msg, time);
        if (kind == 0x90) {
            uint8_t vel = static_cast<uint8_t>((msg >> 16) & 0x7F);
            // Keeps the loudest note-on since the last reading; ReadMidiInActivity sets it back to
            // 0.
            if (vel > d.activity) d.activity = vel;
        }
        Flash(2);
    }
    if (!(f & MIDIIN_THRU) || !d.routes) return;
    for (int32_t o = 0; o < g_outCount; ++o) {
        const MidiThruRoute& r = d.routes[o];
        if (r.outputDevice == 255) continue;
        // System messages carry no channel in their low four bits, so they skip the channel mask,
        // the channel mapping and the transposition.
        if (status >= 0xF0) {
            SendMidiShortMessage(msg, r.outputDevice, indirect);
            continue;
        }
        if (automation) LockMidiController(r.outputDevice, channel, static_cast<int32_t>((msg >> 8) & 0x7F));
        // Bit n lets input channel n pass: mask 0x0004 passes channel 2 alone.
        if (r.inputChannelMask != 0xFFFF && !(r.inputChannelMask & (1u << channel))) continue;
        int32_t lastVelocity = -1;
        for (int32_t c = 0; c < 16; ++c) {
            // Bit 16 keeps the message on its own channel. Otherwise each set low bit yields one
            // copy: 0x403C92 with outputChannels 0x0005 is sent as 0x403C90 and 0x403C92, before
            // any transposition.
            if (r.outputChannels & 0x10000) {
                if (c != channel) continue;
            } else if (!(r.outputChannels & (1u << c))) {
                continue;
            }
            uint32_t m = (msg & ~0xFu) | static_cast<uint32_t>(c);
            if (kind == 0x80 || kind == 0x90) {
                // The transposition belongs to the output channel. Note-offs take the same path as
                // note-ons, clamp included, so they still match: 120 raised by 12 becomes 127 for
                // both.
                int32_t note = ClampNote(static_cast<int32_t>((msg >> 8) & 0x7F) + r.transpose[c]);
                m = (m & ~0xFF00u) | (static_cast<uint32_t>(note) << 8);
            }
            SendMidiShortMessage(m, r.outputDevice, indirect);
            if (kind == 0x90) lastVelocity = static_cast<int32_t>((m >> 16) & 0x7F);
        }
        // If no note-on was sent, lastVelocity is still -1 and cannot raise the level.
        if (lastVelocity > d.activity) d.activity = static_cast<uint8_t>(lastVelocity);
    }
}

void LongDataPath(int32_t device, MidiInDevice& d, MidiHeader* h, uint32_t time) {
    uint32_t f = d.flags;
    // Empty buffers and those returned while the device is stopped end here and are not queued
    // again; otherwise a reset would never get its buffers back.
    if (!h || h->bytesRecorded == 0 || (f & MIDIIN_STOPPED)) return;
    bool giveBackOnly = false;
    if (f & MIDIIN_PANEL) {
        auto& fwd = GetMidiLayerServices().forwardToPanel;
        if (fwd && fwd(static_cast<uint32_t>(device), plat::midi::kMimLongData, 0, reinterpret_cast<uintptr_t>(h),
                       time) &&
            !(f & MIDIIN_MMC))
            giveBackOnly = true;
    }
    if (!giveBackOnly) {
        bool automation = false;
        // Up to 32 bytes count as controller data while controllers are recorded. A longer block
        // goes to the note family, provided that recording runs.
        if ((f & MIDIIN_CONTROLLER_RUNNING) && h->bytesRecorded <= 32) {
            automation = true;
            if (!(f & MIDIIN_THRU) && d.controllerLockOutput != 255) ThruSysEx(h, d.controllerLockOutput, 0x2000);
            AddMidiInSysEx(kMidiControllerFamily, static_cast<uint32_t>(device), h, time);
        } else if (f & MIDIIN_RECORD_RUNNING) {
            AddMidiInSysEx(kMidiNoteFamily, static_cast<uint32_t>(device), h, time);
        }
        if ((f & MIDIIN_THRU) && d.routes) {
            for (int32_t o = 0; o < g_outCount; ++o)
                if (d.routes[o].outputDevice != 255)
                    ThruSysEx(h, d.routes[o].outputDevice, automation ? 0x3000 : 0x1000);
        }
        // The length test comes first because the fourth byte is read after it.
        if ((f & MIDIIN_MMC) && h->bytesRecorded > 4 && (h->data[3] == 0x01 || h->data[3] == 0x06 || h->data[3] == 0x07)) {
            // The extra 8 bytes make room for the time and length in front of the data. The free
            // below has to name the same size.
            auto* copy = static_cast<MidiSysExCopy*>(MyGlobalAlloc(static_cast<int64_t>(h->bytesRecorded) + 8, kMidiMemType));
            if (copy) {
                copy->time = time;
                copy->length = h->bytesRecorded;
                std::memcpy(MidiSysExCopyData(copy), h->data, h->bytesRecorded);
                // A successful post passes ownership of the copy to the receiver of the message;
                // after a failed one it is still ours and is freed here.
                if (!PostMainFrameMessage(WM_MMC_SYSEX, 0, reinterpret_cast<intptr_t>(copy)))
                    MyGlobalFree(copy, static_cast<int64_t>(h->bytesRecorded) + 8, kMidiMemType);
                Flash(0);
            }
        }
    }
    // Reads the live flags and not the copy from the start, so that a buffer is not queued again
    // once ReleaseMidiInBuffers has cleared the bit.
    if (d.flags & MIDIIN_SYSEX_QUEUED) {
        // Cleared so that a buffer the driver returns unused shows as empty in the test at the
        // top.
        h->bytesRecorded = 0;
        plat::midi::AddInBuffer(d.handle, h);
    }
}

}  // namespace

MidiLayerServices& GetMidiLayerServices() {
    static MidiLayerServices services;
    return services;
}

MidiInDevice* GetMidiInDevice(int32_t device) { return ValidIn(device) ? &g_devices[device] : nullptr; }
int32_t MidiInDeviceCount() { return g_inCount; }
int32_t MidiOutDeviceCount() { return g_outCount; }
plat::midi::MidiIn* SyncInputDevice() { return g_syncInput; }
bool MidiRecordStartPending() { return g_recordStartPending; }
void SetMidiRecordStartPending(bool pending) { g_recordStartPending = pending; }

int32_t InitMidiDeviceLayer() {
    plat::midi::TimerCaps caps{};
    if (plat::midi::GetTimerCaps(&caps) != 0) return 0;
    // Takes the finest period the timer offers, but not below 1 and not above its maximum.
    uint32_t res = caps.periodMin > 1 ? caps.periodMin : 1;
    if (res > caps.periodMax) res = caps.periodMax;
    SetSyncTimerResolution(res);
    // A repeated call therefore renews the timer resolution but leaves devices, routes and event
    // sets as they are.
    if (g_devices) return 1;  // the table is made once
    int32_t inCount = static_cast<int32_t>(plat::midi::InDeviceCount());
    int32_t outCount = static_cast<int32_t>(plat::midi::OutDeviceCount());
    g_outCount = outCount;
    // Without inputs the table stays null and the call still succeeds; ValidIn then turns every
    // device number away.
    if (inCount > 0) {
        auto* table = new (std::nothrow) MidiInDevice[static_cast<size_t>(inCount)];
        if (!table) return 0;
        for (int32_t i = 0; i < inCount; ++i) {
            MidiInDevice& d = table[i];
            d.handle = nullptr;
            d.flags = 0;
            d.startTime = 0;
            d.userCount = 0;
            d.user = nullptr;
            d.activity = 0;
            d.controllerLockOutput = 255;
            d.sysex[0] = d.sysex[1] = MidiHeader{};
            d.continuationTime = 0;
            d.hasContinuationTime = false;
            d.routes = nullptr;
            if (outCount > 0) {
                d.routes = new (std::nothrow) MidiThruRoute[static_cast<size_t>(outCount)];
                if (!d.routes) {
                    // Undoes the devices finished so far. Entry i itself owns no routes, since its
                    // allocation has just failed.
                    for (int32_t k = 0; k < i; ++k) delete[] table[k].routes;
                    delete[] table;
                    return 0;
                }
                for (int32_t o = 0; o < outCount; ++o) {
                    std::memset(&d.routes[o], 0, sizeof(MidiThruRoute));
                    // 255 marks a closed route. The zeroes from the memset would not do, because 0
                    // is a valid output number.
                    d.routes[o].outputDevice = 255;
                }
            }
        }
        // The table is published after all its entries are filled, since a non-null g_devices is
        // what ValidIn and the callback go by.
        g_devices = table;
    }
    g_inCount = inCount;
    InitMidiEventSets();
    return 1;
}

void ShutdownMidiDeviceLayer() {
    if (g_devices) {
        // Routes close first, as that releases their output devices. The forced close then shuts
        // the ports, so that the table is deleted when no callback should still be using it.
        CloseMidiThruRoute(-1, -1);
        CloseMidiInDevicesForUsers(0, 1);
        for (int32_t i = 0; i < g_inCount; ++i) delete[] g_devices[i].routes;
        delete[] g_devices;
    }
    g_devices = nullptr;
    g_inCount = 0;
    g_outCount = 0;
    g_syncInput = nullptr;
    g_recordStartPending = false;
    {
        plat::os::CsLock lock(g_eventLock);
        for (MidiEventSet& s : g_sets) {
            // Frees complete blocks as well, unlike FreeMidiEventBlocks. The nodes are not
            // unlinked one by one, so the next pointer is read before each free and the lists are
            // emptied afterwards.
            for (EngineNode* n = s.blocks.head; n && n->next;) {
                EngineNode* next = n->next;
                FreeRecord(FromNode<MidiEventBlock>(n), kMidiMemType);
                n = next;
            }
            for (EngineNode* n = s.sysex.head; n && n->next;) {
                EngineNode* next = n->next;
                FreeSysExNode(FromNode<MidiSysExNode>(n));
                n = next;
            }
            EmptyList(&s.blocks, &s.blockCount);
            EmptyList(&s.sysex, &s.sysexCount);
            s.current = nullptr;
        }
    }
    CloseAllMidiEngineDevices();
}

int32_t OpenMidiInDevice(int32_t device, void* /*window*/, uint32_t userFlags, void* user) {
    if (!ValidIn(device)) return -1;
    MidiInDevice& d = g_devices[device];
    if (user) d.user = user;
    int32_t r = 0;
    // A further user shares the open handle, and the event sets are reset just for a port that was
    // really opened here.
    if (!d.handle) {
        r = OpenHandle(device);
        if (userFlags & MIDIIN_SYNC) g_syncInput = d.handle;
        if (r == 0 && (userFlags & (MIDIIN_RECORD | MIDIIN_CONTROLLER))) ResetMidiEventSets();
    }
    // An input used without a route counts as a single user however often it is opened.
    // CloseMidiInDevice mirrors this by returning early once that flag is gone.
    if (d.handle && !((userFlags & MIDIIN_THRU_NOROUTE) && (d.flags & MIDIIN_THRU_NOROUTE))) ++d.userCount;
    // Set after OpenHandle, which clears the flags. The thru flag is left out because
    // OpenMidiThruRoute sets it once a route really exists.
    if (r == 0) d.flags |= userFlags & ~MIDIIN_THRU;
    return r;
}

int32_t CloseMidiInDevice(int32_t device, uint32_t userFlags) {
    if (!ValidIn(device)) return -1;
    MidiInDevice& d = g_devices[device];
    if ((userFlags & MIDIIN_THRU_NOROUTE) && !(d.flags & MIDIIN_THRU_NOROUTE)) return 0;
    d.flags &= ~(userFlags & 0x7B);
    if (d.userCount > 0) --d.userCount;
    // The port closes when no flag of the mask is left and the last user has gone; until then the
    // call just gives back the caller's share.
    if ((d.flags & 0x7B) || !d.handle || d.userCount != 0) return 0;
    d.flags |= MIDIIN_STOPPED;  // buffers handed back by the reset are not queued again
    plat::midi::ResetIn(d.handle);
    if (d.flags & MIDIIN_SYSEX_QUEUED) ReleaseMidiInBuffers(device);
    auto& sf = GetMidiLayerServices().SyncFlags;
    sf |= SYNCFLAG_CLOSING_INPUT;
    int32_t r = plat::midi::CloseIn(d.handle);
    sf &= ~SYNCFLAG_CLOSING_INPUT;
    // A port that refuses to close stays open under its handle: the next user takes it
    // again and the next close tries once more, instead of a lost open port.
    if (r != 0) return r;
    if (g_syncInput == d.handle) g_syncInput = nullptr;
    d.handle = nullptr;
    return r;
}

// With force all flags go, otherwise at most the two lowest. A device that keeps neither of those
// two is closed whatever its user count says. The result is that of the last close tried.
int32_t CloseMidiInDevicesForUsers(uint32_t userFlags, int32_t force) {
    int32_t r = 0;
    for (int32_t i = 0; i < g_inCount && g_devices; ++i) {
        MidiInDevice& d = g_devices[i];
        if (force)
            d.flags = 0;
        else
            d.flags &= ~(userFlags & 0x3);
        if (d.flags & 0x3) continue;
        if (!d.handle) continue;
        d.flags |= MIDIIN_STOPPED;
        plat::midi::ResetIn(d.handle);
        ReleaseMidiInBuffers(i);
        r = plat::midi::CloseIn(d.handle);
        d.userCount = 0;
        if (r != 0) continue;  // still open: kept under its handle
        if (g_syncInput == d.handle) g_syncInput = nullptr;
        d.handle = nullptr;
    }
    return r;
}

int32_t StartMidiInDevice(int32_t device, int32_t deferred, uint32_t startFlags) {
    if (!ValidIn(device)) return -1;
    MidiInDevice& d = g_devices[device];
    if (!d.handle) return 0;
    if ((startFlags & 0x2) && deferred) {
        // A deferred recording just leaves a note here. The port starts now only if the sync bit
        // was asked for too.
        g_recordStartPending = true;
        if (!(startFlags & 0x1)) return 0;
        startFlags &= ~0x2u;  // the recording bit is set by the sync start
    }
    if (startFlags & 0xA) plat::midi::StopIn(d.handle);
    // The buffers are queued before the start, so that a SysEx arriving right away finds one.
    if ((d.flags & (0x2 | 0x4 | 0x8 | 0x10 | 0x20)) && !(d.flags & MIDIIN_NOSYSEX)) QueueMidiInBuffers(device);
    int32_t r = plat::midi::StartIn(d.handle);
    if (r != 0) return r;
    uint32_t add = MIDIIN_STARTED;
    if (startFlags & 0x1) add |= MIDIIN_SYNC_RUNNING;
    if (startFlags & 0x2) add |= MIDIIN_RECORD_RUNNING;
    if (startFlags & 0x8) add |= MIDIIN_CONTROLLER_RUNNING;
    d.flags |= add;
    d.flags &= ~MIDIIN_STOPPED;
    // The driver stamps messages in milliseconds since the start of the input, so this tick count
    // is what turns them into absolute times.
    d.startTime = Now();
    if (d.flags & MIDIIN_SYNC) SetSyncInputStartTime(d.startTime);
    return 0;
}

int32_t StopMidiInDevice(int32_t device, uint32_t startFlags) {
    if (!ValidIn(device)) return -1;
    MidiInDevice& d = g_devices[device];
    uint32_t remove = 0;
    if (startFlags & 0x1) remove |= MIDIIN_SYNC_RUNNING;
    if (startFlags & 0x2) {
        remove |= MIDIIN_RECORD_RUNNING;
        // Stopping also cancels a recording start that was deferred and has not happened yet.
        g_recordStartPending = false;
    }
    if (startFlags & 0x8) remove |= MIDIIN_CONTROLLER_RUNNING;
    d.flags &= ~remove;
    if (d.flags & (0x4 | 0x40 | 0x100 | 0x200 | 0x400 | MIDIIN_WINDOWS)) return 0;  // other users keep it running
    d.flags &= ~MIDIIN_STARTED;
    if (!d.handle) return 0;
    // Set before the reset, which hands the SysEx buffers back through the callback: LongDataPath
    // then leaves them alone. StartMidiInDevice or a new route queues them again.
    d.flags |= MIDIIN_STOPPED;
    plat::midi::ResetIn(d.handle);
    return plat::midi::StopIn(d.handle);
}

int32_t OpenMidiThruRoute(int32_t input, int32_t output, uint32_t outputChannels, int32_t channel, int32_t transpose,
                          uint32_t routeFlags, uint32_t inputChannelMask, uint32_t* startTime) {
    if (startTime) *startTime = 0;
    if (!ValidIn(input)) return -1;
    if (!(routeFlags & 0x4) && !ValidOut(output)) return -1;
    MidiInDevice& d = g_devices[input];
    // With bit 0x2 the call merely names the output for controller locks; no port is opened and no
    // user counted.
    if (routeFlags & 0x2) {
        d.controllerLockOutput = static_cast<uint8_t>(output);
        return 0;
    }
    if (startTime) *startTime = d.startTime;
    MidiThruRoute* route = nullptr;
    if (!(routeFlags & 0x4)) {
        route = &d.routes[output];
        // Mask, channels and transposition are written before anything is opened, so calling this
        // for an open route changes its settings while it runs.
        route->inputChannelMask = static_cast<uint16_t>(inputChannelMask);
        route->outputChannels = outputChannels;
        if (channel >= 0 && channel < 16)
            route->transpose[channel] = static_cast<int8_t>(transpose);
        else
            for (int8_t& t : route->transpose) t = static_cast<int8_t>(transpose);
        // The route is open and its input running, so there is nothing to start.
        if (route->outputDevice == output && d.handle && !(d.flags & MIDIIN_STOPPED)) {
            if (routeFlags & 0x1) ++route->users;
            return 0;
        }
    }
    bool justOpened = false;
    if (!d.handle) {
        int32_t r = OpenHandle(input);
        if (r != 0) return r;
        justOpened = true;
    }
    // An input already running for someone else is left alone, since starting it again would shift
    // the time base of its messages.
    if (justOpened || (d.flags & MIDIIN_STOPPED)) {
        QueueMidiInBuffers(input);
        int32_t r = plat::midi::StartIn(d.handle);
        if (r != 0) return r;
        d.flags &= ~MIDIIN_STOPPED;
        d.startTime = Now();
        if (startTime) *startTime = d.startTime;
    }
    if (routeFlags & 0x4) {
        if (!(d.flags & MIDIIN_THRU_NOROUTE)) {
            d.flags |= MIDIIN_THRU_NOROUTE;
            ++d.userCount;
        }
        return 0;
    }
    // A route keeps its output number while its input is stopped. In that case the output is still
    // open and must not be opened a second time.
    bool wasOpen = route->outputDevice == output;
    if (!wasOpen) {
        int32_t r = OpenMidiOutDevice(output);
        if (r != 0) return r;
    }
    d.flags |= MIDIIN_THRU;
    if (!wasOpen) {
        ++d.userCount;
        // Entered after the output has opened. The callback reads this slot without a lock, and a
        // failed open leaves it at 255.
        route->outputDevice = static_cast<uint8_t>(output);
        route->users = 1;
    } else if (routeFlags & 0x1) {
        ++d.userCount;
        ++route->users;
    }
    return 0;
}

int32_t CloseMidiThruRoute(int32_t input, int32_t output) {
    // The pair -1, -1 closes all routes of all inputs, whatever their user counts.
    if (input == -1 && output == -1) {
        for (int32_t i = 0; i < g_inCount && g_devices; ++i) {
            MidiInDevice& d = g_devices[i];
            for (int32_t o = 0; o < g_outCount; ++o) {
                MidiThruRoute& r = d.routes[o];
                if (r.outputDevice == 255) continue;
                --d.userCount;
                CloseMidiOutDevice(r.outputDevice);
                r.outputDevice = 255;
                r.users = 0;
            }
            if (d.flags & MIDIIN_THRU_NOROUTE) --d.userCount;
            d.flags &= ~(MIDIIN_THRU | MIDIIN_THRU_NOROUTE);
            StopOrCloseAfterRoute(i);
        }
        return 0;
    }
    if (!ValidIn(input) || !ValidOut(output)) return -1;
    MidiInDevice& d = g_devices[input];
    MidiThruRoute& r = d.routes[output];
    if (r.outputDevice == 255) return 0;
    if (r.users > 0) --r.users;
    // Other users still need the route, so input and output both stay as they are.
    if (r.users > 0) return 0;
    int32_t open = 0;
    for (int32_t o = 0; o < g_outCount; ++o)
        if (d.routes[o].outputDevice != 255) ++open;
    // The route being closed is still marked open and is part of the count, so 1 means it is the
    // last one.
    if (open == 1) d.flags &= ~MIDIIN_THRU;
    --d.userCount;
    // The slot is cleared before the output closes, so that the callback stops sending to it
    // first.
    r.outputDevice = 255;
    StopOrCloseAfterRoute(input);
    CloseMidiOutDevice(output);
    return 0;
}

int32_t SendThroughMidiRoute(int32_t input, int32_t output, uint32_t message) {
    if (!ValidIn(input) || !ValidOut(output)) return -1;
    if (g_devices[input].routes[output].outputDevice != output) return -1;
    SendMidiShortMessage(message, output, 0);
    return 0;
}

int32_t ReadMidiInActivity(uint8_t* levels, int32_t count) {
    if (!levels || count <= 0) return -1;
    int32_t n = count < g_inCount ? count : g_inCount;
    // Reading and clearing are one atomic step, so a level set in between is not lost. Entries
    // past the number of inputs are left untouched.
    for (int32_t i = 0; i < n; ++i) levels[i] = g_devices[i].activity.exchange(0);
    return 0;
}

// ---------------------------------------------------------------------------
// Event sets

void InitMidiEventSets() {
    plat::os::CsLock lock(g_eventLock);
    for (MidiEventSet& s : g_sets) {
        // Drops the links without freeing, so this is meant for sets that hold nothing, as on the
        // first initialisation.
        EmptyList(&s.blocks, &s.blockCount);
        EmptyList(&s.sysex, &s.sysexCount);
        s.current = nullptr;
    }
    g_current[0] = 0;
    g_current[1] = 2;
    g_sysexCounter = 0;
}

void ResetMidiEventSets() {
    plat::os::CsLock lock(g_eventLock);
    g_sysexCounter = 0;
    // Complete blocks stay in the sets; what goes is the block being filled and the idle ones.
    for (MidiEventSet& s : g_sets) FreeMidiEventBlocks(&s, false);
    // A SysEx cut off earlier must not lend its time to the first one of the new recording.
    for (int32_t i = 0; g_devices && i < g_inCount; ++i) g_devices[i].hasContinuationTime = false;
}

void AddMidiInEvent(int32_t family, uint32_t device, uint32_t message, uint32_t time) {
    plat::os::CsLock lock(g_eventLock);
    AddEventLocked(family, device, message, time);
}

void AddMidiInSysEx(int32_t family, uint32_t device, const MidiHeader* header, uint32_t time) {
    // Sizes that do not fit the buffer are refused before anything is allocated.
    if (!header || !header->data || header->bytesRecorded == 0 || header->bytesRecorded > header->bufferLength) return;
    plat::os::CsLock lock(g_eventLock);
    auto* node = AllocRecord<MidiSysExNode>(kMidiMemType);
    if (!node) return;
    auto* data = static_cast<uint8_t*>(MyGlobalAlloc(header->bytesRecorded, kMidiMemType));
    if (!data) {
        FreeRecord(node, kMidiMemType);
        return;
    }
    std::memcpy(data, header->data, header->bytesRecorded);
    node->flags = 0;
    node->sequence = ++g_sysexCounter;
    node->size = header->bytesRecorded;
    node->data = data;
    MidiEventSet* set = &g_sets[g_current[family ? 1 : 0]];
    // The node goes into the same set as its event below, and the lock is held across both.
    // FreeSysExOfBlock searches that one set for it.
    Append(&set->sysex, &node->node, &set->sysexCount);
    uint32_t t = time;
    MidiInDevice* d = GetMidiInDevice(static_cast<int32_t>(device));
    if (d) {
        // A SysEx longer than one buffer arrives in pieces, and all of them take the time of the
        // first. Full buffers at 100 and 140 without a final 0xF7, then a part-filled one at 150,
        // are all stored with 100.
        if (d->hasContinuationTime) t = d->continuationTime;
        bool continues = header->bytesRecorded == header->bufferLength && data[header->bytesRecorded - 1] != 0xF7;
        d->hasContinuationTime = continues;
        d->continuationTime = continues ? t : 0;
    }
    // Sequence 5 is stored as message 0x5F0. The locked variant is called because the event lock
    // is already held here.
    AddEventLocked(family, device, (node->sequence << 8) | 0xF0, t);
}

MidiEventSet* FlushMidiEventSet() {
    plat::os::CsLock lock(g_eventLock);
    MidiEventSet* set = &g_sets[g_current[0]];
    // This set is not swapped, so its partial block is completed to let the receiver of the posted
    // message see the newest events.
    CloseCurrentBlock(set);
    PostMainFrameMessage(MM_MIM_DATA, 0x60, reinterpret_cast<intptr_t>(set));
    FreeMidiEventBlocks(set, false);
    return set;
}

MidiEventSet* SwapMidiEventSet(int32_t family, int32_t doSwitch) {
    plat::os::CsLock lock(g_eventLock);
    int32_t f = family ? 1 : 0;
    // Read before the switch, so the set returned is the one filled so far, while new events go to
    // its partner.
    MidiEventSet* set = &g_sets[g_current[f]];
    if (doSwitch) g_current[f] ^= 1;
    CloseCurrentBlock(set);
    // The complete blocks stay for the reader; idle ones are given back.
    FreeMidiEventBlocks(set, false);
    return set;
}

// Kind 0 flushes the note family without a swap, 1 swaps the controller family and 2 the note
// family. Other kinds return null and take nothing.
MidiEventSet* TakeMidiEventSet(int32_t kind) {
    MidiEventSet* set = nullptr;
    if (kind == 0)
        set = FlushMidiEventSet();
    else if (kind == 1)
        set = SwapMidiEventSet(kMidiControllerFamily, 1);
    else if (kind == 2)
        set = SwapMidiEventSet(kMidiNoteFamily, 1);
    else
        return nullptr;
    // Taken here and not around the calls above, because those lock for themselves.
    plat::os::CsLock lock(g_eventLock);
    g_lastTaken[kind] = set;
    return set;
}

MidiEventSet* FreeMidiEventSet(int32_t kind) {
    if (kind < 0 || kind > 2) return nullptr;
    plat::os::CsLock lock(g_eventLock);
    MidiEventSet* set = g_lastTaken[kind];
    // Nothing has been taken for this kind yet, so the family's current set is cleaned. Kinds 0
    // and 2 both mean the note family.
    if (!set) set = &g_sets[kind == 1 ? g_current[1] : g_current[0]];
    // The block the callback is filling stays: its events have not been handed over yet.
    FreeMidiEventBlocks(set, true);
    return set;
}

MidiEventSet* GetMidiEventSet(int32_t index) { return index >= 0 && index < 4 ? &g_sets[index] : nullptr; }
// Lets a reader walk the sets from GetMidiEventSet, which takes no lock itself. The callback waits
// here while it records, so hold the lock briefly and pair each call with UnlockMidiEvents.
void LockMidiEvents() { g_eventLock.Enter(); }
void UnlockMidiEvents() { g_eventLock.Leave(); }

// ---------------------------------------------------------------------------
// Output wrappers

int32_t SendMidiShortMessage(uint32_t message, int32_t device, int32_t viaMainFrame) {
    // Posting leaves the sending to the main window's thread; the result then tells whether the
    // post worked, not whether the message was sent.
    if (viaMainFrame)
        return PostMainFrameMessage(WM_MIDI_SHORT_MESSAGE, message, device) ? 0 : -1;
    MidiEngineEvent ev{};
    ev.message = message;
    return playEvent(&ev, device);
}

int32_t OpenMidiOutDevice(int32_t device) { return initMidiDevice(device, 2); }
int32_t CloseMidiOutDevice(int32_t device) { return closeMidiDevice(device, 2); }
int32_t ThruSysEx(const MidiHeader* header, int32_t device, int32_t mode) {
    return mdllThruSysXBlock(header, device, mode);
}
int32_t LockMidiController(int32_t device, int32_t channel, int32_t controller) {
    return mdllControllerSperre(device, channel, controller);
}

// ---------------------------------------------------------------------------
// SysEx buffers and the callback

void QueueMidiInBuffers(int32_t device) {
    if (!ValidIn(device)) return;
    MidiInDevice& d = g_devices[device];
    if (!d.handle) return;
    for (MidiHeader& h : d.sysex) {
        // The buffers are made on first use and survive stops and restarts, until
        // ReleaseMidiInBuffers frees them.
        if (!h.data) {
            h.data = static_cast<uint8_t*>(MyGlobalAlloc(kMidiSysExBufferSize, kMidiMemType));
            // If memory runs out for one buffer, the input still works with the other.
            if (!h.data) continue;
            h.bufferLength = kMidiSysExBufferSize;
            h.flags = 0;
        }
        plat::midi::PrepareInHeader(d.handle, &h);
        // A header still waiting in the driver's queue must not be added twice.
        if (!(h.flags & plat::midi::kHeaderInQueue)) plat::midi::AddInBuffer(d.handle, &h);
    }
    d.flags |= MIDIIN_SYSEX_QUEUED;
}

void ReleaseMidiInBuffers(int32_t device) {
    if (!ValidIn(device)) return;
    MidiInDevice& d = g_devices[device];
    for (MidiHeader& h : d.sysex) {
        if (!h.data) continue;
        // The driver refuses to unprepare a header it still has queued, so the port has to be
        // reset before this function is called.
        if (d.handle) plat::midi::UnprepareInHeader(d.handle, &h);
        MyGlobalFree(h.data, kMidiSysExBufferSize, kMidiMemType);
        // The blank header has no data pointer, which makes QueueMidiInBuffers allocate again next
        // time.
        h = MidiHeader{};
    }
    d.flags &= ~MIDIIN_SYSEX_QUEUED;
}

// Called by the driver on its own thread. It checks the instance against the table, feeds sync
// messages first and then hands short and long messages to their paths.
void MidiInProc(plat::midi::MidiIn* /*handle*/, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    if (!MainFrameExists() || !g_devices || instance >= static_cast<uintptr_t>(g_inCount)) return;
    int32_t device = static_cast<int32_t>(instance);
    MidiInDevice& d = g_devices[device];
    bool indirect = GetMidiLayerServices().IndirectMidiThru != 0;
    uint32_t time = static_cast<uint32_t>(param2);
    switch (msg) {
    case plat::midi::kMimClose: GetMidiLayerServices().SyncFlags &= ~SYNCFLAG_CLOSING_INPUT; break;
    case plat::midi::kMimData: {
        uint32_t message = static_cast<uint32_t>(param1);
        uint32_t status = message & 0xFF;
        // Time code quarter frames, song position, clock, start, continue and stop go to the sync
        // receiver, and afterwards still take the normal path.
        if ((d.flags & MIDIIN_SYNC) &&
            (status == 0xF1 || status == 0xF2 || status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC)) {
            uint32_t now = Now();
            uint32_t t = GetMidiSyncState().syncInputStartTime + time;
            // The signed difference survives the wrap of the 32-bit tick count: t = 5 and now =
            // 0xFFFFFFFB give 10.
            int64_t diff = static_cast<int64_t>(static_cast<int32_t>(t - now));
            // A stamp of zero or one more than 5 seconds off is replaced by the present time. With
            // a start at 10000, a stamp of 250 and now at 10260, t = 10250 is 10 behind and stays.
            if (time == 0 || diff > 5000 || diff < -5000) t = now;
            MidiSyncReceive(message, t);
        }
        TellWindows(device, d, message, time);
        ShortMessagePath(device, d, message, time, indirect);
        break;
    }
    // Handled like normal data, except that sync messages are not evaluated.
    case plat::midi::kMimMoreData:
        TellWindows(device, d, static_cast<uint32_t>(param1), time);
        ShortMessagePath(device, d, static_cast<uint32_t>(param1), time, indirect);
        break;
    case plat::midi::kMimLongData: LongDataPath(device, d, reinterpret_cast<MidiHeader*>(param1), time); break;
    // A damaged SysEx is neither recorded nor passed on; its buffer just goes back to the driver,
    // unless the device is stopping.
    case plat::midi::kMimLongError: {
        auto* h = reinterpret_cast<MidiHeader*>(param1);
        if (h && !(d.flags & MIDIIN_STOPPED) && (d.flags & MIDIIN_SYSEX_QUEUED)) plat::midi::AddInBuffer(d.handle, h);
        break;
    }
    default: break;
    }
}

void SetMidiInWindowSink(MidiInWindowSink sink) { g_windowSink = sink; }
