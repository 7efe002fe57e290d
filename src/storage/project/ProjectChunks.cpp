// Helpers shared by the project chunk readers and writers: stored forms of the
// dynamics block, the delay record and the surround panner, reading with damage
// marking, other subsystems' chunks, track channels and send lists, messages.
#include "storage/project/ProjectChunks.h"
#include "storage/project/SendLists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Unattended.h"
#include "platform/os/files/Text.h"

// Converts mixer and project records between memory and their fixed file layouts, and holds the
// checks and lookups that loading and saving share. Each Put function has a Get twin that must use
// the same byte offsets; older or shorter records are handled by filling a record with defaults
// before the chunk is read over it. Read failures are gathered in the ProjectLoad, write failures
// in the ProjectWriter, so callers further up can still see them. Functions that walk or change
// shared lists take the list lock, and optional hooks let other subsystems take part.
std::string ChunkIdText(uint32_t id) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // The first character sits in the lowest byte: 0x46464952 gives R, I, F, F.
        const char c = static_cast<char>(id >> (8 * i));
        // Unprintable bytes become question marks, so a damaged id still yields four characters
        // fit for a message.
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// ---------------------------------------------------------------------------
// DynamicsBlock: 116 bytes in memory, 120 in the file.

void PutDynamicsBlock(ChunkRecord& r, size_t o, const DynamicsBlock& d) {
    // The order of these arrays is the file format: five floats from byte 0, and the sixteen below
    // from byte 32 to 95. GetDynamicsBlock lists the same fields in the same order.
    const float f[] = {d.attack, d.release, d.threshold, d.ratio, d.gateThreshold};
    for (int i = 0; i < 5; ++i) r.PutF32(o + 4 * i, f[i]);
    r.PutI32(o + 20, d.distortionAmount);
    r.PutI32(o + 24, d.distortionLevel);
    r.PutI32(o + 28, d.mode);
    const float g[] = {d.attackSamples, d.releaseSamples, d.thresholdLevel, d.gateLevel, d.lowGain, d.kneeOutput,
                       d.knee,          d.slope,          d.offset,         d.peak,      d.previousPeak, d.spareState,
                       d.level,         d.makeup,         d.gain,           d.gainStep};
    for (int i = 0; i < 16; ++i) r.PutF32(o + 32 + 4 * i, g[i]);
    r.PutI32(o + 96, d.interval);
    r.PutI32(o + 100, d.countdown);
    // This word is not read back; the shaping table is a run-time pointer and has no stored form.
    r.PutI32(o + 104, 0);
    r.PutF32(o + 108, d.outputGain);
    r.PutI32(o + 112, d.flags);
    // The output gain is stored at 108 and again at 116, so a reader using either DynamicsWord
    // finds the same value.
    r.PutF32(o + 116, d.outputGain);
}

void GetDynamicsBlock(const ChunkRecord& r, size_t o, DynamicsBlock* d, DynamicsWord word) {
    d->attack = r.GetF32(o);
    d->release = r.GetF32(o + 4);
    d->threshold = r.GetF32(o + 8);
    d->ratio = r.GetF32(o + 12);
    d->gateThreshold = r.GetF32(o + 16);
    d->distortionAmount = r.GetI32(o + 20);
    d->distortionLevel = r.GetI32(o + 24);
    d->mode = r.GetI32(o + 28);
    // Mode 6 is taken over as mode 4, so a block read and saved again holds 4.
    if (d->mode == 6) d->mode = 4;
    float* g[] = {&d->attackSamples, &d->releaseSamples, &d->thresholdLevel, &d->gateLevel, &d->lowGain,
                  &d->kneeOutput,    &d->knee,           &d->slope,          &d->offset,    &d->peak,
                  &d->previousPeak,  &d->spareState,     &d->level,          &d->makeup,    &d->gain,
                  &d->gainStep};
    for (int i = 0; i < 16; ++i) *g[i] = r.GetF32(o + 32 + 4 * i);
    d->interval = r.GetI32(o + 96);
    d->countdown = r.GetI32(o + 100);
    // The table is left for others to build; a pointer from before must not survive the read.
    d->shapingTable = nullptr;
    d->outputGain = r.GetF32(o + (word == DynamicsWord::At108 ? 108 : 116));
    // Only the bits 0x40 and 0x04 are accepted: stored flags of 0x47 become 0x44.
    d->flags = r.GetI32(o + 112) & 0x44;
}

