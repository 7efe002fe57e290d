// Every format of the table written and read back over a table of positions:
// negative values, positions past a day, the flag word, three sample rates and
// two display offsets. A parsed text formats to the same text, a position on the
// format's grid reads back exactly, and any position reads back within one unit
// of the format (less the day a wrapped SMPTE text loses).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ui/TimeFormatTestSupport.h"
#include "ui/time/TimeText.h"

using timetest::MapProject;
using timetest::SmpteSettingsGuard;

namespace {

constexpr double DAY_MS = 86400000.0;

std::string Text(int32_t format, ProjektInfo* p, int64_t x, uint32_t flags, int32_t rate) {
    char buf[64];
    FormatPositionAs(format, p, x, buf, flags, 1, rate, sizeof buf);
    return buf;
}

// One unit of a format in milliseconds.
double UnitMs(int32_t format) {
    switch (format) {
    case TF_SAMPLES: return 0.0;
    case TF_MILLISECONDS: return 1.0;
    case TF_BARS_BEATS: return 60000.0 / 120.0 / 384.0;
    case TF_CD_MSF: return 1000.0 / 75.0;
    case TF_SMPTE_MS: return 1.0;
    case TF_FEET_FRAMES_16MM:
    case TF_FEET_FRAMES_35MM: return 1000.0 / 15.0;
    case TF_SMPTE_24: return 1000.0 / 24.0;
    case TF_SMPTE_25: return 40.0;
    case TF_SMPTE_2997_DROP:
    case TF_SMPTE_2997_NON_DROP: return 1000.0 / 29.97;
    case TF_SMPTE_30: return 1000.0 / 30.0;
    case TF_HMS: return 1000.0;
    case TF_HM: return 60000.0;
    case TF_METRES: return 1.0 / 0.337;
    }
    return 0.0;
}

// A text without its sign when the sign comes and goes with the value: "+"
// before positive values, "-" before a magnitude that shows as zeros.
std::string Unsigned(const std::string& t) {
    if (t.empty() || (t[0] != '+' && t[0] != '-')) return t;
    if (t[0] == '+' || t.find_first_of("123456789") == std::string::npos) return t.substr(1);
    return t;
}

bool IsSmpteStyle(int32_t format) { return format == TF_SMPTE_MS || (format >= TF_SMPTE_24 && format <= TF_HM); }

// Where a position reads back, in ms, before the format's rounding: SMPTE-style
// texts carry the display offset and (without flag 4) lose a day past 24 hours.
double ExpectedMs(int32_t format, double ms, uint32_t flags, int32_t offset) {
    if (!IsSmpteStyle(format)) return ms;
    double shown = ms + ((flags & TFF_LENGTH) ? 0 : offset);
    if (!(flags & TFF_NO_DAY_WRAP)) {
        // 29.97 non-drop counts its hours in time scaled by 0.999.
        double day = format == TF_SMPTE_2997_NON_DROP ? DAY_MS * 1.001001001001001 : DAY_MS;
        double scaled = format == TF_SMPTE_2997_NON_DROP ? std::fabs(shown) * 0.999 + 0.1 : std::fabs(shown);
        if (scaled >= DAY_MS) shown -= std::copysign(day, shown);
    }
    return shown - ((flags & TFF_LENGTH) ? 0 : offset);
}

}  // namespace

