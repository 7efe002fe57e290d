// Time texts: the general number texts, each format's text for fixed cases,
// the flag word, and parser robustness. Round trips are in TimeTextRoundTripTest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "ui/TimeFormatTestSupport.h"
#include "ui/time/TimeText.h"

using timetest::MapProject;
using timetest::SmpteSettingsGuard;

namespace {

// One hour in samples at 44100 Hz, 158760000. It is 64-bit because products such as 25 * HOUR_44K
// (3969000000) do not fit in 32 bits.
constexpr int64_t HOUR_44K = 44100LL * 3600;

// With a null project and rate 0 the expected texts are those of 44100 Hz: 44100 samples read as
// 1000 ms or 337 m. Cases that leave out the rate rest on that fallback.
std::string AsText(int32_t format, ProjektInfo* project, int64_t samples, uint32_t flags = 0, int32_t unit = 0,
                   int32_t rate = 0) {
    char buf[128];
    // The buffer starts full of 'x', so a format that writes nothing, not even a terminator,
    // cannot pass as the empty text that unknown formats must give.
    std::memset(buf, 'x', sizeof buf);
    FormatPositionAs(format, project, samples, buf, flags, unit, rate, sizeof buf);
    return buf;
}

// Takes the position as a double, so fractions of a sample can be tested. Pass rate 0 together
// with a project to use the project's own rate; the default 44100 serves the cases without a
// project.
std::string Smpte(const ProjektInfo* project, double samples, uint32_t flags, int32_t format, int32_t rate = 44100) {
    char buf[64];
    FormatSmpteF(project, samples, buf, flags, format, rate, sizeof buf);
    return buf;
}

}  // namespace

