// Wave-file primitives over the multimedia file layer, byte access to file-based
// samples, and continuation files for data beyond 2 GB.
#include "engine/files/WaveFile.h"
#include "engine/files/OpenFailure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/files/ReaderAccess.h"
#include "engine/samples/SampleStorage.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"

using namespace plat::os;

namespace {
// Successful opens in OpenWaveFile raise this and CloseWaveFile lowers it. A handle closed in
// another way would leave the count too high.
std::atomic<int32_t> g_openFiles{0};
// True while a thread shows the write error box. WriteWaveFile then opens no second box, and
// ReadWaveFileChecked answers a short read with -1 instead of the bytes it got.
std::atomic<bool> g_writeErrorShowing{false};
std::mutex g_writeFailureMutex;
std::string g_writeFailure;  // the last failed write, in words
// Set by the first short write through a reader and not cleared in this file, so a run of failing
// writes leaves one log entry.
std::atomic<bool> g_24BitLogged{false};
SampleCacheHooks g_cacheHooks;

// Set on a handle so that CloseWaveFile knows the open count was not raised for it.
constexpr uint32_t kUncounted = 1;  // MmioFile::userFlags: an existence test, not counted

// The system's reason for the last failed open of this thread, and its file.
thread_local int t_openErrno = 0;
// Belongs to t_openErrno, and the two are set together. A later successful open does not clear
// them, so LastOpenFailure compares this name before it gives the reason.
thread_local std::string t_openFailedName;

// A failed open that waiting may mend: the file is busy for a moment. Any other
// reason (no such file, no permission, no descriptors left) stays as it is.
bool RetryMayMend(int why) { return why == EAGAIN || why == EBUSY || why == ETXTBSY || why == EINTR; }

// Adds MMIO_DENYNONE to whatever mode is asked and leaves the layer's error code in *err.
// OpenWaveFile reads that code together with errno to decide whether another try makes sense.
MmioHandle TryOpen(const std::string& name, uint32_t mode, int* err) {
    // A file opened for reading is tried where the path says first (no lookup for a
    // path that exists as written); one opened for writing or made goes where the
    // path resolves without regard to case, so that it replaces the file of that
    // name in another case rather than making a second one.
    if (!(mode & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE | MMIO_DELETE))) {
        MmioHandle h = nullptr;
        OnLocalPath(name, [&](const std::string& local) {
            // The handle leaves the callback through h, and the returned bool tells whether this
            // candidate path could be opened.
            h = MmioOpen(local, mode | MMIO_DENYNONE, err);
            return h != nullptr;
        });
        return h;
    }
    return MmioOpen(ToLocalPath(name), mode | MMIO_DENYNONE, err);
}

// Groups digits with dots: 1234567 becomes "1.234.567", since a dot goes before a digit when the
// number of digits still to come, itself included, is a multiple of three (6 and 3 here). The sign
// is added last so that it does not count as a digit.
std::string WithThousands(int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

// The hook is optional. Without one installed through GetSampleCacheHooks this does nothing.
void FlushCache(SampleInfo* si) {
    if (g_cacheHooks.flushSampleCache) g_cacheHooks.flushSampleCache(si);
}
}  // namespace

SampleCacheHooks& GetSampleCacheHooks() { return g_cacheHooks; }

std::string LastWriteFailure() {
    std::lock_guard<std::mutex> lock(g_writeFailureMutex);
    return g_writeFailure;
}

// A zero reason is recorded as a full disk, the same reading WriteWaveFile gives to a short write
// without an error.
void NoteWriteFailure(const std::string& name, int why) {
    std::lock_guard<std::mutex> lock(g_writeFailureMutex);
    g_writeFailure = "cannot write " + name + ": " + std::strerror(why ? why : ENOSPC);
}

// An empty name asks for the last failure of this thread whatever the file. Otherwise the name
// must match exactly, case included, the one given to OpenWaveFile. Returns an empty string when
// nothing fits.
std::string LastOpenFailure(const std::string& name) {
    if (!t_openErrno || (!name.empty() && name != t_openFailedName)) return {};
    return std::strerror(t_openErrno);
}
int32_t OpenWaveFileCount() { return g_openFiles.load(); }

// ---------------------------------------------------------------------------
// Multimedia file wrappers

MmioHandle OpenWaveFile(const std::string& name, uint32_t mode, int show) {
    int err = 0;
    MmioHandle h = nullptr;
    // The existence test opens for reading whatever other mode bits are set, and shows no message.
    // It returns a real handle, which the caller still has to give to CloseWaveFile.
    if (mode & MMIO_EXIST) {
        h = FileExistsWin(name) ? TryOpen(name, MMIO_READ, &err) : nullptr;
        if (h) h->userFlags |= kUncounted;
        return h;
    }
    h = TryOpen(name, mode, &err);
    if (h) {
        g_openFiles++;
        return h;
    }
    // A side file that cannot be made is reported by its maker: what holds its name
    // (a link, another kind of file) is left exactly as it is.
    if (mode & MMIO_SIDEFILE) {
        t_openErrno = errno ? errno : ENOENT;
        t_openFailedName = name;
        return nullptr;
    }
    // Kept at once, because the existence and attribute calls that follow may change errno.
    int why = errno;
    const bool exists = FileExistsWin(name);
    if (exists) {
        const bool keepReadOnly = GetEngineSettings().Flags6 & 0x4000000;
        // A read-only file is either made writable and opened as asked or, when the setting
        // forbids that or the attribute cannot be cleared, opened for reading. The caller may thus
        // get a handle that cannot write although it asked for writing.
        if ((mode & (MMIO_WRITE | MMIO_READWRITE)) && IsReadOnlyWin(name)) {
            if (!keepReadOnly && SetReadOnlyWin(name, false))
                h = TryOpen(name, mode, &err);
            else
                h = TryOpen(name, MMIO_READ, &err);
            if (!h) why = errno;
        }
        // A file that exists but is busy for a moment is tried again a few times;
        // a reason a wait cannot mend (no descriptors left, no permission) is not.
        for (int i = 0; !h && i < 10 && err == MMIOERR_CANNOTOPEN && RetryMayMend(why); ++i) {
            EngineLockSleep(50);
            h = TryOpen(name, mode, &err);
            if (!h) why = errno;
        }
    }
    if (h) {
        g_openFiles++;
        return h;
    }
    // Recorded whether or not a message is shown, so that a silent caller can still ask
    // LastOpenFailure for the reason.
    t_openErrno = why ? why : ENOENT;
    t_openFailedName = name;
    if (show) {
        char text[1024];
        // A failed create comes first, since a file that is to be made need not exist and "doesn't
        // exist" would mislead.
        if (mode & MMIO_CREATE)
            std::snprintf(text, sizeof text, "%s\n%s: %s", LoadResString(250, "Error writing data!"), name.c_str(),
                          std::strerror(t_openErrno));
        else if (exists)
            std::snprintf(text, sizeof text, "Can't open File\n %s\n\n%s", name.c_str(), std::strerror(t_openErrno));
        else
            std::snprintf(text, sizeof text, "The file:\n%s\ndoesn't exist.", name.c_str());
        ShowMessage(text, MB_OK | MB_ICONSTOP);
    }
    return nullptr;
}

