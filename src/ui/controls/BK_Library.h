// The foundation of the skinned control library: the value and skin-value
// interface every control and skinned dialog carries, the listener lists with
// their re-entry rule, the window base of the static-based controls, the
// library-wide settings and the optional blend entry points.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

class CBK_DIB;

using plat::gfx::COLORREF;
using plat::gfx::HDC;
using plat::gfx::LOGFONT;
using plat::gfx::POINT;
using plat::gfx::RECT;
using plat::win::HWND;
using plat::win::LPARAM;
using plat::win::LRESULT;
using plat::win::UINT;
using plat::win::WPARAM;

// Private messages several controls share.
constexpr UINT kMsgWheelStep = 1248;       // WM_USER + 224, wParam = signed wheel delta
constexpr UINT kMsgMouseMoveReport = 36890;  // 0x901A

// Skin name, skin file and section of an element, its generic value, and the
// typed readers of skin values from an ini file.
class CIBK_ControlIdentification {
public:
    CIBK_ControlIdentification();
    virtual ~CIBK_ControlIdentification() = default;
    virtual void SetValue(float value, unsigned index, unsigned component);
    virtual float GetValue(unsigned index, unsigned component);

    void SetName(const char* name);
    void GetName(char* out) const;
    const char* Name() const { return name; }
    void SetSkinFile(const char* file, const char* section);

    // An empty section or file stands for skinSection / skinFile; an empty
    // fallbackSection means none. out holds 260 characters.
    int ReadString(char* out, const char* defaultValue, const char* key, const char* section, const char* file,
                   const char* fallbackSection);
    int ReadRect(RECT* out, const char* defaultValue, const char* key, const char* section, const char* file,
                 const char* fallbackSection);
    int ReadColor(COLORREF* out, const char* defaultValue, const char* key, const char* section, const char* file,
                  const char* fallbackSection);
    int ReadInt(int* out, int defaultValue, const char* key, const char* section, const char* file,
                const char* fallbackSection);
    int ReadFont(LOGFONT* out, const char* defaultFace, const char* defaultStyle, const char* faceKey,
                 const char* styleKey, const char* section, const char* file, const char* fallbackSection);
    int ReadBitmap(CBK_DIB* dib, const char* folder, const char* defaultFile, const char* key, const char* section,
                   const char* file, const char* fallbackSection);
    static void MakeKey(char* out, const char* name, const char* suffix);

protected:
    char name[256];
    char skinFile[260];
    char skinSection[256];
};

// The event record passed to listeners (built on the sender's stack).
struct CBK_ControlEvent {
    CBK_ControlEvent(HWND control, int controlId) : control(control), controlId(controlId) {}
    virtual ~CBK_ControlEvent() = default;
    HWND control;
    int controlId;
};

class CBK_Listener {
public:
    virtual ~CBK_Listener() = default;
};

// Listeners in registration order; the list does not own them.
class CBK_ListenerAccu {
public:
    virtual ~CBK_ListenerAccu() = default;
    void AddListener(CBK_Listener* listener);
    bool RemoveListener(CBK_Listener* listener);
    unsigned Count() const { return count; }

protected:
    // Calls fn on every listener of type L; a fire raised while the list is
    // firing is dropped; listeners added during the pass are called in it.
    template <class L, class Fn>
    void Fire(Fn&& fn) {
        if (busy) return;
        busy = true;
        for (unsigned i = 0; i < count; ++i)
            if (L* l = dynamic_cast<L*>(listeners[i])) fn(l);
        busy = false;
    }
    unsigned count = 0;
    std::vector<CBK_Listener*> listeners;
    bool busy = false;
};

// The window base of the static-based controls: a hook on a static window.
class CBaseCtrl : public plat::win::WindowHook, public CIBK_ControlIdentification {
public:
    CBaseCtrl() = default;
    bool Create(const char* text, uint32_t style, const RECT& rect, HWND parent, UINT id);
    // Attaches to a template item of the dialog; the dialog becomes the owner.
    bool SubclassDlgItem(UINT id, HWND dialog);
    // The common start of a control's set-up from its skin record: attach to the
    // dialog's template item (mask 0x1), else create the window (0x2), then move it
    // to the record's rectangle (0x4). False when the control has no window.
    bool AttachFromSkin(HWND dialog, int id, int mask, uint32_t windowStyle, const RECT& windowRect);
    void SetSkinned() { skinned = 1; }
    virtual bool ShowCtrl(int nCmdShow);
    HWND Owner() const { return owner; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

protected:
    // Posts the mouse-move report when the switch is on and there is an owner.
    void ReportMouseMove(WPARAM value, LPARAM l);
    HWND owner = nullptr;
    int skinned = 0;
    bool hitTransparent = false;  // frames let the mouse through to the controls inside
};

// Library-wide settings (user-interface thread).
bool SetMouseMoveReport(bool on);
bool GetMouseMoveReport();
void GetDefaultLogFont(LOGFONT* out);
void SetDefaultEditColors(COLORREF idle, COLORREF normal);
void GetDefaultEditColors(COLORREF* idle, COLORREF* normal);
void SetDefaultDragCursors(short first, short second, short third);
void GetDefaultDragCursors(short out[3]);
void SetKnobMode(int mode);
int GetKnobMode();

// The blend entry points: state 1 at start; a failed first load makes it -1 for good.
using AlphaBlendFn = plat::gfx::AlphaBlendProc;
using TransparentBltFn = plat::gfx::TransparentBltProc;
int SetAlphaBlendEnabled(int on);
AlphaBlendFn GetAlphaBlendProc();
TransparentBltFn GetTransparentBltProc();
// Program end: the library is let go and the state becomes -1.
void ReleaseAlphaBlendLibrary();
// Back to the start state, library not loaded (tests).
void ResetControlLibrary();

int FindFreeControlId(HWND dialog);
void AlignWindowTo(HWND window, HWND reference, int referenceEdges, int windowEdges, bool stretch,
                   const POINT* inset);
