// The control library's bitmap and layer: loading (Windows and OS/2 headers,
// JPEG, refused extensions and damaged files), cutting and tiling, and the
// keyed, grey and blended drawings with the blend entry points present and absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "ui/controls/BKDCLayer.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

namespace pg = plat::gfx;

namespace {

// Appends the low 16 bits of v, low byte first as BMP files store numbers; higher bits are
// dropped. 0x4D42 therefore comes out as the bytes 0x42, 0x4D, the letters "BM".
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so the four bytes come out little-endian too: 54 is written as 36 00 00 00 in
// hexadecimal. Negative values cast to unsigned keep their two's-complement bytes, which is how a
// top-down height gets into the file.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The tests fill this by position, as in {4, 4, 24, false, 0, -8, 0}, so a new field belongs at
// the end and the order must not change.
struct BmpSpec {
    int32_t width = 2, height = 2;
    int bits = 24;
    bool core = false;         // OS/2 header of 12 bytes
    uint32_t colors = 0;       // biClrUsed (Windows header)
    int32_t sizeFieldDelta = 0;  // added to the honest file-size field
    int32_t dropTail = 0;        // bytes cut off the end of the file
};

// A BMP whose pixel (x, y) counted from the top is (10x, 20y, 30) as red, green, blue.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
    const int headerSize = s.core ? 12 : 40;
    // For 8 bits a colour count of 0 means the full table of 256, the same convention as in the
    // Windows header. At 24 bits there is no table unless colors asks for one.
    const int entries = s.bits == 8 ? (s.colors ? static_cast<int>(s.colors) : 256) : static_cast<int>(s.colors);
    const int tableBytes = entries * (s.core ? 3 : 4);
    // Rows are padded to whole 32-bit words. Nine pixels of 24 bits need 27 bytes: (216 + 31) / 32
    // = 7 words, so 28 bytes.
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    const int rows = s.height < 0 ? -s.height : s.height;
    // 14 is the size of the file header in front of either bitmap header. The 9 x 2 OS/2 picture
    // at 24 bits starts its pixels at 14 + 12 = 26 and ends at 26 + 56 = 82 bytes.
    const uint32_t offBits = 14 + headerSize + tableBytes;
    const uint32_t fileSize = offBits + stride * rows;
    std::vector<uint8_t> b;
    Put16(b, 0x4D42);
    // Only the stored number is changed by sizeFieldDelta; the data behind it stays complete.
    // dropTail does the reverse, shortening the data under an unchanged size field.
    Put32(b, fileSize + s.sizeFieldDelta);
    Put32(b, 0);
    Put32(b, offBits);
    // The OS/2 header holds width and height in 16 bits each, so a negative height for a top-down
    // picture belongs with the Windows header only.
    if (s.core) {
        Put32(b, 12);
        Put16(b, static_cast<uint32_t>(s.width));
        Put16(b, static_cast<uint32_t>(s.height));
        Put16(b, 1);
        Put16(b, static_cast<uint32_t>(s.bits));
    } else {
        Put32(b, 40);
        Put32(b, static_cast<uint32_t>(s.width));
        Put32(b, static_cast<uint32_t>(s.height));
        Put16(b, 1);
        Put16(b, static_cast<uint32_t>(s.bits));
        // Six more 32-bit fields bring the header to its 40 bytes: 16 written above and 24 here.
        // The fifth is the number of colours used, the rest stay 0, which includes "not
        // compressed".
        for (uint32_t v : {0u, 0u, 0u, 0u, s.colors, 0u}) Put32(b, v);
    }
    // Every entry differs in blue and green, so a wrong index or a wrong entry size shows up as a
    // wrong colour. Entry 3 is blue 252, green 3, red 1. Windows entries carry a fourth, unused
    // byte.
    for (int i = 0; i < entries; ++i) {
        b.push_back(static_cast<uint8_t>(255 - i));  // blue
        b.push_back(static_cast<uint8_t>(i));        // green
        b.push_back(static_cast<uint8_t>(i / 2));    // red
        if (!s.core) b.push_back(0);
    }
    for (int stored = 0; stored < rows; ++stored) {
        // A positive height means the bottom row is stored first: with two rows, stored row 0 is
        // picture row 1. A negative height stores the top row first, and both then describe the
        // same picture.
        const int y = s.height > 0 ? rows - 1 - stored : stored;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < s.width; ++x) {
            if (s.bits == 24) {
                // Pixels are stored as blue, green, red. Pixel (2, 1) becomes the bytes 30, 20,
                // 20.
                row[3 * x] = 30;
                row[3 * x + 1] = static_cast<uint8_t>(20 * y);
                row[3 * x + 2] = static_cast<uint8_t>(10 * x);
            } else if (s.bits == 8) {
                row[x] = static_cast<uint8_t>(x + y);
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    // The cut is limited to the file's own length, so a dropTail larger than the file empties it
    // instead of erasing before the beginning.
    b.erase(b.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), s.dropTail)), b.end());
    return b;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
    // before the caller loads the file. Binary mode keeps line-feed bytes unchanged on Windows.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// A 24-bit picture from rows of colours (top row first).
