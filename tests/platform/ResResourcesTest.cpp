// The compiled resources: every definition parses, dialogs come out in dialog
// units with their controls, menus and accelerators are built, bitmaps written
// as pixel rows load, and errors name the file and line.
#include <gtest/gtest.h>

#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

// Each recorded error becomes a failure of its own through ADD_FAILURE, which does not end the
// test, so one run shows every bad definition instead of just the first.
TEST(ResResourcesTest, EveryCompiledResourceParses) {
    const auto& errors = plat::res::ResourceErrors();
    for (const auto& e : errors) ADD_FAILURE() << e;
    // A definition that was dropped without an error would pass the loop above, so a sample of
    // dialog ids is looked up as well.
    auto ids = plat::res::DialogResourceIds();
    for (int id : {690, 302, 133, 2132, 2193, 697, 652, 430, 716, 114, 146, 159, 2880})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "dialog " << id;
}

TEST(ResResourcesTest, DialogTemplatesKeepIdsStylesAndHiddenControls) {
    // The one template serves both dialogs: the second load replaces what the first one left in
    // it.
    DialogTemplate t;
    ASSERT_TRUE(plat::res::LoadDialogResource(690, &t));
    EXPECT_EQ(t.caption, "Progress");
    EXPECT_EQ(t.cx, 240);
    // Captures t by reference, so it searches whatever dialog t holds when it is called. The
    // pointer it returns leads into t.items and must not be kept across another load into t. An
    // unknown id gives null.
    auto find = [&](int id) -> const DialogItem* {
        for (auto& it : t.items)
            if (it.id == id) return &it;
        return nullptr;
    };
    // This check is fatal because the lines after it dereference the result.
    ASSERT_NE(find(3878), nullptr);
    EXPECT_EQ(find(3878)->className, WC_PROGRESS);
    EXPECT_TRUE(find(3878)->style & PBS_SMOOTH);
    EXPECT_EQ(find(4049)->text, "0 %");
    // From here on the same lambda searches dialog 2880. Ids need to be unique only within one
    // dialog.
    ASSERT_TRUE(plat::res::LoadDialogResource(2880, &t));
    // A hidden control still has its entry in items, with the flag set, so code that looks it up
    // by id keeps working.
    EXPECT_TRUE(find(633)->hidden);
    EXPECT_EQ(find(633)->imageId, 633);
    EXPECT_EQ(find(115)->className, WC_EDIT);
    EXPECT_TRUE(find(115)->style & ES_RIGHT);
}

