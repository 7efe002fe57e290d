// Track head clicks and the track state switches.
#include "view/heads/HeadClicks.h"

#include "mixer/routing/MixerSolo.h"
#include "mixer/MixerWindow.h"
#include "view/commands/ViewCommands.h"

#include <algorithm>
#include <vector>

#include "audio/record/RecordUnits.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/signal/RUBBBAND.h"
#include "mixer/routing/MixerSolo.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/ProjectBar.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"

namespace {

// Turns clicks on the track heads into changes of track state and keeps flags, head buttons and
// mixer switches in step. TrackHeadButtonDown and TrackHeadDoubleClick test the controls of the
// visible tracks in turn and act on the first one hit. The switch functions write si_TrackFlags,
// whose mute and solo bits have a counterpart in si_MixChannel.mc_Flags, and the control bits are
// then set to match before drawing. Mute and solo changes also pass through ApplyTrackStates,
// because one track's solo silences others. Hooks are optional and are tested before they are
// called.
int32_t g_globalFaderMode = 0;

// Takes the head off until the list is empty, so the loop relies on RemoveCurvePoint unlinking the
// point it is given.
void FreeCurvePoints(TrackCurve* c) {
    while (RubberListEntry* p = HeadOf<RubberListEntry>(&c->tc_Points)) RemoveCurvePoint(c, p);
}

// Without a hook the answer is no, which makes SetVolumeFaderMode take its branches that do not
// reset.
bool AskYesNo(const char* text) { return GetHeadHooks().askYesNo && GetHeadHooks().askYesNo(text); }

// Collects the tracks in list order; a null project gives an empty list, so callers can loop
// without a test.
std::vector<SampleInfo*> Tracks(ProjektInfo* pi) {
    std::vector<SampleInfo*> out;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t)) out.push_back(t);
    return out;
}

