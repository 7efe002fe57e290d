// The elastic audio editor's window (CDSP15, template 2194 with menu 734): the
// pitch-curve control with its top and bottom bars, the column of panels, the
// placement beside the arrangement window, the commands, keys, mouse modes and
// zoom slots, and the entry points the rest of the program calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "platform/win/frame/Menu.h"
#include "ui/widgets/CDIB.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

class CAudioEffect;
class CAdvPSSubDlgBasisClass;

constexpr int kElasticEditorTemplate = 2194, kElasticPanelTemplate = 737, kElasticEditorMenu = 734;
constexpr UINT kMsgEditorTooltip = 0x901A;

// Services of the application the editor uses; each may be left empty.
struct ElasticEditorServices {
    HWND (*mainFrame)() = nullptr;
    HWND (*mainClient)() = nullptr;
    // The window that shows the project's arrangement (the frame moved when docking).
    HWND (*projectWindow)(ProjektInfo* pi) = nullptr;
    void (*updateProjectWindow)(ProjektInfo* pi) = nullptr;
    // The number dialog: true on OK with *value replaced.
    bool (*askNumber)(double* value, const char* title, const std::string& prompt) = nullptr;
    // The folder of the skin and the editor's pictures (empty: the program's bitmaps folder).
    std::string (*bitmapsFolder)() = nullptr;
    // The object's tempo/pitch options dialog in a context (8: the advanced pitch
    // shifter's); 0 when it closed with OK.
    int32_t (*runTempoPitchDialog)(PlayListEntry* o, int32_t context) = nullptr;
    // The program's help (the Help button and menu entry).
    void (*openHelp)() = nullptr;
    // A mouse move over a panel, relayed to the tooltip of the project the mixer shows.
    void (*relayPanelMouse)(int32_t x, int32_t y) = nullptr;
    // The project's arrangement view shows the samples a .. b.
    void (*zoomProjectToRange)(ProjektInfo* pi, int32_t a, int32_t b) = nullptr;
};
// The folder the editor and its panels read their skin and pictures from.
std::string ElasticBitmapsFolder();
ElasticEditorServices& GetElasticEditorServices();

// The view switches and rectangles of section "AdvPitchShifter" of the settings.
struct ElasticEditorSettings {
    int32_t dockVip = 0, syncVip = 0, objectZoom = 1, showXGrid = 1, autoRefresh = 0;
    RECT editorRect{0, 0, 1, 1}, vipRect{0, 0, 1, 1};
};
ElasticEditorSettings& GetElasticEditorSettings();
void LoadElasticEditorSettings(const char* iniPath);
void SaveElasticEditorSettings(const char* iniPath);

struct ZoomSlot {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool stored = false;
};

class CDSP15 : public CBK_BeautyDialog {
public:
    explicit CDSP15(bool inheritedPlacement, HWND parent);
    ~CDSP15() override;

    ElasticEditor ed;
    PS_Freehand control;
    int32_t mode = 0;  // 0 relative, 1 direct
    int32_t leftMode = 0, rightMode = 7;
    int32_t playState = 3;
    bool solo = false;
    bool syncVip = false, objectZoom = true, dockVip = false, grid = true;
    RECT undockedRect{}, vipRect{};
    plat::win::WINDOWPLACEMENT vipPlacement{};
    bool placementCaptured = false, placementValid = false;
    ZoomSlot slots[10];
    POINT panelOrigin{0, 80}, layoutCursor{0, 80};
    int32_t panelWidth = 172, panelBottom = 0;
    float detectionPitch = 440.0f;
    int32_t scrollCounter = 0;
    float scrollDivisor = 1000.0f;
    int32_t minWidth = 180, minHeight = 300;
    int32_t margin = 4410;
    bool skinOk = false;
    bool trackListChanged = false;
    std::string missingText;
    // The undo copy the opening command made; Cancel takes back only that step.
    ProjektInfo* openingUndo = nullptr;
    CAdvPSSubDlgBasisClass* panels[4] = {};
    CBK_UniButton buttons[23];
    CBK_Static statics[8];
    CBK_ColorFrame frames[2];
    CDIB curveBackground, panelBackground, knobs;
    plat::gfx::HBRUSH panelBrush = nullptr, darkBrush = nullptr;
    plat::win::HMENU menu = nullptr;
    int32_t lastTooltipId = 0;
    HWND tooltip = nullptr;

