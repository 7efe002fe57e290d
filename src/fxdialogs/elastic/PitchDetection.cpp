// The pitch analysis run of an object, its mean pitch, and the reference curve
// cut into notes.
#include "fxdialogs/elastic/PitchDetection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/TSPSEngine.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "fxdialogs/elastic/PitchDetectionDialog.h"
#include "mixer/MixerWindow.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace {
// Turns the pitch analysis of an object's source into curves the editor can change.
// RunPitchDetection walks the entries of the current group and, when asked to analyse, shows a
// modal dialog per entry and then rebuilds that entry's reference curve from the analysis buffer
// of its effect. RunPitchAnalysis is the run that fills the engine and stores the mean pitch,
// while BuildReferenceCurve and SegmentReferenceCurve turn the records into note segments. The two
// globals link run and callback: the first lets PitchDetectionProgress act only during a run, the
// second keeps an abort until RunPitchDetection clears it for the next dialog.
int32_t g_DetectionRunning = 0;
int32_t g_DetectionCancelled = 0;

// The whole records of the effect's analysis buffer, at most "PitchNumAnalyseEntries".
std::vector<PitchAnalysisEntry> ReadAnalysis(CAudioEffect* effect) {
    std::vector<PitchAnalysisEntry> out;
    if (!effect) return out;
    const float count = effect->GetParameterValue(kEpNumAnalyseEntries);
    const int64_t n = count > 0 ? static_cast<int64_t>(count) : 0;
    CAudioParameterBuffer* b = effect->GetParameterBuffer(kEpAnalyse);
    if (!b) return out;
    const uint8_t* d = b->GetData();
    // Division by the record size drops an incomplete record at the end. The smaller of this and
    // the effect's own count is used, so neither a stale count nor a short buffer makes the copy
    // read past the data.
    const int64_t whole = d ? b->GetByteSize() / static_cast<int64_t>(sizeof(PitchAnalysisEntry)) : 0;
    out.resize(static_cast<size_t>(std::max<int64_t>(0, std::min(n, whole))));
    if (!out.empty()) std::memcpy(out.data(), d, out.size() * sizeof(PitchAnalysisEntry));
    b->Unlock();
    return out;
}

bool VoicedAnalysisEntry(const PitchAnalysisEntry& e) { return (e.flags & 1) != 0; }
}  // namespace

void GetDefaultPitchRange(float* minimum, float* maximum) {
    if (minimum) *minimum = -66.0f;
    if (maximum) *maximum = 58.0f;
}

int32_t PitchDetectionCancelled() { return g_DetectionCancelled; }

void PitchDetectionProgress(int32_t position) {
    namespace pw = plat::win;
    if (!g_DetectionRunning) return;
    CPDADialog* d = CurrentDetectionDialog();
    // A dialog object without a window counts as no dialog; the abort keys still work then, but no
    // control is touched.
    if (d && !d->Handle()) d = nullptr;
    if (pw::GetAsyncKeyState(pw::VK_ESCAPE) || (pw::GetAsyncKeyState(pw::VK_MENU) && pw::GetAsyncKeyState(pw::VK_F4))) {
        KeepRunning = 0;
        g_DetectionCancelled = 1;
        if (d) d->cancelled = 1;
    }
    // The analysis counts its blocks from the start of the range.
    if (d && d->request) d->status.SetPos(d->request->start + position);
}

void StoreMeanPitch(CAudioEffect* effect, int32_t rate, float referenceFrequency) {
    const std::vector<PitchAnalysisEntry> entries = ReadAnalysis(effect);
    int64_t c = 0, N = 0;
    double s = 0, S = 0;
    // Ends a voiced run. Runs of 10 or fewer entries are dropped, so a run of 10 adds nothing and
    // one of 11 adds its sum and its count; c and s start again either way.
    auto close = [&] {
        if (c > 10) S += s, N += c;
        c = 0, s = 0;
    };
    for (const PitchAnalysisEntry& e : entries) {
        if (VoicedAnalysisEntry(e) && e.frequency > 20.0f && e.frequency < 4000.0f) ++c, s += e.frequency;
        else close();
    }
    // A run that lasts to the final entry has met no unvoiced entry to close it, so it is closed
    // here.
    close();
    // Without a long enough run both parameters keep their values, and the division by N below is
    // avoided.
    if (N <= 0) return;
    const double m = rate / static_cast<double>(referenceFrequency);
    const double t = std::trunc(12.0 * std::log2((S / N) * m) + 0.5);
    effect->SetParameterValue(kEpMiddleHalfTone, static_cast<float>(t), false, true);
    // Computed from the rounded t and not from the raw mean, so both parameters describe the same
    // pitch.
    effect->SetParameterValue(kEpMiddleFrequency, static_cast<float>(std::pow(2.0, t / 12.0) / m), false, true);
}

