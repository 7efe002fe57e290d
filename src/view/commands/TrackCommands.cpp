// The track commands of a project window's document.
#include "view/commands/TrackCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineSettings.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/signal/Surround.h"
#include "mixer/surround/SurroundPanner.h"
#include "view/commands/DocRules.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/EditCommandHooks.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/SectionZoom.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadHooks.h"

namespace pw = plat::win;

namespace {

// Gate for the commands that only make sense with several tracks on screen: minimising, hiding,
// mixer strips and freezing. A null project or a one-track wave view fails it.
bool PlainVip(ProjektInfo* pi) { return pi && IsVirtualProject(pi) && !IsWaveView(pi); }
// A null track counts as not surround, so callers can ask before they check the track itself.
bool SurroundTrack(ProjektInfo*, SampleInfo* t) { return t && HasExtraChannels(t); }
// Bits 0 to 2 are toggled by the commands 39888 to 39890. The value belongs to the program, not to
// a project, so every window shows the same state.
uint32_t GlobalSoloOptions = 0;
// Both the ASIO mode and the monitoring setting must be on; the track's TS_HWMONITOR bit is shown
// and switched only while this holds.
bool AsioSoftwareMonitoring() { return IsAsioMode() && (GetEngineSettings().Flags4 & kFlags4AsioMonitoring); }

// The layout must come first, since the redraw uses the track positions it computes. Without a
// view only the redraw is requested.
void Relayout(ProjektInfo* pi) {
    if (auto* view = static_cast<CQor4View*>(pi->pi_View)) view->LayoutView();
    UpdateProjectWindow(pi, 0);
}

// The test is a plain mask, so a value with several bits would match a track that carries at least
// one of them.
bool AnyTrackWith(ProjektInfo* pi, uint32_t bit) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_TrackFlags & bit) return true;
    return false;
}

// After a record type change: labels, disarming, monitoring and time displays.
void AfterRecordTypeChange(ProjektInfo* pi, SampleInfo* track) {
    UpdateTrackInputLabel(pi, track, true);
    // Only a track armed for audio pushes others off its input. The index spared is that of the
    // current track, so the track passed in should be the current one, as it is when TrackCommand
    // calls.
    if (track->si_TrackFlags & TS_RECORD)
        DisarmTracksOnSameInput(pi, track->si_InputDevice, GetCurrentTrackIndex(pi), track->si_InputMode, 1);
    if (GetHeadHooks().updateStripInputLabel) GetHeadHooks().updateStripInputLabel(pi, track);
    if (GetHeadHooks().refreshInputMonitoring) GetHeadHooks().refreshInputMonitoring(pi);
    if (GetViewHooks().showPositionInTimeDisplays) GetViewHooks().showPositionInTimeDisplays(pi, 17, 0);
}

// One menu command mapped to the slot kind handed to the effect hooks. With notSurround set, the
// command is disabled and ignored for a track with extra channels.
struct EffectRow {
    uint32_t id;
    int32_t kind;
    bool notSurround;
};
// TrackCommand searches this table before its switch, so an id listed here never reaches a case.
// The row 33437 uses its kind only for the check mark; running it opens the plug-in window instead
// of a slot.
constexpr EffectRow kEffects[] = {{33932, 2, false},  {39635, 35, true},  {39636, 32, false}, {39637, 37, false},
                                  {39639, 36, true},  {39638, 76, false}, {39631, 83, true},  {39633, 84, true},
                                  {33934, 4, false},  {33936, 39, false}, {33935, 69, true},  {33437, 70, false}};

}  // namespace

