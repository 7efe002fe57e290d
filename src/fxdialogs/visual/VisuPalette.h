// Palette files of the analysis windows: ".pal" text files in the preset folder with
// one colour a line ("red green blue"), spread over a window's level colour table.
#pragma once

#include <cstdint>
#include <string>

// Fills `table` (count entries, zeroed first) from palette text: line i gives the
// entries after the previous line's position up to (int)(step x i); reading stops at
// an empty line; the positions left below count get the last colour. False, with the
// reason, when a line is no colour or the text is no palette.
bool ParseVisuPalette(const std::string& text, uint32_t* table, int32_t count, double step, std::string* reason);

// The palette file `name` (no folder, no extension) of the preset folder into the
// table. False when step lies outside 0.1..10 or the name is empty, when the file is
// missing, and when it is damaged: then a message naming the file says why.
bool LoadVisuPalette(const std::string& name, uint32_t* table, int32_t count, double step);

// The colour x of the way from a to b (x limited to 0..1), each byte truncated.
uint32_t BlendColour(double x, uint32_t a, uint32_t b);
uint32_t GreyRampColour(double x);
