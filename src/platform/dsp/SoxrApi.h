// The SoX resampler library, opened by its run-time name "libsoxr.so.0" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <soxr.h>

#include "platform/os/SharedLibrary.h"

#define QOR_SOXR_FUNCTIONS(X) \
    X(soxr_create) \
    X(soxr_delete) \
    X(soxr_io_spec) \
    X(soxr_process) \
    X(soxr_quality_spec) \
    X(soxr_runtime_spec)

namespace plat::lib {

struct SoxrApi {
    QOR_SOXR_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const SoxrApi& Soxr();

}  // namespace plat::lib

#ifndef QOR_SOXR_API_IMPLEMENTATION
#define soxr_create (::plat::lib::Soxr().soxr_create)
#define soxr_delete (::plat::lib::Soxr().soxr_delete)
#define soxr_io_spec (::plat::lib::Soxr().soxr_io_spec)
#define soxr_process (::plat::lib::Soxr().soxr_process)
#define soxr_quality_spec (::plat::lib::Soxr().soxr_quality_spec)
#define soxr_runtime_spec (::plat::lib::Soxr().soxr_runtime_spec)
#endif
