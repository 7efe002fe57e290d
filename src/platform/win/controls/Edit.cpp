// The edit control: single- and multi-line text with a caret and a selection,
// typing, deletion, caret movement by keyboard and mouse, the internal
// clipboard, one level of undo, read-only and alignment styles, and the change,
// update and focus notifications. Multi-line text keeps "\r\n" line breaks.
#include <algorithm>
#include <cctype>

#include "platform/win/controls/ControlsInternal.h"

namespace plat::win {

using namespace detail;

namespace {

// Implements a text edit control as a window procedure over a per-window state and the text held
// in the window record. EditProc turns messages into calls: keys and characters go to OnKeyDown
// and OnChar, whose edits, like those of the clipboard messages, pass through ReplaceSel.
// Positions are byte offsets into the text; lines are not stored but recomputed by Lines when
// needed. CharFromPoint and PosFromChar convert between offsets and pixels using the same text
// area, alignment and scroll values, so a change to one must be matched in the other. Changes to
// the caret are normally followed by EnsureCaretVisible and Redraw, and text changes then notify
// the parent, whose handler may destroy the window.
struct EditState : ControlState {
    // The anchor stays put while a selection is extended and the caret moves, so the caret may be
    // the smaller of the two. Equal values mean that nothing is selected.
    int32_t caret = 0, anchor = 0;  // selection is [min, max) of the two
    int32_t scrollX = 0;            // single line: first visible pixel
    int32_t topLine = 0;            // multi-line: first visible line
    // Longest text in bytes that ReplaceSel will produce by inserting; WM_SETTEXT does not consult
    // it.
    int32_t limit = 30000;
    int32_t leftMargin = 0, rightMargin = 0;  // EM_SETMARGINS, in pixels
    bool modified = false;
    // True from the button press until release, loss of capture or loss of focus.
    bool selecting = false;
    // A snapshot of the whole text, not a list of changes; valid only while canUndo is set.
    std::string undoText;
    int32_t undoCaret = 0;
    bool canUndo = false;
};

bool Multi(const WindowRec* r) { return (r->style & ES_MULTILINE) != 0; }

EditState* St(HWND h) { return CtlState<EditState>(h); }

struct Line {
    int32_t start, length;
};

// Splits the text into lines without their breaks. There is at least one line, even for empty
// text, and a trailing break adds an empty last line. For example, "ab\r\ncd" gives {0, 2} and {4,
// 2}. A lone "\n" also breaks a line, while a lone "\r" stays in it as a character.
std::vector<Line> Lines(const std::string& t, bool multi) {
    std::vector<Line> out;
    if (!multi) {
        out.push_back(Line{0, static_cast<int32_t>(t.size())});
        return out;
    }
    int32_t start = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(t.size()); ++i) {
        if (t[static_cast<size_t>(i)] == '\r' && i + 1 < static_cast<int32_t>(t.size()) && t[static_cast<size_t>(i) + 1] == '\n') {
            out.push_back(Line{start, i - start});
            start = i + 2;
            // Steps over the "\n" of the pair, which would otherwise be counted as a second break.
            ++i;
        } else if (t[static_cast<size_t>(i)] == '\n') {
            out.push_back(Line{start, i - start});
            start = i + 1;
        }
    }
    out.push_back(Line{start, static_cast<int32_t>(t.size()) - start});
    return out;
}

int LineOf(const std::vector<Line>& lines, int32_t pos) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (pos <= lines[i].start + lines[i].length) return static_cast<int>(i);
    return static_cast<int>(lines.size()) - 1;
}

// The area that text is laid out in, in client coordinates. Painting, hit testing and scrolling
// all take it from here, so they agree on margins and centring.
RECT TextArea(HWND h) {
    RECT c{};
    GetClientRect(h, &c);
    WindowRec* r = Rec(h);
    int32_t m = (r && Multi(r)) ? 2 : 1;
    c.left += m;
    c.right -= m;
    if (EditState* s = St(h)) {
        c.left += s->leftMargin;
        // Margins wider than the control leave an empty area instead of a negative width.
        c.right = std::max(c.left, c.right - s->rightMargin);
    }
    if (r && !Multi(r)) {
        int32_t lh = FontLineHeight(CtlFont(h));
        // A single line is centred vertically: with a height of 20 and a line height of 14 it
        // starts 3 pixels down. If the font is taller than the box, the text starts at the top.
        int32_t top = std::max<int32_t>(0, (c.bottom - c.top - lh) / 2);
        c.top += top;
        c.bottom = c.top + lh;
    } else {
        c.top += 1;
    }
    return c;
}

