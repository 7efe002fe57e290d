// The offline noise reduction dialog ("Noise Reduction", template 200): the
// noise sample, noise type and audio material, absorption, smoothing and mix, the
// graph of the measured and adjusted noise spectrum, the real-time and processed
// previews, ".nrd" presets, and its advanced settings (template 222); and the
// offline effect type 34 that processes the range with what it leaves.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/custom/KV_Fader.h"

constexpr int kNoiseReductionTemplate = 200, kNoiseAdvancedTemplate = 222;
constexpr int32_t kNoiseReductionEffectType = 34, kNoisePreviewKind = 32;

// What the dialog asks of the application above it.
struct NoiseReductionHooks {
    // The processed preview of the marked range with effect `type` (a running
    // preview is stopped instead); and the existing preview project played again.
    int (*previewOfflineEffect)(ProjektInfo* pi, int32_t type) = nullptr;
    int (*playPreviewProject)() = nullptr;
    // The options of destructive effects ("Extended options..."), modal.
    void (*extendedOptions)() = nullptr;
};
NoiseReductionHooks& GetNoiseReductionHooks();

// The name of the current noise sample ("NoiseSample" at program start).
extern std::string CurrentNoiseSampleName;

// One row of the noise-type table: (noise type, audio material) -> settings.
void ApplyNoiseTypeRow(int32_t noiseType, int32_t material);
// ".nrd" presets (section "Denoising"); 1 when the file was read or written.
int ReadNoiseReductionPreset(const std::string& path);
int WriteNoiseReductionPreset(const std::string& path);
// ".eff" setups of the advanced settings and the curve file beside them.
int ReadNoiseAdvancedSetup(const std::string& path);
int WriteNoiseAdvancedSetup(const std::string& path);

class CFFTFILTERSUBCLASSNR_GL;

class CDSP1_GL : public CBK_BeautyDialog {
public:
    CDSP1_GL(ProjektInfo* project, int32_t context);
    ~CDSP1_GL() override;
    ProjektInfo* project;
    int32_t context;
    ProjektInfo* noiseSample = nullptr;
    int32_t copy = 0, crossfade = 0;
    // The graph: redrawn when a drawing input changed.
    void RedrawGraph(bool always = false);
    void AdvancedClosed();
    void ShowState();
    // The open advanced settings' window, or null.
    HWND AdvancedWindow() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillNoiseList();
    void FillPresetList();
    void ReselectNoiseSample();
    std::string NoiseListText();
    void SetAbsorptionLevel(int32_t level);
    void SetResolution(int32_t res);
    void SetPrecision(int32_t p);
    void OnFader(int id, int pos);
    void OnEditChange(int id);
    void PlayStop();
    void TestListen(int32_t mode, int32_t pick, int32_t listening);
    void AnalyseAll();
    void PreventClipping();
    void Preview();
    void PlayOriginal();
    void PresetFile(bool save);
    void PresetSelected();
    void DeletePreset();
    void LoadNoiseFile();
    void OpenAdvanced();
    void DrawGraph(plat::gfx::HDC dc);
    void StopRealtime();
    // The upright faders Fine (993), Mix (994), Smooth Attack (995), Smooth Release
    // (996) and Static Filter Smooth (997), on the static controls of the template.
    KV_Fader* Fader(int id);
    void SetFader(int id, int value);
    KV_Fader faders_[5];
    bool filling_ = false;
    bool shown_ = false;
    bool processedPreview_ = false;
    RECT graph_{};
    CFFTFILTERSUBCLASSNR_GL* advanced_ = nullptr;
    std::string drawn_;
};

// The advanced settings, modeless beside the dialog.
class CFFTFILTERSUBCLASSNR_GL : public plat::win::DialogWindow {
public:
    explicit CFFTFILTERSUBCLASSNR_GL(CDSP1_GL* parent);
    CDSP1_GL* owner;
    void Repaint();
    void Close();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }

private:
    void SetupFile(bool save);
    bool filling_ = false;
};

// Runs the dialog modally on `project` (context 1 from the offline-effect
// command): the chosen noise-sample project after OK, else null.
ProjektInfo* RunOfflineNoiseReduction(ProjektInfo* project, int32_t context);
// The label of frequency division i (0..5) of the graph over `half` bins.
std::string NoiseGraphFrequencyLabel(int i, int32_t half, double rate, bool logAxis);
// The dialog's own settings record (the advanced settings edit it; the engine's
// live record takes its FFT length and precision when the dialog sets them).
SpectralFilterParams& NoiseDialogParams();
// The hidden graph controls: zoom Out (467), In (468), Max (469) and All (470)
// move the zoom level and set Zoomx; the scroll bars 464, 466 and 465 set Zoomy,
// Zoomy_Filter and Scrollx from their positions.
void NoiseGraphZoomCommand(int id);
void NoiseGraphScroll(int id, int position);
float NoiseGraphZoomLevel();
// Holds the graph's zoom level within 0..1000 and derives Zoomx from it: level x 100
// on a linear frequency axis, 2^level on a logarithmic one (1 becoming 0), within
// 0..1000.
void ClampNoiseGraphZoom();
// The index of the advanced settings' resolution list (0..7 for 256..32768).
extern int16_t NoiseAdvancedResolutionIndex;

// The processing of offline type 34: [start, start + length) of `target` reduced
// with the settings and the noise sample the dialog left.
int ProcessNoiseReductionOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                                 int32_t length, double factor, int32_t run);
// Back to the state of a program start: no noise sample chosen, the next
// opening the first (a new program run in tests).
void ResetNoiseReductionRun();
// Start-up: the offline type 34 with its dialog and the preview source kind 32.
void InstallNoiseReductionDialog();
