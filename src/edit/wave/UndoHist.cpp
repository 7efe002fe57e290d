// The wave-project undo history (see UndoHist.h).
#include "edit/wave/UndoHist.h"

#include "edit/destructive/OfflineProcessing.h"
#include "edit/wave/DiskSpace.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/SampleCopy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PeakData.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/Broadcast.h"
#include "storage/wave/SampleIo.h"

namespace {


int64_t Channels(const SampleInfo* si) { return si && si->si_Channels > 0 ? si->si_Channels : 1; }
int64_t Width(const SampleInfo* si) { return std::max(1, si->si_ElementBytes); }

SampleInfo* TrackAt(ProjektInfo* pi, int i) {
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    while (si && i-- > 0) si = NextOf(si);
    return si;
}

int ReadValues(SampleInfo* si, int64_t pos, int64_t count, std::vector<uint8_t>* out) {
    out->resize(static_cast<size_t>(count * Width(si)));
    if (count == 0) return 1;
    return ReadSampleBytes(si, pos * Width(si), out->data(), count * Width(si));
}
int WriteValues(SampleInfo* si, int64_t pos, const std::vector<uint8_t>& data) {
    if (data.empty()) return 1;
    return WriteSampleBytes(si, pos * Width(si), data.data(), static_cast<int64_t>(data.size()));
}

// An effect's step is named after the effect type it was made for (the option type);
// the other kinds of step have names of their own.
const char* OperationName(ProjektInfo* pi, int32_t type, int32_t optionType) {
    switch (type) {
        case UNDO_EFFECT: return LoadResString(GetEffectUndoNameId(pi, optionType), "Effect");
        case UNDO_DELETE: return LoadResString(501, "Delete");
        case UNDO_PASTE: return LoadResString(502, "Paste");
        case UNDO_DECLICK:
            if (pi->pi_State & 0x800) return "Declick Left";
            if (pi->pi_State & 0x1000) return "Declick Right";
            return "Declicker";
        case UNDO_DRAW: return "Draw Wave";
        case UNDO_NOVA: return "Nova";
        default: return "Undo Action";
    }
}

// The operation type is kept in the undo project's first extra word.
int32_t& StoredType(ProjektInfo* undo) { return undo->pi_Extra[0]; }

void FreeEntry(PlayListEntry* e) {
    if (e->ple_Source) DeleteProjekt(e->ple_Source);
    e->ple_Source = nullptr;
    e->ple_Sample = nullptr;
    FreePlayListEntry(e);
}

// Unlinks up to `count` entries from the head of the history (the newest) under the
// list lock and frees them once it is given up (freeing closes their undo projects,
// deleting their files and telling the project hooks: not under the lock). False,
// with nothing dropped, without the lock.
bool DropNewestEntries(ProjektInfo* pi, int32_t count) {
    std::vector<PlayListEntry*> dropped;
    {
        ListAccess la(1);
        if (la.Failed()) return false;
        for (int32_t k = count; k > 0; --k) {
            auto* e = FromNode<PlayListEntry>(RemHead(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount));
            if (!e) break;
            dropped.push_back(e);
        }
    }
    for (PlayListEntry* e : dropped) FreeEntry(e);
    return true;
}

// Moves every node of one list to another (both counters kept); the caller holds
// ListAccess.
void MoveAll(EngineList* from, int32_t* fromCount, EngineList* to, int32_t* toCount) {
    while (EngineNode* n = RemHead(from, fromCount)) AddTail(to, n, toCount);
}

void SwapLists(EngineList* a, int32_t* ac, EngineList* b, int32_t* bc) {
    EngineList tmp;
    int32_t tc = 0;
    InitListUnlocked(&tmp, &tc);
    MoveAll(a, ac, &tmp, &tc);
    MoveAll(b, bc, a, ac);
    MoveAll(&tmp, &tc, b, bc);
}

void ClampRanges(ProjektInfo* pi) {
    const int32_t len = pi->pi_Length;
    RangeInfo& r = pi->pi_RangeInfo;
    r.ri_Left = std::clamp(r.ri_Left, 0, len);
    r.ri_Right = std::clamp(r.ri_Right, 0, len);
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m)) {
        m->mle_Start = std::clamp(m->mle_Start, 0, len);
        m->mle_End = std::clamp(m->mle_End, 0, len);
    }
}

void SetRate(ProjektInfo* pi, int32_t rate) {
    pi->pi_SampleRate = rate;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) si->si_Rate = rate;
}

