// The library's exported entry points, its state, the queue of control values to the
// program and the services the program lends it. Every entry point takes the one
// library lock, so the MIDI callback thread, the program's user-interface thread and
// the 20 ms output timer see the tables, modes and the output ring one at a time.
#include <cstdio>
#include <cstring>
#include <new>

#include "panel/PanelCore.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Sizing.h"

namespace pw = plat::win;

#define QPANEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qpanel {

extern const char* const kPanelResourceText;

namespace {

void DefaultCurves(SetupOptions& o) {
    for (float* c : {o.scale1, o.scale2}) {
        c[0] = 0.0f;
        c[1] = 1.0f;
        c[2] = -1.0f;
        c[198] = 1.0f;
        c[199] = -1.0f;
    }
}

PanelState* MakeState() {
    PanelState* st = new PanelState;
    for (int s = 0; s < 4; ++s) {
        BuildFunctionTable(st->setups[s], s);
        DefaultCurves(st->options[s]);
    }
    for (int i = 0; i < 8; ++i) {
        std::memset(st->cells[i], ' ', 8);
        st->cells[i][8] = 0;
    }
    st->view.created = true;  // the hidden form is made with the library
    return st;
}

void TimerTick() {
    const PanelLock g;
    ServiceMidiOutQueue();
    FlushMonitor();
}


// Loaded: read the library's own settings; unloaded: write them and say goodbye.
struct LibraryLife {
    LibraryLife() {
        const PanelLock g;
        ReadLibrarySettings();
    }
    ~LibraryLife() {
        UnloadLibrary();
        FreeState();
    }
};

}  // namespace

// The close broadcast names the main frame by its window's 32-bit token.
intptr_t FrameToken() {
    return static_cast<intptr_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(S().frame)));
}

void UnloadLibrary() {
    PanelState& st = S();
    const PanelLock g;
    WriteLibrarySettings();
    // The program may be ending: the close broadcast goes to it and its window of the
    // frame is given back; nothing else.
    if (st.host.have && st.host.services.broadcast) st.host.services.broadcast("CmCloseMessage", 11, FrameToken());
    if (void* frame = st.frame) {
        if (st.host.have && st.host.services.destroyWindow) st.host.services.destroyWindow(frame);
        st.frame = nullptr;
    }
    st.view.OnDestroy();
}

void RegisterFrameMessages() {
    PanelState& st = S();
    static const char* const names[4] = {"CmOpenMessage", "CmCloseMessage", "CmSyncMessage", "CmParameterMessage"};
    for (int i = 0; i < 4; ++i)
        st.frameMessages[i] =
            st.host.have && st.host.services.registerMessage ? st.host.services.registerMessage(names[i]) : 0;
}

void CreateMainFrame() {
    PanelState& st = S();
    if (st.frame || !st.host.have || !st.host.services.createHiddenForm) return;
    st.host.services.createHiddenForm("QorControlPanel", kPanelResourceText, 103, 2, MainFrameProc);
}

namespace {
enum : int32_t {
    kFormInput = 1007, kFormActive = 1008, kFormLine1 = 1009, kFormLine2 = 1012, kFormName = 1166,
    kFormMotorfader = 1185, kFormSetupA = 1177, kFormSetupD = 1180,
};
// The frame cannot be resized: its smallest and largest size are both this.
constexpr int32_t kFrameWidth = 245, kFrameHeight = 370;
// The form's own timer: started with the form, once a second; its ticks do nothing.
constexpr uint32_t kFormTimerId = 1, kFormTimerMs = 1000;
// The frame's help command, and the help file it opens at its contents.
constexpr uint32_t kIdHelp = 0xE146, kHelpContents = 3;
}  // namespace

