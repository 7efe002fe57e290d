// Mixer images: writing the mixing state as an "SMIX"/"TMIX" file, keeping it
// zlib-compressed in a snapshot or undo slot, and reading it back as a preset.
#include "storage/project/MixerImages.h"

#include <cstdio>

#include "engine/base/Messages.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "engine/memory/Memory.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectChunks.h"

namespace {
// Turns the mixing state of a project or of one track into a RIFF image and back, with the file as
// the working form even for images held in memory. Storing for a snapshot or undo slot writes the
// file first, then reads its bytes back and packs them into the slot. Recalling runs the other
// way: the slot is expanded into the file and the project loader reads it from there. A
// whole-mixer recall stores an undo image first, which moves the shared undo counter, so the slot
// to recall has to be picked before that.
std::string g_imageFolder;

// Writes the image into an open file.
int WriteMixerImage(ProjectWriter& w, ProjektInfo* pi, const std::string& path, int32_t slot, SampleInfo* track) {
    RiffChunk form;
    if (!CreateFormChunk(w, &form, ck::TRUV)) return 0;
    if (!WriteVipHeader(w, pi, track ? ck::TMIX : ck::SMIX, path)) return 0;
    if (!track) {
        if (!WriteProjectInfo(w, pi)) return 0;
        // Only a setup file saved with snapshots carries them; an image kept in a slot is written
        // without, so snapshots never nest inside each other.
        if (!WriteMasterPart(w, pi, slot == kSlotSetupWithSnapshots) || !WriteMasterEffectList(w, pi)) return 0;
    }
    RiffChunk tracks;
    if (!CreateListChunk(w, &tracks, ck::trks)) return 0;
    if (track) {
        // A track image skips the project information and master parts and holds a list of just
        // this one track.
        if (!WriteTrack(w, pi, track, 0, nullptr)) return 0;
    } else {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (!WriteTrack(w, pi, t, 0, nullptr)) return 0;
    }
    // The list is closed before the form around it, as RIFF nesting demands.
    if (!AscendChunk(w, &tracks)) return 0;
    return AscendChunk(w, &form);
}

// The size given back must be the one KeepImage allocated, so the pointer and both sizes are reset
// together. Flags and name stay.
void ClearSnapshot(MixerSnapshot* s) {
    if (s->ms_Image) MyGlobalFree(s->ms_Image, s->ms_CompressedSize, 18);
    s->ms_Image = nullptr;
    s->ms_CompressedSize = 0;
    s->ms_ExpandedSize = 0;
}

// Storing to the undo slot advances the counter, reading does not. The counter holds the index
// after the last one written: from 0 a store fills slot 0 and leaves 1, the next fills slot 1 and
// leaves 2, and the third wraps back to slot 0.
MixerSnapshot* SlotOf(ProjektInfo* pi, int32_t slot, int storing) {
    if (slot >= 0 && slot < kMixerSnapshots) return &pi->pi_Snapshots[slot];
    if (slot != kSlotUndo) return nullptr;
    if (storing) {
        if (pi->pi_SnapshotUndoCounter > 1) pi->pi_SnapshotUndoCounter = 0;
        return &pi->pi_UndoSnapshots[pi->pi_SnapshotUndoCounter++];
    }
    // A counter of 0 gives -1 here: no undo image has been stored yet, and the result is none.
    const int32_t last = pi->pi_SnapshotUndoCounter - 1;
    return last >= 0 && last < 2 ? &pi->pi_UndoSnapshots[last] : nullptr;
}

// Compresses the file's bytes into the slot; the slot keeps its image on failure.
void KeepImage(MmioHandle h, MixerSnapshot* s, bool undo) {
    const int64_t size = h->file.Size();
    // The limit of half INT32_MAX lets the sizes, and the larger packing buffer below, fit 32-bit
    // fields.
    if (size <= 0 || size > INT32_MAX / 2) return;
    std::vector<uint8_t> raw(static_cast<size_t>(size));
    if (plat::os::MmioSeek(h, 0, 0) != 0 || plat::os::MmioRead(h, raw.data(), size) != size) return;
    // Room for data that does not shrink: 1000 bytes get 1000 + 100 + 12 = 1112. If even that is
    // too small, compress reports an error and the slot is left alone.
    const int64_t room = size + size / 10 + 12;
    auto* packed = static_cast<uint8_t*>(MyGlobalAlloc(room, 32));
    if (!packed) return;
    uLongf packedSize = static_cast<uLongf>(room);
    if (compress(packed, &packedSize, raw.data(), static_cast<uLong>(size)) == Z_OK && packedSize > 0 &&
        static_cast<int64_t>(packedSize) <= room) {
        auto* image = static_cast<uint8_t*>(MyGlobalAlloc(static_cast<int64_t>(packedSize), 18));
        if (image) {
            // The old image goes only once the new one has its memory, which is what keeps the
            // slot intact on failure.
            ClearSnapshot(s);
            std::memcpy(image, packed, packedSize);
            s->ms_Image = image;
            s->ms_CompressedSize = static_cast<int32_t>(packedSize);
            s->ms_ExpandedSize = static_cast<int32_t>(size);
            if (undo) s->ms_Flags |= 1;
        }
    }
    MyGlobalFree(packed, room, 32);
}

// Expands a slot's image into the (emptied) file; false when there is none or it
// does not expand to its recorded size.
bool ExpandImage(MmioHandle h, const MixerSnapshot* s) {
    if (!s || !s->ms_Image || s->ms_ExpandedSize <= 0 || s->ms_CompressedSize <= 0) return false;
    // zlib expands at most about 1032 to 1: a larger recorded size is not believed.
    if (s->ms_ExpandedSize / 1100 > s->ms_CompressedSize) return false;
    // The ratio test above bounds this allocation by the data really held: 1000 compressed bytes
    // admit at most 1101099 expanded ones, as the division rounds down.
    auto* raw = static_cast<uint8_t*>(MyGlobalAlloc(s->ms_ExpandedSize, 32));
    if (!raw) return false;
    uLongf size = static_cast<uLongf>(s->ms_ExpandedSize);
    // The size must match exactly, since uncompress also succeeds on data that ends up shorter
    // than the buffer.
    const bool ok = uncompress(raw, &size, s->ms_Image, static_cast<uLong>(s->ms_CompressedSize)) == Z_OK &&
                    size == static_cast<uLongf>(s->ms_ExpandedSize) &&
                    plat::os::MmioWrite(h, raw, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
    MyGlobalFree(raw, s->ms_ExpandedSize, 32);
    return ok;
}
}  // namespace

std::string GetMixerImageFolder() { return g_imageFolder.empty() ? plat::os::ProgramFolderWin() : g_imageFolder; }
void SetMixerImageFolder(const std::string& folder) {
    // The folder is kept with a trailing backslash because callers append the file name directly.
    // An empty folder stays empty and selects the program's folder again.
    g_imageFolder = folder;
    if (!g_imageFolder.empty() && g_imageFolder.back() != '\\') g_imageFolder += '\\';
}

std::string WorkingImageFolderFor(const std::string& programFolder, const std::string& userDataFolder) {
    // The folder arrives in Windows form, so it is converted for the write test but returned
    // unchanged.
    if (!programFolder.empty() && plat::os::FolderWritable(plat::os::ToLocalPath(programFolder))) return programFolder;
    if (userDataFolder.empty()) return "";
    std::string data = plat::os::ToWindowsPath(userDataFolder);
    if (data.back() != '\\') data += '\\';
    data += "Qorvane\\";
    if (!plat::os::IsDirectory(data) && !plat::os::CreateFolderWin(data)) return "";
    return data;
}

int StoreMixerImage(ProjektInfo* pi, const std::string& path, int32_t slot, SampleInfo* track) {
    if (!pi) return 0;
    if (slot == kSlotSetupFile || slot == kSlotSetupWithSnapshots) {
        // A setup file the user keeps: written through a temporary file.
        SaveFile f;
        if (!BeginSaveFile(&f, path)) return 0;
        ProjectWriter w;
        w.h = f.h;
        w.name = path;
        w.pi = pi;
        const int ok = WriteMixerImage(w, pi, path, slot, track);
        // Called on failure too, since this is what removes the temporary file. A failure recorded
        // only in the writer also counts.
        return EndSaveFile(&f, ok && !w.failed);
    }
    MmioHandle h = OpenWaveFile(path, MMIO_CREATE | MMIO_READWRITE, 0);
    if (!h) return 0;
    ProjectWriter w;
    w.h = h;
    w.name = path;
    w.pi = pi;
    const int ok = WriteMixerImage(w, pi, path, slot, track) && !w.failed;
    if (ok) {
        // Asked for only after the image was written, so a failed write neither moves the undo
        // counter nor touches a slot. Setup codes do not get here.
        MixerSnapshot* s = SlotOf(pi, slot, 1);
        if (s) KeepImage(h, s, slot == kSlotUndo);
    }
    CloseWaveFile(h);
    return ok;
}

int RecallMixerImage(ProjektInfo* pi, const std::string& path, int32_t slot, SampleInfo* track) {
    if (!pi) return 0;
    const bool withSlot = slot >= 0 || slot == kSlotUndo;
    // Must come before the store below. With the counter at 1 this picks undo slot 0, and the
    // store then fills slot 1; picked afterwards, it would be the image just taken and the recall
    // would change nothing.
    MixerSnapshot* s = withSlot ? SlotOf(pi, slot, 0) : nullptr;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (!track) {
        // The undo image of the mixer as it is now (into the other undo slot).
        StoreMixerImage(pi, GetMixerImageFolder() + "snapshot1.mix", kSlotUndo, nullptr);
        // Done after the store, so the undo image is written from tracks that still have this bit.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackFlags2 &= ~0x80u;
    }
    MmioHandle h = nullptr;
    if (withSlot) {
        h = OpenWaveFile(path, MMIO_CREATE | MMIO_READWRITE, 0);
        if (!h) return 0;
        if (s && s->ms_Image && !ExpandImage(h, s)) {
            // A damaged image (its zlib data, or sizes that do not fit) is refused:
            // nothing of it is loaded and the mixer stays as it is.
            CloseWaveFile(h);
            char text[160];
            std::snprintf(text, sizeof text, "The mixer snapshot \"%.30s\" is damaged and was not loaded.", s->ms_Name);
            ShowMessage(text, 0);
            return 0;
        }
        // Expanding left the position at the end of the image; reading starts from the front.
        plat::os::MmioSeek(h, 0, 0);
    } else {
        h = OpenWaveFile(path, MMIO_READ, 0);
        if (!h) return 0;
    }
    const bool playing = hk.isPlaying && hk.isPlaying();
    const int type = GetProjectFileType(h);
    int ok = 0;
    if (track) {
        if (type == FT_TMIX) {
            // The loader takes the track by its position in the list, not by pointer.
            const int32_t index = TrackIndexOf(pi, track);
            ok = LoadRiffProjekt(path, h, 0, pi, index, -1, 0x20021u | (playing ? LF_STOPPLAY : 0)) != nullptr;
        }
    } else if (type == FT_SMIX) {
        uint32_t flags = LF_PRESET | LF_LOADING;
        if (withSlot) flags |= LF_SNAPSHOT;
        if (playing) flags |= LF_STOPPLAY;
        if (slot == kSlotSetupWithSnapshots) flags |= LF_ASKSNAPSHOTS;
        // The length is put back after the load, so a mixer image made in a longer or shorter
        // project leaves this project's length alone.
        const int32_t length = pi->pi_Length;
        ok = LoadRiffProjekt(path, h, 0, pi, -1, -1, flags) != nullptr;
        pi->pi_Length = length;
    }
    CloseWaveFile(h);
    // Refreshed even when the image was of the wrong kind and nothing was loaded.
    if (hk.refreshProjectWindow) hk.refreshProjectWindow(pi);
    return ok;
}
