// The mixing state that belongs to no single track: the master channel blocks and
// chains, the surround setup "surr" and the six surround master channels, the
// surround chain's curve, and the stored mixer snapshots "mix0".
#include <algorithm>
#include <cstring>

#include "engine/memory/Memory.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "storage/project/ProjectChunks.h"

namespace {
// The sizes are where the last fields end: 3888 + 32 * 4 = 4016 for "surr", 1992 + 6 * 40 = 2232
// for "surm" and 48 + 4 = 52 for the snapshot header.
constexpr int32_t kSurroundBytes = 4016, kSurmBytes = 2232, kSnapshotHeaderBytes = 52;
// The position of a letter is the band index, for writing and for reading. Reordering the table
// would move stored bands to other places.
const char kBandLetters[4] = {'l', 'm', 'h', 'n'};
// The digit of a surround master channel chunk names this channel of the surround
// master track (digit 1 is index 0 of the table).
const int32_t kDigitChannel[6] = {1, 5, 2, 3, 4, 6};

uint32_t Id(char a, char b, char c, char d) { return plat::os::MakeFourCC(a, b, c, d); }

// A bus set in ld takes precedence over the project's own master bus. The result is null if
// neither exists, which ReadMasterChunk checks before any use.
MixChannel* MasterChannel(ProjectLoad& ld) {
    BusRecord* bus = ld.master ? ld.master : ProjektMasterBus(ld.pi);
    return bus ? &bus->bus_Channel : nullptr;
}
// Must choose the same bus as MasterChannel, since ReadMasterChunk spreads the chunks of one
// master over both results.
BusRecord* MasterBus(ProjectLoad& ld) { return ld.master ? ld.master : ProjektMasterBus(ld.pi); }

// The channel of the surround master track that a chunk digit ('1'..'6') names.
MixChannel* SurroundChannel(ProjektInfo* pi, char digit) {
    // The test protects the table lookup below. Digit '2' gives table entry 5 and so channel index
    // 4, while '1' gives index 0.
    if (digit < '1' || digit > '6') return nullptr;
    SampleInfo* t = FindSurroundMasterTrack(pi);
    return t ? GetTrackMixChannel(t, kDigitChannel[digit - '1'] - 1) : nullptr;
}

// Words of blocks (stored as they lie in memory: 32-bit each).
int ReadWordBlock(ProjectLoad& ld, const RiffChunk& c, uint32_t* words, int count) {
    // The record starts with the current words, so that words a shorter chunk does not hold keep
    // their values. Nothing is copied back unless the read succeeds, so a failed read leaves the
    // block as it was.
    ChunkRecord r(4 * count);
    for (int i = 0; i < count; ++i) r.PutU32(4 * i, words[i]);
    if (!ReadRecord(ld, c, r)) return 0;
    for (int i = 0; i < count; ++i) words[i] = r.GetU32(4 * i);
    return 1;
}
int WriteWordBlock(ProjectWriter& w, uint32_t id, const uint32_t* words, int count) {
    ChunkRecord r(4 * count);
    for (int i = 0; i < count; ++i) r.PutU32(4 * i, words[i]);
    return WriteRecordChunk(w, id, r);
}

int ReadEqBand(ProjectLoad& ld, const RiffChunk& c, EqBandWords* band) {
    // Cleared beforehand, because ReadWordBlock would otherwise carry the old fourth word over
    // when a chunk holds just three.
    band->eb_Words[3] = 0;
    return ReadWordBlock(ld, c, band->eb_Words, 4);
}

int ReadDynamics(ProjectLoad& ld, const RiffChunk& c, DynamicsBlock* d, DynamicsWord word) {
    ChunkRecord r(kDynamicsFileBytes);
    // As in ReadWordBlock, the present settings are the starting values of the record. The word
    // argument is passed on to GetDynamicsBlock and differs by chunk: the limiter and the surround
    // channels use At116, the others At108.
    PutDynamicsBlock(r, 0, *d);
    if (!ReadRecord(ld, c, r)) return 0;
    GetDynamicsBlock(r, 0, d, word);
    return 1;
}
int WriteDynamics(ProjectWriter& w, uint32_t id, const DynamicsBlock& d) {
    ChunkRecord r(kDynamicsFileBytes);
    PutDynamicsBlock(r, 0, d);
    return WriteRecordChunk(w, id, r);
}

int ReadDelay(ProjectLoad& ld, const RiffChunk& c, DelayRecord* d) {
    ChunkRecord r(kDelayFileBytes);
    // Unlike the dynamics, a delay starts from fixed defaults and not from the channel's present
    // settings.
    DelayRecordDefaults(r, 0);
    if (!ReadRecord(ld, c, r)) return 0;
    GetDelayRecord(r, 0, d);
    return 1;
}
int WriteDelay(ProjectWriter& w, uint32_t id, const DelayRecord& d) {
    ChunkRecord r(kDelayFileBytes);
    PutDelayRecord(r, 0, d);
    return WriteRecordChunk(w, id, r);
}

// ---------------------------------------------------------------------------
// "surr"

void PutSurround(ChunkRecord& r, const SurroundSetup& s) {
    // ReadSurround and SurroundDefaults use the same offsets, so a field can be moved only in all
    // three. The values at 280 to 299 and at 3628, which ReadSurround takes from files below
    // version 7310, are not filled in here.
    r.PutI32(0, s.SurroundOn);
    r.PutI32(4, s.SpeakerCount);
    r.PutI32(8, s.LfeCount);
    r.PutI32(12, s.LfeCutOffFreq);
    r.PutI32(16, s.LfeDamping);
    for (int i = 0; i < 32; ++i) {
        // Each array has 32 entries: X fills 20 to 147, Y 148 to 275, the names 412 to 3611 at 100
        // bytes each, and order, place and device follow from 3632 in steps of 128 bytes.
        r.PutI32(20 + 4 * i, s.SpeakerX[i]);
        r.PutI32(148 + 4 * i, s.SpeakerY[i]);
        r.PutText(412 + 100 * i, 100, s.SpeakerName[i]);
        r.PutI32(3632 + 4 * i, s.SpeakerOrder[i]);
        r.PutI32(3760 + 4 * i, s.SpeakerPlace[i]);
        r.PutI32(3888 + 4 * i, s.SpeakerDevice[i]);
    }
    r.PutI32(276, s.PannerTrack);
    r.PutI32(3612, s.LinkAllTracks);
    r.PutI32(3616, s.SetupFlags);
}

void SurroundDefaults(ChunkRecord& r) {
    static const int32_t kOutput[6] = {0, 1, 4, 5, 2, 3};
    static const int32_t kPosition[6] = {25756, 25700, 40092, 40036, 25600, 16777216};
    // Only the first six speakers get defaults, which matches the limit of six channels in
    // ReadSurround.
    for (int i = 0; i < 6; ++i) {
        r.PutI32(3632 + 4 * i, kOutput[i]);
        r.PutI32(3760 + 4 * i, kPosition[i]);
        r.PutI32(3888 + 4 * i, i);
    }
}

int ReadSurround(ProjectLoad& ld, const RiffChunk& c) {
    ProjektInfo* pi = ld.pi;
    ChunkRecord r(kSurroundBytes);
    SurroundDefaults(r);
    if (!ReadRecord(ld, c, r)) return 0;
    // The record has been read by now, so a project of another kind ignores the setup and the load
    // goes on.
    if (!pi || pi->pi_Kind != 2) return 1;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    const int32_t on = r.GetI32(0);
    // Playback is stopped only if the file's surround switch differs from the project's. Clearing
    // the flag makes this happen at most once for a set flag, even if no hook is installed.
    if ((ld.flags & LF_STOPPLAY) && on != SurroundOf(pi).SurroundOn) {
        if (hk.stopPlay) hk.stopPlay(0);
        ld.flags &= ~LF_STOPPLAY;
    }
    const int32_t speakers = r.GetI32(4), lfe = r.GetI32(8);
    // The sum is formed in 64 bits, so two huge counts cannot wrap round into the permitted range.
    const int64_t total = static_cast<int64_t>(speakers) + lfe;
    // Five speakers and one LFE channel give 6 and pass; seven and one give 8. Such a setup is
    // reported and left out, but the load continues with the project's setup unchanged.
    if (total < 1 || total > 6) {
        ShowLoadMessage(1718, "%v supports max. %d surround channels.", "", 6, true);
        return 1;
    }
    const bool old = ld.fileVersion < 7310;
    SampleInfo* master = nullptr;
    if (old && on && hk.insertSurroundMasterTrack) {
        // Taken before the insertion, so the walk below covers no more tracks than this earlier
        // value, whatever the insertion does to it.
        const int32_t before = pi->pi_Mode;
        master = hk.insertSurroundMasterTrack(pi);
        if (master && master->si_ChannelCount == 6) {
            // The index is looked up after the insertion, as the other tracks store it as their
            // output target.
            const int32_t masterIndex = TrackIndexOf(pi, master);
            int32_t i = 0;
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < before; t = NextOf(t), ++i) {
                // Tracks that already have bit 1 set keep the target they have; the master itself
                // must not be routed to itself.
                if (t == master || (t->si_BusFlags & 1)) continue;
                t->si_BusFlags |= 1;
                t->si_OutputTarget = masterIndex;
            }
        }
    }
    // Fetched only after the setup has been accepted and a master track possibly inserted. A null
    // here fails the load.
    SurroundSetup* setup = ProjektSurround(pi);
    if (!setup) return 0;
    SurroundSetup& s = *setup;
    // The stored switch is not copied. Its value serves only for the playback stop and for
    // inserting the master track above.
    s.SurroundOn = 0;
    s.SpeakerCount = speakers;
    s.LfeCount = lfe;
    s.LfeCutOffFreq = r.GetI32(12);
    s.LfeDamping = r.GetI32(16);
    for (int i = 0; i < 32; ++i) {
        s.SpeakerX[i] = r.GetI32(20 + 4 * i);
        s.SpeakerY[i] = r.GetI32(148 + 4 * i);
        CopyText(s.SpeakerName[i], kSurroundNameBytes, r.GetText(412 + 100 * i, 100));
        s.SpeakerOrder[i] = r.GetI32(3632 + 4 * i);
        s.SpeakerPlace[i] = r.GetI32(3760 + 4 * i);
        s.SpeakerDevice[i] = r.GetI32(3888 + 4 * i);
    }
    if (old) {
        // No track was inserted if the switch was off or the hook is missing, so an existing
        // surround master is looked for. Without one, the volumes and mutes are passed over.
        if (!master) master = FindSurroundMasterTrack(pi);
        for (int j = 0; j < 5 && master; ++j) {
            // The five stored values go to channel indices 1 to 5; index 0 keeps its volume and
            // mute state.
            MixChannel* ch = GetTrackMixChannel(master, j + 1);
            if (!ch) break;
            // Maps 0.0 to 1.0 onto the signed 16-bit range: 0.0 gives -32768 and 1.0 gives 65535 -
            // 32768 = 32767.
            ch->mc_Volume = SaturatedInt(r.GetF32(280 + 4 * j) * 65535.0 - 32768.0);
            // The muted-channels word keeps the speakers in the order L, C, R, SL, SR
            // (bits 0, 4, 1, 2, 3 for the channels 1 to 5).
            static constexpr int kMuteBit[5] = {0, 4, 1, 2, 3};
            if (r.GetU32(3628) & (1u << kMuteBit[j])) ch->mc_Flags |= 0x2u;  // muted
            else ch->mc_Flags &= ~0x2u;
        }
        // For these files the sixth name from the record is replaced by the resource text, after
        // the loop above has copied it.
        CopyText(s.SpeakerName[5], kSurroundNameBytes, ResText(29517, "Low Freq. Effect"));
    }
    s.PannerTrack = r.GetI32(276);
    s.LinkAllTracks = r.GetI32(3612);
    s.SetupFlags = r.GetI32(3616);
    return 1;
}

