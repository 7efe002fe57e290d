#include "audio/record/RecordWriter.h"
#include "audio/record/RecordUnitState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "engine/samples/PeakData.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordConvert.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "platform/dsp/Resampler.h"

namespace {

constexpr float kScale15 = 1.0f / 32768.0f;

bool IsFileTarget(const AudioInUnit* u) { return (u->ru_Format & 0x2u) != 0; }

// The bytes per value of the block the writers take: the device's, or those of the
// high-quality converter's output (2 for 16-bit targets, 4 for float targets).
int32_t g_blockBps = 0;
int32_t BlockBps(const AudioInUnit* u) { return std::max(1, g_blockBps > 0 ? g_blockBps : u->ru_BytesPerSample); }

// Input values of 2, 3 or 4 bytes as floats of full scale 1.0.
void InputToFloat(float* out, const uint8_t* data, int32_t values, int32_t bps) {
    if (bps == 2) {
        for (int32_t i = 0; i < values; ++i) {
            int16_t v;
            std::memcpy(&v, data + 2 * i, 2);
            out[i] = static_cast<float>(v) * kScale15;
        }
    } else if (bps == 3) {
        Int24ToFloat(out, data, values * 3);
    } else {
        Int32ToFloat(out, data, values * 4);
    }
}


// The block's values for the target: 16-bit values (in place, or the upper 16 bits
// of wider data into the work buffer) or floats in the work buffer. Returns the
// data and sets the byte count.
const uint8_t* ConvertOne(AudioInUnit* u, const uint8_t* data, int32_t bytes, bool toFloat, int32_t* outBytes) {
    const int32_t bps = BlockBps(u);
    const int32_t values = bytes / bps;
    if (!toFloat) {
        if (bps == 2) {
            *outBytes = values * 2;
            return data;
        }
        auto* out = reinterpret_cast<int16_t*>(u->ru_Work[0]);
        if (bps == 3) Int24To16(out, data, bytes);
        else Int32To16(out, data, bytes);
        *outBytes = values * 2;
        return u->ru_Work[0];
    }
    InputToFloat(reinterpret_cast<float*>(u->ru_Work[0]), data, values, bps);
    *outBytes = values * 4;
    return u->ru_Work[0];
}

// Hands one channel's block to its target: the record cache for a file target,
// the memory sample otherwise. 0 when refused.
int WriteTarget(AudioInUnit* u, int k, const uint8_t* data, int32_t bytes) {
    SampleInfo* si = u->ru_SI[k];
    if (IsFileTarget(u)) {
        const int64_t pos = u->ru_FilePos[k];
        return AddToRecordCache(u, si, data, bytes, static_cast<uint32_t>(pos & 0xFFFFFFFF),
                                static_cast<int32_t>(pos >> 32));
    }
    if (u->ru_Format & 0x1u) return WriteRamSample(si, data, bytes, u->ru_FilePos[k]);
    return 0;
}

void UpdateSilence(AudioInUnit* u, bool toFloat, const uint8_t* data, int32_t bytes, int32_t samples) {
    int32_t peak = 0, average = 0;
    if (toFloat) PeakAverageFloat(reinterpret_cast<const float*>(data), bytes / 4, &peak, &average);
    else PeakAverage16(reinterpret_cast<const int16_t*>(data), bytes / 2, &peak, &average);
    if (u->ru_Silence < 0) {
        if (average > 500) u->ru_Silence -= samples;
        if (u->ru_Silence < -8 * u->ru_Rate) u->ru_Silence = 0;
    } else {
        u->ru_Silence = peak > 1399 ? 0 : u->ru_Silence + samples;
    }
}

bool MissingTarget(const AudioInUnit* u, int k) {
    if (u->ru_SI[k]) return false;
    WriteCrashLog(k == 0 ? "Record Abort - RU->ru_SI[0]==0" : "Record Abort - RU->ru_SI[1]==0", false);
    return true;
}

// Whether the live takes may grow: a channel's sample has fallen behind what was
// written by at least (refresh / 16 + 1) blocks, recording into a virtual project.
bool TakeRefreshDue(const AudioInUnit* u) {
    ProjektInfo* vip = u->ru_Projekt;
    if (!vip || (vip->pi_Flags & PF_ONEWAVEVIEW) || u->ru_OverflowCount > 0) return false;
    EngineSettings& s = GetEngineSettings();
    if (s.RecordRefresh < 1) s.RecordRefresh = 1;
    for (int k = 0; k < 2; ++k) {
        const SampleInfo* si = u->ru_SI[k];
        if (!u->ru_Record[k] || !si) continue;
        const int64_t block = std::max<int64_t>(1, si->si_Blocks > 0 ? si->si_Size / std::max(1, si->si_Blocks) : 1);
        const int64_t step = std::max<int64_t>(block, 4096) * (s.RecordRefresh / 16 + 1);
        if (u->ru_Values[k] - si->si_Size >= step) return true;
    }
    return false;
}

// The target sample and its wave project follow what reached the disk (or what was
// written, for memory targets); the unit then has new data for its live takes.
void GrowTarget(AudioInUnit* u, int k) {
    SampleInfo* si = u->ru_SI[k];
    ProjektInfo* wave = u->ru_Wave[k];
    if (!si || !wave || !IsFileTarget(u)) return;
    if (!TakeRefreshDue(u)) {
        u->ru_Flags |= 0x8;
        return;
    }
    const int32_t channels = std::max(1, si->si_Channels);
    const RecordCacheSampleState st = GetRecordCacheSampleState(si);
    // The sample grows only as far as its file holds data (nothing before the record
    // cache's first write): peaks made from a range still waiting in the cache would
    // read nothing and stay empty.
    const int64_t size = st.known ? std::min<int64_t>(st.writtenFrames * channels, u->ru_Values[k]) : 0;
    // The record cache writes the sample's file; the peak levels' own files grow here,
    // so the take's peaks have room to follow.
    if (size > si->si_Size && SetSampleSizeAdd(si, size, 1)) {
        if (si->si_PeakSample) SetSampleSize(si->si_PeakSample, size / 128, 0, 0);
        wave->pi_Length = static_cast<int32_t>(size / channels);
        u->ru_Flags |= 0x4;
    }
    // The peak data follow in steps of 128 entries (64 of min/max pairs): the whole
    // groups of 128 values per channel the sample grew by since the last step get
    // their peaks from what reached the file. A group still being filled waits for
    // the next step, so every entry covers the same values as the peak pass's.
    if (!si->si_PeakSample) return;
    const bool pairs = (si->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
    const int64_t groupValues = 128 * int64_t{si->si_Channels == 2 ? 2 : 1};
    const int64_t groupEntries = (si->si_Channels == 2 ? 2 : 1) * (pairs ? 2 : 1);
    const int64_t entries = si->si_Size / groupValues * groupEntries;
    const int64_t ahead = pairs ? 64 : 128;
    if (entries - u->ru_PeakPos[k] > ahead) {
        const int64_t from = static_cast<int64_t>(u->ru_PeakPos[k]) / groupEntries * groupValues;
        CalcPeaks(si, from, entries / groupEntries * groupValues - from, 0, nullptr);
        u->ru_PeakPos[k] = static_cast<int32_t>(entries);
        u->ru_Flags |= 0x4;
    }
}

// Every recording unit has new data: the live takes of the virtual project grow.
bool AllUnitsHaveNewData() {
    const EngineSettings& s = GetEngineSettings();
    if ((s.Flags3 & 0x10000000u) || (s.Flags & 0x4u)) return false;
    AudioInUnit* units = GetAudioInUnits();
    bool any = false;
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioInUnit& v = units[i];
        if (!v.ru_DeviceHandle || !(v.ru_Record[0] || v.ru_Record[1])) continue;
        if (!(v.ru_Flags & 0x4u)) return false;
        any = true;
    }
    return any;
}

void RefreshWhenAllHavePeaks(AudioInUnit* u) {
    if (!u->ru_Projekt || !AllUnitsHaveNewData()) return;
    if (RecordTakeHooks& h = GetRecordTakeHooks(); h.refreshLiveTakes) h.refreshLiveTakes(u->ru_Projekt);
}

// Whether blocks are converted to the record rate: a factor away from 1 and above 0.5.
bool ConvertsRate(double factor) { return !(factor > 0.99999 && factor < 1.00001) && factor > 0.49999; }

// The block converted to the record rate by linear interpolation (`factor` source
// frames per recorded frame, 16.16 fixed point). Source frames the block could not
// use yet are kept in front of the next block; the interpolation goes on across blocks.
const uint8_t* ConvertRate(AudioInUnit* u, const uint8_t* data, int32_t bytes, double factor, int32_t* outBytes) {
    *outBytes = bytes;
    const int32_t bps = u->ru_BytesPerSample;
    const int32_t channels = std::max(1, u->ru_Channels);
    const int32_t frame = bps * channels;
    const int32_t format = bps == 2 ? 0 : bps == 3 ? 4 : bps == 4 ? 5 : -1;
    if (!ConvertsRate(factor) || format < 0 || channels > 2 || !u->ru_RateInput || !u->ru_RateOutput) {
        u->ru_RateCarry = 0;
        return data;
    }
    const int64_t carried = static_cast<int64_t>(u->ru_RateCarry) * frame;
    if (carried + bytes > u->ru_RateBytes) return data;
    std::memcpy(u->ru_RateInput + carried, data, static_cast<size_t>(bytes));
    const int64_t available = u->ru_RateCarry + bytes / frame;
    const int64_t step = static_cast<int32_t>(factor * 65536.0);
    VarispeedState& st = u->ru_RateState;
    // Every output frame reads the frame after the last one consumed: the total phase
    // stays below the available frames.
    int64_t n = (available * 65536 - 1 - st.vs_Phase) / step;
    // Within the output buffer and the writers' work buffers (floats of every value).
    n = std::clamp<int64_t>(n, 0, std::min<int64_t>(u->ru_RateBytes / frame, u->ru_WorkBytes / (4 * channels)));
    const int32_t consumed = RunVarispeed(&st, format, u->ru_RateOutput, u->ru_RateInput, static_cast<int32_t>(2 * n),
                                          factor, channels);
    u->ru_RateCarry = static_cast<int32_t>(std::max<int64_t>(0, available - consumed));
    std::memmove(u->ru_RateInput, u->ru_RateInput + static_cast<int64_t>(consumed) * frame,
                 static_cast<size_t>(u->ru_RateCarry) * frame);
    *outBytes = static_cast<int32_t>(n * frame);
    return u->ru_RateOutput;
}


// The high-quality converter of each input unit: the stream resampler over interleaved floats,
// with its input, output and packed-output buffers made when the unit opens.
struct HighQualityRate {
    plat::dsp::StreamResampler converter;
    std::vector<float> in, out;
    std::vector<uint8_t> packed;
    double factor = 0.0;
    int32_t channels = 0, quality = 0;
};
std::array<HighQualityRate, kMaxUnits>& HighQuality() {
    static std::array<HighQualityRate, kMaxUnits> units;
    return units;
}
HighQualityRate* HighQualityOf(const AudioInUnit* u) {
    const AudioInUnit* first = GetAudioInUnits();
    if (!u || u < first || u >= first + kMaxUnits) return nullptr;
    return &HighQuality()[static_cast<size_t>(u - first)];
}

// Opens (or, for another factor, reopens) the unit's converter for `factor` source
// frames a recorded frame.
bool ReadyHighQuality(HighQualityRate& q, double factor) {
    if (q.converter.IsOpen() && q.factor == factor) return true;
    q.factor = factor;
    return q.converter.Open(factor, 1.0, q.channels, q.quality);
}

// Converted floats packed for the writers: rounded 16-bit values for integer
// targets, 32-bit values (x 2^31) for float targets. Returns the bytes per value.
int32_t PackConverted(HighQualityRate& q, size_t values, bool toFloat) {
    const int32_t width = toFloat ? 4 : 2;
    q.packed.resize(std::max(q.packed.size(), values * static_cast<size_t>(width)));
    for (size_t i = 0; i < values; ++i) {
        const double v = q.out[i];
        if (toFloat) {
            const int32_t x = static_cast<int32_t>(std::clamp(std::lround(v * 2147483648.0), -2147483647L - 1, 2147483647L));
            std::memcpy(&q.packed[4 * i], &x, 4);
        } else {
            const int16_t x = static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
            std::memcpy(&q.packed[2 * i], &x, 2);
        }
    }
    return width;
}

// Writes converted frames through the writer of the unit's channel mode.
int WriteConverted(AudioInUnit* u, HighQualityRate& q, size_t frames, int write0, int write1) {
    if (frames == 0) return 1;
    const int k = u->ru_Record[0] ? 0 : 1;
    const bool toFloat = RecordTargetIsFloat(u, u->ru_SI[k]);
    const size_t values = frames * static_cast<size_t>(q.channels);
    g_blockBps = PackConverted(q, values, toFloat);
    const int32_t bytes = static_cast<int32_t>(values) * g_blockBps;
    const int r = u->ru_ChannelMode == 1 ? WriteRecordMono(u, q.packed.data(), bytes)
                                         : WriteRecordStereo(u, q.packed.data(), bytes, write0, write1);
    g_blockBps = 0;
    return r;
}

// The block through the high-quality converter; -1 when the converter cannot take
// it (the block converter goes on instead), else the writer's result.
int WriteHighQuality(AudioInUnit* u, const uint8_t* data, int32_t bytes, double factor, int write0, int write1) {
    HighQualityRate* q = HighQualityOf(u);
    if (!q || q->channels <= 0 || q->channels != std::max(1, u->ru_Channels) || !ReadyHighQuality(*q, factor))
        return -1;
    const int32_t bps = std::max(1, u->ru_BytesPerSample);
    const size_t values = static_cast<size_t>(bytes / bps);
    const size_t frames = values / static_cast<size_t>(q->channels);
    if (values > q->in.size() || (2 * frames + 1) * q->channels > q->out.size()) return -1;
    float* in = q->in.data();
    InputToFloat(in, data, static_cast<int32_t>(values), bps);
    const size_t made = q->converter.Process(in, frames, q->out.data(), 2 * frames + 1);
    return WriteConverted(u, *q, made, write0, write1);
}

constexpr const char* kNoSubcodeNotice = "The audio signal contains no CD/DAT marker information !";

// A CD marker (kind 0 track, 1 index) at the position, in position order.
void AddCdMarker(ProjektInfo* pi, int32_t position, const char* name, int kind) {
    if (!pi) return;
    // The lock first: without it no marker is made (one made would join no list).
    ListAccess la(1);
    if (la.Failed()) return;
    MarkerListEntry* m = CreateMarkerListEntry("RECORD", __LINE__);
    if (!m) return;
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = position;
    m->mle_Flags = kind == 0 ? MLE_CDTRACK : MLE_CDINDEX;
    SetMarkerName(m, name);
    EngineList* l = &pi->pi_MarkerLists[0];
    MarkerListEntry* before = TailOf<MarkerListEntry>(l);
    while (before && before->mle_Start >= position) before = PrevOf(before);
    if (before) InsertNode(l, &m->node, &before->node, &pi->pi_MarkerCounts[0]);
    else AddHead(l, &m->node, &pi->pi_MarkerCounts[0]);
}

// The subcode of a block of 32-bit stereo data: track and index changes become CD
// markers in the channels' wave projects (and the virtual project); a run without
// subcode says so once on the status line.
void ReadSubcodeMarkers(AudioInUnit* u, uint8_t* data, int32_t bytes) {
    RecordUnitHooks& h = GetRecordUnitHooks();
    int32_t r[10] = {};
    if (h.decodeSubcode) h.decodeSubcode(data, bytes, r, CdDatFirstBuffer);
    const bool found = r[0] || r[1];
    if (!found && CdDatFirstBuffer) {
        PostRecordStatusText(kNoSubcodeNotice);
        CdDatFirstBuffer = 0;
        return;
    }
    if (!found) return;
    if (LastRecordStatusText() == kNoSubcodeNotice) PostRecordStatusText("");
    CdDatFirstBuffer = 0;
    const double factor = RecordRateFactor > 0.0 ? RecordRateFactor : 1.0;
    const int32_t at = static_cast<int32_t>(r[5] / factor);
    auto place = [&](const char* name, int kind) {
        for (int k = 0; k < 2; ++k)
            if (u->ru_Record[k] && u->ru_Wave[k]) AddCdMarker(u->ru_Wave[k], static_cast<int32_t>(u->ru_Samples[k]) + at, name, kind);
        if (ProjektInfo* vip = u->ru_Projekt) {
            const int32_t pos = static_cast<int32_t>(u->ru_Frames / factor) + u->ru_StartOffset + at;
            if (vip->pi_Length < pos) vip->pi_Length = pos + 100;
            AddCdMarker(vip, pos, name, kind);
        }
    };
    char name[32];
    if (r[2] || (r[3] && r[6] != 0)) {
        if (r[2]) std::snprintf(name, sizeof name, "DAT");
        else std::snprintf(name, sizeof name, "Track%d", r[6]);
        place(name, 0);
    } else if (r[4] && !r[3]) {
        std::snprintf(name, sizeof name, " Index%d", r[7]);
        place(name, 1);
    }
}

}  // namespace

