// Track heads, the project bar and section headers as rows of small controls
// (buttons, value fields, sliders): drawing one control in the classic look or
// through the skin, hit tests, slider knobs, the volume and pan texts, whole track
// heads and section headers, and the two scroll bars of every display section.
// Every drawing entry takes the device context to draw on; none draws without one.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/arrangement/ArrangementSkin.h"

// HeadControl flags.
constexpr int32_t HC_ON = 0x1,             // on / pressed
    HC_SECOND = 0x2,                      // second state (highlighted, e.g. muted by solo)
    HC_TIME_FIELD = 0x40,                 // one vertically centred line, the time value beside it
    HC_OFF_DEFAULT = 0x200,               // value marked as off its default (surround-panned track, changed stereo image)
    HC_VALUE_FIELD = 0x80000;             // text drawn in the value style

// The controls of a track head, in this order.
enum HeadControlIndex : int32_t {
    kHeadMute, kHeadSolo, kHeadLock, kHeadRecord, kHeadTrackInfo, kHeadVolumeCurve, kHeadPair, kHeadPanCurve,
    kHeadVolumeFader, kHeadPanFader, kHeadVolumeValue, kHeadPanValue, kHeadTrackType, kHeadMinimize, kHeadInput,
    kHeadOutput, kHeadFx, kHeadPlugins, kHeadSlot, kHeadSlotMenu, kHeadMonitoring, kHeadMidiOutput, kHeadMidiOutputMenu,
    kHeadMidiChannel, kHeadMidiTranspose, kHeadMidiLoBank, kHeadMidiHiBank, kHeadMidiDrumMap, kHeadMidiPatch,
    kHeadMidiSection, kHeadControlCount
};
// The controls of a section header.
enum SectionHeaderIndex : int32_t {
    kHeaderVZoomIn, kHeaderVZoomOut, kHeaderHZoomIn, kHeaderHZoomOut, kHeaderHZoomMenu, kHeaderVZoomMenu,
    kHeaderBypassLeft, kHeaderBypassRight, kHeaderTime0, kHeaderControlCount = kHeaderTime0 + 5
};

// The 30 head controls kept beside a track, and the header controls of a
// project's section (0..2); null without track or project or for another section.
HeadControl* TrackHeadControls(const SampleInfo* track);
HeadControl* SectionHeaderControls(const ProjektInfo* pi, int32_t section);
// The project bar of a virtual project whose draw mode has heads: the four mix
// snapshot buttons (0-3) and the four view snapshot buttons (4-7) in the corner
// under the head column; above the column the output mode (24), second output (25),
// locator (27), grid (28), mute and solo indicators (29, 30), global effects (31)
// and busses (35) buttons. Null without project.
enum ProjectBarIndex : int32_t {
    kBarMixSnapshot0 = 0, kBarViewSnapshot0 = 4, kBarMulticard = 24, kBarSurround = 25, kBarLockMarkers = 26,
    kBarMarkers = 27, kBarGrid = 28, kBarGlobalMute = 29, kBarGlobalSolo = 30, kBarGlobalMixFx = 31,
    kBarChannelRight = 32, kBarChannelLeft = 33, kBarHideBusses = 35, kBarScrollLeft = 37, kBarScrollRight = 38,
    kProjectBarCount = 40
};
HeadControl* ProjectBarControls(const ProjektInfo* pi);
// Forgets the controls kept for a project and its tracks (its window went).
void ForgetHeadControls(const ProjektInfo* pi);

// One control: nothing when hidden (height 0 or less) or without a device context;
// skinned controls through their element, classic ones raised or pressed.
int DrawHeadControl(HeadControl* control, ProjektInfo* pi, plat::gfx::HDC dc);
void DrawHeadButtonUp(HeadControl* control, plat::gfx::HDC dc, ProjektInfo* pi);
void DrawHeadButtonDown(HeadControl* control, plat::gfx::HDC dc, ProjektInfo* pi);
// True when the control is shown and (x, y) lies inside it, edges included.
bool HitHeadControl(const HeadControl* control, int32_t x, int32_t y);
// Stores the value (clamped) in the slider, draws its background and knob and hands
// its text to the label control (optional). Returns 1 when there was nothing to do.
int UpdateHeadSlider(ProjektInfo* pi, HeadControl* slider, int32_t value, HeadControl* label, plat::gfx::HDC dc);

