// Process-wide play state of the audio engine: the varispeed factor with a
// speed entry per output unit, the flags the output path reads, and the hooks
// through which it reaches the view, the mixer, recording and synchronisation,
// which are installed by those subsystems (each may be left empty).
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioOutUnit;
struct AudioInUnit;

// The varispeed factor (1.0 normal; negative plays backwards).
double GetPlaybackSpeed();
void SetPlaybackSpeed(double factor);
// The factor of the unit's speed entry (the controller's factor without one; 1.0 for no unit).
double GetUnitPlaybackSpeed(const AudioOutUnit* unit);
// Whether the unit's speed entry saw the direction change since it was last cleared.
uint8_t UnitDirectionChanged(const AudioOutUnit* unit);
void ClearUnitDirectionChanged(const AudioOutUnit* unit);

// Set while an offline mixdown runs (no position stamps then).
extern int32_t OfflineMixdownRunning;
// 1 after a one-shot range ended, 0 after a loop wrap.
extern int32_t OneShotEnded;
// The last varispeed factor the renderer used.
extern double LastVarispeedFactor;
// Set while the transport's shuttle knob or scrub buttons are held: a resync of the
// play positions then marks the unit as a scrub resync, as keyboard scrubbing does.
extern int32_t PlaybackScrubbing;

// Project window display flags read by the renderer and the meters.
constexpr uint32_t DISPLAY_VIRTUAL_METERS = 0x40, DISPLAY_VERTICAL = 0x80, DISPLAY_METERS = 0x200;

struct AudioEngineHooks {
    // View (document and arrangement view).
    uint32_t (*projectDisplayFlags)(ProjektInfo* pi) = nullptr;  // 0 without a window
    bool (*meterWindowExists)(ProjektInfo* pi) = nullptr;
    bool (*keyboardScrubActive)() = nullptr;
    bool (*dragOverride)() = nullptr;  // the view forces the whole project as play range
    void (*keepRangeHistory)(ProjektInfo* pi) = nullptr;
    void (*centerViewOnPosition)(ProjektInfo* pi, int32_t position, int32_t section) = nullptr;
    void (*drawRangeOverlay)(ProjektInfo* pi, int32_t redrawCode) = nullptr;
    void (*updateRangeStatus)(ProjektInfo* pi, uint32_t quiet) = nullptr;
    void (*drawTimeRulers)(ProjektInfo* pi) = nullptr;
    void (*setMarkedRange)(ProjektInfo* pi, const RangeInfo* range) = nullptr;
    int (*startProjectPlayback)(ProjektInfo* pi, uint32_t mode) = nullptr;
    void (*fillLevelRect)(ProjektInfo* pi, const void* meter, int32_t segment, uint32_t colour) = nullptr;
    // Manager windows and listeners.
    int (*notifyPlayPositionSet)(ProjektInfo* pi, int32_t position, int32_t quiet) = nullptr;
    // The open surround panners follow a position set in a project.
    void (*pannersAtPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*notifyPlaybackStarted)(ProjektInfo* pi) = nullptr;  // listener code 6
    void (*notifyRangeListChanged)(ProjektInfo* pi) = nullptr;
    // Recording side.
    bool (*recordingActive)() = nullptr;
    bool (*inputMonitoring)() = nullptr;
    void (*setInputMonitoring)(bool on) = nullptr;
    uint32_t (*recordPlayOptions)() = nullptr;  // bit 0x8: meters of recorded tracks shown
    // Mixer, visual analysis and control surface.
    void (*feedMixerMeters)(ProjektInfo* pi, int32_t track, int32_t left, int32_t right) = nullptr;
    void (*decayMixerMeters)(ProjektInfo* pi, uint32_t now) = nullptr;
    void (*resetMixerMeters)(ProjektInfo* pi, int32_t value) = nullptr;
    void (*resetVisualAnalysis)(int32_t value, bool analysisOnly) = nullptr;
    // The device buffer after conversion, offered to the analysis windows of the output.
    void (*feedOutputVisualisation)(AudioOutUnit* unit, const void* data, int32_t frames) = nullptr;
    // The older analysis windows: the device buffer just handed over (its number in the
    // ring, -2 at stop, with the ring's buffer count) and the block peaks of the master.
    void (*reportAudibleBuffer)(int32_t count, int32_t bufferNumber) = nullptr;
    void (*feedOsciLevels)(int32_t left, int32_t right, int32_t frames) = nullptr;
    void (*controlSurfaceLevel)(ProjektInfo* pi, int32_t track, int32_t level) = nullptr;
    void (*redrawTrackMeters)(ProjektInfo* pi) = nullptr;
    bool (*noPlayStartStopFades)() = nullptr;  // option NoPlayStartStopFades
    // The render engine of virtual projects and the meter queue of the playback side.
    int (*renderVirtualProjektBlock)(AudioOutUnit* unit, int32_t ring, int32_t a, int32_t b) = nullptr;
    void (*queueMeterEntry)(AudioOutUnit* unit, int32_t timeLow, int32_t timeHigh, int32_t left, int32_t right) = nullptr;
    void (*showStatusText)(const char* text) = nullptr;
    // Play control.
    int (*stopPlay)(int32_t code) = nullptr;
    void (*resetAllAudioOutUnits)(ProjektInfo* pi) = nullptr;
    ProjektInfo* (*playingProject)() = nullptr;
};
AudioEngineHooks& GetAudioEngineHooks();

// The pre-roll of the play modes around a range (setting PreRollMillis).
int32_t& PreRollMillis();
