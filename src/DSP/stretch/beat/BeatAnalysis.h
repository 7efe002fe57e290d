// Beat-marker analysis runs of the global engine over a range of a wave project,
// the beat analysis driver (offline and one playback buffer at a time, with the
// beat clicks) and the functions that check, save and restore "Beat" markers.
#pragma once

#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct AudioOutUnit;
struct PitchMarkAnalyser;

// The projects and range of the analysis area (set by the engine's set-ups).
void SetGlobalAnalysisProjects(ProjektInfo* source, ProjektInfo* target);
void SetAnalysisRange(int32_t start, int32_t end);

void ResetAnalysis();
// The state for beat tracking while playing and for the tempo wizard.
void PrepareGlobalBeatTracking(ProjektInfo* source, ProjektInfo* target);
// True when the last range run was stopped by the user.
bool AnalysisWasAborted();
void AllocAnalysisBuffers();
void FreeAnalysisBuffers();
void ReleaseAnalysis();

int RunBeatAnalysis(SampleInfo* source, SampleInfo* second, int32_t start, int32_t end, int32_t length,
                    int32_t channelMode, int32_t mode);
int SearchMarkers(SampleInfo* source, SampleInfo* second, int32_t start, int32_t end, int32_t length,
                  int32_t channelMode);
void AnalyseRangeBeats(ProjektInfo* pi, ProjektInfo* second, int32_t type, int32_t value, int32_t* start,
                       int32_t* end);
void SetUpAndAnalyseRange(ProjektInfo* pi, int32_t type, int32_t value, int32_t reset, int32_t* start,
                          int32_t* end);
int CheckBeatMarkers(int32_t showMessages);
void AddBeatMarkerAt(int32_t position);
int CollectBeatMarkers();
int SaveBeatMarkers();
void RestoreBeatMarkers();

// One block of the tuner: frames [start, end) as interleaved stereo floats on the
// 16-bit scale; the first block of a tuner session has the reset flag.
struct TunerBlock {
    int32_t start = 0, end = 0;
    const float* samples = nullptr;
    int32_t reset = 0;
    int32_t sampleRate = 44100;
};
void TunerAnalyseBlock(const TunerBlock& block);
// The pitch analyser of the global engine's pitch-mark runs and of the tuner
// (null before the first run).
const PitchMarkAnalyser* GlobalPitchAnalyser();
// With the pitch-mark analysis (analysisKind 2): sets up the global engine's pitch
// analyser at the engine's rate (rebuild 1: with note tracking).
void PreparePitchAnalyser(int32_t rebuild);

// The pitch-mark record of the "PitchAnalyse" buffer (24 bytes).
constexpr int32_t kPitchMarkRecordBytes = 24;
constexpr int32_t kPitchAnalyseBuffer = 27, kPitchNumAnalyseEntries = 107;

// The project's flag (pi_Flags2) of a project whose beat markers were looked for.
constexpr uint32_t kProjectBeatSearch = 0x400;
// The automatic beat detection of a RIFF wave project with fewer than three
// "Beat" markers and at most `limitSeconds` long (0: any length).
void AutoDetectBeats(ProjektInfo* pi, int32_t limitSeconds);

// The beat analysis driver: offline over [start, end) when `output` is null, else
// one playback block of `length` frames into the 16-bit interleaved output.
int AnalyseBeats(SampleInfo* source, SampleInfo* second, int32_t start, int32_t end, int32_t length,
                 int32_t channelMode, int16_t* output, int32_t first, int32_t startSearch);
// The playback path's fill of a source kind 40 unit.
int AnalysePlaybackBlock(AudioOutUnit* unit);
// The wizard's playback state: its start position and the first-block flag.
void SetPlaybackAnalysisStart(int32_t start);
// A start before more than eight onsets within 120000 frames, or -999.
int32_t FindAnalysisStart();
void BuildClickTables(float* a, float* b, int32_t count);

// The source kind of the beat-analysis playback.
constexpr int32_t kBeatAnalysisPlayback = 40;
