// The background peak thread. A pass walks the open wave projects under ListAccess,
// so that a project closed meanwhile is either not in the list or waits until the
// thread has left it; the closing side cuts the computation short first.
#include "audio/play/PeakThread.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/devices/OutputDevices.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "engine/samples/SampleStorage.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {

constexpr int32_t kPeakText = 21314;  // "Calculating graphic data"
constexpr uint32_t kIdleMs = 4000;

std::mutex g_threadMutex;                 // thread start and end
std::unique_ptr<plat::os::Event> g_wake;  // auto reset
std::unique_ptr<plat::os::Thread> g_thread;
bool g_running = false;
std::atomic<int> g_starts{0};
std::atomic<int> g_queued{0};
std::atomic<int64_t> g_bytesDone{0};
std::atomic<ProjektInfo*> g_workingProject{nullptr};
std::atomic<SampleInfo*> g_workingTrack{nullptr};
// The level asked for the thread; until one is asked, the default of the output kind.
std::atomic<bool> g_levelAsked{false};
std::atomic<plat::os::Priority> g_level{plat::os::Priority::Lowest};
// The project being closed that the thread is to hurry through; the peak computation
// runs in short chunks, so the stop needs no pause of other projects' work.
std::atomic<ProjektInfo*> g_stopProject{nullptr};
// Told when the thread lets go of its project, for a close that waits for it.
std::mutex g_idleMutex;
std::condition_variable g_idleChanged;
void LetGoOfWorkingProject() {
    {
        std::lock_guard<std::mutex> lock(g_idleMutex);
        g_workingProject.store(nullptr);
    }
    g_idleChanged.notify_all();
}
ProgressRecord g_progress{};
PeakWaitFn g_wait = nullptr;
std::atomic<bool> g_exit{false};  // the program ends

bool WaitWake(uint32_t ms) { return g_wait ? g_wait(*g_wake, ms) : g_wake->Wait(ms); }

bool IsMarked(SampleInfo* si) { return (si->si_TrackFlags2 & TF2_PEAKSPENDING) != 0; }

// Values computed under one hold of ListAccess: a multiple of the coarse level's
// 16384 values for one and two channels, and no more than a copy's worth of work (128
// KB of 16-bit values): the thread runs at a low priority, and on a busy machine a
// longer hold would keep the user's commands waiting for the lock while it is queued.
constexpr int64_t kChunkValues = 16384 * 4;

bool InList(EngineList* list, EngineNode* node) {
    for (EngineNode* n = list->head; n && n->next; n = n->next)
        if (n == node) return true;
    return false;
}

// Under ListAccess: the project and its track are still open and not being torn down.
bool StillOpen(ProjektInfo* pi, SampleInfo* si) {
    return InList(&GI->gi_WaveProjects, &pi->node) && !(pi->pi_State & PS_DELETING) &&
           InList(&pi->pi_TrackList, &si->node);
}

// Under ListAccess: the first marked track of an open wave project, or none.
SampleInfo* NextMarked(ProjektInfo** owner) {
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi)) {
        if (pi->pi_State & PS_DELETING) continue;
        for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
            if (IsMarked(si)) {
                *owner = pi;
                return si;
            }
    }
    return nullptr;
}

bool AnyMarked(ProjektInfo* pi) {
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
        if (IsMarked(si)) return true;
    return false;
}

// Computes one marked track chunk by chunk. ListAccess is held for each chunk and
// the track is looked up again before the next one, so a project closed meanwhile
// is never touched after it has been taken out of the lists.
void BuildTrack(ProjektInfo* pi, SampleInfo* si) {
    for (int64_t done = 0;;) {
        ListAccess lists(kLockNoGiveUp);
        if (!StillOpen(pi, si)) return;
        if (g_exit) {
            si->si_TrackFlags2 |= TF2_PEAKSPENDING;  // not finished
            return;
        }
        const bool stop = g_stopProject.load() == pi;
        const int64_t size = si->si_Size;
        const int64_t n = std::min(kChunkValues, size - done);
        // The computation clears the mark; a new mark made meanwhile (the file was
        // written again) stays for the next pass.
        const bool markedAgain = IsMarked(si);
        if (n > 0 && !stop) CalcPeaks(si, done, n, 0, nullptr);
        if (markedAgain) si->si_TrackFlags2 |= TF2_PEAKSPENDING;
        done += std::max<int64_t>(n, 0);
        g_bytesDone += std::max<int64_t>(n, 0);
        UpdateProgressRecord(&g_progress, g_bytesDone);
        if (done < size && !stop) continue;
        if (si->si_PeakSample && !stop) CalcCoarsePeaks(si, 0, 0, 0);
        if (!stop) {
            if (auto redraw = GetAudioFileHooks().redrawProject) redraw(pi, 0);
            RedrawProjectsUsing(pi);
        }
        if (!AnyMarked(pi)) {
            if (!stop) pi->pi_Flags &= ~PF_SIDEFILE;
            pi->pi_State &= ~(PS_PEAKSWORKING | PS_PEAKSQUEUED);
        }
        return;
    }
}

