// The skinned dialogs as the effect editors will set them up: the skins gallery
// through its program entry, the skin description's loading rules and bad
// values, the drop-down combo box and its owner-drawn menu driven with the
// harness, and the combined fader, peak meter, point field and pads in a host.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/controls/HostTemplate.h"
#include "TestSupport.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "ui/controls/input/BK_CombiFader.h"
#include "ui/controls/input/BK_Pads.h"
#include "ui/controls/dialog/BK_ResourceReader.h"
#include "ui/controls/ControlsGallery.h"
#include "ui/controls/dialog/SkinsGallery.h"

namespace pw = plat::win;
namespace pg = plat::gfx;
namespace fs = std::filesystem;

namespace {

class SkinnedDialogsTest : public ::testing::Test {
protected:
    // The library's settings are global to the process, so they are reset before and after each
    // test and one test's skin or switches cannot reach the next.
    void SetUp() override { ResetControlLibrary(); }
    void TearDown() override { ResetControlLibrary(); }
    // A copy of the program's skin folder to change.
    std::string CopySkins() {
        // Works on a copy in the scratch folder, because the callers delete and rewrite files in
        // it. The result ends in a slash: callers append file names directly.
        const std::string to = dir.File("bitmaps");
        fs::create_directories(to);
        fs::copy(GetBitmapsFolder(), to, fs::copy_options::recursive);
        return to + "/";
    }
    pw::Harness harness;
    qortest::ScratchDir dir;
};

// Counts what the combo box tells its listeners, which the tests compare with the WM_COMMAND
// messages sent to the dialog.
struct ComboLog : CBK_ComboBoxListener {
    int changes = 0;
    void OnSelChanged(CBK_ControlEvent&) override { ++changes; }
};

// Reads the harness's log, so a Spy must be running on the window that gets the messages. The log
// keeps growing until it is cleared, which is why the expected numbers add up over a test.
int CountCommands(const pw::Harness& h, int id, int code) {
    int n = 0;
    // WM_COMMAND carries the control's identifier in the low word of wParam and the notification
    // code in the high word. The comparison adds 1 or 0.
    for (const auto& r : h.Log(pw::WM_COMMAND))
        n += pw::LOWORD(r.wParam) == id && pw::HIWORD(r.wParam) == code;
    return n;
}

void Items(HWND combo, const std::vector<std::pair<const char*, bool>>& items) {
    pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    for (auto [text, enabled] : items) {
        // The item data goes to the index the combo box returns, so text and flag stay together
        // wherever the item was inserted. Bit 28 of the data marks an item as enabled; the data of
        // a disabled item is 0.
        const LRESULT at = pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<WPARAM>(at), enabled ? 0x10000000 : 0);
    }
    // Leaves the first item selected, the starting point the tests count from.
    pw::SendMessage(combo, pw::CB_SETCURSEL, 0, 0);
}

}  // namespace

