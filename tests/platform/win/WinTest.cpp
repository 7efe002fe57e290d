// Message order and behaviour of the window layer under the test harness:
// creation and destruction, send re-entrancy, posts from other threads,
// capture, double clicks, focus, keyboard, timers on the virtual clock, the
// paint cycle, hit testing, dialogs, modal loops and idle processing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Sizing.h"

using namespace plat::win;
using plat::gfx::RGB;

namespace {
// A plain window class whose procedure logs every message it gets.
struct Log {
    // Arrival order across all logged windows. Tests clear it to leave set-up traffic out, and
    // walk it directly when the order between different windows matters, since For() keeps one
    // window's messages and loses that.
    std::vector<std::pair<HWND, UINT>> entries;
    std::vector<UINT> For(HWND h) const {
        std::vector<UINT> out;
        for (auto& e : entries)
            if (e.first == h) out.push_back(e.second);
        return out;
    }
};
// Points at the running fixture's log and is null between tests. TestProc checks it because
// messages can still be sent after TearDown, while the fixture's members are being destroyed.
Log* g_log = nullptr;
// The current test's hook into TestProc. Its return value counts only when it sets the bool to
// true; otherwise the value is dropped and the message goes on to DefWindowProc, so a handler can
// watch messages without changing behaviour.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)> g_handler;

// Logs before handling, so a message appears even when the handler consumes it, and messages sent
// from within a handler come after the one that caused them.
LRESULT TestProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (g_log) g_log->entries.push_back({h, msg});
    if (g_handler) {
        bool handled = false;
        LRESULT r = g_handler(h, msg, w, l, &handled);
        if (handled) return r;
    }
    return DefWindowProc(h, msg, w, l);
}

class WinTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        g_handler = nullptr;
        WNDCLASS wc;
        wc.lpfnWndProc = &TestProc;
        wc.hbrBackground = plat::gfx::GetSysColorBrush(plat::gfx::COLOR_WINDOW);
        wc.lpszClassName = "TestWindow";
        RegisterClass(&wc);
        // The same structure registers a second class that differs in style and name alone. The
        // style has to be set after the first RegisterClass, or "TestWindow" would get double
        // clicks too and DoubleClickSynthesis would have no plain class to compare with.
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = "TestWindowDbl";
        RegisterClass(&wc);
    }
    void TearDown() override {
        // Handlers capture locals of the test body by reference, and those are gone by the time
        // TearDown runs. Dropping the handler here keeps a message sent during the harness's
        // destruction from reaching them.
        g_handler = nullptr;
        g_log = nullptr;
    }
    // A popup without caption or frame, so its client area starts at its window corner. A window
    // made at 0,0 therefore has client coordinates equal to screen coordinates, which many of the
    // tests below rely on.
    HWND Top(int x = 100, int y = 100, int w = 200, int h = 150, const char* cls = "TestWindow") {
        return CreateWindowEx(0, cls, "Top", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, 0);
    }
    // Position is relative to the parent's client area. Further style bits, such as
    // WS_CLIPSIBLINGS, are added to the fixed child and visible ones.
    HWND Child(HWND parent, int x, int y, int w, int h, int id, const char* cls = "TestWindow", uint32_t style = 0) {
        return CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id);
    }
    // Declared before the log, so it is constructed first and destroyed last. The log is already
    // gone while the harness shuts down, which is why TearDown must clear g_log.
    Harness harness;
    Log log;
};

// Keeps the order and the duplicates of the listed messages. Comparisons built on it ignore
// unrelated traffic but still fail when a listed message comes twice or out of turn.
std::vector<UINT> Only(const std::vector<UINT>& v, std::initializer_list<UINT> keep) {
    std::vector<UINT> out;
    for (UINT m : v)
        if (std::find(keep.begin(), keep.end(), m) != keep.end()) out.push_back(m);
    return out;
}
}  // namespace

TEST_F(WinTest, CreateAndDestroyOrder) {
    HWND top = Top();
    HWND a = Child(top, 0, 0, 50, 50, 1);
    HWND b = Child(a, 0, 0, 10, 10, 2);
    // The filter and the expected list hold the same five messages, so this checks that each came
    // exactly once and in this order.
    EXPECT_EQ(Only(log.For(b), {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    log.entries.clear();
    EXPECT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& e : log.entries)
        if (e.second == WM_DESTROY || e.second == WM_NCDESTROY) order.push_back(e);
    // WM_DESTROY runs from the parent down and WM_NCDESTROY from the deepest child up. A window
    // can thus still reach its children in WM_DESTROY, while by its WM_NCDESTROY they have had
    // their last message.
    std::vector<std::pair<HWND, UINT>> expect{{top, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY},
                                              {b, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(order, expect);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(b));
    EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0), nullptr);
    // Claims WM_CREATE alone. The -1 is returned for other messages as well, but is ignored there
    // because handled stays false.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        *handled = msg == WM_CREATE;
        return -1;
    };
    EXPECT_EQ(Top(), nullptr);  // WM_CREATE refused
}

// Two windows send to each other from inside their handlers. The fifth call, with w = 4, returns
// 100 and each of the four callers waiting above it adds 1, giving 104. The trace shows that each
// send entered the other window before its caller went on.
TEST_F(WinTest, SendIsSynchronousAndReentrant) {
    HWND a = Top(), b = Top(300, 100);
    std::vector<std::string> trace;
    g_handler = [&](HWND h, UINT msg, WPARAM w, LPARAM, bool* handled) -> LRESULT {
        if (msg != WM_USER) return 0;
        *handled = true;
        std::string who = h == a ? "a" : "b";
        trace.push_back(who + std::to_string(w));
        // The limit on w ends the recursion; without it the two windows would send to each other
        // until the stack ran out.
        if (w < 4) return 1 + SendMessage(h == a ? b : a, WM_USER, w + 1, 0);
        return 100;
    };
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 104);
    EXPECT_EQ(trace, (std::vector<std::string>{"a0", "b1", "a2", "b3", "a4"}));
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);
}

// Four threads post 200 numbered messages each while this thread runs the message loop. The order
// is checked within each thread's posts; how the threads interleave is left open.
TEST_F(WinTest, PostsFromOtherThreadsArriveInOrder) {
    HWND h = Top();
    constexpr int kThreads = 4, kEach = 200;
    // Indexed by the sending thread's number, which travels in wParam. The handler fills it on the
    // thread that dispatches, so the posting threads never touch it and it needs no lock.
    std::vector<std::vector<int>> got(kThreads);
    std::atomic<int> sent{0};
    // Written by worker 0 and read here after Join, which orders the two accesses, so it need not
    // be atomic.
    LRESULT crossThreadResult = 0;
    bool sentOnUiThread = false;
    plat::os::ThreadId ui = plat::os::CurrentThreadId();
    g_handler = [&](HWND, UINT msg, WPARAM w, LPARAM l, bool* handled) -> LRESULT {
        if (msg == WM_USER) got[w].push_back(static_cast<int>(l));
        if (msg == WM_USER + 1) {
            sentOnUiThread = plat::os::CurrentThreadId() == ui;
            *handled = true;
            return 42;
        }
        return 0;
    };
    std::vector<std::unique_ptr<plat::os::Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::make_unique<plat::os::Thread>());
        threads.back()->Start([&, t] {
            for (int i = 0; i < kEach; ++i) PostMessage(h, WM_USER, static_cast<WPARAM>(t), i);
            // This blocks worker 0 until the window's thread answers. The loop below must
            // therefore run before the threads are joined: joining first would leave both sides
            // waiting for each other.
            if (t == 0) crossThreadResult = SendMessage(h, WM_USER + 1, 0, 0);
            // A thread counts itself after its own posts, and the one that brings the count to 4
            // posts the end marker. By then all 800 numbered messages have been posted, so the
            // marker comes behind them in the queue.
            if (++sent == kThreads) PostMessage(h, WM_USER + 2, 0, 0);
        });
    }
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0)) {
        DispatchMessage(&m);
        if (m.message == WM_USER + 2) break;
    }
    for (auto& t : threads) t->Join();
    harness.Pump();
    for (int t = 0; t < kThreads; ++t) {
        // Fatal on a mismatch, because the loop below indexes up to kEach - 1 and would read past
        // a shorter vector.
        ASSERT_EQ(got[t].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(got[t][i], i);
    }
    EXPECT_EQ(crossThreadResult, 42);
    EXPECT_TRUE(sentOnUiThread);
}

