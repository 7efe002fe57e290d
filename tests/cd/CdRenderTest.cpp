// The programme handed out while burning on the fly (silence before the CD range and
// after its end, the image of what was handed out) and the read-back compare of a disc
// against a reference: samples within 16 of each other agree, a disc that starts late
// is synchronised on its first audible frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "cd/CdRender.h"

namespace {

// Frame f of the test programme: left f + 1, right -(f + 1) (never silent).
void CrFrame(int64_t f, uint8_t* to) {
    const int16_t l = static_cast<int16_t>(f % 30000 + 1), r = static_cast<int16_t>(-l);
    to[0] = static_cast<uint8_t>(l);
    to[1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
    to[2] = static_cast<uint8_t>(r);
    to[3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
}

TEST(CdRenderProgramme, SilenceBeforeTheRestAfterTheEndAndTheImage) {
    qortest::ScratchDir dir;
    int64_t next = 0;
    auto source = [&next](std::vector<uint8_t>* block) {
        block->resize(300 * 4);
        for (size_t i = 0; i < 300; ++i) CrFrame(next++, block->data() + 4 * i);
        return true;
    };
    const std::string image = dir.File("CD.dmp");
    ASSERT_TRUE(PrepareCdRender(1000, source, image));
    std::vector<uint8_t> handed;
    auto read = [&](uint32_t frames) {
        std::vector<uint8_t> b(frames * 4, 0xAA);
        EXPECT_EQ(ReadCdRenderData(b.data(), frames * 4), frames * 4);
        handed.insert(handed.end(), b.begin(), b.end());
        return b;
    };
    auto isFrame = [](const std::vector<uint8_t>& b, size_t at, int64_t f) {
        uint8_t want[4];
        CrFrame(f, want);
        return std::memcmp(b.data() + 4 * at, want, 4) == 0;
    };
    // 1000 frames before the programme, a sector asked: silence, 412 still to come.
    SetCdRenderPosition(-1000);
    std::vector<uint8_t> b = read(588);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }));
    EXPECT_EQ(CdRenderPosition(), -412);
    // The next sector: the rest of the silence, then the programme from its start.
    b = read(588);
    for (size_t i = 0; i < 412; ++i) ASSERT_TRUE(b[4 * i] == 0 && b[4 * i + 1] == 0 && b[4 * i + 2] == 0 && b[4 * i + 3] == 0) << i;
    for (size_t i = 412; i < 588; ++i) ASSERT_TRUE(isFrame(b, i, static_cast<int64_t>(i) - 412)) << i;
    EXPECT_EQ(CdRenderPosition(), 176);
    // A skip moves through the render; a sector across the end gives the rest, then
    // silence; past the end, silence.
    EXPECT_EQ(ReadCdRenderData(nullptr, 588 * 4), 588u * 4);
    EXPECT_EQ(CdRenderPosition(), 764);
    b = read(588);
    for (size_t i = 0; i < 236; ++i) ASSERT_TRUE(isFrame(b, i, 764 + static_cast<int64_t>(i))) << i;
    EXPECT_TRUE(std::all_of(b.begin() + 236 * 4, b.end(), [](uint8_t x) { return x == 0; }));
    EXPECT_EQ(CdRenderPosition(), 1000);
    b = read(100);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }));
    FinishCdRender();
    // The image holds exactly what was handed out (skips are not written).
    const std::vector<uint8_t> dump = qortest::ReadFileBytes(image);
    EXPECT_TRUE(dump == handed) << dump.size() << " " << handed.size();
    ClearCdRenderImagePath();
}

TEST(CdReadBackCompare, ToleranceOfSixteenAndALateDisc) {
    constexpr uint32_t kSector = 2352;
    // The reference: two silent sectors, then 38 sectors of programme.
    std::vector<uint8_t> reference(40 * kSector, 0);
    for (size_t i = 0; i < 38 * 588; ++i) CrFrame(static_cast<int64_t>(i) * 7, reference.data() + 2 * kSector + 4 * i);
    struct Row {
        const char* what;
        int32_t lateSectors;
        size_t changedSample;  // 0: none
        int delta;
        int64_t errors;
    };
    const Row rows[] = {
        {"the same", 0, 0, 0, 0},
        {"one sample 17 off", 0, 20 * kSector / 2 + 101, 17, 1},
        {"one sample 16 off", 0, 20 * kSector / 2 + 101, 16, 0},
        {"three sectors late", 3, 0, 0, 0},
        {"late and 17 off", 3, 30 * kSector / 2 + 7, 17, 1},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> disc(static_cast<size_t>(row.lateSectors) * kSector, 0);
        disc.insert(disc.end(), reference.begin(), reference.end());
        if (row.changedSample) {
            uint8_t* p = disc.data() + 2 * row.changedSample;
            const int16_t v = static_cast<int16_t>(static_cast<int16_t>(p[0] | p[1] << 8) + row.delta);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
        size_t at = 0;
        int asked = 0;
        CdCompareIo io;
        io.readDisc = [&](int32_t lsn, uint32_t n, uint8_t* to) {
            for (uint32_t k = 0; k < n; ++k) {
                const size_t from = (static_cast<size_t>(lsn) + k) * kSector;
                if (from + kSector <= disc.size()) std::memcpy(to + k * kSector, disc.data() + from, kSector);
                else std::memset(to + k * kSector, 0, kSector);
            }
            return true;
        };
        io.readReference = [&](uint8_t* to, uint32_t n) {
            for (uint32_t k = 0; k < n; ++k, ++at) to[k] = at < reference.size() ? reference[at] : 0;
        };
        io.rewindReference = [&] { at = 0; };
        io.askContinue = [&](int32_t) { return ++asked, true; };
        bool cancelled = true;
        const int64_t errors = CompareCdAudio(io, static_cast<int32_t>(disc.size() / kSector), &cancelled);
        EXPECT_EQ(errors, row.errors) << row.what;
        EXPECT_FALSE(cancelled) << row.what;
        EXPECT_EQ(asked, row.errors ? 1 : 0) << row.what;
    }
}

}  // namespace
