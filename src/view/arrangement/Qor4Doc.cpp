// The document class of the project windows.
#include "view/arrangement/Qor4Doc.h"
#include "media/video/VideoDraw.h"

#include <cstdio>
#include <strings.h>
#include <utility>

#include "edit/wave/CompleteSave.h"
#include "edit/markers/DisplaySections.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Unattended.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"

namespace {
// What the next new document is to show: either a finished project or a request from which
// OnNewDocument creates one. When both are set, the project wins and the request is not read.
ProjektInfo* g_pendingProject = nullptr;
ProjektRequest* g_pendingRequest = nullptr;

constexpr uint32_t PS_CLOSING = 0x40000000;

// Only the pointer's value is compared in the walk, so a project that has already left both lists
// is answered with false and its fields are never read here.
bool IsOpenProject(ProjektInfo* pi) {
    if (!pi || !GI) return false;
    // The open-project lists keep member indexes: the walk is needed only where an index
    // cannot answer, and is then followed by a new index.
    for (auto [l, counter] : {std::pair{&GI->gi_WaveProjects, &sb_Projekts}, std::pair{&GI->gi_VirtualProjects, &sb_PLProjekts}}) {
        const int indexed = IndexedListMember(counter, pi);
        if (indexed == 1) return true;
        // Zero is a definite "not in this list", so the search moves on to the other list; any
        // other answer than 0 or 1 leads to the walk.
        if (indexed == 0) continue;
        RebuildListIndex(l, counter);
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p == pi) return true;
    }
    return false;
}

bool TrackInUse(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_Users > 0) return true;
    return false;
}

std::string FullName(ProjektInfo* pi) {
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    return path;
}

// A dot counts as an extension only behind the last separator: in "C:\a.b\song" the dot is at 4
// and the separator at 6, so ".VIP" is appended and gives "C:\a.b\song.VIP". An existing extension
// is replaced only with force: "x.wav" becomes "x.HDP" with it and stays "x.wav" without.
std::string WithExtension(const std::string& path, const char* ext, bool force) {
    const size_t dot = path.rfind('.'), slash = path.find_last_of("\\/");
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (has && !force) return path;
    return (has ? path.substr(0, dot) : path) + ext;
}

bool FileExists(const std::string& windowsPath) {
    return plat::os::FileExistsWin(windowsPath);
}

// An audio file used directly as the wave project's sample file: a file-based wave
// project whose own name is not that of a wave-project header.
bool IsAudioFileInPlace(ProjektInfo* pi) {
    if (!IsWaveProject(pi) || !(pi->pi_SampleFlags & SF_FILE)) return false;
    const std::string name = pi->pi_Name;
    const size_t dot = name.rfind('.');
    // A name without any extension cannot be a header's name, so it counts as an audio file.
    if (dot == std::string::npos) return true;
    for (const char* e : {".HDP", ".HMP", ".HAP", ".HGP", ".HPP"})
        if (strcasecmp(name.c_str() + dot, e) == 0) return false;
    return true;
}
}  // namespace


// An installed hook replaces the system dialog completely and its result is passed on as it is.
// When the dialog returns false, the path is left untouched; otherwise it is converted to the
// Windows form that the path helpers here work with.
bool ChooseFile(bool save, const std::string& title, const std::string& filter, const std::string& folder,
                const std::string& name, std::string* path) {
    if (GetViewHooks().chooseFile) return GetViewHooks().chooseFile(save, title, filter, folder, name, path);
    plat::win::FileDialogRequest req;
    req.save = save;
    req.title = title;
    req.filter = filter;
    req.folder = folder;
    req.fileName = name;
    if (!plat::win::RunFileDialog(req)) return false;
    if (path) *path = plat::os::ToWindowsPath(req.path);
    return true;
}

// The whole name is compared without case, so "undo" matches and "Undo.vip" does not; null gives
// false.
bool IsInternalProjectName(const char* name) {
    if (!name) return false;
    for (const char* n : {"Preview", "Undo", "Clip", "VirtClip"})
        if (strcasecmp(name, n) == 0) return true;
    return false;
}

void CQor4Doc::SetPendingProject(ProjektInfo* pi) { g_pendingProject = pi; }
void CQor4Doc::SetPendingRequest(ProjektRequest* req) { g_pendingRequest = req; }
ProjektInfo* CQor4Doc::PendingProject() { return g_pendingProject; }
ProjektRequest* CQor4Doc::PendingRequest() { return g_pendingRequest; }
// Clears both pending entries but returns only the project, so a request that was not yet turned
// into a project is dropped.
ProjektInfo* CQor4Doc::TakePendingProject() {
    ProjektInfo* pi = g_pendingProject;
    g_pendingProject = nullptr;
    g_pendingRequest = nullptr;
    return pi;
}

