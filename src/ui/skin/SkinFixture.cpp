// The fixture skin and the window built from it.
#include "ui/skin/SkinFixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/gfx/Image.h"
#include "platform/os/files/File.h"
#include "platform/win/windows/Window.h"
#include "ui/StringPathUtils.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

// Writes a small skin folder from code, builds a window from it through LoadSkinText, and can
// render that window to PNG files. This table ties the parts together: Build gives each control an
// id from it, the skin text names its sections by the strings in it, and OnSave hands it to
// WriteSkinSection. A new control therefore needs a row here, a section in the text and an add
// call in Build. The table travels as a bare pointer without a count, so keep the first and last
// rows in their places.
const SkinNameTable kFixtureTable[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},
    {kFixFader, 1, "FIXTURE_FADER", "Volume", 0, "Vol", "dB", 0, nullptr},
    {kFixKnob, 1, "FIXTURE_KNOB", "Pan", 0, "Pan", "", 0, nullptr},
    {kFixHFader, 1, "FIXTURE_HFADER", "Balance", 0, "Bal", "", 0, nullptr},
    {kFixToggle, 1, "FIXTURE_TOGGLE", "Mute", 0, "Mute", "", 0, nullptr},
    {kFixCounter, 1, "FIXTURE_COUNTER", "Solo", 0, "Solo", "", 0, nullptr},
    {kFixTitle, 1, "FIXTURE_TITLE", "", 0, "", "", 0, nullptr},
    {kFixScroll, 1, "FIXTURE_SCROLL", "Strips", 0, "", "", 0, nullptr},
    {kFixPad, 1, "FIXTURE_PAD", "Surround", 0, "", "", 0, nullptr},
    {kFixValueKnob, 2, "FIXTURE_SEND", "Send", 0, "Send", "", 0, nullptr},
    {0, 0, "", "", 0, "", "", 0, nullptr},
};

namespace {
// The change and save callbacks receive a control or a window but no fixture, so they find their
// counters through this pointer. It is not owning: Build sets it and Destroy clears it.
SkinFixtureWindow* g_Current = nullptr;

// Appends the low 16 bits, low byte first, whatever the byte order of the host; 0x1234 becomes 34
// 12. Higher bits are dropped.
void Le16(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>((v >> 8) & 0xFF); }
void Le32(std::string& s, uint32_t v) { Le16(s, v & 0xFFFF), Le16(s, v >> 16); }

// A short write counts as failure, and so does a failing Close, which is only reached after all
// bytes went out. An existing file is replaced.
bool WriteAll(const std::string& path, const std::string& bytes) {
    plat::os::File f;
    return f.Open(path, plat::os::OpenMode::CreateAlways) &&
           f.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size()) && f.Close();
}

// The 14 bytes in front of every bitmap. pixelOffset counts from the start of the file, so callers
// must add up all headers and the palette before calling.
std::string FileHeader(uint32_t fileSize, uint32_t pixelOffset) {
    std::string s = "BM";
    Le32(s, fileSize);
    Le32(s, 0);
    Le32(s, pixelOffset);
    return s;
}

// The 40-byte header. A positive height means that rows are stored bottom-up, which is why the
// writers here loop from h - 1 down to 0. The palette count is written out, so a palette may be
// shorter than the bit depth allows.
std::string InfoHeader(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t imageSize, uint32_t colors) {
    std::string s;
    Le32(s, 40);
    Le32(s, static_cast<uint32_t>(w));
    Le32(s, static_cast<uint32_t>(h));
    Le16(s, 1);
    Le16(s, static_cast<uint32_t>(bits));
    Le32(s, compression);
    Le32(s, imageSize);
    Le32(s, 2835);
    Le32(s, 2835);
    Le32(s, colors);
    Le32(s, 0);
    return s;
}

uint32_t Rgb(int r, int g, int b) { return (static_cast<uint32_t>(r) << 16) | (g << 8) | b; }
// Blends each channel on its own, from a at t = 0 to b at t = 1; adding 0.5 rounds to nearest.
// Halfway down the background, red 58 and 28 give 43. Keep t within 0 to 1, or a channel can spill
// into its neighbour.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int s) {
        return static_cast<int>(((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t + 0.5) << s;
    };
    return static_cast<uint32_t>(ch(16) | ch(8) | ch(0));
}

