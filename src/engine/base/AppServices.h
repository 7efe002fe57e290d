// The services of the application shell that the engine calls (crash log, message
// boxes, requesters, posts to the main window), reached through hooks that the
// application installs. Without an application the defaults below apply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/threads/Thread.h"
#include "platform/win/windows/Messages.h"

// Private messages of the main frame that the engine posts.
constexpr uint32_t WM_STATUS_TEXT = 1144;        // lParam: the status text (a copy the receiver frees)
constexpr uint32_t WM_SHOW_PENDING_MESSAGE = 1145;  // wParam: box type; shows the pending text
constexpr uint32_t WM_WORKER_PROGRESS = 1148;
constexpr uint32_t WM_RUN_MONO_JOIN = 1139;   // lParam: the project whose window got the focus while a join waits
constexpr uint32_t WM_REDRAW_PROJECT = 1149;  // lParam: the project whose windows a worker thread asks to redraw

// Message-box types and results in the Windows numbering (one definition, in the
// window layer).
using plat::win::IDCANCEL;
using plat::win::IDNO;
using plat::win::IDOK;
using plat::win::IDYES;
using plat::win::MB_ICONEXCLAMATION;
using plat::win::MB_ICONINFORMATION;
using plat::win::MB_ICONQUESTION;
using plat::win::MB_ICONSTOP;
using plat::win::MB_OK;
using plat::win::MB_OKCANCEL;
using plat::win::MB_YESNO;
using plat::win::MB_YESNOCANCEL;

// What the application provides; any hook may be left empty.
struct AppHooks {
    // Shows a modal message box on the calling thread; 0 when it could not be shown.
    std::function<int(const std::string& text, uint32_t type, uint32_t helpId)> showMessageBox;
    // Posts a message to the main window; false when there is no main window.
    std::function<bool(uint32_t msg, uintptr_t wParam, intptr_t lParam)> postToMainWindow;
    std::function<bool()> hasMainWindow;
    std::function<void()> releaseCapture;
    std::function<void()> closeWaitWindow;
    // Removes pending command messages, dispatching each whose command is not Cancel.
    std::function<void()> flushCommandMessages;
    std::function<void()> waitWhileEscapeDown;
    // Runs the two-choice requester; returns its end code (1 = first button) and the
    // option box state through *option.
    std::function<int(const std::string& text, const std::string& first, const std::string& second,
                      uint32_t flags, int* option)>
        runTwoChoice;
    // Runs the three-choice requester; returns 1, 2 or 5 for the first, second, third button.
    std::function<int(const std::string& text, const std::string& c1, const std::string& c2,
                      const std::string& c3)>
        runThreeChoice;
    // Runs the folder browser titled `title`, starting at *folder; true with the chosen
    // folder in *folder, false when the user cancelled.
    std::function<bool(const std::string& title, std::string* folder)> browseFolder;
    // Runs the file dialog with the title and filter strings (ids) on *folder and *name;
    // true with the chosen folder and name, false when the user cancelled.
    std::function<bool(int titleId, std::string* folder, std::string* name, int filterId)> selectFile;
    // The same with the filter given as its text ("Name (*.x)|*.x|...||").
    std::function<bool(int titleId, std::string* folder, std::string* name, const std::string& filter)>
        selectFileWithFilter;
    // The display name of an effect type (for effect file names); "" when unknown.
    std::function<std::string(int32_t effectType)> effectName;
};

// Bit of pi_Flags2: the project was opened while previewOpen was set.
constexpr uint32_t kPreviewOpenedFlag2 = 0x10000000u;

// Application state read by the engine.
struct AppEngineState {
    bool silentMode = false;
    // While set, a project made by opening a file gets kPreviewOpenedFlag2 in pi_Flags2.
    bool previewOpen = false;
    bool boxShowing = false;
    bool twoChoiceShowing = false;
    // The title of the two-choice requester being asked (empty: the product name).
    std::string twoChoiceTitle;
    bool threeChoiceBuilding = false;
    plat::os::ThreadId mainThread = 0;
    std::string pendingMessage;  // the last message box text handed to the main window
    uint32_t pendingMessageType = 0;
    // The title of the message box being shown (or handed to the main window) when it
    // has its own: `boxTitled` set, `boxTitle` the text (may be empty); else the
    // product name.
    bool boxTitled = false, pendingMessageTitled = false;
    std::string boxTitle, pendingMessageTitle;
    // Effect-file naming: the effect's name with date and time, or a running number.
    bool fxDateNaming = false;
    bool fxNumbering = false;
};

AppHooks& GetAppHooks();
AppEngineState& GetAppEngineState();
void InstallAppHooks(AppHooks hooks);

// True on the application's main (user-interface) thread.
bool IsMainThread();

// Appends the text and CR LF to the crash log ("Crash.log" in the program's folder,
// only ever appended to); with `dated` the separator block (two rules of 70 hyphens
// around the product name and the local date and time) comes first. 1 when written,
// 0 when the file cannot be opened (nothing is written then).
int WriteCrashLog(const std::string& text, bool dated);
// Formats the crash log's separator block into buf (no allocation: the crash guard
// uses it from a signal handler); the length written.
size_t FormatCrashLogSeparator(char* buf, size_t size, const char* product, int day, int month, int year, int hour,
                               int minute);

// Helpers over the hooks (each does nothing without its hook).
bool PostMainFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
void CloseWaitWindow();
// Hands a status text to the main frame (message 1144 in pane 0).
bool PostStatusText(const std::string& text);
