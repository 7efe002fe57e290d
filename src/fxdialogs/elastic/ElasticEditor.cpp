// Loading the selected objects of the editor's project into the pitch edit
// tree and writing the edited curves back to the objects.
#include "fxdialogs/elastic/ElasticEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioFXAutomation.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "edit/objects/ObjectGeometry.h"
#include "engine/Lists.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/elastic/PS_Freehand.h"

// Dereferences control without a test, so a caller must first know that the control exists.
// ActiveKind does test it and falls back to kCurveEdit.
PitchEditTree& ElasticEditor::Tree() { return control->tree; }
int32_t ElasticEditor::ActiveKind() const { return control ? control->shownKind : kCurveEdit; }

namespace {

// The word travels as a float parameter, so it is rounded to the nearest integer before its bits
// are tested: 2.9999 reads as 3. Bit 1 stands for direct mode and bit 2 for a detected reference,
// as BuildObjectEntry takes them over. A null effect reads as 0.
int32_t DirectWord(CAudioEffect* e) {
    return e ? static_cast<int32_t>(std::floor(e->GetParameterValue(kEpDirectMode) + 0.5f)) : 0;
}

void SetDirectWord(CAudioEffect* e, int32_t w) {
    if (e) e->SetParameterValue(kEpDirectMode, static_cast<float>(w), false, true);
}

}  // namespace

// Takes the first match in child order. A null entry gives null, so a lookup can be chained
// without a test of its own.
PitchNode* FirstCurveOfKind(PitchNode* entry, int32_t kind) {
    for (PitchNode* c = entry ? entry->head : nullptr; c; c = c->next)
        if (c->kind == kind) return c;
    return nullptr;
}

void RemoveCurves(PitchEditTree& tree, PitchNode* entry, int32_t kind) {
    for (PitchNode* c = entry ? entry->head : nullptr; c;) {
        // The successor is read before the release, because c must not be touched afterwards.
        PitchNode* next = c->next;
        if (c->kind == kind) tree.ReleaseNode(c);
        c = next;
    }
}

PitchNode* NewCurve(PitchEditTree& tree, PitchNode* entry, int32_t kind) {
    PitchNode* c = tree.AddChildTail(entry);
    if (!c) return nullptr;
    c->kind = kind;
    // The curve starts with the entry's extent, so the entry's extent has to be set before its
    // curves are made. CurvePointsToSegments clips to this range.
    c->extent = entry->extent;
    return c;
}

// An entry keeps the object's id and not a pointer, so the object is looked up again on each use.
// The result can be null and callers test it.
PlayListEntry* GetEditorObject(ElasticEditor& ed, PitchNode* entry) {
    return entry ? FindProjectObjectById(entry->objectId, ed.project) : nullptr;
}

// Adds a live group (generation 0) behind the last live one, so live groups stay in the order they
// were added. With no live group yet it goes to the head of the root, ahead of groups of other
// generations.
PitchNode* AddTrackGroup(ElasticEditor& ed, SampleInfo* track, int32_t trackIndex) {
    PitchEditTree& tree = ed.Tree();
    PitchNode* lastLive = nullptr;
    for (PitchNode* g = tree.Root()->head; g; g = g->next)
        if (g->generation == 0) lastLive = g;
    PitchNode* g = lastLive ? tree.InsertChildAfter(tree.Root(), lastLive) : tree.AddChildHead(tree.Root());
    if (!g) return nullptr;
    // The extent starts empty because BuildObjectEntry widens it with min and max for each entry
    // it adds.
    g->extent.SetEmpty();
    g->groupId = trackIndex;
    std::memset(g->trackName, 0, sizeof g->trackName);
    if (track) std::memcpy(g->trackName, track->si_TrackName, sizeof g->trackName);
    g->groupFlags = 0;
    g->generation = 0;
    ed.treeChanged = 1;
    return g;
}

// Adds one segment of two points with value 0 at the curve's left and right edge, used where an
// object has no usable curve. Returns the last point, or null when a node could not be added.
PitchNode* AddFlatSegment(ElasticEditor& ed, PitchNode* curve) {
    PitchEditTree& tree = ed.Tree();
    PitchNode* s = tree.AddChildTail(curve);
    if (!s) return nullptr;
    s->extent = curve->extent;
    s->segFlags = static_cast<uint8_t>(kSfDirty | (curve->kind == ed.ActiveKind() ? kSfSelected : 0));
    s->tone = 0.0f;
    if (!tree.AppendPoint(s, curve->extent.left, 0.0f, kPfFirst)) return nullptr;
    return tree.AppendPoint(s, curve->extent.right, 0.0f, kPfLast);
}

