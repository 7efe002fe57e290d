// Registry tests compare addresses only and walk lists by their counters; they
// never dereference the address under test.
#include "engine/projects/Registry.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"

namespace {
// A hook stays null until the window or play layer sets it, and the functions below test a hook
// before calling it, so they also run without those layers.
RegistryHooks g_hooks;
// The same starting values as ResetMasterPeakMemory writes; the two must stay in step.
MasterPeakMemory g_peakMemory{{-100.0f, -100.0f}, {-1, -1}, {-100.0f, -100.0f, -100.0f, -100.0f}};
// While this is null, IsAudioOutUnit answers 0 for every address.
const char* g_unitsFirst = nullptr;
size_t g_unitsBytes = 0;

// Walks up to `count` nodes of a list and tells whether `address` is one of them.
bool InList(const EngineList* list, int32_t count, const void* address) {
    // The node's own address is compared with the record's address, so the test holds only for
    // records that begin with their node.
    EngineNode* n = GetHeadNode(list);
    for (int32_t i = 0; i < count && n; ++i, n = GetNextNode(n))
        if (n == address) return true;
    return false;
}

// The same answer for a list whose counter keeps a member index (the open projects):
// the index answers, or, when it disagrees with the counter, the walk does and the
// index is built again from the list.
bool InIndexedList(const EngineList* list, int32_t* counter, const void* address) {
    const int indexed = IndexedListMember(counter, address);
    // A negative answer means the index cannot tell; 1 is a member, and other values from 0 up are
    // not.
    if (indexed >= 0) return indexed == 1;
    // Rebuilt for the tests that follow; this answer comes from the walk and does not depend on
    // the rebuild.
    RebuildListIndex(list, counter);
    return InList(list, *counter, address);
}
}  // namespace

RegistryHooks& GetRegistryHooks() { return g_hooks; }

int IsVirtualProjekt(const void* a) {
    return a && GI && InIndexedList(&GI->gi_VirtualProjects, &sb_PLProjekts, a) ? 1 : 0;
}

int IsSubProjektOf(ProjektInfo* vip, const void* a) {
    return a && vip && InList(&vip->pi_SubProjects, vip->pi_SubProjectCount, a) ? 1 : 0;
}

int IsSubProjekt(const void* a) {
    if (!a || !GI) return 0;
    // This nested walk has no index: it goes through the sub-project list of each open virtual
    // project until one holds the address.
    EngineNode* n = GetHeadNode(&GI->gi_VirtualProjects);
    for (int32_t i = 0; i < sb_PLProjekts && n; ++i, n = GetNextNode(n))
        if (IsSubProjektOf(FromNode<ProjektInfo>(n), a)) return 1;
    return 0;
}

int IsProjektValid(const void* a) {
    if (!a || !GI) return 0;
    // The indexed wave list is asked first, and the slower sub-project walk runs only when that
    // misses. The list of virtual projects itself is not searched, so callers that accept those
    // too also ask IsVirtualProjekt.
    return InIndexedList(&GI->gi_WaveProjects, &sb_Projekts, a) || IsSubProjekt(a) ? 1 : 0;
}

int IsTrackOfProjekt(ProjektInfo* pi, const void* a) {
    // pi_Mode is the number of tracks in pi_TrackList. The project itself is read here, so pi must
    // be open; only the track address may be stale.
    return a && pi && InList(&pi->pi_TrackList, pi->pi_Mode, a) ? 1 : 0;
}

int IsTrackOfWaveProjekt(const void* a) {
    if (!a || !GI) return 0;
    EngineNode* n = GetHeadNode(&GI->gi_WaveProjects);
    for (int32_t i = 0; i < sb_Projekts && n; ++i, n = GetNextNode(n))
        if (IsTrackOfProjekt(FromNode<ProjektInfo>(n), a)) return 1;
    return 0;
}

int IsMarkerOfProjekt(ProjektInfo* pi, const void* a) {
    // Only the first marker list counts; an address in another marker list gives 0.
    if (!a || !pi || pi->pi_MarkerCounts[0] <= 0) return 0;
    return InList(&pi->pi_MarkerLists[0], pi->pi_MarkerCounts[0], a) ? 1 : 0;
}

int IsRangeOfProjekt(ProjektInfo* pi, const void* a) {
    return a && pi && InList(&pi->pi_RangeList, pi->pi_RangeCount, a) ? 1 : 0;
}