// Digits are grouped in threes with ".". At most four groups are split off, so the seven leading
// digits of INT64_MIN stay together. Both 32-bit limits are included because -INT32_MIN has no
// 32-bit value.
TEST(TimeTextNumbers, GroupedIntegersAndByteSizes) {
    char buf[64];
    struct {
        int32_t v;
        const char* text;
    } small[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {-5, "-5"},
                 {-1000000, "-1.000.000"}, {INT32_MIN, "-2.147.483.648"}, {INT32_MAX, "2.147.483.647"}};
    for (auto& c : small) {
        FormatSamples(c.v, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
    struct {
        int64_t v;
        const char* text;
    } big[] = {{1000000000000LL, "1.000.000.000.000"},
               {999999999999LL, "999.999.999.999"},
               {INT64_MIN, "-9223372.036.854.775.808"},
               {-12, "-12"}};
    for (auto& c : big) {
        FormatInt64Grouped(c.v, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
    // The parser gathers digits and skips the rest. A "-" counts only ahead of the first digit,
    // and a second one does not cancel it: "5-3" is 53 and "--7" is -7. Too many digits stop at
    // INT64_MAX instead of wrapping.
    struct {
        const char* text;
        int64_t v;
    } parsed[] = {{"1.234.567", 1234567}, {"-12", -12}, {"", 0},          {"5-3", 53},
                  {"--7", -7},            {"abc", 0},   {"99999999999999999999999", INT64_MAX}};
    for (auto& c : parsed) EXPECT_EQ(ParseInt64(c.text), c.v) << c.text;
    EXPECT_EQ(ParseInt64(nullptr), 0);

    struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {{3LL << 20, "3.0 MB"}, {12LL << 20, "12 MB"}, {1023, "1.0 KB"},   {-1, "???"},
                 {(2LL << 20) - 1, "2048 KB"}, {5LL << 30, "5.0 GB"}, {-(3LL << 20), "-3.0 MB"}, {0, "0.0 KB"}};
    for (auto& c : sizes) {
        FormatByteSize(c.bytes, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.bytes;
    }
}

TEST(TimeTextFormats, MillisecondsAndMetres) {
    MapProject mp;
    char buf[64];
    // The "." is a grouping mark, not a decimal point: "1.500" is 1500 ms, and 1500 * 44.1 = 66150
    // samples. In the next case 15 ms is 661.5 samples, cut to 661.
    EXPECT_EQ(ParseMilliseconds(&mp.p, "1.500"), 66150);
    EXPECT_EQ(ParseMilliseconds(&mp.p, "1.5"), 661);  // 15 ms
    EXPECT_EQ(ParseMillisecondsAtRate(48000, "-2 ms"), 96);  // the sign is no digit
    // Rate 0 stands for 44100 Hz here, unlike FormatSmpteAtRate, which writes a zero time for it.
    EXPECT_EQ(ParseMillisecondsAtRate(0, "1000"), 44100);
    FormatMilliseconds(&mp.p, 66150, buf, 1, sizeof buf);
    EXPECT_STREQ(buf, "1.500 ms");
    // -22 samples are about -0.499 ms. The magnitude is cut to 0 but the sign stays, hence "-0".
    FormatMilliseconds(&mp.p, -22, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "-0");
    // 30 hours at 48 kHz are 5184000000 samples, past 32 bits. Unit 2 changes only the suffix to
    // "m"; the number is still the milliseconds, 108000000.
    FormatMillisecondsAtRate(48000, 48000LL * 3600 * 30, buf, 2, sizeof buf);
    EXPECT_STREQ(buf, "108.000.000 m");

    // One second is 1000 ms, times 0.337 gives 337.
    EXPECT_EQ(AsText(TF_METRES, nullptr, 44100, 0, 1), "337 m");
    EXPECT_EQ(AsText(TF_METRES, nullptr, 44100, 0, 0), "337");
    EXPECT_EQ(AsText(TF_METRES, nullptr, 44100, TFF_REAL_MS, 1), "336.99");  // 14861 samples
    // With TFF_REAL_MS the text has two decimals and no suffix, even though unit 1 asks for one.
    EXPECT_EQ(AsText(TF_MILLISECONDS, nullptr, 44100, TFF_REAL_MS, 1), "1000.00");
    EXPECT_EQ(AsText(TF_MILLISECONDS, nullptr, -441, TFF_REAL_MS), "-10.00");
    mp.p.pi_TimeFormat = TF_METRES;
    FormatPosition(&mp.p, 441000, buf, 0, 1, 0, sizeof buf);
    EXPECT_STREQ(buf, "3.370 m");
}

TEST(TimeTextFormats, PlusSignOnlyForPositiveValues) {
    EXPECT_EQ(AsText(TF_SAMPLES, nullptr, 1500, TFF_PLUS_SIGN), "+1.500");
    EXPECT_EQ(AsText(TF_SAMPLES, nullptr, 0, TFF_PLUS_SIGN), "0");
    EXPECT_EQ(AsText(TF_SAMPLES, nullptr, -1500, TFF_PLUS_SIGN), "-1.500");
    EXPECT_EQ(AsText(TF_CD_MSF, nullptr, 44100, TFF_PLUS_SIGN), "+00:01:00");
    // A format that writes no text must not leave a lone "+" behind. The numbers 3 and 42 below
    // likewise give an empty text.
    EXPECT_EQ(AsText(TF_NONE, nullptr, 44100, TFF_PLUS_SIGN), "");
    EXPECT_EQ(AsText(3, nullptr, 44100), "");
    EXPECT_EQ(AsText(42, nullptr, 44100), "");
}

TEST(TimeTextFormats, SmpteTextsAndFlags) {
    SmpteSettingsGuard guard;
    // 1 h 1 min 1.5 s. The half second tells the frame rates apart: 12.5 frames at 25 are cut to
    // 12, while 24 gives 12, 30 gives 15 and milliseconds give 500.
    const double t = 44100.0 * 3661.5;
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_SMPTE_25), "01:01:01:12");
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_SMPTE_24), "01:01:01:12");
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_SMPTE_30), "01:01:01:15");
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_SMPTE_MS), "01:01:01:500");
    EXPECT_EQ(Smpte(nullptr, t, TFF_HMS_ONLY, TF_SMPTE_25), "01:01:01");
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_HMS), "01:01:01");
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_HM), "01:01");
    // TFF_SAMPLE_OFFSET puts the samples since the last full second in place of the frame: half a
    // second is 22050.
    EXPECT_EQ(Smpte(nullptr, t, TFF_SAMPLE_OFFSET, TF_SMPTE_25), "01:01:01:22050");
    // Day wrap: 25 hours show as 01 unless flag 4; the wrap happens once.
    EXPECT_EQ(Smpte(nullptr, 25.0 * HOUR_44K, 0, TF_SMPTE_25), "01:00:00:00");
    EXPECT_EQ(Smpte(nullptr, 25.0 * HOUR_44K, TFF_NO_DAY_WRAP, TF_SMPTE_25), "25:00:00:00");
    EXPECT_EQ(Smpte(nullptr, 49.0 * HOUR_44K, 0, TF_SMPTE_25), "25:00:00:00");
    // 1.04 s is one second and one 40 ms frame; the sign goes before the whole text, not into a
    // field.
    EXPECT_EQ(Smpte(nullptr, -44100.0 * 1.04, 0, TF_SMPTE_25), "-00:00:01:01");
    // The last frame of a second never shows as the frame rate itself.
    EXPECT_EQ(Smpte(nullptr, 44099.4999999, 0, TF_SMPTE_24), "00:00:00:23");
    // Format 0 takes the project's format; the display offset is added unless flag 1.
    MapProject mp;
    mp.p.pi_TimeFormat = TF_SMPTE_25;
    mp.p.pi_DisplayTimeOffset = 3600000;
    EXPECT_EQ(Smpte(&mp.p, 44100.0, 0, 0, 0), "01:00:01:00");
    EXPECT_EQ(Smpte(&mp.p, 44100.0, TFF_LENGTH, 0, 0), "00:00:01:00");
    // The offset is added before the sign is chosen: -3601 s + 3600 s = -1 s.
    EXPECT_EQ(Smpte(&mp.p, -44100.0 * 3601, 0, 0, 0), "-00:00:01:00");
    // 29.97 non-drop shows the time scaled by 0.999.
    EXPECT_EQ(Smpte(nullptr, 44100.0 * 1000, 0, TF_SMPTE_2997_NON_DROP), "00:16:39:00");
    // 29.97 drop frame skips frames 00 and 01 at each minute but every tenth.
    EXPECT_EQ(Smpte(nullptr, 44100.0 * 60.0, 0, TF_SMPTE_2997_DROP), "00:00:59:28");
    // 60.1 s * 29.97 is 1801.2 frames. Frame 1800 is labelled 00:01:00:02 because two labels are
    // skipped, so frame 1801 shows as 03.
    EXPECT_EQ(Smpte(nullptr, 44100.0 * 60.1, 0, TF_SMPTE_2997_DROP), "00:01:00:03");
    // Ten minutes hold 17982 frames; the 18 labels skipped in nine of the ten minutes bring the
    // count to 18000, so the text is exact again.
    EXPECT_EQ(Smpte(nullptr, 44100.0 * 600.0, 0, TF_SMPTE_2997_DROP), "00:10:00:00");
    EXPECT_EQ(Smpte(nullptr, 25.0 * HOUR_44K, 0, TF_SMPTE_2997_DROP), "01:00:00:00");
    EXPECT_EQ(Smpte(nullptr, 25.0 * HOUR_44K, TFF_NO_DAY_WRAP, TF_SMPTE_2997_DROP), "25:00:00:00");
    // Formats without a fixed rate use the global SMPTE frame rate.
    GetSmpteSyncSettings().FrameRate = 1000;
    EXPECT_EQ(Smpte(nullptr, t, 0, TF_SAMPLES), "01:01:01:500");
}

