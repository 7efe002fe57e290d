// Installs the elastic audio editor: the pitch analysis's progress, the advanced
// pitch shifter's editor and the object command that opens it, the change
// notifications that keep the editor current, the shared tooltip's questions,
// and the application services the editor's window uses.
#include "app/wiring/effects/ElasticWiring.h"

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/dialogs/NumberInput.h"
#include "app/shell/MainFrame.h"
#include "audio/play/PlayServices.h"
#include "engine/projects/ChangeNotify.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/PitchDetection.h"
#include "ui/widgets/ToolTip.h"
#include "ui/controls/ControlsGallery.h"
#include "mixer/MixerWindow.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/HoverTexts.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/objecteditor/ObjectEditor.h"

namespace pw = plat::win;

namespace {

// Runs a modal number dialog owned by the elastic editor's window, or without an owner when there
// is no editor. The value passed in is the dialog's starting number and must not be null.
bool ElasticAskNumber(double* value, const char* title, const std::string& prompt) {
    CDSP15* e = GetElasticEditor();
    CNumber dlg(e ? e->Handle() : nullptr);
    dlg.title = title;
    // The prompt string outlives the modal call, so this pointer stays valid for as long as the
    // dialog is shown.
    dlg.prompt = prompt.c_str();
    dlg.value = *value;
    // Leaving the dialog any other way than with OK returns here, before the write below, so the
    // caller's number stays as it was.
    if (dlg.DoModal() != pw::IDOK) return false;
    *value = dlg.value;
    return true;
}

// The shared tooltip asks the editor about the control under a point.
bool ElasticEditorHitTest(pw::HWND owner, int32_t x, int32_t y, CToolTip* tip) {
    if (!owner) return false;
    // The point is in the owner's client coordinates. Windows returns the owner itself when no
    // child lies there and null when the point is outside; both cases become id 0 below.
    pw::HWND under = pw::ChildWindowFromPoint(owner, pw::POINT{x, y});
    const int id = under && under != owner ? pw::GetDlgCtrlID(under) : 0;
    const char* text = ControlTooltipText(id);
    if (!text || !*text) return false;
    // The tip is optional: without one, or before it has a window, the result still tells whether
    // the control under the point has a text.
    if (tip && tip->Handle()) pw::SetWindowText(tip->Handle(), text);
    return true;
}

}  // namespace

void InstallElasticEditorHooks() {
    GetTempoWizardHooks().pitchProgress = PitchDetectionProgress;
    GetEffectHostHooks().OpenElasticEditor = [](CAudioEffect* effect) { OpenElasticEditor(effect); };
    GetObjectDocHooks().runObjectStretchEditor = RunObjectStretchEditor;

    // This is a reference to the shared hook table, so each assignment takes effect directly and
    // entries not named here keep their values.
    NotifyHooks& n = GetNotifyHooks();
    n.elasticEditorObjectChanged = [](PlayListEntry* o, int what) { ElasticEditorAlgorithmChanged(o, what); };
    n.elasticEditorFollowPosition = [](ProjektInfo* pi, int32_t position, int) { ElasticEditorSetPlayPosition(pi, position); };
    n.elasticEditorPlayback = [](int started) {
        if (started) ElasticEditorPlaybackStarted();
        else ElasticEditorPlaybackStopped();
    };
    n.elasticEditorProjectClosing = ElasticEditorProjectEvent;
    GetPlayServiceHooks().elasticEditorFollowPosition = ElasticEditorSetPlayPosition;
    // The project argument is dropped, so the editor is told of a range change whichever project
    // it came from.
    GetViewHooks().visibleRangeChanged = [](ProjektInfo*) { ElasticEditorFollowRange(); };
    GetViewHooks().rangeZoomedWithMouse = ElasticEditorShowRange;
    GetObjectEditorEndHooks().notifyElasticEditorObject = ElasticEditorObjectChanged;
    ToolTipOwnerHooks& t = GetToolTipOwnerHooks();
    t.editorOwns = IsElasticEditorWindow;
    t.editorHitTest = ElasticEditorHitTest;

    ElasticEditorServices& s = GetElasticEditorServices();
    s.mainFrame = []() -> pw::HWND { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; };
    s.mainClient = [] { return GetMainFrameClient(); };
    // Gives the window that stands for a project: null without a view or its window, otherwise the
    // view's frame or the view itself.
    s.projectWindow = [](ProjektInfo* pi) -> pw::HWND {
        auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
        pw::HWND w = view ? view->Handle() : nullptr;
        // The arrangement's frame window inside the main window.
        pw::HWND frame = w ? pw::GetParent(w) : nullptr;
        // A view placed directly in the main client area has that client as its parent. Returning
        // it would name the area shared by the project windows, so the view's own window is
        // returned instead, as it is for a view without a parent.
        return frame && frame != GetMainFrameClient() ? frame : w;
    };
    s.updateProjectWindow = [](ProjektInfo* pi) {
        auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
        // This only marks the whole client area, background included, for repainting; the drawing
        // follows with the window's next paint message.
        if (view && view->Handle()) pw::InvalidateRect(view->Handle(), nullptr, true);
    };
    s.askNumber = ElasticAskNumber;
    s.bitmapsFolder = [] { return GetBitmapsFolder(); };
    s.openHelp = [] { OpenProgramHelp(); };
    s.relayPanelMouse = [](int32_t x, int32_t y) {
        // Does nothing without a mixer project or when that project has no tooltip.
        if (ProjektInfo* m = GetMixerProject())
            if (CToolTip* tip = ProjectToolTip(m)) tip->RelayMouse(x, y, 0x20001, -1, -1, -1);
    };
    s.zoomProjectToRange = [](ProjektInfo* pi, int32_t a, int32_t b) { ZoomViewToRange(pi, a, b); };
    // Returns 0 only when the container's editor answers 2. A null object, an empty slot array, a
    // missing container and any other answer all give 1.
    s.runTempoPitchDialog = [](PlayListEntry* o, int32_t context) -> int32_t {
        // The object's tempo/pitch container (made when missing) opens its editor.
        EffectSlotArray* slots = o ? GetObjectEffectSlots(o, false) : nullptr;
        // Only the first slot is searched for the container, and the count is checked before that
        // slot is read.
        CAudioEffect* chain = slots && slots->es_Slots && slots->es_Count > 0 ? slots->es_Slots[0] : nullptr;
        CAudioEffect* container = chain ? chain->FindFirst(kTempoPitchContainerId, 0) : nullptr;
        if (!container) return 1;
        EditorRequest request{context, -1, 0, nullptr, -1};
        return container->OpenEditor(&request) == 2 ? 0 : 1;
    };
}
