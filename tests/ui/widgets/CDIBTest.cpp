// The older controls' bitmap: a 2-colour core-header file, packed bitmaps whose
// claims exceed their block, keyed and halved pixels, and a picture fitted into a
// box with its ratio kept.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"
#include "ui/widgets/CDIB.h"

namespace pg = plat::gfx;

namespace {

void Put16(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

TEST(CDIBTest, TwoColourCoreHeaderFileLoadsItsTableAndPixels) {
    qortest::ScratchDir dir;
    // 38 x 16, 1 bit, OS/2 core header, colour triples red and blue. 38 pixels take
    // 5 bytes, padded to 8: a width that is no multiple of 8 must keep the last byte.
    std::vector<uint8_t> f = {'B', 'M'};
    const uint32_t offBits = 14 + 12 + 6;
    Put32(&f, offBits + 16 * 8);
    Put32(&f, 0);
    Put32(&f, offBits);
    Put32(&f, 12);
    Put16(&f, 38);
    Put16(&f, 16);
    Put16(&f, 1);
    Put16(&f, 1);
    for (uint8_t v : {0, 0, 255, 255, 0, 0}) f.push_back(v);  // BGR triples: red, blue
    for (int r = 0; r < 16; ++r)
        for (uint8_t v : {0xF0, 0, 0, 0, 0x0C, 0, 0, 0}) f.push_back(v);  // blue at 0-3 and 36-37
    const std::string path = dir.File("core.bmp");
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
    CDIB d;
    ASSERT_EQ(d.Load(path.c_str()), 1);
    EXPECT_EQ(d.GetWidth(), 38);
    EXPECT_EQ(d.GetColorCount(), 2);
    EXPECT_EQ(d.ColorTable()[0].rgbRed, 255);
    EXPECT_EQ(d.ColorTable()[1].rgbBlue, 255);
    pg::Surface s(40, 16);
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    d.Draw(&dc, 0, 0);
    for (int y : {0, 15})
        for (int x = 0; x < 38; ++x)
            EXPECT_EQ(s.Row(y)[x] & 0xFFFFFFu, (x < 4 || x >= 36) ? 0x0000FFu : 0xFF0000u) << x << "," << y;
}

TEST(CDIBTest, AFileWhoseSizesExceedItsDataIsRefused) {
    qortest::ScratchDir dir;
    // A 4 x 4 24-bit file; each case lies in one field of its headers.
    auto make = [](uint32_t offBits, int32_t height, uint16_t bits, uint32_t colours, size_t rowBytes) {
        std::vector<uint8_t> f = {'B', 'M'};
        Put32(&f, static_cast<uint32_t>(54 + rowBytes));
        Put32(&f, 0);
        Put32(&f, offBits);
        Put32(&f, 40);
        Put32(&f, 4);
        Put32(&f, static_cast<uint32_t>(height));
        Put16(&f, 1);
        Put16(&f, bits);
        for (uint32_t v : {0u, 0u, 0u, 0u, colours, 0u}) Put32(&f, v);
        f.resize(f.size() + rowBytes, 0x55);
        return f;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"whole", make(54, 4, 24, 0, 48), true},
        {"rows past the end", make(54, 1000, 24, 0, 48), false},
        {"bits past the end", make(5000, 4, 24, 0, 48), false},
        {"more colours than a table", make(54, 4, 8, 100000, 48), false},
        {"a colour table past the end", make(54, 4, 8, 256, 48), false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("case.bmp");
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
        std::fclose(out);
        CDIB d;
        ASSERT_TRUE(d.CreateBitmap(2, 3, 3));
        EXPECT_EQ(d.Load(path.c_str()), c.loads ? 1 : 0) << c.what;
        EXPECT_EQ(d.GetWidth(), c.loads ? 4 : 2) << c.what;  // a refused file leaves the bitmap alone
    }
}

TEST(CDIBTest, PackedBitmapsAreCheckedAgainstTheirBlock) {
    std::vector<uint8_t> p(40 + 4 * 4, 0);
    pg::BITMAPINFOHEADER h;
    h.biWidth = 4;
    h.biHeight = 4;
    h.biBitCount = 24;
    std::memcpy(p.data(), &h, 40);
    p.resize(40 + 16 * 3, 0x80);
    CDIB d;
    EXPECT_TRUE(d.CreateFromPacked(p.data(), p.size()));
    EXPECT_EQ(d.GetWidth(), 4);
    // More colours than a table holds; rows past the block's end.
    h.biBitCount = 8;
    h.biClrUsed = 100000;
    std::memcpy(p.data(), &h, 40);
    EXPECT_FALSE(d.CreateFromPacked(p.data(), p.size()));
    h.biClrUsed = 0;
    h.biBitCount = 24;
    h.biHeight = 1000;
    std::memcpy(p.data(), &h, 40);
    EXPECT_FALSE(d.CreateFromPacked(p.data(), p.size()));
    EXPECT_EQ(d.GetHeight(), 4);  // unchanged
}

TEST(CDIBTest, HalvedAndKeyedPixels) {
    CDIB d;
    ASSERT_TRUE(d.CreateBitmap(2, 1, 3));
    uint8_t* row = d.GetRow(0);
    row[0] = row[1] = row[2] = 0x80;            // 0x808080
    row[3] = 0xFF, row[4] = 0x00, row[5] = 0xFF;  // magenta
    pg::Surface s(2, 1, pg::RGB(1, 2, 3));
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    d.DrawKeyedAlpha(&dc, 0, 0, 255);
    EXPECT_EQ(s.GetColor(0, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(s.GetColor(1, 0) & 0xFFFFFF, static_cast<uint32_t>(pg::RGB(1, 2, 3)));  // left out
    d.ChangeColors(2, 0, 0);
    EXPECT_EQ(pg::RGB(row[2], row[1], row[0]), pg::RGB(0x40, 0x40, 0x40));
}

TEST(CDIBTest, PictureKeepsItsRatioInABox) {
    const pg::RECT r = FitPictureInto(720, 576, pg::RECT{0, 0, 1000, 400});
    EXPECT_EQ(r.left, 250);
    EXPECT_EQ(r.right, 750);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 400);
}

}  // namespace
