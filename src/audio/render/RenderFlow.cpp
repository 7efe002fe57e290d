// Block flow of a virtual project: entry from the master mix, master stage and
// pull head, play window, forward and backward rendering with loops, fades,
// device conversion, output recording and the position bookkeeping.
#include "audio/render/RenderFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/devices/Converters.h"
#include "audio/kernels/MixKernels.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordLive.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderFlowTesting.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderMeters.h"
#include "audio/kernels/SampleKernels.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"

// Turns one device buffer of a playing project into audio and keeps its positions.
// RenderVirtualProjektBlock copies the unit's read position and the range into a RenderPlayState,
// which then travels by pointer through RenderMasterBlock, PullMasterChain and
// MasterSourceCallback down to the forward or backward walk over the play window. The walk moves
// rps_Position and changes flags on the unit, and the block function writes the position back and
// works out separately where the audible output stands. PrepareVirtualUnitBuffers has to run
// first, since the track renderer mixes in the unit's two render buffers. Calls to the layers
// above go through optional hooks, tested before use.
int32_t PlayWholeProject = 0;
int32_t RenderJumpRequest = 0;
int32_t RenderLoopStart = 0;
int32_t RenderErrorFlag = 0;
int32_t ResampleQuality = 0;

namespace {

constexpr int kRenderMem = 13;

RenderFlowHooks g_hooks;
TrackBlockRenderer g_trackRenderer = nullptr;

// Bytes of one stereo frame in the engine format: 2 samples of 2 bytes make 4, 2 floats make 8.
int32_t FrameBytes() { return EngineSampleFormat.load() == kEngineFormat16 ? 4 : 8; }

// A renderer set through SetTrackBlockRenderer takes the place of RenderTrackBlock and is not
// handed the unit's two mix buffers.
int RenderTracks(AudioOutUnit* u, RenderPlayState* ps, uint8_t* buffer, int32_t position, int32_t frames,
                 int32_t offset, int32_t slot) {
    // An empty piece counts as success, because a walk that ends exactly on the window edge asks
    // for 0 frames after the loop jump.
    if (frames <= 0) return 1;
    if (g_trackRenderer) return g_trackRenderer(u, ps, buffer, position, frames, offset, slot);
    return RenderTrackBlock(u, ps, buffer, u->pu_RenderMix[0], u->pu_RenderMix[1], position, frames, offset, slot);
}

bool Backwards(const ProjektInfo* pi) { return (pi->pi_PlayModeWord & 0x10u) != 0; }

// Tells the scrub and position feed that the output passed `frames` frames from `from`.
void Feed(AudioOutUnit* u, int32_t from, int32_t frames) {
    if (frames > 0) StampPlayPosition(u, from, frames);
}

// The % operator keeps the sign of the dividend, so a negative remainder is lifted into 0 to m -
// 1: -3 with m = 10 gives 7. m must be above 0.
int32_t Modulo(int64_t a, int32_t m) {
    const int64_t r = a % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// Loop jump: the loop restarts for MIDI, the object chains and the play cache.
void LoopJump(AudioOutUnit* u, RenderPlayState* ps, int32_t position) {
    ProjektInfo* pi = ps->rps_Project;
    if (g_hooks.loopRestarted) g_hooks.loopRestarted(pi);
    RenderLoopStart = u->pu_RangeStart;
    StopObjectEffects(pi);
    OneShotEnded = 0;
    ps->rps_Position = position;
    if (g_hooks.setTracksPlayPosition) g_hooks.setTracksPlayPosition(pi, position);
}

// One-shot modes end at the window edge wherever it lies. With bit 0x400000 play ends only if the
// window reaches the project's end; a window that stops earlier loops.
bool EndOfPlay(AudioOutUnit* u, RenderPlayState* ps) {
    const uint32_t mode = u->pu_PlayFlags;
    return (mode & kOneShotPlayModes) || ((mode & 0x400000u) && ps->rps_WindowEnd >= ps->rps_Project->pi_Length);
}

bool RecordingRuns() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.recordingActive && h.recordingActive();
}

// Recording past the project end: the project grows by a minute.
bool ExtendWhileRecording(AudioOutUnit* u, RenderPlayState* ps, int32_t needed) {
    ProjektInfo* pi = ps->rps_Project;
    if (!(u->pu_PlayFlags & 0x400000u) || ps->rps_WindowEnd < pi->pi_Length) return false;
    // Growth waits until the rest of the window no longer exceeds what the block still needs. At
    // 48000 Hz a step adds 2880000 frames. After a true result the caller must update the window,
    // as rps_WindowEnd still holds the old end.
    if (ps->rps_WindowEnd - ps->rps_Position > needed || !RecordingRuns() || !g_hooks.resizeProject) return false;
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    if (!g_hooks.resizeProject(pi, pi->pi_Length + rate * 60)) return false;
    if (g_hooks.redrawProject) g_hooks.redrawProject(pi);
    return true;
}

// The play mode bits 0x40 and 0x800 at the window edge: 1 go round again, 0 leave, -1 failure.
int WindowEdgeModes(AudioOutUnit* u, RenderPlayState* ps) {
    if (u->pu_PlayFlags & 0x40u) {
        // The bit goes before the update, so the new window is computed without it. With 0x800
        // unset the function then returns 0, and the caller ends or loops on this new window.
        u->pu_PlayFlags &= ~0x40u;
        if (!UpdatePlayWindow(u, ps, nullptr)) return -1;
    }
    if (u->pu_PlayFlags & 0x800u) {
        // -1 lies below a window that starts at 0 or later, so UpdatePlayWindow moves the position
        // to the entry edge. It also keeps a change of direction there from setting an empty range
        // to this position.
        ps->rps_Position = -1;
        // Replacing 0x800 by 0x100 is what RenderVirtualProjektBlock later recognises as a jump
        // within the block.
        u->pu_PlayFlags = 0x100;
        if (!UpdatePlayWindow(u, ps, nullptr)) return -1;
        StopObjectEffects(ps->rps_Project);
        return 1;
    }
    return 0;
}

}  // namespace

