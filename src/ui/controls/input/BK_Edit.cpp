// The library's edit control.
#include "ui/controls/input/BK_Edit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Turns a plain edit window into a number field with limits, formatting and a hover look, changed
// by typing, arrow keys, wheel or vertical dragging. The input paths compute a new text, store the
// value, write the text with SetTextQuiet and end in RequestNotify, which tells listeners and
// parent at once or after a short timer. The shown text is the working state: GetValue and
// Validate parse it, except when it equals altText, a text standing in for the number. Flag bits
// switch features on, while state bits record hover, drag and focus border for the frame drawing.
bool Down(int vk) { return (pw::GetAsyncKeyState(vk) & 0x8000) != 0; }

// A value format must hold exactly one floating-point conversion ("%.2f", "%5.1e"
// ...); anything else ("%s", "%n", two conversions) could read past the argument.
bool IsValueFormat(const char* f) {
    // Examples: "%.2f" counts one conversion and passes, "100%%" counts none and fails, and "%lf"
    // fails because a length modifier is not in the accepted set.
    int conversions = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (*p == '.') {
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
        // The end of the string is tested first because strchr would also find the terminating
        // zero.
        if (!*p || !std::strchr("fFeEgG", *p)) return false;
        ++conversions;
    }
    return conversions == 1;
}
}  // namespace

// The two unnamed arguments are ignored. A default background of CLR_NONE means no custom colours,
// so the colour messages fall back to the system look.
CBK_Edit::CBK_Edit(int, int f, int m) : flags(f), mode(m) {
    std::strcpy(format, "%.2f");
    idleTextColor = pg::GetSysColor(pg::COLOR_BTNTEXT);
    GetDefaultEditColors(&idleBackground, &normalBackground);
    customColors = normalBackground != pg::CLR_NONE;
    GetDefaultDragCursors(dragCursors);
    levelColor = pg::GetSysColor(pg::COLOR_BTNFACE);
    ownFrame.SetFrameStyle(8);
}

CBK_Edit::~CBK_Edit() {
    if (idleBrush) pg::DeleteObject(idleBrush);
    if (normalBrush) pg::DeleteObject(normalBrush);
}

