// Samples and their block lists. A sample's data is a list of contiguous blocks of
// at most one cache page each; RAM samples own their block memory, file samples
// are paged through the cache.
#include "engine/samples/Samples.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/samples/SampleStorage.h"
#include "engine/signal/EffectKinds.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "engine/signal/Surround.h"
#include "engine/samples/VPointer.h"
#include "platform/os/threads/Clock.h"

// Width of one value in memory, where 17 to 24 bits take a full 4 bytes. A resolution outside 0 to
// 32 is reported and gives 0, which a caller has to test before it multiplies or divides by the
// width.
int32_t BytesPerSample(int32_t bits) {
    if (bits >= 0 && bits <= 8) return 1;
    if (bits > 8 && bits <= 16) return 2;
    if (bits > 16 && bits <= 32) return 4;
    InternalFailure("Bad bit resolution", "PRIM", __LINE__, 0);
    return 0;
}

// Width of one value in a file. It differs from the width in memory for 17 to 24 bits, which are
// packed into 3 bytes: 1000 values of 24 bits take 3000 bytes here and 4000 in memory.
int32_t BytesPerFileSample(int32_t bits) {
    if (bits >= 0 && bits <= 8) return 1;
    if (bits > 8 && bits <= 16) return 2;
    if (bits > 16 && bits <= 24) return 3;
    if (bits > 24 && bits <= 32) return 4;
    InternalFailure("Bad bit resolution", "PRIM", __LINE__, 0);
    return 0;
}

void SetSampleFormat(SampleInfo* si, int32_t bits, int32_t width) {
    if (!si) return;
    si->si_ElementBytes = width;
    si->si_FileElementBytes = width;
    si->si_Bits = bits;
    // 16 bits give -32768 to 32767. Resolutions of 32 bits and more, or of 0 and less, take the
    // range of 24 bits instead, which also keeps the shift below within an int32_t.
    if (bits >= 32 || bits <= 0) {
        si->si_MinValue = -8388608;
        si->si_MaxValue = 8388607;
    } else {
        si->si_MinValue = -(int32_t{1} << (bits - 1));
        si->si_MaxValue = (int32_t{1} << (bits - 1)) - 1;
    }
}

BlockEntry* FindLastBlockEntry(SampleInfo* si) {
    if (!si) return nullptr;
    if (si->si_Blocks < 0) {
        InternalFailure("Negativ SI->si_Blocks FindLastBlockEntry", "PRIM", __LINE__, 0);
        return nullptr;
    }
    // The count decides before the list is touched, so si_Blocks must be kept in step with every
    // link and unlink.
    if (si->si_Blocks == 0) return nullptr;
    return TailOf<BlockEntry>(&si->si_BlockList);
}

BlockEntry* FindBlockEntry(SampleInfo* si, int64_t index) {
    if (!si) return nullptr;
    // be_End is exclusive and the blocks lie in rising order, so the first block that ends past
    // the index settles the answer. With blocks 0..100 and 100..150, index 100 passes over the
    // first and is found in the second. A negative index stops at the first block and gives null,
    // as does an index past the last end.
    for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be; be = NextOf(be))
        if (index < be->be_End) return index >= be->be_First ? be : nullptr;
    return nullptr;
}

