// The tempo list of a Standard MIDI file, tick-to-seconds conversion, and the
// file summary.
#include "midi/SmfTempo.h"

#include <algorithm>

namespace {

// Turns track 0's tempo events into a list of segments, each with its start time and seconds per
// tick, so that a tick converts to seconds by one multiplication inside its segment.
// ReadSmfTempoMap builds the base entry and the list, and SmfTicksToSeconds needs both from the
// same call. ScanMidiFileInfo runs the whole path on a file: open, read tempos, walk the events,
// close, then convert the longest track's end tick.
double SecondsPerTick(int32_t ppq, double tempo) { return 1.0 / (ppq * tempo / 60.0); }

// The three bytes are big-endian microseconds per quarter: 07 A1 20 is 500000, which gives 120
// BPM. Zero would divide by zero, so the previous tempo stays.
double TempoOf(const uint8_t* data, double previous) {
    const uint32_t micros = static_cast<uint32_t>(data[0]) << 16 | data[1] << 8 | data[2];
    return micros ? 60000000.0 / micros : previous;
}

// Deltas this large are damage, not time.
constexpr uint32_t kIgnoredDelta = 0x78000000;

}  // namespace

void ReadSmfTempoMap(SmfFile* smf, int32_t* ppq, SmfTempoEntry* base, double* lastTempo,
                     std::vector<SmfTempoEntry>* list) {
    int32_t division = SmfGetDivision(smf);
    if (division <= 0) division = 384;
    if (ppq) *ppq = division;
    SmfTempoEntry first;
    first.secondsPerTick = SecondsPerTick(division, first.tempo);
    if (list) list->clear();
    double tempo = first.tempo;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    bool haveBase = false;
    int32_t tick;
    while ((tick = SmfFindMeta(smf, 0, 0x51, &data, &length)) >= 0) {
        if (length < 3) continue;
        tempo = TempoOf(data, tempo);
        if (!haveBase) {
            haveBase = true;
            first.tempo = tempo;
            first.secondsPerTick = SecondsPerTick(division, tempo);
            // The first tempo counts from tick 0 wherever its event lies, so it gets no list
            // entry.
            continue;
        }
        // tempo is already updated here, so *lastTempo follows the file even without a list or
        // once it is full.
        if (!list || list->size() >= SMF_MAX_TEMPO_CHANGES) continue;
        const SmfTempoEntry& prev = list->empty() ? first : list->back();
        const int32_t prevTick = list->empty() ? 0 : prev.tick;
        SmfTempoEntry e;
        e.tick = tick;
        e.tempo = tempo;
        e.secondsPerTick = SecondsPerTick(division, tempo);
        // Times add up segment by segment. At 480 ticks and 120 BPM, a change at tick 960 gets 0 +
        // 960/960 = 1.0 s. prev may point into the list, so it must be read before push_back moves
        // the storage.
        e.time = prev.time + (tick - prevTick) * prev.secondsPerTick;
        list->push_back(e);
    }
    if (base) *base = first;
    if (lastTempo) *lastTempo = tempo;
}

double SmfTicksToSeconds(int32_t tick, const SmfTempoEntry& base, const std::vector<SmfTempoEntry>& list,
                         size_t* cursor) {
    size_t i = cursor ? std::min(*cursor, list.size()) : 0;
    if (i > 0 && list[i - 1].tick >= tick) i = 0;  // an earlier tick: search from the start
    while (i < list.size() && list[i].tick < tick) ++i;
    // Stores the index of the entry in use, so the next call resumes there.
    if (cursor) *cursor = i > 0 ? i - 1 : 0;
    if (i == 0) return tick * base.secondsPerTick;
    const SmfTempoEntry& e = list[i - 1];
    return e.time + (tick - e.tick) * e.secondsPerTick;
}

int ScanMidiFileInfo(const std::string& path, MidiFileSummary* summary) {
    SmfFile* smf = nullptr;
    int32_t format = 0;
    const int32_t tracks = SmfOpen(&smf, path, &format, 'r');
    if (tracks < 0) return 0;
    int32_t ppq = 0;
    SmfTempoEntry base;
    double lastTempo = 0;
    std::vector<SmfTempoEntry> list;
    ReadSmfTempoMap(smf, &ppq, &base, &lastTempo, &list);
    // With several tracks, track 0 holds the tempo and is not counted.
    const int32_t first = tracks >= 2 ? 1 : 0;
    int32_t notes = 0;
    int64_t lastTick = 0;
    for (int32_t t = first; t < tracks; ++t) {
        int64_t tick = 0;
        SmfEvent ev[256];
        int32_t n;
        while ((n = SmfReadEvents(smf, t, ev, 256, nullptr)) > 0) {
            for (int32_t i = 0; i < n; ++i) {
                if (ev[i].delta < kIgnoredDelta) tick += ev[i].delta;
                // A note-on with velocity 0 is a note-off.
                if ((ev[i].status & 0xF0) == 0x90 && ev[i].data2 > 0) ++notes;
            }
        }
        lastTick = std::max(lastTick, tick);
    }
    SmfClose(smf);
    size_t cursor = 0;
    // The sum is kept in 64 bits and cut here because the conversion takes a 32-bit tick.
    const auto clamped = static_cast<int32_t>(std::min<int64_t>(lastTick, INT32_MAX));
    if (summary) {
        summary->lengthMs = static_cast<int32_t>(
            std::min(SmfTicksToSeconds(clamped, base, list, &cursor) * 1000.0, 2147483647.0));
        summary->notes = notes;
        summary->tracks = tracks;
        summary->tempo = base.tempo;
    }
    return 1;
}