// Splits the object's points into segments, converts source positions to arrangement positions and
// clips them to the curve's extent. A segment opens with the first point added and closes at a
// kCpHold or kCpLast point. Returns 1 when at least one segment with two or more points remains,
// else 0, and then the caller has to supply a curve.
int32_t CurvePointsToSegments(ElasticEditor& ed, PitchNode* entry, PitchNode* curve, RubberBand* source) {
    PitchEditTree& tree = ed.Tree();
    const ObjectTimeMap* map = &entry->map;
    const ValueRect ext = curve->extent;
    PitchNode* seg = nullptr;
    PitchNode* lastAdded = nullptr;
    bool havePrevious = false;
    int32_t px = 0;
    float pv = 0.0f;
    // Forgetting seg makes the next add open a new segment. The last flag goes to the last point
    // really added, which need not be the point that ended the run.
    auto endSegment = [&] {
        if (lastAdded) lastAdded->flags |= kPfLast;
        seg = nullptr;
        lastAdded = nullptr;
    };
    auto add = [&](int32_t x, float v, int32_t objFlags) {
        if (!seg) {
            seg = tree.AddChildTail(curve);
            if (!seg) return;
            seg->segFlags = kSfDirty;
            seg->extent = ext;
            seg->tone = 0.0f;
            // Selection and gap marks are taken from the flags of the point that opens the
            // segment, since the object curve stores them only there.
            if (objFlags & kCpSelected) seg->segFlags |= kSfSelected;
            if (objFlags & kCpGapRun) seg->segFlags |= kSfGapRun;
            lastAdded = nullptr;
        }
        // Positions within a segment must rise strictly: a second point at 100 is placed at 101.
        if (lastAdded && x <= lastAdded->x) x = lastAdded->x + 1;
        PitchNode* p = tree.AppendPoint(seg, x, v, lastAdded ? 0 : kPfFirst);
        if (p) lastAdded = p;
    };
    for (RubberListEntry* r = HeadOf<RubberListEntry>(&source->rb_Points); r; r = NextOf(r)) {
        const int32_t flags = r->rle_Shape;
        // The writers push a point one further when its position is taken and mark it kCpMoved.
        // Taking one off here restores the shared note border: a start stored at 901 after an end
        // at 900 comes back as 900.
        const int32_t pos = (flags & kCpMoved) ? r->rle_Position - 1 : r->rle_Position;
        const int32_t x = SourceToArrangement(pos, map);
        const float v = std::clamp(DecodeSemitones(r->rle_Value), -64.0f, 64.0f);
        // A hold point only fixes the value just before a run. It adds no point to the tree, but
        // it still counts as the previous point for the boundary test that follows.
        if (flags & kCpHold) {
            endSegment();
            havePrevious = true, px = x, pv = v;
            continue;
        }
        const bool inside = ext.ContainsX(x);
        const bool prevInside = havePrevious && ext.ContainsX(px);
        // The very first point has no predecessor to interpolate from, so it is added directly
        // when it lies inside.
        if (inside && (prevInside || !havePrevious)) {
            add(x, v, flags);
        } else if (havePrevious && inside != prevInside) {
            // The point on the crossed boundary, then the inner point itself.
            const int32_t b = px >= ext.left ? ext.right : ext.left;
            // With an extent of 1000 to 2000, a previous point at 900 and this one at 1100, b
            // becomes 1000 and takes the value interpolated there. A step from 1900 to 2100 gives
            // a point at 2000 and nothing beyond it.
            add(b, InterpolateValue(px, pv, x, v, b), flags);
            if (inside) add(x, v, flags);
        }
        havePrevious = true, px = x, pv = v;
        if (flags & kCpLast) endSegment();
    }
    if (lastAdded) lastAdded->flags |= kPfLast;
    bool any = false;
    for (PitchNode* s = curve->head; s;) {
        PitchNode* next = s->next;
        // A segment with a single point spans no time, so it is dropped and does not count as a
        // loaded curve.
        if (s->childCount < 2) tree.ReleaseNode(s);
        else any = true;
        s = next;
    }
    return any ? 1 : 0;
}

// The result is 1 when a flat curve had to stand in for the object's own, and 0 when the object's
// points were loaded, the kind is not loadable or the curve node could not be made.
// BuildObjectEntry combines these results to decide whether direct mode can stay.
int32_t LoadObjectCurve(ElasticEditor& ed, PitchNode* entry, PlayListEntry* o, int32_t kind) {
    if (kind >= kCurveStoredShift) return 0;
    PitchEditTree& tree = ed.Tree();
    RemoveCurves(tree, entry, kind);
    // The stored shift belongs to the edit curve loaded before, so it goes with any reload.
    // BuildObjectEntry makes it anew only after all kinds are loaded.
    RemoveCurves(tree, entry, kCurveStoredShift);
    PitchNode* c = NewCurve(tree, entry, kind);
    if (!c) return 0;
    RubberBand* rb = FindObjectCurve(o, kind == kCurveReference ? kReferenceCurveId : kShiftCurveId, 0);
    if (rb && rb->rb_PointCount > 0) {
        if (CurvePointsToSegments(ed, entry, c, rb)) return 0;
        // The curve holds no usable segment at this point, so it is replaced by a fresh node with
        // a flat segment.
        tree.ReleaseNode(c);
        c = NewCurve(tree, entry, kind);
        if (c) AddFlatSegment(ed, c);
        return 1;
    }
    AddFlatSegment(ed, c);
    if (kind == kCurveReference) entry->entryFlags &= ~kEfDetected;
    return 1;
}

