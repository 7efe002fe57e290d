// The library's combo box with its skinned drop button and drop menu.
#include "ui/controls/input/BK_ComboBox.h"

#include <algorithm>
#include <cstring>

#include "platform/win/controls/Controls.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Keeps a standard combo box as the store of items and selection and, when style bit 0x4 is set,
// puts a picture button and a popup menu in front of it. BuildSkin hides the combo box and creates
// the button, whose events come back through OnKey, OnReleased and OnMoved and lead to Step,
// OpenDropMenu or a reposition. A choice is written with CB_SETCURSEL, whose handler in WindowProc
// copies the text to the button; ReportSelection then tells the owner and the listeners. Without
// the bit the native list is used, and DrawItem paints its items if bit 0x1 is set.
constexpr UINT kWmCharToItem = 0x002F;
}

// DrawItem uses this font until SetFont replaces it. A positive lfHeight asks for the height of
// the character cell, not of the glyphs alone.
CBK_ComboBox::CBK_ComboBox() {
    LOGFONT lf{};
    std::strcpy(lf.lfFaceName, "Arial");
    lf.lfHeight = 14;
    lf.lfWeight = 700;
    font = new pg::Font(lf);
}

// The button goes before the pictures it was given, so it cannot outlive them. Members that were
// not created are null, for which delete does nothing.
CBK_ComboBox::~CBK_ComboBox() {
    delete dropButton;
    delete normalPicture;
    delete pressedPicture;
    delete dropMenu;
    delete font;
}

bool CBK_ComboBox::SubclassDlgItem(UINT id, HWND dialog) {
    HWND item = pw::GetDlgItem(dialog, static_cast<int>(id));
    if (!item) return false;
    // Text items drawn by the control itself.
    style |= 0x1;
    // CBS_HASSTRINGS makes the combo box keep the item texts, which ItemText relies on: without it
    // an owner-drawn combo box answers CB_GETLBTEXT with item data instead of a string.
    pw::SetWindowLongPtr(item, pw::GWL_STYLE,
                      static_cast<intptr_t>(pw::GetWindowLongPtr(item, pw::GWL_STYLE) | pw::CBS_OWNERDRAWFIXED |
                                           pw::CBS_HASSTRINGS));
    return Attach(item);
}