intptr_t MainFrameProc(void* window, uint32_t msg, uintptr_t w, intptr_t l) {
    PanelState& st = S();
    const PanelHostServices& sv = st.host.services;
    if (msg == pw::WM_INITDIALOG) {
        const PanelLock g;
        // Made: the window is remembered (the close broadcast names it), the four
        // messages are registered and the three brushes of the value fields made.
        st.frame = window;
        RegisterFrameMessages();
        if (sv.solidBrush) {
            sv.solidBrush(192 | 192 << 8 | 192 << 16);
            sv.solidBrush(sv.windowColour ? sv.windowColour() : 0xFFFFFF);
            sv.solidBrush(124 | 124 << 8 | 124 << 16);
        }
        if (sv.setWindowTimer) sv.setWindowTimer(window, kFormTimerId, kFormTimerMs);
        return 0;
    }
    if (msg == pw::WM_COMMAND && (w & 0xFFFF) == kIdHelp) {
        // "QorControlpanel.hlp" in the running program's folder, at its contents.
        if (sv.openHelp) sv.openHelp((ProgramFolder() + "QorControlpanel.hlp").c_str(), kHelpContents);
        return 1;
    }
    if (msg == pw::WM_GETMINMAXINFO && l) {
        auto* limits = reinterpret_cast<pw::MINMAXINFO*>(l);
        limits->ptMinTrackSize = limits->ptMaxTrackSize = pw::POINT{kFrameWidth, kFrameHeight};
        return 1;
    }
    if (msg == pw::WM_SYSCOMMAND && (w & 0xFFF0) == pw::SC_MINIMIZE) {
        // Minimising hides the library's windows instead.
        if (sv.hide) {
            if (st.dialog.window) sv.hide(st.dialog.window);
            sv.hide(window);
        }
        return 1;
    }
    if (msg == pw::WM_PAINT && sv.isIconic && sv.isIconic(window)) {
        if (sv.paintIcon) sv.paintIcon(window);
        return 1;
    }
    {
        const PanelLock g;
        for (uint32_t m : st.frameMessages)
            if (m && msg == m) return 1;  // answered, no other effect
    }
    return st.view.OnMessage(window, msg, w, l);
}

intptr_t CCmView::OnMessage(void* window, uint32_t msg, uintptr_t w, intptr_t) {
    PanelState& st = S();
    const PanelHostServices& sv = st.host.services;
    auto item = [&](int32_t id, uint32_t m) -> uintptr_t { return sv.itemMessage ? sv.itemMessage(window, id, m, 0, 0) : 0; };
    if (msg == pw::WM_DESTROY) {
        OnDestroy();
        const PanelLock g;
        if (st.frame == window) st.frame = nullptr;
        return 0;
    }
    if (msg == pw::WM_TIMER && w == kFormTimerId) return 0;
    if (msg == pw::WM_SIZE) {
        // The form is laid out for the client size of its first child window, not its own.
        int32_t cx = 0, cy = 0;
        if (sv.firstChildClientSize) sv.firstChildClientSize(window, &cx, &cy);
        OnFormSize(cx, cy);
        return 0;
    }
    if (msg == pw::WM_PAINT) {
        // The name field shows the active setup-switch record's name.
        const std::string name = SetupNameShown();
        char shown[300] = {};
        if (sv.getItemText) sv.getItemText(window, kFormName, shown, sizeof shown);
        if (sv.setItemText && name != shown) sv.setItemText(window, kFormName, name.c_str());
        return 0;
    }
    if (msg != pw::WM_COMMAND) return 0;
    const int32_t id = static_cast<int32_t>(w & 0xFFFF), code = static_cast<int32_t>((w >> 16) & 0xFFFF);
    if (id == kFormMotorfader && code == pw::BN_CLICKED) OnMotorfader(item(kFormMotorfader, pw::BM_GETCHECK) == 1);
    else if (id == kFormActive && code == pw::BN_CLICKED) OnActive();
    else if (id == kFormInput && code == pw::CBN_SELCHANGE)
        OnInputSelected(static_cast<int32_t>(static_cast<intptr_t>(item(kFormInput, pw::CB_GETCURSEL))));
    else if (id == kFormLine2 && code == pw::EN_KILLFOCUS) {
        char text[1024] = {};
        if (sv.getItemText) sv.getItemText(window, kFormLine2, text, sizeof text);
        displayLines[1] = text;
        OnDisplayLineKillFocus();
        if (sv.setItemText) sv.setItemText(window, kFormLine1, text);
    } else if (id >= kFormSetupA && id <= kFormSetupD && code == pw::BN_CLICKED) OnSetupButton(id - kFormSetupA + 1);
    else return 0;
    return 1;
}