bool IsDynamicsActive(const DynamicsBlock& d) {
    // Judged by the values alone; the mode plays no part. A ratio of 1, a gate threshold of -100
    // or lower and an output gain within 0.0001 of zero together mean inactive.
    return d.ratio != 1.0f || d.gateThreshold > -100.0f || std::fabs(d.outputGain) > 0.0001f;
}

// ---------------------------------------------------------------------------
// Delay record: 40 bytes in memory, 44 in the file.

void PutDelayRecord(ChunkRecord& r, size_t o, const DelayRecord& d) {
    // The delay is stored twice, here as a whole number and at 28 as the exact float, which
    // GetDelayRecord prefers.
    r.PutI32(o, SaturatedInt(d.dr_Delay));
    r.PutI32(o + 4, d.dr_Word1);
    r.PutI32(o + 8, d.dr_Word2);
    r.PutI32(o + 12, d.dr_Mode);
    r.PutI32(o + 16, d.dr_Word4);
    r.PutI32(o + 20, d.dr_Word5);
    r.PutI32(o + 24, 0);
    r.PutF32(o + 28, d.dr_Delay);
    r.PutI32(o + 32, d.dr_Level1);
    r.PutI32(o + 36, d.dr_Level2);
    r.PutI32(o + 40, d.dr_Option);
}

void DelayRecordDefaults(ChunkRecord& r, size_t o) {
    // -1 means "no level stored". When a shorter chunk does not overwrite it, DeriveDelayLevels
    // works the levels out from the older fields.
    r.PutI32(o + 32, -1);
    r.PutI32(o + 36, -1);
}

void DeriveDelayLevels(DelayRecord* d) {
    // A level of 0 or more came from the file, and then nothing is derived.
    if (d->dr_Level1 >= 0) return;
    // Here the second word is a balance between both levels: 10000 gives 10000 and 32767 - 10000 =
    // 22767.
    if (d->dr_Mode == 4) {
        d->dr_Level1 = d->dr_Word2;
        d->dr_Level2 = 32767 - d->dr_Word2;
        d->dr_Option = 8;
    } else if (d->dr_Mode == 3) {
        // Mode 3 is turned into mode 0 with fixed levels. It must not also run through the mode 0
        // case below, which would take the first level from the second word.
        d->dr_Mode = 0;
        d->dr_Level1 = 32767;
        d->dr_Level2 = 0;
        d->dr_Option = 0;
    } else {
        d->dr_Level1 = 32767;
        d->dr_Level2 = 32767;
        d->dr_Option = 0;
        // In mode 0 the second word held the level, so it moves to the first level and is itself
        // set to full scale.
        if (d->dr_Mode == 0) {
            d->dr_Level1 = d->dr_Word2;
            d->dr_Word2 = 32767;
        } else if (d->dr_Mode == 1 && d->dr_Word2 == 0) {
            // 9830 is 30 percent of the full scale 32767.
            d->dr_Word2 = 9830;
            d->dr_Level1 = 0;
        }
    }
}

void GetDelayRecord(const ChunkRecord& r, size_t o, DelayRecord* d) {
    *d = DelayRecord{};
    // A float of zero means either no delay or a record without this word; the whole number at the
    // start is right in both cases.
    const float exact = r.GetF32(o + 28);
    d->dr_Delay = exact != 0.0f ? exact : static_cast<float>(r.GetI32(o));
    d->dr_Word1 = r.GetI32(o + 4);
    d->dr_Word2 = r.GetI32(o + 8);
    d->dr_Mode = r.GetI32(o + 12);
    d->dr_Word4 = r.GetI32(o + 16);
    d->dr_Word5 = r.GetI32(o + 20);
    d->dr_Level1 = r.GetI32(o + 32);
    d->dr_Level2 = r.GetI32(o + 36);
    d->dr_Option = r.GetI32(o + 40);
    DeriveDelayLevels(d);
}

