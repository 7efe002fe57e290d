// The analysis windows: settings defaults, the display's refresh and painting,
// the floating window and the window lists of the feeds.
#include "fxdialogs/visual/VisuWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "DSP/pitch/PitchDetect.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/visual/OsciWindow.h"
#include "fxdialogs/visual/VisuPalette.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/os/threads/Clock.h"
#include "platform/gfx/Surface.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

struct KindRow {
    const char* name;
    uint32_t command;
    const char* text;
};
constexpr KindRow kKinds[kVisuKinds] = {
    {"Osci", 33708, "Oscilloscope"},      {"Phase", 33709, "L-R-Oscilloscope (Phase correlation)"},
    {"Peak", 33710, "Peakmeter"},         {"Fft1", 33711, "Spectroscope"},
    {"Fft2", 33719, "Spectrogram"},       {"Fft3", 0, ""},
    {"Corr", 33969, "Correlationmeter"},  {"Dir", 33970, "Directionmeter"},
    {"Bit", 33971, "Bitmeter"},           {"Tuner", 33984, "Tuner"},
};

constexpr uintptr_t kRefreshTimer = 660;
constexpr int32_t kMaxSlots[2] = {5, 10};  // input, output

HWND g_parent = nullptr;
std::atomic<int> g_resetRequest{0};  // 0 none, 1 reset, 2 full reset
std::vector<VisuDisplay*> g_windows[2];  // input, output
std::vector<VisuDisplay*> g_closed;

std::vector<VisuDisplay*>& List(const VisualisationFeed* f) { return g_windows[f == &OutputFeed() ? 1 : 0]; }

void DeleteClosedWindows() {
    std::vector<VisuDisplay*> closed;
    closed.swap(g_closed);
    for (VisuDisplay* d : closed) delete d;
}

void OutputWindowsChanged() {
    if (GetVisuWindowHooks().outputWindowsChanged) GetVisuWindowHooks().outputWindowsChanged();
}

void NumberWindows(std::vector<VisuDisplay*>& list) {
    int32_t n = 0;
    for (VisuDisplay* d : list) {
        d->number = ++n;
        if (d->dialog && d->dialog->Handle()) SetWindowText(d->dialog->Handle(), d->Caption().c_str());
    }
    if (&list == &g_windows[1]) OutputWindowsChanged();
}

float Db(float v) { return v > 1e-10f ? 20.0f * std::log10(v) : -200.0f; }

void Line(pg::DC* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

}  // namespace

uint32_t VisuKindCommand(int32_t kind) { return kind >= 0 && kind < kVisuKinds ? kKinds[kind].command : 0; }

int32_t VisuKindOfCommand(uint32_t id) {
    for (int32_t k = 0; k < kVisuKinds; ++k)
        if (id && kKinds[k].command == id) return k;
    return -1;
}

bool GetVisuKindName(int32_t kind, std::string* name) {
    const std::string n = kind >= 0 && kind < kVisuKinds ? kKinds[kind].name : "";
    if (name) *name = n;
    return !n.empty();
}

std::string VisuKindText(int32_t kind) { return kind >= 0 && kind < kVisuKinds ? kKinds[kind].text : ""; }

bool DefaultVisuWindowRect(int32_t rect[4], int32_t kind, uint32_t flags) {
    auto set = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        rect[0] = l, rect[1] = t, rect[2] = r, rect[3] = b;
    };
    switch (kind) {
        case 0: case 3: case 4: set(0, 300, 400, 500); return true;
        case 1: set(0, 300, 200, 500); return true;
        case 2:
            if (flags & 0x1) set(0, 300, 150, 718);
            return true;
        case 6: case 7: set(0, 400, 400, 500); return true;
        case 8: case 9: set(0, 400, 200, 500); return true;
        default: return false;
    }
}

VisuDefaultsStore& GetVisuDefaultsStore() {
    static VisuDefaultsStore store;
    return store;
}

bool LoadVisuSettings(VisuSettings* s, const char* otherFile, int32_t kind, uint32_t loadFlags) {
    const VisuDefaultsStore& store = GetVisuDefaultsStore();
    return s && store.load && store.load(s, otherFile, kind, loadFlags);
}

bool InitVisuSettings(VisuSettings* s, int32_t kind, uint32_t loadFlags) {
    if (!s || kind < 0 || kind >= kVisuKinds || kind == 5) return false;
    // The kind's defaults stored for the feed by the analysis menu, when there are any.
    if (!(loadFlags & 0x2000)) {
        VisuSettings stored = *s;
        if (LoadVisuSettings(&stored, nullptr, kind, loadFlags) && stored.type == kind) {
            *s = stored;
            return true;
        }
    }
    struct Row {
        uint32_t flags;
        int32_t decay, max, min, bands, fft, overlap, window;
        uint32_t c0, c1;
        const char* palette;
    };
    static const Row rows[kVisuKinds] = {
        {0x402, 333, 0, 0, 0, -1, -1, -9, 0xFF00, 0xFFFF, ""},
        {0x402, 100, 0, 0, 0, -1, -1, -9, 0xFF00, 0xFFFF, ""},
        {0x240A, 333, 0, -60, 2, -1, -1, -9, 0xFF00, 0xFFFF, ""},
        {0x10001A, 333, -6, -60, 50, 2048, 0, 2, 0xFF00, 0xFFFF, ""},
        {0x50000A, 50, -6, -90, 200, 2048, 50, 2, 0x2D5A00, 0x80FFFF, ""},
        {0, 0, 0, 0, 0, -1, -1, -9, 0, 0, ""},
        {0xA, 50, 0, -90, 0, -1, -1, -9, 0xFF00, 0xFFFF, "CorrMet"},
        {0xA, 50, 0, -90, 0, -1, -1, -9, 0xFF00, 0xFFFF, "DirMet"},
        {0, 1000, 0, 0, 0, -1, -1, -9, 0xFF00, 0xFFFF, ""},
        {0xA, 1000, 0, -90, 0, -1, -1, -9, 0xFF00, 0xFFFF, "TunerMet"},
    };
    const Row& r = rows[kind];
    s->type = kind;
    s->flags = r.flags;
    s->peakDecay = r.decay;
    s->peakMax = r.max;
    s->peakMin = r.min;
    s->analyzerBands = r.bands;
    s->peakHold = 500;
    s->peakHoldDownDecay = 1736;
    s->gridColor = 0xC0C0C0;
    s->waveColor = 0xC000;
    s->backColor = 0;
    s->peakColor0 = r.c0;
    s->peakColor1 = r.c1;
    s->peakColor2 = 0xFF;
    s->palette = r.palette;
    if (r.fft > 0) {
        s->fftSize = r.fft;
        s->fftOverlap = r.overlap;
        s->fftWindow = r.window;
    }
    DefaultVisuWindowRect(s->window, kind, loadFlags);
    return true;
}

void ClampVisuSettings(VisuSettings* s) {
    if (s->type != -1 && (s->type < 0 || s->type >= kVisuKinds || s->type == 5)) s->type = 2;
    if (s->fftSize < 256 || s->fftSize > 16384 || (s->fftSize & (s->fftSize - 1))) s->fftSize = 2048;
    s->fftOverlap = std::clamp(s->fftOverlap, 0, 75);
    if (s->fftWindow < -1 || s->fftWindow > 3) s->fftWindow = -1;
    s->analyzerBands = std::clamp(s->analyzerBands, 0, 512);
    for (float* v : {&s->rangeXStart, &s->rangeXEnd, &s->rangeYStart, &s->rangeYEnd})
        *v = std::isfinite(*v) ? std::clamp(*v, 0.0f, 1.0f) : 0.0f;
    if (!(s->rangeXEnd > s->rangeXStart)) s->rangeXStart = 0, s->rangeXEnd = 1;
    if (!(s->rangeYEnd > s->rangeYStart)) s->rangeYStart = 0, s->rangeYEnd = 1;
    if (s->peakMax <= s->peakMin) s->peakMax = 0, s->peakMin = -60;
    if (s->peakDecay <= 0) s->peakDecay = 333;
    if (s->peakHoldDownDecay <= 0) s->peakHoldDownDecay = 868;
}

// ---------------------------------------------------------------------------
// The display

VisuDisplay::VisuDisplay(VisualisationFeed* f, const VisuSettings& s, int32_t rate)
    : feed(f), settings(s), sampleRate(rate > 0 ? rate : 44100) {}

VisuDisplay::~VisuDisplay() {
    DetachAnalyzer();
    delete dialog;
}

VisuAnalysisSettings VisuDisplay::AnalysisSettings() const {
    VisuAnalysisSettings a;
    a.flags = settings.flags;
    a.peakDecay = settings.peakDecay;
    a.peakHold = settings.peakHold;
    a.peakHoldDownDecay = settings.peakHoldDownDecay;
    a.fftSize = settings.fftSize;
    a.fftOverlap = settings.fftOverlap;
    a.fftWindow = settings.fftWindow;
    return a;
}

void VisuDisplay::DetachAnalyzer() {
    if (cursorId && feed) feed->RemoveReader(cursorId);
    cursorId = 0;
    delete analyzer;
    analyzer = nullptr;
}

bool VisuDisplay::CreateAnalyzer() {
    DetachAnalyzer();
    const int32_t kind = settings.type;
    if (!feed->HasRing()) feed->Allocate(sampleRate * 2, 2);
    int32_t lag = 0;
    switch (kind) {
        case 0:
        case 1: {
            auto* a = new VisuAnalOsci(kind);
            a->Init(kAnalyzerSnapshot, kind == 0 ? 1200 : 500, 2, 0);
            analyzer = a;
            break;
        }
        case 2: {
            auto* a = new VisuAnalPeak;
            a->Init(kAnalyzerContinuous, std::max(1, feed->Capacity() / 10), feed->Channels(), 0);
            analyzer = a;
            break;
        }
        case 3:
        case 4: {
            auto* a = new VisuAnalFft;
            a->windowId = settings.fftWindow;
            a->flagsCopy = settings.flags;
            a->InitFft(kAnalyzerContinuous, settings.fftSize, std::max(1, settings.analyzerBands), 5);
            analyzer = a;
            lag = settings.fftOverlap;
            break;
        }
        case 6: {
            auto* a = new VisuAnalCorr;
            a->Init(kAnalyzerContinuous, 800, 2, 0);
            a->SetMeterTimes(sampleRate, 1400, 80000);
            analyzer = a;
            break;
        }
        case 7: {
            auto* a = new VisuAnalDir;
            a->Init(kAnalyzerContinuous, 800, 2, 0);
            a->SetMeterTimes(sampleRate, 300, 150);
            analyzer = a;
            break;
        }
        case 8: {
            auto* a = new VisuAnalBit;
            a->Init(kAnalyzerContinuous, 800, 2, 0);
            a->SetMeterTimes(sampleRate, 1000, 400);
            analyzer = a;
            break;
        }
        case 9: {
            auto* a = new VisuAnalTuner;
            a->Init(kAnalyzerContinuous, 800, 2, 0);
            a->sampleRate = sampleRate;
            analyzer = a;
            break;
        }
        default: return false;
    }
    cursorId = feed->AddReader(analyzer, lag);
    // The peak meter has one bar per channel of its feed.
    if (kind == 2) settings.analyzerBands = std::max(1, feed->Channels());
    bars.clear();
    SetBarCount(0);
    spectrum.assign(static_cast<size_t>(settings.fftSize), 0.0f);
    samples.assign(2 * 1200, 0.0f);
    history.clear();
    haveData = false;
    BuildBandEdges();
    BuildLevelColors();
    return cursorId != 0;
}

void VisuDisplay::BuildLevelColors() {
    levelColors.assign(256, settings.peakColor0);
    const int32_t t = settings.type;
    const double range = settings.peakMax - settings.peakMin;
    if (!settings.palette.empty() && (t == 2 || t == 3 || t == 4 || t == 6 || t == 7 || t == 9)) {
        if (range > 0 && LoadVisuPalette(settings.palette, levelColors.data(), 256, -settings.peakMin / range)) return;
        // A palette that cannot be read is dropped: the colours are computed.
        settings.palette.clear();
    }
    if (range <= 0) return;
    const double f = VisuLevelShare(-6.0, settings.peakMin, settings.peakMax, NonlinearScale());
    const double g = VisuLevelShare(-0.1, settings.peakMin, settings.peakMax, NonlinearScale());
    for (int32_t i = 0; i < 256; ++i) {
        const double e = i / 256.0;
        uint32_t c;
        if (!(settings.flags & 0x8)) c = e < f ? settings.peakColor0 : (e < g && f < g) ? settings.peakColor1 : settings.peakColor2;
        else if (e < f) c = BlendColour(e / f, settings.peakColor0, settings.peakColor1);
        else if (e < g && f < g) c = BlendColour((e - f) / (g - f), settings.peakColor1, settings.peakColor2);
        else c = settings.peakColor2;
        levelColors[static_cast<size_t>(i)] = c;
    }
}

uint32_t VisuDisplay::LevelColor(double share) const {
    if (levelColors.empty()) return settings.peakColor0;
    return levelColors[static_cast<size_t>(std::clamp(static_cast<int>(share * 256), 0, 255))];
}

void VisuDisplay::BuildBandEdges() {
    const int32_t n = settings.analyzerBands;
    if (n <= 0) {
        bandEdges.clear();
        return;
    }
    bandEdges.resize(static_cast<size_t>(n));
    const double rate = sampleRate > 0 ? sampleRate : 44100, top = rate / 2.0, low = 40.0;
    // Evenly spaced on a logarithmic axis: every edge is the one below times the ratio.
    double ratio = std::pow(top / low, 1.0 / n);
    const bool snap = (settings.flags & 0x200000) != 0;
    const int32_t fft = std::max(1, settings.fftSize);
    const double binHz = rate / fft;
    const int32_t lastBin = fft / 2 + 1;
    // The first bin frequency at or above (or, strictly, above) a frequency.
    auto binAtOrAbove = [&](double f, bool strictly) {
        int32_t k = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(f / binHz)));
        while (k < lastBin && (strictly ? k * binHz <= f : k * binHz < f)) ++k;
        while (k > 1 && (strictly ? (k - 1) * binHz > f : (k - 1) * binHz >= f)) --k;
        return std::min(k, lastBin) * binHz;
    };
    double edge = low, g = binAtOrAbove(low, false);
    bandEdges[0] = static_cast<float>(edge);
    for (int32_t i = 1; i < n; ++i) {
        edge *= ratio;
        if (snap) {
            if (edge >= g) {
                g = binAtOrAbove(edge, false);
            } else {
                // A band narrower than a bin starts at the bin; the bands above share
                // what is left up to the top.
                edge = g;
                ratio = std::pow(top / edge, 1.0 / (n - i));
                g = binAtOrAbove(edge, true);
            }
        }
        bandEdges[static_cast<size_t>(i)] = static_cast<float>(edge);
    }
}

bool VisuDisplay::NeedsZoomSlider(bool horizontal) const {
    if (settings.flags & 0x10) return false;
    return horizontal ? settings.type == 3 : settings.type == 4;
}

bool VisuDisplay::SetZoomRange(double a, double b, double c, double d, bool horizontal) {
    if (!(b - a > 0)) return false;
    double lo = c / (b - a), hi = d / (b - a);
    if (lo > hi) std::swap(lo, hi);
    if ((horizontal && settings.type == 3) || (!horizontal && settings.type == 4)) {
        const double half = (sampleRate > 0 ? sampleRate : 44100) / 2.0;
        if (static_cast<int64_t>(hi * half) - static_cast<int64_t>(lo * half) < 50) return false;
    }
    lo = std::clamp(lo, 0.0, 1.0), hi = std::clamp(hi, 0.0, 1.0);
    float& start = horizontal ? settings.rangeXStart : settings.rangeYStart;
    float& end = horizontal ? settings.rangeXEnd : settings.rangeYEnd;
    start = static_cast<float>(lo), end = static_cast<float>(hi);
    Invalidate();
    return true;
}

char VisuDisplay::GetFeedLetter() const { return feed ? feed->Letter() : 0; }

