// Renaming the files behind wave and virtual projects (see ProjectRename.h).
#include "edit/wave/ProjectRename.h"

#include <strings.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"

namespace {

// Filled in from outside through GetRenameHooks. Each member may be unset, so it is tested before
// each call.
RenameHooks g_hooks;

// Cuts at the last backslash and leaves it on the folder: "C:\A\Song.wav" gives "C:\A\" and
// "Song.wav". Without a backslash the folder is empty and the name is the whole path. A forward
// slash does not count as a separator.
std::string SplitFolder(const std::string& path, std::string* name) {
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) {
        *name = path;
        return "";
    }
    *name = path.substr(cut + 1);
    return path.substr(0, cut + 1);
}

// Ignores case, as Windows file names do. A target that differs from the old name only in case
// therefore counts as the same file and not as taken.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The text, loaded or fallback, is used as a printf format and must hold exactly two %s, first the
// file and then its target. Longer results are cut to fit the buffer.
std::string FormatNames(int id, const char* fallback, const std::string& a, const std::string& b) {
    char text[1400];
    std::snprintf(text, sizeof text, LoadResString(id, fallback), a.c_str(), b.c_str());
    return text;
}
constexpr const char* kTakenText = "Error while renaming Wave File. Can't rename:\n%s in\n%s\nReason:File exist";
constexpr const char* kNotDeletedText = "Can't rename:\n%s in\n%s\nReason:File exist and can't be  deleted.  ";
constexpr const char* kVipTakenText =
    "Error while renaming HD-Wave's for VIP. Can't rename:\n%s in\n%s\nReason:File exist";

struct Move {
    std::string from, to;
};

// Accepts null, so callers can pass a peak sample that does not exist. True only for a track with
// a file flag, an extension record and a non-empty file name.
bool FileBased(const SampleInfo* si) {
    return si && si->si_Extension && (si->si_Flags & SF_FILE) && si->si_Extension->se_FileName[0];
}

// The files of a track (main file and its continuation files) and their targets.
void AddTrackFiles(SampleInfo* si, const std::string& target, std::vector<Move>* moves) {
    if (!FileBased(si)) return;
    const std::string from = si->si_Extension->se_FileName;
    moves->push_back({from, target});
    // Continuation files are numbered from 1 without gaps, so the search ends at the first missing
    // one and looks at 99 at most.
    for (int k = 1; k < 100; ++k) {
        const std::string c = ContinuationFileName(from, k);
        if (!plat::os::FileExistsWin(c)) break;
        moves->push_back({c, ContinuationFileName(target, k)});
    }
}

// Frees the track's files so that they can be renamed. Page access is held for the whole close; if
// it cannot be had, the files stay open. Pages must have been written before this, which both
// callers do.
void CloseTrack(SampleInfo* si) {
    if (!si || !si->si_Extension) return;
    PageAccess pa(1);
    if (pa.Failed()) return;
    CloseContinuationFiles(si);
    if (si->si_Extension->se_File) {
        CloseWaveFile(si->si_Extension->se_File);
        si->si_Extension->se_File = nullptr;
    }
    if (GetSampleCacheHooks().flushSampleCache) GetSampleCacheHooks().flushSampleCache(si);
}

// Opens whatever se_FileName holds, so after a successful rename SetTrackName must come first, and
// after a failed one the name must still be the old one. A failed open leaves se_File null, which
// RenameTrackFile checks.
void ReopenTrack(SampleInfo* si) {
    if (!FileBased(si)) return;
    const uint32_t mode = (si->si_TrackFlags & TF_READONLY) ? MMIO_READ : MMIO_READWRITE;
    si->si_Extension->se_File = OpenWaveFile(si->si_Extension->se_FileName, mode, 1);
    if (si->si_Extension->se_File) si->si_Extension->se_ReopenWord = 0;
}

