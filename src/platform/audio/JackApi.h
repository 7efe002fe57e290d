// The JACK client library, opened by its run-time name "libjack.so.0" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <jack/jack.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_JACK_FUNCTIONS(X) \
    X(jack_activate) \
    X(jack_client_close) \
    X(jack_client_open) \
    X(jack_connect) \
    X(jack_deactivate) \
    X(jack_free) \
    X(jack_get_buffer_size) \
    X(jack_get_ports) \
    X(jack_get_sample_rate) \
    X(jack_on_shutdown) \
    X(jack_port_get_buffer) \
    X(jack_port_get_latency_range) \
    X(jack_port_name) \
    X(jack_port_register) \
    X(jack_port_unregister) \
    X(jack_set_buffer_size_callback) \
    X(jack_set_process_callback) \
    X(jack_set_sample_rate_callback) \
    X(jack_set_xrun_callback)

namespace plat::lib {

struct JackApi {
    QOR_JACK_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const JackApi& Jack();

}  // namespace plat::lib

#ifndef QOR_JACK_API_IMPLEMENTATION
#define jack_activate (::plat::lib::Jack().jack_activate)
#define jack_client_close (::plat::lib::Jack().jack_client_close)
#define jack_client_open (::plat::lib::Jack().jack_client_open)
#define jack_connect (::plat::lib::Jack().jack_connect)
#define jack_deactivate (::plat::lib::Jack().jack_deactivate)
#define jack_free (::plat::lib::Jack().jack_free)
#define jack_get_buffer_size (::plat::lib::Jack().jack_get_buffer_size)
#define jack_get_ports (::plat::lib::Jack().jack_get_ports)
#define jack_get_sample_rate (::plat::lib::Jack().jack_get_sample_rate)
#define jack_on_shutdown (::plat::lib::Jack().jack_on_shutdown)
#define jack_port_get_buffer (::plat::lib::Jack().jack_port_get_buffer)
#define jack_port_get_latency_range (::plat::lib::Jack().jack_port_get_latency_range)
#define jack_port_name (::plat::lib::Jack().jack_port_name)
#define jack_port_register (::plat::lib::Jack().jack_port_register)
#define jack_port_unregister (::plat::lib::Jack().jack_port_unregister)
#define jack_set_buffer_size_callback (::plat::lib::Jack().jack_set_buffer_size_callback)
#define jack_set_process_callback (::plat::lib::Jack().jack_set_process_callback)
#define jack_set_sample_rate_callback (::plat::lib::Jack().jack_set_sample_rate_callback)
#define jack_set_xrun_callback (::plat::lib::Jack().jack_set_xrun_callback)
#endif
