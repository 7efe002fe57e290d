// Playback from the MIDI editor.
#include "midi/editor/MidiEditorPlayback.h"

#include "audio/midi/MidiOutLibrary.h"
#include "audio/play/PlayControl.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "midi/MidiJobs.h"
#include "midi/MidiPlayback.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorSession.h"
#include "platform/midi/Midi.h"
#include "platform/win/windows/Messages.h"

namespace {
// Starts and stops playback for the editor, silences the edited track's output and tracks the play
// position. A start goes to the installed solo player or, as a command, to the main frame; a stop
// also releases notes and informs the editor window. CPlayMan sits on top and converts between
// quarter notes on the timeline and milliseconds counted from the object's start. It shares
// PlaybackActive with the transport and refreshes its own playing state from it.
MidiEditorSoloPlayer g_editorSoloPlayer = nullptr;
MidiInstrumentNamer g_instrumentNamer = nullptr;
MidiInstrumentSilencer g_instrumentSilencer = nullptr;
constexpr uint32_t kPlayOnceCommand = 102, kPlayLoopCommand = 32956;
constexpr uint32_t kPlayOnceBit = 0x8;

SampleInfo* EditorPlaybackTrack(const MidiEditorSession* c) {
    SampleInfo* t = c && c->project ? HeadOf<SampleInfo>(&c->project->pi_TrackList) : nullptr;
    for (uint32_t i = 0; t && i < c->track; ++i) t = NextOf(t);
    return t;
}
}  // namespace

void SetMidiEditorPlaybackServices(MidiEditorSoloPlayer solo, MidiInstrumentNamer namer,
                                   MidiInstrumentSilencer silencer) {
    g_editorSoloPlayer = solo;
    g_instrumentNamer = namer;
    g_instrumentSilencer = silencer;
}

void MidiEditorStartPlayback(MidiEditorSession* c, double startMs, double, bool solo) {
    if (!c || !c->project) return;
    // A solo request without an object or an installed player falls back to the ordinary transport
    // command.
    if (solo && c->object && g_editorSoloPlayer) {
        g_editorSoloPlayer(c->project, c->object);
    } else {
        const uint32_t command = (c->project->pi_PlayModeWord & kPlayOnceBit) ? kPlayOnceCommand : kPlayLoopCommand;
        PostMainFrameMessage(plat::win::WM_COMMAND, command, 0);
    }
    (void)startMs;
    if (MidiEditorWindow* w = MidiEditorGetWindow()) w->PlaybackState(true);
}

void MidiEditorStopPlayback(MidiEditorSession* c, bool flag) {
    // The state is read before StopPlay, because it selects the kind of release below: a full
    // device reset only if nothing was playing.
    const bool wasPlaying = PlaybackActive != 0;
    if (wasPlaying) StopPlay(flag ? 25 : 17);
    MidiEditorReleaseNotes(c, !wasPlaying);
    if (MidiEditorWindow* w = MidiEditorGetWindow()) w->PlaybackState(false);
}

void MidiEditorReleaseNotes(MidiEditorSession* c, bool resetDevice) {
    if (!c || !c->project || !c->object) return;
    // Notes in an instrument are silenced through the callback, and the output device is left
    // alone even when a reset was requested.
    if (c->instrumentSlot > 0) {
        if (g_instrumentSilencer) g_instrumentSilencer(c->project, c->instrumentSlot);
        return;
    }
    if (resetDevice) {
        MidiPanic(0, c->outputDevice, 0);
    } else if (SampleInfo* t = EditorPlaybackTrack(c)) {
        ReleaseHangingNotes(t, MidiEngineTime() / 1000, c->outputDevice, 0xFFFF);
    }
}

std::string MidiEditorOutputName(MidiEditorSession* c) {
    SampleInfo* t = EditorPlaybackTrack(c);
    if (!c || !c->project || !t) return {};
    // Asking for the name also refreshes the slot in the session, so it can change where later
    // previews and releases go.
    c->instrumentSlot = TrackInstrumentSlot(c->project, t);
    if (c->instrumentSlot > 0) return g_instrumentNamer ? g_instrumentNamer(c->project, c->instrumentSlot) : std::string();
    if (c->outputDevice < 0) return {};
    return plat::midi::OutDeviceName(static_cast<uint32_t>(c->outputDevice));
}

// ---------------------------------------------------------------------------
// The play manager

CPlayMan::CPlayMan() : playing_(PlaybackActive != 0 ? 1 : 0) {}

void CPlayMan::PlayFrom(double start, double end, int32_t solo) {
    // Both are tested because the transport may have stopped since playing_ was last set.
    if (playing_ && PlaybackActive) {
        MidiEditorStopPlayback(context_, true);
        playing_ = 0;
    }
    solo_ = solo;
    const double base = context_ ? context_->objectStartMs : 0.0;
    // With the object at 3000 ms and a constant 120 quarter notes a minute, beat 8 lies at 4000 ms
    // and gives 1000.
    const double startMs = EditorBeatsToMs(context_, start) - base;
    // An end of 0 or less stays 0 instead of becoming an offset before the object.
    const double endMs = end > 0.0 ? EditorBeatsToMs(context_, end) - base : 0.0;
    MidiEditorStartPlayback(context_, startMs, endMs, solo != 0);
    playing_ = 1;
}

// playing_ is left as it is here; PlaybackStopped or the next FollowPosition updates it.
void CPlayMan::Stop(bool flag) { MidiEditorStopPlayback(context_, flag); }

void CPlayMan::FollowPosition(double ms) {
    // Adding the object's start back reverses the subtraction in PlayFrom, so the position is on
    // the timeline.
    position_ = EditorMsToBeats(context_, ms + (context_ ? context_->objectStartMs : 0.0));
    playing_ = PlaybackActive != 0 ? 1 : 0;
}

void CPlayMan::PlaybackStarted(double ms) {
    position_ = EditorMsToBeats(context_, ms + (context_ ? context_->objectStartMs : 0.0));
    playing_ = 1;
}

void CPlayMan::PlaybackStopped(double ms) {
    playing_ = 0;
    // A time of -1 or less keeps the last known position.
    if (ms > -1.0) position_ = EditorMsToBeats(context_, ms + (context_ ? context_->objectStartMs : 0.0));
}
