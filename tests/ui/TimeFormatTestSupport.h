// Test helpers for the time formats: a project with a tempo map laid out as the
// map maintenance lays it out (measures, quarter notes, slopes and links).
#pragma once

#include <memory>
#include <vector>

#include "engine/timeline/TempoMap.h"
#include "ui/time/TimeFormat.h"

namespace timetest {

struct TempoPoint {
    int32_t position;
    double tempo;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool ramp = false;  // tempo slides linearly from the previous marker to this one
    bool bypassed = false;
};

// Owns a project and its tempo markers.
class MapProject {
public:
    explicit MapProject(int32_t rate = 44100, double tempo = 120.0, int32_t num = 4, int32_t den = 4) {
        for (int i = 0; i < 2; ++i) InitListUnlocked(&p.pi_MarkerLists[i], &p.pi_MarkerCounts[i]);
        p.pi_TimeFormat = 1;
        p.pi_Resolution = 384;
        p.pi_SampleRate = rate;
        p.pi_Tempo = tempo;
        p.pi_MeterNumerator = num;
        p.pi_MeterDenominator = den;
        ResetTempoStart(&p);
    }

    // Appends markers (in position order) and computes the map.
    void SetMap(const std::vector<TempoPoint>& points) {
        ResetTempoStart(&p);
        MarkerListEntry* prev = &p.pi_TempoStart;
        for (const TempoPoint& tp : points) {
            auto m = std::make_unique<MarkerListEntry>();
            m->ple_Kind = PLE_MARKER;
            m->mle_Start = m->mle_End = tp.position;
            m->mle_Flags = MLE_TEMPO_MARKER;
            m->mle_Tempo = tp.tempo;
            m->mle_Value1 = tp.numerator;
            m->mle_Value2 = tp.denominator;
            AddTail(&p.pi_MarkerLists[0], &m->node, &p.pi_MarkerCounts[0]);
            if (tp.bypassed) {
                m->mle_State = MLE_STATE_INVALID;
                markers.push_back(std::move(m));
                continue;
            }
            const int32_t rate = p.pi_SampleRate;
            const double k = 1.0 / MeasuresToSamplesConst(1.0, 120.0, rate, prev->mle_Value1, prev->mle_Value2) / 120.0;
            const double d = static_cast<double>(tp.position - prev->mle_Start);
            if (tp.ramp) {
                m->mle_State = MLE_STATE_RAMP;
                prev->mle_Slope = (tp.tempo - prev->mle_Tempo) / d * rate;
                m->mle_Measure = prev->mle_Measure + d * (tp.tempo + prev->mle_Tempo) * k * 0.5;
            } else {
                m->mle_Measure = prev->mle_Measure + d * k * prev->mle_Tempo;
            }
            m->mle_Quarters = prev->mle_Quarters +
                              (m->mle_Measure - prev->mle_Measure) * prev->mle_Value1 / prev->mle_Value2 * 4.0;
            m->mle_End = -1;
            prev->mle_End = tp.position;
            prev = m.get();
            markers.push_back(std::move(m));
        }
    }

    MarkerListEntry* Marker(size_t i) { return markers.at(i).get(); }

    ProjektInfo p{};
    std::vector<std::unique_ptr<MarkerListEntry>> markers;
};

// Resets the global SMPTE settings to their defaults for the life of the object.
struct SmpteSettingsGuard {
    SmpteSettingsGuard() { GetSmpteSyncSettings() = SmpteSyncSettings{}; }
    ~SmpteSettingsGuard() { GetSmpteSyncSettings() = SmpteSyncSettings{}; }
};

}  // namespace timetest