// Pixel width of the first n characters of text in the control's font.
int32_t Width(HWND h, const std::string& text, int32_t start, int32_t n) {
    // Also covers an offset that lies before its line's start, as one between "\r" and "\n" does.
    if (n <= 0) return 0;
    return TextWidth(CtlFont(h), text.substr(static_cast<size_t>(start), static_cast<size_t>(n)));
}

// x of the line's first character relative to the text area (alignment).
int32_t LineX(HWND h, const std::string& text, const Line& ln, const RECT& area) {
    WindowRec* r = Rec(h);
    int32_t w = Width(h, text, ln.start, ln.length);
    int32_t aw = area.right - area.left;
    uint32_t align = r->style & 3;
    // Right alignment keeps one pixel free at the edge, where the caret is drawn after the last
    // character. Text wider than the area starts at 0 in either alignment.
    if (align == ES_RIGHT) return std::max<int32_t>(0, aw - w - 1);
    if (align == ES_CENTER) return std::max<int32_t>(0, (aw - w) / 2);
    return 0;
}

// Adjusts topLine or scrollX by as little as needed to bring the caret into view; it does not
// repaint, so callers invalidate the window themselves.
void EnsureCaretVisible(HWND h) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    if (!r || !s) return;
    RECT a = TextArea(h);
    const std::string& t = r->text;
    auto lines = Lines(t, Multi(r));
    int li = LineOf(lines, s->caret);
    if (Multi(r)) {
        int32_t lh = FontLineHeight(CtlFont(h));
        int32_t visible = std::max<int32_t>(1, (a.bottom - a.top) / lh);
        if (li < s->topLine) s->topLine = li;
        if (li >= s->topLine + visible) s->topLine = li - visible + 1;
        return;
    }
    // Centred and right-aligned single lines do not scroll; LineX alone places them.
    if ((r->style & 3) != ES_LEFT) {
        s->scrollX = 0;
        return;
    }
    int32_t x = Width(h, t, 0, s->caret);
    int32_t aw = a.right - a.left;
    // Scrolling overshoots by a quarter of the width, so that the next few keystrokes need no
    // further scroll. With a width of 100, a caret at 150 and scrollX 0, the next line gives 150 -
    // 100 + 25 = 75.
    if (x < s->scrollX) s->scrollX = std::max(0, x - aw / 4);
    if (x >= s->scrollX + aw) s->scrollX = x - aw + aw / 4;
    int32_t total = Width(h, t, 0, static_cast<int32_t>(t.size()));
    // Avoids blank space after the end of the text. If the text in that example is 150 wide, only
    // 75 pixels would be filled, so scrollX drops to 51 and the caret lands on the last pixel, 99.
    if (total - s->scrollX < aw) s->scrollX = std::max(0, total - aw + 1);
}

// Returns the offset of the gap between characters nearest to a client point. Points outside the
// text are clamped to a line and to its start or end, so the result is always usable as a caret
// position.
int32_t CharFromPoint(HWND h, POINT p) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    RECT a = TextArea(h);
    const std::string& t = r->text;
    auto lines = Lines(t, Multi(r));
    int li = 0;
    if (Multi(r)) {
        int32_t lh = FontLineHeight(CtlFont(h));
        li = s->topLine + (p.y - a.top) / lh;
        // Division rounds toward zero, so a point slightly above the area would count as the top
        // line. Choosing the line before it lets a drag above the control scroll up through
        // EnsureCaretVisible.
        if (p.y < a.top) li = s->topLine - 1;
        li = std::clamp(li, 0, static_cast<int>(lines.size()) - 1);
    }
    const Line& ln = lines[static_cast<size_t>(li)];
    int32_t x = p.x - a.left + (Multi(r) ? 0 : s->scrollX) - LineX(h, t, ln, a);
    int32_t best = ln.start;
    for (int32_t i = 0; i <= ln.length; ++i) {
        int32_t w = Width(h, t, ln.start, i);
        if (i > 0) {
            int32_t prev = Width(h, t, ln.start, i - 1);
            // The middle of a character decides the side: for a first character 10 pixels wide, x
            // = 4 gives the gap before it and x = 5 the gap after it. Whole prefixes are measured,
            // so the widths match those used for painting the line.
            if (x < (prev + w) / 2) break;
        }
        best = ln.start + i;
    }
    return best;
}

