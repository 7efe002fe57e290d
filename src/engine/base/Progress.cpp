// Progress and abort: flags, the shared progress part, records posted from worker
// threads, and the two-step abort question.
#include "engine/base/Progress.h"

#include <string>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/Records.h"
#include "engine/base/Unattended.h"
#include "platform/os/threads/Clock.h"

// Long operations report how far they are and learn here whether the user wants to stop. The main
// thread drives the status display directly through the hooks. A worker fills a ProgressRecord and
// posts its address to the main window, where HandleWorkerProgressMessage makes the same display
// calls; the record's `posted` count tracks messages still under way. The abort polls watch
// Escape, ask twice and leave the answer in KeepRunning or PeakKeepRunning, where 0 means stop.
int32_t KeepRunning = 1;
int32_t OfflineEffectActive = 0;
int32_t AbortPolling = 0;
int32_t AbortAsking = 0;
// 1 to 4 pick an entry of the warning tables in AbortWarningText; other values leave the general
// warning in place.
int32_t AbortWarningKind = 0;
int32_t AbortNoWarning = 0;
// When set, the answer to the warning goes to PeakKeepRunning, and KeepRunning is left alone.
int32_t AbortDisplayOnly = 0;
int32_t PeakKeepRunning = 1;
int32_t PlaybackActive = 0;

namespace {
ProgressHooks g_hooks;
ProgressPart g_sharedPart;
bool g_progressShown = false;
uint32_t g_lastPump = 0;
// Needed because 0 is a possible tick value, so g_lastPump alone cannot say "never pumped".
bool g_pumpedOnce = false;
void (*g_beforePump)() = nullptr;

bool EscapeNowOrSince() {
    // Both hooks are asked before the results are joined, so the second is consulted even when the
    // key is down.
    bool down = g_hooks.escapeDown && g_hooks.escapeDown();
    bool since = g_hooks.escapePressedSince && g_hooks.escapePressedSince();
    return down || since;
}

// Keeps one long press from counting for the next question as well.
void WaitEscapeReleased() {
    while (EscapeNowOrSince()) EngineLockSleep(10);
}

void Post(ProgressRecord* r, uintptr_t w) {
    // Counted before posting, since the main thread may handle the message and count it down
    // before the post call returns. A failed post takes the count back.
    __atomic_add_fetch(&r->posted, 1, __ATOMIC_SEQ_CST);
    if (!PostMainFrameMessage(WM_WORKER_PROGRESS, w, reinterpret_cast<intptr_t>(r)))
        __atomic_sub_fetch(&r->posted, 1, __ATOMIC_SEQ_CST);
}

// Asks "Abort action ?"; 1 for Continue.
int AskAbort(const char* text) { return TwoChoiceRequester(text, 21247, 21248, nullptr, 0, 1); }
}  // namespace

ProgressHooks& GetProgressHooks() { return g_hooks; }
bool ProgressShown() { return g_progressShown; }

// Fills `part` and starts the display; on any other thread it does nothing. Workers reach it
// through message 1.
void StartProgressForPointer(ProgressPart* part, int32_t from, int32_t to, int32_t textId, int32_t a, int32_t b,
                             int32_t flag) {
    if (!IsMainThread() || !part) return;
    g_progressShown = true;
    part->from = from;
    part->to = to;
    part->on = 1;
    if (g_hooks.startStatusProgress) g_hooks.startStatusProgress(textId, a, b, flag);
}

void StartProgress(int32_t from, int32_t to, int32_t textId, int32_t a, int32_t b) {
    StartProgressForPointer(&g_sharedPart, from, to, textId, a, b, 0);
}

void SetProgress(int32_t value, int pump) {
    if (!IsMainThread()) return;
    if (pump) PumpMessages();
    if (g_hooks.setStatusProgress) g_hooks.setStatusProgress(value, &g_sharedPart);
}

void ShowPointerProgress(VPointer* vp, BlockEntry* be) {
    if (!IsMainThread() || !vp) return;
    // Messages are pumped even when this pointer shows no progress, so a long block loop keeps the
    // window responsive.
    PumpMessages();
    if (!vp->vp_ProgressOn || !be || !g_hooks.setStatusProgress) return;
    ProgressPart part{vp->vp_ProgressFrom, vp->vp_ProgressTo, 1};
    // The range may run backwards. From 0 to 1000, a block with be_First 200 shows 200; from 1000
    // down to 0, a block with be_End 300 shows 300. The part is a local, valid only during the
    // hook call.
    const int32_t at = vp->vp_ProgressFrom <= vp->vp_ProgressTo ? be->be_First : be->be_End;
    g_hooks.setStatusProgress(at, &part);
}

void EndProgress() {
    if (!IsMainThread()) return;
    g_progressShown = false;
    g_sharedPart.on = 0;
    if (g_hooks.clearStatusProgress) g_hooks.clearStatusProgress();
}
void StopProgress() { EndProgress(); }

