// List operations. The header's head/tail words act as a node before the first
// real node, its tail/tailPred words as a node after the last one, so every real
// node has non-null links and the end of a walk is the node whose next is null.
#include "engine/Lists.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "engine/base/Locks.h"
#include "platform/os/threads/Sync.h"

namespace {
// Links and unlinks nodes under ListAccess, then adjusts the caller's counter and, for an indexed
// counter, the set of node addresses linked under it. Inc and Dec do both, so set and counter
// agree as long as the list is changed through these operations; IndexedListMember answers only
// while they do. The set's mutex may be taken while ListAccess is held, and ListAccess is not
// requested while holding the mutex.
inline EngineNode* HeadSentinel(EngineList* l) { return reinterpret_cast<EngineNode*>(&l->head); }
inline EngineNode* TailSentinel(EngineList* l) { return reinterpret_cast<EngineNode*>(&l->tail); }
// The member sets of the indexed counters. Its own lock: list operations may run
// without ListAccess (a give-up) and the answers are asked without it.
struct MemberIndex {
    std::mutex lock;
    std::unordered_set<const void*> members[2];
};
constexpr int kIndexedCounters = 2;
// Read without the mutex, so an operation on an unindexed counter costs two loads and no locking.
// A claimed slot is not released again.
std::atomic<const int32_t*> g_indexed[kIndexedCounters];

MemberIndex& Index() {
    static MemberIndex* index = new MemberIndex;  // never destroyed: lists may change during exit
    return *index;
}

int IndexSlot(const int32_t* c) {
    if (!c) return -1;
    for (int i = 0; i < kIndexedCounters; ++i)
        if (g_indexed[i].load(std::memory_order_acquire) == c) return i;
    return -1;
}

void NoteLinked(const int32_t* c, const EngineNode* node, bool linked) {
    const int slot = IndexSlot(c);
    if (slot < 0) return;
    MemberIndex& index = Index();
    std::lock_guard<std::mutex> hold(index.lock);
    if (linked)
        index.members[slot].insert(node);
    else
        index.members[slot].erase(node);
}

inline void Inc(int32_t* c, const EngineNode* node) {
    if (!c) return;
    plat::os::InterlockedIncrement(c);
    NoteLinked(c, node, true);
}
inline void Dec(int32_t* c, const EngineNode* node) {
    if (!c) return;
    plat::os::InterlockedDecrement(c);
    NoteLinked(c, node, false);
}
}  // namespace

void IndexListMembers(int32_t* counter) {
    if (!counter) return;
    int slot = IndexSlot(counter);
    for (int i = 0; slot < 0 && i < kIndexedCounters; ++i) {
        // The exchange succeeds only on a slot that is still empty, so two different counters
        // cannot get the same one. With both slots taken, the counter stays unindexed.
        const int32_t* expected = nullptr;
        if (g_indexed[i].compare_exchange_strong(expected, counter)) slot = i;
    }
    if (slot < 0) return;
    MemberIndex& index = Index();
    std::lock_guard<std::mutex> hold(index.lock);
    index.members[slot].clear();
}

int IndexedListMember(const int32_t* counter, const void* node) {
    const int slot = IndexSlot(counter);
    if (slot < 0) return -1;
    MemberIndex& index = Index();
    std::lock_guard<std::mutex> hold(index.lock);
    const std::unordered_set<const void*>& members = index.members[slot];
    // With a counter of 5 and 4 nodes in the set, a missing address proves nothing, so the answer
    // is -1. The sizes also differ for a moment inside Inc and Dec, between the counter's change
    // and the set's.
    if (static_cast<int64_t>(members.size()) != __atomic_load_n(counter, __ATOMIC_SEQ_CST)) return -1;
    return members.count(node) ? 1 : 0;
}

