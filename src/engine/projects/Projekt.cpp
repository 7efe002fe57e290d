// Creating, showing and deleting projects; undo copies of virtual projects.
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/projects/ProjektLookup.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/signal/Surround.h"
#include "engine/projects/TrackTemplates.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"

using plat::os::EqualsNoCase;

namespace {
// The relaxed ordering used for this counter makes the number itself atomic but orders nothing
// else. A thread that sees a new value still has to take the list lock before it reads the project
// lists. DeleteProjekt raises it after the project's node has left its list.
std::atomic<uint32_t> g_projektListRevision{0};
}  // namespace

uint32_t ProjektListRevision() { return g_projektListRevision.load(std::memory_order_relaxed); }
void BumpProjektListRevision() { g_projektListRevision.fetch_add(1, std::memory_order_relaxed); }

namespace {
ProjektHooks g_hooks;
// Run by DeleteProjekt in the order they were added, while the project's tracks still exist.
std::vector<void (*)(ProjektInfo*)> g_releasers;
// The operation id of the last undo copy. MakeUndoCopy compares its magnitude with the new id, so
// a stored -7 counts as the same operation as a new 7.
int32_t g_lastOperationId = 0;
bool g_readOnlyWaves = false;

// Each list is tied to the counter that later AddTail, AddHead and RemHead calls on it must pass
// as well. For the track list that counter is pi_Mode, whatever its name says. Projects and undo
// copies both start here, before anything is linked to them.
void InitProjektLists(ProjektInfo* pi) {
    InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
    InitListUnlocked(&pi->pi_RangeList, &pi->pi_RangeCount);
    InitListUnlocked(&pi->pi_MarkerLists[0], &pi->pi_MarkerCounts[0]);
    InitListUnlocked(&pi->pi_MarkerLists[1], &pi->pi_MarkerCounts[1]);
    InitListUnlocked(&pi->pi_UndoList, &pi->pi_UndoCount);
    pi->pi_UndoPosition = 0;
    InitListUnlocked(&pi->pi_Buses, &pi->pi_BusCount);
    InitListUnlocked(&pi->pi_WaveUndoList, &pi->pi_WaveUndoCount);
    pi->pi_WaveUndoPosition = 0;
    InitListUnlocked(&pi->pi_SubProjects, &pi->pi_SubProjectCount);
    InitListUnlocked(&pi->pi_MidiEditors, &pi->pi_MidiEditorCount);
}

// The blocks a project file gave the project: CD-TEXT, Broadcast Wave description,
// mixer snapshot images and the master's sends.
void FreeProjektFileBlocks(ProjektInfo* pi) {
    if (pi->pi_CdInfo) MyGlobalFree(pi->pi_CdInfo, kProjectCdTextBytes, 7);
    pi->pi_CdInfo = nullptr;
    if (pi->pi_BwfInfo) MyGlobalFree(pi->pi_BwfInfo, kBextFixedSize, 7);
    pi->pi_BwfInfo = nullptr;
    for (MixerSnapshot* set : {pi->pi_Snapshots, pi->pi_UndoSnapshots}) {
        // The two arrays differ in length, so the loop tells them apart by address:
        // kMixerSnapshots slots in the first, 2 in the undo set.
        const int n = set == pi->pi_Snapshots ? kMixerSnapshots : 2;
        for (int i = 0; i < n; ++i) {
            if (set[i].ms_Image) MyGlobalFree(set[i].ms_Image, set[i].ms_CompressedSize, 18);
            // The slot goes back to its default state, so no pointer to the freed image remains
            // and a second call finds nothing to free.
            set[i] = MixerSnapshot{};
        }
    }
    // The sends alone go here; the bus record stays. DeleteProjekt calls FreeProjektParts
    // afterwards, which hands the same list head to FreeSendList again, so the head has to be
    // empty after this call.
    if (pi->pi_MasterBus) FreeSendList(&pi->pi_MasterBus->bus_Channel.mc_Sends);
    FreeSysExList(&pi->pi_SysEx);
}

// Gives the bus its starting values: a default record whose gain table is all 1.0. MasterBusOf
// fills its shared default bus through the same function, so a project without a bus of its own
// reads the same values as one whose bus was just made.
void InitMasterBus(BusRecord* bus) {
    *bus = BusRecord{};
    for (float& g : bus->bus_GainTable) g = 1.0f;
}

// The master bus and surround setup are made on first use by whichever thread asks
// first (a virtual project has both from its creation; the play path only reads a
// wave project's).
std::mutex g_partsLock;

}  // namespace

// Undoes what ProjektMasterBus and ProjektSurround made; either part may be absent. The bus is not
// taken out of pi_Buses, so this belongs directly before the project record itself is freed, as at
// its callers here. The pointers are cleared, which makes a repeated call harmless.
void FreeProjektParts(ProjektInfo* pi) {
    if (!pi) return;
    if (pi->pi_MasterBus) {
        FreeSendList(&pi->pi_MasterBus->bus_Channel.mc_Sends);
        FreeRecord(pi->pi_MasterBus, 7);
        pi->pi_MasterBus = nullptr;
    }
    if (pi->pi_Surround) FreeRecord(pi->pi_Surround, 7);
    pi->pi_Surround = nullptr;
}

namespace {

// Gives a requested name the extension under which CreateProjekt stores the project of such a
// source. A name "take1" with the source "take1.wav" becomes "take1.HDP"; MP3, OGG and AIF sources
// put their own extension on the name. With another source extension the name is returned
// unchanged.
std::string NameWithSourceExtension(const char* name, const char* source) {
    std::string n = name ? name : "";
    const std::string e = GetExtension(source ? source : "");
    if (EqualsNoCase(e, ".WAV"))
        SetFileExtension(&n, ".HDP", 1);
    else if (EqualsNoCase(e, ".MP3"))
        SetFileExtension(&n, ".MP3", 1);
    else if (EqualsNoCase(e, ".OGG"))
        SetFileExtension(&n, ".OGG", 1);
    else if (EqualsNoCase(e, ".AIF"))
        SetFileExtension(&n, ".AIF", 1);
    return n;
}
}  // namespace

// While this is on, CreateProjekt marks new wave projects PF_READONLY and CreatePeakLevels returns
// success for wave-project tracks without making peak levels, so no peak file is written for them.
void SetWaveProjectsReadOnly(bool on) { g_readOnlyWaves = on; }
bool WaveProjectsReadOnly() { return g_readOnlyWaves; }

namespace {
bool g_projektUndoCopiesLeftOut = false;
}
// While this is on, MakeUndoCopy returns null before it touches the undo list, even for a caller
// that passes `force`.
void SetUndoCopiesLeftOut(bool on) { g_projektUndoCopiesLeftOut = on; }

namespace {
// The first peak level as a side file: made anew (its old seal removed first), never
// through a link; where it cannot be made beside the source (a link or another kind
// of file holds the name), in the cache folder. `name` receives the file used.
SampleInfo* CreateSideSample(ProjektInfo* pi, SampleRequest* sr, char* name) {
    // The extra open flag holds for this call alone. The caller goes on to copy the same request
    // for the second peak level, so the old value is put back before returning, on success and on
    // failure.
    const uint8_t keep = sr->sr_OpenFlags;
    sr->sr_OpenFlags |= 4;
    RemovePeakSeal(name);
    SampleInfo* si = CreateSample(pi, sr, name, 0);
    if (!si) {
        const std::string cached = SideFileCacheName(name);
        // A second attempt makes sense only under a different name; if the cache name is the same,
        // the null from the first attempt is returned.
        if (cached != name) {
            // The size 260 is that of the buffer CreatePeakLevels passes; a caller with a smaller
            // buffer would be overrun.
            std::snprintf(name, 260, "%s", cached.c_str());
            RemovePeakSeal(name);
            si = CreateSample(pi, sr, name, 0);
        }
    }
    sr->sr_OpenFlags = keep;
    return si;
}
}  // namespace

