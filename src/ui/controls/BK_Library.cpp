// Identification and skin-value readers, listener lists, the control base and
// the library-wide settings of the skinned controls.
#include "ui/controls/BK_Library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/controls/BK_DIB.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Copies at most size - 1 bytes and terminates.
void CopyText(char* out, size_t size, const char* text) {
    // A null text gives an empty string, and over-long text is cut: 20 characters into a 16-byte
    // buffer keep the first 15. memmove lets text overlap out.
    if (!out || size == 0) return;
    size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n) std::memmove(out, text, n);
    out[n] = 0;
}

// One set of settings shared by all controls. blendState above 0 allows blending and 0 switches it
// off. A negative value means unavailable and sticks until ResetControlLibrary.
struct LibrarySettings {
    bool mouseMoveReport = false;
    COLORREF editIdle = pg::GetSysColor(pg::COLOR_BTNFACE);
    COLORREF editNormal = pg::CLR_NONE;
    short dragCursors[3] = {-1, -1, -1};
    int knobMode = 1;
    int blendState = 1;
    bool blendLoaded = false;
    AlphaBlendFn alphaBlend = nullptr;
    TransparentBltFn transparentBlt = nullptr;
};
LibrarySettings& Lib() {
    static LibrarySettings s;
    return s;
}

// The blend functions live in the drawing layer; loading them fails when the
// layer has them switched off (the stand-in for a missing Msimg32.dll).
void LoadBlendLibrary() {
    LibrarySettings& s = Lib();
    // A failed attempt sets blendState to -1, so this test also stops later calls from trying
    // again.
    if (s.blendState <= 0 || s.blendLoaded) return;
    s.alphaBlend = pg::GetAlphaBlendProc();
    s.transparentBlt = pg::GetTransparentBltProc();
    // One function is enough to count as loaded, so either pointer can still be null afterwards.
    if (!s.alphaBlend && !s.transparentBlt) {
        s.blendState = -1;
        return;
    }
    s.blendLoaded = true;
}
}  // namespace

// ---- Identification ----

CIBK_ControlIdentification::CIBK_ControlIdentification() {
    name[0] = skinFile[0] = skinSection[0] = 0;
}

void CIBK_ControlIdentification::SetValue(float, unsigned, unsigned) {}
float CIBK_ControlIdentification::GetValue(unsigned, unsigned) { return 0.0f; }

void CIBK_ControlIdentification::SetName(const char* n) { CopyText(name, sizeof name, n); }
// The copy has no length limit, so out needs room for the whole name; sizeof name bytes are
// enough.
void CIBK_ControlIdentification::GetName(char* out) const {
    if (out) std::strcpy(out, name);
}
void CIBK_ControlIdentification::SetSkinFile(const char* file, const char* section) {
    CopyText(skinFile, sizeof skinFile, file);
    CopyText(skinSection, sizeof skinSection, section);
}

// Looks the key up in the section first, then in fallbackSection, and returns 1 only if one of
// them supplied the value. An empty file or section stands for the one stored by SetSkinFile. The
// out buffer must hold 260 bytes, and a null argument leaves it untouched.
int CIBK_ControlIdentification::ReadString(char* out, const char* defaultValue, const char* key, const char* section,
                                           const char* file, const char* fallbackSection) {
    if (!out || !defaultValue || !key || !section || !file || !fallbackSection) return 0;
    // The default goes in before the early returns, so an empty key or a lack of any file still
    // leaves usable text.
    CopyText(out, 260, defaultValue);
    if (!*key) return 0;
    const char* f = *file ? file : skinFile;
    const char* sec = *section ? section : skinSection;
    if (!*f) return 0;
    const std::string local = plat::os::ToLocalPath(f);
    std::string value;
    if (*sec && plat::os::GetPrivateProfileString(sec, key, "", value, 260, local) > 0) {
        CopyText(out, 260, value.c_str());
        return 1;
    }
    if (*fallbackSection && plat::os::GetPrivateProfileString(fallbackSection, key, "", value, 260, local) > 0) {
        CopyText(out, 260, value.c_str());
        return 1;
    }
    CopyText(out, 260, defaultValue);
    return 0;
}