namespace {
// Appends blocks for `bytes` more bytes; RAM blocks get their own memory.
// Returns 1, or 0 with `*noBlock` telling whether a BlockEntry was missing.
int AppendBlocks(SampleInfo* si, int32_t width, int64_t bytes, bool ram, bool* noBlock) {
    *noBlock = false;
    // The entries of a file's blocks are taken and listed under one hold of the list
    // lock (a RAM block's memory is had without it).
    ListAccess la(ram ? 0 : 1);
    if (la.Failed()) return 0;
    int64_t first = 0;
    // New blocks start where the last one ends, which keeps the list free of gaps; an empty list
    // starts at 0.
    if (BlockEntry* last = FindLastBlockEntry(si)) first = last->be_End;
    while (bytes > 0) {
        BlockEntry* be = CreateBlockEntry();
        if (!be) {
            *noBlock = true;
            return 0;
        }
        const int32_t n = static_cast<int32_t>(bytes < kCachePageSize ? bytes : kCachePageSize);
        be->be_Bytes = n;
        be->be_First = static_cast<int32_t>(first);
        be->be_End = static_cast<int32_t>(first + n / width);
        // be_First and be_End count values, while the file positions count bytes from the start of
        // the sample data. At width 2 a block of values 1000..3000 covers bytes 2000..6000.
        be->be_FileStart = static_cast<int64_t>(be->be_First) * width;
        be->be_FileEnd = static_cast<int64_t>(be->be_End) * width;
        be->be_Page = nullptr;
        if (ram) {
            be->be_Memory = static_cast<uint8_t*>(MyGlobalAlloc(n, 11));
            be->be_Flags = BE_RAM;
            // This block is not linked yet and has to be freed here. The blocks appended before it
            // stay in the list and are counted in si_Size, so undoing them is up to the caller.
            if (!be->be_Memory) {
                FreeBlockEntry(be);
                return 0;
            }
        } else {
            be->be_Memory = nullptr;
            be->be_Flags = 0;
        }
        AddTail(&si->si_BlockList, &be->node, &si->si_Blocks);
        si->si_Size += n / width;
        first = be->be_End;
        bytes -= n;
    }
    return 1;
}

// Gives a RAM block a new memory of `newBytes` with the kept contents; false when
// the memory could not be had (the block is then left unchanged).
bool ResizeRamBlock(BlockEntry* be, int32_t newBytes) {
    // The new memory is had before the old is given back, so a failure costs nothing. be_Bytes
    // must still hold the old size during the call, as both the copy and the free depend on it;
    // the caller sets the new size afterwards.
    auto* mem = static_cast<uint8_t*>(MyGlobalAlloc(newBytes, 11));
    if (!mem) return false;
    std::memcpy(mem, be->be_Memory, static_cast<size_t>(newBytes < be->be_Bytes ? newBytes : be->be_Bytes));
    MyGlobalFree(be->be_Memory, be->be_Bytes, 11);
    be->be_Memory = mem;
    return true;
}

void FreeBlockMemory(BlockEntry* be) {
    // File blocks have no memory of their own, their data sits in cache pages. For RAM blocks
    // be_Bytes must be the size that was allocated, because it is handed to the free.
    if ((be->be_Flags & BE_RAM) && be->be_Memory) MyGlobalFree(be->be_Memory, be->be_Bytes, 11);
    be->be_Memory = nullptr;
}
}  // namespace

// Lists blocks for a file sample without giving them memory; their contents come through the
// cache. On failure the blocks appended so far remain, and the caller has to free them.
int AllocSampleMem(SampleInfo* si, int32_t width, int64_t values) {
    if (!si || width <= 0) return 0;
    bool noBlock;
    if (!AppendBlocks(si, width, static_cast<int64_t>(width) * values, false, &noBlock)) {
        ShowMessage("No BlockEntry in AllocSampleMem", 0);
        return 0;
    }
    return 1;
}

// `values` counts the values of both channels together, so a stereo caller passes twice its
// length. The format is set last, after the blocks exist; on failure the blocks made so far are
// released again and the sample is left empty.
int AllocRamSampleMem(SampleInfo* si, int64_t values, int32_t bits, uint32_t flags) {
    if (!si) return 0;
    const int32_t width = BytesPerSample(bits);
    if (!width) return 0;
    si->si_Flags = flags & ~SF_EXISTS;
    si->si_Channels = (flags & SF_STEREO) ? 2 : 1;
    bool noBlock;
    if (!AppendBlocks(si, width, static_cast<int64_t>(width) * values, true, &noBlock)) {
        if (noBlock) InternalFailure("No BE in AllocSampleMem", "PRIM", __LINE__, 0);
        ReleaseSampleData(si, nullptr);
        return 0;
    }
    SetSampleFormat(si, bits, width);
    return 1;
}