// Hangs two peak levels on a track: one entry per 128 frames, then one per 128 of those. 1,280,000
// frames give 10000 and 78 entries, or 20000 and 156 with asymmetric peaks. The levels are chained
// through si_PeakSample, from track to level 1 to level 2. Returns 1 also for kinds of sample that
// get no peaks, and 0 when a level cannot be made, in which case the track has none attached.
int CreatePeakLevels(ProjektInfo* pi, ProjektRequest* req, SampleInfo* track, int32_t index) {
    const uint32_t kind = req->pr_Sample.sr_Flags & 0x800F;
    if (kind != SF_RAM && kind != SF_FILE && kind != SF_WAVEPROJECT) return 1;
    if (kind == SF_WAVEPROJECT && g_readOnlyWaves) return 1;
    const bool asymmetric = !GetEngineSettings().DisableAsymmetricWaveform;
    // Worked on as a copy, because CreateProjekt uses the caller's request again for the next
    // track. The reader is dropped from the copy: it delivers the source's audio, while the peak
    // levels have storage of their own.
    ProjektRequest sub = *req;
    sub.pr_Sample.sr_Flags = (req->pr_Sample.sr_Flags & ~static_cast<uint32_t>(SF_RAM)) & 0x8AFFBFDFu;
    sub.pr_Sample.sr_Reader = nullptr;
    const int64_t values = track->si_Size;
    const int64_t frames = req->pr_Sample.sr_Length;  // a stereo sub-sample doubles it itself
    int64_t firstLength = frames / 128;
    int32_t peakIndex = index;
    bool doubled = false;
    bool fromFile = false;
    // Memory and plain file samples get fresh peaks each time, so there is no stored file to judge
    // and the asymmetric setting alone picks the index.
    if (kind == SF_RAM || kind == SF_FILE) {
        if (asymmetric) {
            peakIndex = index + 2;
            doubled = true;
        }
    } else {
        // A valid peak file of the index is used as it is; with asymmetric peaks the
        // two-sided file (index + 2, twice as long) is used when the plain one is not
        // valid or a two-sided one exists.
        // A stored peak file is used only when its seal shows it whole and made from
        // the source as it is now.
        const std::string source = track->si_Extension && track->si_Extension->se_FileName[0]
                                       ? std::string(track->si_Extension->se_FileName)
                                       : std::string(req->pr_Sample.sr_SourceName);
        auto validPeakFile = [&](int32_t idx, bool twice) {
            std::string name;
            BuildPeakFileName(pi->pi_Folder, pi->pi_Name, idx, &name, req->pr_Sample.sr_Flags);
            // The file must be long enough for the expected entries. With an element size of 2 and
            // two channels, 40000 bytes hold 40000 / 2 / 2 = 10000 entries: enough for a plain
            // level of 10000, too few for a two-sided one of 20000. The element size is tested
            // before the division and the channel count is raised to at least 1, so neither can
            // divide by zero. The seal and the hook are asked last, once the size fits.
            const int64_t entries = (twice ? 2 : 1) * firstLength;
            const int64_t size = plat::os::FileSizeWin(name);
            return size >= 0 && track->si_ElementBytes > 0 &&
                   size / track->si_ElementBytes / std::max(1, track->si_Channels) >= entries &&
                   PeakFileSealed(name, source) &&
                   (!g_hooks.checkPeakFile || g_hooks.checkPeakFile(track, name.c_str(), entries));
        };
        if (asymmetric) {
            std::string twoSided;
            BuildPeakFileName(pi->pi_Folder, pi->pi_Name, index + 2, &twoSided, req->pr_Sample.sr_Flags);
            if (!validPeakFile(index, false) || plat::os::FileExistsWin(twoSided)) {
                peakIndex = index + 2;
                doubled = true;
            }
        }
        // Judged again for the index finally chosen: the two-sided file may have been picked
        // because the plain one was not valid, without being valid itself.
        fromFile = validPeakFile(peakIndex, doubled);
    }
    if (doubled) firstLength *= 2;
    std::string peakName;
    BuildPeakFileName(pi->pi_Folder, pi->pi_Name, peakIndex, &peakName, req->pr_Sample.sr_Flags);
    // A writable buffer, because CreateSideSample replaces the name when the file ends up in the
    // cache folder.
    char name[260];
    std::snprintf(name, sizeof name, "%s", peakName.c_str());
    sub.pr_Sample.sr_Length = firstLength;
    sub.pr_Sample.sr_Bits = track->si_Bits;
    SampleInfo* level1 = nullptr;
    if (kind == SF_WAVEPROJECT) {
        // A valid stored file is opened as it is. If that fails, level1 stays null and the next
        // step makes a new file, just as if none had been found.
        if (fromFile) {
            sub.pr_Sample.sr_Flags = (sub.pr_Sample.sr_Flags & ~0xFu) | SF_WAVEPROJECT;
            sub.pr_Sample.sr_Flags &= ~static_cast<uint32_t>(SF_RIFF);
            level1 = CreateSample(pi, &sub.pr_Sample, name, 0);
        }
        if (!level1) {
            // Set before the file is made, so that it counts as incomplete until its peaks are
            // calculated. DeleteProjekt removes the peak file of a project that still carries this
            // flag and does not seal it.
            pi->pi_Flags |= PF_SIDEFILE;
            sub.pr_Sample.sr_Flags = ((sub.pr_Sample.sr_Flags & ~0xFu) | SF_FILE) & ~static_cast<uint32_t>(SF_RIFF | SF_EXISTS);
            level1 = CreateSideSample(pi, &sub.pr_Sample, name);
            if (!level1) return 0;
            // The new file holds no peaks yet, so the calculation further down must run even if a
            // stored file had passed the check.
            fromFile = false;
        }
    } else {
        sub.pr_Sample.sr_Flags = (sub.pr_Sample.sr_Flags & ~0xFu) | (kind == SF_RAM ? SF_RAM : SF_FILE);
        sub.pr_Sample.sr_Flags &= ~static_cast<uint32_t>(SF_RIFF | SF_EXISTS);
        level1 = (sub.pr_Sample.sr_Flags & 0xF) == SF_FILE ? CreateSideSample(pi, &sub.pr_Sample, name)
                                                           : CreateSample(pi, &sub.pr_Sample, name, 0);
        if (!level1) return 0;
    }
    // The second level is held in memory and has no file; for a wave project it is worked out
    // again from the first level by CalcCoarsePeaks. The division by 128 is done twice before
    // doubling, so the result stays even for two-sided peaks.
    ProjektRequest coarse = sub;
    coarse.pr_Sample.sr_Flags = (sub.pr_Sample.sr_Flags & ~0xFu) | SF_RAM;
    coarse.pr_Sample.sr_Length = frames / 128 / 128 * (doubled ? 2 : 1);
    coarse.pr_Sample.sr_Bits = track->si_Bits;
    SampleInfo* level2 = CreateSample(pi, &coarse.pr_Sample, nullptr, 0);
    if (!level2) {
        // Level 1 is not attached to the track yet, so deleting the track later would not free it.
        DeleteSample(pi, level1);
        return 0;
    }
    track->si_PeakSample = level1;
    level1->si_PeakSample = level2;
    track->si_PeakLevel = 0;
    level1->si_PeakLevel = 1;
    level2->si_PeakLevel = 2;
    level1->si_Rate = level2->si_Rate = track->si_Rate;
    if (doubled) {
        track->si_TrackFlags2 |= TF2_ASYMMETRIC;
        level1->si_TrackFlags2 |= TF2_ASYMMETRIC;
        level2->si_TrackFlags2 |= TF2_ASYMMETRIC;
    }
    if (kind == SF_WAVEPROJECT && !fromFile) {
        // Up to 2,646,000 values the peaks are calculated right here and the file counts as
        // complete. Longer tracks are marked TF2_PEAKSPENDING and left to the background hook,
        // with PF_SIDEFILE kept on so that closing the project early discards the unfinished file.
        if (values < 2646001) {
            CalcPeaks(track, 0, values, 0, nullptr);
            CalcCoarsePeaks(track, 0, 0, 0);
            pi->pi_Flags &= ~PF_SIDEFILE;
        } else {
            pi->pi_Flags |= PF_SIDEFILE;
            track->si_TrackFlags2 |= TF2_PEAKSPENDING;
            if (g_hooks.buildPeaksInBackground) g_hooks.buildPeaksInBackground(pi, track);
        }
    } else if (kind == SF_WAVEPROJECT) {
        CalcCoarsePeaks(track, 0, 0, 0);  // the first level came from the peak file
    }
    // The peak file stays closed until its pages are read or written again.
    if (SampleExtension* se = level1->si_Extension; se && se->se_File && !se->se_Reader && se->LargeWaveCount == 0) {
        // The file is closed under page access, so that no other holder of that lock is using the
        // handle meanwhile. If the lock cannot be had the file simply stays open, and the function
        // still succeeds.
        PageAccess pa(1);
        if (!pa.Failed()) {
            CloseWaveFile(se->se_File);
            se->se_File = nullptr;
        }
    }
    return 1;
}

