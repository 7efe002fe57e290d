// Job generation over the output engine. Runs on the playback thread; the note
// states are written here and, after playback has stopped, by the release at stop.
#include "midi/MidiJobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "audio/midi/MidiInput.h"
#include "audio/midi/MidiOutLibrary.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordUnits.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/TrackRender.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Pools.h"
#include "engine/signal/ChannelMapFields.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "midi/editor/DrumMap.h"
#include "platform/midi/Midi.h"

namespace midijobs {

// Note state flags: notes were started; the track's chase state waits to be sent.
constexpr uint32_t kNotesStarted = 0x1, kChasePending = 0x2;

struct NoteState {
    uint32_t flags = 0;  // kNotesStarted, kChasePending; bit 16 + channel: sustain held
    uint8_t counts[16][128] = {};
    int16_t shifts[16][128] = {};  // ms a quantized note-on moved; its note-off moves alike
    int32_t device = -1;
    MidiChaseTable own{};          // the track's own table (bounces)
    MidiChaseTimes times{};        // when each entry of the table in use was set
    MidiChaseTable* table = nullptr;  // the table in use: the device's or the own one
    // The track's meter: the loudest note-on velocity since the last report and where
    // it plays; the position of the last report (-1: none yet).
    int32_t meterVelocity = 0;
    int64_t meterAt = 0;
    int64_t lastMeterReport = -1;
};

std::map<SampleInfo*, NoteState> g_notes;
std::map<SampleInfo*, int32_t> g_generatedUpTo;  // -1 or missing: start again

NoteState& State(SampleInfo* t) { return g_notes[t]; }

int32_t TrackDevice(const SampleInfo* t) {
    const int32_t d = t->si_MidiSettings[1];
    return d >= 0 && static_cast<uint32_t>(d) < plat::midi::OutDeviceCount() ? d : -1;
}

MidiEngineEvent AtMs(int64_t ms, uint32_t message) {
    MidiEngineEvent e{};
    if (ms < 0) ms = 0;
    e.seconds = static_cast<uint16_t>(ms / 1000);
    e.milliseconds = static_cast<uint16_t>(ms % 1000);
    e.message = message;
    return e;
}

MidiBounceRecorder* g_recorder = nullptr;

// Where an object stops playing: its end, or in playback the start of the next object
// on the track when that one starts earlier and does not keep overlaps (flag 0x100).
// A bounce renders each object whole: merging two objects keeps both.
int32_t EffectiveObjectEnd(const PlayListEntry* o) {
    int32_t end = o->ple_EndZeit;
    if (g_recorder) return end;
    if (const PlayListEntry* next = NextOf(o); next && next->ple_StartZeit < end && !(next->ple_Flags & 0x100))
        end = std::max(o->ple_StartZeit, next->ple_StartZeit);
    return end;
}

// A bounce takes the events into its recorder, SysEx blocks copied into its project;
// each event's position counts from the start of the chunk being generated.
void Record(const std::vector<MidiEngineEvent>& job, const SysExList* sysEx) {
    MidiBounceRecorder& r = *g_recorder;
    for (const MidiEngineEvent& e : job) {
        const double ms = double(e.seconds) * 1000.0 + e.milliseconds;
        const double position = ms * r.rate / 1000.0;
        MidiEvent m{};
        m.me_Status = static_cast<uint8_t>(e.message & 0xFF);
        m.me_Data1 = static_cast<uint8_t>(e.message >> 8);
        m.me_Data2 = static_cast<uint8_t>(e.message >> 16);
        m.me_Data3 = static_cast<uint8_t>(e.message >> 24);
        m.me_SourceTrack = static_cast<uint8_t>(e.source & 0xFF);
        m.me_Flags = static_cast<uint8_t>((e.source >> 8) & 0x7F);
        if (m.me_Status == 0xF0 || m.me_Status == 0xF7) {
            if (double(r.chunkStart) - r.bounceStart + position < 0) continue;
            const int32_t id = SysExIdOf(m);
            const SysExBlock* b = sysEx ? sysEx->sxl_Head : nullptr;
            while (b && b->sx_Id != id) b = b->sx_Next;
            if (!b || !r.target) continue;
            const int32_t newId = r.target->pi_SysEx.sxl_Count + 1;
            SysExBlock* copy = NewSysExBlock(&r.target->pi_SysEx, b->sx_Bytes, newId, b->sx_Flags);
            if (!copy) continue;
            if (b->sx_Bytes > 0 && b->sx_Data && copy->sx_Data) std::memcpy(copy->sx_Data, b->sx_Data, static_cast<size_t>(b->sx_Bytes));
            m.me_Data1 = static_cast<uint8_t>(newId), m.me_Data2 = static_cast<uint8_t>(newId >> 8);
            m.me_Data3 = static_cast<uint8_t>(newId >> 16);
        }
        BounceEventSink(&r, m, position);
    }
}

int64_t EngineMs(const MidiEngineEvent& e) { return int64_t(e.seconds) * 1000 + e.milliseconds; }

// Puts a job in time order, keeping the order of equal times. Quantized note-ons can
// move before events generated earlier; the buffer is nearly sorted and sorted in place
// (the playback thread does not allocate).
void SortJobEvents(std::vector<MidiEngineEvent>& job) {
    for (size_t i = 1; i < job.size(); ++i) {
        const MidiEngineEvent e = job[i];
        const int64_t t = EngineMs(e);
        size_t k = i;
        for (; k > 0 && EngineMs(job[k - 1]) > t; --k) job[k] = job[k - 1];
        job[k] = e;
    }
}

// While a recording runs in the arrangement recording mode with a punch-in marker: the
// punch region [punch-in (not before the range start), punch-out (else the range end,
// the project end without a range)) overlaps [from, to) for a record-armed track.
bool InPunchRegion(ProjektInfo* project, SampleInfo* track, int64_t from, int64_t to) {
    if (!Recording.load() || !(GetEngineSettings().Flags & 0x4)) return false;
    if (!(track->si_TrackFlags & (0x100u | 0x10000000u))) return false;
    const MarkerListEntry* in = FindMarkerWithFlags(project, kPunchInFlag);
    if (!in) return false;
    const MarkerListEntry* out = FindMarkerWithFlags(project, kPunchOutFlag);
    const int64_t rangeStart = std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
    const int64_t rangeEnd = std::max(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
    const int64_t a = std::max<int64_t>(in->mle_Start, rangeStart);
    const int64_t b = out ? out->mle_Start : rangeEnd > rangeStart ? rangeEnd : project->pi_Length;
    return to > a && from < b;
}

// Set while a quantizing object generates: its jobs are sorted before they leave.
bool g_sortJobs = false;

void Flush(std::vector<MidiEngineEvent>& job, int32_t device, const SysExList* sysEx) {
    if (job.empty()) return;
    if (g_sortJobs) SortJobEvents(job);
    if (g_recorder) {
        Record(job, sysEx);
        job.clear();
        return;
    }
    MidiPlaybackState& s = GetMidiPlaybackState();
    s.lastJobResult = startMidiJobEx(static_cast<int32_t>(job.size()), 0, job.data(), device, sysEx);
    s.jobEventCount += static_cast<int32_t>(job.size());
    if (s.lastJobResult < 0) {
        ++s.overloadCount;
        if (const auto& report = GetMidiPlaybackHooks().reportOverload) report(s.overloadCount);
    }
    job.clear();
}

// The job buffers, kept with their room between windows so that playback does not
// allocate: one for the windows, one for note releases.
std::vector<MidiEngineEvent>& JobBuffer(int which) {
    thread_local std::vector<MidiEngineEvent> buffers[2];
    std::vector<MidiEngineEvent>& b = buffers[which];
    if (b.capacity() < static_cast<size_t>(kMidiJobMaxEvents)) b.reserve(kMidiJobMaxEvents);
    b.clear();
    return b;
}

void Push(std::vector<MidiEngineEvent>& job, const MidiEngineEvent& e, int32_t device, const SysExList* sysEx) {
    job.push_back(e);
    if (static_cast<int32_t>(job.size()) >= kMidiJobMaxEvents) Flush(job, device, sysEx);
}

}  // namespace midijobs

namespace mj = midijobs;

void SetMidiBounceRecorder(MidiBounceRecorder* recorder) { mj::g_recorder = recorder; }

bool BounceAppendEvent(MidiBounceRecorder* r, const MidiEvent& event, double position) {
    if (!r) return false;
    const double t = double(r->chunkStart) + position - r->bounceStart;
    if (t < 0) return false;
    if (static_cast<int32_t>(r->events.size()) >= kMaxBounceEvents) {
        ++r->dropped;
        return false;
    }
    MidiEvent m = event;
    m.me_Reserved = 0;
    // The time fields on the new project's own map: seconds from the bounce start, its
    // measures and quarters from them.
    const double seconds = t / (r->rate > 0 ? r->rate : 44100);
    if (r->target) SetMidiEventTime(r->target, nullptr, &m, seconds, kEventTimeSeconds, nullptr);
    else SetMidiEventSeconds(&m, seconds);
    // Into time order: before every earlier event with a later time (equal times keep
    // the order they came in).
    size_t k = r->events.size();
    while (k > 0 && r->samples[k - 1] > t) --k;
    r->events.insert(r->events.begin() + static_cast<std::ptrdiff_t>(k), m);
    r->samples.insert(r->samples.begin() + static_cast<std::ptrdiff_t>(k), t);
    return true;
}

bool BounceEventSink(MidiBounceRecorder* r, const MidiEvent& event, double position) {
    if (!r || !r->target) return false;
    return BounceAppendEvent(r, event, position);
}
MidiBounceRecorder* GetMidiBounceRecorder() { return mj::g_recorder; }

void ForgetAllTrackNotes() {
    mj::g_notes.clear();
    mj::g_generatedUpTo.clear();
}

void CountTrackNote(SampleInfo* track, int channel, int note, bool on) {
    uint8_t& n = mj::State(track).counts[channel & 15][note & 127];
    if (on) {
        if (n < kMaxNoteCount) ++n;
    } else if (n > 0) {
        --n;
    }
}

void SetTrackSustain(SampleInfo* track, int channel, bool held) {
    const uint32_t bit = 1u << (16 + (channel & 15));
    mj::NoteState& s = mj::State(track);
    s.flags = held ? (s.flags | bit) : (s.flags & ~bit);
}

int32_t TrackNoteCount(SampleInfo* track, int channel, int note) {
    auto it = mj::g_notes.find(track);
    return it == mj::g_notes.end() ? 0 : it->second.counts[channel & 15][note & 127];
}

int32_t ReleaseHangingNotes(SampleInfo* track, int64_t ms, int32_t device, uint16_t channelMask) {
    auto it = mj::g_notes.find(track);
    if (it == mj::g_notes.end()) return 0;
    if (!mj::g_recorder) {
        // Playback: a device the system no longer has, or a track whose instrument plays
        // its notes (its own all-notes-off ends them), is sent nothing.
        if (device < 0 || static_cast<uint32_t>(device) >= plat::midi::OutDeviceCount()) return 0;
        const MidiPlaybackHooks& ph = GetMidiPlaybackHooks();
        if (ph.trackPlaysInstrument && ph.trackPlaysInstrument(track)) return 0;
    }
    mj::NoteState& s = it->second;
    std::vector<MidiEngineEvent>& job = mj::JobBuffer(1);
    int32_t sent = 0;
    for (int ch = 0; ch < 16; ++ch) {
        if (!((channelMask >> ch) & 1)) continue;
        for (int note = 0; note < 128; ++note) {
            for (int k = 0; k < std::min<int>(s.counts[ch][note], kMaxNoteCount); ++k) {
                mj::Push(job, mj::AtMs(ms, (0x80u | ch) | (uint32_t(note) << 8)), device, nullptr);
                ++sent;
            }
            s.counts[ch][note] = 0;
        }
        if (s.flags & (1u << (16 + ch))) {
            mj::Push(job, mj::AtMs(ms, (0xB0u | ch) | (64u << 8)), device, nullptr);
            ++sent;
            s.flags &= ~(1u << (16 + ch));
        }
    }
    mj::Flush(job, device, nullptr);
    // The console's MIDI-out light shows the batches sent to the device.
    if (sent > 0 && !mj::g_recorder && GetMidiLayerServices().flashLight) GetMidiLayerServices().flashLight(3);
    return sent;
}

int32_t ReleaseAllHangingNotes() {
    const int64_t ms = MidiEngineTime() / 1000 + 8;
    int32_t sent = 0;
    for (auto& [track, s] : mj::g_notes) sent += ReleaseHangingNotes(track, ms, s.device, 0xFFFF);
    mj::g_notes.clear();
    mj::g_generatedUpTo.clear();
    return sent;
}

int32_t ReleaseTrackHangingNotes(SampleInfo* track) {
    auto it = mj::g_notes.find(track);
    if (it == mj::g_notes.end()) return 0;
    const int32_t sent = ReleaseHangingNotes(track, MidiEngineTime() / 1000 + 8, it->second.device, 0xFFFF);
    mj::g_notes.erase(track);
    mj::g_generatedUpTo.erase(track);
    return sent;
}

int32_t ReleaseTrackNotesNow(ProjektInfo*, SampleInfo* track, uint16_t channelMask) {
    if (!GetMidiPlaybackState().midiPlaying && !mj::g_recorder) return 0;
    auto it = mj::g_notes.find(track);
    if (it == mj::g_notes.end()) return 0;
    return ReleaseHangingNotes(track, static_cast<int64_t>(GetMidiPlaybackState().clockOffset), it->second.device,
                               channelMask);
}

int32_t ReleaseNotesAt(ProjektInfo* project, int32_t position, SampleInfo* track, int32_t device, uint16_t channelMask,
                       int32_t afterMs) {
    const MidiPlaybackState& ps = GetMidiPlaybackState();
    const int32_t rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    const int64_t ms =
        static_cast<int64_t>(std::floor(ps.clockOffset + (double(std::max(position, ps.playStart)) - ps.playStart) * 1000.0 / rate)) +
        afterMs;
    return ReleaseHangingNotes(track, ms, device, channelMask);
}

int32_t ReleaseAllTracksNotesAt(ProjektInfo* project, int32_t position, uint16_t channelMask, int32_t afterMs) {
    if (!project || !GetMidiPlaybackState().midiPlaying) return 0;
    int32_t sent = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
        const int32_t device = mj::TrackDevice(t);
        if (device >= 0) sent += ReleaseNotesAt(project, position, t, device, channelMask, afterMs);
    }
    return sent;
}