// Gives the top left corner of the caret at pos, in client coordinates. It may lie outside the
// text area when pos is scrolled out of view.
POINT PosFromChar(HWND h, int32_t pos) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    RECT a = TextArea(h);
    const std::string& t = r->text;
    auto lines = Lines(t, Multi(r));
    int li = LineOf(lines, pos);
    const Line& ln = lines[static_cast<size_t>(li)];
    int32_t lh = FontLineHeight(CtlFont(h));
    int32_t x = a.left + LineX(h, t, ln, a) + Width(h, t, ln.start, pos - ln.start) - (Multi(r) ? 0 : s->scrollX);
    int32_t y = a.top + (Multi(r) ? (li - s->topLine) * lh : 0);
    return POINT{x, y};
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, true); }

// Sets both ends after clamping them to the text. Their order is kept, so a caret before the
// anchor is valid.
void SetSel(HWND h, int32_t anchor, int32_t caret) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    int32_t n = static_cast<int32_t>(r->text.size());
    s->anchor = std::clamp(anchor, 0, n);
    s->caret = std::clamp(caret, 0, n);
    EnsureCaretVisible(h);
    Redraw(h);
}

// Replaces the selection by `text` as typed or pasted; true when the text changed.
bool ReplaceSel(HWND h, const std::string& in, bool user, bool canUndo) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    if (!r || !s) return false;
    std::string text;
    for (char c : in) {
        // Single-line text must hold no line breaks, since Lines treats it as one line; pasted
        // breaks are dropped here.
        if (!Multi(r) && (c == '\r' || c == '\n')) continue;
        unsigned char u = static_cast<unsigned char>(c);
        if (r->style & ES_UPPERCASE) c = static_cast<char>(std::toupper(u));
        if (r->style & ES_LOWERCASE) c = static_cast<char>(std::tolower(u));
        text += c;
    }
    int32_t a = std::min(s->anchor, s->caret), b = std::max(s->anchor, s->caret);
    // The selected bytes are about to go, so they count as free space. With a limit of 10, a text
    // of 8 and 3 selected, there is room for 10 - (8 - 3) = 5.
    int32_t room = s->limit - (static_cast<int32_t>(r->text.size()) - (b - a));
    if (static_cast<int32_t>(text.size()) > room) {
        // Text that is too long is cut to what fits, not refused; room can be negative when the
        // text already exceeds the limit.
        text.resize(static_cast<size_t>(std::max(0, room)));
        if (user) NotifyCommand(h, EN_MAXTEXT);
        // The parent may have destroyed the control while handling EN_MAXTEXT, so both pointers
        // are fetched again.
        r = Rec(h);
        s = St(h);
        if (!r || !s) return false;
    }
    // Nothing selected and nothing to insert: no undo snapshot is taken and no change is notified.
    // Empty text with a selection goes on, and that is how deletion works.
    if (a == b && text.empty()) return false;
    // The snapshot must be taken before the replacement and overwrites the previous one, so there
    // is a single level of undo.
    if (canUndo) {
        s->undoText = r->text;
        s->undoCaret = s->caret;
        s->canUndo = true;
    }
    r->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
    s->caret = s->anchor = a + static_cast<int32_t>(text.size());
    s->modified = true;
    EnsureCaretVisible(h);
    Redraw(h);
    if (user) {
        NotifyCommand(h, EN_UPDATE);
        // The handler of EN_UPDATE may destroy the window, so it is checked before the second
        // notification.
        if (IsWindow(h)) NotifyCommand(h, EN_CHANGE);
    }
    return true;
}

// ReplaceSel does not test this style, so the key, character and clipboard handlers ask here
// first. EM_REPLACESEL does not ask and changes read-only text too.
bool ReadOnly(HWND h) { return (Rec(h)->style & ES_READONLY) != 0; }

void Copy(HWND h) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    int32_t a = std::min(s->anchor, s->caret), b = std::max(s->anchor, s->caret);
    // An empty selection leaves the clipboard as it was, and password text is not copied to it.
    if (a == b || (r->style & ES_PASSWORD)) return;
    SetClipboardText(r->text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
}

// Swaps the current text with the snapshot, so a second undo acts as a redo. After typing "c"
// behind "ab", the first call restores "ab" and keeps "abc" for the next one.
void Undo(HWND h) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    if (!s->canUndo) return;
    std::string cur = r->text;
    int32_t curCaret = s->caret;
    r->text = s->undoText;
    s->undoText = cur;
    s->caret = s->anchor = std::min<int32_t>(s->undoCaret, static_cast<int32_t>(r->text.size()));
    s->undoCaret = curCaret;
    s->modified = true;
    EnsureCaretVisible(h);
    Redraw(h);
    NotifyCommand(h, EN_UPDATE);
    if (IsWindow(h)) NotifyCommand(h, EN_CHANGE);
}