int IsObjectOfProjekt(ProjektInfo* pi, const void* a) {
    if (!a || !pi || !IsVirtualProjekt(pi) || pi->pi_Kind != 2) return 0;  // a closed project is not read
    EngineNode* t = GetHeadNode(&pi->pi_TrackList);
    for (int32_t i = 0; i < pi->pi_Mode && t; ++i, t = GetNextNode(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        if (InList(&si->si_ObjectList, si->si_Objects, a)) return 1;
    }
    return 0;
}

int IsTrackDisplayOfProjekt(ProjektInfo* pi, const void* a) {
    if (!a || !pi) return 0;
    EngineNode* t = GetHeadNode(&pi->pi_TrackList);
    for (int32_t i = 0; i < pi->pi_Mode && t; ++i, t = GetNextNode(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        // The display records lie inside the track record, so their addresses are compared instead
        // of walking a list. The limit of 3 keeps the loop inside the array when pi_Displays is
        // larger.
        for (int s = 0; s < pi->pi_Displays && s < 3; ++s)
            if (&si->si_Displays[s] == a) return 1;
    }
    return 0;
}

void SetAudioOutUnitArray(const void* first, size_t bytes) {
    // Only the address and size are kept, so the array must stay where it is or be announced
    // again.
    g_unitsFirst = static_cast<const char*>(first);
    g_unitsBytes = bytes;
}

int IsAudioOutUnit(const void* a) {
    const char* p = static_cast<const char*>(a);
    // Any address inside the array counts, not just the start of a unit. With 256 bytes, offset
    // 255 is inside and offset 256 is not.
    return g_unitsFirst && p >= g_unitsFirst && p < g_unitsFirst + g_unitsBytes ? 1 : 0;
}

ProjektInfo* FindVirtualProjektUsingWave(ProjektInfo* wave) {
    if (!wave || !GI) return nullptr;
    EngineNode* n = GetHeadNode(&GI->gi_VirtualProjects);
    for (int32_t i = 0; i < sb_PLProjekts && n; ++i, n = GetNextNode(n)) {
        ProjektInfo* v = FromNode<ProjektInfo>(n);
        // One-wave views do not count as users: a wave shown only in such a view gives null.
        if (v->pi_Kind == 2 && (v->pi_Flags & PF_ONEWAVEVIEW)) continue;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_Source == wave) return v;
    }
    return nullptr;
}

int CloseProjekt(ProjektInfo* pi, int storeMarkers) {
    // Both tests compare addresses before any field is read, so a pointer to a project already
    // closed ends here with 0.
    if (!pi || (!IsVirtualProjekt(pi) && !IsProjektValid(pi))) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // Only a wave project whose first track is backed by a file takes the saving path; a project
    // without tracks does not.
    const bool hdWave = pi->pi_Kind == 1 && first && (first->si_Flags & SF_FILE);
    if (pi->pi_Window) {
        // Set before the window is asked to close, so that the flag is already there when the hook
        // runs.
        if (hdWave && storeMarkers) pi->pi_State |= PS_WRITECHUNKS;
        return g_hooks.closeWindow ? (g_hooks.closeWindow(pi) & 0xFFFF) : 0;
    }
    // A locked sample keeps the project open; the 1 returned here does not mean it was deleted.
    if (AnySampleLocked(pi)) return 1;
    if (hdWave) {
        if (storeMarkers) pi->pi_State |= PS_WRITECHUNKS;
        if (g_hooks.saveProject) g_hooks.saveProject(pi);
        // Tested after the save hook, so a change the hook makes to the state counts.
        if (pi->pi_State & 1) {
            // The path is built before DeleteProjekt, since the name and folder cannot be read
            // from the record afterwards. No separator is added, so the folder must already end in
            // one.
            std::string path = std::string(pi->pi_Folder) + pi->pi_Name;
            const int r = DeleteProjekt(pi);
            return g_hooks.notifyPartnerFileFree ? (g_hooks.notifyPartnerFileFree(path.c_str()) & 0xFFFF) : (r & 0xFFFF);
        }
    }
    return DeleteProjekt(pi) & 0xFFFF;
}

int ActivateProjekt(ProjektInfo* pi, int flags) {
    if (!pi || (!IsVirtualProjekt(pi) && !IsProjektValid(pi))) return 0;
    int r = 1;
    // Bit 2 of the flags asks for the focus and reaches the hook as 0 or 2; bit 1 makes the
    // project current. With flags 3 both happen, and a project without a window still becomes
    // current and gives 1.
    if (pi->pi_Window && g_hooks.activateWindow) r = g_hooks.activateWindow(pi, flags & 2);
    if ((flags & 1) && GI) GI->gi_CurrentProject = pi;
    return r;
}

int CloseAllProjekts(int keepClip) {
    if (!GI) return 1;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v;) {
        ProjektInfo* next = NextOf(v);
        if (!(keepClip && g_hooks.isClipProjekt && g_hooks.isClipProjekt(v))) CloseProjekt(v, 1);
        // Closing one project may close its neighbour as well, so the saved pointer is tested by
        // address before it is followed.
        v = next && IsVirtualProjekt(next) ? next : nullptr;
    }
    // During playback this call only asks for a stop and leaves the wave projects open; the 0
    // tells the caller that not all are closed.
    if (PlaybackActive) {
        if (g_hooks.stopPlay) g_hooks.stopPlay(1);
        return 0;
    }
    // Ordinary projects first (in reverse order), internal ones after them.
    EngineList temp;
    int32_t tempCount = 0, n = 0;
    InitListUnlocked(&temp, &tempCount);
    {
        // Held while the projects sit in the temporary list, because the global list is incomplete
        // until they are put back.
        ListAccess la(1);
        if (la.Failed()) return 0;
        while (ProjektInfo* p = FromNode<ProjektInfo>(RemHead(&GI->gi_WaveProjects, &sb_Projekts))) {
            if (p->pi_State & PS_UNDOCOPY) {
                AddTail(&temp, &p->node, &tempCount);
            } else {
                // Ordinary projects go to the front and undo copies to the end. From A, U, B with
                // U an undo copy, the list becomes B, A, U and n is 2, so the loop below asks for
                // two closings and does not count U.
                AddHead(&temp, &p->node, &tempCount);
                ++n;
            }
        }
        while (EngineNode* node = RemHead(&temp, &tempCount)) AddTail(&GI->gi_WaveProjects, node, &sb_Projekts);
    }
    // The name index numbers projects in list order; the new revision makes its next Sync build it
    // again for the changed order.
    BumpProjektListRevision();
    for (int32_t i = 0; i < n; ++i) {
        // The head is fetched anew each round, as a closed project has left the list and its links
        // are gone.
        ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects);
        if (!p || !IsProjektValid(p)) return 0;
        CloseProjekt(p, 1);
    }
    return sb_Projekts == 0 && sb_PLProjekts == 0 ? 1 : 0;
}