// False, with nothing exchanged, without the list lock (the undo and redo steps ask
// for it before their audio changes, so that this cannot be refused after them).
bool ExchangeMarkersAndRanges(ProjektInfo* p, ProjektInfo* u) {
    {
        ListAccess lock(1);
        if (lock.Failed()) return false;
        SwapLists(&p->pi_MarkerLists[0], &p->pi_MarkerCounts[0], &u->pi_MarkerLists[0], &u->pi_MarkerCounts[0]);
        SwapLists(&p->pi_RangeList, &p->pi_RangeCount, &u->pi_RangeList, &u->pi_RangeCount);
    }
    const int32_t a = p->pi_SampleRate, b = u->pi_SampleRate;
    SetRate(p, b);
    SetRate(u, a);
    return true;
}

int ResizeTracks(ProjektInfo* pi, int64_t frames) {
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
        if (!SetSampleSize(si, frames * Channels(si), 1, 0)) return 0;
    pi->pi_Length = static_cast<int32_t>(frames);
    return 1;
}

int ReInsert(ProjektInfo* p, ProjektInfo* u, int64_t s, int64_t f) {
    const int64_t l = p->pi_Length;
    if (!ResizeTracks(p, l + f)) return 0;
    MarkRangeUnread(p, l, l + f);
    int i = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&p->pi_TrackList); si; si = NextOf(si), ++i) {
        const int64_t ch = Channels(si);
        if (!CopySampleSpan(si, s * ch, (s + f) * ch, (l - s) * ch)) return 0;
        SampleInfo* ut = TrackAt(u, i);
        if (ut && ut->si_Size > 0 && !CopySampleData(ut, si, 0, s * ch, f * ch, 0, 0)) return 0;
    }
    return 1;
}

int Remove(ProjektInfo* p, int64_t s, int64_t f) {
    const int64_t l = p->pi_Length;
    for (SampleInfo* si = HeadOf<SampleInfo>(&p->pi_TrackList); si; si = NextOf(si)) {
        const int64_t ch = Channels(si);
        if (!CopySampleSpan(si, (s + f) * ch, s * ch, (l - s - f) * ch)) return 0;
    }
    return ResizeTracks(p, l - f);
}

// The Broadcast Wave coding history (and whether the track carries Broadcast Wave
// data) changes places with the undo track's copy, so that an operation that wrote
// a history line is undone with it. Tracks without an extension keep theirs. A
// history that changes marks the track's "bext" for its file's next finish, so that
// the file takes the line back as well.
void SwapCodingHistory(SampleInfo* si, SampleInfo* ut) {
    if (!si->si_Extension || !ut->si_Extension) return;
    auto text = [](const SampleExtension* se) {
        if (!se->se_CodingHistory) return std::string();
        const auto room = static_cast<size_t>(std::max(0, se->se_CodingHistoryBytes));
        return std::string(se->se_CodingHistory, strnlen(se->se_CodingHistory, room));
    };
    if (text(si->si_Extension) != text(ut->si_Extension) || ((si->si_TrackFlags2 ^ ut->si_TrackFlags2) & TF2_BWF))
        si->si_TrackFlags2 |= TF2_BEXTCHANGED;
    std::swap(si->si_Extension->se_CodingHistory, ut->si_Extension->se_CodingHistory);
    std::swap(si->si_Extension->se_CodingHistoryBytes, ut->si_Extension->se_CodingHistoryBytes);
    const uint32_t a = si->si_TrackFlags2 & TF2_BWF, b = ut->si_TrackFlags2 & TF2_BWF;
    si->si_TrackFlags2 = (si->si_TrackFlags2 & ~TF2_BWF) | b;
    ut->si_TrackFlags2 = (ut->si_TrackFlags2 & ~TF2_BWF) | a;
}

