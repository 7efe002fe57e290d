// The real-time spectral editors' painters over the spectral graph's model.
#include "DSP/spectral/SpectralGraphPainters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/SpectralGraph.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"

namespace pg = plat::gfx;

// The graph functions work on global settings, so a model borrows them: this record keeps the
// values to put back and holds the lock meanwhile. The lock is the first member, so it is taken
// before anything is copied and released last. It is recursive, so the same thread may take it
// again while a model exists.
struct EditorGraphModel::Saved {
    std::unique_lock<std::recursive_mutex> lock{FftFilterLock()};
    FftFilterSettings settings;
    OfflineGraphFrame frame;
    OfflineGraphScale scale;
    int32_t graphSize = 0;
    float spectrumMin = 0, spectrumMax = 0, levelScale = 1;
};

namespace {

SpectralEditorState* PainterState(DSPA_Engine* e) {
    // An empty editor slot and an editor of another kind both give null here, and the callers
    // treat the two alike.
    return e ? dynamic_cast<SpectralEditorState*>(e->Editor(kSlotSpectralEditor)) : nullptr;
}

float ViewParam(DSPA_Engine* e, int32_t id) { return GetEditorModeParameter(e->Link(), id); }

}  // namespace

EditorGraphModel::EditorGraphModel(DSPA_Engine* engine) : saved_(new Saved) {
    FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    OfflineGraphScale& sc = GetOfflineGraphScale();
    FftFilterCurves& c = GetFftFilterCurves();
    // Everything is saved before the first early return. The destructor runs for a model that is
    // not ok too, and would otherwise put default values into the globals.
    saved_->settings = st, saved_->frame = f, saved_->scale = sc;
    saved_->graphSize = c.graphSize, saved_->spectrumMin = c.spectrumMin, saved_->spectrumMax = c.spectrumMax;
    saved_->levelScale = c.levelScale;
    SpectralEditorState* s = PainterState(engine);
    // Without an editor, or with a rectangle of no width or height, ok_ is not set. Callers must
    // test ok() before using the frame or scale, which then still hold the globals' former values.
    if (!s || s->right <= s->left || s->bottom <= s->top) return;
    // The view: axis modes, zoom and scroll from the effect's parameters, the rest
    // from the engine's settings record.
    st.Freq_lin_vs_log = static_cast<int32_t>(ViewParam(engine, 22)) == 1 ? 1 : 2;
    // Anything but 1 becomes 2, so the plotters see one of two values whatever the parameter
    // holds.
    st.dB_lin_vs_log = static_cast<int32_t>(ViewParam(engine, 23)) == 1 ? 1 : 2;
    st.Drawmode = static_cast<int32_t>(ViewParam(engine, 20)) == 2 ? 2 : 1;
    // The limit is applied before the value is narrowed to 16 bits; a large parameter would
    // otherwise wrap around.
    st.Zoomx = static_cast<int16_t>(std::clamp(static_cast<int32_t>(ViewParam(engine, 19)), 0, 1000));
    st.Scrollx = std::clamp(ViewParam(engine, 16), 0.0f, 1000.0f);
    // Without the settings record these fields keep what the global settings held before.
    if (const auto* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings)) {
        st.Notes_vs_kHz = p->Notes_vs_kHz == 2 ? 2 : 1;
        st.Gitter = p->Gitter, st.Number_Figures = p->Number_Figures, st.Edit_Mode = p->Edit_Mode, st.Mode = p->Mode;
        st.Max_Range = p->Max_Range, st.Min_Range = p->Min_Range, st.Zoomy_Filter = p->Zoomy_Filter;
        st.Zoomy = p->Zoomy, st.Threshold = p->Threshold;
    }
    // A level range that is empty or reversed, such as -20 to -20, would leave the axis no height
    // to divide, so it is replaced by -150 to 32.
    if (st.Max_Range <= st.Min_Range) st.Max_Range = 32, st.Min_Range = -150;
    f.left = s->left, f.top = s->top, f.right = s->right, f.bottom = s->bottom;
    // Three colour sets for the input, output and filter curves: the plain ones, those of the
    // start and those of the end. DrawFilterGraph picks one of them by Mode.
    const SpectralGraphColours& k = s->colours;
    f.background = PlainColour(k.background), f.second = PlainColour(k.spare), f.filter = PlainColour(k.filter);
    f.spectrum = PlainColour(k.input), f.match = PlainColour(k.output);
    f.startFilter = PlainColour(k.filter2), f.startMatch = PlainColour(k.output2), f.startSpectrum = PlainColour(k.input2);
    f.endFilter = PlainColour(k.filter3), f.endMatch = PlainColour(k.output3), f.endSpectrum = PlainColour(k.input3);
    f.axis = PlainColour(k.grid);
    f.hzDivisions = s->freqDivisions, f.noteDivisions = s->noteDivisions;
    f.levelDivisions = s->levelDivisions, f.filterDivisions = s->filterDivisions;
    f.noLabels = s->frameSwitches[0], f.noTopMargin = s->frameSwitches[1], f.noBottomMargin = s->frameSwitches[2];
    f.noLeftMargin = s->frameSwitches[3], f.noRightMargin = s->frameSwitches[4], f.insideLabels = s->frameSwitches[5];
    // The lower limit leaves at least two bins in the half spectrum, so the divisions by the size
    // and its logarithm stay defined.
    c.graphSize = std::max(s->binCount, 4);
    c.spectrumMin = s->spectrumMin, c.spectrumMax = s->spectrumMax, c.levelScale = s->headroom;
    sc.sampleRate = s->sampleRate > 0 ? s->sampleRate : 44100;
    sc.zoomExponent = 0;
    sc.engineView = true;
    // These two calls take no arguments and work on the globals, so they come after the settings,
    // frame and curve sizes are filled in. A later change to the frame or zoom needs
    // UpdateOfflineGraphScale again.
    UpdateOfflineGraphScale();
    PlaceFilterZeroLine();
    ok_ = true;
}

