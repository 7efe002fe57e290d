// The level and pan path of a channel strip: the volume fader curve, gain values,
// the pan knob's units, and the writes of volume and pan into a track that the
// playing engine takes at once.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Gain value v of a linear gain g: trunc(g x 65535) - 32768.
int32_t GainValueOfLinear(double g);
// Linear gain of a gain value: (v + 32768) / 65535.
double LinearOfGainValue(int32_t v);
// The volume fader's curve (position 0..1 <-> dB), for the skin's `fader_minDB`
// (-90 selects the -90 dB curve, anything else the -70 dB one).
double FaderPositionToDb(double p, int32_t faderMinDb);
double DbToFaderPosition(double db, int32_t faderMinDb);
double GainToFaderPosition(int32_t v, int32_t faderMinDb);
// The fader's text of a position: " %.1f" dB or "off".
void FormatFaderText(double p, int32_t faderMinDb, char* out, int32_t size);
// The gain value a fader position writes (snapped to unity 32767 within 32500..33000).
int32_t FaderPositionToVolume(double p, int32_t faderMinDb);
// Pan: stored pan of a knob position, position of a stored pan, the knob's text.
int32_t PanOfKnobPosition(double p);
double KnobPositionOfPan(int32_t pan);
// The pan knob's dB: 0 at the centre, -90 and 90 at the ends.
double PanPositionToDb(double p);
void FormatPanText(double p, char* out, int32_t size);
// Trim gain fader: position -> dB (-12..+12) and the gain value it writes.
double TrimPositionToDb(double p);
int32_t TrimPositionToGain(double p);
// The trim fader's position of a stored trim gain (a ratio at or below 0.001 counts as
// -90 dB) and its text ("%.1f").
double TrimGainToPosition(int32_t v);
void FormatTrimText(double p, char* out, int32_t size);

// Writes a track's own volume (snapped to unity) and pan; the playing engine takes
// them at once; the volume curve keeps its shape relative to the fader.
void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t v);
// A gain value as the MIDI volume curve keeps it ((v + 32768) / 2 - 32768), and the
// level a strip shows: the curve's value for a track whose fader sends MIDI volume.
int32_t MidiVolumeCurveValue(int32_t v);
int32_t StripVolumeOf(SampleInfo* track);
void SetTrackPan(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t pan);
// Writes a track's trim gain (never snapped); the playing engine takes it at once.
void SetTrackTrim(ProjektInfo* pi, SampleInfo* track, int32_t v);
