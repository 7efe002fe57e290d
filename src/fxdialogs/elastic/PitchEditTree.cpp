// The pitch edit tree's pools, node operations, extents and snapshots.
#include "fxdialogs/elastic/PitchEditTree.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps a five-level tree whose nodes come from one block pool per level, and offers the edits
// made on it. TakeNode and ReleaseNode move nodes between a pool's free list and the tree, Link
// and Unlink keep sibling chains and child counts in step, and the point and segment operations
// build on these. Adding, splitting and merging leave extents stale, so callers run
// RecomputeExtents or GrowExtentByPoint afterwards. Undo copies of a group hang under the same
// root with a non-zero generation, which is how the walks tell them from live groups.
bool ValueRect::Union(const ValueRect& o) {
    bool changed = false;
    if (o.left < left) left = o.left, changed = true;
    if (o.right > right) right = o.right, changed = true;
    if (o.top > top) top = o.top, changed = true;
    if (o.bottom < bottom) bottom = o.bottom, changed = true;
    return changed;
}

// The tests are independent rather than else-linked because an empty rectangle has its sides
// reversed: its first point, say (5, 2.0), must set left and right to 5 and top and bottom to 2.0.
bool ValueRect::IncludePoint(int32_t x, float y) {
    bool changed = false;
    if (x < left) left = x, changed = true;
    if (x > right) right = x, changed = true;
    if (y > top) top = y, changed = true;
    if (y < bottom) bottom = y, changed = true;
    return changed;
}

// The ends return their stored values, so no rounding creeps in there. Between (0, 1.0) and (100,
// 3.0), x = 25 gives 1.5; an x outside the span continues the same line. The differences are taken
// in double because subtracting two int32_t positions could overflow.
float InterpolateValue(int32_t x0, float y0, int32_t x1, float y1, int32_t x) {
    if (x == x0) return y0;
    if (x == x1) return y1;
    if (x0 == x1) return (y0 + y1) / 2.0f;
    return static_cast<float>(y0 + (static_cast<double>(y1) - y0) * (static_cast<double>(x) - x0) /
                                       (static_cast<double>(x1) - x0));
}

PitchEditTree::PitchEditTree() { m_Root.level = kLvRoot; }

PitchEditTree::~PitchEditTree() { DestroyPools(); }

bool PitchEditTree::AllocNodeBlocks(int32_t level, int32_t count) {
    if (level < 0 || level > 4) return false;
    Pool& p = m_Pools[level];
    for (int32_t b = 0; b < count; ++b) {
        const int32_t n = kPerBlock[level];
        std::unique_ptr<PitchNode[]> block(new (std::nothrow) PitchNode[static_cast<size_t>(n)]);
        if (!block) return false;
        for (int32_t i = n - 1; i >= 0; --i) {
            PitchNode* node = &block[static_cast<size_t>(i)];
            node->level = kLvFree;
            node->next = p.freeList;
            p.freeList = node;
        }
        p.freeCount += n;
        p.capacity += n;
        // Moving the owner into the vector leaves the node array where it is, so free-list and
        // tree pointers stay valid even when the vector grows.
        p.blocks.push_back(std::move(block));
    }
    return true;
}

bool PitchEditTree::ReserveNodes(int32_t level, int32_t n) {
    if (level < 0 || level > 4) return false;
    Pool& p = m_Pools[level];
    if (p.freeCount >= n) return true;
    const int32_t per = kPerBlock[level];
    // At the point level with 250 nodes in use of 300, a request for 100 misses 50, which rounds
    // up to one more block of 300.
    const int32_t missing = p.inUse + n - p.capacity;
    const int32_t blocks = missing > 0 ? (missing + per - 1) / per : 0;
    return blocks <= 0 || AllocNodeBlocks(level, blocks);
}