void CCmView::OnMotorfader(bool checked) {
    PanelState& st = S();
    const PanelLock g;
    st.motorfader = checked;
    if (checked) st.midiOutOn = true;
    // The program hears the close broadcast again, and the four messages are
    // registered again.
    if (st.host.have && st.host.services.broadcast) st.host.services.broadcast("CmCloseMessage", 11, FrameToken());
    RegisterFrameMessages();
}

void CCmView::OnInputSelected(int32_t index) {
    const PanelLock g;
    if (index >= 0) S().deviceIn = index;
}

void CCmView::OnSetupButton(int32_t n) {
    const PanelLock g;
    SwitchSetup(n);
}

std::string CCmView::SetupNameShown() const {
    const PanelLock g;
    return S().activeRecord.name;
}

void CCmView::OnDestroy() {
    PanelState& st = S();
    const PanelLock g;
    if (!created) return;
    created = false;
    st.modeLeds = ControllerFeedback{};
    st.feedback = ControllerFeedback{};
}

namespace {
// Made on first use and freed by the unload, after its goodbye: nothing of the library
// runs after that.
PanelState*& StatePointer() {
    static PanelState* st = nullptr;
    return st;
}
}  // namespace

PanelState& S() {
    PanelState*& st = StatePointer();
    if (!st) st = MakeState();
    return *st;
}

void FreeState() {
    PanelState*& st = StatePointer();
    delete st;
    st = nullptr;
}

PanelLock::PanelLock() {
    PanelState& st = S();
    st.lock.lock();
    if (st.lockDepth++ == 0) st.lockOwner.store(std::this_thread::get_id());
}

PanelLock::~PanelLock() {
    PanelState& st = S();
    if (--st.lockDepth == 0) st.lockOwner.store(std::thread::id{});
    st.lock.unlock();
}

PanelUnlocked::PanelUnlocked() {
    PanelState& st = S();
    if (st.lockOwner.load() != std::this_thread::get_id()) return;
    depth_ = st.lockDepth;
    st.lockDepth = 0;
    st.lockOwner.store(std::thread::id{});
    for (int32_t i = 0; i < depth_; ++i) st.lock.unlock();
}

PanelUnlocked::~PanelUnlocked() {
    if (depth_ == 0) return;
    PanelState& st = S();
    for (int32_t i = 0; i < depth_; ++i) st.lock.lock();
    st.lockDepth = depth_;
    st.lockOwner.store(std::this_thread::get_id());
}

uint32_t NowMs() {
    const PanelState& st = S();
    if (st.host.have && st.host.services.tickCount) return st.host.services.tickCount();
    return 0;
}

void NotifyHost(uint32_t message, uintptr_t wParam) {
    const PanelState& st = S();
    if (st.host.have && st.host.services.notify) st.host.services.notify(message, wParam, 0);
}

