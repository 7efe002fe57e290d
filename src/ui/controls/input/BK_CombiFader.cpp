// The combined fader and the fader group.
#include "ui/controls/input/BK_CombiFader.h"

#include <algorithm>
#include <cstdio>

#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

// Items are normally dropped at WM_DESTROY already. RemoveAllItems leaves an empty list, so
// running it again here does nothing.
CBK_CombiFader::~CBK_CombiFader() { RemoveAllItems(); }

// The edits are siblings of the fader, looked up by control id on every call instead of being
// cached. The result is null for id 0, without a window, or when the control is not hooked as a
// CBK_Edit, so callers test it each time.
CBK_Edit* CBK_CombiFader::GetEdit(int editId) const {
    if (!editId || !Handle()) return nullptr;
    HWND parent = pw::GetParent(Handle());
    HWND e = parent ? pw::GetDlgItem(parent, editId) : nullptr;
    return e ? pw::FindWindowHook<CBK_Edit>(e) : nullptr;
}

int CBK_CombiFader::GetEditText(int editId, char* buffer, int size) const {
    CBK_Edit* e = GetEdit(editId);
    if (!buffer || !e) return 0;
    return pw::GetWindowText(e->Handle(), buffer, size);
}

// Adding an item does not select it. The edit's level is brought in line with its text, and the
// fader itself stays put until SelectItem makes the item current. The remembered position starts
// out equal to the reference.
bool CBK_CombiFader::AddItem(int editId, int minimum, int maximum, int reference, FaderLinkConverter converter) {
    CBK_Edit* e = GetEdit(editId);
    if (!e) return false;
    auto* item = new CombiFaderItem{editId, minimum, maximum, reference, reference, converter};
    items.push_back(item);
    e->SetLevel(static_cast<float>(GetPos()), static_cast<float>(maximum - minimum));
    UpdateLink(editId, 1);
    e->AddListener(this);
    return true;
}

int CBK_CombiFader::GetCurrentEditId() const {
    return currentIndex >= 0 && currentIndex < ItemCount() ? items[static_cast<size_t>(currentIndex)]->editId : 0;
}

CombiFaderItem* CBK_CombiFader::GetItem(int index) const {
    return index >= 0 && index < ItemCount() ? items[static_cast<size_t>(index)] : nullptr;
}

CombiFaderItem* CBK_CombiFader::FindItem(int editId, int* index) const {
    for (int i = 0; i < ItemCount(); ++i)
        if (items[static_cast<size_t>(i)]->editId == editId) {
            if (index) *index = i;
            return items[static_cast<size_t>(i)];
        }
    return nullptr;
}

// Makes the item of this edit current: the fader takes over its range and enabled state, then its
// position from the edit's text. An id that is 0 or already current changes nothing.
void CBK_CombiFader::SelectItem(int editId) {
    if (!editId || editId == GetCurrentEditId()) return;
    // The fader's remembered position still belongs to the outgoing item here, so it is stored
    // before the loop moves currentIndex and sets a new range.
    if (CombiFaderItem* cur = GetItem(currentIndex)) cur->remembered = GetRemembered();
    for (int i = 0; i < ItemCount(); ++i) {
        CombiFaderItem* it = items[static_cast<size_t>(i)];
        CBK_Edit* e = GetEdit(it->editId);
        if (!e) continue;
        if (it->editId == editId) {
            e->ShowFocusBorder(true);
            currentIndex = i;
            // Marks outside the item's range are not passed on. With range 0 to 100, reference 50
            // and remembered 120, only the reference goes to SetRange; if the reference is outside
            // too, the present position takes its place.
            const bool inRef = it->reference >= it->minimum && it->reference <= it->maximum;
            const bool inRem = it->remembered >= it->minimum && it->remembered <= it->maximum;
            if (inRef && inRem) SetRange(it->minimum, it->maximum, it->reference, it->remembered);
            else if (inRef) SetRange(it->minimum, it->maximum, it->reference);
            else SetRange(it->minimum, it->maximum, GetPos());
            const bool enabled = pw::IsWindowEnabled(e->Handle());
            Enable(enabled, true);
            pw::EnableWindow(Handle(), enabled);
        } else {
            e->ShowFocusBorder(false);
        }
    }
    // Fails when the wanted edit was not found in the loop, because currentIndex then still names
    // the old item.
    if (GetCurrentEditId() == editId) UpdateLink(editId, 1);
}

void CBK_CombiFader::EnableItem(int editId, bool enable) {
    int index = -1;
    CombiFaderItem* it = FindItem(editId, &index);
    CBK_Edit* e = it ? GetEdit(editId) : nullptr;
    if (!e) return;
    pw::EnableWindow(e->Handle(), enable);
    if (index == currentIndex) {
        Enable(enable, true);
        pw::EnableWindow(Handle(), enable);
    }
}