// One pass over the marked tracks; false when work was left for the next pass.
bool RunPass() {
    for (;;) {
        ProjektInfo* pi = nullptr;
        SampleInfo* si = nullptr;
        {
            ListAccess lists(kLockNoGiveUp);
            si = g_exit ? nullptr : NextMarked(&pi);
            if (!si) return true;
            if (GetLoadingState() != 0) return false;  // a project file is being loaded: next pass
            si->si_TrackFlags2 &= ~TF2_PEAKSPENDING;  // taken; marked again when written meanwhile
            pi->pi_State |= PS_PEAKSWORKING;
            g_workingProject.store(pi);
            g_workingTrack.store(si);
        }
        BuildTrack(pi, si);
        g_workingTrack.store(nullptr);
        LetGoOfWorkingProject();
    }
}

void ClearAllMarks() {
    ListAccess lists(kLockNoGiveUp);
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi)) {
        pi->pi_State &= ~(PS_PEAKSWORKING | PS_PEAKSQUEUED);
        for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
            si->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    }
    LetGoOfWorkingProject();
}

void ThreadBody() {
    bool leftWork = false;
    try {
        for (;;) {
            const bool woken = WaitWake(kIdleMs);
            if (g_exit) break;
            if (!woken && !leftWork) {
                std::lock_guard<std::mutex> lock(g_threadMutex);
                // A wake-up that came while deciding to end keeps the thread.
                if (!g_wake->Wait(0)) {
                    g_running = false;
                    return;
                }
            }
            g_bytesDone = 0;
            ClearProgressRecord(&g_progress);
            StartProgressRecord(&g_progress, 0, GetPendingPeakBytes(), kPeakText, 0);
            leftWork = !RunPass();
            EndProgressRecord(&g_progress);
            g_bytesDone = 0;
        }
    } catch (...) {
        ClearAllMarks();
        EndProgressRecord(&g_progress);
    }
    std::lock_guard<std::mutex> lock(g_threadMutex);
    g_running = false;
}

}  // namespace

void StartPeakThread() {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    if (!g_wake) g_wake = std::make_unique<plat::os::Event>(false, false);
    if (g_running) return;
    if (g_thread) g_thread->Join();  // the last one ended by itself
    g_thread = std::make_unique<plat::os::Thread>();
    g_running = true;
    if (!g_thread->Start(ThreadBody, "peaks")) {
        g_running = false;
        g_thread.reset();
        InternalFailure("Can't start the peak thread", "PeakThread", __LINE__, 0);
        return;
    }
    ++g_starts;
    g_thread->SetPriority(GetPeakThreadPriority());
}

void SetPeakThreadPriority(plat::os::Priority p) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    g_level = p;
    g_levelAsked = true;
    if (g_thread && g_running) g_thread->SetPriority(p);
}

plat::os::Priority GetPeakThreadPriority() {
    if (g_levelAsked) return g_level.load();
    return IsAsioMode() ? plat::os::Priority::Idle : plat::os::Priority::Lowest;
}

int CheckPeakFile(SampleInfo*, const char* peakName, int64_t) {
    if (!peakName || !*peakName || !GI) return 1;
    ListAccess lists(kLockNoGiveUp);
    SampleInfo* working = g_workingTrack.load();
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi)) {
        if (pi->pi_State & PS_DELETING) continue;
        for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) {
            if (!IsMarked(si) && si != working) continue;
            SampleInfo* peaks = si->si_PeakSample;
            if (peaks && peaks->si_Extension && strcasecmp(peaks->si_Extension->se_FileName, peakName) == 0) return 0;
        }
    }
    return 1;
}