// Accepts null and then returns 0. The flag is read before MmioClose, because the handle must not
// be touched afterwards.
int CloseWaveFile(MmioHandle h) {
    if (!h) return 0;
    if (!(h->userFlags & kUncounted)) g_openFiles--;
    return MmioClose(h);
}

// Origins here run from 1 to 3 while the layer below counts from 0: 1 is the start, 2 the current
// position, 3 the end. A null handle or another origin gives 0 without moving.
int64_t SeekWaveFile(MmioHandle h, int64_t offset, int origin) {
    if (!h || origin < 1 || origin > 3) return 0;
    return MmioSeek(h, offset, origin - 1);
}

// All or nothing: the result is count or -1. A short read is continued once, so 4000 of 4096 bytes
// followed by the other 96 succeeds, while 4000 followed by 50 fails. After a failure the buffer
// may hold part of the data.
int64_t ReadWaveFile(MmioHandle h, void* buffer, int64_t count) {
    if (!h || count < 0) return -1;
    int64_t r = MmioRead(h, buffer, count);
    if (r >= 0 && r < count) {
        int64_t more = MmioRead(h, static_cast<char*>(buffer) + r, count - r);
        if (more > 0) r += more;
    }
    return r == count ? count : -1;
}

// Unlike ReadWaveFile this passes a short count on to the caller and turns a read error into 0. It
// makes no second attempt for the rest.
int64_t ReadWaveFileChecked(MmioHandle h, void* buffer, int64_t count) {
    if (!h || count < 0) return -1;
    int64_t r = MmioRead(h, buffer, count);
    if (r < count && g_writeErrorShowing) return -1;
    return r < 0 ? 0 : r;
}

int64_t WriteWaveFile(MmioHandle h, const void* buffer, int64_t count, const std::string& name, int show) {
    if (!h || count < 0) return -1;
    // Cleared first so that an old value from an unrelated call is not taken for the reason of
    // this write.
    errno = 0;
    int64_t w = MmioWrite(h, buffer, count);
    if (w == count) return count;
    // A short write without an error is the file system's way of saying it is full.
    const int why = errno ? errno : ENOSPC;
    NoteWriteFailure(name, why);
    // The exchange lets one thread through to the message. That caller gets the number of bytes
    // written, while silent callers and those failing meanwhile get -1. Success must therefore be
    // tested as a result equal to count, not as a result above zero.
    if (show && !g_writeErrorShowing.exchange(true)) {
        char text[1024];
        std::snprintf(text, sizeof text, "Write error in File %s\nRequested: %ld Current: %ld\n%s\n", name.c_str(),
                      static_cast<long>(count), static_cast<long>(w < 0 ? 0 : w), std::strerror(why));
        ShowMessage(text, MB_OK | MB_ICONSTOP);
        g_writeErrorShowing = false;
        return w < 0 ? 0 : w;
    }
    return -1;
}

// With show zero the result is 1 even when the file could not be deleted. A 0 comes back only
// after the user has seen the message.
int DeleteWaveFile(const std::string& name, int show) {
    if (DeleteFileWin(name)) return 1;
    if (!show) return 1;
    char text[1024];
    std::snprintf(text, sizeof text, "Can't delete file \n%s\n", name.c_str());
    ShowMessage(text, MB_OK | MB_ICONSTOP);
    return 0;
}

// The rename replaces an existing target. If it fails, for instance between two drives, the file
// is copied and the source deleted afterwards. The result of that deletion is not looked at, so 1
// means that the target is in place.
int MoveOrCopyFile(const std::string& source, const std::string& target) {
    if (RenameWin(source, target, true)) return 1;
    if (!CopyFileWin(source, target)) return 0;
    DeleteFileWin(source);
    return 1;
}

