// The sample page cache: pages of 256 KB that hold one block of one file-based
// sample each, claimed and released by virtual sample pointers, reused least
// recently released first and written back (with their dirty neighbours in the
// file) before reuse.
#include "engine/samples/PageCache.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/samples/DitherNoise.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageReadAhead.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "engine/files/ReaderAccess.h"
#include "platform/os/system/Random.h"

namespace {
constexpr int kPageMemType = kCachePageMemType;
constexpr int kPageEntryMemType = 5;
constexpr int kBufferMemType = 12;
// WritePage sets kIoError after a failed write. Either bit silences the failure messages for the
// sample's page reads and writes.
constexpr uint32_t kIoError = 4, kQuiet = 8;  // si_TrackFlags2
constexpr uint32_t kEditLeft = 0x1000, kEditRight = 0x2000;

bool IsFileSample(const SampleInfo* si) { return (si->si_Flags & SF_FILE) != 0; }

// Samples of 8 bits or fewer are unsigned in files and signed in memory.
void FlipSignBits(uint8_t* data, int64_t bytes) {
    // Flipping twice gives the old bytes back (0x80 becomes 0x00, then 0x80 again), so the same
    // routine serves reading and writing.
    for (int64_t i = 0; i < bytes; ++i) data[i] ^= 0x80;
}

void Fail(const char* text, int line) { InternalFailure(text, "PRIM", line, 0); }

// Whether a page is one of the cache's pages (stale block links are never trusted).
bool IsCachePage(const PageEntry* pe) {
    if (!GI || !pe) return false;
    // Only addresses are compared and pe is not read through, so a pointer to a page that was
    // already freed can be tested here.
    for (PageEntry* p = HeadOf<PageEntry>(&GI->gi_Pages); p; p = NextOf(p))
        if (p == pe) return true;
    return false;
}

// The page that really holds a block's data now, or none.
PageEntry* HeldPageOf(BlockEntry* be) {
    PageEntry* pe = be ? be->be_Page : nullptr;
    // The list test must come first, as the other two read the page. The last one catches a page
    // that has since been given to another block.
    if (!IsCachePage(pe) || !pe->pe_Sample || pe->pe_Block != be) return nullptr;
    return pe;
}

// Takes a page away from its owner; the owner's block forgets it unless a
// pointer still holds it (its release then finds the page through the block).
void Disown(PageEntry* pe) {
    // RAM blocks keep be_Memory, since it is not page memory. PE_DIRTY is cleared without writing,
    // so a caller that wants the changes must write the page first.
    if (pe->pe_Block && pe->pe_Users == 0 && pe->pe_Block->be_Page == pe) {
        pe->pe_Block->be_Page = nullptr;
        if (!(pe->pe_Block->be_Flags & BE_RAM)) pe->pe_Block->be_Memory = nullptr;
    }
    pe->pe_Sample = nullptr;
    pe->pe_Block = nullptr;
    pe->pe_Flags &= ~PE_DIRTY;
}

bool Chainable(const PageEntry* p, const PageEntry* pe) {
    // Held pages are left out, so a page in use ends a chain of writes.
    return p != pe && p->pe_Users == 0 && (p->pe_Flags & PE_DIRTY) && p->pe_Sample == pe->pe_Sample;
}

PageEntry* FindPrevDirtyPage(PageEntry* pe) {
    // Neighbours are matched by byte offsets in the file, not by list order, which says nothing
    // about position.
    for (PageEntry* p = HeadOf<PageEntry>(&GI->gi_Pages); p; p = NextOf(p))
        if (Chainable(p, pe) && p->pe_PhysEnd == pe->pe_PhysStart) return p;
    return nullptr;
}

PageEntry* FindNextDirtyPage(PageEntry* pe) {
    for (PageEntry* p = HeadOf<PageEntry>(&GI->gi_Pages); p; p = NextOf(p))
        if (Chainable(p, pe) && p->pe_PhysStart == pe->pe_PhysEnd) return p;
    return nullptr;
}

// Reads a page's data from the file in the in-memory form; 1 on success.
int ReadPageData(SampleInfo* si, uint8_t* memory, int64_t bytes, int64_t position) {
    if (!ReadPosition(si, memory, bytes, position)) return 0;
    if (si->si_Bits <= 8) FlipSignBits(memory, bytes);
    return 1;
}

// The read of a page given to a new block (no block refers to its memory): the
// bytes may come from the read-ahead, whose buffer then becomes the page's memory.
int ReadClaimedPageData(SampleInfo* si, PageEntry* pe, int64_t bytes, int64_t position) {
    // The page's memory pointer itself may be replaced here, which is why this path is only for
    // pages that no block points into.
    if (!TakeReadAheadBytes(si, position, bytes, &pe->pe_Memory)) return ReadPageData(si, pe->pe_Memory, bytes, position);
    if (si->si_Bits <= 8) FlipSignBits(pe->pe_Memory, bytes);
    return 1;
}
}  // namespace

