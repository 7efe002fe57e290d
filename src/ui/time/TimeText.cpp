// Time texts: formatting of sample positions in every TimeFormat and parsing
// of such texts back into samples.
#include "ui/time/TimeText.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/Messages.h"

namespace {

// The two factors are reciprocals: formatters scale samples by METRES_PER_MS and parsers scale
// back by MS_PER_METRE, so a change to one needs the same change to the other.
constexpr double MS_PER_METRE = 2.9673590504451037;  // 1 / 0.337
constexpr double METRES_PER_MS = 0.337;
constexpr double DAY_MS = 86400000.0;
constexpr uint64_t kGroup9 = 1000000000;
constexpr uint64_t kGroup12 = 1000000000000;

// Output longer than 127 characters is cut by vsnprintf. The format attribute lets the compiler
// check the arguments against the format string, which matters with the many PRId64 and PRIu64
// pieces used here.
__attribute__((format(printf, 1, 2))) std::string Fmt(const char* fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Copies at most outSize - 1 characters and terminates the text, so a long text is cut rather than
// written past the buffer. A null buffer or a zero size writes nothing.
void Emit(const std::string& text, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    size_t n = std::min(text.size(), outSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Negates in unsigned arithmetic, because -INT64_MIN overflows a signed value; here it gives 2^63.
uint64_t Magnitude(int64_t v) {
    return v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Groups of three digits separated by "."; the top group holds what is left
// above `topGroup` (10^9 for 32-bit values, 10^12 for 64-bit ones).
std::string Grouped(uint64_t m, uint64_t topGroup) {
    constexpr uint64_t k3 = 1000, k6 = k3 * k3, k9 = k6 * k3, k12 = k9 * k3;
    // Only the top group is printed without leading zeros; the lower ones are padded to three
    // digits. 1234567 gives 1, 234 and 567, so "1.234.567".
    if (m < k3) return Fmt("%" PRIu64, m);
    if (m < k6) return Fmt("%" PRIu64 ".%03" PRIu64, m / k3, m % k3);
    if (m < k9) return Fmt("%" PRIu64 ".%03" PRIu64 ".%03" PRIu64, m / k6, m / k3 % k3, m % k3);
    // With the 10^9 limit, the first of four groups takes everything above it. With the 10^12
    // limit a fifth group starts at 10^12, and INT64_MAX becomes "9223372.036.854.775.807".
    if (topGroup <= k9 || m < k12)
        return Fmt("%" PRIu64 ".%03" PRIu64 ".%03" PRIu64 ".%03" PRIu64, m / k9, m / k6 % k3, m / k3 % k3, m % k3);
    return Fmt("%" PRIu64 ".%03" PRIu64 ".%03" PRIu64 ".%03" PRIu64 ".%03" PRIu64, m / k12, m / k9 % k3, m / k6 % k3,
               m / k3 % k3, m % k3);
}

std::string GroupedSigned(int64_t v) {
    std::string s = Grouped(Magnitude(v), kGroup12);
    if (v < 0) s.insert(s.begin(), '-');
    return s;
}

// A decimal number as the standard string-to-long conversion reads it, held to
// the 32-bit range of the original long.
int64_t ReadLong(const char* s) {
    // Reading stops at the first character that doesn't fit, so "12ab" gives 12, and a text with
    // no leading number gives 0. Out-of-range values saturate instead of wrapping.
    long v = std::strtol(s, nullptr, 10);
    return std::clamp<long>(v, INT32_MIN, INT32_MAX);
}

// The ":"-separated fields of a text, rightmost first; a trailing ":" is ignored.
// Missing fields read as 0.
std::vector<int64_t> FieldsRightToLeft(const char* text, size_t count) {
    std::vector<int64_t> fields(count, 0);
    // The ":" put in front gives the leftmost field a separator too, so the backward scan needs no
    // special case for it. With count 4, "1:02:03" returns 3, 2, 1, 0; fields beyond count on the
    // left are dropped.
    std::string s = ":";
    if (text) s += text;
    // The size check keeps the added ":" when the text is null or empty, which then reads as a
    // single 0 field.
    if (s.size() > 1 && s.back() == ':') s.pop_back();
    size_t found = 0;
    for (size_t i = s.size(); i-- > 0 && found < count;) {
        if (s[i] != ':') continue;
        fields[found++] = ReadLong(s.c_str() + i + 1);
        // Cuts off the field just read, so the string ends where the next field to the left ends.
        s.resize(i);
    }
    return fields;
}

// Digit runs separated by any other character, rightmost first.
std::vector<int64_t> DigitRunsRightToLeft(const char* text, size_t count) {
    std::vector<int64_t> fields(count, 0);
    std::vector<int64_t> runs;
    for (const char* p = text ? text : ""; *p;) {
        if (*p >= '0' && *p <= '9') {
            int64_t v = 0;
            // Saturates at INT32_MAX after each digit, so a long run of digits can't overflow v.
            for (; *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), INT32_MAX);
            runs.push_back(v);
        } else {
            ++p;
        }
    }
    // Turns the runs round: "1.234+05" has the runs 1, 234 and 5 and returns 5, 234, 1. Missing
    // runs stay 0.
    for (size_t i = 0; i < count && i < runs.size(); ++i) fields[i] = runs[runs.size() - 1 - i];
    return fields;
}

// Every digit of the text as one number (other characters skipped).
uint64_t AllDigits(const char* text) {
    uint64_t v = 0;
    // The cap leaves room for a cast to int64_t. Once v reaches it, it stays there, since the test
    // compares against a tenth of the cap before multiplying. Because "." is skipped as a group
    // separator, "1.234 ms" reads as 1234.
    const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p >= '0' && *p <= '9') v = v > (cap - 9) / 10 ? cap : v * 10 + uint64_t(*p - '0');
    return v;
}

// Sample rounding of a signed real: half away from zero, so that a negative
// position reads back as the mirror of its magnitude.
int64_t RoundSamples(double v) {
    // Adding 0.5 straight to a negative value would turn -2.5 into -2; rounding the magnitude
    // gives -3, the mirror of +2.5.
    return v >= 0 ? TruncateToInt64(v + 0.5) : -TruncateToInt64(-v + 0.5);
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Relies on the TF_ values from TF_SMPTE_24 to TF_HM being contiguous: a format given a number in
// that range is treated as SMPTE by every dispatcher.
bool IsSmpteStyle(int32_t format) { return format == TF_SMPTE_MS || (format >= TF_SMPTE_24 && format <= TF_HM); }

// ---- milliseconds ----

std::string MillisecondsText(int32_t rate, int64_t samples, int32_t unit) {
    rate = EffectiveSampleRate(nullptr, rate);
    std::string text = samples < 0 ? "-" : "";
    // Works on the magnitude, so the added 0.5 rounds negative positions like positive ones; the
    // sign is already in the text.
    double ms = static_cast<double>(Magnitude(samples)) * 1000.0 / rate + 0.5;
    text += Grouped(static_cast<uint64_t>(TruncateToInt64(ms)), kGroup12);
    // For unit 2 the caller has already scaled the samples to metres; only the suffix differs
    // here.
    if (unit == 2)
        text += " m";
    else if (unit)
        text += " ms";
    return text;
}

std::string RealMillisecondsText(int32_t rate, int64_t samples) {
    // The added 0.001 lifts exact halves over the rounding step: 6 samples at 48000 Hz are 0.125
    // ms and show as "0.13". No thousands separators are written, so the result can be read back
    // as a plain real number. The rate must already be resolved, as it is used as the divisor
    // directly.
    return Fmt("%.2f", static_cast<double>(samples) * 1000.0 / rate + 0.001);
}

// ---- bars and beats ----

std::string BarsBeatsText(ProjektInfo* project, int64_t samples, int32_t zeroBased, int32_t rate,
                          MarkerListEntry** hint, int32_t shortForm) {
    rate = EffectiveSampleRate(project, rate);
    // These defaults hold without a project and wherever the project's own value is unusable.
    double tempo = 120.0;
    int32_t num = 4, den = 4, res = 384;
    if (project) {
        if (project->pi_Tempo > 1.0) tempo = project->pi_Tempo;
        // Numerator and denominator are taken only as a pair, so a half-filled meter can't mix
        // with the default.
        if (project->pi_MeterNumerator >= 1 && project->pi_MeterDenominator >= 1) {
            num = project->pi_MeterNumerator;
            den = project->pi_MeterDenominator;
        }
        if (project->pi_Resolution > 0) res = project->pi_Resolution;
    }
    double measures = -1.0;
    MarkerListEntry* marker = hint ? *hint : nullptr;
    if (project) {
        // The lookup receives the caller's cached marker and may replace it. It has to run before
        // the marker is used below for tempo and meter, and the result is handed back through hint
        // for the next call.
        measures = SamplesToBeats(project, static_cast<double>(samples), &marker, 0);
        if (hint) *hint = marker;
    }
    if (marker) {
        // The slope is a tempo change per second. With a marker tempo of 120 and a slope of 2, a
        // position one second after mle_Start has tempo 122.
        tempo = marker->mle_Tempo + (static_cast<double>(samples) - marker->mle_Start) * marker->mle_Slope / rate;
        if (marker->mle_Value1 >= 1 && marker->mle_Value2 >= 1) {
            num = marker->mle_Value1;
            den = marker->mle_Value2;
        }
    }
    std::string text = samples < 0 ? "-" : "";
    int32_t bar = 0, beat = 0, tick = 0;
    // The magnitude of INT64_MIN is one more than int64_t can hold, hence the limit before the
    // cast.
    ComputeBarsBeats(static_cast<int64_t>(std::min<uint64_t>(Magnitude(samples), INT64_MAX)), rate, tempo, &bar,
                     &beat, &tick, zeroBased, res, num, den, measures);
    // The short form applies only on an exact beat: beat 1 shows just the bar, as in " 5", and
    // other beats show just the beat, as in " :3". A position with ticks falls through to the full
    // text.
    if (shortForm && tick == 0) return text + (beat == 1 ? Fmt(" %" PRId32, bar) : Fmt(" :%" PRId32, beat));
    return text + Fmt("%03" PRId32 ":%02" PRId32 ":%03" PRId32, bar, beat, tick);
}

// ---- SMPTE ----

// The time a SMPTE-style text shows for a position: position plus offset in ms,
// as a sign and a magnitude that is taken half a sample late. Parsers round to
// the nearest sample, so a frame start that falls between two samples reads back
// to a position up to half a sample early; the half sample keeps that position
// in its frame, for every rate and frame rate.
double ShownMs(double samples, int32_t rate, int32_t offsetMs, bool* negative) {
    // The sign is decided after the offset is added and before the half sample, so it belongs to
    // the time shown, not to the sample position.
    double ms = samples * 1000.0 / rate + offsetMs;
    *negative = ms < 0;
    // At 32000 Hz and 30 frames per second, frame 2 starts at sample 2133.33 and is parsed as
    // 2133, which is 66.656 ms and just short of the frame start at 66.667. Half a sample, 0.0156
    // ms, brings it to 66.672 and back into frame 2.
    return std::fabs(ms) + 500.0 / rate;
}

// Wide fields, printed with PRId64; hours may pass 23 when TFF_NO_DAY_WRAP is set.
struct ClockFields {
    int64_t hours, minutes, seconds, frame;
};

// Hours, minutes, seconds and frame of a non-negative time in ms.
ClockFields SmpteFields(double ms, double fps, bool clampFrame, bool dropFrame, uint32_t flags) {
    ClockFields f;
    int64_t s = TruncateToInt64(ms * 0.001);
    double frac = ms * 0.001 - static_cast<double>(s);
    // With clampFrame, the small addition keeps a product that floating point leaves just under a
    // whole frame from dropping to the frame before, and the next line holds the result at fps - 1
    // at most.
    f.frame = TruncateToInt64(fps * frac + (clampFrame ? 0.000001 : 0.0));
    if (clampFrame && f.frame > fps - 1) f.frame = static_cast<int64_t>(fps) - 1;
    f.hours = s / 3600;
    f.minutes = (s / 60) % 60;
    f.seconds = s % 60;
    // Takes off one day, so 25 h shows as 01.
    if (f.hours > 23 && !(flags & TFF_NO_DAY_WRAP)) f.hours -= 24;
    if (dropFrame) {
        // Drop-frame numbering counts within the day; a length past a day keeps
        // its whole days when the hours are not to be wrapped.
        int64_t days = (flags & TFF_NO_DAY_WRAP) ? (s / 3600) / 24 : 0;
        SmpteTime t;
        // Replaces all four fields computed above, because drop-frame labels don't follow from
        // dividing the time. For a length of 49 h that isn't wrapped, days is 2, the conversion
        // sees the remaining hour and 48 is added back to its hours.
        ConvertToSmpteTime(&t, ms - static_cast<double>(days) * DAY_MS, SMPTE_TYPE_2997_DROP, 0);
        f.hours = t.hours + days * 24;
        f.minutes = t.minutes;
        f.seconds = t.seconds;
        f.frame = t.frames;
    }
    return f;
}

std::string SmpteFText(const ProjektInfo* project, double samples, uint32_t flags, int32_t format, int32_t rate) {
    rate = EffectiveSampleRate(project, rate);
    if (format == 0) format = project ? project->pi_TimeFormat : 0;
    const int32_t fps = FrameRateOfFormat(format);
    bool negative;
    // The display offset belongs to positions only; a length, or a call without a project, is
    // shown from zero.
    double ms = ShownMs(samples, rate, (project && !(flags & TFF_LENGTH)) ? project->pi_DisplayTimeOffset : 0,
                        &negative);
    std::string text = negative ? "-" : "";
    // Non-drop labels run slower than real time, so the time is scaled before it is split: one
    // hour, 3600000 ms, becomes about 3596400 and shows as 00:59:56. ParseSmpte multiplies by the
    // inverse factor.
    if (format == TF_SMPTE_2997_NON_DROP) ms = ms * 0.999 + 0.1;
    ClockFields f = SmpteFields(ms, fps, true, format == TF_SMPTE_2997_DROP, flags);
    if ((flags & TFF_HMS_ONLY) || format == TF_HMS)
        return text + Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64, f.hours, f.minutes, f.seconds);
    if (format == TF_HM) return text + Fmt("%02" PRId64 ":%02" PRId64, f.hours, f.minutes);
    // Tested after the two forms without frames, which therefore take precedence over it.
    if (flags & TFF_SAMPLE_OFFSET) {
        // The half sample from ShownMs makes the truncation land on the right sample: sample 5 of
        // a second gives about 5.5 and prints as 00005.
        double frac = ms * 0.001 - static_cast<double>(TruncateToInt64(ms * 0.001));
        return text + Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%05" PRId64, f.hours, f.minutes, f.seconds,
                          TruncateToInt64(rate * frac));
    }
    if (fps == 1000)
        return text + Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%03" PRId64, f.hours, f.minutes, f.seconds,
                          f.frame);
    return text + Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64, f.hours, f.minutes, f.seconds, f.frame);
}

