// Layout from the skin, context loading, view state, painting and input routing of
// the MIDI editor's edit control.
#include "midi/editor/widgets/MidiEditControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "platform/res/Resources.h"
#include "engine/base/Messages.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/widgets/TextWidgets.h"
#include "midi/editor/widgets/MidiEventText.h"
#include "midi/editor/QuantizeGrid.h"
#include "ui/time/TimeFormat.h"
#include "engine/base/AppServices.h"
#include "midi/editor/MidiEditorPlayback.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/QuantOptionsDlg.h"
#include "platform/gfx/Image.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Menu.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;

namespace {
// Section of the skin INI that the readers below look in. An element's entries share its key as a
// prefix: quantBtn is described by quantBtn_bbox for its place, quantBtn_edges for the window
// edges it follows and quantBtn_listoffset for the list shift.
const char* const kEditSection = "MidiEditor";

// The track that holds the context's object (none without one).
SampleInfo* EditControlTrackOf(const MidiEditorSession* c) {
    // Finds the owning track by walking the object list of each track and comparing pointers, so
    // the cost grows with the project. The result is null without a session, project or object,
    // and also when the object is in none of the lists; callers have to test it.
    if (!c || !c->project || !c->object) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&c->project->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o == c->object) return t;
    return nullptr;
}
// The position in this array doubles as the state number: ReadColours uses it both to build keys
// such as listClr_sel or the file name vel_sel_map.bmp and as the offset into the palette. The
// order therefore has to agree with the kState constants that SetDefaults uses.
const char* const kEditStates[6] = {"unsel", "sel", "cur", "filtered", "muted_unsel", "muted_sel"};

// False means the skin has no such entry, and callers then leave the element out. Where a layout
// needs a value regardless, as for the screen size, the caller fills the rectangle with a default
// before calling.
bool ReadEditRect(const char* key, pg::RECT* r) { return ReadSurfaceRectWithOffset(kEditSection, key, r) != 0; }
// A flag is stored as a rectangle entry whose first number counts. A missing entry reads as 0, so
// a skin needs to list just the flags it turns on.
int32_t ReadEditFlag(const std::string& key) {
    pg::RECT r{0, 0, 0, 0};
    return ReadIniRect(GetSurfaceIniPath().c_str(), kEditSection, key.c_str(), &r) ? r.left : 0;
}
// The skin's colour of key, or fallback when the skin has none.
uint32_t ReadSkinColour(const std::string& key, uint32_t fallback) {
    pg::COLORREF c = fallback;
    return ReadSurfaceColor(kEditSection, key.c_str(), &c) ? c : fallback;
}
// The skin's colour and alpha of key; each keeps the value passed in when the skin has none.
void ReadSkinColourAlpha(const std::string& key, uint32_t* colour, uint32_t* alpha) {
    // Works on copies because the reader wants a signed alpha and the colour type of the graphics
    // layer. Both copies start from the caller's values, which is how a value absent from the skin
    // survives the write back below.
    pg::COLORREF c = *colour;
    int32_t a = static_cast<int32_t>(*alpha);
    ReadSurfaceColourAlpha(kEditSection, key.c_str(), &c, &a);
    *colour = c;
    *alpha = static_cast<uint32_t>(a);
}

// Button and switch placement: key, switch or button, group (0 none, 1 drum, 2 narrow, 3 controller), label.
struct EditButtonSpec {
    // Serves two purposes: it is the prefix of the widget's skin entries, and it is the name under
    // which WidgetOf finds the widget when OnControlEvent has to tell senders apart. Renaming a
    // key here needs the same change in the tip table, in the event handler and in the skin.
    const char* key;
    bool isSwitch;
    // Selects the offset LayoutFromSkin adds on top of the edge offset: drumOffset_ for 1, narrow_
    // for 2, ctrlShift_ for 3, none for 0.
    int group;
    // String resource drawn as the caption into both button images; 0 leaves the design images
    // without text.
    int label;
};
// Widgets are created and appended in this order, and the mouse is offered to them in list order.
// For the RangePreset entries the character after the eleven-letter prefix gives the preset index,
// so RangePreset3 drives preset 2.
const EditButtonSpec kEditButtons[] = {
    {"stopBtn", false, 1, 0},           {"playSoloSwitch", true, 1, 0},    {"playAllSwitch", true, 1, 0},
    {"quantBtn", false, 0, 0},          {"snapOnBtn", true, 0, 0},         {"editMMBtn", true, 2, 0},
    {"drawMMBtn", true, 2, 0},          {"rubberMMBtn", true, 2, 0},       {"patternMMBtn", true, 2, 0},
    {"drumMMBtn", true, 2, 0},          {"valueMMBtn", true, 2, 0},        {"magnifierMMBtn", true, 2, 0},
    {"RangePreset1", false, 3, 0},      {"RangePreset2", false, 3, 0},     {"RangePreset3", false, 3, 0},
    {"RangePreset4", false, 3, 0},      {"NextObjBtn", false, 2, 0},       {"PrevObjBtn", false, 2, 0},
    {"ObjectEditorBtn", false, 2, 0},   {"TrackEditorBtn", false, 2, 0},   {"TrackModeMatrixBtn", true, 2, 0},
    {"TrackModeCellBtn", true, 2, 0},   {"ValueBarBtn", true, 2, 0},       {"closeBtn", false, 0, 764},
    {"cancelBtn", false, 0, 778},       {"detectAboveSwitch", true, 0, 0}, {"detectBelowSwitch", true, 3, 0},
    {"zoomInBtn", false, 3, 0},         {"zoomOutBtn", false, 3, 0},       {"zoomVipLinkSw", true, 3, 0},
    {"vertZoomInBtn", false, 3, 0},     {"vertZoomOutBtn", false, 3, 0},   {"curveOnSwitch", true, 1, 0},
    {"insertBtn", false, 0, 766},       {"curveIncSizeBtn", false, 0, 0},  {"curveDecSizeBtn", false, 0, 0},
};
// Runs parallel to kEditToolKeys: entry i is the tool number set by switch i. The numbers are not
// consecutive, for example switch 3 (patternMMBtn) sets tool 6 and switch 4 (drumMMBtn) sets tool
// 5, so a switch index must not be used as a tool number.
const int kEditToolOfSwitch[7] = {0, 1, 2, 6, 5, 7, 8};
const char* const kEditToolKeys[7] = {"editMMBtn", "drawMMBtn", "rubberMMBtn", "patternMMBtn",
                                      "drumMMBtn", "valueMMBtn", "magnifierMMBtn"};
struct EditLabelSpec {
    const char* key;
    int group;
    int string;
};
// For labels just group 2 has an effect, moving them with the narrow layout; other groups would be
// placed without an offset. The strings of byte1Label and byte2Label are replaced by 773 and 774
// while the event list is shown.
const EditLabelSpec kEditLabels[] = {{"quantLabel", 0, 767},  {"quantLabel2", 0, 62049}, {"NewLabel", 2, 924},
                                     {"NewVeloLabel", 2, 923}, {"NewChannelLabel", 2, 772}, {"DeviceLabel", 2, 925},
                                     {"EventInfoLabel", 0, 62060}, {"timeStartLabel", 0, 771},
                                     {"timeLengthLabel", 0, 62051}, {"byte1Label", 0, 62056}, {"byte2Label", 0, 923},
                                     {"chFieldLabel", 0, 772}};
// The event list's mute and display-filter switches and their labels (list mode only).
const char* const kEditListSwitches[7] = {"muteCtrlSwitch",      "muteSysxSwitch",    "filterStatusSwitch",
                                          "filterChannelSwitch", "filterByte1Switch", "filterByte2Switch",
                                          "showNoteOffSwitch"};
// These are placed without a group offset, so the group column has no effect here.
const EditLabelSpec kEditListLabels[] = {{"muteCtrlLabel", 0, 761},
                                         {"muteSysxLabel", 0, 762},
                                         {"DisplayFilterLabel", 0, 62073},
                                         {"showNoteOffLabel", 0, 62072}};
// The tip of each widget that has one.
struct EditTipSpec {
    const char* key;
    int string;
};
// A key listed here whose widget was not placed at the current size or mode is skipped by
// RebuildTooltips, so the table can name widgets of all layouts.
const EditTipSpec kEditTips[] = {
    {"stopBtn", 63300},           {"playSoloSwitch", 63301},     {"playAllSwitch", 63302},
    {"muteCtrlSwitch", 63342},    {"muteSysxSwitch", 63343},     {"filterStatusSwitch", 63344},
    {"filterChannelSwitch", 63345}, {"filterByte1Switch", 63346}, {"filterByte2Switch", 63347},
    {"showNoteOffSwitch", 63348}, {"quantList", 63303},          {"quantList2", 63304},
    {"quantBtn", 63305},          {"snapOnBtn", 63306},          {"NewVeloEdit", 63307},
    {"NewChannelEdit", 63308},    {"editMMBtn", 63309},          {"drawMMBtn", 63310},
    {"rubberMMBtn", 63311},       {"patternMMBtn", 63312},       {"drumMMBtn", 63313},
    {"valueMMBtn", 63316},        {"magnifierMMBtn", 63317},     {"ZoomMenu", 63319},
    {"RangePreset1", 63239},      {"RangePreset2", 63102},       {"RangePreset3", 63103},
    {"RangePreset4", 63104},      {"ObjMenu", 63324},            {"NextObjBtn", 63325},
    {"PrevObjBtn", 63326},        {"ObjectEditorBtn", 63327},    {"TrackEditorBtn", 63328},
    {"TrackModeMatrixBtn", 63329}, {"TrackModeCellBtn", 63330},  {"ValueBarBtn", 63331},
    {"closeBtn", 63332},          {"cancelBtn", 63333},          {"insertBtn", 63352},
    {"detectAboveSwitch", 63334}, {"detectBelowSwitch", 63335},  {"zoomInBtn", 63336},
    {"zoomOutBtn", 63337},        {"zoomVipLinkSw", 63338},      {"vertZoomInBtn", 63339},
    {"vertZoomOutBtn", 63340},    {"DeviceMenu", 63341},         {"curveOnSwitch", 63349},
    {"curveIncSizeBtn", 63350},   {"curveDecSizeBtn", 63351},
};
// Belongs to the process and not to one editor, as the palette behind Colours() is shared too.
// ReadColours sets it, after which further editors and resizes reuse the colours already read.
bool gEditColoursRead = false;

// A view preset's switch: a release on an empty preset, or with Shift, stores the view;
// otherwise it recalls it (Ctrl: the length only); a right press empties it. The switch
// is lit while the preset holds a view.
class ViewPresetSwitch : public CDrumControl {
public:
    // Holds the control by plain pointer. The switch is kept in the control's owned_ list and
    // destroyed by ClearLayout or with the control, so the pointer outlasts its use.
    ViewPresetSwitch(CMidiEditControl* editor, int index) : editor_(editor), index_(index) {}
    // The second press of a double click arrives as this message in place of a normal press.
    // Treating it as a press lets two quick clicks count as two complete clicks.
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override { return OnLButtonDown(flags, x, y); }
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override {
        if (!visible || !Inside(x, y)) return 0;
        if (flags & kMkLButton) {
            pressed_ = true;
            SetCursorOf(kCursorPressed);
            NotifyChanged();
        }
        return 1;
    }
    // Emptying happens on the press, unlike the left button, which acts on release. OnRButtonUp
    // then claims the matching release over the switch, so that it is not offered to a widget
    // further down the list.
    int OnRButtonDown(uint32_t flags, int32_t x, int32_t y) override {
        if (!visible || !Inside(x, y) || !(flags & kMkRButton)) return 0;
        SetCursorOf(kCursorPressed);
        GetMidiEditorViewMemory().presets[index_] = MidiEditorViewMemory::Preset{};
        NotifyChanged();
        return 1;
    }
    int OnRButtonUp(uint32_t, int32_t x, int32_t y) override { return visible && Inside(x, y) ? 1 : 0; }
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override {
        if (!pressed_) return 0;
        pressed_ = false;
        SetCursorOf(Inside(x, y) ? kCursorHover : kCursorNormal);
        // A reference into the shared preset memory, not a copy. The choice below must be made
        // before StoreViewPreset, which overwrites this same entry.
        const MidiEditorViewMemory::Preset& p = GetMidiEditorViewMemory().presets[index_];
        if (!(p.hasLength || p.hasRange) || (flags & kMkShift))
            editor_->StoreViewPreset(index_);
        else
            editor_->RecallViewPreset(index_, true, !(flags & kMkControl));
        NotifyChanged();
        return 1;
    }
    // While pressed, the switch also claims moves outside its rectangle and keeps the pressed
    // cursor; otherwise it claims just the moves over itself.
    int OnMouseMove(uint32_t, int32_t x, int32_t y) override {
        if (!visible || (!pressed_ && !Inside(x, y))) return 0;
        SetCursorOf(pressed_ ? kCursorPressed : kCursorHover);
        return 1;
    }
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override {
        const MidiEditorViewMemory::Preset& p = GetMidiEditorViewMemory().presets[index_];
        CopyFrom((p.hasLength || p.hasRange || pressed_) ? active_ : passive_, target, clip);
    }

private:
    CMidiEditControl* editor_;
    int index_;
    bool pressed_ = false;
};
}  // namespace

// One record for the whole process, created on first use. The view length, the pitch span per mode
// and the four presets kept here outlive an editor, which is how the next one opens with the same
// zoom.
MidiEditorViewMemory& GetMidiEditorViewMemory() {
    static MidiEditorViewMemory memory;
    return memory;
}

// Fills the palette with built-in colours, which ReadColours then overrides key by key, so a skin
// may define any subset. Note frames are stored in pairs, slot 2 * state + m, where m is 0 for the
// plain set and 1 for the cell set.
void MidiEditorColours::SetDefaults() {
    for (int s = 0; s < 6; ++s)
        for (int m = 0; m < 2; ++m) c[kColNoteFrame + 2 * s + m] = s == kStateCur ? pg::RGB(255, 0, 0) : pg::RGB(10, 10, 10);
    const pg::COLORREF list[6] = {pg::RGB(232, 232, 232), pg::RGB(222, 222, 0),   pg::RGB(255, 11, 11),
                                  pg::RGB(128, 128, 128), pg::RGB(200, 200, 200), pg::RGB(220, 200, 200)};
    const pg::COLORREF off[6] = {pg::RGB(222, 222, 222), pg::RGB(212, 212, 0),   pg::RGB(255, 11, 11),
                                 pg::RGB(128, 128, 128), pg::RGB(190, 190, 190), pg::RGB(210, 190, 190)};
    for (int s = 0; s < 6; ++s) c[kColListText + s] = list[s], c[kColListNoteOff + s] = off[s];
    c[kColSelValueBar] = pg::RGB(220, 140, 140);
    c[kColUnselValueBar] = pg::RGB(130, 130, 250);
    for (int i = 0; i < 10; ++i) c[kColDrum + i] = pg::RGB(50, 50, 200);
    c[kColNumber] = pg::RGB(150, 150, 150);
    // Three colour sets of kColSetSize slots, in the order of the skin prefixes used by
    // ReadColours: none, Cell_ and Step_. kColNumber has to be filled before this loop, since the
    // play cursor's frame colour is copied from it.
    for (int m = 0; m < 3; ++m) {
        uint32_t* set = c + kColSetBase + kColSetSize * m;
        set[kTrackLine1] = set[kTrackLine2] = pg::RGB(180, 180, 180);
        set[kWhiteKey1] = set[kWhiteKey2] = pg::RGB(200, 200, 200);
        set[kWhiteKeySel1] = set[kWhiteKeySel2] = pg::RGB(230, 190, 190);
        set[kBlackKey1] = set[kBlackKey2] = pg::RGB(190, 190, 190);
        set[kBlackKeySel1] = set[kBlackKeySel2] = pg::RGB(220, 180, 180);
        set[kMeasure] = pg::RGB(150, 140, 130);
        set[kBeat] = set[kQuGrid] = set[kQuMarkGrid] = pg::RGB(220, 220, 220);
        set[kPcFrame] = c[kColNumber];
        set[kPc] = pg::RGB(50, 50, 50);
        set[kPcBeat] = pg::RGB(0, 200, 200);
        set[kPcBar] = pg::RGB(0, 255, 255);
        set[kOutside] = pg::RGB(255, 255, 255), set[kOutsideAlpha] = 140;
        set[kInside] = pg::RGB(100, 100, 255), set[kInsideAlpha] = 20;
        set[kLasso] = pg::RGB(250, 100, 100), set[kLassoAlpha] = 20;
        set[kMarked] = pg::RGB(200, 200, 100), set[kMarkedAlpha] = 30;
        set[kSelRect] = pg::RGB(180, 50, 50);
        set[kCurveBackground] = pg::RGB(170, 170, 200);
        c[kColSlotLabel + m] = pg::RGB(127, 127, 127);
    }
    // Two values packed into one slot, the first in the low byte and the second in the next: 130
    // and 200 give 51330. ReadColours packs the skin's NoteTransparencies in the same way.
    c[kColTransparencies] = 130u | (200u << 8);
    c[kColInnerPen] = pg::RGB(128, 128, 128);
    c[kColListFrame] = pg::RGB(10, 10, 10);
    c[kColListBack] = pg::RGB(252, 252, 252);
    c[kColBgText] = pg::RGB(0, 0, 0);
    c[kColFgText] = pg::RGB(255, 255, 255);
    // Each state has 129 entries, addressed as 129 * state + velocity, and the colour darkens with
    // the velocity. At velocity 100, w is 50 and an unselected note gets RGB(100, 100, 180). At
    // 128 the smallest channel is still 86, so no component goes below zero.
    for (int v = 0; v <= 128; ++v) {
        const int w = v / 2;
        uint32_t* m = c + kColVelocityMaps;
        m[129 * kStateUnsel + v] = pg::RGB(150 - w, 150 - w, 230 - w);
        m[129 * kStateSel + v] = m[129 * kStateCur + v] = pg::RGB(230 - w, 150 - w, 150 - w);
        m[129 * kStateFiltered + v] = pg::RGB(100, 100, 100);
        m[129 * kStateMutedUnsel + v] = pg::RGB(200 - w, 200 - w, 255 - w);
        m[129 * kStateMutedSel + v] = pg::RGB(255 - w, 200 - w, 200 - w);
    }
}