ProjektHooks& GetProjektHooks() { return g_hooks; }

// A null function or one already registered is ignored, so a module may register itself more than
// once and still be called once per deleted project.
void AddProjektReleaser(void (*release)(ProjektInfo* pi)) {
    if (release && std::find(g_releasers.begin(), g_releasers.end(), release) == g_releasers.end())
        g_releasers.push_back(release);
}

// Frees each block with its data, moving the head on before the block goes. Both were allocated
// with malloc's family, so other allocators must not be used for them. The list is left empty with
// count 0 and can be used or freed again.
void FreeSysExList(SysExList* list) {
    if (!list) return;
    while (SysExBlock* b = list->sxl_Head) {
        list->sxl_Head = b->sx_Next;
        std::free(b->sx_Data);
        std::free(b);
    }
    list->sxl_Count = 0;
}
// Handed out as a reference, so callers can also change the id and thereby decide whether the next
// undo copy belongs to the same operation.
int32_t& LastUndoOperationId() { return g_lastOperationId; }

namespace {
// A stored text equal to `b` without regard to case, compared where it stands: looking
// a file up among thousands of open projects makes no copy of each one's folder and name.
bool StoredEqualsNoCase(const char* stored, size_t capacity, const std::string& b) {
    // strnlen stops at the field's capacity, so a name that fills its array to the last byte
    // without a terminator is still read within bounds.
    return EqualsNoCase(std::string_view(stored, strnlen(stored, capacity)), b);
}
}  // namespace

// Looks for an open wave project with the folder and name the request would produce, ignoring
// case. A name ending in .HDP also matches a project stored without an extension: for the source
// "take1.wav" both "take1.HDP" and "take1" count. Returns null if there is none or the list lock
// cannot be had. CreateProjekt relies on this to return the open project instead of making a
// second one for the same file.
ProjektInfo* FindOpenProjekt(ProjektRequest* req) {
    if (!req || !GI) return nullptr;
    const std::string name = NameWithSourceExtension(req->pr_Sample.sr_Name, req->pr_Sample.sr_SourceName);
    const std::string folder = req->pr_Sample.sr_Folder ? req->pr_Sample.sr_Folder : "";
    std::string stem = name;
    SetFileExtension(&stem, "", 1);
    const bool hdp = EqualsNoCase(GetExtension(name), ".HDP");
    // The names are prepared before the lock is taken, which keeps the locked part to the search.
    // It is held until the match is found, so the lists cannot change under either way of
    // searching.
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    auto matches = [&](ProjektInfo* p) {
        // The names differ for nearly every other project: they are compared first.
        const bool named = StoredEqualsNoCase(p->pi_Name, sizeof p->pi_Name, name) ||
                           (hdp && StoredEqualsNoCase(p->pi_Name, sizeof p->pi_Name, stem));
        return named && StoredEqualsNoCase(p->pi_Folder, sizeof p->pi_Folder, folder);
    };
    ProjektLookupView view;
    if (LookupProjektsByName(&GI->gi_WaveProjects, ProjektNameKey(name.c_str(), name.size()),
                             hdp ? ProjektNameKey(stem.c_str(), stem.size()) : std::string(), &view)) {
        // When the lookup answers, its result is final, even if it is null. The keys cover the
        // name alone, so `matches` still has to compare the folder.
        return FirstInView(view, matches);
    }
    // Reached when the lookup could not answer: the whole list is walked with the same test.
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (matches(p)) return p;
    return nullptr;
}

// The first source that answers wins: the template project, then flag 0x2, then 0x4 with its SMPTE
// type, then the unit table, and 7 if nothing is set.
int32_t GetDefaultTimeFormat() {
    if (ProjektInfo* templ = TemplateProjekt()) return templ->pi_TimeFormat;
    const EngineSettings& s = GetEngineSettings();
    const uint32_t flags = static_cast<uint32_t>(s.NewVipFlags);
    if (flags & 0x2u) return 2;
    if (flags & 0x4u) {
        switch (s.SyncSMPTEType) {
            case 2: return 16;
            case 3: return 14;
            case 4: return 13;
            case 5: return 12;
            case 6: return 15;
            default: return 13;
        }
    }
    // The order of the entries is the priority when several bits are set. Flags 0x21 give format
    // 6, because 0x20 stands before 0x1.
    static constexpr struct {
        uint32_t bit;
        int32_t format;
    } kUnits[] = {{0x20u, 6}, {0x1u, 1}, {0x800u, 7}, {0x8000u, 9}, {0x40000u, 10}, {0x80000u, 11}, {0x100000u, 17}};
    for (const auto& u : kUnits)
        if (flags & u.bit) return u.format;
    return 7;
}

// The request keeps the name and folder pointers as they are, so both strings must live until
// CreateProjekt has returned.
ProjektRequest VirtualProjektRequest(const char* name, int32_t tracks, int32_t length, int32_t rate,
                                     const char* folder) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = length;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = tracks;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = name;
    r.pr_Sample.sr_Folder = folder;
    r.pr_SampleRate = rate;
    return r;
}

