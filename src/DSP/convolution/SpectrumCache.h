// The spectrum cache of a virtual project: analysed impulse-response data of the
// room simulators and valve amplifiers, kept in raw float files beside the project
// under integer ids so that an effect reads them back instead of analysing again.
#pragma once

#include <cstdint>
#include <list>
#include <string>

struct SpectrumCacheEntry {
    int32_t id = -1;
    int32_t useCount = 0;
    std::string dataFile;       // "_I%02d_%03d.SPC"
    int32_t dataChannels = 0;
    std::string tempFile;       // "_I%02d_%03d.TMP", empty until first stored
    bool editing = false;
    int32_t copies = 0;
    int32_t tempChannels = 0;
    int32_t fileTime = 0;
    int64_t pending = 0;        // clock of the last registration; 0 once on disk
    int64_t created = 0;
};

// One "spne" record of a project file (276 bytes).
struct SpectrumCacheRecord {
    char dataFile[260];
    int32_t dataChannels;
    int32_t id;
    int32_t useCount;
    int32_t fileTime;
};
static_assert(sizeof(SpectrumCacheRecord) == 276);

class SpectrumCache {
public:
    // The cache of the project stored at `projectPath` (folder and base name give the file names).
    explicit SpectrumCache(std::string projectPath);
    ~SpectrumCache();
    SpectrumCache(const SpectrumCache&) = delete;
    SpectrumCache& operator=(const SpectrumCache&) = delete;

    // Frees all entries; with deleteFiles also each entry's temporary file that no undo copy shares.
    void Clear(bool deleteFiles);
    void Destroy() { Clear(true); }
    SpectrumCacheEntry* Find(int32_t id);
    // Inserts in ascending id order; an entry without id gets the smallest free one.
    bool Insert(SpectrumCacheEntry entry);
    SpectrumCacheEntry* NewEntry();
    bool AddFromChunk(const SpectrumCacheRecord& record, bool first);
    bool MakeFileName(SpectrumCacheEntry* entry, bool temporary);
    // Gives the caller an entry of its own: the id kept, or a new one.
    bool Register(int32_t* id);
    // Writes the analysed blocks (b optional, of a's size) to the entry's temporary file.
    bool Store(int32_t id, const float* a, int32_t aValues, const float* b, int32_t bValues);
    bool IsAvailable(int32_t id, int32_t frames);
    // Reads up to `count` values of a channel (1 or 2) from value `first` on into
    // dst[first..]; dst holds `capacity` values. The number of values read.
    int32_t Read(int32_t id, float* dst, int32_t capacity, int32_t first, int32_t count, int32_t channel);
    bool SetEditing(int32_t id, bool editing);
    bool AddRef(int32_t id);
    bool Release(int32_t id);
    // A copy of the cache; an undo copy (undo false) raises the copies of entries with a temporary file.
    SpectrumCache* Clone(bool undo);
    void Assign(const SpectrumCache& other);

    const std::list<SpectrumCacheEntry>& Entries() const { return entries_; }
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

private:
    SpectrumCacheEntry* Place(SpectrumCacheEntry entry);
    // The file to read: the temporary file when written, else the data file; its channels.
    const std::string* DataOf(const SpectrumCacheEntry& e, int32_t* channels) const;

    std::string project_;
    std::list<SpectrumCacheEntry> entries_;
};

// Last-write time of a file (seconds), or the millisecond clock when it does not exist.
int32_t GetFileWriteTime(const std::string& path);
