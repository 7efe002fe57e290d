// Start-up of the analysis windows.
#include "app/wiring/VisualWiring.h"

#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/commands/VisualisationCommands.h"
#include "app/record/RecordDialog.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordUnits.h"
#include "audio/render/TrackRender.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "fxdialogs/visual/VisuFftDialog.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/os/Clock.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadHooks.h"

namespace {

// Converts analysis window settings between the stored slot records and the form the displays use,
// and fills the hook tables through which rendering, recording, menus and dialogs reach those
// windows. Opening reads the slots from the settings; storing runs them through
// RefreshVisualisations and writes them back. A true first argument selects the output windows
// with ten slots, false the input windows with five. Menu edits share g_current: currentSettings
// fills it from the newest window, the caller changes it, and apply carries it to the display, so
// currentSettings has to come first.
VisuSettings FromSlot(const AnalyzerSlotSettings& a) {
    VisuSettings s;
    s.type = a.OsciType;
    s.flags = a.OsciFlags;
    s.peakDecay = a.OsciPeakDecay, s.peakMax = a.OsciPeakMax, s.peakMin = a.OsciPeakMin;
    s.peakHold = a.OsciPeakHold, s.peakHoldDownDecay = a.OsciPeakHoldDownDecay;
    s.analyzerBands = a.OsciAnalyzerBands;
    s.gridColor = a.OsciGridColor, s.waveColor = a.OsciWaveColor, s.backColor = a.OsciBackColor;
    s.peakColor0 = a.OsciPeakColor0, s.peakColor1 = a.OsciPeakColor1, s.peakColor2 = a.OsciPeakColor2;
    s.rmsColor = a.OsciRmsColor;
    s.window[0] = a.Left, s.window[1] = a.Top, s.window[2] = a.Right, s.window[3] = a.Bottom;
    s.fftSize = a.OsciFftSize, s.fftOverlap = a.OsciFftOverlap, s.fftWindow = a.OsciFftSmoothingId;
    s.palette = a.OsciPalette;
    s.rangeXStart = a.OsciRangeXStart, s.rangeXEnd = a.OsciRangeXEnd;
    s.rangeYStart = a.OsciRangeYStart, s.rangeYEnd = a.OsciRangeYEnd;
    s.referencePeak = a.OsciReferencePeak;
    return s;
}

// Inverse of FromSlot, field for field: window[2] came from Right and returns there. A setting
// added to one function must be added to the other, or it falls back to its default on the round
// trip through StoreOutputSlots or StoreInputSlots.
AnalyzerSlotSettings ToSlot(const VisuSettings& s) {
    AnalyzerSlotSettings a;
    a.OsciType = s.type;
    a.OsciFlags = s.flags;
    a.OsciPeakDecay = s.peakDecay, a.OsciPeakMax = s.peakMax, a.OsciPeakMin = s.peakMin;
    a.OsciPeakHold = s.peakHold, a.OsciPeakHoldDownDecay = s.peakHoldDownDecay;
    a.OsciAnalyzerBands = s.analyzerBands;
    a.OsciGridColor = s.gridColor, a.OsciWaveColor = s.waveColor, a.OsciBackColor = s.backColor;
    a.OsciPeakColor0 = s.peakColor0, a.OsciPeakColor1 = s.peakColor1, a.OsciPeakColor2 = s.peakColor2;
    a.OsciRmsColor = s.rmsColor;
    a.Left = s.window[0], a.Top = s.window[1], a.Right = s.window[2], a.Bottom = s.window[3];
    a.OsciFftSize = s.fftSize, a.OsciFftOverlap = s.fftOverlap, a.OsciFftSmoothingId = s.fftWindow;
    a.OsciPalette = s.palette;
    a.OsciRangeXStart = s.rangeXStart, a.OsciRangeXEnd = s.rangeXEnd;
    a.OsciRangeYStart = s.rangeYStart, a.OsciRangeYEnd = s.rangeYEnd;
    a.OsciReferencePeak = s.referencePeak;
    return a;
}

// The newest window's record as the analysis menu's commands change it.
AnalyzerSlotSettings g_current;

void StoreOutputSlots() {
    VisuSettings slots[10];
    SettingsRecord& rec = GetSettings();
    // The array starts with the stored values because all ten entries are written back below; an
    // entry that RefreshVisualisations leaves alone thus keeps what the settings held.
    for (int i = 0; i < 10; ++i) slots[i] = FromSlot(rec.OutputSlots[i]);
    RefreshVisualisations(true, slots, 10);
    for (int i = 0; i < 10; ++i) rec.OutputSlots[i] = ToSlot(slots[i]);
}

void StoreInputSlots() {
    VisuSettings slots[5];
    SettingsRecord& rec = GetSettings();
    for (int i = 0; i < 5; ++i) slots[i] = FromSlot(rec.InputSlots[i]);
    RefreshVisualisations(false, slots, 5);
    for (int i = 0; i < 5; ++i) rec.InputSlots[i] = ToSlot(slots[i]);
}

// Zero closes the input windows and returns 0; any other value opens them from the stored slots
// and returns what OpenVisualisations reports.
int32_t ToggleInputWindows(int open) {
    if (!open) {
        // Storing comes before closing, so the settings are gathered while the windows still
        // exist.
        StoreInputSlots();
        CloseVisualisations(false);
        return 0;
    }
    // The parent is handed over before the windows are opened; without a main frame, whatever
    // parent was set earlier stays.
    if (CMainFrame* f = GetMainFrame()) SetVisualisationParent(f->Handle());
    VisuSettings slots[5];
    for (int i = 0; i < 5; ++i) slots[i] = FromSlot(GetSettings().InputSlots[i]);
    return OpenVisualisations(false, true, slots, 5);
}

void OpenOutputWindows(bool openDefault) {
    if (CMainFrame* f = GetMainFrame()) SetVisualisationParent(f->Handle());
    VisuSettings slots[10];
    for (int i = 0; i < 10; ++i) slots[i] = FromSlot(GetSettings().OutputSlots[i]);
    OpenVisualisations(true, openDefault, slots, 10);
}

}  // namespace