TEST(TimeTextRoundTrip, EveryFormatReadsBackWhatItWrites) {
    SmpteSettingsGuard guard;
    const int32_t formats[] = {TF_SAMPLES, TF_MILLISECONDS, TF_BARS_BEATS, TF_CD_MSF, TF_SMPTE_MS,
                               TF_FEET_FRAMES_16MM, TF_FEET_FRAMES_35MM, TF_SMPTE_24, TF_SMPTE_25,
                               TF_SMPTE_2997_DROP, TF_SMPTE_2997_NON_DROP, TF_SMPTE_30, TF_HMS, TF_HM, TF_METRES};
    const uint32_t flagWords[] = {0, TFF_LENGTH, TFF_NO_DAY_WRAP, TFF_LENGTH | TFF_NO_DAY_WRAP, TFF_PLUS_SIGN,
                                  TFF_REAL_MS, TFF_HMS_ONLY | TFF_SAMPLE_OFFSET};
    const double seconds[] = {0.0,     0.01,     0.5,       1.0,           1.04,          59.99,   60.1,
                              61.0133, 599.9,    600.0,     3599.999,      3661.5,        36000.0, 86399.9,
                              86400.0, 90000.25, 176400.5,  -0.02,         -1.5,          -3661.5, -90000.0};
    for (int32_t rate : {44100, 48000, 22050}) {
        for (int32_t offset : {0, 3600000}) {
            MapProject mp(rate);
            mp.p.pi_DisplayTimeOffset = offset;
            for (int32_t format : formats) {
                for (uint32_t flags : flagWords) {
                    for (double sec : seconds) {
                        const int64_t x = static_cast<int64_t>(std::llround(sec * rate)) + (sec > 1 ? 7 : 0);
                        // Bars are 16-bit numbers: at 120 BPM 4/4 about 36 hours.
                        if (format == TF_BARS_BEATS && std::fabs(sec) > 120000) continue;
                        // SMPTE hours lose a day once (without flag 4): two days and
                        // more do not read back.
                        if (IsSmpteStyle(format) && !(flags & TFF_NO_DAY_WRAP) && std::fabs(sec) >= 2 * 86400 - 3600)
                            continue;
                        const std::string text = Text(format, &mp.p, x, flags, rate);
                        const int64_t x1 = ParsePositionAs(format, &mp.p, text.c_str(), flags, rate);
                        const std::string text1 = Text(format, &mp.p, x1, flags, rate);
                        const int64_t x2 = ParsePositionAs(format, &mp.p, text1.c_str(), flags, rate);
                        SCOPED_TRACE(::testing::Message() << "format " << format << " rate " << rate << " offset "
                                                          << offset << " flags 0x" << std::hex << flags << std::dec
                                                          << " x " << x << " text \"" << text << "\" x1 " << x1);
                        // A "+" comes and goes with the value; real milliseconds are
                        // finer than a sample, so only the position reads back.
                        if (!(flags & TFF_REAL_MS)) {
                            EXPECT_EQ(Unsigned(text1), Unsigned(text));
                        }
                        if (format == TF_METRES && (flags & TFF_REAL_MS)) {
                            // Both directions truncate: real metres drift by a few samples.
                            EXPECT_LE(std::llabs(x2 - x1), 5);
                        } else {
                            EXPECT_EQ(x2, x1);
                        }
                        const double expectMs = ExpectedMs(format, x * 1000.0 / rate, flags, offset);
                        const bool realMs = (format == TF_MILLISECONDS || format == TF_METRES) && (flags & TFF_REAL_MS);
                        const double unitMs = realMs ? 0.01 : UnitMs(format);
                        const double slackMs = (format == TF_METRES && realMs ? 5.0 : 1.0) * 1000.0 / rate;
                        EXPECT_LE(std::fabs(x1 * 1000.0 / rate - expectMs), unitMs + slackMs);
                    }
                }
            }
        }
    }
}

TEST(TimeTextRoundTrip, GridPositionsReadBackExactly) {
    SmpteSettingsGuard guard;
    MapProject mp(44100);
    struct Case {
        int32_t format;
        double unitSamples;  // samples per unit at 44100 Hz
    } cases[] = {
        {TF_SAMPLES, 1},        {TF_MILLISECONDS, 44.1},   {TF_BARS_BEATS, 22050.0 / 384},
        {TF_CD_MSF, 588},       {TF_SMPTE_MS, 44.1},       {TF_FEET_FRAMES_16MM, 2940},
        {TF_FEET_FRAMES_35MM, 2940}, {TF_SMPTE_24, 1837.5}, {TF_SMPTE_25, 1764},
        {TF_SMPTE_30, 1470},    {TF_HMS, 44100},           {TF_HM, 44100 * 60},
    };
    for (const Case& c : cases) {
        for (int64_t n : {0LL, 1LL, 2LL, 3LL, 29LL, 75LL, 1001LL, 86399LL, 1234567LL}) {
            if (c.unitSamples * n > 44100.0 * 100000) continue;
            // The grid position a unit text stands for: frame starts are rounded to
            // samples; milliseconds are converted in integers, which truncate.
            const int64_t x = c.format == TF_MILLISECONDS ? static_cast<int64_t>(std::floor(c.unitSamples * n))
                                                          : std::llround(c.unitSamples * n);
            for (uint32_t flags : {0u, TFF_LENGTH | TFF_NO_DAY_WRAP}) {
                if (IsSmpteStyle(c.format) && !(flags & TFF_NO_DAY_WRAP) && x >= 44100LL * 86400) continue;
                for (int64_t sign : {1, -1}) {
                    const std::string text = Text(c.format, &mp.p, sign * x, flags, 0);
                    EXPECT_EQ(ParsePositionAs(c.format, &mp.p, text.c_str(), flags, 0), sign * x)
                        << "format " << c.format << " n " << n << " flags " << flags << " text " << text;
                }
            }
        }
    }
}

