// The echoes of the tracks' channels as the render engine runs them: each track
// whose echo is switched on gets its effect state with its echo and hall, made
// from the channel's stored delay record, prepared at each reset of the real-time
// effects and released with its project.
#include <memory>
#include <mutex>
#include <vector>

#include "audio/render/ChannelEffects.h"
#include "engine/Projekt.h"
#include "engine/Records.h"
#include "edit/OfflineProcessing.h"
#include "fxdialogs/echo/EchoDialog.h"
#include "fxdialogs/echo/EchoEngine.h"

namespace {

struct ChannelEcho {
    ProjektInfo* project;
    SampleInfo* track;
    EchoSettings echo;
    HallState hall;
    ChannelEffectState state;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<ChannelEcho>> g_echoes;

ChannelEcho* FindByState(ChannelEffectState* st) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& e : g_echoes)
        if (&e->state == st) return e.get();
    return nullptr;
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
    if (!pi || !track || channel != 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& e : g_echoes)
        if (e->track == track && e->project == pi) return &e->state;
    const MixChannel& mc = track->si_MixChannel;
    if (!(mc.mc_Flags & kChannelEchoOn)) return nullptr;
    auto e = std::make_unique<ChannelEcho>();
    e->project = pi;
    e->track = track;
    FromDelayRecord(mc.mc_Delay, &e->echo, &e->hall);
    e->state.Echo = &e->echo;
    e->state.Reverb = &e->hall;
    e->state.EchoLevel = e->echo.level;
    // Made in the render path, where nothing processes it yet: prepared at once.
    PrepareUnsharedEcho(&e->echo, static_cast<float>(e->echo.level) / 32767.0f, 0);
    if (e->echo.mode == 4) PrepareHall(&e->hall, 0, nullptr);
    g_echoes.push_back(std::move(e));
    return &g_echoes.back()->state;
}

// Prepares a channel's echo again at its echo level: the old buffers are freed
// first, so that the echo starts silent.
void PrepareChannelEcho(ChannelEffectState* st) {
    if (!st) return;
    if (ChannelEcho* e = FindByState(st)) {
        st->Echo = &e->echo;
        st->Reverb = &e->hall;
    }
    if (!st->Echo) return;
    FreeEcho(st->Echo, st->Reverb);
    PrepareEcho(st->Echo, st->Reverb, static_cast<float>(st->EchoLevel) / 32767.0f, 0);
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

void InstallEchoEngine() {
    InitEchoDialogChannel();
    ChannelEffectHooks& h = GetChannelEffectHooks();
    h.GetChannelState = GetChannelEchoState;
    h.PrepareEcho = PrepareChannelEcho;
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
