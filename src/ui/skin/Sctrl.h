// The skinned control framework: control records of the skinned windows (mixer,
// transport console, routing matrix, track heads), their tree, ids and lookup,
// values with change notification, link groups and selection, painting, mouse and
// keyboard, the window list and the mixer layout services.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/SkinBitmap.h"

struct ProjektInfo;
struct SampleInfo;
struct SctrlControl;
struct SctrlWindow;

// Kinds of control.
enum SctrlKind : int32_t {
    SK_IMAGE = 0, SK_BUTTON = 1, SK_FADER = 11, SK_HFADER = 12, SK_KNOB = 13, SK_SCROLLBAR = 20, SK_PEAKMETER = 30,
    SK_SURPAN = 35, SK_MASTEREQ = 36, SK_OWNERDRAWN = 40, SK_HOSTED = 41, SK_DRAGAREA = 50, SK_GROUP = 100,
    SK_SECTION = 101, SK_STRIP = 102, SK_TRACKSECTION = 103, SK_MIXERROOT = 1000, SK_WINDOWROOT = 1001
};

// Owner callbacks: (control, bound project, channel, column, value).
using SctrlCallback = void (*)(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);

// An object hosted by a kind-41 control; released through its destructor when owned.
struct SctrlHostedObject {
    virtual ~SctrlHostedObject() = default;
    plat::win::HWND hwnd = nullptr;
};

// One entry of a window's static table of control names.
struct SkinNameTable {
    int32_t groupId;
    int32_t columns;
    char sectionName[50];
    char tooltip[102];
    int32_t tooltipStringId;
    char shortLabel[44];
    char unit[12];
    int32_t commandId;
    void (*init)(SctrlControl* root);
};

class CBK_Edit;

// The fields a root control adds (kinds 1000 and 1001).
struct SctrlRootFields {
    plat::win::HWND hwnd = nullptr;
    pg::HDC dc = nullptr;
    pg::HDC faderDC = nullptr;
    int32_t winX = 0, winY = 0, clientWidth = 0, clientHeight = 0;
    int32_t drawImages = 1, drawDecorations = 1;
    int32_t partialRedraw = 0, fullRedraw = 0, painting = 0;
    int32_t backgroundMode = 0;  // 0 single, 1 tiled, 2 track section's image, 4 parts
    int32_t paintMode = 0;       // 0 normal, 1 suspended, 2 once more, 3 zoomed
    double zoomX = 1.0, zoomY = 1.0, savedZoomX = 1.0, savedZoomY = 1.0;
    uint32_t windowFlags = 0;
    uint32_t viewFlags = 0;
    int32_t armedLinkGroup = 0;
    int32_t selectedCount = 0;
    int32_t textColor = pg::RGB(150, 150, 150), inactiveTextColor = pg::RGB(90, 90, 90);
    int32_t fontNormal = 0, fontSmall = 1, fontLarge = 2, fontEdit = 3;
    SctrlControl* captured = nullptr;
    int32_t dragLinkGroup = 0;
    SctrlControl* focus = nullptr;
    SctrlControl* hover = nullptr;
    SctrlControl* edited = nullptr;
    plat::win::HWND editHwnd = nullptr;
    void* editObject = nullptr;  // the time-code edit of a time-position edit
    CBK_Edit* numericEdit = nullptr;  // the numeric edit of a numeric inline edit (style 0x40000)
    SkinBitmapStore* store = nullptr;
    int32_t visibleStrips = 0, firstVisible = 0, stripCount = 0;
    int32_t binding = 0;
    ProjektInfo* project = nullptr;
    int32_t placedMasters = 0;  // master strips placed so far (mixer)
};

