// The step-width dialog (Object > Move / Edit Objects > Object Move Step Settings...)
// through the program: a width typed into any of its four fields is stored as typed
// (the rounded milliseconds the focus passes over change nothing), the SMPTE and bars
// fields take typing, and OK shows the new width in the range toolbar's step field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/bars/ControlBars.h"
#include "app/shell/MainFrame.h"
#include "edit/objects/ObjectModes.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;

namespace {

struct StepWidthDialogTest : SongWindowFixture {
    int32_t saved[10] = {};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        for (int i = 0; i < 10; ++i) saved[i] = GetEditSettings().StepWidths[i];
        Object(0, 0)->ple_Flags |= PLE_SELECTED;  // the entry is offered with a selection
        Command(32884);  // the time format Samples: the step field shows samples
    }
    void TearDown() override {
        for (int i = 0; i < 10; ++i) GetEditSettings().StepWidths[i] = saved[i];
        GetEditSettings().StepIndex = 0;
        SongWindowFixture::TearDown();
    }
    std::string FieldText() {
        char text[64] = {};
        if (HWND f = MoveStepFieldWindow()) GetWindowText(f, text, sizeof text);
        return text;
    }
};

TEST_F(StepWidthDialogTest, ATypedWidthIsStoredAsTypedInEachField) {
    struct Case {
        int field;
        const char* text;
        int32_t width;
    };
    const std::vector<Case> cases = {
        {1332, "5000", 5000},          // samples
        {1333, "250", 11025},          // milliseconds
        {1334, "00:00:01:00", 44100},  // SMPTE, 25 frames a second
        {1335, "1.0.000", 88200},      // one bar of four beats at 120 BPM
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = FieldText();
        h.AnswerModalWith([&](HWND dlg) {
            TypeAndLeave(dlg, c.field, c.text);
            // The focus goes on through the other fields before OK.
            h.Key(VK_TAB);
            h.Key(VK_TAB);
            h.Pump();
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        Command(33410);
        EXPECT_EQ(GetEditSettings().StepWidths[0], c.width);
        // The toolbar's step field shows the new width.
        EXPECT_NE(FieldText(), before);
        std::string digits;  // the field groups the thousands
        for (char ch : FieldText())
            if (ch >= '0' && ch <= '9') digits += ch;
        EXPECT_EQ(digits, std::to_string(c.width)) << FieldText();
    }
}

}  // namespace
