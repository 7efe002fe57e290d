/*
 * Queues recorded blocks in memory and writes them to the sample files in long, sector-aligned
 * runs. AddToRecordCache copies a block to the list's tail and wakes the disk thread, or flushes
 * on the calling thread when no disk thread answers. FlushLargestRecordCache picks the sample with
 * the most waiting bytes, and FlushSampleRecordCache joins its adjoining blocks, makes their peaks
 * and writes them. ListAccess guards the list and its byte totals; flushCs covers a whole flush
 * and is taken before ListAccess, never after it. Linking or unlinking an entry must change the
 * sample's total and the overall total together.
 */
#include "audio/record/RecordCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordUnits.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/files/Paths.h"
#include "engine/samples/Samples.h"
#include "engine/samples/PeakData.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/DirectFile.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Sync.h"

std::atomic<int32_t> RecordTrackCount{0};

namespace {

constexpr int64_t kMinWriteBuffer = 2097152;
constexpr int64_t kFlushWaitStepMs = 20000;

// What the cache keeps per recorded sample beside the sample's own records.
struct SampleCache {
    // Bytes of this sample linked in the list; a flush subtracts them when it unlinks them, before
    // they reach the file.
    int64_t waiting = 0;
    // The frame position up to which the file was last written, not a sum of the frames of
    // separate writes.
    int64_t writtenFrames = 0;
    int64_t peakProgress = 0;
    int32_t sector = 0;  // 0 until asked of the drive
    bool writeFailed = false;
    std::unique_ptr<plat::os::DirectFile> handle;  // the unbuffered write handle of the main file
};

struct RecordCacheState {
    EngineList list{};
    int32_t count = 0;
    bool listReady = false;
    int64_t waiting = 0;
    plat::os::AlignedBuffer buffer;
    // Time spent in FlushLargestRecordCache since the last load report; flushes called directly
    // for a sample are not counted.
    int64_t diskTimeMs = 0;
    int32_t lastPercent = 0;
    plat::os::CriticalSection flushCs;  // whole flushes and the release of the write buffer
    std::unordered_map<const SampleInfo*, SampleCache> samples;  // under ListAccess
};

RecordCacheState& Cache() {
    static RecordCacheState s;
    return s;
}

// Call with ListAccess held. A failed InitList leaves listReady false, so the next call tries
// again.
void EnsureList() {
    RecordCacheState& c = Cache();
    if (!c.listReady) {
        c.listReady = InitList(&c.list, &c.count);
    }
}

// A sample is valid while it is a track of an open wave project.
bool ValidSample(const SampleInfo* si) { return FindProjektOfSample(const_cast<SampleInfo*>(si)) != nullptr; }

// The lower bounds of 1 keep the result usable as a divisor for a sample whose format is not set
// yet.
int32_t FrameBytes(const SampleInfo* si) {
    return std::max(1, si->si_Channels) * std::max(1, si->si_FileElementBytes);
}

std::string LocalName(const SampleInfo* si) { return plat::os::ToLocalPath(si->si_Extension->se_FileName); }

// The drive is asked once and the answer kept with the sample. The value is returned unchecked;
// FlushSampleRecordCache replaces one it cannot use.
int32_t SectorSize(SampleCache& sc, const SampleInfo* si) {
    if (sc.sector == 0) sc.sector = plat::os::GetDriveFacts(LocalName(si)).sectorSize;
    return sc.sector;
}

// The end of the first part of the sample's file (its data bytes in the main file).
int64_t FirstPartEnd(const SampleInfo* si) {
    const SampleExtension* se = si->si_Extension;
    return se->LargeWaveCount > 0 ? se->se_LargeWave[0].lw_End : LargeWaveSplitSize;
}

// The unbuffered write handle: opened on first use (existing file, read/write).
plat::os::DirectFile* WriteHandle(SampleCache& sc, const SampleInfo* si, int64_t runEnd) {
    if (runEnd > FirstPartEnd(si)) return nullptr;
    if (!sc.handle) {
        auto h = std::make_unique<plat::os::DirectFile>();
        if (!h->Open(LocalName(si), true)) return nullptr;
        sc.handle = std::move(h);
    }
    return sc.handle.get();
}

// The size is worked out again from rc_Length, so that field must not change after NewEntry.
void FreeEntry(RecordCacheEntry* e) {
    MyGlobalFree(e, static_cast<int64_t>(sizeof(RecordCacheEntry)) + e->rc_Length, kRecordCacheMemType);
}

// Header and data share one allocation, and the data is copied, so the caller may reuse its buffer
// at once. The entry is not linked or counted here; that is left to the caller, under the list
// lock.
RecordCacheEntry* NewEntry(SampleInfo* si, const void* data, int32_t length, int64_t position, uint32_t flags) {
    auto* e = static_cast<RecordCacheEntry*>(
        MyGlobalAlloc(static_cast<int64_t>(sizeof(RecordCacheEntry)) + length, kRecordCacheMemType));
    if (!e) return nullptr;
    e->node = EngineNode{};
    e->rc_Target = si;
    e->rc_Length = length;
    e->rc_Flags = flags;
    e->rc_Position = position;
    std::memcpy(RecordCacheData(e), data, static_cast<size_t>(length));
    return e;
}

// The record transfer block size in bytes: frames per record buffer of the
// run, four bytes a frame.
int64_t RecordTransferBytes() {
    const EngineSettings& s = GetEngineSettings();
    const int32_t frames = (s.Flags & 0x8u) ? s.StudioBuffer : s.RecordTransferBuffer;
    return static_cast<int64_t>(std::max(frames, 1)) * 4;
}

// A write of the sample's data failed: reported, the recording asked to stop,
// and the sample's waiting blocks (which can no longer follow on) dropped. What
// reached the file stays there.
void WriteFailed(SampleInfo* si, SampleCache& sc, int64_t requested, int64_t written) {
    ReportRecordWriteError(si, requested, written < 0 ? 0 : written);
    // Set before the list is taken, so that AddToRecordCache refuses further blocks of this sample
    // even if the removal below cannot run.
    sc.writeFailed = true;
    StoppedDiskFull = 1;
    RecordAbortRequest = 1;
    if (GetRecordCacheHooks().writeFailed) GetRecordCacheHooks().writeFailed();
    RecordCacheState& c = Cache();
    ListAccess la(1);
    if (la.Failed()) return;
    for (EngineNode* n = GetHeadNode(&c.list); n;) {
        // Fetched first because the entry may be freed below.
        EngineNode* next = GetNextNode(n);
        auto* e = FromNode<RecordCacheEntry>(n);
        if (e->rc_Target == si) {
            RemoveNode(n, &c.count);
            sc.waiting -= e->rc_Length;
            c.waiting -= e->rc_Length;
            FreeEntry(e);
        }
        n = next;
    }
}

// Copies through memcpy because a block's bytes need not be aligned for their type. A width other
// than 2 is read as a 32-bit float, so callers must admit just 2 and 4.
float ValueAt(const uint8_t* data, int32_t width, int64_t i) {
    if (width == 2) {
        int16_t v;
        std::memcpy(&v, data + i * 2, 2);
        return static_cast<float>(v);
    }
    float f;
    std::memcpy(&f, data + i * 4, 4);
    return f;
}

// The peak entries of `count` values from value `first` (a whole number of
// 128-value groups from a group start), computed as the peak pass over the
// file does: per group and channel the maximum and minimum from 0, stored as
// the pair or as the larger magnitude (clipped except for mono float).
void RecordBlockPeaks(SampleInfo* si, int64_t first, int64_t count, const uint8_t* data) {
    SampleInfo* sub = si->si_PeakSample;
    const int32_t width = si->si_ElementBytes;
    const bool stereo = si->si_Channels == 2;
    const bool asym = (si->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
    const int channels = stereo ? 2 : 1;
    const int64_t group = 128 * channels;
    const int64_t perGroup = channels * (asym ? 2 : 1);
    // Whole groups before the block, times the entries of one group. Stereo without the asymmetric
    // flag has 256 values and 2 entries a group, so value 2560 starts at entry 20; with the flag
    // it is entry 40.
    int64_t entry = first / group * perGroup;
    if (entry >= sub->si_Size) return;
    VPointer* wr = CreateSamplePointer(sub, entry, VP_WRITE, "RECORD", __LINE__, 1);
    if (!wr) return;
    const bool flushTiny = width == 4 && !stereo;
    // Stops before a group whose entries would not fit completely in the peak sample. The last
    // group may hold fewer than 128 values per channel.
    for (int64_t done = 0; done < count && entry + perGroup <= sub->si_Size; done += group, entry += perGroup) {
        float mx[2] = {0, 0}, mn[2] = {0, 0};
        const int64_t n = std::min(group, count - done);
        for (int64_t i = 0; i < n; ++i) {
            float v = ValueAt(data, width, done + i);
            if (flushTiny) {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                // An exponent field below 96 means a magnitude under 2 to the power of -31; such
                // values count as silence in mono float data.
                if (((bits >> 23) & 0xFF) < 96) v = 0.0f;
            }
            // Stereo values are interleaved: even indexes belong to the first channel, odd ones to
            // the second.
            const int c = stereo ? static_cast<int>(i & 1) : 0;
            mx[c] = std::max(mx[c], v);
            mn[c] = std::min(mn[c], v);
        }
        for (int c = 0; c < channels; ++c) {
            if (asym) {
                WritePointerValue(wr, mx[c]);
                WritePointerValue(wr, mn[c]);
            } else {
                float neg = -mn[c];
                const float limit = width == 2 ? 32767.0f : 8388607.0f;
                // A 16-bit minimum of -32768 negates to 32768, one more than a 16-bit value can
                // hold, so it is stored as 32767.
                if (!flushTiny && neg > limit) neg = limit;
                WritePointerValue(wr, std::max(mx[c], neg));
            }
        }
    }
    DeleteVPointer(wr);
}

// The peaks of one block, written into the sample's peak sub-sample, and the
// sample's peak progress after it.
void BlockPeaks(SampleInfo* si, SampleCache& sc, const uint8_t* data, int64_t position, int64_t length) {
    const int32_t width = si->si_ElementBytes;
    // Peaks are made from memory only when the element width in memory equals the one in the file,
    // since the block holds file bytes and is read with the memory width.
    if (!si->si_PeakSample || width != si->si_FileElementBytes || (width != 2 && width != 4)) return;
    // Only a block that starts on a 128-value group gives whole groups; the others get
    // their peaks from the file when the live take grows.
    const int64_t groupBytes = int64_t{128} * width * (si->si_Channels == 2 ? 2 : 1);
    if (position % groupBytes == 0) RecordBlockPeaks(si, position / width, length / width, data);
    const bool stereo = si->si_Channels == 2;
    const bool sixteen = width == 2;
    // Entry bytes and peak bytes per data byte by layout: mono 16-bit, mono other,
    // stereo 16-bit, stereo other.
    const int64_t align = !stereo ? (sixteen ? 2 : 4) : (sixteen ? 4 : 8);
    const int64_t per = !stereo ? (sixteen ? 256 : 512) : (sixteen ? 512 : 1024);
    // The division comes before the multiplication on purpose: it rounds down to a whole peak
    // entry.
    const int64_t peakPos = position / 128 / align * align;
    const int64_t peakLen = length / per * align;
    // Converts peak bytes to entries, two per group for stereo. A stereo 16-bit block of 65536
    // bytes at position 65536 gives 512 + 512 peak bytes, hence 1024 / 4 * 2 = 512 entries,
    // matching 256 groups in 32768 frames.
    sc.peakProgress = stereo ? (peakPos + peakLen) / align * 2 : (peakPos + peakLen) / align;
}

// Writes with the sample writer; false on a short write.
bool WriteBuffered(SampleInfo* si, const uint8_t* data, int64_t position, int64_t bytes, int64_t* written) {
    *written = bytes > 0 ? WriteSampleData(si, data, position, bytes, 0) : 0;
    // A length of zero succeeds without calling the writer, which lets callers pass an empty head.
    return *written == bytes;
}

}  // namespace

RecordCacheHooks& GetRecordCacheHooks() {
    static RecordCacheHooks h;
    return h;
}

void InitRecordCacheList() {
    ListAccess la(1);
    if (la.Failed()) return;
    EnsureList();
}

// The free space is printed as -1 when it is unknown or the sample has no file record; a null
// sample is accepted.
void ReportRecordWriteError(SampleInfo* si, int64_t writeLength, int64_t written) {
    const SampleExtension* se = si ? si->si_Extension : nullptr;
    const int64_t free = se ? plat::os::DiskFreeBytes(LocalName(si)) : -1;
    char space[64];
    if (free < 0) std::snprintf(space, sizeof space, "-1");
    else std::snprintf(space, sizeof space, "%.1f MB", static_cast<double>(free) / 1048576.0);
    char text[600];
    std::snprintf(text, sizeof text, "Record Abort - Write Error in File: %s\r\n  WriteLen: %d  Written: %d  DiskSpace: %s",
                  se ? se->se_FileName : "", static_cast<int>(writeLength), static_cast<int>(written), space);
    WriteCrashLog(text, false);
}

// Returns 1 once the block is queued or written and 0 when it was not accepted or a write failed.
// A null unit skips the disk space test and leaves the entry flags at 0.
int AddToRecordCache(AudioInUnit* unit, SampleInfo* si, const void* data, int32_t length, uint32_t positionLow,
                     int32_t positionHigh) {
    if (!si || !data || length < 0) return 0;
    RecordCacheState& c = Cache();
    // Both halves pass through unsigned types so that no sign bit spreads into the other half:
    // high 1 and low 16 give 4294967312.
    const int64_t position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(positionHigh)) << 32) |
                                                  positionLow);
    if (si->si_Extension) {
        int64_t waiting, sampleWaiting;
        bool failed;
        {
            // The lock is held just long enough to copy the state; the disk query and a direct
            // write below run without it, so they do not hold up other users of the list.
            ListAccess la(1);
            if (la.Failed()) return 0;
            EnsureList();
            SampleCache& sc = c.samples[si];
            waiting = c.waiting;
            sampleWaiting = sc.waiting;
            failed = sc.writeFailed;
        }
        (void)sampleWaiting;
        if (failed) return 0;  // an earlier write of this sample failed: the recording stops
        if (unit) {
            const int64_t free = plat::os::DiskFreeBytes(LocalName(si));
            // Bytes waiting for any sample will also need disk space, so they are added to this
            // block, with 1024 bytes kept spare. A negative answer means the free space is
            // unknown, and the test is skipped.
            if (free >= 0 && waiting + length > free - 1024) {
                StoppedDiskFull = 1;
                return 0;
            }
        }
        // With this much already waiting the block is not queued but written here, which bounds
        // the memory used and slows the caller to the speed of the disk.
        if (waiting > kRecordCacheDirectLimit) {
            int64_t written = 0;
            if (WriteBuffered(si, static_cast<const uint8_t*>(data), position, length, &written)) {
                ListAccess la(1);
                if (la.Failed()) return 0;
                c.samples[si].writtenFrames = position / FrameBytes(si) + length / FrameBytes(si);
                return 1;
            }
            ReportRecordWriteError(si, length, written < 0 ? 0 : written);
            return 0;
        }
    }
    uint32_t flags = 0;
    if (unit) {
        const EngineSettings& s = GetEngineSettings();
        if (unit->ru_Bits == 24 ||
            (unit->ru_Bits > 24 && (s.Flags4 & 0x20000u) && !(s.Flags2 & 0x100u) && !(s.Flags2 & 0x200u)))
            flags = 0x1;
    }
    // Allocated and copied before the list is locked, to keep the lock short; if the lock then
    // fails, the entry must be freed here.
    RecordCacheEntry* e = NewEntry(si, data, length, position, flags);
    if (!e) {
        WriteCrashLog("Record Abort - No Memory for RecordCache", false);
        return 0;
    }
    {
        ListAccess la(1);
        if (la.Failed()) {
            FreeEntry(e);
            return 0;
        }
        EnsureList();
        AddTail(&c.list, &e->node, &c.count);
        c.samples[si].waiting += length;
        c.waiting += length;
    }
    // The block now belongs to the disk thread if the hook reports that it was woken.
    if (GetRecordCacheHooks().wakeDiskThread && GetRecordCacheHooks().wakeDiskThread()) return 1;
    // Without a disk thread the caller writes what is worth a write itself.
    while (FlushLargestRecordCache(0)) {
    }
    ListAccess la(1);
    if (la.Failed()) return 0;
    // The flushes above may have failed for this sample, so its state is read again instead of
    // reporting success outright.
    return Cache().samples[si].writeFailed ? 0 : 1;
}

