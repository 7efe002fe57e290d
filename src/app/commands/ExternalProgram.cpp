// Send to external program, the start-result messages, the maker's programs and
// the CD track side file.
#include "app/commands/ExternalProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "app/dialogs/FileDialogs.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "engine/projects/Registry.h"
#include "engine/files/SideFiles.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/backend/Shell.h"

namespace pw = plat::win;

namespace {
// Control 101 holds the path text and control 3 opens the file chooser. The performer text lies at
// bytes 132 to 259 of a CD-TEXT record.
constexpr int kPathEdit = 101, kBrowse = 3;
constexpr int kPerformerOffset = 132, kPerformerSize = 128;

pw::HWND ExternalProgramOwner() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// A text field of a CD-TEXT record, or "".
std::string Performer(const uint8_t* record) {
    // A text filling the whole 128 bytes has no terminator, so the length is bounded by the field
    // size; a null record gives an empty text.
    if (!record) return "";
    const char* p = reinterpret_cast<const char*>(record + kPerformerOffset);
    return std::string(p, strnlen(p, kPerformerSize));
}

// Whether the program path names a file that may be started.
int CheckProgram(const std::string& programPath) {
    // The numbers follow the old WinExec results: below 32 is a failure that WinExecErrorMessage
    // can show, and 33 means the file may be started.
    if (programPath.empty()) return 2;
    struct stat st{};
    const std::string local = plat::os::ToLocalPath(programPath);
    if (::stat(local.c_str(), &st) != 0) {
        // The folder missing is "path not found", the file alone "file not found".
        const size_t slash = local.find_last_of('/');
        struct stat dir{};
        // For "/opt/x/tool" with no folder "/opt/x" the result is 3. A file directly under the
        // root, or a path without a slash, has no folder worth testing and gives 2.
        if (slash != std::string::npos && slash > 0 && ::stat(local.substr(0, slash).c_str(), &dir) != 0) return 3;
        return 2;
    }
    if (S_ISDIR(st.st_mode)) return 2;
    // One execute bit, whether for owner, group or others, is enough here; the start itself can
    // still fail with a permission error, which StartResultFromError turns into 5.
    if (!(st.st_mode & 0111)) return 11;
    return 33;
}

// Works from folder and name alone, because the project is already closed when this runs. It
// removes the header file and the peak files numbered 0 and 1, skipping a peak name that comes
// back empty.
void DeleteSideFiles(ProjektInfo* pi, const std::string& folder, const std::string& name) {
    (void)pi;
    std::string header = MakePath(folder, name);
    SetExtensionHDP(&header, 1);
    plat::os::DeleteFileWin(header);
    for (int32_t i = 0; i < 2; ++i) {
        std::string peak;
        BuildPeakFileName(folder, name, i, &peak, 0);
        if (!peak.empty()) DeletePeakFile(peak);
    }
}

void WriteKey(const std::string& file, const std::string& section, const char* key, const std::string& value) {
    plat::os::WritePrivateProfileString(section.c_str(), key, value.c_str(), file);
}
void WriteInt(const std::string& file, const std::string& section, const char* key, int64_t value) {
    WriteKey(file, section, key, std::to_string(value));
}
std::string TrackSection(int n) {
    char s[32];
    std::snprintf(s, sizeof s, "Track%d", n);
    return s;
}
}  // namespace

CForge::CForge(pw::HWND parent) : pw::DialogWindow(202, parent) {}

// The field shows the stored program path as this machine names it and takes back
// what the user typed as the program reads typed paths; an untouched field keeps the
// stored bytes.
void CForge::DoDataExchange(pw::DataExchange& dx) {
    // When saving, dx.Text replaces the shown text with the field's content, so comparing it with
    // a fresh ShownPath tells whether the user edited it. A field of blanks and tabs clears the
    // path.
    std::string shown = plat::os::ShownPath(path);
    dx.Text(kPathEdit, shown);
    if (!dx.Saving() || dx.Failed() || shown == plat::os::ShownPath(path)) return;
    if (shown.find_first_not_of(" \t") == std::string::npos) path.clear();
    else path = plat::os::TypedPathToWindows(shown, plat::os::ProgramFolderWin());
}