void PitchEditTree::RecountFreeNodes(int32_t level) {
    Pool& p = m_Pools[level];
    const int32_t n = kPerBlock[level];
    // The free list holds the free nodes of the blocks there are, in block order.
    p.freeList = nullptr;
    p.freeCount = 0;
    for (auto it = p.blocks.rbegin(); it != p.blocks.rend(); ++it) {
        if (!*it) continue;
        for (int32_t i = n - 1; i >= 0; --i) {
            PitchNode* node = &(*it)[static_cast<size_t>(i)];
            // A node in use has its next pointer in a sibling chain, and overwriting it would
            // break the tree.
            if (node->level != kLvFree) continue;
            node->next = p.freeList;
            p.freeList = node;
            ++p.freeCount;
        }
    }
}

void PitchEditTree::FreeNodeBlock(int32_t level, size_t block, bool forced) {
    Pool& p = m_Pools[level];
    if (block >= p.blocks.size() || !p.blocks[block]) return;
    const int32_t n = kPerBlock[level];
    PitchNode* first = &p.blocks[block][0];
    PitchNode* end = first + n;
    if (!forced) {
        // The block's free nodes leave the free list, so that nothing points into
        // the freed block; nodes still in use under a parent are released first.
        for (int32_t i = 0; i < n; ++i) {
            PitchNode* node = first + i;
            // Release comes before the unlinking pass below, since it puts the node on the free
            // list from which that pass must then take it.
            if (node->level != kLvFree && node->parent && node->parent->childCount > 0) ReleaseNode(node);
        }
        PitchNode** link = &p.freeList;
        while (*link) {
            if (*link >= first && *link < end) {
                *link = (*link)->next;
                --p.freeCount;
            } else {
                link = &(*link)->next;
            }
        }
    }
    p.capacity -= n;
    p.blocks[block].reset();
}

void PitchEditTree::CompactPool(int32_t level) {
    Pool& p = m_Pools[level];
    const int32_t n = kPerBlock[level];
    for (size_t b = 0; b < p.blocks.size(); ++b) {
        bool allFree = true;
        for (int32_t i = 0; i < n && allFree; ++i) allFree = p.blocks[b][static_cast<size_t>(i)].level == kLvFree;
        if (allFree) FreeNodeBlock(level, b, false);
    }
    p.blocks.erase(std::remove(p.blocks.begin(), p.blocks.end(), nullptr), p.blocks.end());
    RecountFreeNodes(level);
}

// Compaction waits for more than 100 spare nodes, so a few releases do not free blocks that the
// next edit would allocate again. With 600 point nodes and 450 in use the 150 spare ones trigger
// it, though a block goes only when it is entirely free.
void PitchEditTree::CompactPoolsIfSparse() {
    for (int32_t l = 0; l < 5; ++l)
        if (m_Pools[l].capacity - m_Pools[l].inUse > 100) CompactPool(l);
}

void PitchEditTree::DestroyPools() {
    for (int32_t l = 4; l >= 0; --l) m_Pools[l] = Pool();
    m_Root.head = m_Root.tail = nullptr;
    m_Root.childCount = 0;
}

// Resets links, child count, frame and level; the rest of the payload keeps what the node's former
// use left in it. Whoever adds a node must therefore write the fields its level relies on, flags
// and extent included. The parent is set by Link.
PitchNode* PitchEditTree::TakeNode(int32_t level) {
    if (level < 0 || level > 4) return nullptr;
    Pool& p = m_Pools[level];
    if (!p.freeList && !AllocNodeBlocks(level, 1)) return nullptr;
    if (!p.freeList && !ReserveNodes(level, 1)) return nullptr;
    PitchNode* n = p.freeList;
    if (!n) return nullptr;
    p.freeList = n->next;
    --p.freeCount;
    ++p.inUse;
    n->next = n->prev = nullptr;
    n->head = n->tail = nullptr;
    n->childCount = 0;
    n->frame = ValueRect();
    n->level = level;
    return n;
}

