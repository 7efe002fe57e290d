// Skinned display controls of the dynamics dialogs whose picture is drawn by the
// dialog: the control answers its own paint and hands the painter its client area.
#pragma once

#include <functional>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/controls/display/BK_PeakMeter.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_Fader.h"

template <class Base>
class DialogPaintedControl : public Base {
public:
    std::function<void(plat::gfx::HDC, const plat::gfx::RECT&)> paint;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg != plat::win::WM_PAINT || !paint) return Base::WindowProc(msg, w, l);
        plat::win::PAINTSTRUCT ps;
        plat::gfx::HDC dc = plat::win::BeginPaint(this->Handle(), &ps);
        if (!dc) return 0;
        plat::gfx::RECT c{};
        plat::win::GetClientRect(this->Handle(), &c);
        paint(dc, c);
        plat::win::EndPaint(this->Handle(), &ps);
        return 0;
    }
};

// A level meter (In / Out) drawn by its dialog.
using DialogPaintedMeter = DialogPaintedControl<CBK_PeakMeterCtrl>;
// A fader used as a display (the gain reduction), drawn by its dialog.
using DialogPaintedFader = DialogPaintedControl<CBK_Fader>;

// A picture static whose listeners draw the whole picture on each paint.
class ListenerPaintedStatic : public CBK_Static {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg != plat::win::WM_PAINT) return CBK_Static::WindowProc(msg, w, l);
        plat::win::PAINTSTRUCT ps;
        plat::gfx::HDC dc = plat::win::BeginPaint(Handle(), &ps);
        if (!dc) return 0;
        CBK_ControlEvent ev(Handle(), plat::win::GetDlgCtrlID(Handle()));
        FirePainted(ev, dc);
        plat::win::EndPaint(Handle(), &ps);
        return 0;
    }
};