// Window a takes the capture on the press and gives it up on the release. In between, moves over b
// must go to a in a's coordinates; after it, b hears the mouse again.
TEST_F(WinTest, CaptureRoutesMovesAndReportsLoss) {
    HWND top = Top(0, 0, 300, 200);
    HWND a = Child(top, 10, 10, 50, 50, 1), b = Child(top, 150, 10, 50, 50, 2);
    // The raw lParam is kept beside the decoded coordinates because WM_CAPTURECHANGED carries a
    // window handle there, not a point.
    std::vector<std::tuple<HWND, UINT, int, int, LPARAM>> mouse;
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM l, bool* handled) -> LRESULT {
        if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_CAPTURECHANGED) {
            mouse.push_back({h, msg, GET_X_LPARAM(l), GET_Y_LPARAM(l), l});
            *handled = msg != WM_MOUSEMOVE;
        }
        if (msg == WM_LBUTTONDOWN && h == a) SetCapture(a);
        if (msg == WM_LBUTTONUP && h == a) ReleaseCapture();
        return 0;
    };
    harness.MouseDown(harness.At(a, 5, 5));
    harness.MouseMove(harness.At(b, 5, 5));  // over b, but a has the capture
    harness.MouseUp(harness.At(b, 5, 5));
    harness.MouseMove(harness.At(b, 6, 6));
    std::vector<std::tuple<HWND, UINT, int, int>> seen;
    // The coordinates of WM_CAPTURECHANGED are zeroed for the comparison: they were cut out of a
    // handle and mean nothing as a position.
    for (auto& [h, msg, x, y, l] : mouse) seen.push_back({h, msg, msg == WM_CAPTURECHANGED ? 0 : x, msg == WM_CAPTURECHANGED ? 0 : y});
    // Point 5,5 of b is 155,15 in the parent, and less a's origin of 10,10 that is 145,5. It
    // appears twice as a move because MouseUp moves the mouse to its point before releasing. The
    // capture notice follows the button-up because ReleaseCapture is called while that message is
    // being handled.
    std::vector<std::tuple<HWND, UINT, int, int>> expect{
        {a, WM_MOUSEMOVE, 5, 5},   {a, WM_LBUTTONDOWN, 5, 5}, {a, WM_MOUSEMOVE, 145, 5}, {a, WM_MOUSEMOVE, 145, 5},
        {a, WM_LBUTTONUP, 145, 5}, {a, WM_CAPTURECHANGED, 0, 0}, {b, WM_MOUSEMOVE, 6, 6}};
    EXPECT_EQ(seen, expect);
    mouse.clear();
    SetCapture(a);
    // Taking the capture from nobody is silent, so the two calls yield a single message. It goes
    // to a, the loser, and names b, the new owner, in lParam.
    SetCapture(b);
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(std::get<0>(mouse[0]), a);
    EXPECT_EQ(std::get<4>(mouse[0]), reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(GetCapture(), b);
}

// A sizing frame's edges and corners follow the mouse: the window hears WM_SIZING with
// the proposed rectangle and may change it; the release ends the drag.
TEST_F(WinTest, ASizingFrameIsDraggedByItsEdgesAndCorners) {
    // Occupies 100,100 to 300,250 on the screen. The right and bottom edges are exclusive, so the
    // last pixels on the frame are x = 299 and y = 249, where the first two drags take hold.
    HWND top = CreateWindowEx(0, "TestWindow", "Sized", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, 100, 100,
                              200, 150, nullptr, 0);
    ASSERT_NE(top, nullptr);
    std::vector<int> edges;
    bool clamp = false;
    g_handler = [&](HWND, UINT msg, WPARAM w, LPARAM l, bool* handled) -> LRESULT {
        if (msg != WM_SIZING) return 0;
        edges.push_back(static_cast<int>(w));
        // For WM_SIZING lParam points to the proposed screen rectangle. Writing to it, as the
        // clamp does, changes what the window is given.
        auto* r = reinterpret_cast<RECT*>(l);
        if (clamp) r->bottom = std::max(r->bottom, r->top + 140);
        *handled = true;
        return 1;
    };
    // A press point in screen coordinates, a drag distance, the expected hit code and edge, and
    // the rectangle afterwards. The cases build on each other: the first moves the right edge from
    // 300 to 330, ignoring the 5 pixels of vertical travel, and the second starts from that
    // rectangle. Reordering them breaks the press points.
    struct Case {
        int x, y, dx, dy, hit, edge;
        RECT after;
    } cases[] = {
        {299, 180, 30, 5, HTRIGHT, WMSZ_RIGHT, {100, 100, 330, 250}},
        {200, 249, 0, 20, HTBOTTOM, WMSZ_BOTTOM, {100, 100, 330, 270}},
        {101, 101, 10, 10, HTTOPLEFT, WMSZ_TOPLEFT, {110, 110, 330, 270}},
        {329, 269, -20, -20, HTBOTTOMRIGHT, WMSZ_BOTTOMRIGHT, {110, 110, 310, 250}},
    };
    for (const Case& c : cases) {
        edges.clear();
        EXPECT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit) << c.x << "," << c.y;
        harness.MouseDown(POINT{c.x, c.y});
        // Stops halfway, so the drag takes more than one step. The final rectangle must match the
        // whole distance from the press, not the sum of the steps.
        harness.MouseMove(POINT{c.x + c.dx / 2, c.y + c.dy / 2});
        harness.MouseUp(POINT{c.x + c.dx, c.y + c.dy});
        RECT r{};
        GetWindowRect(top, &r);
        EXPECT_EQ(r.left, c.after.left) << c.edge;
        EXPECT_EQ(r.top, c.after.top) << c.edge;
        EXPECT_EQ(r.right, c.after.right) << c.edge;
        EXPECT_EQ(r.bottom, c.after.bottom) << c.edge;
        ASSERT_FALSE(edges.empty());
        EXPECT_EQ(edges.back(), c.edge);
        EXPECT_EQ(GetCapture(), nullptr);
    }
    // The window's answer wins: a minimum height it sets stays.
    clamp = true;
    // The window now spans 110 to 250 vertically. Dragging up by 99 proposes a bottom of 151, a
    // height of 41, and the handler raises it to 110 + 140 = 250.
    harness.MouseDown(POINT{200, 249});
    harness.MouseUp(POINT{200, 150});
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.bottom - r.top, 140);
    // Inside the frame the client area is hit, and a window without one has no edges.
    EXPECT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(200, 200)), HTCLIENT);
    HWND plain = Top(400, 100, 100, 100);
    EXPECT_EQ(SendMessage(plain, WM_NCHITTEST, 0, MAKELPARAM(400, 150)), HTCLIENT);
    DestroyWindow(plain);
    DestroyWindow(top);
}