// ---------------------------------------------------------------------------
// Pages

PageEntry* NewPageEntry(int force) {
    if (!GI) return nullptr;
    // With a limit of 100, ordinary requests stop at 100 pages and forced ones at 200.
    const int32_t limit = force ? 2 * GI->gi_PageLimit : GI->gi_PageLimit;
    if (GI->gi_PageCount >= limit) return nullptr;
    auto* pe = AllocRecord<PageEntry>(kPageEntryMemType);
    if (!pe) {
        Fail("No memory for PE", __LINE__);
        return nullptr;
    }
    pe->pe_Memory = static_cast<uint8_t*>(MyGlobalAlloc(kCachePageSize, kPageMemType));
    if (!pe->pe_Memory) {
        FreeRecord(pe, kPageEntryMemType);
        // An unforced failure is silent because GetPage can still reuse an old page.
        if (force) Fail("No memory for PageMemory!", __LINE__);
        return nullptr;
    }
    pe->pe_Size = kCachePageSize;
    AddTail(&GI->gi_Pages, &pe->node, &GI->gi_PageCount);
    return pe;
}

// The page is not unlinked here; the caller must have taken it off the list, as FreeAllPages does.
void FreePageEntry(PageEntry* pe) {
    if (!pe) {
        Fail("No Page", __LINE__);
        return;
    }
    if (GI) __atomic_sub_fetch(&GI->gi_PageCount, 1, __ATOMIC_SEQ_CST);
    if (pe->pe_Memory)
        MyGlobalFree(pe->pe_Memory, pe->pe_Size, kPageMemType);
    else
        Fail("Page has no memory", __LINE__);
    FreeRecord(pe, kPageEntryMemType);
}

void FreeAllPages() {
    StopPageReadAhead();
    if (!GI) return;
    // Dirty pages are freed without being written, so changes must be saved before this call.
    // RemHead gets no counter because FreePageEntry counts the page down itself.
    while (EngineNode* n = RemHead(&GI->gi_Pages, nullptr)) {
        PageEntry* pe = FromNode<PageEntry>(n);
        if (pe->pe_Block && pe->pe_Block->be_Page == pe) {
            pe->pe_Block->be_Page = nullptr;
            if (!(pe->pe_Block->be_Flags & BE_RAM)) pe->pe_Block->be_Memory = nullptr;
        }
        FreePageEntry(pe);
    }
}

PageEntry* FindUnusedPage() {
    if (!GI) return nullptr;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe))
        if (pe->pe_Users == 0 && !pe->pe_Sample) return pe;
    return nullptr;
}

PageEntry* FindOldestPage() {
    if (!GI) return nullptr;
    PageEntry* oldest = nullptr;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe)) {
        // FreePage hands out stamps below the counter. With unheld pages stamped 5, 9 and 7 and
        // the counter at 10, the page stamped 5 is chosen; if every page is held the result is
        // null.
        if (pe->pe_Users != 0 || pe->pe_ReleaseStamp >= GI->gi_ReleaseCounter) continue;
        if (!oldest || pe->pe_ReleaseStamp < oldest->pe_ReleaseStamp) oldest = pe;
    }
    return oldest;
}

