// Start-up of the crossfades: the first crossfade settings record behind the view's
// global crossfade, the crossfade editor's window placement.
#include "app/wiring/edit/CrossfadeWiring.h"

#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "view/fades/Crossfade.h"

// Connects the view's crossfade code to the program settings through four hooks. Reading and
// writing copy the same nine fields between GlobalCrossfade and the record at index 0, in opposite
// directions, so a field added to one must be added to the other. The placement hooks pass the
// window and its prefix on to the main frame's functions.
void InstallCrossfadeHooks() {
    CrossfadeHooks& h = GetCrossfadeHooks();
    h.readGlobalCrossfade = [](GlobalCrossfade* g) {
        const CrossFadeSettings& c = GetSettings().CrossFades[0];
        g->timeMs = c.cfs_InTime;
        g->outTimeMs = c.cfs_OutTime;
        g->inShape = c.cfs_InShape;
        g->outShape = c.cfs_OutShape;
        g->inFlags = c.cfs_InFlags;
        g->outFlags = c.cfs_OutFlags;
        g->flags = c.cfs_Flags;
        g->inRatio = c.cfs_InRatio;
        g->outRatio = c.cfs_OutRatio;
    };
    h.writeGlobalCrossfade = [](const GlobalCrossfade& g) {
        // The reference makes the assignments change the settings record itself; with a copy they
        // would be lost.
        CrossFadeSettings& c = GetSettings().CrossFades[0];
        c.cfs_InTime = g.timeMs;
        c.cfs_OutTime = g.outTimeMs;
        c.cfs_InShape = g.inShape;
        c.cfs_OutShape = g.outShape;
        c.cfs_InFlags = g.inFlags;
        c.cfs_OutFlags = g.outFlags;
        c.cfs_Flags = g.flags;
        c.cfs_InRatio = g.inRatio;
        c.cfs_OutRatio = g.outRatio;
    };
    h.saveWindowPlacement = [](plat::win::HWND hwnd, const char* prefix) { SaveWindowPlacement(hwnd, prefix); };
    h.restoreWindowPlacement = [](plat::win::HWND hwnd, const char* prefix) {
        RestoreWindowPlacement(hwnd, prefix, false, false);
    };
}
