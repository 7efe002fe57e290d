// libpng (PNG pictures written), opened by its run-time name "libpng16.so.16" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <png.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_PNG_FUNCTIONS(X) \
    X(png_create_info_struct) \
    X(png_create_write_struct) \
    X(png_destroy_write_struct) \
    X(png_init_io) \
    X(png_set_IHDR) \
    X(png_set_longjmp_fn) \
    X(png_write_end) \
    X(png_write_info) \
    X(png_write_row)

namespace plat::lib {

struct PngApi {
    QOR_PNG_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const PngApi& Png();

}  // namespace plat::lib

#ifndef QOR_PNG_API_IMPLEMENTATION
#define png_create_info_struct (::plat::lib::Png().png_create_info_struct)
#define png_create_write_struct (::plat::lib::Png().png_create_write_struct)
#define png_destroy_write_struct (::plat::lib::Png().png_destroy_write_struct)
#define png_init_io (::plat::lib::Png().png_init_io)
#define png_set_IHDR (::plat::lib::Png().png_set_IHDR)
#define png_set_longjmp_fn (::plat::lib::Png().png_set_longjmp_fn)
#define png_write_end (::plat::lib::Png().png_write_end)
#define png_write_info (::plat::lib::Png().png_write_info)
#define png_write_row (::plat::lib::Png().png_write_row)
#endif
