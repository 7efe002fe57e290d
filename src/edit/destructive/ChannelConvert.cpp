// Channel conversion of wave projects (see ChannelConvert.h).
#include "edit/destructive/ChannelConvert.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "edit/wave/ProjectRename.h"
#include "edit/wave/UndoHist.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

namespace {

constexpr int64_t kChunkBytes = 256 * 1024;

// Averages `bytes` bytes of b into a (file representation of the track's width).
void AverageInto(uint8_t* a, const uint8_t* b, int64_t bytes, int32_t width, int32_t bits) {
    switch (width) {
        case 1:
            for (int64_t k = 0; k < bytes; ++k) a[k] = static_cast<uint8_t>((a[k] + b[k]) >> 1);
            break;
        case 2:
            for (int64_t k = 0; k + 1 < bytes; k += 2) {
                int16_t x, y;
                std::memcpy(&x, a + k, 2);
                std::memcpy(&y, b + k, 2);
                const int16_t r = static_cast<int16_t>((static_cast<int32_t>(x) + y) >> 1);
                std::memcpy(a + k, &r, 2);
            }
            break;
        case 4:
            for (int64_t k = 0; k + 3 < bytes; k += 4) {
                if (bits == 32) {
                    float x, y;
                    std::memcpy(&x, a + k, 4);
                    std::memcpy(&y, b + k, 4);
                    const float r = (x + y) * 0.5f;
                    std::memcpy(a + k, &r, 4);
                } else {
                    int32_t x, y;
                    std::memcpy(&x, a + k, 4);
                    std::memcpy(&y, b + k, 4);
                    const int32_t r = static_cast<int32_t>((static_cast<int64_t>(x) + y) >> 1);
                    std::memcpy(a + k, &r, 4);
                }
            }
            break;
        default: break;
    }
}

ChannelConvertHooks g_hooks;

void ShowTracks(ProjektInfo* pi, int32_t end) {
    for (int s = 0; s < 3; ++s) {
        pi->pi_VisibleStartChannels[s] = 0;
        pi->pi_VisibleEndChannels[s] = end;
    }
}

void MsgWrongTrackCount() { ShowMessage(LoadResString(21239, "Wrong track count!"), 0); }

bool IsMidi(ProjektInfo* pi) {
    return g_hooks.isMidiProject ? g_hooks.isMidiProject(pi) != 0 : (pi->pi_SampleFlags & SF_MIDI) != 0;
}

// Unlinks a track from its project's list without changing the project's count.
// The caller holds the list lock, so the unlink cannot be refused.
void UnlinkTrack(SampleInfo* si) {
    int32_t count = 1;
    RemoveNode(&si->node, &count);
}

// Links a track into `to` (its count unchanged) as its track `index`. The caller
// holds the list lock.
void AdoptTrack(ProjektInfo* to, SampleInfo* si, bool atHead, int32_t index) {
    int32_t count = 0;
    if (atHead)
        AddHead(&to->pi_TrackList, &si->node, &count);
    else
        AddTail(&to->pi_TrackList, &si->node, &count);
    for (TrackDisplay& d : si->si_Displays) d.td_Project = to;
    si->si_TrackNumber = index + 1;
    si->si_TrackIndex = index;
}

void RenameMovedTrack(ProjektInfo* to, SampleInfo* si, int32_t index) {
    RenameTrackFile(to, si, index, to->pi_Name, 0);
    if (si->si_PeakSample) RenameTrackFile(to, si->si_PeakSample, index, to->pi_Name, 1);
}

std::string ExtensionWithoutDot(const ProjektInfo* pi) {
    std::string ext = pi->pi_Extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext;
}

// A new track of the wave project shaped like `like` (width, kind, length) with
// its peak data, named for `index` among `count` tracks; not linked. None on failure.
SampleInfo* CreateTrackLike(ProjektInfo* pi, SampleInfo* like, int32_t index, int32_t count) {
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = like->si_Size / std::max(1, like->si_Channels);
    sr.sr_Bits = like->si_Bits;
    sr.sr_Flags = like->si_Flags & ~static_cast<uint32_t>(SF_EXISTS);
    sr.sr_Tracks = count;
    sr.sr_Kind = 1;
    sr.sr_Name = pi->pi_Name;
    sr.sr_Folder = pi->pi_Folder;
    req.pr_SampleRate = pi->pi_SampleRate;
    std::string file;
    BuildTrackFileName(pi->pi_Folder, pi->pi_Name, index, &file, pi->pi_SampleFlags, count,
                       ExtensionWithoutDot(pi).c_str(), nullptr);
    char fileName[260];
    std::snprintf(fileName, sizeof fileName, "%s", file.c_str());
    SampleInfo* si = CreateSample(pi, &sr, (like->si_Flags & SF_FILE) ? fileName : nullptr, 1);
    if (!si) return nullptr;
    si->si_Rate = like->si_Rate;
    si->si_Channels = like->si_Channels;
    si->si_TrackNumber = index + 1;
    NameTrack(pi, si, index, 0);
    if (!CreatePeakLevels(pi, &req, si, index)) {
        DeleteOneSample(pi, si);
        return nullptr;
    }
    return si;
}

// The track's values copied into another track of the same shape, then its peaks.
int CopyTrackContent(SampleInfo* from, SampleInfo* to) {
    const int64_t bytes = std::min(SampleDataBytes(from), SampleDataBytes(to));
    std::vector<uint8_t> buffer;
    for (int64_t pos = 0; pos < bytes; pos += kChunkBytes) {
        const int64_t n = std::min(kChunkBytes, bytes - pos);
        buffer.resize(static_cast<size_t>(n));
        if (!ReadSampleBytes(from, pos, buffer.data(), n) || !WriteSampleBytes(to, pos, buffer.data(), n)) return 0;
    }
    CalcPeaks(to, 0, to->si_Size, 0, nullptr);
    CalcCoarsePeaks(to, 0, 0, 0);
    return 1;
}

// Lengthens every track of a one-channel wave project to `values` with silence.
int ExtendWaveProjektLength(ProjektInfo* pi, int64_t values) {
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) {
        const int64_t oldBytes = SampleDataBytes(si);
        if (values <= si->si_Size) continue;
        if (!SetSampleSize(si, values, 1, 0)) return 0;
        const int64_t newBytes = SampleDataBytes(si);
        const std::vector<uint8_t> zero(static_cast<size_t>(std::min(kChunkBytes, newBytes - oldBytes)),
                                        (si->si_Flags & SF_FILE) && si->si_Bits == 8 ? 0x80 : 0);
        for (int64_t pos = oldBytes; pos < newBytes; pos += kChunkBytes) {
            const int64_t n = std::min(kChunkBytes, newBytes - pos);
            if (!WriteSampleBytes(si, pos, zero.data(), n)) return 0;
        }
    }
    pi->pi_Length = static_cast<int32_t>(std::min<int64_t>(values, INT32_MAX));
    return 1;
}

