// The control-surface panel library binding.
#include "midi/PanelBinding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/midi/MidiInput.h"
#include "audio/midi/MidiOutLibrary.h"
#include "audio/sync/PartnerLink.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "midi/RemoteControl.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/libs/SharedLibrary.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Sizing.h"
#include "platform/win/windows/Window.h"

namespace {

namespace pg = plat::gfx;

// Binds the control-surface library to the program: the module is opened, its version checked and
// its entry points gathered in one table before anything else of it is used. It is then lent a
// table of program services, and a record filled from the stored settings opens the MIDI devices
// and starts it. Input from an opened device enters on the MIDI thread through
// ForwardMidiInToPanel; the main frame later drains the library's queue in OnPanelHwMessage.
// Settings return through StorePanelSettings, from the setup dialog or its Apply. Teardown closes
// the devices and stops the timer before the module is unloaded.
struct PanelLibrary {
    void* module = nullptr;
    InitControlPanelFn init = nullptr;
    CloseControlPanelFn close = nullptr;
    HideControlPanelFn hide = nullptr;
    GetHWMessageFn get = nullptr;
    SendHWMessageFn send = nullptr;
    ShowControlPanelDialogFn dialog = nullptr;
    MidiInCallback2ControlPanelFn midiIn = nullptr;
} g_lib;

// Follows the first setup's active flag: ApplyPanelSettings sets it and ForgetLibrary clears it. A
// library can therefore be bound without being active.
bool g_panelActive = false;
// Held by the MIDI thread while it is inside the library and by the unload while it
// forgets the entry points: no call reaches a library that is going away.
std::mutex g_forwardLock;
// The input opened for each of the four setups, -1 for none. ForwardMidiInToPanel compares
// incoming devices with this table, so an entry is filled only after its open succeeded.
int32_t g_in[4] = {-1, -1, -1, -1};
// The flags each input was opened with, kept because the close must be given the same ones even if
// the SysEx setting has changed since.
uint32_t g_inBits[4] = {};
int32_t g_out[4] = {-1, -1, -1, -1};
// Points at the record owned by ShowPanelSetupDialog and is set only while the library's dialog
// runs. OnPanelApply takes null as "no dialog open" and does nothing.
InitControlPanelStruct* g_dialogRecord = nullptr;

PanelHooks& PH() { return GetPanelHooks(); }

// A zero word is dropped instead of sent; the answer is 0 either way.
int32_t PanelSendShortMessage(int32_t device, uint32_t message) {
    if (message) SendMidiShortMessage(message, device, 0);
    return 0;
}

int32_t PanelSendSysEx(int32_t device, plat::midi::MidiHeader* block) {
    mdllThruSysXBlock(block, device, 4096);
    return 0;
}

// The services the program lends the library (see ControlPanelApi.h).
void (*g_panelTick)() = nullptr;
// The id SetTimer gave back, 0 while no timer runs.
uintptr_t g_panelTimer = 0;
// These strings back the two folder pointers in the lent service table, so they have to outlive
// LendServices. Assigning to them again can invalidate pointers handed out earlier.
std::string g_servedProgramFolder, g_servedConfigFolder;

void PanelNotify(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // On the program's own thread the frame handles it at once (the setup dialog's
    // Apply relies on that); from the MIDI thread it is queued.
    if (IsMainThread()) {
        // On the main thread a message other than these two is dropped, while from another thread
        // any message is posted on. lParam matters only on the posted path.
        if (message == WM_CPANEL_HWMESSAGE) OnPanelHwMessage();
        else if (message == WM_CPANEL_APPLY) OnPanelApply(wParam);
        return;
    }
    PostMainFrameMessage(message, wParam, lParam);
}

// Only "CmCloseMessage" is acted on, by exact match; a null or different name is ignored. Both
// parameters are narrowed to 32 bits.
void PanelBroadcast(const char* name, uintptr_t wParam, intptr_t lParam) {
    if (name && std::strcmp(name, "CmCloseMessage") == 0)
        OnCmCloseMessage(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
}

void PanelTimerProc(plat::win::HWND, plat::win::UINT, uintptr_t, uint32_t) {
    // The tick is null once the timer has been stopped, so a late call ends here instead of
    // entering the library.
    if (g_panelTick) g_panelTick();
}

// Stores the tick before the timer exists, so the first call already finds it. Passing the
// previous id asks for that timer to be replaced, so a second start changes the period and does
// not add another timer.
void PanelStartTimer(uint32_t periodMs, void (*tick)()) {
    g_panelTick = tick;
    g_panelTimer = plat::win::SetTimer(nullptr, g_panelTimer, periodMs, PanelTimerProc);
}

// Clearing the id makes a repeated stop do nothing, and clearing the tick drops the program's last
// pointer to that library function.
void PanelStopTimer() {
    if (g_panelTimer) plat::win::KillTimer(nullptr, g_panelTimer);
    g_panelTimer = 0;
    g_panelTick = nullptr;
}

uint32_t PanelTickCount() { return plat::win::ClockNow(); }

// The hook gets text, caption and style; without a hook the caption is lost, as ShowMessage takes
// only text and style. Null strings become empty ones.
int32_t PanelMessageBox(const char* text, const char* caption, uint32_t style) {
    if (PH().question) return PH().question(text ? text : "", caption ? caption : "", style);
    return ShowMessage(text ? text : "", style);
}

// The library's setup dialog on the program's dialog machinery: its own template and
// menu from its resource text, its procedure called through one trampoline (one
// setup dialog at a time).
using PanelDialogProc = intptr_t (*)(void*, uint32_t, uintptr_t, intptr_t, void*);
// Also serves as the busy mark: while it is set, PanelDialogBox refuses a second dialog.
PanelDialogProc g_panelDialogProc = nullptr;
void* g_panelDialogParam = nullptr;

intptr_t PanelDialogTrampoline(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) {
    return g_panelDialogProc ? g_panelDialogProc(h, msg, w, l, g_panelDialogParam) : 0;
}

// The caller's pointer, not a copy; it is read when WM_INITDIALOG arrives, while PanelDialogBox is
// still running.
const char* g_panelMenuModule = nullptr;
int32_t g_panelMenuId = 0;

// The menu joins the dialog when it is made.
intptr_t PanelDialogWithMenu(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) {
    // The menu is attached before the library's procedure sees WM_INITDIALOG, so that procedure
    // finds the controls where they will stay. Without a menu id, or if the menu cannot be loaded,
    // the layout is left alone.
    if (msg == plat::win::WM_INITDIALOG && g_panelMenuModule && g_panelMenuId)
        if (plat::win::HMENU m = plat::res::LoadModuleMenu(g_panelMenuModule, g_panelMenuId)) {
            plat::win::SetMenu(h, m);
            // The bar takes the top of the client area: the controls move down under it
            // and the dialog grows by its height.
            const int32_t bar = plat::win::MenuBarHeight();
            const plat::win::HWND menuBar = plat::win::GetMenuBarWindow(h);
            for (plat::win::HWND c = plat::win::GetWindow(h, plat::win::GW_CHILD); c;
                 c = plat::win::GetWindow(c, plat::win::GW_HWNDNEXT)) {
                // The menu bar is among the child windows too; shifting it as well would move it
                // off the strip being cleared for it.
                if (c == menuBar) continue;
                plat::win::RECT r{};
                // Window rectangles are in screen coordinates but MoveWindow places a child in
                // client coordinates, hence the conversion. With a bar of 20, a control at client
                // (10, 30) goes to (10, 50) and keeps its size.
                plat::win::GetWindowRect(c, &r);
                plat::win::POINT p{r.left, r.top};
                plat::win::ScreenToClient(h, &p);
                plat::win::MoveWindow(c, p.x, p.y + bar, r.right - r.left, r.bottom - r.top, false);
            }
            plat::win::RECT f{};
            plat::win::GetWindowRect(h, &f);
            // Growing the frame by the bar's height keeps the lowest controls from being cut off
            // after the shift; the dialog's position stays.
            plat::win::SetWindowPos(h, nullptr, 0, 0, f.right - f.left, f.bottom - f.top + bar,
                                    plat::win::SWP_NOMOVE | plat::win::SWP_NOZORDER);
        }
    return PanelDialogTrampoline(h, msg, w, l);
}

plat::win::HWND Dlg(void* dialog) { return static_cast<plat::win::HWND>(dialog); }

// Runs the dialog modally and returns its result, or -1 if an argument is missing, another dialog
// is running, or the resource text or template cannot be loaded. The text has to be registered
// first, since the template is looked up under the module's name.
intptr_t PanelDialogBox(const char* module, const char* text, int32_t dialogId, int32_t menuId, PanelDialogProc proc,
                        void* param) {
    if (!module || !text || !proc || g_panelDialogProc) return -1;
    if (!plat::res::RegisterResourceModule(module, text, nullptr)) return -1;
    plat::win::DialogTemplate t;
    if (!plat::res::LoadModuleDialog(module, dialogId, &t)) return -1;
    // Set before the dialog is made, because WM_INITDIALOG arrives inside the
    // DialogBoxIndirectParam call and would otherwise find no procedure.
    g_panelDialogProc = proc;
    g_panelDialogParam = param;
    g_panelMenuModule = module;
    g_panelMenuId = menuId;
    const plat::win::HWND owner = plat::win::GetActiveWindow();
    const intptr_t r = plat::win::DialogBoxIndirectParam(t, owner, PanelDialogWithMenu, 0);
    // Frees the single slot for the next dialog.
    g_panelDialogProc = nullptr;
    g_panelDialogParam = nullptr;
    return r;
}

uintptr_t PanelItemMessage(void* dialog, int32_t id, uint32_t msg, uintptr_t w, intptr_t l) {
    return static_cast<uintptr_t>(plat::win::SendMessage(plat::win::GetDlgItem(Dlg(dialog), id), msg, w, l));
}
void PanelSetItemText(void* dialog, int32_t id, const char* text) { plat::win::SetDlgItemText(Dlg(dialog), id, text); }
// Returns the length of what was really stored, not of the control's text. With size 8 the text
// "Controller" is cut to "Control" and the answer is 7. Without a buffer or a positive size the
// answer is 0.
int32_t PanelGetItemText(void* dialog, int32_t id, char* out, int32_t size) {
    if (!out || size <= 0) return 0;
    const std::string t = plat::win::GetDlgItemString(Dlg(dialog), id);
    std::snprintf(out, static_cast<size_t>(size), "%s", t.c_str());
    return static_cast<int32_t>(std::strlen(out));
}
void PanelEnableItem(void* dialog, int32_t id, int32_t on) { plat::win::EnableWindow(plat::win::GetDlgItem(Dlg(dialog), id), on != 0); }
void PanelShowItem(void* dialog, int32_t id, int32_t on) {
    plat::win::ShowWindow(plat::win::GetDlgItem(Dlg(dialog), id), on ? plat::win::SW_SHOW : plat::win::SW_HIDE);
}
void PanelEndDialog(void* dialog, intptr_t result) { plat::win::EndDialog(Dlg(dialog), result); }
void PanelRaise(void* dialog) { plat::win::SetForegroundWindow(Dlg(dialog)); }
// Hides the dialog and puts it at the bottom of the window order in one call, without activating
// it or changing its position and size.
void PanelHide(void* dialog) {
    plat::win::SetWindowPos(Dlg(dialog), plat::win::HWND_BOTTOM, 0, 0, 0, 0,
                            plat::win::SWP_NOMOVE | plat::win::SWP_NOSIZE | plat::win::SWP_NOACTIVATE |
                                plat::win::SWP_HIDEWINDOW);
}

// Narrows the dialog so that everything from the item rightwards falls outside it. If the item or
// one of the rectangles cannot be had, the size stays as it was.
void PanelFitWidthToItem(void* dialog, int32_t id) {
    plat::win::HWND item = plat::win::GetDlgItem(Dlg(dialog), id);
    plat::win::RECT frame{}, client{}, edge{};
    if (!item || !plat::win::GetWindowRect(Dlg(dialog), &frame) || !plat::win::GetClientRect(Dlg(dialog), &client) ||
        !plat::win::GetWindowRect(item, &edge))
        return;
    // The client area ends at the item's left edge; the frame keeps its borders.
    const int32_t borders = (frame.right - frame.left) - (client.right - client.left);
    // Half the borders belong to the left side. With a frame from 100 to 500 and a client width of
    // 390, the borders are 10; an item whose left edge is at 305 gives 305 - 100 + 5 = 210, which
    // leaves a client width of 200, ending exactly at the item.
    const int32_t width = edge.left - frame.left + borders / 2;
    plat::win::SetWindowPos(Dlg(dialog), nullptr, 0, 0, width, frame.bottom - frame.top,
                            plat::win::SWP_NOMOVE | plat::win::SWP_NOZORDER);
}

// Runs the request's file dialog with the library's title, filter, folder and name;
// the chosen path comes back in the local form.
static int32_t RunPanelFileRequest(plat::win::FileDialogRequest& r, const char* title, const char* filter,
                                   const char* folder, char* path, int32_t size) {
    r.owner = plat::win::GetActiveWindow();
    r.title = title ? title : "";
    r.filter = filter ? filter : "";
    r.folder = folder && *folder ? plat::os::ToWindowsPath(folder) : std::string();
    // The path buffer works both ways: its incoming text is the name first offered, so it must
    // hold a terminated string on entry. It is overwritten only after a choice; a cancelled dialog
    // leaves it untouched.
    r.fileName = path;
    if (!plat::win::RunFileDialog(r)) return 0;
    std::snprintf(path, static_cast<size_t>(size), "%s", plat::os::ToLocalPath(r.path).c_str());
    return 1;
}

int32_t PanelChooseFile(int32_t save, const char* title, const char* filter, const char* folder, char* path, int32_t size) {
    if (!path || size <= 0) return 0;
    plat::win::FileDialogRequest r;
    r.save = save != 0;
    return RunPanelFileRequest(r, title, filter, folder, path, size);
}

// The mode changes only the button's label. The other results follow PanelChooseFile: 1 with the
// path filled in, 0 when nothing was chosen or the buffer is unusable.
int32_t PanelRunFileDialog(int32_t mode, const char* title, const char* filter, const char* folder, int32_t* filterIndex,
                           char* path, int32_t size) {
    if (!path || size <= 0) return 0;
    plat::win::FileDialogRequest r;
    r.save = false;  // an open-file dialog in either mode, as the library asks
    r.flags = plat::win::OFN_HIDEREADONLY;
    r.okText = mode == 1 ? "Open" : mode == 2 ? "Save" : "OK";
    // Filter indexes count from 1, so a missing, zero or negative index selects the first filter.
    r.filterIndex = filterIndex && *filterIndex > 0 ? *filterIndex : 1;
    if (!RunPanelFileRequest(r, title, filter, folder, path, size)) return 0;
    // The caller's index changes only after a choice; a cancelled dialog keeps the old one.
    if (filterIndex) *filterIndex = r.filterIndex;
    return 1;
}

// The library's brushes, one a colour, kept for the program's run and freed at its end.
struct PanelBrushes {
    // Covers the search and the insertion together, so two callers asking for the same new colour
    // cannot each make a brush.
    std::mutex lock;
    std::vector<std::pair<uint32_t, pg::HBRUSH>> made;
    ~PanelBrushes() {
        for (const auto& [c, b] : made) pg::DeleteObject(b);
    }
};

// Hands out the cached brush for a colour or makes one. The cache keeps ownership: a caller that
// deleted its brush would leave a dead handle for the next request of that colour.
intptr_t PanelSolidBrush(uint32_t colour) {
    static PanelBrushes brushes;
    const std::lock_guard<std::mutex> g(brushes.lock);
    for (const auto& [c, b] : brushes.made)
        if (c == colour) return reinterpret_cast<intptr_t>(b);
    pg::HBRUSH b = pg::CreateSolidBrush(static_cast<pg::COLORREF>(colour));
    // A failed creation is not cached, so the next request for the colour tries again; this one
    // gets 0.
    if (b) brushes.made.emplace_back(colour, b);
    return reinterpret_cast<intptr_t>(b);
}

void PanelSetDcColours(uintptr_t dc, uint32_t text, uint32_t background) {
    auto* d = reinterpret_cast<pg::HDC>(dc);
    if (!d) return;
    d->SetTextColor(static_cast<pg::COLORREF>(text));
    d->SetBkColor(static_cast<pg::COLORREF>(background));
}

uint32_t PanelWindowColour() { return static_cast<uint32_t>(pg::GetSysColor(pg::COLOR_WINDOW)); }

int32_t PanelControlId(intptr_t control) {
    return control ? plat::win::GetDlgCtrlID(reinterpret_cast<plat::win::HWND>(control)) : 0;
}

// The library's main frame: a window of its own template, made hidden and never shown
// by the program; its procedure gets every message through one trampoline.
using PanelFormProc = intptr_t (*)(void*, uint32_t, uintptr_t, intptr_t);
// Doubles as the mark that the form exists: PanelCreateHiddenForm refuses while it is set.
PanelFormProc g_panelFormProc = nullptr;

// A dialog procedure's return value normally tells only whether the message was handled. The range
// 0xC000 to 0xFFFF is where RegisterWindowMessage places its numbers, and for those the library's
// answer is also stored as the message result.
intptr_t PanelFormTrampoline(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) {
    if (!g_panelFormProc) return 0;
    const intptr_t r = g_panelFormProc(h, msg, w, l);
    // A registered message's answer is the result the sender gets.
    if (msg >= 0xC000 && msg <= 0xFFFF) plat::win::SetWindowLongPtr(h, plat::win::DWLP_MSGRESULT, r);
    return r;
}

// Returns null if an argument is missing, a form already exists, or the resources or the window
// cannot be made.
void* PanelCreateHiddenForm(const char* module, const char* text, int32_t dialogId, int32_t iconId, PanelFormProc proc) {
    if (!module || !text || !proc || g_panelFormProc) return nullptr;
    if (!plat::res::RegisterResourceModule(module, text, nullptr)) return nullptr;
    plat::win::DialogTemplate t;
    if (!plat::res::LoadModuleDialog(module, dialogId, &t)) return nullptr;
    // The library's frame: no maximize box, a client edge and a window edge.
    t.style &= ~(plat::win::WS_VISIBLE | plat::win::WS_MAXIMIZEBOX);
    t.exStyle |= plat::win::WS_EX_CLIENTEDGE | plat::win::WS_EX_WINDOWEDGE;
    // Has to be set before the window is created, since creation already sends messages to the
    // trampoline. A failed creation clears it, or no later attempt could succeed.
    g_panelFormProc = proc;
    const plat::win::HWND h = plat::win::CreateDialogIndirectParam(t, nullptr, PanelFormTrampoline, 0);
    if (!h) {
        g_panelFormProc = nullptr;
        return nullptr;
    }
    if (plat::gfx::HBITMAP icon = plat::res::LoadModuleBitmap(module, iconId))
        plat::win::SendMessage(h, plat::win::WM_SETICON, plat::win::ICON_SMALL, reinterpret_cast<plat::win::LPARAM>(icon));
    // The frame takes the size its procedure gives as the smallest.
    plat::win::MINMAXINFO limits{};
    // The limits start at zero, so a procedure that ignores the message leaves them there and the
    // template's size is kept.
    plat::win::SendMessage(h, plat::win::WM_GETMINMAXINFO, 0, reinterpret_cast<plat::win::LPARAM>(&limits));
    if (limits.ptMinTrackSize.x > 0 && limits.ptMinTrackSize.y > 0)
        plat::win::SetWindowPos(h, nullptr, 0, 0, limits.ptMinTrackSize.x, limits.ptMinTrackSize.y,
                                plat::win::SWP_NOMOVE | plat::win::SWP_NOZORDER | plat::win::SWP_NOACTIVATE);
    return h;
}

void PanelDestroyWindow(void* window) {
    if (!window) return;
    plat::win::DestroyWindow(Dlg(window));
    // The procedure stays in place during the destruction, so the closing messages still reach the
    // library. It is dropped only once the handle is no longer a window, which lets a new form be
    // made.
    if (!plat::win::IsWindow(Dlg(window))) g_panelFormProc = nullptr;
}

uint32_t PanelRegisterMessage(const char* name) { return name ? plat::win::RegisterWindowMessage(name) : 0; }
int32_t PanelIsIconic(void* window) { return window && plat::win::IsIconic(Dlg(window)) ? 1 : 0; }
void PanelPaintIcon(void* window) {
    if (window) plat::win::PaintIconicWindow(Dlg(window));
}

// With no callback given, the ticks arrive as WM_TIMER in the window's own procedure, unlike those
// of PanelStartTimer.
void PanelSetWindowTimer(void* window, uint32_t id, uint32_t periodMs) {
    if (window) plat::win::SetTimer(Dlg(window), id, periodMs, nullptr);
}

// Both sizes are 0 when there is no window or no child. Either output may be null if the caller
// needs only the other.
void PanelFirstChildClientSize(void* window, int32_t* cx, int32_t* cy) {
    plat::win::RECT r{};
    if (plat::win::HWND child = window ? plat::win::GetWindow(Dlg(window), plat::win::GW_CHILD) : nullptr)
        plat::win::GetClientRect(child, &r);
    if (cx) *cx = r.right - r.left;
    if (cy) *cy = r.bottom - r.top;
}

// The library's help file: its text shown as the program shows its own help pages;
// a file that is not there is named.
int32_t PanelOpenHelp(const char* path, uint32_t) {
    // A null path is treated like an empty one and ends in the "cannot find" message with result
    // 0. The second parameter is not used.
    const std::string name = path ? path : "";
    std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    if (!f) {
        ShowMessage("Qorvane Help\n\nCannot find the help file " + name + ".", plat::win::MB_ICONEXCLAMATION);
        return 0;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    ShowMessage("Qorvane Help\n\n" + text, plat::win::MB_ICONINFORMATION);
    return 1;
}

// The device count comes back whatever the index, so a caller can pass a null buffer just to learn
// it. An index outside the list leaves the buffer unchanged.
int32_t PanelMidiDeviceName(int32_t output, int32_t index, char* out, int32_t size) {
    const int32_t count = output ? MidiOutDeviceCount() : MidiInDeviceCount();
    if (out && size > 0 && index >= 0 && index < count) {
        const std::string n = output ? plat::midi::OutDeviceName(static_cast<uint32_t>(index))
                                     : plat::midi::InDeviceName(static_cast<uint32_t>(index));
        std::snprintf(out, static_cast<size_t>(size), "%s", n.c_str());
    }
    return count;
}

void LendServices(void* module, const std::string& folder) {
    auto lend = reinterpret_cast<ControlPanelHostServicesFn>(
        plat::os::TrySharedLibraryFunction(module, kControlPanelHostServicesExport));
    // The export is optional: a library without it is still bound, only without these services.
    if (!lend) return;
    g_servedProgramFolder = folder;
    // Without a configuration folder hook, the library's own folder serves for both.
    g_servedConfigFolder = PH().configFolder ? PH().configFolder() : folder;
    // Static, so the address passed to the library stays valid after this function returns.
    static PanelHostServices services{};
    services.size = sizeof services;
    services.notify = PanelNotify;
    services.broadcast = PanelBroadcast;
    services.startTimer = PanelStartTimer;
    services.stopTimer = PanelStopTimer;
    services.tickCount = PanelTickCount;
    services.messageBox = PanelMessageBox;
    services.dialogBox = PanelDialogBox;
    services.itemMessage = PanelItemMessage;
    services.setItemText = PanelSetItemText;
    services.getItemText = PanelGetItemText;
    services.enableItem = PanelEnableItem;
    services.showItem = PanelShowItem;
    services.endDialog = PanelEndDialog;
    services.raise = PanelRaise;
    services.hide = PanelHide;
    services.fitWidthToItem = PanelFitWidthToItem;
    services.chooseFile = PanelChooseFile;
    services.runFileDialog = PanelRunFileDialog;
    services.solidBrush = PanelSolidBrush;
    services.setDcColours = PanelSetDcColours;
    services.windowColour = PanelWindowColour;
    services.controlId = PanelControlId;
    services.midiDeviceName = PanelMidiDeviceName;
    services.createHiddenForm = PanelCreateHiddenForm;
    services.destroyWindow = PanelDestroyWindow;
    services.registerMessage = PanelRegisterMessage;
    services.isIconic = PanelIsIconic;
    services.paintIcon = PanelPaintIcon;
    services.setWindowTimer = PanelSetWindowTimer;
    services.firstChildClientSize = PanelFirstChildClientSize;
    services.openHelp = PanelOpenHelp;
    // Taken after both strings have their final values, as an assignment may move their text.
    services.programFolder = g_servedProgramFolder.c_str();
    services.configFolder = g_servedConfigFolder.c_str();
    lend(&services);
}

// The folder comes from the hook or else is the program's own; a slash is added only if it does
// not already end in one.
std::string PanelLibraryPath() {
    std::string folder = PH().libraryFolder ? PH().libraryFolder() : plat::os::ProgramFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + kControlPanelLibrary;
}

// Empties the entry table under the lock and unloads the module after releasing it. The unload
// runs library code that calls back into the program, and holding the lock through that would
// stall the MIDI thread.
void ForgetLibrary() {
    void* module = nullptr;
    {
        const std::lock_guard<std::mutex> g(g_forwardLock);
        // Copied out first, because resetting the table erases the only other record of the
        // handle.
        module = g_lib.module;
        g_lib = PanelLibrary{};
    }
    g_panelActive = false;
    // Unloading runs the library's goodbye (its settings written, "CmCloseMessage"
    // with wParam 11 to the program); its timer is stopped and no entry point is kept.
    plat::os::CloseSharedLibrary(module);
}

// A library refused before it was bound is given back at once.
int RefuseLibrary(void* module) {
    plat::os::CloseSharedLibrary(module);
    return 0;
}

}  // namespace

PanelSettings& GetPanelSettings() {
    static PanelSettings s;
    return s;
}

PanelHooks& GetPanelHooks() {
    static PanelHooks h;
    return h;
}

bool IsControlPanelBound() { return g_lib.module != nullptr; }
bool IsControlPanelActive() { return g_panelActive; }
// Bits 1 to 4 of the flags mark the active setups; bit 0 is not counted. Flags of 0x16 have bits
// 1, 2 and 4 set and give 3.
int32_t CountRemoteDevices() {
    int32_t n = 0;
    for (int32_t setup = 1; setup <= 4; ++setup) n += (GetPanelSettings().flags >> setup) & 1;
    return n;
}
// Setups count from 1 here but from 0 in the tables. A number outside 1 to 4 gives -1, the same
// answer as a setup without an open device.
int32_t PanelInputDevice(int32_t setup) { return setup >= 1 && setup <= 4 ? g_in[setup - 1] : -1; }
int32_t PanelOutputDevice(int32_t setup) { return setup >= 1 && setup <= 4 ? g_out[setup - 1] : -1; }

bool PanelVersionAccepted(uint32_t ms, uint32_t ls) {
    const uint32_t folded = ((ms >> 16) & 0xFF) * 4096 + (ms & 0xF) * 256 + ((ls >> 16) & 0xF) * 16 + (ls & 0xF);
    return folded == 0x7920;
}

// Builds the record from the stored settings, clearing it first so that fields not set here, such
// as the startup file, begin empty. The flags hold the active setups in bits 1 to 4 and the SysEx
// switches in bits 5 to 8.
void FillPanelRecord(InitControlPanelStruct* r) {
    std::memset(r, 0, sizeof *r);
    PanelSettings& s = GetPanelSettings();
    r->size = sizeof *r;
    r->window = PH().mainWindow ? PH().mainWindow() : 0;
    for (int n = 0; n < 4; ++n) {
        r->active[n] = (s.flags >> (n + 1)) & 1;
        r->disableSysX[n] = (s.flags >> (n + 5)) & 1;
        r->midiIn[n] = s.midiIn[n];
        r->midiOut[n] = s.midiOut[n];
        // A pointer into the settings' own buffer, not a copy: the settings must outlive the
        // record, and StorePanelSettings compares this pointer before copying.
        r->setupName[n] = s.names[n];
    }
    r->midiOutMode = 2;
    r->sendShort = PanelSendShortMessage;
    r->sendSysEx = PanelSendSysEx;
}

// Returns 1 only when this call bound the library. A library already bound gives 0 like a failure,
// so the state has to be asked from IsControlPanelBound. The main window must exist first.
int BindControlPanelLibrary() {
    if (!PH().mainWindow || PH().mainWindow() == 0 || IsControlPanelBound()) return 0;
    const std::string path = PanelLibraryPath();
    if (!plat::os::FileExists(path)) return 0;
    void* module = plat::os::TryOpenSharedLibrary(path.c_str());
    if (!module) return 0;
    // The version is asked before the other entry points are looked up, so a library of another
    // version is given back without further calls.
    auto version = reinterpret_cast<ControlPanelVersionFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[7]));
    uint32_t ms = 0, ls = 0;
    if (!version) return RefuseLibrary(module);
    version(&ms, &ls);
    if (!PanelVersionAccepted(ms, ls)) return RefuseLibrary(module);
    PanelLibrary lib;
    lib.module = module;
    lib.init = reinterpret_cast<InitControlPanelFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[0]));
    lib.close = reinterpret_cast<CloseControlPanelFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[1]));
    lib.hide = reinterpret_cast<HideControlPanelFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[2]));
    lib.get = reinterpret_cast<GetHWMessageFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[3]));
    lib.send = reinterpret_cast<SendHWMessageFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[4]));
    lib.dialog =
        reinterpret_cast<ShowControlPanelDialogFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[5]));
    lib.midiIn =
        reinterpret_cast<MidiInCallback2ControlPanelFn>(plat::os::TrySharedLibraryFunction(module, kControlPanelExports[6]));
    const bool all = lib.init && lib.close && lib.hide && lib.get && lib.send && lib.dialog && lib.midiIn;
    if (all) {
        // Published before the services are lent and the devices opened, since both can lead back
        // here: a notification reads the message entry point, and arriving MIDI looks for the
        // input one.
        g_lib = lib;
        std::string folder = PH().libraryFolder ? PH().libraryFolder() : plat::os::ProgramFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        LendServices(module, folder);
        auto r = std::make_unique<InitControlPanelStruct>();
        FillPanelRecord(r.get());
        OpenPanelDevices(r.get());
        if (g_lib.init(r.get())) {
            // Runs after the library's start because it reads fields the library may have filled
            // in, above all the startup file, which FillPanelRecord leaves empty.
            ApplyPanelSettings(r.get());
            return 1;
        }
        // Silent here: only the setup dialog reports a library it cannot use.
        ClosePanelDevices();
        // The tick is a function inside the library, so it must stop before the module is
        // unloaded. The devices are closed before that, so that no more input is directed there.
        PanelStopTimer();
        ForgetLibrary();
        return 0;
    }
    return RefuseLibrary(module);
}

