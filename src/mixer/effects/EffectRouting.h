// "Effect Routing" (template 2149) of a track: the rows of its effect order with
// the FX inserts as a group that expands into the seven insert effects, and what
// the rows do: on/off, edit, remove, and moving a row up or down the order. For
// the master section the rows are the master chain's effects themselves. The row
// model is kept apart from the dialog so its rules can be checked alone.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Records.h"

class CAudioEffect;
struct EffectSlotArray;

struct EffectRoutingRow {
    int32_t kind = 0;      // the order's kind; 0 for an FX insert row
    int32_t effectId = 0;  // the insert's effect id (insert rows only)
    int32_t orderIndex = -1;  // the byte of the order (order rows only)
    CAudioEffect* effect = nullptr;  // the master chain's effect (master rows only)
};

struct EffectRouting {
    ProjektInfo* pi = nullptr;
    SampleInfo* track = nullptr;
    // An object's routing (track: the object's track): its order and its chain; the
    // editors of its fixed slots (equalizer, dynamics ...) come from editObjectSlot.
    PlayListEntry* object = nullptr;
    std::function<int32_t(int32_t kind)> editObjectSlot;
    // The master section (neither track nor object): the chain slot of the bus, the
    // editor context (4 the mixer's master, 6 the batch processing's) with the bus
    // index, and the limiter flavour the dialog shows (advanced dynamics when set).
    EffectSlotArray* chainSlot = nullptr;
    int32_t context = 0;
    int32_t index = -1;
    bool advancedLimiter = false;
    int32_t selected = -1;
    std::vector<EffectRoutingRow> rows;
};

// The seven effect ids of the FX inserts, in their fixed order.
extern const int32_t kFxInsertIds[7];
// The FX inserts shown expanded (one switch for the whole program run).
bool& FxInsertsExpanded();

// The rows of the track's order: the order up to the FX inserts, the insert rows
// while expanded, then the rest of the order. For the master: one row per shown
// effect of the master chain in chain order (members of a compound as rows of
// their own), the denoiser left out.
void FillEffectRoutingRows(EffectRouting& r);
// A row's text and state: 0 off, 1 on, 3 absent insert, 4 collapsed group, 5 fixed
// or expanded group.
int32_t EffectRoutingRowState(EffectRouting& r, int32_t row);
void EffectRoutingRowText(EffectRouting& r, int32_t row, char* out, int32_t size);
// The actions: 1 on/off, 2 edit, 4 remove, 5 exchange with the order row above.
// Action 5 gives 0 refused, 1 done, 2 done with the FX inserts row (or, on the
// master, a compound's member) involved.
int32_t RunEffectRoutingAction(EffectRouting& r, int32_t row, int32_t action);
// "Move up" / "Move down" of the selected row; the selection follows the row.
bool MoveEffectRoutingRow(EffectRouting& r, bool down);
// Whether "Remove" applies to a row (a present insert, or the distortion).
bool EffectRoutingCanRemove(EffectRouting& r, int32_t row);

// The dialog on a track: nothing for a track with further channels (its order is
// fixed). Cancel puts the track's order back; effect changes stay. 1 for OK.
int32_t EditTrackEffectOrder(ProjektInfo* pi, SampleInfo* track);
// The same on an object of the track ("FX / Routing ..." of the object editor):
// its order and its FX inserts; no input or output here.
int32_t EditObjectEffectOrder(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object,
                                std::function<int32_t(int32_t kind)> editSlot);

// The dialog on the master section of a bus (0: the master bus), its chain built
// first when it has none; in the batch processing's context with `batch`. OK writes
// the limiter flavour back into the project and, when it changed, switches off the
// limiter slot of the flavour used before. 1 for OK, 0 otherwise or without a chain
// slot.
int32_t EditMasterEffectOrder(ProjektInfo* pi, int32_t bus, bool batch);
// The project flag (second flags word) that makes the master's "Dyn./Limiter" slot
// use the advanced dynamics.
constexpr uint32_t kAdvancedLimiterProjectFlag = 0x40000000u;
