// libcdio and libburn, each opened by its run-time name at first use. A library that
// is missing or lacks a function leaves its table null: the drives or recorders it
// serves are not offered then.
#pragma once

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>
#include <libburn/libburn.h>

#include <string>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_CDIO_FUNCTIONS(X) \
    X(cdio_open) \
    X(cdio_open_cue) \
    X(cdio_destroy) \
    X(cdio_free) \
    X(cdio_get_first_track_num) \
    X(cdio_get_num_tracks) \
    X(cdio_get_track_lsn) \
    X(cdio_get_track_last_lsn) \
    X(cdio_get_track_format) \
    X(cdio_get_track_preemphasis) \
    X(cdio_get_track_copy_permit) \
    X(cdio_get_track_isrc) \
    X(cdio_get_mcn) \
    X(cdio_get_cdtext) \
    X(cdtext_get_const) \
    X(cdio_read_audio_sectors) \
    X(cdio_get_default_device) \
    X(cdio_get_devices) \
    X(cdio_free_device_list) \
    X(cdio_get_hwinfo) \
    X(cdio_eject_media_drive) \
    X(cdio_close_tray) \
    X(cdio_get_disc_last_lsn) \
    X(cdio_set_speed) \
    X(mmc_mode_sense_10) \
    X(cdio_log_set_handler)

#define QOR_BURN_FUNCTIONS(X) \
    X(burn_initialize) \
    X(burn_finish) \
    X(burn_msgs_set_severities) \
    X(burn_msgs_obtain) \
    X(burn_drive_convert_fs_adr) \
    X(burn_drive_is_enumerable_adr) \
    X(burn_drive_info_free) \
    X(burn_drive_grab) \
    X(burn_drive_release) \
    X(burn_disc_get_status) \
    X(burn_disc_available_space) \
    X(burn_drive_get_disc) \
    X(burn_disc_get_sessions) \
    X(burn_session_get_tracks) \
    X(burn_track_get_entry) \
    X(burn_drive_get_write_speed) \
    X(burn_drive_set_speed) \
    X(burn_disc_create) \
    X(burn_disc_free) \
    X(burn_session_create) \
    X(burn_session_free) \
    X(burn_disc_add_session) \
    X(burn_track_create) \
    X(burn_track_free) \
    X(burn_track_define_data) \
    X(burn_track_set_isrc) \
    X(burn_track_set_index) \
    X(burn_track_set_pregap_size) \
    X(burn_track_set_postgap_size) \
    X(burn_track_set_source) \
    X(burn_session_add_track) \
    X(burn_write_opts_new) \
    X(burn_write_opts_free) \
    X(burn_write_opts_set_write_type) \
    X(burn_write_opts_set_simulate) \
    X(burn_write_opts_set_mediacatalog) \
    X(burn_write_opts_set_has_mediacatalog) \
    X(burn_write_opts_set_leadin_text) \
    X(burn_write_opts_set_underrun_proof) \
    X(burn_disc_write) \
    X(burn_drive_get_status) \
    X(burn_drive_wrote_well) \
    X(burn_fd_source_new) \
    X(burn_source_free) \
    X(burn_drive_scan_and_grab) \
    X(burn_drive_d_get_adr) \
    X(burn_drive_info_forget)

namespace plat::lib {

struct CdioApi {
    QOR_CDIO_FUNCTIONS(QOR_LIBRARY_MEMBER)
};
// libburn declares its functions inside namespace burn when compiled as C++.
#define QOR_BURN_MEMBER(name) decltype(&::burn::name) name = nullptr;
struct BurnApi {
    QOR_BURN_FUNCTIONS(QOR_BURN_MEMBER)
};

// The tables, filled at the first call; null when a library cannot be had. The
// libcdio table installs the program's log handler first: libcdio's own ends the
// process on an error (a damaged CUE sheet is one).
const CdioApi* Cdio();
// The last error libcdio logged since the last call, else the warnings it logged
// (cleared by the call).
std::string TakeCdioError();
const BurnApi* Burn();
constexpr const char* kCdioLibrary = "libcdio.so.19";
constexpr const char* kBurnLibrary = "libburn.so.4";

}  // namespace plat::lib
