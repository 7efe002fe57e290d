// The program's main window `CMainFrame`: menu 179, the project-window client
// tiled with bitmap 254, the three-pane status bar, the 30 ms main timer, the
// frame commands, dropped files, close and window placements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/frame/Frame.h"

using plat::win::HWND;
using plat::win::LPARAM;
using plat::win::LRESULT;
using plat::win::UINT;
using plat::win::WPARAM;

// Posted to a new project window once its project is in place: the window marks
// itself shown (window property "QorShown").
constexpr UINT kProjectWindowShown = 1146;

// Services of the frame that later subsystems provide.
// Opens one dropped file as its type says; a file that opened goes on the recent
// file list with addToRecent.
void OpenDroppedFile(const std::string& path, int addToRecent);

struct MainFrameHooks {
    // Asks every project whether to save; false when the user cancelled (closing stops).
    std::function<bool()> closeAllProjects;
    // Opens a file as its type says (path as given); true when a project opened.
    std::function<bool(const std::string& path)> openFileByType;
    // The commands of the project windows (and the file-open commands): routed to
    // the active project window's document; true when handled.
    std::function<bool(UINT id, int code, plat::win::CmdUI* ui)> projectCommand;
    // The record error count of the playing project's input unit (a buffer was lost
    // while recording).
    std::function<void()> showRecordErrorCount;
    // While the sample-rate conversion and time-stretch dialog is visible every command
    // is claimed without effect.
    std::function<bool()> resampleDialogVisible;
    // While the keyboard shortcut editor's key field has the focus, key combinations
    // only fill the field.
    std::function<bool()> shortcutKeyFieldFocused;
    // While the time-stretch patcher is open no project window closes, and the
    // commands its buttons carry go to it first (true when it took one).
    std::function<bool()> patcherOpen;
    std::function<bool(UINT id, int code)> patcherCommand;
};
MainFrameHooks& GetMainFrameHooks();

// The engine states and services the main timer reads and calls (playback,
// recording and monitoring of subsystems 3 and 6, the ASIO driver).
struct MainTimerHooks {
    std::function<bool()> isPlaying;
    std::function<bool()> isRecording;
    // The play project's kind: 0 none, 1 wave project, 2 virtual project.
    std::function<int()> playProjectKind;
    std::function<bool()> isMonitoringStartPending;
    // True when nothing stands in the way of a monitoring start (no recording, no record
    // dialog, relocation, open output or active input unit; record tracks exist).
    std::function<bool()> monitoringStartAllowed;
    // Starts input monitoring of the play project; true when it started.
    std::function<bool()> startInputMonitoring;
    std::function<void(int)> stopPlay;
    std::function<bool()> isForegroundProcess;
    std::function<bool()> asioDriverRunning;
    std::function<int32_t()> asioDriverSampleRate;
    std::function<int32_t()> asioEngineSampleRate;
    std::function<void(const std::string&)> showMessage;
    // Lets the level meters of the open arrangements fall (the clock's milliseconds).
    std::function<void(uint32_t)> decayMeters;
    // The object editor's tick (its audible LED, playback state and latency caption).
    std::function<void()> tickObjectEditor;
    // The MIDI input's tick (surface key repeat, punch windows, controller input).
    std::function<void()> tickMidiInput;
    // The tempo-pitch editor's play button follows the playback state.
    std::function<void()> refreshTempoPitchEditor;
    // The plug-in idle service (the ReWire idle among it), asked on every tick with the
    // clock's milliseconds; it keeps its own 100 ms pace.
    std::function<void(uint32_t)> idlePlugins;
    // While playing: the older analysis windows draw the audible device buffer.
    std::function<void()> tickOlderAnalysis;
    // The transport console's record follows the play state, blinks its record button
    // (and the punch toolbar's with it) and puts out its activity lights, open or not
    // (the clock's milliseconds); true while a blink or a light wants the 30 ms pace.
    std::function<bool(uint32_t)> tickTransportConsole;
};
MainTimerHooks& GetMainTimerHooks();

// The main timer's shared words: the last monitoring attempt, the MIDI-device
// warning count, the second-project-window hint, the space-stop latch.
extern uint32_t LastMonitoringAttempt;
extern int32_t MidiDeviceWarningCount;
extern int32_t SecondWindowHint;
extern int32_t SpaceStopLatch;
// The playback start time (ticks) a synchronised start sets; the MIDI record time of a
// synchronised recording counts from it.
extern uint32_t PlaybackStartTime;

class CMDIClientWnd;

class CMainFrame : public plat::win::CommandWindow {
public:
    static constexpr uintptr_t kMainTimer = 5173;
    static constexpr uint32_t kMainTimerMs = 30;
    // With nothing to follow (no play, recording, monitored input or blinking text, no
    // user input for kRestAfterMs) the main timer ticks every kRestingTimerMs; the first
    // input or play brings back the 30 ms pace.
    static constexpr uint32_t kRestingTimerMs = 500;
    static constexpr uint32_t kRestAfterMs = 3000;
    static constexpr int kStatusBarId = 59393;

    CMainFrame();
    ~CMainFrame() override;

    // Creates the frame window from resource 179 (WS_OVERLAPPEDWINDOW plus
    // FWS_ADDTOTITLE); false when creation failed.
    bool LoadFrame();

