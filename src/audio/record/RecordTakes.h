// Record targets, the record finish and the start and stop of a record run into
// wave projects: every recorded channel of an input unit gets a new wave project
// and file in the record folder; at the stop the recorded data is made permanent
// (sample size, length, header, peaks) or thrown away.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct AudioInUnit;

// Project flag: a wave project made or continued by the current record run.
constexpr uint32_t PF_RECORDTARGET = 0x1000000;

struct RecordTakeHooks {
    // The record folder (Windows form, trailing backslash).
    std::string (*recordFolder)() = nullptr;
    // Take objects of a virtual project (the object editing lives above the engine).
    // Grows the live objects of every recording unit in step.
    void (*refreshLiveTakes)(ProjektInfo* vip) = nullptr;
    // Makes or grows the object of a channel's punch take.
    void (*updatePunchTakeObject)(AudioInUnit* unit, int channel, int live) = nullptr;
    // Finishes a channel's punch take: take cursor and range in the wave project, the object.
    void (*finishPunchTake)(AudioInUnit* unit, int channel, int live, int trimToSource) = nullptr;
    // The virtual project's side of keeping (take objects, cursors and ranges) or
    // discarding (live objects and take markers removed) the takes of a unit.
    PlayListEntry* (*finishTakeObjects)(AudioInUnit* unit, int keep, int32_t lengthLimit, PlayListEntry** object0,
                                        PlayListEntry** object1) = nullptr;
    // After the last punch-out: the next additional punch pair after the position
    // becomes the punch range.
    int32_t (*applyNextPunchRange)(ProjektInfo* vip, int32_t position) = nullptr;
    // Whether a (Windows-form) folder lies on a CD-ROM, where no record file can be made.
    bool (*isCdRomFolder)(const std::string& folder) = nullptr;
    // A target wave project whose mode differs from the record settings, asked
    // through the open record dialog (1: record into it anyway; 0: not); none or a
    // negative answer without the dialog: the engine's own question.
    int (*confirmModeChange)(ProjektInfo* wave, uint32_t formatFlags) = nullptr;
};
RecordTakeHooks& GetRecordTakeHooks();

// The default record file name (name part only) that wave-project recordings number.
std::string& DefaultRecordFileName();
// Numbers the default record file name ("%02d" in place of two trailing digits) until
// no open project and no file in the record folder has it.
void NextFreeRecordFileName(int force);

// Asked when an existing wave project is about to receive a recording in another mode:
// a different mono/stereo or RAM/disk mode asks for a new project ("New Project" or
// "&Cancel") and gives 0 either way; a change of bit 0x20 only warns and gives 1.
// A change of the channel mode (channelBits) or of RAM/disk (0x3) in `changed` asks
// whether a new record project is to be made: the answer (1 "New Project"), or -1
// when neither changed and nothing was asked.
int AskNewRecordProject(const ProjektInfo* wave, uint32_t changed, uint32_t channelBits);
int CheckRecordModeChange(ProjektInfo* wave, uint32_t formatFlags);

int PrepareRecordTargets(AudioInUnit* unit, int reserved, ProjektInfo* project, int32_t trackIndex);
// Keeps (1) or discards (0) the takes of a unit; returns the object made (none here:
// takes into wave projects make no objects).
PlayListEntry* FinishRecordTakes(AudioInUnit* unit, int keep, int makeUndo, int nextTake, PlayListEntry** object0,
                                 PlayListEntry** object1, int32_t lengthLimit);
void ClearRecordedWaveProjectMarks();

// Starts a record run from one input (list position) into new wave projects: one
// two-channel target for a stereo input, else one mono target. 1 running.
int StartWaveRecord(int32_t inputDevice, int stereo, int32_t rate, void* window);
// Ends the run: the units are stopped, the buffers still out taken in, the record
// cache written out, the keep-take question asked (FinishRecording), the takes kept
// or discarded, the units closed and, with restartMonitoring, input monitoring
// started again when it is wanted. 1 when a run (or a start waiting for sync) ended.
int StopRecord(ProjektInfo* project, int restartMonitoring);
// Multitrack recording into the record-ready tracks of a virtual project: one input
// unit per input device, the record files prepared (named after the tracks), the
// units started. 1 running.
int StartRecord(ProjektInfo* project, int32_t sampleRate, int fromTransport, int fromRecordDialog, int keepSyncTarget);
// Where the project stands at the MIDI input's time 0 of the running MIDI-only run (the
// count-in's start when one plays first); the record start otherwise.
int32_t MidiOnlyInputStart();
// Sets up the channels and record targets of every input unit for the record-ready tracks.
int PrepareTrackRecordFiles(ProjektInfo* project);
// The open project that holds a track's record file; with `open` the file of that
// name in the record folder is opened when no project has it.
ProjektInfo* OpenTrackRecordFile(ProjektInfo* project, int32_t trackIndex, uint32_t formatFlags, int stereo, int open);
// Whether an open project or a file of the record folder has the name (no extension).
bool RecordNameTaken(const std::string& name);
// The record folder (Windows form, trailing backslash).
std::string RecordFolderPath();
// Number of audio tracks armed at the start of the run; the run's object group.
extern int32_t ArmedAudioTracks;
// The virtual project of the current record run (none for wave-project runs).
extern ProjektInfo* RecordProject;
extern int32_t RecordGroupId;
extern int32_t RecordTakesIntact;
// The wave projects the last run recorded into (channel 0 and 1 of the first unit).
ProjektInfo* LastRecordedWaveProject(int channel);
