// Broadcast Wave "bext" data of wave-project tracks: reading, writing, copying, the
// coding history and USIDs; the chunks kept after the audio data; the Manager's rows.
#include "storage/wave/Broadcast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "platform/os/system/Random.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/ChunkIo.h"

using namespace plat::os;

namespace {
// Keeps a track's bext as three parts that belong together: the raw 602-byte image in se_Bext, a
// separately allocated coding history and the TF2_BWF flag. Bodies read from WAV or project files
// go through ApplyBextBody, and WriteBextChunk updates the image before writing it out. BextInfo
// is the text form that the Manager rows load and store. The settings below are shared state: they
// supply the texts for new tracks and can switch writing off. The history and the kept chunks are
// owned by the track's extension and freed with their stored byte count, so pointer and count must
// change together.
BroadcastSettings g_settings;
constexpr int kMaxBwfChunks = 1001;
// 16 MiB. A longer history is cut to this when read, not refused.
constexpr int64_t kMaxCodingHistory = 16 << 20;
// 1 MiB. A tail of this size or more is not kept at all, since half a chunk would be useless.
constexpr int64_t kMaxKeptChunks = 0x100000;

// Stops at the first zero byte or at len, because a text that fills its field has no terminator: a
// 10-character date occupies all 10 bytes.
std::string Field(const uint8_t* p, int len) {
    int n = 0;
    while (n < len && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}
// Clears the whole field first so that no end of a longer old text survives. Text beyond len is
// cut, and text of exactly len bytes is stored without a terminator.
void PutField(uint8_t* p, int len, const std::string& s) {
    std::memset(p, 0, static_cast<size_t>(len));
    std::memcpy(p, s.data(), std::min<size_t>(s.size(), static_cast<size_t>(len)));
}

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

void FreeHistory(SampleExtension* se) {
    // The free call takes the allocated size, so se_CodingHistoryBytes must still hold it here and
    // is reset only afterwards.
    if (se->se_CodingHistory) MyGlobalFree(se->se_CodingHistory, se->se_CodingHistoryBytes, 9);
    se->se_CodingHistory = nullptr;
    se->se_CodingHistoryBytes = 0;
}

// Length of the text without its terminator. It can be far below se_CodingHistoryBytes, which
// counts the spare room too, so use this for the text and the field for the allocation.
int32_t HistoryLength(const SampleExtension* se) {
    if (!se->se_CodingHistory || se->se_CodingHistoryBytes <= 0) return 0;
    return static_cast<int32_t>(strnlen(se->se_CodingHistory, static_cast<size_t>(se->se_CodingHistoryBytes)));
}

// Formats into roomy buffers and copies exactly 10 and 8 bytes, for example "2024-03-07" and
// "09:05:00". The terminator must stay out: the time field begins at 330, right after the date at
// 320.
void StampDateTime(uint8_t* fixed, const LocalTime& t) {
    char date[48], tm[48];
    std::snprintf(date, sizeof date, "%4d-%.2d-%.2d", t.year, t.month, t.day);
    std::snprintf(tm, sizeof tm, "%.2d:%.2d:%.2d", t.hour, t.minute, t.second);
    std::memcpy(fixed + BEXT_DATE, date, BEXT_DATE_LEN);
    std::memcpy(fixed + BEXT_TIME, tm, BEXT_TIME_LEN);
}

bool IsEmptyField(const uint8_t* p, int len) { return Field(p, len).empty(); }

// The recording time of the project's first time-stamped (take) range, 0 when none.
int64_t RecordingTimeReference(ProjektInfo* pi) {
    if (!pi) return 0;
    // An installed hook decides alone; the range list is not consulted even when the hook returns
    // 0.
    if (auto hook = GetAudioFileHooks().recordingTimeReference) return hook(pi);
    for (auto* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
        if (r->mle_Flags & 0x200) return r->mle_Time;
    return 0;
}
}  // namespace

// Hands out the shared object itself, so a change made through it applies to the next track
// initialised, USID composed or chunk written.
BroadcastSettings& GetBroadcastSettings() { return g_settings; }

void DecodeBextFixed(const uint8_t* f, BextInfo* info) {
    info->Description = Field(f + BEXT_DESCRIPTION, BEXT_DESCRIPTION_LEN);
    info->Originator = Field(f + BEXT_ORIGINATOR, BEXT_ORIGINATOR_LEN);
    info->OriginatorReference = Field(f + BEXT_REFERENCE, BEXT_REFERENCE_LEN);
    info->OriginationDate = Field(f + BEXT_DATE, BEXT_DATE_LEN);
    info->OriginationTime = Field(f + BEXT_TIME, BEXT_TIME_LEN);
    info->TimeReference = GetLe64(f + BEXT_TIMEREF);
    info->Version = GetLe16(f + BEXT_VERSION);
    info->Umid = Field(f + BEXT_UMID, BEXT_UMID_LEN);
}

void EncodeBextFixed(const BextInfo& info, uint8_t* f) {
    PutField(f + BEXT_DESCRIPTION, BEXT_DESCRIPTION_LEN, info.Description);
    PutField(f + BEXT_ORIGINATOR, BEXT_ORIGINATOR_LEN, info.Originator);
    PutField(f + BEXT_REFERENCE, BEXT_REFERENCE_LEN, info.OriginatorReference);
    PutField(f + BEXT_DATE, BEXT_DATE_LEN, info.OriginationDate);
    PutField(f + BEXT_TIME, BEXT_TIME_LEN, info.OriginationTime);
    PutLe64(f + BEXT_TIMEREF, info.TimeReference);
    PutLe16(f + BEXT_VERSION, info.Version);
    PutField(f + BEXT_UMID, BEXT_UMID_LEN, info.Umid);
}

bool GetTrackBext(SampleInfo* si, BextInfo* info) {
    if (!si || !si->si_Extension || !info) return false;
    DecodeBextFixed(si->si_Extension->se_Bext, info);
    const SampleExtension* se = si->si_Extension;
    info->CodingHistory = se->se_CodingHistory ? std::string(se->se_CodingHistory, static_cast<size_t>(HistoryLength(se))) : "";
    return true;
}

// Replaces the history with a zero-filled buffer of at least minBytes, leaving room to grow. A
// 40-character text with minBytes 170 gets 170 bytes, and without a minimum 41. The old buffer is
// freed before the copy, so text must not point into it, and when the allocation fails the old
// history is gone as well.
int SetCodingHistory(SampleInfo* si, const char* text, int32_t minBytes) {
    if (!si || !si->si_Extension) return 0;
    SampleExtension* se = si->si_Extension;
    const int64_t len = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    const int64_t bytes = std::max<int64_t>(len + 1, minBytes);
    FreeHistory(se);
    // Empty text with no minimum means "no history": no buffer is left, and that counts as
    // success.
    if (len == 0 && minBytes <= 0) return 1;
    auto* buf = static_cast<char*>(MyGlobalAlloc(bytes, 9));
    if (!buf) return 0;
    std::memset(buf, 0, static_cast<size_t>(bytes));
    if (len) std::memcpy(buf, text, static_cast<size_t>(len));
    se->se_CodingHistory = buf;
    se->se_CodingHistoryBytes = static_cast<int32_t>(bytes);
    return 1;
}

// Takes over a complete body: the first 602 bytes become the image, the remainder the history.
// Nothing is changed when the body is too short. When memory for the history runs out, the fixed
// part and the flag are still set and the result is true.
bool ApplyBextBody(SampleInfo* si, const uint8_t* body, int64_t size) {
    if (!si || !si->si_Extension || !body || size < kBextFixedSize) return false;
    SampleExtension* se = si->si_Extension;
    std::memcpy(se->se_Bext, body, kBextFixedSize);
    FreeHistory(se);
    // A body of 700 bytes leaves 98 bytes of history, stored in a buffer of 99.
    const int64_t rest = std::min<int64_t>(size - kBextFixedSize, kMaxCodingHistory);
    if (rest > 0) {
        // A history need not end in NUL: every byte of it is kept, and one more byte holds the terminator.
        if (auto* h = static_cast<char*>(MyGlobalAlloc(rest + 1, 9))) {
            std::memcpy(h, body + kBextFixedSize, static_cast<size_t>(rest));
            h[rest] = 0;
            se->se_CodingHistory = h;
            se->se_CodingHistoryBytes = static_cast<int32_t>(rest + 1);
        }
    }
    si->si_TrackFlags2 |= TF2_BWF;
    return true;
}

// Uses the given handle, else the track's open file, else opens the file by name for reading.
// Returns 1 when at least one bext chunk was applied to the track.
int ReadBwfChunks(ProjektInfo* pi, SampleInfo* si, MmioHandle h) {
    (void)pi;
    if (!si || !si->si_Extension) return 0;
    SampleExtension* se = si->si_Extension;
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    MmioHandle own = nullptr;
    if (!h) h = se->se_File;
    if (!h) h = own = OpenWaveFile(se->se_FileName, MMIO_READ, 0);
    if (!h) return 0;
    // The scan moves the position, so a borrowed handle is put back to this place at the end; one
    // opened here is closed instead.
    const int64_t keepPos = h->pos;
    int64_t body = 0, end = 0;
    int result = 0;
    if (FindRiffForm(h, FourCC("WAVE"), &body, &end)) {
        bool pastData = false;
        WalkChunks(h, body, end, kMaxBwfChunks, [&](const ChunkRef& c) {
            if (c.id == FourCC("data")) {
                pastData = true;
            } else if (c.id == FourCC("bext") || c.id == FourCC("BEXT")) {
                // Reading never writes: a description in front of the audio is given up
                // only when the new one is written after the audio (GiveUpLeadingBext).
                (void)pastData;
                std::vector<uint8_t> data;
                // The test uses the bytes really present, not the size the chunk states, so a
                // chunk cut off within its fixed part is passed over and the track keeps what it
                // had.
                if (c.available >= kBextFixedSize && ReadChunkData(h, c, kBextFixedSize + kMaxCodingHistory, &data) &&
                    ApplyBextBody(si, data.data(), static_cast<int64_t>(data.size())))
                    result = 1;
            }
            // The walk continues after a match, so with several bext chunks the last usable one
            // wins.
            return true;
        });
    }
    if (own) CloseWaveFile(own);
    else MmioSeek(h, keepPos, 0);
    return result;
}

// Reads from the current position and leaves the file after the bytes read. That can be short of
// the chunk's end when the history was capped, so a caller that goes on reading should seek by the
// chunk's own size.
int ReadBextFromChunk(ProjektInfo* pi, MmioHandle h, int64_t size) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !h || size < kBextFixedSize) return 0;
    // The stated size is limited to what the file still holds: 5000 stated with 800 left gives
    // 800, which is a body with 198 bytes of history.
    const int64_t present = std::min(size, FileSizeOf(h) - h->pos);
    if (present < kBextFixedSize) return 0;
    std::vector<uint8_t> data(static_cast<size_t>(std::min<int64_t>(present, kBextFixedSize + kMaxCodingHistory)));
    if (MmioRead(h, data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size())) return 0;
    return ApplyBextBody(si, data.data(), static_cast<int64_t>(data.size())) ? 1 : 0;
}

