// Object curves: RubberBand records (memory category 44) in the object's curve
// list, each with its own list of pooled points in the order they were appended.
#include "engine/signal/RubbBandObject.h"

#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"

namespace {

ObjectCurveHooks g_hooks;

constexpr COLORREF kBlue = 0xFF0000, kRed = 0x0000FF, kYellow = 0x00FFFF;  // RGB(0,0,255), RGB(255,0,0), RGB(255,255,0)

const ObjectCurveParam ObjectCurveParamTable[] = {
    {100, 21700, "Audio", 0, 0, 0, 0.0f, 0.0f, 100, -1},
    {kCurveFadeIn, 21601, "Fade In", kBlue, 0, 0, 0.0f, 0.0f, 100, 100},
    {kCurveFadeOut, 21602, "Fade Out", kBlue, 0, 0, 0.0f, 0.0f, 100, 100},
    {kCurveFadeInShape, 21603, "Fade In (norm.)", kBlue, 0, 0, 0.0f, 0.0f, 100, 100},
    {kCurveFadeOutShape, 21604, "Fade Out (norm.)", kBlue, 0, 0, 0.0f, 0.0f, 100, 100},
    {kCurvePitch, 21605, "Pitch", kRed, 0, 1, -32767.0f, 32767.0f, 100, 100},
    {kCurvePitch2, 21606, "Pitch 2 (temp)", kYellow, 0, 1, -32767.0f, 32767.0f, 1, 100},
};
constexpr int32_t kParamRows = static_cast<int32_t>(sizeof ObjectCurveParamTable / sizeof ObjectCurveParamTable[0]);

void EnsureCurveList(PlayListEntry* ple) {
    if (!ple->ple_CurveList.head) InitListUnlocked(&ple->ple_CurveList, &ple->ple_Curves);
}

void EnsurePointList(RubberBand* rb) {
    if (!rb->rb_Points.head) InitListUnlocked(&rb->rb_Points, &rb->rb_PointCount);
}

// The object's curves in list order, at most as many as its counter says.
std::vector<RubberBand*> CurvesOf(PlayListEntry* ple) {
    std::vector<RubberBand*> v;
    if (!ple->ple_CurveList.head) return v;
    ListAccess la(1);
    if (la.Failed()) return v;
    RubberBand* rb = HeadOf<RubberBand>(&ple->ple_CurveList);
    for (int32_t i = 0; rb && i < ple->ple_Curves; ++i, rb = NextOf(rb)) v.push_back(rb);
    return v;
}

// The object's curve of that id, walked in place (no copy of the list); the caller
// holds the list lock.
RubberBand* CurveOfId(PlayListEntry* ple, int32_t id) {
    if (!ple->ple_CurveList.head) return nullptr;
    RubberBand* rb = HeadOf<RubberBand>(&ple->ple_CurveList);
    for (int32_t i = 0; rb && i < ple->ple_Curves; ++i, rb = NextOf(rb))
        if (rb->rb_ParamId == id) return rb;
    return nullptr;
}

void FreePointsOf(RubberBand* rb) {
    if (rb->rb_Points.head) FreeCurvePoints(&rb->rb_Points, &rb->rb_PointCount);
}

// A new empty curve of that id at the end of the object's list; the caller holds
// the list lock.
RubberBand* NewCurve(PlayListEntry* ple, int32_t id);

}  // namespace

const ObjectCurveParam* GetObjectCurveParams(int32_t* rows) {
    if (rows) *rows = kParamRows;
    return ObjectCurveParamTable;
}

ObjectCurveHooks& GetObjectCurveHooks() { return g_hooks; }

int GetObjectCurveParamCount() { return kParamRows; }

int GetObjectCurveParamId(int row) { return row >= 0 && row < kParamRows ? ObjectCurveParamTable[row].id : ObjectCurveParamTable[0].id; }

namespace {
std::string ParamName(const ObjectCurveParam& p) {
    const char* text = LoadResString(p.nameId, p.name);
    return text && *text ? text : p.name;
}
}  // namespace

int ObjectCurveRowOfName(const char* name) {
    for (int i = 0; name && i < kParamRows; ++i)
        if (strcasecmp(ParamName(ObjectCurveParamTable[i]).c_str(), name) == 0) return i;
    return 0;
}

std::vector<std::string> ListedObjectCurveNames(int32_t groupId) {
    std::vector<std::string> names;
    for (int i = 1; i < kParamRows; ++i)
        if (ObjectCurveParamTable[i].parentId == groupId && ObjectCurveParamTable[i].flag) names.push_back(ParamName(ObjectCurveParamTable[i]));
    return names;
}

int GetObjectCurveRange(int32_t id, float* lowest, float* highest) {
    if (id >= kFirstUnlistedCurveId && id <= kLastUnlistedCurveId) return 0;
    if (lowest) *lowest = -32767.0f;
    if (highest) *highest = 32767.0f;
    for (int32_t i = 1; i < kParamRows; ++i) {
        if (ObjectCurveParamTable[i].id != id) continue;
        if (lowest) *lowest = ObjectCurveParamTable[i].lowest;
        if (highest) *highest = ObjectCurveParamTable[i].highest;
        return 1;
    }
    return 0;
}

