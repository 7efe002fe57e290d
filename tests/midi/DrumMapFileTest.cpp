// Drum map files: a map saved and loaded again keeps names, grids, output notes,
// channels and row order; the channel's -1 and its limits; the map's name from the
// chosen file; and damaged files (pitches out of range or named twice, long names,
// text where numbers belong, missing files) with the file named in the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "TestSupport.h"
#include "engine/Records.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/DrumMapFile.h"
#include "platform/os/files/Path.h"

namespace drummapfile_test {

struct DrumMapFileTest : ::testing::Test {
    void SetUp() override {
        project = static_cast<ProjektInfo*>(::operator new(sizeof(ProjektInfo)));
        std::memset(static_cast<void*>(project), 0, sizeof(ProjektInfo));
    }
    void TearDown() override {
        FreeProjectDrumMaps(project);
        ::operator delete(project);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return plat::os::ToWindowsPath(path);
    }
    qortest::ScratchDir dir;
    ProjektInfo* project = nullptr;
};

TEST_F(DrumMapFileTest, ASavedMapLoadsBackWithItsRowsAndSettings) {
    DrumMap* map = CreateDrumMap(project);
    std::strcpy(map->name, "Kit");
    map->entries[36]->Set("Kick", 36, 35, 9, 0.5f, 3);
    map->entries[38]->Set("Snare", 38, 40, -1, 1.0f, 255);
    map->entries[42]->name = "Hat";
    map->entries[42]->outputChannel = 15;
    SetGridIndex(map->entries[38]->quantize, 7, kGridRaster);
    SetGridIndex(map->entries[38]->quantize, 15, kGridLength);  // dotted quarter
    map->entries[38]->usesGlobal = 0;
    SwapDrumMapRows(map, 36, 38);
    const std::string path = plat::os::ToWindowsPath(dir.File("kit.map"));
    std::string error;
    ASSERT_TRUE(SaveDrumMapFile(map, path, &error)) << error;
    const std::string text = qortest::ReadWholeFile(dir.File("kit.map"));
    EXPECT_EQ(text.rfind("[MAP]\r\nPitch0=0\r\nInstrName0=", 0), 0u) << text.substr(0, 60);
    EXPECT_NE(text.find("Pitch38=36\r\n"), std::string::npos);     // the kick shown in row 38
    EXPECT_NE(text.find("OutChan38=10\r\n"), std::string::npos);    // on channel 10
    EXPECT_NE(text.find("OutChan36=-1\r\n"), std::string::npos);  // the snare keeps the event's own channel
    EXPECT_NE(text.find("OutChan42=16\r\n"), std::string::npos);

    DrumMap* back = LoadDrumMapFile(project, path, &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_STREQ(back->name, "kit");
    EXPECT_FALSE(back->flags & kDrumMapChanged);
    for (int s = 0; s < 128; ++s) {
        SCOPED_TRACE(s);
        const DrumMapEntry* a = map->entries[s];
        const DrumMapEntry* b = back->entries[s];
        EXPECT_EQ(back->rowOrder[s], map->rowOrder[s]);
        EXPECT_EQ(b->name, a->name);
        EXPECT_EQ(b->outputPitch, a->outputPitch);
        EXPECT_EQ(b->outputChannel, a->outputChannel);
        EXPECT_EQ(b->usesGlobal, a->usesGlobal);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(GetGridIndex(b->quantize, k), GetGridIndex(a->quantize, k)) << k;
        EXPECT_EQ(b->quantize.dotted[kGridLength], a->quantize.dotted[kGridLength]);
        // Not part of the file: the defaults.
        EXPECT_FLOAT_EQ(b->velocityFactor, 1.0f);
        EXPECT_EQ(b->group, 255);
    }
}

TEST_F(DrumMapFileTest, ChannelsNamesAndDamagedRows) {
    const struct {
        const char* outChan;
        int channel;
    } channels[] = {{"-1", -1}, {"0", -1}, {"1", 0}, {"16", 15}, {"17", 15}, {"x5", -1}};
    for (const auto& k : channels) {
        DrumMap* m = CreateDrumMap(project);
        ApplyDrumMapFileText(m, std::string("[MAP]\nPitch10=10\nOutChan10=") + k.outChan + "\n");
        EXPECT_EQ(m->entries[10]->outputChannel, k.channel) << k.outChan;
    }
    EXPECT_EQ(DrumMapNameOfFile("C:\\maps\\kit.map.bak"), "kit");
    EXPECT_EQ(DrumMapNameOfFile("DRUMS.MAP"), "DRUMS");
    EXPECT_EQ(DrumMapNameOfFile("plain"), "plain");

    // Out-of-range pitches skip their rows, a pitch named twice keeps its first row,
    // long names are cut, text where a number belongs reads 0; keys are found without case.
    DrumMap* m = CreateDrumMap(project);
    const std::string longName(80, 'n');
    const int32_t problems = ApplyDrumMapFileText(
        m, "junk before\n[other]\nPitch5=60\n[ map ]\npitch0=200\nPitch1=-4\nPitch2=50\nInstrName2=" + longName +
               "\nPitch3=50\nInstrName3=second\nPitch4=51\nOutPitch4=abc\nInstrName4=\"quoted\"\nRaster4=999\n");
    EXPECT_EQ(problems, 4);
    EXPECT_EQ(m->rowOrder[50], 2);
    EXPECT_EQ(m->entries[50]->name, std::string(63, 'n'));
    EXPECT_EQ(m->entries[51]->outputPitch, 0);
    EXPECT_EQ(m->entries[51]->name, "quoted");
    EXPECT_EQ(GetGridIndex(m->entries[51]->quantize, kGridRaster), 5);  // an index out of the table gives 5
    EXPECT_EQ(m->rowOrder[60], 60);  // the other section's keys are not read
    // A row without its other keys: the name reads "0", as a missing profile value does.
    DrumMap* bare = CreateDrumMap(project);
    ApplyDrumMapFileText(bare, "[MAP]\nPitch7=7\n");
    EXPECT_EQ(bare->entries[7]->name, "0");

    // A file that cannot be read: no map, and the message names it.
    std::string error;
    const size_t before = DrumMapsOf(project).size();
    EXPECT_EQ(LoadDrumMapFile(project, plat::os::ToWindowsPath(dir.File("missing.map")), &error), nullptr);
    EXPECT_NE(error.find("missing.map"), std::string::npos) << error;
    EXPECT_EQ(DrumMapsOf(project).size(), before);
    // A damaged file loads what it can and says how many rows it skipped.
    error.clear();
    DrumMap* loaded = LoadDrumMapFile(project, Write("bad.map", "[MAP]\r\nPitch0=300\r\nPitch1=12\r\nInstrName1=Tom\r\n"), &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->entries[12]->name, "Tom");
    EXPECT_NE(error.find("bad.map"), std::string::npos) << error;
}

// A row given to a pitch whose row another pitch holds by default: the rows stay a
// permutation (each pitch on one row); a name is kept as it saves; the map saves and
// reads back the same.
TEST_F(DrumMapFileTest, ARowTakenFromAnotherPitchSwapsTheirRows) {
    DrumMap* m = CreateDrumMap(project);
    ASSERT_NE(m, nullptr);
    ApplyDrumMapFileText(m, "[MAP]\r\nPitch1=0\r\nPitch2=1\r\n");
    std::vector<int> rows(128, 0);
    for (int p = 0; p < 128; ++p) ++rows[m->rowOrder[p]];
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 128);
    EXPECT_EQ(m->rowOrder[0], 1);
    EXPECT_EQ(m->rowOrder[1], 2);
    // A name with a line break inside and blanks around it is kept as it saves.
    ApplyDrumMapFileText(m, "[MAP]\r\nPitch3=3\r\nInstrName3=Kick\r[M6\r\r\n");
    EXPECT_EQ(m->entries[3]->name, "Kick [M6");
    const std::string written = DrumMapFileText(m);
    DrumMap* again = CreateDrumMap(project);
    ApplyDrumMapFileText(again, written);
    EXPECT_EQ(DrumMapFileText(again), written);
}

// The fuzz target's checks over its seeds, their cuts and flipped bytes.
TEST_F(DrumMapFileTest, FuzzSeedsTheirCutsAndFlippedBytesKeepEveryMapWhole) {
    auto feed = [&](const std::string& text) {
        DrumMap* m = CreateDrumMap(project);
        ApplyDrumMapFileText(m, text);
        for (int s = 0; s < 128; ++s) {
            ASSERT_LE(m->rowOrder[s], 127);
            ASSERT_LE(m->entries[s]->name.size(), 63u);
            ASSERT_GE(m->entries[s]->outputChannel, -1);
            ASSERT_LE(m->entries[s]->outputChannel, 15);
        }
        const std::string written = DrumMapFileText(m);
        DrumMap* again = CreateDrumMap(project);
        ApplyDrumMapFileText(again, written);
        ASSERT_EQ(DrumMapFileText(again), written);
        RemoveDrumMap(project, m);
        RemoveDrumMap(project, again);
    };
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QOR_SOURCE_DIR) + "/fuzz/DrumMapFileSeeds")) {
        const std::string bytes = qortest::ReadWholeFile(entry.path().string());
        ++seeds;
        feed(bytes);
        for (size_t cut = 1; cut < bytes.size(); cut += 1 + bytes.size() / 13) feed(bytes.substr(0, cut));
        for (size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 17) {
            std::string flipped = bytes;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            feed(flipped);
        }
    }
    EXPECT_EQ(seeds, 2);
}

}  // namespace drummapfile_test
