// The message queue: send and post, retrieval in Windows priority order (sent
// messages from other threads, posted messages and input in arrival order,
// quit, paint, timers), translation and dispatch, timers on a replaceable clock,
// the main and modal loops, idle processing and pre-translation.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/os/threads/TermSignals.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// Chooses the time source for ClockNow and tells WaitMessage whether time moves on by itself.
std::atomic<bool> g_virtual{false};
std::atomic<bool> g_exitBegun{false};  // see NoteProgramExitBegun
std::atomic<uint32_t> g_virtualNow{0};

uint32_t VirtualTicks() { return g_virtualNow.load(); }

// The pair 0, 0 means no range filter; otherwise both bounds are included.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (!InRange(m.message, lo, hi)) return false;
    if (!filter) return true;
    return m.hwnd == filter || IsChild(filter, m.hwnd);
}

// Runs messages sent from other threads.
// True when it delivered anything.
// The paint run: the number of the present run of retrievals that gave only paints
// (counted from 1), and whether one is going on.
uint64_t g_paintRun = 0;
bool g_inPaintRun = false;

bool RunCrossThreadSends() {
    State& s = S();
    for (bool ran = false;; ran = true) {
        SentMsg* sm = nullptr;
        {
            // The lock covers only taking the entry. It is released before delivery because the
            // handler may itself post, which takes the same mutex. Each pass looks again, so sends
            // that arrive meanwhile are run too.
            std::lock_guard<std::mutex> lk(s.mutex);
            if (s.sent.empty()) return ran;
            sm = s.sent.front();
            s.sent.pop_front();
        }
        // The result must be stored before the event is set: the record lives on the sender's
        // stack and may vanish as soon as its wait ends, so nothing may touch it after Set.
        sm->result = DeliverSent(sm->hwnd, sm->msg, sm->w, sm->l);
        sm->done.Set();
    }
}

bool TakeTimer(HWND filter, UINT lo, UINT hi, bool remove, MSG* out) {
    if (!InRange(WM_TIMER, lo, hi)) return false;
    State& s = S();
    uint32_t now = ClockNow();
    TimerRec* best = nullptr;
    for (auto& t : s.timers) {
        // The signed difference keeps the test right when the 32-bit tick count wraps: with next
        // 0xFFFFFFF6 and now 5 the difference is 15, so the timer is due.
        if (static_cast<int32_t>(now - t.next) < 0) continue;
        if (filter && t.hwnd != filter && !IsChild(filter, t.hwnd)) continue;
        // The timer due longest wins; with equal due times the earlier one in the list stays
        // chosen.
        if (!best || static_cast<int32_t>(t.next - best->next) < 0) best = &t;
    }
    if (!best) return false;
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    out->lParam = reinterpret_cast<LPARAM>(best->proc);
    out->time = now;
    out->pt = s.cursorPos;
    // The next due time counts from now, not from the old due time, so missed periods give one
    // message: a 100 ms timer due at 1000 and taken at 1350 is next due at 1450. A peek leaves the
    // timer due.
    if (remove) best->next = now + best->period;
    return true;
}

int g_nextTimerCookie = 0;
}  // namespace

namespace detail {

void PushEntry(QueueEntry e, bool front) {
    State& s = S();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        if (front) s.queue.push_front(std::move(e));
        else s.queue.push_back(std::move(e));
    }
    // Wakes the backend after the lock is released, in case the user-interface thread is waiting
    // in PumpEvents.
    if (s.backend) s.backend->Wake();
}

}  // namespace detail

// ---- Clock ----

VirtualClock::VirtualClock(uint32_t start) {
    // The start time is stored before the switch is turned on, so ClockNow can't read a stale
    // virtual time. This state is global: a second clock would overwrite the first one's time, and
    // destroying either returns ClockNow to the system ticks.
    g_virtualNow = start;
    g_virtual = true;
    os::SetTickSource(&VirtualTicks);
}
VirtualClock::~VirtualClock() {
    g_virtual = false;
    os::SetTickSource(nullptr);
}
uint32_t VirtualClock::Now() const { return g_virtualNow.load(); }
void VirtualClock::Set(uint32_t t) { g_virtualNow = t; }
// Only moves the time on; timers that fall due are found by the next retrieval.
void VirtualClock::Advance(uint32_t ms) { g_virtualNow += ms; }

