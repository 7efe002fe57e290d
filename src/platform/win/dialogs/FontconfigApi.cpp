// Fills the FontconfigApi table on first use (see FontconfigApi.h).
#define QOR_FONTCONFIG_API_IMPLEMENTATION
#include "platform/win/dialogs/FontconfigApi.h"

namespace plat::lib {

const FontconfigApi& Fontconfig() {
    static const FontconfigApi table = [] {
        FontconfigApi t;
        const char* const soname = "libfontconfig.so.1";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_FONTCONFIG_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
