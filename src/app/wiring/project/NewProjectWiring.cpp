// Start-up of new projects (see NewProjectWiring.h).
#include "app/wiring/project/NewProjectWiring.h"

#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/commands/ProjectFileCommands.h"
#include "app/projects/BarDefinitions.h"
#include "app/projects/LinkProjects.h"
#include "app/projects/NewProject.h"
#include "app/projects/ProjectInformation.h"
#include "app/record/RecordDialog.h"
#include "app/shell/AppShell.h"
#include "engine/projects/TrackTemplates.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/commands/EditCommandHooks.h"

namespace {
// The edit dialog runner installed before: the commands not served here go on to it.
void (*g_editDialogBeforeNames)(ProjektInfo*, int32_t) = nullptr;

void RunNameDialogOrOn(ProjektInfo* pi, int32_t command) {
    if (command == 32911) {
        NameSelectedObjects(pi);
        return;
    }
    if (g_editDialogBeforeNames) g_editDialogBeforeNames(pi, command);
}
}  // namespace

void InstallNewProjectHooks() {
    GetFrameMenuHooks().newVirtualProject = [] { NewVirtualProject(0); };
    // A start-up script put there before (a test's) stays.
    if (!GetAppShellHooks().newProjectWithRecordWindow) GetAppShellHooks().newProjectWithRecordWindow = [] {
        // The start's project: four stereo tracks, with the record window open on it.
        // The template project comes first, so that the settings of Template.VIP apply.
        GetTemplateProject(1);
        if (ProjektInfo* pi = CreateDefaultProject(6, 0)) ShowRecordDialog(pi);
    };
    GetDocCommandHooks().checkBusLimit = [](ProjektInfo*, int32_t count, uint32_t kind) {
        return CheckBusLimit(count, kind);
    };
    GetObjectEditorEndHooks().runBarDefinitions = RunBarDefinitions;
    GetDocCommandHooks().showProjectInformation = [](ProjektInfo* pi, int32_t command) {
        ShowProjectInformation(pi, command, 0);
    };
    // The project dialogs (rename, remove unused samples, "2 Mono -> Stereo-Wave") and
    // the File menu's project commands.
    GetDocCommandHooks().projectDialog = RunProjectDialogCommand;
    GetDocCommandHooks().fileCommand = RunProjectFileCommand;
    EditCommandHooks& e = GetEditCommandHooks();
    if (e.runEditDialog != RunNameDialogOrOn) g_editDialogBeforeNames = e.runEditDialog;
    e.runEditDialog = RunNameDialogOrOn;
}
