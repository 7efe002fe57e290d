// The housekeeping option dialogs in the started program, answered with clicks:
// the exchange options follow and keep the option word, the save-complete options
// refuse a margin above 441000 and store nothing on Cancel, the warning answers
// Continue or Cancel. Each is reached through the hook the edit layer calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/AppInstanceFixture.h"
#include "app/housekeeping/OptionDialogs.h"
#include "app/settings/Settings.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/RemoveUnused.h"
#include "edit/wave/WaveExchange.h"
#include "engine/EngineSettings.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"

using namespace plat::win;

namespace {

// Drives three modal dialogs from inside and checks what they show, return and leave in the
// settings. An answer is registered before the hook is called, because the call returns only once
// the dialog has closed. The answer runs while the dialog is open, clicks its controls and copies
// their state into locals of the test. After the call those locals are compared, along with the
// result, the output arguments and the settings. The settings outlive a dialog, so the tests of
// the two option dialogs set the words they depend on first.
struct HousekeepingOptions : StartedAppFixture {
    // With QOR_SCREENSHOT_DIR set (make screenshots) the dialog's picture is kept.
    void Shot(HWND dlg, const char* name) {
        // Without the variable no picture is taken; with it, a picture that cannot be saved fails
        // the test.
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR"))
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/" + name + ".png", false));
    }
    // SendMessage returns after the click has been handled, so the next line can read its effect.
    void Click(HWND dlg, int id) { SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }
    struct Box {
        bool checked, enabled, visible;
        bool operator==(const Box&) const = default;
    };
    static Box ObjectsBox(HWND dlg) {
        HWND b = GetDlgItem(dlg, kCwObjects);
        return Box{IsDlgButtonChecked(dlg, kCwObjects) != 0, IsWindowEnabled(b) != 0, IsWindowVisible(b) != 0};
    }
};

TEST_F(HousekeepingOptions, ExchangeOptionsTakeEffectAtOnceAndMoveLocksTheObjectsBox) {
    // Bit 0x400 is the objects choice and 0x200 the move choice. Move shows the box ticked and
    // locked without changing 0x400: the 0x200 row opens ticked, yet Copy brings it back unticked.
    // With offerAll 0 the box is hidden but follows the same rules.
    struct Case {
        uint32_t flags;
        int offerAll;
        Box atStart, afterMove, afterCopy;
    } cases[] = {
        {0x000, 1, {false, true, true}, {true, false, true}, {false, true, true}},
        {0x400, 1, {true, true, true}, {true, false, true}, {true, true, true}},
        {0x200, 1, {true, false, true}, {true, false, true}, {false, true, true}},
        {0x000, 0, {false, true, false}, {true, false, false}, {false, true, false}},
    };
    for (const Case& c : cases) {
        // The sums 1, 0x401, 0x201 and 0 differ, so a failure names its row.
        SCOPED_TRACE(c.flags + c.offerAll);
        // The clicks of the previous row change the word, so each row sets it again.
        GetSettings().Flags6 = c.flags;
        Box start{}, moved{}, copied{};
        std::string shownOld;
        h.AnswerModalWith([&](HWND dlg) {
            shownOld = GetDlgItemString(dlg, kCwOld);
            if (c.flags == 0x400) Shot(dlg, "exchange-wave-options");
            start = ObjectsBox(dlg);
            Click(dlg, kCwMove);
            moved = ObjectsBox(dlg);
            Click(dlg, kCwCopy);
            copied = ObjectsBox(dlg);
            Click(dlg, IDOK);
        });
        // -1 is neither answer, so the checks below also prove that the dialog wrote both values.
        int move = -1, all = -1;
        EXPECT_EQ(GetWaveExchangeHooks().exchangeDialog("C:\\a\\old.wav", "C:\\a\\new.wav", c.offerAll, &move, &all), 1);
        EXPECT_EQ(shownOld, "C:\\a\\old.wav");
        EXPECT_EQ(start, c.atStart);
        EXPECT_EQ(moved, c.afterMove);
        EXPECT_EQ(copied, c.afterCopy);
        EXPECT_EQ(move, 0);
        // Copy was clicked last, so the tick forced by Move must not show up here: only the 0x400
        // row gives 1.
        EXPECT_EQ(all, (c.flags & 0x400) ? 1 : 0);
    }
    // Cancel after "Move/rename file": the choice stays.
    GetSettings().Flags6 = 0;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, kCwMove);
        Click(dlg, IDCANCEL);
    });
    int move = -1, all = -1;
    EXPECT_EQ(GetWaveExchangeHooks().exchangeDialog("old.wav", "new.wav", 1, &move, &all), 0);
    EXPECT_EQ(GetSettings().Flags6 & 0x200u, 0x200u);
    // The engine keeps its own option word, which must have received the move bit as well.
    EXPECT_EQ(GetEngineSettings().Flags6 & 0x200u, 0x200u);
}

