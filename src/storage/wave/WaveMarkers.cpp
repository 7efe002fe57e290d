// WAVE marker chunks read into a project and written back, with the tempo values of
// the private "vrek" record. Every count and size read from a file is bounded by the
// chunk that holds it.
#include "storage/wave/WaveMarkers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Broadcast.h"
#include "storage/wave/ChunkIo.h"

using namespace plat::os;

const char* const kInfoIds[kInfoTextCount] = {"INAM", "ICMT", "ISBJ", "IKEY", "ISFT", "IENG", "ITCH", "ICOP", "IART"};

namespace {
constexpr int64_t kMaxMarkerChunk = 16 << 20;  // larger marker chunks are read only this far
constexpr uint32_t kVrekOffsets[3][2] = {{16, 20}, {128, 132}, {168, 172}};

uint32_t Id(const char* s) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

// Text of a chunk body: up to the first zero, at most `max` bytes.
std::string TextOf(const uint8_t* p, size_t n, size_t max) {
    n = std::min(n, max);
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

// The block align of the project's wave format, 0 when it has none.
int32_t ProjectBlockAlign(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    if (!si) return 0;
    if (si->si_Extension && si->si_Extension->se_Format.nBlockAlign) return si->si_Extension->se_Format.nBlockAlign;
    return std::max(1, si->si_Channels) * std::max(1, si->si_FileElementBytes);
}

bool ComputedPositionKnown(ProjektInfo* pi) {
    SampleInfo* si = FirstTrack(pi);
    if (!si) return false;
    // Decoded sources other than PCM have no byte layout to compute from.
    if ((si->si_Flags & SF_READER) && si->si_Extension && si->si_Extension->se_ReaderKind != 0) return false;
    return true;
}

void ReadCue(ProjektInfo* pi, const std::vector<uint8_t>& d) {
    if (d.size() < 4) return;
    const uint64_t count = std::min<uint64_t>(GetLe32(d.data()), (d.size() - 4) / 24);
    const int32_t align = ProjectBlockAlign(pi);
    const bool computable = align > 0 && ComputedPositionKnown(pi);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = d.data() + 4 + 24 * i;
        const auto id = static_cast<int32_t>(GetLe32(p));
        int64_t position = GetLe32(p + 4);
        const int64_t blockStart = GetLe32(p + 16), sampleOffset = GetLe32(p + 20);
        if (position < 100 && computable) {
            const int64_t computed = blockStart / align + sampleOffset;
            if (computed > 0 && computed < pi->pi_Length) position = computed;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%ld", static_cast<long>(id));
        MarkerListEntry* m = AddProjektMarker(pi, static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX)), name);
        if (!m) return;
        m->mle_CueId = id;
        m->mle_Flags3 |= MLE3_CUE;
    }
}

void ReadInfo(ProjektInfo* pi, const std::vector<uint8_t>& d) {
    for (size_t at = 4; at + 8 <= d.size();) {
        const uint32_t id = GetLe32(d.data() + at);
        const uint32_t size = GetLe32(d.data() + at + 4);
        const size_t avail = std::min<size_t>(size, d.size() - at - 8);
        const int index = InfoIndexOf(id);
        if (index >= 0 && size > 0) SetInfoString(pi, index, TextOf(d.data() + at + 8, avail, kInfoTextMax).c_str());
        const uint64_t next = at + 8 + static_cast<uint64_t>(size) + (size & 1);
        if (next > d.size()) break;
        at = static_cast<size_t>(next);
    }
}

// Removes another marker at the same position with the same name as `m`.
void MergeDuplicate(ProjektInfo* pi, MarkerListEntry* m) {
    for (MarkerListEntry* o = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); o; o = NextOf(o)) {
        if (o != m && o->mle_Start == m->mle_Start && o->mle_Name && m->mle_Name && std::strcmp(o->mle_Name, m->mle_Name) == 0) {
            RemoveProjektMarker(pi, o);
            return;
        }
    }
}

