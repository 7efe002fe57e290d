// FFTW (single precision), opened by its run-time name "libfftw3f.so.3" at the first call of one of
// its functions: a run that never calls it (a headless mixdown) does not load it.
// Include this instead of the library's own header: after it, each function name
// below calls through the table.
#pragma once

#include <fftw3.h>

#include "platform/os/libs/SharedLibrary.h"

#define QOR_FFTW_FUNCTIONS(X) \
    X(fftwf_alignment_of) \
    X(fftwf_alloc_real) \
    X(fftwf_destroy_plan) \
    X(fftwf_execute_dft) \
    X(fftwf_execute_dft_c2r) \
    X(fftwf_execute_dft_r2c) \
    X(fftwf_free) \
    X(fftwf_plan_dft_1d) \
    X(fftwf_plan_dft_c2r_1d) \
    X(fftwf_plan_dft_r2c_1d)

namespace plat::lib {

struct FftwApi {
    QOR_FFTW_FUNCTIONS(QOR_LIBRARY_MEMBER)
};

// The table, filled at the first call; a library that cannot be opened or lacks a
// function ends the program with the reason (as a missing library did at start).
const FftwApi& Fftw();

}  // namespace plat::lib

#ifndef QOR_FFTW_API_IMPLEMENTATION
#define fftwf_alignment_of (::plat::lib::Fftw().fftwf_alignment_of)
#define fftwf_alloc_real (::plat::lib::Fftw().fftwf_alloc_real)
#define fftwf_destroy_plan (::plat::lib::Fftw().fftwf_destroy_plan)
#define fftwf_execute_dft (::plat::lib::Fftw().fftwf_execute_dft)
#define fftwf_execute_dft_c2r (::plat::lib::Fftw().fftwf_execute_dft_c2r)
#define fftwf_execute_dft_r2c (::plat::lib::Fftw().fftwf_execute_dft_r2c)
#define fftwf_free (::plat::lib::Fftw().fftwf_free)
#define fftwf_plan_dft_1d (::plat::lib::Fftw().fftwf_plan_dft_1d)
#define fftwf_plan_dft_c2r_1d (::plat::lib::Fftw().fftwf_plan_dft_c2r_1d)
#define fftwf_plan_dft_r2c_1d (::plat::lib::Fftw().fftwf_plan_dft_r2c_1d)
#endif
