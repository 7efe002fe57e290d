// Range and marker lists: duplicate markers.
#include "edit/markers/MarkerLists.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"

namespace {
constexpr uint32_t kCueMark = 0x100;  // mle_Flags3: the marker came from a cue point
const char* Name(const MarkerListEntry* m) { return m->mle_Name ? m->mle_Name : ""; }
bool Plain(const MarkerListEntry* r) { return r->mle_Flags == 0 || (r->mle_Flags & 0x8000); }
void Delete(ProjektInfo* pi, MarkerListEntry* m, int32_t list) {
    // A marker the list lock kept linked stays as it is.
    if (!RemoveNode(&m->node, &pi->pi_MarkerCounts[list])) return;
    // The entry is about to be disposed, so the project must not keep it as its current marker.
    if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
    DisposeMarkerListEntry(m);
}
}  // namespace

// Digits only: null, an empty text, a sign or a blank give false.
bool IsNumberText(const char* t) {
    if (!t || !*t) return false;
    for (; *t; ++t)
        if (!std::isdigit(static_cast<unsigned char>(*t))) return false;
    return true;
}

// Compares m with the other markers at its position and removes one of the first matching pair,
// which may be m itself. After a result of 1 the caller must therefore not use m again; 0 means
// that nothing was removed.
int RemoveDuplicateCursor(ProjektInfo* pi, MarkerListEntry* m, int32_t list) {
    if (!pi || !m || list < 0 || list > 1) return 0;
    auto visit = [&](MarkerListEntry* r) -> int {
        const bool rCue = (r->mle_Flags3 & kCueMark) != 0, mCue = (m->mle_Flags3 & kCueMark) != 0;
        const char *rn = Name(r), *mn = Name(m);
        // A plain cue-point marker gives way to an m that is not from a cue point if both are
        // unnamed or share a name. With differing names both stay, and the rules below are not
        // tried.
        if (Plain(r) && r->mle_State == 0 && rCue && !mCue) {
            if ((!*rn && !*mn) || (*rn && *mn && !std::strcmp(rn, mn))) {
                Delete(pi, r, list);
                return 1;
            }
            return 0;
        }
        if (r->mle_Flags == m->mle_Flags && r->mle_State == m->mle_State) {
            if (!std::strcmp(rn, mn) || !*rn || !*mn) {
                // Here r stays and m goes, but a name must not be lost: an unnamed r next to an m
                // called Verse leaves one marker called Verse.
                if (!*rn && *mn) SetMarkerName(r, mn);
                Delete(pi, m, list);
                return 1;
            }
            // Two cue-point markers with different numbers, such as 3 and 7, still count as
            // duplicates; r keeps its number.
            if (IsNumberText(rn) && IsNumberText(mn) && rCue && mCue) {
                Delete(pi, m, list);
                return 1;
            }
        }
        return 0;
    };
    // In a sorted list the markers of one place are neighbours, so both walks stop at the first
    // other position. A hit returns at once, because the node the loop would step from may be
    // gone.
    for (MarkerListEntry* r = NextOf(m); r && r->mle_Start == m->mle_Start; r = NextOf(r))
        if (visit(r)) return 1;
    for (MarkerListEntry* r = PrevOf(m); r && r->mle_Start == m->mle_Start; r = PrevOf(r))
        if (visit(r)) return 1;
    // Lists read from older files may not be in order: the other markers at m's place too.
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); r; r = NextOf(r))
        if (r != m && r->mle_Start == m->mle_Start && visit(r)) return 1;
    return 0;
}

// The result is dropped, so the caller has to treat m as possibly deleted.
void CheckDuplicateMarker(ProjektInfo* pi, int32_t list, MarkerListEntry* m) { RemoveDuplicateCursor(pi, m, list); }

// --- ranges and markers ----------------------------------------------------------------

#include <cstdio>

#include "edit/markers/NameDialogHooks.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"