// "surm": the six surround master channels of older files, memory images.
int ReadSurroundMasterOld(ProjectLoad& ld, const RiffChunk& c) {
    // The image is ordered by setting and not by channel: three EQ bands of 6 * 12 = 72 bytes,
    // three parametric bands of 6 * 60 = 360 from 216, six dynamics blocks of 116 from 1296 and
    // six delays of 40 from 1992.
    ChunkRecord r(kSurmBytes);
    if (!ReadRecord(ld, c, r)) return 0;
    for (int j = 0; j < 6; ++j) {
        // j counts the channels in the image; the digit made from it goes through kDigitChannel to
        // find the track's channel, so j = 1 fills channel index 4.
        MixChannel* ch = SurroundChannel(ld.pi, static_cast<char>('1' + j));
        if (!ch) continue;
        for (int b = 0; b < 3; ++b) {
            // Band 2 of the last channel starts at 72 * 2 + 12 * 5 = 204, and its third word at
            // 212 ends the EQ part at 216. Band 3 has no place in the image and stays as it is.
            for (int k = 0; k < 3; ++k) ch->mc_Eq[b].eb_Words[k] = r.GetU32(72 * b + 12 * j + 4 * k);
            ch->mc_Eq[b].eb_Words[3] = 0;
            for (int k = 0; k < 15; ++k) ch->mc_ParamEq[b].pb_Words[k] = r.GetU32(216 + 360 * b + 60 * j + 4 * k);
        }
        GetDynamicsBlock(r, 1296 + 116 * j, &ch->mc_Compressor, DynamicsWord::At108);
        const size_t o = 1992 + 40 * j;
        DelayRecord& d = ch->mc_Delay;
        // Reset first, because the image does not supply the whole record: the four bytes at o +
        // 24 are passed over.
        d = DelayRecord{};
        d.dr_Delay = r.GetF32(o);
        d.dr_Word1 = r.GetI32(o + 4);
        d.dr_Word2 = r.GetI32(o + 8);
        d.dr_Mode = r.GetI32(o + 12);
        d.dr_Word4 = r.GetI32(o + 16);
        d.dr_Word5 = r.GetI32(o + 20);
        d.dr_Level1 = r.GetI32(o + 28);
        d.dr_Level2 = r.GetI32(o + 32);
        d.dr_Option = r.GetI32(o + 36);
        // Must come after the assignments, as it works on the record just filled.
        DeriveDelayLevels(&d);
    }
    ld.surroundCompressors = true;
    return 1;
}

