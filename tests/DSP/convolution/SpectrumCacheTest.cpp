// The spectrum cache: id allocation, file names, stored data read back, entries
// reloaded from project records, damaged or changed files dropped, undo copies.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "DSP/convolution/SpectrumCache.h"
#include "TestSupport.h"

namespace {

// Only the id is set and the other fields keep their defaults, which is enough to occupy an id
// through Insert.
SpectrumCacheEntry WithId(int32_t id) {
    SpectrumCacheEntry e;
    e.id = id;
    return e;
}

// Ids come back in the cache's stored order, so comparing the result checks the sorting as well as
// which entries exist.
std::vector<int32_t> Ids(const SpectrumCache& c) {
    std::vector<int32_t> v;
    for (const auto& e : c.Entries()) v.push_back(e.id);
    return v;
}

TEST(SpectrumCache, NewEntriesTakeTheSmallestFreeIdInOrder) {
    SpectrumCache c("/tmp/x/Song.VIP");
    ASSERT_NE(c.NewEntry(), nullptr);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{0}));
    SpectrumCache d("/tmp/x/Song.VIP");
    // Leaving out 2 makes a hole below the highest id. NewEntry has to fill it before it goes on
    // to 4, the next free id once 0 to 3 are taken.
    for (int32_t id : {0, 1, 3}) ASSERT_TRUE(d.Insert(WithId(id)));
    SpectrumCacheEntry* e = d.NewEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, 2);
    EXPECT_EQ(Ids(d), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(d.NewEntry()->id, 4);
    EXPECT_FALSE(d.Insert(WithId(1)));  // taken
    EXPECT_TRUE(d.Insert(WithId(9)));
    EXPECT_TRUE(d.Insert(WithId(7)));  // fits the gap 5..8
    EXPECT_EQ(Ids(d), (std::vector<int32_t>{0, 1, 2, 3, 4, 7, 9}));
    EXPECT_EQ(d.Find(-1), nullptr);
}

TEST(SpectrumCache, FileNamesFollowTheProjectAndSkipExistingFiles) {
    qortest::ScratchDir dir;
    SpectrumCache c(dir.File("Song.VIP"));
    SpectrumCacheEntry* e = nullptr;
    for (int32_t id : {0, 1, 2, 3}) ASSERT_TRUE(c.Insert(WithId(id)));
    e = c.NewEntry();
    ASSERT_EQ(e->id, 4);
    // A file with number 000 for id 4 already exists on disk, so the temporary name must move on
    // to 001.
    std::ofstream(dir.File("Song_I04_000.TMP")) << "x";
    ASSERT_TRUE(c.MakeFileName(e, true));
    EXPECT_EQ(e->tempFile, dir.File("Song_I04_001.TMP"));
    // With false the name is for the data file. Its .SPC numbering is checked separately from
    // .TMP, so it starts at 000 although the temporary name is at 001.
    ASSERT_TRUE(c.MakeFileName(e, false));
    EXPECT_EQ(e->dataFile, dir.File("Song_I04_000.SPC"));
    // Without a project path there is nothing to derive a name from, so the call fails.
    SpectrumCache none("");
    EXPECT_FALSE(none.MakeFileName(e, true));
}

TEST(SpectrumCache, RegisterStoreAndReadBack) {
    qortest::ScratchDir dir;
    SpectrumCache c(dir.File("Song.VIP"));
    // Register reads this value as well as writing it: -1 holds no entry, so a new id is
    // allocated.
    int32_t id = -1;
    ASSERT_TRUE(c.Register(&id));
    EXPECT_EQ(id, 0);
    const std::vector<float> a = {1, 2, 3, 4}, b = {-1, -2, -3, -4};
    EXPECT_FALSE(c.IsAvailable(id, 4));  // pending
    std::vector<float> dst(8, 0.0f);
    EXPECT_EQ(c.Read(id, dst.data(), 8, 0, 4, 1), 0);
    ASSERT_TRUE(c.Store(id, a.data(), 4, b.data(), 4));
    EXPECT_TRUE(c.IsAvailable(id, 4));
    EXPECT_FALSE(c.IsAvailable(id, 5));
    EXPECT_EQ(c.Read(id, dst.data(), 8, 0, 4, 1), 4);
    EXPECT_EQ(std::vector<float>(dst.begin(), dst.begin() + 4), a);
    // The values land in dst at the same offset they have in the channel, so the comparison starts
    // at dst[1] and not dst[0].
    EXPECT_EQ(c.Read(id, dst.data(), 8, 1, 10, 2), 3);  // from value 1 to the channel's end
    EXPECT_EQ(std::vector<float>(dst.begin() + 1, dst.begin() + 4), (std::vector<float>{-2, -3, -4}));
    EXPECT_EQ(c.Read(id, dst.data(), 2, 0, 4, 1), 2);  // bounded by the destination
    // Channels count from 1 and two were stored, so channel 3 yields nothing, as does a negative
    // start.
    EXPECT_EQ(c.Read(id, dst.data(), 8, 0, 4, 3), 0);
    EXPECT_EQ(c.Read(id, dst.data(), 8, -1, 4, 1), 0);

    // Shared by a second object: registering gives the caller a new id.
    ASSERT_TRUE(c.AddRef(id));
    int32_t mine = id;
    // The caller gives up its use of entry 0 when it gets id 1, which leaves entry 0 with the
    // count of 1 checked below.
    ASSERT_TRUE(c.Register(&mine));
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(c.Find(0)->useCount, 1);
    // Kept when it is the caller's own.
    int32_t again = mine;
    ASSERT_TRUE(c.Register(&again));
    EXPECT_EQ(again, mine);
}