// Run-length rows (bottom-up) of 8- or 4-bit indexes: runs of equal pixels.
std::string EncodeRle(int32_t w, int32_t h, int bits, const std::vector<uint8_t>& idx) {
    std::string s;
    for (int32_t y = h - 1; y >= 0; --y) {
        int32_t x = 0;
        while (x < w) {
            // The run starts at one because a count of zero is the escape that introduces the end
            // marks. It stops at 255, the most a count byte holds; a longer run continues as a new
            // pair. Row 1 of the button image encodes as 1 x 3, 46 x 1, 1 x 3.
            int32_t n = 1;
            const uint8_t v = idx[static_cast<size_t>(y) * w + x];
            while (x + n < w && n < 255 && idx[static_cast<size_t>(y) * w + x + n] == v) ++n;
            s += static_cast<char>(n);
            // With 4 bits the count is still in pixels, and the byte holds two alternating
            // indexes, so the same index goes into both halves: 2 becomes 0x22.
            s += static_cast<char>(bits == 8 ? v : (v << 4) | v);
            x += n;
        }
        s += '\0', s += '\0';  // end of line
    }
    s += '\0', s += '\1';  // end of bitmap
    return s;
}
}  // namespace

// Pixels come in as 0xRRGGBB, top row first, and leave as blue, green, red, bottom row first. px
// must hold at least w * h entries. The core form stores width and height in 16 bits each, so it
// suits small images only.
bool WriteBmp24(const std::string& path, int32_t w, int32_t h, const std::vector<uint32_t>& px, bool core) {
    // Rows are padded to a multiple of four bytes: 30 pixels take 90 bytes and get 2 more, while
    // 500 pixels take 1500 and need none.
    const int32_t stride = (w * 3 + 3) & ~3;
    std::string pixels;
    for (int32_t y = h - 1; y >= 0; --y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = px[static_cast<size_t>(y) * w + x];
            pixels += static_cast<char>(p & 0xFF), pixels += static_cast<char>((p >> 8) & 0xFF),
                pixels += static_cast<char>((p >> 16) & 0xFF);
        }
        pixels.append(static_cast<size_t>(stride - w * 3), '\0');
    }
    std::string header;
    if (core) {
        Le32(header, 12);
        Le16(header, static_cast<uint32_t>(w));
        Le16(header, static_cast<uint32_t>(h));
        Le16(header, 1);
        Le16(header, 24);
    } else {
        header = InfoHeader(w, h, 24, 0, static_cast<uint32_t>(pixels.size()), 0);
    }
    // The pixels follow the headers directly: at byte 54 with the 40-byte header, at 26 with the
    // 12-byte one.
    const uint32_t offset = static_cast<uint32_t>(14 + header.size());
    return WriteAll(path, FileHeader(offset + static_cast<uint32_t>(pixels.size()), offset) + header + pixels);
}

// Takes one index per byte, top row first, and packs it for 8 or 4 bits. Indexes must lie inside
// the palette, and below 16 for 4 bits, since a larger value would run into the neighbouring
// pixel.
bool WriteBmpIndexed(const std::string& path, int32_t w, int32_t h, int bits, const std::vector<uint32_t>& palette,
                     const std::vector<uint8_t>& idx, bool rle) {
    std::string pixels;
    if (rle) {
        pixels = EncodeRle(w, h, bits, idx);
    } else {
        // Rounds the row up to whole 32-bit units. A row of 30 pixels at 8 bits takes 32 bytes, as
        // does one of 60 pixels at 4 bits, which fills only 30 of them.
        const int32_t stride = ((w * bits + 31) / 32) * 4;
        for (int32_t y = h - 1; y >= 0; --y) {
            std::string row(static_cast<size_t>(stride), '\0');
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = idx[static_cast<size_t>(y) * w + x];
                // At 4 bits the even pixel goes into the high half of the byte and the odd one
                // into the low half; the OR relies on the row starting out zeroed.
                if (bits == 8) row[x] = static_cast<char>(v);
                else row[x / 2] = static_cast<char>(row[x / 2] | ((x & 1) ? v : v << 4));
            }
            pixels += row;
        }
    }
    std::string table;
    // A palette entry is blue, green, red and a zero byte, which is what 0xRRGGBB gives when
    // written low byte first.
    for (uint32_t c : palette) Le32(table, c & 0xFFFFFF);
    const std::string header = InfoHeader(w, h, bits, rle ? (bits == 8 ? 1u : 2u) : 0u,
                                          static_cast<uint32_t>(pixels.size()), static_cast<uint32_t>(palette.size()));
    const uint32_t offset = static_cast<uint32_t>(14 + header.size() + table.size());
    return WriteAll(path, FileHeader(offset + static_cast<uint32_t>(pixels.size()), offset) + header + table + pixels);
}

