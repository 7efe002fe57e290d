// The engine's doubly linked lists: a three-word header that doubles as the
// nodes before the first and after the last, and a separate signed counter kept
// by the list's owner and changed with interlocked operations.
#pragma once

#include <cstdint>

// The two link words every list record begins with.
struct EngineNode {
    EngineNode* next;
    EngineNode* prev;
};

// List header: head (first node), tail (always null), tail predecessor (last node).
struct EngineList {
    EngineNode* head;
    EngineNode* tail;
    EngineNode* tailPred;
};

// List operations (all but InitListUnlocked and the walkers take ListAccess). When
// ListAccess cannot be had (the refusal is logged and shown) an operation changes
// nothing and says so: false, or null for RemHead and RemTail. A caller that frees
// a node after unlinking it frees it only when the unlink answered true.
bool InitList(EngineList* list, int32_t* counter);
void InitListUnlocked(EngineList* list, int32_t* counter);
bool AddHead(EngineList* list, EngineNode* node, int32_t* counter);
bool AddTail(EngineList* list, EngineNode* node, int32_t* counter);
bool InsertNode(EngineList* list, EngineNode* node, EngineNode* pred, int32_t* counter);
bool RemoveNode(EngineNode* node, int32_t* counter);
EngineNode* RemHead(EngineList* list, int32_t* counter);
EngineNode* RemTail(EngineList* list, int32_t* counter);

// Member index. A list whose membership is asked by address many times (the open
// projects) names its counter here; from then on the list operations given that
// counter keep a set of the nodes linked under it, and an answer needs no walk.
// IndexListMembers starts (or restarts) an empty index; at most two counters are
// indexed. IndexedListMember answers 1 or 0, or -1 when the counter is not indexed
// or the index holds another number of nodes than the counter says (the counter
// was set, or the list changed, without the list operations): the caller then
// walks the list and may call RebuildListIndex with the first `count` nodes.
void IndexListMembers(int32_t* counter);
int IndexedListMember(const int32_t* counter, const void* node);
void RebuildListIndex(const EngineList* list, const int32_t* counter);

// Walkers (no lock: callers walking a shared list hold ListAccess).
// (The head and the next node are read inline: list walks run in every lookup.)
inline EngineNode* GetHeadNode(const EngineList* list) {
    if (!list) return nullptr;
    EngineNode* n = list->head;
    return (n && n->next) ? n : nullptr;
}
EngineNode* GetTailNode(const EngineList* list);
inline EngineNode* GetNextNode(const EngineNode* node) {
    if (!node) return nullptr;
    EngineNode* n = node->next;
    return (n && n->next) ? n : nullptr;
}
EngineNode* GetPrevNode(const EngineNode* node);
bool IsListEmpty(const EngineList* list);

// Typed helpers for records that begin with an EngineNode named `node`.
template <class T>
EngineNode* AsNode(T* rec) {
    return rec ? &rec->node : nullptr;
}
template <class T>
T* FromNode(EngineNode* n) {
    return reinterpret_cast<T*>(n);
}
template <class T>
T* HeadOf(const EngineList* list) {
    return FromNode<T>(GetHeadNode(list));
}
template <class T>
T* TailOf(const EngineList* list) {
    return FromNode<T>(GetTailNode(list));
}
template <class T>
T* NextOf(const T* rec) {
    return rec ? FromNode<T>(GetNextNode(&rec->node)) : nullptr;
}
template <class T>
T* PrevOf(const T* rec) {
    return rec ? FromNode<T>(GetPrevNode(&rec->node)) : nullptr;
}
