// Message boxes: text, optional icon and one to three buttons, laid out from
// the text's size, centred on the screen and run modally.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/os/files/Path.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/dialogs/NeutralAnswer.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// Builds a message box as an in-memory dialog and returns the id of the button that ended it.
// MessageBox picks the buttons from the type bits, measures the text, lays everything out in
// pixels, and runs a modal loop. BoxProc finds the BoxState through DWLP_USER, draws the icon on
// request and turns commands into results. Where nobody can answer, no window is made and a
// neutral answer comes back.
constexpr int kIconId = 0x14, kTextId = 0xFFFF;

// Lives on MessageBox's stack and is reached by pointer from BoxProc, so it must outlast the modal
// loop.
struct BoxState {
    UINT type;
    bool hasCancel;
    int escapeResult;  // 0: Escape does nothing
};

void DrawIcon(HDC dc, UINT icon, RECT r) {
    int32_t x = r.left, y = r.top;
    gfx::Pen outline(gfx::PS_SOLID, 1, gfx::RGB(0, 0, 0));
    gfx::HPEN op = dc->SelectObject(&outline);
    gfx::Font font("Arial", -24, gfx::FW_BOLD);
    HFONT of = dc->SelectObject(&font);
    dc->SetBkMode(gfx::TRANSPARENT);
    RECT tr{x, y, x + 32, y + 32};
    switch (icon) {
        case MB_ICONSTOP: {
            gfx::Brush red(gfx::RGB(255, 0, 0));
            gfx::Pen dark(gfx::PS_SOLID, 1, gfx::RGB(128, 0, 0));
            gfx::HBRUSH ob = dc->SelectObject(&red);
            dc->SelectObject(&dark);
            dc->Ellipse(x + 1, y + 1, x + 31, y + 31);
            gfx::Pen white(gfx::PS_SOLID, 3, gfx::RGB(255, 255, 255));
            dc->SelectObject(&white);
            dc->MoveTo(x + 10, y + 10);
            dc->LineTo(x + 22, y + 22);
            dc->MoveTo(x + 21, y + 10);
            dc->LineTo(x + 9, y + 22);
            dc->SelectObject(ob);
            break;
        }
        case MB_ICONEXCLAMATION: {
            gfx::Brush yellow(gfx::RGB(255, 255, 0));
            gfx::HBRUSH ob = dc->SelectObject(&yellow);
            POINT tri[3] = {{x + 16, y + 1}, {x + 31, y + 29}, {x + 1, y + 29}};
            dc->Polygon(tri, 3);
            dc->SetTextColor(gfx::RGB(0, 0, 0));
            // The triangle is narrow at the top, so the mark moves down: cutting 4 pixels off the
            // top shifts the centre from y + 16 to y + 18.
            tr.top += 4;
            dc->DrawText("!", &tr, gfx::DT_CENTER | gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX);
            dc->SelectObject(ob);
            break;
        }
        // Question and information share one white disc and differ only in the character drawn.
        default: {
            gfx::Brush white(gfx::RGB(255, 255, 255));
            gfx::HBRUSH ob = dc->SelectObject(&white);
            dc->Ellipse(x + 1, y + 1, x + 31, y + 31);
            dc->SetTextColor(gfx::RGB(0, 0, 255));
            dc->DrawText(icon == MB_ICONQUESTION ? "?" : "i", &tr,
                         gfx::DT_CENTER | gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX);
            dc->SelectObject(ob);
            break;
        }
    }
    dc->SelectObject(of);
    dc->SelectObject(op);
}