void SetTrackName(SampleInfo* si, const std::string& name) {
    if (si && si->si_Extension) std::snprintf(si->si_Extension->se_FileName, 260, "%s", name.c_str());
}

// The extension is set from the sample flags, so this path can differ from the plain pi_Name.
std::string ProjectFilePath(ProjektInfo* pi) {
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    SetProjektExtension(&path, pi->pi_SampleFlags);
    return path;
}

// Every file a rename of the wave project to `newPath` moves, and the new names of
// the tracks' files.
void CollectMoves(ProjektInfo* pi, const std::string& newPath, std::vector<Move>* moves,
                  std::vector<std::pair<SampleInfo*, std::string>>* names) {
    // Two lists are filled: `moves` with files that change their name on disk, and `names` with
    // the samples whose stored file name must follow. Continuation files appear only in the first,
    // as they have no sample of their own. Nothing is renamed here, so the same lists serve for
    // testing.
    const int32_t count = pi->pi_Mode;
    int i = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si), ++i) {
        std::string t;
        BuildTrackAltName(newPath, i, &t, si->si_Flags, count == 1);
        if (FileBased(si)) names->emplace_back(si, t);
        AddTrackFiles(si, t, moves);
        if (SampleInfo* peak = si->si_PeakSample) {
            std::string pt;
            // The peak file of a track with the two-sided mark is numbered two higher: track 0
            // uses 2 and track 1 uses 3. The index passed to BuildSideFileName carries this
            // difference.
            BuildSideFileName(newPath, (si->si_TrackFlags2 & TF2_ASYMMETRIC) ? i + 2 : i, &pt, si->si_Flags);
            if (FileBased(peak)) names->emplace_back(peak, pt);
            AddTrackFiles(peak, pt, moves);
        }
    }
    const std::string oldProject = ProjectFilePath(pi);
    std::string newProject = newPath;
    SetProjektExtension(&newProject, pi->pi_SampleFlags);
    // A project that was never saved has no file, and a move for it would fail and roll back the
    // whole rename.
    if (plat::os::FileExistsWin(oldProject)) moves->push_back({oldProject, newProject});
    std::string oldAsc = oldProject, newAsc = newPath;
    SetExtensionASC(&oldAsc, 1);
    SetExtensionASC(&newAsc, 1);
    if (plat::os::FileExistsWin(oldAsc)) moves->push_back({oldAsc, newAsc});
}

// With del 0 it stops at the first taken target and reports it. With del 1 each test succeeds, so
// the loop goes through all moves and deletes every taken target.
int TestMoves(const std::vector<Move>& moves, int del, std::string* nameOut, std::string* targetOut) {
    for (const Move& m : moves)
        if (!TestRenameTarget(m.from, m.to, del, nameOut, targetOut)) return 0;
    return 1;
}

// Asks about a taken target; with "Overwrite" the taken targets are deleted and
// tested again. 1 when every target is free.
int ResolveTakenTargets(int textId, const char* fallback, const std::string& name, const std::string& target,
                        const std::function<int(int, std::string*, std::string*)>& test) {
    if (!TwoChoiceRequester(FormatNames(textId, fallback, name, target), 333, 21368, nullptr, 0)) return 0;
    // The result of the deleting pass says nothing about success, since it reports 1 even if a
    // file could not be removed. The second pass shows whether the targets are really gone.
    test(1, nullptr, nullptr);
    std::string n, t;
    if (!test(0, &n, &t)) {
        ShowMessage(FormatNames(336, kNotDeletedText, n, t), 0);
        return 0;
    }
    return 1;
}

std::string WithExtension(const std::string& path, const char* ext) {
    std::string out = path;
    SetFileExtension(&out, ext, 1);
    return out;
}

}  // namespace

RenameHooks& GetRenameHooks() { return g_hooks; }

