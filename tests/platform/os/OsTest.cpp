// Threads, critical sections, events, clocks and files of the os layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "TestSupport.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/File.h"
#include "platform/os/system/MemoryBlock.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/files/Text.h"
#include "platform/os/threads/Thread.h"

using namespace plat::os;

TEST(OsThreads, IdsAreUniqueNonZeroAndStable) {
    std::set<ThreadId> ids;
    std::mutex m;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(std::make_unique<Thread>());
        threads.back()->Start([&] {
            ThreadId a = CurrentThreadId(), b = CurrentThreadId();
            EXPECT_EQ(a, b);
            std::lock_guard<std::mutex> lk(m);
            ids.insert(a);
        });
    }
    for (auto& t : threads) t->Join();
    ids.insert(CurrentThreadId());
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(ids.count(0xFFFFFFFFu), 0u);
}

TEST(OsThreads, PriorityRequestIsKeptEvenWhenRefused) {
    Thread t;
    Event go;
    t.Start([&] { go.Wait(); });
    t.SetPriority(Priority::TimeCritical);
    EXPECT_EQ(t.GetPriority(), Priority::TimeCritical);
    go.Set();
    t.Join();
}

namespace {
std::vector<int> ProcessorsOf(pthread_t t) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (pthread_getaffinity_np(t, sizeof set, &set) != 0) return out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) out.push_back(c);
    return out;
}
}  // namespace

// A spread pins its maker where it runs and each placed thread to another processor of
// the maker's set, one each, when the set has room for them all and they are no more
// than the spread was given; a thread placed after the pins may run anywhere in the
// set, and the maker gets its set back at the end. Otherwise nothing is pinned.
TEST(OsThreads, ASpreadGivesEachPlacedThreadAProcessorOfItsOwnWhenAllFit) {
    const std::vector<int> all = ProcessorsOf(pthread_self());
    ASSERT_FALSE(all.empty());
    const size_t most = all.size(), two = std::min<size_t>(2, all.size());
    struct Case {
        size_t processors;  // of the maker's set
        size_t given;       // to the spread: processors the load leaves free
        size_t threads;     // placed before the pins
    };
    for (const Case c : {Case{most, most, most - 1}, Case{two, most, two - 1}, Case{two, most, two},
                         Case{1, most, 1}, Case{most, most, 0}, Case{most, 0, most - 1},
                         Case{most, 2, 1}, Case{most, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, " << c.given << " given, "
                                        << c.threads << " threads");
        // On a thread of its own, so that the test's thread keeps its processors.
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < c.processors; ++i) CPU_SET(all[i], &set);
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
            const std::vector<int> before = ProcessorsOf(pthread_self());
            const bool pins = c.threads > 0 && c.threads + 1 <= before.size() && c.threads + 1 <= c.given;
            std::atomic<bool> go{false};
            std::vector<std::thread> placed;
            auto place = [&] {
                placed.emplace_back([&] { go.wait(false); });
                ProcessorSpread::Place(placed.back());
            };
            {
                ProcessorSpread spread(c.given);
                for (size_t i = 0; i < c.threads; ++i) place();
                EXPECT_EQ(spread.Pin(), pins);
                const std::vector<int> maker = ProcessorsOf(pthread_self());
                if (pins) {
                    ASSERT_EQ(maker.size(), 1u);
                    EXPECT_EQ(maker[0], sched_getcpu());
                    std::set<int> taken = {maker[0]};
                    for (std::thread& t : placed) {
                        const std::vector<int> got = ProcessorsOf(t.native_handle());
                        ASSERT_EQ(got.size(), 1u);
                        EXPECT_TRUE(std::count(before.begin(), before.end(), got[0])) << got[0];
                        EXPECT_TRUE(taken.insert(got[0]).second) << "processor " << got[0] << " twice";
                    }
                } else {
                    EXPECT_EQ(maker, before);
                    for (std::thread& t : placed) EXPECT_EQ(ProcessorsOf(t.native_handle()), before);
                }
                // A thread placed after the pins is not held to the maker's processor.
                place();
                EXPECT_EQ(ProcessorsOf(placed.back().native_handle()), before);
                if (pins) {
                    EXPECT_FALSE(spread.Pin());  // once
                    // Unpinned, every thread may run on the maker's processors again.
                    EXPECT_TRUE(spread.Pinned());
                    EXPECT_TRUE(spread.Unpin());
                    EXPECT_FALSE(spread.Pinned());
                    EXPECT_EQ(ProcessorsOf(pthread_self()), before);
                    for (std::thread& t : placed) EXPECT_EQ(ProcessorsOf(t.native_handle()), before);
                }
                EXPECT_FALSE(spread.Unpin());
            }
            EXPECT_EQ(ProcessorsOf(pthread_self()), before);
            go = true;
            go.notify_all();
            for (std::thread& t : placed) t.join();
        }).join();
    }
}

