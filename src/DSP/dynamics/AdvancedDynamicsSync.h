// What the advanced dynamics editor shares with its engine: the parameter sync into
// a transfer curve (with the upgrade of old parameter sets and the write-back of the
// values the curve builder adjusted), and the measured level dots with the average
// gain of the last block, written by the processing thread into a buffer the editor
// owns and drawn by the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "DSP/dynamics/DynamicsCurve.h"

struct DSPA_Engine;

// The advanced dynamics engine's processor state: the transfer-curve record the
// engine keeps in its work block 105.
using DynamicsProcessorState = DynamicsCurveState;

// The engine's processor state (null when the engine has none).
DynamicsProcessorState* EngineDynamicsProcessorState(DSPA_Engine* e);
// The format argument of the preparation: the engine's channel count when it keeps
// one buffer a channel, 0 for interleaved stereo.
int32_t DynamicsProcessorFormat(const DSPA_Engine* e);
// Lets the processor recompute from the parameters in its state: detector
// coefficients, the conversion of an old curve type (comp_mode 1), the side-chain
// filter of the gate detector and the gain table with its display points.
void PrepareDynamicsProcessor(DynamicsProcessorState* state, int32_t format);

// Reads the effect's curve parameters into the engine's processor state and
// prepares it; an old set ("Version" below 8000) becomes mode 7 and Version 8000;
// the prepared values go back into the effect without notification. A copy of the
// prepared state goes to `out` when given.
void SyncAdvancedDynamicsParameters(DSPA_Engine* e, DynamicsCurveState* out = nullptr);

// One measured sample pair of a block and the dot it makes on the graph.
struct MeasuredLevelPoint {
    float input = 0.0f, output = 0.0f;  // magnitudes, full scale 1.0
    int32_t x = 0, y = 0;               // the dot's pixel on the graph
    uint32_t colour = 0;                // 0x00RRGGBB
    uint8_t drawn = 0;                  // a dot stands at (x, y)
};
constexpr int32_t kMeasuredLevelPoints = 256;

// The editor's display record: the graph rectangle (pixels of the point field) and
// the 256 points; `serial` grows each time the processing wrote new dots. The
// processing writes it under the DSP lock; the editor reads it under the same lock.
struct DynamicsMonitorRecord {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    MeasuredLevelPoint points[kMeasuredLevelPoints];
    std::atomic<int32_t> open{0};     // an editor shows the record, enabled, with its graph
    std::atomic<uint32_t> serial{0};
    std::atomic<float> gain{0.0f};    // the last block's average gain in dB
    std::atomic<float> inputDb{-100.0f}, outputDb{-100.0f};  // the last block's peaks
    void* window = nullptr;           // posted a redraw after new dots
};

// The dots of the points already filled in (input and output magnitudes): each
// pair with both magnitudes nonzero gets a dot inside the graph rectangle (cyan for
// even entries, white for odd ones with colour code 2), the others none. Answers
// the average gain in dB over all 256 entries, 1000 when no editor shows the
// record, 0 for a null record. Call under the DSP lock.
double DrawMeasuredLevelDots(DSPA_Engine* e, DynamicsMonitorRecord* record, int32_t colourCode);
// The average gain in dB over the 256 points (pairs with a zero count as nothing
// but still divide); 0 for null.
double AverageMeasuredGain(const MeasuredLevelPoint* points);

// The record of the engine's open editor, set by the editor while it shows (one a
// program: the editors are modal). Null when none.
DynamicsMonitorRecord* AdvancedDynamicsMonitor(DSPA_Engine* e);
void SetAdvancedDynamicsMonitor(DSPA_Engine* e, DynamicsMonitorRecord* record);
// Posted to the record's window after new dots (the editor repaints its graph).
constexpr uint32_t kMsgLevelDotsChanged = 0x0400 + 1143;
// How the processing posts that message (installed by the editor side; empty: none).
extern void (*PostLevelDotsChanged)(void* window);
