// The file sample block copier: forward and backward copies in 4 MB steps with an
// undo file of the overwritten target bytes, so that a failed step restores them.
#include "engine/samples/BlockCopy.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"

namespace {

bool FileOpen(SampleInfo* si) {
    if (!si || !(si->si_Flags & SF_FILE) || !si->si_Extension) return false;
    const SampleExtension* se = si->si_Extension;
    return se->se_File || se->se_Reader || se->LargeWaveCount > 0;
}

struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    bool Alloc() {
        data.reset(new (std::nothrow) uint8_t[kBlockCopyStep]);
        return data != nullptr;
    }
};

// Keeps the bytes of the target that the copy overwrites in a temporary file, by their
// offset from the first target byte, so that a failed copy can put them back.
class UndoFile {
public:
    bool Open() {
        // Thread ids repeat between processes: a random part keeps the names apart.
        static std::atomic<int> serial{0};
        char name[96];
        std::snprintf(name, sizeof name, "qorcopy_%08x_%u_%d.tmp", static_cast<unsigned>(std::random_device{}()),
                      static_cast<unsigned>(plat::os::CurrentThreadId()), serial.fetch_add(1));
        path_ = plat::os::ToLocalPath(plat::os::SystemTempFolder() + name);
        return file_.Open(path_, plat::os::OpenMode::CreateAlways);
    }
    ~UndoFile() {
        file_.Close();
        if (!path_.empty()) plat::os::DeleteFile(path_);
    }
    bool Save(int64_t offset, const void* data, int64_t n) { return file_.WriteAt(offset, data, n) == n; }
    bool Load(int64_t offset, void* data, int64_t n) { return file_.ReadAt(offset, data, n) == n; }

private:
    plat::os::File file_;
    std::string path_;
};

// Bytes a read at `pos` must deliver: fewer at the end of the sample's data.
int64_t ReadableBytes(SampleInfo* si, int64_t pos, int64_t n) {
    const int64_t length = static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size;
    return std::clamp<int64_t>(length - pos, 0, n);
}

bool ReadStep(SampleInfo* si, void* buffer, int64_t pos, int64_t n) {
    const int64_t want = ReadableBytes(si, pos, n);
    const int64_t got = ReadSampleData(si, buffer, pos, n, 1, 0);
    if (got < want) return false;
    if (want < n) std::memset(static_cast<uint8_t*>(buffer) + want, 0, static_cast<size_t>(n - want));
    return true;
}

// Copies the kept channel's values from `old` into `data` (two interleaved channels).
void KeepChannel(uint8_t* data, const uint8_t* old, int64_t n, int32_t width, int channel) {
    for (int64_t at = static_cast<int64_t>(channel) * width; at + width <= n; at += 2 * width)
        std::memcpy(data + at, old + at, static_cast<size_t>(width));
}

// The shared body. Steps go forward (direction 1) or backward (-1).
int CopyBlocks(SampleInfo* src, SampleInfo* dst, int64_t srcPos, int64_t dstPos, int64_t count, int32_t textId,
               int pollAbort, bool backward) {
    if (!FileOpen(src) || !FileOpen(dst) || src->si_FileElementBytes != dst->si_FileElementBytes || count < 0) return 0;
    const int64_t bpv = src->si_FileElementBytes;
    if (bpv <= 0) return 0;
    WriteAllPagesForSI(FindProjektOfSample(src), src, 0);
    if (dst != src) WriteAllPagesForSI(FindProjektOfSample(dst), dst, 0);

    const int64_t total = bpv * count;
    const uint32_t mode = src->si_TrackFlags2 & (TF2_EDIT_LEFT | TF2_EDIT_RIGHT);
    const bool keepChannel = backward && mode && dst->si_Channels == 2;
    const int keptChannel = (mode & TF2_EDIT_LEFT) ? 1 : 0;

    Buffer buffer, old;
    if (!buffer.Alloc() || !old.Alloc()) return 0;
    UndoFile undo;
    if (total > 0 && !undo.Open()) {
        InternalFailure("No temporary file for the block copy", "BlockCopy", __LINE__, 0);
        return 0;
    }

    StartProgress(1, static_cast<int32_t>(std::max<int64_t>(1, total / 1024)), textId, 0, 0);
    const int64_t srcStart = bpv * srcPos, dstStart = bpv * dstPos;
    int64_t remaining = total;
    int64_t doneLow = backward ? total : 0, doneHigh = backward ? total : 0;  // byte offsets written so far
    bool failed = false;
    const char* failure = "";
    while (remaining > 0 && KeepRunning) {
        const int64_t n = std::min(remaining, kBlockCopyStep);
        const int64_t offset = backward ? remaining - n : total - remaining;
        if (!ReadStep(src, buffer.data.get(), srcStart + offset, n)) {
            failed = true;
            failure = "read";
            break;
        }
        if (pollAbort) PollUserAbort();
        // The target's current bytes: kept for the undo file and for a kept channel.
        if (!ReadStep(dst, old.data.get(), dstStart + offset, n) || !undo.Save(offset, old.data.get(), n)) {
            failed = true;
            failure = "read";
            break;
        }
        if (keepChannel) KeepChannel(buffer.data.get(), old.data.get(), n, static_cast<int32_t>(bpv), keptChannel);
        if (backward) doneLow = offset;
        else doneHigh = offset + n;
        if (WriteSampleData(dst, buffer.data.get(), dstStart + offset, n, 1) != n) {
            failed = true;
            failure = "write";
            break;
        }
        CalcBlockPeaks(dst, dstPos + offset / bpv, n / bpv, buffer.data.get());
        remaining -= n;
        SetProgress(static_cast<int32_t>((total - remaining) / 1024), 0);
        if (pollAbort) PollUserAbort();
    }

    if (failed) {
        // Put the overwritten bytes back, step by step, with their peaks.
        for (int64_t at = doneLow; at < doneHigh;) {
            const int64_t n = std::min(doneHigh - at, kBlockCopyStep);
            if (undo.Load(at, old.data.get(), n) && WriteSampleData(dst, old.data.get(), dstStart + at, n, 1) == n)
                CalcBlockPeaks(dst, dstPos + at / bpv, n / bpv, old.data.get());
            at += n;
        }
        char text[400];
        std::snprintf(text, sizeof text, "Block copy stopped: %s error in %s; the target was restored", failure,
                      std::strcmp(failure, "read") == 0 && src->si_Extension ? src->si_Extension->se_FileName
                                                                              : dst->si_Extension->se_FileName);
        InternalFailure(text, "BlockCopy", __LINE__, 0);
    }
    EndProgress();
    if (!failed && count > 0) MarkBlocksOnDisk(dst, dstPos, dstPos + count - 1);
    ReReadAllPagesForSI(dst, dst->si_Size);
    return failed ? 0 : 1;
}

}  // namespace

int CopyFileSampleBlocks(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                         int32_t textId, int pollAbort) {
    return CopyBlocks(source, target, sourcePos, targetPos, count, textId, pollAbort, false);
}

int CopyFileSampleBlocksBackward(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos,
                                 int64_t count, int32_t textId, int pollAbort) {
    return CopyBlocks(source, target, sourcePos, targetPos, count, textId, pollAbort, true);
}
