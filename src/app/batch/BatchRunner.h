// The batch processor's job runner: for every job in list order and every source file,
// the file is read through the program's readers, the job's steps are applied (time
// stretching / pitch shifting, DC removal, noise reduction with the noise sample its
// dialog left, channels, sample rate, normalize or volume, fades), the samples are
// converted to the bit resolution and written through the job's exporter, an exporter
// of the target kind, or as WAV; sources and jobs are deleted as the job asks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/batch/BatchJobs.h"

// Where one source file of a job is written. `root` is the folder the job's source
// files have in common (sub-folders below it are kept with "Create Sub Directories").
std::string BatchTargetPath(const BatchJob& job, const std::string& source, const std::string& root);
// The folder all of a job's source files lie in (Windows form, trailing '\').
std::string BatchCommonFolder(const BatchJob& job);
// The existing files the jobs would overwrite or delete (targets and, when asked, sources).
std::vector<std::string> BatchFilesAtRisk();

// Converts one file; false with the reason in *error. A step the program cannot do yet
// is left out and named in *skipped. The target is written under a temporary name and
// renamed over when complete: a failed file leaves no output.
bool ProcessBatchFile(const BatchJob& job, const std::string& source, const std::string& target, std::string* error,
                      std::vector<std::string>* skipped);

// What a run did.
struct BatchRunResult {
    int done = 0;
    int failed = 0;
    bool aborted = false;
    std::vector<std::string> problems;  // one line per failed file or left-out step
};
// Runs every job. `fileStarted` (optional) is told each file before it is processed,
// `abortRequested` (optional) is asked after each file.
BatchRunResult RunBatchJobs(const std::function<void(const std::string& file, int index, int total)>& fileStarted,
                            const std::function<bool()>& abortRequested);

class CAudioEffect;
// The job's time-stretch block carried into a tempo-pitch/resample container (effect
// id 150): the child its mode words name chosen and switched on, its factors and
// engine values set. And back: the block as the container's active child reports it.
void ApplyStretchBlockToEffect(const BatchTimeStretch& block, CAudioEffect* container);
void ReadStretchBlockFromEffect(CAudioEffect* container, BatchTimeStretch* block);