TEST(TimeTextFormats, SmpteAtTheGlobalRateAndOffset) {
    SmpteSettingsGuard guard;
    char buf[64];
    FormatSmpteAtRate(0, 44100, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "00:00:00:00");
    // A reference to the shared settings: each write through it changes what the later format and
    // parse calls in this test use.
    SmpteSyncSettings& sync = GetSmpteSyncSettings();
    sync.SyncSMPTEOffset = 3600000;
    FormatSmpteAtRate(44100, 44100 * 2 + 22050, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "01:00:02:12");
    // TFF_LENGTH leaves out the sync offset, so the hour set above disappears, and TFF_HMS_ONLY
    // drops the frame field.
    FormatSmpteAtRate(44100, 44100 * 2 + 22050, buf, TFF_LENGTH | TFF_HMS_ONLY, sizeof buf);
    EXPECT_STREQ(buf, "00:00:02");
    // Before position 0 the time code counts down from the offset.
    FormatSmpteAtRate(44100, -44100, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "00:59:59:00");
    EXPECT_EQ(ParseSmpteAtRate(44100, "00:59:59:00", 0), -44100);
    // Parsing returns the start of the frame: 12 frames * 1764 samples = 21168, not the 22050 that
    // was formatted.
    EXPECT_EQ(ParseSmpteAtRate(44100, "01:00:02:12", 0), 44100 * 2 + 21168);
    sync.SyncSMPTEOffset = 0;
    sync.SyncSMPTEType = SMPTE_TYPE_2997_DROP;
    sync.FrameRate = 30;
    FormatSmpteAtRate(44100, 44100 * 60 + 4410, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "00:01:00:03");
    sync.FrameRate = 1000;
    sync.SyncSMPTEType = SMPTE_TYPE_25;
    FormatSmpteAtRate(48000, 48000 + 24, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "00:00:01:000");  // (samples + 0.5) x 1000 / rate: 1000.51 ms
    // With the offset back at 0 nothing lifts the time above zero, so the text carries a sign,
    // unlike the same second before position 0 under the one-hour offset.
    FormatSmpteAtRate(48000, -48000, buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "-00:00:01:000");
    EXPECT_EQ(ParseSmpteAtRate(48000, "-00:00:01:000", 0), -48000);
}

