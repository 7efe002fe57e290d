// The AUX sends of the mixer strips.
#include "mixer/routing/MixerSends.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/devices/AsioMonitor.h"
#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "mixer/routing/AuxRouting.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "storage/project/SendLists.h"
#include "ui/skin/SkinFile.h"
#include "ui/skin/SctrlWindows.h"

namespace pw = plat::win;

// Keeps the AUX sends of tracks, their extra channels and objects in send lists, and shows the
// strip sends on knobs and destination buttons. A control handler finds the strip's track;
// SetStripSendPosition or SwitchStripSend then gets the entry, gives it a target bus if it has
// none, changes its level or off flag and updates the monitor matrix. A target is a position in
// the track list, -1 meaning none. When no bus is free, message 1147 asks the main frame for one,
// and CreateAuxBusForSend inserts it. PendingSendIndex carries the send's index from a knob or
// right click to that later step and to the menu commands.
int32_t PendingSendIndex = 0;

namespace {
// Below this a send counts as silent: such a knob position makes no new entry, and crossing the
// limit is what makes a knob move redraw the strip.
constexpr float kSilentLevel = 0.000001f;
// The knob's fill colours of its three looks: post-fader, pre-fader, switched off.
constexpr int32_t kSendLookColour[3] = {pg::RGB(250, 200, 60), pg::RGB(90, 190, 250), pg::RGB(120, 124, 132)};

// Set while the insertAuxBus hook runs, so that a nested CreateAuxBusForSend returns at once
// instead of adding a second bus.
bool g_CreatingBus = false;

// The position counts from 0, the numbering se_Target uses; -1 when the track is not in the
// project's list.
int32_t IndexOfTrack(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}
// The reverse of IndexOfTrack. A negative index or one past the end gives null, which callers test
// because a stored target may name no track.
SampleInfo* TrackAtIndexOf(ProjektInfo* pi, int32_t index) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}
bool IsAuxBus(const SampleInfo* t) { return (t->si_BusFlags & ROUTE_AUX) != 0; }
// A null list or one without entries targets nothing. AssignFreeAuxBus uses this to keep one list
// from getting the same bus twice.
bool ListTargets(const SendList* l, int32_t target) {
    for (int32_t i = 0; l && l->sl_Entries && i < l->sl_Count; ++i)
        if (l->sl_Entries[i].se_Target == target) return true;
    return false;
}
int32_t VisibleAuxes() { return GetSkinMixerGeometry().visible_auxes; }

SendList** TrackSends(SampleInfo* t) { return &t->si_MixChannel.mc_Sends; }

// The send list of a strip's channel: the track's own, or an extra channel's for a
// strip number with bits 12 to 15 set; none when that channel is gone.
SendList** StripSends(ProjektInfo* pi, SampleInfo* t, int32_t number) {
    // Strip number 0x1005 has 1 in these bits and so belongs to an extra channel, while 5 has 0
    // there and means the track's own list.
    if (!((number >> 12) & 0xF)) return TrackSends(t);
    MixChannel* mc = GetStripChannel(pi, number, nullptr);
    return mc ? &mc->mc_Sends : nullptr;
}

void SendsChanged(ProjektInfo* pi, SampleInfo* track) {
    AsioUpdateMonitorMatrix(pi, 1);
    MarkProjectModified(pi, track);
}

void SetKnob(ProjektInfo* pi, int32_t channel, int32_t index, double position) {
    if (SctrlControl* k = FindMixerControl(pi, kAuxKnob, channel, index)) {
        // The value is written straight into the control, so the redraw has to be asked for here,
        // and only when something changed.
        if (k->value != position) {
            k->value = position;
            SctrlInvalidateControl(k);
        }
    }
}

// The send entry of the strip's knob `index`, made when missing (the list grows to
// hold it); none when the project has no master bus or the list could not grow.
SendEntry* StripSendEntry(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t index, bool create) {
    if (!pi || !track || index < 0 || !pi->pi_MasterBus) return nullptr;
    SendList** l = StripSends(pi, track, number);
    if (!l) return nullptr;
    // An entry that exists is returned whatever create says; the flag only decides whether a
    // missing one may be made.
    if (SendEntry* e = SendEntryAt(*l, index)) return e;
    // Indexes count from 0, so send 3 needs a list of 4 entries. The resize gets the address of
    // the list pointer, which is why the entry is then looked up through l again.
    if (!create || !ResizeSendList(l, index + 1)) return nullptr;
    return SendEntryAt(*l, index);
}

