// "Effect Routing": the rows of a track's effect order and their actions, and the
// dialog that shows them.
#include "mixer/effects/EffectRouting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/render/ChannelEffects.h"
#include "engine/signal/EffectKinds.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/Lists.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/MixerHooks.h"
#include "mixer/strips/MixerMeters.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/MixerWindow.h"
#include "mixer/routing/TrackDeviceLists.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/res/Strings.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/controls/ListViewImages.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/ShellColours.h"

// Effect ids of the inserts shown under the FX group; their order here is the order of the rows,
// since FillEffectRoutingRows walks this table. Its length of 7 is also what MoveEffectRoutingRow
// steps over when the group is expanded.
const int32_t kFxInsertIds[7] = {201, 202, 234, 237, 235, 242, 241};

// Returns a reference so that the switch action can flip it in place. The value is one static for
// the program run, so the dialogs of different tracks and objects share it and a later dialog
// opens with the group as it was left.
bool& FxInsertsExpanded() {
    static bool expanded = false;
    return expanded;
}

namespace {
// The number 200 stands for two things: kRoutingFxInserts is compared with order bytes (kinds),
// kDenoiserId with effect ids. Keep the two number spaces apart when adding a test.
constexpr int32_t kRoutingFxInserts = 200, kRoutingDistortion = 69, kRoutingAuxSendPost = 73, kDenoiserId = 200, kMasterVolumeId = 304;

// Steps that can be moved but not switched: their rows report state 5 and action 1 leaves them
// alone. The post-fader send point, 73, lies in this range too.
bool FixedKind(int32_t kind) { return kind >= 71 && kind <= 75; }

// With `create` false this is the test for presence, null meaning that the insert does not exist.
// The object is asked first because an object's routing also carries a track, whose own effects
// must not be touched then.
CAudioEffect* InsertEffect(EffectRouting& r, int32_t id, bool create) {
    if (r.object) return GetObjectEffect(r.object, id, create);
    return GetTrackEffect(r.pi, r.track, id, create);
}

// Points into the live order of the object or track, 20 bytes ended by a 0, so writes through it
// change the project at once. Null for a master, whose order is that of the effects in its chain.
uint8_t* OrderOf(EffectRouting& r) {
    if (r.object) return r.object->ple_EffectOrder;
    return r.track ? r.track->si_MixChannel.mc_EffectOrder : nullptr;
}

// The on state of an order row's slot (positive: on).
int32_t SlotState(EffectRouting& r, int32_t kind) {
    // The code -2 is used for reading here; the switch action passes -1 and the remove action 128
    // to the same functions.
    if (r.object) return SwitchObjectEffectSlot(r.object, kind, -2);
    return GetEffectSlotState(r.pi, r.track, kind, -2, 0);
}

// The order row above `row` (across the insert rows); -1 none.
int32_t OrderRowAbove(const EffectRouting& r, int32_t row) {
    // Insert rows carry orderIndex -1 and are passed over. With the expanded group at row 1 and
    // its inserts at rows 2 to 8, the row above row 9 is row 1, not row 8.
    for (int32_t i = row - 1; i >= 0; --i)
        if (r.rows[static_cast<size_t>(i)].orderIndex >= 0) return i;
    return -1;
}

// EditMasterEffectOrder leaves track and object unset and gives a chain slot instead. Functions
// here that use the track must rule this case out first.
bool IsMasterRouting(const EffectRouting& r) { return !r.track && !r.object; }

// The 0-based number of the dialog's track; -1 none.
int32_t TrackIndexOf(const EffectRouting& r) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&r.pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == r.track) return i;
    return -1;
}

// The chain sits in slot 0. An absent array, an empty one or a first slot of another type gives
// null, which the row filling takes as "no rows" and the exchange as "nothing to do".
CAudioEffChain* MasterRoutingChain(const EffectRouting& r) {
    EffectSlotArray* s = r.chainSlot;
    return s && s->es_Slots && s->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
}

// Effects marked as inserted automatically get no row. The test covers null as well, so callers
// may pass a child straight from the chain.
bool MasterRoutingShown(CAudioEffect* e) { return e && !e->TestCapabilityFlags(kCapAutoInserted); }

// The kind a master row stands for: a master-section wrapper's slot kind, else the
// kind of its effect id.
int32_t MasterRoutingKind(CAudioEffect* e) {
    // The wrapper lookup gives 0 for an id that is no wrapper, and the kind then comes from the id
    // itself.
    const int32_t id = e->GetEffectId(0);
    const int32_t wrapped = GetMasterWrapperKind(id);
    return wrapped ? wrapped : GetEffectIdKind(id);
}

// The top-level effect of the master chain that holds `e` (the compound for one of
// its members).
CAudioEffect* MasterRoutingTop(CAudioEffChain* chain, CAudioEffect* e) {
    // Looks two levels deep, the chain's children and the members of a compound, just as
    // FillMasterRoutingRows lists them. If the rows ever show deeper nesting, this search has to
    // follow or the exchange will find no partner.
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        if (c == e) return c;
        if (c && c->GetKind() == kKindCompound) {
            auto* members = static_cast<CAudioEffChain*>(c);
            for (int32_t k = 0; k < members->GetChildCount(); ++k)
                if (members->GetChildAt(k) == e) return c;
        }
    }
    return nullptr;
}

// Flattens the chain into rows: a compound is replaced by its members and gets no row itself.
// Chain A, C{m1, m2}, B gives the rows A, m1, m2, B. These rows have orderIndex -1 like insert
// rows, so the effect pointer is what marks them as master rows.
void FillMasterRoutingRows(EffectRouting& r) {
    CAudioEffChain* chain = MasterRoutingChain(r);
    if (!chain) return;
    auto add = [&r](CAudioEffect* e) {
        // The row keeps a plain pointer to an effect the chain holds. It is good until the chain
        // changes, which is why the actions refill the rows at their end.
        if (MasterRoutingShown(e) && e->GetEffectId(0) != kDenoiserId)
            r.rows.push_back(EffectRoutingRow{MasterRoutingKind(e), e->GetEffectId(0), -1, e});
    };
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        // Testing the compound itself first means that a hidden compound hides its members too.
        if (!MasterRoutingShown(c)) continue;
        if (c->GetKind() == kKindCompound) {
            auto* members = static_cast<CAudioEffChain*>(c);
            for (int32_t k = 0; k < members->GetChildCount(); ++k) add(members->GetChildAt(k));
        } else {
            add(c);
        }
    }
}

// Gives the picture number for a master row. The volume stage takes 5, the picture of a fixed
// step; a wrapper is asked through its slot in the project, other effects directly, where on but
// bypassed counts as off.
int32_t MasterRoutingState(EffectRouting& r, CAudioEffect* e) {
    const int32_t id = e->GetEffectId(0);
    if (id == kMasterVolumeId) return 5;
    if (GetMasterWrapperKind(id)) return GetMasterEffectSlotState(r.pi, GetMasterWrapperKind(id), -2) > 0 ? 1 : 0;
    return e->IsOn() && !e->IsBypassed() ? 1 : 0;
}