// A single palette for all editors, living until the program ends. The grid, the curve lane and
// the event list are handed its address during layout, and that address stays valid across
// relayouts.
MidiEditorColours& CMidiEditControl::Colours() {
    static MidiEditorColours colours;
    return colours;
}

// The grid and the curve lane are built on the addresses of this object's view and buffer, so one
// view record drives all lanes: whoever changes it sets view.changed and calls UpdateView. The
// listener calls below connect the lanes in both directions, edits coming in through the buffer
// and clicks through OnControlEvent.
CMidiEditControl::CMidiEditControl() : grid(&view), curve(&buffer, &view) {
    MidiEditorViewMemory& mem = GetMidiEditorViewMemory();
    // Keeps the remembered length at one sixteenth of a quarter note or more, so that a first
    // editor does not start from a zero or negative length.
    mem.viewLength = std::max(mem.viewLength, 0.0625);
    keyboard.SetManager(this);
    grid.SetManager(this, &keyboard);
    keyboard.AddListener(this);
    grid.AddListener(this);
    curve.SetManager(this);

    curve.AddListener(this);
    buffer.AddListener(this);
    buffer.AddListener(&curve);
    buffer.AddListener(&eventList);
    eventList.AddListener(this);
    // The lanes follow the editor's filter and option changes; the keyboard and the grid
    // also its drum map changes.
    for (f_C_l* l : std::initializer_list<f_C_l*>{&curve, &grid, &eventList, &keyboard}) AddFilterListener(l);
    AddViewListener(&keyboard);
    AddViewListener(&grid);
}

CMidiEditControl::~CMidiEditControl() {
    // The tip window is a popup owned by the host window and can already have gone with it, hence
    // the test of the handle before destroying it.
    if (tooltip_ && pw::IsWindow(tooltip_)) pw::DestroyWindow(tooltip_);
    if (quantDialog_) {
        if (quantDialog_->Handle()) pw::ShowWindow(quantDialog_->Handle(), pw::SW_HIDE);
        quantDialog_->DestroyWindow();
        quantDialog_.reset();
    }
    // The length is stored only when the view spans some time; an editor closed before it had a
    // view leaves the remembered length as it was.
    GetMidiEditorViewMemory().viewLength = view.end - view.start > 0 ? view.end - view.start : GetMidiEditorViewMemory().viewLength;
    // The current mode's pitch span is kept for the next editor.
    if (view.topPitch > view.bottomPitch) GetMidiEditorViewMemory().span[mode == 1 ? 1 : 0] = view.topPitch - view.bottomPitch;
    // The buffer's listeners are taken off before member destruction starts, so that a late
    // notification cannot reach a curve lane, list or control that is already partly torn down.
    buffer.RemoveListener(this);
    buffer.RemoveListener(&curve);
    buffer.RemoveListener(&eventList);
    ClearLayout();
}

// Opens the options window or, when one is open, closes it, so the same command serves both.
// Closing does not look at settings; a null settings pointer matters just for opening. The window
// is kept in quantDialog_ only after Create has succeeded.
void CMidiEditControl::ToggleQuantizeOptions(QuantizeSettings* settings, const char* title) {
    if (quantDialog_) {
        if (quantDialog_->Handle()) pw::ShowWindow(quantDialog_->Handle(), pw::SW_HIDE);
        quantDialog_->DestroyWindow();
        quantDialog_.reset();
        return;
    }
    if (!settings) return;
    auto dlg = std::make_unique<CQuantOptionsDlg>(settings, title ? title : "", hostWindow);
    if (!dlg->Create()) return;
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOW);
    quantDialog_ = std::move(dlg);
}

// Called for a window that is being cancelled: the handle is destroyed if it still exists, then
// the object is released. Without an open window the call does nothing.
void CMidiEditControl::QuantizeOptionsCancelled() {
    if (!quantDialog_) return;
    if (quantDialog_->Handle()) quantDialog_->DestroyWindow();
    quantDialog_.reset();
}

void CMidiEditControl::QuantizeOptionsChanged() {
    // The lists show the changed values; the grid and the lane draw with them.
    RefreshQuantizeLists();
    Invalidate(pg::RECT{0, 0, width_, height_});
}

bool CMidiEditControl::CreateEditWindow(int32_t width, int32_t height, bool eventListShown, bool controllerLaneShown) {
    // Bit 0 stands for the event list and bit 1 for the controller lane. The assignment replaces
    // the whole word, which also drops a ruler drag that was under way.
    stateFlags = (eventListShown ? 1u : 0u) | (controllerLaneShown ? 2u : 0u);
    // A new layout replaces the widgets of the last one (none may stay reachable by key).
    if (created_) ClearLayout();
    LayoutFromSkin(!gEditColoursRead, width, height);
    created_ = true;
    UpdateView(false);
    return offscreen_.IsCreated();
}

// A resize rebuilds the complete layout, since widgets that do not fit are not created and may
// appear or vanish with the size. Pointers obtained from WidgetOf are dead afterwards. An
// unchanged size returns early and keeps the widgets.
void CMidiEditControl::Resize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    view.flags |= 2;
    ClearLayout();
    LayoutFromSkin(false, width, height);
    UpdateView(false);
}

void CMidiEditControl::ClearLayout() {
    // Must come first: an open edit box points at a text or number field that owned_ destroys
    // below. The typed text is dropped.
    EndWidgetEdit(false);
    // These three may point at widgets about to be destroyed, so they are cleared before the
    // lists. widgets_ holds plain pointers to the objects in owned_ and to the lanes, which are
    // members and live on.
    capture_ = lastClicked_ = cursorWidget_ = nullptr;
    widgets_.clear();
    owned_.clear();
    frames.clear();
    boxes.clear();
    lines.clear();
}

pg::POINT CMidiEditControl::ReadEdgeOffset(const std::string& key) const {
    pg::RECT e{0, 0, 0, 0};
    ReadIniRect(GetSurfaceIniPath().c_str(), kEditSection, (key + "_edges").c_str(), &e);
    // The entry's two numbers say whether the element follows the right and the bottom edge. 1 and
    // 0 give v = 2, so it moves by dx_ alone; 1 and 1 give 3, so it moves by both. With a design
    // width of 1000 and a window of 1200, dx_ is 200.
    const int32_t v = 2 * e.left + e.top;
    pg::POINT p{(v & 2) ? dx_ : 0, (v & 1) ? dy_ : 0};
    // Elements flagged this way also move into the space of the event list when it is hidden;
    // listOffset_ is zero while the list is shown.
    if (ReadEditFlag(key + "_listoffset") == 1) p.x += listOffset_.x, p.y += listOffset_.y;
    return p;
}

// Starts from the defaults and passes the present value of each slot as the fallback, so keys
// missing in the skin keep their built-in colour. The result is shared by all editors, and
// gEditColoursRead at the end keeps later layouts from reading it again.
void CMidiEditControl::ReadColours() {
    MidiEditorColours& col = Colours();
    col.SetDefaults();
    for (int s = 0; s < 6; ++s) {
        col.c[kColListText + s] = ReadSkinColour(std::string("listClr_") + kEditStates[s], col.c[kColListText + s]);
        col.c[kColListNoteOff + s] = ReadSkinColour(std::string("listNoteOffClr_") + kEditStates[s], col.c[kColListNoteOff + s]);
        col.c[kColNoteFrame + 2 * s] = ReadSkinColour(std::string("noteFrameClr_") + kEditStates[s], col.c[kColNoteFrame + 2 * s]);
        col.c[kColNoteFrame + 2 * s + 1] = ReadSkinColour(std::string("noteFrameClr_Cell_") + kEditStates[s], col.c[kColNoteFrame + 2 * s + 1]);
    }
    col.c[kColNumber] = ReadSkinColour("numberClr", col.c[kColNumber]);
    col.c[kColSelValueBar] = ReadSkinColour("SelNoteValueBarColor", col.c[kColSelValueBar]);
    col.c[kColUnselValueBar] = ReadSkinColour("UnselNoteValueBarColor", col.c[kColUnselValueBar]);
    const char* const prefixes[3] = {"", "Cell_", "Step_"};
    // Entry i is written to slot i of each set, so this order must match the numbering of the
    // first fourteen colour slots. Inserting a name in the middle would shift the colours after
    // it.
    const char* const names[] = {"trackLineColor1", "trackLineColor2", "blackKeyColor1", "blackKeySel1",
                                 "whiteKeyColor1",  "whiteKeySel1",    "blackKeyColor2", "blackKeySel2",
                                 "whiteKeyColor2",  "whiteKeySel2",    "measureClr",     "beatClr",
                                 "quGridClr",       "quMarkGridClr"};
    for (int m = 0; m < 3; ++m) {
        uint32_t* set = col.c + kColSetBase + kColSetSize * m;
        const std::string p = prefixes[m];
        for (int i = 0; i < 14; ++i) set[i] = ReadSkinColour(p + names[i], set[i]);
        // Takes the number colour again because the skin may just have changed it; SetDefaults had
        // copied the built-in one. The next line still lets the skin give the frame a colour of
        // its own.
        set[kPcFrame] = col.c[kColNumber];
        set[kPcFrame] = ReadSkinColour(p + "pcFrameClr", set[kPcFrame]);
        set[kPc] = ReadSkinColour(p + "pcClr", set[kPc]);
        set[kPcBeat] = ReadSkinColour(p + "pcBeatClr", set[kPcBeat]);
        set[kPcBar] = ReadSkinColour(p + "pcTaktClr", set[kPcBar]);
        ReadSkinColourAlpha(p + "OutOfObjectAreaClr", &set[kOutside], &set[kOutsideAlpha]);
        ReadSkinColourAlpha(p + "InsideRangeClr", &set[kInside], &set[kInsideAlpha]);
        ReadSkinColourAlpha(p + "LassoAreaClr", &set[kLasso], &set[kLassoAlpha]);
        ReadSkinColourAlpha(p + "MarkedTrackAreaClr", &set[kMarked], &set[kMarkedAlpha]);
        set[kSelRect] = ReadSkinColour(p + "selRectClr", set[kSelRect]);
        set[kCurveBackground] = ReadSkinColour(p + "curveBackgroundClr", set[kCurveBackground]);
        col.c[kColSlotLabel + m] = ReadSkinColour(p + "curveSlotLabelClr", col.c[kColSlotLabel + m]);
    }
    for (int i = 0; i < 10; ++i) {
        char key[32];
        // The skin counts the drum colours from 1 and the palette from 0, so DrumColor1 goes to
        // slot kColDrum + 0.
        std::snprintf(key, sizeof key, "DrumColor%d", i + 1);
        col.c[kColDrum + i] = ReadSkinColour(key, col.c[kColDrum + i]);
    }
    // Starts at -1 so that a missing entry fails the range test below and the default stays. Both
    // numbers must lie in 0..255 because each one gets a single byte of the packed value.
    pg::RECT t{-1, -1, 0, 0};
    if (ReadIniRect(GetSurfaceIniPath().c_str(), kEditSection, "NoteTransparencies", &t) && t.left >= 0 &&
        t.left <= 255 && t.top >= 0 && t.top <= 255)
        col.c[kColTransparencies] = static_cast<uint32_t>(t.left) | (static_cast<uint32_t>(t.top) << 8);
    col.c[kColInnerPen] = ReadSkinColour("innerPenClr", col.c[kColInnerPen]);
    col.c[kColListFrame] = ReadSkinColour("ListEditorFrameClr", col.c[kColListFrame]);
    col.c[kColListBack] = ReadSkinColour("ListEditorBackgroundClr", col.c[kColListBack]);
    // Velocity maps: a 24-bit image at least 128 pixels wide; its first 128 pixels of data.
    for (int s = 0; s < 6; ++s) {
        pg::Dib dib;
        // A missing or unsuitable picture skips just this state, which keeps its computed default
        // map.
        if (!pg::ReadBmp(MidiEditorBitmapPath(std::string("Bitmaps\\vel_") + kEditStates[s] + "_map.bmp"), &dib)) continue;
        if (dib.header.biBitCount != 24 || dib.Width() < 128 || dib.bits.size() < 128 * 3) continue;
        for (int v = 0; v < 128; ++v) {
            const uint8_t* p = dib.bits.data() + 3 * v;
            // A 24-bit bitmap stores blue, green, red, hence the reversed order. Entries 0 to 127
            // are replaced, while entry 128 keeps its default.
            col.c[kColVelocityMaps + 129 * s + v] = pg::RGB(p[2], p[1], p[0]);
        }
    }
    gEditColoursRead = true;
}

