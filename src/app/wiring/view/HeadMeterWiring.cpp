// Start-up wiring of the track heads' level meters.
#include "app/wiring/view/HeadMeterWiring.h"

#include "app/shell/MainFrame.h"
#include "audio/render/LevelMeters.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderMeters.h"
#include "audio/sync/SyncState.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "view/heads/HeadMeters.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace {
// Channel ids of the meter readings: track indexes in bits 0 to 11, a track's extra
// channel in bits 12 to 15; the master's are negative.
constexpr int32_t kChannelIdEnd = 0x10000;

bool ShowsHeads(ProjektInfo* pi) { return pi && pi->pi_View && IsVirtualProject(pi) && !ActsAsWave(pi); }
}  // namespace

void InstallHeadMeterHooks() {
    AudioEngineHooks& a = GetAudioEngineHooks();
    // The window's draw mode says whether meters are shown; only arrangements have
    // track heads to show them in.
    a.projectDisplayFlags = [](ProjektInfo* pi) -> uint32_t {
        if (!pi || !pi->pi_View) return 0;
        const uint32_t flags = DrawFlags(pi);
        return ShowsHeads(pi) ? flags : flags & ~DISPLAY_METERS;
    };
    a.meterWindowExists = [](ProjektInfo* pi) { return ShowsHeads(pi); };
    a.redrawTrackMeters = [](ProjektInfo* pi) {
        if (!ShowsHeads(pi)) return;
        if (plat::gfx::HDC dc = ViewDC(pi)) {
            PaintHeadMeters(pi, dc, pi->pi_VisibleStartChannels[0], pi->pi_VisibleEndChannels[0], false);
            ReleaseViewDC(pi, dc);
        }
    };
    // A reading falls due as the play position passes it: a track's goes to its meters.
    GetPlayServiceHooks().showMeterEvent = [](ProjektInfo* pi, const PeakPositionListEntry* e, uint32_t now) {
        const int32_t channel = PeakEntryChannel(e);
        if (pi && channel < 0 && GetAudioEngineHooks().feedMixerMeters)  // the master's pairs: the mixer's meters
            GetAudioEngineHooks().feedMixerMeters(pi, channel, PeakEntryLeft(e), PeakEntryRight(e));
        if (!pi || channel < 0 || channel >= kChannelIdEnd) return;
        FeedTrackMeters(pi, channel, PeakEntryLeft(e), PeakEntryRight(e), 0, 0, 0, 0, 0, now);
    };
    // Every tick the meters of the arrangements fall and are drawn again.
    GetMainTimerHooks().decayMeters = [](uint32_t now) {
        if (!GI) return;
        for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = NextOf(pi))
            if (ShowsHeads(pi)) DecayTrackMeters(pi, nullptr, now);
            else if (GetAudioEngineHooks().decayMixerMeters) GetAudioEngineHooks().decayMixerMeters(pi, now);
    };
}