// Looks at the first bext only, unlike ReadBwfChunks, and fills buffer only on success. The buffer
// must hold 602 bytes. The file position is not restored.
bool ReadBextFixedPart(MmioHandle h, uint8_t* buffer) {
    int64_t body = 0, end = 0;
    if (!h || !buffer || !FindRiffForm(h, FourCC("WAVE"), &body, &end)) return false;
    bool found = false;
    WalkChunks(h, body, end, kMaxBwfChunks, [&](const ChunkRef& c) {
        if (c.id != FourCC("bext") && c.id != FourCC("BEXT")) return true;
        std::vector<uint8_t> data;
        found = c.available >= kBextFixedSize && ReadChunkData(h, c, kBextFixedSize, &data);
        if (found) std::memcpy(buffer, data.data(), kBextFixedSize);
        // Ends the walk at the first bext, whether or not it could be read.
        return false;
    });
    return found;
}

namespace {
// Writes the "cont" chunk that links the parts of a split recording. Its body is 760 bytes
// followed by one 256-byte name slot per part, so three parts give 760 + 768 = 1528 bytes. The
// buffer starts zeroed, which leaves unused slots empty and ends every name.
int WriteContChunk(ProjektInfo* pi, SampleInfo* si, MmioHandle h, int32_t partIndex) {
    SampleExtension* se = si->si_Extension;
    const int32_t parts = se->LargeWaveCount;
    std::vector<uint8_t> b(760 + 256 * static_cast<size_t>(parts), 0);
    PutLe32(b.data(), 3);
    PutLe32(b.data() + 4, static_cast<uint32_t>(parts));
    PutLe32(b.data() + 8, 768);
    PutLe32(b.data() + 12, static_cast<uint32_t>(partIndex));
    PutLe64(b.data() + 16, static_cast<uint64_t>(si->si_FileElementBytes) * static_cast<uint64_t>(si->si_Size));
    const LocalTime t = ToLocalTime(pi ? pi->pi_CreationTime : CurrentCTime());
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d:%02d:%02d:%02d:%02d:%02d:%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, 0);
    // The stamp may use bytes 24 to 247; the slot for the previous part's name starts at 248.
    std::memcpy(b.data() + 24, stamp, std::min<size_t>(std::strlen(stamp), 224));
    std::string base;
    GetNamePart(se->se_FileName, &base);
    // Derives each name from the track's own file name: part 0 gets ".WAV", part 2 gets ".W02".
    // The names must match those the parts are really saved under, or the links lead nowhere.
    auto partName = [&](int32_t i) {
        std::string n = base;
        if (i == 0) {
            SetFileExtension(&n, ".WAV", 1);
        } else {
            char ext[24];
            std::snprintf(ext, sizeof ext, ".W%02d", static_cast<int>(i));
            SetFileExtension(&n, ext, 1);
        }
        return n;
    };
    // Copies at most 255 bytes, so the last byte of a 256-byte slot stays zero.
    auto put = [&](size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), std::min<size_t>(s.size(), 255)); };
    // The first part has no predecessor and the last no successor, so those slots stay empty. For
    // part 1 of 3 they hold the ".WAV" and ".W02" names.
    if (partIndex > 0) put(248, partName(partIndex - 1));
    if (partIndex + 1 < parts) put(504, partName(partIndex + 1));
    for (int32_t i = 0; i < parts; ++i) put(760 + 256 * static_cast<size_t>(i), partName(i));
    RiffChunk ck{};
    ck.ckid = FourCC("cont");
    if (MmioCreateChunk(h, &ck, 0) != 0) return 0;
    if (MmioWrite(h, b.data(), static_cast<int64_t>(b.size())) != static_cast<int64_t>(b.size())) return 0;
    // The chunk was created with size 0. By the mmio convention, ascending from a chunk marked
    // dirty writes its true size into the header.
    ck.dwFlags |= MMIO_DIRTY;
    return MmioAscend(h, &ck) == 0;
}
}  // namespace