// The track number in the title is found by walking the list: two tracks before this one give
// index 2 and the title says "Track 3".
void OpenTrackPluginWindow(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    if (!pi || !track) return;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++index;
    char title[96];
    std::snprintf(title, sizeof title, "DirectX / VST Plug-Ins Track %d", static_cast<int>(index + 1));
    // A track with extra channels plays through them (its own channel carries only its
    // meters): the dialog takes an extra channel's chains, at least the first, and
    // the title names that channel's speaker.
    if (track->si_ChannelCount > 0 || channel > 0) {
        // The default channel 0 becomes 1 on a track with extra channels. Extra channels count
        // from 1 but speakers from 0, so channel 1 reads SpeakerName[0].
        channel = std::max(channel, 1);
        const SurroundSetup* setup = GetSurroundSetup(pi);
        char speaker[4] = "";
        // The bound check keeps a channel beyond the setup's speakers from reading past the names.
        // The short name has room for three characters and the terminator; with no setup it stays
        // empty and the title goes without it.
        if (setup && channel - 1 < GetSpeakerCount(setup)) AbbreviateName(setup->SpeakerName[channel - 1], speaker, sizeof speaker);
        if (speaker[0]) std::snprintf(title + std::strlen(title), sizeof title - std::strlen(title), " %s", speaker);
    }
    // A channel the track does not have opens nothing, even though the title is already built.
    if (!GetTrackChannel(pi, track, channel)) return;
    if (GetTrackMenuHooks().openTrackPluginDialog) GetTrackMenuHooks().openTrackPluginDialog(pi, track, channel, title);
}

int32_t SwitchTrackMonitoring(ProjektInfo* pi, SampleInfo* track, int32_t op) {
    if (!pi || !track) return 0;
    const bool midi = IsMidiTrack(track);
    // A MIDI track keeps its state in bit 0 of setting 5. An audio track reports on only while
    // software monitoring is active, even if its flag is still set.
    const bool now = midi ? (track->si_MidiSettings[5] & 1) != 0 : AsioSoftwareMonitoring() && (track->si_TrackFlags & TS_HWMONITOR);
    if (op == -1) return now ? 1 : 0;
    const bool on = op == -2 ? !now : op != 0;
    if (midi) {
        track->si_MidiSettings[5] = on ? (track->si_MidiSettings[5] | 1) : (track->si_MidiSettings[5] & ~1);
        if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 1);
    } else if (AsioSoftwareMonitoring()) {
        track->si_TrackFlags = on ? (track->si_TrackFlags | TS_HWMONITOR) : (track->si_TrackFlags & ~TS_HWMONITOR);
        // The monitor matrix is rebuilt after the flag changes, so that it is made from the new
        // state.
        AsioBuildMonitorMatrix(pi, 1);
    } else {
        track->si_TrackFlags &= ~TS_HWMONITOR;
    }
    if (GetHeadHooks().updateStripInputLabel) GetHeadHooks().updateStripInputLabel(pi, track);
    UpdateProjectWindow(pi, 5);
    // Asks again with -1, which returns before changing anything, so the call goes only one level
    // deep. The answer is the real state, not the wish: op 1 on an audio track without software
    // monitoring returns 0.
    return SwitchTrackMonitoring(pi, track, -1);
}

// ---------------------------------------------------------------------------

void ActivateNextTrack(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t index = GetCurrentTrackIndex(pi);
    // The last track has index TrackCount - 1; there the command does nothing and does not wrap
    // round to the first.
    if (index >= TrackCount(pi) - 1) return;
    SetCurrentTrack(pi, index + 1, -1, 1);
    // A negative current display means that no section is chosen; section 0 is then used.
    const int32_t s = std::max(0, pi->pi_CurrentDisplay);
    // The visible end is exclusive: with an end of 8, tracks up to index 7 are in view and moving
    // to index 8 scrolls the section down by one.
    if (index + 1 >= pi->pi_VisibleEndChannels[s]) VerticalSectionDown(pi, 1);
}

void ActivatePreviousTrack(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t index = GetCurrentTrackIndex(pi);
    if (index <= 0) return;
    SetCurrentTrack(pi, index - 1, -1, 1);
    const int32_t s = std::max(0, pi->pi_CurrentDisplay);
    // The visible start is inclusive, so scrolling begins only when the new index lies before it.
    if (index - 1 < pi->pi_VisibleStartChannels[s]) VerticalSectionUp(pi, 1);
}

// The height value of section 0 also carries the display state: -1 is minimised, anything lower is
// hidden, and 0 or more is a shown track.
bool IsTrackMinimized(const SampleInfo* track) { return track && TrackHeightValue(track, 0) == -1; }
bool IsTrackHidden(const SampleInfo* track) { return track && TrackHeightValue(track, 0) < -1; }

