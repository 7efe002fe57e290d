// Start-up of the object editor's ending: a letter key pressed in the editor (not in
// an edit field) is first offered to the main frame's keyboard shortcuts.
#include "app/wiring/edit/ObjectEditorEndWiring.h"

#include "app/shell/MainFrame.h"
#include "platform/win/frame/Menu.h"
#include "view/objecteditor/ObjectEditor.h"

void InstallObjectEditorEndHooks() {
    GetObjectEditorEndHooks().offerKeyToMainFrame = [](plat::win::MSG* m) {
        CMainFrame* f = GetMainFrame();
        if (!f || !f->Handle() || !f->Accelerators()) return false;
        return plat::win::TranslateAccelerator(f->Handle(), f->Accelerators(), m) != 0;
    };
}