int32_t ReleaseIfInWindow(ProjektInfo* project, SampleInfo* track, int32_t device, int32_t position, int32_t windowStart,
                          int32_t windowEnd, uint16_t channelMask) {
    if (position < windowStart || position >= windowEnd) return 0;
    return ReleaseNotesAt(project, position, track, device, channelMask);
}

void ResetMidiChaseTimes(MidiChaseTimes* times) {
    std::fill(times->at, times->at + sizeof times->at / sizeof times->at[0], -HUGE_VAL);
}

void ChaseObjectControllers(const PlayListEntry* object, int32_t position, int32_t rate, MidiChaseTable* table,
                            MidiChaseTimes* times) {
    const ProjektInfo* source = object ? object->ple_Source : nullptr;
    if (!source || !table || !source->pi_MidiEvents) return;
    const double stretch = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0;
    // In source seconds: up to the position, and never past the object's source end.
    const double upToPosition = (double(position) - object->ple_StartZeit + object->ple_SourceStart) * stretch / rate;
    const double upToEnd = double(object->ple_SourceEnd) * stretch / rate;
    const double upTo = object->ple_SourceEnd > object->ple_SourceStart ? std::min(upToPosition, upToEnd) : upToPosition;
    ObjectChannelMap* map = object->ple_ChannelMap;
    const uint16_t mask = map ? cm_ChannelMask(map) : 0xFFFF;
    const MidiEvent* ev = MidiEventsOf(const_cast<ProjektInfo*>(source));
    const int32_t n = MidiEventCount(source);
    for (int32_t i = 0; i < n && ev[i].me_Time < upTo - 0.5 / rate; ++i) {
        const MidiEvent& e = ev[i];
        if (e.me_Flags & 0x80) continue;
        if (e.me_Time * rate / stretch < object->ple_SourceStart) continue;
        const int ch = e.me_Status & 15;
        if (!((mask >> ch) & 1)) continue;
        size_t slot;
        switch (e.me_Status & 0xF0) {
            case 0xB0: slot = size_t(ch) * 128 + (e.me_Data1 & 127); break;
            case 0xC0: slot = 16 * 128 + size_t(ch); break;
            case 0xD0: slot = 16 * 128 + 16 + size_t(ch); break;
            case 0xE0: slot = 16 * 128 + 32 + size_t(ch); break;
            default: continue;
        }
        if (times) {
            // The event's place in the arrangement, in ms: a later one of another object wins.
            const double t = (e.me_Time * rate / stretch - object->ple_SourceStart + object->ple_StartZeit) * 1000.0 / rate;
            if (t <= times->at[slot]) continue;
            times->at[slot] = t;
        }
        switch (e.me_Status & 0xF0) {
            case 0xB0: table->controller[ch][e.me_Data1 & 127] = e.me_Data2 & 127; break;
            case 0xC0: table->program[ch] = e.me_Data1 & 127; break;
            case 0xD0: table->pressure[ch] = e.me_Data1 & 127; break;
            default: table->pitchBend[ch] = static_cast<uint16_t>(((e.me_Data2 & 127) << 7) | (e.me_Data1 & 127)); break;
        }
    }
}

