// FreeType (glyph rendering), opened by its run-time name "libfreetype.so.6" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/os/libs/SharedLibrary.h"

#define QOR_FREETYPE_FUNCTIONS(X) \
    X(FT_Get_Char_Index) \
    X(FT_Get_Sfnt_Table) \
    X(FT_Init_FreeType) \
    X(FT_Load_Glyph) \
    X(FT_New_Face) \
    X(FT_Set_Pixel_Sizes)

namespace plat::lib {

struct FreetypeApi {
    QOR_FREETYPE_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const FreetypeApi& Freetype();

}  // namespace plat::lib

#ifndef QOR_FREETYPE_API_IMPLEMENTATION
#define FT_Get_Char_Index (::plat::lib::Freetype().FT_Get_Char_Index)
#define FT_Get_Sfnt_Table (::plat::lib::Freetype().FT_Get_Sfnt_Table)
#define FT_Init_FreeType (::plat::lib::Freetype().FT_Init_FreeType)
#define FT_Load_Glyph (::plat::lib::Freetype().FT_Load_Glyph)
#define FT_New_Face (::plat::lib::Freetype().FT_New_Face)
#define FT_Set_Pixel_Sizes (::plat::lib::Freetype().FT_Set_Pixel_Sizes)
#endif
