// The identity and routing labels of a mixer strip.
#include "mixer/strips/StripLabels.h"

#include <cstdio>
#include <iterator>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/record/RecordIo.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "engine/signal/Surround.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/SurroundPanner.h"

namespace {
// Turns a track's name, routing and input fields into the short texts and look numbers of its
// strip's buttons, and puts them on the controls. The formatters only write into the caller's
// buffer; the update functions find the controls by the track's position in the project's list,
// call a formatter and pass the result to SetLabel. Extra channels have strips with numbers of
// their own, and get their name and output labels in the same calls as the track's own strip. The
// two handlers at the end run a menu through the mixer hooks and then refresh the labels.
constexpr uint32_t kRecordArmed = 0x100, kMidiRecordArmed = 0x10000000, kInactiveBus = 0x200;

// The position counts from 0 and serves as the channel number in the control lookups; a track
// outside the list gives -1.
int32_t IndexOfStripTrack(ProjektInfo* pi, const SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}
// The inverse of IndexOfStripTrack: a negative index or one past the end gives null.
SampleInfo* StripTrackAt(ProjektInfo* pi, int32_t index) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}
bool IsMidiInputTrack(const SampleInfo* t) { return (t->si_Flags & SF_MIDI) || (t->si_TrackFlags & TF_MIDI); }

// A label's look where the skin has its picture (look n is image n + 1), else the plain look.
int32_t LookIfDrawn(const SctrlControl* c, int32_t look) {
    // The bound keeps image[look + 1] inside the array: look 2, for example, needs image[3].
    return look > 0 && look + 1 < static_cast<int32_t>(std::size(c->image)) && c->image[look + 1] ? look : 0;
}

void SetLabel(SctrlControl* c, const char* text, int32_t look) {
    if (!c) return;
    SctrlUpdateText(c, text, static_cast<int32_t>(std::strlen(text)));
    // The text is handed over on each call, but the look forces a redraw only when it differs, so
    // frequent refreshes stay cheap.
    if (c->stateValue != look) {
        c->stateValue = look;
        SctrlInvalidateControl(c);
    }
}
}  // namespace

// Bus routing is tested before the device. Looks: 0 for the master's device, 1 for a bus, 2 for
// another device. An early return leaves the text empty, which UpdateStripOutputLabels takes as
// "keep the label as it is".
void FormatStripOutputLabel(ProjektInfo* pi, SampleInfo* track, char* out, size_t size, int32_t* look, bool* inactive) {
    if (look) *look = 0;
    if (inactive) *inactive = false;
    if (!out || size == 0) return;
    out[0] = 0;
    if (!pi || !track) return;
    if (track->si_BusFlags & ROUTE_TO_BUS) {
        // The target is a track index from 0 and d its number from 1, so a target of -1 gives 0
        // and no text.
        const int32_t d = track->si_OutputTarget + 1;
        if (d <= 0) return;
        if (look) *look = 1;
        SampleInfo* bus = StripTrackAt(pi, d - 1);
        // A bus name is cut to seven characters. Without a name, or without a track at that index,
        // the number stands in: target 4 shows 5.
        if (bus && bus->si_TrackName[0]) std::snprintf(out, size, "%.7s", bus->si_TrackName);
        else std::snprintf(out, size, "  %2d", d);
        if (inactive) *inactive = bus && (bus->si_BusFlags & kInactiveBus);
        return;
    }
    const int32_t device = track->si_OutputDevice;
    // The match is by device number alone, so the text also depends on which output the master bus
    // currently has.
    if (pi->pi_MasterBus && device == pi->pi_MasterBus->bus_Output) {
        std::snprintf(out, size, "StMast");
        return;
    }
    if (look) *look = 2;
    std::snprintf(out, size, "  %2d", device + 1);
}

void FormatExtraChannelOutputLabel(ProjektInfo* pi, int32_t n, char* out, size_t size, int32_t* look) {
    if (look) *look = 0;
    if (!out || size == 0) return;
    out[0] = 0;
    const SurroundSetup* setup = pi ? GetSurroundSetup(pi) : nullptr;
    const int32_t speaker = n - 1;
    if (!setup || speaker < 0 || speaker >= kMaxSurroundSpeakers) return;
    // The speaker's device output: its device pair, plus 1 for the right side.
    const int32_t value = setup->SpeakerDevice[speaker];
    // Value 5 is device 2, right side, shown as "3-R". Both sides of the master's device, here 4
    // and 5 for output 2, become "StMast".
    const int32_t device = value / 2;
    if (pi->pi_MasterBus && device == pi->pi_MasterBus->bus_Output) {
        std::snprintf(out, size, "StMast");
        return;
    }
    if (look) *look = 2;
    std::snprintf(out, size, "  %2d%s", device + 1, (value & 1) ? "-R" : "-L");
}