CBK_DIB Picture(const std::vector<std::vector<COLORREF>>& rows) {
    // The first row decides the width, so there must be at least one row and the others should
    // have the same length. Pixels are set as rectangles of one by one.
    CBK_DIB d;
    d.Create(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), 24, 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            d.FillRectColor(RECT{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x) + 1,
                                 static_cast<int32_t>(y) + 1},
                            rows[y][x]);
    return d;
}

// A memory drawing context over a surface of the given colour.
struct Target {
    // The surface is filled before the drawing starts, so whatever a drawing leaves alone still
    // reads back as c. At() looks at the surface itself and does not go through the drawing
    // context.
    Target(int w, int h, COLORREF c) : bitmap(w, h) {
        bitmap.surface.Fill(c);
        dc.SelectObject(&bitmap);
    }
    // Takes the bitmap out of the context while both still exist. Members are destroyed in reverse
    // order, dc before bitmap.
    ~Target() { dc.SelectObject(static_cast<pg::HBITMAP>(nullptr)); }
    COLORREF At(int x, int y) const { return bitmap.surface.GetColor(x, y); }
    pg::Bitmap bitmap;
    pg::DC dc;
};

class BKDibTest : public ::testing::Test {
protected:
    // The blend functions' availability is a process-wide switch, and the library remembers a
    // failed look-up until it is reset. Both are put back here and again in TearDown, because the
    // loops over {true, false} end with the functions switched off.
    void SetUp() override {
        ResetControlLibrary();
        pg::SetBlendFunctionsAvailable(true);
    }
    void TearDown() override {
        pg::SetBlendFunctionsAvailable(true);
        ResetControlLibrary();
    }
    qortest::ScratchDir dir;
};

}  // namespace

TEST_F(BKDibTest, LoadsWindowsAndOs2Headers) {
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    // Nine pixels wide, so that even the OS/2 file is longer than 54 bytes.
    const Case cases[] = {{"win24.bmp", {9, 2, 24, false}},
                          {"win8.bmp", {9, 2, 8, false}},
                          {"os2_24.bmp", {9, 2, 24, true}},
                          {"os2_8.bmp", {9, 2, 8, true}},
                          {"topdown.bmp", {9, -2, 24, false}}};
    // Each variant goes through a real file, and all of them must give the same size and the same
    // pixel at (2, 1), whichever header, row order or table entry size was used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.File(c.name), MakeBmp(c.spec));
        CBK_DIB d;
        ASSERT_TRUE(d.Load(dir.File(c.name).c_str()));
        EXPECT_EQ(d.Width(), 9);
        EXPECT_EQ(d.Rows(), 2);
        EXPECT_STREQ(d.Name(), dir.File(c.name).c_str());
        if (c.spec.bits == 24) {
            EXPECT_EQ(d.GetPixelColor(2, 1), pg::RGB(20, 20, 30));
            EXPECT_EQ(d.GetPixelColor(0, 0), pg::RGB(0, 0, 30));
        } else {
            // Index x + y through the colour table (3-byte entries for OS/2).
            EXPECT_EQ(d.GetPaletteCount(), 256);
            // Pixel (2, 1) holds index 3, and entry 3 of the table is red 3 / 2 = 1, green 3, blue
            // 255 - 3 = 252. Reading four bytes per OS/2 entry would give another colour.
            EXPECT_EQ(d.GetPixelColor(2, 1), pg::RGB(1, 3, 252));
        }
    }
}

