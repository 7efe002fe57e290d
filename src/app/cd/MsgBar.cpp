// The CD code's message bar (see MsgBar.h).
#include "app/cd/MsgBar.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cd/CdRecorder.h"
#include "platform/gfx/Types.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {
constexpr int kMbText = 3718, kMbSubText = 3719, kMbBar = 2004, kMbCancel = 2;

class CMsgBarDialog;
}  // namespace

// The handle callers hold is a plain pointer to this struct, owned by g_bars from MsgBarCreate to
// MsgBarDestroy. The dialog keeps a pointer back to it, so the struct must stay at one address
// while the dialog lives.
struct MsgBar {
    std::unique_ptr<CMsgBarDialog> dialog;
    pw::HWND owner = nullptr;
    bool ownerWasEnabled = false;
    bool cancelled = false;
    bool progress = false;
    // Progress variant.
    int barWidth = 0;
    // total starts at 1 so that MsgBarSetPos can divide before a range has been set.
    uint32_t total = 1, current = 0;
    // The fill width last sent to the control, in pixels; MsgBarSetPos compares with it to skip
    // messages that would change nothing.
    int painted = 0;
    // Message variant.
    std::string text;
    uint32_t lastToggle = 0;
    bool shown = true;
};

namespace {
std::vector<MsgBar*> g_bars;  // newest first

// Compares addresses without reading through bar, so it can also be asked about a bar that has
// been destroyed.
bool MbLives(const MsgBar* bar) { return bar && std::find(g_bars.begin(), g_bars.end(), bar) != g_bars.end(); }

// The living bar whose window this is, or null.
MsgBar* MbOfWindow(pw::HWND window);

// The recorder layer reaches a bar through the window it is given.
void MbInstallRecorderHooks() {
    // The initialiser of the static runs once, so the first bar installs the hooks and later bars
    // leave them alone.
    static const bool installed = [] {
        RecorderBarHooks hooks;
        hooks.text = [](pw::HWND w, const std::string& text) {
            if (MsgBar* bar = MbOfWindow(w)) {
                MsgBarSetText(bar, text);
                MsgBarPump(bar);
            }
        };
        hooks.pumpCancelled = [](pw::HWND w) {
            MsgBar* bar = MbOfWindow(w);
            // Pumps before asking: a click on Cancel sets the flag only when its message is
            // dispatched.
            return bar && MsgBarPump(bar) && MsgBarIsCancelled(bar) != 0;
        };
        hooks.enableCancel = [](pw::HWND w, bool enable) {
            if (MsgBar* bar = MbOfWindow(w)) MsgBarEnableCancel(bar, enable);
        };
        SetRecorderBarHooks(hooks);
        return true;
    }();
    (void)installed;
}

class CMsgBarDialog : public pw::DialogWindow {
public:
    CMsgBarDialog(MsgBar* bar, pw::HWND owner) : DialogWindow(bar->progress ? 105 : 106, owner), bar_(bar) {}

protected:
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id == kMbCancel) {
            // Once, while the button is enabled.
            if (pw::IsWindowEnabled(Item(kMbCancel))) {
                // The disabled button marks the request as taken; MsgBarEnableCancel enables it
                // again and clears the flag.
                pw::EnableWindow(Item(kMbCancel), false);
                bar_->cancelled = true;
            }
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }
    // Empty so that Enter does not end the dialog; the bar stays until MsgBarDestroy.
    void OnOK() override {}
    // Takes the same path as the button, so a cancel from here also counts only while the button
    // is enabled.
    void OnCancel() override { OnCommand(kMbCancel, pw::BN_CLICKED, nullptr); }

private:
    MsgBar* bar_;
};

void MbBlink(MsgBar* bar) {
    if (bar->progress || bar->text.empty()) return;
    const uint32_t now = plat::os::GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000200
    // it is 0x300, or 768 ms, and the text toggles.
    if (now - bar->lastToggle <= 700) return;
    bar->lastToggle = now;
    bar->shown = !bar->shown;
    pw::SetDlgItemText(bar->dialog->Handle(), kMbText, bar->shown ? bar->text.c_str() : "");
}
}  // namespace

