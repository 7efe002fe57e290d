// The range editor (Range Editor..., 32937), the tempo and meter dialog (32961) and
// Objectname... (32911) as the user runs them on a project window.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/projects/BarDefinitions.h"
#include "app/projects/NewProject.h"
#include "app/projects/RangeEditor.h"
#include "app/manager/ObjectName.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "app/shell/MainFrame.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

using namespace plat::win;

namespace {

struct ProjectDialogsTest : StartedAppFixture {
    ProjektInfo* pi = nullptr;
    void SetUp() override {
        StartedAppFixture::SetUp();
        h.Pump();
        pi = CreateDefaultProject(6, 0);
        ASSERT_NE(pi, nullptr);
        h.Pump();
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    // Types into a field and leaves it (a click into `next`), as a user enters a value.
    void Enter(HWND dlg, int id, const std::string& text, int next) {
        HWND e = GetDlgItem(dlg, id);
        h.Click(h.Centre(e));
        SendMessage(e, EM_SETSEL, 0, -1);
        h.Text(text);
        h.Click(h.Centre(GetDlgItem(dlg, next)));
        h.Pump();
    }
    void Run(unsigned command, const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&, inside](HWND dlg) {
            h.Paint();
            inside(dlg);
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Press(dlg, IDCANCEL);
        });
        Command(command);
    }
    int32_t Left() const { return pi->pi_RangeInfo.ri_Left; }
    int32_t Right() const { return pi->pi_RangeInfo.ri_Right; }
};

