// Pre-translation of the main loop's messages.
#include "app/shell/PreTranslate.h"

#include <strings.h>

#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "engine/base/AppServices.h"

using namespace plat::win;

// Notes the kind of the last input and the key-repeat state, and lets global keys act before the
// framework sees a message. AppPreTranslateMessage updates this shared state in its switch, passes
// arrow keys to scrubbing, and last asks the framework, unless an inline edit is open or a number
// key was pressed in a focused entry field.
int32_t LastInputKind = 0;
int32_t KeyIsDown = 0;
int32_t KeyRepeatState = 0;

namespace {
int32_t g_passThrough = 1;
constexpr UINT kAdministrationCommand = 32975;
}  // namespace

void SetSkinEditOpen() { g_passThrough = 0; }
void SetSkinEditClosed() { g_passThrough = 1; }
bool SkinEditPassThrough() { return g_passThrough != 0; }

bool IsLetterKey(uint32_t c) { return (c >= 65 && c <= 90) || (c >= 97 && c <= 122); }
// Codes 97 to 105 also pass IsLetterKey: 97 is 'a' as a character but keypad 1 as a key code, so
// callers must know which they hold.
bool IsDigitKey(uint32_t c) { return (c >= 48 && c <= 57) || (c >= 96 && c <= 105); }
bool IsNumericEntryKey(uint32_t c) {
    if (IsDigitKey(c)) return true;
    switch (c) {
        case 43: case 44: case 45: case 46: case 58: case 107: case 109: case 187: case 189: return true;
        default: return false;
    }
}
bool IsEditControl(HWND hwnd) {
    if (!hwnd) return false;
    char name[64] = {};
    GetClassName(hwnd, name, sizeof name);
    return strcasecmp(name, "Edit") == 0;
}

PreTranslateHooks& GetPreTranslateHooks() {
    static PreTranslateHooks hooks;
    return hooks;
}

bool AppPreTranslateMessage(MSG* msg) {
    PreTranslateHooks& h = GetPreTranslateHooks();
    bool framework = true;
    const UINT key = static_cast<UINT>(msg->wParam);
    switch (msg->message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: LastInputKind = 1; break;
        case WM_SYSKEYDOWN:
            LastInputKind = 4;
            // Alt+I while J is held: the administration dialog, once per press.
            if (key == 'I' && !(msg->lParam & (1 << 30)) && GetMainFrame() && GetAsyncKeyState('J')) {
                PostMainFrameMessage(WM_COMMAND, kAdministrationCommand, 0);
                return true;
            }
            break;
        case WM_KEYDOWN:
            LastInputKind = 0x1004;
            KeyIsDown = 1;
            // Bit 30 is set when the key was already down. Only 0 rises to 1 here, so a view's 2
            // survives further repeats.
            if (msg->lParam & (1 << 30)) {
                if (KeyRepeatState == 0) KeyRepeatState = 1;
            } else {
                KeyRepeatState = 0;
            }
            // Digits, signs and deletions typed into an entry field never reach an accelerator.
            if ((IsNumericEntryKey(key) || key == VK_BACK || key == VK_DELETE) && h.entryFieldFocused && h.entryFieldFocused())
                framework = false;
            // The flag is cleared only once the hook confirms a cancelled mode; Escape still
            // reaches the framework afterwards.
            if (key == VK_ESCAPE && (RunFlags & 0x100000u) && h.cancelPendingMode && h.cancelPendingMode()) {
                RunFlags &= ~0x100000u;
                SetCursor(LoadCursor(IDC_ARROW));
            }
            break;
        case WM_KEYUP:
            KeyIsDown = 0;
            // The -2 lasts until the next first key-down or release sets 0.
            KeyRepeatState = KeyRepeatState == 2 ? -2 : 0;
            if (h.startPendingPlayback) h.startPendingPlayback();
            break;
        default: break;
    }
    // Key-up counts too, so scrubbing learns of the release: letting go of Left calls
    // scrubKey(true, false). The message is not consumed here.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && (key == VK_LEFT || key == VK_RIGHT) &&
        h.keyboardScrubActive && h.keyboardScrubActive() && h.scrubKey)
        h.scrubKey(key == VK_LEFT, msg->message == WM_KEYDOWN);
    if (g_passThrough && framework) return PreTranslateMessage(msg);
    return false;
}
