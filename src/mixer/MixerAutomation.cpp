// The automation follow of the mixer strips: controls are set without their
// callbacks, so following never writes the track back, and are only repainted.
#include "mixer/MixerAutomation.h"

#include <cmath>

#include "engine/Lists.h"
#include "engine/RUBBBAND.h"
#include "mixer/MixerWindow.h"
#include "mixer/StripLevels.h"
#include "ui/skin/Sctrl.h"

namespace {
constexpr uint32_t kAutomationSwitch = 0x100;

// A control counts as held while the mouse has captured it.
bool Held(const SctrlControl* c) { return (c->state & ST_CAPTURED) != 0; }

void Follow(SctrlControl* c, double target) {
    if (!c || Held(c) || std::fabs(c->value - target) <= 0.001) return;
    SctrlSetControlValue(c, target, 0);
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