EditorGraphModel::~EditorGraphModel() {
    // The values go back while the lock is still held: saved_ is destroyed after this body, and
    // the lock with it. Another thread waiting for the lock therefore never sees the borrowed
    // view.
    GetFftFilterSettings() = saved_->settings;
    GetOfflineGraphFrame() = saved_->frame;
    GetOfflineGraphScale() = saved_->scale;
    FftFilterCurves& c = GetFftFilterCurves();
    c.graphSize = saved_->graphSize, c.spectrumMin = saved_->spectrumMin, c.spectrumMax = saved_->spectrumMax;
    c.levelScale = saved_->levelScale;
}

namespace {

void PainterFill(pg::DC* dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c) {
    // The right and bottom edges are not filled, and an empty or reversed rectangle draws nothing.
    // Callers can thus pass bands of zero width when a margin is dropped.
    if (r > l && b > t) dc->FillSolidRect(l, t, r - l, b - t, c);
}

// A repaint of the columns fromX..toX clears their share of the label bands above and
// below the plot too: labels are drawn on a fresh background, not over themselves.
void ClearStrip(pg::DC* dc, const OfflineGraphFrame& f, int32_t fromX, int32_t toX, int32_t mt, int32_t mb,
                pg::COLORREF margin) {
    // toX is the last column to repaint, so the fills end at toX + 1.
    PainterFill(dc, fromX, f.top - mt, toX + 1, f.top, margin);
    PainterFill(dc, fromX, f.bottom + 1, toX + 1, f.bottom + mb + 1, margin);
    PainterFill(dc, fromX, f.top, toX + 1, f.bottom + 1, f.background);
}

void PainterLine(pg::DC* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

void PainterText(pg::DC* dc, int32_t x, int32_t y, const char* text) {
    dc->TextOut(x, y, text, static_cast<int>(std::strlen(text)));
}

// A curve of H + 1 values (what the plotters read) from an array of at least
// `have` values; the last value repeats past its end.
std::vector<float> CurveCopy(const float* values, int32_t have, int32_t h) {
    std::vector<float> out;
    // An empty result means "no curve", and the painters test for it before they plot.
    if (!values || have <= 0) return out;
    // Example: 3 values a, b, c with h 4 give a, b, c, c, c. A spectrum of h values gets its last
    // one repeated once, so index h can be read.
    out.assign(values, values + std::min(have, h + 1));
    out.resize(static_cast<size_t>(h + 1), out.back());
    return out;
}

// Which curves show, by Number_Figures and Edit_Mode: analysis, match, filter.
void PainterCurves(int32_t figures, int32_t editMode, bool* analysis, bool* match, bool* filter) {
    *analysis = *match = *filter = false;
    // Edit_Mode 1 comes before the number of figures: it shows the analysis alone, even with three
    // figures set.
    if (editMode == 1) {
        *analysis = true;
    } else if (figures <= 1) {
        (editMode == 2 ? *filter : *match) = true;
    } else if (figures == 2) {
        // With two figures the match curve is shown in either case; Edit_Mode 2 pairs it with the
        // filter, any other value with the analysis.
        if (editMode == 2) *match = *filter = true;
        else *analysis = *match = true;
    } else {
        *analysis = *match = *filter = true;
    }
}

// A slot outside the table counts as an empty one, so UsePen makes a pen for it.
pg::HPEN SlotPen(SpectralEditorState* s, int32_t slot) { return slot >= 0 && slot < 19 ? s->pens[slot] : nullptr; }

// Selects a pen of the table (a pen of `colour` made for the paint when the slot is
// empty) and keeps the first displaced pen.
void UsePen(pg::DC* dc, SpectralEditorState* s, int32_t slot, pg::COLORREF colour, pg::HPEN* displaced,
            std::vector<pg::HPEN>* made) {
    pg::HPEN pen = SlotPen(s, slot);
    if (!pen) {
        // The table's pens stay with the editor, while a pen made here belongs to the paint. It is
        // listed in `made` so that the painter can delete it at the end, after it has been taken
        // out of the context.
        pen = pg::CreatePen(pg::PS_SOLID, 1, colour);
        made->push_back(pen);
    }
    pg::HPEN old = dc->SelectObject(pen);
    // Later calls displace pens this paint selected itself. Only the first displaced pen is the
    // context's own, which has to be selected again at the end.
    if (!*displaced) *displaced = old;
}

// The off-screen picture of one paint: the graph rectangle moved into the bitmap
// by the margins, the target's picture copied in first for a partial redraw.
struct PaintBitmap {
    // The surface must stay declared before the context: members are constructed in this order,
    // and the context is built on the surface's address.
    pg::Surface surface;
    pg::DC dc;
    int32_t width, height, marginLeft, marginTop;
    PaintBitmap(int32_t w, int32_t h, int32_t ml, int32_t mt)
        : surface(w, h, pg::RGB(0, 0, 0)),
          dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, w, h})),
          width(w),
          height(h),
          marginLeft(ml),
          marginTop(mt) {}
};

