// Internal to the window layer: what the standard controls share (state access,
// notifications, colours, fonts, the scroll-bar and arrow painters, item lists).
#pragma once

#include <string>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win::detail {

template <class T>
T* CtlState(HWND h) {
    WindowRec* r = Rec(h);
    return r ? dynamic_cast<T*>(r->ctlState.get()) : nullptr;
}

template <class T>
T* MakeCtlState(HWND h) {
    WindowRec* r = Rec(h);
    if (!r) return nullptr;
    r->ctlState = std::make_unique<T>();
    return static_cast<T*>(r->ctlState.get());
}

// WM_COMMAND with the control's id and the code to its parent.
void NotifyCommand(HWND h, uint16_t code);
// The control's font (the system font when none was set).
HFONT CtlFont(HWND h);
// Asks the parent for the control's colours (WM_CTLCOLOR...); sets them on the DC.
HBRUSH CtlColor(HWND h, HDC dc, UINT msg);
// Text of a disabled control: embossed.
void DrawCtlText(HDC dc, const std::string& text, RECT r, uint32_t fmt, bool enabled, COLORREF color);
// A raised push face (scroll arrows, combo button, thumbs).
void DrawPushFace(HDC dc, RECT r, bool pushed);
// A filled triangle arrow centred in r: 0 up, 1 down, 2 left, 3 right.
void DrawArrow(HDC dc, RECT r, int direction, bool enabled);
// The line height of a font (its cell height).
int32_t FontLineHeight(HFONT font);
// Text width in a font with tabs expanded at the given stops (pixels; empty: every 8 average chars).
int32_t TextWidth(HFONT font, const std::string& text);
// Draws text with tab stops in pixels relative to x.
void DrawTabbedText(HDC dc, int32_t x, int32_t y, const std::string& text, const std::vector<int32_t>& tabs,
                    int32_t defaultTab);

// A vertical scroll-bar child that a list keeps at its right edge (id kListScrollId).
constexpr int kListScrollId = 0x7FF0;
HWND EnsureListScrollBar(HWND list, bool needed, int32_t min, int32_t max, int32_t page, int32_t pos,
                         RECT* itemArea);

// Registration of each control class.
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterScrollBarClass();
void RegisterTrackbarClass();
void RegisterProgressClass();
void RegisterTabClass();
void RegisterTreeViewClass();
void RegisterListViewClasses();
void RegisterTooltipClass();
void RegisterMenuClass();

}  // namespace plat::win::detail
