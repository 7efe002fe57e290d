// The sample side of offline effects: peak search, mean measurement, the per-type
// tables, range mapping into object sources, wave data copies, the processing of
// normalize (type 1), DC removal (8), channel swap (9) and copy (21), and the
// offline effect slot table.
#include "edit/destructive/OfflineProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <type_traits>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "edit/commands/TakeList.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/wave/SampleCopy.h"
#include "edit/wave/UndoHist.h"
#include "engine/samples/SampleReopen.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/timeline/SmpteTimeCode.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/samples/VPointerRuns.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"

// Measures and rewrites sample data for effects that run over a window of a project.
// ProcessOfflineEffect is the entry: it picks the window, makes the undo entry, tries the built-in
// types in ProcessBuiltIn and hands other types to a registered processor or the general hook,
// then recalculates the peaks. Settings reach the built-in types through the globals here, so
// NormalizePeak must hold a measured peak before type 1 runs. KeepRunning is the shared cancel
// flag, tested by the loops that measure means or write samples; a cancelled run can leave a
// partly changed window. Project-level calls count in frames, which are multiplied by the channel
// count for sample-level ones.
float NormFaktor = 100.0f;
float NormFaktorHotKey = 100.0f;
float NormalizePeak = 0.0f;
// Counts values read at full resolution by FullPeak; entries taken from the reduced peak data are
// not counted.
std::atomic<int64_t> PeakSearchValuesRead{0};
// In decibels relative to 32767. At -90 the limit is a mean of about 1.04 on the 16-bit scale, so
// a mean of 1.0 (-90.3 dB) stays in the data.
float RemoveDCThreshold = -90.0f;
// When 0, both channels of a stereo project get the average of the two means instead of their own.
int32_t RemoveDCStereoSeparate = 1;
std::atomic<int64_t> DcMeasureProgress{0};
// Uses the same bit per effect type as kBits, read by GetEffectCrossfadeOption.
uint32_t DestructiveCrossfadeFlags = 0;

namespace {

// Never returns less than 1, even for a null track or a channel count of 0, so it can be used as a
// factor and a divisor without a test.
int64_t Ch(const SampleInfo* t) { return t && t->si_Channels > 0 ? t->si_Channels : 1; }
constexpr uint32_t kWrite = VP_WRITE | VP_PEAKS;

// Largest |value| of every `stride`-th value of [from, to) at full resolution.
float FullPeak(SampleInfo* si, int64_t from, int64_t to, int64_t stride) {
    // An empty window gives 0. FindTrackPeak relies on this when its head or tail part has no
    // values.
    if (to <= from) return 0.0f;
    VPointer* p = CreateSamplePointer(si, from, VP_READ, "FindTrackPeak", __LINE__, 1);
    if (!p) return 0.0f;
    float peak = 0.0f;
    int64_t k = from;
    if (stride == 1) {
        ReadPointerRuns(p, to - from, [&](const auto* v, int64_t n) {
            for (int64_t j = 0; j < n; ++j) {
                const float a = std::fabs(PlainValue(v[j]));
                if (a > peak) peak = a;
            }
        });
        PeakSearchValuesRead += to - from;
    } else {
        for (; k < to; k += stride) {
            const float a = std::fabs(ReadPointerValue(p));
            if (a > peak) peak = a;
            // The read has already moved the pointer by one value, so this skips the other
            // channel's value. It fits a stride of 2 only, the one stride besides 1 that is passed
            // in. The test keeps the pointer from moving past the window's end.
            if (k + 1 < to) AdvancePointer(p);
            PeakSearchValuesRead += 1;
        }
    }
    FreePointer(p, "FindTrackPeak", __LINE__);
    return peak;
}

void Keep(float* peak, float v) {
    if (v > *peak) *peak = v;
}

}  // namespace

// The result picks the channel that peak search and normalizing work on: 0 both, 1 the right one,
// 2 the left one. If both flags are set, 0x1000 wins.
int32_t ProjectChannelMode(const ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Flags2 & 0x1000) return 1;
    if (pi->pi_Flags2 & 0x800) return 2;
    return 0;
}

