// The SysEx text editor: the text of a block, the bytes of a text, and the dialog run
// on a block: OK without an edit keeps a 20000-byte block byte for byte, an edited
// text is stored, an emptied one leaves the block, and the dialog reopens where OK
// closed it while Cancel leaves that place.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/dialogs/SysExEditor.h"
#include "engine/Records.h"
#include "midi/MidiProject.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

namespace pw = plat::win;

namespace {

TEST(SysExText, FormatAndParse) {
    EXPECT_EQ(FormatSysExText({0xF0, 0x7E, 0xF7}), "F0, 7E, F7");
    EXPECT_EQ(FormatSysExText({}), "");
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"f0 7e 7f 09 01 f7", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                          {"F 0 7", {0x0F, 0x00, 0x07}},
                          {"", {}},
                          {"xyz, ,", {}},
                          {"F0, 43,10;4c", {0xF0, 0x43, 0x10, 0x4C}},
                          {"ABC", {0xAB, 0x0C}}};
    for (const Case& c : cases) EXPECT_EQ(ParseHexBytes(c.text), c.bytes) << c.text;
}

struct SysExEditorTest : StartedAppFixture {
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
};

TEST_F(SysExEditorTest, BlocksThroughTheDialog) {
    // A 20000-byte block: every byte is shown, and OK keeps it byte for byte.
    std::vector<uint8_t> big(20000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    const std::vector<uint8_t> original = big;
    size_t shown = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = static_cast<size_t>(pw::GetWindowTextLength(pw::GetDlgItem(dlg, 4100)));
        qortest::Screenshot(h, dlg, "sysex-2211", qortest::ShotCheck::Drawn);
        Press(dlg, pw::IDOK);
    });
    EXPECT_FALSE(EditSysExAsText(&big));
    EXPECT_EQ(shown, 20000u * 4 - 2);
    EXPECT_EQ(big, original);

    struct Case {
        const char* typed;  // null: Cancel
        std::vector<uint8_t> after;
    };
    const Case cases[] = {{"f0 7e 7f 09 01 f7", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                          {"", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                          {nullptr, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                          {"F 0 7", {0x0F, 0x00, 0x07}}};
    std::vector<uint8_t> block = {0xF0, 0x7E, 0xF7};
    for (const Case& c : cases) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            if (!c.typed) return Press(dlg, pw::IDCANCEL);
            pw::SetWindowText(pw::GetDlgItem(dlg, 4100), c.typed);
            Press(dlg, pw::IDOK);
        });
        EditSysExAsText(&block);
        EXPECT_EQ(block, c.after) << (c.typed ? c.typed : "cancel");
    }
}

TEST_F(SysExEditorTest, ReopensWhereOkClosedIt) {
    std::vector<uint8_t> block = {0xF0, 0xF7};
    pw::RECT first{}, second{}, third{};
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::RECT r{};
        pw::GetWindowRect(dlg, &r);
        pw::MoveWindow(dlg, r.left + 40, r.top + 30, r.right - r.left, r.bottom - r.top, true);
        pw::GetWindowRect(dlg, &first);
        Press(dlg, pw::IDOK);
    });
    EditSysExAsText(&block);
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::GetWindowRect(dlg, &second);
        pw::MoveWindow(dlg, 5, 5, second.right - second.left, second.bottom - second.top, true);
        Press(dlg, pw::IDCANCEL);
    });
    EditSysExAsText(&block);
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::GetWindowRect(dlg, &third);
        Press(dlg, pw::IDCANCEL);
    });
    EditSysExAsText(&block);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.top, first.top);
    EXPECT_EQ(third.left, first.left);
    EXPECT_EQ(third.top, first.top);
}

// The block a MIDI event names, found by its id in the project's list: an edit
// replaces its bytes, Cancel and another id leave every block as it was.
TEST_F(SysExEditorTest, TheNamedBlockOfAMidiProjectIsEdited) {
    auto pi = std::make_unique<ProjektInfo>();
    InitSysExList(&pi->pi_SysEx);
    SysExBlock* other = NewSysExBlock(&pi->pi_SysEx, 2, 3, 0);
    SysExBlock* named = NewSysExBlock(&pi->pi_SysEx, 3, 0x107, 0);
    ASSERT_TRUE(other && named);
    std::memcpy(other->sx_Data, "\xF0\xF7", 2);
    std::memcpy(named->sx_Data, "\xF0\x7E\xF7", 3);
    std::string shown;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::GetDlgItemString(dlg, 4100);
        pw::SetWindowText(pw::GetDlgItem(dlg, 4100), "F0 43 10 4C F7");
        Press(dlg, pw::IDOK);
    });
    ShowSysExEditor(pi.get(), 0x107);
    EXPECT_EQ(shown, "F0, 7E, F7");
    EXPECT_EQ(std::vector<uint8_t>(named->sx_Data, named->sx_Data + named->sx_Bytes),
              (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x4C, 0xF7}));
    EXPECT_EQ(std::vector<uint8_t>(other->sx_Data, other->sx_Data + other->sx_Bytes), (std::vector<uint8_t>{0xF0, 0xF7}));
    h.AnswerModalWith([&](pw::HWND dlg) { Press(dlg, pw::IDCANCEL); });
    ShowSysExEditor(pi.get(), 0x107);
    EXPECT_EQ(named->sx_Bytes, 5);
    ShowSysExEditor(pi.get(), 99);  // no such block: no dialog
    FreeSysExBlock(&pi->pi_SysEx, named);
    FreeSysExBlock(&pi->pi_SysEx, other);
}

}  // namespace
