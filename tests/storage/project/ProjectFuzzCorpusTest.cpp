// The fuzz target's entry over the committed seed corpus, with cuts and flipped
// bytes of every seed; and the generator of that corpus (run by hand).
#include <filesystem>

#include "storage/ProjectTestSupport.h"

using namespace projtest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
using FuzzCorpus = ProjectFileTest;
const std::string kCorpus = std::string(QOR_SOURCE_DIR) + "/tests/storage/ProjectFuzzCorpus";

void Feed(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

TEST_F(FuzzCorpus, SeedsTheirCutsAndFlippedBytesLoadWithoutFault) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        const std::string bytes = qortest::ReadWholeFile(entry.path().string());
        ++seeds;
        Feed(bytes);
        for (size_t cut = 1; cut < bytes.size(); cut += 1 + bytes.size() / 7) Feed(bytes.substr(0, cut));
        // Flipped bytes in chunk headers and records, at fixed places.
        for (size_t at = 4; at < bytes.size(); at += 1 + bytes.size() / 11) {
            std::string flipped = bytes;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
            Feed(flipped);
        }
    }
    EXPECT_GE(seeds, 6);
    EXPECT_EQ(sb_PLProjekts, 0);
    EXPECT_EQ(sb_Projekts, 0);
}

// Writes the seed corpus into the source tree: run with --gtest_also_run_disabled_tests.
TEST_F(FuzzCorpus, DISABLED_WriteSeedCorpus) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    ASSERT_EQ(StoreMixerImage(v, Win("setup.mix"), kSlotSetupWithSnapshots, nullptr), 1);
    ASSERT_EQ(StoreMixerImage(v, Win("track.trk"), kSlotSetupFile, GetTrackAt(v, 0)), 1);
    std::vector<PlayListEntry*> objects;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&GetTrackAt(v, 0)->si_ObjectList); e; e = NextOf(e)) objects.push_back(e);
    ASSERT_EQ(SaveObjectFile(v, Win("objects.obj"), objects), 1);
    ProjektInfo* ram = NewRamProject("small.RAP", 2, 400, 3);
    AddMarker(ram, 0, 10, "cue", 0);
    ASSERT_NE(SaveProjektFile(ram, Win("small.RAP"), 0, 0), nullptr);
    std::filesystem::remove_all(kCorpus);
    std::filesystem::create_directories(kCorpus);
    for (const char* name : {"song.VIP", "small.RAP", "setup.mix", "track.trk", "objects.obj"})
        std::filesystem::copy_file(Local(name), kCorpus + "/" + name, std::filesystem::copy_options::overwrite_existing);
    // An older play list with one object and its tail.
    std::string play = "TRUVPLAY";
    PutLe(&play, 1);
    PutLe(&play, 5000);
    PutLe(&play, 1);
    ChunkRecord o(344);
    o.PutI32(4, 100);
    o.PutI32(12, 100);
    o.PutText(84, 130, "C:\\Audio\\");
    o.PutText(214, 130, "a.RAP");
    play += Rec(o);
    PutLe(&play, 44100);
    play += std::string(9476, '\0');
    WriteFile(kCorpus + "/old.PLY", play);
}
