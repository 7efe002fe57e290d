// Opens libcdio and libburn on first use (see CdLibraries.h).
#include "platform/cdio/CdLibraries.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace plat::lib {

namespace {
std::mutex g_cdioErrorLock;
std::string g_cdioError;
std::string g_cdioWarnings;  // since the last take; the reason of a failure that logged no error
// The warnings already on the error stream: the CD windows look at the disc again and
// again (every status look opens it anew), and each look would log the same lines.
std::set<std::string> g_cdioSaid;
constexpr size_t kCdioSaidKept = 512;

// libcdio's messages: errors are kept for the caller to report (never the end of the
// process, as libcdio's own handler makes them), warnings go to the error stream, each
// distinct one once, and are kept too: a missing image is only a warning before the
// open fails.
void CdioLog(cdio_log_level_t level, const char* message) {
    if (!message) return;
    const std::string text(message, strnlen(message, 500));
    std::lock_guard<std::mutex> lock(g_cdioErrorLock);
    if (level >= CDIO_LOG_ERROR) {
        g_cdioError = text;
    } else if (level >= CDIO_LOG_WARN) {
        if (g_cdioSaid.size() < kCdioSaidKept ? g_cdioSaid.insert(text).second : !g_cdioSaid.count(text))
            std::fprintf(stderr, "libcdio: %s\n", text.c_str());
        if (g_cdioWarnings.size() < 1000) g_cdioWarnings += (g_cdioWarnings.empty() ? "" : "; ") + text;
    }
}
}  // namespace

std::string TakeCdioError() {
    std::lock_guard<std::mutex> lock(g_cdioErrorLock);
    std::string e;
    e.swap(g_cdioError);
    if (e.empty()) e.swap(g_cdioWarnings);
    g_cdioWarnings.clear();
    return e;
}

const CdioApi* Cdio() {
    static const CdioApi* table = []() -> const CdioApi* {
        static CdioApi t;
        bool complete = true;
        void* const library = ::plat::os::TryOpenSharedLibrary(kCdioLibrary);
        if (!library) return nullptr;
        QOR_CDIO_FUNCTIONS(QOR_LIBRARY_TRY_RESOLVE)
        if (!complete) return nullptr;
        t.cdio_log_set_handler(CdioLog);
        return &t;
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