// Returns -1 for a track that is not in the project's list. The project itself must not be null.
int32_t IndexOf(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

void SetBit(HeadControl& c, int32_t bit, bool on) { c.flags = on ? (c.flags | bit) : (c.flags & ~bit); }

void Redraw(ProjektInfo* pi, SampleInfo* track, int32_t control) {
    const int32_t index = IndexOf(pi, track);
    // A track outside the list or scrolled out of the first section is left undrawn; its control
    // bits are already set and show at the next drawing.
    if (index < 0 || !IsTrackInFirstViewSection(pi, index)) return;
    DrawHeadControl(&TrackHeadControls(track)[control], pi, nullptr);
}

// The tracks a switch of `track` reaches: its group (kind 0 mute, 1 solo, 2 record)
// or the track alone.
std::vector<SampleInfo*> GroupOf(ProjektInfo* pi, SampleInfo* track, int32_t kind) {
    std::vector<SampleInfo*> out;
    if (GetHeadHooks().groupTracks) {
        SampleInfo* list[kMaxTracks];
        const int32_t n = GetHeadHooks().groupTracks(pi, track, kind, list, kMaxTracks);
        // The hook's count is held within the local array. A count of 0 or less leaves the list
        // empty, and the track itself is then added, so callers get at least one track.
        out.assign(list, list + std::clamp(n, 0, kMaxTracks));
    }
    if (out.empty()) out.push_back(track);
    return out;
}

// Mute is kept twice, in the track flags and as bit 0x2 of the mixer channel. Both must change
// together, because ApplyTrackStates can copy the mixer's bit back over the track's.
void SetMuteFlag(SampleInfo* t, bool on) {
    t->si_TrackFlags = on ? (t->si_TrackFlags | TS_MUTE) : (t->si_TrackFlags & ~TS_MUTE);
    t->si_MixChannel.mc_Flags = on ? (t->si_MixChannel.mc_Flags | 0x2u) : (t->si_MixChannel.mc_Flags & ~0x2u);
}
void SetSoloFlag(SampleInfo* t, bool on) {
    t->si_TrackFlags = on ? (t->si_TrackFlags | TS_SOLO) : (t->si_TrackFlags & ~TS_SOLO);
    t->si_MixChannel.mc_Flags = on ? (t->si_MixChannel.mc_Flags | 0x4u) : (t->si_MixChannel.mc_Flags & ~0x4u);
}

// The common end of a mute or solo change. The states are settled before the hook hears of them,
// and the undo copy comes last so that it holds the final flags.
void AfterSwitch(ProjektInfo* pi) {
    ApplyTrackStates(pi, false);
    if (GetHeadHooks().applyTrackMuteSolo) GetHeadHooks().applyTrackMuteSolo(pi);
    MarkProjectChanged(pi);
    TakeHeadUndoCopy(pi);
}

int32_t ClickVolumeKnob(ProjektInfo* pi, SampleInfo* t, HeadControl* c, int32_t x, int32_t y, bool dbl) {
    // The slider functions work on the control's value, so it is first loaded with the track's
    // effective volume. A result of 0 means the click was not on the knob and the caller goes on
    // testing. A 3 from a single click starts a drag and returns before anything is applied or
    // copied for undo; other results are applied at once.
    c[kHeadVolumeFader].value = GetEffectiveTrackVolume(t);
    const int r = dbl ? SliderDoubleClick(pi, t, &c[kHeadVolumeFader], x, y) : SliderClick(pi, t, &c[kHeadVolumeFader], x, y);
    if (!r) return 0;
    if (r == 3 && !dbl) {
        BeginControlDrag(t, &c[kHeadVolumeFader], x, y);
        return 1;
    }
    ApplyKnobVolume(pi, t, c[kHeadVolumeFader].value, r, -32767);
    if (r == 1 || r == 2) DrawTrackInAllSections(pi, t);
    TakeHeadUndoCopy(pi);
    return 1;
}

int32_t ClickPanKnob(ProjektInfo* pi, SampleInfo* t, HeadControl* c, int32_t x, int32_t y, bool dbl) {
    // Follows the same path as the volume knob: load the value, test the slider, then start a drag
    // or apply the result.
    c[kHeadPanFader].value = t->si_MixChannel.mc_Pan;
    const int r = dbl ? SliderDoubleClick(pi, t, &c[kHeadPanFader], x, y) : SliderClick(pi, t, &c[kHeadPanFader], x, y);
    if (!r) return 0;
    if (r == 3 && !dbl) {
        BeginControlDrag(t, &c[kHeadPanFader], x, y);
        return 1;
    }
    ApplyKnobPan(pi, t, c[kHeadPanFader].value, r);
    HeadHooks& h = GetHeadHooks();
    // A double click also moves the surround position, but not while TS_SURROUNDPATH is set. The
    // pan is mapped from -32768..32767 to 0..999, so a centred pan of 0 becomes 500.
    if (dbl && h.isSurroundPanned && h.isSurroundPanned(pi, t) && !(t->si_TrackFlags & TS_SURROUNDPATH)) {
        if (h.setSurroundPosition)
            h.setSurroundPosition(pi, t, static_cast<int32_t>((t->si_MixChannel.mc_Pan + 32768.0) / 65536.0 * 1000.0));
        if (h.refreshSurroundPanner) h.refreshSurroundPanner(pi, t);
    }
    if (r == 1 || r == 2) DrawTrackInAllSections(pi, t);
    TakeHeadUndoCopy(pi);
    return 1;
}

void ToggleLink(ProjektInfo* pi, SampleInfo* t, HeadControl* c) {
    // The button's bit is the state being toggled, and its new value is handed to SetTrackLinked.
    c[kHeadPair].flags ^= HC_ON;
    const bool on = c[kHeadPair].flags & HC_ON;
    SampleInfo* partner = SetTrackLinked(pi, t, on);
    if (partner) {
        // The partner takes over the whole flag word, so mute, solo, lock and record arming now
        // match as well; its buttons must then be set from the new flags.
        partner->si_TrackFlags = t->si_TrackFlags;
        RefreshTrackHeadStates(pi, partner, IndexOf(pi, partner));
    }
    UpdateProjectWindow(pi, 0);
    TakeHeadUndoCopy(pi);
}

void ClickMonitor(ProjektInfo* pi, SampleInfo* t) {
    HeadHooks& h = GetHeadHooks();
    // With a MIDI routing the click flips its thru setting. Otherwise the hook does the switching
    // and its answer becomes the TS_HWMONITOR flag, so without a hook the flag ends up cleared.
    if (TrackMidiRouting* m = TrackMidi(pi, t)) {
        m->thru = !m->thru;
        if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 0);
    } else {
        const bool on = h.toggleDirectMonitoring && h.toggleDirectMonitoring(pi, t);
        t->si_TrackFlags = on ? (t->si_TrackFlags | TS_HWMONITOR) : (t->si_TrackFlags & ~TS_HWMONITOR);
    }
    RefreshTrackHeadStates(pi, t, IndexOf(pi, t));
    HeadControl* c = TrackHeadControls(t);
    for (int32_t k : {kHeadRecord, kHeadInput, kHeadMonitoring}) DrawHeadControl(&c[k], pi, nullptr);
    if (h.updateStripInputLabel) h.updateStripInputLabel(pi, t);
}

}  // namespace

// Returned by reference, so callers can set the mode as well as read it. While it is 0,
// SetVolumeFaderMode with mode -1 changes nothing.
int32_t& GlobalVolumeFaderMode() { return g_globalFaderMode; }

bool WindowShowsHeads(const ProjektInfo* pi) { return SectionHasTrackHeads(pi, 0); }


bool TrackIsSmall(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return false;
    const int32_t section = CurrentSection(pi);
    // A track counts as small when its height value is negative, as MinimizeOrRestoreTrack sets
    // it, or when its displayed height is below the skin's full size.
    return TrackHeightValue(track, section) < 0 || track->si_Displays[section].td_Height < GetArrangementSkin().full;
}

void MinimizeOrRestoreTrack(ProjektInfo* pi, SampleInfo* track, int32_t restore) {
    if (!pi || !track) return;
    const int32_t section = CurrentSection(pi);
    // A negative argument toggles, 0 minimizes and a positive one restores. The choice is stored
    // as a height value of -1 or 0 for the current section only.
    if (restore < 0) restore = TrackIsSmall(pi, track) ? 1 : 0;
    TrackHeightValue(track, section) = restore ? 0 : -1;
    UpdateProjectWindow(pi, 0);
}