// Returns the peak on the track's own integer scale, or on the 24-bit scale for 4-byte float
// samples. The mode matters only for interleaved stereo; tracks with another channel count are
// searched whole. Empty tracks, tracks with flag 0x20 and empty windows give 0, so a caller cannot
// tell them from silence.
float FindTrackPeak(ProjektInfo* pi, SampleInfo* t, int64_t a, int64_t b, int32_t mode) {
    if (!t || t->si_Size == 0 || (t->si_TrackFlags & 0x20) || b <= a) return 0.0f;
    const int64_t n = Ch(t);
    const bool split = (mode & 3) && n == 2;
    const int64_t stride = split ? 2 : 1;
    // Value index 0 of a frame is left and 1 is right, so mode 1 starts one value later and the
    // stride of 2 keeps it on the right channel.
    const int64_t off = split ? (mode == 1 ? 1 : 0) : 0;
    const int64_t e = n * a, end = n * b;
    float peak = 0.0f;
    // Up to 32000 frames every value is read. Longer windows use the reduced peak data for the
    // middle unless the project flag forbids it or the track has none.
    if (b - a <= 32000 || (pi && (pi->pi_Flags & 0x20000000)) || !t->si_PeakSample) {
        Keep(&peak, FullPeak(t, e + off, end, stride));
    } else {
        // Head at full resolution, middle from the reduced peak data, tail again.
        // The entries of an interleaved track come in left/right pairs per 256
        // values: the middle then holds whole pairs, so no value falls between
        // the parts.
        const int64_t block = n == 2 ? 256 : 128;
        // The first block boundary strictly above the start, even when the start is itself on one.
        // For stereo frames 1000 to 101000, e is 2000 and end is 202000, so f is 2048 and tail is
        // 201984. The middle then covers peak entries 16 to 1577.
        const int64_t f = (e / block + 1) * block;
        // The lower limit f keeps the tail from starting before the head ends, which would give
        // the middle a negative length.
        const int64_t tail = std::max(f, block * (end / block));
        Keep(&peak, FullPeak(t, e + off, std::min(f, end), stride));
        const int64_t g = (f / block) * n + (split ? off : 0);
        const int64_t h = (tail / block) * n;
        SampleInfo* ps = t->si_PeakSample;
        const bool pairs = (t->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
        // Asymmetric peak data holds two values per entry, so positions and the size test are
        // doubled.
        const int64_t per = pairs ? 2 : 1;
        // The size test prevents reading past the end of peak data that is shorter than the track
        // would need.
        if (h > g && ps->si_Size >= h * per) {
            VPointer* p = CreateSamplePointer(ps, g * per, VP_READ, "FindTrackPeak", __LINE__, 1);
            if (p) {
                StartPeakSearchProgress(p, static_cast<int32_t>(g), static_cast<int32_t>(h - g), 1, 1);
                for (int64_t k = g; k < h; k += stride) {
                    float v = std::fabs(ReadPointerValue(p));
                    // The second value of a pair is the negative extreme, so it is negated before
                    // the comparison. The two reads also move the pointer to the next entry.
                    if (pairs) v = std::max(v, -ReadPointerValue(p));
                    Keep(&peak, v);
                    // In a split search the entries of left and right alternate, so the other
                    // channel's entry is stepped over, which takes two values when the data is in
                    // pairs.
                    if (split && k + stride < h)
                        for (int64_t s = 0; s < per; ++s) AdvancePointer(p);
                }
                FreePointer(p, "FindTrackPeak", __LINE__);
            }
        }
        Keep(&peak, FullPeak(t, tail + off, end, stride));
    }
    // Float samples lie around 1.0. Scaling by 2^23 brings them to the integer scale that type 1
    // expects when it divides by NormalizePeak.
    if (t->si_ElementBytes == 4) peak *= 8388608.0f;
    return peak;
}

void StartPeakSearchProgress(void* pointer, int32_t start, int32_t length, int32_t a, int32_t b) {
    if (!pointer) return;
    auto* p = static_cast<VPointer*>(pointer);
    StartProgressForPointer(reinterpret_cast<ProgressPart*>(&p->vp_ProgressFrom), start, start + length, 21325, a, b, 0);
}

// Positions are frames. The end is cut to the project length but the start is taken as given, so
// it must not be negative. The largest peak of all tracks is returned, so tracks of mixed sample
// formats are compared on different scales.
float FindProjectPeak(ProjektInfo* pi, int64_t start, int64_t end, int32_t mode) {
    if (!pi || (pi->pi_Flags & 0x20000000)) return 0.0f;
    end = std::min<int64_t>(end, pi->pi_Length);
    if (start >= end) return 0.0f;
    float peak = 0.0f;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        Keep(&peak, FindTrackPeak(pi, t, start, end, mode));
    return peak;
}

namespace {
// A null source counts as memory-only, which lets FindSelectedObjectsPeak skip objects without a
// source in the same test.
bool MemoryOnly(ProjektInfo* src) { return !src || (src->pi_SampleFlags & (0x8u | 0x8000u)); }
}  // namespace

// Returns the peak as a fraction of full scale, 1.0 being full. The object's source window is
// first folded into its loop, then converted to source positions by the stretch factor, then
// searched in all tracks of the source.
float FindObjectPeak(ProjektInfo*, PlayListEntry* o, int withVolume, int32_t mode) {
    if (!o || !o->ple_Source) return 0.0f;
    int64_t s = o->ple_SourceStart, t = o->ple_SourceEnd;
    if (ple_Looped(o)) {
        const int64_t ls = ple_LoopStart(o), le = ple_LoopEnd(o), len = le - ls;
        // The repeat is the quotient rounded toward zero: a window that starts shortly
        // before the loop start still counts as in the first repeat.
        if (len > 0 && (s - ls) / len == (t - ls) / len) {
            // Both ends lie in the same repeat, so they are moved back by whole loop lengths. With
            // a loop from 1000 to 1500, a window from 2100 to 2300 is in repeat 2 and becomes 1100
            // to 1300, where the data really is.
            const int64_t k = ((s - ls) / len) * len;
            s -= k, t -= k;
        } else {
            // A window across repeats can play every part of the loop, so the search runs to the
            // loop end, starting earlier if the window begins before the loop.
            s = std::min(s, ls);
            t = le;
        }
    }
    const double f = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    SampleInfo* track = o->ple_Sample ? o->ple_Sample : HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList);
    // The track is used only for its full-scale value; without a positive one the division below
    // has no meaning.
    if (!track || track->si_MaxValue <= 0) return 0.0f;
    float p = FindProjectPeak(o->ple_Source, static_cast<int64_t>(s * f), static_cast<int64_t>(f * t), mode) /
              static_cast<float>(track->si_MaxValue);
    // A volume of 65535 is unity gain, so the peak is multiplied by 1.0 there.
    if (withVolume) p = p * static_cast<float>(ple_Volume(o)) / 65535.0f;
    return p;
}

