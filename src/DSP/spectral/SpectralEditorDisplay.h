// The display state of the real-time dehisser, FFT filter and vocoder editor that
// lives in their engine (spectrum shown, applied gain, zoom, preview, meters, the
// vocoder's carrier), and the engine operations over it: graph settings from the
// effect's parameters, the overlap code, the filter level, the FFT filter's
// analysis, match and clipping operations, and loading and reading the carrier.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "platform/gfx/Objects.h"
#include "platform/win/windows/Window.h"

struct ProjektInfo;

// The graph's colour table: colour references, of which a palette-relative one has
// the high byte 2.
struct SpectralGraphColours {
    uint32_t background = 0, spare = 0, grid = 0, filter = 0, input = 0, output = 0, dynamicFilter = 0,
             filter2 = 0, output2 = 0, input2 = 0, output3 = 0, filter3 = 0, input3 = 0;
};

// The pen table's slots as the painters index them: 0 background, 1 spare, 2 grid,
// 3 light grey, 4 the pen a painter displaced, 5 output, 6 filter, 7 input, 8 dynamic
// filter, 9..12 unused, 13 filter 2, 14 filter 3, 15 output 2, 16 output 3, 17 input 2,
// 18 input 3; brushes 19 background and 20 light grey, 21 the displaced brush; 22 the
// label font (while empty the painters use the default GUI font).
enum SpectralPenSlot : int32_t {
    kSpPenBackground = 0, kSpPenSpare = 1, kSpPenGrid = 2, kSpPenLightGrey = 3, kSpPenOutput = 5, kSpPenFilter = 6,
    kSpPenInput = 7, kSpPenDynamicFilter = 8, kSpPenFilter2 = 13, kSpPenFilter3 = 14, kSpPenOutput2 = 15,
    kSpPenOutput3 = 16, kSpPenInput2 = 17, kSpPenInput3 = 18, kSpBrushBackground = 19, kSpBrushLightGrey = 20,
    kSpFont = 22
};

// A palette-relative colour reference of red, green, blue.
constexpr uint32_t PaletteColour(int r, int g, int b) { return 0x02000000u | plat::gfx::RGB(r, g, b); }
// The colour a palette-relative reference stands for on a true-colour screen.
constexpr uint32_t PlainColour(uint32_t c) { return c & 0x00FFFFFFu; }
// The program's light grey of frames (192, 192, 192 until changed).
uint32_t& ProgramLightGrey();

// The carrier's samples as the kernel reads them: copied from the carrier project on
// the user-interface thread, on the 16-bit scale, so the processing path never
// touches a project that the user interface may close.
struct CarrierSamples {
    std::vector<float> left, right;
    int64_t frames = 0;
    int32_t channels = 0;  // of the carrier's first track (1 or 2)
    bool mono = true;      // the mono-carrier flag
    int32_t sampleRate = 0;
};