// The actions on a master row: on/off, edit, and the exchange with the effect of
// the row above (a compound moves as a whole).
int32_t RunMasterRoutingAction(EffectRouting& r, int32_t row, int32_t action) {
    // A copy, because the refill at the end clears r.rows and a reference into it would dangle.
    const EffectRoutingRow x = r.rows[static_cast<size_t>(row)];
    CAudioEffect* e = x.effect;
    const int32_t wrapped = GetMasterWrapperKind(x.effectId);
    int32_t result = 0;
    switch (action) {
    case 1:
        if (wrapped) {
            // A wrapper is switched through its master slot, the same path by which
            // MasterRoutingState reads it, so that the row's picture agrees with the switch.
            GetMasterEffectSlotState(r.pi, wrapped, -1);
        } else if (e->IsOn()) {
            // Only IsOn is asked, so an effect that is on but bypassed goes off first; the next
            // switch brings it on and clears the bypass.
            e->SwitchOn(false, false, false);
        } else {
            e->SwitchOn(true, false, false);
            e->SetBypass(false, false, false);
        }
        result = 1;
        break;
    case 2: {
        // Shown on while it is edited.
        const bool wasOn = e->IsOn(), wasBypassed = e->IsBypassed();
        e->SwitchOn(true, false, false);
        e->SetBypass(false, false, false);
        if (wrapped) {
            EditMasterEffectSlot(r.pi, wrapped, 3);
        } else {
            e->SwitchOn(wasOn, false, false);
            e->SetBypass(wasBypassed, false, false);
            e->TestModified(true);
            EffectEditorContext context;
            context.code = r.context;
            context.index = r.index;
            context.project = r.pi;
            RunEffectDialog(e, r.chainSlot, true, context);
        }
        result = 1;
        break;
    }
    case 5: {
        // The top row has nothing above it. This and the other early return below skip the refill,
        // as nothing has changed.
        if (row <= 0) return 0;
        CAudioEffChain* chain = MasterRoutingChain(r);
        const EffectRoutingRow above = r.rows[static_cast<size_t>(row - 1)];
        // Rows may be members of a compound while the chain can exchange only its own children, so
        // both rows are resolved to their top-level effect first.
        CAudioEffect* a = chain ? MasterRoutingTop(chain, above.effect) : nullptr;
        CAudioEffect* b = chain ? MasterRoutingTop(chain, e) : nullptr;
        // Two members of one compound resolve to the same effect and cannot be exchanged. In A,
        // C{m1, m2}, B, moving m2 up ends here.
        if (!a || !b || a == b) return 0;
        chain->SwapEffects(a, b);
        // 2 reports that a compound moved, so rows shift by more than one place. In A, C{m1, m2},
        // B, moving B up swaps B with C and the rows become A, B, m1, m2: B goes from row 3 to row
        // 1.
        result = (a != above.effect || b != e) ? 2 : 1;
        break;
    }
    default:
        break;
    }
    // Rebuilds the rows from the chain, whose sequence the exchange may have changed.
    FillEffectRoutingRows(r);
    return result;
}

// For a track or object the rows with orderIndex below 0 are the inserts of the expanded group: 7
// for one group, 0 when it is collapsed.
int32_t InsertRowCount(const EffectRouting& r) {
    return static_cast<int32_t>(std::count_if(r.rows.begin(), r.rows.end(),
                                              [](const EffectRoutingRow& x) { return x.orderIndex < 0; }));
}
}  // namespace

// Rebuilds the rows from scratch, from the chain for a master or from the order bytes otherwise.
// The order 69, 200, 71, 0 gives three rows with the group collapsed and ten with it expanded: 69
// at row 0, 200 at row 1, the inserts at rows 2 to 8 and 71 at row 9. Call it after any change to
// the order or chain; r.selected is not adjusted here.
void FillEffectRoutingRows(EffectRouting& r) {
    r.rows.clear();
    if (IsMasterRouting(r)) {
        FillMasterRoutingRows(r);
        return;
    }
    const uint8_t* order = OrderOf(r);
    if (!order) return;
    // Ends at the first 0 byte or after 20 entries, so a completely filled order needs no end mark
    // to be read.
    for (int32_t i = 0; i < 20 && order[i]; ++i) {
        // The row remembers the place of its byte in the order, because row number and byte index
        // part as soon as insert rows come between.
        r.rows.push_back(EffectRoutingRow{order[i], 0, i});
        if (order[i] == kRoutingFxInserts && FxInsertsExpanded())
            for (int32_t id : kFxInsertIds) r.rows.push_back(EffectRoutingRow{0, id, -1});
    }
}

// The result is used directly as the picture index in the dialog's list. An unknown row gives 0.
int32_t EffectRoutingRowState(EffectRouting& r, int32_t row) {
    if (row < 0 || row >= static_cast<int32_t>(r.rows.size())) return 0;
    const EffectRoutingRow& x = r.rows[static_cast<size_t>(row)];
    // Must come before the orderIndex test: master rows have orderIndex -1 as well and would
    // otherwise be looked up as inserts of a track.
    if (x.effect) return MasterRoutingState(r, x.effect);
    if (x.orderIndex < 0) {
        // Looked up without creating, so that drawing the list never adds an effect.
        CAudioEffect* e = InsertEffect(r, x.effectId, false);
        if (!e) return 3;
        return e->IsOn() && !e->IsBypassed() ? 1 : 0;
    }
    // The group has no on state of its own; 5 and 4 show whether it is expanded or collapsed.
    if (x.kind == kRoutingFxInserts) return FxInsertsExpanded() ? 5 : 4;
    if (FixedKind(x.kind)) return 5;
    return SlotState(r, x.kind) > 0 ? 1 : 0;
}

// Writes at most `size` bytes including the terminator and cuts longer names. A row out of range
// gives an empty text, provided there is room for it.
void EffectRoutingRowText(EffectRouting& r, int32_t row, char* out, int32_t size) {
    if (row < 0 || row >= static_cast<int32_t>(r.rows.size())) {
        if (size > 0) out[0] = 0;
        return;
    }
    // The state is the row's picture; the text is the name alone.
    const EffectRoutingRow& x = r.rows[static_cast<size_t>(row)];
    // As in EffectRoutingRowState, the effect pointer is tested before orderIndex to tell master
    // rows from inserts. The four blanks of an insert's name set it under its group.
    if (x.effect)
        std::snprintf(out, static_cast<size_t>(size), "%s", x.effect->GetName());
    else if (x.orderIndex < 0)
        std::snprintf(out, static_cast<size_t>(size), "    %s", GetEffectIdName(x.effectId));
    else
        std::snprintf(out, static_cast<size_t>(size), "%s", GetEffectKindLabel(x.kind, false));
}

// Mirrors what action 4 does in RunEffectRoutingAction: an insert can go if it exists, of the
// order steps just the distortion, and nothing of a master. Keep the two in step, since the Remove
// button is enabled by this answer.
bool EffectRoutingCanRemove(EffectRouting& r, int32_t row) {
    if (row < 0 || row >= static_cast<int32_t>(r.rows.size())) return false;
    const EffectRoutingRow& x = r.rows[static_cast<size_t>(row)];
    if (x.effect) return false;
    if (x.orderIndex < 0) return InsertEffect(r, x.effectId, false) != nullptr;
    return x.kind == kRoutingDistortion;
}

