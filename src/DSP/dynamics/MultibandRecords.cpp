// The multiband dynamics editor's records per engine and the three moves between the
// effect's parameters and the engine: the band blocks, the crossover copy and the
// comparison with the values a preview was computed from.
#include "DSP/dynamics/MultibandRecords.h"

#include <map>
#include <memory>
#include <mutex>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "audio/kernels/DynamicsBlock.h"

namespace {

// The editor's records sit in one process-wide table keyed by engine pointer, guarded by a mutex
// and filled on first demand. Parameter values flow from the engine's effect link into the
// dynamics blocks, the crossover copy or the snapshots, and nothing here writes back to the
// effect. RecordMultibandSnapshots stores the values a preview rests on, and
// MultibandSettingsChanged reads the same parameters again and compares, so a parameter added to
// one belongs in the other. Bands are numbered 1 to 4 in parameter calls but 0 to 3 in the arrays
// and block slots.
std::mutex& MbRecordsLock() {
    static std::mutex m;
    return m;
}
std::map<const DSPA_Engine*, std::unique_ptr<MultibandEditorRecords>>& MbRecordsTable() {
    static std::map<const DSPA_Engine*, std::unique_ptr<MultibandEditorRecords>> t;
    return t;
}

float MbBand(DSPA_Engine* e, const char* name, int32_t band) { return GetMultibandDynamicsParameter(e->Link(), name, band); }
float MbFilter(DSPA_Engine* e, const char* name) { return GetMultibandFilterParameter(e->Link(), name); }

}  // namespace

// The mutex covers just the lookup and the insertion; callers read and write the record after it
// is released. The record is owned by the table through a unique_ptr, so its address stays put
// while other engines are added. Null comes back for a null engine, or for an unknown one when
// create is false.
MultibandEditorRecords* MultibandRecordsOf(DSPA_Engine* e, bool create) {
    if (!e) return nullptr;
    std::lock_guard<std::mutex> g(MbRecordsLock());
    auto& t = MbRecordsTable();
    auto it = t.find(e);
    if (it != t.end()) return it->second.get();
    if (!create) return nullptr;
    auto r = std::make_unique<MultibandEditorRecords>();
    MultibandEditorRecords* p = r.get();
    t[e] = std::move(r);
    return p;
}

// Destroys the record, so a pointer obtained earlier from MultibandRecordsOf must not be used
// after this. An engine without a record is no error, and a later request with create set starts
// again from the defaults.
void ReleaseMultibandRecords(DSPA_Engine* e) {
    std::lock_guard<std::mutex> g(MbRecordsLock());
    MbRecordsTable().erase(e);
}

// A reordering of 1..7 onto 0..6, not a plain offset: 2 gives 3 while 3 gives 1. SyncBandDynamics
// stores the raw "typ" in its block, so the two numberings must not be mixed.
int16_t MultibandModeCode(int32_t typ) {
    switch (typ) {
        case 1: return 0;
        case 7: return 6;
        case 2: return 3;
        case 4: return 4;
        case 5: return 2;
        case 3: return 1;
        case 6: return 5;
        default: return -1;
    }
}

void InvalidateMultibandSnapshots(DSPA_Engine* e) {
    MultibandEditorRecords* r = MultibandRecordsOf(e, true);
    if (!r) return;
    // The value 1000 comes from the member initialisers of the snapshot structs, so changing a
    // default there changes this reset too.
    for (BandApplySnapshot& b : r->applied) b = BandApplySnapshot{};
    r->appliedCrossover = CrossoverSnapshot{};
}

void RecordMultibandSnapshots(DSPA_Engine* e) {
    MultibandEditorRecords* r = MultibandRecordsOf(e, true);
    if (!r || !e->Link()) return;
    for (int32_t n = 1; n <= 4; ++n) {
        BandApplySnapshot& b = r->applied[n - 1];
        b.center = MbBand(e, "center", n), b.ratio = MbBand(e, "ratio", n), b.volband = MbBand(e, "volband", n);
        b.attack = MbBand(e, "attack", n), b.release = MbBand(e, "release", n);
        // The cast cuts toward zero: -18.7 is recorded as -18.
        b.threshold = static_cast<int16_t>(MbBand(e, "threshold", n));
    }
    CrossoverSnapshot& c = r->appliedCrossover;
    c.freq1 = static_cast<int32_t>(MbFilter(e, "freq1")), c.freq2 = static_cast<int32_t>(MbFilter(e, "freq2"));
    c.freq3 = static_cast<int32_t>(MbFilter(e, "freq3")), c.quality = static_cast<int32_t>(MbFilter(e, "Quality"));
    c.muteFlag = static_cast<int32_t>(MbFilter(e, "MuteFlag"));
    c.muteChannel = static_cast<int32_t>(MbFilter(e, "MuteChannel"));
    c.filterType = static_cast<int32_t>(MbFilter(e, "FilterType"));
    c.vol = GetMultibandGlobalParameter(e->Link(), "vol");
    c.band = static_cast<int32_t>(MbFilter(e, "Band"));
}

