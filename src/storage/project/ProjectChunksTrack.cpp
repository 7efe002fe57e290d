// Track chunks: LIST "trck" with the channel record "trci"/"trkx" and the chunks of
// each channel (surround panner, equalizer, compressor, delay, sends), the curve
// slots "cntr" with their points "rubb", and LIST "trky" of additional channels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/signal/EffectKinds.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/memory/Pools.h"
#include "storage/project/ProjectChunks.h"
#include "storage/project/SendLists.h"

namespace {
// Each size ends right after the last field used: the track record's final word sits at 0x2ac, so
// 0x2ac + 4 = 688, and a curve slot's at 96, so 96 + 4 = 100. A field added behind the last one
// needs the size raised with it.
constexpr int32_t kTrackRecordBytes = 688, kTrackNominalBytes = 2544, kSendBytes = 16, kSlotBytes = 100,
                  kPointBytes = 24, kMmsrBytes = 96;
// The recall mark of tracks (si_TrackFlags2) that presets of the same project use.
constexpr uint32_t kRecallMark = 0x80;
// Words of the track's MIDI settings kept in the reserved part of the record: the thru
// and controller flags (bits 0x1 and 0x2), the transposition, the key split note and
// the input channel mask.
constexpr int kMidiFlagsWord = 5, kMidiTransposeWord = 6, kMidiKeySplitWord = 8, kMidiChannelMaskWord = 9;
// Used when a record's effect order starts with a zero byte. These 12 entries are copied over a
// cleared 20-byte order, so 8 zeros follow them as terminator.
const uint8_t kDefaultTrackOrder[12] = {70, 74, 71, 75, 200, 38, 2, 39, 4, 69, 72, 73};

// An installed hook takes over completely. Without one, just the hidden state is mirrored into bit
// 0x1 of the extension, and a track without an extension is left as it is. The readers call this
// after changing track flags or the panner.
void BringExtFlagsInLine(SampleInfo* track) {
    TrackCurveHooks& hk = GetTrackCurveHooks();
    if (hk.RefreshTrackExtSwitches) {
        hk.RefreshTrackExtSwitches(track);
        return;
    }
    if (TrackExtInfo* te = track->si_TrackExt) {
        if (track->si_TrackFlags & TF_HIDDEN)
            te->te_Flags |= 0x1u;
        else
            te->te_Flags &= ~0x1u;
    }
}

uint32_t Id(char a, char b, char c, char d) { return plat::os::MakeFourCC(a, b, c, d); }
// The position in this table is the band index, so the digits 1, 3, 5, 7 stand for bands 0 to 3 in
// both writing and reading.
const uint32_t kParamIds[4] = {FourCC("tpq1"), FourCC("tpq3"), FourCC("tpq5"), FourCC("tpq7")};

// Lays out one channel's record. Track-wide fields are repeated in the record of every channel,
// but the reader leaves most of them alone unless the record is for channel 0. The offsets must
// agree with ReadChannelRecord; a null send list is stored as count 0.
void FillChannelRecord(ChunkRecord& r, SampleInfo* t, const MixChannel& ch, int32_t index, int32_t extra,
                       const SendList* sends) {
    r.PutU32(0x000, ch.mc_Flags);
    // These go to 0x004 through 0x020. The fifth and sixth land on 0x014 and 0x018, which the
    // reader takes as two send levels in records before version 5600; 0.0 there means no send.
    const float fixed[8] = {1.0f, 90.0f, 1.0f, 0.0f, 0.0f, 0.0f, -100.0f, -100.0f};
    for (int i = 0; i < 8; ++i) r.PutF32(0x004 + 4 * i, fixed[i]);
    r.PutI32(0x024, ch.mc_Volume);
    r.PutU32(0x028, t->si_TrackFlags);
    // The name is stored twice: cut to 29 characters here and up to 127 characters at 0x088. The
    // reader lays the short form over the start of the long one, so both must come from the same
    // name.
    r.PutText(0x02c, 30, t->si_TrackName, 29);
    r.PutI32(0x04c, ch.mc_Pan);  // channel word 5: the pan
    r.PutI32(0x054, t->si_InputDevice);
    // The output word holds the bus track's index for a track routed to a bus, else its output position.
    r.PutI32(0x058, (t->si_BusFlags & 1) ? t->si_OutputTarget : t->si_OutputDevice);
    r.PutI32(0x05c, t->si_InputMode);
    r.PutI32(0x060, t->si_MidiSettings[0]);
    r.PutI32(0x064, t->si_MidiSettings[1]);
    r.PutI32(0x068, t->si_MidiSettings[2]);
    r.PutI32(0x06c, t->si_MidiSettings[3]);
    r.PutI32(0x070, t->si_MidiSettings[4]);
    r.PutI32(0x074, t->si_MidiSettings[10]);
    r.PutI32(0x078, ch.mc_WordA);
    r.PutI32(0x084, t->si_MidiSettings[12]);  // the track's drum-map id (0 none)
    // The track's MIDI playback parameters: thru and controller flags, transposition,
    // key split note and the input channel mask (stored inverted, so that a record of
    // an older file, zero here, reads back as every channel).
    r.PutI32(0x128, t->si_MidiSettings[kMidiFlagsWord]);
    r.PutI32(0x12c, t->si_MidiSettings[kMidiTransposeWord]);
    r.PutI32(0x130, t->si_MidiSettings[kMidiKeySplitWord]);
    r.PutU32(0x134, static_cast<uint32_t>(t->si_MidiSettings[kMidiChannelMaskWord]) ^ 0xFFFFu);
    // The side of the linked partner, so that a reloaded project keeps its pairs; older
    // records hold 0 there and pair their linked tracks in runs.
    r.PutU32(0x138, t->si_LinkFlags & (kLinkNext | kLinkPrevious));
    r.PutI32(0x07c, ch.mc_WordB);
    r.PutI32(0x080, ch.mc_WordC);
    r.PutText(0x088, 128, t->si_TrackName, 127);
    for (int s = 0; s < 3; ++s) r.PutI32(0x108 + 4 * s, t->si_Displays[s].td_Height);
    for (int i = 0; i < 5; ++i) r.PutI32(0x114 + 4 * i, t->si_TrackViewWords[i]);
    // Channel word D is the channel's trim gain (files before version 5600 had no trim).
    r.PutI32(0x13c, ch.mc_Gain);
    // The bits in 0xd70 are run-time state and are not stored; on loading, the track keeps its own
    // values for them. The surround mark 0x800 is among them and is set again from the channel
    // count.
    r.PutU32(0x140, t->si_BusFlags & ~0xd70u);
    // The reader sizes the send list from this count before any "taux" chunk arrives, so it must
    // come from the same list that WriteSends is given later.
    r.PutI32(0x144, sends ? sends->sl_Count : 0);
    r.PutBytes(0x148, ch.mc_EffectOrder, 20);
    r.PutText(0x166, 260, t->si_RecordFileName);
    r.PutI32(0x26c, t->si_TrackWords[0]);
    r.PutI32(0x270, t->si_SecondSends ? t->si_SecondSends->sl_Count : 0);
    r.PutI32(0x27c, ch.mc_WordF);
    r.PutI32(0x280, ch.mc_WordG);
    r.PutI32(0x288, t->si_TrackWords[1]);
    r.PutF32(0x28c, ch.mc_Float);
    r.PutI16(0x290, static_cast<int16_t>(t->si_TrackWords[2]));
    r.PutI32(0x294, t->si_TrackWords[3]);
    // The version is stamped into each record, and a positive value here overrides the file's
    // version when the track is read.
    r.PutI32(0x298, kProjectFileVersion);
    r.PutI32(0x29c, extra);
    r.PutI32(0x2a0, index);
    r.PutI32(0x2a4, t->si_TrackWords[4]);
    // Creation time and track number together identify the track, so that a preset of the same
    // project can find its track again even after it has moved in the list.
    r.PutI32(0x2a8, static_cast<int32_t>(t->si_CreationTime));
    r.PutI32(0x2ac, t->si_TrackNumber);
}

// Writes one chunk per entry, with the entry's index inside so that the reader can place it
// without counting. A null or empty list writes nothing and counts as success.
int WriteSends(ProjectWriter& w, uint32_t id, const SendList* l) {
    for (int32_t i = 0; l && i < l->sl_Count; ++i) {
        ChunkRecord r(kSendBytes);
        r.PutI32(0, i);
        r.PutI32(4, l->sl_Entries[i].se_Target);
        r.PutU32(8, l->sl_Entries[i].se_Flags);
        r.PutI32(12, l->sl_Entries[i].se_Level);
        if (!WriteRecordChunk(w, id, r)) return 0;
    }
    return 1;
}

int WriteWords(ProjectWriter& w, uint32_t id, const uint32_t* words, int count) {
    ChunkRecord r(4 * count);
    for (int i = 0; i < count; ++i) r.PutU32(4 * i, words[i]);
    return WriteRecordChunk(w, id, r);
}

// Chunks 1 to 12 of one channel.
int WriteChannel(ProjectWriter& w, ProjektInfo* pi, SampleInfo* t, int32_t index, const MixChannel& ch) {
    // Channel 0 keeps the track's instrument outputs after its sends.
    struct Combined {
        // The combined list is a temporary owned by this struct, so it is freed on each of the
        // many early returns below.
        SendList* list;
        ~Combined() { FreeSendList(&list); }
    } combined{index == 0 ? CombineTrackSends(t) : nullptr};
    // Additional channels, and a channel 0 for which no combined list was made, use the channel's
    // own sends. The record's count and the "taux" chunks both take this one pointer and so cannot
    // disagree.
    const SendList* sends = combined.list ? combined.list : ch.mc_Sends;
    ChunkRecord r(kTrackRecordBytes);
    // The number of additional channels is stored with channel 0 alone; the others carry 0 there.
    FillChannelRecord(r, t, ch, index, index == 0 ? t->si_ChannelCount : 0, sends);
    RiffChunk c;
    if (!CreatePlainChunk(w, &c, index == 0 ? ck::trci : ck::trkx, kTrackNominalBytes)) return 0;
    // The record has to precede the channel's other chunks: it tells the reader which channel they
    // belong to, which version rules apply and how long the send list is.
    if (!WriteChunkBytes(w, r.Data(), kTrackRecordBytes) || !AscendChunk(w, &c)) return 0;
    ChunkRecord sp(kSurroundPanFileBytes);
    PutSurroundPan(sp, ch.mc_SurroundPan);
    if (!WriteRecordChunk(w, ck::tsur, sp)) return 0;
    ChunkOwner o;
    o.place = ChunkPlace::TrackChannel;
    o.project = pi;
    o.track = t;
    o.channel = index;
    // Strip names belong to the whole track and are written once, with channel 0. The other three
    // write points are visited for every channel.
    if (index == 0 && !WriteForeignChunks(w, o, WritePoint::TrackStripNames)) return 0;
    if (!WriteForeignChunks(w, o, WritePoint::ChannelEffectList)) return 0;
    if (!WriteForeignChunks(w, o, WritePoint::ChannelChains)) return 0;
    if (!WriteForeignChunks(w, o, WritePoint::ChannelPlugins)) return 0;
    // The band number becomes the last character of the id, "teq1" for band 0 up to "teq4" for
    // band 3; the reader takes it back from that character.
    for (int b = 0; b < 4; ++b)
        if (!WriteWords(w, Id('t', 'e', 'q', static_cast<char>('1' + b)), ch.mc_Eq[b].eb_Words, 4)) return 0;
    for (int b = 0; b < 4; ++b)
        if (!WriteWords(w, kParamIds[b], ch.mc_ParamEq[b].pb_Words, 15)) return 0;
    ChunkRecord d(kDynamicsFileBytes);
    PutDynamicsBlock(d, 0, ch.mc_Compressor);
    if (!WriteRecordChunk(w, ck::tcmp, d)) return 0;
    ChunkRecord e(kDelayFileBytes);
    PutDelayRecord(e, 0, ch.mc_Delay);
    if (!WriteRecordChunk(w, ck::teco, e)) return 0;
    if (!WriteSends(w, ck::taux, sends)) return 0;
    // The second send list hangs on the track and not on a channel, so additional channels do not
    // write it.
    if (index == 0 && !WriteSends(w, ck::vaux, t->si_SecondSends)) return 0;
    return 1;
}

// The values compared here, such as -1 in the first word, an all-ones colour and kNoFixedValue,
// are also what ReadCurveSlot assumes for fields a chunk lacks. A new slot field must be tested
// here too, or a slot that differs in nothing else would be dropped on saving.
bool IsDefaultSlot(const TrackCurve& c) {
    static const uint8_t zero[32] = {};
    return c.tc_PointCount == 0 && c.tc_Words[0] == -1 && c.tc_Flags == 0 && c.tc_Controller == 0 &&
           c.tc_Colour == 0xFFFFFFFFu && c.tc_Name[0] == 0 && c.tc_SlotBytes[0] == 0 && c.tc_SlotBytes[1] == 0 &&
           !std::memcmp(c.tc_SlotData, zero, 32) && c.tc_ControllerSettings[0] == 0 &&
           c.tc_ControllerSettings[1] == 0 && c.tc_ControllerSettings[2] == 0 && c.tc_FixedValue == kNoFixedValue;
}

// The curve slots that hold anything, each as "cntr" followed by its points.
int WriteCurves(ProjectWriter& w, SampleInfo* t) {
    for (int s = 0; s < kTrackCurveSlots; ++s) {
        const TrackCurve& c = t->si_Curves[s];
        if (c.tc_PointCount == 0 && IsDefaultSlot(c)) continue;
        // The slot number is stored in the chunk because skipped slots leave gaps in the sequence.
        ChunkRecord r(kSlotBytes);
        r.PutI32(0, s);
        r.PutI32(4, c.tc_Words[0]);
        r.PutU32(8, static_cast<uint32_t>(c.tc_Flags));
        r.PutI32(12, c.tc_Controller);
        r.PutI32(16, static_cast<int32_t>(c.tc_Colour));
        r.PutText(20, 30, c.tc_Name, 29);
        r.PutU8(50, c.tc_SlotBytes[0]);
        r.PutU8(51, c.tc_SlotBytes[1]);
        r.PutBytes(52, c.tc_SlotData, 32);
        for (int i = 0; i < 3; ++i) r.PutI32(84 + 4 * i, c.tc_ControllerSettings[i]);
        r.PutI32(96, c.tc_FixedValue);
        if (!WriteRecordChunk(w, ck::cntr, r)) return 0;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&c.tc_Points); p; p = NextOf(p)) {
            ChunkRecord q(kPointBytes);
            q.PutI32(0, p->rle_Position);
            // The value is written twice, as a saturated integer here and as the exact float at
            // 20. Tracks from version 7300 on are read from the float, older ones from the
            // integer.
            q.PutI32(8, SaturatedInt(p->rle_Value));
            q.PutI32(12, p->rle_Shape);
            // Every point names its slot, so the reader does not depend on which "cntr" chunk came
            // before it.
            q.PutI32(16, s);
            q.PutF32(20, p->rle_Value);
            if (!WriteRecordChunk(w, ck::rubb, q)) return 0;
        }
    }
    return 1;
}
}  // namespace