PageEntry* GetPage() {
    // The cheapest source comes first: a page without an owner, then a new page within the limit,
    // then the oldest released page, and only then growth beyond the limit. A reused page still
    // carries its former owner, which AllocPage removes.
    if (PageEntry* pe = FindUnusedPage()) return pe;
    if (PageEntry* pe = NewPageEntry(0)) return pe;
    PageEntry* oldest = FindOldestPage();
    if (!oldest) return NewPageEntry(1);
    // Changes are never lost: when the victim cannot be written back the cache grows.
    if ((oldest->pe_Flags & PE_DIRTY) && !WritePageChain(oldest)) return NewPageEntry(1);
    return oldest;
}

bool BlockHeldByPage(BlockEntry* be) { return HeldPageOf(be) != nullptr; }

// The match is by sample and index range rather than by block address, so cached data is found
// again even when the block has lost its link to the page.
PageEntry* FindthisPage(VPointer* vp) {
    if (!vp) {
        Fail("No BP in FindthisPage", __LINE__);
        return nullptr;
    }
    if (!GI || !vp->vp_Block) return nullptr;
    const BlockEntry* be = vp->vp_Block;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe))
        if (pe->pe_Sample == vp->vp_Sample && pe->pe_FirstIndex == be->be_First && pe->pe_EndIndex == be->be_End)
            return pe;
    return nullptr;
}

// Each successful claim of a page adds one user and needs one FreePage. RAM blocks succeed without
// a page or a count, and FreePage passes over them in the same way.
int AllocPage(VPointer* vp) {
    if (!vp) {
        Fail("No BP in AllocPage", __LINE__);
        return 0;
    }
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    // A random value of 32767 gives an offset of 40000, which leaves 40000 of the table's 80000
    // entries to read. This comes before the RAM test so that pointers into RAM blocks get noise
    // too.
    vp->vp_Noise = DitherNoise() + plat::os::Rand() * 40000 / 32767;
    BlockEntry* be = vp->vp_Block;
    SampleInfo* si = vp->vp_Sample;
    if (!be || !si) return 0;
    if (be->be_Flags & BE_RAM) return 1;
    PageEntry* pe = FindthisPage(vp);
    if (!pe) {
        pe = GetPage();
        if (!pe) {
            Fail("No GetPage in AllocPage", __LINE__);
            return 0;
        }
        // The page leaves its former block (it is clean or has been written back).
        Disown(pe);
        pe->pe_Flags = 0;
        // A block marked BE_NOT_ON_DISK is not read from the file. WritePage clears the mark once
        // the page is written, and later claims then read the block normally.
        if (!(be->be_Flags & BE_NOT_ON_DISK)) {
            const bool quiet = (si->si_TrackFlags2 & (kIoError | kQuiet)) != 0;
            if (!ReadClaimedPageData(si, pe, be->be_Bytes, be->be_FileStart)) {
                // The page would hold stale memory that a later write-back could put
                // into the file: the claim fails and the page stays free.
                be->be_Flags |= BE_READ_FAILED;
                if (!quiet) Fail("ReadPosition in AllocPage", __LINE__);
                return 0;
            }
        }
        // The owner and ranges are set only after the read has succeeded. Until then pe_Sample is
        // null, so FindUnusedPage can hand the page out again after a failure.
        pe->pe_Sample = si;
        pe->pe_FirstIndex = be->be_First;
        pe->pe_EndIndex = be->be_End;
        pe->pe_PhysStart = be->be_FileStart;
        pe->pe_PhysEnd = be->be_FileEnd;
    }
    // This also runs for a page that was already cached, since its link may be missing or name
    // another block with the same range.
    pe->pe_Block = be;
    be->be_Memory = pe->pe_Memory;
    be->be_Page = pe;
    pe->pe_Users++;
    // The flags are added, not assigned, so a claim for reading does not remove a dirty mark left
    // by an earlier writer.
    pe->pe_Flags |= vp->vp_Flags;
    return 1;
}