namespace {
// The proposal of the named-marker dialog: "Marker" at first, then the last name
// with its trailing number raised by one (a name without one gets " 2").
std::string NextMarkerName(const std::string& last) {
    if (last.empty()) return LoadResString(21321, "Marker");
    size_t digits = last.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(last[digits - 1]))) --digits;
    // Up to 18 digits fit a 64-bit number, so std::stoll cannot overflow; longer runs are left as
    // text and get " 2".
    if (digits == last.size() || last.size() - digits > 18) return last + " 2";
    // Take 9 becomes Take 10. Leading zeros are lost, so Take 007 becomes Take 8.
    return last.substr(0, digits) + std::to_string(std::stoll(last.substr(digits)) + 1);
}
bool SameName(const char* a, const char* b) { return !std::strcmp(a ? a : "", b ? b : ""); }
bool IsFNumber(const char* n) { return n && n[0] == 'F' && IsNumberText(n + 1); }
// Markers with one of these bits are spared by DeleteCursorEntries at kind mask 0, and
// FindVisibleCursor compares them by full name unless includeCd is set.
constexpr uint32_t kCdKinds = 0xE00;
}  // namespace

// rr_Mode decides what an entry with the same borders means: 0 returns it if the name is the same
// too, 1 does not look for one, 2 gives null, and 3 reuses it if it came from a cue point, if both
// names are F numbers or if the names are equal. Otherwise a new entry is appended and becomes the
// current range; returning an existing one leaves pi_CurrentRange alone.
MarkerListEntry* NewRangeEntry(ProjektInfo* pi, const RangeRequest& q) {
    if (!pi) return nullptr;
    if (pi->pi_Kind != 1 && pi->pi_Kind != 2) {
        InternalFailure("NewRangeEntry", "RANGVIEW", 378, 0);
        return nullptr;
    }
    if (q.rr_Mode != 1)
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r)) {
            if (r->mle_Start != q.rr_Start || r->mle_End != q.rr_End) continue;
            if (q.rr_Mode == 0 && SameName(Name(r), q.rr_Name)) return r;
            if (q.rr_Mode == 2) return nullptr;
            if (q.rr_Mode == 3) {
                // The cue-point range is taken over as an ordinary one. Without the flag, later
                // mode 3 calls go by its name and do not rename it again.
                if (r->mle_Flags3 & kCueMark) {
                    r->mle_Flags3 &= ~kCueMark;
                    if (q.rr_Name) SetMarkerName(r, q.rr_Name);
                    return r;
                }
                // Asking for F2 where F5 already has the same borders gives F5, with its name
                // unchanged.
                if (IsFNumber(q.rr_Name) && IsFNumber(Name(r))) return r;
                if (SameName(Name(r), q.rr_Name)) return r;
            }
        }
    // The lock first: without it no range is made (one made would join no list).
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    MarkerListEntry* r = CreateMarkerListEntry("RANGVIEW", 1);
    if (!r) return nullptr;
    r->ple_Kind = PLE_RANGE;
    AddTail(&pi->pi_RangeList, &r->node, &pi->pi_RangeCount);
    r->mle_Start = q.rr_Start;
    r->mle_End = q.rr_End;
    r->mle_Value2 = q.rr_Value2;
    r->mle_Value1 = q.rr_Value1;
    if (q.rr_Name) SetMarkerName(r, q.rr_Name);
    pi->pi_CurrentRange = r;
    return r;
}

// With oneOff the first match in list order wins, so in a sorted list a marker at 999 is found for
// 1000 before one at exactly 1000.
MarkerListEntry* FindCursorAt(ProjektInfo* pi, int32_t p, int oneOff, int32_t list) {
    if (!pi || list < 0 || list > 1) return nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = NextOf(m))
        if (m->mle_Start == p || (oneOff && (m->mle_Start == p - 1 || m->mle_Start == p + 1))) return m;
    return nullptr;
}