// Adds curve a and curve b point by point into result, at every position where either has a point,
// within the range both cover. Points at 0 and 100 in one and at 0, 50 and 100 in the other give
// sums at 0, 50 and 100. If either has no points, result stays empty and true is returned; false
// means a node could not be added, and the caller releases the partial result.
bool SumCurves(PitchEditTree& tree, PitchNode* a, PitchNode* result, PitchNode* b) {
    // The first points of A and B.
    auto firstPoint = [](PitchNode* c) -> PitchNode* {
        for (PitchNode* s = c ? c->head : nullptr; s; s = s->next)
            if (s->head) return s->head;
        return nullptr;
    };
    PitchNode* pa = firstPoint(a);
    PitchNode* pb = firstPoint(b);
    if (!pa || !pb) return true;
    // Cursors: the last point at or before g of each curve.
    int32_t g = std::max(pa->x, pb->x);
    PitchNode* open = nullptr;
    auto valueAt = [](PitchNode*& cur, int32_t x, bool* gap, bool* ends) {
        // Advance to the last point at or before x, stopping at a segment's last
        // point at x: the next segment may start at the same position (a note
        // boundary), and that border must end the result's segment.
        while (PitchEditTree::NextPoint(cur) && PitchEditTree::NextPoint(cur)->x <= x) {
            if (cur->x == x && !cur->next) break;
            cur = PitchEditTree::NextPoint(cur);
        }
        *ends = false;
        *gap = false;
        if (cur->x == x) {
            *ends = cur->next == nullptr;
            return cur->y;
        }
        // A cursor on a segment's last point with x beyond it means x lies between two segments,
        // where this curve has no value.
        if (cur->x > x || !cur->next) {
            *gap = true;
            return 0.0f;
        }
        return InterpolateValue(cur->x, cur->y, cur->next->x, cur->next->y, x);
    };
    for (;;) {
        bool gapA, gapB, endA, endB;
        const float va = valueAt(pa, g, &gapA, &endA);
        const float vb = valueAt(pb, g, &gapB, &endB);
        if (gapA || gapB) {
            // A gap in either curve closes the open segment, so the sum is never drawn across a
            // stretch that one curve leaves out.
            if (open && open->tail) open->tail->flags |= kPfLast;
            open = nullptr;
        } else {
            if (!open) {
                open = tree.AddChildTail(result);
                if (!open) return false;
                // The segment flags come from b, the shift curve in BuildObjectEntry, so its
                // selection and gap marks carry over to the sum.
                open->segFlags = pb->parent->segFlags;
                open->extent = result->extent;
                open->tone = 0.0f;
            }
            if (!tree.AppendPoint(open, g, va + vb, open->head ? 0 : kPfFirst)) return false;
            // The end of a segment in either curve also ends the sum's segment, which keeps the
            // note borders of both.
            if (endA || endB) {
                open->tail->flags |= kPfLast;
                open = nullptr;
            }
        }
        // Where a segment ends and the next one of the same curve starts at this
        // position, the result's next segment starts here too, from that start.
        bool again = false;
        for (auto [cur, ended] : {std::pair<PitchNode**, bool>{&pa, endA}, std::pair<PitchNode**, bool>{&pb, endB}}) {
            PitchNode* n = ended ? PitchEditTree::NextPoint(*cur) : nullptr;
            // Only a cursor whose segment ended moves on, and g stays the same. With a note ending
            // at 500 and the next starting at 500, the result gets an end point and a start point
            // at 500 in two segments.
            if (n && n->x == g) *cur = n, again = true;
        }
        if (again) continue;
        // The next position: the smaller of the two curves' next point positions.
        PitchNode* na = pa->x > g ? pa : PitchEditTree::NextPoint(pa);
        PitchNode* nb = pb->x > g ? pb : PitchEditTree::NextPoint(pb);
        // Once either curve has no further point there is nothing left to add, so the rest of the
        // longer curve is left out.
        if (!na || !nb) break;
        g = std::min(na->x, nb->x);
    }
    if (open && open->tail) open->tail->flags |= kPfLast;
    for (PitchNode* s = result->head; s;) {
        PitchNode* next = s->next;
        // Segments with one point or no width can arise at borders that fall together; they are
        // released. The others get their end flags set again.
        if (s->childCount < 2 || s->head->x == s->tail->x) tree.ReleaseNode(s);
        else {
            s->head->flags |= kPfFirst;
            s->tail->flags |= kPfLast;
        }
        s = next;
    }
    return true;
}