// P's range [s, s + e) and U's whole data [0, f) change places; lengths follow.
int Exchange(ProjektInfo* p, ProjektInfo* u, int64_t s, int64_t e, int64_t f) {
    const int64_t l = p->pi_Length;
    std::vector<std::vector<uint8_t>> saved, replaced;
    int i = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&p->pi_TrackList); si; si = NextOf(si), ++i) {
        SampleInfo* ut = TrackAt(u, i);
        if (!ut) break;
        saved.emplace_back();
        replaced.emplace_back();
        if (!ReadValues(ut, 0, f * Channels(ut), &saved.back())) return 0;
        if (!ReadValues(si, s * Channels(si), e * Channels(si), &replaced.back())) return 0;
    }
    if (f > e) {
        if (!ResizeTracks(p, l + f - e)) return 0;
        for (SampleInfo* si = HeadOf<SampleInfo>(&p->pi_TrackList); si; si = NextOf(si)) {
            const int64_t ch = Channels(si);
            if (!CopySampleSpan(si, (s + e) * ch, (s + f) * ch, (l - s - e) * ch)) return 0;
        }
    } else if (f < e) {
        for (SampleInfo* si = HeadOf<SampleInfo>(&p->pi_TrackList); si; si = NextOf(si)) {
            const int64_t ch = Channels(si);
            if (!CopySampleSpan(si, (s + e) * ch, (s + f) * ch, (l - s - e) * ch)) return 0;
        }
        if (!ResizeTracks(p, l + f - e)) return 0;
    }
    if (e != f) {
        for (SampleInfo* ut = HeadOf<SampleInfo>(&u->pi_TrackList); ut; ut = NextOf(ut))
            if (!SetSampleSize(ut, e * Channels(ut), 1, 0)) return 0;
        u->pi_Length = static_cast<int32_t>(e);
    }
    i = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&p->pi_TrackList); si && i < static_cast<int>(saved.size());
         si = NextOf(si), ++i) {
        SampleInfo* ut = TrackAt(u, i);
        if (!WriteValues(si, s * Channels(si), saved[i]) || !WriteValues(ut, 0, replaced[i])) return 0;
        std::swap(si->si_Bits, ut->si_Bits);
        std::swap(si->si_MinValue, ut->si_MinValue);
        std::swap(si->si_MaxValue, ut->si_MaxValue);
        SwapCodingHistory(si, ut);
    }
    return 1;
}

// Applies the entry at the position; `undo` selects the direction.
int ApplyEntry(ProjektInfo* p, PlayListEntry* e, bool undo) {
    ProjektInfo* u = e->ple_Source;
    if (!u) return 0;
    const int32_t type = StoredType(u);
    const int64_t s = e->ple_StartZeit;
    const int64_t len = static_cast<int64_t>(e->ple_EndZeit) - e->ple_StartZeit;
    const int64_t f = static_cast<int64_t>(e->ple_SourceEnd) - e->ple_SourceStart;
    int ok = 1;
    // A deletion that kept a part of what it saved (Extract keeps the range, the
    // frames around it go) is undone as an effect that changed the length: the part
    // and the saved whole change places.
    const bool resized = (type == UNDO_EFFECT || type == UNDO_DELETE) && f != len;
    const bool insert = !resized && ((type == UNDO_DELETE && undo) || (type == UNDO_PASTE && !undo));
    const bool remove = !resized && ((type == UNDO_PASTE && undo) || (type == UNDO_DELETE && !undo));
    if (insert) {
        ok = ReInsert(p, u, s, f);
        if (ok) ok = ExchangeMarkersAndRanges(p, u) ? 1 : 0;
    } else if (remove) {
        ok = Remove(p, s, f);
        if (ok) ok = ExchangeMarkersAndRanges(p, u) ? 1 : 0;
    } else if (!resized) {
        if (u->pi_Length > 0 && HeadOf<SampleInfo>(&u->pi_TrackList) &&
            HeadOf<SampleInfo>(&u->pi_TrackList)->si_Size > 0) {
            ok = Exchange(p, u, s, len, f);
            if (ok) ok = ExchangeMarkersAndRanges(p, u) ? 1 : 0;
        }
    } else {
        // An effect that changed the length: afterwards P's range spans f frames
        // and U holds the len replaced frames, so the entry swaps its two lengths.
        ok = Exchange(p, u, s, len, f);
        if (ok) {
            e->ple_EndZeit = static_cast<int32_t>(s + f);
            e->ple_SourceStart = 0;
            e->ple_SourceEnd = static_cast<int32_t>(len);
            // Halving and doubling the sample data also changed the rate: the undo
            // project kept the rate of the frames it holds.
            const int32_t a = p->pi_SampleRate, b = u->pi_SampleRate;
            SetRate(p, b);
            SetRate(u, a);
        }
    }
    // Only the project's ranges are clamped: the undo project keeps the ranges it
    // took over unchanged, so that the next step in the other direction restores them.
    ClampRanges(p);
    return ok;
}