// A paint's set-up after the background: the state's font on a transparent background,
// the frame's draw count, the grid pen and the offline scale brought up to date.
void BeginGraphPaint(pg::DC* dc, SpectralEditorState* s, OfflineGraphFrame& f, int32_t repeat, pg::HPEN* displaced,
                     std::vector<pg::HPEN>* made) {
    // Without a font of its own the editor draws in the one the context already has.
    if (s->font) dc->SelectObject(s->font);
    dc->SetBkMode(pg::TRANSPARENT);
    f.drawCount = repeat < 2 ? 0 : 100;
    UsePen(dc, s, kSpPenGrid, f.axis, displaced, made);
    // The frame has been moved into the bitmap since the model was made, and the zoom may have
    // been changed, so positions from the earlier scale would no longer fit.
    UpdateOfflineGraphScale();
}

// Moves the frame into the bitmap's coordinates (the margins at its top left) and the
// repainted columns with it; a partial repaint starts from the target's picture and
// is clipped to its columns. Answers the frame as it was, to be put back after.
OfflineGraphFrame EnterPaintBitmap(OfflineGraphFrame& f, PaintBitmap& bm, pg::DC* target, bool partial, bool layer,
                                   int32_t* fromX, int32_t* toX) {
    // The caller must write this copy back into the global frame before it draws on the target
    // again.
    const OfflineGraphFrame kept = f;
    const int32_t ml = bm.marginLeft, mt = bm.marginTop;
    // Example: with f.left 100, f.right 500 and a left margin of 37, dx is -63. The frame then
    // runs from 37 to 437, and a fromX of 200 becomes 137.
    const int32_t dx = ml - f.left, dy = mt - f.top;
    f.left = static_cast<int16_t>(ml), f.top = static_cast<int16_t>(mt);
    f.right = static_cast<int16_t>(f.right + dx), f.bottom = static_cast<int16_t>(f.bottom + dy);
    *fromX += dx, *toX += dx;
    // A layer draws over the picture the target already holds.
    if (partial || layer) bm.dc.BitBlt(0, 0, bm.width, bm.height, target, kept.left - ml, kept.top - mt, pg::SRCCOPY);
    // What lies outside the columns keeps the picture just copied from the target, so copying the
    // whole bitmap back leaves those parts as they were.
    if (partial) bm.dc.IntersectClipRect(*fromX, 0, *toX + 1, bm.height);
    return kept;
}

// The margins of a painter: none for a layer or while the frame's no-labels or
// inside-labels switch is set, else each one unless its own switch drops it.
void GraphMargins(const OfflineGraphFrame& f, bool layer, int32_t* ml, int32_t* mt, int32_t* mr, int32_t* mb) {
    // The margins come in holding the painter's full sizes, and this function can only set them to
    // 0. Inside labels need no band outside the plot, and a layer must not cover what is around
    // it.
    if (layer || f.noLabels || f.insideLabels) {
        *ml = *mt = *mr = *mb = 0;
        return;
    }
    if (f.noLeftMargin) *ml = 0;
    if (f.noTopMargin) *mt = 0;
    if (f.noRightMargin) *mr = 0;
    if (f.noBottomMargin) *mb = 0;
}

// A layer's caption in `colour` at (x, y); the text colour comes back after it.
void LayerCaption(pg::DC* dc, int32_t x, int32_t y, const char* text, pg::COLORREF colour) {
    const pg::COLORREF kept = dc->SetTextColor(colour);
    PainterText(dc, x, y, text);
    dc->SetTextColor(kept);
}

// The text colour of the dark scheme's labels.
constexpr pg::COLORREF kDarkLabel = pg::RGB(165, 184, 217);

// One lock per graph kind, so a filter graph being painted does not make a spectrum graph drop its
// paint. A local static is constructed once, on first use, even when two threads arrive together.
std::mutex& FilterGraphMutex() {
    static std::mutex m;
    return m;
}
std::mutex& SpectrumGraphMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