// Closes what was open and opens the devices of the active setups. The result is 1 even if none
// could be opened; only a null record gives 0.
int OpenPanelDevices(InitControlPanelStruct* r) {
    if (!r) return 0;
    ClosePanelDevices();
    const int32_t ins = MidiInDeviceCount(), outs = MidiOutDeviceCount();
    for (int n = 0; n < 4; ++n) {
        if (!r->active[n]) continue;
        const int32_t in = r->midiIn[n];
        if (in < 0 || in >= ins) continue;  // a device beyond the list: the setup runs without devices
        const uint32_t bits = MIDIIN_PANEL | (r->disableSysX[n] ? MIDIIN_NOSYSEX : 0u);
        // A setup whose input fails is skipped whole, so its output stays closed as well.
        if (OpenMidiInDevice(in, nullptr, bits, nullptr) != 0) continue;
        g_in[n] = in;
        g_inBits[n] = bits;
        StartMidiInDevice(in, 0, bits);
        const int32_t out = r->midiOut[n];
        // Output mode 0 leaves the output closed, and then ApplyPanelSettings plays no startup
        // file.
        if (r->midiOutMode != 0 && out >= 0 && out < outs) {
            initMidiDevice(out, 2);
            g_out[n] = out;
        }
    }
    return 1;
}

