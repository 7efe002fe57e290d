// Sample data as bytes across memory and file blocks.
#include "storage/wave/SampleIo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/samples/PageCache.h"
#include "engine/samples/SampleStorage.h"
#include "engine/files/WaveFile.h"

namespace {
// Calls fn(block, byte offset inside the block, bytes, offset into the caller's buffer)
// for every block piece of [offset, offset + count); false when a piece fails or the
// range is not covered.
template <class Fn>
bool ForBlocks(SampleInfo* si, int64_t offset, int64_t count, Fn fn) {
    if (!si || offset < 0 || count < 0) return false;
    const int32_t width = std::max(1, si->si_ElementBytes);
    int64_t done = 0;
    for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be && done < count; be = NextOf(be)) {
        const int64_t first = static_cast<int64_t>(be->be_First) * width;
        const int64_t end = static_cast<int64_t>(be->be_End) * width;
        const int64_t at = offset + done;
        if (at >= end || at < first) continue;
        const int64_t n = std::min(end - at, count - done);
        if (!fn(be, at - first, n, done)) return false;
        done += n;
    }
    return done == count;
}
}  // namespace

int64_t SampleDataBytes(const SampleInfo* si) {
    return si ? si->si_Size * std::max(1, si->si_ElementBytes) : 0;
}

int ReadSampleBytes(SampleInfo* si, int64_t offset, void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    const bool eightBit = si && si->si_ElementBytes == 1;
    // Changes still held in cache pages go to the file first.
    if (si && !(si->si_Flags & SF_RAM)) WriteAllPagesForSI(nullptr, si, 0);
    return ForBlocks(si, offset, count, [&](BlockEntry* be, int64_t in, int64_t n, int64_t to) {
        if (!(be->be_Flags & BE_RAM) && (be->be_Flags & BE_NOT_ON_DISK)) {
            std::memset(out + to, eightBit ? 0x80 : 0, static_cast<size_t>(n));  // never written: silence
            return true;
        }
        if (be->be_Flags & BE_RAM) {
            if (!be->be_Memory) return false;
            std::memcpy(out + to, be->be_Memory + in, static_cast<size_t>(n));
            if (eightBit)
                for (int64_t i = 0; i < n; ++i) out[to + i] ^= 0x80;
            return true;
        }
        return ReadPosition(si, out + to, n, static_cast<int64_t>(be->be_First) * si->si_ElementBytes + in) == 1;
    }) ? 1 : 0;
}

int ReadSampleBytesAsHeld(SampleInfo* si, int64_t offset, void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    const bool eightBit = si && si->si_ElementBytes == 1;
    return ForBlocks(si, offset, count, [&](BlockEntry* be, int64_t in, int64_t n, int64_t to) {
        const uint8_t* memory = be->be_Flags & BE_RAM ? be->be_Memory
                                : BlockHeldByPage(be) ? be->be_Page->pe_Memory
                                                      : nullptr;
        if (memory) {
            // Memory holds 8-bit values signed, the file unsigned.
            std::memcpy(out + to, memory + in, static_cast<size_t>(n));
            if (eightBit)
                for (int64_t i = 0; i < n; ++i) out[to + i] ^= 0x80;
            return true;
        }
        if (be->be_Flags & BE_RAM) return false;
        if (be->be_Flags & BE_NOT_ON_DISK) {
            std::memset(out + to, eightBit ? 0x80 : 0, static_cast<size_t>(n));  // never written: silence
            return true;
        }
        return ReadPosition(si, out + to, n, static_cast<int64_t>(be->be_First) * si->si_ElementBytes + in) == 1;
    }) ? 1 : 0;
}

int WriteSampleBytes(SampleInfo* si, int64_t offset, const void* buffer, int64_t count) {
    const auto* in8 = static_cast<const uint8_t*>(buffer);
    const bool eightBit = si && si->si_ElementBytes == 1;
    // The file is written directly: cached pages of the sample are written back and
    // given up so that no page holds older data afterwards.
    if (si && !(si->si_Flags & SF_RAM)) {
        WriteAllPagesForSI(nullptr, si, 0);
        FreeAllPagesForSI(si);
    }
    return ForBlocks(si, offset, count, [&](BlockEntry* be, int64_t in, int64_t n, int64_t from) {
        if (be->be_Flags & BE_RAM) {
            if (!be->be_Memory) return false;
            std::memcpy(be->be_Memory + in, in8 + from, static_cast<size_t>(n));
            if (eightBit)
                for (int64_t i = 0; i < n; ++i) be->be_Memory[in + i] ^= 0x80;
            return true;
        }
        if (WritePosition(si, in8 + from, n, static_cast<int64_t>(be->be_First) * si->si_ElementBytes + in) != 1)
            return false;
        be->be_Flags &= ~BE_NOT_ON_DISK;  // the file now holds the block's data
        return true;
    }) ? 1 : 0;
}

double MeasureSamplePeak24(SampleInfo* si) {
    if (!si || si->si_ElementBytes != 4) return 0.0;
    double peak = 0.0;
    const int64_t total = SampleDataBytes(si);
    std::vector<float> buf(65536);
    for (int64_t at = 0; at < total;) {
        const int64_t n = std::min<int64_t>(total - at, static_cast<int64_t>(buf.size()) * 4);
        if (!ReadSampleBytes(si, at, buf.data(), n)) break;
        for (int64_t i = 0; i < n / 4; ++i) peak = std::max(peak, std::fabs(static_cast<double>(buf[i])));
        at += n;
    }
    return peak * 8388608.0;
}