// Works out the place of a widget, copies its two looks from the design images and registers it.
// Nothing is returned when the skin lacks the entry or the widget does not fit: callers compare
// widgets_.size() before and after, and must keep the object alive only if it grew.
void CMidiEditControl::PlaceButton(CDrumControl* w, const std::string& key, int stringId, pg::POINT group) {
    pg::RECT r{};
    if (!ReadEditRect((key + "_bbox").c_str(), &r)) return;
    const pg::POINT a = ReadEdgeOffset(key);
    // The unmoved rectangle is kept, because the design images are addressed in skin coordinates
    // while r is moved to window coordinates.
    const pg::RECT src = r;
    r.left += a.x + group.x, r.right += a.x + group.x, r.top += a.y + group.y, r.bottom += a.y + group.y;
    if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_) return;  // outside: not created
    const pg::POINT d{r.left, r.top};
    // The design images are copied to the place the widget will occupy, so that passive_ and
    // active_ hold its two looks at the same rectangle it has in the window.
    scratchPassive_.Blit(&passive_, &d, &src);
    scratchActive_.Blit(&active_, &d, &src);
    if (stringId) {
        const char* text = LoadResString(stringId);
        if (text && *text) {
            // The caption is drawn twice, with the background text colour into the passive image
            // and the foreground one into the active image.
            for (int i = 0; i < 2; ++i) {
                CDrumBitmap& b = i ? active_ : passive_;
                pg::HDC dc = b.dc();
                pg::HFONT f = pg::CreateFont(14, 0, 0, 0, 600, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
                pg::HFONT old = dc->SelectObject(f);
                dc->SetBkMode(pg::TRANSPARENT);
                dc->SetTextColor(Colours().c[i ? kColFgText : kColBgText]);
                pg::RECT tr = r;
                dc->DrawText(text, -1, &tr, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
                // The old font goes back into the device context before the new one is deleted,
                // since a GDI object must not be deleted while it is selected.
                dc->SelectObject(old);
                pg::DeleteObject(f);
            }
        }
    }
    w->Create(&passive_, &active_, kCursorNormal, kCursorHover, kCursorPressed, &r, nullptr);
    w->AddListener(this);
    widgets_.push_back(w);
}

// A label is no widget: its text is drawn once into the passive background, which Paint copies
// before it draws the widgets. A changed text or colour therefore shows only after a new layout.
void CMidiEditControl::PlaceLabel(const std::string& key, int stringId, pg::POINT group) {
    pg::RECT r{};
    if (!ReadEditRect((key + "_bbox").c_str(), &r)) return;
    const char* text = LoadResString(stringId);
    if (!text || !*text) return;
    const pg::POINT a = ReadEdgeOffset(key);
    r.left += a.x + group.x, r.right += a.x + group.x, r.top += a.y + group.y, r.bottom += a.y + group.y;
    // A label whose field does not fit at this size is left out with it.
    if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_) return;
    // Recorded after the size check, so labels_ lists the labels that really were placed, with
    // their moved rectangles.
    labels_.push_back({key, r});
    uint32_t colour = Colours().c[kColBgText];
    colour = ReadSkinColour(key + "_clr", colour);
    uint32_t format = pg::DT_VCENTER | pg::DT_SINGLELINE;
    // Right alignment is tested second and removes centring, so a label with both flags ends up on
    // the right.
    if (ReadEditFlag(key + "_center")) format |= pg::DT_CENTER;
    if (ReadEditFlag(key + "_right")) format = (format & ~pg::DT_CENTER) | pg::DT_RIGHT;
    const int weight = ReadEditFlag(key + "_unbold") ? 400 : 600;
    pg::HDC dc = passive_.dc();
    pg::HFONT f = pg::CreateFont(14, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    pg::HFONT old = dc->SelectObject(f);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(colour);
    dc->DrawText(text, -1, &r, format);
    dc->SelectObject(old);
    pg::DeleteObject(f);
}

// Builds everything for one window size in a fixed order: offsets, colours, background images,
// buttons and labels, fields, lanes, bars, switch states, tips. Later stages use the results of
// earlier ones, for instance captions need the palette and tips need the final rectangles. Callers
// follow it with UpdateView.
void CMidiEditControl::LayoutFromSkin(bool firstTime, int32_t width, int32_t height) {
    widgets_.clear();
    labels_.clear();
    capture_ = lastClicked_ = cursorWidget_ = nullptr;
    curveForm.reset();
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    // Defaults for a skin without these entries. The screen size falls back to the window itself,
    // which makes dx_ and dy_ zero, and the controller lane to a height of 180 pixels.
    pg::RECT screen{0, 0, width_, height_}, keyb{}, list{}, drumInfo{}, curveBox{0, 0, 0, 180};
    ReadEditRect("screenSize_bbox", &screen);
    ReadEditRect("keybWnd_bbox", &keyb);
    ReadEditRect("eventList_bbox", &list);
    ReadEditRect("curveCtrl_bbox", &curveBox);
    designW_ = screen.right - screen.left;
    designH_ = screen.bottom - screen.top;
    dx_ = width_ - designW_;
    dy_ = height_ - designH_;
    drumOffset_ = listOffset_ = narrow_ = ctrlShift_ = pg::POINT{0, 0};
    // In drum mode the key lane is widened to hold the info panels, and whatever lies to its right
    // moves by the difference. A panel area 200 wide over a keyboard of 80 gives an offset of 120.
    if (mode == 1 && ReadEditRect("DrumInfo_bbox", &drumInfo))
        drumOffset_.x = (drumInfo.right - drumInfo.left) - (keyb.right - keyb.left);
    const bool listShown = stateFlags & 1, laneShown = stateFlags & 2;
    // With the list hidden, the lanes move into its place. A list starting at 10 and a keyboard
    // starting at 260 give an offset of -250.
    if (!listShown) listOffset_.x = list.left - keyb.left;
    // In a narrow window with the list shown, the group 2 widgets move left by what is missing, up
    // to 100 pixels. For a design of 800 and a window of 650, 150 are missing and the shift is
    // -100.
    if (listShown && width_ <= 699) narrow_.x = -std::min(designW_ - width_, 100);
    narrowOffset_ = narrow_.x;
    // Controller lane height from its share of the client height.
    const double H = height_, sH = laneShare * height_;
    const int32_t curveH = curveBox.bottom - curveBox.top;
    // The share of the window height, but not below the skin's lane height, and limited to 60
    // percent when the share is larger. With a window of 1000 and a skin lane of 180, a share of
    // 0.25 gives 250 pixels and a share of 0.1 gives 180.
    laneHeight_ = 0.6 * H < sH ? static_cast<int32_t>(0.6 * H) : sH < curveH ? curveH : static_cast<int32_t>(sH);
    // How far the elements above the controller lane move. A lane of 250 in place of the skin's
    // 180 pushes them up by 70; a hidden lane lets them come down by the full 180.
    ctrlShift_.y = laneShown ? curveH - laneHeight_ : curveH;
    if (firstTime || !gEditColoursRead) ReadColours();
    // Decorations: frames (a missing colour keeps the previous frame's).
    frames.clear();
    pg::RECT n{0, 0, 0, 0};
    ReadIniRect(GetSurfaceIniPath().c_str(), kEditSection, "NumFrames", &n);
    // Declared outside the loop on purpose: the readers leave a colour unchanged when its key is
    // missing, so a frame inherits from the one before it.
    pg::COLORREF light = pg::RGB(255, 255, 255), dark = pg::RGB(0, 0, 0);
    for (int i = 1; i <= n.left && i < 256; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Frame%d", i);
        pg::RECT r{};
        if (!ReadEditRect((std::string(key) + "_bbox").c_str(), &r)) continue;
        const pg::POINT a = ReadEdgeOffset(key);
        r.left += a.x, r.right += a.x, r.top += a.y, r.bottom += a.y;
        ReadSurfaceColor(kEditSection, (std::string(key) + "_ClrLT").c_str(), &light);
        ReadSurfaceColor(kEditSection, (std::string(key) + "_ClrRB").c_str(), &dark);
        frames.push_back({r, light, dark});
    }
    // Boxes (a missing colour keeps the last one read for a frame's light colour or a box)
    // and lines (a missing colour keeps the previous line's).
    const auto readDecorations = [&](const char* count, const char* name, pg::COLORREF* colour, std::vector<Box>* out) {
        out->clear();
        pg::RECT k{0, 0, 0, 0};
        ReadIniRect(GetSurfaceIniPath().c_str(), kEditSection, count, &k);
        for (int i = 1; i <= k.left && i < 256; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "%s%d", name, i);
            pg::RECT r{};
            if (!ReadEditRect((std::string(key) + "_bbox").c_str(), &r)) continue;
            const pg::POINT a = ReadEdgeOffset(key);
            r.left += a.x, r.right += a.x, r.top += a.y, r.bottom += a.y;
            ReadSurfaceColor(kEditSection, (std::string(key) + "_Clr").c_str(), colour);
            out->push_back({r, *colour});
        }
    };
    // Passes the light colour left over from the frames, so a first box without a colour of its
    // own takes that one.
    readDecorations("NumBoxes", "Box", &light, &boxes);
    pg::COLORREF lineColour = pg::RGB(128, 128, 128);
    readDecorations("NumLines", "Line", &lineColour, &lines);
    // Background: tiles over both halves, then the design images.
    offscreen_.CreateStandalone(width_, height_);
    passive_.CreateLike(offscreen_, width_, height_);
    active_.CreateLike(offscreen_, width_, height_);
    // A plain fill that stays visible wherever a tile picture is missing.
    passive_.FillRect({0, 0, width_, height_}, pg::RGB(96, 100, 110));
    active_.FillRect({0, 0, width_, height_}, pg::RGB(96, 100, 110));
    CDrumBitmap tile;
    for (int half = 0; half < 2; ++half) {
        pg::Dib dib;
        const char* name = half ? "MidiEditor_Tile_Bottom.bmp" : "MidiEditor_Tile_Top.bmp";
        // The picture is read here for its dimensions, since the tile bitmap has to be created at
        // that size before the image can be loaded into it.
        if (!pg::ReadBmp(MidiEditorBitmapPath(std::string("Bitmaps\\") + name), &dib)) continue;
        tile.CreateLike(offscreen_, dib.Width(), dib.Rows());
        LoadBitmapInto(&tile, std::string("Bitmaps\\") + name);
        const pg::RECT r = half ? pg::RECT{0, height_ / 2, width_, height_} : pg::RECT{0, 0, width_, height_ / 2};
        passive_.Tile(tile, &r, half == 1);
        active_.Tile(tile, &r, half == 1);
    }
    // The design pictures are loaded at design size, not window size. PlaceButton cuts the widgets
    // out of them, and PlaceScroller takes the colours and the thumb from them.
    scratchPassive_.CreateLike(offscreen_, std::max(1, designW_), std::max(1, designH_));
    scratchActive_.CreateLike(offscreen_, std::max(1, designW_), std::max(1, designH_));
    LoadBitmapInto(&scratchPassive_, "Bitmaps\\midi editor back.bmp");
    LoadBitmapInto(&scratchActive_, "Bitmaps\\midi editor knobs.bmp");
    // The two text colours are not part of ReadColours and are read at each layout. This has to
    // happen before the first caption or label is drawn.
    Colours().c[kColBgText] = ReadSkinColour("bgTextColor", Colours().c[kColBgText]);
    Colours().c[kColFgText] = ReadSkinColour("fgTextColor", Colours().c[kColFgText]);
    // Boxes become part of both backgrounds before the buttons are copied over them. Frames and
    // lines, by contrast, are drawn by Paint on top of the widgets.
    for (const Box& b : boxes) {
        passive_.FillRect(b.r, b.colour);
        active_.FillRect(b.r, b.colour);
    }
    // Widgets.
    for (const EditButtonSpec& b : kEditButtons) {
        if (!laneShown && (std::string(b.key) == "curveIncSizeBtn" || std::string(b.key) == "curveDecSizeBtn")) continue;
        if (!listShown && std::string(b.key) == "insertBtn") continue;  // list mode only
        std::unique_ptr<CDrumControl> w;
        if (std::strncmp(b.key, "RangePreset", 11) == 0)
            w = std::make_unique<ViewPresetSwitch>(this, b.key[11] - '1');
        else if (b.isSwitch)
            w = std::make_unique<CDrumSwitch>();
        else
            w = std::make_unique<CDrumButton>();
        const pg::POINT g = b.group == 1 ? drumOffset_ : b.group == 2 ? narrow_ : b.group == 3 ? ctrlShift_ : pg::POINT{0, 0};
        const size_t before = widgets_.size();
        PlaceButton(w.get(), b.key, b.label, g);
        // Ownership is taken only for a widget that was placed; otherwise the unique_ptr destroys
        // it at the end of the pass. Moving the pointer into owned_ does not move the object, so
        // the address stored in widgets_ stays right.
        if (widgets_.size() != before) owned_.push_back({b.key, std::move(w)});
    }
    if (listShown)
        for (const char* key : kEditListSwitches) {
            auto w = std::make_unique<CDrumSwitch>();
            const size_t before = widgets_.size();
            PlaceButton(w.get(), key, 0, pg::POINT{0, 0});
            if (widgets_.size() != before) owned_.push_back({key, std::move(w)});
        }
    for (const EditLabelSpec& l : kEditLabels) {
        const pg::POINT g = l.group == 2 ? narrow_ : pg::POINT{0, 0};
        // The data labels name the bytes in list mode, pitch and velocity otherwise.
        int string = l.string;
        if (listShown && std::strcmp(l.key, "byte1Label") == 0) string = 773;
        if (listShown && std::strcmp(l.key, "byte2Label") == 0) string = 774;
        PlaceLabel(l.key, string, g);
    }
    if (listShown)
        for (const EditLabelSpec& l : kEditListLabels) PlaceLabel(l.key, l.string, pg::POINT{0, 0});
    // Runs after the buttons because these controls are inserted at the front of the widget list,
    // ahead of what is already there.
    PlaceMenusAndFields();
    // Lanes: the note area, the ruler and the keyboard beside it.
    pg::RECT edit{};
    ReadEditRect("editWnd_bbox", &edit);
    // The note area starts where the key lane ends, stretches with the window to the right, and
    // ends above the controller lane, whose shift is part of ctrlShift_.
    edit.left += listOffset_.x + drumOffset_.x;
    edit.right += dx_;
    edit.bottom += ctrlShift_.y + dy_;
    noteArea_ = edit;
    pg::RECT ruler{};
    // Just the vertical extent comes from the skin. Left and right are those of the note area, so
    // a bar line in the ruler stands above the same time in the grid.
    if (ReadEditRect("measureNumberWnd_bbox", &ruler)) rulerArea_ = {edit.left, ruler.top, edit.right, ruler.bottom};
    pg::RECT strip{};
    playCursorArea_ = pg::RECT{};
    if (ReadEditRect("playCursorWnd_bbox", &strip)) playCursorArea_ = {edit.left, strip.top, edit.right, strip.bottom};
    // Shares the top and bottom of the note area, which is what keeps each key level with its row
    // in the grid.
    keybArea_ = {keyb.left + listOffset_.x, edit.top, keyb.right + listOffset_.x + drumOffset_.x, edit.bottom};
    keyboard.SetRects(&keybArea_, nullptr);
    if (mode == 1) keyboard.LoadDrumInfoSkin(this);
    widgets_.push_back(&keyboard);
    // The drum-map options form above the lanes, ending with the keyboard lane.
    mapOptions.reset();
    pg::RECT options{};
    if (SkinRect("MapOptions", &options)) {
        // The right end comes from the key lane, not from the skin, so the form grows with the
        // drum panels.
        options.right = keybArea_.right;
        if (options.right > options.left && options.left >= 0) {
            mapOptions = std::make_unique<DrumMapOptionsForm>();
            mapOptions->LayoutOptions(offscreen_.dc(), this, listShown, Colours().c[kColFgText]);
            mapOptions->SetRects(&options, nullptr);
            mapOptions->AddListener(this);
            widgets_.push_back(mapOptions.get());
            BuildDrumMapMenu();
        }
    }
    // The scroller is a member and survives layouts. Taking the listener off here means it reports
    // nothing while no list is shown; PlaceScroller adds it again.
    eventScroller.RemoveListener(this);
    if (listShown && list.right > list.left) {
        // The list ends with the lanes beside it; the mute and filter row lies above it.
        const pg::RECT listBox{list.left, list.top, list.right, edit.bottom};
        if (eventList.CreateList(&passive_, &active_, this, &listBox)) {
            eventList.SetColours(&Colours());
            // The two hide flags are set before Refresh, so the rows are built with the mute
            // settings already in force.
            eventList.hideControllers = MidiEditorMuteControllers(context) != 0;
            eventList.hideSysEx = MidiEditorMuteSysex(context) != 0;
            eventList.Refresh();
            widgets_.push_back(&eventList);
            pg::RECT bar{};
            if (ReadEditRect("eventScroller_bbox", &bar)) {
                bar.bottom = edit.bottom;
                if (PlaceScroller(&eventScroller, "eventScroller", bar)) UpdateEventScrollRange();
            }
        }
    }
    grid.SetLayout(noteArea_, &Colours());
    grid.alphaDrawing = ReadEditFlag("Alpha") != 0;
    widgets_.push_back(&grid);
    if (laneShown) {
        // The lane hangs from the bottom edge and grows upwards. With a skin bottom of 600, dy_ of
        // 100 and a height of 250, it covers 450 to 700.
        const pg::RECT lane{noteArea_.left, curveBox.bottom - laneHeight_ + dy_, noteArea_.right, curveBox.bottom + dy_};
        curve.SetLayout(lane, &Colours());
        curve.alphaDrawing = grid.alphaDrawing;
        // The slots are restored from the preferences, where OnControlEvent stores each change of
        // the curve form, and LayoutSlots then arranges them once.
        for (int i = 0; i < 4; ++i) {
            curve.SetSlotKind(i, GetMidiEditorPrefs().MidiCurveSlotId[i], true);
            curve.SetSlotActive(i, GetMidiEditorPrefs().MidiCurveSlotState[i] != 0, true);
        }
        curve.LayoutSlots();
        widgets_.push_back(&curve);
        pg::RECT formDesign{0, 0, 1, 1};
        if (ReadEditRect("CurveCtrls_bbox", &formDesign)) {
            const pg::RECT formBox{formDesign.left, lane.top, formDesign.right, lane.bottom};
            // The controls are created only if they fit entirely to the left of the note area;
            // otherwise the lane is shown without them.
            if (formBox.right <= noteArea_.left) {
                curveForm = std::make_unique<CurveCtrlsForm>();
                curveForm->LayoutCurveControls(offscreen_.dc(), this, formBox, Colours().c[kColFgText], Colours().c[kColBgText]);
                curveForm->AddListener(this);
                widgets_.push_back(curveForm.get());
            }
        }
    }
    // Zoom bars: the time bar from the note area's left edge to its skin right edge,
    // the pitch bar beside the lanes, both following the size and the controller lane.
    pg::RECT bar{};
    if (ReadEditRect("sliderWnd_bbox", &bar)) {
        bar.left = noteArea_.left, bar.right += dx_;
        bar.top += ctrlShift_.y + dy_, bar.bottom += ctrlShift_.y + dy_;
        if (PlaceZoomBar(&hZoom, "sliderWnd", bar)) {
            hZoom.SetRange(sliderLow, sliderHigh, false);
            hZoom.Attach(&view, sliderHigh - sliderLow, sliderLow, false);
        }
    }
    if (ReadEditRect("keybVertSlider_bbox", &bar)) {
        const pg::POINT a = ReadEdgeOffset("keybVertSlider");
        // The top edge stays on its design offset while the bottom edge also follows the
        // controller lane, so the pitch bar becomes shorter as that lane grows.
        bar.left += a.x, bar.right += a.x, bar.bottom += a.y + ctrlShift_.y;
        if (PlaceZoomBar(&vZoom, "keybVertSlider", bar)) vZoom.Attach(&view, 128.0, 0.0, true);
    }
    // The view record carries the pixel geometry of the note area together with the time and pitch
    // range, so that lanes sharing it convert between pixels and time alike. The changed mark
    // makes the UpdateView after the layout do its work.
    view.left = noteArea_.left, view.top = noteArea_.top;
    view.width = noteArea_.right - noteArea_.left, view.height = noteArea_.bottom - noteArea_.top;
    view.flags |= 2;
    view.changed = 1;
    // States.
    for (int i = 0; i < 7; ++i)
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf(kEditToolKeys[i])))
            s->SetState(MidiEditorGetTool() == kEditToolOfSwitch[i] ? 1 : 0);
    // The widgets are new objects after a layout, so the state of each switch has to be set again
    // from the preferences, the mode or the list.
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("snapOnBtn")))
        s->SetState((GetMidiEditorPrefs().MidiEditorFlags & MEF_GRID_ACTIVE) ? 1 : 0);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("TrackModeMatrixBtn"))) s->SetState(trackMode == 0);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("TrackModeCellBtn"))) s->SetState(trackMode == 1);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("curveOnSwitch"))) s->SetState(laneShown ? 1 : 0);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("muteCtrlSwitch"))) s->SetState(MidiEditorMuteControllers(context) != 0);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("muteSysxSwitch"))) s->SetState(MidiEditorMuteSysex(context) != 0);
    // The order is that of the list's filter numbers, status 0, first byte 1, second byte 2,
    // channel 3, the same numbers ListActions passes to SetFilter.
    static const char* const kFilterKeys[4] = {"filterStatusSwitch", "filterByte1Switch", "filterByte2Switch",
                                               "filterChannelSwitch"};
    for (int i = 0; i < 4; ++i)
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf(kFilterKeys[i]))) s->SetState(eventList.FilterOn(i));
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("showNoteOffSwitch"))) s->SetState(eventList.ShowsNoteOffs());
    // At most one of the two is lit: with playback running and soloPlayback false, the comparison
    // holds for playAllSwitch alone.
    for (const char* key : {"playSoloSwitch", "playAllSwitch"})
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf(key)))
            s->SetState(playing && (soloPlayback == (std::strcmp(key, "playSoloSwitch") == 0)));
    RebuildTooltips();
    dirty_ = {0, 0, width_, height_};
}