namespace {
void InitNewSample(SampleInfo* si) {
    // The lists must be set up before any block is appended, and before CreateSample's failure
    // path frees the block list.
    InitListUnlocked(&si->si_BlockList, &si->si_Blocks);
    InitListUnlocked(&si->si_ObjectList, &si->si_Objects);
    InitListUnlocked(&si->si_PointerList, &si->si_Pointers);
    InitListUnlocked(&si->si_CacheList, &si->si_CacheCount);
    InitListUnlocked(&si->si_ChannelList, &si->si_ChannelCount);
    for (TrackCurve& c : si->si_Curves) {
        InitListUnlocked(&c.tc_Points, &c.tc_PointCount);
        c.tc_Colour = 0xFFFFFFFFu;
        c.tc_FixedValue = -65536;
    }
    si->si_TrackFlags = TF_NEW;
    // A new channel plays at unity volume and gain through the order of a new track
    // (the project loader gives a stored track its own order, or the order of a
    // file without one).
    si->si_MixChannel.mc_Volume = 32767;
    si->si_MixChannel.mc_Gain = 32767;
    std::memcpy(si->si_MixChannel.mc_EffectOrder, kNewTrackEffectOrder, sizeof kNewTrackEffectOrder);
    si->si_InputMode = 4;
    si->si_InputWord = -1;
    si->si_OutputWord = -1;
    // MIDI: the events keep their channels (255), no instrument, no transposition,
    // every input channel, no program or bank.
    static const int32_t kMidi[16] = {0, 0, 0, 255, 0, 0, 0, -1, 0, 0xFFFF, -1, 0, 0, 0, 0, 0};
    std::memcpy(si->si_MidiSettings, kMidi, sizeof kMidi);
    si->si_CreationTime = plat::os::CurrentCTime();
}
}  // namespace

SampleInfo* CreateSample(ProjektInfo* pi, SampleRequest* req, char* fileName, int openFlag) {
    (void)openFlag;
    if (!req) return nullptr;
    auto* si = AllocRecord<SampleInfo>(8);
    if (!si) {
        InternalFailure("No SI in CreateSample", "PRIM", __LINE__, 0);
        return nullptr;
    }
    InitNewSample(si);
    int64_t length = req->sr_Length;
    // Lengths in a sample count values, not frames: a stereo request of 1000 becomes 2000 values.
    if (req->sr_Flags & SF_STEREO) length *= 2;
    int ok = 0;
    // The mask keeps the bits that tell the kind of storage. A combination that matches none of
    // the cases fails, and no sample is made.
    switch (req->sr_Flags & 0x800F) {
        case SF_RAM: ok = AllocRamSampleMem(si, length, req->sr_Bits, req->sr_Flags); break;
        case SF_FILE:
            ok = FileSampleInfo(pi, si, length, req->sr_Bits, fileName, req->sr_Flags, req);
            break;
        case SF_WAVEPROJECT:
            ok = OpenWaveProjektSample(pi, si, length, req->sr_Bits, fileName, req->sr_Flags, req);
            break;
        case SF_MIDI:
            // A MIDI sample gets a fixed 100 values of RAM whatever its length, and si_Size is
            // then overwritten with the requested one. From there on si_Size says nothing about
            // the blocks: FindBlockEntry finds none from index 100 on. The length stays undoubled
            // even for a stereo request, unlike the memory-block kind below.
            ok = AllocRamSampleMem(si, 100, req->sr_Bits, req->sr_Flags);
            if (ok) si->si_Size = req->sr_Length;
            break;
        case SF_MEMBLOCK:
            ok = AllocRamSampleMem(si, 100, req->sr_Bits, req->sr_Flags);
            if (ok) si->si_Size = length;
            break;
        default: ok = 0; break;
    }
    if (!ok) {
        // The record is not known to anyone else yet, so its blocks and the record itself can
        // simply be given back.
        FreeBlockEntries(&si->si_BlockList, &si->si_Blocks);
        FreeRecord(si, 8);
        return nullptr;
    }
    return si;
}

