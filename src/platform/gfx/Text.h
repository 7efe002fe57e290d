// Text helpers of the drawing layer: Windows-1252 <-> Unicode/UTF-8 conversion
// (program strings are 1252 bytes; fonts, native windows and clipboards speak
// Unicode) and the font files that faces resolve to.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/Objects.h"

namespace plat::gfx {

uint32_t Cp1252ToUnicode(uint8_t c);
// The 1252 byte of a code point, or -1 when 1252 has none.
int UnicodeToCp1252(uint32_t cp);
std::string Cp1252ToUtf8(const std::string& text);
// Characters without a 1252 byte become '?'.
std::string Utf8ToCp1252(const std::string& text);

// The font file a LOGFONT resolves to ("" when no font file is installed).
std::string FontFileFor(const LOGFONT& lf);

}  // namespace plat::gfx