// ---------------------------------------------------------------------------
// Surround panner: the file keeps 159 words of the panner record, field by field.

namespace {
// The 4-byte field of the panner record that file word i carries.
void* PanSlot(SurroundPanInfo* sp, int i) {
    // Callers keep i within 0 to 158; there is no check for it here.
    if (i < 5) return &sp->PosX[i];
    if (i < 10) return &sp->PosY[i - 5];
    // The position in this array is the file word minus 10, so reordering it changes the file
    // format.
    void* const kRun[14] = {&sp->FadeOffset,   &sp->FadeCurvePara,  &sp->FadeLenght, &sp->AutoLengthMode,
                            &sp->SigmaConstLevel, &sp->SigmaKonstFlag, &sp->LfeVolume, &sp->LfeOn,
                            &sp->TrackFlags,   &sp->Reserved,       &sp->PanFlags,   &sp->ShowFlags,
                            &sp->ShowNames,    &sp->ShowSoundField};
    if (i < 24) return kRun[i - 10];
    if (i < 56) return &sp->TrackOffset[i - 24];
    if (i == 56) return &sp->Zoom;
    if (i == 57) return &sp->SourceMode;
    if (i == 58) return &sp->PannerMode;
    if (i < 61) return &sp->PairOffset[i - 59];
    if (i == 61) return &sp->CenterLevel;
    if (i < 94) return &sp->ChannelFlags[i - 62];
    if (i == 94) return &sp->PanLawLevel;
    // Words 95 to 158 are 32 pairs: word 95 is [0][0], 96 is [0][1] and 158 is [31][1].
    return &sp->MatrixVol[(i - 95) / 2][(i - 95) % 2];
}
// 159 words of 4 bytes make the 636 of kSurroundPanFileBytes; the two must change together.
constexpr int kPanFileWords = 159;

// Reader defaults of the file words; F() marks a float.
struct PanDefault {
    int file;
    // Whole numbers are kept here as floats too, which is exact for values this small.
    float value;
    bool isFloat;
};
// Words 24 to 55 get their default in SurroundPanDefaults. Words 62 to 93 and 95 to 158 have none
// and keep what the record already holds.
const PanDefault kPanDefaults[] = {
    {0, 500, false},  {1, 400, false},  {2, 600, false}, {3, 300, false},  {4, 700, false},  {5, 220, false},
    {6, 220, false},  {7, 220, false},  {8, 220, false}, {9, 220, false},  {10, 1.0f, true}, {11, 68.0f, true},
    {12, 40, false},  {13, 0, false},   {14, 4.5f, true}, {15, 0, false},  {16, 1.0f, true}, {17, 1, false},
    {18, 0, false},   {19, 1, false},   {20, 0, false},  {21, 1, false},   {22, 0, false},   {23, 1, false},
    {56, 2, false},   {57, 5, false},   {58, 0, false},  {59, 200.0f, true}, {60, 0, false}, {61, 1.0f, true},
    {94, 3.0f, true},
};
}  // namespace

void PutSurroundPan(ChunkRecord& r, const SurroundPanInfo& sp) {
    // PanSlot hands out writable pointers, hence the cast; the panner is only read here.
    SurroundPanInfo& record = const_cast<SurroundPanInfo&>(sp);
    for (int i = 0; i < kPanFileWords; ++i) {
        uint32_t bits;
        // Copying the raw bits serves float and integer fields alike, with no conversion.
        std::memcpy(&bits, PanSlot(&record, i), 4);
        r.PutU32(4 * i, bits);
    }
}

void SurroundPanDefaults(ChunkRecord& r) {
    for (const PanDefault& d : kPanDefaults) {
        if (d.isFloat)
            r.PutF32(4 * d.file, d.value);
        else
            r.PutI32(4 * d.file, static_cast<int32_t>(d.value));
    }
    // These are the 32 TrackOffset words.
    for (int i = 24; i < 56; ++i) r.PutF32(4 * i, 1.0f);
}

