// Start-up of the analysis windows.
#include "app/wiring/effects/VisualWiring.h"

#include <type_traits>

#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/commands/VisualisationCommands.h"
#include "app/record/RecordDialog.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsColours.h"
#include "app/shell/Qor4App.h"
#include "app/shell/MainFrame.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordUnits.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/TrackRender.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "mixer/MixerWindow.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "fxdialogs/visual/VisuFftDialog.h"
#include "fxdialogs/visual/OsciWindow.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/os/threads/Clock.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadHooks.h"

namespace {

// Every field of a stored slot beside its field of the window's record, listed once;
// `copy` is called with the slot's field and the record's.
template <class Slot, class Record, class Copy>
void EachField(Slot& a, Record& s, Copy copy) {
    copy(a.OsciType, s.type);
    copy(a.OsciFlags, s.flags);
    copy(a.OsciPeakDecay, s.peakDecay);
    copy(a.OsciPeakMax, s.peakMax);
    copy(a.OsciPeakMin, s.peakMin);
    copy(a.OsciPeakHold, s.peakHold);
    copy(a.OsciPeakHoldDownDecay, s.peakHoldDownDecay);
    copy(a.OsciAnalyzerBands, s.analyzerBands);
    copy(a.OsciGridColor, s.gridColor);
    copy(a.OsciWaveColor, s.waveColor);
    copy(a.OsciBackColor, s.backColor);
    copy(a.OsciPeakColor0, s.peakColor0);
    copy(a.OsciPeakColor1, s.peakColor1);
    copy(a.OsciPeakColor2, s.peakColor2);
    copy(a.OsciRmsColor, s.rmsColor);
    copy(a.Left, s.window[0]);
    copy(a.Top, s.window[1]);
    copy(a.Right, s.window[2]);
    copy(a.Bottom, s.window[3]);
    copy(a.OsciFftSize, s.fftSize);
    copy(a.OsciFftOverlap, s.fftOverlap);
    copy(a.OsciFftSmoothingId, s.fftWindow);
    copy(a.OsciPalette, s.palette);
    copy(a.OsciRangeXStart, s.rangeXStart);
    copy(a.OsciRangeXEnd, s.rangeXEnd);
    copy(a.OsciRangeYStart, s.rangeYStart);
    copy(a.OsciRangeYEnd, s.rangeYEnd);
    copy(a.OsciReferencePeak, s.referencePeak);
}

VisuSettings FromSlot(const AnalyzerSlotSettings& a) {
    VisuSettings s;
    EachField(a, s, [](const auto& from, auto& to) { to = static_cast<std::decay_t<decltype(to)>>(from); });
    return s;
}

AnalyzerSlotSettings ToSlot(const VisuSettings& s) {
    AnalyzerSlotSettings a;
    EachField(a, s, [](auto& to, const auto& from) { to = static_cast<std::decay_t<decltype(to)>>(from); });
    return a;
}

// The newest window's record as the analysis menu's commands change it.
AnalyzerSlotSettings g_current;

// The stored slots of a feed: 10 output slots, 5 input slots.
AnalyzerSlotSettings* Slots(bool output, int* count) {
    SettingsRecord& rec = GetSettings();
    *count = output ? 10 : 5;
    return output ? rec.OutputSlots : rec.InputSlots;
}

// The open windows of a feed into its slots (bit 0x1 marks them), the others' bit cleared.
void StoreSlots(bool output) {
    int n = 0;
    AnalyzerSlotSettings* stored = Slots(output, &n);
    VisuSettings slots[10];
    for (int i = 0; i < n; ++i) slots[i] = FromSlot(stored[i]);
    RefreshVisualisations(output, slots, n);
    for (int i = 0; i < n; ++i) stored[i] = ToSlot(slots[i]);
}

// Opens a feed's windows of the slots marked open (or one default window); the number open.
int32_t OpenWindows(bool output, bool openDefault) {
    if (CMainFrame* f = GetMainFrame()) SetVisualisationParent(f->Handle());
    int n = 0;
    const AnalyzerSlotSettings* stored = Slots(output, &n);
    VisuSettings slots[10];
    for (int i = 0; i < n; ++i) slots[i] = FromSlot(stored[i]);
    return OpenVisualisations(output, openDefault, slots, n);
}

void StoreOutputSlots() { StoreSlots(true); }

void OpenOutputWindows(bool openDefault) { OpenWindows(true, openDefault); }

int32_t ToggleInputWindows(int open) {
    if (open) return OpenWindows(false, true);
    StoreSlots(false);
    CloseVisualisations(false);
    return 0;
}

}  // namespace