// Makes the tree entry of one object and loads its curves. The map and the extent must be set
// before the curves, since loading converts positions with the map and clips to the extent.
// Returns null only when the entry node could not be made.
PitchNode* BuildObjectEntry(ElasticEditor& ed, PlayListEntry* o, CAudioEffect* effect, PitchNode* group, bool first) {
    PitchEditTree& tree = ed.Tree();
    PitchNode* e = tree.AddChildTail(group);
    if (!e) return nullptr;
    e->map = TimeMapOf(o);
    e->entryFlags = ple_Looped(o) ? (kEfSelected | kEfLooped) : kEfSelected;
    e->objectId = o->ple_Id;
    e->algorithm = 0;
    e->sourceRate = 44100;
    e->displayCurve = 0;
    const int32_t word = DirectWord(effect);
    if (effect && ed.control) ed.control->WidenZoomSlots(effect, first);
    if (word & 1) e->entryFlags |= kEfDirect, group->groupFlags |= kGfDirect;
    if (word & 2) e->entryFlags |= kEfDetected;
    std::memset(e->name, 0, sizeof e->name);
    const char* name = o->ple_Name ? o->ple_Name : o->ple_NameBuffer;
    // The field was cleared and at most its size less one is copied, so the name stays terminated
    // even when it is cut.
    std::memcpy(e->name, name, strnlen(name, sizeof e->name - 1));
    e->extent.SetEmpty();
    e->extent.left = SourceToArrangement(e->map.sourceStart, &e->map);
    e->extent.right = SourceToArrangement(e->map.sourceEnd, &e->map);
    group->extent.left = std::min(group->extent.left, e->extent.left);
    group->extent.right = std::max(group->extent.right, e->extent.right);
    int32_t made = 0;
    // The last kind, kCurveStoredShift, loads nothing and returns 0; that curve is made further
    // down from the loaded edit curve.
    for (int32_t kind = kCurveReference; kind <= kCurveStoredShift; ++kind) made |= LoadObjectCurve(ed, e, o, kind);
    // Direct mode needs both a reference and a shift from the object. If either was replaced by a
    // flat curve, the mode bit is cleared in the effect, and the other bits of the word are kept.
    if (made) {
        SetDirectWord(effect, word & ~1);
        e->entryFlags &= ~kEfDirect;
        group->groupFlags &= ~kGfDirect;
    }
    tree.RecomputeExtents(false);
    // In direct mode the edit curve shows the resulting pitch, which is reference plus shift. With
    // a reference of 10 and a shift of 2 the user edits 12, and WriteDirectCurveToObject stores 12
    // - 10 = 2 again.
    if ((word & 1) && (e->entryFlags & kEfDirect)) {
        PitchNode* ref = FirstCurveOfKind(e, kCurveReference);
        PitchNode* shift = FirstCurveOfKind(e, kCurveEdit);
        PitchNode* sum = ref ? tree.AddChildTail(e) : nullptr;
        if (sum) {
            // The kind stays -1 while the sum is built, so no lookup by kind finds the unfinished
            // curve. Afterwards it takes over kCurveEdit, and the loaded shift is kept as
            // kCurveStoredShift to fill gaps on writing.
            sum->kind = -1;
            sum->extent = ref->extent;
            if (SumCurves(tree, ref, sum, shift)) {
                sum->kind = kCurveEdit;
                shift->kind = kCurveStoredShift;
            } else {
                tree.ReleaseNode(sum);
            }
        }
        tree.RecomputeExtents(false);
    }
    return e;
}

// Rebuilds the tree from the project's editable objects, with one group per track and one entry
// per object. The old tree is cleared first, so a null project leaves the editor empty.
void LoadEditorObjects(ElasticEditor& ed, ProjektInfo* pi, int32_t mode) {
    if (!ed.control) return;
    PitchEditTree& tree = ed.Tree();
    tree.ClearTree(true);
    ed.project = pi;
    if (!pi) return;
    int32_t trackIndex = 0;
    bool first = true;
    PitchNode* lastEntry = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++trackIndex) {
        PitchNode* group = nullptr;
        int32_t parity = 0, objectIndex = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o), ++objectIndex) {
            if (!IsEditableAudioObject(o)) continue;
            // A current group of -1 means none is chosen. The count of live groups is the index
            // the next added group gets, so with no group yet this chooses 0.
            if (ed.currentGroup == -1) ed.currentGroup = tree.CountLiveGroups();
            // The group is made at the track's first editable object, so tracks without one get no
            // group. The track index still counts them.
            if (!group && !(group = AddTrackGroup(ed, t, trackIndex))) return;
            CAudioEffect* effect = GetObjectPitchEffect(o, true);
            // The loop header still raises objectIndex for skipped objects, so it remains the
            // position in the track's full object list.
            if (!effect) continue;
            PitchNode* e = BuildObjectEntry(ed, o, effect, group, first);
            if (!e) continue;
            first = false;
            e->objectIndex = objectIndex;
            int32_t index;
            // An object with its own tempo or pitch settings decides the algorithm; otherwise the
            // effect's stored value is used, with -1 read as 0.
            if (ObjectHasTempoPitch(o)) {
                index = ObjectAlgorithmFromStretch(o);
            } else {
                index = static_cast<int32_t>(effect->GetParameterValue(kEpAlgorithmType));
                if (index == -1) index = 0;
            }
            SetObjectAlgorithm(ed, o, e, index, true);
            // This has to follow SetObjectAlgorithm, which compares the old time factor with the
            // current tempo. Storing the current tempo first would make both equal, and the
            // earlier tempo would not be restored.
            if (mode != 1)
                effect->SetParameterValue(kEpOldTimeFactor, GetObjectTempoFactor(o, kTpfAllTempoPitch), false, true);
            if (o->ple_Source && o->ple_Source->pi_SampleRate > 0) e->sourceRate = o->ple_Source->pi_SampleRate;
            // Alternates 0, 1, 0 along the track, so neighbouring loaded entries differ; each
            // track starts again at 0.
            e->displayCurve = static_cast<int8_t>(parity);
            parity ^= 1;
            ed.control->baseCurves = ed.control->thirdCurve ? 3 : 2;
            lastEntry = e;
        }
    }
    ed.control->CountSelectedSegments(ed);
    // The last loaded entry alone decides here, and the mode is only switched on, never off.
    if (lastEntry && (lastEntry->entryFlags & kEfDirect)) ed.directMode = 1;
    for (PitchNode* g = tree.Root()->head; g; g = g->next)
        if (g->generation == 0)
            for (PitchNode* e = g->head; e; e = e->next)
                for (PitchNode* c = e->head; c; c = c->next)
                    for (PitchNode* s = c->head; s; s = s->next) s->segFlags |= kSfDirty;
    ed.control->EstimateSegmentTones(ed, false);
}

