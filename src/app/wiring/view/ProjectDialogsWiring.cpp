// Start-up of the draw mode page, the colour setup, the raw import format dialog and
// the draw-mode choice of new projects.
#include "app/video/VideoWindow.h"
#include "app/wiring/view/ProjectDialogsWiring.h"

#include "app/commands/FrameMenuCommands.h"
#include "app/commands/VisualisationCommands.h"
#include "app/dialogs/ImportFormat.h"
#include "app/settings/Settings.h"
#include "app/options/ColorSetup.h"
#include "app/options/DrawModePage.h"
#include "app/shell/DocTemplate.h"
#include "edit/destructive/ChannelConvert.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/DrawModes.h"
#include "view/arrangement/Qor4Doc.h"

namespace {
// Connects menu, colour, channel conversion and audio import hooks to the dialogs and functions
// that serve them. The draw mode page gets the active document's project, looked up at each call,
// or null without a document. The import hook unpacks one dialog result into the caller's choice
// structure.
ProjektInfo* ActiveVirtualProject() {
    CQor4Doc* doc = ActiveProjectDocument();
    return doc ? doc->Project() : nullptr;
}
}  // namespace

void InstallProjectDialogHooks() {
    InstallVideoHooks();
    GetFrameMenuHooks().drawModeDefinition = [] { ShowDrawModePage(ActiveVirtualProject()); };
    GetChannelConvertHooks().setProjectDrawMode = SetProjectDrawMode;
    GetColourCommandHooks().colourSetup = RunColorSetup;
    GetAudioFileHooks().askImportFormat = [](const char*, ImportFormatChoice* choice) {
        int32_t rate = 44100;
        const int32_t word = RunImportFormatDialog(&rate);
        // A negative result returns 0 before the choice is touched, so the caller's structure
        // keeps its old contents.
        if (word < 0) return 0;
        // The low 14 bits are the format and bits 14 and 15 the flags: 0x8002 gives format 2 and
        // flags 0x8000.
        choice->format = word & 0x3FFF;
        choice->flags = static_cast<uint32_t>(word) & 0xC000u;
        choice->rate = rate;
        choice->headerBytes = GetSettings().ImportFileOffset;
        return 1;
    };
}
