// The numbered device command ranges of the track popups: output devices, record
// inputs, markers, submix busses and MIDI outputs with instruments; and the head
// labels they refresh.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/render/ChannelEffects.h"
#include "audio/play/PlayRange.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "platform/midi/Midi.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadDraw.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"

namespace pw = plat::win;

namespace {
// Serves five blocks of numbered menu commands: output devices, record inputs, markers, busses and
// MIDI outputs. DeviceRangeCommand turns an id into a zero-based entry and either sets the menu
// item's state or passes the entry to the matching Choose function. Apart from markers, which move
// the cursor, and output choices aimed at a bus or the analysis display, these act on the current
// track and carry settings over to its linked partner. They then refresh the head labels, which
// the lower functions format, store in the track's head controls and redraw on request.
// PopupBusIndex, DeviceListForAnalysis and PopupDisplay, set outside these functions, decide what
// a choice applies to.
bool Playing() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }
bool Recording(ProjektInfo* pi) { return GetViewHooks().isRecording && GetViewHooks().isRecording(pi); }

// Cuts the text to the control's fixed buffer and ends it with a zero; a null control is ignored.
void CopyLabel(HeadControl* c, const char* text) {
    if (!c) return;
    const size_t n = std::min(std::strlen(text), sizeof c->text - 1);
    std::memcpy(c->text, text, n);
    c->text[n] = 0;
}

// How an entry of the record-input block maps to a device and side: a track whose
// input kind is one side (1 left, 2 right) lists every device twice, left then right,
// whether it is a stereo or a mono track; others list each device once.
bool TwoEntriesPerDevice(const SampleInfo* track) { return track->si_InputMode == 1 || track->si_InputMode == 2; }
// Applies the same pairing that ChooseRecordInput decodes: 3 devices give 6 entries for a
// one-sided track and 3 for others, capped at the size of the command block. A negative device
// count is treated as none.
int32_t RecordInputEntries(const SampleInfo* track) {
    const int32_t devices = std::max(0, GetNumRecordDevices());
    return std::min<int32_t>(TwoEntriesPerDevice(track) ? devices * 2 : devices, kRecordInputCount);
}

// Shared last step for a changed track output. It must run after the track's fields are written,
// because the label is formatted from them, and it counts the change in pi_ChangeCount.
void AfterOutputChange(ProjektInfo* pi, SampleInfo* track) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    UpdateTrackOutputLabel(pi, track, true);
    if (h.updateStripOutputLabels) h.updateStripOutputLabels(pi, track);
    if (h.refreshSurroundDisplays) h.refreshSurroundDisplays(pi);
    if (h.commonTrackOutput) h.commonTrackOutput(pi);
    AsioBuildMonitorMatrix(pi, 1);
    pi->pi_ChangeCount++;
}

// One command block serves three targets, tested in this order: the analysis display when
// DeviceListForAnalysis is not -1, the current track when PopupBusIndex is negative, otherwise
// that bus. The analysis case returns before the range check, so n reaches its hook unchecked.
void ChooseOutputDevice(ProjektInfo* pi, int32_t n) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    if (DeviceListForAnalysis != -1) {
        if (h.setVisualisationSource) h.setVisualisationSource(n);
        return;
    }
    if (n < 0 || n >= GetNumOutputDevices()) return;
    if (PopupBusIndex < 0) {
        SampleInfo* track = CurrentTrack(pi);
        if (!track) return;
        // During playback a track can only move to a device that is already open.
        if (Playing() && !IsOutputOpen(n)) return;
        track->si_OutputDevice = n;
        if (track->si_Channels != 1) track->si_BusFlags &= ~ROUTE_TO_BUS;
        if (SampleInfo* partner = LinkedPartner(pi, track)) {
            partner->si_OutputDevice = n;
            UpdateTrackOutputLabel(pi, partner, true);
        }
        AfterOutputChange(pi, track);
        return;
    }
    BusRecord* bus = GetProjectBus(pi, PopupBusIndex);
    if (!bus || bus->bus_Output == n) return;
    // A bus that already has an output is switched by SetPlaybackDevice; one with a negative
    // output just takes the number, and the labels and monitor matrix are refreshed here.
    if (bus->bus_Output >= 0) {
        SetPlaybackDevice(n, pi, bus);
        return;
    }
    bus->bus_Output = n;
    RefreshTrackOutputs(pi);
    AsioBuildMonitorMatrix(pi, 1);
}