// The steps run in dependency order: SetActiveBorder does nothing without flag 0x800, so the flags
// must be in place before it. With mask bits 0x1 and 0x2 both set, a window is created if
// attaching to the dialog item fails.
bool CBK_Edit::SetupFromSkin(HWND dialog, int id, const EditSetup* s) {
    if (!dialog || !s) return false;
    bool ok = false;
    if ((s->mask & 0x1) && pw::GetDlgItem(dialog, id)) ok = SubclassDlgItem(static_cast<UINT>(id), dialog);
    if (!ok && (s->mask & 0x2))
        ok = Create(0, pw::WC_EDIT, "", s->windowStyle | pw::WS_CHILD | pw::WS_VISIBLE, s->windowRect.left,
                    s->windowRect.top, s->windowRect.Width(), s->windowRect.Height(), dialog, id) != nullptr;
    if (!ok) return false;
    if (s->mask & 0x4)
        pw::SetWindowPos(Handle(), nullptr, s->windowRect.left, s->windowRect.top, s->windowRect.Width(),
                         s->windowRect.Height(), pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    if (s->mask & 0x8) Init(s->step, s->maximum, s->minimum, s->flags, nullptr, s->mode);
    if (s->mask & 0x10) SetFlags(s->flags, s->mode);
    if (s->mask & 0x20) SetColors(s->background, s->textColor, s->dialogColor, pg::CLR_NONE);
    if (s->mask & 0x40) SetDrawFrame(s->frame);
    if (s->mask & 0x80) SetActiveBorder(s->borderIndent, s->edgeX, s->edgeY, s->borderWidth, s->borderColor);
    if (s->mask & 0x100) SetLevelLook(s->levelColor, s->levelBackground, s->levelOffset, s->levelWidth);
    if ((s->mask & 0x200) && s->format) SetFormat(s->format);
    return true;
}

void CBK_Edit::Init(float st, float maxValue, float minValue, int f, pg::HFONT font, int m) {
    SetFlags(f, m);
    step = st;
    maximum = maxValue;
    minimum = minValue;
    if (font && Handle()) pw::SendMessage(Handle(), pw::WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
}

// Mode bit 1 adds f to the present flags, otherwise f replaces them: 0x400 with f = 0x40 becomes
// 0x440 or just 0x40, and the latter is no longer numeric. Hover tracking is switched on here but
// not off.
void CBK_Edit::SetFlags(int f, int m) {
    if (m & 1) flags |= f;
    else flags = f;
    mode = m;
    dragging = false;
    if (f & 0x100) hoverTracking = true;
    if ((f & 0x800) && Handle()) {
        pw::WINDOWPLACEMENT wp;
        pw::GetWindowPlacement(Handle(), &wp);
        RECT r = wp.rcNormalPosition;
        // The window grows by the indents that WM_NCCALCSIZE takes off again, which leaves the
        // text area its size.
        r.left -= borderIndent.left, r.top -= borderIndent.top, r.right += borderIndent.right, r.bottom += borderIndent.bottom;
        pw::SetWindowPos(Handle(), nullptr, r.left, r.top, r.Width(), r.Height(),
                         pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_FRAMECHANGED);
    }
    UpdateHot();
}

// A format that is null, too long for the buffer or not a single floating-point conversion is
// dropped, and the old one stays in use.
void CBK_Edit::SetFormat(const char* f) {
    if (!f || std::strlen(f) >= sizeof format || !IsValueFormat(f)) return;
    std::strcpy(format, f);
}

std::string CBK_Edit::Format(float v) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
    return buf;
}

// Reads a leading number, so "12 dB" gives 12. For text without one it returns false and leaves
// *out as it was, which callers use by presetting a fallback.
bool CBK_Edit::ParseText(const std::string& text, float* out) const { return std::sscanf(text.c_str(), "%f", out) == 1; }

std::string CBK_Edit::Text() const { return Handle() ? pw::GetWindowString(Handle()) : std::string(); }

// While settingText is on, WM_SETTEXT does not fire OnEditText and the reflected EN_CHANGE is
// swallowed, so the control's own writes do not look like user input.
void CBK_Edit::SetTextQuiet(const std::string& t) {
    if (!Handle()) return;
    settingText = true;
    pw::SetWindowText(Handle(), t.c_str());
    settingText = false;
    if (flags & 0x2000) RedrawFrame();
}

// Ctrl wins over Shift, and flag 0x200 turns the fine step off. With a step of 0.5 and a factor of
// 10, Ctrl gives 5.
float CBK_Edit::ModStep() const {
    if (Down(pw::VK_CONTROL)) return step * static_cast<float>(coarseFactor);
    if (Down(pw::VK_SHIFT) && !(flags & 0x200)) return step / static_cast<float>(fineDivisor);
    return step;
}

// The maximum is tested last, so it wins if the limits are crossed. With limits 0 and 10, 12 gives
// 10 and -3 gives 0.
float CBK_Edit::Clamp(float v) const {
    float r = HasMin() ? std::max(v, minimum) : v;
    if (HasMax() && v >= maximum) return maximum;
    return r;
}

// Limits the old number before adding, so an out-of-range text starts from the limit: with limits
// 5 and 10 and step 1, "2" gives 6 and "50" stays at 10. Text without a number counts as 0. After
// the step just the maximum is checked, so s must not be negative.
std::string CBK_Edit::Increase(const std::string& text, float s) const {
    float v = static_cast<float>(std::atof(text.c_str()));
    if (HasMin()) v = std::max(v, minimum);
    if (HasMax()) v = std::min(v, maximum);
    v += s;
    if (HasMax()) v = std::min(v, maximum);
    return Format(v);
}

std::string CBK_Edit::Decrease(const std::string& text, float s) const {
    float v = static_cast<float>(std::atof(text.c_str()));
    if (HasMin()) v = std::max(v, minimum);
    if (HasMax()) v = std::min(v, maximum);
    v -= s;
    if (HasMin()) v = std::max(v, minimum);
    return Format(v);
}

// Brings text and value into line without notifying; callers do that. With a maximum of 100, "250"
// becomes value 100 and is rewritten, and unreadable text returns to the last value. A text that
// already matches the value is left as typed.
void CBK_Edit::Validate() {
    const std::string t = Text();
    if (!altText.empty() && altText == t) return;
    float parsed = value;
    const bool ok = ParseText(t, &parsed);
    float c = Clamp(ok ? parsed : value);
    // Comparing with parsed as well catches a value already at the limit while the text lies
    // beyond it.
    if (c != value || c != parsed || !ok) {
        value = c;
        SetTextQuiet(Format(c));
    }
}

// Listeners come first, then the parent unless flag 0x8000 is set. A listener may destroy the
// window, so the handle is tested again after they have run.
void CBK_Edit::DoNotify() {
    CBK_ControlEvent ev(Handle(), Handle() ? pw::GetDlgCtrlID(Handle()) : 0);
    Fire<CBK_EditListener>([&](CBK_EditListener* l) { l->OnEditChange(ev); });
    if ((flags & 0x8000) || !Handle()) return;
    HWND parent = pw::GetParent(Handle());
    if (!parent) return;
    // Lets WindowProc tell this EN_CHANGE from those caused by SetTextQuiet when the parent
    // reflects it back.
    ownNotify = true;
    const uint32_t id = static_cast<uint32_t>(pw::GetDlgCtrlID(Handle()));
    pw::SendMessage(parent, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_CHANGE), reinterpret_cast<LPARAM>(Handle()));
    // Flag 0x80 also sends EN_KILLFOCUS, for parents that take over values at that point. The
    // EN_CHANGE handler may have destroyed the window, hence the test.
    if ((flags & 0x80) && pw::IsWindow(Handle()))
        pw::SendMessage(parent, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_KILLFOCUS), reinterpret_cast<LPARAM>(Handle()));
    ownNotify = false;
}