// Makes a project with its tracks and links it into the wave or virtual list, or returns the one
// already open for the same file. The request is written to on the way: the track count is clamped
// to 0..kMaxTracks, format and open flags are added, and the folder and name may be replaced. Null
// means nothing was left behind; a failure after linking is undone through DeleteProjekt.
ProjektInfo* CreateProjekt(ProjektRequest* req) {
    if (!req || !GI) return nullptr;
    SampleRequest& sr = req->pr_Sample;
    if (sr.sr_Tracks > kMaxTracks) sr.sr_Tracks = kMaxTracks;
    if (sr.sr_Tracks < 0) sr.sr_Tracks = 0;
    // Taken before GetSourceFormatFlags adds its bits, so the later decisions on file, memory or
    // MIDI follow what the caller asked for.
    const uint32_t kindBits = sr.sr_Flags & 0xF;
    if (kindBits & SF_FILE)
        if (ProjektInfo* open = FindOpenProjekt(req)) return open;
    if (sr.sr_Kind == 1 && (kindBits & SF_FILE) && !(sr.sr_Flags & (SF_EXISTS | SF_KEEPTIME)) && g_hooks.checkDiskSpace) {
        // Too little space and the user wants another place: the file dialog names the
        // new file (the request then points at these names), and the check runs again.
        static thread_local std::string chosenFolder, chosenName;
        for (;;) {
            // The hook's answer decides: 0 gives up, 2 asks the user for another place and checks
            // again, anything else goes on. Cancelling the dialog or leaving the name empty gives
            // up too.
            const int space = g_hooks.checkDiskSpace(req);
            if (space == 0) return nullptr;
            if (space != 2) break;
            std::string folder = sr.sr_Folder ? sr.sr_Folder : "";
            std::string name = sr.sr_Name ? sr.sr_Name : "";
            if (!SelectFileRequester(21271, &folder, &name, 21265) || name.empty()) return nullptr;
            // These strings are thread_local because the request still points at them after this
            // function returns. They stay valid until the next request on this thread chooses a
            // new place here.
            chosenFolder = folder;
            chosenName = name;
            sr.sr_Folder = chosenFolder.c_str();
            sr.sr_Name = chosenName.c_str();
            if (sr.sr_SourceName[0])
                std::snprintf(sr.sr_SourceName, sizeof sr.sr_SourceName, "%s%s", chosenFolder.c_str(), chosenName.c_str());
        }
    }
    auto* pi = AllocRecord<ProjektInfo>(7);
    if (!pi) return nullptr;
    InitProjektLists(pi);
    const EngineSettings& s = GetEngineSettings();
    pi->pi_SampleRate = req->pr_SampleRate;
    pi->pi_TimeFormat = GetDefaultTimeFormat();
    pi->pi_CurrentDisplay = 0;
    pi->pi_Kind = sr.sr_Kind;
    pi->pi_MeterNumerator = 4;
    pi->pi_MeterDenominator = 4;
    // Zero in the request means not given: the tempo becomes 120 and the resolution 384.
    pi->pi_Tempo = req->pr_Tempo == 0.0 ? 120.0 : req->pr_Tempo;
    pi->pi_Resolution = req->pr_Resolution == 0 ? 384 : req->pr_Resolution;
    pi->pi_TuningFrequency = s.TuningFrequency;
    pi->pi_LinkRatio = 1.0;
    pi->pi_LinkFlags = 24;
    // A wave project is mostly a source that objects read: its master bus and
    // surround setup wait for their first use. A virtual project mixes through them.
    if (sr.sr_Kind != 1 && (!ProjektMasterBus(pi) || !ProjektSurround(pi))) {
        // One of the two parts may have been made before the other failed; FreeProjektParts frees
        // whichever is there.
        FreeProjektParts(pi);
        FreeRecord(pi, 7);
        return nullptr;
    }
    pi->pi_VisibleTracks = req->pr_VisibleTracks;
    for (int i = 0; i < 3; ++i) {
        pi->pi_VisibleStartChannels[i] = 0;
        pi->pi_VisibleEndChannels[i] = sr.sr_Tracks;
    }
    if (sr.sr_Kind == 2) {
        pi->pi_TemplateIndex = req->pr_Template;
        pi->pi_Headroom = 0;
    }
    pi->pi_BytesPerSample = BytesPerSample(sr.sr_Bits);
    pi->pi_CreationTime = pi->pi_SaveTime = plat::os::CurrentCTime();
    sr.sr_Flags |= GetSourceFormatFlags(sr.sr_SourceName);
    if (!(sr.sr_Flags & SF_EXISTS)) pi->pi_Changed = 1;
    pi->pi_SampleFlags = sr.sr_Flags & ~static_cast<uint32_t>(SF_EXISTS);
    pi->pi_Displays = 1;
    pi->pi_CurrentRange = nullptr;
    pi->pi_Flags = (req->pr_Options & 4) ? (PF_READONLY | PF_READER) : 0;
    pi->pi_ViewWords[0] = 0;
    pi->pi_ViewWords[1] = 1;
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", sr.sr_Folder ? sr.sr_Folder : "");
    std::string name = sr.sr_Name ? sr.sr_Name : "";
    const std::string ext = GetExtension(name);
    // A name with one of these extensions is stored under that of the audio file, so "song.hmp"
    // becomes "song.MP3". That is the form FindOpenProjekt builds from an MP3 source.
    if (EqualsNoCase(ext, ".HMP")) SetFileExtension(&name, ".MP3", 1);
    if (EqualsNoCase(ext, ".HAP")) SetFileExtension(&name, ".AIF", 1);
    if (EqualsNoCase(ext, ".HGP")) SetFileExtension(&name, ".OGG", 1);
    if (EqualsNoCase(ext, ".HPP")) SetFileExtension(&name, ".MPG", 1);
    std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name.c_str());
    // Kept aside because a virtual project sets sr_Length to 10 for its track samples. The
    // caller's value is put back on success and on failure alike.
    const int64_t requestedLength = sr.sr_Length;

    if (sr.sr_Kind == 1) {
        pi->pi_ViewWords[2] = 0;
        pi->pi_ViewWords[4] = 3;
        // Samples per quarter note: at 44100 Hz and tempo 120 this is 44100 * 60 / 120 = 22050.
        pi->pi_SamplesPerQuarter = pi->pi_SampleRate * 60.0 / pi->pi_Tempo;
        // A project the list lock refuses to link is not made.
        if (!(req->pr_Options & 0x10) && !AddTail(&GI->gi_WaveProjects, &pi->node, &sb_Projekts)) {
            // The project has no tracks yet and is in no list, so the parts and the record are all
            // there is to release.
            FreeProjektParts(pi);
            FreeRecord(pi, 7);
            return nullptr;
        }
        // A wave file's project is stored as .HDP, the name FindOpenProjekt derives from a .wav
        // source. Without this step a second request for the same file would not find it.
        if ((kindBits & SF_FILE) && name.size() >= 3 && EqualsNoCase(name.substr(name.size() - 3), "wav")) {
            SetExtensionHDP(&name, 1);
            std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name.c_str());
        }
        pi->pi_RangeFullHeight = 1;
        const char* e = kindBits == SF_RAM ? ".RAP" : kindBits == SF_MIDI ? ".MID" : nullptr;
        std::string srcExt = GetExtension(sr.sr_SourceName);
        std::snprintf(pi->pi_Extension, sizeof pi->pi_Extension, "%s",
                      e ? e : (sr.sr_SourceName[0] && !srcExt.empty() ? srcExt.c_str() : ".WAV"));
        if ((sr.sr_Flags & SF_READER) && (!sr.sr_Reader || sr.sr_Reader->IsReadOnly())) pi->pi_Flags |= PF_READONLY | PF_READER;
        if (g_readOnlyWaves) pi->pi_Flags |= PF_READONLY;
        // Has to come before the track loop, which passes these open flags on to each
        // CreateSample.
        if (pi->pi_Flags & PF_READONLY) sr.sr_OpenFlags |= 1;
    } else {
        if (req->pr_Options & 2) pi->pi_Flags |= PF_ONEWAVEVIEW;
        pi->pi_Flags |= PF_VIRTUAL;
        pi->pi_ViewWords[2] = 0;
        pi->pi_ViewWords[4] = 1;
        if (!AddTail(&GI->gi_VirtualProjects, &pi->node, &sb_PLProjekts)) {
            FreeProjektParts(pi);
            FreeRecord(pi, 7);
            return nullptr;
        }
        pi->pi_TrackTemplate = const_cast<TrackTemplate*>(GetTrackTemplate(req->pr_Template));
        // The tracks of a virtual project carry objects and need no audio of their own, so their
        // samples get a token length, the same 10 that MakeUndoCopy uses.
        sr.sr_Length = 10;
        pi->pi_RangeFullHeight = 1;
        std::snprintf(pi->pi_Extension, sizeof pi->pi_Extension, ".VIP");
    }

    bool ok = true;
    // Each track is linked as soon as it exists. From then on a failure just clears `ok`, and the
    // deletion after the loop frees what the list holds.
    for (int32_t i = 0; i < sr.sr_Tracks && ok; ++i) {
        std::string trackName;
        BuildTrackFileName(pi->pi_Folder, pi->pi_Name, i, &trackName, sr.sr_Flags, sr.sr_Tracks, nullptr,
                           sr.sr_SourceName[0] ? sr.sr_SourceName : nullptr);
        char fileName[260];
        std::snprintf(fileName, sizeof fileName, "%s", trackName.c_str());
        // A new virtual project's tracks are stereo tracks or mono pairs as its layout
        // says; the projects made from files and other projects keep the kinds asked for.
        const bool layoutTracks = sr.sr_Kind == 2 && (req->pr_Options & PR_LAYOUT_TRACKS);
        const uint32_t requestFlags = sr.sr_Flags;
        if (layoutTracks)
            if (const uint32_t kind = GetLayoutTrackKind(req->pr_Template, i)) sr.sr_Flags = kind;
        SampleInfo* si = CreateSample(pi, &sr, fileName, 1);
        // The layout's track kind applies to this one sample. Left in place it would become the
        // starting flags of the next track and of the tests after the loop.
        sr.sr_Flags = requestFlags;
        if (!si) {
            ok = false;
            break;
        }
        if (!AddTail(&pi->pi_TrackList, &si->node, &pi->pi_Mode)) {
            // This sample never reached the track list, so DeleteProjekt would not find it and it
            // is freed here.
            DeleteOneSample(pi, si);
            ok = false;
            break;
        }
        si->si_Rate = pi->pi_SampleRate;
        si->si_TrackNumber = i + 1;
        if (sr.sr_Kind == 2) {
            si->si_OutputDevice = s.PlayDevice;
            si->si_InputDevice = s.RecordDevice;
            if (g_hooks.buildRecordFileName) {
                std::string projectPath, record;
                JoinPath(pi->pi_Folder, pi->pi_Name, &projectPath);
                g_hooks.buildRecordFileName(pi, projectPath, &record, i + 1, 0xA2, 1);
                std::snprintf(si->si_RecordFileName, sizeof si->si_RecordFileName, "%s", record.c_str());
            }
        }
        NameTrack(pi, si, i, 0);
        // Virtual and MIDI tracks get no peak levels.
        if (sr.sr_Kind == 2 || si->si_Flags == SF_MIDI) continue;
        if (si->si_TrackFlags & TF_READONLY) pi->pi_Flags |= PF_READONLY;
        if (!CreatePeakLevels(pi, req, si, i)) ok = false;
    }
    if (!ok) {
        MakePath(pi->pi_Folder, pi->pi_Name);
        sr.sr_Length = requestedLength;
        DeleteProjekt(pi);
        return nullptr;
    }
    sr.sr_Length = requestedLength;
    if (sr.sr_Kind == 1) {
        pi->pi_Length = static_cast<int32_t>(requestedLength);
        for (int k = 0; k < 3; ++k) pi->pi_Extra[k] = req->pr_Extra[k];
        // The first track's channel takes the settings a default mixer channel has.
        if (SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList)) {
            first->si_MixChannel.mc_Settings[0] = 1500.0f;
            first->si_MixChannel.mc_Settings[2] = 20.0f;
            first->si_MixChannel.mc_Settings[3] = 0.75f;
        }
    } else {
        pi->pi_Length = static_cast<int32_t>(requestedLength);
        if (g_hooks.setupNewVirtualProject) g_hooks.setupNewVirtualProject(pi, req);
        int32_t index = 0;
        for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si), ++index) {
            if (req->pr_Options & PR_LAYOUT_TRACKS) si->si_MixChannel.mc_Pan = GetLayoutTrackPan(req->pr_Template, index);
            // Tracks past the visible count start hidden. With 16 tracks and 8 visible, the
            // indexes 8 to 15 are marked, in the track flags and in the extension record if there
            // is one.
            if (index >= pi->pi_VisibleTracks) {
                si->si_TrackFlags |= TF_HIDDEN;
                if (TrackExtInfo* te = GetTrackExtInfo(si, 1)) te->te_Flags |= 0x1;
            }
        }
    }
    pi->pi_CdWord = 1;
    pi->pi_CdTexts[0][0] = pi->pi_CdTexts[1][0] = 0;
    // A new file project is saved at once, after its tracks, length and channel settings are
    // complete, since the hook gets the project as it stands.
    if ((kindBits & SF_FILE) && !(sr.sr_Flags & SF_EXISTS) && g_hooks.saveProject) g_hooks.saveProject(pi);
    pi->pi_ProjectId = -1;
    // Made while a file opens for a preview (the file browser's): marked as such.
    if (GetAppEngineState().previewOpen) pi->pi_Flags2 |= kPreviewOpenedFlag2;
    return pi;
}