int32_t CountShownTracks(ProjektInfo* pi) {
    int32_t n = 0;
    // Minimised tracks count as shown. SetTrackHidden relies on this number to keep one track on
    // screen.
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) n += IsTrackHidden(t) ? 0 : 1;
    return n;
}

void SetTrackMinimized(ProjektInfo* pi, SampleInfo* track, bool minimise, bool) {
    // A hidden track is left alone, because writing -1 or a new height would make it visible and
    // lose the height stored in its negative value.
    if (!pi || !track || TrackHeightValue(track, 0) < -1) return;
    if (!OldTrackSpacing()) {
        if (minimise) {
            for (int s = 0; s < 3; ++s) TrackHeightValue(track, s) = -1;
            return;
        }
        const int32_t section = std::max(0, pi->pi_CurrentDisplay);
        constexpr int32_t kMinimumHeight = 20;
        int32_t sectionHeight = 0;
        if (auto* view = static_cast<CQor4View*>(pi->pi_View))
            sectionHeight = view->Layout().sections[section].bottom - view->Layout().sections[section].top;
        // Heights are stored as a share of the section height in 1/32768 steps. For a section of
        // 600 the new value is 30 / 600 * 32768 = 1638. A track that already has 20 or more keeps
        // its height, and with no section height known the value stays as it is, which also avoids
        // a division by zero.
        if ((TrackHeightValue(track, 0) == -1 || track->si_Displays[0].td_Height < kMinimumHeight) && sectionHeight > 0)
            TrackHeightValue(track, 0) =
                static_cast<int32_t>(double(kMinimumHeight + 10) / sectionHeight * 32768.0);
        return;
    }
    // With the old spacing no height is computed: restoring writes 0 to all three sections, which
    // reads as neither minimised nor hidden.
    for (int s = 0; s < 3; ++s) TrackHeightValue(track, s) = minimise ? -1 : 0;
}

void SetTrackHidden(ProjektInfo* pi, SampleInfo* track, int32_t mode) {
    if (!pi || !track) return;
    // Refuses to hide the last shown track, so the window never runs empty this way. Mode 0, which
    // only shows, skips the test.
    if (mode != 0 && CountShownTracks(pi) <= 1) return;
    int32_t& v = TrackHeightValue(track, 0);
    // Mode 0 shows, -1 toggles by the current state, and other values hide.
    const bool show = mode == 0 || (mode == -1 && v < -1);
    if (show) {
        // Undoes the coding used for hiding: -1638 becomes 1638 again, while the marker -2 holds
        // no height and becomes 0.
        if (v == -2) v = 0;
        else if (v < -2) v = -v;
    } else {
        // Hiding negates the height so that showing can bring it back. Values of 2 and below
        // cannot be kept this way, since -1 means minimised and -2 is the marker; 0 or a minimised
        // -1 therefore becomes -2 and returns later as 0.
        if (v > 2) v = -v;
        else v = -2;
    }
    Relayout(pi);
    NotifyTrackChanged(pi, track, 14);
}

void SetMixerTrackHidden(ProjektInfo* pi, SampleInfo* track, int32_t mode) {
    if (!pi || !track) return;
    // Mode -1 toggles, 0 shows and other values hide; -2 leaves before the strips are touched.
    if (mode == -1) track->si_TrackFlags ^= TS_STRIP_HIDDEN;
    else if (mode == -2) return;
    else if (mode) track->si_TrackFlags |= TS_STRIP_HIDDEN;
    else track->si_TrackFlags &= ~TS_STRIP_HIDDEN;
    const EditCommandHooks& e = GetEditCommandHooks();
    // The flag is changed first and the old strips are closed before new ones are built, so the
    // mixer is set up anew with the flag in its new state.
    if (e.closeMixerStrips) e.closeMixerStrips(pi);
    if (e.buildMixerStrips) e.buildMixerStrips(pi);
    NotifyTrackChanged(pi, track, 14);
}