// Closes only what the tables list and resets each entry, so a second call finds nothing to do.
// The 2 passed for outputs matches the one given to initMidiDevice.
void ClosePanelDevices() {
    for (int n = 0; n < 4; ++n) {
        if (g_in[n] >= 0) CloseMidiInDevice(g_in[n], g_inBits[n]);
        g_in[n] = -1;
        g_inBits[n] = 0;
        if (g_out[n] >= 0) closeMidiDevice(g_out[n], 2);
        g_out[n] = -1;
    }
}

void ApplyPanelSettings(InitControlPanelStruct* r) {
    if (!IsControlPanelBound() || !r) return;
    // The first setup alone decides; the other three can run without making the panel active.
    g_panelActive = r->active[0] != 0;
    if (!g_panelActive) SetControllerModel(11);
    else SetControllerModel(r->midiOutMode == 0 ? 0x2000B : r->midiOutMode == 1 ? 0x7000B : 0x3000B);
    if (r->startupFile[0][0] && g_out[0] >= 0) {
        std::string folder = PH().libraryFolder ? PH().libraryFolder() : plat::os::ProgramFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        char name[1025] = {};
        // The field is copied whole into a zeroed buffer one byte longer, so the name is
        // terminated even if it fills all 1024 bytes.
        std::memcpy(name, r->startupFile[0], 1024);
        const std::string path = folder + "ControlPanels/" + name;
        if (plat::os::FileExists(path) && PH().playStartupFile) PH().playStartupFile(path, g_out[0]);
    }
}