// Writes one complete "trck" list: channel 0, the curves, the additional channels, then the
// objects. The order matters, since the reader learns the channel count and version from the first
// record. Without withContent, curves and objects are left out; objects also need the file index.
// The first failed write returns 0 at once and leaves the list chunk open.
int WriteTrack(ProjectWriter& w, ProjektInfo* pi, SampleInfo* t, int withContent, ObjectFileIndex* files) {
    RiffChunk list;
    if (!CreateListChunk(w, &list, ck::trck)) return 0;
    if (!WriteChannel(w, pi, t, 0, t->si_MixChannel)) return 0;
    if (withContent && !WriteCurves(w, t)) return 0;
    if (t->si_ChannelCount > 0) {
        for (int kind = 0; kind < 2; ++kind)
            for (int i = 0; i < 6; ++i) {
                // Twelve chunks, six slots for each of the kinds 2 and 39. They stand in the outer
                // list ahead of "trky", because the reader accepts them just while it is on
                // channel 0 of a track already known to have additional channels.
                ChunkRecord r(16);
                r.PutI32(0, kind == 0 ? 2 : 39);
                r.PutI32(4, i);
                r.PutI32(8, t->si_ChannelFxSlots[kind][i][0]);
                r.PutI32(12, t->si_ChannelFxSlots[kind][i][1]);
                if (!WriteRecordChunk(w, ck::sfxc, r)) return 0;
            }
        RiffChunk extra;
        // The additional channels get a list of their own, which the reader walks with a separate
        // state; the outer list therefore stays on channel 0.
        if (!CreateListChunk(w, &extra, ck::trky)) return 0;
        for (TrackChannel* c = HeadOf<TrackChannel>(&t->si_ChannelList); c; c = NextOf(c))
            if (!WriteChannel(w, pi, t, c->tch_Index, c->tch_Channel)) return 0;
        if (!AscendChunk(w, &extra)) return 0;
    }
    if (withContent && files) {
        std::vector<PlayListEntry*> objects;
        // The object list can hold entries of other kinds; those are filtered out here and not
        // passed on for writing.
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT) objects.push_back(e);
        if (!WriteObjectList(w, pi, t, objects, files)) return 0;
    }
    return AscendChunk(w, &list);
}