// Mask bits 0x1 and 0x2 say how to get the window; with both set, creation is the fallback when
// attaching fails. The other bits apply one group of fields apiece, and their order matters
// because BuildSkin creates the button and menu that later setters write to. Returns false when no
// window was obtained.
bool CBK_ComboBox::SetupFromSkin(HWND dialog, int id, const ComboBoxSetup* s) {
    if (!dialog || !s) return false;
    bool ok = false;
    if (s->mask & 0x1) ok = SubclassDlgItem(static_cast<UINT>(id), dialog);
    if (!ok && (s->mask & 0x2))
        ok = Create(0, pw::WC_COMBOBOX, "", s->windowStyle | pw::WS_CHILD | pw::WS_VISIBLE, s->windowRect.left,
                    s->windowRect.top, s->windowRect.Width(), s->windowRect.Height(), dialog, id) != nullptr;
    if (!ok) return false;
    if (s->mask & 0x4)
        pw::SetWindowPos(Handle(), nullptr, s->windowRect.left, s->windowRect.top, s->windowRect.Width(),
                         s->windowRect.Height(), pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    // BuildSkin hands the stored colours to the menu but not to the button, and the font to
    // neither, so colours and font are applied after it.
    if (s->mask & 0x8)
        BuildSkin(dialog, s->normal, s->pressed, s->sourceRect, s->arrowRect, s->buttonControlId, s->style,
                  s->pictureOptions, s->pictureExtra);
    // The menu colours come before the text colours because SetTextColors also passes
    // menuBackColor to the button.
    if (s->mask & 0x10) SetMenuBackColors(s->menuBackColor, s->menuSelectedBackColor);
    if (s->mask & 0x20) SetTextColors(s->textColor, s->selectedTextColor);
    if (s->mask & 0x40) SetFont(&s->font);
    if (dropButton) {
        if ((s->mask & 0x80) && s->hover) dropButton->SetHoverPicture(s->hover, &s->hoverRect);
        if (s->mask & 0x100)
            dropButton->SetFrame(s->frameMode, s->frameBorder.left, s->frameBorder.top, s->frameBorder.right,
                                 s->frameBorder.bottom, s->frameWidth, s->frameMarkX, s->frameMarkY, s->framePen,
                                 s->frameColor);
    }
    return true;
}

// Yields an empty string for an invalid index, where the length comes back negative, and for an
// item without text, which Step and OpenDropMenu treat as a separator. The reported length leaves
// out the terminator, hence the extra character that resize cuts off again.
std::string CBK_ComboBox::ItemText(int index) {
    const LRESULT len = pw::SendMessage(Handle(), pw::CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (len < 0) return {};
    std::string text(static_cast<size_t>(len) + 1, '\0');
    pw::SendMessage(Handle(), pw::CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

void CBK_ComboBox::BuildSkin(HWND ownerWnd, const CBK_DIB* normalSource, const CBK_DIB* pressedSource, RECT src,
                             RECT arrow, int buttonId, int newStyle, int pictureOptions, int pictureExtra) {
    // The style is replaced as a whole, even if the test below returns early, so a bit set before,
    // such as 0x1 from SubclassDlgItem, lasts only if newStyle holds it too.
    style = newStyle;
    owner = ownerWnd;
    if (!(style & 0x4) || !Handle() || !owner) return;
    delete dropButton;
    dropButton = nullptr;
    delete normalPicture;
    normalPicture = nullptr;
    delete pressedPicture;
    pressedPicture = nullptr;
    delete dropMenu;
    dropMenu = nullptr;

    // 1. The button's style follows the combo box.
    const uint32_t cs = pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE);
    uint32_t bs = 0x100;
    // Style and focus are read before step 3 hides and disables the combo box; read afterwards,
    // the button would be created hidden and disabled.
    for (uint32_t bit : {pw::WS_CHILD, pw::WS_VISIBLE, pw::WS_DISABLED, pw::WS_TABSTOP}) bs |= cs & bit;
    const bool transparent = (pw::GetWindowLongPtr(Handle(), pw::GWL_EXSTYLE) & pw::WS_EX_TRANSPARENT) != 0;
    const bool hadFocus = pw::GetFocus() == Handle();
    // 2. The text shown.
    const int sel = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCURSEL, 0, 0));
    std::string text;
    if (sel >= 0) text = ItemText(sel);
    else {
        char buf[512];
        pw::GetWindowText(Handle(), buf, sizeof buf);
        text = buf;
    }
    // 3. The combo box steps back; its place is the button's.
    pw::EnableWindow(Handle(), false);
    pw::ShowWindow(Handle(), pw::SW_HIDE);
    RECT r{};
    pw::GetWindowRect(Handle(), &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    pw::ScreenToClient(owner, &tl);
    pw::ScreenToClient(owner, &br);
    r = RECT{tl.x, tl.y, br.x, br.y};
    // 4. The two pictures: left cap, tiled body, arrow.
    const int width = r.Width(), height = src.Height();
    arrowWidth = arrow.Width();
    auto build = [&](const CBK_DIB* source) {
        // A missing source or a zero size gives an empty picture rather than null.
        auto* pic = new CBK_DIB;
        if (!source || source->IsEmpty() || width <= 0 || height <= 0) return pic;
        pic->Create(width, height, 24, 0);
        CBK_DIB cap, body, arr;
        RECT capRect{src.left, src.top, src.left + 6, src.bottom};
        RECT bodyRect{src.left + 6, src.top, src.left + 7, src.bottom};
        cap.CopyFrom(source, &capRect);
        body.CopyFrom(source, &bodyRect);
        arr.CopyFrom(source, &arrow);
        cap.PasteInto(pic, 0, 0);
        // The body is a one-pixel slice repeated between cap and arrow. With width 100 and an
        // arrow of 20, the cap fills columns 0 to 5, the slice 6 to 79, and the arrow starts at
        // 80.
        for (int x = 6; x < width - arrowWidth; ++x) body.PasteInto(pic, x, 0);
        arr.PasteInto(pic, width - arrowWidth, 0);
        return pic;
    };
    normalPicture = build(normalSource);
    pressedPicture = build(pressedSource);
    // 5. The drop button.
    buttonControlId = buttonId;
    dropButton = new CBK_UniButton;
    // The button has the combo box's width but the source picture's height.
    RECT br2{r.left, r.top, r.left + width, r.top + height};
    if (dropButton->Create("", bs, br2, owner, static_cast<UINT>(buttonId))) {
        if (transparent)
            pw::SetWindowLongPtr(dropButton->Handle(), pw::GWL_EXSTYLE,
                              static_cast<intptr_t>(pw::GetWindowLongPtr(dropButton->Handle(), pw::GWL_EXSTYLE) |
                                                   pw::WS_EX_TRANSPARENT));
        // Places the button right behind the combo box in the z-order, which is also the dialog's
        // tab order, so Tab reaches it where the combo box was.
        pw::SetWindowPos(dropButton->Handle(), Handle(), 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
        if (hadFocus) pw::SetFocus(dropButton->Handle());
    }
    // 6. Pictures, text and the text's room between cap and arrow.
    RECT whole{0, 0, width, height};
    dropButton->SetPictures(buttonId, normalPicture, pressedPicture, text.c_str(),
                            static_cast<uint32_t>(pictureOptions), nullptr, nullptr, nullptr, &whole, nullptr, nullptr,
                            static_cast<uint32_t>(pictureExtra));
    dropButton->SetTextOffset(6, 0, arrowWidth + 6, 0);
    // 7. An empty owner-drawn menu.
    dropMenu = new CBK_OwnerDrawMenu;
    dropMenu->LoadFromResource(0, true);
    dropMenu->SetColors(textColor, selectedTextColor);
    dropMenu->SetBackColors(menuBackColor, menuSelectedBackColor);
    // 8. Listen to the button; it carries the combo box's name.
    dropButton->AddListener(this);
    dropButton->SetName(Name());
}

// In skinned mode the button is the visible control; showing the combo box itself would bring back
// the window BuildSkin hid. Returns 0 when there is no button window.
int CBK_ComboBox::Show(int nCmdShow) {
    if (style & 0x4) return dropButton && dropButton->Handle() ? dropButton->ShowCtrl(nCmdShow) : 0;
    return pw::ShowWindow(Handle(), nCmdShow);
}

// Follows the same rule as Show: in skinned mode the combo box stays disabled and the button takes
// the state.
int CBK_ComboBox::Enable(bool enable) {
    if (style & 0x4) return dropButton && dropButton->Handle() ? pw::EnableWindow(dropButton->Handle(), enable) : 0;
    return pw::EnableWindow(Handle(), enable);
}

// The colours are stored before the style test so that a later BuildSkin can hand them to the
// menu.
void CBK_ComboBox::SetTextColors(COLORREF text, COLORREF selectedText) {
    textColor = text;
    selectedTextColor = selectedText;
    if (!(style & 0x4)) return;
    if (dropMenu) dropMenu->SetColors(text, selectedText);
    if (dropButton) dropButton->SetTextColorsEx(text, selectedText, selectedText, selectedText, menuBackColor, false);
}

void CBK_ComboBox::SetMenuBackColors(COLORREF back, COLORREF selectedBack) {
    menuBackColor = back;
    menuSelectedBackColor = selectedBack;
    if ((style & 0x4) && dropMenu) dropMenu->SetBackColors(back, selectedBack);
}

void CBK_ComboBox::SetFont(const LOGFONT* lf) {
    if (!lf) return;
    delete font;
    font = new pg::Font(*lf);
    if (!(style & 0x4)) return;
    if (dropMenu) dropMenu->SetFont(*lf);
    if (dropButton) {
        dropButton->SetFonts(*lf, 2);
        dropButton->SetFonts(*lf, 1);
    }
}

// An item counts as enabled if bit 0x10000000 is set in its item data, so whoever adds items must
// set it; an item with data 0 is disabled. Indexes outside the list, such as -1 for no selection,
// count as enabled.
int CBK_ComboBox::IsItemEnabled(int index) {
    const int count = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCOUNT, 0, 0));
    if (index < 0 || index >= count) return 1;
    const auto data = static_cast<uint32_t>(pw::SendMessage(Handle(), pw::CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    return (data & 0x10000000u) ? 1 : 0;
}

// CB_SETCURSEL sends no notification of its own, so CBN_SELCHANGE is sent by hand here. Style bit
// 0x8 suppresses that message, while the listeners are told in either case.
void CBK_ComboBox::ReportSelection() {
    const int id = pw::GetDlgCtrlID(Handle());
    if (!(style & 0x8) && owner)
        pw::SendMessage(owner, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint32_t>(id), pw::CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(Handle()));
    CBK_ControlEvent ev(Handle(), id);
    Fire<CBK_ComboBoxListener>([&](CBK_ComboBoxListener* l) { l->OnSelChanged(ev); });
}

// Moves the selection by step items, limited to the ends of the list, and reports it. From item 3
// of 8, a step of 10 down gives min(7, 13) = 7, and one up gives max(0, -7) = 0.
void CBK_ComboBox::Step(int direction, int step) {
    const int n = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCOUNT, 0, 0));
    if (n <= 0) return;
    int c = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCURSEL, 0, 0));
    // With nothing selected, the first key press selects item 0 whatever the direction, and this
    // is not reported.
    if (c < 0) {
        pw::SendMessage(Handle(), pw::CB_SETCURSEL, 0, 0);
        return;
    }
    if (direction > 0) {
        if (c >= n - 1) return;
        // Empty items are separators and are stepped over. If the list ends in one, the second
        // loop walks back to the nearest item with text.
        do c = std::min(n - 1, c + step);
        while (c < n - 1 && ItemText(c).empty());
        while (c > 0 && ItemText(c).empty()) --c;
    } else {
        if (c <= 0) return;
        do c = std::max(0, c - step);
        while (c > 0 && ItemText(c).empty());
        while (c < n - 1 && ItemText(c).empty()) ++c;
    }
    pw::SendMessage(Handle(), pw::CB_SETCURSEL, static_cast<WPARAM>(c), 0);
    ReportSelection();
}