TEST(TimeTextRoundTrip, DropFrameAndNonDropFrameCodes) {
    SmpteSettingsGuard guard;
    MapProject mp(48000);
    // Every drop-frame code of the first eleven minutes (and around the hour)
    // reads and writes back; codes that drop-frame numbering skips never appear.
    for (int64_t frame = 0; frame < 30 * 660; ++frame) {
        for (int64_t base : {0LL, 48000LL * 3600 - 48000LL * 30}) {
            const int64_t x = base + std::llround(frame * 48000 / 29.97);
            const std::string text = Text(TF_SMPTE_2997_DROP, &mp.p, x, 0, 0);
            const int64_t x1 = ParsePositionAs(TF_SMPTE_2997_DROP, &mp.p, text.c_str(), 0, 0);
            ASSERT_EQ(Text(TF_SMPTE_2997_DROP, &mp.p, x1, 0, 0), text) << x;
            ASSERT_LE(std::llabs(x1 - x), 48000 / 29) << text;
            const int mm = std::stoi(text.substr(3, 2)), ss = std::stoi(text.substr(6, 2)),
                      ff = std::stoi(text.substr(9, 2));
            ASSERT_FALSE(ss == 0 && ff < 2 && mm % 10 != 0) << text;
        }
    }
    // Non-drop 29.97: frame texts count 30 a second of time scaled by 0.999.
    for (int64_t frame = 0; frame < 30 * 120; frame += 7) {
        const int64_t x = std::llround(frame * 48000 / 29.97);
        const std::string text = Text(TF_SMPTE_2997_NON_DROP, &mp.p, x, 0, 0);
        const int64_t x1 = ParsePositionAs(TF_SMPTE_2997_NON_DROP, &mp.p, text.c_str(), 0, 0);
        EXPECT_EQ(Text(TF_SMPTE_2997_NON_DROP, &mp.p, x1, 0, 0), text) << x;
        EXPECT_EQ(text.substr(9), (frame % 30 < 10 ? "0" : "") + std::to_string(frame % 30)) << x;
    }
}

TEST(TimeTextRoundTrip, TwelveHourOffsetWindow) {
    SmpteSettingsGuard guard;
    // 8 kHz keeps a day of positions within the 32-bit range of the project-format functions.
    MapProject mp(8000);
    mp.p.pi_TimeFormat = TF_SMPTE_25;
    mp.p.pi_DisplayTimeOffset = 12 * 3600000;
    // With the offset above 11 h, positions from -2 h to +22 h read back through
    // the day wrap; later ones come back a day early, as 10 h and later times of
    // day belong to the offset's own day.
    const int32_t h = 8000 * 3600;
    for (int32_t x : {-2 * h, -h, 0, h, 11 * h, 12 * h, 13 * h, 21 * h, 22 * h - 320}) {
        char buf[32];
        FormatPosition(&mp.p, x, buf, 0, 0, 0, sizeof buf);
        EXPECT_EQ(ParsePosition(&mp.p, buf, 0), x) << buf;
        EXPECT_EQ(ParseSignedPosition(&mp.p, buf, 0), x) << buf;
    }
    char buf[32];
    FormatPosition(&mp.p, 23 * h, buf, 0, 0, 0, sizeof buf);
    EXPECT_STREQ(buf, "11:00:00:00");
    EXPECT_EQ(ParsePosition(&mp.p, buf, 0), -h);
    // Lengths (flag 1) carry no offset.
    FormatPosition(&mp.p, 23 * h, buf, 1, 0, 0, sizeof buf);
    EXPECT_STREQ(buf, "23:00:00:00");
    EXPECT_EQ(ParsePosition(&mp.p, buf, TFF_LENGTH), 23 * h);
}

TEST(TimeTextRoundTrip, BarsAndBeatsThroughATempoMap) {
    // A map with a tempo change, a ramp and meter changes to 6/8 and 2/2: every
    // text of a tick grid reads back to a position that writes the same text.
    // 120 BPM to 4 s, a ramp from 90 to 150 BPM to 8 s (two bars at 120 on
    // average), 150 BPM 4/4, 6/8 from bar 8, 2/2 at 100 BPM from bar 11.
    MapProject mp(48000);
    mp.SetMap({{192000, 90.0}, {384000, 150.0, 4, 4, true}, {614400, 150.0, 6, 8}, {787200, 100.0, 2, 2}});
    for (int64_t x = 0; x < 96000 * 12; x += 3917) {
        char buf[32];
        FormatBarsBeats(&mp.p, x, buf, 0, 0, nullptr, 0, sizeof buf);
        const int64_t x1 = ParseBarsBeats(&mp.p, buf, 0, 0, nullptr);
        char buf1[32];
        FormatBarsBeats(&mp.p, x1, buf1, 0, 0, nullptr, 0, sizeof buf1);
        EXPECT_STREQ(buf1, buf) << x;
        EXPECT_LE(x - x1, 48000 * 60 / 90 / 384 + 1) << buf;  // within a tick, never after
        EXPECT_GE(x - x1, -1) << buf;
        EXPECT_EQ(ParseBarsBeats(&mp.p, buf1, 0, 0, nullptr), x1) << buf;
    }
    // Bar lines of each section.
    struct {
        const char* text;
        int64_t x;
    } lines[] = {{"001:01:000", 0},      {"002:03:000", 144000}, {"005:01:000", 384000}, {"006:03:000", 499200},
                 {"008:01:000", 614400}, {"008:04:000", 643200}, {"011:01:000", 787200}, {"011:02:000", 844800},
                 {"011:02:192", 844800 + 14400}};
    for (auto& l : lines) EXPECT_EQ(ParseBarsBeats(&mp.p, l.text, 0, 0, nullptr), l.x) << l.text;
}
