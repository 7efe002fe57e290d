// The mixer window and its binding to a project: which virtual project it shows,
// each project's mixer record (a control tree with head, track, master and tail
// sections and one strip per track), opening, closing and scrolling the window,
// and the strip controls' handlers (volume, pan, mute, solo, record arm, EQ and
// delay knobs), the master faders and link, "Mute FX" and the snapshot buttons.
#pragma once

#include <cstdint>

#include <string>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/Sctrl.h"

// Control ids of the strips and of the mixer-wide controls built here.
enum : int32_t {
    kVolumeFader = 200, kPanKnob = 201, kMuteButton = 301, kSoloButton = 302, kTrackInfoButton = 304,
    kTrackInputButton = 279, kTrackInfo2Button = 277, kAuxRoutingButton = 278, kTrackInformationCommand = 33352, kRecordAutoButton = 426, kSoloStateButton = 418,
    kMuteStateButton = 419, kPlayButton = 400, kScrollBar = 502, kScrollLeft = 503, kScrollRight = 504,
    kStaticPan = 655, kStaticVolume = 656, kStaticMute = 640, kStaticSolo = 641,
    kStaticDirx = 642, kStaticAuto = 643, kStaticDelay = 652, kStaticEq = 654,
    kGroupHead = 700, kGroupTracks = 701, kGroupMaster = 702, kGroupTail = 703, kGroupMasterStrip = 707,
    // Strip effects (EQ band knobs in columns 0..3: Lo, ML, Hi, MH), master section, snapshots.
    kEqKnob = 203, kEqFreqKnob = 208, kDelayKnob = 204, kDelayLenKnob = 198, kDynThreshKnob = 199,
    kTrackPeakMeterType = 225, kMasterVolumeFader = 210, kMasterLinkButton = 310,
    kFxMuteButton = 402, kFxResetButton = 404, kEqResetButton = 435, kSnapshotButton = 607, kDynKnob = 205, kDistKnob = 197, kMixerSetupButton = 417,
    kTrackLinkButton = 300, kMasterNormButton = 312, kMasterFftButton = 313, kMasterFftEdit = 324,
    kMasterEqButton = 320, kStaticMasterEq = 659, kStaticMasterFft = 660, kMasterFxOrderButton = 326,
    // The trim gain fader and the effect-insert slots (a slot button and its menu button).
    // The captions of the built-in layout's own rows (the head's "Gain", "Inserts" and
    // "On/Off", the tail's "Views") take ids of their own, outside the skin's table.
    kGainFader = 207, kTrackPluginSlot = 283, kTrackPluginSlotMenu = 284, kStaticGain = 672, kStaticPlugins = 673,
    kMasterPluginSlot = 329, kMasterPluginSlotMenu = 336, kStaticMasterDirx = 668,
    // The snapshot name fields and the four view slot buttons of the tail.
    kSnapshotName = 608, kSnapshotScreen = 609, kStaticViews = 675, kStaticDyn = 653, kHelpButton = 413,
    // The strip's switches: EQ, dynamics, distortion and delay on, the plug-in chain,
    // the effect-insert page, automation, routing, and input monitoring.
    kEqButton = 274, kDynButton = 275, kDelayButton = 276, kDistButton = 281, kTrackFxPageButton = 282,
    kDirxButton = 303, kAutoButton = 305, kTrackRoutingButton = 271, kTrackMonitoringButton = 285, kTrackInput2Button = 280,
    kStaticSwitches = 674,
    // The master section: its effect slot switches, edit pushes and knobs, the
    // equalizer's band knobs (columns 0..3), plug-ins, output, bounce, mono and info.
    kMasterDirxButton = 311, kMasterSteButton = 314, kMasterInfoButton = 315, kMasterAuxDirxButton = 316,
    kMasterAuxExtButton = 317, kMasterCompressorButton = 318,
    kMasterLimiterButton = 319, kMasterDestination = 325, kMasterBouncing = 327, kMasterMonoButton = 328,
    kMasterDehisserButton = 330, kMasterDehisserEdit = 331, kMasterCompressorEdit = 332, kMasterLimiterEdit = 333,
    kMasterDistortionButton = 334, kMasterAmpSimButton = 337, kMasterVocoderButton = 339, kMasterEqKnob = 212,
    kMasterEqFreqKnob = 217, kMasterFftKnob = 213, kMasterSteKnob = 214, kMasterCompressKnob = 215,
    kMasterLimiterKnob = 216, kStaticPeak = 222, kStaticMasterComp = 658, kStaticMasterLimiter = 669,
    kStaticMasterDehiss = 671, kStaticMasterStereo = 670, kStaticLineMaster = 667,
    // The tail's level resets and the master section's hide switch.
    kStereoResetButton = 405, kMonoResetButton = 406, kHideMasterButton = 432, kHideTracksButton = 423, kLoadSetupButton = 407, kSaveSetupButton = 408, kOsciButton = 411,
    kGroupButton = 430, kUngroupButton = 431, kMultiCardButton = 424, kSurroundButton = 425, kPeakResetButton = 410,
    // The surround master section: a speaker column each with its name and meter.
    kGroupSurround = 705, kSurroundPeakMeter = 354, kStaticSurTrack = 664,
    // Its controls on the surround master track's channels: a fader, limiter, three EQ
    // bands (column = speaker column + 8 x band), delay and solo per column, one link.
    kSurroundVolumeFader = 350, kSurroundLimiterKnob = 351, kSurroundEqKnob = 352, kSurroundDelayKnob = 353,
    kSurroundLinkButton = 360, kSurroundSoloButton = 365,
    // Its info ("?": the play parameters), "Norm", the FFT filter switch and the plug-in
    // switches of the four channel groups (front left+right, rear left+right, LFE,
    // front centre).
    kSurroundInfoButton = 361, kSurroundNormButton = 362, kSurroundFftButton = 363, kSurroundDirxButton = 364,
    // The tail's band hide switches, the input attenuation radio buttons (4) and the
    // mixer setup preset button.
    kHideAuxButton = 421, kHideAux2Button = 438, kHideFxButton = 422, kHideFx2Button = 439, kHideEqButton = 429,
    kHideInputButton = 434, kInputDbButton = 412, kMixerPresetButton = 433
};
// The input attenuation choices of the radio buttons (0, -6, -12, -18 dB).
constexpr int32_t kInputDbChoices = 4;
// The speaker columns of the surround section.
constexpr int32_t kSurroundColumns = 6;
// The view slot buttons (view slots 1 to 4).
constexpr int32_t kViewSlotButtons = 4;
// The snapshot buttons of the tail (one bank) when the skin does not say how many.
constexpr int32_t kVisibleSnapshots = 8;
// The snapshot buttons of one bank as the mixer skin sets them (`visible_snapshots`,
// 1 to 32), else kVisibleSnapshots.
int32_t MixerVisibleSnapshots();
// The snapshot button's popup commands: the bank of the buttons.
constexpr uint32_t kNextBankCommand = 39796, kPreviousBankCommand = 39797;
// The snapshot menu's mixer files: "Save Mixer to file..." and "Load Mixer from file...".
constexpr uint32_t kSaveMixerFileCommand = 39792, kSaveMixerWithSnapshotsCommand = 39793, kLoadMixerFileCommand = 39795;
// The routing menu's "Save Track Effect Settings..." and "Load Track Effect Settings...".
constexpr uint32_t kSaveTrackMixerFileCommand = 39798, kLoadTrackMixerFileCommand = 39799;
// The snapshot menu's bank and mixer-file commands; 0 for another command.
int32_t RunMixerSnapshotMenuCommand(ProjektInfo* pi, uint32_t command);

