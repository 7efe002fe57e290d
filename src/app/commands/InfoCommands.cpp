// Routing of the information, helper, visualisation and colour commands.
#include "app/commands/InfoCommands.h"

#include "app/shell/DiskHelpers.h"
#include "app/commands/ExternalProgram.h"
#include "app/settings/Settings.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/memory/GlobalInfo.h"
#include "app/dialogs/InfoDialogs.h"
#include "app/dialogs/NumberInput.h"
#include "app/shell/StartDialog.h"
#include "app/commands/VisualisationCommands.h"

namespace {
// "Tools > Start External Program..." of the current hard-disk wave project.
bool SendCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui) {
    // Offers a command to seven handlers in turn until one claims it, and installs the hooks of
    // the dialogs and colours at start-up.
    if (id != 33195) return false;
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    if (code == plat::win::CN_UPDATE_COMMAND_UI) {
        // The entry is enabled only with a current project, and the command tests for one again
        // before it sends.
        if (ui) ui->Enable(pi != nullptr);
        return true;
    }
    if (pi) SendToExternalProgram(pi, &GetSettings().ExternalProgramName1);
    return true;
}
}  // namespace

bool InfoShellCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui) {
    // The chain stops at the first handler that returns true, so for an id known to two of them
    // the earlier one wins.
    return SendCommand(id, code, ui) || NumberInputCommand(id, code) || MemorySurveyCommand(id, code) || InfoDialogCommand(id, code) ||
           StartDialogCommand(id, code) || VisualisationCommand(id, code, ui) || ColourCommand(id, code, ui);
}

void InstallInfoShellHooks() {
    InstallStartDialogHooks();
    InstallInfoDialogHooks();
    InstallColourCommandHooks();
    GetObjectEditHooks().clampRangesToProjectLength = [](ProjektInfo* pi) { ClampRangesToProjectLength(pi); };
}