struct SctrlControl {
    SctrlControl* next = nullptr;
    SctrlControl* prev = nullptr;
    int32_t kind = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;
    SctrlControl* parent = nullptr;
    int32_t relX = 0, relY = 0;
    SctrlControl* root = nullptr;
    uint32_t style = 0;
    uint32_t state = 0;
    char text[51] = {};
    char numberFormat[11] = {};
    int32_t textColor = -1;
    int32_t textX = 0, textY = 0, textRight = 0, textBottom = 0;
    int32_t fontIndex = -1;
    int32_t pressedLookSource = 0;
    int32_t cacheMode = 0;
    SkinBitmap* image[10] = {};
    pg::RECT source[10] = {};
    int32_t fillColor = -1, fillColor2 = -1, fillColorDefault = -1;
    int32_t stateValue = 0;
    int32_t groupId = 0, channel = 0xffff, column = 0;
    int32_t linkGroup = 0, linkFlags = 0;
    int32_t visualGroup = 0;
    SctrlCallback onChange = nullptr, onPress = nullptr, onRelease = nullptr, onRightClick = nullptr,
                  onRepeat = nullptr;
    double (*editStartValue)(SctrlControl*) = nullptr;
    void (*timeCommit)(SctrlControl*, int64_t) = nullptr;
    void (*editNotify)(SctrlControl*, const char*) = nullptr;
    // The text an edit of a text control starts with (else the control's own text).
    void (*editOffer)(SctrlControl*, char* out, size_t size) = nullptr;
    // Pixels the edit box of a text control stands wider than its usual margin.
    int32_t editExtraWidth = 0;
    void* user = nullptr;

    // Buttons (kind 1).
    int32_t pressState = 0;
    uint32_t buttonMode = 0;

    // Sliders (kinds 11, 12, 13).
    double value = 0, defaultValue = 0, defaultTolerance = 0.01, linkBase = 0, savedValue = 0, dragStart = 0,
           valueBeforeClick = 0, step = 0.01, messageStartValue = 0;
    // Whether savedValue holds a value put aside by Home or a double click.
    bool savedValueKept = false;
    uint32_t sliderFlags = 0;
    char valueText[52] = {};
    int32_t vbX = 0, vbY = 0, vbW = 0, vbH = 0;
    int32_t valueTextColor = -1, valueTextColorDefault = -1;
    SkinBitmap* valueBoxCache = nullptr;
    double ownerStep = 0, dragStartOwner = 0;
    int32_t lastX = 0, lastY = 0;
    double markerValue = -1;
    // A knob's film strip: the key of its image in the shared store (0 none), whose
    // frames, one below the other, stand for the values from 0 to 1.
    int32_t filmKey = 0;
    double (*toOwner)(SctrlControl*, double) = nullptr;
    double (*fromOwner)(SctrlControl*, double) = nullptr;
    void (*formatValue)(SctrlControl*, double, char* out52) = nullptr;
    double (*linkTransform)(SctrlControl*, double, int direction) = nullptr;
    int32_t geom[4] = {};  // fader: handle x, cache margin, handle height; hfader: handle width, handle y; knob: cx, cy, outer, inner
    int32_t anchor[2] = {-1, -1};
    int32_t pressY = 0;
    SkinBitmap* markerImage = nullptr;
    SkinBitmap* scaleImage = nullptr;
    pg::RECT inner{};  // bbox2 of horizontal faders and surround pads
    int32_t skipNextMove = 0;
    int32_t farDrag = 0;  // the last drag move lay more than 30 pixels beside the slider

    // Scroll bar (kind 20).
    int32_t clrScroll = pg::RGB(170, 170, 170), clrScrollSmall = pg::RGB(100, 100, 100), clrOutLight = -1,
            clrOutDark = -1;
    int32_t pageCode = 0;
    double thumbPos = 0;
    int32_t frames = 1;
    int32_t pressX = 0;

    // Peak meter (kind 30).
    double level = 0, peakHold = 0;
    int32_t lastLevel = 0, lastPeak = 0;
    uint32_t meterFlags = 0;

    // Surround pan display (kind 35) and master equalizer (36).
    double posX = 0.5, posY = 0.5;
    double points[32][2] = {};
    int32_t pointColor = pg::RGB(255, 50, 50), pointsColor = pg::RGB(0, 0, 255);
    int32_t curveColor = pg::RGB(255, 255, 100);

    // Owner-drawn (40) and hosted window (41).
    void (*paint)(SctrlControl*) = nullptr;
    SctrlHostedObject* hosted = nullptr;
    int32_t hostedOwned = 0;

    // Containers.
    SctrlControl* firstChild = nullptr;
    SctrlControl* lastChild = nullptr;
    int32_t childCount = 0;