RenderFlowHooks& GetRenderFlowHooks() { return g_hooks; }

void SetTrackBlockRenderer(TrackBlockRenderer renderer) { g_trackRenderer = renderer; }

int RenderVirtualProjektHook(AudioOutUnit* unit, int32_t ring, int32_t, int32_t) {
    // A bounce takes the float mix itself: the device format of the block is not needed.
    return RenderVirtualProjektBlock(unit, ring, BounceMode != 0 ? 1 : 0);
}

int PrepareVirtualUnitBuffers(AudioOutUnit* u, ProjektInfo* pi) {
    if (!u || !pi) return 0;
    // Freeing first allows repeated calls and sets the pointers to null, so after a failed
    // allocation FreeVirtualUnitBuffers can still release what was made.
    FreeVirtualUnitBuffers(u);
    // 8 bytes hold a float stereo frame, the larger of the two engine formats; 1024 frames give
    // 9192 bytes. The size is kept in the unit because freeing passes it again.
    const int32_t bytes = std::max(16, u->pu_Frames) * 8 + 1000;
    u->pu_RenderMixBytes = bytes;
    for (uint8_t*& b : u->pu_RenderMix) {
        b = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kRenderMem));
        if (!b) return 0;
    }
    if (SurroundOf(pi).SurroundOn == 1) {
        u->pu_LookAheadBytes = bytes;
        u->pu_LookAhead = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kRenderMem));
        if (!u->pu_LookAhead) return 0;
    }
    u->pu_LookAheadFull = 0;
    // RenderMasterBlock works this count down on the first block, before any audio is kept.
    u->pu_PendingSkip = std::max(0, pi->pi_PluginLatency);
    u->pu_LastRenderedSlot = -1;
    u->pu_Silent = 0;
    return 1;
}

// Pointers are set to null after freeing, so a second call does nothing more. The stored byte
// counts must stay unchanged while the buffers exist.
void FreeVirtualUnitBuffers(AudioOutUnit* u) {
    if (!u) return;
    for (uint8_t*& b : u->pu_RenderMix) {
        if (b) MyGlobalFree(b, u->pu_RenderMixBytes, kRenderMem);
        b = nullptr;
    }
    if (u->pu_LookAhead) MyGlobalFree(u->pu_LookAhead, u->pu_LookAheadBytes, kRenderMem);
    u->pu_LookAhead = nullptr;
    u->pu_LookAheadBytes = 0;
    u->pu_LookAheadFull = 0;
    u->pu_PendingSkip = 0;
}