// Bytes from 0xC0 up count as letters whatever isalnum says about them. The cast to unsigned char
// is required, as isalnum is undefined for negative values other than EOF.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0xC0 || c == '_'; }

// Skips separators first and then the word, so the result is the start of a word: from offset 7 in
// "foo bar" it gives 4, and from 4 it gives 0.
int32_t WordLeft(const std::string& t, int32_t p) {
    while (p > 0 && !IsWordChar(t[static_cast<size_t>(p) - 1])) --p;
    while (p > 0 && IsWordChar(t[static_cast<size_t>(p) - 1])) --p;
    return p;
}
// Leaves the current word and then skips the separators, stopping at the start of the next word:
// from offset 1 in "foo bar" it gives 4.
int32_t WordRight(const std::string& t, int32_t p) {
    int32_t n = static_cast<int32_t>(t.size());
    while (p < n && IsWordChar(t[static_cast<size_t>(p)])) ++p;
    while (p < n && !IsWordChar(t[static_cast<size_t>(p)])) ++p;
    return p;
}

// Movement keys only compute newCaret, which the end of the function applies. Editing keys clear
// move, because ReplaceSel has already placed the caret and may have led to the window's
// destruction.
void OnKeyDown(HWND h, UINT vk) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const std::string& t = r->text;
    int32_t n = static_cast<int32_t>(t.size());
    auto lines = Lines(t, Multi(r));
    int li = LineOf(lines, s->caret);
    int32_t newCaret = s->caret;
    bool move = true;
    switch (vk) {
        case VK_LEFT:
            // Without Shift, an existing selection collapses to its left edge and the caret moves
            // no further, even with Ctrl held.
            if (!shift && s->anchor != s->caret) newCaret = std::min(s->anchor, s->caret);
            else if (ctrl) newCaret = WordLeft(t, s->caret);
            else if (s->caret > 0) {
                newCaret = s->caret - 1;
                // Steps over a "\r\n" pair as one character, so the caret does not stop inside it:
                // in "abc\r\nd", Left from 5 gives 3.
                if (newCaret > 0 && t[static_cast<size_t>(newCaret)] == '\n' && t[static_cast<size_t>(newCaret) - 1] == '\r') --newCaret;
            }
            break;
        case VK_RIGHT:
            if (!shift && s->anchor != s->caret) newCaret = std::max(s->anchor, s->caret);
            else if (ctrl) newCaret = WordRight(t, s->caret);
            else if (s->caret < n) {
                newCaret = s->caret + 1;
                if (t[static_cast<size_t>(s->caret)] == '\r' && newCaret < n && t[static_cast<size_t>(newCaret)] == '\n') ++newCaret;
            }
            break;
        case VK_HOME: newCaret = (ctrl || !Multi(r)) ? 0 : lines[static_cast<size_t>(li)].start; break;
        case VK_END:
            newCaret = (ctrl || !Multi(r)) ? n : lines[static_cast<size_t>(li)].start + lines[static_cast<size_t>(li)].length;
            break;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            if (!Multi(r)) {
                move = false;
                break;
            }
            int32_t lh = FontLineHeight(CtlFont(h));
            RECT a = TextArea(h);
            int page = std::max<int32_t>(1, (a.bottom - a.top) / lh);
            // A page is the number of whole lines that fit, at least one.
            int step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -page : page;
            int target = std::clamp(li + step, 0, static_cast<int>(lines.size()) - 1);
            // The column is kept as a pixel x taken from the present caret, not as a character
            // count, so the caret moves straight up or down in a proportional font too.
            POINT p = PosFromChar(h, s->caret);
            int32_t oldTop = s->topLine;
            // The target line is scrolled into view before p.y is worked out from topLine, because
            // CharFromPoint reads the line back from that same topLine.
            if (target < s->topLine) s->topLine = target;
            if (target >= s->topLine + page) s->topLine = target - page + 1;
            p.y = a.top + (target - s->topLine) * lh;
            newCaret = CharFromPoint(h, p);
            if (oldTop != s->topLine) Redraw(h);
            break;
        }
        case VK_DELETE:
            move = false;
            if (ReadOnly(h)) break;
            // Shift+Delete cuts; with nothing selected, neither call has any effect.
            if (shift) {  // cut
                Copy(h);
                ReplaceSel(h, "", true, true);
                break;
            }
            if (s->anchor == s->caret) {
                if (s->caret >= n) break;
                int32_t end = s->caret + 1;
                if (t[static_cast<size_t>(s->caret)] == '\r' && end < n && t[static_cast<size_t>(end)] == '\n') ++end;
                // With no selection, the character after the caret is selected first, including
                // both halves of a "\r\n", and then deleted like any other selection.
                s->anchor = end;
            }
            ReplaceSel(h, "", true, true);
            break;
        case VK_INSERT:
            move = false;
            if (ctrl) Copy(h);
            else if (shift && !ReadOnly(h)) ReplaceSel(h, GetClipboardText(), true, true);
            break;
        default: move = false; break;
    }
    if (!move || !Rec(h)) return;
    s->caret = newCaret;
    // With Shift held the anchor stays, which extends the selection; otherwise it follows and
    // clears it.
    if (!shift) s->anchor = newCaret;
    EnsureCaretVisible(h);
    Redraw(h);
}