// Every placed widget with a tip gets a tool over its rectangle, numbered from 1 on;
// a new layout replaces the tools of the last one.
void CMidiEditControl::RebuildTooltips() {
    if (!hostWindow) return;
    // The tip window is created once and reused; a new layout exchanges just its tools.
    if (!tooltip_) tooltip_ = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, hostWindow, 0);
    if (!tooltip_) return;
    // The old tools are removed through the stored copies, which still carry the window and id
    // they were added with. This has to precede clearing the list.
    for (pw::TOOLINFO& t : tools_) pw::SendMessage(tooltip_, pw::TTM_DELTOOL, 0, reinterpret_cast<pw::LPARAM>(&t));
    tools_.clear();
    for (const EditTipSpec& tip : kEditTips) {
        CDrumControl* w = WidgetOf(tip.key);
        if (!w || std::find(widgets_.begin(), widgets_.end(), w) == widgets_.end()) continue;
        const char* text = LoadResString(tip.string);
        if (!text || !*text) continue;
        AddTool(w->GetRect(), text, nullptr);
    }
    // Three tools take their text from what lies under the mouse.
    keybToolId_ = mapToolId_ = curveToolId_ = 0;
    // No row has this number, so the first move over the key lane counts as a change of row.
    tipPitch_ = tipInstrument_ = -1;
    const auto placed = [this](const CDrumControl* w) {
        return w && std::find(widgets_.begin(), widgets_.end(), w) != widgets_.end();
    };
    if (placed(&keyboard)) AddTool(keyboard.GetRect(), "KeybCtrl", &keybToolId_);
    if (placed(mapOptions.get())) AddTool(mapOptions->GetRect(), "Map Options", &mapToolId_);
    if (placed(curveForm.get())) AddTool(curveForm->GetRect(), "Curve Controls", &curveToolId_);
}

// Adds one rectangle to the tip window and keeps a copy for later removal and text changes. An
// empty rectangle adds nothing and leaves *id alone, which the caller has set to 0, and
// SetToolText ignores that id. TTF_SUBCLASS lets the tip window watch the host's mouse messages by
// itself.
void CMidiEditControl::AddTool(const pg::RECT& r, const char* text, uintptr_t* id) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    pw::TOOLINFO t;
    t.uFlags = pw::TTF_SUBCLASS;
    t.hwnd = hostWindow;
    t.uId = static_cast<uintptr_t>(nextToolId_++);
    t.rect = r;
    t.text = text;
    pw::SendMessage(tooltip_, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&t));
    if (id) *id = t.uId;
    tools_.push_back(std::move(t));
}

void CMidiEditControl::SetToolText(uintptr_t id, const std::string& text) {
    if (!tooltip_ || !id) return;
    for (pw::TOOLINFO& t : tools_)
        if (t.uId == id) {
            // This runs on mouse moves, so an unchanged text sends no message.
            if (t.text == text) return;
            t.text = text;
            pw::SendMessage(tooltip_, pw::TTM_UPDATETIPTEXT, 0, reinterpret_cast<pw::LPARAM>(&t));
            return;
        }
}

// The keyboard lane's tip names the row under the mouse over the lane or the note grid
// (a new row hides the tip until the mouse rests on it); the forms' tips name their
// hovered child.
void CMidiEditControl::UpdateMouseTooltips(int32_t x, int32_t y) {
    if (!tooltip_) return;
    const auto inside = [x, y](const pg::RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    if (keybToolId_ && (inside(keyboard.GetRect()) || inside(grid.GetRect()) || capture_ == &keyboard || capture_ == &grid)) {
        // The clamp keeps the row valid while a drag captured by the keyboard or the grid runs
        // above or below the lane.
        const int32_t row = std::clamp(keyboard.KeyFromY(y), 0, 127);
        const int32_t instrument = keyboard.InstrumentOfRow(row);
        SetToolText(keybToolId_, keyboard.GetRowTooltip(row));
        // The instrument is compared as well as the row, because another drum map slot can come to
        // stand in the same row.
        const bool same = row == tipPitch_ && instrument == tipInstrument_;
        pw::SendMessage(tooltip_, pw::TTM_ACTIVATE, same ? 1 : 0, 0);
        tipPitch_ = row, tipInstrument_ = instrument;
        keyboard.SetHoverKey(row);
    } else {
        keyboard.ClearHoverKey();
        tipPitch_ = tipInstrument_ = -1;
        pw::SendMessage(tooltip_, pw::TTM_ACTIVATE, 1, 0);
    }
    if (mapOptions && mapToolId_ && inside(mapOptions->GetRect()) && mapOptions->hoveredChild >= 0) {
        SetToolText(mapToolId_, mapOptions->GetOptionsTooltip());
        pw::SendMessage(tooltip_, pw::TTM_ACTIVATE, 1, 0);
    } else if (curveForm && curveToolId_ && inside(curveForm->GetRect()) && curveForm->hoveredChild >= 0) {
        SetToolText(curveToolId_, curveForm->GetCurveTooltip());
        pw::SendMessage(tooltip_, pw::TTM_ACTIVATE, 1, 0);
    } else if (inside(mapOptions ? mapOptions->GetRect() : pg::RECT{}) || inside(curveForm ? curveForm->GetRect() : pg::RECT{})) {
        // Over a form but not over one of its controls, the tip is switched off, so the form's
        // last text does not linger.
        pw::SendMessage(tooltip_, pw::TTM_ACTIVATE, 0, 0);
    }
}

// Finds the widgets created by key; the keyboard, grid, curve lane, event list and bars are
// members and are not found here. Null means the widget was not placed in the present layout, a
// normal case that callers meet by testing the result.
CDrumControl* CMidiEditControl::WidgetOf(const std::string& key) const {
    for (const Placed& p : owned_)
        if (p.key == key) return p.widget.get();
    return nullptr;
}

// Takes over another session: loads its events into the working copy, gives it to the lanes, and
// chooses the visible time and pitch. With both reset flags false the old start is kept as far as
// the new object allows. A null session just detaches.
void CMidiEditControl::AttachContext(MidiEditorSession* ctx, bool resetView, bool resetPitch) {
    MidiEditorViewMemory& mem = GetMidiEditorViewMemory();
    if (view.end > view.start) mem.viewLength = view.end - view.start;
    context = ctx;
    if (!ctx) return;
    // Microseconds per tick, rounded to a whole number: 480 ticks per quarter at tempo 120 give
    // 60000000 / 57600, rounded to 1042. The tempo is held at 1 or more to keep the quotient
    // bounded.
    const double mpt = std::round(60000000.0 / (ctx->ppq * std::max(1.0, ctx->tempo)));
    objectStart = EditorMsToBeats(ctx, ctx->objectStartMs);
    objectEnd = EditorMsToBeats(ctx, ctx->objectStartMs + ctx->lengthMs);
    buffer.Load(ctx->eventArray, ctx->eventBytes, nullptr, mpt, ctx->originBeats, objectEnd, ctx->timeScale);
    InitFromSettings(drumMap);  // a relayout keeps the editor mode of the track's drum map
    grid.SetContext(ctx);
    curve.SetContext(ctx);
    eventList.Refresh();
    BuildDrumMapMenu();
    curve.LayoutSlots();
    UpdateSliderRange();
    const double lo = sliderLow, hi = sliderHigh;
    // The shortest view is 1/384 of a quarter note. The inner maximum keeps the upper limit from
    // falling below the lower one when the range is empty, as std::clamp requires.
    double length = std::clamp(mem.viewLength, 1.0 / 384.0, std::max(1.0 / 384.0, hi - lo));
    double start = view.start;
    if (resetView || resetPitch) {
        // New notes take the lowest channel the object's events use.
        uint32_t used = 0;
        for (int32_t i = 0; i < buffer.Count(); ++i) {
            const uint8_t status = buffer.GetStatus(i);
            // Only status bytes 0x80 to 0xEF carry a channel in their low four bits. Events on
            // channels 3 and 9, counted from 0, give the mask 0x208, and the search below stops at
            // 3; without channel events the mask is 0 and channel 0 is taken.
            if (status >= 0x80 && status < 0xF0) used |= 1u << (status & 15);
        }
        int32_t lowest = 0;
        while (used && !(used & (1u << lowest))) ++lowest;
        SetNewNoteChannel(lowest);
        // The visible range from the project's time selection: the whole object when
        // the selection covers it, the object's start when the selection lies after
        // it, else from a quarter note before the selection, to a quarter note after
        // it when it is longer than 100 ms and starts inside the view. Without a
        // selection (a bare cursor) the whole object shows, so that a first opening
        // does not start on the shortest view.
        const double selStart = EditorMsToBeats(ctx, ctx->objectStartMs + ctx->rangeStartMs);
        const double selEnd = EditorMsToBeats(ctx, ctx->objectStartMs + ctx->rangeEndMs);
        // A tenth of a quarter note of tolerance on both sides, so conversion between milliseconds
        // and beats does not spoil the match.
        const bool covered = selStart <= objectStart + 0.1 && selEnd >= objectEnd - 0.1;
        if ((covered || ctx->rangeEndMs <= ctx->rangeStartMs) && objectEnd > objectStart) {
            start = objectStart;
            length = objectEnd - objectStart;
        } else if (selStart > objectEnd) {
            start = objectStart;
        } else {
            // For an object from 0 to 32 and a selection from 8 to 12, the view starts at 7. If
            // the old length reaches past 8, the length becomes 13 - 7 = 6.
            start = std::max(selStart - 1.0, objectStart);
            if (ctx->rangeEndMs - ctx->rangeStartMs > 100.0 && selStart >= start && selStart <= start + length)
                length = std::max(1.0 / 384.0, std::min(selEnd + 1.0, objectEnd) - start);
        }
    }
    start = std::max(start, lo);
    // Pulls the start back when the end would overhang: with a range of 0 to 32 and a length of 8,
    // a start of 30 becomes 24. A length beyond the whole range ends at lo, and view.end is cut at
    // hi.
    if (start + length > hi) start = std::max(hi - length, lo);
    view.start = start;
    view.end = std::min(start + length, hi);
    // Sets up a valid range of the span remembered for this mode first, counted from the lowest
    // key, and then lets the grid choose the position.
    if (resetPitch) {
        view.bottomPitch = 0;
        view.topPitch = mem.span[mode == 1 ? 1 : 0];
        ClampPitchRange();
        grid.FitPitchRange();
    }
    view.changed = 1;
    UpdateView(false);
}

// Brings the pitch range into 0..128 with top above bottom, then passes it to the key lane. Code
// that changes the pitches has to come through here, usually by way of UpdateView, or the keys no
// longer stand beside their rows.
void CMidiEditControl::ClampPitchRange() {
    view.topPitch = std::clamp(view.topPitch, 0.0f, 128.0f);
    view.bottomPitch = std::clamp(view.bottomPitch, 0.0f, 128.0f);
    // An empty or inverted range is opened by a tenth of a key above the bottom. At a bottom of
    // 128 there is no room above, so the range becomes 127.9 to 128.
    if (view.topPitch <= view.bottomPitch) {
        view.topPitch = view.bottomPitch + 0.1f;
        if (view.topPitch > 128.0f) view.topPitch = 128.0f, view.bottomPitch = 127.9f;
    }
    view.flags &= ~2;
    keyboard.SetVisiblePitchRange(view.topPitch, view.bottomPitch);
}

// The common end of a view change. The lanes are invalidated only if view.changed is set, and that
// mark stays until Paint clears it. keepPitch is for changes of time alone and leaves the pitch
// range and the key lane untouched.
void CMidiEditControl::UpdateView(bool keepPitch) {
    if (view.changed) {
        if (!keepPitch) ClampPitchRange();
        Invalidate(noteArea_);
        Invalidate(keybArea_);
        Invalidate(rulerArea_);
        UpdateOutOfViewHints();
    }
    if (view.end > view.start) GetMidiEditorViewMemory().viewLength = view.end - view.start;
    // The bars read the view back (a bar's own change comes back unchanged).
    for (ZoomControl* z : {&hZoom, &vZoom})
        if (std::find(widgets_.begin(), widgets_.end(), z) != widgets_.end()) z->SyncFromView();
}

void CMidiEditControl::UpdateOutOfViewHints() {
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("detectAboveSwitch"))) s->SetState(grid.AnyNoteAbove(view.start, view.end));
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("detectBelowSwitch"))) s->SetState(grid.AnyNoteBelow(view.start, view.end));
}