// Returns 1 after a run was written, so callers can loop until 0. Without force, 0 may also mean
// that too little is waiting to be worth a write.
int FlushLargestRecordCache(int force) {
    const uint32_t start = plat::os::GetTickCount();
    RecordCacheState& c = Cache();
    SampleInfo* best = nullptr;
    int64_t most = 0;
    {
        ListAccess la(1);
        if (la.Failed()) return 0;
        // Only a sample with bytes waiting can be chosen: without one there is no walk.
        const bool anyWaiting =
            std::any_of(c.samples.begin(), c.samples.end(), [](const auto& entry) { return entry.second.waiting > 0; });
        if (GI && anyWaiting)
            for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi)) {
                // Only the first track of a project is looked at here; FlushProjectRecordCache
                // reaches the others.
                SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
                if (!first) continue;
                auto it = c.samples.find(first);
                // Uses find, so looking at a project creates no map entry. Of samples with equal
                // amounts the first one found is kept.
                if (it != c.samples.end() && it->second.waiting > most) {
                    most = it->second.waiting;
                    best = first;
                }
            }
    }
    // With more than 16 recorded tracks an unforced flush waits for 512 KB in one sample, giving
    // fewer and longer writes. With 16 or fewer, the two-sector test in FlushSampleRecordCache
    // decides.
    if (!best || (!force && most < 524288 && RecordTrackCount > 16)) return 0;
    // Called after ListAccess is let go: the flush takes flushCs first and then the list, and the
    // opposite order could deadlock with another flush.
    const int r = FlushSampleRecordCache(best, force);
    c.diskTimeMs += plat::os::GetTickCount() - start;
    return r;
}

