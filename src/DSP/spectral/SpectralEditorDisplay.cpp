// The real-time spectral editors' display state in the engine and the operations
// over it; the vocoder's carrier, loaded on the user-interface thread and read by
// the kernel from a private copy of its samples.
#include "DSP/spectral/SpectralEditorDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "DSP/convolution/ImpulseResponseShaping.h"
#include "AudioEffects/core/AudioEffect.h"
#include "audio/play/PlayControl.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/fft/SpectralCurves.h"
#include "DSP/spectral/SpectralServices.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "engine/Lists.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"

namespace {

// Null until SetVocoderCarrierFolderProvider sets it; VocoderCarrierFolder uses the "Vocoder"
// preset folder while it is null or returns an empty string.
std::string (*g_seCarrierFolder)() = nullptr;

// Carriers read on the user-interface thread for a vocoder whose engine is made
// later (with its first block): by effect, with the carrier name they were read for.
struct SeCarrierEntry {
    // The text of effect buffer 17 at the time of reading. ReadCarrierSamples compares it with the
    // text stored now, so samples read for a carrier that has since been replaced are not taken
    // over.
    std::string name;
    std::shared_ptr<const CarrierSamples> samples;
};
// Guards the map below. SetCarrierProject waits for it, while ReadCarrierSamples on the kernel's
// side just tries it and gives up when it is taken.
std::mutex g_seCarrierLock;
// Built on first use; callers hold g_seCarrierLock around each access. The effect pointer serves
// as a key here and is not dereferenced.
std::map<const CAudioEffect*, SeCarrierEntry>& SeCarrierCache() {
    static std::map<const CAudioEffect*, SeCarrierEntry> cache;
    return cache;
}
// Reads at most 260 bytes into a zeroed buffer of 261, so the text stays terminated even when the
// stored data fills all 260 bytes.
std::string SeStoredCarrierName(DSPA_Engine* e) {
    char stored[261] = {};
    GetEffectBufferData(e->Link(), 17, stored, 260);
    return std::string(stored, strnlen(stored, 260));
}

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// above 127 can be.
bool SeSameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The result can be null before the block exists, so callers test it before use.
SpectralFilterParams* SeParams(DSPA_Engine* e) { return e->Block<SpectralFilterParams>(kSlotAnalysisSettings); }

// 10^(L x 0.05) with one dB more of cut below 0 dB.
float SeLevelGain(float level) { return static_cast<float>(std::pow(10.0, (level < 0.0f ? level - 1.0f : level) * 0.05)); }

// Fills the shown values as spectrum times filter curve over the lower half of the bins. Both
// inputs must hold at least binCount / 2 values. The array grows when needed but is not shrunk.
void SeRecomputeValues(SpectralEditorState* s, const float* spectrum, const float* curve) {
    const int32_t h = s->binCount / 2;
    if (static_cast<int32_t>(s->values.size()) < h) s->values.assign(h, 0.0f);
    for (int32_t i = 0; i < h; ++i) s->values[i] = spectrum[i] * curve[i];
}

// Releases what the pen table holds.
void SeFreeGraphObjects(SpectralEditorState* s) {
    // Each handle is nulled after deletion, so a second call (FreeGraphResources followed by the
    // destructor) deletes nothing twice, and a later setup can fill the slots again.
    for (auto& pen : s->pens) {
        if (pen) plat::gfx::DeleteObject(pen);
        pen = nullptr;
    }
    for (auto& brush : s->brushes) {
        if (brush) plat::gfx::DeleteObject(brush);
        brush = nullptr;
    }
    if (s->font) plat::gfx::DeleteObject(s->font);
    s->font = nullptr;
}

// Deletes the slot's old pen before making the new one, so the setup functions can run repeatedly
// without piling up GDI objects. The old pen must not be selected into a device context at that
// moment.
void SeMakePen(SpectralEditorState* s, int32_t slot, uint32_t colour) {
    if (s->pens[slot]) plat::gfx::DeleteObject(s->pens[slot]);
    s->pens[slot] = plat::gfx::CreatePen(plat::gfx::PS_SOLID, 1, PlainColour(colour));
}

void SeMakeBrush(SpectralEditorState* s, int32_t slot, uint32_t colour) {
    // Brush slots are numbered from kSpBrushBackground on, so the array index is the distance from
    // that slot.
    auto& brush = s->brushes[slot - kSpBrushBackground];
    if (brush) plat::gfx::DeleteObject(brush);
    brush = plat::gfx::CreateSolidBrush(PlainColour(colour));
}

}  // namespace

// Handed out by reference, so a caller can change the shade. Pens and brushes already made keep
// the old one until the setup runs again.
uint32_t& ProgramLightGrey() {
    static uint32_t grey = plat::gfx::RGB(192, 192, 192);
    return grey;
}

SpectralEditorState::~SpectralEditorState() { SeFreeGraphObjects(this); }

void SetVocoderCarrierFolderProvider(std::string (*provider)()) { g_seCarrierFolder = provider; }