// In mode 0 a marker at the same position is reused, and its mle_Flags and name are overwritten;
// other modes can put a second marker at the place. rr_End is not read, as start and end of a
// marker are equal.
MarkerListEntry* NewCursorEntry(ProjektInfo* pi, const RangeRequest& q, int32_t list) {
    if (!pi) return nullptr;
    if (pi->pi_Kind != 1 && pi->pi_Kind != 2) {
        InternalFailure("NewCursorEntry", "RANGVIEW", 508, 0);
        return nullptr;
    }
    // The lock first: without it no marker is made or changed.
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    MarkerListEntry* m = q.rr_Mode == 0 ? FindCursorAt(pi, q.rr_Start, 0, list) : nullptr;
    if (m) {
        m->mle_Flags = 0;
        m->mle_Start = m->mle_End = q.rr_Start;
    } else {
        m = CreateMarkerListEntry("RANGVIEW", 1);
        if (!m) return nullptr;
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = q.rr_Start;
        InsertCursorSorted(pi, m, list);
    }
    // Cleared first, so that a reused marker does not keep its old name when none is requested.
    SetMarkerName(m, "");
    if (q.rr_Name) SetMarkerName(m, q.rr_Name);
    pi->pi_CurrentMarker = m;
    return m;
}

MarkerListEntry* FindRangeByName(ProjektInfo* pi, const char* name) {
    if (!pi || !name) return nullptr;
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
        if (SameName(Name(r), name)) return r;
    return nullptr;
}

// An empty name finds the first unnamed marker, which StoreCursor relies on; null finds nothing.
MarkerListEntry* FindCursorByName(ProjektInfo* pi, const char* name) {
    if (!pi || !name) return nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (SameName(Name(m), name)) return m;
    return nullptr;
}

int IsCursorShown(ProjektInfo*, MarkerListEntry*) {
    // Tempo markers are hidden only by the marker manager's option (CD mastering), which
    // this build does not have yet: every marker is shown.
    return 1;
}

// With `prefix` a marker's name may go on after the text, but not with a digit: 1 finds "1" and "1
// Intro", not "12". An empty text, or a marker of the CD kinds without includeCd, is compared in
// full.
MarkerListEntry* FindVisibleCursor(ProjektInfo* pi, const char* name, int prefix, int includeCd) {
    if (!pi || !name) return nullptr;
    const size_t l = std::strlen(name);
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        const char* n = Name(m);
        bool candidate;
        if (!prefix || l == 0 || ((m->mle_Flags & kCdKinds) && !includeCd)) {
            candidate = !std::strcmp(n, name);
        } else {
            candidate = !std::strncmp(n, name, l) && std::strlen(n) >= l && !std::isdigit(static_cast<unsigned char>(n[l]));
        }
        if (candidate && IsCursorShown(pi, m)) return m;
    }
    return nullptr;
}

// The exact search covers the whole list first, so a marker "3" wins over an earlier "3 Chorus".
MarkerListEntry* FindNumberedCursor(ProjektInfo* pi, int32_t n, int includeCd) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", n);
    if (MarkerListEntry* m = FindVisibleCursor(pi, text, 0, includeCd)) return m;
    return FindVisibleCursor(pi, text, 1, includeCd);
}

// n picks the naming: above 0 that number, whose marker moves if it exists; -1 the lowest free
// number; -2 a name from the dialog; 0 and values below -2 the unnamed marker. A negative position
// means the start of the marked range. The undo entry is made last, with the marker already in the
// list.
MarkerListEntry* StoreCursor(ProjektInfo* pi, int32_t n, int, int, int32_t position) {
    if (!pi) return nullptr;
    const int32_t p = position >= 0 ? position : pi->pi_RangeInfo.ri_Left;
    char name[128] = "";
    MarkerListEntry* m = nullptr;
    if (n > 0) {
        std::snprintf(name, sizeof name, "%d", n);
        // A numbered marker already there moves: it is unlinked and put back in its
        // sorted place under the list lock, so that it cannot be left out of the list.
        // Without the lock no marker is moved or made.
        ListAccess la(1);
        if (la.Failed()) return nullptr;
        m = FindVisibleCursor(pi, name, 0, 0);
        if (!m) m = FindVisibleCursor(pi, name, 1, 0);
        if (m) {
            m->mle_Start = m->mle_End = p;
            pi->pi_CurrentMarker = m;
            RemoveNode(&m->node, &pi->pi_MarkerCounts[0]);
            InsertCursorSorted(pi, m, 0);
        }
    } else if (n == -1) {
        for (int d = 1;; ++d) {
            std::snprintf(name, sizeof name, "%d", d);
            // The prefix search lets "2 Verse" occupy number 2 as well: with "1" and "2 Verse"
            // present the new marker is 3.
            if (!FindVisibleCursor(pi, name, 1, 0)) break;
        }
    } else if (n == 0 || n < -2) {
        m = FindCursorByName(pi, "");
    } else {
        // A named marker: the name memory proposes the next name, the dialog asks.
        static std::string memory;
        // The memory is static, so the numbering runs on across all projects until the program
        // ends.
        memory = NextMarkerName(memory);
        std::string typed = memory;
        int useRecord = -1;
        NameDialogHooks& h = GetNameDialogHooks();
        if (!h.askMarkerName || !h.askMarkerName(typed, &useRecord)) return nullptr;
        memory = typed;
        std::snprintf(name, sizeof name, "%s", typed.c_str());
    }
    if (!m) {
        RangeRequest q;
        q.rr_Start = q.rr_End = p;
        q.rr_Name = name;
        // Mode 0 would rename a marker already at this position instead of adding one.
        q.rr_Mode = 1;
        m = NewCursorEntry(pi, q, 0);
        if (!m) return nullptr;
        NotifyMarkerChanged(pi, m, 1);
    }
    if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW)) ++pi->pi_Changed, CountProjectChange(pi);
    CreateUndoProjekt(pi, 513, 0, 0);
    return m;
}