bool CForge::OnCommand(int id, int code, pw::HWND control) {
    (void)control;
    if (id != kBrowse || code != pw::BN_CLICKED) return false;
    // Takes over what was typed first, so that the chooser opens at that folder and name instead
    // of the older stored path.
    UpdateData(true);
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    if (SelectFileSimple(173, &folder, &name, LoadResString(174)) == 1 && !LastSelectedPath().empty()) {
        // The path is stored directly and the field gets its shown form; the next exchange then
        // finds the field unchanged and keeps these bytes.
        path = LastSelectedPath();
        pw::SetDlgItemText(Handle(), kPathEdit, plat::os::ShownPath(path).c_str());
    }
    return true;
}

// Maps errno values to the same number range CheckProgram uses, so both kinds of failure share one
// message table. An error without a case gives 0, which is also a failure.
int StartResultFromError(int err) {
    switch (err) {
        case 0: return 33;
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EACCES:
        case EPERM: return 5;
        case ENOMEM: return 8;
        case ENOEXEC: return 11;
        default: return 0;
    }
}

void WinExecErrorMessage(int result) {
    if (result >= 32) return;
    static const int kResults[] = {0, 2, 3, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21};
    // The position in the table picks the message: result 5 stands at index 3 and shows resource
    // 153, result 11 at index 7 shows 157. A number not in the table, such as 4, shows nothing.
    for (int i = 0; i < 16; ++i)
        if (kResults[i] == result) {
            ShowMessageRes(150 + i, 0);
            return;
        }
}

int SendToExternalProgram(ProjektInfo* pi, std::string* programPath) {
    if (!pi || !programPath) return 0;
    // Both bits of 0x22 must be set, not just one of them, along with kind 1 and mode 1.
    if (pi->pi_Kind != 1 || (pi->pi_SampleFlags & 0x22u) != 0x22u || pi->pi_Mode != 1) {
        ShowMessageRes(175, 0);
        return 0;
    }
    // Folder, name and wave path are copied now because they are still needed after CloseProjekt,
    // when pi must no longer be used.
    const std::string folder = pi->pi_Folder, name = pi->pi_Name;
    std::string wave = MakePath(folder, name);
    SetFileExtension(&wave, pi->pi_Extension, 1);
    // Playback stops before the dialog opens, so it stays stopped even when the user cancels.
    StopPlay(0);
    CForge dlg(ExternalProgramOwner());
    dlg.path = *programPath;
    if (dlg.DoModal() != pw::IDOK) return 0;
    *programPath = dlg.path;
    // The program is checked before the project is touched: a wrong path loses nothing.
    int result = CheckProgram(*programPath);
    // The caller's path has already been replaced at this point, so a mistyped path is offered
    // again for correction next time.
    if (result < 32) {
        WinExecErrorMessage(result);
        return result;
    }
    // The output devices and the project are released before the start, so that the other program
    // does not find them held by this one.
    CloseAllAudioOutUnits();
    AddToRecentFileList(wave);
    CloseProjekt(pi, 1);
    result = StartResultFromError(pw::SpawnProgram({plat::os::ToLocalPath(*programPath), plat::os::ToLocalPath(wave)}));
    if (result < 32) {
        // The side files stay: the project opens again as it was.
        WinExecErrorMessage(result);
        return result;
    }
    DeleteSideFiles(nullptr, folder, name);
    return result;
}

int FindMakerProgram(const std::string& keyName, std::string* out) {
    if (!out) return 0;
    std::string folder, exe;
    const std::string key = "SOFTWARE\\Brenk\\" + keyName;
    // Both values are required; if either is missing, out stays untouched.
    if (!plat::os::RegistryReadString("HKEY_LOCAL_MACHINE", key, "ProgramPath", &folder) ||
        !plat::os::RegistryReadString("HKEY_LOCAL_MACHINE", key, "ProgramEXE", &exe))
        return 0;
    // 259 characters is the Windows path limit of 260 less the terminator.
    folder = folder.substr(0, 259);
    exe = exe.substr(0, 259);
    JoinPath(folder, exe, out);
    // out holds the joined path even when the file is missing, so callers must go by the return
    // value.
    return plat::os::FileExistsWin(*out) ? 1 : 0;
}