TEST(OsCriticalSection, RecursiveWithOwnerAndCount) {
    CriticalSection cs;
    EXPECT_EQ(cs.Owner(), 0u);
    cs.Enter();
    cs.Enter();
    EXPECT_EQ(cs.Owner(), CurrentThreadId());
    EXPECT_EQ(cs.Recursion(), 2);
    bool otherGot = true;
    Thread t;
    t.Start([&] { otherGot = cs.TryEnter(); });
    t.Join();
    EXPECT_FALSE(otherGot);
    cs.Leave();
    cs.Leave();
    EXPECT_EQ(cs.Owner(), 0u);
    EXPECT_EQ(cs.Recursion(), 0);
}

TEST(OsCriticalSection, BlocksOtherThreadUntilLeft) {
    CriticalSection cs;
    Event entered, release;
    std::atomic<int> order{0};
    int seenByB = -1;
    cs.Enter();
    Thread b;
    b.Start([&] {
        entered.Set();
        cs.Enter();
        seenByB = order.load();
        cs.Leave();
    });
    entered.Wait();
    order = 1;  // B cannot have entered yet: A still holds the section
    cs.Leave();
    b.Join();
    EXPECT_EQ(seenByB, 1);
}

// Threads that take the section over and over, some nested, never hold it together
// and never miss being woken: every increment made under it counts.
TEST(OsCriticalSection, ExcludesUnderContention) {
    CriticalSection cs;
    constexpr int kThreads = 6, kRounds = 20000;
    int64_t count = 0;
    std::atomic<int> inside{0}, overlaps{0};
    Thread threads[kThreads];
    for (int t = 0; t < kThreads; ++t)
        threads[t].Start([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 && i % 3 == 0) {
                    while (!cs.TryEnter()) {
                    }
                } else {
                    cs.Enter();
                }
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                if (i % 4 == 0) cs.Enter();
                ++count;
                if (i % 4 == 0) cs.Leave();
                inside.fetch_sub(1);
                cs.Leave();
            }
        });
    for (Thread& t : threads) t.Join();
    EXPECT_EQ(count, int64_t{kThreads} * kRounds);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(cs.Owner(), 0u);
    EXPECT_EQ(cs.Recursion(), 0);
}

TEST(OsEvent, AutoAndManualResetRules) {
    Event autoEv(false, true);
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));  // reset itself
    Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.Wait(1));
}

namespace {
uint32_t g_fakeTicks = 0;
uint32_t FakeTicks() { return g_fakeTicks; }
}  // namespace

TEST(OsClock, TicksWrapAndCompareByUnsignedDifference) {
    SetTickSource(FakeTicks);
    g_fakeTicks = 0xFFFFFFF0u;
    uint32_t start = GetTickCount();
    g_fakeTicks += 0x20;  // wraps past zero
    EXPECT_EQ(GetTickCount() - start, 0x20u);
    SetTickSource(nullptr);
    uint32_t a = GetTickCount();
    EXPECT_LT(GetTickCount() - a, 1000u);
    EXPECT_GT(QueryPerformanceFrequency(), 0);
}