// Subtracts a time-code offset from a parsed time: a positive time of less than
// 10 h read against an offset above 11 h is taken as the next day's.
double RemoveTimeCodeOffset(double ms, int32_t offset, uint32_t flags) {
    // 39600000 ms is 11 h and 36000000 ms is 10 h. With an offset of 23 h, a text of 01:00:00 is
    // taken as 25 h and gives 2 h; without the added day it would give -22 h. This undoes the day
    // wrap of the formatter.
    if (offset > 39600000 && ms >= 0 && ms < 36000000.0 && !(flags & TFF_NO_DAY_WRAP)) ms += DAY_MS;
    return ms - offset;
}

// Reads the fields of a SMPTE text: frame (16-bit), then seconds, minutes and
// hours (8-bit each); with `fromSeconds` or `fromMinutes` the rightmost field
// is the seconds or the minutes.
SmpteTime ReadSmpteFields(const char* text, bool fromSeconds, bool fromMinutes) {
    // Four fields are always returned, filled up with 0, so the running index below needs no range
    // check.
    std::vector<int64_t> f = FieldsRightToLeft(text, 4);
    SmpteTime t;
    size_t i = 0;
    // The index moves on only when a field is taken. With fromMinutes, "1:30" therefore gives 30
    // minutes and 1 hour. The casts wrap: 300 seconds become 44.
    if (!fromSeconds && !fromMinutes) t.frames = static_cast<uint16_t>(f[i++]);
    if (!fromMinutes) t.seconds = static_cast<uint8_t>(f[i++]);
    t.minutes = static_cast<uint8_t>(f[i++]);
    t.hours = static_cast<uint8_t>(f[i]);
    return t;
}