// Handles control codes by number and inserts what remains as single bytes. Each editing code
// tests for read-only itself, while copy and select all work regardless.
void OnChar(HWND h, uint32_t ch) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    switch (ch) {
        case 3: Copy(h); return;                       // Ctrl+C
        case 24:                                       // Ctrl+X
            if (ReadOnly(h)) return;
            Copy(h);
            ReplaceSel(h, "", true, true);
            return;
        case 22:                                       // Ctrl+V
            if (!ReadOnly(h)) ReplaceSel(h, GetClipboardText(), true, true);
            return;
        case 26: if (!ReadOnly(h)) Undo(h); return;    // Ctrl+Z
        case 1: SetSel(h, 0, static_cast<int32_t>(r->text.size())); return;  // Ctrl+A
        case 8: {                                      // Backspace
            if (ReadOnly(h)) return;
            if (s->anchor == s->caret) {
                if (s->caret == 0) return;
                int32_t from = s->caret - 1;
                if (from > 0 && r->text[static_cast<size_t>(from)] == '\n' && r->text[static_cast<size_t>(from) - 1] == '\r') --from;
                // Backspace selects the previous character or "\r\n" pair and lets ReplaceSel
                // delete it, which gives it undo and notifications.
                s->anchor = from;
            }
            ReplaceSel(h, "", true, true);
            return;
        }
        case 13:
            if (!Multi(r) || ReadOnly(h)) return;
            ReplaceSel(h, "\r\n", true, true);
            return;
        case 9:
            if (!Multi(r) || ReadOnly(h)) return;
            ReplaceSel(h, "\t", true, true);
            return;
        default: break;
    }
    if (ch < 32 || ch > 255 || ReadOnly(h)) return;
    // Digits are enforced for typed characters only; pasted text does not pass through this test.
    if ((r->style & ES_NUMBER) && (ch < '0' || ch > '9')) return;
    ReplaceSel(h, std::string(1, static_cast<char>(ch)), true, true);
}