// Brings the head's control bits into line with the track's flags. Callers that change flags run
// this first and then draw the controls concerned.
void RefreshTrackHeadStates(ProjektInfo* pi, SampleInfo* t, int32_t index) {
    if (!pi || !t) return;
    HeadControl* c = TrackHeadControls(t);
    const uint32_t f = t->si_TrackFlags;
    // Mute: bit 0 muted, both bits silenced by another track's solo.
    SetBit(c[kHeadMute], HC_ON, (f & TS_MUTE) || (f & TS_SILENCED));
    SetBit(c[kHeadMute], HC_SECOND, (f & TS_SILENCED) != 0);
    SetBit(c[kHeadSolo], HC_ON, (f & TS_SOLO) != 0);
    SetBit(c[kHeadLock], HC_ON, (f & TS_LOCK) != 0);
    UpdateTrackRecordButton(pi, t, false);
    SetBit(c[kHeadPair], HC_ON, (f & TS_LINKED) != 0);
    SetBit(c[kHeadPanCurve], HC_ON, (f & TS_PANCURVE) != 0);
    UpdateCurveButtonState(pi, t);
    SetBit(c[kHeadMinimize], HC_ON, TrackIsSmall(pi, t));
    if (TrackMidiRouting* m = TrackMidi(pi, t)) SetBit(c[kHeadMonitoring], HC_ON, m->thru != 0);
    else SetBit(c[kHeadMonitoring], HC_ON, (f & TS_HWMONITOR) != 0);
    // In a project with a single track the current track is not highlighted.
    const bool current = TrackCount(pi) > 1 && GetCurrentTrackIndex(pi) == index;
    SetBit(c[kHeadTrackInfo], HC_ON, current);
    SetBit(c[kHeadTrackInfo], HC_SECOND, current && (t->si_BusFlags & 0x6));
}

// A state of 1 arms, 0 disarms and -1 toggles; asking for the state the track already has changes
// no arming. The result tells whether the track is armed afterwards. With refresh 0 the caller
// takes over the input monitoring refresh, as ToggleTrackRecord does after its loop.
int SetTrackRecordReady(ProjektInfo* pi, int32_t index, int32_t state, int32_t inputHint, int32_t refresh) {
    SampleInfo* t = TrackAt(pi, index);
    if (!t) return 0;
    HeadHooks& h = GetHeadHooks();
    if (Recording.load()) {
        // Punching while recording belongs to the record run; nothing changes here.
        return (t->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD)) != 0;
    }
    const bool midi = IsMidiTrack(t);
    const uint32_t bit = midi ? TS_MIDIRECORD : TS_RECORD;
    if ((t->si_TrackFlags & bit) && (state == -1 || state == 0)) {
        // Disarming clears both record bits, whichever kind of track it is, while arming sets only
        // the bit of the track's present kind.
        t->si_TrackFlags &= ~(TS_RECORD | TS_MIDIRECORD);
    } else if (!(t->si_TrackFlags & bit) && (state == -1 || state == 1)) {
        t->si_TrackFlags |= bit;
        // Without a hint the track's own record type decides which input side it takes.
        DisarmTracksOnSameInput(pi, t->si_InputDevice, index, midi ? 1 : inputHint ? inputHint : t->si_InputMode, 0);
    }
    RefreshTrackHeadStates(pi, t, index);
    Redraw(pi, t, kHeadRecord);
    if (GetTrackMenuHooks().updateTrackMidiRouting && midi) GetTrackMenuHooks().updateTrackMidiRouting(pi, 0);
    if (h.updateStripInputLabel) h.updateStripInputLabel(pi, t);
    if (refresh && h.refreshInputMonitoring) h.refreshInputMonitoring(pi);
    if (GetViewHooks().showPositionInTimeDisplays) GetViewHooks().showPositionInTimeDisplays(pi, 17, 0);
    return (t->si_TrackFlags & bit) != 0;
}

void ToggleTrackRecord(ProjektInfo* pi, SampleInfo* track, bool all) {
    const int32_t index = IndexOf(pi, track);
    if (index < 0) return;
    // The target state is read from the clicked track before anything changes. The others are then
    // set to it outright instead of toggling, so a group with mixed arming ends up uniform.
    const bool future = !(track->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD));
    std::vector<SampleInfo*> others;
    std::vector<SampleInfo*> group = GroupOf(pi, track, 2);
    if (all && !Recording.load()) others = Tracks(pi);
    else if (group.size() > 1) others = group;
    bool refreshed = false;
    for (SampleInfo* o : others) {
        if (o == track) continue;
        SetTrackRecordReady(pi, IndexOf(pi, o), future ? 1 : 0, 0, 0);
        refreshed = true;
    }
    if (refreshed && GetHeadHooks().refreshInputMonitoring) GetHeadHooks().refreshInputMonitoring(pi);
    // The clicked track comes last and is the one call that asks for the monitoring refresh
    // itself. While recording no arming changes, so no undo copy is taken.
    SetTrackRecordReady(pi, index, -1, 0, 1);
    if (!Recording.load()) TakeHeadUndoCopy(pi);
}