// Actions are 1 switch, 2 edit, 4 remove and 5 exchange with the order row above. 0 means nothing
// was done and 1 that it was; after action 5, 2 means that the FX group or a compound was involved
// and row numbers may have shifted by more than one. Editing an order step returns what its editor
// returned.
int32_t RunEffectRoutingAction(EffectRouting& r, int32_t row, int32_t action) {
    if (row < 0 || row >= static_cast<int32_t>(r.rows.size())) return 0;
    // A master's rows have their own set of actions, without remove.
    if (IsMasterRouting(r)) return r.rows[static_cast<size_t>(row)].effect ? RunMasterRoutingAction(r, row, action) : 0;
    // Copied for the same reason as in the master actions: the refill clears the vector.
    const EffectRoutingRow x = r.rows[static_cast<size_t>(row)];
    int32_t result = 0;
    if (x.orderIndex < 0) {
        // An FX insert: made when it is switched or edited and absent; a switch
        // that makes it leaves it off.
        const bool absent = InsertEffect(r, x.effectId, false) == nullptr;
        // Created for switching and editing only. `absent` has to be read before this call, since
        // afterwards the effect exists. Switching an absent insert thus takes its picture from 3
        // to 0, and a second switch from 0 to 1.
        CAudioEffect* e = InsertEffect(r, x.effectId, action == 1 || action == 2);
        // Reached when the insert is absent and the action does not create it, or when it could
        // not be made.
        if (!e) {
            FillEffectRoutingRows(r);
            return 0;
        }
        if (action == 1) {
            // On (bypassed or not) goes off; off comes on and unbypassed.
            if (absent || e->IsOn()) {
                e->SwitchOn(false, false, false);
            } else {
                e->SwitchOn(true, false, false);
                e->SetBypass(false, false, false);
            }
            result = 1;
        } else if (action == 2) {
            // The editor works on a live copy of an object's effect, on a track's
            // effect itself, in the context of the dialog's owner.
            EffectEditorContext context;
            // The codes match the captions that OnInitDialog sets: 2 with index -1 for an object,
            // 3 with the track's number for a track.
            context.code = r.object ? 2 : 3;
            context.index = r.object ? -1 : TrackIndexOf(r);
            context.project = r.pi;
            e->TestModified(true);
            // The third argument is true for an object and asks for the live copy; the slots are
            // passed along for that case and are null for a track.
            RunEffectDialog(e, r.object ? GetObjectEffectSlots(r.object, false) : nullptr, r.object != nullptr, context);
            result = 1;
        } else if (action == 4 && r.object) {
            // Fetched without creating. The effect is taken out of the chain in slot 0, where the
            // object's inserts are kept.
            EffectSlotArray* s = GetObjectEffectSlots(r.object, false);
            auto* chain = s && s->es_Slots && s->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
            // An emptied chain is freed when the dialog ends (Cancel may still want it).
            RemoveEffectFromChain(chain, e);
            result = 1;
        } else if (action == 4) {
            // A track's insert is removed by its id, and unlike an object's chain it has no backup
            // for Cancel to return to.
            RemoveTrackEffect(r.track, x.effectId);
            result = 1;
        }
        FillEffectRoutingRows(r);
        return result;
    }
    // Not null here: a row with an orderIndex of 0 or more can only come from an order that
    // OrderOf returned.
    uint8_t* order = OrderOf(r);
    switch (action) {
    case 1:
        // For the group, switching means expanding or collapsing; no effect changes. A fixed kind
        // falls through the tests below untouched, though the result is still 1.
        if (x.kind == kRoutingFxInserts) FxInsertsExpanded() = !FxInsertsExpanded();
        else if (!FixedKind(x.kind) && r.object) SwitchObjectEffectSlot(r.object, x.kind, -1);
        else if (!FixedKind(x.kind)) GetEffectSlotState(r.pi, r.track, x.kind, -1, 0);
        result = 1;
        break;
    case 2:
        // An object's slots are edited by the function the caller of EditObjectEffectOrder
        // supplied; without one the action does nothing.
        if (r.object) result = r.editObjectSlot ? r.editObjectSlot(x.kind) : 0;
        else result = EditTrackEffectSlot(r.pi, r.track, x.kind, 1, 0);
        break;
    case 4:
        if (x.kind == kRoutingDistortion) {
            // Code 128 goes to the slot for removal. The order bytes are not written here, so this
            // step keeps its place in the order.
            if (r.object) SwitchObjectEffectSlot(r.object, x.kind, 128);
            else GetEffectSlotState(r.pi, r.track, x.kind, 128, 0);
            result = 1;
        }
        break;
    case 5: {
        // The partner is the nearest row with an order byte, so a step below the expanded group
        // exchanges with the group and not with its last insert.
        const int32_t above = OrderRowAbove(r, row);
        if (above < 0) return 0;
        const int32_t a = r.rows[static_cast<size_t>(above)].orderIndex;
        // An object's post-fader send point stays where it is.
        if (r.object && (order[a] == kRoutingAuxSendPost || order[x.orderIndex] == kRoutingAuxSendPost)) return 0;
        // Swaps the two bytes in the live order. With 69, 200, 71 expanded, action 5 on row 9
        // finds the group at row 1, so a is 1 and x.orderIndex is 2; the order becomes 69, 71,
        // 200.
        std::swap(order[a], order[x.orderIndex]);
        // When the group takes part, its insert rows move with it, and 2 tells
        // MoveEffectRoutingRow to search for the row's new place.
        result = (order[a] == kRoutingFxInserts || order[x.orderIndex] == kRoutingFxInserts) ? 2 : 1;
        break;
    }
    default:
        break;
    }
    FillEffectRoutingRows(r);
    return result;
}

