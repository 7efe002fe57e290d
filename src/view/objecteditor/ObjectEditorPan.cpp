// The object editor's pan stage: the mode buttons, the typed pan and width entries
// and the texts that show them in the object's pan mode.
#include <atomic>

#include "platform/win/dialogs/Dialog.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectPan.h"

namespace pw = plat::win;

// Carries an object's pan and width between its record and the editor's buttons, knobs and text
// fields. ShowPanState sets the controls from the object and ends in ShowPanTexts, while the two
// handlers take a mode click or a typed entry, change the object and restart the redraw timer. The
// texts last written are kept in shownPanText and shownWidthText, so that leaving an untouched
// field stores nothing. fieldUpdate is set while the code fills the fields and then gets its
// earlier value back, so a nested call does not clear it too early.
void CFadeObject::ShowPanTexts() {
    if (!object) return;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    FormatObjectPanDisplay(Handle(), object, nullptr, nullptr);
    fieldUpdate = keep;
    shownPanText = GetText(kPanEditId);
    shownWidthText = GetText(kWidthEditId);
}

void CFadeObject::ShowPanState() {
    PlayListEntry* o = object;
    if (!o) return;
    const int mode = ObjectPanMode(o);
    const int buttons[4] = {kBalanceButtonId, kMinus45ButtonId, kPanoramaButtonId, kTwoVolumesButtonId};
    for (int m = 0; m < 4; ++m)
        if (HWND b = Item(buttons[m])) pw::SendMessage(b, pw::BM_SETCHECK, m == mode ? 1 : 0, 0);
    if (HWND b = Item(kSwapButtonId)) pw::SendMessage(b, pw::BM_SETCHECK, (o->ple_Flags & kPanBitSwap) ? 1 : 0, 0);
    if (panKnob.Handle()) {
        panKnob.SetDefault(PanKnobDefault(o));
        panKnob.SetPos(PanKnobPosition(o));
    }
    if (widthKnob.Handle()) {
        widthKnob.SetDefault(WidthKnobDefault(o));
        widthKnob.SetPos(WidthKnobPosition(o));
    }
    ShowPanTexts();
}

void CFadeObject::OnPanModeButton(int id) {
    if (fieldUpdate || !object) return;
    const bool keep = fieldUpdate;
    fieldUpdate = true;
    // The mode is the button's distance from kBalanceButtonId, so the ids must follow the order
    // used in ShowPanState.
    const bool acted = SetObjectPanMode(Handle(), object, &panKnob, &widthKnob, id - kBalanceButtonId);
    fieldUpdate = keep;
    if (!acted) return;
    shownPanText = GetText(kPanEditId);
    shownWidthText = GetText(kWidthEditId);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnPanEntry(bool width) {
    if (!object) return;
    const std::string text = GetText(width ? kWidthEditId : kPanEditId);
    // The edit still shows what the editor wrote: the user changed nothing.
    if (text == (width ? shownWidthText : shownPanText)) return;
    const double x = ReadEntryNumber(text);
    if (width) StoreObjectWidth(object, static_cast<float>(ParseWidthEntry(object, x)));
    else StoreObjectPan(object, StoredPanValue(ParsePanEntry(object, x)));
    // Writes the texts again from the stored value and renews the remembered copies.
    ShowPanState();
    MarkObjectChanged();
    RestartRedrawTimer();
}
