// Skin files and skin bitmaps from a fixture folder of our own: rectangle and image
// syntax, offsets, the header kept byte for byte, the writer and reader agreeing,
// one load per file, search order, the BMP kinds, and bad input of both readers.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SkinTestSupport.h"
#include "ui/StringPathUtils.h"

namespace {
namespace pg = plat::gfx;
using skintest::SolidBmp;

// Feeds skin text to a window of ten small controls and compares the rectangles, image slots and
// flags that arrive there. The writing tests go the other way: a SkinWriter gathers the sections
// in its body, and the file is replaced only when the writer is closed. The round trip uses
// complete fixture windows instead of the ten controls. The image tests load bitmaps straight into
// SkinBitmap records, and error boxes are read from the fixture's message list. In this table,
// sections A to J belong to the ids 1 to 10, and each row must stay at the index equal to its id,
// because a test looks names up that way.
const SkinNameTable kTable[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},  {1, 1, "A", "", 0, "", "", 0, nullptr},
    {2, 1, "B", "", 0, "", "", 0, nullptr},  {3, 1, "C", "", 0, "", "", 0, nullptr},
    {4, 1, "D", "", 0, "", "", 0, nullptr},  {5, 1, "E", "", 0, "", "", 0, nullptr},
    {6, 1, "F", "", 0, "", "", 0, nullptr},  {7, 1, "G", "", 0, "", "", 0, nullptr},
    {8, 1, "H", "", 0, "", "", 0, nullptr},  {9, 1, "I", "", 0, "", "", 0, nullptr},
    {10, 1, "J", "", 0, "", "", 0, nullptr}, {0, 0, "", "", 0, "", "", 0, nullptr},
};

class SkinFile : public skintest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        root = SctrlCreateRoot(SK_WINDOWROOT, 300, 200);
        for (int i = 1; i <= 10; ++i) {
            // Control 1 is a slider because the norepeat key acts on sliders only; the others are
            // images. leaf[0] stays null so that the index equals the id.
            SctrlControl* c = SctrlAddChild(root, i == 1 ? SK_FADER : SK_IMAGE, 0, 0, 10, 10);
            SctrlSetIds(c, i, 0xffff, 0);
            leaf[i] = c;
        }
    }
    void TearDown() override {
        SctrlFreeControl(root);
        SkinTest::TearDown();
    }
    // The length is passed explicitly. The result is 1 when the text was read, even if it names
    // unknown sections or missing images, and 0 when it was refused.
    int32_t Parse(const std::string& text) {
        return ParseSkinText(root, kTable, text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
    }
    static pg::RECT Rect(const SctrlControl* c) { return pg::RECT{c->left, c->top, c->right, c->bottom}; }
    SctrlControl* root = nullptr;
    SctrlControl* leaf[11] = {};
};