// Moves the selected row by one step of the order. There is just one exchange action, with the row
// above, so moving down means running it on the row below. False leaves r.selected as it was.
bool MoveEffectRoutingRow(EffectRouting& r, bool down) {
    const int32_t row = r.selected;
    if (row < 0 || row >= static_cast<int32_t>(r.rows.size())) return false;
    // Kept by value, since the action rebuilds the rows and the moved one must be recognised
    // afterwards.
    const EffectRoutingRow moved = r.rows[static_cast<size_t>(row)];
    int32_t target = row;
    if (down) {
        target = row + 1;
        // Steps over the group's own inserts to reach the next order step. With the group at row 1
        // of ten rows the target is 1 + 1 + 7 = 9; row 2 would be one of its inserts, on which
        // action 5 does nothing.
        if (moved.kind == kRoutingFxInserts && FxInsertsExpanded()) target += InsertRowCount(r);
        if (target >= static_cast<int32_t>(r.rows.size())) return false;
    } else if (row <= 0) {
        return false;
    }
    const int32_t result = RunEffectRoutingAction(r, target, 5);
    if (!result) return false;
    // Right for a plain exchange of neighbours; the searches below correct it where a group or
    // compound moved. In the ten-row example it is 9 at first, and the search by kind then sets it
    // to 2, the group's new row.
    r.selected = down ? target : row - 1;
    if (moved.effect) {
        // A master row is found again by its effect.
        for (int32_t i = 0; i < static_cast<int32_t>(r.rows.size()); ++i)
            if (r.rows[static_cast<size_t>(i)].effect == moved.effect) r.selected = i;
    } else if (result == 2 || moved.orderIndex < 0) {
        // The refill follows the moved row by its kind.
        for (int32_t i = 0; i < static_cast<int32_t>(r.rows.size()); ++i)
            if (r.rows[static_cast<size_t>(i)].kind == moved.kind && moved.kind) r.selected = i;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

namespace pw = plat::win;

// Control ids of dialog template 2149. The lists in OnInitDialog and ColourControls repeat some of
// them as bare numbers (517 is kRouteCopySettings), so a changed id has to be changed there as
// well.
constexpr int kRouteList = 1007, kRouteOnOff = 514, kRouteEdit = 858, kRouteRemove = 863, kRouteUp = 857,
              kRouteDown = 117, kRouteReset = 861, kRouteAllTracks = 862, kRouteCopyOrder = 515,
              kRoutePasteOrder = 516, kRouteCopySettings = 517, kRoutePasteSettings = 518,
              kRouteSettingsAllTracks = 864, kRouteResetSettings = 865, kRouteInput = 860, kRouteOutput = 859, kRouteAllInputs = 463,
              kRouteAllOutputs = 462, kRoutePlay = 189, kRoutePresets = 572, kRouteLimiter = 767, kRouteSave = 191,
              kRouteLoad = 190;
// Plug-in commands occupy 34600 to 35399, with the DirectX plug-ins counted from 34602: command
// 34605 is plug-in number 3. The two commands below that give a negative number and insert
// nothing.
constexpr int kFirstPluginCommand = 34600, kFirstDxPluginCommand = 34602, kLastPluginCommand = 35399;
// Flag bits for reading an order file. Names from the preset list need both, because they are
// looked up in the preset folder with the extension added; the path built after the file dialog is
// complete and is read with 0.
constexpr int32_t kMasterOrderInPresetFolder = 1, kMasterOrderAddExtension = 2;

// The effect order clipboard of the program run (first byte 0: empty).
uint8_t g_OrderClipboard[20] = {};

// Modal dialog over an EffectRouting that the caller owns. Buttons and list notifications lead to
// Act, which takes the list's selection, runs the action on the live data and rebuilds the list
// through Refill. The same class serves track, object and master; OnInitDialog hides or disables
// what does not apply, and the handlers check the case again.
class EffectRoutingDialog : public pw::DialogWindow {
public:
    EffectRoutingDialog(EffectRouting& r, pw::HWND owner) : DialogWindow(2149, owner), r_(r) {}

protected:
    bool OnInitDialog() override {
        const bool master = IsMasterRouting(r_);
        // A master passes the context and bus number its caller set; the fixed codes 2 and 3 are
        // those the effect editors get for objects and tracks.
        if (master) SetEffectDialogCaption(Handle(), r_.context, r_.index);
        else if (r_.object) SetEffectDialogCaption(Handle(), 2, -1);
        else SetEffectDialogCaption(Handle(), 3, TrackIndexOf(r_));
        for (int id : {866, 513}) pw::ShowWindow(Item(id), pw::SW_HIDE);
        ColourControls();
        // The limiter flavour belongs to the mixer's master only.
        pw::ShowWindow(Item(kRouteLimiter), master && r_.context == 4 ? pw::SW_SHOW : pw::SW_HIDE);
        pw::CheckDlgButton(Handle(), kRouteLimiter, r_.advancedLimiter ? 1 : 0);
        if (master) {
            // The master has no input, no effect settings of a track and no
            // order to copy to tracks.
            for (int id : {kRouteCopyOrder, kRoutePasteOrder, kRouteAllOutputs, kRouteAllInputs, kRouteAllTracks, 1137,
                           1210, 517, 518, 865, 864})
                pw::ShowWindow(Item(id), pw::SW_HIDE);
            pw::EnableWindow(Item(kRouteInput), false);
            pw::EnableWindow(Item(194), false);
        } else {
            // Delete has no action; an object's effect settings are not copied here.
            pw::EnableWindow(Item(194), false);
            const MixerHooks& mh = GetMixerHooks();
            if (r_.object) {
                // The order clipboard, the input and output for every track and the
                // settings for every track are a track's; so is the settings' Reset.
                for (int id : {kRouteCopyOrder, kRoutePasteOrder, kRouteAllOutputs, kRouteAllInputs, kRouteAllTracks,
                               kRouteSettingsAllTracks})
                    pw::ShowWindow(Item(id), pw::SW_HIDE);
                // Disabled here although the handler also ignores the command for objects, so that
                // the button shows it.
                pw::EnableWindow(Item(kRouteResetSettings), false);
                // Asked with a null target: the answer alone decides whether Paste is enabled.
                pw::EnableWindow(Item(kRoutePasteSettings),
                                 mh.pasteObjectEffectSettings && mh.pasteObjectEffectSettings(r_.pi, nullptr));
            } else {
                pw::EnableWindow(Item(kRoutePasteSettings),
                                 mh.pasteTrackEffectSettings && mh.pasteTrackEffectSettings(r_.pi, nullptr));
            }
            // A first byte of 0 marks an empty clipboard, so this follows what was copied earlier
            // in the program run.
            pw::EnableWindow(Item(kRoutePasteOrder), g_OrderClipboard[0] != 0);
        }
        // The lists are separate by file type: eo1 for a track's order, eo2 for a master's, eo3
        // for an object's, matching the extensions used for saving.
        if (GetMixerHooks().fillPresetCombo)
            GetMixerHooks().fillPresetCombo(Handle(), kRoutePresets, master ? "eo2" : r_.object ? "eo3" : "eo1");
        if (r_.object) {
            // An object has no input or output of its own.
            for (int id : {kRouteInput, kRouteOutput}) pw::EnableWindow(Item(id), false);
        } else if (master) {
            FillMasterOutputs();
        } else {
            FillDevices();
        }
        // The row states' pictures: 0 off, 1 on, 3 absent insert, 4 collapsed group,
        // 5 fixed step or expanded group (2 and 6 unused).
        for (int id : {388, 389, 515, 516, 517, 518, 519}) images_.images.push_back(plat::res::LoadResBitmap(id));
        // The list gets the address of images_, which therefore is a member and not a local. The
        // pictures' order in it is the numbering of EffectRoutingRowState.
        pw::SendMessage(Item(kRouteList), pw::LVM_SETIMAGELIST, 0, reinterpret_cast<pw::LPARAM>(&images_));
        pw::LVCOLUMN col;
        col.cx = 200;
        pw::SendMessage(Item(kRouteList), pw::LVM_INSERTCOLUMN, 0, reinterpret_cast<pw::LPARAM>(&col));
        pw::SendMessage(Item(kRouteList), pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_FULLROWSELECT,
                        pw::LVS_EX_FULLROWSELECT);
        // Comes last: the rows need the picture list and the column set up above.
        Refill();
        return true;
    }

    bool OnCommand(int id, int code, pw::HWND) override {
        // The list is being rebuilt; commands arriving now do not come from the user and could act
        // on half-filled rows.
        if (filling_) return false;
        switch (id) {
        case kRouteOnOff: Act(1); return true;
        case kRouteEdit: Act(2); return true;
        case kRouteRemove: Act(4); return true;
        case kRouteUp:
        case kRouteDown:
            // MoveEffectRoutingRow works on r_.selected, so the list's current selection is taken
            // over first.
            Selected();
            if (MoveEffectRoutingRow(r_, id == kRouteDown)) Refill();
            return true;
        case kRouteReset:
            if (IsMasterRouting(r_)) {
                // Zeroed before the copy, so that a default order shorter than 20 bytes is ended
                // by 0. The default must not be longer than this array.
                uint8_t list[20] = {};
                std::memcpy(list, kMasterEffectOrder, sizeof kMasterEffectOrder);
                if (GetMixerHooks().applyMasterEffectOrder) GetMixerHooks().applyMasterEffectOrder(r_.pi, list);
                Refill();
                return true;
            }
            // Clears the old order first; otherwise bytes behind a shorter default would stay and
            // show as extra steps.
            std::memset(OrderOf(r_), 0, 20);
            if (r_.object) std::memcpy(OrderOf(r_), kObjectEffectOrder, sizeof kObjectEffectOrder);
            else std::memcpy(OrderOf(r_), kNewTrackEffectOrder, sizeof kNewTrackEffectOrder);
            FillEffectRoutingRows(r_);
            Refill();
            return true;
        case kRouteLimiter:
            // Kept in the routing state until the dialog closes; EditMasterEffectOrder writes it
            // to the project on OK.
            r_.advancedLimiter = pw::IsDlgButtonChecked(Handle(), kRouteLimiter) != 0;
            return true;
        case kRoutePresets:
            if (code == pw::CBN_SELCHANGE) {
                char name[260] = {};
                const auto i = pw::SendDlgItemMessage(Handle(), kRoutePresets, pw::CB_GETCURSEL, 0, 0);
                // No entry is selected, so there is no name to read.
                if (i < 0) return true;
                pw::SendDlgItemMessage(Handle(), kRoutePresets, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i),
                                       reinterpret_cast<pw::LPARAM>(name));
                // The list holds bare names, hence both flags.
                if (IsMasterRouting(r_)) LoadMasterOrder(name, kMasterOrderInPresetFolder | kMasterOrderAddExtension);
                else LoadOrder(name, kMasterOrderInPresetFolder | kMasterOrderAddExtension);
            }
            return true;
        case kRouteSave:
        case kRouteLoad:
            if (IsMasterRouting(r_)) SaveOrLoadMasterOrder(id == kRouteSave);
            else SaveOrLoadOrder(id == kRouteSave);
            return true;
        case kRouteCopySettings: {
            if (IsMasterRouting(r_)) return true;
            const MixerHooks& mh = GetMixerHooks();
            if (r_.object && mh.copyObjectEffectSettings) mh.copyObjectEffectSettings(r_.pi, r_.object);
            else if (!r_.object && mh.copyTrackEffectSettings) mh.copyTrackEffectSettings(r_.pi, r_.track);
            else return true;
            // There is something to paste now. The early returns above leave the button alone when
            // nothing was copied.
            pw::EnableWindow(Item(kRoutePasteSettings), true);
            return true;
        }
        case kRoutePasteSettings: {
            if (IsMasterRouting(r_)) return true;
            const MixerHooks& mh = GetMixerHooks();
            const int pasted = r_.object ? (mh.pasteObjectEffectSettings ? mh.pasteObjectEffectSettings(r_.pi, r_.object) : 0)
                                         : (mh.pasteTrackEffectSettings ? mh.pasteTrackEffectSettings(r_.pi, r_.track) : 0);
            // A paste that did nothing leaves the list and its selection as they are.
            if (pasted) {
                FillEffectRoutingRows(r_);
                Refill();
            }
            return true;
        }
        case kRouteResetSettings:
            // Handlers repeat the test for object and master because the code below uses r_.track,
            // which is null for a master.
            if (r_.object || IsMasterRouting(r_) || !GetMixerHooks().resetTrackEffectSettings) return true;
            GetMixerHooks().resetTrackEffectSettings(r_.pi, r_.track);
            Refill();
            return true;
        case kRouteSettingsAllTracks:
            if (r_.object || IsMasterRouting(r_) || !GetMixerHooks().effectSettingsToAllTracks) return true;
            GetMixerHooks().effectSettingsToAllTracks(r_.pi, r_.track);
            return true;
        case kRouteAllTracks:
            if (r_.object || IsMasterRouting(r_)) return true;
            // Every other track, also one with further output channels (whose own
            // order the engine then does not use).
            for (SampleInfo* t = HeadOf<SampleInfo>(&r_.pi->pi_TrackList); t; t = NextOf(t))
                if (t != r_.track)
                    std::memcpy(t->si_MixChannel.mc_EffectOrder, r_.track->si_MixChannel.mc_EffectOrder, 20);
            return true;
        case kRouteCopyOrder:
            if (IsMasterRouting(r_)) return true;
            // All 20 bytes are taken, end mark included. An empty order leaves the first byte 0,
            // and Paste is then disabled.
            std::memcpy(g_OrderClipboard, OrderOf(r_), 20);
            pw::EnableWindow(Item(kRoutePasteOrder), g_OrderClipboard[0] != 0);
            return true;
        case kRoutePasteOrder:
            if (!g_OrderClipboard[0] || IsMasterRouting(r_)) return true;
            std::memcpy(OrderOf(r_), g_OrderClipboard, 20);
            // Forces the end mark, so a pasted order has at most 19 steps.
            OrderOf(r_)[19] = 0;
            FillEffectRoutingRows(r_);
            Refill();
            return true;
        case kRouteInput:
            if (r_.object || IsMasterRouting(r_)) return true;
            // The list's entry number is the device number, because FillDevices adds the devices
            // in that order without anything before them.
            if (code == pw::CBN_SELCHANGE) r_.track->si_InputDevice = ComboIndex(kRouteInput);
            return true;
        case kRouteAllInputs:
            if (r_.object || IsMasterRouting(r_)) return true;
            for (SampleInfo* t = HeadOf<SampleInfo>(&r_.pi->pi_TrackList); t; t = NextOf(t))
                t->si_InputDevice = r_.track->si_InputDevice;
            return true;
        case kRouteOutput:
            if (r_.object) return true;
            if (IsMasterRouting(r_)) {
                if (code == pw::CBN_SELCHANGE) SetMasterOutput(ComboIndex(kRouteOutput));
                return true;
            }
            // No selection gives -1, which would otherwise pass as a device number.
            if (code == pw::CBN_SELCHANGE && ComboIndex(kRouteOutput) >= 0) {
                // Entries below the number of output devices are devices, the rest submix buses.
                // With 3 devices, entry 4 is bus number 1, the second submix bus after this track.
                const int32_t entry = ComboIndex(kRouteOutput), devices = GetNumOutputDevices();
                if (entry < devices) {
                    r_.track->si_OutputDevice = entry;
                    // The flag decides whether device or bus counts; the bus number in
                    // si_OutputTarget is left standing.
                    r_.track->si_BusFlags &= ~ROUTE_TO_BUS;
                    pw::EnableWindow(Item(kRouteAllOutputs), true);
                } else if (const int32_t bus = SubmixTarget(entry - devices); bus >= 0) {
                    // A later entry: the submix bus of that number among the tracks after this one.
                    r_.track->si_OutputTarget = bus;
                    r_.track->si_BusFlags |= ROUTE_TO_BUS;
                    // "Output for all tracks" hands on a device, so it is disabled while the track
                    // goes to a bus; its handler refuses that case as well.
                    pw::EnableWindow(Item(kRouteAllOutputs), false);
                }
                UpdateStripOutputLabels(r_.pi, r_.track);
            }
            return true;
        case kRouteAllOutputs:
            if (r_.object || IsMasterRouting(r_)) return true;
            // A bus target fits this track's place in the list and is not handed to others.
            if (r_.track->si_BusFlags & ROUTE_TO_BUS) return true;
            // The master follows when it plays on a device.
            if (BusRecord* bus = r_.pi->pi_MasterBus; bus && bus->bus_Output >= 0) {
                bus->bus_Output = r_.track->si_OutputDevice;
                UpdateStripOutputLabels(r_.pi, nullptr);
            }
            for (SampleInfo* t = HeadOf<SampleInfo>(&r_.pi->pi_TrackList); t; t = NextOf(t)) {
                t->si_OutputDevice = r_.track->si_OutputDevice;
                // Tracks that went to a submix bus are taken off it too, or the device just set
                // would not count.
                t->si_BusFlags &= ~ROUTE_TO_BUS;
                UpdateStripOutputLabels(r_.pi, t);
            }
            return true;
        case kRoutePlay:
            // One button for both directions; playback starts only if preloading succeeded.
            if (PlaybackActive) StopPlay(0);
            else if (PreLoadPlay(r_.pi, 1.0, 0)) StartPlay(r_.pi, 0);
            return true;
        default:
            // A plug-in insert command: DirectX plug-in (command - first insert) into
            // the track's pre-fader chain.
            if (id >= kFirstPluginCommand && id <= kLastPluginCommand && r_.track && !r_.object) {
                const int32_t number = id - kFirstDxPluginCommand;
                const MixerHooks& mh = GetMixerHooks();
                // The plug-in goes in through the hook, if the program has set one; the refill
                // follows either way.
                if (number >= 0 && mh.insertTrackDxPlugin) mh.insertTrackDxPlugin(r_.pi, r_.track, number);
                Refill();
                return true;
            }
            return false;
        }
    }

    // Handles the notifications of the effect list. `filling_` holds back those that Refill itself
    // sets off by deleting, adding and selecting rows.
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM l, bool* handled) override {
        if (msg != pw::WM_NOTIFY || filling_) return 0;
        const auto* hdr = reinterpret_cast<const pw::NMHDR*>(l);
        // The common header is checked for the sender before the pointer is read as one of the
        // larger structures that belong to the codes below.
        if (!hdr || hdr->idFrom != static_cast<uintptr_t>(kRouteList)) return 0;
        if (hdr->code == pw::LVN_KEYDOWN) {
            // Delete removes, E edits, M switches the selected row.
            const auto* kd = reinterpret_cast<const pw::NMLVKEYDOWN*>(l);
            // These are virtual key codes, equal to the capital letters, so E and M work with or
            // without Shift.
            const int32_t action = kd->wVKey == pw::VK_DELETE ? 4 : kd->wVKey == 'E' ? 2 : kd->wVKey == 'M' ? 1 : 0;
            if (action) {
                Act(action);
                *handled = true;
                return 1;
            }
            return 0;
        }
        const auto* nm = reinterpret_cast<const pw::NMLISTVIEW*>(l);
        if (hdr->code == pw::NM_CLICK || hdr->code == pw::NM_RCLICK || hdr->code == pw::NM_DBLCLK) {
            // A click below the last row has no item and must not run an action.
            if (nm->iItem < 0) return 0;
            r_.selected = nm->iItem;
            // The state mark at the row's left edge switches; elsewhere a double or
            // right click edits.
            const bool onMark = nm->ptAction.x < 20;
            // With the mark 20 pixels wide, a click at x = 12 switches and one at x = 60 just
            // selects, which leaves the Remove button to be updated. A right click edits in both
            // places.
            if (hdr->code == pw::NM_CLICK && onMark) Act(1);
            else if (hdr->code == pw::NM_DBLCLK) Act(onMark ? 1 : 2);
            else if (hdr->code == pw::NM_RCLICK) Act(2);
            else ShowRemove();
            *handled = true;
        }
        return 0;
    }

private:
    // Gives -1 when nothing is selected; the output handlers test for that.
    int32_t ComboIndex(int id) {
        return static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), id, pw::CB_GETCURSEL, 0, 0));
    }
    void FillDevices() {
        char name[300];
        for (int i = 0; i < GetNumRecordDevicesForRouting(); ++i) {
            GetAudioInDeviceName(i, name, sizeof name, 0);
            pw::SendDlgItemMessage(Handle(), kRouteInput, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name));
        }
        // Works because entry number and device number are the same in this list.
        pw::SendDlgItemMessage(Handle(), kRouteInput, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(r_.track->si_InputDevice), 0);
        // The output devices, then the submix buses after the track, as the track's
        // properties list them.
        FillTrackOutputCombo(Handle(), kRouteOutput, r_.pi, r_.track);
        const bool routed = (r_.track->si_BusFlags & ROUTE_TO_BUS) != 0;
        // Same rule as when the output is changed: only a device can be handed to the other
        // tracks.
        pw::EnableWindow(Item(kRouteAllOutputs), !routed);
    }
    // The index of the n-th submix bus after the dialog's track; -1 none.
    int32_t SubmixTarget(int32_t n) const {
        // Counts buses behind the dialog's track only, as the output list shows them. With the
        // track at index 1 and buses at 0, 2 and 4, n = 0 gives 2 and n = 1 gives 4. The result is
        // an index among all tracks, which is what si_OutputTarget takes.
        int32_t i = 0, seen = 0;
        bool after = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&r_.pi->pi_TrackList); t; t = NextOf(t), ++i) {
            // Tested before `after` is set, so the track itself is not counted. `seen` rises only
            // for a bus, since the conditions before it stop the evaluation.
            if (after && (t->si_BusFlags & ROUTE_BUS) && seen++ == n) return i;
            if (t == r_.track) after = true;
        }
        return -1;
    }
    static int GetNumRecordDevicesForRouting();
    // The master's output: "inactive", then every output device.
    void FillMasterOutputs() {
        // This first entry moves the devices up by one: device d stands at entry d + 1.
        // SetMasterOutput undoes the shift.
        pw::SendDlgItemMessage(Handle(), kRouteOutput, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("inactive"));
        char name[160];
        for (int i = 0; i < GetNumOutputDevices(); ++i) {
            GetAudioOutDeviceName(i, name, sizeof name, 0);
            pw::SendDlgItemMessage(Handle(), kRouteOutput, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name));
        }
        BusRecord* bus = r_.pi->pi_MasterBus;
        // A project without a master bus is shown like an inactive master; any negative output
        // selects entry 0.
        const int32_t output = bus ? bus->bus_Output : -2;
        pw::SendDlgItemMessage(Handle(), kRouteOutput, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(output < 0 ? 0 : output + 1),
                               0);
    }
    // Entry 0 makes the master inactive; a device entry either moves the program's
    // playback device (the master had one) or gives the inactive master that device.
    void SetMasterOutput(int32_t entry) {
        BusRecord* bus = r_.pi->pi_MasterBus;
        if (!bus || entry < 0) return;
        // The same mapping as in FillMasterOutputs: output 2 is entry 3, a negative one entry 0.
        // Picking the entry already shown changes nothing.
        const int32_t current = bus->bus_Output < 0 ? 0 : bus->bus_Output + 1;
        if (entry == current) return;
        if (entry == 0) {
            bus->bus_Output = -2;
        } else if (bus->bus_Output >= 0) {
            // bus_Output is not written here; the change goes through the program's playback
            // device.
            SetPlaybackDevice(entry - 1, nullptr, nullptr);
        } else {
            // Bus and engine settings get the same device, so that both agree once the master is
            // active again.
            bus->bus_Output = entry - 1;
            GetEngineSettings().PlayDevice = entry - 1;
            ResetAllMeters(r_.pi, 1);
        }
        UpdateMasterSection(r_.pi);
    }
    void LoadMasterOrder(const std::string& name, int32_t flags) {
        const MixerHooks& h = GetMixerHooks();
        uint8_t list[20] = {};
        // The order is applied only after the file was read, so a failed read leaves the chain
        // alone.
        if (h.readMasterEffectOrderFile && h.readMasterEffectOrderFile(name, flags, list) && h.applyMasterEffectOrder)
            h.applyMasterEffectOrder(r_.pi, list);
        Refill();
    }
    // A track's (.eo1) or an object's (.eo3) order file read into the order.
    void LoadOrder(const std::string& name, int32_t flags) {
        // The reader gets the track and object and writes into their order itself; the rows are
        // rebuilt only if it succeeded, while the list is redrawn in both cases.
        const MixerHooks& h = GetMixerHooks();
        if (h.readEffectOrderFile && h.readEffectOrderFile(r_.track, r_.object, name, flags)) FillEffectRoutingRows(r_);
        Refill();
    }
    // "Save" / "Load" of a track's or an object's order file in the preset folder;
    // the chosen name always gets the extension of its form.
    void SaveOrLoadOrder(bool save) {
        const MixerHooks& h = GetMixerHooks();
        const std::string ext = r_.object ? ".eo3" : ".eo1";
        std::string folder = h.presetFolder ? h.presetFolder() : std::string(), name = "*" + ext;
        // String numbers of the title, by object or track and by save or load.
        const int title = r_.object ? (save ? 20026 : 20024) : (save ? 20019 : 20017);
        if (!SelectFileRequester(title, &folder, &name, r_.object ? 20025 : 20018)) return;
        std::string path = folder + name;
        // The comparison ignores case, so "Mix.EO1" stays as it is. "Mix.v2" becomes "Mix.eo1",
        // and "Mix" gets the extension appended.
        if (path.size() < 4 || !plat::os::EqualsNoCase(path.substr(path.size() - 4), ext)) {
            const size_t dot = path.find_last_of('.'), slash = path.find_last_of("\\/");
            // A dot counts as the start of an extension only behind the last separator; otherwise
            // a folder name with a dot would be cut.
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
            path += ext;
        }
        if (!save) {
            LoadOrder(path, 0);
            return;
        }
        if (h.writeEffectOrderFile) h.writeEffectOrderFile(r_.track, r_.object, path);
        // Emptied and filled again so that the file just saved appears among the presets;
        // `ext.c_str() + 1` leaves out the dot.
        pw::SendDlgItemMessage(Handle(), kRoutePresets, pw::CB_RESETCONTENT, 0, 0);
        if (h.fillPresetCombo) h.fillPresetCombo(Handle(), kRoutePresets, ext.c_str() + 1);
    }
    // "Save" / "Load" of a master order file through the program's file dialog in
    // the preset folder; the chosen name always gets the ".eo2" extension.
    void SaveOrLoadMasterOrder(bool save) {
        // Same course as SaveOrLoadOrder, with the master's extension, strings and hooks.
        const MixerHooks& h = GetMixerHooks();
        std::string folder = h.presetFolder ? h.presetFolder() : std::string(), name = "*.eo2";
        if (!SelectFileRequester(save ? 20022 : 20020, &folder, &name, 20021)) return;
        std::string path = folder + name;
        if (path.size() < 4 || !plat::os::EqualsNoCase(path.substr(path.size() - 4), ".eo2")) {
            const size_t dot = path.find_last_of('.'), slash = path.find_last_of("\\/");
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
            path += ".eo2";
        }
        if (!save) {
            LoadMasterOrder(path, 0);
            return;
        }
        if (h.writeMasterEffectOrderFile) h.writeMasterEffectOrderFile(r_.pi, path);
        pw::SendDlgItemMessage(Handle(), kRoutePresets, pw::CB_RESETCONTENT, 0, 0);
        if (h.fillPresetCombo) h.fillPresetCombo(Handle(), kRoutePresets, "eo2");
    }
    // If the list has no selection, r_.selected keeps its value, so an action can still reach the
    // row chosen before.
    void Selected() {
        const auto i = pw::SendMessage(Item(kRouteList), pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1), pw::LVNI_SELECTED);
        if (i >= 0) r_.selected = static_cast<int32_t>(i);
    }
    // Every row action comes through here. The list is rebuilt whatever the result, because an
    // editor may have changed on states that the pictures show.
    void Act(int32_t action) {
        Selected();
        if (r_.selected < 0) return;
        RunEffectRoutingAction(r_, r_.selected, action);
        Refill();
    }
    void ShowRemove() { pw::EnableWindow(Item(kRouteRemove), EffectRoutingCanRemove(r_, r_.selected)); }
    // Rebuilds rows and list together, keeping the selection by number. The flag must enclose all
    // the list messages: they set off notifications that would otherwise run actions in the middle
    // of the rebuild.
    void Refill() {
        filling_ = true;
        FillEffectRoutingRows(r_);
        pw::HWND list = Item(kRouteList);
        pw::SendMessage(list, pw::LVM_DELETEALLITEMS, 0, 0);
        char text[160];
        for (int32_t i = 0; i < static_cast<int32_t>(r_.rows.size()); ++i) {
            EffectRoutingRowText(r_, i, text, sizeof text);
            pw::LVITEM it;
            it.mask = pw::LVIF_TEXT;
            it.iItem = i;
            it.text = text;
            pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
            pw::SendMessage(list, pw::LVM_SETITEMIMAGE, static_cast<pw::WPARAM>(i), EffectRoutingRowState(r_, i));
        }
        // The list may have become shorter, for example when the group was collapsed. With -1
        // nothing is selected and Remove is disabled.
        if (r_.selected >= static_cast<int32_t>(r_.rows.size())) r_.selected = -1;
        if (r_.selected >= 0) {
            pw::LVITEM st;
            st.state = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
            st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
            pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(r_.selected), reinterpret_cast<pw::LPARAM>(&st));
            pw::SendMessage(list, pw::LVM_ENSUREVISIBLE, static_cast<pw::WPARAM>(r_.selected), 0);
        }
        // After the selection is settled, because the button depends on the selected row.
        ShowRemove();
        filling_ = false;
    }

    // The group frames and push buttons in the program's dialog colours: the
    // presets' frame sunken, the others etched.
    void ColourControls() {
        // Frames and buttons missing from the template are passed over. The wrapper objects are
        // kept in members, as they must live as long as the controls they draw.
        for (const auto& [id, style] : {std::pair{844, 4}, {850, 1}, {1124, 1}, {1125, 1}, {1126, 1}}) {
            auto frame = std::make_unique<CColoredFrame>();
            if (Item(id) && frame->Create(id, Handle(), style)) frames_.push_back(std::move(frame));
        }
        const int bevel = pw::GetSystemMetrics(pw::SM_CXEDGE);
        for (int id : {191, 190, 194, 463, 514, 858, 863, 861, 862, 515, 516, 865, 864, 517, 518, 462, 189, 1, 2, 57670}) {
            auto button = std::make_unique<CColorButton>();
            if (Item(id) && button->Create(id, Handle(), DialogFaceColor, 0, 0, bevel, 0, 0))
                buttons_.push_back(std::move(button));
        }
    }

    // Belongs to the function that opened the dialog, which reads the results from it after
    // DoModal.
    EffectRouting& r_;
    pw::ListImageList images_;
    std::vector<std::unique_ptr<CColoredFrame>> frames_;
    std::vector<std::unique_ptr<CColorButton>> buttons_;
    // True only during Refill; the command and notification handlers then do nothing.
    bool filling_ = false;
};