TEST(SpectrumCache, SavedDataReloadFromRecordsAndChangedFilesAreDropped) {
    qortest::ScratchDir dir;
    const std::string data = dir.File("Song_I00_000.SPC");
    {
        // The inner scope closes the stream, so the data is on disk before the write time is taken
        // for the record.
        std::ofstream f(data, std::ios::binary);
        // The channels are stored one after the other: {0.5, 0.25} is channel 1 and {-0.5, -0.25}
        // is channel 2.
        const float v[4] = {0.5f, 0.25f, -0.5f, -0.25f};
        f.write(reinterpret_cast<const char*>(v), sizeof v);
    }
    // Zeroing the record first keeps the path terminated, since strncpy copies at most one byte
    // less than the field holds.
    SpectrumCacheRecord r{};
    std::strncpy(r.dataFile, data.c_str(), sizeof r.dataFile - 1);
    r.dataChannels = 2;
    r.id = 0;
    r.useCount = 1;
    r.fileTime = GetFileWriteTime(data);
    SpectrumCache c(dir.File("Song.VIP"));
    ASSERT_TRUE(c.AddFromChunk(r, true));
    std::vector<float> dst(2);
    EXPECT_EQ(c.Read(0, dst.data(), 2, 0, 2, 2), 2);
    EXPECT_EQ(dst, (std::vector<float>{-0.5f, -0.25f}));
    // A file changed since the save, a missing file and an unused record are skipped.
    SpectrumCacheRecord changed = r;
    changed.fileTime -= 10;
    EXPECT_FALSE(c.AddFromChunk(changed, true));
    // The entry loaded above under the same id 0 is gone too, not just the changed record refused.
    EXPECT_EQ(c.Count(), 0);
    SpectrumCacheRecord missing = r;
    std::strcpy(missing.dataFile, dir.File("gone.SPC").c_str());
    EXPECT_FALSE(c.AddFromChunk(missing, false));
    SpectrumCacheRecord unused = r;
    // The file exists and its time matches, so the use count alone causes the refusal.
    unused.useCount = 0;
    EXPECT_FALSE(c.AddFromChunk(unused, false));
    EXPECT_EQ(c.Count(), 0);
}

TEST(SpectrumCache, UndoCopiesKeepTheLiveProjectsTemporaryFiles) {
    qortest::ScratchDir dir;
    auto live = std::make_unique<SpectrumCache>(dir.File("Song.VIP"));
    int32_t id = -1;
    ASSERT_TRUE(live->Register(&id));
    const float a[2] = {1, 2};
    // A null second channel of length 0 stores a mono spectrum.
    ASSERT_TRUE(live->Store(id, a, 2, nullptr, 0));
    // The path is copied out because it is still needed after the entry is destroyed.
    const std::string tmp = live->Find(id)->tempFile;
    ASSERT_TRUE(std::filesystem::exists(tmp));
    std::unique_ptr<SpectrumCache> undo(live->Clone(false));
    EXPECT_EQ(undo->Find(id)->copies, 2);
    // Destroying the undo copy must not delete the file that the live cache still uses.
    undo->Destroy();
    EXPECT_TRUE(std::filesystem::exists(tmp));
    SpectrumCache restored(dir.File("Song.VIP"));
    std::unique_ptr<SpectrumCache> copy(live->Clone(true));
    restored.Assign(*copy);
    EXPECT_EQ(Ids(restored), (std::vector<int32_t>{0}));
    // The live cache owns the temporary file: its Destroy removes the file even though the
    // restored cache still lists entry 0.
    live->Destroy();
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

}  // namespace
