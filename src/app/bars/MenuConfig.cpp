// The menu configuration: load and save per workspace, and the removal of hidden
// entries, empty pop-ups and pointless separators from menus.
#include "app/bars/MenuConfig.h"
#include "platform/os/files/Profile.h"

#include <cstdio>

#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/bars/Workspaces.h"
#include "app/bars/Shortcuts.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"

using namespace plat::win;

namespace {
// The one list behind this configuration. LoadMenuConfig refills it, SaveMenuConfig writes it out
// and IsMenuCommandShown searches it, while callers elsewhere change it in place through
// HiddenMenuCommands.
std::vector<int32_t> g_hidden;
constexpr UINT kDdpImport = 39756, kMidiPanic = 39722;

bool DdpToolPresent() {
    // The external DDP tool beside the program.
    return plat::os::FileExistsWin(plat::os::ProgramFolderWin() + "\\ddp.exe");
}
bool MidiDisabled() { return GetSettings().MidiDisable != 0; }
}  // namespace

std::vector<int32_t>& HiddenMenuCommands() { return g_hidden; }

std::string MenuConfigSection(int32_t workspace) {
    return workspace <= 0 ? std::string("MenuConfig") : "MenuConfig" + std::to_string(workspace);
}

int LoadMenuConfig(const std::string& file, int32_t workspace) {
    // Resolved before the section name is built, so that 0 selects the active workspace's section.
    // A negative id skips this step and ends in the plain "MenuConfig" section.
    if (workspace == 0) workspace = ActiveWorkspaceID;
    const std::string sec = MenuConfigSection(workspace);
    CQor4App& app = GetQor4App();
    // Cleared before anything is read: a file without the section or without a count leaves no
    // command hidden.
    g_hidden.clear();
    const int32_t count = app.GetProfileIntEx(sec.c_str(), "MenuConfigEntries", 0, file.c_str());
    // The count is bounded by the keys present; entries that are no command are skipped.
    for (int32_t i = 0; i < count && i < 65536; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "L%d", static_cast<int>(i));
        // INT32_MIN stands for a missing key, and the first gap ends the loop. With a count of 5
        // and only L0 to L2 present, three entries are read.
        const int32_t id = app.GetProfileIntEx(sec.c_str(), key, INT32_MIN, file.c_str());
        if (id == INT32_MIN) break;
        if (id > 0 && id < 65536) g_hidden.push_back(id);
    }
    return 1;
}

int SaveMenuConfig(const std::string& file, int32_t workspace) {
    if (workspace == 0) workspace = ActiveWorkspaceID;
    const std::string sec = MenuConfigSection(workspace);
    CQor4App& app = GetQor4App();
    plat::os::ProfileBatch pass;  // the file is replaced once
    // Only the count and the keys below it are written. Higher L keys left by a longer list stay
    // in the file, but loading stops at the count.
    app.WriteProfileIntEx(sec.c_str(), "MenuConfigEntries", static_cast<int32_t>(g_hidden.size()), file.c_str());
    for (size_t i = 0; i < g_hidden.size(); ++i)
        {
        char key[16];
        std::snprintf(key, sizeof key, "L%d", static_cast<int>(i));
        app.WriteProfileIntEx(sec.c_str(), key, g_hidden[i], file.c_str());
    }
    return static_cast<int>(g_hidden.size());
}

bool IsListableCommand(uint32_t command) { return command < 65536 && !(command == kDdpImport && !DdpToolPresent()); }

bool IsMenuCommandShown(int32_t command) {
    if (command == static_cast<int32_t>(kDdpImport) && !DdpToolPresent()) return false;
    // Ids of zero and below are not looked up and count as shown, whatever the list holds.
    if (command <= 0 || g_hidden.empty()) return true;
    for (int32_t h : g_hidden)
        if (h == command) return false;
    return true;
}

// Works in two passes: the first deletes hidden commands and emptied pop-ups depth first, the
// second tidies the separators that this leaves. The result 2 tells the caller to delete the whole
// menu, 1 to keep it.
int RemoveHiddenItemsRecursive(HMENU menu) {
    for (int i = 0; i < GetMenuItemCount(menu);) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            const int r = RemoveHiddenItemsRecursive(sub);
            if (r == 2 || GetMenuItemCount(sub) == 0) {
                // After a deletion the next item moves to position i, so the loop continues
                // without advancing; an increment would skip that item.
                DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
                continue;
            }
            ++i;
            continue;
        }
        const UINT id = GetMenuItemID(menu, i);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (!(state & MF_SEPARATOR)) {
            // Leaves the menu half processed, which does not matter because the caller deletes it
            // whole. RemoveHiddenMenuItems tests the top level itself, so there the menu bar is
            // kept.
            if (id == kMidiPanic && MidiDisabled()) return 2;
            if (!IsMenuCommandShown(static_cast<int32_t>(id))) {
                DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
                continue;
            }
        }
        ++i;
    }
    // Runs after the deletions because they can bring separators together. "sep, A, sep, sep, B,
    // sep" becomes "A, sep, B": the first, the last and the former of two neighbours go.
    for (int i = 0; i < GetMenuItemCount(menu);) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        const bool sep = (state & MF_SEPARATOR) && !GetSubMenu(menu, i);
        const int n = GetMenuItemCount(menu);
        bool nextSep = false;
        if (i + 1 < n) nextSep = (GetMenuState(menu, static_cast<UINT>(i + 1), MF_BYPOSITION) & MF_SEPARATOR) && !GetSubMenu(menu, i + 1);
        if (sep && (i == 0 || i == n - 1 || nextSep)) {
            DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
            continue;
        }
        ++i;
    }
    return 1;
}

