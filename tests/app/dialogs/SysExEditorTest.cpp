// The SysEx text editor: the text of a block, the bytes of a text, and the dialog run
// on a block: it first opens at the screen's corner, a 20000-byte block shows its
// first 1024 bytes and OK keeps only those, an edited text is stored, an emptied one
// leaves the block, and the dialog reopens where OK closed it while Cancel leaves
// that place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/dialogs/SysExEditor.h"
#include "engine/Records.h"
#include "midi/MidiProject.h"
#include "app/shell/MainFrame.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/dialogs/Dialog.h"

namespace pw = plat::win;

namespace {

TEST(SysExText, FormatAndParse) {
    EXPECT_EQ(FormatSysExText({0xF0, 0x7E, 0xF7}), "F0, 7E, F7");
    EXPECT_EQ(FormatSysExText({}), "");
    std::vector<uint8_t> longer(1500, 0xAB);
    longer[1023] = 0x12;
    const std::string shown = FormatSysExText(longer);
    EXPECT_EQ(shown.size(), 1024u * 4 - 2);
    EXPECT_EQ(shown.substr(shown.size() - 6), "AB, 12");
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
    // A 20000-byte block: its first 1024 bytes are shown, and OK keeps only those.
    std::vector<uint8_t> big(20000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    const std::vector<uint8_t> first(big.begin(), big.begin() + 1024);
    size_t shown = 0;
    pw::RECT at{};
    bool sendOnStartupShown = true;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::GetWindowRect(dlg, &at);
        shown = static_cast<size_t>(pw::GetWindowTextLength(pw::GetDlgItem(dlg, 4100)));
        sendOnStartupShown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 4104));
        qortest::Screenshot(h, dlg, "sysex-2211", qortest::ShotCheck::Drawn);
        Press(dlg, pw::IDOK);
    });
    EXPECT_TRUE(EditSysExAsText(&big));
    // The screen's corner, though other dialogs are kept off the main window's menu bar.
    pw::RECT bar{};
    pw::GetWindowRect(pw::GetMenuBarWindow(GetMainFrame()->Handle()), &bar);
    ASSERT_GT(bar.bottom, 0) << "the main window's menu bar is not at the screen's top";
    EXPECT_EQ(at.left, 0);
    EXPECT_EQ(at.top, 0);
    EXPECT_FALSE(sendOnStartupShown);
    EXPECT_EQ(shown, 1024u * 4 - 2);
    EXPECT_EQ(big, first);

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
    // Of a longer text only the first 32000 characters are taken back: 10666 times
    // "AB " and one more "AB".
    std::string longer;
    for (int i = 0; i < 12000; ++i) longer += "AB ";
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SetWindowText(pw::GetDlgItem(dlg, 4100), longer.c_str());
        Press(dlg, pw::IDOK);
    });
    EditSysExAsText(&block);
    EXPECT_EQ(block, std::vector<uint8_t>(10667, 0xAB));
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