float FindSelectedObjectsPeak(ProjektInfo* vip, int withVolume, int32_t mode) {
    float peak = 0.0f;
    if (!vip) return 0.0f;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && !MemoryOnly(o->ple_Source))
                Keep(&peak, FindObjectPeak(vip, o, withVolume, mode));
    return peak;
}

// Normalizes through the objects' volumes and leaves the sample data alone. The measured peaks
// include the present volume, so multiplying that volume by x / peak brings the peak to x. For
// example, a peak of 0.5 at volume 65535 with x = 1.0 gives factor 2 and volume 131070. It returns
// 0 in every case.
int NormalizeObjects(ProjektInfo* vip, PlayListEntry* object, int32_t mode, double x, int independent, int all) {
    if (!vip) return 0;
    double factor = 1.0;
    if (!independent) {
        const float c = object ? FindObjectPeak(vip, object, 1, mode) : FindSelectedObjectsPeak(vip, 1, mode);
        // Silence keeps the factor at 1, so nothing is divided by zero and the volume does not
        // change.
        if (c > 0) factor = x / c;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            // A given object takes precedence over both the selection and the all switch. With all
            // set, unselected objects are changed too, but a shared factor still comes from the
            // selected ones.
            if (!(object ? o == object : (all || (o->ple_Flags & PLE_SELECTED)))) continue;
            double f = factor;
            if (independent) {
                const float c = FindObjectPeak(vip, o, 1, mode);
                f = c > 0 ? x / c : 1.0;
            }
            // The limit is 32767 x 65536, which still fits in 32 bits; a near-silent object would
            // otherwise give a factor that overflows the conversion.
            ple_Volume(o) = static_cast<int32_t>(std::min(static_cast<double>(ple_Volume(o)) * f, 2147418112.0));
            NotifyObjectChanged(vip, o, 8);
        }
    vip->pi_ChangeCount++;
    CreateUndoProjekt(vip, 506, 0, 0);
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(vip, 0);
    return 0;
}

// ---- DC offset ----

double MeanSampleValue(SampleInfo* si, int64_t from, int64_t to, int64_t stride, ProgressRecord* progress) {
    // A stride below 1 is refused because the walk would never end and the count below would
    // divide by it.
    if (!si || to <= from || stride < 1) return 0.0;
    VPointer* p = CreateSamplePointer(si, from, VP_READ, "MeanSampleValue", __LINE__, 1);
    if (!p) return 0.0;
    double sum = 0.0;
    int64_t count = 0;
    // Cancelling stops the sum early, yet it is still divided by the full count. The result is
    // then no mean, and callers must look at KeepRunning before using it.
    for (int64_t k = from; k < to && KeepRunning; k += stride) {
        sum += ReadPointer16(p);
        // The read moves on by one value, so stride - 1 more steps reach the next value of the
        // same channel, without going past the end.
        for (int64_t s = 1; s < stride && k + s < to; ++s) AdvancePointer(p);
        ++count;
        DcMeasureProgress.fetch_add(1, std::memory_order_relaxed);
        if (progress && (count & 4095) == 0) UpdateProgressRecord(progress, k);
    }
    FreePointer(p, "MeanSampleValue", __LINE__);
    // The number of values the walk visits: a right channel's walk (odd start,
    // even end) visits as many values as the left one.
    const int64_t walk = (to - from + stride - 1) / stride;
    return walk > 0 ? sum / static_cast<double>(walk) : 0.0;
}

// The means are on the 16-bit scale whatever the track's format, and AddOffset converts them back.
// With mono tracks the first one gives the left value and later ones the right; an interleaved
// track gives both. At most pi_Mode tracks are read, and a mono project leaves the right mean at
// 0.
void MeasureProjectMeans(ProjektInfo* pi, int64_t start, int64_t end, float* left, float* right) {
    *left = *right = 0.0f;
    if (!pi || start >= end) return;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && KeepRunning && i < pi->pi_Mode; t = NextOf(t), ++i) {
        if (Ch(t) == 1) {
            const float m = static_cast<float>(MeanSampleValue(t, start, end, 1, nullptr));
            (i == 0 ? *left : *right) = m;
        } else {
            *left = static_cast<float>(MeanSampleValue(t, 2 * start, 2 * end, 2, nullptr));
            *right = static_cast<float>(MeanSampleValue(t, 2 * start + 1, 2 * end, 2, nullptr));
        }
    }
}

// ---- tables ----

