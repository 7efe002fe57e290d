// Renaming the files behind a wave project (see ProjectRename.h).
#include "edit/ProjectRename.h"

#include <strings.h>

#include <utility>
#include <vector>

#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/Messages.h"
#include "engine/PageCache.h"
#include "engine/Paths.h"
#include "engine/SampleStorage.h"
#include "engine/WaveFile.h"
#include "platform/os/Path.h"

namespace {

// Renames the set of files that make up a wave project as one transaction, and finds unused names
// for projects. RenameProjektFiles first gathers a list of moves and a list of track records with
// their future names, then checks the targets, closes the tracks, renames, and reopens them.
// Records keep their old names until the last rename has succeeded, which lets a failure be undone
// by running the moves backwards. Both public functions split paths with SplitFolder, whose folder
// part keeps its trailing backslash and is empty when the path has none.
std::string SplitFolder(const std::string& path, std::string* name) {
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) {
        *name = path;
        return "";
    }
    *name = path.substr(cut + 1);
    return path.substr(0, cut + 1);
}

struct Move {
    std::string from, to;
};

// The files of a track (main file and its continuation files) and their targets.
void AddTrackFiles(SampleInfo* si, const std::string& target, std::vector<Move>* moves) {
    if (!si || !si->si_Extension || !(si->si_Flags & SF_FILE)) return;
    const std::string from = si->si_Extension->se_FileName;
    if (from.empty()) return;
    moves->push_back({from, target});
    // Continuation files are probed by number from 1 to 99 and the search ends at the first gap,
    // so a file numbered after a missing one is not moved.
    for (int k = 1; k < 100; ++k) {
        const std::string c = ContinuationFileName(from, k);
        if (!plat::os::FileExistsWin(c)) break;
        moves->push_back({c, ContinuationFileName(target, k)});
    }
}

// Clears the handle after closing so that no stale one remains while the files are renamed. Tracks
// without a file record are skipped.
void CloseTrack(SampleInfo* si) {
    if (!si || !si->si_Extension) return;
    CloseContinuationFiles(si);
    if (si->si_Extension->se_File) {
        CloseWaveFile(si->si_Extension->se_File);
        si->si_Extension->se_File = nullptr;
    }
}

void ReopenTrack(SampleInfo* si) {
    if (!si || !si->si_Extension || !(si->si_Flags & SF_FILE) || !si->si_Extension->se_FileName[0]) return;
    // A track marked read-only is reopened without write access, so the rename does not loosen its
    // mode.
    const uint32_t mode = (si->si_TrackFlags & TF_READONLY) ? MMIO_READ : MMIO_READWRITE;
    si->si_Extension->se_File = OpenWaveFile(si->si_Extension->se_FileName, mode, 1);
    si->si_Extension->se_ReopenWord = 0;
}

void SetTrackName(SampleInfo* si, const std::string& name) {
    if (si && si->si_Extension) std::snprintf(si->si_Extension->se_FileName, 260, "%s", name.c_str());
}

}  // namespace

