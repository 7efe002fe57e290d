// The message bar of the CD code: a small modeless window over its owner while
// recorders are searched, media tested and discs written. The progress variant
// (dialog 105) shows two text lines, a red bar and Cancel; the message variant
// (dialog 106) one blinking text line and Cancel. The owner is disabled while a bar
// is shown. Every operation checks that its bar is one that lives and otherwise does
// nothing and returns 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"

struct MsgBar;

MsgBar* MsgBarCreate(plat::win::HWND owner, bool progress);
MsgBar* MsgBarCreateProgress(plat::win::HWND owner);
MsgBar* MsgBarCreateMessage(plat::win::HWND owner);
int MsgBarDestroy(MsgBar* bar);
plat::win::HWND MsgBarGetWindow(MsgBar* bar);
int MsgBarSetText(MsgBar* bar, const std::string& text);
int MsgBarSetSubText(MsgBar* bar, const std::string& text);  // progress variant
int MsgBarSetRange(MsgBar* bar, uint32_t total);             // progress variant, total not 0
int MsgBarSetPos(MsgBar* bar, uint32_t position);            // clipped to the range
int MsgBarAdvance(MsgBar* bar, uint32_t delta);
int MsgBarEnableCancel(MsgBar* bar, bool enable);            // also clears the cancelled flag
int MsgBarIsCancelled(MsgBar* bar);
// Dispatches the thread's pending messages; the message variant blinks its text
// (700 ms on, 700 ms off).
int MsgBarPump(MsgBar* bar);
// The filled width of the progress bar in pixels, and the bar's full width.
int MsgBarPaintedWidth(MsgBar* bar);
int MsgBarWidth(MsgBar* bar);

// The results window of disc writing ("Results Window", 104): made hidden for a writing
// run, which registers its burn-message callback while the window exists; "clear"
// (5005) empties it and "hide" (5008) or closing hides it. The first instance of the
// process is the one the program names.
class CResult {
public:
    CResult();
    ~CResult();
    CResult(const CResult&) = delete;
    CResult& operator=(const CResult&) = delete;
    plat::win::HWND Handle() const;
    bool IsSecond() const { return second_; }
    static CResult* Instance();

private:
    struct Window;
    Window* window_ = nullptr;
    bool second_ = false;
};