void VisuDisplay::ResetDisplay(bool full, bool resetZoom) {
    if (resetZoom) phaseZoom = 0;
    if (analyzer) analyzer->Reset(full);
    history.clear();
    haveData = false;
    if (full) std::fill(samples.begin(), samples.end(), 0.0f);
    spectroColumn = spectroCursor = 0;
    trace.clear();
    triggerState = 0;
    phaseTrail.clear();
    lastDraw = 0;
    linearPainted_ = bitsPainted_ = false;
    // Levels and their pixels always; a full reset also the holds, readouts and overs.
    for (size_t i = 0; i < bars.size(); ++i) {
        float* b = bars[i].slot;
        if (full) {
            std::fill(b, b + 10, 0.0f);
            b[5] = static_cast<float>(i);
        } else {
            b[0] = b[1] = 0.0f;
        }
    }
}

bool VisuDisplay::SetBarCount(int32_t n) {
    if (n < 1) n = settings.analyzerBands;
    const int32_t channels = feed ? std::max(1, feed->Channels()) : 1;
    if (settings.type == 2) n = std::min(n, channels);
    if (n > 0 && static_cast<size_t>(n) == bars.size()) return false;
    if (n <= 0) n = settings.type == 2 ? std::min(5, channels) : 5;
    bars.assign(static_cast<size_t>(n), VisuBarRecord{});
    spectroColumn = 0;
    BuildLevelColors();
    ResetDisplay(true, false);
    return true;
}

void VisuDisplay::ApplySettings(bool fullReset) {
    if (settings.type >= 2 && settings.type <= 4) {
        SetBarCount(0);
        BuildBandEdges();
    }
    BuildLevelColors();
    ResetDisplay(fullReset, false);
}

void VisuDisplay::FollowSampleRate() {
    const VisuWindowHooks& hooks = GetVisuWindowHooks();
    const int32_t rate = hooks.projectRate ? hooks.projectRate() : 0;
    if (rate <= 0 || rate == sampleRate) return;
    sampleRate = rate;
    if (settings.type == 3 || settings.type == 4) {
        BuildBandEdges();
        Invalidate();
    }
    if (auto* tunerAnalyzer = dynamic_cast<VisuAnalTuner*>(analyzer)) tunerAnalyzer->sampleRate = rate;
}

bool VisuDisplay::RefreshData() {
    if (!analyzer) return false;
    FollowSampleRate();
    // The feed now carries another number of channels: the peak meter takes a new
    // analyzer with a bar per channel, the phase display starts afresh.
    if (settings.type == 2 && feed->Channels() > 0 && analyzer->channels != feed->Channels()) {
        if (!CreateAnalyzer()) return false;
        ResetDisplay(true);
    } else if (settings.type == 1 && feedChannels_ > 0 && feed->Channels() != feedChannels_) {
        ResetDisplay(true);
    }
    feedChannels_ = feed->Channels();
    if (const int req = g_resetRequest.exchange(0)) {
        for (VisuDisplay* d : VisualisationWindows(true))
            if (d->settings.type != 4) d->ResetDisplay(req == 2);
    }
    analysis_ = AnalysisSettings();
    VisuDataRequest r;
    r.sampleRate = sampleRate;
    r.settings = &analysis_;
    switch (settings.type) {
        case 0: case 1:
            r.kind = settings.type;
            r.samples = samples.data();
            r.expectedFrames = static_cast<int32_t>(samples.size() / 2);
            break;
        case 2:
            r.kind = kReqPeak;
            r.bars = bars.data();
            r.barCount = std::min<int32_t>(static_cast<int32_t>(bars.size()), feed->Channels());
            break;
        case 3: case 4:
            r.kind = kReqFft;
            r.bars = bars.data();
            r.barCount = static_cast<int32_t>(bars.size());
            r.bandEdges = bandEdges.data();
            r.spectrum = spectrum.data();
            r.spectrumLength = static_cast<int32_t>(spectrum.size());
            break;
        case 6: r.kind = kReqCorr, r.triple = &triple; break;
        case 7: r.kind = kReqDir, r.triple = &triple; break;
        case 8: r.kind = kReqBit, r.bits = &bits; break;
        case 9: r.kind = kReqTuner, r.tuner = &tuner; break;
        default: return false;
    }
    // The meters keep falling without new data; the others wait for it.
    bool pulled = false, ok = false;
    if (settings.type == 2 || settings.type == 3) {
        analyzer->TakeRequest(r);
        pulled = analyzer->Pull();
        if (!pulled && settings.type != 2 && !haveData) return false;
        ok = analyzer->Compute(r, feed->FindReader(cursorId));
    } else {
        ok = pulled = feed->RequestData(cursorId, r);
        if (!ok) return false;
    }
    // The oscilloscope, the phase display and the linear spectroscope follow the display
    // speed: a new picture at most every half peakDecay (a clock that went back counts
    // as elapsed).
    if (ok && (settings.type <= 1 || (settings.type == 3 && !(settings.flags & 0x10)))) {
        const uint32_t now = VisuMsClock()();
        const int32_t elapsed = static_cast<int32_t>(now - lastDraw);
        if (lastDraw != 0 && elapsed >= 0 && elapsed < settings.peakDecay / 2) {
            haveData = true;
            return false;
        }
        lastDraw = now ? now : 1;
    }
    if (ok && (settings.type == 0 || settings.type == 1)) {
        snapshotFrames = r.expectedFrames;
        TakeSnapshot();
    }
    if (ok && settings.type == 4 && pulled) {
        // One column: the bands' levels on the logarithmic axis, the linear spectrum's
        // bins 0 .. N / 2 otherwise (the rows pick from them when painted).
        std::vector<float> column;
        if (settings.flags & 0x10) {
            column.resize(bars.size());
            for (size_t i = 0; i < bars.size(); ++i) column[i] = bars[i].slot[0];
        } else {
            column.assign(spectrum.begin(), spectrum.begin() + static_cast<std::ptrdiff_t>(spectrum.size() / 2 + 1));
        }
        // The column advances while the feed's audio runs and wraps at the right edge; a
        // stopped feed repaints the same column.
        const int32_t width = std::max(1, spectroWidth);
        int32_t x;
        if (spectroColumn >= width) {
            spectroColumn = 0;
            x = 0;
        } else {
            x = spectroColumn;
            const VisuWindowHooks& hooks = GetVisuWindowHooks();
            const bool running = hooks.feedRunning ? hooks.feedRunning(feed == &OutputFeed()) : PlaybackActive != 0;
            if (running) ++spectroColumn;
        }
        if (static_cast<int32_t>(history.size()) <= x) history.resize(static_cast<size_t>(x) + 1);
        history[static_cast<size_t>(x)] = std::move(column);
        spectroCursor = x;
    }
    haveData = haveData || ok;
    return ok;
}

std::string VisuDisplay::Caption() const {
    const std::string text = VisuKindText(settings.type);
    char buf[96];
    // The input feed shows the recording; the output feed names its source: a track
    // (monitored while its recorded blocks arrive), an output, or the master.
    if (feed != &OutputFeed()) std::snprintf(buf, sizeof buf, "%s (Record)", text.c_str());
    else if (feed->resolvedIndex >= 0)
        std::snprintf(buf, sizeof buf, feed->ExactMode() ? "%s (Monitor %d)" : "%s (Track %d)", text.c_str(),
                      feed->resolvedIndex + 1);
    else if (feed->sourceSelector >= 0) std::snprintf(buf, sizeof buf, "%s (Out %d)", text.c_str(), feed->sourceSelector + 1);
    else std::snprintf(buf, sizeof buf, "%s (Master)", text.c_str());
    return buf;
}

