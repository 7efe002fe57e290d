// The values behind a track head: volume and pan with their faders and value
// fields (clicks, double clicks, drags), the linked partner of a stereo pair, the
// volume fader modes, and the MIDI section's values and texts.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/heads/TrackStateBits.h"

// Key flags of the head clicks and drags.
constexpr int32_t HK_LBUTTON = 0x1, HK_SHIFT = 0x4, HK_CONTROL = 0x8;

// Volume fader modes: 3 MIDI CC7 volume, 1 MIDI velocity, 0 audio volume, 2 both.
int32_t GetVolumeFaderMode(const SampleInfo* track);
// The CC7 curve value shown in mode 3: the curve's value, kCc7CurveOff when it is
// not active, kNoCc7Curve without a curve.
int32_t Cc7CurveValue(SampleInfo* track);
// The volume as the fader shows it: in mode 3 with a CC7 curve 2 x its value + 32768.
int32_t GetEffectiveTrackVolume(SampleInfo* track);

// Value setters: each marks the project changed at its first change and tells the
// mixer strip; pan also rescales the pan curve and moves a surround position.
void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t value);
void SetTrackPan(ProjektInfo* pi, SampleInfo* track, int32_t value);
// MIDI: transpose limited to -127..127; banks 255 (none) kept, else 0..127.
void SetTrackTranspose(ProjektInfo* pi, SampleInfo* track, int32_t n);
void SetTrackBankMsb(ProjektInfo* pi, SampleInfo* track, int32_t n);
void SetTrackBankLsb(ProjektInfo* pi, SampleInfo* track, int32_t n);

// The stereo-linked partner of a track, or null: the neighbour its link sides name
// (si_LinkFlags) when that one names it back, else the pair of a run of consecutive
// linked tracks; `secondary` tells whether the track is the right half of its pair.
SampleInfo* LinkedPartner(ProjektInfo* pi, SampleInfo* track, bool* secondary = nullptr);
// Links or unlinks a track (TS_LINKED) and returns its partner. Linking keeps every
// existing pair and pairs the track with a linked neighbour that has no partner (the
// previous one first), or with none; unlinking also unlinks the partner.
SampleInfo* SetTrackLinked(ProjektInfo* pi, SampleInfo* track, bool on);
// The partner's volume after its pair moved from oldValue to newValue: the same
// ratio of gains, never below `floor`. A previous value at the bottom of the range
// (no gain) counts as the smallest gain step.
int32_t LinkedPartnerVolume(int32_t partner, int32_t oldValue, int32_t newValue, int32_t floor);

// Sliders: 0 miss; beside the handle one page step towards the click (1 left, 2
// right); on the handle the drag begins (3). The double click returns the handle's
// value to the default.
int SliderClick(ProjektInfo* pi, SampleInfo* track, HeadControl* control, int32_t x, int32_t y);
int SliderDoubleClick(ProjektInfo* pi, SampleInfo* track, HeadControl* control, int32_t x, int32_t y);
// The drag of a fader or value field: begun by a click, moved by the mouse, ended at release.
void BeginControlDrag(SampleInfo* track, HeadControl* control, int32_t x, int32_t y);
bool DragHeadControl(ProjektInfo* pi, int32_t x, int32_t y, int32_t keys);
bool EndControlDrag(ProjektInfo* pi);
bool IsHeadDragActive();

// The volume of a track set from its knob or fader: mode 3 into the CC7 curve,
// otherwise the volume with the curve rescaled (result 1, 2), the strip and a
// linked partner following. `partnerFloor` is the partner's lowest value.
void ApplyKnobVolume(ProjektInfo* pi, SampleInfo* track, int32_t value, int result, int32_t partnerFloor);
void ApplyKnobPan(ProjektInfo* pi, SampleInfo* track, int32_t value, int result);

// The faders and value fields of a track head drawn again in the project window.
void RedrawHeadFaders(ProjektInfo* pi, SampleInfo* track);
// The MIDI section's texts (output, channel, transpose, banks, program) and the drum
// map state; false for a track that is not a MIDI track.
bool FillMidiSectionTexts(ProjektInfo* pi, SampleInfo* track);
int DrawMidiSection(ProjektInfo* pi, SampleInfo* track, plat::gfx::HDC dc);
// The effect slots of a track head (horizontal heads with a slot template): one
// slot per plug-in of the track, "No Effect" on an empty first slot, each with its
// menu button; a bypassed plug-in's slot pressed.
void DrawTrackFxSlots(ProjektInfo* pi, SampleInfo* track, TrackDisplay* display, plat::gfx::HDC dc);
// A General MIDI program name with its number in front ("1 Acoustic Grand").
const char* GeneralMidiProgramName(int32_t program);