void ClickTrackRecordSwitch(ProjektInfo* pi, SampleInfo* track, bool all) {
    ToggleTrackRecord(pi, track, all);
    // Unless the automatic MIDI record monitoring is off, a MIDI track's thru follows
    // its record arm.
    const HeadHooks& h = GetHeadHooks();
    if (TrackMidiRouting* m = TrackMidi(pi, track); m && !(h.midiOptionFlags && (h.midiOptionFlags() & 0x10))) {
        // The arm flag is read after the toggle above, so thru gets the new state.
        m->thru = (track->si_TrackFlags & TS_MIDIRECORD) ? 1 : 0;
        if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 0);
    }
}

// A negative index addresses all tracks, and a negative state toggles. The exclusive argument
// counts only for a single track.
void SetTrackMute(ProjektInfo* pi, int32_t index, bool exclusive, int32_t state) {
    if (!pi) return;
    std::vector<SampleInfo*> all = Tracks(pi);
    if (index < 0) {
        bool any = false;
        for (SampleInfo* t : all) any = any || (t->si_TrackFlags & TS_MUTE);
        // One muted track is enough for the toggle to clear them all: with 3 of 8 muted the first
        // call unmutes everything and the second mutes all 8.
        const bool on = state < 0 ? !any : state != 0;
        for (SampleInfo* t : all) {
            SetMuteFlag(t, on);
            // Index -2 also makes the tracks inactive. ApplyTrackStates, run from AfterSwitch,
            // keeps that flag only on tracks that are muted and not soloed.
            if (on && index == -2) t->si_TrackFlags |= TS_INACTIVE;
        }
        AfterSwitch(pi);
        return;
    }
    SampleInfo* track = TrackAt(pi, index);
    if (!track) return;
    const bool on = state < 0 ? !(track->si_TrackFlags & TS_MUTE) : state != 0;
    // The mixer's mute switch does the work (exclusive: the others cleared), for the
    // track alone or for every track of its link group; one undo step for the click.
    SetMixerNoUndo(true);
    if (exclusive) {
        SetMuteSoloFlag(pi, track, index, on ? 1 : 0, 0x2u, true);
    } else {
        for (SampleInfo* t : GroupOf(pi, track, 0)) SetMuteSoloFlag(pi, t, index, on ? 1 : 0, 0x2u, false);
    }
    SetMixerNoUndo(false);
    AfterSwitch(pi);
}

// Takes index, state and exclusive as SetTrackMute does, with bit 0x4 in place of 0x2 and solo
// groups in place of mute groups.
void SetTrackSolo(ProjektInfo* pi, int32_t index, bool exclusive, int32_t state) {
    if (!pi) return;
    std::vector<SampleInfo*> all = Tracks(pi);
    if (index < 0) {
        bool any = false;
        for (SampleInfo* t : all) any = any || (t->si_TrackFlags & TS_SOLO);
        // As with mute, a toggle for all tracks clears every solo if there is at least one, and
        // otherwise solos them all.
        const bool on = state < 0 ? !any : state != 0;
        for (SampleInfo* t : all) SetSoloFlag(t, on);
        AfterSwitch(pi);
        return;
    }
    SampleInfo* track = TrackAt(pi, index);
    if (!track) return;
    const bool on = state < 0 ? !(track->si_TrackFlags & TS_SOLO) : state != 0;
    // A solo follows the bus routing: the buses the track feeds (and, for a bus, the
    // tracks feeding it) are soloed with it.
    SetMixerNoUndo(true);
    if (exclusive) {
        SetMuteSoloFlag(pi, track, index, on ? 1 : 0, 0x4u, true);
    } else {
        for (SampleInfo* t : GroupOf(pi, track, 1)) SetMuteSoloFlag(pi, t, index, on ? 1 : 0, 0x4u, false);
    }
    SetMixerNoUndo(false);
    AfterSwitch(pi);
}

void SetTrackLock(ProjektInfo* pi, SampleInfo* track, int32_t scope) {
    if (!pi || !track) return;
    std::vector<SampleInfo*> targets;
    // Scope 0 means this track, 1 all tracks and -1 all but this one. The new state is the
    // opposite of this track's lock button, and all targets get that same state.
    bool on = !(TrackHeadControls(track)[kHeadLock].flags & HC_ON);
    if (scope == 0) targets.push_back(track);
    for (SampleInfo* t : Tracks(pi)) {
        if (scope == 1 || (scope == -1 && t != track)) targets.push_back(t);
    }
    if (scope == -1) {
        if (targets.empty()) return;
        // This track is not among the targets here, so the first of the others decides the
        // direction. If there are no others, nothing changes and no undo copy is taken.
        on = !(TrackHeadControls(targets.front())[kHeadLock].flags & HC_ON);
    }
    for (SampleInfo* t : targets) {
        t->si_TrackFlags = on ? (t->si_TrackFlags | TS_LOCK) : (t->si_TrackFlags & ~TS_LOCK);
        SetBit(TrackHeadControls(t)[kHeadLock], HC_ON, on);
        Redraw(pi, t, kHeadLock);
    }
    TakeHeadUndoCopy(pi);
}

