// Name lookups of the open projects while a batch of files opens one after another
// (a session's windows): an index of the projects open before the batch's current
// item, keyed by their folded names, instead of a walk over every open project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Lists.h"
#include "engine/Records.h"

// Held while the batch runs; nests. The projects open before an item keep their names
// and folders while the later items open (a list change the revision counter sees,
// such as a rename on a walk or a closed project, keys them again).
void BeginProjektLookupBatch();
void EndProjektLookupBatch();
// The next file of the batch starts: the projects opened so far join the index.
void NextProjektLookupItem();

// The key of a stored name: its bytes up to the terminator (or the capacity), folded
// as the Windows-1252 comparisons fold them.
std::string ProjektNameKey(const char* stored, size_t capacity);

// What a lookup in list order has to look at, from the index: the indexed projects whose
// key is `key` or `key2` (when not empty), together with those `always` names (they
// answer to a name other than their own), in list order, and the first project behind the
// indexed ones (to be walked as before). False outside a batch or for another list: the
// caller walks the whole list. `wavNames` tells whether an indexed project's stored name
// ends in ".wav" (a wave walk renames those on its way).
struct ProjektLookupView {
    std::vector<ProjektInfo*> candidates;
    ProjektInfo* rest = nullptr;
    bool wavNames = false;
};
bool LookupProjektsByName(EngineList* list, const std::string& key, const std::string& key2, ProjektLookupView* out);

// The first project the view holds, in list order, that `matches`: its candidates,
// then the projects behind the indexed ones.
template <class Match>
ProjektInfo* FirstInView(const ProjektLookupView& view, Match matches) {
    for (ProjektInfo* p : view.candidates)
        if (matches(p)) return p;
    for (ProjektInfo* p = view.rest; p; p = NextOf(p))
        if (matches(p)) return p;
    return nullptr;
}
