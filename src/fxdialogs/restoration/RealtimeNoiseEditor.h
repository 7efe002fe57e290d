// The real-time denoiser's editor ("Noise Reduction", template 200, run modally
// while the project plays) and its advanced settings (template 222, modeless
// beside it); the noise prints it captures, stores, lists and measures; the
// noise-reduction setups (".nrd") and the noise-type table. Every change goes into
// the engine's records or the effect at once, so the next block uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/restore/NoisePrintMeasure.h"
#include "engine/Records.h"
#include "platform/win/windows/Window.h"

class DSPA_AECInterface;
struct EditorRequest;
class CDSP1;

// What the editor asks of the views above it (installed at start-up).
struct RtNoiseEditorServices {
    // The current track of a project, and its first selected object (with its track index).
    int32_t (*currentTrackIndex)(ProjektInfo* pi) = nullptr;
    PlayListEntry* (*firstSelectedObject)(ProjektInfo* pi) = nullptr;
    bool (*isMidiProject)(ProjektInfo* pi) = nullptr;
    // Save As with the proposed name; the views of a project reset to the whole of it;
    // a changed wave project saved.
    int (*saveProjectAs)(ProjektInfo* pi, const char* proposed) = nullptr;
    void (*resetProjectViews)(ProjektInfo* pi) = nullptr;
    int (*saveIfModified)(ProjektInfo* pi) = nullptr;
};
RtNoiseEditorServices& GetRtNoiseEditorServices();

// The settings the editor edits besides the engine's processing record.
struct RtNoiseSettings {
    int16_t Presaudio = 0, Presnoise = 0;  // 0..4, 0..6
    int16_t StrengthFine = 0, Strength = 4, Stren = 2, Res = 2;
    int16_t noiseMode = 1;  // shown only
};

// The noise-type table row of (noise type, audio material).
struct NoiseTypeRow {
    int16_t Res, Stren, Strength, StrengthFine, Smooth, Attack, Release, mix;
};
bool GetNoiseTypeRow(int32_t noiseType, int32_t material, NoiseTypeRow* row);

// The noise-print folder (Windows form, trailing '\'), made with its parents.
std::string NoisePrintFolder();

// The inputs of the last graph drawing; a change asks for a new drawing only when
// one of them differs.
struct DrawingSnapshot {
    int32_t Resolution = -1, Filter_Precision = -1;
    int16_t Smooth = -1, Analyse_Precision = -1, Morph_Mode = -1, Drawmode = -1, Freq_lin_vs_log = -1,
            dB_lin_vs_log = -1, Zoomx = -1, Zoomy = -1, Analyse_Accuracy = -1, Notes_vs_kHz = -1, Threshold = -1,
            Edit_Mode = -1, Max_Range = -1, Min_Range = -1, Channels = -1, Gitter = -1, Number_Figures = -1,
            Mode = -1, Anal_Frames = -1;
    int32_t Scrollx = -1, Scrolly = -1, Zoomy_Filter = -1;  // kept as whole numbers
    float ampfaktor = -1.0f;
    bool taken = false;
};

// Command 362's follow-up over the first `bins` values: filter editing (2) makes the
// graph curve the analysis times the filter curve; spectral editing (3) takes the
// analysis where the filter is flat and otherwise makes the filter the ratio of the
// graph curve to the analysis.
void ApplyEditModeToCurve(int32_t editMode, float* graph, float* filter, const float* analysis, int32_t bins);
// Scales the curve `curve` down (never up) so that its sum is at most the smaller of
// the analysis' and the reference's sums, then recomputes `ratio` as curve / `divisor`.
// Returns the factor applied (1 when none).
float NormalizeCurves(float* curve, float* ratio, const float* divisor, const float* analysis, const float* reference,
                      int32_t bins);

// The graph's rectangle and colour table; entries 23 to 26 are the division counts
// (frequency, note, level, filter).
struct NoiseGraphLayout {
    int16_t left = 0, top = 10, right = 0, bottom = 10;
    uint32_t colours[27] = {};
};

class CDSP1 : public DSPA_EditorObject {
public:
    explicit CDSP1(DSPA_Engine* engine);
    ~CDSP1() override;

    DSPA_Engine* engine;
    ProjektInfo* workingProject = nullptr;
    ProjektInfo* noiseSampleProject = nullptr;
    ProjektInfo* capturedProject = nullptr;
    class CFFTFILTERSUBCLASSNR* advanced = nullptr;
    int32_t listIndexCache = 0;
    int32_t scrollX = 10000, zoomY = 500, zoomFilter = 500;
    double fine = 0.0;
    int32_t smoothCopy = 0, mixCopy = 0, attackCopy = 0, releaseCopy = 0;
    int32_t createCopy = 0;
    // The noise-print list (list 251 shows it).
    std::vector<std::string> prints;
    int32_t printSelected = -1;

    // The edited analysis settings; the processing record is the engine's.
    SpectralFilterParams edited{};
    RtNoiseSettings settings;
    int16_t smoothing[14] = {};  // words 1..13: Attack, Release, Smooth, ...
    float zoomLevel = 0.0f, savedZoomLevel = 0.0f;
    int32_t zoomAll = 0, sampleRate = 44100;
    int32_t applyDefaults = 1, displayedMix = 0, unprocessedPlay = 0, rangeMode = 1;
    int32_t advancedOpen = 0, command362 = 0, rememberedNotes = 0, displayAnalysis = 0;
    int16_t resolutionListIndex = 2;
    NoisePrintBook book;
    std::string noiseSampleName;
    // The curve the graph draws over the analysis ("ampfaktor" x Analysebuffer).
    std::vector<float> graphCurve;

