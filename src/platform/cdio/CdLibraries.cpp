// Opens libcdio and libburn on first use (see CdLibraries.h).
#include "platform/cdio/CdLibraries.h"

namespace plat::lib {

const CdioApi* Cdio() {
    static const CdioApi* table = []() -> const CdioApi* {
        static CdioApi t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary(kCdioLibrary);
        if (!library) return nullptr;
        QOR_CDIO_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        return complete ? &t : nullptr;
    }();
    return table;
}

const BurnApi* Burn() {
    static const BurnApi* table = []() -> const BurnApi* {
        static BurnApi t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary(kBurnLibrary);
        if (!library) return nullptr;
        QOR_BURN_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        return complete ? &t : nullptr;
    }();
    return table;
}

}  // namespace plat::lib
