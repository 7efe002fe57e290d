// The advanced dynamics parameter sync and the measured level dots.
#include "DSP/dynamics/AdvancedDynamicsSync.h"

#include <algorithm>
#include <cmath>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_ParamBridge.h"

// Moves the advanced dynamics parameters between an effect and its engine, and turns measured
// sample pairs into dots on the editor's graph. SyncAdvancedDynamicsParameters reads the
// parameters into the curve state, repairs and prepares them, then writes the result back.
// DrawMeasuredLevelDots works on a monitor record that an editor registers with
// SetAdvancedDynamicsMonitor and that is looked up by engine. The registration is one pair of
// globals, so a new one replaces the last. The window is told of new dots through this pointer,
// when it is set.
void (*PostLevelDotsChanged)(void* window) = nullptr;

namespace {
// The open editor's record and its engine (the editors are modal: one at a time).
std::atomic<DSPA_Engine*> g_monitorEngine{nullptr};
std::atomic<DynamicsMonitorRecord*> g_monitor{nullptr};
}  // namespace

// A record is handed out just to the engine it was registered with, so another engine running at
// the same time gets null and draws nothing.
DynamicsMonitorRecord* AdvancedDynamicsMonitor(DSPA_Engine* e) {
    return e && e == g_monitorEngine.load() ? g_monitor.load() : nullptr;
}

void SetAdvancedDynamicsMonitor(DSPA_Engine* e, DynamicsMonitorRecord* record) {
    // The record is emptied before the engine changes. A reader that already matches the new
    // engine then gets null until the new record is stored, not the previous editor's record.
    g_monitor.store(nullptr);
    g_monitorEngine.store(record ? e : nullptr);
    g_monitor.store(record);
}

DynamicsProcessorState* EngineDynamicsProcessorState(DSPA_Engine* e) {
    // A block smaller than the state would be overrun by the cast, so it counts as missing; the
    // sync then works on a local state.
    if (!e || e->BlockSize(kSlotAdvCurveState) < static_cast<int64_t>(sizeof(DynamicsProcessorState))) return nullptr;
    return e->Block<DynamicsProcessorState>(kSlotAdvCurveState);
}

int32_t DynamicsProcessorFormat(const DSPA_Engine* e) {
    return e && e->MonoLayout() == 1 ? e->ChannelCount() : 0;
}

void PrepareDynamicsProcessor(DynamicsProcessorState* state, int32_t format) { PrepareDynamics(state, format); }

// The order matters: read, upgrade, correct the ratios, prepare, copy out, write back. Without a
// link nothing happens and `out` keeps its contents.
void SyncAdvancedDynamicsParameters(DSPA_Engine* e, DynamicsCurveState* out) {
    DSPA_ParamLink* link = e ? e->Link() : nullptr;
    if (!link) return;
    DynamicsProcessorState local{};
    DynamicsProcessorState* own = EngineDynamicsProcessorState(e);
    DynamicsProcessorState& c = own ? *own : local;
    auto get = [&](const char* n) { return GetAdvancedDynamicsParameter(link, n); };
    c.center = get("center"), c.ratio = get("ratio"), c.attack = get("attack"), c.release = get("release");
    c.threshold = get("threshold"), c.typ = static_cast<int32_t>(get("typ")), c.volband = get("volband");
    c.soft = get("soft"), c.comp_mode = static_cast<int32_t>(get("comp_mode")), c.limit_thres = get("limit_thres");
    c.comp_gain = get("comp_gain"), c.expan_thres = get("expan_thres"), c.expan_ratio = get("expan_ratio");
    c.time_mode = static_cast<int16_t>(get("time_mode"));
    // Storing 8000 keeps a later sync from forcing mode 7 again over a type chosen since.
    if (get("Version") < 8000.0f) {
        c.typ = 7;
        SetAdvancedDynamicsParameterById(link, 6, 7.0f, false);
        SetAdvancedDynamicsParameterById(link, 31, 8000.0f, false);
    }
    // A ratio at or below zero would make the curve's slopes infinite or turn the
    // signal over: such values count as 1, as the processing takes them.
    if (!(c.ratio > 0.0f)) c.ratio = 1.0f;
    // The negated test also catches a NaN, which a plain `<= 0` would let through.
    if (!(c.expan_ratio > 0.0f)) c.expan_ratio = 1.0f;
    PrepareDynamicsProcessor(&c, DynamicsProcessorFormat(e));
    if (out) *out = c;
    // Written after the preparation, so the effect shows the values really in force and not the
    // ones it was read with.
    auto put = [&](const char* n, float v) { SetAdvancedDynamicsParameter(link, n, v, false); };
    put("center", c.center), put("ratio", c.ratio), put("attack", c.attack), put("release", c.release);
    put("threshold", c.threshold), put("typ", static_cast<float>(c.typ)), put("volband", c.volband);
    put("soft", c.soft), put("comp_mode", static_cast<float>(c.comp_mode)), put("limit_thres", c.limit_thres);
    put("comp_gain", c.comp_gain), put("expan_thres", c.expan_thres), put("expan_ratio", c.expan_ratio);
    put("time_mode", static_cast<float>(c.time_mode));
}