TEST(TimeTextFormats, SmpteParsingWithDisplayOffset) {
    SmpteSettingsGuard guard;
    MapProject mp;
    mp.p.pi_TimeFormat = TF_SMPTE_25;
    mp.p.pi_DisplayTimeOffset = 12 * 3600000;
    // 01:00 against a 12 h offset is the next day's time: 13 hours into the project.
    EXPECT_EQ(ParseSmpte(&mp.p, "01:00:00:00", 0, 0, 0), 13 * HOUR_44K);
    // Without the day wrap the offset is simply subtracted: 1 h - 12 h = -11 h.
    EXPECT_EQ(ParseSmpte(&mp.p, "01:00:00:00", TFF_NO_DAY_WRAP, 0, 0), -11 * HOUR_44K);
    EXPECT_EQ(ParseSmpte(&mp.p, "01:00:00:00", TFF_LENGTH, 0, 0), HOUR_44K);
    EXPECT_EQ(ParseSmpte(&mp.p, "12:00:00:00", 0, 0, 0), 0);
    EXPECT_EQ(ParseSmpte(&mp.p, "10:00:00:00", 0, 0, 0), -2 * HOUR_44K);  // 10 h and later: same day
    EXPECT_EQ(ParseSmpte(nullptr, "01:00:00:00", 0, TF_SMPTE_25, 0), HOUR_44K);  // no project, no offset
    // An offset of 11 h or less never adds a day.
    mp.p.pi_DisplayTimeOffset = 11 * 3600000;
    // 1 h - 11 h = -10 h, with no day added, since the offset has to exceed 11 h.
    EXPECT_EQ(ParseSmpte(&mp.p, "01:00:00:00", 0, 0, 0), -10 * HOUR_44K);
}