int RenderVirtualProjektBlock(AudioOutUnit* u, int32_t slot, int32_t skipConversion) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    RenderPlayState ps{};
    ps.rps_Position = u->pu_ReadPosition;
    ps.rps_Project = pi;
    ps.rps_RangeLeft = pi->pi_RangeInfo.ri_Left;
    ps.rps_RangeRight = pi->pi_RangeInfo.ri_Right;
    ps.rps_Speed = GetUnitPlaybackSpeed(u);
    ps.rps_FirstTrack = u->pu_FirstTrack;
    ps.rps_LastTrack = u->pu_EndTrack;
    ps.rps_DeviceFormat = u->pu_Format;
    ps.rps_Output = u->pu_OutputPosition;
    // A slot of -1 still renders, but leaves out clearing the master slot, resetting the track
    // meters and recording the output.
    if (slot >= kMaxUnitBuffers) slot = -1;
    if (slot >= 0) ClearMasterSlot(slot);
    // Live input: the armed tracks' input units give this block's live blocks.
    AdvanceLiveMonitorBlocks(pi);

    // Taken before rendering, because the walk may clear 0x40 or swap 0x800 for 0x100 at a window
    // edge; the comparison below depends on the old value.
    const uint32_t modeBefore = u->pu_PlayFlags;
    const int32_t N = u->pu_Frames;
    const int32_t current = std::clamp(u->pu_CurrentBuffer, 0, kMaxUnitBuffers - 1);
    uint8_t* device = u->pu_Data[current];
    if (!device) return 0;
    // On failure the function leaves before pu_ReadPosition is written, so the unit keeps its old
    // read position.
    if (!RenderMasterBlock(&ps, u, device, u->pu_FloatMix[0], N, slot, skipConversion)) return 0;

    // Where the output stands after this block.
    if (u->pu_EndState == 0 || u->pu_EndState == 4) {
        // Project frames the block uses up: 1024 device frames at speed 0.5 or -0.5 advance the
        // output by 512.
        const int32_t c = static_cast<int32_t>(std::fabs(ps.rps_Speed) * N);
        // The walk added the frames it rendered to this counter; the frames now played come off
        // again, down to 0 at the least.
        u->pu_FramesSinceResync = std::max(0, u->pu_FramesSinceResync - c);
        // This is the audible position. It is kept apart from rps_Position, which runs ahead of it
        // by whatever the latency skip, the look-ahead or a resampler has already pulled.
        int32_t& out = u->pu_RenderPosition;
        const int32_t ls = u->pu_RangeStart, le = u->pu_RangeEnd;
        // At least 1, so that an empty range cannot lead to a division by zero in the loop
        // arithmetic below.
        const int32_t L = std::max(le - ls, 1);
        const uint32_t mode = u->pu_PlayFlags;
        const bool jumped = (modeBefore & 0x800u) && (mode & 0x100u);
        const bool cleared40 = (modeBefore & 0x40u) && !(mode & 0x40u);
        if (!Backwards(pi)) {
            // The latency matters in end state 4, where the end is reached e frames early. In
            // other states the last test below admits everything up to le. With le = 100000 and e
            // = 500, a step to 99800 is an ordinary one in state 0 but finishes play in state 4.
            const int32_t e = (mode != 0 && !(mode & 0x840u)) ? pi->pi_PluginLatency : 0;
            // The output plays up to range left and goes on from range right. From 900 with range
            // 1000 to 5000 and N = 256, it feeds 100 frames, then 156 from 5000, and ends at 5156.
            if (jumped) {
                Feed(u, out, ps.rps_RangeLeft - out);
                Feed(u, ps.rps_RangeRight, out + N - ps.rps_RangeLeft);
                out += (ps.rps_RangeRight - ps.rps_RangeLeft) + N;
            } else if (out + c <= le - e || (cleared40 && out + c <= ps.rps_WindowEnd) ||
                       (u->pu_EndState != 4 && out + c <= le)) {
                Feed(u, out, c);
                out += c;
            } else {
                if (out > le) out = le;
                else Feed(u, out, le - out);
                // The renderer has already stopped in state 4 and delivers silence; state 1 is
                // entered once the audible position has reached the end as well.
                if (u->pu_EndState == 4) {
                    out = ls;
                    u->pu_EndState = 1;
                } else {
                    // Frames left after the loop end. With the loop from 900 to 1000, out = 950
                    // and c = 256, rest is 206: two full rounds are fed and out lands on 906.
                    const int32_t rest = std::max(0, u->pu_RenderPosition + c - le);
                    for (int32_t k = rest / L; k > 0; --k) Feed(u, ls, L);
                    out = ls + Modulo(rest, L);
                    Feed(u, ls, out - ls);
                }
            }
        } else {
            if (jumped) {
                // Down to range right, then on from range left for the rest of the block.
                Feed(u, out, out - ps.rps_RangeRight);
                Feed(u, ps.rps_RangeLeft, ps.rps_RangeRight - (out - N));
                // From 5100 with range 1000 to 5000 and N = 256, 100 frames lead down to 5000 and
                // 156 go on below 1000, so out becomes 844.
                out -= (ps.rps_RangeRight - ps.rps_RangeLeft) + N;
            } else if (out - c >= ls || (cleared40 && out - c >= ps.rps_WindowStart)) {
                Feed(u, out, c);
                out -= c;
            } else {
                if (out < ls) out = ls;
                else Feed(u, out, out - ls);
                if (u->pu_EndState == 4) {
                    out = le;
                    u->pu_EndState = 1;
                } else {
                    // Mirror of the forward case: the overshoot below ls is counted back from le,
                    // and a whole number of rounds lands on le itself.
                    const int32_t rest = std::max(0, ls - (out - c));
                    for (int32_t k = rest / L; k > 0; --k) Feed(u, le, L);
                    out = le - Modulo(rest, L);
                    Feed(u, le, le - out);
                }
            }
        }
    }
    if (u->pu_FadeFlags & 0x1Cu) ApplyPendingFades(u, &ps);
    // Set after the fades, because ApplyPendingFades needs the slot of the previous block to fade
    // that one out.
    u->pu_LastRenderedSlot = current;
    u->pu_ReadPosition = ps.rps_Position;
    return 1;
}