int FreePage(VPointer* vp) {
    if (!vp) {
        Fail("No BP in FreePage", __LINE__);
        return 0;
    }
    BlockEntry* be = vp->vp_Block;
    if (!be) {
        Fail("FreePage: BlockEntry Pointer is Zero", __LINE__);
        return 0;
    }
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    // The page is reached through the block, so the block's link must last as long as any pointer
    // holds the page.
    PageEntry* pe = be->be_Page;
    if ((be->be_Flags & BE_RAM) || !pe || !GI) return 1;
    if (pe->pe_Users <= 0) {
        Fail("Page not in use in FreePage", __LINE__);
        return 0;
    }
    // Only the last release sets the stamp: at counter 7 the page gets 7 and the counter becomes
    // 8. The page keeps its data and owner, so a later claim can find it without a read.
    if (--pe->pe_Users == 0) pe->pe_ReleaseStamp = GI->gi_ReleaseCounter++;
    return 1;
}

// ---------------------------------------------------------------------------
// Write-back

int WritePage(PageEntry* pe) {
    if (!pe) {
        Fail("No PageEntry in WritePage", __LINE__);
        return 0;
    }
    SampleInfo* si = pe->pe_Sample;
    if (!si) return 0;
    const int64_t bytes = pe->pe_PhysEnd - pe->pe_PhysStart;
    const bool eightBit = si->si_Bits <= 8;
    const bool quiet = (si->si_TrackFlags2 & (kIoError | kQuiet)) != 0;
    // The samples are turned into file form in place and turned back before the result is looked
    // at, so the page holds signed values again even after a failed write.
    if (eightBit) FlipSignBits(pe->pe_Memory, bytes);
    const int ok = WritePosition(si, pe->pe_Memory, bytes, pe->pe_PhysStart);
    if (eightBit) FlipSignBits(pe->pe_Memory, bytes);
    if (!ok) {
        if (!quiet) Fail("WritePosition in WritePage", __LINE__);
        // The bit is set after the message, so the first failure is reported and later ones stay
        // quiet. The page remains dirty and can be tried again.
        si->si_TrackFlags2 |= kIoError;
        return 0;
    }
    pe->pe_Flags &= ~PE_DIRTY;
    if (pe->pe_Block) pe->pe_Block->be_Flags &= ~BE_NOT_ON_DISK;
    return 1;
}

int WritePageChain(PageEntry* pe) {
    if (!pe) return WritePage(pe);
    if (!GI) return 0;
    // The run of adjoining dirty pages before this one, earliest first.
    std::vector<PageEntry*> run{pe};
    // The limit on the run's length ends the walk even if the file ranges should link up in a
    // circle.
    for (PageEntry* p = FindPrevDirtyPage(pe); p && static_cast<int32_t>(run.size()) <= GI->gi_PageCount;
         p = FindPrevDirtyPage(p))
        run.push_back(p);
    // The run was gathered backwards, so it is written in reverse to move forward through the
    // file: pages starting at 512, 256 and 0 KB are written as 0, 256, 512.
    for (auto it = run.rbegin(); it != run.rend(); ++it)
        if (!WritePage(*it)) return 0;
    // Each page written loses its dirty mark and is not found again, so this loop comes to an end.
    for (PageEntry* last = pe; PageEntry* next = FindNextDirtyPage(last); last = next)
        if (!WritePage(next)) return 0;
    return 1;
}

int WriteAllPagesForSI(ProjektInfo* pi, SampleInfo* si, int finish) {
    if (!si) {
        Fail("No SI in WriteAllPagesForSI", __LINE__);
        return 0;
    }
    if (!IsFileSample(si)) return 1;
    // Pages still held by a pointer are passed over and stay dirty. Pages already written as part
    // of an earlier chain are skipped because they are no longer dirty.
    if (GI)
        for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe))
            if (pe->pe_Sample == si && pe->pe_Users == 0 && (pe->pe_Flags & PE_DIRTY) && !WritePageChain(pe))
                return 0;
    // Without finish only the page data is written; the flush, the finishing of the file and the
    // continuation headers are left out.
    if (!finish) return 1;
    SampleExtension* se = si->si_Extension;
    if ((si->si_Flags & SF_READER) && se && se->se_Reader && !(si->si_TrackFlags & TF_READONLY) &&
        !se->se_Reader->IsReadOnly()) {
        PageAccess pa(1);
        if (pa.Failed()) return 0;
        // The reader's own lock is taken after page access has been gained, and both are given up
        // before the file is finished.
        std::lock_guard<std::mutex> turn(ReaderAccess(se->se_Reader));
        se->se_Reader->Flush();
    }
    FinishSampleFile(si, pi, -1, 0);
    UpdateContinuationHeaders(si, pi);
    return 1;
}