// 1 when the target is free or is the file itself, compared without case. This check comes before
// the delete, which would otherwise remove the very file to be renamed. The two output names are
// filled only when the result is 0.
int TestRenameTarget(const std::string& name, const std::string& target, int del, std::string* nameOut,
                     std::string* targetOut) {
    if (SameName(name, target) || !plat::os::PathExists(target)) return 1;
    if (del) {
        DeleteWaveFile(target, 0);
        return 1;
    }
    if (nameOut) *nameOut = name;
    if (targetOut) *targetOut = target;
    return 0;
}

// Tests without renaming anything, but with del set it deletes the taken targets on disk.
// RenameRecordedProjekt uses it for the pass that comes before the real one.
int CheckRenameTargets(ProjektInfo* pi, const std::string& newPath, int del, std::string* nameOut,
                       std::string* targetOut) {
    if (!pi) return 0;
    std::vector<Move> moves;
    std::vector<std::pair<SampleInfo*, std::string>> names;
    CollectMoves(pi, newPath, &moves, &names);
    std::string newProject = newPath;
    SetProjektExtension(&newProject, pi->pi_SampleFlags);
    // The project file is tested even when it was never written.
    moves.push_back({ProjectFilePath(pi), newProject});
    return TestMoves(moves, del, nameOut, targetOut);
}

// Renames either kind of project. A virtual project first takes its dependent files along and then
// moves its own file. A wave project tests all targets, closes its files, moves them as one group
// with rollback and opens them again.
int RenameProjektFiles(ProjektInfo* pi, const std::string& newPath) {
    if (!pi) return 0;
    std::string newName;
    const std::string newFolder = SplitFolder(newPath, &newName);
    if (pi->pi_Kind == 2) {
        // Must run while pi_Name still holds the old name, because RenameRecordedProjekt
        // recognises the recordings by it.
        if (!RenameVipDependents(pi, newPath)) return 0;
        std::string old;
        JoinPath(pi->pi_Folder, pi->pi_Name, &old);
        // A virtual project that was never saved has no file to move; it just gets the new folder
        // and name below.
        if (plat::os::FileExistsWin(old) && !RenameWaveFile(old, newPath, 1, 0)) return 0;
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", newFolder.c_str());
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", newName.c_str());
        return 1;
    }
    if (pi->pi_Kind != 1) return 0;
    std::vector<Move> moves;
    std::vector<std::pair<SampleInfo*, std::string>> names;
    CollectMoves(pi, newPath, &moves, &names);

    // Every target must be free (or be the file itself) before anything moves.
    std::string takenName, takenTarget;
    if (!TestMoves(moves, 0, &takenName, &takenTarget)) {
        auto test = [&moves](int del, std::string* n, std::string* t) { return TestMoves(moves, del, n, t); };
        if (!ResolveTakenTargets(334, kTakenText, takenName, takenTarget, test)) return 0;
    }
    // Changed pages must reach the files before these are closed and moved.
    WriteAllPagesForProjekt(pi);
    for (auto& n : names) CloseTrack(n.first);
    size_t done = 0;
    for (; done < moves.size(); ++done) {
        const Move& m = moves[done];
        // Compared with case here, unlike in the target test, so a change from "song" to "Song" is
        // still carried out on disk.
        if (m.from == m.to) continue;
        if (!plat::os::RenameWin(m.from, m.to, false)) break;
    }
    if (done < moves.size()) {
        // Built before the rollback, because the loop below counts `done` down and the failed move
        // could no longer be named. If the third move fails, `done` is 2 and the moves 1 and 0 are
        // undone in that order.
        const std::string text = FormatNames(0, "Can't rename:\n%s in\n%s", moves[done].from, moves[done].to);
        while (done-- > 0) plat::os::RenameWin(moves[done].to, moves[done].from, false);
        // The stored names have not been changed yet, so the tracks open again under their old
        // files, which the rollback has put back.
        for (auto& n : names) ReopenTrack(n.first);
        ShowMessage(text, 0);
        return 0;
    }
    for (auto& n : names) {
        SetTrackName(n.first, n.second);
        ReopenTrack(n.first);
    }
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", newFolder.c_str());
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", newName.c_str());
    // The project file still describes the old names, so the project counts as changed until it is
    // saved.
    ++pi->pi_ChangeCount;
    return 1;
}

