// The echoes of the tracks' channels as the render engine runs them: each track
// whose echo is switched on gets its effect state with its echo and hall, made
// from the channel's stored delay record, prepared at each reset of the real-time
// effects and released with its project.
#include <memory>
#include <mutex>
#include <vector>

#include "audio/devices/OutputDevices.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderEngine.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "engine/base/Locks.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/echo/Dsp7Delay.h"
#include "fxdialogs/echo/EchoDialog.h"
#include "fxdialogs/echo/EchoEngine.h"

namespace {

struct ChannelEcho {
    ProjektInfo* project;
    SampleInfo* track;
    int32_t channel = 0;  // 0 the track's own channel, k its extra channel k (mono)
    EchoSettings echo;
    HallState hall;
    ChannelEffectState state;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<ChannelEcho>> g_echoes;

// The echo a state stands for: its own, or one whose echo a mixer channel's state carries.
ChannelEcho* FindByState(ChannelEffectState* st) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& e : g_echoes)
        if (&e->state == st || (st->Echo && st->Echo == &e->echo)) return e.get();
    return nullptr;
}

// The preparation counts at the current project's rate in interleaved stereo values;
// the render engine runs a track's echo at its own project's rate, and a mono track's
// with one value a frame. The delay line and the hall are fitted to that.
void FitToTrack(ChannelEcho* e, bool shared) {
    const int32_t rate = e->project->pi_SampleRate > 0 ? e->project->pi_SampleRate : 44100;
    const int32_t channels = e->channel > 0 || IsMonoTrack(e->track) ? 1 : 2;
    if (e->echo.level > 0 && e->echo.buffer) {
        if (shared)
            SizeEchoDelay(&e->echo, rate, channels);
        else
            SizeUnsharedEchoDelay(&e->echo, rate, channels);
    }
    if (e->echo.mode == 4) PrepareHallAtRate(&e->hall, 0, rate);
}

// The echo settings a channel stores (its delay record): delay, delay length,
// level, mode, buffer size, write position, then wet, dry and flags (the buffer
// is not stored, and never taken over).
void FromDelayRecord(const DelayRecord& d, EchoSettings* echo, HallState* hall) {
    InitEchoSettings(echo);
    echo->buffer = nullptr;
    echo->bufferSize = 0;
    echo->writePosition = 0;
    echo->delay = d.dr_Delay;
    echo->level = d.dr_Word2;
    echo->mode = d.dr_Mode;
    echo->wet = d.dr_Level1;
    echo->dry = d.dr_Level2;
    echo->flags = d.dr_Option & ~0x1;
    InitHallState(hall);
    if (echo->mode == 4) hall->reverbTime = echo->delay;
}

ChannelEffectState* GetChannelEchoState(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!pi || !track || channel < 0) return nullptr;
    // An extra channel's echo is made from that channel's own delay record.
    const MixChannel* channelRecord = channel == 0 ? &track->si_MixChannel : GetTrackChannel(pi, track, channel);
    if (!channelRecord) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& e : g_echoes)
        if (e->track == track && e->project == pi && e->channel == channel) return &e->state;
    const MixChannel& mc = *channelRecord;
    if (!(mc.mc_Flags & kChannelEchoOn)) return nullptr;
    auto e = std::make_unique<ChannelEcho>();
    e->project = pi;
    e->track = track;
    e->channel = channel;
    FromDelayRecord(mc.mc_Delay, &e->echo, &e->hall);
    e->state.Echo = &e->echo;
    e->state.Reverb = &e->hall;
    e->state.EchoLevel = e->echo.level;
    // Made in the render path, where nothing processes it yet: prepared at once.
    PrepareUnsharedEcho(&e->echo, static_cast<float>(e->echo.level) / 32767.0f, 0);
    FitToTrack(e.get(), false);
    g_echoes.push_back(std::move(e));
    return &g_echoes.back()->state;
}