    HWND Client() const { return client_; }
    HWND StatusBar() const { return status_; }
    plat::win::HMENU DefaultMenu() const { return menu179_; }
    plat::win::HMENU ProjectMenu() const { return menu3_; }
    // The accelerator table in use (resource 179 until the stored shortcuts replace it).
    plat::win::HACCEL Accelerators() const { return accel_; }
    void SetAccelerators(plat::win::HACCEL table) { accel_ = table; }
    // Widths of the status panes 1 and 2 (eleven "W" of the bar font; pane 1 plus 20).
    int32_t PaneWidth(int pane) const;

    // A project window inside the client; menu 3 while it is open. iconResource:
    // the frame resource whose icon the caption shows.
    HWND OpenProjectWindow(const std::string& title, const std::string& text, bool minimised = false,
                           int iconResource = 148);
    // Makes `menu` the menu every project window shares (shown while one is open);
    // the menu shared before is destroyed when it differs.
    void SetSharedMenu(plat::win::HMENU menu);
    // The frame commands; true when handled.
    bool OnCmdMsg(UINT id, int code, plat::win::CmdUI* ui) override;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

    // The tiled flag (1 after "Tile") and the placements stored by "Tile".
    int TiledFlag() const { return tiled_; }

    // Status texts: the kind's rules decide whether a text replaces the one a pane
    // shows (a held text stays 1000 ms; 0x20001 goes after 2000 ms; 0x10001 raised).
    void SetStatusMessage(const char* text, int pane, uint32_t kind);
    // Empties a pane at once, whatever it held (the end of a progress run): the
    // next text, the same one too, is shown again.
    void ClearStatusPane(int pane);
    // Around bulk window changes (a workspace switch): the frame and its children draw
    // nothing until UnlockUpdates, which redraws them once.
    void LockUpdates();
    void UnlockUpdates();
    struct PaneRecord {
        uint32_t kind = 0;
        uint32_t time = 0;
        uint8_t temporary = 0;
        std::string text;
    };
    const PaneRecord& Pane(int pane) const { return panes_[pane]; }
    void ShowMoveConflictHint();
    void ClearMoveConflictHint();
    // Called by the main timer: removes temporary texts older than 2000 ms.
    void ExpireStatusTexts();
    // One tick of the 30 ms main timer.
    void OnMainTimer();
    int BlinkPhase() const { return blinkPhase_; }
    // True while the main timer keeps its resting pace.
    bool Resting() const { return resting_; }
    // Input reached the program: the main timer goes back to its 30 ms pace.
    void NoteActivity();

private:
    int OnCreate();
    void OnClose();
    void Layout();
    void OnDropFiles(plat::win::HDROP drop);
    void Tile();
    void Untile();

    HWND client_ = nullptr, status_ = nullptr;
    plat::win::HMENU menu179_ = nullptr, menu3_ = nullptr;
    plat::win::HACCEL accel_ = nullptr;
    int accelHook_ = 0;
    int activityHook_ = 0;
    uint32_t lastActivity_ = 0;
    bool resting_ = false;
    int tiled_ = 0;
    std::unique_ptr<CMDIClientWnd> clientWnd_;
    int32_t paneW_ = 0;
    PaneRecord panes_[3];
    int moveConflictHint_ = 0;
    uint32_t blinkStamp_ = 0, secondStamp_ = 0;
    int blinkPhase_ = 0;
};

// 1 when the command must not run while recording (its entry is disabled through ui).
int IsRecordingLockedCommand(UINT id, plat::win::CmdUI* ui);

// 0 for codes other than command and update; else 1, after disabling the entry unless
// it is the workspace selector (1098) or an about, exit or help command (57664..57671).
int IsEditorLockedCommand(UINT id, int code, plat::win::CmdUI* ui);

// The playback-running flag the status rules read (default: false).
extern bool (*StatusPlaybackRunning)();
// The caption of the status-bar progress: "<text>  <percent>% " plus, once more
// than 1 % is done and more than 1000 ms have passed, "   Remaining Time: hh:mm:ss:ff".
std::string StatusProgressCaption(const std::string& text, double fraction, uint32_t elapsedMs);

// The progress shown in status pane 0: begun with a caption string, drawn when its
// bar end moves by a pixel, ended by clearing the pane. Installed as the engine's
// status-progress hooks by InstallShellHooks.
int BeginStatusProgress(int32_t textId, int32_t b, int32_t c, int32_t status);
void SetStatusProgress(int32_t position, int32_t from, int32_t to, int32_t textId, bool background);
void EndStatusProgress();

// The main frame while it exists, else null. (Posting to it: PostMainFrameMessage
// of engine/base/AppServices.h.)
CMainFrame* GetMainFrame();
HWND GetMainFrameClient();
// The string `name` ("ProductVersion", "FileDescription", ...) of the program file's
// version record in its first translation; empty when anything is missing.
std::string GetVersionString(const char* name);
// pi_Flags bit: a record run asks for a track after the project's last one, for its
// next take (the space punch's loop layout moves on to the next track).
constexpr uint32_t kProjectTracksPending = 0x2;
// For every project of the two project lists that asks for one, appends its pending
// track, makes it the current track and clears the bit. The record dialog calls it on
// the user-interface thread, between takes.
void InsertPendingTracks();
LRESULT SendMainFrameMessage(UINT msg, WPARAM w, LPARAM l);

// Window placements in section "Windows" of the settings file: "<P>LeftEdge" ...
// "<P>ShowCmd". Restore returns the show command read.
void SaveWindowPlacement(HWND hwnd, const char* prefix);
int RestoreWindowPlacement(HWND hwnd, const char* prefix, bool withSize, bool maximisedDefault);