// A caption's close box closes its window on the release over the box, never on the
// press: the window lives while the button is held, so its release has a window to
// go to. A release elsewhere leaves it open and reaches no client; other buttons in
// between change nothing.
TEST_F(WinTest, TheCloseBoxClosesOnTheReleaseOverIt) {
    // Each case makes its own window, because some of them close it.
    struct Case {
        const char* name;
        bool rightClickBetween;
        POINT releaseOffset;  // from the press point
        bool closes;
    } cases[] = {
        {"released on the box", false, {0, 0}, true},
        {"released on the box after a right click", true, {1, 0}, true},
        {"released over the client", false, {-60, 60}, false},
        {"released outside the window", false, {200, 0}, false},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowEx(0, "TestWindow", "Closable", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100,
                                  100, 200, 150, nullptr, 0);
        ASSERT_NE(top, nullptr);
        POINT box{-1, -1};
        // Looks for the close box by hit testing, from the right edge inwards, so the test does
        // not depend on the caption's exact layout. The first hit lies on the box's border, and
        // the point is then moved 4 pixels left and down into it; the assertion after the loop
        // checks that it is still inside.
        for (int x = 299; x > 200 && box.x < 0; --x)
            for (int y = 100; y < 130 && box.x < 0; ++y)
                if (SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) box = POINT{x - 4, y + 4};
        ASSERT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(box.x, box.y)), HTCLOSE) << c.name;
        int clientUps = 0, closes = 0;
        // Counts and never claims a message, so default handling goes on to track the box and
        // close the window.
        g_handler = [&](HWND h, UINT msg, WPARAM w, LPARAM, bool*) -> LRESULT {
            if (h == top && (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_RBUTTONDOWN)) ++clientUps;
            // The low four bits of wParam are used by the system for WM_SYSCOMMAND, so they are
            // masked off before comparing with SC_CLOSE.
            if (h == top && msg == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) ++closes;
            return 0;
        };
        harness.MouseDown(box);
        harness.Pump();
        // The messages have been pumped by now, so a close posted on the press would already have
        // taken effect.
        EXPECT_TRUE(IsWindow(top)) << c.name << ": the press closed the window";
        if (c.rightClickBetween) {
            // Button 1 is the right one. It goes down and up over the box while the left button is
            // still held, and must neither close the window nor end the tracking.
            harness.MouseDown(box, 1);
            harness.MouseUp(box, 1);
            EXPECT_TRUE(IsWindow(top)) << c.name;
        }
        const POINT at{box.x + c.releaseOffset.x, box.y + c.releaseOffset.y};
        harness.MouseMove(at);
        harness.MouseUp(at);
        harness.Pump();
        EXPECT_EQ(IsWindow(top), !c.closes) << c.name;
        EXPECT_EQ(closes, c.closes ? 1 : 0) << c.name;
        EXPECT_EQ(clientUps, 0) << c.name << ": the held box let buttons through to the client";
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        // The handler refers to counters that live for one pass of the loop, so it is removed
        // before they go and before the window is destroyed below.
        g_handler = nullptr;
        if (IsWindow(top)) DestroyWindow(top);
    }
}

// A window's smallest size (WM_GETMINMAXINFO) holds the dragged edges back: the edge
// that moves stops there and the opposite one stays; a size of 0 limits nothing.
TEST_F(WinTest, TheSmallestTrackingSizeHoldsTheDraggedEdges) {
    HWND top = CreateWindowEx(0, "TestWindow", "Sized", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, 100, 100,
                              200, 150, nullptr, 0);
    ASSERT_NE(top, nullptr);
    // Read by the handler through its reference capture. Each case sets it before pressing, so the
    // limit changes without a new handler.
    POINT smallest{120, 90};
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM l, bool* handled) -> LRESULT {
        if (h != top || msg != WM_GETMINMAXINFO) return 0;
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = smallest;
        *handled = true;
        return 0;
    };
    // Each case starts from the rectangle the one before it left. Dragging the right edge from 300
    // by -150 would leave a width of 50, so it stops at 100 + 120 = 220. In the last case the
    // bottom would go to 110, but the minimum of 140 puts it at 240, so the window grows although
    // it was dragged smaller.
    struct Case {
        POINT limit;
        int x, y, dx, dy;
        RECT after;
    } cases[] = {
        {{120, 90}, 299, 249, -150, -150, {100, 100, 220, 190}},  // bottom right corner: both stop
        {{120, 90}, 100, 170, 150, 0, {100, 100, 220, 190}},      // left edge: held at the width
        {{120, 90}, 160, 100, 0, 150, {100, 100, 220, 190}},      // top edge: held at the height
        {{0, 0}, 219, 189, -60, -40, {100, 100, 160, 150}},       // no limit
        {{0, 140}, 159, 149, 20, -40, {100, 100, 180, 240}},      // height only
    };
    for (const Case& c : cases) {
        smallest = c.limit;
        harness.MouseDown(POINT{c.x, c.y});
        harness.MouseMove(POINT{c.x + c.dx / 2, c.y + c.dy / 2});
        harness.MouseUp(POINT{c.x + c.dx, c.y + c.dy});
        RECT r{};
        GetWindowRect(top, &r);
        EXPECT_EQ(r.left, c.after.left) << c.x << "," << c.y;
        EXPECT_EQ(r.top, c.after.top) << c.x << "," << c.y;
        EXPECT_EQ(r.right, c.after.right) << c.x << "," << c.y;
        EXPECT_EQ(r.bottom, c.after.bottom) << c.x << "," << c.y;
    }
    DestroyWindow(top);
}

// Presses physical button 0 while the buttons are swapped, then physical button 1 after swapping
// back. Both must reach the window as right-button messages, so the two halves of the recorded
// list look alike.
TEST_F(WinTest, SwappedButtonsAndPolledState) {
    HWND top = Top(0, 0, 100, 100);
    std::vector<std::pair<UINT, WPARAM>> seen;
    g_handler = [&](HWND h, UINT msg, WPARAM w, LPARAM, bool*) -> LRESULT {
        if (h == top && (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_RBUTTONUP))
            seen.push_back({msg, w});
        return 0;
    };
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
    // SwapMouseButton returns the setting it replaces: false here, and true when the swap is
    // undone below.
    EXPECT_FALSE(SwapMouseButton(true));
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 1);
    // The physical left button sends the right button's messages; the async state
    // stays physical, the synchronous state logical.
    harness.MouseDown(harness.Centre(top), 0);
    // The top bit of the returned short marks a key that is down, so a held key reads as a
    // negative number.
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
    EXPECT_LT(GetKeyState(VK_RBUTTON), 0);
    harness.MouseUp(harness.Centre(top), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_TRUE(SwapMouseButton(false));
    harness.Click(harness.At(top, 10, 10), 1);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::pair<UINT, WPARAM>{WM_RBUTTONDOWN, MK_RBUTTON}));
    EXPECT_EQ(seen[1].first, WM_RBUTTONUP);
    EXPECT_EQ(seen[2], (std::pair<UINT, WPARAM>{WM_RBUTTONDOWN, MK_RBUTTON}));
    EXPECT_EQ(seen[3].first, WM_RBUTTONUP);
    // Escape is seen by polling while it is held, whoever has the focus.
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    harness.KeyDown(VK_ESCAPE);
    EXPECT_LT(GetAsyncKeyState(VK_ESCAPE), 0);
    harness.KeyUp(VK_ESCAPE);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
}

