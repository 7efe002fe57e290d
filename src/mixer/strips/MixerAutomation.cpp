// The automation follow of the mixer strips: controls are set without their
// callbacks, so following never writes the track back. The playback thread only
// sets the values; the windows are not the playback thread's to touch, so the
// moved controls are invalidated on the main timer.
#include "mixer/strips/MixerAutomation.h"

#include <atomic>
#include <cmath>

#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/signal/RUBBBAND.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLevels.h"
#include "ui/skin/Sctrl.h"

namespace {
constexpr uint32_t kAutomationSwitch = 0x100;
std::atomic<bool> g_FollowMoved{false};
// The position of the previous follow: a held control writes its curve from there.
int32_t g_LastFollowPosition = 0;

// A control counts as held while the mouse has captured it or while it is the one
// (or among the selected ones) the keyboard changes in its window.
bool Held(SctrlControl* c) {
    if (c->state & ST_CAPTURED) return true;
    const SctrlRootFields* rf = SctrlRoot(c);
    return rf && (rf->focus == c || (c->style & SS_SELECTED));
}

void Follow(SctrlControl* c, double target) {
    if (!c || Held(c) || std::fabs(c->value - target) <= 0.001) return;
    c->value = std::fmin(std::fmax(target, 0.0), 1.0);
    g_FollowMoved.store(true);
}
}  // namespace

void FollowMixerAutomation(ProjektInfo* pi, int32_t position) {
    if (!pi || GetMixerProject() != pi || !IsMixerOpen()) return;
    const int32_t previous = g_LastFollowPosition;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        if (!(t->si_MixChannel.mc_Flags & kAutomationSwitch)) continue;
        if (t->si_TrackFlags & TF_VOLUMECURVE) {
            SctrlControl* fader = FindMixerControl(pi, kVolumeFader, index, 0);
            if (fader && Held(fader)) {
                // The user rides the fader: its level goes into the volume curve.
                const double g = std::pow(10.0, FaderPositionToDb(fader->value, MixerFaderMinDb()) * 0.05);
                WriteAutomationPoint(GetOutputUnit(pi), pi, t, GainValueOfLinear(g), previous, position, 0);
            } else {
                Follow(fader, GainToFaderPosition(GetVolumeCurveValue(pi, t, position), MixerFaderMinDb()));
            }
        }
        if (t->si_TrackFlags & TF_PANCURVE) {
            SctrlControl* knob = FindMixerControl(pi, kPanKnob, index, 0);
            if (knob && Held(knob)) {
                const int32_t pan = static_cast<int32_t>(32768.0 - knob->value * 65536.0);
                WriteAutomationPoint(GetOutputUnit(pi), pi, t, pan, previous, position, 1);
            } else {
                Follow(knob, 0.5 - GetPanCurveValue(pi, t, position) / 65536.0);
            }
        }
    }
    g_LastFollowPosition = position;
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