// Reads the same popup globals in the same order as ChooseOutputDevice, so the check mark
// describes the target a click would change.
void UpdateOutputDeviceItem(ProjektInfo* pi, int32_t n, pw::CmdUI* ui) {
    if (DeviceListForAnalysis != -1) {
        const TrackMenuHooks& h = GetTrackMenuHooks();
        ui->SetCheck(h.getVisualisationSource && h.getVisualisationSource() == n ? 1 : 0);
        return;
    }
    // Stays -1 when there is no bus or track, which matches no entry and leaves every item
    // unchecked.
    int32_t current = -1;
    if (PopupBusIndex >= 0) {
        if (BusRecord* bus = GetProjectBus(pi, PopupBusIndex)) current = bus->bus_Output;
    } else if (SampleInfo* track = CurrentTrack(pi)) {
        current = GetTrackOutputTarget(track);
    }
    if (Playing() && !IsOutputOpen(n)) ui->Enable(false);
    ui->SetCheck(n == current ? 1 : 0);
}

// MIDI tracks choose among MIDI input devices, other tracks among record devices. An armed track
// keeps its input while the project records, yet the refresh calls at the end still run; an entry
// out of range returns before them.
void ChooseRecordInput(ProjektInfo* pi, int32_t n) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track || n < 0) return;
    const bool armed = track->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD);
    const bool locked = Recording(pi) && armed;
    SampleInfo* partner = LinkedPartner(pi, track);
    if (IsMidiTrack(track)) {
        if (n >= static_cast<int32_t>(plat::midi::InDeviceCount())) return;
        // A MIDI input in use for sync cannot be chosen; UpdateRecordInputItem disables the same
        // entry.
        if (GetTrackMenuHooks().isSyncMidiInput && GetTrackMenuHooks().isSyncMidiInput(n)) return;
        if (!locked) {
            track->si_MidiSettings[kMidiInSetting] = n;
            if (partner) partner->si_MidiSettings[kMidiInSetting] = n;
            if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 1);
        }
    } else {
        if (n >= RecordInputEntries(track)) return;
        if (!locked) {
            // Entries come in left/right pairs: n = 4 gives device 2 left (mode 1), n = 5 gives
            // device 2 right (mode 2).
            if (TwoEntriesPerDevice(track)) {
                track->si_InputDevice = n / 2;
                track->si_InputMode = (n & 1) ? 2 : 1;
            } else {
                track->si_InputDevice = n;
            }
            // The partner follows the device only; its own si_InputMode, and so its side, is kept.
            if (partner && track->si_Channels == 1) partner->si_InputDevice = track->si_InputDevice;
            // Has to follow the assignments above, since it is given the track's new device and
            // mode.
            if (armed) DisarmTracksOnSameInput(pi, track->si_InputDevice, GetCurrentTrackIndex(pi), track->si_InputMode, 1);
        }
    }
    UpdateTrackInputLabel(pi, track, true);
    if (GetHeadHooks().updateStripInputLabel) GetHeadHooks().updateStripInputLabel(pi, track);
    if (GetHeadHooks().refreshInputMonitoring) GetHeadHooks().refreshInputMonitoring(pi);
    if (GetViewHooks().showPositionInTimeDisplays) GetViewHooks().showPositionInTimeDisplays(pi, 17, 0);
}

// Reverses the mapping of ChooseRecordInput: with paired entries, device 2 on the right side
// checks n = 5, as both the halved number and the side must match.
void UpdateRecordInputItem(ProjektInfo* pi, int32_t n, pw::CmdUI* ui) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track) return;
    bool on;
    if (IsMidiTrack(track)) {
        on = track->si_MidiSettings[kMidiInSetting] == n;
        if (GetTrackMenuHooks().isSyncMidiInput && GetTrackMenuHooks().isSyncMidiInput(n)) ui->Enable(false);
    }
    else if (TwoEntriesPerDevice(track)) on = n / 2 == track->si_InputDevice && ((n & 1) ? 2 : 1) == track->si_InputMode;
    else on = n == track->si_InputDevice;
    ui->SetCheck(on ? 1 : 0);
}

// PopupDisplay may name a section that is not shown; the cursor then moves in section 0.
void LocateToMarker(ProjektInfo* pi, int32_t position) {
    int32_t section = PopupDisplay;
    if (section < 0 || section >= pi->pi_Displays) section = 0;
    pi->pi_CurrentDisplay = section;
    SetCursorPosition(pi, position, 19, section);
}

// n counts from zero along the first marker list. The walk also stops at the list's end, so a
// count larger than the list selects nothing.
void ChooseMarker(ProjektInfo* pi, int32_t n) {
    if (n < 0 || n >= pi->pi_MarkerCounts[0]) return;
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]);
    for (int32_t i = 0; m && i < n; ++i) m = NextOf(m);
    if (!m) return;
    pi->pi_CurrentMarker = m;
    LocateToMarker(pi, m->mle_Start);
}

