// The main frame's document-free menu commands (File, Window, Help, Options).
#include "app/commands/FrameMenuCommands.h"
#include "app/internet/InternetConnection.h"

#include <optional>

#include "app/options/CacheDialog.h"
#include "app/bars/ControlBars.h"
#include "app/dialogs/FileDialogs.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramHelp.h"
#include "app/bars/MenuConfig.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Settings.h"
#include "app/shell/StartDialog.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "engine/memory/GlobalInfo.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/EdlImport.h"
#include "storage/FileIdentify.h"
#include "storage/open/OpenAudio.h"
#include "view/arrangement/StorageBridge.h"
#include "view/editing/MidiObjects.h"
#include "engine/projects/Projekt.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/backend/Shell.h"
#include "platform/win/frame/ToolBar.h"

using namespace plat::win;

// Answers the main frame's menu commands and private messages, largely by passing them to hooks
// that other subsystems fill in. FrameMenuCommand serves both passes of a command: the update pass
// sets the enabled and checked state on the CmdUI, the other pass runs the command. Both read the
// one FrameMenuHooks object, so a hook installed late takes effect at the next call.
// HandleFrameMessage works the same way for numbered messages, with a FrameMessageHooks object of
// its own. Where the wave devices are closed, running playback is stopped first through the main
// timer's hooks.
int ToolbarStyleRestartFlag = 0;

// The object is built at the first call and stays until the program ends. Callers get a reference,
// so a hook is installed by assigning to a member of the result.
FrameMenuHooks& GetFrameMenuHooks() {
    static FrameMenuHooks hooks;
    return hooks;
}