bool DrawFilterGraph(DSPA_Engine* engine, int32_t fromX, int32_t toX, pg::DC* target, int32_t fftSize, float ignored,
                     int32_t repeat, const float* spectrum, const float* match, int32_t flags, bool layer,
                     CBK_PointField* field, PointFieldClamp clamp, plat::win::HWND dialog) {
    (void)fftSize, (void)ignored;
    if (!target || !engine) return false;
    // A paint that finds another one of this graph running is dropped at once and answers false.
    // The graph lock is taken before the model takes the filter lock; that order has to stay the
    // same in both painters.
    std::unique_lock<std::mutex> lock(FilterGraphMutex(), std::try_to_lock);
    if (!lock.owns_lock()) return false;
    SpectralEditorState* s = PainterState(engine);
    // From here to the return the global settings describe this editor. On every way out the
    // model's destructor puts the former values back.
    EditorGraphModel model(engine);
    if (!s || !model.ok()) return false;
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    const FftFilterSettings& st = GetFftFilterSettings();
    int32_t ml = 37, mt = 20, mr = 32, mb = 20;
    GraphMargins(f, layer, &ml, &mt, &mr, &mb);
    // Columns outside the graph are cut to its edges. The repaint is partial as soon as either end
    // lies inside: with a frame from 100 to 500, columns 50 to 600 are a full repaint and 200 to
    // 600 a partial one.
    fromX = std::clamp<int32_t>(fromX, f.left, f.right), toX = std::clamp<int32_t>(toX, f.left, f.right);
    const bool partial = fromX != f.left || toX != f.right;
    PaintBitmap bm(f.right - f.left + ml + mr, f.bottom - f.top + mt + mb, ml, mt);
    pg::DC* dc = &bm.dc;
    // Until the frame is put back, f, fromX and toX are in the bitmap's coordinates, with the
    // plot's corner at (ml, mt).
    const OfflineGraphFrame kept = EnterPaintBitmap(f, bm, target, partial, layer, &fromX, &toX);
    const bool dark = (flags & kGraphDarkScheme) != 0;
    const pg::COLORREF margin = dark ? pg::RGB(6, 7, 12) : PlainColour(ProgramLightGrey());
    if (layer) {
        // The copied picture stays: nothing is cleared.
    } else if (!partial) {
        // Four bands around the plot, then the plot itself. A dropped margin makes its band empty
        // or a thin line at the edge, which the plot's own fill then covers where the two overlap.
        PainterFill(dc, f.left - ml, f.top - mt, f.right + mr, f.top, margin);
        PainterFill(dc, f.left - ml, f.bottom + 1, f.right + mr, f.bottom + mb + 1, margin);
        PainterFill(dc, f.left - ml, f.top - mt, f.left, f.bottom + mb, margin);
        PainterFill(dc, f.right, f.top - mt, f.right + mr + 1, f.bottom + mb, margin);
        PainterFill(dc, f.left, f.top, f.right + 1, f.bottom + 1, f.background);
    } else {
        ClearStrip(dc, f, fromX, toX, mt, mb, margin);
    }
    pg::HPEN displaced = nullptr;
    std::vector<pg::HPEN> made;
    BeginGraphPaint(dc, s, f, repeat, &displaced, &made);
    // The curves of set 1 (the caller's spectra replace the analysis and the output).
    const int32_t h = GetFftFilterCurves().graphSize / 2;
    DSPA_ParamLink* link = engine->Link();
    // A spectrum passed by the caller is read for h values, so it must hold at least half the
    // graph size.
    const float* analysis = spectrum ? spectrum : GetFilterEditorBuffer(link, 13, 0);
    const float* output = match ? match : (s->values.empty() ? nullptr : s->values.data());
    const int32_t outputCount = match ? h : static_cast<int32_t>(s->values.size());
    // The buffer is asked for by its size in bytes: a curve of 1024 values is 4096 bytes.
    const float* filter = GetFilterEditorBuffer(link, 10, s->curveLength * static_cast<int32_t>(sizeof(float)));
    const std::vector<float> a = CurveCopy(analysis, h, h), o = CurveCopy(output, outputCount, h);
    const std::vector<float> g = CurveCopy(filter, s->curveLength, h);
    // The fourth curve: the vocoder's dynamic filter, in the static set while its
    // editor is open.
    std::vector<float> dynamic;
    if (st.Mode == 1 && engine->StateWord(kStVocoderEditor) != 0) {
        // The lock is held just for the copy; the drawing below works on `dynamic` and does not
        // hold up whoever updates the filter.
        std::lock_guard<std::mutex> hold(s->dynamicFilterLock);
        dynamic = CurveCopy(s->dynamicFilter.data(), static_cast<int32_t>(s->dynamicFilter.size()), h);
    }
    // Modes 1, 2 and 3 select sets 0, 1 and 2. Any other mode uses the first set, which keeps the
    // index inside the tables below.
    const int32_t set = st.Mode >= 1 && st.Mode <= 3 ? st.Mode - 1 : 0;
    const int32_t inputPen[3] = {kSpPenInput, kSpPenInput2, kSpPenInput3};
    const int32_t outputPen[3] = {kSpPenOutput, kSpPenOutput2, kSpPenOutput3};
    const int32_t filterPen[3] = {kSpPenFilter, kSpPenFilter2, kSpPenFilter3};
    const pg::COLORREF inputC[3] = {f.spectrum, f.startSpectrum, f.endSpectrum};
    const pg::COLORREF outputC[3] = {f.match, f.startMatch, f.endMatch};
    const pg::COLORREF filterC[3] = {f.filter, f.startFilter, f.endFilter};
    const int32_t axisFlags = dark ? kAxisDarkScheme : 0;
    // The grid is drawn first and the curves over it, so the last one drawn lies on top. With a
    // repeat of 0 the background appears without axes or curves.
    for (int32_t r = 0; r < repeat; ++r) {
        // The previous round ends with a curve's pen selected, so the grid pen has to be chosen
        // again each time.
        UsePen(dc, s, kSpPenGrid, f.axis, &displaced, &made);
        if (dark) dc->SetTextColor(kDarkLabel);
        DrawFrequencyAxis(dc, fromX, toX, axisFlags);
        DrawLevelAxes(dc, fromX, toX, axisFlags);
        bool showA, showM, showF;
        PainterCurves(st.Number_Figures, st.Edit_Mode, &showA, &showM, &showF);
        if (showA && !a.empty()) {
            // The pen slot and the substitute colour use the same index, so a curve has its set's
            // colour even if its pen is absent from the table.
            UsePen(dc, s, inputPen[set], inputC[set], &displaced, &made);
            PlotSpectrumCurve(dc, a.data(), fromX, toX);
        }
        if (showM && !o.empty()) {
            UsePen(dc, s, outputPen[set], outputC[set], &displaced, &made);
            PlotSpectrumCurve(dc, o.data(), fromX, toX);
        }
        if (showF && !g.empty()) {
            UsePen(dc, s, filterPen[set], filterC[set], &displaced, &made);
            PlotGainCurve(dc, g.data(), fromX, toX);
        }
        if (showF && !dynamic.empty()) {
            UsePen(dc, s, kSpPenDynamicFilter, PlainColour(s->colours.dynamicFilter), &displaced, &made);
            PlotGainCurve(dc, dynamic.data(), fromX, toX);
        }
    }
    if (layer) {
        // The captions of a layer, in the colours of their curves.
        UsePen(dc, s, kSpPenGrid, f.axis, &displaced, &made);
        LayerCaption(dc, f.right - 38, f.top, "In", f.spectrum);
        LayerCaption(dc, f.right - 18, f.top, "Out", f.match);
        const char* caption = "F i l t e r";
        // The text is placed by its top edge, so its height is taken off for it to end at the
        // plot's bottom.
        LayerCaption(dc, f.left + 8, f.bottom - dc->GetTextExtent(caption).cy, caption, f.filter);
    }
    // The context's own pen goes back first, as a pen must not be deleted while it is selected.
    if (displaced) dc->SelectObject(displaced);
    for (pg::HPEN p : made) pg::DeleteObject(p);
    // The frame returns to the target's coordinates before the copy, which uses it for the
    // position: f.left 100 with a margin of 37 puts the bitmap at column 63.
    f = kept;
    target->BitBlt(f.left - ml, f.top - mt, bm.width, bm.height, dc, 0, 0, pg::SRCCOPY);
    // The handles over the graph go back inside their range.
    if (field && clamp) clamp(engine, field);
    // A drawing made outside the dialog's paint has the whole dialog painted again
    // and its values refreshed; inside that paint both are done already.
    if (dialog && s->paintingWindow != static_cast<void*>(dialog)) {
        // Invalidating from within the dialog's own paint would ask for another paint each time
        // and the dialog would never come to rest; the test above prevents that.
        plat::win::InvalidateRect(dialog, nullptr, true);
        RefreshEditorValues(engine, dialog);
    }
    return true;
}