void GetSurroundPan(const ChunkRecord& r, SurroundPanInfo* sp) {
    for (int i = 0; i < kPanFileWords; ++i) {
        const uint32_t bits = r.GetU32(4 * i);
        std::memcpy(PanSlot(sp, i), &bits, 4);
    }
}

void SetSurroundPanReaderDefaults(SurroundPanInfo* sp) {
    if (!sp) return;
    // Going through a record applies the same defaults and word mapping as reading a real chunk.
    // Fields that PanSlot does not reach are untouched.
    ChunkRecord r(kSurroundPanFileBytes);
    SurroundPanDefaults(r);
    GetSurroundPan(r, sp);
}

bool IsEqBandActive(const EqBandWords& b) {
    // The first word holds the bits of a float. A band of type word 4 or 5 counts as active even
    // when that float is zero.
    return BitsFloat(b.eb_Words[0]) != 0.0f || b.eb_Words[3] == 4 || b.eb_Words[3] == 5;
}

// ---------------------------------------------------------------------------
// Reading

void MarkDamaged(ProjectLoad& ld, const RiffChunk& c) {
    // Later damage is often a consequence of the first, so only the first chunk is named.
    if (ld.damaged) return;
    ld.damaged = true;
    ld.damagedChunk = ChunkIdText(c.ckid);
}

int ReadRecord(ProjectLoad& ld, const RiffChunk& c, ChunkRecord& rec) {
    if (ReadChunkRecord(ld.h, c, rec) < 0) {
        MarkDamaged(ld, c);
        return 0;
    }
    return 1;
}

int ReadForeignChunk(ProjectLoad& ld, const ChunkOwner& owner, const RiffChunk& c) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    // Without a hook the chunk is skipped and the load goes on.
    if (!hk.readForeignChunk) return 1;
    const int r = hk.readForeignChunk(&ld, owner, c);
    // Only 0 means a short read; any other answer, a negative one included, counts as handled.
    if (r == 0) {
        MarkDamaged(ld, c);
        return 0;
    }
    return 1;
}

int WriteForeignChunks(ProjectWriter& w, const ChunkOwner& owner, WritePoint point) {
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (!hk.writeForeignChunks) return 1;
    if (!hk.writeForeignChunks(&w, owner, point)) {
        // Recorded in the writer as well, so the save fails even if a caller drops this result.
        w.failed = 1;
        return 0;
    }
    // A failure from an earlier write shows here too, even when the hook itself succeeded.
    return !w.failed;
}

// ---------------------------------------------------------------------------
// Tracks, channels and send lists

