// libvorbisenc (the Vorbis encoder set-up), opened by its run-time name "libvorbisenc.so.2" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_VORBISENC_FUNCTIONS(X) \
    X(vorbis_encode_init_vbr) \
    X(vorbis_encode_init)

namespace plat::lib {

struct VorbisEncApi {
    QOR_VORBISENC_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const VorbisEncApi& VorbisEnc();

}  // namespace plat::lib

#ifndef QOR_VORBISENC_API_IMPLEMENTATION
#define vorbis_encode_init_vbr (::plat::lib::VorbisEnc().vorbis_encode_init_vbr)
#define vorbis_encode_init (::plat::lib::VorbisEnc().vorbis_encode_init)
#endif