// With flag 0x40, setting the same timer again restarts its 50 ms, so a burst ends in one
// notification: changes at 0, 20 and 40 ms are reported at about 90.
void CBK_Edit::RequestNotify() {
    if ((flags & 0x40) && Handle()) {
        notifyTimer = pw::SetTimer(Handle(), kEditNotifyTimer, 50, nullptr);
        return;
    }
    DoNotify();
}

// Shows text in place of the number, except while a hover-tracking edit is active, where the
// number is needed for editing. The value is stored unclamped, and a notification needs both
// notify and a real change.
void CBK_Edit::SetValue(float v, const char* text, bool notify) {
    if (text && !(hoverTracking && active)) {
        altText = text;
        SetTextQuiet(altText);
    } else {
        // altText keeps its old content; comparing it with the shown text tells whether it is in
        // use.
        SetTextQuiet(Format(v));
    }
    const float old = value;
    value = v;
    if (old != v && notify) RequestNotify();
}

void CBK_Edit::SetValue(float v, unsigned, unsigned) { SetValue(v, nullptr, false); }

// Parses the current text instead of returning the stored value, so typed input counts before
// Validate has run. The value itself is not changed.
float CBK_Edit::GetValue(unsigned, unsigned) {
    const std::string t = Text();
    if (!altText.empty() && altText == t) return value;
    float parsed = value;
    if (!ParseText(t, &parsed)) parsed = value;
    return Clamp(parsed);
}