void RefreshEditorValues(DSPA_Engine* engine, plat::win::HWND dialog) {
    SpectralEditorState* s = engine ? PainterState(engine) : nullptr;
    // The callback is optional, and a call without an editor, a callback or a dialog does nothing.
    if (s && s->refreshValues && dialog) s->refreshValues(dialog);
}

// ---------------------------------------------------------------- spectrum graph

void DrawKilohertzAxis(pg::DC* dc, int32_t flags) {
    if (!dc) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& sc = GetOfflineGraphScale();
    const int32_t count = st.Notes_vs_kHz == 2 ? f.noteDivisions : f.hzDivisions;
    // While the axis is set to notes, nothing is drawn here.
    if (st.Notes_vs_kHz == 2 || count <= 0) return;
    const int32_t n = std::max(GetFftFilterCurves().graphSize, 2);
    const float w = static_cast<float>(f.right - f.left), step = w / count;
    const bool filterLayout = false;
    for (int32_t g = 0; g <= count; ++g) {
        const float gx = f.left + g * step;
        // A bin becomes a frequency as bin x rate / size: bin 1024 at 44100 Hz and size 4096 is
        // 11025 Hz, shown as 11.0. Frequencies under 1000 Hz get two decimals, so 500 Hz is shown
        // as 0.50.
        const float hz = OfflineXToBin(gx) * sc.sampleRate / n;
        // The last line is set to the frame's edge itself, so rounding cannot leave it a pixel
        // beside the border.
        const int32_t x = g == count ? f.right : static_cast<int32_t>(std::floor(gx + 0.5f));
        bool line = st.Gitter == 2;
        // Flag 1 leaves out the line at the left edge, flag 4 those at both edges. The labels are
        // drawn in any case.
        if (flags & 1) line = line && g != 0;
        else if (flags & 4) line = line && g > 0 && g < count;
        if (line) PainterLine(dc, x, filterLayout ? f.top + 3 : f.top, x, f.bottom);
        char text[32];
        if (hz <= 0.0f) std::snprintf(text, sizeof text, "0");
        else std::snprintf(text, sizeof text, hz < 1000.0f ? "%#.2f" : "%#.1f", hz * 0.001f);
        // Half the left margin is used as the origin, which shifts a label to the left of its
        // line. With f.left 25 and a step of 100, label 2 starts at 12 + 200 + 5 = 217, while its
        // line is at 225.
        int32_t lx = g == 0 ? f.left - 5 : g == count ? static_cast<int32_t>(f.left / 2 + g * step)
                                                      : static_cast<int32_t>(f.left / 2 + g * step + 5);
        if (flags & 4) {
            // The last label gives way to the unit, moved left to keep it near the edge.
            if (g == count) std::snprintf(text, sizeof text, "kHz"), lx -= 10;
            else lx -= 1;
        }
        const int32_t y = (flags & 4) ? f.top - 12 : (flags & 2) ? f.top - 10 : f.top - 16;
        PainterText(dc, lx, y, text);
    }
}