int RenameProjektFiles(ProjektInfo* pi, const std::string& newPath) {
    if (!pi || pi->pi_Kind != 1) return 0;
    std::string newName;
    const std::string newFolder = SplitFolder(newPath, &newName);
    const int32_t count = pi->pi_Mode;
    std::vector<Move> moves;
    // Holds the records to close, reopen and rename, one for each track or peak record, whereas
    // moves holds one entry per file on disk, continuation files included.
    std::vector<std::pair<SampleInfo*, std::string>> names;
    int i = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si), ++i) {
        std::string t;
        BuildTrackAltName(newPath, i, &t, si->si_Flags, count == 1);
        if (si->si_Extension && (si->si_Flags & SF_FILE)) names.emplace_back(si, t);
        AddTrackFiles(si, t, &moves);
        if (SampleInfo* peak = si->si_PeakSample) {
            std::string pt;
            // Asymmetric tracks take side file numbers shifted by two, so tracks 0 and 1 get 2 and
            // 3 instead of 0 and 1.
            BuildSideFileName(newPath, (si->si_TrackFlags2 & TF2_ASYMMETRIC) ? i + 2 : i, &pt, si->si_Flags);
            if (peak->si_Extension && (peak->si_Flags & SF_FILE)) names.emplace_back(peak, pt);
            AddTrackFiles(peak, pt, &moves);
        }
    }
    std::string oldProject, newProject = newPath;
    JoinPath(pi->pi_Folder, pi->pi_Name, &oldProject);
    SetProjektExtension(&oldProject, pi->pi_SampleFlags);
    SetProjektExtension(&newProject, pi->pi_SampleFlags);
    if (plat::os::FileExistsWin(oldProject)) moves.push_back({oldProject, newProject});
    std::string oldAsc = oldProject, newAsc = newPath;
    SetExtensionASC(&oldAsc, 1);
    SetExtensionASC(&newAsc, 1);
    if (plat::os::FileExistsWin(oldAsc)) moves.push_back({oldAsc, newAsc});

    // Every target must be free (or be the file itself) before anything moves.
    for (const Move& m : moves) {
        // A target differing only in letter case is the same file, so finding it on disk is no
        // conflict. The rename loop compares exactly and therefore still carries out such a change
        // of case.
        if (strcasecmp(m.from.c_str(), m.to.c_str()) == 0) continue;
        if (plat::os::PathExists(m.to)) {
            char text[1200];
            std::snprintf(text, sizeof text,
                          LoadResString(334, "Error while renaming Wave File. Can't rename:\n%s in\n%s\nReason:File exist"),
                          m.from.c_str(), m.to.c_str());
            ShowMessage(text, 0);
            return 0;
        }
    }
    // Pages are written while the track files are still open; the files are then closed before
    // they are renamed.
    WriteAllPagesForProjekt(pi);
    for (auto& n : names) CloseTrack(n.first);
    size_t done = 0;
    for (; done < moves.size(); ++done) {
        const Move& m = moves[done];
        if (m.from == m.to) continue;
        if (!plat::os::RenameWin(m.from, m.to, false)) break;
    }
    // Here done is the index of the move that failed. The message is built first because the
    // rollback counts done down: a failure at 2 takes back move 1, then move 0.
    if (done < moves.size()) {
        char text[1200];
        std::snprintf(text, sizeof text, "Can't rename:\n%s in\n%s", moves[done].from.c_str(), moves[done].to.c_str());
        while (done-- > 0) plat::os::RenameWin(moves[done].to, moves[done].from, false);
        // The records still carry the old names here, so this opens the restored files.
        for (auto& n : names) ReopenTrack(n.first);
        ShowMessage(text, 0);
        return 0;
    }
    // The name must be set before reopening, since ReopenTrack opens whatever the record names.
    for (auto& n : names) {
        SetTrackName(n.first, n.second);
        ReopenTrack(n.first);
    }
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", newFolder.c_str());
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", newName.c_str());
    ++pi->pi_ChangeCount;
    return 1;
}

// Only the open wave and virtual projects are compared, ignoring case; the disk is not consulted.
// With start 0, "Take.wav" is tried as "Take1.wav", then "Take2.wav", until one is free in that
// folder.
void UniqueProjektName(const std::string& path, std::string* nameOut, int start) {
    std::string name;
    const std::string folder = SplitFolder(path, &name);
    std::string ext;
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        ext = name.substr(dot);
        name.resize(dot);
    }
    // The cut applies to the base name alone, so number and extension are added in full after it.
    if (name.size() > 20) name.resize(20);
    for (int n = start + 1;; ++n) {
        const std::string candidate = name + std::to_string(n) + ext;
        bool taken = false;
        for (EngineList* list : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
            for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p && !taken; p = NextOf(p))
                taken = strcasecmp(p->pi_Name, candidate.c_str()) == 0 && strcasecmp(p->pi_Folder, folder.c_str()) == 0;
        if (!taken) {
            *nameOut = candidate;
            return;
        }
    }
}