int CIBK_ControlIdentification::ReadRect(RECT* out, const char* def, const char* key, const char* section,
                                         const char* file, const char* fallback) {
    if (!out) return 0;
    char text[260];
    int found = ReadString(text, def, key, section, file, fallback);
    // ReadString writes nothing to text when an argument is null, so this test has to come before
    // the parse.
    if (!def || !key || !section || !file || !fallback) return 0;
    int v[4] = {0, 0, 0, 0};
    int n = std::sscanf(text, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
    *out = RECT{v[0], v[1], v[2], v[3]};
    // The rectangle is written even when 0 is returned: a default is parsed the same way, and "10
    // 20" gives {10, 20, 0, 0}.
    return n == 4 ? found : 0;
}

int CIBK_ControlIdentification::ReadColor(COLORREF* out, const char* def, const char* key, const char* section,
                                          const char* file, const char* fallback) {
    if (!out) return 0;
    char text[260];
    int found = ReadString(text, def, key, section, file, fallback);
    if (!def || !key || !section || !file || !fallback) return 0;
    int r = 0, g = 0, b = 0;
    // Each part is then masked to its low byte rather than clamped, so 300 becomes 44 and -1
    // becomes 255.
    int n = std::sscanf(text, "%d %d %d", &r, &g, &b);
    *out = pg::RGB(r & 0xFF, g & 0xFF, b & 0xFF);
    return n == 3 ? found : 0;
}

int CIBK_ControlIdentification::ReadInt(int* out, int def, const char* key, const char* section, const char* file,
                                        const char* fallback) {
    if (!out) return 0;
    char defText[16], text[260];
    // The default travels as text so that it takes the same path as a stored value; 16 bytes hold
    // any 32-bit int with its sign.
    std::snprintf(defText, sizeof defText, "%d", def);
    int found = ReadString(text, defText, key, section, file, fallback);
    if (!key || !section || !file || !fallback) return 0;
    *out = std::atoi(text);
    // The result tells only that the key was found. Text without a leading number still counts,
    // and atoi turns it into 0.
    return found;
}

int CIBK_ControlIdentification::ReadFont(LOGFONT* out, const char* defaultFace, const char* defaultStyle,
                                         const char* faceKey, const char* styleKey, const char* section,
                                         const char* file, const char* fallback) {
    if (!out || !defaultFace || !defaultStyle || !faceKey || !styleKey || !section || !file || !fallback) return 0;
    *out = LOGFONT{};
    char face[260], style[260];
    int foundFace = ReadString(face, defaultFace, faceKey, section, file, fallback);
    CopyText(out->lfFaceName, sizeof out->lfFaceName, face);
    int foundStyle = ReadString(style, defaultStyle, styleKey, section, file, fallback);
    float height = 0;
    int weight = 0, a = 0, b = 0;
    // The style text is four numbers, height first and weight second. "12.7 700 0 0" gives
    // lfHeight 12, as the cast drops the fraction, and lfWeight 700. With fewer than four numbers
    // the leading ones are still applied, but the result is 0.
    int n = std::sscanf(style, "%f %d %d %d", &height, &weight, &a, &b);
    if (n >= 1) out->lfHeight = static_cast<int32_t>(height);
    if (n >= 2) out->lfWeight = weight;
    return (foundFace && foundStyle && n == 4) ? 1 : 0;
}

int CIBK_ControlIdentification::ReadBitmap(CBK_DIB* dib, const char* folder, const char* defaultFile,
                                           const char* key, const char* section, const char* file,
                                           const char* fallback) {
    if (!dib || !folder) return 0;
    char fileName[260];
    ReadString(fileName, defaultFile ? defaultFile : "", key, section, file, fallback);
    // The parts are joined as they stand, so folder must bring its own trailing separator. The
    // result is that of Load, so a default file that loads counts as success.
    std::string path = std::string(folder) + fileName;
    return dib->Load(path.c_str());
}

void CIBK_ControlIdentification::MakeKey(char* out, const char* n, const char* suffix) {
    if (!out) return;
    // The key is built in a separate string first, so out may be the same buffer as n. Anything
    // beyond 259 characters is cut.
    std::string k = std::string(n ? n : "") + (suffix ? suffix : "");
    CopyText(out, 260, k.c_str());
}

// ---- Listener lists ----

void CBK_ListenerAccu::AddListener(CBK_Listener* listener) {
    // A listener is held once however often it is added, so a single RemoveListener is enough to
    // drop it.
    for (unsigned i = 0; i < count; ++i)
        if (listeners[i] == listener) return;
    listeners.push_back(listener);
    ++count;
}

bool CBK_ListenerAccu::RemoveListener(CBK_Listener* listener) {
    if (count == 0) return false;
    for (unsigned i = 0; i < count; ++i) {
        if (listeners[i] != listener) continue;
        // Later listeners move down one place and keep their order, so code walking the list by
        // index must allow for the shift. count has to change together with the vector, since the
        // loops here rely on it.
        listeners.erase(listeners.begin() + i);
        --count;
        return true;
    }
    return false;
}

// ---- Control base ----

bool CBaseCtrl::Create(const char* text, uint32_t style, const RECT& rect, HWND parent, UINT id) {
    // Set before the window exists, so that WindowProc already has an owner for messages that
    // arrive during creation.
    owner = parent;
    return WindowHook::Create(0, "Static", text ? text : "", style | pw::WS_CHILD, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, parent, static_cast<intptr_t>(id)) !=
           nullptr;
}

bool CBaseCtrl::SubclassDlgItem(UINT id, HWND dialog) {
    if (!dialog || !pw::GetDlgItem(dialog, static_cast<int>(id))) return false;
    if (!AttachDlgItem(dialog, static_cast<int>(id))) return false;
    // An owner chosen earlier is kept, so key and mouse reports can go to a window other than the
    // dialog.
    if (!owner) owner = dialog;
    return true;
}

// Mask bit 1 takes over an existing dialog item, bit 2 creates a window if that did not succeed,
// and bit 4 moves the result to windowRect. Bit 4 alone fails, as there is no window to move.
bool CBaseCtrl::AttachFromSkin(HWND dialog, int id, int mask, uint32_t windowStyle, const RECT& windowRect) {
    bool ok = false;
    if (mask & 0x1) ok = SubclassDlgItem(static_cast<UINT>(id), dialog);
    if (!ok && (mask & 0x2)) ok = Create("", windowStyle | pw::WS_VISIBLE, windowRect, dialog, static_cast<UINT>(id));
    if (!ok) return false;
    if (mask & 0x4)
        pw::SetWindowPos(Handle(), nullptr, windowRect.left, windowRect.top, windowRect.right - windowRect.left,
                         windowRect.bottom - windowRect.top, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    return true;
}

bool CBaseCtrl::ShowCtrl(int nCmdShow) {
    if (!Handle()) return false;
    return pw::ShowWindow(Handle(), nCmdShow);
}

void CBaseCtrl::ReportMouseMove(WPARAM value, LPARAM l) {
    if (!Lib().mouseMoveReport || !owner || !pw::IsWindow(owner)) return;
    int32_t x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
    // x goes into the high word and y into the low one, the reverse of a mouse message: x 5 and y
    // 7 give 0x00050007. Masking y keeps the sign bits of a negative value out of the x half.
    LPARAM packed = static_cast<LPARAM>(static_cast<int32_t>((static_cast<uint32_t>(x) << 16) | (y & 0xFFFF)));
    pw::PostMessage(owner, kMsgMouseMoveReport, value, packed);
}

LRESULT CBaseCtrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_KEYDOWN:
        case pw::WM_KEYUP:
        case pw::WM_SYSKEYDOWN:
        case pw::WM_SYSKEYUP:
            // The owner sees the key before the control's default handling, which still runs.
            // IsWindow guards against an owner that has already been destroyed.
            if (owner && pw::IsWindow(owner))
                pw::SendMessage(owner, msg, w,
                                pw::MAKELONG(static_cast<uint32_t>(l & 0xFFFF), static_cast<uint32_t>(l >> 16)));
            return Default(msg, w, l);
        // Claims all keys, so that the dialog's keyboard handling does not consume Tab, Enter or
        // the arrows before they reach the cases above.
        case pw::WM_GETDLGCODE: return pw::DLGC_WANTALLKEYS;
        case pw::WM_ENABLE: return 0;
        case pw::WM_UPDATEUISTATE: return 1;
        // A plain Static reports itself as transparent to the mouse, so HTCLIENT is needed for the
        // control to get mouse messages.
        case pw::WM_NCHITTEST: return hitTransparent ? pw::HTTRANSPARENT : pw::HTCLIENT;
        // Reports the background as erased without painting it, which avoids a flash before the
        // control draws.
        case pw::WM_ERASEBKGND: return 1;
        default: return Default(msg, w, l);
    }
}

