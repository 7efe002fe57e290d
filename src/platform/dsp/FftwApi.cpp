// Fills the FftwApi table on first use (see FftwApi.h).
#define QOR_FFTW_API_IMPLEMENTATION
#include "platform/dsp/FftwApi.h"

namespace plat::lib {

const FftwApi& Fftw() {
    static const FftwApi table = [] {
        FftwApi t;
        const char* const soname = "libfftw3f.so.3";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_FFTW_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
