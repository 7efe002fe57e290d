// Start-up of the dynamics dialogs.
#include "app/wiring/effects/DynamicsWiring.h"

#include <algorithm>
#include <cmath>

#include "DSP/dynamics/Compr.h"
#include "DSP/dynamics/AdvancedDynamicsSync.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/restore/Declipper.h"
#include "app/offline/RealtimeEffectRoute.h"
#include "app/options/QualityOptions.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/MeterFeeds.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/dynamics/AdvancedDynamicsEditor.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DeclipDialog.h"
#include "fxdialogs/dynamics/DistortionDialog.h"
#include "fxdialogs/dynamics/DynamicsEditor.h"
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"
#include "fxdialogs/dynamics/StereoEnhancerEditor.h"
#include "app/commands/DocFileCommands.h"
#include "app/shell/MainFrame.h"
#include "platform/win/frame/Menu.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "mixer/effects/EffectSlots.h"

namespace {

// The meter feed installed before this one (the equalizers'), which keeps its displays.
MeterFeed g_previousFeed;

bool DynamicsShown(int display) {
    if (display == kMeterDynamics || display == kMeterDistortion) return DynamicsEditorOpen.load() != 0;
    return g_previousFeed.shown && g_previousFeed.shown(display);
}

// The realtime kernels' levels of a dynamics or distortion block go to the open dialog's meters.
void DynamicsFeed(int display, int code, const void* data, int32_t values) {
    if (display != kMeterDynamics && display != kMeterDistortion) {
        if (g_previousFeed.feed) g_previousFeed.feed(display, code, data, values);
        return;
    }
    float peak = 0.0f;
    if (code & 1) {
        const auto* v = static_cast<const int16_t*>(data);
        for (int32_t i = 0; i < values; ++i) peak = std::max(peak, std::fabs(v[i] / 32768.0f));
    } else {
        const auto* v = static_cast<const float*>(data);
        for (int32_t i = 0; i < values; ++i) peak = std::max(peak, std::fabs(v[i]));
    }
    const float db = peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f;
    (code >= 80 ? DynamicsOutputLevel : DynamicsInputLevel).store(db);
}

void DynamicsGainReduction(int display, float db, uint32_t flags) {
    if (display == kMeterDynamics) DynamicsReductionLevel.store(db);
    else if (g_previousFeed.gainReduction) g_previousFeed.gainReduction(display, db, flags);
}

// The declipper with the values the dialog left.
int ProcessDeclipOffline(ProjektInfo* target, ProjektInfo*, void*, int32_t, int32_t start, int32_t length, double,
                         int32_t run) {
    DeclipSettings s;
    s.minRun = DeclipParameters.Samples;
    s.levelDb = DeclipParameters.dB;
    s.steady = DeclipParameters.Smooth;
    s.adjustToFullScale = (DeclipParameters.Flags & 1) != 0;
    return DeclipWindow(target, run == RUN_IN_PLACE ? start : 0, length, s);
}

}  // namespace

void InstallDynamicsDialogs() {
    CompressorPreviewSettings = &CompressorSettings;
    DistortionPreviewSettings = &DistortionSettings;
    // Offline Effects > Dynamics (type 4), Distortion... (69) and Declipping... (10).
    RegisterOfflineEffectType(kDynamicsEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return RunCompressorDialog(pi);
                                                },
                                                ProcessDynamicsOffline});
    RegisterOfflineEffectType(kDistortionEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return RunDistortionDialog(pi);
                                                },
                                                ProcessDynamicsOffline});
    RegisterOfflineEffectType(kDeclipEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return RunDeclipDialog(pi, 1);
                                                },
                                                ProcessDeclipOffline});
    // "Dynamics..." and the other real-time effects applied offline go through their instance.
    RegisterOfflineEffectType(200, OfflineEffectType{nullptr, ProcessThroughEffectInstance});
    // The real-time dynamics effect's editor, and the options its "Ext. Options..." opens.
    GetDspEditorHooks().openDynamicsEditor = OpenDynamicsEditor;
    GetDspEditorHooks().prepareDynamicsEditor = PrepareDynamicsEditor;
    // The multiband stereo enhancer's editor (effect 235).
    GetDspEditorHooks().openEnhancerEditor = OpenEnhancerEditor;
    GetDspEditorHooks().prepareEnhancerEditor = PrepareEnhancerEditor;
    // The multiband dynamics' editor (effect 234), also reached from "Multi Band
    // Dynamics" through the editor of an effect instance (offline type 200, kind 37).
    GetDspEditorHooks().openMultibandEditor = OpenMultibandEditor;
    GetDspEditorHooks().prepareMultibandEditor = PrepareMultibandEditor;
    // The advanced dynamics' editor (effect 237): from the mixer, the object editor's
    // "Track Advanced Dynamics..." and the multiband editor's chain limiter.
    GetDspEditorHooks().openAdvancedDynamicsEditor = ShowAdvancedDynamicsEditor;
    GetDspEditorHooks().prepareAdvancedDynamicsEditor = PrepareAdvancedDynamicsEditor;
    PostLevelDotsChanged = [](void* window) {
        plat::win::PostMessage(static_cast<plat::win::HWND>(window), kMsgLevelDotsChanged, 0, 0);
    };
    GetObjectDocHooks().multiBandDynamics = [](ProjektInfo* pi) { ApplyOfflineEffect(pi, 200, 0, 37); };
    GetRealtimeEditorHooks().runDestructiveOptions = [](plat::win::HWND) { RunDestructEffectOptions(); };
    GetRealtimeEditorHooks().offerKeyToMainFrame = [](plat::win::MSG* m) {
        CMainFrame* f = GetMainFrame();
        if (!f || !f->Handle() || !f->Accelerators()) return false;
        return plat::win::TranslateAccelerator(f->Handle(), f->Accelerators(), m) != 0;
    };
    // Play / Stop of the two dialogs.
    RegisterPreviewFill(kDynamicsPreviewKind, PreviewDynamicsBuffer);
    RegisterPreviewFill(kDistortionPreviewKind, PreviewDistortionBuffer);
    // The realtime blocks' waveshaper tables.
    SetBuildDistortionTable(BuildDistortionTableForBlock);
    // The object editor's dynamics and distortion slots edit the object's block live.
    ObjectSlotHooks& os = GetObjectSlotHooks();
    os.runDynamicsDialog = [](ProjektInfo* pi, PlayListEntry* o, DynamicsBlock* block) {
        RunDynamicsBlockEditor(pi, block, 2, -1, [o](int32_t on) { SwitchObjectEffectSlot(o, kKindDynamics, on); });
    };
    os.runDistortionDialog = [](ProjektInfo* pi, PlayListEntry* o, DynamicsBlock* block) {
        RunDistortionBlockEditor(pi, block, 2, -1, [o](int32_t on) { SwitchObjectEffectSlot(o, kKindDistortion, on); });
    };
    MeterFeed feed = GetMeterFeed();
    if (feed.shown != DynamicsShown) {
        g_previousFeed = feed;
        feed.shown = DynamicsShown;
        feed.feed = DynamicsFeed;
        feed.gainReduction = DynamicsGainReduction;
        SetMeterFeed(feed);
    }
}
