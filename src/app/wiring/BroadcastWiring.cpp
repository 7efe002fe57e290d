// Start-up of the Broadcast Wave Manager's USID composer (compiled on its own: the
// dialog's records share names with the audio-file hooks' records).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/dialogs/AudioFormatDialogs.h"
#include "app/wiring/ShellServicesWiring.h"
#include "storage/Broadcast.h"

namespace {
// The time of today at a picker's "hh:mm:ss" text; false for another text.
bool TimeOfToday(const std::string& text, int64_t* out) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return false;
    const time_t now = std::time(nullptr);
    struct tm t{};
    localtime_r(&now, &t);
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    *out = static_cast<int64_t>(std::mktime(&t));
    return true;
}
}  // namespace

void InstallBroadcastManagerHooks() {
    // The Broadcast Wave Manager's USID: the organisation code, then the serial, the
    // origination time (when the row has one) and the random digits.
    GetBroadcastManagerModel().composeUsid = [](const std::string& orgCode, const std::string* time) {
        uint8_t fixed[BEXT_RESERVED] = {};
        std::memset(fixed + BEXT_REFERENCE, ' ', BEXT_REFERENCE_LEN);
        std::memcpy(fixed + BEXT_REFERENCE, orgCode.data(), std::min<size_t>(orgCode.size(), 5));
        int64_t when = 0;
        const bool timed = time && TimeOfToday(*time, &when);
        ComposeUsid(fixed, timed ? &when : nullptr);
        std::string ref(reinterpret_cast<const char*>(fixed + BEXT_REFERENCE), BEXT_REFERENCE_LEN);
        // Without a time the time and random fields stay empty.
        if (!time) ref.replace(17, 15, 15, ' ');
        return ref;
    };
}