// Overwrites only the four id bytes, so sizes and offsets stay as they are and the audio does not
// move. Does nothing on a handle that is not writable.
void GiveUpLeadingBext(MmioHandle h) {
    if (!h || !h->writable) return;
    const int64_t keepPos = h->pos;
    int64_t body = 0, end = 0;
    if (FindRiffForm(h, FourCC("WAVE"), &body, &end)) {
        WalkChunks(h, body, end, kMaxBwfChunks, [&](const ChunkRef& c) {
            // Descriptions after the audio are left alone.
            if (c.id == FourCC("data")) return false;
            if (c.id == FourCC("bext") || c.id == FourCC("BEXT")) {
                uint8_t junk[4];
                PutLe32(junk, FourCC("JUNK"));
                // The id stands 8 bytes before the chunk's data. The write goes straight to the
                // file, past the mmio calls, so a failure has to be noted on the handle here.
                if (h->file.WriteAt(c.dataOffset - 8, junk, 4) != 4) h->writeFailed = true;
            }
            return true;
        });
    }
    MmioSeek(h, keepPos, 0);
}

// Writes the chunk at the current position of h, or of the track's open file. It also changes the
// track: the time reference and version are always replaced, the date and time only when both are
// empty. It does not look at TF2_BWF; WriteBextForProjekt does that first. A result of 0 may also
// mean that export is switched off.
int WriteBextChunk(ProjektInfo* pi, SampleInfo* si, MmioHandle h, int noExtras, int32_t partIndex) {
    if (!si || !si->si_Extension || g_settings.NoBWFExport != 0) return 0;
    SampleExtension* se = si->si_Extension;
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    if (!pi) pi = FindProjektOfSample(si);
    if (!h) h = se->se_File;
    if (!h) return 0;
    // Counts the terminator too, so a 40-character history takes 41 bytes and makes a chunk of
    // 643.
    const int32_t history = se->se_CodingHistory ? HistoryLength(se) + 1 : 0;
    // Refuses a chunk that would end near or beyond 2 GiB; the limit is 64 bytes below it.
    if (h->pos + history + kBextFixedSize > 0x7FFFFFC0LL) return 0;
    uint8_t* fixed = se->se_Bext;
    // A date or time already present is kept, so writing again does not move the origination date.
    if (IsEmptyField(fixed + BEXT_DATE, BEXT_DATE_LEN) && IsEmptyField(fixed + BEXT_TIME, BEXT_TIME_LEN))
        StampDateTime(fixed, ToLocalTime(CurrentCTime()));
    // Recomputed from the project on each write, so a value edited or read into this field does
    // not survive; without a marked range it becomes 0.
    PutLe64(fixed + BEXT_TIMEREF, static_cast<uint64_t>(RecordingTimeReference(pi)));
    PutLe16(fixed + BEXT_VERSION, 1);
    RiffChunk ck{};
    ck.ckid = FourCC("bext");
    ck.cksize = static_cast<uint32_t>(kBextFixedSize + history);
    if (MmioCreateChunk(h, &ck, 0) != 0) return 0;
    if (MmioWrite(h, fixed, kBextFixedSize) != kBextFixedSize) return 0;
    if (history > 0) {
        // This index lies inside the buffer only because every function that stores a history
        // allocates a byte for the terminator. Keep that rule when adding another.
        se->se_CodingHistory[history - 1] = 0;
        if (MmioWrite(h, se->se_CodingHistory, history) != history) return 0;
    }
    ck.dwFlags |= MMIO_DIRTY;
    if (MmioAscend(h, &ck) != 0) return 0;
    // The result of the "cont" chunk is ignored: the description itself is already written and
    // still counts as success.
    if (!noExtras && se->LargeWaveCount > 1) WriteContChunk(pi, si, h, partIndex);
    return 1;
}