// Takes the gains for display without ever waiting: if the lock is taken, this curve is dropped
// and the previous one stays. It looks the state up directly instead of through
// GetSpectralEditorState, so it does not create one, and it leaves the destination at its size.
void PublishDynamicFilter(DSPA_Engine* e, const float* gains, int32_t count) {
    auto* s = e && gains ? dynamic_cast<SpectralEditorState*>(e->Editor(kSlotSpectralEditor)) : nullptr;
    if (!s) return;
    std::unique_lock<std::mutex> lock(s->dynamicFilterLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // A negative count becomes 0 before the unsigned conversion; otherwise -1 would turn into a
    // huge number and the whole destination would be copied from a source that may be shorter.
    const size_t n = std::min(s->dynamicFilter.size(), static_cast<size_t>(std::max(count, 0)));
    std::copy(gains, gains + n, s->dynamicFilter.begin());
}

// Creates the state on first use and puts it into the engine's editor slot, where later calls find
// it. An object of another type in that slot counts as no state. Null comes back just for a null
// engine.
SpectralEditorState* GetSpectralEditorState(DSPA_Engine* e) {
    if (!e) return nullptr;
    auto* s = dynamic_cast<SpectralEditorState*>(e->Editor(kSlotSpectralEditor));
    if (!s) {
        s = new SpectralEditorState();
        s->ownerEngine = e;
        s->values.assign(1024, 0.0f);
        s->thresholds.assign(1024, 0.0f);
        e->SetEditor(kSlotSpectralEditor, s);
    }
    return s;
}

// Returns a mode when exactly one of the three flags is set. No flag, or two at once such as
// filter and vocoder, gives 0, which ApplyFilterLevel and ReadGraphSettings treat as nothing to
// do.
int32_t SpectralEditorMode(DSPA_Engine* e) {
    if (!e) return 0;
    const bool f = e->StateWord(kStEditorIsFftFilter) != 0, d = e->StateWord(kStEditorIsDehisser) != 0;
    const bool v = e->StateWord(kStEditorIsVocoder) != 0;
    if (f && !d && !v) return 1;
    if (d && !f && !v) return 2;
    if (v && !d && !f) return 3;
    return 0;
}

// Writes all three flags each time, so they exclude each other afterwards; a mode outside 1 to 3
// clears them all.
void SetSpectralEditorMode(DSPA_Engine* e, int32_t mode) {
    if (!e) return;
    e->SetStateWord(kStEditorIsFftFilter, mode == 1);
    e->SetStateWord(kStEditorIsDehisser, mode == 2);
    e->SetStateWord(kStEditorIsVocoder, mode == 3);
}

// Maps the overlap selection to the precision code in the settings, for example 8 to 9. True means
// that the code changed: an unknown selection (5 or 7, say), missing settings and a code already
// in force all give false.
bool SetOverlapMode(DSPA_Engine* e, int32_t selection) {
    SpectralFilterParams* p = e ? SeParams(e) : nullptr;
    if (!p) return false;
    int32_t code;
    switch (selection) {
        case 1: code = 8; break;
        case 2: code = 3; break;
        case 3: code = 7; break;
        case 4: code = 4; break;
        case 6: code = 6; break;
        case 8: code = 9; break;
        default: return false;
    }
    if (p->Filter_Precision == code) return false;
    p->Filter_Precision = code;
    return true;
}

// Copies the editor's parameters into the settings block. Each mode reads its own parameter set,
// and fields a mode does not read keep their values: the dehisser, for one, leaves zoom and scroll
// alone.
void ReadGraphSettings(DSPA_Engine* e, SpectralFilterParams* p) {
    if (!e || !p) return;
    DSPA_ParamLink* link = e->Link();
    const int32_t mode = SpectralEditorMode(e);
    // Cuts toward zero, so 2.9 becomes 2. Going through 32 bits keeps a value beyond the 16-bit
    // range from being an undefined float conversion; 40000 wraps to -25536 instead.
    auto trunc16 = [](float v) { return static_cast<int16_t>(static_cast<int32_t>(v)); };
    if (mode == 1 || mode == 3) {
        p->levelDb = GetFilterEditorParameter(link, 7);
        // The scroll fields stay floats but lose their fraction here: 12.7 is stored as 12.
        p->Scrollx = static_cast<float>(static_cast<int32_t>(GetFilterEditorParameter(link, 16)));
        p->Scrolly = static_cast<float>(static_cast<int32_t>(GetFilterEditorParameter(link, 17)));
        p->Zoomx = trunc16(GetFilterEditorParameter(link, 19));
        p->Drawmode = trunc16(GetFilterEditorParameter(link, 20));
        p->Notes_vs_kHz = trunc16(GetFilterEditorParameter(link, 21));
        p->Freq_lin_vs_log = trunc16(GetFilterEditorParameter(link, 22));
        p->dB_lin_vs_log = trunc16(GetFilterEditorParameter(link, 23));
        // The vocoder alone takes its overlap from the parameters in this branch; the FFT filter's
        // precision is left as it is.
        if (mode == 3) SetOverlapMode(e, static_cast<int32_t>(GetEditorModeParameter(link, 15)));
    } else if (mode == 2) {
        if (SpectralEditorState* s = GetSpectralEditorState(e)) s->dehisserLevel = GetDehisserParameterById(link, 0);
        SetOverlapMode(e, static_cast<int32_t>(GetDehisserParameterById(link, 15)));
        p->Drawmode = trunc16(GetDehisserParameterById(link, 20));
        p->Freq_lin_vs_log = trunc16(GetDehisserParameterById(link, 22));
        p->dB_lin_vs_log = trunc16(GetDehisserParameterById(link, 23));
    }
}

// Turns the denoiser's analysis into the shown values and a flat threshold line. Returns the
// number of values written, or 0 without an engine or an analysis buffer, in which case the old
// display values stay.
int32_t UpdateSpectrumFromAnalysis(DSPA_Engine* e) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return 0;
    DSPA_ParamLink* link = e->Link();
    // Parameter 0 gives no offset at 0 and 9 at 50 (10^1 - 1). The - 1 is what makes the lowest
    // setting neutral.
    const float offset = static_cast<float>(std::pow(10.0, GetEditorModeParameter(link, 0) * 0.02) - 1.0);
    const int32_t h = s->binCount / 2;
    const float* analysis = GetDenoiserBuffer(link, "Analysebuffer");
    if (!analysis) return 0;
    // Taking the larger of both sizes lets the arrays grow but not shrink, so other users of them
    // keep their range.
    s->values.resize(std::max<size_t>(s->values.size(), h));
    s->thresholds.resize(std::max<size_t>(s->thresholds.size(), h));
    for (int32_t i = 0; i < h; ++i) {
        const float v = analysis[i] - offset;
        // The floor keeps each value above zero, as a logarithm needs. With an offset of 9, an
        // analysis value of 10 shows as 1 and one of 5 as 0.0001.
        s->values[i] = v > 0.0f ? v : 0.0001f;
        s->thresholds[i] = s->spectrumMin + offset;
    }
    return h;
}

