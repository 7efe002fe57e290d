// Fills the JackApi table on first use (see JackApi.h).
#define QOR_JACK_API_IMPLEMENTATION
#include "platform/audio/JackApi.h"

namespace plat::lib {

const JackApi& Jack() {
    static const JackApi table = [] {
        JackApi t;
        const char* const soname = "libjack.so.0";
        void* const library = ::plat::os::OpenSharedLibrary(soname);
        QOR_JACK_FUNCTIONS(QOR_LIBRARY_RESOLVE)
        return t;
    }();
    return table;
}

}  // namespace plat::lib