// The master strips: each a container 707 in the master section with the key 8192 + n.
constexpr int32_t kMasterStripChannel = 8192;
// The help contexts of the mixer, the input matrix and the Transport Console.
constexpr uint32_t kMixerHelpContext = 131297, kMatrixHelpContext = 132022, kTransportHelpContext = 132626;
int32_t MasterStripCount(ProjektInfo* pi);
// One more master strip right of the others (the mixer widens); none without a mixer.
SctrlControl* AddMasterStrip(ProjektInfo* pi);

// The surround master track's channel shown in speaker column k of the surround
// section (FL, C, FR, RL, RR, LFE), or none.
MixChannel* GetSurroundColumnChannel(ProjektInfo* pi, int32_t column);

ProjektInfo* GetMixerProject();
// With the skin's `showoscistate` the "Oszi" switch shows whether an output analysis
// window is open.
void ShowMixerVisualisationButton(ProjektInfo* pi);
// The project's input attenuation index (0 to 3: 0, -6, -12, -18 dB) set by the mixer.
int32_t GetMixerInputAttenuation(ProjektInfo* pi);
// The name of the mixer setup preset the project last took ("" for none).
const char* GetMixerPresetName(ProjektInfo* pi);
void SetMixerPresetName(ProjektInfo* pi, const std::string& name);
// A band of the strips hidden or shown as its tail switch does (421, 438, 422, 439,
// 429, 434); the hidden-section flags follow.
void SetMixerBandHidden(ProjektInfo* pi, int32_t button, bool hide);
// Whether the surround master section is shown (while the project mixes in surround).
int32_t IsSurroundSectionShown(ProjektInfo* pi);
ProjektInfo* SetMixerProject(ProjektInfo* pi);
int32_t IsMixerOpen();
plat::win::HWND GetMixerWindow(ProjektInfo* pi);
// The track of a strip channel number (the number with bits 12 to 15 cleared);
// none for 0xFFFF, a negative number, a wave project or none.
SampleInfo* GetStripTrack(ProjektInfo* pi, int32_t number);
// The mixing record a strip number stands for: the track's own channel, or for a
// number with bits 12 to 15 set that extra channel's; its track through `track`.
MixChannel* GetStripChannel(ProjektInfo* pi, int32_t number, SampleInfo** track);
// The strip number of a track's extra channel n (1 up).
int32_t GetExtraStripNumber(ProjektInfo* pi, int32_t index, int32_t n);
SampleInfo* GetPartnerTrack(ProjektInfo* pi, SampleInfo* track);

