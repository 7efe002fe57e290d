// The engine allocator over malloc, with per-category byte counters and the
// out-of-memory report to the crash log.
#include "engine/memory/Memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/AppServices.h"
#include "engine/base/Kernels.h"
#include "engine/base/Messages.h"
#include "platform/os/system/System.h"

namespace {
// Hands out heap blocks and keeps a byte total for each category. The totals stay right only if
// MyGlobalFree gets the size and category of the allocation, since neither is stored with the
// block. When no block can be had, the totals go to the crash log and the user sees a message
// before null is returned.
std::atomic<int64_t> g_memCounters[kMemTypeCount];
std::atomic<int> g_failNext{0};

// Indexed by category. Blocks of a false category, such as 1, arrive with undefined contents, so
// whoever takes one has to fill it.
constexpr bool kZeroFilled[kMemTypeCount] = {
    /*0*/ true,  false, false, true,  true,  true,  false, true,  true,  true,
    /*10*/ true, false, true,  true,  false, false, false, true,  false, false,
    /*20*/ false, false, false, false, false, false, true, false, false, false,
    /*30*/ false, false, false, true,  true,  true,  false, false, false, false,
    /*40*/ false, false, false, false, false};

void ReportOutOfMemory() {
    std::string text = "************* No Memory in MyGlobalAlloc *************\r\n";
    char line[128];
    for (int i = 0; i < kMemTypeCount; ++i) {
        std::snprintf(line, sizeof line, "  MemType %02d:  %lld Bytes\n", i,
                      static_cast<long long>(g_memCounters[i].load()));
        text += line;
    }
    CpuDescription cpu{};
    ReadCpuInfo(&cpu);
    const CpuFeatures& f = GetCpuFeatures();
    auto sys = plat::os::GetSystemVersion();
    char sysLine[160];
    // Keeps the low 16 bits of the build number: 67136 prints as 1600.
    std::snprintf(sysLine, sizeof sysLine, "%s %d.%d (Build %d)", sys.name.c_str(), sys.major, sys.minor,
                  sys.build % 65536);
    char tail[512];
    std::snprintf(tail, sizeof tail, "\r\n%s (%s)  %s%s\r\n%s\r%cFree Virtual Memory: %d MB\r\n", cpu.vendor, cpu.name,
                  f.mmxPresent ? "MMX " : "", f.ssePresent ? "SIMD" : "", sysLine, '\n',
                  static_cast<int>(plat::os::FreeVirtualMemory() / (1 << 20)));
    text += tail;
    WriteCrashLog(text, true);
    ShowMessage("Memory Allocation failed !\n\nPlease check your system settings for Virtual Memory and restart the program",
                MB_OK | MB_ICONSTOP);
}
}  // namespace

bool IsZeroFilledMemType(int memType) { return memType >= 0 && memType < kMemTypeCount && kZeroFilled[memType]; }

int64_t GetMemTypeTotal(int memType) {
    return (memType >= 0 && memType < kMemTypeCount) ? g_memCounters[memType].load() : 0;
}

// A new count replaces whatever was left of the former one.
void SimulateAllocationFailures(int count) { g_failNext = count; }

namespace {
std::atomic<int64_t> g_allocations{0};
}
int64_t GetAllocationCount() { return g_allocations.load(); }

void* MyGlobalAlloc(int64_t size, int memType) {
    if (size <= 0) {
        InternalFailure("Negative memory allocation!", "PRIM", __LINE__, 0);
        return nullptr;
    }
    void* block = nullptr;
    // Counts requests, so one that fails below is included; a refused size is not.
    ++g_allocations;
    int pending = g_failNext.load();
    // Claims one simulated failure. A lost exchange reloads pending and tries again, so racing
    // threads cannot take the count below zero. pending is still above 0 afterwards only when this
    // call claimed a failure, and then the heap is not asked.
    while (pending > 0 && !g_failNext.compare_exchange_weak(pending, pending - 1)) {
    }
    // Zero-filled categories come from calloc: fresh pages from the system are
    // zero already and stay untouched (not resident) until the engine writes them.
    const bool zeroed = memType >= 0 && memType < kMemTypeCount && kZeroFilled[memType];
    if (pending <= 0) block = zeroed ? std::calloc(1, static_cast<size_t>(size)) : std::malloc(static_cast<size_t>(size));
    if (!block) {
        ReportOutOfMemory();
        return nullptr;
    }
    // A bad category is reported, but the caller still gets the block, uncounted.
    if (memType < 0 || memType >= kMemTypeCount) {
        InternalFailure("Bad MemType", "PRIM", __LINE__, 0);
        return block;
    }
    g_memCounters[memType] += size;
    return block;
}

void MyGlobalFree(void* block, int64_t size, int memType) {
    if (!block) return;
    if (size < 0) {
        InternalFailure("Negative memory free!", "PRIM", __LINE__, 0);
        return;
    }
    std::free(block);
    // The block is already released here; a bad category just leaves the totals as they were.
    if (memType < 0 || memType >= kMemTypeCount) {
        InternalFailure("Bad MemType", "PRIM", __LINE__, 0);
        return;
    }
    g_memCounters[memType] -= size;
}
