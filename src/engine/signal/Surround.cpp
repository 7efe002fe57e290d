// Surround speaker setup and panner state: defaults, speaker-index mapping,
// speaker groups, and the on-demand records of objects and meter blocks.
#include "engine/signal/Surround.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/Kernels.h"
#include "engine/memory/Memory.h"

namespace {
constexpr int kMemPan = 1;     // objects' panner records live with the object's blocks
constexpr int kMemMeters = 8;  // meter blocks live with the track extension parts

// The low byte of a place code is a signed left/right coordinate in hundredths: 0x649C holds 0x9C,
// which is -100 (left), and 0x6464 holds 100 (right).
int32_t Aural(int32_t place) { return static_cast<int8_t>(place & 0xFF); }
// The second byte is the signed front/rear coordinate: 0x9C64 gives -100 (rear). The LFE bit lies
// above both bytes and so does not disturb them.
int32_t Median(int32_t place) { return static_cast<int8_t>((place >> 8) & 0xFF); }

// Entries from count up keep their old values.
void ResetSpeakerOrder(SurroundSetup* s, int32_t count) {
    for (int32_t i = 0; i < count; ++i) s->SpeakerOrder[i] = i;
}
}  // namespace

SurroundSetup* GetSurroundSetup(ProjektInfo* pi) { return ProjektSurround(pi); }

void InitSurroundSetup(SurroundSetup* s) {
    if (!s) return;
    // The zero fill also ends the names: strncpy below stops one byte short of the field and adds
    // no terminator to a name that fills it.
    FastMemZero(s, sizeof *s);
    s->SpeakerCount = 5;
    s->LfeCount = 1;
    s->LfeCutOffFreq = 100;
    s->LfeDamping = -6;
    s->PannerTrack = -1;
    s->SetupFlags = 16;  // the LFE filter is the 4-band equalizer
    static const char* const kNames[6] = {"Left",           "Right",  "Left surround",
                                          "Right surround", "Center", "Low Freq. Effect"};
    static const int32_t kX[6] = {220, 780, 360, 640, 500, 0};
    static const int32_t kY[6] = {222, 222, 443, 443, 222, 0};
    static const int32_t kPlace[6] = {0x649C, 0x6464, 0x9C9C, 0x9C64, 0x6400, 0x1000000};
    static const float kAngle[6] = {-30.0f, 30.0f, -110.0f, 110.0f, 0.0f, 0.0f};
    // From speaker index to channel. The speaker list has the main speakers first and the LFE
    // last, while the channels run left, right, centre, LFE, surrounds: index 4 (Center) maps to
    // channel 2, index 2 (Left surround) to channel 4.
    static const int32_t kOrder[6] = {0, 1, 4, 5, 2, 3};
    for (int i = 0; i < kMaxSurroundSpeakers; ++i) {
        // Entries from 6 up map to themselves, so the whole table stays a permutation.
        s->SpeakerOrder[i] = i < 6 ? kOrder[i] : i;
        s->SpeakerDevice[i] = i;
        if (i >= 6) continue;
        std::strncpy(s->SpeakerName[i], kNames[i], kSurroundNameBytes - 1);
        s->SpeakerX[i] = kX[i];
        s->SpeakerY[i] = kY[i];
        s->SpeakerPlace[i] = kPlace[i];
        s->SpeakerAngle[i] = kAngle[i];
    }
    std::strncpy(s->SetupName, "5_1 ITU", kSurroundNameBytes - 1);
}

namespace {
SpeakerSetupAsker g_SpeakerSetupAsker = nullptr;
}  // namespace

void SetSpeakerSetupAsker(SpeakerSetupAsker asker) { g_SpeakerSetupAsker = asker; }

void InitSurroundSetup(ProjektInfo* pi, int askUser, const SurroundSetup* source) {
    SurroundSetup* s = ProjektSurround(pi);
    if (!s) return;
    FastMemZero(s, sizeof *s);
    // A given setup replaces the default entirely and the user is not asked. It must not be the
    // project's own setup, which the zero fill has just cleared.
    if (source) {
        std::memcpy(s, source, sizeof *s);
        return;
    }
    InitSurroundSetup(s);
    // The user may replace the default in the speaker setup dialog.
    if (askUser > 0 && g_SpeakerSetupAsker) g_SpeakerSetupAsker(pi);
}

int32_t GetSpeakerCount(const SurroundSetup* s) {
    if (!s) return 0;
    // Added in 64 bits so that two huge counts cannot overflow before the clamp. The upper limit
    // keeps loops over the result inside the speaker arrays.
    const int64_t n = static_cast<int64_t>(s->SpeakerCount) + s->LfeCount;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, kMaxSurroundSpeakers));
}

