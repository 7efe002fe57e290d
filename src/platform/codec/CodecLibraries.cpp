// Opens the decoder libraries on first use (see CodecLibraries.h).
#include "platform/codec/CodecLibraries.h"

namespace plat::lib {

const Mpg123Api* Mpg123() {
    static const Mpg123Api* table = [] () -> const Mpg123Api* {
        static Mpg123Api t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary("libmpg123.so.0");
        if (!library) return nullptr;
        QOR_MPG123_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        if (!complete) return nullptr;
        t.mpg123_init();
        return &t;
    }();
    return table;
}

const AvApi* Av() {
    static const AvApi* table = [] () -> const AvApi* {
        static AvApi t;
        bool complete = true;
        void* library = ::plat::os::TryOpenSharedLibrary("libavutil.so.57");
        QOR_AVUTIL_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        library = ::plat::os::TryOpenSharedLibrary("libavcodec.so.59");
        QOR_AVCODEC_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        library = ::plat::os::TryOpenSharedLibrary("libavformat.so.59");
        QOR_AVFORMAT_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        if (!complete) return nullptr;
        t.av_log_set_level(AV_LOG_QUIET);
        return &t;
    }();
    return table;
}

const SwsApi* Sws() {
    static const SwsApi* table = [] () -> const SwsApi* {
        static SwsApi t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary("libswscale.so.6");
        if (!library) return nullptr;
        QOR_SWSCALE_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        return complete ? &t : nullptr;
    }();
    return table;
}

}  // namespace plat::lib