void StorePanelSettings(const InitControlPanelStruct* r) {
    if (!IsControlPanelBound() || !r) return;
    PanelSettings& s = GetPanelSettings();
    // Clears bits 1 to 8, which the loop builds anew, and keeps the other flags. With the first
    // and third setups active and SysEx off for the first, the loop adds 2 + 8 + 32 = 42 (0x2A).
    int32_t f = s.flags & ~0x1FE;
    for (int n = 0; n < 4; ++n) {
        if (r->active[n]) f |= 2 << n;
        if (r->disableSysX[n]) f |= 32 << n;
        s.midiIn[n] = r->midiIn[n];
        s.midiOut[n] = r->midiOut[n];
        // The name pointer usually still leads to this very buffer, and printing a string onto
        // itself is undefined, so only a different pointer is copied. Longer names are cut to 259
        // characters.
        if (r->setupName[n] && r->setupName[n] != s.names[n]) std::snprintf(s.names[n], 260, "%s", r->setupName[n]);
    }
    s.flags = f;
}

void ShowPanelSetupDialog() {
    // The result is ignored because it is also 0 for a library already bound; the test of the
    // dialog entry below decides.
    BindControlPanelLibrary();
    auto r = std::make_unique<InitControlPanelStruct>();
    FillPanelRecord(r.get());
    if (!g_lib.dialog) {
        if (PH().messageBox)
            PH().messageBox(LoadResString(1162, "QorControlpanel.dll nicht geladen!"), "Error");
        return;
    }
    // Lets OnPanelApply reach the same record while the dialog is open. It is cleared right after,
    // before the record can go out of scope.
    g_dialogRecord = r.get();
    const int result = g_lib.dialog(r.get());
    g_dialogRecord = nullptr;
    // Only 1 takes over the edited record, in the order used at binding: devices, start, settings.
    // A result above 1 changes nothing here, and 0 or less is reported as an error.
    if (result == 1) {
        StorePanelSettings(r.get());
        OpenPanelDevices(r.get());
        g_lib.init(r.get());
        ApplyPanelSettings(r.get());
    } else if (result <= 0) {
        if (PH().messageBox) PH().messageBox("returned error", "Error");
    }
}

