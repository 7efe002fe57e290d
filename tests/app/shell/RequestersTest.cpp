// The requesters and message boxes as windows: layout rules, the Escape and
// check-box rules, the three-choice results, and the engine's hooks.
#include <gtest/gtest.h>

#include "app/shell/Requesters.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
class RequestersTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetAppHooks();
        GetAppEngineState().silentMode = false;
        InstallRequesterHooks();
    }
    void TearDown() override {
        InstallAppHooks(saved_);
        GetAppEngineState().silentMode = false;
    }
    pw::Harness harness;
    AppHooks saved_;
};

struct Layout {
    pw::RECT window, client, ok, cancel, text;
    pw::RECT baseClient, baseOk, baseCancel, baseText;  // the template's own pixel rectangles
};

pw::RECT ItemRect(pw::HWND dlg, int id) {
    pw::RECT r{};
    pw::HWND item = pw::GetDlgItem(dlg, id);
    pw::GetWindowRect(item, &r);
    pw::POINT tl{r.left, r.top};
    pw::ScreenToClient(dlg, &tl);
    return pw::RECT{tl.x, tl.y, tl.x + r.right - r.left, tl.y + r.bottom - r.top};
}

// Dialog units to pixels as the dialog maps its items: position and size each on its own.
pw::RECT Dlu(pw::HWND dlg, int x, int y, int cx, int cy) {
    pw::RECT r{x, y, cx, cy};
    pw::MapDialogRect(dlg, &r);
    return pw::RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

// Runs a two-choice requester and records its layout once it is up.
Layout RunAndMeasure(pw::Harness& h, const std::string& text, uint32_t flags = 0) {
    Layout l{};
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::GetWindowRect(dlg, &l.window);
        pw::GetClientRect(dlg, &l.client);
        l.ok = ItemRect(dlg, pw::IDOK);
        l.cancel = ItemRect(dlg, pw::IDCANCEL);
        l.text = ItemRect(dlg, 288);
        l.baseClient = Dlu(dlg, 0, 0, 217, 95);
        l.baseOk = Dlu(dlg, 15, 72, 83, 14);
        l.baseCancel = Dlu(dlg, 115, 72, 85, 14);
        l.baseText = Dlu(dlg, 5, 5, 205, 55);
    });
    h.AnswerModal(pw::IDOK);
    CTwoReq req(text, "Yes", "No", flags);
    EXPECT_EQ(req.DoModal(), pw::IDOK);
    return l;
}

}  // namespace

TEST_F(RequestersTest, WidestWordWidthCountsPiecesAndLines) {
    pg::DC dc;
    dc.SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::ANSI_VAR_FONT)));
    int lines = -1;
    EXPECT_EQ(GetWidestWordWidth(&dc, "", &lines), 0);
    EXPECT_EQ(lines, 0);
    // "a b\n cc": pieces "a", "b", " cc" (a blank right after a newline stays with the next piece).
    int w = GetWidestWordWidth(&dc, "a b\n cc", &lines);
    EXPECT_EQ(w, dc.GetTextExtent(" cc").cx);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(GetWidestWordWidth(&dc, "one\ntwo\nthree", &lines), dc.GetTextExtent("three").cx);
    EXPECT_EQ(lines, 3);
}

TEST_F(RequestersTest, TwoChoiceLayoutRules) {
    int sw = pw::GetSystemMetrics(pw::SM_CXSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
    // Under 80 bytes: 25 pixels lower, buttons up by 25, centred on the screen.
    Layout s = RunAndMeasure(harness, "Short message.");
    EXPECT_EQ(s.client.bottom, s.baseClient.bottom - 25);
    EXPECT_EQ(s.ok.top, s.baseOk.top - 25);
    EXPECT_EQ(s.ok.left, s.baseOk.left);
    EXPECT_EQ(s.window.left, sw / 2 - (s.window.right - s.window.left) / 2);
    EXPECT_EQ(s.window.top, sh / 2 - (s.window.bottom - s.window.top) / 2);
    // 80 bytes or more, no wide word, few lines: the template as it stands.
    std::string longText = "This message is long enough to reach eighty bytes without any word that is wide.";
    ASSERT_GE(longText.size(), 80u);
    Layout l = RunAndMeasure(harness, longText);
    EXPECT_EQ(l.client.bottom, l.baseClient.bottom);
    EXPECT_EQ(l.ok, l.baseOk);
    // Seven lines: taller by 25.
    Layout t = RunAndMeasure(harness, "1\n2\n3\n4\n5\n6\n7 and a few more words to pass eighty bytes in total length ok");
    EXPECT_EQ(t.client.bottom, t.baseClient.bottom + 25);
    EXPECT_EQ(t.text.bottom - t.text.top, t.baseText.bottom - t.baseText.top + 25);
    EXPECT_EQ(t.ok.top, t.baseOk.top + 25);
}

TEST_F(RequestersTest, OverWideWordWidensBothSides) {
    // Find the text control's width, then build a word about 100 pixels wider.
    int avail = 0;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        pw::RECT c;
        pw::GetClientRect(pw::GetDlgItem(dlg, 288), &c);
        avail = c.right;
    });
    harness.AnswerModal(pw::IDOK);
    CTwoReq probe("x", "a", "b", 0);  // short: the text control keeps its width
    probe.DoModal();
    ASSERT_GT(avail, 0);
    pg::DC dc;
    dc.SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::ANSI_VAR_FONT)));
    std::string word = "C:\\";
    while (dc.GetTextExtent(word).cx < avail + 100) word += "m";
    int widest = dc.GetTextExtent(word).cx;
    int w = (widest - avail) / 2 + 1;
    std::string text = "The file " + word + " cannot be opened because it is locked by some other program.";
    ASSERT_GE(text.size(), 80u);
    Layout l = RunAndMeasure(harness, text);
    EXPECT_EQ(l.client.right - l.client.left, l.baseClient.right - l.baseClient.left + 2 * w);
    EXPECT_EQ(l.ok.left, l.baseOk.left + w / 2);
    EXPECT_EQ(l.cancel.left, l.baseCancel.left + (3 * w) / 2);
    EXPECT_EQ(l.text.right - l.text.left, avail + 2 * w);
}