int32_t BuildTrackChaseState(ProjektInfo* project, SampleInfo* track, int32_t position, bool ownTable) {
    if (!project || !track) return -1;
    mj::NoteState& ns = mj::State(track);
    ns.flags |= mj::kChasePending;
    MidiChaseTable* table = ownTable ? &ns.own : GetDeviceChaseTable(mj::TrackDevice(track));
    ns.table = table;
    if (!table) return -1;
    ResetMidiChaseTable(table);
    ResetMidiChaseTimes(&ns.times);
    const int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || !o->ple_Source || !(o->ple_Source->pi_SampleFlags & SF_MIDI)) continue;
        if (o->ple_StartZeit >= position) continue;
        ChaseObjectControllers(o, position, rate, table, &ns.times);
    }
    int32_t known = 0;
    for (int ch = 0; ch < 16; ++ch) {
        for (int c = 0; c < 128; ++c) known += table->controller[ch][c] != 255;
        known += (table->program[ch] != 255) + (table->pressure[ch] != 255) + (table->pitchBend[ch] != 0xFFFF);
    }
    return known;
}

const MidiChaseTable* TrackChaseTable(SampleInfo* track) {
    auto it = mj::g_notes.find(track);
    return it == mj::g_notes.end() ? nullptr : it->second.table;
}