// Writes at most one run of adjoining blocks per call, so emptying a sample takes a loop. With
// force, short runs and the tail below a sector are written too.
int FlushSampleRecordCache(SampleInfo* si, int force) {
    RecordCacheState& c = Cache();
    plat::os::CsLock flush(c.flushCs);
    {
        ListAccess la(1);
        if (la.Failed()) return 0;
        if (!c.listReady || IsListEmpty(&c.list)) return 0;
    }
    // The sample may have been closed while its blocks waited, so the pointer is looked up before
    // it is read.
    if (!ValidSample(si) || !si->si_Extension) return 0;
    // The write buffer: at least two record transfer blocks.
    const int64_t transfer = RecordTransferBytes();
    // Replaced only when the transfer size has grown. At 4096 frames two blocks need 32768 bytes
    // and the 2 MB minimum decides; above 262144 frames the blocks do.
    if (c.buffer.Data() && c.buffer.Size() < 2 * transfer) c.buffer.Free();
    if (!c.buffer.Data() && !c.buffer.Allocate(std::max(2 * transfer, kMinWriteBuffer))) return 0;
    uint8_t* buf = c.buffer.Data();
    const int64_t size = c.buffer.Size();

    SampleCache* sc;
    {
        ListAccess la(1);
        if (la.Failed()) return 0;
        // The pointer is used after the list lock ends. ReleaseRecordCacheSample is what erases
        // entries, and it needs flushCs, which this flush holds.
        sc = &c.samples[si];  // node-based map: the address stays while the entry lives
    }
    int64_t S = SectorSize(*sc, si);
    // A sector size that is missing, tiny or over half the buffer is replaced by 512.
    if (S < 32 || S > size / 2) S = 512;
    // One sector stays in reserve because the run starts up to a sector into the buffer.
    const int64_t capacity = size - S;
    const int64_t dataStart = si->si_Extension->se_DataOffset;

    ListAccess la(1);
    if (la.Failed()) return 0;
    // Bounds both walks, so that they end even if the links did not.
    const int32_t limit = 2 * c.count;
    if (!force) {
        // Only a run of at least two sectors is worth writing.
        int64_t run = 0, end = -1;
        int32_t seen = 0;
        for (EngineNode* n = GetHeadNode(&c.list); n && seen < limit; n = GetNextNode(n), ++seen) {
            auto* e = FromNode<RecordCacheEntry>(n);
            if (e->rc_Target != si) continue;
            // A block that does not follow on is passed over in this estimate, while the
            // collecting loop below ends at one.
            if (end >= 0 && e->rc_Position != end) continue;
            run += e->rc_Length;
            end = e->rc_Position + e->rc_Length;
        }
        // With 4096-byte sectors anything under 8192 bytes stays queued for a later call.
        if (run < 2 * S) return 0;
    }
    // The run: the sample's entries that follow each other in the file, unlinked
    // in list order; peaks and copies are made after the list is let go.
    std::vector<RecordCacheEntry*> taken;
    int64_t runPos = -1, runLen = 0, head = 0, aligned = 0;
    int32_t seen = 0;
    for (EngineNode* n = GetHeadNode(&c.list); n && seen < limit; ++seen) {
        EngineNode* next = GetNextNode(n);
        auto* e = FromNode<RecordCacheEntry>(n);
        if (e->rc_Target != si) {
            n = next;
            continue;
        }
        // A gap or a step back in the file ends the run, since it goes out as one continuous
        // piece; the later blocks stay queued for the next call.
        if (runLen > 0 && e->rc_Position != runPos + runLen) break;
        if (runLen + e->rc_Length > capacity) break;
        RemoveNode(n, &c.count);
        sc->waiting -= e->rc_Length;
        c.waiting -= e->rc_Length;
        if (runLen == 0) {
            runPos = e->rc_Position;
            // Rounds the file offset up to a sector. With S = 512, data starting at 44 and a run
            // at 1000, offset 1044 becomes 1536, so aligned is 1492 and head is 492.
            aligned = (dataStart + runPos + S - 1) / S * S - dataStart;
            head = aligned - runPos;  // below S: the byte at `aligned` lands S bytes into the buffer
        }
        runLen += e->rc_Length;
        taken.push_back(e);
        n = next;
    }
    // From here the taken entries belong to this flush alone, so recording can go on queueing
    // while peaks are made and the disk is written.
    la.Release();
    if (runLen == 0) return 0;
    // Continuing the example, copying starts at buffer byte 20, so the 492 head bytes end exactly
    // at byte 512.
    int64_t at = S - head;
    for (RecordCacheEntry* e : taken) {
        // A requeued tail is shorter than a sector and is skipped here; its bytes already passed
        // this test as part of their original block.
        if (e->rc_Length > 2 * S) BlockPeaks(si, *sc, RecordCacheData(e), e->rc_Position, e->rc_Length);
        std::memcpy(buf + at, RecordCacheData(e), static_cast<size_t>(e->rc_Length));
        at += e->rc_Length;
        FreeEntry(e);
    }
    const int64_t frame = FrameBytes(si);
    const uint8_t* run = buf + S - head;
    int64_t waitingTail = 0;  // bytes of the run that wait in the queue, not in the file
    int64_t written = 0;
    plat::os::DirectFile* h = WriteHandle(*sc, si, runPos + runLen);
    // Without a handle, or when the run ends before reaching a sector boundary, the whole run goes
    // through the sample writer and no tail is left over.
    if (!h || head >= runLen) {
        if (!WriteBuffered(si, run, runPos, runLen, &written)) {
            WriteFailed(si, *sc, runLen, written);
            return 0;
        }
    } else {
        // The head lies in a sector that starts before the run, so it cannot go through the
        // unbuffered handle, which takes whole sectors.
        if (!WriteBuffered(si, run, runPos, head, &written)) {
            WriteFailed(si, *sc, head, written);
            return 0;
        }
        // Whole sectors only. A run of 4000 bytes with a head of 492 leaves 3508, giving a body of
        // 3072 and a rest of 436.
        const int64_t body = (runLen - head) / S * S;
        if (body > 0) {
            // Unbuffered access needs the file offset, the memory address and the length in sector
            // multiples; the shifted copy above provides the address buf + S.
            written = h->WriteAt(dataStart + aligned, buf + S, body);
            if (written != body) {
                WriteFailed(si, *sc, body, written);
                return 0;
            }
        }
        const int64_t restPos = aligned + body, rest = runLen - head - body;
        // Recorded so that writtenFrames below does not count bytes that go back to the queue.
        if (rest > 0 && !force) waitingTail = rest;
        if (rest > 0 && force) {
            if (!WriteBuffered(si, buf + S + body, restPos, rest, &written)) {
                WriteFailed(si, *sc, rest, written);
                return 0;
            }
        } else if (rest > 0) {
            // The tail shorter than a sector waits for the next run.
            ListAccess again(1);
            if (again.Failed()) {
                // Without the list lock the tail cannot wait in the queue: it is written
                // now, as a forced flush writes it, so that no recorded byte is lost.
                if (!WriteBuffered(si, buf + S + body, restPos, rest, &written)) WriteFailed(si, *sc, rest, written);
                return 0;
            }
            RecordCacheEntry* e = NewEntry(si, buf + S + body, static_cast<int32_t>(rest), restPos, 0);
            if (!e) {
                WriteCrashLog("Record Abort - No Memory for RecordCache - RestBytes", false);
                return 0;
            }
            // Other blocks may have been queued during the write. The tail goes before this
            // sample's first later block, so that the next run starts with it and continues
            // without a gap.
            EngineNode* before = nullptr;
            for (EngineNode* n = GetHeadNode(&c.list); n; n = GetNextNode(n)) {
                auto* q = FromNode<RecordCacheEntry>(n);
                if (q->rc_Target == si && q->rc_Position > restPos) {
                    before = n;
                    break;
                }
            }
            EngineNode* pred = before ? GetPrevNode(before) : nullptr;
            // The node before the first entry can be the list header itself, which is no entry to
            // insert after; AddHead handles that case.
            if (pred && pred == reinterpret_cast<EngineNode*>(&c.list)) pred = nullptr;
            if (before && pred) InsertNode(&c.list, &e->node, pred, &c.count);
            else AddHead(&c.list, &e->node, &c.count);
            // These bytes were subtracted when their block was unlinked, so they are added back.
            sc->waiting += rest;
            c.waiting += rest;
        }
    }
    {
        ListAccess again(1);
        if (again.Failed()) return 0;
        // What reached the file: the live takes read it back for their peaks.
        sc->writtenFrames = (runPos + runLen - waitingTail) / frame;
    }
    return 1;
}