// With onlyIfInside a range that lies even partly outside is refused and the view stays; otherwise
// both ends are cut to the limits.
void CMidiEditControl::SetVisibleRange(double start, double end, bool onlyIfInside) {
    const double lo = GetViewStart(), hi = GetViewEnd();
    if (onlyIfInside && (start < lo || start > hi || end < lo || end > hi)) return;
    view.start = std::clamp(start, lo, hi);
    view.end = std::clamp(end, lo, hi);
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::ZoomHorizontal(bool out, bool symmetric) {
    // The step does not limit the range (a zoom bar's refresh does).
    const double L = GetMidiEditorViewMemory().viewLength > 0 ? GetMidiEditorViewMemory().viewLength : view.end - view.start;
    if (symmetric) {
        // A quarter of the length at each end: from 8 beats, zooming out gives 12 and zooming in
        // gives 4.
        const double a = L * 0.25;
        if (out)
            view.end += a, view.start -= a;
        else
            view.end -= a, view.start += a;
    } else {
        // The start stays and the end moves. The two factors are inverse to each other, so 8 beats
        // become 12 and then 8 again.
        view.end = view.start + (out ? L * 1.5 : L * 0.6666666666666666);
    }
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::ZoomVertical(bool out) {
    // The top moves first and the bottom step is a quarter of the span that results, so the two
    // steps differ. From 72 and 48, zooming out gives 78 and 40.5, zooming in gives 66 and 52.5.
    // Values beyond the keyboard are cut by ClampPitchRange through UpdateView, and zooming in
    // stops at a span of two keys.
    const float T = view.topPitch, B = view.bottomPitch, c = (T - B) * 0.25f;
    if (out) {
        view.topPitch = T + c;
        view.bottomPitch = B - (view.topPitch - B) * 0.25f;
    } else {
        if (T - B <= 2.0f) return;
        view.topPitch = T - c;
        view.bottomPitch = B + (view.topPitch - B) * 0.25f;
    }
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::SetViewLength(double length) {
    const double lower = GetViewStart(), upper = GetViewEnd();
    // Moves the start back before cutting the length. In a range of 0 to 32 with the start at 28,
    // a length of 8 shows 24 to 32, and a length of 64 shows all 32, which is then also what is
    // remembered.
    if (view.start + length > upper) view.start = std::max(upper - length, lower);
    view.end = std::min(view.start + length, upper);
    GetMidiEditorViewMemory().viewLength = view.end - view.start;
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::SetPitchSpan(float top, float bottom, bool keepCentre) {
    top = std::clamp(top, 1.0f, 128.0f);
    // Keeps at least one key between the two: a top of 60 with a bottom of 59.5 gives 59. The top
    // was held at 1 or more above, so the bottom cannot become negative here.
    bottom = bottom > top - 1 ? top - 1 : std::max(bottom, 0.0f);
    if (keepCentre) {
        SetPitchSpanAround(std::max(top - bottom, 1.0f), (view.topPitch + view.bottomPitch) / 2);
        return;
    }
    view.topPitch = top, view.bottomPitch = bottom;
    view.changed = 1;
    UpdateView(false);
}

// The span around the centre; at either end of the keys the span is kept by moving
// away from that end.
void CMidiEditControl::SetPitchSpanAround(float span, float centre) {
    // A span of 24 around 6 would start at -6 and becomes 0 to 24. Around 120 the top is cut at
    // 128, leaving 20, so the bottom moves down to 104.
    float bottom = std::max(centre - span / 2, 0.0f);
    const float top = std::min(bottom + span, 128.0f);
    if (span > top - bottom) bottom = std::max(top - span, 0.0f);
    view.bottomPitch = bottom, view.topPitch = top;
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::ScrollPitch(bool down, bool byFraction) {
    // One octave, or a fifth of the visible span. The distance is then cut to the room left:
    // scrolling up by 12 with the top at 120 moves 8, so the span is not squeezed at the end.
    const float step = byFraction ? 0.2f * (view.topPitch - view.bottomPitch) : 12.0f;
    const float d = down ? std::min(step, view.bottomPitch) : std::min(step, 128.0f - view.topPitch);
    if (d > 0) {
        const float sign = down ? -1.0f : 1.0f;
        view.topPitch += sign * d, view.bottomPitch += sign * d;
    }
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::StoreViewPreset(int index) {
    if (index < 0 || index > 3) return;
    MidiEditorViewMemory& mem = GetMidiEditorViewMemory();
    MidiEditorViewMemory::Preset& p = mem.presets[index];
    p.length = mem.viewLength > 0 ? mem.viewLength : view.end - view.start;
    p.top = view.topPitch, p.bottom = view.bottomPitch;
    // Length and pitch range are judged separately, so a preset can hold one without the other. A
    // length needs more than 0.05 beats and a range at least 1.5 keys within the keyboard; if
    // neither holds, the preset counts as empty.
    p.hasLength = p.length > 0.05;
    p.hasRange = p.top >= 1.5f && p.top <= 128.0f && p.bottom >= 0.0f && p.bottom <= p.top - 1.5f;
}

void CMidiEditControl::RecallViewPreset(int index, bool horizontal, bool vertical) {
    if (index < 0 || index > 3) return;
    const MidiEditorViewMemory::Preset p = GetMidiEditorViewMemory().presets[index];
    if (horizontal && p.hasLength) SetViewLength(p.length);
    // The stored range supplies its span, not its position: a preset of 72 to 48 recalled at a
    // centre of 40 shows 52 to 28.
    if (vertical && p.hasRange) SetPitchSpan(p.top, p.bottom, true);
}

// Tells whether recent user input holds back automatic scrolling. lastInputTime of 0 means no such
// input, which is why the places that record a time turn a clock reading of 0 into 1.
bool CMidiEditControl::ViewHeld(uint32_t now, bool buttonDown) {
    uint32_t& t = lastInputTime;
    if (t == 0) return false;
    // The signed difference tells that now lies before the stored time, as after a clock reset;
    // the stored time is then useless and is dropped.
    if (static_cast<int32_t>(now - t) < 0) {
        t = 0;
        return false;
    }
    if (buttonDown) {
        // A held button renews the time, so the two seconds start counting at its release.
        t = now;
        return true;
    }
    if (now - t < 2000) return true;
    t = 0;
    return false;
}

// Scrolls the view after the play position when scrolling is enabled, no recent input holds the
// view, and the position lies in the allowed range. The position is recorded before those tests,
// so the play cursor moves even when the view does not.
void CMidiEditControl::FollowPlayPosition(double position, uint32_t now, bool buttonDown) {
    if (position == playPosition) return;
    playPosition = position;
    const bool held = ViewHeld(now, buttonDown);
    const uint32_t f = GetMidiEditorPrefs().MidiEditorFlags;
    const double lower = GetViewStart(), upper = GetViewEnd();
    if (!(f & MEF_SCROLL) || held || position < lower || position > upper) return;
    const double L = view.end - view.start;
    if (L <= 0) return;
    const int32_t x = grid.TimeToX(position);
    bool changed = false;
    if ((f & MEF_SOFT_SCROLL) && x >= noteArea_.left && x < noteArea_.right) {
        // Moves an eighth of the way towards the place where the play position stands 30 percent
        // into the view, so the view glides. With a length of 10, a start of 0 and the position at
        // 5, the target is 2 and this call moves by 0.25.
        view.start += (position - 0.3 * L - view.start) * 0.125;
        view.end = view.start + L;
        changed = true;
    } else if (position < view.start) {
        view.start = position, view.end = position + L;
        changed = true;
    } else if (position > view.end) {
        // Turns whole pages: a view of 0 to 4 with the position at 9 becomes 8 to 12. The bound of
        // 1000 limits the loop for a very short view.
        for (int i = 0; i < 1000 && view.end < position; ++i) view.start += L, view.end += L;
        changed = true;
    }
    if (changed) {
        view.changed = 1;
        UpdateView(true);
    }
}

void CMidiEditControl::SetEditorMode(int32_t newMode, bool fromOptions) {
    MidiEditorViewMemory& mem = GetMidiEditorViewMemory();
    const float span = view.topPitch - view.bottomPitch, centre = view.bottomPitch + span / 2;
    // Stores the span under the old mode, before mode changes, so that each mode gets its own zoom
    // back. Index 1 is the drum mode, index 0 the rest.
    if (span > 0) mem.span[mode == 1 ? 1 : 0] = span;
    const int32_t old = mode;
    mode = newMode;
    if (fromOptions) {
        const uint32_t f = GetMidiEditorPrefs().MidiEditorFlags;
        // The two preferences have opposite senses: the piano flag asks for cells, the drum flag
        // asks for the matrix.
        trackMode = mode == 0 ? ((f & MEF_PIANO_CELL) ? 1 : 0) : ((f & MEF_DRUM_MATRIX) ? 0 : 1);
    }
    if (old != mode) {
        // The layout reads mode, so it can run only after the assignment above. It drops the old
        // widgets, and a call that leaves the mode unchanged skips it.
        ClearLayout();
        LayoutFromSkin(false, width_, height_);
        const float ns = mem.span[mode == 1 ? 1 : 0];
        view.bottomPitch = centre - ns / 2;
        view.topPitch = centre + ns / 2;
        // Shifts the range back onto the keyboard without changing its span: a centre of 6 with a
        // span of 24 gives -6 to 18, moved to 0 to 24.
        if (view.bottomPitch < 0) view.topPitch -= view.bottomPitch, view.bottomPitch = 0;
        if (view.topPitch > 128) view.bottomPitch -= view.topPitch - 128, view.topPitch = 128;
    }
    view.changed = 1;
    UpdateView(false);
}

void CMidiEditControl::RedrawArrangement() {
    if (frame && context && context->project) frame->RedrawTrackArea();
}

void CMidiEditControl::PushUndoSnapshot() {
    if (context) MidiEditorPushSnapshot(context);
}

void CMidiEditControl::SelectNotesOfPitch(int32_t pitch, bool select, bool exclusive) {
    // The pitch is turned into a row first, because selection in the grid works by row.
    grid.SelectRowNotes(grid.Notes.RowOfPitch(pitch), select, exclusive);
}

void CMidiEditControl::SetPitchFilterOnly(int32_t pitch) {
    // The mask 8 stands for the key filter; KeybCtrl::OnChange tests the same bit before it
    // redraws. Clearing and setting both happen inside one begin and end pair, as a single state
    // change.
    BeginStateChange(8);
    highlightedKeys.clear();
    MidiEditorManager::SetKeyHighlight(pitch, true);
    EndStateChange();
}

void CMidiEditControl::AddPitchFilter(int32_t pitch) {
    BeginStateChange(8);
    MidiEditorManager::SetKeyHighlight(pitch, true);
    EndStateChange();
}

void CMidiEditControl::ClearPitchFilter() {
    BeginStateChange(8);
    highlightedKeys.clear();
    keysEmpty = true;
    EndStateChange();
}

void CMidiEditControl::NotifyFilterListeners() {
    MidiEditorManager::NotifyFilterListeners();
    Invalidate(noteArea_);
}

void CMidiEditControl::UpdateSliderRange() {
    sliderLow = GetViewStart();
    sliderHigh = GetViewEnd();
    // An empty range is widened to eight beats, so the time bar and the calculations on its length
    // do not work with zero.
    if (sliderHigh <= sliderLow) sliderHigh = sliderLow + 8.0;
    if (std::find(widgets_.begin(), widgets_.end(), &hZoom) != widgets_.end()) {
        hZoom.SetRange(sliderLow, sliderHigh, false);
        hZoom.SyncFromView();
    }
}

bool CMidiEditControl::PlaceZoomBar(ZoomControl* bar, const std::string& key, pg::RECT target) {
    return PlaceScroller(bar, key, target);
}

void CMidiEditControl::OnDataChanged() {
    UpdateSliderRange();
    Invalidate(noteArea_);
}

void CMidiEditControl::OnEventsChanged(int32_t, int32_t, uint32_t) {
    // Every finished change of the working copy is one step of the edit history (one
    // at the end of an enclosing edit group).
    if (context) MidiEditorFitLength(context);
    MarkEdited();
    BeginEdit();
    EndEdit();
    Invalidate(noteArea_);
    grid.ScrollToCurrentNote();
    if (frame) frame->CurrentEventChanged();
}

// The selection or the current event changed: the current note stays in view.
void CMidiEditControl::OnSelectionChanged(int32_t, int32_t) {
    Invalidate(noteArea_);
    grid.ScrollToCurrentNote();
    if (frame) frame->CurrentEventChanged();
}

// The rectangle with its edge offset but without a group offset or a check against the window; the
// caller has to judge whether it fits.
bool CMidiEditControl::SkinRect(const std::string& key, pg::RECT* r) const {
    if (!ReadEditRect((key + "_bbox").c_str(), r)) return false;
    const pg::POINT a = ReadEdgeOffset(key);
    r->left += a.x, r->right += a.x, r->top += a.y, r->bottom += a.y;
    return true;
}

// All placed widgets and lanes report here, and the sender's identity selects the action. The
// order of the tests matters little for single widgets, but the tools, forms, bars and list
// actions return early so that the long key comparison below is left to the remaining buttons.
void CMidiEditControl::OnControlEvent(CDrumControl* sender, int kind, int value) {
    Invalidate(sender->GetRect());
    // Kind 1 is an action of the widget; other kinds report a changed look, for which the redraw
    // above is enough.
    if (kind != 1) return;
    for (int i = 0; i < 7; ++i)
        if (sender == WidgetOf(kEditToolKeys[i])) {
            SetMouseTool(kEditToolOfSwitch[i]);
            return;
        }
    if (curveForm && sender == curveForm.get()) {
        // A tool, a slot shown or hidden, or a slot's controller chosen.
        MidiEditorPrefs& prefs = GetMidiEditorPrefs();
        // The form packs what happened into ranges of value: the base kCurveFormTool,
        // kCurveFormSlot or kCurveFormMenu plus the index of the tool, slot or menu. Slot and menu
        // changes are stored in the preferences, from which LayoutFromSkin restores them.
        if (value >= kCurveFormTool && value < kCurveFormTool + 3) {
            const int32_t toolOf[3] = {kCurveToolModify, kCurveToolSelect, kCurveToolDraw};
            curveForm->SetTool(toolOf[value - kCurveFormTool]);
        } else if (value >= kCurveFormSlot && value < kCurveFormSlot + 4) {
            const int j = value - kCurveFormSlot;
            prefs.MidiCurveSlotState[j] = curveForm->slots[j].GetState();
            curve.SetSlotActive(j, prefs.MidiCurveSlotState[j] != 0, false);
            curve.LayoutSlots();
        } else if (value >= kCurveFormMenu && value < kCurveFormMenu + 4) {
            const int k = value - kCurveFormMenu;
            prefs.MidiCurveSlotId[k] = curveForm->menus[k].Selection();
            curve.SetSlotKind(k, prefs.MidiCurveSlotId[k], false);
            curve.LayoutSlots();
        }
        Invalidate(pg::RECT{0, 0, width_, height_});
        return;
    }
    if (sender == &hZoom) {
        // The bar wrote the view record: the lanes, the list and the play cursor follow it.
        lastInputTime = pw::ClockNow();
        // 0 is reserved for no input in ViewHeld, so a clock reading of exactly 0 is moved to 1.
        if (lastInputTime == 0) lastInputTime = 1;
        Invalidate(rulerArea_);
        Invalidate(noteArea_);
        if (stateFlags & 2) Invalidate(curve.GetRect());
        UpdateOutOfViewHints();
        if (stateFlags & 1) SyncListToView();
        if (playPosition >= view.start && playPosition <= view.end) playCursorX = grid.TimeToX(playPosition);
        view.changed = 1;
        UpdateView(true);
        // The project window follows with Shift held or the link switch on.
        auto* link = dynamic_cast<CDrumSwitch*>(WidgetOf("zoomVipLinkSw"));
        // A negative GetKeyState result means the key is down. The link switch can be missing from
        // the layout, hence the null test.
        if ((pw::GetKeyState(pw::VK_SHIFT) < 0 || (link && link->GetState())) && context && context->project) {
            const double a = BeatsToSamples(context->project, view.start, nullptr, BEATS_QUARTERS);
            const double b = BeatsToSamples(context->project, view.end, nullptr, BEATS_QUARTERS);
            MidiEditorZoomProjectView(context, static_cast<int32_t>(a), static_cast<int32_t>(b));
        }
        return;
    }
    if (sender == &vZoom) {
        ClampPitchRange();
        UpdateOutOfViewHints();
        Invalidate(noteArea_);
        Invalidate(keybArea_);
        view.changed = 1;
        UpdateView(false);
        return;
    }
    if (sender == &eventList) {
        UpdateEventScrollRange();
        return;
    }
    if (sender == &eventScroller) {
        lastInputTime = pw::ClockNow();
        if (lastInputTime == 0) lastInputTime = 1;
        if (buffer.Count() > 0) {
            // The time view is moved to the listed events first and the list is then set to the
            // scroller's position. SyncListToView is not called here, as it would move the list
            // away from the position just chosen.
            ScrollViewToListedEvents();
            eventList.SetFirstEvent(eventScroller.GetPos());
            UpdateView(false);
        }
        return;
    }
    if ((stateFlags & 1) && ListActions(sender)) return;
    if (mapOptions && sender == mapOptions.get()) {
        // Value 0 is the form's event list button; other values come down to the map menu's
        // selection.
        if (value == 0) {
            if (frame) frame->ToggleEventList();
            return;
        }
        DrumMapMenu& menu = mapOptions->mapMenu;
        const int sel = menu.Selection();
        if (!context || !context->project || !context->object || sel < 0 || sel >= static_cast<int>(menu.mapIds.size()))
            return;
        SampleInfo* track = EditControlTrackOf(context);
        // mapIds runs parallel to the menu items. Negative ids are the fixed commands set up in
        // BuildDrumMapMenu: -1 creates a map, -2 opens the map editor, -3 sorts; the rest are ids
        // of maps in the project.
        const int32_t id = menu.mapIds[static_cast<size_t>(sel)];
        if (id == -3) {
            // "sort Drum Map": the rows with notes packed from the bottom; the menu stays on the map.
            grid.CompactDrumMap();
            BuildDrumMapMenu();
            Invalidate(pg::RECT{0, 0, width_, height_});
            return;
        }
        if (id == -2) {
            // Rebuilding puts the selection back from the command to the track's map.
            BuildDrumMapMenu();
            if (frame) frame->OpenDrumMapEditor();
        } else if (track) {
            if (id == -1) {
                if (DrumMap* m = CreateDrumMap(context->project)) {
                    std::snprintf(m->name, sizeof m->name, "%s", LoadResString(924, "New"));
                    SetTrackDrumMapId(track, m->id);
                }
                BuildDrumMapMenu();
            } else {
                SetTrackDrumMapId(track, id);
            }
        }
        MidiEditorPostUpdate();
        return;
    }
    if (sender == WidgetOf("insertBtn")) {
        if (frame) frame->InsertEvent();
        return;
    }
    auto is = [&](const char* key) { return sender == WidgetOf(key); };
    // The switch has changed its state by the time it reports, so this reads the state the user
    // wants.
    auto switchOn = [sender] {
        auto* s = dynamic_cast<CDrumSwitch*>(sender);
        return s && s->GetState() != 0;
    };
    MidiEditorPrefs& prefs = GetMidiEditorPrefs();
    if (is("snapOnBtn")) {
        const bool on = switchOn();
        grid.Notes.SetSnapEnabled(on);
        MidiEditorSetGridActive(on);
    } else if (is("zoomInBtn") || is("zoomOutBtn")) {
        ZoomHorizontal(is("zoomOutBtn"), false);
    } else if (is("vertZoomInBtn") || is("vertZoomOutBtn")) {
        ZoomVertical(is("vertZoomOutBtn"));
    } else if (is("playAllSwitch") || is("playSoloSwitch")) {
        const double at = context ? context->cursorMs : 0.0;
        // Switching off stops playback with the cursor kept, whereas the stop button passes false.
        if (!switchOn()) StopEditorPlayback(true);
        else if (is("playAllSwitch")) PlayAllFrom(at);
        else PlaySoloFrom(at);
    } else if (is("stopBtn")) {
        StopEditorPlayback(false);
    } else if (is("quantBtn")) {
        grid.Notes.QuantizeNotes();
        Invalidate(noteArea_);
    } else if (is("ObjectEditorBtn")) {
        PostMainFrameMessage(pw::WM_COMMAND, 32973, 0);
    } else if (is("TrackEditorBtn")) {
        PostMainFrameMessage(pw::WM_COMMAND, 33352, 0);
    } else if (is("NextObjBtn") || is("PrevObjBtn")) {
        if (context && context->project && context->object) {
            // Steps over entries that are not objects until one is found; at either end of the
            // track nothing happens.
            PlayListEntry* o = is("NextObjBtn") ? NextOf(context->object) : PrevOf(context->object);
            while (o && o->ple_Kind != PLE_OBJECT) o = is("NextObjBtn") ? NextOf(o) : PrevOf(o);
            if (o) MidiEditorSwitchObject(context->project, o, static_cast<int32_t>(context->track));
        }
    } else if (is("closeBtn") || is("cancelBtn")) {
        // Posted, not called, so that this handler and the mouse routing above it have returned
        // before the editor is taken down.
        if (hostWindow) pw::PostMessage(hostWindow, kMidiEditCloseRequest, is("closeBtn") ? 1 : 0, 0);
    } else if (is("curveOnSwitch")) {
        if (hostWindow) pw::PostMessage(pw::GetParent(hostWindow), pw::WM_COMMAND, 39791, 0);
    } else if (is("curveIncSizeBtn") || is("curveDecSizeBtn")) {
        AdjustControllerLaneHeight(is("curveIncSizeBtn"));
    } else if (is("TrackModeMatrixBtn") || is("TrackModeCellBtn")) {
        const bool cell = is("TrackModeCellBtn");
        // The two track modes read the mouse differently, so a gesture in progress is abandoned.
        capture_ = nullptr;
        trackMode = cell ? 1 : 0;
        if (mode == 0) prefs.MidiEditorFlags = cell ? (prefs.MidiEditorFlags | MEF_PIANO_CELL) : (prefs.MidiEditorFlags & ~MEF_PIANO_CELL);
        else prefs.MidiEditorFlags = cell ? (prefs.MidiEditorFlags & ~MEF_DRUM_MATRIX) : (prefs.MidiEditorFlags | MEF_DRUM_MATRIX);
        // Value bars have a separate preference bit for each track mode, so the button has to show
        // the bit of the mode just chosen.
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("ValueBarBtn")))
            s->SetState((prefs.MidiEditorFlags & (cell ? MEF_VALUE_BARS_CELL : MEF_VALUE_BARS_MATRIX)) ? 1 : 0);
        // Both switches are set explicitly: a click has already toggled one of them, and a click
        // on the lit one would otherwise leave both dark.
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("TrackModeCellBtn"))) s->SetState(cell ? 1 : 0);
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("TrackModeMatrixBtn"))) s->SetState(cell ? 0 : 1);
        Invalidate(pg::RECT{0, 0, width_, height_});
    } else if (is("ValueBarBtn")) {
        const uint32_t bit = trackMode == 1 ? MEF_VALUE_BARS_CELL : MEF_VALUE_BARS_MATRIX;
        prefs.MidiEditorFlags = switchOn() ? (prefs.MidiEditorFlags | bit) : (prefs.MidiEditorFlags & ~bit);
        Invalidate(pg::RECT{0, 0, width_, height_});
    } else if (is("quantList")) {
        SetGridValue(static_cast<KelButtonMenu*>(sender)->Selection());
    } else if (is("quantList2")) {
        SetLengthValue(static_cast<KelButtonMenu*>(sender)->Selection());
    } else if (is("NewVeloEdit")) {
        prefs.DefOnVelocity = std::clamp(static_cast<KelNumEdit*>(sender)->Value(), 1, 127);
    } else if (is("NewChannelEdit")) {
        // The field shows channels as 1 to 16, while they are stored as 0 to 15.
        SetNewNoteChannel(static_cast<KelNumEdit*>(sender)->Value() - 1);
    } else if (is("ZoomMenu")) {
        // Lengths in quarter notes for the first six items, counting a bar as four: item 3, four
        // bars, gives 16.
        static const double kLengths[6] = {1, 4, 8, 16, 32, 64};
        const int item = static_cast<KelButtonMenu*>(sender)->Selection();
        MidiEditorViewMemory& mem = GetMidiEditorViewMemory();
        if (item >= 0 && item < 6) {
            mem.viewLength = kLengths[item];
        } else if (item == 6 || item == 7) {
            ZoomHorizontal(item == 7, false);
        } else if (item == 8) {
            UseRangeAsSection();
        }
        // Runs for the lengths, the zoom steps and the range item alike. It cuts the remembered
        // length to the object, and it performs the UpdateView that UseRangeAsSection leaves to
        // its caller.
        if (item >= 0 && item <= 8) SetViewLength(mem.viewLength);
    } else if (is("detectAboveSwitch") || is("detectBelowSwitch")) {
        // The hints only show whether notes lie outside the view: the click is undone.
        if (auto* s = dynamic_cast<CDrumSwitch*>(sender)) s->SetState(s->GetState() ? 0 : 1);
    }
}

