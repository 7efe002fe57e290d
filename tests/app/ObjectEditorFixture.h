// The song window with the object editor opened on its objects: the items of the
// editor's dialog, and a tear-down that closes an editor a test left open.
#pragma once

#include <cstdint>
#include <string>

#include "SongWindowFixture.h"
#include "platform/win/windows/Window.h"
#include "view/objecteditor/ObjectEditor.h"

struct ObjectEditorFixture : SongWindowFixture {
    void TearDown() override {
        if (GetOpenObjectEditor()) CloseObjectEditor(nullptr, 1);
        h.Pump();
        SongWindowFixture::TearDown();
    }
    CFadeObject* Editor() { return GetOpenObjectEditor(); }
    plat::win::HWND Item(int id) { return plat::win::GetDlgItem(Editor()->Handle(), id); }
    std::string ItemText(int id) { return plat::win::GetWindowString(Item(id)); }
    // A click on the item as the user makes it (the next one is no double click).
    void ClickItem(int id, uint32_t mods = plat::win::Harness::kNone) {
        ASSERT_NE(Item(id), nullptr) << id;
        h.Click(h.Centre(Item(id)), 0, mods);
        h.Pump();
        h.Advance(600);
    }
};