// Lets the disk thread finish first, then writes the remainder on the calling thread and frees the
// write buffer.
void FlushRecordCache() {
    RecordCacheState& c = Cache();
    RecordCacheHooks& h = GetRecordCacheHooks();
    // The disk thread finishes what it writes; while it makes progress it is waited for.
    if (h.waitDiskThreadIdle) {
        int64_t before = RecordCacheWaitingBytes();
        while (!h.waitDiskThreadIdle(static_cast<uint32_t>(kFlushWaitStepMs))) {
            const int64_t now = RecordCacheWaitingBytes();
            // If a whole 20-second step brought the waiting bytes no lower, the function gives up
            // and leaves the queue and the buffer as they are.
            if (now >= before) return;
            before = now;
        }
    }
    // Forced flushes requeue no tail, so repeated calls do not keep finding the same leftover
    // bytes.
    while (FlushLargestRecordCache(1)) {
    }
    // The buffer may be in use by a flush on another thread, hence the lock; a later flush
    // allocates it again.
    plat::os::CsLock flush(c.flushCs);
    c.buffer.Free();
}

// Virtual projects are skipped. The other projects have every track emptied in turn, with force,
// so short tails reach the file as well.
void FlushProjectRecordCache(ProjektInfo* pi) {
    if (!pi || (pi->pi_Flags & PF_VIRTUAL)) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        while (FlushSampleRecordCache(t, 1)) {
        }
}