// Does nothing while an output window is open, so a repeated call opens no second set. It passes
// false for openDefault, where the menu's toggle passes true.
void ReopenVisualisations() {
    if (GetSettings().VisualisationEnabled && VisualisationWindows(true).empty()) OpenOutputWindows(false);
}

void InstallVisualisationHooks() {
    TrackRenderHooks& tr = GetTrackRenderHooks();
    tr.visualisedTrack = [](ProjektInfo* pi) { return GetVisualisedChannel(pi); };
    tr.feedVisual = [](ProjektInfo* pi, const void* buffer, int32_t frames) {
        FeedTrackVisualisation(pi, buffer, frames);
    };
    AudioEngineHooks& eh = GetAudioEngineHooks();
    eh.feedOutputVisualisation = [](AudioOutUnit* u, const void* data, int32_t frames) {
        FeedOutputVisualisation(u, data, frames);
    };
    eh.resetVisualAnalysis = [](int32_t value, bool) { RequestVisualisationReset(value != 0); };

    // The input windows: recorded and monitored buffers, and the record dialog's buttons.
    GetRecordUnitHooks().feedInputVisualisation = [](AudioInUnit* u, const uint8_t* data, int32_t bytes) {
        FeedInputVisualisation(u->ru_DataMode, u->ru_Channels, data, bytes, u->ru_Frames);
    };
    RecordDialogHooks& rd = GetRecordDialogHooks();
    // Fills two parallel arrays and returns the number of entries written. Displays without a
    // dialog or window handle leave no gap: of three displays with the second lacking a handle,
    // the first and third land at 0 and 1 and the result is 2.
    rd.inputAnalysisWindows = [](plat::win::HWND* windows, int32_t* kinds, int32_t max) {
        int32_t n = 0;
        for (VisuDisplay* d : VisualisationWindows(false)) {
            // Once max entries are written, the rest of the list is walked without storing, which
            // keeps both arrays within bounds.
            if (n >= max || !d->dialog || !d->dialog->Handle()) continue;
            windows[n] = d->dialog->Handle();
            kinds[n++] = d->settings.type;
        }
        return n;
    };
    rd.setAnalysisWindowActive = [](plat::win::HWND window, int on) {
        VisuDisplay* d = FindVisualisationWindow(window);
        if (!d) return;
        // Switched on, the window starts afresh from the input and becomes the current one.
        if (on) {
            d->Reset(true);
            // Setting the lowest bit keeps the stamp from being 0 even when the tick counter reads
            // 0; a tick of 1000 is stored as 1001.
            d->activated = plat::os::GetTickCount() | 1u;
        }
    };
    rd.toggleInputAnalysis = ToggleInputWindows;

    FrameMenuHooks& menu = GetFrameMenuHooks();
    // With resetInputFeed set, only the input feed is cleared and the windows stay as they are.
    // Otherwise open output windows are stored and closed, or, when there are none, opened.
    menu.toggleVisualisations = [](bool resetInputFeed) {
        if (resetInputFeed) {
            InputFeed().Clear();
            return;
        }
        if (!VisualisationWindows(true).empty()) {
            StoreOutputSlots();
            CloseVisualisations(true);
        } else {
            OpenOutputWindows(true);
        }
    };
    menu.visualisationShown = [] { return !VisualisationWindows(true).empty(); };

    VisualisationHooks& vh = GetVisualisationHooks();
    // Each call overwrites g_current from the newest window, so edits not yet applied are lost on
    // the next call. The pointer refers to the shared record, not to the display's settings; it is
    // null without a window.
    vh.currentSettings = []() -> AnalyzerSlotSettings* {
        VisuDisplay* d = GetNewestVisualisation();
        if (!d) return nullptr;
        g_current = ToSlot(d->settings);
        return &g_current;
    };
    vh.getKind = [] {
        VisuDisplay* d = GetNewestVisualisation();
        return d ? static_cast<int>(d->settings.type) : -1;
    };
    vh.setKind = [](int kind) { ChangeWindowKind(GetNewestVisualisation(), kind); };
    vh.apply = [](int resetPeaks) {
        VisuDisplay* d = GetNewestVisualisation();
        if (!d) return;
        VisuSettings s = FromSlot(g_current);
        // Clamping precedes the comparison below, so a value that is clamped back to the current
        // one does not cause a new analyzer.
        ClampVisuSettings(&s);
        // Only these four settings call for attaching the analyzer again. An FFT size going from
        // 4096 to 8192 does; a new grid colour merely rebuilds the level colours and redraws. When
        // the analyzer is attached again, resetPeaks is not looked at.
        const bool remake = s.type != d->settings.type || s.fftSize != d->settings.fftSize ||
                            s.analyzerBands != d->settings.analyzerBands || s.fftOverlap != d->settings.fftOverlap;
        // The display keeps its own window rectangle, since the one in g_current is only as recent
        // as the last currentSettings call.
        std::copy(d->settings.window, d->settings.window + 4, s.window);
        d->settings = s;
        d->BuildLevelColors();
        if (remake) d->AttachAnalyzer();
        else if (resetPeaks) d->Reset(true);
        RedrawCurrentVisualisation();
    };
    // The dialog edits a copy, so a false result leaves g_current untouched. On success just the
    // three FFT fields are taken over, and apply brings them to the window.
    vh.fftOptionsDialog = [] {
        VisuSettings s = FromSlot(g_current);
        CMainFrame* f = GetMainFrame();
        if (!RunFftParamsDialog(&s, GetNewestVisualisation(), f ? f->Handle() : nullptr)) return false;
        g_current.OsciFftSize = s.fftSize;
        g_current.OsciFftOverlap = s.fftOverlap;
        g_current.OsciFftSmoothingId = s.fftWindow;
        return true;
    };
    vh.resetVisualisations = [] { ResetVisualisations(true, false); };
    vh.openNewVisualisation = [] { OpenNewVisualisation(); };
    vh.setSource = [](int source) { SetVisualisationSource(source); };
    vh.getSource = [] { return static_cast<int>(GetVisualisationSource()); };
    vh.visualisedChannel = [] { return static_cast<int>(GetVisualisedChannel(GetPlayProject())); };

    SettingsServices& sv = GetSettingsServices();
    sv.isOutputAnalysisOpen = [] { return HasVisualisationWindow(1); };
    sv.refreshVisualisations = [] { StoreOutputSlots(); };
    sv.recentAnalyzerFeed = []() -> char {
        VisuDisplay* d = GetNewestVisualisation();
        return d ? d->feed->Letter() : 0;
    };

    // The analysis menu's file lists: a setup file is loaded as by "Load Setup...", a
    // palette file's name becomes the current window's palette.
    GetVisuWindowHooks().analysisMenuOpened = [](plat::win::HMENU) { SetPopupContext(nullptr, 5, 0); };
    TrackMenuHooks& tm = GetTrackMenuHooks();
    tm.loadAnalysisPreset = [](int32_t n) {
        char name[256] = "";
        // With a null menu the call serves as a lookup: it puts the name of entry n into the
        // buffer, and a false result ends the command.
        if (!AppendPresetFileMenu(nullptr, "vis", name, sizeof name, n, 0, nullptr)) return;
        std::string folder = FxPresetProgramFolder();
        GetFxPresetFolder(&folder, nullptr);
        // The name is joined directly to the folder, so the folder must end in a separator; an
        // entry "Drums" becomes the folder followed by "Drums.vis".
        LoadVisualisationSetup(folder + name + ".vis");
    };
    tm.loadAnalysisPalette = [](int32_t n) {
        char name[256] = "";
        VisuDisplay* d = GetNewestVisualisation();
        if (!d || !AppendPresetFileMenu(nullptr, "pal", name, sizeof name, n, 0, nullptr)) return;
        d->settings.palette = name;
        // The level colours are rebuilt after the palette name is set and before the redraw,
        // otherwise the window would be drawn with the old ones.
        d->BuildLevelColors();
        RedrawCurrentVisualisation();
    };
    GetHeadHooks().analysisKey = [](int32_t direction) {
        VisuDisplay* d = GetNewestVisualisation();
        // A direction above 0 sends key 43, zero or less sends 45; without a window the result is
        // false.
        return d && d->OnZoomKey(direction > 0 ? 43u : 45u);
    };
    tm.setVisualisationSource = [](int32_t n) { SetVisualisationSource(n); };
    tm.getVisualisationSource = [] { return GetVisualisationSource(); };
    DocCommandHooks& dh = GetDocCommandHooks();
    dh.setAnalysisSource = [](int32_t track) {
        // A negative track selects source -1, while 0 and up choose a channel of the playing
        // project.
        if (track < 0) SetVisualisationSource(-1);
        else SetVisualisedChannel(GetPlayProject(), track);
    };
    dh.analysedTrack = [] {
        const int32_t t = GetVisualisedChannel(GetPlayProject());
        // Every negative channel is reported as -2; track 0 and up pass unchanged.
        return t >= 0 ? t : -2;
    };
}
