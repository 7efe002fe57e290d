// Fontconfig (the font list of the font dialog), opened by its run-time name "libfontconfig.so.1" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <fontconfig/fontconfig.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_FONTCONFIG_FUNCTIONS(X) \
    X(FcConfigDestroy) \
    X(FcFontList) \
    X(FcFontSetDestroy) \
    X(FcInitLoadConfigAndFonts) \
    X(FcObjectSetBuild) \
    X(FcObjectSetDestroy) \
    X(FcPatternCreate) \
    X(FcPatternDestroy) \
    X(FcPatternGetString)

namespace plat::lib {

struct FontconfigApi {
    QOR_FONTCONFIG_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const FontconfigApi& Fontconfig();

}  // namespace plat::lib

#ifndef QOR_FONTCONFIG_API_IMPLEMENTATION
#define FcConfigDestroy (::plat::lib::Fontconfig().FcConfigDestroy)
#define FcFontList (::plat::lib::Fontconfig().FcFontList)
#define FcFontSetDestroy (::plat::lib::Fontconfig().FcFontSetDestroy)
#define FcInitLoadConfigAndFonts (::plat::lib::Fontconfig().FcInitLoadConfigAndFonts)
#define FcObjectSetBuild (::plat::lib::Fontconfig().FcObjectSetBuild)
#define FcObjectSetDestroy (::plat::lib::Fontconfig().FcObjectSetDestroy)
#define FcPatternCreate (::plat::lib::Fontconfig().FcPatternCreate)
#define FcPatternDestroy (::plat::lib::Fontconfig().FcPatternDestroy)
#define FcPatternGetString (::plat::lib::Fontconfig().FcPatternGetString)
#endif
