// The foundation of the control library: skin-value readers with their fallback
// section and defaults, the listener lists' re-entry rule, the dialog utilities
// and the blend switch.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "platform/gfx/Objects.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/BK_Library.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

class ControlLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetControlLibrary();
        // The stream is a temporary and closes with this statement, so the text is on disk before
        // the first reader opens it. own stands in both sections to show which one wins; empty has
        // a value only in the fallback section.
        std::ofstream(dir.File("skin.ini")) << "[Dialog]\r\nempty=\r\nrect3=1 2 3\r\nred=300 20 30\r\nfont_face=Tahoma\r\n"
                                               "font_style=14 700\r\nown=dialog\r\n"
                                               "[QorStyleDefault]\r\nempty=from fallback\r\nonly=fallback\r\nown=fallback\r\n";
        id.SetSkinFile(dir.File("skin.ini").c_str(), "Dialog");
    }
    void TearDown() override { ResetControlLibrary(); }
    qortest::ScratchDir dir;
    CIBK_ControlIdentification id;
};

struct Probe : CBK_Listener {
    int calls = 0;
};

// A list whose fire operation is open to the test.
struct ProbeList : CBK_ListenerAccu {
    // Runs inside the pass, so it can fire or change the list while the list is being walked.
    std::function<void(Probe*)> body;
    void FireAll() {
        Fire<Probe>([&](Probe* p) {
            ++p->calls;
            if (body) body(p);
        });
    }
};

}  // namespace

TEST_F(ControlLibraryTest, StringsFallBackToTheFallbackSectionThenTheDefault) {
    struct Case {
        const char* key;
        const char* fallback;
        const char* expect;
        int found;
    };
    // A key without a value counts as missing, so "empty" goes on to the fallback section, and to
    // the default when no fallback is named. The result is 1 when one of the sections supplied the
    // text and 0 when the default was used.
    const Case cases[] = {{"own", "QorStyleDefault", "dialog", 1},
                          {"empty", "QorStyleDefault", "from fallback", 1},
                          {"empty", "", "def", 0},
                          {"only", "QorStyleDefault", "fallback", 1},
                          {"missing", "QorStyleDefault", "def", 0},
                          {"", "QorStyleDefault", "def", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.fallback);
        char out[260] = "untouched";
        EXPECT_EQ(id.ReadString(out, "def", c.key, "", "", c.fallback), c.found);
        EXPECT_STREQ(out, c.expect);
    }
    // Without a key the reader returns at once and leaves the buffer alone, whereas the empty key
    // in the table above still writes the default.
    char out[260] = "untouched";
    EXPECT_EQ(id.ReadString(out, "def", nullptr, "", "", ""), 0);
    EXPECT_STREQ(out, "untouched");
}

TEST_F(ControlLibraryTest, TypedReadersParseAndAlwaysWrite) {
    RECT r{9, 9, 9, 9};
    // rect3 has only three numbers: they are stored, the fourth becomes 0 and the result is 0. The
    // caller's default is not mixed in, so the bottom edge is neither 8 nor the old 9.
    EXPECT_EQ(id.ReadRect(&r, "5 6 7 8", "rect3", "", "", ""), 0);
    EXPECT_EQ(r, (RECT{1, 2, 3, 0}));
    EXPECT_EQ(id.ReadRect(&r, "5 6 7 8", "nothing", "", "", ""), 0);
    EXPECT_EQ(r, (RECT{5, 6, 7, 8}));
    COLORREF c = 0;
    EXPECT_EQ(id.ReadColor(&c, "0 0 0", "red", "", "", ""), 1);
    // Colour parts are cut to one byte: 300 & 0xFF = 44.
    EXPECT_EQ(c, pg::RGB(44, 20, 30));
    int v = 0;
    EXPECT_EQ(id.ReadInt(&v, 17, "nothing", "", "", ""), 0);
    EXPECT_EQ(v, 17);
    LOGFONT lf;
    // The file gives two of the four style numbers, 14 and 700. They replace the default's 10 and
    // 400 although the result is 0, so the result alone does not tell whether the font was
    // changed.
    EXPECT_EQ(id.ReadFont(&lf, "Arial", "10 400 0 0", "font_face", "font_style", "", "", ""), 0);
    EXPECT_EQ(lf.lfHeight, 14);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_STREQ(lf.lfFaceName, "Tahoma");
    char key[260];
    CIBK_ControlIdentification::MakeKey(key, "IDC_FAD_RATIO", "_thumb");
    EXPECT_STREQ(key, "IDC_FAD_RATIO_thumb");
}