void DisarmTracksOnSameInput(ProjektInfo* pi, int32_t input, int32_t index, int32_t type, int redraw) {
    if (!pi) return;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        // Skips the track that keeps the input, tracks not armed for audio and tracks on another
        // device. MIDI arming is not looked at.
        if (i == index || !(t->si_TrackFlags & TS_RECORD) || t->si_InputDevice != input) continue;
        // Kinds 1 and 2 (left and right side) can record from one device together.
        const bool compatible = (type == 1 && t->si_InputMode == 2) || (type == 2 && t->si_InputMode == 1);
        // A track on kind 1 survives when kind 2 is armed and the other way round. Two tracks on
        // the same kind cannot share the device, and neither can other pairings.
        if (compatible) continue;
        t->si_TrackFlags &= ~TS_RECORD;
    }
    if (redraw) UpdateProjectWindow(pi, 5);
}

void SetTrackRecordType(ProjektInfo* pi, SampleInfo* track, int32_t type) {
    if (!track) return;
    // Stored before the follow-up call, which reads the new kind to decide which other tracks lose
    // their arming.
    track->si_InputMode = type;
    AfterRecordTypeChange(pi, track);
}

void SetTrackRecordAudio(ProjektInfo* pi, SampleInfo* track, int keepArmed) {
    if (!track) return;
    if (IsMidiTrack(track)) {
        const bool was = track->si_TrackFlags & TS_MIDIRECORD;
        track->si_TrackFlags &= ~TS_MIDIRECORD;
        // The MIDI arming carries over to audio. With keepArmed 0 the track is armed in any case;
        // with 1 an unarmed track stays unarmed. A track that is already audio skips this block
        // and only gets its displays refreshed.
        if (was || !keepArmed) track->si_TrackFlags |= TS_RECORD;
        track->si_MidiSettings[kMidiTrackSetting] = 0;
    }
    UpdateProjectWindow(pi, 5);
    if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 0);
    AfterRecordTypeChange(pi, track);
}

void SetTrackRecordMidi(ProjektInfo* pi, SampleInfo* track, int keepArmed) {
    if (!track) return;
    if (!IsMidiTrack(track)) {
        const bool was = track->si_TrackFlags & TS_RECORD;
        track->si_TrackFlags &= ~TS_RECORD;
        // Mirror of the audio case: the arming moves from TS_RECORD to TS_MIDIRECORD, so the two
        // bits are not set together by this switch.
        if (was || !keepArmed) track->si_TrackFlags |= TS_MIDIRECORD;
    }
    track->si_MidiSettings[kMidiTrackSetting] = 1;
    UpdateProjectWindow(pi, 5);
    if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 0);
    AfterRecordTypeChange(pi, track);
}

// ---------------------------------------------------------------------------