// A send that found no bus after its track: the knob goes back to 0 and the main
// frame is asked to make a new AUX bus at the end of the project.
void AskForNewBus(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t index) {
    // The track's list position is for selecting the track; the knob is found by the strip number,
    // which differs for an extra channel.
    const int32_t channel = IndexOfTrack(pi, track);
    SetKnob(pi, number, index, 0.0);
    // The extra channels of a track only take the buses there are.
    if (HasExtraChannels(track)) return;
    const MixerHooks& h = GetMixerHooks();
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    // CreateAuxBusForSend without an object works on the current track and this index, so both
    // must be set before the message is posted.
    PendingSendIndex = index;
    // The drag and the control's auto-repeat end here, so that the knob does not go on moving
    // while the main frame adds the bus.
    pw::ReleaseCapture();
    if (SctrlControl* root = GetProjectMixerWindow(pi)) SctrlStopAutoRepeat(root);
    // The message is posted, not sent, so it is handled only after the knob's own handling has
    // returned. The zero last parameter means a strip send; an object's send passes its pointer
    // there.
    if (h.frameWindow && h.frameWindow()) pw::PostMessage(h.frameWindow(), 1147, static_cast<pw::WPARAM>(index), 0);
}

// Sets up the entry's destination; false when it has none afterwards (then the new
// bus was asked for).
bool EnsureDestination(ProjektInfo* pi, SampleInfo* track, int32_t number, SendEntry* e, int32_t index) {
    // Only a missing target is filled in; one already set stays as it is.
    if (e->se_Target >= 0) return true;
    // Both callers got e from StripSendEntry for the same strip, so there is a list here.
    SendList* l = *StripSends(pi, track, number);
    if (AssignFreeAuxBus(pi, track, l, index) && SendEntryAt(l, index)->se_Target >= 0) {
        // The new target changes the destination button's caption and perhaps the knob's look.
        UpdateStripAuxControls(pi, track);
        return true;
    }
    AskForNewBus(pi, track, number, index);
    return false;
}
}  // namespace

int32_t GetPendingSendIndex() { return PendingSendIndex; }

int32_t GetTrackSend(ProjektInfo* pi, SampleInfo* track, int32_t index, bool* pre) {
    // Cleared before the first return, so that the caller has a defined value even when the result
    // is -1. Only the track's own list is read, not those of its extra channels.
    if (pre) *pre = false;
    if (!pi || !track) return -1;
    const SendEntry* e = SendEntryAt(track->si_MixChannel.mc_Sends, index);
    if (!e) return -1;
    if (pre) *pre = (e->se_Flags & kSendEntryPreFader) != 0;
    return e->se_Target;
}

int AssignFreeAuxBus(ProjektInfo* pi, SampleInfo* track, SendList* list, int32_t index) {
    // A send beyond the AUX knobs the skin shows gets no bus by itself.
    if (!pi || pi->pi_Kind != 2 || !track || !list || !list->sl_Entries || index < 0 || index >= list->sl_Count ||
        index >= VisibleAuxes())
        return 0;
    // Both callers pass an unassigned entry, so it counts itself and k is at least 1. Example:
    // track 2, AUX buses at 5, 6 and 7, targets 6, -1, -1 and index 2: k is 2, the unused buses
    // are 5 and 7, and the send gets 7. Bus 5 is left for the unassigned send before it.
    int32_t k = 0;
    for (int32_t i = 0; i <= index; ++i)
        if (list->sl_Entries[i].se_Target < 0) ++k;
    // The unassigned sends take the buses after the track that the list does not use
    // yet, in order: the k-th unassigned send the k-th such bus.
    const int32_t self = IndexOfTrack(pi, track);
    int32_t j = 0, seen = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++j) {
        // Positions up to the track's own are passed over, so a bus chosen here comes later in the
        // list than its sender.
        if (j <= self || !IsAuxBus(t) || ListTargets(list, j)) continue;
        if (++seen == k) {
            list->sl_Entries[index].se_Target = j;
            return 1;
        }
    }
    return 0;
}

void FormatSendKnobText(double position, char* out, size_t size) {
    // Zero is handled apart because its logarithm is not finite. Twice the position is the gain:
    // 0.5 gives 0.0, 1 gives 6.0 and 0.25 gives -6.0.
    if (position <= 0) std::snprintf(out, size, "off");
    else std::snprintf(out, size, "%.1f", 20.0 * std::log10(2.0 * position));
}

