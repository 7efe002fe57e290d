// The library's one button class: push, toggle, radio, auto-repeat and
// colour-pick button, drawn from up to eight state pictures with optional text,
// indicator and focus marks; reports to its owner and to listeners.
#pragma once

#include <cstdint>

#include "platform/gfx/Objects.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

// WM_COMMAND codes of the button.
constexpr uint16_t kBtnPressed = 36866;   // 0x9002
// The value needs all 16 bits unsigned. Read through a signed 16-bit type, 0x9003 would come out
// as -28669 and match neither code.
constexpr uint16_t kBtnReleased = 36867;  // 0x9003
constexpr UINT kMsgBtnQueryDrop = 36864;  // 0x9000, to the owner
constexpr UINT kMsgBtnDoDrop = 36865;     // 0x9001
// Registered at start-up for list boxes that drag items over buttons.
constexpr const char* kQueryDropMessage = "MyListBox.QueryDrop";
// A registered message gets its number from its string, so a sender and a receiver meet only while
// both use the same spelling.
constexpr const char* kDoDropMessage = "MyListBox.DoDrop";
void RegisterControlMessages();

// Every handler has an empty default, so a listener overrides just the events it wants. The bool
// handlers answer false unless overridden. Press and release pass the point by pointer, so an
// override should test it for null; the double click passes a reference.
class CBK_UniButtonListener : public CBK_Listener {
public:
    virtual bool OnKey(CBK_ControlEvent&, const plat::win::MSG*) { return false; }
    virtual void OnPressed(CBK_ControlEvent&, UINT, const POINT*) {}
    virtual void OnReleased(CBK_ControlEvent&, UINT, const POINT*) {}
    virtual void OnDoubleClicked(CBK_ControlEvent&, UINT, const POINT&) {}
    virtual bool OnMoved(CBK_ControlEvent&, int, int) { return false; }
};

class CBK_UniButtonListenerAccu : public CBK_ListenerAccu {};

// A plain bundle of values that frees nothing: the text and picture pointers stay the caller's,
// and a copy of the struct shares them. The mask starts at 0, so filling a masked field without
// setting its bit is not enough.
struct UniButtonSetup {
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    uint32_t style = 0;
    uint32_t xflags = 0;
    const char* text = nullptr;
    const CBK_DIB* normal = nullptr;
    const CBK_DIB* pressed = nullptr;
    const CBK_DIB* disabled = nullptr;
    RECT placement{};
    RECT slice{};
    int sliceMode = 0;
    LOGFONT font{};
    COLORREF textColor = 0, pressedColor = 0, hoverColor = 0;
    // Unlike the other text colours, which start as 0 (black), this one starts as CLR_NONE, so an
    // unset value can be told from a real black.
    COLORREF disabledColor = plat::gfx::CLR_NONE;  // with mask 0x40: the disabled text colour
    RECT textOffset{};
    // The focus frame (mask 0x2000): SetFrame's ten values.
    int frameMode = 0;
    RECT frameBorder{};
    int frameWidth = 0, frameMarkX = 0, frameMarkY = 0, framePen = 0;
    COLORREF frameColor = 0;
    // The hover picture (mask 0x100).
    const CBK_DIB* hover = nullptr;
    RECT hoverRect{};
};

// Control and listener registry are two separate bases of one object, so their addresses can
// differ; convert between them with static_cast, not a reinterpreting cast.
class CBK_UniButton : public CBaseCtrl, public CBK_UniButtonListenerAccu {
public:
    CBK_UniButton();
    ~CBK_UniButton() override;