ProjektInfo* RequestSplitProject(ProjektInfo* pi, const std::string& folder, const std::string& name, int32_t word) {
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = 0;
    sr.sr_Bits = 16;
    sr.sr_Tracks = 0;
    sr.sr_Flags = pi->pi_SampleFlags & 0x7FFFFFu;
    sr.sr_Kind = pi->pi_Kind;
    sr.sr_Folder = folder.c_str();
    sr.sr_Name = name.c_str();
    req.pr_SampleRate = pi->pi_SampleRate;
    req.pr_Tempo = pi->pi_Tempo;
    req.pr_Resolution = pi->pi_Resolution;
    req.pr_RequestWord = word;
    return OpenRequestedProject(&req);
}

// The second track of `pi` becomes the one track of `nw`; `pi` is renamed to `newName`.
// False when the list lock refuses the track's move: both projects keep their tracks
// and track counts (the caller closes `nw`).
bool CompleteSplit(ProjektInfo* pi, ProjektInfo* nw, const std::string& newName) {
    nw->pi_Displays = pi->pi_Displays;
    nw->pi_ViewWord = pi->pi_ViewWord;
    nw->pi_CurrentDisplay = 1;
    if (g_hooks.setProjectDrawMode)
        g_hooks.setProjectDrawMode(nw, pi->pi_DrawMode);
    else
        nw->pi_DrawMode = pi->pi_DrawMode;
    const int32_t count = pi->pi_ChangeCount;
    const int32_t modes[2] = {pi->pi_Mode, nw->pi_Mode};
    pi->pi_Mode = 1;
    nw->pi_Mode = 1;
    if (!MoveLastTrack(pi, nw, 0)) {
        pi->pi_Mode = modes[0];
        nw->pi_Mode = modes[1];
        return false;
    }
    RenameProjektInFolder(pi, newName);
    ShowTracks(pi, 1);
    ShowTracks(nw, nw->pi_Mode);
    nw->pi_Length = pi->pi_Length;
    CopyRangeEntries(pi, nw, 0, pi->pi_Length);
    CopyCursorEntries(pi, nw, 0, pi->pi_Length, 0, 0, 1.0);
    nw->pi_RangeInfo = pi->pi_RangeInfo;
    nw->pi_SampleRate = pi->pi_SampleRate;
    nw->pi_CurrentDisplay = pi->pi_CurrentDisplay;
    nw->pi_DisplayStateWords[0] = pi->pi_DisplayStateWords[0];
    nw->pi_Changed = pi->pi_Changed = 0;
    nw->pi_ChangeCount = pi->pi_ChangeCount = count + 1;
    if (GetAudioFileHooks().saveWaveProjectIfModified) GetAudioFileHooks().saveWaveProjectIfModified(nw);
    if (g_hooks.updateProjectWindow) g_hooks.updateProjectWindow(pi);
    return true;
}

