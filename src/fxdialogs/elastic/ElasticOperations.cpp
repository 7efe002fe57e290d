// Object and slice operations of the elastic audio editor.
#include "fxdialogs/elastic/ElasticOperations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/PS_Freehand.h"

namespace {

// The parameter is a float that carries a small bit word: bit 0 is direct mode, bit 1 is
// "detected". DirectWordOf rounds when reading so that a value slightly under a whole number does
// not lose a bit.
void SetDirectWordBits(CAudioEffect* e, int32_t w) {
    if (e) e->SetParameterValue(kEpDirectMode, static_cast<float>(w), false, true);
}
int32_t DirectWordOf(CAudioEffect* e) {
    return e ? static_cast<int32_t>(std::floor(e->GetParameterValue(kEpDirectMode) + 0.5f)) : 0;
}

void ReplaceWithFlat(ElasticEditor& ed, PitchNode* entry, int32_t kind) {
    PitchEditTree& tree = ed.Tree();
    RemoveCurves(tree, entry, kind);
    if (PitchNode* c = NewCurve(tree, entry, kind)) AddFlatSegment(ed, c);
}

// The points of a segment sampled at every arrangement sample from its first
// position on (n = last - first values).
std::vector<float> SampleSegment(const PitchNode* s) {
    std::vector<float> v;
    if (!s->head) return v;
    // The last position is left out: points from 100 to 104 give four values, for 100 .. 103. A
    // segment with a single position gives an empty vector, which callers must expect.
    const int32_t n = s->tail->x - s->head->x;
    if (n <= 0) return v;
    v.resize(static_cast<size_t>(n));
    const PitchNode* p = s->head;
    // p moves forward only, so the points must be in ascending x; the whole segment is then
    // sampled in one pass.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = s->head->x + i;
        while (p->next && p->next->x <= x) p = p->next;
        v[static_cast<size_t>(i)] = p->next ? InterpolateValue(p->x, p->y, p->next->x, p->next->y, x) : p->y;
    }
    return v;
}

void StoreSegmentValues(PitchNode* s, const std::vector<float>& v) {
    // Without this, size() - 1 below would wrap around.
    if (v.empty()) return;
    for (PitchNode* p = s->head; p; p = p->next) {
        // The tail's offset is one past the samples, so it takes the last value: in a segment of
        // 100 .. 104 the point at 104 has offset 4 and reads v[3].
        const size_t k = std::min(static_cast<size_t>(std::max(0, p->x - s->head->x)), v.size() - 1);
        p->y = v[k];
    }
}

}  // namespace