namespace {
// The undo field is the text number of the undo step's name; the tag is used in range and marker
// names.
struct TypeRow {
    int32_t type, undo;
    const char *tag, *shortName;
};
constexpr TypeRow kTypes[] = {
    {1, 518, "Normal.", "Normal"},       {2, 521, "Par.Eq.", "Equalizer"},      {3, 522, "Graf.Eq.", "GrafEq"},
    {4, 519, "Dynam.", "Dynamics"},      {5, 525, "NoiseRed.", "NoiseRed"},     {10, 528, "Declip.", "Declip"},
    {15, 533, "Timestr.", "Timestr"},    {16, 532, "Pitch.", "Pitch"},          {17, 531, "Resam.", "Resam"},
    {24, 592, "reNOVAtor", "reNOVAtor"}, {30, 529, "Room Sim.", "RoomSim"},     {31, 530, "Convol.", "Convolution"},
    {32, 526, "FFT-Filt.", "FFT-Filter"}, {34, 525, "NoiseRed.", "NoiseRed"},   {35, 527, "Dehiss.", "Dehisser"},
    {36, 523, "Stereo.Enh.", "StereoEnh"}, {37, 520, "Multi-Dyn.", "Multi-Dyn"}, {38, 524, "PlugIn", "PlugIn"},
    {39, 585, "Delay/Reverb.", "Delay&Reverb"}, {69, 519, "Dist.", "Distortion"}, {76, 519, "Dynam.", "Dynamics"},
    {82, 592, "PlugIn", "PlugIn"},       {83, 592, "AmpSim", "AmpSim"},         {84, 592, "Vocoder", "Vocoder"},
};
const TypeRow* Row(int32_t type) {
    for (const TypeRow& r : kTypes)
        if (r.type == type) return &r;
    return nullptr;
}
struct BitRow {
    int32_t type;
    uint32_t bit;
};
// One bit per type, shared by two settings words: the copy option in UndoFunctionFlags and
// DestructiveCrossfadeFlags. The set of types differs from kTypes, so a type can have a name but
// no bit, such as 24, or a bit but no name, such as 25.
constexpr BitRow kBits[] = {
    {1, 0x1},        {2, 0x2},        {3, 0x4},        {4, 0x20},       {5, 0x40},      {6, 0x8},       {10, 0x100},
    {14, 0x20000},   {15, 0x200},     {16, 0x400},     {17, 0x800},     {18, 0x1000},   {25, 0x10000000},
    {30, 0x4000},    {31, 0x8000},    {32, 0x10000},   {34, 0x2000},    {35, 0x40000},  {36, 0x80000},
    {37, 0x100000},  {38, 0x200000},  {39, 0x400000},  {49, 0x10},      {69, 0x800000}, {76, 0x2000000},
    {83, 0x4000000}, {84, 0x8000000},
};
}  // namespace

int32_t GetEffectUndoNameId(ProjektInfo*, int32_t type) {
    const TypeRow* r = Row(type);
    return r ? r->undo : 592;
}
void GetEffectShortName(int32_t type, std::string* buffer) {
    if (!buffer) return;
    const TypeRow* r = Row(type);
    *buffer = r ? r->shortName : "Effect";
}
const char* GetEffectTagWord(int32_t type) {
    const TypeRow* r = Row(type);
    return r ? r->tag : "Effect";
}
// A result of 0 means the type has no option bit. Callers must test for it, since it stands for no
// setting at all and not for one that is off.
uint32_t EffectOptionBit(int32_t type) {
    for (const BitRow& b : kBits)
        if (b.type == type) return b.bit;
    return 0;
}

// Decides whether the effect works on a copy instead of in place. For projects of kind 2 some
// types are fixed to 1 and some to 0 whatever the settings, and the rest follow their bit. Other
// kinds, and a null project, get 1 only for types 15, 16, 17 and 38, or for 25 when its bit is
// set.
int GetEffectCopyOption(ProjektInfo* pi, int32_t type) {
    const uint32_t word = static_cast<uint32_t>(GetEngineSettings().UndoFunctionFlags);
    if (pi && pi->pi_Kind == 2) {
        if (type == 15 || type == 16 || type == 17 || type == 21 || type == 24 || (type >= 77 && type <= 81) ||
            type == 200)
            return 1;
        // Types 14, 18, 6 and 49 have option bits, but here they are answered before the settings
        // word is read.
        if (type == 6 || type == 14 || type == 18 || type == 49) return 0;
        const uint32_t bit = EffectOptionBit(type);
        return bit && (word & bit) ? 1 : 0;
    }
    if (type == 15 || type == 16 || type == 17 || type == 38) return 1;
    if (type == 25) return (word & EffectOptionBit(25)) ? 1 : 0;
    return 0;
}

int GetEffectCrossfadeOption(int32_t type) {
    const uint32_t bit = EffectOptionBit(type);
    return bit && (DestructiveCrossfadeFlags & bit) ? 1 : 0;
}

// A project of kind 1 is judged by its first track and fails without one. Other kinds are judged
// by the sources of their selected objects, so they pass when nothing is selected. One source of 8
// bits or less is enough to refuse the effect and show the message.
int CheckEffectBitDepth(ProjektInfo* pi) {
    if (!pi) return 0;
    bool ok = true;
    if (pi->pi_Kind == 1) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ok = t && t->si_Bits > 8;
    } else {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && ok; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_Source) {
                    SampleInfo* s = HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList);
                    if (s && s->si_Bits < 9) {
                        ok = false;
                        break;
                    }
                }
    }
    if (!ok) ShowMessageRes(21417, 0);
    return ok ? 1 : 0;
}