void CBK_CombiFader::SetDragCursors(short a, short b, short c) {
    for (CombiFaderItem* it : items)
        if (CBK_Edit* e = GetEdit(it->editId)) e->SetDragCursors(a, b, c);
}

// Each edit holds this fader as a listener, so it is detached before its item is deleted. The
// index of -1 makes GetCurrentEditId return 0 afterwards.
void CBK_CombiFader::RemoveAllItems() {
    for (int i = ItemCount() - 1; i >= 0; --i) {
        CombiFaderItem* it = items[static_cast<size_t>(i)];
        if (CBK_Edit* e = GetEdit(it->editId)) e->RemoveListener(this);
        delete it;
    }
    items.clear();
    currentIndex = -1;
}

// Carries a value between edit and fader: direction 1 goes from edit to fader, any other from
// fader to edit. The parent or the item's converter may answer the request; without an answer the
// two ranges are mapped linearly. Style bit 0x10000 turns linking off.
void CBK_CombiFader::UpdateLink(int editId, int direction) {
    if ((ExtStyle() & 0x10000) || linking) return;
    int index = -1;
    CombiFaderItem* it = FindItem(editId, &index);
    CBK_Edit* e = it ? GetEdit(editId) : nullptr;
    HWND parent = Handle() ? pw::GetParent(Handle()) : nullptr;
    if (!e || !parent) return;
    // An OnSetPos or OnEditText arriving before this is cleared returns at the check above, so the
    // two directions cannot feed each other.
    linking = 1;
    FaderLinkRequest req;
    req.faderId = pw::GetDlgCtrlID(Handle());
    req.direction = static_cast<int16_t>(direction);
    req.editId = editId;
    req.pos = GetPos();
    char text[512];
    pw::GetWindowText(e->Handle(), text, sizeof text);
    if (std::sscanf(text, "%f", &req.value) != 1) req.value = 0.0f;
    const WPARAM w = pw::MAKEWPARAM(static_cast<uint32_t>(req.faderId), 100);
    const LPARAM l = reinterpret_cast<LPARAM>(&req);
    // The request lives on the stack and its answer is read right after the call, so it has to be
    // filled in synchronously. The style bit takes precedence over a converter.
    if (ExtStyle() & 0x20000) pw::SendMessage(parent, kMsgFaderLink, w, l);
    else if (it->converter) it->converter(parent, kMsgFaderLink, w, l);
    const bool current = index == currentIndex;
    const float span = e->GetMaximum() - e->GetMinimum();
    if (direction == 1) {
        int position;
        if (req.handled) position = req.pos;
        else {
            // Item 0 to 200, edit 0 to 10, value 2.5: 200 * 2.5 / 10 gives position 50. Fractions
            // are cut off, and an edit with an empty range yields the minimum.
            position = it->minimum;
            if (span != 0)
                position += static_cast<int>((it->maximum - it->minimum) * (req.value - e->GetMinimum()) / span);
        }
        // An item may run backwards, and std::clamp needs its bounds in order. For 100 to 0 with
        // edit 0 to 10, value 12 gives -20, which becomes 0.
        position = std::clamp(position, std::min(it->minimum, it->maximum), std::max(it->minimum, it->maximum));
        if (position != GetPos() && current) SetPos(position, false, false);
        e->SetLevel(static_cast<float>(position - it->minimum), 0.0f);
    } else {
        float value;
        int position = GetPos();
        if (req.handled) {
            value = req.value;
            position = req.pos;
        } else {
            // The inverse mapping: position 50 in 0 to 200 with edit 0 to 10 gives 2.5.
            value = e->GetMinimum();
            if (it->maximum != it->minimum)
                value += static_cast<float>(static_cast<double>(position - it->minimum) * span / (it->maximum - it->minimum));
        }
        // The fader's position describes the current item only, so no other edit is written.
        if (current) {
            e->SetValue(value, nullptr, true);
            e->SetLevel(static_cast<float>(position - it->minimum), 0.0f);
        }
    }
    linking = 0;
}

void CBK_CombiFader::OnSetPos(int p) {
    CBK_Fader::OnSetPos(p);
    if (currentIndex >= 0) UpdateLink(GetCurrentEditId(), 0);
}

// Typing in an edit that is not current leaves the fader alone; its text is read when SelectItem
// picks it.
void CBK_CombiFader::OnEditText(CBK_ControlEvent& ev) {
    if (ev.controlId && ev.controlId == GetCurrentEditId()) UpdateLink(ev.controlId, 1);
}

void CBK_CombiFader::OnEditFocus(CBK_ControlEvent& ev) { SelectItem(ev.controlId); }