TEST_F(SkinnedDialogsTest, EverySectionOpensWithItsSkinAndEveryStyleSetsItsControlUp) {
    std::vector<std::string> opened;
    // The name "skins" opens the dialogs of all sections one after the other and calls back once
    // for each, so opened records their order. "skins:" followed by a section opens just that one.
    const int rc = RunSkinsGallery("skins", dir.Path(), {}, [&](CSkinsGallery& g) {
        opened.push_back(g.section.section);
        EXPECT_TRUE(g.skinLoaded);
        EXPECT_EQ(g.SkinFlags(), kEffectSkinFlags);
        // The dark surface of the generated skin, not the light built-in default.
        EXPECT_EQ(g.GetBackgroundColor(), pg::RGB(30, 34, 41));
        // The lower limit keeps the next comparison from passing when hardly anything was set up.
        // The totals then agree only if the set-up calls returned what they should.
        EXPECT_GT(g.skinCalls, 40);
        EXPECT_EQ(g.skinResults, g.skinCalls);
        // The visible part of a skinned combo box is its drop button. The system control stays as
        // a hidden window behind it, holding the items and the selection.
        EXPECT_TRUE(g.combos[0].GetDropButton() && pw::IsWindowVisible(g.combos[0].GetDropButton()->Handle()));
        EXPECT_FALSE(pw::IsWindowVisible(g.combos[0].Handle()));
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(opened.size(), 12u);
    EXPECT_EQ(opened.front(), "Qor-Dynamics");
    EXPECT_EQ(opened.back(), "Qor-PanSur");
    // One picture per section is written to the folder passed as second argument, named after the
    // section.
    for (const EffectSkinSection& s : EffectSkinSections())
        EXPECT_TRUE(fs::exists(dir.File(std::string("skin-") + s.section + ".png"))) << s.section;
}

TEST_F(SkinnedDialogsTest, AMissingPressedStylePictureEndsTheDialogWithItsMessage) {
    const std::string folder = CopySkins();
    // Only the pressed style picture is removed. The normal one and the section's own pictures
    // stay, so the message below can only be about this file.
    fs::remove(folder + "v8_style_default_down.bmp");
    std::vector<intptr_t> results;
    std::string text;
    // The callback must not run, since the dialog ends itself while loading. The last argument
    // collects the dialog results: one entry, IDCANCEL.
    RunSkinsGallery("skins:Qor-Dynamics", "", folder, [&](CSkinsGallery&) { ADD_FAILURE() << "the dialog opened"; }, &results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], pw::IDCANCEL);
    ASSERT_FALSE(harness.Modals().empty());
    // The message names the whole path, folder included, directly followed by an exclamation mark.
    EXPECT_EQ(harness.Modals().back().text, "Dialog bitmap missing: " + folder + "v8_style_default_down.bmp!");
}

TEST_F(SkinnedDialogsTest, LoadingRulesDefaultsFallbackAndPartialValues) {
    const std::string folder = CopySkins();
    CBK_BeautyDialog host(kSkinsGalleryTemplateId, nullptr);
    // Without v8_style.ini: the built-in defaults.
    fs::remove(folder + kDialogSkinIni);
    {
        CBK_DialogSkin skin;
        ASSERT_EQ(skin.Load("Qor-ParaEQ", &host, 0, kDialogSkinIni, folder.c_str(), "v8_style_paraeq.bmp",
                            "v8_style_paraeq_down.bmp", "", ""), 1);
        EXPECT_EQ(skin.Color("dialog_bkgcolor"), pg::RGB(222, 225, 230));
        EXPECT_EQ(skin.Rect("peak_default_placement").bottom, 820);
        EXPECT_EQ(skin.Font("button_default_font").lfWeight, 700);
    }
    // A key only in the fallback section serves every section; the dialog pictures never come from it.
    std::ofstream(folder + kDialogSkinIni) << "[QorStyleDefault]\r\nstatic_default_textcolor=1 2 3\r\n"
                                              "bitmap_dialog_default=absent.bmp\r\n"
                                              "[Qor-ParaEQ]\r\ndialog_bkgcolor=10 20\r\nedit_default_textcolor=300 2 3\r\n"
                                              "static_default_fontstyle=16 600\r\nknob_default_placement=1 2\r\n";
    struct Case {
        const char* section;
        const char* picture;
    };
    // One section exists in the file just written and the other does not. Both must get the text
    // colour from the fallback section. Its picture name absent.bmp must be ignored, so the
    // picture comes from the argument.
    for (const Case& c : {Case{"Qor-ParaEQ", "v8_style_paraeq.bmp"}, Case{"Qor-PanSur", "v8_style_pansur.bmp"}}) {
        SCOPED_TRACE(c.section);
        CBK_DialogSkin skin;
        ASSERT_EQ(skin.Load(c.section, &host, 0, kDialogSkinIni, folder.c_str(), c.picture, "", "", ""), 1);
        EXPECT_EQ(skin.Color("static_default_textcolor"), pg::RGB(1, 2, 3));
        EXPECT_FALSE(skin.DialogBitmap(0)->IsEmpty());
    }
    // Partial values give the readers' partial results.
    CBK_DialogSkin skin;
    ASSERT_EQ(skin.Load("Qor-ParaEQ", &host, 0, kDialogSkinIni, folder.c_str(), "v8_style_paraeq.bmp", "", "", ""), 1);
    // Two numbers of three: red 10 and green 20 are taken and blue becomes 0, not the blue of the
    // built-in default.
    EXPECT_EQ(skin.Color("dialog_bkgcolor"), pg::RGB(10, 20, 0));
    // A part above 255 is cut to its low byte, so 300 becomes 44.
    EXPECT_EQ(skin.Color("edit_default_textcolor"), pg::RGB(300 & 0xFF, 2, 3));
    EXPECT_EQ(skin.Font("static_default_font").lfHeight, 16);
    EXPECT_EQ(skin.Font("static_default_font").lfWeight, 600);
    // The missing right and bottom edges become 0, which leaves a rectangle whose right edge lies
    // left of its left edge.
    EXPECT_EQ(skin.Rect("knob_default_placement"), (RECT{1, 2, 0, 0}));
    // An own picture key must name one of the eight loaded files.
    EXPECT_EQ(skin.FindStyleBitmap("v8_style_default.bmp"), skin.StyleBitmap(0));
    EXPECT_EQ(skin.FindStyleBitmap("v8_style_paraeq.bmp"), skin.DialogBitmap(0));
    // An unknown name gives a null pointer, so the caller has to check before drawing with it.
    EXPECT_EQ(skin.FindStyleBitmap("other.bmp"), nullptr);
}

TEST_F(SkinnedDialogsTest, AnOwnFormatNeedsOneFloatConversionInNineteenCharacters) {
    struct Case {
        const char* format;
        bool taken;
    } cases[] = {{"%.1f", true},      {"%.2f dB", true},         {"%+6.1f%%", true}, {"%d", false},
                 {"%.1f %.1f", false}, {"%s", false},            {"no conversion", false},
                 {"%.1f 123456789012345", false}, {"%.1f 12345678901234", true}};
    // The format ends up in a printf call with one floating-point argument, so more, fewer or
    // other conversions must be refused; "%%" prints a percent sign and does not count. The last
    // two cases sit on the length limit: 20 characters are refused, 19 are taken.
    for (const Case& c : cases) EXPECT_EQ(IsValidEditFormat(c.format), c.taken) << c.format;
}

TEST_F(SkinnedDialogsTest, TheComboSkipsSeparatorsMenusItemsAndReportsOnlyWhatWasChosen) {
    RunSkinsGallery("skins:Qor-Dynamics", "", {}, [&](CSkinsGallery& g) {
        CBK_ComboBox& combo = g.combos[0];
        CBK_UniButton* button = combo.GetDropButton();
        ASSERT_TRUE(button);
        ComboLog log;
        combo.AddListener(&log);
        const int id = pw::GetDlgCtrlID(combo.Handle());
        // Asks the system combo box itself, so the selection is checked apart from the caption on
        // the drop button.
        auto sel = [&] { return static_cast<int>(pw::SendMessage(combo.Handle(), pw::CB_GETCURSEL, 0, 0)); };

        // "A", "", "B": Down from "A" selects "B", reported to the dialog and the listeners.
        Items(combo.Handle(), {{"A", true}, {"", true}, {"B", true}});
        EXPECT_STREQ(button->GetText(), "A");
        // The spy starts after the items are in place, so the log holds only what the user's
        // actions cause.
        harness.Spy(g.Handle());
        // The combo box is hidden, so the keyboard focus and the arrow keys belong to its button.
        pw::SetFocus(button->Handle());
        harness.Key(pw::VK_DOWN);
        // Index 1 is the separator, an item with empty text. Down must step over it from 0 to 2.
        EXPECT_EQ(sel(), 2);
        EXPECT_STREQ(button->GetText(), "B");
        EXPECT_EQ(CountCommands(harness, id, pw::CBN_SELCHANGE), 1);
        EXPECT_EQ(log.changes, 1);

        // The drop menu: A, a separator, B as commands 1 and 3; choosing A reports it.
        std::vector<std::pair<UINT, UINT>> entries;
        // The handler must be registered before the click: the click opens the menu, which runs
        // its own message loop and calls the handler from there. The entries are read inside it
        // because the menu is emptied once it has closed.
        harness.AnswerModalWith([&](HWND) {
            pw::HMENU m = combo.GetDropMenu()->Handle();
            for (int i = 0; i < pw::GetMenuItemCount(m); ++i)
                entries.push_back({pw::GetMenuItemID(m, i), pw::GetMenuState(m, static_cast<UINT>(i), pw::MF_BYPOSITION)});
            RECT r{};
            // Takes the first entry's place on the screen, since the click is given in screen
            // coordinates like the centre of a control.
            ASSERT_TRUE(pw::GetTrackedMenuItemRect(0, &r));
            harness.Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        });
        harness.Click(harness.Centre(button->Handle()));
        ASSERT_EQ(entries.size(), 3u);
        // Commands are the item index plus 1, so that 0 can mean "nothing chosen". Index 0 gives 1
        // and index 2 gives 3; the separator has no command and reports 0.
        EXPECT_EQ(entries[0].first, 1u);
        EXPECT_EQ(entries[1].first, 0u);
        EXPECT_TRUE(entries[1].second & pw::MF_SEPARATOR);
        EXPECT_EQ(entries[2].first, 3u);
        EXPECT_EQ(sel(), 0);
        // The number includes the earlier Down key: one message for that and one for the choice
        // from the menu.
        EXPECT_EQ(CountCommands(harness, id, pw::CBN_SELCHANGE), 2);
        EXPECT_EQ(pw::GetMenuItemCount(combo.GetDropMenu()->Handle()), 0);

        // Cancelling the menu leaves the selection and sends nothing.
        harness.AnswerModalWith([](HWND) { pw::EndMenu(); });
        harness.Click(harness.Centre(button->Handle()));
        EXPECT_EQ(sel(), 0);
        EXPECT_EQ(CountCommands(harness, id, pw::CBN_SELCHANGE), 2);
        EXPECT_EQ(log.changes, 2);

        // PageDown from item 3 of 8 selects the last, never beyond.
        Items(combo.Handle(), {{"1", true}, {"2", true}, {"3", true}, {"4", true}, {"5", true}, {"6", true},
                               {"7", true}, {"8", true}});
        // Index 2 is the third item. The focus is still on the drop button, so the PageDown key
        // reaches it, and the jump stops at index 7, the last of eight.
        pw::SendMessage(combo.Handle(), pw::CB_SETCURSEL, 2, 0);
        harness.Key(pw::VK_NEXT);
        EXPECT_EQ(sel(), 7);

        // An item without bit 28 is not confirmed: no 1374, no listener call.
        Items(combo.Handle(), {{"on", true}, {"off", false}});
        // Item 1 was added without the enabled bit. Index 5 does not exist and still counts as
        // enabled, so the function cannot be used to check an index.
        EXPECT_EQ(combo.IsItemEnabled(1), 0);
        EXPECT_EQ(combo.IsItemEnabled(5), 1);
        pw::SendMessage(combo.Handle(), pw::CB_SETCURSEL, 1, 0);
        const int before = log.changes;
        // Sends the reflected notification directly, in the form the dialog passes it back to its
        // control, to get at the confirmation step without a menu.
        pw::SendMessage(combo.Handle(), kReflectBase + pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint32_t>(id), pw::CBN_SELENDOK),
                        reinterpret_cast<LPARAM>(combo.Handle()));
        EXPECT_EQ(log.changes, before);
        EXPECT_TRUE(harness.Log(kMsgComboSelConfirmed).empty());

        harness.StopSpy();
        // log lives only as long as this callback while the combo box belongs to the gallery, so
        // the listener has to be taken off before the callback returns.
        combo.RemoveListener(&log);
    });
}

TEST_F(SkinnedDialogsTest, MenuItemsTakeTheWidestTextAndSeparatorsAreTenPixels) {
    CBK_OwnerDrawMenu menu;
    menu.AppendItem(0, 1, "A");
    // The second text is the widest, and the width of the menu follows from it alone. The order of
    // adding must not matter.
    menu.AppendItem(0, 2, "A considerably longer entry");
    menu.AppendItem(pw::MF_SEPARATOR, 0, "");
    EXPECT_EQ(menu.ItemWidth(), menu.MeasureText("A considerably longer entry"));
    // The third member is the item's command: 1 for the first entry and 0 for the separator. Width
    // and height start at 0 and are filled in by MeasureItem.
    pw::MEASUREITEMSTRUCT item{pw::ODT_MENU, 0, 1, 0, 0, 0}, separator{pw::ODT_MENU, 0, 0, 0, 0, 0};
    // The first entry is short, yet it must report the width of the longest one, because all
    // entries of a menu share one width.
    menu.MeasureItem(&item);
    menu.MeasureItem(&separator);
    EXPECT_EQ(static_cast<int>(item.itemWidth), menu.ItemWidth());
    EXPECT_EQ(static_cast<int>(item.itemHeight), menu.ItemHeight());
    EXPECT_EQ(separator.itemHeight, 10u);
    char text[8];
    // The buffer holds 8 bytes, so 7 characters and the terminator fit. The result counts the
    // characters copied, not the length of the full text.
    EXPECT_EQ(menu.GetItemText(1, text, sizeof text, pw::MF_BYPOSITION), 7);
    EXPECT_STREQ(text, "A consi");
}