// Marks the processed window with a cursor entry at its start and a range over it, both under the
// same name made of the tag word and local time. Returns the range, or null if it could not be
// made; the cursor entry may exist even then.
MarkerListEntry* AddEffectTagRange(ProjektInfo* pi, PlayListEntry* object, int32_t start, int32_t end, int32_t type) {
    if (!pi) return nullptr;
    char date[16], time[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%m/%d/%y", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    std::string name = std::string(GetEffectTagWord(type)) + " " + date + " " + time;
    RangeRequest marker;
    marker.rr_Start = marker.rr_End = start;
    marker.rr_Name = name.c_str();
    marker.rr_Mode = 1;
    NewCursorEntry(pi, marker, 0);
    RangeRequest range;
    range.rr_Start = start;
    range.rr_End = end;
    range.rr_Name = name.c_str();
    MarkerListEntry* r = NewRangeEntry(pi, range);
    if (r) {
        // Stores where the object stood in the project, including the time code offset; -1 stands
        // for no object.
        r->mle_Time = object ? object->ple_StartZeit + SmpteOffsetSamples(pi) : -1;
        r->mle_Flags |= 0x200;
        // The take manager shows the range's creation time, as for a recorded take.
        SetTakeRecordTime(r, static_cast<int32_t>(now));
    }
    NotifyRangeManager(pi, 1);
    return r;
}

// Sets the source's marked range to the part of the object that the project's range covers. The
// steps go from project time to source position, then into the first loop repeat, then through the
// stretch factor, and must keep this order because the loop points are compared before stretching.
void MapRangeToObjectSource(ProjektInfo* s, PlayListEntry* o, ProjektInfo* v) {
    if (!s || !o || !v) return;
    // The range may have been dragged either way, so its ends are sorted first.
    int64_t lo = std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right);
    int64_t hi = std::max(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right);
    // A range that sticks out of the object on either side is replaced by the whole object, not
    // clipped. An empty range inside the object reaches from that position to the object's end.
    if (lo < o->ple_StartZeit || hi > o->ple_EndZeit) lo = o->ple_StartZeit, hi = o->ple_EndZeit;
    else if (lo == hi) hi = o->ple_EndZeit;
    const int64_t shift = static_cast<int64_t>(o->ple_SourceStart) - o->ple_StartZeit;
    lo += shift, hi += shift;
    if (ple_Looped(o)) {
        const int64_t ls = ple_LoopStart(o), le = ple_LoopEnd(o), len = le - ls;
        if (lo < ls) {
            // The window starts before the loop, so it can be mapped in one piece only up to the
            // loop end.
            hi = std::min(hi, le);
        } else if (len > 0) {
            const int64_t k = ((lo - ls) / len) * len;
            // Moves the window back by whole repeats. With a loop from 1000 to 1500, 2400 to 2700
            // becomes 1400 to 1700, and the end is then cut to 1500 because the source holds no
            // second repeat.
            lo -= k, hi -= k;
            if (hi > le || hi < lo) hi = le;
        }
    }
    const double f = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    // Through the marked-range setter, which erases the old range overlay of the
    // source's window and draws the new one.
    RangeInfo r = s->pi_RangeInfo;
    r.ri_Left = static_cast<int32_t>(lo * f);
    r.ri_Right = static_cast<int32_t>(hi * f);
    if (auto set = GetObjectEditHooks().setMarkedRange) set(s, &s->pi_RangeInfo, &r, 0);
    else s->pi_RangeInfo = r;
}

// Copies n frames from frame a of s to frame b of t, pairing tracks in list order until one list
// ends. The channel count of the source track is used for both positions, so paired tracks need
// the same channel layout. The result is 1 in every case and says nothing about success.
int CopyWaveData(ProjektInfo* s, ProjektInfo* t, int32_t a, int32_t n, int32_t b, int32_t textId) {
    if (!s || !t) return 1;
    SampleInfo* to = HeadOf<SampleInfo>(&t->pi_TrackList);
    for (SampleInfo* from = HeadOf<SampleInfo>(&s->pi_TrackList); from && to; from = NextOf(from), to = NextOf(to)) {
        const int64_t ch = Ch(from);
        CopyOrConvertSampleData(from, to, a * ch, b * ch, n * ch, textId, 1);
    }
    return 1;
}

// ---- processing ----

