// Named ranges (LIST "rngs"), the two marker lists with the CD-TEXT of CD track
// markers (LIST "crss" and "crsd"), and the stored view states (LIST "stvl").
#include <algorithm>
#include <cstring>

#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "platform/os/files/Text.h"
#include "storage/project/ProjectChunks.h"

namespace {
// Each size follows from the last field of its record. A view ends at 8 + 2 * 20 = 48, a marker at
// 216 + 4 * 4 = 232, and a range's description ends at 96 + 260 = 356, with four more bytes up to
// 360.
constexpr int32_t kRangeBytes = 360, kMarkerBytes = 232, kViewBytes = 48;
// A tempo marker's own values follow its "crsr" record as a "ctmp" chunk: meter
// numerator and denominator, tempo flags, tempo (BPM) and the measure position (the
// given quantity of a bar-position marker). The rest of the map is recomputed on loading.
constexpr int32_t kTempoMarkerBytes = 32;

// Words E to H of a marker and F, G of a range are kept in the entry's 16 spare bytes.
int32_t SpareWord(const MarkerListEntry* m, int i) {
    // Copying through memcpy lets the words lie in a plain byte array without alignment or
    // aliasing trouble. The index must stay within 0 to 3, since 4 * 3 + 4 is the end of the 16
    // bytes.
    int32_t v;
    std::memcpy(&v, m->mle_Reserved + 4 * i, 4);
    return v;
}
void SetSpareWord(MarkerListEntry* m, int i, int32_t v) { std::memcpy(m->mle_Reserved + 4 * i, &v, 4); }

// A range of the same start, end and name is reused; otherwise a new one is appended.
MarkerListEntry* NewLoadedRange(ProjectLoad& ld, ProjektInfo* pi, int32_t start, int32_t end, int32_t top,
                                int32_t bottom, const std::string& name) {
    // The access is held until the function returns, so the search and the append see the same
    // list. A refusal is noted in ld, because the null result alone also stands for a failed
    // allocation.
    ListAccess la(1);
    if (la.Failed()) {
        ld.lockRefused = true;
        return nullptr;
    }
    // A missing name counts as an empty one. The caller then overwrites the found entry's words,
    // time and flags with the loaded ones.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m))
        if (m->mle_Start == start && m->mle_End == end && name == (m->mle_Name ? m->mle_Name : "")) return m;
    MarkerListEntry* m = CreateMarkerListEntry("LoadSave", __LINE__);
    // Out of memory costs just this range: lockRefused stays unset and the caller goes on with the
    // next chunk.
    if (!m) return nullptr;
    m->ple_Kind = PLE_RANGE;
    m->mle_Start = start;
    m->mle_End = end;
    m->mle_Top = top;
    m->mle_Bottom = bottom;
    SetMarkerName(m, name.c_str());
    AddTail(&pi->pi_RangeList, &m->node, &pi->pi_RangeCount);
    // Each appended range becomes the current one, so after loading it is the last new range of
    // the file. A reused range returned earlier and leaves this pointer alone.
    pi->pi_CurrentRange = m;
    return m;
}

MarkerListEntry* NewLoadedMarker(ProjectLoad& ld, ProjektInfo* pi, int32_t list, int32_t position,
                                 const std::string& name) {
    // The lock first: a marker made without it would be left out of every list, and
    // the load fails rather than answer a project with the marker missing.
    ListAccess la(1);
    if (la.Failed()) {
        ld.lockRefused = true;
        return nullptr;
    }
    MarkerListEntry* m = CreateMarkerListEntry("LoadSave", __LINE__);
    // As with ranges, a null without lockRefused means this one marker is dropped and the load
    // continues.
    if (!m) return nullptr;
    m->ple_Kind = PLE_MARKER;
    // A marker has no length, so start and end hold the same position.
    m->mle_Start = m->mle_End = position;
    SetMarkerName(m, name.c_str());
    AddTail(&pi->pi_MarkerLists[list], &m->node, &pi->pi_MarkerCounts[list]);
    pi->pi_CurrentMarker = m;
    return m;
}
}  // namespace

// ---------------------------------------------------------------------------
// Ranges

