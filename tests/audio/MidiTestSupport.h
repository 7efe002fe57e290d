// A MIDI test bench: four loopback ports, the input layer initialised over them, a
// main frame that records what is posted to it, and listeners on loopback inputs
// that record what the layer sends to an output.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "audio/midi/MidiInput.h"
#include "audio/midi/MidiOutLibrary.h"
#include "audio/sync/MidiSync.h"
#include "engine/base/AppServices.h"
#include "engine/memory/Memory.h"
#include "platform/midi/Midi.h"
#include "platform/os/threads/Sync.h"

namespace miditest {

struct Post {
    uint32_t msg;
    uintptr_t w;
    intptr_t l;
};

// Records what arrives on a loopback input opened directly on the platform layer.
struct Listener {
    plat::midi::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<uint32_t> shorts, times;
    plat::os::Event reached{true, false};
    size_t want = 0;

    static void Proc(plat::midi::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t p2) {
        auto* l = reinterpret_cast<Listener*>(inst);
        if (msg != plat::midi::kMimData) return;
        std::lock_guard<std::mutex> g(l->m);
        l->shorts.push_back(static_cast<uint32_t>(p1));
        l->times.push_back(static_cast<uint32_t>(p2));
        if (l->want && l->shorts.size() >= l->want) l->reached.Set();
    }
    void Open(uint32_t device) {
        ASSERT_EQ(plat::midi::OpenIn(&in, device, Proc, reinterpret_cast<uintptr_t>(this)), 0);
        plat::midi::StartIn(in);
    }
    void Close() {
        if (in) plat::midi::CloseIn(in);
        in = nullptr;
    }
    std::vector<uint32_t> Take() {
        std::lock_guard<std::mutex> g(m);
        auto v = shorts;
        shorts.clear();
        times.clear();
        return v;
    }
};

class MidiBench : public ::testing::Test {
protected:
    void SetUp() override {
        plat::midi::ConfigurePorts(4, false);
        AppHooks hooks;
        hooks.hasMainWindow = [] { return true; };
        hooks.postToMainWindow = [this](uint32_t msg, uintptr_t w, intptr_t l) {
            std::lock_guard<std::mutex> g(postMutex_);
            posts_.push_back({msg, w, l});
            return true;
        };
        InstallAppHooks(hooks);
        ResetServices();
        ResetMidiSyncState();
        ASSERT_EQ(InitMidiDeviceLayer(), 1);
        ASSERT_EQ(MidiInDeviceCount(), 4);
        ASSERT_EQ(plat::midi::OpenOut(&sender_, 0), 0);
    }
    void TearDown() override {
        plat::midi::CloseOut(sender_);
        StopSyncTimer();
        ShutdownMidiDeviceLayer();
        for (auto& p : Posts(WM_MMC_SYSEX)) {
            auto* c = reinterpret_cast<MidiSysExCopy*>(p.l);
            MyGlobalFreeCopy(c);
        }
        InstallAppHooks(AppHooks{});
        ResetServices();
        GetSyncUnitHooks() = SyncUnitHooks{};
        plat::midi::ConfigurePorts(0, false);
    }

    static void ResetServices() {
        MidiLayerServices& s = GetMidiLayerServices();
        s.IndirectMidiThru = 0;
        s.SyncFlags = 0;
        s.SyncModeFlags = 0;
        s.GlobalSettingsFlags = 0;
        s.ClockOutputDevice = -1;
        s.MtcOutputDevice = -1;
        s.forwardToPanel = nullptr;
        s.flashLight = nullptr;
    }
    // Posted SysEx copies are the receiver's: the bench frees them at the end.
    static void MyGlobalFreeCopy(MidiSysExCopy* c) { MyGlobalFree(c, static_cast<int64_t>(c->length) + 8, kMidiMemType); }

    // Sends through loopback 0 into input device 0 and waits until the callback ran.
    void Send(uint32_t msg) {
        plat::midi::SendShort(sender_, msg);
        plat::midi::WaitLoopbackIdle(0);
    }
    void SendSysEx(const std::vector<uint8_t>& bytes) {
        plat::midi::SendLong(sender_, bytes.data(), static_cast<uint32_t>(bytes.size()));
        plat::midi::WaitLoopbackIdle(0);
    }
    std::vector<Post> Posts(uint32_t msg) {
        std::lock_guard<std::mutex> g(postMutex_);
        std::vector<Post> out;
        for (auto& p : posts_)
            if (p.msg == msg) out.push_back(p);
        return out;
    }
    void ClearPosts() {
        std::lock_guard<std::mutex> g(postMutex_);
        posts_.clear();
    }

    plat::midi::MidiOut* sender_ = nullptr;
    std::mutex postMutex_;
    std::vector<Post> posts_;
};

}  // namespace miditest