// Paints the background, the visible lines, the selection over them and last the caret. The caret
// is a one-pixel bar drawn here, so each move of it needs a repaint.
void Paint(HWND h, HDC dc) {
    WindowRec* r = Rec(h);
    EditState* s = St(h);
    RECT c{};
    GetClientRect(h, &c);
    bool enabled = IsWindowEnabled(h);
    HFONT old = dc->SelectObject(CtlFont(h));
    // CtlColor also sets the text colour on the DC, so it must run before GetTextColor below.
    // Read-only and disabled controls ask for the static colours.
    HBRUSH bg = CtlColor(h, dc, (ReadOnly(h) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    dc->FillRect(&c, bg);
    COLORREF textColor = enabled ? dc->GetTextColor() : gfx::GetSysColor(gfx::COLOR_GRAYTEXT);
    RECT a = TextArea(h);
    dc->SaveDC();
    // Clips to the text area so that scrolled text does not run into the margins. The background
    // was filled before this, as it must cover the margins too.
    dc->IntersectClipRect(a.left, std::max<int32_t>(c.top, a.top - 1), a.right, c.bottom);
    std::string shown = r->text;
    // One asterisk per byte keeps the length, so the selection offsets still fit the shown text.
    if (r->style & ES_PASSWORD) shown.assign(shown.size(), '*');
    auto lines = Lines(shown, Multi(r));
    int32_t lh = FontLineHeight(CtlFont(h));
    int32_t sa = std::min(s->anchor, s->caret), sb = std::max(s->anchor, s->caret);
    bool focused = GetFocus() == h;
    bool showSel = focused || (r->style & ES_NOHIDESEL);
    dc->SetBkMode(gfx::TRANSPARENT);
    for (size_t i = Multi(r) ? static_cast<size_t>(s->topLine) : 0; i < lines.size(); ++i) {
        const Line& ln = lines[i];
        int32_t y = a.top + (Multi(r) ? (static_cast<int32_t>(i) - s->topLine) * lh : 0);
        if (y >= c.bottom) break;
        int32_t x0 = a.left + LineX(h, shown, ln, a) - (Multi(r) ? 0 : s->scrollX);
        std::string text = shown.substr(static_cast<size_t>(ln.start), static_cast<size_t>(ln.length));
        dc->SetTextColor(textColor);
        dc->TextOut(x0, y, text);
        // Cuts the selection down to this line: a selection from 12 to 20 on a line at 10 with
        // length 5 gives 12 to 15. Line breaks lie outside and get no highlight.
        int32_t ls = std::max(sa, ln.start), le = std::min(sb, ln.start + ln.length);
        if (showSel && enabled && ls < le) {
            int32_t xs = x0 + Width(h, shown, ln.start, ls - ln.start);
            int32_t xe = x0 + Width(h, shown, ln.start, le - ln.start);
            RECT sel{xs, y, xe, y + lh};
            dc->FillSolidRect(&sel, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
            dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_HIGHLIGHTTEXT));
            dc->SetBkMode(gfx::TRANSPARENT);
            dc->TextOut(xs, y, shown.substr(static_cast<size_t>(ls), static_cast<size_t>(le - ls)));
        }
    }
    if (focused && enabled) {
        POINT p = PosFromChar(h, s->caret);
        RECT caret{p.x, p.y, p.x + 1, p.y + lh};
        dc->FillSolidRect(&caret, textColor);
    }
    dc->RestoreDC(-1);
    dc->SelectObject(old);
}

// The state does not exist before WM_NCCREATE, which is why the handlers test s. Handlers that
// notify the parent or move the focus must expect the window to be gone afterwards.
LRESULT EditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    EditState* s = St(h);
    switch (msg) {
        case WM_NCCREATE: {
            s = MakeCtlState<EditState>(h);
            LRESULT res = DefWindowProc(h, msg, w, l);
            if (!Multi(r)) {  // a single line keeps no line breaks
                std::string t;
                for (char c : r->text)
                    if (c != '\r' && c != '\n') t += c;
                r->text = t;
            }
            return res;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) Paint(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // Paint fills the whole client area, so erasing beforehand would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if (Multi(r)) code |= DLGC_WANTALLKEYS;
            if (Multi(r) && l) {  // Enter and Escape reach the dialog unless ES_WANTRETURN
                const MSG* m = reinterpret_cast<const MSG*>(l);
                // Escape is given up whatever the style; only Return depends on ES_WANTRETURN.
                if (m->message == WM_KEYDOWN && (m->wParam == VK_ESCAPE || (m->wParam == VK_RETURN && !(r->style & ES_WANTRETURN))))
                    code &= ~DLGC_WANTALLKEYS;
                // Tab is left to the dialog for moving between controls.
                if (m->message == WM_KEYDOWN && m->wParam == VK_TAB) code &= ~DLGC_WANTALLKEYS;
                if (m->message == WM_CHAR && (m->wParam == 27 || (m->wParam == 13 && !(r->style & ES_WANTRETURN)) || m->wParam == 9))
                    code &= ~(DLGC_WANTALLKEYS | DLGC_WANTCHARS);
            }
            return code;
        }
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(l);
            std::string text = t ? t : "";
            if (!Multi(r)) {
                std::string one;
                for (char c : text)
                    if (c != '\r' && c != '\n') one += c;
                text = one;
            }
            r->text = text;
            if (s) {
                // Old offsets might lie beyond the new text, so caret, scrolling and undo start
                // afresh.
                s->caret = s->anchor = 0;
                s->scrollX = 0;
                s->topLine = 0;
                s->modified = false;
                s->canUndo = false;
            }
            Redraw(h);
            NotifyCommand(h, EN_UPDATE);
            if (IsWindow(h)) NotifyCommand(h, EN_CHANGE);
            return 1;
        }
        case WM_KEYDOWN:
            if (s) OnKeyDown(h, static_cast<UINT>(w));
            return 0;
        case WM_CHAR:
            if (s) OnChar(h, static_cast<uint32_t>(w));
            return 0;
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            if (GetFocus() != h) SetFocus(h);
            // SetFocus sends focus messages and notifications, during which the window may be
            // destroyed.
            if (!Rec(h)) return 0;
            int32_t p = CharFromPoint(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            // Shift+click keeps the anchor and so extends the selection to the clicked place.
            if (w & MK_SHIFT) s->caret = p;
            else s->caret = s->anchor = p;
            s->selecting = true;
            // Capture keeps mouse moves coming when a drag leaves the control.
            SetCapture(h);
            EnsureCaretVisible(h);
            Redraw(h);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s && s->selecting && GetCapture() == h) {
                s->caret = CharFromPoint(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
                EnsureCaretVisible(h);
                Redraw(h);
            }
            return 0;
        case WM_LBUTTONUP:
            if (s && s->selecting) {
                // Cleared before ReleaseCapture, which itself causes WM_CAPTURECHANGED.
                s->selecting = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (s) s->selecting = false;
            return 0;
        case WM_LBUTTONDBLCLK: {
            if (!s) return 0;
            int32_t p = CharFromPoint(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            const std::string& t = r->text;
            // Grows from the clicked gap to both sides while word characters last. In "foo bar", a
            // click at offset 5 selects 4 to 7.
            int32_t a = p, b = p, n = static_cast<int32_t>(t.size());
            while (a > 0 && IsWordChar(t[static_cast<size_t>(a) - 1])) --a;
            while (b < n && IsWordChar(t[static_cast<size_t>(b)])) ++b;
            SetSel(h, a, b);
            return 0;
        }
        case WM_SETFOCUS:
            Redraw(h);
            NotifyCommand(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (s) s->selecting = false;
            Redraw(h);
            NotifyCommand(h, EN_KILLFOCUS);
            return 0;
        case WM_ENABLE: Redraw(h); return 0;
        case WM_SETFONT:
            r->font = reinterpret_cast<HFONT>(w);
            if (l) Redraw(h);
            return 0;
        case WM_SIZE:
            // A new size changes how much text fits, so the scroll position is worked out again.
            if (s) EnsureCaretVisible(h);
            return DefWindowProc(h, msg, w, l);
        case WM_CUT:
            if (s && !ReadOnly(h)) {
                Copy(h);
                ReplaceSel(h, "", true, true);
            }
            return 0;
        case WM_COPY:
            if (s) Copy(h);
            return 0;
        case WM_PASTE:
            if (s && !ReadOnly(h)) ReplaceSel(h, GetClipboardText(), true, true);
            return 0;
        case WM_CLEAR:
            if (s && !ReadOnly(h)) ReplaceSel(h, "", true, true);
            return 0;
        case WM_UNDO:
        case EM_UNDO:
            if (s && !ReadOnly(h)) Undo(h);
            return s && s->canUndo;
        case EM_CANUNDO: return s && s->canUndo;
        case EM_GETSEL: {
            if (!s) return 0;
            int32_t a = std::min(s->anchor, s->caret), b = std::max(s->anchor, s->caret);
            if (w) *reinterpret_cast<uint32_t*>(w) = static_cast<uint32_t>(a);
            if (l) *reinterpret_cast<uint32_t*>(l) = static_cast<uint32_t>(b);
            // The packed result has 16 bits for each end; larger offsets come through only by the
            // two pointers.
            return MAKELONG(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        }
        case EM_SETSEL: {
            if (!s) return 0;
            int32_t n = static_cast<int32_t>(r->text.size());
            int32_t a = static_cast<int32_t>(static_cast<intptr_t>(w)), b = static_cast<int32_t>(l);
            if (a < 0) {  // -1 removes the selection
                SetSel(h, s->caret, s->caret);
                return 0;
            }
            // An end of -1 means the end of the text, so 0 and -1 select everything. The start
            // becomes the anchor and the end the caret.
            if (b < 0 || b > n) b = n;
            SetSel(h, a, b);
            return 0;
        }
        case EM_REPLACESEL: {
            const char* t = reinterpret_cast<const char*>(l);
            // A nonzero wParam makes the replacement undoable.
            if (s) ReplaceSel(h, t ? t : "", true, w != 0);
            return 0;
        }
        case EM_LIMITTEXT:
            // Zero stands for no practical limit. Text that is already longer is not cut.
            if (s) s->limit = w == 0 ? 0x7FFFFFFE : static_cast<int32_t>(w);
            return 0;
        case EM_GETLIMITTEXT: return s ? s->limit : 0;
        case EM_SETREADONLY:
            r->style = w ? (r->style | ES_READONLY) : (r->style & ~ES_READONLY);
            Redraw(h);
            return 1;
        case EM_GETMODIFY: return s && s->modified;
        case EM_SETMODIFY:
            if (s) s->modified = w != 0;
            return 0;
        case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines(r->text, Multi(r)).size());
        case EM_LINEINDEX: {
            auto lines = Lines(r->text, Multi(r));
            int li = static_cast<int>(static_cast<intptr_t>(w));
            // A negative line number means the line with the caret; a number past the last line
            // gives -1.
            if (li < 0 && s) li = LineOf(lines, s->caret);
            if (li >= static_cast<int>(lines.size())) return -1;
            return lines[static_cast<size_t>(li)].start;
        }
        case EM_LINELENGTH: {
            auto lines = Lines(r->text, Multi(r));
            // wParam is a character offset, not a line number; a negative one means the caret.
            int32_t pos = static_cast<int32_t>(static_cast<intptr_t>(w));
            if (pos < 0 && s) pos = s->caret;
            return lines[static_cast<size_t>(LineOf(lines, pos))].length;
        }
        case EM_LINEFROMCHAR: {
            auto lines = Lines(r->text, Multi(r));
            int32_t pos = static_cast<int32_t>(static_cast<intptr_t>(w));
            if (pos < 0 && s) pos = s->caret;
            return LineOf(lines, pos);
        }
        case EM_GETLINE: {
            // wParam: line; lParam: buffer whose first 16-bit word holds its size.
            auto lines = Lines(r->text, Multi(r));
            size_t li = static_cast<size_t>(w);
            char* out = reinterpret_cast<char*>(l);
            if (!out || li >= lines.size()) return 0;
            // The size is read low byte first, and before the copy overwrites it: bytes 0x50 and
            // 0x00 mean 80. No terminator is written, so the caller relies on the returned count.
            uint16_t max = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
            size_t n = std::min<size_t>(max, static_cast<size_t>(lines[li].length));
            r->text.copy(out, n, static_cast<size_t>(lines[li].start));
            return static_cast<LRESULT>(n);
        }
        case EM_GETFIRSTVISIBLELINE: return s ? s->topLine : 0;
        case EM_LINESCROLL:
            if (s && Multi(r)) {
                int32_t lines = static_cast<int32_t>(Lines(r->text, true).size());
                // Scrolls by lParam lines and leaves the caret alone, which may thus go out of
                // view. From topLine 3, a step of -5 stops at 0.
                s->topLine = std::clamp<int32_t>(s->topLine + static_cast<int32_t>(l), 0, std::max(0, lines - 1));
                Redraw(h);
            }
            return 1;
        case EM_SCROLLCARET:
            if (s) EnsureCaretVisible(h);
            Redraw(h);
            return 1;
        case EM_CHARFROMPOS: {
            if (!s) return 0;
            int32_t p = CharFromPoint(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            auto lines = Lines(r->text, Multi(r));
            // The low word is the character offset and the high word its line.
            return MAKELONG(static_cast<uint32_t>(p), static_cast<uint32_t>(LineOf(lines, p)));
        }
        case EM_POSFROMCHAR: {
            if (!s) return -1;
            POINT p = PosFromChar(h, static_cast<int32_t>(w));
            return MAKELONG(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y));
        }
        case EM_SETMARGINS: {
            if (!s) return 0;
            // The low word holds the left margin and the high word the right, read as signed, so
            // 0xFFFF becomes -1 and is raised to 0.
            if (w & EC_LEFTMARGIN) s->leftMargin = std::max<int32_t>(0, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))));
            if (w & EC_RIGHTMARGIN) s->rightMargin = std::max<int32_t>(0, static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))));
            Redraw(h);
            return 0;
        }
        case EM_GETMARGINS:
            return s ? MAKELONG(static_cast<uint32_t>(s->leftMargin), static_cast<uint32_t>(s->rightMargin)) : 0;
        case EM_GETRECT: {
            RECT* out = reinterpret_cast<RECT*>(l);
            if (out) *out = TextArea(h);
            return 0;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

namespace detail {
// Must run before an edit control can be created by its class name.
void RegisterEditClass() {
    WNDCLASS wc;
    // Without CS_DBLCLKS the window gets no WM_LBUTTONDBLCLK, and selecting a word by double click
    // would not work.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &EditProc;
    wc.hCursor = LoadCursor(IDC_IBEAM);
    wc.lpszClassName = WC_EDIT;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