// ---------------------------------------------------------------------------
// Reading

namespace {
// The reader's position within a track list. ReadChannelRecord moves track, channel and ch, and
// each following chunk is stored wherever they point. ch is null when the channel does not exist.
struct TrackRead {
    ProjectLoad& ld;
    SampleInfo* track;
    int32_t channel;
    MixChannel* ch;
};

// The target of a preset track record from the same project: the track with the
// same identity words.
SampleInfo* FindIdentityTrack(ProjektInfo* pi, SampleInfo* current, int32_t stamp, int32_t number) {
    auto matches = [&](SampleInfo* t) {
        return static_cast<int32_t>(t->si_CreationTime) == stamp && t->si_TrackNumber == number;
    };
    // The current track is preferred, so that a duplicate of the same identity elsewhere does not
    // draw the preset away from it.
    if (current && matches(current)) return current;
    SampleInfo* found = nullptr;
    // The search runs to the end of the list, so the last of several matches wins; null means that
    // none matched.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (matches(t)) found = t;
    return found;
}

int ReadSendChunk(ProjectLoad& ld, const RiffChunk& c, SendList* l) {
    ChunkRecord r(kSendBytes);
    if (!ReadRecord(ld, c, r)) return 0;
    const int32_t i = r.GetI32(0);
    // An entry outside the list sized by the channel record, or one without a list, is skipped as
    // success; a failed read is the one case that returns 0.
    if (!l || i < 0 || i >= l->sl_Count) return 1;
    l->sl_Entries[i].se_Target = r.GetI32(4);
    l->sl_Entries[i].se_Flags = r.GetU32(8);
    l->sl_Entries[i].se_Level = r.GetI32(12);
    return 1;
}

int ReadWords(ProjectLoad& ld, const RiffChunk& c, uint32_t* words, int count) {
    ChunkRecord r(4 * count);
    // The record is filled with the current words first, so that words a shorter chunk does not
    // supply keep their value.
    for (int i = 0; i < count; ++i) r.PutU32(4 * i, words[i]);
    if (!ReadRecord(ld, c, r)) return 0;
    for (int i = 0; i < count; ++i) words[i] = r.GetU32(4 * i);
    return 1;
}

// "trci" / "trkx". Returns 1 to go on, 0 on a short read, -1 to end this track.
int ReadChannelRecord(TrackRead& tr, const RiffChunk& c) {
    ProjectLoad& ld = tr.ld;
    ProjektInfo* pi = ld.pi;
    SampleInfo* t = tr.track;
    const EngineSettings& es = GetEngineSettings();
    LoadSaveHooks& hk = GetLoadSaveHooks();
    ChunkRecord r(kTrackRecordBytes);
    // Fields that a shorter, older record lacks must not read as zero. They are preset here from
    // the track's current values or, for the MIDI devices, from the global settings.
    r.PutI32(0x05c, t->si_InputMode);
    r.PutI32(0x060, es.GlobalMidiRecordDevice);
    r.PutI32(0x064, es.GlobalMidiPlayDevice);
    r.PutI32(0x06c, t->si_MidiSettings[3]);
    r.PutI32(0x070, t->si_MidiSettings[4]);
    r.PutI32(0x074, t->si_MidiSettings[10]);
    // A marker for a missing trim word. If it is still there after reading, the record predates
    // the trim gain and is treated as an old track below.
    r.PutI32(0x13c, -65535);
    r.PutI16(0x290, static_cast<int16_t>(t->si_TrackWords[2]));
    r.PutI32(0x294, t->si_TrackWords[3]);
    {
        const MixChannel* cur = tr.ch ? tr.ch : &t->si_MixChannel;
        r.PutI32(0x078, cur->mc_WordA);
        r.PutI32(0x07c, cur->mc_WordB);
        r.PutI32(0x080, cur->mc_WordC);
    }
    if (!ReadRecord(ld, c, r)) return 0;
    // A "trkx" record names its channel and must give at least 1. A "trci" record goes to channel
    // 0, unless the reader was started for another channel; then the main record is loaded into
    // that channel.
    int32_t index = 0;
    if (c.ckid == ck::trkx) {
        index = r.GetI32(0x2a0);
        if (index < 1) return -1;
    } else if (tr.channel != 0) {
        index = tr.channel;
    }
    if (ld.flags & LF_PRESET) {
        if (ld.flags & LF_SAMEPROJECT) {
            // A preset from the same project is steered to the track with the stored identity.
            // Without a match it falls back to the current track, unless that one is already
            // marked as the target of an earlier record; then -1 ends the list so that the earlier
            // recall is not overwritten.
            SampleInfo* target = FindIdentityTrack(pi, t, r.GetI32(0x2a8), r.GetI32(0x2ac));
            if (!target) {
                if (t->si_TrackFlags2 & kRecallMark) return -1;
            } else {
                target->si_TrackFlags2 |= kRecallMark;
                // Both the state and the local pointer move, so the chunks after this record also
                // go to the target track.
                tr.track = t = target;
            }
        }
    } else if (index == 0) {
        // The identity is taken from the file just for a project load; a preset must not give its
        // own identity to the track it is loaded into.
        t->si_CreationTime = static_cast<uint32_t>(r.GetI32(0x2a8));
        t->si_TrackNumber = r.GetI32(0x2ac);
    }
    MixChannel* ch = GetTrackMixChannel(t, index);
    if (!ch) return -1;
    // ReadTrackList sets these defaults for the channel it starts on; channels reached through
    // "trkx" get theirs here, before their own "tsur" chunk.
    if (c.ckid == ck::trkx && !(ld.flags & (LF_PRESET | LF_ONETRACK))) SetSurroundPanReaderDefaults(&ch->mc_SurroundPan);
    tr.channel = index;
    tr.ch = ch;
    ch->mc_Volume = r.GetI32(0x024);
    ch->mc_Pan = std::clamp(r.GetI32(0x04c), -32768, 32767);  // channel word 5: the pan
    const int32_t wordD = r.GetI32(0x13c);
    // The version is settled in three steps: the file's version, then 5600 if a trim word was
    // stored, then the record's own stamp if positive. For file version 5000 with a trim word and
    // no stamp the result is 5600; with the stamp 7940 it is 7940. Later chunks of the track use
    // it through ld.trackVersion.
    int32_t version = ld.fileVersion;
    if (wordD == -65535) {
        ch->mc_WordD = 32767;
        ld.flags |= LF_OLDTRACK;
    } else {
        ch->mc_WordD = wordD;
        version = 5600;
    }
    ch->mc_Gain = ch->mc_WordD;
    if (r.GetI32(0x298) > 0) version = r.GetI32(0x298);
    ld.trackVersion = version;
    const uint32_t storedFlags = r.GetU32(0x028);
    // Bits 0x1 and 0x4 are taken over even from presets and from records of additional channels.
    // The full flag word follows further down, for channel 0 outside presets.
    t->si_TrackFlags = (t->si_TrackFlags & ~0x5u) | (storedFlags & 0x5u);
    ch->mc_Flags = r.GetU32(0x000);
    // Old records start with this bit set; reading an active "teq" band clears it again.
    if (version < 5600) ch->mc_Flags |= 0x400000;
    const int32_t trackIndex = TrackIndexOf(pi, t);
    // Before version 7940, tracks at odd positions (1, 3, 5 and so on) lose channel flag 0x1
    // unless the record announces additional channels.
    if (version < 7940 && (trackIndex & 1) && r.GetI32(0x29c) < 1) ch->mc_Flags &= ~0x1u;
    const int32_t sends = r.GetI32(0x144);
    if (sends > 0) {
        // This just makes room, at most 4096 entries; the "taux" chunks that follow fill it.
        SetSendListSize(&ch->mc_Sends, std::min(sends, 4096));
    } else if (version < 5600 && !(ld.flags & LF_PRESET)) {
        // Old records hold two fixed send levels as floats instead of "taux" chunks. Values up to
        // 0.001 count as unused; 1.0 becomes 65535 - 32768 = 32767. The targets are pi_Mode and
        // pi_Mode + 1.
        const float aux[2] = {r.GetF32(0x014), r.GetF32(0x018)};
        for (int k = 0; k < 2; ++k) {
            if (aux[k] <= 0.001f) continue;
            if (!ch->mc_Sends || ch->mc_Sends->sl_Count < 2) SetSendListSize(&ch->mc_Sends, 2);
            if (ch->mc_Sends) {
                ch->mc_Sends->sl_Entries[k].se_Target = pi->pi_Mode + k;
                ch->mc_Sends->sl_Entries[k].se_Level = SaturatedInt(aux[k] * 65535.0 - 32768.0);
            }
        }
    }
    ch->mc_WordF = r.GetI32(0x27c);
    ch->mc_WordG = r.GetI32(0x280);
    ch->mc_Float = r.GetF32(0x28c);
    // The integer at 0x284 stands in for the float when it is not zero and the float is
    // practically zero.
    if (r.GetI32(0x284) != 0 && std::fabs(ch->mc_Float) < 0.01f) ch->mc_Float = static_cast<float>(r.GetI32(0x284));
    t->si_TrackWords[1] = r.GetI32(0x288);
    if (r.GetU8(0x148) != 0) {
        r.GetBytes(0x148, ch->mc_EffectOrder, 20);
        // The last byte is forced to zero so that the order is terminated whatever the file holds;
        // 19 entries remain usable.
        ch->mc_EffectOrder[19] = 0;
        // Orders stored before the FX insert chain existed get its place after the pan.
        if (index == 0) EnsureFxInsertInOrder(t);
    } else {
        std::memset(ch->mc_EffectOrder, 0, 20);
        std::memcpy(ch->mc_EffectOrder, kDefaultTrackOrder, sizeof kDefaultTrackOrder);
    }
    ch->mc_WordA = r.GetI32(0x078);
    ch->mc_WordB = r.GetI32(0x07c);
    ch->mc_WordC = r.GetI32(0x080);
    // What follows belongs to the track as a whole, so records of additional channels stop here.
    if (index != 0) return 1;

    const int32_t extra = r.GetI32(0x29c);
    // The channel count must be set before the "trky" list is read, since each "trkx" record looks
    // up its channel on the track and ends the reading if there is none. Negative counts become 0,
    // large ones are capped.
    SetTrackChannels(t, extra < 1 ? 0 : std::min(extra, kMaxTrackChannels));
    const uint32_t storedBus = r.GetU32(0x140);
    if (ld.flags & LF_SAMEPROJECT) {
        // The stored routing is collected together with the track's position. This happens for
        // presets as well, although they skip the block below that writes the routing into the
        // track.
        RoutingNote n;
        n.rn_Output = (storedBus & 1) ? r.GetI32(0x058) : ClampDevice(r.GetI32(0x058), hk.numOutputDevices);
        n.rn_BusFlags = storedBus & ~0xd70u;
        n.rn_TrackPosition = TrackIndexOf(pi, t);
        ld.notes.push_back(n);
    }
    if (!(ld.flags & LF_PRESET)) {
        // Before 5600 the bits 0xc00 are dropped; from 5600 to 7899 just the bits in 0xf00ff955
        // survive; from 7900 on the word is taken as stored.
        uint32_t flags = storedFlags;
        if (version < 5600)
            flags &= ~0xc00u;
        else if (version < 7900)
            flags &= 0xf00ff955u;
        t->si_TrackFlags = flags;
        // The short name field replaces the first 29 bytes of the long one.
        uint8_t name[129] = {};
        r.GetBytes(0x088, name, 128);
        r.GetBytes(0x02c, name, 29);
        name[127] = 0;
        CopyText(t->si_TrackName, sizeof t->si_TrackName, reinterpret_cast<char*>(name));
        const std::string rec = r.GetText(0x166, 260);
        if (!rec.empty()) CopyText(t->si_RecordFileName, sizeof t->si_RecordFileName, rec);
        t->si_InputDevice = ClampDevice(r.GetI32(0x054), hk.numInputDevices);
        // Bus bit 0x1 decides what the word means: a bus track's index, taken as it is, or an
        // output position that has to fit the devices present.
        if (storedBus & 1) t->si_OutputTarget = r.GetI32(0x058);
        else t->si_OutputDevice = ClampDevice(r.GetI32(0x058), hk.numOutputDevices);
        // The stored word supplies everything outside 0xd70, while the bits inside it stay as they
        // are on the live track.
        t->si_BusFlags = (storedBus & ~0xd70u) | (t->si_BusFlags & 0xd70u);
        t->si_InputMode = r.GetI32(0x05c);
        // MIDI devices may not be negative here, so a negative result of the clamping becomes 0.
        auto midiDevice = [](int32_t v, int32_t (*count)()) { return std::max(0, ClampDevice(v, count)); };
        t->si_MidiSettings[0] = midiDevice(r.GetI32(0x060), hk.numMidiInputs);
        t->si_MidiSettings[1] = midiDevice(r.GetI32(0x064), hk.numMidiOutputs);
        t->si_MidiSettings[2] = r.GetI32(0x068);
        if (t->si_MidiSettings[2] != 0 && (t->si_TrackFlags & 0x100))
            t->si_TrackFlags = (t->si_TrackFlags & ~0x100u) | TF_MIDI;
        t->si_MidiSettings[3] = r.GetI32(0x06c);
        t->si_MidiSettings[4] = r.GetI32(0x070);
        t->si_MidiSettings[10] = r.GetI32(0x074);
        t->si_MidiSettings[12] = r.GetI32(0x084);  // drum-map id (0 none; an id no map has plays unmapped)
        t->si_MidiSettings[kMidiFlagsWord] = r.GetI32(0x128) & 0x3;
        t->si_MidiSettings[kMidiTransposeWord] = std::clamp(r.GetI32(0x12c), -127, 127);
        t->si_MidiSettings[kMidiKeySplitWord] = r.GetI32(0x130);
        // Undoes the inversion: a stored 0 gives 0xFFFF, all 16 channels, and a stored 0xFFFE
        // gives 0x0001, the first channel alone. Higher bits are cut off.
        t->si_MidiSettings[kMidiChannelMaskWord] = static_cast<int32_t>((r.GetU32(0x134) ^ 0xFFFFu) & 0xFFFFu);
        t->si_LinkFlags = r.GetU32(0x138) & (kLinkNext | kLinkPrevious);
        // This overrides the two settings read above, so it has to come after them and after the
        // flag changes that it tests.
        if (version < 5600 || (version < 7900 && !(t->si_TrackFlags & 0x400))) {
            t->si_MidiSettings[4] = 0;
            t->si_MidiSettings[10] = -1;
        }
        t->si_TrackWords[0] = r.GetI32(0x26c);
        const int32_t second = r.GetI32(0x270);
        if (second > 0) {
            // As with the channel sends, the list is sized here and filled later, by the "vaux"
            // chunks.
            SetSendListSize(&t->si_SecondSends, std::min(second, 4096));
            ld.secondSendsRead = true;
        }
        t->si_TrackWords[2] = r.GetI16(0x290);
        t->si_TrackWords[3] = r.GetI32(0x294);
        t->si_TrackWords[4] = r.GetI32(0x2a4);
        for (int s = 0; s < 3; ++s) t->si_Displays[s].td_Height = r.GetI32(0x108 + 4 * s);
        for (int i = 0; i < 5; ++i) t->si_TrackViewWords[i] = r.GetI32(0x114 + 4 * i);
    }
    // The surround bus (the last track with extra channels) carries its mark again: the
    // mark is not stored, and the surround chunks read after the track look for it.
    if (t->si_ChannelCount > 0 && !(ld.flags & LF_SAMEPROJECT)) {
        // Every track loses the mark before this one receives it, so a single track carries it at
        // a time and the last one read with additional channels keeps it.
        for (SampleInfo* o = HeadOf<SampleInfo>(&pi->pi_TrackList); o; o = NextOf(o)) o->si_BusFlags &= ~0x800u;
        t->si_BusFlags |= 0x800u;
    }
    BringExtFlagsInLine(t);
    return 1;
}

int ReadCurveSlot(ProjectLoad& ld, const RiffChunk& c, SampleInfo* t) {
    ChunkRecord r(kSlotBytes);
    r.PutI32(4, -1);
    r.PutI32(16, -1);
    r.PutI32(96, kNoFixedValue);
    if (!ReadRecord(ld, c, r)) return 0;
    const int32_t s = r.GetI32(0);
    // A slot number this build does not have is skipped, so the rest of the track still loads.
    if (s < 0 || s >= kTrackCurveSlots) return 1;
    TrackCurve& tc = t->si_Curves[s];
    tc.tc_Words[0] = r.GetI32(4);
    tc.tc_Flags = static_cast<int32_t>(r.GetU32(8));
    tc.tc_Controller = r.GetI32(12);
    tc.tc_Colour = static_cast<COLORREF>(r.GetI32(16));
    CopyText(tc.tc_Name, sizeof tc.tc_Name, r.GetText(20, 30));
    tc.tc_SlotBytes[0] = r.GetU8(50);
    tc.tc_SlotBytes[1] = r.GetU8(51);
    r.GetBytes(52, tc.tc_SlotData, 32);
    for (int i = 0; i < 3; ++i) tc.tc_ControllerSettings[i] = r.GetI32(84 + 4 * i);
    tc.tc_FixedValue = r.GetI32(96);
    return 1;
}

int ReadCurvePoint(ProjectLoad& ld, const RiffChunk& c, SampleInfo* t) {
    ChunkRecord r(kPointBytes);
    if (!ReadRecord(ld, c, r)) return 0;
    const int32_t slot = r.GetI32(16);
    if (slot < 0 || slot >= kTrackCurveSlots) return 1;
    const int32_t value = ld.trackVersion >= 7300 ? SaturatedInt(r.GetF32(20)) : r.GetI32(8);
    // The volume and pan curves (and the surround depth of a surround track) are
    // switched on while the point is set.
    // The point is set under the list lock: without it the load fails rather than
    // answer the curve with the point missing.
    ListAccess la(1);
    if (la.Failed()) {
        // Recorded separately because ReadTrackList withdraws the damage mark of a failed track;
        // this flag is not reset there.
        ld.lockRefused = true;
        return 0;
    }
    // The whole flag word is restored after the call, so the stored on and off states of the
    // curves survive however many points are read.
    const uint32_t keep = t->si_TrackFlags;
    t->si_TrackFlags |= 0x44000u;
    if (t->si_BusFlags & 0x800) t->si_TrackFlags |= TF_SURROUNDCURVE;
    SetCurvePoint(t, r.GetI32(0), value, r.GetI32(12), slot, 1);
    t->si_TrackFlags = keep;
    return 1;
}
}  // namespace