// Returns true after an aborted run as well; only unusable arguments give false. Whether the user
// aborted has to be asked through PitchDetectionCancelled.
bool RunPitchAnalysis(CAudioEffect* effect, PlayListEntry* o, float referenceFrequency, int32_t* start, int32_t* end) {
    if (!effect || effect->GetEffectId() != kAdvPitchShifterId || !o || !o->ple_Source) return false;
    ProjektInfo* wave = o->ple_Source;
    const struct {
        int32_t id;
        float v;
    } values[] = {{100, static_cast<float>(wave->pi_Length)},
                  {104, static_cast<float>(o->ple_SourceStart)},
                  {105, static_cast<float>(o->ple_SourceEnd)},
                  {110, static_cast<float>(o->ple_StartZeit)},
                  {111, static_cast<float>(o->ple_EndZeit)},
                  {112, GetObjectTempoFactor(o, kTpfAllTempoPitch)},
                  {113, 0.0f}};
    for (const auto& v : values) effect->SetParameterValue(v.id, v.v, false, true);
    // Parameter 113 stays at the 0 set above unless the shown project's range starts strictly
    // inside the object. It is then the distance from the object's start: an object at 1000 with a
    // range from 1500 gives 500.
    if (ProjektInfo* shown = GetMixerProject())
        if (shown->pi_State != 0x1000000u && shown->pi_RangeInfo.ri_Left >= 0 &&
            shown->pi_RangeInfo.ri_Left > o->ple_StartZeit && shown->pi_RangeInfo.ri_Left < o->ple_EndZeit)
            effect->SetParameterValue(113, static_cast<float>(shown->pi_RangeInfo.ri_Left - o->ple_StartZeit), false,
                                      true);
    int32_t rate = 44100;
    effect->GetProperty(1, &rate);
    // The rate is a factor inside the logarithm of StoreMeanPitch, so zero or a negative value
    // must not get through.
    if (rate <= 0) rate = 44100;
    g_DetectionRunning = 1;
    KeepRunning = 1;
    InitGlobalEngine(wave, wave);
    GlobalEngine().linkedEffect = effect;
    SetUpAndAnalyseRange(wave, 0, 1, 1, start, end);
    GlobalEngine().linkedEffect = nullptr;
    g_DetectionRunning = 0;
    // The progress callback clears KeepRunning on an abort; it is set again so that the abort ends
    // this run only.
    KeepRunning = 1;
    StoreMeanPitch(effect, rate, referenceFrequency);
    FreeAnalysisBuffers();
    return true;
}

// Replaces the entry's reference curve, one segment per unbroken stretch of voiced records. On
// false a partly built curve can remain; RunPitchDetection then removes it and puts a flat segment
// in its place.
bool BuildReferenceCurve(ElasticEditor& ed, CAudioEffect* effect, PitchNode* entry) {
    PitchEditTree& tree = ed.Tree();
    RemoveCurves(tree, entry, kCurveReference);
    PitchNode* curve = NewCurve(tree, entry, kCurveReference);
    if (!curve) return false;
    const std::vector<PitchAnalysisEntry> entries = ReadAnalysis(effect);
    const ObjectTimeMap& m = entry->map;
    const bool looped = (entry->entryFlags & kEfLooped) && m.loopLength > 0;
    int64_t offset = 0;
    PitchNode* seg = nullptr;
    size_t firstAfterLoopStart = 0;
    // Finds the record at which each repeat of the loop resumes. This relies on the records being
    // in ascending order of position.
    while (firstAfterLoopStart < entries.size() && entries[firstAfterLoopStart].position <= m.loopStart)
        ++firstAfterLoopStart;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PitchAnalysisEntry& a = entries[i];
        // The analysis holds the loop once, so its records are replayed with a growing offset.
        // With a loop from 1000 to 5000 and length 4000, a record at 5100 sends the index back to
        // the first one after 1000; if that lies at 1100, it is placed at 5100. The index is set
        // one too low because the loop's increment follows, and the segment ends so that no line
        // crosses the seam.
        if (looped && a.position > m.loopEnd && firstAfterLoopStart < entries.size()) {
            i = firstAfterLoopStart - 1;
            offset += m.loopLength;
            seg = nullptr;
            continue;
        }
        const int64_t pos = a.position + offset;
        if (pos < m.sourceStart) continue;
        if (pos > m.sourceEnd) break;
        const bool voiced = VoicedAnalysisEntry(a) && std::isfinite(a.frequency) && a.frequency > 0.0f;
        // An unvoiced record closes the segment, and the next voiced one opens a new segment, so
        // gaps stay free of points.
        if (!voiced) {
            seg = nullptr;
            continue;
        }
        if (!seg) {
            seg = tree.AddChildTail(curve);
            if (!seg) return false;
            seg->segFlags = 0;
            seg->extent = curve->extent;
            seg->tone = 0.0f;
        }
        // The level travels in the point's flags byte, 0.5 becoming 127. SegmentReferenceCurve
        // reads it from there to find dips in loudness and clears it at the end.
        const int32_t level = std::clamp(static_cast<int32_t>(a.level * 255.0f), 0, 255);
        PitchNode* p = tree.AppendPoint(seg, SourceToArrangement(static_cast<int32_t>(pos), &m),
                                        static_cast<float>(SemitonesOfFrequency(a.frequency)),
                                        static_cast<uint8_t>(level));
        if (!p) return false;
    }
    return SegmentReferenceCurve(ed, curve, entry->sourceRate > 0 ? entry->sourceRate : 44100);
}

