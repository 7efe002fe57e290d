// Recovery copies written when the program is asked to end, and offered at the next start.
#include "app/shell/RecoveryCopies.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/AppShell.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/Qor4App.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Unattended.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/ViewState.h"

namespace {
constexpr const char* kSection = "Recovery";

std::string Shown(const std::string& windowsPath) { return plat::os::ToLocalPath(windowsPath); }

void WriteRecoveryList(const std::vector<RecoveryEntry>& entries) {
    const std::string file = RecoveryListPath();
    if (entries.empty()) {
        if (plat::os::FileExists(file)) plat::os::DeleteFileWin(plat::os::ToWindowsPath(file));
        return;
    }
    plat::os::WritePrivateProfileString(kSection, nullptr, nullptr, file);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        plat::os::WritePrivateProfileString(kSection, ("Project" + n).c_str(), entries[i].project.c_str(), file);
        plat::os::WritePrivateProfileString(kSection, ("Copy" + n).c_str(), entries[i].copy.c_str(), file);
    }
}

// The project's own file as a save writes it.
std::string ProjectFileOf(ProjektInfo* pi) {
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    const size_t dot = path.rfind('.'), slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".VIP";
    return path;
}

// A wave project's own file: the sound file it edits, else its folder and name.
std::string WaveFileOf(ProjektInfo* pi) { return GetProjektFileName(pi); }

// Where the project's recovery copies go: for each of `parts` files (one per track of a
// wave project of several tracks, else one) the first set of "<stem>.recovery.<ext>",
// "<stem>.recovery2.<ext>", ... (with ".track<N>" before <ext> when there are several)
// that names no file and no listed copy, so that neither a file of the user's under such
// a name nor a copy from an earlier end (which the user may have chosen to keep) is ever
// written over. `ext` replaces the project's own extension ("wav" for the samples of a
// wave project whatever its kind). Empty when every name is taken.
std::vector<std::string> CopyNamesFor(const std::string& project, const std::vector<RecoveryEntry>& listed,
                                      const char* ext, int parts) {
    std::string first = RecoveryCopyPath(project);
    const size_t number = first.rfind(".recovery") + std::string(".recovery").size();
    const std::string stem = first.substr(0, number), own = first.substr(number);
    const std::string extension = ext ? std::string(".") + ext : own;
    for (int n = 1; n <= 999; ++n) {
        std::vector<std::string> names;
        bool taken = false;
        for (int k = 1; k <= parts && !taken; ++k) {
            std::string name = stem + (n > 1 ? std::to_string(n) : "") +
                               (parts > 1 ? ".track" + std::to_string(k) : "") + extension;
            taken = plat::os::FileExistsWin(name);
            for (const RecoveryEntry& e : listed) taken = taken || e.copy == name;
            names.push_back(name);
        }
        if (!taken) return names;
    }
    return {};
}

// A MIDI project's copy through its own save writer: written under a temporary name
// beside the copy, then renamed to it (never over a file). The project keeps its own
// name and folder.
bool WriteMidiCopy(ProjektInfo* pi, const std::string& copy) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (!hk.exportMidi) return false;
    std::string folder, name;
    SplitFolderAndName(copy, &folder, &name);
    std::string temp;
    for (int n = 1; n <= 999 && temp.empty(); ++n) {
        const std::string t = folder + "~" + (n > 1 ? std::to_string(n) : "") + name;
        if (!plat::os::FileExistsWin(t)) temp = t;
    }
    if (temp.empty()) return false;
    const std::string ownFolder = pi->pi_Folder, ownName = pi->pi_Name;
    if (pi->pi_Tempo == 0.0) pi->pi_Tempo = 120.0;
    bool ok = hk.exportMidi(pi, temp) != 0;
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", ownFolder.c_str());
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", ownName.c_str());
    ok = ok && plat::os::RenameWin(temp, copy, false);
    if (!ok && plat::os::FileExistsWin(temp)) plat::os::DeleteFileWin(temp);
    return ok;
}

// The copies of a wave project's samples as they stand, changes still in the cache's
// pages included: one WAV for a project of one track, one per track otherwise (each of
// its track's own channels); a MIDI project as a MIDI file. A copy already written is
// taken away again when a later one fails.
bool WriteWaveCopies(ProjektInfo* w, const std::vector<std::string>& copies) {
    if (w->pi_SampleFlags & SF_MIDI) return copies.size() == 1 && WriteMidiCopy(w, copies[0]);
    if (copies.size() == 1 && w->pi_Mode == 1) return WriteWaveAsItStands(w, copies[0]);
    size_t k = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList); t && k < copies.size(); t = NextOf(t), ++k)
        if (!WriteTrackAsItStands(w, t, copies[k])) {
            for (size_t i = 0; i < k; ++i) plat::os::DeleteFileWin(copies[i]);
            return false;
        }
    return k == copies.size();
}
}  // namespace

std::string RecoveryCopyPath(const std::string& projectPath) {
    const size_t slash = projectPath.find_last_of("\\/");
    const size_t dot = projectPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return projectPath + ".recovery.VIP";
    return projectPath.substr(0, dot) + ".recovery" + projectPath.substr(dot);
}

