// The sample side of offline effects: the peak search of normalize, the mean
// measurement of DC removal, the per-type tables (undo names, tags, short names,
// "Create Copy" and "Create Crossfade" options), the mapping of a virtual
// project's range into an object's source, copying wave data between projects,
// and the sample processing of a window for one effect type.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/EngineSettings.h"
#include "engine/Records.h"

struct ProgressRecord;

// ---- normalize ----
// Target levels in percent of full scale (0..400) and the peak the processing uses.
extern float NormFaktor;
extern float NormFaktorHotKey;
extern float NormalizePeak;
// Channel mode: 0 both channels, 1 the right channel only, 2 the left only.
int32_t ProjectChannelMode(const ProjektInfo* pi);
// The peak of one track in frames [start, end): windows over 32000 frames take
// their middle from the reduced peak data. In the sample pointer's units (float
// tracks x 8388608).
float FindTrackPeak(ProjektInfo* pi, SampleInfo* track, int64_t start, int64_t end, int32_t channelMode);
float FindProjectPeak(ProjektInfo* pi, int64_t start, int64_t end, int32_t channelMode);
// The peak of an object's source window as a fraction of full scale (with the
// volume flag times the object's volume / 65535).
float FindObjectPeak(ProjektInfo* vip, PlayListEntry* object, int withVolume, int32_t channelMode);
// The largest positive object peak of the selected objects; 0 without one.
float FindSelectedObjectsPeak(ProjektInfo* vip, int withVolume, int32_t channelMode);
// Scales object volumes so that peaks reach `target` (a fraction of full scale):
// all together (unified) or each on its own (independent); the object given, the
// selected ones, or with `all` every object. One undo step "Normalize Objects".
int NormalizeObjects(ProjektInfo* vip, PlayListEntry* object, int32_t channelMode, double target, int independent,
                     int all);
// Starts the progress display "Searching for maximum" (text 21325) of a peak
// search over [start, start + length) read through `pointer`.
void StartPeakSearchProgress(void* pointer, int32_t start, int32_t length, int32_t a, int32_t b);
// Values read at full resolution by the peak searches so far (for measurements).
extern std::atomic<int64_t> PeakSearchValuesRead;

// ---- DC offset ----
extern float RemoveDCThreshold;       // dB, below 0
extern int32_t RemoveDCStereoSeparate;
extern std::atomic<int64_t> DcMeasureProgress;
// The mean of values from, from + stride, ... below `to` on the 16-bit scale.
double MeanSampleValue(SampleInfo* si, int64_t from, int64_t to, int64_t stride, ProgressRecord* progress);
// Left and right means of a project's window (a one-channel project gives only left).
void MeasureProjectMeans(ProjektInfo* pi, int64_t start, int64_t end, float* left, float* right);

// ---- tables ----
int32_t GetEffectUndoNameId(ProjektInfo* pi, int32_t type);
// The short name of an offline effect type ("Effect" for an unlisted one) into *buffer.
void GetEffectShortName(int32_t type, std::string* buffer);
const char* GetEffectTagWord(int32_t type);
// The option bit of an effect type (0 for an unlisted type).
uint32_t EffectOptionBit(int32_t type);
// The "Create Copy" word (one bit an effect) is the settings value UndoFunctionFlags;
// the crossfade word starts at 0 in every run of the program.
inline int32_t& DestructiveCopyFlags = GetEngineSettings().UndoFunctionFlags;
extern uint32_t DestructiveCrossfadeFlags;
int GetEffectCopyOption(ProjektInfo* pi, int32_t type);
int GetEffectCrossfadeOption(int32_t type);
// 1 when the material has more than 8 bits, else message 21417 and 0.
int CheckEffectBitDepth(ProjektInfo* pi);
// A marker and a range named "<tag word> <date> <time>" over [start, end].
MarkerListEntry* AddEffectTagRange(ProjektInfo* pi, PlayListEntry* object, int32_t start, int32_t end, int32_t type);
// Sets the source project's marked range to where the virtual project's range
// falls in the object's source.
void MapRangeToObjectSource(ProjektInfo* source, PlayListEntry* object, ProjektInfo* vip);
// Copies `length` frames of every track from `start` to `targetStart`; 1.
int CopyWaveData(ProjektInfo* source, ProjektInfo* target, int32_t start, int32_t length, int32_t targetStart,
                 int32_t textId);

// ---- the sample processing ----
// Kinds of run: in place over the window, a preview copy that already holds the
// data, a preview copy to be filled from the source window.
enum OfflineRun : int32_t { RUN_IN_PLACE = 0, RUN_PREVIEW_COPY = 1, RUN_PREVIEW_FILL = 2 };
// The engines of the other effect types, by the subsystems that hold them. Empty:
// that type is not processed (0).
struct OfflineEffectHooks {
    int (*process)(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                   int32_t length, double factor, int32_t run) = nullptr;
};
OfflineEffectHooks& GetOfflineEffectHooks();

// One offline effect type's own dialog and processing, registered by the subsystem
// that owns the effect. `dialog` asks for the settings of [start, end) of `wave`
// (pi is the window's project) and returns 0 when cancelled; `process` has the
// signature and results of ProcessOfflineEffect's per-type step. Either may be null.
struct OfflineEffectType {
    int (*dialog)(ProjektInfo* pi, ProjektInfo* wave, int32_t start, int32_t end) = nullptr;
    int (*process)(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                   int32_t length, double factor, int32_t run) = nullptr;
};
// Registers (or replaces) the entry of `type`; a null dialog and process remove it.
void RegisterOfflineEffectType(int32_t type, const OfflineEffectType& entry);
// The registered entry of `type`, or null.
const OfflineEffectType* FindOfflineEffectType(int32_t type);
// Applies effect `type` to [start, start + length) of `source`, writing `target`
// (the same project for in-place work; a preview copy holds the window from 0).
// In-place runs make the undo entry named after the type and redraw. Nonzero on
// success, 0 on failure or abort.
int ProcessOfflineEffect(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                         int32_t length, double factor, int32_t run);

// ---- the offline effect slot table ----
struct OfflineEffectSlot {
    int32_t kind = 0;
    void* instance = nullptr;
    int32_t idCount = 0;
    int32_t ids[5] = {};
};
void InitOfflineEffectSlots();
OfflineEffectSlot* OfflineEffectSlots();  // 20 slots
void** GetOfflineEffect(int32_t kind, int create, int32_t idCount, const int32_t* ids);
void ReleaseOfflineEffects();