// A bus that feeds the unit's output decides by its own flag, even if the master is being
// recorded. The master flag counts when no bus matches, or for a unit with device number -1.
bool IsOutputRecorded(ProjektInfo* pi, AudioOutUnit* u) {
    if (!pi) return false;
    if (u && u->pu_DeviceNumber != -1) {
        for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b))
            if (b->bus_Output == u->pu_OutputPosition) return (b->bus_Channel.mc_Flags & 0x20000000u) != 0;
    }
    return (MasterBusOf(pi).bus_Channel.mc_Flags & 0x20000000u) != 0;
}

void ResetTrackMeterSlots(ProjektInfo* pi, int32_t slot) {
    if (!pi || slot < 0 || slot >= kMaxUnitBuffers) return;
    const bool recording = RecordingRuns();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // While recording runs, tracks with either of these flags keep their meter values in this
        // slot.
        if (recording && (t->si_TrackFlags & 0x10000100u)) continue;
        TrackExtInfo* te = t->si_TrackExt;
        if (!te) continue;
        te->te_MeterSlots[slot] = 0;
        if (TrackRenderState* rs = te->te_Render) {
            rs->tr_PeakLeft[slot] = rs->tr_PeakRight[slot] = 0;
            for (int32_t k = 0; rs->tr_Channels && k < kMaxExtraChannels; ++k) rs->tr_Channels[k].Peak[slot] = 0;
        }
    }
}

int RenderMasterBlock(RenderPlayState* ps, AudioOutUnit* u, uint8_t* device, uint8_t* floatBuffer, int32_t frames,
                      int32_t slot, int32_t skipConversion) {
    if (!ps || !u || !ps->rps_Project) return 0;
    ProjektInfo* pi = ps->rps_Project;
    ResetTrackMeterSlots(pi, slot);
    const bool format16 = EngineSampleFormat.load() == kEngineFormat16;
    // A 16-bit engine renders straight into the device buffer; a float engine uses the float
    // buffer and converts at the end.
    uint8_t* target = format16 ? device : floatBuffer;
    if (!target) return 0;
    const size_t bytes = static_cast<size_t>(frames) * FrameBytes();
    // The start of play renders the plug-in latency and throws it away.
    while (u->pu_PendingSkip > 0) {
        // A latency of 2500 with blocks of 1024 takes three pulls of 1024, 1024 and 452 frames.
        // frames must be above 0, or the count would not fall and the loop would not end.
        const int32_t n = std::min(u->pu_PendingSkip, frames);
        PullMasterChain(u, ps, target, n, slot);
        u->pu_PendingSkip -= n;
    }
    // Removes the discarded latency audio, which would otherwise be heard when the speed is near 0
    // or the pull delivers nothing.
    std::memset(target, 0, bytes);
    // Near speed 0 nothing is pulled, so the block is silent and the play position stays where it
    // is.
    if (ps->rps_Speed > -0.001 && ps->rps_Speed < 0.001) std::memset(target, 0, bytes);
    else PullMasterChain(u, ps, target, frames, slot);

    // The block is written in the engine format, before the device conversion. A failed write sets
    // RenderErrorFlag and fails the whole block.
    if (slot >= 0 && IsOutputRecorded(pi, u) && u->pu_RecordTarget && g_hooks.writeRecordedBlock &&
        (!g_hooks.projectIsOpen || g_hooks.projectIsOpen(u->pu_RecordTarget))) {
        if (!g_hooks.writeRecordedBlock(u->pu_RecordTarget, target, static_cast<int32_t>(bytes), frames)) {
            RenderErrorFlag = 1;
            return 0;
        }
    }
    if (!skipConversion && !format16 && floatBuffer) ConvertMasterForDevice(u, u->pu_Format, device, floatBuffer, frames);
    return 1;
}

int RenderPreRollBlock(AudioOutUnit* u, uint8_t* device, int32_t frames, int32_t position) {
    if (!u || !device || frames <= 0) return 0;
    // The whole device buffer is cleared first, so the early success below, without project,
    // target, device or metronome, still yields a silent block.
    std::memset(device, 0, static_cast<size_t>(u->pu_BufferBytes));
    ProjektInfo* pi = u->pu_Project;
    const bool format16 = EngineSampleFormat.load() == kEngineFormat16;
    uint8_t* target = format16 ? device : u->pu_FloatMix[0];
    if (!pi || !target || u->pu_DeviceNumber == -1 || !g_hooks.mixMetronome) return 1;
    if (!format16) std::memset(target, 0, static_cast<size_t>(frames) * FrameBytes());
    g_hooks.mixMetronome(pi, target, frames, position, format16 ? 1 : 0, 1.0);
    if (!format16) ConvertMasterForDevice(u, u->pu_Format, device, target, frames);
    return 1;
}

