// Colour tables the main frame builds for the views: the 256-entry program palette
// with its gradients, and the 129 velocity colours of MIDI notes, read from
// "Bitmaps\velo_vip_map.bmp" when that file fits, else computed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// 16 entries from `first`: each channel starts at `from`'s and grows by a sixteenth of
// the difference (integer division, computed once) per entry. Colours are words
// with red in the low byte.
void FillPaletteGradient(PaletteEntry* entries, int first, uint32_t from, uint32_t to);
// Builds the program palette (once; the main frame's creation asks for it) and returns
// the kept palette.
const std::array<PaletteEntry, 256>& BuildProgramPalette();

// The velocity colour table (colour words, red in the low byte). The map file's first
// 128 pixels give colours 0..127 when it is at least 128 pixels wide with 24 bits per
// pixel; colour 128 keeps its value. Otherwise every colour i is computed: red
// (2 i) mod 256, green 0, blue 255 - i. Returns true when the file was used.
bool BuildVelocityColourMap(const std::string& file, bool relative, std::array<uint32_t, 129>* colours);
// The frame's table (filled when the frame is created).
std::array<uint32_t, 129>& VelocityColours();
constexpr const char* kVelocityMapFile = "Bitmaps\\velo_vip_map.bmp";
