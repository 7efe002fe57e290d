// List operations. The header's head/tail words act as a node before the first
// real node, its tail/tailPred words as a node after the last one, so every real
// node has non-null links and the end of a walk is the node whose next is null.
#include "engine/Lists.h"

#include "engine/Locks.h"
#include "platform/os/Sync.h"

namespace {
inline EngineNode* HeadSentinel(EngineList* l) { return reinterpret_cast<EngineNode*>(&l->head); }
inline EngineNode* TailSentinel(EngineList* l) { return reinterpret_cast<EngineNode*>(&l->tail); }
inline void Inc(int32_t* c) {
    if (c) plat::os::InterlockedIncrement(c);
}
inline void Dec(int32_t* c) {
    if (c) plat::os::InterlockedDecrement(c);
}
}  // namespace

void InitListUnlocked(EngineList* list, int32_t* counter) {
    if (!list) return;
    list->head = TailSentinel(list);
    list->tail = nullptr;
    list->tailPred = HeadSentinel(list);
    if (counter) __atomic_store_n(counter, 0, __ATOMIC_SEQ_CST);
}

void InitList(EngineList* list, int32_t* counter) {
    ListAccess la(1);
    InitListUnlocked(list, counter);
}

void AddHead(EngineList* list, EngineNode* node, int32_t* counter) {
    if (!list || !node) return;
    ListAccess la(1);
    EngineNode* first = list->head;
    node->next = first;
    node->prev = HeadSentinel(list);
    first->prev = node;
    list->head = node;
    Inc(counter);
}

void AddTail(EngineList* list, EngineNode* node, int32_t* counter) {
    if (!list || !node) return;
    ListAccess la(1);
    EngineNode* last = list->tailPred;
    node->next = TailSentinel(list);
    node->prev = last;
    last->next = node;
    list->tailPred = node;
    Inc(counter);
}

void InsertNode(EngineList* list, EngineNode* node, EngineNode* pred, int32_t* counter) {
    if (!node) return;
    if (!pred) {
        AddHead(list, node, counter);
        return;
    }
    ListAccess la(1);
    EngineNode* succ = pred->next;
    node->next = succ;
    node->prev = pred;
    succ->prev = node;
    pred->next = node;
    Inc(counter);
}

void RemoveNode(EngineNode* node, int32_t* counter) {
    if (!node || !node->next || !node->prev) return;
    ListAccess la(1);
    node->prev->next = node->next;
    node->next->prev = node->prev;
    Dec(counter);
}

EngineNode* RemHead(EngineList* list, int32_t* counter) {
    if (!list) return nullptr;
    ListAccess la(1);
    EngineNode* n = list->head;
    if (!n || !n->next) return nullptr;
    RemoveNode(n, counter);
    return n;
}

EngineNode* RemTail(EngineList* list, int32_t* counter) {
    if (!list) return nullptr;
    ListAccess la(1);
    EngineNode* n = list->tailPred;
    if (!n || !n->prev) return nullptr;
    RemoveNode(n, counter);
    return n;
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