SampleInfo* GetTrackAt(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // An index past the end runs off the list and gives none.
    for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

// The reverse of GetTrackAt; -1 when the track is not in this project or there is no project.
int32_t TrackIndexOf(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

SampleInfo* FindSurroundMasterTrack(ProjektInfo* pi) {
    // Both bits, 0x800 and 0x002, must be set; one alone does not qualify.
    for (SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; t; t = NextOf(t))
        if ((t->si_BusFlags & 0x802) == 0x802) return t;
    return nullptr;
}

MixChannel* GetTrackMixChannel(SampleInfo* track, int32_t index) {
    if (!track || index < 0) return nullptr;
    // Channel 0 is part of the track record itself. The others are found by their stored index,
    // not by their place in the list.
    if (index == 0) return &track->si_MixChannel;
    for (TrackChannel* c = HeadOf<TrackChannel>(&track->si_ChannelList); c; c = NextOf(c))
        if (c->tch_Index == index) return &c->tch_Channel;
    return nullptr;
}

int SetTrackChannels(SampleInfo* track, int32_t count) {
    if (!track) return 0;
    count = std::clamp(count, 0, kMaxTrackChannels);
    LoadSaveHooks& hk = GetLoadSaveHooks();
    // The hook replaces all the work below and gets the count already clamped.
    if (hk.setTrackChannelCount) return hk.setTrackChannelCount(track, count);
    ListAccess la(1);
    if (la.Failed()) return 0;
    // Channels are taken from the tail, so those left keep the indexes 1 to count without gaps.
    while (track->si_ChannelCount > count) {
        auto* c = FromNode<TrackChannel>(RemTail(&track->si_ChannelList, &track->si_ChannelCount));
        if (!c) break;
        // The send list hangs on the channel record and must be freed while the record still
        // exists.
        FreeSendList(&c->tch_Channel.mc_Sends);
        FreeRecord(c, 8);
    }
    while (track->si_ChannelCount < count) {
        auto* c = AllocRecord<TrackChannel>(8);
        if (!c) return 0;
        // The count has not been raised yet, so the first added channel gets index 1; index 0
        // belongs to the track's own.
        c->tch_Index = track->si_ChannelCount + 1;
        c->tch_Channel.mc_WordD = 32767;
        AddTail(&track->si_ChannelList, &c->node, &track->si_ChannelCount);
    }
    return 1;
}

int ResizeSendList(SendList** list, int32_t count) {
    if (!list || count <= 0) return 0;
    // Lists grow by four entries at a time; the new ones are free.
    const int32_t rounded = (std::max(count, 4) + 3) / 4 * 4;
    const int32_t had = *list ? (*list)->sl_Count : 0;
    if (!SetSendListSize(list, rounded)) return 0;
    // SetSendListSize leaves new entries zero, which would look like sends to index 0; here they
    // are marked free with -1. Entries that were there before are kept.
    for (int32_t i = had; i < (*list)->sl_Count; ++i) (*list)->sl_Entries[i] = SendEntry{-1, 0, -32768};
    return 1;
}

int SetSendListSize(SendList** list, int32_t count) {
    // The upper limit stops a damaged count from asking for a huge list.
    if (!list || count < 0 || count > 4096) return 0;
    SendList* l = *list;
    if (!l) {
        if (count == 0) return 1;
        l = AllocRecord<SendList>(1);
        if (!l) return 0;
        *l = SendList{};
        *list = l;
    }
    if (count == l->sl_Count) return 1;
    SendEntry* entries = nullptr;
    if (count > 0) {
        entries = static_cast<SendEntry*>(MyGlobalAlloc(static_cast<int64_t>(sizeof(SendEntry)) * count, 1));
        // The old entries are still in place here, so a failed allocation leaves the list as it
        // was.
        if (!entries) return 0;
        std::memset(entries, 0, sizeof(SendEntry) * count);
        if (l->sl_Entries)
            std::memcpy(entries, l->sl_Entries, sizeof(SendEntry) * std::min(count, l->sl_Count));
    }
    // Freed with the old count, so this has to come before the new count is stored. A count of 0
    // leaves an empty list record without entries.
    if (l->sl_Entries && l->sl_Count > 0)
        MyGlobalFree(l->sl_Entries, static_cast<int64_t>(sizeof(SendEntry)) * l->sl_Count, 1);
    l->sl_Entries = entries;
    l->sl_Count = count;
    return 1;
}

// ---------------------------------------------------------------------------
// Loading helpers

ProjektInfo* MakeRequestedProject(ProjektRequest* req, int showWindow) {
    ProjektInfo* pi = CreateProjekt(req);
    if (pi && showWindow) ShowProjektWindow(pi, showWindow);
    return pi;
}

ProjektInfo* FindProjektByPath(const std::string& folder, const std::string& name, bool* refused) {
    if (!GI) return nullptr;
    std::string f = folder;
    // Both folders get a trailing backslash before they are compared, so the two spellings of one
    // folder match.
    if (!f.empty() && f.back() != '\\') f += '\\';
    ListAccess la(1);
    if (la.Failed()) {
        // Tells "could not look" apart from "not open", since both return none.
        if (refused) *refused = true;
        return nullptr;
    }
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
        std::string pf = p->pi_Folder;
        if (!pf.empty() && pf.back() != '\\') pf += '\\';
        if (plat::os::EqualsNoCase(pf, f) && plat::os::EqualsNoCase(p->pi_Name, name)) return p;
    }
    return nullptr;
}

std::string ProjectFolderOf(ProjektInfo* pi) {
    std::string f = pi ? pi->pi_Folder : "";
    if (!f.empty() && f.back() != '\\') f += '\\';
    return f;
}

int32_t ClampDevice(int32_t value, int32_t (*count)()) {
    if (!count) return value;
    const int32_t n = count();
    // With 3 devices a stored 5 becomes 2; with no devices the result is -1. Negative values pass
    // unchanged.
    return std::min(value, n - 1);
}

int AskThree(const std::string& text, int c1, int c2, int c3) {
    // Silent mode has nobody to answer, so it takes the first choice without showing anything.
    if (GetAppEngineState().silentMode) return 1;
    return ThreeChoiceRequester(text, c1, c2, c3, 1);  // loading goes on: nothing is written
}

std::string ResText(int id, const char* fallback) {
    const char* s = LoadResString(id, nullptr);
    // A text from the table is returned as it is; only the fallback has its placeholder replaced
    // here.
    if (s && *s) return s;
    return ReplaceProductPlaceholder(fallback ? fallback : "");
}

bool IsValidSampleRate(int32_t rate) { return rate >= 1000 && rate <= 1536000; }

int32_t CheckedSampleRate(int32_t rate, const std::string& path) {
    if (IsValidSampleRate(rate)) return rate;
    char text[1400];
    // The path is cut at 1100 characters so that the rest of the sentence still fits the buffer.
    std::snprintf(text, sizeof text, "%.1100s: the stored sample rate %d Hz is not valid; 44100 Hz is used.",
                  path.c_str(), rate);
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
    return 44100;
}

int CheckedProjectLength(int64_t length, const std::string& path) {
    // Both ends are allowed: an empty project passes, and so does one of exactly kLongestProject
    // samples.
    if (length >= 0 && length <= kLongestProject) return 1;
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The project file \"%.1100s\" is damaged: its stored length of %lld samples is outside 0 to %lld.",
                  path.c_str(), static_cast<long long>(length), static_cast<long long>(kLongestProject));
    ShowMessage(text, MB_OK | MB_ICONSTOP);
    return 0;
}

