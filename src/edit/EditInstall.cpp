// Object editing, project length and notifications as providers of lower layers' hooks.
#include "edit/EditInstall.h"

#include "audio/RenderFlow.h"
#include "edit/InsertWave.h"
#include "edit/MarkerLists.h"
#include "edit/ObjectGeometry.h"
#include "edit/ProjectLength.h"
#include "engine/ChangeNotify.h"
#include "engine/Projekt.h"
#include "engine/VipUndo.h"
#include "engine/WaveFile.h"
#include "storage/EdlImport.h"
#include "storage/LoadSave.h"
#include "storage/ProjectFile.h"
#include "ui/TrackCurveEditing.h"

namespace {
// The objects' source files of a loading project: hard-disk and RAM wave projects by
// their project-file header. Other kinds end the search for that entry.
ProjektInfo* OpenSourceByType(const std::string& path, int* wrong) {
    const int type = GetProjectFileTypeOf(path);
    if (type != FT_SRAP && type != FT_SHDP) {
        *wrong = 1;
        return nullptr;
    }
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return nullptr;
    ProjektInfo* p = LoadRiffProjekt(path, h, 0, nullptr, -1, -1, LF_LOADING | LF_NOUNDO);
    CloseWaveFile(h);
    return p;
}
}  // namespace

void InstallObjectEditing() {
    if (!GetLoadSaveHooks().openFileByType) GetLoadSaveHooks().openFileByType = OpenSourceByType;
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
}