void AppendBextState(ProjektInfo* pi, SampleInfo* si, std::vector<uint8_t>* out) {
    if (!si || !out) return;
    const SampleExtension* se = si->si_Extension;
    const bool bwf = (si->si_TrackFlags2 & TF2_BWF) && se;
    // A leading 0 or 1 tells a track without a description from one whose fields are all empty.
    out->push_back(bwf ? 1 : 0);
    if (!bwf) return;
    out->insert(out->end(), se->se_Bext, se->se_Bext + kBextFixedSize);
    if (se->se_CodingHistory) out->insert(out->end(), se->se_CodingHistory, se->se_CodingHistory + HistoryLength(se));
    // Added separately because the image still holds the reference of the last write or read,
    // while the next write would use the current one. Without it, a moved range would go
    // unnoticed. The bytes are in machine order, fit for comparing in memory but not for a file.
    const int64_t reference = RecordingTimeReference(pi);
    const auto* r = reinterpret_cast<const uint8_t*>(&reference);
    out->insert(out->end(), r, r + sizeof reference);
}

int WriteBextForProjekt(ProjektInfo* pi, MmioHandle h, int noExtras) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !(si->si_TrackFlags2 & TF2_BWF)) return 0;
    return WriteBextChunk(pi, si, h, noExtras, 0);
}

