// The offline convolution: its dialog (an open wave project chosen as impulse
// response, the result level and the dry share, the hall values and presets kept
// for the run) and the processing of a project's window with that response.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

constexpr int kConvolutionTemplate = 1558;
constexpr int32_t kConvolutionEffectType = 31;

// The settings kept from one opening to the next.
struct ConvolutionSettings {
    int16_t resultDb = -10;  // -40..20
    int32_t dryShare = 0;    // percent of the original in the result
    int32_t late = 100, early = 100, length = 100, high = 0, low = 0;
    int32_t preset = 0;      // 0 none, 2..7
    int32_t listIndex = 0;
    std::string irName = "Impulseresponse";
    bool initialised = false;
};
ConvolutionSettings& GetConvolutionSettings();
// The impulse response the last OK (or preview) chose, for the processing.
extern ProjektInfo* ConvolutionImpulseResponse;

// The built-in presets: number, result dB, dry share, late, early, length, high, low.
struct ConvolutionPreset {
    int id, number, resultDb, dry, late, early, length, high, low;
};
extern const ConvolutionPreset kConvolutionPresets[6];
// The preset number whose seven values equal the settings' (2, 3, 4, 5, 7), else 0.
int32_t MatchConvolutionPreset(const ConvolutionSettings& s);
// ".cvl" setup files (section "Convolution"): "db" and "orig"; 1 when the file exists.
int ReadConvolutionSetup(const std::string& path, ConvolutionSettings* s);
int WriteConvolutionSetup(const std::string& path, const ConvolutionSettings& s);

class CDSP3 : public CBK_BeautyDialog {
public:
    CDSP3(ProjektInfo* project, HWND parent);
    ProjektInfo* project;
    ProjektInfo* chosen = nullptr;
    ConvolutionSettings s;  // the dialog's copy
    int32_t copy = 0, crossfade = 0;

    void FillSampleList();
    void ShowValues();
    void ApplyPreset(int id);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    // The typed values into the settings copy, each checked against its range (a
    // value outside shows the range message and keeps the dialog open), and the
    // two check boxes.
    void DoDataExchange(plat::win::DataExchange& dx) override;

private:
    ProjektInfo* TakeSelection(bool message);
    // A hidden hall scroll bar moved by a scroll code: its new value into its edit.
    bool OnHallBar(HWND bar, int code, int position);
    void OnEditChange(int id);
    void FillPresetList();
    void SelectPresetEntry();
    void SetupFile(bool save);
    void DeleteSetup();
    void SetFader(int id, int range, int value);
    bool filling_ = false;
};

// Runs the dialog on `project`: the chosen impulse-response project, or none
// (cancelled or nothing chosen).
ProjektInfo* RunConvolutionDialog(ProjektInfo* project);
// Convolves every channel of [start, start + length) with the chosen response
// (its channel of the same number, the last one for further channels), cut at the
// window's end: y = (1 - dry) x g x (x * h) + dry x x, g the result level, h the
// response as fractions of full scale.
int ProcessConvolutionOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                              int32_t length, double factor, int32_t run);
// Convolves every channel of the window of `target` with the open wave project
// `ir` (its channel of the same number, the last one for further channels), cut at
// the window's end: y = gain x (x * h) + dry x x, h the response as fractions of
// full scale. Nonzero on success.
int ConvolveWindowWith(ProjektInfo* target, ProjektInfo* ir, double gain, double dry, int32_t start, int32_t length,
                       int32_t run);
// Start-up: the offline convolution type.
void InstallConvolutionDialog();