void ReadAdtl(ProjektInfo* pi, const std::vector<uint8_t>& d) {
    SampleInfo* first = FirstTrack(pi);
    for (size_t at = 4; at + 8 <= d.size();) {
        const uint32_t id = GetLe32(d.data() + at);
        const uint32_t size = GetLe32(d.data() + at + 4);
        const size_t avail = std::min<size_t>(size, d.size() - at - 8);
        const uint8_t* body = d.data() + at + 8;
        if (id == Id("labl") && avail >= 4) {
            const auto cue = static_cast<int32_t>(GetLe32(body));
            const std::string text = TextOf(body + 4, avail - 4, 127);
            if (MarkerListEntry* m = FindMarkerByCueId(pi, cue)) {
                SetMarkerName(m, text.c_str());
                m->mle_Flags3 |= MLE3_CUE;
                MergeDuplicate(pi, m);
            }
            if (MarkerListEntry* r = FindRangeByCueId(pi, cue)) SetMarkerName(r, text.c_str());
        } else if (id == Id("ltxt") && avail >= 8) {
            const auto cue = static_cast<int32_t>(GetLe32(body));
            const int64_t length = GetLe32(body + 4);
            if (MarkerListEntry* m = FindMarkerByCueId(pi, cue)) {
                const int32_t left = m->mle_Start;
                char name[24];
                std::snprintf(name, sizeof name, "F%ld", static_cast<long>(pi->pi_RangeCount + 2));
                const auto right = static_cast<int32_t>(std::min<int64_t>(left + length, INT32_MAX));
                MarkerListEntry* r = AddProjektRange(pi, left, right, name);
                RemoveProjektMarker(pi, m);
                if (r) {
                    r->mle_CueId = cue;
                    r->mle_Flags3 |= MLE3_CUE;
                    if (first) {
                        r->mle_Top = first->si_MaxValue;
                        r->mle_Bottom = first->si_MinValue;
                    }
                }
            }
        }
        const uint64_t next = at + 8 + static_cast<uint64_t>(size) + (size & 1);
        if (next > d.size()) break;
        at = static_cast<size_t>(next);
    }
}

void ReadSmpl(ProjektInfo* pi, const std::vector<uint8_t>& d) {
    if (d.size() < kSamplerHeaderBytes) return;
    const uint32_t stored = GetLe32(d.data() + 28);
    // Only the loops the chunk really holds are kept; the header says so.
    const uint32_t loops = static_cast<uint32_t>(std::min<uint64_t>(stored, (d.size() - kSamplerHeaderBytes) / kSamplerLoopBytes));
    FreeSamplerBlock(pi);
    const int64_t bytes = kSamplerHeaderBytes + static_cast<int64_t>(loops) * kSamplerLoopBytes;
    if (auto* block = static_cast<uint8_t*>(MyGlobalAlloc(bytes, 7))) {
        std::memcpy(block, d.data(), static_cast<size_t>(bytes));
        PutLe32(block + 28, loops);
        pi->pi_SamplerBlock = block;
    }
    if (loops > 0) {
        const uint8_t* loop = d.data() + kSamplerHeaderBytes;
        const int64_t start = GetLe32(loop + 8), end = GetLe32(loop + 12);
        if (start < pi->pi_Length && end < pi->pi_Length && start <= end) {
            pi->pi_RangeInfo.ri_Left = static_cast<int32_t>(start);
            pi->pi_RangeInfo.ri_Right = static_cast<int32_t>(end + 1);
        }
    }
}

void ReadVrek(ProjektInfo* pi, const std::vector<uint8_t>& d) {
    VrekRecord* rec = GetVrekRecord(pi, 1);
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    if (!d.empty()) std::memcpy(rec->vr_Bytes, d.data(), std::min<size_t>(d.size(), kVrekBytes));
    // A tempo value of 0 means that no tempo is known: the project keeps its own.
    const double tempo = GetTempoValue(rec, 0);
    if (tempo > 0) {
        pi->pi_Tempo = tempo;
        if (pi->pi_SampleRate > 0) pi->pi_SamplesPerQuarter = pi->pi_SampleRate * 60.0 / tempo;
    }
    if (d.size() >= 32) {
        const auto num = static_cast<int32_t>(GetLe32(rec->vr_Bytes + 24));
        const auto den = static_cast<int32_t>(GetLe32(rec->vr_Bytes + 28));
        if (num >= 1 && num <= 99 && den >= 1 && den <= 64 && (den & (den - 1)) == 0) {
            pi->pi_MeterNumerator = num;
            pi->pi_MeterDenominator = den;
        }
    }
}