intptr_t BoxProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* st = reinterpret_cast<BoxState*>(GetWindowLongPtr(h, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowLongPtr(h, DWLP_USER, l);
            LRESULT def = SendMessage(h, DM_GETDEFID, 0, 0);
            // The focus goes to the default button, and returning 0 afterwards tells the dialog
            // manager to leave it there.
            if (HWND b = GetDlgItem(h, LOWORD(static_cast<uintptr_t>(def)))) SetFocus(b);
            return 0;
        }
        case WM_COMMAND: {
            int id = LOWORD(w);
            // Escape and the close box arrive as IDCANCEL even without a Cancel button. An OK-only
            // box then answers IDOK, while a Yes/No box swallows the command and stays open.
            if (id == IDCANCEL && st && !st->hasCancel) {
                if (st->escapeResult) EndDialog(h, st->escapeResult);
                return 1;
            }
            // The ids from IDOK to IDNO cover every button used here; the icon and text ids lie
            // outside, so their notifications end nothing.
            if (id >= IDOK && id <= IDNO) EndDialog(h, id);
            return 1;
        }
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            if (di && di->CtlID == kIconId && st) DrawIcon(di->hDC, st->type & MB_ICONMASK, di->rcItem);
            return 1;
        }
        default: return 0;
    }
}
}  // namespace

namespace {
// Atomic, so that beeps from several threads are all counted.
std::atomic<uint32_t> g_beeps{0};
}  // namespace

void MessageBeep(UINT type) {
    g_beeps.fetch_add(1);
    GetBackend()->Beep(type);
}

uint32_t MessageBeepCount() { return g_beeps.load(); }

