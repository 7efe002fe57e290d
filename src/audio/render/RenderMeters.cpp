// Render metering and the peak-position list.
#include "audio/render/RenderMeters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/kernels/MixKernels.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"

// Measures rendered audio blocks for the level meters. MeterRenderedBlock cuts a block into
// pieces, takes the peaks and, on request, the energies of each, and queues them through
// AddPeakPosition as timed entries in a list held by GI. MeterMasterBlock does this for an output
// unit's mix and also keeps peaks per buffer slot, the unit's silence flag and the loudest level
// so far. Measuring only raises slot peaks, so ClearMasterSlot has to run before a slot is
// measured afresh.
int32_t MasterOverload[2] = {0, 0};
double MasterMaxDb[2] = {-1000.0, -1000.0};
int32_t MasterMaxPosition[2] = {0, 0};
int32_t MeterEnergyMode = 0;

namespace {

MasterSlotMeters g_masterSlots[kMaxUnitBuffers];

// Entry layout: position (words 0-1), channel id, peak left, peak right,
// energy left (words 5-6), energy right (words 7-8), piece length.
enum { kPosition = 0, kChannel = 2, kLeft = 3, kRight = 4, kEnergyLeft = 5, kEnergyRight = 7, kLength = 9 };

// The value spans two words and can start at an odd one, so it is copied bytewise rather than read
// through a double pointer, which could break alignment and aliasing rules.
double ReadDouble(const PeakPositionListEntry* e, int word) {
    double v;
    std::memcpy(&v, &e->pp_Words[word], sizeof v);
    return v;
}
void WriteDouble(PeakPositionListEntry* e, int word, double v) { std::memcpy(&e->pp_Words[word], &v, sizeof v); }

// Peaks of stereo frames of the engine format on the 16-bit scale.
void StereoPeaks(const void* buffer, int32_t first, int32_t frames, int32_t* left, int32_t* right) {
    if (EngineSampleFormat.load() == kEngineFormat16) {
        const int16_t* p = static_cast<const int16_t*>(buffer) + 2 * static_cast<size_t>(first);
        int32_t l = 0, r = 0;
        for (int32_t i = 0; i < frames; ++i) {
            // Widened before the absolute value, so -32768 gives 32768 instead of overflowing 16
            // bits.
            l = std::max(l, std::abs(static_cast<int32_t>(p[2 * i])));
            r = std::max(r, std::abs(static_cast<int32_t>(p[2 * i + 1])));
        }
        *left = l;
        *right = r;
    } else {
        const float* p = static_cast<const float*>(buffer) + 2 * static_cast<size_t>(first);
        float l = 0, r = 0;
        for (int32_t i = 0; i < frames; ++i) {
            // With the running maximum as first argument a NaN sample compares false and is
            // skipped.
            l = std::max(l, std::fabs(p[2 * i]));
            r = std::max(r, std::fabs(p[2 * i + 1]));
        }
        *left = static_cast<int32_t>(std::min(l * 32768.0f, 2.0e9f));
        *right = static_cast<int32_t>(std::min(r * 32768.0f, 2.0e9f));
    }
}

int32_t MonoFloatPeak(const float* p, int32_t frames) {
    float m = 0;
    for (int32_t i = 0; i < frames; ++i) m = std::max(m, std::fabs(p[i]));
    return static_cast<int32_t>(std::min(m * 32768.0f, 2.0e9f));
}

// Without the window hook only the track's own te_Meters can ask for metering, whereas
// ProjectMetersShown answers yes when its hook is absent.
bool TrackMeterWanted(ProjektInfo* pi, SampleInfo* track) {
    if (track->si_TrackExt && track->si_TrackExt->te_Meters) return true;
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.meterWindowExists && h.meterWindowExists(pi);
}

bool ProjectMetersShown(ProjektInfo* pi) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return !h.projectDisplayFlags || (h.projectDisplayFlags(pi) & DISPLAY_METERS);
}

// A null buffer counts as silent.
bool BlockSilent(const void* buffer, int32_t frames) { return !buffer || IsBlockSilent(buffer, 2, 0, frames, 0); }

}  // namespace

MasterSlotMeters* GetMasterSlotMeters() { return g_masterSlots; }

void ClearMasterSlot(int32_t slot) {
    if (slot >= 0 && slot < kMaxUnitBuffers) g_masterSlots[slot] = MasterSlotMeters{};
}

// The start value of -1000 dB lies below anything PeakToDb returns for a peak of 0 or more, so the
// next measured block replaces it even when it is silent.
void ResetMasterMaximum() {
    MasterMaxDb[0] = MasterMaxDb[1] = -1000.0;
    MasterMaxPosition[0] = MasterMaxPosition[1] = 0;
}