// An index outside the speaker list comes back unchanged; a null setup counts as an empty list. In
// the default setup index 4 gives 2, and index 9 gives 9.
int32_t GetSpeakerChannel(const SurroundSetup* s, int32_t index) {
    if (index >= 0 && index < GetSpeakerCount(s)) return s->SpeakerOrder[index];
    return index;
}

int32_t ExtraChannelKey(const SurroundSetup* s, int32_t trackIndex, int32_t n) {
    // The track index has to fit the low 12 bits of the key.
    if (trackIndex < 0 || trackIndex >= 4096 || n < 1) return -1;
    int32_t ch = GetSpeakerChannel(s, n - 1);
    if (ch < 0 || ch > 14) ch = n - 1;
    if (ch > 14) return -1;
    // The + 1 keeps bits 12 to 15 nonzero, so a key cannot equal a plain track index. In the
    // default setup track 3 with n = 3 reads channel 4 at index 2: 3 + (5 << 12) = 20483.
    return trackIndex + ((ch + 1) << 12);
}

// The reverse of GetSpeakerChannel. If a channel within the count is not in the order, the order
// is no permutation, so this lookup rewrites it to the identity, under which channel and index
// agree.
int32_t FindSpeakerIndex(SurroundSetup* s, int32_t channel) {
    const int32_t count = GetSpeakerCount(s);
    if (channel < 0 || channel >= count) return channel;
    for (int32_t i = 0; i < count; ++i)
        if (s->SpeakerOrder[i] == channel) return i;
    ResetSpeakerOrder(s, count);
    return channel;
}

bool ValidateSpeakerOrder(SurroundSetup* s) {
    if (!s) return false;
    const int32_t count = GetSpeakerCount(s);
    int32_t seen[kMaxSurroundSpeakers] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = s->SpeakerOrder[i];
        if (c >= 0 && c < kMaxSurroundSpeakers) ++seen[c];
    }
    // A valid order names each channel below count exactly once. An entry out of range shows up as
    // a missing channel: with three speakers, 0, 1, 1 has channel 1 twice and is reset. False
    // tells the caller that the order was changed.
    for (int32_t c = 0; c < count; ++c) {
        if (seen[c] != 1) {
            ResetSpeakerOrder(s, count);
            return false;
        }
    }
    return true;
}

int32_t FindLfeSpeaker(const SurroundSetup* s) {
    const int32_t count = GetSpeakerCount(s);
    for (int32_t i = 0; i < count; ++i)
        if (TestSpeakerGroup(s->SpeakerPlace[i], kSpeakerLfe)) return i;
    return -1;
}

// The selectors are codes to compare whole, not masks to combine. A place with both coordinates 0,
// such as the default LFE's, passes the middle and the side test as well as the LFE test.
bool TestSpeakerGroup(int32_t place, int32_t selector) {
    switch (selector) {
        case kSpeakerRight: return Aural(place) > 0;
        case kSpeakerLeft: return Aural(place) < 0;
        case kSpeakerMiddle: return Aural(place) == 0;
        case kSpeakerRear: return Median(place) < 0;
        case kSpeakerFront: return Median(place) > 0;
        case kSpeakerSide: return Median(place) == 0;
        case kSpeakerLfe: return (place & 0x1000000) != 0;
        default: return false;
    }
}

// The selector picks just the axis, not the side: right, left and middle return the same signed
// value, so 0x649C gives -1 for each of them.
float GetSpeakerPlaceCoord(int32_t place, int32_t selector) {
    const float unit = 0.01f;
    switch (selector) {
        case kSpeakerRight:
        case kSpeakerLeft:
        case kSpeakerMiddle: return static_cast<float>(Aural(place)) * unit;
        case kSpeakerRear:
        case kSpeakerFront:
        case kSpeakerSide: return static_cast<float>(Median(place)) * unit;
        default: return 0.0f;
    }
}