void ConvertMasterForDevice(AudioOutUnit* u, int32_t deviceFormat, void* device, const void* source, int32_t frames) {
    if (!u || !device || !source || frames <= 0) return;
    // Interleaved samples, two for each frame; the converters below count in samples.
    const int32_t n = 2 * frames;
    if (EngineSampleFormat.load() == kEngineFormat16) {
        // In the 16-bit engine format deviceFormat is ignored, and a block rendered in place needs
        // no copy.
        if (device != source) std::memcpy(device, source, static_cast<size_t>(n) * 2);
        return;
    }
    const float* f = static_cast<const float*>(source);
    CPOWrDither* left = u->pu_Dither[0];
    CPOWrDither* right = u->pu_Dither[1];
    switch (deviceFormat) {
        case 0: FloatToShortDither(static_cast<int16_t*>(device), f, n, left, right); break;
        case 4: ConvertFloatBlockForOutput(static_cast<uint8_t*>(device), f, 0, 0, n, left, right, 0); break;
        case 5: FloatToInt32Dither(static_cast<int32_t*>(device), f, 0, 0, n, left, right, 0); break;
        case 16: std::memcpy(device, source, static_cast<size_t>(n) * 4); break;
        // An unlisted device format leaves the device buffer as it was.
        default: break;
    }
}

int PullMasterChain(AudioOutUnit* u, RenderPlayState* ps, uint8_t* target, int32_t frames, int32_t slot) {
    ProjektInfo* pi = ps->rps_Project;
    const int32_t format = EngineSampleFormat.load() == kEngineFormat16 ? 6 : 7;
    const int32_t bytes = frames * FrameBytes();
    // The pull head: the chain of the bus that feeds this output, else the resampler.
    void* head = nullptr;
    // Bus heads serve live play without surround. Offline work and surround use the resampler, or
    // the track source directly if there is none.
    if (!OfflineProcessing && SurroundOf(pi).SurroundOn == 0 && g_hooks.busHead)
        head = g_hooks.busHead(pi, ps->rps_Output);
    if (head) {
        // A resampler still playing when a bus head takes over is stopped, and the new head is
        // stopped with it before the pull below.
        if (u->pu_VarispeedEffect && g_hooks.headLocallyPlaying && g_hooks.stopHeadLocally &&
            g_hooks.headLocallyPlaying(u->pu_VarispeedEffect)) {
            g_hooks.stopHeadLocally(u->pu_VarispeedEffect);
            g_hooks.stopHeadLocally(head);
        }
    } else {
        // Made the first time the speed differs from 1.0 and then kept in the unit, so it goes on
        // being the head after the speed returns to 1.0.
        if (!u->pu_VarispeedEffect && ps->rps_Speed != 1.0 && g_hooks.createResampler)
            u->pu_VarispeedEffect = g_hooks.createResampler(ResampleQuality, pi->pi_SampleRate);
        head = u->pu_VarispeedEffect;
    }
    MasterPullContext context{ps, u, slot};
    // With surround 1 the rendering runs one block ahead. The first call pulls two blocks, one
    // into target and one into the look-ahead; later calls copy the look-ahead to target and
    // refill it. The meters get both blocks.
    const bool lookAhead = SurroundOf(pi).SurroundOn == 1 && u->pu_LookAhead;
    uint8_t* passes[2] = {target, nullptr};
    int32_t count = 1;
    if (lookAhead) {
        if (u->pu_LookAheadFull) {
            std::memcpy(target, u->pu_LookAhead, static_cast<size_t>(bytes));
            u->pu_LookAheadFull = 0;
            passes[0] = u->pu_LookAhead;
        } else {
            passes[1] = u->pu_LookAhead;
            count = 2;
        }
    }
    int delivered = 0;
    // Saved now, since the pulls below move rps_Position while the metronome needs the position
    // before them.
    const int32_t blockPosition = ps->rps_Position;
    // The master slots of the pulled chain work on this project, also where it is
    // not the play project (a bounce).
    ProjektInfo* const slotsBefore = SetMasterSlotProject(pi);
    for (int32_t p = 0; p < count; ++p) {
        uint8_t* buffer = passes[p];
        if (head && g_hooks.pullHead) {
            const int32_t r = g_hooks.pullHead(head, &context, buffer, bytes, format, ps->rps_Speed, ResampleQuality);
            if (r >= 0) delivered = 1;
        } else {
            MasterFillRequest request{buffer, bytes, format, ps->rps_Position, ps->rps_Speed > 0 ? 1 : 0, &context};
            if (MasterSourceCallback(&request) > 0) delivered = 1;
        }
        if (buffer == u->pu_LookAhead) u->pu_LookAheadFull = 1;
    }
    SetMasterSlotProject(slotsBefore);
    // Runs on target alone: a look-ahead block gets its equalizer on the next call, once it has
    // been copied to target.
    if (delivered && g_hooks.runOutputBusEq) g_hooks.runOutputBusEq(pi, ps->rps_Output, target, frames, format == 6);
    // The metronome is heard on a device, never in a bounce.
    if (!OfflineProcessing && u->pu_DeviceNumber != -1 && g_hooks.mixMetronome)
        g_hooks.mixMetronome(pi, target, frames, blockPosition, format == 6, ps->rps_Speed);
    MeterMasterBlock(u, ps, target, lookAhead ? u->pu_LookAhead : nullptr, frames, slot);
    return delivered;
}

