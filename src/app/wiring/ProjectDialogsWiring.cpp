// Start-up of the draw mode page, the colour setup and the draw-mode choice of new projects.
#include "app/wiring/ProjectDialogsWiring.h"

#include "app/commands/FrameMenuCommands.h"
#include "app/options/DrawModePage.h"
#include "app/shell/DocTemplate.h"
#include "edit/ChannelConvert.h"
#include "view/arrangement/DrawModes.h"
#include "view/arrangement/Qor4Doc.h"

namespace {
ProjektInfo* ActiveVirtualProject() {
    CQor4Doc* doc = ActiveProjectDocument();
    return doc ? doc->Project() : nullptr;
}
}  // namespace

void InstallProjectDialogHooks() {
    GetFrameMenuHooks().drawModeDefinition = [] { ShowDrawModePage(ActiveVirtualProject()); };
    GetChannelConvertHooks().setProjectDrawMode = SetProjectDrawMode;
}