TEST(OsFile, SixtyFourBitPositionsAndSparseRegionsReadAsZero) {
    qortest::ScratchDir dir;
    File f;
    ASSERT_TRUE(f.Open(dir.File("big.bin"), OpenMode::CreateAlways));
    const int64_t far = (int64_t{5} << 30) + 3;  // beyond 4 GB
    const char tail[] = "END";
    ASSERT_EQ(f.WriteAt(far, tail, 3), 3);
    EXPECT_EQ(f.Size(), far + 3);
    EXPECT_EQ(f.Seek(far, SeekOrigin::Begin), far);
    char back[3] = {};
    EXPECT_EQ(f.Read(back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "END");
    char zeros[16];
    EXPECT_EQ(f.ReadAt(1 << 20, zeros, 16), 16);
    for (char c : zeros) EXPECT_EQ(c, 0);
    EXPECT_TRUE(f.SetSize(10));
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.ReadAt(8, back, 3), 2);  // short read at end of file
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Open(dir.File("missing.bin"), OpenMode::Read));
    EXPECT_FALSE(f.Open(dir.Path(), OpenMode::Read));  // a folder is not a file
}

// Free space is that of the nearest folder that exists: a file not yet written, a
// folder not yet made, or a bare relative name (the current folder).
TEST(OsDiskSpace, FreeBytesOfPathsNotYetWritten) {
    qortest::ScratchDir dir;
    EXPECT_GT(plat::os::DiskFreeBytes(dir.Path()), 0);
    EXPECT_GT(plat::os::DiskFreeBytes(dir.File("new/deeper/out.wav")), 0);
    EXPECT_GT(plat::os::DiskFreeBytes("not-yet-written-bounce.wav"), 0);
}

// A copy in pieces asks after each piece whether to go on: run through it equals the
// source; stopped after the second piece it leaves no target and an untouched source.
TEST(OsFile, APieceWiseCopyCanBeStoppedBetweenPiecesAndLeavesNoTarget) {
    qortest::ScratchDir dir;
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(dir.File("src.bin"), std::ios::binary) << bytes;
    const std::string from = ToWindowsPath(dir.File("src.bin")), to = ToWindowsPath(dir.File("dst.bin"));
    std::vector<int64_t> seen;
    ASSERT_TRUE(CopyFileWin(from, to, [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 10000);
        seen.push_back(done);
        return true;
    }, 4096));
    EXPECT_EQ(seen, (std::vector<int64_t>{4096, 8192, 10000}));
    std::ifstream copied(dir.File("dst.bin"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>()), bytes);
    std::filesystem::remove(dir.File("dst.bin"));
    int64_t partial = 0;
    EXPECT_FALSE(CopyFileWin(from, to, [&](int64_t done, int64_t) {
        if (done < 8192) return true;
        partial = static_cast<int64_t>(std::filesystem::file_size(dir.File("dst.bin")));
        return false;
    }, 4096));
    EXPECT_EQ(partial, 8192);  // stopped within the copy, not before or after it
    EXPECT_FALSE(std::filesystem::exists(dir.File("dst.bin")));
    std::ifstream source(dir.File("src.bin"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>()), bytes);
    EXPECT_FALSE(CopyFileWin(ToWindowsPath(dir.File("none.bin")), to, nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.File("dst.bin")));
}