void MarkObjectForChase(PlayListEntry* object) {
    ObjectChannelMap* m = object ? GetObjectChannelMap(object, 1) : nullptr;
    if (m) cm_Flags(m) |= CM_CHASE_PENDING | CM_CHASE_ASKED;
}

void ResetTrackGeneration(ProjektInfo* project) {
    if (!project) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) mj::g_generatedUpTo[t] = -1;
}

namespace midijobs {

// The track's program (255: none) and bank bytes of its MIDI settings.
uint8_t TrackProgram(const SampleInfo* t) { return static_cast<uint8_t>(static_cast<uint32_t>(t->si_MidiSettings[kTrackProgramBank]) & 0xFF); }
uint8_t TrackBank(const SampleInfo* t, bool high) {
    return static_cast<uint8_t>((static_cast<uint32_t>(t->si_MidiSettings[kTrackProgramBank]) >> (high ? 8 : 16)) & 0xFF);
}

// The chase events of an object at the engine time `ms`: per output channel of the
// channels it plays, the program with its bank (the track's, else the map's, else the
// table's), then, when the track's chase is pending, the pitch bend, channel pressure
// and controllers the table knows.
void EmitChase(std::vector<MidiEngineEvent>& job, SampleInfo* track, PlayListEntry* object, bool raw, int64_t ms,
               int32_t device, const SysExList* sysEx) {
    NoteState& ns = State(track);
    const MidiChaseTable* table = ns.table;
    ObjectChannelMap* map = object->ple_ChannelMap;
    const bool mapped = map && !raw && !(cm_Flags(map) & CM_BYPASS);
    const bool controllers = (ns.flags & kChasePending) != 0;
    const bool noProgramChase = map && (cm_Flags(map) & CM_NO_PROGRAM_CHASE);
    const uint16_t mask = mapped ? cm_ChannelMask(map) : 0xFFFF;
    uint16_t done = 0;
    const auto cc = [&](int ch, int c, int v) {
        Push(job, AtMs(ms, (0xB0u | ch) | (uint32_t(c) << 8) | (uint32_t(v) << 16)), device, sysEx);
    };
    for (int src = 0; src < 16; ++src) {
        if (!((mask >> src) & 1)) continue;
        const uint32_t trackChannel = static_cast<uint32_t>(track->si_MidiSettings[kTrackMidiOutChannel]) & 0xFF;
        const int ch = trackChannel <= 15 ? static_cast<int>(trackChannel) : mapped ? (cm_OutChannel(map, src) & 15) : src;
        if ((done >> ch) & 1) continue;
        done = static_cast<uint16_t>(done | (1u << ch));
        uint8_t program = raw ? 255 : TrackProgram(track);
        uint8_t msb = raw ? 255 : TrackBank(track, true), lsb = raw ? 255 : TrackBank(track, false);
        if (program == 255 && mapped) {
            program = cm_Program(map, src);
            msb = cm_BankHigh(map, src), lsb = cm_BankLow(map, src);
        }
        if (program == 255 && table && !noProgramChase) {
            program = table->program[ch];
            msb = table->controller[ch][0], lsb = table->controller[ch][32];
        }
        if (program != 255) {
            if (msb != 255) cc(ch, 0, msb);
            if (lsb != 255) cc(ch, 32, lsb);
            Push(job, AtMs(ms, (0xC0u | ch) | (uint32_t(program & 127) << 8)), device, sysEx);
        }
        if (noProgramChase || !controllers || !table) continue;
        if (table->pitchBend[ch] != 0xFFFF)
            Push(job, AtMs(ms, (0xE0u | ch) | (uint32_t(table->pitchBend[ch] & 127) << 8) | (uint32_t(table->pitchBend[ch] >> 7) << 16)),
                 device, sysEx);
        if (table->pressure[ch] != 255) Push(job, AtMs(ms, (0xD0u | ch) | (uint32_t(table->pressure[ch]) << 8)), device, sysEx);
        for (int c = 1; c < 128; ++c) {
            if (c == 32 || table->controller[ch][c] == 255) continue;
            cc(ch, c, table->controller[ch][c]);
            if (c == 64) SetTrackSustain(track, ch, table->controller[ch][c] > 63);
        }
    }
    if (map) cm_Flags(map) &= static_cast<uint8_t>(~(CM_CHASE_PENDING | CM_NO_PROGRAM_CHASE));
    ns.flags &= ~kChasePending;
}

}  // namespace midijobs