std::string ProgramFolder() {
    const PanelState& st = S();
    std::string f = st.host.have && st.host.services.programFolder ? st.host.services.programFolder : "";
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

std::string ConfigFolder() {
    const PanelState& st = S();
    std::string f = st.host.have && st.host.services.configFolder ? st.host.services.configFolder : "";
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

int AskHost(const char* text, const char* caption, uint32_t style) {
    const PanelState& st = S();
    if (st.host.have && st.host.services.messageBox) {
        const PanelUnlocked modal;
        return st.host.services.messageBox(text, caption, style);
    }
    return style == 4 ? 6 : 1;
}

void QueueHostMessage(uint32_t type, uint32_t value, uint32_t data, uint32_t extra) {
    PanelState& st = S();
    if (st.queueCount == st.queueCapacity) {
        try {
            st.queue.resize(st.queueCapacity + 32);
            st.queueCapacity += 32;
        } catch (const std::bad_alloc&) {
            st.queue.clear();
            st.queueCount = 0;
            st.queueCapacity = 0;
            return;
        }
    }
    st.queue[st.queueCount++] = HWMessageEntry{type, value, data, extra};
    NotifyHost(kPanelHwMessage, 0);
}

void HandleHostHWMessage(const HWMessageEntry& e) {
    PanelState& st = S();
    if (!st.open) return;
    if (e.type == 213) {
        int32_t id, value, kind, track;
        if (!(e.value & 0x8000)) {
            id = static_cast<int32_t>((e.value >> 16) & 0xFF);
            kind = static_cast<int32_t>((e.value >> 24) & 0xFF);
            value = static_cast<int32_t>(kind == 16 ? (e.value & 0xFFFF) : (e.value & 0xFF));
            track = -1;
        } else {
            id = static_cast<int32_t>((e.value >> 16) & 0xFF) + 256;
            value = static_cast<int32_t>(e.value & 0x3FFF);
            track = static_cast<int32_t>((e.value >> 24) & 0xFF);
            kind = 3;
        }
        st.feedback.OnHostValue(id, value, kind, track);
    } else if (e.type == 216) {
        const bool longId = (e.value & 0x8000) != 0;
        const int32_t id = static_cast<int32_t>((e.value >> 16) & 0xFF) + (longId ? 256 : 0);
        const int32_t track = longId ? static_cast<int32_t>((e.value >> 24) & 0xFF) : -1;
        float f = 0.0f;
        std::memcpy(&f, &e.data, 4);
        if ((id >= 17 && id <= 32) || id == 410) {
            const int32_t fader = id == 410 ? track - st.options[0].trackOffset : id - 17;
            if (st.faderMoves != 0) ShowFaderValue(f, true, fader);
        } else if (id == 404 || id == 405) {
            SetLcdCellText(track, id == 404 ? 0 : 1, e.data);
        } else if ((id >= 97 && id <= 112) || id == 412) {
            const int32_t bits = static_cast<int32_t>(longId ? (e.value & 0x3FFF) : (e.value & 0xFF));
            ShowParameterValue(id, bits, f, track);
        }
    }
}

int32_t ApplyInitStruct(InitControlPanelStruct* r) {
    if (!r || r->size != sizeof(InitControlPanelStruct)) return 0;
    PanelState& st = S();
    std::memcpy(&st.record, r, sizeof *r);
    st.haveRecord = true;
    for (int s = 0; s < 4; ++s) {
        SetupOptions& o = st.options[s];
        o.midiIn = r->midiIn[s];
        o.midiOut = r->midiOut[s];
        o.name[0] = 0;
        if (r->setupName[s]) {
            char name[256] = {};
            // The host's buffer holds 260 bytes; read no further than that.
            const void* end = std::memchr(r->setupName[s], 0, 260);
            const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - r->setupName[s]) : 260;
            std::memcpy(name, r->setupName[s], n < 255 ? n : 255);
            std::snprintf(o.name, sizeof o.name, "%s", name);
        }
        std::memcpy(o.startupFile, r->startupFile[s], sizeof o.startupFile);
        o.startupFile[sizeof o.startupFile - 1] = 0;
        o.active = r->active[s] ? 1 : 0;
        o.sysexOff = r->disableSysX[s] ? 1 : 0;
    }
    st.deviceIn = r->midiIn[0];
    st.deviceOut = r->midiOut[0];
    st.open = true;
    if (!st.timerRunning) {
        ResetFaderDisplays();
        if (st.host.have && st.host.services.startTimer) {
            st.host.services.startTimer(20, TimerTick);
            st.timerRunning = true;
        }
    }
    LoadSetupProfiles();
    ResetFaderDisplays();
    ResetControllerState();
    r->midiOutMode = st.options[0].midiOutMode;
    for (int s = 0; s < 4; ++s) std::memcpy(r->startupFile[s], st.options[s].startupFile, sizeof r->startupFile[s]);
    static const uint8_t deviceQuery[] = {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7};
    static const uint8_t identity[] = {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
    SendSysExToController(0, deviceQuery, sizeof deviceQuery, true);
    SendSysExToController(0, identity, sizeof identity, true);
    st.motorfader = true;
    st.midiOutOn = true;
    return 1;
}

}  // namespace qpanel

using qpanel::S;

namespace {
qpanel::LibraryLife g_life;
}

QPANEL_EXPORT void ControlPanelVersion(uint32_t* ms, uint32_t* ls) {
    if (ms) *ms = 0x00070009;
    if (ls) *ls = 0x00020000;
}

QPANEL_EXPORT void ControlPanelHostServices(const PanelHostServices* services) {
    qpanel::PanelState& st = S();
    const qpanel::PanelLock g;
    st.host = qpanel::HostLink{};
    if (!services || services->size != sizeof(PanelHostServices)) return;
    st.host.services = *services;
    st.host.have = true;
    // A program that lends its services again has stopped the timer it ran before.
    st.timerRunning = false;
    qpanel::ReadLibrarySettings();
    qpanel::CreateMainFrame();
}

QPANEL_EXPORT int32_t InitControlPanel(InitControlPanelStruct* r) {
    const qpanel::PanelLock g;
    return qpanel::ApplyInitStruct(r);
}

QPANEL_EXPORT void CloseControlPanel() {
    qpanel::PanelState& st = S();
    const qpanel::PanelLock g;
    st.open = false;
}

// The library's windows go out of sight: its setup dialog, then its main frame, which
// ends at the bottom of the Z order; no window is activated in their place.
QPANEL_EXPORT void HideControlPanel() {
    qpanel::PanelState& st = S();
    const qpanel::PanelLock g;
    if (!st.host.have || !st.host.services.hide) return;
    if (st.dialog.window) st.host.services.hide(st.dialog.window);
    if (st.frame) st.host.services.hide(st.frame);
}

QPANEL_EXPORT int GetHWMessage(HWMessageEntry* e) {
    qpanel::PanelState& st = S();
    const qpanel::PanelLock g;
    if (!e || st.queueCount == 0) return 0;
    *e = st.queue[0];
    std::memmove(st.queue.data(), st.queue.data() + 1, (st.queueCount - 1) * sizeof(HWMessageEntry));
    --st.queueCount;
    return 1;
}

QPANEL_EXPORT void SendHWMessage(HWMessageEntry* e) {
    if (!e) return;
    const qpanel::PanelLock g;
    qpanel::HandleHostHWMessage(*e);
}

QPANEL_EXPORT int ShowControlPanelDialog(InitControlPanelStruct* r) {
    qpanel::PanelState& st = S();
    {
        const qpanel::PanelLock g;
        if (st.dialogOpen) {
            if (st.dialog.window && st.host.services.raise) st.host.services.raise(st.dialog.window);
            return -1;
        }
        if (!st.host.have || !st.host.services.dialogBox || !r) return -1;
        st.dialogOpen = true;
    }
    // The dialog runs modally on the caller's thread; it takes the lock for each step.
    const int32_t result = qpanel::RunSetupDialog(r);
    const qpanel::PanelLock g;
    st.dialogOpen = false;
    return result;
}

QPANEL_EXPORT int32_t MidiInCallback2ControlPanel(uint32_t device, uint32_t kind, uint32_t, uintptr_t p1, uintptr_t) {
    const qpanel::PanelLock g;
    if (kind == 0x3C3) qpanel::HandleShortMessage(device, static_cast<uint32_t>(p1));
    else if (kind == 0x3C4) qpanel::HandleSysEx(device, reinterpret_cast<const plat::midi::MidiHeader*>(p1));
    return 1;
}

QPANEL_EXPORT void MidiInput(uint32_t, uint32_t, uint32_t, uintptr_t, uintptr_t) {}
QPANEL_EXPORT void MidiOutput(uint32_t, uint32_t, uint32_t, uintptr_t, uintptr_t) {}
