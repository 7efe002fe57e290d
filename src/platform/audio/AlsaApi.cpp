// Fills the AlsaApi table on first use (see AlsaApi.h).
#define QOR_ALSA_API_IMPLEMENTATION
#include "platform/audio/AlsaApi.h"

namespace plat::lib {

const AlsaApi& Alsa() {
    static const AlsaApi table = [] {
        AlsaApi t;
        const char* const soname = "libasound.so.2";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_ALSA_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