void OpenRecordConverter(AudioInUnit* u) {
    HighQualityRate* q = HighQualityOf(u);
    if (!q) return;
    q->converter.Close();
    q->factor = 0.0;
    q->channels = 0;
    if (!UseRateConverter() || MonitorOpening) return;
    q->channels = std::max(1, u->ru_Channels);
    q->quality = (UseRateConverter() & 0x8u) ? 1024 : 256;
    // A block of device values in, at most twice its frames and one more out.
    const size_t values = static_cast<size_t>(u->ru_BufferBytes / std::max(1, u->ru_BytesPerSample));
    q->in.assign(values, 0.0f);
    q->out.assign(2 * values + 2 * static_cast<size_t>(q->channels), 0.0f);
    q->packed.assign(q->out.size() * 4, 0);
    // The converter itself for the factor the unit opens with (a varispeed change
    // while recording makes it anew).
    const double factor = RecordResampleFactor * RecordRateFactor;
    if (ConvertsRate(factor)) ReadyHighQuality(*q, factor);
}

void FlushRecordConverters() {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        HighQualityRate& q = HighQuality()[static_cast<size_t>(i)];
        if (!q.converter.IsOpen()) continue;
        AudioInUnit* u = &units[i];
        // The frames the filter still holds; then the end of the converter's output.
        if (u->ru_Record[0] || u->ru_Record[1]) {
            for (;;) {
                const size_t made = q.converter.Process(nullptr, 0, q.out.data(), q.out.size() / q.channels);
                if (made == 0 || !WriteConverted(u, q, made, u->ru_Record[0], u->ru_Record[1])) break;
            }
        }
        q.converter.Close();
        q.factor = 0.0;
    }
}