// Fields aren't checked against their usual range; they simply add up. At 25 frames per second, 2
// seconds and 10 frames give 2400 ms, and 30 frames give 1200 ms.
double ClockMs(const SmpteTime& t, double fps) {
    return t.frames * 1000.0 / fps + t.seconds * 1000.0 + t.minutes * 60000.0 + t.hours * 3600000.0;
}

// Looks at the first character only. A null text counts as positive and is passed on as null,
// which the field readers accept.
const char* SkipSign(const char* text, bool* negative) {
    *negative = text && text[0] == '-';
    return *negative ? text + 1 : text;
}

// ---- CD and film ----

std::string CdMsfText(int32_t rate, int64_t samples) {
    rate = EffectiveSampleRate(nullptr, rate);
    std::string text = samples < 0 ? "-" : "";
    // Half a millisecond keeps an exact frame start from being truncated into the frame before:
    // 588 samples at 44100 Hz are one frame, and 13.833 * 0.075 gives 1.0375.
    double x = static_cast<double>(Magnitude(samples)) * 1000.0 / rate + 0.5;
    int64_t s = TruncateToInt64(x * 0.001);
    // 0.075 is the 75 CD frames of a second per millisecond. At 44100 Hz, 66150 samples are 1.5 s,
    // frame 112 in all, shown as 00:01:37. Minutes aren't carried into hours.
    return text + Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64, s / 60, s % 60, TruncateToInt64(x * 0.075) % 75);
}