    // Opening and the first load.
    void InitialLoad();
    void LayoutEditor();
    void LayoutPanels();
    void PlaceWindow(ProjektInfo* pi, int32_t how);
    void OpenPanel(int32_t kind);
    // The four panels: View, Edit VIP-object, Edit slice-object and Pitch.
    void OpenViewPanel() { OpenPanel(0); }
    void OpenObjectPanel() { OpenPanel(1); }
    void OpenSlicePanel() { OpenPanel(2); }
    void OpenPitchPanel() { OpenPanel(3); }
    void ClosePanel(int32_t kind);
    void RefreshPanelsExcept(int32_t kind);
    void UpdateEditorMenu();
    void UpdateEditorButtons();
    std::string GetEditorText(int id) const;

    // Commands and keys.
    bool RunCommand(int id, int code);
    bool HandleKey(const plat::win::MSG* msg);
    void SetMouseMode(bool right, int32_t index);
    void ScrollHorizontal(bool left, bool range);
    void StepCursor(bool left);
    void ZoomPreset(int32_t slot, bool horizontal, bool vertical);
    // Runs the pitch detection and shows the range it found.
    void RunDetection(int32_t flags);
    void StoreZoomPreset(int32_t slot);
    void ClampZoomPreset(int32_t slot, float low, float high, bool force);
    void ShowAllObjects(bool whole);
    void FollowVipRange();
    void ZoomVipToView();
    bool zoomingVip = false;  // the arrangement is being zoomed to the editor's range
    void ElasticEditorRefresh();
    void ChangeStandardPitch();
    void SwitchToDirect();
    void SwitchToRelative();
    void ResetAll();
    void ToggleBypass(bool down);
    void PlayObjects();
    void StopPlaying();
    void CloseAsOk();
    void CloseAsCancel();
    // Closes the editor of a project that is being closed: no undo step is made and
    // the project is not marked changed.
    void CloseForClosingProject();
    void ReportAllCurves();
    void StoreVerticalView();
    // Objects a solo play silenced (object flag 0x4000), heard again when it stops.
    std::vector<PlayListEntry*> soloSilenced;
    void ClearSoloFlags();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void PostNcDestroy() override;

private:
    void SkinControls(CBK_DialogSkin& skin);
    bool closing_ = false;
};

// The open editor, or null.
CDSP15* GetElasticEditor();
// The advanced pitch shifter's editor: opens the editor on the current project
// (a second opening closes the first and keeps the arrangement placement it
// captured). Returns 1.
int32_t OpenElasticEditor(CAudioEffect* effect);
// The object command "Rizadiz Idere": an undo copy of the project, the object's
// advanced pitch shifter fetched or made, its editor opened.
void RunObjectStretchEditor(ProjektInfo* pi, PlayListEntry* o);
// True when the window is the editor or one of its open panels.
bool IsElasticEditorWindow(HWND hwnd);
// The text of a control's tooltip in the editor ("" for none).
const char* ControlTooltipText(int id);

// Hooks of the change notifications; each does nothing without an editor.
void ElasticEditorPlaybackStarted();
void ElasticEditorPlaybackStopped();
void ElasticEditorSetPlayPosition(ProjektInfo* pi, int32_t position);
void ElasticEditorFollowRange();
void ElasticEditorShowRange(ProjektInfo* pi, int32_t start, int32_t end);
// The open editor loads the current project's selected objects and shows them.
void ElasticEditorInitialLoad();
void ElasticEditorObjectChanged(PlayListEntry* o);
void ElasticEditorProjectEvent(ProjektInfo* pi);
void ElasticEditorAlgorithmChanged(PlayListEntry* o, int32_t mode);