int32_t PostRecordDiskLoad(int32_t elapsedMs) {
    RecordCacheState& c = Cache();
    // Averages the new load with the previous one to steady the display: 300 ms of disk time in
    // 1000 ms after a last value of 20 gives 15 + 10 = 25. Without elapsed time the old value is
    // just halved.
    int64_t d = elapsedMs > 0 ? c.diskTimeMs * 100 / elapsedMs / 2 + c.lastPercent / 2 : c.lastPercent / 2;
    // A backlog over the direct-write limit, or overflow bytes waiting, shows as full load
    // whatever the measured time.
    if (d > 100 || RecordCacheWaitingBytes() > kRecordCacheDirectLimit || RecordOverflowBytes() > 0) d = 100;
    c.lastPercent = static_cast<int32_t>(d);
    // Cleared for the next period even when no text is posted.
    c.diskTimeMs = 0;
    if (d >= 0 && RecordRateFactor == 1.0) {
        char text[64];
        std::snprintf(text, sizeof text, "Disk: %d %%", static_cast<int>(d));
        AppHooks& ah = GetAppHooks();
        if (ah.postToMainWindow) {
            const size_t n = std::strlen(text) + 1;
            char* copy = new char[n];
            std::memcpy(copy, text, n);
            // A posted string passes to the receiver of the message; if posting fails it is still
            // owned here and must be deleted.
            if (!ah.postToMainWindow(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(copy))) delete[] copy;
        }
    }
    return c.lastPercent;
}

