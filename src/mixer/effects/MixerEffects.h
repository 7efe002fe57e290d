// The channel strip's and the master section's effects: the slot switch of every
// effect kind, the EQ and delay knobs, the master faders, normalize and FX mute,
// and the run-time effect state the render engine plays each channel and the
// master with (designed equalizers, the channel echo, the master volumes).
#pragma once

#include <cstdint>

#include "audio/render/ChannelEffects.h"
#include "engine/Records.h"
#include "engine/signal/ChannelGroups.h"

class CAudioEffect;
struct EffectSlotArray;

// --- effect slots
// The effect id of an effect kind that exists as an effect object; 0 for others.
int32_t EffectIdOfKind(int32_t kind);
// 1 when a band has a gain other than 0, or is a low- or high-pass (types 4, 5).
int32_t HasActiveParameters(const EqBandWords* bands, int32_t count);
// Queries or switches a slot of a track's channel (0 its own channel). Operations:
// -3 active, -2 state, -1 toggle, 0 and 128 off, 1 on, 2 off unless active,
// 3 on when active, 4 to the active flag. -1 for a kind without a slot.
int32_t GetEffectSlotState(ProjektInfo* pi, SampleInfo* track, int32_t kind, int32_t op, int32_t channel);
// Whether a track's effect chain (its chain slot) plays an FX insert: the chain on
// and not bypassed, and one of the inserts present (hidden ones not counted), on
// and not bypassed.
int32_t HasActiveInsertEffect(void* effectChain);
// The master bus's slots, with the same operations; -1 without a bus or slot.
int32_t GetMasterEffectSlotState(ProjektInfo* pi, int32_t kind, int32_t op);

// The visible effect of an effect id in the track's effect chain (own channel), or
// null; with create, a track without chain gets one holding just that effect, and a
// missing effect is made at its place in the FX insert order (a change of the
// project, when one is given). *slot, when asked, gets the track's chain slot.
CAudioEffect* GetTrackEffect(ProjektInfo* pi, SampleInfo* track, int32_t effectId, bool create,
                             EffectSlotArray** slot = nullptr);
// The same for the effect kind that stands for an insert effect (EffectIdOfKind);
// null for a kind with no effect object.
CAudioEffect* GetTrackEffectOfKind(ProjektInfo* pi, SampleInfo* track, int32_t kind, bool create);
// Opens the editor of a track's slot. Flags bit 0 switches the slot on before,
// bit 1 off afterwards unless it is active. 1 after an editor ran, 0 when the slot
// has no editor here.
int32_t EditTrackEffectSlot(ProjektInfo* pi, SampleInfo* track, int32_t kind, int32_t flags, int32_t channel);

// The channel's EQ in the parametric EQ dialog (modeless; it writes the channel's
// bands back itself), and the channel's delay in the echo dialog (modal: OK keeps the
// values, Cancel puts the channel's echo back).
void OpenTrackEqDialog(ProjektInfo* pi, SampleInfo* track, int32_t channel);
int32_t RunTrackDelayDialog(ProjektInfo* pi, SampleInfo* track, int32_t channel);

// The EQ dialog's bands and output gain (dB) written into a channel: the strip shows
// them and the project is marked changed.
// After a change of a channel's equalizer: designs its playing equalizer again and
// gives every further channel of the track linked to it (same link value in the
// track's surround channel table) a copy of the bands, the volume and the EQ
// switch, refreshing their strips; with `window` the edited channel's strip too.
void UpdateChannelEq(ProjektInfo* pi, SampleInfo* track, int32_t channel, bool window);
// Designs the equalizer of an output bus (0 or 0xFFFF: the master, else the bus of
// that number) from its stored bands; with `window` the master section's EQ knobs
// show them.
void UpdateBusEq(ProjektInfo* pi, int32_t bus, bool window);
// Runs the equalizer of the output bus (not the master) that feeds an output over a
// stereo block of it (16-bit or float); nothing when the bus's EQ is off or flat.
void RunOutputBusEq(ProjektInfo* pi, int32_t output, void* data, int32_t frames, bool is16);
// Clears the filter state of every output bus equalizer of the project (a new start).
void ResetOutputBusEqs(ProjektInfo* pi);
void SetChannelEqBands(ProjektInfo* pi, SampleInfo* track, const EqBandParams* bands, float outGain, int32_t channel);
// The same for the master bus (a null track), whose master section shows them.

