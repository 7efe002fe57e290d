// The spectral editors' jobs on an engine: the job entry that analyses or
// processes a sample range (the block method of the low precisions, the frame
// engine of the high ones), the noise reduction of a selection into a destination
// project, and the FFT filter editor's analysis of a project's range.
#pragma once

#include <cstdint>

struct DSPA_Engine;
struct SampleInfo;
struct ProjektInfo;

enum SpectralJobKind : int32_t { kSpectralAnalysis = 0, kSpectralProcessing = 1 };

// Runs a job over values rangeStart .. rangeStart + rangeLength - 1 of `first`
// (value j of a channel at index channelOffset + stride x j; `valuesPerFrame` 2
// with stride 2 takes both values of an interleaved pair). An analysis measures
// the spectrum the editor draws (filterParams "Mode" chooses where it goes; a
// range too short for the block method's precision shows the message and measures
// nothing). Processing runs the kernel of the engine's spectral type and writes
// the range into `second` at the same indices (into `first` when null); the
// editors' preview (run state source mode 1) processes the run state's range into
// its preview buffer instead.
// `testLength` is checked against the block size, `sampleLength` is the frames
// there are to read; `pass` of `passes` goes to the progress display.
// 0 when a sample pointer cannot be made or the frame engine cannot be set up, else 1.
int32_t RunSpectralJob(DSPA_Engine* e, int32_t kind, SampleInfo* first, SampleInfo* second, int64_t rangeStart,
                       int64_t rangeLength, int64_t testLength, int64_t sampleLength, int32_t pass, int32_t passes,
                       int32_t stride, int32_t valuesPerFrame, int32_t channelOffset);

// Processes first .. last of `source` into `destination` with spectral type 1, 2
// or 3 (in preview, source mode 1, the source project's range instead), every
// channel, and records the settings of the job for the editors.
void RunNoiseReduction(DSPA_Engine* e, ProjektInfo* source, ProjektInfo* destination, int64_t first, int64_t last,
                       int32_t type);

// The FFT filter editor's analysis of a wave project's range: by filterParams
// "Mode" at most `seconds` of it (mode 1), of its first half (mode 2) or of the
// end of its second half (mode 3), left and right by "Channels". 1 done (or
// nothing to do), 0 failed.
int32_t AnalyseForFilterEditor(DSPA_Engine* e, ProjektInfo* project, ProjektInfo* destination, float seconds);