// Sets the tempo and moves the later entries of the same group by the change of the object's end.
// If the end goes from 10000 to 12000, each of them moves by 2000. The old end has to be read
// before the factor is set. Without an entry only the factor changes.
void SetObjectTempoFactorRipple(ElasticEditor& ed, PitchNode* entry, PlayListEntry* o, float factor, uint32_t flags) {
    if (!o) return;
    const int32_t oldEnd = o->ple_EndZeit;
    SetObjectTempoFactor(o, factor, flags | kTpfCreate);
    const int32_t by = o->ple_EndZeit - oldEnd;
    if (by == 0 || !entry) return;
    for (PitchNode* n = entry->next; n; n = n->next)
        if (PlayListEntry* later = GetEditorObject(ed, n)) MoveObjectBy(later, by);
}

void CheckAlgorithmMenu(ElasticEditor& ed, int32_t index) {
    ed.checkedAlgorithm = index;
    ShowAlgorithmCheck(ed);
}

// Applies an algorithm to the object, its effect and its entry; without apply or without an object
// only the menu check changes. Algorithm 0 ties the tempo to the mean pitch shift, so switching to
// or from it also changes the object's tempo and may move later objects.
void SetObjectAlgorithm(ElasticEditor& ed, PlayListEntry* o, PitchNode* entry, int32_t index, bool apply) {
    if (!apply || !o) {
        CheckAlgorithmMenu(ed, index);
        return;
    }
    int32_t bits = 16;
    uint32_t option = 0;
    // An index without a setting falls back to algorithm 1 with no option.
    if (!AlgorithmSetting(index, &bits, &option)) index = 1, option = 0;
    SetObjectStretchAlgorithm(o, bits, kTpfCreate);
    for (uint32_t bit : {2u, 8u, 16u}) {
        // At most the one flag equal to the option is switched on and the others are cleared, so
        // no option of the previous algorithm remains. Algorithm 0 takes flag 16 from the object's
        // own flags instead.
        bool on = option == bit;
        if (index == 0 && bit == 16) on = (o->ple_Flags2 & 0x80u) != 0;
        SetObjectTempoPitchFlag(o, bit, on, kTpfCreate);
    }
    SetObjectTempoPitchFlag(o, 4, true, kTpfCreate);
    CopyToChain(o, 1, 0);
    CAudioEffect* effect = GetObjectPitchEffect(o, false);
    if (!effect) return;
    // The previous algorithm must be read before the parameter is overwritten below, because the
    // tempo handling depends on which way the change goes.
    const int32_t before = static_cast<int32_t>(effect->GetParameterValue(kEpAlgorithmType));
    const float tempo = GetObjectTempoFactor(o, kTpfAllTempoPitch);
    if (index != 0 && before == 0) {
        const float old = effect->GetParameterValue(kEpOldTimeFactor);
        // Leaving algorithm 0 brings back the tempo saved on entering it. The tolerance keeps
        // rounding differences from moving the later objects.
        if (std::fabs(tempo - old) >= 0.000001f) {
            SetObjectTempoFactorRipple(ed, entry, o, old, 8192);
            ed.refreshPending = 1;
        }
    } else if (index == 0 && before != 0) {
        // The current tempo is saved before the pitch takes it over, so that leaving algorithm 0
        // can restore it.
        effect->SetParameterValue(kEpOldTimeFactor, tempo, false, true);
        if (RubberBand* c = FindObjectCurve(o, kShiftCurveId, 0)) {
            const double mean = AverageCurveValue(c, o->ple_SourceStart, o->ple_SourceEnd, -64.0f, 64.0f, 0.0f);
            // Twelve semitones double the factor: a mean of 12 gives 2.0 and -12 gives 0.5. A mean
            // of 24 would give 4.0 and is held at 2.0.
            const float f = static_cast<float>(std::clamp(std::pow(2.0, mean / 12.0), 0.5, 2.0));
            if (std::fabs(f - tempo) >= 0.000001f) SetObjectTempoFactorRipple(ed, entry, o, f, 8192);
            ed.refreshPending = 1;
        }
    }
    effect->SetParameterValue(kEpAlgorithmType, static_cast<float>(index), false, true);
    if (entry) entry->algorithm = static_cast<int32_t>(effect->GetParameterValue(kEpAlgorithmType));
    effect->SetBypass(true, false, false);
    CheckAlgorithmMenu(ed, index);
}