int SetSampleSize(SampleInfo* si, int64_t newLength, int force, int noFile) {
    if (!si) return 0;
    if (newLength < 0) {
        InternalFailure("NewSize<0 in SetSampleSize", "PRIM", __LINE__, 0);
        return 0;
    }
    // Taken before the doubling below, so the peaks follow the length as it was asked for. A
    // length of 12800 gives the peak sample 100; if that one is asymmetric with a peak level above
    // 0, its own call turns the 100 into 200 values. The call repeats down the chain of peak
    // samples, dividing by 128 at each level.
    const int64_t peakLength = newLength / 128;
    if ((si->si_TrackFlags2 & TF2_ASYMMETRIC) && si->si_PeakLevel > 0) newLength *= 2;
    int result;
    // With an unchanged length, `force` still goes through SetSampleSizeAdd: no block is added,
    // but the file is set to its size again unless noFile is given.
    if (newLength > si->si_Size)
        result = SetSampleSizeAdd(si, newLength, noFile);
    else if (newLength < si->si_Size)
        result = SetSampleSizeSub(si, newLength, noFile);
    else
        result = force ? SetSampleSizeAdd(si, newLength, noFile) : 1;
    // The peaks follow only a length the sample took.
    if (result && si->si_PeakSample) SetSampleSize(si->si_PeakSample, peakLength, force, noFile);
    return result;
}

// Grows in three steps: the last block is filled up to a cache page, new blocks take the
// remainder, and then the file is sized. The file comes last so that a failure in the block list
// can be undone without touching it.
int SetSampleSizeAdd(SampleInfo* si, int64_t newLength, int noFile) {
    if (!si) return 0;
    const int32_t width = si->si_ElementBytes > 0 ? si->si_ElementBytes : 1;
    const int64_t oldLength = si->si_Size;
    int64_t added = (newLength - si->si_Size) * width;
    const bool ram = !si->si_Extension;
    if (BlockEntry* last = FindLastBlockEntry(si); last && last->be_Bytes < kCachePageSize && added > 0) {
        // If the last block is 100 bytes short of a page and 300 are to be added, it takes 100 and
        // 200 go into new blocks.
        const int32_t grow = static_cast<int32_t>(added < kCachePageSize - last->be_Bytes ? added : kCachePageSize - last->be_Bytes);
        const int32_t newBytes = last->be_Bytes + grow;
        bool grown = true;
        if (last->be_Flags & BE_RAM) {
            grown = ResizeRamBlock(last, newBytes);
        } else if (last->be_Page && !DetachBlockPage(si, last, "SetSampleSizeAdd")) {
            return 0;
        }
        // A RAM block that could not be enlarged stays as it is. `added` is then not reduced, and
        // the new blocks carry the whole growth.
        if (grown) {
            last->be_Bytes = newBytes;
            last->be_End = last->be_First + newBytes / width;
            last->be_FileEnd = static_cast<int64_t>(last->be_End) * width;
            si->si_Size += grow / width;
            added -= grow;
        }
    }
    if (added > 0) {
        bool noBlock;
        if (!AppendBlocks(si, width, added, ram || (si->si_Flags & 0xF) == SF_RAM, &noBlock)) {
            // Running out of block entries empties the whole sample, its file included, so a
            // caller must not count on the old contents after this failure.
            if (noBlock) {
                InternalFailure("No BE in SetSampleSizeAdd", "PRIM", __LINE__, 0);
                ReleaseSampleData(si, nullptr);
                return 0;
            }
            InternalFailure("Not enough memory in SetSampleSizeAdd", "PRIM", __LINE__, 0);
            // Without memory the sample goes back to its old length. noFile is 1 because the file
            // has not been resized yet; the same holds when the page lock is refused below.
            SetSampleSizeSub(si, oldLength, 1);
            return 0;
        }
    }
    if (si->si_Extension && !noFile) {
        PageAccess pa(1);
        if (pa.Failed()) {
            SetSampleSizeSub(si, oldLength, 1);
            return 0;
        }
        if (!SetSampleFileSize(si, newLength)) return 0;
    }
    si->si_Size = newLength;
    return 1;
}