void FormatStripInputLabel(const SampleInfo* track, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!track) return;
    if (IsMidiInputTrack(track)) {
        std::snprintf(out, size, "MIDI %2d", track->si_MidiSettings[0] + 1);
        return;
    }
    // Device 0 in mode 2 reads "1 r"; a mode other than 1, 2 or 8 gets no suffix.
    const char* suffix = track->si_InputMode == 1 ? " l" : track->si_InputMode == 2 ? " r" : track->si_InputMode == 8 ? " m" : "";
    std::snprintf(out, size, "  %2d%s", track->si_InputDevice + 1, suffix);
}

void UpdateStripInfoLabels(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    const int32_t channel = IndexOfStripTrack(pi, track);
    // Submix buses show the bus look; AUX buses their own look when the skin has one.
    SctrlControl* nameButton = FindMixerControl(pi, kTrackInfoButton, channel, 0);
    int32_t look = (track->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)) ? 1 : 0;
    // Look 2 is image 3; without that picture an AUX bus keeps the bus look.
    if ((track->si_BusFlags & ROUTE_AUX) && nameButton && nameButton->image[3]) look = 2;
    char name[16], number[16];
    std::snprintf(name, sizeof name, "%.7s", track->si_TrackName);
    std::snprintf(number, sizeof number, "%d", channel + 1);
    SetLabel(FindMixerControl(pi, kTrackInfoButton, channel, 0), name, look);
    // A track with extra channels keeps the number label of its own strip untouched here.
    if (!HasExtraChannels(track)) SetLabel(FindMixerControl(pi, kTrackInfo2Button, channel, 0), number, look);
    // The extra channels' strips carry the track's name too.
    // and their number labels the speaker's name, shortened to 20 characters.
    const SurroundSetup* setup = GetSurroundSetup(pi);
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k) {
        const int32_t strip = GetExtraStripNumber(pi, channel, k);
        SetLabel(FindMixerControl(pi, kTrackInfoButton, strip, 0), name, look);
        // Room for 20 characters and the terminator. It stays empty without a setup or beyond its
        // speaker count, and then the label is left alone.
        char speaker[21] = "";
        if (setup && k - 1 < GetSpeakerCount(setup)) AbbreviateName(setup->SpeakerName[k - 1], speaker, sizeof speaker);
        if (speaker[0]) SetLabel(FindMixerControl(pi, kTrackInfo2Button, strip, 0), speaker, look);
    }
}

void FormatMasterOutputLabel(int32_t output, char* out, size_t size) {
    if (!out || size == 0) return;
    // Outputs count from 0, so 0 shows 1; -1 and anything lower have texts of their own.
    if (output == -1) std::snprintf(out, size, "???");
    else if (output < -1) std::snprintf(out, size, "-------");
    else std::snprintf(out, size, "  %2d", output + 1);
}

void UpdateMasterOutputLabel(ProjektInfo* pi, int32_t) {
    const BusRecord* bus = pi ? pi->pi_MasterBus : nullptr;
    if (!bus) return;
    char text[16];
    FormatMasterOutputLabel(bus->bus_Output, text, sizeof text);
    // Channel 0xffff addresses the master section instead of a strip.
    SetLabel(FindMixerControl(pi, kMasterDestination, 0xffff, 0), text, 0);
}

void UpdateStripOutputLabels(ProjektInfo* pi, SampleInfo* track) {
    // Without a track: the master section's output label.
    if (pi && !track) return UpdateMasterOutputLabel(pi, 0);
    if (!pi || !track) return;
    const int32_t index = IndexOfStripTrack(pi, track);
    // Each extra channel plays on its speaker's device output.
    for (int32_t k = 1; k <= track->si_ChannelCount; ++k) {
        SctrlControl* e = FindMixerControl(pi, kTrackOutputButton, GetExtraStripNumber(pi, index, k), 0);
        // A missing control skips only this channel. The extra strips come first because a missing
        // button on the track's own strip ends the function.
        if (!e) continue;
        char text[32];
        int32_t look = 0;
        FormatExtraChannelOutputLabel(pi, k, text, sizeof text, &look);
        if (text[0]) SetLabel(e, text, LookIfDrawn(e, look));
    }
    SctrlControl* c = FindMixerControl(pi, kTrackOutputButton, index, 0);
    if (!c) return;
    char text[32];
    int32_t look = 0;
    bool inactive = false;
    FormatStripOutputLabel(pi, track, text, sizeof text, &look, &inactive);
    // Only the inactive bit changes, and the comparison below avoids a redraw when it was already
    // right. This happens even when the text is empty.
    const uint32_t style = inactive ? (c->style | SS_INACTIVE) : (c->style & ~SS_INACTIVE);
    if (style != c->style) {
        c->style = style;
        SctrlInvalidateControl(c);
    }
    if (text[0]) SetLabel(c, text, LookIfDrawn(c, look));
}