// ---- Settings ----

bool SetMouseMoveReport(bool on) {
    bool prev = Lib().mouseMoveReport;
    Lib().mouseMoveReport = on;
    return prev;
}
bool GetMouseMoveReport() { return Lib().mouseMoveReport; }

void GetDefaultLogFont(LOGFONT* out) {
    if (!out) return;
    *out = LOGFONT{};
    std::strcpy(out->lfFaceName, "Arial");
    out->lfHeight = 10;
    out->lfWeight = 400;
    out->lfQuality = pg::ANTIALIASED_QUALITY;
}

void SetDefaultEditColors(COLORREF idle, COLORREF normal) {
    Lib().editIdle = idle;
    Lib().editNormal = normal;
}
void GetDefaultEditColors(COLORREF* idle, COLORREF* normal) {
    if (idle) *idle = Lib().editIdle;
    if (normal) *normal = Lib().editNormal;
}
void SetDefaultDragCursors(short first, short second, short third) {
    Lib().dragCursors[0] = first;
    Lib().dragCursors[1] = second;
    Lib().dragCursors[2] = third;
}
void GetDefaultDragCursors(short out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = Lib().dragCursors[i];
}
void SetKnobMode(int mode) { Lib().knobMode = mode; }
int GetKnobMode() { return Lib().knobMode; }