int EffectRoutingDialog::GetNumRecordDevicesForRouting() { return GetNumRecordDevices(); }

}  // namespace

// Opens the dialog for a track and returns 1 on OK. A track with a channel count other than 0 is
// refused.
int32_t EditTrackEffectOrder(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track || track->si_ChannelCount != 0) return 0;
    uint8_t kept[20];
    // The dialog edits the live order, so the old one has to be copied before it opens.
    std::memcpy(kept, track->si_MixChannel.mc_EffectOrder, 20);
    EffectRouting r;
    r.pi = pi;
    r.track = track;
    FillEffectRoutingRows(r);
    const MixerHooks& h = GetMixerHooks();
    // The owner is the active window, else the mixer, else the main frame.
    pw::HWND owner = pw::GetActiveWindow();
    if (!owner) owner = GetMixerWindow(nullptr);
    if (!owner && h.frameWindow) owner = h.frameWindow();
    EffectRoutingDialog dialog(r, owner);
    const bool ok = dialog.DoModal() == pw::IDOK;
    // Cancel puts the order back; what was done to the effects stays.
    if (!ok) std::memcpy(track->si_MixChannel.mc_EffectOrder, kept, 20);
    // Also after Cancel, since switched, added or removed effects stay as the dialog left them.
    UpdateMixer(pi);
    if (h.refreshProjectWindow) h.refreshProjectWindow(pi);
    if (ok) MarkProjectModified(pi, track);
    return ok ? 1 : 0;
}