TEST_F(WinTest, DoubleClickSynthesis) {
    HWND dbl = Top(0, 0, 100, 100, "TestWindowDbl");
    HWND plain = Top(200, 0, 100, 100);
    auto buttons = [&](HWND h) {
        return Only(log.For(h), {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
    };
    // The second click completes a pair and its press becomes WM_LBUTTONDBLCLK. That uses the pair
    // up, so the third click starts afresh as a plain press instead of making another double
    // click.
    harness.Click(harness.Centre(dbl));
    harness.Click(harness.Centre(dbl));
    harness.Click(harness.Centre(dbl));
    EXPECT_EQ(buttons(dbl), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                               WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // This window's class lacks CS_DBLCLKS, so the same quick pair arrives as two ordinary
    // presses.
    harness.DoubleClick(harness.Centre(plain));
    EXPECT_EQ(buttons(plain), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    log.entries.clear();
    harness.Click(harness.At(dbl, 10, 10));
    // One millisecond past the limit on the virtual clock, so the next click at the same point
    // counts as a new first click.
    harness.Advance(GetDoubleClickTime() + 1);
    harness.Click(harness.At(dbl, 10, 10));  // too late
    harness.Click(harness.At(dbl, 13, 10));  // too far
    // Distance is measured from the latest press, at 13,10, which is one pixel away in each
    // direction. The press at 13,10 was itself three pixels from the one before, which was too
    // far.
    harness.Click(harness.At(dbl, 12, 11));  // close enough to the last one
    EXPECT_EQ(Only(buttons(dbl), {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
}

TEST_F(WinTest, FocusChangesAndKeyboard) {
    HWND top = Top();
    HWND a = Child(top, 0, 0, 50, 50, 1), b = Child(top, 60, 0, 50, 50, 2);
    // Done before the handler is installed, so the lists below start with the change from a to b.
    SetFocus(a);
    log.entries.clear();
    std::vector<std::tuple<HWND, UINT, WPARAM>> focus;
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> keys;
    g_handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l, bool*) -> LRESULT {
        if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) focus.push_back({h, msg, w});
        if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) keys.push_back({msg, w, l});
        return 0;
    };
    EXPECT_EQ(SetFocus(b), a);
    // The loser hears first and is told who gains the focus; then the gainer is told who lost it.
    EXPECT_EQ(focus, (std::vector<std::tuple<HWND, UINT, WPARAM>>{{a, WM_KILLFOCUS, reinterpret_cast<WPARAM>(b)},
                                                                 {b, WM_SETFOCUS, reinterpret_cast<WPARAM>(a)}}));
    harness.KeyDown('A');
    // The last argument marks an auto-repeat: the key goes down again without having come up, and
    // yields another WM_KEYDOWN and WM_CHAR.
    harness.KeyDown('A', Harness::kNone, true);
    harness.KeyUp('A');
    harness.Key('A', Harness::kShift);
    std::vector<std::pair<UINT, WPARAM>> kinds;
    // Shift's own presses are left out here, so the list shows how the letter changes: WM_KEYDOWN
    // carries 'A' both times, while WM_CHAR is 'a' without Shift and 'A' with it.
    for (auto& [m, w, l] : keys)
        if (w != VK_SHIFT) kinds.push_back({m, w});
    EXPECT_EQ(kinds, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'},
                                                          {WM_KEYUP, 'A'}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}}));
    // Picks one bit of a key message's lParam: bit 30 is the key's previous state and bit 31 is
    // set on release. The indexes below refer to the unfiltered list, where each press is followed
    // by its WM_CHAR, so the repeat is entry 2 and the release entry 4.
    auto bit = [](LPARAM l, int n) { return (static_cast<uint32_t>(l) >> n) & 1; };
    EXPECT_EQ(bit(std::get<2>(keys[0]), 30), 0u);  // first press: the key was up
    EXPECT_EQ(bit(std::get<2>(keys[2]), 30), 1u);  // repeat: it was down
    EXPECT_EQ(bit(std::get<2>(keys[4]), 31), 1u);  // release
    EXPECT_EQ(std::get<2>(keys[0]) & 0xFFFF, 1);
    // Async state tells the shift keys apart; the key state follows retrieved messages.
    input::Key(VK_RSHIFT, true, false);
    EXPECT_LT(GetAsyncKeyState(VK_RSHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LSHIFT), 0);
    // The press is queued but not yet retrieved, so the synchronous state still shows Shift as up.
    // It changes after the Pump below.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    harness.Pump();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    input::Key(VK_RSHIFT, false, false);
    harness.Pump();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // The wheel goes to the focus window, 120 a notch, with the key flags.
    std::vector<WPARAM> wheel;
    g_handler = [&](HWND h, UINT msg, WPARAM w, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_MOUSEWHEEL && h == b) wheel.push_back(w), *handled = true;
        return 0;
    };
    // The mouse is over a while b has the focus. Two notches down give -2 * 120 = -240.
    harness.Wheel(harness.Centre(a), -2, Harness::kShift);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0]), -240);
    EXPECT_EQ(LOWORD(wheel[0]) & MK_SHIFT, MK_SHIFT);
}

// Time moves only when the test advances the harness clock, so exact tick times can be compared
// without real waiting.
TEST_F(WinTest, TimersOnTheVirtualClock) {
    HWND h = Top();
    std::vector<std::pair<WPARAM, uint32_t>> ticks;
    g_handler = [&](HWND, UINT msg, WPARAM w, LPARAM, bool*) -> LRESULT {
        if (msg == WM_TIMER) ticks.push_back({w, GetMessageTime()});
        return 0;
    };
    uint32_t t0 = harness.Clock().Now();
    EXPECT_EQ(SetTimer(h, 7, 30, nullptr), 7u);
    harness.Advance(100);
    // Advance stops at each due time on the way instead of firing once at the end, so the message
    // times are 30, 60 and 90 after the start. The next tick would be due at 120.
    EXPECT_EQ(ticks, (std::vector<std::pair<WPARAM, uint32_t>>{{7, t0 + 30}, {7, t0 + 60}, {7, t0 + 90}}));
    ticks.clear();
    // Setting the same id replaces the running timer. The clock stands at t0 + 100, so the next
    // tick is due at t0 + 150: 49 milliseconds bring nothing and one more brings it.
    SetTimer(h, 7, 50, nullptr);  // re-armed: the period starts again now
    harness.Advance(49);
    EXPECT_TRUE(ticks.empty());
    harness.Advance(1);
    EXPECT_EQ(ticks.size(), 1u);
    EXPECT_TRUE(KillTimer(h, 7));
    harness.Advance(500);
    EXPECT_EQ(ticks.size(), 1u);
    // Timers keep firing inside a modal loop.
    SetTimer(h, 9, 30, nullptr);
    ticks.clear();
    // Runs inside the message box's loop and leaves the box open. Two steps of 35 take the clock
    // to 35 and 70, past the ticks due at 30 and 60, so two ticks arrive before the third answer
    // closes the box.
    harness.AnswerModalWith([&](HWND) { harness.Clock().Advance(35); });
    harness.AnswerModalWith([&](HWND) { harness.Clock().Advance(35); });
    harness.AnswerModal(IDOK);
    EXPECT_EQ(MessageBox(h, "Waiting", "Test", MB_OK), IDOK);
    EXPECT_EQ(ticks.size(), 2u);
    EXPECT_EQ(harness.UnansweredModals(), 0);
    EXPECT_EQ(plat::os::GetTickCount(), harness.Clock().Now());
}