std::string FeetFramesText(const ProjektInfo* project, int64_t samples, int32_t is35mm, int32_t rate) {
    const int64_t perFoot = is35mm ? 16 : 40;
    std::string text = samples < 0 ? "-" : "";
    int64_t magnitude = static_cast<int64_t>(std::min<uint64_t>(Magnitude(samples), INT64_MAX));
    int64_t n = TruncateToInt64(SamplesToFilmFrames(project, magnitude, rate) + 0.5);
    // 100 frames of 35 mm film at 16 to the foot give 6 feet and 4 frames, shown as "6+04".
    int64_t feet = n / perFoot, frames = n % perFoot;
    // From 1000 feet a "." sets off the thousands, as in "1.234+05"; ParseFeetFrames reads this
    // back as three digit runs.
    if (feet < 1000) return text + Fmt("%" PRId64 "+%02" PRId64, feet, frames);
    return text + Fmt("%" PRId64 ".%03" PRId64 "+%02" PRId64, feet / 1000, feet % 1000, frames);
}

}  // namespace

// ---- general number texts ----

void FormatSamples(int32_t value, char* out, size_t outSize) {
    // Magnitude takes an int64_t, so even INT32_MIN is negated without overflow.
    Emit((value < 0 ? "-" : "") + Grouped(Magnitude(value), kGroup9), out, outSize);
}

void FormatInt64Grouped(int64_t value, char* out, size_t outSize) { Emit(GroupedSigned(value), out, outSize); }

// Skips everything but digits and a "-", so grouped texts read back directly. The minus counts
// while the value is still 0; after a nonzero digit it is ignored, so "10-5" reads as 105.
int64_t ParseInt64(const char* text) {
    uint64_t v = 0;
    bool negative = false;
    const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            v = v > (cap - 9) / 10 ? cap : v * 10 + uint64_t(*p - '0');
        else if (*p == '-' && v == 0)
            negative = true;
    }
    // v never exceeds INT64_MAX, so the negation can't overflow; the lowest result is -INT64_MAX.
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

