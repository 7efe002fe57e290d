// Small routines the mixer, the surround panner, the object editor and playback
// share: a track redrawn with its stereo partner, a track's pan value set with its
// pan curve, the dynamics and distortion editors run on a dynamics block with OK /
// Cancel semantics, a track's automation curves shown, and the per-buffer hook of
// playback.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Records.h"
#include "engine/SharedTypes.h"

// The dialogs' working values (what the editors show and change).
struct DynamicsWorkingValues {
    float threshold = 0, ratio = 0, attack = 0, release = 0;
    int32_t gain = 0;  // -100..100
    int32_t mode = 0;
    float further = 0;
    int32_t distortionAmount = 0, distortionParameter = 0;
    bool live = false;
};

// What the routines need of the program (each may be empty).
struct TrackRoutineHooks {
    std::function<void(ProjektInfo*, SampleInfo*)> drawTrackInAllSections;
    std::function<int32_t(SampleInfo*)> channelCount;  // 1 mono, 2 stereo (the render engine's count without it)
    std::function<bool(ProjektInfo*, int32_t y)> trackVisible;  // the track's vertical position is in view
    std::function<void(ProjektInfo*, SampleInfo*)> drawPanCurve;  // inverting: drawn twice it is gone
    std::function<void(ProjektInfo*, SampleInfo*)> updatePanDisplay;
    std::function<void(ProjektInfo*, SampleInfo*)> redrawPanKnob;
    // The modal dynamics (CCOMPR) and distortion (CDistortion) dialogs: 1 OK.
    std::function<int(ProjektInfo*, int32_t kind, DynamicsBlock*, DynamicsBlock* partner, int32_t index, void* edited,
                      DynamicsWorkingValues*)>
        runDynamicsDialog, runDistortionDialog;
    std::function<void(DynamicsBlock*)> prepareBlock;
    // Automation of the mixer project for a played position, and the surround panners.
    std::function<void(void* context, int32_t position)> mixerAutomation;
    std::function<void(ProjektInfo*, int32_t position)> surroundDisplays;
    std::function<void(ProjektInfo*, int32_t position)> surroundPanners;  // the open panner windows
    std::function<void(ProjektInfo*, int32_t index)> showCurveControls;  // head controls of a shown curve
};
TrackRoutineHooks& GetTrackRoutineHooks();

void RedrawTrackAndPartner(ProjektInfo* pi, SampleInfo* track, int32_t index);
void SetTrackPanValue(ProjektInfo* pi, SampleInfo* track, int32_t pan, int32_t y);
int RunDynamicsEditor(ProjektInfo* pi, DynamicsBlock* block, DynamicsBlock* partner, int32_t kind, int32_t index,
                      void* edited);
int RunDistortionEditor(ProjektInfo* pi, DynamicsBlock* block, int32_t kind, int32_t index, void* edited);
void ShowTrackAutomationCurves(ProjektInfo* mixer, int32_t index);
void PlayBufferPositionHook(void* context, ProjektInfo* current, int32_t position);