// Replaces D's points in xa .. xb by S's points there, in three passes: clear the range, copy,
// then drop segments too short to draw. Breaks between S's segments are kept as breaks in D. S and
// D must be different curves, because the range is cleared before S is read. A false return after
// the null check means that a node could not be had, and D may already be altered by then.
bool ReplaceRangeFromSource(PitchEditTree& tree, PitchNode* S, PitchNode* D, int32_t xa, int32_t xb) {
    if (!S || !D) return false;
    tree.RecomputeExtents(false);
    PitchNode* T = nullptr;
    PitchNode* U = nullptr;
    // Limit for the one source point that may be copied from beyond xb. It is the second remaining
    // point after xb in a segment of D: with xb = 200 and points left at 210 and 220, e is 220, so
    // a source point at 215 is taken and one at 225 is not. The start value xb + 1 lets none
    // through.
    int32_t e = xb + 1;
    bool eFound = false;
    for (PitchNode* s = D->head; s;) {
        // Read before the body changes the list, so a segment inserted after s is not visited and
        // a released s is not followed.
        PitchNode* next = s->next;
        if (!eFound)
            for (PitchNode* p = s->head; p; p = p->next)
                if (p->x > xb && p->next) {
                    e = p->next->x;
                    eFound = true;
                    break;
                }
        bool lost = false;
        for (PitchNode* p = s->head; p;) {
            PitchNode* pn = p->next;
            if (p->x >= xa && p->x <= xb) tree.ReleaseNode(p), lost = true;
            p = pn;
        }
        if (lost) {
            // T is the first segment that lost points and receives the copy first; U is the last
            // one and may receive its end.
            if (!T) T = s;
            U = s;
            // A segment left with fewer than two points is no longer a line. It is released, and
            // an empty T is put in its place when it was the first one hit.
            if (s->childCount < 2) {
                if (T == s) {
                    T = tree.InsertChildAfter(D, s);
                    if (!T) return false;
                    T->extent = s->extent;
                }
                // Must be read before s is released. The fallback is a fresh segment at D's tail,
                // which the final pass removes if it stays unused.
                U = s->next && s->next != T ? s->next : nullptr;
                tree.ReleaseNode(s);
                if (!U) {
                    U = tree.AddChildTail(D);
                    if (!U) return false;
                }
            }
        }
        s = next;
    }
    // Nothing of D lay in the range, so the copy gets a segment of its own.
    if (!T) {
        T = tree.AddChildHead(D);
        if (!T) return false;
    }
    T->segFlags = kSfSelected | kSfDirty;
    PitchNode* target = T;
    bool copied = false;
    PitchNode* lastSeg = nullptr;
    for (PitchNode* ss = S->head; ss; ss = ss->next)
        for (PitchNode* p = ss->head; p; p = p->next) {
            if (p->x < xa) continue;
            const bool beyond = p->x > xb;
            if (beyond && p->x >= e) goto done;
            // S has moved on to another segment, so the target must change too, or the copy would
            // bridge the gap between them.
            if (copied && ss != lastSeg) {
                // U is reused when the source segment overlaps what is left of it, so the copy
                // joins the points that remain there. An empty U is judged by xa .. xb instead.
                if (U && U != target && ss->tail->x >= (U->head ? U->head->x : xa) &&
                    ss->head->x < (U->tail ? U->tail->x : xb)) {
                    target = U;
                } else {
                    PitchNode* n = tree.InsertChildAfter(D, target);
                    if (!n) return false;
                    n->tone = ss->tone, n->extent = ss->extent;
                    target = n;
                }
                target->segFlags = kSfSelected | kSfDirty;
            }
            PitchNode* q = tree.InsertPointAt(target, p->x);
            if (!q) return false;
            q->y = p->y, q->flags = p->flags;
            copied = true;
            lastSeg = ss;
            // One point beyond xb is enough to carry the line over the edge of the range.
            if (beyond) goto done;
        }
done:
    // Also clears away a T or U that received fewer than two points.
    for (PitchNode* s = D->head; s;) {
        PitchNode* next = s->next;
        if (s->childCount < 2) tree.ReleaseNode(s);
        s = next;
    }
    tree.RecomputeExtents(false);
    return true;
}

void OpenAlgorithmOptions(ElasticEditor& ed) {
    if (!ed.control) return;
    PitchEditTree& tree = ed.Tree();
    // Every entry keeps its object's selection in its saved-selection flag.
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        // The restoring loop at the end skips the same groups, so saving and restoring cover the
        // same entries.
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next) {
            PlayListEntry* o = GetEditorObject(ed, e);
            e->entryFlags = (o && (o->ple_Flags & PLE_SELECTED)) ? e->entryFlags | kEfSavedSelection
                                                                 : e->entryFlags & ~kEfSavedSelection;
        }
    }
    PlayListEntry* last = nullptr;
    PitchNode* lastEntry = nullptr;
    if (PitchNode* g = tree.GroupAt(ed.currentGroup)) {
        // Until the dialog closes, the objects' selection in the project mirrors the slices
        // selected in curves of the active kind. The last such object is the one passed to the
        // dialog.
        const int32_t kind = ed.ActiveKind();
        for (PitchNode* e = g->head; e; e = e->next) {
            PlayListEntry* o = GetEditorObject(ed, e);
            if (!o) continue;
            bool selected = false;
            for (PitchNode* c = e->head; c && !selected; c = c->next)
                if (c->kind == kind)
                    for (PitchNode* seg = c->head; seg && !selected; seg = seg->next) selected = seg->segFlags & kSfSelected;
            if (selected) {
                o->ple_Flags |= PLE_SELECTED;
                last = o, lastEntry = e;
            } else {
                o->ple_Flags &= ~PLE_SELECTED;
            }
        }
    }
    if (last && lastEntry) {
        auto run = GetElasticEditorServices().runTempoPitchDialog;
        if (run && run(last, 8) == 0) RereadObjectAlgorithm(ed, last, 0);
    }
    // Runs whether the dialog was confirmed, cancelled or not opened at all, so the borrowed
    // selection does not stay behind in the project.
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next) {
            if (PlayListEntry* o = GetEditorObject(ed, e)) {
                if (e->entryFlags & kEfSavedSelection) o->ple_Flags |= PLE_SELECTED;
                else o->ple_Flags &= ~PLE_SELECTED;
            }
            e->entryFlags &= ~kEfSavedSelection;
        }
    }
}

