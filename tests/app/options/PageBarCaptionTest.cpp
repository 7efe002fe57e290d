// The page bar of the option dialogs shows each page's whole name: the lines its
// buttons paint are the label's own, none cut short with dots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options/SystemOptions.h"
#include "platform/res/Resources.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/custom/KV_UniButton.h"

namespace pw = plat::win;

namespace {

intptr_t QuietProc(pw::HWND, pw::UINT, pw::WPARAM, pw::LPARAM) { return 0; }

TEST(PageBarCaption, EveryPageButtonPaintsItsWholeLabel) {
    pw::Harness h;
    int buttons = 0;
    for (int id : {1546, 2142, 2163, 333, 2212, 2159, 122}) {
        SCOPED_TRACE(id);
        pw::DialogTemplate t;
        ASSERT_TRUE(plat::res::LoadDialogResource(id, &t));
        t.style |= pw::WS_VISIBLE;
        const pw::HWND dlg = pw::CreateDialogIndirectParam(t, nullptr, QuietProc, 0);
        ASSERT_NE(dlg, nullptr);
        PageBar bar;
        bar.Setup(dlg);
        for (const PageBarEntry& e : kPageBar) {
            const KV_UniButton* b = bar.Button(e.control);
            if (!b || !b->HasNormalBitmap()) continue;
            ++buttons;
            std::vector<std::string> want;
            for (size_t start = 0;;) {
                const size_t nl = std::string(e.label).find('\n', start);
                want.push_back(std::string(e.label).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            EXPECT_EQ(b->PaintedCaption(), want) << e.label;
        }
        pw::DestroyWindow(dlg);
    }
    EXPECT_GE(buttons, 7 * 8);
}

}  // namespace
