/*
 * Writes text reports about a project and opens them in the system's viewer. Each report takes the
 * same path: OpenReportFile settles a name and creates the file, the text is gathered in one
 * string, and FinishReportFile writes it, closes the file and shows it. The name travels along
 * with the handle, because it may be a numbered one that the caller cannot work out. File names
 * are kept in Windows form and turned into local paths for the system calls.
 */
#include "app/manager/ReportFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/settings/Settings.h"
#include "audio/record/RecordNames.h"
#include "edit/wave/CompleteSave.h"
#include "engine/EngineSettings.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Shell.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeText.h"

namespace {

constexpr int STR_PROGRAM_TITLE = 47, STR_OVERWRITE_QUESTION = 1017, STR_OVERWRITE = 333, STR_NEW_NAME = 604,
              STR_NOT_LOADED = 407, STR_TRACK = 1088;
constexpr uint32_t kNoOverwriteQuestion = 0x10;  // Flags5 bit 4

std::string ProjectPath(ProjektInfo* pi) {
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    return path;
}

// Whether a file can be made in the folder: a probe file is created and removed
// (permission bits alone do not tell, e.g. for the super-user or a read-only mount).
bool FolderWritable(const std::string& folder) {
    if (folder.empty() || !plat::os::IsDirectory(folder)) return false;
    std::string local = plat::os::ToLocalPath(folder);
    if (!local.empty() && local.back() != '/') local += '/';
    const std::string probe = local + ".qor-report-probe-" + std::to_string(getpid());
    // O_EXCL makes the call fail if the name exists, so the unlink below can only remove the file
    // made here. The process id keeps two running programs apart.
    const int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::string ProgramFolder() {
    const std::string& prog = GetEngineSettings().ProgramFolder;
    return prog.empty() ? plat::os::ProgramFolderWin() : prog;
}

// The name without its extension (the last '.' after the last '\').
std::string StripExtension(const std::string& name) {
    const size_t slash = name.find_last_of('\\');
    const size_t dot = name.find_last_of('.');
    // A dot before the last backslash belongs to a folder: C:\a.b\take stays whole, while
    // C:\a.b\take.x loses its ending.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// An existing file counts as writable when it opens for reading and writing.
bool Writable(const std::string& name) {
    // Opened without O_CREAT or O_TRUNC, so the test neither makes a file nor changes its
    // contents.
    const int fd = open(plat::os::ToLocalPath(name).c_str(), O_RDWR);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The flag goes into both sets of settings; OpenReportFile reads the engine's.
void SetNoQuestionFlag() {
    GetSettings().Flags5 |= kNoOverwriteQuestion;
    GetEngineSettings().Flags5 |= kNoOverwriteQuestion;
}

}  // namespace

std::string FormatReportDate(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[64];
    // %x writes the date in the form of the current C locale, as %x and %X do for date and time
    // below.
    std::strftime(out, sizeof out, "%x", &tm);
    return out;
}

std::string FormatLocalDateTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[64];
    std::strftime(out, sizeof out, "%x  %X", &tm);
    return out;
}

// Returns null if no file could be created, and sets nameOut only on success. A project's report
// takes the project's name without extension, in the project's folder if files can be made there
// and otherwise in the program folder. An existing file is overwritten only if it is writable and
// the question is either switched off or answered with 1.
MmioHandle OpenReportFile(ProjektInfo* pi, std::string* nameOut, int richText) {
    const char* ext = richText ? ".rtf" : ".txt";
    std::string base;
    if (!pi) {
        // Without a project the report gets a name of its own in the temporary
        // folder: the file is created exclusively, so no other report (of this or
        // another run) can have it, and is then truncated and written below.
        plat::os::CreateFolderWin(GetTempFolder());
        const std::string folder = std::string(GetTempFolder());
        std::string local = plat::os::ToLocalPath(folder + "QORXXXXXX" + ext);
        std::vector<char> tmpl(local.begin(), local.end());
        tmpl.push_back('\0');
        // mkstemps fills in the X characters in place, so it needs a writable, terminated buffer,
        // and the length of the ending (4) to find them.
        const int fd = ::mkstemps(tmpl.data(), static_cast<int>(std::strlen(ext)));
        if (fd < 0) return nullptr;
        ::close(fd);
        local.assign(tmpl.data());
        // The file name is the last 9 + 4 = 13 characters of the local path; behind the Windows
        // folder they give the name the rest of the program works with.
        const std::string name = folder + local.substr(local.size() - std::strlen("QORXXXXXX") - std::strlen(ext));
        MmioHandle h = OpenWaveFile(name, MMIO_CREATE | MMIO_READWRITE, 1);
        if (!h) return nullptr;
        if (nameOut) *nameOut = name;
        return h;
    }
    {
        const std::string folder = FolderWritable(pi->pi_Folder) ? std::string(pi->pi_Folder) : ProgramFolder();
        std::string path;
        JoinPath(folder, pi->pi_Name, &path);
        base = StripExtension(path);
    }
    std::string name = base + ext;
    bool numbered = false;
    if (plat::os::FileExistsWin(name)) {
        if (!Writable(name)) {
            // There is nothing to ask about a file that cannot be written: it goes straight to a
            // numbered name.
            numbered = true;
        } else if (!(GetEngineSettings().Flags5 & kNoOverwriteQuestion)) {
            char text[1024];
            std::snprintf(text, sizeof text, LoadResString(STR_OVERWRITE_QUESTION), (name + "\n").c_str());
            // The requester's box "Don't show this message again": showAgain becomes 0 when ticked.
            int showAgain = 1;
            // Silent mode acts as if overwriting had been chosen.
            const int answer = GetAppEngineState().silentMode
                                   ? 1
                                   : TwoChoiceRequester(text, STR_OVERWRITE, STR_NEW_NAME, &showAgain, 0);
            // Ticking the box spares later reports the question; the answer just given still
            // decides this one.
            if (!showAgain) SetNoQuestionFlag();
            numbered = answer != 1;
        }
    }
    if (numbered) {
        // The first free numbered name; with 01 to 99 all taken the report goes
        // over the one numbered 99.
        for (int n = 1; n <= 99; ++n) {
            char suffix[8];
            // With Song.txt taken, the names tried are Song01.txt, Song02.txt and so on.
            std::snprintf(suffix, sizeof suffix, "%02d", n);
            name = base + suffix + ext;
            if (!plat::os::PathExists(name)) break;
        }
    }
    MmioHandle h = OpenWaveFile(name, MMIO_CREATE | MMIO_READWRITE, 1);
    if (!h) return nullptr;
    if (nameOut) *nameOut = name;
    return h;
}

// True only if the viewer could be started. An empty text still leaves an empty file, which is
// shown all the same.
bool FinishReportFile(MmioHandle h, const std::string& name, const std::string& text) {
    if (!h) return false;
    if (!text.empty()) WriteWaveFile(h, text.data(), static_cast<int64_t>(text.size()), name, 0);
    // Closed before the viewer starts, so that it finds the finished file.
    CloseWaveFile(h);
    return plat::win::ShellOpen(plat::os::ToLocalPath(name));
}

void WriteProjectReport(ProjektInfo* pi) {
    if (!pi) return;
    std::string name;
    MmioHandle h = OpenReportFile(pi, &name, 0);
    if (!h) return;
    char line[1200];
    std::snprintf(line, sizeof line, "%s - File List", LoadResString(STR_PROGRAM_TITLE));
    std::string text = line;
    // The underline takes its length from the title, so it has to be made before the line buffer
    // is used again.
    text += "\r\n" + std::string(std::strlen(line), '-');
    std::snprintf(line, sizeof line, "\r\nProject: \"%s\"\r\n\r\n", ProjectPath(pi).c_str());
    text += line;
    std::snprintf(line, sizeof line, "Ranges:  %d\r\n", pi->pi_RangeCount);
    text += line;
    std::snprintf(line, sizeof line, "Markers: %d\r\n", pi->pi_MarkerCounts[0]);
    text += line;
    text += "Creation Time:  " + FormatLocalDateTime(pi->pi_CreationTime) + "\r\n";
    text += "Last Edit Time: " + FormatLocalDateTime(pi->pi_SaveTime) + "\r\n";
    const bool isVirtual = pi->pi_Kind == 2;
    if (isVirtual) {
        std::snprintf(line, sizeof line, "Objects: %d\r\n", CountObjectsUsingProjekt(pi, nullptr, 0));
        text += line;
        char size[64];
        FormatByteSize(GetProjectDiskSize(pi, 0, nullptr), size, sizeof size);
        text += std::string("Complete File Space: ") + size + "\r\n";
    }
    text += "\r\n\r\n";
    int n = 0;
    if (isVirtual && GI) {
        // Goes through all open wave projects and keeps those that this project uses; the number
        // counts only the ones listed.
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) {
            if (!ProjektUsesProjekt(pi, w)) continue;
            std::snprintf(line, sizeof line, "%3d.  \"%s\"", ++n, GetProjektFileName(w));
            text += line;
            // The disk size only for sample data on disk (a memory project has none).
            const SampleInfo* s = HeadOf<SampleInfo>(&w->pi_TrackList);
            if (s && s->si_Size > 0 && !(s->si_Flags & SF_RAM)) {
                // Whole kilobytes first, then megabytes with one decimal: 5000000 bytes give 4882
                // KB and are shown as 4.8 MB.
                const int64_t kb = GetProjectDiskSize(w, 0, nullptr) / 1024;
                std::snprintf(line, sizeof line, " \t(%.1f MB)", static_cast<double>(kb) / 1024.0);
                text += line;
            }
            text += "\r\n";
        }
    }
    // The files that loading did not find and that an object of the project names.
    bool first = true;
    for (const std::string& missing : GetMissingFiles().names) {
        bool used = false;
        // Both loops stop at the first object that names the file, so one missing file gives one
        // line however many objects use it.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !used; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && !used; o = NextOf(o))
                used = o->ple_Kind == PLE_OBJECT && GetObjectSourceName(o) == missing;
        if (!used) continue;
        // The heading waits for the first file that is really used, so a project without missing
        // files gets none.
        if (first) {
            std::snprintf(line, sizeof line, "\r\n%s\r\n", LoadResString(STR_NOT_LOADED));
            text += line;
            first = false;
        }
        text += missing + "\r\n";
    }
    FinishReportFile(h, name, text);
}

int WriteObjectList(ProjektInfo* pi) {
    if (!pi) return 0;
    std::string name;
    MmioHandle h = OpenReportFile(pi, &name, 0);
    if (!h) return 0;
    char line[1200];
    std::snprintf(line, sizeof line, "%s - Object List\r\nProject: \"%s\"\r\n\r\n", LoadResString(STR_PROGRAM_TITLE),
                  ProjectPath(pi).c_str());
    std::string text = line;
    const std::string stars(57, '*');
    text += stars + "\r\nStart Time\tObject Name\tWave Project\r\n" + stars + "\r\n";
    int number = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Counted before empty tracks are skipped, so the printed number is the track's place in
        // the project.
        ++number;
        size_t longest = 0;
        bool any = false;
        // A first pass finds the longest object name, which the second needs for its padding, and
        // whether the track holds any object. Other kinds of entry are left out in both passes.
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            any = true;
            longest = std::max(longest, std::strlen(o->ple_Name ? o->ple_Name : ""));
        }
        if (!any) continue;
        std::snprintf(line, sizeof line, "%s %d  (%s)", LoadResString(STR_TRACK), number, t->si_TrackName);
        text += std::string("\r\n") + line + "\r\n" + std::string(std::strlen(line) + 2, '-') + "\r\n";
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            char start[TIME_TEXT_SIZE] = "";
            FormatSmpte(pi, o->ple_StartZeit, start, 0, 0, sizeof start);
            std::string objectName = o->ple_Name ? o->ple_Name : "";
            // Names are padded to the longest of their track, so the column behind them lines up.
            objectName.resize(longest, ' ');
            text += std::string(start) + " \t" + objectName + " \t";
            // With tab stops every 8 characters, a column of at most 6 characters plus the space
            // ends before the first stop, and a second tab is needed to reach the 16 where "Wave
            // Project" stands in the heading. From 7 characters on, one tab gets there.
            if (longest < 7) text += "\t";
            text += "\"" + GetObjectSourceName(o) + "\"\r\n";
        }
    }
    return FinishReportFile(h, name, text) ? 1 : 0;
}