namespace {
// The near-black of the scale labels and the light grey face they stand on.
constexpr pg::COLORREF kVisuLabelColour = pg::RGB(15, 15, 15);
constexpr pg::COLORREF kVisuPanelFace = pg::RGB(192, 192, 192);
// The widest a scale label may be unless its scale gives another limit.
constexpr int32_t kVisuLabelLimit = 40;

// A scale label shortened from its end until it is narrower than the limit, as the
// small display text is drawn; empty when no character is left. size gets the extent
// of what is left.
std::string FitVisuScaleLabel(const pg::DC* dc, std::string text, pg::SIZE* size, int32_t limit = kVisuLabelLimit) {
    *size = dc->GetTextExtent(text);
    while (!text.empty() && size->cx >= limit) {
        text.pop_back();
        *size = dc->GetTextExtent(text);
    }
    if (text.empty()) *size = pg::SIZE{0, size->cy};
    return text;
}

// The fitted label with its top left at (x, y); the width drawn (0 for nothing).
int32_t DrawVisuScaleLabel(pg::DC* dc, int32_t x, int32_t y, const std::string& label, int32_t limit = kVisuLabelLimit) {
    pg::SIZE ts;
    const std::string text = FitVisuScaleLabel(dc, label, &ts, limit);
    if (text.empty()) return 0;
    RECT tr{x, y, x + ts.cx + 1, y + ts.cy};
    dc->DrawText(text, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    return ts.cx;
}
}  // namespace

RECT VisuDisplay::PlotRect(const RECT& r) const {
    RECT p = r;
    if (p.right < p.left) std::swap(p.left, p.right);
    if (p.bottom < p.top) std::swap(p.top, p.bottom);
    const int32_t kind = settings.type;
    const bool grid = (settings.flags & 0x2) != 0;
    // With "Show grid" the scales take their margins (the phase display and the tuner
    // draw theirs inside the plot): labels right of and below the plot.
    if (grid && kind != 1 && kind != 9) {
        switch (kind) {
            case 0: p.right -= 12; break;
            case 6: p.left += 12, p.right -= 12, p.bottom -= 12; break;
            case 7: p.bottom -= 12; break;
            case 4: p.left += 4, p.top += 4, p.right -= 25, p.bottom -= 4; break;
            default: p.left += 4, p.top += 4, p.right -= 22, p.bottom -= 12; break;
        }
    }
    // The linear frequency axes: the spectroscope's below the plot, the spectrogram's
    // beside it (their zoom sliders lie there).
    if (NeedsZoomSlider(true) && r.bottom - r.top > 20) p.bottom -= 11;
    if (NeedsZoomSlider(false) && r.right - r.left > 20) p.right -= 11;
    if (kind == 0 || kind == 1) {
        // Both waveform kinds cut their plot to whole grid steps (tenths across, eighths
        // or tenths down) and centre it in the area.
        const int32_t w = std::max<int32_t>(0, p.right - p.left), h = std::max<int32_t>(0, p.bottom - p.top);
        const int32_t cw = w / 10 * 10, ch = kind == 0 ? h / 8 * 8 : h / 10 * 10;
        p.left += (w - cw) / 2, p.top += (h - ch) / 2;
        p.right = p.left + cw, p.bottom = p.top + ch;
    }
    if (kind == 2 && (settings.flags & 0x400)) {
        // Room for the value boxes: the peaks left of the plot, the maxima above.
        const RECT before = p;
        p.left += 22, p.top += 10;
        if (!grid) {
            p.right -= 22, p.bottom -= 10;
            if (settings.flags & 0x2000) p.left += 1;
        }
        // The input feed's upright bars without RMS give the boxes' room back.
        if (GetFeedLetter() == 'R' && p.bottom - p.top > p.right - p.left && !(settings.flags & 0x2000)) {
            p.left = before.left;
            if (!grid) p.right = before.right;
        }
    }
    if (p.right < p.left) p.right = p.left;
    if (p.bottom < p.top) p.bottom = p.top;
    return p;
}

// A level's share of the scale's length (the nonlinear scale gives -10 dB up the top
// 45 % of it).
double VisuLevelShare(double db, int32_t min, int32_t max, bool nonlinear) {
    if (max <= min) return 0.0;
    if (!nonlinear) return std::clamp((db - min) / (max - min), 0.0, 1.0);
    const double base = min < -10 ? 0.55 : 0.0;
    if (db <= min) return 0.0;
    if (db < -10) return std::clamp(base * (db - min) / (-10.0 - min), 0.0, 1.0);
    return std::clamp(base + (1 - base) * (db + 10) / (max + 10.0), 0.0, 1.0);
}

bool VisuDisplay::NonlinearScale() const { return settings.type == 2 && (settings.flags & 0x4000); }

bool VisuDisplay::BuildScaleMarks(bool horizontal, bool nonlinear, const RECT& plot) {
    const int32_t start = horizontal ? plot.left : plot.top, end = horizontal ? plot.right : plot.bottom;
    const int32_t length = end - start;
    const bool reference = settings.referencePeak != 0.0f;
    const int32_t min = settings.peakMin, max = settings.peakMax, range = max - min;
    int32_t step = 5, modulus = 10;
    if (range > 0 && length > 0 && static_cast<double>(length) / range < 2.5) step = 10;
    const ScaleCache want{true, horizontal, nonlinear, reference, start, end, min, max};
    const ScaleCache& c = scaleCache_;
    if (c.built && c.horizontal == horizontal && c.nonlinear == nonlinear && c.reference == reference &&
        c.start == start && c.end == end && c.min == min && c.max == max)
        return true;
    std::lock_guard<std::recursive_mutex> guard(displayLock_);
    scaleCache_ = want;
    scaleCache_.built = false;
    scaleMarks_.clear();
    if (range <= 0) return false;
    for (int32_t level = min; level < max + step; level += step) {
        const int32_t l = std::min(level, max);
        double v;
        if (!nonlinear) {
            v = static_cast<double>(l - min) / range;
            if (l == min && l == -10) step = modulus = 2;
        } else {
            const double base = min < -10 ? 0.55 : 0.0;
            if (l <= min) {
                v = 0;
                if (l >= -10) step = modulus = 2;
            } else if (l < -10) {
                v = base * (l - min) / (-10.0 - min);
                step = 5, modulus = 10;
            } else {
                v = base + (1 - base) * (l + 10) / (max + 10.0);
                step = modulus = 2;
            }
        }
        VisuScaleMark m;
        m.position = static_cast<int32_t>(start + length * v);
        m.level = l;
        char text[24];
        if (l == 0 && reference) std::snprintf(text, sizeof text, "[%d dB]", l);
        else if (horizontal || l == 0 || (l == max && max < 0)) std::snprintf(text, sizeof text, "%d dB", l);
        else std::snprintf(text, sizeof text, "%d", l);
        m.label = text;
        if (l > min && l < max) m.flags |= VisuScaleMark::kTick;
        if (l % modulus == 0 || l == min || l == max) m.flags |= VisuScaleMark::kLabel;
        scaleMarks_.push_back(std::move(m));
    }
    BuildLevelColors();
    scaleCache_.built = true;
    return true;
}

int32_t VisuDisplay::MapLevel(float db, int32_t fallback) const {
    if ((settings.type == 3 || settings.type == 4) && db > 10) return fallback;
    if (!scaleCache_.built || scaleMarks_.empty()) return fallback;
    const std::vector<VisuScaleMark>& m = scaleMarks_;
    if (db <= m.front().level) return m.front().position;
    for (size_t i = 0; i + 1 < m.size(); ++i) {
        if (m[i + 1].level <= m[i].level) continue;
        if (db >= m[i].level && db <= m[i + 1].level)
            return static_cast<int32_t>(m[i].position + (db - m[i].level) * (m[i + 1].position - m[i].position) /
                                                            (m[i + 1].level - m[i].level));
    }
    if (db >= m.back().level) return m.back().position;
    return fallback;
}

// The dB scale from its marks: a grid line across (vertical scale) or over (horizontal
// scale) the plot for every mark inside the range, and the labels: right of the plot
// centred on their line, or under their mark where they clear the label before.
void VisuDisplay::DrawLevelScale(pg::DC* dc, const RECT& plot, bool horizontal) {
    if (!BuildScaleMarks(horizontal, NonlinearScale(), plot)) return;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, settings.gridColor);
    pg::HPEN old = dc->SelectObject(pen);
    dc->SetTextColor(kVisuLabelColour);
    dc->SetBkMode(pg::TRANSPARENT);
    const int32_t halfText = dc->GetTextExtent("0").cy / 2;
    int32_t lastEnd = INT32_MIN / 2;
    for (const VisuScaleMark& m : scaleMarks_) {
        if (!horizontal) {
            // Positions count from the top edge in the direction of rising level.
            const int32_t y = plot.bottom - 1 + plot.top - m.position;
            if (m.flags & VisuScaleMark::kTick) dc->FillSolidRect(plot.left, y, plot.right - plot.left, 1, settings.gridColor);
            if (!(m.flags & VisuScaleMark::kLabel)) continue;
            DrawVisuScaleLabel(dc, plot.right + 2, y - halfText, m.label);
            continue;
        }
        const int32_t x = m.position;
        if (m.flags & VisuScaleMark::kTick) dc->FillSolidRect(x, plot.top, 1, plot.bottom - plot.top, settings.gridColor);
        if (!(m.flags & VisuScaleMark::kLabel) || x - 2 <= lastEnd + 1) continue;
        const int32_t width = DrawVisuScaleLabel(dc, x - 2, plot.bottom + 2, m.label);
        if (width > 0) lastEnd = x - 2 + width;
    }
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

void VisuDisplay::DrawScales(pg::DC* dc, const RECT& plot, const RECT& client, bool withLabels) {
    if (!(settings.flags & 0x2) || plot.right - plot.left < 1 || plot.bottom - plot.top < 1) return;
    switch (settings.type) {
        case 0:
        case 1: DrawWaveformGrid(dc, plot); break;
        case 2: DrawLevelScale(dc, plot, plot.right - plot.left > plot.bottom - plot.top); break;
        case 3: {
            // The band below the plot is the scales' own: cleared to the panel face.
            const RECT band{client.left, plot.bottom, client.right, client.bottom};
            dc->FillSolidRect(&band, kVisuPanelFace);
            DrawLevelScale(dc, plot, false);
            if (settings.flags & 0x10) DrawLogFrequencyAxis(dc, plot, client);
            else DrawLinearFrequencyAxis(dc, plot, client, false);
            break;
        }
        case 4:
            if (settings.flags & 0x10) DrawLogFrequencyAxisSide(dc, plot, client);
            else DrawLinearFrequencyAxis(dc, plot, client, true);
            break;
        case 6:
        case 7:
        case 9:
            DrawMeterScales(dc, plot, false);
            if (withLabels) DrawMeterScales(dc, plot, true);
            break;
        default: break;
    }
}

// The dB scale's grid lines across the plot alone (the linear spectroscope draws them
// over its columns after every paint; ticks and labels outside stay as painted).
void VisuDisplay::DrawDbGridLines(pg::DC* dc, const RECT& plot) {
    if (!(settings.flags & 0x2) || !BuildScaleMarks(false, NonlinearScale(), plot)) return;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, settings.gridColor);
    pg::HPEN old = dc->SelectObject(pen);
    for (const VisuScaleMark& m : scaleMarks_) {
        if (!(m.flags & VisuScaleMark::kTick)) continue;
        const int32_t y = plot.bottom - 1 + plot.top - m.position;
        Line(dc, plot.left, y, plot.right, y);
    }
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

// The linear spectroscope: one column per pixel over the zoomed frequency range, each
// showing the loudest bin since the previous column's bin; the 2 kHz columns keep the
// grid colour above their level. A full paint draws every column whole; a refresh
// paints only what a column gained (signal colour) or lost (its background) since the
// heights kept from the last paint.
void VisuDisplay::PaintLinearSpectrum(pg::DC* dc, const RECT& plot, bool full) {
    const int32_t fft = static_cast<int32_t>(spectrum.size()), halfBins = fft / 2;
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top, bottom = plot.bottom - 1;
    if (halfBins <= 0 || w <= 0 || h <= 0) return;
    const double rate = sampleRate > 0 ? sampleRate : 44100;
    const double hzPerBin = rate / fft, binsPerHz = fft / rate;
    const double span = std::max(1e-6, double(settings.rangeXEnd - settings.rangeXStart));
    const double pixelsPerKHz = 2000.0 * w / rate / span, hzPerColumn = 1000.0 / pixelsPerKHz;
    const double startHz = rate / 2 * settings.rangeXStart, startKHz = startHz / 1000;
    const bool grid = (settings.flags & 0x2) != 0;
    // The first grid frequency: the next even kHz above the start.
    int32_t k = static_cast<int32_t>(startKHz + 1);
    if (k % 2) ++k;
    const auto columnOf = [&](int32_t kHz) { return static_cast<int32_t>((kHz - startKHz) * pixelsPerKHz); };
    int32_t gridColumn = grid ? columnOf(k) : INT32_MAX;
    if (full || static_cast<int32_t>(linearHeights_.size()) != halfBins) linearHeights_.assign(static_cast<size_t>(halfBins), 0);
    // The first bin whose upper edge reaches the start frequency.
    int32_t firstBin = 0;
    double edge = 0.5 * hzPerBin;
    while (edge < startHz && edge < rate / 2) edge += hzPerBin, ++firstBin;
    const int32_t cw = static_cast<int32_t>(pixelsPerKHz * 0.002 * 2048 / fft + 1);
    const double range = std::max(1, settings.peakMax - settings.peakMin);
    bool first = true;
    int32_t previous = 0;
    for (int32_t c = 0; c < w; ++c) {
        bool atGrid = false;
        while (c >= gridColumn) {
            atGrid = atGrid || c == gridColumn;
            k += 2;
            gridColumn = columnOf(k);
        }
        const double f = c * hzPerColumn + startHz;
        if (f < edge) continue;
        const pg::COLORREF background = atGrid ? settings.gridColor : settings.backColor;
        int32_t x0 = plot.left + c, x1 = x0 + 1;
        if (cw > 1) x0 -= cw / 2, x1 = x0 + cw;
        x0 = std::max<int32_t>(x0, plot.left), x1 = std::min<int32_t>(x1, plot.right);
        const int32_t bin = static_cast<int32_t>((f - hzPerBin / 2) * binsPerHz);
        if (bin < firstBin) continue;
        if (bin >= halfBins) break;
        if (first) previous = bin - 1, first = false;
        if (bin == previous) {
            if (full && atGrid) dc->FillSolidRect(plot.left + c, plot.top, 1, h, settings.gridColor);
            continue;
        }
        if (bin < previous) continue;
        float m = 0;
        for (int32_t i = previous + 1; i <= bin; ++i) m = std::max(m, spectrum[static_cast<size_t>(i)]);
        previous = bin;
        const double v = m > 0.00001f ? std::clamp((Db(m) - settings.peakMin) / range, 0.0, 1.0) : 0.0;
        const int32_t height = std::min(static_cast<int32_t>(h * v), h - 1);
        int32_t& old = linearHeights_[static_cast<size_t>(bin)];
        if (x1 > x0) {
            if (full) {
                dc->FillSolidRect(x0, bottom - height, x1 - x0, height + 1, settings.waveColor);
                dc->FillSolidRect(x0, plot.top, x1 - x0, bottom - height - plot.top, background);
            } else if (height > old) {
                dc->FillSolidRect(x0, bottom - height, x1 - x0, height - old + 1, settings.waveColor);
            } else if (height < old) {
                dc->FillSolidRect(x0, bottom - old, x1 - x0, old - height, background);
            }
        }
        old = height;
    }
    // The dB lines stand over the columns.
    DrawDbGridLines(dc, plot);
    linearPainted_ = true;
}

std::string VisuTopFrequencyLabel(double hz) {
    char text[24];
    if (hz >= 1000) std::snprintf(text, sizeof text, "%.1fk", hz / 1000.0);
    else std::snprintf(text, sizeof text, "%d", static_cast<int>(hz));
    return text;
}

namespace {

std::string VisuFrequencyLabel(int32_t f, const char* kilo) {
    char text[24];
    if (f >= 1000 && f % 1000 == 0) std::snprintf(text, sizeof text, kilo, f / 1000);
    else std::snprintf(text, sizeof text, "%d", f);
    return text;
}

// The walk of the logarithmic axis: every 10 Hz below 100, 100 below 1000, 1000 below
// 10000 and 2000 above; the decade points 100, 1000 and 10000 Hz get thick ticks.
template <typename Mark>
void WalkLogFrequencies(double f0, double top, Mark mark) {
    int32_t step = 10;
    for (int32_t f = 0; f < top; f += step) {
        if (f == 100) step = 100;
        if (f == 1000) step = 1000;
        if (f == 10000) step = 2000;
        if (f < f0) continue;
        if (!mark(f, f == 100 || f == 1000 || f == 10000)) break;
    }
}

}  // namespace

void VisuDisplay::DrawLogFrequencyAxis(pg::DC* dc, const RECT& plot, const RECT& client, double scale) {
    const int32_t width = scale > 0 ? static_cast<int32_t>(scale) : plot.right - plot.left;
    if (bandEdges.empty() || settings.analyzerBands <= 0 || width < 80) return;
    const double f0 = bandEdges.front(), top = sampleRate > 0 ? sampleRate / 2.0 : 22050.0;
    const double perDecade = width / (std::log10(top) - std::log10(f0));
    auto xOf = [&](double f) { return plot.left + static_cast<int32_t>((std::log10(f) - std::log10(f0)) * perDecade); };
    dc->SetTextColor(kVisuLabelColour);
    dc->SetBkMode(pg::TRANSPARENT);
    // The top frequency at the axis's end, centred on the right edge.
    pg::SIZE topSize;
    const std::string topText = FitVisuScaleLabel(dc, VisuTopFrequencyLabel(top), &topSize);
    const int32_t topWidth = topSize.cx;
    int32_t limit = plot.right;
    if (topWidth < plot.right - plot.left) {
        limit = plot.right - topWidth / 2;
        DrawVisuScaleLabel(dc, limit, plot.bottom + 2, topText);
        dc->FillSolidRect(plot.right, plot.bottom, 1, 2, kVisuLabelColour);
    }
    const int32_t topLabelStart = limit;
    // Labels stop half the top label's width before the first decade above f0.
    double decade = f0 < 100 ? 100 : f0 < 1000 ? 1000 : 10000;
    limit = decade < top ? xOf(decade) - topWidth / 2 : topLabelStart;
    int32_t lastEnd = INT32_MIN / 2;
    WalkLogFrequencies(f0, top, [&](int32_t f, bool decadePoint) {
        const int32_t x = xOf(f);
        if (x > plot.right) return false;
        dc->FillSolidRect(x, plot.bottom, decadePoint ? 2 : 1, 2, kVisuLabelColour);
        if (decadePoint) {
            const double next = f * 10.0;
            limit = f == 10000 || next >= top ? topLabelStart : xOf(next) - topWidth / 2;
        }
        pg::SIZE ts;
        const std::string text = FitVisuScaleLabel(dc, VisuFrequencyLabel(f, "%dk"), &ts);
        const int32_t tw = ts.cx;
        const int32_t left = std::max(x - tw / 2, static_cast<int32_t>(client.left) + 1);
        if (!text.empty() && left > lastEnd + 1 && left + tw < limit - 1) {
            DrawVisuScaleLabel(dc, left, plot.bottom + 2, text);
            lastEnd = left + tw;
        }
        return true;
    });
}

// The same axis upwards beside the spectrogram's plot, labels right of it.
void VisuDisplay::DrawLogFrequencyAxisSide(pg::DC* dc, const RECT& plot, const RECT& client) {
    const int32_t height = plot.bottom - plot.top;
    if (bandEdges.empty() || settings.analyzerBands <= 0 || height < 20) return;
    const double f0 = bandEdges.front(), top = sampleRate > 0 ? sampleRate / 2.0 : 22050.0;
    const double perDecade = height / (std::log10(top) - std::log10(f0));
    auto yOf = [&](double f) { return plot.bottom - static_cast<int32_t>((std::log10(f) - std::log10(f0)) * perDecade); };
    dc->SetTextColor(kVisuLabelColour);
    dc->SetBkMode(pg::TRANSPARENT);
    const int32_t textHeight = dc->GetTextExtent("0").cy;
    auto label = [&](int32_t y, const std::string& full) {
        pg::SIZE ts;
        const std::string text = FitVisuScaleLabel(dc, full, &ts);
        const int32_t x = std::max<int32_t>(plot.right + 3, client.right - ts.cx - 1);
        DrawVisuScaleLabel(dc, x, y - textHeight / 2, text);
    };
    dc->FillSolidRect(plot.right, plot.top, 3, 1, kVisuLabelColour);
    label(plot.top, VisuTopFrequencyLabel(top));
    // Labels are drawn upwards while they clear the one below and the top label.
    const int32_t topLabelBottom = plot.top - textHeight / 2 + textHeight;
    int32_t prevTop = INT32_MAX;
    WalkLogFrequencies(f0, top, [&](int32_t f, bool decadePoint) {
        const int32_t y = yOf(f);
        if (y < plot.top) return false;
        dc->FillSolidRect(plot.right, y - (decadePoint ? 1 : 0), 3, decadePoint ? 2 : 1, kVisuLabelColour);
        const int32_t labelTop = y - textHeight / 2;
        if (labelTop + textHeight < prevTop - 1 && labelTop > topLabelBottom + 1) {
            label(y, VisuFrequencyLabel(f, "%dk"));
            prevTop = labelTop;
        }
        return true;
    });
}

void VisuDisplay::DrawLinearFrequencyAxis(pg::DC* dc, const RECT& plot, const RECT& client, bool side) {
    const double half = (sampleRate > 0 ? sampleRate : 44100) / 2.0;
    dc->SetTextColor(kVisuLabelColour);
    dc->SetBkMode(pg::TRANSPARENT);
    const int32_t textHeight = dc->GetTextExtent("0").cy;
    // The axis (and its zoom slider) is reserved only in an area more than 20 pixels
    // high (below the spectroscope) or wide (beside the spectrogram).
    const int32_t axis = side ? (client.right - client.left > 20 ? 11 : 0) : (client.bottom - client.top > 20 ? 11 : 0);
    if (!side && axis == 0) {
        // No axis row: the even kHz under the plot where their column lies.
        const int32_t w = plot.right - plot.left, rate = sampleRate > 0 ? sampleRate : 44100;
        for (int32_t k = 2; 1000.0 * k < half; k += 2) {
            const int32_t x = plot.left + static_cast<int32_t>(static_cast<int64_t>(k) * 2000 * w / rate / 2);
            if (x >= plot.right) break;
            char text[16];
            std::snprintf(text, sizeof text, "%d k", k);
            DrawVisuScaleLabel(dc, x, plot.bottom + 2, text);
        }
        return;
    }
    const double rs = side ? settings.rangeYStart : settings.rangeXStart, re = side ? settings.rangeYEnd : settings.rangeXEnd;
    const int32_t start = static_cast<int32_t>(half * rs), end = static_cast<int32_t>(half * re);
    const int32_t span = std::max(1, end - start);
    const int32_t step = span <= 22 ? 1 : span <= 220 ? 10 : span <= 2200 ? 100 : 1000;
    const int32_t length = side ? plot.bottom - plot.top + 1 : plot.right - plot.left;
    if (side) {
        // The labels' band right of the axis is the axis's own.
        const RECT band{plot.right + axis, plot.top - 4, plot.right + axis + 25, plot.bottom + 4};
        dc->FillSolidRect(&band, kVisuPanelFace);
    }
    int32_t lastEnd = INT32_MIN / 2, prevTop = INT32_MAX;
    for (int64_t f = 0;; f += step) {
        const int32_t offset = static_cast<int32_t>((f - start) * length / span);
        if (offset < 0) continue;
        if (offset > length) break;
        pg::SIZE ts;
        const std::string text = FitVisuScaleLabel(dc, VisuFrequencyLabel(static_cast<int32_t>(f), side ? "%d kHz" : "%d k"), &ts);
        const int32_t tw = ts.cx;
        if (!side) {
            const int32_t x = plot.left + offset;
            dc->FillSolidRect(x, plot.bottom + axis, 1, 1, kVisuLabelColour);
            if (!text.empty() && x - 4 > lastEnd) {
                DrawVisuScaleLabel(dc, x - 4, plot.bottom + axis + 2, text);
                lastEnd = x - 4 + tw;
            }
        } else {
            const int32_t y = plot.bottom - offset - 4;
            if (!text.empty() && y + textHeight <= prevTop) {
                const int32_t right = plot.right + axis + 25;
                DrawVisuScaleLabel(dc, right - tw, y, text);
                prevTop = y;
            }
        }
    }
}

// Vertical level bars (peak meter channels or spectrum bands) with hold marks.
// The bars of the peak meter and of the spectroscope's bands, from the bottom up: the
// level in the level colours of the heights it passes, a tip at the level, the hold
// mark three pixels high in the level colour of its height, with "Show RMS" a 2-pixel
// RMS mark, and the scale's grid lines across; a band sharing its bin's group with the
// band before it joins that band without a gap. The peak meter names its channels
// under the bars and, with "Show peakmeter values", boxes each bar's peak below and its
// maximum (red once it has overs) above.
void VisuDisplay::PaintLevels(pg::DC* dc, const RECT& plot, int32_t count, bool bands, bool full) {
    if (count <= 0) return;
    const int32_t left = plot.left, right = plot.right - 1, top = plot.top, bottom = plot.bottom - 1;
    if (right < left || bottom < top) return;
    const double width = std::max((right - left + 1) / static_cast<double>(count), 0.00001);
    const double height = std::max((bottom - top + 1) / static_cast<double>(count), 0.00001);
    // A peak meter wider than high runs its bars along x.
    const bool across = !bands && right - left > bottom - top;
    const int32_t s = across ? left + 1 : top, e = across ? right : bottom;
    const bool rms = !bands && (settings.flags & 0x2000), holdShown = !(settings.flags & 0x800);
    const double reference = bands ? 0.0 : settings.referencePeak;
    const auto position = [&](float v, int32_t highest) {
        if (v <= 0.000001f) return s;
        return std::clamp(MapLevel(static_cast<float>(20.0 * std::log10(v) - reference), s), s, highest);
    };
    std::vector<int32_t> grid;
    if (settings.flags & 0x2)
        for (const VisuScaleMark& m : scaleMarks_)
            if (m.flags & VisuScaleMark::kTick) grid.push_back(m.position);
    std::sort(grid.begin(), grid.end());
    const auto colourAt = [&](int32_t p) {
        return levelColors.empty() ? settings.waveColor
                                   : levelColors[static_cast<size_t>(std::clamp((p - s) * 256 / std::max(1, e - s), 0, 255))];
    };
    const pg::COLORREF tip = pg::RGB(127, 127, 0);
    // The colour of a bar at position p: grid, RMS mark, level, tip, hold mark or the back.
    const auto pixelAt = [&](int32_t p, int32_t level, int32_t hold, int32_t rmsAt) {
        if (std::binary_search(grid.begin(), grid.end(), p)) return settings.gridColor;
        if (rms && rmsAt > s && (p == rmsAt || p == rmsAt + 1)) return settings.rmsColor;
        if (p < level) return colourAt(p);
        if (p == level) return tip;
        if (p >= hold - 1 && p <= hold + 1) return holdShown ? colourAt(p) : settings.backColor;
        return settings.backColor;
    };
    const double g1 = width > 2 ? 1 : 0, g2 = width > 3 ? 1 : 0;
    int32_t previousRight = -1, previousFrom = s;
    float previousGroup = -1;
    // Where a bar's repaint starts: from its bottom on a full redraw, else from the
    // lowest point that can have changed (the new or last level and, with "Show RMS",
    // the new or last RMS mark). A channel name drawn inside the changed part is
    // repainted from the bottom and drawn again.
    std::vector<char> names(static_cast<size_t>(count), full ? 1 : 0);
    const auto repaintFrom = [&](int32_t i, const VisuBarRecord& b, int32_t level, int32_t rmsAt) {
        if (full) return s;
        const auto lastLevel = static_cast<int32_t>(b.slot[1]), lastRms = static_cast<int32_t>(b.slot[4]);
        int32_t p = s;
        if (!rms && lastLevel > s) p = std::min(level, lastLevel);
        else if (rms && lastLevel > s && lastRms > s) p = std::min({level, lastLevel, rmsAt, lastRms});
        if (!bands) {
            const int32_t nameEnd = ChannelNameEnd(dc, plot, count, i);
            if (nameEnd >= 0 && p <= nameEnd) {
                p = s;
                names[static_cast<size_t>(i)] = 1;
            }
        }
        return p;
    };
    // Runs of one colour from p to e, handed to `fill` (start, length, colour).
    const auto paintRuns = [&](int32_t from, int32_t level, int32_t hold, int32_t rmsAt, auto&& fill) {
        int32_t runStart = from;
        pg::COLORREF runColour = pixelAt(from, level, hold, rmsAt);
        for (int32_t p = from + 1; p <= e + 1; ++p) {
            const pg::COLORREF c = p <= e ? pixelAt(p, level, hold, rmsAt) : ~runColour;
            if (c == runColour) continue;
            fill(runStart, p - runStart, runColour);
            runStart = p;
            runColour = c;
        }
    };
    for (int32_t i = 0; across && i < count; ++i) {
        VisuBarRecord& b = bars[static_cast<size_t>(i)];
        const int32_t y0 = static_cast<int32_t>(top + i * height + 1), y1 = static_cast<int32_t>(top + (i + 1) * height - 1);
        const int32_t level = position(b.slot[0], e - 2), hold = position(b.slot[2], e - 1);
        const int32_t rmsAt = rms ? position(b.slot[3], e - 1) : s;
        paintRuns(repaintFrom(i, b, level, rmsAt), level, hold, rmsAt, [&](int32_t p, int32_t n, pg::COLORREF c) {
            dc->FillSolidRect(p, y0, n, std::max(1, y1 - y0 + 1), c);
        });
        b.slot[1] = static_cast<float>(level);
        b.slot[4] = static_cast<float>(rmsAt);
    }
    for (int32_t i = 0; !across && i < count; ++i) {
        VisuBarRecord& b = bars[static_cast<size_t>(i)];
        int32_t x0 = static_cast<int32_t>(left + i * width + g1);
        const int32_t x1 = static_cast<int32_t>(left + (i + 1) * width - g2);
        if (x1 > right) break;
        const bool joined = bands && i > 0 && b.slot[5] == previousGroup && previousRight >= 0;
        if (joined) x0 = previousRight;
        const int32_t level = position(b.slot[0], e - 2), hold = position(b.slot[2], e - 1);
        const int32_t rmsAt = rms ? position(b.slot[3], e - 1) : s;
        // From the bottom up: p = s is the bar's lowest row. A band joined to the one
        // before shares its first column with it: it repaints at least what that one did.
        int32_t from = repaintFrom(i, b, level, rmsAt);
        if (joined) from = std::min(from, previousFrom);
        paintRuns(from, level, hold, rmsAt, [&](int32_t p, int32_t n, pg::COLORREF c) {
            dc->FillSolidRect(x0, e + s + 1 - p - n, x1 - x0 + 1, n, c);
        });
        previousFrom = from;
        b.slot[1] = static_cast<float>(level);
        b.slot[4] = static_cast<float>(rmsAt);
        previousRight = x1;
        previousGroup = b.slot[5];
    }
    if (bands) return;
    DrawChannelNames(dc, plot, count, &names);
    DrawPeakValues(dc, plot, count);
}

// How far along its level axis a bar's channel name reaches (-1: the bar shows none):
// the names of bars along x stand at their start, those of tall bars at their bottom.
int32_t VisuDisplay::ChannelNameEnd(pg::DC* dc, const RECT& plot, int32_t count, int32_t i) {
    const int32_t left = plot.left, right = plot.right - 1, top = plot.top, bottom = plot.bottom - 1;
    if (count <= 0 || right < left || bottom < top) return -1;
    const double width = std::max((right - left + 1) / static_cast<double>(count), 0.00001);
    const double height = std::max((bottom - top + 1) / static_cast<double>(count), 0.00001);
    const bool across = right - left > bottom - top;
    std::string name;
    if (!feed || !feed->GetChannelName(i, &name) || name.empty()) return -1;
    if (across) {
        const pg::SIZE ts = dc->GetTextExtent(name.c_str());
        if (ts.cx >= right - left - 4 || ts.cy >= height) return -1;
        return left + 2 + ts.cx;
    }
    char shortName[8];
    if (!AbbreviateName(name.c_str(), shortName, 4)) return -1;
    const int32_t x0 = static_cast<int32_t>(left + i * width), x1 = static_cast<int32_t>(left + (i + 1) * width);
    const pg::SIZE ts = dc->GetTextExtent(shortName);
    if (ts.cx >= x1 - x0 - 4) return -1;
    return top + ts.cy + 1;
}

// The peak meter's channel names: in full at the start of each bar along x, else under
// the bars shortened to three letters.
void VisuDisplay::DrawChannelNames(pg::DC* dc, const RECT& plot, int32_t count, const std::vector<char>* which) {
    const int32_t left = plot.left, right = plot.right - 1, top = plot.top, bottom = plot.bottom - 1;
    if (count <= 0 || right < left || bottom < top) return;
    const double width = std::max((right - left + 1) / static_cast<double>(count), 0.00001);
    const double height = std::max((bottom - top + 1) / static_cast<double>(count), 0.00001);
    const bool across = right - left > bottom - top;
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(kVisuLabelColour);
    const auto wanted = [&](int32_t i) { return !which || (static_cast<size_t>(i) < which->size() && (*which)[static_cast<size_t>(i)]); };
    for (int32_t i = 0; across && i < count; ++i) {
        std::string name;
        if (!wanted(i) || !feed || !feed->GetChannelName(i, &name) || name.empty()) continue;
        const pg::SIZE ts = dc->GetTextExtent(name.c_str());
        const int32_t y0 = static_cast<int32_t>(top + i * height);
        if (ts.cx >= right - left - 4 || ts.cy >= height) continue;
        RECT tr{left + 2, y0, right - 2, y0 + ts.cy};
        dc->DrawText(name.c_str(), -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    }
    for (int32_t i = 0; !across && i < count; ++i) {
        std::string name;
        if (!wanted(i) || !feed || !feed->GetChannelName(i, &name) || name.empty()) continue;
        char shortName[8];
        if (!AbbreviateName(name.c_str(), shortName, 4)) continue;
        const int32_t x0 = static_cast<int32_t>(left + i * width), x1 = static_cast<int32_t>(left + (i + 1) * width);
        const pg::SIZE ts = dc->GetTextExtent(shortName);
        if (ts.cx >= x1 - x0 - 4) continue;
        RECT tr{x0 + 2, bottom - ts.cy - 1, x1 - 2, bottom - 1};
        dc->DrawText(shortName, -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    }
}

bool VisuDisplay::PaintChanges(pg::DC* dc, const RECT& r) {
    // Only a peak meter or a bar meter whose whole picture was painted at this size, with
    // nothing asking for a full redraw since (a reset clears the last-draw time).
    const bool barMeter = settings.type == 6 || settings.type == 7 || settings.type == 9;
    const bool bands = settings.type == 3 && (settings.flags & 0x10);
    const bool linear = settings.type == 3 && !bands, bitMeter = settings.type == 8;
    if (r.left != paintedClient_.left || r.top != paintedClient_.top || r.right != paintedClient_.right ||
        r.bottom != paintedClient_.bottom || !feed)
        return false;
    const RECT plot = PlotRect(r);
    // The linear spectroscope and the bit meter keep their own record of a whole picture
    // (the spectroscope's pacing clock also counts as its last-draw time).
    if (linear || bitMeter) {
        if (linear ? !linearPainted_ || spectrum.empty() : !bitsPainted_) return false;
        dc->SetBkMode(pg::TRANSPARENT);
        if (linear) PaintLinearSpectrum(dc, plot, false);
        else PaintBitMeter(dc, plot, false);
        return true;
    }
    if ((settings.type != 2 && !barMeter && !bands) || lastDraw == 0) return false;
    if (barMeter) {
        // The bar meters draw their plot off-screen and copy only the strip between the
        // old and the new bar ends (the tuner also its reading above the bar).
        const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
        if (w <= 0 || h <= 0) return false;
        const int32_t oldLeft = meterLeft_, oldRight = meterRight_;
        pg::Surface off(w, h, settings.backColor);
        pg::DC odc(&off, pg::POINT{0, 0}, pg::Region(off.Bounds()));
        odc.SetBkMode(pg::TRANSPARENT);
        PaintMeterBar(&odc, RECT{0, 0, w, h});
        int32_t from = meterLeft_, to = meterRight_;
        if (oldRight >= oldLeft) from = std::min(from, oldLeft), to = std::max(to, oldRight);
        from = std::max<int32_t>(0, from), to = std::min<int32_t>(w - 1, to);
        const int32_t t = settings.type == 9 ? std::min<int32_t>(h, 24) : 0;
        if (to >= from && h > t) dc->BitBlt(plot.left + from, plot.top + t, to - from + 1, h - t, &odc, from, t, pg::SRCCOPY);
        if (t > 0) dc->BitBlt(plot.left, plot.top, w, t, &odc, 0, 0, pg::SRCCOPY);
        lastDraw = VisuMsClock()() | 1u;
        return true;
    }
    dc->SetBkMode(pg::TRANSPARENT);
    if (bands) PaintLevels(dc, plot, static_cast<int32_t>(bars.size()), true, false);
    else PaintLevels(dc, plot, std::min<int32_t>(static_cast<int32_t>(bars.size()), feed->Channels()), false, false);
    lastDraw = VisuMsClock()() | 1u;
    return true;
}

// The peak meter's label boxes over its value boxes: "Peak" and "Max".
void VisuDisplay::DrawValueBoxLabels(pg::DC* dc, bool horizontal) {
    if (settings.type != 2 || !(settings.flags & 0x400)) return;
    const RECT plot = PlotRect(paintedClient_);
    const int32_t left = plot.left, right = plot.right - 1, top = plot.top, bottom = plot.bottom - 1;
    if (right < left || bottom < top) return;
    // The input feed's tall meter without "Show RMS" has no room left of its bars.
    if (!horizontal && GetFeedLetter() == 'R' && !(settings.flags & 0x2000)) return;
    pg::Font small("MS Sans Serif", -9, pg::FW_NORMAL);
    pg::HFONT oldFont = dc->SelectObject(&small);
    const auto box = [&](int32_t x, int32_t y, const char* text) {
        RECT b{x, y, x + 22, y + 10};
        dc->FillSolidRect(&b, kVisuPanelFace);
        dc->SetBkMode(pg::TRANSPARENT);
        dc->SetTextColor(kVisuLabelColour);
        // The text is cut to its box.
        const int saved = dc->SaveDC();
        dc->IntersectClipRect(b.left, b.top, b.right, b.bottom);
        dc->DrawText(text, -1, &b, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        dc->RestoreDC(saved);
    };
    if (horizontal) {
        box(left - 22, top - 10, "Peak");
        box(right, top - 10, "Max");
    } else {
        box(left - 22, bottom + 1, "Peak");
        box(left - 22, top - 10, "Max");
    }
    dc->SelectObject(oldFont);
}

// The peak meter's value boxes ("Show peakmeter values"): each bar's peak and its
// maximum (red once it has overs, with their count).
void VisuDisplay::DrawPeakValues(pg::DC* dc, const RECT& plot, int32_t count) {
    if (!(settings.flags & 0x400)) return;
    const int32_t left = plot.left, right = plot.right - 1, top = plot.top, bottom = plot.bottom - 1;
    if (count <= 0 || right < left || bottom < top) return;
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(kVisuLabelColour);
    // The value boxes' texts are in the small display font, whose line fits the
    // 10-pixel boxes above and below the plot.
    pg::Font small("MS Sans Serif", -9, pg::FW_NORMAL);
    struct FontBack {
        pg::DC* dc;
        pg::HFONT font;
        ~FontBack() { dc->SelectObject(font); }
    } fontBack{dc, dc->SelectObject(&small)};
    const double width = std::max((right - left + 1) / static_cast<double>(count), 0.00001);
    const double height = std::max((bottom - top + 1) / static_cast<double>(count), 0.00001);
    const bool across = right - left > bottom - top;
    const pg::SIZE wide = dc->GetTextExtent("+88.8");
    for (int32_t i = 0; across && i < count; ++i) {
        // Left of the bar its peak, right of it its maximum (red once it has overs).
        const VisuBarRecord& b = bars[static_cast<size_t>(i)];
        const int32_t y0 = static_cast<int32_t>(top + i * height);
        const int32_t y1 = i + 1 == count ? bottom + 1 : static_cast<int32_t>(top + (i + 1) * height);
        const int32_t overs = static_cast<int32_t>(b.slot[9]);
        const auto box = [&](int32_t x0, int32_t x1, pg::COLORREF face, float value, bool withOvers) {
            dc->FillSolidRect(x0, y0, x1 - x0, y1 - y0, face);
            if (y1 - y0 < wide.cy) return;
            char text[16] = "";
            if (value > 0) std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(value));
            RECT tr{x0, y0, x1, y1};
            dc->DrawText(text, -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            if (withOvers && overs > 0 && y1 - y0 >= 2 * wide.cy) {
                std::snprintf(text, sizeof text, overs > 999 ? "***" : "%d", overs);
                dc->DrawText(text, -1, &tr, pg::DT_RIGHT | pg::DT_BOTTOM | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            }
        };
        box(left - 22, left, kVisuPanelFace, b.slot[6], false);
        box(right + 2, right + 22, overs > 0 ? pg::RGB(255, 0, 0) : kVisuPanelFace, b.slot[7], true);
    }
    if (across) {
        // Above the bars: with "Show RMS" every bar's RMS in one line, and the 0 dB
        // reference when one is set, in the display's own font.
        dc->SelectObject(fontBack.font);
        const bool reference = settings.referencePeak != 0.0f;
        std::string line;
        if (settings.flags & 0x2000) {
            line = "RMS: ";
            for (int32_t i = 0; i < count; ++i) {
                const float v = bars[static_cast<size_t>(i)].slot[8];
                char text[16];
                if (v > 0.000001f && v <= 1.0f) std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(v));
                else std::snprintf(text, sizeof text, "  ---  ");
                line += (i ? ", " : "") + std::string(text);
            }
            if (reference) {
                char text[40];
                std::snprintf(text, sizeof text, "      [Ref.: %+3.1f dB]", settings.referencePeak);
                line += text;
            }
        } else if (reference) {
            char text[40];
            std::snprintf(text, sizeof text, "[Ref.: %+3.1f dB]", settings.referencePeak);
            line = text;
        }
        const pg::SIZE ts = dc->GetTextExtent(line.c_str());
        if (!line.empty() && ts.cx <= right - left) {
            RECT band{left, top - 10, right, top};
            dc->FillSolidRect(&band, kVisuPanelFace);
            dc->DrawText(line.c_str(), -1, &band, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        }
    }
    for (int32_t i = 0; !across && i < count; ++i) {
        const VisuBarRecord& b = bars[static_cast<size_t>(i)];
        const int32_t x0 = static_cast<int32_t>(left + i * width);
        const int32_t x1 = i + 1 == count ? right + 1 : static_cast<int32_t>(left + (i + 1) * width);
        const auto box = [&](int32_t y0, int32_t y1, pg::COLORREF face, float value, int32_t overs) {
            dc->FillSolidRect(x0, y0, x1 - x0, y1 - y0, face);
            if (x1 - x0 <= wide.cx) return;
            char text[16] = "";
            if (value > 0) std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(value));
            RECT tr{x0, y0, x1, y1};
            dc->DrawText(text, -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            if (overs > 0) {
                std::snprintf(text, sizeof text, "%d", overs);
                dc->DrawText(text, -1, &tr, pg::DT_RIGHT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            }
        };
        const int32_t overs = static_cast<int32_t>(b.slot[9]);
        box(bottom + 1, bottom + 11, kVisuPanelFace, b.slot[6], 0);
        box(top - 10, top - 1, overs > 0 ? pg::RGB(255, 0, 0) : kVisuPanelFace, b.slot[7], overs);
    }
    if (across) return;
    // Tall bars: with "Show RMS" a column left of the plot lists every bar's RMS under
    // "RMS" (and the reference level below them) when the lines fit beside the plot;
    // without it the reference level alone stands at the top. The texts stay inside the
    // column, so that a refresh drawing them again over it leaves them as they were.
    const bool reference = settings.referencePeak != 0.0f;
    const int32_t lineHeight = std::max<int32_t>(1, dc->GetTextExtent("+88.8").cy), plotHeight = bottom - top + 1;
    const int32_t lines = count + 1 + (reference ? 3 : 0);
    const auto line = [&](int32_t y, const char* text) {
        RECT tr{left - 23, y, left, y + lineHeight};
        dc->DrawText(text, -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    };
    char refText[24];
    std::snprintf(refText, sizeof refText, "%+3.1f]", settings.referencePeak);
    if ((settings.flags & 0x2000) && lines * lineHeight < plotHeight) {
        dc->FillSolidRect(left - 23, top, 23, plotHeight, kVisuPanelFace);
        const int32_t y0 = top + (plotHeight - lines * lineHeight) / 2;
        line(y0, "RMS");
        for (int32_t i = 0; i < count; ++i) {
            const float v = bars[static_cast<size_t>(i)].slot[8];
            char text[16];
            if (v > 0.000001f && v <= 1.0f) std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(v));
            else std::snprintf(text, sizeof text, "  ---  ");
            line(y0 + (i + 1) * lineHeight, text);
        }
        if (reference) {
            line(y0 + (count + 3) * lineHeight, "[Ref.");
            line(y0 + (count + 4) * lineHeight, refText);
        }
    } else if (reference) {
        line(top, "[Ref.");
        line(top + lineHeight, refText);
    }
}

namespace {
// The tuner's note names by index from A.
const char* const kVisuNoteNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

pg::COLORREF VisuScaled(pg::COLORREF c, double f) {
    const auto part = [&](int shift) { return static_cast<uint32_t>(((c >> shift) & 0xFF) * f) & 0xFF; };
    return part(0) | part(8) << 8 | part(16) << 16;
}
}  // namespace

// The correlation and direction meters and the tuner: a bar from the upper to the lower
// value with its bright centre at the value (1 at the left edge, 0 at the right), its
// columns in the level colours, dimmer towards the ends; the tuner writes its note,
// deviation and frequency in a band above.
void VisuDisplay::PaintMeterBar(pg::DC* dc, const RECT& plot) {
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (w <= 0 || h <= 0) return;
    const bool tunerKind = settings.type == 9;
    const int32_t t = tunerKind ? 20 : 0;
    const float lowerV = tunerKind ? tuner.lower : triple.lower, value = tunerKind ? tuner.position : triple.value;
    const float upperV = tunerKind ? tuner.upper : triple.upper;
    const int32_t hw = std::max(1, w / 200);
    // A value of 1 lies at the left edge (the correlation's opposite phase, the tuner's
    // flat end). The direction meter's value rises from left to right instead, so that
    // a signal on the left side stands under "L".
    const bool rising = settings.type == 7;
    const auto at = [&](float v) {
        const double share = rising ? v : 1.0 - v;
        return std::clamp(static_cast<int32_t>(plot.left + share * w + 0.5), static_cast<int32_t>(plot.left),
                          static_cast<int32_t>(plot.right - 1));
    };
    const int32_t c = at(value);
    int32_t leftEnd = at(rising ? lowerV : upperV) - hw, rightEnd = at(rising ? upperV : lowerV) + hw;
    leftEnd = std::max<int32_t>(plot.left, leftEnd), rightEnd = std::min<int32_t>(plot.right - 1, rightEnd);
    leftEnd = std::min(leftEnd, c - hw);
    rightEnd = std::max(rightEnd, c + hw);
    const double p = settings.type == 6 ? 0.7 : 0.6, q = settings.type == 6 ? 0.3 : 0.2;
    const auto colourAt = [&](int32_t x) { return LevelColor(static_cast<double>(x - plot.left) / w); };
    for (int32_t x = std::max<int32_t>(leftEnd, plot.left); x <= std::min<int32_t>(rightEnd, plot.right - 1); ++x) {
        if (x >= c - hw && x <= c + hw) {
            dc->FillSolidRect(x, plot.top + t, 1, h - t, colourAt(c));
            continue;
        }
        const double f = x < c ? p * (x - leftEnd) / std::max(1, c - leftEnd) + q
                               : p * (rightEnd - x) / std::max(1, rightEnd - c) + q;
        dc->FillSolidRect(x, plot.top + t, 1, h - t, VisuScaled(colourAt(x), f));
    }
    meterLeft_ = leftEnd - plot.left, meterRight_ = rightEnd - plot.left;
    // The grid lines stand over the bar, the labels below and beside the plot.
    DrawMeterScales(dc, plot, false);
    DrawMeterScales(dc, plot, true);
    if (!tunerKind) return;
    dc->FillSolidRect(plot.left + 4, plot.top + 4, w, 20, pg::RGB(0, 0, 0));
    if (tuner.frequency <= 0 || tuner.note < 0) return;
    const int32_t x0 = plot.left + w / 2 - 50;
    char text[32];
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::RGB(0, 255, 255));
    const auto write = [&](int32_t x, int32_t width) {
        RECT tr{x, plot.top + 6, x + width, plot.top + 22};
        dc->DrawText(text, -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    };
    if (tuner.note < 12) {
        std::snprintf(text, sizeof text, "%s%d", kVisuNoteNames[tuner.note], tuner.note2);
        write(x0 - 2, 20);
    }
    std::snprintf(text, sizeof text, "Cent:%2d ", tuner.cents);
    write(x0 + 18, 45);
    std::snprintf(text, sizeof text, "F:%.2f", tuner.frequency);
    write(x0 + 63, 45);
}

// The meters' grid with "Show grid": the correlation and direction meters a line at
// every quarter, the tuner at every tenth; below the correlation meter the angle under
// each line with a degree circle and "-1" / "+1" at its sides, below the direction
// meter the sides "L", "C" and "R".
void VisuDisplay::DrawMeterScales(pg::DC* dc, const RECT& plot, bool labels) {
    if (!(settings.flags & 0x2)) return;
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (w < 1 || h < 1) return;
    const int32_t parts = settings.type == 9 ? 10 : 4;
    std::vector<int32_t> xs;
    for (int32_t i = 0; i < parts; ++i) xs.push_back(plot.left + i * w / parts);
    xs.push_back(plot.right - 1);
    if (!labels) {
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, (settings.flags & 0x4) ? 2 : 1, settings.gridColor);
        pg::HPEN keep = dc->SelectObject(pen);
        for (int32_t x : xs) Line(dc, x, plot.top, x, plot.bottom);
        dc->SelectObject(keep);
        pg::DeleteObject(pen);
        return;
    }
    if (settings.type == 9) return;
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(kVisuLabelColour);
    const auto centred = [&](const char* label, int32_t x) {
        pg::SIZE ts;
        const std::string text = FitVisuScaleLabel(dc, label, &ts);
        DrawVisuScaleLabel(dc, x - ts.cx / 2, plot.bottom + 2, text);
        return ts;
    };
    if (settings.type == 7) {
        static const char* const kSides[5] = {"", "L", "C", "R", ""};
        for (size_t i = 0; i < xs.size(); ++i)
            if (*kSides[i]) centred(kSides[i], xs[i]);
        return;
    }
    pg::HPEN outline = pg::CreatePen(pg::PS_SOLID, 1, kVisuLabelColour);
    pg::HBRUSH grey = pg::CreateSolidBrush(pg::RGB(128, 128, 128));
    pg::HPEN keepPen = dc->SelectObject(outline);
    pg::HBRUSH keepBrush = dc->SelectObject(grey);
    for (int32_t x : xs) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(180 - static_cast<double>(x - plot.left) / w * 180));
        const pg::SIZE ts = centred(text, x);
        dc->Ellipse(x + ts.cx / 2 + 1, plot.bottom + 3, x + ts.cx / 2 + 4, plot.bottom + 6);
    }
    dc->SelectObject(keepPen);
    dc->SelectObject(keepBrush);
    pg::DeleteObject(outline);
    pg::DeleteObject(grey);
    pg::SIZE one;
    const std::string minus = FitVisuScaleLabel(dc, "-1", &one);
    const int32_t labelTop = plot.top + (h - one.cy) / 2;
    DrawVisuScaleLabel(dc, plot.left - 2 - one.cx, labelTop, minus);
    DrawVisuScaleLabel(dc, plot.right + 2, labelTop, "+1");
}

// The bit meter: the bits in use now under "Bits" on the left, the most since the reset
// under "Max" on the right, each with a red "FLOAT" box while floating-point values
// beyond 32 bits are seen (then the count reads 32).
void VisuDisplay::PaintBitMeter(pg::DC* dc, const RECT& plot, bool full) {
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (w <= 2 || h <= 12) return;
    const int32_t mid = plot.left + w / 2;
    if (full) {
        dc->FillSolidRect(&plot, settings.backColor);
        dc->FillSolidRect(mid, plot.top, 1, h, settings.gridColor);
    }
    dc->SetBkMode(pg::TRANSPARENT);
    pg::Font big("Arial", h - 12, pg::FW_NORMAL);
    // The labels and the "FLOAT" box stand in the 12-pixel band above the numbers, from
    // 2 pixels down: their font is 10 pixels high.
    pg::Font small("Arial", kVisuBitLabelHeight, pg::FW_NORMAL);
    pg::HFONT keepFont = dc->SelectObject(&small);
    const bool floats[2] = {bits.moreThan32Now != 0, bits.moreThan32Most != 0};
    const int32_t counts[2] = {floats[0] ? 32 : bits.bitsNow, floats[1] ? 32 : bits.mostBits};
    static const char* const kLabels[2] = {"Bits", "Max"};
    for (int half = 0; half < 2; ++half) {
        const int32_t left = half ? mid : plot.left, right = half ? plot.right : mid;
        // Only what changed since the last paint is drawn again: the labels with the
        // whole picture, the "FLOAT" box when the flag turned, the number when it moved.
        const bool floatChanged = full || floats[half] != bitsFloatDrawn_[half];
        const bool numberChanged = full || counts[half] != bitsCountDrawn_[half];
        if (full) {
            dc->SetTextColor(settings.gridColor);
            RECT lr{left + 2, plot.top + 2, right, plot.top + 12};
            dc->DrawText(kLabels[half], -1, &lr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        }
        if (floatChanged) {
            const pg::SIZE ts = dc->GetTextExtent("FLOAT");
            const int32_t tx = right - 2 - ts.cx;
            if (floats[half]) {
                dc->FillSolidRect(tx - 4, plot.top + 2, ts.cx + 4, ts.cy, pg::RGB(0, 0, 0));
                dc->FillSolidRect(tx - 3, plot.top + 3, ts.cx + 2, ts.cy - 2, pg::RGB(255, 0, 0));
                dc->SetTextColor(pg::RGB(0, 0, 0));
                RECT fr{tx, plot.top + 2, right - 2, plot.top + 2 + ts.cy};
                dc->DrawText("FLOAT", -1, &fr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            } else if (!full) {
                dc->FillSolidRect(tx - 4, plot.top + 2, ts.cx + 4, ts.cy, settings.backColor);
            }
        }
        if (numberChanged) {
            // Below the 12-pixel band of the label: the old number.
            dc->FillSolidRect(left + 1, plot.top + 12, right - left - 1, h - 12, settings.backColor);
            char text[16];
            std::snprintf(text, sizeof text, "%d", counts[half]);
            pg::HFONT keep = dc->SelectObject(&big);
            dc->SetTextColor(settings.waveColor);
            RECT nr{left + 1, plot.top + 11, right, plot.bottom};
            dc->DrawText(text, -1, &nr, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
            dc->SelectObject(keep);
        }
        bitsFloatDrawn_[half] = floats[half];
        bitsCountDrawn_[half] = counts[half];
    }
    dc->SelectObject(keepFont);
    bitsPainted_ = true;
}

void VisuDisplay::TakeSnapshot() {
    const int32_t count = std::min<int32_t>(snapshotFrames * 2, static_cast<int32_t>(samples.size()));
    if (count <= 0) return;
    if (settings.type == 1) {
        // The newest block first; five older ones fade out behind it.
        phaseTrail.insert(phaseTrail.begin(), std::vector<float>(samples.begin(), samples.begin() + count));
        if (phaseTrail.size() > 6) phaseTrail.resize(6);
        return;
    }
    if (settings.type != 0) return;
    // A mono feed's block holds one value per frame: the reader repeats the feed's one
    // channel into the second, and the trace takes each frame's value once.
    const bool mono = feed && feed->Channels() == 1;
    std::vector<float> frames;
    if (mono) {
        frames.resize(static_cast<size_t>(count / 2));
        for (size_t k = 0; k < frames.size(); ++k) frames[k] = samples[2 * k];
    }
    const std::vector<float>& block = mono ? frames : samples;
    const int32_t values = mono ? count / 2 : count;
    // The trace starts at the block's first rising zero crossing: past the values at or
    // above 0 to one below it, then past those at or below 0 to one above.
    int32_t i = 0;
    while (i < values && block[static_cast<size_t>(i)] >= 0) ++i;
    while (i < values && block[static_cast<size_t>(i)] <= 0) ++i;
    const bool found = i < values;
    // A crossing late in the block (or none) after a block that drew nothing keeps the
    // trace as it stands: silence freezes the picture until the signal returns.
    if ((!found || i >= 100) && triggerState != 1) {
        if (!found) triggerState = 2;
        return;
    }
    const int32_t from = found ? i : 0;
    trace.assign(block.begin() + from, block.begin() + values);
    triggerState = found ? 1 : 2;
}

namespace {
// The colour k fifths of the way from the signal to the background (k = 1 .. 4 for the
// phase display's trail, 5 the background itself).
pg::COLORREF VisuTrailColour(pg::COLORREF wave, pg::COLORREF back, int32_t k) {
    const auto byteOf = [&](int shift) {
        const double a = (wave >> shift) & 0xFF, b = (back >> shift) & 0xFF;
        return static_cast<uint32_t>(static_cast<int32_t>(a - 0.2 * k * (a - b))) & 0xFF;
    };
    return byteOf(0) | byteOf(8) << 8 | byteOf(16) << 16;
}
}  // namespace

// The grid of the oscilloscope and the phase display: lines at every tenth across and
// every eighth (oscilloscope) or tenth (phase) down; the oscilloscope labels its lines
// in dB in the right margin, the phase display adds its diagonals and "L" and "R".
void VisuDisplay::DrawWaveformGrid(pg::DC* dc, const RECT& plot) {
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (!(settings.flags & 0x2) || w < 1 || h < 1) return;
    const bool phase = settings.type == 1;
    const int32_t hStep = std::max(1, static_cast<int32_t>(w * 0.1)), vStep = std::max(1, phase ? h / 10 : h / 8);
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, (settings.flags & 0x4) ? 2 : 1, settings.gridColor);
    pg::HPEN keep = dc->SelectObject(pen);
    for (int32_t x = plot.left; x <= plot.right; x += hStep) {
        const int32_t lx = std::min<int32_t>(x, plot.right - 1);
        Line(dc, lx, plot.top, lx, plot.bottom);
    }
    int32_t lines = 0;
    for (int32_t y = plot.top; y <= plot.bottom; y += vStep, ++lines) {
        const int32_t ly = std::min<int32_t>(y, plot.bottom - 1);
        Line(dc, plot.left, ly, plot.right, ly);
    }
    dc->SetBkMode(pg::TRANSPARENT);
    if (phase) {
        Line(dc, plot.left, plot.top, plot.right, plot.bottom);
        Line(dc, plot.left, plot.bottom - 1, plot.right, plot.top - 1);
        dc->SetTextColor(settings.gridColor);
        RECT lr{plot.left + 10, plot.top + 1, plot.right - 10, plot.top + 15};
        dc->DrawText("L", -1, &lr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        dc->DrawText("R", -1, &lr, pg::DT_RIGHT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    } else if (settings.peakMax == 0 || settings.peakMax == 6) {
        // Line k of 0 .. 8 from the top: the full scale at both ends, -6 dB (and 0 dB
        // with 6 dB of headroom) between, "dB" at the centre.
        const char* const top0[9] = {"0", "", "-6", "", "dB", "", "-6", "", "0"};
        const char* const top6[9] = {"6", "", "0", "-6", "dB", "-6", "0", "", "6"};
        const char* const* labels = settings.peakMax == 0 ? top0 : top6;
        dc->SetTextColor(kVisuLabelColour);
        for (int32_t k = 0; k < 9 && k < lines; ++k) {
            const char* text = labels[k];
            if (!*text) continue;
            pg::SIZE ts;
            const std::string fitted = FitVisuScaleLabel(dc, text, &ts);
            const int32_t y = std::min<int32_t>(plot.top + k * vStep, plot.bottom - 1);
            const int32_t top = k == 0 ? y : k == 8 ? y - ts.cy : y - ts.cy / 2;
            const int32_t right = plot.right + (k == 4 ? 13 : 12);
            DrawVisuScaleLabel(dc, right - ts.cx, top, fitted);
        }
    }
    dc->SelectObject(keep);
    pg::DeleteObject(pen);
}

// The oscilloscope draws its trace one value per pixel column from the trigger on, the
// values as the block holds them (left and right alternate); the phase display sets one
// point per pair of values: across the difference of the sides, up their sum.
void VisuDisplay::PaintWaveform(pg::DC* dc, const RECT& plot) {
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (w <= 1 || h <= 1) return;
    DrawWaveformGrid(dc, plot);
    const double zoom = static_cast<double>(1 << std::clamp(phaseZoom, 0, 4));
    const double vScale = h * zoom / 4, hScale = w * zoom / 4;
    const int32_t cx = plot.left + w / 2, cy = plot.top + h / 2;
    if (settings.type == 0) {
        if (trace.empty()) return;
        // A full-scale value reaches the edge at a 0 dB top, a quarter height from the
        // centre with 6 dB of headroom.
        const double factor = settings.peakMax == 0 ? 2.0 : 1.0;
        const auto yOf = [&](float v) {
            return std::clamp(static_cast<int32_t>(cy + v * vScale * factor), static_cast<int32_t>(plot.top),
                              static_cast<int32_t>(plot.bottom - 1));
        };
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, settings.waveColor);
        pg::HPEN keep = dc->SelectObject(pen);
        for (int32_t pass = 0; pass < ((settings.flags & 0x4) ? 2 : 1); ++pass) {
            dc->MoveTo(plot.left, yOf(trace[0]) + pass);
            for (size_t k = 1; k < trace.size(); ++k) {
                const int32_t x = plot.left + static_cast<int32_t>(k) - 1;
                if (x >= plot.right) break;
                dc->LineTo(x, yOf(trace[k]) + pass);
            }
        }
        dc->SelectObject(keep);
        pg::DeleteObject(pen);
        return;
    }
    if (phaseTrail.empty()) return;
    const bool nonlinear = (settings.flags & 0x4000) != 0, mono = feed && feed->Channels() == 1;
    const double log512 = std::log10(512.0);
    const double hVector = (w / 2.0) / log512, vVector = (h / 2.0) / log512;
    const auto pointOf = [&](const std::vector<float>& block, size_t i) {
        double d = block[2 * i + 1] - block[2 * i], sum = block[2 * i] + block[2 * i + 1];
        int32_t xo, yo;
        if (!nonlinear) {
            xo = static_cast<int32_t>(d * hScale);
            yo = static_cast<int32_t>(-sum * vScale);
        } else {
            // 2^(15 - 7): the values as 16-bit samples scaled down by the fixed shift of 7.
            d *= 256, sum *= 256;
            xo = static_cast<int32_t>(d >= 0 ? std::log10(1 + d) * hVector : -std::log10(1 - d) * hVector);
            yo = static_cast<int32_t>(sum >= 0 ? -std::log10(1 + sum) * vVector : std::log10(1 - sum) * vVector);
        }
        if (mono) xo = 0;
        return pg::POINT{std::clamp<int32_t>(cx + xo, plot.left, plot.right - 1),
                         std::clamp<int32_t>(cy + yo, plot.top, plot.bottom - 1)};
    };
    pg::COLORREF colours[6];
    colours[0] = settings.waveColor;
    for (int32_t k = 1; k <= 5; ++k) colours[k] = VisuTrailColour(settings.waveColor, settings.backColor, k);
    const size_t n = phaseTrail[0].size() / 2;
    for (size_t i = 0; i < n; ++i) {
        // The older points of this index, oldest first (the fifth erased), then the new one.
        for (size_t b = phaseTrail.size() - 1; b >= 1; --b) {
            if (2 * i + 1 >= phaseTrail[b].size()) continue;
            const pg::POINT q = pointOf(phaseTrail[b], i);
            dc->FillSolidRect(q.x, q.y, 1, 1, colours[b]);
        }
        const pg::POINT q = pointOf(phaseTrail[0], i);
        dc->FillSolidRect(q.x, q.y, 1, 1, colours[0]);
    }
}

void VisuDisplay::Paint(pg::DC* dc, const RECT& r) {
    // The scales and labels stand on the window's light grey face, the plot on the
    // display's background colour.
    dc->FillSolidRect(&r, kVisuPanelFace);
    const RECT plot = PlotRect(r);
    dc->FillSolidRect(&plot, settings.backColor);
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    dc->SetBkMode(pg::TRANSPARENT);
    pg::HPEN wave = pg::CreatePen(pg::PS_SOLID, (settings.flags & 0x4) ? 2 : 1, settings.waveColor);
    pg::HPEN old = dc->SelectObject(wave);
    // The bars and spectra place their levels on the scale marks, with or without the
    // grid: along x for a peak meter or spectrogram wider than high, else along y.
    if (settings.type >= 2 && settings.type <= 4)
        BuildScaleMarks(settings.type != 3 && w > h, NonlinearScale(), plot);
    switch (settings.type) {
        case 0:
        case 1: PaintWaveform(dc, plot); break;
        case 2:
            DrawScales(dc, plot, r, true);
            paintedClient_ = r;
            DrawValueBoxLabels(dc, w > h);
            PaintLevels(dc, plot, std::min<int32_t>(static_cast<int32_t>(bars.size()), feed->Channels()), false, true);
            // Later refreshes repaint only what changed, on this picture.
            lastDraw = VisuMsClock()() | 1u;
            break;
        case 3:
            DrawScales(dc, plot, r, true);
            if (settings.flags & 0x10) {
                PaintLevels(dc, plot, static_cast<int32_t>(bars.size()), true, true);
                lastDraw = VisuMsClock()() | 1u;
                paintedClient_ = r;
            } else if (!spectrum.empty()) {
                PaintLinearSpectrum(dc, plot, true);
                paintedClient_ = r;
            }
            break;
        case 4: {
            // One column per refresh at the cursor, frequency upwards; the level colour of
            // the level picks the colour (with loudness weighting the linear rows are
            // weighted by their frequency).
            spectroWidth = w;
            const int32_t cols = std::min(static_cast<int32_t>(history.size()), w);
            const double range = std::max(1, settings.peakMax - settings.peakMin);
            const bool logarithmic = (settings.flags & 0x10) != 0, loudness = (settings.flags & 0x10000) != 0;
            auto colourOf = [&](double share) { return LevelColor(share); };
            for (int32_t c = 0; c < cols; ++c) {
                const std::vector<float>& col = history[static_cast<size_t>(c)];
                const int32_t x = plot.left + c;
                const int32_t count = static_cast<int32_t>(col.size());
                if (count <= 0) continue;
                if (logarithmic) {
                    for (int32_t b = 0; b < count; ++b) {
                        const double share = std::clamp((Db(col[static_cast<size_t>(b)]) - settings.peakMin) / range, 0.0, 1.0);
                        const int32_t y0 = plot.bottom - (b + 1) * h / count, y1 = plot.bottom - b * h / count;
                        dc->FillSolidRect(x, y0, 1, std::max(1, y1 - y0), colourOf(share));
                    }
                    continue;
                }
                // One row per pixel line over the zoomed range of the column's bins.
                const int32_t bins = count - 1, rows = std::max(1, h);
                for (int32_t row = 0; row < rows; ++row) {
                    const double t = rows > 1 ? static_cast<double>(row) / (rows - 1) : 0.0;
                    const int32_t bin = std::min(
                        bins, static_cast<int32_t>((t * (settings.rangeYEnd - settings.rangeYStart) + settings.rangeYStart) * bins + 0.5));
                    const float m = col[static_cast<size_t>(bin)];
                    double db = Db(2 * m);
                    if (loudness) {
                        const double L = std::log10((bin + 1.0) * std::trunc(44100.0 / std::max(1, bins)));
                        db += 2 * (78 * L - 11.63 * L * L - 128);
                    }
                    const double share = m > 0 ? std::clamp((db - settings.peakMin) / range, 0.0, 1.0) : 0.0;
                    dc->FillSolidRect(x, plot.bottom - 1 - row, 1, 1, colourOf(share));
                }
            }
            // The cursor right of the newest column.
            if (!history.empty() && plot.left + spectroCursor + 1 < plot.right && h > 1)
                dc->FillSolidRect(plot.left + spectroCursor + 1, plot.top, 1, h - 1, pg::RGB(127, 127, 0));
            DrawScales(dc, plot, r, true);
            break;
        }
        case 6:
        case 7:
        case 9:
            PaintMeterBar(dc, plot);
            // Later refreshes copy only the changed strip onto this picture.
            lastDraw = VisuMsClock()() | 1u;
            paintedClient_ = r;
            break;
        case 8:
            PaintBitMeter(dc, plot, true);
            paintedClient_ = r;
            break;
        default: break;
    }
    dc->SelectObject(old);
    pg::DeleteObject(wave);
}

bool VisuDisplay::OnZoomKey(uint32_t key) {
    if (settings.type != 1) return false;
    int32_t step = 0;
    if (key == 43 || key == 187) step = 1;
    else if (key == 45 || key == 189) step = -1;
    else return false;
    const int32_t zoom = std::clamp(phaseZoom + step, 0, 4);
    if (zoom != phaseZoom) {
        phaseZoom = zoom;
        Invalidate();
    }
    return true;
}

VisuWindowHooks& GetVisuWindowHooks() {
    static VisuWindowHooks h;
    return h;
}

void ShowVisuPopupMenu(VisuDisplay* d, POINT client) {
    if (!d || !d->dialog || !d->dialog->Handle()) return;
    // The analysis menu acts on the newest window: this one.
    d->activated = plat::os::GetTickCount() | 1u;
    HWND h = d->dialog->Handle();
    POINT p = client;
    ClientToScreen(h, &p);
    HMENU menu = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0);
    if (!popup) popup = menu;
    // The setup files follow "Load Setup...", the palette files "Definable Colors".
    HMENU owner = nullptr;
    int position = 0;
    if (FindMenuCommand(popup, 33859, &owner, &position) && owner)
        AppendPresetFileMenu(owner, "vis", nullptr, 0, -1, 0, nullptr);
    if (FindMenuCommand(popup, 33968, &owner, &position) && owner)
        AppendPresetFileMenu(owner, "pal", nullptr, 0, 400, 0, nullptr);
    if (GetVisuWindowHooks().analysisMenuOpened) GetVisuWindowHooks().analysisMenuOpened(popup);
    const HWND target = g_parent ? g_parent : h;
    const int chosen = TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y, target);
    DestroyMenu(menu);
    PostAnalysisMenuCommand(target, chosen);
}

// ---------------------------------------------------------------------------
// The floating window

CVisuDlg::CVisuDlg(HWND parent, VisuDisplay* display) : DialogWindow(kVisuDialog, parent), display_(display) {}

int32_t VisuCaptionButtons(const RECT& band, RECT buttons[2]) {
    int32_t shown = 0;
    for (int i = 0; i < 2; ++i) {
        const int32_t left = band.left + 33 * i, right = left + 32;
        buttons[i] = RECT{left, band.top, right, band.bottom};
        if (right <= band.right - 5 && shown == i) ++shown;
    }
    return shown;
}

std::string VisuCaptionTitle(const pg::DC* dc, const std::string& text, int32_t width) {
    std::string t = text;
    if (dc->GetTextExtent(t).cx > width - 7) {
        const size_t open = t.rfind('(');
        if (open != std::string::npos) t = t.substr(open);
    }
    return dc->GetTextExtent(t).cx <= width ? t : std::string();
}

void VisuKeptClientSize(int32_t kind, int32_t* w, int32_t* h) {
    if (kind == 1) {
        *w = *h = std::max(100, (*w + *h) / 2);
    } else if (kind == 8 || kind == 9) {
        *h = std::max(50, (*w + *h) / 4);
        *w = 3 * *h;
    }
}

void DrawCaptionButton(pg::DC* dc, const RECT& r, const std::string& text, bool pressed, uint32_t face, uint32_t dark,
                       uint32_t light, uint32_t textColour) {
    dc->FillSolidRect(&r, face);
    const uint32_t topLeft = pressed ? dark : light, bottomRight = pressed ? light : dark;
    dc->FillSolidRect(r.left, r.top, r.right - r.left, 1, topLeft);
    dc->FillSolidRect(r.left, r.top, 1, r.bottom - r.top, topLeft);
    dc->FillSolidRect(r.left, r.bottom - 1, r.right - r.left, 1, bottomRight);
    dc->FillSolidRect(r.right - 1, r.top, 1, r.bottom - r.top, bottomRight);
    RECT tr{r.left + (pressed ? 1 : 0), r.top - 1, r.right + (pressed ? 1 : 0), r.bottom - 1};
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(textColour);
    dc->DrawText(text, &tr, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
}

RECT VisuCaptionBand(int32_t width, uint32_t style) {
    const bool sizing = (style & WS_THICKFRAME) != 0;
    const int32_t fx = sizing ? GetSystemMetrics(SM_CXFRAME) : 0, fy = sizing ? GetSystemMetrics(SM_CYFRAME) : 0;
    RECT band{fx, fy, width - fx, fy + GetSystemMetrics(SM_CYSIZE) + 3};
    if (style & WS_SYSMENU) band.left += GetSystemMetrics(SM_CXBORDER);
    // The caption's own boxes at the right: close (with a system menu), minimise, maximise.
    const int32_t boxes = ((style & WS_SYSMENU) ? 1 : 0) + ((style & WS_MINIMIZEBOX) ? 1 : 0) + ((style & WS_MAXIMIZEBOX) ? 1 : 0);
    band.right -= boxes * GetSystemMetrics(SM_CXSIZE);
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) band.right -= GetSystemMetrics(SM_CXBORDER);
    band.top += 1;
    band.bottom -= 7;
    return band;
}

RECT CVisuDlg::CaptionBand() const {
    RECT wr{};
    GetWindowRect(Handle(), &wr);
    return VisuCaptionBand(wr.right - wr.left, static_cast<uint32_t>(GetWindowLongPtr(Handle(), GWL_STYLE)));
}

void CVisuDlg::PaintCaption() {
    HDC dc = GetWindowDC(Handle());
    if (!dc) return;
    const RECT band = CaptionBand();
    if (band.right > band.left && band.bottom > band.top) {
        const bool active = GetActiveWindow() == Handle();
        dc->FillSolidRect(&band, pg::GetSysColor(active ? pg::COLOR_ACTIVECAPTION : pg::COLOR_INACTIVECAPTION));
        RECT buttons[2];
        const int32_t shown = VisuCaptionButtons(band, buttons);
        pg::Font font("MS Sans Serif", -11, pg::FW_NORMAL);
        pg::HFONT old = dc->SelectObject(&font);
        static const char* const kTexts[2] = {"Setup", "Reset"};
        for (int32_t i = 0; i < shown; ++i)
            DrawCaptionButton(dc, buttons[i], kTexts[i], pressed_ == i, 0xC0C0C0, 0x646464, 0xC8C8C8, 0);
        const int32_t left = shown ? buttons[shown - 1].right + 1 : band.left;
        const std::string title = VisuCaptionTitle(dc, display_ ? display_->Caption() : "Visualisation", band.right - left);
        if (!title.empty()) {
            RECT tr{left + 1, band.top, band.right + 1, band.bottom};
            dc->SetBkMode(pg::TRANSPARENT);
            dc->SetTextColor(pg::GetSysColor(active ? pg::COLOR_CAPTIONTEXT : pg::COLOR_INACTIVECAPTIONTEXT));
            dc->DrawText(title, &tr, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
        }
        dc->SelectObject(old);
    }
    ReleaseDC(Handle(), dc);
}

RECT CVisuDlg::DisplayArea() const {
    RECT r{};
    GetClientRect(Handle(), &r);
    return RECT{r.left + 2, r.top + 2, r.right - 4, r.bottom - 4};
}

void CVisuDlg::KeepAspect() {
    const int32_t kind = display_->settings.type;
    if (sizing_ || (kind != 1 && kind != 8 && kind != 9)) return;
    RECT cr{}, wr{};
    GetClientRect(Handle(), &cr);
    GetWindowRect(Handle(), &wr);
    int32_t w = cr.right - cr.left, h = cr.bottom - cr.top;
    VisuKeptClientSize(kind, &w, &h);
    if (w == cr.right - cr.left && h == cr.bottom - cr.top) return;
    sizing_ = true;
    SetWindowPos(Handle(), nullptr, 0, 0, (wr.right - wr.left) - (cr.right - cr.left) + w,
                 (wr.bottom - wr.top) - (cr.bottom - cr.top) + h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    sizing_ = false;
}

void CVisuDlg::SetSliderPositions(double x0, double x1, double y0, double y1) {
    sliderPos_[0][0] = 100 * x0, sliderPos_[0][1] = 100 * x1;
    sliderPos_[1][0] = 100 * y0, sliderPos_[1][1] = 100 * y1;
    MarkSliderRangesStale();
}

RECT CVisuDlg::PlaceSliders(const RECT& client) {
    const RECT plot = display_->PlotRect(client);
    for (int i = 0; i < 2; ++i) {
        ZN_Slider& slider = sliders_[i];
        if (!slider.Handle()) continue;
        const bool horizontal = i == 0;
        if (!display_->NeedsZoomSlider(horizontal)) {
            ShowWindow(slider.Handle(), SW_HIDE);
            EnableWindow(slider.Handle(), false);
            continue;
        }
        if (horizontal)
            MoveWindow(slider.Handle(), plot.left, plot.bottom + 1, plot.right - plot.left + 1, 10, false);
        else
            MoveWindow(slider.Handle(), plot.right + 1, plot.top, 10, plot.bottom - plot.top + 1, false);
        if (rangeStale_[i]) {
            rangeStale_[i] = false;
            slider.SetBounds(0, 100);
            slider.SetRange(sliderPos_[i][0], sliderPos_[i][1]);
            OnSliderChanged(horizontal);
        }
        EnableWindow(slider.Handle(), true);
        ShowWindow(slider.Handle(), SW_SHOWNA);
        InvalidateRect(slider.Handle(), nullptr, false);
    }
    return plot;
}

void CVisuDlg::OnSliderChanged(bool horizontal) {
    ZN_Slider& slider = sliders_[horizontal ? 0 : 1];
    double a = 0, b = 100, c = 0, d = 100;
    slider.GetBounds(&a, &b);
    slider.GetRange(&c, &d);
    // The selection counts from the extent's start.
    if (!display_->SetZoomRange(a, b, c - a, d - a, horizontal)) {
        // A refused range: the slider goes back to the range kept.
        const float lo = horizontal ? display_->settings.rangeXStart : display_->settings.rangeYStart;
        const float hi = horizontal ? display_->settings.rangeXEnd : display_->settings.rangeYEnd;
        slider.SetRange(a + lo * (b - a), a + hi * (b - a));
        return;
    }
    slider.GetRange(&c, &d);
    sliderPos_[horizontal ? 0 : 1][0] = c, sliderPos_[horizontal ? 0 : 1][1] = d;
}

bool CVisuDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    // The zoom sliders start as 1 x 1 children; the first paint places them.
    sliders_[1].SetVertical(true);
    sliders_[1].SetReversed(true);
    const RECT tiny{0, 0, 1, 1};
    sliders_[0].CreateWindowAt(Handle(), tiny, kZoomSliderX, true);
    sliders_[1].CreateWindowAt(Handle(), tiny, kZoomSliderY, true);
    SetSliderPositions(display_->settings.rangeXStart, display_->settings.rangeXEnd, display_->settings.rangeYStart,
                       display_->settings.rangeYEnd);
    SetTimer(Handle(), kRefreshTimer, 30, nullptr);
    display_->sourceSeen = display_->feed->SourceGeneration();
    SetWindowText(Handle(), display_->Caption().c_str());
    return true;
}

void CVisuDlg::OnCancel() { DestroyWindow(); }

void CVisuDlg::OnDestroy() {
    KillTimer(Handle(), kRefreshTimer);
    // A window closed by itself: its slot is no longer open.
    if (!display_->closing) display_->settings.flags &= ~0x1u;
    display_->Close();
}

intptr_t CVisuDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case WM_TIMER:
            if (w == kRefreshTimer) {
                DeleteClosedWindows();
                // A new source: the window starts afresh and names it.
                if (const int32_t g = display_->feed->SourceGeneration(); g != display_->sourceSeen) {
                    display_->sourceSeen = g;
                    display_->ResetDisplay(true);
                    SetWindowText(Handle(), display_->Caption().c_str());
                    InvalidateRect(Handle(), nullptr, false);
                }
                if (display_->RefreshData() || display_->settings.type == 2) {
                    // The peak meter repaints its changed parts on the window at once; a
                    // full paint goes through the window's paint.
                    bool painted = false;
                    const int32_t kind = display_->settings.type;
                    if (kind == 2 || kind == 3 || kind == 6 || kind == 7 || kind == 8 || kind == 9) {
                        if (HDC dc = GetDC(Handle())) {
                            painted = display_->PaintChanges(dc, DisplayArea());
                            ReleaseDC(Handle(), dc);
                        }
                    }
                    if (!painted) InvalidateRect(Handle(), nullptr, false);
                }
                *handled = true;
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(Handle(), &ps);
            if (dc) {
                // The border around the display's area is the window's face.
                RECT client;
                GetClientRect(Handle(), &client);
                dc->FillSolidRect(&client, kVisuPanelFace);
                const RECT r = DisplayArea();
                PlaceSliders(r);
                display_->Paint(dc, r);
            }
            EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        case WM_ERASEBKGND:
            *handled = true;
            return 1;
        case WM_SIZE:
            if (w != SIZE_MINIMIZED) {
                KeepAspect();
                const RECT r = DisplayArea();
                PlaceSliders(r);
                display_->Layout(r);
            }
            InvalidateRect(Handle(), nullptr, false);
            return 0;
        case WM_NCPAINT:
            DefWindowProc(Handle(), msg, w, l);
            PaintCaption();
            *handled = true;
            return 0;
        case WM_NCLBUTTONDOWN: {
            RECT wr{};
            GetWindowRect(Handle(), &wr);
            const POINT p{GET_X_LPARAM(l) - wr.left, GET_Y_LPARAM(l) - wr.top};
            const RECT band = CaptionBand();
            RECT buttons[2];
            const int32_t shown = VisuCaptionButtons(band, buttons);
            const int before = pressed_;
            pressed_ = -1;
            for (int32_t i = 0; i < shown; ++i)
                if (w == HTCAPTION && pg::PtInRect(&buttons[i], p)) pressed_ = i;
            if (pressed_ >= 0) {
                SetCapture(Handle());
                *handled = true;
            } else if (before >= 0) {
                ReleaseCapture();
            }
            if (pressed_ != before) SendMessage(Handle(), WM_NCPAINT, 1, 0);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (pressed_ < 0) return 0;
            *handled = true;
            ReleaseCapture();
            // Released over the button it was pressed on: "Setup" opens the menu, "Reset" resets.
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ClientToScreen(Handle(), &p);
            RECT wr{};
            GetWindowRect(Handle(), &wr);
            p.x -= wr.left, p.y -= wr.top;
            const RECT band = CaptionBand();
            RECT buttons[2];
            VisuCaptionButtons(band, buttons);
            const int was = pressed_;
            pressed_ = -1;
            SendMessage(Handle(), WM_NCPAINT, 1, 0);
            if (!pg::PtInRect(&buttons[was], p)) return 0;
            if (was == 0) {
                ShowVisuPopupMenu(display_, POINT{0, 0});
            } else {
                display_->ResetDisplay(true);
                display_->phaseZoom = 0;
                SetWindowText(Handle(), display_->Caption().c_str());
                InvalidateRect(Handle(), nullptr, false);
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(w) != WA_INACTIVE) display_->activated = plat::os::GetTickCount() | 1u;
            return 0;
        case WM_RBUTTONDOWN: {
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ShowVisuPopupMenu(display_, p);
            *handled = true;
            return 0;
        }
        case WM_CHAR:
        case WM_KEYDOWN: {
            // '+' and '-' (and their keys on the main block) zoom the phase display.
            const uint32_t key = static_cast<uint32_t>(w);
            const bool zoomKey = msg == WM_CHAR ? (key == 43 || key == 45) : (key == 187 || key == 189);
            if (zoomKey) *handled = display_->OnZoomKey(key);
            return 0;
        }
        default:
            if (msg == RangeChangedMessage() && l) {
                const HWND from = reinterpret_cast<HWND>(l);
                for (int i = 0; i < 2; ++i)
                    if (sliders_[i].Handle() == from) OnSliderChanged(i == 0);
                *handled = true;
            }
            return 0;
    }
}

// ---------------------------------------------------------------------------
// The window lists

std::vector<VisuDisplay*>& VisualisationWindows(bool output) { return g_windows[output ? 1 : 0]; }

void SetVisualisationParent(HWND parent) { g_parent = parent; }
HWND GetVisualisationParent() { return g_parent; }

bool VisuDisplay::OpenWindow(bool show) {
    VisuDisplay* d = this;
    if (dialog && dialog->Handle()) {
        if (show) ShowWindow(dialog->Handle(), SW_SHOW);
        return true;
    }
    auto* dlg = new CVisuDlg(g_parent, d);
    d->dialog = dlg;
    if (!dlg->Create()) {
        d->dialog = nullptr;
        delete dlg;
        return false;
    }
    // The stored rectangle is fitted to the desktop on the first show and kept so.
    int32_t* r = d->settings.window;
    if (r[2] > r[0] && r[3] > r[1]) {
        OsciFitToDesktop(r, RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
        MoveWindow(dlg->Handle(), r[0], r[1], r[2] - r[0], r[3] - r[1], true);
    }
    if (show) ShowWindow(dlg->Handle(), SW_SHOW);
    d->activated = plat::os::GetTickCount() | 1u;
    return true;
}

bool VisuDisplay::Close() {
    // The feed's reader goes first: nothing reads for this display any more.
    const bool hadAnalyzer = analyzer != nullptr;
    DetachAnalyzer();
    GetPlacement();
    if (feed && GetVisuDefaultsStore().save) GetVisuDefaultsStore().save(&settings, GetFeedLetter());
    if (hadAnalyzer) PostNotify(closeMessage ? closeMessage : kVisuClosedNotification);
    const bool lastReader = feed && feed->ReaderCount() == 0;
    VisualisationFeed* const f = feed;
    RemoveVisualisationWindow(this);
    if (!closing && lastReader && f && GetVisuWindowHooks().refreshSlots) GetVisuWindowHooks().refreshSlots(f == &OutputFeed());
    return hadAnalyzer;
}

bool VisuDisplay::Invalidate() {
    if (!dialog || !dialog->Handle()) return false;
    InvalidateRect(dialog->Handle(), nullptr, false);
    return true;
}

bool VisuDisplay::GetPlacement() {
    RECT r{};
    if (!dialog || !dialog->Handle() || !GetWindowRect(dialog->Handle(), &r)) return false;
    settings.window[0] = r.left, settings.window[1] = r.top;
    settings.window[2] = r.right, settings.window[3] = r.bottom;
    return true;
}

bool VisuDisplay::StorePlacement(VisuSettings* slots, int32_t slotCount) {
    const int32_t limit = std::min(slotCount, kMaxSlots[feed == &OutputFeed() ? 1 : 0]);
    if (!slots || number < 1 || number > limit) return false;
    GetPlacement();
    VisuSettings& slot = slots[number - 1];
    std::copy(settings.window, settings.window + 4, slot.window);
    slot.rangeXStart = settings.rangeXStart, slot.rangeXEnd = settings.rangeXEnd;
    slot.rangeYStart = settings.rangeYStart, slot.rangeYEnd = settings.rangeYEnd;
    return true;
}

bool VisuDisplay::PostNotify(uint32_t message) {
    if (!closeNotify) return false;
    PostMessage(closeNotify, message, 0, 0);
    return true;
}

bool VisuDisplay::CanOpenCopy() const {
    if (!feed) return false;
    const bool output = feed == &OutputFeed();
    return static_cast<int32_t>(List(feed).size()) < kMaxSlots[output ? 1 : 0];
}

VisuDisplay* VisuDisplay::OpenCopy() {
    if (!CanOpenCopy()) return nullptr;
    VisuDisplay* copy = CreateVisualisationWindow(feed == &OutputFeed(), nullptr, -1);
    if (!copy) return nullptr;
    copy->closeNotify = closeNotify;
    copy->closeMessage = closeMessage;
    PostNotify(1170);
    RECT here{};
    if (dialog && dialog->Handle() && copy->dialog && copy->dialog->Handle() && GetWindowRect(dialog->Handle(), &here) &&
        here.right - here.left > 0) {
        const int32_t* r = copy->settings.window;
        int32_t w = r[2] - r[0], h = r[3] - r[1];
        RECT own{};
        if ((w <= 0 || h <= 0) && GetWindowRect(copy->dialog->Handle(), &own)) w = own.right - own.left, h = own.bottom - own.top;
        MoveWindow(copy->dialog->Handle(), here.left + 15, here.top + 15, w, h, true);
        copy->GetPlacement();
    }
    return copy;
}

bool VisuDisplay::Layout(const RECT& client, RECT* plot) {
    // Every area a window hands over lies inside its border: a left edge of 0 is the
    // cleared rectangle of a display that was never laid out. A window too small for
    // its border leaves no area.
    if (client.left == 0 || client.right <= client.left || client.bottom <= client.top) return false;
    layoutClient_ = client;
    layoutPlot_ = PlotRect(client);
    if (plot) *plot = layoutPlot_;
    // The whole picture at once: scales, labels and the values as they stand.
    if (dialog && dialog->Handle())
        if (HDC dc = GetDC(dialog->Handle())) {
            Paint(dc, client);
            ReleaseDC(dialog->Handle(), dc);
        }
    return true;
}

int32_t PickDefaultKind(bool output) {
    const VisuWindowHooks& h = GetVisuWindowHooks();
    int32_t slotOne = h.outputSlotOneKind ? h.outputSlotOneKind() : 2;
    if (slotOne < 0 || slotOne >= kVisuKinds || slotOne == 5) slotOne = 2;
    const std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    if (list.empty()) return slotOne;
    // The first kind of the order that no window of the feed shows and that the analysis
    // menu offers.
    HMENU menu = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    int32_t kind = -1;
    for (int32_t k : {2, 3, 1, 0, 4, 6, 7, 9, 8}) {
        bool shown = false;
        for (const VisuDisplay* d : list) shown = shown || d->settings.type == k;
        if (shown) continue;
        HMENU owner = nullptr;
        int position = 0;
        if (!menu || !FindMenuCommand(menu, VisuKindCommand(k), &owner, &position)) continue;
        kind = k;
        break;
    }
    if (menu) DestroyMenu(menu);
    return kind >= 0 ? kind : slotOne;
}

VisuDisplay* CreateVisualisationWindow(bool output, const VisuSettings* settings, int32_t kind) {
    DeleteClosedWindows();
    VisualisationFeed& feed = output ? OutputFeed() : InputFeed();
    std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    if (static_cast<int32_t>(list.size()) >= kMaxSlots[output ? 1 : 0]) return nullptr;
    VisuSettings s;
    if (settings) {
        s = *settings;
    } else {
        if (kind < 0) kind = PickDefaultKind(output);
        if (!InitVisuSettings(&s, kind, (list.empty() ? 0x1u : 0u) | (output ? 0x4u : 0x2u))) return nullptr;
    }
    ClampVisuSettings(&s);
    auto* d = new VisuDisplay(&feed, s, 44100);
    if (!d->CreateAnalyzer()) {
        delete d;
        return nullptr;
    }
    list.push_back(d);
    NumberWindows(list);
    if (!d->OpenWindow(true)) {
        list.pop_back();
        delete d;
        NumberWindows(list);
        return nullptr;
    }
    return d;
}

int32_t OpenVisualisations(bool output, bool openDefault, const VisuSettings* slots, int32_t slotCount) {
    VisualisationFeed& feed = output ? OutputFeed() : InputFeed();
    if (!feed.HasRing()) {
        // Two seconds of the project heard (44.1 kHz when none).
        const int32_t rate = GetVisuWindowHooks().projectRate ? GetVisuWindowHooks().projectRate() : 0;
        feed.Allocate((rate > 0 ? rate : 44100) * 2, 2);
    }
    const int32_t limit = std::min(slotCount, kMaxSlots[output ? 1 : 0]);
    for (int32_t i = 0; slots && i < limit; ++i) {
        if (!(slots[i].flags & 0x1) || slots[i].type < 0) continue;
        CreateVisualisationWindow(output, &slots[i], slots[i].type);
    }
    std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    if (list.empty() && openDefault) CreateVisualisationWindow(output, nullptr, -1);
    if (!list.empty() && list[0]->dialog) {
        list[0]->activated = plat::os::GetTickCount() | 1u;
        InvalidateRect(list[0]->dialog->Handle(), nullptr, false);
    }
    if (output) OutputWindowsChanged();
    return static_cast<int32_t>(list.size());
}

void CloseVisualisations(bool output) {
    std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    while (!list.empty()) {
        VisuDisplay* d = list.back();
        d->closing = true;
        if (d->dialog && d->dialog->Handle()) d->dialog->DestroyWindow();
        else RemoveVisualisationWindow(d);
    }
    DeleteClosedWindows();
    if (output) OutputWindowsChanged();
}

void RemoveVisualisationWindow(VisuDisplay* d) {
    std::vector<VisuDisplay*>& list = List(d->feed);
    auto it = std::find(list.begin(), list.end(), d);
    if (it == list.end()) return;
    list.erase(it);
    d->DetachAnalyzer();
    g_closed.push_back(d);
    if (list.empty()) d->feed->FreeRing();
    NumberWindows(list);
}

VisuDisplay* FindVisualisationWindow(HWND window) {
    if (!window) return nullptr;
    for (auto& list : g_windows)
        for (VisuDisplay* d : list)
            if (d->dialog && d->dialog->Handle() == window) return d;
    return nullptr;
}

bool HasVisualisationWindow(int32_t which) {
    if (which == 1) return !VisualisationWindows(true).empty();
    if (which == 2) return !VisualisationWindows(false).empty();
    VisuDisplay* n = GetNewestVisualisation();
    return n != nullptr;
}

VisuDisplay* GetNewestVisualisation() {
    VisuDisplay* best = nullptr;
    for (int f = 0; f < 2; ++f)
        for (VisuDisplay* d : g_windows[f])
            if (!best || static_cast<int32_t>(d->activated - best->activated) > 0) best = d;
    return best;
}

VisuDisplay* OpenNewFeedVisualisation() {
    if (VisuDisplay* n = GetNewestVisualisation()) return n->OpenCopy();
    return CreateVisualisationWindow(true, nullptr, -1);
}

bool KeepWindowOnDesktop(HWND window, int32_t rect[4]) {
    const RECT desk{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int32_t w = rect[2] - rect[0], h = rect[3] - rect[1];
    int32_t x = rect[0], y = rect[1];
    if (rect[2] < desk.left + 20) x = desk.left;
    else if (rect[0] > desk.right - 20) x = desk.right - w;
    if (rect[3] < desk.top + 20) y = desk.top;
    else if (rect[1] > desk.bottom - 20) y = desk.bottom - h;
    if (x == rect[0] && y == rect[1]) return false;
    rect[0] = x, rect[1] = y, rect[2] = x + w, rect[3] = y + h;
    if (window) SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void VisuDisplay::ChangeKind(int32_t kind) {
    VisuDisplay* d = this;
    if (d->settings.type == kind) return;
    VisuSettings s = d->settings;
    if (!InitVisuSettings(&s, kind, d->feed == &OutputFeed() ? 0x4u : 0x2u)) return;
    // The window keeps its place and takes the size the new kind keeps, on the desktop.
    int32_t w = s.window[2] - s.window[0], h = s.window[3] - s.window[1];
    if (w <= 0 || h <= 0) w = d->settings.window[2] - d->settings.window[0], h = d->settings.window[3] - d->settings.window[1];
    s.window[0] = d->settings.window[0], s.window[1] = d->settings.window[1];
    s.window[2] = s.window[0] + w, s.window[3] = s.window[1] + h;
    if (kind == 2 && s.peakMax < 0) s.peakMax = 0;
    d->settings = s;
    d->CreateAnalyzer();
    if (d->dialog) d->dialog->MarkSliderRangesStale();
    if (d->dialog && d->dialog->Handle()) {
        const HWND wnd = d->dialog->Handle();
        RECT now{};
        if (GetWindowRect(wnd, &now)) {
            // Where the window stands now (it may have been moved since it was stored).
            d->settings.window[0] = now.left, d->settings.window[1] = now.top;
            d->settings.window[2] = now.left + w, d->settings.window[3] = now.top + h;
        }
        int32_t* r = d->settings.window;
        if (!KeepWindowOnDesktop(wnd, r)) SetWindowPos(wnd, nullptr, r[0], r[1], w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowText(wnd, d->Caption().c_str());
        InvalidateRect(wnd, nullptr, false);
    }
    d->PostNotify(1171);
}

void ResetVisualisations(bool full, bool newestOnly, bool skipSpectrograms, bool resetZoom) {
    VisuDisplay* n = GetNewestVisualisation();
    if (!n) return;
    for (VisuDisplay* d : List(n->feed)) {
        if (newestOnly && d != n) continue;
        if (skipSpectrograms && d->settings.type == 4) continue;
        d->ResetDisplay(full, resetZoom);
        d->Invalidate();
    }
}

void ResetInputVisualisations(bool full, bool newestOnly) {
    std::vector<VisuDisplay*>& list = VisualisationWindows(false);
    VisuDisplay* newest = nullptr;
    for (VisuDisplay* d : list)
        if (!newest || static_cast<int32_t>(d->activated - newest->activated) > 0) newest = d;
    for (VisuDisplay* d : list) {
        if (newestOnly && d != newest) continue;
        d->ResetDisplay(full);
        d->Invalidate();
    }
}

int32_t CountVisualisations(int32_t which, int32_t kind) {
    const bool output = which == 1;
    if (kind == -1) return (output ? OutputFeed() : InputFeed()).ReaderCount();
    int32_t n = 0;
    for (VisuDisplay* d : VisualisationWindows(output)) n += d->settings.type == kind;
    return n;
}

void ArrangeVisualisations(bool output) {
    std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    int32_t k = 0;
    for (VisuDisplay* d : list) {
        int32_t r[4];
        int32_t w = 400, h = 200;
        if (DefaultVisuWindowRect(r, d->settings.type, 0) && r[2] > r[0] && r[3] > r[1]) w = r[2] - r[0], h = r[3] - r[1];
        const int32_t x = 50 + 15 * k, y = 150 + 15 * k;
        d->settings.window[0] = x, d->settings.window[1] = y, d->settings.window[2] = x + w, d->settings.window[3] = y + h;
        if (d->dialog && d->dialog->Handle()) MoveWindow(d->dialog->Handle(), x, y, w, h, true);
        ++k;
    }
    if (!list.empty()) {
        VisuDisplay* first = list.front();
        first->activated = plat::os::GetTickCount() | 1u;
        if (first->dialog && first->dialog->Handle()) SetActiveWindow(first->dialog->Handle());
    }
}

void SaveVisualisationPlacements(bool output, VisuSettings* slots, int32_t slotCount) {
    for (VisuDisplay* d : VisualisationWindows(output)) {
        if (slots) d->StorePlacement(slots, slotCount);
        else d->GetPlacement();
    }
}

VisuDisplay* GetFirstVisualisationDialog(bool output) {
    std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    return list.empty() || list.front()->settings.type == 9 ? nullptr : list.front();
}

plat::win::HWND GetVisualisationNotifyDialog(int32_t which) {
    std::vector<VisuDisplay*>& list = VisualisationWindows(which == 1);
    return list.empty() ? nullptr : list.front()->closeNotify;
}

void SetVisualisationNotifyDialog(plat::win::HWND dialog, int32_t which) {
    for (VisuDisplay* d : VisualisationWindows(which == 1)) {
        d->closeNotify = dialog;
        d->closeMessage = kVisuClosedNotification;
    }
}

plat::win::HWND OpenEffectVisualisation(plat::win::HWND effectDialog, int32_t kind, bool show, int32_t sampleRate) {
    VisualisationFeed& feed = OutputFeed();
    const int32_t rate = sampleRate > 0 ? sampleRate : 44100;
    if (!feed.HasRing()) feed.Allocate(rate * 2, 2);
    VisuSettings s;
    if (!InitVisuSettings(&s, kind, 0x4u)) return nullptr;
    VisuDisplay* d = CreateVisualisationWindow(true, &s, kind);
    if (!d || !d->dialog || !d->dialog->Handle()) return nullptr;
    d->sampleRate = rate;
    d->closeNotify = effectDialog;
    d->closeMessage = kVisuClosedNotification;
    if (!show) ShowWindow(d->dialog->Handle(), SW_HIDE);
    InvalidateRect(d->dialog->Handle(), nullptr, false);
    return d->dialog->Handle();
}

VisuDisplay* OpenRecordTuner(int32_t sampleRate, plat::win::HWND recordDialog) {
    VisualisationFeed& feed = InputFeed();
    const int32_t rate = sampleRate > 0 ? sampleRate : 44100;
    if (!feed.HasRing()) feed.Allocate(rate * 2, 2);
    VisuSettings s;
    if (!InitVisuSettings(&s, 9, feed.ReaderCount() > 0 ? 0x2u : 0x1u)) return nullptr;
    VisuDisplay* d = CreateVisualisationWindow(false, &s, 9);
    if (!d) return nullptr;
    d->sampleRate = rate;
    if (recordDialog) {
        d->closeNotify = recordDialog;
        d->closeMessage = kVisuClosedNotification;
    }
    d->Invalidate();
    return d;
}

void CloseRecordTuners() {
    std::vector<VisuDisplay*> tuners;
    for (VisuDisplay* d : VisualisationWindows(false))
        if (d->settings.type == 9) tuners.push_back(d);
    for (VisuDisplay* d : tuners) {
        d->closing = true;
        if (d->dialog && d->dialog->Handle()) d->dialog->DestroyWindow();
        else RemoveVisualisationWindow(d);
    }
    DeleteClosedWindows();
}

bool VisualisationKeyDown(uint32_t key, int32_t, uint32_t) {
    VisuDisplay* n = GetNewestVisualisation();
    return n && n->OnZoomKey(key);
}

void FreeVisualisationFeeds() {
    OutputFeed().FreeRing();
    InputFeed().FreeRing();
}

void RequestVisualisationReset(bool full) { g_resetRequest = full ? 2 : 1; }

void RedrawCurrentVisualisation() {
    VisuDisplay* n = GetNewestVisualisation();
    if (n) n->Invalidate();
}

void RefreshVisualisations(bool output, VisuSettings* slots, int32_t slotCount) {
    std::vector<VisuDisplay*>& list = VisualisationWindows(output);
    for (int32_t i = 0; i < slotCount; ++i) {
        if (i < static_cast<int32_t>(list.size())) {
            VisuDisplay* d = list[static_cast<size_t>(i)];
            d->GetPlacement();
            slots[i] = d->settings;
            slots[i].flags |= 0x1;
        } else {
            slots[i].flags &= ~0x1u;
        }
    }
}
