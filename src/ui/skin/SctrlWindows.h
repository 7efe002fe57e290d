// Skinned windows: the list of skinned windows with their owner callbacks, the two
// window classes and "MixerEdit", window creation, the skinned window procedure
// (paint, mouse with double clicks, the auto-repeat timer, keys), the skin lists of
// each window kind, and the start, reload and end of the framework.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/frame/Menu.h"
#include "ui/skin/Sctrl.h"

struct SctrlWindow {
    SctrlWindow* next = nullptr;
    SctrlWindow* prev = nullptr;
    SctrlControl* root = nullptr;
    plat::win::HWND hwnd = nullptr;
    int32_t key = 0;  // 1 mixer, 2 transport console, 64..127 routing matrix windows
    int32_t user = 0;
    int32_t firstRepeat = 400, repeat = 100;
    const SkinNameTable* tables[3] = {};
    int32_t words[3] = {};
    // Owner callbacks: (window, message, first parameter, second parameter).
    void (*onDestroy)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    void (*onTimer)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    void (*onCommand)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    void (*onNotify)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    bool (*onKeyDown)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    // The control an arrow key moves the focus to from `focus` (none focused: null) in
    // direction 1 left, 2 right, 4 up, 8 down; without it the nearest control there.
    SctrlControl* (*onNeighbour)(SctrlWindow*, SctrlControl* focus, int32_t dir) = nullptr;
    // A double click on the window's caption.
    void (*onCaptionDoubleClick)(SctrlWindow*) = nullptr;
    void (*onSize)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    void (*onMove)(SctrlWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;
    // The user starts (1) or ends (0) dragging or sizing the window by its frame.
    void (*onSizeMove)(SctrlWindow*, int32_t entering) = nullptr;
    int32_t (*onSaveSkin)(SctrlWindow*) = nullptr;
    void (*onAfterPaint)(SctrlWindow*) = nullptr;
    int32_t (*onTooltip)(int32_t a, SctrlControl* c, int32_t b, int32_t key, int32_t d) = nullptr;
    SkinBitmapStore* store = nullptr;  // the root's store: the bitmaps folder, then the skin's folder
    // Auto-repeat and double-click state of the window procedure.
    int32_t repeatCode = 0;
    SctrlControl* repeatTarget = nullptr;  // the control that asked for the repeat
    int32_t repeatCount = 0;
    int32_t repeatX = 0, repeatY = 0;
    uint32_t repeatKeys = 0;
    uint32_t lastDownTime[2] = {};
    int32_t lastDownX[2] = {}, lastDownY[2] = {};
    bool lastWasDouble[2] = {};
};

constexpr const char* kSkinClass = "New Style Mixer Window Class";
constexpr const char* kSkinZoomClass = "New Style Mixer Window Class Zoom";
constexpr uintptr_t kSctrlRepeatTimer = 0x5C01;
constexpr uint32_t kMsgSkinChoiceChanged = 1143;
constexpr uint32_t kFirstSkinMenuCommand = 34600, kLastSkinMenuCommand = 35399;
// Set when a skinned window without caption loses the keyboard focus.
extern int32_t SkinnedWindowFocusLost;

// ---- Window list ----
// Whether a window's caption strip (its top 15 pixels, less 20 at the right) lies on
// the desktop: 0 when it does; 2 when it is off above or below (its left edge within
// the desktop's width); 3 when it is off at a side. Skinned floating windows are
// moved back to the top edge (2) or the top left corner (3) whenever they move.
// The primary screen (0, 0, width, height) and the virtual screen of all monitors.
plat::win::RECT GetScreenRect();
plat::win::RECT GetVirtualScreenRect();
int32_t TestCaptionOnScreen(const plat::win::RECT& window);
void SctrlRegisterWindow(SctrlWindow* w, int32_t key, SctrlControl* root);
void SctrlUnregisterWindow(int32_t key);
SctrlWindow* SctrlWindowByHwnd(plat::win::HWND hwnd);
SctrlWindow* SctrlWindowByKey(int32_t key);
SctrlWindow* SctrlWindowOfControl(SctrlControl* c);
int32_t SctrlWindowKey(plat::win::HWND hwnd);
SctrlControl* SctrlRootByHwnd(plat::win::HWND hwnd);
void SctrlRunInitCallbacks(SctrlControl* root, const SkinNameTable* table);
int32_t SctrlWindowCallback(int32_t a, SctrlControl* c, int32_t b, int32_t key, int32_t d);
bool SctrlGetTooltipText(SctrlWindow* w, SctrlControl** remembered, std::string* text);
// The window's store searches the skin's folder (empty: the bitmaps folder itself).
void SctrlSetWindowSkin(SctrlWindow* w, const std::string& skinName);

// A warning (the framework's small message box: warning icon, no caption) formatted
// from printf-style arguments into a buffer the size of the text; returns 0.
int ShowWarningBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Windows and classes ----
bool SctrlRegisterWindowClass(bool zoomed);
plat::win::HWND SctrlCreateWindow(SctrlControl* root, bool zoomed, bool withoutSystemMenu, const char* title,
                                  plat::win::HWND parent);
plat::win::LRESULT SkinnedWindowProc(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l);
plat::win::LRESULT MixerEditWndProc(plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l);
void SctrlStopAutoRepeat(SctrlControl* root);
// Sets a root's zoom (paint mode 3 unless both factors are 1) and resizes its window.
void SctrlSetZoom(SctrlControl* root, double zx, double zy);

// ---- Skins ----
// The skin chosen for a window kind (empty: Default).
std::string SctrlSkinName(int32_t kind);
void SctrlSetSkinName(int32_t kind, const std::string& name);
const char* SkinKindFileName(int32_t kind);
int32_t FillSkinList(plat::win::HWND dialog, int32_t comboId, int32_t kind, int32_t selectMode, plat::win::HMENU menu,
                     int32_t selectIndex = -1);
void SctrlApplySkinChange(int32_t kind);

// ---- Framework ----
void SctrlInitFramework();
void SctrlReloadSkins();
void SctrlExitFramework();
bool SctrlFrameworkStarted();
// The mixer framework's share: shared store, missing-image report, zoom 1.0, pens and fonts.
void StartMixerFramework(bool pensAndFonts);
void EndMixerFramework(bool all);
void SctrlCreatePensAndFonts();
void SctrlDeletePensAndFonts();
void SctrlSetCommitOnClick(bool on);
// Layout edit keys (edit mode): true when used.
bool SctrlLayoutEditKey(SctrlControl* root, uint32_t vk, bool shift, bool ctrl, bool alt);
