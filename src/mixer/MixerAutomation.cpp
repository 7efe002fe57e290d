// The automation follow of the mixer strips: controls are set without their
// callbacks, so following never writes the track back. The playback thread only
// sets the values; the windows are not the playback thread's to touch, so the
// moved controls are invalidated on the main timer.
#include "mixer/MixerAutomation.h"

#include <atomic>
#include <cmath>

#include "engine/Lists.h"
#include "engine/Locks.h"
#include "engine/RUBBBAND.h"
#include "mixer/MixerWindow.h"
#include "mixer/StripLevels.h"
#include "ui/skin/Sctrl.h"

namespace {
constexpr uint32_t kAutomationSwitch = 0x100;
std::atomic<bool> g_FollowMoved{false};

// A control counts as held while the mouse has captured it.
bool Held(const SctrlControl* c) { return (c->state & ST_CAPTURED) != 0; }

void Follow(SctrlControl* c, double target) {
    if (!c || Held(c) || std::fabs(c->value - target) <= 0.001) return;
    c->value = std::fmin(std::fmax(target, 0.0), 1.0);
    g_FollowMoved.store(true);
}
}  // namespace

void FollowMixerAutomation(ProjektInfo* pi, int32_t position) {
    if (!pi || GetMixerProject() != pi || !IsMixerOpen()) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (!(t->si_MixChannel.mc_Flags & kAutomationSwitch)) continue;
        if (t->si_TrackFlags & TF_VOLUMECURVE)
            Follow(FindMixerControl(pi, kVolumeFader, index, 0),
                   GainToFaderPosition(GetVolumeCurveValue(pi, t, position), MixerFaderMinDb()));
        if (t->si_TrackFlags & TF_PANCURVE)
            Follow(FindMixerControl(pi, kPanKnob, index, 0), 0.5 - GetPanCurveValue(pi, t, position) / 65536.0);
    }
}

void RedrawFollowedControls(ProjektInfo* pi) {
    if (!g_FollowMoved.exchange(false) || !pi || GetMixerProject() != pi || !IsMixerOpen()) return;
    // The tree is not rebuilt under the follow while it is walked here.
    PlayBufferLock playing(kLockNoGiveUp);
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (!(t->si_MixChannel.mc_Flags & kAutomationSwitch)) continue;
        for (int32_t id : {static_cast<int32_t>(kVolumeFader), static_cast<int32_t>(kPanKnob)})
            if (SctrlControl* c = FindMixerControl(pi, id, index, 0)) SctrlRedrawControl(c);
    }
}
