// libogg (the Ogg stream of the Vorbis export), opened by its run-time name "libogg.so.0" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <ogg/ogg.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_OGG_FUNCTIONS(X) \
    X(ogg_stream_clear) \
    X(ogg_stream_flush) \
    X(ogg_stream_init) \
    X(ogg_stream_packetin) \
    X(ogg_stream_pageout)

namespace plat::lib {

struct OggApi {
    QOR_OGG_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const OggApi& Ogg();

}  // namespace plat::lib

#ifndef QOR_OGG_API_IMPLEMENTATION
#define ogg_stream_clear (::plat::lib::Ogg().ogg_stream_clear)
#define ogg_stream_flush (::plat::lib::Ogg().ogg_stream_flush)
#define ogg_stream_init (::plat::lib::Ogg().ogg_stream_init)
#define ogg_stream_packetin (::plat::lib::Ogg().ogg_stream_packetin)
#define ogg_stream_pageout (::plat::lib::Ogg().ogg_stream_pageout)
#endif
