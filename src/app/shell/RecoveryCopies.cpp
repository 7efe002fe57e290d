// Recovery copies written when the program is asked to end, and offered at the next start.
#include "app/shell/RecoveryCopies.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/AppShell.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/Qor4App.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/CompleteSave.h"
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

// Where the project's recovery copy goes: the first of "<stem>.recovery.<ext>",
// "<stem>.recovery2.<ext>", ... that names no file and no listed copy, so that neither
// a file of the user's under such a name nor a copy from an earlier end (which the user
// may have chosen to keep) is ever written over. A wave project's copy is a WAV file
// whatever the project's own kind (<ext> "wav"). "" when every name is taken.
std::string CopyNameFor(const std::string& project, const std::vector<RecoveryEntry>& listed, bool wave) {
    std::string first = RecoveryCopyPath(project);
    if (wave) first = first.substr(0, first.rfind(".recovery")) + ".recovery.wav";
    const size_t number = first.rfind(".recovery") + std::string(".recovery").size();
    for (int n = 1; n <= 999; ++n) {
        std::string name = first;
        if (n > 1) name.insert(number, std::to_string(n));
        bool taken = plat::os::FileExistsWin(name);
        for (const RecoveryEntry& e : listed) taken = taken || e.copy == name;
        if (!taken) return name;
    }
    return "";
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
        const bool wave = IsWaveProject(pi);
        if (IsWaveView(pi) || (wave && (pi->pi_Mode != 1 || (pi->pi_SampleFlags & SF_MIDI))) ||
            (!wave && !IsVirtualProject(pi))) {
            // A view's changes are objects over its wave, which only its own save
            // writes back; a wave project of several tracks or of MIDI has no one WAV
            // to hold it: nothing is written beside them unasked.
            std::fprintf(stderr, "%s: the changes to %s were not saved: the program was asked to end\n",
                         GetProductName(), Shown(wave ? WaveFileOf(pi) : ProjectFileOf(pi)).c_str());
            pi->pi_ChangeCount = 0;
            continue;
        }
        const std::string project = wave ? WaveFileOf(pi) : ProjectFileOf(pi), copy = CopyNameFor(project, listed, wave);
        // A wave project's copy holds its samples as they stand, changes still in the
        // cache's pages included; its own file and pages are not written. The name is a
        // free one: an earlier copy of the same project stays and is offered too.
        const auto writeWave = [&] { return WriteWaveAsItStands(pi, copy); };
        if (copy.empty()) {
            std::fprintf(stderr, "%s: the changes to %s are lost: every name for its recovery copy is taken\n",
                         GetProductName(), Shown(project).c_str());
        } else if (wave ? !writeWave() : !SaveProjektFile(pi, copy, 1, 0)) {
            std::fprintf(stderr, "%s: the recovery copy %s of %s could not be written: the changes are lost\n",
                         GetProductName(), Shown(copy).c_str(), Shown(project).c_str());
        } else {
            std::fprintf(stderr, "%s: the program was asked to end: the changes to %s are in %s\n", GetProductName(),
                         Shown(project).c_str(), Shown(copy).c_str());
            listed.push_back({project, copy});
        }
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
