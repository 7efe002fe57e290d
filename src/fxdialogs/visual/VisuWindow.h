// The analysis windows of the two feeds: one window's settings record, the
// display that pulls from its analyzer and paints, the floating window it paints
// in, and the list of windows of each feed (open, number, close, reset).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fxdialogs/visual/VisuAnalyzers.h"
#include "platform/gfx/DC.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/frame/Menu.h"
#include "ui/custom/ZN_Slider.h"

class VisualisationFeed;

// One analysis window's settings (stored in the settings file's slots).
struct VisuSettings {
    int32_t type = -1;
    uint32_t flags = 26;
    int32_t peakDecay = 333, peakMax = 0, peakMin = -60, peakHold = 10000, peakHoldDownDecay = 868;
    int32_t analyzerBands = 50;
    uint32_t gridColor = 11579568, waveColor = 65280, backColor = 0;
    uint32_t peakColor0 = 65280, peakColor1 = 65535, peakColor2 = 255, rmsColor = 16777215;
    int32_t window[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t fftSize = 2048, fftOverlap = 0, fftWindow = -1;
    std::string palette;
    float rangeXStart = 0, rangeXEnd = 1, rangeYStart = 0, rangeYEnd = 1;
    float referencePeak = 0;
};

constexpr int32_t kVisuKinds = 10;
constexpr int kVisuDialog = 660;
// The height of the bit meter's labels and "FLOAT" box text (they end above its
// number area, 12 pixels below the plot's top).
constexpr int32_t kVisuBitLabelHeight = 10;
// The menu command of a kind (0 for kind 5), and the kind of a command (-1 none).
uint32_t VisuKindCommand(int32_t kind);
int32_t VisuKindOfCommand(uint32_t id);
// The kind's short name ("Peak"); false (empty) outside 0..9.
bool GetVisuKindName(int32_t kind, std::string* name);
// The kind's menu text ("Peakmeter").
std::string VisuKindText(int32_t kind);
// The built-in defaults of a kind; false for kind 5 and kinds outside 0..9.
bool InitVisuSettings(VisuSettings* s, int32_t kind, uint32_t loadFlags);
// The settings file's defaults of a kind for a feed, kept by the program: `load`
// reads them (load flags 0x4 output, 0x2 input; false when none are stored), `save`
// writes a window's record as the defaults of its kind for the feed 'P' or 'R'.
struct VisuDefaultsStore {
    bool (*load)(VisuSettings* s, const char* otherFile, int32_t kind, uint32_t loadFlags) = nullptr;
    void (*save)(const VisuSettings* s, char feedLetter) = nullptr;
};
VisuDefaultsStore& GetVisuDefaultsStore();
bool LoadVisuSettings(VisuSettings* s, const char* otherFile, int32_t kind, uint32_t loadFlags);
bool DefaultVisuWindowRect(int32_t rect[4], int32_t kind, uint32_t flags);
// Where a level lies on a scale of min..max dB (0 bottom, 1 top); the nonlinear scale
// puts -10 dB at 0.55 when the scale reaches below it and marks 2 dB steps above.
double VisuLevelShare(double db, int32_t min, int32_t max, bool nonlinear);
// The label of the frequency axis's top: "%.1fk" in kHz, "%d" below 1000 Hz.
std::string VisuTopFrequencyLabel(double hz);
// Clamps what a stored record may hold: kind, FFT size and overlap, zoom ranges.
void ClampVisuSettings(VisuSettings* s);

class CVisuDlg;

// One mark of a dB scale: its pixel along the axis (from the plot's start edge, in the
// direction of rising level), its level in whole dB and its label.
struct VisuScaleMark {
    static constexpr uint32_t kTick = 0x1, kLabel = 0x2;
    int32_t position = 0;
    int32_t level = 0;
    std::string label;
    uint32_t flags = 0;
};

// One analysis window's display: settings, analyzer and the values it draws.
class VisuDisplay {
public:
    VisuDisplay(VisualisationFeed* feed, const VisuSettings& settings, int32_t sampleRate);
    ~VisuDisplay();
    VisuDisplay(const VisuDisplay&) = delete;
    VisuDisplay& operator=(const VisuDisplay&) = delete;