namespace {
// Copies source to target through a temporary file beside the target, which then
// replaces the target in one step: a failed copy leaves the target as it was.
int CopyForRename(const std::string& source, const std::string& target, int ask) {
    // For a .wav name this includes the continuation files, so the space asked for can be more
    // than the one file copied here.
    const int64_t needed = GetLargeWaveFileSize(source);
    const int64_t freeBytes = DiskFreeBytes(target);
    // Used in the messages alone. A target without a leading "X:" is reported as drive C.
    char drive = (target.size() >= 2 && target[1] == ':') ? static_cast<char>(std::toupper(target[0])) : 'C';
    if (freeBytes < needed) {
        char text[600];
        // Known free space that is too small ends the copy. A negative value means the free space
        // could not be found out, and then the user decides whether to try.
        if (freeBytes >= 0) {
            std::snprintf(text, sizeof text, LoadResString(21407), drive, WithThousands(freeBytes).c_str(),
                          WithThousands(needed).c_str());
            TwoChoiceRequester(text, 120, 21368, nullptr, 0);
            return 0;
        }
        std::snprintf(text, sizeof text, LoadResString(21446), drive, WithThousands(needed).c_str());
        if (!TwoChoiceRequester(text, 21247, 21368, nullptr, 0)) return 0;
    }
    MmioHandle in = OpenWaveFile(source, MMIO_READ, 0);
    if (!in) return 0;
    const std::string temp = target + ".qtmp";
    MmioHandle out = OpenWaveFile(temp, MMIO_CREATE | MMIO_READWRITE, 0);
    if (!out) {
        CloseWaveFile(in);
        return 0;
    }
    // Seeking to the end yields the size. The seek back is needed because the loop reads on from
    // the current position.
    const int64_t size = MmioSeek(in, 0, 2);
    MmioSeek(in, 0, 0);
    std::vector<char> buffer(2097152);
    // Progress is counted in units of 1024 bytes, which keeps sizes beyond 2 GB within the 32-bit
    // range.
    StartProgress(0, static_cast<int32_t>(size / 1024), 21371, 0, 0);
    bool ok = true;
    for (int64_t done = 0; done < size;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - done);
        if (ReadWaveFile(in, buffer.data(), n) != n) {
            ok = false;
            break;
        }
        // The target's name is passed instead of the temporary one, so the error message and
        // LastWriteFailure name the file the user knows.
        if (WriteWaveFile(out, buffer.data(), n, target, 1) != n) ok = false;
        done += n;
        SetProgress(static_cast<int32_t>(done / 1024), 1);
    }
    EndProgress();
    CloseWaveFile(in);
    CloseWaveFile(out);
    if (ok) ok = RenameWin(temp, target, true);
    // On failure the temporary file is removed and the source is still there. The messages of the
    // write and of the rename can both appear.
    if (!ok) {
        DeleteFileWin(temp);
        if (ask) {
            char text[1200];
            std::snprintf(text, sizeof text, "DOS-Error while renaming %s in %s !", source.c_str(), target.c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
        }
        return 0;
    }
    // The source goes only after the target is in place. The result -1 means success here, as in
    // RenameWaveFile, and 0 means failure.
    DeleteFileWin(source);
    return -1;
}
}  // namespace

// Returns -1 when done and 0 when refused or failed, so callers should test for zero. The question
// about an existing target appears when ask is set and quiet is not; otherwise the target is
// replaced without asking.
int RenameWaveFile(const std::string& source, const std::string& target, int ask, int quiet) {
    // Nothing to do counts as success: a missing source, or names that differ in case alone, which
    // are therefore not renamed.
    if (EqualsNoCase(source, target) || !FileExistsWin(source)) return -1;
    if (FileExistsWin(target)) {
        if (!quiet && ask) {
            char text[1200];
            std::snprintf(text, sizeof text, "DOS-Error while renaming\n%s in %s !\nReason: File  %s \nalready exists !",
                          source.c_str(), target.c_str(), target.c_str());
            if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) return 0;
        }
        // Clears the attribute so that it does not stand in the way of replacing the target.
        SetReadOnlyWin(target, false);
    }
    // The rename replaces an existing target in one step, so a failure leaves it intact.
    if (RenameWin(source, target, true)) return -1;
    // Reached when a plain rename is not possible, for instance because the two names lie on
    // different drives.
    return CopyForRename(source, target, ask);
}

// Success is a result equal to length. Otherwise it is -1 for a refused length or a failed change,
// 0 when the file cannot be opened, or the length actually found. Lengths of 2 GB and more are
// refused before the file is touched.
int64_t SetFileLength(MmioHandle* slot, int64_t length, const std::string& name, int show) {
    if (length >= 0x80000000LL || length < 0) return -1;
    // The caller's handle is closed because the length is changed through a separate File. The
    // slot is filled again further down and stays null if the work fails before that, so copies of
    // the old handle are invalid in either case.
    if (slot && *slot) {
        CloseWaveFile(*slot);
        *slot = nullptr;
    }
    File f;
    if (!f.Open(ToLocalPath(name), OpenMode::ReadWrite)) {
        if (show) {
            char text[800];
            std::snprintf(text, sizeof text, "Can't open File\n %s\n", name.c_str());
            ShowMessage(text, MB_OK | MB_ICONSTOP);
        }
        return 0;
    }
    const int64_t current = f.Size();
    bool ok = true;
    // Shrinking, and growing by up to 16 MB, is done in one call. Going from 10 MB to 40 MB takes
    // the other branch with the steps 18, 26, 34 and 40 MB.
    if (length < 16777216 || length - current <= 16777216) {
        ok = f.SetSize(length);
    } else {
        // Grow in 8 MB steps so that the user interface can stay responsive.
        for (int64_t at = current; at < length && ok;) {
            at = std::min<int64_t>(at + 8388608, length);
            ok = f.SetSize(at);
            const char zero = 0;
            // Writing the last byte of each step tests that the file really takes data there. The
            // byte lies in the newly added part, so it overwrites no existing data.
            if (ok) ok = f.WriteAt(at - 1, &zero, 1) == 1;
            // A zero answer ends the growth early without marking an error. With a slot, the
            // length check after reopening then finds the shorter file and returns its real
            // length.
            if (!KeepRunningPoll()) break;
        }
    }
    f.Close();
    if (!ok) return -1;
    if (!slot) return length;
    *slot = OpenWaveFile(name, MMIO_READWRITE, 0);
    if (!*slot) return -1;
    MmioSeek(*slot, 0, 0);
    // Measured on the reopened handle, which is left at the end of the file. Callers that go on
    // reading or writing must seek first.
    const int64_t found = MmioSeek(*slot, 0, 2);
    if (found != length) {
        if (show) {
            char text[1200];
            std::snprintf(text, sizeof text, "DOS-Error: Length of file\n%s \ncan't be changed! \nRequested: %ld Current: %ld\n",
                          name.c_str(), static_cast<long>(length), static_cast<long>(found));
            ShowMessage(text, MB_OK | MB_ICONSTOP);
        }
        return found;
    }
    return length;
}

// Adds "name.W01", "name.W02" and so on to a .wav file and stops at the first one missing or
// empty, so a gap hides later parts. Names with another extension give their own size alone, and a
// missing main file gives 0.
int64_t GetLargeWaveFileSize(const std::string& name) {
    int64_t total = FileSizeWin(name);
    if (total < 0) return 0;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || !EqualsNoCase(name.substr(dot), ".wav")) return total;
    for (int i = 1; i < kLargeWaveParts; ++i) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".W%02d", i);
        const int64_t s = FileSizeWin(name.substr(0, dot) + ext);
        if (s <= 0) break;
        total += s;
    }
    return total;
}

