// Start-up of the arrangement's mouse edits: the lock refusal and the stereo-on-mono
// hint go to the main frame's status bar, the object time to the time display's caption.
#include "app/wiring/edit/ObjectMouseWiring.h"

#include "app/shell/MainFrame.h"
#include "app/bars/TimeDisplay.h"
#include "app/manager/Manager.h"
#include "view/mouse/ObjectMouse.h"

void InstallObjectMouseHooks() {
    ObjectMouseHooks& h = GetObjectMouseHooks();
    h.setStatusText = [](const char* text) {
        if (CMainFrame* f = GetMainFrame()) f->SetStatusMessage(text, 0, 0);
    };
    h.showStereoConflict = [] {
        if (CMainFrame* f = GetMainFrame()) f->ShowMoveConflictHint();
    };
    h.showObjectTimeCaption = [](int on) {
        if (CTimeDisplay* t = GetTimeDisplay()) t->ShowTextInCaption(on != 0);
    };
    h.isPointOverManager = &IsPointOverManager;
    h.clearStereoConflict = [] {
        if (CMainFrame* f = GetMainFrame()) f->ClearMoveConflictHint();
    };
}