// ---------------------------------------------------------------------------
// "mix0"

int ReadSnapshot(ProjectLoad& ld, const RiffChunk& c) {
    ProjektInfo* pi = ld.pi;
    if (!pi) return 1;
    // The question concerns presets only; an ordinary project load takes its snapshots without
    // asking.
    if (ld.flags & LF_PRESET) {
        if (ld.flags & LF_ASKSNAPSHOTS) {
            // Cleared before asking, so the user answers once for all "mix0" chunks. After a no,
            // LF_OVERWRITESNAPSHOTS is not set here and the later chunks are skipped silently.
            ld.flags &= ~LF_ASKSNAPSHOTS;
            const std::string q = ResText(29506, "Load and overwrite all Snapshots");
            LoadSaveHooks& hk = GetLoadSaveHooks();
            const int yes = hk.askYesNo ? hk.askYesNo(q) : (ShowMessage(q, MB_YESNO | MB_ICONQUESTION) == IDYES);
            if (yes) {
                // All slots are emptied at once, so slots that the preset does not fill end up
                // empty too and do not keep old snapshots.
                for (MixerSnapshot& s : pi->pi_Snapshots) {
                    // The size and the tag 18 are those the image was allocated with, so
                    // ms_CompressedSize must not change while the image exists.
                    if (s.ms_Image) MyGlobalFree(s.ms_Image, s.ms_CompressedSize, 18);
                    s = MixerSnapshot{};
                }
                ld.flags |= LF_OVERWRITESNAPSHOTS;
            }
        }
        if (!(ld.flags & LF_OVERWRITESNAPSHOTS)) return 1;
    }
    ChunkRecord r(kSnapshotHeaderBytes);
    if (!ReadRecord(ld, c, r)) return 0;
    const int32_t slot = r.GetI32(0), headerSize = r.GetI32(4), n = r.GetI32(48);
    // The header must give its own size as 52, and header and image must fill the chunk exactly: n
    // = 1000 needs a chunk of 1052 bytes. A record that does not fit is ignored without failing
    // the load.
    if (headerSize != kSnapshotHeaderBytes || n < 1 || slot < 0 || slot >= kMixerSnapshots ||
        static_cast<int64_t>(c.cksize) != kSnapshotHeaderBytes + static_cast<int64_t>(n))
        return 1;
    // The sizes agree with each other here, so a shortage means that the file ends too early. This
    // is tested before n bytes are allocated.
    if (static_cast<int64_t>(n) + kSnapshotHeaderBytes > ChunkBytesInFile(ld.h, c)) {
        MarkDamaged(ld, c);
        return 0;
    }
    MixerSnapshot& s = pi->pi_Snapshots[slot];
    // The slot may hold an image from the project or from an earlier chunk with the same number;
    // the later chunk wins.
    if (s.ms_Image) MyGlobalFree(s.ms_Image, s.ms_CompressedSize, 18);
    s = MixerSnapshot{};
    s.ms_Flags = r.GetU32(8);
    CopyText(s.ms_Name, 30, r.GetText(12, 30));
    auto* image = static_cast<uint8_t*>(MyGlobalAlloc(n, 18));
    // Without memory the slot keeps its flags and name but no image, and WriteSnapshots passes
    // over it.
    if (!image) return 1;
    // The offset counts from the start of the file, so it does not matter where reading the header
    // left the position.
    plat::os::MmioSeek(ld.h, ChunkContentStart(c) + kSnapshotHeaderBytes, 0);
    if (plat::os::MmioRead(ld.h, image, n) != n) {
        MyGlobalFree(image, n, 18);
        s = MixerSnapshot{};
        MarkDamaged(ld, c);
        return 0;
    }
    // Pointer and size are entered only after a complete read; until then the slot has no image
    // that could be freed twice.
    s.ms_Image = image;
    s.ms_CompressedSize = n;
    s.ms_ExpandedSize = r.GetI32(44);
    return 1;
}