const PendingFadeCurves* SharedPendingFadeCurves(const PendingFadeCurves& fades) {
    // Objects placed one after another mostly get the same fades: the thread's last
    // answer is tried first.
    static thread_local const PendingFadeCurves* last = nullptr;
    if (last && std::memcmp(last, &fades, sizeof fades) == 0) return last;
    // A few distinct presets at most are ever in use: a short table, searched in full,
    // that lives as long as the program (objects point into it).
    constexpr int kShared = 64;
    static PendingFadeCurves table[kShared];
    static int used = 0;
    static std::mutex m;
    std::lock_guard<std::mutex> lk(m);
    for (int i = 0; i < used; ++i)
        if (std::memcmp(&table[i], &fades, sizeof fades) == 0) return last = &table[i];
    if (used == kShared) return nullptr;
    table[used] = fades;
    return last = &table[used++];
}

void MakePendingFadeCurves(PlayListEntry* ple) {
    if (!ple || !ple->ple_PendingFades) return;
    ListAccess la(1);
    if (la.Failed()) return;
    const PendingFadeCurves* f = ple->ple_PendingFades;
    if (!f) return;
    ple->ple_PendingFades = nullptr;
    for (const bool in : {true, false}) {
        RubberBand* shape = NewCurve(ple, in ? kCurveFadeInShape : kCurveFadeOutShape);
        if (!shape) return;
        std::memcpy(shape->rb_Name, in ? f->pf_InName : f->pf_OutName, sizeof shape->rb_Name);
        shape->rb_Name[sizeof shape->rb_Name - 1] = 0;
        shape->rb_Words[0] = in ? f->pf_InWord : f->pf_OutWord;
        if (!NewCurve(ple, in ? kCurveFadeIn : kCurveFadeOut)) return;
    }
}

namespace {
// Whether the object's curve of that id is one of its pending fade curves (off, not
// shown, empty) and not yet a record.
bool IsPendingFadeCurve(const PlayListEntry* ple, int32_t id) {
    return ple && ple->ple_PendingFades && IsFadeCurveId(id);
}
}  // namespace

RubberBand* FindActiveObjectCurve(PlayListEntry* ple, int32_t id) {
    if (!ple || id < 0 || !ple->ple_CurveList.head) return nullptr;
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    RubberBand* rb = CurveOfId(ple, id);
    return rb && (rb->rb_Flags & RB_ON) ? rb : nullptr;
}

RubberBand* FindObjectCurve(PlayListEntry* ple, int32_t id, int create) {
    if (!ple || id < 0) return nullptr;
    if (create || IsPendingFadeCurve(ple, id)) MakePendingFadeCurves(ple);
    if (!create && !ple->ple_CurveList.head) return nullptr;
    // Looked up and, when asked for, made under one hold of the list lock.
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    if (RubberBand* rb = CurveOfId(ple, id)) return rb;
    return create ? NewCurve(ple, id) : nullptr;
}

RubberBand* CreateRubberBand(PlayListEntry* ple, int32_t id) {
    if (!ple || id < 0) return nullptr;
    MakePendingFadeCurves(ple);
    ListAccess la(1);
    if (la.Failed()) return nullptr;
    if (RubberBand* rb = CurveOfId(ple, id)) {
        rb->rb_Flags = 0;
        FreePointsOf(rb);
        return rb;
    }
    return NewCurve(ple, id);
}

namespace {
RubberBand* NewCurve(PlayListEntry* ple, int32_t id) {
    auto* rb = AllocRecord<RubberBand>(kRubberBandMemType);
    if (!rb) return nullptr;
    std::memset(rb, 0, sizeof *rb);
    InitListUnlocked(&rb->rb_Points, &rb->rb_PointCount);
    rb->rb_ParamId = id;
    // Curves of other parameters get the full range; their makers set their own.
    rb->rb_Lowest = -32767.0f;
    rb->rb_Highest = 32767.0f;
    if (id < kFirstUnlistedCurveId) GetObjectCurveRange(id, &rb->rb_Lowest, &rb->rb_Highest);
    EnsureCurveList(ple);
    // A curve the list lock refuses to link is not kept.
    if (!AddTail(&ple->ple_CurveList, &rb->node, &ple->ple_Curves)) {
        FreeRecord(rb, kRubberBandMemType);
        return nullptr;
    }
    return rb;
}
}  // namespace

