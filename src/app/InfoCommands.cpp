// Routing of the information, helper, visualisation and colour commands.
#include "app/InfoCommands.h"

#include "app/DiskHelpers.h"
#include "app/InfoDialogs.h"
#include "app/NumberInput.h"
#include "app/StartDialog.h"
#include "app/VisualisationCommands.h"

// Offers a shell command to six handlers in turn and stops at the first that returns true, so
// their order decides who gets an id that two would take; only the last two receive ui.
bool InfoShellCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui) {
    return NumberInputCommand(id, code) || MemorySurveyCommand(id, code) || InfoDialogCommand(id, code) ||
           StartDialogCommand(id, code) || VisualisationCommand(id, code, ui) || ColourCommand(id, code, ui);
}

void InstallInfoShellHooks() {
    InstallStartDialogHooks();
    InstallInfoDialogHooks();
    InstallColourCommandHooks();
}