void WriteCdTrackInfoFile(ProjektInfo* pi, ProjektInfo* target, const std::string& fileName, int32_t start,
                          int32_t end) {
    if (!pi || pi->pi_Kind != 2) return;
    bool anyObject = false;
    // The search stops at the first track that holds an object; a project without objects writes
    // no file and leaves an existing one alone.
    for (EngineNode* tn = GetHeadNode(&pi->pi_TrackList); tn && !anyObject; tn = GetNextNode(tn))
        anyObject = reinterpret_cast<SampleInfo*>(tn)->si_Objects > 0;
    if (!anyObject) return;
    const bool endGiven = end > 0;
    if (!endGiven) end = pi->pi_Length;
    const std::string file = plat::os::ToLocalPath(fileName);
    // The old file goes first, since the ini writes merely replace single keys and sections of a
    // longer earlier track list would survive.
    plat::os::DeleteFileWin(fileName);
    double s = 1.0;
    int64_t length = static_cast<int64_t>(end) - start;
    if (target) {
        // From 48000 to 96000 Hz the factor is 2, so a marker 1000 samples into the range is
        // written as 2000. Without a target the factor stays 1.
        if (pi->pi_SampleRate > 0) s = static_cast<float>(target->pi_SampleRate) / static_cast<float>(pi->pi_SampleRate);
        if (!endGiven) {
            length = target->pi_Length;
            end = start + target->pi_Length;
        }
    }
    const std::string title(pi->pi_CdTitle, strnlen(pi->pi_CdTitle, sizeof pi->pi_CdTitle));
    auto scaled = [s](int64_t v) { return static_cast<int64_t>(static_cast<double>(v) * s); };
    int n = 0, k = 0;
    int32_t t = 0;
    EngineNode* mn = GetHeadNode(&pi->pi_MarkerLists[0]);
    // The list is taken in order of position, since a track ends where the next track marker
    // starts. Track markers at 0 and 5000 with an index marker at 1000, for a range 0 to 8000,
    // give Track1 from 0 to 5000 with SubIndex1 = 1000, and Track2 from 5000 to 8000.
    for (int32_t i = 0; i < pi->pi_MarkerCounts[0] && mn; ++i, mn = GetNextNode(mn)) {
        auto* m = reinterpret_cast<MarkerListEntry*>(mn);
        const int32_t p = m->mle_Start;
        // The range is half open: a marker exactly at start counts, one exactly at end does not.
        if (p < start || p >= end) continue;
        if (m->mle_Flags & 0x200u) {
            ++n;
            const std::string sec = TrackSection(n);
            WriteInt(file, sec, "StartSample", scaled(static_cast<int64_t>(p) - start));
            WriteKey(file, sec, "Title", m->mle_Name ? m->mle_Name : "");
            WriteKey(file, sec, "Album", title);
            if (m->mle_CdText) WriteKey(file, sec, "Artist", Performer(m->mle_CdText));
            // The previous track can be closed only now, when its end and its number of
            // sub-indices are known; k must be written before it is reset below.
            if (n > 1) {
                const std::string prev = TrackSection(n - 1);
                WriteInt(file, prev, "EndSample", scaled(static_cast<int64_t>(p) - start));
                WriteInt(file, prev, "SubIndexCount", k);
            }
            k = 0;
            t = p;
        } else if (m->mle_Flags & 0x400u) {
            // Sub-index positions count from the start of their track (t), not from the start of
            // the range.
            ++k;
            char key[32];
            std::snprintf(key, sizeof key, "SubIndex%d", k);
            WriteInt(file, TrackSection(n), key, scaled(static_cast<int64_t>(p) - t));
        }
    }
    // Without a track marker the whole range becomes a single track that starts at 0.
    if (n == 0) {
        WriteInt(file, "Track1", "StartSample", 0);
        WriteKey(file, "Track1", "Album", title);
        n = 1;
    }
    WriteInt(file, "CD", "Tracks", n);
    WriteInt(file, "CD", "Length", length);
    WriteKey(file, "CD", "Title", title);
    if (pi->pi_CdInfo) WriteKey(file, "CD", "Artist", Performer(static_cast<const uint8_t*>(pi->pi_CdInfo)));
    // The last track has no following marker to close it, so its end is the end of the range.
    WriteInt(file, TrackSection(n), "EndSample", scaled(static_cast<int64_t>(end) - start));
    WriteInt(file, TrackSection(n), "SubIndexCount", k);
}