// One-time set-up: reads the header of "mixer.ini" (layout values and switches).
void InitMixer();
// The mixer's window entry with its handlers and tables (the framework's start-up).
void RegisterMixerHandlers();
// Releases what the start-up made: the window, the entry and the skin layout; with
// full (the program's end) also the bindings and the remembered window place.
void ExitMixer(int32_t full);
// The project's mixer record; built on first use, torn down with the project.
void CreateProjectMixer(ProjektInfo* pi);
void DestroyProjectMixer(ProjektInfo* pi, int32_t unbind);
void CloseProjectMixerWindow(ProjektInfo* pi);
// Opens the mixer on a virtual project, or closes it when it is open; 0 for other projects.
int32_t ToggleMixerWindow(ProjektInfo* pi);
void ShowProjectInMixer(ProjektInfo* pi);
// After another mixer skin was chosen: the skin's layout values are read again and
// the mixer records are built anew; an open mixer opens again on its project.
void ReloadMixerSkins();
// The strips of the project's tracks, torn down and built again (track list changes).
void CloseMixerStrips(ProjektInfo* pi);
void BuildMixerStrips(ProjektInfo* pi);
// One track's strip, built when missing and numbered with the track's index.
void BuildTrackStrips(ProjektInfo* pi, SampleInfo* track, int32_t index);
// The selected controls of the mixer grouped (link set: the first free link group
// from 65000 to 70000) or taken out of their group.
void GroupSelectedStrips(ProjektInfo* pi, int32_t link);
// The nth shown strip (counted from the first shown one): its track, and the strip
// through `strip`; none past the shown strips.
SampleInfo* FindShownStrip(ProjektInfo* pi, int32_t n, SctrlControl** strip);
// The low 16 bits (signed) of a window message's point parameter; the high 16 bits
// (signed) through `high`.
int32_t SplitPointParameter(intptr_t packed, int32_t* high);
// Shows strips from `first` on (even in pair mode, held within the strip count).
void ScrollMixerStrips(ProjektInfo* pi, int32_t first, int32_t keepVisible);
// The open mixer showing the project scrolls as little as it takes to show the track's
// (first) strip.
void ShowTrackStripInMixer(ProjektInfo* pi, SampleInfo* track);
// A new client size of the mixer window: as many whole strip columns as fit (an even
// strip count without single strips, at most every strip), the sections after the
// strips moved with them, and the window snapped to the columns it shows.
void LayoutMixerForSize(ProjektInfo* pi, int32_t width, int32_t height);
// The first strip the mixer window of the project shows (0 without one).
int32_t GetMixerFirstVisible(ProjektInfo* pi);
// The strip's EQ and delay knobs, the master faders and switches, and the snapshot
// buttons from the project.
void UpdateStripEffects(ProjektInfo* pi, SampleInfo* track);
// The strip's equalizer knobs (band gains and frequencies; the channel argument is
// the extra channel, -1 all), its dynamics knob and switch, its mute button (the
// third look for a muted inactive track; returns the working mute bit) and its
// plug-in chain switch.
void UpdateStripEq(ProjektInfo* pi, SampleInfo* track, int32_t channel);
void UpdateStripDynamics(ProjektInfo* pi, SampleInfo* track);
// The strip's delay knob and switch.
void UpdateStripDelay(ProjektInfo* pi, SampleInfo* track, int32_t channel);
// The window fitted to the mixer record (width and height -1), or the mixer laid out
// for a new client size.
void FitMixerWindow(ProjektInfo* pi, int32_t width, int32_t height, int32_t keepCorner);
// The strip's distortion knob and switch; its effect-insert page switch (lit while an
// insert effect plays) with the plug-in slots.
void UpdateStripDistortion(ProjektInfo* pi, SampleInfo* track);
void UpdateStripFxButton(ProjektInfo* pi, SampleInfo* track);
// Whether the track's strip is shown (a track with extra channels counts as shown).
bool IsStripShown(ProjektInfo* pi, SampleInfo* track);
int32_t UpdateStripMuteButton(ProjektInfo* pi, SampleInfo* track);
void UpdateStripPluginButtons(ProjektInfo* pi, SampleInfo* track);
// Shift alone with the option "older Shift+click behaviour in the mixer", else
// Shift and Alt together: the keys that make a mute or solo click exclusive.
bool IsExclusiveModifierDown();
// The strip's switches from the track: EQ (on while not bypassed), dynamics,
// distortion, delay, the plug-in chain, the effect-insert page (lit while an insert
// effect plays), automation and input monitoring.
void UpdateStripSwitches(ProjektInfo* pi, SampleInfo* track);
// One effect slot's switch on the strip (the slot's effect kind: 2 EQ, 4 dynamics,
// 38/70 plug-ins, 39 delay, 69 distortion) shown in a new state.
void ShowStripEffectSwitch(ProjektInfo* pi, SampleInfo* track, int32_t kind, int32_t on, int32_t channel = 0);
// Shows a master effect slot's switch (every instance) at a state, without its callback;
// the limiter switch only for the kind of the project's limiter flavour.
void ShowMasterEffectSwitch(ProjektInfo* pi, int32_t kind, int32_t on);
void UpdateMasterSection(ProjektInfo* pi);
// Hides or shows the master section (not while the project mixes in surround): the
// sections to its right move by its width, the window is fitted again. Shown: 1.
void SetMasterSectionHidden(ProjektInfo* pi, int32_t hide);
// Hides the strips (their count remembered) or shows them again (the remembered
// count, else at most 8 and at most every strip); the sections after them move.
void SetTracksSectionHidden(ProjektInfo* pi, int32_t hide, int32_t keepCorner);
int32_t GetMasterSectionShown(ProjektInfo* pi);
int32_t IsMasterSectionShown(ProjektInfo* pi);
// The level resets of the tail ("Stereo Reset", "Mono Reset"): the sends removed, the
// strip effects reset, every track's flags but mute, solo and EQ bypass cleared, trim
// and volume at 0 dB, the tracks of the reset's layout panned left and right in pairs
// and linked (the others centred and unlinked), the master at 0 dB, its link on (stereo)
// or off (mono).
void ResetMixerStereo(ProjektInfo* pi);
// The levels alone (no sends or effects touched): of the stereo and the mono reset.
void ResetLevelsStereo(ProjektInfo* pi);
void ResetLevelsMono(ProjektInfo* pi);
void ResetMixerMono(ProjektInfo* pi);
void UpdateSnapshotButtons(ProjektInfo* pi);
// Every control of the mixer from the project (levels, switches, labels).
void UpdateMixer(ProjektInfo* pi);
// The look of a strip's volume fader: 0 a track, 1 a submix or AUX bus, 2 the surround bus.
int32_t StripFaderLook(const SampleInfo* track);
void UpdateStripVolume(ProjektInfo* pi, SampleInfo* track, int32_t flags);
void UpdateStripPan(ProjektInfo* pi, SampleInfo* track, int32_t flags);
void UpdateMixerButtons(ProjektInfo* pi);
// One strip from its track (volume, pan, switches).
void UpdateMixerStrip(ProjektInfo* pi, SampleInfo* track);
// The strip's trim gain fader from the track's trim.
void UpdateStripGain(ProjektInfo* pi, SampleInfo* track);
// The strip's effect-insert slots: slot i names the track's effect i and is on while
// it is not bypassed; the slots after the last effect are empty and off.
void UpdateStripPluginSlots(ProjektInfo* pi, SampleInfo* track);
// The number of effect-insert slots a strip shows (`visible_trackpluginslots`).
int32_t VisibleTrackPluginSlots();
// The master section's plug-in slots: caption and state of each
// (`visible_masterdirectxslots` of them, as many as the section has room for).
void UpdateMasterPluginSlots(ProjektInfo* pi);
int32_t VisibleMasterPluginSlots();
// Recomputes the audible bit 0x40 of every track's channel flags.
void UpdateAudibleFlags(ProjektInfo* pi);
// Sets or clears a switch bit of the tracks (`which`: 2 mute, 4 solo, 0x100 the
// automation switch). With a track: that track's bit (a solo follows the bus
// routing), every other track's cleared first when exclusive. Without a track (the
// "Mute State" and "Solo State" buttons): the tracks' states kept and cleared when
// any is set, else the kept ones brought back; an exclusive "Mute State" with muted
// tracks marks every track inactive instead. The mixer's switches follow.
void SetMuteSoloFlag(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t on, uint32_t which, bool exclusive);
// Copies the stored mute and solo bits into the working bits, then refreshes the switches.
void ApplyTrackMuteSolo(ProjektInfo* pi);
// Every handler ends here: the project is marked changed.
void MarkProjectModified(ProjektInfo* pi, SampleInfo* track);
// The control of a strip (or the mixer) in the project's mixer, null without one.
SctrlControl* FindMixerControl(ProjektInfo* pi, int32_t id, int32_t channel, int32_t column);
// The skin's fader curve choice (`fader_minDB`).
int32_t MixerFaderMinDb();