bool RecordTargetIsFloat(const AudioInUnit* u, const SampleInfo* si) {
    return si && si->si_Bits > 16 && !CdDatTo16Bit && u;
}

void SplitStereo16(int16_t* left, int16_t* right, const uint8_t* in, int32_t bytes) {
    const int32_t frames = bytes / 4;
    for (int32_t f = 0; f < frames; ++f) {
        std::memcpy(&left[f], in + 4 * f, 2);
        std::memcpy(&right[f], in + 4 * f + 2, 2);
    }
}

void PeakAverage16(const int16_t* values, int32_t count, int32_t* peak, int32_t* average) {
    int64_t sum = 0;
    int32_t top = 0, groups = 0;
    for (int32_t g = 0; g < count; g += 128, ++groups) {
        int32_t p = 0;
        for (int32_t i = g; i < std::min(count, g + 128); ++i) p = std::max(p, std::min(32767, std::abs(int32_t{values[i]})));
        top = std::max(top, p);
        sum += p;
    }
    if (peak) *peak = top;
    if (average) *average = groups ? static_cast<int32_t>(sum / groups) : 0;
}

void PeakAverageFloat(const float* values, int32_t count, int32_t* peak, int32_t* average) {
    int64_t sum = 0;
    int32_t top = 0, groups = 0;
    for (int32_t g = 0; g < count; g += 128, ++groups) {
        float p = 0.0f;
        for (int32_t i = g; i < std::min(count, g + 128); ++i) p = std::max(p, std::fabs(values[i]));
        const int32_t v = static_cast<int32_t>(std::min(p * 32512.0f, 32767.0f));
        top = std::max(top, v);
        sum += v;
    }
    if (peak) *peak = top;
    if (average) *average = groups ? static_cast<int32_t>(sum / groups) : 0;
}