MsgBar* MsgBarCreate(pw::HWND owner, bool progress) {
    auto bar = std::make_unique<MsgBar>();
    bar->progress = progress;
    bar->owner = owner;
    // The dialog's constructor picks its template from bar->progress, so that field must be set
    // before this.
    bar->dialog = std::make_unique<CMsgBarDialog>(bar.get(), owner);
    // A failure here leaves nothing to undo: the owner is not yet disabled and the bar not yet in
    // g_bars.
    if (!bar->dialog->Create() || !bar->dialog->Handle()) return nullptr;
    pw::HWND h = bar->dialog->Handle();
    // Centred over the owner's window.
    pw::RECT o{}, r{};
    pw::GetWindowRect(h, &r);
    if (owner && pw::GetWindowRect(owner, &o)) {
        const int w = r.right - r.left, ht = r.bottom - r.top;
        pw::SetWindowPos(h, nullptr, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - ht) / 2, 0, 0,
                         pw::SWP_NOSIZE | pw::SWP_NOACTIVATE | pw::SWP_NOZORDER);
    }
    pw::ShowWindow(h, pw::SW_SHOW);
    if (owner) {
        // Remembered before disabling, so that a second bar over the same owner finds it disabled
        // and leaves it so when it goes; the first bar enables it.
        bar->ownerWasEnabled = pw::IsWindowEnabled(owner);
        pw::EnableWindow(owner, false);
    }
    if (progress) {
        pw::RECT c{};
        pw::GetClientRect(bar->dialog->Item(kMbBar), &c);
        bar->barWidth = c.right;
        // The range is the bar's width in pixels, so one position step is one pixel; a width of
        // zero still gives a range of 1.
        pw::SendDlgItemMessage(h, kMbBar, pw::PBM_SETRANGE32, 0, static_cast<pw::LPARAM>(std::max(1, bar->barWidth)));
        pw::SendDlgItemMessage(h, kMbBar, pw::PBM_SETBARCOLOR, 0, static_cast<pw::LPARAM>(plat::gfx::RGB(255, 0, 0)));
        pw::SendDlgItemMessage(h, kMbBar, pw::PBM_SETPOS, 0, 0);
    }
    bar->lastToggle = plat::os::GetTickCount();
    MsgBar* out = bar.release();
    g_bars.insert(g_bars.begin(), out);
    MbInstallRecorderHooks();
    return out;
}

MsgBar* MsgBarCreateProgress(pw::HWND owner) { return MsgBarCreate(owner, true); }
MsgBar* MsgBarCreateMessage(pw::HWND owner) { return MsgBarCreate(owner, false); }

int MsgBarDestroy(MsgBar* bar) {
    if (!MbLives(bar)) return 0;
    // Taken out of the list first, so a message handled while the window is destroyed no longer
    // finds this bar alive. The owner is enabled before the window goes, since by Win32 rules a
    // disabled window cannot take the activation back.
    g_bars.erase(std::find(g_bars.begin(), g_bars.end(), bar));
    if (bar->owner && bar->ownerWasEnabled) pw::EnableWindow(bar->owner, true);
    bar->dialog->DestroyWindow();
    delete bar;
    return 1;
}

namespace {
MsgBar* MbOfWindow(pw::HWND window) {
    if (!window) return nullptr;
    for (MsgBar* bar : g_bars)
        if (bar->dialog && bar->dialog->Handle() == window) return bar;
    return nullptr;
}
}  // namespace

pw::HWND MsgBarGetWindow(MsgBar* bar) { return MbLives(bar) ? bar->dialog->Handle() : nullptr; }

int MsgBarSetText(MsgBar* bar, const std::string& text) {
    if (!MbLives(bar)) return 0;
    pw::SetDlgItemText(bar->dialog->Handle(), kMbText, text.c_str());
    if (!bar->progress) {
        bar->text = text.substr(0, 63);
        // The new text has just been made visible, so the blink has to start from its shown state.
        bar->shown = true;
    }
    return 1;
}

