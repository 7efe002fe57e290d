// The dither noise table filled at its first use equals the table filled at once,
// and the generator's later numbers are the same either way.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/samples/DitherNoise.h"
#include "engine/EngineSettings.h"
#include "platform/os/system/Random.h"

namespace {

struct Filled {
    std::vector<float> table;
    std::vector<int> after;  // the generator's next numbers once the table is made
};

Filled Eager(uint32_t seed) {
    plat::os::SeedRandom(seed);
    FillDitherNoise();
    Filled f{std::vector<float>(DitherNoiseTable, DitherNoiseTable + kDitherNoiseEntries), {}};
    for (int i = 0; i < 5; ++i) f.after.push_back(plat::os::Rand());
    return f;
}

// Scheduled, then numbers drawn by others before the table is first used.
Filled Scheduled(uint32_t seed) {
    plat::os::SeedRandom(seed);
    ScheduleDitherNoise();
    Filled f;
    for (int i = 0; i < 5; ++i) f.after.push_back(plat::os::Rand());
    const float* t = DitherNoise();
    EXPECT_EQ(t, DitherNoiseTable);
    f.table.assign(t, t + kDitherNoiseEntries);
    return f;
}

TEST(DitherNoise, AFillAtFirstUseEqualsTheFillAtOnce) {
    EngineSettings& s = GetEngineSettings();
    const EngineSettings keep = s;
    struct Case {
        int type;
        float bits;
        uint32_t seed;
    };
    for (const Case c : {Case{2, 0.5f, 1}, Case{3, 1.0f, 77}, Case{5, 0.0f, 123456789}, Case{1, 1.0f, 9}}) {
        SCOPED_TRACE(c.type);
        s.DitherFlags = c.type;
        s.DitherBits = c.bits;
        const Filled eager = Eager(c.seed);
        // Another table in between, so the scheduled fill has to write every entry.
        s.DitherFlags = c.type == 2 ? 3 : 2;
        FillDitherNoise();
        s.DitherFlags = c.type;
        const Filled late = Scheduled(c.seed);
        ASSERT_EQ(std::memcmp(eager.table.data(), late.table.data(), eager.table.size() * sizeof(float)), 0);
        EXPECT_EQ(eager.after, late.after);
    }
    // A fill made at once replaces a scheduled one that was never used.
    s.DitherFlags = 3;
    ScheduleDitherNoise();
    s.DitherFlags = 1;
    FillDitherNoise();
    for (float v : std::vector<float>(DitherNoise(), DitherNoise() + kDitherNoiseEntries)) ASSERT_EQ(v, 0.0f);
    s = keep;
}

}  // namespace
