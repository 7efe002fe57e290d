// DSP 7: a bank of twelve delay stages (feedback combs or all-passes) whose
// outputs are averaged, run in place over the marked range of a 16-bit wave
// project, with its dialog (template 1562).
#pragma once

#include <cstdint>
#include <vector>

struct ProjektInfo;
struct SampleInfo;
struct AudioOutUnit;

// The playback source kind of the dialog's "TEST" preview.
constexpr int32_t kDsp7PreviewKind = 31;

// The process-wide settings the dialog edits.
struct Dsp7Settings {
    int16_t delay = 185;        // D, samples
    float feedback = 0.9595f;   // g
    int32_t firstStage = 0;
    int32_t endStage = 12;      // exclusive
    int16_t algorithm = 1;      // 1 feedback comb, 2 all-pass, 3 no stage output
};
Dsp7Settings& GetDsp7Settings();

// The stage lengths and gains of delay D and feedback g. Refused (false) for
// D < 1 or stages outside 0 <= first <= end <= 12. Gains stay below 1 in size.
struct Dsp7Tables {
    int32_t length[12];
    float gain[12];
};
bool MakeDsp7Tables(int32_t delay, float feedback, int32_t firstStage, int32_t endStage, Dsp7Tables* out);

// The stage bank over the stream in[0..n): the first L11 values only fill the
// history; from then on each value gives one output, out[d - L11] for in[d],
// the output of the position L11 values after the first one read. Returns the
// number of outputs (0 for n <= L11), -1 when the settings are refused.
int32_t RunDsp7(const Dsp7Settings& s, const float* in, int32_t n, int16_t* out);

// In place over values [start, end) of a 16-bit sample (interleaved values as
// one stream). 1 when it ran.
int ProcessDsp7(SampleInfo* sample, int32_t start, int32_t end, int32_t progressIndex, int32_t progressCount);
// One real-time block: the stage bank over `count` values from value `start` of a
// 16-bit sample, warmed up on the values before it; count - 3 x L11 outputs go to
// `out` from its start. Returns their number.
int32_t ProcessDsp7Block(SampleInfo* sample, int32_t start, int32_t count, int16_t* out);
// The output hook of source kind 31: the next device buffer of the unit's project
// through the stage bank. 0 without a project.
int Dsp7PlayHook(AudioOutUnit* unit);
// Every channel of the project's marked range.
void ApplyDsp7(ProjektInfo* pi);
// The dialog on `pi` (1 on OK); its "TEST" previews `pi`.
int RunDsp7Dialog(ProjektInfo* pi);
// The document command 1562 after the caller's editing checks: the bit depth, the
// range, the dialog and ApplyDsp7.
void RunDsp7Command(ProjektInfo* pi);