// Each image uses a different bitmap form, so loading the skin exercises the decoder on 24-bit,
// indexed, run-length and core-header files. A failed write does not stop the rest; it only turns
// the result false. A folder that could not be created shows up the same way, through the writes
// into it.
bool WriteSkinFixture(const std::string& folderIn) {
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool ok = true;
    // Background: a dark vertical gradient with two lighter panels (24 bits).
    {
        const int32_t w = 500, h = 240;
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t c = Mix(Rgb(58, 64, 78), Rgb(28, 30, 38), y / double(h));
                // The panels lie under the controls: the fader at x 20 to 50 falls in the first,
                // and the knobs, buttons and pad in the second. Move them together with the bbox
                // lines below.
                if (x >= 10 && x < 60 && y >= 24 && y < 186) c = Mix(c, Rgb(90, 96, 112), 0.5);
                if (x >= 66 && x < 490 && y >= 24 && y < 186) c = Mix(c, Rgb(76, 82, 98), 0.5);
                px[static_cast<size_t>(y) * w + x] = c;
            }
        ok &= WriteBmp24(folder + "bg.bmp", w, h, px);
    }
    // Fader track: 8 bits with a palette of greys, a slot in the middle.
    {
        const int32_t w = 30, h = 130;
        std::vector<uint32_t> pal;
        for (int i = 0; i < 16; ++i) pal.push_back(Rgb(i * 12, i * 12, i * 14));
        std::vector<uint8_t> idx(static_cast<size_t>(w) * h, 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (x >= 13 && x < 17 && y >= 6 && y < h - 6) idx[static_cast<size_t>(y) * w + x] = 1;
                // Ten tick marks, at y = 6, 19 and so on to 123, six pixels wide on both sides and
                // clear of the slot at x 13 to 16.
                if (y % 13 == 6 && (x < 6 || x >= 24)) idx[static_cast<size_t>(y) * w + x] = 12;
            }
        ok &= WriteBmpIndexed(folder + "fader_track.bmp", w, h, 8, pal, idx, false);
    }
    // Fader handle: 30 x 30, 24 bits, light cap with a dark line.
    {
        const int32_t w = 30, h = 30;
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                px[static_cast<size_t>(y) * w + x] = (y == 14 || y == 15) ? Rgb(30, 30, 30) : Mix(Rgb(230, 230, 235), Rgb(150, 150, 160), y / 30.0);
        ok &= WriteBmp24(folder + "handle.bmp", w, h, px);
    }
    // Knob face: a disc on magenta (the key colour), 24 bits.
    {
        const int32_t w = 32, h = 32;
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The centre of 32 pixels is 15.5, which keeps the disc symmetric. The edge is
                // left hard on purpose of the colour key: a pixel blended with magenta would no
                // longer equal the "transparency=255,0,255" of the skin text and would stay
                // visible.
                const double d = std::hypot(x - 15.5, y - 15.5);
                px[static_cast<size_t>(y) * w + x] = d < 15 ? Mix(Rgb(120, 124, 140), Rgb(60, 62, 74), d / 15) : Rgb(255, 0, 255);
            }
        ok &= WriteBmp24(folder + "knob.bmp", w, h, px);
    }
    // Buttons: two states one above the other, 48 x 40, 8 bits run-length encoded.
    {
        const int32_t w = 48, h = 40;
        const std::vector<uint32_t> pal = {Rgb(0, 0, 0), Rgb(70, 74, 88), Rgb(200, 60, 50), Rgb(160, 164, 176), Rgb(250, 210, 80)};
        std::vector<uint8_t> idx(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Taking y modulo 20 gives each state its own frame. The skin text cuts the two
                // states out at 0,0 and 0,20 with a 48 x 20 box, so the image height and those
                // lines must agree.
                const bool edge = x == 0 || x == w - 1 || y % 20 == 0 || y % 20 == 19;
                idx[static_cast<size_t>(y) * w + x] = edge ? 3 : (y < 20 ? 1 : 2);
            }
        ok &= WriteBmpIndexed(folder + "buttons.bmp", w, h, 8, pal, idx, true);
    }
    // Counting button: a 12-byte core header, 24 bits, 48 x 40 (two states).
    {
        const int32_t w = 48, h = 40;
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool edge = x == 0 || x == w - 1 || y % 20 == 0 || y % 20 == 19;
                px[static_cast<size_t>(y) * w + x] = edge ? Rgb(160, 164, 176) : (y < 20 ? Rgb(70, 74, 88) : Rgb(230, 190, 40));
            }
        ok &= WriteBmp24(folder + "solo.bmp", w, h, px, true);
    }
    // Surround pad: 60 x 60, 4 bits run-length encoded, a grid.
    {
        const int32_t w = 60, h = 60;
        const std::vector<uint32_t> pal = {Rgb(20, 24, 32), Rgb(60, 70, 90), Rgb(110, 120, 140)};
        std::vector<uint8_t> idx(static_cast<size_t>(w) * h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (x % 15 == 0 || y % 15 == 0 || x == w - 1 || y == h - 1) idx[static_cast<size_t>(y) * w + x] = (x == 30 || y == 30) ? 2 : 1;
        ok &= WriteBmpIndexed(folder + "pad.bmp", w, h, 4, pal, idx, true);
    }
    // File names, crop origins and sizes here must match the images written above, and section
    // names must match kFixtureTable. The "[END_OF_HEADER]" line matters for saving: the writer
    // keeps everything up to it and replaces what follows.
    const char* text =
        "; Fixture skin of the skinned windows: every kind the framework paints.\r\n"
        "[Dialog]\r\n"
        "bbox=0,0,+500,+240\r\n"
        "bitmap0=bg.bmp\r\n"
        "caption=1\r\n"
        "textcolorRGBglobal=220,224,232\r\n"
        "textcolorRGBglobalinactive=120,120,130\r\n"
        "backgroundmode=single\r\n"
        "paint_selections=1\r\n"
        "clr_knobmark=250,200,60\r\n"
        "[END_OF_HEADER]\r\n"
        "[FIXTURE_TITLE]\r\n"
        "bbox=10,4,+300,+18\r\n"
        "text=\"Skinned window fixture\"\r\n"
        "textoptions=1\r\n"
        "[FIXTURE_FADER]\r\n"
        "bbox=20,30,+30,+130\r\n"
        "vbox=0,134,+30,+14\r\n"
        "bitmap0=fader_track.bmp\r\n"
        "bitmap1=handle.bmp,0,0,+30,+30\r\n"
        "textcolorRGB=240,240,240\r\n"
        "[FIXTURE_KNOB]\r\n"
        "bbox=80,34,+32,+32\r\n"
        "bitmap1=knob.bmp\r\n"
        "transparency=255,0,255\r\n"
        "r_outside=14\r\n"
        "fillcolorRGB=250,200,60\r\n"
        "fillcolorRGBdefault=160,160,170\r\n"
        "[FIXTURE_SEND]\r\n"
        "column=0\r\n"
        "bbox=124,34,+32,+32\r\n"
        "vbox=0,34,+32,+12\r\n"
        "bitmap1=knob.bmp\r\n"
        "transparency=255,0,255\r\n"
        "r_outside=14\r\n"
        "textsize=1\r\n"
        "[FIXTURE_TOGGLE]\r\n"
        "bbox=300,34,+48,+20\r\n"
        "bitmap1=buttons.bmp,0,0\r\n"
        "bitmap2=buttons.bmp,0,20\r\n"
        "text=\"Mute\"\r\n"
        "textoptions=2\r\n"
        "[FIXTURE_COUNTER]\r\n"
        "bbox=360,34,+48,+20\r\n"
        "bitmap1=solo.bmp,0,0\r\n"
        "bitmap2=solo.bmp,0,20\r\n"
        "text=\"Solo\"\r\n"
        "textoptions=2\r\n"
        "[FIXTURE_HFADER]\r\n"
        "bbox=80,96,+200,+14\r\n"
        "bbox2=1,1,199,13\r\n"
        "fillcolorRGB=90,160,250\r\n"
        "[FIXTURE_SCROLL]\r\n"
        "bbox=80,130,+102,+14\r\n"
        "clr_scroll=190,196,210\r\n"
        "[FIXTURE_PAD]\r\n"
        "bbox=400,80,+60,+60\r\n"
        "bitmap0=pad.bmp\r\n";
    ok &= WriteAll(folder + kFixtureSkinFile, text);
    return ok;
}