// Reads the children of a "trck" list, or of a nested "trky" list when called with channel 1. The
// channel record steers where later chunks go; unknown ids are skipped. It returns 1 even after a
// short read, so a damaged track does not stop the loading of the next.
int ReadTrackList(ProjectLoad& ld, const RiffChunk& list, SampleInfo* track, int32_t channel) {
    if (!track) return 1;
    const bool wasDamaged = ld.damaged;
    // A nested "trky" list keeps the version found by the outer track until its own records set
    // one.
    if (channel == 0) ld.trackVersion = ld.fileVersion;
    ld.dxText.clear();
    ld.dxWord = 0;
    TrackRead tr{ld, track, channel, GetTrackMixChannel(track, channel)};
    // A track read whole from its project starts its panner from the reader defaults,
    // which its "tsur" chunk (when stored) then overwrites.
    if (tr.ch && !(ld.flags & (LF_PRESET | LF_ONETRACK))) SetSurroundPanReaderDefaults(&tr.ch->mc_SurroundPan);
    RiffChunk c;
    int ok = 1;
    while (ok && NextChildChunk(ld.h, &c, &list)) {
        // Fetched anew on each pass, because a channel record may have moved to another track or
        // channel.
        SampleInfo* t = tr.track;
        MixChannel* ch = tr.ch;
        const uint32_t id = c.ckid;
        int handled = 0;
        if (id == ck::LIST) {
            if (c.fccType == ck::objs) {
                ok = ReadObjectList(ld, c, t, -1, 0);
            } else if (c.fccType == ck::trky) {
                // Channel 1 is just the starting point; each "trkx" record in the list then
                // selects its own channel.
                ok = ReadTrackList(ld, c, t, 1);
            } else if (c.fccType == ck::AUFX && ch) {
                ChunkOwner o{ChunkPlace::TrackChannel, ld.pi, t, tr.channel, nullptr, 0, 0};
                ok = ReadForeignChunk(ld, o, c);
            }
        } else if (id == ck::trci || id == ck::trkx) {
            const int r = ReadChannelRecord(tr, c);
            // A record that ends the track is not an error: ok stays 1, so the damage mark is left
            // alone below.
            if (r < 0) break;
            ok = r;
        } else if (!ReadDxTextOrWord(ld, c, &handled)) {
            ok = 0;
        } else if (handled) {
        } else if (!ch) {
        } else if (id == ck::tsur) {
            ChunkRecord r(kSurroundPanFileBytes);
            // Defaults come first, so fields missing from a shorter chunk hold the default panner
            // and not leftovers from the track.
            SurroundPanDefaults(r);
            ok = ReadRecord(ld, c, r);
            if (ok) {
                GetSurroundPan(r, &ch->mc_SurroundPan);
                BringExtFlagsInLine(t);
            }
        } else if (id == FourCC("teq1") || id == FourCC("teq2") || id == FourCC("teq3") || id == FourCC("teq4")) {
            // The fourth character of the id is its top byte, so "teq3" gives '3' - '1' = band 2.
            const int b = static_cast<char>(id >> 24) - '1';
            // Cleared before ReadWords takes the current words as defaults, so a chunk without the
            // fourth word yields 0 there instead of the old value.
            ch->mc_Eq[b].eb_Words[3] = 0;
            ok = ReadWords(ld, c, ch->mc_Eq[b].eb_Words, 4);
            // Repeated after each of the first three bands, looking at all bands each time; one
            // active band is enough to clear the flag set for old records.
            if (ok && ld.trackVersion < 5600 && b < 3) {
                bool active = false;
                for (const EqBandWords& e : ch->mc_Eq) active = active || IsEqBandActive(e);
                if (active) ch->mc_Flags &= ~0x400000u;
            }
        } else if (std::find(kParamIds, kParamIds + 4, id) != kParamIds + 4) {
            const int b = static_cast<int>(std::find(kParamIds, kParamIds + 4, id) - kParamIds);
            ok = ReadWords(ld, c, ch->mc_ParamEq[b].pb_Words, 15);
            if (ok && b == 0) ch->mc_ParamEq[0].pb_Words[14] &= ~0xb0u;
        } else if (id == ck::tcmp) {
            ChunkRecord r(kDynamicsFileBytes);
            PutDynamicsBlock(r, 0, ch->mc_Compressor);
            ok = ReadRecord(ld, c, r);
            if (ok) {
                DynamicsBlock& d = ch->mc_Compressor;
                GetDynamicsBlock(r, 0, &d, DynamicsWord::At116);
                // Old tracks derive the channel flags from the block's contents. This must come
                // before the next two lines, which copy the channel flags into the block.
                if (ld.trackVersion < 5600) {
                    if (IsDynamicsActive(d)) ch->mc_Flags |= 0x200000;
                    if (d.distortionAmount != 0) ch->mc_Flags |= 0x8000000;
                }
                if (ch->mc_Flags & 0x200000) d.flags |= 0x40;
                if (ch->mc_Flags & 0x8000000) d.flags |= 0x4;
            }
        } else if (id == ck::teco) {
            ChunkRecord r(kDelayFileBytes);
            DelayRecordDefaults(r, 0);
            ok = ReadRecord(ld, c, r);
            if (ok) GetDelayRecord(r, 0, &ch->mc_Delay);
        } else if (id == ck::taux) {
            ok = ReadSendChunk(ld, c, ch->mc_Sends);
        } else if (id == ck::vaux) {
            ok = ReadSendChunk(ld, c, t->si_SecondSends);
        } else if (id == ck::sfxc) {
            ChunkRecord r(16);
            ok = ReadRecord(ld, c, r);
            const int32_t kind = r.GetI32(0), i = r.GetI32(4);
            // The numbers come straight from the file and index a fixed array, so kind and slot
            // are checked first. Kind 2 goes to the first set, 39 to the second.
            if (ok && tr.channel == 0 && t->si_ChannelCount > 0 && (kind == 2 || kind == 39) && i >= 0 && i < 6) {
                t->si_ChannelFxSlots[kind == 2 ? 0 : 1][i][0] = r.GetI32(8);
                t->si_ChannelFxSlots[kind == 2 ? 0 : 1][i][1] = r.GetI32(12);
            }
        } else if (id == ck::cntr) {
            ok = ReadCurveSlot(ld, c, t);
        } else if (id == ck::rubb) {
            ok = ReadCurvePoint(ld, c, t);
        } else if (id == ck::mmsr) {
            ChunkRecord r(kMmsrBytes);
            // Four groups of six floats, each group with one default. Value j of group a lies at
            // 24 * a + 4 * j, so the third value of the second group is at 32.
            const float defaults[4] = {1500.0f, 30.0f, 20.0f, 0.75f};
            for (int a = 0; a < 4; ++a)
                for (int j = 0; j < 6; ++j) r.PutF32(24 * a + 4 * j, defaults[a]);
            ok = ReadRecord(ld, c, r);
            // These values are kept once per load, so just the project's first track supplies
            // them.
            if (ok && TrackIndexOf(ld.pi, t) == 0) {
                for (int a = 0; a < 4; ++a)
                    for (int j = 0; j < 6; ++j) ld.mmsr[a][j] = r.GetF32(24 * a + 4 * j);
                ld.mmsrRead = true;
            }
        } else if (id == FourCC("nsml")) {
            ChunkOwner o{ChunkPlace::TrackChannel, ld.pi, t, tr.channel, nullptr, 0, 0};
            ok = ReadForeignChunk(ld, o, c);
        } else if (id == FourCC("1tdx") || id == FourCC("2tdx") || id == FourCC("ntdx") || id == FourCC("tdrx")) {
            ChunkOwner o{ChunkPlace::TrackChannel, ld.pi, t, tr.channel, nullptr, id == FourCC("1tdx") ? 1 : 2, 1};
            ok = ReadForeignChunk(ld, o, c);
        } else if (id == FourCC("vstx")) {
            ChunkOwner o{ChunkPlace::TrackChannel, ld.pi, t, tr.channel, nullptr, 0, 0};
            ok = ReadForeignChunk(ld, o, c);
        }
        // Moves past the chunk however much of it was read, so the next search starts at the
        // following chunk.
        SkipChunk(ld.h, &c);
    }
    // The counterpart of CombineTrackSends in WriteChannel: the instrument outputs saved behind
    // the sends are separated again. It has to wait until all "taux" chunks are in.
    if (channel == 0) SplitInstrumentSends(track);
    // A short read inside a track ends only the reading of that track.
    if (!ok && !wasDamaged) {
        // The damage mark is withdrawn just when it arose in this track; damage noted earlier in
        // the load stays reported.
        ld.damaged = false;
        ld.damagedChunk.clear();
    }
    return 1;
}
