// The tempo list of a MIDI file and tick-to-seconds conversion against the segment
// model written out here; the file summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "midi/SmfFixture.h"
#include "midi/SmfTempo.h"

using namespace smffixture;

namespace {

Bytes Tempo(uint32_t micros) {
    return {static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)};
}

// Seconds at a tick by constant-tempo segments: each (tick, microseconds per quarter)
// holds from its tick to the next one's; before the first, the first one's tempo.
double SegmentSeconds(int32_t tick, int32_t ppq, const std::vector<std::pair<int32_t, uint32_t>>& tempos) {
    double seconds = 0;
    for (size_t i = 0; i < tempos.size(); ++i) {
        const int32_t from = i == 0 ? 0 : tempos[i].first;
        const int32_t to = i + 1 < tempos.size() ? tempos[i + 1].first : INT32_MAX;
        if (tick <= from) break;
        seconds += (std::min(tick, to) - from) * tempos[i].second / 1e6 / ppq;
    }
    return seconds;
}

}  // namespace

TEST(SmfTempo, TicksToSecondsFollowTheTempoSegments) {
    qortest::ScratchDir dir;
    const struct {
        const char* what;
        int32_t ppq;
        std::vector<std::pair<int32_t, uint32_t>> tempos;  // (tick, microseconds per quarter)
        double initialBpm;
    } cases[] = {
        {"no tempo", 96, {}, 120.0},
        {"one tempo", 480, {{0, 400000}}, 150.0},
        {"three changes", 480, {{0, 500000}, {960, 400000}, {1920, 600000}, {2000, 250000}}, 120.0},
        {"SMPTE-like odd division", 500, {{0, 652174}, {7, 1000000}, {1003, 300000}}, 60000000.0 / 652174},
    };
    for (const auto& c : cases) {
        Track conductor, notes;
        int32_t last = 0;
        for (const auto& [tick, micros] : c.tempos) {
            conductor.Meta(static_cast<uint32_t>(tick - last), 0x51, Tempo(micros));
            last = tick;
        }
        conductor.End();
        notes.Ev(0, {0x90, 60, 100}).Ev(3000, {0x80, 60, 0}).End();
        const std::string path = dir.File("tempo.mid");
        WriteBytes(path, SmfBytes(1, static_cast<uint16_t>(c.ppq), {conductor, notes}));
        SmfFile* smf = nullptr;
        int32_t format = 0;
        ASSERT_EQ(SmfOpen(&smf, path, &format, 'r'), 2) << c.what;
        int32_t ppq = 0;
        SmfTempoEntry base;
        double lastTempo = 0;
        std::vector<SmfTempoEntry> list;
        ReadSmfTempoMap(smf, &ppq, &base, &lastTempo, &list);
        SmfClose(smf);
        EXPECT_EQ(ppq, c.ppq) << c.what;
        EXPECT_NEAR(base.tempo, c.initialBpm, 1e-9) << c.what;
        EXPECT_EQ(list.size(), c.tempos.empty() ? 0u : c.tempos.size() - 1) << c.what;
        const std::vector<std::pair<int32_t, uint32_t>> model =
            c.tempos.empty() ? std::vector<std::pair<int32_t, uint32_t>>{{0, 500000}} : c.tempos;
        EXPECT_NEAR(lastTempo, 60000000.0 / model.back().second, 1e-9) << c.what;
        size_t cursor = 0;
        for (int32_t tick = 0; tick <= 3000; tick += 7) {
            const double expected = SegmentSeconds(tick, c.ppq, model);
            EXPECT_NEAR(SmfTicksToSeconds(tick, base, list, &cursor), expected, 1e-9) << c.what << " " << tick;
            size_t fresh = 0;
            EXPECT_NEAR(SmfTicksToSeconds(tick, base, list, &fresh), expected, 1e-9) << c.what << " " << tick;
        }
        // Going back in time with a cursor left further on still converts right.
        EXPECT_NEAR(SmfTicksToSeconds(100, base, list, &cursor), SegmentSeconds(100, c.ppq, model), 1e-9);
    }
}

TEST(SmfTempo, FileSummary) {
    qortest::ScratchDir dir;
    Track conductor, a, b;
    conductor.Meta(0, 0x51, Tempo(600000)).Meta(480, 0x51, Tempo(300000)).End();
    a.Ev(0, {0x90, 60, 100}).Ev(240, {60, 0}).Ev(0, {62, 90}).Ev(240, {0x80, 62, 0}).End();
    b.Ev(0, {0x91, 40, 100}).Ev(1440, {0x91, 40, 0}).End();
    WriteBytes(dir.File("sum.mid"), SmfBytes(1, 480, {conductor, a, b}));
    MidiFileSummary s;
    ASSERT_EQ(ScanMidiFileInfo(dir.File("sum.mid"), &s), 1);
    EXPECT_EQ(s.tracks, 3);
    EXPECT_EQ(s.notes, 3);  // note-ons with velocity 0 are note-offs
    EXPECT_NEAR(s.tempo, 100.0, 1e-9);
    // 480 ticks at 0.6 s a quarter, then 960 at 0.3 s.
    EXPECT_EQ(s.lengthMs, 600 + 600);
    WriteBytes(dir.File("bad.mid"), Bytes{'M', 'T', 'h'});
    EXPECT_EQ(ScanMidiFileInfo(dir.File("bad.mid"), &s), 0);
}