// The value texts. Volume -32768..98303 (gain (v + 32768) / 65535), pan
// -32768..32767. Volume fader modes: 0 audio, 1 MIDI velocity, 2 both, 3 MIDI CC7
// volume (cc7Curve: the CC7 curve's value, or kNoCc7Curve / kCc7CurveOff).
constexpr int32_t kNoCc7Curve = -0x7FFFFFFF, kCc7CurveOff = -0x7FFFFFFE;
double FormatVolumeText(int32_t volume, int32_t faderMode, int32_t cc7Curve, char out[32]);
double FormatPanText(int32_t pan, char out[32]);
// Set the track's volume and pan fader texts (the pan fader's surround mark too) and
// return the level and pan in dB.
double UpdateVolumeText(ProjektInfo* pi, SampleInfo* track);
double UpdatePanText(ProjektInfo* pi, SampleInfo* track);

// Section 0 of a virtual project whose draw mode has heads shows track heads; a
// track is in the first view section when its index lies from section 0's first
// visible track up to, not including, its end.
bool SectionHasTrackHeads(const ProjektInfo* pi, int32_t section);
bool IsTrackInFirstViewSection(const ProjektInfo* pi, int32_t index);
// Flips a control's bit 0 and draws it again.
void ToggleHeadControl(ProjektInfo* pi, HeadControl* control, plat::gfx::HDC dc);
// The track-menu button: its state cleared, then drawn.
void DrawTrackTypeButton(ProjektInfo* pi, SampleInfo* track, plat::gfx::HDC dc);

// A whole track head (virtual projects whose draw mode has heads): background,
// buttons, the track number and name, faders with their value fields.
void DrawTrackHead(ProjektInfo* pi, SampleInfo* track, TrackDisplay* display, int32_t index, plat::gfx::HDC dc,
                   int32_t section);
// The project bar's buttons, leaving out those of the skip bits: 0x40 the snapshot
// buttons, 0x4 output mode, 0x8 second output, 0x10 locator, grid, mute, solo,
// global effects and busses (busses only with at least one bus, not in a wave
// view), 0x20 lock markers. Only for virtual projects whose draw mode has heads.
void DrawProjectBarButtons(ProjektInfo* pi, int32_t skip, plat::gfx::HDC dc);
// A section's header: the bottom bar along the section's bottom edge, the time
// fields, the bypass buttons of wave projects and wave views, the zoom buttons.
void DrawSectionHeader(ProjektInfo* pi, int32_t section, plat::gfx::HDC dc, const plat::gfx::RECT& sectionRect);

// Time fields of the section headers. Three groups of at most five: group 0 is
// section 0's in ordinary projects; projects with the split-time-fields state use
// group 2 for section 0 and group 1 for section 1; the crossfade editor has none.
constexpr uint32_t kStateSplitTimeFields = 0x100000, kStateCrossfadeEditor = 0x20000;
constexpr int32_t kTimeFieldsPerSection = 5;
// The group whose fields section `section` shows, or -1 for none.
int32_t GetTimeFieldGroup(const ProjektInfo* pi, int32_t section);
// The kind the section header's time field `field` shows, or -1 when there is none.
int32_t DefaultTimeFieldKind(int32_t field);
// The position a time field of that kind shows, from the project's range: start
// (or the cursor), length, end; -1 when the range gives none (a cursor has no length).
int32_t TimeFieldPosition(const ProjektInfo* pi, int32_t kind);
// Time field update flags: 1 do not draw, 2 take the value from the field's own
// kind, 8 every field whatever its kind, 0x40 redraw only a changed value.
constexpr int32_t TF_NODRAW = 0x1, TF_OWNKIND = 0x2, TF_ALL = 0x8, TF_CHANGED = 0x40;
// Refreshes the fields of `kind` (every field with TF_ALL) in every group the
// project uses, with `position` (or their own kind's value with TF_OWNKIND), and
// draws them in the project window unless TF_NODRAW.
void UpdateTimeFields(ProjektInfo* pi, int32_t position, int32_t kind, int32_t flags);
// The short label a field of that kind shows in front of its time.
const char* TimeFieldLabel(int32_t kind);
// Refreshes every field and draws those of the section's group.
void DrawTimeFields(ProjektInfo* pi, int32_t section, plat::gfx::HDC dc);

// The scroll bars of a section: the scroll state display's rectangle is the bar;
// vertical bars show the value range (wave projects) or the track span (virtual
// projects), horizontal ones the visible time span labelled with its length.
void DrawSectionScrollBar(ProjektInfo* pi, SampleInfo* track, TrackDisplay* display, TrackDisplay* scroll,
                          bool vertical, int32_t section, plat::gfx::HDC dc);
// Both bars of every section, from pi_TrackDisplays (0..2 vertical, 3..5 horizontal).
void DrawSectionScrollBars(ProjektInfo* pi, plat::gfx::HDC dc);
