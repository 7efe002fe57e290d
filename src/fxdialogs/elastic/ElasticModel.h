// The elastic audio editor's model of an object: the semitone encoding of its
// pitch curves, the mapping between source and arrangement positions, the table
// of elastic algorithms and the object's advanced pitch shifter effect.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class CAudioEffect;

// Object curves the editor keeps on each object: the pitch shift that playback
// applies and the detected reference pitch.
constexpr int32_t kShiftCurveId = 4, kReferenceCurveId = 5;
constexpr int32_t kAdvPitchShifterId = 157;

// Parameters of the advanced pitch shifter that the editor reads and writes.
enum : int32_t {
    kEpAnalyse = 27, kEpNumAnalyseEntries = 107, kEpMiddleFrequency = 108, kEpMiddleHalfTone = 109,
    kEpAlgorithmType = 122, kEpOldTimeFactor = 123, kEpTuneTime = 124, kEpDirectMode = 126,
    kEpZoomMinRelativ = 127, kEpZoomMaxRelativ = 128, kEpZoomMinDirect = 129, kEpZoomMaxDirect = 130,
};

// Curve point flags the editor writes.
constexpr int32_t kCpHold = 0x20, kCpSelected = 0x1000000, kCpFirst = 0x2000000, kCpLast = 0x4000000,
                  kCpMoved = 0x8000000, kCpGapRun = 0x10000000;

// One record of the pitch analysis in the effect's "PitchAnalyse" buffer, 24
// bytes little-endian as the analysis writes them.
struct PitchAnalysisEntry {
    int32_t position;      // source position
    float frequency;       // Hz
    int32_t unused[2];     // carry nothing the editor reads
    float level;           // confidence 0 .. 1
    uint8_t flags;         // bit 0: voiced
    uint8_t padding[3];
};
static_assert(sizeof(PitchAnalysisEntry) == 24, "the analysis buffer holds 24-byte records");

// Semitones (-64..64) to the stored curve value and back.
float EncodeSemitones(float s);
float DecodeSemitones(float v);
// 12 x log2(f / reference).
double SemitonesOfFrequency(double f, double reference = 440.0);

struct ObjectTimeMap {
    int32_t sourceStart = 0, sourceEnd = 0;
    int32_t arrangeStart = 0, arrangeEnd = 0;
    int32_t loopStart = 0, loopEnd = 0, loopLength = 0;
    float stretch = 1.0f;  // source samples per arrangement sample
};
// The map of an object as it stands.
ObjectTimeMap TimeMapOf(PlayListEntry* o);

// Position mapping; each returns -1 without a map.
int32_t SourceToArrangement(int32_t p, const ObjectTimeMap* m);
int32_t ArrangementToSource(int32_t x, const ObjectTimeMap* m);
int32_t ArrangementToSourceLooped(int32_t x, const ObjectTimeMap* m, int32_t snap);
int32_t LoopRemainder(int32_t x, const ObjectTimeMap* m);

// The elastic algorithms (index 5 does not exist).
enum ElasticAlgorithm : int32_t {
    kElasticResample = 0,
    kElasticMonophonicVoice = 1,
    kElasticStandard = 2,
    kElasticSmooth = 3,
    kElasticBeatMarkerSlicing = 4,
    kElasticMultibandBeatMarkerStretching = 6,
    kElasticBeatMarkerStretching = 7
};
int32_t AlgorithmMenuCommand(int32_t index);
const char* AlgorithmName(int32_t index);
// The stretch bits and the tempo-pitch option an index sets (false for 5 and
// indexes outside the table).
bool AlgorithmSetting(int32_t index, int32_t* stretchBits, uint32_t* option);
int32_t ObjectAlgorithmFromStretch(PlayListEntry* o);
bool ObjectHasTempoPitch(PlayListEntry* o);

// An audio object the editor loads: selected, with an audio source.
bool IsEditableAudioObject(PlayListEntry* o);
// The advanced pitch shifter of the object's chain, made when `create` is set.
CAudioEffect* GetObjectPitchEffect(PlayListEntry* o, bool create);
// The object with that running id in any track of the project.
PlayListEntry* FindProjectObjectById(int32_t id, ProjektInfo* pi);