// Numbers 11 to 19 ask for a name in the dialog; others give F and the number, so 3 stores F3. A
// range that already has the name takes the new borders and values instead of getting a twin.
MarkerListEntry* StoreNumberedRange(ProjektInfo* pi, int32_t n) {
    if (!pi) return nullptr;
    const RangeInfo& cur = pi->pi_RangeInfo;
    if (cur.ri_Left == cur.ri_Right) {
        MsgNoRangeMarked();
        return nullptr;
    }
    std::string name;
    if (n >= 11 && n <= 19) {
        name = LoadResString(21320, "Range");
        NameDialogHooks& h = GetNameDialogHooks();
        if (!h.askRangeName || !h.askRangeName(name)) return nullptr;
    } else {
        name = "F" + std::to_string(n);
    }
    MarkerListEntry* r = FindRangeByName(pi, name.c_str());
    if (r) {
        r->mle_Start = cur.ri_Left;
        r->mle_End = cur.ri_Right;
        r->mle_Value1 = cur.ri_Top;
        r->mle_Value2 = cur.ri_Bottom;
        pi->pi_CurrentRange = r;
    } else {
        RangeRequest q;
        q.rr_Start = cur.ri_Left;
        q.rr_End = cur.ri_Right;
        q.rr_Value1 = cur.ri_Top;
        q.rr_Value2 = cur.ri_Bottom;
        q.rr_Name = name.c_str();
        q.rr_Mode = 0;
        r = NewRangeEntry(pi, q);
        if (!r) return nullptr;
    }
    CreateUndoProjekt(pi, 512, 0, 0);
    NotifyRangeManager(pi, 1);
    return r;
}

void DeleteCursorEntry(ProjektInfo* pi, MarkerListEntry* m, int32_t list) {
    if (!pi || !m || list < 0 || list > 1) return;
    Delete(pi, m, list);
}