int SetAlphaBlendEnabled(int on) {
    LibrarySettings& s = Lib();
    // Once unavailable, blending cannot be switched back on here; the caller gets the negative
    // state instead of its own value.
    if (s.blendState < 0) return s.blendState;
    s.blendState = on;
    return on;
}

AlphaBlendFn GetAlphaBlendProc() {
    // Loading comes first because it can turn blendState negative, which the next line must see.
    // While the state is 0 the loaded pointers stay stored, so switching on again needs no reload.
    LoadBlendLibrary();
    return Lib().blendState > 0 ? Lib().alphaBlend : nullptr;
}

TransparentBltFn GetTransparentBltProc() {
    LoadBlendLibrary();
    return Lib().blendState > 0 ? Lib().transparentBlt : nullptr;
}

void ReleaseAlphaBlendLibrary() {
    Lib().alphaBlend = nullptr;
    Lib().transparentBlt = nullptr;
    Lib().blendLoaded = false;
    // Marks blending as unavailable, so the getters return null instead of loading the functions
    // again.
    Lib().blendState = -1;
}

// A fresh object runs the initialisers again, which re-reads the system colour for editIdle and
// allows blending again, even after a release.
void ResetControlLibrary() { Lib() = LibrarySettings{}; }

// ---- Dialog utilities ----

int FindFreeControlId(HWND dialog) {
    if (!dialog) return 0;
    for (int id = 101; id < 0xE000; ++id)
        if (!pw::GetDlgItem(dialog, id)) return id;
    // Reached only when every id from 101 to 0xDFFF is taken.
    return 0xE000;
}

// Edge bits are 1 left, 2 right, 4 top and 8 bottom. Horizontal window edges pair only with
// horizontal reference edges, and vertical with vertical, so other combinations change nothing.
void AlignWindowTo(HWND window, HWND reference, int refEdges, int winEdges, bool stretch, const POINT* inset) {
    if (!window || !reference || !pw::IsWindow(window) || !pw::IsWindow(reference)) return;
    pw::WINDOWPLACEMENT wpw, wpr;
    pw::GetWindowPlacement(window, &wpw);
    pw::GetWindowPlacement(reference, &wpr);
    RECT W = wpw.rcNormalPosition, R = wpr.rcNormalPosition;
    POINT in = inset ? *inset : POINT{0, 0};
    // Without stretch the opposite edge moves by the same distance and the size is kept. Take a
    // window from 50 to 150 whose right edge goes to a reference right of 300 with inset 10: right
    // becomes 290 and left 190. With stretch left stays at 50, so the width grows to 240.
    auto setEdge = [&](int32_t& edge, int32_t& opposite, int32_t value) {
        int32_t d = value - edge;
        edge = value;
        if (!stretch) opposite += d;
    };
    if (winEdges & 1) {
        if (refEdges & 1) setEdge(W.left, W.right, R.left + in.x);
        if (refEdges & 2) setEdge(W.left, W.right, R.right + in.x);
    }
    // The inset is subtracted for right and bottom edges and added for left and top, so a positive
    // value points inward when like edges are matched. With stretch, both edge masks 3 and inset
    // 10, a reference from 0 to 200 gives 10 to 190.
    if (winEdges & 2) {
        if (refEdges & 1) setEdge(W.right, W.left, R.left - in.x);
        if (refEdges & 2) setEdge(W.right, W.left, R.right - in.x);
    }
    if (winEdges & 4) {
        if (refEdges & 4) setEdge(W.top, W.bottom, R.top + in.y);
        if (refEdges & 8) setEdge(W.top, W.bottom, R.bottom + in.y);
    }
    // Runs after the top edge, so without stretch a bottom alignment overrides the position set by
    // the top one.
    if (winEdges & 8) {
        if (refEdges & 4) setEdge(W.bottom, W.top, R.top - in.y);
        if (refEdges & 8) setEdge(W.bottom, W.top, R.bottom - in.y);
    }
    pw::SetWindowPos(window, nullptr, W.left, W.top, W.right - W.left, W.bottom - W.top,
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}