void DSPA_Engine::SyncBandDynamics() {
    if (!Link()) return;
    for (int32_t n = 1; n <= 4; ++n) {
        // A slot without a block is skipped, and the other bands are still filled.
        auto* d = Block<DynamicsBlock>(kSlotDynamicsBlocks + n - 1);
        if (!d) continue;
        // Names cross over here: the parameter "center" feeds the block's threshold, while the
        // parameter "threshold" feeds gateThreshold below.
        d->threshold = MbBand(this, "center", n);
        d->ratio = MbBand(this, "ratio", n);
        d->attack = MbBand(this, "attack", n);
        d->release = MbBand(this, "release", n);
        d->gateThreshold = MbBand(this, "threshold", n);
        d->mode = static_cast<int32_t>(MbBand(this, "typ", n));
        d->outputGain = MbBand(this, "volband", n);
        // A ratio of zero or less becomes 1 in the block alone; the effect's parameter keeps its
        // value. This has to happen before PrepareDynamicsBlock sees the block.
        if (d->ratio <= 0.0f) d->ratio = 1.0f;
    }
    // Preparation waits until the fields of all four bands are written.
    for (int32_t n = 0; n < 4; ++n)
        if (auto* d = Block<DynamicsBlock>(kSlotDynamicsBlocks + n)) PrepareDynamicsBlock(d);
}

// Returns 1 on every path, also without a link, so the result does not tell whether anything was
// copied. Fields of the copy not assigned here keep their earlier values.
int32_t DSPA_Engine::SyncCrossoverSettings() {
    MultibandEditorRecords* r = MultibandRecordsOf(this, true);
    if (!r || !Link()) return 1;
    MultibandCrossoverCopy& c = r->crossover;
    c.quality = static_cast<int32_t>(MbFilter(this, "Quality"));
    c.freq1 = static_cast<int32_t>(MbFilter(this, "freq1"));
    c.freq2 = static_cast<int32_t>(MbFilter(this, "freq2"));
    c.freq3 = static_cast<int32_t>(MbFilter(this, "freq3"));
    c.slope = MbFilter(this, "Flankensteilheit");
    c.twoChannel = static_cast<int32_t>(MbFilter(this, "TwoChannelFlag"));
    c.filterType = static_cast<int32_t>(MbFilter(this, "FilterType"));
    c.muteChannel = static_cast<int32_t>(MbFilter(this, "MuteChannel"));
    c.vol = GetMultibandGlobalParameter(Link(), "vol");
    static const char* const kFactor[4] = {"faktor1", "faktor2", "faktor3", "faktor4"};
    for (int k = 0; k < 4; ++k) c.faktor[k] = GetMultibandGlobalParameter(Link(), kFactor[k]);
    c.scalex = static_cast<int16_t>(MbFilter(this, "scalex1"));
    c.scaley = static_cast<int16_t>(MbFilter(this, "scaley1"));
    return 1;
}

// Returns 1 at the first difference and 0 when all compared values match. Without a link it also
// answers 1, so an unknown state counts as changed. A record created by this very call holds the
// 1000 defaults and so normally reports a change too.
int32_t DSPA_Engine::MultibandSettingsChanged() {
    MultibandEditorRecords* r = MultibandRecordsOf(this, true);
    if (!r || !Link()) return 1;
    for (int32_t n = 1; n <= 4; ++n) {
        const BandApplySnapshot& b = r->applied[n - 1];
        if (MbBand(this, "center", n) != b.center || MbBand(this, "ratio", n) != b.ratio ||
            MbBand(this, "volband", n) != b.volband || MbBand(this, "attack", n) != b.attack ||
            MbBand(this, "release", n) != b.release || MbBand(this, "threshold", n) != static_cast<float>(b.threshold))
            return 1;
    }
    const CrossoverSnapshot& c = r->appliedCrossover;
    const std::pair<const char*, int32_t> ints[] = {{"freq1", c.freq1},       {"freq2", c.freq2},
                                                    {"freq3", c.freq3},       {"Quality", c.quality},
                                                    {"MuteFlag", c.muteFlag}, {"MuteChannel", c.muteChannel},
                                                    {"FilterType", c.filterType}};
    for (const auto& [name, v] : ints)
        if (MbFilter(this, name) != static_cast<float>(v)) return 1;
    if (GetMultibandGlobalParameter(Link(), "vol") != c.vol) return 1;
    if (MbFilter(this, "Band") != static_cast<float>(c.band)) return 1;
    return 0;
}