// Brings the project's window up, opening it on first demand. Returns 0 when there is no window or
// no hook to show it, otherwise the hook's result.
int ShowProjektWindow(ProjektInfo* pi, int showCommand) {
    if (!pi) return 0;
    // Calculates the second peak level from the first, once, on the first showing. An asymmetric
    // first level has two values where a plain one has one, so half its size is passed: 20000
    // becomes 10000.
    if (pi->pi_State & PS_PEAKSPENDING) {
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        if (first && first->si_PeakSample)
            CalcPeaks(first->si_PeakSample, 0,
                      (first->si_TrackFlags2 & TF2_ASYMMETRIC) ? first->si_PeakSample->si_Size / 2
                                                              : first->si_PeakSample->si_Size,
                      0, nullptr);
        pi->pi_State &= ~PS_PEAKSPENDING;
        if ((pi->pi_Flags & PF_SIDEFILE) && first && g_hooks.buildPeaksInBackground)
            g_hooks.buildPeaksInBackground(pi, first);
    }
    // Command 0 opens no new window, but a window that exists already still receives it.
    if ((pi->pi_State & PS_NOWINDOW) || pi->pi_Hidden) showCommand = 0;
    if (!pi->pi_Window && showCommand != 0 && g_hooks.openProjectWindow) pi->pi_Window = g_hooks.openProjectWindow(pi);
    if (!pi->pi_Window) return 0;
    if (pi->pi_Kind == 1) pi->pi_Flags &= ~PF_ONEWAVEVIEW;
    return g_hooks.showWindow ? g_hooks.showWindow(pi, showCommand) : 0;
}

// Returns the project's master bus and makes it on first use. The common case is one atomic load
// without a lock; the acquire pairs with the release store below, so whoever sees the pointer also
// sees the finished record. Null means no project, no memory or no list lock.
BusRecord* ProjektMasterBus(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (BusRecord* bus = __atomic_load_n(&pi->pi_MasterBus, __ATOMIC_ACQUIRE)) return bus;
    std::lock_guard<std::mutex> lock(g_partsLock);
    // Another thread may have made the bus while this one waited for the lock; a second one would
    // replace it while that thread is using it.
    if (pi->pi_MasterBus) return pi->pi_MasterBus;
    auto* bus = AllocRecord<BusRecord>(7);
    if (!bus) return nullptr;
    InitMasterBus(bus);
    // Without the list lock the bus is not linked and not kept (a later use tries again).
    if (!AddHead(&pi->pi_Buses, &bus->node, &pi->pi_BusCount)) {
        FreeRecord(bus, 7);
        return nullptr;
    }
    // Stored last, after filling and linking. Earlier, a thread that takes the path without the
    // lock could read an unfinished bus.
    __atomic_store_n(&pi->pi_MasterBus, bus, __ATOMIC_RELEASE);
    return bus;
}

// Works as ProjektMasterBus does, under the same lock, but the setup is linked nowhere, so a lack
// of memory is the one way making it can fail.
SurroundSetup* ProjektSurround(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (SurroundSetup* s = __atomic_load_n(&pi->pi_Surround, __ATOMIC_ACQUIRE)) return s;
    std::lock_guard<std::mutex> lock(g_partsLock);
    if (pi->pi_Surround) return pi->pi_Surround;
    auto* s = AllocRecord<SurroundSetup>(7);
    if (!s) return nullptr;
    InitSurroundSetup(s);
    __atomic_store_n(&pi->pi_Surround, s, __ATOMIC_RELEASE);
    return s;
}

// For readers that must not allocate or lock: a project without a bus, or none at all, yields a
// shared constant with a new bus's values. The reference should be fetched afresh for each use,
// because one to the shared default does not follow when the project gets its own bus.
const BusRecord& MasterBusOf(const ProjektInfo* pi) {
    static const BusRecord kNew = [] {
        BusRecord b;
        InitMasterBus(&b);
        return b;
    }();
    const BusRecord* bus = pi ? __atomic_load_n(&pi->pi_MasterBus, __ATOMIC_ACQUIRE) : nullptr;
    return bus ? *bus : kNew;
}