// The tracks a project shows in its three sections.
struct ShownTracks {
    int32_t start[3], end[3];
};
ShownTracks Shown(const ProjektInfo* pi) {
    ShownTracks s{};
    std::copy(std::begin(pi->pi_VisibleStartChannels), std::end(pi->pi_VisibleStartChannels), s.start);
    std::copy(std::begin(pi->pi_VisibleEndChannels), std::end(pi->pi_VisibleEndChannels), s.end);
    return s;
}

// A split whose track could not move: the new project is closed and the two-track
// project shows what it showed.
void DiscardSplit(ProjektInfo* pi, ProjektInfo* nw, const ShownTracks& shown) {
    CloseProjekt(nw, 0);
    std::copy(std::begin(shown.start), std::end(shown.start), pi->pi_VisibleStartChannels);
    std::copy(std::begin(shown.end), std::end(shown.end), pi->pi_VisibleEndChannels);
}

std::string FormatTaken(const std::string& a, const std::string& b) {
    char text[1400];
    std::snprintf(text, sizeof text,
                  LoadResString(334, "Error while renaming Wave File. Can't rename:\n%s in\n%s\nReason:File exist"),
                  a.c_str(), b.c_str());
    return text;
}

// The folder and name chosen in the save dialog; false when cancelled.
bool AskNewFileName(std::string* folder, std::string* name) {
    std::string path;
    JoinPath(*folder, *name, &path);
    AudioFileHooks& fh = GetAudioFileHooks();
    const std::string filter = LoadResString(21265, "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||");
    if (fh.askFileName && !fh.askFileName(LoadResString(21293, "Project save as..."), filter.c_str(), 1, &path))
        return false;
    if (GetExtension(path).empty()) SetFileExtension(&path, ".HDP", 1);
    SplitFolderAndName(path, folder, name);
    AddBackslash(folder);
    return true;
}

// The undo histories of one or two projects deleted under one hold of the list lock,
// so that a command without it gives up before its first change. False (nothing
// deleted) when the lock is refused.
bool DeleteUndoHistoryLocked(ProjektInfo* pi, ProjektInfo* other = nullptr) {
    ListAccess la(1);
    if (la.Failed()) return false;
    return DeleteUndoHistory(pi) && (!other || DeleteUndoHistory(other));
}

}  // namespace