namespace {
// The send controls of one strip: `channel` its number, `sends` its channel's list.
void UpdateAuxControlsOfStrip(ProjektInfo* pi, int32_t channel, SendList* sends) {
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    for (int32_t i = 0; i < g.visible_auxes; ++i) {
        SctrlControl* knob = FindMixerControl(pi, kAuxKnob, channel, i);
        // Without a knob the send's destination button is left alone too.
        if (!knob) continue;
        SctrlControl* dest = FindMixerControl(pi, kAuxDestButton, channel, i);
        const SendEntry* e = SendEntryAt(sends, i);
        double position = 0;
        // Index into kSendLookColour. The tests below run in rising order of weight, so off, or a
        // bus that cannot be used, wins over pre-fader.
        int32_t look = 0;
        bool disabled = false, on = false;
        char text[16] = "";
        // Without an entry the defaults stand: knob at 0 in the post-fader colour, empty caption
        // and button off.
        if (e) {
            const float level = SendEntryLevel(*e);
            // Undoes the doubling in SetStripSendPosition: level 1 puts the knob at 0.5, level 2
            // at its end.
            position = level / 2.0;
            if (e->se_Flags & kSendEntryPreFader) look = 1;
            if ((e->se_Flags & kSendEntryOff) && !g.aux_bypassswitch) look = 2;
            if (e->se_Target >= 0) {
                SampleInfo* bus = TrackAtIndexOf(pi, e->se_Target);
                if (!g.aux_nodestination) {
                    // Names are cut to nine characters. A bus without a name shows its position
                    // counted from 1, so target 4 reads 5.
                    if (bus && bus->si_TrackName[0]) std::snprintf(text, sizeof text, "%.9s", bus->si_TrackName);
                    else std::snprintf(text, sizeof text, "%2d", e->se_Target + 1);
                }
                // A target that names no track gets the switched-off colour; a bus with flag 0x200
                // also makes the knob inactive.
                if (!bus) look = 2;
                else if (bus->si_BusFlags & 0x200) disabled = true, look = 2;
            }
            on = !(e->se_Flags & kSendEntryOff) && level > kSilentLevel;
        }
        const int32_t colour = kSendLookColour[look];
        // The bit is cleared as well as set, so a knob becomes usable again once its bus does.
        const uint32_t style = disabled ? (knob->style | SS_INACTIVE) : (knob->style & ~SS_INACTIVE);
        // This runs for whole strips at a time, so a knob is redrawn only when its value, colour
        // or style differs.
        if (knob->value != position || knob->fillColor != colour || knob->style != style) {
            knob->value = position;
            knob->fillColor = colour;
            knob->style = style;
            SctrlInvalidateControl(knob);
        }
        if (dest) {
            SctrlUpdateText(dest, text, static_cast<int32_t>(std::strlen(text)));
            if (dest->stateValue != (on ? 1 : 0)) dest->stateValue = on ? 1 : 0;
            SctrlInvalidateControl(dest);
        }
    }
}
}  // namespace

// Draws the track's own strip first and then those of its extra channels, which count from 1 and
// have strip numbers of their own.
void UpdateStripAuxControls(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    const int32_t index = IndexOfTrack(pi, track);
    UpdateAuxControlsOfStrip(pi, index, track->si_MixChannel.mc_Sends);
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k)
        if (MixChannel* mc = GetTrackChannel(pi, track, k))
            UpdateAuxControlsOfStrip(pi, GetExtraStripNumber(pi, index, k), mc->mc_Sends);
}

void SetStripSendPosition(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t index, float position) {
    if (!pi || !track || !pi->pi_MasterBus) return;
    SendList** l = StripSends(pi, track, number);
    // A knob resting at 0 must not create an entry, and with it a bus, for a send that was never
    // used.
    if (!l || (!SendEntryAt(*l, index) && position < kSilentLevel)) return;
    SendEntry* e = StripSendEntry(pi, track, number, index, true);
    if (!e) {
        SetKnob(pi, number, index, 0.0);
        return;
    }
    if (!EnsureDestination(pi, track, number, e, index)) return;
    e = SendEntryAt(*l, index);
    // Taken before the new level is written, because the test below asks whether the send was
    // silent until now.
    const float old = SendEntryLevel(*e);
    SetSendEntryLevel(*e, 2.0f * position);
    // Moving the knob of a switched-off send switches it on again. The strip is redrawn only here
    // and when the send falls silent; other moves change neither colour nor button.
    if ((e->se_Flags & kSendEntryOff) || old < kSilentLevel) {
        e->se_Flags &= ~kSendEntryOff;
        UpdateStripAuxControls(pi, track);
    } else if (position < kSilentLevel) {
        UpdateStripAuxControls(pi, track);
    }
    SendsChanged(pi, track);
}