// Strip links: the controls of strips a and b get the group (base, or a for -1) x 64
// plus an offset per control, moving together (mode 4; strip b's pan knob mirrored,
// mode 6); unlinking clears the groups. The link button shows the pair's link bit.
void LinkStripControls(ProjektInfo* pi, int32_t a, int32_t b, int32_t base);
void UnlinkStripControls(ProjektInfo* pi, int32_t a, int32_t b);
void UpdateStripLinkButton(ProjektInfo* pi, SampleInfo* track);
// The link group of a control of the track's strip; 0 when missing or in none.
int32_t GetControlLinkGroup(ProjektInfo* pi, SampleInfo* track, int32_t id);
// The master link switch from bit 0 of the master bus flags.
void SyncMixerMasterSwitch(ProjektInfo* pi);
// The master section's surround state from the project: a multi-output master is
// marked so (bits 0x600 cleared); surround mixing hides the master section and its
// end shows it again; the multi-output and surround switches follow.
void UpdateMasterSurroundButtons(ProjektInfo* pi);
// The output device every track that feeds a device shares (-1 without such tracks);
// 0 while the project mixes in surround. Tracks on different devices (or one with
// extra channels) give -1 and switch a stereo project to multi-output mixing; tracks
// on one device switch a multi-output project back to stereo mixing.
int32_t GetCommonTrackOutput(ProjektInfo* pi);
// While set (a new project's mixer being set up), the mixer's switch changes make no
// undo copy.
void SetMixerNoUndo(bool on);
// Stereo (0) or multi-output (1) mixing: the master bus is marked as multi-output.
void SetSurroundMixMode(ProjektInfo* pi, int32_t multi);
// The same, with the master section's surround state following.
void ApplySurroundMixMode(ProjektInfo* pi, int32_t multi);
// The first shown strip held within the strip columns (the strips laid out again).
void ClampMixerScroll(ProjektInfo* pi);
// The control descriptions of "mixer.ini" (when the skin folder has one) applied to
// one track's strip and its extra-channel strips, or for no track to the whole mixer.
void ApplyMixerSkin(ProjektInfo* pi, SampleInfo* track);
// The skin edit mode's save of the mixer: "mixer.ini" rewritten after its header (a
// new file gets a header with the layout values) with the head, the tracks section
// and its first two strips, the master and the tail. 1 when written.
int32_t WriteMixerSkin(SctrlWindow* entry);
// Dresses a strip again from the mixer skin for its row of the stacked layout.
void ApplyStripSkin(ProjektInfo* pi, SctrlControl* strip, int32_t row);

