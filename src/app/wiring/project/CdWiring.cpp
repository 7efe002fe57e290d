// Start-up of the CD layer: the CD commands of the document, the renumbering of CD
// markers that editing asks for, the CD times of the time display, the CD track
// import and its preview source, the CD-TEXT editor's entries and the range renderer.
#include "app/bars/TimeDisplay.h"
#include "app/cd/CdArrange.h"
#include "app/cd/CdCommands.h"
#include "app/cd/CursorMan.h"
#include "app/cd/CdBurn.h"
#include "app/cd/CdDrives.h"
#include "app/cd/CdTextEditor.h"
#include "app/cd/RangeRender.h"
#include "app/cd/TrackList.h"
#include "audio/play/PlaybackThread.h"
#include "app/manager/Manager.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "cd/CdMarkers.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/wave/OneTrackView.h"
#include "media/ChooseBitrate.h"
#include "media/ExportHooks.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/ViewState.h"

void InstallCdCommands() {
    GetDocCommandHooks().cdCommand = CdCommand;
    GetObjectEditHooks().renumberCdMarkers = RenumberCdMarkers;
    GetLoadSaveHooks().renumberCdMarkers = RenumberCdMarkers;
    GetViewHooks().openCdProject = OpenCdProject;
    GetViewHooks().finishCdTrackDrag = FinishCdTrackDrag;
    GetManagerHooks().runCursorManager = [](ProjektInfo* pi) { RunCursorManager(pi, 1); };
    GetFrameMenuHooks().importDdpFile = ImportDdpFileCommand;
    GetFrameMenuHooks().loadCdTracks = LoadAudioCdTracks;
    GetFrameMenuHooks().openTocProject = [] { OpenTocAsProject(); };
    RegisterPreviewFill(kCdPreviewKind, CDTrackPreviewBlock);
    GetFormatSettingsHooks().runCdTextEditor = [](ProjektInfo* pi, int page) { return RunCdTextEditor(pi, page) ? 1 : 0; };
    GetExportDialogHooks().infoTextEditor = RunCdTextEditorForMixerProject;
    GetOneTrackViewHooks().mixdownToFile = MixdownViewRange;
    TimeDisplayHooks& t = GetTimeDisplayHooks();
    t.cdStartPosition = [](ProjektInfo* pi) { return GetFirstCdTrackPosition(pi); };
    t.cdEndPosition = [](ProjektInfo* pi) { return GetCdEnd(pi); };
    t.cdTrackStart = [](ProjektInfo* pi, int32_t pos) { return CdTrackStartAt(pi, pos); };
    t.cdTrackEnd = [](ProjektInfo* pi, int32_t pos) { return NextCdTrackPosition(pi, pos, 1); };
}