void UpdateCurveButtonState(ProjektInfo*, SampleInfo* track) {
    if (!track) return;
    HeadControl& b = TrackHeadControls(track)[kHeadVolumeCurve];
    // In fader mode 3 the button follows the track's own volume curve and lights only if both low
    // bits of the curve's flags are set; a missing curve shows as off. In the other modes it
    // follows TS_VOLCURVE.
    if (GetVolumeFaderMode(track) == 3) {
        const int32_t slot = GetTrackVolumeCurve(track, false);
        SetBit(b, HC_ON, slot >= 0 && (track->si_Curves[slot].tc_Flags & 3) == 3);
    } else {
        SetBit(b, HC_ON, (track->si_TrackFlags & TS_VOLCURVE) != 0);
    }
}

void SetVolumeCurveActive(ProjektInfo* pi, SampleInfo* track, int32_t state) {
    if (!pi || !track) return;
    HeadControl& b = TrackHeadControls(track)[kHeadVolumeCurve];
    // -1 toggles by way of the button's bit and is turned into a plain 0 or 1 here, so that a
    // linked partner gets the same state instead of toggling on its own.
    if (state == -1) {
        b.flags ^= HC_ON;
        state = (b.flags & HC_ON) ? 1 : 0;
    }
    auto apply = [&](SampleInfo* t) {
        if (GetVolumeFaderMode(t) == 3) {
            const int32_t slot = GetTrackVolumeCurve(t, false);
            if (slot >= 0) {
                TrackCurve& c = t->si_Curves[slot];
                // Mask 0x23 contains the two bits that UpdateCurveButtonState tests, so the button
                // below comes out matching the state just set.
                c.tc_Flags = state ? (c.tc_Flags | 0x23) : (c.tc_Flags & ~0x23);
            }
        } else {
            t->si_TrackFlags = state ? (t->si_TrackFlags | TS_VOLCURVE) : (t->si_TrackFlags & ~TS_VOLCURVE);
        }
        UpdateCurveButtonState(pi, t);
        DrawTrackInAllSections(pi, t);
    };
    apply(track);
    if (SampleInfo* partner = LinkedPartner(pi, track)) apply(partner);
    TakeHeadUndoCopy(pi);
}

void SetPanCurveActive(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    HeadHooks& h = GetHeadHooks();
    HeadControl& b = TrackHeadControls(track)[kHeadPanCurve];
    // The button's bit is toggled first and decides for the track and its linked partner alike.
    b.flags ^= HC_ON;
    const bool on = b.flags & HC_ON;
    auto apply = [&](SampleInfo* t) {
        if (on) {
            t->si_TrackFlags |= TS_PANCURVE;
            // TS_SURROUNDPATH is decided for each track by its own panner, so two linked tracks
            // may differ in it. Switching off clears it together with TS_PANCURVE.
            if (h.isSurroundPanned && h.isSurroundPanned(pi, t)) t->si_TrackFlags |= TS_SURROUNDPATH;
            else t->si_TrackFlags &= ~TS_SURROUNDPATH;
        } else {
            t->si_TrackFlags &= ~(TS_PANCURVE | TS_SURROUNDPATH);
        }
        SetBit(TrackHeadControls(t)[kHeadPanCurve], HC_ON, on);
        if (h.refreshSurroundPanner) h.refreshSurroundPanner(pi, t);
        DrawTrackInAllSections(pi, t);
    };
    apply(track);
    if (SampleInfo* partner = LinkedPartner(pi, track)) apply(partner);
    TakeHeadUndoCopy(pi);
}

void ApplyTrackStates(ProjektInfo* pi, bool takeSwitches) {
    if (!pi) return;
    std::vector<SampleInfo*> all = Tracks(pi);
    // With takeSwitches the mixer's mute and solo bits overwrite the track flags first; without it
    // the track flags stand as they are.
    if (takeSwitches)
        for (SampleInfo* t : all) {
            const uint32_t sw = t->si_MixChannel.mc_Flags;
            t->si_TrackFlags = (sw & 0x2) ? (t->si_TrackFlags | TS_MUTE) : (t->si_TrackFlags & ~TS_MUTE);
            t->si_TrackFlags = (sw & 0x4) ? (t->si_TrackFlags | TS_SOLO) : (t->si_TrackFlags & ~TS_SOLO);
        }
    // The solos are counted before any track is adjusted, because whether a track is silenced
    // depends on the whole project. If tracks 1 and 3 of three are soloed, track 2 gets
    // TS_SILENCED; once the last solo is gone, the flag is cleared everywhere.
    int32_t solos = 0;
    for (SampleInfo* t : all) solos += (t->si_TrackFlags & TS_SOLO) ? 1 : 0;
    int32_t index = 0;
    for (SampleInfo* t : all) {
        uint32_t& f = t->si_TrackFlags;
        if (!(f & TS_MUTE)) f &= ~(TS_INACTIVE | TS_ENGINEMUTE | TS_MUTE);
        // A soloed track loses the inactive, engine mute and silenced flags but keeps TS_MUTE, so
        // its own mute is still there when the solo ends.
        if (f & TS_SOLO) {
            f &= ~(TS_INACTIVE | TS_ENGINEMUTE | TS_SILENCED);
        } else {
            f &= ~TS_SOLO;
            f = solos ? (f | TS_SILENCED) : (f & ~TS_SILENCED);
        }
        RefreshTrackHeadStates(pi, t, index);
        Redraw(pi, t, kHeadMute);
        Redraw(pi, t, kHeadSolo);
        ++index;
    }
    UpdateStateIndicators(pi);
}

