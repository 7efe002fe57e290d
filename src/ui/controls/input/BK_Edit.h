// The library's edit box: a plain edit that reports to listeners and its
// parent, or a numeric field shown through a printf format, bounded, stepped by
// keys, vertical drags and the wheel message, with a skinned frame, an active
// border and a level bar under the text.
#pragma once

#include <cstdint>
#include <string>

#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/BK_Library.h"

// A limit equal to exactly this number counts as absent, because HasMin and HasMax test for
// equality. 100000 therefore cannot serve as a real bound, while 0 can: an edit whose bounds are
// left at their initial 0 has both limits, not none.
constexpr float kNoLimit = 100000.0f;
constexpr uintptr_t kEditNotifyTimer = 61291;

// Each handler has an empty body, so a listener overrides just the events it cares about.
class CBK_EditListener : public CBK_Listener {
public:
    virtual void OnEditChange(CBK_ControlEvent&) {}
    virtual void OnEditText(CBK_ControlEvent&) {}
    virtual void OnEditFocus(CBK_ControlEvent&) {}
    virtual void OnEditEnable(CBK_ControlEvent&, bool) {}
    virtual void OnEditDestroy(CBK_ControlEvent&) {}
};

class CBK_EditListenerAccu : public CBK_ListenerAccu {};

// The bounds default to 0, which the edit's limit tests count as real limits. A side that should
// be open needs kNoLimit here.
struct EditSetup {
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    int flags = 0, xflags = 0;
    float step = 1.0f, maximum = 0.0f, minimum = 0.0f;
    int mode = 0;
    COLORREF background = plat::gfx::CLR_NONE, textColor = plat::gfx::CLR_NONE, dialogColor = plat::gfx::CLR_NONE;
    CBK_ColorFrame* frame = nullptr;
    RECT borderIndent{3, 3, 3, 3};
    int edgeX = 5, edgeY = 5, borderWidth = 1;
    COLORREF borderColor = plat::gfx::RGB(255, 0, 0);
    COLORREF levelColor = 0, levelBackground = 0;
    short levelOffset = 5, levelWidth = 2;
    const char* format = nullptr;
};

class CBK_Edit : public plat::win::WindowHook, public CBK_EditListenerAccu, public CIBK_ControlIdentification {
public:
    CBK_Edit(int first = 0, int flags = 0, int mode = 0);
    ~CBK_Edit() override;

    // Swaps the arguments: AttachDlgItem takes the dialog first and the id as a signed int.
    bool SubclassDlgItem(UINT id, HWND dialog) { return AttachDlgItem(dialog, static_cast<int>(id)); }
    bool SetupFromSkin(HWND dialog, int controlId, const EditSetup* setup);
    void Init(float step, float maximum, float minimum, int flags, plat::gfx::HFONT font, int mode);
    void SetFlags(int flags, int mode);
    void SetFormat(const char* format);
    void SetStep(float s) { step = s; }
    // The step and bound setters store the number and do nothing else. The current value is not
    // clamped again, so it can lie outside a bound that was just narrowed.
    void SetMaximum(float m) { maximum = m; }
    void SetMinimum(float m) { minimum = m; }
    float GetMaximum() const { return maximum; }
    float GetMinimum() const { return minimum; }
    void SetValue(float value, const char* text, bool notify);
    void SetColors(COLORREF normalBackground, COLORREF textColor, COLORREF idleBackground, COLORREF idleTextColor);
    void SetDrawFrame(CBK_ColorFrame* frame);
    void SetActiveBorder(RECT indent, int edgeX, int edgeY, int width, COLORREF color);
    void SetLevelLook(COLORREF color, COLORREF background, short offset, short width);
    void SetLevel(float value, float range);
    void ShowFocusBorder(bool on);
    void SetDragCursors(short plain, short withCtrl, short withShift);
    // Points into the edit's own array, so the result must not be kept longer than the edit lives.
    const char* GetFormat() const { return format; }

    // Shares its name with the text-and-notify form above. Two plain literal zeros as the last
    // arguments fit both overloads and do not compile; 0u or unsigned variables select this one.
    void SetValue(float value, unsigned index, unsigned component) override;
    float GetValue(unsigned index, unsigned component) override;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

    int flags = 0;
    int mode = 0;
    int changeCause = 0;

private:
    float ModStep() const;
    float Clamp(float v) const;
    bool HasMin() const { return minimum != kNoLimit; }
    bool HasMax() const { return maximum != kNoLimit; }
    std::string Format(float v) const;
    // Both steppers are const and go from text to text, so the stored value stays as it was until
    // the caller applies the returned string.
    std::string Increase(const std::string& text, float s) const;
    std::string Decrease(const std::string& text, float s) const;
    void Validate();
    void RequestNotify();
    void DoNotify();
    void SetTextQuiet(const std::string& text);
    std::string Text() const;
    void UpdateHot();
    void RedrawFrame();
    void DrawNonClient();
    void DrawLevel(HDC dc, int32_t windowWidth, int32_t windowHeight);
    // The number comes back through out and success through the result, which keeps a parsed 0
    // distinct from a failure.
    bool ParseText(const std::string& text, float* out) const;

    bool hoverTracking = false, dragging = false, customColors = false;
    int active = 0;
    int state = 0x10;
    uintptr_t notifyTimer = 0;
    float value = 0.0f, step = 1.0f, maximum = 0.0f, minimum = 0.0f;
    int coarseFactor = 10, fineDivisor = 10;
    // Holds 19 characters and the terminator.
    char format[20];
    std::string dragStartText, altText;
    POINT dragStart{}, dragNow{};
    COLORREF textColor = plat::gfx::CLR_NONE, idleTextColor, idleBackground, normalBackground;
    plat::gfx::HBRUSH idleBrush = nullptr, normalBrush = nullptr;
    short dragCursors[3];
    CBK_ColorFrame ownFrame;
    // Starts at the member just above, so it is not null from construction on, and what it points
    // to then must not be deleted.
    CBK_ColorFrame* frame = &ownFrame;
    RECT insets{};
    // The indent, edge, width and red colour repeat the defaults of EditSetup; change both places
    // together to keep them equal.
    RECT borderIndent{3, 3, 3, 3};
    POINT borderEdge{5, 5};
    int borderWidth = 1;
    COLORREF borderColor = plat::gfx::RGB(255, 0, 0);
    COLORREF levelColor, levelBackground = plat::gfx::RGB(255, 255, 255);
    short levelOffset = 5, levelWidth = 2;
    float levelRange = 0.0f, levelValue = -1.0f;
    bool settingText = false, ownNotify = false;
};