// Deletes from both marker lists what lies in from..to, borders included, and passes the filters:
// no skipMask bit, the right kind and, unless `part` is empty, `part` somewhere in the name.
// kindMask 0 takes markers without a kCdKinds bit, -1 takes every kind, and other values need one
// common bit. The result is that of the notification, not a count.
int DeleteCursorEntries(ProjektInfo* pi, int32_t from, int32_t to, const char* part, int32_t kindMask, int refresh,
                        int32_t, uint32_t skipMask) {
    if (!pi) return 0;
    bool cdChanged = false;
    for (int32_t list = 0; list < 2; ++list) {
        MarkerListEntry* next = nullptr;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = next) {
            // Fetched before the deletion, after which m can no longer be stepped from.
            next = NextOf(m);
            bool del = (!skipMask || !(skipMask & m->mle_Flags)) && from <= m->mle_Start && m->mle_Start <= to;
            if (del) {
                if (kindMask == 0) del = !(m->mle_Flags & kCdKinds);
                else if (kindMask != -1) del = (m->mle_Flags & static_cast<uint32_t>(kindMask)) != 0;
            }
            if (del && part && *part) del = std::strstr(Name(m), part) != nullptr;
            if (del) {
                // Noted while m's flags can still be read; the renumbering then runs once, after
                // both lists.
                if (m->mle_Flags & (kCdKinds | 0x1000)) cdChanged = true;
                DeleteCursorEntry(pi, m, list);
            }
            if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW)) ++pi->pi_Changed, CountProjectChange(pi);
        }
    }
    if (cdChanged && GetObjectEditHooks().renumberCdMarkers) GetObjectEditHooks().renumberCdMarkers(pi);
    const int r = NotifyMarkerChanged(pi, nullptr, 2);
    if (refresh && GetObjectEditHooks().updateProjectWindow) GetObjectEditHooks().updateProjectWindow(pi, 0);
    return r;
}

// The marker's start and end become the marked range; where they are equal, that is an empty
// range, the cursor. Without the setMarkedRange hook only the two borders are written.
void GotoCursorEntry(ProjektInfo* pi, MarkerListEntry* m) {
    if (!pi || !m) return;
    ObjectEditHooks& h = GetObjectEditHooks();
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Left = m->mle_Start;
    r.ri_Right = m->mle_End;
    r.ri_StartChannel = r.ri_EndChannel = -1;
    if (h.setMarkedRange) {
        h.setMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
    } else {
        pi->pi_RangeInfo.ri_Left = r.ri_Left;
        pi->pi_RangeInfo.ri_Right = r.ri_Right;
    }
    // A running playback continues from the marker.
    if (h.relocatePlay) h.relocatePlay(pi, 0);
    if (GI) GI->gi_CurrentProject = pi;
    pi->pi_CurrentMarker = m;
}

MarkerListEntry* GotoNumberedCursor(ProjektInfo* pi, int32_t n, int includeCd) {
    MarkerListEntry* m = pi ? FindNumberedCursor(pi, n, includeCd) : nullptr;
    if (m) GotoCursorEntry(pi, m);
    return m;
}

namespace {
// A marker of list 0 at a place, named; one already there takes the name.
MarkerListEntry* NamedCursorAt(ProjektInfo* pi, int32_t position, const char* name) {
    // An existing marker is only renamed here; NewCursorEntry in mode 0 would also clear its
    // mle_Flags.
    MarkerListEntry* m = FindCursorAt(pi, position, 0, 0);
    if (m) {
        SetMarkerName(m, name);
        return m;
    }
    RangeRequest q;
    q.rr_Start = q.rr_End = position;
    q.rr_Name = name;
    q.rr_Mode = 0;
    return NewCursorEntry(pi, q, 0);
}
}  // namespace

int SetMarkersAtRangeBorders(ProjektInfo* pi) {
    if (!pi) return 0;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        MsgNoRangeMarked();
        return 0;
    }
    // The range may be stored backwards: 500 to 200 still puts S at 200 and E at 500.
    const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
    NamedCursorAt(pi, a, "S");
    MarkerListEntry* e = NamedCursorAt(pi, b, "E");
    NotifyMarkerChanged(pi, e, 1);
    return 1;
}

// Null when nothing plays or the output unit's position is -1. Mode 0 reuses a marker already at
// that very sample, which is then renamed J.
MarkerListEntry* SetCursorAtPlayPosition(ProjektInfo* pi) {
    if (!pi || !PlaybackActive) return nullptr;
    AudioOutUnit* unit = GetOutputUnit(pi);
    if (!unit || unit->pu_PlayPosition == -1) return nullptr;
    RangeRequest q;
    q.rr_Start = q.rr_End = unit->pu_PlayPosition;
    q.rr_Name = "J";
    q.rr_Mode = 0;
    MarkerListEntry* m = NewCursorEntry(pi, q, 0);
    if (m && GetAudioEngineHooks().drawTimeRulers) GetAudioEngineHooks().drawTimeRulers(pi);
    return m;
}