// A stored mixer view: five per virtual project (slot 0 the live view, kept when the
// window closes; 1 to 4 the view buttons), 72 bytes each in the project file's "mix1"
// chunks after the slot index.
struct MixerViewSlot {
    int32_t flags = 0;  // bit 0: the slot holds a view
    int32_t firstStrip = 0, shownPlusOne = 0, masterPlusOne = 0, hiddenFlags = 0, mixerHeight = 0;
    float zoomY = 1.0f;
    plat::win::WINDOWPLACEMENT placement{};  // its normal rectangle's right edge is 0 without one
};
constexpr int32_t kMixerViewSlots = 5, kMixerViewSlotBytes = 72;
void EncodeMixerViewSlot(const MixerViewSlot& slot, uint8_t out[kMixerViewSlotBytes]);
MixerViewSlot DecodeMixerViewSlot(const uint8_t in[kMixerViewSlotBytes]);
// The project's slot (0..4), or none.
MixerViewSlot* GetMixerViewSlot(ProjektInfo* pi, int32_t slot);
// Whether the project keeps mixer views (it has a mixer record or read some).
bool HasMixerViews(ProjektInfo* pi);
// Stores the mixer's view (first strip, shown strips, hidden sections, the window's
// placement when open) in a slot; recalls one: the first strip, and the placement when
// it was stored under the current skin height and the window is open.
void StoreMixerView(ProjektInfo* pi, int32_t slot);
void RecallMixerView(ProjektInfo* pi, int32_t slot);
// A view slot button (k 0..3, view slot k + 1): 1 store, 0 recall (the slot's first
// strip becomes the first shown strip), -1 clear. The button shows on after a store
// or a recall, off after a clear.
void StoreRecallViewSlot(ProjektInfo* pi, int32_t k, int32_t action);
// The project's views go with it.
void ForgetMixerViews(ProjektInfo* pi);