TEST(TimeTextParsing, FieldsAreTakenRightToLeft) {
    SmpteSettingsGuard guard;
    struct Case {
        const char* text;
        uint32_t flags;
        int32_t format;
        int64_t ms;
    } cases[] = {
        {"01:02:03:04", 0, TF_SMPTE_25, 3723160},
        {"03:04", 0, TF_SMPTE_25, 3160},          // missing fields are 0
        {"4", 0, TF_SMPTE_25, 160},
        {"01:02:03:", 0, TF_SMPTE_25, 62120},     // a trailing ":" is ignored
        {"9:01:02:03:04", 0, TF_SMPTE_25, 3723160},  // fields beyond the hours are ignored
        {"1:2:3", TFF_HMS_ONLY, TF_SMPTE_25, 3723000},
        {"1:2:3", 0, TF_HMS, 3723000},
        {"1:2", 0, TF_HM, 3720000},
        {"1:2:3:999", 0, TF_SMPTE_MS, 3723999},
        {" 1: 2:3x:4", 0, TF_SMPTE_25, 3723160},  // each field as a standard decimal read
        {"", 0, TF_SMPTE_25, 0},
        {"garbage", 0, TF_SMPTE_25, 0},
        {"00:00:256:00", 0, TF_SMPTE_25, 0},      // seconds are an 8-bit number
        {"300:00:00:00", TFF_NO_DAY_WRAP, TF_SMPTE_25, 44LL * 3600000},  // so are the hours
        {"00:00:00:65561", 0, TF_SMPTE_MS, 25},   // the frame is a 16-bit number
    };
    // At rate 1000 one sample is one millisecond, so the result compares directly with ms. The
    // first case is 3723 s plus 4 frames of 40 ms. Narrow fields keep only the low bits: 300 hours
    // become 300 - 256 = 44, and frame 65561 becomes 65561 - 65536 = 25.
    for (const Case& c : cases)
        EXPECT_EQ(ParseSmpte(nullptr, c.text, c.flags, c.format, 1000), c.ms) << c.text;
    EXPECT_EQ(ParseSmpte(nullptr, nullptr, 0, TF_SMPTE_25, 0), 0);
    // A very long text is read like any other.
    std::string longText(5000, '7');
    // The 5000 sevens form a fifth field from the right, beyond the hours, so only the single 40
    // ms frame counts.
    longText += ":00:00:00:01";
    EXPECT_EQ(ParseSmpte(nullptr, longText.c_str(), 0, TF_SMPTE_25, 1000), 40);

    // CD: frames, seconds, minutes, hours; feet+frames: any non-digit separates.
    MapProject mp;
    // A CD frame is 1/75 s, 588 samples at 44100 Hz. The next case uses rate 75, where one sample
    // is one frame.
    EXPECT_EQ(ParseCdMsf(&mp.p, "01:01:01", 0), 44100 * 61 + 588);
    EXPECT_EQ(ParseCdMsf(nullptr, "1:00:00:00", 75), 75 * 3600);
    // Film runs at 15 frames a second here. Kind 0 has 40 frames to the foot and kind 1 has 16, so
    // 1+20 and 3/12 are both 60 frames, or 4 s.
    EXPECT_EQ(ParseFeetFrames(nullptr, "1+20", 0, 44100), 44100 * 4);
    EXPECT_EQ(ParseFeetFrames(nullptr, "3/12", 1, 44100), 44100 * 4);
    // At rate 15 one sample is one film frame. The "." inside the feet is grouping and does not
    // split the field: 1000 * 40 = 40000.
    EXPECT_EQ(ParseFeetFrames(nullptr, "1.000+00", 0, 15), 40000);
    EXPECT_EQ(ParseFeetFrames(nullptr, "", 0, 15), 0);
}

TEST(TimeTextFormats, CdAndFilm) {
    char buf[64];
    FormatCdMsfAtRate(44100, 44100, buf, sizeof buf);
    EXPECT_STREQ(buf, "00:01:00");
    FormatCdMsfAtRate(44100, 44100 * 61 + 588, buf, sizeof buf);
    EXPECT_STREQ(buf, "01:01:01");
    FormatCdMsfAtRate(44100, 44100LL * 3600 * 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "120:00:00");  // minutes are not limited
    FormatCdMsfAtRate(0, -44100, buf, sizeof buf);
    EXPECT_STREQ(buf, "-00:01:00");
    MapProject mp(48000);
    // At 48 kHz a CD frame is 640 samples, so this checks that the project's rate is used.
    FormatCdMsf(&mp.p, 48000 + 640, buf, sizeof buf);
    EXPECT_STREQ(buf, "00:01:01");

    FormatFeetFrames(nullptr, 44100 * 4, buf, 0, 44100, sizeof buf);
    EXPECT_STREQ(buf, "1+20");
    FormatFeetFrames(nullptr, 44100 * 4, buf, 1, 44100, sizeof buf);
    EXPECT_STREQ(buf, "3+12");
    FormatFeetFrames(nullptr, 40000, buf, 0, 15, sizeof buf);  // 40000 film frames
    EXPECT_STREQ(buf, "1.000+00");
    FormatFeetFrames(nullptr, 12345 * 40 + 7, buf, 0, 15, sizeof buf);
    EXPECT_STREQ(buf, "12.345+07");
    // Rate 0 takes the project's 48 kHz: one second back is 15 frames, less than a foot, and the
    // sign stands before the zero feet.
    FormatFeetFrames(&mp.p, -48000, buf, 0, 0, sizeof buf);
    EXPECT_STREQ(buf, "-0+15");
}

