// Opens the encoder libraries on first use (see EncoderLibraries.h).
#include "platform/codec/EncoderLibraries.h"

namespace plat::lib {

// The library is opened and its functions resolved once, at the first call; later calls return the
// same table, or the same null after a failure.
const LameApi* Lame() {
    static const LameApi* table = [] () -> const LameApi* {
        static LameApi t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary(kLameLibrary);
        if (!library) return nullptr;
        QOR_LAME_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        return complete ? &t : nullptr;
    }();
    return table;
}

// Loaded apart from Lame, so one encoder can be had without the other. The static t outlives the
// initializer, which keeps the returned pointer valid.
const TwoLameApi* TwoLame() {
    static const TwoLameApi* table = [] () -> const TwoLameApi* {
        static TwoLameApi t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary(kTwoLameLibrary);
        if (!library) return nullptr;
        QOR_TWOLAME_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        return complete ? &t : nullptr;
    }();
    return table;
}

}  // namespace plat::lib
