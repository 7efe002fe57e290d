// Saving project files: virtual projects, hard-disk and RAM wave projects and
// object files. Every save writes a temporary file beside the target and renames it
// over the old file only when the whole file was written.
#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "storage/project/WaveColors.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "platform/os/system/System.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectChunks.h"

namespace {
// True when the file holds a RIFF form (every project file does), or is empty.
bool HoldsRiffOrNothing(const std::string& path) {
    plat::os::File file;
    if (!file.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return false;
    char magic[4] = {};
    const int64_t n = file.Read(magic, 4);
    return n == 0 || (n == 4 && std::memcmp(magic, "RIFF", 4) == 0);
}
}  // namespace

int BeginSaveFile(SaveFile* f, const std::string& path) {
    // A symbolic link stays a link: the save replaces the file it names, when that is
    // a project file; a link to anything else (a user's other file) is left alone.
    f->path = plat::os::ReplaceTargetWin(path);
    struct stat st{};
    const std::string local = plat::os::LocalFormOf(path);
    if (::lstat(local.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && plat::os::PathExists(f->path) &&
        !HoldsRiffOrNothing(f->path)) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Can't save the file:\n%s\n\nIt is a symbolic link to a file that is not a project; it was left as it is.",
                      path.c_str());
        ShowMessage(text, MB_OK | MB_ICONSTOP);
        return 0;
    }
    f->temp = f->path + ".$sv";
    // The temporary is made anew, never through a link of that name.
    f->h = OpenWaveFile(f->temp, MMIO_CREATE | MMIO_READWRITE | plat::os::MMIO_SIDEFILE, 0);
    if (!f->h) {
        const int openError = errno;
        char text[1024];
        // Descriptors used up say so: the folder's write access is not the matter.
        if (openError == EMFILE || openError == ENFILE)
            std::snprintf(text, sizeof text, "Can't create the file:\n%s\n\nThe program has no file descriptor left (%s). %s.",
                          path.c_str(), std::strerror(openError), plat::os::OpenFileLimitSentence().c_str());
        else
            std::snprintf(text, sizeof text,
                          ResText(393, "Can't create the file:\n%s\n\nPlease check write access for this directory.").c_str(),
                          path.c_str());
        ShowMessage(text, MB_OK | MB_ICONSTOP);
        return 0;
    }
    return 1;
}