TEST_F(SkinFile, RectanglesImagesAndOffsets) {
    ASSERT_TRUE(SolidBmp(dir.File("x.bmp"), 64, 32, 0x112233));
    // A plus sign marks a size, a bare number an edge: 10 with +30 and a plain 40 both give the
    // right edge 40. A bbox without a size takes that of the image source, so C becomes 30 x 40 at
    // (10, 20). An image with only an origin takes the control's size, so D reads from 32 to 32 +
    // 32 = 64. An x_offset set in one section stays in force for the next, moving F from 1 to 101,
    // until [Dialog] clears it for G.
    struct Case {
        const char* text;
        int which;
        pg::RECT rect;
        pg::RECT source;  // of slot 0 (0 when not asked)
    } cases[] = {
        {"[B]\nbbox=10, 20, +30, +40\n", 2, {10, 20, 40, 60}, {}},
        {"[B]\nbbox=10, 20, 40, 60\n", 2, {10, 20, 40, 60}, {}},
        {"[C]\nbitmap0=x.bmp,0,0,+30,+40\nbbox=10, 20\n", 3, {10, 20, 40, 60}, {0, 0, 30, 40}},
        {"[D]\nbbox=0,0,+32,+32\nbitmap0=x.bmp,32,0\n", 4, {0, 0, 32, 32}, {32, 0, 64, 32}},
        {"[E]\nbbox=1,1,+5,+5\nx_offset=100\n[F]\nbbox=1,1,+5,+5\n", 6, {101, 1, 106, 6}, {}},
        {"[E]\nx_offset=100\n[Dialog]\n[G]\nbbox=1,1,+5,+5\n", 7, {1, 1, 6, 6}, {}},
        {"[H]\nfoo=1\nbbox=2,3,+4,+5\n", 8, {2, 3, 6, 8}, {}},  // unknown keys are ignored
        {"[Nowhere]\nbbox=2,3,+4,+5\n[I]\nbbox=7,7,+1,+1\n", 9, {7, 7, 8, 8}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Parse(c.text), 1) << c.text;
        EXPECT_EQ(Rect(leaf[c.which]), c.rect) << c.text;
        // A right edge of 0 marks a case that doesn't ask for the source rectangle.
        if (c.source.right) {
            EXPECT_EQ(leaf[c.which]->source[0], c.source) << c.text;
        }
    }
    // A line over 99 characters is cut: its last number is lost and the size stays.
    std::string longLine = "[J]\nbbox=3,4,+10," + std::string(100, ' ') + "+10\n";
    // The size 12 x 13 differs from the +10 in the text, so the result shows which one was used: 3
    // + 12 = 15 and 4 + 13 = 17.
    SctrlSetSize(leaf[10], 12, 13);
    Parse(longLine);
    EXPECT_EQ(Rect(leaf[10]), (pg::RECT{3, 4, 15, 17}));
    // A text of 65535 bytes or more is not read.
    std::string big = "[J]\nbbox=50,50,+1,+1\n" + std::string(65535, ';');
    EXPECT_EQ(Parse(big), 0);
    // The position from the long line is still there, so nothing of the refused text was applied.
    EXPECT_EQ(leaf[10]->left, 3);
}

TEST_F(SkinFile, WriterWritesTheSourceAndColoursBack) {
    ASSERT_TRUE(SolidBmp(dir.File("x.bmp"), 64, 32, 0x112233));
    ASSERT_EQ(Parse("[D]\nbbox=0,0,+32,+32\nbitmap0=x.bmp,32,0\ntextcolorRGB=255,0,0\ntext=0\n"), 1);
    // Red sits in the low byte of the stored colour, so 255,0,0 becomes the plain number 255.
    EXPECT_EQ(leaf[4]->textColor, 255);
    SkinWriter w;
    bool missing = false;
    ASSERT_TRUE(OpenSkinForWriting(&w, "out.ini", &missing, dir.Path().c_str()));
    EXPECT_TRUE(missing);
    WriteSkinSection(leaf[4], &w, kTable, 0);
    // Only the origin is written. Reading it back still gives the full source, since the size is
    // then taken from the 32 x 32 bbox.
    EXPECT_NE(w.body.find("bitmap0=x.bmp,  32,   0\r\n"), std::string::npos) << w.body;
    EXPECT_NE(w.body.find("textcolorRGB=255,0,0\r\n"), std::string::npos) << w.body;
    EXPECT_NE(w.body.find("text=0\r\n"), std::string::npos) << w.body;
    EXPECT_NE(w.body.find("bbox=    0,   0,  32,  32\r\n"), std::string::npos) << w.body;
    // A slider's no-repeat flag is read from "norepeat" (a non-slider ignores the key);
    // like the other keys outside the written set it is kept by the skin's header only.
    ASSERT_EQ(Parse("[A]\nnorepeat=1\n[D]\nnorepeat=1\n"), 1);
    EXPECT_TRUE(leaf[1]->sliderFlags & SLF_NOREPEAT);
    EXPECT_FALSE(leaf[4]->sliderFlags & SLF_NOREPEAT);
    WriteSkinSection(leaf[1], &w, kTable, 0);
    EXPECT_EQ(w.body.find("norepeat"), std::string::npos) << w.body;
    // An explicit 0 has to clear the flag that the earlier text set on the same control.
    ASSERT_EQ(Parse("[A]\nnorepeat=0\n"), 1);
    EXPECT_FALSE(leaf[1]->sliderFlags & SLF_NOREPEAT);
}