// State -1 derives the look from the track's arm flags, 1 and 2 ask for that look, and 3 counts
// only in the monitoring step below.
void UpdateStripInputLabel(ProjektInfo* pi, SampleInfo* track, int32_t state) {
    if (!pi || !track) return;
    SctrlControl* c = FindMixerControl(pi, kTrackInputButton, IndexOfStripTrack(pi, track), 0);
    if (!c) return;
    int32_t s = 0;
    // Armed: look 1; armed for MIDI: look 2 where the skin draws it. A forced look only where drawn.
    if (state == -1) {
        if (track->si_TrackFlags & (kRecordArmed | kMidiRecordArmed)) s = LookIfDrawn(c, 1);
        // Runs second so that it overrides look 1; without a picture for look 2, a track armed for
        // MIDI keeps look 1.
        if ((track->si_TrackFlags & kMidiRecordArmed) && LookIfDrawn(c, 2)) s = 2;
    } else if (state == 1 || state == 2) {
        s = LookIfDrawn(c, state);
    }
    // While the inputs are monitored and playback runs, look 3 shows a track whose
    // input is there but whose side takes nothing in; a track without a running
    // input unit shows the plain look.
    if (IsInputMonitoringActive() && PlaybackActive && LookIfDrawn(c, 3)) {
        const AudioInUnit* unit = GetTrackInputUnit(track);
        if (!unit || unit->ru_State != 768) s = 0;
        else if (state == 3 || !unit->ru_Record[GetTrackInputSide(track)]) s = 3;
    }
    char text[32];
    FormatStripInputLabel(track, text, sizeof text);
    SetLabel(c, text, s);
    // The input menu button beside it shows the same state.
    if (SctrlControl* m = FindMixerControl(pi, kTrackInput2Button, IndexOfStripTrack(pi, track), 0);
        m && m->stateValue != s) {
        m->stateValue = s;
        SctrlInvalidateControl(m);
    }
    // The monitoring switch: a MIDI track's thru, an audio track's forced monitoring.
    const MixerHooks& h = GetMixerHooks();
    // Without the hook the switch shows off; only a result above 0 shows it on.
    const int32_t monitoring = h.trackMonitoring && h.trackMonitoring(pi, track, -1) > 0 ? 1 : 0;
    if (SctrlControl* m = FindMixerControl(pi, kTrackMonitoringButton, IndexOfStripTrack(pi, track), 0);
        m && m->stateValue != monitoring) {
        m->stateValue = monitoring;
        SctrlInvalidateControl(m);
    }
}

void OnStripOutput(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    SampleInfo* track = GetStripTrack(pi, channel);
    if (!track) return;
    // The surround bus's output is its speakers: the speaker setup opens instead.
    if (track->si_ChannelCount != 0 && track == FindSurroundAuxBus(pi)) {
        if (h.frameCommand) h.frameCommand(kSpeakerSetupCommand);
        return;
    }
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    if (h.showTrackOutputMenu) h.showTrackOutputMenu(pi, channel);
    // The track is looked up again by channel, so the refresh does not rely on a pointer taken
    // before the menu ran.
    if (SampleInfo* t = GetStripTrack(pi, channel)) UpdateStripOutputLabels(pi, t);
}

void OnStripInputMenu(SctrlControl*, ProjektInfo* pi, int32_t channel, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    if (!GetStripTrack(pi, channel)) return;
    if (h.setCurrentTrack) h.setCurrentTrack(pi, channel);
    if (h.showTrackInputMenu) h.showTrackInputMenu(pi, channel);
    // With -1 the look follows the arm flags as they stand after the menu.
    if (SampleInfo* t = GetStripTrack(pi, channel)) UpdateStripInputLabel(pi, t, -1);
}