// With head set the node goes first, with no predecessor it goes last, otherwise directly behind
// after, which must already be a child of parent.
void PitchEditTree::Link(PitchNode* parent, PitchNode* node, PitchNode* after, bool head) {
    node->parent = parent;
    if (head || (!after && !head)) {
        if (head) {
            node->prev = nullptr;
            node->next = parent->head;
            if (parent->head) parent->head->prev = node;
            else parent->tail = node;
            parent->head = node;
        } else {
            node->next = nullptr;
            node->prev = parent->tail;
            if (parent->tail) parent->tail->next = node;
            else parent->head = node;
            parent->tail = node;
        }
    } else {
        node->prev = after;
        node->next = after->next;
        if (after->next) after->next->prev = node;
        else parent->tail = node;
        after->next = node;
    }
    ++parent->childCount;
}

void PitchEditTree::Unlink(PitchNode* node) {
    PitchNode* parent = node->parent;
    if (!parent) return;
    if (node->prev) node->prev->next = node->next;
    else parent->head = node->next;
    if (node->next) node->next->prev = node->prev;
    else parent->tail = node->prev;
    --parent->childCount;
    node->next = node->prev = nullptr;
}

// The parent's level picks the pool, so a child is one level deeper: the root at -1 gets groups, a
// segment gets points. Points and free nodes are refused as parents.
PitchNode* PitchEditTree::AddChildHead(PitchNode* parent) {
    if (!parent || parent->level < -1 || parent->level > 3) return nullptr;
    PitchNode* n = TakeNode(parent->level + 1);
    if (n) Link(parent, n, nullptr, true);
    return n;
}

PitchNode* PitchEditTree::AddChildTail(PitchNode* parent) {
    if (!parent || parent->level < -1 || parent->level > 3) return nullptr;
    PitchNode* n = TakeNode(parent->level + 1);
    if (n) Link(parent, n, nullptr, false);
    return n;
}

PitchNode* PitchEditTree::InsertChildAfter(PitchNode* parent, PitchNode* predecessor) {
    if (!predecessor) return AddChildHead(parent);
    if (!parent || parent->level < -1 || parent->level > 3) return nullptr;
    PitchNode* n = TakeNode(parent->level + 1);
    if (n) Link(parent, n, predecessor, false);
    return n;
}

// Children go first, each nested call unlinking the current head, so the loop ends by itself.
// Afterwards next belongs to the free list, so a caller walking siblings must read its successor
// beforehand. The root has no parent and is refused.
void PitchEditTree::ReleaseNode(PitchNode* node) {
    if (!node || !node->parent || node->level < 0 || node->level > 4) return;
    while (node->head) ReleaseNode(node->head);
    Unlink(node);
    Pool& p = m_Pools[node->level];
    node->level = kLvFree;
    node->parent = nullptr;
    node->next = p.freeList;
    p.freeList = node;
    ++p.freeCount;
    --p.inUse;
}

void PitchEditTree::ClearTree(bool keepSnapshots) {
    for (PitchNode* g = m_Root.head; g;) {
        PitchNode* next = g->next;
        if (!keepSnapshots || g->generation == 0) ReleaseNode(g);
        g = next;
    }
    for (int32_t l = 4; l >= 0; --l) CompactPool(l);
}

// Can only enlarge. The climb stops at the first ancestor that already covers the extent, relying
// on parents covering their children. A point moved inwards leaves the extents too wide until
// RecomputeExtents runs.
void PitchEditTree::GrowExtentByPoint(PitchNode* point) {
    PitchNode* s = point ? point->parent : nullptr;
    if (!s) return;
    if (!s->extent.IncludePoint(point->x, point->y)) return;
    for (PitchNode* n = s; n->parent && n->parent->level >= 0; n = n->parent)
        if (!n->parent->extent.Union(n->extent)) break;
}

