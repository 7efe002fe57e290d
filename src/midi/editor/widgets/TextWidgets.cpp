// Menu button, text field, number field and static text widgets of the MIDI editor.
#include "midi/editor/widgets/TextWidgets.h"

#include <algorithm>
#include <cstdio>

#include "midi/editor/widgets/MidiEventText.h"

namespace pw = plat::win;

namespace {
bool TextWidgetClip(pg::RECT* out, const pg::RECT& a, const pg::RECT& b) {
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left < out->right && out->top < out->bottom;
}
// The rectangle moved into editor window coordinates by the parent form's origin.
pg::RECT TextWidgetInEditor(const CDrumControl* w, pg::RECT r) {
    // Only the direct parent's origin is added; a widget without a parent is taken to be in editor
    // coordinates already.
    if (w->parent) {
        const pg::RECT p = w->parent->GetRect();
        r.left += p.left, r.right += p.left, r.top += p.top, r.bottom += p.top;
    }
    return r;
}
// Shared hover answer: 1 claims the move and sets the hover cursor, 0 leaves the cursor as it was.
int TextWidgetHover(CDrumControl* w, bool inside) {
    if (!w->visible || !inside) return 0;
    w->cursor = kCursorHover;
    return 1;
}
}  // namespace

void DrawWidgetText(CDrumBitmap* target, const pg::RECT& r, const std::string& text, pg::COLORREF colour,
                    bool normalWeight) {
    if (!target || text.empty()) return;
    pg::HDC dc = target->dc();
    if (!dc) return;
    pg::HFONT f = pg::CreateFont(14, 0, 0, 0, normalWeight ? 400 : 600, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    pg::HFONT old = dc->SelectObject(f);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(colour);
    // The bitmap's DC outlives this call, so the previous alignment and font are kept and put back
    // after the text is out.
    const uint32_t align = dc->SetTextAlign(pg::TA_LEFT | pg::TA_TOP);
    dc->ExtTextOut(r.left, r.top, pg::ETO_CLIPPED, &r, text.data(), static_cast<int>(text.size()));
    dc->SetTextAlign(align);
    // The font has to be out of the DC before it is deleted, since GDI does not free a selected
    // object.
    dc->SelectObject(old);
    pg::DeleteObject(f);
}

// ---------------------------------------------------------------- KelButtonMenu

void KelButtonMenu::AddNumberItems(int from, int to) {
    // Both ends are included, and `from` above `to` adds nothing. Number n lands at index n -
    // from, so Value() returns the number only if the caller also sets firstValue to `from`: with
    // 1..16 and firstValue 1, index 4 reads as 5.
    for (int n = from; n <= to; ++n) {
        char t[16];
        std::snprintf(t, sizeof t, "%2d", n);
        AddItem(t, t, 0);
    }
}

// The three vectors grow together, so one index addresses the text, short text and flags of the
// same item. An empty short text falls back to the full one, because ShownText reads only
// shortTexts.
void KelButtonMenu::AddItem(const std::string& text, const std::string& shortText, int flags) {
    items.push_back(text);
    shortTexts.push_back(shortText.empty() ? text : shortText);
    itemFlags.push_back(flags);
}

// The index is stored unchecked; -1 or one past the end simply shows no text.
void KelButtonMenu::SetSelection(int index, bool notifyValue) {
    const bool changed = index != selection_;
    selection_ = index;
    // Custom text covers the selection, so a new index then changes nothing on view. The value
    // notification below is independent of this and goes out even for the same index.
    if (!customTextOn && changed) NotifyChanged();
    if (notifyValue) NotifyValue(id);
}

// Sends no notification itself, and leaves the selection in place for when the custom text is
// turned off.
void KelButtonMenu::SetCustomText(bool on, const std::string& text) {
    customTextOn = on;
    customText = text;
}

std::string KelButtonMenu::ShownText() const {
    // The order decides: drawText off hides even custom text, and custom text wins over the
    // selection.
    if (!drawText) return std::string();
    if (customTextOn) return customText;
    if (selection_ < 0 || selection_ >= static_cast<int>(shortTexts.size())) return std::string();
    return shortTexts[static_cast<size_t>(selection_)];
}

pg::POINT KelButtonMenu::PopupPoint() const {
    const pg::RECT r = TextWidgetInEditor(this, box_);
    return pg::POINT{r.left, r.bottom};
}

// A press inside is claimed even with no owner. Nothing is selected here; the choice comes back
// later through SetSelection.
int KelButtonMenu::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!visible || !Inside(x, y)) return 0;
    if (owner) owner->ShowWidgetMenu(this, PopupPoint());
    return 1;
}

int KelButtonMenu::OnMouseMove(uint32_t, int32_t x, int32_t y) { return TextWidgetHover(this, Inside(x, y)); }

void KelButtonMenu::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (!visible) return;
    CopyFrom(passive_, target, clip);
    const std::string t = ShownText();
    pg::RECT r;
    // The intersection only tells whether any text area needs drawing. The text itself is drawn
    // against the whole second rectangle, so a partial repaint does not shift its origin. Without
    // a clip the rectangle is tested against itself, which fails only when it is empty.
    if (t.empty() || !TextWidgetClip(&r, second_, clip ? *clip : second_)) return;
    DrawWidgetText(target, second_, t, textColour, normalWeight);
}