    // (Re)makes the analyzer for the kind and registers it with the feed.
    bool CreateAnalyzer();
    void DetachAnalyzer();
    // Pulls new frames and computes the values to draw; true when anything changed.
    bool RefreshData();
    // Draws the display into the rectangle.
    void Paint(plat::gfx::DC* dc, const plat::gfx::RECT& r);
    // Starts the analysis afresh (full: also the holds, readouts and overs; resetZoom:
    // the phase display's zoom step too).
    void ResetDisplay(bool full, bool resetZoom = false);
    // The number of bars (below 1: the analysis bands; 0 bands: 5); the peak meter has at
    // most one per channel of its feed. False when the count stays as it is.
    bool SetBarCount(int32_t count);
    // Changed settings of the same analysis taken on: the bar meters and spectroscopes
    // count their bars again and rebuild their band edges, every kind its colours, and the
    // display is reset (with the holds and readouts on a full reset).
    void ApplySettings(bool fullReset);
    // Shows the window, creating it first when there is none; whether it exists.
    bool OpenWindow(bool show);
    // Ends the analysis of a closing window: the analyzer leaves the feed's readers, the
    // placement is read and the settings are kept as the kind's defaults for the feed,
    // the notify dialog hears 1152 and the display moves to the feed's closed list
    // (deleted at the next walk over the list). False without an analyzer.
    bool Close();
    // Invalidates the window; false when there is none.
    bool Invalidate();
    // The window's rectangle becomes the settings' window rectangle; false without a window.
    bool GetPlacement();
    // Reads the placement and writes it, with the zoom range, into the feed's stored slot
    // of the window's number (1..10 output, 1..5 input); false outside the slots.
    bool StorePlacement(VisuSettings* slots, int32_t slotCount);
    // Posts the message to the notify dialog; false when there is none.
    bool PostNotify(uint32_t message);
    // A second window of the feed with the feed's default settings, shown 15 pixels right
    // of and below this one in its own stored size; the notify dialog hears 1170 and is
    // the new window's too. The new display, or null.
    VisuDisplay* OpenCopy();
    // Whether OpenCopy can make a window: the feed has a free slot (10 output, 5 input).
    bool CanOpenCopy() const;
    // Lays the display out in the area its window gives it (the client area less its
    // border, CVisuDlg::DisplayArea): the plot rectangle inside it (scales taken off) is
    // kept and returned, and the window's picture is drawn whole at once. An area whose
    // left edge is 0 is none (no window has laid the display out: the cleared rectangle
    // of a new display), as is one with no width or height: false, nothing changed.
    bool Layout(const plat::gfx::RECT& client, plat::gfx::RECT* plot = nullptr);
    // The plot rectangle and client rectangle of the last layout (empty before one).
    const plat::gfx::RECT& LayoutPlot() const { return layoutPlot_; }
    // Another kind of analysis in this window: the kind's settings, a new analyzer, the
    // size the kind keeps at the window's place; nothing when it already shows it.
    void ChangeKind(int32_t kind);
    // The feed's letter: 'P' output, 'R' input, 0 without a feed.
    char GetFeedLetter() const;
    std::string Caption() const;
    // '+' (43, 187) and '-' (45, 189) raise or lower the phase display's zoom within 0..4;
    // whether the key was one of these on a phase display.
    bool OnZoomKey(uint32_t key);
    // The 256 level colours: the palette file's, else computed from the three level
    // colours with the -6 dB and -0.1 dB thresholds (blended with "Gradient Colors").
    void BuildLevelColors();
    uint32_t LevelColor(double share) const;  // share of the scale 0..1
    // The peak meter with "Nonlinear dB scale" (0x4000).
    bool NonlinearScale() const;
    // The rectangle inside r in which the kind plots (r less the scales).
    plat::gfx::RECT PlotRect(const plat::gfx::RECT& r) const;
    // The marks of the dB scale along the plot (horizontal: left to right, else top to
    // bottom): every 5 dB (10 below 2.5 pixels a dB), labels at multiples of 10 and
    // both ends; the nonlinear scale gives -10 dB up 45 % of the length, marked every
    // 2 dB. Kept until an input changes; false for an empty level range.
    bool BuildScaleMarks(bool horizontal, bool nonlinear, const plat::gfx::RECT& plot);
    const std::vector<VisuScaleMark>& ScaleMarks() const { return scaleMarks_; }
    // A level's pixel along the built scale (linear between neighbouring marks, the end
    // marks beyond them); `fallback` without marks, and above 10 dB for the spectra.
    int32_t MapLevel(float db, int32_t fallback) const;
    // The zoom sliders' report: a..b is the slider's whole extent, c..d its selection;
    // the selection's share c / (b - a) .. d / (b - a) becomes the x range (horizontal)
    // or the y range. A spectrum range narrower than 50 Hz is refused (false) and the
    // old range kept.
    bool SetZoomRange(double a, double b, double c, double d, bool horizontal);
    // Whether the window needs its horizontal or vertical zoom slider: the spectroscope's
    // and the spectrogram's linear frequency axes are zoomed with them.
    bool NeedsZoomSlider(bool horizontal) const;
    // One lower edge frequency per band (Hz): from 40 Hz to half the rate with a constant
    // ratio; with 0x200000 no band lies below the next FFT bin.
    void BuildBandEdges();
    // The horizontal logarithmic axis of the spectroscope below the plot (scale <= 0:
    // the plot width); `client` is the window's client rectangle.
    void DrawLogFrequencyAxis(plat::gfx::DC* dc, const plat::gfx::RECT& plot, const plat::gfx::RECT& client,
                              double scale = 0);
    // The dB scale of the peak meter and the spectroscope: the marks rebuilt for the
    // orientation, a grid line per mark inside the range, the labels right of the plot
    // (vertical) or below it (horizontal).
    void DrawLevelScale(plat::gfx::DC* dc, const plat::gfx::RECT& plot, bool horizontal);
    // The kind's scales with "Show grid": grid lines, dB scales and frequency axes, with
    // their labels when `withLabels`; `client` is the window's client rectangle.
    void DrawScales(plat::gfx::DC* dc, const plat::gfx::RECT& plot, const plat::gfx::RECT& client, bool withLabels);