// Renames the file of one track (`which` 0) or of one peak sample (any other value) inside the
// project's folder. A sample without a file, or one that has the target name already, counts as
// success. For a peak sample, si is the peak itself and index is that of its track.
int RenameTrackFile(ProjektInfo* pi, SampleInfo* si, int32_t index, const std::string& name, int which) {
    if (!pi || !si) return 0;
    if (!FileBased(si)) return 1;
    std::string target;
    if (which == 0) {
        std::string ext = pi->pi_Extension;
        // BuildTrackFileName is given the extension without its dot.
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        BuildTrackFileName(pi->pi_Folder, name, index, &target, pi->pi_SampleFlags, pi->pi_Mode, ext.c_str(), nullptr);
    } else {
        BuildPeakFileName(pi->pi_Folder, name, (si->si_TrackFlags2 & TF2_ASYMMETRIC) ? index + 2 : index, &target,
                          pi->pi_SampleFlags);
    }
    const std::string old = si->si_Extension->se_FileName;
    if (SameName(old, target)) return 1;
    // Pages are written first, then the file is closed, and only then renamed. If the rename
    // fails, the track is opened again under the old name.
    WriteAllPagesForSI(pi, si, 0);
    CloseTrack(si);
    if (!RenameWaveFile(old, target, 1, 1)) {
        ReopenTrack(si);
        return 0;
    }
    if (which != 0) RemovePeakSeal(old);  // the peak file is sealed again under its new name at close
    SetTrackName(si, target);
    ReopenTrack(si);
    // Without an open main file the continuation files are left alone and the call fails. They are
    // renamed last and need both the old and the new main name.
    if (!si->si_Extension->se_File) return 0;
    return RenameContinuationFiles(si, old, target);
}

// Checks the targets of one track and of its peak file, and builds the names as RenameTrackFile
// does. It takes folder and name as arguments, so a project can be tested against a place it is
// not in yet. A negative trackCount means the project's own number of tracks.
int TestVipTrackTargets(ProjektInfo* pi, SampleInfo* si, const std::string& folder, const std::string& name,
                        int32_t index, int del, std::string* nameOut, std::string* targetOut, int32_t trackCount) {
    if (!pi || !si) return 0;
    std::string ext = pi->pi_Extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (FileBased(si)) {
        std::string target;
        BuildTrackFileName(folder, name, index, &target, pi->pi_SampleFlags, trackCount < 0 ? pi->pi_Mode : trackCount,
                           ext.c_str(), nullptr);
        if (!TestRenameTarget(si->si_Extension->se_FileName, target, del, nameOut, targetOut)) return 0;
    }
    SampleInfo* peak = si->si_PeakSample;
    if (FileBased(peak)) {
        std::string target;
        BuildPeakFileName(folder, name, (peak->si_TrackFlags2 & TF2_ASYMMETRIC) ? index + 2 : index, &target,
                          pi->pi_SampleFlags);
        if (!TestRenameTarget(peak->si_Extension->se_FileName, target, del, nameOut, targetOut)) return 0;
    }
    return 1;
}