int WriteRamSample(SampleInfo* si, const void* data, int32_t bytes, int64_t position) {
    if (!si || bytes < 0) return 0;
    const int32_t width = si->si_ElementBytes;
    if (width != 2 && width != 4) return 0;
    const int64_t end = (position + bytes) / width;
    if (end > si->si_Size && !SetSampleSizeAdd(si, end, 1)) return 0;
    VPointer* vp = CreateSamplePointer(si, position / width, VP_WRITE, "RECORD", __LINE__, 1);
    if (!vp) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < bytes / width; ++i) {
        if (width == 2) {
            int16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            WritePointerValue(vp, static_cast<float>(v));
        } else {
            float v;
            std::memcpy(&v, p + 4 * i, 4);
            WritePointerValue(vp, v);
        }
    }
    DeleteVPointer(vp);
    return 1;
}

int WriteRecordData(AudioInUnit* u, const uint8_t* data, int32_t bytes) {
    if (!u || !data) return 0;
    // With playback, the punch points switch the direct monitoring once per block of the run.
    if (u->ru_Primary) UpdatePunchMonitoring(u->ru_Projekt);
    if (Recording && RecordPaused) return 1;  // the block is dropped
    const EngineSettings& s = GetEngineSettings();
    const double speed = GetPlaybackSpeed();
    RecordRateFactor = RecordResampleFactor * ((s.Flags & 0x400000u) && speed != 0.0 ? 1.0 / speed : 1.0);
    // Frames of the block, and which channels the punch logic lets through.
    int32_t frames = bytes / std::max(1, u->ru_BytesPerSample);
    if (u->ru_Format & 0x80u) frames /= 2;
    if (u->ru_ChannelMode == 2) frames /= 2;
    if (ConvertsRate(RecordRateFactor)) frames = static_cast<int32_t>(frames / RecordRateFactor);
    int write[2] = {0, 0};
    if (u->ru_Record[0]) write[0] = PunchBlock(u, data, frames, 0, 1, !u->ru_Record[1]) == 0;
    if (u->ru_Record[1]) write[1] = PunchBlock(u, data, frames, 1, !u->ru_Record[0], 1) == 0;
    if (!write[0] && !write[1]) {
        u->ru_Position += frames;
        return 1;
    }
    if (u->ru_Samples[0] > kRecordSampleLimit || u->ru_Samples[1] > kRecordSampleLimit) {
        WriteCrashLog("Record Abort - 2GB Size", false);
        return 0;
    }
    if (u->ru_DataMode == 5 && CdDatMarkerReader && u->ru_Channels == 2)
        ReadSubcodeMarkers(u, const_cast<uint8_t*>(data), bytes);
    const int k = u->ru_Record[1] ? 1 : 0;
    SampleInfo* written = u->ru_SI[k];
    if (written) written->si_Flags |= 0x8;
    // The block at the record rate: through the high-quality converter when the unit
    // has one, else by linear interpolation.
    int r = -1;
    if (ConvertsRate(RecordRateFactor) && UseRateConverter())
        r = WriteHighQuality(u, data, bytes, RecordRateFactor, write[0], write[1]);
    if (r < 0) {
        int32_t converted = bytes;
        data = ConvertRate(u, data, bytes, RecordRateFactor, &converted);
        bytes = converted;
        r = u->ru_ChannelMode == 1 ? WriteRecordMono(u, data, bytes)
                                   : WriteRecordStereo(u, data, bytes, write[0], write[1]);
    }
    if (written) written->si_Flags &= ~0x8u;
    // The live takes are redrawn once the sample's no-data mark is gone again: drawn
    // with it, a take would be taken for a MIDI object and show no waveform.
    if (r == 1) RefreshWhenAllHavePeaks(u);
    if ((s.Flags3 & 0x80000u) && u->ru_Silence > u->ru_Rate * 30) return 0;
    return r;
}

