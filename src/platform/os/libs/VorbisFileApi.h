// libvorbisfile (the Ogg Vorbis file decoder), opened by its run-time name "libvorbisfile.so.3" at
// the first call of one of its functions: a run that never decodes an Ogg file does not load it.
// Include this instead of the library's own header: after it, each function name below calls
// through the table.
#pragma once

#include <vorbis/vorbisfile.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_VORBISFILE_FUNCTIONS(X) \
    X(ov_bitrate) \
    X(ov_clear) \
    X(ov_comment) \
    X(ov_info) \
    X(ov_open_callbacks) \
    X(ov_pcm_seek) \
    X(ov_pcm_tell) \
    X(ov_pcm_total) \
    X(ov_read) \
    X(ov_streams)

namespace plat::lib {

struct VorbisFileApi {
    QOR_VORBISFILE_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const VorbisFileApi& VorbisFile();

}  // namespace plat::lib

#ifndef QOR_VORBISFILE_API_IMPLEMENTATION
#define ov_bitrate (::plat::lib::VorbisFile().ov_bitrate)
#define ov_clear (::plat::lib::VorbisFile().ov_clear)
#define ov_comment (::plat::lib::VorbisFile().ov_comment)
#define ov_info (::plat::lib::VorbisFile().ov_info)
#define ov_open_callbacks (::plat::lib::VorbisFile().ov_open_callbacks)
#define ov_pcm_seek (::plat::lib::VorbisFile().ov_pcm_seek)
#define ov_pcm_tell (::plat::lib::VorbisFile().ov_pcm_tell)
#define ov_pcm_total (::plat::lib::VorbisFile().ov_pcm_total)
#define ov_read (::plat::lib::VorbisFile().ov_read)
#define ov_streams (::plat::lib::VorbisFile().ov_streams)
#endif