int WriteRangeList(ProjectWriter& w, ProjektInfo* pi) {
    RiffChunk list;
    // The list is created even if the project has no ranges; it then holds no records.
    if (!CreateListChunk(w, &list, ck::rngs)) return 0;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m)) {
        ChunkRecord r(kRangeBytes);
        // Positions take 64 bits in the file but 32 in memory; ReadRangeList narrows them again.
        r.PutI64(0, m->mle_Start);
        r.PutI64(8, m->mle_End);
        r.PutI32(16, m->mle_Top);
        r.PutI32(20, m->mle_Bottom);
        // The original time of a recorded take (0 for other ranges, as older files hold).
        r.PutI64(24, m->mle_Time);
        r.PutI32(32, m->mle_CdWord);
        // At most 29 characters go into the 30-byte field, which leaves its last byte for the
        // terminator. The next field starts at 72, on a four-byte boundary.
        r.PutText(40, 30, m->mle_Name, 29);
        r.PutI32(72, m->mle_Words[0]);
        r.PutI32(76, m->mle_Words[1]);
        r.PutI32(80, SpareWord(m, 0));
        r.PutI32(84, SpareWord(m, 1));
        r.PutU32(88, m->mle_Flags2);
        // Bit 0x4 marks the record as one whose 0x200 bit can be relied on. ReadRangeList looks
        // for it before it falls back on the range's name.
        r.PutU32(92, m->mle_Flags | 0x4);
        if (m->mle_Comment) r.PutText(96, 260, m->mle_Comment);
        if (!WriteRecordChunk(w, ck::rnge, r)) return 0;
    }
    return AscendChunk(w, &list);
}

int ReadRangeList(ProjectLoad& ld, const RiffChunk& list) {
    ProjektInfo* pi = ld.pi;
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &list)) {
        // With no project to fill, the records are passed over and the list still counts as read.
        if (c.ckid == ck::rnge && pi) {
            ChunkRecord r(kRangeBytes);
            // This word is preset to -1 before the read, as the default for a record that ends
            // before offset 76.
            r.PutI32(76, -1);
            if (!ReadRecord(ld, c, r)) return 0;
            const std::string name = r.GetText(40, 30);
            MarkerListEntry* m = NewLoadedRange(ld, pi, static_cast<int32_t>(r.GetI64(0)),
                                                static_cast<int32_t>(r.GetI64(8)), r.GetI32(16), r.GetI32(20), name);
            // A refused lock ends the load here, while a range that could not be allocated is
            // merely skipped.
            if (ld.lockRefused) return 0;
            if (m) {
                SetSpareWord(m, 0, r.GetI32(80));
                SetSpareWord(m, 1, r.GetI32(84));
                m->mle_Words[0] = r.GetI32(72);
                m->mle_Words[1] = r.GetI32(76);
                m->mle_Time = r.GetI64(24);
                m->mle_Flags2 = 0;
                // Of the stored flags just 0x200 is kept. Without the 0x4 mark the name decides:
                // "Take 3" with stored 0 gets 0x200, with stored 0x4 it gets nothing, and stored
                // 0x204 gives 0x200 under any name.
                const uint32_t stored = r.GetU32(92);
                m->mle_Flags = stored & 0x200;
                if (!(stored & 0x4) && name.compare(0, 4, "Take") == 0) m->mle_Flags |= 0x200;
                const std::string description = r.GetText(96, 260);
                // An empty description changes nothing, so a reused range keeps the comment it
                // had.
                if (!description.empty()) {
                    if (!m->mle_Comment) {
                        // The buffer has the fixed size kCommentBytes, which is also the limit for
                        // the copy below. If the allocation fails, the range stays without its
                        // description.
                        m->mle_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, 1));
                        if (m->mle_Comment) std::memset(m->mle_Comment, 0, kCommentBytes);
                    }
                    if (m->mle_Comment) CopyText(m->mle_Comment, kCommentBytes, description);
                }
                // The range's CD number is taken with or without a description.
                m->mle_CdWord = r.GetI32(32);
            }
        }
        // Runs for unknown chunks as well as for records already read, so the next search starts
        // behind the whole chunk.
        SkipChunk(ld.h, &c);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Markers

