// The track render loop: every track of a virtual project for one stretch of a
// block — instruments, objects, mute fades, silence detection, the track's
// effect order, surround fold, meters — and its output to a bus, to its unit
// with latency compensation, or into another unit's ring.
#pragma once

#include <cstdint>

#include "audio/render/RenderEngine.h"

// Flag word A (si_TrackFlags) bits the loop reads.
constexpr uint32_t kTrackMute = 0x1, kTrackSolo = 0x4, kTrackMutedBySolo = 0x10, kTrackArmed = 0x100,
                   kTrackSurroundPanned = 0x10000, kTrackSilentForOutput = 0x80000;
// Flag word B (tr_FlagsB) bits.
constexpr uint32_t kRenderSilent = 0x2, kRenderNoEffects = 0x200, kRenderMuted2 = 0x400,
                   kRenderBusRoutingOff = 0x8000, kRenderSilentForOutput = 0x10000, kRenderMutedLastBlock = 0x20000,
                   kRenderFadeOut = 0x80000, kRenderFadeIn = 0x100000, kRenderNeverMuted = 0x8000000;

constexpr int32_t kMuteFadeOutFrames = 256, kMuteFadeInFrames = 200;

// The solo mode word: bit 0x2 "Solo Extra".
extern int32_t SoloMode;

// What the track loop asks of subsystems that are not part of it; each absent
// hook does nothing (or answers the stated default).
struct TrackRenderHooks {
    // VST instruments: runs the project's instruments for the stretch; their
    // output reaches the tracks through AddInstrumentOutput.
    void (*runInstruments)(ProjektInfo* pi, AudioOutUnit* unit, int32_t position, int32_t frames) = nullptr;
    // External MIDI playback of the stretch, the MIDI clock and the end of the VST block.
    void (*playMidi)(ProjektInfo* pi, AudioOutUnit* unit, int32_t position, int32_t frames) = nullptr;
    // The play cache: the hint before the tracks, the new position after them.
    void (*playCacheHint)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*advancePlayCache)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*updateAutoCrossfades)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The low-latency input path monitors the track (default no).
    bool (*monitoredDirectly)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The recording context: punch-in and punch-out (-1 none); false without one.
    bool (*punchWindow)(ProjektInfo* pi, SampleInfo* track, int32_t* punchIn, int32_t* punchOut) = nullptr;
    uint32_t (*punchState)() = nullptr;     // bit 0x1: playback started from the space bar or a preview
    bool (*recordingRuns)() = nullptr;      // a recording runs or is being started
    // Meters and the visual analysis.
    bool (*trackMeterShown)(ProjektInfo* pi, SampleInfo* track, int32_t index) = nullptr;
    int32_t (*visualisedTrack)(ProjektInfo* pi) = nullptr;  // -1 none
    void (*feedVisual)(ProjektInfo* pi, const void* buffer, int32_t frames) = nullptr;  // null buffer: silence
};
TrackRenderHooks& GetTrackRenderHooks();

// Copies the track's volume and pan curves (slots 0 and 1, when switched on)
// into its render state for the stages; outside the render path (it may allocate).
void PrepareTrackCurves(SampleInfo* track);

int IsTrackMuted(SampleInfo* track);
// Whether the track sounds in the stretch; may shorten *frames (punch-in) or
// report frames before a punch-out to silence (*tail).
int TrackHasInput(RenderPlayState* ps, SampleInfo* track, int32_t position, int32_t* frames, int32_t* tail);
int TrackOrLinkedHasObjects(ProjektInfo* pi, SampleInfo* track);
int IsSubChannelTrackInBounce(SampleInfo* track);
// Runs the track's effect order on the request's buffer under PlayLock.
void ProcessTrackEffects(ProjektInfo* pi, int32_t trackIndex, int32_t channelMode, SampleInfo* track,
                         TrackStageRequest* request);
// The track's effect order over an interleaved stereo float block of `frames` (the
// low-latency driver's monitored track buffers); nothing for a track that has no
// render state yet or plays without effects.
void ProcessTrackBlock(ProjektInfo* pi, int32_t trackIndex, SampleInfo* track, float* data, int32_t frames);
// An instrument's output pair for a track (engine format is made here): copied
// into the track's bus buffer when it holds nothing yet, else added; a track
// in channel mode 1 takes channel 0 for both sides, mode 2 channel 1.
void AddInstrumentOutput(SampleInfo* track, const float* channel0, const float* channel1, int32_t frames);
// A track whose effect list plays MIDI in this block (a MIDI-capable effect that a
// track plays as its instrument): it renders, and its effects run on a silent input.
void MarkTrackPlaysMidi(SampleInfo* track);

// An offline render's tracks side by side: starts the track helpers when the
// project allows it (every track's render reads and writes only its own state,
// objects and sources); false when its tracks render one after the other.
// Stop waits for the helpers.
bool StartApartTrackRender(ProjektInfo* pi, AudioOutUnit* unit);
void StopApartTrackRender();
// Waits until no helper renders ahead for the bounce (before anything that may
// change the project runs on the render thread, such as a dialog).
void SettleTracksRenderedAhead();
// Blocks of the running (or last) offline render whose tracks rendered side by side.
int64_t TrackBlocksRenderedApart();
// Of them, the blocks whose tracks the helpers rendered while the block before it
// was finished.
int64_t TrackBlocksRenderedAhead();
// Why a project's tracks do not render side by side (nullptr: they may).
const char* WhyTracksNotApart(ProjektInfo* pi);
