// Start-up of the equalizers.
#include "app/wiring/effects/EqualizerWiring.h"

#include "DSP/filters/EqDesign.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/DocTemplate.h"
#include "fxdialogs/WaveGenerator.h"
#include "view/arrangement/Qor4Doc.h"
#include "DSP/filters/EqProcessor.h"
#include "audio/kernels/EqFilters.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/MeterFeeds.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/memory/Pools.h"
#include "fxdialogs/GraphEq.h"
#include "fxdialogs/ParaEq.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace {

// The parametric EQ's preview kind and the graphic EQ's.
constexpr int32_t kParaEqPreview = 3, kGraphEqPreview = 5;
constexpr int32_t kParaEqEffect = 2, kGraphEqEffect = 3;

int ParaEqDialog(ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) { return RunParaEqDialog(pi); }
int GraphEqDialog(ProjektInfo* pi, ProjektInfo* wave, int32_t, int32_t) { return RunGraphEqDialog(pi, wave); }

// The project of the active document window, or none.
ProjektInfo* GeneratorSourceProject() {
    CQor4Doc* doc = ActiveProjectDocument();
    return doc ? doc->Project() : nullptr;
}

}  // namespace

void InstallEqualizerHooks() {
    // File > Waveform Generator... without a document, Tools > Waveform Generator... in one.
    GetFrameMenuHooks().waveformGenerator = [] { RunWaveformGenerator(GeneratorSourceProject()); };
    RegisterOfflineEffectType(kParaEqEffect, OfflineEffectType{ParaEqDialog, ProcessEqOffline});
    RegisterOfflineEffectType(kGraphEqEffect, OfflineEffectType{GraphEqDialog, ProcessEqOffline});
    RegisterPreviewFill(kParaEqPreview, EqPreviewBlock);
    RegisterPreviewFill(kGraphEqPreview, EqPreviewBlock);
    GetObjectSlotHooks().openObjectEq = OpenObjectParaEq;
    GetObjectReleaseHooks().releaseEqualizer = [](void* eq) { CloseParaEqFor(static_cast<const EqualizerBlock*>(eq)); };
    // A channel's pending design is installed by the render engine at the start of a block.
    SetDesignEqualizer([](TrackEqualizer* eq) { InstallChannelEqRecords(eq, nullptr); });
    // The equalizers of tracks, objects and the master feed the open parametric EQ's level bars.
    MeterFeed feed = GetMeterFeed();
    feed.shown = [](int display) {
        return (display == kMeterTrackEq || display == kMeterObjectEq || display == kMeterMasterEq) && EqMetersOn &&
               ModelessParaEqDialog() != nullptr;
    };
    feed.feed = [](int display, int code, const void* data, int32_t values) {
        if (display != kMeterTrackEq && display != kMeterObjectEq && display != kMeterMasterEq) return;
        FeedEqMeterLevel(code >= 80, data, values, (code & 1) == 0);
    };
    SetMeterFeed(feed);
}
