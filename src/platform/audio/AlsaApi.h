// The ALSA library (PCM devices, cards and the MIDI sequencer), opened by its run-time name "libasound.so.2" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <alsa/asoundlib.h>

#include "platform/os/libs/SharedLibrary.h"

// One macro list names the ALSA functions the program calls, and it is expanded twice: here to
// declare the members of AlsaApi, and inside Alsa() to resolve those members from the opened
// library. The macros at the end redirect the plain function names to the table, so callers keep
// writing ordinary ALSA calls. The first such call runs Alsa(), which opens the library and fills
// the table; later calls find it ready. A function needs both a list entry and a redirect, so the
// two have to change together.
#define QOR_ALSA_FUNCTIONS(X) \
    X(snd_midi_event_decode) \
    X(snd_midi_event_encode) \
    X(snd_midi_event_free) \
    X(snd_midi_event_new) \
    X(snd_midi_event_no_status) \
    X(snd_midi_event_reset_decode) \
    X(snd_seq_client_id) \
    X(snd_seq_client_info_get_client) \
    X(snd_seq_client_info_set_client) \
    X(snd_seq_client_info_sizeof) \
    X(snd_seq_close) \
    X(snd_seq_connect_from) \
    X(snd_seq_connect_to) \
    X(snd_seq_create_simple_port) \
    X(snd_seq_delete_simple_port) \
    X(snd_seq_drain_output) \
    X(snd_seq_event_input) \
    X(snd_seq_event_output_direct) \
    X(snd_seq_open) \
    X(snd_seq_poll_descriptors) \
    X(snd_seq_poll_descriptors_count) \
    X(snd_seq_port_info_get_capability) \
    X(snd_seq_port_info_get_name) \
    X(snd_seq_port_info_get_port) \
    X(snd_seq_port_info_set_client) \
    X(snd_seq_port_info_set_port) \
    X(snd_seq_port_info_sizeof) \
    X(snd_seq_query_next_client) \
    X(snd_seq_query_next_port) \
    X(snd_seq_set_client_name) \
    X(snd_card_get_name) \
    X(snd_card_next) \
    X(snd_pcm_close) \
    X(snd_pcm_drain) \
    X(snd_pcm_drop) \
    X(snd_pcm_open) \
    X(snd_pcm_prepare) \
    X(snd_pcm_readi) \
    X(snd_pcm_recover) \
    X(snd_pcm_set_params) \
    X(snd_pcm_writei)

namespace plat::lib {

// The redirects below pick a member by the library function's own name, so the member names have
// to stay exactly those of the list. Alsa() hands the table out as const, which keeps callers from
// repointing an entry.
struct AlsaApi {
    // Alsa() passes QOR_LIBRARY_RESOLVE over this same list, so a new entry gets its member and
    // its lookup in one edit, and neither can be forgotten.
    QOR_ALSA_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const AlsaApi& Alsa();

}  // namespace plat::lib

#ifndef QOR_ALSA_API_IMPLEMENTATION
// A macro's own name is not expanded again inside its replacement, so the rewrite stops after one
// step: snd_pcm_close(p) becomes (::plat::lib::Alsa().snd_pcm_close)(p). The redirects have to
// follow both the ALSA header and the struct, because in force earlier they would rewrite those
// declarations. The source that defines Alsa() sets QOR_ALSA_API_IMPLEMENTATION before its include
// so that the names stay plain where the table is filled.
#define snd_midi_event_decode (::plat::lib::Alsa().snd_midi_event_decode)
#define snd_midi_event_encode (::plat::lib::Alsa().snd_midi_event_encode)
#define snd_midi_event_free (::plat::lib::Alsa().snd_midi_event_free)
#define snd_midi_event_new (::plat::lib::Alsa().snd_midi_event_new)
#define snd_midi_event_no_status (::plat::lib::Alsa().snd_midi_event_no_status)
#define snd_midi_event_reset_decode (::plat::lib::Alsa().snd_midi_event_reset_decode)
#define snd_seq_client_id (::plat::lib::Alsa().snd_seq_client_id)
#define snd_seq_client_info_get_client (::plat::lib::Alsa().snd_seq_client_info_get_client)
#define snd_seq_client_info_set_client (::plat::lib::Alsa().snd_seq_client_info_set_client)
#define snd_seq_client_info_sizeof (::plat::lib::Alsa().snd_seq_client_info_sizeof)
#define snd_seq_close (::plat::lib::Alsa().snd_seq_close)
#define snd_seq_connect_from (::plat::lib::Alsa().snd_seq_connect_from)
#define snd_seq_connect_to (::plat::lib::Alsa().snd_seq_connect_to)
#define snd_seq_create_simple_port (::plat::lib::Alsa().snd_seq_create_simple_port)
#define snd_seq_delete_simple_port (::plat::lib::Alsa().snd_seq_delete_simple_port)
#define snd_seq_drain_output (::plat::lib::Alsa().snd_seq_drain_output)
#define snd_seq_event_input (::plat::lib::Alsa().snd_seq_event_input)
#define snd_seq_event_output_direct (::plat::lib::Alsa().snd_seq_event_output_direct)
#define snd_seq_open (::plat::lib::Alsa().snd_seq_open)
#define snd_seq_poll_descriptors (::plat::lib::Alsa().snd_seq_poll_descriptors)
#define snd_seq_poll_descriptors_count (::plat::lib::Alsa().snd_seq_poll_descriptors_count)
#define snd_seq_port_info_get_capability (::plat::lib::Alsa().snd_seq_port_info_get_capability)
#define snd_seq_port_info_get_name (::plat::lib::Alsa().snd_seq_port_info_get_name)
#define snd_seq_port_info_get_port (::plat::lib::Alsa().snd_seq_port_info_get_port)
#define snd_seq_port_info_set_client (::plat::lib::Alsa().snd_seq_port_info_set_client)
#define snd_seq_port_info_set_port (::plat::lib::Alsa().snd_seq_port_info_set_port)
#define snd_seq_port_info_sizeof (::plat::lib::Alsa().snd_seq_port_info_sizeof)
#define snd_seq_query_next_client (::plat::lib::Alsa().snd_seq_query_next_client)
#define snd_seq_query_next_port (::plat::lib::Alsa().snd_seq_query_next_port)
#define snd_seq_set_client_name (::plat::lib::Alsa().snd_seq_set_client_name)
// The redirects act on the bare name wherever it appears after this header, whether or not a call
// follows, so no other member or variable may share one of these names.
#define snd_card_get_name (::plat::lib::Alsa().snd_card_get_name)
#define snd_card_next (::plat::lib::Alsa().snd_card_next)
#define snd_pcm_close (::plat::lib::Alsa().snd_pcm_close)
#define snd_pcm_drain (::plat::lib::Alsa().snd_pcm_drain)
#define snd_pcm_drop (::plat::lib::Alsa().snd_pcm_drop)
#define snd_pcm_open (::plat::lib::Alsa().snd_pcm_open)
#define snd_pcm_prepare (::plat::lib::Alsa().snd_pcm_prepare)
#define snd_pcm_readi (::plat::lib::Alsa().snd_pcm_readi)
#define snd_pcm_recover (::plat::lib::Alsa().snd_pcm_recover)
#define snd_pcm_set_params (::plat::lib::Alsa().snd_pcm_set_params)
#define snd_pcm_writei (::plat::lib::Alsa().snd_pcm_writei)
#endif