// Resets `posted` too, so it must not be called while messages for this record are under way:
// their handling would take the count below zero.
void ClearProgressRecord(ProgressRecord* r) {
    if (!r) return;
    r->start = r->end = r->current = r->offset = 0;
    r->posted = 0;
    r->started = 0;
}

// Prepares the record and starts the display, directly or by message 1. Flag 1 is passed on to the
// status hook, 2 makes updates on the main thread pump messages, and 4 keeps the offset of an
// earlier run.
void StartProgressRecord(ProgressRecord* r, int64_t start, int64_t end, int32_t textId, uint32_t flags) {
    if (!r) return;
    r->start = start;
    r->end = end;
    r->current = 0;
    r->flags = flags;
    r->textId = textId;
    if (!(flags & 4)) r->offset = 0;
    r->lastUpdate = 0;
    // The display takes 32-bit values, so an end above 2147483647 is scaled by 65536: an end of
    // 6553600000 becomes 100000. Updates must divide by the same number.
    r->large = end > 0x7FFFFFFF ? 1 : 0;
    const int64_t div = r->large ? 65536 : 1;
    r->part.from = static_cast<int32_t>(start / div);
    r->part.to = static_cast<int32_t>(end / div);
    if (IsMainThread())
        StartProgressForPointer(&r->part, r->part.from, r->part.to, textId, 0, 0, flags & 1);
    else
        Post(r, 1);
    r->started = 1;
}

void UpdateProgressRecord(ProgressRecord* r, int64_t position) {
    if (!r || !r->started) return;
    const uint32_t now = plat::os::GetTickCount();
    // At most one update in 200 ms, except that the first always passes. The unsigned difference
    // survives the tick counter's wrap: from 0xFFFFFFF0 to 0x50 is 96 ms, so that update is
    // skipped.
    if (r->lastUpdate != 0 && now - r->lastUpdate < 200) return;
    r->current = position;
    if (IsMainThread()) {
        const int64_t shown = (r->current + r->offset) / (r->large ? 65536 : 1);
        if (r->flags & 2) PumpMessages();
        if (g_hooks.setStatusProgress) g_hooks.setStatusProgress(static_cast<int32_t>(shown), &r->part);
    } else {
        Post(r, 3);
    }
    // 0 means "no update yet", so a tick of 0 is stored as 1.
    r->lastUpdate = now ? now : 1;
}

void EndProgressRecord(ProgressRecord* r) {
    // An end without a start, or a second end, does nothing.
    if (!r || !r->started) return;
    if (IsMainThread())
        EndProgress();
    else
        Post(r, 2);
    r->started = 0;
}

void FinishProgressRecord(ProgressRecord* r) {
    EndProgressRecord(r);
    // Posted messages still point to the record, so it waits for the count to reach 0, for at most
    // 4 times 200 ms.
    for (int i = 0; i < 4 && r && __atomic_load_n(&r->posted, __ATOMIC_SEQ_CST) > 0; ++i) EngineLockSleep(200);
}

void HandleWorkerProgressMessage(uintptr_t wParam, ProgressRecord* r) {
    if (!r) return;
    switch (wParam) {
        case 1: StartProgressForPointer(&r->part, r->part.from, r->part.to, r->textId, 0, 0, r->flags & 1); break;
        case 2: EndProgress(); break;
        case 3:
            // Reads the record as it is now, not as it was when posted, so a late message shows
            // the newest position.
            if (g_hooks.setStatusProgress)
                g_hooks.setStatusProgress(static_cast<int32_t>((r->current + r->offset) / (r->large ? 65536 : 1)),
                                          &r->part);
            break;
    }
    // Must stay the last use of `r`: once the count is 0, FinishProgressRecord may return and its
    // caller may discard the record.
    __atomic_sub_fetch(&r->posted, 1, __ATOMIC_SEQ_CST);
}

int PumpMessages() {
    const bool window = g_hooks.progressWindowOpen && g_hooks.progressWindowOpen();
    const uint32_t now = plat::os::GetTickCount();
    // An open progress window lifts the 200 ms limit.
    if (!window && g_pumpedOnce && now - g_lastPump < 200) return 0;
    g_pumpedOnce = true;
    g_lastPump = now;
    if (!g_hooks.pumpMessages) return 0;
    // Runs only when messages are really about to be pumped, not on throttled calls.
    if (g_beforePump) g_beforePump();
    return g_hooks.pumpMessages();
}

void SetBeforePumpWork(void (*work)()) { g_beforePump = work; }

// Without the hook the process counts as being in the background, which disables every Escape test
// that depends on it.
int IsForegroundProcess() { return g_hooks.isForeground ? (g_hooks.isForeground() ? 1 : 0) : 0; }

int EscapePressed() {
    if (!IsForegroundProcess() || !EscapeNowOrSince()) return 0;
    WaitEscapeReleased();
    return 1;
}

int IsAltKeyDown() { return g_hooks.altDown && g_hooks.altDown() ? 1 : 0; }

