// libvorbis (the Vorbis encoder core), opened by its run-time name "libvorbis.so.0" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <vorbis/codec.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_VORBIS_FUNCTIONS(X) \
    X(vorbis_analysis) \
    X(vorbis_analysis_blockout) \
    X(vorbis_analysis_buffer) \
    X(vorbis_analysis_headerout) \
    X(vorbis_analysis_init) \
    X(vorbis_analysis_wrote) \
    X(vorbis_bitrate_addblock) \
    X(vorbis_bitrate_flushpacket) \
    X(vorbis_block_clear) \
    X(vorbis_block_init) \
    X(vorbis_comment_add_tag) \
    X(vorbis_comment_clear) \
    X(vorbis_comment_init) \
    X(vorbis_dsp_clear) \
    X(vorbis_info_clear) \
    X(vorbis_info_init)

namespace plat::lib {

struct VorbisApi {
    QOR_VORBIS_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const VorbisApi& Vorbis();

}  // namespace plat::lib

#ifndef QOR_VORBIS_API_IMPLEMENTATION
#define vorbis_analysis (::plat::lib::Vorbis().vorbis_analysis)
#define vorbis_analysis_blockout (::plat::lib::Vorbis().vorbis_analysis_blockout)
#define vorbis_analysis_buffer (::plat::lib::Vorbis().vorbis_analysis_buffer)
#define vorbis_analysis_headerout (::plat::lib::Vorbis().vorbis_analysis_headerout)
#define vorbis_analysis_init (::plat::lib::Vorbis().vorbis_analysis_init)
#define vorbis_analysis_wrote (::plat::lib::Vorbis().vorbis_analysis_wrote)
#define vorbis_bitrate_addblock (::plat::lib::Vorbis().vorbis_bitrate_addblock)
#define vorbis_bitrate_flushpacket (::plat::lib::Vorbis().vorbis_bitrate_flushpacket)
#define vorbis_block_clear (::plat::lib::Vorbis().vorbis_block_clear)
#define vorbis_block_init (::plat::lib::Vorbis().vorbis_block_init)
#define vorbis_comment_add_tag (::plat::lib::Vorbis().vorbis_comment_add_tag)
#define vorbis_comment_clear (::plat::lib::Vorbis().vorbis_comment_clear)
#define vorbis_comment_init (::plat::lib::Vorbis().vorbis_comment_init)
#define vorbis_dsp_clear (::plat::lib::Vorbis().vorbis_dsp_clear)
#define vorbis_info_clear (::plat::lib::Vorbis().vorbis_info_clear)
#define vorbis_info_init (::plat::lib::Vorbis().vorbis_info_init)
#endif
