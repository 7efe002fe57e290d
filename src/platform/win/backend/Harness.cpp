// The window test harness.
#include "platform/win/backend/Harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/WinInternal.h"
#include "platform/res/Resources.h"

namespace plat::win {

// Runs a window system on a headless backend under test control. Input methods feed events to the
// input layer and then call Pump, which dispatches them on the calling thread; Advance steps the
// virtual clock from timer to timer. The constructor resets the window state before it installs
// the backend, clock, message observer and modal idle hook. The observer fills log_ while spying_
// is set. The idle hook records modal windows and consumes answers_ front to back, so answers must
// be queued before the call that opens the modal window.
Harness::Harness(SIZE screen, uint32_t startTime) {
    detail::UiThread() = os::CurrentThreadId();
    ResetWindowSystem();
    // The 10000 ms stall limit turns an unbounded wait that nothing wakes into an abort with a
    // message instead of a hung test.
    SetBackend(MakeHeadlessBackend(screen, 10000));
    gfx::ResetSysColors();
    gfx::SetBlendFunctionsAvailable(true);
    clock_ = std::make_unique<VirtualClock>(startTime);
    SetMessageObserver([this](const MessageRecord& r) {
        if (!spying_) return;
        if (watched_.empty() || std::find(watched_.begin(), watched_.end(), r.hwnd) != watched_.end()) log_.push_back(r);
    });
    SetModalIdleHook([this](HWND h) { OnModalIdle(h); });
    detail::S().cursorPos = POINT{0, 0};
}

// The clock is released last, so it still exists while the reset and the backend swap run.
Harness::~Harness() {
    ResetWindowSystem();
    SetBackend(MakeHeadlessBackend());
    clock_.reset();
}

// Sends one key event per set bit, so mods 3 (kShift | kCtrl) gives VK_LSHIFT, then VK_LCONTROL.
// Each caller pairs a press with a release of the same mods, and the release uses the same order,
// not the reverse.
void Harness::PressMods(uint32_t mods, bool down) {
    const std::pair<uint32_t, UINT> keys[] = {{kShift, VK_LSHIFT}, {kRightShift, VK_RSHIFT}, {kCtrl, VK_LCONTROL}, {kAlt, VK_LMENU}};
    for (auto& [bit, vk] : keys)
        if (mods & bit) input::Key(vk, down, false);
}

void Harness::MouseMove(POINT p, uint32_t mods) {
    PressMods(mods, true);
    input::MouseMove(p);
    // The release is issued before Pump, so by the time queued messages are dispatched the harness
    // has already let go of the modifiers.
    PressMods(mods, false);
    Pump();
}

void Harness::MouseDown(POINT p, int button, uint32_t mods) {
    PressMods(mods, true);
    input::MouseMove(p);
    input::MouseButton(p, button, true);
    PressMods(mods, false);
    Pump();
}

// Completes a MouseDown; MouseMove calls between the two make a drag.
void Harness::MouseUp(POINT p, int button, uint32_t mods) {
    PressMods(mods, true);
    input::MouseMove(p);
    input::MouseButton(p, button, false);
    PressMods(mods, false);
    Pump();
}

void Harness::Click(POINT p, int button, uint32_t mods) {
    PressMods(mods, true);
    input::MouseMove(p);
    input::MouseButton(p, button, true);
    input::MouseButton(p, button, false);
    PressMods(mods, false);
    Pump();
}

void Harness::DoubleClick(POINT p, int button, uint32_t mods) {
    PressMods(mods, true);
    input::MouseMove(p);
    // Nothing here advances the clock between the clicks, so both carry the same virtual time, and
    // Pump runs only after the second.
    for (int i = 0; i < 2; ++i) {
        input::MouseButton(p, button, true);
        input::MouseButton(p, button, false);
    }
    PressMods(mods, false);
    Pump();
}

void Harness::Wheel(POINT p, int notches, uint32_t mods) {
    PressMods(mods, true);
    input::MouseMove(p);
    // One notch is WHEEL_DELTA (120): 2 notches send 240, and -1 sends -120.
    input::MouseWheel(p, notches * WHEEL_DELTA);
    PressMods(mods, false);
    Pump();
}

POINT Harness::At(HWND hwnd, int32_t x, int32_t y) const {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

POINT Harness::Centre(HWND hwnd) const {
    RECT c{};
    GetClientRect(hwnd, &c);
    // A client rectangle starts at 0,0, so right and bottom are its size; a width of 101 gives x =
    // 50.
    return At(hwnd, c.right / 2, c.bottom / 2);
}

void Harness::KeyDown(UINT vk, uint32_t mods, bool repeat) {
    PressMods(mods, true);
    // GetAsyncKeyState is negative while a key is down, so a Shift or Ctrl left held by an earlier
    // KeyDown also shapes the character.
    bool shift = (mods & (kShift | kRightShift)) || GetAsyncKeyState(VK_SHIFT) < 0;
    bool ctrl = (mods & kCtrl) || GetAsyncKeyState(VK_CONTROL) < 0;
    input::Key(vk, true, repeat, CharForKey(vk, shift, ctrl, false));
    // Pumping before the modifiers go up lets handlers of this key still find them down, unlike in
    // the mouse methods.
    Pump();
    PressMods(mods, false);
    Pump();
}

void Harness::KeyUp(UINT vk, uint32_t mods) {
    PressMods(mods, true);
    input::Key(vk, false, false);
    PressMods(mods, false);
    Pump();
}

void Harness::Key(UINT vk, uint32_t mods) {
    PressMods(mods, true);
    // Only mods chooses the character here; keys held through an earlier KeyDown are not
    // consulted.
    bool shift = (mods & (kShift | kRightShift)) != 0;
    bool ctrl = (mods & kCtrl) != 0;
    input::Key(vk, true, false, CharForKey(vk, shift, ctrl, false));
    input::Key(vk, false, false);
    PressMods(mods, false);
    Pump();
}

void Harness::Text(const std::string& text) {
    // The unsigned type keeps bytes above 127 positive: 0xE9 is sent as 233, not -23.
    for (unsigned char c : text) input::Char(c);
    Pump();
}

int Harness::Pump() {
    int n = 0;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // The quit message is posted again for whichever outer loop should end on it. The loop
            // must then stop, or it would fetch the same message forever.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // A message consumed by PreTranslateMessage is not dispatched, but it still counts in the
        // result.
        if (!PreTranslateMessage(&m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (++n > 200000) {
            std::fprintf(stderr, "harness: messages keep coming (a window that never validates?)\n");
            std::abort();
        }
    }
    detail::FlushPresents();
    return n;
}

void Harness::Advance(uint32_t ms) {
    // From time 1000, Advance(100) with a 40 ms timer has target 1100, stops at 1040 and 1080,
    // then finds 40 > 20 and jumps to 1100. Unsigned subtraction keeps the remaining time right
    // even when the 32-bit clock wraps.
    uint32_t target = clock_->Now() + ms;
    // Pending messages go first, because their handlers may set or kill timers that decide the
    // first stop.
    Pump();
    // A timer that stays due reports 0 and does not move the clock, so the guard bounds the loop.
    for (int guard = 0; guard < 1000000; ++guard) {
        uint32_t next = TimeToNextTimer();
        uint32_t left = target - clock_->Now();
        // A timer due exactly at the target still gets its stop, since only next > left ends the
        // loop.
        if (next == UINT32_MAX || next > left) break;
        clock_->Advance(next);
        Pump();
    }
    clock_->Set(target);
    Pump();
}

gfx::Surface Harness::Snapshot(HWND hwnd, bool clientOnly) const { return SnapshotWindow(hwnd, clientOnly); }

bool Harness::SavePng(HWND hwnd, const std::string& path, bool clientOnly) const {
    return gfx::WritePng(path, Snapshot(hwnd, clientOnly));
}

COLORREF Harness::Pixel(HWND hwnd, int32_t x, int32_t y) const {
    // Read from the top-level window's surface where the client area lies in it,
    // without copying the client area out first (as Snapshot does).
    detail::WindowRec* r = detail::Rec(hwnd);
    if (!r) return gfx::CLR_INVALID;
    const RECT c = detail::ClientRectInWindow(r);
    if (x < 0 || y < 0 || x >= c.right - c.left || y >= c.bottom - c.top) return gfx::CLR_INVALID;
    detail::WindowRec* top = detail::RootOf(r);
    detail::EnsureSurface(top);
    // The difference of the two origins places the client area in the surface: client origin
    // 110,140 and window origin 100,100 put client pixel 5,5 at 15,45.
    const POINT o = detail::ClientOrigin(r), t = detail::WindowOrigin(top);
    return top->surface->GetColor(o.x - t.x + x, o.y - t.y + y);
}

// Calls add up: Spy(a) then Spy(b) watches both, and a later null leaves that list as it is.
// StopSpy empties the list but keeps the log.
void Harness::Spy(HWND hwnd) {
    spying_ = true;
    if (hwnd) watched_.push_back(hwnd);
}

void Harness::StopSpy() {
    spying_ = false;
    watched_.clear();
}

std::vector<MessageRecord> Harness::Log(UINT message) const {
    std::vector<MessageRecord> out;
    for (auto& r : log_)
        if (r.message == message) out.push_back(r);
    return out;
}

// The answer captures this, so it must not run after the harness is gone. If the control is not
// found the answer is still used up, and the next idle call takes the following one.
void Harness::AnswerModal(int controlId) {
    answers_.push_back([this, controlId](HWND dlg) {
        HWND c = GetDlgItem(dlg, controlId);
        if (!c) {
            std::fprintf(stderr, "harness: the modal window has no control %d\n", controlId);
            return;
        }
        POINT p = Centre(c);
        // There is no Pump here, because the modal loop that called the idle hook picks up this
        // input itself.
        input::MouseMove(p);
        input::MouseButton(p, 0, true);
        input::MouseButton(p, 0, false);
    });
}

void Harness::AnswerModalKey(UINT vk) {
    answers_.push_back([vk](HWND) {
        input::Key(vk, true, false, CharForKey(vk, false, false, false));
        input::Key(vk, false, false);
    });
}

void Harness::AnswerModalWith(std::function<void(HWND)> action) { answers_.push_back(std::move(action)); }

void Harness::AnswerWithText(int editId, const std::string& text, int buttonId) {
    answers_.push_back([this, editId, text, buttonId](HWND dlg) {
        // A field that cannot be set is only reported; the button is clicked regardless, so the
        // window can still close.
        if (!SetDlgItemText(dlg, editId, text.c_str()))
            std::fprintf(stderr, "harness: the modal window has no field %d\n", editId);
        HWND b = GetDlgItem(dlg, buttonId);
        if (!b) {
            std::fprintf(stderr, "harness: the modal window has no control %d\n", buttonId);
            return;
        }
        POINT p = Centre(b);
        input::MouseMove(p);
        input::MouseButton(p, 0, true);
        input::MouseButton(p, 0, false);
    });
}

void Harness::AnswerFileDialog(const std::string& name) { AnswerWithText(kFdName, name, IDOK); }

void Harness::AnswerFolderBrowser(const std::string& path) { AnswerWithText(kFbPath, path, IDOK); }

void Harness::AnswerColorDialog(COLORREF color) {
    answers_.push_back([this, color](HWND dlg) {
        // COLORREF keeps red in its low byte, so 0x00204080 writes 128, 64 and 32.
        SetDlgItemText(dlg, kCcRed, std::to_string(gfx::GetRValue(color)).c_str());
        SetDlgItemText(dlg, kCcGreen, std::to_string(gfx::GetGValue(color)).c_str());
        SetDlgItemText(dlg, kCcBlue, std::to_string(gfx::GetBValue(color)).c_str());
        POINT p = Centre(GetDlgItem(dlg, IDOK));
        input::MouseMove(p);
        input::MouseButton(p, 0, true);
        input::MouseButton(p, 0, false);
    });
}

int Harness::DialogTemplateId(HWND dialog) {
    if (!dialog) return 0;
    std::vector<int> ids;
    for (HWND c : GetChildren(dialog)) ids.push_back(GetDlgCtrlID(c));
    // binary_search below needs sorted ids.
    std::sort(ids.begin(), ids.end());
    const std::string caption = GetWindowString(dialog);
    int best = 0;
    size_t bestScore = 0;
    for (int id : res::DialogResourceIds()) {
        DialogTemplate t;
        if (!res::LoadDialogResource(id, &t)) continue;
        size_t numbered = 0;
        bool fits = true;
        for (const DialogItem& item : t.items) {
            // Ids that are zero, negative or 0xFFFF do not single out a control, so they are
            // neither required nor scored.
            if (item.id <= 0 || item.id == 0xFFFF) continue;
            ++numbered;
            if (!std::binary_search(ids.begin(), ids.end(), item.id)) {
                fits = false;
                break;
            }
        }
        if (!fits) continue;
        // A matching caption with 3 numbered controls scores 100003 and beats 40 controls under
        // another caption. On a tie the earlier id stays, and a score of 0 never wins.
        const size_t score = (t.caption == caption ? 100000 : 0) + numbered;
        if (score > bestScore) bestScore = score, best = id;
    }
    return best;
}

void Harness::OnModalIdle(HWND hwnd) {
    // Only the latest handle is remembered, so a window that goes idle again after a nested one
    // gets a new record and a fresh count.
    if (hwnd != lastModal_) {
        lastModal_ = hwnd;
        idleCallsForModal_ = 0;
        ModalRecord rec{hwnd, GetWindowString(hwnd), ""};
        for (HWND c : GetChildren(hwnd)) {
            char cls[32];
            GetClassName(c, cls, sizeof cls);
            if (strcasecmp(cls, "Static") != 0) continue;
            std::string t = GetWindowString(c);
            if (t.empty()) continue;
            if (!rec.text.empty()) rec.text += "\n";
            rec.text += t;
        }
        modals_.push_back(rec);
    }
    // An answer may leave the window open, so repeats are allowed; the 101st idle call in a row
    // for one window aborts.
    if (++idleCallsForModal_ > 100) {
        std::fprintf(stderr, "harness: a modal window does not close\n");
        std::abort();
    }
    if (!answers_.empty()) {
        // The answer leaves the queue before it runs: it may open another modal window, whose idle
        // calls come back here and must find the next answer.
        auto a = std::move(answers_.front());
        answers_.erase(answers_.begin());
        a(hwnd);
        return;
    }
    ++unanswered_;
    input::Key(VK_RETURN, true, false, 13);
    input::Key(VK_RETURN, false, false);
}

}  // namespace plat::win
