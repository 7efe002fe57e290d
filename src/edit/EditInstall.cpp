// Object editing, project length and notifications as providers of lower layers' hooks.
#include "edit/EditInstall.h"

#include "audio/render/RenderFlow.h"
#include "edit/wave/InsertWave.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ProjectLength.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "engine/files/WaveFile.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectFile.h"
#include "ui/tracks/TrackCurveEditing.h"

void InstallObjectEditing() {
    GetProjektHooks().notifyProjectEvent = NotifyProjectEventInt;
    GetLoadSaveHooks().notifyProjectEvent = NotifyProjectEventVoid;
    GetLoadSaveHooks().checkDuplicateMarker = CheckDuplicateMarker;
    GetUndoRestoreHooks().notifyRefresh = NotifyRefresh;
    // A new or imported object: source-file span and both nominal borders.
    GetInsertWaveHooks().updateObjectGeometry = [](ProjektInfo*, PlayListEntry* o) { UpdateObjectGeometry(o, 0x33, 0x20000); };
    GetEdlImportHooks().updateObjectGeometry = [](PlayListEntry* o) { UpdateObjectGeometry(o, 0x33, 0x20000); };
    GetInsertWaveHooks().resizeProject = [](ProjektInfo* pi, int32_t length) { ResizeProject(pi, length); };
    GetCurveViewHooks().resizeProject = [](ProjektInfo* pi, int32_t length) { ResizeProject(pi, length); };
    GetRenderFlowHooks().resizeProject = [](ProjektInfo* pi, int32_t length) { return ResizeProject(pi, length); };
    // The object engine: group numbers, default fade shapes, positions after growth,
    // and copies cut to their window.
    GetInsertWaveHooks().findFreeGroupId = [](ProjektInfo*) { return FindFreeGroupId(); };
    GetInsertWaveHooks().applyFadePresets = [](PlayListEntry* o) { ApplyDefaultFadePresets(o); };
    GetInsertWaveHooks().shiftPositions = [](ProjektInfo* pi, int32_t oldLength, int32_t newLength) {
        if (newLength > oldLength) ShiftPositions(pi, oldLength, oldLength, newLength, SHIFT_INSERT, 0.0, 0, 1);
    };
    GetObjectCopyHooks().fitCopyToWindow = &FitObjectToWindow;
}
