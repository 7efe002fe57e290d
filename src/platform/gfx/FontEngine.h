// Internal to the drawing layer: faces rendered with FreeType, their Windows-style
// metrics and cached glyphs of the 1252 characters.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"

namespace plat::gfx::fontengine {

struct Glyph {
    int32_t left = 0, top = 0;  // bitmap offset from the pen position (top: above the baseline)
    int32_t width = 0, height = 0;
    int32_t advance = 0;
    std::vector<uint8_t> coverage;  // width * height, 0..255
};

struct Face {
    int32_t em = 0, ascent = 0, descent = 0, height = 0, internalLeading = 0, externalLeading = 0;
    int32_t aveCharWidth = 0, maxCharWidth = 0, weight = FW_NORMAL;
    int32_t underlineOffset = 1, underlineThickness = 1;  // below the baseline
    bool italic = false, underline = false, strikeOut = false, fixedPitch = false;
    std::string faceName;
    Glyph glyphs[256];  // by 1252 byte, filled on first use
    std::atomic<bool> loaded[256] = {};  // set once the glyph is filled in
    void* ftFace = nullptr;
    bool mono = false;
};

// The shared face for a font (never freed; one per file, size and quality).
Face* FaceFor(const LOGFONT& lf);
const Glyph& GetGlyph(Face* face, uint8_t ch);

}  // namespace plat::gfx::fontengine
