// The name index of the open projects during a batch of opens.
#include "engine/projects/ProjektLookup.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Text.h"

namespace {

bool EndsInWavName(const std::string& key) { return key.size() >= 4 && key.compare(key.size() - 4, 4, ".wav") == 0; }

// Answers to a name other than its stored one: wave walks compare AIFF and Ogg readers
// under their source extension.
bool AnswersToOtherName(const ProjektInfo* p) {
    return (p->pi_SampleFlags & SFF_AIFF) == SFF_AIFF || (p->pi_SampleFlags & SFF_OGG) == SFF_OGG;
}

// One list: a settled front of indexed projects (numbered in list order) and the
// projects of the current item behind it.
struct ListIndex {
    EngineList* list = nullptr;
    int32_t* count = nullptr;
    bool built = false;
    uint32_t revision = 0;
    int32_t settled = 0;
    EngineNode* lastSettled = nullptr;  // compared, never followed
    int32_t itemStart = 0;
    int32_t wavNames = 0;
    std::unordered_multimap<std::string, std::pair<int32_t, ProjektInfo*>> byKey;
    std::vector<std::pair<int32_t, ProjektInfo*>> always;

    void Clear() {
        byKey.clear();
        always.clear();
        settled = 0;
        lastSettled = nullptr;
        wavNames = 0;
    }

    void Add(ProjektInfo* p) {
        const int32_t seq = settled++;
        std::string key = ProjektNameKey(p->pi_Name, sizeof p->pi_Name);
        if (EndsInWavName(key)) ++wavNames;
        if (AnswersToOtherName(p)) always.emplace_back(seq, p);
        byKey.emplace(std::move(key), std::make_pair(seq, p));
        lastSettled = &p->node;
    }

    // Brings the front up to the projects open before the current item; returns the
    // first project behind it.
    ProjektInfo* Sync() {
        const int32_t length = *count;
        if (!built || revision != ProjektListRevision() || length < settled) {
            Clear();
            revision = ProjektListRevision();
            built = true;
        }
        // Walk back from the end over the projects behind the front; the one before
        // them must be the front's last.
        std::vector<ProjektInfo*> behind;
        EngineNode* n = GetTailNode(list);
        for (int32_t i = length; i > settled && n; --i, n = GetPrevNode(n)) behind.push_back(FromNode<ProjektInfo>(n));
        if (n != lastSettled || static_cast<int32_t>(behind.size()) != length - settled) {
            Clear();
            behind.clear();
            for (ProjektInfo* p = TailOf<ProjektInfo>(list); p; p = PrevOf(p)) behind.push_back(p);
        }
        // `behind` runs from the end of the list towards the front.
        const int32_t target = std::min(itemStart, length);
        auto p = behind.rbegin();
        for (; p != behind.rend() && settled < target; ++p) Add(*p);
        return p == behind.rend() ? nullptr : *p;
    }
};

struct Batch {
    int depth = 0;
    ListIndex wave, views;
};
thread_local Batch g_batch;

}  // namespace

std::string ProjektNameKey(const char* stored, size_t capacity) {
    std::string key(stored, strnlen(stored, capacity));
    for (char& c : key) c = plat::os::FoldCase1252(c);
    return key;
}

void BeginProjektLookupBatch() {
    if (g_batch.depth++ > 0 || !GI) return;
    g_batch.wave = ListIndex{};
    g_batch.views = ListIndex{};
    g_batch.wave.list = &GI->gi_WaveProjects;
    g_batch.wave.count = &sb_Projekts;
    g_batch.views.list = &GI->gi_VirtualProjects;
    g_batch.views.count = &sb_PLProjekts;
    NextProjektLookupItem();
}

void EndProjektLookupBatch() {
    if (--g_batch.depth > 0) return;
    g_batch.wave = ListIndex{};
    g_batch.views = ListIndex{};
}

void NextProjektLookupItem() {
    if (g_batch.depth == 0 || !GI) return;
    g_batch.wave.itemStart = sb_Projekts;
    g_batch.views.itemStart = sb_PLProjekts;
}

bool LookupProjektsByName(EngineList* list, const std::string& key, const std::string& key2, ProjektLookupView* out) {
    if (g_batch.depth == 0 || !GI || !list || !out) return false;
    ListIndex* index = list == g_batch.wave.list ? &g_batch.wave : list == g_batch.views.list ? &g_batch.views : nullptr;
    if (!index) return false;
    out->rest = index->Sync();
    out->wavNames = index->wavNames > 0;
    std::vector<std::pair<int32_t, ProjektInfo*>> found = index->always;
    for (const std::string* k : {&key, &key2}) {
        if (k == &key2 && (key2.empty() || key2 == key)) continue;
        for (auto [at, end] = index->byKey.equal_range(*k); at != end; ++at) found.push_back(at->second);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out->candidates.clear();
    for (const auto& f : found) out->candidates.push_back(f.second);
    return true;
}