    // Roots.
    SctrlRootFields* rf = nullptr;
};

// Style flags.
constexpr uint32_t SS_FRAME = 0x1, SS_RAISED = 0x2, SS_CENTER = 0x4, SS_SHADOW = 0x8, SS_SELECTED = 0x10,
                   SS_RIGHT = 0x20, SS_SMALLFONT = 0x40, SS_FULLREDRAW = 0x80, SS_NOFOCUS = 0x100,
                   SS_LARGEFONT = 0x400, SS_PARENTIMAGE = 0x800, SS_NORIGHTLINK = 0x1000, SS_INACTIVE = 0x2000,
                   SS_EDITABLE = 0x4000, SS_TIMEEDIT = 0x8000, SS_TIMELENGTH = 0x10000, SS_NUMEDIT = 0x40000,
                   SS_ACTIVE = 0x80000, SS_RELATIVEEDIT = 0x100000, SS_HOVER = 0x200000, SS_NOLINK = 0x400000;
// A backdrop: a control that the controls made after it stand on. The mouse passes
// through it to them (and to what lies beneath it), except while the layout is edited.
constexpr uint32_t SS_BACKDROP = 0x200;
// State flags.
constexpr uint32_t ST_ACTIVE = 0x1, ST_SHOWN = 0x2, ST_STALE = 0x8, ST_CAPTURED = 0x10, ST_TEXTOFF = 0x1000,
                   ST_KINDCHANGED = 0x2000, ST_ALTERNATIVE = 0x4000, ST_MOVED = 0x20000, ST_EXTERNAL = 0x40000,
                   ST_HOVER = 0x80000, ST_SNAPSHOT = 0x100000, ST_WARNING = 0x200000;
// Window flags of a root.
constexpr uint32_t WF_CAPTION = 0x1, WF_GLOBALDRAG = 0x2, WF_RESIZE = 0x4, WF_BUTTONREDRAW = 0x8,
                   WF_CACHE4 = 0x20, WF_NOIMAGES = 0x40, WF_NOFRAMES = 0x80, WF_NOPRESSFRAME = 0x100,
                   WF_CLOSING = 0x10000, WF_CHILD = 0x80000, WF_HOVER = 0x100000,
                   // A zoomable window: its wheel and page keys step sliders finely.
                   WF_FINEMODE = 0x200000,
                   // Skin switches of a window: it zooms with its size (the zoomable
                   // window class), and a frame is drawn around its base area.
                   WF_ZOOM = 0x400000, WF_BACKGROUNDFRAME = 0x800000;
// Slider flags beyond those the model initialises: in a fine-mode window a held step
// area steps once more after its first wait and then stops repeating.
constexpr uint32_t SLF_NOREPEAT = 0x80;
// View flags of a root.
constexpr uint32_t VF_AUXHIDDEN = 0x2, VF_FXHIDDEN = 0x4, VF_EDITMODE = 0x20, VF_VALUEBOX = 0x40,
                   VF_SELFRAMES = 0x100, VF_VBFRAME = 0x200, VF_HATCH = 0x400, VF_EQHIDDEN = 0x2000,
                   VF_INPUTHIDDEN = 0x4000, VF_AUX2HIDDEN = 0x8000, VF_FX2HIDDEN = 0x10000;
// Flags of SctrlSetControlValue.
constexpr uint32_t SV_CALLBACK = 0x1, SV_LINK = 0x2, SV_SELECTION = 0x4, SV_NOFEEDBACK = 0x8, SV_RELEASE = 0x10,
                   SV_TEXT = 0x20, SV_STEPUP = 0x100, SV_STEPDOWN = 0x200, SV_FINE = 0x400, SV_COARSE = 0x800,
                   SV_OWNERUNITS = 0x1000,
                   // A page step (the page keys): ten steps.
                   SV_PAGE = 0x2000;
// Mouse message codes of SctrlMouseEvent.
constexpr int32_t SM_MOVE = 512, SM_LDOWN = 513, SM_LUP = 514, SM_LDBL = 515, SM_RDOWN = 516, SM_RDBL = 518,
                  SM_STEPDOWN = 528, SM_STEPUP = 529, SM_REPEAT = 530;