// Names are found without regard to case in a folder whose listing was read before:
// an entry added, renamed or removed later is seen, and a name not there comes back
// as given.
TEST(OsPaths, CaseInsensitiveLookupsFollowFolderChanges) {
    qortest::ScratchDir dir;
    const std::string folder = dir.File("Songs");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
    auto age = [&] {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    };
    touch(folder + "/Take1.WAV");
    age();
    const std::string win = ToWindowsPath(folder);
    EXPECT_EQ(ToLocalPath(win + "\\take1.wav"), folder + "/Take1.WAV");
    EXPECT_EQ(ToLocalPath(win + "\\take2.wav"), folder + "/take2.wav");  // not there: the name as given
    touch(folder + "/TAKE2.wav");
    EXPECT_EQ(ToLocalPath(win + "\\take2.wav"), folder + "/TAKE2.wav");
    age();
    EXPECT_EQ(ToLocalPath(win + "\\take2.wav"), folder + "/TAKE2.wav");
    std::filesystem::rename(folder + "/TAKE2.wav", folder + "/Take2.Wav");
    EXPECT_EQ(ToLocalPath(win + "\\TAKE2.WAV"), folder + "/Take2.Wav");
    age();
    std::filesystem::remove(folder + "/Take2.Wav");
    EXPECT_EQ(ToLocalPath(win + "\\take2.wav"), folder + "/take2.wav");
    EXPECT_FALSE(FileExistsWin(win + "\\TAKE2.WAV"));
    EXPECT_TRUE(FileExistsWin(win + "\\TAKE1.wav"));
    // A rename to the file's own name in other letter cases gives it that spelling;
    // to its name as it is, it changes nothing.
    ASSERT_TRUE(RenameWin(win + "\\take1.wav", win + "\\take1.wav", false));
    ASSERT_TRUE(RenameWin(win + "\\take1.wav", win + "\\Take1.wav", false));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Take1.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Take1.WAV"));
    EXPECT_EQ(ToLocalPath(win + "\\TAKE1.WAV"), folder + "/Take1.wav");
}

// Local names hold any bytes: each comes back exactly from its program form, two
// different names never share one program name (and so never one side file), and a
// name of bytes that are not UTF-8 is found and opened as itself.
TEST(OsPaths, EveryLocalNameRoundTripsAndStaysDistinct) {
    struct Case {
        const char* local;
        const char* program;
    } cases[] = {
        {"take.wav", "take.wav"},
        {"caf\xc3\xa9 \xe2\x82\xac.wav", "caf\xe9 \x80.wav"},          // 1252 characters become their bytes
        {"\xff.wav", "\x81" "FF.wav"},                                  // not UTF-8
        {"\xfe.wav", "\x81" "FE.wav"},
        {"\xe4\xb8\xad.wav", "\x81" "E4\x81" "B8\x81" "AD.wav"},        // a character 1252 lacks
        {"\xf0\x9f\x8e\xb5", "\x81" "F0\x81" "9F\x81" "8E\x81" "B5"},   // outside the basic plane
        {"\xc2\x81", "\x81" "C2\x81" "81"},                            // U+0081, the escape itself
        {"\xc0\xaf", "\x81" "C0\x81" "AF"},                            // overlong
        {"\xe2\x82", "\x81" "E2\x81" "82"},                            // cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(LocalNameToCp1252(c.local), c.program);
        EXPECT_EQ(Cp1252NameToLocal(c.program), c.local);
    }
    // Every byte pair round-trips.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            const std::string name{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Cp1252NameToLocal(LocalNameToCp1252(name)), name) << a << " " << b;
        }

    qortest::ScratchDir dir;
    std::ofstream(dir.File("\xff.wav")) << "first";
    std::ofstream(dir.File("\xfe.wav")) << "second!";
    const std::string win = ToWindowsPath(dir.File(""));
    EXPECT_EQ(FileSizeWin(ToWindowsPath(dir.File("\xff.wav"))), 5);
    EXPECT_EQ(FileSizeWin(ToWindowsPath(dir.File("\xfe.wav"))), 7);
    EXPECT_EQ(ToLocalPath(win + "\x81" "fe.WAV"), dir.File("\xfe.wav"));  // found without regard to case
    EXPECT_NE(ToWindowsPath(dir.File("\xff.H2")), ToWindowsPath(dir.File("\xfe.H2")));
}