ChannelConvertHooks& GetChannelConvertHooks() { return g_hooks; }

void MsgProjektUsedInVip() {
    ShowMessage(LoadResString(21334, "Project is used in a VIP, can't change track number!"), 0);
}

int StereoToOneMono(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1 || pi->pi_Mode != 2) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* second = NextOf(first);
    if (!first || !second || first->si_Channels >= 2) return 0;
    const int32_t width = std::max(1, first->si_ElementBytes);
    if (width != std::max(1, second->si_ElementBytes)) return 0;
    const int64_t total = std::min(SampleDataBytes(first), SampleDataBytes(second));
    // The whole mix is built aside so that an abort changes nothing.
    std::vector<uint8_t> mixed(static_cast<size_t>(total));
    std::vector<uint8_t> other;
    for (int64_t pos = 0; pos < total; pos += kChunkBytes) {
        const int64_t n = std::min(kChunkBytes, total - pos);
        other.resize(static_cast<size_t>(n));
        if (!ReadSampleBytes(first, pos, mixed.data() + pos, n) || !ReadSampleBytes(second, pos, other.data(), n))
            return 0;
        AverageInto(mixed.data() + pos, other.data(), n, width, first->si_Bits);
        if (!KeepRunning || !KeepRunningPoll()) return 0;
    }
    // The mixed values go in and the second track out under one hold of the list lock,
    // had before the first write: without it both tracks stay as they were.
    ListAccess la(1);
    if (la.Failed()) return 0;
    if (total > 0 && !WriteSampleBytes(first, 0, mixed.data(), total)) return 0;

    std::vector<std::string> files;
    for (SampleInfo* s : {second, second->si_PeakSample})
        if (s && s->si_Extension && (s->si_Flags & SF_FILE) && s->si_Extension->se_FileName[0])
            files.emplace_back(s->si_Extension->se_FileName);
    if (!RemoveNode(&second->node, &pi->pi_Mode)) return 0;
    DeleteOneSample(pi, second);
    la.Release();  // the rename may ask
    for (const std::string& f : files) DeleteWaveFile(f, 0);
    pi->pi_Mode = 1;
    if (first->si_Flags & SF_RIFF) RenameTrackFile(pi, first, 0, pi->pi_Name, 0);
    ShowTracks(pi, 1);
    return 1;
}

int ConvertToOneMono(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1 && AnySampleLocked(pi)) {
        MsgProjektUsedInVip();
        return 0;
    }
    if (!DeleteUndoHistoryLocked(pi)) return 0;
    if (pi->pi_Mode != 2) return 0;
    const int ok = StereoToOneMono(pi);
    if (ok) ++pi->pi_ChangeCount;
    return ok;
}

int MonoToTwoTracks(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1 || pi->pi_Mode != 1) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // A decoded source cannot take a second track file beside it.
    if (!first || first->si_Channels >= 2 || (first->si_Flags & SF_READER)) return 0;
    // The second track is made and linked under the list lock, had before the first
    // change: without it the project stays as it was.
    ListAccess la(1);
    if (la.Failed()) return 0;
    pi->pi_Mode = 2;
    SampleInfo* second = CreateTrackLike(pi, first, 1, 2);
    if (!second) {
        pi->pi_Mode = 1;
        return 0;
    }
    if (!CopyTrackContent(first, second)) {
        std::vector<std::string> files;
        for (SampleInfo* s = second; s; s = s->si_PeakSample)
            if (s->si_Extension && s->si_Extension->se_FileName[0]) files.emplace_back(s->si_Extension->se_FileName);
        DeleteOneSample(pi, second);
        for (const std::string& f : files) DeleteWaveFile(f, 0);
        pi->pi_Mode = 1;
        return 0;
    }
    AdoptTrack(pi, second, false, 1);
    la.Release();  // the rename may ask
    if (first->si_Flags & SF_RIFF) RenameTrackFile(pi, first, 0, pi->pi_Name, 0);
    ShowTracks(pi, 2);
    if (g_hooks.applyDisplayViews) g_hooks.applyDisplayViews(pi);
    return 1;
}