int WriteSnapshots(ProjectWriter& w, ProjektInfo* pi) {
    for (int i = 0; i < kMixerSnapshots; ++i) {
        const MixerSnapshot& s = pi->pi_Snapshots[i];
        // The slot number goes into the record, so a snapshot returns to its own slot even though
        // empty ones before it are left out.
        if (!(s.ms_Flags & 1) || !s.ms_Image || s.ms_CompressedSize < 1) continue;
        ChunkRecord r(kSnapshotHeaderBytes);
        r.PutI32(0, i);
        r.PutI32(4, kSnapshotHeaderBytes);
        r.PutU32(8, s.ms_Flags);
        r.PutText(12, 30, s.ms_Name, 29);
        r.PutI32(44, s.ms_ExpandedSize);
        r.PutI32(48, s.ms_CompressedSize);
        RiffChunk c;
        // The size announced here is the sum that ReadSnapshot compares with, so nothing else may
        // be written into this chunk.
        if (!CreatePlainChunk(w, &c, ck::mix0, kSnapshotHeaderBytes + s.ms_CompressedSize)) return 0;
        if (!WriteChunkBytes(w, r.Data(), kSnapshotHeaderBytes)) return 0;
        if (!WriteChunkBytes(w, s.ms_Image, s.ms_CompressedSize)) return 0;
        if (!AscendChunk(w, &c)) return 0;
    }
    return 1;
}