int32_t QueueMidiObjectWindow(ProjektInfo* project, SampleInfo* track, PlayListEntry* object, int64_t src,
                              int64_t cur, int64_t pieceEnd) {
    ProjektInfo* source = object->ple_Source;
    const int32_t device = mj::TrackDevice(track);
    MidiPlaybackState& ps = GetMidiPlaybackState();
    const int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    const int32_t windowStart = ps.playStart;
    mj::NoteState& ns = mj::State(track);
    std::vector<MidiEngineEvent>& job = mj::JobBuffer(0);
    const SysExList* sysEx = &source->pi_SysEx;
    const double stretch = object->ple_Stretch > 0 ? object->ple_Stretch : 1.0;
    const int32_t objectEnd = mj::EffectiveObjectEnd(object);
    const bool raw = mj::g_recorder && mj::g_recorder->raw;
    const DrumMap* drumMap = raw ? nullptr : FindDrumMap(project, TrackDrumMapId(track));
    ObjectChannelMap* map = object->ple_ChannelMap;
    const bool mapped = map && !raw && !(cm_Flags(map) & CM_BYPASS);
    int32_t queued = 0;
    // The chase first, at the clock's present time; a raw bounce takes the events as
    // they stand and clears the map's chase marks.
    if (raw) {
        if (map) cm_Flags(map) &= static_cast<uint8_t>(~(CM_CHASE_PENDING | CM_NO_PROGRAM_CHASE));
        ns.flags &= ~mj::kChasePending;
    } else if ((map && (cm_Flags(map) & CM_CHASE_PENDING)) || (ns.flags & mj::kChasePending)) {
        mj::EmitChase(job, track, object, raw, static_cast<int64_t>(ps.clockOffset), device, sysEx);
    }
    // A muted track or object sends no events (its chase state went out above; its
    // hanging notes are still released at the object's end).
    if (IsTrackMuted(track) || IsObjectMuted(object, track)) {
        mj::Flush(job, device, sysEx);
        return 0;
    }
    const int32_t trackTranspose = std::clamp(track->si_MidiSettings[kTrackTranspose], -127, 127);
    const uint8_t trackProgram = mj::TrackProgram(track);
    const uint32_t trackChannel = static_cast<uint32_t>(track->si_MidiSettings[kTrackMidiOutChannel]) & 0xFF;
    const MidiEvent* ev = MidiEventsOf(source);
    const int32_t n = MidiEventCount(source);
    double speed = std::fabs(GetPlaybackSpeed());  // the time scale follows the playback speed
    if (speed < 0.001 || mj::g_recorder) speed = 1.0;  // a bounce renders at normal speed
    // Real-time quantize: note-ons snap to a grid of bar / steps (the tempo and the
    // meter's numerator of the project), counted from the project start or, with the
    // relative flag, from the object's zero point; note-offs move with them.
    const int32_t quantize = mapped ? cm_Quantize(map) : 0;
    double gridMs = 0;
    if (quantize > 0) {
        const double tempo = project->pi_Tempo > 0 ? project->pi_Tempo : 120.0;
        const int32_t numerator = project->pi_MeterNumerator >= 1 ? project->pi_MeterNumerator : 4;
        gridMs = numerator * 60000.0 / (tempo * quantize);
    }
    const bool relativeGrid = mapped && (cm_Flags(map) & CM_RELATIVE);
    mj::g_sortJobs = gridMs > 0;
    int32_t i = FindEventAtSeconds(ev, n, double(src) * stretch / rate);
    for (; i >= 0 && i < n; ++i) {
        const MidiEvent& e = ev[i];
        const double p = e.me_Time * rate / stretch - double(src) + double(cur);
        if (p >= pieceEnd) break;
        if (p < cur || (e.me_Flags & 0x80)) continue;
        uint8_t status = e.me_Status;
        if (status == 0xFF || status == 0x00) continue;
        uint8_t data1 = e.me_Data1, data2 = e.me_Data2;
        const bool channelMessage = status >= 0x80 && status < 0xF0;
        const bool noteMessage = (status & 0xF0) == 0x80 || (status & 0xF0) == 0x90;
        const int srcChannel = status & 15;
        if (mapped) {
            if (cm_Track(map) != 0xFFFF && e.me_SourceTrack != cm_Track(map)) continue;
            if ((status & 0xF0) == 0xB0 && (cm_Flags(map) & CM_MUTE_CONTROLLERS)) continue;
            if ((status == 0xF0 || status == 0xF7) && (cm_Flags(map) & CM_MUTE_SYSEX)) continue;
            if (channelMessage) {
                if (!(cm_ChannelMask(map) & (1u << srcChannel))) continue;
                if (noteMessage) data1 = static_cast<uint8_t>(std::clamp(data1 + cm_Transpose(map, srcChannel), 0, 127));
                status = static_cast<uint8_t>((status & 0xF0) | (cm_OutChannel(map, srcChannel) & 15));
            }
        }
        // A program or bank the track or the map sets for the channel keeps the
        // events' own from replacing it.
        if (!raw && channelMessage) {
            const bool mapSetsProgram = mapped && cm_Program(map, srcChannel) != 255;
            const bool mapSetsBank = mapped && (cm_BankHigh(map, srcChannel) != 255 || cm_BankLow(map, srcChannel) != 255);
            const bool trackSetsBank = mj::TrackBank(track, true) != 255 || mj::TrackBank(track, false) != 255;
            if ((status & 0xF0) == 0xC0 && (trackProgram != 255 || mapSetsProgram)) continue;
            if ((status & 0xF0) == 0xB0 && (data1 == 0 || data1 == 32) && (trackSetsBank || mapSetsBank)) continue;
        }
        // A raw bounce leaves the track's own settings out: the object made from it
        // plays on the track, which applies them then.
        if (noteMessage && trackTranspose != 0 && !raw)
            data1 = static_cast<uint8_t>(std::clamp(data1 + trackTranspose, 0, 127));
        // The track's drum map re-routes, scales or drops its notes.
        if (drumMap && !MapDrumNote(drumMap, &status, &data1, &data2)) continue;
        // A channel the track sets replaces the event's and the drum map's (not on a
        // raw bounce, as the transposition above).
        if (channelMessage && trackChannel <= 15 && !raw) status = static_cast<uint8_t>((status & 0xF0) | trackChannel);
        const int ch = status & 15;
        const bool noteOn = (status & 0xF0) == 0x90 && data2 > 0;
        // Note-on velocities follow the object's volume, the track's volume (or its
        // volume curve where the track's velocity follows it; a bounce leaves both out)
        // and the object's fades; never down to 0.
        if (noteOn && !raw) {
            double v = data2;
            if (object->ple_Word3 >= 0 && object->ple_Word3 != 0xFFFF) v = v * object->ple_Word3 / 65535.0;
            if (!mj::g_recorder) {
                if (track->si_TrackFlags & 0x4000u)
                    v = v * (GetVolumeCurveValue(project, track, static_cast<int32_t>(p)) + 32768.0) / 65535.0;
                else if (!(track->si_TrackFlags & 0x800000u) && track->si_MixChannel.mc_Volume != 32767)
                    v = v * (track->si_MixChannel.mc_Volume + 32768.0) / 65535.0;
            }
            const double fromStart = p - object->ple_StartZeit, toEnd = double(object->ple_EndZeit) - p;
            if (object->ple_FadeIn > 0 && fromStart < object->ple_FadeIn) v = v * std::max(0.0, fromStart) / object->ple_FadeIn;
            if (object->ple_FadeOut > 0 && toEnd < object->ple_FadeOut) v = v * std::max(0.0, toEnd) / object->ple_FadeOut;
            if (v != data2) data2 = static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.499), 1, 127));
        }
        const bool noteOff = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
        // In the last millisecond of the object no note starts.
        if (noteOn && p >= objectEnd - rate / 1000.0) continue;
        if (noteOn) {
            CountTrackNote(track, ch, data1, true);
            ns.flags |= mj::kNotesStarted;
            if (!mj::g_recorder && data2 > ns.meterVelocity) ns.meterVelocity = data2, ns.meterAt = static_cast<int64_t>(p);
        }
        if (noteOff) CountTrackNote(track, ch, data1, false);
        if ((status & 0xF0) == 0xB0 && e.me_Data1 == 64) SetTrackSustain(track, ch, e.me_Data2 > 63);
        // What plays is what a later chase restores.
        if (ns.table && !raw) {
            MidiChaseTable& t = *ns.table;
            if ((status & 0xF0) == 0xB0) t.controller[ch][data1 & 127] = data2 & 127;
            if ((status & 0xF0) == 0xC0) t.program[ch] = data1 & 127;
            if ((status & 0xF0) == 0xD0) t.pressure[ch] = data1 & 127;
            if ((status & 0xF0) == 0xE0) t.pitchBend[ch] = static_cast<uint16_t>(((data2 & 127) << 7) | (data1 & 127));
        }
        double at = p;  // the arrangement position the event plays at
        if (gridMs > 0 && noteOn) {
            const double zero = relativeGrid ? double(cur) - double(src) : 0.0;
            const double t = (p - zero) * 1000.0 / rate;
            const double shift = std::round(t / gridMs) * gridMs - t;
            ns.shifts[ch][data1] = static_cast<int16_t>(std::clamp(std::lround(shift), -32768L, 32767L));
            at = p + shift * rate / 1000.0;
        } else if (gridMs > 0 && noteOff) {
            at = p + ns.shifts[ch][data1] * rate / 1000.0;
        }
        // The clock offset and the event's distance from the window start are summed
        // before the time is cut to whole milliseconds.
        const int64_t ms = static_cast<int64_t>(
            std::floor(ps.clockOffset + (at - windowStart) * 1000.0 / rate / speed + 1e-6));
        MidiEngineEvent je = mj::AtMs(ms, status == 0xF7 ? 0xF0u : status);
        je.message |= (uint32_t(data1) << 8) | (uint32_t(data2) << 16) | (uint32_t(e.me_Data3) << 24);
        je.source = static_cast<uint16_t>(e.me_SourceTrack | (e.me_Flags << 8));
        mj::Push(job, je, device, sysEx);
        ++queued;
    }
    mj::Flush(job, device, sysEx);
    mj::g_sortJobs = false;
    return queued;
}

