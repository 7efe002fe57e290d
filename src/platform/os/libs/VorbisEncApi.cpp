// Fills the VorbisEncApi table on first use (see VorbisEncApi.h).
#define QOR_VORBISENC_API_IMPLEMENTATION
#include "platform/os/libs/VorbisEncApi.h"

namespace plat::lib {

const VorbisEncApi& VorbisEnc() {
    static const VorbisEncApi table = [] {
        VorbisEncApi t;
        const char* const soname = "libvorbisenc.so.2";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_VORBISENC_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