// Opens the editor of a master slot (flags as above): the effects of the master
// chain (the chain is built again when it is missing). 1 after an editor ran.
int32_t EditMasterEffectSlot(ProjektInfo* pi, int32_t kind, int32_t flags);
// The editor of a master effect slot (switched on first) for the master effects'
// wrappers: 2, or -2 for a project that is not a virtual project.
int32_t ShowMasterSlotEditor(int32_t kind, ProjektInfo* pi);

// --- strip EQ and delay knobs (position 0..1)
// The master section's knobs. The limiter slot is advanced dynamics (kind 76) when the
// project's limiter flavour says so, else dynamics (4); its knob switches it on and
// sets its parameter 1 to 1 + 10 p; the stereo enhancer's knob switches it on and sets
// its width (parameter 13) to 200 p. 0 when the master chain has no such effect.
int32_t MasterLimiterKind(ProjektInfo* pi);
int32_t SetMasterLimiterKnob(ProjektInfo* pi, double p);
double MasterLimiterKnobPosition(ProjektInfo* pi);
float MasterLimiterParameter(ProjektInfo* pi);
int32_t SetMasterEnhancerKnob(ProjektInfo* pi, double p);
double MasterEnhancerKnobPosition(ProjektInfo* pi);
// A master equalizer band's gain (knob position, -20..+20 dB) and frequency (at least
// 1 Hz, below half the sample rate); a gain off the centre switches the equalizer on,
// the centre on a flat equalizer switches it off.
void SetMasterEqGain(ProjektInfo* pi, int32_t band, double p);
void SetMasterEqFrequency(ProjektInfo* pi, int32_t band, double p);
double EqKnobGain(double p);            // dB, -20..+20, 0.5 is 0 dB
double EqKnobFrequency(double p);       // Hz, 10 Hz .. about 25 kHz
double EqFrequencyKnobPosition(double f);
// The knobs' texts: the gain as "%.1f" (the band's short name at 0 dB), the
// frequency as "%.1fk" from 1 kHz on, else "%.0f".
void FormatEqGainText(double p, int32_t band, char* out, int32_t size);
void FormatEqFrequencyText(double p, char* out, int32_t size);
// A band's gain or frequency knob moved: writes the band and switches the EQ
// (on when a knob leaves the centre, off when every band is neutral again).
void SetStripEqGain(ProjektInfo* pi, SampleInfo* track, int32_t band, double p, int32_t channel);
void SetStripEqFrequency(ProjektInfo* pi, SampleInfo* track, int32_t band, double p, int32_t channel);
// The delay knob's text ("off", "100", "%.1f") and its change: the delay (wet)
// level, and the dry level in stereo echo mode; a level above 0 switches the delay on.
void FormatDelayText(double p, char* out, int32_t size);
void SetStripDelay(ProjektInfo* pi, SampleInfo* track, double p, int32_t channel);
// The dynamics knob (ratio 1 + 10 p, "off" at 1; a ratio above 1 switches the
// dynamics on) and the distortion knob (amount 200 p - 100, "off" at 0; off the
// centre it switches the distortion on).
void FormatDynamicsText(double p, char* out, int32_t size);
void FormatDistortionText(double p, char* out, int32_t size);
void SetStripDynamics(ProjektInfo* pi, SampleInfo* track, double p, int32_t channel);
void SetStripDistortion(ProjektInfo* pi, SampleInfo* track, double p, int32_t channel);