    // The dialog window while the editor runs (none otherwise).
    plat::win::HWND window = nullptr;
    plat::win::HWND Item(int id) const;

    SpectralFilterParams* Processing() const;
    DSPA_ParamLink* Link() const;
    float Param(const char* name) const;
    void SetParam(const char* name, float value);

    // Runs the editor modally: 1 OK, 2 Cancel.
    int32_t RunModal(EditorRequest* request);

    void InitEditorState();
    void WriteDefaults();
    bool IsRemovedNoiseOnly() const;
    void SetRemovedNoiseOnly(bool on);
    void Refresh();
    void RedrawIfNeeded(bool rescale = false);
    void DrawGraph(void* dc);
    // Paints the graph with the given device context, or into the window without one.
    void PaintGraph(void* dc);
    // True while the engine holds its working buffers (its kernel started): only then
    // is the graph drawn.
    bool EngineStarted() const;
    bool graphDirty = true;
    DrawingSnapshot drawingSnapshot;
    NoiseGraphLayout graphLayout;
    // The rectangle from control 507 (when the window has it) and the colour table.
    void InitGraphLayout();
    // The pens and brushes of a drawing, in the layout's colours; made only once.
    void CreateNoiseGraphPens();
    void DeleteNoiseGraphPens();
    bool noisePensMade = false;
    int32_t drawingsAsked = 0;  // drawings asked for since the editor was made
    void RecordDrawingInputs();
    bool DrawingInputsChanged() const;
    // The morph start and end curves (Modes 2 and 3) beside the graph curve.
    std::vector<float> morphStartCurve, morphEndCurve;
    void OnNormalizeCurves();
    void OnAnalyseWithFilter();
    // Draws the graph whatever its inputs (after the curves changed).
    void DrawGraphNow();

    // Commands.
    void OnCommandId(int id, int code);
    void OnScroll(int id, int value);
    void OnEditChange(int id);
    void SetAbsorption(int level);
    void SetResolution(int res);
    void SetPrecision(int32_t code);
    void Zoom(int which);  // 467 Out, 468 In, 470 All, 469 Max
    // Holds the zoom level within 0..1000 and derives the edited Zoomx from it: level
    // x 100 on a linear frequency axis, 2^level on a logarithmic one (1 becoming 0),
    // within 0..1000.
    void ApplyZoomLevel();
    void PlayStop();
    void PlayOriginal();
    void OnOK();
    void OnCancel();
    void OnAdvancedSettings();
    void OnAdvancedSettingsClosed();

    // Noise prints.
    bool FillNoisePrintList();
    bool NoisePrintFileExists(const std::string& name);
    void AddNoisePrintName(const std::string& name);
    void SelectNoisePrintName(const std::string& name);
    void ShowPrintList();
    std::string SelectedPrintText() const;
    void OfferInternalProject();
    void LoadNoisePrintState();
    void OnNoisePrintSelected();
    void OpenSelectedNoisePrint();
    void CaptureNoisePrint();
    // Adds "NoisePrint" to the list, selects it and makes it the effect's print name.
    void SelectCapturedNoisePrint();
    void StoreNoisePrint();
    void PlayNoisePrint();
    void AnalyseNoiseSampleProject();
    void BackupNoisePrint(ProjektInfo* project);
    void RestoreNoisePrintBackup();
    void UpdateNoisePrintOutdated();
    void UpdateFilterCurve();
    void ReloadNoiseSample();
    // The editor's measurement over the noise-sample project (kind 0).
    void AnalyseForDisplay(double seconds);

    // Setups and noise types.
    void ApplyNoiseTypePreset();
    // After a noise type or a setup: resolution into both records (a setup also
    // re-initialises the engine), then the refresh and the noise print.
    void AfterSettingsLoaded();
    bool ReadSetup(const std::string& path);
    bool WriteSetup(const std::string& path);
    void LoadSetup();
    void SaveSetup();

    // The capture length in frames from "AutoLengthFlag" and "Length".
    int32_t CaptureLength() const;
};

// The advanced settings ("Advanced Settings", template 222), modeless.
class CFFTFILTERSUBCLASSNR {
public:
    CFFTFILTERSUBCLASSNR(CDSP1* parent, DSPA_Engine* engine);
    ~CFFTFILTERSUBCLASSNR();
    CDSP1* owner;
    DSPA_Engine* engine;
    bool Create();
    void Close();
    void Refresh();
    void OnCommandId(int id, int code);
    plat::win::HWND Handle() const;
    class RtAdvancedWindow* window = nullptr;
};

// The noise editor of an engine, made on first use (it replaces the engine's
// placeholder object and lives as long as the engine).
CDSP1* GetNoiseEditor(DSPA_Engine* engine);
// The editor of a bridge's engine (null without one).
CDSP1* GetNoiseEditorOfBridge(DSPA_AECInterface* bridge);

// Start-up: the bridge's denoiser editor, the denoiser's noise-print calls.
void InstallRealtimeNoiseEditor();
