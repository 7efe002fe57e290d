// The decoder libraries behind the codec table, each opened by its run-time name at the
// first use: libmpg123 (MPEG audio layers I to III) and libavcodec/libavutil/libavformat
// (the WAV codecs and AVI sound tracks). A library that is missing or lacks a function
// leaves its table empty (null) and the codecs standing on it unavailable; the program
// goes on. Include this instead of the libraries' own headers.
#pragma once

#define MPG123_NO_LARGENAME 1
#include <string>

#include <mpg123.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include "platform/os/libs/SharedLibrary.h"

#define QOR_MPG123_FUNCTIONS(X) \
    X(mpg123_init) \
    X(mpg123_new) \
    X(mpg123_delete) \
    X(mpg123_param) \
    X(mpg123_format_none) \
    X(mpg123_format) \
    X(mpg123_replace_reader_handle) \
    X(mpg123_open_handle) \
    X(mpg123_close) \
    X(mpg123_getformat) \
    X(mpg123_scan) \
    X(mpg123_index) \
    X(mpg123_set_index) \
    X(mpg123_seek) \
    X(mpg123_read) \
    X(mpg123_length) \
    X(mpg123_info) \
    X(mpg123_spf) \
    X(mpg123_strerror)

#define QOR_AVCODEC_FUNCTIONS(X) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder_by_name) \
    X(avcodec_send_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_alloc_context3) \
    X(avcodec_open2) \
    X(avcodec_free_context) \
    X(avcodec_send_packet) \
    X(avcodec_receive_frame) \
    X(avcodec_flush_buffers) \
    X(avcodec_parameters_to_context) \
    X(avcodec_parameters_from_context) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(avcodec_version) \
    X(avcodec_descriptor_get) \
    X(avcodec_license)

#define QOR_AVUTIL_FUNCTIONS(X) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_frame_move_ref) \
    X(av_frame_get_buffer) \
    X(av_mallocz) \
    X(av_channel_layout_default) \
    X(av_log_set_level) \
    X(av_log_set_callback) \
    X(av_dict_set) \
    X(av_dict_free) \
    X(av_md5_alloc) \
    X(av_md5_init) \
    X(av_md5_update) \
    X(av_md5_final) \
    X(av_free)

#define QOR_AVFORMAT_FUNCTIONS(X) \
    X(avformat_open_input) \
    X(avformat_find_stream_info) \
    X(av_find_best_stream) \
    X(avformat_close_input) \
    X(av_read_frame) \
    X(av_seek_frame) \
    X(avformat_alloc_output_context2) \
    X(avformat_new_stream) \
    X(avio_open) \
    X(avio_closep) \
    X(avformat_write_header) \
    X(av_interleaved_write_frame) \
    X(av_write_trailer) \
    X(avformat_free_context)

#define QOR_SWSCALE_FUNCTIONS(X) \
    X(sws_getContext) \
    X(sws_scale) \
    X(sws_freeContext)

namespace plat::lib {

struct Mpg123Api {
    QOR_MPG123_FUNCTIONS(QOR_LIBRARY_MEMBER)
};
struct AvApi {
    QOR_AVCODEC_FUNCTIONS(QOR_LIBRARY_MEMBER)
    QOR_AVUTIL_FUNCTIONS(QOR_LIBRARY_MEMBER)
    QOR_AVFORMAT_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

struct SwsApi {
    QOR_SWSCALE_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The tables, filled at the first call; null when a library cannot be had.
const Mpg123Api* Mpg123();
const AvApi* Av();
// libswscale (picture conversion of the video sources).
const SwsApi* Sws();
// libav's last error message on this thread (its log goes to our handler, not to the
// terminal), taken and cleared; "" when there is none.
std::string TakeAvError();

}  // namespace plat::lib