int32_t CountTrackGroups(ElasticEditor& ed) { return ed.control ? ed.Tree().CountLiveGroups() : 0; }

std::string TrackGroupName(ElasticEditor& ed, int32_t index) {
    PitchNode* g = ed.control ? ed.Tree().GroupAt(index) : nullptr;
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    return g ? std::string(g->trackName, strnlen(g->trackName, sizeof g->trackName)) : std::string();
}

void StoreZoomToObject(ElasticEditor& ed, PitchNode*, PitchNode* entry, float low, float high) {
    PlayListEntry* o = GetEditorObject(ed, entry);
    CAudioEffect* e = o ? GetObjectPitchEffect(o, false) : nullptr;
    if (!e) return;
    // Relative and direct mode keep separate zoom ranges, so switching modes does not overwrite
    // the other's.
    const bool direct = (entry->entryFlags & kEfDirect) != 0;
    e->SetParameterValue(direct ? kEpZoomMinDirect : kEpZoomMinRelativ, low, false, true);
    e->SetParameterValue(direct ? kEpZoomMaxDirect : kEpZoomMaxRelativ, high, false, true);
}

void SetObjectDetectedFlag(ElasticEditor& ed, PitchNode*, PitchNode* entry, bool on) {
    PlayListEntry* o = GetEditorObject(ed, entry);
    CAudioEffect* e = o ? GetObjectPitchEffect(o, false) : nullptr;
    // Changes bit 1 alone and leaves the direct-mode bit as it was.
    if (e) SetDirectWordBits(e, on ? (DirectWordOf(e) | 2) : (DirectWordOf(e) & ~2));
}