bool CQor4Doc::OnNewDocument() {
    // A document takes one project in its life; a second call changes nothing and fails.
    if (project_) return false;
    ProjektInfo* pi = g_pendingProject;
    if (!pi) {
        if (!g_pendingRequest) {
            ShowMessage("No GlobalNewProjekt in OnNewDocument", 0);
            return false;
        }
        pi = CreateProjekt(g_pendingRequest);
        // Stored back so that the caller can still fetch the created project with PendingProject
        // or TakePendingProject; this method clears neither entry.
        g_pendingProject = pi;
    }
    if (!pi) return false;
    project_ = pi;
    // The window has to be set before the caption is shown below, because ShowProjectCaption
    // returns without doing anything for a project that has no window.
    if (Frame()) pi->pi_Window = Frame();
    if (auto* v = dynamic_cast<CQor4View*>(GetFirstView())) pi->pi_View = v;
    MarkActiveDisplay(pi);
    // A linked video that reads through the picture sources is opened with the document.
    if (IsVirtualProject(pi) && pi->pi_LinkFile[0] && !(pi->pi_LinkFlags & LF_OPEN)) LoadProjectVideo(pi);
    // A project that comes with views of its own (a loaded project file) keeps them
    // and its range; any other shows the whole project.
    TrackDisplay* shown = SectionDisplay(pi, 0);
    // An end at or before the start means that no visible range was loaded, for example 0 to 0.
    if (!shown || shown->td_VisibleEnd <= shown->td_VisibleStart) ResetProjectViews(pi);
    // One caption serves the window and the document's title.
    const std::string caption = BuildProjectCaption(pi);
    ShowProjectCaption(pi, caption);
    SetTitle(caption);
    return true;
}

// Each step that finds something to stop or hide returns false and leaves the window in place, so
// closing a playing project takes a second attempt. Only a pass through all steps marks the
// project as closing. A project no longer in the open lists, or of neither kind, is left to the
// base class.
bool CQor4Doc::CanCloseFrame(plat::win::HWND frame) {
    ProjektInfo* pi = project_;
    if (!IsOpenProject(pi) || !(IsWaveProject(pi) || IsVirtualProject(pi))) return Document::CanCloseFrame(frame);
    // 1. Playing: stop only.
    if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && GI && GI->gi_CurrentProject == pi) {
        if (GetViewHooks().stopPlay) GetViewHooks().stopPlay();
        return false;
    }
    // 2. A track used by another project while virtual projects are open: hide.
    if (TrackInUse(pi) && GI && sb_PLProjekts > 0 && IsWaveProject(pi)) {
        plat::win::ShowWindow(frame, plat::win::SW_HIDE);
        return false;
    }
    // 3. Recording this project: stop recording.
    if (GetViewHooks().isRecording && GetViewHooks().isRecording(pi)) {
        if (GetViewHooks().stopRecord) GetViewHooks().stopRecord();
        return false;
    }
    // 4. The closing question.
    if (pi->pi_ChangeCount && !IsAudioFileInPlace(pi) && !IsInternalProjectName(pi->pi_Name)) {
        char text[1024];
        // The loaded string is used as the format, so string 21280 must keep exactly one %s for
        // the title.
        std::snprintf(text, sizeof text, LoadResString(21280, "Project \n%s\nwas changed and not saved!\nSave project now?"),
                      GetProjektTitle(pi));
        const int answer = ThreeChoiceRequester(text, 21281, 21368, 21480, 5);  // unattended: not saved
        // Answer 2 keeps the window open and answer 1 saves first; any other answer closes without
        // saving. A failed save also keeps the window open, so the changes are not lost.
        if (answer == 2) return false;
        if (answer == 1 && !SaveProject(pi, 0, 0, 1, 1)) return false;
    }
    if (GetViewHooks().stopInputMonitoring) GetViewHooks().stopInputMonitoring(pi);
    pi->pi_State |= PS_CLOSING;
    return true;
}

CQor4Doc::~CQor4Doc() {
    ProjektInfo* pi = project_;
    project_ = nullptr;
    // The project may have been deleted before its document; nothing of it may be touched then.
    if (!IsOpenProject(pi)) return;
    // Cleared before the save below, because SaveProject updates the caption and must not reach
    // the window that is going away.
    pi->pi_Window = nullptr;
    if (IsAudioFileInPlace(pi) && pi->pi_ChangeCount) {
        pi->pi_View = nullptr;
        SaveProject(pi, 0, 0, 1, 0);
    }
    pi->pi_View = nullptr;
    if (GI && GI->gi_FocusProject == pi) GI->gi_FocusProject = nullptr;
    if (GI && GI->gi_CurrentProject == pi) {
        // Playback of this project has to stop before it is taken out as the current project and
        // possibly deleted.
        if (GetViewHooks().isPlaying && GetViewHooks().isPlaying() && GetViewHooks().stopPlay) GetViewHooks().stopPlay();
        GI->gi_CurrentProject = nullptr;
    }
    ForgetViewState(pi);
    // Set before the deletion so that it is visible while DeleteProjekt runs; the branch that
    // keeps the project takes it back.
    pi->pi_State |= PS_DELETING;
    if (IsVirtualProject(pi) && !IsWaveView(pi)) {
        DeleteProjekt(pi);
    } else if (IsAudioFileInPlace(pi) || IsWaveView(pi) || (pi->pi_SampleFlags & SF_RAM) || (pi->pi_SampleFlags & SF_MIDI)) {
        DeleteProjekt(pi);
    } else {
        // A hard-disk wave project stays loaded: virtual projects may still use it.
        pi->pi_State &= ~PS_DELETING;
    }
}