// The size, time and existence of a file are found whether its path is written in
// the file's own case or another; a folder is not a file, and a missing name is -1.
TEST(OsPaths, FileFactsComeFromThePathAsWrittenOrInAnotherCase) {
    qortest::ScratchDir dir;
    const std::string folder = dir.File("Mixes");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::ofstream(folder + "/Mix.WAV") << "12345";
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/Mix.WAV").c_str(), &st), 0);
    const int64_t time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    const std::string win = ToWindowsPath(folder);
    for (const std::string& name : {win + "\\Mix.WAV", win + "\\mix.wav", ToWindowsPath(dir.File("MIXES")) + "\\MIX.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FileExistsWin(name));
        EXPECT_EQ(FileSizeWin(name), 5);
        EXPECT_EQ(LastWriteTimeWin(name), time);
    }
    EXPECT_FALSE(FileExistsWin(win));
    EXPECT_EQ(FileSizeWin(win), -1);
    EXPECT_EQ(FileSizeWin(win + "\\other.wav"), -1);
    EXPECT_EQ(LastWriteTimeWin(win + "\\other.wav"), -1);
}

// Reads /proc/self/smaps: 1 when a mapping that `pick(lo, hi)` chooses is advised for
// large pages ("hg"), 0 when chosen mappings exist but none is, -1 when none is chosen.
namespace {
template <typename Pick>
int LargePageAdvice(Pick pick) {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    int found = -1;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' '))
            inside = pick(static_cast<uintptr_t>(lo), static_cast<uintptr_t>(hi));
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            if (line.find(" hg") != std::string::npos) return 1;
            found = 0;
        }
    }
    return found;
}
}  // namespace

// In a child process (the allocator's settings change for the rest of the process):
// the heap grows by the asked size at once, in small pages (no large-page advice), its
// new part resident only where used, and the next large block comes from it.
TEST(OsMemory, TheHeapGrowsAtOnceInSmallPagesResidentWhereUsed) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The free space at the heap's top that earlier tests of the process left there
        // (a large block freed after glibc raised its thresholds) goes back first: the
        // growth is then measured from a heap with nothing to spare.
        ::malloc_trim(0);
        const uintptr_t before = reinterpret_cast<uintptr_t>(::sbrk(0));
        plat::os::GrowHeap(8 << 20);
        const uintptr_t after = reinterpret_cast<uintptr_t>(::sbrk(0));
        if (after - before < (8u << 20)) ::_exit(1);
        // A block larger than any the test's heap has freed comes from the heap's top
        // (it may start in what was free there before): it ends in the growth.
        void* next = std::malloc(3 << 20);
        const uintptr_t end = reinterpret_cast<uintptr_t>(next) + (3 << 20);
        if (end <= before || end > after) ::_exit(2);
        // The growth is not touched: the block's middle is not resident.
        unsigned char present = 1;
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t middle = (reinterpret_cast<uintptr_t>(next) + (3 << 19)) & ~(page - 1);
        if (::mincore(reinterpret_cast<void*>(middle), page, &present) != 0 || (present & 1)) ::_exit(3);
        // The mapping that holds the block is not advised for large pages ("hg").
        const uintptr_t at = reinterpret_cast<uintptr_t>(next);
        const int advice = LargePageAdvice([at](uintptr_t lo, uintptr_t hi) { return at >= lo && at < hi; });
        ::_exit(advice == 0 ? 0 : advice > 0 ? 4 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#else
    GTEST_SKIP() << "the heap is the sanitizer's";
#endif
}