void FormatByteSize(int64_t bytes, char* out, size_t outSize) {
    // -1 stands for an unknown size here, so it never shows as a number.
    if (bytes == -1) {
        Emit("???", out, outSize);
        return;
    }
    std::string text = bytes < 0 ? "-" : "";
    double m = static_cast<double>(Magnitude(bytes));
    const char* unit;
    double shown;
    // A larger unit starts only at two of it: 1.5 MB still shows as "1536 KB", while 3 MB shows as
    // "3.0 MB". One decimal is kept below 10.
    if (m < 2.0 * 1048576.0) {
        unit = "KB";
        shown = m / 1024.0;
    } else if (m < 2.0 * 1073741824.0) {
        unit = "MB";
        shown = m / 1048576.0;
    } else {
        unit = "GB";
        shown = m / 1073741824.0;
    }
    Emit(text + (shown < 10.0 ? Fmt("%.1f %s", shown, unit) : Fmt("%.0f %s", shown, unit)), out, outSize);
}

// ---- milliseconds ----

void FormatMilliseconds(const ProjektInfo* project, int32_t samples, char* out, int32_t unit, size_t outSize) {
    if (!project) {
        InternalFailure("FormatMilliseconds without a project", __FILE__, __LINE__, 0);
        Emit("", out, outSize);
        return;
    }
    // Any nonzero unit is reduced to 1, because 2 would select the metre suffix.
    Emit(MillisecondsText(EffectiveSampleRate(project, 0), samples, unit ? 1 : 0), out, outSize);
}

void FormatMillisecondsAtRate(int32_t rate, int64_t samples, char* out, int32_t unit, size_t outSize) {
    Emit(MillisecondsText(rate, samples, unit), out, outSize);
}

int64_t ParseMillisecondsAtRate(int32_t rate, const char* text) {
    rate = EffectiveSampleRate(nullptr, rate);
    // The product is formed in 128 bits, since a value near INT64_MAX times the rate doesn't fit
    // in 64. The division truncates: 1 ms at 44100 Hz gives 44 samples, which still formats as 1
    // ms. Signs are skipped, so callers that accept negative texts strip and reapply them.
    __int128 v = static_cast<__int128>(AllDigits(text)) * rate / 1000;
    return v > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v);
}

int64_t ParseMilliseconds(const ProjektInfo* project, const char* text) {
    return ParseMillisecondsAtRate(EffectiveSampleRate(project, 0), text);
}

// ---- bars and beats ----

void FormatBarsBeats(ProjektInfo* project, int64_t samples, char* out, int32_t zeroBased, int32_t rate,
                     MarkerListEntry** hint, int32_t shortForm, size_t outSize) {
    Emit(BarsBeatsText(project, samples, zeroBased, rate, hint, shortForm), out, outSize);
}

int64_t ParseBarsBeats(ProjektInfo* project, const char* text, int32_t zeroBased, int32_t rate,
                       const MarkerListEntry* tempoRecord) {
    rate = EffectiveSampleRate(project, rate);
    int32_t res = 384, num = 4, den = 4;
    float tempo = 120.0f;
    if (project) {
        if (project->pi_Resolution > 0) res = project->pi_Resolution;
        if (project->pi_Tempo > 1.0) tempo = static_cast<float>(project->pi_Tempo);
        if (project->pi_MeterNumerator >= 1 && project->pi_MeterDenominator >= 1) {
            num = project->pi_MeterNumerator;
            den = project->pi_MeterDenominator;
        }
    }
    // Takes the record's tempo at its start; its slope and meter play no part.
    if (tempoRecord && tempoRecord->mle_Tempo > 1.0) tempo = static_cast<float>(tempoRecord->mle_Tempo);
    std::vector<int64_t> f = FieldsRightToLeft(text, 3);
    // Each field keeps its low 16 bits, so 65536 reads as 0.
    const int32_t t = static_cast<uint16_t>(f[0]);
    int32_t b = static_cast<uint16_t>(f[1]);
    int32_t bars = static_cast<uint16_t>(f[2]);
    // Bars and beats are counted from 1 in this form, but ticks always from 0, so t isn't
    // adjusted.
    if (!zeroBased) {
        b -= 1;
        bars -= 1;
    }
    const double tp = tempo;
    // Ticks divide a quarter note, while a beat is a note of the meter and is scaled by 4 / den.
    // At tempo 120, 4/4 and 384 ticks, "002:03:192" gives 250 + 1000 + 2000 = 3250 ms.
    double ms = t * 60000.0 / res / tp + b * 60000.0 / tp * 4.0 / den + num * static_cast<double>(bars) * 60000.0 / tp * 4.0 / den;
    int64_t samples = TruncateToInt64(rate * ms * 0.001 + 0.5);

    // Zero-based texts and calls with a tempoRecord keep the constant-tempo result above.
    if (!tempoRecord && !zeroBased && project && IsTempoMapActive(project)) {
        // Through the tempo map: the bar's start, then beats (notes of the meter in
        // force at that bar) and ticks (quarter-note ticks) as quarter notes from there.
        double s0 = BeatsToSamples(project, bars, nullptr, 0);
        // The bar start is converted to quarter notes because the meter may change along the map;
        // beats and ticks can then be added in one unit.
        double q0 = SamplesToBeats(project, s0, nullptr, BEATS_QUARTERS);
        // Looks up one sample past the bar's start. The std::min leaves room for the + 1 at the
        // top of the int32_t range.
        const MarkerListEntry* at = FindTempoMarker(project, std::min(Clamp32(RoundSamples(s0)), INT32_MAX - 1) + 1);
        int32_t barDen = (at && at->mle_Value2 >= 1) ? at->mle_Value2 : den;
        // In a 6/8 bar, b = 3 adds 1.5 quarter notes.
        double q = q0 + b * 4.0 / barDen + static_cast<double>(t) / res;
        samples = TruncateToInt64(BeatsToSamples(project, q, nullptr, BEATS_QUARTERS) + 0.5);
    }
    // Missing fields can lead below zero: "5" alone is a tick, so one-based bar and beat both
    // become -1. Such results are held at 0.
    return samples < 0 ? 0 : samples;
}