void PitchEditTree::RecomputeExtents(bool all) {
    for (PitchNode* g = m_Root.head; g; g = g->next) {
        if (g->generation != 0) continue;
        auto reset = [all](PitchNode* n) {
            if (all) {
                n->extent.SetEmpty();
            } else {
                // With all false the horizontal span of groups, entries and curves is kept and
                // just the values are rebuilt. MoveHandleX depends on this, as it uses the entry's
                // left and right where an outermost point has no neighbour.
                n->extent.top = -FLT_MAX;
                n->extent.bottom = FLT_MAX;
            }
        };
        reset(g);
        for (PitchNode* e = g->head; e; e = e->next) {
            reset(e);
            for (PitchNode* c = e->head; c; c = c->next) {
                reset(c);
                for (PitchNode* s = c->head; s; s = s->next) s->extent.SetEmpty();
            }
        }
        for (PitchNode* e = g->head; e; e = e->next)
            for (PitchNode* c = e->head; c; c = c->next)
                for (PitchNode* s = c->head; s; s = s->next) {
                    for (PitchNode* p = s->head; p; p = p->next) s->extent.IncludePoint(p->x, p->y);
                    if (s->head) c->extent.Union(s->extent);
                }
        for (PitchNode* e = g->head; e; e = e->next) {
            for (PitchNode* c = e->head; c; c = c->next)
                if (c->head) e->extent.Union(c->extent);
            g->extent.Union(e->extent);
        }
    }
}

// Links, level and child count are left alone, so the target keeps its place in the tree. The
// generation is copied as well, which is why SnapshotTrackGroup overwrites it afterwards.
void PitchEditTree::CopyPayload(PitchNode* d, const PitchNode* s) {
    d->extent = s->extent;
    d->groupId = s->groupId;
    std::memcpy(d->trackName, s->trackName, sizeof d->trackName);
    d->groupFlags = s->groupFlags;
    d->generation = s->generation;
    d->objectId = s->objectId, d->objectIndex = s->objectIndex, d->entryFlags = s->entryFlags;
    d->algorithm = s->algorithm, d->sourceRate = s->sourceRate, d->map = s->map;
    std::memcpy(d->name, s->name, sizeof d->name);
    d->displayCurve = s->displayCurve;
    d->kind = s->kind;
    d->segFlags = s->segFlags, d->tone = s->tone, d->frame = s->frame;
    d->x = s->x, d->y = s->y, d->flags = s->flags;
}

// Appends copies depth first behind whatever the destination already holds. On failure the part
// copied so far stays attached, and the caller has to release it.
bool PitchEditTree::CopyChildren(PitchNode* destination, const PitchNode* source) {
    if (!destination || !source || destination->level != source->level || source->level < 0 || source->level > 3)
        return false;
    for (const PitchNode* c = source->head; c; c = c->next) {
        PitchNode* n = AddChildTail(destination);
        if (!n) return false;
        CopyPayload(n, c);
        if (c->level < kLvPoint && !CopyChildren(n, c)) return false;
    }
    return true;
}

PitchNode* PitchEditTree::NextPoint(PitchNode* p) {
    if (!p) return nullptr;
    if (p->next) return p->next;
    // Crosses into following segments of the same curve, passing over empty ones; it never leaves
    // the curve.
    for (PitchNode* s = p->parent ? p->parent->next : nullptr; s; s = s->next)
        if (s->head) return s->head;
    return nullptr;
}

PitchNode* PitchEditTree::PrevPoint(PitchNode* p) {
    if (!p) return nullptr;
    if (p->prev) return p->prev;
    for (PitchNode* s = p->parent ? p->parent->prev : nullptr; s; s = s->prev)
        if (s->tail) return s->tail;
    return nullptr;
}

PitchNode* PitchEditTree::AppendPoint(PitchNode* segment, int32_t x, float y, uint8_t flags) {
    PitchNode* p = AddChildTail(segment);
    if (p) p->x = x, p->y = y, p->flags = flags;
    return p;
}

