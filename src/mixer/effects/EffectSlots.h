// Reaching an effect of an object's chain by its effect id: finding it, making it
// (and the chain) on first use at its place among the FX inserts, hiding the unused
// members of the noise tools' compound, running its editor on a live copy with a
// safe way back, and the object's four fixed effect-slot switches.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

class CAudioEffect;
class CAudioEffChain;
struct EffectSlotArray;

// Where an effect editor was opened from: code -1 none, 1 destructive, 2 object
// editor, 3 mixer track (index: the track), 4 mixer master, 5 mixer surround, 6 the
// batch processing's effect setup, 8 the advanced pitch shifter.
struct EffectEditorContext {
    int32_t code = -1;
    int32_t index = -1;
    ProjektInfo* project = nullptr;
    int32_t grouper = 0;
    int32_t channelGroup = -1;
};

// The compound (203) that holds the denoiser, the dehisser and the FFT filter; 0 for
// any other id.
int32_t GetCompoundEffectId(int32_t id);

// The visible effect of the id in the object's chain; with create the chain and the
// effect are made when missing. The object's chain slot goes to *slot when asked.
CAudioEffect* GetObjectEffect(PlayListEntry* o, int32_t id, bool create, EffectSlotArray** slot = nullptr);
// Makes the effect in an existing chain at its place (after the nearest present
// predecessor of the FX insert order, else at the front) and gives it back; a
// hidden compound member is only shown again. Context 3 (a track) gives a new valve
// amplifier its latency flag.
CAudioEffect* EnsureEffectInChain(CAudioEffChain* chain, int32_t id, int32_t context);
// Shows the compound member of the id and hides the other visible members.
void HideOtherCompoundMembers(CAudioEffChain* chain, int32_t id);
// Takes an effect out of its chain (a compound member is hidden; the compound goes
// with its last visible member).
void RemoveEffectFromChain(CAudioEffChain* chain, CAudioEffect* effect);
// The visible effect of the id in the master bus's chain, or null; the master's
// chain slot goes to *slot when the chain exists.
CAudioEffect* GetMasterEffect(ProjektInfo* pi, int32_t id, EffectSlotArray** slot = nullptr);
// Takes the chain's visible effect of the id out (RemoveEffectFromChain).
void RemoveEffectById(CAudioEffChain* chain, int32_t id);
// Removes the visible effects of the id from every chain of the track's slot; chains
// left without a visible effect are released (id 0 releases all).
void RemoveTrackEffect(SampleInfo* track, int32_t id);
// Frees the object's chain when no visible effect is left in it.
void FreeObjectChainIfEmpty(PlayListEntry* o);
// The id of the n-th FX insert present in the object's chain (from 0); 0 when fewer.
int32_t GetNthInsertEffectId(PlayListEntry* o, int32_t n);
// Puts an effect into the object's chain at its FX-insert place unless it stands
// there already, then frees the chain when nothing visible is left in it.
void InsertEffectIntoChain(PlayListEntry* o, CAudioEffect* effect);

// Runs the effect's editor. With a chain slot and liveCopy the editor works on a
// copy standing in the chain (heard while the editor is open): Cancel puts the
// effect back exactly as it was; OK keeps the copy unless nothing changed. The
// effect is switched on and unbypassed for the editor. 1 when confirmed.
int32_t RunEffectDialog(CAudioEffect* effect, EffectSlotArray* slot, bool liveCopy, const EffectEditorContext& context);

// An object's fixed slot of an effect kind (2 equalizer, 4 dynamics, 69 distortion,
// 38 and 70 the plug-in chain): operation -2 asks, -1 toggles, 0 and 128 switch off
// (128 also resets the settings), 1 on, 2 off unless the slot has content, 3 on when
// it has, 4 on exactly when it has. The state afterwards (1 on, 0 off); -1 for any
// other kind.
int32_t SwitchObjectEffectSlot(PlayListEntry* o, int32_t kind, int32_t operation);

// Appends " - " and the context's text from the string table to the dialog's
// caption (context 3 with the track number index + 1 when index is 0 or more; 6
// replaces the caption; 7 and unknown codes leave it alone).
void SetEffectDialogCaption(plat::win::HWND dialog, int32_t code, int32_t index);
