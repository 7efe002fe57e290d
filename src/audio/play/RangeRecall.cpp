// Range length recall.
#include "audio/play/RangeRecall.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "engine/memory/GlobalInfo.h"

// The first stored range with the matching name wins, so n = 3 looks for "F3". Entries without a
// name are passed over, and with no match nothing changes.
void RecallRangeLength(ProjektInfo* pi, int32_t n) {
    if (!pi) return;
    char name[16];
    std::snprintf(name, sizeof name, "F%ld", static_cast<long>(n));
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m)) {
        if (m->mle_Name && std::strcmp(m->mle_Name, name) == 0) {
            ApplyRangeLength(pi, m);
            return;
        }
    }
}

void ApplyRangeLength(ProjektInfo* pi, MarkerListEntry* stored) {
    if (!pi || !stored) return;
    RangeInfo range = pi->pi_RangeInfo;
    // A stored entry whose flags are exactly 0x40 leaves the current right edge alone. Otherwise a
    // stored 500 to 2500 moves a left edge of 1000 to a right edge of 3000, clipped at the project
    // length.
    if (stored->mle_Flags != 0x40) {
        const int64_t right = static_cast<int64_t>(range.ri_Left) + (stored->mle_End - stored->mle_Start);
        range.ri_Right = static_cast<int32_t>(std::min<int64_t>(right, pi->pi_Length));
    }
    // Outside draw mode 0 the vertical extent comes from the first track; without tracks it stays.
    if (pi->pi_DrawMode == 0) {
        range.ri_Top = stored->mle_Top;
        range.ri_Bottom = stored->mle_Bottom;
    } else if (SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList)) {
        range.ri_Top = first->si_MaxValue;
        range.ri_Bottom = first->si_MinValue;
    }
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (h.setMarkedRange) h.setMarkedRange(pi, &range);
    else pi->pi_RangeInfo = range;
    RelocatePlay(pi, 0);
    if (GI) GI->gi_CurrentProject = pi;
    pi->pi_CurrentRange = nullptr;
    if (h.notifyRangeListChanged) h.notifyRangeListChanged(pi);
}
