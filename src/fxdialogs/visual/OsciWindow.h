// The older analysis window: a captionless floating window (template 1679) that shows
// kinds 0 to 4 through its own renderer, the list owning these windows, and the
// current-window functions the analysis menu uses over both window generations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fxdialogs/visual/OsciRenderer.h"
#include "platform/win/dialogs/DialogClass.h"

constexpr int kOsciDialog = 1679;
constexpr int32_t kOsciTitleHeight = 14;

class COsci : public plat::win::DialogWindow {
public:
    COsci(plat::win::HWND parent, bool output, int32_t kind, int32_t extra, int32_t slot);
    ~COsci() override;
    bool Output() const { return output_; }
    int32_t FeedKind() const { return output_ ? 1 : 2; }
    int32_t Slot() const { return slot_; }
    // The value given at creation, kept for the window's owner.
    int32_t Extra() const { return extra_; }
    int32_t Kind() const { return renderer_->settings->type; }
    VisuSettings* Settings() { return renderer_->settings; }
    OsciRenderer* Renderer() { return renderer_; }
    // Copies the window's rectangle into its settings.
    void RefreshPlacement();
    void SetKind(int32_t kind);
    // Runs the window's analysis over a block of stereo frames (format as OsciFeedRequest).
    int32_t Analyse(const void* block, int32_t frames, int32_t format);
    // Lays out the plot for a client size and paints the title and plot into a DC.
    void PaintInto(plat::gfx::DC* dc, int32_t width, int32_t height);
    // The timer's drawing of a new block: the plot only (the spectrogram one column).
    void DrawTick(plat::gfx::DC* dc, int32_t frames);

    uint32_t activated = 0;  // ms stamp of the last activation
    // When this window's analysis menu last closed (ms clock), -1 while it is open: a
    // press that was queued before the menu closed does not open it again.
    int64_t menuClosedAt = 0;
    int32_t lastResult = 0;
    uint32_t lastAnalysis = 0;

protected:
    bool OnInitDialog() override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnCancel() override;
    // OK on the input window stops and closes the first input unit, then the window.
    void OnOK() override;

private:
    void Close();
    bool output_;
    int32_t slot_, extra_;
    OsciRenderer* renderer_;
    bool firstShow_ = true, dragging_ = false;
    plat::gfx::POINT dragCursor_{0, 0};
    plat::gfx::RECT dragWindow_{0, 0, 0, 0};
    uint32_t grey_[256] = {};
};

// What the title bar of a window of a width shows.
struct OsciTitleBar {
    bool setup = false, reset = false;
    std::string title;  // empty when there is no room
    int32_t titleX = 0;  // the left of its 90-pixel field
};
OsciTitleBar OsciTitleLayout(int32_t width, bool input, int32_t slot, int32_t outputWindows);
// A left press in the title bar at x: 0 close box, 1 "Setup", 2 "Reset", 3 drag.
int32_t OsciTitleHit(int32_t x, int32_t width);
// The plot of a kind in a client area (no static frame): below the title, less the scale room.
plat::gfx::RECT OsciPlotRect(int32_t width, int32_t height, int32_t kind, uint32_t flags);

// A stored window rectangle (left, top, right, bottom) fitted to the desktop at the
// first show: a bottom below it moves the rectangle up, a top above it becomes its
// top, a right edge beyond it moves the rectangle left, a left edge outside it
// becomes its left (or its right - 200 when beyond the right).
void OsciFitToDesktop(int32_t r[4], const plat::gfx::RECT& desktop);
// The phase display's square: width (width + height) / 2, at least 80; height that plus
// the title bar.
void OsciSquareSize(int32_t* width, int32_t* height);
// A window's rectangle when it enters (or leaves) the peak meter: 90 high for
// horizontal bars, 100 wide for vertical ones (200 on leaving), the far edge kept
// when there is room before it.
plat::gfx::RECT OsciPeakMeterResize(const plat::gfx::RECT& r, bool enteringPeak, bool horizontalBars);

class OsciWindowList {
public:
    ~OsciWindowList();
    COsci* CreateOsciWindow(plat::win::HWND parent, bool output, int32_t kind, int32_t extra, int32_t slot);
    COsci* FindOsciWindow(int32_t which, COsci* after, int32_t slot);
    void OnOsciWindowClosed(COsci* window);
    bool CanOpenOsciWindow();
    int32_t FreeOsciSlot(bool output);
    int32_t PickOsciKind(bool output);
    int32_t CountOsciWindows(bool output) const { return static_cast<int32_t>(List(output).size()); }
    COsci* Newest();
    std::vector<COsci*>& List(bool output) { return output ? output_ : input_; }
    const std::vector<COsci*>& List(bool output) const { return output ? output_ : input_; }
    void DeleteClosed();
    void CloseAll();

private:
    std::vector<COsci*> closed_, output_, input_;
};
OsciWindowList& GetOsciWindowList();

// The current window over both generations (the one activated last).
VisuSettings* GetCurrentVisualisationSettings();
int32_t GetCurrentVisualisationType();
void SetCurrentVisualisationKind(int32_t kind);
// "Open new Visualization": another window beside the current one; with Shift held,
// an older window on the current window's side (output when there is none).
void OpenNewVisualisation();
// The analysis menu of an older window at a screen point (10 pixels left of and 22
// above it), with the setup files; the window becomes the current one.
void ShowOsciPopupMenu(COsci* window, plat::gfx::POINT screen);
// Fills the loaded analysis menu: the setup files after "Load Setup..." and the
// frame's device list.
void PrepareOsciPopupMenu(plat::win::HMENU popup);
// After an analysis menu closed: tells the program whether a command was chosen and
// posts that command to the menu's owner, as a tracked menu does.
void PostAnalysisMenuCommand(plat::win::HWND owner, int chosen);
// The older window whose kind commands the frame would restrict: there is none, so the
// frame keeps every kind command enabled for the older windows as for the others.
COsci* FindActiveOsciWindow();
// An older window of the side in its first free slot, of the next kind not shown.
COsci* OpenOlderVisualisation(bool output);
// A recorded or monitored block of the first input unit (device data mode 0 16-bit,
// 4 packed 24-bit, 5 32-bit, stereo): input window 1 analyses it (the peak meter all
// of it, the other kinds up to 2048 frames, 1024 of 24- and 32-bit data) and draws it.
void FeedOsciInputWindow(const void* data, int32_t bytes, int32_t dataMode);
bool CanOpenNewVisualisation();
// The older window when it is the current one, else null.
COsci* GetCurrentOsciWindow();
void ResetOsciWindows(bool full, bool newestOnly);
// The current window (of either generation) keeps its placement and writes its record
// as the defaults of its kind for its feed, then is redrawn; every option command of
// the analysis menu ends with it.
void StoreVisualisationDefaults();
// The playback path hands device buffer `count` (its number in the preload; -2 at stop).
void ReportAudibleBuffer(int32_t count, int32_t bufferNumber);
// The index of the audible device buffer (-1 none) and whether the ring runs.
int32_t AudibleBufferIndex();
bool AudibleBufferRunning();
// The playback path's block peaks (16-bit units) for the output analysis.
void FeedOsciLevels(int32_t left, int32_t right, int32_t frames);
bool IsOsciRmsMeterOpen();
// The main timer's tick while playing: the audible buffer's current part drawn in every
// visible older output window. `buffer` is the device buffer of the audible index.
void OsciTimerTick(const void* buffer, int32_t bytes, int32_t format, int32_t rate);
// The message of a full list.
constexpr int kNoMoreOsciWindowsString = 384;
