// The encoder libraries of the MP3 and MPEG audio layer II exporters, each opened by
// its run-time name at first use: libmp3lame and libtwolame. A library that is
// missing or lacks a function leaves its table empty (null); the exporter of that
// kind cannot be made then. Include this instead of the libraries' own headers.
#pragma once

#include <lame/lame.h>
#include <twolame.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_LAME_FUNCTIONS(X) \
    X(lame_init) \
    X(lame_set_num_channels) \
    X(lame_set_in_samplerate) \
    X(lame_set_out_samplerate) \
    X(lame_set_brate) \
    X(lame_set_mode) \
    X(lame_set_quality) \
    X(lame_set_bWriteVbrTag) \
    X(lame_init_params) \
    X(lame_encode_buffer_interleaved) \
    X(lame_encode_buffer_interleaved_ieee_float) \
    X(lame_encode_buffer_ieee_float) \
    X(lame_encode_flush) \
    X(lame_get_lametag_frame) \
    X(lame_close)

#define QOR_TWOLAME_FUNCTIONS(X) \
    X(twolame_init) \
    X(twolame_set_num_channels) \
    X(twolame_set_in_samplerate) \
    X(twolame_set_out_samplerate) \
    X(twolame_set_bitrate) \
    X(twolame_set_mode) \
    X(twolame_set_version) \
    X(twolame_init_params) \
    X(twolame_encode_buffer_interleaved) \
    X(twolame_encode_flush) \
    X(twolame_close)

namespace plat::lib {

struct LameApi {
    QOR_LAME_FUNCTIONS(QOR_LIBRARY_MEMBER)
};
struct TwoLameApi {
    QOR_TWOLAME_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The tables, filled at the first call; null when a library cannot be had.
const LameApi* Lame();
const TwoLameApi* TwoLame();
// The run-time names, for the messages of a missing library.
constexpr const char* kLameLibrary = "libmp3lame.so.0";
constexpr const char* kTwoLameLibrary = "libtwolame.so.0";

}  // namespace plat::lib