int ConvertToLRWave(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1 && AnySampleLocked(pi)) {
        MsgProjektUsedInVip();
        return 0;
    }
    if (!DeleteUndoHistoryLocked(pi)) return 0;
    if (pi->pi_Mode != 1) return 0;
    const int ok = MonoToTwoTracks(pi);
    if (ok) ++pi->pi_ChangeCount;
    return ok;
}

int MoveLastTrack(ProjektInfo* from, ProjektInfo* to, int32_t index) {
    if (!from || !to) return 0;
    SampleInfo* si = nullptr;
    {
        // Out of `from` and into `to` under one hold of the list lock: without it the
        // track stays where it is. The renames may ask and come after.
        ListAccess la(1);
        if (la.Failed()) return 0;
        si = TailOf<SampleInfo>(&from->pi_TrackList);
        if (!si) return 0;
        UnlinkTrack(si);
        AdoptTrack(to, si, true, index);
    }
    RenameMovedTrack(to, si, index);
    return 1;
}

int MoveFirstTrack(ProjektInfo* from, ProjektInfo* to, int32_t index) {
    if (!from || !to) return 0;
    SampleInfo* si = nullptr;
    {
        // As MoveLastTrack: unlinked and linked under one hold of the list lock.
        ListAccess la(1);
        if (la.Failed()) return 0;
        si = HeadOf<SampleInfo>(&from->pi_TrackList);
        if (!si) return 0;
        RemoveNode(&si->node, &from->pi_Mode);
        AdoptTrack(to, si, false, index);
    }
    RenameMovedTrack(to, si, index);
    return 1;
}

void SplitToMonoProjekts(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return;
    if (AnySampleLocked(pi)) {
        MsgProjektUsedInVip();
        return;
    }
    if (pi->pi_Mode != 2) {
        MsgWrongTrackCount();
        return;
    }
    // Without the list lock the split is given up before its first change. It is not
    // held while the new project opens (its window); the track's move takes it again.
    ListAccess la(1);
    if (la.Failed()) return;
    const ShownTracks shown = Shown(pi);
    ShowTracks(pi, 1);
    std::string path, newName, ownName;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    UniqueProjektName(path, &newName, 1);
    la.Release();
    ProjektInfo* nw = RequestSplitProject(pi, pi->pi_Folder, newName, 1);
    if (!nw) {
        MsgCannotOpenNewProject();
        return;
    }
    // Without the list lock to free the history the split stops and the new project goes.
    if (!DeleteUndoHistory(pi)) {
        DiscardSplit(pi, nw, shown);
        return;
    }
    UniqueProjektName(path, &ownName, 0);
    if (!CompleteSplit(pi, nw, ownName)) DiscardSplit(pi, nw, shown);
}