// ---------------------------------------------------------------------------
// Continuation files

std::string ContinuationFileName(const std::string& mainName, int index) {
    const size_t dot = mainName.find_last_of('.');
    const size_t slash = mainName.find_last_of("\\/");
    // A dot counts as the start of an extension only behind the last slash. "C:\a.b\take" has
    // none, so its first continuation file is "C:\a.b\take.W01".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExt ? mainName.substr(0, dot) : mainName;
    const std::string ext = hasExt ? mainName.substr(dot) : "";
    char suffix[32];
    // Main files ending in .WA0 and .WA1 keep their last digit in the continuation names, so two
    // such files with one stem do not collide: part 2 of "take.WA1" is "take.W21", that of
    // "take.WA0" is "take.W20".
    if (EqualsNoCase(ext, ".WA0"))
        std::snprintf(suffix, sizeof suffix, ".W%01d0", index);
    else if (EqualsNoCase(ext, ".WA1"))
        std::snprintf(suffix, sizeof suffix, ".W%01d1", index);
    else
        std::snprintf(suffix, sizeof suffix, ".W%02d", index);
    return base + suffix;
}

namespace {
// Tells whether the sample is a RIFF file accessed without a reader. Samples for which this is
// false have no parts to manage, and the functions below that ask it report success for them
// without doing anything.
bool HasMaintainedHeader(SampleInfo* si) { return (si->si_Flags & SF_RIFF) && !(si->si_Flags & SF_READER); }

// The names of the parts are derived from the current main name and the stored suffix. Changing
// se_FileName therefore changes where the parts are looked for.
std::string PartName(SampleExtension* se, int i) {
    if (i == 0) return se->se_FileName;
    std::string n = se->se_FileName;
    const size_t dot = n.find_last_of('.');
    if (dot != std::string::npos) n.resize(dot);
    return n + "." + se->se_LargeWave[i].lw_Suffix;
}

// The handle of the main file lives in se_File, not in entry 0 of the table. The reference lets
// callers store a newly opened handle in the right place.
MmioHandle& PartHandle(SampleExtension* se, int i) { return i == 0 ? se->se_File : se->se_LargeWave[i].lw_File; }

// Runs a header function on a part's own chunk records.
template <class F>
int WithPartChunks(SampleExtension* se, int i, F fn) {
    // The header functions work on the chunk records of the extension, so those of the part are
    // swapped in, stored back with fn's changes, and the main file's restored. The data offset is
    // restored too, so fn must copy it out if the caller needs the part's own value.
    RiffChunk saved[3] = {se->se_RiffChunk, se->se_FmtChunk, se->se_DataChunk};
    const int64_t savedOffset = se->se_DataOffset;
    LargeWaveEntry& e = se->se_LargeWave[i];
    se->se_RiffChunk = e.lw_Chunks[0];
    se->se_FmtChunk = e.lw_Chunks[1];
    se->se_DataChunk = e.lw_Chunks[2];
    int r = fn();
    e.lw_Chunks[0] = se->se_RiffChunk;
    e.lw_Chunks[1] = se->se_FmtChunk;
    e.lw_Chunks[2] = se->se_DataChunk;
    se->se_RiffChunk = saved[0];
    se->se_FmtChunk = saved[1];
    se->se_DataChunk = saved[2];
    se->se_DataOffset = savedOffset;
    return r;
}
}  // namespace

// Walks the parts in order, opening or making those without a handle, until one covers the byte
// position in the sample data. Returns 1 when covered or when no parts are needed, and 0 when a
// part cannot be opened or the table is full. Parts opened before a failure stay open.
int EnsureContinuationFiles(SampleInfo* si, int64_t position, int create, int presize) {
    if (!si || !si->si_Extension) return 0;
    if (!HasMaintainedHeader(si)) return 1;
    if (position < LargeWaveSplitSize) return 1;
    SampleExtension* se = si->si_Extension;
    if (se->LargeWaveCount < 1) {
        se->LargeWaveCount = 1;
        se->se_LargeWave[0].lw_Start = 0;
        if (se->se_LargeWave[0].lw_End <= 0) se->se_LargeWave[0].lw_End = LargeWaveSplitSize;
    }
    int64_t prevEnd = se->se_LargeWave[0].lw_End;
    for (int i = 1;; ++i) {
        if (i >= kLargeWaveParts) return 0;
        LargeWaveEntry& e = se->se_LargeWave[i];
        // Two cases meet here: a part not yet in the table, which first gets its range and suffix,
        // and a known part whose handle is missing.
        if (i >= se->LargeWaveCount || !e.lw_File) {
            if (i >= se->LargeWaveCount) {
                // An entry that already has a range keeps its length and is moved to begin where
                // the previous part ends. An unused one gets LargeWaveSplitSize.
                const int64_t span = (e.lw_End != e.lw_Start) ? e.lw_End - e.lw_Start : LargeWaveSplitSize;
                se->LargeWaveCount = i + 1;
                e.lw_Start = prevEnd;
                e.lw_End = e.lw_Start + span;
                std::string name = ContinuationFileName(se->se_FileName, i);
                const size_t dot = name.find_last_of('.');
                std::snprintf(e.lw_Suffix, sizeof e.lw_Suffix, "%s", name.substr(dot + 1).c_str());
            }
            const std::string name = PartName(se, i);
            MmioHandle h = OpenWaveFile(name, create ? (MMIO_CREATE | MMIO_READWRITE) : MMIO_READWRITE, 0);
            if (!h && create) h = OpenWaveFile(name, MMIO_CREATE | MMIO_READWRITE, 0);
            if (!h) {
                // The count falls back to the parts before this one, so the table does not list a
                // part that has no file behind it.
                se->LargeWaveCount = i;
                return 0;
            }
            e.lw_File = h;
            int64_t partOffset = 0;
            int ok = WithPartChunks(se, i, [&] {
                int r;
                if (create) {
                    r = WriteWaveHeader(si, h);
                } else {
                    r = ReadWaveHeader(si, h, 0);
                    // An existing part without a readable header gets a new one, written from its
                    // start.
                    if (!r) {
                        MmioSeek(h, 0, 0);
                        r = WriteWaveHeader(si, h);
                    }
                }
                // Copied out here because WithPartChunks puts the main file's offset back on
                // return.
                partOffset = se->se_DataOffset;
                return r;
            });
            (void)ok;
            const int64_t span = e.lw_End - e.lw_Start;
            if (create && presize) {
                // The part's header plus its share of the data. For a position 1000 bytes into the
                // part and a 44-byte header this gives 1044, while a part that the position lies
                // beyond gets its whole span.
                const int64_t want = partOffset + std::min(position - e.lw_Start, span);
                MmioHandle* slot = &e.lw_File;
                // SetFileLength closes the handle and opens another one in the slot. From here on
                // e.lw_File is the valid handle and h is stale.
                if (SetFileLength(slot, want, name, 0) != want) return 0;
            }
            // Leaves a newly made part at the place where the data for this position belongs.
            if (create && e.lw_File) MmioSeek(e.lw_File, partOffset + std::max<int64_t>(0, position - e.lw_Start), 0);
            // Marks the sample as having continuation files. SetLargeWaveLength clears the bit
            // again when the main file alone remains.
            si->si_Flags |= 0x4000;
            if (span < LargeWaveSplitSize) e.lw_End = e.lw_Start + LargeWaveSplitSize;
        }
        // The end of a part is exclusive: a position equal to lw_End belongs to the next part,
        // which the loop then opens or makes.
        if (position < e.lw_End) return 1;
        prevEnd = e.lw_End;
    }
}