TEST_F(SkinFile, SaveKeepsTheHeaderAndReadingBackRestoresEveryRectangle) {
    ASSERT_TRUE(WriteSkinFixture(dir.Path()));
    const std::string before = qortest::ReadWholeFile(dir.File(kFixtureSkinFile));
    // The 17 characters are the marker line with its line end, so the header compared below
    // includes the marker itself.
    const std::string header = before.substr(0, before.find("[END_OF_HEADER]\r\n") + 17);
    SkinFixtureWindow a;
    ASSERT_TRUE(a.Build(dir.Path(), false));
    // One change of each kind follows: a position, a size, a value box and an image source.
    // Without them a save that merely left the old text in place would pass as well.
    SctrlSetPosition(a.fader, a.fader->left + 7, a.fader->top + 3);
    SctrlSetSize(a.knob, 30, 28);
    a.valueKnob->vbY += 2;
    // Both edges move by one row, so the source keeps its height and only its origin changes.
    a.toggle->source[1].top += 1, a.toggle->source[1].bottom += 1;
    ASSERT_EQ(a.entry.onSaveSkin(&a.entry), 1);
    const std::string after = qortest::ReadWholeFile(dir.File(kFixtureSkinFile));
    EXPECT_EQ(after.compare(0, header.size(), header), 0);

    // The second window is built from the saved file alone, so any value that agrees with the
    // first one, which still holds the changes in memory, went through writer and reader.
    SkinFixtureWindow b;
    ASSERT_TRUE(b.Build(dir.Path(), false));
    SctrlControl* pairs[][2] = {{a.fader, b.fader}, {a.knob, b.knob}, {a.valueKnob, b.valueKnob},
                                {a.toggle, b.toggle}, {a.counter, b.counter}, {a.hfader, b.hfader},
                                {a.pad, b.pad}, {a.title, b.title}};
    for (auto& p : pairs) {
        EXPECT_EQ(Rect(p[0]), Rect(p[1])) << p[0]->groupId;
        for (int s = 0; s < 9; ++s) EXPECT_EQ(p[0]->source[s], p[1]->source[s]) << p[0]->groupId << " slot " << s;
        EXPECT_EQ(p[0]->vbX, p[1]->vbX);
        EXPECT_EQ(p[0]->vbY, p[1]->vbY);
        EXPECT_EQ(p[0]->vbW, p[1]->vbW);
        EXPECT_EQ(p[0]->vbH, p[1]->vbH);
    }
}

TEST_F(SkinFile, AFailedWriteLeavesTheSkinAsItWas) {
    ASSERT_TRUE(WriteSkinFixture(dir.Path()));
    const std::string before = qortest::ReadWholeFile(dir.File(kFixtureSkinFile));
    SkinWriter w;
    // It starts as true so that the check below proves the call really sets it.
    bool missing = true;
    ASSERT_TRUE(OpenSkinForWriting(&w, kFixtureSkinFile, &missing, dir.Path().c_str()));
    EXPECT_FALSE(missing);
    WriteSkinSection(root, &w, kTable, 0x4);
    // The new file cannot be made where it would go: the old one must survive whole.
    std::filesystem::create_directory(w.path + ".new" + std::to_string(getpid()));
    // The directory has the name the writer uses for its new file, process id included. If that
    // naming changes, this close succeeds and the test has to follow.
    EXPECT_FALSE(CloseSkinWriter(&w));
    EXPECT_EQ(qortest::ReadWholeFile(dir.File(kFixtureSkinFile)), before);
}