void InitSurroundPanInfo(SurroundPanInfo* sp) {
    if (!sp) return;
    // This drops the Meters pointer without freeing the block, so a panner that has meters needs
    // FreeSurroundPanMeters first.
    FastMemZero(sp, sizeof *sp);
    sp->Zoom = 2;
    static const int32_t kX[kSurroundPoints] = {500, 400, 600, 300, 700};
    for (int i = 0; i < kSurroundPoints; ++i) {
        // All three position sets start equal, so switching between the set and the automated
        // position does not move a fresh source.
        sp->PosX[i] = sp->AutoPosX[i] = sp->SavedPosX[i] = kX[i];
        sp->PosY[i] = sp->AutoPosY[i] = sp->SavedPosY[i] = 220;
    }
    sp->FadeOffset = 1.0f;
    // With FadeLenght 40 this gives a curve exponent of 0.73 and a sound field radius of about
    // 276.
    sp->FadeCurvePara = 68.0f;
    sp->FadeLenght = 40;
    sp->Reserved = 1;
    sp->ShowFlags = 1;
    sp->ShowNames = 1;
    sp->ShowSoundField = 1;
    for (float& t : sp->TrackOffset) t = 1.0f;
    static const float kBands[4][4] = {
        {-20.0f, 10.0f, 0.1f, 0.0f}, {-20.0f, 7000.0f, 3.0f, 0.0f}, {-20.0f, 10000.0f, 0.3f, 0.0f}, {-20.0f, 14000.0f, 0.3f, 0.0f}};
    static const float kCoefficients[4][6] = {
        {0.550017f, -0.999999f, 0.971907f, -1.9719f, 0.909091f, 0.0909091f},
        {0.55f, -0.542547f, 0.514332f, -0.821596f, 0.909091f, 0.0909091f},
        {0.55f, -0.14552f, 0.000074973f, -0.145531f, 0.909091f, 0.0909091f},
        {0.55f, 0.411286f, 0.00000167829f, 0.411286f, 0.909091f, 0.0909091f}};
    for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 4; ++k) sp->EqBand[b][k] = kBands[b][k];
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 6; ++k) sp->EqStage[b][s][k] = kCoefficients[b][k];
    }
    sp->PairOffset[0] = 200.0f;
    // At 1 the centre speaker keeps its whole signal; ComputeSurroundGains spreads it to the sides
    // below that.
    sp->CenterLevel = 1.0f;
    sp->PanLawLevel = 3.0f;
}

bool HasStereoPanSettings(const SampleInfo* t) {
    if (!t) return false;
    const MixChannel& c = t->si_MixChannel;
    return c.mc_ChannelMode != 0 || c.mc_PanCentreAttenuation != 0 || std::fabs(c.mc_Width) > 0.0001f;
}

// Bit 2 of PanFlags is a copy of the track's flag, and ComputeSurroundGains picks the position by
// it, so fetch the panner here after the track flag changes. The panner is part of the track and
// is not freed on its own.
SurroundPanInfo* GetTrackSurroundPan(SampleInfo* track) {
    if (!track) return nullptr;
    SurroundPanInfo* sp = &track->si_MixChannel.mc_SurroundPan;
    if (track->si_TrackFlags & kTrackSurroundAutomation) sp->PanFlags |= 2;
    else sp->PanFlags &= ~2;
    return sp;
}

// Null means that the object has no panner yet, or that the allocation failed. The new record is
// attached after it has been initialised.
SurroundPanInfo* GetObjectSurroundPan(PlayListEntry* object, int create) {
    if (!object) return nullptr;
    if (!object->ple_SurroundPan && create) {
        auto* sp = AllocRecord<SurroundPanInfo>(kMemPan);
        if (!sp) return nullptr;
        InitSurroundPanInfo(sp);
        object->ple_SurroundPan = sp;
    }
    return object->ple_SurroundPan;
}

void FreeTrackSurroundPanMeters(SampleInfo* track) {
    if (track) FreeSurroundPanMeters(&track->si_MixChannel.mc_SurroundPan);
}

SurroundPanMeters* GetSurroundPanMeters(SurroundPanInfo* sp, int create) {
    if (!sp) return nullptr;
    if (!sp->Meters && create) {
        auto* m = AllocRecord<SurroundPanMeters>(kMemMeters);
        if (!m) return nullptr;
        FastMemZero(m, sizeof *m);
        for (int i = 0; i < kMaxSurroundSpeakers; ++i)
            for (int k = 0; k < 2; ++k) m->LastGain[i][k] = m->SpareGain[i][k] = -131072.0f;
        // The positions are copied at creation only; later calls return the existing block as it
        // is. They give the played-position branch of ComputeSurroundGains a valid point before
        // anything else has written one.
        for (int i = 0; i < kSurroundPoints; ++i) {
            m->PosX[i] = sp->PosX[i];
            m->PosY[i] = sp->PosY[i];
        }
        sp->Meters = m;
    }
    return sp->Meters;
}

void FreeSurroundPanMeters(SurroundPanInfo* sp) {
    if (!sp || !sp->Meters) return;
    // The memory type has to be the one the block was allocated with. Clearing the pointer
    // afterwards makes a second call harmless and lets GetSurroundPanMeters create a new block.
    FreeRecord(sp->Meters, kMemMeters);
    sp->Meters = nullptr;
}

const char* PannerModeLetter(const SurroundPanInfo* sp) {
    if (!sp) return "";
    switch (sp->PannerMode) {
        case 1: return "P";
        case 2: return "A";
        case 3: return "X";
        default: return "";
    }
}