namespace {
// True when the two files hold the same bytes (but for the 4 bytes at `except`).
bool SameBytes(const std::string& a, const std::string& b, int64_t except) {
    const int64_t size = plat::os::FileSizeWin(a);
    if (size < 0 || size != plat::os::FileSizeWin(b)) return false;
    std::ifstream fa(plat::os::ToLocalPath(a), std::ios::binary), fb(plat::os::ToLocalPath(b), std::ios::binary);
    if (!fa || !fb) return false;
    // On the heap, only while comparing: a thread-local buffer would cost every thread
    // of the program its pages at start.
    constexpr size_t kChunk = 1 << 16;
    const std::unique_ptr<char[]> buffers(new char[2 * kChunk]);
    char* const x = buffers.get();
    char* const y = x + kChunk;
    for (int64_t at = 0; at < size;) {
        const std::streamsize n = static_cast<std::streamsize>(std::min<int64_t>(size - at, static_cast<int64_t>(kChunk)));
        if (!fa.read(x, n) || !fb.read(y, n)) return false;
        for (int64_t i = std::max(at, except); except >= 0 && i < std::min(at + n, except + 4); ++i)
            y[i - at] = x[i - at];
        if (std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
        at += n;
    }
    return true;
}
}  // namespace

int EndSaveFile(SaveFile* f, int ok) {
    if (!f->h) return 0;
    // Every write counts, also those of parts whose absence does not stop a save: a
    // file with a failed write never replaces the old one. The new file is on disk
    // before the rename, and the rename is on disk before the save reports success.
    if (f->h->writeFailed) ok = 0;
    // A save that would write the bytes the file already holds (a wave project's
    // header closed unchanged) leaves the file alone: no sync, no rename.
    if (ok && SameBytes(f->temp, f->path, f->unchangedIfOnly)) {
        const bool closed = CloseWaveFile(f->h) == plat::os::MMSYSERR_NOERROR;
        f->h = nullptr;
        plat::os::DeleteFileWin(f->temp);
        return closed ? 1 : 0;
    }
    if (ok && plat::os::MmioFlush(f->h) != plat::os::MMSYSERR_NOERROR) ok = 0;
    if (CloseWaveFile(f->h) != plat::os::MMSYSERR_NOERROR) ok = 0;
    f->h = nullptr;
    if (ok && !plat::os::CopyModeWin(f->path, f->temp)) ok = 0;
    if (ok && !plat::os::RenameWin(f->temp, f->path, true)) ok = 0;
    if (ok) plat::os::SyncFolderOfWin(f->path);
    if (!ok) plat::os::DeleteFileWin(f->temp);
    return ok;
}

namespace {
int WriteVirtualProjectFile(ProjectWriter& w, ProjektInfo* pi, const std::string& path) {
    RiffChunk form;
    if (!CreateFormChunk(w, &form, ck::TRUV)) return 0;
    if (!WriteVipHeader(w, pi, ck::SVIP, path)) return 0;
    if (!WriteProjectInfo(w, pi)) return 0;
    if (!WriteMasterPart(w, pi, 1) || !WriteMasterEffectList(w, pi)) return 0;
    if (!WriteSurroundMasterPart(w, pi)) return 0;
    ChunkOwner project;
    project.place = ChunkPlace::Project;
    project.project = pi;
    if (!WriteInfoList(w, pi) || !WriteBroadcastBlock(w, pi)) return 0;
    if (!WriteRangeList(w, pi) || !WriteMarkerLists(w, pi) || !WriteViewList(w, pi)) return 0;
    if (!WriteForeignChunks(w, project, WritePoint::ProjectExtras)) return 0;
    ObjectFileIndex files;
    CollectObjectSources(pi, &files);
    if (!WriteFileList(w, pi, files)) return 0;
    if (!WriteMidiProjects(w, pi)) return 0;
    RiffChunk tracks;
    if (!CreateListChunk(w, &tracks, ck::trks)) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (!WriteTrack(w, pi, t, 1, &files)) return 0;
    if (!AscendChunk(w, &tracks)) return 0;
    return AscendChunk(w, &form);
}

int WriteWaveProjectFile(ProjectWriter& w, ProjektInfo* pi, bool ram) {
    if (!HeadOf<SampleInfo>(&pi->pi_TrackList)) return 0;
    RiffChunk form;
    if (!CreateFormChunk(w, &form, ck::TRUV)) return 0;
    if (!WriteWaveHeader824(w, pi, ram ? ck::SRAP : ck::SHDP)) return 0;
    ChunkOwner project;
    project.place = ChunkPlace::Project;
    project.project = pi;
    if (ram) {
        if (!WriteRamData(w, pi)) return 0;
    } else {
        WriteForeignChunks(w, project, WritePoint::WaveSource);
        w.failed = 0;
    }
    if (!WriteRangeList(w, pi) || !WriteMarkerLists(w, pi) || !WriteViewList(w, pi)) return 0;
    if (!WriteProjectInfo(w, pi)) return 0;
    if (!WriteForeignChunks(w, project, WritePoint::WaveMarkers)) return 0;
    // The colour waveform, the part tables and "bext" do not decide the save.
    WriteWaveColorChunks(w, pi);
    w.failed = 0;
    WriteForeignChunks(w, project, WritePoint::WaveExtras);
    w.failed = 0;
    if (!ram) {
        WriteLargeWaveTables(w, pi);
        w.failed = 0;
        WriteForeignChunks(w, project, WritePoint::WaveBext);
        w.failed = 0;
    }
    return AscendChunk(w, &form);
}
}  // namespace

ProjektInfo* SaveProjektFile(ProjektInfo* pi, const std::string& path, int force, int openMode) {
    (void)openMode;
    if (!pi) return nullptr;
    if (pi->pi_Flags & PF_ONEWAVEVIEW) force = 1;
    if (pi->pi_Kind == 1) {
        if (pi->pi_SampleFlags & SF_READER)
            force = 1;
        else if (!force && (pi->pi_Flags & PF_READONLY) && !(pi->pi_Flags & PF_SUBSTITUTE) &&
                 !(pi->pi_State & 0x8000000))
            return pi;  // a read-only hard-disk project: nothing to write
        if (pi->pi_SampleFlags & SF_MIDI) {
            if (pi->pi_Tempo == 0.0) pi->pi_Tempo = 120.0;
            LoadSaveHooks& hk = GetLoadSaveHooks();
            if (hk.exportMidi) hk.exportMidi(pi, path);
            pi->pi_Changed = 1;
            return pi;
        }
    }
    const bool ram = pi->pi_Kind == 1 && (pi->pi_SampleFlags & 0xF) == SF_RAM;
    if (pi->pi_Kind == 1 && !ram) WriteAllPagesForProjekt(pi);
    SaveFile f;
    if (!BeginSaveFile(&f, path)) return nullptr;
    ProjectWriter w;
    w.h = f.h;
    w.name = path;
    w.pi = pi;
    const int ok = pi->pi_Kind == 2 ? WriteVirtualProjectFile(w, pi, path) : WriteWaveProjectFile(w, pi, ram);
    // A wave project's header that differs from the file only by the time of this
    // save (the project closed unchanged) leaves the file as it is.
    if (pi->pi_Kind == 1) f.unchangedIfOnly = w.saveTimeAt;
    if (!EndSaveFile(&f, ok && !w.failed)) return nullptr;
    pi->pi_Changed = 1;
    if (pi->pi_Kind == 2) CheckWavesOutsideFolder(pi, 1);
    return pi;
}

int SaveObjectFile(ProjektInfo* pi, const std::string& path, const std::vector<PlayListEntry*>& objects) {
    if (!pi) return 0;
    SaveFile f;
    if (!BeginSaveFile(&f, path)) return 0;
    ProjectWriter w;
    w.h = f.h;
    w.name = path;
    w.pi = pi;
    ObjectFileIndex files;
    for (PlayListEntry* e : objects) CollectObjectSource(e, &files);
    RiffChunk form;
    int ok = CreateFormChunk(w, &form, ck::TRUV) && WriteVipHeader(w, pi, ck::SOBJ, path) &&
             WriteFileList(w, pi, files) && WriteObjectList(w, pi, nullptr, objects, &files) && AscendChunk(w, &form);
    return EndSaveFile(&f, ok && !w.failed);
}
