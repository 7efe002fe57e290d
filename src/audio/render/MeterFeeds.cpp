// Meter feed hand-over (see MeterFeeds.h).
#include "audio/render/MeterFeeds.h"

#include <mutex>

namespace {
// Holds the one installed set of meter callbacks and passes kernel levels on to it; where a
// callback is null, the display counts as not shown or the feed does nothing.
MeterFeed g_feed;
std::mutex g_feedLock;
}  // namespace

void SetMeterFeed(const MeterFeed& feed) {
    std::lock_guard<std::mutex> lock(g_feedLock);
    g_feed = feed;
}

// Returns a copy, which a later SetMeterFeed does not change.
MeterFeed GetMeterFeed() {
    std::lock_guard<std::mutex> lock(g_feedLock);
    return g_feed;
}

bool IsMeterShown(int display) { return g_feed.shown && g_feed.shown(display); }

void FeedMeter(int display, int code, const void* data, int32_t values) {
    if (g_feed.feed) g_feed.feed(display, code, data, values);
}

void FeedGainReduction(int display, float db, uint32_t flags) {
    if (g_feed.gainReduction) g_feed.gainReduction(display, db, flags);
}