std::string RecoveryListPath() {
    std::string p = GetQor4App().SettingsFilePath();
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    return p + "_Recovery.ini";
}

std::vector<RecoveryEntry> ReadRecoveryList() {
    std::vector<RecoveryEntry> out;
    const std::string file = RecoveryListPath();
    if (!plat::os::FileExists(file)) return out;
    for (int i = 1;; ++i) {
        const std::string n = std::to_string(i);
        RecoveryEntry e;
        plat::os::GetPrivateProfileString(kSection, ("Project" + n).c_str(), "", e.project, 4096, file);
        plat::os::GetPrivateProfileString(kSection, ("Copy" + n).c_str(), "", e.copy, 4096, file);
        if (e.copy.empty()) break;
        out.push_back(e);
    }
    return out;
}

void SaveRecoveryCopies() {
    CQorMultiDocTemplate* t = GetDocTemplate();
    if (!t) return;
    std::vector<RecoveryEntry> listed = ReadRecoveryList();
    const size_t before = listed.size();
    for (plat::win::Document* d : t->Documents()) {
        auto* doc = dynamic_cast<CQor4Doc*>(d);
        ProjektInfo* pi = doc ? doc->Project() : nullptr;
        if (!pi || !pi->pi_ChangeCount || IsInternalProjectName(pi->pi_Name)) continue;
        // A one-wave view's changes are held by the wave it shows: that wave's samples
        // as they stand are its copy, as for the wave project itself.
        ProjektInfo* held = IsWaveView(pi) ? GetShownWaveProjekt(pi) : pi;
        const bool wave = held && IsWaveProject(held);
        if (!held || (!wave && !IsVirtualProject(held))) {
            std::fprintf(stderr, "%s: the changes to %s were not saved: the program was asked to end\n",
                         GetProductName(), Shown(ProjectFileOf(pi)).c_str());
            pi->pi_ChangeCount = 0;
            continue;
        }
        const bool midi = wave && (held->pi_SampleFlags & SF_MIDI);
        const int parts = wave && !midi ? std::max(1, TrackCount(held)) : 1;
        const std::string project = wave ? WaveFileOf(held) : ProjectFileOf(held);
        const std::vector<std::string> copies = CopyNamesFor(project, listed, wave && !midi ? "wav" : nullptr, parts);
        std::string shownCopies;
        for (const std::string& c : copies) shownCopies += (shownCopies.empty() ? "" : ", ") + Shown(c);
        if (copies.empty()) {
            std::fprintf(stderr, "%s: the changes to %s are lost: every name for its recovery copy is taken\n",
                         GetProductName(), Shown(project).c_str());
        } else if (wave ? !WriteWaveCopies(held, copies) : !SaveProjektFile(held, copies[0], 1, 0)) {
            std::fprintf(stderr, "%s: the recovery copy %s of %s could not be written: the changes are lost\n",
                         GetProductName(), shownCopies.c_str(), Shown(project).c_str());
        } else {
            std::fprintf(stderr, "%s: the program was asked to end: the changes to %s are in %s\n", GetProductName(),
                         Shown(project).c_str(), shownCopies.c_str());
            for (const std::string& c : copies) listed.push_back({project, c});
        }
        if (held != pi) held->pi_ChangeCount = 0, held->pi_Changed = 0;
        // The window closes without the question: its answer cannot come.
        pi->pi_ChangeCount = 0;
        pi->pi_Changed = 0;
    }
    if (listed.size() != before) WriteRecoveryList(listed);
}

void OfferRecoveryCopies() {
    std::vector<RecoveryEntry> listed = ReadRecoveryList();
    if (listed.empty()) return;
    std::vector<RecoveryEntry> kept;
    for (const RecoveryEntry& e : listed) {
        if (!plat::os::FileExistsWin(e.copy)) continue;  // removed meanwhile: nothing to offer
        const std::string project = Shown(e.project), copy = Shown(e.copy);
        const std::string text = "The program was ended before the changes to the project\n" + project +
                                 "\nwere saved. They are in the recovery copy\n" + copy + "\nOpen the copy?";
        const AppHooks& h = GetAppHooks();
        const int answer = h.runThreeChoice ? h.runThreeChoice(text, "&Open the copy", "&Keep it", "&Delete it") : kUnanswered;
        if (answer == 1) {
            OpenFileInWindow(copy);
        } else if (answer == 5) {
            if (!plat::os::DeleteFileWin(e.copy)) {
                std::fprintf(stderr, "%s: the recovery copy %s could not be deleted\n", GetProductName(), copy.c_str());
                kept.push_back(e);
            }
        } else {
            if (answer == kUnanswered)
                std::fprintf(stderr, "%s: the recovery copy %s of %s is kept\n", GetProductName(), copy.c_str(),
                             project.c_str());
            kept.push_back(e);
        }
    }
    if (kept.size() != listed.size()) WriteRecoveryList(kept);
}
