// Start-up of the tempo wizard (see TempoWizardWiring.h).
#include "app/wiring/effects/TempoWizardWiring.h"

#include <memory>

#include "app/commands/FrameMenuCommands.h"
#include "app/dialogs/PleaseWait.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "fxdialogs/tempowizard/WizardActions.h"
#include "fxdialogs/tempowizard/WizardDialog.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "mixer/MixerWindow.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/EditCommandHooks.h"

namespace {

// The edit dialog runner installed before: the commands not served here go on to it.
void (*g_editDialogBeforeWizard)(ProjektInfo*, int32_t) = nullptr;
// Holds the wait window from showWait until closeWait; empty while none is shown.
std::unique_ptr<CPleaseWait> g_wizardWait;

// Takes 39871 for the wizard and hands any other number on unchanged; with no earlier runner
// saved, those commands do nothing.
void RunWizardOrOn(ProjektInfo* pi, int32_t command) {
    if (command == 39871) {
        RunTempoWizardCommand(pi);
        return;
    }
    if (g_editDialogBeforeWizard) g_editDialogBeforeWizard(pi, command);
}

}  // namespace

void InstallTempoWizardHooks() {
    InstallTempoWizard();
    // The path is read once, during this call, so the application must already know its settings
    // file.
    SetTempoWizardSettingsFile(GetQor4App().SettingsFilePath());
    TempoWizardAppHooks& h = GetTempoWizardAppHooks();
    h.saveWaveIfModified = SaveWaveProjectIfModified;
    h.redrawProject = [](ProjektInfo* pi) { UpdateProjectWindow(pi, 0); };
    // A second call without closeWait builds the new window first, then the assignment destroys
    // the old one.
    h.showWait = [](const char* text) { g_wizardWait = std::make_unique<CPleaseWait>(text); };
    h.closeWait = [] { g_wizardWait.reset(); };
    h.repaintAfterRun = [] {
        // Either window may be missing when a run ends, so each is tested before its repaint.
        if (GetMainFrame()) plat::win::InvalidateRect(GetMainFrame()->Handle(), nullptr, true);
        if (ProjektInfo* m = GetMixerProject()) UpdateProjectWindow(m, 0);
    };
    h.openHelp = [] { OpenProgramHelp(); };
    GetTempoWizardHooks().isDialogOpen = [] { return Wizard().wizard != nullptr; };
    EditCommandHooks& e = GetEditCommandHooks();
    // On a repeated install the runner is already RunWizardOrOn; saving it would make command
    // 39870, for example, call itself without end.
    if (e.runEditDialog != RunWizardOrOn) g_editDialogBeforeWizard = e.runEditDialog;
    e.runEditDialog = RunWizardOrOn;
}