// Parsed definitions go into the store that the Load functions read by id, and they stay there
// after the call. Ids used here therefore have to differ from those of the other tests in this
// program.
TEST(ResResourcesTest, ParsedDialogMenuAcceleratorBitmapAndCursor) {
    std::vector<std::string> errors;
    // The raw string passes backslashes on untouched, so it is the resource parser, not the C++
    // compiler, that turns \x22 into a quote and \t into a tab.
    ASSERT_TRUE(plat::res::ParseResourceText("test.rc", R"(
DIALOG 9001 "Test \x22quoted\x22" 0 0 100 50
  FONT 10 "Arial"
  combo 10 "" 5 5 60 80 dropdown sort
  CONTROL "Button" 11 "&Go" 5 25 40 14 0x1 disabled
END
MENU 9002
  POPUP "&File"
    ITEM 100 "&Open\tCtrl+O"
    SEPARATOR
    POPUP "Recent"
      ITEM 101 "One" checked
    END
  END
  ITEM 102 "Help" grayed
END
ACCELERATORS 9003
  "Ctrl+O" 100
  "F1" 102
END
BITMAP 9004 PIXELS 2 2
  PALETTE r FF0000 b 0000FF
  "rb"
  "br"
END
CURSOR 9005 SIZEWE
)", &errors));
    EXPECT_TRUE(errors.empty());
    DialogTemplate t;
    ASSERT_TRUE(plat::res::LoadDialogResource(9001, &t));
    EXPECT_EQ(t.caption, "Test \"quoted\"");
    EXPECT_EQ(t.pointSize, 10);
    EXPECT_EQ(t.fontFace, "Arial");
    // The combo kind is a number in the low two bits, not a set of flags: drop-down is 2 and
    // drop-down list is 3. Testing only bit 2 would accept both, so the whole field is compared.
    EXPECT_EQ(t.items[0].style & 3, CBS_DROPDOWN);
    EXPECT_TRUE(t.items[0].style & CBS_SORT);
    // The raw 0x1 from the CONTROL line supplies BS_DEFPUSHBUTTON and the word "disabled" adds
    // WS_DISABLED. Comparing with the full mask demands both bits, where a plain & would be
    // content with one.
    EXPECT_EQ(t.items[1].style & (BS_DEFPUSHBUTTON | WS_DISABLED), BS_DEFPUSHBUTTON | WS_DISABLED);
    HMENU m = plat::res::LoadMenuResource(9002);
    ASSERT_NE(m, nullptr);
    // Only the top level counts: the File popup and the Help item. The entries inside the popups
    // are not included.
    EXPECT_EQ(GetMenuItemCount(m), 2);
    HMENU file = GetSubMenu(m, 0);
    EXPECT_EQ(GetMenuString(file, 100, MF_BYCOMMAND), "&Open\tCtrl+O");
    // Item 101 sits two popups down, yet it is asked for from the menu bar, since a search by
    // command descends into submenus.
    EXPECT_EQ(GetMenuState(m, 101, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(GetMenuState(m, 102, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // Destroying the bar destroys its submenus too, so the handle in file is dead after this.
    DestroyMenu(m);
    auto accels = GetAcceleratorEntries(plat::res::LoadAcceleratorResource(9003));
    ASSERT_EQ(accels.size(), 2u);
    // The text "Ctrl+O" is split: the letter becomes the virtual key, which for letters equals the
    // upper-case character, and the prefix becomes the FCONTROL flag.
    EXPECT_EQ(accels[0].key, 'O');
    EXPECT_EQ(accels[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(accels[1].key, VK_F1);
    plat::gfx::HBITMAP b = plat::res::LoadResBitmap(9004);
    ASSERT_NE(b, nullptr);
    // Colours are written as red, green, blue, so FF0000 is pure red. The second row is the first
    // one reversed, so a bitmap loaded upside down would show blue at (0, 0).
    EXPECT_EQ(b->surface.GetColor(0, 0), plat::gfx::RGB(255, 0, 0));
    EXPECT_EQ(b->surface.GetColor(1, 0), plat::gfx::RGB(0, 0, 255));
    EXPECT_EQ(b, plat::res::LoadResBitmap(9004));  // kept, not reloaded
    Harness h;
    HCURSOR c = plat::res::LoadCursorResource(9005);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->shape, IDC_SIZEWE);
}

// Four definitions are broken in different ways, and a fifth repeats an id. The parser has to go
// on after each of them, so the good dialog 9104 in between must still load.
TEST(ResResourcesTest, ErrorsNameTheFileAndLineAndSkipTheDefinition) {
    std::vector<std::string> errors;
    EXPECT_FALSE(plat::res::ParseResourceText("bad.rc",
                                              "DIALOG 9100 \"A\" 0 0 10 10\n"
                                              "  slider 1 \"\" 0 0 1 1\n"
                                              "END\n"
                                              "DIALOG 9101 \"B\" 0 0 10 10\n"
                                              "  edit 5 \"\" 0 0 1 1 spinning\n"
                                              "  edit 5 \"\" 0 0 1 1\n"
                                              "END\n"
                                              "BITMAP 9102 PIXELS 2 1\n"
                                              "  PALETTE a 000000\n"
                                              "  \"ab\"\n"
                                              "END\n"
                                              "DIALOG 9103 \"C\" 0 0 10 10\n"
                                              "  edit 5 \"\" 0 0 1 1\n"
                                              "  edit 5 \"\" 0 0 1 1\n"
                                              "END\n"
                                              "DIALOG 9104 \"ok\" 0 0 10 10\n"
                                              "END\n"
                                              "DIALOG 9104 \"again\" 0 0 20 20\n"
                                              "END\n",
                                              &errors));
    // Exactly five also shows that the rest of a broken definition is skipped: after the bad flag
    // in dialog 9101 its second edit 5 adds no error of its own.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "bad.rc:2: unknown control kind 'slider'");
    EXPECT_EQ(errors[1], "bad.rc:5: unknown flag 'spinning' for Edit");
    // The palette defines only 'a', so the 'b' in the row is an error for a bitmap. In a cursor
    // such a character means a transparent pixel.
    EXPECT_NE(errors[2].find("not in the palette"), std::string::npos);
    EXPECT_NE(errors[3].find("used twice"), std::string::npos);
    EXPECT_EQ(errors[4], "bad.rc:19: dialog 9104 is defined twice");  // the first definition stays
    // With a null template only the return value matters, which makes the call a test for whether
    // the id exists.
    EXPECT_FALSE(plat::res::LoadDialogResource(9100, nullptr));
    EXPECT_FALSE(plat::res::LoadDialogResource(9103, nullptr));
    EXPECT_TRUE(plat::res::LoadDialogResource(9104, nullptr));  // later definitions still parse
}

// A drawn cursor: its pixels (characters outside the palette transparent) and hot spot
// come with the cursor; the shape stays for displays without drawings. Bad drawings
// are refused with the reason, and the program's drawn cursors are all well formed.
TEST(ResResourcesTest, DrawnCursorsCarryTheirPixelsAndHotSpot) {
    std::vector<std::string> errors;
    ASSERT_TRUE(plat::res::ParseResourceText("cursors.rc",
                                             "CURSOR 9200 SIZEWE PIXELS 3 2 HOTSPOT 2 1\n"
                                             "  PALETTE B 000000 W FFFFFF\n"
                                             "  \"BW.\"\n"
                                             "  \".WB\"\n"
                                             "END\n",
                                             &errors))
        << (errors.empty() ? "" : errors[0]);
    Harness h;
    HCURSOR c = plat::res::LoadCursorResource(9200);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->shape, IDC_SIZEWE);
    const CursorImage* image = GetCursorImage(9200);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->hotX, 2);
    EXPECT_EQ(image->hotY, 1);
    // Pixels run left to right, then top to bottom, with full alpha added to the palette colours.
    // "BW." gives opaque black, opaque white and 0; ".WB" gives 0, white and black. The hot spot
    // (2, 1) is the last of the six.
    EXPECT_EQ(image->argb, (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0u, 0u, 0xFFFFFFFFu, 0xFF000000u}));

    // Each text breaks one rule, and reason is a fragment its message must contain. Hot spots
    // count from 0, so x = 2 is already outside a drawing 2 pixels wide.
    struct Bad {
        const char* text;
        const char* reason;
    } bad[] = {
        {"CURSOR 9201 ARROW PIXELS 2 1 HOTSPOT 0 0\n  \"..\"\n  \"..\"\nEND\n", "rows do not match"},
        {"CURSOR 9202 ARROW PIXELS 2 1 HOTSPOT 0 0\n  \"...\"\nEND\n", "wrong width"},
        {"CURSOR 9203 ARROW PIXELS 2 1 HOTSPOT 2 0\n  \"..\"\nEND\n", "hot spot"},
        {"CURSOR 9204 ARROW PIXELS 2 1\n  \"..\"\nEND\n", "HOTSPOT"},
        {"CURSOR 9205 ARROW PIXELS 2 1 HOTSPOT 0 0\n  \"..\"\n", "without END"},
    };
    for (const Bad& b : bad) {
        // Emptied for each case so that errors[0] below belongs to this text and not to an earlier
        // one.
        errors.clear();
        EXPECT_FALSE(plat::res::ParseResourceText("bad.rc", b.text, &errors)) << b.text;
        ASSERT_FALSE(errors.empty()) << b.text;
        EXPECT_NE(errors[0].find(b.reason), std::string::npos) << errors[0];
    }
    for (int id : {456, 458, 459, 464, 465}) {
        HCURSOR own = plat::res::LoadCursorResource(id);
        ASSERT_NE(own, nullptr) << id;
        const CursorImage* drawn = GetCursorImage(id);
        ASSERT_NE(drawn, nullptr) << id;
        EXPECT_EQ(drawn->width, 16) << id;
        EXPECT_EQ(drawn->argb.size(), 256u) << id;
        // The row-by-row index of the hot spot: (3, 2), for example, would be pixel 2 * 16 + 3 =
        // 35. Transparent pixels are 0, so any other value means something is drawn there. The 16
        // is the width checked above, and 256 pixels make the height 16 too.
        EXPECT_NE(drawn->argb[static_cast<size_t>(drawn->hotY * 16 + drawn->hotX)], 0u) << id << ": the hot spot is drawn";
    }
}