TEST_F(ControlLibraryTest, ListenersOnceNoNestingAndLateJoinersCalled) {
    ProbeList list;
    Probe a, b, late;
    list.AddListener(&a);
    // The second registration of the same listener must have no effect, or the listener would be
    // called twice in a pass.
    list.AddListener(&a);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_FALSE(list.RemoveListener(&b));
    list.AddListener(&b);
    // A listener that fires again and adds another listener during the pass.
    list.body = [&](Probe* p) {
        if (p == &a) {
            // Without the re-entry rule this call would run the body for a again and never end.
            // The listener added next is still reached by the pass already running, so late is
            // called once.
            list.FireAll();  // dropped
            list.AddListener(&late);
        }
    };
    list.FireAll();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(late.calls, 1);
    EXPECT_TRUE(list.RemoveListener(&a));
    EXPECT_EQ(list.Count(), 2u);
}

TEST_F(ControlLibraryTest, DialogUtilities) {
    pw::Harness harness;
    pw::DialogTemplate t;
    t.style = pw::WS_POPUP | pw::WS_VISIBLE;
    t.pixelUnits = true;
    t.cx = 200;
    t.cy = 100;
    for (int i = 0; i < 3; ++i) {
        pw::DialogItem it;
        it.className = "Static";
        // The identifiers are 101, 102 and 50. The free one asked for below is 103, so the last
        // item added does not decide it.
        it.id = i < 2 ? 101 + i : 50;
        it.x = static_cast<int16_t>(10 + 60 * i);
        it.y = 10;
        it.cx = 40;
        it.cy = 20;
        t.items.push_back(it);
    }
    pw::HWND dlg = pw::CreateDialogIndirectParam(t, nullptr, [](pw::HWND, UINT, WPARAM, LPARAM) -> intptr_t { return 0; }, 0);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(FindFreeControlId(dlg), 103);
    EXPECT_EQ(FindFreeControlId(nullptr), 0);
    pw::HWND w = pw::GetDlgItem(dlg, 101), ref = pw::GetDlgItem(dlg, 50);
    // The items stand at x = 10, 70 and 130. Without the stretch flag the first one takes over the
    // position of the third, 130 to 170, and keeps its width of 40.
    AlignWindowTo(w, ref, 1, 1, false, nullptr);
    pw::WINDOWPLACEMENT wp;
    pw::GetWindowPlacement(w, &wp);
    EXPECT_EQ(wp.rcNormalPosition, (RECT{130, 10, 170, 30}));
    AlignWindowTo(w, pw::GetDlgItem(dlg, 102), 1, 1, true, nullptr);
    pw::GetWindowPlacement(w, &wp);
    // With the stretch flag only the left edge moves to 70. The right edge stays at 170, so the
    // control is now 100 wide.
    EXPECT_EQ(wp.rcNormalPosition, (RECT{70, 10, 170, 30}));
}

TEST_F(ControlLibraryTest, BlendSwitchRemembersAMissingLibrary) {
    pg::SetBlendFunctionsAvailable(true);
    EXPECT_NE(GetAlphaBlendProc(), nullptr);
    EXPECT_EQ(SetAlphaBlendEnabled(0), 0);
    EXPECT_EQ(GetAlphaBlendProc(), nullptr);
    EXPECT_EQ(SetAlphaBlendEnabled(1), 1);
    EXPECT_NE(GetTransparentBltProc(), nullptr);
    // After the reset the library looks the functions up again. The order matters: the reset
    // first, then the switch to absent, then the first request, which is the one remembered.
    ResetControlLibrary();
    pg::SetBlendFunctionsAvailable(false);
    EXPECT_EQ(GetAlphaBlendProc(), nullptr);
    EXPECT_EQ(SetAlphaBlendEnabled(1), -1);
    pg::SetBlendFunctionsAvailable(true);
    EXPECT_EQ(GetAlphaBlendProc(), nullptr);  // never retried
    ResetControlLibrary();
    // The return value is the setting that was in force before the call.
    EXPECT_EQ(SetMouseMoveReport(true), false);
    EXPECT_EQ(SetMouseMoveReport(false), true);
    LOGFONT lf;
    GetDefaultLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfHeight, 10);
    EXPECT_EQ(lf.lfQuality, pg::ANTIALIASED_QUALITY);
}
