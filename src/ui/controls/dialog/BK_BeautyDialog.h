// The dialog base of the skinned dialogs: background colour and picture, the
// space key and mouse-wheel conveniences, and the hook for a skin that failed.
#pragma once

#include <cstdint>

#include "platform/win/dialogs/DialogClass.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/dialog/BK_LayoutEditor.h"

class CBK_DIB;

// Colour requests of a control reflected back to it by the skinned dialog
// (the reflection base of the window layer's own controls: WM_USER + 0x1C00).
constexpr UINT kReflectBase = 0x2000;

class CBK_BeautyDialog : public plat::win::DialogWindow, public CIBK_ControlIdentification {
public:
    CBK_BeautyDialog(int templateId, HWND parent);
    // A dialog from an in-memory template (its template id is 0).
    CBK_BeautyDialog(const plat::win::DialogTemplate& t, HWND parent);
    ~CBK_BeautyDialog() override;

    void ApplySkin(int flags, COLORREF color, CBK_DIB* bitmap, const RECT* sourceRect, const short* mode);
    void SetBackgroundColor(COLORREF color);
    COLORREF GetBackgroundColor() const { return backgroundColor; }
    void SetBackgroundBitmap(CBK_DIB* source, const RECT* sourceRect, const short* mode);
    CBK_DIB* GetBackgroundBitmap() const { return backgroundBitmap; }
    int GetBackgroundRect(RECT* out) const;
    int SkinFlags() const { return skinFlags; }
    plat::gfx::HBRUSH BackgroundBrush() const { return backgroundBrush; }

    virtual bool OnSkinError(bool loaded, int mode, const char* text, const char* detail);
    virtual bool OnKey(UINT key);
    virtual bool DrawBackground(plat::gfx::HDC dc);
    virtual bool OnSpaceKey(int controlId);

protected:
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    // Notifications are offered back to the control first (reflection); a control
    // that answers keeps them from the dialog.
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;

    int templateId;
    HWND parentWnd;
    int skinFlags = 0;
    plat::gfx::HBRUSH backgroundBrush = nullptr;
    COLORREF backgroundColor = plat::gfx::CLR_NONE;
    CBK_DIB* backgroundBitmap = nullptr;
    RECT backgroundRect{};
    short backgroundMode = 0;

public:
    // The layout edit mode, bound when the skin flags carry the edit flag (0x01).
    CBK_LayoutEditor layoutEditor;
};