void ReadChrp(ProjektInfo* pi, const std::vector<uint8_t>& d) {
    for (size_t k = 0; k < 3; ++k) pi->pi_Extra[k] = d.size() >= 4 * k + 4 ? static_cast<int32_t>(GetLe32(d.data() + 4 * k)) : 0;
}

int CreateChunk(MmioHandle h, RiffChunk* ck, const char* id, uint32_t flags = 0, const char* type = nullptr) {
    *ck = RiffChunk{};
    if (type) ck->fccType = Id(type);
    if (id) ck->ckid = Id(id);
    return MmioCreateChunk(h, ck, flags) == 0;
}

int WriteBytes(MmioHandle h, const void* p, int64_t n) { return MmioWrite(h, p, n) == n; }

int WriteSmpl(ProjektInfo* pi, MmioHandle h, bool withRange) {
    const bool range = withRange && pi->pi_RangeInfo.ri_Right > pi->pi_RangeInfo.ri_Left;
    std::vector<uint8_t> block;
    if (pi->pi_SamplerBlock) {
        const auto* stored = static_cast<const uint8_t*>(pi->pi_SamplerBlock);
        block.assign(stored, stored + SamplerBlockBytes(pi));
        const uint32_t loops = GetLe32(block.data() + 28);
        if (!range && loops == 1) return 1;
        if (range && loops == 0) {
            block.resize(kSamplerHeaderBytes + kSamplerLoopBytes, 0);
            PutLe32(block.data() + 28, 1);
        }
    } else if (range) {
        block.assign(kSamplerHeaderBytes + kSamplerLoopBytes, 0);
        PutLe32(block.data() + 28, 1);
    } else {
        return 1;
    }
    if (range) {
        PutLe32(block.data() + kSamplerHeaderBytes + 8, static_cast<uint32_t>(pi->pi_RangeInfo.ri_Left));
        PutLe32(block.data() + kSamplerHeaderBytes + 12, static_cast<uint32_t>(pi->pi_RangeInfo.ri_Right - 1));
    }
    RiffChunk ck;
    if (!CreateChunk(h, &ck, "smpl")) return 0;
    if (!WriteBytes(h, block.data(), static_cast<int64_t>(block.size()))) return 0;
    return AscendWithSize(h, &ck);
}

int WriteCueAndAdtl(ProjektInfo* pi, MmioHandle h) {
    const int32_t markers = std::max(0, pi->pi_MarkerCounts[0]), ranges = std::max(0, pi->pi_RangeCount);
    if (markers + ranges == 0) return 1;
    if (h->pos + 32LL * (markers + ranges) >= 0x7FFFFF00LL) return 1;
    std::vector<uint8_t> cue(4);
    PutLe32(cue.data(), static_cast<uint32_t>(markers + ranges));
    int32_t next = 0;
    auto addPoint = [&](MarkerListEntry* m) {
        uint8_t p[24];
        m->mle_CueId = next;
        PutLe32(p, static_cast<uint32_t>(next++));
        PutLe32(p + 4, static_cast<uint32_t>(m->mle_Start));
        PutLe32(p + 8, Id("data"));
        PutLe32(p + 12, 0);
        PutLe32(p + 16, 0);
        PutLe32(p + 20, static_cast<uint32_t>(m->mle_Start));
        cue.insert(cue.end(), p, p + 24);
    };
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) addPoint(m);
    for (auto* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r)) addPoint(r);
    PutLe32(cue.data(), static_cast<uint32_t>(next));
    RiffChunk ck;
    if (!CreateChunk(h, &ck, "cue ") || !WriteBytes(h, cue.data(), static_cast<int64_t>(cue.size())) ||
        !AscendWithSize(h, &ck))
        return 0;
    RiffChunk list;
    if (!CreateChunk(h, &list, nullptr, MMIO_CREATELIST, "adtl")) return 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        RiffChunk sub;
        uint8_t idb[4];
        PutLe32(idb, static_cast<uint32_t>(m->mle_CueId));
        const char* name = m->mle_Name ? m->mle_Name : "";
        if (!CreateChunk(h, &sub, "labl") || !WriteBytes(h, idb, 4) ||
            !WriteBytes(h, name, static_cast<int64_t>(std::strlen(name)) + 1) || !AscendWithSize(h, &sub))
            return 0;
    }
    for (auto* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r)) {
        RiffChunk sub;
        uint8_t b[20] = {};
        PutLe32(b, static_cast<uint32_t>(r->mle_CueId));
        PutLe32(b + 4, static_cast<uint32_t>(r->mle_End - r->mle_Start));
        PutLe32(b + 8, Id("rgn "));
        if (!CreateChunk(h, &sub, "ltxt") || !WriteBytes(h, b, 20) || !AscendWithSize(h, &sub)) return 0;
    }
    return AscendWithSize(h, &list);
}
}  // namespace