// Returns an existing point at x or makes one. For points (0, 2.0) and (100, 4.0), x = 50 gives
// 3.0 on the line, while x = -10 takes 2.0 and x = 120 takes 4.0, because beyond the ends the
// nearest value is held.
PitchNode* PitchEditTree::InsertPointAt(PitchNode* seg, int32_t x) {
    if (!seg) return nullptr;
    PitchNode* first = seg->head;
    if (!first) {
        PitchNode* p = AddChildHead(seg);
        if (p) p->x = x, p->y = 0.0f, p->flags = kPfFirst;
        return p;
    }
    if (x < first->x) {
        PitchNode* p = AddChildHead(seg);
        if (!p) return nullptr;
        p->x = x, p->y = first->y, p->flags = kPfFirst;
        first->flags = 0;
        return p;
    }
    for (PitchNode* q = first; q; q = q->next) {
        if (q->x == x) {
            if (q == first) {
                if (q->flags & (kPfFirst | kPfLast)) q->flags = 0;
            } else if (q->prev && (q->prev->flags & (kPfFirst | kPfLast))) {
                q->flags = q->prev->flags;
                q->prev->flags = 0;
            }
            return q;
        }
        if (q->next && q->x < x && x < q->next->x) {
            const float y = InterpolateValue(q->x, q->y, q->next->x, q->next->y, x);
            PitchNode* p = InsertChildAfter(seg, q);
            if (!p) return nullptr;
            p->x = x, p->y = y, p->flags = 0;
            return p;
        }
    }
    PitchNode* last = seg->tail;
    PitchNode* p = AddChildTail(seg);
    if (!p) return nullptr;
    p->x = x, p->y = last->y, p->flags = static_cast<uint8_t>((last->flags & ~kPfFirst) | kPfLast);
    return p;
}

// The cut position ends up in both halves: points at 0, 100 and 200 cut at 150 become 0, 100, 150
// and 150, 200.
PitchNode* PitchEditTree::SplitSegmentAt(PitchNode* seg, int32_t x) {
    PitchNode* at = InsertPointAt(seg, x);
    if (!at) return nullptr;
    const uint8_t atFlags = at->flags;
    at->flags = static_cast<uint8_t>(at->flags | kPfLast);
    seg->segFlags |= kSfDirty;
    PitchNode* curve = seg->parent;
    PitchNode* n = InsertChildAfter(curve, seg);
    if (!n) return nullptr;
    n->segFlags = static_cast<uint8_t>(seg->segFlags | kSfDirty);
    n->tone = seg->tone;
    // Both halves carry the full old extent until the caller recomputes, as CutAt does.
    n->extent = seg->extent;
    PitchNode* f = AppendPoint(n, at->x, at->y, static_cast<uint8_t>((atFlags & ~kPfLast) | kPfFirst));
    if (!f) return nullptr;
    // Each following point is copied before it is released, and at->next then names the one after
    // it.
    while (at->next) {
        PitchNode* q = at->next;
        if (!AppendPoint(n, q->x, q->y, q->flags)) return nullptr;
        ReleaseNode(q);
    }
    return n;
}

bool PitchEditTree::MergeSegments(PitchNode* absorbed, PitchNode* kept) {
    if (!absorbed || !kept || absorbed == kept || !absorbed->head || !kept->head) return false;
    // Merging needs segments that at most touch. With kept at 0..100 and absorbed at 100..200 the
    // first test holds; overlapping ones satisfy neither, and the call returns true with both left
    // as they were.
    const bool keptBefore = kept->head->x < absorbed->tail->x && !(absorbed->head->x < kept->tail->x);
    const bool keptAfter = !(kept->head->x < absorbed->tail->x);
    if (keptBefore) {
        kept->tail->flags &= static_cast<uint8_t>(~(kPfFirst | kPfLast));
        const int32_t end = kept->tail->x;
        // The shared joint is dropped by the strict comparison, so the point at 100 in that case
        // appears once.
        for (PitchNode* q = absorbed->head; q; q = q->next)
            if (q->x > end && !AppendPoint(kept, q->x, q->y, static_cast<uint8_t>(q->flags & ~(kPfFirst | kPfLast))))
                return false;
        kept->tail->flags |= kPfLast;
    } else if (keptAfter) {
        kept->head->flags &= static_cast<uint8_t>(~(kPfFirst | kPfLast));
        const int32_t start = kept->head->x;
        for (PitchNode* q = absorbed->tail; q; q = q->prev)
            if (q->x < start) {
                PitchNode* p = AddChildHead(kept);
                if (!p) return false;
                p->x = q->x, p->y = q->y, p->flags = static_cast<uint8_t>(q->flags & ~(kPfFirst | kPfLast));
            }
        kept->head->flags |= kPfFirst;
    } else {
        return true;
    }
    ReleaseNode(absorbed);
    return true;
}