uint32_t ClockNow() { return g_virtual ? g_virtualNow.load() : os::GetTickCount(); }

// Milliseconds until the earliest timer: 300 for one due at 1500 when it is 1200, 0 for one
// already overdue, UINT32_MAX when there are no timers.
uint32_t TimeToNextTimer() {
    uint32_t now = ClockNow();
    uint32_t best = UINT32_MAX;
    for (auto& t : S().timers) {
        int32_t d = static_cast<int32_t>(t.next - now);
        best = std::min<uint32_t>(best, d <= 0 ? 0u : static_cast<uint32_t>(d));
    }
    return best;
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t ms, TIMERPROC proc) {
    EnsureUiThread();
    if (hwnd && !Rec(hwnd)) return 0;
    State& s = S();
    // The floor of 10 ms keeps a zero period from making a timer due again at every retrieval.
    ms = std::max<uint32_t>(ms, 10);
    if (!hwnd) {
        // Without a window the caller's id counts only if it names an existing windowless timer;
        // otherwise a new one is given out, 0x7F01 being the first.
        auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const TimerRec& t) { return !t.hwnd && t.id == id; });
        if (id == 0 || it == s.timers.end()) id = ++s.nextTimerId;
    }
    // Setting a timer that exists restarts it with the new period and procedure instead of adding
    // a second one.
    for (auto& t : s.timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.period = ms;
            t.next = ClockNow() + ms;
            t.proc = proc;
            // Zero means failure, so a window timer with id 0 is reported as 1. Its record keeps
            // id 0, and KillTimer must be given 0 to find it.
            return hwnd ? (id ? id : 1) : id;
        }
    s.timers.push_back(TimerRec{hwnd, id, ms, ClockNow() + ms, proc});
    (void)g_nextTimerCookie;
    return hwnd ? (id ? id : 1) : id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
    State& s = S();
    auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const TimerRec& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == s.timers.end()) return false;
    s.timers.erase(it);
    // A WM_TIMER already retrieved stays; pending ones are generated on demand.
    return true;
}

// ---- Send and post ----

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // On the user-interface thread, or while none is recorded, the message is delivered by a
    // direct call, ahead of anything in the queue.
    if (OnUiThread() || UiThread().load() == 0) {
        if (!Rec(hwnd)) return 0;
        return DeliverSent(hwnd, msg, w, l);
    }
    if (!IsWindow(hwnd)) return 0;
    // The record stays on this stack and only its address is queued, which holds because the
    // function can't return before the wait ends. The wait has no time limit: the user-interface
    // thread must come to a PeekMessage for it to finish.
    SentMsg sm{hwnd, msg, w, l};
    State& s = S();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        s.sent.push_back(&sm);
    }
    if (s.backend) s.backend->Wake();
    sm.done.Wait();
    return sm.result;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    State& s = S();
    QueueEntry e;
    e.msg.hwnd = hwnd;
    e.msg.message = msg;
    e.msg.wParam = w;
    e.msg.lParam = l;
    e.msg.time = ClockNow();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        // Posting is open to any thread, so the window is looked up in the shared live set under
        // the mutex; the table behind Rec belongs to the user-interface thread. A null window is
        // accepted.
        if (hwnd && !s.live.count(reinterpret_cast<uintptr_t>(hwnd))) return false;
        s.queue.push_back(std::move(e));
    }
    if (s.backend) s.backend->Wake();
    return true;
}

void PostQuitMessage(int exitCode) {
    State& s = S();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        // Quit is a flag, not a queue entry, so PeekMessage reports it only after the posted
        // messages that match. A second call before then just replaces the exit code.
        s.quit = true;
        s.quitCode = exitCode;
    }
    if (s.backend) s.backend->Wake();
}

UINT RegisterWindowMessage(const char* name) {
    if (!name || !*name) return 0;
    std::string key;
    // Names differing only in case share one id: "Foo" and "FOO" both give 0xC000 if registered
    // first. The cast to unsigned char is needed because tolower is undefined for negative values.
    for (const char* p = name; *p; ++p) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    State& s = S();
    auto it = s.registered.find(key);
    if (it != s.registered.end()) return it->second;
    UINT id = s.nextRegistered++;
    s.registered.emplace(key, id);
    return id;
}