std::string BwfCodingHistoryLine(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    // The project's mode counts when it is above 1, otherwise the first track's channel count,
    // taken as at least 1. Everything other than 1 is reported as "stereo", even 6.
    const int channels = pi ? (pi->pi_Mode > 1 ? pi->pi_Mode : si ? std::max(1, si->si_Channels) : 1) : 1;
    char line[200];
    std::snprintf(line, sizeof line, "A=PCM,F=%d,W=%d,M=%s,T=%s software%c%c", pi ? pi->pi_SampleRate : 0,
                  si ? si->si_Bits : 0, channels == 1 ? "mono" : "stereo", GetProductName(), '\r', '\n');
    return line;
}

// Appends this project's line to the history and sets the flag, even when the line is already
// there.
void AddBwfCodingHistory(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !si->si_Extension) return;
    SampleExtension* se = si->si_Extension;
    const std::string line = BwfCodingHistoryLine(pi);
    si->si_TrackFlags2 |= TF2_BWF;
    std::string text = se->se_CodingHistory ? std::string(se->se_CodingHistory, static_cast<size_t>(HistoryLength(se))) : "";
    // Skips a line that already ends the history, so repeated calls with unchanged format add
    // nothing. The same line further up does not count.
    if (text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0) return;
    // History from other programs may lack the final line break; without one the new line would
    // run into the last entry.
    if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) text += "\r\n";
    text += line;
    int32_t bytes = se->se_CodingHistoryBytes;
    // Grows with room to spare. With no history and a 45-character line, 0 free bytes are below
    // 47, so the buffer becomes 175 bytes; a different 50-character line then fits in the 130
    // left.
    if (bytes - HistoryLength(se) < static_cast<int32_t>(line.size()) + 2) bytes += static_cast<int32_t>(line.size()) + 130;
    SetCodingHistory(si, text.c_str(), bytes);
}