// The bar's global buttons light as soon as one track is muted or soloed. Their bits are set even
// while the heads are hidden, and only the drawing is left out.
void UpdateStateIndicators(ProjektInfo* pi) {
    HeadControl* b = ProjectBarControls(pi);
    if (!b) return;
    bool solo = false, mute = false;
    for (SampleInfo* t : Tracks(pi)) {
        solo = solo || (t->si_TrackFlags & TS_SOLO);
        mute = mute || (t->si_TrackFlags & TS_MUTE);
    }
    SetBit(b[kBarGlobalMute], HC_ON, mute);
    SetBit(b[kBarGlobalSolo], HC_ON, solo);
    if (WindowShowsHeads(pi)) {
        DrawHeadControl(&b[kBarGlobalMute], pi, nullptr);
        DrawHeadControl(&b[kBarGlobalSolo], pi, nullptr);
    }
}

void SetVolumeFaderMode(ProjektInfo* pi, SampleInfo* track, int32_t mode) {
    if (!track) return;
    uint32_t& f = track->si_TrackFlags;
    // The old mode is read before the flags are rewritten, since the questions below depend on
    // which mode is being left or entered.
    const int32_t before = GetVolumeFaderMode(track);
    if (mode == -1) {
        if (!g_globalFaderMode) return;
        // -1 asks for the global default, which applies only to MIDI tracks without the bus bits
        // 0x6; other tracks get mode 0.
        mode = (!IsMidiTrack(track) || (track->si_BusFlags & 0x6)) ? 0 : g_globalFaderMode;
    }
    if (before == 3 && mode != 3) {
        const int32_t slot = GetTrackVolumeCurve(track, false);
        if (slot >= 0 && track->si_Curves[slot].tc_PointCount > 0) {
            TrackCurve& c = track->si_Curves[slot];
            const bool reset =
                AskYesNo("Do you want to reset the MIDI CC7 control values before changing the Volume Fader mode?");
            if (reset) {
                FreeCurvePoints(&c);
                c.tc_Flags &= ~0x23;
            } else {
                // When the reset is declined, the points survive only if both low bits of the
                // curve's flags are set. Bit 0x20 is dropped in either case.
                if ((c.tc_Flags & 3) != 3) FreeCurvePoints(&c);
                c.tc_Flags &= ~0x20;
            }
        }
    }
    // The three fader flags together encode the mode: audio alone is 0, velocity alone 1, none 2,
    // and CC7 with audio 3. Each case therefore has to clear the flags it does not set.
    switch (mode) {
        case 0: f = (f | TS_FADER_AUDIO) & ~(TS_FADER_CC7 | TS_FADER_VELOCITY); break;
        case 1: f = (f | TS_FADER_VELOCITY) & ~(TS_FADER_CC7 | TS_FADER_AUDIO); break;
        case 2: f &= ~(TS_FADER_CC7 | TS_FADER_AUDIO | TS_FADER_VELOCITY); break;
        case 3:
            // The question comes up only when mode 3 is newly entered and there is something to
            // lose: a volume other than 32767 or an active volume curve.
            if (before != 3 && (track->si_MixChannel.mc_Volume != 32767 || (f & TS_VOLCURVE))) {
                const bool reset =
                    AskYesNo("Do you want to reset the Audio Volume control values before changing the Volume Fader mode?");
                if (reset) {
                    f &= ~TS_VOLCURVE;
                    track->si_MixChannel.mc_Volume = 32767;
                }
            }
            f |= TS_FADER_CC7 | TS_FADER_AUDIO;
            GetTrackVolumeCurve(track, true);
            break;
        default: return;
    }
    UpdateCurveButtonState(pi, track);
}