TEST_F(SkinFile, AFileNamedByTenControlsIsLoadedOnceAndTheFirstFolderWins) {
    // Same name, different colours: blue in the first folder and red in the second, so the pixels
    // tell which file was taken. y.bmp exists only in the second and proves that the search goes
    // on.
    ASSERT_TRUE(SolidBmp(dir.File("x.bmp"), 8, 8, 0x0000FF));
    std::filesystem::create_directories(dir.File("second"));
    ASSERT_TRUE(SolidBmp(dir.File("second/x.bmp"), 8, 8, 0xFF0000));
    ASSERT_TRUE(SolidBmp(dir.File("second/y.bmp"), 8, 8, 0x00FF00));
    std::string text;
    for (int i = 1; i <= 10; ++i) text += std::string("[") + kTable[i].sectionName + "]\nbitmap0=x.bmp\n";
    // A section may appear twice; this one adds slot 1 to B and leaves its slot 0 alone.
    text += "[B]\nbitmap1=y.bmp\n";
    // The search path is one string with the folders separated by semicolons, and it must be set
    // before the text is read, since that is when the images are looked up.
    SafeStrCopy(root->rf->store->path, (dir.Path() + ";" + dir.File("second")).c_str(), 260);
    ASSERT_EQ(Parse(text), 1);
    // Eleven image keys name two files, so the store holds two records and the ten controls share
    // one pointer.
    EXPECT_EQ(root->rf->store->count, 2);
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(leaf[i]->image[0], leaf[1]->image[0]);
    ASSERT_NE(leaf[1]->image[0], nullptr);
    const std::vector<uint8_t>& bits = leaf[1]->image[0]->dib.bits;
    ASSERT_GE(bits.size(), 3u);
    EXPECT_EQ(bits[0], 0xFF);  // blue: the first folder's file
    EXPECT_EQ(bits[2], 0x00);
    ASSERT_NE(leaf[2]->image[1], nullptr);  // found in the second folder
}

TEST_F(SkinFile, MissingImagesAreReportedOncePerStart) {
    // Both files are missing, but only the first gives a message. The text still counts as read,
    // and the slot stays null.
    ASSERT_EQ(Parse("[A]\nbitmap1=nothere.bmp\n[B]\nbitmap0=gone.bmp\n"), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Could not open nothere.bmp!");
    EXPECT_EQ(messages[0].title, "Fatal sctrl Error");
    EXPECT_EQ(leaf[1]->image[1], nullptr);
}

// ---- The BMP loader ----

std::string ReadBytes(const std::string& p) { return qortest::ReadWholeFile(p); }
// Writes the low byte first, as BMP headers store their numbers. The string must already reach at
// least 4 bytes past the offset; it is not extended.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST_F(SkinFile, EveryKindOfFixtureImageLoads) {
    ASSERT_TRUE(WriteSkinFixture(dir.Path()));
    struct Case {
        const char* file;
        int32_t w, h;
        int bits;
        uint32_t bottomLeftBgr;  // the colour of the bottom-left pixel
    } cases[] = {
        {"bg.bmp", 500, 240, 24, 0},
        {"fader_track.bmp", 30, 130, 8, 0},
        {"handle.bmp", 30, 30, 24, 0},
        {"buttons.bmp", 48, 40, 8, 0},  // RLE8
        {"solo.bmp", 48, 40, 24, 0},    // 12-byte core header
        {"pad.bmp", 60, 60, 4, 0},      // RLE4
    };
    for (const Case& c : cases) {
        SkinBitmap bm;
        ASSERT_EQ(LoadSkinBitmapFile(&bm, dir.File(c.file).c_str()), 1) << c.file;
        EXPECT_EQ(bm.kind, 1);
        EXPECT_EQ(bm.width, c.w) << c.file;
        EXPECT_EQ(bm.height, c.h) << c.file;
        EXPECT_EQ(bm.dib.header.biBitCount, c.bits) << c.file;
        // Rows are padded to 4 bytes: pad.bmp needs 30 bytes for 60 pixels of 4 bits, takes 32,
        // and so has 32 * 60 = 1920. The size also shows that run-length images are unpacked on
        // loading while keeping their bit depth.
        EXPECT_EQ(bm.dib.bits.size(), static_cast<size_t>(pg::DibStride(c.w, c.bits)) * c.h) << c.file;
        ReleaseSkinBitmap(&bm);
    }
    EXPECT_TRUE(messages.empty());
    // The run-length images decode to what the plain encoding gives.
    std::vector<uint32_t> pal = {0x000000, 0x404040, 0xC0C0C0};
    std::vector<uint8_t> idx(20 * 6);
    // The colour changes every three pixels. As 20 is no multiple of 3, runs are cut at row ends
    // and each row starts at another point of the pattern; at 4 bits a run also ends in the middle
    // of a byte.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint8_t>((i / 3) % 3);
    for (int bits : {8, 4}) {
        ASSERT_TRUE(WriteBmpIndexed(dir.File("plain.bmp"), 20, 6, bits, pal, idx, false));
        ASSERT_TRUE(WriteBmpIndexed(dir.File("rle.bmp"), 20, 6, bits, pal, idx, true));
        SkinBitmap a, b;
        ASSERT_EQ(LoadSkinBitmapFile(&a, dir.File("plain.bmp").c_str()), 1);
        ASSERT_EQ(LoadSkinBitmapFile(&b, dir.File("rle.bmp").c_str()), 1);
        EXPECT_EQ(a.dib.bits, b.dib.bits) << bits;
    }
}