// The peaks of both projects from the changed place on (whole blocks) follow the
// audio; the virtual projects that play the project are redrawn; cached pages are
// written back.
void RefreshPeaks(ProjektInfo* pi, int64_t from) {
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) {
        if (!si->si_PeakSample) continue;
        const int64_t start = std::max<int64_t>(0, from / 128 * 128) * Channels(si);
        if (si->si_Size > start) CalcPeaks(si, start, si->si_Size - start, 0, nullptr);
        CalcCoarsePeaks(si, 0, 0, 0);
    }
}

void FinishStep(ProjektInfo* p, PlayListEntry* e) {
    if (e) {
        RefreshPeaks(p, e->ple_StartZeit);
        if (e->ple_Source) RefreshPeaks(e->ple_Source, 0);
    }
    RedrawUsingVirtualProjekts(p, 0);
    WriteAllPagesForProjekt(p);
}

PlayListEntry* EntryAt(ProjektInfo* pi, int32_t pos) {
    PlayListEntry* e = HeadOf<PlayListEntry>(&pi->pi_WaveUndoList);
    while (e && pos-- > 0) e = NextOf(e);
    return e;
}

std::string LocalTempFolder() { return plat::os::ToLocalPath(GetTempFolder()); }

}  // namespace

int CopySampleSpan(SampleInfo* si, int64_t from, int64_t to, int64_t count) {
    if (!si || count < 0) return 0;
    if (count == 0 || from == to) return 1;
    // Not abortable: a history step stopped half-way would leave the project in neither state.
    return to > from ? CopySampleDataBackward(si, si, from, to, count, 0, 0) : CopySampleData(si, si, from, to, count, 0, 0);
}

int IsUndoOptionOn(ProjektInfo*, int32_t optionType) {
    const EngineSettings& s = GetEngineSettings();
    const uint32_t fn = static_cast<uint32_t>(s.UndoFunctionFlags);
    int bit = -1;
    switch (optionType) {
        case 1: bit = 0; break;
        case 2: bit = 1; break;
        case 3: bit = 2; break;
        case 4: bit = 5; break;
        case 5: bit = 6; break;
        case 10: bit = 8; break;
        case 15: case 16: case 17: case 24: return 1;
        case 25: bit = 28; break;
        case 30: bit = 14; break;
        case 31: bit = 15; break;
        case 32: bit = 16; break;
        case 34: bit = 13; break;
        case 35: bit = 18; break;
        case 36: bit = 19; break;
        case 37: bit = 20; break;
        case 39: bit = 22; break;
        case 69: bit = 23; break;
        case 76: bit = 25; break;
        case 83: bit = 26; break;
        case 84: bit = 27; break;
        default: return (s.UndoFlags & UNDO_WAVE) ? 1 : 0;
    }
    return ((fn >> bit) & 1) ? 1 : 0;
}