TEST_F(WinTest, PaintCycleParentBeforeChildren) {
    HWND top = Top(0, 0, 100, 80);
    HWND child = Child(top, 20, 10, 30, 20, 1);
    // Fills the whole client area, red for the parent and blue for the child, so a pixel under the
    // child shows which of them drew last or was clipped.
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg != WM_PAINT) return 0;
        *handled = true;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT c;
        GetClientRect(h, &c);
        plat::gfx::Brush b(h == top ? RGB(255, 0, 0) : RGB(0, 0, 255));
        dc->FillRect(&c, &b);
        EndPaint(h, &ps);
        return 0;
    };
    harness.Paint();
    EXPECT_EQ(harness.Pixel(top, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(harness.Pixel(top, 25, 15), RGB(0, 0, 255));
    EXPECT_EQ(harness.Pixel(child, 0, 0), RGB(0, 0, 255));
    log.entries.clear();
    InvalidateRect(top, nullptr, true);
    harness.Paint();
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& e : log.entries)
        if (e.second == WM_PAINT || e.second == WM_ERASEBKGND) order.push_back(e);
    // WM_ERASEBKGND follows WM_PAINT because BeginPaint sends it. The child comes after its
    // parent, whose fill would otherwise be left covering it.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{top, WM_PAINT}, {top, WM_ERASEBKGND}, {child, WM_PAINT}, {child, WM_ERASEBKGND}}));
    EXPECT_EQ(harness.Pixel(top, 25, 15), RGB(0, 0, 255));
    // With WS_CLIPCHILDREN only the parent repaints and cannot draw over the child.
    SetWindowLongPtr(top, GWL_STYLE, GetWindowLongPtr(top, GWL_STYLE) | WS_CLIPCHILDREN);
    log.entries.clear();
    InvalidateRect(top, nullptr, false);
    harness.Paint();
    EXPECT_EQ(Only(log.For(child), {WM_PAINT}).size(), 0u);
    EXPECT_EQ(harness.Pixel(top, 25, 15), RGB(0, 0, 255));
    // UpdateWindow paints at once; nothing is left to paint.
    InvalidateRect(child, nullptr, false);
    log.entries.clear();
    UpdateWindow(child);
    EXPECT_EQ(Only(log.For(child), {WM_PAINT}).size(), 1u);
    MSG m;
    // Asks for WM_PAINT alone and leaves the queue as it is; finding none shows that no window
    // still needs painting.
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// A search for the next window to paint passes parts of the tree it found clean before;
// whatever gives one of their windows something to paint is still found.
TEST_F(WinTest, WindowsMadeDirtyAfterACleanSearchAreStillPainted) {
    HWND top = Top(0, 0, 120, 90);
    HWND mid = Child(top, 0, 0, 100, 70, 1);
    HWND deep = Child(mid, 10, 10, 30, 20, 2);
    HWND hidden = CreateWindowEx(0, "TestWindow", "", WS_CHILD, 50, 10, 20, 20, mid, 3);
    harness.Paint();
    MSG m;
    // Confirms that everything is clean and performs the fruitless search that the steps below
    // must not be misled by.
    ASSERT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    auto paintsOf = [&](HWND h) { return Only(log.For(h), {WM_PAINT}).size(); };
    // Invalidated deep inside a clean part.
    log.entries.clear();
    InvalidateRect(deep, nullptr, false);
    harness.Paint();
    EXPECT_EQ(paintsOf(deep), 1u);
    EXPECT_EQ(paintsOf(mid), 0u);
    // Invalidated while hidden, then shown.
    InvalidateRect(hidden, nullptr, false);
    // Paints nothing for the hidden window but lets another search pass over it while it is
    // invalid. Showing it afterwards must bring that window back into the search.
    harness.Paint();
    log.entries.clear();
    ShowWindow(hidden, SW_SHOW);
    harness.Paint();
    EXPECT_EQ(paintsOf(hidden), 1u);
    // Internal paint, and a window whose drawing was locked.
    log.entries.clear();
    // Asks for a WM_PAINT without invalidating any area, so the search has to look at more than
    // the invalid regions.
    RedrawWindow(deep, nullptr, nullptr, RDW_INTERNALPAINT);
    harness.Paint();
    EXPECT_EQ(paintsOf(deep), 1u);
    // Locking the parent covers its child too. The test does not invalidate deep here; the paint
    // expected after the unlock comes from the lock and its release.
    ASSERT_TRUE(LockWindowUpdate(mid));
    log.entries.clear();
    harness.Paint();
    EXPECT_EQ(paintsOf(deep), 0u);
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    harness.Paint();
    EXPECT_EQ(paintsOf(deep), 1u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(top);
}

// Siblings paint from the bottom of the z-order up, hidden and clean ones passed; a child
// made while painting (at the bottom) is painted in the same cycle.
TEST_F(WinTest, SiblingsPaintBottomUpAndOneMadeWhilePaintingIsPaintedToo) {
    HWND top = Top(0, 0, 120, 90);
    HWND a = Child(top, 0, 0, 20, 20, 1), b = Child(top, 30, 0, 20, 20, 2), c = Child(top, 60, 0, 20, 20, 3);
    HWND hidden = CreateWindowEx(0, "TestWindow", "", WS_CHILD, 90, 0, 20, 20, top, 4);
    harness.Paint();
    auto paints = [&] {
        std::vector<HWND> out;
        for (auto& e : log.entries)
            if (e.second == WM_PAINT) out.push_back(e.first);
        return out;
    };
    // Children are made at the bottom: z-order hidden, c, b, a from the bottom.
    log.entries.clear();
    // Invalidated in the order a, b, c but painted c, b, a: the z-order decides, not the order of
    // the calls.
    for (HWND k : {a, b, c, hidden}) InvalidateRect(k, nullptr, false);
    harness.Paint();
    EXPECT_EQ(paints(), (std::vector<HWND>{c, b, a}));
    log.entries.clear();
    InvalidateRect(a, nullptr, false);
    harness.Paint();
    EXPECT_EQ(paints(), std::vector<HWND>{a});
    log.entries.clear();
    HWND made = nullptr;
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM, bool*) -> LRESULT {
        // The check on made limits this to one child, since b is painted again later in the test.
        if (msg == WM_PAINT && h == b && !made) made = Child(top, 0, 40, 20, 20, 5);
        return 0;
    };
    InvalidateRect(b, nullptr, false);
    harness.Paint();
    EXPECT_EQ(paints(), (std::vector<HWND>{b, made}));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // The paints of one cycle belong to one paint run; a posted message between two
    // paints ends it, and outside the paints there is none.
    std::vector<std::pair<HWND, uint64_t>> runs;
    // Replaces the handler that made the child. The post during b's paint falls between the paints
    // of b and a, so c and b share a run number and a gets a higher one.
    g_handler = [&](HWND h, UINT msg, WPARAM, LPARAM, bool*) -> LRESULT {
        if (msg == WM_PAINT) runs.emplace_back(h, PaintRun());
        if (msg == WM_PAINT && h == b) PostMessage(top, WM_USER, 0, 0);
        return 0;
    };
    for (HWND k : {a, b, c}) InvalidateRect(k, nullptr, false);
    harness.Paint();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, c);
    EXPECT_NE(runs[0].second, 0u);
    EXPECT_EQ(runs[1].second, runs[0].second);
    EXPECT_GT(runs[2].second, runs[1].second);
    EXPECT_EQ(PaintRun(), 0u);
    DestroyWindow(top);
}