// Besides listing the queue, this drops entries whose sample is no longer open. Returns the path
// of the log, or an empty string when the file cannot be opened or the list cannot be locked.
std::string DumpCacheContent() {
    std::string folder = GetTempFolder();
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const std::string path = plat::os::ToLocalPath(folder + "CacheContent.log");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    if (GetRecordCacheHooks().playCacheContent) std::fputs(GetRecordCacheHooks().playCacheContent().c_str(), f);
    RecordCacheState& c = Cache();
    ListAccess la(1);
    if (la.Failed()) {
        std::fclose(f);
        return std::string();
    }
    EnsureList();
    std::fprintf(f, "RecordCache %d Entries  %d KB\n", static_cast<int>(c.count), static_cast<int>(c.waiting / 1024));
    for (EngineNode* n = GetHeadNode(&c.list); n;) {
        EngineNode* next = GetNextNode(n);
        auto* e = FromNode<RecordCacheEntry>(n);
        // The lookup must come first: the target may already be gone, and its extension may be
        // read only after the sample was found.
        if (!ValidSample(e->rc_Target) || !e->rc_Target->si_Extension) {
            std::fprintf(f, "Remove Page - invalid SI - Page: %d Bytes\n", static_cast<int>(e->rc_Length));
            RemoveNode(n, &c.count);
            c.waiting -= e->rc_Length;
            // Looked up with find so that a closed sample does not gain a new map entry.
            auto it = c.samples.find(e->rc_Target);
            if (it != c.samples.end()) it->second.waiting -= e->rc_Length;
            FreeEntry(e);
        } else {
            std::fprintf(f, "Page: %d Bytes   Complete: %d Bytes   %s\n", static_cast<int>(e->rc_Length),
                         static_cast<int>(c.samples[e->rc_Target].waiting), e->rc_Target->si_Extension->se_FileName);
        }
        n = next;
    }
    std::fclose(f);
    return path;
}