class SpectralEditorState : public DSPA_EditorObject {
public:
    // SpectrumDisplay.
    float headroom = 1.1f;
    int32_t binCount = 2048, curveLength = 2048;
    std::vector<float> values, thresholds;
    float appliedGain = 1.0f;
    int16_t graphShown = 0;
    int16_t rememberedNotes = 0;
    int16_t curveEdited = 0;
    float displayFactor = 1.0f;
    int16_t prevX = 0, curX = 0, bandRedraw = 0;
    // The freehand points: the last point of the stroke being drawn (x -1: none, the
    // next point starts a stroke of its own).
    int32_t freehandX = -1;
    float freehandGain = 1.0f;
    // The drawing record: the window and the project the graph is drawn for.
    void* viewWindow = nullptr;
    ProjektInfo* viewProject = nullptr;
    // GraphZoomState.
    float zoomLevel = 0.0f, savedZoomLevel = 0.0f;
    int32_t zoomAll = 0, sampleRate = 44100;
    float zoomFactor = 1.0f;
    // The graph's rectangle and the two level meter records {x, y, level dB}.
    int16_t left = 35, top = 0, right = 310, bottom = 0;
    float meterLevel[2] = {-100.0f, -100.0f};
    int32_t meterX[2] = {0, 0}, meterY[2] = {0, 0};
    // Output peaks the kernel publishes (dB).
    std::atomic<float> outputPeak[2] = {-100.0f, -100.0f};
    // PreviewState and EditorModeState.
    int32_t previewPlayRequest = 0, previewPosition = 0, previewMode = 2, previewBusy = 0;
    int32_t editorOpen = 0, restartRequest = 0;
    void* editorWindow = nullptr;
    // The window whose own paint is drawing the graph right now (a painter given that
    // window asks it for no further repaint), and the editor's refresh of its value
    // displays.
    void* paintingWindow = nullptr;
    void (*refreshValues)(void* dialog) = nullptr;
    // The dehisser level, the level figure and the view selection after the keyed settings.
    float dehisserLevel = 0.0f;
    int32_t viewSelection = 1;
    // The FFT filter's apply-defaults flag (set when the engine is made).
    int32_t applyDefaults = 1;
    float spectrumMin = 10.0f, spectrumMax = 9900.0f;
    // The display's flag words and resolution index, the smoothing amount and its
    // saved copy, and the state word the defaults switch on.
    int32_t displayFlags[4] = {0, 0, 0, 0};
    int32_t resolutionIndex = 0;
    float smoothing = 0.0f, savedSmoothing = 0.0f;
    int32_t defaultsApplied = 0;
    // The FFT filter's spectrum-simulation switch (commands 3 and 4) and whether the
    // simulation's analysis of the object holds a valid spectrum (command 5).
    int32_t spectralSimulation = 0, simulationAnalysed = 0;
    // The view settings' simulation mark: 1 while the filter holds a
    // spectral-simulation target (an analysis for it, or a preset loaded as one).
    int32_t spectralSim = 0;
    std::vector<float> resultCurve, matchCurve;
    // SampleFileSlot: the carrier project (user-interface side), its samples for the
    // kernel, the reload request the kernel raises, and the no-default byte.
    ProjektInfo* carrierProject = nullptr;
    std::shared_ptr<const CarrierSamples> carrier;
    std::atomic<int32_t> carrierReload{1};
    uint8_t noDefault = 0;
    // GraphLayout: the colour table, the grid counts (frequency, note, level and
    // filter-level divisions), two bytes of drawing state, the layout kind (0 the
    // spectrum layout, 1 the filter layout) and the first display scale value (the
    // second is `headroom`).
    SpectralGraphColours colours;
    int32_t freqDivisions = 6, noteDivisions = 12, levelDivisions = 6, filterDivisions = 8;
    uint8_t drawState[2] = {0, 0};
    // The graph frame's switches (no labels and margins, no top, bottom, left, right
    // margin, filter labels inside); the editors leave them all off.
    uint8_t frameSwitches[6] = {0, 0, 0, 0, 0, 0};
    int32_t layoutKind = 0;
    float displayScale = 100.0f;
    // The two level meter records' integers the level measurement reads.
    int32_t meterRange[2][2] = {{0, 0}, {0, 0}};
    // GraphPens: slots 0..18 pens, 19 and 20 brushes, the font (see SpectralPenSlot).
    plat::gfx::HPEN pens[19] = {};
    plat::gfx::HBRUSH brushes[2] = {};
    plat::gfx::HFONT font = nullptr;
    // The vocoder's dynamic filter: the gain per bin its kernel last imposed on the
    // carrier, published by the processing thread (which never waits for the lock:
    // a frame that finds it held is not published) and sized by the editor.
    std::mutex dynamicFilterLock;
    std::vector<float> dynamicFilter;
    ~SpectralEditorState() override;
    // The carrier record of the editor: the selected path, the last Load folder.
    std::string carrierPath, loadFolder;
    bool loadFolderSet = false;

    std::shared_ptr<const CarrierSamples> Carrier() const { return std::atomic_load(&carrier); }
    void SetCarrier(std::shared_ptr<const CarrierSamples> c) { std::atomic_store(&carrier, std::move(c)); }
};

// From the processing thread: the vocoder kernel's gains per bin into the editor's
// dynamic filter (nothing while the editor reads it or has not sized it).
void PublishDynamicFilter(DSPA_Engine* e, const float* gains, int32_t count);

// The engine's state, made on first use (lives as long as the engine).
SpectralEditorState* GetSpectralEditorState(DSPA_Engine* e);

// Editor modes of the engine (state words 45 to 47): 1 FFT filter, 2 dehisser, 3 vocoder, 0 none.
int32_t SpectralEditorMode(DSPA_Engine* e);
void SetSpectralEditorMode(DSPA_Engine* e, int32_t mode);