// Renames tracks, peak files and the project file one after the other without changing the folder.
// pi_Name is written last, because ProjectFilePath needs the old name to find the project file.
int RenameProjektInFolder(ProjektInfo* pi, const std::string& name) {
    if (!pi) return 0;
    int32_t i = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si), ++i) {
        if (!RenameTrackFile(pi, si, i, name, 0)) return 0;
        if (si->si_PeakSample && !RenameTrackFile(pi, si->si_PeakSample, i, name, 1)) return 0;
    }
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (first && (first->si_Flags & SF_FILE)) {
        // Saved under the old name first, so the file that is moved below holds the current state.
        if (GetProjektHooks().saveProject) GetProjektHooks().saveProject(pi);
        if (GetSampleCacheHooks().flushSampleCache) GetSampleCacheHooks().flushSampleCache(first);
        const std::string old = ProjectFilePath(pi);
        std::string target;
        JoinPath(pi->pi_Folder, name, &target);
        SetProjektExtension(&target, pi->pi_SampleFlags);
        if (plat::os::FileExistsWin(old) && !RenameWaveFile(old, target, 1, 1)) return 0;
    }
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name.c_str());
    return 1;
}

// Handles one wave used by a virtual project. Returns 1 without doing anything when the wave is
// not named after the project. With rename 0 it only tests the targets, or deletes them if del is
// set; with rename 1 it moves the files.
int RenameRecordedProjekt(ProjektInfo* wave, ProjektInfo* vip, const std::string& newPath, int rename, int del,
                          std::string* nameOut, std::string* targetOut) {
    if (!wave || !vip) return 0;
    const std::string vipName = vip->pi_Name;
    // Drops the last four characters, the length of ".vip". A project "Song.vip" has the prefix
    // "Song", and the wave "Song_01.wav" belongs to it. Renamed to "Tune.vip", the rest "_01.wav"
    // is kept and gives "Tune_01.wav". Names of four characters or fewer give an empty prefix and
    // match no wave.
    const std::string prefix = vipName.size() > 4 ? vipName.substr(0, vipName.size() - 4) : std::string();
    const std::string waveName = wave->pi_Name;
    if (prefix.empty() || waveName.size() < prefix.size() || !SameName(waveName.substr(0, prefix.size()), prefix))
        return 1;
    // Both flags are needed to skip the wave; a wave that is just read-only is still renamed.
    if ((wave->pi_Flags & PF_READONLY) && (wave->pi_Flags & PF_READER)) return 1;
    std::string base, newName;
    SplitFolder(newPath, &base);
    SetFileExtension(&base, "", 1);
    newName = base + waveName.substr(prefix.size());
    std::string target;
    // The wave stays in its own folder, even if the project moves to another one.
    JoinPath(wave->pi_Folder, newName, &target);
    if (!rename) return CheckRenameTargets(wave, target, del, nameOut, targetOut);
    if (!RenameProjektFiles(wave, target)) return 0;
    if (g_hooks.updateCaption) g_hooks.updateCaption(wave);
    return 1;
}

// Runs RenameRecordedProjekt over the open waves the project uses and stops at the first failure.
// RenameVipDependents calls it once to test, perhaps once or twice more to clear taken targets,
// and then to rename.
int RenameVipRecordings(ProjektInfo* vip, const std::string& newPath, int rename, int del, std::string* nameOut,
                        std::string* targetOut) {
    if (!vip || !GI) return 0;
    if (vip->pi_Changed) return 1;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) {
        if (!ProjektUsesProjekt(vip, w)) continue;
        if (!RenameRecordedProjekt(w, vip, newPath, rename, del, nameOut, targetOut)) return 0;
    }
    if (g_hooks.buildRecordFileName) {
        // Track numbers in record file names count from 1, while the other name builders in this
        // code take an index from 0.
        int32_t number = 1;
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++number) {
            std::string record;
            g_hooks.buildRecordFileName(newPath, number, 0xA2, 1, &record);
            std::snprintf(t->si_RecordFileName, sizeof t->si_RecordFileName, "%s", record.c_str());
        }
    }
    return 1;
}