TEST_F(BKDibTest, RefusesDamagedAndLyingBitmaps) {
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    // An honest 4 x 4 file at 24 bits has 54 + 48 = 102 bytes. The first case leaves 97 of them,
    // the second claims 94. The cut colour table keeps 1094 - 916 = 178 bytes, which end inside
    // the table. The last case is an OS/2 file of 26 + 4 = 30 bytes.
    const Case cases[] = {
        {"short pixel data", {4, 4, 24, false, 0, 0, 5}},
        {"size field below the pixels", {4, 4, 24, false, 0, -8, 0}},
        {"more than 256 colours", {4, 4, 8, false, 300, 0, 0}},
        {"zero width", {0, 4, 24, false}},
        {"zero height", {4, 0, 24, false}},
        {"absurd width", {40000, 1, 24, false}},
        {"truncated colour table", {4, 4, 8, false, 0, 0, 4 * 4 + 900}},
        {"shorter than 54 bytes", {1, 1, 24, true, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.File("bad.bmp"), MakeBmp(c.spec));
        CBK_DIB d;
        // The picture starts out filled, so that IsEmpty() below shows the failed load clearing it
        // and not merely leaving a new object as it was.
        d.Create(2, 2, 24, 0);
        EXPECT_EQ(d.Load(dir.File("bad.bmp").c_str()), 0);
        EXPECT_TRUE(d.IsEmpty());  // a failed .bmp load leaves the picture empty
    }
}

TEST_F(BKDibTest, ExtensionsDecideTheLoader) {
    const std::string jpg = dir.File("red.JPG");
    // Needs the ffmpeg program. Its output is not looked at; if no picture was written, the load
    // below fails. The upper-case extension is on purpose: the loader must be chosen regardless of
    // case.
    qortest::Shell("ffmpeg -v error -y -f lavfi -i color=c=0xC02020:s=8x6 -frames:v 1 '" + jpg + "' 2>&1");
    WriteFile(dir.File("pic.bmp"), MakeBmp({3, 2, 24, false}));
    CBK_DIB d;
    ASSERT_TRUE(d.Load(jpg.c_str()));
    EXPECT_EQ(d.Width(), 8);
    EXPECT_EQ(d.Rows(), 6);
    EXPECT_EQ(d.BitCount(), 24);
    COLORREF c = d.GetPixelColor(4, 3);
    // JPEG is lossy, so the channels may be off by up to 8.
    EXPECT_NEAR(pg::GetRValue(c), 0xC0, 8);
    EXPECT_NEAR(pg::GetGValue(c), 0x20, 8);
    // Other extensions fail and keep the picture; the name is stored anyway.
    for (const char* other : {"x.gif", "x.jpeg", "noextension"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(d.Load(dir.File(other).c_str()), 0);
        EXPECT_EQ(d.Width(), 8);
        EXPECT_STREQ(d.Name(), dir.File(other).c_str());
    }
    // A lying JPEG keeps the previous picture.
    WriteFile(dir.File("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'});
    // The bytes stop inside the first JPEG header. Unlike a failed .bmp load, which empties the
    // picture, this one leaves the 8 x 6 picture in place.
    EXPECT_EQ(d.Load(dir.File("broken.jpg").c_str()), 0);
    EXPECT_EQ(d.Width(), 8);
}

TEST_F(BKDibTest, CopyScaledTilesAndCrops) {
    const COLORREF a = pg::RGB(10, 0, 0), b = pg::RGB(20, 0, 0), c = pg::RGB(30, 0, 0), d = pg::RGB(40, 0, 0),
                   e = pg::RGB(50, 0, 0), f = pg::RGB(60, 0, 0);
    // The piece to copy is the 3 x 2 corner of six different colours; the column and row around it
    // repeat a. Taking one column too many would put a where b is expected at x = 4.
    CBK_DIB src = Picture({{a, b, c, a}, {d, e, f, a}, {a, a, a, a}});
    RECT r{0, 0, 3, 2};
    CBK_DIB tiled;
    // 7 and 5 are no multiples of 3 and 2, so the last tiles are cut: pixel (6, 4) repeats pixel
    // (0, 0) of the piece.
    ASSERT_TRUE(tiled.CopyScaled(&src, &r, 7, 5, 2 | 4));
    ASSERT_EQ(tiled.Width(), 7);
    ASSERT_EQ(tiled.Rows(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(tiled.GetPixelColor(x, y), src.GetPixelColor(x % 3, y % 2)) << x << "," << y;
    // Without flags the piece stands at the top left of black.
    CBK_DIB plain;
    ASSERT_TRUE(plain.CopyScaled(&src, &r, 5, 4, 0));
    EXPECT_EQ(plain.GetPixelColor(2, 1), f);
    EXPECT_EQ(plain.GetPixelColor(3, 0), pg::RGB(0, 0, 0));
    EXPECT_EQ(plain.GetPixelColor(0, 3), pg::RGB(0, 0, 0));
    // Stretching to a smaller size crops.
    CBK_DIB small;
    // The 3 x 2 piece is not shrunk into 2 x 1: the result is its first two pixels, a and b,
    // unchanged.
    ASSERT_TRUE(small.CopyScaled(&src, &r, 2, 1, 1));
    EXPECT_EQ(small.GetPixelColor(0, 0), a);
    EXPECT_EQ(small.GetPixelColor(1, 0), b);
    // CopyFrom: right edge equal to the width succeeds, one more fails.
    CBK_DIB part;
    // Right edges are exclusive. The source is 4 wide, so right = 4 still ends on its last column
    // and right = 5 reaches past it.
    RECT edge{1, 0, 4, 1}, past{1, 0, 5, 1};
    EXPECT_TRUE(part.CopyFrom(&src, &edge));
    EXPECT_FALSE(part.CopyFrom(&src, &past));
    // Pasting wraps positions.
    CBK_DIB dst;
    dst.Create(4, 3, 24, 0);
    RECT one{1, 1, 2, 2};
    CBK_DIB dot;
    dot.CopyFrom(&src, &one);
    // The target is 4 wide, so x = 4 wraps round to column 0. The pasted dot is source pixel (1,
    // 1), colour e.
    EXPECT_EQ(dot.PasteInto(&dst, 4, 0), 1);
    EXPECT_EQ(dst.GetPixelColor(0, 0), e);
}

TEST_F(BKDibTest, KeyedGreyAndBlendedPixelsWithAndWithoutBlendFunctions) {
    // near differs from key by 5 in red and 5 in blue. As a sum of squares that is 25 + 25 = 50,
    // the distance the tolerances below are chosen around.
    const COLORREF key = pg::RGB(255, 0, 255), near = pg::RGB(250, 0, 250), red = pg::RGB(200, 40, 10);
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "blend functions present" : "blend functions absent");
        // The reset has to come before the switch is used, otherwise the library would keep the
        // answer it remembered from the previous pass.
        ResetControlLibrary();
        pg::SetBlendFunctionsAvailable(present);
        EXPECT_EQ(GetTransparentBltProc() != nullptr, present);
        EXPECT_EQ(SetAlphaBlendEnabled(1), present ? 1 : -1);
        // The left column holds key above near, the right column is red twice, so each drawing is
        // judged by the same few pixels.
        CBK_DIB pic = Picture({{key, red}, {near, red}});
        const COLORREF under = pg::RGB(10, 100, 30);
        {
            Target t(4, 4, under);
            pic.DrawKeyed(&t.dc, 1, 1);
            EXPECT_EQ(t.At(1, 1), under);
            EXPECT_EQ(t.At(2, 1), red);
            EXPECT_EQ(t.At(1, 2), near);
        }
        {
            // Tolerance 0: exactly the key is transparent on both paths.
            Target t(4, 4, under);
            // Drawn from a copy, because the fast path can overwrite pixels of the picture it
            // draws and pic is needed unchanged further down.
            CBK_DIB copy = pic;
            copy.DrawTransparent(&t.dc, 0, 0, key, 0, false);
            EXPECT_EQ(t.At(0, 0), under);
            EXPECT_EQ(t.At(0, 1), near);
            EXPECT_EQ(t.At(1, 1), red);
        }
        {
            // A tolerance above the near pixel's distance (50) hides it too.
            Target t(4, 4, under);
            CBK_DIB copy = pic;
            copy.DrawTransparent(&t.dc, 0, 0, key, 51, false);
            EXPECT_EQ(t.At(0, 1), under);
            EXPECT_EQ(t.At(1, 0), red);
            // Only the fast path rewrites the picture's own pixels.
            EXPECT_EQ(copy.GetPixelColor(0, 1), present ? key : near);
        }
        {
            Target t(4, 4, under);
            pic.DrawGrey(&t.dc, 0, 0, -1.0f);
            // The grey is the plain average, 250 / 3 = 83. Strength -1 draws pure grey, +1 the
            // average of colour and grey: red (200 + 83) / 2 = 141, green 61, blue 46.
            const int g = (200 + 40 + 10) / 3;
            EXPECT_EQ(t.At(1, 0), pg::RGB(g, g, g));
            Target t2(4, 4, under);
            pic.DrawGrey(&t2.dc, 0, 0, 1.0f);
            EXPECT_EQ(t2.At(1, 0), pg::RGB((200 + g) / 2, (40 + g) / 2, (10 + g) / 2));
        }
        {
            Target t(4, 4, under);
            pic.DrawBlended(&t.dc, 0, 0, key, 128);
            // The weights 128 and 127 are divided by 256 and truncated: red (128 * 200 + 127 * 10)
            // / 256 = 104, green 69, blue 19. Both drawing paths must hit these numbers exactly.
            auto mix = [](int s, int d) { return (128 * s + 127 * d) / 256; };
            EXPECT_EQ(t.At(1, 0), pg::RGB(mix(200, 10), mix(40, 100), mix(10, 30)));
            EXPECT_EQ(t.At(0, 0), under);
            Target full(4, 4, under);
            pic.DrawBlended(&full.dc, 0, 0, key, 255);
            // Full opacity must give the source colour itself; the formula above with weights 255
            // and 0 would give 199 instead of 200. The near pixel is drawn as well, so only the
            // exact key is left out.
            EXPECT_EQ(full.At(1, 0), red);
            EXPECT_EQ(full.At(0, 1), near);
        }
    }
}

TEST_F(BKDibTest, LayersMergeByCopyBlendAndKey) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "blend functions present" : "blend functions absent");
        ResetControlLibrary();
        pg::SetBlendFunctionsAvailable(present);
        Target screen(8, 8, pg::RGB(0, 0, 0));
        CBK_DIB a = Picture({{pg::RGB(100, 100, 100), pg::RGB(100, 100, 100)}, {pg::RGB(100, 100, 100), pg::RGB(100, 100, 100)}});
        CBK_DIB b = Picture({{pg::RGB(200, 0, 0), pg::RGB(255, 0, 255)}, {pg::RGB(200, 0, 0), pg::RGB(200, 0, 0)}});
        // b carries opacity 128 and covers the base exactly. Red goes from 100 half way to 200, so
        // 150, and green half way to 0, so 50. The margin of 1 allows the two blend paths to round
        // differently.
        CBKDCLayer base(&screen.dc, a, 255), top(&screen.dc, b, 128);
        ASSERT_TRUE(base.valid);
        base.BlendLayer(top);
        const COLORREF mixed = base.memoryDC->GetPixel(0, 0);
        EXPECT_NEAR(pg::GetRValue(mixed), 150, 1);
        EXPECT_NEAR(pg::GetGValue(mixed), 50, 1);
        // A placed layer merges keyed only with both blend functions.
        const COLORREF g = pg::RGB(100, 100, 100);
        CBK_DIB wide = Picture({{g, g, g, g}, {g, g, g, g}, {g, g, g, g}, {g, g, g, g}});
        CBKDCLayer under(&screen.dc, wide, 255), placed(&screen.dc, b, 128);
        // Moved one column right, the key pixel of b lands on (2, 0) and its red pixel on (1, 0).
        // Without the blend functions (1, 0) keeps its grey.
        placed.x = 1;
        under.BlendLayer(placed);
        EXPECT_EQ(under.memoryDC->GetPixel(2, 0), pg::RGB(100, 100, 100));  // the key stays transparent
        EXPECT_EQ(under.memoryDC->GetPixel(1, 0) != pg::RGB(100, 100, 100), present);
        EXPECT_TRUE(under.CopyToDC(&screen.dc, RECT{0, 0, 2, 2}));
        // The placed layer starts at column 1, so column 0 still has the colour of the lower
        // layer.
        EXPECT_EQ(screen.At(0, 0), pg::RGB(100, 100, 100));
        // Releasing twice, and copies of invalid layers.
        under.Release();
        under.Release();
        // Copying a released layer must give an invalid layer, not one that refers to the
        // resources already given back.
        CBKDCLayer copy(under);
        EXPECT_FALSE(copy.valid);
    }
}
