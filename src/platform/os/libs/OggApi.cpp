// Fills the OggApi table on first use (see OggApi.h).
#define QOR_OGG_API_IMPLEMENTATION
#include "platform/os/libs/OggApi.h"

namespace plat::lib {

const OggApi& Ogg() {
    static const OggApi table = [] {
        OggApi t;
        const char* const soname = "libogg.so.0";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_OGG_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
