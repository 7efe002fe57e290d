// Start-up of the object engine: fade curves and redraws from the view, the
// default fade presets from the crossfade settings.
#include "app/wiring/edit/ObjectOpsWiring.h"

#include <algorithm>
#include <cstring>

#include "DSP/convolution/SpectrumCacheRefs.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "edit/objects/StretchModes.h"
#include "edit/objects/ObjectOps.h"
#include "view/fades/FadeCurveFile.h"
#include "view/commands/EditCommandHooks.h"
#include "view/draw/ProjectDraw.h"

void InstallObjectOpsHooks() {
    // The editing commands read their option-table switches at each command.
    GetEditCommandHooks().optionValue = [](int32_t slot) { return GetOptionValue(slot); };
    ObjectOpsHooks& h = GetObjectOpsHooks();
    h.buildFadeCurve = [](PlayListEntry* o, int which) { BuildFadeCurve(o, which, nullptr); };
    // The builder empties and turns off a fade curve whose shape curve is off, so the
    // fade curves a preset without drawn curves gives new objects may wait until used.
    AllowPendingFadeCurves(true);
    h.drawProjectView = [](ProjektInfo* pi) { DrawProjectView(pi, nullptr, 0); };
    // Copies and deletions keep the room simulation's cached spectra counted per object.
    h.addSpectrumCacheRefs = [](ProjektInfo* pi, PlayListEntry* o) { AddObjectCacheRefs(pi, o); };
    h.releaseSpectrumCacheRefs = [](ProjektInfo* pi, PlayListEntry* o) { ReleaseObjectCacheRefs(pi, o); };
    h.setObjectStretch = [](ProjektInfo* pi, PlayListEntry* o, double factor, int flags) {
        SetObjectStretch(pi, o, static_cast<float>(factor), flags);
    };
    // The five default crossfades of the settings, as the crossfade editor keeps them.
    h.readFadePreset = [](int index, FadePreset* p) {
        const CrossFadeSettings& c = GetSettings().CrossFades[index];
        p->fp_InMs = c.cfs_InTime;
        p->fp_OutMs = c.cfs_OutTime;
        p->fp_InShape = c.cfs_InShape;
        p->fp_OutShape = c.cfs_OutShape;
        p->fp_InParameter = c.cfs_InRatio;
        p->fp_OutParameter = c.cfs_OutRatio;
        std::memset(p->fp_InName, 0, sizeof p->fp_InName);
        std::memset(p->fp_OutName, 0, sizeof p->fp_OutName);
        std::memcpy(p->fp_InName, c.cfs_InCurveFile.data(), std::min(c.cfs_InCurveFile.size(), sizeof p->fp_InName - 1));
        std::memcpy(p->fp_OutName, c.cfs_OutCurveFile.data(),
                    std::min(c.cfs_OutCurveFile.size(), sizeof p->fp_OutName - 1));
    };
}