// A window with WS_CLIPSIBLINGS draws only where no sibling above it lies: nowhere under
// one that covers it, around one that overlaps it, everywhere when none meets it.
TEST_F(WinTest, ClippedSiblingsDrawOnlyWhereNothingAboveLies) {
    HWND top = Top(0, 0, 120, 60);
    harness.Paint();
    // Made in z-order from the top down.
    HWND above = Child(top, 0, 0, 40, 40, 1, "TestWindow", WS_CLIPSIBLINGS);
    HWND overlapped = Child(top, 20, 0, 40, 40, 2, "TestWindow", WS_CLIPSIBLINGS);
    HWND covered = Child(top, 0, 0, 40, 40, 3, "TestWindow", WS_CLIPSIBLINGS);
    HWND alone = Child(top, 80, 0, 20, 20, 4, "TestWindow", WS_CLIPSIBLINGS);
    const std::pair<HWND, COLORREF> fills[] = {
        {above, RGB(255, 0, 0)}, {overlapped, RGB(0, 255, 0)}, {covered, RGB(0, 0, 255)}, {alone, RGB(255, 255, 0)}};
    // The top window is filled first on purpose: without clipping, the green and blue fills that
    // follow would be drawn over the red. Drawing goes through GetDC, outside the paint cycle.
    for (const auto& [h, colour] : fills) {
        HDC dc = GetDC(h);
        RECT c;
        GetClientRect(h, &c);
        plat::gfx::Brush b(colour);
        dc->FillRect(&c, &b);
        ReleaseDC(h, dc);
    }
    EXPECT_EQ(harness.Pixel(top, 10, 10), RGB(255, 0, 0));
    // x = 30 belongs to both the top and the overlapped window and must stay red, while x = 50
    // lies beyond the top one's edge at 40 and shows green.
    EXPECT_EQ(harness.Pixel(top, 30, 10), RGB(255, 0, 0));
    EXPECT_EQ(harness.Pixel(top, 50, 10), RGB(0, 255, 0));
    EXPECT_EQ(harness.Pixel(top, 90, 10), RGB(255, 255, 0));
    DestroyWindow(top);
}

// Handles are never given twice: a destroyed window's handle, and values between or
// below the handles given, name no window.
TEST_F(WinTest, OnlyHandlesOfLiveWindowsNameWindows) {
    HWND top = Top(0, 0, 40, 40);
    HWND kid = Child(top, 0, 0, 10, 10, 1);
    EXPECT_TRUE(IsWindow(top));
    EXPECT_TRUE(IsWindow(kid));
    // Makes a handle value a given distance from a real one. It goes through an integer because
    // the result is only looked up, never followed as a pointer.
    const auto at = [](HWND h, intptr_t d) { return reinterpret_cast<HWND>(reinterpret_cast<intptr_t>(h) + d); };
    for (HWND bogus : {at(kid, 1), at(kid, 2), at(kid, 4096), reinterpret_cast<HWND>(1), reinterpret_cast<HWND>(-1)})
        EXPECT_FALSE(IsWindow(bogus)) << bogus;
    EXPECT_EQ(GetParent(kid), top);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(kid));
    EXPECT_EQ(GetParent(kid), nullptr);
    HWND again = Top(0, 0, 40, 40);
    // The new window is made right after the others are destroyed, when a table that reused its
    // slots would be most likely to hand out an old value.
    EXPECT_NE(again, top);
    EXPECT_NE(again, kid);
    DestroyWindow(again);
}

TEST_F(WinTest, WindowFromPointAndCursorWarp) {
    HWND top = Top(0, 0, 200, 200);
    HWND a = Child(top, 10, 10, 100, 100, 1);
    HWND deep = Child(a, 10, 10, 30, 30, 2);
    HWND hidden = CreateWindowEx(0, "TestWindow", "", WS_CHILD, 50, 50, 30, 30, a, 3);
    HWND label = CreateWindowEx(0, "Static", "label", WS_CHILD | WS_VISIBLE, 120, 10, 50, 20, top, 4);
    HWND off = Child(top, 120, 50, 50, 20, 5);
    EnableWindow(off, false);
    EXPECT_EQ(WindowFromPoint(harness.At(deep, 1, 1)), deep);
    // Point 55,55 lies within the hidden child, which starts at 50,50 and is 30 pixels wide and
    // high.
    EXPECT_EQ(WindowFromPoint(harness.At(a, 55, 55)), a);  // the hidden child does not count
    EXPECT_EQ(WindowFromPoint(harness.At(label, 5, 5)), top);  // plain statics are transparent
    EXPECT_EQ(WindowFromPoint(harness.At(off, 5, 5)), top);  // disabled children are skipped
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), nullptr);
    (void)hidden;
    // Delivers what creating the windows left behind before the log is cleared, so the single move
    // counted below is the one caused by SetCursorPos.
    harness.Pump();
    log.entries.clear();
    POINT p = harness.At(deep, 3, 4);
    SetCursorPos(p.x, p.y);
    harness.Pump();
    EXPECT_EQ(Only(log.For(deep), {WM_MOUSEMOVE}).size(), 1u);
    POINT cur;
    GetCursorPos(&cur);
    EXPECT_EQ(cur, p);
}