void SwitchStripSend(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t index, bool on) {
    if (!pi || !track || !pi->pi_MasterBus) return;
    // Passing on as the create flag means that switching on may make the entry, while switching
    // off a send that does not exist makes nothing.
    SendEntry* e = StripSendEntry(pi, track, number, index, on);
    if (!e) {
        // Draws the strip from its list, so the clicked button goes back to off.
        UpdateStripAuxControls(pi, track);
        return;
    }
    if (!EnsureDestination(pi, track, number, e, index)) return;
    e = SendEntryAt(*StripSends(pi, track, number), index);
    if (on) e->se_Flags &= ~kSendEntryOff;
    else e->se_Flags |= kSendEntryOff;
    UpdateStripAuxControls(pi, track);
    SendsChanged(pi, track);
}

// Neither redraws the mixer nor marks the project modified; OnAuxReset does both afterwards.
void ResetAllSends(ProjektInfo* pi) {
    if (!pi || !pi->pi_MasterBus) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        FreeSendList(TrackSends(t));
        for (int32_t k = 1; k <= t->si_ChannelCount; ++k)
            if (MixChannel* mc = GetTrackChannel(pi, t, k)) FreeSendList(&mc->mc_Sends);
    }
    NoteMultiOutputProject(pi);
    AsioUpdateMonitorMatrix(pi, 1);
}

void CreateAuxBusForSend(PlayListEntry* object, int32_t index) {
    ProjektInfo* pi = GetMixerProject();
    const MixerHooks& h = GetMixerHooks();
    if (!pi && h.currentProject) pi = h.currentProject();
    // A one-track view hides every track of its project: no bus is added to it.
    if (!pi || pi->pi_Kind != 2 || (pi->pi_Flags & PF_ONEWAVEVIEW) || g_CreatingBus || !h.insertAuxBus) return;
    SendEntry* e = nullptr;
    if (object) {
        e = SendEntryAt(object->ple_Sends, index);
    } else {
        SampleInfo* t = h.currentTrack ? h.currentTrack(pi) : nullptr;
        e = t ? SendEntryAt(t->si_MixChannel.mc_Sends, PendingSendIndex) : nullptr;
    }
    // The request was posted, so the send may have got a target or gone in the meantime; then no
    // bus is added.
    if (!e || e->se_Target >= 0) return;
    g_CreatingBus = true;
    h.insertAuxBus(pi);
    if (!object) {
        UpdateMixer(pi);
        if (GetMixerWindow(nullptr)) pw::SetFocus(GetMixerWindow(nullptr));
    }
    g_CreatingBus = false;
}

int AuxMenuCommandState(ProjektInfo* pi, uint32_t command) {
    const MixerHooks& h = GetMixerHooks();
    SampleInfo* t = pi && h.currentTrack ? h.currentTrack(pi) : nullptr;
    switch (command) {
        case kAuxPreFaderCommand: {
            const SendEntry* e = t ? SendEntryAt(t->si_MixChannel.mc_Sends, PendingSendIndex) : nullptr;
            if (!e || e->se_Target < 0) return 0;
            // Gives 3 for a pre-fader send, enabled and ticked, and 1 for a post-fader one.
            return 1 | ((e->se_Flags & kSendEntryPreFader) ? 2 : 0);
        }
        case kAuxResetSendsCommand:
            return t ? 1 : 0;
        case kAuxRoutingCommand:
            return t ? 1 : 0;
        default:
            return -1;
    }
}

// Returns 1 for each AUX menu command even when there was nothing to change, so that the caller
// knows the command belongs here.
int RunAuxMenuCommand(ProjektInfo* pi, uint32_t command) {
    const MixerHooks& h = GetMixerHooks();
    SampleInfo* t = pi && h.currentTrack ? h.currentTrack(pi) : nullptr;
    switch (command) {
        case kAuxPreFaderCommand: {
            SendEntry* e = t ? SendEntryAt(t->si_MixChannel.mc_Sends, PendingSendIndex) : nullptr;
            if (!e || e->se_Target < 0) return 1;
            e->se_Flags ^= kSendEntryPreFader;
            UpdateStripAuxControls(pi, t);
            SendsChanged(pi, t);
            return 1;
        }
        case kAuxResetSendsCommand:
            if (!t) return 1;
            // Only the current track's own list goes; the lists of its extra channels stay.
            FreeSendList(TrackSends(t));
            UpdateStripAuxControls(pi, t);
            SendsChanged(pi, t);
            return 1;
        case kAuxRoutingCommand:
            if (t) RunAuxRouting(pi, t, nullptr, VisibleAuxes());
            return 1;
        default:
            return -1;
    }
}