void BuildPeaksInBackground(ProjektInfo* pi, SampleInfo* si) {
    if (!si || !(si->si_Flags & SF_FILE)) return;
    if ((si->si_Flags & SF_READER) && si->si_Extension && !si->si_Extension->se_Reader) {
        if (auto attach = GetSampleFileHooks().attachSampleReader) attach(pi, si, si->si_Extension->se_FileName);
    }
    if (!pi) pi = FindProjektOfSample(si);
    if (!pi) return;
    // A peak file that was read whole and sealed for the source as it is now is not
    // computed again: the project's side file is then complete, unless another of its
    // tracks still waits for its peaks.
    if (StoredPeaksCurrent(si)) {
        ListAccess lists(kLockNoGiveUp);
        if (!AnyMarked(pi) && g_workingProject.load() != pi) {
            pi->pi_Flags &= ~PF_SIDEFILE;
            pi->pi_State &= ~(PS_PEAKSQUEUED | PS_PEAKSWORKING);
        }
        return;
    }
    {
        ListAccess lists(kLockNoGiveUp);  // the thread reads and clears the marks under it
        pi->pi_Flags |= PF_SIDEFILE;
        pi->pi_State |= PS_PEAKSQUEUED;
        si->si_TrackFlags2 |= TF2_PEAKSPENDING;
    }
    ++g_queued;
    StartPeakThread();
    g_wake->Set();
}

int64_t GetPendingPeakBytes() {
    int64_t total = g_bytesDone;
    if (!GI) return total;
    ListAccess lists(kLockNoGiveUp);
    for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi)) {
        if (pi->pi_State & PS_DELETING) continue;
        for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
            if (IsMarked(si)) total += si->si_Size;
    }
    return total;
}

int WaitForPeakProject(ProjektInfo* pi) {
    if (!pi || g_workingProject.load() != pi) {
        PeakThreadPause = 0;
        return 0;
    }
    g_stopProject.store(pi);
    {
        // The thread hurries through the project and lets go of it; the close waits
        // for that at most 400 ms.
        std::unique_lock<std::mutex> lock(g_idleMutex);
        g_idleChanged.wait_for(lock, std::chrono::milliseconds(400), [pi] { return g_workingProject.load() != pi; });
    }
    g_stopProject.store(nullptr);
    PeakThreadPause = 0;
    return 1;
}

void RedrawProjectsUsing(ProjektInfo* pi) {
    if (!GI || !pi) return;
    auto redraw = GetAudioFileHooks().redrawProject;
    if (!redraw) return;
    ListAccess lists(kLockNoGiveUp);
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (ProjektUsesProjekt(v, pi)) redraw(v, 0);
}

void SetPeakThreadWait(PeakWaitFn fn) { g_wait = fn; }

bool JoinIdlePeakThread() {
    std::unique_ptr<plat::os::Thread> done;
    {
        std::lock_guard<std::mutex> lock(g_threadMutex);
        if (!g_thread) return true;
        done = std::move(g_thread);
    }
    done->Join();
    std::lock_guard<std::mutex> lock(g_threadMutex);
    return !g_running;
}

int PeakThreadStarts() { return g_starts.load(); }
int PeakTracksQueued() { return g_queued.load(); }

void InstallPeakThread() {
    GetProjektHooks().buildPeaksInBackground = BuildPeaksInBackground;
    // A peak file the thread has still to write (for another open project of the same
    // file) is not taken as it is.
    GetProjektHooks().checkPeakFile = CheckPeakFile;
    // A closing project waits briefly for the thread to leave it.
    GetNotifyHooks().waitProjectIdle = [](ProjektInfo* pi) { WaitForPeakProject(pi); };
}

void EndPeakThread() {
    std::unique_ptr<plat::os::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(g_threadMutex);
        if (!g_thread) return;
        g_exit = true;
        if (g_wake) g_wake->Set();
        thread = std::move(g_thread);
    }
    thread->Join();
    std::lock_guard<std::mutex> lock(g_threadMutex);
    g_running = false;
    g_exit = false;
}