// ---- Retrieval ----

bool PeekMessage(MSG* out, HWND filter, UINT lo, UINT hi, UINT remove) {
    EnsureUiThread();
    State& s = S();
    bool doRemove = (remove & PM_REMOVE) != 0;
    // A paint run lasts while the retrievals hand out nothing but paints.
    bool paintRunGoesOn = g_inPaintRun;
    // Cleared at the start and set again only by the paint branch, so every other outcome ends the
    // run, an empty retrieval included.
    g_inPaintRun = false;
    if (RunCrossThreadSends()) paintRunGoesOn = false;
    // Posted messages and input, in arrival order.
    for (;;) {
        QueueEntry e;
        bool found = false;
        {
            // The lock is held just for the search. Routing runs without it, since PushEntry takes
            // the same mutex, and each new pass searches from the front again.
            std::lock_guard<std::mutex> lk(s.mutex);
            for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
                if (it->isInput) {
                    if (filter || lo || hi) continue;  // input is only taken unfiltered
                } else if (!Matches(it->msg, filter, lo, hi)) {
                    continue;
                }
                e = *it;
                // Raw input leaves the queue even on a peek, because it must be routed only once;
                // the message made from it goes back in its place below.
                if (doRemove || it->isInput) s.queue.erase(it);
                found = true;
                break;
            }
        }
        if (!found) break;
        MSG m = e.msg;
        if (e.isInput) {
            if (!RouteInput(e.in, &m)) continue;
            if (!doRemove) {
                // Keep the routed message at the front for the next retrieval.
                QueueEntry routed;
                // The new entry has isInput false, so the next retrieval treats it as an ordinary
                // message, filters included, and doesn't route it again.
                routed.msg = m;
                PushEntry(routed, true);
            }
        }
        if (m.hwnd && !Rec(m.hwnd)) continue;  // its window is gone
        if (doRemove) {
            // Key state, message time and position follow the messages actually removed; a peek
            // must not move them ahead.
            UpdateKeyStateFor(m);
            s.msgTime = m.time;
            s.msgPos = m.pt;
        }
        *out = m;
        return true;
    }
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        // The range filter applies to quit but the window filter does not. A peek leaves the flag
        // set for the retrieval that removes it.
        if (s.quit && InRange(WM_QUIT, lo, hi)) {
            if (doRemove) s.quit = false;
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(s.quitCode);
            return true;
        }
    }
    HWND ph;
    if (InRange(WM_PAINT, lo, hi) && FindPaintWindow(&ph) && (!filter || ph == filter || IsChild(filter, ph))) {
        *out = MSG{};
        out->hwnd = ph;
        out->message = WM_PAINT;
        out->time = ClockNow();
        out->pt = s.cursorPos;
        // A paint has no queue entry to remove, so PM_REMOVE only records its time and position
        // here.
        if (doRemove) s.msgTime = out->time, s.msgPos = out->pt;
        // Paint, paint, timer, paint makes PaintRun give 1, 1, 0, 2: the timer ended the first
        // run, so the last paint opens a new one.
        if (!paintRunGoesOn) ++g_paintRun;
        g_inPaintRun = true;
        return true;
    }
    // Timers come last, so a steady flow of messages or paints holds them back.
    if (TakeTimer(filter, lo, hi, doRemove, out)) {
        if (doRemove) s.msgTime = out->time, s.msgPos = out->pt;
        return true;
    }
    return false;
}

bool WaitMessage() {
    EnsureUiThread();
    State& s = S();
    // Finished drawing is presented before the thread may block, or it would stay unseen until the
    // next event.
    FlushPresents();
    MSG m;
    if (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) return true;
    uint32_t wait = UINT32_MAX;
    if (!s.timers.empty()) {
        // A virtual clock does not move by itself: waiting for its timers is
        // pointless, so only real clocks bound the wait.
        uint32_t t = TimeToNextTimer();
        if (!g_virtual) wait = t;
    }
    // The return doesn't promise a message, as the wait may end on a timeout or an event that
    // yields none; callers have to look again.
    GetBackend()->PumpEvents(wait);
    return true;
}