bool CBK_ComboBox::OnKey(CBK_ControlEvent&, const pw::MSG* msg) {
    if (!msg) return false;
    if (msg->message == pw::WM_KEYDOWN) {
        switch (msg->wParam) {
            case pw::VK_PRIOR: Step(-1, 10); return true;
            case pw::VK_NEXT: Step(1, 10); return true;
            case pw::VK_UP: Step(-1, 1); return true;
            case pw::VK_DOWN: Step(1, 1); return true;
            default: return false;
        }
    }
    // Alt with an arrow key arrives as WM_SYSKEYDOWN and opens the menu instead of stepping.
    if (msg->message == pw::WM_SYSKEYDOWN && (msg->wParam == pw::VK_UP || msg->wParam == pw::VK_DOWN)) {
        OpenDropMenu();
        return true;
    }
    return false;
}

void CBK_ComboBox::OnReleased(CBK_ControlEvent&, UINT, const POINT*) { OpenDropMenu(); }

// Keeps the button at the combo box's position less the frame margins: with the combo box at x =
// 20 and a left margin of 3, it belongs at 17. Returns true if it had to be moved.
bool CBK_ComboBox::OnMoved(CBK_ControlEvent&, int x, int y) {
    if (!(style & 0x4) || !dropButton) return false;
    pw::WINDOWPLACEMENT wp{};
    pw::GetWindowPlacement(Handle(), &wp);
    int tx = wp.rcNormalPosition.left, ty = wp.rcNormalPosition.top;
    const RECT& m = dropButton->FrameMargins();
    tx -= m.left;
    ty -= m.top;
    // Stopping once the position is right keeps the move made below from setting off another one.
    if (tx == x && ty == y) return false;
    pw::SetWindowPos(dropButton->Handle(), nullptr, tx, ty, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    return true;
}

// Fills the menu from the combo box, runs it and empties it again, so the menu holds items just
// while it is open and the combo box stays the one source.
void CBK_ComboBox::OpenDropMenu() {
    if (!(style & 0x4) || !dropMenu || !dropButton || !owner) return;
    const int n = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const std::string text = ItemText(i);
        // Command ids are index + 1, because TrackPopupMenu returns 0 when the menu is closed
        // without a choice.
        if (text.empty()) dropMenu->AppendItem(pw::MF_SEPARATOR, 0, "");
        else dropMenu->AppendItem(IsItemEnabled(i) ? 0 : pw::MF_GRAYED, static_cast<UINT>(i + 1), text.c_str());
    }
    dropButton->SetFacePage(1);
    const int c = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCURSEL, 0, 0));
    RECT r{};
    pw::GetWindowRect(dropButton->Handle(), &r);
    const int pictureWidth = normalPicture ? normalPicture->Width() : r.Width();
    const bool hilite = (style & 0x10) && c >= 0;
    if (hilite) pw::HiliteMenuItem(owner, dropMenu->Handle(), static_cast<UINT>(c + 1), pw::MF_BYCOMMAND | pw::MF_HILITE);
    // With right alignment the x given is the menu's right edge, here the left edge of the arrow:
    // a button at 100 with a picture 150 wide and an arrow of 20 gives 230.
    const int cmd = pw::TrackPopupMenu(dropMenu->Handle(), pw::TPM_RETURNCMD | pw::TPM_NONOTIFY | pw::TPM_RIGHTALIGN,
                                       r.left + pictureWidth - arrowWidth, r.top, owner);
    if (hilite) pw::HiliteMenuItem(owner, dropMenu->Handle(), static_cast<UINT>(c + 1), pw::MF_BYCOMMAND | pw::MF_UNHILITE);
    // The menu runs its own message loop, during which the button's window can be destroyed, so
    // the handle is tested again.
    if (dropButton->Handle()) dropButton->SetFacePage(0);
    // Setting the old selection again makes WindowProc rewrite the button's text.
    if (cmd == 0) pw::SendMessage(Handle(), pw::CB_SETCURSEL, static_cast<WPARAM>(c), 0);
    else if (cmd >= 1 && cmd <= n && IsItemEnabled(cmd - 1)) {
        pw::SendMessage(Handle(), pw::CB_SETCURSEL, static_cast<WPARAM>(cmd - 1), 0);
        ReportSelection();
    }
    // Deletes from the end, since removing by position shifts the items behind it.
    for (int i = pw::GetMenuItemCount(dropMenu->Handle()) - 1; i >= 0; --i)
        pw::DeleteMenu(dropMenu->Handle(), static_cast<UINT>(i), pw::MF_BYPOSITION);
}