// Opens the dialog for an object; `editSlot` is the function that edits one of its order steps.
// Effects are put back on Cancel through the backup, unlike those of a track.
int32_t EditObjectEffectOrder(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object,
                                std::function<int32_t(int32_t kind)> editSlot) {
    if (!pi || !object) return 0;
    // Every chain of the object's slot is backed up first, so that Cancel can put each
    // back as it was; the object's order stays as the dialog left it.
    EffectSlotArray* before = GetObjectEffectSlots(object, false);
    const bool hadChain = before && before->es_Slots && before->es_Count > 0;
    // Without a chain there is nothing to back up, and `backedUp` stays false.
    const bool backedUp = hadChain && BackupEffects(before->es_Slots, before->es_Count, true);
    EffectRouting r;
    r.pi = pi;
    r.track = track;
    r.object = object;
    r.editObjectSlot = std::move(editSlot);
    FillEffectRoutingRows(r);
    const MixerHooks& h = GetMixerHooks();
    pw::HWND owner = pw::GetActiveWindow();
    if (!owner && h.frameWindow) owner = h.frameWindow();
    EffectRoutingDialog dialog(r, owner);
    const bool ok = dialog.DoModal() == pw::IDOK;
    // Asked again, because the dialog may have created the slots or the chain in the meantime.
    EffectSlotArray* after = GetObjectEffectSlots(object, false);
    const bool hasChain = after && after->es_Slots && after->es_Count > 0;
    if (ok || backedUp || !hasChain) {
        // Serves both ways out: `ok` is passed on to tell keeping the edits from going back to the
        // backup.
        if (hasChain) ApplyPendingEffectUpdates(after->es_Slots, after->es_Count, ok, 0, false);
    } else {
        // Cancelled with a chain the dialog made: it goes again.
        FreeObjectEffectChain(object);
    }
    // Comes after the updates above, as the chain must still exist for them even when its last
    // effect was removed in the dialog.
    FreeObjectChainIfEmpty(object);
    if (ok) ++pi->pi_ChangeCount;
    return ok ? 1 : 0;
}

