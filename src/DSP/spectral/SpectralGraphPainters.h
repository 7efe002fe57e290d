// The real-time spectral editors' graph painters. They load the spectral graph's
// coordinate model (DSP/restore/SpectralGraph.h) with the editor's view for the
// time of one paint or one mouse conversion, so what the editors draw and where a
// mouse stroke lands come from the same axes, zero line and bin mapping as the
// offline FFT filter's graph.
#pragma once

#include <cstdint>
#include <memory>

#include "DSP/bridge/DSPA_Engine.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// Holds the graph model loaded with the view of `engine`'s editor (frame, colours,
// divisions, axis modes, zoom and scroll, filter range, FFT size, spectrum range)
// and gives the model back as it was when it goes out of scope. ok() is false
// without an editor state or a graph rectangle.
class EditorGraphModel {
public:
    explicit EditorGraphModel(DSPA_Engine* engine);
    ~EditorGraphModel();
    EditorGraphModel(const EditorGraphModel&) = delete;
    EditorGraphModel& operator=(const EditorGraphModel&) = delete;
    bool ok() const { return ok_; }

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
    bool ok_ = false;
};

// Flag bit 8 of the painters: the dark colour scheme.
constexpr int32_t kGraphDarkScheme = 8;

// A point-field control laid over a graph, and the operation that pulls its points
// back into the control's range once the graph under it is drawn (the graph's
// scale may have narrowed the range since the points were set).
class CBK_PointField;
using PointFieldClamp = void (*)(DSPA_Engine* engine, CBK_PointField* field);

// The filter graph of the FFT filter and vocoder editors: frequency axis, level
// axis and filter-gain axis, then the analysis spectrum (`spectrum`, else the
// filter's buffer 13), the output spectrum (`match`, else the shown values) and
// the filter curve (buffer 10) of the curve set, chosen by Number_Figures and
// Edit_Mode; drawn into an off-screen bitmap and copied to `target` in one
// block. In the static set the vocoder's editor also shows its dynamic filter (the
// gains its kernel last imposed) by the filter curve's row. The frame's switches
// drop margins; the dark scheme draws the labels light blue. A `layer` draws over
// the picture `target` holds, without margins or background, and adds the
// captions "In", "Out" and "F i l t e r". A drawing ends with `clamp` on the
// point field laid over the graph, when both are given. With the editor `dialog`
// given, the whole dialog is then invalidated (with erasing) and its value displays
// refreshed, except while the dialog's own paint is drawing: that paint has
// refreshed them at its start, and asking it to paint again would never end.
// False without a target or while another paint holds the painter.
bool DrawFilterGraph(DSPA_Engine* engine, int32_t fromX, int32_t toX, plat::gfx::DC* target, int32_t fftSize,
                     float ignored, int32_t repeat, const float* spectrum, const float* match, int32_t flags,
                     bool layer = false, CBK_PointField* field = nullptr, PointFieldClamp clamp = nullptr,
                     plat::win::HWND dialog = nullptr);
// The spectrum graph of the dehisser editor: the range selection sets zoom and
// scroll; kHz axis (dark scheme), one level axis; the spectrum layout draws the
// analysis and output spectra and the threshold, the filter layout the filter
// curve on a dB axis whose zero line always shows. A `layer` draws over the
// target's picture without margins, with the graph's outline and the captions
// "In" and "Out".
bool DrawSpectrumGraph(DSPA_Engine* engine, int32_t fromX, int32_t toX, plat::gfx::DC* target, int32_t fftSize,
                       float ignored, int32_t repeat, const float* spectrum, const float* match, int32_t flags,
                       bool layer = false);
// Chooses the painter by the editor kind of the engine: the FFT filter and the
// vocoder draw the filter graph, the dehisser the spectrum graph; any other kind
// draws nothing. The filter graph hands `field`, `clamp` and the editor `dialog` on.
// Returns 1 when a painter drew, else the kind (0 none).
int32_t DrawEditorGraph(DSPA_Engine* engine, int32_t fromX, int32_t toX, plat::gfx::DC* target, int32_t fftSize,
                        float ignored, int32_t repeat, const float* spectrum, const float* match,
                        CBK_PointField* field = nullptr, PointFieldClamp clamp = nullptr,
                        plat::win::HWND dialog = nullptr);
// Refreshes the value displays of the editor dialog of `engine` (the editor's own
// refresh, installed in its state); nothing without an editor state or refresh.
void RefreshEditorValues(DSPA_Engine* engine, plat::win::HWND dialog);

// The pieces of the spectrum graph (model loaded by the caller).
void DrawKilohertzAxis(plat::gfx::DC* dc, int32_t flags);
void DrawSpectrumLevelAxis(plat::gfx::DC* dc, bool filterLayout);
bool DrawGraphOutline(plat::gfx::DC* dc);
void PlotClampedSpectrum(plat::gfx::DC* dc, const float* levels, int32_t fromX, int32_t toX);

// The editor's mouse conversions through the loaded model: bin at x, x of a bin,
// filter gain (factor) at y and y of a gain, on the filter-gain axis.
float EditorGraphXToBin(DSPA_Engine* engine, int32_t x);
int32_t EditorGraphBinToX(DSPA_Engine* engine, float bin);
float EditorGraphYToGain(DSPA_Engine* engine, int32_t y);
int32_t EditorGraphGainToY(DSPA_Engine* engine, float gain);