ProjektInfo* SplitProjektForVip(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return nullptr;
    // Without the list lock the split is given up before its first change.
    if (!DeleteUndoHistoryLocked(pi)) return nullptr;
    if (pi->pi_Mode != 2) {
        MsgWrongTrackCount();
        return nullptr;
    }
    std::string path, name, ownName;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    UniqueProjektName(path, &name, 1);
    UniqueProjektName(path, &ownName, 0);
    std::string folder = pi->pi_Folder;
    SampleInfo* last = TailOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (last && (last->si_Flags & SF_FILE)) {
        // The moved track's files, named for the new one-track project.
        std::string a, b;
        if (!TestVipTrackTargets(pi, last, folder, name, 0, 0, &a, &b, 1)) {
            if (!TwoChoiceRequester(FormatTaken(a, b), 604, 21368, nullptr, 0)) return nullptr;
            if (!AskNewFileName(&folder, &name)) return nullptr;
            MakeUniqueProjektName(folder.c_str(), &name, 1);
            if (!TestVipTrackTargets(pi, last, folder, name, 0, 0, &a, &b, 1)) return nullptr;
        }
        // The project's own files under its new name in its own folder.
        std::string target;
        JoinPath(pi->pi_Folder, ownName, &target);
        SetProjektExtension(&target, pi->pi_SampleFlags);
        if (!TestVipTrackTargets(pi, first, pi->pi_Folder, ownName, 0, 0, &a, &b, 1) ||
            !TestRenameTarget(std::string(pi->pi_Folder) + pi->pi_Name, target, 0, &a, &b)) {
            if (!TwoChoiceRequester(FormatTaken(a, b), 604, 21368, nullptr, 0)) return nullptr;
            folder = pi->pi_Folder;
            std::string chosen = ownName;
            if (!AskNewFileName(&folder, &chosen)) return nullptr;
            ownName = chosen;
            JoinPath(pi->pi_Folder, ownName, &target);
            SetProjektExtension(&target, pi->pi_SampleFlags);
            if (!TestVipTrackTargets(pi, first, pi->pi_Folder, ownName, 0, 0, &a, &b, 1) ||
                !TestRenameTarget(std::string(pi->pi_Folder) + pi->pi_Name, target, 0, &a, &b))
                return nullptr;
        }
    }
    const ShownTracks shown = Shown(pi);
    ProjektInfo* nw = RequestSplitProject(pi, folder, name, 0);
    if (!nw) {
        MsgCannotOpenNewProject();
        return nullptr;
    }
    if (!CompleteSplit(pi, nw, ownName)) {
        DiscardSplit(pi, nw, shown);
        return nullptr;
    }
    return nw;
}

void RebindObjectsToSplit(ProjektInfo* oldProject, ProjektInfo* newProject) {
    (void)oldProject;
    if (!newProject || !GI) return;
    SampleInfo* moved = HeadOf<SampleInfo>(&newProject->pi_TrackList);
    if (!moved || moved->si_Users <= 0) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) {
        bool any = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT || o->ple_Sample != moved) continue;
                o->ple_Source = newProject;
                ++v->pi_ChangeCount;
                any = true;
            }
        if (any) DeleteAllUndoCopies(v);
    }
}

int SplitVipSources(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != 2 || !GI) return 0;
    std::vector<ProjektInfo*> sources;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (w->pi_Mode == 2 && SelectedObjectsUseProjekt(vip, w)) sources.push_back(w);
    for (ProjektInfo* w : sources) {
        ProjektInfo* nw = SplitProjektForVip(w);
        if (!nw) return 0;
        RebindObjectsToSplit(w, nw);
    }
    if (g_hooks.restoreSelectedObjects) g_hooks.restoreSelectedObjects(vip);
    if (GetAudioFileHooks().redrawProject) GetAudioFileHooks().redrawProject(vip, 0);
    return 1;
}

