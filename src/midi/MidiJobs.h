// MIDI playback jobs: per playback buffer and MIDI object, the events that fall into
// the buffer's window become timed jobs for the output engine; each track counts the
// notes it started and the channels whose sustain is held, so that stops, jumps and
// object ends switch them off; a start inside an object first restores the
// controllers and programs its earlier events set.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"

// The MIDI bounce's recorder: while one is set, the job generator writes what it would
// send into the recorder's events (times in samples from the bounce start) instead of
// the output engine, with or without output devices. Raw mode leaves out the drum map.
struct MidiBounceRecorder {
    int32_t bounceStart = 0;  // samples
    int32_t chunkStart = 0;   // the window start of the chunk being generated
    int32_t rate = 44100;
    bool raw = false;
    ProjektInfo* target = nullptr;  // receives the SysEx blocks the events name
    std::vector<MidiEvent> events;
    std::vector<double> samples;  // each event's time in samples from the bounce start
    int32_t dropped = 0;          // events beyond the limit
};
// Events a bounce keeps; later ones are counted as dropped.
constexpr int32_t kMaxBounceEvents = 100000;
void SetMidiBounceRecorder(MidiBounceRecorder* recorder);
// One event the job generator makes `position` samples after the chunk start: into the
// recorder's target project (BounceAppendEvent); nothing without a target.
bool BounceEventSink(MidiBounceRecorder* recorder, const MidiEvent& event, double position);
// Appends the event at chunk start + position - bounce start, in time order after the
// events of equal time; nothing before the bounce start or past the event limit
// (counted as dropped). True when it was stored.
bool BounceAppendEvent(MidiBounceRecorder* recorder, const MidiEvent& event, double position);
MidiBounceRecorder* GetMidiBounceRecorder();
// Forgets every track's note state and generation position (after a bounce).
void ForgetAllTrackNotes();

// Most note-offs one counted note gets on release.
constexpr int32_t kMaxNoteCount = 64;

// Queues the events of one object for the window [play position, + length) and
// returns the samples handled (0 when the object is not played).
int32_t QueueMidiObjectJobs(ProjektInfo* project, ProjektInfo* /*unused unit*/, PlayListEntry* object,
                            SampleInfo* track, int32_t length);
// The render engine's per-buffer entry: every MIDI object of every track, then the
// clock moves on by the buffer.
void PlayMidiBuffer(ProjektInfo* project, int32_t position, int32_t frames);
// Marks every track to build its chase state again at its next window.
void ResetTrackGeneration(ProjektInfo* project);

// Counts a note-on (at most kMaxNoteCount) or a note-off of a track.
void CountTrackNote(SampleInfo* track, int channel, int note, bool on);
// Sets or clears a channel's held sustain.
void SetTrackSustain(SampleInfo* track, int channel, bool held);
int32_t TrackNoteCount(SampleInfo* track, int channel, int note);
// Sends one note-off per counted note and a sustain release per held channel of the
// mask, stamped with the engine time `ms`, to the device; returns the events sent.
int32_t ReleaseHangingNotes(SampleInfo* track, int64_t ms, int32_t device, uint16_t channelMask);
// Releases every track's notes (8 ms after the engine's present time) and forgets
// the note states; returns the events sent.
int32_t ReleaseAllHangingNotes();
// The same for one track alone; returns the events sent.
int32_t ReleaseTrackHangingNotes(SampleInfo* track);
// While MIDI plays (or a bounce records): the track's notes of the mask, at the
// clock's present play position.
int32_t ReleaseTrackNotesNow(ProjektInfo* project, SampleInfo* track, uint16_t channelMask);
// The track's notes of the mask, `afterMs` (1 ms: after the window's last events)
// after an arrangement position (not before the MIDI play start) in engine time.
int32_t ReleaseNotesAt(ProjektInfo* project, int32_t position, SampleInfo* track, int32_t device, uint16_t channelMask,
                       int32_t afterMs = 1);
// While MIDI plays: ReleaseNotesAt for every track with its output device.
int32_t ReleaseAllTracksNotesAt(ProjektInfo* project, int32_t position, uint16_t channelMask, int32_t afterMs = 1);
// ReleaseNotesAt when windowStart <= position < windowEnd.
int32_t ReleaseIfInWindow(ProjektInfo* project, SampleInfo* track, int32_t device, int32_t position, int32_t windowStart,
                          int32_t windowEnd, uint16_t channelMask);
// When each entry of a chase table was set (arrangement ms): controllers, then
// programs, channel pressures and pitch bends of the 16 channels.
struct MidiChaseTimes {
    double at[16 * 128 + 3 * 16];
};
void ResetMidiChaseTimes(MidiChaseTimes* times);
// The controllers, programs, channel pressures and pitch bends an object's events set
// before an arrangement position (from the object's source start on, channels of its
// channel mask) into a chase table. With `times`, an entry is only taken when its
// event lies later in the arrangement than the one stored (objects overlapping);
// without, later events of the object win.
void ChaseObjectControllers(const PlayListEntry* object, int32_t position, int32_t rate, MidiChaseTable* table,
                            MidiChaseTimes* times = nullptr);
// A track's chase state at an arrangement position: its note state is made, its chase
// marked pending, the table in use (its own with ownTable, else its output device's)
// reset and filled from every MIDI object of the track that starts before the position.
// Returns the entries known afterwards; -1 when the track has no table to use.
int32_t BuildTrackChaseState(ProjektInfo* project, SampleInfo* track, int32_t position, bool ownTable);
// The track's chase table in use (none before its first window).
const MidiChaseTable* TrackChaseTable(SampleInfo* track);
// The object sends its program and bank (the track's, its channel map's, or those the
// chase table knows) again at the start of its next window: set after its channel map's
// program, bank or channels changed.
void MarkObjectForChase(PlayListEntry* object);
// One contiguous piece of an object (the object, or one pass of its loop): the events of
// the source from `sourcePosition` on that play in [pieceStart, pieceEnd) of the
// arrangement, the chase first when it is pending. Returns the events queued.
int32_t QueueMidiObjectWindow(ProjektInfo* project, SampleInfo* track, PlayListEntry* object, int64_t sourcePosition,
                              int64_t pieceStart, int64_t pieceEnd);