// Brings the filter curve to the current level. The curve already contains the gain applied last,
// which parameter 9 remembers, so only the ratio of new to old gain is multiplied in and repeated
// calls do not add up. In FFT filter mode a second step adjusts the exponent the curve was raised
// to.
void ApplyFilterLevel(DSPA_Engine* e, bool refresh) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    SpectralFilterParams* p = e ? SeParams(e) : nullptr;
    if (!s) return;
    DSPA_ParamLink* link = e->Link();
    const int32_t mode = SpectralEditorMode(e);
    if (mode == 0) return;
    float* curve = GetFilterEditorBuffer(link, 10, s->curveLength * static_cast<int32_t>(sizeof(float)));
    const float* spectrum =
        mode == 2 ? GetDenoiserBuffer(link, "Analysebuffer") : GetFilterEditorBuffer(link, 13, 0);
    float level = GetFilterEditorParameter(link, 7);
    s->appliedGain = GetFilterEditorParameter(link, 9);
    // A level outside -40 to 20 dB is written back clamped, so the parameter and the curve agree
    // afterwards.
    if (level > 20.0f || level < -40.0f) {
        level = std::clamp(level, -40.0f, 20.0f);
        SetFilterEditorParameter(link, 7, level, false);
    }
    if (p) p->levelDb = level;
    const float g = SeLevelGain(level);
    // A remembered gain of 0 would make the ratio below a division by zero; it is read as a curve
    // with no gain applied yet.
    if (s->appliedGain == 0.0f) s->appliedGain = 1.0f;
    // The curve buffer was requested with curveLength values, so the loops must not run past that
    // even when the resolution is larger.
    const int32_t resolution = std::min(p ? p->Resolution : 2048, s->curveLength);
    const int32_t h = s->binCount / 2;
    if (curve && spectrum && static_cast<int32_t>(s->values.size()) >= h) {
        // Going from 0 dB to 20 dB gives g = 10 and a ratio of 10; parameter 9 then holds 10 and
        // the next call finds nothing to do. Back at 0 dB the ratio is 0.1, which restores the
        // curve.
        if (g != s->appliedGain) {
            const float r = g / s->appliedGain;
            if (r != 1.0f)
                for (int32_t i = 0; i < resolution; ++i) curve[i] *= r;
            s->appliedGain = g;
            SetFilterEditorParameter(link, 9, g, false);
            SeRecomputeValues(s, spectrum, curve);
        } else if (refresh) {
            // With an unchanged gain the values are recomputed on request, for callers that
            // changed the curve or the spectrum themselves.
            SeRecomputeValues(s, spectrum, curve);
        }
    }
    // From here on the curve's exponent is handled, in FFT filter mode and with parameter 29
    // switched on, as command 5 of RunFftFilterCommand does.
    if (mode != 1 || GetFilterEditorParameter(link, 29) <= 0.5f) return;
    float t = GetFilterEditorParameter(link, 30);
    // Parameter 30 is the exponent already contained in the curve and the divisor below, so a
    // value near zero ends the step.
    if (t <= 0.0001f) return;
    const float v = GetFilterEditorParameter(link, 1);
    // Maps parameter 1 to the wanted exponent with 20 as the neutral middle: 0 gives 0.05, 10
    // gives 0.525, 20 gives 1 and 40 gives 2.
    const float u = v == 20.0f ? 1.0f : v < 20.0f ? v * 0.0475f + 0.05f : (v - 20.0f) * 0.05f + 1.0f;
    if (t == 20.0f) t = 1.0f;
    if (u == t) return;
    if (!curve || !spectrum || static_cast<int32_t>(s->values.size()) < h) return;
    // The curve holds c^t, so raising it to u / t gives c^u without keeping the original curve.
    // From t = 1 to u = 2 a value of 0.5 becomes 0.25; going back, the exponent 0.5 returns 0.5.
    const float ex = u / t;
    if (ex != 1.0f && ex != 0.0f) {
        // The power also hits the level gain inside the curve, and sc undoes that. With w = 10 and
        // ex = 2 the gain part becomes 100, the level's gain is 10, and sc = 0.1 brings the curve
        // back to its level. Parameter 9 is read again because the block above may just have
        // changed it.
        const float w = GetFilterEditorParameter(link, 9);
        float sc = 1.0f;
        if (w > 0.0f) {
            const float pw = std::pow(w, ex);
            if (pw != 0.0f) sc = SeLevelGain(GetFilterEditorParameter(link, 7)) / pw;
        }
        for (int32_t i = 0; i < resolution; ++i) {
            curve[i] = std::pow(curve[i], ex);
            if (sc != 1.0f) curve[i] *= sc;
        }
    }
    // Parameter 30 must follow the curve at once: with the old exponent still stored, the next
    // call would raise the curve a second time.
    SetFilterEditorParameter(link, 30, u, false);
    SeRecomputeValues(s, spectrum, curve);
}

// The comparison comes before the snapshot, so taking the new snapshot cannot influence the
// answer. Without an engine or settings no snapshot is taken.
bool GraphSettingsChanged(DSPA_Engine* e) {
    if (!e || !SeParams(e)) return false;
    const bool changed = SpectralParamsChanged(e) != 0;
    SnapshotFilterParams(e);
    return changed;
}

// Makes the curve flat over its full length. The shown values and the level parameters stay as
// they are until something else updates them.
void ResetEditorFilterCurve(DSPA_Engine* e) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return;
    if (float* curve = GetFilterEditorBuffer(e->Link(), 10, s->curveLength * static_cast<int32_t>(sizeof(float))))
        std::fill(curve, curve + s->curveLength, 1.0f);
}

void ClearFreehandPoints(DSPA_Engine* e) {
    if (SpectralEditorState* s = GetSpectralEditorState(e)) s->freehandX = -1, s->freehandGain = 1.0f;
}

