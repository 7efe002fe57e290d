// The progress window "Progress" (dialog 690) of long operations: a text line,
// a bar with a percentage and an "Abort Processing" button whose abort clears the
// engine's continue flag; and the progress hooks of the engine (message pump
// while an operation runs, Escape polling, the bar following the progress).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

// Set by the Abort button; long operations poll it.
extern int32_t AbortRequested;

class CAbortWindow : public plat::win::DialogWindow {
public:
    // Shows the modeless window centred on the screen (not in silent mode, and not
    // while another current progress window exists); with makeCurrent it becomes
    // the current progress window that the engine's progress moves.
    explicit CAbortWindow(const char* text, bool makeCurrent = false, plat::win::HWND parent = nullptr);
    ~CAbortWindow() override;

    void SetText(const char* text);
    void SetProgress(double fraction);  // 0..1
    void OnAbort();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnOK() override {}
    void OnCancel() override {}
    bool PreTranslateMessage(plat::win::MSG* msg) override;

private:
    std::string text_;
    bool current_ = false;
};

// The current progress window (null when none) and the handle of the last one
// created (the message pump lets its keyboard input through).
CAbortWindow* GetCurrentProgressWindow();
plat::win::HWND GetProgressWindowHandle();
// The main frame that progress windows are shown over by default.
void SetProgressMainFrame(plat::win::HWND frame);

// Installs the engine's progress hooks: the message pump (posted wave messages,
// paints, and the progress window's input, which Return, Escape or Space stop),
// the open progress window, Escape and Alt key states and the foreground test,
// and the bar of the current progress window following the engine's progress.
void InstallProgressWindowHooks();
