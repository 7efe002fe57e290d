// The pitch edit tree: track groups, object entries, curves, segments and
// points in pooled nodes, with the structural operations over them (linking,
// releasing, extents, copies, point and segment surgery) and the undo snapshots
// of a whole track group.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "fxdialogs/elastic/ElasticModel.h"

// A rectangle in value space: positions in samples, values in semitones.
struct ValueRect {
    int32_t left = 2147483647;
    float top = -FLT_MAX;
    int32_t right = -2147483647 - 1;
    float bottom = FLT_MAX;

    void Clear() { left = right = 0, top = bottom = 0.0f; }
    void SetEmpty() { *this = ValueRect(); }
    void Set(int32_t l, float t, int32_t r, float b) { left = l, top = t, right = r, bottom = b; }
    int32_t Width() const { return right - left; }
    bool Contains(int32_t x, float y) const { return left <= x && x <= right && bottom <= y && y <= top; }
    bool ContainsNear(int32_t x, float y, int32_t t) const {
        return left - t <= x && x <= right + t && bottom - t <= y && y <= top + t;
    }
    bool ContainsX(int32_t x) const { return left <= x && x <= right; }
    bool Intersects(const ValueRect& o) const {
        return o.right >= left && o.left <= right && o.bottom <= top && o.top >= bottom;
    }
    bool OverlapsX(const ValueRect& o) const { return o.right >= left && o.left <= right; }
    bool Union(const ValueRect& o);
    bool IncludePoint(int32_t x, float y);
};

float InterpolateValue(int32_t x0, float y0, int32_t x1, float y1, int32_t x);

// Tree levels.
enum : int32_t { kLvRoot = -1, kLvFree = -2, kLvGroup = 0, kLvEntry = 1, kLvCurve = 2, kLvSegment = 3, kLvPoint = 4 };
// Curve kinds.
enum : int32_t { kCurveReference = 0, kCurveEdit = 1, kCurveStoredShift = 2 };
// Entry flags.
constexpr int32_t kEfDirect = 4, kEfSavedSelection = 8, kEfSelected = 0x10, kEfReferenceChanged = 0x20,
                  kEfEditChanged = 0x40, kEfDetected = 0x80, kEfLooped = 0x100;
// Group flag: direct mode.
constexpr int32_t kGfDirect = 2;
// Segment flags.
constexpr uint8_t kSfSelected = 1, kSfDirty = 2, kSfMarked = 4, kSfGapRun = 8;
// Point flags.
constexpr uint8_t kPfGap = 1, kPfFirst = 4, kPfLast = 8, kPfGrabbed = 0x10, kPfPushed = 0x20, kPfAnchor = 0x40;

// One node of any level. Every level shares the header; the payload fields of
// the other levels stay unused.
struct PitchNode {
    PitchNode* next = nullptr;
    PitchNode* prev = nullptr;
    int32_t level = kLvFree;
    PitchNode* parent = nullptr;
    PitchNode* head = nullptr;
    PitchNode* tail = nullptr;
    int32_t childCount = 0;
    ValueRect extent;
    // Group.
    int32_t groupId = 0;
    char trackName[128] = {};
    int32_t groupFlags = 0;
    int32_t generation = 0;
    // Entry.
    int32_t objectId = 0, objectIndex = 0, entryFlags = 0, algorithm = 0, sourceRate = 0;
    ObjectTimeMap map;
    char name[30] = {};
    int8_t displayCurve = 0;
    // Curve.
    int32_t kind = 0;
    // Segment.
    uint8_t segFlags = 0;
    float tone = 0.0f;
    // The value rectangle of the frame last painted for the segment (hit tests).
    ValueRect frame;
    // Point.
    int32_t x = 0;
    float y = 0.0f;
    uint8_t flags = 0;
};

// The levels under their own names (one node type serves them all).
using PitchTrackGroup = PitchNode;
using PitchObjectEntry = PitchNode;
using PitchCurve = PitchNode;
using PitchSegment = PitchNode;
using PitchPoint = PitchNode;

class PitchEditTree {
public:
    static constexpr int32_t kPerBlock[5] = {1, 10, 30, 30, 300};
    PitchEditTree();
    ~PitchEditTree();
    PitchEditTree(const PitchEditTree&) = delete;
    PitchEditTree& operator=(const PitchEditTree&) = delete;

    PitchNode* Root() { return &m_Root; }

    // Pools.
    bool ReserveNodes(int32_t level, int32_t n);
    bool AllocNodeBlocks(int32_t level, int32_t count);
    void CompactPool(int32_t level);
    void CompactPoolsIfSparse();
    void DestroyPools();
    int32_t BlockCount(int32_t level) const { return static_cast<int32_t>(m_Pools[level].blocks.size()); }
    int32_t InUse(int32_t level) const { return m_Pools[level].inUse; }
    int32_t Capacity(int32_t level) const { return m_Pools[level].capacity; }
    int32_t FreeCount(int32_t level) const { return m_Pools[level].freeCount; }

    // Nodes.
    PitchNode* AddChildHead(PitchNode* parent);
    PitchNode* AddChildTail(PitchNode* parent);
    PitchNode* InsertChildAfter(PitchNode* parent, PitchNode* predecessor);
    void ReleaseNode(PitchNode* node);
    void ClearTree(bool keepSnapshots);
    void RecomputeExtents(bool all);
    void GrowExtentByPoint(PitchNode* point);
    bool CopyChildren(PitchNode* destination, const PitchNode* source);
    static PitchNode* NextPoint(PitchNode* point);
    static PitchNode* PrevPoint(PitchNode* point);
    PitchNode* InsertPointAt(PitchNode* segment, int32_t x);
    PitchNode* SplitSegmentAt(PitchNode* segment, int32_t x);
    bool MergeSegments(PitchNode* absorbed, PitchNode* kept);
    // Appends a point (position, value, flags) at the end of a segment.
    PitchNode* AppendPoint(PitchNode* segment, int32_t x, float y, uint8_t flags);

    // Groups: the live group at a position of the root list, the position of a
    // group, snapshots.
    PitchNode* GroupAt(int32_t position);
    int32_t CountLiveGroups();
    bool SnapshotTrackGroup(int32_t position);
    // True when a snapshot was restored.
    bool RestoreTrackGroup(int32_t position);
    int32_t CountSnapshots();

private:
    struct Pool {
        std::vector<std::unique_ptr<PitchNode[]>> blocks;
        PitchNode* freeList = nullptr;
        int32_t freeCount = 0, inUse = 0, capacity = 0;
    };
    PitchNode* TakeNode(int32_t level);
    // The free list and free count of a level made again from its blocks' free nodes.
    void RecountFreeNodes(int32_t level);
    // Frees block `block` of a level; the slot stays empty. Unless forced, its free
    // nodes leave the free list and its nodes still in use are released first.
    void FreeNodeBlock(int32_t level, size_t block, bool forced);
    void Link(PitchNode* parent, PitchNode* node, PitchNode* after, bool head);
    void Unlink(PitchNode* node);
    void CopyPayload(PitchNode* d, const PitchNode* s);
    PitchNode m_Root;
    Pool m_Pools[5];
};

// Walk helpers over children: for (PitchNode* c = p->head; c; c = c->next).
inline PitchNode* FirstChild(const PitchNode* p) { return p ? p->head : nullptr; }
