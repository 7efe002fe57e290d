// Bounce presets: the choices of the bounce options dialog as an ini file
// (".bou", section Bounce and FormatPersist) with the encoder's settings block
// as raw bytes beside it (".bof"), in the preset folder "fx-preset\".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BounceChoices {
    int32_t range = 0;           // 0 marked range, 1 start to last object end, 2 whole, 3 bounce selected, 4 glue
    int32_t generate = 0;        // 0 wave project, 1 new object, 2 replace objects, 3 new VIP
    int32_t stereo = 0;          // 0 stereo, 1 left, 2 right, 3 mono mixdown
    int32_t calcDb = 0;          // show the maximum amplitude
    int32_t excludeMasterEffects = 0, excludeTrackEffects = 0, onlySelectedTracks = 0, multiTrackBounce = 0;
    int32_t formatOptions = 0;   // index of the checked format radio
    int32_t surroundTracks = 0;  // 0 mono, 1 stereo
    int32_t ac3Encoder = 0, surroundMode = 0;
    int32_t sampleRate = 44100;
    int32_t objectAddSamples = 0;
    int32_t bit8 = 0, bit24 = 0, float32 = 0;  // none of them: 16 bits
    int32_t formatType = 0;      // the chosen export kind
    std::vector<uint8_t> formatSettings;  // the encoder's settings block
};

// The bounce dialog's format as its last OK left it, kept over a restart in the
// settings file: the export kind (0 Wave, 1 MP3, 5 AIFF, ...), a RAM project instead
// of a wave file, and the encoder's settings block (bit rate, channel mode).
struct KeptBounceFormat {
    int32_t kind = 0;
    int32_t ram = 0;
    std::vector<uint8_t> settings;
};
KeptBounceFormat& LastBounceFormat();
// The index of the format radio of `kind` in the dialog's group: Wave, MP3, AIFF;
// with `ramChoice` (the "Save in new Format" dialog) Wave, RAM, MP3, AIFF.
int32_t BounceFormatRadioIndex(int32_t kind, bool ram, bool ramChoice);

// The preset folder: the program's folder joined with "fx-preset\".
std::string BouncePresetFolder();
// 16, 8, 24 or 32 (float) from the three bit members, and back.
int32_t BounceBitResolution(const BounceChoices& c);
void SetBounceBitResolution(BounceChoices* c, int32_t bits);
// Writes the preset (".bou", and ".bof" when the settings block is not empty).
bool SaveBouncePresetFile(const std::string& windowsPath, const BounceChoices& c);
// Reads a preset over `c` (its values are the defaults of missing keys). False with
// *error set when the file has no Version above 0: `c` is unchanged then. The
// settings block is read only when the ".bof" file holds the bytes the preset
// claims, and never more than `maxSettingsBytes` (the encoder's settings size);
// otherwise it is skipped and the rest applies. SurroundMode is read only when
// the project has a surround AUX bus.
bool LoadBouncePresetFile(const std::string& windowsPath, BounceChoices* c, bool hasSurroundBus,
                          size_t maxSettingsBytes, std::string* error);
// The ".bof" name of a preset.
std::string BounceSettingsFileName(const std::string& windowsPath);
