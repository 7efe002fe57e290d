// The records the multiband dynamics editor and its effect bridge share per engine:
// the engine's copy of the crossover settings, the values recorded when a preview
// was last computed (compared by MultibandSettingsChanged), the control block of the
// open editor and the per-band engine mode codes.
#pragma once

#include <cstdint>

#include "DSP/bridge/DSPA_Engine.h"
#include "platform/win/windows/Window.h"

// The crossover and effect-wide settings as the engine copies them.
struct MultibandCrossoverCopy {
    int32_t quality = 2, freq1 = 700, freq2 = 3000, freq3 = 10000;
    float slope = 15.0f;
    int32_t twoChannel = 1, filterType = 2, muteFlag = 0, muteChannel = 0, linkFlag = 1, disPrev = 0, band = 1;
    int32_t scalex = 2, scaley = 1, prevLen = 12000;
    float vol = 0.0f;
    float faktor[4] = {1, 1, 1, 1};
};

// What a band's processors were last computed from (threshold in whole dB).
struct BandApplySnapshot {
    float center = 1000, ratio = 1000, attack = 1000, release = 1000, volband = 1000;
    int16_t threshold = 1000;
};
struct CrossoverSnapshot {
    int32_t quality = 1000, freq1 = 1000, freq2 = 1000, freq3 = 1000, filterType = 1000, muteFlag = 1000,
            muteChannel = 1000, scalex = 1000, scaley = 1000;
    float vol = 1000.0f;
    int32_t band = 1000;
};

struct MultibandEditorRecords {
    MultibandCrossoverCopy crossover;  // written by SyncCrossoverSettings and the editor
    MultibandCrossoverCopy opening;    // the effect-wide values when the editor opened
    BandApplySnapshot applied[4];
    CrossoverSnapshot appliedCrossover;
    int16_t modeCode[4] = {0, 0, 0, 0};  // the engine's mode code of each band
    int32_t synchronised = 0;            // SyncCrossoverSettings ran for this engine
    // The open editor: ready with its window, Bypass Dyn., closed with OK, the
    // play-start and restart flags, the status word (the layout request is the
    // editor control block's multibandLayoutPending).
    int32_t ready = 0, bypassDynamics = 0, closedOk = 0, playStart = 0, restart = 0, status = 0;
    plat::win::HWND window = nullptr;
    // The effective crossovers of the last design (millihertz) and the last drawn ones.
    int32_t effective[3] = {0, 0, 0};
    int32_t lastDrawn[3] = {-999, -999, -999};
    // Measured from the designed responses (millihertz, like `effective`): the low
    // band's upper edge, the top band's lower edge, the centres of bands 2 and 3.
    int32_t lowUpperEdge = 0, topLowerEdge = 0, centre[2] = {0, 0};
    // What each band's gain display shows (dB, 0 for none): the meter tick's
    // reduction, or empty after the display was drawn again.
    float bandDisplay[4] = {0, 0, 0, 0};
    // The flattened copies the band graph draws for the low band and the top band.
    float display[3][1024] = {};
};

MultibandEditorRecords* MultibandRecordsOf(DSPA_Engine* e, bool create);
void ReleaseMultibandRecords(DSPA_Engine* e);

// The engine's mode code of a characteristic code ("typ" 1..7); -1 for others.
int16_t MultibandModeCode(int32_t typ);
// Every recorded value set to 1000, so that the next comparison reports a change.
void InvalidateMultibandSnapshots(DSPA_Engine* e);
// Records the present settings as those the preview is computed from.
void RecordMultibandSnapshots(DSPA_Engine* e);