void FreeBwfInfo(ProjektInfo* pi) {
    // Size and the tag 7 must match the allocation made in CopyBwfInfo.
    if (pi && pi->pi_BwfInfo) MyGlobalFree(pi->pi_BwfInfo, kBextFixedSize, 7);
    if (pi) pi->pi_BwfInfo = nullptr;
}

// The kinds decide where the data lives: a wave project (pi_Kind 1) keeps it in its first track,
// any other kind keeps only the fixed part in pi_BwfInfo. Copying to a non-wave project therefore
// drops the history, and copying from a non-wave to a wave project does nothing.
void CopyBwfInfo(ProjektInfo* from, ProjektInfo* to) {
    if (!from || !to || from == to) return;
    const bool fromWave = from->pi_Kind == 1, toWave = to->pi_Kind == 1;
    auto virtualCopy = [&](const uint8_t* src) {
        // An existing buffer is reused, since it is always 602 bytes; FreeBwfInfo releases it.
        if (!to->pi_BwfInfo) to->pi_BwfInfo = MyGlobalAlloc(kBextFixedSize, 7);
        if (to->pi_BwfInfo) std::memcpy(to->pi_BwfInfo, src, kBextFixedSize);
    };
    if (!fromWave && !toWave) {
        if (from->pi_BwfInfo) virtualCopy(static_cast<const uint8_t*>(from->pi_BwfInfo));
        return;
    }
    SampleInfo* src = FirstTrack(from);
    if (fromWave && !toWave) {
        if (src && src->si_Extension && (src->si_TrackFlags2 & TF2_BWF)) virtualCopy(src->si_Extension->se_Bext);
        return;
    }
    if (!fromWave) return;
    SampleInfo* dst = FirstTrack(to);
    if (!src || !dst || !src->si_Extension || !dst->si_Extension) return;
    std::memcpy(dst->si_Extension->se_Bext, src->si_Extension->se_Bext, kBextFixedSize);
    // The time reference counts samples, so it must follow the rate to mean the same moment:
    // 441000 at 44100 Hz is 10 seconds and becomes 480000 at 48000 Hz.
    if (from->pi_SampleRate > 0 && to->pi_SampleRate > 0 && from->pi_SampleRate != to->pi_SampleRate) {
        const uint64_t t = GetLe64(src->si_Extension->se_Bext + BEXT_TIMEREF);
        const auto scaled = static_cast<uint64_t>(std::llround(static_cast<double>(t) * to->pi_SampleRate / from->pi_SampleRate));
        PutLe64(dst->si_Extension->se_Bext + BEXT_TIMEREF, scaled);
    }
    const SampleExtension* se = src->si_Extension;
    const std::string history = se->se_CodingHistory ? std::string(se->se_CodingHistory, static_cast<size_t>(HistoryLength(se))) : "";
    SetCodingHistory(dst, history.c_str(), static_cast<int32_t>(history.size()) + 1);
    // Comes after the source's history is in place, so the line with the target's own format is
    // added at the end.
    AddBwfCodingHistory(to);
    dst->si_TrackFlags2 |= TF2_BWF;
}

// Fills the 32-byte reference from byte 5: "QOR" at 5 to 7, the serial at 8 to 16, the time at 17
// to 22 and random digits at 23 to 31. Bytes 0 to 4 belong to the caller. Without cTime the old
// time digits stay.
void ComposeUsid(uint8_t* fixed, const int64_t* cTime) {
    uint8_t* ref = fixed + BEXT_REFERENCE;
    char buf[64];
    if (cTime) {
        const LocalTime t = ToLocalTime(*cTime);
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.hour, t.minute, t.second);
        std::memcpy(ref + 17, buf, 6);
    }
    // Always nine characters: "ABC123456789" gives its last nine, "123456789", while "12345"
    // overwrites the front of the zeros and gives "123450000".
    std::string serial = "000000000";
    const std::string& equipment = g_settings.EquipmentSerial;
    if (equipment.size() >= 9)
        serial = equipment.substr(equipment.size() - 9);
    else
        serial.replace(0, equipment.size(), equipment);
    std::snprintf(buf, sizeof buf, "QOR%s", serial.c_str());
    std::memcpy(ref + 5, buf, 12);
    for (int i = 0; i < 9; ++i) ref[23 + i] = static_cast<uint8_t>('0' + Rand() % 10);
}

