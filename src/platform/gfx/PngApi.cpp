// Fills the PngApi table on first use (see PngApi.h).
#define QOR_PNG_API_IMPLEMENTATION
#include "platform/gfx/PngApi.h"

namespace plat::lib {

const PngApi& Png() {
    static const PngApi table = [] {
        PngApi t;
        const char* const soname = "libpng16.so.16";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_PNG_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