TEST(TimeTextFormats, BarsAndBeats) {
    MapProject mp;
    char buf[64];
    FormatBarsBeats(&mp.p, 0, buf, 0, 0, nullptr, 0, sizeof buf);
    EXPECT_STREQ(buf, "001:01:000");
    // The flag 1 counts bars and beats from zero, as a length needs; without it they start at 1.
    FormatBarsBeats(&mp.p, 0, buf, 1, 0, nullptr, 0, sizeof buf);
    EXPECT_STREQ(buf, "000:00:000");
    // The last option shortens the text on the grid: a bar line gives just the bar, a beat gives
    // ":" and the beat. Off the grid, as at 11025 samples (half a beat, 192 of 384 ticks), the
    // full text returns.
    FormatBarsBeats(&mp.p, 0, buf, 0, 0, nullptr, 1, sizeof buf);
    EXPECT_STREQ(buf, " 1");
    FormatBarsBeats(&mp.p, 22050, buf, 0, 0, nullptr, 1, sizeof buf);
    EXPECT_STREQ(buf, " :2");
    FormatBarsBeats(&mp.p, 11025, buf, 0, 0, nullptr, 1, sizeof buf);
    EXPECT_STREQ(buf, "001:01:192");
    // The magnitude is formatted and the sign put in front: 88200 samples are one bar, shown as
    // bar 2, so the text is -002 and not bar 0.
    FormatBarsBeats(nullptr, -88200, buf, 0, 0, nullptr, 0, sizeof buf);
    EXPECT_STREQ(buf, "-002:01:000");
    EXPECT_EQ(ParseBarsBeats(&mp.p, "2:1:0", 0, 44100, nullptr), 88200);
    EXPECT_EQ(ParseBarsBeats(&mp.p, "0:0:0", 0, 44100, nullptr), 0);  // before bar 1: clamped to 0
    EXPECT_EQ(ParseBarsBeats(&mp.p, "1:0:0", 1, 44100, nullptr), 88200);
    // A marker record passed in overrides the project's tempo and meter: four beats at 60 BPM last
    // 4 s, 176400 samples, twice the project's bar.
    MarkerListEntry record{};
    record.mle_Value1 = record.mle_Value2 = 4;
    record.mle_End = -1;
    record.mle_Tempo = 60.0;
    EXPECT_EQ(ParseBarsBeats(&mp.p, "2:1:0", 0, 44100, &record), 176400);
    // The project's resolution, tempo and meter.
    MapProject waltz(48000, 90.0, 3, 4);
    waltz.p.pi_Resolution = 960;
    // At 90 BPM and 48 kHz a beat is 32000 samples and a 3/4 bar 96000. Of the 120000 samples,
    // 24000 remain after bar 1: 0.75 beat, or 720 of 960 ticks.
    FormatBarsBeats(&waltz.p, 48000 * 2 + 24000, buf, 0, 0, nullptr, 0, sizeof buf);
    EXPECT_STREQ(buf, "002:01:720");
    EXPECT_EQ(ParseBarsBeats(&waltz.p, "002:01:720", 0, 0, nullptr), 48000 * 2 + 24000);

    // A tempo map: the bar after a 60 BPM marker at bar 3 lasts 4 s; the text
    // reads back through the map.
    mp.SetMap({{176400, 60.0}});
    // Receives the marker that governs the position. The check below compares addresses, so it
    // must point to the project's own list entry, not a copy.
    MarkerListEntry* hint = nullptr;
    FormatBarsBeats(&mp.p, 176400 + 88200, buf, 0, 0, &hint, 0, sizeof buf);
    EXPECT_STREQ(buf, "003:03:000");
    EXPECT_EQ(hint, mp.Marker(0));
    EXPECT_EQ(ParseBarsBeats(&mp.p, "003:03:000", 0, 0, nullptr), 176400 + 88200);
    EXPECT_EQ(ParseBarsBeats(&mp.p, "004:01:000", 0, 0, nullptr), 176400 + 176400);
}

TEST(TimeTextFormats, TextsAreBoundedByTheBuffer) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Eight bytes hold seven characters and the terminator; the text is cut, not refused.
    FormatInt64Grouped(INT64_MAX, buf, sizeof buf);
    EXPECT_STREQ(buf, "9223372");
    // A size of 1 leaves room for the terminator alone.
    FormatSmpteF(nullptr, 1e15, buf, TFF_NO_DAY_WRAP, TF_SMPTE_25, 44100, 1);
    EXPECT_STREQ(buf, "");
    // The default size is the smallest caller buffer; the longest texts fit it.
    char small[TIME_TEXT_SIZE + 4];
    std::memset(small, 'x', sizeof small);
    // The size argument is left out on purpose to test the default. At rate 1 each sample is 1000
    // ms, so the product passes 64 bits and is held at the magnitude of INT64_MAX.
    FormatPositionAs(TF_MILLISECONDS, nullptr, INT64_MIN, small, 0, 1, 1);
    EXPECT_STREQ(small, "-9223372.036.854.775.807 ms");
    std::memset(small, 'x', sizeof small);
    FormatSmpteF(nullptr, -1e22, small, TFF_NO_DAY_WRAP | TFF_SAMPLE_OFFSET, TF_SMPTE_25, 1);
    EXPECT_EQ(std::strlen(small), TIME_TEXT_SIZE - 1);  // cut to the default buffer
    // The array is four bytes longer than the default size; an 'x' still here shows that nothing
    // was written past it.
    EXPECT_EQ(small[TIME_TEXT_SIZE], 'x');
}

