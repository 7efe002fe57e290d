// The application's start-up, message pump and shut-down around the engine's
// StartProgram/StopProgram: the main frame, the command line, the loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

struct ProjektInfo;

// Runs one retrieved message: pre-translation, then translation and dispatch.
void PumpOneMessage(plat::win::MSG* msg);
// The application's pump of one message: PumpOneMessage inside the crash guard, so
// that an exception or a fault in its handling is reported and the loop goes on with
// the next message. True (the loop continues), also after a handled crash.
bool PumpMessage(plat::win::MSG* msg);
// Every message of the main loop goes through this one function (PumpMessage).
using MessagePumpGuardFn = bool (*)(plat::win::MSG* msg);
extern MessagePumpGuardFn MessagePumpGuard;
// The idle test of the main loop: false for high-rate messages (WM_USER and up,
// paint, set-cursor, hit test, timer, device callbacks).
bool IsIdleMessage(const plat::win::MSG& msg);

// Services of start-up that later subsystems provide.
struct AppShellHooks {
    // The start dialog (tip of the day): runs it and returns the user's choice
    // (0 nothing, 1 tutorial video 1, 2 demo project, 3 new project with record window,
    // 4 tutorial video 2, 5 help contents, 6 tutorial).
    std::function<int()> runStartDialog;
    // Acts on a start-dialog choice other than 0 and 3.
    std::function<void(int choice)> actOnStartChoice;
    // A new virtual project from template 6 with the record window open on it.
    std::function<void()> newProjectWithRecordWindow;
    // The about dialog, modal.
    std::function<void()> runAboutBox;
    // The session file read at start-up ("STARTUP.QOR" in the session folder), in two
    // passes: part 0 the main window's line (its placement), part 1 the projects and
    // their windows. False when the part could not be read.
    std::function<bool(const std::string& path, int part)> readSessionFile;
};
AppShellHooks& GetAppShellHooks();

// The start-up session file: "STARTUP.QOR" in the session folder (Windows form).
std::string StartupSessionFile();

struct AppOptions {
    std::string display;       // sdl, headless, auto (empty: QOR_DISPLAY, else auto)
    std::string settingsFile;  // empty: beside the program
    std::string screenshot;    // headless: write the window here after start-up, then File > Exit
    bool splash = true;        // the splash window while starting
    std::vector<std::string> args;  // the command line after the options
};

// Brings the program up (engine, settings, main frame, command line). False ends the process.
bool InitInstance(const AppOptions& options);
// Takes it down again; returns the exit code.
int ExitInstance();
// Runs the main loop until the main frame is closed; returns WM_QUIT's code.
int RunMainLoop();
// InitInstance, the loop (or the screenshot), ExitInstance.
int RunApplication(const AppOptions& options);

// The command-line arguments after the program name: files, /REGION:start,length,
// /ZOOM:start,end, /DRAWWAVE; "-E", "-L", "/E", "/L", "/e"... first: all ignored.
// Returns the last project opened (or null). An empty command line, or one with "/L"
// anywhere, runs the start dialog instead (RunStartDialog).
ProjektInfo* ProcessCommandLine(const std::vector<std::string>& args);
// The start dialog and what its choice asks for; bit 0x2000 of the Flags setting
// (new project with record window) is set by choice 3 and cleared by 0, 1, 2, 4, 5.
void RunStartDialog();
// The command-line files opened by the last ProcessCommandLine.
int32_t CommandLineProjectCount();
// The /REGION: rule: start at or beyond length -> 0; start + count beyond length -> count
// = length - start; count of 0 or less -> length - start. Out: the range start..end.
void ClampRegion(int32_t length, int32_t start, int32_t count, int32_t* outStart, int32_t* outEnd);
// The /ZOOM: rule: start at or beyond length -> 0; end beyond length -> length; end not
// above start -> length.
void ClampZoom(int32_t length, int32_t start, int32_t end, int32_t* outStart, int32_t* outEnd);
// Opens a file as the program opens it today (wave file, AIFF/AIFC import, project,
// edit list) and shows it in a project window; null when it could not be opened.
ProjektInfo* OpenFileInWindow(const std::string& path);
// Command 57616 + index: opens that recent file; on success it moves to the top, on
// failure it is removed from the list.
void OpenRecentFile(int32_t index);
// The visible range /ZOOM: gave a project window (start, end), or false.
bool GetProjectWindowZoom(plat::win::HWND child, int32_t* start, int32_t* end);
// The recent-file entry stored for a path (".WA1" -> ".HDP" ...).
std::string RecentFileEntry(const std::string& path);
// Installs the main frame's services that the shell provides (opening dropped files).
void InstallShellHooks();
// The recent-file list (10 entries, newest first; kept in section "Recent File List",
// keys "File1" ...): a path goes in as RecentFileEntry rewrites it.
void AddToRecentFileList(const std::string& path);
const std::vector<std::string>& RecentFiles();
// Drops the entry at `index` (the list is stored again); nothing for another index.
void RemoveRecentFile(size_t index);
// A recent path as lists show it: as this machine writes paths, at most 100
// characters, the middle left out.
std::string RecentFileDisplayName(const std::string& stored);
void LoadRecentFileList();
void SaveRecentFileList();