void InitBextForTrack(ProjektInfo* pi, SampleInfo* si) {
    if (!si || !si->si_Extension) return;
    uint8_t* f = si->si_Extension->se_Bext;
    // Clears up to the reserved area only; the reserved bytes and the coding history stay. Time
    // reference and version are 0 until WriteBextChunk sets them.
    std::memset(f, 0, BEXT_RESERVED);
    PutField(f + BEXT_DESCRIPTION, BEXT_DESCRIPTION_LEN, g_settings.BroadcastDescription);
    PutField(f + BEXT_ORIGINATOR, BEXT_ORIGINATOR_LEN, g_settings.BroadcastOriginator);
    PutField(f + BEXT_REFERENCE, BEXT_REFERENCE_LEN, g_settings.BroadcastOriginatorReference);
    PutField(f + BEXT_UMID, BEXT_UMID_LEN, g_settings.BroadcastUMID);
    const int64_t when = pi ? pi->pi_CreationTime : CurrentCTime();
    LocalTime t = ToLocalTime(when);
    // Repairs years not given in full: 24 becomes 2024, 99 becomes 1999 and 124 becomes 2024.
    // Without this the date would not start with a proper four-digit year.
    if (t.year < 1000) {
        const int since1900 = t.year - 1900 < 0 ? t.year : t.year - 1900;
        t.year = since1900 <= 60 ? 2000 + since1900 : 1900 + since1900;
    }
    StampDateTime(f, t);
    if (GetEngineSettings().Flags5 & FLAGS5_USID) {
        // A USID replaces the reference text from the settings completely. The field is cleared
        // first so that no rest of that text remains between the parts.
        std::memset(f + BEXT_REFERENCE, 0, BEXT_REFERENCE_LEN);
        std::string org = g_settings.USID_OrgCode.substr(0, 5);
        // Padded with spaces to exactly five characters, because the parts that follow sit at
        // fixed positions.
        org.resize(5, ' ');
        std::memcpy(f + BEXT_REFERENCE, org.data(), 5);
        ComposeUsid(f, &when);
    }
    // Date and time are left out of this test: they have just been stamped for every track and
    // would flag them all. The flag is only set here, never cleared.
    if (!IsEmptyField(f + BEXT_DESCRIPTION, BEXT_DESCRIPTION_LEN) || !IsEmptyField(f + BEXT_ORIGINATOR, BEXT_ORIGINATOR_LEN) ||
        !IsEmptyField(f + BEXT_REFERENCE, BEXT_REFERENCE_LEN) || !IsEmptyField(f + BEXT_UMID, BEXT_UMID_LEN))
        si->si_TrackFlags2 |= TF2_BWF;
}

// Drops the old kept chunks first, so after a failure the track has none rather than those of an
// earlier file. Returns 1 only when a tail was stored.
int ReadTrailingChunks(SampleInfo* si, MmioHandle h) {
    if (!si || !si->si_Extension) return 0;
    SampleExtension* se = si->si_Extension;
    if (se->se_KeptChunks) MyGlobalFree(se->se_KeptChunks, se->se_KeptChunkBytes, 9);
    se->se_KeptChunks = nullptr;
    se->se_KeptChunkBytes = 0;
    MmioHandle own = nullptr;
    if (!h) h = se->se_File;
    if (!h) h = own = OpenWaveFile(se->se_FileName, MMIO_READ, 0);
    if (!h) return 0;
    const int64_t keepPos = h->pos;
    int64_t body = 0, end = 0, dataEnd = -1;
    if (FindRiffForm(h, FourCC("WAVE"), &body, &end)) {
        WalkChunks(h, body, end, kMaxBwfChunks, [&](const ChunkRef& c) {
            if (c.id != FourCC("data")) return true;
            // Includes the pad byte of an odd size: data at 44 with 1001 bytes ends at 1046, and
            // in a file of 1100 bytes the tail is 54 bytes.
            dataEnd = c.dataOffset + static_cast<int64_t>(c.size) + (c.size & 1);
            return false;
        });
    }
    const int64_t fileSize = FileSizeOf(h);
    int ok = 0;
    // Measured against the file's length, not the RIFF size, so bytes after the form are kept too.
    // A file that ends with its audio has nothing to keep.
    if (dataEnd >= 0 && dataEnd < fileSize && fileSize - dataEnd < kMaxKeptChunks) {
        const int64_t n = fileSize - dataEnd;
        if (auto* buf = static_cast<uint8_t*>(MyGlobalAlloc(n, 9))) {
            if (MmioSeek(h, dataEnd, 0) == dataEnd && MmioRead(h, buf, n) == n) {
                se->se_KeptChunks = buf;
                se->se_KeptChunkBytes = static_cast<int32_t>(n);
                ok = 1;
            } else {
                MyGlobalFree(buf, n, 9);
            }
        }
    }
    if (own) CloseWaveFile(own);
    else MmioSeek(h, keepPos, 0);
    return ok;
}

