// The panel library loaded into the test as the program loads it, with a fake host:
// the two MIDI send callbacks record what the library sends (short messages and SysEx
// bytes), the services table records notifications and broadcasts and runs a clock
// the test moves. Every case starts from a library in its loaded state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include "midi/ControlPanelApi.h"
#include "panel/PanelCore.h"

extern "C" {
int32_t InitControlPanel(InitControlPanelStruct*);
void CloseControlPanel();
int GetHWMessage(HWMessageEntry*);
void SendHWMessage(HWMessageEntry*);
int ShowControlPanelDialog(InitControlPanelStruct*);
int32_t MidiInCallback2ControlPanel(uint32_t, uint32_t, uint32_t, uintptr_t, uintptr_t);
void ControlPanelHostServices(const PanelHostServices*);
}

namespace paneltest {

// A scratch folder of the test's own, removed afterwards.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/qorpanelXXXXXX";
        path_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Scratch() {
        std::error_code ec;
        if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
    }
    std::string Path() const { return path_ + "/"; }
private:
    std::string path_;
};

struct Sent {
    int32_t device;
    std::vector<uint8_t> bytes;  // a short message as its three bytes, or the SysEx
    bool operator==(const Sent&) const = default;
};

struct Host {
    std::vector<Sent> sent;
    std::vector<std::pair<uint32_t, uintptr_t>> notified;
    std::vector<std::pair<std::string, uintptr_t>> broadcasts;
    std::vector<std::string> asked;
    std::vector<bool> lockFreeAtApply;
    std::vector<bool> lockFreeInModal;  // at each question and file chooser
    int32_t answer = 6;
    uint32_t now = 1000;
    void (*tick)() = nullptr;
    intptr_t (*dialog)() = nullptr;  // the modal run of the setup dialog
    std::string programFolder, configFolder;
    // The library's hidden main frame: the names registered and the close broadcasts'
    // lParam; the frame's procedure and its (fake) window while it exists.
    std::vector<std::string> registered;
    std::vector<intptr_t> broadcastWindows;
    intptr_t (*frameProc)(void*, uint32_t, uintptr_t, intptr_t) = nullptr;
    void* frame = nullptr;
    int frameSlot = 0;
    // The window timers started (window, id, period), the first child's client size the
    // host reports, and the help files opened (path, command).
    std::vector<std::tuple<void*, uint32_t, uint32_t>> windowTimers;
    int32_t childWidth = 77, childHeight = 21;
    std::vector<std::pair<std::string, uint32_t>> helps;
};
inline Host*& H() {
    static Host* h = nullptr;
    return h;
}

inline int32_t SendShort(int32_t device, uint32_t m) {
    H()->sent.push_back({device, {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m >> 16)}});
    return 0;
}
inline int32_t SendSysEx(int32_t device, plat::midi::MidiHeader* h) {
    H()->sent.push_back({device, std::vector<uint8_t>(h->data, h->data + h->bytesRecorded)});
    return 0;
}

// Whether another thread could take the library lock now.
inline bool LockFreeElsewhere() {
    bool unlocked = false;
    std::thread([&unlocked] {
        unlocked = qpanel::S().lock.try_lock();
        if (unlocked) qpanel::S().lock.unlock();
    }).join();
    return unlocked;
}

inline void FillServices(PanelHostServices* s) {
    std::memset(s, 0, sizeof *s);
    s->size = sizeof *s;
    s->notify = [](uint32_t m, uintptr_t w, intptr_t) {
        H()->notified.push_back({m, w});
        // The setup dialog's Apply and OK make the program re-open its MIDI inputs,
        // whose callbacks take the library lock: it must be free then.
        if (m == kPanelApplyMessage) H()->lockFreeAtApply.push_back(LockFreeElsewhere());
    };
    s->broadcast = [](const char* n, uintptr_t w, intptr_t l) {
        H()->broadcasts.push_back({n, w});
        H()->broadcastWindows.push_back(l);
    };
    s->registerMessage = [](const char* n) {
        H()->registered.push_back(n);
        return static_cast<uint32_t>(0xC100 + (std::string(n) == "CmOpenMessage"     ? 0
                                               : std::string(n) == "CmCloseMessage" ? 1
                                               : std::string(n) == "CmSyncMessage"  ? 2
                                                                                     : 3));
    };
    s->createHiddenForm = [](const char*, const char*, int32_t id, int32_t, intptr_t (*proc)(void*, uint32_t, uintptr_t, intptr_t)) -> void* {
        if (id != 103) return nullptr;
        H()->frameProc = proc;
        H()->frame = &H()->frameSlot;
        proc(H()->frame, 0x0110, 0, 0);  // WM_INITDIALOG
        return H()->frame;
    };
    s->destroyWindow = [](void* w) {
        if (w == H()->frame && H()->frameProc) H()->frameProc(w, 0x0002, 0, 0);  // WM_DESTROY
        H()->frame = nullptr;
    };
    s->setWindowTimer = [](void* w, uint32_t id, uint32_t ms) { H()->windowTimers.emplace_back(w, id, ms); };
    s->firstChildClientSize = [](void*, int32_t* cx, int32_t* cy) {
        *cx = H()->childWidth;
        *cy = H()->childHeight;
    };
    s->openHelp = [](const char* path, uint32_t command) {
        H()->helps.emplace_back(path, command);
        return 1;
    };
    s->startTimer = [](uint32_t, void (*tick)()) { H()->tick = tick; };
    s->stopTimer = [] { H()->tick = nullptr; };
    s->tickCount = [] { return H()->now; };
    s->messageBox = [](const char* text, const char*, uint32_t) {
        H()->asked.push_back(text);
        H()->lockFreeInModal.push_back(LockFreeElsewhere());
        return H()->answer;
    };
    s->dialogBox = [](const char*, const char*, int32_t, int32_t, intptr_t (*)(void*, uint32_t, uintptr_t, intptr_t, void*),
                      void*) -> intptr_t { return H()->dialog ? H()->dialog() : 2; };
    s->programFolder = H()->programFolder.c_str();
    s->configFolder = H()->configFolder.c_str();
}