int WriteRecordMono(AudioInUnit* u, const uint8_t* data, int32_t bytes) {
    if (MissingTarget(u, 0)) return 0;
    SampleInfo* si = u->ru_SI[0];
    const bool toFloat = RecordTargetIsFloat(u, si);
    int32_t n = 0;
    const uint8_t* block = ConvertOne(u, data, bytes, toFloat, &n);
    if (!WriteTarget(u, 0, block, n)) return 0;
    const int32_t width = toFloat ? 4 : 2;
    const int32_t values = n / width;
    u->ru_FilePos[0] += n;
    u->ru_Values[0] += values;
    u->ru_Flags |= 0x8;  // data written without a sample growth
    const int32_t samples = (u->ru_Format & 0x80u) ? values / 2 : values;
    u->ru_Samples[0] += static_cast<uint32_t>(samples);
    u->ru_Position += samples;
    GrowTarget(u, 0);
    UpdateSilence(u, toFloat, block, n, samples);
    return 1;
}

int WriteRecordStereo(AudioInUnit* u, const uint8_t* data, int32_t bytes, int write0, int write1) {
    if (u->ru_Record[0] && MissingTarget(u, 0)) return 0;
    if (!u->ru_Record[0] && u->ru_Record[1] && MissingTarget(u, 1)) return 0;
    SampleInfo* si = u->ru_SI[u->ru_Record[0] ? 0 : 1];
    const bool toFloat = RecordTargetIsFloat(u, si);
    const int32_t bps = BlockBps(u);
    const int32_t frames = bytes / (2 * bps);
    if (!u->ru_Work[0] || !u->ru_Work[1]) return 0;
    // Split into the two work buffers.
    if (toFloat) {
        auto* l = reinterpret_cast<float*>(u->ru_Work[0]);
        auto* r = reinterpret_cast<float*>(u->ru_Work[1]);
        if (bps == 3) SplitInt24ToFloat(l, r, data, bytes);
        else if (bps == 4) SplitInt32ToFloat(l, r, data, bytes);
        else
            for (int32_t f = 0; f < frames; ++f) {
                int16_t a, b;
                std::memcpy(&a, data + 4 * f, 2);
                std::memcpy(&b, data + 4 * f + 2, 2);
                l[f] = static_cast<float>(a) * kScale15;
                r[f] = static_cast<float>(b) * kScale15;
            }
    } else {
        auto* l = reinterpret_cast<int16_t*>(u->ru_Work[0]);
        auto* r = reinterpret_cast<int16_t*>(u->ru_Work[1]);
        if (bps == 2) {
            SplitStereo16(l, r, data, bytes);
        } else {
            for (int32_t f = 0; f < frames; ++f) {
                l[f] = static_cast<int16_t>(data[2 * f * bps + bps - 2] | (data[2 * f * bps + bps - 1] << 8));
                r[f] = static_cast<int16_t>(data[(2 * f + 1) * bps + bps - 2] | (data[(2 * f + 1) * bps + bps - 1] << 8));
            }
        }
    }
    const int32_t width = toFloat ? 4 : 2;
    const int32_t n = frames * width;
    const int want[2] = {write0, write1};
    for (int k = 0; k < 2; ++k) {
        if (!u->ru_Record[k] || !want[k]) continue;
        if (MissingTarget(u, k)) return 0;
        if (!WriteTarget(u, k, u->ru_Work[k], n)) return 0;
        u->ru_FilePos[k] += n;
        u->ru_Values[k] += frames;
        u->ru_Samples[k] += static_cast<uint32_t>(frames);
        u->ru_Flags |= 0x8;
        GrowTarget(u, k);
    }
    u->ru_Position += frames;
    return 1;
}