namespace {
void OnChange(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float v) {
    (void)c;
    // Changes can arrive while no fixture is current; they are dropped. The count and last value
    // are shared by all controls of the window.
    if (!g_Current) return;
    ++g_Current->changes;
    g_Current->lastValue = v;
}

int32_t OnSave(SctrlWindow* w) {
    if (!g_Current || !w) return 0;
    SkinWriter writer;
    bool missing = true;
    const std::string path = w->store ? w->store->path : "";
    // The store path may hold several folders separated by semicolons; the skin goes back to the
    // first. For "a/;b/" that is "a/", and without a semicolon find returns npos, so substr keeps
    // the whole path.
    if (!OpenSkinForWriting(&writer, kFixtureSkinFile, &missing, path.substr(0, path.find(';')).c_str())) return 0;
    // A kept header already contains the root's own section, so 0x4 leaves it out to avoid writing
    // it twice. Without a header the root's section has to be written too.
    WriteSkinSection(w->root, &writer, kFixtureTable, missing ? 0 : 0x4);
    if (!CloseSkinWriter(&writer)) return 0;
    // Counted only once the new file has replaced the old one, so a failed save leaves the counter
    // alone.
    ++g_Current->saves;
    return 1;
}
}  // namespace

SkinFixtureWindow* CurrentSkinFixture() { return g_Current; }

