// MIDI recording: the inputs of armed tracks are opened and started beside audio
// recording; at the stop every armed track gets a take (a MIDI project placed as
// "MidiTake%d" objects, pauses left out, combined by the record mode), punch
// windows driven by the main timer, recording into the MIDI editor's object, the
// controller input handed to the controller curves while playing, and the input
// activity on the record meters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "audio/midi/MidiInput.h"
#include "engine/Records.h"

// What the recorder holds of the input layer's record buffer: the entries in
// arrival order and the SysEx messages by their id.
struct MidiRecordList {
    std::vector<MidiInEvent> events;
    std::map<uint32_t, std::vector<uint8_t>> sysex;
    void clear() {
        events.clear();
        sysex.clear();
    }
};

struct MidiRecorder {
    int32_t recordState = -1;  // 1 armed, 2 inside the punch window, 4 punch window finished
    // Read by the driver's thread, which passes live input to instruments.
    struct SharedFlag {
        std::atomic<bool> value{false};
        SharedFlag() = default;
        SharedFlag(const SharedFlag& o) : value(o.value.load()) {}
        SharedFlag& operator=(const SharedFlag& o) {
            value = o.value.load();
            return *this;
        }
        SharedFlag& operator=(bool b) {
            value = b;
            return *this;
        }
        operator bool() const { return value.load(); }
    };
    SharedFlag running, finishing;
    int32_t kinds = 0;  // bit 0 notes, bit 1 controllers
    uint32_t startTime = 0, stopTime = 0;
    int32_t startPosition = 0, endPosition = 0, preRollOffset = 0;
    int32_t takeCounter = 0, punchCounter = 0;
    // Elapsed system ms and audio ms measured by playback and by recording.
    double playSystemMs = 0, playAudioMs = 0, recordSystemMs = 0, recordAudioMs = 0;
    int32_t controllerBase = 0;
    MidiRecordList recordList, parked;
    // Controller learning (the assignment dialog).
    uint32_t learnKey = 0;
    int32_t learnCount = 0;
    std::vector<uint8_t> learnMessage;
    uint32_t lastRedraw = 0;
    // Recording into the MIDI editor's object: the input whose messages are merged and
    // the time in the object's MIDI data (ms) at which the recording began.
    int32_t editorDevice = 0, editorOriginMs = 0;
};
MidiRecorder& GetMidiRecorder();

// Record modes ("MidiRecordMode").
constexpr int32_t kMidiRecordNormal = 0, kMidiRecordOverdub = 1, kMidiRecordMultiOverdub = 2, kMidiRecordReplace = 3;

// What recording needs of the program (each may be empty).
struct MidiRecordHooks {
    std::function<uint32_t()> now;              // system ms
    std::function<double()> playbackSpeed;      // 1 normal
    std::function<int32_t()> recordMode;        // "MidiRecordMode"
    // Places a MIDI project as an object: the engine's current project is the take.
    std::function<PlayListEntry*(ProjektInfo* vip, ProjektInfo* take, int32_t position, int32_t track,
                                 const char* name)>
        insertObject;
    // Makes room on a track for a take (record mode Normal).
    std::function<void(ProjektInfo* vip, int32_t track, int32_t from, int32_t to)> cutTrack;
    std::function<void(const char* text)> showError;
    std::function<void(const char* text)> statusText;
    std::function<int32_t(ProjektInfo*)> playPosition;     // the play position in samples
    std::function<int32_t(ProjektInfo*)> playRangeStart;   // where playback of the range starts
    std::function<ProjektInfo*()> mixerProject;
    std::function<void(ProjektInfo*)> redrawMeters;
    // The MIDI activity of a track's record meter (value of both channels).
    std::function<void(SampleInfo*, int32_t value)> setTrackMeter;
    std::function<void(ProjektInfo*)> notifyObjects;
    // The take fields of a placed take object (its track and the recording's time stamp)
    // and the take's range entry "Take1" (its position in the arrangement, the index of
    // the first track that received it, the time stamp).
    std::function<void(PlayListEntry* object, int32_t track, int64_t stamp)> setTakeFields;
    std::function<void(ProjektInfo* take, int64_t position, int32_t track, int64_t stamp)> addTakeRange;
    std::function<int64_t(const ProjektInfo*)> timeCodeOffset;  // the project's time-code offset in its samples
};
MidiRecordHooks& GetMidiRecordHooks();

// Time conversion of a recorded time (ms) with the clock ratio.
double MidiClockRatio(bool clamp);
int32_t ConvertRecordedTime(uint32_t t, double ratio);
bool PassesKeySplit(uint32_t message, int32_t split);

int32_t OpenTrackMidiInputs(ProjektInfo* pi, int32_t kinds);
int32_t StartMidiRecordInputs(ProjektInfo* pi, uint32_t flags);
void BeginMidiRecording(ProjektInfo* pi, int playing);
void EndMidiRecording(ProjektInfo* pi);
int32_t StopMidiRecordInputs(ProjektInfo* pi, int poll);
int32_t CloseMidiRecordInputs(ProjektInfo* pi);
void FinishMidiRecording(ProjektInfo* pi, int keep, int32_t position);
ProjektInfo* BuildMidiTake(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t length, int32_t take,
                           int keep, int32_t windowOffset, int32_t windowLength);
int32_t InsertMidiTakeObjects(ProjektInfo* pi, SampleInfo* track, ProjektInfo* take, int32_t position, int32_t number,
                              int32_t device, int64_t stamp);
bool PollMidiPunch(ProjektInfo* pi);
void FinishPunchMidiTake(ProjektInfo* pi);
int32_t PollControllerInput(int32_t time);
void ShowMidiInputActivity(const uint8_t* activity, int32_t count, ProjektInfo* pi);
// A copy of a MIDI project's event array kept beside it (replacing an older copy):
// 1 on success, also without events; 0 when memory runs out. Free drops the copy.
int32_t SaveMidiEventsBackup(ProjektInfo* midi);
void FreeMidiEventsBackup(ProjektInfo* midi);
int32_t StartEditorMidiRecording(ProjektInfo* pi);
int32_t StopEditorMidiRecording(ProjektInfo* pi, PlayListEntry* object, uint32_t time, uint32_t flags);
// The input the editor's recording merges (0 unless told) and where in the object's
// MIDI data the recording began (ms, 0 unless told; earlier events are dropped).
void SetEditorMidiRecordingInput(int32_t device, int32_t originMs);
// The recorder's clock (system ms).
uint32_t MidiRecorderNow();
// Appends one note-off (velocity 64) per note and channel still sounding on `device`
// and removes note-offs without a note-on before them.
void CloseHangingNotes(MidiRecordList* list, uint32_t device, uint32_t time);
// Keeps input the live instruments took from the thru buffer for the running
// recording: the set's complete blocks go to the parked list (any thread).
void ParkMidiInput(MidiEventSet* set);
// Moves the input layer's record buffer into the recorder's record list.
void TakeRecordBuffer(MidiRecordList* into);
// The number of take events that Multi-Overdub could not keep (straddled objects).
int32_t MidiTakeEventsNotKept();
// Controller learning: the input of the track opened for controllers.
int32_t StartControllerLearn(ProjektInfo* pi, SampleInfo* track);
// The learned word (status + controller * 256, or 0x10000 for SysEx with the
// pattern), or -1 while fewer than five equal messages arrived.
int32_t PollControllerLearn(struct SysExPattern* pattern, int twoByte);
void StopControllerLearn(ProjektInfo* pi, SampleInfo* track);