namespace {
OfflineEffectHooks g_offlineHooks;

// Multiplies values of channel `only` (-1 every value) by per-channel gains,
// rounding to the nearest integer for integer tracks (and limiting to their range).
void ScaleWindow(SampleInfo* t, int64_t first, int64_t count, const double gain[2], int32_t only) {
    VPointer* p = CreateSamplePointer(t, first, kWrite, "ProcessOfflineEffect", __LINE__, 0);
    if (!p) return;
    const int64_t ch = Ch(t);
    // Must outlive the runs: a run can end in the middle of a frame, and the next one then has to
    // start with the other channel's gain.
    int64_t c = 0;  // the channel of the next value
    ModifyPointerRuns(p, count, [&](auto* v, int64_t n) {
        using T = std::remove_pointer_t<decltype(v)>;
        auto scaled = [](T x, double g) -> T {
            const double y = static_cast<double>(x) * g;
            if constexpr (std::is_same_v<T, float>) {
                return static_cast<float>(y);
            } else {
                const double r = std::nearbyint(y);
                constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
                // Limits before converting, since a double outside the integer type's range has no
                // defined conversion. A 16-bit value of 20000 at gain 2 gives 40000 and is stored
                // as 32767.
                return static_cast<T>(r <= lo ? lo : r >= hi ? hi : r);
            }
        };
        if (ch == 1 && only < 0) {
            const double g = gain[0];
            for (int64_t j = 0; j < n; ++j) v[j] = scaled(v[j], g);
        } else if (ch == 2) {
            for (int64_t j = 0; j < n; ++j) {
                const int k = static_cast<int>((c + j) & 1);
                if (only < 0 || k == only) v[j] = scaled(v[j], gain[k]);
            }
            c = (c + n) & 1;
        } else {
            for (int64_t j = 0; j < n; ++j) {
                const int64_t at = (c + j) % ch;
                v[j] = scaled(v[j], gain[at & 1]);
            }
            c = (c + n) % ch;
        }
        // Returning false ends the walk, so a cancel takes effect between runs and never inside
        // one.
        return KeepRunning != 0;
    });
    FreePointer(p, "ProcessOfflineEffect", __LINE__);
}

// The offsets are subtracted, so passing a channel's mean moves it to zero. They are on the 16-bit
// scale, as MeasureProjectMeans gives them.
void AddOffset(SampleInfo* t, int64_t first, int64_t count, const double offset16[2]) {
    VPointer* p = CreateSamplePointer(t, first, kWrite, "ProcessOfflineEffect", __LINE__, 0);
    if (!p) return;
    const int64_t ch = Ch(t);
    // Converts the offset to the track's own scale: 512 becomes 2 for 8-bit samples, and 327.68
    // becomes 0.01 for float samples.
    const double scale = t->si_ElementBytes == 1 ? 1.0 / 256.0 : t->si_ElementBytes == 4 ? 1.0 / 32768.0 : 1.0;
    const bool isFloat = t->si_ElementBytes == 4;
    for (int64_t k = 0; k < count && KeepRunning; ++k) {
        const double v = GetPointerValue(p) - offset16[k % ch] * scale;
        // Integer tracks are rounded to whole steps, so an offset below half a step leaves them as
        // they were. The write also moves the pointer on, while the read before it does not.
        WritePointerValue(p, isFloat ? static_cast<float>(v) : static_cast<float>(std::nearbyint(v)));
    }
    FreePointer(p, "ProcessOfflineEffect", __LINE__);
}

// Exchanges the channels of an interleaved track's window.
void SwapInterleaved(SampleInfo* t, int64_t first, int64_t frames) {
    VPointer* p = CreateSamplePointer(t, first, kWrite, "ProcessOfflineEffect", __LINE__, 0);
    if (!p) return;
    for (int64_t k = 0; k < frames && KeepRunning; ++k) {
        const float l = GetPointerValue(p);
        AdvancePointer(p);
        const float r = GetPointerValue(p);
        // Going back to the left value lets the two writes below, which each move on by one, store
        // right then left and end at the next frame.
        RetreatPointer(p);
        WritePointerValue(p, r);
        WritePointerValue(p, l);
    }
    FreePointer(p, "ProcessOfflineEffect", __LINE__);
}

// Exchanges the raw values of two tracks without rescaling, so both need the same sample format.
// The second pointer is opened only if the first one was, and nothing is written unless both
// exist.
void SwapTracks(SampleInfo* a, SampleInfo* b, int64_t first, int64_t count) {
    VPointer* p = CreateSamplePointer(a, first, kWrite, "ProcessOfflineEffect", __LINE__, 0);
    VPointer* q = p ? CreateSamplePointer(b, first, kWrite, "ProcessOfflineEffect", __LINE__, 0) : nullptr;
    if (q)
        for (int64_t k = 0; k < count && KeepRunning; ++k) {
            const float x = GetPointerValue(p), y = GetPointerValue(q);
            WritePointerValue(p, y);
            WritePointerValue(q, x);
        }
    if (q) FreePointer(q, "ProcessOfflineEffect", __LINE__);
    if (p) FreePointer(p, "ProcessOfflineEffect", __LINE__);
}

// Types 1, 8, 9 and 21 on the window [first, first + frames) of `t`'s tracks.
int ProcessBuiltIn(ProjektInfo* t, ProjektInfo* source, int32_t type, int64_t first, int64_t frames) {
    switch (type) {
        case 1: {
            // Gain = target x full scale / peak, per channel mode.
            if (!(NormalizePeak > 0.0f)) return 0;
            const int32_t mode = ProjectChannelMode(source);
            for (SampleInfo* s = HeadOf<SampleInfo>(&t->pi_TrackList); s && KeepRunning; s = NextOf(s)) {
                const double full = s->si_ElementBytes == 4 ? 8388607.0 : static_cast<double>(s->si_MaxValue);
                // With NormFaktor 50, a full scale of 32767 and a peak of 10000, g is about 1.64
                // and the peak lands at about 16384. Float tracks use the 24-bit full scale here
                // because FindTrackPeak returns their peak on that scale.
                double g = std::clamp(static_cast<double>(NormFaktor), 0.0, 400.0) * 0.01 * full / NormalizePeak;
                const double gain[2] = {g, g};
                // Mode 1 scales value 1 of a frame and mode 2 value 0, matching the channel whose
                // peak FindTrackPeak measured.
                ScaleWindow(s, first * Ch(s), frames * Ch(s), gain, mode == 0 ? -1 : mode == 1 ? 1 : 0);
            }
            return KeepRunning;
        }
        case 8: {
            // The measured mean of each channel (or of both) is subtracted where it
            // lies above the threshold.
            float l = 0, r = 0;
            KeepRunning = 1;
            MeasureProjectMeans(source, first, first + frames, &l, &r);
            SampleInfo* f = HeadOf<SampleInfo>(&t->pi_TrackList);
            const bool stereo = (f && Ch(f) == 2) || (t->pi_Mode == 2);
            // Averaging happens before the threshold test, so means of 20 and -10 become 5 for
            // both channels, and opposite means of equal size cancel to no correction.
            if (stereo && !RemoveDCStereoSeparate) l = r = (l + r) * 0.5f;
            auto above = [](float m) {
                // The first test keeps a mean of exactly 0 away from the logarithm.
                return std::fabs(m) > 0.0f && 20.0 * std::log10(std::fabs(m) / 32767.0) >= RemoveDCThreshold;
            };
            const double off[2] = {above(l) ? l : 0.0, above(r) ? r : 0.0};
            int32_t i = 0;
            for (SampleInfo* s = HeadOf<SampleInfo>(&t->pi_TrackList); s && KeepRunning; s = NextOf(s), ++i) {
                // A mono track needs a single offset: the left one for the first track and the
                // right one for later tracks, in line with how the means were gathered.
                const double one[2] = {off[i == 0 ? 0 : 1], off[i == 0 ? 0 : 1]};
                AddOffset(s, first * Ch(s), frames * Ch(s), Ch(s) == 2 ? off : one);
            }
            return KeepRunning;
        }
        case 9: {
            SampleInfo* a = HeadOf<SampleInfo>(&t->pi_TrackList);
            if (!a) return 0;
            // An interleaved first track is swapped within itself; otherwise the first two tracks
            // trade their contents. A single mono track has nothing to swap with and counts as a
            // failure.
            if (Ch(a) == 2) SwapInterleaved(a, first * 2, frames);
            else if (NextOf(a)) SwapTracks(a, NextOf(a), first, frames);
            else return 0;
            return KeepRunning;
        }
        // Leaves the data as it is: for a preview fill, ProcessOfflineEffect has already copied it
        // before coming here.
        case 21: return 1;
        default: return -1;
    }
}
}  // namespace

