// Solo that follows the bus routing.
#include "mixer/routing/MixerSolo.h"

#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"

namespace {
// Solo state is a bit on each track, and buses are named by their position in the project's track
// list. Setting or clearing solo flips one track, then scans the whole list for tracks feeding it
// and for the bus it feeds. Soloing spreads by recursion both ways, while clearing climbs one bus
// per loop pass.
constexpr uint32_t kSoloBit = 0x4, kStoredMuteBit = 0x1;

bool Soloed(const SampleInfo* t) { return (t->si_TrackFlags & kSoloBit) != 0; }
void SetSolo(SampleInfo* t, bool on) {
    t->si_TrackFlags = on ? (t->si_TrackFlags | kSoloBit) : (t->si_TrackFlags & ~kSoloBit);
    t->si_MixChannel.mc_Flags = on ? (t->si_MixChannel.mc_Flags | kSoloBit) : (t->si_MixChannel.mc_Flags & ~kSoloBit);
}
int32_t IndexIn(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}
}  // namespace

int32_t SetSoloWithRouting(ProjektInfo* pi, SampleInfo* track, bool on, bool downward, bool upward) {
    if (!pi || !track) return -1;
    SampleInfo* const first = track;
    int32_t reached = -1;
    // A track already in the wanted state ends the walk, which also stops routing loops from
    // recursing forever.
    while (track && Soloed(track) != on) {
        SetSolo(track, on);
        const int32_t self = (track->si_BusFlags & ROUTE_BUS) ? IndexIn(pi, track) : -1;
        const int32_t out = (track->si_BusFlags & ROUTE_TO_BUS) ? track->si_OutputTarget : -1;
        if (self < 0 && out < 0) return reached;
        SampleInfo* busAbove = nullptr;
        int32_t otherFeeders = 0;
        int32_t j = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++j) {
            if (t->si_BusFlags & ROUTE_TO_BUS) {
                // Muted feeders are skipped only when soloing; clearing reaches them too.
                if (downward && self >= 0 && t->si_OutputTarget == self && (!on || !(t->si_TrackFlags & kStoredMuteBit)))
                    SetSoloWithRouting(pi, t, on, true, false);
                // Whatever else soloed still feeds the bus above keeps it soloed. This is
                // counted on the way up as well, so that a bus two levels up stays soloed
                // while another soloed track feeds it.
                if (t != first && t != track && out >= 0 && t->si_OutputTarget == out && Soloed(t)) ++otherFeeders;
            }
            if (upward && j == out && (t->si_BusFlags & ROUTE_BUS)) {
                // Passing downward as false keeps the bus from soloing its other feeders.
                if (on) SetSoloWithRouting(pi, t, true, false, true);
                else busAbove = t;
            }
        }
        // Clearing waits for the full scan, since a later track may still feed the bus. With
        // soloed tracks 0 and 1 feeding bus 2, clearing 0 returns -1.
        if (on || !busAbove || otherFeeders > 0) return reached;
        reached = out;
        track = busAbove;
        downward = false;
    }
    return reached;
}
