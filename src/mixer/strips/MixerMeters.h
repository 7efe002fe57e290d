// The mixer's peak meters: two beside every strip's fader and two in the master
// section. The render engine's meter readings feed them, the main timer lets
// them fall and draws them, a press on a meter clears every meter and hold.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "ui/skin/Sctrl.h"

struct MixerMeterSegment {
    int32_t threshold;   // the level (0x7FFF full scale) this segment stands for
    uint32_t lit, unlit; // colours (RGB)
    // Its rectangle in unzoomed window pixels.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

constexpr int32_t kMixerMeterMaxSegments = 40;

struct MixerMeterState {
    MixerMeterSegment segments[kMixerMeterMaxSegments];
    int32_t count = 0;      // 40, or 20 when the window is shrunk vertically
    int32_t overRange = 0;  // the topmost segments above full scale
    // The meter's place (unzoomed window pixels) and style flags.
    int32_t left = 0, top = 0, width = 0, height = 0, style = 0;
    int32_t level = 0;      // 0 .. 0xFFFE, 0x7FFF full scale
    uint32_t time = 0;      // ms of the last level
    int32_t peakHold = 0;   // the highest segment threshold the level reached
    int32_t clip = 0;       // a level above full scale was seen
    double falloff = 0.9;
    // The unlit colour of the upper half under full scale: the meter's own from its
    // skin (its fill colour), kept for layouts made without the control.
    uint32_t upperUnlit = 0x404040;
};

// Control ids of the meters (two instances per strip, two in the master section).
enum : int32_t { kTrackPeakMeter = 220, kMasterPeakMeter = 221, kClipButton = 307, kPeakDisplay = 223 };

// Lays out the segments over the meter's rectangle, bottom to top: 40 with 7 over
// range, or 20 with 3 when the vertical zoom of the meter's window is below 0.99.
// The thresholds under full scale follow the channel fader's scale; style bit 4 with
// the skin's meter type 2 draws the top segment in purple instead of red.
void SetupMeterSegments(MixerMeterState* m, int32_t left, int32_t top, int32_t width, int32_t height, int32_t style,
                        SctrlControl* meter);
// A reading: a level at least the current one replaces it; above 32766 sets the clip flag.
void FeedMixerMeterLevel(MixerMeterState* m, int32_t value, uint32_t now);
// The level falls as e^(-dt / 333 ms) since its time.
void DecayMixerMeterLevel(MixerMeterState* m, uint32_t now);
// The number of lit segments: a segment lights once the level reaches its threshold
// (the bottom one always), the rule the control's share and the peak hold follow too;
// so full scale lights the full-scale segment, and an over-range segment lights only
// once the level reaches its own threshold (32768 lights none of them, but clips).
int32_t LitMixerMeterSegments(const MixerMeterState* m);
// The share of the meter a level lights, as its control shows it: the index of the
// highest segment whose threshold is at or below the level, plus the fraction of the
// way to the next threshold, over the segment count less one (0 .. 1).
double MixerMeterFraction(const MixerMeterState* m, int32_t level);

// The strip meter of a track (channel 0 left, 1 right) and the master's (0 to 5: left,
// right and the surround channels) of the bus given (none: the project's master; a bus
// other than the master has none).
MixerMeterState* GetStripMeterState(ProjektInfo* pi, SampleInfo* track, int32_t channel);
MixerMeterState* GetMasterMeterState(ProjektInfo* pi, int32_t channel, const BusRecord* bus = nullptr);
// The meters (0, 1) of a track's extra-channel strip; `bits` its channel bits 12 to 15.
MixerMeterState* GetExtraMeterState(ProjektInfo* pi, SampleInfo* track, int32_t bits, int32_t channel);
// A reading of the render engine: codes 0 and up are track indexes (bits 12..15 an
// extra channel, whose strip shows it on both meters), -1 .. -3 the master's pairs.
void MixerMeterInput(ProjektInfo* pi, int32_t code, int32_t left, int32_t right, uint32_t now);
// A timer step over the strips of track index [first, end) of one kind (the record
// input meters of tracks that record while the project does not monitor live, or the
// others): their meters fall, and the master's unless skipped; unless drawing is
// skipped, the meter controls then show the levels.
void MixerMeterTick(ProjektInfo* pi, int32_t first, int32_t end, bool skipMaster, bool skipDrawing,
                    bool recordingMeters, uint32_t now);
// The main timer's step: the playback meters with the master's, then the record input
// meters of the recording tracks, and the controls show the levels.
void MixerMeterTick(ProjektInfo* pi, uint32_t now);
// Every meter to 0; with clear also the holds and clip flags. Only the states: the
// engine resets them while it opens its units; the controls follow on the next tick.
void ResetAllMeters(ProjektInfo* pi, int32_t clear);
// The meter controls of the shown mixer take their meters' levels (the user-interface
// thread); the master's peak displays show the loudest level of the playback ("%.1f" dB).
void ShowMixerMeters(ProjektInfo* pi);
// Paints a meter control (the framework's owner drawing of peak meters), pass by pass.
void DrawMeterFull(SctrlControl* meter, plat::gfx::HDC dc);
// One pass over the segments [first, end): the lit pass paints the segments at or
// below the level and the peak-hold segment, the unlit pass the others. Below half
// the vertical size each segment is one pixel line, in the pass colour when one is
// given (an RGB; -1: each segment's own colour).
void DrawMeterRange(SctrlControl* meter, plat::gfx::HDC dc, const MixerMeterState* m, int32_t first, int32_t end,
                    bool litPass, int64_t passColour = -1);
// Forgets a project's meters.
void ReleaseMixerMeters(ProjektInfo* pi);
// Whether the open mixer shows the strip (and so the meters) of track `index`.
int32_t MixerShowsTrackMeter(ProjektInfo* pi, int32_t index);
// A strip's clip button: both meters of the track lose level, hold and clip.
void ResetStripMeters(ProjektInfo* pi, SampleInfo* track);
// A press on the master's peak display of a side (0 left, 1 right): while stopped the
// cursor goes to where that side's peak was heard (when one is known).
void PressPeakDisplay(ProjektInfo* pi, int32_t side);