int InfoIndexOf(uint32_t chunkId) {
    for (int i = 0; i < kInfoTextCount; ++i)
        if (chunkId == Id(kInfoIds[i])) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Reading

void ApplyWaveMarkerChunks(ProjektInfo* pi, const std::vector<WaveChunkData>& chunks) {
    if (!pi) return;
    for (const WaveChunkData& c : chunks) {
        const uint32_t listType = c.data.size() >= 4 ? GetLe32(c.data.data()) : 0;
        if (c.id == Id("cue "))
            ReadCue(pi, c.data);
        else if (c.id == Id("LIST") && listType == Id("INFO"))
            ReadInfo(pi, c.data);
        else if (c.id == Id("LIST") && listType == Id("adtl"))
            ReadAdtl(pi, c.data);
        else if (c.id == Id("vrek"))
            ReadVrek(pi, c.data);
        else if (c.id == Id("smpl"))
            ReadSmpl(pi, c.data);
        else if (c.id == Id("chrp"))
            ReadChrp(pi, c.data);
        // "plst" and everything else: skipped
    }
}

namespace {
void RememberFileAsRead(ProjektInfo* pi, const char* path);
int WriteMarkerChunks(ProjektInfo* pi, MmioHandle h, int wave, bool withRange);
}  // namespace

int ReadWaveMarkers(ProjektInfo* pi, MmioHandle h, const char* path) {
    if (!pi) return 0;
    MmioHandle own = nullptr;
    if (!h) {
        if (!path) return 0;
        h = own = OpenWaveFile(path, MMIO_READ, 0);
        if (!h) return 0;
    }
    int64_t body = 0, end = 0;
    std::vector<WaveChunkData> chunks;
    const bool wave = FindRiffForm(h, FourCC("WAVE"), &body, &end);
    if (wave) {
        WalkChunks(h, body, end, 1 << 16, [&](const ChunkRef& c) {
            const bool wanted = c.id == Id("cue ") || c.id == Id("vrek") || c.id == Id("smpl") || c.id == Id("chrp") ||
                                (c.id == Id("LIST") && (c.listType == Id("INFO") || c.listType == Id("adtl")));
            if (wanted) {
                WaveChunkData d{c.id, {}};
                if (ReadChunkData(h, c, kMaxMarkerChunk, &d.data)) chunks.push_back(std::move(d));
            }
            return true;
        });
    }
    if (own) CloseWaveFile(own);
    if (!wave) return 0;
    ApplyWaveMarkerChunks(pi, chunks);
    RememberWaveMarkersAsRead(pi);
    RememberFileAsRead(pi, path);
    return 1;
}

// ---------------------------------------------------------------------------
// The marker chunks as read

namespace {
// Per project: the chunks the writer made from the project right after its file was
// read. Closing with "store markers" compares against them, so that a file the user
// only opened (and perhaps viewed in a one-track view) is not rewritten. They are kept
// by the project's file, since a command may give the file a new project record. The
// project's chunk data is released before its tracks are closed, so the comparison is
// made then and kept.
struct MarkersAsRead {
    std::vector<uint8_t> bytes;
    int changedAtRelease = -1;  // -1 while the project still holds its chunk data
    // The file as it was read (path, size, modification time): a file written since
    // (its audio edited, or a new file of the same name) is not the one read.
    std::string path;
    int64_t size = -1, mtimeNs = -1;
};
std::mutex g_asReadLock;
std::unordered_map<std::string, MarkersAsRead> g_markersAsRead;  // by the project's file

std::string FileOfProject(const ProjektInfo* pi) { return std::string(pi->pi_Folder) + "|" + pi->pi_Name; }

bool StatOfFile(const std::string& path, int64_t* size, int64_t* mtimeNs) {
    struct stat st{};
    if (path.empty() || !plat::os::StatWin(path, &st)) return false;
    *size = static_cast<int64_t>(st.st_size);
    *mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Whether the file the project was read from still is as it was read.
bool FileAsRead(const MarkersAsRead& m) {
    if (m.path.empty()) return true;
    int64_t size = -1, mtime = -1;
    return StatOfFile(m.path, &size, &mtime) && size == m.size && mtime == m.mtimeNs;
}

// The bytes WriteWaveMarkers gives for the project, written into a scratch file. The
// marked range, which the writer stores as the sampler loop, is left out: a selection
// (made by the user or by an effect dialog on a project without one) changes only the
// view and is no reason to rewrite a file; it is stored with a real change.
bool RenderWaveMarkers(ProjektInfo* pi, std::vector<uint8_t>* out) {
    // The scratch file lies in memory where the system has such files: a file made
    // and removed in the temporary folder for every project opened costs its file
    // system an inode each time (a third of the file work of opening a list of sources).
    int error = 0;
    std::string path;
    MmioHandle h = nullptr;
    const int memory = ::memfd_create("qor-markers", MFD_CLOEXEC);
    if (memory >= 0) {
        path = "/proc/self/fd/" + std::to_string(memory);
        h = plat::os::MmioOpen(path, plat::os::MMIO_READWRITE, &error);
        if (!h) ::close(memory);
    }
    const bool inMemory = h != nullptr;
    if (!h) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-markers-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) return false;
        ::close(fd);
        h = plat::os::MmioOpen(path, plat::os::MMIO_READWRITE, &error);
    }
    bool ok = false;
    if (h) {
        // The scratch file is read back and removed at once: its writes are read from
        // the page cache, so it is never forced to the disk.
        ok = WriteMarkerChunks(pi, h, 1, false) != 0;
        plat::os::MmioClose(h);
    }
    if (ok && inMemory) {
        // Read back through the descriptor that holds the memory file.
        const off_t size = ::lseek(memory, 0, SEEK_END);
        out->resize(size > 0 ? static_cast<size_t>(size) : 0);
        size_t done = 0;
        while (ok && done < out->size()) {
            const ssize_t n = ::pread(memory, out->data() + done, out->size() - done, static_cast<off_t>(done));
            if (n > 0) done += static_cast<size_t>(n);
            else ok = n < 0 && errno == EINTR;
        }
        ok = ok && size >= 0;
    } else if (ok) {
        std::ifstream in(path, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = in.good() || in.eof();
    }
    if (inMemory) ::close(memory);
    else ::unlink(path.c_str());
    // The description of each track is written with the markers.
    if (ok)
        for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) AppendBextState(pi, si, out);
    return ok;
}
}  // namespace

