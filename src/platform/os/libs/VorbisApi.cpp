// Fills the VorbisApi table on first use (see VorbisApi.h).
#define QOR_VORBIS_API_IMPLEMENTATION
#include "platform/os/libs/VorbisApi.h"

namespace plat::lib {

const VorbisApi& Vorbis() {
    static const VorbisApi table = [] {
        VorbisApi t;
        const char* const soname = "libvorbis.so.0";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_VORBIS_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