int64_t PeakEntryPosition(const PeakPositionListEntry* e) {
    int64_t v;
    std::memcpy(&v, &e->pp_Words[kPosition], sizeof v);
    return v;
}
int32_t PeakEntryChannel(const PeakPositionListEntry* e) { return e->pp_Words[kChannel]; }
int32_t PeakEntryLeft(const PeakPositionListEntry* e) { return e->pp_Words[kLeft]; }
int32_t PeakEntryRight(const PeakPositionListEntry* e) { return e->pp_Words[kRight]; }
double PeakEntryEnergyLeft(const PeakPositionListEntry* e) { return ReadDouble(e, kEnergyLeft); }
double PeakEntryEnergyRight(const PeakPositionListEntry* e) { return ReadDouble(e, kEnergyRight); }
int32_t PeakEntryLength(const PeakPositionListEntry* e) { return e->pp_Words[kLength]; }

// Dividing by 32768 here and multiplying by it in SumSquaresFloat puts both formats on one scale:
// a sample of 16384 adds 8192, and so does its float equal 0.5. Null data yields zero sums.
void SumSquaresShort(const int16_t* data, int32_t frames, double* left, double* right) {
    double l = 0, r = 0;
    for (int32_t i = 0; data && i < frames; ++i) {
        l += static_cast<double>(data[2 * i]) * data[2 * i];
        r += static_cast<double>(data[2 * i + 1]) * data[2 * i + 1];
    }
    if (left) *left = l / 32768.0;
    if (right) *right = r / 32768.0;
}

void SumSquaresFloat(const float* data, int32_t frames, double* left, double* right) {
    double l = 0, r = 0;
    for (int32_t i = 0; data && i < frames; ++i) {
        l += static_cast<double>(data[2 * i]) * data[2 * i];
        r += static_cast<double>(data[2 * i + 1]) * data[2 * i + 1];
    }
    if (left) *left = l * 32768.0;
    if (right) *right = r * 32768.0;
}

// Gives pieces of about 100 frames for small blocks and sixteenths for large ones: 250 frames give
// 125, 1600 give 100, 4096 give 256. A remainder becomes a shorter last piece. The result is at
// least 1, which keeps the caller's loop advancing.
int32_t MeterPieceLength(int32_t frames) {
    if (frames < 100) return std::max(frames, 1);
    if (frames <= 1599) return frames / (frames / 100);
    return frames / 16;
}

// The added 0.1 keeps the logarithm finite at silence: peak 0 gives about -110.3 dB, and 32767
// gives about 0 dB.
double PeakToDb(int32_t peak) { return 20.0 * std::log10((peak + 0.1) * (1.0 / 32767.0)); }

// Appends one entry under the list lock. Returns null when GI is missing, the lock fails or no
// entry can be made.
PeakPositionListEntry* AddPeakPosition(AudioOutUnit*, int64_t position, int32_t peakLeft, int32_t peakRight,
                                       int32_t channelId, double energyLeft, double energyRight, int32_t pieceLength) {
    if (!GI) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    // Entries join at the tail, so the head removed here is the oldest. One goes for each one
    // added, which stops the list from growing further when nobody empties it.
    if (GI->gi_MeterCount > kMaxPeakPositions) {
        if (EngineNode* n = RemHead(&GI->gi_MeterList, &GI->gi_MeterCount))
            FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
    }
    PeakPositionListEntry* e = CreatePeakPositionListEntry("RENDER", __LINE__);
    if (!e) return nullptr;
    std::memcpy(&e->pp_Words[kPosition], &position, sizeof position);
    e->pp_Words[kChannel] = channelId;
    e->pp_Words[kLeft] = peakLeft;
    e->pp_Words[kRight] = peakRight;
    WriteDouble(e, kEnergyLeft, energyLeft);
    WriteDouble(e, kEnergyRight, energyRight);
    e->pp_Words[kLength] = pieceLength;
    AddTail(&GI->gi_MeterList, &e->node, &GI->gi_MeterCount);
    return e;
}