// Runs one numbered operation over the entries of the current group, or over the selected ones.
// Effects are looked up without being created, so an object without a pitch shifter is passed over
// by the operations that write to it.
void ApplyObjectOperation(ElasticEditor& ed, int32_t op, float value, bool selectedOnly) {
    if (!ed.control) return;
    PS_Freehand& c = *ed.control;
    PitchEditTree& tree = c.tree;
    PitchNode* g = tree.GroupAt(ed.currentGroup);
    if (!g) return;
    // Taken before the loop so that it holds the curves as they were; the other operations take no
    // snapshot here.
    if (op == 1 && c.undoSwitch) tree.SnapshotTrackGroup(ed.currentGroup);
    for (PitchNode* e = g->head; e; e = e->next) {
        if (selectedOnly && !(e->entryFlags & kEfSelected)) continue;
        PlayListEntry* o = GetEditorObject(ed, e);
        CAudioEffect* effect = o ? GetObjectPitchEffect(o, false) : nullptr;
        switch (op) {
            case 1:
                if (e->entryFlags & kEfDirect) {
                    // In direct mode the edit curve holds pitches, so a reset means the
                    // reference's values over the entry's extent. In relative mode it holds
                    // shifts, so a flat curve is the reset.
                    PitchNode* ref = FirstCurveOfKind(e, kCurveReference);
                    for (PitchNode* k = e->head; k; k = k->next)
                        if (k->kind == kCurveEdit) ReplaceRangeFromSource(tree, ref, k, e->extent.left, e->extent.right);
                } else {
                    ReplaceWithFlat(ed, e, kCurveEdit);
                    // A nonzero value discards the reference curve as well, so the entry no longer
                    // counts as detected.
                    if (std::fabs(value) >= 0.000001f) {
                        ReplaceWithFlat(ed, e, kCurveReference);
                        e->entryFlags = (e->entryFlags & ~kEfDetected) | kEfReferenceChanged;
                    }
                    tree.CompactPoolsIfSparse();
                }
                e->entryFlags |= kEfEditChanged;
                c.ReportCurveChanged(e->displayCurve, 2);
                break;
            case 6: case 7: case 8: case 9: case 11: {
                // Indexed by op - 6: operation 9 gives 3 and 11 gives 4. The -1 fills the place of
                // 10, which has no case.
                static constexpr int32_t kIndex[] = {0, 1, 2, 3, -1, 4};
                SetObjectAlgorithm(ed, o, e, kIndex[op - 6], true);
                break;
            }
            case 13:
                if (effect) effect->SetParameterValue(kEpTuneTime, value, false, true);
                break;
            case 14:
                if (o) SetObjectSmoothingTime(o, value, kTpfCreate);
                break;
            case 17:
                SetObjectAlgorithm(ed, o, e, static_cast<int32_t>(value), true);
                break;
            case 18:
                // Writes the whole word anew: 2 or 0 for relative mode here, 3 or 1 for direct
                // mode in the next case. The entry and group flags must change along with it, as
                // SelectTrackGroup takes the mode from the group.
                SetDirectWordBits(effect, (e->entryFlags & kEfDetected) ? 2 : 0);
                e->entryFlags &= ~kEfDirect;
                g->groupFlags &= ~kGfDirect;
                break;
            case 19:
                SetDirectWordBits(effect, (e->entryFlags & kEfDetected) ? 3 : 1);
                e->entryFlags |= kEfDirect;
                g->groupFlags |= kGfDirect;
                break;
            case 23:
                StoreZoomToObject(ed, g, e, c.view[1], c.view[3]);
                break;
            default:
                break;
        }
    }
    tree.RecomputeExtents(false);
    c.CountSelectedSegments(ed);
}

// A segment's points replaced by a flat pair of value 0 at its extent's ends
// (marked dirty); a segment with an empty extent is removed.
void ResetSegmentFlat(PitchEditTree& tree, PitchNode* s) {
    // Copied so that the end positions stay fixed while the points are released and appended.
    const ValueRect x = s->extent;
    while (s->head) tree.ReleaseNode(s->head);
    if (x.left <= x.right && x.left != 2147483647) {
        tree.AppendPoint(s, x.left, 0.0f, kPfFirst);
        tree.AppendPoint(s, x.right, 0.0f, kPfLast);
        s->segFlags |= kSfDirty;
    } else {
        tree.ReleaseNode(s);
    }
}

// Reset of the selected segments of an entry's curves of a kind: in direct mode
// the reference's values over each segment's span, in relative mode a flat pair.
bool ResetSelectedSlices(PitchEditTree& tree, PitchNode* e, int32_t kind) {
    if (e->entryFlags & kEfDirect) {
        // The spans are gathered first because ReplaceRangeFromSource releases and inserts
        // segments, which would break a walk over them.
        std::vector<std::pair<int32_t, int32_t>> spans;
        for (PitchNode* k = e->head; k; k = k->next)
            if (k->kind == kind)
                for (PitchNode* s = k->head; s; s = s->next)
                    if ((s->segFlags & kSfSelected) && s->head) {
                        s->segFlags |= kSfMarked;
                        spans.emplace_back(s->head->x, s->tail->x);
                    }
        PitchNode* ref = FirstCurveOfKind(e, kCurveReference);
        for (auto [a, b] : spans)
            for (PitchNode* k = e->head; k; k = k->next)
                if (k->kind == kind && k != ref) ReplaceRangeFromSource(tree, ref, k, a, b);
        return !spans.empty();
    }
    bool changed = false;
    for (PitchNode* k = e->head; k; k = k->next)
        if (k->kind == kind)
            for (PitchNode* s = k->head; s;) {
                // ResetSegmentFlat may release s, so its successor is read beforehand.
                PitchNode* next = s->next;
                if (s->segFlags & kSfSelected) {
                    ResetSegmentFlat(tree, s);
                    changed = true;
                }
                s = next;
            }
    return changed;
}