int SetSampleSizeSub(SampleInfo* si, int64_t newLength, int noFile) {
    if (!si) return 0;
    // The blocks are cut and unlinked under one hold of the list lock, taken before
    // the first change.
    ListAccess la(1);
    if (la.Failed()) return 0;
    const int32_t width = si->si_ElementBytes > 0 ? si->si_ElementBytes : 1;
    BlockEntry* keep = nullptr;
    BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList);
    // Finds the first block that reaches past the new length. Blocks before it stay untouched; it
    // is either cut or removed, and those behind it go.
    for (; be; be = NextOf(be))
        if (be->be_End > newLength) break;
    // No block reaches past the new length. That is fine when the sample already has this length
    // or is empty, and is reported otherwise, since this function cannot grow a sample.
    if (!be) {
        if (newLength == si->si_Size || (newLength == 0 && si->si_Blocks == 0)) {
            si->si_Size = newLength;
            return 1;
        }
        InternalFailure("No FindBlockRntry in SetSampleSizeSub", "PRIM", __LINE__, 0);
        return 0;
    }
    // The new end falls inside this block, so its front part stays. For a block 1000..2000 at
    // width 2, a new length of 1500 leaves 1000 bytes and an end of 1500. If a RAM block's smaller
    // memory cannot be had, the block keeps its bytes and end while si_Size still drops.
    if (newLength > be->be_First) {
        const int32_t newBytes = static_cast<int32_t>((newLength - be->be_First) * width);
        bool cut = true;
        if (be->be_Flags & BE_RAM) cut = ResizeRamBlock(be, newBytes);
        if (cut) {
            be->be_Bytes = newBytes;
            be->be_End = static_cast<int32_t>(newLength);
            be->be_FileEnd = static_cast<int64_t>(be->be_End) * width;
            if (be->be_Page) TrimBlockPage(be);
        }
        keep = be;
    } else {
        // The new length is exactly this block's start, so the block goes as a whole. For the
        // first block there is no previous one: `keep` is null and the loop below empties the
        // list.
        keep = PrevOf(be);
    }
    for (;;) {
        BlockEntry* last = TailOf<BlockEntry>(&si->si_BlockList);
        if (!last || last == keep) break;
        // Each block is unlinked first, then loses its page and its memory, and the entry goes
        // last because the other steps still read it.
        RemoveNode(&last->node, &si->si_Blocks);
        if (last->be_Page) DropBlockPage(last);
        FreeBlockMemory(last);
        FreeBlockEntry(last);
    }
    // The list lock is given back before the page lock is asked for, so this hold does not last
    // through the resizing of the file.
    la.Release();
    if (si->si_Extension && !noFile) {
        PageAccess pa(1);
        if (pa.Failed()) return 0;
        if (!SetSampleFileSize(si, newLength)) return 0;
    }
    si->si_Size = newLength;
    return 1;
}

// Empties a sample but keeps its record, which can be filled again. The file is finished first,
// while the blocks are still listed; then each block gives back its page, memory and entry. If the
// list lock is refused, the blocks and si_Size stay.
void ReleaseSampleData(SampleInfo* si, ProjektInfo* pi) {
    if (!si) return;
    if (si->si_Extension) ReleaseSampleFile(si, pi);
    ListAccess la(1);
    if (la.Failed()) return;
    while (EngineNode* n = RemHead(&si->si_BlockList, &si->si_Blocks)) {
        auto* be = FromNode<BlockEntry>(n);
        if (be->be_Page) DropBlockPage(be);
        FreeBlockMemory(be);
        FreeBlockEntry(be);
    }
    si->si_Size = 0;
    si->si_Blocks = 0;
}