// The master chain chunks: slot and kind handed to the plug-in host.
struct ChainId {
    uint32_t id;
    int32_t slot, kind;
    // When set, the chunk is recognised but skipped while a preset is loaded.
    bool notForPresets;
};
const ChainId kMasterChains[] = {
    {FourCC("nmdx"), 1, 2, false}, {FourCC("mdrx"), 1, 2, false}, {FourCC("2mdx"), 2, 2, false},
    {FourCC("q1dx"), 3, 1, true},  {FourCC("nq1x"), 3, 1, true},  {FourCC("q2dx"), 4, 1, true},
    {FourCC("nq2x"), 4, 1, true},
};
struct SurroundChainId {
    // The channel counts from 1 and is used directly, less one; it is not a chunk digit and does
    // not go through kDigitChannel.
    uint32_t id;
    int32_t channel, kind;
};
const SurroundChainId kSurroundChains[] = {{FourCC("nxsf"), 1, 8}, {FourCC("dxsf"), 1, 8}, {FourCC("nxsc"), 5, 7},
                                           {FourCC("nxsr"), 3, 9},  {FourCC("dxsr"), 3, 9},  {FourCC("nxsl"), 6, 10}};
}  // namespace

int ReadDxTextOrWord(ProjectLoad& ld, const RiffChunk& c, int* handled) {
    *handled = 1;
    if (c.ckid == ck::idrx) {
        const int64_t n = c.cksize;
        // The size comes from the file, so it is checked against the bytes present and a limit of
        // 1,048,576 before the string is allocated.
        if (n > ChunkBytesInFile(ld.h, c) || n > (1 << 20)) {
            MarkDamaged(ld, c);
            return 0;
        }
        std::string text(static_cast<size_t>(n), '\0');
        // An empty chunk needs no read and gives an empty text.
        if (n && ReadChunkRecord(ld.h, c, text.data(), n) != n) {
            MarkDamaged(ld, c);
            return 0;
        }
        ld.dxText = text;
        return 1;
    }
    if (c.ckid == ck::id2x) {
        ChunkRecord r(4);
        if (!ReadRecord(ld, c, r)) return 0;
        ld.dxWord = r.GetI32(0);
        return 1;
    }
    *handled = 0;
    // An unknown chunk is not an error: the result is 1, and the cleared handled tells the caller
    // to try elsewhere.
    return 1;
}

