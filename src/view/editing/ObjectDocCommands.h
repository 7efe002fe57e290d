// The object commands of the document on the selected objects of a virtual project:
// object realtime effects, channel switching and phase inversion, freeze and glue,
// MIDI trim, the move-step commands, original time positions, processing one
// channel, and the "Crossfade" popup with the crossfade editor.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

// Runs (CN_COMMAND) or updates (CN_UPDATE_COMMAND_UI, ui filled) one of these
// commands of the document of `pi`. True when the id belongs to them.
bool ObjectDocCommand(ProjektInfo* pi, plat::win::UINT id, int code, plat::win::CmdUI* ui);

// "Destructive Editing...": the window of the project that shows the object's source,
// its range set to the document's range inside the object (else the object's extent);
// an object without its source file is offered a search and relinked.
void EditObjectSource(ProjektInfo* pi, PlayListEntry* object, int32_t trackIndex);
// The project's current range from a range of the arrangement, in the object's source.
int SetRangeToObjectSource(ProjektInfo* project, const RangeInfo& range, PlayListEntry* object);

// Object flags of the channel commands (ple_Flags).
constexpr uint32_t OBJ_CHANNELS_SWITCHED = 0x40000, OBJ_LEFT_INVERTED = 0x80000, OBJ_RIGHT_INVERTED = 0x100000;
// Project state flags of "Process only left/right stereo channel" (pi_State).
constexpr uint32_t PS_LEFT_ONLY = 0x800, PS_RIGHT_ONLY = 0x1000;

// What later subsystems provide to these commands; each may be left empty, the
// command then does nothing.
struct ObjectDocHooks {
    // The object's realtime effect of the slot kind (EQ 2, dynamics 4, room 30, ...)
    // opened for editing.
    void (*editObjectEffectSlot)(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t slotKind) = nullptr;
    // The object's time-stretch effect editor ("Rizadiz Idere").
    void (*runObjectStretchEditor)(ProjektInfo* pi, PlayListEntry* object) = nullptr;
    // MIDI objects: the selected ones joined, one trimmed to its notes.
    void (*glueMidiObjects)(ProjektInfo* pi) = nullptr;
    void (*trimMidiObject)(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object) = nullptr;
    // The dialogs of the "Move / Edit Objects" menu.
    // "Multi Band Dynamics" of the destructive effects.
    void (*multiBandDynamics)(ProjektInfo* pi) = nullptr;
    // "Edit copy of Wave Project...": the object gets a copy of its source wave
    // project (the offline copy operation); 1 when it has one.
    int (*copyObjectSource)(ProjektInfo* pi, PlayListEntry* object) = nullptr;
};
ObjectDocHooks& GetObjectDocHooks();

// The ids of the "Object Move Step" commands: operation (step 1) and its step-2 id.
struct MoveStepCommand {
    int32_t operation, stepTwo;
};
extern const MoveStepCommand kMoveStepCommands[28];