// ---- the editor's graph ----

void SetupGraphDisplay(DSPA_Engine* e, plat::win::HWND dialog, intptr_t, intptr_t, int32_t styleFlags) {
    namespace pw = plat::win;
    namespace pg = plat::gfx;
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return;
    // These edges stay in force when neither control below is found; top and bottom then keep the
    // values they had.
    s->left = 35, s->right = 310;
    // The scroll bar's place stands in while the graph's group box is missing.
    auto placeFrom = [&](int id) {
        // A missing control or a failed query leaves the rectangle untouched, which is what lets
        // the two calls below be tried in turn.
        pw::HWND c = dialog ? pw::GetDlgItem(dialog, id) : nullptr;
        pw::WINDOWPLACEMENT wp;
        if (!c || !pw::GetWindowPlacement(c, &wp)) return false;
        s->left = static_cast<int16_t>(wp.rcNormalPosition.left), s->top = static_cast<int16_t>(wp.rcNormalPosition.top);
        s->right = static_cast<int16_t>(wp.rcNormalPosition.right);
        s->bottom = static_cast<int16_t>(wp.rcNormalPosition.bottom);
        return true;
    };
    placeFrom(338);
    // The later call wins: control 509 overrides the place taken from 338 whenever it exists, so
    // the order of the two matters.
    placeFrom(509);
    const int32_t mode = SpectralEditorMode(e);
    pw::HWND meter = dialog ? pw::GetDlgItem(dialog, 835) : nullptr;
    // The two meters stand below the meter bitmap: the input meter at its left edge,
    // the output meter 36 pixels right of it.
    auto placeMeters = [&] {
        pw::WINDOWPLACEMENT wp;
        pw::GetWindowPlacement(meter, &wp);
        // With the bitmap's left edge at 100, the meters start at x = 99 and x = 135.
        s->meterX[0] = wp.rcNormalPosition.left - 1, s->meterX[1] = wp.rcNormalPosition.left + 35;
        for (int k = 0; k < 2; ++k) {
            s->meterY[k] = wp.rcNormalPosition.bottom, s->meterLevel[k] = -100.0f;
            s->meterRange[k][0] = 10, s->meterRange[k][1] = 200;
        }
    };
    if (meter && s->layoutKind == 1) placeMeters();
    if (meter && (mode == 1 || mode == 3)) {
        placeMeters();
    } else {
        // The dehisser shows no level meters (nor does an editor without the bitmap).
        for (int k = 0; k < 2; ++k) {
            s->meterX[k] = s->meterY[k] = 0, s->meterLevel[k] = 0.0f;
            s->meterRange[k][0] = s->meterRange[k][1] = 0;
        }
    }
    // The two colour schemes: style bit 8 the blue-grey one, else black with a green grid.
    const bool blue = (styleFlags & 8) != 0;
    SpectralGraphColours& c = s->colours;
    // The colours must be set before the pens and brushes at the end are made, since those take
    // over the value at creation.
    c.background = blue ? pg::RGB(21, 29, 50) : pg::RGB(0, 0, 0);
    c.grid = blue ? pg::RGB(65, 94, 138) : pg::RGB(0, 128, 0);
    c.filter = pg::RGB(255, 0, 0);
    c.input = pg::RGB(255, 255, 0);
    c.output = PaletteColour(0, 255, 255);
    c.dynamicFilter = PaletteColour(0, 0, 255);
    c.filter2 = PaletteColour(0, 0, 255);
    c.output2 = PaletteColour(0, 255, 255);
    c.input2 = blue ? pg::RGB(255, 198, 0) : PaletteColour(255, 255, 0);
    c.output3 = PaletteColour(0, 255, 255);
    c.filter3 = PaletteColour(255, 0, 0);
    c.input3 = c.input2;
    s->freqDivisions = s->layoutKind == 1 ? 9 : 6;
    s->noteDivisions = 12, s->levelDivisions = 6, s->filterDivisions = 8;
    s->headroom = 1.1f;
    // A running preview keeps its play request, mode and position when the dialog is set up
    // meanwhile.
    if (!s->previewBusy) s->previewPlayRequest = 0, s->previewMode = 2, s->previewPosition = 0;
    // Pairs each pen slot with its colour. The dynamic filter's pen is made here and not in
    // ResetFFTFilterDisplay, which leaves that slot alone.
    const std::pair<int32_t, uint32_t> pens[] = {
        {kSpPenBackground, c.background}, {kSpPenSpare, c.spare},     {kSpPenGrid, c.grid},
        {kSpPenLightGrey, ProgramLightGrey()}, {kSpPenOutput, c.output}, {kSpPenFilter, c.filter},
        {kSpPenInput, c.input},           {kSpPenDynamicFilter, c.dynamicFilter}, {kSpPenFilter2, c.filter2},
        {kSpPenFilter3, c.filter3},       {kSpPenOutput2, c.output2}, {kSpPenOutput3, c.output3},
        {kSpPenInput2, c.input2},         {kSpPenInput3, c.input3}};
    for (auto [slot, colour] : pens) SeMakePen(s, slot, colour);
    SeMakeBrush(s, kSpBrushBackground, c.background);
    SeMakeBrush(s, kSpBrushLightGrey, ProgramLightGrey());
}

void FreeGraphResources(DSPA_Engine* e) {
    // Looks the state up without GetSpectralEditorState, so that closing a graph does not create a
    // state just to free it.
    if (SpectralEditorState* s = e ? dynamic_cast<SpectralEditorState*>(e->Editor(kSlotSpectralEditor)) : nullptr)
        SeFreeGraphObjects(s);
}

// ---- the FFT filter's display operations ----

