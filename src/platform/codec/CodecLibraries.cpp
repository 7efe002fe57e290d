// Opens the decoder libraries on first use (see CodecLibraries.h).
#include "platform/codec/CodecLibraries.h"

#include <cstdarg>
#include <cstdio>

namespace plat::lib {

namespace {
// libav's log: errors are kept for the message of the operation that failed; nothing is
// printed and nothing ends the process.
thread_local std::string g_avError;

// In libav a higher level means a less severe message, so warnings and chatter stop at the first
// test. Text beyond 511 characters is cut, and each kept message replaces the one before on the
// same thread.
void AvLog(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR || !format) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A message of line ends alone must not wipe out an earlier real one.
    if (!line.empty()) g_avError = line;
}
}  // namespace

// The swap leaves g_avError empty, so a message is not reported again for a later operation.
std::string TakeAvError() {
    std::string e;
    e.swap(g_avError);
    return e;
}

// The static's initializer runs once, even with several threads calling, and a null result is
// remembered: a failed load is not tried again. mpg123_init runs only after the functions are
// resolved.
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
        // Both settings hold for the whole process, so they are made once, before a caller gets
        // the table.
        t.av_log_set_level(AV_LOG_ERROR);
        t.av_log_set_callback(AvLog);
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