TEST_F(WinTest, DialogNavigationAndDefaultButton) {
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    t.caption = "Dialog";
    // The order of the items is the tab order. The walk below goes First, Check, OK, Cancel and
    // back to First, passing the static text.
    t.items = {{"Button", "&First", 10, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 5, 5, 50, 14},
               {"Button", "&Check", 11, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 25, 80, 10},
               {"Static", "plain", 12, SS_LEFT, 5, 40, 50, 10},
               {"Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 80, 50, 14},
               {"Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 120, 80, 50, 14}};
    // A DLGPROC is a plain function pointer, so its lambda cannot capture and reaches the list
    // through this static. It points at a local, so the dialog must be destroyed before the test
    // returns.
    static std::vector<int>* commands;
    std::vector<int> cmds;
    commands = &cmds;
    DLGPROC proc = [](HWND, UINT msg, WPARAM w, LPARAM) -> intptr_t {
        // A nonzero answer leaves the first focus to the dialog, which gives it to the first tab
        // stop, item 10.
        if (msg == WM_INITDIALOG) return 1;
        if (msg == WM_COMMAND) {
            commands->push_back(LOWORD(w));
            return 1;
        }
        return 0;
    };
    HWND dlg = CreateDialogIndirectParam(t, nullptr, proc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    harness.Pump();
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));
    harness.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 11));
    harness.Key(VK_SPACE);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), BST_CHECKED);
    harness.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));  // the static has no tab stop
    harness.Key(VK_TAB);
    harness.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));  // wraps round
    harness.Key(VK_TAB, Harness::kShift);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDCANCEL));
    // Space on the check box also sent a command, so the list is emptied before the keys whose
    // commands are compared.
    cmds.clear();
    SetFocus(GetDlgItem(dlg, 11));
    harness.Key(VK_RETURN);  // a check box has the focus: Enter takes the default button
    harness.Key(VK_ESCAPE);
    // Space checked the box earlier, so the mnemonic's click clears it again as well as sending
    // command 11. The procedure never ends the dialog on OK or Cancel, which is why it is still
    // there to take this key.
    harness.Key('C', Harness::kAlt);  // mnemonic of the check box
    EXPECT_EQ(cmds, (std::vector<int>{IDOK, IDCANCEL, 11}));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), BST_UNCHECKED);
    harness.Click(harness.Centre(GetDlgItem(dlg, 10)));
    EXPECT_EQ(cmds.back(), 10);
    DestroyWindow(dlg);
}