// Answers 1 for a filled request, 0 without a render context and -1 for an unknown format.
// PullMasterChain takes only values above 0 as delivered.
int32_t MasterSourceCallback(MasterFillRequest* r) {
    if (!r) return 0;
    int32_t frameBytes;
    if (r->mf_Format == 6) frameBytes = 4;
    else if (r->mf_Format == 7) frameBytes = 8;
    else return -1;
    if (!r->mf_Context || !r->mf_Context->mp_State || !r->mf_Context->mp_Unit) return 0;
    RenderPlayState* ps = r->mf_Context->mp_State;
    AudioOutUnit* u = r->mf_Context->mp_Unit;
    auto* buffer = static_cast<uint8_t*>(r->mf_Buffer);
    const int32_t total = r->mf_Bytes / frameBytes;
    // Cleared in advance, because the walk writes nothing once play has ended and may stop partway
    // through a block.
    std::memset(buffer, 0, static_cast<size_t>(total) * frameBytes);
    ps->rps_Position = r->mf_Position;
    // A head may ask for more than one block, while the unit's mix buffers are sized by pu_Frames.
    // A request of 2500 frames with pu_Frames 1024 is rendered as 1024, 1024 and 452.
    const int32_t step = std::max(1, u->pu_Frames);
    for (int32_t done = 0; done < total;) {
        const int32_t n = std::min(step, total - done);
        uint8_t* at = buffer + static_cast<size_t>(done) * frameBytes;
        const int result = r->mf_Forward ? RenderForward(u, ps, at, n, 0, r->mf_Context->mp_Slot)
                                         : RenderBackward(u, ps, at, n, 0, r->mf_Context->mp_Slot);
        // A failed piece ends the rendering but not the request: the rest stays silent and the
        // answer is still 1.
        if (!result) break;
        done += n;
    }
    r->mf_Position = ps->rps_Position;
    return 1;
}

bool UpdatePlayWindow(AudioOutUnit* u, RenderPlayState* ps, int32_t* latency) {
    ProjektInfo* pi = ps->rps_Project;
    if (!u || !pi) return false;
    // The direction bit follows the sign of the speed; speed 0 leaves it alone.
    if ((ps->rps_Speed < 0 && !Backwards(pi)) || (ps->rps_Speed > 0 && Backwards(pi))) {
        RangeInfo& r = pi->pi_RangeInfo;
        // An empty range is a mere point, so it moves to where the direction turned. The copies in
        // ps keep the old range until the next block reads it again.
        if (r.ri_Left == r.ri_Right && ps->rps_Position >= 0) r.ri_Left = r.ri_Right = ps->rps_Position;
        pi->pi_PlayModeWord ^= 0x10u;
        PlayServiceHooks& h = GetPlayServiceHooks();
        if (h.notifyPlaybackState) h.notifyPlaybackState(pi, 6);
    }
    const bool back = Backwards(pi);
    const uint32_t flags = u->pu_PlayFlags;
    const uint32_t mode = (flags & 0x40u) ? flags : (flags & ~0x10u);
    int32_t start = 0, end = 0;
    ComputePlaybackRange(pi, ps->rps_RangeLeft, ps->rps_RangeRight, mode, &start, &end);
    // An empty window stands for a start point. In a project of 1000 frames, point 300 gives 300
    // to 1000 forwards and 0 to 300 backwards. Point 1000 forwards, or 0 backwards, gives the
    // whole project.
    if (start == end) {
        if (back) {
            start = 0;
            end = end == 0 ? pi->pi_Length : end;
        } else {
            start = end == pi->pi_Length ? 0 : end;
            end = pi->pi_Length;
        }
    }
    if (PlayWholeProject) {
        start = 0;
        end = pi->pi_Length;
    }
    const uint32_t plain = flags & ~0x10u;
    if (plain != 0 && !(plain & 0x840u)) {
        if (latency) *latency = pi->pi_PluginLatency;
        // The window reaches past the range by the plug-in latency, so that the delayed end of the
        // audio is still pulled through. Modes 0x40 and 0x800 get no extension until the window
        // edge has cleared them.
        end += pi->pi_PluginLatency;
    } else if (latency) {
        *latency = 0;
    }
    ps->rps_WindowStart = start;
    ps->rps_WindowEnd = end;
    // A position outside enters at the edge where the direction begins. One exactly on the far
    // edge is kept, so the walk meets the edge at once and handles it there.
    if (ps->rps_Position < start || ps->rps_Position > end) ps->rps_Position = back ? end : start;
    if (RenderJumpRequest) {
        RenderJumpRequest = 0;
        ps->rps_Position = back ? end : start;
    }
    // An empty window, as in a project of length 0, makes the walk fail.
    return end - start > 0;
}