void CBK_CombiFader::OnEditEnable(CBK_ControlEvent& ev, bool enabled) { EnableItem(ev.controlId, enabled); }

LRESULT CBK_CombiFader::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_LBUTTONDOWN:
            if (CBK_Edit* e = GetEdit(GetCurrentEditId())) pw::SetFocus(e->Handle());
            return CBK_Fader::WindowProc(msg, w, l);
        case pw::WM_LBUTTONUP:
            if (CBK_Edit* e = GetEdit(GetCurrentEditId()); e && pw::GetFocus() == e->Handle()) {
                pw::SendMessage(e->Handle(), pw::EM_SETSEL, 0, static_cast<LPARAM>(-1));
                pw::SendMessage(e->Handle(), pw::EM_SCROLLCARET, 0, 0);
            }
            return CBK_Fader::WindowProc(msg, w, l);
        // Done before the base class handles the message, while Handle() can still lead to the
        // edits that need detaching.
        case pw::WM_DESTROY:
            RemoveAllItems();
            return CBK_Fader::WindowProc(msg, w, l);
        default: return CBK_Fader::WindowProc(msg, w, l);
    }
}

// ---- The group ----

CBK_CombiFaderGroup::~CBK_CombiFaderGroup() { RemoveAll(); }

HWND CBK_CombiFaderGroup::Parent() const {
    if (parentWindow) return parentWindow;
    return Handle() ? pw::GetParent(Handle()) : nullptr;
}

CBK_CombiFader* CBK_CombiFaderGroup::Member(int id) const {
    HWND parent = Parent();
    HWND f = (parent && id) ? pw::GetDlgItem(parent, id) : nullptr;
    return f ? pw::FindWindowHook<CBK_CombiFader>(f) : nullptr;
}

// Listens to the edits the fader has at this moment, so its items must be added before it joins
// the group.
bool CBK_CombiFaderGroup::AddFader(int faderId) {
    CBK_CombiFader* f = Member(faderId);
    if (!f) return false;
    faders.push_back(new int(faderId));
    for (int i = 0; i < f->ItemCount(); ++i)
        if (CBK_Edit* e = f->GetEdit(f->GetItem(i)->editId)) e->AddListener(this);
    return true;
}

// Order matters: the label at position n stands for item n of every fader.
bool CBK_CombiFaderGroup::AddLabel(int staticId) {
    HWND parent = Parent();
    HWND s = (parent && staticId) ? pw::GetDlgItem(parent, staticId) : nullptr;
    if (!s || !pw::FindWindowHook<CBK_Static>(s)) return false;
    labels.push_back(new int(staticId));
    return true;
}

void CBK_CombiFaderGroup::SetDragCursors(short a, short b, short c) {
    for (int* id : faders)
        if (CBK_CombiFader* f = Member(*id)) f->SetDragCursors(a, b, c);
}

void CBK_CombiFaderGroup::RemoveAll() {
    for (int k = static_cast<int>(faders.size()) - 1; k >= 0; --k) {
        int* id = faders[static_cast<size_t>(k)];
        if (CBK_CombiFader* f = Member(*id))
            for (int i = 0; i < f->ItemCount(); ++i)
                if (CBK_Edit* e = f->GetEdit(f->GetItem(i)->editId)) e->RemoveListener(this);
        delete id;
    }
    faders.clear();
    for (int* id : labels) delete id;
    labels.clear();
}

// Keeps the faders on the same item index. If one fader has edits 11 and 12 and another 21 and 22,
// focus on 22 gives index 1, selects 12 and 22, and switches the second label to its alternate
// look. Faders without that index keep their selection.
void CBK_CombiFaderGroup::OnEditFocus(CBK_ControlEvent& ev) {
    int index = -1;
    for (int* id : faders) {
        CBK_CombiFader* f = Member(*id);
        if (f && f->FindItem(ev.controlId, &index)) break;
        index = -1;
    }
    if (index < 0) return;
    for (int* id : faders)
        if (CBK_CombiFader* f = Member(*id))
            if (CombiFaderItem* it = f->GetItem(index)) f->SelectItem(it->editId);
    HWND parent = Parent();
    for (size_t i = 0; i < labels.size(); ++i) {
        HWND s = parent ? pw::GetDlgItem(parent, *labels[i]) : nullptr;
        CBK_Static* label = s ? pw::FindWindowHook<CBK_Static>(s) : nullptr;
        if (!label) break;
        label->UseAlternate(static_cast<int>(i) == index);
    }
}

LRESULT CBK_CombiFaderGroup::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == pw::WM_DESTROY) RemoveAll();
    return CBaseCtrl::WindowProc(msg, w, l);
}