void ApplySliceOperation(ElasticEditor& ed, int32_t op, int32_t kind) {
    if (!ed.control) return;
    PS_Freehand& c = *ed.control;
    PitchEditTree& tree = c.tree;
    if (kind == -1) kind = c.shownKind;
    PitchNode* g = tree.GroupAt(ed.currentGroup);
    // Checked before the snapshot, so an unknown operation leaves no undo step.
    if (!g || (op != 1 && op != 5 && op != 20)) return;
    if (c.undoSwitch) tree.SnapshotTrackGroup(ed.currentGroup);
    for (PitchNode* e = g->head; e; e = e->next) {
        bool changed = false;
        if (op == 1) {
            changed = ResetSelectedSlices(tree, e, kind);
        } else {
            PlayListEntry* o = GetEditorObject(ed, e);
            CAudioEffect* effect = o ? GetObjectPitchEffect(o, false) : nullptr;
            const float tuneTime = effect ? effect->GetParameterValue(kEpTuneTime) : 0.01f;
            for (PitchNode* k = e->head; k; k = k->next) {
                if (k->kind != kind) continue;
                for (PitchNode* s = k->head; s; s = s->next) {
                    if (!(s->segFlags & kSfSelected) || !s->head) continue;
                    if (op == 5) {
                        std::vector<float> a = SampleSegment(s);
                        // A segment of one position has nothing to tune and stays unmarked.
                        if (a.empty()) continue;
                        std::vector<float> b(a);
                        for (int32_t n = 0; n < 128; ++n) {
                            const bool blocked = c.showsTones && c.toneExcluded[n];
                            ed.scale.notes[n].allowed = blocked ? 0 : 1;
                            ed.scale.notes[n].weight = blocked ? 0.0f : 1.0f;
                        }
                        // Offset of the standard pitch from 440 Hz in semitones, about 0.079 for
                        // 442 Hz. It is taken off before tuning and added back after, so the notes
                        // are matched as if the standard pitch were 440.
                        const float f = static_cast<float>(12.0 * std::log2(ed.standardPitch / 440.0));
                        for (float& v : a) v -= f;
                        for (float& v : b) v -= f;
                        TunePitchCurve(a.data(), b.data(), static_cast<int32_t>(a.size()), e->sourceRate, &ed.scale,
                                       tuneTime);
                        for (float& v : a) v += f;
                        // The tuned samples reach the curve at its existing points only; no points
                        // are added.
                        StoreSegmentValues(s, a);
                    } else {
                        double sum = 0;
                        int32_t n = 0;
                        for (PitchNode* p = s->head; p; p = p->next) sum += p->y, ++n;
                        // Plain average of the points, regardless of their spacing. n is at least
                        // 1 because segments without a head were skipped above.
                        const double mean = sum / n;
                        const int32_t idx = static_cast<int32_t>(std::floor(c.toneOffset + mean));
                        int32_t up = -1, down = -1;
                        // Nearest allowed tone at or above idx; the next loop looks at or below
                        // it. Both starts are limited to the valid tones, and both find idx itself
                        // when it is allowed.
                        for (int32_t k2 = std::max(idx, c.toneLowest); k2 < c.toneCount; ++k2)
                            if (!c.toneExcluded[k2]) {
                                up = k2;
                                break;
                            }
                        for (int32_t k2 = std::min(idx, c.toneCount - 1); k2 >= c.toneLowest; --k2)
                            if (!c.toneExcluded[k2]) {
                                down = k2;
                                break;
                            }
                        int32_t chosen = down;
                        // The strict comparison lets the lower tone win a tie. If both searches
                        // fail, the segment is left as it is.
                        if (down < 0 || (up >= 0 && idx - down > up - idx)) chosen = up;
                        if (chosen < 0) continue;
                        // Shifts the mean to the middle of the chosen tone. With toneOffset 64 and
                        // a mean of 2.3, idx is 66; if 66 is allowed, by is 0.2 and the new mean
                        // 2.5. If it is excluded with 65 and 67 free, 65 wins, by is -0.8 and the
                        // new mean 1.5.
                        const float by = static_cast<float>(chosen - c.toneOffset + 0.5 - mean);
                        for (PitchNode* p = s->head; p; p = p->next) p->y += by;
                        s->tone += by;
                    }
                    s->segFlags |= kSfDirty;
                    changed = true;
                }
            }
        }
        if (changed) {
            // The flag follows the kind of curve that was worked on, not the operation.
            e->entryFlags |= kind == kCurveReference ? kEfReferenceChanged : kEfEditChanged;
            c.ReportCurveChanged(e->displayCurve, 2);
        }
    }
    tree.RecomputeExtents(false);
    c.CountSelectedSegments(ed);
}

