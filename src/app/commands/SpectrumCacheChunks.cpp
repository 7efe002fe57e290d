// LIST "spnl" of a virtual project: the spectrum cache's records, and the data files
// that saving makes from the temporary files.
#include "app/commands/SpectrumCacheChunks.h"

#include <filesystem>
#include <new>

#include "DSP/convolution/SpectrumCache.h"
#include "engine/Records.h"
#include "platform/os/files/Path.h"
#include "storage/project/ProjectChunks.h"

namespace {
// Stores a project's spectrum cache as a list of fixed-size records and rebuilds the cache from
// them. Writing first turns temporary data into data files, then records path, channels, id, use
// count and file time; reading takes the same offsets and passes each record to the cache. The two
// functions share the record layout, so an offset changed in one must change in the other.
const uint32_t kSpnl = plat::os::FourCC("spnl"), kSpne = plat::os::FourCC("spne");
constexpr size_t kRecordBytes = sizeof(SpectrumCacheRecord);  // 276
}  // namespace

int WriteSpectrumCacheList(ProjectWriter* w, ProjektInfo* pi) {
    SpectrumCache* cache = pi ? pi->pi_SpectrumCache : nullptr;
    if (!w || !cache || cache->Count() == 0) return 1;
    RiffChunk list;
    if (!CreateListChunk(*w, &list, kSpnl)) return 0;
    // The ids are copied first and each entry is looked up again, so the loop holds no iterator
    // into the cache while MakeFileName works on it.
    std::vector<int32_t> ids;
    for (const SpectrumCacheEntry& e : cache->Entries()) ids.push_back(e.id);
    for (int32_t id : ids) {
        SpectrumCacheEntry* e = cache->Find(id);
        // Entries that nobody uses are not saved.
        if (!e || e->useCount < 1) continue;
        // Temporary data become the saved data file (the temporary file stays for the session).
        if (!e->tempFile.empty() && e->tempChannels > 0) {
            if (e->dataFile.empty() && !cache->MakeFileName(e, false)) continue;
            std::error_code ec;
            std::filesystem::copy_file(e->tempFile, e->dataFile, std::filesystem::copy_options::overwrite_existing, ec);
            // An entry whose data cannot be copied is left out, and the save goes on; only a
            // failing chunk write returns 0.
            if (ec) continue;
            e->dataChannels = e->tempChannels;
        }
        if (e->dataFile.empty() || e->dataChannels <= 0) continue;
        // Taken after the copy, so that the stored time belongs to the file as it now lies on
        // disk.
        e->fileTime = GetFileWriteTime(e->dataFile);
        ChunkRecord r(kRecordBytes);
        // At most 259 characters go into the 260-byte field, which leaves room for the terminating
        // zero.
        r.PutText(0, 260, plat::os::ToWindowsPath(e->dataFile).c_str(), 259);
        r.PutI32(260, e->dataChannels);
        r.PutI32(264, e->id);
        r.PutI32(268, e->useCount);
        r.PutI32(272, e->fileTime);
        if (!WriteRecordChunk(*w, kSpne, r)) return 0;
    }
    return AscendChunk(*w, &list);
}

int ReadSpectrumCacheList(ProjectLoad* ld, ProjektInfo* pi, const RiffChunk& list) {
    if (!ld || !pi) return 1;
    if (!pi->pi_SpectrumCache) {
        pi->pi_SpectrumCache = new (std::nothrow) SpectrumCache(plat::os::ToLocalPath(ld->path));
        if (!pi->pi_SpectrumCache) return 1;
    }
    RiffChunk c;
    bool first = true;
    while (NextChildChunk(ld->h, &c, &list)) {
        if (c.ckid != kSpne) continue;
        ChunkRecord r(kRecordBytes);
        if (!ReadRecord(*ld, c, r)) return 0;
        SpectrumCacheRecord rec{};
        const std::string path = plat::os::ToLocalPath(r.GetText(0, 260));
        // std::string::copy adds no terminator; the zeroed record and the one byte held back
        // provide it.
        path.copy(rec.dataFile, sizeof rec.dataFile - 1);
        rec.dataChannels = r.GetI32(260);
        rec.id = r.GetI32(264);
        rec.useCount = r.GetI32(268);
        rec.fileTime = r.GetI32(272);
        // A data file missing or changed since the save drops its entry; the effect analyses again.
        pi->pi_SpectrumCache->AddFromChunk(rec, first);
        first = false;
    }
    return 1;
}