// Forward and backward play share one walk: backwards, each piece renders
// forwards from below the position and is turned round in place, and the
// window is left and re-entered at the other edge.
static int RenderInDirection(AudioOutUnit* u, RenderPlayState* ps, uint8_t* buffer, int32_t count, int32_t offset,
                             int32_t slot, bool back) {
    if (back && count < offset) return 0;
    int32_t latency = 0;
    if (!UpdatePlayWindow(u, ps, &latency)) return 0;
    // Play is already ending or over: success without writing, which leaves the silence
    // MasterSourceCallback prepared.
    if (u->pu_EndState != 0) return 1;
    // from is the lowest project position of the piece in both directions, and at is its first
    // frame in the buffer.
    auto piece = [&](int32_t from, int32_t n, int32_t at) {
        if (!RenderTracks(u, ps, buffer, from, n, at, slot)) return false;
        if (back) ReverseRenderedBlock(buffer, at, n, 2);
        return true;
    };
    const int32_t step = back ? -1 : 1;
    for (;;) {
        int32_t avail = back ? ps->rps_Position - ps->rps_WindowStart : ps->rps_WindowEnd - ps->rps_Position;
        if (!back && avail <= count - offset && ExtendWhileRecording(u, ps, count - offset)) {
            if (!UpdatePlayWindow(u, ps, &latency)) return 0;
            avail = ps->rps_WindowEnd - ps->rps_Position;
        }
        // Strictly greater: a piece that ends exactly on the edge takes the path below, so the
        // loop jump or end of play happens in this block, not the next.
        if (avail > count - offset) {
            const int32_t n = count - offset;
            if (!piece(back ? ps->rps_Position - n : ps->rps_Position, n, offset)) return 0;
            ps->rps_Position += step * n;
            u->pu_FramesSinceResync += n;
            return 2;
        }
        if (avail > 0) {
            if (!piece(back ? ps->rps_WindowStart : ps->rps_Position, avail, offset)) return 0;
            ps->rps_Position += step * avail;
            u->pu_FramesSinceResync += avail;
            offset += avail;
        }
        const int edge = WindowEdgeModes(u, ps);
        if (edge < 0) return 0;
        // A result of 1 goes round again with the advanced offset to fill the rest of the buffer
        // from the new window.
        if (edge == 0) break;
    }
    // The rest of the buffer stays silent. State 4 stops further rendering while the output still
    // plays on to the end.
    if (EndOfPlay(u, ps)) {
        OneShotEnded = 1;
        u->pu_EndState = 4;
        ps->rps_Position = ps->rps_WindowStart;
        return 1;
    }
    LoopJump(u, ps, back ? ps->rps_WindowEnd : ps->rps_WindowStart);
    const int32_t rem = count - offset;
    const int32_t L = ps->rps_WindowEnd - ps->rps_WindowStart;
    if (L <= 0) return 0;
    const int32_t k = rem / L;
    // k is the number of whole loops that fit in the rest. With L = 100 and rem = 250, one loop is
    // rendered, 150 frames are copied from it, and the position ends 50 frames past the entry
    // edge.
    if (k == 0) {
        if (!piece(back ? ps->rps_WindowEnd - rem : ps->rps_Position, rem, offset)) return 0;
        ps->rps_Position = back ? ps->rps_WindowEnd - rem : ps->rps_Position + rem;
    } else {
        if (!piece(ps->rps_WindowStart, L, offset)) return 0;
        RepeatLoopAudio(buffer, rem - L, offset, offset + L);
        ps->rps_Position = back ? ps->rps_WindowEnd - (rem - k * L) : ps->rps_WindowStart + rem - k * L;
    }
    u->pu_FramesSinceResync += rem;
    return 1;
}

int RenderForward(AudioOutUnit* u, RenderPlayState* ps, uint8_t* buffer, int32_t count, int32_t offset, int32_t slot) {
    return RenderInDirection(u, ps, buffer, count, offset, slot, false);
}

int RenderBackward(AudioOutUnit* u, RenderPlayState* ps, uint8_t* buffer, int32_t count, int32_t offset,
                   int32_t slot) {
    return RenderInDirection(u, ps, buffer, count, offset, slot, true);
}

// Source and target may overlap on purpose: copying upwards reads frames this same call has just
// written, so one loop of 100 frames can fill 150 or more. A memmove would preserve the old
// contents instead and break the repetition.
void RepeatLoopAudio(void* buffer, int32_t count, int32_t sourceFrame, int32_t targetFrame) {
    if (!buffer || count <= 0) return;
    const int32_t n = 2 * count;
    if (EngineSampleFormat.load() == kEngineFormat16) {
        int16_t* s = static_cast<int16_t*>(buffer) + 2 * static_cast<size_t>(sourceFrame);
        int16_t* t = static_cast<int16_t*>(buffer) + 2 * static_cast<size_t>(targetFrame);
        for (int32_t i = 0; i < n; ++i) t[i] = s[i];
    } else {
        float* s = static_cast<float*>(buffer) + 2 * static_cast<size_t>(sourceFrame);
        float* t = static_cast<float*>(buffer) + 2 * static_cast<size_t>(targetFrame);
        for (int32_t i = 0; i < n; ++i) t[i] = s[i];
    }
}