void DrawSpectrumLevelAxis(pg::DC* dc, bool filterLayout) {
    if (!dc) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    OfflineGraphScale& sc = GetOfflineGraphScale();
    char text[32];
    if (!filterLayout) {
        const int32_t count = std::max(f.levelDivisions, 1);
        for (int32_t k = 0; k <= count; ++k) {
            const int32_t y = k == count ? f.bottom
                                         : static_cast<int32_t>(f.top + k * (f.bottom - f.top) / static_cast<float>(count) + 0.5f);
            if (st.Gitter == 2) PainterLine(dc, f.left, y, f.right, y);
            const float level = OfflineYToLevel(static_cast<float>(y));
            // Level 1000000 is the axis's 0 dB: 20 x 6 - 120 = 0, and level 1000 gives -60. The
            // lower limits keep the logarithm away from zero, and on the logarithmic axis hold the
            // label close to -120.
            const float v = 20.0f * std::log10(st.dB_lin_vs_log == 2 && level <= 1.0f ? 1.0001f : std::max(level, 1e-20f)) - 120.0f;
            // Near the top one decimal is shown. Lower values lose their fraction towards zero, so
            // -45.7 is written as -45.
            if (v > -10.0f) std::snprintf(text, sizeof text, "%#.1f", v);
            else std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
            // The label is moved left by its expected width, so that numbers end near the axis:
            // 3.0 starts 21 pixels before it, -50 starts 24 and -110 starts 30.
            int32_t d = v == 0.0f ? 22 : 23;
            if (v >= 0.0f) d -= 3;
            if (v < -100.0f) d += 6;
            // The first and last labels are placed differently from the others to sit better at
            // the plot's corners; the last is raised most, by 8 pixels.
            PainterText(dc, f.left - d - 1, k == 0 ? y - 2 : k == count ? y - 8 : y - 3, text);
        }
        return;
    }
    // The filter layout: the zero line always shows, a grid line meets the top edge.
    PlaceFilterZeroLine();
    const int32_t divisions = std::max(f.filterDivisions, 1);
    // Rounding to whole pixels keeps the lines evenly spaced: a height of 205 with 10 divisions
    // gives a step of 21.
    const float step = std::floor((f.bottom - f.top) / static_cast<float>(divisions) + 0.5f);
    // The zero line need not be in the middle, so more lines are tried on both sides than the plot
    // can normally need, and those outside are skipped below.
    for (int32_t j = -(divisions + 30); j <= divisions + 30; ++j) {
        const float y = sc.zeroLine + j * step;
        if (!(y > f.top && y < f.bottom + 5) && j != 0) continue;
        const int32_t yi = static_cast<int32_t>(y);
        if (j == 0) {
            PainterLine(dc, f.left, yi, f.right, yi);
            std::snprintf(text, sizeof text, "%.1f", 0.0);
        } else {
            const float v = (sc.zeroLine - y) / sc.pixelsPerDb;
            if (v > -10.0f && v < 10.0f) std::snprintf(text, sizeof text, "%.1f", v);
            else std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
            // Outside Edit_Mode 2 the labels remain and the grid lines are left out.
            if (st.Edit_Mode == 2) PainterLine(dc, f.left, yi, f.right, yi);
        }
        if (std::abs(j) <= divisions) PainterText(dc, f.left - 22, yi - 8, text);
    }
}

bool DrawGraphOutline(pg::DC* dc) {
    if (!dc) return false;
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    bool ok = dc->MoveToEx(f.left, f.top, nullptr);
    // The call stands before `&& ok` so that every side is still drawn after one has failed; the
    // answer is true only if all of them succeeded.
    ok = dc->LineTo(f.right, f.top) && ok;
    ok = dc->LineTo(f.right, f.bottom) && ok;
    ok = dc->LineTo(f.left, f.bottom) && ok;
    ok = dc->LineTo(f.left, f.top) && ok;
    return ok;
}

void PlotClampedSpectrum(pg::DC* dc, const float* levels, int32_t fromX, int32_t toX) {
    if (!dc || !levels) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& sc = GetOfflineGraphScale();
    const int32_t n = std::max(GetFftFilterCurves().graphSize, 2), h = n / 2;
    const float w = static_cast<float>(f.right - f.left);
    const int32_t first = std::max(static_cast<int32_t>(sc.startBin), 0);
    // A few bins past the visible end are included so that the curve reaches the right edge. The
    // limit is h itself, so `levels` must hold h + 1 values, as CurveCopy provides.
    const int32_t last = std::min(static_cast<int32_t>(sc.endBin) + 3, h);
    bool have = false;
    for (int32_t i = first, j = 0; i <= last; ++i, ++j) {
        float off;
        if (st.Freq_lin_vs_log == 1) {
            // Linear axis: the bins in view share the width evenly, so with 400 pixels for 100
            // bins the 25th after the start is at 100. The lower limit prevents a division by zero
            // when the view has no width in bins.
            off = w * j / std::max(sc.endBin - sc.startBin, 1e-6f);
            if (st.Drawmode == 1 && i >= sc.endBin) off = w;
        } else {
            // Logarithmic axis: bin 0 has no logarithm and is put at the left edge. With n 2048,
            // zoom 1 and scroll 0, bin 32 lies at half the width, since ln 32 / ln 1024 = 0.5.
            off = i == 0 ? 0.0f : sc.zoomFactor * (w / std::log(n * 0.5f) * std::log(static_cast<float>(i)) - sc.startPos);
        }
        if (st.Drawmode == 1) off = std::min(off, w);
        const int32_t x = static_cast<int32_t>(f.left + std::max(off, 0.0f));
        const int32_t y = static_cast<int32_t>(OfflineLevelToY(levels[i]));
        if (x < fromX || x > toX) {
            // Leaving the repainted columns breaks the line, so the next point inside starts a new
            // one instead of being joined to a point outside.
            have = false;
            continue;
        }
        if (have) dc->LineTo(x, y);
        else dc->MoveTo(x, y);
        have = true;
    }
}