int WriteAllPagesForProjekt(ProjektInfo* pi) {
    if (!pi || (pi->pi_Flags & PF_READONLY)) return 0;
    int tracks = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) {
        // The project's rate is put into the track before its file is finished.
        si->si_Rate = pi->pi_SampleRate;
        // The result is not used, so a failure in one track does not keep the others from being
        // written; the returned number counts tracks visited.
        WriteAllPagesForSI(pi, si, 1);
        if (si->si_PeakSample) WriteAllPagesForSI(pi, si->si_PeakSample, 1);
        ++tracks;
    }
    return tracks;
}

// ---------------------------------------------------------------------------
// Disowning and reloading

void FreeAllPagesForSI(SampleInfo* si) {
    if (!si) {
        Fail("No SI in FreeAllPagesForSI", __LINE__);
        return;
    }
    // Bytes read ahead are dropped as well, otherwise a later claim could take data from before
    // the change.
    DropReadAheadFor(si);
    if (!GI) return;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe)) {
        if (pe->pe_Sample != si) continue;
        if (pe->pe_Users > 0) Fail("Page used in FreeAllPagesForSI", __LINE__);
        // The walk stops at the first dirty page: pages before it have lost their owner, while it
        // and those after it keep theirs.
        if (pe->pe_Flags & PE_DIRTY) {
            Fail("Page not written in FreeAllPagesForSI", __LINE__);
            return;
        }
        Disown(pe);
    }
}

int FreeAllPagesForProjekt(ProjektInfo* pi) {
    if (!pi || (pi->pi_Flags & PF_READONLY)) return 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) {
        FreeAllPagesForSI(si);
        if (si->si_PeakSample) FreeAllPagesForSI(si->si_PeakSample);
    }
    return 1;
}

int ReReadAllPagesForSI(SampleInfo* si, int64_t newSize) {
    if (!si) {
        Fail("No SI in ReReadAllPagesForSI", __LINE__);
        return 0;
    }
    // Usually this leaves the sample without pages and the next claim reads the file anew. The
    // loop below has work only when the disowning stopped at a dirty page.
    FreeAllPagesForSI(si);
    if (!IsFileSample(si)) return 1;
    si->si_Size = newSize;
    if (!GI) return 1;
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe)) {
        if (pe->pe_Sample != si) continue;
        if (pe->pe_Users > 0) Fail("Page used in ReReadAllPagesForSI", __LINE__);
        if (!ReadPageData(si, pe->pe_Memory, pe->pe_PhysEnd - pe->pe_PhysStart, pe->pe_PhysStart)) {
            // What the page holds now is neither the changes nor the file: drop it
            // so that it is never written back.
            Disown(pe);
            return 0;
        }
    }
    return 1;
}

void MarkBlocksUnread(SampleInfo* si, int64_t first, int64_t last) {
    if (!si) return;
    for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be; be = NextOf(be))
        if (be->be_First >= first && be->be_End <= last) be->be_Flags |= BE_NOT_ON_DISK;
}

void MarkBlocksOnDisk(SampleInfo* si, int64_t first, int64_t last) {
    if (!si) return;
    for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be; be = NextOf(be))
        if (be->be_End >= first && be->be_First <= last) be->be_Flags &= ~BE_NOT_ON_DISK;
}

void MarkRangeUnread(ProjektInfo* pi, int64_t first, int64_t last) {
    if (!pi) return;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) {
        const int64_t channels = si->si_Channels > 0 ? si->si_Channels : 1;
        // Positions per channel become indices of interleaved values: position 100 of a stereo
        // track is index 200.
        MarkBlocksUnread(si, first * channels, last * channels);
    }
}

