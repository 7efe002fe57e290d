// The enhancer editor's records per engine and the moves between the effect's
// parameters, the settings records and the A/B/C setups.
#include "DSP/dynamics/EnhancerRecords.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/dynamics/DSPA_StereoEnhancer.h"

namespace {

// Keeps one editor record per engine in a locked table and copies values between the effect's
// parameters and that record. Capturing and storing read the effect, applying writes it back
// without designing any filter. EnhancerFiltersChanged tells whether a new design is due, and
// RebuildEnhancerFilters makes it, then copies the band responses and reached frequencies into the
// live record for the graph.
std::mutex& EnhRecordsLock() {
    static std::mutex m;
    return m;
}
// The table owns the records through pointers, so a record stays at its address while others are
// added or removed. Access it only with EnhRecordsLock held.
std::map<const DSPA_Engine*, std::unique_ptr<EnhancerEditorRecords>>& EnhRecordsTable() {
    static std::map<const DSPA_Engine*, std::unique_ptr<EnhancerEditorRecords>> t;
    return t;
}

// These four helpers use the engine without a null check, so the caller must have made sure of it.
float EnhGet(DSPA_Engine* e, const char* name) { return GetStereoEnhancerParameter(e->Link(), name); }
float EnhGetId(DSPA_Engine* e, int32_t id) { return GetStereoEnhancerParameterById(e->Link(), id); }
void EnhSet(DSPA_Engine* e, const char* name, float v) { SetStereoEnhancerParameter(e->Link(), name, v, false); }
void EnhSetId(DSPA_Engine* e, int32_t id, float v) { SetStereoEnhancerParameterById(e->Link(), id, v, false); }

}  // namespace

// The lock covers only the lookup and creation. The returned pointer is used without it and ends
// with ReleaseEnhancerRecords.
EnhancerEditorRecords* EnhancerRecordsOf(DSPA_Engine* e, bool create) {
    if (!e) return nullptr;
    std::lock_guard<std::mutex> g(EnhRecordsLock());
    auto& t = EnhRecordsTable();
    auto it = t.find(e);
    if (it != t.end()) return it->second.get();
    if (!create) return nullptr;
    auto r = std::make_unique<EnhancerEditorRecords>();
    EnhancerEditorRecords* p = r.get();
    t.emplace(e, std::move(r));
    return p;
}

void ReleaseEnhancerRecords(DSPA_Engine* e) {
    std::unique_ptr<EnhancerEditorRecords> gone;
    {
        std::lock_guard<std::mutex> g(EnhRecordsLock());
        auto& t = EnhRecordsTable();
        auto it = t.find(e);
        if (it == t.end()) return;
        // The record leaves the table under the lock, but its drawing objects are deleted after
        // the lock is released. A second call finds no entry and returns.
        gone = std::move(it->second);
        t.erase(it);
    }
    // Only the pens and brushes in the slots are deleted; keptPen and keptBrush are left alone.
    for (auto& p : gone->pens.pens)
        if (p) plat::gfx::DeleteObject(p);
    for (auto& b : gone->pens.brushes)
        if (b) plat::gfx::DeleteObject(b);
}

// Widths are parameters 12 to 14, pans 15 to 17 and gains 20 to 22. Fields without a parameter
// here, such as the ranges, the band pointers and builtFreq1, keep their values.
void CaptureEnhancerSettings(DSPA_Engine* e, EnhancerSettingsRecord* r) {
    if (!e || !r || !e->Link()) return;
    // Integer fields take the value truncated toward zero.
    auto whole = [](float v) { return static_cast<int32_t>(v); };
    r->freq1 = whole(EnhGetId(e, 1));
    r->freq2 = whole(EnhGetId(e, 2));
    r->volume = EnhGetId(e, 8);
    r->quality = whole(EnhGetId(e, 3));
    r->mute = whole(EnhGetId(e, 10));
    r->mutechannel = whole(EnhGetId(e, 11));
    r->twochannel = whole(EnhGetId(e, 7));
    r->dirpan = whole(EnhGetId(e, 9));
    for (int k = 0; k < 3; ++k) r->stereo[k] = EnhGetId(e, 12 + k);
    for (int k = 0; k < 3; ++k) r->pan[k] = EnhGetId(e, 15 + k);
    r->scalex = whole(EnhGetId(e, 4));
    r->scaley = whole(EnhGetId(e, 5));
    for (int k = 0; k < 3; ++k) r->gain[k] = EnhGetId(e, 20 + k);
}

// Returns 1 even when there is no engine to read.
int32_t CaptureLiveEnhancerSettings(DSPA_Engine* e) {
    if (EnhancerEditorRecords* r = EnhancerRecordsOf(e, true)) CaptureEnhancerSettings(e, &r->live);
    return 1;
}

// Sets parameters only; a changed crossover takes effect in the live record's responses after
// RebuildEnhancerFilters.
void ApplyEnhancerSettings(DSPA_Engine* e, const EnhancerSettingsRecord& r) {
    if (!e || !e->Link()) return;
    EnhSet(e, "freq1", static_cast<float>(r.freq1));
    EnhSet(e, "freq2", static_cast<float>(r.freq2));
    EnhSet(e, "volume", r.volume);
    EnhSet(e, "quality", static_cast<float>(r.quality));
    EnhSet(e, "mute", static_cast<float>(r.mute));
    EnhSet(e, "mutechannel", static_cast<float>(r.mutechannel));
    EnhSet(e, "twochannel", static_cast<float>(r.twochannel));
    EnhSet(e, "dirpan", static_cast<float>(r.dirpan));
    EnhSet(e, "stereo1", r.stereo[0]);
    EnhSet(e, "stereo2", r.stereo[1]);
    EnhSet(e, "stereo3", r.stereo[2]);
    for (int k = 0; k < 3; ++k) EnhSetId(e, 15 + k, r.pan[k]);
    EnhSet(e, "scalex", static_cast<float>(r.scalex));
    EnhSet(e, "scaley", static_cast<float>(r.scaley));
    for (int k = 0; k < 3; ++k) EnhSetId(e, 20 + k, r.gain[k]);
}