void RememberWaveMarkersAsRead(ProjektInfo* pi) {
    // Sources that are only read (a mixdown from the command line) never have their
    // marker chunks written back: what they held as read is not kept to compare with.
    if (!pi || WaveProjectsReadOnly()) return;
    const std::string key = FileOfProject(pi);
    MarkersAsRead taken;
    const bool rendered = RenderWaveMarkers(pi, &taken.bytes);
    std::lock_guard<std::mutex> lock(g_asReadLock);
    const auto it = g_markersAsRead.find(key);
    if (it != g_markersAsRead.end() && it->second.changedAtRelease < 0) {
        taken.path = it->second.path;  // taken again after the open added to it: the same file
        taken.size = it->second.size;
        taken.mtimeNs = it->second.mtimeNs;
    }
    if (rendered) g_markersAsRead[key] = std::move(taken);
    else g_markersAsRead.erase(key);
}

void RememberWaveMarkersAsWritten(ProjektInfo* pi) {
    if (!pi) return;
    {
        // Once the project's chunk data is gone there is nothing left to compare.
        std::lock_guard<std::mutex> lock(g_asReadLock);
        const auto it = g_markersAsRead.find(FileOfProject(pi));
        if (it != g_markersAsRead.end() && it->second.changedAtRelease >= 0) {
            it->second.changedAtRelease = 0;
            it->second.path.clear();
            return;
        }
    }
    MarkersAsRead taken;
    // The file is still being finished: its size and time are not the ones to keep.
    if (!RenderWaveMarkers(pi, &taken.bytes)) return;
    std::lock_guard<std::mutex> lock(g_asReadLock);
    g_markersAsRead[FileOfProject(pi)] = std::move(taken);
}