void CBK_ComboBox::DrawItem(const pw::DRAWITEMSTRUCT* di) {
    pg::HDC dc = di->hDC;
    if (!dc || !(style & 0x1)) return;
    const int index = static_cast<int>(di->itemID);
    std::string text;
    // An itemID of -1 means that no item is selected, so the window text is drawn instead.
    if (index < 0) {
        char buf[512];
        pw::GetWindowText(Handle(), buf, sizeof buf);
        text = buf;
    } else text = ItemText(index);
    COLORREF fg = pg::GetSysColor(pg::COLOR_WINDOWTEXT), bg = pg::GetSysColor(pg::COLOR_WINDOW);
    if (di->itemState & pw::ODS_SELECTED) {
        fg = pg::GetSysColor(pg::COLOR_HIGHLIGHTTEXT);
        bg = pg::GetSysColor(pg::COLOR_HIGHLIGHT);
    }
    // The disabled look comes after the selected one and overrides it, so a disabled item shows no
    // highlight.
    if (!IsItemEnabled(index) || !pw::IsWindowEnabled(Handle())) {
        fg = pg::RGB(128, 128, 128);
        bg = pg::GetSysColor(pg::COLOR_WINDOW);
    }
    dc->SetTextColor(fg);
    dc->SetBkColor(bg);
    pg::HFONT old = dc->SelectObject(font);
    // ETO_OPAQUE fills the whole item rectangle with the background colour, so no separate erase
    // is needed.
    dc->ExtTextOut(di->rcItem.left + 2, di->rcItem.top + 2, pg::ETO_OPAQUE, &di->rcItem, text.c_str(),
                   static_cast<int>(text.size()), nullptr);
    dc->SelectObject(old);
    if (di->itemState & pw::ODS_FOCUS) dc->DrawFocusRect(&di->rcItem);
}