// Returns 1 only after a successful write, and only then resets the change counters, so a failed
// save still leads to the closing question. The three unnamed arguments have no effect.
int SaveProject(ProjektInfo* pi, int, int, int, int addToRecent) {
    if (!pi) return 0;
    int ok = 0;
    std::string path = FullName(pi);
    if (IsWaveProject(pi)) {
        ok = SaveWaveProjectFile(pi);
    } else if (IsWaveView(pi)) {
        // A wave view has its shown wave saved instead of itself. An unchanged wave counts as
        // saved without writing, and a view without a wave fails.
        ok = pi->pi_ShownWave ? (pi->pi_ShownWave->pi_ChangeCount ? SaveWaveProjectFile(pi->pi_ShownWave) : 1) : 0;
    } else if (IsVirtualProject(pi)) {
        // The extension is added only when the name has none, so "mix" is saved as "mix.VIP".
        path = WithExtension(path, ".VIP", false);
        ok = SaveProjectFile(pi, path);
    }
    if (!ok) return 0;
    if (addToRecent && GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
    pi->pi_Changed = 0;
    pi->pi_ChangeCount = 0;
    UpdateProjectCaption(pi);
    return 1;
}

int SaveProjectAs(ProjektInfo* pi, int writerOption, int addToRecent, const char* newName) {
    if (!pi || !(IsWaveProject(pi) || IsVirtualProject(pi))) return 0;
    std::string path;
    if (newName) {
        path = newName;
        // A bare name without a separator is placed in the project's present folder.
        if (path.find_first_of("\\/") == std::string::npos) JoinPath(pi->pi_Folder, newName, &path);
    } else {
        std::string filter, title = LoadResString(21293, "Project save as...");
        if (IsVirtualProject(pi) && !IsWaveView(pi)) filter = LoadResString(21482, "Virtual Projects (*.vip)|*.vip|All Files (*.*)|*.*||");
        else if (pi->pi_SampleFlags & SF_MIDI) filter = "MIDI Files (*.mid)|*.mid|All Files (*.*)|*.*||";
        else if (pi->pi_SampleFlags & SF_RIFF) filter = "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||";
        else filter = "RAM-Wave-Projects (*.rap)|*.rap|All Files (*.*)|*.*||";
        if (!ChooseFile(true, title, filter, pi->pi_Folder, pi->pi_Name, &path)) return 0;
    }
    // The extension follows the project's kind whatever was typed: "mix.wav" becomes "mix.VIP" for
    // a virtual project. MIDI and RAM waves get theirs only when none was given, and RIFF waves
    // keep the name as entered.
    if (IsVirtualProject(pi) && !IsWaveView(pi)) path = WithExtension(path, ".VIP", true);
    else if (IsAudioFileInPlace(pi)) path = WithExtension(path, ".HDP", true);
    else if (IsWaveProject(pi) && (pi->pi_SampleFlags & SF_MIDI)) path = WithExtension(path, ".MID", false);
    else if (IsWaveProject(pi) && !(pi->pi_SampleFlags & SF_RIFF)) path = WithExtension(path, ".RAP", false);
    // Tested after the extension is settled, so the question concerns the name that will really be
    // written. Only answer 1 goes on.
    if (FileExists(path)) {
        char text[1024];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
        if (TwoChoiceRequester(text, 333, 21368, nullptr, 0) != 1) return 0;
    }
    // An audio file used in place is copied under the new name, and this function leaves the open
    // project's own name and folder as they were.
    if (IsAudioFileInPlace(pi)) return CopyWaveProject(pi, path, 0, 0, 1) ? 1 : 0;
    std::string folder, name;
    SplitDirAndFileName(path, &folder, &name);
    // Both note file names must be made before the project is renamed, because FullName reads the
    // fields overwritten just below.
    const std::string oldNotes = WithExtension(FullName(pi), ".ASC", true), newNotes = WithExtension(path, ".ASC", true);
    // SaveProject takes its target from these fields, so they are set before it is called. Text
    // longer than a field is cut to fit.
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name.c_str());
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
    if (!SaveProject(pi, writerOption, 0, 1, addToRecent)) return 0;
    // The notes follow only once the project itself is written; a project without notes skips
    // this.
    if (FileExists(oldNotes)) plat::os::CopyFileWin(oldNotes, newNotes);
    UpdateProjectCaption(pi);
    return 1;
}

// An unchanged wave project returns 1 without writing; 0 means a project of another kind or a
// failed write, which leaves the counters as they were. Unlike SaveProject, it touches neither the
// caption nor the recent file list.
int SaveWaveProjectIfModified(ProjektInfo* pi) {
    if (!IsWaveProject(pi)) return 0;
    if (!pi->pi_ChangeCount) return 1;
    if (!SaveWaveProjectFile(pi)) return 0;
    pi->pi_Changed = 0;
    pi->pi_ChangeCount = 0;
    return 1;
}