// The mute switches, the display filters and the note-off switch of the event list.
bool CMidiEditControl::ListActions(CDrumControl* sender) {
    auto* s = dynamic_cast<CDrumSwitch*>(sender);
    if (!s) return false;
    const bool on = s->GetState() != 0;
    // The value comes from the frame's input fields. Without a frame the channel reads as 1, the
    // lowest channel shown, and the other fields as 0.
    auto field = [this](int which) { return frame ? frame->EventFieldValue(which) : (which == 3 ? 1 : 0); };
    if (sender == WidgetOf("muteCtrlSwitch")) {
        BeginStateChange(kStateControllerMute);
        MidiEditorSetMuteControllers(on, context);
        // Read back from the setting, not copied from the switch, so the list shows what really is
        // in force.
        eventList.hideControllers = MidiEditorMuteControllers(context) != 0;
        EndStateChange();
    } else if (sender == WidgetOf("muteSysxSwitch")) {
        BeginStateChange(kStateSysexMute);
        MidiEditorSetMuteSysex(on, context);
        eventList.hideSysEx = MidiEditorMuteSysex(context) != 0;
        EndStateChange();
    } else if (sender == WidgetOf("filterStatusSwitch")) {
        currentEventType = std::clamp(field(0) + 1, 0, 19);
        // The number is turned into its name and parsed back to obtain the event kind, so the
        // filter uses the same mapping as typed event names.
        eventList.SetFilter(0, ParseEventKind(EventKindName(currentEventType), 0), on);
    } else if (sender == WidgetOf("filterByte1Switch")) {
        eventList.SetFilter(1, field(1), on);
    } else if (sender == WidgetOf("filterByte2Switch")) {
        eventList.SetFilter(2, field(2), on);
    } else if (sender == WidgetOf("filterChannelSwitch")) {
        eventList.SetFilter(3, std::clamp(field(3) - 1, 0, 15), on);
    } else if (sender == WidgetOf("showNoteOffSwitch")) {
        eventList.SetShowNoteOffs(on);
    } else {
        // Tells OnControlEvent that the sender was not one of these, so it goes on with its own
        // tests.
        return false;
    }
    eventList.Refresh();
    Invalidate(eventList.GetRect());
    return true;
}

bool CMidiEditControl::PlaceScroller(CDrumControl* bar, const std::string& key, pg::RECT target) {
    pg::RECT design{}, thumb{};
    if (!ReadEditRect((key + "_bbox").c_str(), &design) || !ReadEditRect((key + "_thumb").c_str(), &thumb)) return false;
    // The bar is left out if it is shorter than its thumb or reaches outside the window. A false
    // result also means it is not in widgets_, which callers such as UpdateSliderRange check
    // before using it.
    if (target.right <= target.left || target.bottom - target.top < thumb.bottom - thumb.top || target.left < 0 ||
        target.top < 0 || target.right > width_ || target.bottom > height_)
        return false;
    // The track: the design image's inside colour with its border colour around it;
    // the thumb is drawn from the design's active image.
    const pg::COLORREF inside = scratchPassive_.GetPixel((design.left + design.right) / 2, (design.top + design.bottom) / 2);
    const pg::COLORREF border = scratchPassive_.GetPixel(design.left, design.top);
    passive_.FillRect(target, inside);
    passive_.FrameRect(target, border);
    bar->Create(&passive_, &scratchActive_, kCursorNormal, kCursorHover, kCursorPressed, &target, &thumb);
    // The bars are members that pass through here at every layout; removing the listener first
    // keeps it from being registered twice.
    bar->RemoveListener(this);
    bar->AddListener(this);
    widgets_.push_back(bar);
    return true;
}

// The view moves so that the listed events come into it, keeping its length.
void CMidiEditControl::ScrollViewToListedEvents() {
    const int32_t n = buffer.Count();
    if (n <= 0) return;
    const int32_t f = std::clamp(eventScroller.GetPos(), 0, n - 1);
    const int32_t last = std::clamp(std::min(n, f + eventList.Capacity()) - 1, 0, n - 1);
    // Compares the first and last listed event with the view. For a view of 8 to 16 and events
    // from 4 to 10, the shift is -min(4, 6) = -4; for events from 10 to 20 it is min(2, 4) = 2.
    // Events that stick out on both sides leave the view alone.
    const double t0 = buffer.GetPosition(f), t1 = buffer.GetPosition(last);
    double d = 0;
    if (t0 < view.start && t1 <= view.end)
        d = -std::min(view.start - t0, view.end - t1);
    else if (t1 > view.end && t0 >= view.start)
        d = std::min(t0 - view.start, t1 - view.end);
    if (d == 0) return;
    view.start += d, view.end += d;
    view.changed = 1;
}

void CMidiEditControl::SyncListToView() {
    if (!(stateFlags & 1) || !context || !context->project) return;
    const int32_t n = buffer.Count();
    if (n <= 0) return;
    int32_t i = eventScroller.GetPos();
    const int32_t lo = eventScroller.GetMin(), hi = eventScroller.GetMax();
    i = std::clamp(i, 0, n - 1);
    // i and j are the first and last visible rows. They move down together while the first row
    // lies before the view and the last has not passed its end, then up together in the opposite
    // case, so the list keeps its page size.
    int32_t j = std::min(i + eventList.Capacity(), n) - 1;
    while (buffer.GetPosition(i) < view.start && buffer.GetPosition(j) <= view.end && i < hi && j < n - 1) ++i, ++j;
    while (buffer.GetPosition(j) > view.end && buffer.GetPosition(i) >= view.start && i > lo + 1) --i, --j;
    eventList.SetFirstEvent(i);
    UpdateEventScrollRange();
}

void CMidiEditControl::UpdateEventScrollRange() {
    // The highest first row: 100 events with 20 rows give 80. At least 1 is used so that the
    // scroller has a range even when everything fits.
    const int32_t m = std::max(1, buffer.Count() - eventList.Capacity());
    // Setting the range reports a look change only; the position follows the list.
    eventScroller.SetRange(0, m);
    eventScroller.SetPos(std::min(eventList.FirstEvent(), m));
}

void CMidiEditControl::ScrollTime(bool forward) {
    if (std::find(widgets_.begin(), widgets_.end(), &hZoom) == widgets_.end()) return;
    hZoom.Page(forward ? 5 : 1, 0.075);
    view.changed = 1;
    UpdateView(true);
}

void CMidiEditControl::MoveCursorToObjectStart() {
    if (!context || !context->project) return;
    const double samples = BeatsToSamples(context->project, objectStart, nullptr, BEATS_QUARTERS);
    MidiEditorSetCursor(context, static_cast<int32_t>(samples), true);
}

void CMidiEditControl::OnPlayPosition(double ms, uint32_t now, bool buttonDown) {
    if (!context || !context->project) return;
    context->cursorMs = ms;
    // ms counts from the start of the object, so the object's own start is added before the
    // conversion to beats.
    FollowPlayPosition(EditorMsToBeats(context, context->objectStartMs + ms), now, buttonDown);
}

void CMidiEditControl::OnPlayStarted(double ms) {
    playing = true;
    if (context && context->project) context->cursorMs = ms;
    Invalidate(rulerArea_);
    Invalidate(noteArea_);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("playSoloSwitch"))) s->SetState(soloPlayback ? 1 : 0);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("playAllSwitch"))) s->SetState(soloPlayback ? 0 : 1);
}

void CMidiEditControl::OnPlayStopped(double) {
    playing = false;
    Invalidate(rulerArea_);
    Invalidate(noteArea_);
    for (const char* key : {"playSoloSwitch", "playAllSwitch"})
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf(key))) s->SetState(0);
}

void CMidiEditControl::RefreshOutputName() {
    if (auto* t = dynamic_cast<KelTextDisplay*>(WidgetOf("DeviceMenu"))) {
        // The device field is a display without a selection of its own, so its text is simply
        // replaced; without a session it is emptied.
        t->SetText(context ? MidiEditorOutputName(context) : "", false);
        Invalidate(t->GetRect());
    }
}

void CMidiEditControl::SetCycleRecordOption(int32_t value) { MidiEditorSetCycleRecord(value); }
void CMidiEditControl::SetOverdubOption(int32_t value) { MidiEditorSetOverdub(value); }
void CMidiEditControl::SetPlayWhileRecordingOption(int32_t value) { MidiEditorSetPlayWhileRecording(value); }

void CMidiEditControl::SetHideFilteredOption(bool on) {
    BeginStateChange(kStateHideFiltered);
    MidiEditorSetHideFiltered(on);
    EndStateChange();
    view.changed = 1;
    Invalidate(pg::RECT{0, 0, width_, height_});
}

// A list, number field or text display from the skin's "%s_bbox", its text inside
// "%s_Text_bbox" (relative to the widget) or inside a margin of two pixels; the control
// keeps it, at the front of the widget list. None when the skin has no place for it
// inside the window.
CDrumControl* CMidiEditControl::PlaceMenu(std::unique_ptr<CDrumControl> w, const std::string& key, pg::POINT group) {
    const size_t before = widgets_.size();
    // String 0: these controls draw their own text, so no caption goes into the images. If nothing
    // was placed, the control is destroyed on return and the caller gets null.
    PlaceButton(w.get(), key, 0, group);
    if (widgets_.size() == before) return nullptr;
    CDrumControl* raw = w.get();
    // Lists, number fields and text displays stand at the front of the widget list: they
    // are asked first for the mouse and drawn first.
    widgets_.pop_back();
    widgets_.insert(widgets_.begin(), raw);
    const pg::RECT box = raw->GetRect();
    pg::RECT text{box.left + 2, box.top + 1, box.right - 2, box.bottom - 1};
    pg::RECT own{};
    if (ReadEditRect((key + "_Text_bbox").c_str(), &own))
        text = {box.left + own.left, box.top + own.top, box.left + own.right, box.top + own.bottom};
    // The control was created with its outer box; this adds the area for its text, either the
    // skin's, moved to the box, or the box less its margin.
    raw->SetRects(&box, &text);
    owned_.push_back({key, std::move(w)});
    return raw;
}