bool TrackCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    // Each id is served in two passes: the update pass only sets the menu item's state, any other
    // code runs the command. A known id gives true even when nothing could be done, for instance
    // without a track or with an empty hook.
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    if (update && !ui) return false;
    const int32_t index = GetCurrentTrackIndex(pi);
    SampleInfo* track = CurrentTrack(pi);
    const TrackMenuHooks& h = GetTrackMenuHooks();
    // A copy of the flags taken before the command runs; the cases below test the old state even
    // after they have changed the track.
    const uint32_t state = track ? track->si_TrackFlags : 0;
    // The VIP rule first; then the command's own.
    auto vip = [&](bool also = true) {
        // Uses ui, which is checked only for the update pass, so this may be called only from
        // update branches.
        ui->Enable(EnableForVirtualProject(pi, true) && track && also);
    };
    for (const EffectRow& e : kEffects) {
        if (e.id != id) continue;
        // The surround rule is tested for both passes, so a command that arrives without a menu
        // update still does nothing on such a track.
        const bool blocked = e.notSurround && SurroundTrack(pi, track);
        if (update) {
            vip(!blocked);
            ui->SetCheck(track && h.effectSlotState && h.effectSlotState(pi, track, e.kind) > 0 ? 1 : 0);
        } else if (track && !blocked) {
            if (id == 33437) OpenTrackPluginWindow(pi, track);
            else if (h.editTrackEffectSlot) h.editTrackEffectSlot(pi, track, e.kind);
        }
        return true;
    }
    switch (id) {
        case 33819:  // "Mute"
            // The comma joins both calls into one statement, so that the else below still belongs
            // to this if.
            if (update) vip(!SurroundTrack(pi, track)), ui->SetCheck((state & TS_MUTE) ? 1 : 0);
            else if (track && !SurroundTrack(pi, track)) SetTrackMute(pi, index, false, -1);
            return true;
        case 33901:  // "Mute/Inactive"
            if (update) {
                vip(!SurroundTrack(pi, track));
                ui->SetCheck((state & TS_MUTE) && (state & TS_INACTIVE) ? 1 : 0);
            } else if (track && !SurroundTrack(pi, track)) {
                // Going inactive must end up muted. A track muted before only gets its button
                // redrawn, since SetTrackMute is needed just when the mute is not set yet. An
                // inactive track is left wholly to SetTrackMute.
                if (!(state & TS_INACTIVE)) {
                    track->si_TrackFlags |= TS_INACTIVE;
                    if (state & TS_MUTE) UpdateTrackMuteButton(pi, track, true, true);
                    else SetTrackMute(pi, index, false, -1);
                } else {
                    SetTrackMute(pi, index, false, -1);
                }
                UpdateProjectWindow(pi, 1);
            }
            return true;
        case 39757:  // "Mute Bus Inputs"
            if (update) {
                ui->Enable(track && (track->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)));
                ui->SetCheck(track && (track->si_BusFlags & 0x200) ? 1 : 0);
            } else if (track) {
                // The bit is flipped before the mixer is refreshed. Only the update pass asks
                // whether the track is a bus or AUX.
                track->si_BusFlags ^= 0x200;
                if (h.updateMixer) h.updateMixer(pi);
            }
            return true;
        case 33820:
        case 33827:
            if (update) {
                vip(!SurroundTrack(pi, track));
                if (id == 33820) ui->SetCheck((state & TS_SOLO) ? 1 : 0);
            } else if (track && !SurroundTrack(pi, track)) {
                // Both ids solo the current track; 33827 differs only by the true it passes on,
                // and it shows no check mark.
                SetTrackSolo(pi, index, id == 33827, -1);
            }
            return true;
        case 39701:
            // The check mark tells whether at least one track is muted. Index -1 names no single
            // track.
            if (update) ui->Enable(EnableForVirtualProject(pi, true)), ui->SetCheck(AnyTrackWith(pi, TS_MUTE) ? 1 : 0);
            else SetTrackMute(pi, -1, false, -1);
            return true;
        case 39702:
            if (update) ui->Enable(EnableForVirtualProject(pi, true)), ui->SetCheck(AnyTrackWith(pi, TS_SOLO) ? 1 : 0);
            else SetTrackSolo(pi, -1, false, -1);
            return true;
        case 39888:
        case 39889:
        case 39890: {
            // The id picks the bit: 39890 - 39888 = 2 gives 1 << 2 = 4. The check mark of 39888 is
            // inverted, so it shows on while its bit is clear, which is the state at the start.
            const uint32_t bit = 1u << (id - 39888);
            if (update) ui->SetCheck(id == 39888 ? !(GlobalSoloOptions & bit) : (GlobalSoloOptions & bit) != 0);
            else GlobalSoloOptions ^= bit;
            return true;
        }
        case 33895:  // "Edit Volume": the head's in-place volume entry
        case 33896:  // "Edit Pan": the same for the pan
            if (update) ui->Enable(EnableForVirtualProject(pi, false));
            else if (track) OpenValueEditField(pi, track, id == 33895 ? 0 : 1);
            return true;
        case 33818:
            if (update) vip(), ui->SetCheck((state & TS_LOCK) ? 1 : 0);
            else if (track) SetTrackLock(pi, track, 0);
            return true;
        case 39731:  // "Lock all others"
            if (!update && track) SetTrackLock(pi, track, -1);
            return true;
        case 33821:  // "Record"
            if (update) vip(), ui->SetCheck((state & (TS_RECORD | TS_MIDIRECORD)) ? 1 : 0);
            else if (track) ToggleTrackRecord(pi, track, false);
            return true;
        case 39696:  // "Force Monitoring"
            if (update) {
                const bool midi = IsMidiTrack(track), soft = AsioSoftwareMonitoring();
                vip(midi || soft);
                ui->SetCheck(midi ? (track->si_MidiSettings[5] & 1) != 0 : soft && (state & TS_HWMONITOR));
            } else if (track) {
                SwitchTrackMonitoring(pi, track, -2);
            }
            return true;
        case 33823:
        case 33822:
        case 33796: {
            const uint32_t bit = id == 33823 ? TS_VOLCURVE : id == 33822 ? TS_PANCURVE : TS_SURROUND_SWITCH;
            if (update) ui->Enable(EnableForVirtualProject(pi, false) && track), ui->SetCheck((state & bit) ? 1 : 0);
            else if (track && id == 33823) SetVolumeCurveActive(pi, track, -1), UpdateProjectWindow(pi, 0);
            else if (track && id == 33822) SetPanCurveActive(pi, track), UpdateProjectWindow(pi, 0);
            else if (track && GetTrackMenuHooks().setTwoChannelSurround)
                GetTrackMenuHooks().setTwoChannelSurround(pi, track, -1), UpdateProjectWindow(pi, 0);
            return true;
        }
        case 33828:
            if (update) vip(index < TrackCount(pi) - 1);
            else ActivateNextTrack(pi);
            return true;
        case 33829:
            if (update) vip(index > 0);
            else ActivatePreviousTrack(pi);
            return true;
        case 33352:
            if (update) vip();
            else if (track && h.openTrackInfoDialog) h.openTrackInfoDialog(pi, track);
            return true;
        case 33749:
            if (update) vip();
            else if (track && h.openControllerAutomationDialog) h.openControllerAutomationDialog(pi, track), UpdateProjectWindow(pi, 0);
            return true;
        case 33536:
            if (update) {
                vip(!SurroundTrack(pi, track));
                ui->SetCheck(track && track->si_TrackExt && track->si_TrackExt->te_SurroundOn ? 1 : 0);
            } else if (track && !SurroundTrack(pi, track) && h.openSurroundPanner) {
                // Forced (no track) only when the AUX send's menu chose it: the kind of
                // an earlier pop-up must not force the menu bar's or a key's panner.
                const bool fromSendMenu = TakePopupCommand(33536) && PopupKind == 47;
                h.openSurroundPanner(pi, track, fromSendMenu);
            }
            return true;
        case 33748:
            // The check mark tests for a value below 0 and so is also set for a hidden track,
            // which SetTrackMinimized then refuses to change.
            if (update) ui->Enable(PlainVip(pi) && track), ui->SetCheck(track && TrackHeightValue(track, 0) < 0 ? 1 : 0);
            else if (PlainVip(pi) && track) {
                SetTrackMinimized(pi, track, !IsTrackMinimized(track), false);
                Relayout(pi);
                NotifyTrackChanged(pi, track, 14);
            }
            return true;
        case 33750:
        case 33751:
            // 33750 minimises every track but the current one, which is restored; 33751 restores
            // all. Hidden tracks stay hidden. Layout and notice come once after the loop, not per
            // track.
            if (!update) {
                int32_t i = 0;
                for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
                    SetTrackMinimized(pi, t, id == 33750 && i != index, false);
                Relayout(pi);
                NotifyTrackChanged(pi, nullptr, 14);
            }
            return true;
        case 34405:
            if (update) ui->Enable(PlainVip(pi) && track), ui->SetCheck(IsTrackHidden(track) ? 1 : 0);
            else if (PlainVip(pi)) SetTrackHidden(pi, track, -1);
            return true;
        // With Shift held (the high bit of the key state) the mode is 2, which always hides the
        // strip; without it the command toggles.
        case 34407:
            if (update) ui->Enable(PlainVip(pi) && track), ui->SetCheck((state & TS_STRIP_HIDDEN) ? 1 : 0);
            else if (PlainVip(pi))
                SetMixerTrackHidden(pi, track, (pw::GetKeyState(pw::VK_SHIFT) & 0x8000) ? 2 : -1);
            return true;
        // Closes and builds the mixer strips again without changing a track's flag.
        case 34408:
            if (update) ui->Enable(PlainVip(pi));
            else if (PlainVip(pi)) {
                const EditCommandHooks& e = GetEditCommandHooks();
                if (e.closeMixerStrips) e.closeMixerStrips(pi);
                if (e.buildMixerStrips) e.buildMixerStrips(pi);
            }
            return true;
        case 40376:
            if (update) ui->SetCheck(track && (track->si_InputMode == 1 || track->si_InputMode == 2) ? 1 : 0);
            else if (track) SetTrackRecordType(pi, track, track->si_InputMode == 2 ? 2 : 1);
            return true;
        case 33371:
        case 33372:
        case 33369:
        case 33370: {
            const int32_t type = id == 33371 ? 1 : id == 33372 ? 2 : id == 33369 ? 8 : 4;
            if (update) ui->SetCheck(track && track->si_InputMode == type ? 1 : 0);
            else if (track) SetTrackRecordType(pi, track, type);
            return true;
        }
        case 33531:
            if (update) ui->SetCheck(track && !IsMidiTrack(track) ? 1 : 0);
            else SetTrackRecordAudio(pi, track, 0);
            return true;
        case 33532:
            if (update) ui->SetCheck(IsMidiTrack(track) ? 1 : 0);
            else SetTrackRecordMidi(pi, track, 0);
            return true;
        // Switches between audio and MIDI with keepArmed 1, so an unarmed track stays unarmed;
        // 33531 and 33532 pass 0 and arm a track whose type they change.
        case 39832:
            if (update) ui->SetCheck(IsMidiTrack(track) ? 1 : 0);
            else if (IsMidiTrack(track)) SetTrackRecordAudio(pi, track, 1);
            else SetTrackRecordMidi(pi, track, 1);
            return true;
        case 39924:  // the volume fader modes
        case 39926:
        case 39929:
        case 39925:
        case 39927: {
            if (update) {
                if (id == 39927) ui->SetCheck(track && GetVolumeFaderMode(track) == 3 ? 1 : 0);
                return true;
            }
            if (!track) return true;
            // The ids are not in the order of the modes: 39929 gives 2 but 39925 gives 3. Mode 4
            // is no fader mode and goes to the MIDI curve hook instead.
            const int32_t mode = id == 39924 ? 0 : id == 39926 ? 1 : id == 39929 ? 2 : id == 39925 ? 3 : 4;
            if (mode == 4) {
                if (h.deactivateMidiVolumeCurve) h.deactivateMidiVolumeCurve(pi, track);
            } else {
                SetVolumeFaderMode(pi, track, mode);
            }
            // The curve button, the strip and the window show the mode, so they are refreshed
            // after it has been set.
            UpdateCurveButtonState(pi, track);
            if (GetHeadHooks().updateStripVolume) GetHeadHooks().updateStripVolume(pi, track, 34);
            UpdateProjectWindow(pi, 0);
            return true;
        }
        case 39748:
        case 39750:
        case 39749: {
            // With an empty hook no track counts as frozen, so editing and unfreezing stay
            // disabled.
            const bool frozen = h.isTrackFrozen && h.isTrackFrozen(pi, index);
            if (update) {
                bool on = PlainVip(pi) && track;
                // Freezing needs something that can sound: objects, an instrument, or a bus or AUX
                // role. The other two commands need a track that is already frozen.
                if (id == 39748) on = on && (track->si_Objects > 0 || track->si_MidiSettings[kInstrumentSetting] > 0 ||
                                             (track->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)));
                else on = on && frozen;
                ui->Enable(on);
            } else if (PlainVip(pi) && track && h.freezeTrack) {
                h.freezeTrack(pi, index, id == 39748 ? 0 : id == 39750 ? 1 : 2);
            }
            return true;
        }
        // False tells the caller that the id is no track command, so it can be handled elsewhere.
        default: return false;
    }
}