void ResetFFTFilterDisplay(DSPA_Engine* e, bool onlyWhenFlagged) {
    // Two parts: the settings go back to defaults only while applyDefaults is set, whereas the
    // level range, colours, pens and font are renewed on each run that passes the checks. With
    // onlyWhenFlagged the whole call does nothing unless the flag is set.
    SpectralEditorState* s = GetSpectralEditorState(e);
    SpectralFilterParams* p = e ? SeParams(e) : nullptr;
    if (!s || !p) return;
    if (onlyWhenFlagged && !s->applyDefaults) return;
    s->spectrumMin = 2500.0f, s->spectrumMax = 9200000.0f;
    if (s->applyDefaults) {
        // The filter level is not among the defaults; it leaves this block with the value it had.
        const float vol = p->levelDb;
        p->Resolution = 2048, p->Analyse_Precision = 0, p->Drawmode = 1, p->Freq_lin_vs_log = 2, p->dB_lin_vs_log = 2;
        p->Scrollx = 1.0f, p->Scrolly = 600.0f, p->Zoomy_Filter = 600.0f, p->Zoomx = 0, p->Zoomy = 600;
        p->Notes_vs_kHz = 1, p->Threshold = -120, p->Edit_Mode = 2, p->Max_Range = 32, p->Min_Range = -150;
        p->Channels = 3, p->Gitter = 2, p->Number_Figures = 3, p->Filter_Precision = 3, p->Analyse_Accuracy = 1;
        p->Anal_Frames = 1, p->Mode = 1, p->Morph_Mode = 2;
        p->levelDb = vol;
        // Both lengths must match the Resolution set above before the engine is initialised again
        // below, since halves of binCount (1024 here) size the loops over the spectra.
        s->binCount = s->curveLength = 2048;
        const int32_t flags[4] = {1, 0, 1, 1};
        std::copy(flags, flags + 4, s->displayFlags);
        s->resolutionIndex = 3;
        s->appliedGain = 1.0f;
        s->smoothing = s->savedSmoothing = 0.0f;
        s->defaultsApplied = 1;
        // Clearing the flag makes this a one-time reset: a later call with onlyWhenFlagged returns
        // at the check above.
        s->applyDefaults = 0;
        // The derived buffers follow the length again before the level is applied.
        DSPA_Reinit(e);
        ApplyFilterLevel(e, true);
    }
    // The FFT filter's look: its colours, grid counts, pens, brushes and label font.
    namespace pg = plat::gfx;
    SpectralGraphColours& c = s->colours;
    c.background = pg::RGB(47, 104, 144);
    c.grid = pg::RGB(94, 136, 165);
    c.filter = pg::RGB(255, 0, 0);
    c.input = pg::RGB(255, 255, 0);
    c.output = c.output2 = c.output3 = PaletteColour(0, 255, 255);
    c.filter2 = c.filter3 = PaletteColour(255, 0, 0);
    c.input2 = c.input3 = PaletteColour(255, 255, 0);
    // SetupGraphDisplay uses 8 filter divisions where this uses 5, so the function that ran last
    // decides the grid.
    s->freqDivisions = 6, s->noteDivisions = 12, s->levelDivisions = 6, s->filterDivisions = 5;
    s->drawState[0] = s->drawState[1] = 0;
    s->displayScale = 100.0f;
    s->headroom = 1.1f;
    const std::pair<int32_t, uint32_t> pens[] = {
        {kSpPenBackground, c.background}, {kSpPenSpare, c.spare},     {kSpPenGrid, c.grid},
        {kSpPenLightGrey, ProgramLightGrey()}, {kSpPenOutput, c.output}, {kSpPenFilter, c.filter},
        {kSpPenInput, c.input},           {kSpPenFilter2, c.filter2}, {kSpPenFilter3, c.filter3},
        {kSpPenOutput2, c.output2},       {kSpPenOutput3, c.output3}, {kSpPenInput2, c.input2},
        {kSpPenInput3, c.input3}};
    for (auto [slot, colour] : pens) SeMakePen(s, slot, colour);
    SeMakeBrush(s, kSpBrushBackground, c.background);
    SeMakeBrush(s, kSpBrushLightGrey, ProgramLightGrey());
    // The old font is deleted first; otherwise each reset would leave one GDI font behind.
    if (s->font) pg::DeleteObject(s->font);
    s->font = pg::CreateFont(12, 0, 0, 0, pg::FW_NORMAL, 0, 0, 0, pg::ANSI_CHARSET, 0, 0, pg::DEFAULT_QUALITY,
                             pg::FF_SWISS, "Arial");
}

// Scales the result curve and the filter down when the filtered spectrum sums to more than the
// analysis. It works on resultCurve, so ApplyAnalysisToFilter or MatchFilterCurve has to fill that
// first.
void PreventClipping(DSPA_Engine* e, const float* analysis, float* filter) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    SpectralFilterParams* p = e ? SeParams(e) : nullptr;
    if (!s || !p || !analysis || !filter) return;
    if (p->Mode != 0 && p->Mode != 1) return;
    const int32_t h = s->binCount / 2;
    if (static_cast<int32_t>(s->resultCurve.size()) < h) return;
    // The plain gain of the level, without the extra dB of cut that SeLevelGain adds below 0 dB.
    const double g = std::pow(10.0, p->levelDb * 0.05);
    double l = 0.0, sum = 0.0;
    // The level is divided out, so that a deliberate boost does not count as excess. Analysis 1, 1
    // and result 3, 1 at 0 dB give sum = 2 and l = 4, so k = 0.5 and the result becomes 1.5, 0.5.
    for (int32_t i = 0; i < h; ++i) l += s->resultCurve[i] / g, sum += analysis[i];
    if (sum <= 0.0 || l <= 0.0) return;
    const double k = sum / l;
    // The curve is only ever lowered; a result at or below the analysis stays unchanged.
    if (k >= 1.0) return;
    for (int32_t i = 0; i < h; ++i) {
        s->resultCurve[i] = static_cast<float>(s->resultCurve[i] * k);
        // A bin with no analysis level has no quotient and keeps its filter value.
        if (analysis[i] != 0.0f) filter[i] = s->resultCurve[i] / analysis[i];
    }
}