// The grid and length lists beside the snap and quantize buttons; the zoom menu with
// the zoom buttons (moved by the controller lane's shift); the new notes' velocity and
// channel, the output device's name and the object's name beside the tools (moved left
// in the narrow layout).
CDrumControl* CMidiEditControl::PlaceNumberEdit(std::unique_ptr<CDrumControl> field, const std::string& key, pg::POINT group) {
    return PlaceMenu(std::move(field), key, group);
}

CDrumControl* CMidiEditControl::PlaceTextMenu(std::unique_ptr<CDrumControl> display, const std::string& key, pg::POINT group) {
    return PlaceMenu(std::move(display), key, group);
}

void CMidiEditControl::PlaceMenusAndFields() {
    auto place = [&](std::unique_ptr<CDrumControl> w, const char* key, pg::POINT g) -> CDrumControl* {
        return PlaceMenu(std::move(w), key, g);
    };
    const pg::COLORREF text = Colours().c[kColFgText];
    auto menu = [&](const char* key, pg::POINT g) {
        auto m = std::make_unique<KelButtonMenu>();
        m->owner = this;
        m->textColour = text;
        // place returns either the object passed in or null, so the cast is exact and the caller
        // tests for null.
        return static_cast<KelButtonMenu*>(place(std::move(m), key, g));
    };
    if (KelButtonMenu* m = menu("quantList", pg::POINT{0, 0})) {
        // Items are added in table order, so a menu index is also an index into the raster table,
        // which SetGridValue relies on.
        for (int i = 0; i < kRasterTableCount; ++i) m->AddItem(RasterTable()[i].label);
        m->SetSelection(GetGridIndex(quantize, kGridRaster), false);
    }
    if (KelButtonMenu* m = menu("quantList2", pg::POINT{0, 0})) {
        for (int i = 0; i < kLengthTableCount; ++i) m->AddItem(LengthTable()[i].label);
        m->SetSelection(GetGridIndex(quantize, kGridLength), false);
    }
    if (KelButtonMenu* m = menu("ZoomMenu", ctrlShift_)) {
        m->AddItem(LoadResString(62074, "1 Quarter"));
        m->AddItem(std::string("1 ") + LoadResString(2268, "Bar"));
        // The first character decides the item flag: of these four just 16 starts with a 1, so
        // only the last bar length gets flag 1.
        for (const char* n : {"2 ", "4 ", "8 ", "16 "}) m->AddItem(std::string(n) + LoadResString(2269, "Bars"), "", n[0] == '1' ? 1 : 0);
        m->AddItem(LoadResString(62083, "Zoom-In Section\tCtrl+ Cursor left"));
        m->AddItem(LoadResString(62084, "Zoom-Out Section\tCtrl+ Cursor rechts"));
        m->AddItem(LoadResString(62085, "Use Range as Section"));
        m->SetCustomText(true, "Zoom");
    }
    auto number = [&](const char* key, int lo, int hi, int value) {
        auto n = std::make_unique<KelNumEdit>();
        n->owner = this;
        n->textColour = text;
        n->minimum = lo, n->maximum = hi;
        n->SetValue(value, false, false);
        PlaceNumberEdit(std::move(n), key, narrow_);
    };
    number("NewVeloEdit", 1, 127, std::clamp(GetMidiEditorPrefs().DefOnVelocity, 1, 127));
    number("NewChannelEdit", 1, 16, newChannel + 1);
    auto display = [&](std::unique_ptr<KelTextDisplay> t, const char* key, const std::string& shown) {
        t->owner = this;
        t->textColour = text;
        t->SetText(shown, false);
        PlaceTextMenu(std::move(t), key, narrow_);
    };
    display(std::make_unique<KelTextDisplay>(), "ObjMenu",
            context && context->object && context->object->ple_Name ? context->object->ple_Name : "");
    display(std::make_unique<CDeviceOutputMenu>(), "DeviceMenu", context ? MidiEditorOutputName(context) : "");
}

void CMidiEditControl::SetGridValue(int index) {
    // An index outside the table, such as -1 for no selection, is ignored.
    if (index < 0 || index >= kRasterTableCount) return;
    auto* list = dynamic_cast<KelButtonMenu*>(WidgetOf("quantList"));
    // The list is updated without a report, so a value set from elsewhere does not come back here
    // through OnControlEvent.
    if (list && list->Selection() != index) list->SetSelection(index, false);
    SetGridIndex(quantize, index, kGridRaster);
    AskForTriplets(RasterTable()[index].triplet != 0);
    Invalidate(noteArea_);
}

void CMidiEditControl::SetLengthValue(int index) {
    if (index < 0 || index >= kLengthTableCount) return;
    auto* list = dynamic_cast<KelButtonMenu*>(WidgetOf("quantList2"));
    if (list && list->Selection() != index) list->SetSelection(index, false);
    SetGridIndex(quantize, index, kGridLength);
    // A length that follows the grid takes the grid's triplet flag.
    const GridEntry& e = LengthTable()[index];
    // A length entry with value 0 follows the grid, so the grid's entry decides about triplets;
    // its index is clamped before it is used on the table.
    AskForTriplets(e.value == 0 ? RasterTable()[std::clamp(GetGridIndex(quantize, kGridRaster), 0, kRasterTableCount - 1)].triplet != 0
                                : e.triplet != 0);
    Invalidate(noteArea_);
}

// A triplet value while the tuplet divisor is even: the user is asked to set triplets.
void CMidiEditControl::AskForTriplets(bool triplet) {
    // A divisor of 3 passes without a question, a divisor of 2 asks. Declining keeps the divisor,
    // and the list keeps the chosen value.
    if (!triplet || quantize.tuplet % 2 != 0) return;
    if (TwoChoiceRequesterRes(63355, 1156, 1157, nullptr, 0)) quantize.tuplet = 3;
}

// "Use Range as Section": the project's time selection, relative to the object, as
// the view (the whole object when it covers it within a tenth of a quarter note).
void CMidiEditControl::UseRangeAsSection() {
    if (!context || !context->project || !context->object) return;
    ProjektInfo* pi = context->project;
    const PlayListEntry* o = context->object;
    // The left edge of the project's range may lie to the right of the right one, so both are put
    // in order first.
    const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    context->rangeStartMs = SamplesToMsF(pi, static_cast<double>(a) - o->ple_StartZeit);
    context->rangeEndMs = SamplesToMsF(pi, static_cast<double>(b) - o->ple_StartZeit);
    const double s = EditorMsToBeats(context, context->objectStartMs + context->rangeStartMs);
    const double e = EditorMsToBeats(context, context->objectStartMs + context->rangeEndMs);
    const double lower = GetViewStart(), upper = GetViewEnd();
    MidiEditorViewMemory& mem = GetMidiEditorViewMemory();
    if (s <= lower + 0.1 && e >= upper - 0.1) {
        view.start = lower, view.end = upper;
        mem.viewLength = upper - lower;
    } else if (s > upper) {
        return;
    } else {
        const double length = view.end - view.start;
        view.start = std::max(s, lower);
        // A selection of 100 ms or less counts as a position: the view moves there and keeps its
        // length. A longer one starting inside the object also sets the end and the remembered
        // length.
        if (context->rangeEndMs - context->rangeStartMs > 100.0 && s >= lower) {
            view.end = std::min(e, upper);
            mem.viewLength = view.end - view.start;
        } else {
            view.end = view.start + length;
        }
    }
    view.changed = 1;
}

void CMidiEditControl::RefreshQuantizeLists() {
    if (auto* list = dynamic_cast<KelButtonMenu*>(WidgetOf("quantList")))
        list->SetSelection(GetGridIndex(quantize, kGridRaster), false);
    if (auto* list = dynamic_cast<KelButtonMenu*>(WidgetOf("quantList2")))
        list->SetSelection(GetGridIndex(quantize, kGridLength), false);
    Invalidate(noteArea_);
}

void CMidiEditControl::SetMouseTool(int32_t tool) {
    for (int j = 0; j < 7; ++j)
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf(kEditToolKeys[j]))) s->SetState(kEditToolOfSwitch[j] == tool);
    // The switches are set before the tool, all seven of them, so exactly the matching one is lit
    // whether the change came from a click or from elsewhere.
    MidiEditorSetTool(tool);
    // With the mouse over the notes, the new tool's cursor shows at once.
    if (!hostWindow) return;
    pw::POINT p{};
    if (!pw::GetCursorPos(&p)) return;
    pw::ScreenToClient(hostWindow, &p);
    const pg::RECT r = grid.GetRect();
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return;
    uint32_t gesture = kGestNone;
    switch (tool) {
    case kToolDraw: gesture = kGestDraw; break;
    case kToolErase: gesture = kGestErase; break;
    case kToolDrum: gesture = kGestDrum; break;
    case kToolPattern: gesture = kGestPattern; break;
    case kToolVelocity: gesture = kGestVelocity; break;
    case kToolMagnifier: gesture = kGestZoomBand; break;
    default: break;
    }
    const pw::HCURSOR before = CurrentCursor();
    // Gives the grid the cursor of the new tool without a mouse move. cursorWidget_ then points at
    // the grid, since CurrentCursor asks that widget.
    grid.SetGestureCursor(gesture);
    cursorWidget_ = &grid;
    const pw::HCURSOR after = CurrentCursor();
    if (after == before) return;
    pw::SetCursor(after);
    // The hide and show calls balance, so the display count of the cursor is unchanged.
    pw::ShowCursor(false);
    pw::ShowCursor(true);
}

void CMidiEditControl::PlaySoloFrom(double position) {
    if (!context || !context->project) return;
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("playSoloSwitch"))) s->SetState(1);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("playAllSwitch"))) s->SetState(0);
    // Set before playback starts, because OnPlayStarted uses it to decide which of the two
    // switches to light.
    soloPlayback = true;
    MidiEditorStartPlayback(context, position, 0, true);
}

void CMidiEditControl::PlayAllFrom(double position) {
    if (!context || !context->project) return;
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("playSoloSwitch"))) s->SetState(0);
    if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf("playAllSwitch"))) s->SetState(1);
    soloPlayback = false;
    MidiEditorStartPlayback(context, position, 0, false);
}

void CMidiEditControl::StopEditorPlayback(bool keepCursor) {
    for (const char* key : {"playSoloSwitch", "playAllSwitch"})
        if (auto* s = dynamic_cast<CDrumSwitch*>(WidgetOf(key))) s->SetState(0);
    MidiEditorStopPlayback(context, keepCursor);
}

void CMidiEditControl::AdjustControllerLaneHeight(bool grow) {
    const double before = laneShare;
    // Steps of a quarter between 0.1 and 0.6: from 0.25 growing gives 0.5 and then 0.6. At a limit
    // the share does not change and no relayout is requested.
    laneShare = std::clamp(laneShare + (grow ? 0.25 : -0.25), 0.1, 0.6);
    if (laneShare != before && hostWindow) pw::PostMessage(pw::GetParent(hostWindow), kMidiEditRelayout, 1, 0);
}

void CMidiEditControl::OnCloseRequest(bool keep) {
    if (frame) frame->CloseEditor(keep);
}

void CMidiEditControl::BuildDrumMapMenu() {
    if (!mapOptions) return;
    DrumMapMenu& m = mapOptions->mapMenu;
    // The four lists run parallel and are emptied together; a leftover entry would shift the map
    // ids against the items.
    m.items.clear(), m.shortTexts.clear(), m.itemFlags.clear(), m.mapIds.clear();
    m.SetSelection(-1, false);
    const struct {
        int string, flags, id;
    } fixed[3] = {{63299, 0, -1}, {63298, 1, -2}, {63297, 1, -3}};
    for (const auto& f : fixed) {
        m.AddItem(LoadResString(f.string, ""), std::string(), f.flags);
        m.mapIds.push_back(f.id);
    }
    if (!context || !context->project || !context->object) return;
    SampleInfo* track = EditControlTrackOf(context);
    const int32_t current = track ? TrackDrumMapId(track) : 0;
    for (DrumMap* map : DrumMapsOf(context->project)) {
        m.AddItem(map->name);
        m.mapIds.push_back(map->id);
        // The item just added is the last one, so its index is the size less one. The selection is
        // set without a report, as otherwise rebuilding the menu would assign the map again.
        if (map->id == current) m.SetSelection(static_cast<int>(m.items.size()) - 1, false);
    }
}

void CMidiEditControl::SetDrumMap(DrumMap* map, bool notify) {
    MidiEditorManager::SetDrumMap(map, notify);
    keyboard.RefreshPanels();
    Invalidate(keybArea_);
}

void CMidiEditControl::ShowWidgetMenu(KelButtonMenu* menu, pg::POINT at) {
    if (!menu || !hostWindow) return;
    pw::HMENU popup = BuildWidgetPopup(*menu);
    pw::POINT p{at.x, at.y};
    pw::ClientToScreen(hostWindow, &p);
    pendingMenu_ = menu;
    // Runs its own message loop until the menu closes and returns the chosen id, or 0 when it was
    // dismissed. The code is usually inside MouseDown at this point, which resumes afterwards and
    // finds swallowNextClick_ set.
    const int chosen = pw::TrackPopupMenu(popup, pw::TPM_LEFTBUTTON | pw::TPM_RETURNCMD, p.x, p.y, hostWindow);
    pw::DestroyMenu(popup);
    if (chosen > 0) OnPopupCommand(static_cast<uint32_t>(chosen));
    pendingMenu_ = nullptr;
    // The menu took the button's release: the press that opened it holds no widget.
    swallowNextClick_ = true;
    buttonsDown_[0] = false;
    Invalidate(pg::RECT{0, 0, width_, height_});
}

// A command of a widget's popup menu (ids 34600..35399): the pending menu widget takes
// the chosen item as its selection, which reports it as the widget's event; the pending
// widget is forgotten. Other ids do nothing.
void CMidiEditControl::OnPopupCommand(uint32_t id) {
    KelButtonMenu* menu = pendingMenu_;
    if (id < kWidgetMenuFirstId || id > kWidgetMenuLastId || !menu) return;
    // Forgotten before SetSelection, because that call reports an event whose handler may open
    // another menu or rebuild the widgets.
    pendingMenu_ = nullptr;
    const int index = static_cast<int>(id - kWidgetMenuFirstId);
    if (index < static_cast<int>(menu->items.size())) menu->SetSelection(index, true);
}

void CMidiEditControl::OpenEditBox(int id, pg::RECT r, const std::string& text) {
    // Ends an edit still open and keeps its text, so there is one edit box at most.
    EndWidgetEdit(true);
    if (!hostWindow) return;
    editBox_ = pw::CreateWindowEx(0, "EDIT", text.c_str(),
                                  pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::WS_TABSTOP | pw::ES_AUTOHSCROLL,
                                  r.left, r.top, r.right - r.left, r.bottom - r.top, hostWindow, id);
    if (!editBox_) {
        editText_ = nullptr, editNumber_ = nullptr;
        return;
    }
    pw::SendMessage(editBox_, pw::EM_SETSEL, 0, -1);
    pw::SetFocus(editBox_);
}

void CMidiEditControl::BeginTextEdit(KelTextEdit* field, pg::RECT r) {
    if (!field) return;
    OpenEditBox(264, r, field->text);
    // The field is noted only after OpenEditBox, which first finishes the previous edit through
    // the same pointers. Setting it earlier would write the old box's text into the new field.
    if (editBox_) editText_ = field, editNumber_ = nullptr;
}

void CMidiEditControl::BeginNumberEdit(KelNumEdit* field, pg::RECT r) {
    if (!field) return;
    OpenEditBox(265, r, std::to_string(field->Value()));
    if (editBox_) editNumber_ = field, editText_ = nullptr;
}

