// The grid over a track display and in the time rulers: vertical lines at round
// positions of the project's time format (or at beats and bars), round and evenly
// spaced position labels above the display, horizontal amplitude lines with their
// level in dB (wave projects) and the dB scale of the volume curve (virtual
// projects). Label placement keeps its state per call, so one pass along the time
// axis lays a grid out.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// Grid call flags.
constexpr uint32_t GRID_LABELS = 0x1,     // labels above the display, as in a ruler
    GRID_NO_AMPLITUDE = 0x2,              // no amplitude grid and no curve scale
    GRID_ONE_PASS_LABELS = 0x4;           // labels in one pass (no highlight copy)

// Global drawing settings of the grid: the "Grid" colour is the display colours'
// (engine/Startup.h); the pen style ("NewGridType": 2 dotted, 5 null = ticks only)
// and the label colour are kept here.
struct GridDrawSettings {
    int32_t penStyle = 2;
    const int32_t* penStyleSetting = nullptr;  // the live setting, when the program gives one
    uint32_t labelColour = 0x000000;
    int32_t PenStyle() const { return penStyleSetting ? *penStyleSetting : penStyle; }
};
GridDrawSettings& GetGridDrawSettings();
// The project's grid switch (the painters draw the grid when it is on).
bool& ProjectGridSwitch(const ProjektInfo* pi);

// 1, 2 or 5 x 10^k, the largest not above n (1 below 2).
int32_t RoundDownTo125(int32_t n);
// The round step (in samples) for a raw step in the project's time format; also
// stored in *out when given.
double ChooseGridStep(ProjektInfo* pi, double step, double* out);
// The roundness rank of a formatted position; lower is rounder.
int32_t RankGridLabel(ProjektInfo* pi, const char* text, bool labelExists);

// The whole grid of one display: lineMode 0 draws labels and ticks only, any other
// value the lines too.
void DrawDisplayGrid(ProjektInfo* pi, TrackDisplay* display, plat::gfx::HDC dc, int32_t lineMode, uint32_t callFlags);
// One grid position (label, tick, line); next is the following grid position.
void DrawGridLine(TrackDisplay* display, int32_t position, int32_t next, ProjektInfo* pi, int32_t lineMode,
                  uint32_t callFlags, plat::gfx::HDC dc, bool rankLabels, bool wholeBars);
// One amplitude line at a sample value, labelled in dB of full scale at `bits`.
void DrawAmplitudeLine(TrackDisplay* display, int32_t value, ProjektInfo* pi, bool drawLine, plat::gfx::HDC dc,
                       int32_t bits);
// One label of the volume-curve scale at a curve value (-32768..32768); the text is
// returned too (empty when the value gets none).
std::string DrawCurveScaleLabel(TrackDisplay* display, int32_t value, ProjektInfo* pi, int32_t lineMode,
                                plat::gfx::HDC dc, bool draw);
// The amplitude label text of a value at a sample width ("" for 0).
std::string AmplitudeLabelText(int32_t value, int32_t bits);