// In one-channel edit mode this puts the file's values of the channel not being edited back into
// the page, undoing what was written over them there.
void RestoreOtherChannel(VPointer* vp) {
    if (!vp || !vp->vp_Sample || !vp->vp_Block) return;
    SampleInfo* si = vp->vp_Sample;
    if (!(si->si_TrackFlags2 & (kEditLeft | kEditRight)) || si->si_Channels != 2) return;
    BlockEntry* be = vp->vp_Block;
    if (be->be_Flags & BE_RAM) return;
    PageEntry* pe = HeldPageOf(be);
    if (!pe) return;
    const int64_t bytes = pe->pe_PhysEnd - pe->pe_PhysStart;
    if (bytes <= 0) return;
    auto* buffer = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kBufferMemType));
    if (!buffer) return;
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    const uint32_t quietBefore = si->si_TrackFlags2 & kQuiet;
    si->si_TrackFlags2 |= kQuiet;
    const int ok = ReadPosition(si, buffer, bytes, pe->pe_PhysStart);
    // Only the quiet bit returns to its earlier state; other bits that changed during the read are
    // kept.
    si->si_TrackFlags2 = (si->si_TrackFlags2 & ~kQuiet) | quietBefore;
    // Without the file's bytes the page keeps what it has rather than zeros.
    if (ok) {
        const int32_t width = si->si_ElementBytes > 0 ? si->si_ElementBytes : 1;
        const int64_t elements = bytes / width;
        // Left editing keeps the second channel, elements 1, 3, 5 and so on; otherwise 0, 2, 4 are
        // kept. If both bits are set, left decides. This relies on the page starting with a value
        // of the first channel.
        const int64_t kept = (si->si_TrackFlags2 & kEditLeft) ? 1 : 0;
        for (int64_t i = kept; i < elements; i += 2) {
            uint8_t* to = pe->pe_Memory + i * width;
            std::memcpy(to, buffer + i * width, static_cast<size_t>(width));
            // ReadPosition delivers the bytes in file form, so single-byte values need their sign
            // bit flipped to match the page.
            if (width == 1) *to ^= 0x80;
        }
    }
    MyGlobalFree(buffer, bytes, kBufferMemType);
}

// ---------------------------------------------------------------------------
// What the sample records need when blocks change

int DetachBlockPage(SampleInfo* si, BlockEntry* be, const char* caller) {
    // A result of 1 means that the block no longer has a page. With 0 for a held or unwritable
    // page, the block keeps both page and data, so the caller must not change it.
    if (!be) return 0;
    PageEntry* pe = HeldPageOf(be);
    // A stale link, or a page of another sample, is just forgotten; that page itself is not
    // touched.
    if (!pe || pe->pe_Sample != si) {
        be->be_Page = nullptr;
        if (!(be->be_Flags & BE_RAM)) be->be_Memory = nullptr;
        return 1;
    }
    char text[200];
    if (pe->pe_Users > 0) {
        std::snprintf(text, sizeof text, "%s: Page in use", caller ? caller : "DetachBlockPage");
        Fail(text, __LINE__);
        return 0;
    }
    if ((pe->pe_Flags & PE_DIRTY) && !WritePage(pe)) {
        std::snprintf(text, sizeof text, "%s: Page not written", caller ? caller : "DetachBlockPage");
        Fail(text, __LINE__);
        return 0;
    }
    Disown(pe);
    pe->pe_Flags = 0;
    return 1;
}

// Unlike DetachBlockPage this writes nothing and does not refuse: changes in the page are
// discarded.
void DropBlockPage(BlockEntry* be) {
    if (!be) return;
    if (PageEntry* pe = HeldPageOf(be)) {
        if (pe->pe_Users > 0) {
            Fail("Page used in DropBlockPage", __LINE__);
            // With the user count at zero, Disown clears the block's link and FindUnusedPage can
            // offer the page again.
            pe->pe_Users = 0;
        }
        Disown(pe);
        pe->pe_Flags = 0;
    }
    be->be_Page = nullptr;
    if (!(be->be_Flags & BE_RAM)) be->be_Memory = nullptr;
}

void TrimBlockPage(BlockEntry* be) {
    PageEntry* pe = HeldPageOf(be);
    if (!pe) return;
    // To be called after the block's end has moved. FindthisPage compares the end index and
    // WritePage takes its length from pe_PhysEnd: for a page starting at 0, an end cut from 262144
    // to 131072 halves the bytes written.
    pe->pe_EndIndex = be->be_End;
    pe->pe_PhysEnd = be->be_FileEnd;
}
