// The FFT filter's and the vocoder's preset files: an ini text file of settings
// (".frf" section "FFT-Filter-Parameter", ".voc" section "Vocoder-Parameter") and
// a companion curve file (the text file's name plus "x") of 1024 little-endian
// floats; and the match filter of the spectral simulation.
#pragma once

#include <cstdint>
#include <string>

struct DSPA_ParamLink;

// Reads a curve file into values[0..count): at most 4096 bytes and `count`
// floats; a non-finite value takes `fill`. The number of values read, -1 when the
// file cannot be opened.
int32_t ReadPresetCurve(const std::string& file, float* values, int32_t count, float fill);
// Writes 1024 floats through a temporary file and a rename; false on failure.
bool WritePresetCurve(const std::string& file, const float* values);

// The settings of an FFT-filter preset's text file, read with the defaults for
// missing or garbage keys; "Range" 1..3 replaces the zoom and scroll.
struct FilterPresetValues {
    bool spectralSim = false;
    float mix = 20, mixOld = 20, levelFigure = 0, vol2Old = 1;
    int32_t bypass = 0, scrollY = 500, scrollX = 1, scrollYFilter = 500, zoomX = 0, showNotes = 1, drawmode = 1,
            freqLinLog = 2, dbLinLog = 2;
};
FilterPresetValues ReadFFTFilterPresetText(const std::string& path);

// The FFT filter's presets on its engine's link. Load: true when read (a missing
// curve file leaves the curve flat). Save: the extension becomes ".frf" and a
// spectral-simulation preset's name gets " (Clone)"; `path` holds the final
// name. Delete with `check`: refused unless this program saved it ("UserSaved" 1).
bool LoadFFTFilterPreset(DSPA_ParamLink* link, const std::string& path);
bool SaveFFTFilterPreset(DSPA_ParamLink* link, std::string* path);
bool DeleteFFTFilterPreset(DSPA_ParamLink* link, const std::string& path, bool check);
// The vocoder's presets: a missing text or curve file fails before anything
// changes; saving adds ".voc" when the name has no extension.
bool LoadVocoderPreset(DSPA_ParamLink* link, const std::string& path);
bool SaveVocoderPreset(DSPA_ParamLink* link, std::string* path);

// The match filter target / source over n bins (bins where both are 0 stay 1);
// any value outside 1e-6 .. 10000 makes it flat (all 1.0) and false.
bool ComputeMatchFilter(const float* source, const float* target, float* out, int32_t n);