// Swaps whole frames from both ends inwards, so the order of the channels within a frame stays the
// same. Frames wider than 256 bytes are left unturned.
void ReverseRenderedBlock(void* buffer, int32_t firstFrame, int32_t frames, int32_t channels) {
    if (!buffer || frames <= 1 || channels <= 0) return;
    const size_t frameBytes = static_cast<size_t>(channels) * (EngineSampleFormat.load() == kEngineFormat16 ? 2 : 4);
    uint8_t* base = static_cast<uint8_t*>(buffer) + frameBytes * static_cast<size_t>(firstFrame);
    uint8_t tmp[256];
    if (frameBytes > sizeof tmp) return;
    for (int32_t a = 0, b = frames - 1; a < b; ++a, --b) {
        std::memcpy(tmp, base + frameBytes * a, frameBytes);
        std::memcpy(base + frameBytes * a, base + frameBytes * b, frameBytes);
        std::memcpy(base + frameBytes * b, tmp, frameBytes);
    }
}

void ReverseOutputBlock(int32_t deviceFormat, void* buffer, int32_t samples, int32_t channels) {
    ReverseFramesOfFormat(deviceFormat, buffer, samples, channels);
}

void ApplyStartStopFade(AudioOutUnit* u, RenderPlayState*, void* buffer, int32_t frames) {
    if (!u || !buffer || frames <= 0) return;
    const uint32_t f = u->pu_FadeFlags;
    // Bits 0x18 ask for a fade-out at the end of this block; bit 0x04 asks for a fade-in at its
    // start.
    const bool request = (f & 0x18u) != 0;
    if (!(f & 0x04u) && !request) return;
    // In a block of fewer than 800 frames the two ramps overlap when both are due, and at 400 or
    // fewer each covers the whole block.
    const int32_t n = std::min(frames, 400);
    const int32_t channels = std::max(1, u->pu_Channels);
    const int32_t bytes = UnitSampleBytes(u);
    auto ramp = [&](int32_t firstFrame, int32_t from, int32_t to) {
        uint8_t* at = static_cast<uint8_t*>(buffer) + static_cast<size_t>(firstFrame) * channels * bytes;
        const int32_t values = n * channels;
        switch (u->pu_Format) {
            case 0: GainRampScaled16(reinterpret_cast<int16_t*>(at), values, from, to, 65536.0); break;
            case 4: GainRampScaled24(at, values, from, to, 65536.0); break;
            case 5: GainRampScaled32(reinterpret_cast<int32_t*>(at), values, from, to, 65536.0); break;
            case 16: ApplyGainRampFloat(reinterpret_cast<float*>(at), values, from, to, 65536); break;
            default: break;
        }
    };
    if (f & 0x04u) ramp(0, 0, 0x3FFF);
    if (request) {
        ramp(frames - n, 0x3FFF, 0);
        // A fade-out arms the fade-in for the next block handled; without one, the fade-in just
        // applied is used up.
        u->pu_FadeFlags |= 0x04u;
    } else {
        u->pu_FadeFlags &= ~0x04u;
    }
    u->pu_FadeFlags &= ~0x18u;
}

void ApplyPendingFades(AudioOutUnit* u, RenderPlayState* ps) {
    if (!u || NoPlayStartStopFades) return;
    const int32_t frames = u->pu_Frames;
    // Bit 0x10 fades across two blocks. The previous block gets the fade-out, which clears 0x18
    // and arms 0x04, so the current block below begins with a fade-in. Without a previous block
    // 0x08 stays set, and the current one is faded out instead.
    if (u->pu_FadeFlags & 0x10u) {
        u->pu_FadeFlags |= 0x08u;
        const int32_t prev = u->pu_LastRenderedSlot;
        if (prev >= 0 && prev < kMaxUnitBuffers && u->pu_Data[prev]) ApplyStartStopFade(u, ps, u->pu_Data[prev], frames);
    }
    const int32_t current = std::clamp(u->pu_CurrentBuffer, 0, kMaxUnitBuffers - 1);
    if ((u->pu_FadeFlags & 0x0Cu) && u->pu_Data[current]) ApplyStartStopFade(u, ps, u->pu_Data[current], frames);
}

// Gives the unit's range while that unit plays this project and the range is not empty, else the
// whole project. A null project gives 0 to 0, and either result pointer may be null.
void GetPlayWindow(ProjektInfo* pi, int32_t* start, int32_t* end) {
    int32_t s = 0, e = pi ? pi->pi_Length : 0;
    if (AudioOutUnit* u = pi ? GetOutputUnit(pi) : nullptr) {
        if (u->pu_Project == pi && u->pu_RangeEnd > u->pu_RangeStart) {
            s = u->pu_RangeStart;
            e = u->pu_RangeEnd;
        }
    }
    if (start) *start = s;
    if (end) *end = e;
}
