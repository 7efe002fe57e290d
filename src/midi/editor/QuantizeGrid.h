// The MIDI editor's grids: the quantize record that every grid user keeps (the
// editor's global one and each drum-map entry's), the raster and length tables with
// their labels, the index conversions of menus and files, and the one snapping rule.
#pragma once

#include <cstdint>

// Grid kinds.
constexpr int kGridRaster = 0, kGridLength = 1, kGridWidth = 2;

struct QuantizeSettings {
    int32_t grid[3];       // 96 × note division (96 whole .. 6144 sixty-fourth); 0 none
    uint8_t triplet[3];
    uint8_t dotted[3];
    uint8_t lengthFollows;  // the length grid is the raster
    uint8_t widthFollows;   // the display-width grid is the raster
    double strength;        // 0..1
    double swing;           // 0..1, 0.5 straight
    double window;          // 0..1 share of the interval that catches
    double offset;          // -1..1 in half grid steps
    uint8_t tuplet;         // 2 off, 3, 5, 7, 9

    // The defaults: sixteenths, following grids, straight, full strength.
    void Reset();
};

struct GridEntry {
    const char* label;
    int32_t value;
    uint8_t triplet;
    uint8_t dotted;
};

constexpr int kRasterTableCount = 14;
constexpr int kLengthTableCount = 20;
// Each table has one further entry after its last ("inv" / unlabelled).
const GridEntry* RasterTable();
const GridEntry* LengthTable();

// Grid step of a grid in quarter notes (1/384 without a value).
double GridStep(const QuantizeSettings& s, int kind);
// The grid that stands for `kind` (the raster for a length that follows it).
int EffectiveGrid(const QuantizeSettings& s, int kind);
int GetGridIndex(const QuantizeSettings& s, int kind);
void SetGridIndex(QuantizeSettings& s, int index, int kind);
// The value caught by the grid of `kind` with the step times `multiplier`.
double SnapToGrid(const QuantizeSettings& s, double value, int kind, double multiplier);

// The tuplet divisors the options dialog steps through; index 0 is "off" (2).
constexpr int kTupletCount = 5;
extern const uint8_t kTupletDivisors[kTupletCount];
// A typed tuplet divisor kept to 2..99.
uint8_t ClampTupletDivisor(int32_t value);