void PollUserAbort() {
    // AbortAsking keeps a poll that arrives while the question is open from asking again.
    if (AbortAsking || PlaybackActive || !IsForegroundProcess()) return;
    AbortAsking = 1;
    if (!AbortPolling || !EscapeNowOrSince()) {
        AbortAsking = 0;
        return;
    }
    WaitEscapeReleased();
    // Continue (1) at the first question leaves KeepRunning untouched; only the second answer sets
    // it. Unattended runs answer 1 and so go on.
    if (AskAbort("Abort action ?")) {
        AbortAsking = 0;
        return;
    }
    WaitEscapeReleased();
    KeepRunning = AskAbort("Abort action ?") ? 1 : 0;
    AbortAsking = 0;
}

namespace {
std::string AbortWarningText(VPointer* vp);
}

void PollUserAbortWarn(VPointer* vp) {
    if (!IsForegroundProcess() || !EscapeNowOrSince()) return;
    // Built before asking, so the list lock taken inside is already released while the user
    // decides.
    const std::string warning = AbortWarningText(vp);
    AbortAsking = 1;
    WaitEscapeReleased();
    if (AskAbort("Abort action ?")) {
        AbortAsking = 0;
        return;
    }
    WaitEscapeReleased();
    if (!warning.empty()) {
        const int answer = AskAbort(warning.c_str());
        if (AbortDisplayOnly)
            PeakKeepRunning = answer;
        else
            KeepRunning = answer;
    } else {
        KeepRunning = AskAbort("Abort action ?");
    }
    AbortAsking = 0;
}

int KeepRunningPoll() {
    PumpMessages();
    // Stops at once without a question, and never sets KeepRunning back to 1.
    if (AbortPolling && g_hooks.escapeDown && g_hooks.escapeDown() && IsForegroundProcess()) KeepRunning = 0;
    return KeepRunning;
}

// The warning that the second abort question shows, by the operation's settings.
namespace {
std::string AbortWarningText(VPointer* vp) {
    bool lr = false;
    if (vp && vp->vp_Sample && GI) {
        ListAccess la(1);
        // Without the list lock the lists are not walked: the warning is given for a
        // plain track.
        if (!la.Failed())
            for (ProjektInfo* pi = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); pi; pi = NextOf(pi))
                for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
                    if (t == vp->vp_Sample) lr = vp->vp_Sample->si_Channels == 1 && pi->pi_Mode == 2;
    }
    // Both tables share one order, indexed by AbortWarningKind: general, timing, sample rate, bit
    // resolution, float format. An entry added to one needs its partner in the other.
    static const char* const kPlain[5] = {
        "Warning: After breaking off this function your wave project is changed partly. Do you really want to stop the function?",
        "Warning: After breaking off this function your wave project is changed partly. The timing position of the samples is changed and the wave project may be unusable. Do you really want to stop the function?  ",
        "Warning: After breaking off this function your wave project is changed partly. The resulting project will contain 2 different sample rates, the project may be unusable. Do you really want to stop the function?",
        "Warning: After breaking off your Wave-Project will contain different Bit resolutions. The Wave-Projec can be unusable. Do you really want to stop the function?",
        "Warning: After breaking off your Wave-Project will contain 2 differnt Float-Formats. The Wave-Project will be unusable. Do you really want to stop the function?"};
    static const char* const kLR[5] = {
        "Warning: After breaking off this function your L&R wave project is changed partly. Both stereo channels may contain different material. Do you really want to stop the function?",
        "Warning: After breaking off this function your L&R wave project is changed partly. The timing position of the samples is changed and the stereo channels will be shifted. The resulting project may be unusable. Do you really want to stop the function?",
        "Warning: After breaking off your L/R-Project will have 2 different sample rates, stereo channels will have different sample rates and be shifted. The L/R-Wave-Project will be unusable. Do you really want to stop the function?",
        "Warning: After breaking off your L/R-Project will contain different Bit resolutions, the stereo channels will contain different Bit resolutions. The L/R-Wave-Project will be unusable. Do you really want to stop the function?",
        "Warning: After breaking off your L/R-Project will contain 2 different Float-formats, the stereo channels will have partly different Float-formats. The L/R-Wave-Project wili be unusable. Do you really want to stop the function?"};
    std::string text;
    // The later tests override the earlier ones. With AbortNoWarning 1, AbortWarningKind 2 and
    // AbortDisplayOnly 1, the sample rate text is set, cleared, and replaced by the display text.
    // An empty result makes PollUserAbortWarn repeat the plain question.
    if (AbortNoWarning == 0) text = lr ? kLR[0] : kPlain[0];
    if (AbortWarningKind >= 1 && AbortWarningKind <= 4) text = lr ? kLR[AbortWarningKind] : kPlain[AbortWarningKind];
    if (AbortNoWarning == 1) text.clear();
    if (AbortDisplayOnly == 1)
        text = "Warning: After breaking off your  Wave-Project can be displayed uncomplete. Do you really want to stop the function?";
    return text;
}
}  // namespace