int RenameVipDependents(ProjektInfo* vip, const std::string& newPath) {
    if (!vip || !GI) return 0;
    // Files are not renamed while a recording runs. The waves in use are marked as changed
    // instead, and the result is 1, so the rename of the project itself goes on.
    if (g_hooks.isRecording && g_hooks.isRecording()) {
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
            if (ProjektUsesProjekt(vip, w)) w->pi_Changed = 1;
        return 1;
    }
    std::string old;
    JoinPath(vip->pi_Folder, vip->pi_Name, &old);
    const std::string mcp = WithExtension(old, ".mcp");
    // The result is not looked at: a companion file that cannot be moved does not stop the rename.
    if (plat::os::FileExistsWin(mcp)) RenameWaveFile(mcp, WithExtension(newPath, ".mcp"), 0, 1);
    std::string n, t;
    // A pure test pass, so a taken target is found before the first recording has been renamed.
    // The user may then have the targets deleted, and the real pass follows below.
    if (!RenameVipRecordings(vip, newPath, 0, 0, &n, &t)) {
        auto test = [vip, &newPath](int del, std::string* a, std::string* b) {
            return RenameVipRecordings(vip, newPath, 0, del, a, b);
        };
        if (!ResolveTakenTargets(335, kVipTakenText, n, t, test)) return 0;
    }
    return RenameVipRecordings(vip, newPath, 1, 0, nullptr, nullptr);
}

// Asks for a new path and renames. For a view only the stored name and folder change, as its wave
// keeps its own file; the other projects go through RenameProjektFiles. The result is 1 on success
// and also when the user cancels.
int RenameProjekt(ProjektInfo* pi) {
    if (!pi || (pi->pi_Kind != 1 && pi->pi_Kind != 2)) return 0;
    const bool view = pi->pi_Kind == 2 && (pi->pi_Flags & PF_ONEWAVEVIEW);
    int filterId = 21265;
    const char* filter = "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||";
    if (pi->pi_Kind == 2 && !view) {
        filterId = 21264;
        filter = "Virtual Projects (*.vip)|*.vip|All Files (*.*)|*.*||";
    } else {
        // A view takes the filter of the wave project it shows (the wave filter without one).
        uint32_t f = pi->pi_SampleFlags;
        if (view) {
            // SF_FILE stands for "nothing found yet" and is also what selects the plain wave
            // filter. The outer loop ends as soon as an object's source has brought in other
            // flags.
            f = SF_FILE;
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && f == SF_FILE; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Kind == PLE_OBJECT && o->ple_Source) {
                        f = o->ple_Source->pi_SampleFlags;
                        break;
                    }
        }
        // The first match decides, so the order matters for flags that occur together. The RAM
        // filter is used only when there is no file flag.
        if (f & SF_MIDI) {
            filterId = 361;
            filter = "MIDI Files (*.mid)|*.mid|All Files (*.*)|*.*||";
        } else if (f & 0x80000000u) {
            filterId = 672;
            filter = "MP3 Files(*.mp3)|*.mp3|All Files (*.*)|*.*||";
        } else if (f & 0x8000000u) {
            filterId = 19403;
            filter = "Macintosh AIFF files (*.aif)|*.aif;*aiff|All Files (*.*)|*.*||";
        } else if (f & 0x2000000u) {
            filterId = 19410;
            filter = "Ogg Vorbis Files (*.ogg)|*.ogg|All Files (*.*)|*.*||";
        } else if (f & 0x800000u) {
            filterId = 21432;
            filter = "MPEG Files(*.mpg;*.mpeg)|*.mpg;*.mpeg|All Files (*.*)|*.*||";
        } else if ((f & SF_RAM) && !(f & SF_FILE)) {
            filterId = 21263;
            filter = "RAM-Wave-Projects (*.rap)|*.rap|All Files (*.*)|*.*||";
        }
    }
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    SetFileExtension(&path, pi->pi_Extension, 1);
    const std::string filterText = LoadResString(filterId, filter);
    AudioFileHooks& fh = GetAudioFileHooks();
    // The path is both the suggestion and the answer. Without a hook nobody is asked, and the
    // current name goes on as the new one.
    if (fh.askFileName && !fh.askFileName(LoadResString(21238, "Rename project..."), filterText.c_str(), 1, &path))
        return 1;
    // A wave project with the extension .wav is renamed by way of its project file name, so
    // whatever extension the user typed is replaced by .HDP. Others get their own extension back.
    const char* ext = SameName(pi->pi_Extension, ".wav") ? ".HDP" : pi->pi_Extension;
    SetFileExtension(&path, ext, 1);
    std::string newName;
    const std::string newFolder = SplitFolder(path, &newName);
    if (view) {
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", newName.c_str());
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", newFolder.c_str());
        // The new name exists only in memory so far, so the view is marked as changed.
        ++pi->pi_ChangeCount;
        pi->pi_Changed = 1;
        if (g_hooks.updateCaption) g_hooks.updateCaption(pi);
        return 1;
    }
    if (!RenameProjektFiles(pi, path)) return 0;
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", newName.c_str());
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", newFolder.c_str());
    // Virtual projects that use this one are redrawn after the name is final.
    RedrawUsingVirtualProjekts(pi, 1);
    if (g_hooks.updateCaption) g_hooks.updateCaption(pi);
    pi->pi_Changed = 1;
    if (pi->pi_Kind == 2 && g_hooks.saveVirtualProject) g_hooks.saveVirtualProject(pi);
    return 1;
}