// Mode 1 only asks for a refresh, mode 0 reads the object's algorithm back into its entries, and
// other modes do nothing.
void RereadObjectAlgorithm(ElasticEditor& ed, PlayListEntry* o, int32_t mode) {
    if (mode == 1) {
        ed.refreshPending = 1;
        return;
    }
    if (mode != 0 || !o || !ed.control) return;
    for (PitchNode* g = ed.Tree().Root()->head; g; g = g->next)
        if (g->generation == 0)
            for (PitchNode* e = g->head; e; e = e->next)
                if (e->objectId == o->ple_Id) {
                    const int32_t a = ObjectAlgorithmFromStretch(o);
                    // A refresh is needed only when the change crosses between algorithm 0 and the
                    // others, where the tie of tempo to pitch begins or ends. A change from 1 to 2
                    // just updates the entry.
                    if ((a == 0) != (e->algorithm == 0)) ed.refreshPending = 1;
                    e->algorithm = a;
                }
}

// Compares object ids in the live groups only; whether the object is selected is not tested here.
bool IsSelectedObjectLoaded(ElasticEditor& ed, PlayListEntry* o) {
    if (!o || !ed.control) return false;
    for (PitchNode* g = ed.Tree().Root()->head; g; g = g->next)
        if (g->generation == 0)
            for (PitchNode* e = g->head; e; e = e->next)
                if (e->objectId == o->ple_Id) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Writers

namespace {

// Remembers the last point that was really added, so the writers can keep positions rising. A
// failed add leaves last as it was.
struct CurveWriter {
    RubberBand* curve;
    RubberListEntry* last = nullptr;
    RubberListEntry* Put(int32_t pos, float value, int32_t flags) {
        RubberListEntry* p = AddRubberBandPoint(curve, pos, value, flags);
        if (p) last = p;
        return p;
    }
};

RubberBand* EmptyObjectCurve(PlayListEntry* o, int32_t id) {
    RubberBand* c = CreateRubberBand(o, id);
    if (c) c->rb_Flags |= RB_ON;
    return c;
}

}  // namespace

// The counterpart of CurvePointsToSegments: writes each segment as a run in source positions. A
// segment from 500 to 900 gives a hold point at 499, a first point at 500 and a last point at 900.
// The object's curve is created even when there is no curve to write.
void WriteCurveToObject(PitchNode* entry, PitchNode* curve, PlayListEntry* o, int32_t curveId) {
    RubberBand* rb = EmptyObjectCurve(o, curveId);
    if (!rb || !curve) return;
    CurveWriter w{rb};
    const ObjectTimeMap* map = &entry->map;
    for (PitchNode* s = curve->head; s; s = s->next) {
        for (PitchNode* p = s->head; p; p = p->next) {
            const float v = EncodeSemitones(p->y);
            int32_t J = ArrangementToSource(p->x, map);
            int32_t flags = 0;
            if (p == s->head) {
                flags = kCpFirst | ((s->segFlags & kSfSelected) ? kCpSelected : 0) |
                        ((s->segFlags & kSfGapRun) ? kCpGapRun : 0);
                // Nothing can be stored before position 0, so a start at or before it is written
                // at 0 without a hold point.
                if (J <= 0) {
                    w.Put(0, v, flags);
                    continue;
                }
                if (w.last) {
                    // A next segment that also starts at 900 goes to 901 with kCpMoved, which the
                    // reader takes back. If it starts at 901, the hold would fall on the previous
                    // end at 900 and is left out.
                    if (J <= w.last->rle_Position) J = w.last->rle_Position + 1, flags |= kCpMoved;
                    else if (J - 1 > w.last->rle_Position) w.Put(J - 1, v, flags | kCpHold);
                } else {
                    w.Put(J - 1, v, flags | kCpHold);
                }
                w.Put(J, v, flags);
            } else {
                if (w.last && J <= w.last->rle_Position) J = w.last->rle_Position + 1, flags |= kCpMoved;
                // Later points that map to 0 or before are dropped.
                if (J > 0) w.Put(J, v, flags);
            }
        }
        // The last flag is set on the last stored point, because the segment's own final point may
        // have been dropped.
        if (w.last) w.last->rle_Shape |= kCpLast;
    }
}

// Writes the loaded shift between two arrangement positions as a run of its own, so direct mode
// keeps the object's shift where no edited run covers it. Returns the last point written, from
// which the caller continues, or the one passed in when nothing was written.
RubberListEntry* WriteGapRun(PitchNode* stored, const ObjectTimeMap* map, RubberBand* curve, RubberListEntry* last,
                             int32_t a, int32_t b) {
    if (!stored || !curve) return last;
    const int32_t sa = std::max(0, ArrangementToSource(a, map)), sb = std::max(0, ArrangementToSource(b, map));
    // The stretch must be more than one source position wide: 500 to 501 writes nothing, since
    // both places belong to the neighbouring runs.
    if (!(sb > sa + 1)) return last;
    // The stored shift at an arrangement position.
    auto storedAt = [&](int32_t x) {
        PitchNode* before = nullptr;
        for (PitchNode* s = stored->head; s; s = s->next)
            for (PitchNode* p = s->head; p; p = p->next) {
                // Before the first stored point its value holds, and after the last one that
                // point's value. Gaps between stored segments are interpolated across.
                if (p->x == x) return p->y;
                if (p->x < x) before = p;
                else if (before) return InterpolateValue(before->x, before->y, p->x, p->y, x);
                else return p->y;
            }
        return before ? before->y : 0.0f;
    };
    CurveWriter w{curve, last};
    // The run before must be closed, or the reader would join it to the gap run.
    if (w.last) w.last->rle_Shape |= kCpLast;
    auto put = [&](int32_t pos, float value, int32_t flags) {
        if (w.last && pos <= w.last->rle_Position) pos = w.last->rle_Position + 1, flags |= kCpMoved;
        w.Put(pos, EncodeSemitones(value), flags);
    };
    // The gap mark returns as kSfGapRun when the curve is loaded again.
    put(sa, storedAt(a), kCpFirst | kCpGapRun);
    // Only points strictly between a and b are copied, since the two edges are written separately.
    for (PitchNode* s = stored->head; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next)
            if (p->x > a && p->x < b) put(std::max(0, ArrangementToSource(p->x, map)), p->y, 0);
    put(sb, storedAt(b), kCpLast);
    return w.last;
}

// Writes the shift as edit curve minus reference, the reverse of the sum made on loading. It walks
// through the positions of both curves together and fills the gaps between runs from the stored
// shift. If either curve has no points, the object's curve is created but gets none.
void WriteDirectCurveToObject(PitchNode* entry, PlayListEntry* o) {
    RubberBand* rb = EmptyObjectCurve(o, kShiftCurveId);
    if (!rb) return;
    PitchNode* ref = FirstCurveOfKind(entry, kCurveReference);
    PitchNode* edit = FirstCurveOfKind(entry, kCurveEdit);
    PitchNode* stored = FirstCurveOfKind(entry, kCurveStoredShift);
    auto firstPoint = [](PitchNode* c) -> PitchNode* {
        for (PitchNode* s = c ? c->head : nullptr; s; s = s->next)
            if (s->head) return s->head;
        return nullptr;
    };
    PitchNode* pr = firstPoint(ref);
    PitchNode* pe = firstPoint(edit);
    if (!pr || !pe) return;
    const ObjectTimeMap* map = &entry->map;
    CurveWriter w{rb};
    // The value of a curve at x within the segment of its cursor; the cursor
    // follows x, but stays on a segment's last point at x (a note boundary, where the
    // next segment starts at the same position, is written as the end of one run and
    // the start of the next).
    auto at = [](PitchNode*& cur, int32_t x, bool* inside) {
        while (cur->next && cur->next->x <= x) cur = cur->next;
        while (!cur->next && cur->x != x && PitchEditTree::NextPoint(cur) && PitchEditTree::NextPoint(cur)->x <= x) {
            cur = PitchEditTree::NextPoint(cur);
            while (cur->next && cur->next->x <= x) cur = cur->next;
        }
        *inside = cur->parent->head->x <= x && x <= cur->parent->tail->x;
        // Outside a segment the value of the cursor's point holds, so one curve can go on while
        // the other pauses.
        if (cur->x >= x || !cur->next) return cur->y;
        return InterpolateValue(cur->x, cur->y, cur->next->x, cur->next->y, x);
    };
    // Starts at the earlier of the two first points, unlike SumCurves, because a curve not yet
    // reached gives its first value.
    int32_t x = std::min(pr->x, pe->x);
    bool runStart = true;
    int32_t previousX = x;
    for (;;) {
        bool inR, inE;
        const float vr = at(pr, x, &inR), ve = at(pe, x, &inE);
        const float shift = ve - vr;
        int32_t J = ArrangementToSource(x, map);
        int32_t flags = 0;
        const bool firstOf = (pe->x == x && pe == pe->parent->head) || (pr->x == x && pr == pr->parent->head);
        const bool lastOf = (pe->x == x && pe == pe->parent->tail) || (pr->x == x && pr == pr->parent->tail);
        if (runStart) {
            // Before a new run the stored shift fills the stretch since the last written position.
            // On the first pass both positions are equal and nothing is written. Without a stored
            // shift a hold point one before the start is used, if that place is free.
            if (stored) {
                w.last = WriteGapRun(stored, map, rb, w.last, previousX, x);
            } else if (J - 1 >= 0 && (!w.last || J - 1 > w.last->rle_Position)) {
                w.Put(J - 1, EncodeSemitones(shift), kCpHold);
            }
        }
        if (firstOf) flags |= kCpFirst | ((pe->parent->segFlags & kSfSelected) ? kCpSelected : 0);
        if (lastOf) flags |= kCpLast;
        // When a run starts where the last one ended, its first point moves one on and is marked,
        // as in WriteCurveToObject.
        if (w.last && J <= w.last->rle_Position) J = w.last->rle_Position + 1, flags |= kCpMoved;
        w.Put(J, EncodeSemitones(shift), flags);
        runStart = lastOf;
        previousX = x;
        // A segment that ends here with the next one starting at the same position:
        // that start is the next step, at the same x.
        bool again = false;
        for (PitchNode** cur : {&pr, &pe}) {
            PitchNode* n = (*cur)->x == x && !(*cur)->next ? PitchEditTree::NextPoint(*cur) : nullptr;
            if (n && n->x == x) *cur = n, again = true;
        }
        if (again) continue;
        // A cursor still ahead of x has not been written, so its own point is the next candidate,
        // not the one after it.
        PitchNode* nr = pr->x > x ? pr : PitchEditTree::NextPoint(pr);
        PitchNode* ne = pe->x > x ? pe : PitchEditTree::NextPoint(pe);
        if (!nr && !ne) break;
        // The walk ends only when both curves are used up. With points at 0 and 100 in one and at
        // 50 and 150 in the other, it visits 0, 50, 100 and 150.
        x = !nr ? ne->x : !ne ? nr->x : std::min(nr->x, ne->x);
    }
    // After the last run the stored shift is kept up to the right edge of the reference.
    if (stored && ref) WriteGapRun(stored, map, rb, w.last, previousX, ref->extent.right);
}

// Passes a curve change on to the display and, with flag 1, to the objects. The low 16 bits of
// lParam are flags and the high 16 bits a curve number: 0x00020001 gives F = 1 and L = 2. Returns
// 1 when one of the tested flags is set and the control exists.
int32_t OnCurvesChanged(ElasticEditor& ed, uint32_t lParam) {
    const uint32_t F = lParam & 0xFFFF;
    const int32_t L = static_cast<int32_t>(lParam >> 16);
    if (!ed.control) return 0;
    PS_Freehand& c = *ed.control;
    PitchEditTree& tree = c.tree;
    if (F & 1) {
        if (!(F & 0x100)) {
            c.SyncCurve(ed, L, static_cast<int32_t>(F), nullptr, 0);
            c.EstimateSegmentTones(ed, false);
        }
        c.EstimateSegmentTones(ed, false);
        int32_t position = 0;
        for (PitchNode* g = tree.Root()->head; g; g = g->next, ++position) {
            // The loop header still counts the skipped groups, so position is the index among all
            // groups under the root.
            if (g->generation != 0) continue;
            for (PitchNode* e = g->head; e; e = e->next) {
                PlayListEntry* o = GetEditorObject(ed, e);
                if (!o) continue;
                // A curve is written when its entry is marked as changed or when its kind is the
                // one shown, so objects without a mark are rewritten too.
                if ((e->entryFlags & kEfReferenceChanged) || c.shownKind == kCurveReference)
                    WriteCurveToObject(e, FirstCurveOfKind(e, kCurveReference), o, kReferenceCurveId);
                e->entryFlags &= ~kEfReferenceChanged;
                if ((e->entryFlags & kEfEditChanged) || c.shownKind == kCurveEdit) {
                    // In direct mode the edit curve holds the resulting pitch, so the reference
                    // must be subtracted before it is stored as a shift.
                    if (e->entryFlags & kEfDirect) WriteDirectCurveToObject(e, o);
                    else WriteCurveToObject(e, FirstCurveOfKind(e, kCurveEdit), o, kShiftCurveId);
                    e->entryFlags &= ~kEfEditChanged;
                    // Comes after the write, so the restarted chain finds the new curve.
                    RequestObjectChainRestart(o);
                }
                // For algorithm 0 the tempo follows the mean shift. The mean is read from the
                // object's curve, so this must come after the curve was written above.
                if (e->algorithm == 0)
                    if (RubberBand* rb = FindObjectCurve(o, kShiftCurveId, 0)) {
                        const double m = AverageCurveValue(rb, o->ple_SourceStart, o->ple_SourceEnd, -64.0f, 64.0f, 0.0f);
                        // The limits are wider than in SetObjectAlgorithm: a mean of 24 gives 4.0
                        // here and 2.0 there.
                        const float f = static_cast<float>(std::clamp(std::pow(2.0, m / 12.0), 0.01, 100.0));
                        if (std::fabs(f - GetObjectTempoFactor(o, kTpfAllTempoPitch)) >= 0.000001f) {
                            SetObjectTempoFactorRipple(ed, e, o, f, 8192);
                            ed.refreshPending = 1;
                        }
                    }
            }
            if (c.undoSwitch == 0 && position == ed.currentGroup) tree.SnapshotTrackGroup(position);
        }
        // Runs after the walk, when this method no longer holds a node pointer.
        tree.CompactPoolsIfSparse();
    }
    if (F & (1 | 0x100)) c.SyncCurve(ed, L, 2, nullptr, 0);
    else if (F & (2 | 4 | 0x10)) c.SyncCurve(ed, L, static_cast<int32_t>(F), nullptr, 0);
    return (F & (1 | 2 | 4 | 0x10 | 0x100 | 0x1000 | 0x4000)) ? 1 : 0;
}