bool DrawSpectrumGraph(DSPA_Engine* engine, int32_t fromX, int32_t toX, pg::DC* target, int32_t fftSize, float ignored,
                       int32_t repeat, const float* spectrum, const float* match, int32_t flags, bool layer) {
    (void)fftSize, (void)ignored;
    if (!target || !engine) return false;
    std::unique_lock<std::mutex> lock(SpectrumGraphMutex(), std::try_to_lock);
    if (!lock.owns_lock()) return false;
    SpectralEditorState* s = PainterState(engine);
    if (!s) return false;
    // The model also takes the filter lock, so a spectrum paint waits for a filter graph that is
    // being drawn on another thread, although their paint locks differ.
    EditorGraphModel model(engine);
    if (!model.ok()) return false;
    // The range selection sets the horizontal view: 1 the whole range, 2 the bass,
    // 3 the treble.
    const int32_t range = s->viewSelection;
    if (range >= 1 && range <= 3) {
        const int16_t zoom[3] = {1, 69, 26};
        const float scroll[3] = {1.0f, 4.0f, 1000.0f};
        // These settings are changed after the model computed its scale; BeginGraphPaint brings
        // the scale up to date before anything is plotted. The model's destructor undoes the
        // change in the settings, while the parameters set below keep it.
        GetFftFilterSettings().Zoomx = zoom[range - 1], GetFftFilterSettings().Scrollx = scroll[range - 1];
        // The FFT filter's zoom and scroll parameters follow the range.
        SetFilterEditorParameter(engine->Link(), 19, static_cast<float>(zoom[range - 1]), false);
        SetFilterEditorParameter(engine->Link(), 16, scroll[range - 1], false);
    }
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    const bool filterLayout = s->layoutKind == 1;
    int32_t ml = 25, mt = 20, mr = 10, mb = 5;
    // The frame's label and margin switches have no effect on this graph; only a layer drops the
    // margins.
    if (layer) ml = mt = mr = mb = 0;
    fromX = std::clamp<int32_t>(fromX, f.left, f.right), toX = std::clamp<int32_t>(toX, f.left, f.right);
    const bool partial = fromX != f.left || toX != f.right;
    // The right column and the bottom row belong to the plot, so the bitmap is one larger each
    // way. Without that, a layer, which has no margins, would lose its outer edges.
    PaintBitmap bm(f.right - f.left + ml + mr + 1, f.bottom - f.top + mt + mb + 1, ml, mt);
    pg::DC* dc = &bm.dc;
    const OfflineGraphFrame kept = EnterPaintBitmap(f, bm, target, partial, layer, &fromX, &toX);
    const bool dark = (flags & kGraphDarkScheme) != 0;
    const pg::COLORREF margin = dark ? pg::RGB(6, 7, 12) : PlainColour(ProgramLightGrey());
    if (layer) {
        // The copied picture stays: nothing is cleared.
    } else if (!partial) {
        PainterFill(dc, f.left - ml, f.top - mt, f.right + mr, f.top, margin);
        PainterFill(dc, f.left - ml, f.bottom + 1, f.right + mr, f.bottom + mb + 1, margin);
        PainterFill(dc, f.right, 0, f.right + mr + 1, f.bottom + mb + 1, margin);
        PainterFill(dc, f.left - ml, 0, f.left, f.bottom + mb, margin);
        // The filter layout has grid lines up to 5 pixels under the plot, so its background
        // reaches further down.
        PainterFill(dc, f.left, f.top, f.right + 1, filterLayout ? f.bottom + 6 : f.bottom + 1, f.background);
    } else {
        ClearStrip(dc, f, fromX, toX, mt, mb, margin);
    }
    pg::HPEN displaced = nullptr;
    std::vector<pg::HPEN> made;
    BeginGraphPaint(dc, s, f, repeat, &displaced, &made);
    const int32_t h = GetFftFilterCurves().graphSize / 2;
    DSPA_ParamLink* link = engine->Link();
    const float* analysis = spectrum ? spectrum : GetDenoiserBuffer(link, "Analysebuffer");
    const float* output = match ? match : (s->values.empty() ? nullptr : s->values.data());
    const std::vector<float> a = CurveCopy(analysis, h, h);
    const std::vector<float> o = CurveCopy(output, match ? h : static_cast<int32_t>(s->values.size()), h);
    const std::vector<float> t = CurveCopy(s->thresholds.data(), static_cast<int32_t>(s->thresholds.size()), h);
    for (int32_t r = 0; r < repeat; ++r) {
        UsePen(dc, s, kSpPenGrid, f.axis, &displaced, &made);
        if (dark) {
            dc->SetTextColor(kDarkLabel);
            DrawKilohertzAxis(dc, kGraphDarkScheme);
        }
        // These colours apply to the level labels; the frequency labels above are drawn before the
        // change.
        dc->SetTextColor(filterLayout ? pg::RGB(255, 0, 0) : dark ? kDarkLabel : pg::RGB(0, 0, 255));
        DrawSpectrumLevelAxis(dc, filterLayout);
        if (filterLayout) {
            const float* filter = GetFilterEditorBuffer(link, 10, s->curveLength * static_cast<int32_t>(sizeof(float)));
            const std::vector<float> g = CurveCopy(filter, s->curveLength, h);
            UsePen(dc, s, kSpPenFilter, f.filter, &displaced, &made);
            if (!g.empty()) PlotGainCurve(dc, g.data(), fromX, toX);
        } else {
            // The analysed and the output spectrum, then the threshold on the level
            // axis, each by its row of the figures table.
            const FftFilterSettings& st = GetFftFilterSettings();
            // The third switch, which stands for the filter in the other graph, controls the
            // threshold curve here.
            bool showA, showM, showF;
            PainterCurves(st.Number_Figures, st.Edit_Mode, &showA, &showM, &showF);
            if (showA && !a.empty()) {
                UsePen(dc, s, kSpPenInput, f.spectrum, &displaced, &made);
                PlotSpectrumCurve(dc, a.data(), fromX, toX);
            }
            if (showM && !o.empty()) {
                UsePen(dc, s, kSpPenOutput, f.match, &displaced, &made);
                PlotSpectrumCurve(dc, o.data(), fromX, toX);
            }
            if (showF && !t.empty()) {
                UsePen(dc, s, kSpPenFilter2, f.startFilter, &displaced, &made);
                // The thresholds are plotted on the same level axis as the two spectra, so the
                // curve can be compared with them directly.
                PlotClampedSpectrum(dc, t.data(), fromX, toX);
            }
        }
    }
    if (layer) {
        // A layer's outline and its two captions.
        UsePen(dc, s, kSpPenGrid, f.axis, &displaced, &made);
        DrawGraphOutline(dc);
        LayerCaption(dc, f.right - 38, f.top, "In", f.spectrum);
        LayerCaption(dc, f.right - 18, f.top, "Out", f.match);
    }
    if (displaced) dc->SelectObject(displaced);
    for (pg::HPEN p : made) pg::DeleteObject(p);
    // As in the filter graph, the frame must be back in the target's coordinates before the bitmap
    // is placed.
    f = kept;
    target->BitBlt(f.left - ml, f.top - mt, bm.width, bm.height, dc, 0, 0, pg::SRCCOPY);
    return true;
}

