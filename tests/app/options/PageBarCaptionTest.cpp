// The page bar of the option dialogs shows each page's whole name: the lines its
// buttons paint are the label's own words, none cut short with dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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
        // Every page's template names the buttons alike, "Verzeichnisse\nSkins" the only
        // one written on two lines.
        const std::pair<int, const char*> names[] = {{658, "Playback Devices"}, {657, "Recording Devices"},
                                                     {659, "MIDI"},             {664, "Metronom"},
                                                     {663, "Optionen"},         {660, "Verzeichnisse\nSkins"},
                                                     {662, "Drawmode"},         {661, "Colors"}};
        for (const auto& [control, name] : names) {
            char shown[64] = {};
            if (pw::GetDlgItem(dlg, control)) pw::GetWindowText(pw::GetDlgItem(dlg, control), shown, sizeof shown);
            if (shown[0]) EXPECT_STREQ(shown, name) << control;
            for (const PageBarEntry& e : kPageBar)
                if (e.control == control) EXPECT_STREQ(e.label, name);
        }
        PageBar bar;
        bar.Setup(dlg);
        for (const PageBarEntry& e : kPageBar) {
            const KV_UniButton* b = bar.Button(e.control);
            if (!b || !b->HasNormalBitmap()) continue;
            ++buttons;
            // The painted lines, read one after the other, are the label: its own line
            // breaks, and a label too wide for one line broken at a blank.
            std::string painted;
            for (const std::string& line : b->PaintedCaption()) painted += (painted.empty() ? "" : " ") + line;
            std::string label = e.label;
            std::replace(label.begin(), label.end(), '\n', ' ');
            EXPECT_EQ(painted, label) << e.label;
        }
        pw::DestroyWindow(dlg);
    }
    EXPECT_GE(buttons, 7 * 8);
}

}  // namespace