namespace {

// The argument order differs from that of MakeDialogItem: the style moves to the end so that it
// can be left out, and the text is empty.
pw::DialogItem Item(const char* cls, int id, int x, int y, int w, int h, uint32_t style = 0) {
    return pw::MakeDialogItem(cls, id, "", style, x, y, w, h);
}

// Every host in these tests is 520 by 400 pixels, so the controls must be placed inside that.
pw::DialogTemplate HostTemplate(const std::vector<pw::DialogItem>& items) { return qortest::HostTemplate(items, 520, 400); }

// A skinned host that answers the fader link request when asked to.
class Host : public CBK_BeautyDialog {
public:
    // The window exists as soon as the object does, so a test can attach its controls right after
    // construction. The members below have their initial values before this body runs, so
    // OnMessage can already use them for messages sent by Create().
    explicit Host(const std::vector<pw::DialogItem>& items) : CBK_BeautyDialog(HostTemplate(items), nullptr) {
        Create();
        ApplySkin(58, pg::RGB(30, 34, 41), nullptr, nullptr, nullptr);
    }
    int answerPos = -1;  // answer direction 1 with this position
    // Counts the scroll messages reaching the dialog, with which a test can show that a fader was
    // moved silently.
    int scrolls = 0;

protected:
    // Answers the link request of control 100 and counts scroll messages; everything else goes to
    // the skinned dialog unchanged.
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override {
        if (msg == kMsgFaderLink && pw::HIWORD(w) == 100) {
            // The request is passed by address in lParam, and the answer is written straight into
            // it. A request left with handled unset means the owner has no position to offer.
            auto* req = reinterpret_cast<FaderLinkRequest*>(l);
            if (answerPos >= 0 && req->direction == 1) {
                req->handled = 1;
                req->pos = answerPos;
            }
            *handled = true;
            return 0;
        }
        // Only counts. The message still goes on to the base class, so scrolling works as in any
        // other skinned dialog.
        if (msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) ++scrolls;
        return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
    }
};

// Stands in for an effect editor that owns the field: allow decides whether a drag may move a
// point, and moved records each report, in order.
struct FieldOwner : CIBK_PointFieldInterface {
    bool allow = true;
    std::vector<int> moved;
    bool CanMovePoint(int, const PointFieldValue*) override { return allow; }
    void OnPointMoved(int, int, int point) override { moved.push_back(point); }
};

}  // namespace