LRESULT CBK_ComboBox::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case kReflectBase + pw::WM_COMMAND:
            if (pw::HIWORD(static_cast<uint32_t>(w)) == pw::CBN_SELENDOK) {
                char buf[512];
                pw::GetWindowText(Handle(), buf, sizeof buf);
                lastText = buf;
                controlId = pw::GetDlgCtrlID(Handle());
                // The search starts at the top, so of several items with the same text the first
                // decides whether the choice is enabled.
                const int found = static_cast<int>(
                    pw::SendMessage(Handle(), pw::CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(buf)));
                if (found >= 0 && IsItemEnabled(found)) {
                    // The message goes to the window's parent rather than to owner, which is set
                    // in BuildSkin alone.
                    if (!(style & 0x8))
                        pw::SendMessage(pw::GetParent(Handle()), kMsgComboSelConfirmed, static_cast<WPARAM>(controlId), 0);
                    CBK_ControlEvent ev(Handle(), controlId);
                    Fire<CBK_ComboBoxListener>([&](CBK_ComboBoxListener* li) { li->OnSelChanged(ev); });
                } else {
                    pw::SetWindowText(Handle(), lastText.c_str());
                }
                return 1;
            }
            return 0;
        case kReflectBase + pw::WM_DRAWITEM:
            DrawItem(reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l));
            return 1;
        case kWmCharToItem: {
            LRESULT r = Default(msg, w, l);
            // Typing a letter must not select a disabled item; -2 tells the list that the key was
            // dealt with and the selection stays.
            if (r >= 0 && !IsItemEnabled(static_cast<int>(r))) r = -2;
            return r;
        }
        case pw::WM_MOVE: {
            LRESULT r = Default(msg, w, l);
            // The button follows the hidden combo box, so moving the combo box moves the visible
            // control.
            if ((style & 0x4) && dropButton && dropButton->Handle()) {
                pw::WINDOWPLACEMENT wp{};
                pw::GetWindowPlacement(Handle(), &wp);
                pw::SetWindowPos(dropButton->Handle(), nullptr, wp.rcNormalPosition.left, wp.rcNormalPosition.top, 0, 0,
                                 pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
            }
            return r;
        }
        case pw::WM_SETTEXT:
            // In skinned mode the text goes to the button alone and does not reach the combo box.
            if ((style & 0x4) && dropButton) {
                dropButton->SetText(reinterpret_cast<const char*>(l));
                return 0;
            }
            return Default(msg, w, l);
        case pw::CB_SETCURSEL: {
            LRESULT r = Default(msg, w, l);
            if ((style & 0x4) && dropButton) {
                // The selection is read back after the default handling, so an index the combo box
                // refused clears the button's text instead of showing a wrong item.
                const int sel = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCURSEL, 0, 0));
                dropButton->SetText(sel >= 0 ? ItemText(sel).c_str() : "");
            }
            return r;
        }
        default: return Default(msg, w, l);
    }
}
