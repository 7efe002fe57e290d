// What a convolution editor compares to decide its work: four integer snapshots of
// the effect's parameters (the loaded preset, what the kernel was built from, what
// the display shows, the used length) together with the response each was taken
// with. A snapshot stores each parameter truncated to an integer and a test compares
// the parameter with that integer, so a fractional value counts as changed; only the
// kernel test compares truncated values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Reads an effect parameter by id.
using ConvParamReader = std::function<float(int32_t id)>;

struct ConvValues {
    // The loaded preset: wet, dry, late, high, low, length, early, early time,
    // quality, level axis, flag 1014.
    int32_t preset[11] = {};
    std::string presetIr;
    bool presetTaken = false;
    // What the kernel was built from: early time, early, late, length, high, low,
    // quality, wet, dry, and the editor's selected room preset.
    int32_t applied[10] = {};
    std::string appliedIr;
    bool appliedTaken = false;
    // What the display shows: zoom, scroll, position, late, length, early time,
    // early, level axis, quality, high, low.
    int32_t display[11] = {};
    std::string displayIr;
    bool displayTaken = false;
    int32_t length = 0;
    std::string lengthIr;
    // Change stamps: the current one and the one of the last kernel build.
    uint16_t stamp = 0, appliedStamp = 0;
};

void SnapshotPresetValues(ConvValues* c, const ConvParamReader& p, const std::string& ir);
void SnapshotDisplayValues(ConvValues* c, const ConvParamReader& p, const std::string& ir);
// Stores the length (and the response); returns the length.
int32_t SnapshotLength(ConvValues* c, const ConvParamReader& p, const std::string& ir);
// Taken when the kernel is built: the applied set and the applied change stamp.
void SnapshotAppliedValues(ConvValues* c, const ConvParamReader& p, const std::string& ir, int32_t presetNumber);

// 1 when late, length, early, early time, level axis, quality, dry, wet, high, low
// or flag 1014 differ from the preset set, or the response changed since it.
int32_t IsPresetModified(const ConvValues& c, const ConvParamReader& p, const std::string& ir);
// 1 when against the display set only the damping values changed.
int32_t OnlyDampingChanged(const ConvValues& c, const ConvParamReader& p, const std::string& ir);
// *rebuildKernel when early time, early, late, length, high, low or quality differ
// from the applied set or the response changed since the last build; returns 1 when
// the display must be redrawn (late, length, early time, early, level axis, zoom,
// scroll or position differ from the display set, or the response changed).
int32_t CheckConvChanges(const ConvValues& c, const ConvParamReader& p, const std::string& ir, bool* rebuildKernel);