// Counts one more user and returns the new count; 0 means the lock was not had and no user was
// added. Each success needs its own UnLockSample, since AnySampleLocked reports a track as long as
// its count is above 0.
int LockSample(SampleInfo* si) {
    if (!si) return 0;
    ListAccess la(1);
    if (la.Failed()) return 0;
    return ++si->si_Users;
}

int UnLockSample(SampleInfo* si) {
    if (!si) return 0;
    ListAccess la(1);
    if (la.Failed()) return 0;
    const int n = --si->si_Users;
    // More unlocks than locks are reported, but the negative count is kept and returned.
    if (n < 0) {
        char text[400];
        std::snprintf(text, sizeof text, "Negative SI->si_Users in UnLockSample - File: %s",
                      si->si_Extension ? si->si_Extension->se_FileName : "");
        InternalFailure(text, "PRIM", __LINE__, 0);
    }
    return n;
}

// With `create` the extra record is made at first need; without it null just means that the track
// has none. A null answer with `create` means the memory was not had.
TrackExtInfo* GetTrackExtInfo(SampleInfo* si, int create) {
    if (!si) return nullptr;
    if (!si->si_TrackExt && create) {
        auto* te = AllocRecord<TrackExtInfo>(8);
        if (!te) return nullptr;
        InitListUnlocked(&te->te_HoldList, &te->te_HoldCount);
        si->si_TrackExt = te;
    }
    return si->si_TrackExt;
}

TrackExtParts* GetTrackExtParts(TrackExtInfo* te, int create) {
    if (!te) return nullptr;
    if (!te->te_Parts && create) {
        auto* parts = AllocRecord<TrackExtParts>(8);
        if (!parts) return nullptr;
        for (RubberBand& rb : parts->te_Curves) InitListUnlocked(&rb.rb_Points, &rb.rb_PointCount);
        te->te_Parts = parts;
    }
    return te->te_Parts;
}

ChannelGroupLayout* GetTrackSurroundChannels(SampleInfo* track, int create) {
    if (!track || track->si_ChannelCount <= 0) return nullptr;
    TrackExtParts* parts = GetTrackExtParts(GetTrackExtInfo(track, create), create);
    if (!parts) return nullptr;
    ChannelGroupLayout& table = parts->te_SurroundChannels;
    // The table follows the track's present channel count, up to its capacity. Going from 2 to 5
    // channels keeps entries 0 and 1 and starts 2 to 4 afresh. After a shrink the dropped entries
    // are out of count, so a later growth resets them.
    const int32_t count = std::min<int32_t>(track->si_ChannelCount, kMaxChannelBuffers);
    // Entries the table did not hold yet start unmarked, each channel linked to none.
    for (int32_t i = std::clamp(table.count, 0, kMaxChannelBuffers); i < count; ++i)
        table.entries[i] = ChannelGroupEntry{0, i, 0.0f};
    table.count = count;
    return &table;
}

// Frees what hangs on te_Render. While none is set, FreeTrackExtInfo passes te_Render over.
static void (*g_TrackRenderReleaser)(TrackExtInfo* te) = nullptr;
void SetTrackRenderReleaser(void (*release)(TrackExtInfo* te)) { g_TrackRenderReleaser = release; }

