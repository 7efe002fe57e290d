// Placeholder for the cache page constructor until the page cache is built.
#include "engine/PageCache.h"

PageEntry* NewPageEntry(int) {
    static PageEntry placeholder;
    return &placeholder;
}
void FreePageEntry(PageEntry*) {}