// Clears the overall total but leaves the entries and the per-sample counters. The list should be
// empty by then, or later removals would take the total below zero.
void ResetRecordCacheTotals() {
    ListAccess la(1);
    if (la.Failed()) return;
    Cache().waiting = 0;
}

// Prepares a sample for recording from the given progress. Clearing writeFailed lets
// AddToRecordCache accept its blocks again; the known sector size and an open handle are kept.
void ResetRecordCacheSample(SampleInfo* si, int64_t writtenFrames, int64_t peakProgress) {
    ListAccess la(1);
    if (la.Failed()) return;
    SampleCache& sc = Cache().samples[si];
    sc.waiting = 0;
    sc.writtenFrames = writtenFrames;
    sc.peakProgress = peakProgress;
    sc.writeFailed = false;
}

// Waits for a running flush, which holds a pointer to the map entry.
void ReleaseRecordCacheSample(SampleInfo* si) {
    RecordCacheState& c = Cache();
    plat::os::CsLock flush(c.flushCs);
    ListAccess la(1);
    if (la.Failed()) return;
    auto it = c.samples.find(si);
    if (it == c.samples.end()) return;
    // While blocks still wait, the entry must stay to keep their byte count, so just the handle is
    // closed.
    if (it->second.waiting == 0) c.samples.erase(it);
    else it->second.handle.reset();
}

