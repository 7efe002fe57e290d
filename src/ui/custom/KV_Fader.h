// The bitmap fader of the older dialogs: a background bitmap and a handle bitmap
// (or a flat level bar), dragged, clicked, double-clicked and wheeled into an
// integer position 0..maximum that goes to the notify window as scroll messages.
#pragma once

#include <memory>

#include "platform/win/windows/Window.h"
#include "ui/widgets/CDIB.h"

constexpr plat::win::UINT kMsgFaderHScroll = 1230, kMsgFaderVScroll = 1231, kMsgControlMouseMove = 1308,
                          kMsgRightButtonValue = 1249;

class KV_Fader : public plat::win::WindowHook {
public:
    KV_Fader();
    ~KV_Fader() override;

    // Returns 0 when a given bitmap resource cannot be loaded (the fader then paints nothing).
    int Create(int controlId, int maximum, int defaultValue, COLORREF barColour, int initialPos, HWND notify,
               int handleId, int handleDefaultId, int backgroundId, int style, int disabledId,
               COLORREF barColourAtDefault);
    void SetPos(int value);
    void SetPosNotify(int value, int notify);
    void StepBy(int delta);
    int GetPos() const { return position; }
    void Enable(bool enabled);
    bool HitTestHandle(int x, int y) const;
    void SetHandleSize(int width, int height);
    bool IsCreated() const { return created; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Geometry();
    int PixelOf(int value) const;
    void Paint();
    void SendMoveNotifications(int code);
    void SendChange();
    bool LoadBitmap(std::unique_ptr<CDIB>& slot, int id);

    int defaultValue = 0, remembered = 0;
    COLORREF barColour = 0, barColourAtDefault = static_cast<COLORREF>(-1);
    int controlId = 0;
    HWND notifyWindow = nullptr;
    int style = 0, handleHeight = 0, handleWidth = 0, pageStep = 0;
    RECT client{}, handleRect{};
    int lastX = 0, lastY = 0;
    double accumulator = 0;
    bool dragging = false, horizontal = true, created = false;
    std::unique_ptr<CDIB> background, handle, handleDefault, disabledOverlay;
    int position = 0, handleCentre = 0, travelEnd = 0, travelStart = 0, maximum = 0, minimum = 0;
    int blink = 0;
    bool enabled = true;
    int barMode = 0;
};