void CopyTrailingChunks(ProjektInfo* from, ProjektInfo* to) {
    if (!from || !to) return;
    SampleInfo* s = FirstTrack(from);
    SampleInfo* d = FirstTrack(to);
    // Tracks are paired by position. Surplus target tracks keep their chunks, but a paired target
    // loses its own even when the source has none to give.
    for (; s && d; s = NextOf(s), d = NextOf(d)) {
        if (!s->si_Extension || !d->si_Extension) continue;
        SampleExtension* de = d->si_Extension;
        if (de->se_KeptChunks) MyGlobalFree(de->se_KeptChunks, de->se_KeptChunkBytes, 9);
        de->se_KeptChunks = nullptr;
        de->se_KeptChunkBytes = 0;
        const SampleExtension* se = s->si_Extension;
        if (!se->se_KeptChunks || se->se_KeptChunkBytes <= 0) continue;
        if (auto* buf = static_cast<uint8_t*>(MyGlobalAlloc(se->se_KeptChunkBytes, 9))) {
            std::memcpy(buf, se->se_KeptChunks, static_cast<size_t>(se->se_KeptChunkBytes));
            de->se_KeptChunks = buf;
            de->se_KeptChunkBytes = se->se_KeptChunkBytes;
        }
    }
}

// ---------------------------------------------------------------------------
// Broadcast Wave Manager

std::vector<BroadcastRow> ListBroadcastRows() {
    std::vector<BroadcastRow> rows;
    // The null project marks this row as the defaults; LoadBroadcastRow and StoreBroadcastRow
    // decide by it.
    rows.push_back({nullptr, "[Default for new Wave Projects]", ""});
    if (!GI) return rows;
    const std::string temp = GetTempFolder();
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
        SampleInfo* si = FirstTrack(p);
        if (!si || !si->si_Extension || (si->si_Flags & SF_MIDI)) continue;
        if (!EqualsNoCase(GetExtension(si->si_Extension->se_FileName), ".wav")) continue;
        std::string folder;
        GetFolderPart(si->si_Extension->se_FileName, &folder);
        AddBackslash(&folder);
        // Compares the whole folder, so a file in a subfolder of the temporary folder is still
        // listed.
        if (EqualsNoCase(folder, temp)) continue;
        rows.push_back({p, p->pi_Name, p->pi_Folder});
    }
    return rows;
}

// The defaults row fills only the four texts. For a project whose track has no extension the
// fields come back empty, with no sign of failure.
BextInfo LoadBroadcastRow(const BroadcastRow& row) {
    BextInfo info;
    if (!row.project) {
        info.Description = g_settings.BroadcastDescription;
        info.Originator = g_settings.BroadcastOriginator;
        info.OriginatorReference = g_settings.BroadcastOriginatorReference;
        info.Umid = g_settings.BroadcastUMID;
        return info;
    }
    GetTrackBext(FirstTrack(row.project), &info);
    return info;
}

// Writes all fields of the image, including date, time and version, so start from what
// LoadBroadcastRow returned; a fresh BextInfo would blank them.
void StoreBroadcastRow(const BroadcastRow& row, const BextInfo& fields) {
    if (!row.project) {
        g_settings.BroadcastDescription = fields.Description;
        g_settings.BroadcastOriginator = fields.Originator;
        g_settings.BroadcastOriginatorReference = fields.OriginatorReference;
        g_settings.BroadcastUMID = fields.Umid;
        return;
    }
    SampleInfo* si = FirstTrack(row.project);
    if (!si || !si->si_Extension) return;
    EncodeBextFixed(fields, si->si_Extension->se_Bext);
    // Leaves 128 bytes beyond the text and never shrinks the buffer: 100 characters need 228, so a
    // buffer of 175 grows to 228 and one of 300 stays.
    const int32_t need = static_cast<int32_t>(fields.CodingHistory.size()) + 128;
    SetCodingHistory(si, fields.CodingHistory.c_str(),
                     si->si_Extension->se_CodingHistoryBytes > need ? si->si_Extension->se_CodingHistoryBytes : need);
    si->si_TrackFlags2 |= TF2_BWF;
    row.project->pi_ChangeCount++;
}