// Returns 0 when called off the UI thread, when the dialog cannot be created, or when the loop
// ends with a negative result.
int MessageBox(HWND owner, const char* rawText, const char* rawCaption, UINT type) {
    // Paths in the text and the caption show as this machine names them.
    const std::string shownText = os::ShownText(rawText ? rawText : ""),
                      shownCaption = os::ShownText(rawCaption ? rawCaption : "");
    const char* text = shownText.c_str();
    // Null and empty captions differ: null becomes "Error" further down, while an empty one stays
    // empty.
    const char* caption = rawCaption ? shownCaption.c_str() : nullptr;
    EnsureUiThread();
    if (!OnUiThread()) return 0;
    // Nobody can answer (a headless run without a test script): no modal loop; the
    // text goes to the error stream and the box takes the answer that changes nothing.
    if (!CanInteract()) {
        std::fprintf(stderr, "%s%s%s\n", caption && *caption ? caption : "", caption && *caption ? ": " : "",
                     text ? text : "");
        return NeutralBoxAnswer(type);
    }
    std::vector<std::pair<int, const char*>> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
        case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}}; break;
        case MB_YESNOCANCEL: buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}; break;
        case MB_YESNO: buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}}; break;
        case MB_RETRYCANCEL: buttons = {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}; break;
        default: buttons = {{IDOK, "OK"}}; break;
    }
    // The default-button bits, shifted by 8, give a zero-based index: MB_DEFBUTTON2 (0x100) gives
    // 1. The cap keeps a third-button request on a two-button box at index 1.
    size_t defIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    BoxState st{type, false, 0};
    for (auto& b : buttons)
        if (b.first == IDCANCEL) st.hasCancel = true;
    // With a single button there is only one possible answer, so Escape may give it.
    if (!st.hasCancel && buttons.size() == 1) st.escapeResult = IDOK;

    // Layout in pixels from the text's size in the message font.
    gfx::Font font("MS Sans Serif", -11, gfx::FW_NORMAL);
    gfx::DC measure;
    measure.SelectObject(&font);
    std::string body = text ? text : "";
    // A line may take five eighths of the screen less 80 pixels: 560 on a 1024-pixel screen, and
    // never less than 200.
    int32_t maxText = std::max(200, GetSystemMetrics(SM_CXSCREEN) * 5 / 8 - 80);
    RECT tr{0, 0, maxText, 0};
    // DT_CALCRECT draws nothing; it wraps the text at maxText and writes the needed size back into
    // tr.
    measure.DrawText(body, &tr, gfx::DT_CALCRECT | gfx::DT_WORDBREAK | gfx::DT_EXPANDTABS | gfx::DT_NOPREFIX);
    // The minimums keep an empty text from collapsing the layout to nothing.
    int32_t textW = std::max<int32_t>(tr.right - tr.left, 1), textH = std::max<int32_t>(tr.bottom - tr.top, 13);
    bool icon = (type & MB_ICONMASK) != 0;
    const int32_t margin = 11, bw = 75, bh = 23, gap = 6;
    int32_t iconW = icon ? 32 + 14 : 0;
    int32_t top = margin;
    // Text shorter than the icon is centred beside it: 13 pixels of text start (32 - 13) / 2 = 9
    // below the margin, at 20.
    int32_t textY = top + (icon && textH < 32 ? (32 - textH) / 2 : 0);
    // The taller of text and icon decides: in that example the text ends at 33 and the icon at 43,
    // so the buttons start at 57.
    int32_t contentBottom = std::max(textY + textH, icon ? top + 32 : 0);
    int32_t buttonsW = static_cast<int32_t>(buttons.size()) * bw + static_cast<int32_t>(buttons.size() - 1) * gap;
    // Either the text row or the button row sets the width. Three buttons take 3 * 75 + 2 * 6 =
    // 237, so at least 259 with margins.
    int32_t clientW = std::max(margin + iconW + textW + margin + 8, buttonsW + 2 * margin);
    int32_t buttonY = contentBottom + 14;
    int32_t clientH = buttonY + bh + margin;

    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // The numbers below are already pixels and must not be scaled as dialog units.
    t.pixelUnits = true;
    t.cx = static_cast<int16_t>(clientW);
    t.cy = static_cast<int16_t>(clientH);
    t.caption = caption ? caption : "Error";
    if (icon) t.items.push_back(DialogItem{"Static", "", kIconId, SS_OWNERDRAW, static_cast<int16_t>(margin),
                                           static_cast<int16_t>(top), 32, 32});
    // SS_NOPREFIX matches the DT_NOPREFIX used for measuring, so an ampersand shows as itself. The
    // 8 extra pixels of width are the ones reserved in clientW.
    t.items.push_back(DialogItem{"Static", body, kTextId, SS_LEFT | SS_NOPREFIX, static_cast<int16_t>(margin + iconW),
                                 static_cast<int16_t>(textY), static_cast<int16_t>(textW + 8), static_cast<int16_t>(textH)});
    int32_t bx = (clientW - buttonsW) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        // WS_GROUP on the first button only makes the row one group for the arrow keys.
        uint32_t style = (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
        t.items.push_back(DialogItem{"Button", buttons[i].second, buttons[i].first, style,
                                     static_cast<int16_t>(bx + static_cast<int32_t>(i) * (bw + gap)),
                                     static_cast<int16_t>(buttonY), bw, bh});
    }
    // The dialog font of a message box is the message font itself.
    t.fontFace = "MS Sans Serif";
    t.pointSize = 8;
    RECT wr{0, 0, clientW, clientH};
    // The template takes the client size, but centring needs the outer size, so the frame and
    // caption are added here.
    AdjustWindowRectEx(&wr, t.style, false, WS_EX_DLGMODALFRAME);
    int32_t w = wr.right - wr.left, h = wr.bottom - wr.top;
    t.x = static_cast<int16_t>((GetSystemMetrics(SM_CXSCREEN) - w) / 2);
    t.y = static_cast<int16_t>((GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // Position is absolute: create without an owner offset, then attach the owner.
    HWND dlg = CreateDialogIndirectParam(t, nullptr, &BoxProc, reinterpret_cast<LPARAM>(&st));
    if (!dlg) return 0;
    // Marked before the loop starts, since creation was given no owner.
    if (WindowRec* r = Rec(dlg)) r->owner = root, r->modalDialog = true;
    SendMessage(dlg, DM_SETDEFID, static_cast<WPARAM>(buttons[defIndex].first), 0);
    intptr_t res = RunModalLoop(dlg, root);
    // The window may already have been destroyed while the loop ran, so it is checked first.
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return res < 0 ? 0 : static_cast<int>(res);
}

}  // namespace plat::win