// Puts a number behind the name until no open project has it in the same folder. "C:\A\Song.wav"
// with start 0 gives "Song1.wav", or "Song2.wav" if that is taken. Only the two project lists are
// searched, not the disk, and GI must be set.
void UniqueProjektName(const std::string& path, std::string* nameOut, int start) {
    std::string name;
    const std::string folder = SplitFolder(path, &name);
    std::string ext;
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        ext = name.substr(dot);
        name.resize(dot);
    }
    // Cut before the number is added, so that the number is not lost. Two long names that agree in
    // their first 20 characters get the same base and differ by their number.
    if (name.size() > 20) name.resize(20);
    for (int n = start + 1;; ++n) {
        const std::string candidate = name + std::to_string(n) + ext;
        bool taken = false;
        for (EngineList* list : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
            for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p && !taken; p = NextOf(p))
                taken = SameName(p->pi_Name, candidate) && SameName(p->pi_Folder, folder);
        if (!taken) {
            *nameOut = candidate;
            return;
        }
    }
}

// Turns the one-sided peak files of a project into two-sided ones: new mark, new file name, new
// size. Returns how many were changed. Tracks that carry the mark already are skipped, so a second
// run changes none of them.
int RebuildPeakFiles(ProjektInfo* pi) {
    if (!pi) return 0;
    int changed = 0;
    int32_t index = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si), ++index) {
        SampleInfo* peak = si->si_PeakSample;
        if (!FileBased(peak) || (si->si_TrackFlags2 & TF2_ASYMMETRIC)) continue;
        // The two-sided mark first: the peak file's name follows it.
        peak->si_TrackFlags2 |= TF2_ASYMMETRIC;
        if (!RenameTrackFile(pi, peak, index, pi->pi_Name, 1)) {
            // The file kept its old name, so the mark must go as well; otherwise the next name
            // built from it would be two numbers too high.
            peak->si_TrackFlags2 &= ~TF2_ASYMMETRIC;
            continue;
        }
        // The track needs the mark too, because CollectMoves reads it there, while RenameTrackFile
        // reads it from the peak sample. If the two differed, a later rename would build the wrong
        // peak file name.
        si->si_TrackFlags2 |= TF2_ASYMMETRIC;
        if (peak->si_PeakSample) peak->si_PeakSample->si_TrackFlags2 |= TF2_ASYMMETRIC;
        // One peak value for each 128 samples of the track: a size of 1280000 gives 10000. The
        // division drops a remainder.
        SetSampleSize(peak, si->si_Size / 128, 1, 0);
        ++changed;
    }
    return changed;
}