// ---- SMPTE ----

void FormatSmpte(const ProjektInfo* project, int32_t samples, char* out, uint32_t flags, int32_t format,
                 size_t outSize) {
    FormatSmpteF(project, samples, out, flags, format, 0, outSize);
}

void FormatSmpteF(const ProjektInfo* project, double samples, char* out, uint32_t flags, int32_t format, int32_t rate,
                  size_t outSize) {
    Emit(SmpteFText(project, samples, flags, format, rate), out, outSize);
}

int64_t ParseSmpte(const ProjektInfo* project, const char* text, uint32_t flags, int32_t format, int32_t rate) {
    rate = EffectiveSampleRate(project, rate);
    if (format == 0) format = project ? project->pi_TimeFormat : 0;
    const double fps = FrameRateOfFormat(format);
    bool negative;
    // The sign comes off first because the clock fields are read as unsigned values, and goes back
    // on before the offset is removed.
    text = SkipSign(text, &negative);
    SmpteTime t = ReadSmpteFields(text, (flags & TFF_HMS_ONLY) || format == TF_HMS, format == TF_HM);
    double ms = ClockMs(t, fps);
    if (format == TF_SMPTE_2997_NON_DROP) ms *= 1.001001001001001;
    // Drop-frame labels skip numbers, so the plain sum from ClockMs doesn't apply and is replaced,
    // not corrected.
    if (format == TF_SMPTE_2997_DROP) ms = SmpteTimeToMs(t, SMPTE_TYPE_2997_DROP);
    if (negative) ms = -ms;
    // Must follow the sign. With an offset of one hour, "-00:30:00:00" means -30 minutes shown, so
    // the position is -90 minutes.
    if (project && !(flags & TFF_LENGTH)) ms = RemoveTimeCodeOffset(ms, project->pi_DisplayTimeOffset, flags);
    return RoundSamples(ms * rate * 0.001);
}

void FormatSmpteAtRate(int32_t rate, int32_t samples, char* out, uint32_t flags, size_t outSize) {
    // Returns before the divisions by rate in ShownMs; there is no fallback to a default rate
    // here, unlike in ParseSmpteAtRate.
    if (rate < 1) {
        Emit("00:00:00:00", out, outSize);
        return;
    }
    const SmpteSyncSettings& sync = GetSmpteSyncSettings();
    const int32_t fps = sync.FrameRate >= 1 ? sync.FrameRate : 25;
    bool negative;
    double ms = ShownMs(samples, rate, (flags & TFF_LENGTH) ? 0 : sync.SyncSMPTEOffset, &negative);
    std::string text = negative ? "-" : "";
    if (sync.SyncSMPTEType == SMPTE_TYPE_2997_NON_DROP) ms = ms * 0.999 + 0.1;
    // Unlike SmpteFText, this passes false for clampFrame, so the frame is plainly truncated.
    // TFF_SAMPLE_OFFSET has no effect in this function.
    ClockFields f = SmpteFields(ms, fps, false, sync.SyncSMPTEType == SMPTE_TYPE_2997_DROP, flags);
    if (flags & TFF_HMS_ONLY)
        text += Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64, f.hours, f.minutes, f.seconds);
    else if (fps == 1000)
        text += Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%03" PRId64, f.hours, f.minutes, f.seconds, f.frame);
    else
        text += Fmt("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64, f.hours, f.minutes, f.seconds, f.frame);
    Emit(text, out, outSize);
}

// Follows the steps of ParseSmpte, but takes type, frame rate and offset from the global sync
// settings, with the same fallback to 25 as FormatSmpteAtRate. The two must keep matching for
// texts to read back.
int64_t ParseSmpteAtRate(int32_t rate, const char* text, uint32_t flags) {
    rate = EffectiveSampleRate(nullptr, rate);
    const SmpteSyncSettings& sync = GetSmpteSyncSettings();
    const double fps = sync.FrameRate >= 1 ? sync.FrameRate : 25;
    bool negative;
    text = SkipSign(text, &negative);
    SmpteTime t = ReadSmpteFields(text, flags & TFF_HMS_ONLY, false);
    double ms = ClockMs(t, fps);
    if (sync.SyncSMPTEType == SMPTE_TYPE_2997_NON_DROP) ms *= 1.001001001001001;
    if (sync.SyncSMPTEType == SMPTE_TYPE_2997_DROP) ms = SmpteTimeToMs(t, SMPTE_TYPE_2997_DROP);
    if (negative) ms = -ms;
    if (!(flags & TFF_LENGTH)) ms = RemoveTimeCodeOffset(ms, sync.SyncSMPTEOffset, flags);
    return RoundSamples(ms * rate * 0.001);
}

