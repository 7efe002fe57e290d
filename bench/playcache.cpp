// The read-ahead play cache. Throughput: 32 (and with QOR_BENCH_PLAYCACHE_128=1 also
// 128) tracks of sox-made stereo files
// are read into the cache by its prefill (the cache sized to hold every file whole)
// and compared with dd reading the same files with O_DIRECT, after the files were
// dropped from the page cache (cold) and right after reading them (warm); printed as
// MB/s and the ratio cache / dd. Memory: the program's start-up plays a 32-track
// project through the cache on the file device at 8 x real time while the resident
// size is sampled; the peak is printed beside the budget: page-cache limit x page
// size + rate x caching time x tracks x 8 bytes (the pool the cache allocates) + 64 MiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/wiring/EngineWiring.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayControl.h"
#include "audio/devices/WaveOpen.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/files/WaveFile.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 8;  // of every source

fs::path Folder() {
    const fs::path dir = fs::temp_directory_path() / "qor-bench-playcache";
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> Sources(int tracks) {
    std::vector<std::string> files;
    for (int t = 0; t < tracks; ++t) {
        const std::string f = (Folder() / ("s" + std::to_string(t) + ".wav")).string();
        if (!fs::exists(f))
            std::system(("sox -n -r 44100 -c 2 -b 16 '" + f + "' synth " + std::to_string(kSeconds) + " sine " +
                         std::to_string(100 + 13 * t) + " vol 0.1")
                            .c_str());
        files.push_back(f);
    }
    return files;
}

void DropFromPageCache(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void ReadBuffered(const std::vector<std::string>& files) {
    for (const std::string& f : files) std::system(("cat '" + f + "' > /dev/null").c_str());
}

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

double DdSeconds(const std::vector<std::string>& files) {
    std::string cmd;
    for (const std::string& f : files) cmd += "dd if='" + f + "' of=/dev/null bs=1M iflag=direct status=none; ";
    const auto t0 = Clock::now();
    std::system(cmd.c_str());
    return Seconds(t0);
}

// The seconds the cache's prefill takes to read every source whole.
double CacheSeconds(ProjektInfo* pi) {
    const auto t0 = Clock::now();
    StartPlayCache(pi, 0, 0);
    const double s = Seconds(t0);
    StopPlayCache(pi, 1);
    EndDiskThread();  // the next run opens the files and fills the segments anew
    return s;
}

void Throughput(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const std::vector<std::string> files = Sources(tracks);
    int64_t bytes = 0;
    for (const std::string& f : files) bytes += static_cast<int64_t>(fs::file_size(f));
    CreateGlobalInfo();
    ResetEngineSettings();
    SetDefaultCacheMemory();
    EngineSettings& s = GetEngineSettings();
    s.CachingTime = kSeconds + 2;  // the pool holds every file whole
    s.PreloadingTime = 100;        // and the prefill reads all of it
    std::vector<ProjektInfo*> waves;
    for (const std::string& f : files) waves.push_back(OpenWaveAsProjekt(plat::os::ToWindowsPath(f)));
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 44100 * kSeconds;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = tracks;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "bench.VIP";
    r.pr_VisibleTracks = tracks;
    r.pr_SampleRate = 44100;
    ProjektInfo* pi = CreateProjekt(&r);
    if (!pi || waves.size() != files.size()) {
        state.SkipWithError("the project could not be made");
        return;
    }
    int i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < tracks; t = NextOf(t), ++i) {
        PlayListEntry* o = CreatePlayListEntry("B", 1, PLE_OBJECT);
        o->ple_Source = waves[static_cast<size_t>(i)];
        o->ple_Sample = HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList);
        o->ple_Sample->si_Users++;
        o->ple_EndZeit = o->ple_EndZeit2 = o->ple_SourceEnd = 44100 * kSeconds;
        o->ple_Stretch = 1.0f;
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
    }
    double cacheCold = 0, cacheWarm = 0, ddCold = 0, ddWarm = 0;
    for (auto _ : state) {
        DropFromPageCache(files);
        cacheCold = CacheSeconds(pi);
        DropFromPageCache(files);
        ddCold = DdSeconds(files);
        ReadBuffered(files);
        cacheWarm = CacheSeconds(pi);
        ReadBuffered(files);
        ddWarm = DdSeconds(files);
    }
    const double mb = static_cast<double>(bytes) / 1048576.0;
    std::printf("play cache %d tracks, %.0f MB: cold %.0f MB/s (dd O_DIRECT %.0f MB/s, ratio %.2f), "
                "warm %.0f MB/s (dd %.0f MB/s, ratio %.2f)\n",
                tracks, mb, mb / cacheCold, mb / ddCold, ddCold / cacheCold, mb / cacheWarm, mb / ddWarm,
                ddWarm / cacheWarm);
    state.counters["cold_ratio"] = ddCold / cacheCold;
    state.counters["warm_ratio"] = ddWarm / cacheWarm;
    DeleteProjekt(pi);
    CloseAllProjekts(0);
    FreeAllPages();
    FreeGlobalInfo();
}
// 32 tracks; 128 as well with QOR_BENCH_PLAYCACHE_128=1 (it reads 172 MB four
// times from the disk, about a minute on the shared machine).
void ThroughputSizes(benchmark::internal::Benchmark* b) {
    b->Arg(32);
    if (const char* more = std::getenv("QOR_BENCH_PLAYCACHE_128"); more && std::strcmp(more, "1") == 0) b->Arg(128);
}
BENCHMARK(Throughput)->Apply(ThroughputSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

int64_t ResidentBytes() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

void MemoryWhilePlaying(benchmark::State& state) {
    constexpr int kTracks = 32;
    const std::vector<std::string> files = Sources(kTracks);
    std::string list = "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n";
    for (const std::string& f : files) list += "\"" + plat::os::ToWindowsPath(f) + "\"\n";
    for (int t = 1; t <= kTracks; ++t)
        list += "Track " + std::to_string(t) + " \"T" + std::to_string(t) + "\"\n" + std::to_string(t) + " " +
                std::to_string(t) + " 0 352800 0 352800 0.00\n";
    const std::string edl = (Folder() / "memory.edl").string();
    std::ofstream(edl) << list;
    plat::audio::SelectOutputBackend("file-x8:" + (Folder() / "played.wav").string());
    if (!StartProgram("headless", nullptr, (Folder() / "settings.ini").string())) {
        state.SkipWithError("the program did not start");
        return;
    }
    ProjektInfo* pi = nullptr;
    if (MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(edl), MMIO_READ, 0)) {
        EdlImportResult imported;
        ReadEdlFile(h, "memory", &imported);
        CloseWaveFile(h);
        pi = imported.project;
    }
    if (!pi) {
        state.SkipWithError("the project could not be read");
        StopProgram();
        return;
    }
    pi->pi_OutputMode = 1;
    int64_t peak = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, ResidentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        PlayProjektOnce(pi);
        done = true;
        sampler.join();
    }
    const EngineSettings& s = GetEngineSettings();
    const int64_t pages = static_cast<int64_t>(GI ? GI->gi_PageLimit : s.MaxBlockNumber) * kCachePageSize;
    const int64_t pool = int64_t{44100} * s.CachingTime * kTracks * 8;
    const int64_t budget = pages + pool + (int64_t{64} << 20);
    std::printf("resident while playing %d tracks: %.1f MiB; budget %.1f MiB (page cache %.1f + cache pool %.1f + 64)\n",
                kTracks, peak / 1048576.0, budget / 1048576.0, pages / 1048576.0, pool / 1048576.0);
    state.counters["resident_MiB"] = peak / 1048576.0;
    state.counters["budget_MiB"] = budget / 1048576.0;
    DeleteProjekt(pi);
    StopProgram();
}
BENCHMARK(MemoryWhilePlaying)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