namespace {
constexpr UINT kOpenHd = 32898, kOpenRam = 32897, kLoadAudio = 32983, kMidiFile = 33528, kImportAudio = 32803,
               kImportAudio2 = 32805, kOpenSession = 32985, kOpenEdl = 33504, kOpenToc = 33535, kImportDdp = 39756,
               kNewVip = 32907, kDeleteWaves = 32909, kDeleteVip = 33782, kSaveSession = 32986, kBatch = 33975,
               kFtp = 33743, kCdTracks = 33236, kGenerator = 33279, kImportSample = 33507, kTransport = 33158,
               kVisualisation = 33275, kPlaybackControl = 32954, kManager = 34417, kFileBrowser = 34485,
               kTrackManager = 34486, kManual = 39694, kHelpButton = 57670, kTutorial = 33572, kVideo2 = 33783, kVideo1 = 33784,
               kVideo3 = 39828, kWebPage = 33745, kUpgradePage = 33746, kRebuildMenu = 33312, kToolbarStyle = 33517,
               kDither = 33261, kBufferSettings = 33598, kUndoDefinitions = 32970, kLockDefinitions = 33061,
               kDrawMode = 32948, kAsioRestart = 33961, kMasterEffects = 33943, kDeviceCaps = 290,
               kInternetConnection = 33747, kImportVideo = 39686;

// Runs a hook's command when the hook is there; the command is claimed either way.
template <class Fn, class... Args>
bool Run(const Fn& fn, Args... args) {
    // Calling an empty std::function throws std::bad_function_call; this test lets a command
    // without its hook pass quietly.
    if (fn) fn(args...);
    return true;
}

// Without an isPlaying hook the answer is false, so callers then treat playback as stopped.
bool Playing() {
    const MainTimerHooks& h = GetMainTimerHooks();
    return h.isPlaying && h.isPlaying();
}
void StopPlaybackWhenPlaying() {
    if (Playing() && GetMainTimerHooks().stopPlay) GetMainTimerHooks().stopPlay(0);
}

std::string ProgramFolderLocalPath() {
    std::string f = plat::os::ToLocalPath(plat::os::ProgramFolderWin());
    // The slash is added only when missing, so a file name can be appended directly: "/opt/app"
    // becomes "/opt/app/", and "/opt/app/" stays. An empty folder stays empty, because a lone
    // slash would mean the root of the file system.
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

// The tutorial video of a command: the Windows path, or empty when it is not there.
std::string TutorialVideo(UINT id) {
    std::string path;
    // Maps the command to the kind number: 33783 gives 1, 33784 gives 2 and the remaining 39828
    // gives 3. The constants kVideo1 and kVideo2 therefore carry the kinds 2 and 1, not 1 and 2.
    const int kind = id == kVideo2 ? 1 : id == kVideo1 ? 2 : 3;
    // The path must be known and its file must exist. The update pass turns the empty result into
    // a disabled entry, the command into message 228.
    if (!GetTutorialVideoPath(&path, kind) || !plat::os::FileExistsWin(path)) return {};
    return path;
}
}  // namespace

bool MayChangeProcessingFormat() {
    const FrameMenuHooks& h = GetFrameMenuHooks();
    // With no hook, or with no plug-ins held, the change is allowed without a question.
    if (!h.virtualProjectsHoldPlugins || !h.virtualProjectsHoldPlugins()) return true;
    // Only the answer 1 allows the change; every other result keeps the format.
    return TwoChoiceRequesterRes(376, 377, 378, nullptr, 0) == 1;
}

FrameMessageHooks& GetFrameMessageHooks() {
    static FrameMessageHooks hooks;
    return hooks;
}

// A listed message is claimed even when its hook is empty or its parameters are turned down, so
// the caller does not pass it on. *result is written before the message is looked at, so it must
// not be null, and it has a meaning only after a return of true.
bool HandleFrameMessage(UINT msg, WPARAM w, LPARAM l, LRESULT* result) {
    const FrameMessageHooks& h = GetFrameMessageHooks();
    *result = 1;
    switch (msg) {
        case 1141:
            // A zero mode or a null object is dropped here, so the hook is not called with either.
            // The object's address travels in l, so the object has to be alive when the message is
            // handled.
            if (w != 0 && l && h.openObjectEditorFor) h.openObjectEditorFor(static_cast<int>(w), reinterpret_cast<void*>(l));
            return true;
        case 1143:
            // A skin choice: 0 the project windows', 1 the mixer's, 2 the transport console's.
            SctrlApplySkinChange(static_cast<int32_t>(w));
            return true;
        case 1147:
            if (h.selectRecordInput) h.selectRecordInput(static_cast<int>(w), reinterpret_cast<void*>(l));
            return true;
        case 1151:
            if (h.openSurroundPanner) h.openSurroundPanner(static_cast<int>(w));
            return true;
        case 1154:
            if (h.drainPanelQueue) h.drainPanelQueue();
            return true;
        case 1155:
            if (h.panelStateUpdate) h.panelStateUpdate(static_cast<int>(w));
            return true;
        // The one message here answered with 0 instead of 1. Kinds other than 3 and 14, or a null
        // plug-in, are claimed as well but do not reach the hook.
        case 1169:
            *result = 0;
            if ((l == 3 || l == 14) && w && h.pluginIdle) h.pluginIdle(reinterpret_cast<void*>(w), static_cast<int>(l));
            return true;
        case 1175:
            // A position from a partner: the play project's cursor goes there.
            if (ProjektInfo* pi = GetPlayProject()) SetCursorPosition(pi, static_cast<int32_t>(w), 19, -1);
            return true;
        case 1180:
            if (h.sendMidiShortMessage) h.sendMidiShortMessage(w, l);
            return true;
        default: return false;
    }
}

std::string ManualPath() { return ProgramFolderLocalPath() + "manual.pdf"; }
std::string HelpFilePath() { return ProgramFolderLocalPath() + LoadResString(683, "Rovarez") + ".hlp"; }
void OpenProgramHelp() {
    PumpMessages();
    ShellOpen(HelpFilePath());
}

std::string WebPageAddress(bool upgrade) {
    std::string v;
    // The ini file's value wins; the string resource, 2432 for the upgrade page and 2430 for the
    // other, is the default when the key is missing. The result can be empty, which the menu
    // command tests before it opens the page.
    plat::os::GetPrivateProfileString("Web", upgrade ? "Upgradepage" : "Webpage", LoadResString(upgrade ? 2432 : 2430, ""), v,
                                      260, SurfaceIniPath());
    return v;
}

namespace {
// For a command that only runs a feature's hook: whether that hook is installed. A
// command whose feature is not built yet shows disabled, instead of doing nothing.
std::optional<bool> FeatureInstalled(const FrameMenuHooks& h, UINT id) {
    // Gives three answers: true or false for a command that rests on a hook, and nullopt for the
    // others, whose enabled state is then left alone. With openHdWaveProject installed 32898 gives
    // true, while 33517 gives nullopt. A new hook command belongs both here and in the run switch
    // of FrameMenuCommand, or its entry will not follow its hook.
    switch (id) {
        case kOpenHd: return static_cast<bool>(h.openHdWaveProject);
        case kOpenRam: return static_cast<bool>(h.openRamWaveProject);
        // These three share one hook and differ only in the mode passed when they run (1, 7 and
        // 8), so one test covers them.
        case kLoadAudio:
        case kMidiFile:
        case kImportVideo: return static_cast<bool>(h.importAudioFiles);
        case kImportAudio:
        case kImportAudio2: return static_cast<bool>(h.importAudioCommand);
        case kOpenSession: return static_cast<bool>(h.openSessionFile);
        case kOpenToc: return static_cast<bool>(h.openTocProject);
        case kImportDdp: return static_cast<bool>(h.importDdpFile);
        case kNewVip: return static_cast<bool>(h.newVirtualProject);
        case kDeleteVip: return static_cast<bool>(h.deleteVirtualProject);
        case kSaveSession: return static_cast<bool>(h.saveSession);
        case kBatch: return static_cast<bool>(h.batchProcessing);
        case kFtp: return static_cast<bool>(h.ftpDownload);
        case kCdTracks: return static_cast<bool>(h.loadCdTracks);
        case kGenerator: return static_cast<bool>(h.waveformGenerator);
        case kTransport: return static_cast<bool>(h.toggleTransportConsole);
        case kVisualisation: return static_cast<bool>(h.toggleVisualisations);
        case kManager: return static_cast<bool>(h.toggleManagers);
        case kFileBrowser:
        case kTrackManager: return static_cast<bool>(h.showManagerPage);
        case kDither: return static_cast<bool>(h.ditheringDialog);
        case kUndoDefinitions: return static_cast<bool>(h.undoDefinitions);
        case kLockDefinitions: return static_cast<bool>(h.lockDefinitions);
        case kDrawMode: return static_cast<bool>(h.drawModeDefinition);
        case kMasterEffects: return static_cast<bool>(h.ensureMasterEffectChain);
        default: return std::nullopt;
    }
}
}  // namespace

bool FrameMenuCommand(HWND frame, UINT id, int code, CmdUI* ui) {
    const FrameMenuHooks& h = GetFrameMenuHooks();
    SettingsRecord& s = GetSettings();
    if (code == CN_UPDATE_COMMAND_UI) {
        if (!ui) return false;
        const std::optional<bool> installed = FeatureInstalled(h, id);
        // This sets the enabled state but does not claim the command. 33158 goes on to get its
        // check mark below, while 32898 has no mark and ends with false although its state has
        // been set.
        if (installed) ui->Enable(*installed);
        // Asks the internet connection's handler for its state. When it claims the id, the entry
        // follows "on" and the comma expression still returns true.
        if (bool on = false; InternetConnectionCommand(id, true, &on, nullptr)) return ui->Enable(on), true;
        switch (id) {
            case kTransport:
                // Without the hook that knows the state, the command stays unclaimed and its mark
                // untouched. The manager entry below shows unchecked in that case instead.
                if (!h.transportConsoleShown) return false;
                ui->SetCheck(h.transportConsoleShown() ? 1 : 0);
                return true;
            case kVisualisation:
                if (!h.visualisationShown) return false;
                ui->SetCheck(h.visualisationShown() ? 1 : 0);
                return true;
            case kManager:
                ui->SetCheck(h.managersOpen && h.managersOpen() ? 1 : 0);
                return true;
            case kVideo1:
            case kVideo2:
            // The file is looked for at each update, so the entry follows a video that is added or
            // removed while the program runs.
            case kVideo3: ui->Enable(!TutorialVideo(id).empty()); return true;
            // The mark is the inverse of the stored bit: with 0x8 set in Flags2 the entry is
            // unchecked, with it clear it is checked.
            case kToolbarStyle: ui->SetCheck((s.Flags2 & 0x8u) ? 0 : 1); return true;
            default: break;
        }
        // The bars' show/hide entries: checked while the bar shows, docked or floating.
        if (id == 59392 || (id >= 19394 && id <= 19399) || id == 59394 || id == 59395) {
            HWND bar = GetControlBar(static_cast<int>(id));
            if (!bar) return false;
            HWND floating = BarFloatWindow(bar);
            // A docked bar has no float window, so its own visibility decides. For a floating bar
            // both windows must be visible: a visible bar in a hidden float window gives 0.
            ui->SetCheck(IsWindowVisible(bar) && (!floating || IsWindowVisible(floating)) ? 1 : 0);
            return true;
        }
        return false;
    }
    // From here on the command runs. A listed case returns true even with an empty hook or a
    // cancelled dialog; only kInternetConnection hands back its handler's own answer.
    switch (id) {
        // File menu.
        case kOpenHd: return Run(h.openHdWaveProject);
        case kOpenRam: return Run(h.openRamWaveProject);
        case kLoadAudio: return Run(h.importAudioFiles, 1);
        case kMidiFile: return Run(h.importAudioFiles, 7);
        case kImportVideo: return Run(h.importAudioFiles, 8);
        // The id is passed along so that the shared hook can tell the two commands apart.
        case kImportAudio:
        case kImportAudio2: return Run(h.importAudioCommand, static_cast<unsigned>(id));
        case kOpenSession: return Run(h.openSessionFile);
        case kOpenEdl:
            // The edit list asks for its file and becomes a new virtual project.
            ImportEdlFile(nullptr);
            return true;
        case kOpenToc: return Run(h.openTocProject);
        case kImportDdp: return Run(h.importDdpFile);
        case kNewVip: return Run(h.newVirtualProject);
        case kDeleteWaves: {
            // A copy is handed over, so a folder changed during the selection does not reach the
            // settings.
            std::string folder = s.HDDirectory;
            SelectAndDeleteFiles(21261, &folder, 21262);
            return true;
        }
        case kDeleteVip: return Run(h.deleteVirtualProject);
        case kSaveSession: return Run(h.saveSession);
        case kBatch: return Run(h.batchProcessing);
        case kFtp: return Run(h.ftpDownload);
        case kInternetConnection: return InternetConnectionCommand(id, false, nullptr, nullptr);
        case kCdTracks: return Run(h.loadCdTracks);
        case kGenerator: return Run(h.waveformGenerator);
        case kImportSample: {
            // A file of raw samples: its format is asked for by the import, never guessed.
            AudioFileHooks& ah = GetAudioFileHooks();
            std::string folder = ah.folderForKind ? ah.folderForKind(2) : std::string(), name;
            // When no file is selected the command ends but stays claimed. The folder is
            // remembered only after this test, so a cancelled selection leaves the remembered one
            // alone.
            if (!SelectFile(21275, &folder, &name, 21433, 2, nullptr)) return true;
            if (ah.rememberFolder) ah.rememberFolder(2, folder);
            // The path is that of the last selection, so no other file selection may run between
            // SelectFile and this line.
            const std::string path = LastSelectedPath();
            // GI can be null, and then no current project is passed to the MIDI import. A project
            // that already has a window, such as an open one that took the objects, is not shown a
            // second time.
            if (IdentifyFileType(path) == FT_MIDI) {
                // MIDI objects of the active arrangement, else a MIDI project of its own.
                if (ProjektInfo* pi = ImportMidiFile(path, GI ? GI->gi_CurrentProject : nullptr))
                    if (!pi->pi_Window) ShowProjektWindow(pi, 1);
                return true;
            }
            // A null result shows nothing, and the command still counts as claimed.
            if (ProjektInfo* pi = ImportAudioFile(nullptr, path.c_str(), 0, nullptr, 0, 0))
                if (!pi->pi_Window) ShowProjektWindow(pi, 1);
            return true;
        }
        // Window menu.
        case kTransport: return Run(h.toggleTransportConsole);
        // The high bit of GetKeyState's result says that the key is down; the low bit is its
        // toggle state, so the mask is needed.
        case kVisualisation: return Run(h.toggleVisualisations, (GetKeyState(VK_CONTROL) & 0x8000) != 0);
        case kPlaybackControl: TogglePlayParameters(); return true;
        case kManager: return Run(h.toggleManagers);
        case kFileBrowser: return Run(h.showManagerPage, 0);
        case kTrackManager: return Run(h.showManagerPage, 2);
        // A dialog's Help button: the program's help page.
        case kHelpButton: WinHelp(kHelpGeneral); return true;
        // Help menu: the waiting messages first, then the desktop's opener.
        case kManual:
            PumpMessages();
            ShellOpen(ManualPath());
            return true;
        case kTutorial:
            OpenProgramHelp();
            return true;
        case kVideo1:
        case kVideo2:
        case kVideo3: {
            // The file is looked up again, since it may have gone after the menu was updated.
            const std::string path = TutorialVideo(id);
            if (path.empty()) ShowMessageRes(228, MB_OK);
            else PlayVideoFile(path, false);
            return true;
        }
        case kWebPage:
        case kUpgradePage: {
            const std::string page = WebPageAddress(id == kUpgradePage);
            if (!page.empty()) ShellOpen(page);
            return true;
        }
        // Options menu.
        case kRebuildMenu:
            // A frame without a menu has nothing to rebuild. DrawMenuBar must follow the removal,
            // because a changed menu bar is not redrawn by itself.
            if (HMENU m = GetMenu(frame)) {
                RemoveHiddenMenuItems(m);
                DrawMenuBar(frame);
            }
            return true;
        case kToolbarStyle: {
            // The string loader hands out one buffer: each text is copied before the next.
            const std::string question = ReplaceProductPlaceholder(LoadResString(359, "Change the toolbar style?"));
            const std::string caption = LoadResString(47, "");
            // Any answer but OK leaves both the setting and the restart flag as they were.
            if (MessageBox(frame, question.c_str(), caption.c_str(), MB_OKCANCEL) != IDOK) return true;
            s.Flags2 ^= 0x8u;
            // Takes the inverse of the bit just toggled: 0x8 now set gives 0, now clear gives 1,
            // the same value the check mark shows.
            ToolbarStyleRestartFlag = (s.Flags2 & 0x8u) ? 0 : 1;
            return true;
        }
        case kDither: return Run(h.ditheringDialog);
        case kBufferSettings: ShowBufferSettings(frame); return true;
        case kUndoDefinitions: return Run(h.undoDefinitions);
        case kLockDefinitions: return Run(h.lockDefinitions);
        case kDrawMode: return Run(h.drawModeDefinition);
        case kAsioRestart:
            // Restarts the audio device: the low-latency (JACK) driver opens its client
            // again; the wave devices (ALSA, null, file) are closed after playback
            // stopped, and the next play opens them anew.
            if (GetMainTimerHooks().asioDriverRunning && GetMainTimerHooks().asioDriverRunning()) {
                RestartAsio();
            } else {
                StopPlaybackWhenPlaying();
                CloseAllAudioOutUnits();
            }
            return true;
        case kMasterEffects: return Run(h.ensureMasterEffectChain);
        case kDeviceCaps:
            // With the ASIO driver selected its control panel, after playback stopped.
            if (s.Flags4 & 0x20000u) StopPlaybackWhenPlaying();
            ShowDeviceCaps(-1);
            return true;
        default: return false;
    }
}
