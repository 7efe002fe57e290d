// The application's keyboard and mouse pre-translation of every message of the main
// loop: the last kind of user input, key-repeat state, number entry kept away from
// the accelerators, and the global keys (administration key, Escape for a pending
// mouse mode, arrow-key scrubbing). The key classification is shared with dialogs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/windows/Window.h"

// 1 mouse button, 4 system key, 0x1004 key; 2 menu selection, 8 main menu opened.
extern int32_t LastInputKind;
extern int32_t KeyIsDown;
// 0 after a first key-down, 1 on an auto-repeat that found 0 (a view sets 2 when it
// handled a repeated key; that key's release leaves -2).
extern int32_t KeyRepeatState;

// While an inline edit owns the keyboard the framework's own pre-translation
// (accelerators, dialog keys) is skipped for every message.
void SetSkinEditOpen();
void SetSkinEditClosed();
bool SkinEditPassThrough();

bool IsLetterKey(uint32_t code);
bool IsDigitKey(uint32_t code);
bool IsNumericEntryKey(uint32_t code);
bool IsEditControl(plat::win::HWND hwnd);

// What the pre-translation needs from the views and the playback of later subsystems.
struct PreTranslateHooks {
    // True when the current project's view has a time entry or edit field with the focus.
    std::function<bool()> entryFieldFocused;
    // Leaves a pending two-click mouse mode; true when one was pending.
    std::function<bool()> cancelPendingMode;
    // Starts a playback that a key press left pending.
    std::function<void()> startPendingPlayback;
    // Keyboard scrubbing: whether it is active, and the Left/Right key going down or up.
    std::function<bool()> keyboardScrubActive;
    std::function<void(bool left, bool down)> scrubKey;
};
PreTranslateHooks& GetPreTranslateHooks();

// The pre-translation of one message; true when it was consumed.
bool AppPreTranslateMessage(plat::win::MSG* msg);