TEST_F(SkinnedDialogsTest, AComboWithStyle8ReportsToListenersOnly) {
    Host host({Item("ComboBox", 300, 10, 10, 160, 120, pw::CBS_DROPDOWNLIST | pw::WS_TABSTOP)});
    // The set-up receives pointers to these pictures. They are declared before the combo box so
    // that they are destroyed after it.
    CBK_DIB pictures[2];
    ASSERT_TRUE(pictures[0].Load((GetBitmapsFolder() + "v8_style_default.bmp").c_str()));
    ASSERT_TRUE(pictures[1].Load((GetBitmapsFolder() + "v8_style_default_down.bmp").c_str()));
    CBK_ComboBox combo;
    ComboBoxSetup s;
    s.mask = 0x1 | 0x8;
    // Bit 0x8 is what this test is about: a choice is reported to the listeners and no WM_COMMAND
    // is sent to the dialog.
    s.style = 0x1 | 0x4 | 0x8;
    s.normal = &pictures[0];
    s.pressed = &pictures[1];
    s.sourceRect = RECT{50, 64, 100, 85};
    // The arrow is the right-hand 20 pixels of the button's piece of the picture: both share top
    // and bottom, and both end at x = 100.
    s.arrowRect = RECT{80, 64, 100, 85};
    s.buttonControlId = 301;
    ASSERT_TRUE(combo.SetupFromSkin(host.Handle(), 300, &s));
    Items(combo.Handle(), {{"A", true}, {"B", true}});
    ComboLog log;
    combo.AddListener(&log);
    harness.Spy(host.Handle());
    // Registered before the click below, because the click does not return until the menu has
    // closed. Position 1 is item "B".
    harness.AnswerModalWith([&](HWND) {
        RECT r{};
        ASSERT_TRUE(pw::GetTrackedMenuItemRect(1, &r));
        harness.Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    });
    harness.Click(harness.Centre(combo.GetDropButton()->Handle()));
    EXPECT_EQ(pw::SendMessage(combo.Handle(), pw::CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(log.changes, 1);
    // The listener was called once, yet the dialog, watched by the spy during the whole choice,
    // got no CBN_SELCHANGE.
    EXPECT_EQ(CountCommands(harness, 300, pw::CBN_SELCHANGE), 0);
    // WM_SETTEXT changes the button's caption, not the combo box's text.
    pw::SetWindowText(combo.Handle(), "Caption");
    EXPECT_STREQ(combo.GetDropButton()->GetText(), "Caption");
    EXPECT_EQ(pw::GetWindowString(combo.Handle()), "B");
    combo.RemoveListener(&log);
}

TEST_F(SkinnedDialogsTest, AComboWithStyle10OpensItsMenuOnTheCurrentItemHighlighted) {
    Host host({Item("ComboBox", 300, 10, 10, 160, 120, pw::CBS_DROPDOWNLIST | pw::WS_TABSTOP)});
    CBK_DIB pictures[2];
    ASSERT_TRUE(pictures[0].Load((GetBitmapsFolder() + "v8_style_default.bmp").c_str()));
    ASSERT_TRUE(pictures[1].Load((GetBitmapsFolder() + "v8_style_default_down.bmp").c_str()));
    CBK_ComboBox combo;
    ComboBoxSetup s;
    // Bit 0x10 is added to both mask and style here. A set-up field counts only when its bit is in
    // the mask, so setting the style alone would not be enough.
    s.mask = 0x1 | 0x8 | 0x10;
    s.style = 0x1 | 0x4 | 0x10;
    s.normal = &pictures[0];
    s.pressed = &pictures[1];
    s.sourceRect = RECT{50, 64, 100, 85};
    s.arrowRect = RECT{80, 64, 100, 85};
    s.buttonControlId = 301;
    // Two clearly different colours, so that a single pixel tells whether an entry is drawn as
    // selected.
    s.menuBackColor = pg::RGB(20, 20, 20);
    s.menuSelectedBackColor = pg::RGB(200, 40, 40);
    ASSERT_TRUE(combo.SetupFromSkin(host.Handle(), 300, &s));
    Items(combo.Handle(), {{"A", true}, {"", true}, {"B", true}, {"C", true}});
    // Selects "B", which stands at position 2 because the separator takes position 1.
    pw::SendMessage(combo.Handle(), pw::CB_SETCURSEL, 2, 0);
    UINT states[4] = {};
    COLORREF current = 0, other = 0;
    harness.AnswerModalWith([&](HWND) {
        pw::HMENU m = combo.GetDropMenu()->Handle();
        // The states are copied while the menu is open and checked after it has closed.
        for (int i = 0; i < 4; ++i) states[i] = pw::GetMenuState(m, static_cast<UINT>(i), pw::MF_BYPOSITION);
        // The menu has to be painted before its pixels are read.
        harness.Paint();
        HWND w = pw::GetTrackedMenuWindow();
        auto pixel = [&](int position) {
            RECT r{};
            EXPECT_TRUE(pw::GetTrackedMenuItemRect(position, &r));
            // One pixel inside the corner of the entry lies on its background and not on its text.
            // The rectangle is in screen coordinates and Pixel() wants client coordinates, hence
            // the conversion.
            POINT p{r.left + 1, r.top + 1};
            pw::ScreenToClient(w, &p);
            return harness.Pixel(w, p.x, p.y);
        };
        current = pixel(2);
        other = pixel(3);
    });
    // The answers are used in the order they were registered: first the handler above, then Down,
    // then Return. Down moves from "B" at 2 to "C" at 3, which only works out if the menu opened
    // on the current item.
    harness.AnswerModalKey(pw::VK_DOWN);  // on from the highlighted item
    harness.AnswerModalKey(pw::VK_RETURN);
    harness.Click(harness.Centre(combo.GetDropButton()->Handle()));
    // "B" is highlighted (not checked) and drawn in the selected colour.
    EXPECT_TRUE(states[2] & pw::MF_HILITE);
    EXPECT_FALSE(states[2] & pw::MF_CHECKED);
    EXPECT_FALSE(states[0] & pw::MF_HILITE);
    EXPECT_EQ(current, pg::RGB(200, 40, 40));
    EXPECT_EQ(other, pg::RGB(20, 20, 20));
    EXPECT_EQ(pw::SendMessage(combo.Handle(), pw::CB_GETCURSEL, 0, 0), 3);
}

TEST_F(SkinnedDialogsTest, TheCombinedFaderFollowsItsEditsAndTheGroupCouplesItems) {
    std::vector<pw::DialogItem> items = {Item("Static", 100, 10, 10, 20, 170, pw::SS_NOTIFY),
                                         Item("Static", 200, 40, 10, 20, 170, pw::SS_NOTIFY)};
    // The identifiers follow a pattern the loops below rely on: fader 100 has the edits 110 to
    // 112, fader 200 the edits 210 to 212, and the labels are 310 to 312. The last digit is the
    // item's index.
    for (int i = 0; i < 3; ++i) {
        items.push_back(Item("Edit", 110 + i, 80, 10 + 30 * i, 80, 22));
        items.push_back(Item("Edit", 210 + i, 180, 10 + 30 * i, 80, 22));
        items.push_back(Item("Static", 310 + i, 280, 10 + 30 * i, 80, 20));
    }
    items.push_back(Item("Static", 400, 0, 0, 1, 1));
    Host host(items);
    CBK_CombiFader faders[2];
    CBK_Edit edits[6];
    CBK_Static labels[3];
    for (int f = 0; f < 2; ++f) {
        FaderSetup fs;
        fs.mask = 0x1 | 0x10;
        fs.maximum = 100;
        ASSERT_TRUE(faders[f].SetupFromSkin(host.Handle(), 100 * (f + 1), &fs));
        for (int i = 0; i < 3; ++i) {
            // The edits of both faders share one array: 0 to 2 belong to the first, 3 to 5 to the
            // second. edits[4] is therefore control 211, the second item of the second fader.
            CBK_Edit& e = edits[3 * f + i];
            ASSERT_TRUE(e.SubclassDlgItem(static_cast<UINT>(100 * (f + 1) + 10 + i), host.Handle()));
            // The edit runs from 0 to 10 and the fader from 0 to 100, so a value of 2.5
            // corresponds to position 25.
            e.Init(0.1f, 10.0f, 0.0f, 0x0400, nullptr, 0);
            e.SetFormat("%.2f");
            ASSERT_TRUE(faders[f].AddItem(100 * (f + 1) + 10 + i, 0, 100, 0, nullptr));
        }
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(labels[i].SubclassDlgItem(static_cast<UINT>(310 + i), host.Handle()));
    // There is no control 999 in the host, so no item can be made for it.
    EXPECT_FALSE(faders[0].AddItem(999, 0, 100, 0, nullptr));

    // Typing 2.5 into the current edit moves the fader to 25 without a scroll message.
    faders[0].SelectItem(110);
    ASSERT_EQ(faders[0].GetCurrentEditId(), 110);
    // Cleared after the set-up, so that only the effect of typing is counted.
    host.scrolls = 0;
    pw::SetWindowText(edits[0].Handle(), "2.5");
    // Lets 200 ms of the harness's clock pass between the change of text and the check, so the
    // edit's change can reach the fader through a timer.
    harness.Advance(200);
    EXPECT_EQ(faders[0].GetPos(), 25);
    EXPECT_EQ(host.scrolls, 0);
    // The fader at 70 writes 7.00 through the edit's format.
    faders[0].SetPos(70, false, false);
    // Position 70 is the value 7, written with the edit's own format of two decimals.
    EXPECT_EQ(pw::GetWindowString(edits[0].Handle()), "7.00");
    // With extStyle 0x20000 the owner's answer places the fader.
    faders[0].SetStyle(0, 0x20000);
    host.answerPos = 42;
    // The fader sends the host a link request with direction 1, the one direction Host answers,
    // and takes the position 42 from it.
    faders[0].UpdateLink(110, 1);
    EXPECT_EQ(faders[0].GetPos(), 42);
    // Switches the answers off again, so the focus changes below are not affected by the host.
    host.answerPos = -1;
    faders[0].SetStyle(0, 0);

    // A group of the two faders with three labels: focus in a second edit selects item 2 everywhere.
    CBK_CombiFaderGroup group;
    group.SetParentWindow(host.Handle());
    ASSERT_TRUE(group.AddFader(100));
    ASSERT_TRUE(group.AddFader(200));
    // 110 is one of the edits, not a fader, and must be refused.
    EXPECT_FALSE(group.AddFader(110));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(group.AddLabel(310 + i));
    // Focusing control 211 makes index 1 current in both faders, so the first one follows to 111
    // although none of its own controls was touched. The label with the same index is the only one
    // in its alternate look.
    pw::SetFocus(edits[4].Handle());
    EXPECT_EQ(faders[0].GetCurrentEditId(), 111);
    EXPECT_EQ(faders[1].GetCurrentEditId(), 211);
    EXPECT_FALSE(labels[0].UsesAlternate());
    EXPECT_TRUE(labels[1].UsesAlternate());
    EXPECT_FALSE(labels[2].UsesAlternate());
    pw::SetFocus(edits[0].Handle());
    EXPECT_EQ(faders[1].GetCurrentEditId(), 210);
    // Ends the coupling while the faders, edits and labels still exist.
    group.RemoveAll();
}

TEST_F(SkinnedDialogsTest, PeakMeterScales) {
    Host host({Item("Static", 500, 10, 10, 20, 100)});
    CBK_PeakMeterCtrl meter;
    PeakMeterSetup s;
    s.mask = 0x1 | 0x8;
    ASSERT_TRUE(meter.SetupFromSkin(host.Handle(), 500, &s));
    // The control is 100 pixels high, so the pixel numbers below can be read as percentages.
    ASSERT_EQ(meter.Length(), 100);
    // With style 0 the scale is linear and limited: 1.5 gives the full 100 pixels and -0.2 gives
    // none. Style 0x4 is logarithmic: a tenth of full scale is -20 dB and still lights 60 pixels,
    // and level 0 gives 0. Style 0x20 has a scale of its own, where 90 of 100 lies at 70 and 30 at
    // 10.
    struct Case {
        int style;
        float fullScale, level;
        int pixels;
    } cases[] = {{0, 1.0f, 0.5f, 50},   {0, 1.0f, 1.5f, 100}, {0, 1.0f, -0.2f, 0}, {0x4, 1.0f, 0.1f, 60},
                 {0x4, 1.0f, 0.0f, 0},  {0x20, 100, 100, 100}, {0x20, 100, 90, 70},  {0x20, 100, 30, 10}};
    for (const Case& c : cases) {
        meter.Setup(500, c.fullScale, nullptr, nullptr, c.style, RECT{});
        EXPECT_EQ(meter.LevelToPixels(c.level), c.pixels) << c.style << " " << c.level;
    }
    // Fall-back: a drop does not shorten the bar; each 80 ms tick takes 5 % of the length.
    meter.Setup(500, 1.0f, nullptr, nullptr, 0x2, RECT{});
    // The bar rises to 80 at once. The lower level that follows must not pull it down; only the
    // timer does that.
    meter.SetLevel(0.8f, false, 0, true);
    meter.SetLevel(0.1f, false, 0, true);
    EXPECT_EQ(meter.GetLitPixels(0), 80);
    harness.Advance(80);
    // One tick takes 5 of the 100 pixels, 80 to 75. The 160 ms that follow are two ticks, 75 to
    // 65.
    EXPECT_EQ(meter.GetLitPixels(0), 75);
    harness.Advance(160);
    EXPECT_EQ(meter.GetLitPixels(0), 65);
    meter.SetChannels(15, 4, 1, 0, pg::CLR_NONE);
    EXPECT_EQ(meter.ChannelCount(), 1);
}

TEST_F(SkinnedDialogsTest, PointFieldNotifiesEveryPressMoveAndCaptureLoss) {
    Host host({Item("Static", 600, 20, 20, 200, 200, pw::SS_NOTIFY)});
    FieldOwner owner;
    CBK_PointField field(host.Handle(), nullptr, &owner);
    PointFieldSetup s;
    s.mask = 0x1 | 0x8;
    s.area = pw::GetDlgItem(host.Handle(), 600);
    s.handleOpacity = -1;
    ASSERT_TRUE(field.SetupFromSkin(host.Handle(), 600, &s));
    CBK_DIB handle;
    handle.Create(10, 10, 24, 0);
    field.SetHandleBitmaps(&handle, 1);
    // The field is 200 pixels wide and high for 100 units, so one unit is two pixels and the point
    // at (50, 50) sits at pixel (100, 100).
    field.SetXRange(0, 100, 1, false);
    field.SetYRange(0, 100, 1, false);
    const PointFieldValue v{50, 50};
    // The result is the index of the new point, which the messages and calls below use to name it.
    EXPECT_EQ(field.AddPoint(1, &v, 0, 666.0f), 0);
    EXPECT_FLOAT_EQ(field.Point(0)->drawKey, -0.0f);
    harness.Spy(host.Handle());
    auto posted = [&] {
        std::vector<int> out;
        // wParam is unsigned. Going through the signed type of the same size brings -1, "no
        // point", back as -1.
        for (const auto& r : harness.Log(kMsgPointFieldChanged)) out.push_back(static_cast<int>(static_cast<intptr_t>(r.wParam)));
        return out;
    };
    // A press away from every handle: -1, nothing moves.
    harness.MouseDown(harness.At(field.Handle(), 5, 5));
    harness.MouseUp(harness.At(field.Handle(), 5, 5));
    ASSERT_FALSE(posted().empty());
    EXPECT_EQ(posted().front(), -1);
    EXPECT_EQ(field.GetPoint(0).x, 50);
    // A vetoed drag: the point stays, yet every move posts 1142 and reaches OnPointMoved.
    owner.allow = false;
    // Both records are emptied so that the press away from the handles does not count in what
    // follows.
    harness.ClearLog();
    owner.moved.clear();
    const POINT centre = harness.At(field.Handle(), 100, 100);
    harness.MouseDown(centre);
    harness.MouseMove(POINT{centre.x + 30, centre.y});
    EXPECT_EQ(field.GetPoint(0).x, 50);
    // The press posts the point, each move (the press warps the cursor onto the handle: a move) sends it.
    const std::vector<int> sent = posted();
    // Only a lower limit is checked, because the cursor's jump onto the handle may add a move of
    // its own.
    ASSERT_GE(sent.size(), 2u);
    for (int p : sent) EXPECT_EQ(p, 0);
    ASSERT_FALSE(owner.moved.empty());
    EXPECT_EQ(owner.moved.back(), 0);
    // The release reports the point, then the capture loss runs once more with -1.
    owner.moved.clear();
    harness.MouseUp(POINT{centre.x + 30, centre.y});
    ASSERT_GE(owner.moved.size(), 2u);
    // The last two entries are what matters: first the release with point 0, then the loss of the
    // capture with -1. An owner must therefore expect a call without a point after each drag.
    EXPECT_EQ(owner.moved[owner.moved.size() - 2], 0);
    EXPECT_EQ(owner.moved.back(), -1);
    EXPECT_EQ(field.CurrentPoint(), -1);
    // Allowed, the drag moves the point; beyond the plot it stays at the axis limit.
    owner.allow = true;
    harness.Advance(1000);  // no double-click
    harness.MouseDown(centre);
    // 300 pixels to the right of the centre is 200 beyond the edge of the plot, which would be the
    // value 200. The point stops at 100, the end of the axis.
    harness.MouseMove(POINT{centre.x + 300, centre.y});
    harness.MouseUp(POINT{centre.x + 300, centre.y});
    EXPECT_EQ(field.GetPoint(0).x, 100);
    // Labels are cut to 19 characters.
    field.SetPointLabels(0, "A name of exactly twenty-five", "x", "y", 0, 0);
    // Nineteen characters and the terminator fill a buffer of 20; the rest of the name is dropped
    // without an error.
    EXPECT_STREQ(field.Point(0)->name, "A name of exactly t");
    harness.StopSpy();
}

TEST_F(SkinnedDialogsTest, PointCurveTables) {
    CBK_PointCurve curve;
    // The later point is added first on purpose: the table must not depend on the order of adding.
    // With a single point there is nothing to draw a line between, so no table is made.
    curve.AddPoint(4, 8.0f);
    EXPECT_FALSE(curve.BuildTable());
    curve.AddPoint(0, 0.0f);
    ASSERT_TRUE(curve.BuildTable());
    // The table runs from the first index up to the last but leaves the last out: points at 0 and
    // 4 give the entries 0 to 3. The values rise by 8 / 4 = 2 per step.
    ASSERT_EQ(curve.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(curve.entries[static_cast<size_t>(i)].index, static_cast<unsigned>(i));
        EXPECT_FLOAT_EQ(curve.entries[static_cast<size_t>(i)].value, 2.0f * i);
    }
    CBK_PointCurve ranged;
    // The range must be set before the points, because a value is limited as it is added: 200 is
    // stored as 100.
    ranged.SetValueRange(10, 100);
    ranged.AddPoint(5, 200.0f);
    ranged.AddPoint(6, 1.0f);
    EXPECT_FLOAT_EQ(ranged.entries[0].value, 100.0f);
    ASSERT_TRUE(ranged.BuildTable());
    // Points at 5 and 6 give one entry, for index 5, by the same rule that leaves out the last
    // point.
    EXPECT_EQ(ranged.count, 1);
}

TEST_F(SkinnedDialogsTest, PadsMapClicksAndAFreshPadMapsToItsMinimum) {
    InitControlLibrary();
    Host host({Item("Static", 700, 10, 10, 200, 100, pw::SS_NOTIFY)});
    CBK_FarbTafelCtrl pad;
    ASSERT_TRUE(pad.SubclassDlgItem(700, host.Handle()));
    // Nothing set: the empty area and range map every point to the minimum.
    pad.SetArea(RECT{});
    pad.SetRanges(0, 0, 0, 0);
    // Starting at -1 shows that both results are really written, even though the area is empty.
    int x = -1, y = -1;
    // The area has no width to divide by, so the function must give the minimum without a
    // division.
    pad.PointToValues(POINT{100, 50}, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // 0..100 over 200 pixels: a click at x = 100 gives 50.
    pad.SetArea(RECT{0, 0, 200, 100});
    pad.SetRanges(0, 100, 0, 100);
    harness.Spy(host.Handle());
    harness.Click(harness.At(pad.Handle(), 100, 50));
    // Pixel 100 of 200 is half way across, value 50. Pixel 50 of 100 is half way down, also 50.
    EXPECT_EQ(pad.X(), 50);
    EXPECT_EQ(pad.Y(), 50);
    // Press and release at the same spot together give one message, not two.
    EXPECT_EQ(harness.Log(kMsgColorTableChanged).size(), 1u);
    // A drag beyond the area keeps the point on its last column.
    harness.Advance(1000);  // no double-click
    harness.MouseDown(harness.At(pad.Handle(), 100, 50));
    harness.MouseMove(harness.At(pad.Handle(), 400, 50));
    harness.MouseUp(harness.At(pad.Handle(), 400, 50));
    // The right edge of the area is exclusive, so the last column of 200 is 199, however far out
    // the mouse goes.
    EXPECT_EQ(pad.CurrentPoint().x, 199);
    // A placement wider than the image keeps the previous picture.
    CBK_DIB image;
    image.Create(20, 10, 24, 0);
    // The image is 20 wide: the first rectangle fits inside it, the second reaches 10 pixels past
    // its right edge.
    const RECT inside{0, 0, 10, 10}, wide{0, 0, 30, 10};
    ASSERT_TRUE(pad.SetBackground(&image, &inside));
    EXPECT_FALSE(pad.SetBackground(&image, &wide));
    RECT kept{};
    ASSERT_TRUE(pad.GetPlacement(&kept));
    // The refused call must leave the earlier placement as it was, so a bad skin value does not
    // wipe out a picture already shown.
    EXPECT_EQ(kept, inside);
    EXPECT_NE(CBK_Monitor::PictureMutex(), nullptr);
    harness.StopSpy();
}

namespace {
// Adds a count of button clicks, to show whether a click went to the control or was taken by the
// layout editor.
class EditHost : public Host {
public:
    using Host::Host;
    int clicks = 0;

protected:
    bool OnCommand(int id, int code, HWND control) override {
        // The skinned dialog comes first. A command it has dealt with is not counted here.
        if (CBK_BeautyDialog::OnCommand(id, code, control)) return true;
        if (code == pw::BN_CLICKED) ++clicks;
        return true;
    }
};

std::string IniValue(const std::string& file, const char* section, const char* key) {
    std::string value;
    plat::os::GetPrivateProfileString(section, key, "<none>", value, 260, file);
    return value;
}
}  // namespace

TEST_F(SkinnedDialogsTest, ResourceHeaderAndScriptNames) {
    // 0x0C8 is 200, so two names share that number, one for a control and one for a dialog. The
    // line without a number must be skipped without stopping the reader.
    std::ofstream(dir.File("resource.h")) << "#define IDC_FIRST 0x0C8\n#define garbage\n#define IDD_HOST 200\n#define IDC_ONLY 0x0C9\n";
    std::ofstream(dir.File("host.rc")) << "IDD_OTHER DIALOGEX 0, 0, 10, 10\nBEGIN\n    CONTROL \"x\",IDC_NOT_THIS,\"Static\",0,0,0,1,1\nEND\n"
                                          "IDD_HOST DIALOGEX 0, 0, 100, 100\nCAPTION \"VIDEO\"\nBEGIN\n"
                                          "    LTEXT \"Static\",IDC_STATIC,1,1,1,1\n    DEFPUSHBUTTON \"OK\",IDOK,1,1,1,1\n"
                                          "    PUSHBUTTON \"VIDEO\",IDCANCEL,1,1,1,1\nEND\n";
    CBK_ResourceReader reader(dir.Path());
    std::string name;
    EXPECT_EQ(reader.FindDialogName(200, &name), 1);
    // Of the two names for 200 the one beginning with IDD_ is preferred although it comes later in
    // the header. For 201 there is no such name, so the control's name is returned.
    EXPECT_EQ(name, "IDD_HOST");
    EXPECT_EQ(reader.FindDialogName(201, &name), 1);
    EXPECT_EQ(name, "IDC_ONLY");
    EXPECT_EQ(reader.FindDialogName(5, &name), 0);
    std::vector<std::string> names;
    ASSERT_EQ(reader.ReadControlNames("IDD_HOST", &names), 1);
    // The control of the other dialog does not appear, and the word VIDEO in captions and button
    // texts, which contains the letters ID, is not taken for an identifier.
    EXPECT_EQ(names, (std::vector<std::string>{"IDC_STATIC", "IDOK", "IDCANCEL"}));
    // The quoted text starts with "ID" as well. The identifier has to be looked for behind the
    // text, not at the first match.
    EXPECT_EQ(CBK_ResourceReader::ControlIdentifier("    LTEXT \"ID card\",IDC_X,1,1"), "IDC_X");
    // The program's own header and script, written by the build from res/ui.
    CBK_ResourceReader program(plat::os::ProgramFolder());
    EXPECT_EQ(program.FindDialogName(kSkinsGalleryTemplateId, &name), 1);
    EXPECT_EQ(name, "IDD_SKINS_GALLERY");
    // Emptied first, so that the first entry below comes from this script and not from the earlier
    // one.
    names.clear();
    ASSERT_EQ(program.ReadControlNames(name, &names), 1);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "IDC_SKIN_LABEL_THRESHOLD");
}

TEST_F(SkinnedDialogsTest, LayoutEditModeMovesSizesHidesUndoesAndSaves) {
    // 0x0D2 is 210, the first control. The other two names of the script are left out of this
    // header, so their controls can only be named by their position in the dialog.
    std::ofstream(dir.File("resource.h")) << "#define IDC_APPLY 0x0D2\n#define IDD_HOST 200\n";
    std::ofstream(dir.File("host.rc")) << "IDD_HOST DIALOGEX 0, 0, 100, 100\nBEGIN\n    CONTROL \"Go\",IDC_APPLY,\"Static\",0,1,1,1,1\n"
                                          "    LTEXT \"\",IDC_SECOND,1,1,1,1\n    LTEXT \"\",IDC_WIDE,1,1,1,1\nEND\n";
    EditHost host({Item("Static", 210, 10, 10, 60, 20, pw::SS_NOTIFY), Item("Static", 211, 10, 40, 60, 20, pw::SS_NOTIFY),
                   Item("Static", 212, 10, 70, 80, 20, pw::SS_NOTIFY)});
    // The host's constructor applied the skin with 58 alone. Here bit 0x01 is added, which the
    // tests of the layout editor set before attaching it.
    host.ApplySkin(0x01 | 58, pg::RGB(30, 34, 41), nullptr, nullptr, nullptr);
    CBK_LayoutEditor& editor = host.layoutEditor;
    // 200 is the dialog's number in the header above and becomes the section name DIALOG_200 in
    // the saved file.
    editor.Attach(&host, 200, 0);
    // The header and script are read from this folder, and editmode.ini is written to it.
    editor.SetFolder(dir.Path());
    CBK_UniButton button;
    ASSERT_TRUE(button.SubclassDlgItem(210, host.Handle()));
    button.Setup(210, "Go", 0, 0);
    harness.Click(harness.Centre(button.Handle()));
    // The starting point for the later checks: outside edit mode a click does press the button.
    ASSERT_EQ(host.clicks, 1);

    harness.Key('D', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    ASSERT_TRUE(editor.EditMode());
    ASSERT_EQ(editor.Entries().size(), 3u);
    EXPECT_EQ(editor.Entries()[0].name, "IDC_APPLY");
    // A click on the button selects it and does not press it.
    harness.Click(harness.Centre(button.Handle()));
    EXPECT_EQ(host.clicks, 1);
    ASSERT_TRUE(editor.Focused());
    EXPECT_EQ(editor.Focused()->controlId, 210);

    // Shift+Right widens the selected controls as wide as the focused one.
    auto entry = [&](int id) -> CBK_LayoutEditor::Entry& {
        // Looks a control up by its number. An unknown number gives the entry of the dialog
        // itself, since a reference has to be returned.
        for (auto& e : editor.Entries())
            if (e.controlId == id) return e;
        return editor.DialogEntry();
    };
    // Ctrl adds to the selection, and the control clicked last gets the focus. All three are now
    // selected, with 211 focused.
    harness.Click(harness.Centre(pw::GetDlgItem(host.Handle(), 212)), 0, pw::Harness::kCtrl);
    harness.Click(harness.Centre(pw::GetDlgItem(host.Handle(), 211)), 0, pw::Harness::kCtrl);
    ASSERT_EQ(editor.Focused()->controlId, 211);
    harness.Key(pw::VK_RIGHT, pw::Harness::kShift);
    // The controls 210 and 211 were both 60 wide and become 61. Control 212 is selected too, but
    // its 80 differs from the focused control's width, so it is left alone.
    EXPECT_EQ(entry(210).rect.Width(), 61);
    EXPECT_EQ(entry(211).rect.Width(), 61);
    EXPECT_EQ(entry(212).rect.Width(), 80);
    RECT window{};
    // Checks the real window as well, because the editor keeps its own rectangles and the two must
    // not drift apart.
    pw::GetWindowRect(button.Handle(), &window);
    EXPECT_EQ(window.Width(), 61);

    // Hide, then "Unhide all" restores the rectangles.
    const RECT before = entry(211).rect;
    editor.Command(7);
    // Hiding moves the control out of the dialog to a negative position. Command 20 must bring
    // back the exact rectangle from before.
    EXPECT_LT(entry(211).rect.left, 0);
    editor.Command(20);
    EXPECT_EQ(entry(211).rect, before);

    // Two undos leave the move.
    harness.Click(harness.Centre(button.Handle()));
    const int left = entry(210).rect.left;
    // An arrow key without Shift moves by one pixel and leaves the size alone.
    harness.Key(pw::VK_RIGHT);
    EXPECT_EQ(entry(210).rect.left, left + 1);
    harness.Key('Z', pw::Harness::kCtrl);
    EXPECT_EQ(entry(210).rect.left, left);
    harness.Key('Z', pw::Harness::kCtrl);
    // The undo can itself be undone: the first Ctrl+Z takes the move back, the second brings it in
    // again. Repeated use switches between two states and does not go further back.
    EXPECT_EQ(entry(210).rect.left, left + 1);

    // Ctrl+S: the section of the dialog, the moved controls in pixels and dialog units, the names.
    harness.Key('S', pw::Harness::kCtrl);
    const std::string ini = dir.File("editmode.ini");
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "ID"), "IDD_HOST");
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "ctrl_210.ID"), "IDC_APPLY");
    // The text compared below is left, top, right and bottom, so edges and not a size.
    const RECT r = entry(210).rect;
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", static_cast<int>(r.left), static_cast<int>(r.top),
                  static_cast<int>(r.right), static_cast<int>(r.bottom));
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "ctrl_210.movewindow"), text);
    EXPECT_NE(IniValue(ini, "DIALOG_200", "ctrl_210.dialogunits"), "<none>");
    // This name is missing from the header, so it came from the script: the third control there
    // belongs to the third control in the dialog.
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "ctrl_212.ID"), "IDC_WIDE");
    // The dialog itself was neither moved nor sized, so no placement is written for it.
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "movewindow"), "<none>");

    // An image file for the focused button: its picture, and the file and placement saved.
    const std::string picture = GetBitmapsFolder() + "v8_style_default.bmp";
    ASSERT_EQ(editor.Focused()->controlId, 210);
    ASSERT_TRUE(editor.SetImageFile(0, picture));
    // A file that cannot be loaded is refused, and the picture just set for slot 0 must survive
    // it.
    EXPECT_FALSE(editor.SetImageFile(1, dir.File("absent.bmp")));
    EXPECT_FALSE(button.GetSlotPicture(0)->IsEmpty());
    harness.Key('S', pw::Harness::kCtrl);
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "ctrl_210.background"), picture);
    // No piece was chosen, so the placement covers the whole picture, 100 by 824 pixels.
    EXPECT_EQ(IniValue(ini, "DIALOG_200", "ctrl_210.placement"), "0 0 100 824");

    // A rubber band from empty space over two controls selects both; the last found is focused.
    harness.Advance(1000);
    // The band runs from the right down to the left, so its corners must be put in order first. It
    // covers x 5 to 150 and y 35 to 95, which takes in the controls at y 40 and y 70 but not the
    // button, which ends at y 30.
    harness.MouseDown(harness.At(host.Handle(), 150, 35));
    harness.MouseMove(harness.At(host.Handle(), 5, 95));
    harness.MouseUp(harness.At(host.Handle(), 5, 95));
    ASSERT_TRUE(editor.Focused());
    EXPECT_EQ(editor.Focused()->controlId, 212);
    // 2 marks a control that is selected without having the focus; 0 means not selected.
    EXPECT_EQ(entry(211).selection, 2);
    EXPECT_EQ(entry(210).selection, 0);

    // Leaving edit mode gives the controls back.
    harness.Key('D', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    EXPECT_FALSE(editor.EditMode());
    harness.Advance(1000);
    harness.Click(harness.Centre(button.Handle()));
    // The second counted click. All the clicks made in edit mode were kept from the button.
    EXPECT_EQ(host.clicks, 2);
}