// Returns 1 when the click was used and 0 when the caller may treat it otherwise. The project bar
// is tried first, then the heads of the visible tracks, then the section buttons; the order of the
// tests decides when areas overlap.
int TrackHeadButtonDown(ProjektInfo* pi, int32_t x, int32_t y, int32_t keys) {
    if (!WindowShowsHeads(pi)) return 0;
    if (ProjectBarClick(pi, x, y, keys | HK_LBUTTON)) return 1;
    HeadHooks& h = GetHeadHooks();
    const bool shift = keys & HK_SHIFT;
    const int32_t tracks = TrackCount(pi);
    // The visible range is clamped to the present track count, so TrackAt is not asked for an
    // index beyond the list.
    const int32_t first = std::clamp(pi->pi_VisibleStartChannels[0], 0, tracks);
    const int32_t last = std::clamp(pi->pi_VisibleEndChannels[0], 0, tracks);
    int32_t sx = 0, sy = 0;
    ViewToScreen(pi, x, y, &sx, &sy);
    plat::win::HWND view = ProjectViewWindow(pi);
    constexpr uint32_t kMenuFlags = plat::win::TPM_RIGHTBUTTON;
    for (int32_t i = first; i < last; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        HeadControl* c = TrackHeadControls(t);
        bool secondary = false;
        LinkedPartner(pi, t, &secondary);
        if (ClickVolumeKnob(pi, t, c, x, y, false)) return 1;
        if (HitHeadControl(&c[kHeadVolumeValue], x, y)) {
            BeginControlDrag(t, &c[kHeadVolumeValue], x, y);
            return 1;
        }
        if (ClickPanKnob(pi, t, c, x, y, false)) return 1;
        if (HitHeadControl(&c[kHeadPanValue], x, y)) {
            BeginControlDrag(t, &c[kHeadPanValue], x, y);
            return 1;
        }
        // The secondary track of a linked pair offers only its volume and pan controls; the tests
        // below are left to the other track of the pair.
        if (secondary) continue;
        if (HitHeadControl(&c[kHeadLock], x, y)) return SetTrackLock(pi, t, shift ? 1 : 0), 1;
        if (HitHeadControl(&c[kHeadPair], x, y)) return ToggleLink(pi, t, c), 1;
        if (HitHeadControl(&c[kHeadVolumeCurve], x, y)) return SetVolumeCurveActive(pi, t, -1), 1;
        if (t->si_Channels == 2 && HitHeadControl(&c[kHeadPanCurve], x, y)) return SetPanCurveActive(pi, t), 1;
        if (HitHeadControl(&c[kHeadTrackInfo], x, y)) {
            if (shift) {
                if (h.beginTrackMove) h.beginTrackMove(pi, i, x, y);
            } else {
                SetCurrentTrack(pi, i, 0, 1);
                if (GetTrackMenuHooks().openTrackInfoDialog) GetTrackMenuHooks().openTrackInfoDialog(pi, t);
            }
            return 1;
        }
        if (HitHeadControl(&c[kHeadMute], x, y)) {
            // Shift on a muted track that is still active makes it inactive. State 1 keeps the
            // mute on, where a toggle would remove it and ApplyTrackStates would then drop the
            // inactive flag. In other cases shift means exclusive.
            if (shift && (t->si_TrackFlags & TS_MUTE) && !(t->si_TrackFlags & TS_INACTIVE)) {
                t->si_TrackFlags |= TS_INACTIVE;
                SetTrackMute(pi, i, false, 1);
            } else {
                SetTrackMute(pi, i, shift, -1);
            }
            return 1;
        }
        if (HitHeadControl(&c[kHeadSolo], x, y)) return SetTrackSolo(pi, i, shift, -1), 1;
        if (HitHeadControl(&c[kHeadRecord], x, y)) return ClickTrackRecordSwitch(pi, t, shift), 1;
        if (HitHeadControl(&c[kHeadMonitoring], x, y)) return ClickMonitor(pi, t), 1;
        if (HitHeadControl(&c[kHeadTrackType], x, y)) {
            SetCurrentTrack(pi, i, 0, 1);
            ShowPopupMenu("POPUP_TRACKTYPE", x, y, kMenuFlags | plat::win::TPM_CENTERALIGN, view);
            return 1;
        }
        if (HitHeadControl(&c[kHeadInput], x, y)) {
            SetCurrentTrack(pi, i, 0, 1);
            ShowTrackRecordMenu(pi, t, kMenuFlags, x, y, view);
            return 1;
        }
        if (HitHeadControl(&c[kHeadOutput], x, y)) {
            SetCurrentTrack(pi, i, 0, 1);
            PopupProject = pi;
            ShowTrackOutputMenu(kMenuFlags, x, y, view, i, -1, 1, "POPUP_TRACKOUTPUT");
            return 1;
        }
        if (IsMidiTrack(t)) {
            if (HitHeadControl(&c[kHeadMidiOutput], x, y) || HitHeadControl(&c[kHeadMidiOutputMenu], x, y)) {
                SetCurrentTrack(pi, i, 0, 1);
                PopupProject = pi;
                ShowTrackOutputMenu(kMenuFlags, x, y, view, i, -1, 4, "POPUP_TRACKOUTPUT");
                return 1;
            }
            using MenuOpener = int (*)(ProjektInfo*, uint32_t, int32_t, int32_t, plat::win::HWND);
            const std::pair<int32_t, MenuOpener> menus[] = {
                {kHeadMidiPatch, ShowMidiProgramMenu}, {kHeadMidiChannel, ShowMidiChannelMenu}, {kHeadMidiDrumMap, ShowDrumMapMenu}};
            for (auto [k, open] : menus)
                if (HitHeadControl(&c[k], x, y)) {
                    SetCurrentTrack(pi, i, 0, 1);
                    open(pi, kMenuFlags, x, y, view);
                    return 1;
                }
            // A single click on these value fields is used up without effect, so it does not reach
            // the tests below; a double click opens their edit field.
            for (int32_t k : {kHeadMidiTranspose, kHeadMidiLoBank, kHeadMidiHiBank})
                if (HitHeadControl(&c[k], x, y)) return 1;
        }
        if (HitHeadControl(&c[kHeadMidiSection], x, y)) {
            SetCurrentTrack(pi, i, 0, 1);
            if (IsMidiTrack(t)) SetTrackRecordAudio(pi, t, 1);
            else SetTrackRecordMidi(pi, t, 1);
            // The fader mode must follow the change of track kind, because mode -1 chooses by
            // whether the track is now MIDI.
            SetVolumeFaderMode(pi, t, -1);
            return 1;
        }
        if (HitHeadControl(&c[kHeadPlugins], x, y)) {
            OpenTrackPluginWindow(pi, t);
            return 1;
        }
        if (HitHeadControl(&c[kHeadFx], x, y)) {
            if (h.editTrackEffectOrder) h.editTrackEffectOrder(pi, t);
            return 1;
        }
        if (HitHeadControl(&c[kHeadMinimize], x, y)) return MinimizeOrRestoreTrack(pi, t, -1), 1;
        plat::gfx::RECT slotRect{};
        int32_t flags = 0;
        // Slots count from 1 here, and 0 or less means no slot was hit; the popup context takes
        // the number counted from 0. Flag 8 leads to the insert menu. Otherwise the slot command
        // runs, and an answer of -1 opens the plugin window instead.
        if (const int32_t slot = FxSlotFromPoint(pi, t, x, y, &slotRect, &flags, 0); slot > 0) {
            SetCurrentTrack(pi, i, 0, 1);
            if (flags & 8) {
                SetPopupContext(pi, 27, slot - 1);
                if (h.showTrackFxInsertMenu) h.showTrackFxInsertMenu(pi, t, slot, 0x4001, sx, sy);
            } else if (h.pluginSlotCommand && h.pluginSlotCommand(pi, t, slot, 2, 0x1C0000) == -1) {
                OpenTrackPluginWindow(pi, t);
            }
            DrawTrackInAllSections(pi, t);
            return 1;
        }
    }
    if (SectionButtonClick(pi, x, y)) return 1;
    if (OtherBarButtonClick(pi, x, y)) return 1;
    return 0;
}