// Starts with Destroy, so it can be called again on the same object. The order matters: the store
// path and the controls must be in place before LoadSkinText, which looks in that path and dresses
// the existing tree. On false the partly built tree stays until Destroy or the next Build.
bool SkinFixtureWindow::Build(const std::string& folder, bool createWindow) {
    Destroy();
    g_Current = this;
    root = SctrlCreateRoot(SK_WINDOWROOT, 500, 240);
    SctrlRegisterWindow(&entry, 100, root);
    entry.tables[0] = kFixtureTable;
    entry.onSaveSkin = &OnSave;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    SafeStrCopy(entry.store->path, path.c_str(), sizeof entry.store->path);
    auto add = [&](int32_t kind, int32_t id, int32_t column = 0) {
        // The position and size are placeholders; the bbox of the control's section replaces them
        // when the skin is read.
        SctrlControl* c = SctrlAddChild(root, kind, 0, 0, 10, 10);
        SctrlSetIds(c, id, 0xffff, column);
        c->onChange = &OnChange;
        c->style |= SS_FRAME;
        return c;
    };
    title = add(SK_IMAGE, kFixTitle);
    title->style &= ~SS_FRAME;
    fader = add(SK_FADER, kFixFader);
    fader->value = 0.75;
    knob = add(SK_KNOB, kFixKnob);
    knob->value = 0.5;
    valueKnob = add(SK_KNOB, kFixValueKnob);
    valueKnob->value = 0.3;
    toggle = add(SK_BUTTON, kFixToggle);
    toggle->buttonMode = 0x2;
    counter = add(SK_BUTTON, kFixCounter);
    counter->buttonMode = 0;
    hfader = add(SK_HFADER, kFixHFader);
    hfader->value = 0.3;
    scroll = add(SK_SCROLLBAR, kFixScroll);
    scroll->style &= ~SS_FRAME;
    pad = add(SK_SURPAN, kFixPad);
    pad->posX = 0.7, pad->posY = 0.6;
    pad->points[0][0] = 0.2, pad->points[0][1] = 0.3;
    // Eight of sixteen strips visible from index 4 leave four hidden on either side, so the scroll
    // bar has somewhere to go in both directions.
    root->rf->stripCount = 16, root->rf->visibleStrips = 8, root->rf->firstVisible = 4;
    if (!LoadSkinText(root, kFixtureSkinFile, 0, kFixtureTable, nullptr, 0)) return false;
    if (createWindow) {
        root->rf->winX = 40, root->rf->winY = 40;
        if (!SctrlCreateWindow(root, false, false, "Skin fixture", nullptr)) return false;
        pw::ShowWindow(root->rf->hwnd, pw::SW_SHOW);
        pw::UpdateWindow(root->rf->hwnd);
    }
    return true;
}