// Opens the dialog for the master (bus 0) or another bus and returns 1 on OK. The actions have
// already changed the chain by the time the dialog closes; the limiter flavour is the one setting
// that waits for OK.
int32_t EditMasterEffectOrder(ProjektInfo* pi, int32_t bus, bool batch) {
    if (!pi) return 0;
    EffectSlotArray* slots = nullptr;
    if (bus == 0) {
        slots = GetMasterEffectSlots(pi, true);
    } else {
        int32_t* count = nullptr;
        // The chains are asked for first and the bus is looked up only if there are some; the
        // count itself is not needed.
        if (GetBusEffectChains(pi, &count, bus))
            if (BusRecord* b = GetProjectBus(pi, bus)) slots = static_cast<EffectSlotArray*>(b->bus_Channel.mc_EffectChain);
    }
    if (!slots) return 0;
    // The rows come from the chain in slot 0, so one is built if it is absent; otherwise the
    // dialog would open empty.
    if (!slots->es_Slots || slots->es_Count <= 0 || !slots->es_Slots[0]) {
        if (bus == 0) CreateMasterEffectChain(pi);
        else BuildMasterEffectChain(slots, pi);
    }
    EffectRouting r;
    r.pi = pi;
    r.chainSlot = slots;
    // Context 4 is the one for which the dialog shows the limiter switch. In a batch, context 6,
    // the flavour stays as read below, so OK writes the same value back.
    r.context = batch ? 6 : 4;
    r.index = bus;
    // Remembered to find out on OK whether the flavour changed, and which limiter slot then has to
    // go off.
    const bool wasAdvanced = (pi->pi_Flags2 & kAdvancedLimiterProjectFlag) != 0;
    r.advancedLimiter = wasAdvanced;
    FillEffectRoutingRows(r);
    const MixerHooks& h = GetMixerHooks();
    pw::HWND owner = pw::GetActiveWindow();
    if (!owner) owner = GetMixerWindow(nullptr);
    if (!owner && h.frameWindow) owner = h.frameWindow();
    EffectRoutingDialog dialog(r, owner);
    const bool ok = dialog.DoModal() == pw::IDOK;
    if (ok) {
        // Changing from advanced to the other flavour clears the flag here and then switches slot
        // 76 off; the opposite change sets the flag and switches slot 4 off.
        if (r.advancedLimiter) pi->pi_Flags2 |= kAdvancedLimiterProjectFlag;
        else pi->pi_Flags2 &= ~kAdvancedLimiterProjectFlag;
        // The limiter slot of the flavour used before goes off.
        if (r.advancedLimiter != wasAdvanced) GetMasterEffectSlotState(pi, wasAdvanced ? 76 : 4, 0);
        MarkProjectModified(pi, nullptr);
    }
    // Run after Cancel too, since effects may have been switched or moved.
    UpdateMixer(pi);
    return ok ? 1 : 0;
}