int MsgBarSetSubText(MsgBar* bar, const std::string& text) {
    if (!MbLives(bar) || !bar->progress) return 0;
    pw::SetDlgItemText(bar->dialog->Handle(), kMbSubText, text.c_str());
    return 1;
}

int MsgBarSetRange(MsgBar* bar, uint32_t total) {
    if (!MbLives(bar) || !bar->progress || total == 0) return 0;
    bar->total = total;
    return MsgBarSetPos(bar, 0);
}

int MsgBarSetPos(MsgBar* bar, uint32_t position) {
    if (!MbLives(bar) || !bar->progress) return 0;
    bar->current = std::min(position, bar->total);
    // The product needs 64 bits: 400 pixels times 20000000 is beyond 32. With a width of 400, a
    // position of 150 of 600 gives 100 pixels.
    const int width = static_cast<int>(static_cast<uint64_t>(bar->barWidth) * bar->current / bar->total);
    if (width != bar->painted) {
        bar->painted = width;
        pw::SendDlgItemMessage(bar->dialog->Handle(), kMbBar, pw::PBM_SETPOS, static_cast<pw::WPARAM>(width), 0);
    }
    return 1;
}

int MsgBarAdvance(MsgBar* bar, uint32_t delta) {
    if (!MbLives(bar)) return 0;
    return MsgBarSetPos(bar, bar->current + delta);
}

int MsgBarEnableCancel(MsgBar* bar, bool enable) {
    if (!MbLives(bar)) return 0;
    pw::EnableWindow(bar->dialog->Item(kMbCancel), enable);
    // A fresh phase starts uncancelled, whether the button is being enabled or disabled.
    bar->cancelled = false;
    return 1;
}

// A destroyed bar answers 0 just as an uncancelled one does; MsgBarPump tells the two apart.
int MsgBarIsCancelled(MsgBar* bar) { return MbLives(bar) && bar->cancelled ? 1 : 0; }

int MsgBarPump(MsgBar* bar) {
    if (!MbLives(bar)) return 0;
    pw::MSG m;
    while (pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) {
        // A dispatched message may destroy the bar, so it is looked up again for each message and
        // after the loop. The null window filter takes in messages of the thread's other windows
        // too, which keeps them painting.
        if (MbLives(bar) && pw::IsDialogMessage(bar->dialog->Handle(), &m)) continue;
        pw::TranslateMessage(&m);
        pw::DispatchMessage(&m);
    }
    if (MbLives(bar)) MbBlink(bar);
    return MbLives(bar) ? 1 : 0;
}

int MsgBarPaintedWidth(MsgBar* bar) { return MbLives(bar) ? bar->painted : 0; }
int MsgBarWidth(MsgBar* bar) { return MbLives(bar) ? bar->barWidth : 0; }

namespace {
CResult* g_result = nullptr;
}  // namespace

struct CResult::Window : pw::DialogWindow {
    Window() : DialogWindow(104, nullptr) {}
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id == 5005) {
            pw::InvalidateRect(Handle(), nullptr, true);
            return true;
        }
        if (id == 5008) {
            pw::ShowWindow(Handle(), pw::SW_HIDE);
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }
    // Hiding instead of ending keeps the handle valid until CResult is destroyed.
    void OnOK() override { pw::ShowWindow(Handle(), pw::SW_HIDE); }
    void OnCancel() override { pw::ShowWindow(Handle(), pw::SW_HIDE); }
};

CResult::CResult() : window_(new Window) {
    window_->Create();
    if (window_->Handle()) pw::ShowWindow(window_->Handle(), pw::SW_HIDE);
    // A later instance marks itself as second and leaves the registered one in place.
    if (g_result) second_ = true;
    else g_result = this;
}

CResult::~CResult() {
    window_->DestroyWindow();
    delete window_;
    // Only the registered instance clears the pointer; a second one that outlives it is not moved
    // up, and Instance then returns null.
    if (g_result == this) g_result = nullptr;
}

pw::HWND CResult::Handle() const { return window_->Handle(); }
CResult* CResult::Instance() { return g_result; }