TEST_F(SkinFile, BadImagesGiveTheMessageAndAnEmptyRecord) {
    ASSERT_TRUE(SolidBmp(dir.File("good.bmp"), 4, 4, 0x123456));
    std::vector<uint32_t> pal = {0, 0xFFFFFF};
    std::vector<uint8_t> idx(8 * 2, 1);
    ASSERT_TRUE(WriteBmpIndexed(dir.File("rle.bmp"), 8, 2, 8, pal, idx, true));
    const std::string good = ReadBytes(dir.File("good.bmp")), rle = ReadBytes(dir.File("rle.bmp"));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // The text is taken by value, so each case patches its own copy and the good file stays
    // intact. The offsets are those of the BMP format: 14 is the header size, 18 the width, 22 the
    // height and 46 the number of colours used.
    auto with = [](std::string s, size_t at, uint32_t v) {
        Put32(s, at, v);
        return s;
    };
    const char* illegitimate = "is not a Legitimate DIB File!";
    cases.push_back({"header size 64", with(good, 14, 64), illegitimate});
    cases.push_back({"width 0", with(good, 18, 0), illegitimate});
    cases.push_back({"height 0", with(good, 22, 0), illegitimate});
    // At 3 bytes a pixel the length of such a row no longer fits in 32 bits.
    cases.push_back({"huge width", with(good, 18, 0x7FFFFFFF), illegitimate});
    // A top-down height of INT32_MIN has no positive 32-bit height: refused, never negated.
    cases.push_back({"height INT32_MIN", with(good, 22, 0x80000000u), illegitimate});
    // This height can be negated, to 2147483647, but the file has nowhere near that many rows.
    cases.push_back({"huge top-down height", with(good, 22, 0x80000001u), illegitimate});
    // The 4 x 4 image needs 48 bytes of pixels, and 38 are left.
    cases.push_back({"cut pixels", good.substr(0, good.size() - 10), illegitimate});
    // Pixels of 8 bits can address 256 colours at most.
    cases.push_back({"colours beyond the table", with(rle, 46, 300), illegitimate});
    // Here the count itself is valid, but 256 entries take 1024 bytes after the headers, and the
    // cut leaves 6.
    cases.push_back({"table beyond the file", with(rle, 46, 256).substr(0, 60), illegitimate});
    // The byte to change is counted back from the end of the file, so its place depends on how
    // WriteBmpIndexed lays out the runs.
    std::string longRun = rle;
    longRun[rle.size() - 8] = static_cast<char>(200);  // a run of 200 in a row of 8
    cases.push_back({"run past a row", longRun, "Could not load RLE!"});
    cases.push_back({"empty", "", illegitimate});
    for (const Case& c : cases) {
        // Clearing first makes the count below mean exactly one message for each bad image.
        messages.clear();
        SkinBitmap bm;
        EXPECT_EQ(LoadSkinBitmapMemory(&bm, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), "bad.bmp"), 0)
            << c.name;
        // A loaded bitmap has kind 1, so 0 together with empty bits shows that a refused image
        // leaves nothing half filled.
        EXPECT_EQ(bm.kind, 0) << c.name;
        EXPECT_TRUE(bm.dib.bits.empty()) << c.name;
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_NE(messages[0].text.find(c.message), std::string::npos) << c.name << ": " << messages[0].text;
    }
    messages.clear();
    SkinBitmap missing;
    EXPECT_EQ(LoadSkinBitmapFile(&missing, dir.File("none.bmp").c_str()), 0);
    ASSERT_EQ(messages.size(), 1u);
    // Only the start of the text is compared, because the rest depends on the test's folder.
    EXPECT_EQ(messages[0].text.rfind("Can't open bitmapfile ", 0), 0u);
}

}  // namespace