// CLR_NONE for either idle colour keeps the present one, while for normal it switches custom
// colours off. The brushes are dropped so that the next colour message creates them in the new
// colours.
void CBK_Edit::SetColors(COLORREF normal, COLORREF text, COLORREF idle, COLORREF idleText) {
    normalBackground = normal;
    textColor = text;
    customColors = normal != pg::CLR_NONE;
    if (idle != pg::CLR_NONE) idleBackground = idle;
    if (idleText != pg::CLR_NONE) idleTextColor = idleText;
    if (idleBrush) pg::DeleteObject(idleBrush);
    if (normalBrush) pg::DeleteObject(normalBrush);
    idleBrush = normalBrush = nullptr;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

// Null selects the built-in frame. A frame passed in is not deleted here and must outlive its use
// by the edit.
void CBK_Edit::SetDrawFrame(CBK_ColorFrame* f) {
    frame = f ? f : &ownFrame;
    RedrawFrame();
}

void CBK_Edit::SetActiveBorder(RECT indent, int ex, int ey, int width, COLORREF color) {
    if (!(flags & 0x800)) return;
    const RECT old = borderIndent;
    borderIndent = indent;
    borderEdge = POINT{ex, ey};
    borderWidth = width;
    borderColor = color;
    if (!Handle()) return;
    pw::WINDOWPLACEMENT wp;
    pw::GetWindowPlacement(Handle(), &wp);
    RECT r = wp.rcNormalPosition;
    // The window grows by the difference from the old indent: from 2 to 5 on the left moves the
    // edge 3 pixels out, so the text stays where it is. SWP_FRAMECHANGED then makes WM_NCCALCSIZE
    // run with the new indents.
    r.left -= indent.left - old.left, r.top -= indent.top - old.top;
    r.right += indent.right - old.right, r.bottom += indent.bottom - old.bottom;
    pw::SetWindowPos(Handle(), nullptr, r.left, r.top, r.Width(), r.Height(),
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_FRAMECHANGED);
}

void CBK_Edit::SetLevelLook(COLORREF color, COLORREF background, short offset, short width) {
    // levelOffset is part of the non-client height, so a change needs a new frame calculation. It
    // has to be compared before the new value is stored.
    const bool reframe = offset != levelOffset && (flags & 0x800) && (flags & 0x2000) && Handle();
    levelColor = color;
    levelBackground = background;
    levelOffset = offset;
    levelWidth = width;
    if (reframe)
        pw::SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                         pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE | pw::SWP_FRAMECHANGED);
    RedrawFrame();
}

// A positive range makes the bar show v over that range, a negative one returns to the edit's own
// value between its limits, and 0 keeps the range in force.
void CBK_Edit::SetLevel(float v, float range) {
    levelValue = v;
    if (range > 0) levelRange = range;
    else if (range < 0) levelRange = 0;
    RedrawFrame();
}

void CBK_Edit::ShowFocusBorder(bool on) {
    const int was = state & 0x20;
    if (on) state |= 0x20;
    else state &= ~0x20;
    if (was != (state & 0x20)) RedrawFrame();
}

void CBK_Edit::SetDragCursors(short a, short b, short c) {
    dragCursors[0] = a, dragCursors[1] = b, dragCursors[2] = c;
}

void CBK_Edit::RedrawFrame() {
    if (Handle()) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_FRAME | pw::RDW_INVALIDATE);
}

// The hot bit 0x10 follows hover or focus and decides whether the frame is drawn. Redrawing on a
// change alone avoids flicker while the mouse moves.
void CBK_Edit::UpdateHot() {
    const int was = state & 0x10;
    if (hoverTracking) {
        if ((state & 0x01) || active) state |= 0x10;
        else state &= ~0x10;
    }
    if (was != (state & 0x10)) RedrawFrame();
}