// In a child process: while a LargeHeapGrowth lives, the heap grows a step at a time
// and what it grew by is advised for large pages ("hg") without a byte of the records
// made there changing; afterwards the heap grows by what is asked again.
TEST(OsMemory, ALargeHeapGrowthAdvisesLargePagesAndKeepsTheRecords) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::malloc_trim(0);
        plat::os::SetHeapTopPad(0);
        const uintptr_t before = reinterpret_cast<uintptr_t>(::sbrk(0));
        std::vector<unsigned char*> records;
        records.reserve(30000);
        {
            plat::os::LargeHeapGrowth growth(4 << 20);
            for (int i = 0; i < 30000; ++i) {
                auto* r = static_cast<unsigned char*>(std::malloc(400));
                if (!r) ::_exit(1);
                std::memset(r, i & 0xFF, 400);
                records.push_back(r);
                plat::os::AdviseHeapGrowth();
            }
        }
        const uintptr_t after = reinterpret_cast<uintptr_t>(::sbrk(0));
        if (after - before < (12u << 20)) ::_exit(2);
        for (int i = 0; i < 30000; ++i)
            for (int k = 0; k < 400; k += 57)
                if (records[static_cast<size_t>(i)][k] != (i & 0xFF)) ::_exit(3);
        // Some mapping of the growth is advised.
        if (LargePageAdvice([&](uintptr_t lo, uintptr_t hi) { return lo >= before && hi <= after; }) != 1) ::_exit(4);
        // The top pad is set back: blocks taken until the heap grows again make it grow
        // by far less than a step.
        const uintptr_t top = reinterpret_cast<uintptr_t>(::sbrk(0));
        uintptr_t grown = top;
        for (int i = 0; i < 40000 && grown == top; ++i) {
            if (!std::malloc(400)) ::_exit(5);
            grown = reinterpret_cast<uintptr_t>(::sbrk(0));
        }
        ::_exit(grown > top && grown - top < (1u << 20) ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#else
    GTEST_SKIP() << "the heap is the sanitizer's";
#endif
}

// Each share of a block's pages made by its own caller leaves every page present, the
// contents as they were; the pages of the other shares stay untouched.
TEST(OsMemory, MakingABlocksPagesKeepsItsContents) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    plat::os::MemoryBlock block;
    ASSERT_TRUE(block.Reserve(10 * page + 1));
    ASSERT_EQ(block.size(), 11 * page);
    auto present = [&](size_t k) {
        unsigned char in = 0;
        EXPECT_EQ(::mincore(block.data() + k * page, page, &in), 0);
        return (in & 1) != 0;
    };
    block.data()[0] = 17;
    block.data()[5 * page + 5] = 99;
    block.Populate(2, 3);  // the last third: pages 7 to 10
    for (size_t k = 1; k < 11; ++k) EXPECT_EQ(present(k), k >= 7 || k == 5) << "page " << k;
    block.Populate(0, 3);
    block.Populate(1, 3);
    EXPECT_EQ(block.data()[0], 17);
    EXPECT_EQ(block.data()[5 * page + 5], 99);
    for (size_t k = 0; k < 11; ++k) {
        EXPECT_TRUE(present(k)) << "page " << k;
        EXPECT_EQ(block.data()[k * page + 1], 0);
    }
    // A larger reserve makes a new block; a smaller one keeps this one.
    uint8_t* const at = block.data();
    EXPECT_TRUE(block.Reserve(page));
    EXPECT_EQ(block.data(), at);
}

// A block reserved for large pages starts on a 2 MB boundary, is whole 2 MB pages long,
// has every page present and zero, and is kept by a smaller reserve.
TEST(OsMemory, ALargePageBlockIsAlignedPresentAndZero) {
    constexpr size_t kLarge = size_t{2} << 20;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    plat::os::MemoryBlock block;
    ASSERT_TRUE(block.ReserveLarge(kLarge + 1));
    ASSERT_EQ(block.size(), 2 * kLarge);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % kLarge, 0u);
    std::vector<unsigned char> in(block.size() / page);
    ASSERT_EQ(::mincore(block.data(), block.size(), in.data()), 0);
    size_t present = 0, nonzero = 0;
    for (unsigned char v : in) present += v & 1;
    for (size_t k = 0; k < block.size(); k += 64) nonzero += block.data()[k] != 0;
    EXPECT_EQ(present, in.size());
    EXPECT_EQ(nonzero, 0u);
    block.data()[block.size() - 1] = 7;
    uint8_t* const at = block.data();
    EXPECT_TRUE(block.ReserveLarge(kLarge));
    EXPECT_EQ(block.data(), at);
    EXPECT_EQ(block.data()[block.size() - 1], 7);
    block.Release();
    EXPECT_EQ(block.data(), nullptr);
}
