// Previews and immediate output of the MIDI editor.
#include "midi/editor/MidiEditorOutput.h"

#include <algorithm>
#include <cmath>

#include "audio/midi/MidiOutLibrary.h"
#include "engine/Lists.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorSession.h"

namespace {
// Turns note previews into short MIDI messages and delivers each one to an output device or to an
// instrument. A preview is routed first, which decides whether it sounds and on which channel and
// key; a note-on then also scales its velocity, and both kinds hand the packed message to
// MidiEditorSendEvent. The session's instrumentSlot picks the destination there, and it also
// decides whether opening and closing touch the device. The two callbacks are shared by all
// sessions and start out null.
MidiInstrumentSink g_instrumentSink = nullptr;
MidiInstrumentCheck g_instrumentCheck = nullptr;
constexpr uint32_t kPreviewNoMidiVolume = 0x800000;
constexpr int kPreviewChannelOverride = 3;

// The session stores the track as a position in the list, so a position past the end gives null,
// which the routing treats as having no track.
SampleInfo* PreviewTrack(const MidiEditorSession* c) {
    SampleInfo* t = c && c->project ? HeadOf<SampleInfo>(&c->project->pi_TrackList) : nullptr;
    for (uint32_t i = 0; t && i < c->track; ++i) t = NextOf(t);
    return t;
}

// The object's channel map when it counts (present and not bypassed).
const MidiChannelMapView* CountingChannelMap(const MidiEditorSession* c) {
    return c->channelMap && !(c->channelMap->flags & 2) ? c->channelMap : nullptr;
}

struct RoutedPreview {
    bool send = false;
    uint8_t status = 0, key = 0;
};

RoutedPreview RoutePreview(const MidiEditorSession* c, int32_t key, int32_t channel, int32_t source, const DrumMap* drumMap,
                  uint8_t kind) {
    RoutedPreview n;
    SampleInfo* track = PreviewTrack(c);
    const MidiChannelMapView* map = CountingChannelMap(c);
    const DrumMapEntry* entry = drumMap ? drumMap->entries[key & 127] : nullptr;
    // The mask keeps the channel within 0 to 15, the range of the enable bits and of the map's
    // 16-entry arrays.
    channel &= 15;
    if (map) {
        if (map->sourceTrackFilter != 0xFF && map->sourceTrackFilter != source) return n;
        if (!(map->enabledChannels & (1u << channel))) return n;
    }
    int32_t k = key;
    // A drum map entry replaces the map's transposition instead of adding to it, but only when the
    // track was found.
    if (entry && track) {
        k = entry->outputPitch;
    } else {
        const int32_t t = map ? map->transpose[channel] : 0;
        // Clamping holds key 120 with a transposition of 12 at 127; the later mask alone would
        // turn 132 into 4.
        if (t != 0) k = std::clamp(key + t, 0, 127);
    }
    int32_t ch = channel;
    const int32_t override = track ? track->si_MidiSettings[kPreviewChannelOverride] : 0xFF;
    // The track's own channel wins, then the drum entry's, then the map's remap. 0xFF means the
    // track sets none, and a negative drum channel keeps the incoming one.
    if (track && override != 0xFF && override >= 0 && override < 16) {
        ch = override;
    } else if (entry && track) {
        if (entry->outputChannel >= 0) ch = entry->outputChannel;
    } else if (!entry && map) {
        ch = map->remap[channel] & 15;
    }
    n.send = true;
    n.status = static_cast<uint8_t>(kind | ch);
    n.key = static_cast<uint8_t>(k & 127);
    return n;
}
}  // namespace

void SetMidiInstrumentSink(MidiInstrumentSink sink) { g_instrumentSink = sink; }
void SetMidiInstrumentCheck(MidiInstrumentCheck check) { g_instrumentCheck = check; }

int32_t TrackInstrumentSlot(ProjektInfo* project, const SampleInfo* track) {
    const int32_t slot = track ? track->si_MidiSettings[4] : 0;
    // Without an installed check no slot counts as occupied, so the track plays through its
    // device.
    return slot > 0 && g_instrumentCheck && g_instrumentCheck(project, slot) ? slot : 0;
}

void MidiEditorSendEvent(MidiEditorSession* c, uint32_t message) {
    if (!c) return;
    if (c->instrumentSlot <= 0) {
        MidiEngineEvent e{};
        e.milliseconds = 0xFFFF;
        e.message = message & 0xFFFFFF;
        playEvent(&e, c->outputDevice);
        return;
    }
    // Without a sink the event is dropped; it does not fall back to the device.
    if (g_instrumentSink)
        g_instrumentSink(c->project, c->instrumentSlot, static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                         static_cast<uint8_t>(message >> 16));
}

void MidiEditorPreviewNoteOn(MidiEditorSession* c, int32_t key, int32_t channel, int32_t source, const DrumMap* drumMap,
                             int32_t velocity) {
    if (!c) return;
    const RoutedPreview n = RoutePreview(c, key, channel, source, drumMap, 0x90);
    if (!n.send) return;
    SampleInfo* track = PreviewTrack(c);
    const MidiChannelMapView* map = CountingChannelMap(c);
    double v = velocity;
    if (map && map->velocityScale != 0xFFFF) v = v * map->velocityScale / 65535.0;
    if (track) {
        const DrumMapEntry* entry = drumMap ? drumMap->entries[key & 127] : nullptr;
        if (entry) v *= entry->velocityFactor;
        const int32_t volume = track->si_MixChannel.mc_Volume;
        // Volume runs from -32768 to 32767, so 0 gives 32768 / 65535 and a velocity of 100 becomes
        // about 50.
        if (volume != 32767 && !(track->si_TrackFlags & kPreviewNoMidiVolume)) v = v * (volume + 32768.0) / 65535.0;
    }
    // The lower bound matters because a MIDI note-on with velocity 0 acts as a note-off.
    v = std::clamp(v, 1.0, 127.0);
    const auto out = static_cast<uint32_t>(v + 0.499);
    MidiEditorSendEvent(c, n.status | (uint32_t(n.key) << 8) | (out << 16));
}

void MidiEditorPreviewNoteOff(MidiEditorSession* c, int32_t key, int32_t channel, int32_t source, const DrumMap* drumMap,
                              int32_t releaseVelocity) {
    if (!c) return;
    // The routing is worked out again rather than remembered, so map, drum map and track settings
    // must match those at note-on for the same key and channel to be released.
    const RoutedPreview n = RoutePreview(c, key, channel, source, drumMap, 0x80);
    if (!n.send) return;
    MidiEditorSendEvent(c, n.status | (uint32_t(n.key) << 8) | (uint32_t(releaseVelocity & 127) << 16));
}

void MidiEditorOpenDevice(MidiEditorSession* c) {
    if (c && c->instrumentSlot <= 0) initMidiDevice(c->outputDevice, 2);
}

void MidiEditorCloseDevice(MidiEditorSession* c, bool commit) {
    if (!c) return;
    if (c->instrumentSlot <= 0) closeMidiDevice(c->outputDevice, 2);
    // Either way the edit history is freed, so undo ends here.
    if (commit)
        MidiEditorCommit(c);
    else
        MidiEditorRevert(c);
}