// Knobs, mute, solo and the value fields react to a double click. On other track controls the
// tests fail and the search goes on to the section buttons and time fields.
int TrackHeadDoubleClick(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!WindowShowsHeads(pi)) return 0;
    const int32_t tracks = TrackCount(pi);
    const int32_t first = std::clamp(pi->pi_VisibleStartChannels[0], 0, tracks);
    const int32_t last = std::clamp(pi->pi_VisibleEndChannels[0], 0, tracks);
    for (int32_t i = first; i < last; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        HeadControl* c = TrackHeadControls(t);
        if (ClickVolumeKnob(pi, t, c, x, y, true)) return 1;
        if (ClickPanKnob(pi, t, c, x, y, true)) return 1;
        if (HitHeadControl(&c[kHeadMute], x, y)) return SetTrackMute(pi, i, false, -1), 1;
        if (HitHeadControl(&c[kHeadSolo], x, y)) {
            // Passes the track's present solo state instead of toggling, so a soloed track stays
            // soloed and becomes the only one clicked for, while the exclusive argument deals with
            // the rest.
            SetTrackSolo(pi, i, true, (t->si_TrackFlags & TS_SOLO) ? 1 : 0);
            return 1;
        }
        if (TrackMidi(pi, t)) {
            // The second number of each pair is the kind of field to edit; volume and pan use
            // kinds 0 and 1 below.
            const std::pair<int32_t, int32_t> fields[] = {
                {kHeadMidiTranspose, 2}, {kHeadMidiHiBank, 3}, {kHeadMidiLoBank, 4}};
            for (auto [k, kind] : fields)
                if (HitHeadControl(&c[k], x, y)) return OpenValueEditField(pi, t, kind), 1;
        }
        if (HitHeadControl(&c[kHeadVolumeValue], x, y)) return OpenValueEditField(pi, t, 0), 1;
        if (HitHeadControl(&c[kHeadPanValue], x, y)) return OpenValueEditField(pi, t, 1), 1;
    }
    if (SectionButtonClick(pi, x, y)) return 1;
    for (int32_t s = 0; s < 3; ++s) {
        HeadControl* h = SectionHeaderControls(pi, s);
        // A section whose time field group is negative is passed over, so its fields cannot open
        // an editor.
        if (GetTimeFieldGroup(pi, s) < 0) continue;
        for (int32_t i = 0; i < kTimeFieldsPerSection; ++i)
            if (HitHeadControl(&h[kHeaderTime0 + i], x, y)) return OpenTimeEditField(pi, s, i), 1;
    }
    return 0;
}