// n counts bus tracks, not tracks, so GetNthBusTrack translates it into a track index; a negative
// result leaves the routing as it was. si_OutputTarget holds that zero-based index, and
// ROUTE_TO_BUS makes the label use it instead of the device.
void ChooseBus(ProjektInfo* pi, int32_t n) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track) return;
    const int32_t index = GetNthBusTrack(pi, GetCurrentTrackIndex(pi), n, 0);
    if (index < 0) return;
    track->si_OutputTarget = index;
    track->si_BusFlags |= ROUTE_TO_BUS;
    if (SampleInfo* partner = LinkedPartner(pi, track); partner && track->si_Channels == 1) {
        partner->si_OutputTarget = index;
        partner->si_BusFlags |= ROUTE_TO_BUS;
        UpdateTrackOutputLabel(pi, partner, true);
    }
    AfterOutputChange(pi, track);
}

// The entries form three groups in a row: m MIDI outputs, k project instruments, then the scanned
// ones. With m = 3, k = 2 and 4 scanned, n = 0 to 2 picks an output, 3 and 4 an existing
// instrument, and 5 to 8 create a new one; from 9 on nothing happens. Counts whose hook is not set
// are zero.
void ChooseMidiOutput(ProjektInfo* pi, int32_t n) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track || n < 0) return;
    const TrackMenuHooks& h = GetTrackMenuHooks();
    // The same bound as the popup that listed the entries.
    const int32_t m = CountListedMidiOutputs();
    const int32_t scanned = h.countScannedInstruments ? h.countScannedInstruments() : 0;
    const int32_t k = h.countProjectInstruments ? h.countProjectInstruments(pi) : 0;
    // With no instruments of either kind, an entry past the outputs shows a message and posts
    // command 32808 to the main frame instead of changing the track.
    if (n >= m && scanned == 0 && k == 0) {
        ShowMessageRes(1167, 0);
        PostMainFrameMessage(pw::WM_COMMAND, 32808, 0);
        return;
    }
    if (n >= m + k + scanned) return;  // beyond the list: nothing
    // Kept before the setting is overwritten, as the release check below needs it.
    const int32_t oldSlot = track->si_MidiSettings[kInstrumentSetting];
    if (n < m) {
        // Slot 0 means no instrument, so the track plays to the plain MIDI output n.
        track->si_MidiSettings[kInstrumentSetting] = 0;
        track->si_MidiSettings[kMidiOutSetting] = n;
    } else if (n - m < k) {
        // A slot from 1, or ~k for a MIDI-capable effect on a track.
        const int32_t slot = h.projectInstrumentSlot ? h.projectInstrumentSlot(pi, n - m) : 0;
        // Only 0 is a failure here, because ~k slots are negative and valid; a newly created
        // instrument below must have a positive slot. Either failure leaves the track's settings
        // untouched.
        if (slot == 0) return;
        track->si_MidiSettings[kInstrumentSetting] = slot;
    } else {
        const int32_t slot = h.createInstrument ? h.createInstrument(pi, track, n - m - k) : 0;
        if (slot <= 0) return;
        track->si_MidiSettings[kInstrumentSetting] = slot;
    }
    track->si_MidiSettings[kMidiTrackSetting] = 1;
    // Only positive slots are candidates for release; 0 and the negative ~k values are passed
    // over.
    if (oldSlot > 0 && oldSlot != track->si_MidiSettings[kInstrumentSetting]) {
        bool used = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            used |= t->si_MidiSettings[kInstrumentSetting] == oldSlot;
        if (!used && h.releaseInstrumentSlot) h.releaseInstrumentSlot(pi, oldSlot);
    }
    if (h.updateTrackMidiRouting) h.updateTrackMidiRouting(pi, 1);
    if (h.sendTrackProgramChange) h.sendTrackProgramChange(pi, track);
    // Only a mono track's partner copies the settings, and it gets its own program change.
    if (SampleInfo* partner = LinkedPartner(pi, track); partner && track->si_Channels == 1) {
        partner->si_MidiSettings[kMidiOutSetting] = track->si_MidiSettings[kMidiOutSetting];
        partner->si_MidiSettings[kInstrumentSetting] = track->si_MidiSettings[kInstrumentSetting];
        partner->si_MidiSettings[kMidiTrackSetting] = 1;
        if (h.sendTrackProgramChange) h.sendTrackProgramChange(pi, partner);
    }
    RefreshTrackOutputs(pi);
}
}  // namespace

