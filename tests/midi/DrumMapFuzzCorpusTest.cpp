// The drum-map fuzz target's entry over its seeds, with cuts and flipped bytes of
// every seed.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

// Runs the fuzz target as an ordinary test; the target reports a broken rule by aborting, which
// ends the whole test program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void FeedDrumMaps(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

TEST(DrumMapFuzzCorpus, SeedsTheirCutsAndFlippedBytesReadWithoutFault) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QOR_SOURCE_DIR) + "/fuzz/DrumMapSeeds")) {
        const std::string bytes = qortest::ReadWholeFile(entry.path().string());
        ++seeds;
        FeedDrumMaps(bytes);
        // About 13 cuts whatever the seed's size: 1300 bytes give steps of 101.
        for (size_t cut = 1; cut < bytes.size(); cut += 1 + bytes.size() / 13) FeedDrumMaps(bytes.substr(0, cut));
        for (size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 17) {
            std::string flipped = bytes;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            FeedDrumMaps(flipped);
        }
    }
    // Guards against an empty seed folder passing unnoticed; adding a seed means raising this
    // number.
    EXPECT_EQ(seeds, 3);
}