constexpr uint32_t SK_SHIFT = 0x4, SK_CTRL = 0x8;

// Remote-control feedback after every change; the remote layer installs them
// (subsystem 23); empty, nothing is sent.
struct SctrlFeedbackHooks {
    void (*sendSlider)(SctrlControl* c, double value) = nullptr;
    void (*sendButton)(SctrlControl* c, int32_t state) = nullptr;
    void (*sendStrip)(SctrlControl* strip, int32_t channel) = nullptr;
    bool (*isActive)() = nullptr;
    bool (*isWanted)() = nullptr;
};
SctrlFeedbackHooks& GetSctrlFeedbackHooks();

// Services of the mixer and the arrangement view the framework calls; installed by
// the mixer (subsystem 13), the surround set-up (14) and the arrangement view (10).
struct SctrlOwnerHooks {
    ProjektInfo* (*getMixerProject)() = nullptr;
    ProjektInfo* (*getPlayProject)() = nullptr;
    // The program's main frame: skinned windows pass it the keys they do not handle
    // and activate it when they close.
    plat::win::HWND (*mainFrameWindow)() = nullptr;
    void (*registerMixerWindowEntry)() = nullptr;
    // The mixer's shut-down: its window entry and layout released (full: at the end).
    void (*exitMixer)(int32_t full) = nullptr;
    void (*buildTransportRoot)() = nullptr;
    void (*destroyTransportConsole)() = nullptr;
    bool (*isTransportConsoleOpen)() = nullptr;
    void (*toggleTransportConsole)() = nullptr;
    // The console's scrub section folded away when the transport options ask for it
    // (at start and when the transport skin is loaded again).
    void (*collapseTransportScrubByOption)() = nullptr;
    void (*rebuildMixerWindows)() = nullptr;
    void (*loadArrangementSkin)() = nullptr;
    void (*freeArrangementSkin)() = nullptr;
    void (*updateAllProjectWindows)() = nullptr;
    void (*drawMeter)(SctrlControl* meter, pg::HDC dc) = nullptr;
    // Dresses one strip again from the mixer skin for its row (stacked layout).
    void (*applyStripSkin)(ProjektInfo* pi, SctrlControl* strip, int32_t row) = nullptr;
    bool (*isSurroundTrack)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    int32_t (*speakerChannel)(ProjektInfo* pi, int32_t n) = nullptr;
    int32_t (*speakerIndex)(ProjektInfo* pi, int32_t speaker) = nullptr;
    void (*showValueText)(ProjektInfo* pi, const char* text) = nullptr;
    // The mouse over a skinned window (its key, client point) goes to the project's
    // tooltip window, which asks the window's help text; a press or release hides it.
    void (*relayTooltip)(int32_t key, int32_t x, int32_t y, bool hide) = nullptr;
    // A slider's value tip: the help text of the slider (with its value) shown at once
    // in the project's tooltip window, after a wheel step or while it is dragged.
    void (*showValueTooltip)(int32_t key, SctrlControl* slider) = nullptr;
    bool (*keyboardTakenByEdit)(bool open) = nullptr;
    // The time-code edit of inline time-position edits (CSmpteEdit): attached to the
    // edit window with the start position and its Init flags, fed the edit window's
    // keys, commands and characters (true: used), asked for the time, released.
    void* (*attachTimeEdit)(SctrlControl* c, plat::win::HWND edit, int64_t start, uint32_t initFlags) = nullptr;
    bool (*timeEditMessage)(void* timeEdit, uint32_t msg, uintptr_t w, intptr_t l) = nullptr;
    int64_t (*timeEditValue)(void* timeEdit) = nullptr;
    void (*releaseTimeEdit)(void* timeEdit) = nullptr;
    std::string (*getSkinName)(int32_t kind) = nullptr;
    void (*setSkinName)(int32_t kind, const std::string& name) = nullptr;
    // The project's keyboard shortcuts (key down, key up): 1 when the key was used, so
    // that the arrangement's keys work in a skinned window bound to the project.
    int (*projectKeyDown)(ProjektInfo* pi, uint32_t key, uint32_t flags) = nullptr;
    int (*projectKeyUp)(ProjektInfo* pi, uint32_t key, uint32_t flags) = nullptr;
};
SctrlOwnerHooks& GetSctrlOwnerHooks();

