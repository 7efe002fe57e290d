// The routing records the track heads edit in place, kept in step with the MIDI
// settings words of the tracks.
#include "app/wiring/midi/TrackMidiRecords.h"

#include <algorithm>
#include <map>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "midi/ControllerCurves.h"
#include "midi/editor/DrumMap.h"
#include "view/commands/DynamicMenus.h"

namespace trackmidirecords {

// The heads edit record in place without announcing it, so the difference from handed is what
// shows which fields they changed. Only those go back, and a word changed elsewhere meanwhile
// keeps its new value.
struct MirroredRouting {
    TrackMidiRouting record;  // what the heads see and edit
    TrackMidiRouting handed;  // the record as it was handed out
};

// Keyed by track address. Adding other tracks to a std::map does not move an entry, so a record
// pointer already handed out stays good.
std::map<SampleInfo*, MirroredRouting>& Records() {
    static std::map<SampleInfo*, MirroredRouting> records;
    return records;
}

uint32_t Word(const SampleInfo* t, int k) { return static_cast<uint32_t>(t->si_MidiSettings[k]); }

// The instrument word counts from 1 with 0 for none, so 3 becomes slot 2 and 0 becomes -1. The
// program word packs program, bank MSB and bank LSB from the lowest byte up: 0x200105 reads as
// program 5, MSB 1, LSB 32.
TrackMidiRouting FromWords(const SampleInfo* t) {
    TrackMidiRouting r;
    r.output = t->si_MidiSettings[kTrackMidiOut] >= 0 ? t->si_MidiSettings[kTrackMidiOut] : -1;
    r.instrument = t->si_MidiSettings[kTrackInstrumentSlot] > 0 ? t->si_MidiSettings[kTrackInstrumentSlot] - 1 : -1;
    r.channel = t->si_MidiSettings[kTrackMidiOutChannel];
    r.transpose = t->si_MidiSettings[kTrackTranspose];
    r.program = static_cast<int32_t>(Word(t, kTrackProgramBank) & 0xFFu);
    r.bankMsb = static_cast<int32_t>((Word(t, kTrackProgramBank) >> 8) & 0xFFu);
    r.bankLsb = static_cast<int32_t>((Word(t, kTrackProgramBank) >> 16) & 0xFFu);
    r.drumMap = TrackDrumMapId(t);
    r.thru = (t->si_MidiSettings[kTrackMidiFlags] & TMF_THRU) ? 1 : 0;
    return r;
}

// A program or bank byte: 0..127, anything else none (255).
uint32_t ByteOf(int32_t v) { return v >= 0 && v <= 127 ? static_cast<uint32_t>(v) : 0xFFu; }

// Writes the fields the heads changed (record against the handed-out copy).
void ToWords(SampleInfo* t, const TrackMidiRouting& r, const TrackMidiRouting& was) {
    int32_t* w = t->si_MidiSettings;
    if (r.output != was.output) w[kTrackMidiOut] = r.output >= 0 ? r.output : -1;
    if (r.instrument != was.instrument) w[kTrackInstrumentSlot] = r.instrument >= 0 ? r.instrument + 1 : 0;
    if (r.channel != was.channel) w[kTrackMidiOutChannel] = r.channel >= 0 && r.channel <= 15 ? r.channel : 255;
    if (r.transpose != was.transpose) w[kTrackTranspose] = std::clamp(r.transpose, -127, 127);
    // Starts from the track's present word, so unedited bytes and the top eight bits survive:
    // 0x200105 with the program set to 7 becomes 0x200107, with -1 it becomes 0x2001FF.
    uint32_t bytes = Word(t, kTrackProgramBank);
    if (r.program != was.program) bytes = (bytes & ~0xFFu) | ByteOf(r.program);
    if (r.bankMsb != was.bankMsb) bytes = (bytes & ~0xFF00u) | ByteOf(r.bankMsb) << 8;
    if (r.bankLsb != was.bankLsb) bytes = (bytes & ~0xFF0000u) | ByteOf(r.bankLsb) << 16;
    w[kTrackProgramBank] = static_cast<int32_t>(bytes);
    if (r.drumMap != was.drumMap) SetTrackDrumMapId(t, r.drumMap);
    if (r.thru != was.thru) w[kTrackMidiFlags] = r.thru ? (w[kTrackMidiFlags] | TMF_THRU) : (w[kTrackMidiFlags] & ~TMF_THRU);
}

// A field left out here would not be written back when it is the only one edited.
bool Same(const TrackMidiRouting& a, const TrackMidiRouting& b) {
    return a.output == b.output && a.instrument == b.instrument && a.channel == b.channel &&
           a.transpose == b.transpose && a.program == b.program && a.bankMsb == b.bankMsb &&
           a.bankLsb == b.bankLsb && a.drumMap == b.drumMap && a.thru == b.thru;
}

void Commit(SampleInfo* t) {
    auto it = Records().find(t);
    if (it == Records().end() || Same(it->second.record, it->second.handed)) return;
    ToWords(t, it->second.record, it->second.handed);
    // Read back because ToWords limits values: a transpose of 200 is stored as 127, and the record
    // must show that and count as unchanged.
    it->second.record = it->second.handed = FromWords(t);
}

}  // namespace trackmidirecords

namespace tmr = trackmidirecords;

TrackMidiRouting* TrackMidiRecord(ProjektInfo*, SampleInfo* track) {
    if (!track || !IsMidiTrack(track)) {
        // A track that is no longer MIDI loses its record, unwritten edits included.
        if (track) tmr::Records().erase(track);
        return nullptr;
    }
    // Must come before the refill below, which would overwrite pending edits.
    tmr::Commit(track);
    tmr::MirroredRouting& m = tmr::Records()[track];
    m.record = m.handed = tmr::FromWords(track);
    return &m.record;
}

void CommitTrackMidiRecords(ProjektInfo* pi) {
    if (tmr::Records().empty()) return;
    const auto tracks = [](ProjektInfo* p) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t)) tmr::Commit(t);
    };
    if (pi) return tracks(pi);
    if (!GI) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) tracks(v);
}

// Edits not yet committed are lost, and pointers handed out earlier become invalid.
void ForgetTrackMidiRecords() { tmr::Records().clear(); }