// Starts the table anew with the main file as part 0 and lets EnsureContinuationFiles add the rest
// up to position. The end of part 0 is kept if one is already set.
int InitLargeWave(SampleInfo* si, int64_t position, int create, int presize) {
    if (!si || !si->si_Extension) return 0;
    if (!HasMaintainedHeader(si)) return 1;
    SampleExtension* se = si->si_Extension;
    se->LargeWaveCount = 1;
    LargeWaveEntry& e0 = se->se_LargeWave[0];
    e0.lw_Start = 0;
    if (e0.lw_End <= 0) e0.lw_End = LargeWaveSplitSize;
    const std::string name = se->se_FileName;
    const size_t dot = name.find_last_of('.');
    std::snprintf(e0.lw_Suffix, sizeof e0.lw_Suffix, "%s", dot == std::string::npos ? "WAV" : name.substr(dot + 1).c_str());
    return EnsureContinuationFiles(si, position, create, presize);
}

void CloseContinuationFiles(SampleInfo* si) {
    if (!si || !si->si_Extension) return;
    // Flushed while the handles are still open, so that cached data can still reach the parts.
    FlushCache(si);
    SampleExtension* se = si->si_Extension;
    for (int i = 1; i < kLargeWaveParts; ++i) {
        if (se->se_LargeWave[i].lw_File) CloseWaveFile(se->se_LargeWave[i].lw_File);
        se->se_LargeWave[i].lw_File = nullptr;
    }
    // With a count of 0 the data functions treat the sample as a single file until InitLargeWave
    // builds the table again. Ranges and suffixes stay in the entries, and the main file's handle
    // is not touched.
    se->LargeWaveCount = 0;
}