// In modes 0 and 1 the filter's former content is replaced by the analysis, so an analysis value
// of 2 gives a result of 4 before PreventClipping scales it. In other modes the filter passed in
// is applied as it is.
void ApplyAnalysisToFilter(DSPA_Engine* e, float* filter, const float* analysis) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    SpectralFilterParams* p = e ? SeParams(e) : nullptr;
    if (!s || !p || !filter || !analysis) return;
    const int32_t h = s->binCount / 2;
    if (p->Mode == 0 || p->Mode == 1)
        for (int32_t i = 0; i < h; ++i) filter[i] = analysis[i];
    const int32_t r = std::min(p->Resolution / 2, h);
    // Sized to cover both lengths; bins from r on stay 0 when the resolution is below binCount.
    s->resultCurve.assign(std::max(h, r), 0.0f);
    for (int32_t i = 0; i < r; ++i) s->resultCurve[i] = analysis[i] * filter[i];
    PreventClipping(e, analysis, filter);
}

// Derives the filter that turns the analysis into the reference. Both inputs are smoothed in
// place, so the caller's buffers are changed as well.
void MatchFilterCurve(DSPA_Engine* e, float* reference, float* analysis, float* filter) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    SpectralFilterParams* p = e ? SeParams(e) : nullptr;
    if (!s || !p || !reference || !analysis || !filter) return;
    const int32_t h = s->binCount / 2;
    const int32_t r = std::min(p->Resolution / 2, h);
    SmoothBlocksGrowing(reference, reference, h, 8);
    SmoothBlocksGrowing(analysis, analysis, h, 8);
    // A bin with no analysis level gets the neutral factor 1 instead of a division by zero.
    for (int32_t i = 0; i < r; ++i) filter[i] = analysis[i] != 0.0f ? reference[i] / analysis[i] : 1.0f;
    s->matchCurve.assign(h, 1.0f);
    // The smoothed match curve is taken before the normalising below, so it keeps the overall
    // level difference that the filter then loses.
    SmoothBlocksGrowing(filter, s->matchCurve.data(), h, 8);
    double sum = 0.0;
    for (int32_t i = 0; i < r; ++i) sum += filter[i];
    // Scales the filter to an average of 1: factors 2, 4, 6 with r = 3 sum to 12 and become 0.5,
    // 1, 1.5. A sum of 0 is left alone, as it has no such scale.
    if (sum > 0.0)
        for (int32_t i = 0; i < r; ++i) filter[i] = static_cast<float>(filter[i] * (r / sum));
    const float* x = GetDenoiserBuffer(e->Link(), "Analysebuffer");
    // Without the denoiser's analysis the filter and match curve are already updated, but
    // resultCurve keeps its old content.
    if (!x) return;
    if (static_cast<int32_t>(s->resultCurve.size()) < h) s->resultCurve.assign(h, 0.0f);
    if (p->Edit_Mode == 2) {
        for (int32_t i = 0; i < h; ++i) s->resultCurve[i] = s->matchCurve[i] * x[i];
    } else if (p->Edit_Mode == 3) {
        for (int32_t i = 0; i < h; ++i) {
            // Edit mode 3 works the other way round: the result curve is the given one and the
            // match curve is derived from it. Bins with a match of exactly 1 count as unedited and
            // show the input; bins with no input keep both values.
            if (s->matchCurve[i] == 1.0f)
                s->resultCurve[i] = x[i];
            else if (x[i] != 0.0f)
                s->matchCurve[i] = s->resultCurve[i] / x[i];
        }
    }
}

namespace {
// The FFT filter's spectrum buffers (13 the analysis, 28 the loaded and 29 the
// stored target) hold 2048 values.
constexpr int32_t kSimulationValues = 2048;
}  // namespace

// Returns 0 when a command has run, -2 on failure or for an unknown number, and -1 for commands 3,
// 4 and 10, which at most set a flag.
int32_t RunFftFilterCommand(DSPA_Engine* e, int32_t command) {
    if (!e) return -2;
    if (command == 2) {
        ResetFFTFilterDisplay(e, false);
        return 0;
    }
    SpectralEditorState* s = GetSpectralEditorState(e);
    DSPA_ParamLink* link = e->Link();
    if (!s) return -2;
    if (command == 3 || command == 4) {
        s->spectralSimulation = command == 3 ? 1 : 0;
        return -1;
    }
    if (command == 10) return -1;
    if (command == 5) {
        // The spectral simulation's analysis: the object's spectrum becomes the stored target.
        const auto analyse = GetDspEditorHooks().analyseObjectSpectrum;
        float* spectrum = GetFilterEditorBuffer(link, 13, kSimulationValues * static_cast<int32_t>(sizeof(float)));
        float* stored = GetFilterEditorBuffer(link, 29, kSimulationValues * static_cast<int32_t>(sizeof(float)));
        // The order of the tests matters: the analysis hook runs last, and only once both buffers
        // are there. The copy below relies on it having run.
        if (!analyse || !spectrum || !stored || !analyse(e)) {
            ShowMessage(LoadResString(62062, "There was an error on analysing the audio object."), MB_OK);
            return -2;
        }
        s->matchCurve.assign(s->matchCurve.size(), 0.0f);
        std::copy(spectrum, spectrum + kSimulationValues, stored);
        s->simulationAnalysed = 1;
        s->spectralSim = 1;
        // Must come before ApplyFilterLevel, whose exponent step checks parameter 29.
        SetFilterEditorParameter(link, 29, 1.0f, false);
        ApplyFilterLevel(e, true);
        return 0;
    }
    if (command == 6) {
        // The analysed spectrum becomes the shown one, on an effect back at its defaults.
        const float* spectrum = GetFilterEditorBuffer(link, 13, 0);
        if (!spectrum) return -2;
        // Copied before the effect is reset, so the values shown do not depend on what the reset
        // does to that buffer.
        const std::vector<float> kept(spectrum, spectrum + kSimulationValues);
        if (CAudioEffect* fx = e->Effect(kSlotFftFilterEffect)) fx->ResetToDefaults();
        const int32_t h = std::max(1, s->binCount / 2);
        s->values.assign(static_cast<size_t>(std::max<int32_t>(h, static_cast<int32_t>(s->values.size()))), 0.0f);
        // The buffer holds 2048 values. With a binCount of 8192, h is 4096, so 2048 values are
        // copied and the rest stay at the 0 assigned above.
        std::copy(kept.begin(), kept.begin() + std::min<int32_t>(h, kSimulationValues), s->values.begin());
        return 0;
    }
    if (command != 7) return -2;
    const int32_t bytes = s->binCount / 2 * static_cast<int32_t>(sizeof(float));
    float* filter = GetFilterEditorBuffer(link, 10, bytes);
    float* analysis = GetFilterEditorBuffer(link, 13, bytes);
    float* reference = GetFilterEditorBuffer(link, 28, bytes);
    if (!filter || !analysis || !reference) return -2;
    ApplyAnalysisToFilter(e, filter, analysis);
    ApplyAnalysisToFilter(e, filter, analysis);
    MatchFilterCurve(e, reference, analysis, filter);
    // Limits the filter once more, this time against the result curve that MatchFilterCurve may
    // have rewritten.
    PreventClipping(e, analysis, filter);
    // A curve out of range becomes flat.
    const int32_t h = s->binCount / 2;
    // Written as "not inside the range" so that a NaN, for which each comparison is false, counts
    // as out of range too. A single such value flattens the whole lower half.
    if (std::any_of(filter, filter + h, [](float v) { return !(v >= 1e-6f && v <= 10000.0f); }))
        std::fill(filter, filter + h, 1.0f);
    return 0;
}