// Applies the record while the setup dialog stays open; returns 0 if none is. With devicesOff the
// settings are still stored, but the devices are closed and neither the library's start nor the
// controller model is touched.
intptr_t OnPanelApply(uintptr_t devicesOff) {
    if (!g_dialogRecord) return 0;
    StorePanelSettings(g_dialogRecord);
    if (devicesOff) {
        ClosePanelDevices();
    } else {
        OpenPanelDevices(g_dialogRecord);
        if (g_lib.init) g_lib.init(g_dialogRecord);
        ApplyPanelSettings(g_dialogRecord);
    }
    return 1;
}

intptr_t OnPanelHwMessage() {
    if (!g_lib.get) return 0;
    HWMessageEntry e{};
    // The entry point is read again on each turn, because handling a message could unbind the
    // library and clear it. The loop runs until the queue is empty; without the hook, types other
    // than 213 are taken out and dropped.
    while (g_lib.get && g_lib.get(&e)) {
        if (PH().remoteMessage) PH().remoteMessage(e.type, e.value);
        else if (e.type == 213) DecodeRemoteMessage(e.value);
    }
    return 0;
}

// The 1 means only that a library took the call; what it answered is not passed on.
int32_t SendPanelMessage(uint32_t type, uint32_t value, uint32_t data) {
    if (!g_lib.send) return 0;
    HWMessageEntry e{type, value, data, 0};
    g_lib.send(&e);
    return 1;
}

int32_t ForwardMidiInToPanel(uint32_t device, uint32_t kind, uint32_t zero, uintptr_t p1, uintptr_t p2) {
    // Held through the library call, so ForgetLibrary waits until this thread has left the library
    // and later calls find the table empty.
    const std::lock_guard<std::mutex> g(g_forwardLock);
    if (!IsControlPanelBound() || !g_lib.midiIn) return 0;
    for (int n = 0; n < 4; ++n)
        if (g_in[n] >= 0 && static_cast<uint32_t>(g_in[n]) == device) {
            // The search ends at the first matching setup, so a device shared by two setups is
            // passed on once. A device no setup uses gives 0.
            g_lib.midiIn(device, kind, zero, p1, p2);
            // The library queued what it made of the message: the main frame drains
            // the queue on its own thread.
            PostMainFrameMessage(WM_CPANEL_HWMESSAGE, 0, 0);
            return 1;
        }
    return 0;
}

// The order matters: devices first, so that input stops, then the library's own close while its
// entry points are still valid, then the timer, and the unload last.
void UnbindControlPanelLibrary() {
    if (!IsControlPanelBound()) return;
    ClosePanelDevices();
    if (g_lib.close) g_lib.close();
    PanelStopTimer();
    ForgetLibrary();
}
