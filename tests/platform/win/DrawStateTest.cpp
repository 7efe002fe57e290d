// Icons at a size and DrawState: scaling keeps the transparent key, disabled
// images are embossed, prefix text hides its '&'.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Drops the top byte, so a stored pixel compares equal to a plain RGB value.
pg::COLORREF At(const pg::Surface& s, int x, int y) { return s.GetColor(x, y) & 0xFFFFFF; }

void DefineIcon() {
    std::vector<std::string> errors;
    // A failed assertion leaves only this helper; the caller runs on and stops at its own check
    // that the icon loaded.
    ASSERT_TRUE(plat::res::ParseResourceText("drawstate-test.rc",
                                             "ICON 7993 PIXELS 2 2\n"
                                             "  PALETTE b 0000FF . FF00FF\n"
                                             "  \"b.\"\n"
                                             "  \".b\"\n"
                                             "END\n",
                                             &errors));
    ASSERT_TRUE(errors.empty());
}

}  // namespace

TEST(DrawState, IconsLoadAtASizeAndDrawKeyedOrEmbossed) {
    DefineIcon();
    EXPECT_EQ(pw::LoadImage(7994, pw::IMAGE_ICON, 4, 4, pw::LR_DEFAULTCOLOR), nullptr);
    pw::HICON icon = pw::LoadImage(7993, pw::IMAGE_ICON, 4, 4, pw::LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->surface.Width(), 4);
    ASSERT_EQ(icon->surface.Height(), 4);
    // Each source pixel becomes a 2 x 2 block: (1, 1) is the last pixel of the blue block, (2, 1)
    // lies in the keyed one beside it.
    EXPECT_EQ(At(icon->surface, 1, 1), pg::RGB(0, 0, 255));
    EXPECT_EQ(At(icon->surface, 2, 1), pw::kIconTransparent);

    pg::Surface s(10, 10, pg::RGB(10, 20, 30));
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    ASSERT_TRUE(pw::DrawState(&dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(icon), 0, 2, 2, 0, 0, pw::DST_ICON));
    EXPECT_EQ(At(s, 2, 2), pg::RGB(0, 0, 255));
    EXPECT_EQ(At(s, 4, 2), pg::RGB(10, 20, 30));  // transparent

    s.Fill(pg::RGB(10, 20, 30));
    ASSERT_TRUE(pw::DrawState(&dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(icon), 0, 2, 2, 0, 0,
                              pw::DST_ICON | pw::DSS_DISABLED));
    // The dark copy starts at (2, 2), the light one at (3, 3). Both cover (4, 4), as icon pixels
    // (2, 2) and (1, 1), so dark there shows that it is painted over the light. Only the light
    // copy reaches (6, 6), with its pixel (3, 3).
    EXPECT_EQ(At(s, 2, 2), pg::GetSysColor(pg::COLOR_BTNSHADOW));
    EXPECT_EQ(At(s, 4, 4), pg::GetSysColor(pg::COLOR_BTNSHADOW));
    EXPECT_EQ(At(s, 6, 6), 0xFFFFFFu);  // the light copy one pixel down and right
    EXPECT_EQ(At(s, 4, 2), pg::RGB(10, 20, 30));
    pg::DeleteObject(icon);
}

TEST(DrawState, PrefixTextDrawsTheTextWithoutItsAmpersand) {
    // Gives the x of the rightmost inked pixel, or -1 if nothing was drawn. Every text starts at x
    // = 2, so these values compare as widths do.
    auto inkWidth = [](const char* text, pw::UINT kind) {
        pg::Surface s(120, 30, 0xFFFFFF);
        pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
        dc.SetTextColor(0);
        EXPECT_TRUE(pw::DrawState(&dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(text), 0, 2, 2, 0, 0, kind));
        int right = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (At(s, x, y) != 0xFFFFFFu) right = std::max(right, x);
        return right;
    };
    EXPECT_EQ(inkWidth("a&&b", pw::DST_PREFIXTEXT), inkWidth("a&b", pw::DST_TEXT));
    EXPECT_LT(inkWidth("ab", pw::DST_PREFIXTEXT), inkWidth("a&b", pw::DST_TEXT));
    // Without this check, prefix text that drew nothing would give -1 and still pass the
    // comparison above.
    EXPECT_GT(inkWidth("ab", pw::DST_PREFIXTEXT), 2);
}
