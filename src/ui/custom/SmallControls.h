// Small older controls: the owner-drawn combo box with entries that cannot be
// chosen, the rotary knob, the hyperlink static and the status/progress line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"
#include "ui/widgets/CDIB.h"
#include "ui/custom/CBeautyDialog.h"

constexpr plat::win::UINT kMsgComboValidChoice = 1374, kMsgVekKnobChanged = 1247;
constexpr uintptr_t kComboSelectable = 0x10000000;

// Sets (flag) or clears the selectable mark of an entry; nothing past the end.
void SetComboItemMark(HWND combo, int index, int flag);

class VX_ComboBox : public plat::win::WindowHook, public CReflectedControl {
public:
    explicit VX_ComboBox(int style) : style(style) {}
    virtual int IsItemSelectable(int index);
    virtual void SetCurSel(int index);
    int LastValidIndex() const { return lastValidIndex; }

    bool OnReflectedCommand(int code) override;
    bool OnReflectedDrawItem(plat::win::DRAWITEMSTRUCT* item) override;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    int style;
    int lastControlId = 0;
    std::string lastValidText;
    int lastValidIndex = -1;
};

class CVekKnob : public plat::win::WindowHook {
public:
    CVekKnob();
    virtual void Setup(int controlId, int maximum, int defaultValue, COLORREF face, int initialPos, HWND notify,
                       int style);
    virtual void SetupWithBitmap(int controlId, int maximum, int defaultValue, const CBK_DIB* source, int initialPos,
                                 HWND notify, int style, int left, int top, int right, int bottom);
    void SetPos(int value);
    void StepBy(int delta);
    void Enable(bool enabled);
    int GetPos() const { return position; }
    // The position a double click returns to.
    void SetDefault(int value) { defaultValue = value; }
    int GetDefault() const { return defaultValue; }
    // The angle in degrees the pointer is drawn at (30 at 0, 330 at the maximum).
    double PointerAngle() const;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Paint();
    void Send();
    int controlId = 0, maximum = 0, position = 0, defaultValue = 0, remembered = 0;
    COLORREF face = 0;
    HWND notifyWindow = nullptr;
    int style = 0;
    bool enabled = true, keepEnabled = false;
    int dragPhase = 0;
    bool dragging = false;
    CDIB bitmap;
    COLORREF pointer = plat::gfx::RGB(255, 255, 255), pointerAtDefault = plat::gfx::RGB(100, 100, 100);
};

class CStaticUrl : public plat::win::WindowHook {
public:
    CStaticUrl();
    ~CStaticUrl() override;
    void SetUrl(const char* text);
    void SetDisplayText(const char* text) { display = text ? text : ""; }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    std::string target, display;
    plat::gfx::HFONT font = nullptr;
};

class ZN_Status : public plat::win::WindowHook {
public:
    ZN_Status();
    void SetRange(int a, int b);
    bool SetPos(int pos);
    bool SetText(const char* text);
    bool Reset();
    int LastDrawnColumn() const { return lastDrawn; }
    // What the last paint drew: whether it started afresh, and the first bar column it drew.
    bool LastPaintWasFull() const { return lastPaintFull; }
    int LastPaintFirstColumn() const { return lastPaintFirst; }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Paint();
    int minimum = 0, maximum = 100, position = 0, previous = 0;
    int lastDrawn = INT32_MIN;
    COLORREF textColour = plat::gfx::RGB(0, 0, 255), barColour = plat::gfx::RGB(0, 0, 255),
             background = plat::gfx::RGB(224, 224, 224);
    plat::gfx::HFONT font = nullptr;
    int style = 1;
    bool lastPaintFull = false;
    int lastPaintFirst = 0;
};