void ReopenVisualisations() {
    if (GetSettings().VisualisationEnabled && VisualisationWindows(true).empty()) OpenOutputWindows(false);
}

void InstallVisualisationHooks() {
    // The older windows share the stored slots.
    for (bool output : {true, false}) {
        int n = 0;
        const AnalyzerSlotSettings* stored = Slots(output, &n);
        for (int i = 0; stored && i < n; ++i)
            if (VisuSettings* o = OsciSlotSettings(output, i + 1)) *o = FromSlot(stored[i]);
    }
    TrackRenderHooks& tr = GetTrackRenderHooks();
    tr.visualisedTrack = [](ProjektInfo* pi) { return GetVisualisedChannel(pi); };
    tr.feedVisual = [](ProjektInfo* pi, const void* buffer, int32_t frames) {
        // While a recording feeds the shown track, its rendered blocks stay out.
        if (Recording && OutputFeed().ExactMode()) return;
        FeedTrackVisualisation(pi, buffer, frames);
    };
    AudioEngineHooks& eh = GetAudioEngineHooks();
    eh.feedOutputVisualisation = [](AudioOutUnit* u, const void* data, int32_t frames) {
        FeedOutputVisualisation(u, data, frames);
    };
    GetMainTimerHooks().tickOlderAnalysis = [] {
        // Nothing to draw before the preload completes, after stop, or without older windows.
        const int32_t index = AudibleBufferIndex();
        if (index < 0 || GetOsciWindowList().CountOsciWindows(true) == 0) return;
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        if (index >= kMaxUnitBuffers || !u->pu_Instances[index] || !u->pu_Instances[index]->wi_Data) return;
        ProjektInfo* pi = GetPlayProject();
        OsciTimerTick(u->pu_Instances[index]->wi_Data, u->pu_BufferBytes, u->pu_Format,
                      pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : u->pu_Rate);
    };
    eh.reportAudibleBuffer = [](int32_t count, int32_t buffers) { ReportAudibleBuffer(count, buffers); };
    eh.feedOsciLevels = [](int32_t left, int32_t right, int32_t frames) { FeedOsciLevels(left, right, frames); };
    // Units opening or monitoring starting: while monitoring the input windows start
    // afresh, else the older windows and the output windows (spectrograms keep theirs).
    eh.resetVisualAnalysis = [](int32_t value, bool) {
        if (IsInputMonitoringActive()) {
            ResetInputVisualisations(value != 0, false);
            return;
        }
        ResetOsciWindows(value != 0, false);
        RequestVisualisationReset(value != 0);
    };

    // The input windows: recorded and monitored buffers, and the record dialog's buttons.
    GetRecordUnitHooks().feedInputVisualisation = [](AudioInUnit* u, const uint8_t* data, int32_t bytes) {
        // The input windows watch unit 0.
        if (u == &GetAudioInUnits()[0]) {
            FeedInputVisualisation(u->ru_DataMode, u->ru_Channels, data, bytes, u->ru_Frames);
            // The older input window shows stereo input.
            if (u->ru_Channels == 2) FeedOsciInputWindow(data, bytes, u->ru_DataMode);
        }
        // A plain track that records from this unit and that the output windows show:
        // its recorded blocks go to the output feed.
        ProjektInfo* vip = u->ru_Projekt;
        const int32_t shown = Recording ? GetVisualisedChannel(vip) : -1;
        if (shown < 0 || !((u->ru_Record[0] && u->ru_Track[0] == shown) || (u->ru_Record[1] && u->ru_Track[1] == shown)))
            return;
        int32_t index = 0;
        SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (; track && index < shown; track = NextOf(track)) ++index;
        if (track && track->si_ChannelCount == 0)
            FeedRecordedTrackVisualisation(vip, shown, u->ru_DataMode, u->ru_Channels, data, bytes, u->ru_Frames);
    };
    RecordDialogHooks& rd = GetRecordDialogHooks();
    rd.inputAnalysisWindows = [](plat::win::HWND* windows, int32_t* kinds, int32_t max) {
        int32_t n = 0;
        for (VisuDisplay* d : VisualisationWindows(false)) {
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
            d->ResetDisplay(true);
            d->activated = plat::os::GetTickCount() | 1u;
        }
    };
    rd.toggleInputAnalysis = ToggleInputWindows;
    rd.toggleRecordTuner = [](int open, plat::win::HWND owner, int32_t rate) {
        if (open) OpenRecordTuner(rate, owner);
        else CloseRecordTuners();
        return CountVisualisations(2, 9);
    };

    FrameMenuHooks& menu = GetFrameMenuHooks();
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
    vh.currentSettings = []() -> AnalyzerSlotSettings* {
        VisuSettings* s = GetCurrentVisualisationSettings();
        if (!s) return nullptr;
        g_current = ToSlot(*s);
        return &g_current;
    };
    vh.getKind = [] { return GetCurrentVisualisationSettings() ? static_cast<int>(GetCurrentVisualisationType()) : -1; };
    vh.olderWindowActive = [] { return FindActiveOsciWindow() != nullptr; };
    vh.setKind = [](int kind) {
        SetCurrentVisualisationKind(kind);
        StoreVisualisationDefaults();
    };

    // The defaults of each kind for each feed live in the settings file.
    GetVisuDefaultsStore().load = [](VisuSettings* s, const char* otherFile, int32_t kind, uint32_t loadFlags) {
        AnalyzerSlotSettings slot = ToSlot(*s);
        if (!LoadAnalyzerSlotSettings(GetQor4App(), GetSettings(), &slot, otherFile, kind, loadFlags & 0x1006u,
                                      GetSettingsServices()))
            return false;
        *s = FromSlot(slot);
        return true;
    };
    GetVisuDefaultsStore().save = [](const VisuSettings* s, char letter) {
        const AnalyzerSlotSettings slot = ToSlot(*s);
        SaveAnalyzerSlotSettings(GetQor4App(), GetSettings(), &slot, nullptr, nullptr, letter, false);
    };
    vh.apply = [](int resetPeaks) {
        VisuSettings s = FromSlot(g_current);
        ClampVisuSettings(&s);
        if (COsci* o = GetCurrentOsciWindow()) {
            // An older window takes the record and starts its renderer afresh.
            VisuSettings* cur = o->Settings();
            std::copy(cur->window, cur->window + 4, s.window);
            const int32_t kind = cur->type;
            *cur = s;
            cur->type = kind;
            if (s.type != kind && s.type >= 0 && s.type <= 4) o->SetKind(s.type);
            o->Renderer()->SetBandCount(s.analyzerBands);
            o->Renderer()->BuildLevelColors();
            if (resetPeaks) o->Renderer()->Reset(true);
            if (o->Handle()) plat::win::InvalidateRect(o->Handle(), nullptr, false);
            StoreVisualisationDefaults();
            return;
        }
        VisuDisplay* d = GetNewestVisualisation();
        if (!d) return;
        const bool remake = s.type != d->settings.type || s.fftSize != d->settings.fftSize ||
                            s.analyzerBands != d->settings.analyzerBands || s.fftOverlap != d->settings.fftOverlap;
        std::copy(d->settings.window, d->settings.window + 4, s.window);
        d->settings = s;
        // The band spacing flags change the edges; the frequency axis kind changes the zoom sliders.
        if (remake) d->CreateAnalyzer();
        else d->ApplySettings(resetPeaks);
        if (d->dialog && d->dialog->Handle()) plat::win::InvalidateRect(d->dialog->Handle(), nullptr, false);
        StoreVisualisationDefaults();
    };
    vh.fftOptionsDialog = [] {
        VisuSettings s = FromSlot(g_current);
        CMainFrame* f = GetMainFrame();
        if (!RunFftParamsDialog(&s, GetNewestVisualisation(), f ? f->Handle() : nullptr)) return false;
        g_current.OsciFftSize = s.fftSize;
        g_current.OsciFftOverlap = s.fftOverlap;
        g_current.OsciFftSmoothingId = s.fftWindow;
        return true;
    };
    vh.resetVisualisations = [] {
        ResetVisualisations(true, false, false, true);  // "Reset all": the zoom too
        ResetOsciWindows(true, false);
    };
    vh.openNewVisualisation = [] {
        // An older window opened first has the main frame as its parent too.
        if (CMainFrame* f = GetMainFrame()) SetVisualisationParent(f->Handle());
        OpenNewVisualisation();
    };
    vh.canOpenNewVisualisation = [] { return CanOpenNewVisualisation(); };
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
    GetVisuWindowHooks().outputWindowsChanged = [] {
        if (ProjektInfo* pi = GetMixerProject()) ShowMixerVisualisationButton(pi);
    };
    GetVisuWindowHooks().projectRate = []() -> int32_t {
        // The project heard, else the mixer's.
        ProjektInfo* pi = GetPlayProject();
        if (!pi) pi = GetMixerProject();
        return pi ? pi->pi_SampleRate : 0;
    };
    GetVisuWindowHooks().outputSlotOneKind = []() -> int32_t { return GetSettings().OutputSlots[0].OsciType; };
    GetVisuWindowHooks().refreshSlots = [](bool output) { StoreSlots(output); };
    GetVisuWindowHooks().feedRunning = [](bool output) {
        if (output) return PlaybackActive != 0 || OutputFeed().ExactMode();
        return RecordingActive != 0 || IsInputMonitoringActive() != 0;
    };
    GetVisuWindowHooks().analysisMenuOpened = [](plat::win::HMENU popup) {
        SetPopupContext(nullptr, 5, 0);
        // The output devices follow "Master" in "Audio Device"; their items choose the source.
        DeviceListForAnalysis = 1;
        plat::win::HMENU owner = nullptr;
        int position = 0;
        if (plat::win::FindMenuCommand(popup, 33868, &owner, &position) && owner) AppendOutputDeviceItems(owner, 8);
    };
    // Dismissed without a choice, the menu leaves no context behind: the popups' dynamic
    // range holds fixed commands of the frame too (Window > Video Monitor, 34618). A
    // chosen command ends the context once it is handled (VisualisationCommand).
    GetVisuWindowHooks().analysisMenuClosed = [](bool chosen) {
        if (!chosen) EndAnalysisMenuContext();
    };
    TrackMenuHooks& tm = GetTrackMenuHooks();
    tm.loadAnalysisPreset = [](int32_t n) {
        char name[256] = "";
        if (!AppendPresetFileMenu(nullptr, "vis", name, sizeof name, n, 0, nullptr)) return;
        std::string folder = FxPresetProgramFolder();
        GetFxPresetFolder(&folder, nullptr);
        LoadVisualisationSetup(folder + name + ".vis");
    };
    tm.loadAnalysisPalette = [](int32_t n) {
        char name[256] = "";
        VisuDisplay* d = GetNewestVisualisation();
        if (!d || !AppendPresetFileMenu(nullptr, "pal", name, sizeof name, n, 0, nullptr)) return;
        d->settings.palette = name;
        d->BuildLevelColors();
        RedrawCurrentVisualisation();
    };
    GetHeadHooks().analysisKey = [](int32_t direction) { return VisualisationKeyDown(direction > 0 ? 43u : 45u, 0, 0); };
    tm.setVisualisationSource = [](int32_t n) { SetVisualisationSource(n); };
    tm.getVisualisationSource = [] { return GetVisualisationSource(); };
    DocCommandHooks& dh = GetDocCommandHooks();
    dh.setAnalysisSource = [](int32_t track) {
        if (track < 0) SetVisualisationSource(-1);
        else SetVisualisedChannel(GetPlayProject(), track);
    };
    dh.analysedTrack = [] {
        const int32_t t = GetVisualisedChannel(GetPlayProject());
        return t >= 0 ? t : -2;
    };
}