TEST(TimeTextDispatch, ProjectFormatsAndSignedParsing) {
    SmpteSettingsGuard guard;
    // Created before the calls with a null project, so that their message can be found in the log
    // at the end.
    qortest::CrashLogCapture log;
    char buf[64];
    MapProject mp;
    struct Case {
        int32_t format;
        int32_t samples;
        const char* text;
    } cases[] = {
        {TF_SAMPLES, 1234567, "1.234.567"}, {TF_MILLISECONDS, 66150, "1.500 ms"}, {TF_BARS_BEATS, 88200, "002:01:000"},
        {TF_CD_MSF, 44100, "00:01:00"},     {TF_SMPTE_MS, 44100, "00:00:01:000"},  {TF_FEET_FRAMES_16MM, 176400, "1+20"},
        {TF_FEET_FRAMES_35MM, 176400, "3+12"}, {TF_SMPTE_24, 44100, "00:00:01:00"}, {TF_HM, 44100 * 60, "00:01"},
        {TF_NONE, 44100, ""},               {3, 44100, ""},
    };
    for (const Case& c : cases) {
        mp.p.pi_TimeFormat = c.format;
        FormatPosition(&mp.p, c.samples, buf, 0, 1, 0, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.format;
    }
    mp.p.pi_TimeFormat = TF_SMPTE_25;
    EXPECT_EQ(ParsePosition(&mp.p, "00:00:01:00", 0), 44100);
    EXPECT_EQ(ParseSignedPosition(&mp.p, "-00:00:01:00", 0), -44100);
    mp.p.pi_TimeFormat = TF_SAMPLES;
    EXPECT_EQ(ParsePosition(&mp.p, "99.999.999.999", 0), INT32_MAX);  // held to 32 bits
    EXPECT_EQ(ParseSignedPosition(&mp.p, "-1.000", 0), -1000);
    // Lengths read back as the length displays write them (bars from zero, no display
    // offset), with or without a sign; read as positions they would come back shifted.
    mp.p.pi_DisplayTimeOffset = 3600000;
    // Sample texts have neither an offset nor a first bar, so they read the same as length or
    // position; that is why the inequality check below leaves TF_SAMPLES out.
    for (const int32_t format : {TF_SMPTE_25, TF_BARS_BEATS, TF_SAMPLES}) {
        mp.p.pi_TimeFormat = format;
        for (const int32_t samples : {88200, 176400 + 88200}) {
            char text[64];
            FormatPosition(&mp.p, samples, text, 1, 1, 0, sizeof text);
            EXPECT_EQ(ParseSignedLength(&mp.p, text), samples) << text;
            EXPECT_EQ(ParseSignedLength(&mp.p, ("-" + std::string(text)).c_str()), -samples) << text;
            if (format != TF_SAMPLES) EXPECT_NE(ParseSignedPosition(&mp.p, text, 0), samples) << text;
        }
    }
    mp.p.pi_TimeFormat = TF_SMPTE_25;
    EXPECT_EQ(ParseSignedLength(&mp.p, "00:00:02:00"), 88200);
    mp.p.pi_DisplayTimeOffset = 0;
    mp.p.pi_TimeFormat = 0;
    // Format 0 in the project and format 8 passed directly select no parser, so even valid digits
    // give 0.
    EXPECT_EQ(ParsePosition(&mp.p, "1234", 0), 0);
    EXPECT_EQ(ParsePositionAs(8, &mp.p, "1234", 0, 0), 0);
    // The project is required by the project-format functions.
    EXPECT_EQ(ParsePosition(nullptr, "1", 0), 0);
    FormatPosition(nullptr, 1, buf, 0, 0, 0, sizeof buf);
    EXPECT_STREQ(buf, "");
    EXPECT_NE(log.Text().find("without a project"), std::string::npos);
}