OfflineEffectHooks& GetOfflineEffectHooks() { return g_offlineHooks; }

namespace {
std::map<int32_t, OfflineEffectType>& EffectTypes() {
    // Being local, the map is built at its first use, so types can be registered during static
    // initialization in any order.
    static std::map<int32_t, OfflineEffectType> types;
    return types;
}
}  // namespace

// An entry with neither function removes the type. Registering a type again overwrites its entry
// in place.
void RegisterOfflineEffectType(int32_t type, const OfflineEffectType& entry) {
    if (!entry.dialog && !entry.process) EffectTypes().erase(type);
    else EffectTypes()[type] = entry;
}

// The pointer refers into the map and stays valid while other types are added or removed, but not
// after its own type is removed.
const OfflineEffectType* FindOfflineEffectType(int32_t type) {
    auto it = EffectTypes().find(type);
    return it == EffectTypes().end() ? nullptr : &it->second;
}

// Returns 0 for missing projects, an empty window, failure or cancel. Start and length are frames
// of the source and are passed on unchanged to registered processors, which must use the run mode
// themselves to find the window in the target.
int ProcessOfflineEffect(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                         int32_t length, double factor, int32_t run) {
    if (!target || !source || length <= 0) return 0;
    if (run == RUN_PREVIEW_FILL) {
        CopyWaveData(source, target, start, length, 0, 264);
        run = RUN_PREVIEW_COPY;
    }
    // A preview target holds just the window, so processing starts at its frame 0; in place it
    // starts at the window's position in the project.
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    KeepRunning = 1;
    // The tempo-pitch/resample instance of type 25 changes the window's length: its
    // own processing, not the real-time route's, which keeps the length. Like the
    // time stretch types it makes its one undo step itself, spanning the new length.
    const OfflineEffectType* lengthChanging = nullptr;
    if (type == 200 && effect) {
        void** slot = GetOfflineEffect(25, 0, 0, nullptr);
        const OfflineEffectType* stretch = FindOfflineEffectType(25);
        // Type 200 counts as length-changing only if the given instance is the very one held by
        // slot 25. The slot is looked up without creating anything.
        if (slot && *slot == effect && stretch && stretch->process) lengthChanging = stretch;
    }
    const bool ownUndo = lengthChanging || type == 15 || type == 16 || type == 17;
    if (run == RUN_IN_PLACE && target->pi_Kind == 1 && ownUndo) {
        LiftReadOnlyForWriting(target);
    } else if (run == RUN_IN_PLACE && target->pi_Kind == 1) {
        // The undo entry must be complete before the first sample is written, since it is what
        // preserves the old data. If the user cancels it, the function leaves with the samples
        // unprocessed.
        CreateUndoHistEntry(target, first, first + length, static_cast<int32_t>(first), static_cast<int32_t>(first + length),
                            UNDO_EFFECT, type, 1);
        if (!KeepRunning) return 0;
        LiftReadOnlyForWriting(target);
    }
    AbortPolling = 1;
    KeepRunning = 1;
    int ok = ProcessBuiltIn(target, source, type, first, length);
    if (ok < 0) {
        const OfflineEffectType* own = lengthChanging ? lengthChanging : FindOfflineEffectType(type);
        // A length-changing instance uses the processor of type 25 although the type passed on is
        // still 200. Types without a processor go to the general hook, and without a hook the
        // result is 0.
        if (own && own->process) ok = own->process(target, source, effect, type, start, length, factor, run);
        else ok = g_offlineHooks.process ? g_offlineHooks.process(target, source, effect, type, start, length, factor, run) : 0;
    }
    AbortPolling = 0;
    // A cancel overrides whatever the processor returned. The flag is then raised again so the
    // next operation does not start out cancelled.
    if (!KeepRunning) ok = 0;
    KeepRunning = 1;
    // Runs after a failure or cancel too, because part of the window may already have changed and
    // the peaks must match the data.
    CalcAllCoarsePeaks(target, 0, 0, 1);
    target->pi_ChangeCount++;
    // Saving, redrawing and flushing concern projects changed in place; a preview target skips
    // them.
    if (run == RUN_IN_PLACE) {
        if (auto f = GetObjectEditHooks().updateProjectWindow) f(target, 0);
        if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(target);
        RedrawUsingVirtualProjekts(target, 0);
        FlushSampleCaches(target);
    }
    return ok;
}

