// MIDI projects: the event record, the SysEx block list, the counts of a MIDI
// project, filtered copies, and the sub-projects a virtual project keeps for its
// MIDI objects (relinking pasted objects to copies of their own).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// One event of a MIDI project's array (48 bytes; arrays are measured in bytes).
struct MidiEvent {
    uint16_t me_Seconds;       // whole seconds of the event time
    uint16_t me_Zero;          // always 0
    uint16_t me_Milliseconds;  // 0..999
    uint8_t me_SourceTrack;    // file track, 0 = first track after a tempo track
    uint8_t me_Flags;          // 0x80 deleted, 0x40 selected, 0x20 marked
    uint8_t me_Status;         // 0xFF none, 0x00 tempo, 0xF0/0xF7 SysEx (data: block id)
    uint8_t me_Data1;
    uint8_t me_Data2;
    uint8_t me_Data3;
    uint32_t me_Reserved;
    double me_Time;      // seconds from the project's start (the object's zero point)
    double me_Measures;  // bar position relative to the zero point
    double me_Quarters;  // quarter-note position relative to the zero point
    uint8_t me_Reserved2[8];
};
static_assert(sizeof(MidiEvent) == 48);
constexpr int32_t kMidiEventBytes = 48;
// The memory type of event arrays.
constexpr int32_t kMidiEventMemory = 17;

inline MidiEvent* MidiEventsOf(ProjektInfo* pi) { return reinterpret_cast<MidiEvent*>(pi->pi_MidiEvents); }
inline int32_t MidiEventCount(const ProjektInfo* pi) {
    return pi && pi->pi_MidiEvents ? pi->pi_MidiEventBytes / kMidiEventBytes : 0;
}
inline int32_t SysExIdOf(const MidiEvent& e) { return e.me_Data1 | (e.me_Data2 << 8) | (e.me_Data3 << 16); }
// Sets the time fields from seconds (u16 seconds and milliseconds truncated).
void SetMidiEventSeconds(MidiEvent* e, double seconds);

// --- SysEx blocks -----------------------------------------------------------------
void InitSysExList(SysExList* list);
// A new block of `size` uninitialised bytes appended to the list; null when out of memory.
SysExBlock* NewSysExBlock(SysExList* list, int32_t size, int32_t id, uint32_t flags);
// Unlinks and frees one block of the list.
void FreeSysExBlock(SysExList* list, SysExBlock* block);
// Appends a copy of a block (size, id, flags and bytes) to the list: 1, or 0 when
// out of memory (nothing is appended).
int CopySysExBlock(SysExList* list, const SysExBlock* block);
// Replaces the destination by a copy of the source (1), or leaves it empty (0).
int CopySysExList(SysExList* destination, const SysExList* source);
// The same for the SysEx lists of two projects.
int CopyProjectSysExList(ProjektInfo* destination, const ProjektInfo* source);
// Frees every block that no 0xF0 event of the project refers to.
void PurgeUnusedSysExBlocks(ProjektInfo* project);

// --- events -------------------------------------------------------------------------
// The channels used by channel messages (bit n = channel n + 1).
uint16_t GetMidiChannelMask(const uint8_t* events, int32_t bytes);
int32_t CountMidiChannels(uint16_t mask);
// Note count, tracks used and file track count from the event array.
void RecountMidiProjectInfo(ProjektInfo* project);
// Index of the first event at or after `seconds` (10 µs early counts), or -1.
int32_t FindEventAtSeconds(const MidiEvent* events, int32_t count, double seconds);
// Index of the first event whose whole seconds and milliseconds are at or after
// (seconds, milliseconds), or -1.
int32_t FindEventAtTime(const MidiEvent* events, int32_t count, int32_t seconds, int32_t milliseconds);
// The channels (bit n = channel n + 1) of the note-on and controller events of one
// source track (-1: of every track).
uint16_t GetNoteControlChannelMask(const MidiEvent* events, int32_t count, int32_t sourceTrack);
// Fills an event's time fields from one quantity: mode 1 seconds, 2 a bar position,
// 4 quarter notes from the object's zero point (object start less its source
// start; with 0x100 the quarters are absolute). Quarters and measures come from
// the project's tempo map; seconds and milliseconds are truncated.
constexpr int32_t kEventTimeSeconds = 1, kEventTimeMeasures = 2, kEventTimeQuarters = 4, kEventTimeAbsolute = 0x100;
void SetMidiEventTime(ProjektInfo* project, const PlayListEntry* object, MidiEvent* event, double value, int32_t mode,
                      MarkerListEntry** tempoHint);
// 0 when both have no events or identical arrays of the same length; else 1.
int MidiEventsDiffer(const ProjektInfo* a, const ProjektInfo* b);

// --- MIDI projects and sub-projects -----------------------------------------------
// Makes a MIDI project record (one 16-bit track of kind 8, `length` samples): with a
// parent, a private sub-project of it (the parent's rate, tempo and PPQ) appended to
// its sub-project list; without, a project made through the application's creation.
ProjektInfo* CreateMidiProject(ProjektInfo* parent, int32_t length, const std::string& name);
// Appends a MIDI project to a virtual project's sub-projects with a new id; false
// (nothing changed, the refusal logged and shown) when the list lock cannot be had.
bool AddMidiSubProject(ProjektInfo* parent, ProjektInfo* sub);
// A filtered copy of a MIDI project: events of `sourceTrack` (-1 all) whose channel
// is in `channelMask`; flags 1 make a project even without events, 2 leave out
// system events, 4 leave out SysEx. With a parent, one of its sub-projects.
ProjektInfo* CreateMidiSubProject(ProjektInfo* parent, ProjektInfo* source, int32_t sourceTrack,
                                  uint16_t channelMask, uint32_t flags);
// The object's source becomes the MIDI project (and its first track).
void SetObjectMidiProject(ProjektInfo* arrangement, PlayListEntry* object, ProjektInfo* project);
void ReplaceObjectsMidiProject(ProjektInfo* arrangement, ProjektInfo* oldProject, ProjektInfo* newProject);
ProjektInfo* FindEquivalentMidiProject(ProjektInfo* arrangement, ProjektInfo* project);
// Gives every MIDI object of `arrangement` whose source is a sub-project of `other`
// a sub-project of its own arrangement. Returns the number of objects relinked.
int32_t RelinkMidiObjects(ProjektInfo* arrangement, ProjektInfo* other);
// The same for one object whose source is not yet a sub-project of `arrangement`.
void RelinkObjectMidiProject(ProjektInfo* arrangement, PlayListEntry* object);
// Deletes the sub-projects no object of the arrangement or its undo copies uses;
// true when one was deleted.
bool DeleteUnusedMidiSubProjects(ProjektInfo* arrangement);