void SkinFixtureWindow::Destroy() {
    if (root) {
        // The window goes first, because destroying it sends messages while its handle and state
        // still hang on the tree. Then the entry is unregistered, under the same number as in
        // Build, before the root it refers to is freed.
        if (root->rf && root->rf->hwnd) pw::DestroyWindow(root->rf->hwnd);
        SctrlUnregisterWindow(100);
        SctrlFreeControl(root);
    }
    // Clearing the pointers makes a second Destroy harmless.
    root = fader = knob = hfader = toggle = counter = title = scroll = pad = valueKnob = nullptr;
    // Only the current fixture clears the pointer, so destroying an older one does not cut a newer
    // one off from its callbacks.
    if (g_Current == this) g_Current = nullptr;
}

// Renders the fixture at full size, at half size and after a key command, into dir. Returns 0 when
// everything worked, 1 when the folder, the window or any picture failed.
int RunSkinGallery(const std::string& dir) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/qor-skin-fixture-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const std::string folder = std::string(made) + "/";
    int result = 0;
    // The framework is shut down at the end only if it was started here; a caller that already
    // runs it keeps it.
    const bool started = SctrlFrameworkStarted();
    if (!started) SctrlInitFramework();
    {
        // This block ends the fixture's lifetime before the framework exits and the folder is
        // removed.
        SkinFixtureWindow w;
        if (!WriteSkinFixture(folder) || !w.Build(folder, true)) {
            std::fprintf(stderr, "the fixture skin could not be built in %s\n", folder.c_str());
            result = 1;
        } else {
            auto pump = [] {
                pw::MSG m;
                // The last argument removes each message from the queue; without it the loop would
                // see the same one forever.
                while (pw::PeekMessage(&m, nullptr, 0, 0, 1)) {
                    pw::TranslateMessage(&m);
                    pw::DispatchMessage(&m);
                }
            };
            auto shot = [&](const char* name) {
                SctrlInvalidateControl(w.root);
                pump();
                pw::UpdateWindow(w.root->rf->hwnd);
                // With an empty dir the window is still painted in each state, but no picture is
                // written.
                if (dir.empty()) return;
                std::string error;
                const std::string path = dir + "/" + name;
                if (!plat::gfx::WritePng(path, pw::SnapshotWindow(w.root->rf->hwnd, false), &error)) {
                    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
                    result = 1;
                }
            };
            shot("gallery-skin.png");
            SctrlSetZoom(w.root, 0.5, 0.5);
            shot("gallery-skin-zoom50.png");
            // Back to full size before the last picture. The key then goes straight to the handler
            // instead of through the message queue.
            SctrlSetZoom(w.root, 1.0, 1.0);
            SctrlHandleKey(w.root, 'M', true, true, true);
            SctrlSetFocusControl(w.root, w.fader, 0);
            shot("gallery-skin-edit.png");
        }
    }
    if (!started) SctrlExitFramework();
    std::error_code ec;
    // Runs after a failed build as well; errors land in ec and do not change the result.
    std::filesystem::remove_all(folder, ec);
    return result;
}
