// The spectrum cache.
#include "DSP/convolution/SpectrumCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(n);
}

}  // namespace

int32_t GetFileWriteTime(const std::string& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return static_cast<int32_t>(NowMs());
    // The file clock's epoch depends on the platform; going through the system clock gives seconds
    // that can be compared with a saved fileTime.
    const auto sys = std::chrono::file_clock::to_sys(t);
    return static_cast<int32_t>(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)));
}

SpectrumCache::SpectrumCache(std::string projectPath) : project_(std::move(projectPath)) {}

// Leaves the temporary files on disk; Destroy is the call that also removes them.
SpectrumCache::~SpectrumCache() { Clear(false); }

void SpectrumCache::Clear(bool deleteFiles) {
    if (deleteFiles)
        for (const SpectrumCacheEntry& e : entries_)
            if (e.copies <= 1 && !e.tempFile.empty()) {
                std::error_code ec;
                fs::remove(e.tempFile, ec);
            }
    entries_.clear();
}

SpectrumCacheEntry* SpectrumCache::Find(int32_t id) {
    if (id < 0) return nullptr;
    for (SpectrumCacheEntry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

bool SpectrumCache::Insert(SpectrumCacheEntry entry) { return Place(std::move(entry)) != nullptr; }

// Keeps the list in ascending id order without duplicates. With ids 0, 1 and 3 an entry without id
// gets 2, one with id 5 goes to the end and one with id 1 is refused with null. The returned
// pointer stays valid while other entries are added, because a list does not move its elements.
SpectrumCacheEntry* SpectrumCache::Place(SpectrumCacheEntry entry) {
    if (entries_.empty()) {
        if (entry.id < 0) entry.id = 0;
        entries_.push_back(std::move(entry));
        return &entries_.back();
    }
    // The first gap in the ids takes an entry without id, or one whose id lies in it.
    int32_t a = -1;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->id <= a + 1) {
            a = it->id;
            continue;
        }
        if (entry.id < 0 || (entry.id > a && entry.id < it->id)) {
            if (entry.id < 0) entry.id = a + 1;
            return &*entries_.insert(it, std::move(entry));
        }
        a = it->id;
    }
    if (entry.id < 0 || entry.id > entries_.back().id) {
        if (entry.id < 0) entry.id = entries_.back().id + 1;
        entries_.push_back(std::move(entry));
        return &entries_.back();
    }
    return nullptr;
}

SpectrumCacheEntry* SpectrumCache::NewEntry() {
    SpectrumCacheEntry e;
    e.created = NowMs();
    return Place(std::move(e));
}

bool SpectrumCache::MakeFileName(SpectrumCacheEntry* entry, bool temporary) {
    if (!entry || project_.empty()) return false;
    // For the project C:\Songs\Mix.dat and id 3 the first temporary name is
    // C:\Songs\Mix_I03_000.TMP. The file is not created here, so a second call before writing
    // gives the same name.
    const fs::path p(project_);
    const std::string stem = (p.parent_path() / p.stem()).string();
    for (int32_t n = 0; n < 1000000; ++n) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "_I%02d_%03d.%s", entry->id, n, temporary ? "TMP" : "SPC");
        const std::string name = stem + suffix;
        std::error_code ec;
        if (!fs::exists(name, ec)) {
            (temporary ? entry->tempFile : entry->dataFile) = name;
            return true;
        }
    }
    return false;
}

bool SpectrumCache::AddFromChunk(const SpectrumCacheRecord& r, bool first) {
    if (first) Clear(true);
    if (r.useCount < 1) return false;
    // The field may fill all 260 bytes without a closing zero, so strnlen bounds the read.
    const std::string path(r.dataFile, strnlen(r.dataFile, sizeof r.dataFile));
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return false;
    if (GetFileWriteTime(path) != r.fileTime) return false;  // changed since the project was saved
    SpectrumCacheEntry e;
    e.dataFile = path;
    e.dataChannels = r.dataChannels;
    e.id = r.id;
    e.useCount = r.useCount;
    e.fileTime = r.fileTime;
    e.created = NowMs();
    return Insert(std::move(e));
}

bool SpectrumCache::Register(int32_t* id) {
    if (!id) return false;
    if (SpectrumCacheEntry* e = Find(*id)) {
        // With one user and no editing the entry is kept, and pending makes the next Store rewrite
        // its data. Otherwise the caller gives up its use and gets an entry of its own, so that
        // others still read the old data.
        if (e->useCount <= 1 && !e->editing) {
            e->pending = NowMs();
            return true;
        }
        --e->useCount;
        e->editing = false;
    }
    SpectrumCacheEntry* n = NewEntry();
    if (!n) return false;
    n->useCount = 1;
    n->pending = NowMs();
    // 0 means stored, so a clock reading of 0 would make Store skip the write.
    if (n->pending == 0) n->pending = 1;
    *id = n->id;
    return true;
}

