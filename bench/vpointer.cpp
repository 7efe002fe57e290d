// A sequential read of a 16-bit stereo WAV through a virtual sample pointer, as a
// time ratio to `cat file > /dev/null` on the same file ("per_cat", below 1 when
// the pointer walk is faster): element by element with ReadPointerValue (Read),
// run by run with ReadPointerRuns (Runs: the same loop body per value, without a
// page check between values) and page by page over vp_Current and NextPage
// (Pages). Each sums every value it reads; a sum that is not the file's own
// (read with plain reads, untimed) fails the run. PeakBuild times the program's
// own sequential reader, the peak building of a long file (CalcPeaks), checked
// against peaks of the file's values likewise. Warm: the file is in the
// system's page cache. Cold: the file's cached pages are dropped (posix_fadvise
// DONTNEED) before each run of either reader.
//
// The file (written once with sox under $TMPDIR) is 256 MB; QOR_BENCH_WAV_MB sets
// another size, QOR_BENCH_1GB=1 makes it 1 GB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PeakData.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"

namespace {
using Clock = std::chrono::steady_clock;

int64_t FileMegabytes() {
    if (const char* one = std::getenv("QOR_BENCH_1GB"); one && std::strcmp(one, "1") == 0) return 1024;
    if (const char* mb = std::getenv("QOR_BENCH_WAV_MB")) return std::max<int64_t>(1, std::atoll(mb));
    return 256;
}

const std::string& BenchFile() {
    static const std::string path = [] {
        const int64_t mb = FileMegabytes();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qor-bench";
        std::filesystem::create_directories(dir);
        const std::string p = (dir / ("vpointer-" + std::to_string(mb) + "MB.wav")).string();
        if (!std::filesystem::exists(p)) {
            const int64_t frames = mb * 1024 * 1024 / 4;
            const std::string cmd = "sox -r 44100 -c 2 -n -b 16 -e signed-integer '" + p + "' synth " +
                                    std::to_string(frames) + "s sine 440 whitenoise vol 0.5 2>/dev/null";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sox failed: %s\n", cmd.c_str());
        }
        return p;
    }();
    return path;
}

int64_t DataChunkOffset(const std::string& path, int64_t* dataBytes) {
    std::ifstream f(path, std::ios::binary);
    int64_t pos = 12;
    for (;;) {
        uint8_t ck[8];
        f.seekg(pos);
        if (!f.read(reinterpret_cast<char*>(ck), 8)) return -1;
        const uint32_t size = ck[4] | (ck[5] << 8) | (ck[6] << 16) | (static_cast<uint32_t>(ck[7]) << 24);
        if (std::memcmp(ck, "data", 4) == 0) {
            *dataBytes = size;
            return pos + 8;
        }
        pos += 8 + size + (size & 1);
    }
}

// A file-based sample on the WAV, built as a wave project's track would be.
SampleInfo* OpenSample(const std::string& path) {
    int64_t dataBytes = 0;
    const int64_t offset = DataChunkOffset(path, &dataBytes);
    if (offset < 0) return nullptr;
    auto* si = AllocRecord<SampleInfo>(8);
    InitListUnlocked(&si->si_BlockList, &si->si_Blocks);
    InitListUnlocked(&si->si_PointerList, &si->si_Pointers);
    InitListUnlocked(&si->si_ObjectList, &si->si_Objects);
    auto* se = AllocRecord<SampleExtension>(9);
    std::snprintf(se->se_FileName, sizeof se->se_FileName, "%s", plat::os::ToWindowsPath(path).c_str());
    se->se_File = OpenWaveFile(se->se_FileName, MMIO_READ, 0);
    se->se_DataOffset = offset;
    si->si_Extension = se;
    si->si_Flags = SF_FILE | SF_RIFF | SF_STEREO;
    si->si_Channels = 2;
    SetSampleFormat(si, 16, 2);
    AllocSampleMem(si, 2, dataBytes / 2);
    return si;
}

void CloseSample(SampleInfo* si) {
    FreeAllPagesForSI(si);
    CloseWaveFile(si->si_Extension->se_File);
    FreeRecord(si->si_Extension, 9);
    si->si_Extension = nullptr;
    ReleaseSampleData(si, nullptr);
    FreeRecord(si, 8);
}

void DropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CatSeconds(const std::string& path) {
    const std::string cmd = "cat '" + path + "' > /dev/null";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    return Seconds(t0, Clock::now());
}

// Keeps a value: it must be computed, in a register, without the memory barrier
// of benchmark::DoNotOptimize, which would force the pointer's fields through
// memory on every element and time that instead of the read.
inline void Keep(int64_t v) { asm volatile("" : : "r"(v)); }

// Reads every value with ReadPointerValue and sums them (as integers: every
// value is used, the sum is checked against the file's own).
double WalkSeconds(SampleInfo* si, int64_t* sum) {
    const auto t0 = Clock::now();
    VPointer* vp = CreateShortPointer(si, 0, VP_READ, "vpointer", __LINE__, 0);
    const int64_t size = si->si_Size;
    int64_t total = 0;
    for (int64_t i = 0; i < size; ++i) total += static_cast<int32_t>(ReadPointerValue(vp));
    Keep(total);
    DeleteVPointer(vp);
    *sum = total;
    return Seconds(t0, Clock::now());
}

// The same sum over ReadPointerRuns, run by run within the pages: each value is
// converted as ReadPointerValue converts it, then to an integer as above; parts of
// at most 65536 16-bit values are summed in 32 bits (they cannot overflow it), so
// the compiler vectorises the loop.
double RunWalkSeconds(SampleInfo* si, int64_t* sum) {
    const auto t0 = Clock::now();
    VPointer* vp = CreateShortPointer(si, 0, VP_READ, "vpointer", __LINE__, 0);
    int64_t total = 0;
    ReadPointerRuns(vp, si->si_Size, [&](const auto* v, int64_t n) {
        for (int64_t start = 0; start < n; start += 65536) {
            const int64_t end = std::min<int64_t>(n, start + 65536);
            int32_t part = 0;
            for (int64_t i = start; i < end; ++i) part += static_cast<int32_t>(PlainValue(v[i]));
            total += part;
        }
    });
    Keep(total);
    DeleteVPointer(vp);
    *sum = total;
    return Seconds(t0, Clock::now());
}

// Sums 16-bit values; runs of at most 65536 are summed in 32 bits (they cannot
// overflow it), which the compiler vectorises.
int64_t SumValues(const int16_t* v, int64_t n) {
    int64_t sum = 0;
    for (int64_t start = 0; start < n; start += 65536) {
        const int64_t end = std::min<int64_t>(n, start + 65536);
        int32_t part = 0;
        for (int64_t i = start; i < end; ++i) part += v[i];
        sum += part;
    }
    return sum;
}

// Walks the pages directly through vp_Current and vp_PageEnd, as bulk readers do,
// summing each page's values.
double PageWalkSeconds(SampleInfo* si, int64_t* sum) {
    const auto t0 = Clock::now();
    VPointer* vp = CreateShortPointer(si, 0, VP_READ, "vpointer", __LINE__, 0);
    int64_t total = 0;
    do {
        const auto* v = reinterpret_cast<const int16_t*>(vp->vp_Current);
        total += SumValues(v, (vp->vp_PageEnd - vp->vp_Current) / 2);
        vp->vp_Current = vp->vp_PageEnd;
    } while (NextPage(vp));
    Keep(total);
    DeleteVPointer(vp);
    *sum = total;
    return Seconds(t0, Clock::now());
}

// Peak building as the program does it on a long file: CalcPeaks writes the
// first-level (maximum, minimum) entries of every 128 frames of both channels
// into a peak sample in memory. The sum is the sum of those entries.
double PeakBuildSeconds(SampleInfo* si, int64_t* sum) {
    const int64_t entries = si->si_Size / 256 * 4;
    auto* sub = AllocRecord<SampleInfo>(8);
    InitListUnlocked(&sub->si_BlockList, &sub->si_Blocks);
    InitListUnlocked(&sub->si_PointerList, &sub->si_Pointers);
    InitListUnlocked(&sub->si_ObjectList, &sub->si_Objects);
    AllocRamSampleMem(sub, entries, 16, SF_RAM | SF_STEREO);
    sub->si_PeakLevel = 1;
    sub->si_TrackFlags2 |= TF2_ASYMMETRIC;
    si->si_PeakSample = sub;
    si->si_PeakLevel = 0;
    si->si_TrackFlags2 |= TF2_ASYMMETRIC;
    const auto t0 = Clock::now();
    CalcPeaks(si, 0, si->si_Size, 0, nullptr);
    const double seconds = Seconds(t0, Clock::now());
    si->si_PeakSample = nullptr;
    VPointer* vp = CreateShortPointer(sub, 0, VP_READ, "vpointer", __LINE__, 0);
    int64_t total = 0;
    for (int64_t i = 0; i < entries; ++i) total += static_cast<int32_t>(ReadPointerValue(vp));
    DeleteVPointer(vp);
    ReleaseSampleData(sub, nullptr);
    FreeRecord(sub, 8);
    *sum = total;
    return seconds;
}

// The sum of the (maximum, minimum) pairs of each channel of every whole 128
// frames of the file, read with plain reads (not timed).
int64_t FilePeakSum(const std::string& path) {
    int64_t dataBytes = 0;
    const int64_t offset = DataChunkOffset(path, &dataBytes);
    std::ifstream f(path, std::ios::binary);
    f.seekg(offset);
    std::vector<int16_t> block(256);
    int64_t sum = 0;
    for (int64_t left = dataBytes / 512; left > 0; --left) {
        if (!f.read(reinterpret_cast<char*>(block.data()), 512)) break;
        for (int c = 0; c < 2; ++c) {
            int32_t mx = 0, mn = 0;
            for (int i = c; i < 256; i += 2) {
                mx = std::max<int32_t>(mx, block[i]);
                mn = std::min<int32_t>(mn, block[i]);
            }
            sum += mx + mn;
        }
    }
    return sum;
}

// The sum of the file's values, read with plain reads (not timed).
int64_t FileSum(const std::string& path) {
    int64_t dataBytes = 0;
    const int64_t offset = DataChunkOffset(path, &dataBytes);
    std::ifstream f(path, std::ios::binary);
    f.seekg(offset);
    std::vector<int16_t> buffer(1 << 20);
    int64_t sum = 0;
    while (dataBytes > 0) {
        const int64_t bytes = std::min<int64_t>(dataBytes, static_cast<int64_t>(buffer.size()) * 2);
        if (!f.read(reinterpret_cast<char*>(buffer.data()), bytes)) break;
        sum += SumValues(buffer.data(), bytes / 2);
        dataBytes -= bytes;
    }
    return sum;
}

enum class Reader { Elements, Runs, Pages, Peaks };

void Run(benchmark::State& state, bool cold, Reader reader) {
    const std::string& path = BenchFile();
    CreateGlobalInfo();
    GI->gi_PageLimit = 15;
    SampleInfo* si = OpenSample(path);
    if (!si) {
        state.SkipWithError("no bench file");
        FreeGlobalInfo();
        return;
    }
    if (!cold) CatSeconds(path);  // warm up the system's cache
    const int64_t expected = reader == Reader::Peaks ? FilePeakSum(path) : FileSum(path);
    double walk = 0, cat = 0;
    for (auto _ : state) {
        if (cold) DropFromPageCache(path);
        int64_t sum = 0;
        const double w = reader == Reader::Pages   ? PageWalkSeconds(si, &sum)
                         : reader == Reader::Runs  ? RunWalkSeconds(si, &sum)
                         : reader == Reader::Peaks ? PeakBuildSeconds(si, &sum)
                                                   : WalkSeconds(si, &sum);
        if (sum != expected) {
            state.SkipWithError("the values read through the pointer differ from the file's");
            break;
        }
        FreeAllPagesForSI(si);  // the next run reads the file again
        if (cold) DropFromPageCache(path);
        const double c = CatSeconds(path);
        walk += w;
        cat += c;
        state.SetIterationTime(w);
    }
    const double n = static_cast<double>(state.iterations());
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["vpointer_s"] = walk / n;
    state.counters["cat_s"] = cat / n;
    state.counters["per_cat"] = cat > 0 ? walk / cat : 0.0;
    CloseSample(si);
    FreeAllPages();
    FreeGlobalInfo();
}

void BM_VPointerReadWarm(benchmark::State& state) { Run(state, false, Reader::Elements); }
void BM_VPointerReadCold(benchmark::State& state) { Run(state, true, Reader::Elements); }
void BM_VPointerRunsWarm(benchmark::State& state) { Run(state, false, Reader::Runs); }
void BM_VPointerRunsCold(benchmark::State& state) { Run(state, true, Reader::Runs); }
void BM_VPointerPagesWarm(benchmark::State& state) { Run(state, false, Reader::Pages); }
void BM_PeakBuildWarm(benchmark::State& state) { Run(state, false, Reader::Peaks); }
void BM_PeakBuildCold(benchmark::State& state) { Run(state, true, Reader::Peaks); }
void BM_VPointerPagesCold(benchmark::State& state) { Run(state, true, Reader::Pages); }
}  // namespace

BENCHMARK(BM_VPointerReadWarm)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VPointerReadCold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VPointerRunsWarm)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VPointerRunsCold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VPointerPagesWarm)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VPointerPagesCold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakBuildWarm)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakBuildCold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
