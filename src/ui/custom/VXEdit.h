// The numeric entry field of the older dialogs: a floating-point value shown
// through a printf format and clamped to a range, changed by typing, by the
// arrow and page keys, by the wheel and by dragging vertically. Changes reach
// the parent as EN_CHANGE then EN_KILLFOCUS, 50 ms after the last one.
#pragma once

#include <string>

#include "platform/win/windows/Window.h"
#include "ui/custom/CBeautyDialog.h"

constexpr float kVxNoLimit = 100000.0f;

class VXEdit : public plat::win::WindowHook, public CReflectedControl {
public:
    VXEdit();
    int SetRange(float step, float maximum, float minimum, int flags);
    void SetFormat(const char* format);
    void SetValue(float value, const char* text = nullptr);
    float ClampValue(float value) const;
    float GetStep() const;
    float GetCoarseStep() const { return step * 10; }
    float GetFineStep() const { return step / 10; }
    float GetValue() const { return value; }
    float GetMinimum() const { return minimum; }
    float GetMaximum() const { return maximum; }
    void SetMinimum(float v) { minimum = v; }
    void SetMaximum(float v) { maximum = v; }
    void SetStepValue(float v) { step = v; }
    std::string Increment(const std::string& text, int mode) const;
    std::string Decrement(const std::string& text, int mode) const;
    void NotifyChange();
    int Flags() const { return flags; }
    int LastSource() const { return lastSource; }

    bool PreTranslateMessage(plat::win::MSG* msg) override;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
    bool OnReflectedCommand(int code) override;
    plat::gfx::HBRUSH OnReflectedCtlColor(plat::gfx::HDC dc) override;

private:
    bool HandleKey(UINT vk);
    std::string Format(float v) const;
    std::string Text() const;
    void PutText(const std::string& t);
    bool ParseF(const std::string& t, float* out) const;

    int flags = 0;
    bool dragging = false;
    uintptr_t timerId = 0;
    bool selecting = false;
    float step = 1.0f, maximum = 0, minimum = 0;
    int coarse = 10, fine = 10;
    int lastSource = 0;
    int selStart = 0, selEnd = 0;
    float value = 0;
    char format[20] = "%.2f";
    POINT dragStart{}, dragNow{};
    std::string dragText;
    bool settingText = false;
};