void CMidiEditControl::EndWidgetEdit(bool take) {
    pw::HWND box = editBox_;
    if (!box) return;
    // Box and fields are cleared before anything else happens, since setting a value or destroying
    // the window can lead back here; such a nested call then finds no box and returns.
    editBox_ = nullptr;
    KelTextEdit* text = editText_;
    KelNumEdit* number = editNumber_;
    editText_ = nullptr, editNumber_ = nullptr;
    const std::string typed = pw::GetWindowString(box);
    if (take && text) text->SetText(typed.substr(0, 38), true);
    // At most eight characters are converted, which keeps the number within an int; text that is
    // no number gives 0.
    if (take && number) number->SetValue(std::atoi(typed.substr(0, 8).c_str()), true, false);
    pw::DestroyWindow(box);
    Invalidate(pg::RECT{0, 0, width_, height_});
}

// Grows one bounding rectangle that covers all changes since the last Paint, so two distant small
// areas also include what lies between them. Empty rectangles are ignored; otherwise a lane
// without a place would stretch the area to the origin.
void CMidiEditControl::Invalidate(const pg::RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (dirty_.right <= dirty_.left) {
        dirty_ = r;
        return;
    }
    dirty_.left = std::min(dirty_.left, r.left), dirty_.top = std::min(dirty_.top, r.top);
    dirty_.right = std::max(dirty_.right, r.right), dirty_.bottom = std::max(dirty_.bottom, r.bottom);
}

CDrumBitmap* CMidiEditControl::Paint(const pg::RECT* update) {
    if (!offscreen_.IsCreated()) return &offscreen_;
    pg::RECT u = update ? *update : pg::RECT{0, 0, width_, height_};
    if (!context || !context->project) {
        offscreen_.FillRect(u, pg::RGB(128, 128, 128));
        return &offscreen_;
    }
    const pg::POINT d{u.left, u.top};
    // The background covers the updated area first and erases the previous picture. Ruler,
    // widgets, frames, lines and the play cursor follow in that order, each over the one before.
    passive_.Blit(&offscreen_, &d, &u);
    DrawRuler();
    for (CDrumControl* w : widgets_) w->Draw(&offscreen_, &u);
    if (keyFocus_ == &eventList && (stateFlags & 1)) {
        const pg::RECT r = eventList.GetRect();
        if (r.right > r.left && r.bottom > r.top) offscreen_.dc()->Draw3dRect(&r, pg::RGB(200, 0, 0), pg::RGB(200, 0, 0));
    }
    for (const Frame& f : frames) {
        const pg::RECT& r = f.r;
        if (r.right <= u.left || r.left >= u.right || r.bottom <= u.top || r.top >= u.bottom) continue;
        offscreen_.dc()->Draw3dRect(&r, f.light, f.dark);
    }
    for (const Box& l : lines) {
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, l.colour);
        offscreen_.DrawLine(l.r, pen);
        pg::DeleteObject(pen);
    }
    // The play cursor: a one-pixel line over the note area while playback runs and the
    // play position lies within the visible time.
    playCursorX = -1;
    if (playing && playPosition >= view.start && playPosition <= view.end && noteArea_.right > noteArea_.left) {
        const int32_t x = std::clamp(grid.TimeToX(playPosition), static_cast<int32_t>(noteArea_.left),
                                     static_cast<int32_t>(noteArea_.right - 1));
        offscreen_.FillRect({x, noteArea_.top, x + 1, noteArea_.bottom}, Colours().Set(trackMode, kPc));
        playCursorX = x;
    }
    // The view now matches the picture: the mark is cleared, the painted range is recorded and the
    // dirty area is emptied.
    view.changed = 0;
    view.paintedStart = view.start, view.paintedEnd = view.end;
    view.paintedTop = view.topPitch, view.paintedBottom = view.bottomPitch;
    dirty_ = pg::RECT{};
    return &offscreen_;
}

void CMidiEditControl::DrawRuler() {
    const pg::RECT& r = rulerArea_;
    if (r.right <= r.left || r.bottom <= r.top || view.end <= view.start) return;
    std::vector<int32_t> beats, bars;
    BuildBeatGrid(&beats, &bars, r.left, r.right, view.start, view.end, context);
    const pg::COLORREF colour = Colours().c[kColNumber];
    offscreen_.FillRect(r, pg::RGB(34, 38, 46));
    for (int32_t x : beats)
        if (x >= r.left && x < r.right) offscreen_.FillRect({x, r.bottom - 3, x + 1, r.bottom}, colour);
    pg::HDC dc = offscreen_.dc();
    // Saves the clip area, font and colours. RestoreDC below brings them back and thereby
    // deselects the font before it is deleted.
    dc->SaveDC();
    dc->IntersectClipRect(r.left, r.top, r.right, r.bottom);
    pg::HFONT font = pg::CreateFont(12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    dc->SelectObject(font);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(colour);
    const double q = (view.end - view.start) / std::max<int32_t>(1, r.right - r.left);
    for (int32_t x : bars) {
        if (x < r.left || x >= r.right) continue;
        offscreen_.FillRect({x, r.top + 2, x + 1, r.bottom}, colour);
        int32_t num = 4, den = 4;
        // Uses the middle of the pixel and then rounds to the nearest bar, so the loss from whole
        // pixels does not yield the number before. A result of 3.99 becomes 4 and is shown as 5,
        // as bars count from 1.
        const double measures = EditorBeatsToMeasures(context, view.start + (x - r.left + 0.5) * q, &num, &den);
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(measures)) + 1);
        dc->TextOut(x + 3, r.top + 2, text);
    }
    dc->RestoreDC(-1);
    pg::DeleteObject(font);
}

void CMidiEditControl::MovePointerTo(int32_t x, int32_t y) {
    if (!hostWindow) return;
    pw::POINT p{x, y};
    pw::ClientToScreen(hostWindow, &p);
    pw::SetCursorPos(p.x, p.y);
}

namespace {
// The application's cursors the lanes show: the pencil, the magnifier, the note grid's
// move, pitch, time, end and eraser cursors (the grab hand stands in for a missing eraser).
constexpr int kPencilCursor = 204, kMagnifierCursor = 408, kMoveCursor = 208, kPitchCursor = 207,
              kTimeCursor = 550, kEndCursor = 206, kEraserCursor = 547, kGrabCursor = 456;
}  // namespace

pw::HCURSOR CMidiEditControl::CurrentCursor() const {
    // The widget that last claimed the mouse supplies the cursor; with none, the normal arrow
    // results.
    const int32_t c = cursorWidget_ ? cursorWidget_->cursor : kCursorNormal;
    // A resource missing from the cursor set: the system cursor of the same shape.
    auto resource = [](int id, int fallback) {
        pw::HCURSOR h = plat::res::LoadCursorResource(id);
        return h ? h : pw::LoadCursor(fallback);
    };
    switch (c) {
    case kCursorHover:
    case kCursorPressed: return pw::LoadCursor(pw::IDC_HAND);
    case kCursorSizeNS: return pw::LoadCursor(pw::IDC_SIZENS);
    case kCursorCross: return pw::LoadCursor(pw::IDC_CROSS);
    case kCursorPencil: return resource(kPencilCursor, pw::IDC_CROSS);
    default: break;
    }
    // Gestures of the note grid are coded as kCursorGesture plus the gesture number, within a band
    // of 100.
    if (c >= kCursorGesture && c < kCursorGesture + 100) {
        switch (c - kCursorGesture) {
        case kGestDraw:
        case kGestPattern:
        case kGestDrum: return resource(kPencilCursor, pw::IDC_CROSS);
        case kGestMove: return resource(kMoveCursor, pw::IDC_SIZEALL);
        case kGestVelocity:
        case kGestPitch: return resource(kPitchCursor, pw::IDC_SIZENS);
        case kGestTime: return resource(kTimeCursor, pw::IDC_SIZEWE);
        case kGestEnd: return resource(kEndCursor, pw::IDC_SIZEWE);
        case kGestErase:
        case kGestEraseRight: {
            pw::HCURSOR eraser = plat::res::LoadCursorResource(kEraserCursor);
            return eraser ? eraser : resource(kGrabCursor, pw::IDC_HAND);
        }
        case kGestZoomBand:
        case kGestZoomOut: return resource(kMagnifierCursor, pw::IDC_CROSS);
        default: break;
        }
    }
    return pw::LoadCursor(pw::IDC_ARROW);
}

void CMidiEditControl::MouseDown(uint32_t flags, int32_t x, int32_t y, bool right) {
    // A drag whose release was not received ends here.
    stateFlags &= ~kRulerDragBit;
    cursorWidget_ = nullptr;
    if (tooltip_) pw::SendMessage(tooltip_, pw::TTM_ACTIVATE, 0, 0);
    if (!context || !context->project) return;
    auto inside = [x, y](const pg::RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    if (inside(rulerArea_) || inside(playCursorArea_)) {
        // The bar ruler: a left press takes the play cursor there and starts a drag; a
        // right press opens the arrangement's marker or grid menu.
        if (right) {
            if (frame) frame->ShowRulerMenu(x, y);
            return;
        }
        stateFlags |= kRulerDragBit;
        // Position and keys are kept because RulerAutoScroll repeats the move from them while the
        // mouse stands still outside the ruler.
        rulerX_ = x, rulerKeys_ = flags;
        RulerSetCursor(x);
        Invalidate(rulerArea_);
        Invalidate(playCursorArea_);
        return;
    }
    // A press with no other button down starts afresh: a release that a modal menu or
    // dialog took never reached us, and its widget must not keep every later press.
    const bool othersDown = right ? ((flags & pw::MK_LBUTTON) || (flags & pw::MK_MBUTTON))
                                  : ((flags & pw::MK_RBUTTON) || (flags & pw::MK_MBUTTON));
    if (!othersDown) {
        buttonsDown_[0] = buttonsDown_[1] = buttonsDown_[2] = false;
        // Dropping the holder here lets the press be offered to the widgets in list order again.
        capture_ = nullptr;
    }
    buttonsDown_[right ? 1 : 0] = true;
    if (capture_) {
        // The widget holding the mouse takes the second button too.
        right ? capture_->OnRButtonDown(flags, x, y) : capture_->OnLButtonDown(flags, x, y);
        cursorWidget_ = capture_;
        return;
    }
    // The first widget that claims the press gets it and holds the mouse until all buttons are up.
    // List order therefore decides where widgets overlap, with the menus and fields at the front.
    for (CDrumControl* w : widgets_)
        if (right ? w->OnRButtonDown(flags, x, y) : w->OnLButtonDown(flags, x, y)) {
            cursorWidget_ = w;
            if (!right && swallowNextClick_) {
                // A popup menu of the widget has closed: it took the release, so the
                // widget does not hold the mouse.
                swallowNextClick_ = false;
                break;
            }
            capture_ = w;
            if (!right) lastClicked_ = w;
            // Just the three lanes that handle keys take the key focus; a click on a button leaves
            // it where it was. The full redraw is needed because Paint frames the focused event
            // list.
            if (w == &grid || w == &curve || w == &eventList) {
                if (w != keyFocus_) Invalidate(pg::RECT{0, 0, width_, height_});
                keyFocus_ = w;
            }
            break;
        }
}

void CMidiEditControl::MouseUp(uint32_t flags, int32_t x, int32_t y, bool right) {
    buttonsDown_[right ? 1 : 0] = false;
    const bool released = !buttonsDown_[0] && !buttonsDown_[1] && !buttonsDown_[2];
    // A release that ends a ruler drag is not passed to the widgets, as they did not get the press
    // either.
    if (stateFlags & kRulerDragBit) {
        stateFlags &= ~kRulerDragBit;
        Invalidate(rulerArea_);
        Invalidate(playCursorArea_);
    } else if (context && context->project) {
        if (CDrumControl* w = capture_) {
            right ? w->OnRButtonUp(flags, x, y) : w->OnLButtonUp(flags, x, y);
        } else {
            for (CDrumControl* w : widgets_)
                if (right ? w->OnRButtonUp(flags, x, y) : w->OnLButtonUp(flags, x, y)) break;
        }
    }
    // With two buttons held, releasing the first keeps the holder, so a widget sees the end of a
    // gesture it began.
    if (released) capture_ = nullptr;
    // The control's window goes to the top of its siblings, keeping its place and size;
    // the frame then puts its value fields back over it so that they stay in sight.
    if (hostWindow) {
        pw::SetWindowPos(hostWindow, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
        if (frame) frame->ControlWindowRaised();
    }
}

// The widgets do not get the middle button; it is counted so that the holder of the mouse stays
// until it is up too.
void CMidiEditControl::MiddleDown() { buttonsDown_[2] = true; }

void CMidiEditControl::MiddleUp() {
    buttonsDown_[2] = false;
    if (!buttonsDown_[0] && !buttonsDown_[1]) capture_ = nullptr;
}

void CMidiEditControl::MouseMove(uint32_t flags, int32_t x, int32_t y) {
    if (stateFlags & kRulerDragBit) {
        rulerX_ = x, rulerKeys_ = flags;
        RulerSetCursor(x);
        Invalidate(rulerArea_);
        Invalidate(playCursorArea_);
        return;
    }
    // Cleared on each move, so the cursor returns to the arrow once no widget claims the position.
    cursorWidget_ = nullptr;
    if (capture_) {
        capture_->OnMouseMove(flags, x, y);
        cursorWidget_ = capture_;
    } else {
        for (CDrumControl* w : widgets_)
            if (w->OnMouseMove(flags, x, y)) {
                cursorWidget_ = w;
                break;
            }
    }
    UpdateMouseTooltips(x, y);
}

// The play cursor at the ruler's time under x (x kept on the ruler), never before
// the project's start.
void CMidiEditControl::RulerSetCursor(int32_t x) {
    const pg::RECT& r = rulerArea_;
    if (!context || !context->project || r.right <= r.left || view.end <= view.start) return;
    x = std::clamp(x, static_cast<int32_t>(r.left), static_cast<int32_t>(r.right - 1));
    // A linear map from pixels to beats: for a ruler from 100 to 900 and a view of 0 to 16, x =
    // 300 gives 4.
    const double beats = view.start + (x - r.left) * (view.end - view.start) / (r.right - r.left);
    const double samples = BeatsToSamples(context->project, beats, nullptr, BEATS_QUARTERS);
    // Adding a half before the cut to an integer rounds to the nearest sample.
    MidiEditorSetCursor(context, static_cast<int32_t>(std::max(0.0, samples + 0.5)), true);
}

// While the ruler is dragged beyond one of its ends the view moves by trunc(2.5 x the
// distance) pixels a tick (at most 100), within the object, and the cursor follows.
void CMidiEditControl::RulerAutoScroll() {
    if (!(stateFlags & kRulerDragBit) || !context || !context->project) return;
    const int32_t l = rulerArea_.left, r = rulerArea_.right;
    if (r <= l) return;
    const int32_t d = rulerX_ >= r ? rulerX_ - r : rulerX_ < l ? rulerX_ - l : 0;
    // Ten pixels beyond the end give 25, fifty give 125 and are cut to 100, and three pixels to
    // the left give -7. Inside the ruler the result is 0 and the view rests.
    const int32_t g = std::clamp(static_cast<int32_t>(std::trunc(2.5 * d)), -100, 100);
    if (g == 0) return;
    const double length = view.end - view.start;
    double start = view.start + g * (length / (r - l));
    // The view stays within the object. When it is longer than the object, the upper limit falls
    // back to objectStart and the view is held there.
    start = std::clamp(start, objectStart, std::max(objectStart, objectEnd - length));
    view.start = start, view.end = start + length;
    view.changed = 1;
    UpdateView(false);
    // MouseMove below stores the clamped position in rulerX_. Putting the real one back keeps the
    // distance from the ruler, so the next tick goes on scrolling.
    const int32_t keptX = rulerX_;
    MouseMove(rulerKeys_, std::clamp(rulerX_, l, r - 1), (rulerArea_.top + rulerArea_.bottom) / 2);
    rulerX_ = keptX;
}

void CMidiEditControl::ShowOutputMenu(pg::POINT p) {
    if (frame && context && context->project) frame->ShowOutputMenuAt(p.x, p.y);
}

void CMidiEditControl::OpenInstrumentEditor() {
    if (frame && context && context->project) frame->OpenTrackInstrumentEditor();
}

void CMidiEditControl::DoubleClick(uint32_t flags, int32_t x, int32_t y) {
    cursorWidget_ = nullptr;
    // The first widget to claim the double click gets it. It does not take hold of the mouse here,
    // so the release that follows goes to whoever holds it, or is offered to the widgets in turn.
    for (CDrumControl* w : widgets_)
        if (w->OnLButtonDblClk(flags, x, y)) {
            cursorWidget_ = w;
            break;
        }
}

void CMidiEditControl::KeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    // The note grid is asked first whatever its place in the list, and is left out of the loop
    // below so that it does not see the same key twice.
    if (grid.OnKeyDown(key, repeat, flags)) return;
    for (CDrumControl* w : widgets_)
        if (w != &grid && w->OnKeyDown(key, repeat, flags)) break;
}
