// Start-up of the object editor: "&Object Editor..." (32973) toggles it, the
// change and undo notifications make it follow the objects, the main frame's
// message 1141 reopens it and its 30 ms timer ticks it; the settings keep the
// configured variant and the window placements.
#include "app/wiring/edit/ObjectEditorWiring.h"

#include "app/dialogs/FileDialogs.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/files/Path.h"
#include "view/commands/EditCommandHooks.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "view/arrangement/ViewState.h"

namespace {
// The dialog command hook of the project windows as it was before the editor took 32973.
void (*g_previousRunEditDialog)(ProjektInfo* pi, int32_t command) = nullptr;

void RunEditDialog(ProjektInfo* pi, int32_t command) {
    if (command == 32973) {
        OpenObjectEditor(pi, GetCurrentTrackIndex(pi), nullptr);
        return;
    }
    if (g_previousRunEditDialog) g_previousRunEditDialog(pi, command);
}

ProjektInfo* EditorProject() {
    CFadeObject* e = GetOpenObjectEditor();
    return e ? e->project : nullptr;
}
}  // namespace

void InstallObjectEditorHooks() {
    ObjectEditorHooks& h = GetObjectEditorHooks();
    h.mainFrame = []() -> HWND { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; };
    h.configuredVariant = []() { return &GetSettings().ObjectEditorID; };
    h.saveWindowPlacement = [](HWND w, const char* name) { SaveWindowPlacement(w, name); };
    h.restoreWindowPlacement = [](HWND w, const char* name) { RestoreWindowPlacement(w, name, false, false); };
    h.activateProjectView = [](ProjektInfo* pi) { ActivateProjekt(pi, 2); };
    h.chooseFadeCurveFile = [](std::string* path) {
        std::string folder = plat::os::ProgramFolderWin() + "fx-preset\\", name = "fade.crv";
        if (!SelectFile(20003, &folder, &name, 20004, 0, nullptr))
            return false;
        *path = LastSelectedPath();
        return !path->empty();
    };

    NotifyHooks& n = GetNotifyHooks();
    n.getObjectEditorObject = []() { return GetObjectEditorObject(); };
    n.refreshObjectEditorNavigation = []() { RefreshObjectEditorNavigation(); };
    n.setObjectEditorObject = [](ProjektInfo* pi, PlayListEntry* o, int flags) { SetObjectEditorObject(pi, o, flags); };
    n.closeObjectEditor = [](ProjektInfo* pi, int flags) { CloseObjectEditor(pi, flags); };

    // An undo or redo replaces the objects: the editor follows the restored object
    // without an undo copy of its own.
    UndoRestoreHooks& u = GetUndoRestoreHooks();
    u.objectEditorObjectId = []() -> int32_t {
        PlayListEntry* o = GetObjectEditorObject();
        return o ? o->ple_Id : 0;
    };
    u.setObjectEditorObject = [](PlayListEntry* o) {
        if (CFadeObject* e = GetOpenObjectEditor()) {
            if (o && o != e->object) e->object = nullptr;
            SetObjectEditorObject(e->project, o, 1);
        }
    };

    GetFrameMessageHooks().openObjectEditorFor = [](int mode, void* object) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        ReopenObjectEditor(pi, mode, static_cast<PlayListEntry*>(object));
    };

    EditCommandHooks& c = GetEditCommandHooks();
    c.setObjectEditorObject = [](PlayListEntry* o, int code) {
        if (!o) {
            SetObjectEditorObject(EditorProject(), GetObjectEditorObject(), 1);
            return;
        }
        SetObjectEditorObject(EditorProject(), o, code == 0 ? 0 : 1);
    };
    if (c.runEditDialog != RunEditDialog) {
        g_previousRunEditDialog = c.runEditDialog;
        c.runEditDialog = RunEditDialog;
    }

    GetMainTimerHooks().tickObjectEditor = []() { TickObjectEditor(); };

    // The document's object effect commands open the slot editors of the object.
    GetObjectDocHooks().editObjectEffectSlot = [](ProjektInfo* pi, SampleInfo*, PlayListEntry* o, int32_t kind) {
        int32_t track = 0;
        if (pi && o && FindObjectTrack(pi, o, &track)) EditObjectEffectSlot(pi, track, o, kind, 0);
    };
}

void StopObjectEditorHooks() { ReleaseObjectEditorState(); }