void OnAuxKnob(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float value) {
    if (SampleInfo* t = GetStripTrack(pi, channel)) SetStripSendPosition(pi, t, channel, column, value);
}

void OnAuxDestination(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float value) {
    if (SampleInfo* t = GetStripTrack(pi, channel)) SwitchStripSend(pi, t, channel, column, value >= 0.5f);
}

void OnAuxRightClick(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t column, float) {
    const MixerHooks& h = GetMixerHooks();
    if (!GetStripTrack(pi, channel)) return;
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    // Together with the current track set above, this tells the menu commands which send they act
    // on, so it comes before the popup.
    PendingSendIndex = column;
    if (h.showTrackPopup) h.showTrackPopup(pi, "POPUP_AUXPRE", 47, column);
}

void OnAuxReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    ResetAllSends(pi);
    UpdateMixer(pi);
    MarkProjectModified(pi, nullptr);
}

namespace {
// The list index of an object's send slot, or -1.
int32_t ObjectSendIndex(const SendList* l, int slot) {
    if (!l || !l->sl_Entries || slot < 0 || slot > 2) return -1;
    // Counts the unmarked entries only. With entries plain, marked, plain, slot 0 gives index 0,
    // slot 1 gives 2 and slot 2 gives 1.
    int32_t aux = 0;
    for (int32_t i = 0; i < l->sl_Count; ++i) {
        const bool marked = (l->sl_Entries[i].se_Flags & kSendEntryMarked) != 0;
        if (slot == 2 && marked) return i;
        if (slot < 2 && !marked && aux++ == slot) return i;
    }
    return -1;
}
}  // namespace

// Each output pointer may be null; on false none of them is written.
bool GetObjectSend(PlayListEntry* o, int slot, int32_t* target, float* level, bool* off) {
    const int32_t i = o ? ObjectSendIndex(o->ple_Sends, slot) : -1;
    if (i < 0) return false;
    const SendEntry& e = o->ple_Sends->sl_Entries[i];
    if (target) *target = e.se_Target;
    if (level) *level = SendEntryLevel(e);
    if (off) *off = (e.se_Flags & kSendEntryOff) != 0;
    return true;
}

bool SetObjectSendLevel(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex, int slot, float level) {
    // A level out of range is refused, not clamped.
    if (!pi || !o || level < 0.0f || level > 2.0f) return false;
    // Level 0 on an object without a list returns false and allocates nothing.
    if (!o->ple_Sends && (level <= 0.0f || !ResizeSendList(&o->ple_Sends, 4))) return false;
    const int32_t i = ObjectSendIndex(o->ple_Sends, slot);
    if (i < 0) return false;
    SendEntry& e = o->ple_Sends->sl_Entries[i];
    // A target the object's track cannot send to is cleared.
    if (e.se_Target >= 0) {
        const SampleInfo* t = TrackAtIndexOf(pi, e.se_Target);
        // An AUX slot needs an AUX bus after the object's track. The surround slot takes any
        // existing track from the object's own on.
        const bool usable = slot < 2 ? e.se_Target > trackIndex && t && IsAuxBus(t) : e.se_Target >= trackIndex && t;
        if (!usable) {
            e.se_Target = -1;
            SetSendEntryLevel(e, 0.0f);
        }
    }
    if (slot < 2 && e.se_Target < 0) {
        SampleInfo* track = TrackAtIndexOf(pi, trackIndex);
        if (!track || !AssignFreeAuxBus(pi, track, o->ple_Sends, i) || o->ple_Sends->sl_Entries[i].se_Target < 0) {
            const MixerHooks& h = GetMixerHooks();
            pw::ReleaseCapture();
            // The object's pointer in the last parameter tells this request from a strip's. The
            // new level is not stored in this case.
            if (h.frameWindow && h.frameWindow())
                pw::PostMessage(h.frameWindow(), 1147, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(o));
            return false;
        }
    }
    SendEntry& s = o->ple_Sends->sl_Entries[i];
    SetSendEntryLevel(s, level);
    // Level 0 leaves the off flag as it was, so only a send made audible is switched on.
    if (level > 0.0f) s.se_Flags &= ~kSendEntryOff;
    return true;
}

void ResetObjectSends(PlayListEntry* o) {
    if (o) FreeSendList(&o->ple_Sends);
}