int WriteMarkerLists(ProjectWriter& w, ProjektInfo* pi) {
    // The list index selects the chunk name, 0 for "crss" and 1 for "crsd". Both lists are written
    // even when empty.
    for (int k = 0; k < 2; ++k) {
        RiffChunk list;
        if (!CreateListChunk(w, &list, k == 0 ? ck::crss : ck::crsd)) return 0;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[k]); m; m = NextOf(m)) {
            ChunkRecord r(kMarkerBytes);
            r.PutI64(0, m->mle_Start);
            r.PutU32(8, m->mle_Flags);
            r.PutText(12, 30, m->mle_Name, 29);
            // The field in memory may fill its 20 bytes without a terminator; the 21st byte of
            // this copy stays zero and ends the text.
            char code[21] = {};
            std::memcpy(code, m->mle_CdData, 20);
            r.PutText(42, 20, code, 19);
            // The half word is stored without sign extension: -1 becomes 0x0000FFFF, and the
            // reader takes the low 16 bits and casts them back to -1.
            r.PutI32(68, static_cast<uint16_t>(m->mle_CdHalf));
            r.PutU32(72, m->mle_Flags2);
            // The name is stored twice, cut to 29 and to 127 characters; ReadMarkerList joins both
            // fields again.
            r.PutText(76, 128, m->mle_Name, 127);
            r.PutI32(204, m->mle_CdWord);
            r.PutI32(208, m->mle_Words[0]);
            r.PutI32(212, m->mle_Words[1]);
            for (int i = 0; i < 4; ++i) r.PutI32(216 + 4 * i, SpareWord(m, i));
            if (!WriteRecordChunk(w, ck::crsr, r)) return 0;
            // The extra chunks carry no marker number. They must directly follow their "crsr"
            // record, because the reader gives them to the marker it read last.
            if (m->mle_CdText && !WriteRecordChunk(w, ck::ccdt, m->mle_CdText, kCdTextBytes)) return 0;
            if (m->mle_Flags & MLE_TEMPO) {
                // Bytes 12 to 15 are left unused, so that the two doubles start on multiples of
                // eight and the record ends at 24 + 8 = 32.
                ChunkRecord t(kTempoMarkerBytes);
                t.PutI32(0, m->mle_Value1);
                t.PutI32(4, m->mle_Value2);
                t.PutU32(8, m->mle_State);
                t.PutF64(16, m->mle_Tempo);
                t.PutF64(24, m->mle_Measure);
                if (!WriteRecordChunk(w, ck::ctmp, t)) return 0;
            }
        }
        if (!AscendChunk(w, &list)) return 0;
    }
    return 1;
}