// Back to the state of a freshly loaded library.
inline void ResetLibrary() {
    qpanel::PanelState& st = qpanel::S();
    st.open = st.timerRunning = st.haveRecord = st.dialogOpen = false;
    st.queue.clear();
    st.queueCount = 0;
    st.queueCapacity = 0;
    for (int s = 0; s < 4; ++s) {
        qpanel::ClearFunctionTable(st.setups[s]);
        for (qpanel::ControllerFunction& f : st.setups[s].table) f = qpanel::ControllerFunction{};
        qpanel::BuildFunctionTable(st.setups[s], s);
        st.options[s] = qpanel::SetupOptions{};
        for (float* c : {st.options[s].scale1, st.options[s].scale2}) {
            c[0] = 0.0f;
            c[1] = 1.0f;
            c[2] = -1.0f;
        }
    }
    st.activeRecord = qpanel::ControllerSetup{};
    st.currentSetup = 1;
    st.motorfader = st.legacyProfile = false;
    st.peakMeterMode = st.locatorMode = 0;
    st.hasPending = false;
    st.crossfade = st.drop = st.replace = st.click = st.solo = st.scrub = st.zoom = false;
    st.nudge = st.marker = st.meter = st.meterSelection = false;
    st.assignMode = 0;
    st.assignKeyHeld = false;
    st.faderMoves = 0;
    st.model = 0;
    st.firstTrack = 1;
    st.midiOutOn = false;
    st.ringMode = 1;
    st.lcdMeters = false;
    st.readIndex = st.writeIndex = st.highWater = st.refused = 0;
    qpanel::ResetFaderDisplays();
    st.host = qpanel::HostLink{};
    st.view = qpanel::CCmView{};
    st.view.created = true;
    st.frame = nullptr;
    for (uint32_t& m : st.frameMessages) m = 0;
}

struct PanelFixture : ::testing::Test {
    Scratch dir;
    Host host;
    InitControlPanelStruct record{};
    char names[4][260] = {};
    void SetUp() override {
        H() = &host;
        ResetLibrary();
        host.programFolder = dir.Path();
        host.configFolder = dir.Path();
        PanelHostServices s;
        FillServices(&s);
        ControlPanelHostServices(&s);
        std::memset(&record, 0, sizeof record);
        record.size = sizeof record;
        record.window = 1;
        record.active[0] = 1;
        for (int n = 0; n < 4; ++n) {
            record.midiIn[n] = n;
            record.midiOut[n] = 10 + n;
            record.setupName[n] = names[n];
        }
        record.midiOutMode = 2;
        record.sendShort = SendShort;
        record.sendSysEx = SendSysEx;
    }
    void TearDown() override {
        ResetLibrary();
        H() = nullptr;
    }
    // Initialises and forgets what the start sent.
    void Open() {
        ASSERT_EQ(InitControlPanel(&record), 1);
        Drain();
        Tick();
        host.sent.clear();
    }
    std::vector<HWMessageEntry> Drain() {
        std::vector<HWMessageEntry> out;
        HWMessageEntry e{};
        while (GetHWMessage(&e)) out.push_back(e);
        return out;
    }
    void Tick() {
        if (host.tick) host.tick();
    }
    void Midi(uint32_t device, uint32_t message) { MidiInCallback2ControlPanel(device, 0x3C3, 0, message, 0); }
    void SysEx(uint32_t device, std::vector<uint8_t> bytes) {
        plat::midi::MidiHeader h;
        h.data = bytes.data();
        h.bufferLength = h.bytesRecorded = static_cast<uint32_t>(bytes.size());
        MidiInCallback2ControlPanel(device, 0x3C4, 0, reinterpret_cast<uintptr_t>(&h), 0);
    }
    static qpanel::ControllerFunction& Learn(int32_t id, int32_t track, int32_t status, int32_t data1, int32_t data2,
                                             int32_t setup = 0) {
        qpanel::ControllerFunction* f = qpanel::GetFunctionEntry(id, track, setup);
        EXPECT_NE(f, nullptr) << id;
        f->status = status;
        f->data1 = data1;
        f->data2 = data2;
        return *f;
    }
};

inline Sent Short(int32_t device, uint8_t a, uint8_t b, uint8_t c) { return Sent{device, {a, b, c}}; }

}  // namespace paneltest