// ---- CD and film ----

void FormatCdMsfAtRate(int32_t rate, int64_t samples, char* out, size_t outSize) {
    Emit(CdMsfText(rate, samples), out, outSize);
}

void FormatCdMsf(const ProjektInfo* project, int32_t samples, char* out, size_t outSize) {
    Emit(CdMsfText(EffectiveSampleRate(project, 0), samples), out, outSize);
}

int64_t ParseCdMsf(const ProjektInfo* project, const char* text, int32_t rate) {
    rate = EffectiveSampleRate(project, rate);
    std::vector<int64_t> f = FieldsRightToLeft(text, 4);
    // The rightmost field counts 75ths of a second. A fourth field is accepted as hours, although
    // CdMsfText never writes one.
    double ms = f[0] * 1000.0 * 0.013333333333333334 + f[1] * 1000.0 + f[2] * 60000.0 + f[3] * 3600000.0;
    return TruncateToInt64(rate * ms * 0.001 + 0.5);
}

void FormatFeetFrames(const ProjektInfo* project, int64_t samples, char* out, int32_t is35mm, int32_t rate,
                      size_t outSize) {
    Emit(FeetFramesText(project, samples, is35mm, rate), out, outSize);
}

int64_t ParseFeetFrames(const ProjektInfo* project, const char* text, int32_t is35mm, int32_t rate) {
    rate = EffectiveSampleRate(project, rate);
    const double perFoot = is35mm ? 16.0 : 40.0;
    std::vector<int64_t> f = DigitRunsRightToLeft(text, 3);
    // The third run from the right is the thousands of feet: "1.234+05" gives 1234 feet and 5
    // frames. A text with a single number is read as frames, not feet.
    double feet = static_cast<double>(f[1]) + static_cast<double>(f[2]) * 1000.0;
    double ms = (feet * perFoot + static_cast<double>(f[0])) * 66.66666666666667;
    return TruncateToInt64(rate * ms * 0.001);
}

// ---- dispatchers ----

void FormatPosition(ProjektInfo* project, int32_t samples, char* out, int32_t zeroBased, int32_t unit,
                    int32_t shortForm, size_t outSize) {
    if (!project) {
        InternalFailure("FormatPosition without a project", __FILE__, __LINE__, 0);
        Emit("", out, outSize);
        return;
    }
    const int32_t format = project->pi_TimeFormat;
    const int32_t rate = EffectiveSampleRate(project, 0);
    std::string text;
    switch (format) {
    case TF_SAMPLES: text = (samples < 0 ? "-" : "") + Grouped(Magnitude(samples), kGroup9); break;
    case TF_MILLISECONDS: text = MillisecondsText(rate, samples, unit ? 1 : 0); break;
    case TF_BARS_BEATS: text = BarsBeatsText(project, samples, zeroBased, rate, nullptr, shortForm); break;
    case TF_CD_MSF: text = CdMsfText(rate, samples); break;
    case TF_FEET_FRAMES_16MM:
    case TF_FEET_FRAMES_35MM: text = FeetFramesText(project, samples, format == TF_FEET_FRAMES_35MM, rate); break;
    case TF_METRES:
        // Scales the samples first and then formats them as milliseconds, so the number comes out
        // in metres: one second, 1000 ms, shows as 337.
        text = MillisecondsText(rate, TruncateToInt64(samples * METRES_PER_MS), unit ? 2 : 0);
        break;
    default:
        // For SMPTE formats zeroBased serves as the flag word; a value of 1 is TFF_LENGTH and
        // leaves out the display offset. A format not handled here gives an empty text.
        if (IsSmpteStyle(format)) text = SmpteFText(project, samples, static_cast<uint32_t>(zeroBased), format, 0);
        break;
    }
    Emit(text, out, outSize);
}

void FormatPositionAs(int32_t format, ProjektInfo* project, int64_t samples, char* out, uint32_t flags, int32_t unit,
                      int32_t rate, size_t outSize) {
    rate = EffectiveSampleRate(project, rate);
    // Decided on the samples as passed in, before any metre scaling; zero gets no sign.
    std::string text = ((flags & TFF_PLUS_SIGN) && samples > 0) ? "+" : "";
    switch (format) {
    case TF_SAMPLES: text += GroupedSigned(samples); break;
    case TF_MILLISECONDS:
    case TF_METRES:
        if (format == TF_METRES) {
            samples = TruncateToInt64(static_cast<double>(samples) * METRES_PER_MS);
            if (unit) unit = 2;
        }
        // The real-number form carries no unit suffix, whatever unit says.
        text += (flags & TFF_REAL_MS) ? RealMillisecondsText(rate, samples) : MillisecondsText(rate, samples, unit);
        break;
    case TF_BARS_BEATS: text += BarsBeatsText(project, samples, flags & TFF_LENGTH, rate, nullptr, 0); break;
    case TF_CD_MSF: text += CdMsfText(rate, samples); break;
    case TF_FEET_FRAMES_16MM:
    case TF_FEET_FRAMES_35MM: text += FeetFramesText(project, samples, format == TF_FEET_FRAMES_35MM, rate); break;
    default:
        // Only the length and day-wrap flags reach SmpteFText, so TFF_HMS_ONLY and
        // TFF_SAMPLE_OFFSET are ignored here. For an unhandled format the text is cleared, which
        // also removes a "+" already written.
        if (IsSmpteStyle(format))
            text += SmpteFText(project, static_cast<double>(samples), flags & (TFF_LENGTH | TFF_NO_DAY_WRAP), format,
                               rate);
        else
            text.clear();
        break;
    }
    Emit(text, out, outSize);
}

