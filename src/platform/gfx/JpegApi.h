// libjpeg (JPEG pictures), opened by its run-time name "libjpeg.so.62" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <cstdio>
#include <jpeglib.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_JPEG_FUNCTIONS(X) \
    X(jpeg_CreateDecompress) \
    X(jpeg_destroy_decompress) \
    X(jpeg_finish_decompress) \
    X(jpeg_read_header) \
    X(jpeg_read_scanlines) \
    X(jpeg_start_decompress) \
    X(jpeg_std_error) \
    X(jpeg_stdio_src) \
    X(jpeg_mem_src)

namespace plat::lib {

struct JpegApi {
    QOR_JPEG_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const JpegApi& Jpeg();

}  // namespace plat::lib

#ifndef QOR_JPEG_API_IMPLEMENTATION
#define jpeg_CreateDecompress (::plat::lib::Jpeg().jpeg_CreateDecompress)
#define jpeg_destroy_decompress (::plat::lib::Jpeg().jpeg_destroy_decompress)
#define jpeg_finish_decompress (::plat::lib::Jpeg().jpeg_finish_decompress)
#define jpeg_read_header (::plat::lib::Jpeg().jpeg_read_header)
#define jpeg_read_scanlines (::plat::lib::Jpeg().jpeg_read_scanlines)
#define jpeg_start_decompress (::plat::lib::Jpeg().jpeg_start_decompress)
#define jpeg_std_error (::plat::lib::Jpeg().jpeg_std_error)
#define jpeg_stdio_src (::plat::lib::Jpeg().jpeg_stdio_src)
#define jpeg_mem_src (::plat::lib::Jpeg().jpeg_mem_src)
#endif
