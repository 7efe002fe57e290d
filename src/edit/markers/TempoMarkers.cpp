// Tempo marker creation and kinds.
#include "edit/objects/ObjectEditHooks.h"
#include "edit/markers/TempoMarkers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "edit/commands/ObjectCommandHooks.h"
#include "edit/markers/MarkerLists.h"
#include "edit/markers/TempoMapUpdate.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TempoMap.h"
#include "ui/time/TimeFormat.h"

namespace {
constexpr uint32_t kTmkOwnMeter = 0x400;  // a tempo marker with a meter of its own
constexpr int32_t kTmkStrDefineMarker = 513;
}  // namespace

// Turns an entry into a tempo marker by copying what the marker found at its position has in
// force. When none is found, nothing is copied and the entry keeps its own values.
void InitTempoMarker(ProjektInfo* pi, MarkerListEntry* m, uint32_t kind) {
    if (!pi || !m) return;
    const MarkerListEntry* p = FindTempoMarker(pi, m->mle_Start);
    if (kind & TMK_BAR_POSITION) {
        m->mle_State = (m->mle_State & ~MLE_STATE_METER) | MLE_STATE_BAR_POSITION;
        // The position is held as a double so that the half-sample step below is not lost.
        const double pos = m->mle_Start;
        const double q = SamplesToBeats(pi, pos, nullptr, BEATS_QUARTERS);
        const double h = SamplesToBeats(pi, pos + 0.5, nullptr, BEATS_QUARTERS);
        const double s = std::floor(q * 64 + 0.5) / 64;
        // h - q is half a sample in quarters. At 44100 Hz and 120 bpm a quarter is 22050 samples,
        // so the limit is about 0.000023: a q of 3.99999 becomes 4, while 3.9999 keeps its own
        // position.
        const double used = std::fabs(s - q) < h - q ? BeatsToSamples(pi, s, nullptr, BEATS_QUARTERS) : pos;
        m->mle_Measure = SamplesToBeats(pi, used, nullptr, 0);
    } else if (kind & TMK_TIME_SIGNATURE) {
        if (p) {
            m->mle_Value1 = p->mle_Value1;
            m->mle_Value2 = p->mle_Value2;
        }
        m->mle_State = (m->mle_State & ~(kTmkOwnMeter | MLE_STATE_BAR_POSITION)) | MLE_STATE_METER;
    } else {
        m->mle_State &= ~(MLE_STATE_BAR_POSITION | MLE_STATE_METER);
        if (p) m->mle_Tempo = p->mle_Tempo;
    }
    // A marker made here has no meter or tempo yet: it starts with those in force.
    if (p && (m->mle_Value1 <= 0 || m->mle_Value2 <= 0)) {
        m->mle_Value1 = p->mle_Value1;
        m->mle_Value2 = p->mle_Value2;
    }
    // Written as a negated test so that a NaN tempo is replaced as well as zero or a negative one.
    if (p && !(m->mle_Tempo > 0)) m->mle_Tempo = p->mle_Tempo;
    // InsertTempoMarker finds an entry to reuse by this flag, and TempoMarkerTypeText leaves its
    // text empty without it.
    m->mle_Flags |= MLE_TEMPO_MARKER;
}

MarkerListEntry* InsertTempoMarker(ProjektInfo* pi, int32_t position, uint32_t kind, float tempo) {
    if (!pi) return nullptr;
    // Has to run before the marker is added or altered, because the quarters must be read from the
    // old map.
    if (kind & TMK_STORE_POSITIONS) StoreMusicalPositions(pi, nullptr);
    // -1 the cursor; -2 the cursor on the grid while bar or frame snapping is on.
    int32_t pos = position < 0 ? pi->pi_RangeInfo.ri_Left : position;
    if (position == -2) {
        int32_t snapped = pos;
        if (auto snap = GetObjectCommandHooks().snapToGrid; snap && snap(pi, pos, 0, &snapped)) pos = snapped;
    }
    // A tempo marker at the place is reused; any other marker there keeps its kind.
    MarkerListEntry* m = nullptr;
    // The early stop relies on the list being in order of position. With several tempo markers at
    // one place the last one is taken.
    for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); e && e->mle_Start <= pos; e = NextOf(e))
        if (e->mle_Start == pos && (e->mle_Flags & MLE_TEMPO_MARKER)) m = e;
    if (!m) {
        RangeRequest rq;
        rq.rr_Start = rq.rr_End = pos;
        rq.rr_Name = "";
        rq.rr_Mode = 1;
        m = NewCursorEntry(pi, rq, 0);
    }
    if (!m) return nullptr;
    // The given tempo counts only for a plain marker. It is set after InitTempoMarker, which would
    // otherwise overwrite it with the tempo in force.
    if (!(kind & (TMK_BAR_POSITION | TMK_TIME_SIGNATURE)) && tempo > 0) {
        InitTempoMarker(pi, m, 0);
        m->mle_Tempo = tempo;
    } else {
        InitTempoMarker(pi, m, kind & (TMK_BAR_POSITION | TMK_TIME_SIGNATURE));
    }
    if (kind & TMK_RECOMPUTE) {
        if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW)) ++pi->pi_Changed, CountProjectChange(pi);
        // Without the list lock the map stays as it was and nothing is moved to it.
        if (UpdateTempoMap(pi, 0, nullptr)) ApplyMusicalPositions(pi, nullptr, nullptr, 0);
        // The undo copy is made even when the map update was refused, as the marker itself has
        // been added or changed by then.
        CreateUndoProjekt(pi, kTmkStrDefineMarker, 0, 0);
    }
    return m;
}

void TempoMarkerTypeText(const MarkerListEntry* m, char* text, int size) {
    if (!text || size <= 0) return;
    *text = 0;
    if (!m || !(m->mle_Flags & MLE_TEMPO_MARKER)) return;
    const bool bypassed = (m->mle_State & MLE_STATE_INVALID) != 0;
    char body[64];
    if (m->mle_State & MLE_STATE_BAR_POSITION) {
        // Bars are stored from 0 and shown from 1; the extra 0.000001 keeps 2.9999999 from being
        // cut down to bar 3. A measure of 2.5 in four gives 3.500001, so bar 3, and 0.500001 * 4 +
        // 1 gives beat 3.
        const int bar = static_cast<int>(m->mle_Measure + 1.000001);
        const double numerator = m->mle_Value1 > 0 ? m->mle_Value1 : 4;
        const double frac = m->mle_Measure + 1.000001 - bar;
        const int beat = std::max(1, static_cast<int>(frac * numerator) + 1);
        std::snprintf(body, sizeof body, "%4d:%d", bar, beat);
    } else if (m->mle_State & MLE_STATE_METER) {
        std::snprintf(body, sizeof body, "%ld / %ld", static_cast<long>(m->mle_Value1), static_cast<long>(m->mle_Value2));
    } else {
        std::snprintf(body, sizeof body, "%s%3.0lf bpm", (m->mle_State & MLE_STATE_RAMP) ? ">" : "", m->mle_Tempo);
    }
    std::snprintf(text, static_cast<size_t>(size), "%s%s%s", bypassed ? "(" : "", body, bypassed ? ")" : "");
}