// Gives the value that the selected objects share: -1 when none is selected or `what` is unknown,
// -2 when they differ or one of them has a negative value.
float SyncPanelValues(ElasticEditor& ed, int32_t what) {
    if (what == 2) return static_cast<float>(ed.scale.key);
    if (what == 117) return static_cast<float>(ed.scale.scale);
    if (what != 0 && what != 1 && what != 4) return -1.0f;
    PitchNode* g = ed.control ? ed.Tree().GroupAt(ed.currentGroup) : nullptr;
    float common = -1.0f;
    for (PitchNode* e = g ? g->head : nullptr; e; e = e->next) {
        if (!(e->entryFlags & kEfSelected)) continue;
        PlayListEntry* o = GetEditorObject(ed, e);
        if (!o) continue;
        float v;
        if (what == 0) {
            CAudioEffect* effect = GetObjectPitchEffect(o, false);
            v = effect ? effect->GetParameterValue(kEpTuneTime) : -1.0f;
        } else if (what == 1) {
            v = GetObjectSmoothingTime(o);
        } else {
            v = static_cast<float>(e->algorithm);
        }
        if (common == -1.0f) common = v;
        else if (v != common) common = -2.0f;
        // Without this a first value of -1 would look like "nothing read yet", and the next
        // object's value would be taken as common.
        if (v < 0) common = -2.0f;
    }
    return common;
}

void SelectTrackGroup(ElasticEditor& ed, float index) {
    const int32_t i = static_cast<int32_t>(index);
    if (!ed.control || i < 0 || i >= CountTrackGroups(ed)) return;
    // Stores the visible value range in the objects of the group being left, so it must run before
    // currentGroup changes.
    ApplyObjectOperation(ed, 23, 0.0f, false);
    ed.currentGroup = i;
    PitchNode* g = ed.Tree().GroupAt(i);
    ed.directMode = g && (g->groupFlags & kGfDirect) ? 1 : 0;
    ed.control->editMode = ed.directMode ? 4 : 0;
    for (int32_t k = 0; k < 3; ++k) ed.control->ReportCurveChanged(k, 2);
}

void SetScaleSetting(ElasticEditor& ed, int32_t which, float value) {
    const int32_t v = static_cast<int32_t>(value);
    if (which == 15) ed.scale.key = v;
    else if (which == 16) ed.scale.scale = v;
    else return;
    // Must come before the loop below, which reads the scale's inScale table.
    BuildScale(&ed.scale, nullptr, nullptr);
    if (!ed.control) return;
    // The double remainder keeps the index in 0 .. 11 for tones below 55 as well: k = 64 gives 9,
    // and k = 0 gives -55 % 12 = -7, then 5.
    for (int32_t k = 0; k < 128; ++k) ed.control->toneExcluded[k] = ed.scale.inScale[((k - 64 + 9) % 12 + 12) % 12] ? 0 : 1;
    // The keyboard and the tones the scale leaves out are drawn anew.
    if (ed.control->Handle()) plat::win::InvalidateRect(ed.control->Handle(), nullptr, false);
}