// The effect parameters into the engine's processing settings.
void ReadGraphSettings(DSPA_Engine* e, SpectralFilterParams* p);
// Overlap selection to Filter_Precision: 1->8, 2->3, 3->7, 4->4, 6->6, 8->9; others
// keep it. True when the code changed.
bool SetOverlapMode(DSPA_Engine* e, int32_t selection);
// The shown spectrum from the denoiser's analysis; N/2, or 0 without analysis.
int32_t UpdateSpectrumFromAnalysis(DSPA_Engine* e);
// The level figure (parameter 7, limited to -40..20) into the filter curve, and in
// FFT-filter mode the mix's contrast (parameters 1, 29, 30); the shown spectrum
// again when the gain changed or `refresh` asks for it.
void ApplyFilterLevel(DSPA_Engine* e, bool refresh);
// True when the settings differ from those last drawn; takes the new copy.
bool GraphSettingsChanged(DSPA_Engine* e);
// Every bin of the FFT filter's curve 1.0.
void ResetEditorFilterCurve(DSPA_Engine* e);
// Forgets the freehand points: the next drawn point starts a stroke of its own.
void ClearFreehandPoints(DSPA_Engine* e);

// Places the graph (control 509) and the two level meters (beside control 835),
// fills the colour table by the scheme of style bit 8 and the grid counts, resets
// the preview when none runs, and makes the pens and brushes. `unusedA` and
// `unusedB` are ignored.
void SetupGraphDisplay(DSPA_Engine* e, plat::win::HWND dialog, intptr_t unusedA, intptr_t unusedB, int32_t styleFlags);
// Releases the graph's pens, brushes and font.
void FreeGraphResources(DSPA_Engine* e);

// The FFT filter's display defaults (only when flagged: only while the apply-defaults
// flag is set), its colours, pens, brushes and label font.
void ResetFFTFilterDisplay(DSPA_Engine* e, bool onlyWhenFlagged);
void ApplyAnalysisToFilter(DSPA_Engine* e, float* filter, const float* analysis);
void MatchFilterCurve(DSPA_Engine* e, float* reference, float* analysis, float* filter);
void PreventClipping(DSPA_Engine* e, const float* analysis, float* filter);
// The FFT filter's commands without data: 2 display defaults; 3 / 4 the
// spectrum-simulation switch on / off (-1); 5 the object's spectrum analysed into
// buffer 13 and kept as the stored target (buffer 29), a message when that fails;
// 6 the effect back at its defaults with buffer 13 as the shown spectrum; 7 the
// match against the analysis buffer 13 with the reference in buffer 28; 10 (-1).
// 0 done, -2 not served.
int32_t RunFftFilterCommand(DSPA_Engine* e, int32_t command);

// The vocoder's carrier file (the name in its buffer 17) played as an effect
// preview: playback stops, the file's open project or the file opened. False
// without a name or when it cannot be opened.
bool PlayVocoderCarrierFile(DSPA_Engine* e);
// Stores the carrier file name in the vocoder's text buffer 17 (and as the
// editor's carrier path); false for no text.
bool SetVocoderCarrierFile(DSPA_Engine* e, const char* path);

// Where the carrier folder lies (the editors install the preset folder's provider).
void SetVocoderCarrierFolderProvider(std::string (*provider)());
// The carrier folder: the program's "fx-preset\Vocoder\" (Windows form).
std::string VocoderCarrierFolder();
// Finds or opens the carrier named by the vocoder's text buffer 17 (then the same
// name in the carrier folder, then "Standard-Sample.wav" there unless the slot's
// no-default byte is set); fills `name` (file name alone inside the carrier folder)
// and hands its samples to the kernel. User-interface thread only.
ProjektInfo* LoadVocoderCarrier(DSPA_Engine* e, std::string* name);
// Makes the carrier's samples the kernel reads from a carrier project (null empties it).
void SetCarrierProject(DSPA_Engine* e, ProjektInfo* carrier);
// Reads `count` frames of channel 1 or 2 from `start` into `dest` (16-bit scale);
// the frames accounted for. Without samples it raises the reload request and gives 0.
int32_t ReadCarrierSamples(DSPA_Engine* e, float* dest, int64_t start, int32_t count, int32_t channel, int32_t skip);
// User-interface thread: loads the carrier when the kernel asked for it.
void ServiceCarrierReload(DSPA_Engine* e);