// The position counts snapshots too, and one that names a snapshot yields null.
PitchNode* PitchEditTree::GroupAt(int32_t position) {
    int32_t i = 0;
    for (PitchNode* g = m_Root.head; g; g = g->next, ++i)
        if (i == position) return g->generation == 0 ? g : nullptr;
    return nullptr;
}

int32_t PitchEditTree::CountLiveGroups() {
    int32_t n = 0;
    for (PitchNode* g = m_Root.head; g; g = g->next) n += g->generation == 0 ? 1 : 0;
    return n;
}

int32_t PitchEditTree::CountSnapshots() {
    int32_t n = 0;
    for (PitchNode* g = m_Root.head; g; g = g->next) n += g->generation != 0 ? 1 : 0;
    return n;
}

// Ten snapshots are the threshold over all tracks together, but only the same track's oldest makes
// room. With one track holding generations 1 to 10, number 1 is released, 2 to 10 become 1 to 9,
// and the new copy gets 10.
bool PitchEditTree::SnapshotTrackGroup(int32_t position) {
    PitchNode* g = GroupAt(position);
    if (!g) return false;
    int32_t count = CountSnapshots();
    PitchNode* oldest = nullptr;
    for (PitchNode* s = m_Root.head; s; s = s->next)
        if (s->generation != 0 && s->groupId == g->groupId && s->generation < 10 &&
            (!oldest || s->generation < oldest->generation))
            oldest = s;
    if (count >= 10 && oldest) {
        ReleaseNode(oldest);
        for (PitchNode* s = m_Root.head; s; s = s->next)
            if (s->generation != 0 && s->groupId == g->groupId) --s->generation;
        count = CountSnapshots();
    }
    PitchNode* n = AddChildTail(&m_Root);
    if (!n) return false;
    CopyPayload(n, g);
    // CopyPayload brought the live group's 0 along; left at that, the copy would count as live.
    n->generation = count + 1;
    if (!CopyChildren(n, g)) {
        ReleaseNode(n);
        return false;
    }
    return true;
}

// Takes the newest snapshot of the same groupId and consumes it, so a repeated call goes one step
// further back. The group's children are released and rebuilt, which invalidates node pointers
// held from before.
bool PitchEditTree::RestoreTrackGroup(int32_t position) {
    PitchNode* g = GroupAt(position);
    PitchNode* newest = nullptr;
    if (g)
        for (PitchNode* s = m_Root.head; s; s = s->next)
            if (s->generation != 0 && s->groupId == g->groupId && (!newest || s->generation > newest->generation))
                newest = s;
    bool restored = false;
    if (g && newest) {
        while (g->head) ReleaseNode(g->head);
        if (CopyChildren(g, newest)) {
            g->extent = newest->extent;
            g->groupId = newest->groupId;
            std::memcpy(g->trackName, newest->trackName, sizeof g->trackName);
            g->groupFlags = newest->groupFlags;
            g->generation = 0;
            restored = true;
        }
        ReleaseNode(newest);
    }
    for (PitchNode* l = m_Root.head; l; l = l->next)
        if (l->generation == 0)
            for (PitchNode* e = l->head; e; e = e->next) e->entryFlags |= kEfReferenceChanged | kEfEditChanged;
    return restored;
}