int LinkProjekts(ProjektInfo* right, ProjektInfo* left) {
    if (!right || !left) return 0;
    char text[1400];
    std::snprintf(text, sizeof text,
                  LoadResString(21414, "Link Project '%s' on left channel \nwith Project '%s' on right channel ?"),
                  left->pi_Name, right->pi_Name);
    const int choice = ThreeChoiceRequester(text, 21415, 21368, 634);
    if (choice == 2) return 0;
    auto refuse = [](int id, const char* fallback) {
        ShowMessage(LoadResString(id, fallback), 0);
        return 0;
    };
    if (right == left) return refuse(21287, "Can't link project with itself");
    if (right->pi_Kind != left->pi_Kind) return refuse(21288, "Can't link virtual projects!");
    if (right->pi_Mode != left->pi_Mode || left->pi_Mode != 1) return refuse(21239, "Wrong track count!");
    if (IsMidi(left) || IsMidi(right)) return refuse(19143, "Not available in MIDI projects !");
    SampleInfo* l = HeadOf<SampleInfo>(&left->pi_TrackList);
    SampleInfo* r = HeadOf<SampleInfo>(&right->pi_TrackList);
    if (!l || !r) return 0;
    if ((l->si_Flags & 0x3) != (r->si_Flags & 0x3)) return refuse(21289, "Can't link a RAM-Project with a HD-Project");
    if ((l->si_Flags & SF_STEREO) || (r->si_Flags & SF_STEREO) || l->si_Channels >= 2 || r->si_Channels >= 2)
        return refuse(21401, "Can't link stereo-projects!");
    if (l->si_Bits != r->si_Bits) return refuse(21290, "Only projects with the same bit resolution can be linked");

    if (choice == 5) {
        auto span = [](ProjektInfo* p, int32_t* start, int32_t* length) {
            const int32_t a = std::min(p->pi_RangeInfo.ri_Left, p->pi_RangeInfo.ri_Right);
            const int32_t b = std::max(p->pi_RangeInfo.ri_Left, p->pi_RangeInfo.ri_Right);
            *start = a;
            *length = b - a;
            return b > a;
        };
        int32_t ls = 0, ll = 0, rs = 0, rl = 0;
        const bool lr = span(left, &ls, &ll), rr = span(right, &rs, &rl);
        int32_t startL = 0, startR = 0, length = 0;
        if (!lr && !rr) {
            length = std::max(left->pi_Length, right->pi_Length);
        } else if (!lr) {
            startR = rs;
            length = rl;
        } else if (!rr) {
            startL = ls;
            length = ll;
        } else {
            startL = ls;
            startR = rs;
            length = std::max(ll, rl);
        }
        return g_hooks.mergeMonoPair
                   ? g_hooks.mergeMonoPair(left, right, startL, startR, length, 0, 1, static_cast<int32_t>(l->si_Flags & SF_RAM))
                   : 0;
    }
    if (AnySampleLocked(left) || AnySampleLocked(right)) {
        MsgProjektUsedInVip();
        return 0;
    }
    // Without the list lock the link is given up before its first change.
    if (!DeleteUndoHistoryLocked(left, right)) return 0;
    const int64_t longer = std::max(l->si_Size, r->si_Size);
    if (!ExtendWaveProjektLength(l->si_Size < longer ? left : right, longer)) return 0;
    left->pi_Mode += right->pi_Mode;
    // A track the list lock keeps where it is leaves two one-track projects.
    if (!MoveFirstTrack(right, left, 1)) {
        left->pi_Mode -= right->pi_Mode;
        return 0;
    }
    if (l->si_Flags & SF_RIFF) RenameTrackFile(left, l, 0, left->pi_Name, 0);
    left->pi_Length = std::max(left->pi_Length, right->pi_Length);
    ShowTracks(left, left->pi_Mode);
    if (g_hooks.resetProjectViews) g_hooks.resetProjectViews(left);
    left->pi_ChangeCount += right->pi_ChangeCount + 1;
    right->pi_Mode = 0;
    right->pi_ChangeCount = 0;
    const bool hd = (right->pi_SampleFlags & SF_FILE) != 0;
    std::string rightPath;
    JoinPath(right->pi_Folder, right->pi_Name, &rightPath);
    CloseProjekt(right, 0);
    if (g_hooks.updateProjectWindow) g_hooks.updateProjectWindow(left);
    if (hd) DeleteWaveFiles(rightPath.c_str());
    return 1;
}

ProjektInfo*& MonoJoinPendingLeft() {
    static ProjektInfo* left = nullptr;
    return left;
}

void RunPendingMonoJoin(ProjektInfo* activated) {
    ProjektInfo* left = MonoJoinPendingLeft();
    if (!left || !activated || left == activated) return;
    MonoJoinPendingLeft() = nullptr;
    bool open = false;
    for (ProjektInfo* w = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; w && !open; w = NextOf(w))
        open = w == left;
    if (open && LinkProjekts(activated, left) && GetChannelConvertHooks().updateProjectWindow)
        GetChannelConvertHooks().updateProjectWindow(left);
}