std::string ObjectRecordProblem(int64_t position, int64_t end, int64_t sourceStart, int64_t sourceEnd, float tempo) {
    char text[200];
    const long long longest = kLongestProject;
    // Both ends are tested separately, so a start in range does not excuse an end beyond the
    // limit.
    if (position < 0 || position > kLongestProject || end < 0 || end > kLongestProject) {
        std::snprintf(text, sizeof text, "it lies from %lld to %lld, outside 0 to %lld", static_cast<long long>(position),
                      static_cast<long long>(end), longest);
        return text;
    }
    // An empty span, with end equal to start, passes.
    if (sourceStart < 0 || sourceEnd < sourceStart) {
        std::snprintf(text, sizeof text, "its source span from %lld to %lld is not a span from 0 on",
                      static_cast<long long>(sourceStart), static_cast<long long>(sourceEnd));
        return text;
    }
    // Zero, negative, infinite and NaN factors skip this test on purpose of the rule that they
    // mean no stretching; 0.05 or 12 is refused.
    if (tempo > 0.0f && std::isfinite(tempo) && (tempo < 0.1f || tempo > 10.0f)) {
        std::snprintf(text, sizeof text, "its tempo factor %g is outside 0.1 to 10", static_cast<double>(tempo));
        return text;
    }
    return std::string();
}

void ReportRefusedObjects(const ProjectLoad& ld) {
    if (ld.refusedObjects < 1) return;
    char text[1800];
    // The two precisions, 1100 and 500, leave room in the buffer for the fixed words, so a long
    // path cannot push out the reason.
    std::snprintf(text, sizeof text,
                  "The project file \"%.1100s\": %d object(s) ask for more than a project holds and were not loaded.\n"
                  "The first: %.500s.",
                  ld.path.c_str(), static_cast<int>(ld.refusedObjects), ld.firstRefusal.c_str());
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
}

void ShowLoadMessage(int id, const char* fallback, const std::string& arg, int number, bool withNumber) {
    // The text serves as the format itself, so it must hold one %d when withNumber is set and one
    // %s otherwise; a mismatch is undefined behaviour.
    const std::string format = ResText(id, fallback);
    char text[2048];
    if (withNumber)
        std::snprintf(text, sizeof text, format.c_str(), number);
    else
        std::snprintf(text, sizeof text, format.c_str(), arg.c_str());
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
}