namespace {
void RememberFileAsRead(ProjektInfo* pi, const char* path) {
    MarkersAsRead probe;
    if (!pi || !path || !StatOfFile(path, &probe.size, &probe.mtimeNs)) return;
    std::lock_guard<std::mutex> lock(g_asReadLock);
    if (const auto it = g_markersAsRead.find(FileOfProject(pi)); it != g_markersAsRead.end()) {
        it->second.path = path;
        it->second.size = probe.size;
        it->second.mtimeNs = probe.mtimeNs;
    }
}
}  // namespace

bool WaveMarkersChangedSinceRead(ProjektInfo* pi) {
    if (!pi) return false;
    {
        std::lock_guard<std::mutex> lock(g_asReadLock);
        const auto it = g_markersAsRead.find(FileOfProject(pi));
        if (it == g_markersAsRead.end()) return true;
        if (it->second.changedAtRelease >= 0) return it->second.changedAtRelease != 0 || !FileAsRead(it->second);
        if (!FileAsRead(it->second)) return true;
    }
    std::vector<uint8_t> now;
    if (!RenderWaveMarkers(pi, &now)) return true;
    std::lock_guard<std::mutex> lock(g_asReadLock);
    const auto it = g_markersAsRead.find(FileOfProject(pi));
    return it == g_markersAsRead.end() || it->second.bytes != now;
}