bool SpectrumCache::Store(int32_t id, const float* a, int32_t aValues, const float* b, int32_t bValues) {
    SpectrumCacheEntry* e = Find(id);
    if (!e || !a || aValues <= 0) return false;
    // Without a new registration nothing is written and the call still succeeds.
    if (!e->pending) return true;
    if (e->tempFile.empty() && !MakeFileName(e, true)) return false;
    std::ofstream f(e->tempFile, std::ios::binary | std::ios::trunc);
    bool ok = static_cast<bool>(f);
    int32_t blocks = 0;
    if (ok) {
        f.write(reinterpret_cast<const char*>(a), int64_t{aValues} * 4);
        ok = static_cast<bool>(f);
        if (ok) ++blocks;
        // A second block of another size is left out, because Read finds channel 2 by halving the
        // file.
        if (ok && b && bValues == aValues) {
            f.write(reinterpret_cast<const char*>(b), int64_t{bValues} * 4);
            ok = static_cast<bool>(f);
            if (ok) ++blocks;
        }
        // Buffered data can fail to reach the disk as late as close, hence the second check.
        f.close();
        ok = ok && !f.fail();
    }
    e->tempChannels = blocks;
    e->pending = 0;
    e->copies = 1;
    return ok;
}

const std::string* SpectrumCache::DataOf(const SpectrumCacheEntry& e, int32_t* channels) const {
    if (!e.tempFile.empty() && e.tempChannels > 0) {
        *channels = e.tempChannels;
        return &e.tempFile;
    }
    if (!e.dataFile.empty() && e.dataChannels > 0) {
        *channels = e.dataChannels;
        return &e.dataFile;
    }
    return nullptr;
}

bool SpectrumCache::IsAvailable(int32_t id, int32_t frames) {
    SpectrumCacheEntry* e = Find(id);
    if (!e || e->pending) return false;
    int32_t ch = 0;
    const std::string* file = DataOf(*e, &ch);
    if (!file) return false;
    const int64_t size = FileSize(*file);
    return size >= 0 && size >= int64_t{frames} * ch * 4;
}

int32_t SpectrumCache::Read(int32_t id, float* dst, int32_t capacity, int32_t first, int32_t count, int32_t channel) {
    if (!dst || first < 0 || count <= 0 || channel < 1 || channel > 2) return 0;
    SpectrumCacheEntry* e = Find(id);
    if (!e || e->pending) return 0;
    int32_t ch = 0;
    const std::string* file = DataOf(*e, &ch);
    if (!file || channel > ch) return 0;
    const int64_t size = FileSize(*file);
    if (size <= 0) return 0;
    // The channels lie one after the other, not interleaved, so f is the bytes of one. In a file
    // of 8000 bytes with 2 channels, channel 2 from value 100 starts at byte 4400.
    const int64_t f = size / ch;
    // Whole values only, from `first` to the end of the channel block and of the destination.
    int64_t n = std::min<int64_t>({f - 4 * int64_t{first}, 4 * (int64_t{capacity} - first), 4 * int64_t{count}});
    n -= n % 4;
    // n is 0 or negative when first lies at or past the end of the block or the destination.
    if (n <= 0) return 0;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return 0;
    in.seekg(4 * int64_t{first} + (channel - 1) * f);
    in.read(reinterpret_cast<char*>(dst + first), n);
    return static_cast<int32_t>(in.gcount() / 4);
}

// While editing is set, Register does not hand the same entry back but opens a new one.
bool SpectrumCache::SetEditing(int32_t id, bool editing) {
    SpectrumCacheEntry* e = Find(id);
    if (!e) return false;
    e->editing = editing;
    return true;
}

bool SpectrumCache::AddRef(int32_t id) {
    SpectrumCacheEntry* e = Find(id);
    if (!e) return false;
    ++e->useCount;
    return true;
}

// An entry with no uses left stays in the list with its files until Clear runs.
bool SpectrumCache::Release(int32_t id) {
    SpectrumCacheEntry* e = Find(id);
    if (!e) return false;
    if (e->useCount > 0) --e->useCount;
    return true;
}

SpectrumCache* SpectrumCache::Clone(bool undo) {
    auto* c = new SpectrumCache(project_);
    for (const SpectrumCacheEntry& e : entries_) {
        c->entries_.push_back(e);
        // For a stored entry the count goes from 1 to 2 in the clone alone, so Clear(true) on the
        // clone leaves the shared file.
        if (!undo && !e.tempFile.empty()) ++c->entries_.back().copies;
    }
    return c;
}

void SpectrumCache::Assign(const SpectrumCache& other) {
    // Runs before the copy, so other must be a different cache. The files stay, as the copied
    // entries may name the same ones.
    Clear(false);
    entries_ = other.entries_;
}