// ---------------------------------------------------------------------------
// Head labels

void FormatTrackOutputLabel(ProjektInfo* pi, SampleInfo* track, char* out, int size, bool wide) {
    if (!out || size <= 0) return;
    // The caller gets an empty string, not stale text, when the project or track is null.
    out[0] = 0;
    if (!pi || !track) return;
    char text[200];
    char name[160] = {};
    if (track->si_BusFlags & ROUTE_TO_BUS) {
        // Bus numbers are shown from 1: target 2 reads " B3", and a negative target reads " B1"
        // with no name looked up from a valid index.
        const int32_t number = std::max(1, track->si_OutputTarget + 1);
        std::snprintf(text, sizeof text, " %s%ld", "B", static_cast<long>(number));
        if (SampleInfo* bus = TrackAt(pi, track->si_OutputTarget)) std::snprintf(name, sizeof name, "%s", bus->si_TrackName);
    } else {
        const int32_t device = track->si_OutputDevice;
        // An asterisk marks a track whose device differs from the master's: device 1 with the
        // master on 0 reads " *2". With more than 8 devices the mark is dropped.
        const bool master = device == MasterBusOf(pi).bus_Output;
        if (GetNumOutputDevices() <= 8) std::snprintf(text, sizeof text, " %s%ld", master ? "" : "*", static_cast<long>(device + 1));
        else std::snprintf(text, sizeof text, " %ld", static_cast<long>(device + 1));
        if (device >= 0 && device < GetNumOutputDevices()) GetAudioOutDeviceName(device, name, sizeof name, 0);
    }
    if (wide && name[0]) {
        // strncat's limit excludes the closing zero, hence the extra 1 taken off the free space.
        std::strncat(text, ": ", sizeof text - std::strlen(text) - 1);
        std::strncat(text, name, sizeof text - std::strlen(text) - 1);
    }
    // Limits the label to 30 characters; shorter text has already ended before this position.
    text[30] = 0;
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// Names are added only when the control is wider than 30. Callers that update several tracks pass
// draw as false and redraw once themselves.
void UpdateTrackOutputLabel(ProjektInfo* pi, SampleInfo* track, bool draw) {
    HeadControl* c = TrackHeadControls(track);
    if (!c) return;
    char text[64];
    FormatTrackOutputLabel(pi, track, text, sizeof text, c[kHeadOutput].width > 30);
    CopyLabel(&c[kHeadOutput], text);
    if (draw) UpdateProjectWindow(pi, 5);
}

void UpdateTrackInputLabel(ProjektInfo* pi, SampleInfo* track, bool draw) {
    HeadControl* c = TrackHeadControls(track);
    if (!c || !track) return;
    char text[200];
    char name[160] = {};
    if (IsMidiTrack(track)) {
        int32_t in = track->si_MidiSettings[kMidiInSetting];
        // An input number with no device behind it is displayed as the first one; the track's
        // setting is not changed.
        if (in < 0 || in >= static_cast<int32_t>(plat::midi::InDeviceCount())) in = 0;
        std::snprintf(text, sizeof text, " %ld", static_cast<long>(in + 1));
        std::snprintf(name, sizeof name, "%s", plat::midi::InDeviceName(static_cast<uint32_t>(in)).c_str());
    } else {
        const int32_t in = track->si_InputDevice;
        // One-sided inputs carry their side: device 1 reads " L2" in mode 1 and " R2" in mode 2.
        if (track->si_InputMode == 1 || track->si_InputMode == 2)
            std::snprintf(text, sizeof text, " %s%ld%s", track->si_InputMode == 1 ? "L" : "R", static_cast<long>(in + 1), "");
        else
            std::snprintf(text, sizeof text, GetNumRecordDevices() > 8 ? "%s  %ld%s" : "%s %ld%s", "", static_cast<long>(in + 1), "");
        if (in >= 0 && in < GetNumRecordDevices()) GetAudioInDeviceName(in, name, sizeof name, 0);
    }
    if (c[kHeadInput].width > 30 && name[0]) {
        std::strncat(text, ": ", sizeof text - std::strlen(text) - 1);
        std::strncat(text, name, sizeof text - std::strlen(text) - 1);
    }
    text[30] = 0;
    CopyLabel(&c[kHeadInput], text);
    if (draw) UpdateProjectWindow(pi, 5);
}

// Audio arming wins when both record flags are set.
int32_t TrackRecordButtonState(const SampleInfo* track) {
    if (!track) return 0;
    if (track->si_TrackFlags & TS_RECORD) return 1;
    if (track->si_TrackFlags & TS_MIDIRECORD) return 2;
    return 0;
}

void UpdateTrackRecordButton(ProjektInfo* pi, SampleInfo* track, bool draw) {
    HeadControl* c = TrackHeadControls(track);
    if (!c || !track) return;
    const int32_t state = TrackRecordButtonState(track);
    // Either armed state lights the button; the control's other flag bits are preserved.
    c[kHeadRecord].flags = (c[kHeadRecord].flags & ~HC_ON) | (state ? HC_ON : 0);
    if (draw) UpdateProjectWindow(pi, 5);
}

void UpdateTrackMuteButton(ProjektInfo* pi, SampleInfo* track, bool draw, bool strip) {
    HeadControl* c = TrackHeadControls(track);
    if (!c || !track) return;
    // Pressed when muted or silenced by another track's solo; the second state marks the latter.
    int32_t flags = c[kHeadMute].flags & ~(HC_ON | HC_SECOND);
    if (track->si_TrackFlags & (TS_MUTE | TS_SILENCED)) flags |= HC_ON;
    // A track silenced by solo gets both bits, one that is only muted gets HC_ON alone.
    if (track->si_TrackFlags & TS_SILENCED) flags |= HC_SECOND;
    c[kHeadMute].flags = flags;
    if (strip && GetTrackMenuHooks().updateStripOutputLabels) GetTrackMenuHooks().updateStripOutputLabels(pi, track);
    if (draw) UpdateProjectWindow(pi, 5);
}

// Labels are rewritten without drawing, so a single window update at the end covers all tracks.
// The strip hook is called per track and once more with a null track.
void RefreshTrackOutputs(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        UpdateTrackOutputLabel(pi, t, false);
        if (GetTrackMenuHooks().updateStripOutputLabels) GetTrackMenuHooks().updateStripOutputLabels(pi, t);
    }
    if (GetTrackMenuHooks().updateStripOutputLabels) GetTrackMenuHooks().updateStripOutputLabels(pi, nullptr);
    UpdateProjectWindow(pi, 5);
}