TEST_F(SkinnedDialogsTest, TheLayoutOverlayOutlivesARepaintFromOutside) {
    EditHost host({Item("Static", 230, 10, 10, 60, 20, pw::SS_NOTIFY), Item("Static", 231, 10, 40, 60, 20, pw::SS_NOTIFY)});
    host.ApplySkin(0x01 | 58, pg::RGB(30, 34, 41), nullptr, nullptr, nullptr);
    host.layoutEditor.Attach(&host, 300, 0);
    HWND first = pw::GetDlgItem(host.Handle(), 230), second = pw::GetDlgItem(host.Handle(), 231);
    harness.Paint();
    // Taken before edit mode, at the corner where the outline will run, and compared again at the
    // end. The check that follows makes sure red is not simply the control's own colour there.
    const COLORREF plain = harness.Pixel(host.Handle(), 10, 10);
    ASSERT_NE(plain, pg::RGB(255, 0, 0));
    harness.Key('D', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    harness.Click(harness.Centre(first));
    ASSERT_TRUE(host.layoutEditor.Focused());
    // Whatever is repainted from outside (the dialog, the focused control, another
    // control), the outlines are there afterwards: focused red, others black.
    for (HWND w : {host.Handle(), first, second}) {
        // Each window is repainted on its own, because a control that paints itself would cover
        // the outline the editor had drawn over it.
        pw::InvalidateRect(w, nullptr, true);
        harness.Paint();
        EXPECT_EQ(harness.Pixel(host.Handle(), 10, 10), pg::RGB(255, 0, 0));
        // The control covers 10 to 70 and 10 to 30 with exclusive ends, so (69, 29) is its last
        // pixel. Both corners are checked to show that the outline goes round the whole control.
        EXPECT_EQ(harness.Pixel(host.Handle(), 69, 29), pg::RGB(255, 0, 0));
        EXPECT_EQ(harness.Pixel(host.Handle(), 10, 40), pg::RGB(0, 0, 0));
        EXPECT_EQ(harness.Pixel(host.Handle(), 69, 59), pg::RGB(0, 0, 0));
    }
    // The grid belongs to the dialog's own paint: a dot between the controls.
    harness.Key('G');
    ASSERT_TRUE(host.layoutEditor.GridShown());
    pw::InvalidateRect(host.Handle(), nullptr, true);
    harness.Paint();
    EXPECT_EQ(harness.Pixel(host.Handle(), 0, 0), pg::RGB(0, 0, 0));
    // Out of edit mode a repaint shows the control again.
    harness.Key('D', pw::Harness::kCtrl | pw::Harness::kShift | pw::Harness::kAlt);
    pw::InvalidateRect(host.Handle(), nullptr, true);
    harness.Paint();
    EXPECT_EQ(harness.Pixel(host.Handle(), 10, 10), plain);
}

TEST_F(SkinnedDialogsTest, TheFakeJoystickDragsAMarkedPointAndWithoutOneTheMouseWorks) {
    Host host({Item("Static", 600, 20, 20, 200, 200, pw::SS_NOTIFY), Item("Static", 601, 240, 20, 100, 100, pw::SS_NOTIFY)});
    FieldOwner owner;
    pw::FakeJoystick stick;
    // Must be set before the field is attached, because that is when the field looks for a
    // joystick.
    pw::SetFakeJoystick(&stick);
    CBK_PointField field(host.Handle(), nullptr, &owner);
    ASSERT_TRUE(field.SubclassDlgItem(600, host.Handle()));
    // Bit 0x400 asks for the joystick; both fields of this test are attached with it.
    field.AttachToWindow(field.Handle(), 0, 0x400, -1);
    ASSERT_TRUE(field.JoystickOn());
    EXPECT_TRUE(stick.acquired);
    EXPECT_EQ(stick.range[0][0], 0);
    // The axis range is set to the field's width of 200, so a joystick reading is a pixel position
    // in the field.
    EXPECT_EQ(stick.range[0][1], 200);
    field.SetXRange(0, 100, 1, false);
    field.SetYRange(0, 100, 1, false);
    const PointFieldValue v{50, 50};
    field.AddPoint(1, &v, 0, 666.0f);
    // The point has to be marked for the joystick to take hold of it.
    field.MarkPoint(0, true);
    // The button pressed over the handle, then moved to three quarters across: the point follows.
    stick.x = stick.y = 0.5;
    // Half of 200 is pixel 100, which is the value 50 on both axes, so the button goes down right
    // on the handle.
    stick.button0 = true;
    // The joystick sends no messages; its state is noticed only as the clock moves on.
    harness.Advance(40);
    EXPECT_EQ(field.CurrentPoint(), 0);
    stick.x = 0.75;
    harness.Advance(40);
    // Three quarters of 200 is pixel 150, value 75. One unit of difference is allowed for
    // rounding.
    EXPECT_NEAR(field.GetPoint(0).x, 75, 1);
    // Lost input is taken up again; the release ends the drag.
    stick.lost = true;
    // The button is let go while the input is lost, so the release can only be seen once the field
    // has got the device back.
    stick.button0 = false;
    harness.Advance(40);
    EXPECT_EQ(field.CurrentPoint(), -1);
    // The stick is a local object, so it is taken away before it goes out of scope, and the second
    // field must not find it either.
    pw::SetFakeJoystick(nullptr);

    // Without a joystick the field opens with the mouse alone.
    CBK_PointField plain(host.Handle(), nullptr, nullptr);
    ASSERT_TRUE(plain.SubclassDlgItem(601, host.Handle()));
    plain.AttachToWindow(plain.Handle(), 0, 0x400, -1);
    // A real joystick may be connected to the machine running the test. The mouse is then not
    // checked, since the field did not open without one.
    if (!plain.JoystickOn()) {
        plain.AddPoint(1, &v, 0, 666.0f);
        harness.MouseDown(harness.At(plain.Handle(), 50, 50));
        EXPECT_EQ(plain.CurrentPoint(), 0);
        harness.MouseUp(harness.At(plain.Handle(), 50, 50));
    }
}

TEST_F(SkinnedDialogsTest, TheDualRingPictureBlendsItsImagesByThePadPosition) {
    Host host({Item("Static", 710, 10, 10, 40, 20, pw::SS_NOTIFY)});
    CBK_DualRingCtrl ring;
    ASSERT_TRUE(ring.SubclassDlgItem(710, host.Handle()));
    ring.SetArea(RECT{0, 0, 40, 20});
    ring.SetRanges(0, 100, 0, 100);
    CBK_DIB a, b;
    a.Create(40, 20, 24, 0);
    b.Create(40, 20, 24, 0);
    a.FillRectColor(RECT{0, 0, 40, 20}, pg::RGB(100, 100, 100));
    // 201 is odd on purpose: half of it is 100.5, so the result depends on each product being
    // rounded down before the sum.
    b.FillRectColor(RECT{0, 0, 40, 20}, pg::RGB(201, 201, 201));
    const RECT place{0, 0, 40, 20};
    ring.SetImages(&a, &b, &place);
    RECT got{};
    ASSERT_TRUE(ring.GetPlacement(1, &got));
    ring.SetValues(50, 50);
    // Blue and green: 100 + floor(201 * 0.5) - floor(100 * 0.5) = 150; red: min(255, floor(2 * 150 * 0.5)) = 150.
    EXPECT_EQ(ring.Picture().GetPixelColor(5, 5), pg::RGB(150, 150, 150));
    ring.SetValues(100, 100);
    // At the far corner the second image counts fully: green and blue are 201, and red would be 2
    // * 201 = 402, which is limited to 255.
    EXPECT_EQ(ring.Picture().GetPixelColor(5, 5), pg::RGB(255, 201, 201));
}

TEST_F(SkinnedDialogsTest, PointFieldHitTestPriorityNeighboursAndMapping) {
    Host host({Item("Static", 620, 20, 20, 200, 100, pw::SS_NOTIFY)});
    CBK_PointField field(host.Handle(), nullptr, nullptr);
    ASSERT_TRUE(field.SubclassDlgItem(620, host.Handle()));
    field.AttachToWindow(field.Handle(), 0, 0, -1);
    // The field is 200 by 100 pixels and the ranges are 100 and 50, so one unit is two pixels on
    // both axes.
    field.SetXRange(0, 100, 1, false);
    field.SetYRange(0, 50, 1, false);
    CBK_DIB handle;
    handle.Create(10, 10, 24, 0);
    field.SetHandleBitmaps(&handle, 1);
    // Value to pixel: nearest, clamped to the plot; pixel to value without clamping.
    const PointFieldValue mid{25, 25};
    EXPECT_EQ(field.ValueToPixel(&mid).x, 50);
    // Values grow upwards and pixels downwards: 25 units are 50 pixels from the bottom, which is y
    // = 100 - 50 = 50.
    EXPECT_EQ(field.ValueToPixel(&mid).y, 50);
    const PointFieldValue outside{150, -10};
    EXPECT_EQ(field.ValueToPixel(&outside).x, 200);
    EXPECT_EQ(field.ValueToPixel(&outside).y, 100);
    // Pixel 300 lies beyond the right edge and gives 150, above the axis limit. Callers that store
    // the result have to limit it themselves.
    EXPECT_DOUBLE_EQ(field.PixelToValue(300, 0).x, 150);
    // Two handles at the same distance: the first added wins; a priority-2 handle within the radius wins.
    const PointFieldValue a{20, 25}, b{30, 25}, c{26, 25};
    // The two handles stand at pixels 40 and 60, so the pixel 50 asked for below is 10 away from
    // both.
    field.AddPoint(1, &a, 0, 666.0f);
    field.AddPoint(1, &b, 0, 666.0f);
    POINT p{50, 50};
    EXPECT_EQ(field.HitTest(&p), 0);
    field.AddPoint(1, &c, 0, 666.0f);
    // This point stands at pixel 52. From pixel 41 the first point is only 1 away and this one 11,
    // yet the higher priority wins as long as the handle is within reach.
    field.SetPointPriority(2, 2);
    p = POINT{41, 50};
    EXPECT_EQ(field.HitTest(&p), 2);
    // A hidden point is neither hit nor a neighbour; at equal x the lower y comes first.
    field.SetPointFlag(2, true);
    p = POINT{48, 50};
    // The hidden point would be 4 away and have priority. Without it the first point, 8 away,
    // beats the second at 12.
    EXPECT_EQ(field.HitTest(&p), 0);
    const PointFieldValue above{20, 40};
    field.AddPoint(1, &above, 0, 666.0f);
    // Direction 1 looks to the right and skips the new point 3, which has the same x of 20 as
    // point 0. To the left an equal x does count: point 1 leads to 3, and 3 leads to 0.
    EXPECT_EQ(field.FindNeighbour(0, 1), 1);
    EXPECT_EQ(field.FindNeighbour(3, 0), 0);
    EXPECT_EQ(field.FindNeighbour(3, 1), 1);
    EXPECT_EQ(field.FindNeighbour(1, 0), 3);
    // Nothing lies to the left of the first point, and a direction other than 0 and 1 finds
    // nothing at all.
    EXPECT_EQ(field.FindNeighbour(0, 0), -1);
    EXPECT_EQ(field.FindNeighbour(0, 2), -1);
    // A value stored out of range by SetValue reads back clamped.
    field.SetValue(500.0f, 1, 0);
    // SetValue was given 500, but GetPoint returns the end of the axis, 100.
    EXPECT_EQ(field.GetPoint(1).x, 100);
}

TEST_F(SkinnedDialogsTest, ALayeredPointFieldComposesItsStagesWithTheirOpacities) {
    Host host({Item("Static", 630, 20, 20, 100, 100, pw::SS_NOTIFY)});
    struct Painter : CIBK_PointFieldInterface {
        // The background covers 10 to 90 and the curve only the middle, 40 to 60. That leaves
        // three zones to check: the field's own colour, background alone, and both on top of each
        // other.
        void DrawBackground(HWND, pg::HDC dc) override { dc->FillSolidRect(10, 10, 80, 80, pg::RGB(0, 0, 200)); }
        void DrawCurve(HWND, pg::HDC dc) override { dc->FillSolidRect(40, 40, 20, 20, pg::RGB(200, 0, 0)); }
    } painter;
    CBK_PointField field(host.Handle(), nullptr, &painter);
    ASSERT_TRUE(field.SubclassDlgItem(630, host.Handle()));
    // Bit 0x1000 is the layered drawing this test is named after; without layers a stage has no
    // opacity of its own.
    field.AttachToWindow(field.Handle(), 0, 0x1000 | 0x2, -1);
    field.SetBackgroundColor(pg::RGB(0, 0, 0));
    field.SetStageAlpha(4, 128);  // the curve at half opacity
    pw::InvalidateRect(field.Handle(), nullptr, true);
    harness.Paint();
    EXPECT_EQ(harness.Pixel(field.Handle(), 20, 20), pg::RGB(0, 0, 200));
    // The curve at 128 of 255 over the background: red goes from 0 half way to 200 and blue from
    // 200 half way to 0, so both end near 100. The margin of 2 covers the rounding.
    const COLORREF mixed = harness.Pixel(field.Handle(), 50, 50);
    EXPECT_NEAR(pg::GetRValue(mixed), 100, 2);
    EXPECT_NEAR(pg::GetBValue(mixed), 100, 2);
    EXPECT_EQ(harness.Pixel(field.Handle(), 5, 5), pg::RGB(0, 0, 0));
}

TEST_F(SkinnedDialogsTest, TheNeedleMeterMapsDecibelsToItsSweepAndFallsBackByTheTimer) {
    Host host({Item("Static", 510, 10, 10, 100, 60)});
    CBK_PeakMeterCtrl needle;
    ASSERT_TRUE(needle.SubclassDlgItem(510, host.Handle()));
    needle.Setup(510, 100.0f, nullptr, nullptr, 0x10, RECT{0, 0, 100, 60}, 0, 50, 20, 10);
    // The level is taken in decibels below the full scale of 100: level 1 is -40 dB, at the left
    // stop, and 100 is 0 dB, at index 256. 17.78 is -15 dB and belongs to 128, but the needle
    // stays at 256 because only the timer lets it fall.
    struct Case {
        float level;
        int index;
    } cases[] = {{1.0f, 0}, {100.0f, 256}, {17.7827941f, 256}};
    for (const Case& c : cases) {
        needle.SetLevel(c.level, false, 0, true);
        harness.Paint();
        EXPECT_EQ(needle.NeedleIndex(), c.index) << c.level;  // never below the index reached
    }
    harness.Advance(50);
    // One tick of 50 ms takes the needle 5 steps down, 256 to 251.
    EXPECT_EQ(needle.NeedleIndex(), 251);
    // A little above -15 dB, so that a rounding error in the logarithm cannot give 127.
    needle.SetLevel(17.8f, false, 0, true);  // just above -15 dB
    // 30 ticks of 5 steps would go down by 150, more than the 123 from 251 to 128. The needle must
    // stop at the level and not fall past it.
    for (int i = 0; i < 30; ++i) harness.Advance(50);
    harness.Paint();
    EXPECT_EQ(needle.NeedleIndex(), 128);
}

TEST_F(SkinnedDialogsTest, LayoutSaveNamesControlsWithoutAnIdByTheirCount) {
    EditHost host({Item("Static", -1, 10, 10, 40, 20), Item("Static", -1, 10, 40, 40, 20), Item("Static", 220, 10, 70, 40, 20)});
    host.ApplySkin(0x01 | 58, pg::RGB(30, 34, 41), nullptr, nullptr, nullptr);
    CBK_LayoutEditor& editor = host.layoutEditor;
    // With this flag controls that were never moved are saved as well, and so are the dialog's own
    // units, which the earlier save left out.
    editor.Attach(&host, 300, kLayoutSaveAll);
    editor.SetFolder(dir.Path());
    editor.SetEditMode(true);
    ASSERT_EQ(editor.Entries().size(), 3u);
    editor.SaveLayout();
    const std::string ini = dir.File("editmode.ini");
    // The folder has no header or script, so no name can be found. The key is still written, with
    // an empty value.
    EXPECT_EQ(IniValue(ini, "DIALOG_300", "ID"), "");
    // The identifier -1 reads back as 65535 in 16 bits. Two controls share it, so a running number
    // in brackets keeps their keys apart; the control with an identifier of its own gets no
    // number.
    EXPECT_EQ(IniValue(ini, "DIALOG_300", "ctrl_65535(1).movewindow"), "10 10 50 30");
    EXPECT_EQ(IniValue(ini, "DIALOG_300", "ctrl_65535(2).movewindow"), "10 40 50 60");
    EXPECT_EQ(IniValue(ini, "DIALOG_300", "ctrl_220.movewindow"), "10 70 50 90");
    EXPECT_NE(IniValue(ini, "DIALOG_300", "dialogunits"), "<none>");
    // Zero pixels are zero dialog units; a negative coordinate converts like its magnitude.
    CBK_ResourceReader reader(dir.Path());
    const RECT du = reader.PixelsToDialogUnits(host.Handle(), RECT{-7, 0, 7, 0}, false);
    EXPECT_EQ(du.top, 0);
    EXPECT_GT(du.right, 0);
    // Equal magnitudes show that the rounding works on the absolute value. Rounding downwards
    // instead could make -7 one unit larger than 7.
    EXPECT_EQ(du.left, -du.right);
}