// --- master section
// The master's left (0) and right (1) volume, linear gain (1.0 unity).
float GetMasterVolume(ProjektInfo* pi, int32_t channel);
// A master fader (instance 0 left, 1 right) moved to dB; linked faders move both.
void SetMasterFaderDb(ProjektInfo* pi, int32_t instance, double db);
void SetMasterVolume(ProjektInfo* pi, int32_t channel, float gain);
// Normalize: scales the volumes so the last playback's peaks (dB, -100 none)
// come to just below full scale; 0 and message 1051 without peaks.
int32_t NormalizeMasterVolume(ProjektInfo* pi, double leftPeakDb, double rightPeakDb);
// "FX Mute": bit 0x20 of the master flags; while set the master inserts are bypassed.
void SetMasterFxMute(ProjektInfo* pi, int32_t on);

// --- resets
// A channel's effects back to their initial state: the dynamics block's defaults (its
// processor state released), the initial EQ bands with output gain 0, the inserts of
// its effect chain reset and off, the echo's initial settings (its buffers freed),
// and the plug-in chain, dynamics, delay and distortion off with the EQ bypassed.
void ResetChannelEffects(ProjektInfo* pi, SampleInfo* track);
// Every track's own channel reset, and the master bus: its dynamics and further
// parameter blocks from the default bus record, a flat FFT filter curve, the initial
// EQ bands bypassed, its inserts reset and off, its master-section wrappers on.
void ResetMixerEffects(ProjektInfo* pi);
// The same, with level defaults first (every fader and the master at 0 dB, every pan
// centred), then the mixer shows it all.
void ResetMixerEffectsAndRefresh(ProjektInfo* pi, int32_t levelDefaults);
// "EQ Reset": every track's own channel and the master bus get the initial bands,
// output gain 0 and the EQ bypassed.
void ResetMixerEqs(ProjektInfo* pi);
// Switches on and unbypasses the master-section wrappers (ids 302 to 306) of the
// master chain.
void EnsureMasterWrappersOn(ProjektInfo* pi);
// The question before a mixer reset (the button's text id as its first choice): 1 to
// go on. Once its ask-again box is cleared, the resets no longer ask.
int32_t AskMixerReset(int32_t titleId);

// --- run-time state for the render engine
// The channel's state (own channel only): its designed equalizer while the EQ
// plays, with the echo of the state source below; none when nothing runs.
ChannelEffectState* GetMixerChannelState(ProjektInfo* pi, SampleInfo* track, int32_t channel);
MasterEffectState* GetMixerMasterState(ProjektInfo* pi);
// The echo engine's own state getter, whose echo the mixer's states carry.
using ChannelStateSource = ChannelEffectState* (*)(ProjektInfo*, SampleInfo*, int32_t);
void SetChannelEchoSource(ChannelStateSource source);
// The limiter linked to a multiband dynamics, for the multiband editor: in the master
// chain the master's limiter slot (advanced dynamics or dynamics by the limiter
// flavour), in a track's chain the track's advanced dynamics, for the object the
// object editor shows the object's, in another object's chain the advanced dynamics
// that follows it. -2 asks whether it is on, 1 switches it on (made when missing), 0
// off; 0 when no chain holds the effect. The edit opens it (switched on, made when
// missing) and answers whether it is active; a track's runs once per channel group
// with `grouping` (the multiband editor's groups) when given.
int32_t SwitchLinkedAdvancedDynamics(ProjektInfo* pi, CAudioEffect* effect, int32_t on);
int32_t EditLinkedAdvancedDynamics(ProjektInfo* pi, CAudioEffect* effect, const ChannelGroupLayout* grouping = nullptr);
// Forgets the state of a track that is being deleted.
void ReleaseMixerChannelState(SampleInfo* track);
// Forgets a project's states (a project released).
void ReleaseMixerEffectStates(ProjektInfo* pi);