// Draws the level bar in the strip below the client area, in window coordinates. levelOffset is
// the strip's height and levelWidth the bar's thickness, in spite of its name.
void CBK_Edit::DrawLevel(HDC dc, int32_t W, int32_t H) {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    POINT o{0, 0};
    pw::ClientToScreen(Handle(), &o);
    const int32_t left = o.x - wr.left, top = o.y - wr.top;
    const int32_t right = W - left - c.right, bottom = H - top - c.bottom;
    const int32_t bandLeft = left, bandWidth = W - right - left, bandTop = H - bottom;
    if (bandWidth <= 0) return;
    dc->FillSolidRect(bandLeft, bandTop, bandWidth, levelOffset, levelBackground);
    double numerator, range;
    if (levelRange != 0) {
        numerator = levelValue;
        range = levelRange;
    } else {
        // Reading the shown text lets the bar follow typing; a text without a number leaves the
        // stored value in v.
        float v = value;
        ParseText(Text(), &v);
        numerator = v - minimum;
        range = maximum - minimum;
    }
    if (range == 0) return;
    // A strip 96 wide with value 25 between 0 and 100 gives 96 * 25 / 100 = 24 pixels. Values
    // below the minimum draw nothing, and those above the maximum fill the strip.
    int64_t width = static_cast<int64_t>(static_cast<int64_t>(bandWidth * numerator) / range);
    width = std::min<int64_t>(width, bandWidth);
    if (width <= 0) return;
    dc->FillSolidRect(bandLeft, bandTop, static_cast<int32_t>(width), levelWidth, levelColor);
}

// Paints in layers, so the order matters: the background ring in four strips around the client
// area, then the frame if hot, the focus corner marks and the level bar.
void CBK_Edit::DrawNonClient() {
    HDC dc = pw::GetWindowDC(Handle());
    if (!dc) return;
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    const int32_t W = wr.Width(), H = wr.Height();
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    POINT o{0, 0};
    pw::ClientToScreen(Handle(), &o);
    const int32_t cl = o.x - wr.left, ct = o.y - wr.top;
    // The ring between window and client takes the edit's background first.
    COLORREF bg = normalBackground != pg::CLR_NONE ? normalBackground : pg::GetSysColor(pg::COLOR_WINDOW);
    if (hoverTracking && !active) bg = idleBackground;
    dc->FillSolidRect(0, 0, W, ct, bg);
    dc->FillSolidRect(0, ct + c.bottom, W, H - ct - c.bottom, bg);
    dc->FillSolidRect(0, ct, cl, c.bottom, bg);
    dc->FillSolidRect(cl + c.right, ct, W - cl - c.right, c.bottom, bg);
    if (state & 0x10) frame->Draw(dc, 0, 0, W, H, static_cast<uint32_t>(pw::GetWindowLongPtr(Handle(), pw::GWL_EXSTYLE)), false);
    if (state & 0x20)
        CBK_ColorFrame::DrawCornerMarks(dc, 1, 1, W - 1, H - 1, borderWidth, pg::SIZE{borderEdge.x, borderEdge.y}, borderColor);
    if (flags & 0x2000) DrawLevel(dc, W, H);
    pw::ReleaseDC(Handle(), dc);
}

