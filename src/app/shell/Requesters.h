// The two- and three-choice requesters (CTwoReq, CThreeReq) and their
// installation, with the message boxes, as the engine's requester hooks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/Dialog.h"

// Flags of CTwoReq.
constexpr uint32_t kTwoReqCheckBox = 1, kTwoReqIcon = 2, kTwoReqLeftText = 4, kTwoReqWide = 8;

class CTwoReq {
public:
    CTwoReq(const std::string& text, const std::string& first, const std::string& second, uint32_t flags,
            plat::win::HWND parent = nullptr);
    // 1 (IDOK: first button, Enter) or 2 (IDCANCEL: second button, Escape, close box).
    int DoModal();

    uint32_t flags;
    int showAgain = 0;     // with flag 1: 1 when the check box was left unticked
    int ignoreCancel = 0;  // Escape was down when the requester opened
    // The dialog while it runs (for tests and scripted answers).
    plat::win::HWND Window() const { return hwnd_; }

private:
    static intptr_t Proc(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l);
    void OnInitDialog();
    void OnOK();
    void OnCancel();

    std::string text_, first_, second_;
    plat::win::HWND parent_;
    plat::win::HWND hwnd_ = nullptr;
};

class CThreeReq {
public:
    CThreeReq(const std::string& text, const std::string& first, const std::string& second, const std::string& third,
              plat::win::HWND parent = nullptr);
    // 1 first (left) button, 5 the third caption's (middle) button, 2 second
    // (right) button, Escape or close box.
    int DoModal();
    plat::win::HWND Window() const { return hwnd_; }

private:
    static intptr_t Proc(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l);
    std::string text_, first_, second_, third_;
    plat::win::HWND parent_;
    plat::win::HWND hwnd_ = nullptr;
};

// The widest piece of the text between breaks (newlines, the end, and blanks
// not right after a newline), in pixels on the DC; *lines gets the line count.
int GetWidestWordWidth(plat::gfx::HDC dc, const char* text, int* lines);
// Moves and resizes a dialog item by the given amounts (client pixels).
void MoveDlgItemBy(plat::win::HWND dialog, int id, int dx, int dwidth, int dy, int dheight);

// Makes the window layer show the engine's message boxes and requesters (the
// other hooks stay). Where nobody can answer (headless without a test script)
// the text goes to the error stream and the default answer is taken.
void InstallRequesterHooks(plat::win::HWND mainWindow = nullptr);
void SetRequesterMainWindow(plat::win::HWND mainWindow);