void PumpDisplay() {
    // Presents and pumps backend events without waiting; it retrieves and dispatches no message,
    // so what arrives stays queued.
    EnsureUiThread();
    FlushPresents();
    GetBackend()->PumpEvents(0);
}

bool GetMessage(MSG* out, HWND filter, UINT lo, UINT hi) {
    for (;;) {
        // False stands for WM_QUIT alone; the message is still filled in, with the exit code in
        // wParam.
        if (PeekMessage(out, filter, lo, hi, PM_REMOVE)) return out->message != WM_QUIT;
        WaitMessage();
    }
}

bool TranslateMessage(const MSG* m) {
    // lPrivate holds the character plus one, so that 0 can mean a key without a character: 98
    // becomes a WM_CHAR with wParam 97.
    if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) || m->lPrivate == 0) return false;
    QueueEntry e;
    e.msg = *m;
    e.msg.message = m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    e.msg.wParam = m->lPrivate - 1;
    e.msg.lPrivate = 0;
    // Goes to the front so that the character is retrieved before any key already waiting behind
    // this one.
    PushEntry(e, true);
    return true;
}

LRESULT DispatchMessage(const MSG* m) {
    if (!m) return 0;
    // A timer with its own procedure is called directly and bypasses the window's procedures, so
    // it works without a window too.
    if (m->message == WM_TIMER && m->lParam) {
        reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, m->time);
        return 0;
    }
    WindowRec* r = Rec(m->hwnd);
    if (!r) return 0;
    Notify(MessageRecord{m->hwnd, m->message, m->wParam, m->lParam, false});
    // Starts at the last entry of procs, the same end from which PreTranslateMessage takes the
    // window hooks.
    return CallChain(m->hwnd, r->procs.size() - 1, m->message, m->wParam, m->lParam);
}

uint64_t PaintRun() { return g_inPaintRun ? g_paintRun : 0; }

uint32_t GetMessageTime() { return S().msgTime; }
POINT GetMessagePos() { return S().msgPos; }

void SetMessageObserver(std::function<void(const MessageRecord&)> observer) { S().observer = std::move(observer); }

// ---- Pre-translation, idle, loops ----

int AddPreTranslateHook(std::function<PreTranslate(MSG*)> hook, bool first) {
    State& s = S();
    // Pre-translate hooks, idle handlers and modal start hooks draw on one counter, so an id
    // handed to the wrong remove function matches nothing there.
    int id = s.nextHookId++;
    if (first) s.preTranslate.insert(s.preTranslate.begin(), {id, std::move(hook)});
    else s.preTranslate.push_back({id, std::move(hook)});
    return id;
}

void RemovePreTranslateHook(int id) {
    auto& v = S().preTranslate;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == id; }), v.end());
}

bool PreTranslateMessage(MSG* m) {
    // True means the message is used up and must not be dispatched. The registered hooks are asked
    // first, then the windows from the target up through its parents.
    State& s = S();
    auto hooks = s.preTranslate;  // hooks may add or remove hooks
    // Since this walks a copy, a hook removed during the pass is still called in it, and one added
    // waits for the next message.
    for (auto& [id, fn] : hooks) {
        PreTranslate r = fn(m);
        if (r == PreTranslate::Consumed) return true;
        // Dispatch cuts the search short: neither the window hooks nor the dialog keys see the
        // message.
        if (r == PreTranslate::Dispatch) return false;
    }
    for (HWND h = m->hwnd; h; h = GetAncestor(h, GA_PARENT)) {
        WindowRec* r = Rec(h);
        if (!r) break;
        // The hooks are gathered before the first is called, because a hook may change procs and
        // spoil the iteration.
        std::vector<WindowHook*> hs;
        for (auto it = r->procs.rbegin(); it != r->procs.rend(); ++it)
            if (it->hook) hs.push_back(it->hook);
        for (WindowHook* hk : hs)
            if (hk->PreTranslateMessage(m)) return true;
        if (r->isDialog && !r->parent && IsDialogKeyMessage(h, m)) return true;
    }
    return false;
}