// Sees keys before the dialog does; returning true keeps a key from being handled further.
bool CBK_Edit::PreTranslateMessage(pw::MSG* msg) {
    if (msg->hwnd != Handle() || !(flags & (0x400 | 0x4000))) return false;
    const bool numeric = flags & 0x400;
    if (msg->message == pw::WM_CHAR) {
        if (msg->wParam != '\r' && msg->wParam != '\t') changeCause = 0x40000;
        // Changes the message itself, so the edit receives a point, which the number parsing
        // expects.
        if (numeric && msg->wParam == ',') msg->wParam = '.';
        return false;
    }
    if (msg->message != pw::WM_KEYDOWN) return false;
    changeCause = 0x40000;
    const UINT key = static_cast<UINT>(msg->wParam);
    auto stepText = [&](bool up, float s) {
        std::string t = up ? Increase(Text(), s) : Decrease(Text(), s);
        // The value is read back from the formatted text, so it equals what is shown. With "%.2f",
        // 1.00 plus 0.001 is written as "1.00", and the value stays at 1.
        ParseText(t, &value);
        changeCause = 0x100000;
        SetTextQuiet(t);
        RequestNotify();
    };
    switch (key) {
        case pw::VK_RETURN:
        case pw::VK_ESCAPE: {
            const int cause = key == pw::VK_RETURN ? 0x10000 : 0x20000;
            // The text is corrected first, so listeners see a valid number together with the
            // cause.
            if (numeric) Validate();
            changeCause = cause;
            flags |= cause;
            // Without flag 0x20 the key goes on to the dialog. With it, a waiting timer is
            // cancelled first, so that the change is reported once and at once.
            if (!(flags & 0x20)) return false;
            if (notifyTimer) pw::KillTimer(Handle(), kEditNotifyTimer);
            notifyTimer = 0;
            DoNotify();
            return true;
        }
        case pw::VK_PRIOR:
        case pw::VK_NEXT:
            if (!numeric) return false;
            stepText(key == pw::VK_PRIOR, step * static_cast<float>(coarseFactor));
            return true;
        case pw::VK_UP:
        case pw::VK_DOWN:
            if (!numeric) return false;
            stepText(key == pw::VK_UP, ModStep());
            return true;
        case pw::VK_END:
        case pw::VK_HOME: {
            if (!numeric || !Down(pw::VK_CONTROL)) return false;
            // End goes to the minimum and Home to the maximum, both with Ctrl held; without such a
            // limit the key is passed on.
            const bool toMin = key == pw::VK_END;
            if (toMin ? !HasMin() : !HasMax()) return false;
            value = toMin ? minimum : maximum;
            changeCause = 0x100000;
            SetTextQuiet(Format(value));
            RequestNotify();
            return true;
        }
        default: return false;
    }
}