    VisualisationFeed* feed;
    VisuSettings settings;
    int32_t sampleRate;
    int32_t number = 0;      // the slot (1-based) in the feed's list
    uint32_t activated = 0;  // ms stamp of the last activation
    int32_t sourceSeen = 0;  // the feed's source generation the caption shows
    bool closing = false;
    // A window told (message posted) when this window is closed by the user.
    plat::win::HWND closeNotify = nullptr;
    uint32_t closeMessage = 0;
    CVisuDlg* dialog = nullptr;
    VisuAnalyzer* analyzer = nullptr;
    int32_t cursorId = 0;
    // The values drawn.
    std::vector<VisuBarRecord> bars;
    std::vector<float> spectrum, samples, bandEdges;
    std::vector<std::vector<float>> history;  // spectrogram columns by their x in the plot
    int32_t spectroColumn = 0;  // where the next column goes
    int32_t spectroCursor = 0;  // the column last written
    int32_t spectroWidth = 0;   // the plot width of the last paint
    MeterTriple triple;
    BitReading bits;
    TunerReading tuner;
    int32_t snapshotFrames = 0;
    bool haveData = false;
    // The oscilloscope's trace: the block's values from its rising zero crossing on, and
    // whether the last block drew one (0 none yet, 1 drawn, 2 no crossing found).
    std::vector<float> trace;
    int32_t triggerState = 0;
    // When the waveform kinds and the linear spectroscope last took a picture (ms clock;
    // 0 after a reset: the next one is taken at once). They draw at most every half
    // display speed (peakDecay).
    uint32_t lastDraw = 0;
    // The phase display's last five blocks of value pairs, newest first; the trail
    // colours fade their points from the signal colour to the background.
    std::vector<std::vector<float>> phaseTrail;
    // Takes the snapshot just delivered into the oscilloscope's trace or the phase trail.
    void TakeSnapshot();
    // Takes the followed project's sample rate when it differs from the display's: the
    // spectra rebuild their band edges, the tuner reads at the new rate.
    void FollowSampleRate();
    std::vector<uint32_t> levelColors;
    int32_t phaseZoom = 0;  // the phase display's scale is 2^phaseZoom