int32_t MeterRenderedBlock(AudioOutUnit* u, const void* buffer, int32_t firstFrame, int32_t frames, int32_t* peakLeft,
                           int32_t* peakRight, int32_t channelId, int32_t positionOffset, SampleInfo* track,
                           int32_t energy) {
    if (BounceMode || !u || !buffer || frames <= 0) return 0;
    // Ids from 4096 up carry a single float channel, whatever the engine format. Lower ids,
    // including the negative ones of the outputs, carry stereo frames.
    const bool stereo = channelId < 1 || channelId < 4096;
    ProjektInfo* pi = u->pu_Project;
    if (stereo && track && pi && pi->pi_Kind == 2 && !TrackMeterWanted(pi, track)) return 0;
    const bool energies = energy && MeterEnergyMode;
    const bool format16 = EngineSampleFormat.load() == kEngineFormat16;
    const int32_t piece = MeterPieceLength(frames);
    const double speed = GetUnitPlaybackSpeed(u);
    const int64_t base = u->pu_FramesRendered - positionOffset;
    // Kept as a fraction across the pieces, so that rounding at uneven speeds does not add up.
    double advance = 0;
    // Starting at -1 lets the first piece win even in silence. The strict comparison below then
    // keeps the earliest of equally loud pieces.
    int32_t best = -1, bestOffset = 0;
    for (int32_t at = 0; at < frames; at += piece) {
        const int32_t n = std::min(piece, frames - at);
        int32_t l, r;
        if (stereo) {
            StereoPeaks(buffer, firstFrame + at, n, &l, &r);
        } else {
            l = r = MonoFloatPeak(static_cast<const float*>(buffer) + firstFrame + at, n);
        }
        if (peakLeft && l > *peakLeft) *peakLeft = l;
        if (peakRight && r > *peakRight) *peakRight = r;
        if (std::max(l, r) > best) {
            best = std::max(l, r);
            bestOffset = at;
        }
        double el = 0, er = 0;
        if (energies && stereo) {
            if (format16) SumSquaresShort(static_cast<const int16_t*>(buffer) + 2 * (firstFrame + at), n, &el, &er);
            else SumSquaresFloat(static_cast<const float*>(buffer) + 2 * (firstFrame + at), n, &el, &er);
        }
        // At speed 0 there is no position to advance, and the division must not run; the caller's
        // peaks are still raised. The advance comes before the entry, so each entry carries the
        // end of its piece: at speed 2, pieces of 256 frames land at base + 128, base + 256 and so
        // on.
        if (speed != 0) {
            advance += n / speed;
            AddPeakPosition(u, base + static_cast<int64_t>(advance), l, r, channelId, el, er, n);
        }
    }
    return bestOffset;
}

// Meters one block of an output unit. The overload flags are taken and cleared on each call that
// passes the first check, so a mark counts for one block only.
void MeterMasterBlock(AudioOutUnit* u, RenderPlayState* ps, void* buffer, void* second, int32_t frames, int32_t slot) {
    if (OfflineProcessing || !u || !ps || !ps->rps_Project || !buffer) return;
    ProjektInfo* pi = ps->rps_Project;
    const int32_t output = u->pu_OutputPosition;
    const int32_t masterOutput = MasterBusOf(pi).bus_Output;
    const bool playsMaster = pi->pi_OutputMode == 1 || masterOutput < 0 || masterOutput == output;
    const bool feedsVisual = u->pu_DeviceNumber != -1 && u->pu_Primary;
    const bool hasChannel = playsMaster || feedsVisual;
    // Maps outputs 0, 1, 2 to -1, -2, -3, which keeps them apart from positive channel ids and
    // makes MeterRenderedBlock read stereo.
    const int32_t channelId = -1 - output;
    if (!BlockSilent(buffer, frames) || (second && !BlockSilent(second, frames))) u->pu_Silent = 0;
    if (BlockSilent(buffer, frames)) u->pu_Silent = 1;
    const bool overL = MasterOverload[0] != 0, overR = MasterOverload[1] != 0;
    MasterOverload[0] = MasterOverload[1] = 0;
    const bool withSlot = slot >= 0 && slot < kMaxUnitBuffers;
    MasterSlotMeters* m = withSlot ? &g_masterSlots[slot] : nullptr;
    // With both sides overloaded the peaks are already decided, so the samples are not measured.
    if (overL && overR) {
        if (m) m->ms_PeakLeft = m->ms_PeakRight = kPeakOverload;
        if (m && hasChannel && ProjectMetersShown(pi))
            AddPeakPosition(u, u->pu_FramesRendered, kPeakOverload, kPeakOverload, channelId, 0, 0, frames);
        return;
    }
    if (!m) return;
    int32_t offset = 0;
    if (hasChannel) {
        if (overL || overR)
            AddPeakPosition(u, u->pu_FramesRendered, overL ? kPeakOverload : 0, overR ? kPeakOverload : 0, channelId,
                            0, 0, frames);
        // With surround on this buffer is not measured, and the offset stays 0.
        if (SurroundOf(pi).SurroundOn == 0)
            offset = MeterRenderedBlock(u, buffer, 0, frames, &m->ms_PeakLeft, &m->ms_PeakRight, channelId, 0,
                                        nullptr, 1);
    }
    // Set after measuring, so that the mark is what remains in the slot and what the maximum below
    // sees.
    if (overL) m->ms_PeakLeft = kPeakOverload;
    if (overR) m->ms_PeakRight = kPeakOverload;
    const int32_t peaks[2] = {m->ms_PeakLeft, m->ms_PeakRight};
    for (int side = 0; side < 2; ++side) {
        const double db = PeakToDb(peaks[side]);
        // Only a strictly louder level moves the maximum, so its position stays at the first
        // occurrence, to the accuracy of the loudest piece's start.
        if (db > MasterMaxDb[side]) {
            MasterMaxDb[side] = db;
            MasterMaxPosition[side] = u->pu_RenderPosition + offset;
        }
    }
}