// If half of the pairs are at -6 dB and the other half contain a zero, the answer is -3 dB.
// Skipping zeros also keeps the logarithm and the division finite.
double AverageMeasuredGain(const MeasuredLevelPoint* points) {
    if (!points) return 0.0;
    double sum = 0.0;
    for (int32_t i = 0; i < kMeasuredLevelPoints; ++i) {
        const float a = std::fabs(points[i].input), b = std::fabs(points[i].output);
        if (a != 0.0f && b != 0.0f) sum += 20.0 * std::log10(b / a);
    }
    return sum / kMeasuredLevelPoints;
}

double DrawMeasuredLevelDots(DSPA_Engine* e, DynamicsMonitorRecord* r, int32_t colourCode) {
    if (!r) return 0.0;
    if (!e || !r->open.load() || r->right <= r->left || r->bottom <= r->top) return 1000.0;
    const double left = r->left, top = r->top, right = r->right, bottom = r->bottom;
    double sum = 0.0;
    for (int32_t i = 0; i < kMeasuredLevelPoints; ++i) {
        MeasuredLevelPoint& p = r->points[i];
        // Cleared first, so a dot from an earlier block does not stay when this pair has a zero.
        p.drawn = 0;
        const float a = std::fabs(p.input), b = std::fabs(p.output);
        if (a == 0.0f || b == 0.0f) continue;
        const double inDb = 20.0f * std::log10(a), outDb = 20.0f * std::log10(b);
        // Summed before the clamping below, so levels outside the graph still count with their
        // true gain.
        sum += outDb - inDb;
        // Both coordinates stay inside the graph: a level above 0 dBFS lies on the
        // right or top edge, one below -80 dB on the left or bottom edge.
        const double x = std::clamp(right + inDb * (right - left) / 80.0, left, right);
        // The graph spans 80 dB each way. In a field from 0 to 160 an input of 0.1 (-20 dB) lies
        // at x = 120 and an output of 0.01 (-40 dB) at y = 80.
        const double y = std::clamp(top - outDb * (bottom - top) / 80.0, top, bottom);
        p.x = static_cast<int32_t>(x), p.y = static_cast<int32_t>(y);
        p.colour = (i % 2 == 1 && colourCode == 2) ? 0xFFFFFFu : 0x00FFFFu;
        p.drawn = 1;
    }
    // Set only when it differs, which spares a parameter write on each block.
    if (e->Link() && GetAdvancedDynamicsParameter(e->Link(), "DisPrevFlag") != 2.0f)
        SetAdvancedDynamicsParameter(e->Link(), "DisPrevFlag", 2.0f, false);
    // Raised after the loop, so a changed serial stands for a finished set of dots.
    r->serial.fetch_add(1);
    const double gain = sum / kMeasuredLevelPoints;
    r->gain.store(static_cast<float>(gain));
    if (PostLevelDotsChanged && r->window) PostLevelDotsChanged(r->window);
    return gain;
}