int ReadMarkerList(ProjectLoad& ld, const RiffChunk& list, int32_t listIndex) {
    ProjektInfo* pi = ld.pi;
    // The marker that a following "ctmp" or "ccdt" belongs to; null while there is none.
    MarkerListEntry* last = nullptr;
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &list)) {
        if (c.ckid == ck::crsr && pi) {
            ChunkRecord r(kMarkerBytes);
            if (!ReadRecord(ld, c, r)) return 0;
            // The short name field replaces the first 29 bytes of the long one, so that
            // files that only filled the short name read correctly.
            uint8_t name[129] = {};
            // For a name of 40 characters, bytes 0 to 28 come from the short field and 29 to 39
            // from the long one. The 129th byte stays zero.
            r.GetBytes(76, name, 128);
            r.GetBytes(12, name, 29);
            const std::string text(reinterpret_cast<char*>(name), strnlen(reinterpret_cast<char*>(name), 128));
            MarkerListEntry* m = NewLoadedMarker(ld, pi, listIndex, static_cast<int32_t>(r.GetI64(0)), text);
            if (ld.lockRefused) return 0;
            if (m) {
                // The flags must be in place before the next chunk, since they decide whether a
                // "ctmp" or "ccdt" is accepted.
                m->mle_Flags = r.GetU32(8);
                std::memset(m->mle_CdData, 0, sizeof m->mle_CdData);
                const std::string code = r.GetText(42, 20);
                // At most 19 bytes are copied into the cleared field, so the text in its first 20
                // bytes stays terminated.
                std::memcpy(m->mle_CdData, code.data(), std::min<size_t>(code.size(), 19));
                m->mle_Flags2 = r.GetU32(72);
                m->mle_CdHalf = static_cast<int16_t>(r.GetU16(68));
                m->mle_CdWord = r.GetI32(204);
                m->mle_Words[0] = r.GetI32(208);
                m->mle_Words[1] = r.GetI32(212);
                for (int i = 0; i < 4; ++i) SetSpareWord(m, i, r.GetI32(216 + 4 * i));
                if (plat::os::EqualsNoCase(text, "Beat")) m->mle_Flags |= 0x40000;
                if (GetLoadSaveHooks().checkDuplicateMarker) {
                    // The check runs before the marker's tempo or CD text has been read, so it can
                    // judge by the "crsr" values alone.
                    GetLoadSaveHooks().checkDuplicateMarker(pi, listIndex, m);
                    // The check may remove the new marker itself; a CD text that follows
                    // then belongs to no marker.
                    bool kept = false;
                    // Only addresses are compared here, because m may already have been freed and
                    // must not be read.
                    for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[listIndex]); e && !kept;
                         e = NextOf(e))
                        kept = e == m;
                    if (!kept) m = nullptr;
                }
            }
            // Also set when m is null; otherwise the extra chunks of a dropped marker would land
            // on the one before it.
            last = m;
        } else if (c.ckid == ck::ctmp && last && (last->mle_Flags & MLE_TEMPO)) {
            ChunkRecord r(kTempoMarkerBytes);
            if (!ReadRecord(ld, c, r)) return 0;
            last->mle_Value1 = r.GetI32(0);
            last->mle_Value2 = r.GetI32(4);
            last->mle_State = r.GetU32(8);
            last->mle_Tempo = r.GetF64(16);
            last->mle_Measure = r.GetF64(24);
        } else if (c.ckid == ck::ccdt && last && (last->mle_Flags & MLE_CDTRACK)) {
            ChunkRecord r(kCdTextBytes);
            if (!ReadRecord(ld, c, r)) return 0;
            // A buffer the marker already has is reused, so a second "ccdt" replaces the first
            // without a new allocation.
            if (!last->mle_CdText) last->mle_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
            if (last->mle_CdText) std::memcpy(last->mle_CdText, r.Data(), kCdTextBytes);
        }
        SkipChunk(ld.h, &c);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Stored views

int WriteViewList(ProjectWriter& w, ProjektInfo* pi) {
    RiffChunk list;
    if (!CreateListChunk(w, &list, ck::stvl)) return 0;
    // Writes 3 * 4 = 12 records, each naming its own two indices, so the reader does not depend on
    // their order.
    for (int s = 0; s < 3; ++s)
        for (int n = 0; n < 4; ++n) {
            ChunkRecord r(kViewBytes);
            r.PutI32(0, s);
            r.PutI32(4, n);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 5; ++i) r.PutI32(8 + 20 * k + 4 * i, pi->pi_ViewStates[s][n][k][i]);
            if (!WriteRecordChunk(w, ck::stve, r)) return 0;
        }
    return AscendChunk(w, &list);
}

int ReadViewList(ProjectLoad& ld, const RiffChunk& list) {
    ProjektInfo* pi = ld.pi;
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &list)) {
        if (c.ckid == ck::stve && pi) {
            ChunkRecord r(kViewBytes);
            if (!ReadRecord(ld, c, r)) return 0;
            const int32_t s = r.GetI32(0), n = r.GetI32(4);
            // Both numbers index pi_ViewStates, so a value outside 3 by 4 ends the load as damaged
            // before anything is stored.
            if (s < 0 || s > 2 || n < 0 || n > 3) {
                MarkDamaged(ld, c);
                return 0;
            }
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 5; ++i) pi->pi_ViewStates[s][n][k][i] = r.GetI32(8 + 20 * k + 4 * i);
            // For the first set, a nonzero fifth word also sets bit 2 in the flag table, whose
            // indices are the half and then n: n = 3 in the second half marks
            // pi_ViewTableFlags[1][3]. The bit is set here but not cleared for a zero word.
            if (s == 0) {
                if (pi->pi_ViewStates[0][n][0][4]) pi->pi_ViewTableFlags[0][n] |= 2;
                if (pi->pi_ViewStates[0][n][1][4]) pi->pi_ViewTableFlags[1][n] |= 2;
            }
        }
        SkipChunk(ld.h, &c);
    }
    return 1;
}