// The counterpart of MasterBusOf for the surround setup, with the same limit on keeping the
// reference.
const SurroundSetup& SurroundOf(const ProjektInfo* pi) {
    static const SurroundSetup kNew = [] {
        SurroundSetup s;
        InitSurroundSetup(&s);
        return s;
    }();
    const SurroundSetup* s = pi ? __atomic_load_n(&pi->pi_Surround, __ATOMIC_ACQUIRE) : nullptr;
    return s ? *s : kNew;
}

// One block of kAuxChannels channels, allocated on first request and kept until DeleteProjekt
// frees it with the same size. Null without a project or memory; a later call tries again.
MixChannel* GetAuxChannels(ProjektInfo* pi) {
    if (!pi) return nullptr;
    if (!pi->pi_AuxChannels)
        pi->pi_AuxChannels =
            static_cast<MixChannel*>(MyGlobalAlloc(kAuxChannels * static_cast<int64_t>(sizeof(MixChannel)), 7));
    return pi->pi_AuxChannels;
}

// Takes a project apart in a fixed order: global pointers and deleting marks, releasers, tracks,
// markers, undo copies, its place in the project list, then its memory and last its files. File
// names are gathered early, because the records that hold them are gone by the time files are
// deleted or sealed. Returns 0 when a lock or the wave undo history stops it, otherwise the result
// of the closing event.
int DeleteProjekt(ProjektInfo* pi) {
    if (!pi) {
        InternalFailure("No PI in DeleteProjekt", "INTERN", __LINE__, 0);
        return 0;
    }
    // The list lock is asked for before anything is changed: a project that cannot be
    // unlinked now stays as it was (open, whole) instead of half released.
    if (!ListAccessCanBeHad()) return 0;
    // Worked out first, while the lists are unchanged. A sub-project in neither project list has
    // no node to remove there and does not trigger the trimming of the page cache.
    const bool isPrivate = (pi->pi_Flags & PF_SUBPROJECT) && !IsVirtualProjekt(pi) && !IsProjektValid(pi);
    if (TemplateProjekt() == pi) SetTemplateProjekt(nullptr);
    if (GI) {
        if (GI->gi_CurrentProject == pi) GI->gi_CurrentProject = nullptr;
        if (GI->gi_FocusProject == pi) GI->gi_FocusProject = nullptr;
    }
    // Project and tracks are marked before the first release, so that code called from here on can
    // see that they are going away.
    pi->pi_State |= PS_DELETING;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackFlags2 |= TF2_DELETING;
    std::string fullPath;
    JoinPath(pi->pi_Folder, pi->pi_Name, &fullPath);
    std::string removeFolder, removeWave;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // A temporary project loses its .VIP file at once; its wave files and folder wait until the
    // record has been freed.
    if (pi->pi_State & PS_TEMPORARY) {
        std::string vip = fullPath;
        SetExtensionVIP(&vip, 1);
        plat::os::DeleteFileWin(vip);
        removeFolder = pi->pi_Folder;
        removeWave = fullPath;
    } else if ((pi->pi_State & PS_UNDOCOPY) && pi->pi_Kind == 1 && first && (first->si_Flags & SF_FILE)) {
        removeWave = fullPath;
    }
    // A history that cannot be freed (no list lock) stops the deletion, as the tracks do below.
    if (pi->pi_Kind == 1 && pi->pi_WaveUndoCount > 0 && g_hooks.deleteWaveUndoHistory &&
        !g_hooks.deleteWaveUndoHistory(pi))
        return 0;
    for (auto release : g_releasers) release(pi);
    if (g_hooks.notifyProjectEvent) g_hooks.notifyProjectEvent(pi, 2);
    std::string sideFile;
    if (pi->pi_Flags & PF_SIDEFILE) {
        // The incomplete peak file is the one the first track writes (it may be in
        // the cache folder); whatever else holds the usual name is not touched.
        SampleInfo* peaks = first ? first->si_PeakSample : nullptr;
        if (peaks && peaks->si_Extension && (peaks->si_Flags & SF_FILE)) {
            // Copied now, since the sample's extension goes with the tracks below.
            sideFile = peaks->si_Extension->se_FileName;
        } else {
            sideFile = fullPath;
            SetPeakFileExtension(&sideFile, pi->pi_SampleFlags, pi);
        }
    }
    // Complete peak files of a wave project are sealed once their pages are on disk
    // (after the tracks are released): peak file and source of each track.
    std::vector<std::pair<std::string, std::string>> seals;
    // Unfinished peaks must get no seal: CreatePeakLevels accepts a sealed file of the right size
    // and would show the gaps as audio peaks.
    if (pi->pi_Kind == 1 && !(pi->pi_Flags & PF_SIDEFILE) && !(pi->pi_State & PS_PEAKSQUEUED)) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            SampleInfo* peaks = t->si_PeakSample;
            if (!(t->si_Flags & SF_FILE) || (t->si_TrackFlags2 & TF2_PEAKSPENDING) || !peaks ||
                !t->si_Extension || !peaks->si_Extension || (peaks->si_Flags & 0xF) != SF_FILE)
                continue;
            seals.emplace_back(peaks->si_Extension->se_FileName, t->si_Extension->se_FileName);
        }
    }
    {
        // Tracks are unlinked under ListAccess, which the render path also takes
        // while it walks them.
        while (true) {
            SampleInfo* t;
            {
                // The lock is taken anew for each track and given up before the sample is freed,
                // so the render path waits for the unlinking alone and not for the release of a
                // whole track.
                ListAccess la(1);
                if (la.Failed()) return 0;
                t = FromNode<SampleInfo>(RemHead(&pi->pi_TrackList, &pi->pi_Mode));
            }
            if (!t) break;
            DeleteOneSample(pi, t);
        }
    }
    FreeProjektMarkers(pi);
    DeleteAllUndoCopies(pi);
    if (pi->pi_Kind == 1) {
        if (!isPrivate && GI && IsProjektValid(pi)) {
            if (!RemoveNode(&pi->node, &sb_Projekts)) return 0;
            BumpProjektListRevision();
        }
    } else if (GI && IsVirtualProjekt(pi)) {
        if (!RemoveNode(&pi->node, &sb_PLProjekts)) return 0;
        BumpProjektListRevision();
    }
    if (pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW) && GI) {
        // Close wave projects that nobody uses any more.
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w;) {
            // Fetched before the close, which may free `w`. Closing may also take the next project
            // out of the list, so `next` is looked up again below and the walk ends if it is gone.
            ProjektInfo* next = NextOf(w);
            if (!AnySampleLocked(w) && !(w->pi_State & PS_KEEPOPEN) && !w->pi_Window && !FindVirtualProjektUsingWave(w))
                CloseProjekt(w, 0);
            w = next && IsProjektValid(next) ? next : nullptr;
        }
    }
    if (pi->pi_MidiEvents) MyGlobalFree(pi->pi_MidiEvents, pi->pi_MidiEventBytes, 17);
    if (pi->pi_MidiEvents2) MyGlobalFree(pi->pi_MidiEvents2, pi->pi_MidiEventBytes2, 17);
    if (pi->pi_Scratch) std::free(pi->pi_Scratch);
    delete pi->pi_EditorWindow;
    for (auto& section : pi->pi_DisplayObjects)
        for (EngineOwnedObject*& o : section) {
            delete o;
            o = nullptr;
        }
    if (pi->pi_Kind == 2) {
        // Each sub-project leaves the list before it is deleted, so it is handled once. The
        // comparison with `pi` keeps a project listed under itself from being deleted recursively.
        while (ProjektInfo* sub = FromNode<ProjektInfo>(RemHead(&pi->pi_SubProjects, &pi->pi_SubProjectCount)))
            if (sub != pi) DeleteProjekt(sub);
    }
    // The field is an untyped pointer; the cast back to std::string is what makes its destructor
    // run.
    delete static_cast<std::string*>(pi->pi_LastFolder);
    if (pi->pi_AuxChannels) MyGlobalFree(pi->pi_AuxChannels, kAuxChannels * static_cast<int64_t>(sizeof(MixChannel)), 7);
    pi->pi_AuxChannels = nullptr;
    FreeProjektFileBlocks(pi);
    FreeProjektParts(pi);
    FreeRecord(pi, 7);
    // With no project left in either list the page cache shrinks to two pages. An empty list, or a
    // head that cannot be removed, ends the loop early.
    if (!isPrivate && GI && sb_Projekts == 0 && sb_PLProjekts == 0) {
        while (GI->gi_PageCount > 2) {
            PageEntry* pe = FromNode<PageEntry>(RemHead(&GI->gi_Pages, nullptr));
            if (!pe) break;
            FreePageEntry(pe);
        }
    }
    if (!removeWave.empty() && g_hooks.deleteWaveFiles) g_hooks.deleteWaveFiles(removeWave.c_str());
    if (!removeFolder.empty()) plat::os::RemoveFolderTreeWin(removeFolder);
    if (!sideFile.empty()) {
        struct stat st{};
        // lstat looks at the name itself and not at a link's target, so only a regular file is
        // deleted. The seal goes in either case.
        if (::lstat(plat::os::LocalFormOf(sideFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) plat::os::DeleteFileWin(sideFile);
        RemovePeakSeal(sideFile);
    }
    for (const auto& [peakFile, source] : seals) SealPeakFile(peakFile, source);
    // The second event carries no project, because the record is already freed; the first one was
    // sent while it was still whole.
    return g_hooks.notifyProjectEvent ? g_hooks.notifyProjectEvent(nullptr, 2) : 1;
}

// ---------------------------------------------------------------------------
// Undo copies of virtual projects

namespace {
ProjektInfo* MakeUndoCopy(ProjektInfo* pi, int32_t textId, int force, int32_t operationId, bool pack);
}

ProjektInfo* CreateUndoProjekt(ProjektInfo* pi, int32_t textId, int force, int32_t operationId) {
    return MakeUndoCopy(pi, textId, force, operationId, false);
}

// Lets the copy pack its objects. That takes effect only if the undo list is empty when the copy
// is made; otherwise the result is the same as from CreateUndoProjekt.
ProjektInfo* CreateFirstUndoProjekt(ProjektInfo* pi, int32_t textId, int force, int32_t operationId) {
    return MakeUndoCopy(pi, textId, force, operationId, true);
}

namespace {
// Copies the project's present state to the head of its undo list, so the head is the newest copy
// and the tail the oldest. Redo copies go first, then a copy replaced by the same operation, then
// one beyond the limit. Empty tracks are made next and filled pairwise with objects, markers and
// curves. Null if undo is off or a step fails.
ProjektInfo* MakeUndoCopy(ProjektInfo* pi, int32_t textId, int force, int32_t operationId, bool pack) {
    if (!pi) return nullptr;
    const EngineSettings& s = GetEngineSettings();
    // `force` overrides the user's undo setting alone; the global switch and the project's
    // PF_NOUNDO still prevent a copy.
    if (g_projektUndoCopiesLeftOut || (!(s.UndoFlags & UNDO_VIRTUAL) && !force) || (pi->pi_Flags & PF_NOUNDO)) return nullptr;
    // The copy is made under the list lock, had before the first change: without it
    // the undo list stays as it was and no copy is made. The effect chains of the
    // copied objects are duplicated once the lock is given up.
    DeferredChainCopies chains;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    DropRedoCopies(pi, 0);
    // Repeated calls with one positive id share an undo step: with id 7 twice, the second call
    // drops the first copy and puts its own in its place. Ids of 0 or below do not match, so those
    // calls each add a step.
    if (operationId > 0 && operationId == (g_lastOperationId < 0 ? -g_lastOperationId : g_lastOperationId)) {
        if (ProjektInfo* newest = HeadOf<ProjektInfo>(&pi->pi_UndoList)) DeleteUndoProjekt(newest, pi, 0);
    }
    g_lastOperationId = operationId;
    const int32_t limit = s.UndoLevels > 0 ? s.UndoLevels : 20;
    // One copy is dropped before the new one is added: at a limit of 20, 20 copies become 19 and
    // then 20 again. An oldest copy marked pi_UndoKeep is passed over for the one before it; if it
    // is the only copy, nothing is dropped.
    if (pi->pi_UndoCount >= limit) {
        ProjektInfo* oldest = TailOf<ProjektInfo>(&pi->pi_UndoList);
        if (oldest && oldest->pi_UndoKeep) oldest = pi->pi_UndoCount >= 2 ? PrevOf(oldest) : nullptr;
        if (oldest) DeleteUndoProjekt(oldest, pi, 0);
    }
    auto* copy = AllocRecord<ProjektInfo>(7);
    if (!copy) return nullptr;
    InitProjektLists(copy);
    copy->pi_State = PS_UNDOCOPY;
    copy->pi_SampleRate = pi->pi_SampleRate;
    copy->pi_TimeFormat = 1;
    copy->pi_Kind = pi->pi_Kind;
    copy->pi_MeterNumerator = pi->pi_MeterNumerator;
    copy->pi_MeterDenominator = pi->pi_MeterDenominator;
    copy->pi_Tempo = pi->pi_Tempo;
    copy->pi_SpeedFactor = pi->pi_SpeedFactor;
    copy->pi_SamplesPerQuarter = pi->pi_SamplesPerQuarter;
    copy->pi_Resolution = pi->pi_Resolution;
    copy->pi_Displays = pi->pi_Displays;
    copy->pi_ViewWord = pi->pi_ViewWord;
    copy->pi_Flags = pi->pi_Flags & 0x120000;
    copy->pi_RangeInfo = pi->pi_RangeInfo;
    copy->pi_ChangeCount = pi->pi_ChangeCount;
    copy->pi_CdWord = pi->pi_CdWord;
    std::memcpy(copy->pi_CdTexts, pi->pi_CdTexts, sizeof copy->pi_CdTexts);
    std::memcpy(copy->pi_VisibleStartChannels, pi->pi_VisibleStartChannels, sizeof copy->pi_VisibleStartChannels);
    std::memcpy(copy->pi_VisibleEndChannels, pi->pi_VisibleEndChannels, sizeof copy->pi_VisibleEndChannels);
    copy->pi_CurrentRange = nullptr;
    copy->pi_UndoKeep = 0;
    copy->pi_State |= pi->pi_State & 0x10000;
    const auto t = plat::os::ToLocalTime(plat::os::CurrentCTime());
    std::snprintf(copy->pi_UndoName, sizeof copy->pi_UndoName, "%s\t%02d:%02d:%02d",
                  textId ? LoadResString(textId, "Unknown") : "Unknown", t.hour, t.minute, t.second);
    // Read before the new copy is linked, since afterwards the head would be the copy itself.
    ProjektInfo* previous = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    // The copy compares its objects with the previous copy's records.
    if (previous) UnpackUndoObjects(previous);
    // A project without a length gets the largest possible window, so that no object is left out
    // for lying beyond the end.
    const int32_t window = pi->pi_Length > 0 ? pi->pi_Length : INT32_MAX;
    // Linked before it is filled, because the failure paths below call DeleteUndoProjekt with the
    // owner, which takes the copy out of this list.
    AddHead(&pi->pi_UndoList, &copy->node, &pi->pi_UndoCount);
    for (SampleInfo* t2 = HeadOf<SampleInfo>(&pi->pi_TrackList); t2; t2 = NextOf(t2)) {
        SampleRequest req{};
        req.sr_Length = 10;
        req.sr_Bits = 16;
        req.sr_Flags = SF_RAM;
        SampleInfo* ct = CreateSample(copy, &req, nullptr, 0);
        if (!ct) {
            // The objects these chains were meant for are freed by the next call, so they must be
            // dropped first.
            chains.Discard();
            DeleteUndoProjekt(copy, pi, 0);
            return nullptr;
        }
        AddTail(&copy->pi_TrackList, &ct->node, &copy->pi_Mode);
    }
    // From here on copy and project have equally many tracks in the same order, and the walks
    // below pair them by position.
    copy->pi_Length = pi->pi_Length;
    // Only a first copy packs its objects (a later one shares the unchanged ones).
    std::vector<bool> packTrack;
    if (!previous) {
        // The first copy shares nothing: the tracks it cannot pack have the records of
        // their objects made at once.
        int64_t objects = 0;
        int32_t trackIndex = 0;
        for (SampleInfo* t2 = HeadOf<SampleInfo>(&pi->pi_TrackList); t2; t2 = NextOf(t2), ++trackIndex) {
            packTrack.push_back(pack && PackTrackObjectsForUndo(copy, t2, trackIndex, 0, window));
            // Counts only the objects that will be copied as records, so that packed tracks
            // reserve nothing.
            if (!packTrack.back()) objects += std::max(0, t2->si_Objects);
        }
        ReserveObjectRecords(objects);
    }
    SampleInfo* prevTrack = previous ? HeadOf<SampleInfo>(&previous->pi_TrackList) : nullptr;
    SampleInfo* ct = HeadOf<SampleInfo>(&copy->pi_TrackList);
    int32_t trackIndex = 0;
    for (SampleInfo* ot = HeadOf<SampleInfo>(&pi->pi_TrackList); ot && ct; ot = NextOf(ot), ct = NextOf(ct), ++trackIndex) {
        ct->si_CreationTime = ot->si_CreationTime;
        ct->si_TrackNumber = ot->si_TrackNumber;
        ct->si_TrackFlags = ot->si_TrackFlags;
        std::memcpy(ct->si_TrackName, ot->si_TrackName, sizeof ct->si_TrackName);
        // The assignment also copies the pointers in the channel. The sends therefore get a list
        // of their own, and the effect chain, meters and panner window are cleared; otherwise copy
        // and project would both own them.
        ct->si_MixChannel = ot->si_MixChannel;
        ct->si_MixChannel.mc_Sends = CopySendList(ot->si_MixChannel.mc_Sends);
        ct->si_MixChannel.mc_EffectChain = nullptr;
        ct->si_MixChannel.mc_SurroundPan.Meters = nullptr;
        ct->si_MixChannel.mc_SurroundPan.PannerWindow = nullptr;
        ct->si_MixChannel.mc_SurroundPan.WindowOpen = 0;
        std::memcpy(ct->si_Displays, ot->si_Displays, sizeof ct->si_Displays);
        // With a previous copy packTrack is empty, and the size test makes every track count as
        // not packed.
        const bool packed = static_cast<size_t>(trackIndex) < packTrack.size() && packTrack[static_cast<size_t>(trackIndex)];
        if (!packed && !CopyTrackObjectsForUndo(copy, ot, ct, prevTrack, 0, window, 4648)) {
            chains.Discard();
            DeleteUndoProjekt(copy, pi, 0);
            return nullptr;
        }
        // The previous copy's tracks are paired by position as well; once they run out, the
        // remaining tracks are copied with no earlier track to share from.
        prevTrack = prevTrack ? NextOf(prevTrack) : nullptr;
    }
    CopyDisplayState(pi, copy);
    CopyRangeEntries(pi, copy, 0, INT32_MAX);
    CopyCursorEntries(pi, copy, 0, INT32_MAX, 0, 0, -1.0);
    ct = HeadOf<SampleInfo>(&copy->pi_TrackList);
    for (SampleInfo* ot = HeadOf<SampleInfo>(&pi->pi_TrackList); ot && ct; ot = NextOf(ot), ct = NextOf(ct))
        CopyTrackCurvePoints(ot, ct);
    // Position 0 means that the newest copy, at the head, matches the present state.
    pi->pi_UndoPosition = 0;
    return copy;
}
}  // namespace

// Frees an undo copy with its tracks, objects and markers, and unlinks it from the owner's list if
// an owner is given. Pass null only for a copy that stands in no list. Returns 1 when the record
// is freed.
int DeleteUndoProjekt(ProjektInfo* copy, ProjektInfo* owner, int listIndex) {
    (void)listIndex;
    if (!copy) {
        InternalFailure("No ProjektInfo in DeleteUndoProjekt", "INTERN", __LINE__, 0);
        return 0;
    }
    ForgetUndoCopyWaveStep(copy);
    delete copy->pi_EditorWindow;
    for (auto& section : copy->pi_DisplayObjects)
        for (EngineOwnedObject*& o : section) {
            delete o;
            o = nullptr;
        }
    FreePackedUndoObjects(copy);
    while (SampleInfo* t = FromNode<SampleInfo>(RemHead(&copy->pi_TrackList, &copy->pi_Mode))) DeleteSample(copy, t);
    FreeProjektMarkers(copy);
    // If the node cannot be removed, the record has to stay, because the owner's list still points
    // at it.
    if (owner && !RemoveNode(&copy->node, &owner->pi_UndoCount)) return 0;
    FreeProjektParts(copy);
    FreeRecord(copy, 7);
    return 1;
}

// Deletes from the tail, oldest first. With `all` set every copy goes, otherwise the newest stays:
// of three copies two are deleted. The position returns to 0, as no redo step is left.
void DeleteUndoCopies(ProjektInfo* pi, int all, int listIndex) {
    if (!pi) return;
    while (pi->pi_UndoCount > (all ? 0 : 1)) {
        ProjektInfo* oldest = TailOf<ProjektInfo>(&pi->pi_UndoList);
        if (!oldest) break;
        DeleteUndoProjekt(oldest, pi, listIndex);
    }
    pi->pi_UndoPosition = 0;
}

// The undo position counts the copies at the head that are newer than the state now shown. At
// position 2 the two newest are deleted, and the copy of the present state becomes the head with
// position 0.
void DropRedoCopies(ProjektInfo* pi, int listIndex) {
    if (!pi) return;
    while (pi->pi_UndoPosition > 0) {
        ProjektInfo* newest = HeadOf<ProjektInfo>(&pi->pi_UndoList);
        if (!newest) break;
        DeleteUndoProjekt(newest, pi, listIndex);
        pi->pi_UndoPosition--;
    }
    if (pi->pi_UndoPosition < 0) pi->pi_UndoPosition = 0;
}

void DeleteAllUndoCopies(ProjektInfo* pi) { DeleteUndoCopies(pi, 1, 0); }

// Copies the visible range and vertical scale of the three display sections, pairing tracks by
// position until the shorter list ends. Other members of the target's displays are left as they
// are.
void CopyDisplayState(ProjektInfo* from, ProjektInfo* to) {
    if (!from || !to) return;
    SampleInfo* b = HeadOf<SampleInfo>(&to->pi_TrackList);
    for (SampleInfo* a = HeadOf<SampleInfo>(&from->pi_TrackList); a && b; a = NextOf(a), b = NextOf(b)) {
        for (int s = 0; s < 3; ++s) {
            TrackDisplay& d = b->si_Displays[s];
            const TrackDisplay& f = a->si_Displays[s];
            d.td_TopValue = f.td_TopValue;
            d.td_BottomValue = f.td_BottomValue;
            d.td_VisibleStart = f.td_VisibleStart;
            d.td_VisibleEnd = f.td_VisibleEnd;
            d.td_VerticalFactor = f.td_VerticalFactor;
            d.td_Section = s;
        }
    }
}

// Writes the present view into the undo copy at the current position, so that returning to this
// state finds the view as it was last seen, without a new undo step. Position 0 is the head,
// position 2 the third copy. If the list is shorter than the position, nothing happens.
void SyncUndoView(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || !(GetEngineSettings().UndoFlags & UNDO_VIRTUAL) || pi->pi_UndoCount < 1) return;
    ProjektInfo* c = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    for (int i = 0; c && i < pi->pi_UndoPosition; ++i) c = NextOf(c);
    if (!c) return;
    CopyDisplayState(pi, c);
    c->pi_RangeInfo = pi->pi_RangeInfo;
}
