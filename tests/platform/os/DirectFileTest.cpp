// Unbuffered file access: aligned reads and writes (one read spread over several
// blocks too) give back the file's bytes on a
// disk file system and, through the buffered fall-back, on tmpfs; drive facts come
// from the mount table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/os/files/DirectFile.h"

namespace {
using namespace plat::os;

std::vector<uint8_t> Pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed + i / 4096) & 0xff);
    return v;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads and rewrites a file through DirectFile in sector-aligned steps.
void RoundTrip(const std::string& folder, bool expectDirect) {
    const std::string path = folder + "/direct.raw";
    const size_t size = 3 * 65536 + 1000;  // the tail is not a whole sector
    const std::vector<uint8_t> bytes = Pattern(size, 7);
    WriteFile(path, bytes);
    const DriveFacts facts = GetDriveFacts(path);
    ASSERT_GE(facts.sectorSize, 512);
    DirectFile f;
    ASSERT_TRUE(f.Open(path, true));
    if (expectDirect) {
        EXPECT_TRUE(f.Direct()) << facts.fsType;
    }
    EXPECT_EQ(f.Size(), static_cast<int64_t>(size));
    AlignedBuffer buf(65536);
    ASSERT_NE(buf.Data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.Data()) % 4096, 0u);
    std::vector<uint8_t> got;
    for (int64_t pos = 0;; pos += 65536) {
        const int64_t n = f.ReadAt(pos, buf.Data(), 65536);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buf.Data(), buf.Data() + n);
        if (n < 65536) break;
    }
    EXPECT_TRUE(got == bytes);
    // One read spread over blocks out of address order, in the middle and at the end.
    AlignedBuffer blockMemory(4 * 16384);
    ASSERT_NE(blockMemory.Data(), nullptr);
    uint8_t* const blocks[4] = {blockMemory.Data() + 3 * 16384, blockMemory.Data() + 16384, blockMemory.Data(),
                                blockMemory.Data() + 2 * 16384};
    for (const int64_t pos : {int64_t{65536}, int64_t{3 * 65536}}) {
        const int64_t want = std::min<int64_t>(4 * 16384, static_cast<int64_t>(size) - pos);
        ASSERT_EQ(f.ReadBlocksAt(pos, blocks, 4, 16384), want) << pos;
        for (int64_t i = 0; i < want; i += 16384)
            EXPECT_EQ(std::memcmp(blocks[i / 16384], bytes.data() + pos + i,
                                  static_cast<size_t>(std::min<int64_t>(16384, want - i))), 0) << pos << " " << i;
    }
    // Overwrite the second 64 KB with another pattern.
    const std::vector<uint8_t> other = Pattern(65536, 99);
    std::memcpy(buf.Data(), other.data(), other.size());
    EXPECT_EQ(f.WriteAt(65536, buf.Data(), 65536), 65536);
    f.Close();
    std::vector<uint8_t> want = bytes;
    std::memcpy(want.data() + 65536, other.data(), other.size());
    EXPECT_TRUE(ReadFile(path) == want);
}

// A scratch folder on a disk file system: the test runs may keep their temporary folder
// in RAM (tmpfs), where unbuffered access is not what these cases check; the build tree
// is on disk then.
class DiskScratch {
public:
    DiskScratch() : folder_(dir_.Path()) {
        if (DriveKindOfType(GetDriveFacts(folder_).fsType) == DriveKind::Ram) {
            folder_ = std::string(QOR_BINARY_DIR) + "/qor-direct-disk-" + std::to_string(::getpid()) + "/";
            std::filesystem::create_directories(folder_);
        }
    }
    ~DiskScratch() {
        std::error_code ec;
        if (folder_ != dir_.Path()) std::filesystem::remove_all(folder_, ec);
    }
    const std::string& Path() const { return folder_; }

private:
    qortest::ScratchDir dir_;
    std::string folder_;
};

TEST(DirectFile, ReadsAndWritesOnADiskFileSystem) {
    DiskScratch dir;
    const DriveFacts facts = GetDriveFacts(dir.Path());
    if (DriveKindOfType(facts.fsType) == DriveKind::Ram) GTEST_SKIP() << "the temporary folder is on " << facts.fsType;
    RoundTrip(dir.Path(), facts.fsType == "ext4" || facts.fsType == "xfs");
}

TEST(DirectFile, UnalignedTransfersFallBackToBufferedAccess) {
    DiskScratch dir;
    const std::string path = dir.Path() + "odd.raw";
    const std::vector<uint8_t> bytes = Pattern(20000, 3);
    WriteFile(path, bytes);
    DirectFile f;
    ASSERT_TRUE(f.Open(path, true));
    std::vector<uint8_t> got(1001);
    EXPECT_EQ(f.ReadAt(7, got.data() + 1, 1000), 1000);  // odd position, count and address
    EXPECT_EQ(std::memcmp(got.data() + 1, bytes.data() + 7, 1000), 0);
    EXPECT_FALSE(f.Direct());
    EXPECT_EQ(f.WriteAt(13, "abc", 3), 3);
    f.Close();
    std::vector<uint8_t> want = bytes;
    std::memcpy(want.data() + 13, "abc", 3);
    EXPECT_TRUE(ReadFile(path) == want);
}

TEST(DirectFile, TmpfsReadsAndWrites) {
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    const std::string folder = "/dev/shm/qor-direct-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const DriveFacts facts = GetDriveFacts(folder);
    EXPECT_EQ(facts.kind, DriveKind::Ram);
    EXPECT_GT(facts.freeBytes, 0);
    RoundTrip(folder, false);  // unbuffered where the kernel allows it, else buffered
    std::filesystem::remove_all(folder);
}

TEST(DirectFile, MissingFileFailsToOpen) {
    DirectFile f;
    EXPECT_FALSE(f.Open("/nonexistent/qor/file.raw", false));
    EXPECT_EQ(f.ReadAt(0, nullptr, 0), -1);
}

TEST(DirectFile, MountTypeOfTheLongestMountPoint) {
    const std::string mounts =
        "/dev/vda / ext4 rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "server:/x /mnt/net nfs4 rw 0 0\n"
        "/dev/sr0 /media/My\\040Disc iso9660 ro 0 0\n"
        "//host/share /mnt/net/smb cifs rw 0 0\n";
    struct Case {
        const char* path;
        const char* type;
        DriveKind kind;
    } cases[] = {
        {"/home/user/take.wav", "ext4", DriveKind::Fixed},
        {"/dev/shm/a", "tmpfs", DriveKind::Ram},
        {"/dev/shmx/a", "ext4", DriveKind::Fixed},
        {"/mnt/net/a.wav", "nfs4", DriveKind::Network},
        {"/mnt/net/smb/a.wav", "cifs", DriveKind::Network},
        {"/media/My Disc/track01.wav", "iso9660", DriveKind::CdRom},
        {"/mnt/net", "nfs4", DriveKind::Network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MountTypeOf(mounts, c.path), c.type);
        EXPECT_EQ(DriveKindOfType(MountTypeOf(mounts, c.path)), c.kind);
    }
    EXPECT_EQ(MountTypeOf("", "/a"), "");
}
}  // namespace
