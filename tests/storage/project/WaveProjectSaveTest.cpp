// Saving wave projects (.RAP, .HDP): a failed write anywhere, also a real one from
// the system, leaves the previous file as it was; a save keeps the file's mode and
// writes through a symbolic link to the file it names.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "storage/ProjectTestSupport.h"
#include "platform/os/threads/Clock.h"

using namespace projtest;

namespace {
using WaveSave = ProjectFileTest;

// Lowers the largest file size this process may write for the life of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    sighandler_t previous_;
};

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST_F(WaveSave, AFailedWriteAnywhereKeepsThePreviousFile) {
    ProjektInfo* a = NewRamProject("take.RAP", 2, 20000, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(SaveProjektFile(a, Win("take.RAP"), 0, 0), nullptr);
    const std::string previous = Bytes("take.RAP");
    ASSERT_GT(previous.size(), 80000u);
    // Injected failures at operations spread over the whole save.
    GetProjectFileFaults().operations = 0;
    ASSERT_NE(SaveProjektFile(a, Win("count.RAP"), 0, 0), nullptr);
    const int32_t total = GetProjectFileFaults().operations;
    ASSERT_GT(total, 5);
    a->pi_Tempo = 99.0;
    for (int32_t k = 1; k <= total; k += std::max(1, total / 40)) {
        GetProjectFileFaults() = ProjectFileFaults();
        GetProjectFileFaults().failAt = k;
        EXPECT_EQ(SaveProjektFile(a, Win("take.RAP"), 0, 0), nullptr) << "operation " << k;
        EXPECT_TRUE(Bytes("take.RAP") == previous) << "operation " << k;
        EXPECT_FALSE(plat::os::FileExistsWin(Win("take.RAP.$sv"))) << "operation " << k;
    }
    GetProjectFileFaults() = ProjectFileFaults();
    // A write the system refuses (the file-size limit; a full disk answers the same
    // way), at several places of the file.
    for (rlim_t limit : {rlim_t{100}, rlim_t{4096}, static_cast<rlim_t>(previous.size() / 2), static_cast<rlim_t>(previous.size() - 2)}) {
        FileSizeLimit cap(limit);
        EXPECT_EQ(SaveProjektFile(a, Win("take.RAP"), 0, 0), nullptr) << "limit " << limit;
        EXPECT_TRUE(Bytes("take.RAP") == previous) << "limit " << limit;
        EXPECT_FALSE(plat::os::FileExistsWin(Win("take.RAP.$sv"))) << "limit " << limit;
    }
    // Without a limit the save goes through.
    EXPECT_NE(SaveProjektFile(a, Win("take.RAP"), 0, 0), nullptr);
    EXPECT_FALSE(Bytes("take.RAP") == previous);
    DeleteProjekt(a);
}

// A save of the bytes the file already holds (a header closed unchanged) leaves
// the file as it is, also when only the time of the save would differ; a changed
// project replaces it.
TEST_F(WaveSave, AnUnchangedSaveLeavesTheFileAlone) {
    // The header carries the time of the save: each save comes a minute later.
    static int64_t now = 1797203791;
    plat::os::SetCTimeSource([]() -> int64_t { return now += 60; });
    struct Restore {
        ~Restore() { plat::os::SetCTimeSource(nullptr); }
    } restore;
    ProjektInfo* a = NewRamProject("same.RAP", 1, 2000, 5);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(SaveProjektFile(a, Win("same.RAP"), 0, 0), nullptr);
    auto inode = [&] {
        struct stat st{};
        stat(Local("same.RAP").c_str(), &st);
        return st.st_ino;
    };
    const ino_t first = inode();
    const std::string bytes = Bytes("same.RAP");
    ASSERT_NE(SaveProjektFile(a, Win("same.RAP"), 0, 0), nullptr);
    EXPECT_EQ(inode(), first);
    EXPECT_TRUE(Bytes("same.RAP") == bytes);
    EXPECT_FALSE(plat::os::FileExistsWin(Win("same.RAP.$sv")));
    a->pi_Tempo = 91.0;
    ASSERT_NE(SaveProjektFile(a, Win("same.RAP"), 0, 0), nullptr);
    EXPECT_NE(inode(), first);
    EXPECT_FALSE(Bytes("same.RAP") == bytes);
    DeleteProjekt(a);
}

TEST_F(WaveSave, KeepsTheModeAndWritesThroughALink) {
    ProjektInfo* a = NewRamProject("take.RAP", 1, 2000, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(SaveProjektFile(a, Win("take.RAP"), 0, 0), nullptr);
    ASSERT_EQ(chmod(Local("take.RAP").c_str(), 0640), 0);
    a->pi_Tempo = 77.0;
    ASSERT_NE(SaveProjektFile(a, Win("take.RAP"), 0, 0), nullptr);
    EXPECT_EQ(ModeOf(Local("take.RAP")), 0640u);

    // A link in another folder: the link stays, the file it names is replaced.
    std::filesystem::create_directories(Local("links"));
    std::filesystem::create_symlink(Local("take.RAP"), Local("links/take.RAP"));
    const std::string before = Bytes("take.RAP");
    a->pi_Tempo = 66.0;
    ASSERT_NE(SaveProjektFile(a, Win("links/take.RAP"), 0, 0), nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(Local("links/take.RAP")));
    EXPECT_FALSE(Bytes("take.RAP") == before);
    EXPECT_EQ(Bytes("links/take.RAP"), Bytes("take.RAP"));
    EXPECT_EQ(ModeOf(Local("take.RAP")), 0640u);
    EXPECT_FALSE(plat::os::FileExistsWin(Win("links/take.RAP.$sv")));
    DeleteProjekt(a);
}

// A wave project's file keeps its master-bus part: one that says what a new bus says
// loads without a bus of its own (a mix may open hundreds of sources); one that says
// more loads with a bus holding it, and either saves back to the same part.
TEST_F(WaveSave, TheMasterBusPartComesBackAndADefaultOneCostsNoBus) {
    struct Case {
        const char* name;
        bool custom;
    };
    for (const Case& c : {Case{"plain.RAP", false}, Case{"mixed.RAP", true}}) {
        SCOPED_TRACE(c.name);
        ProjektInfo* a = NewRamProject(c.name, 1, 2000, 7);
        ASSERT_NE(a, nullptr);
        if (c.custom) {
            BusRecord* bus = ProjektMasterBus(a);
            ASSERT_NE(bus, nullptr);
            bus->bus_Channel.mc_Flags |= 0x4u;
            bus->bus_Word2 = 12;
            bus->bus_Word3 = -5;
            bus->bus_Output = 1;
        }
        const BusRecord saved = MasterBusOf(a);
        ASSERT_NE(SaveProjektFile(a, Win(c.name), 0, 0), nullptr);
        DeleteProjekt(a);
        int wrong = 0;
        ProjektInfo* b = OpenByType(Win(c.name), &wrong);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->pi_MasterBus != nullptr, c.custom);
        const BusRecord& loaded = MasterBusOf(b);
        EXPECT_EQ(loaded.bus_Channel.mc_Flags, saved.bus_Channel.mc_Flags);
        EXPECT_EQ(loaded.bus_Word2, saved.bus_Word2);
        EXPECT_EQ(loaded.bus_Word3, saved.bus_Word3);
        EXPECT_EQ(loaded.bus_Output, saved.bus_Output);
        DeleteProjekt(b);
    }
}