pw::HMENU BuildWidgetPopup(const KelButtonMenu& menu) {
    pw::HMENU popup = pw::CreatePopupMenu();
    for (size_t i = 0; i < menu.items.size(); ++i) {
        // itemFlags is a public vector, so an item beyond its end is treated as having no flags.
        const int f = i < menu.itemFlags.size() ? menu.itemFlags[i] : 0;
        pw::UINT flags = pw::MF_STRING;
        if (f & 2) flags |= pw::MF_MENUBREAK;
        if (!menu.customTextOn && static_cast<int>(i) == menu.Selection()) flags |= pw::MF_CHECKED;
        // The command id carries the item index, so id - 34600 gives it back. The range up to
        // 35399 has room for 800 items.
        pw::AppendMenu(popup, flags, kWidgetMenuFirstId + i, menu.items[i].c_str());
        // Separators take id 0 and no item number. Menu positions therefore drift from item
        // indexes after one, while command ids do not.
        if (f & 1) pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
    }
    return popup;
}

// Appends to what the menu already holds. In an empty menu controller n becomes item n + 3, so
// controller 7 is item 10.
void FillCurveSlotMenu(KelButtonMenu* menu) {
    menu->AddItem("Velocity");
    menu->AddItem("Pitchbend");
    menu->AddItem("Aftertouch", std::string(), 1);
    for (int n = 0; n < 128; ++n) {
        char t[64];
        std::snprintf(t, sizeof t, "%3d %s", n, ControllerName(n));
        // With the three named items the breaks give columns of 33, 33, 33 and 32 entries.
        menu->AddItem(t, std::string(), n == 30 || n == 63 || n == 96 ? 2 : 0);
    }
}

// ---------------------------------------------------------------- KelTextEdit

void KelTextEdit::SetText(const std::string& t, bool notifyValue) {
    text = t;
    if (notifyValue) NotifyValue(id);
    NotifyChanged();
}

// Grows only right and down, keeping the top-left corner: a box from 100 to 112 gets its bottom at
// 118.
pg::RECT KelTextEdit::EditRect() const {
    pg::RECT r = box_;
    r.bottom = std::max(r.bottom, r.top + 18);
    r.right = std::max(r.right, r.left + 40);
    return TextWidgetInEditor(this, r);
}

// Common to the single press here and the double click of DrumInfoNameEdit, which differ only in
// the event that calls it.
int KelTextEdit::OpenEditBox(int32_t x, int32_t y) {
    if (!visible || !Inside(x, y)) return 0;
    if (owner) owner->BeginTextEdit(this, EditRect());
    return 1;
}

int KelTextEdit::OnLButtonDown(uint32_t, int32_t x, int32_t y) { return OpenEditBox(x, y); }

int KelTextEdit::OnMouseMove(uint32_t, int32_t x, int32_t y) { return TextWidgetHover(this, Inside(x, y)); }

void KelTextEdit::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (!visible) return;
    // The background is copied before the text area is tested, as the clip may touch the box but
    // miss the text.
    CopyFrom(passive_, target, clip);
    pg::RECT r;
    if (!TextWidgetClip(&r, second_, clip ? *clip : second_)) return;
    DrawWidgetText(target, second_, text, textColour, normalWeight);
}

int CDeviceOutputMenu::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!visible || !Inside(x, y)) return 0;
    // The menu point is the box's right edge, 16 above its top, unlike the menu button's popup
    // below the box.
    const pg::RECT r = TextWidgetInEditor(this, box_);
    if (owner) owner->ShowOutputMenu(pg::POINT{r.right, r.top - 16});
    return 1;
}

int CDeviceOutputMenu::OnRButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!visible || !Inside(x, y)) return 0;
    if (owner) owner->OpenInstrumentEditor();
    return 1;
}

// ---------------------------------------------------------------- KelNumEdit

void KelNumEdit::SetValue(int v, bool notifyValue, bool hide) {
    hidden = hide;
    // std::clamp needs its low bound not above its high one. The inner max ensures that: minimum
    // 10 with maximum 5 yields 10. The value is updated even while the field is hidden.
    value_ = std::clamp(v, minimum, std::max(minimum, maximum));
    if (notifyValue) NotifyValue(id);
    NotifyChanged();
}

pg::RECT KelNumEdit::EditRect() const {
    pg::RECT r = box_;
    r.bottom = std::max(r.bottom, r.top + 18);
    r.right = std::max(r.right, r.left + 30);
    return TextWidgetInEditor(this, r);
}

// Editing needs a double click; the single press is merely claimed. Only `visible` is tested, so a
// field with `hidden` set still opens its edit box.
int KelNumEdit::OnLButtonDblClk(uint32_t, int32_t x, int32_t y) {
    if (!visible || !Inside(x, y)) return 0;
    if (owner) owner->BeginNumberEdit(this, EditRect());
    return 1;
}

int KelNumEdit::OnMouseMove(uint32_t, int32_t x, int32_t y) { return TextWidgetHover(this, Inside(x, y)); }

void KelNumEdit::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    // `hidden` suppresses the background as well as the number.
    if (!visible || hidden) return;
    CopyFrom(passive_, target, clip);
    pg::RECT r;
    if (!TextWidgetClip(&r, second_, clip ? *clip : second_)) return;
    char t[16];
    std::snprintf(t, sizeof t, "%2d", value_);
    DrawWidgetText(target, second_, t, textColour, normalWeight);
}
