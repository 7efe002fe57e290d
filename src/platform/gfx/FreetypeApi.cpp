// Fills the FreetypeApi table on first use (see FreetypeApi.h).
#define QOR_FREETYPE_API_IMPLEMENTATION
#include "platform/gfx/FreetypeApi.h"

namespace plat::lib {

const FreetypeApi& Freetype() {
    static const FreetypeApi table = [] {
        FreetypeApi t;
        const char* const soname = "libfreetype.so.6";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_FREETYPE_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