int32_t ParsePosition(ProjektInfo* project, const char* text, uint32_t flags) {
    if (!project) {
        InternalFailure("ParsePosition without a project", __FILE__, __LINE__, 0);
        return 0;
    }
    const int32_t format = project->pi_TimeFormat;
    int64_t v = 0;
    switch (format) {
    case TF_SAMPLES: v = ParseInt64(text); break;
    case TF_MILLISECONDS: v = ParseMilliseconds(project, text); break;
    // Any nonzero flag word selects counting from 0 here, not just TFF_LENGTH.
    case TF_BARS_BEATS: v = ParseBarsBeats(project, text, flags != 0, 0, nullptr); break;
    case TF_CD_MSF: v = ParseCdMsf(project, text, 0); break;
    case TF_FEET_FRAMES_16MM:
    case TF_FEET_FRAMES_35MM: v = ParseFeetFrames(project, text, format == TF_FEET_FRAMES_35MM, 0); break;
    // The number is read as if it were milliseconds, giving samples, and then stretched by the
    // milliseconds in a metre.
    case TF_METRES: v = TruncateToInt64(static_cast<double>(ParseMilliseconds(project, text)) * MS_PER_METRE); break;
    default:
        if (IsSmpteStyle(format)) v = ParseSmpte(project, text, flags, 0, 0);
        break;
    }
    // The parsers work in 64 bits; a result too large for a 32-bit position is held at the limit
    // instead of wrapping.
    return Clamp32(v);
}

int32_t ParseSignedPosition(ProjektInfo* project, const char* text, uint32_t flags) {
    // SMPTE-style texts carry the display offset: their sign belongs to the shown
    // time, before the offset is taken off, which the SMPTE parser does itself.
    if (project && IsSmpteStyle(project->pi_TimeFormat)) return ParsePosition(project, text, flags);
    bool negative;
    text = SkipSign(text, &negative);
    int32_t v = ParsePosition(project, text, flags);
    // INT32_MIN has no positive counterpart, so v is raised to -INT32_MAX before it is negated.
    return negative ? -std::max(v, -INT32_MAX) : v;
}

// SMPTE formats need no separate path here: with TFF_LENGTH no offset is removed, so negating the
// result is the same as negating the shown time.
int32_t ParseSignedLength(ProjektInfo* project, const char* text) {
    bool negative;
    text = SkipSign(text, &negative);
    const int32_t v = ParsePosition(project, text, TFF_LENGTH);
    return negative ? -std::max(v, -INT32_MAX) : v;
}

int64_t ParsePositionAs(int32_t format, ProjektInfo* project, const char* text, uint32_t flags, int32_t rate) {
    rate = EffectiveSampleRate(project, rate);
    // Goes out before the sign is stripped, since ParseSmpte has to see it to apply it ahead of
    // the offset. Other flags are masked off, as in FormatPositionAs.
    if (IsSmpteStyle(format)) return ParseSmpte(project, text, flags & (TFF_LENGTH | TFF_NO_DAY_WRAP), format, rate);
    bool negative;
    text = SkipSign(text, &negative);
    int64_t v = 0;
    switch (format) {
    case TF_SAMPLES: v = ParseInt64(text); break;
    case TF_MILLISECONDS:
    case TF_METRES: {
        const double scale = format == TF_METRES ? MS_PER_METRE : 1.0;
        if (flags & TFF_REAL_MS) {
            double value = 0.0;
            // A null text or one that doesn't start with a number gives 0.
            if (!text || std::sscanf(text, "%lf", &value) != 1) value = 0.0;
            v = TruncateToInt64(rate * value * 0.001 * scale);
        } else {
            v = ParseMillisecondsAtRate(rate, text);
            if (format == TF_METRES) v = TruncateToInt64(static_cast<double>(v) * scale);
        }
        break;
    }
    case TF_BARS_BEATS: v = ParseBarsBeats(project, text, flags & TFF_LENGTH, rate, nullptr); break;
    case TF_CD_MSF: v = ParseCdMsf(project, text, rate); break;
    case TF_FEET_FRAMES_16MM:
    case TF_FEET_FRAMES_35MM: v = ParseFeetFrames(project, text, format == TF_FEET_FRAMES_35MM, rate); break;
    // An unhandled format gives 0.
    default: break;
    }
    // The result keeps its 64-bit range, unlike that of ParsePosition; the std::max avoids
    // negating INT64_MIN.
    return negative ? -std::max(v, -INT64_MAX) : v;
}
