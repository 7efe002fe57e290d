// CToolTip: the program's own tooltip, a borderless pale-yellow pop-up that shows
// one or several centred lines next to the mouse after it has rested for a delay
// over a registered area (a tool) or over a spot its owner says has a tip, and
// hides when the mouse leaves. The owner feeds it every mouse move.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

// How the owners of tips are asked (the arrangement view, the elastic audio editor,
// the skinned windows).
struct ToolTipOwnerHooks {
    // The view: whether a tip applies at a client point; with a tooltip window it sets its text.
    bool (*viewHitTest)(plat::win::HWND owner, int32_t x, int32_t y, class CToolTip* tip) = nullptr;
    // The view's text of a tool by its two user values; false when there is none.
    bool (*viewToolText)(plat::win::HWND owner, class CToolTip* tip, int32_t u1, int32_t u2) = nullptr;
    // The elastic audio editor: whether a window is one of its windows, and its tip query.
    bool (*editorOwns)(plat::win::HWND hwnd) = nullptr;
    bool (*editorHitTest)(plat::win::HWND owner, int32_t x, int32_t y, class CToolTip* tip) = nullptr;
    // A skinned window's tip query by key.
    bool (*skinnedHitTest)(int32_t key, int32_t x, int32_t y, class CToolTip* tip) = nullptr;
    // The arrangement skin's body and separator colours of multi-line tips (-1: pale yellow).
    void (*multiLineColours)(plat::gfx::COLORREF* body, plat::gfx::COLORREF* separator) = nullptr;
};
ToolTipOwnerHooks& GetToolTipOwnerHooks();

// The switches the tips read on every call (the settings Flags2 and Flags3).
struct ToolTipSwitches {
    uint32_t (*flags2)() = nullptr;
    uint32_t (*flags3)() = nullptr;
};
ToolTipSwitches& GetToolTipSwitches();

constexpr uint32_t TTS_CREATED = 1, TTS_VISIBLE = 2, TTS_ARMED = 4, TTS_KEEP_SIZE = 8, TTS_ABOVE = 0x10,
                   TTS_FIRST_LINE = 0x20, TTS_MULTI_LINE = 0x40;
constexpr uintptr_t kToolTipTimer = 739314;
constexpr uint32_t kToolTipDelay = 600;
constexpr plat::gfx::COLORREF kToolTipYellow = 0xE1FFFF;
constexpr int32_t kToolTipModePlain = 0, kToolTipModeEditor = 0x20001, kToolTipModeNone = 0x10000;

class CToolTip : public plat::win::WindowHook {
public:
    CToolTip() = default;
    ~CToolTip() override;

    int Create(plat::win::HWND owner);
    int AddTool(const plat::win::RECT& r, const char* text, int32_t u1 = 0, int32_t u2 = 0);
    int AddTool(const plat::win::RECT& r, int stringId, int32_t u1 = 0, int32_t u2 = 0);
    void RemoveAllTools();
    void SetStyle(uint32_t bits, uint32_t mask);
    void RelayMouse(int32_t x, int32_t y, int32_t mode, int32_t u1, int32_t u2, int32_t delay);
    void Show(const char* text, int32_t x, int32_t y);
    void Popup(int32_t x, int32_t y, const char* text);
    void Hide();

    uint32_t Flags() const { return flags_; }
    plat::win::HWND Owner() const { return owner_; }
    bool Suppressed() const { return suppressed_ != 0; }
    int CurrentTool() const { return currentTool_; }
    size_t ToolCount() const { return tools_.size(); }
    size_t ToolCapacityBytes() const { return capacity_; }

    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

private:
    struct Tool {
        plat::win::RECT rect;
        int id;
        std::string text;
        int stringId;
        int32_t u1, u2;
    };
    bool TipsOff() const;
    bool BehindModal() const;
    void Arm(int32_t delay);
    void Disarm(bool kill);
    void InternalHide();
    bool OwnerTest();
    bool OwnerQuery(int32_t x, int32_t y, bool withWindow);
    void ShowAtCursor(bool force, int32_t x, int32_t y);
    const Tool* FindTool(int id) const;
    plat::win::POINT CursorInOwner() const;
    void Resize(const std::string& text);
    void Paint();
    void Erase(plat::gfx::HDC dc);
    int LinesShown(const std::string& text) const;

    uint32_t flags_ = 0;
    plat::win::HWND owner_ = nullptr;
    std::vector<Tool> tools_;
    size_t capacity_ = 0;
    int nextToolId_ = 0;
    int32_t lastX_ = 0, lastY_ = 0;
    int currentTool_ = 0;
    uint8_t suppressed_ = 0;
    int32_t mode_ = 0, user1_ = 0, user2_ = 0;
    int modalHook_ = 0;
};