TEST_F(HousekeepingOptions, SaveCompleteRefusesAMarginAbove441000AndCancelStoresNothing) {
    GetSettings().AddSamplesForRemoveUnused = 22050;
    GetSettings().Flags6 = 0x100;
    GetSettings().Flags7 = 0;
    // Cancel: nothing changes, whatever was clicked.
    std::string complete, unused;
    h.AnswerModalWith([&](HWND dlg) {
        Shot(dlg, "save-complete-options");
        complete = GetDlgItemString(dlg, kScComplete);
        unused = GetDlgItemString(dlg, kScUnused);
        EXPECT_EQ(IsDlgButtonChecked(dlg, kScKeepDirs), 0u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, kScUsedOnly), 1u);
        SetDlgItemText(dlg, kScMargin, "100");
        Click(dlg, kScUnfreeze);
        Click(dlg, IDCANCEL);
    });
    int usedOnly = 1;
    // The sizes are added for the complete figure: 3 MB and 1 MB show as 4 MB, with 1 MB as the
    // unused part.
    EXPECT_EQ(GetCompleteSaveHooks().optionsDialog(nullptr, &usedOnly, 3 * 1024 * 1024, 1024 * 1024), 2);
    char text[64];
    FormatByteSize(4 * 1024 * 1024, text, sizeof text);
    EXPECT_EQ(complete, text);
    FormatByteSize(1024 * 1024, text, sizeof text);
    EXPECT_EQ(unused, text);
    EXPECT_EQ(GetSettings().AddSamplesForRemoveUnused, 22050);
    EXPECT_EQ(GetSettings().Flags7 & 0x80u, 0u);
    EXPECT_EQ(usedOnly, 1);
    // 441001 is refused with the range message and the dialog stays; 441000 passes.
    bool stayed = false;
    // This answer takes the options dialog, which opens first; the one registered after it takes
    // the range message that opens during the first OK click.
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, kScMargin, "441001");
        // The box is still ticked after the earlier Cancel, so one click clears it. The three
        // boxes are clicked once, before the refused OK, so the final values show that the refusal
        // keeps them.
        Click(dlg, kScUsedOnly);
        Click(dlg, kScKeepDirs);
        Click(dlg, kScUnfreeze);
        Click(dlg, IDOK);  // the range message answers itself below
        // Read after the range message has been answered; a dialog closed by the first OK would
        // give false.
        stayed = IsWindow(dlg) && IsWindowVisible(dlg);
        SetDlgItemText(dlg, kScMargin, "441000");
        Click(dlg, IDOK);
    });
    h.AnswerModal(IDOK);  // the range message
    EXPECT_EQ(GetCompleteSaveHooks().optionsDialog(nullptr, &usedOnly, 0, 0), 1);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(GetSettings().AddSamplesForRemoveUnused, 441000);
    EXPECT_EQ(usedOnly, 0);
    EXPECT_EQ(GetSettings().Flags6 & 0x100u, 0u);
    EXPECT_EQ(GetSettings().Flags7 & 0x80u, 0x80u);
}

TEST_F(HousekeepingOptions, TheWarningAnswersContinueOrCancel) {
    // Pairs of the button clicked and the result expected: 1 continues, 2 cancels.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {IDCANCEL, 2}};
    for (const auto& c : cases) {
        const int button = c.first, result = c.second;
        std::string text;
        h.AnswerModalWith([&](HWND dlg) {
            // Starts empty, so a caption that is not delivered fails the comparison instead of
            // reading stray bytes.
            char caption[64] = "";
            GetWindowText(dlg, caption, sizeof caption);
            EXPECT_STREQ(caption, "Warning !");
            Shot(dlg, "warning-physical-projects");
            Click(dlg, button);
        });
        EXPECT_EQ(GetRemoveUnusedHooks().halveWarningDialog(nullptr), result);
    }
}

}  // namespace