void FreeTrackExtInfo(SampleInfo* si) {
    if (!si) return;
    // Runs before the test for the extra record, so the meters are freed for a track without one
    // too.
    FreeTrackSurroundPanMeters(si);
    if (!si->si_TrackExt) return;
    TrackExtInfo* te = si->si_TrackExt;
    if (te->te_Render && g_TrackRenderReleaser) g_TrackRenderReleaser(te);
    if (TrackExtParts* parts = te->te_Parts) {
        for (RubberBand& rb : parts->te_Curves)
            if (rb.rb_PointCount > 0) FreeCurvePoints(&rb.rb_Points, &rb.rb_PointCount);
        FreeRecord(parts, 8);
    }
    if (te->te_HoldCount > 0) FreePlayListEntries(&te->te_HoldList, &te->te_HoldCount);
    if (te->te_MixerBuffer) MyGlobalFree(te->te_MixerBuffer, te->te_MixerBufferBytes, 8);
    if (te->te_Meters) MyGlobalFree(te->te_Meters, te->te_MeterBytes, 8);
    FreeRecord(te, 8);
    // Cleared so that a later GetTrackExtInfo makes a new record instead of handing out the freed
    // one.
    si->si_TrackExt = nullptr;
}

void FreeTrackChannels(SampleInfo* si) {
    if (!si) return;
    FreeSendList(&si->si_MixChannel.mc_Sends);
    FreeSendList(&si->si_SecondSends);
    // These sends are kept in a map under the track's address, not in the record. They must go
    // before the record is freed, or a later sample at the same address would find them as its
    // own.
    FreeTrackInstrumentSends(si);
    if (!si->si_ChannelList.head) return;
    while (auto* ch = FromNode<TrackChannel>(RemHead(&si->si_ChannelList, &si->si_ChannelCount))) {
        FreeSendList(&ch->tch_Channel.mc_Sends);
        FreeRecord(ch, 8);
    }
}

TrackPlayState* GetTrackPlayState(MixChannel* channel) { return channel ? &channel->mc_PlayState : nullptr; }

int AnySampleLocked(ProjektInfo* pi) {
    if (!pi) return 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
        if (si->si_Users > 0) return 1;
    return 0;
}

// Looks through the wave projects; FindProjektOfTrack does the same for the virtual ones. Only
// addresses are compared and `si` itself is not read. Null means that no listed project holds it,
// or that the list lock was refused.
ProjektInfo* FindProjektOfSample(SampleInfo* si) {
    if (!si || !GI) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    // A track is linked in one track list only, so at most one project holds it: the
    // walk starts from the newest project, the one the tracks asked for most often
    // belong to (those of the project being opened).
    for (ProjektInfo* pi = TailOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = PrevOf(pi))
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (t == si) return pi;
    return nullptr;
}

ProjektInfo* FindProjektOfTrack(SampleInfo* track) {
    if (!track || !GI) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    for (ProjektInfo* pi = TailOf<ProjektInfo>(&GI->gi_VirtualProjects); pi; pi = PrevOf(pi))
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            if (t == track) return pi;
    return nullptr;
}

void DeleteSample(ProjektInfo* pi, SampleInfo* si) {
    if (!si) {
        InternalFailure("No SampleInfo in DeleteSample", "PRIM", __LINE__, 0);
        return;
    }
    // Changed pages are written before they are freed. Without a project they are written with
    // `finish` set; with one, a read-only track's changes are dropped instead.
    if (si->si_Extension) {
        if (!pi)
            WriteAllPagesForSI(nullptr, si, 1);
        else if (!(si->si_TrackFlags & TF_READONLY))
            WriteAllPagesForSI(pi, si, 0);
        FreeAllPagesForSI(si);
    }
    FreePlayListEntries(&si->si_ObjectList, &si->si_Objects);
    if (GetObjectReleaseHooks().releaseTrackDxChains) GetObjectReleaseHooks().releaseTrackDxChains(si);
    if (si->si_ColourWaveform && GetWaveColorHooks().FreeWaveColors) GetWaveColorHooks().FreeWaveColors(si);
    FreeTrackCurves(si);
    FreeTrackExtInfo(si);
    FreeTrackChannels(si);
    // Comes after the pages are freed, since it closes the file and frees the extension and the
    // blocks. The record goes last, as every step before it reads from it. The sample is not
    // unlinked from a track list here.
    ReleaseSampleData(si, pi);
    FreeRecord(si, 8);
}

