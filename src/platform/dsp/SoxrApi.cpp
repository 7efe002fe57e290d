// Fills the SoxrApi table on first use (see SoxrApi.h).
#define QOR_SOXR_API_IMPLEMENTATION
#include "platform/dsp/SoxrApi.h"

namespace plat::lib {

const SoxrApi& Soxr() {
    static const SoxrApi table = [] {
        SoxrApi t;
        const char* const soname = "libsoxr.so.0";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_SOXR_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
