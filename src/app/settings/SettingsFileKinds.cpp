// Folder memory per file kind.
#include "app/settings/SettingsFileKinds.h"

#include "app/shell/DiskHelpers.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsPaths.h"
#include "engine/files/Paths.h"
#include "engine/Records.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Text.h"

namespace {

// Finds and remembers the folder for a file-kind number. GetFileKindFolder prefers the folders of
// a virtual project, either the one passed in or the one using the given wave project, and
// otherwise takes a directory from the settings. SetFileKindFolder stores a choice under matching
// rules and passes the settings to the engine. Both share g_result: a set with a null folder takes
// the text the last get left there.
constexpr size_t kPath = 259;
constexpr uint32_t kOwnMixdownFolder = 0x80000;  // project flag: the mixdown folder is not the project's

std::string g_result;

void Store(const std::string& text) { g_result = text.substr(0, kPath); }

// Kinds of a wave project that follow the virtual project using it.
bool FollowsUsingProject(int kind) {
    // Kinds 22 and 29 are left out of the ranges. Kind 44 is tested by the caller, as it also
    // depends on a project flag.
    return kind == 0 || kind == 13 || kind == 14 || kind == 20 || kind == 21 || (kind >= 23 && kind <= 28) ||
           (kind >= 30 && kind <= 32);
}

// Returns null when the project has no record folder yet and `make` is false, so callers must
// check.
std::string* RecordFolderOf(ProjektInfo* p, bool make) {
    if (!p->pi_LastFolder && make) p->pi_LastFolder = new std::string();
    return static_cast<std::string*>(p->pi_LastFolder);
}

}  // namespace

const char* GetFileKindFolder(int kind, ProjektInfo* project, const char* folder) {
    // Clears the buffer before `folder` is read, so `folder` must not point into an earlier
    // result.
    g_result.clear();
    bool found = false;
    if (project && (IsVirtualProjekt(project) || IsProjektValid(project))) {
        if (IsVirtualProjekt(project)) {
            // Kinds 1 and 2 are not in this range: they use the project's folder, though their
            // global folder is the same ImportDirectory.
            if (kind >= 3 && kind <= 11) {
                // the global folder
            } else if (kind == 43) {
                const std::string* own = RecordFolderOf(project, false);
                Store(own && !own->empty() ? *own : std::string(project->pi_Folder));
                found = true;
            } else if (kind == 44) {
                // With the flag set, found stays false and the global OutputDirectoryName answers
                // below.
                if (!(project->pi_Flags & kOwnMixdownFolder)) Store(project->pi_Folder), found = true;
            } else {
                Store(project->pi_Folder);
                found = true;
            }
        } else if (FollowsUsingProject(kind) || kind == 44) {
            ProjektInfo* user = FindVirtualProjektUsingWave(project);
            if (user && !(kind == 44 && (user->pi_Flags & kOwnMixdownFolder))) {
                Store(user->pi_Folder);
                found = true;
            }
        }
    }
    if (!found) {
        const SettingsRecord& s = GetSettings();
        if (folder) {
            Store(folder);
        } else if (kind >= 1 && kind <= 11) {
            Store(s.ImportDirectory);
        } else if (kind == 0 || (kind >= 12 && kind <= 29)) {
            Store(s.HDDirectory);
        } else if (kind == 31 || kind == 32) {
            Store(s.RamDirectory);
        } else if ((kind >= 33 && kind <= 42) || kind == 45) {
            // Only this branch skips the CD-ROM check; a `folder` passed in for the same kinds
            // still goes through it.
            Store(s.VipDirectory);
            return g_result.c_str();  // project folders are kept even on a CD-ROM
        } else if (kind == 43) {
            Store(s.RecordDirectory);
        } else if (kind == 44) {
            Store(s.OutputDirectoryName);
        }
        // kind 30 and numbers outside 0 to 45: empty
    }
    // A folder on a CD-ROM cannot take new files: the program's audio folder instead.
    if (!g_result.empty() && IsCdRomPath(g_result)) Store(GetAudioFolder());
    return g_result.c_str();
}

void SetFileKindFolder(int kind, ProjektInfo* project, const char* folder) {
    // Copied first, as the text may lie in g_result.
    const std::string chosen = std::string(folder ? folder : g_result.c_str()).substr(0, kPath);
    ProjektInfo* applies = nullptr;
    if (project && IsVirtualProjekt(project))
        applies = project;
    else if (project)
        applies = FindVirtualProjektUsingWave(project);
    SettingsRecord& s = GetSettings();
    if (kind >= 1 && kind <= 11) {
        s.ImportDirectory = chosen;
    } else if (kind >= 12 && kind <= 28) {
        // With a virtual project the choice is not stored, so the global folder stays as it was.
        if (!applies) s.HDDirectory = chosen;
    } else if (kind == 31 || kind == 32) {
        if (!applies) s.RamDirectory = chosen;
    } else if (kind >= 33 && kind <= 42) {
        s.VipDirectory = chosen;
    } else if (kind == 43) {
        // Only a virtual project passed in directly keeps its own record folder. For a wave
        // project the choice becomes global, which is also where the lookup reads kind 43.
        if (applies && applies == project)
            *RecordFolderOf(project, true) = chosen;
        else
            s.RecordDirectory = chosen;
    } else if (kind == 44) {
        if (applies) {
            // Choosing the project's own folder, in any letter case, only clears the flag; the
            // global mixdown folder stays unchanged.
            if (plat::os::EqualsNoCase(chosen, applies->pi_Folder)) {
                applies->pi_Flags &= ~kOwnMixdownFolder;
                return;
            }
            applies->pi_Flags |= kOwnMixdownFolder;
        }
        s.OutputDirectoryName = chosen;
    } else {
        return;  // 0, 29, 30, 45 and other numbers
    }
    ApplyPathsToEngine(s);
}

std::string FolderForFileKind(int kind) { return GetFileKindFolder(kind, nullptr, nullptr); }

void RememberFileKindFolder(int kind, const std::string& folder) { SetFileKindFolder(kind, nullptr, folder.c_str()); }