RubberListEntry* AddRubberBandPoint(RubberBand* rb, int32_t position, float value, int32_t flags) {
    if (!rb) return nullptr;
    RubberListEntry* p = CreateRubberListEntry("RubbBandObject", __LINE__);
    if (!p) return nullptr;
    p->rle_Position = position;
    p->rle_Value = value;
    p->rle_Shape = flags;
    p->rle_Word = 0;
    p->rle_Absolute = 0.0;
    ListAccess la(1);
    if (la.Failed()) {
        FreeRubberListEntry(p);
        return nullptr;
    }
    EnsurePointList(rb);
    AddTail(&rb->rb_Points, &p->node, &rb->rb_PointCount);
    return p;
}

int CopyRubberBand(RubberBand* target, const RubberBand* source) {
    if (!target || !source) return 0;
    struct Pt {
        int32_t pos;
        float value;
        int32_t shape;
    };
    std::vector<Pt> points;
    {
        ListAccess la(1);
        if (la.Failed()) return 0;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&source->rb_Points); p; p = NextOf(p))
            points.push_back({p->rle_Position, p->rle_Value, p->rle_Shape});
    }
    if (target != source) {
        target->rb_Flags = source->rb_Flags;
        std::memcpy(target->rb_Name, source->rb_Name, sizeof target->rb_Name);
        target->rb_Name[sizeof target->rb_Name - 1] = 0;
    }
    for (const Pt& p : points)
        if (!AddRubberBandPoint(target, p.pos, p.value, p.shape)) return 0;
    return 1;
}

int CopyObjectCurves(PlayListEntry* target, PlayListEntry* source, int shownOnly) {
    if (!target || !source) return 0;
    if (target == source) return 1;
    // The target's curves go and their list starts anew under one hold of the lock.
    ListAccess la(1);
    if (la.Failed()) return 0;
    FreeObjectCurves(target);
    InitList(&target->ple_CurveList, &target->ple_Curves);
    if (const PendingFadeCurves* f = source->ple_PendingFades) {
        // Pending curves are shown nowhere; their copies would be the same pending
        // curves but for the shape curves' words, which a copy does not take.
        if (shownOnly) return 1;
        if (f->pf_InWord == 0 && f->pf_OutWord == 0) {
            target->ple_PendingFades = f;
            return 1;
        }
        MakePendingFadeCurves(source);
    }
    int ok = 1;
    for (RubberBand* s : CurvesOf(source)) {
        const bool shown = (s->rb_Flags & RB_SHOWN) != 0;
        if (shownOnly && !shown) {
            if (RubberBand* t = FindObjectCurve(target, s->rb_ParamId, 0)) t->rb_Flags &= ~RB_SHOWN;
            continue;
        }
        RubberBand* t = CreateRubberBand(target, s->rb_ParamId);
        const bool copied = t && CopyRubberBand(t, s);
        if (t) {
            // The copy keeps the source's value range, which its maker may have set.
            t->rb_Lowest = s->rb_Lowest;
            t->rb_Highest = s->rb_Highest;
            if (shown && copied)
                t->rb_Flags |= RB_SHOWN;
            else
                t->rb_Flags &= ~RB_SHOWN;
        }
        if (!copied) ok = 0;
    }
    return ok;
}

void FreeRubberBand(RubberBand* rb) {
    if (!rb) {
        InternalFailure("No RubberBand in FreeRubberBand", "RubbBandObject", __LINE__, 0);
        return;
    }
    FreePointsOf(rb);
    FreeRecord(rb, kRubberBandMemType);
}

int IsObjectCurveOn(PlayListEntry* ple, int32_t id, const RubberBand* curve) {
    if (!curve && IsPendingFadeCurve(ple, id)) return 0;  // pending curves are off
    if (!curve) curve = FindObjectCurve(ple, id, 0);
    return curve && (curve->rb_Flags & RB_ON) ? 1 : 0;
}

int IsObjectCurveShown(PlayListEntry* ple, int32_t id) {
    if (!ple || ple->ple_Curves <= 0) return 0;
    const RubberBand* rb = FindObjectCurve(ple, id, 0);
    return rb && (rb->rb_Flags & RB_SHOWN) ? 1 : 0;
}

void ShowObjectCurve(PlayListEntry* ple, int32_t id) {
    if (RubberBand* rb = FindObjectCurve(ple, id, 1)) rb->rb_Flags |= RB_SHOWN;
}

void HideObjectCurve(PlayListEntry* ple, int32_t id) {
    if (IsPendingFadeCurve(ple, id)) return;  // pending curves are not shown
    if (RubberBand* rb = FindObjectCurve(ple, id, 0)) rb->rb_Flags &= ~RB_SHOWN;
}

void ObjectCurveChanged(PlayListEntry* ple, ProjektInfo* pi) {
    if (!ple || !pi) return;
    SampleInfo* holder = nullptr;
    {
        ListAccess la(1);
        if (la.Failed()) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !holder; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o == ple) {
                    holder = t;
                    break;
                }
    }
    if (holder && g_hooks.MarkTrackForRedraw) g_hooks.MarkTrackForRedraw(pi, holder);
    if (g_hooks.RedrawMarkedTracks) g_hooks.RedrawMarkedTracks(pi);
}
