// The open object editor record, and keeping a combo box's selection on an
// enabled item (item data bit 0x10000000 marks an enabled item).
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

class CFadeObject;

// The open object editor, or null; only the editor's own code sets it.
CFadeObject* GetObjectEditor();
void SetObjectEditor(CFadeObject* editor);

constexpr uintptr_t kComboItemEnabled = 0x10000000;
// When the selected item is disabled, selects the first enabled item from start
// on (start below 0 or above the count: 0; no wrap). True when it selected one.
bool EnsureEnabledComboSelection(plat::win::HWND combo, int32_t start);
