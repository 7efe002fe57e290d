// Fills the JpegApi table on first use (see JpegApi.h).
#define QOR_JPEG_API_IMPLEMENTATION
#include "platform/gfx/JpegApi.h"

namespace plat::lib {

const JpegApi& Jpeg() {
    static const JpegApi table = [] {
        JpegApi t;
        const char* const soname = "libjpeg.so.62";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_JPEG_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
