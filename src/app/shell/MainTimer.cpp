// The main frame's 30 ms timer: input-monitoring restart, the space bar as a
// background stop key, blinking and temporary status texts, the ASIO-rate warning.
#include <cstdio>
#include <utility>

#include "app/bars/ControlBars.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayFollow.h"
#include "audio/record/RecordIo.h"
#include "engine/base/Messages.h"
#include "ui/RemoteTransport.h"
#include "view/arrangement/AutoScroll.h"

using namespace plat::win;

uint32_t LastMonitoringAttempt = 0;
uint32_t PlaybackStartTime = 0;
int32_t MidiDeviceWarningCount = 0;
int32_t SecondWindowHint = 0;
int32_t SpaceStopLatch = 0;

MainTimerHooks& GetMainTimerHooks() {
    static MainTimerHooks hooks;
    return hooks;
}

namespace {
template <class F, class... A>
auto Call(const F& f, decltype(f(std::declval<A>()...)) def, A... a) {
    return f ? f(a...) : def;
}
}  // namespace

void CMainFrame::OnMainTimer() {
    const MainTimerHooks& h = GetMainTimerHooks();
    const uint32_t now = ClockNow();
    const bool playing = Call(h.isPlaying, false);
    // Input monitoring that could not start is retried no earlier than 5000 ms after the attempt.
    if ((RunFlags & 0x4u) && (RunFlags & 0x200u) && Call(h.playProjectKind, 0) == 2 && !Call(h.isMonitoringStartPending, false) &&
        !playing && now - LastMonitoringAttempt > 5000 && Call(h.monitoringStartAllowed, false)) {
        LastMonitoringAttempt = now;
        if (Call(h.startInputMonitoring, false)) RunFlags &= ~0x200u;
        else RunFlags |= 0x200u;
    }
    // The space bar stops background playback once it was seen released since playback began.
    if (playing && !(GetSettings().Flags & 0x20000000u) && !Call(h.isForegroundProcess, true)) {
        const bool down = GetAsyncKeyState(VK_SPACE) != 0;
        if (down && SpaceStopLatch == 1) {
            if (h.stopPlay) h.stopPlay(1);
        } else if (!down && SpaceStopLatch == 0) {
            SpaceStopLatch = 1;
        }
    }
    // Blinking: visible 1500 ms, blank 300 ms.
    const uint32_t period = blinkPhase_ == 1 ? 1500 : 300;
    if (now - blinkStamp_ > period) {
        for (int i = 0; i < 3; ++i)
            if (panes_[i].kind & 0x80000000u)
                SendMessage(status_, SB_SETTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(blinkPhase_ == 1 ? "" : panes_[i].text.c_str()));
        if (MidiDeviceWarningCount > 0) {
            SetStatusMessage(blinkPhase_ == 0 && MidiDeviceWarningCount != 1 ? "Midi-Device not available !" : "", 2, 0);
            --MidiDeviceWarningCount;
        } else if (SecondWindowHint) {
            SetStatusMessage(blinkPhase_ == 0 ? LoadResString(319, "Activate the second project window now!") : "", 0, 0);
        }
        blinkStamp_ = now;
        blinkPhase_ = 1 - blinkPhase_;
    }
    ExpireStatusTexts();
    // Once a second: the ASIO driver's rate changed by external hardware is reported once.
    if (now - secondStamp_ > 1000) {
        if ((GetSettings().Flags4 & 0x20000u) && Call(h.asioDriverRunning, false) &&
            (playing || Call(h.isRecording, false)) && Call(h.playProjectKind, 0) != 0 && !(RunFlags2 & 0x1u)) {
            const int32_t r = Call(h.asioDriverSampleRate, 0);
            if (r != Call(h.asioEngineSampleRate, 0) && r > 1000) {
                RunFlags2 |= 0x1u;
                char text[160];
                std::snprintf(text, sizeof text, "Warning !\n\nASIO sample rate was changed by external hardware to %d Hz !",
                              static_cast<int>(r));
                if (h.showMessage) h.showMessage(text);
            }
        }
        secondStamp_ = now;
    }
    // The views follow what plays: the cursor line moves and the sections page.
    if (playing) FollowPlayPosition();
    if (playing && h.tickOlderAnalysis) h.tickOlderAnalysis();
    // A held scroll button repeats; a drag outside its display scrolls the view.
    TickArrangementTimers(now);
    // The transport console's blink and activity lights, whether the console is open or not.
    const bool transportLit = h.tickTransportConsole && h.tickTransportConsole(now);
    // Monitored and recorded inputs light the meters of the tracks that record them.
    RefreshInputLevels();
    // The track meters fall between readings and after playback.
    if (h.decayMeters) h.decayMeters(now);
    // Winding and the delayed play of the remote transport.
    TickWinding();
    TickDelayedPlay();
    if (h.tickObjectEditor) h.tickObjectEditor();
    if (h.refreshTempoPitchEditor) h.refreshTempoPitchEditor();
    if (h.tickMidiInput) h.tickMidiInput();
    if (h.idlePlugins) h.idlePlugins(now);
    // The range toolbar's move step follows the current project's time format.
    RefreshMoveStepField();
    // Nothing to follow: the timer rests, so that an idle program does not wake 33
    // times a second; anything to follow brings back the 30 ms pace.
    bool blinking = MidiDeviceWarningCount > 0 || SecondWindowHint != 0;
    for (int i = 0; i < 3; ++i) blinking = blinking || (panes_[i].kind & 0x80000000u) != 0;
    const bool retrying = (RunFlags & 0x4u) && (RunFlags & 0x200u);  // a monitoring start to retry
    const bool busy = playing || Call(h.isRecording, false) || InputLevelsLive() || blinking || retrying ||
                      transportLit || now - lastActivity_ < kRestAfterMs;
    if (busy == resting_ && Handle()) {
        resting_ = !busy;
        SetTimer(Handle(), kMainTimer, busy ? kMainTimerMs : kRestingTimerMs, nullptr);
    }
}