// ---- Creation and structure ----
SctrlControl* SctrlAllocControl(int32_t kind);
void SctrlInitControl(SctrlControl* c, int32_t kind, int32_t left, int32_t top, int32_t width, int32_t height);
// A root with its window fields (kinds 1000 and 1001), initialised at 0, 0.
SctrlControl* SctrlCreateRoot(int32_t kind, int32_t width, int32_t height);
SctrlControl* SctrlAddChild(SctrlControl* container, int32_t kind, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// Appends an existing control (a track's strip) to a container at a relative position.
void SctrlAttachChild(SctrlControl* container, SctrlControl* child, int32_t x, int32_t y);
void SctrlSetSize(SctrlControl* c, int32_t width, int32_t height);
void SctrlSetPosition(SctrlControl* c, int32_t left, int32_t top);
void SctrlSetText(SctrlControl* c, const char* text, int32_t x, int32_t y);
void SctrlUpdateText(SctrlControl* c, const char* text, int32_t length);
void SctrlSetIds(SctrlControl* c, int32_t groupId, int32_t channel, int32_t column);
void SctrlSetVisualGroup(SctrlControl* c, int32_t number);
void SctrlSetValueBox(SctrlControl* c, int32_t x, int32_t y, int32_t width, int32_t height);
void SctrlLoadImage(SctrlControl* c, int32_t slot, const char* file);
void SctrlLoadImages(SctrlControl* c, const char* f0, const char* f1, const char* f2);
void SctrlLoadMarkerImage(SctrlControl* c, const char* file);
void SctrlLoadScaleImage(SctrlControl* c, const char* file);
void SctrlChangeSliderKind(SctrlControl* c, int32_t kind);
void SctrlFreeControl(SctrlControl* c);
bool SctrlIsContainer(const SctrlControl* c);
bool SctrlIsSlider(const SctrlControl* c);
SctrlControl* SctrlAsButton(SctrlControl* c);
SctrlControl* SctrlAsSlider(SctrlControl* c);
SctrlControl* SctrlAsScrollbar(SctrlControl* c);
SctrlRootFields* SctrlRoot(const SctrlControl* c);
// The missing-image report ("Could not open %s!", once per framework start).
void SctrlMessage(const char* text, bool fatal);
void SctrlSetImageReport(bool on);
// The number of frames of the knobs' film strips.
void SctrlSetKnobFrameCount(int32_t frames);
int32_t SctrlKnobFrameCount();

// ---- Lookup and values ----
SctrlControl* SctrlFindControl(SctrlControl* tree, int32_t groupId, int32_t channel, int32_t column);
SctrlControl* SctrlFindByLinkGroup(SctrlControl* tree, int32_t linkGroup);
int32_t SctrlGetButtonState(SctrlControl* tree, int32_t groupId, int32_t channel, int32_t column);
void SctrlSetControlValue(SctrlControl* c, double value, uint32_t flags);
bool SctrlSetValueByIds(SctrlControl* tree, int32_t groupId, int32_t channel, int32_t column, int32_t linkGroup,
                        double value, SctrlControl* source, uint32_t flags);
double SctrlStepValue(SctrlControl* c, uint32_t flags);
void SctrlNotifyChange(SctrlControl* c, uint32_t flags);
void SctrlPropagateLink(SctrlControl* c, uint32_t flags);
void SctrlRefreshFeedback(SctrlControl* tree, int32_t all);
void SctrlSetLinkGroup(SctrlControl* c, int32_t group, int32_t flags);
void SctrlSelect(SctrlControl* c, bool on);
void SctrlSelectMatching(SctrlControl* tree, int32_t group, int32_t mode, int32_t chFrom, int32_t chTo,
                         int32_t colFrom, int32_t colTo);
void SctrlRebaseLinks(SctrlControl* tree, int32_t linkGroup, int32_t all);
void SctrlAssignLinkGroup(SctrlControl* tree, SctrlControl* templ, int32_t makeNew);
void SctrlMoveBy(SctrlControl* tree, int32_t dx, int32_t dy, int32_t show, int32_t visualGroup);
// The project callbacks receive (binding kind 1 own, 2 mixer project, 3 play project).
ProjektInfo* GetSctrlWindowProject(SctrlControl* root);
// Calls fn for every child of a container in walk order: the child list, then for a
// track section the strips of the bound project's tracks in track order (each with
// its sub-channel strips when asked). Stops when fn returns true; returns whether it did.
bool SctrlForEachChild(SctrlControl* c, bool subStrips, const std::function<bool(SctrlControl*)>& fn);
// Whether a modifier key is held now (Shift, Ctrl, Alt).
bool SctrlShiftHeld();
bool SctrlCtrlHeld();
bool SctrlAltHeld();
// Tests of the model without windows: the modifier keys as a mask (1 Shift, 2 Ctrl,
// 4 Alt), or -1 for the keyboard's state.
void SctrlSetModifierOverride(int mask);

// ---- Strips of tracks (the track's run-time record holds its strip) ----
SctrlControl* GetSampleMixerControls(SampleInfo* track, int32_t create);
void ReleaseSampleMixerControls(SampleInfo* track);
void SetSampleMixerControlsBuilt(SampleInfo* track, bool built);

// ---- Painting ----
void SctrlPaintControl(SctrlControl* c);
void SctrlInvalidateControl(SctrlControl* c);
void SctrlRedrawControl(SctrlControl* c);
void SctrlDrawFrame(SctrlControl* c, int32_t pen, int32_t valueBox);
void SctrlDraw3DFrame(SctrlControl* c, int32_t sunken);
void SctrlDrawText(SctrlControl* c, const pg::RECT* r);
void SctrlUpdateValueText(SctrlControl* c, uint32_t flags);
void SctrlDrawParentImage(SctrlControl* c, int32_t slot);
void SctrlDrawPressedLook(SctrlControl* c);
void SctrlDrawMeterBar(SctrlControl* meter, pg::HDC dc, int32_t incremental, int32_t solid);
int32_t RescaleFonts(double zoom);
// The framework's pens (16) and fonts (12); made by StartMixerFramework.
pg::HPEN SctrlPen(int32_t index);
pg::HFONT SctrlFont(int32_t index);
void SctrlSetKnobMarkColors(int32_t notDefault, int32_t atDefault);
// Largest fader drawn (for the owner's off-screen bitmap).
void SctrlLargestFader(int32_t* width, int32_t* height);

// ---- Mouse and keyboard ----
int32_t SctrlMouseEvent(SctrlControl* c, int32_t x, int32_t y, int32_t code, uint32_t keys);
bool SctrlHitTest(const SctrlControl* c, int32_t x, int32_t y);
void SctrlSetHover(SctrlControl* root, SctrlControl* c);
void SctrlSetFocusControl(SctrlControl* root, SctrlControl* c, uint32_t keys);
double SctrlAngleToValue(double dx, double dy, int32_t fullCircle);
int32_t SctrlKnobRotaryMode();
void SctrlSetKnobRotaryMode(bool rotary);
void SctrlWarpCursorToKnob(SctrlControl* knob);
SctrlControl* SctrlFindNeighbour(SctrlControl* root, SctrlControl* c, int32_t direction);
void SctrlBeginEdit(SctrlControl* c);
void SctrlEndEdit(SctrlControl* c, int32_t commit);
// The window lost the mouse (another window took it): the control holding it lets go.
void SctrlLoseMouse(SctrlControl* root);
bool RegisterMixerEditClass();
// The repeat code a handled press asked for (528, 529, 530), its first interval and the
// control that asked, or 0.
int32_t SctrlTakeRepeatRequest(int32_t* firstInterval, SctrlControl** target = nullptr);
// Keys of the skinned window procedure: true when used.
bool SctrlHandleKey(SctrlControl* root, uint32_t vk, bool shift, bool ctrl, bool alt);

// ---- Layout edit mode ----
extern uint32_t g_SctrlEditMask;
void SctrlShowLayoutStatus(SctrlControl* c, SctrlWindow* w);
std::string SctrlLayoutStatusText(SctrlControl* c, SctrlWindow* w);
void SctrlShowProperties(SctrlControl* c);