int AddIdleHandler(std::function<bool(int32_t)> handler) {
    State& s = S();
    int id = s.nextHookId++;
    s.idle.push_back({id, std::move(handler)});
    return id;
}

void RemoveIdleHandler(int id) {
    auto& v = S().idle;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == id; }), v.end());
}

void SetIdleMessageTest(std::function<bool(const MSG&)> test) { S().idleTest = std::move(test); }

namespace {
// Decides whether a handled message starts a new round of idle work. A test set with
// SetIdleMessageTest replaces these rules entirely.
bool IsIdleMessage(const MSG& m) {
    State& s = S();
    if (s.idleTest) return s.idleTest(m);
    if (m.message == WM_PAINT || m.message == WM_SYSTIMER) return false;
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
        // A mouse move counts only if the position changed, so repeated moves at one spot don't
        // restart idle work.
        bool same = m.pt == s.lastMovePos;
        s.lastMovePos = m.pt;
        return !same;
    }
    return true;
}

bool RunIdle(int32_t count) {
    auto handlers = S().idle;
    bool more = false;
    // The |= doesn't short-circuit: every handler runs in each round, even after an earlier one
    // asked for more.
    for (auto& [id, fn] : handlers) more |= fn(count);
    return more;
}
}  // namespace

int RunMessageLoop() {
    EnsureUiThread();
    bool idle = true;
    int32_t count = 0;
    MSG m;
    for (;;) {
        // While nothing waits, the handlers are called with 0, 1, 2 and so on until none wants
        // another round; after that GetMessage blocks.
        while (idle && !PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!RunIdle(count++)) idle = false;
        }
        do {
            if (!GetMessage(&m, nullptr, 0, 0)) return static_cast<int>(m.wParam);
            if (!PreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            // Tested after dispatch, so idle handlers see the state the message left, and their
            // count begins at 0 again.
            if (IsIdleMessage(m)) {
                idle = true;
                count = 0;
            }
        } while (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    }
}

namespace {
// Cancels the modal window `hwnd` (a dialog as its Cancel button does), saying why.
void CancelModal(HWND hwnd, const char* why) {
    WindowRec* r = Rec(hwnd);
    // A window that is gone or already ended is left alone, so its result isn't overwritten.
    if (!r || r->modalEnded) return;
    char title[256] = {};
    GetWindowText(hwnd, title, sizeof title);
    if (r->isDialog) {
        std::fprintf(stderr, "%s%s%s: cancelled\n", title, *title ? ": " : "", why);
        // The dialog gets the command its Cancel button sends, so its own cancel code runs first.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // The command may have destroyed the window or ended its loop, so the record is looked up
    // again. The loop is ended here only if the dialog didn't do so; a window that isn't a dialog
    // gets the result 0.
    r = Rec(hwnd);
    if (r && !r->modalEnded) EndModalLoop(hwnd, r->isDialog ? IDCANCEL : 0);
}
}  // namespace

intptr_t RunModalLoop(HWND hwnd, HWND owner) {
    State& s = S();
    WindowRec* r = Rec(hwnd);
    if (!r) return -1;
    {
        auto hooks = s.modalStart;  // hooks may add or remove hooks
        for (auto& [id, fn] : hooks) fn(hwnd);
    }
    // A start hook may have destroyed the window.
    r = Rec(hwnd);
    if (!r) return -1;
    // Clears what an earlier run on this window left; otherwise the loop would stop before
    // handling a message.
    r->modalEnded = false;
    // Only an owner this call disables is enabled again, so a nested loop doesn't free an owner
    // that an outer one still blocks.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, false);
    if (!(r->style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOWNORMAL);
    ++s.modalDepth;
    intptr_t result = -1;
    MSG m;
    for (;;) {
        // Looked up on each pass because any handled message may destroy the window; the result is
        // then -1.
        r = Rec(hwnd);
        if (!r) break;
        if (r->modalEnded) {
            result = r->modalResult;
            break;
        }
        // A window open when the program is asked to end (SIGTERM, SIGINT), or opened
        // before its exit begins, is cancelled, so that the exit goes on; the windows
        // the exit itself opens wait for their answer as ever.
        if (!g_exitBegun.load() && plat::os::TerminationRequested()) {
            CancelModal(hwnd, "the program was asked to end");
            continue;
        }
        // Retrieval is unfiltered, so other windows go on painting and their timers keep running
        // during the modal loop.
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            FlushPresents();
            // The idle hook (a test script) gets a few calls to produce input
            // before the loop waits for the user.
            bool produced = false;
            for (int i = 0; i < 8 && s.modalIdleHook && !produced; ++i) {
                // Calls a copy, since the hook may replace or clear itself through
                // SetModalIdleHook.
                auto hook = s.modalIdleHook;
                hook(hwnd);
                produced = PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE) || !Rec(hwnd) || Rec(hwnd)->modalEnded;
            }
            if (!produced && !CanInteract()) {
                // Nobody can answer (a headless run without a test script): the window
                // takes its cancel at once instead of waiting for ever, and says so.
                CancelModal(hwnd, "nobody can answer");
                continue;
            }
            if (!produced) WaitMessage();
            // What the hook produced was only peeked at; the next pass retrieves it or sees that
            // the window has ended.
            continue;
        }
        if (m.message == WM_QUIT) {
            // Removing WM_QUIT cleared the flag, so it is set again for the loop outside. With two
            // nested modal loops both end with -1, and RunMessageLoop then returns the exit code.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        bool isDlg = Rec(hwnd) && Rec(hwnd)->isDialog;
        if (!PreTranslateMessage(&m)) {
            if (!(isDlg && IsDialogMessage(hwnd, &m))) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        }
    }
    --s.modalDepth;
    // The owner may have been destroyed meanwhile, hence IsWindow. It is enabled before it is
    // activated, so that it can take input again.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, true);
    if (owner && IsWindow(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
    return result;
}

void EndModalLoop(HWND hwnd, intptr_t result) {
    WindowRec* r = Rec(hwnd);
    if (!r) return;
    // Only records the end: RunModalLoop returns at its next check, and until then the window
    // still exists and the caller runs on.
    r->modalEnded = true;
    r->modalResult = result;
    PostMessage(nullptr, WM_NULL, 0, 0);  // wake the loop
}

bool InModalLoop() { return S().modalDepth > 0; }

// The flag is not cleared again, not even by ResetWindowSystem; from here on a termination request
// no longer cancels modal windows.
void NoteProgramExitBegun() { g_exitBegun = true; }

int AddModalStartHook(std::function<void(HWND)> hook) {
    State& s = S();
    const int id = s.nextHookId++;
    s.modalStart.push_back({id, std::move(hook)});
    return id;
}

void RemoveModalStartHook(int id) {
    auto& v = S().modalStart;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == id; }), v.end());
}

void SetModalIdleHook(std::function<void(HWND)> hook) { S().modalIdleHook = std::move(hook); }
bool HasModalIdleHook() { return static_cast<bool>(S().modalIdleHook); }
std::function<void(HWND)> GetModalIdleHook() { return S().modalIdleHook; }

void ResetWindowSystem() {
    State& s = S();
    while (!s.topLevels.empty()) {
        HWND t = s.topLevels.front();
        // A window that refuses to be destroyed is taken off the list by hand, or the loop would
        // not end.
        if (!DestroyWindow(t)) s.topLevels.erase(s.topLevels.begin());
    }
    s.timers.clear();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        // Cleared after the windows are destroyed, so messages posted during their destruction go
        // too. Registered message ids and modal start hooks are kept.
        s.queue.clear();
        s.quit = false;
    }
    s.focus = s.capture = s.active = s.trackLeave = s.lastClickHwnd = nullptr;
    s.lastClickButton = -1;
    s.swapButtons = false;
    for (auto& k : s.keyState) k = 0;
    for (auto& k : s.asyncKeys) k = 0;
    s.preTranslate.clear();
    s.idle.clear();
    s.idleTest = nullptr;
    s.modalIdleHook = nullptr;
    s.observer = nullptr;
    s.cursor = nullptr;
    s.cursorCount = 0;
    // A position far off any screen makes the first mouse move count as a change in IsIdleMessage.
    s.lastMovePos = POINT{-100000, -100000};
}

}  // namespace plat::win