// Prepares a channel's echo again at its echo level: the old buffers are freed
// first, so that the echo starts silent.
void PrepareChannelEcho(ChannelEffectState* st) {
    if (!st) return;
    ChannelEcho* e = FindByState(st);
    if (e) {
        st->Echo = &e->echo;
        st->Reverb = &e->hall;
    }
    if (!st->Echo) return;
    FreeEcho(st->Echo, st->Reverb);
    PrepareEcho(st->Echo, st->Reverb, static_cast<float>(st->EchoLevel) / 32767.0f, 0);
    if (e) FitToTrack(e, true);
}

void ReleaseProjectEchoes(ProjektInfo* pi) {
    std::vector<std::unique_ptr<ChannelEcho>> gone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto it = g_echoes.begin(); it != g_echoes.end();) {
            if ((*it)->project == pi) {
                gone.push_back(std::move(*it));
                it = g_echoes.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& e : gone) FreeEcho(&e->echo, &e->hall);
}

}  // namespace

int RunChannelEchoDialog(ProjektInfo* pi, SampleInfo* track, int32_t trackNumber) {
    ChannelEffectState* st = GetChannelEchoState(pi, track, 0);
    ChannelEcho* e = st ? FindByState(st) : nullptr;
    if (!e) return 0;
    // Copies of the settings and the hall for Cancel; the buffers stay the echo's.
    const EchoSettings savedEcho = e->echo;
    const HallState savedHall = e->hall;
    e->echo.flags |= 0x1;
    CEcho dlg(pi, plat::win::GetActiveWindow());
    dlg.echo = &e->echo;
    dlg.hall = &e->hall;
    dlg.channelTrack = track;
    dlg.trackNumber = trackNumber;
    const bool ok = dlg.DoModal() == plat::win::IDOK;
    if (!ok) {
        // Back as it was: the buffers freed, the saved settings prepared again (silent).
        FreeEcho(&e->echo, &e->hall);
        {
            PlayLock lock;
            EchoSettings echo = savedEcho;
            echo.buffer = nullptr;
            echo.bufferSize = 0;
            echo.writePosition = 0;
            HallState hall = savedHall;
            hall.buffer = nullptr;
            hall.totalLength = 0;
            e->echo = echo;
            e->hall = hall;
        }
        PrepareEcho(&e->echo, &e->hall, static_cast<float>(e->echo.level) / 32767.0f, 0);
        FitToTrack(e, true);
    }
    e->echo.flags &= ~0x1;
    e->state.EchoLevel = e->echo.level;
    if (ok) {
        // The channel keeps what the dialog set: its delay record is what the project stores.
        DelayRecord& d = track->si_MixChannel.mc_Delay;
        d.dr_Delay = e->echo.mode == 4 ? e->hall.reverbTime : e->echo.delay;
        d.dr_Word2 = e->echo.level;
        d.dr_Mode = e->echo.mode;
        d.dr_Level1 = e->echo.wet;
        d.dr_Level2 = e->echo.dry;
        d.dr_Option = e->echo.flags & ~0x1;
    }
    return ok ? 1 : 0;
}

void InstallEchoEngine() {
    InitEchoDialogChannel();
    ChannelEffectHooks& h = GetChannelEffectHooks();
    h.GetChannelState = GetChannelEchoState;
    h.PrepareEcho = PrepareChannelEcho;
    // The previews of the echo dialog (kind 101) and of DSP 7 (kind 31).
    RegisterPreviewFill(kEchoPreviewKind, RenderEchoPreviewBuffer);
    RegisterPreviewFill(kDsp7PreviewKind, Dsp7PlayHook);
    static bool releaser = false;
    if (!releaser) AddProjektReleaser(ReleaseProjectEchoes);
    releaser = true;
    // Offline Effects > Echo / Delay / Reverb: the dialog, then the offline record's echo over the window.
    RegisterOfflineEffectType(kEchoEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return RunOfflineEchoDialog(pi);
                                                },
                                                ProcessEchoOffline});
}