// ---------------------------------------------------------------------------
// The blocks

bool DeviceRangeCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    // An update without a CmdUI is turned down before any id is tested, so the update helpers can
    // use ui unchecked.
    if (update && !ui) return false;
    if (id >= kOutputDeviceFirst && id < kOutputDeviceFirst + kOutputDeviceCount) {
        const int32_t n = static_cast<int32_t>(id - kOutputDeviceFirst);
        update ? UpdateOutputDeviceItem(pi, n, ui) : ChooseOutputDevice(pi, n);
        return true;
    }
    if (id >= kRecordInputFirst && id < kRecordInputFirst + kRecordInputCount) {
        const int32_t n = static_cast<int32_t>(id - kRecordInputFirst);
        update ? UpdateRecordInputItem(pi, n, ui) : ChooseRecordInput(pi, n);
        return true;
    }
    if (id >= kMarkerFirst && id < kMarkerFirst + kMarkerCount) {
        const int32_t n = static_cast<int32_t>(id - kMarkerFirst);
        if (update) {
            MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]);
            for (int32_t i = 0; m && i < n; ++i) m = NextOf(m);
            ui->Enable(true);
            // The smaller range edge is compared because left and right may be swapped; several
            // markers at that position are all checked.
            ui->SetCheck(m && m->mle_Start == std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) ? 1 : 0);
        } else {
            ChooseMarker(pi, n);
        }
        return true;
    }
    if (id >= kBusFirst && id < kBusFirst + kBusCount) {
        const int32_t n = static_cast<int32_t>(id - kBusFirst);
        if (update) {
            const bool usable = IsVirtualProject(pi) && !IsWaveView(pi);
            ui->Enable(usable);
            const int32_t index = GetNthBusTrack(pi, GetCurrentTrackIndex(pi), n, 0);
            // The submix number counts from 1 and the index from 0, so index 4 is checked for
            // number 5.
            ui->SetCheck(usable && index >= 0 && GetTrackSubmixNumber(pi, CurrentTrack(pi)) == index + 1 ? 1 : 0);
        } else {
            ChooseBus(pi, n);
        }
        return true;
    }
    if (id >= kMidiOutFirst && id < kMidiOutFirst + kMidiOutCount) {
        // This block sets no item state on update but still claims the id.
        if (!update) ChooseMidiOutput(pi, static_cast<int32_t>(id - kMidiOutFirst));
        return true;
    }
    return false;
}