    // A refresh of a peak meter, a spectroscope, a bit meter or a bar meter (correlation,
    // direction, tuner) painted whole at client rectangle `r` before: only what changed
    // since; false (nothing painted) when a full paint is due.
    bool PaintChanges(plat::gfx::DC* dc, const plat::gfx::RECT& r);
    // The peak meter's "Peak" and "Max" label boxes (with "Show peakmeter values").
    void DrawValueBoxLabels(plat::gfx::DC* dc, bool horizontal);

private:
    plat::gfx::RECT layoutClient_{}, layoutPlot_{};
    plat::gfx::RECT paintedClient_{};  // the client rectangle of the last full paint
    // The bar meters' bar ends of the last paint, from the plot's left edge.
    int32_t meterLeft_ = 0, meterRight_ = -1;
    // The linear spectroscope's column heights of the last paint (one per FFT bin) and
    // whether its whole picture stands since the last reset.
    std::vector<int32_t> linearHeights_;
    bool linearPainted_ = false;
    // The bit meter's float flags and counts last drawn (left: now, right: the most) and
    // whether its whole picture stands since the last reset.
    bool bitsFloatDrawn_[2] = {false, false};
    int32_t bitsCountDrawn_[2] = {0, 0};
    bool bitsPainted_ = false;
    void PaintLinearSpectrum(plat::gfx::DC* dc, const plat::gfx::RECT& plot, bool full);
    void DrawDbGridLines(plat::gfx::DC* dc, const plat::gfx::RECT& plot);
    void PaintLevels(plat::gfx::DC* dc, const plat::gfx::RECT& plot, int32_t count, bool bands, bool full);
    void DrawChannelNames(plat::gfx::DC* dc, const plat::gfx::RECT& plot, int32_t count,
                          const std::vector<char>* which = nullptr);
    int32_t ChannelNameEnd(plat::gfx::DC* dc, const plat::gfx::RECT& plot, int32_t count, int32_t bar);
    void DrawPeakValues(plat::gfx::DC* dc, const plat::gfx::RECT& plot, int32_t count);
    void PaintMeterBar(plat::gfx::DC* dc, const plat::gfx::RECT& plot);
    void DrawMeterScales(plat::gfx::DC* dc, const plat::gfx::RECT& plot, bool labels);
    void PaintWaveform(plat::gfx::DC* dc, const plat::gfx::RECT& plot);
    void DrawWaveformGrid(plat::gfx::DC* dc, const plat::gfx::RECT& plot);
    void PaintBitMeter(plat::gfx::DC* dc, const plat::gfx::RECT& plot, bool full);
    void DrawLogFrequencyAxisSide(plat::gfx::DC* dc, const plat::gfx::RECT& plot, const plat::gfx::RECT& client);
    void DrawLinearFrequencyAxis(plat::gfx::DC* dc, const plat::gfx::RECT& plot, const plat::gfx::RECT& client, bool side);
    VisuAnalysisSettings AnalysisSettings() const;
    VisuAnalysisSettings analysis_;
    int32_t feedChannels_ = 0;  // the feed's channel count at the last refresh
    std::vector<VisuScaleMark> scaleMarks_;
    struct ScaleCache {
        bool built = false, horizontal = false, nonlinear = false, reference = false;
        int32_t start = 0, end = 0, min = 0, max = 0;
    } scaleCache_;
    // Held while the scale marks are rebuilt (re-entrant: a rebuild runs inside paints).
    std::recursive_mutex displayLock_;
};

// The floating window a display paints in (template 660).
class CVisuDlg : public plat::win::DialogWindow {
public:
    CVisuDlg(plat::win::HWND parent, VisuDisplay* display);
    VisuDisplay* Display() const { return display_; }
    // The zoom sliders (4000 horizontal, 4001 vertical) take their ranges from the
    // display again at the next paint (after a kind change).
    void MarkSliderRangesStale() { rangeStale_[0] = rangeStale_[1] = true; }
    // Sets the sliders' positions from the zoom range as fractions of 0..100.
    void SetSliderPositions(double x0, double x1, double y0, double y1);
    ZN_Slider& Slider(bool horizontal) { return sliders_[horizontal ? 0 : 1]; }
    static constexpr int kZoomSliderX = 4000, kZoomSliderY = 4001;

protected:
    bool OnInitDialog() override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnCancel() override;
    void OnDestroy() override;

private:
    // The caption band in window coordinates: from the frame to the close box.
    plat::gfx::RECT CaptionBand() const;
    void PaintCaption();
    // Keeps the client area's shape for the phase display, the bit meter and the tuner.
    void KeepAspect();
    // Places the needed sliders below and beside the plot and hides the others; the
    // client area left for the display.
    plat::gfx::RECT PlaceSliders(const plat::gfx::RECT& client);

public:
    // The display's area: the client area less 2 pixels left and above and 4 right and
    // below; the border around it shows the window's face.
    plat::gfx::RECT DisplayArea() const;

private:
    void OnSliderChanged(bool horizontal);
    VisuDisplay* display_;
    ZN_Slider sliders_[2];
    double sliderPos_[2][2] = {{0, 100}, {0, 100}};
    bool rangeStale_[2] = {true, true};
    int pressed_ = -1;  // the caption button held down: 0 "Setup", 1 "Reset"
    bool sizing_ = false;
};

// The caption band of an analysis window `width` pixels wide with window style `style`,
// in window coordinates: inside a sizing frame, from below the frame down the caption
// button height + 3, moved right of one border with a system menu and left of the close,
// minimise and maximise boxes (one border more with either of the last two); then 1 pixel
// off the top and 7 off the bottom.
plat::gfx::RECT VisuCaptionBand(int32_t width, uint32_t style);
// The caption buttons in a caption band: "Setup" over the band's first 32 pixels,
// "Reset" over the next 32 after a gap of one; a button shows when it ends at least 5
// pixels before the band's end. The number shown (0, 1 or 2).
int32_t VisuCaptionButtons(const plat::gfx::RECT& band, plat::gfx::RECT buttons[2]);
// The caption's title in a width: the whole text, else its part from the last "(", else none.
std::string VisuCaptionTitle(const plat::gfx::DC* dc, const std::string& text, int32_t width);
// The client size a kind keeps when sized to (w, h): kind 1 a square of (w + h) / 2, at
// least 100; kinds 8 and 9 three times as wide as high, (w + h) / 4 high, at least 150 x 50.
void VisuKeptClientSize(int32_t kind, int32_t* w, int32_t* h);
// Draws a caption button: the face, one-pixel edges (light top and left, dark bottom and
// right; swapped when pressed) and the text centred (one pixel right when pressed), one
// pixel above the rectangle's middle.
void DrawCaptionButton(plat::gfx::DC* dc, const plat::gfx::RECT& r, const std::string& text, bool pressed,
                       uint32_t face, uint32_t dark, uint32_t light, uint32_t textColour);

// What the analysis windows ask of the program around them.
struct VisuWindowHooks {
    // The analysis menu is about to be tracked from a window: the commands of its file
    // lists (setups from 34600, palettes from 35000) are the analysis menu's.
    void (*analysisMenuOpened)(plat::win::HMENU popup) = nullptr;
    // The menu closed, with a command chosen (which follows as the owner's command) or
    // none: the menu's commands are taken as its own only for the one chosen.
    void (*analysisMenuClosed)(bool chosen) = nullptr;
    // The output windows opened, closed or were renumbered: the mixer's visualisation
    // switch shows whether any is open.
    void (*outputWindowsChanged)() = nullptr;
    // Whether the feed's audio runs (output: playing or monitoring; input: recording or
    // monitoring): the spectrogram moves on only then.
    bool (*feedRunning)(bool output) = nullptr;
    // The sample rate of the project the windows follow (0 when there is none).
    int32_t (*projectRate)() = nullptr;
    // The window kind stored in output slot 1 (the first window of a feed opens with it).
    int32_t (*outputSlotOneKind)() = nullptr;
    // The feed's last reader closed with its window (not the whole feed at once): the
    // stored slots of the feed take its windows again (RefreshVisualisations).
    void (*refreshSlots)(bool output) = nullptr;
};
VisuWindowHooks& GetVisuWindowHooks();

// The analysis menu of the display's window at a point of its client area, with the
// setup and palette files of the preset folder.
void ShowVisuPopupMenu(VisuDisplay* d, plat::win::POINT client);

// The kind a new window of a feed takes: with no window open, output slot 1's; else the
// first of 2, 3, 1, 0, 4, 6, 7, 9, 8 no window of the feed shows and the analysis menu
// offers (output slot 1's when none).
int32_t PickDefaultKind(bool output);

// The windows of a feed (output or input) in creation order.
std::vector<VisuDisplay*>& VisualisationWindows(bool output);
// The parent of new windows (the main frame) and the screen's size for placements.
void SetVisualisationParent(plat::win::HWND parent);
plat::win::HWND GetVisualisationParent();
// Opens the windows whose slots have bit 0x1 (or one default window); the number open.
int32_t OpenVisualisations(bool output, bool openDefault, const VisuSettings* slots, int32_t slotCount);
void CloseVisualisations(bool output);
// Brings a window rectangle that lies (almost) off the desktop back to its edge and
// moves the window there, its z-order kept; true when it moved.
bool KeepWindowOnDesktop(plat::win::HWND window, int32_t rect[4]);
// The listed display whose floating window is `window`, or null.
VisuDisplay* FindVisualisationWindow(plat::win::HWND window);
// True when the feed (1 output, 2 input, -1 the newest window's) has a window.
bool HasVisualisationWindow(int32_t which);
// Opens one more window of the kind (-1: the next kind not shown); null on failure.
VisuDisplay* CreateVisualisationWindow(bool output, const VisuSettings* settings, int32_t kind);
// The newest feed window opens a copy of itself on its feed.
VisuDisplay* OpenNewFeedVisualisation();
// The most recently activated window over both feeds, or null.
VisuDisplay* GetNewestVisualisation();
void ResetVisualisations(bool full, bool newestOnly, bool skipSpectrograms = false, bool resetZoom = false);
// The same for the input feed's windows (its newest, or all of them), without the zoom.
void ResetInputVisualisations(bool full, bool newestOnly);
// The windows of a feed (1 output, 2 input) of one kind; kind -1: the feed's readers.
int32_t CountVisualisations(int32_t which, int32_t kind);
// Cascades a feed's windows: window k at (50 + 15k, 150 + 15k) in its kind's default
// size (400 x 200 without one); window 1 becomes the current one.
void ArrangeVisualisations(bool output);
// Every window of a feed stores its placement into its slot of `slots` (numbers 1..10
// output, 1..5 input); without slots into its own settings record.
void SaveVisualisationPlacements(bool output, VisuSettings* slots = nullptr, int32_t slotCount = 0);
// Window 1 of a feed unless it is a tuner; null without.
VisuDisplay* GetFirstVisualisationDialog(bool output);
// A tuner on the input feed for the record dialog (ring of two seconds at the rate;
// the input defaults when the feed has readers, else those of a first window); its
// display, or null. CloseRecordTuners closes every tuner of the input feed.
VisuDisplay* OpenRecordTuner(int32_t sampleRate, plat::win::HWND recordDialog = nullptr);
// The message a window posts to its notify dialog when it closes.
constexpr uint32_t kVisuClosedNotification = 1152;
// The notify dialog of a feed's window 1 (which: 1 output, else input), and setting it
// for every window of the feed.
plat::win::HWND GetVisualisationNotifyDialog(int32_t which);
void SetVisualisationNotifyDialog(plat::win::HWND dialog, int32_t which);
// An output window of the kind (output defaults) for an effect's dialog, which it
// notifies when it closes; the feed gets a ring for the rate (44100 when 0) when it has
// none. The window, or none.
plat::win::HWND OpenEffectVisualisation(plat::win::HWND effectDialog, int32_t kind, bool show, int32_t sampleRate = 0);
void CloseRecordTuners();
// The key to the newest window (the phase display's zoom keys); whether it took it.
bool VisualisationKeyDown(uint32_t key, int32_t repeat, uint32_t flags);
// Frees both feeds' rings (at exit, after the windows closed).
void FreeVisualisationFeeds();
void RedrawCurrentVisualisation();
// The playback path's meter reset (any thread): the output windows reset at their next refresh
// (spectrograms keep their picture).
void RequestVisualisationReset(bool full);
// Removes a window (its dialog closed) from its list; the ring goes with the last window.
void RemoveVisualisationWindow(VisuDisplay* d);
// Stores the open windows' settings (placement included) into slots; bit 0x1 marks open ones.
void RefreshVisualisations(bool output, VisuSettings* slots, int32_t slotCount);