int32_t QueueMidiObjectJobs(ProjektInfo* project, ProjektInfo*, PlayListEntry* object, SampleInfo* track,
                            int32_t length) {
    if (!project || !object || !track || length <= 0) return 0;
    ProjektInfo* source = object->ple_Source;
    if (!source || !(source->pi_SampleFlags & SF_MIDI) || !source->pi_MidiEvents) return 0;
    const int32_t device = mj::TrackDevice(track);
    if (!mj::g_recorder && (device < 0 || IsMidiOutDeviceOff(device) || !IsMidiEngineDeviceOpen(device))) return 0;
    MidiPlaybackState& ps = GetMidiPlaybackState();
    const int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    const int32_t windowStart = ps.playStart, windowEnd = ps.playStart + length;
    mj::NoteState& ns = mj::State(track);
    ns.device = device;
    const bool raw = mj::g_recorder && mj::g_recorder->raw;
    // A bounce chases into the track's own table, playback into its device's.
    const bool ownTable = mj::g_recorder != nullptr;

    auto gen = mj::g_generatedUpTo.find(track);
    const bool fresh = gen == mj::g_generatedUpTo.end() || gen->second < 0;
    const bool jumpBack = !fresh && windowStart < gen->second;
    if (fresh && !raw) {
        BuildTrackChaseState(project, track, windowStart, ownTable);
        mj::g_generatedUpTo[track] = windowStart;
    }
    // Recording into the arrangement with punch points: a record-armed track plays
    // nothing between them (the take is being recorded there); a window reaching into
    // that region only ends the track's notes.
    if (!mj::g_recorder && mj::InPunchRegion(project, track, windowStart, windowEnd)) {
        ReleaseTrackNotesNow(project, track, 0xFFFF);
        mj::g_generatedUpTo[track] = windowStart;
        return 0;
    }
    if (jumpBack) ReleaseTrackNotesNow(project, track, 0xFFFF);
    const int32_t objectStart = object->ple_StartZeit, objectEnd = mj::EffectiveObjectEnd(object);

    if (windowEnd > objectStart && windowStart < objectEnd) {
        if (jumpBack && !raw) BuildTrackChaseState(project, track, windowStart, ownTable);
        if (ObjectChannelMap* map = object->ple_ChannelMap) cm_Flags(map) &= static_cast<uint8_t>(~CM_CHASE_ASKED);
        // A looped object plays its source loop pass after pass: the window is cut into
        // pieces that each lie in one pass; a piece that reaches the loop end releases
        // the notes the pass left sounding there.
        const bool looped = ple_Looped(object) && ple_LoopEnd(object) > ple_LoopStart(object);
        const int32_t loopStart = ple_LoopStart(object), loopEnd = ple_LoopEnd(object);
        double speed = std::fabs(GetPlaybackSpeed());
        if (speed < 0.001 || mj::g_recorder) speed = 1.0;
        int64_t cur = std::max(windowStart, objectStart);
        const int64_t stop = std::min(windowEnd, objectEnd);
        do {
            // The source position (arrangement scale) that `cur` plays.
            int64_t src = int64_t(object->ple_SourceStart) + (cur - objectStart);
            if (looped && src >= loopEnd) src = loopStart + (src - loopStart) % (loopEnd - loopStart);
            int64_t pieceEnd = stop;
            bool reachesLoopEnd = false;
            if (looped && src < loopEnd && cur + (loopEnd - src) <= stop) {
                pieceEnd = cur + (loopEnd - src);
                reachesLoopEnd = true;
            }
            QueueMidiObjectWindow(project, track, object, src, cur, pieceEnd);
            if (reachesLoopEnd && !(IsTrackMuted(track) || IsObjectMuted(object, track))) {
                const int64_t ms = static_cast<int64_t>(
                    std::floor(ps.clockOffset + (double(pieceEnd) - windowStart) * 1000.0 / rate / speed + 1e-6));
                ReleaseHangingNotes(track, ms, device, 0xFFFF);
            }
            cur = pieceEnd;
        } while (cur < stop && !(IsTrackMuted(track) || IsObjectMuted(object, track)));
    }
    // The object's end inside the window: what it left sounding stops there.
    ReleaseIfInWindow(project, track, device, objectEnd, windowStart, windowEnd, 0xFFFF);
    // The track's meter shows the loudest note-on velocity (x 256) at most every 100 ms
    // of output; a jump back reports at once.
    if (!mj::g_recorder && ns.meterVelocity > 0 &&
        (ns.lastMeterReport < 0 || windowEnd < ns.lastMeterReport || windowEnd - ns.lastMeterReport >= rate / 10)) {
        const MidiPlaybackHooks& mh = GetMidiPlaybackHooks();
        if (mh.trackVelocityMeter) mh.trackVelocityMeter(project, track, ns.meterAt, ns.meterVelocity * 256);
        ns.lastMeterReport = windowEnd;
        ns.meterVelocity = 0;
    }
    mj::g_generatedUpTo[track] = windowStart;
    return windowEnd - windowStart;
}