int32_t DrawEditorGraph(DSPA_Engine* engine, int32_t fromX, int32_t toX, pg::DC* target, int32_t fftSize, float ignored,
                        int32_t repeat, const float* spectrum, const float* match, CBK_PointField* field,
                        PointFieldClamp clamp, plat::win::HWND dialog) {
    const int32_t mode = SpectralEditorMode(engine);
    // Modes 1 and 3 show the filter graph, mode 2 the spectrum graph. Any other mode draws nothing
    // and answers 0, the same answer as a dropped paint. The handles, their clamp and the dialog
    // concern the filter graph alone.
    const int32_t kind = mode == 1 || mode == 3 ? 1 : mode == 2 ? 2 : 0;
    if (kind == 1)
        return DrawFilterGraph(engine, fromX, toX, target, fftSize, ignored, repeat, spectrum, match, kGraphDarkScheme,
                               false, field, clamp, dialog)
                   ? 1
                   : 0;
    if (kind == 2)
        return DrawSpectrumGraph(engine, fromX, toX, target, fftSize, ignored, repeat, spectrum, match, kGraphDarkScheme) ? 1 : 0;
    return kind;
}

// ---------------------------------------------------------------- mouse conversions

float EditorGraphXToBin(DSPA_Engine* engine, int32_t x) {
    // Each conversion builds its own model, so it uses the same view as a paint and gives the
    // globals back on return. The frame is not moved here, so positions are in the target's
    // coordinates.
    EditorGraphModel model(engine);
    if (!model.ok()) return 0.0f;
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    return OfflineXToBin(static_cast<float>(std::clamp<int32_t>(x, f.left, f.right)));
}

int32_t EditorGraphBinToX(DSPA_Engine* engine, float bin) {
    EditorGraphModel model(engine);
    if (!model.ok()) return 0;
    // Rounded to the nearest column and not limited here to the graph's rectangle.
    return static_cast<int32_t>(std::floor(OfflineBinToX(bin) + 0.5f));
}

float EditorGraphYToGain(DSPA_Engine* engine, int32_t y) {
    EditorGraphModel model(engine);
    // Without a usable editor the answer is the neutral gain 1, or 0 dB.
    if (!model.ok()) return 1.0f;
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& sc = GetOfflineGraphScale();
    const float yc = static_cast<float>(std::clamp<int32_t>(y, f.top, f.bottom));
    // Example: with the zero line at 100 and 2 pixels per dB, y 60 gives 40 / 40 = 1 and so a gain
    // of 10, which is 20 dB. The height is limited to the plot first, so dragging outside it gives
    // the gain at the edge.
    return std::pow(10.0f, (sc.zeroLine - yc) / (sc.pixelsPerDb * 20.0f));
}

int32_t EditorGraphGainToY(DSPA_Engine* engine, float gain) {
    EditorGraphModel model(engine);
    if (!model.ok()) return 0;
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    const OfflineGraphScale& sc = GetOfflineGraphScale();
    // The reverse of EditorGraphYToGain: a gain of 10 gives 100 - 20 x 1 x 2 = 60. A gain of 0 or
    // less has no logarithm and goes to the bottom edge.
    const float y = gain > 0.0f ? sc.zeroLine - 20.0f * std::log10(gain) * sc.pixelsPerDb : static_cast<float>(f.bottom);
    // Gains beyond the visible range end up on the nearest edge, so converting such a position
    // back gives the edge's gain and not the one passed in.
    return static_cast<int32_t>(std::clamp(std::floor(y + 0.5f), static_cast<float>(f.top), static_cast<float>(f.bottom)));
}
