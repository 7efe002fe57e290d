// The splash window: the picture "bitmaps\SplashScreen.bmp" centred over the main
// frame while the program starts. It closes once start-up has finished (step 1), the
// main frame exists (2) and a second has passed (4); Step(7) does all at once,
// Step(0) closes at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/win/windows/Window.h"

// Loads a BMP file into a DIB; with relative set the name is taken relative to the
// program folder (backslashes allowed). False when the file is missing or malformed
// (the DIB is left empty).
bool LoadDibFile(const std::string& name, plat::gfx::Dib* out, bool relative, std::string* error = nullptr);

class CSplashWnd : public plat::win::WindowHook {
public:
    static constexpr uintptr_t kTimerId = 1001;
    CSplashWnd();
    ~CSplashWnd() override;
    // Loads the picture and creates the window owned by the frame; false when the
    // picture is missing or unreadable (nothing is created).
    bool Create(plat::win::HWND frame);
    // Records finished steps; closes once 1, 2 and 4 are done, or at once with 0.
    static void Step(uint32_t bits);
    uint32_t Steps() const { return steps_; }
    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

private:
    plat::gfx::Dib picture_;
    uint32_t steps_ = 0;
};

// Start-up passes whether the command line allows the splash.
void EnableSplash(bool enabled);
// Shows the splash over the frame unless disabled or one is shown already.
void ShowSplash(plat::win::HWND frame);
// The splash shown now, or null.
CSplashWnd* GetSplashWindow();
// The file the splash reads, relative to the program folder.
constexpr const char* kSplashPicture = "bitmaps\\SplashScreen.bmp";