namespace {
// Called before the project's chunk data goes: the comparison is made while it is there.
void SettleWaveMarkersAsRead(ProjektInfo* pi) {
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(g_asReadLock);
        const auto it = g_markersAsRead.find(FileOfProject(pi));
        open = it != g_markersAsRead.end() && it->second.changedAtRelease < 0;
    }
    if (!open) return;
    const bool changed = WaveMarkersChangedSinceRead(pi);
    std::lock_guard<std::mutex> lock(g_asReadLock);
    if (const auto it = g_markersAsRead.find(FileOfProject(pi)); it != g_markersAsRead.end()) {
        it->second.changedAtRelease = changed ? 1 : 0;
        it->second.bytes.clear();
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Writing

int WriteWaveMarkers(ProjektInfo* pi, MmioHandle h, const char* path, int wave) {
    (void)path;
    return WriteMarkerChunks(pi, h, wave, true);
}

namespace {
// `withRange` clear: the marked range is left out of the sampler loop (see RenderWaveMarkers).
int WriteMarkerChunks(ProjektInfo* pi, MmioHandle h, int wave, bool withRange) {
    if (!pi || !h) return 0;
    if (wave) {
        if (!WriteSmpl(pi, h, withRange)) return 0;
        if (!WriteCueAndAdtl(pi, h)) return 0;
    }
    bool anyText = false;
    for (int i = 0; i < kInfoTextCount; ++i)
        if (const char* t = GetInfoString(pi, i); t && *t) anyText = true;
    if (anyText) {
        RiffChunk list;
        if (!CreateChunk(h, &list, nullptr, MMIO_CREATELIST, "INFO")) return 0;
        for (int i = 0; i < kInfoTextCount; ++i)
            if (!WriteInfoChunk(h, Id(kInfoIds[i]), GetInfoString(pi, i))) return 0;
        if (!AscendWithSize(h, &list)) return 0;
    }
    uint8_t vrek[kVrekBytes] = {};
    if (const VrekRecord* rec = GetVrekRecord(pi, 0)) std::memcpy(vrek, rec->vr_Bytes, kVrekBytes);
    PutLe32(vrek + 24, static_cast<uint32_t>(pi->pi_MeterNumerator));
    PutLe32(vrek + 28, static_cast<uint32_t>(pi->pi_MeterDenominator));
    RiffChunk ck;
    if (!CreateChunk(h, &ck, "vrek") || !WriteBytes(h, vrek, kVrekBytes) || !AscendWithSize(h, &ck)) return 0;
    uint8_t chrp[12];
    for (int k = 0; k < 3; ++k) PutLe32(chrp + 4 * k, static_cast<uint32_t>(pi->pi_Extra[k]));
    if (!CreateChunk(h, &ck, "chrp") || !WriteBytes(h, chrp, 12) || !AscendWithSize(h, &ck)) return 0;
    return 1;
}
}  // namespace

int WriteInfoChunk(MmioHandle h, uint32_t id, const char* text) {
    if (!text || !*text) return 1;
    RiffChunk ck{};
    ck.ckid = id;
    if (MmioCreateChunk(h, &ck, 0) != 0) return 0;
    if (!WriteBytes(h, text, static_cast<int64_t>(std::strlen(text)) + 1)) return 0;
    return AscendWithSize(h, &ck);
}

int AscendWithSize(MmioHandle h, RiffChunk* chunk) {
    if (!h || !chunk) return 0;
    chunk->dwFlags |= MMIO_DIRTY;
    return MmioAscend(h, chunk) == 0;
}

// ---------------------------------------------------------------------------
// Tempo values

double TempoFromParts(int32_t whole, int32_t fraction) {
    if (fraction == 0) return whole;
    return whole + fraction * 1e-8;
}

double GetTempoValue(const VrekRecord* rec, int kind) {
    if (!rec || kind < 0 || kind > 2) return 0.0;
    return TempoFromParts(static_cast<int32_t>(GetLe32(rec->vr_Bytes + kVrekOffsets[kind][0])),
                          static_cast<int32_t>(GetLe32(rec->vr_Bytes + kVrekOffsets[kind][1])));
}

bool SetTempoValue(VrekRecord* rec, double tempo, bool keep) {
    if (!rec) return false;
    if (keep && IsValidTempoValue(rec, 1)) return false;
    const double whole = std::floor(tempo);
    const auto fraction = static_cast<int32_t>(std::lround((tempo - whole) * 1e8));
    PutLe32(rec->vr_Bytes + 16, static_cast<uint32_t>(static_cast<int32_t>(whole)));
    PutLe32(rec->vr_Bytes + 20, static_cast<uint32_t>(fraction));
    return true;
}

bool IsValidTempo(double tempo) { return tempo >= 2.0 && tempo <= 240.0; }
bool IsValidTempoValue(const VrekRecord* rec, int kind) { return rec && IsValidTempo(GetTempoValue(rec, kind)); }

VrekRecord* GetVrekRecord(ProjektInfo* pi, int create) {
    if (!pi) return nullptr;
    if (!pi->pi_VrekRecord && create) {
        pi->pi_VrekRecord = MyGlobalAlloc(sizeof(VrekRecord), 7);
        if (pi->pi_VrekRecord) std::memset(pi->pi_VrekRecord, 0, sizeof(VrekRecord));
    }
    return static_cast<VrekRecord*>(pi->pi_VrekRecord);
}

// ---------------------------------------------------------------------------
// INFO texts

const char* GetInfoString(ProjektInfo* pi, int index) {
    if (!pi || !pi->pi_InfoTexts || index < 0 || index >= kInfoTextCount) return nullptr;
    return static_cast<InfoTexts*>(pi->pi_InfoTexts)->it_Text[index];
}

int SetInfoString(ProjektInfo* pi, int index, const char* text) {
    if (!pi || index < 0 || index >= kInfoTextCount) return 0;
    if (!pi->pi_InfoTexts) {
        pi->pi_InfoTexts = MyGlobalAlloc(sizeof(InfoTexts), 7);
        if (!pi->pi_InfoTexts) return 0;
        std::memset(pi->pi_InfoTexts, 0, sizeof(InfoTexts));
    }
    char*& slot = static_cast<InfoTexts*>(pi->pi_InfoTexts)->it_Text[index];
    if (slot) MyGlobalFree(slot, static_cast<int64_t>(std::strlen(slot)) + 1, 1);
    slot = nullptr;
    if (!text) return 1;
    const size_t n = std::min<size_t>(std::strlen(text), kInfoTextMax);
    slot = static_cast<char*>(MyGlobalAlloc(static_cast<int64_t>(n) + 1, 1));
    if (!slot) return 0;
    std::memcpy(slot, text, n);
    slot[n] = 0;
    return 1;
}

void CopyInfoStrings(ProjektInfo* from, ProjektInfo* to) {
    if (!from || !to || from == to) return;
    for (int i = 0; i < kInfoTextCount; ++i)
        if (const char* t = GetInfoString(from, i)) SetInfoString(to, i, t);
}

void FreeInfoStrings(ProjektInfo* pi) {
    if (!pi || !pi->pi_InfoTexts) return;
    for (int i = 0; i < kInfoTextCount; ++i) SetInfoString(pi, i, nullptr);
    MyGlobalFree(pi->pi_InfoTexts, sizeof(InfoTexts), 7);
    pi->pi_InfoTexts = nullptr;
}

// ---------------------------------------------------------------------------

int32_t SamplerBlockBytes(const ProjektInfo* pi) {
    if (!pi || !pi->pi_SamplerBlock) return 0;
    return kSamplerHeaderBytes +
           static_cast<int32_t>(GetLe32(static_cast<const uint8_t*>(pi->pi_SamplerBlock) + 28)) * kSamplerLoopBytes;
}

void FreeSamplerBlock(ProjektInfo* pi) {
    if (!pi || !pi->pi_SamplerBlock) return;
    MyGlobalFree(pi->pi_SamplerBlock, SamplerBlockBytes(pi), 7);
    pi->pi_SamplerBlock = nullptr;
}

void FreeWaveChunkData(ProjektInfo* pi) {
    if (!pi) return;
    SettleWaveMarkersAsRead(pi);
    FreeSamplerBlock(pi);
    FreeInfoStrings(pi);
    if (pi->pi_VrekRecord) MyGlobalFree(pi->pi_VrekRecord, sizeof(VrekRecord), 7);
    pi->pi_VrekRecord = nullptr;
}

MarkerListEntry* FindMarkerByCueId(ProjektInfo* pi, int32_t id) {
    if (!pi) return nullptr;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if ((m->mle_Flags3 & MLE3_CUE) && m->mle_CueId == id) return m;
    return nullptr;
}

MarkerListEntry* FindRangeByCueId(ProjektInfo* pi, int32_t id) {
    if (!pi) return nullptr;
    for (auto* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
        if ((r->mle_Flags3 & MLE3_CUE) && r->mle_CueId == id) return r;
    return nullptr;
}

MarkerListEntry* AddProjektMarker(ProjektInfo* pi, int32_t position, const char* name) {
    if (!pi) return nullptr;
    // The lock first: without it no marker is made (one made would join no list).
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    MarkerListEntry* m = CreateMarkerListEntry(__FILE__, __LINE__);
    if (!m) return nullptr;
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = position;
    SetMarkerName(m, name ? name : "");
    MarkerListEntry* pred = nullptr;
    for (auto* o = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); o && o->mle_Start <= position; o = NextOf(o)) pred = o;
    InsertNode(&pi->pi_MarkerLists[0], &m->node, pred ? &pred->node : nullptr, &pi->pi_MarkerCounts[0]);
    return m;
}

MarkerListEntry* AddProjektRange(ProjektInfo* pi, int32_t left, int32_t right, const char* name) {
    if (!pi) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    MarkerListEntry* r = CreateMarkerListEntry(__FILE__, __LINE__);
    if (!r) return nullptr;
    r->ple_Kind = PLE_RANGE;
    r->mle_Start = left;
    r->mle_End = right;
    SetMarkerName(r, name ? name : "");
    AddTail(&pi->pi_RangeList, &r->node, &pi->pi_RangeCount);
    return r;
}

void RemoveProjektMarker(ProjektInfo* pi, MarkerListEntry* mle) {
    if (!pi || !mle) return;
    if (!RemoveNode(&mle->node, &pi->pi_MarkerCounts[0])) return;
    if (pi->pi_CurrentMarker == mle) pi->pi_CurrentMarker = nullptr;
    FreeMarkerListEntry(mle);
}
