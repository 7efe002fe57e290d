// The AUX sends of the mixer strips: the send knobs and destination buttons, the
// automatic choice of a destination bus, the AUX menu of a send, the mixer-wide AUX
// reset, and a new AUX bus made for a send that found none.
#pragma once

#include <cstdint>
#include <cstddef>

#include "engine/Records.h"
#include "ui/skin/Sctrl.h"

// The head's captions of the two AUX blocks: sends 1 and 2, sends 3 and 4.
enum : int32_t { kAuxKnob = 202, kAuxDestButton = 272, kAuxResetButton = 403, kStaticAux = 650, kStaticAux2 = 651 };
// The AUX menu of a send ("POPUP_AUXPRE"): pre-fader switch, routing dialog, reset.
constexpr uint32_t kAuxPreFaderCommand = 33878, kAuxResetSendsCommand = 33885, kAuxRoutingCommand = 33886;

// The send index the last AUX control or AUX menu was used with.
// The send index the last AUX control or AUX menu used; the AUX menu commands act
// on this send of the current track.
extern int32_t PendingSendIndex;
int32_t GetPendingSendIndex();
// The target of the track's send `index` (-1 without one); pre gets its pre-fader bit.
int32_t GetTrackSend(ProjektInfo* pi, SampleInfo* track, int32_t index, bool* pre);
// Gives send `index` of the list the first AUX bus after the track that the list does
// not use yet, counting past the unassigned sends before it; 1 when one was assigned.
int AssignFreeAuxBus(ProjektInfo* pi, SampleInfo* track, SendList* list, int32_t index);
// The strip's send knobs and destination buttons from the track's sends.
void UpdateStripAuxControls(ProjektInfo* pi, SampleInfo* track);
// Frees every track's sends (the mixer's "AUX Reset").
void ResetAllSends(ProjektInfo* pi);
// A new AUX bus at the end of the mixer project for the send of an object (its list's
// entry `index`) or, without one, for the pending send of the current track, when that
// send still has no target.
void CreateAuxBusForSend(PlayListEntry* object, int32_t index);

// The send knob of a strip moved to `position` (0..1; 0.5 is 0 dB) and the destination
// button switched; `number` is the strip's number (an extra channel's strip acts on
// that channel's sends).
void SetStripSendPosition(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t index, float position);
void SwitchStripSend(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t index, bool on);
// The knob's text: the level in dB with one decimal, "off" at 0.
void FormatSendKnobText(double position, char* out, size_t size);

// The AUX menu commands of the current track's pending send, and their state (bit 0
// enabled, bit 1 ticked); -1 for commands that are not the AUX menu's.
int RunAuxMenuCommand(ProjektInfo* pi, uint32_t command);
int AuxMenuCommandState(ProjektInfo* pi, uint32_t command);

// The strip control handlers.
void OnAuxKnob(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);
void OnAuxDestination(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);
void OnAuxRightClick(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);
void OnAuxReset(SctrlControl* c, ProjektInfo* pi, int32_t channel, int32_t column, float value);

// The sends of an object (the object editor's send fields): slots 0 and 1 are the AUX
// sends (the list's entries in order, the marked entry left out), slot 2 the surround
// send (the marked entry). False when the object has no such entry.
bool GetObjectSend(PlayListEntry* o, int slot, int32_t* target, float* level, bool* off);
// Sets a slot's level (0..2); an object without a list gets one of four entries for a
// level above 0. A target the object's track (index) cannot send to is cleared; an AUX
// send without a target takes a free AUX bus after the track, or asks the main frame
// for a new one (message 1147; false then). False when the slot does not exist.
bool SetObjectSendLevel(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex, int slot, float level);
// Frees the object's sends ("Reset AUX Sends").
void ResetObjectSends(PlayListEntry* o);