// Taking flushCs makes this wait until a running flush has finished with the handle. The next run
// that needs the handle opens it again.
void CloseRecordCacheWriteHandle(SampleInfo* si) {
    RecordCacheState& c = Cache();
    plat::os::CsLock flush(c.flushCs);
    ListAccess la(1);
    if (la.Failed()) return;
    auto it = c.samples.find(si);
    if (it != c.samples.end()) it->second.handle.reset();
}

// An unknown sample, or a failed lock, gives the default state without setting known; the lookup
// adds nothing to the map.
RecordCacheSampleState GetRecordCacheSampleState(SampleInfo* si) {
    ListAccess la(1);
    if (la.Failed()) return {};
    RecordCacheSampleState out;
    auto it = Cache().samples.find(si);
    if (it == Cache().samples.end()) return out;
    out.waitingBytes = it->second.waiting;
    out.writtenFrames = it->second.writtenFrames;
    out.peakProgress = it->second.peakProgress;
    out.writeFailed = it->second.writeFailed;
    out.known = true;
    return out;
}

// Also returns 0 when the list cannot be locked, so 0 does not prove that the queue is empty.
int64_t RecordCacheWaitingBytes() {
    ListAccess la(1);
    if (la.Failed()) return 0;
    return Cache().waiting;
}

int32_t RecordCacheEntryCount() {
    ListAccess la(1);
    if (la.Failed()) return 0;
    return Cache().count;
}