int RemoveHiddenMenuItems(HMENU menu) {
    if (!menu) return 0;
    // The search is repeated from the start for each entry, since every deletion shifts positions.
    // The deletion goes to owner, the menu that directly holds the entry, which may be a nested
    // pop-up.
    if (!DdpToolPresent()) {
        HMENU owner = nullptr;
        int pos = -1;
        while (FindMenuCommand(menu, kDdpImport, &owner, &pos)) DeleteMenu(owner, static_cast<UINT>(pos), MF_BYPOSITION);
    }
    // A menu that itself holds the MIDI panic entry while MIDI is disabled keeps the
    // entries from there on and its separators.
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (!GetSubMenu(menu, i) && GetMenuItemID(menu, i) == kMidiPanic && MidiDisabled()) {
            // Only the items before the panic entry are filtered. Each deletion also lowers i, so
            // it stays on that entry: at position 5, one deletion makes it 4.
            for (int k = 0; k < i;) {
                if (HMENU sub = GetSubMenu(menu, k)) {
                    const int r = RemoveHiddenItemsRecursive(sub);
                    if (r == 2 || GetMenuItemCount(sub) == 0) {
                        DeleteMenu(menu, static_cast<UINT>(k), MF_BYPOSITION);
                        --i;
                        continue;
                    }
                } else if (!(GetMenuState(menu, static_cast<UINT>(k), MF_BYPOSITION) & MF_SEPARATOR) &&
                           !IsMenuCommandShown(static_cast<int32_t>(GetMenuItemID(menu, k)))) {
                    DeleteMenu(menu, static_cast<UINT>(k), MF_BYPOSITION);
                    --i;
                    continue;
                }
                ++k;
            }
            return 1;
        }
    return RemoveHiddenItemsRecursive(menu);
}

namespace {
// Puts the items of a fresh resource menu into an existing menu, which keeps its handle.
void RefillMenu(HMENU target, int resource) {
    HMENU fresh = plat::res::LoadMenuResource(resource);
    if (!target || !fresh) {
        if (fresh) DestroyMenu(fresh);
        return;
    }
    while (GetMenuItemCount(target) > 0) DeleteMenu(target, 0, MF_BYPOSITION);
    while (GetMenuItemCount(fresh) > 0) {
        const UINT state = GetMenuState(fresh, 0, MF_BYPOSITION);
        const std::string text = GetMenuString(fresh, 0, MF_BYPOSITION);
        if (HMENU sub = GetSubMenu(fresh, 0)) {
            // RemoveMenu only detaches the pop-up, which target then takes over. DeleteMenu would
            // destroy the pop-up together with its item, leaving target with a dead handle.
            RemoveMenu(fresh, 0, MF_BYPOSITION);
            AppendMenu(target, MF_POPUP | (state & (MF_GRAYED | MF_DISABLED)), reinterpret_cast<uintptr_t>(sub), text.c_str());
        } else {
            AppendMenu(target, state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR), GetMenuItemID(fresh, 0), text.c_str());
            DeleteMenu(fresh, 0, MF_BYPOSITION);
        }
    }
    DestroyMenu(fresh);
}
}  // namespace

// Brings back every entry that earlier filtering deleted, so a caller that wants hidden commands
// gone must run RemoveHiddenMenuItems afterwards.
void ReloadProjectMenus() {
    CMainFrame* f = GetMainFrame();
    if (!f) return;
    RefillMenu(f->DefaultMenu(), 179);
    RefillMenu(f->ProjectMenu(), 3);
    // The refilled items carry the resource's texts, so the shortcut names must be added again.
    // The comparisons below keep the attached menu from being processed twice.
    RefreshMenuShortcuts(GetMenu(f->Handle()));
    if (GetMenu(f->Handle()) != f->DefaultMenu()) RefreshMenuShortcuts(f->DefaultMenu());
    if (GetMenu(f->Handle()) != f->ProjectMenu()) RefreshMenuShortcuts(f->ProjectMenu());
}