// ---- slots ----

namespace {
OfflineEffectSlot g_slots[20];
}

// Gives the first nine slots a fixed kind with one effect id and leaves the rest free. It
// overwrites instance pointers without releasing them, so it must run while no slot holds an
// instance.
void InitOfflineEffectSlots() {
    static constexpr int32_t kinds[9][2] = {{4, 236}, {76, 237}, {37, 234}, {32, 202}, {36, 235},
                                            {30, 240}, {83, 241}, {84, 242}, {25, 150}};
    for (OfflineEffectSlot& s : g_slots) s = OfflineEffectSlot{};
    for (int i = 0; i < 9; ++i) {
        g_slots[i].kind = kinds[i][0];
        g_slots[i].ids[0] = kinds[i][1];
        g_slots[i].idCount = 1;
    }
    for (int i = 9; i < 20; ++i) g_slots[i].idCount = 1;
}

// Hands out the table itself, so callers work on the live slots.
OfflineEffectSlot* OfflineEffectSlots() { return g_slots; }

// Returns the address of the slot's instance pointer, not the instance, so callers can see or
// replace what it holds. Null means no slot has this kind and none could be set up; a valid
// address can still hold null when create is 0 or creation failed. Kind 0 marks a free slot and
// cannot be used as a real kind.
void** GetOfflineEffect(int32_t kind, int create, int32_t idCount, const int32_t* ids) {
    OfflineEffectSlot* slot = nullptr;
    for (OfflineEffectSlot& s : g_slots)
        if (s.kind == kind) {
            slot = &s;
            break;
        }
    if (!slot && create && idCount > 0 && ids) {
        for (OfflineEffectSlot& s : g_slots)
            if (s.kind == 0) {
                slot = &s;
                slot->kind = kind;
                // A slot holds at most five ids; further ones are dropped. A kind that already has
                // a slot keeps its old ids, and those passed in are ignored.
                slot->idCount = std::min(idCount, 5);
                for (int32_t k = 0; k < slot->idCount; ++k) slot->ids[k] = ids[k];
                break;
            }
    }
    if (!slot) return nullptr;
    // Instances are made at first demand and then reused. If creation gives null, the next call
    // with create set tries again.
    if (!slot->instance && create) {
        EffectCreateInfo info{};
        info.sampleRate = 0;
        // The room simulation is made only when asked for by name: the offline
        // instance of the room simulator is such a request.
        info.flags = kCreateAllowRoomSimulation;
        slot->instance = CreateEffectChain(slot->ids, slot->idCount, &info);
    }
    return &slot->instance;
}

void ReleaseOfflineEffects() {
    for (OfflineEffectSlot& s : g_slots)
        if (s.instance) {
            static_cast<CAudioEffect*>(s.instance)->Release();
            // Clearing the pointer prevents a second release and makes GetOfflineEffect build a
            // new instance on demand. The slot keeps its kind and ids, so addresses handed out
            // earlier stay valid.
            s.instance = nullptr;
        }
}
