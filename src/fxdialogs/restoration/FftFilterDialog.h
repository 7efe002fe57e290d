// The offline FFT filter and spectrum analyser dialog ("FFT Filter/ Spectrum
// Analyser", template 226): the range's spectrum for the three filter modes with
// the filter curve drawn freehand or loaded from a preset (".fff" settings with
// ".ffx" curves), its real-time and processed previews, its advanced settings
// (template 222); and the offline type 32 that filters the range on OK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/KV_UniButton.h"

constexpr int kFftFilterTemplate = 226, kFftAdvancedTemplate = 222;
constexpr int32_t kFftFilterEffectType = 32, kFftFilterPreviewKind = 30;

// The zoom of the spectral graphs: ZoomLevel 0..1000 steps, the level the "All" and
// "Max" toggles keep, and the toggle. ClampZoomX derives Zoomx from ZoomLevel (a
// linear axis: x 100; a logarithmic one: 2 to the power, 1 giving 0; then 0..1000).
extern float ZoomLevel, SavedZoomLevel;
extern int32_t ZoomToggle, NotesChosen;
void ClampZoomX();

// The settings file of a preset or of the last state (section
// "Spektral-Filter-Parameter", 25 keys) and its curve file (three curves of N/2
// floats). Reading keeps the current value of a key that is missing; a Resolution
// that is not a power of two from 256 to 131072 is kept as it was and named in a
// message with the file, and so is a curve file of the wrong size (what fits is read).
bool WriteFftFilterSettings(const std::string& path);
bool WriteFftFilterCurves(const std::string& path);
bool ReadFftFilterSettings(const std::string& path);
// 1 read, 0 no such file.
int ReadFftFilterCurves(const std::string& path);
// The curve file that goes with a chosen settings file: "x.frf" -> "x.frfx",
// anything else -> the extension replaced by "ffx".
std::string FftFilterCurvePath(const std::string& settingsPath);
// The last-state files ("fftfilt.tfi", "fftfilt.tfix") in the preset folder.
std::string FftFilterLastStatePath(bool curves);

class CFFTFILTERSUBCLASS_GL;

class CColorButton;

class CDSP6_GL : public CBK_BeautyDialog {
public:
    explicit CDSP6_GL(ProjektInfo* project);
    ~CDSP6_GL() override;
    ProjektInfo* project;
    int32_t copy = 0, crossfade = 0;
    int32_t verticalZoomMirror = 600, filterZoomMirror = 500, volumeMirror = 0;
    // The graph over its whole width: when the settings changed since the last
    // paint (or always).
    void Redraw(bool always = false);
    // The graph between two x positions (pixels of the dialog).
    void DrawBand(int32_t x1, int32_t x2);
    // The advanced settings closed: OK and "S&ettings ..." come back.
    void AdvancedClosed();
    // Checks the radios that show the settings (all others unchecked).
    void RefreshRadios();
    void SyncFaders();
    // Analyses the three modes (Static with Anal_Frames seconds, the dynamic ones
    // with half a second each) and leaves Mode as it was.
    void AnalyseThreeModes();
    CFFTFILTERSUBCLASS_GL* advanced = nullptr;
    RECT graph{};
    // The band of the last graph paint (for measurements).
    int32_t lastDrawnFrom = 0, lastDrawnTo = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void ExchangeHiddenBars(bool save);
    void OnCancel() override;

private:
    void FillPresetList();
    void PresetSelected();
    void LoadPreset();
    void SavePreset();
    void DeletePreset();
    void CommonLoad(const std::string& settings, const std::string& curves);
    // The state of the last close ("fftfilt.tfi" with its curves in "fftfilt.tfix").
    void SaveLastState();
    void LoadLastState();
    void AfterLoad();
    void Zoom(int id);
    void AfterZoom();
    void FrequencyAxis(int id);
    void FilterModeChosen(int mode);
    void AnalyseAll();
    void CopyAnalysisToFilter();
    void ResetCurve();
    void Preview();
    void PlayStop();
    void PlayOriginal();
    void OpenAdvanced();
    void ShowVolume();
    void OnFader(int id, int pos);
    void Step(float delta);
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    void StopPlayback();
    KV_Fader zoomFader_, filterFader_, scrollFader_, volumeFader_;
    KV_UniButton stepDown_, stepUp_;
    // The dialog's push buttons drawn in the dialog face colour with a bevel.
    std::vector<std::unique_ptr<CColorButton>> colourButtons_;
    bool stroke_ = false;
    int32_t strokeA_ = 200, strokeB_ = 200;
    bool filling_ = false;
};

// The advanced settings, modeless beside the dialog (template 222).
class CFFTFILTERSUBCLASS_GL : public plat::win::DialogWindow {
public:
    explicit CFFTFILTERSUBCLASS_GL(CDSP6_GL* parent);
    CDSP6_GL* owner;
    void Repaint();
    void Close();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }

private:
    void Reanalyse();
    void RedrawIfChanged();
    bool filling_ = false;
};

// Runs the dialog modally on `project`: 1 after OK (the settings and curves stay
// for the processing), 0 otherwise.
int32_t RunFFTFilterDialog(ProjektInfo* project);
// The processing of offline type 32: [start, start + length) of `target` filtered
// with the Static filter curve the dialog left.
int ProcessFftFilterOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                            int32_t length, double factor, int32_t run);
// Back to the state of a program start (the next opening is the first).
void ResetFftFilterRun();
// Start-up: the offline type 32 with its dialog.
void InstallFftFilterDialog();
