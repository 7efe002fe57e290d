// The open object editor record and the enabled-selection helper of combo boxes.
#include "app/dialogs/ComboSelection.h"

#include "platform/win/controls/Controls.h"

using namespace plat::win;

namespace {
CFadeObject* g_objectEditor = nullptr;

// An index outside the list counts as enabled, so no item data is requested for it.
bool ItemEnabled(HWND combo, int32_t index, int32_t count) {
    if (index < 0 || index >= count) return true;
    return (static_cast<uintptr_t>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)) & kComboItemEnabled) != 0;
}
}  // namespace

CFadeObject* GetObjectEditor() { return g_objectEditor; }
void SetObjectEditor(CFadeObject* editor) { g_objectEditor = editor; }

// False covers several cases: no valid window, no selection, a selection that is already enabled,
// or no enabled item from start on. The selection is unchanged in all of them.
bool EnsureEnabledComboSelection(HWND combo, int32_t start) {
    if (!combo || !IsWindow(combo)) return false;
    const int32_t current = static_cast<int32_t>(SendMessage(combo, CB_GETCURSEL, 0, 0));
    const int32_t count = static_cast<int32_t>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    if (current < 0 || current >= count) return false;
    if (ItemEnabled(combo, current, count)) return false;
    // A start equal to count is let through and finds nothing: with 5 items, 5 examines none while
    // 6 begins again at 0.
    if (start < 0 || start > count) start = 0;
    for (int32_t i = start; i < count; ++i)
        if (ItemEnabled(combo, i, count)) {
            SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return true;
        }
    return false;
}