void PlayMidiBuffer(ProjektInfo* project, int32_t position, int32_t frames) {
    MidiPlaybackState& ps = GetMidiPlaybackState();
    if (!project || !ps.midiPlaying || frames <= 0) return;
    ps.jobEventCount = 0;
    // The played range wrapped back to its start (or playback jumped back): every
    // track's sounding notes end where the last block ended, and the windows go on from
    // the block's position. The note-offs go out at the new window's start, ahead of a
    // note struck again there, so that they do not cut it.
    if (position >= 0 && position < ps.playStart) {
        ReleaseAllTracksNotesAt(project, ps.playStart, 0xFFFF, 0);
        ps.playStart = position;
    }
    // The clock started with the play start, before this block was made: it starts again
    // once the events due at the start are queued (they go out at once), and the rest
    // keep their distance from them. The scheduler thread is held meanwhile, or it could
    // send the start's events by the old clock, ahead of the rest. A running MIDI
    // metronome keeps the clock it has.
    const bool restart = ps.clockStartsWithFirstBlock && ps.clockRunning && !ps.metronomeRunning;
    ps.clockStartsWithFirstBlock = false;
    if (restart) HoldMidiEngineScheduler(true);
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            QueueMidiObjectJobs(project, nullptr, o, t, frames);
    if (restart) StartMidiClock(project);  // the start ends the hold
    AdvanceMidiClock(project, frames);
}