int IsDriveRoot(const std::string& p) {
    if (p.size() < 2 || p.size() > 3) return 0;
    // "C:" and "C:\" pass, "C:/" and "1:" do not. The cast matters because isalpha is undefined
    // for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':') return 0;
    return p.size() == 2 || p[2] == '\\' ? 1 : 0;
}

int CreateFolderPath(const std::string& path) {
    if (path.empty()) return 0;
    // A root cannot be created, so it counts as success without asking whether the drive is there.
    if (IsDriveRoot(path)) return 1;
    return plat::os::CreateFolderWin(path) ? 1 : 0;
}

int FolderExists(const std::string& path) {
    // A root such as "C:\" is accepted without looking at the disk; without this, the step below
    // would shorten it to "C:".
    if (path.size() == 3 && path[1] == ':') return 1;
    std::string p = path;
    if (!p.empty() && p.back() == '\\') p.pop_back();
    return plat::os::IsDirectory(p) ? 1 : 0;
}

// Answers like a string comparison: 0 for the same path, 1 for different paths or a null argument.
// One trailing backslash is cut from the caller's own strings, so "C:\Audio\" and "c:\audio"
// compare as the same and the first stays shortened.
int SamePath(std::string* a, std::string* b) {
    if (!a || !b) return 1;
    if (!a->empty() && a->back() == '\\') a->pop_back();
    if (!b->empty() && b->back() == '\\') b->pop_back();
    return plat::os::EqualsNoCase(*a, *b) ? 0 : 1;
}

MasterPeakMemory& GetMasterPeakMemory() { return g_peakMemory; }

void ResetMasterPeakMemory() {
    g_peakMemory.mp_Peak[0] = g_peakMemory.mp_Peak[1] = -100.0f;
    g_peakMemory.mp_Position[0] = g_peakMemory.mp_Position[1] = -1;
    for (float& l : g_peakMemory.mp_Levels) l = -100.0f;
}
