// Fills the VorbisFileApi table on first use (see VorbisFileApi.h).
#define QOR_VORBISFILE_API_IMPLEMENTATION
#include "platform/os/libs/VorbisFileApi.h"

namespace plat::lib {

const VorbisFileApi& VorbisFile() {
    static const VorbisFileApi table = [] {
        VorbisFileApi t;
        const char* const soname = "libvorbisfile.so.3";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_VORBISFILE_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