TEST_F(RequestersTest, HeldEscapeDoesNotCancelAndCheckBoxReportsShowAgain) {
    // Escape still held from an earlier window: its key message reaches the
    // requester, which swallows this first cancel; a second Escape cancels.
    pw::input::Key(pw::VK_ESCAPE, true, false, 27);
    harness.AnswerModalKey(pw::VK_ESCAPE);
    CTwoReq held("Overwrite the file?", "Yes", "No", 0);
    EXPECT_EQ(held.DoModal(), pw::IDCANCEL);
    EXPECT_EQ(held.ignoreCancel, 0);
    EXPECT_EQ(harness.Modals().size(), 1u);
    EXPECT_EQ(harness.UnansweredModals(), 0);
    pw::input::Key(pw::VK_ESCAPE, false, false);
    harness.Pump();

    struct Case {
        bool tick;
        int button;
        int expectShowAgain;
    } cases[] = {{true, pw::IDOK, 0}, {true, pw::IDCANCEL, 0}, {false, pw::IDOK, 1}, {false, pw::IDCANCEL, 1}};
    for (const Case& c : cases) {
        if (c.tick) harness.AnswerModal(590);
        harness.AnswerModal(c.button);
        CTwoReq req("Delete the take?", "Delete", "Keep", kTwoReqCheckBox);
        EXPECT_EQ(req.DoModal(), c.button);
        EXPECT_EQ(req.showAgain, c.expectShowAgain) << c.tick << " " << c.button;
    }
}

TEST_F(RequestersTest, ThreeChoiceResults) {
    struct Case {
        std::function<void()> answer;
        int result;
    } cases[] = {{[&] { harness.AnswerModal(pw::IDOK); }, 1},
                 {[&] { harness.AnswerModal(5); }, 5},
                 {[&] { harness.AnswerModal(pw::IDCANCEL); }, 2},
                 {[&] { harness.AnswerModalKey(pw::VK_ESCAPE); }, 2},
                 {[&] { harness.AnswerModalKey(pw::VK_RETURN); }, 1}};
    for (const Case& c : cases) {
        c.answer();
        CThreeReq req("Save before closing?", "Save", "Cancel", "Discard");
        EXPECT_EQ(req.DoModal(), c.result);
    }
    ASSERT_FALSE(harness.Modals().empty());
    EXPECT_EQ(harness.Modals().back().title, LoadResString(47));
    EXPECT_NE(harness.Modals().back().text.find("Save before closing?"), std::string::npos);
}

TEST_F(RequestersTest, EngineMessagesGoThroughTheWindows) {
    harness.AnswerModal(pw::IDNO);
    EXPECT_EQ(ShowMessage("Keep the recording?", MB_YESNO), IDNO);
    ASSERT_EQ(harness.Modals().size(), 1u);
    EXPECT_EQ(harness.Modals()[0].title, LoadResString(47));
    EXPECT_EQ(harness.Modals()[0].text, "Keep the recording?");

    int option = 1;
    harness.AnswerModal(590);
    harness.AnswerModal(pw::IDOK);
    EXPECT_EQ(TwoChoiceRequester("Really do it?", 0, 0, &option, 0), 1);
    EXPECT_EQ(option, 0);  // the user ticked "Don't show this message again"
    harness.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(TwoChoiceRequester("Really do it?", 0, 0, nullptr, 0), 0);
    harness.AnswerModal(5);
    EXPECT_EQ(ThreeChoiceRequester("Which one?", 0, 0, 0), 5);

    // Silent mode answers without a window, with the choice that changes nothing
    // (the second), the three-choice requester included.
    size_t shown = harness.Modals().size();
    GetAppEngineState().silentMode = true;
    EXPECT_EQ(ShowMessage("quiet", MB_YESNO), IDNO);  // its own button that changes nothing
    EXPECT_EQ(TwoChoiceRequester("quiet", 0, 0, nullptr, 0), 0);
    EXPECT_EQ(ThreeChoiceRequester("quiet", 0, 0, 0), 2);
    EXPECT_EQ(harness.Modals().size(), shown);
    GetAppEngineState().silentMode = false;
    EXPECT_EQ(harness.UnansweredModals(), 0);
}

TEST_F(RequestersTest, WorkerThreadMessagesArePostedToTheMainWindow) {
    pw::WNDCLASS wc;
    wc.lpfnWndProc = &pw::DefWindowProc;
    wc.lpszClassName = "RequestersTestMain";
    pw::RegisterClass(&wc);
    pw::HWND main = pw::CreateWindowEx(0, "RequestersTestMain", "Main", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
    SetRequesterMainWindow(main);
    harness.Spy(main);
    int result = -1;
    plat::os::Thread worker;
    worker.Start([&] { result = ShowMessage("From the disk thread", MB_OK); });
    worker.Join();
    harness.Pump();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(harness.Log(WM_SHOW_PENDING_MESSAGE).size(), 1u);
    EXPECT_FALSE(harness.Log(WM_SHOW_PENDING_MESSAGE)[0].sent);
    EXPECT_TRUE(harness.Modals().empty());
    SetRequesterMainWindow(nullptr);
}
