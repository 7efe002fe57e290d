// Time code arithmetic for the five SMPTE frame-rate types.
#include "engine/timeline/SmpteTimeCode.h"

#include <cmath>
#include <limits>

#include "engine/Records.h"

// Converts milliseconds to SMPTE time codes and back for frame-rate types 2 to 6, and turns the
// start offset into samples. Both directions branch on the type: the forward one takes its nominal
// rate from FrameRateOfSmpteType, the reverse one has its own frame lengths. The settings are a
// single function-local static handed out by reference, so callers share and may change the same
// object. Only SmpteOffsetSamples reads them here; the conversions depend on their arguments
// alone.
SmpteSyncSettings& GetSmpteSyncSettings() {
    static SmpteSyncSettings settings;
    return settings;
}

int64_t SmpteOffsetSamples(const ProjektInfo* pi) {
    const SmpteSyncSettings& s = GetSmpteSyncSettings();
    if (!pi || pi->pi_SampleRate <= 0) return s.SyncSMPTEOffsetSamples;
    // Multiplied in double because the product passes int32: 3600000 ms at 44100 Hz gives
    // 158760000 samples.
    return static_cast<int64_t>(static_cast<double>(pi->pi_SampleRate) * s.SyncSMPTEOffset * 0.001);
}

int32_t FrameRateOfSmpteType(int32_t type) {
    switch (type) {
    case SMPTE_TYPE_30:
    case SMPTE_TYPE_2997_DROP:
    case SMPTE_TYPE_2997_NON_DROP: return 30;
    case SMPTE_TYPE_25: return 25;
    case SMPTE_TYPE_24: return 24;
    default: return 0;
    }
}

// Truncation toward zero that stays defined for any double.
static int64_t Trunc64(double x) {
    // Casting NaN or an out-of-range double to an integer is undefined, so these cases end before
    // the cast; 9.2e18 lies just below the int64 limit.
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

SmpteTime* ConvertToSmpteTime(SmpteTime* out, double ms, int32_t type, int32_t roundHalf) {
    if (!out) return out;
    int32_t fps = FrameRateOfSmpteType(type);
    if (fps == 0) {
        *out = SmpteTime{};
        return out;
    }
    double x = ms;
    if (type == SMPTE_TYPE_2997_NON_DROP) x *= 0.999;
    int64_t hours = Trunc64(x / 3600000.0);
    x -= static_cast<double>(hours) * 3600000.0;
    int64_t minutes = Trunc64(x / 60000.0);
    x -= static_cast<double>(minutes) * 60000.0;
    int64_t seconds = Trunc64(x / 1000.0);
    double r = roundHalf ? 0.5 : 0.001;
    // The 0.001 bias keeps a quotient that lands just under a whole frame from losing that frame.
    int64_t frames = Trunc64((x - static_cast<double>(seconds) * 1000.0) / (1000.0 / fps) + r) & 0xFF;
    // Half-frame rounding can reach the rate itself: 990 ms at 25 fps gives 24.75 + 0.5, so 25,
    // which is held at 24 without a carry into the seconds.
    if (frames >= fps) frames = fps - 1;

    if (type == SMPTE_TYPE_2997_DROP) {
        int64_t tens = minutes - minutes % 10;
        // Frames since the last full ten minutes, at 0.02997 per ms. Ten minutes hold exactly
        // 17982 frames, so the numbering restarts there without drift.
        int64_t n = Trunc64((ms - (static_cast<double>(hours) * 3600000.0 + static_cast<double>(tens) * 60000.0)) *
                                0.999 * 0.03 + r);
        // Two numbers are skipped for each minute begun after the first in the block. At 60061 ms
        // n is 1800, d is 2, and 1802 reads as 00:01:00:02.
        int64_t d = n >= 16184 ? 18
                  : n >= 14386 ? 16
                  : n >= 12588 ? 14
                  : n >= 10790 ? 12
                  : n >= 8992  ? 10
                  : n >= 7194  ? 8
                  : n >= 5396  ? 6
                  : n >= 3598  ? 4
                  : n >= 1800  ? 2
                               : 0;
        n += d;
        frames = n % 30;
        seconds = (n / 30) % 60;
        minutes = tens + n / 1800;
        // Rounding up at the end of an hour gives n = 17982 + 18 = 18000, which makes minute 60
        // and must carry.
        if (minutes > 59) {
            hours += 1;
            minutes -= 60;
        }
        if (hours > 23) hours -= 24;
    }
    out->hours = static_cast<uint8_t>(hours & 0xFF);
    out->minutes = static_cast<uint8_t>(minutes & 0xFF);
    out->seconds = static_cast<uint8_t>(seconds & 0xFF);
    out->frames = static_cast<uint16_t>(frames & 0xFFFF);
    return out;
}

double SmpteTimeToMs(const SmpteTime& time, int32_t type) {
    const double h = time.hours, m = time.minutes, s = time.seconds, f = time.frames;
    if (type == SMPTE_TYPE_2997_DROP) {
        int32_t units = time.minutes % 10;
        double tens = time.minutes - units;
        // A minute within the ten counts 1798 frames, since the frame number already contains the
        // skipped two: 00:01:00:02 is 1798 + 2 = 1800 frames, or 60060.06 ms.
        return (units * 1798.0 + s * 30.0 + f) * (1000.0 / 30.0) * (1000.0 / 999.0) + tens * 60000.0 + h * 3600000.0;
    }
    double d;
    switch (type) {
    case SMPTE_TYPE_30: d = 1000.0 / 30.0; break;
    case SMPTE_TYPE_25: d = 40.0; break;
    case SMPTE_TYPE_24: d = 1000.0 / 24.0; break;
    case SMPTE_TYPE_2997_NON_DROP: d = 1000.0 / 29.97; break;
    default: return 0.0;
    }
    double ms = h * 3600000.0 + m * 60000.0 + s * 1000.0 + f * d;
    if (type == SMPTE_TYPE_2997_NON_DROP) ms *= 1000.0 / 999.0;
    return ms;
}