TEST_F(ProjectDialogsTest, RangeEditorEntriesFollowTheRulesAndCancelRestores) {
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 5000;
    const int startSamples = RangeEditId(0, 0), lengthSamples = RangeEditId(1, 0), endSamples = RangeEditId(2, 0);
    Run(32937, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, lengthSamples), "4.000");
        // A start beyond the end takes the end along: length 0.
        Enter(dlg, startSamples, "6000", endSamples);
        EXPECT_EQ(Left(), 6000);
        EXPECT_EQ(Right(), 6000);
        EXPECT_EQ(GetDlgItemString(dlg, lengthSamples), "0");
        // An end before the start empties the range at the start.
        Enter(dlg, endSamples, "3000", startSamples);
        EXPECT_EQ(Left(), 6000);
        EXPECT_EQ(Right(), 6000);
        // A length past the project's end stops there.
        Enter(dlg, RangeEditId(1, 1), "999999999", startSamples);
        EXPECT_EQ(Right(), pi->pi_Length);
        EXPECT_EQ(GetDlgItemString(dlg, lengthSamples), "435.000");
        // A negative length, in milliseconds, SMPTE or bars, empties the range at its start.
        for (const auto& [format, text] : {std::pair{1, "-10"}, {2, "-00:00:00:05"}, {3, "-1"}}) {
            Enter(dlg, startSamples, "2000", endSamples);
            Enter(dlg, endSamples, "9000", startSamples);
            Enter(dlg, RangeEditId(1, format), text, startSamples);
            EXPECT_EQ(Left(), 2000) << text;
            EXPECT_EQ(Right(), 2000) << text;
            EXPECT_EQ(GetDlgItemString(dlg, lengthSamples), "0") << text;
        }
        // Milliseconds, SMPTE and bars parse in their own formats: each shown text
        // typed back gives its position again.
        Enter(dlg, RangeEditId(0, 1), "1000", endSamples);
        EXPECT_EQ(Left(), 44100);
        Enter(dlg, startSamples, "88200", endSamples);
        const std::string smpte = GetDlgItemString(dlg, RangeEditId(0, 2));
        const std::string bars = GetDlgItemString(dlg, RangeEditId(0, 3));
        Enter(dlg, startSamples, "0", endSamples);
        Enter(dlg, RangeEditId(0, 2), smpte, endSamples);
        EXPECT_EQ(Left(), 88200) << smpte;
        Enter(dlg, startSamples, "0", endSamples);
        Enter(dlg, RangeEditId(0, 3), bars, endSamples);
        EXPECT_EQ(Left(), 88200) << bars;
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(Left(), 1000);
    EXPECT_EQ(Right(), 5000);
    // OK keeps what was entered.
    Run(32937, [&](HWND dlg) {
        Enter(dlg, endSamples, "7000", startSamples);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(Left(), 1000);
    EXPECT_EQ(Right(), 7000);
}

TEST_F(ProjectDialogsTest, BarDefinitionsWriteTheFourValuesOnlyOnOk) {
    pi->pi_Tempo = 120.0;
    Run(32961, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, kTaktTempo), "120.000");
        EXPECT_EQ(GetDlgItemString(dlg, kTaktNumerator), "4");
        EXPECT_EQ(GetDlgItemString(dlg, kTaktResolution), "384");
        SetDlgItemText(dlg, kTaktNumerator, "3");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(pi->pi_MeterNumerator, 4);
    // Each field takes 1 to 100000: beyond either end it is clamped, without a message.
    struct Case {
        const char *tempo, *numerator, *denominator, *resolution;
        double wantTempo;
        int32_t wantNumerator, wantDenominator, wantResolution;
    };
    const Case cases[] = {{"98.5", "3", "8", "960", 98.5, 3, 8, 960},
                          {"100001", "0", "-4", "250000", 100000.0, 1, 1, 100000},
                          {"123.456", "7", "16", "1", 123.456, 7, 16, 1}};
    for (const Case& c : cases) {
        Run(32961, [&](HWND dlg) {
            SetDlgItemText(dlg, kTaktTempo, c.tempo);
            SetDlgItemText(dlg, kTaktNumerator, c.numerator);
            SetDlgItemText(dlg, kTaktDenominator, c.denominator);
            SetDlgItemText(dlg, kTaktResolution, c.resolution);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(h.UnansweredModals(), 0) << c.tempo;
        EXPECT_EQ(pi->pi_Tempo, c.wantTempo) << c.tempo;
        EXPECT_EQ(pi->pi_MeterNumerator, c.wantNumerator) << c.tempo;
        EXPECT_EQ(pi->pi_MeterDenominator, c.wantDenominator) << c.tempo;
        EXPECT_EQ(pi->pi_Resolution, c.wantResolution) << c.tempo;
    }
    // The fields are the library's numeric edits: the arrow keys step the focused one
    // and leaving it brings a number below the range up to 1 in its format.
    Run(32961, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, kTaktTempo), "123.456");
        h.Click(h.Centre(GetDlgItem(dlg, kTaktNumerator)));
        h.KeyDown(VK_UP);
        h.KeyUp(VK_UP);
        EXPECT_EQ(GetDlgItemString(dlg, kTaktNumerator), "8");
        Enter(dlg, kTaktDenominator, "0", kTaktResolution);
        EXPECT_EQ(GetDlgItemString(dlg, kTaktDenominator), "1");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(pi->pi_MeterNumerator, 7);
}

// The tempo and meter dialog has its entry in the arrangement's Options menu (and its
// prompt for the toolbar editor); choosing it opens "Bar Definitions".
TEST_F(ProjectDialogsTest, BarDefinitionsAreReachedFromTheOptionsMenu) {
    const std::string text = "Set parameters for bars (BPM, PPQ...)";
    HMENU bar = GetMenu(GetMainFrame()->Handle());
    ASSERT_NE(bar, nullptr);
    std::string popup;
    UINT found = 0;
    for (int i = 0; i < GetMenuItemCount(bar) && !found; ++i) {
        HMENU sub = GetSubMenu(bar, i);
        if (!sub) continue;
        for (int k = 0; k < GetMenuItemCount(sub); ++k)
            if (GetMenuString(sub, static_cast<UINT>(k), MF_BYPOSITION) == text) {
                found = GetMenuItemID(sub, k);
                popup = GetMenuString(bar, static_cast<UINT>(i), MF_BYPOSITION);
            }
    }
    EXPECT_EQ(found, 32961u);
    EXPECT_EQ(popup, "&Options");
    const char* prompt = plat::res::FindString(32961);
    EXPECT_EQ(std::string(prompt ? prompt : ""), text + "\n" + text);
    std::string caption;
    pi->pi_Tempo = 120.0;
    Run(found, [&](HWND dlg) {
        char t[100] = {};
        GetWindowText(dlg, t, sizeof t);
        caption = t;
        SetDlgItemText(dlg, kTaktTempo, "90");
        Press(dlg, IDOK);
    });
    EXPECT_EQ(caption, "Bar Definitions");
    EXPECT_EQ(pi->pi_Tempo, 90.0);
}

TEST_F(ProjectDialogsTest, ObjectNameCancelChangesNothingOkNamesTheSelection) {
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    PlayListEntry* a = CreatePlayListEntry("test", 1, PLE_OBJECT);
    PlayListEntry* b = CreatePlayListEntry("test", 1, PLE_OBJECT);
    SetObjectName(a, "a");
    SetObjectName(b, "b");
    a->ple_StartZeit = 0, a->ple_EndZeit = 1000;
    b->ple_StartZeit = 2000, b->ple_EndZeit = 3000;
    a->ple_Flags |= PLE_SELECTED;
    AddTail(&track->si_ObjectList, &a->node, &track->si_Objects);
    AddTail(&track->si_ObjectList, &b->node, &track->si_Objects);
    const int32_t undo = pi->pi_UndoCount;
    Run(32911, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, kObjectNameEdit), "a");
        SetDlgItemText(dlg, kObjectNameEdit, "chorus");
        Press(dlg, IDCANCEL);
    });
    EXPECT_STREQ(a->ple_Name, "a");
    EXPECT_EQ(pi->pi_UndoCount, undo);
    EXPECT_EQ(pi->pi_ChangeCount, 0);
    Run(32911, [&](HWND dlg) {
        SetDlgItemText(dlg, kObjectNameEdit, "chorus");
        Press(dlg, IDOK);
    });
    EXPECT_STREQ(a->ple_Name, "chorus");
    EXPECT_STREQ(b->ple_Name, "b");
    EXPECT_EQ(pi->pi_UndoCount, undo + 1);
    // Without a selection the menu entry is greyed; the command's body, asked all the
    // same, proposes "Object".
    a->ple_Flags &= ~PLE_SELECTED;
    std::string proposed;
    h.AnswerModalWith([&](HWND dlg) {
        proposed = GetDlgItemString(dlg, kObjectNameEdit);
        Press(dlg, IDCANCEL);
    });
    NameSelectedObjects(pi);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(proposed, "Object");
}

// The three dialogs as the user sees them (written as PNG under make screenshots).
TEST_F(ProjectDialogsTest, ScreenshotsOfTheNewProjectRangeAndBarDialogs) {
    struct Shot {
        unsigned command;
        const char* name;
    } shots[] = {{32907, "newproject-127"}, {32937, "rangeeditor-113"}, {32961, "bardefinitions-130"}};
    for (const Shot& s : shots)
        Run(s.command, [&](HWND dlg) { qortest::Screenshot(h, dlg, s.name, qortest::ShotCheck::Drawn); });
}

}  // namespace