// Returns 1 when the chunk was dealt with, 0 when the load must stop and -1 when the chunk is not
// one of these. The fixed names are tested first and the composed surround names last.
int ReadMasterChunk(ProjectLoad& ld, const RiffChunk& c) {
    const uint32_t id = c.ckid;
    ProjektInfo* pi = ld.pi;
    MixChannel* mc = MasterChannel(ld);
    BusRecord* bus = MasterBus(ld);
    if (!mc || !bus) return -1;
    for (int b = 0; b < 4; ++b) {
        // The digits count from 1 and the bands from 0, so "teq1" fills mc_Eq[0] and "teq4" fills
        // mc_Eq[3].
        if (id == Id('t', 'e', 'q', static_cast<char>('1' + b))) return ReadEqBand(ld, c, &mc->mc_Eq[b]);
        if (id == Id('t', 'p', 'q', static_cast<char>('1' + b)))
            return ReadWordBlock(ld, c, mc->mc_ParamEq[b].pb_Words, 15);
        if (id == Id('c', 'o', 'm', static_cast<char>('1' + b)))
            return ReadDynamics(ld, c, &bus->bus_Multiband[b], DynamicsWord::At108);
    }
    if (id == ck::comp) return ReadDynamics(ld, c, &mc->mc_Compressor, DynamicsWord::At108);
    if (id == ck::limi) return ReadDynamics(ld, c, &bus->bus_Limiter, DynamicsWord::At116);
    if (id == ck::mufi) return ReadWordBlock(ld, c, reinterpret_cast<uint32_t*>(bus->bus_MultibandWords), 16);
    if (id == ck::dhss) return ReadWordBlock(ld, c, reinterpret_cast<uint32_t*>(bus->bus_DehissWords), 10);
    if (id == ck::ster) return ReadWordBlock(ld, c, reinterpret_cast<uint32_t*>(bus->bus_StereoWords), 21);
    if (id == ck::fffi) {
        // The gains pass through ReadWordBlock as bit patterns. They start from the present table,
        // and a failed read leaves that table untouched.
        uint32_t words[1024];
        for (int i = 0; i < 1024; ++i) words[i] = FloatBits(bus->bus_GainTable[i]);
        if (!ReadWordBlock(ld, c, words, 1024)) return 0;
        for (int i = 0; i < 1024; ++i) bus->bus_GainTable[i] = BitsFloat(words[i]);
        return 1;
    }
    for (const ChainId& ch : kMasterChains) {
        if (id != ch.id) continue;
        // Returning 1 and not -1 keeps the caller from treating the skipped chunk as unknown.
        if (ch.notForPresets && (ld.flags & LF_PRESET)) return 1;
        ChunkOwner o;
        o.place = ChunkPlace::Master;
        o.project = pi;
        o.chainSlot = ch.slot;
        o.chainKind = ch.kind;
        return ReadForeignChunk(ld, o, c);
    }
    if (id == FourCC("vstx")) {
        ChunkOwner o;
        o.place = ChunkPlace::Master;
        o.project = pi;
        return ReadForeignChunk(ld, o, c);
    }
    if (id == ck::surr) return ReadSurround(ld, c);
    if (id == ck::surm) return ReadSurroundMasterOld(ld, c);
    if (id == ck::mix0) return ReadSnapshot(ld, c);
    if (id == ck::sdhs) {
        ChunkRecord r(40);
        if (!ReadRecord(ld, c, r)) return 0;
        ld.sdhsFloat = r.GetF32(20);
        return 1;
    }
    if (id == ck::sbfi) {
        // The length follows the chunk, up to 1024 values: 400 bytes give 100 values, and 8192
        // bytes give 1024 instead of 2048.
        const int32_t count = static_cast<int32_t>(std::min<uint32_t>(c.cksize / 4, 1024));
        ChunkRecord r(4 * count);
        if (!ReadRecord(ld, c, r)) return 0;
        ld.sbfiCurve.resize(count);
        for (int i = 0; i < count; ++i) ld.sbfiCurve[i] = r.GetF32(4 * i);
        // A first value above 1000 is replaced by its neighbour, which needs at least two values.
        // The curve itself is kept in ld, and surroundCurve notes that it was read.
        if (count > 1 && ld.sbfiCurve[0] > 1000.0f) ld.sbfiCurve[0] = ld.sbfiCurve[1];
        ld.surroundCurve = true;
        return 1;
    }
    for (const SurroundChainId& ch : kSurroundChains) {
        if (id != ch.id) continue;
        ChunkOwner o;
        o.place = ChunkPlace::SurroundChannel;
        o.project = pi;
        o.track = FindSurroundMasterTrack(pi);
        // Channel 5 of "nxsc" becomes index 4 here.
        o.channel = ch.channel - 1;
        o.chainKind = ch.kind;
        return ReadForeignChunk(ld, o, c);
    }
    // Surround master channels: "se", "sp" + band letter + digit, "scm", "sdm" + digit.
    const char a = static_cast<char>(id), b = static_cast<char>(id >> 8), c3 = static_cast<char>(id >> 16),
               d = static_cast<char>(id >> 24);
    if (a == 's' && (b == 'e' || b == 'p')) {
        const char* letter = std::find(kBandLetters, kBandLetters + 4, c3);
        if (letter == kBandLetters + 4 || d < '1' || d > '6') return -1;
        MixChannel* ch = SurroundChannel(pi, d);
        // If the channel does not exist, these local blocks receive the data, so the chunk is
        // still read and a read failure still stops the load.
        EqBandWords eq{};
        ParamEqWords pq{};
        // "sem3" has the letter at position 1 and so goes to band 1 of the channel for digit 3,
        // which is index 1.
        const int band = static_cast<int>(letter - kBandLetters);
        if (b == 'e') return ReadEqBand(ld, c, ch ? &ch->mc_Eq[band] : &eq);
        return ReadWordBlock(ld, c, ch ? ch->mc_ParamEq[band].pb_Words : pq.pb_Words, 15);
    }
    if (a == 's' && (b == 'c' || b == 'd') && c3 == 'm' && d >= '1' && d <= '6') {
        MixChannel* ch = SurroundChannel(pi, d);
        if (b == 'c') {
            DynamicsBlock scratch{};
            if (!ReadDynamics(ld, c, ch ? &ch->mc_Compressor : &scratch, DynamicsWord::At116)) return 0;
            // Every save writes these channel records: only the older six-channel image
            // ("surm") asks for the move into the grouped dynamics effect, else each load
            // would switch that effect on with the channels' settings.
            return 1;
        }
        DelayRecord scratch{};
        if (!ReadDelay(ld, c, ch ? &ch->mc_Delay : &scratch)) return 0;
        // An "mmsr" of the first track read earlier hands its settings to this channel.
        if (ch && ld.mmsrRead) {
            // The settings table is ordered by channel index, so the digit has to be translated
            // here just as SurroundChannel does it.
            const int j = kDigitChannel[d - '1'] - 1;
            for (int a = 0; a < 4; ++a) ch->mc_Settings[a] = ld.mmsr[a][j];
        }
        return 1;
    }
    return -1;
}