    bool SetupFromSkin(HWND dialog, int controlId, const UniButtonSetup* setup);
    void Setup(int commandId, const char* text, uint32_t style, uint32_t options);
    void SetPictures(int commandId, const CBK_DIB* normal, const CBK_DIB* pressed, const char* text, uint32_t style,
                     const CBK_DIB* page1, const CBK_DIB* page2, const CBK_DIB* disabled, const RECT* rect,
                     const CBK_DIB* shape, const POINT* shapePoint, uint32_t options);
    bool SetPicture(int slot, const CBK_DIB* picture, const RECT* rect);
    // Slots 0 to 7 from a bitmap resource of the program, the whole picture.
    bool LoadSlotPicture(int slot, int resourceId);
    bool SetHoverPicture(const CBK_DIB* picture, const RECT* rect);
    CBK_DIB* GetSlotPicture(int slot);
    bool GetSlotRect(int slot, RECT* out) const;
    void SetFacePage(int page);
    void SetText(const char* text);
    void SetTextColors(COLORREF normal, COLORREF pressed, COLORREF hover, bool hoverTracking);
    void SetTextColorsEx(COLORREF normal, COLORREF pressed, COLORREF hover, COLORREF checked, COLORREF disabled,
                         bool hoverTracking);
    void SetTextOffset(int left, int top, int right, int bottom);
    void SetFonts(const LOGFONT& lf, int which);
    void SetIndicator(COLORREF color, int left, int top, int right, int bottom, int mode);
    void SetFrame(int markMode, int left, int top, int right, int bottom, int thickness, int markX, int markY,
                  int penStyle, COLORREF color);
    void SetSliceParams(int left, int top, int right, int bottom, int mode);
    void SetCheck(bool on);
    // Bit 0x40 of the state word is the check mark. The word starts as 0x1, so a new button reads
    // as unchecked.
    bool GetCheck() const { return state & 0x40; }
    // Hands out the button's own buffer, not a copy: the pointer dies with the button, and its
    // contents change when the text is rewritten.
    const char* GetText() const { return text; }
    const RECT& FrameMargins() const { return frameMargins; }
    uint32_t State() const { return state; }
    int RepeatInterval() const { return repeatInterval; }
    // Replaces the whole mask instead of adding to it. Passing 8 clears the three low bits of the
    // default 7; pass 15 to keep them.
    void SetKeyClickMask(uint32_t mask) { keyClickMask = mask; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

private:
    void Notify(uint16_t code, bool forcePost = false);
    void Press(const POINT* pt, UINT keys);
    void Release(const POINT* pt, UINT keys);
    void UncheckGroup();
    void Paint();
    bool Inside(POINT p) const;
    void StopRepeat();
    bool BuildSlicedPicture(CBK_DIB* out, const CBK_DIB* src, const RECT& r) const;

    uint32_t behaviour = 0, state = 0x1, style = 0, options = 0;
    int frozen = 0;
    uintptr_t hoverTimer = 0, repeatTimer = 0;
    int repeatInterval = 160;
    RECT frameMargins{};
    int commandId = 0;
    uint32_t keyClickMask = 7;
    // Room for 255 characters and the terminating zero.
    char text[256];
    int fontHeight = 14;
    uint32_t textAlign = 0;
    plat::gfx::Font fonts[4];
    int textOffset[4] = {0, 0, 0, 0};
    COLORREF textColor = 0, normalColor = 0, checkedColor = 0, disabledColor = plat::gfx::RGB(128, 128, 128),
             pressedColor = 0, hoverColor = 0;
    COLORREF markColor = plat::gfx::RGB(255, 255, 255);
    // These are 16 bits wide, so an int stored here keeps its low half only: 65537 would become 1.
    uint16_t markMode = 10, markThickness = 2;
    int markX = 6, markY = 6, markPenStyle = 0;
    COLORREF indicatorColor = plat::gfx::RGB(255, 0, 0);
    RECT indicatorRect{};
    int indicatorMode = 0;
    // -1 lies outside the slot numbers 0 to 7, so it must not be used as an index.
    int facePage = -1;
    CBK_DIB* face = nullptr;
    // Held by value, so the slot pictures live and die with the button, and pointers to them must
    // not outlive it.
    CBK_DIB pictures[8];
    CBK_DIB* indicatorPicture = nullptr;
    // One entry longer than the picture array: index 8 is valid here but out of range for
    // pictures.
    RECT slotRect[9]{};
    int sliceMode = 1, sliceLeft = 10, sliceTop = 0, sliceRight = 10, sliceBottom = 0;
    bool colorPick = true;
};
