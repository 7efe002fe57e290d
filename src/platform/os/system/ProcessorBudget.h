// The processors this process may keep busy: those its affinity mask names, no more
// than its control group's processor quota grants, less those other work keeps busy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::os {

// One processor's time counters from a "cpuN ..." line of /proc/stat, in clock ticks.
struct ProcessorTicks {
    int32_t cpu = -1;
    uint64_t total = 0;
    uint64_t idle = 0;  // idle and waiting for input/output
};

// The "cpuN" lines of /proc/stat's text (the machine-wide "cpu" line is skipped).
std::vector<ProcessorTicks> ParseProcessorTicks(const std::string& procStat);

// The threads runnable on the whole machine as /proc/stat's text was read (its
// "procs_running" line, the reading thread among them); -1 without the line.
int32_t ParseRunnableThreads(const std::string& procStat);

// The processor quota of a control group, in processors; 0 when none is set.
// `cpuMax` is cgroup v2's cpu.max ("max 100000" or "<quota> <period>"); v1 gives
// cfs_quota_us and cfs_period_us (a quota of -1 is none).
double QuotaFromCpuMax(const std::string& cpuMax);
double QuotaFromCfs(const std::string& quotaUs, const std::string& periodUs);

// What the count is made of: the processors the process may run on, its quota (0
// none), two samples of the machine's processor counters, the processor time the
// process itself spent between them (in the counters' ticks), and the threads
// runnable on the machine at the later sample (-1 unknown).
struct ProcessorFigures {
    std::vector<int32_t> allowed;
    double quota = 0.0;
    std::vector<ProcessorTicks> before, after;
    double ownTicks = 0.0;
    int32_t runnable = -1;
    int32_t busyNow = -1;  // processors of the mask other processes' runnable threads were on then (-1 unknown)
    std::vector<int32_t> busyProcessors;  // which those were (when busyNow is known)
};

// The processors of `allowed` that runnable threads of other processes are on now
// (each thread's state and last processor, as /proc/<pid>/task/<tid>/stat give
// them), newest processes first, the search ending once `others` such threads were
// seen anywhere. 0 without looking when `others` is 0 or less; -1 when the search
// gives up (a thousand threads read and some of the `others` not found). `which`,
// when given, receives those processors in the mask's order.
int32_t ProcessorsBusyNow(const std::vector<int32_t>& allowed, int32_t others, std::vector<int32_t>* which = nullptr);

// Where `n` processes that share a job each start: the processors of the mask from
// `here` (the caller's) on, those no other work was seen on first, then the rest;
// no more than the mask holds.
std::vector<int32_t> ProcessorsToStartOn(const ProcessorFigures& f, int32_t here, size_t n);

// The state letter and the processor of a thread from its stat line's text; false
// when the line cannot be read.
bool ParseThreadStat(const std::string& stat, char* state, int32_t* cpu);

// The processors the process may run on at most: its mask, capped by its quota
// (rounded down, at least one).
int32_t AllowedProcessors(const ProcessorFigures& f);

// The processors other work leaves free to the process: those it may run on less
// the processors' busy time over the sampled interval (summed over the processors
// of the mask, the process's own time taken off), rounded, and never less than
// those the other runnable threads of the machine leave; over an interval too
// short for the counters' ticks, less the processors busyNow names. Never more than
// AllowedProcessors, at least 0.
int32_t FreeProcessors(const ProcessorFigures& f);

// Whether the process is alone on the processors it may use: no other work kept
// any of them busy over the interval (and no quota cuts it below its mask).
bool AloneOnProcessors(const ProcessorFigures& f);

// The figures of this process now: its mask, its group's quota, /proc/stat read now
// and the earlier reading (the program's start, or the last call's) when it is
// recent enough, and where that interval is too short for the counters' ticks the
// processors other processes' runnable threads are on now.
ProcessorFigures MeasureProcessors();

// Reads the counters now and keeps them as the earlier sample of the next
// MeasureProcessors (which then waits only for what is left of the interval).
void NoteProcessorCounters();

// The processors of the affinity mask alone (one system call; the quota is read
// from the control group's files).
std::vector<int32_t> ProcessorMaskNow();

// AllowedProcessors of this process now (its mask and quota only: nothing sampled).
int32_t ProcessorsAllowedNow();

}  // namespace plat::os