// ---- the vocoder's carrier ----

std::string VocoderCarrierFolder() {
    std::string f = g_seCarrierFolder ? g_seCarrierFolder() : std::string();
    if (f.empty()) f = ImpulseResponsePresetFolder("Vocoder");
    // Callers append a file name directly, so the folder has to end in a separator.
    if (f.back() != '\\') f += '\\';
    return f;
}

// Copies the project's samples into a block of its own and publishes it to the editor state and
// the cache. Readers work on that copy, so they do not touch the project and a later carrier does
// not change the block under them.
void SetCarrierProject(DSPA_Engine* e, ProjektInfo* carrier) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return;
    s->carrierProject = carrier;
    // A null or closed project drops the cached samples as well; left there, ReadCarrierSamples
    // would bring the old carrier back.
    if (!carrier || !IsProjektValid(carrier)) {
        s->carrierProject = nullptr;
        s->SetCarrier(nullptr);
        if (CAudioEffect* fx = e->Effect(kSlotVocoderEffect)) {
            std::lock_guard<std::mutex> g(g_seCarrierLock);
            SeCarrierCache().erase(fx);
        }
        return;
    }
    auto c = std::make_shared<CarrierSamples>();
    SampleInfo* first = HeadOf<SampleInfo>(&carrier->pi_TrackList);
    if (!first) {
        s->SetCarrier(nullptr);
        return;
    }
    const int32_t ch = std::max(1, first->si_Channels);
    // A stereo carrier can also be two mono tracks: with a mono first track and project mode 2,
    // the next track supplies the right side.
    SampleInfo* second = first->si_Channels == 1 && carrier->pi_Mode == 2 ? NextOf(first) : nullptr;
    c->channels = ch;
    c->mono = !(ch == 2 || second);
    c->sampleRate = carrier->pi_SampleRate;
    // The track's size counts the samples of all channels together: 88200 at two channels make
    // 44100 frames.
    c->frames = first->si_Size / ch;
    // Reads one channel of a track. Samples are interleaved, so each is read to move the pointer
    // on and only the picked one is kept. The length is that of the first track, and a track that
    // cannot be opened leaves silence.
    auto readTrack = [&](SampleInfo* si, int32_t pick, std::vector<float>* out) {
        out->assign(static_cast<size_t>(c->frames), 0.0f);
        const int32_t tc = std::max(1, si->si_Channels);
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, __FILE__, __LINE__, 1);
        if (!vp) return;
        for (int64_t i = 0; i < c->frames; ++i)
            for (int32_t k = 0; k < tc; ++k) {
                const float v = ReadPointer16(vp);
                if (k == pick) (*out)[static_cast<size_t>(i)] = static_cast<float>(static_cast<int32_t>(v));
            }
        FreePointer(vp, __FILE__, __LINE__);
    };
    readTrack(first, 0, &c->left);
    // A mono carrier is copied to the right side, so that channel 2 can be read without a special
    // case.
    if (ch == 2) readTrack(first, 1, &c->right);
    else if (second) readTrack(second, 0, &c->right);
    else c->right = c->left;
    if (CAudioEffect* fx = e->Effect(kSlotVocoderEffect)) {
        std::lock_guard<std::mutex> g(g_seCarrierLock);
        // Stored under the name currently in the effect, which ReadCarrierSamples later compares.
        // This has to come before the move below, which empties c.
        SeCarrierCache()[fx] = SeCarrierEntry{SeStoredCarrierName(e), c};
    }
    s->SetCarrier(std::move(c));
    s->carrierReload = 0;
}

// Stores the path in the effect and in the editor state. No samples are read here; that is left to
// LoadVocoderCarrier.
bool SetVocoderCarrierFile(DSPA_Engine* e, const char* path) {
    if (!e || !path || !*path) return false;
    SetEffectBufferText(e->Link(), 17, path);
    if (SpectralEditorState* s = GetSpectralEditorState(e)) s->carrierPath = path;
    return true;
}