// Stops with 0 at the first chunk that cannot be written. What is written here is read back by
// ReadMasterChunk, apart from chunks that belong to others, which WriteForeignChunks adds.
int WriteMasterPart(ProjectWriter& w, ProjektInfo* pi, int withSnapshots) {
    const BusRecord& bus = MasterBusOf(pi);
    const MixChannel& mc = bus.bus_Channel;
    for (int b = 0; b < 4; ++b)
        if (!WriteWordBlock(w, Id('t', 'e', 'q', static_cast<char>('1' + b)), mc.mc_Eq[b].eb_Words, 4)) return 0;
    for (int b = 0; b < 4; ++b)
        if (!WriteWordBlock(w, Id('t', 'p', 'q', static_cast<char>('1' + b)), mc.mc_ParamEq[b].pb_Words, 15)) return 0;
    if (!WriteDynamics(w, ck::comp, mc.mc_Compressor)) return 0;
    if (!WriteDynamics(w, ck::limi, bus.bus_Limiter)) return 0;
    for (int b = 0; b < 4; ++b)
        if (!WriteDynamics(w, Id('c', 'o', 'm', static_cast<char>('1' + b)), bus.bus_Multiband[b])) return 0;
    if (!WriteWordBlock(w, ck::mufi, reinterpret_cast<const uint32_t*>(bus.bus_MultibandWords), 16)) return 0;
    // The gains are copied out as bit patterns, so they come back exactly and not as rounded
    // numbers.
    uint32_t curve[1024];
    for (int i = 0; i < 1024; ++i) curve[i] = FloatBits(bus.bus_GainTable[i]);
    if (!WriteWordBlock(w, ck::fffi, curve, 1024)) return 0;
    if (!WriteWordBlock(w, ck::dhss, reinterpret_cast<const uint32_t*>(bus.bus_DehissWords), 10)) return 0;
    if (!WriteWordBlock(w, ck::ster, reinterpret_cast<const uint32_t*>(bus.bus_StereoWords), 21)) return 0;
    ChunkOwner o;
    o.place = ChunkPlace::Master;
    o.project = pi;
    if (!WriteForeignChunks(w, o, WritePoint::MasterChains)) return 0;
    if (!WriteForeignChunks(w, o, WritePoint::MasterPlugins)) return 0;
    ChunkRecord r(kSurroundBytes);
    PutSurround(r, SurroundOf(pi));
    if (!WriteRecordChunk(w, ck::surr, r)) return 0;
    // The same owner record serves again, but the mixer layout belongs to the project and not to
    // the master, so the place must change before this call and after the chain calls.
    o.place = ChunkPlace::Project;
    if (!WriteForeignChunks(w, o, WritePoint::MixerLayout)) return 0;
    if (withSnapshots && !WriteSnapshots(w, pi)) return 0;
    return 1;
}

int WriteMasterEffectList(ProjectWriter& w, ProjektInfo* pi) {
    ChunkOwner o;
    o.place = ChunkPlace::Master;
    o.project = pi;
    return WriteForeignChunks(w, o, WritePoint::MasterEffectList);
}

int WriteSurroundMasterPart(ProjectWriter& w, ProjektInfo* pi) {
    SampleInfo* t = FindSurroundMasterTrack(pi);
    ChunkOwner o;
    o.place = ChunkPlace::SurroundChannel;
    o.project = pi;
    o.track = t;
    // Called even if there is no surround master track; o.track is then null. The channel records
    // below need the track.
    if (!WriteForeignChunks(w, o, WritePoint::SurroundChains)) return 0;
    if (!t) return 1;
    for (int k = 0; k < 6; ++k) {
        const char digit = static_cast<char>('1' + k);
        // Uses the same digit lookup as the reader, which is what returns each record to its
        // channel.
        const MixChannel* ch = SurroundChannel(pi, digit);
        if (!ch) continue;
        for (int b = 0; b < 4; ++b)
            if (!WriteWordBlock(w, Id('s', 'e', kBandLetters[b], digit), ch->mc_Eq[b].eb_Words, 4)) return 0;
        for (int b = 0; b < 4; ++b)
            if (!WriteWordBlock(w, Id('s', 'p', kBandLetters[b], digit), ch->mc_ParamEq[b].pb_Words, 15)) return 0;
        if (!WriteDynamics(w, Id('s', 'c', 'm', digit), ch->mc_Compressor)) return 0;
        if (!WriteDelay(w, Id('s', 'd', 'm', digit), ch->mc_Delay)) return 0;
    }
    return 1;
}