namespace {

// Splits a segment at position a (the point there, or one interpolated).
PitchNode* SplitForNote(PitchEditTree& tree, PitchNode* seg, int32_t a) {
    PitchNode* n = tree.SplitSegmentAt(seg, a);
    return n;
}

void MergeInto(PitchEditTree& tree, PitchNode* shorter, PitchNode* other) { tree.MergeSegments(shorter, other); }

}  // namespace

bool SegmentReferenceCurve(ElasticEditor& ed, PitchNode* curve, int32_t R) {
    PitchEditTree& tree = ed.Tree();
    // Limits in samples for 20 ms of steady pitch and 50 ms of minimum note length; at a rate of
    // 44100 they are 882 and 2205.
    const double e = std::floor(0.02 * R + 0.5), l = std::floor(0.05 * R + 0.5);
    for (PitchNode* s = curve->head; s;) {
        PitchNode* next = s->next;
        if (s->childCount < 2) tree.ReleaseNode(s);
        s = next;
    }
    // Note splitting.
    for (PitchNode* s = curve->head; s; s = s->next) {
        PitchNode* p0 = s->head;
        if (!p0) continue;
        // State of the scan: v is the smoothed pitch, u the smoothed distance from it, T the time
        // spent with a steady pitch, S the length so far, o the smoothed level and t its peak. As
        // u starts at 1.0, the first points do not count as steady until it has fallen below 0.2.
        double v = p0->y, o = p0->flags / 255.0, t = o, u = 1.0, T = 0.0, S = 0.0;
        double M = o, before = o;
        for (PitchNode* p = p0->next; p; p = p->next) {
            const double d = static_cast<double>(p->x) - p->prev->x, y = p->y, G = p->flags;
            // The smoothing weight grows with the distance between points, so uneven spacing is
            // allowed for. At 44100 a step of 441 samples gives about 0.29.
            const double E = 2.2 * d / (R * std::log(1.08));
            v = std::clamp((1 - E) * v + E * y, y - 2, y + 2);
            const double I = std::fabs(v - y);
            u = (1 - E) * u + E * I;
            if (u < 0.2) T += d;
            const double K = I > 0.8 ? 1.0 : I / 2;
            // Confidence that the pitch has settled, rising with the square of T: 441 of 882
            // steady samples give 0.25, and anything above 882 gives 1.
            const double b = T > e ? 1.0 : (T / e) * (T / e);
            before = M;
            M = o;
            t = std::max(t, M);
            const double D = 2.2 * d / (R * std::log(1.1));
            o = D * G / 255.0 + (1 - D) * o;
            double N = 0.0;
            // A level that rises after not having risen before marks a dip. The deeper the dip is
            // against the peak, the more it weighs: at half the peak or less 1.0, up to three
            // quarters 0.75, otherwise 0.5.
            if (o > M && !(M > before)) N = M <= t / 2 ? 1.0 : M <= 3 * t / 4 ? 0.75 : 0.5;
            S += d;
            const double P = std::min(1.0, S / (2 * l));
            // Before the pitch has settled, dips in level decide; afterwards, jumps in pitch do.
            // With b at 0, a dip of weight 0.75 at S = 3000 and l = 2205 scores 0.75 * 0.68 = 0.51
            // and splits. With b at 1 the distance must exceed 0.8 semitones, since smaller ones
            // score at most 0.4. No note is cut at 50 ms or less.
            if (N * P * (1 - b) + b * K > 0.5 && S > l) {
                if (p->x <= 0) break;
                SplitForNote(tree, s, p->x);
                break;
            }
        }
    }
    // Short segments join a close neighbour or go.
    for (PitchNode* s = curve->head; s;) {
        PitchNode* next = s->next;
        // Only segments with fewer than 100 points and under 50 ms are touched. The earlier
        // neighbour is preferred, and a gap must be under 10 ms, which is 441 samples at 44100.
        if (s->childCount < 100 && s->head && (s->tail->x - s->head->x) / static_cast<double>(R) < 0.05) {
            PitchNode* prev = s->prev;
            if (prev && prev->tail && s->head->x - prev->tail->x < 0.01 * R) MergeInto(tree, s, prev);
            else if (next && next->head && next->head->x - s->tail->x < 0.01 * R) MergeInto(tree, s, next);
            else tree.ReleaseNode(s);
        }
        s = next;
    }
    // Smoothing: backward, then forward.
    for (PitchNode* s = curve->head; s; s = s->next) {
        if (!s->tail) continue;
        double sm = s->tail->y;
        for (PitchNode* p = s->tail->prev; p; p = p->prev) {
            const double c = 2.2 * (p->next->x - p->x) / (R * std::log(1.015));
            sm = std::clamp((1 - c) * sm + c * p->y, p->y - 2.0, p->y + 2.0);
            p->y = static_cast<float>(sm);
        }
        sm = s->head->y;
        for (PitchNode* p = s->head->next; p; p = p->next) {
            const double c = 2.2 * (p->x - p->prev->x) / (R * std::log(1.015));
            sm = std::clamp((1 - c) * sm + c * p->y, p->y - 2.0, p->y + 2.0);
            p->y = static_cast<float>(sm);
        }
    }
    bool any = false;
    for (PitchNode* s = curve->head; s;) {
        PitchNode* next = s->next;
        if (s->childCount < 2) {
            tree.ReleaseNode(s);
        } else {
            // The flags held levels until now; from here on they mark the ends. With at least two
            // points, head and tail differ, so neither mark overwrites the other.
            for (PitchNode* p = s->head; p; p = p->next) p->flags = 0;
            s->head->flags = kPfFirst;
            s->tail->flags = kPfLast;
            any = true;
        }
        s = next;
    }
    tree.RecomputeExtents(false);
    return any;
}