// Renames the parts alone, not the main file. se_FileName must already hold the new name, because
// InitLargeWave looks for the parts under it at the end.
int RenameContinuationFiles(SampleInfo* si, const std::string& oldBase, const std::string& newBase) {
    if (!si || !si->si_Extension) return 0;
    SampleExtension* se = si->si_Extension;
    if (!HasMaintainedHeader(si) || se->LargeWaveCount <= 1) return 1;
    const int parts = se->LargeWaveCount;
    std::vector<std::string> suffixes;
    // Copied, like the count, before closing, since CloseContinuationFiles sets the count to 0.
    for (int i = 1; i < parts; ++i) suffixes.push_back(se->se_LargeWave[i].lw_Suffix);
    CloseContinuationFiles(si);
    int ok = 1;
    auto stem = [](const std::string& b) {
        const size_t dot = b.find_last_of('.');
        const size_t slash = b.find_last_of("\\/");
        return (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? b.substr(0, dot) : b;
    };
    // A part that cannot be renamed does not stop the others; it makes the final result 0.
    for (const std::string& suf : suffixes)
        if (!RenameWaveFile(stem(oldBase) + "." + suf, stem(newBase) + "." + suf, 1, 1)) ok = 0;
    // This byte length decides how many parts are opened again. With 16 bits it is twice si_Size;
    // si_Bits serves when the format carries no bit depth.
    const int64_t bytes = static_cast<int64_t>(se->se_Format.wBitsPerSample ? se->se_Format.wBitsPerSample : si->si_Bits) / 8 * si->si_Size;
    if (!InitLargeWave(si, bytes, 0, 0)) ok = 0;
    return ok;
}

// Cuts or extends the set of files to length bytes of sample data. The part holding the new end is
// resized, parts beyond it are deleted, and missing ones are made at the end. The table must have
// been set up before, or the result is 0.
int SetLargeWaveLength(SampleInfo* si, int64_t length) {
    if (!si) return 0;
    if (!HasMaintainedHeader(si)) return 1;
    SampleExtension* se = si->si_Extension;
    if (!se || se->LargeWaveCount <= 0) return 0;
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    // Taken once, because LargeWaveCount falls while parts are deleted and the loop must still
    // visit them all.
    const int count = se->LargeWaveCount;
    for (int i = 0; i < count; ++i) {
        LargeWaveEntry& e = se->se_LargeWave[i];
        const std::string name = PartName(se, i);
        int64_t offset = se->se_DataOffset;
        if (i > 0) offset = e.lw_Chunks[2].dwDataOffset ? e.lw_Chunks[2].dwDataOffset : se->se_DataOffset;
        // A part that starts exactly at length also comes here and is cut down to its header
        // instead of being deleted. With length 1000 bytes behind the start and a 44-byte header,
        // the file becomes 1044 bytes long.
        if (e.lw_Start <= length && length < e.lw_End) {
            const int64_t want = offset + length - e.lw_Start;
            if (SetFileLength(&PartHandle(se, i), want, name, 1) != want) return 0;
        } else if (e.lw_Start > length) {
            if (e.lw_File) CloseWaveFile(e.lw_File);
            e.lw_File = nullptr;
            FlushCache(si);
            DeleteWaveFile(name, 0);
            // Clears the range as well, so that a part made later in this place starts with the
            // default span.
            e = LargeWaveEntry{};
            se->LargeWaveCount--;
            if (se->LargeWaveCount <= 1) {
                si->si_Flags &= ~0x4000u;
                const int64_t want = se->se_DataOffset + length;
                if (SetFileLength(&se->se_File, want, se->se_FileName, 1) != want) return 0;
            }
        } else if (i == count - 1 && PartHandle(se, i)) {
            const int64_t size = FileSizeWin(name) - offset;
            // The new end lies at or behind the last part. If its file is not yet full, it is
            // filled up to the split size before further parts follow it.
            if (std::min(size, e.lw_End - e.lw_Start) < LargeWaveSplitSize) {
                const int64_t want = offset + std::min(length - e.lw_Start, LargeWaveSplitSize);
                if (SetFileLength(&PartHandle(se, i), want, name, 1) != want) return 0;
            }
        }
    }
    // What still lies beyond the last part is covered by new files made at their final length.
    if (se->LargeWaveCount > 0 && length > se->se_LargeWave[se->LargeWaveCount - 1].lw_End)
        return EnsureContinuationFiles(si, length, 1, 1);
    return 1;
}

// FinishSampleFile works on the main file's fields, so each part takes their place in turn with
// its name, handle, chunk records and offset, and the main file's values are put back at the end.
// Nothing in the loop may return early, or the sample would go on pointing at a part.
int UpdateContinuationHeaders(SampleInfo* si, ProjektInfo* pi) {
    if (!si || !si->si_Extension) return 0;
    if (!HasMaintainedHeader(si)) return 1;
    SampleExtension* se = si->si_Extension;
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    if (se->LargeWaveCount <= 1) return 1;
    char savedName[260];
    std::memcpy(savedName, se->se_FileName, sizeof savedName);
    MmioHandle savedHandle = se->se_File;
    const int64_t savedOffset = se->se_DataOffset;
    const int64_t dataBytes = static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size;
    for (int i = 1; i < se->LargeWaveCount; ++i) {
        LargeWaveEntry& e = se->se_LargeWave[i];
        // Parts that begin behind the end of the data keep the header they have.
        if (e.lw_Start >= dataBytes) break;
        std::snprintf(se->se_FileName, sizeof se->se_FileName, "%s", PartName(se, i).c_str());
        se->se_File = e.lw_File;
        WithPartChunks(se, i, [&] {
            // WithPartChunks swaps the chunk records but not the offset, so the part's own is set
            // here.
            se->se_DataOffset = se->se_DataChunk.dwDataOffset;
            // Each header gets the byte count of its own file. With data for two and a half spans,
            // part 1 gets a full span and part 2 half of one.
            return FinishSampleFile(si, pi, std::min(dataBytes - e.lw_Start, e.lw_End - e.lw_Start), i);
        });
    }
    std::memcpy(se->se_FileName, savedName, sizeof savedName);
    se->se_File = savedHandle;
    se->se_DataOffset = savedOffset;
    return 1;
}

// Turns a position in the whole data into a part index and a position inside that part, and
// shortens *length to what the part still holds. If no part covers the position the result is 0 as
// for the main file, with *position unchanged.
int LargeWaveIndexOf(SampleInfo* si, int64_t* position, int64_t* length) {
    if (!si || !si->si_Extension) return 0;
    SampleExtension* se = si->si_Extension;
    for (int i = 0; i < se->LargeWaveCount; ++i) {
        LargeWaveEntry& e = se->se_LargeWave[i];
        if (e.lw_Start <= *position && *position < e.lw_End) {
            // Done before the position is made relative, since lw_End counts from the start of the
            // whole data.
            if (length) *length = std::min(*length, e.lw_End - *position);
            *position -= e.lw_Start;
            return i;
        }
    }
    return 0;
}

// Finds the part that holds position, opens it if needed and returns its handle placed on that
// byte. *left is the distance to the end of the part's range, which callers use to split an
// access. The handle stays owned by the sample, so callers must not close it.
MmioHandle LargeWave_GetHandle(SampleInfo* si, int64_t position, int64_t* left, int create, std::string* name) {
    if (!si || !si->si_Extension) return nullptr;
    SampleExtension* se = si->si_Extension;
    // The first pass searches the known parts. If the position lies behind them and create is set,
    // the missing parts are made and the second pass finds the new one.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < se->LargeWaveCount; ++i) {
            LargeWaveEntry& e = se->se_LargeWave[i];
            if (e.lw_Start <= position && position < e.lw_End) {
                MmioHandle& h = PartHandle(se, i);
                const std::string partName = PartName(se, i);
                if (!h) h = OpenWaveFile(partName, MMIO_READWRITE, 0);
                if (!h) return nullptr;
                const int64_t offset = i == 0 ? se->se_DataOffset : e.lw_Chunks[2].dwDataOffset;
                const int64_t want = offset + position - e.lw_Start;
                const int64_t got = MmioSeek(h, want, 0);
                // A seek that misses is logged with both positions, and the handle is still
                // returned.
                if (got != want) {
                    char text[600];
                    std::snprintf(text, sizeof text, "LargeWave_GetHandle seek failed  SeekPos: %ld  ResultPos: %ld  File: %s %s",
                                  static_cast<long>(want), static_cast<long>(got), se->se_FileName, e.lw_Suffix);
                    WriteCrashLog(text, true);
                }
                if (left) *left = e.lw_End - position;
                if (name) *name = partName;
                return h;
            }
        }
        const int n = se->LargeWaveCount;
        if (pass == 1 || !create || (n > 0 && position < se->se_LargeWave[n - 1].lw_End)) break;
        if (!EnsureContinuationFiles(si, position, 1, 0)) return nullptr;
        create = 0;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sample data access

int64_t ReadSampleData(SampleInfo* si, void* buffer, int64_t position, int64_t count, int show, int direct) {
    (void)show;
    SampleExtension* se = si->si_Extension;
    const int64_t dataLength = static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size;
    if (position + count > dataLength) {
        // The whole buffer is zeroed first, so whatever lies past the data reads as silence. With
        // 1000 bytes of data, 300 asked at 900 gives 100 bytes of sound, 200 zeros and the result
        // 100.
        std::memset(buffer, 0, static_cast<size_t>(count));
        count = std::max<int64_t>(0, dataLength - position);
        if (count == 0) return 0;
    }
    // A reader-based sample that has lost (or never had) its reader gets one now;
    // without one its data read as silence.
    if ((si->si_Flags & SF_READER) && !se->se_Reader && !direct) {
        if (auto attach = GetSampleFileHooks().attachSampleReader) attach(nullptr, si, se->se_FileName);
    }
    if ((si->si_Flags & SF_READER) && se->se_Reader && !direct) {
        // The reader is addressed by frame. With 2-byte elements in stereo a frame has 4 bytes, so
        // byte 4000 is frame 1000. The lower limit of 1 prevents a division by zero.
        const int32_t frameBytes = std::max(1, si->si_ElementBytes) * std::max(1, si->si_Channels);
        // Held for the whole read, because another thread may be using the same reader.
        std::lock_guard<std::mutex> turn(ReaderAccess(se->se_Reader));
        return se->se_Reader->ReadFrames(position / frameBytes, buffer, count);
    }
    if ((si->si_Flags & SF_READER) && !se->se_Reader) {
        std::memset(buffer, 0, static_cast<size_t>(count));
        return count;
    }
    if (se->LargeWaveCount > 0) {
        int64_t left = 0;
        std::string name;
        MmioHandle h = LargeWave_GetHandle(si, position, &left, 0, &name);
        if (!h) return -1;
        if (left >= count) return ReadWaveFile(h, buffer, count);
        // The request crosses the end of a part: the first piece runs up to the border and the
        // rest comes from the next part. The rest is read in one piece, so a request may touch two
        // parts at most.
        if (ReadWaveFile(h, buffer, left) != left) return -1;
        MmioHandle h2 = LargeWave_GetHandle(si, position + left, nullptr, 0, &name);
        if (!h2) return -1;
        if (ReadWaveFile(h2, static_cast<char*>(buffer) + left, count - left) != count - left) return -1;
        return count;
    }
    // The main file is opened on first use, for reading alone when the track is marked read-only.
    if (!se->se_File) se->se_File = OpenWaveFile(se->se_FileName, (si->si_TrackFlags & TF_READONLY) ? MMIO_READ : MMIO_READWRITE, 0);
    if (!se->se_File) return -1;
    MmioSeek(se->se_File, se->se_DataOffset + position, 0);
    return ReadWaveFile(se->se_File, buffer, count);
}

// Tells where the data lies on disk without reading or opening anything. True only for a sample in
// one file that is already open, with no reader and no parts. *count is cut to the data's end and
// may have changed even when the result is false.
bool SampleDataFileRange(SampleInfo* si, int64_t position, int64_t* count, MmioHandle* file, int64_t* offset) {
    SampleExtension* se = si ? si->si_Extension : nullptr;
    if (!se || position < 0 || (si->si_Flags & SF_READER) || se->se_Reader || se->LargeWaveCount > 0 || !se->se_File)
        return false;
    *count = std::min(*count, static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size - position);
    if (*count <= 0) return false;
    *file = se->se_File;
    *offset = se->se_DataOffset + position;
    return true;
}

// Gives the stretch of file behind a position, for samples with and without a reader. *count is in
// the bytes ReadSampleData would deliver and *fileBytes in bytes on disk: 100 frames of 8 bytes
// stored as 6 give 800 and 600. *reader is set only when the data comes through a reader.
bool SampleDataReadAheadRange(SampleInfo* si, int64_t position, int64_t* count, MmioHandle* file, int64_t* offset,
                              int64_t* fileBytes, AudioReader** reader) {
    *reader = nullptr;
    SampleExtension* se = si ? si->si_Extension : nullptr;
    if (!se || position < 0) return false;
    if (!(si->si_Flags & SF_READER) || !se->se_Reader) {
        if (!SampleDataFileRange(si, position, count, file, offset)) return false;
        *fileBytes = *count;
        return true;
    }
    // As ReadSampleData reads it through the reader: whole frames from a frame, within
    // the sample's length and the frames the file holds.
    RawReaderLayout raw;
    const int64_t frameBytes = static_cast<int64_t>(std::max(1, si->si_ElementBytes)) * std::max(1, si->si_Channels);
    // The raw layout is usable only if its frame has the size computed for the sample and the
    // position falls on a frame border. Otherwise the answer is false.
    if (si->si_Channels < 1 || si->si_Channels > 2 || !se->se_Reader->RawLayout(&raw) || raw.frameBytes != frameBytes ||
        position % frameBytes != 0)
        return false;
    const int64_t frame = position / frameBytes;
    const int64_t dataLength = static_cast<int64_t>(si->si_FileElementBytes) * si->si_Size;
    // The smallest of the request, the sample's remaining data and the reader's remaining frames.
    // The division drops a partial frame: 1003 bytes at 8 per frame are 125 frames.
    const int64_t frames = std::min(std::min(*count, dataLength - position) / frameBytes, raw.frames - frame);
    if (frames <= 0) return false;
    *count = frames * frameBytes;
    *file = raw.file;
    *offset = raw.dataOffset + frame * raw.fileFrameBytes;
    *fileBytes = frames * raw.fileFrameBytes;
    *reader = se->se_Reader;
    return true;
}

// Writes through a writable reader, else into the parts, else into the single file. Unlike
// reading, the count is not cut to the sample's length, so writing can reach beyond it and make
// new parts.
int64_t WriteSampleData(SampleInfo* si, const void* buffer, int64_t position, int64_t count, int show) {
    PageAccess pa(1);
    if (pa.Failed()) return -1;
    SampleExtension* se = si->si_Extension;
    se->se_LastWriteSaved = 0;  // the file changes: its header is written on release
    if (se->se_Reader && !se->se_Reader->IsReadOnly()) {
        const int32_t frame = std::max(1, si->si_Channels) * std::max(1, si->si_FileElementBytes);
        int64_t written = 0;
        {
            std::lock_guard<std::mutex> turn(ReaderAccess(se->se_Reader));
            written = se->se_Reader->WriteFrames(position / frame, buffer, count / frame);
        }
        if (written != count && !g_24BitLogged.exchange(true)) {
            char text[600];
            std::snprintf(text, sizeof text, "24Bit Writing - Bytes to write: %d  written: %d  BytePosWhithoutOffset: %d - %s",
                          static_cast<int>(count), static_cast<int>(written), static_cast<int>(position), se->se_FileName);
            WriteCrashLog(text, true);
        }
        return written;
    }
    if (se->LargeWaveCount > 0) {
        int64_t left = 0;
        std::string name;
        // With create set, a position behind the last part makes the missing continuation files
        // instead of failing.
        MmioHandle h = LargeWave_GetHandle(si, position, &left, 1, &name);
        if (!h) return -1;
        if (left >= count) return WriteWaveFile(h, buffer, count, name, show);
        if (WriteWaveFile(h, buffer, left, name, show) != left) return -1;
        MmioHandle h2 = LargeWave_GetHandle(si, position + left, nullptr, 1, &name);
        if (!h2) return -1;
        if (WriteWaveFile(h2, static_cast<const char*>(buffer) + left, count - left, name, show) != count - left) return -1;
        return count;
    }
    // A single file is not opened here; MovePosition does so before it calls this.
    if (!se->se_File) return -1;
    MmioSeek(se->se_File, se->se_DataOffset + position, 0);
    return WriteWaveFile(se->se_File, buffer, count, se->se_FileName, show);
}

// The common path of ReadPosition and WritePosition: mode 2 writes, any other value reads. It
// makes sure a file is open and returns 1 when exactly count bytes were moved.
int MovePosition(SampleInfo* si, void* buffer, int64_t count, int64_t position, int mode) {
    if (!si) {
        InternalFailure("No SampleInfo in ReadPosition", "PRIM", __LINE__, 0);
        return 0;
    }
    // Samples held in memory have no file to move data from. The call is reported and answered
    // with 1, and the buffer stays untouched.
    if ((si->si_Flags & 0xF) == SF_RAM || ((si->si_Flags & 0x2) == 0 && !si->si_Extension)) {
        InternalFailure("SI is MEM_RAM  MovePosition", "PRIM", __LINE__, 0);
        return 1;
    }
    SampleExtension* se = si->si_Extension;
    if (!se) {
        InternalFailure("No SI-Extension in MovePosition", "PRIM", __LINE__, 0);
        return 0;
    }
    // A peak file is open only while its pages are read or written: a play of many
    // sources keeps one descriptor a source, not two. The page lock keeps its handle
    // from being closed under another thread's access.
    const bool peakFile = si->si_PeakLevel == 1 && !se->se_Reader && se->LargeWaveCount == 0 && !(si->si_Flags & SF_READER);
    PageAccess pa(peakFile ? 1 : 0);
    if (peakFile && pa.Failed()) return 0;
    if (!se->se_File && !se->se_Reader && se->LargeWaveCount == 0 && !(si->si_Flags & SF_READER)) {
        se->se_File = OpenWaveFile(se->se_FileName, (si->si_TrackFlags & TF_READONLY) ? MMIO_READ : MMIO_READWRITE, 0);
        if (!se->se_File) {
            InternalFailure("No FilePointer in MovePosition", "PRIM", __LINE__, 0);
            return 0;
        }
    }
    // Bit 4 is set below after a failed transfer, so later failures on the same sample open no
    // further message boxes.
    const int show = (si->si_TrackFlags2 & (4 | 8)) ? 0 : 1;
    int64_t done;
    if (mode == 2) {
        done = WriteSampleData(si, buffer, position, count, show);
        se->se_LastWriteSaved = 0;
    } else {
        done = ReadSampleData(si, buffer, position, count, show, 0);
    }
    // Closed after a failed transfer too, still under the page lock, so the next access opens the
    // file again.
    if (peakFile && se->se_File) {
        CloseWaveFile(se->se_File);
        se->se_File = nullptr;
    }
    if (done != count) {
        si->si_TrackFlags2 |= 4;
        return 0;
    }
    return 1;
}

// Reads past the end of the sample as zeros. A range that starts at or behind the end gives 0 with
// a zeroed buffer; one that crosses it is shortened and can still succeed. A null sample is passed
// on for MovePosition to report.
int ReadPosition(SampleInfo* si, void* buffer, int64_t count, int64_t position) {
    if (si) {
        const int64_t end = static_cast<int64_t>(std::max(1, si->si_Channels)) * si->si_FileElementBytes * si->si_Size;
        if (position + count > end) {
            std::memset(buffer, 0, static_cast<size_t>(count));
            if (position >= end) return 0;
            count = end - position;
        }
    }
    return MovePosition(si, buffer, count, position, 1);
}

int WritePosition(SampleInfo* si, const void* buffer, int64_t count, int64_t position) {
    if (!si) return 0;
    // Dropping const is harmless here, because mode 2 hands the buffer to WriteSampleData, which
    // takes it as const.
    return MovePosition(si, const_cast<void*>(buffer), count, position, 2);
}

// Picks one of 64 fixed locks from the reader's address, so readers need no registration or
// cleanup. Address 0x1230 shifted by 4 is 291, which gives lock 35; readers 1024 bytes apart share
// a lock. A thread holding one reader's lock must therefore not take another's, since both may be
// the same non-recursive mutex.
std::mutex& ReaderAccess(const AudioReader* reader) {
    static std::mutex locks[64];
    return locks[(reinterpret_cast<uintptr_t>(reader) >> 4) % 64];
}
