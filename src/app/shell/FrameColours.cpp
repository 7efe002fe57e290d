// The program palette and the velocity colour map.
#include "app/shell/FrameColours.h"

#include "app/shell/Splash.h"

namespace {
// Fills two colour tables that are kept for the program's whole run. The palette is built inside
// its getter at the first call, from fixed colours, four computed ramps and five calls of
// FillPaletteGradient. The velocity table starts as zeros and is filled by BuildVelocityColourMap,
// to which the caller passes it.
PaletteEntry Entry(int r, int g, int b) {
    return PaletteEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
}
}  // namespace

void FillPaletteGradient(PaletteEntry* entries, int first, uint32_t from, uint32_t to) {
    const int fr = from & 0xFF, fg = (from >> 8) & 0xFF, fb = (from >> 16) & 0xFF;
    // The steps are cut to whole numbers, so the last entry can stop short of `to`: from 0x80 to
    // 0xC8 the step is 72 / 16 = 4 and entry 15 is 128 + 60 = 188, not 200.
    const int dr = ((static_cast<int>(to & 0xFF)) - fr) / 16, dg = ((static_cast<int>((to >> 8) & 0xFF)) - fg) / 16,
              db = ((static_cast<int>((to >> 16) & 0xFF)) - fb) / 16;
    for (int k = 0; k < 16; ++k) entries[first + k] = Entry(fr + dr * k, fg + dg * k, fb + db * k);
}

const std::array<PaletteEntry, 256>& BuildProgramPalette() {
    static const std::array<PaletteEntry, 256> palette = [] {
        // The fills below end at entry 163; entries 164 to 255 stay zero from this initialisation.
        std::array<PaletteEntry, 256> p{};
        static const int kStatic[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                           {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                           {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                           {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                           {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        for (int i = 0; i < 20; ++i) p[i] = Entry(kStatic[i][0], kStatic[i][1], kStatic[i][2]);
        for (int k = 0; k < 16; ++k) {
            // Red falls from 255 to 15 while green and blue rise from 0 to 120, so the factors
            // keep each channel within a byte.
            p[20 + k] = Entry(255 - 16 * k, 8 * k, 8 * k);
            p[36 + k] = Entry(8 * k, 8 * k, 255 - 16 * k);
            p[52 + k] = Entry(128 - 6 * k, 8 * k, 128 - 6 * k);
            p[68 + k] = Entry(8 * k, 128 - 6 * k, 128 - 6 * k);
        }
        FillPaletteGradient(p.data(), 84, 0x808080, 0xC8C8C8);
        FillPaletteGradient(p.data(), 100, 0x808080, 0x000000);
        FillPaletteGradient(p.data(), 116, 0x422931, 0xC6A5AD);
        FillPaletteGradient(p.data(), 132, 0x392118, 0xEFA573);
        FillPaletteGradient(p.data(), 148, 0x182994, 0x4A8CF7);
        return p;
    }();
    return palette;
}

bool BuildVelocityColourMap(const std::string& file, bool relative, std::array<uint32_t, 129>* colours) {
    plat::gfx::Dib dib;
    // The size test covers the loop below, which reads 128 pixels of 3 bytes, 384 in all.
    if (LoadDibFile(file, &dib, relative) && dib.Width() >= 128 && dib.header.biBitCount == 24 &&
        dib.bits.size() >= 384) {
        for (int i = 0; i < 128; ++i) {
            const uint8_t* px = dib.bits.data() + 3 * i;  // blue, green, red
            (*colours)[i] = px[2] | (px[1] << 8) | (static_cast<uint32_t>(px[0]) << 16);
        }
        return true;
    }
    // Colour 100 becomes red 200 and blue 155; at 128 red wraps to 0 and blue is 127.
    for (int i = 0; i <= 128; ++i) (*colours)[i] = static_cast<uint32_t>((2 * i) % 256) | (static_cast<uint32_t>(255 - i) << 16);
    return false;
}

std::array<uint32_t, 129>& VelocityColours() {
    static std::array<uint32_t, 129> table{};
    return table;
}