void RebuildListIndex(const EngineList* list, const int32_t* counter) {
    const int slot = IndexSlot(counter);
    if (slot < 0 || !list) return;
    MemberIndex& index = Index();
    std::lock_guard<std::mutex> hold(index.lock);
    std::unordered_set<const void*>& members = index.members[slot];
    members.clear();
    const int32_t count = __atomic_load_n(counter, __ATOMIC_SEQ_CST);
    EngineNode* n = GetHeadNode(list);
    // The walk ends at the counter's value or at the end of the list, whichever comes first. A
    // list shorter than its counter leaves the sizes different, and queries go on answering -1.
    for (int32_t i = 0; i < count && n; ++i, n = GetNextNode(n)) members.insert(n);
}

void InitListUnlocked(EngineList* list, int32_t* counter) {
    if (!list) return;
    // An empty list points at itself: head leads to the tail sentinel, whose next is the null tail
    // word, and tailPred leads to the head sentinel, whose prev is that same word. Both walkers
    // therefore answer null at once.
    list->head = TailSentinel(list);
    list->tail = nullptr;
    list->tailPred = HeadSentinel(list);
    if (counter) {
        __atomic_store_n(counter, 0, __ATOMIC_SEQ_CST);
        if (IndexSlot(counter) >= 0) IndexListMembers(counter);
    }
}

bool InitList(EngineList* list, int32_t* counter) {
    ListAccess la(1);
    if (la.Failed()) return false;
    InitListUnlocked(list, counter);
    return true;
}

bool AddHead(EngineList* list, EngineNode* node, int32_t* counter) {
    if (!list || !node) return false;
    ListAccess la(1);
    if (la.Failed()) return false;
    EngineNode* first = list->head;
    node->next = first;
    node->prev = HeadSentinel(list);
    first->prev = node;
    list->head = node;
    Inc(counter, node);
    return true;
}

bool AddTail(EngineList* list, EngineNode* node, int32_t* counter) {
    if (!list || !node) return false;
    ListAccess la(1);
    if (la.Failed()) return false;
    EngineNode* last = list->tailPred;
    node->next = TailSentinel(list);
    node->prev = last;
    last->next = node;
    list->tailPred = node;
    Inc(counter, node);
    return true;
}

bool InsertNode(EngineList* list, EngineNode* node, EngineNode* pred, int32_t* counter) {
    if (!node) return false;
    if (!pred) return AddHead(list, node, counter);
    ListAccess la(1);
    if (la.Failed()) return false;
    // Behind the last node succ is the tail sentinel, so writing succ->prev updates tailPred
    // without a special case. The list argument is not needed here, as the predecessor's links
    // suffice.
    EngineNode* succ = pred->next;
    node->next = succ;
    node->prev = pred;
    succ->prev = node;
    pred->next = node;
    Inc(counter, node);
    return true;
}

bool RemoveNode(EngineNode* node, int32_t* counter) {
    if (!node || !node->next || !node->prev) return false;
    ListAccess la(1);
    if (la.Failed()) return false;
    // The node's own links stay as they were, so it must not be passed here again until it has
    // been linked anew.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    Dec(counter, node);
    return true;
}

EngineNode* RemHead(EngineList* list, int32_t* counter) {
    if (!list) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    EngineNode* n = list->head;
    // A first node without a next is the tail sentinel, which means the list is empty. RemoveNode
    // takes ListAccess a second time, so the lock must nest within a thread.
    if (!n || !n->next) return nullptr;
    return RemoveNode(n, counter) ? n : nullptr;
}

EngineNode* RemTail(EngineList* list, int32_t* counter) {
    if (!list) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    EngineNode* n = list->tailPred;
    if (!n || !n->prev) return nullptr;
    return RemoveNode(n, counter) ? n : nullptr;
}

EngineNode* GetTailNode(const EngineList* list) {
    if (!list) return nullptr;
    EngineNode* n = list->tailPred;
    return (n && n->prev) ? n : nullptr;
}

EngineNode* GetPrevNode(const EngineNode* node) {
    if (!node) return nullptr;
    EngineNode* p = node->prev;
    return (p && p->prev) ? p : nullptr;
}

bool IsListEmpty(const EngineList* list) { return GetHeadNode(list) == nullptr; }