void StoreEnhancerSetup(DSPA_Engine* e, int32_t index) {
    EnhancerEditorRecords* rec = EnhancerRecordsOf(e, true);
    // Other indices are ignored, as the record has just three setups, 0 to 2.
    if (!rec || !e->Link() || index < 0 || index > 2) return;
    EnhancerSetup& s = rec->setups[index];
    s.freq1 = static_cast<int16_t>(EnhGet(e, "freq1"));
    s.freq2 = static_cast<int16_t>(EnhGet(e, "freq2"));
    // Whole numbers only: a volume of 2.7 is stored as 2, while the live record keeps the
    // fraction.
    s.volume = static_cast<int16_t>(EnhGet(e, "volume"));
    s.quality = static_cast<int32_t>(EnhGet(e, "quality"));
    s.mute = static_cast<int32_t>(EnhGet(e, "mute"));
    s.mutechannel = static_cast<int32_t>(EnhGet(e, "mutechannel"));
    s.twochannel = static_cast<int32_t>(EnhGet(e, "twochannel"));
    s.dirpan = static_cast<int32_t>(EnhGet(e, "dirpan"));
    static const char* const kWidth[3] = {"stereo1", "stereo2", "stereo3"};
    static const char* const kPan[3] = {"pan1", "pan2", "pan3"};
    for (int k = 0; k < 3; ++k) s.stereo[k] = EnhGet(e, kWidth[k]);
    for (int k = 0; k < 3; ++k) s.pan[k] = EnhGet(e, kPan[k]);
    s.scalex = static_cast<int32_t>(EnhGet(e, "scalex"));
    s.scaley = static_cast<int32_t>(EnhGet(e, "scaley"));
    for (int k = 0; k < 3; ++k) s.gain[k] = EnhGetId(e, 20 + k);
}

void AllocEnhancerBands(DSPA_Engine* e) {
    EnhancerEditorRecords* rec = EnhancerRecordsOf(e, true);
    if (!rec) return;
    // The pointers lead into the same record's bandArrays, so they must not be freed on their own
    // and end with the record. A pointer already set is kept.
    for (int k = 0; k < 3; ++k)
        if (!rec->live.bands[k]) rec->live.bands[k] = rec->bandArrays[k];
}

bool EnhancerFiltersChanged(DSPA_Engine* e) {
    EnhancerEditorRecords* rec = EnhancerRecordsOf(e, false);
    // Without a record there is nothing to compare, so the answer is no change.
    if (!e || !rec) return false;
    if (rec->live.builtFreq1 == kNoBuiltFreq) return true;
    // Both sides are cut to a 16-bit whole number, so 400.7 Hz matches a stored 400. The marker
    // 0xFC19 is 64537, well above the default upper limit of 18000 Hz.
    if (rec->live.builtFreq1 != static_cast<uint16_t>(static_cast<int32_t>(EnhGetId(e, 1)))) return true;
    return EnhancerFilterChanged(e) != 0;
}

void RebuildEnhancerFilters(DSPA_Engine* e, double rate) {
    EnhancerEditorRecords* rec = EnhancerRecordsOf(e, true);
    if (!rec || rate <= 0.0) return;
    // The arrays must be in place before the responses are copied into them below.
    AllocEnhancerBands(e);
    auto* enh = e->Block<EnhancerWork>(kSlotEnhancerBlock);
    // The playback thread processes under the same lock, so a design lands between blocks.
    std::unique_lock<std::mutex> guard;
    // The guard lasts to the end of the function, so the display is also read before another block
    // can run. Without an enhancer block or mutex the design goes ahead unlocked.
    if (enh && enh->mutex) guard = std::unique_lock<std::mutex>(*static_cast<std::mutex*>(enh->mutex));
    UpdateEnhancerCrossover(e, rate);
    // Overwrites a pending rebuild marker, so it comes after the update.
    rec->live.builtFreq1 = static_cast<uint16_t>(static_cast<int32_t>(EnhGetId(e, 1)));
    const CrossoverDisplay* d = EnhancerDisplay(e);
    if (!d) return;
    for (int k = 0; k < 3; ++k) {
        float* b = rec->live.bands[k];
        std::copy(d->response[k], d->response[k] + kCrossoverResponsePoints, b);
        // One value more than the response holds: the last magnitude is repeated to fill the
        // closing bin.
        b[kCrossoverResponsePoints] = d->response[k][kCrossoverResponsePoints - 1];
    }
    // Without the split there are no crossovers to report, so both frequencies become 0. With it,
    // 400.25 Hz is stored as 400250.
    const bool split = EnhGetId(e, 7) > 0.5f;
    for (int k = 0; k < 2; ++k)
        rec->live.reachedMilliHz[k] = split ? static_cast<int32_t>(d->crossing[k] * 1000.0f) : 0;
}