bool RunPitchDetection(ElasticEditor& ed, int32_t flags) {
    if (!ed.control) return false;
    PitchEditTree& tree = ed.Tree();
    PitchNode* g = tree.GroupAt(ed.currentGroup);
    if (!g) return true;
    bool ran = false;
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!(flags & 8) && !(e->entryFlags & kEfSelected)) continue;
        if ((flags & 2) && (e->entryFlags & kEfDirect)) continue;
        PlayListEntry* o = GetEditorObject(ed, e);
        CAudioEffect* effect = o ? GetObjectPitchEffect(o, false) : nullptr;
        if (!effect) continue;
        if (flags & 16) {
            int32_t start, end;
            // A looped entry needs the whole loop analysed, because BuildReferenceCurve replays
            // it. The start is moved 10000 samples ahead of the earlier of the two starts and
            // stops at 0: 25000 becomes 15000, 6000 becomes 0.
            if (e->entryFlags & kEfLooped) {
                start = std::min(e->map.sourceStart, e->map.loopStart) - 10000;
                if (start <= 0) start = 0;
                end = e->map.loopEnd;
            } else {
                start = e->map.sourceStart, end = e->map.sourceEnd;
            }
            g_DetectionCancelled = 0;
            PitchDetectionRequest request{effect, o, 440.0f, start, end};
            bool ok;
            {
                if (CPDADialog* open = CurrentDetectionDialog()) open->DestroyWindow();
                // The dialog belongs to the editor's window.
                plat::win::HWND control = ed.control->Handle();
                CPDADialog dialog(&request, control ? plat::win::GetParent(control) : nullptr);
                const intptr_t r = dialog.DoModal();
                ok = r == 1;
            }
            ran = true;
            // A cancel gives up the whole call, not just this entry: the group is restored and
            // later entries are not reached.
            if (!ok) {
                tree.RestoreTrackGroup(ed.currentGroup);
                return false;
            }
            if (BuildReferenceCurve(ed, effect, e)) {
                e->entryFlags |= kEfDetected;
                // The mode is a set of bits kept in a float, so it is rounded to an integer before
                // a bit is added: 1.0 becomes 3.0.
                effect->SetParameterValue(kEpDirectMode,
                                          static_cast<float>(static_cast<int32_t>(std::floor(
                                                                 effect->GetParameterValue(kEpDirectMode) + 0.5f)) |
                                                             2),
                                          false, true);
            } else {
                RemoveCurves(tree, e, kCurveReference);
                if (PitchNode* c = NewCurve(tree, e, kCurveReference)) AddFlatSegment(ed, c);
            }
        }
        // Looked up only now, since the analysis above may have replaced the reference curve.
        PitchNode* ref = FirstCurveOfKind(e, kCurveReference);
        if (flags & 4) {
            if (e->entryFlags & kEfDirect) {
                RemoveCurves(tree, e, kCurveEdit);
                LoadObjectCurve(ed, e, o, kCurveEdit);
            }
            PitchNode* shift = FirstCurveOfKind(e, kCurveEdit);
            PitchNode* sum = ref ? tree.AddChildTail(e) : nullptr;
            if (sum) {
                // The sum carries kind -1 until it is complete, so it is not taken for an edit
                // curve beside the existing one. On success it becomes the edit curve and the
                // former one is kept as the stored shift; on failure it is released and the former
                // one stays in use.
                sum->kind = -1;
                sum->extent = ref->extent;
                if (shift && SumCurves(tree, ref, sum, shift)) {
                    sum->kind = kCurveEdit;
                    shift->kind = kCurveStoredShift;
                } else {
                    tree.ReleaseNode(sum);
                }
            }
            e->entryFlags |= kEfReferenceChanged;
        } else {
            RemoveCurves(tree, e, kCurveEdit);
            // Copies join the list being walked, but their kind is the edit curve, so the test
            // below does not copy them again.
            for (PitchNode* c = e->head; c; c = c->next)
                if (c->kind == kCurveReference)
                    if (PitchNode* copy = NewCurve(tree, e, kCurveEdit)) {
                        copy->extent = c->extent;
                        tree.CopyChildren(copy, c);
                    }
        }
        for (PitchNode* c = e->head; c; c = c->next)
            if (c->kind == kCurveReference || c->kind == kCurveEdit)
                for (PitchNode* s = c->head; s; s = s->next) {
                    s->segFlags |= kSfDirty;
                    if (!(flags & 4) && c->kind == ed.ActiveKind()) s->segFlags |= kSfSelected;
                }
        // Set only after the composing branch above, which tests this flag to learn whether the
        // edit curve has to be reloaded from the object first.
        e->entryFlags |= kEfDirect;
        g->groupFlags |= kGfDirect;
        effect->SetParameterValue(
            kEpDirectMode,
            static_cast<float>(static_cast<int32_t>(std::floor(effect->GetParameterValue(kEpDirectMode) + 0.5f)) | 1),
            false, true);
        tree.RecomputeExtents(false);
        ed.control->ReportCurveChanged(e->displayCurve, 2);
    }
    if (ran) {
        // Has to precede the search below, which reads the tone of each segment.
        ed.control->EstimateSegmentTones(ed, false);
        // The view after a detection spans the tones found, two semitones beyond.
        float full[2];
        GetDefaultPitchRange(&full[0], &full[1]);
        // The bounds start swapped, low at the top and high at the bottom of the default range, so
        // the first tone within it replaces both. Tones from 3 to 10 give a view from 1 to 12.
        float low = full[1], high = full[0];
        for (PitchNode* e = g->head; e; e = e->next)
            for (PitchNode* c = e->head; c; c = c->next)
                if (c->kind == ed.ActiveKind())
                    for (PitchNode* s = c->head; s; s = s->next) low = std::min(low, s->tone), high = std::max(high, s->tone);
        ed.detectedView[0] = low - 2.0f, ed.detectedView[1] = high + 2.0f;
        ed.detectedViewSet = 1;
    }
    return true;
}