void MakeUndoFileName(ProjektInfo* pi, char* buffer) {
    std::string base = pi ? pi->pi_Name : "";
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() % 1000);
    std::snprintf(buffer, 260, "%.200s_%02d_%02d_%02d_%02d_%02d_%02d_%3ld", base.c_str(), tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

ProjektInfo* CreateUndoHistEntry(ProjektInfo* pi, int64_t from, int64_t to, int32_t entryStart, int32_t entryEnd,
                                 int32_t type, int32_t optionType, int32_t copyOption) {
    (void)copyOption;
    if (!pi || pi->pi_Kind != 1 || to < from) return nullptr;
    // A virtual project that shows this wave project keeps its own undo copies.
    if (type != UNDO_DECLICK && FindShowingVirtualProjekt(pi)) return nullptr;
    return CreateShownWaveUndoEntry(pi, from, to, entryStart, entryEnd, type, optionType);
}

ProjektInfo* CreateShownWaveUndoEntry(ProjektInfo* pi, int64_t from, int64_t to, int32_t entryStart, int32_t entryEnd,
                                      int32_t type, int32_t optionType) {
    if (!pi || pi->pi_Kind != 1 || to < from) return nullptr;
    if (!IsUndoOptionOn(pi, optionType)) return nullptr;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return nullptr;
    const EngineSettings& set = GetEngineSettings();

    char name[260];
    MakeUndoFileName(pi, name);
    uint32_t flags = first->si_Flags & 0x7FFFFF;
    const char* ext = ".RAP";
    if ((first->si_Flags & 3) == SF_FILE) ext = ".HDP";
    if ((first->si_Flags & 3) == SF_RAM && (set.UndoFlags & 0x10)) {
        flags = (flags & ~3u) | SF_FILE;
        ext = ".HDP";
    }
    std::string fileName = std::string(name) + ext;

    // Entries that have been undone are dropped: unlinked together under the list
    // lock and freed once it is given up. Without the lock nothing is dropped or
    // made, and the operation stops as it does when there is no room for its undo.
    const int32_t n = pi->pi_WaveUndoState == 1 ? pi->pi_WaveUndoPosition + 1 : pi->pi_WaveUndoPosition;
    if (!DropNewestEntries(pi, std::min(n, pi->pi_WaveUndoCount))) {
        KeepRunning = 0;
        return nullptr;
    }
    pi->pi_WaveUndoPosition = 0;

    std::string folder = GetTempFolder();
    plat::os::CreateFolderWin(folder);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = to - from;
    r.pr_Sample.sr_Tracks = pi->pi_Mode > 0 ? pi->pi_Mode : 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Flags = flags;
    r.pr_Sample.sr_Bits = first->si_Bits;
    r.pr_Sample.sr_Name = fileName.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    if (flags & SF_FILE) std::snprintf(r.pr_Sample.sr_SourceName, 260, "%s%s", folder.c_str(), fileName.c_str());
    r.pr_SampleRate = pi->pi_SampleRate;
    r.pr_Tempo = pi->pi_Tempo;
    r.pr_Resolution = pi->pi_Resolution;
    r.pr_VisibleTracks = r.pr_Sample.sr_Tracks;
    r.pr_Options = 0x10 | 0x20;

    // Not enough room for the undo file: go on without undo, stop, or pick another folder.
    for (;;) {
        const int space = CheckDiskSpace(nullptr, &r, 1, 0);
        if (space == 1) break;
        if (space != 2) {
            KeepRunning = 0;
            return nullptr;
        }
        const int choice = ThreeChoiceRequesterRes(1102, 21247, 21368, 120);
        if (choice == 1) {
            KeepRunning = 1;
            return nullptr;
        }
        if (choice != 5) {
            KeepRunning = 0;
            return nullptr;
        }
        if (!BrowseFolderRequester(LoadResString(1101, "Path for temporary files..."), &folder)) {
            KeepRunning = 0;
            return nullptr;
        }
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        plat::os::CreateFolderWin(folder);
        r.pr_Sample.sr_Folder = folder.c_str();
        if (flags & SF_FILE) std::snprintf(r.pr_Sample.sr_SourceName, 260, "%s%s", folder.c_str(), fileName.c_str());
    }

    ProjektInfo* u = CreateProjekt(&r);
    if (!u) return nullptr;
    u->pi_State |= PS_UNDOCOPY | PS_NOWINDOW;
    u->pi_Displays = 1;
    u->pi_DrawMode = pi->pi_DrawMode;
    u->pi_ViewWord = pi->pi_ViewWord;
    u->pi_CurrentDisplay = 0;
    u->pi_SampleRate = pi->pi_SampleRate;
    StoredType(u) = type;
    MarkRangeUnread(u, 0, to - from);

    int i = 0;
    for (SampleInfo* si = first; si; si = NextOf(si), ++i) {
        SampleInfo* ut = TrackAt(u, i);
        const int64_t ch = Channels(si);
        if (!ut || !CopySampleData(si, ut, from * ch, 0, (to - from) * ch, 0, 0) || !KeepRunning) {
            DeleteProjekt(u);
            return nullptr;
        }
        ut->si_Bits = si->si_Bits;
        ut->si_MinValue = si->si_MinValue;
        ut->si_MaxValue = si->si_MaxValue;
        if (si->si_Extension && ut->si_Extension) {
            const SampleExtension* se = si->si_Extension;
            SetCodingHistory(ut, se->se_CodingHistory, se->se_CodingHistory ? se->se_CodingHistoryBytes : 0);
            ut->si_TrackFlags2 = (ut->si_TrackFlags2 & ~TF2_BWF) | (si->si_TrackFlags2 & TF2_BWF);
        }
    }

    // The oldest entries beyond the levels kept are unlinked, the new one is linked
    // and its undo project given the markers and ranges under the list lock (an
    // entry made is always linked, and complete); the old ones are freed once it is
    // given up. Without the lock the undo project made is freed and the operation
    // stops.
    ListAccess la(1);
    if (la.Failed()) {
        DeleteProjekt(u);
        KeepRunning = 0;
        return nullptr;
    }
    const int32_t levels = std::max(1, set.PhysicalUndoLevels);
    std::vector<PlayListEntry*> old;
    while (pi->pi_WaveUndoCount >= levels) {
        auto* e = FromNode<PlayListEntry>(RemTail(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount));
        if (!e) break;
        old.push_back(e);
    }

    PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
    if (!e) {
        la.Release();
        for (PlayListEntry* o : old) FreeEntry(o);
        DeleteProjekt(u);
        return nullptr;
    }
    char text[128];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::snprintf(text, sizeof text, "%s\t%s", OperationName(pi, type, optionType), clock);
    SetObjectName(e, text);
    e->ple_Source = u;
    e->ple_Sample = HeadOf<SampleInfo>(&u->pi_TrackList);
    e->ple_SourceStart = 0;
    e->ple_SourceEnd = static_cast<int32_t>(to - from);
    e->ple_StartZeit = entryStart;
    e->ple_EndZeit = entryEnd;
    AddHead(&pi->pi_WaveUndoList, &e->node, &pi->pi_WaveUndoCount);

    u->pi_RangeInfo = pi->pi_RangeInfo;
    CopyDisplayState(pi, u);
    // Whole copies of the entries (their kind included: it decides which pool frees them).
    CopyRangeEntries(pi, u, 0, INT32_MAX);
    CopyCursorEntries(pi, u, 0, INT32_MAX, 0, 0, -1.0);
    pi->pi_WaveUndoState = 4;
    la.Release();
    for (PlayListEntry* o : old) FreeEntry(o);
    return u;
}

int UndoWaveProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_WaveUndoCount <= 0) {
        ShowMessage(LoadResString(21284, "No Undo available"), 0);
        return 0;
    }
    int32_t step = 0;
    if (pi->pi_WaveUndoState != 2 && pi->pi_WaveUndoState != 4) {
        if (pi->pi_WaveUndoPosition + 1 >= pi->pi_WaveUndoCount) {
            ShowMessage(LoadResString(21284, "No Undo available"), 0);
            return 0;
        }
        step = 1;
    }
    // The markers and ranges change places under the list lock after the audio did:
    // without the lock the step gives up before its first change.
    if (!ListAccessCanBeHad()) return 0;
    pi->pi_WaveUndoPosition += step;
    PlayListEntry* e = EntryAt(pi, pi->pi_WaveUndoPosition);
    const int ok = ApplyEntry(pi, e, true);
    pi->pi_WaveUndoState = 1;
    FinishStep(pi, e);
    return ok;
}

int RedoWaveProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_WaveUndoCount <= 0) {
        ShowMessage(LoadResString(21283, "No Redo available"), 0);
        return 0;
    }
    int32_t step = 0;
    if (pi->pi_WaveUndoState != 1) {
        if (pi->pi_WaveUndoPosition == 0) {
            ShowMessage(LoadResString(21283, "No Redo available"), 0);
            return 0;
        }
        step = -1;
    }
    // As for the undo step: without the list lock nothing changes.
    if (!ListAccessCanBeHad()) return 0;
    pi->pi_WaveUndoPosition += step;
    PlayListEntry* e = EntryAt(pi, pi->pi_WaveUndoPosition);
    const int ok = ApplyEntry(pi, e, false);
    pi->pi_WaveUndoState = 2;
    FinishStep(pi, e);
    return ok;
}

bool DeleteUndoHistory(ProjektInfo* pi) {
    if (!pi) return false;
    if (!DropNewestEntries(pi, INT32_MAX)) return false;
    pi->pi_WaveUndoPosition = 0;
    pi->pi_WaveUndoState = 0;
    return true;
}

void DeleteFolderFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = plat::os::ToLocalPath(folder);
    for (const auto& ent : fs::directory_iterator(dir, ec))
        if (ent.is_regular_file(ec)) fs::remove(ent.path(), ec);
    fs::remove(dir, ec);
}

void DeleteTempFiles() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = LocalTempFolder();
    for (const auto& ent : fs::directory_iterator(dir, ec))
        if (ent.is_regular_file(ec)) fs::remove(ent.path(), ec);
    plat::os::CreateFolderWin(GetTempFolder());
}

void InstallWaveUndoHooks() {
    GetUndoRestoreHooks().undoWaveProjekt = UndoWaveProjekt;
    GetUndoRestoreHooks().redoWaveProjekt = RedoWaveProjekt;
    GetProjektHooks().deleteWaveUndoHistory = DeleteUndoHistory;
    GetProjektHooks().checkDiskSpace = CheckDiskSpaceForRequest;
}