LRESULT CBK_Edit::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const bool numeric = flags & 0x400;
    const POINT pt{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    if (msg == kReflectBase + pw::WM_COMMAND) {
        // The inner edit's own notifications for text this control set are swallowed.
        const int code = pw::HIWORD(w);
        // Returning 1 marks the notification as dealt with; those sent by DoNotify get 0 and go
        // their normal way.
        return (settingText && !ownNotify && (code == pw::EN_CHANGE || code == pw::EN_UPDATE)) ? 1 : 0;
    }
    if (msg == kReflectBase + pw::WM_CTLCOLOREDIT || msg == kReflectBase + pw::WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(w);
        const bool readOnly = pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE) & pw::ES_READONLY;
        if (customColors && textColor != pg::CLR_NONE && dc) dc->SetTextColor(textColor);
        // A hover-tracking edit looks idle until it has the focus, and a read-only one stays so.
        // This look overrides textColor, set just before.
        if (hoverTracking && (!active || readOnly)) {
            if (dc) dc->SetTextColor(idleTextColor), dc->SetBkColor(idleBackground);
            if (!idleBrush) idleBrush = pg::CreateHatchBrush(pg::HS_CROSS, idleBackground);
            return reinterpret_cast<LRESULT>(idleBrush);
        }
        if (normalBackground == pg::CLR_NONE) return 0;
        if (dc) dc->SetBkColor(normalBackground);
        if (!normalBrush) normalBrush = pg::CreateSolidBrush(normalBackground);
        return reinterpret_cast<LRESULT>(normalBrush);
    }
    switch (msg) {
        case pw::WM_CHAR:
            // With flag 0x8 the edit is temporary: Enter closes it, as does losing the focus
            // further below.
            if ((w == '\r' || w == '\n') && (flags & 0x8)) {
                pw::DestroyWindow(Handle());
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_LBUTTONDOWN: {
            // The default handling takes the focus first, so Validate has run through WM_SETFOCUS
            // before the start text of the drag is read.
            LRESULT r = Default(msg, w, l);
            if (!numeric || !Handle() || (pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE) & pw::ES_READONLY)) return r;
            pw::SetCapture(Handle());
            dragging = true;
            active = 1;
            dragStart = dragNow = pt;
            state |= 0x02;
            dragStartText = Text();
            if (!altText.empty() && dragStartText == altText) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
                dragStartText = buf;
            }
            return r;
        }
        case pw::WM_MOUSEMOVE: {
            if (hoverTracking && !dragging) {
                RECT c{};
                pw::GetClientRect(Handle(), &c);
                if (pg::PtInRect(&c, pt) && !(state & 0x01)) {
                    // The capture is what lets the edit notice the mouse leaving, since moves
                    // outside would otherwise go to other windows.
                    pw::SetCapture(Handle());
                    state |= 0x01;
                    UpdateHot();
                } else if (!pg::PtInRect(&c, pt) && (state & 0x01) && !active) {
                    state &= ~0x01;
                    pw::ReleaseCapture();
                    UpdateHot();
                }
            }
            if (!(numeric && dragging && active)) return Default(msg, w, l);
            dragNow = pt;
            // Ten pixels make one step, and up is positive: 25 pixels up give 2 steps, 9 give
            // none. Counting from the start text avoids summing rounding errors, and going back to
            // the start restores the value. Pressing Ctrl during the drag rescales the whole
            // distance.
            const int steps = (dragStart.y - pt.y) / 10;
            float start = value;
            if (!ParseText(dragStartText, &start)) start = value;
            start = Clamp(start);
            const float nv = Clamp(start + ModStep() * static_cast<float>(steps));
            value = nv;
            const std::string t = Format(nv);
            if (t != Text()) {
                changeCause = 0x80000;
                // Clearing bit 0x02 marks the first real change; from then on moves are kept from
                // the edit, which would select text with them.
                state &= ~0x02;
                SetTextQuiet(t);
                RequestNotify();
            }
            if (state & 0x02) return Default(msg, w, l);
            return 0;
        }
        case pw::WM_LBUTTONUP: {
            LRESULT r = Default(msg, w, l);
            changeCause = 0;
            // While the mouse still hovers, the capture is kept for noticing when it leaves.
            if (!(hoverTracking && (state & 0x01)) && pw::GetCapture() == Handle()) pw::ReleaseCapture();
            dragging = false;
            return r;
        }
        case pw::WM_SETCURSOR:
            if (dragging && numeric) {
                const short id = Down(pw::VK_CONTROL) ? dragCursors[1] : Down(pw::VK_SHIFT) ? dragCursors[2] : dragCursors[0];
                // A cursor number of -1 means none, and a cursor that does not load also falls
                // through to the default.
                if (id != -1) {
                    if (pw::HCURSOR c = plat::res::LoadCursorResource(static_cast<uint16_t>(id))) {
                        pw::SetCursor(c);
                        return 1;
                    }
                }
            }
            return Default(msg, w, l);
        case kMsgWheelStep: {
            if (!numeric) return 0;
            if (!active) pw::SetFocus(Handle());
            const int delta = static_cast<int>(static_cast<intptr_t>(w));
            // Just the sign of the delta counts, so 120 and 240 both make one step.
            const std::string t = delta > 0 ? Increase(Text(), ModStep()) : Decrease(Text(), ModStep());
            ParseText(t, &value);
            changeCause = 0x200000;
            SetTextQuiet(t);
            RequestNotify();
            return 1;
        }
        case pw::WM_TIMER:
            if (w == kEditNotifyTimer) {
                if (numeric) {
                    // The timer is stopped before notifying, so it fires once and a listener can
                    // request a new notification.
                    pw::KillTimer(Handle(), kEditNotifyTimer);
                    notifyTimer = 0;
                    DoNotify();
                }
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_SETFOCUS: {
            LRESULT r = Default(msg, w, l);
            CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
            // Listeners hear of the focus before active is set, so a SetValue with text called
            // from there can still show that text.
            Fire<CBK_EditListener>([&](CBK_EditListener* li) { li->OnEditFocus(ev); });
            active = 1;
            state |= 0x01;
            UpdateHot();
            if (numeric) {
                Validate();
                pw::SendMessage(Handle(), pw::EM_SETSEL, 0, -1);
                pw::SendMessage(Handle(), pw::EM_SCROLLCARET, 0, 0);
                Fire<CBK_EditListener>([&](CBK_EditListener* li) { li->OnEditText(ev); });
                RequestNotify();
            }
            return r;
        }
        case pw::WM_KILLFOCUS: {
            active = 0;
            state &= ~0x01;
            UpdateHot();
            if (numeric) {
                // Runs before OnEditText and the notification, so both report a corrected number.
                Validate();
                pw::SendMessage(Handle(), pw::EM_SETSEL, 0, 0);
                pw::SendMessage(Handle(), pw::EM_SCROLLCARET, 0, 0);
            }
            if (flags & 0x8) {
                LRESULT r = Default(msg, w, l);
                pw::DestroyWindow(Handle());
                return r;
            }
            if (numeric) {
                CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
                Fire<CBK_EditListener>([&](CBK_EditListener* li) { li->OnEditText(ev); });
                RequestNotify();
            }
            return Default(msg, w, l);
        }
        case pw::WM_SETTEXT: {
            // The new text is in place before listeners are told, so they can read it.
            LRESULT r = Default(msg, w, l);
            if (numeric && !settingText) {
                CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
                Fire<CBK_EditListener>([&](CBK_EditListener* li) { li->OnEditText(ev); });
            }
            return r;
        }
        case pw::WM_ENABLE: {
            CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
            Fire<CBK_EditListener>([&](CBK_EditListener* li) { li->OnEditEnable(ev, w != 0); });
            return Default(msg, w, l);
        }
        case pw::WM_NCCALCSIZE:
            if (flags & 0x800) {
                // For both forms of this message l starts with the proposed window rectangle,
                // which is shrunk to the client area. Skipping the default means the native border
                // takes no room.
                RECT* r = reinterpret_cast<RECT*>(l);
                if (r) {
                    r->left += borderIndent.left, r->top += borderIndent.top;
                    r->right -= borderIndent.right, r->bottom -= borderIndent.bottom;
                    if (flags & 0x2000) r->bottom -= levelOffset;
                    insets = RECT{borderIndent.left, borderIndent.top, borderIndent.right,
                                  borderIndent.bottom + ((flags & 0x2000) ? levelOffset : 0)};
                }
                return 0;
            }
            return Default(msg, w, l);
        case pw::WM_NCPAINT:
            if (flags & 0x800) {
                DrawNonClient();
                return 0;
            }
            // Without the own border, a hover-tracking edit that is not hot gets no border painted
            // at all.
            if (hoverTracking && !(state & 0x10)) return 0;
            return Default(msg, w, l);
        case pw::WM_PAINT: {
            LRESULT r = Default(msg, w, l);
            // The bar lies outside the client area, which is all that typing repaints, so it is
            // redrawn after each paint.
            if ((flags & 0x2000) && Handle()) {
                HDC dc = pw::GetWindowDC(Handle());
                RECT wr{};
                pw::GetWindowRect(Handle(), &wr);
                DrawLevel(dc, wr.Width(), wr.Height());
                pw::ReleaseDC(Handle(), dc);
            }
            return r;
        }
        case pw::WM_DESTROY: {
            if (notifyTimer) pw::KillTimer(Handle(), kEditNotifyTimer);
            notifyTimer = 0;
            CBK_ControlEvent ev(Handle(), pw::GetDlgCtrlID(Handle()));
            // Listeners are told while handle and control id can still be read.
            Fire<CBK_EditListener>([&](CBK_EditListener* li) { li->OnEditDestroy(ev); });
            if (idleBrush) pg::DeleteObject(idleBrush);
            if (normalBrush) pg::DeleteObject(normalBrush);
            // Clearing the handles keeps the destructor from deleting the brushes a second time.
            idleBrush = normalBrush = nullptr;
            return Default(msg, w, l);
        }
        default: return Default(msg, w, l);
    }
}
