// The skinned window procedure's answers to typed characters, activation and the
// palette messages, on the window the framework builds from the fixture skin: a
// character reaches the window's key handler, an activated window is drawn whole
// again over what covered it, and a changing palette leaves the client area black.
#include <vector>

#include "SkinTestSupport.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace {
namespace pw = plat::win;
namespace pg = plat::gfx;

class SkinnedWindowMessages : public skintest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        ASSERT_TRUE(WriteSkinFixture(dir.Path()));
        ASSERT_TRUE(w.Build(dir.Path(), true));
        hwnd = w.root->rf->hwnd;
        harness.Pump();
    }
    void TearDown() override {
        w.Destroy();
        SkinTest::TearDown();
    }
    // Paints a red square over the client area's top left corner, as another
    // window lying on it would leave it.
    void Cover() {
        pg::HDC dc = pw::GetDC(hwnd);
        ASSERT_NE(dc, nullptr);
        dc->FillSolidRect(0, 0, 40, 40, pg::RGB(255, 0, 0));
        pw::ReleaseDC(hwnd, dc);
    }
    SkinFixtureWindow w;
    pw::HWND hwnd = nullptr;
};

struct CharKeySeen {
    uint32_t msg;
    uintptr_t key;
};
std::vector<CharKeySeen> g_charKeysSeen;
bool RecordCharKey(SctrlWindow*, uint32_t msg, uintptr_t key, intptr_t) {
    g_charKeysSeen.push_back({msg, key});
    return msg == pw::WM_CHAR;
}

TEST_F(SkinnedWindowMessages, ACharacterGoesToTheWindowsKeyHandler) {
    g_charKeysSeen.clear();
    w.entry.onKeyDown = &RecordCharKey;
    pw::SetFocus(hwnd);
    harness.Text("g");
    harness.Pump();
    bool sawChar = false;
    for (const CharKeySeen& s : g_charKeysSeen) sawChar |= s.msg == pw::WM_CHAR && s.key == 'g';
    EXPECT_TRUE(sawChar);
    w.entry.onKeyDown = nullptr;
}

TEST_F(SkinnedWindowMessages, ActivationRedrawsTheWholeWindowAndAChangingPaletteShowsBlack) {
    const pg::COLORREF drawn = harness.Pixel(hwnd, 10, 10);
    ASSERT_NE(drawn, pg::RGB(255, 0, 0));
    Cover();
    harness.Pump();
    ASSERT_EQ(harness.Pixel(hwnd, 10, 10), pg::RGB(255, 0, 0));
    pw::SendMessage(hwnd, pw::WM_ACTIVATE, 1, 0);
    harness.Pump();
    EXPECT_EQ(harness.Pixel(hwnd, 10, 10), drawn);

    // The palette is changing: black everywhere; changed: answered with 1.
    pw::SendMessage(hwnd, 0x0310, 0, 0);
    pw::RECT client{};
    pw::GetClientRect(hwnd, &client);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{client.right / 2, client.bottom / 2},
                               std::pair{client.right - 1, client.bottom - 1}})
        EXPECT_EQ(harness.Pixel(hwnd, x, y), pg::RGB(0, 0, 0)) << x << "," << y;
    EXPECT_EQ(pw::SendMessage(hwnd, 0x0311, 0, 0), 1);
}

}  // namespace