void DeleteOneSample(ProjektInfo* pi, SampleInfo* si) {
    if (!si) {
        InternalFailure("List Error in DeleteOneSample", "PRIM", __LINE__, 0);
        return;
    }
    // Peak samples hang off the sample by pointer, so they are deleted with it, deepest first. Two
    // levels are followed: the peaks and the peaks of the peaks.
    if (SampleInfo* p1 = si->si_PeakSample) {
        if (p1->si_PeakSample) DeleteSample(pi, p1->si_PeakSample);
        p1->si_PeakSample = nullptr;
        DeleteSample(pi, p1);
    }
    si->si_PeakSample = nullptr;
    DeleteSample(pi, si);
}

void NameTrack(ProjektInfo* pi, SampleInfo* si, int32_t index, int onlyIfUnnamed) {
    (void)pi;
    if (!si) return;
    // The index is stored even when the track keeps its name.
    si->si_TrackIndex = index;
    if (onlyIfUnnamed && si->si_TrackName[0]) return;
    char* n = si->si_TrackName;
    const size_t cap = sizeof si->si_TrackName;
    const long number = si->si_BusNumber;
    // Bus and AUX kinds are tested before the channel flags, so a stereo bus is named as a bus.
    // They are numbered by si_BusNumber, while tracks count from 1: a stereo track at index 0
    // becomes "S:  1".
    if (si->si_BusFlags & 0x2) {
        if (si->si_BusFlags & 0x800)
            std::snprintf(n, cap, "SurMaster");
        else if (si->si_ChannelCount > 0)
            std::snprintf(n, cap, "SurBus %2ld", number);
        else
            std::snprintf(n, cap, "Bus %2ld", number);
    } else if (si->si_BusFlags & 0x4) {
        std::snprintf(n, cap, "AUX %2ld", number);
    } else if (si->si_Flags & SF_STEREO) {
        std::snprintf(n, cap, "S: %2ld", static_cast<long>(index + 1));
    } else if (si->si_Flags & SF_MONO) {
        std::snprintf(n, cap, "M: %2ld", static_cast<long>(index + 1));
    } else if (si->si_Flags & SF_LEFT) {
        std::snprintf(n, cap, "L: %2ld", static_cast<long>(index + 1));
    } else if (si->si_Flags & SF_RIGHT) {
        std::snprintf(n, cap, "R: %2ld", static_cast<long>(index + 1));
    } else {
        std::snprintf(n, cap, "Igitt: %2ld", static_cast<long>(index));
    }
}

namespace {
std::unordered_map<const SampleInfo*, SendList*>& InstrumentSendLists() {
    // Made on first use and keyed by the track's address; a track without an entry has no
    // instrument sends.
    static std::unordered_map<const SampleInfo*, SendList*> lists;
    return lists;
}
}  // namespace

SendList* TrackInstrumentSends(const SampleInfo* track) {
    // A plain lookup that adds no entry, unlike MakeTrackInstrumentSends.
    const auto& lists = InstrumentSendLists();
    if (lists.empty()) return nullptr;
    const auto it = lists.find(track);
    return it == lists.end() ? nullptr : it->second;
}

SendList** MakeTrackInstrumentSends(const SampleInfo* track) {
    PlayLock lock(1);
    if (lock.Failed()) return nullptr;
    // Adds a null entry if the track has none and returns the address of the slot for the caller
    // to fill. The slot stays in place when other tracks are added, and is valid until
    // FreeTrackInstrumentSends erases it. The play lock ends with this call and does not cover
    // what the caller writes.
    return &InstrumentSendLists()[track];
}

void FreeTrackInstrumentSends(const SampleInfo* track) {
    auto& lists = InstrumentSendLists();
    PlayLock lock(1);
    if (lock.Failed()) return;
    const auto it = lists.find(track);
    if (it == lists.end()) return;
    // The list is freed through its slot before the entry is erased, because the map holds a bare
    // pointer and erasing alone would not free it.
    FreeSendList(&it->second);
    lists.erase(it);
}