// Hands the master bus settings to the effects 201, 202 and 234 to 236 through the hook. Parameter
// -1 comes last for each effect and gets 1.0 or 0.0 as its switch, after the values are in place.
void ApplyMasterChainDefaults(ProjektInfo* pi) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    // Without the hook there is nothing to pass the values to, and the project stays as it is.
    if (!hk.applyMasterChainSetting || !pi) return;
    auto set = [&](int32_t effect, int32_t p, float v) { hk.applyMasterChainSetting(pi, effect, p, v); };
    const BusRecord& bus = MasterBusOf(pi);
    // The bits that gate the switches: 18 for the dehisser and the FFT filter together, 19 for
    // stereo, 20 for multiband and 21 for the limiter.
    const uint32_t flags = bus.bus_Channel.mc_Flags;
    // Reads the word as the bit pattern of a float. Words that hold plain integers, such as dh[6]
    // or dh[8], must be used directly instead.
    auto word = [](const int32_t* words, int i) { return BitsFloat(static_cast<uint32_t>(words[i])); };
    const int32_t* dh = bus.bus_DehissWords;
    // 201: dehisser.
    set(201, 0, word(dh, 0));
    set(201, 1, word(dh, 2));
    set(201, 15, dh[8] == 1 ? 1.0f : 2.0f);
    set(201, 18, 713.0f);
    // Both values must be nonzero and word 3 must not be 1; even then the flag bit has the last
    // say.
    const bool dehiss = word(dh, 0) != 0.0f && word(dh, 2) != 0.0f && dh[3] != 1;
    set(201, -1, dehiss && (flags & (1u << 18)) ? 1.0f : 0.0f);
    // 202: FFT filter with the curve of "fffi" (its parameter buffer 10 is the master's curve).
    if (dh[6] == 1) {
        set(202, 19, 1.0f);
        set(202, 16, 1.0f);
    } else if (dh[6] == 2) {
        set(202, 19, 69.0f);
        set(202, 16, 1.0f);
    } else if (dh[6] == 3) {
        set(202, 19, 26.0f);
        set(202, 16, 1000.0f);
    }
    set(202, 7, word(dh, 5));
    set(202, 9, word(dh, 7));
    bool curve = false;
    // One gain that differs from exactly 1.0 is enough to make the curve count; a flat table does
    // not switch the filter on by itself.
    for (float v : bus.bus_GainTable) curve = curve || v != 1.0f;
    // A nonzero word 5 can stand in for the curve, while word 4 equal to 1 keeps the filter off in
    // either case.
    const bool filter = (curve || word(dh, 5) != 0.0f) && dh[4] != 1;
    set(202, -1, filter && (flags & (1u << 18)) ? 1.0f : 0.0f);
    // 234: multiband dynamics.
    for (int i = 0; i < 15; ++i) set(234, i, word(bus.bus_MultibandWords, i));
    set(234, 141, 2000.0f);
    // Each band has eight parameter numbers starting at 16 + 8 * k, so band 3 covers 40 to 47. The
    // third and fourth of each group, 18 and 19 for band 0, are not set here.
    for (int k = 0; k < 4; ++k) {
        const DynamicsBlock& d = bus.bus_Multiband[k];
        set(234, 16 + 8 * k, d.threshold);
        set(234, 17 + 8 * k, d.ratio);
        set(234, 20 + 8 * k, d.attack);
        set(234, 21 + 8 * k, d.release);
        set(234, 22 + 8 * k, static_cast<float>(d.mode));
        set(234, 23 + 8 * k, d.outputGain);
    }
    set(234, 140, 1.0f);
    set(234, -1, (flags & (1u << 20)) ? 1.0f : 0.0f);
    // 235: stereo settings.
    const int32_t* st = bus.bus_StereoWords;
    // Pairs of effect parameter and stereo word: {3, 0} sends word 0 to parameter 3. Parameter 13
    // is missing because its source varies: word 11 as a float if word 4 is nonzero, else word 14
    // as an integer.
    const int map[][2] = {{3, 0}, {1, 1}, {2, 2}, {6, 3},  {7, 4},   {10, 5},  {11, 6},  {9, 7},
                          {4, 8}, {5, 9}, {12, 10}, {14, 12}, {15, 15}, {16, 16}, {17, 17}};
    for (const auto& m : map) set(235, m[0], word(st, m[1]));
    set(235, 13, st[4] != 0 ? word(st, 11) : static_cast<float>(st[14]));
    set(235, 19, 1.0f);
    set(235, -1, (flags & (1u << 19)) ? 1.0f : 0.0f);
    // 236: limiter.
    const DynamicsBlock& li = bus.bus_Limiter;
    set(236, 4, li.attack);
    set(236, 5, li.release);
    set(236, 0, li.threshold);
    set(236, 1, li.ratio);
    set(236, 2, li.gateThreshold);
    set(236, 6, static_cast<float>(li.mode));
    set(236, 7, li.outputGain);
    set(236, -1, (flags & (1u << 21)) ? 1.0f : 0.0f);
}
