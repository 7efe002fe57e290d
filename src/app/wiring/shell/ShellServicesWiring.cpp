// Start-up of the shell's services for the lower layers (see the header).
#include "app/wiring/shell/ShellServicesWiring.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/bars/Workspaces.h"
#include "app/dialogs/AudioFormatDialogs.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FolderBrowser.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PreTranslate.h"
#include "audio/devices/AsioDriver.h"
#include "audio/play/PeakThread.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"
#include "view/arrangement/ViewKeys.h"
#include "view/editing/MixDefaults.h"
#include "view/fades/Crossfade.h"
#include "view/objecteditor/ObjectEditor.h"

namespace {
// The user-interface thread's system number, taken at start-up (which runs on it).
std::atomic<int32_t> g_mainThread{0};

// The suggestion of a save dialog that nobody answers: itself when neither it nor its
// wave-project header exists, else the first free numbered name beside it.
std::string FreeSuggestion(const std::string& path) {
    auto taken = [](const std::string& p) {
        std::string header = p;
        SetExtensionHDP(&header, 1);
        return plat::os::FileExistsWin(p) || plat::os::FileExistsWin(header);
    };
    if (!taken(path)) return path;
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    for (int n = 1; n < 100000; ++n) {
        const std::string candidate = path.substr(0, cut) + std::to_string(n) + path.substr(cut);
        if (!taken(candidate)) return candidate;
    }
    return path;
}

}  // namespace

void InstallShellServiceHooks() {
    g_mainThread = plat::os::CurrentSystemThreadId();

    InstallBroadcastManagerHooks();

    // The low-latency driver's priority scheme: the process class and each engine
    // thread that exists (the video threads come with the media subsystem).
    AsioHooks& asio = GetAsioHooks();
    asio.setProcessPriorityHigh = [](bool high) { plat::os::SetProcessPriorityHigh(high); };
    asio.setThreadPriority = [](AsioThreadKind thread, plat::os::Priority p) {
        switch (thread) {
            case kAsioMainThread: plat::os::SetSystemThreadPriority(g_mainThread.load(), p); break;
            case kAsioPlaybackThread: SetPlaybackThreadLevel(p); break;
            case kAsioDiskThread: SetDiskThreadPriority(p); break;
            case kAsioPeakThread: SetPeakThreadPriority(p); break;
            default: break;
        }
    };

    // "Save complete VIP in...": the program's folder browser with the size line. A run
    // that nobody can answer (no display, no script) chooses nothing: nothing is written.
    GetCompleteSaveHooks().browseForFolder = [](const std::string& title, const std::string& text, std::string* folder) {
        if (!plat::win::CanInteract()) return 0;
        return BrowseForFolder(title, folder, text.c_str(), nullptr);
    };

    // Wave projects in one-track views: the active workspace's flags, and the zoom key
    // held on the view forces the zoom mouse mode.
    OneTrackViewHooks& otv = GetOneTrackViewHooks();
    otv.workspaceFlags = [] {
        const WorkspaceEntry* w = FindWorkspace(ActiveWorkspaceID);
        return w ? w->flags : 0u;
    };
    otv.forceKeyDown = [] { return TemporaryZoom() ? 1 : 0; };

    // An object's dynamics block gives up its distortion table with it.
    GetObjectReleaseHooks().releaseDynamics = ReleaseTrackDynamics;

    // A synchronised start notes the playback start time for the main timer.
    GetSyncHooks().setPlaybackStartTime = [](uint32_t tick) { PlaybackStartTime = tick; };

    // The file choosers of imports and conversions. A run that nobody can answer takes
    // the suggestion, as the user who only presses Enter does.
    AudioFileHooks& af = GetAudioFileHooks();
    af.askFileName = [](const char* title, const char* filter, int save, std::string* path) {
        if (!plat::win::CanInteract()) {
            if (!path) return 0;
            if (save) *path = FreeSuggestion(*path);
            return 1;
        }
        return SelectFileTitled(save != 0, title ? title : "", filter ? filter : "", std::string(), path);
    };
    af.askFolder = [](const char* title, std::string* folder) {
        if (!plat::win::CanInteract()) return folder ? 1 : 0;
        return BrowseForFolder(std::string(title ? title : ""), folder, nullptr, nullptr);
    };
    // The format of a damaged wave file's new header: the dialog starts from what it last
    // held, with the values of the old header that are plausible; unattended or
    // cancelled, the old header's own values are used.
    af.askWaveFormat = [](const char* path, WaveFormatChoice* choice) {
        if (!choice || !plat::win::CanInteract()) return 0;
        std::string folder, name;
        SplitFolderAndName(path ? path : "", &folder, &name);
        CWaveFormat dlg(name);
        if (choice->rate > 100 && choice->rate < 1000000) dlg.value.rate = choice->rate;
        if (choice->bits >= 8 && choice->bits <= 32) dlg.value.bits = choice->bits;
        dlg.value.channels = choice->channels == 1 ? 1 : 2;
        if (dlg.DoModal() != plat::win::IDOK) return 0;
        *choice = dlg.value;
        return 1;
    };

    // Loading and saving projects: the chooser of a missing file, the yes/no question,
    // and the warnings the options switch on (Flags6 0x10 while loading, 0x20 while saving).
    LoadSaveHooks& ls = GetLoadSaveHooks();
    // Unattended, the search for a missing file is given up (as its Cancel).
    ls.chooseFile = [](const std::string& title, const std::string& filter, const std::string& folder,
                       std::string* path) {
        if (!plat::win::CanInteract()) return 0;
        return SelectFileTitled(false, title, filter, folder, path);
    };
    ls.askYesNo = [](const std::string& text) {
        return ShowMessage(text, plat::win::MB_YESNO | plat::win::MB_ICONQUESTION) == plat::win::IDYES ? 1 : 0;
    };
    ls.warningEnabled = [](int which) {
        const uint32_t flags6 = GetEngineSettings().Flags6;
        return (flags6 & (which == 2 ? 0x20u : 0x10u)) ? 1 : 0;
    };

    // An inline edit of a skinned window owns the keyboard while it is open.
    GetSctrlOwnerHooks().keyboardTakenByEdit = [](bool open) {
        if (open)
            SetSkinEditOpen();
        else
            SetSkinEditClosed();
        return true;
    };

    // A typed value that was corrected sounds the alert.
    GetCrossfadeHooks().beep = [] { plat::win::MessageBeep(plat::win::MB_OK); };
    GetObjectEditorHooks().messageBeep = [] { plat::win::MessageBeep(plat::win::MB_OK); };
}