// Wherever its template, its owner or its own start-up code places it, a top-level
// dialog opens wholly on the screen; one larger than the screen shows its top-left.
TEST_F(WinTest, DialogsOpenInsideTheScreen) {
    const int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* name;
        int32_t x, y, cx, cy;   // template, dialog units
        POINT moveTo;            // where WM_INITDIALOG moves it; {-1,-1}: stays
    };
    const Case cases[] = {
        {"inside", 10, 10, 100, 60, {-1, -1}},
        {"below the bottom edge", 10, 2000, 100, 60, {-1, -1}},
        {"past the right edge", 3000, 10, 100, 60, {-1, -1}},
        {"above and left", -500, -300, 100, 60, {-1, -1}},
        {"moved out by its own code", 10, 10, 100, 60, {sw - 20, sh - 20}},
        {"larger than the screen", 50, 50, 4000, 3000, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogTemplate t;
        t.x = c.x, t.y = c.y, t.cx = c.cx, t.cy = c.cy;
        t.caption = "Placed";
        t.items = {{"Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14}};
        // Static because the procedure cannot capture. It is assigned separately below, as an
        // initialiser would run for the first case alone.
        static POINT moveTo;
        moveTo = c.moveTo;
        DLGPROC proc = [](HWND d, UINT msg, WPARAM, LPARAM) -> intptr_t {
            // Moving the dialog during WM_INITDIALOG means a position checked before that message
            // would not be enough: the dialog has to be brought onto the screen afterwards.
            if (msg == WM_INITDIALOG && moveTo.x >= 0)
                SetWindowPos(d, nullptr, moveTo.x, moveTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            return msg == WM_INITDIALOG;
        };
        HWND dlg = CreateDialogIndirectParam(t, nullptr, proc, 0);
        ASSERT_NE(dlg, nullptr);
        RECT r{};
        GetWindowRect(dlg, &r);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        // A dialog wider than the screen cannot meet this, so for it the checks on the left and
        // top are the ones that count.
        if (r.right - r.left <= sw) EXPECT_LE(r.right, sw);
        if (r.bottom - r.top <= sh) EXPECT_LE(r.bottom, sh);
        if (c.x == 10 && c.moveTo.x < 0) {
            // MapDialogRect turns dialog units into pixels, so with the template position stored
            // in right and bottom, inside.right becomes the expected x in pixels. This also covers
            // the case below the bottom edge, whose horizontal position must not change.
            RECT inside{0, 0, c.x, c.y};
            MapDialogRect(dlg, &inside);
            EXPECT_EQ(r.left, inside.right);  // a dialog inside the screen is not moved
        }
        DestroyWindow(dlg);
    }
}

TEST_F(WinTest, MessageBoxesTakeScriptedAnswers) {
    HWND owner = Top();
    // Answers are queued beforehand because MessageBox does not return until its box is closed.
    harness.AnswerModal(IDNO);
    EXPECT_EQ(MessageBox(owner, "Save the changes?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_TRUE(IsWindowEnabled(owner));
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_EQ(MessageBox(owner, "Done.", "Note", MB_OK), IDOK);  // Escape closes a lone OK box
    harness.AnswerModalKey(VK_ESCAPE);                            // ignored: no Cancel button
    // Escape does nothing without a Cancel button, and with the script used up the box takes its
    // default, the second button, No. That box is counted as unanswered.
    EXPECT_EQ(MessageBox(owner, "Really?", "Question", MB_YESNO | MB_DEFBUTTON2), IDNO);  // then the default
    EXPECT_EQ(harness.UnansweredModals(), 1);
    ASSERT_EQ(harness.Modals().size(), 3u);
    EXPECT_EQ(harness.Modals()[0].title, "Question");
    EXPECT_EQ(harness.Modals()[0].text, "Save the changes?");
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_EQ(MessageBox(owner, "Stop?", "Q", MB_YESNOCANCEL), IDCANCEL);
}

TEST_F(WinTest, SubclassingAndPreTranslation) {
    HWND top = Top(0, 0, 200, 100);
    HWND button = CreateWindowEx(0, "Button", "Push", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, top, 5);
    int clicks = 0;
    g_handler = [&](HWND, UINT msg, WPARAM w, LPARAM, bool*) -> LRESULT {
        if (msg == WM_COMMAND && LOWORD(w) == 5 && HIWORD(w) == BN_CLICKED) ++clicks;
        return 0;
    };
    // Sees the button's messages before its own procedure does. Default passes a message on;
    // returning without it hides the message from the button.
    struct Swallow : WindowHook {
        bool swallow = false;
        int seen = 0;
        LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
            ++seen;
            // The button never learns of the press, so the release that follows makes no click and
            // the parent gets no WM_COMMAND. Only WM_LBUTTONDOWN is held back, which is why a
            // double click would slip through.
            if (swallow && msg == WM_LBUTTONDOWN) return 0;
            return Default(msg, w, l);
        }
    } hook;
    ASSERT_TRUE(hook.Attach(button));
    harness.Click(harness.Centre(button));
    EXPECT_EQ(clicks, 1);
    EXPECT_GT(hook.seen, 0);
    hook.swallow = true;
    harness.Advance(GetDoubleClickTime() + 1);  // else the second click is a double click
    harness.Click(harness.Centre(button));
    EXPECT_EQ(clicks, 1);
    // An application hook consumes keys before any window sees them.
    int id = AddPreTranslateHook([](MSG* m) { return m->message == WM_KEYDOWN && m->wParam == 'Q' ? PreTranslate::Consumed : PreTranslate::Continue; });
    SetFocus(top);
    harness.Spy(top);
    harness.Key('Q');
    harness.Key('W');
    RemovePreTranslateHook(id);
    std::vector<WPARAM> keys;
    // The spy on the focused window records W alone: the hook consumed Q before it was dispatched.
    for (auto& r : harness.Log(WM_KEYDOWN)) keys.push_back(r.wParam);
    EXPECT_EQ(keys, (std::vector<WPARAM>{'W'}));
    DestroyWindow(top);
    EXPECT_EQ(hook.Handle(), nullptr);  // detached with its window
    // Names are matched without regard to case, and a name registered again gives the same number.
    // The numbers start at 0xC000, above the range for private window messages.
    EXPECT_EQ(RegisterWindowMessage("CmOpenMessage"), RegisterWindowMessage("cmopenmessage"));
    EXPECT_GE(RegisterWindowMessage("CmCloseMessage"), 0xC000u);
    EXPECT_NE(RegisterWindowMessage("CmCloseMessage"), RegisterWindowMessage("CmOpenMessage"));
}

TEST_F(WinTest, IdleProcessingRestartsAfterMessages) {
    HWND h = Top();
    // Clears what creating the window queued, so those messages do not start an additional idle
    // round.
    harness.Pump();
    std::vector<int> counts;
    bool posted = false;
    // Returning true asks for another call with the next count; false ends the round until a
    // message arrives. The first round ends by posting a message, which restarts the count at 0,
    // and the second ends by quitting with code 3.
    int id = AddIdleHandler([&](int32_t count) {
        counts.push_back(count);
        if (count < 2) return true;
        if (!posted) {
            posted = true;
            PostMessage(h, WM_USER, 0, 0);
        } else {
            PostQuitMessage(3);
        }
        return false;
    });
    EXPECT_EQ(RunMessageLoop(), 3);
    RemoveIdleHandler(id);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST_F(WinTest, GeometryMapping) {
    HWND top = CreateWindowEx(0, "TestWindow", "Caption", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 50, 40, 300, 200,
                              nullptr, 0);
    RECT wr, cr;
    GetWindowRect(top, &wr);
    GetClientRect(top, &cr);
    RECT adj = cr;
    AdjustWindowRectEx(&adj, WS_POPUP | WS_CAPTION | WS_SYSMENU, false, 0);
    // Sizes are compared, not corners: the adjusted rectangle is built around a client origin of
    // 0,0, while the window's own is in screen coordinates.
    EXPECT_EQ(adj.right - adj.left, wr.right - wr.left);
    EXPECT_EQ(adj.bottom - adj.top, wr.bottom - wr.top);
    HWND child = Child(top, 7, 9, 20, 20, 1);
    POINT p{1, 2};
    ClientToScreen(child, &p);
    POINT o{0, 0};
    ClientToScreen(top, &o);
    // The child sits at 7,9 in the parent's client area, so its point 1,2 is 8,11 there, plus the
    // parent's client origin on the screen.
    EXPECT_EQ(p, (POINT{o.x + 8, o.y + 11}));
    // The assignment resets p and yields p itself, so its address can be passed in the same
    // expression.
    MapWindowPoints(child, top, &(p = POINT{1, 2}), 1);
    EXPECT_EQ(p, (POINT{8, 11}));
    ScreenToClient(child, &(p = POINT{o.x + 8, o.y + 11}));
    EXPECT_EQ(p, (POINT{1, 2}));
    MoveWindow(child, 30, 40, 10, 10, true);
    GetWindowRect(child, &wr);
    EXPECT_EQ(wr, (RECT{o.x + 30, o.y + 40, o.x + 40, o.y + 50}));
    // The move changes both position and size, so it adds one WM_MOVE and one WM_SIZE to the pair
    // sent at creation.
    EXPECT_EQ(Only(log.For(child), {WM_MOVE, WM_SIZE}).size(), 4u);  // at creation and after the move
    harness.Paint();
    // The caption is painted in the active caption colour.
    EXPECT_EQ(harness.Snapshot(top, false).GetColor(10, 5), plat::gfx::GetSysColor(plat::gfx::COLOR_ACTIVECAPTION));
}

// A double click on the caption of a window that may be maximised maximises it and a
// second one restores it to where it was; the caption's maximise box does the same
// with one click. A window without the maximise style has no box and ignores the
// double click.
TEST_F(WinTest, TheCaptionDoubleClickAndItsMaximiseBoxToggleTheMaximisedState) {
    struct Case {
        const char* name;
        uint32_t style;
        bool maximisable;
        bool useBox;  // the box instead of the double click
    } cases[] = {
        {"double click", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, true, false},
        {"maximise box", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, true, true},
        {"no maximise style", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, false, false},
    };
    for (const Case& c : cases) {
        HWND top = CreateWindowEx(0, "TestWindow", "Sizable", c.style | WS_VISIBLE, 100, 100, 300, 200, nullptr, 0);
        ASSERT_NE(top, nullptr);
        harness.Pump();
        RECT before{};
        GetWindowRect(top, &before);
        // The maximise box, when there is one, lies left of the close box on the caption.
        POINT box{-1, -1}, close{-1, -1};
        // Scans the caption strip from the right and keeps the first hit of each kind. The
        // maximise point is moved 4 pixels into its box, and a value that stays at -1 means there
        // is no such box.
        for (int x = 399; x > 200; --x)
            for (int y = 100; y < 130; ++y) {
                const LRESULT hit = SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(x, y));
                if (hit == HTMAXBUTTON && box.x < 0) box = POINT{x - 4, y + 4};
                if (hit == HTCLOSE && close.x < 0) close = POINT{x, y};
            }
        EXPECT_EQ(box.x >= 0, c.maximisable) << c.name;
        if (box.x >= 0) EXPECT_LT(box.x, close.x) << c.name;
        const POINT caption{before.left + 60, before.top + 10};
        ASSERT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION) << c.name;
        // Measures the window again on each call, because after the first toggle it is maximised
        // and its caption and box have moved.
        auto toggle = [&] {
            if (c.useBox) {
                RECT now{};
                GetWindowRect(top, &now);
                POINT at{-1, -1};
                for (int x = now.right - 1; x > now.left && at.x < 0; --x)
                    for (int y = now.top; y < now.top + 30 && at.x < 0; ++y)
                        if (SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTMAXBUTTON) at = POINT{x - 4, y + 4};
                // A fatal assertion inside a lambda leaves the lambda and not the test. Here that
                // skips the click on a box that was not found.
                ASSERT_GE(at.x, 0) << c.name;
                harness.Click(at);
            } else {
                RECT now{};
                GetWindowRect(top, &now);
                harness.DoubleClick(POINT{now.left + 60, now.top + 10});
            }
            harness.Pump();
        };
        toggle();
        // Without the maximise style the state must not change at all, so both toggles leave the
        // window unzoomed and the rectangle comparison below shows that it did not move either.
        EXPECT_EQ(IsZoomed(top), c.maximisable) << c.name;
        toggle();
        EXPECT_FALSE(IsZoomed(top)) << c.name;
        RECT after{};
        GetWindowRect(top, &after);
        EXPECT_EQ(after.left, before.left) << c.name;
        EXPECT_EQ(after.top, before.top) << c.name;
        EXPECT_EQ(after.right, before.right) << c.name;
        EXPECT_EQ(after.bottom, before.bottom) << c.name;
        DestroyWindow(top);
    }
}