bool PlayVocoderCarrierFile(DSPA_Engine* e) {
    if (!e) return false;
    char stored[261] = {};
    GetEffectBufferData(e->Link(), 17, stored, 260);
    const std::string name(stored, strnlen(stored, 260));
    if (name.empty()) return false;
    StopPlay(1);
    // A project already open under this name is played as it is; only otherwise is the file
    // opened.
    ProjektInfo* pi = FindProjekt(nullptr, 1, 0, name.c_str());
    if (!pi) pi = OpenEffectSampleFile(name, nullptr, 0);
    if (!pi) return false;
    // The result tells that the carrier was found, not that playback began: it is true even when
    // preloading declines.
    if (PreLoadPlay(pi, 1.0, 1)) StartPlay(pi, 0);
    return true;
}

// Searches for the stored carrier, falls back to the standard sample and passes the find to
// SetCarrierProject. Null means nothing was found; the previous carrier and the caller's name then
// stay as they were.
ProjektInfo* LoadVocoderCarrier(DSPA_Engine* e, std::string* name) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return nullptr;
    ProjektInfo* found = nullptr;
    const std::string folder = VocoderCarrierFolder();
    {
        // Held during the search and released with this block, before the samples are copied.
        ListAccess lock;
        char stored[261] = {};
        GetEffectBufferData(e->Link(), 17, stored, 260);
        std::string storedName(stored, strnlen(stored, 260));
        auto tryPath = [&](const std::string& path) {
            if (found || path.empty()) return;
            found = FindProjekt(nullptr, 1, 0, path.c_str());
            if (!found) found = OpenEffectSampleFile(path, nullptr, 0);
        };
        int32_t attempt = 0;
        // A stored "C:\a\b.wav" is tried as written, then as "b.wav" in the carrier folder, then
        // the standard sample follows. A bare "b.wav" starts at the second step, and an empty name
        // goes straight to the standard sample.
        while (!found && attempt <= 2) {
            if (!storedName.empty() && attempt <= 1) {
                const size_t slash = storedName.find_last_of("\\/");
                const std::string file = slash == std::string::npos ? storedName : storedName.substr(slash + 1);
                // A rooted path (a drive, or the root of this system's paths) names its file fully.
                const bool rooted = storedName.find(':') != std::string::npos || storedName[0] == '\\' ||
                                    storedName[0] == '/';
                // A relative path such as "sub\b.wav" does not count as having a folder: its
                // folder part is dropped and the file is looked for in the carrier folder.
                const bool hasFolder = slash != std::string::npos && rooted;
                const size_t dot = file.find_last_of('.');
                const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
                if (attempt == 0 && hasFolder) {
                    tryPath(storedName);
                    ++attempt;
                } else {
                    // An .hdp name is tried without the carrier folder in front; other files are
                    // looked for inside it.
                    tryPath(SeSameNoCase(ext, ".hdp") ? file : folder + file);
                    attempt = 2;
                    // With noDefault set, a carrier that is not found ends the search instead of
                    // being replaced by the standard sample.
                    if (!found && s->noDefault) break;
                    continue;
                }
            } else {
                if (s->noDefault) break;
                tryPath(folder + "Standard-Sample.wav");
                break;
            }
        }
    }
    if (!found) return nullptr;
    if (name) {
        const std::string full = GetProjektFileName(found);
        // A carrier in the vocoder's preset folder is stored by its name alone.
        const size_t slash = full.find_last_of("\\/");
        *name = IsInPresetFolder(full, folder) && slash != std::string::npos ? full.substr(slash + 1) : full;
        // Keeps the name, with a terminator, within 260 characters.
        if (name->size() > 259) name->resize(259);
    }
    SetCarrierProject(e, found);
    return found;
}

// Copies up to count samples of one channel for the kernel and returns how many there were. It
// opens no file: with no carrier at hand it sets carrierReload and returns 0, and
// ServiceCarrierReload does the loading.
int32_t ReadCarrierSamples(DSPA_Engine* e, float* dest, int64_t start, int32_t count, int32_t channel, int32_t skip) {
    if (!e || e->TypeCode() != kEngineVocoder) return 0;
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return 0;
    std::shared_ptr<const CarrierSamples> c = s->Carrier();
    if (!c) {
        // A carrier read for this effect before its engine was made; else the
        // user-interface thread loads it: the kernel never opens files.
        if (CAudioEffect* fx = e->Effect(kSlotVocoderEffect)) {
            // Tried instead of waited for, so the audio side is not held up by the user-interface
            // thread. A miss counts as no carrier and leads to a reload request.
            std::unique_lock<std::mutex> g(g_seCarrierLock, std::try_to_lock);
            if (g.owns_lock()) {
                auto it = SeCarrierCache().find(fx);
                if (it != SeCarrierCache().end() && it->second.name == SeStoredCarrierName(e)) c = it->second.samples;
            }
        }
        if (!c) {
            s->carrierReload = 1;
            return 0;
        }
        // Kept in the editor state, so the following calls find it without the cache and its lock.
        s->SetCarrier(c);
    }
    if (!dest || start < 0 || start >= c->frames) return 0;
    // The end is inclusive: with 1000 frames, start 900 and count 256, it is 999 and n is 100. A
    // count of 0 puts it before start and gives n = 0.
    const int64_t end = std::min<int64_t>(start + count - 1, c->frames - 1);
    const int32_t n = end < start ? 0 : static_cast<int32_t>(end - start + 1);
    // With skip set nothing is copied, but the carrier has already been taken over or requested
    // above.
    if (skip) return 0;
    if (channel == 1) std::copy(c->left.begin() + start, c->left.begin() + start + n, dest);
    else if (channel == 2) std::copy(c->right.begin() + start, c->right.begin() + start + n, dest);
    return n;
}

void ServiceCarrierReload(DSPA_Engine* e) {
    SpectralEditorState* s = GetSpectralEditorState(e);
    if (!s) return;
    // Drops the pointer to a project closed meanwhile. The samples copied from it remain usable.
    if (s->carrierProject && !IsProjektValid(s->carrierProject)) s->carrierProject = nullptr;
    // Loads when no samples are present or the kernel has asked for them. While no carrier can be
    // found, each call searches again.
    if (!s->Carrier() || s->carrierReload) LoadVocoderCarrier(e, nullptr);
}
