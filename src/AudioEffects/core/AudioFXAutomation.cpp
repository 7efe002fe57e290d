// Parameter automation: curve values, curve means, the evaluation for a block,
// the object pitch-curve feed, and the lane binding of an effect's fill context.
#include "AudioEffects/core/AudioFXAutomation.h"

#include <cmath>
#include <new>

#include "AudioEffects/core/AudioEffect.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"

// Turns curve points into parameter values and carries an object's pitch curve into an effect's
// own curve. ToCurveValue and FromCurveValue map between parameter and curve units,
// EvaluateAutomationCurve reads one position, and the averaging and request filling are built on
// it. An AutomationFeed holds the effect's curve: BindAutomationLane picks its lane,
// SetAutomationFeedBlock stores the object's borders, FeedObjectCurve appends points, and
// GetLaneAutomatedValue reads them up to the stored object end. The pitch lane must be bound
// before FeedObjectCurve copies a point.
float ToCurveValue(float value, float minimum, float maximum) {
    const float range = maximum - minimum;
    if (!(range != 0.0f)) return 0.0f;
    return std::floor(((value - minimum) / range - 0.5f) * 32767.0f + 0.5f);
}

// The curve value 0 gives the middle of the range: with 0..10, v = 0 gives 5, 16384 gives 10 and
// -16384 gives 0. Nothing is clamped, so values beyond these limits leave the range.
float FromCurveValue(float v, float minimum, float maximum) {
    return (v * (1.0f / 32768.0f) + 0.5f) * (maximum - minimum) + minimum;
}

float EvaluateAutomationCurve(const RubberBand* curve, int32_t position, int32_t end, float emptyValue,
                              uint32_t* flags) {
    uint32_t st = flags ? *flags : 0;
    st &= ~(kAutomationStep | kAutomationOutside);
    float result = emptyValue;
    const RubberListEntry* first = curve ? HeadOf<RubberListEntry>(&curve->rb_Points) : nullptr;
    const RubberListEntry* last = curve ? TailOf<RubberListEntry>(&curve->rb_Points) : nullptr;
    // `end` matters only past the last point: with points up to 100 and end at 150, position 120
    // still holds the last value, while 151 is outside.
    if (!first || position < first->rle_Position || (position > last->rle_Position && position > end)) {
        st |= kAutomationOutside;
    } else if (position >= last->rle_Position) {
        result = last->rle_Value;
    } else {
        for (const RubberListEntry* p = first; p; p = NextOf(p)) {
            const RubberListEntry* n = NextOf(p);
            if (!n || position < p->rle_Position) break;
            // Points sharing a position are stepped over until the last of them, so the span
            // divided by below is at least 1.
            if (position >= n->rle_Position) continue;
            if (p->rle_Shape & kPointStep) {
                st |= kAutomationStep;
                result = p->rle_Value;
            } else {
                // Points at 100 with value 0 and at 200 with value 1000 give t = 0.5 and the value
                // 500 at position 150.
                const double t = static_cast<double>(position - p->rle_Position) /
                                 static_cast<double>(n->rle_Position - p->rle_Position);
                result = static_cast<float>(p->rle_Value + (static_cast<double>(n->rle_Value) - p->rle_Value) * t);
            }
            break;
        }
    }
    if (flags) *flags = st;
    return result;
}

// Integrates the curve with trapezoids, cutting at each point between `from` and `to`, and divides
// by the length. In a range 0..1, points 0 at -16384 and 100 at 16384 give (0 + 1) * 100 / 2 = 50
// and a mean of 0.5. No curve gives 1, a curve without points 0.
double AverageCurveValue(const RubberBand* curve, int32_t from, int32_t to, float minimum, float maximum,
                         float defaultValue) {
    if (!curve) return 1.0;
    if (curve->rb_PointCount <= 0 || !HeadOf<RubberListEntry>(&curve->rb_Points)) return 0.0;
    const float empty = ToCurveValue(defaultValue, minimum, maximum);
    const int32_t end = TailOf<RubberListEntry>(&curve->rb_Points)->rle_Position;
    auto at = [&](int32_t x, uint32_t* st) {
        return FromCurveValue(EvaluateAutomationCurve(curve, x, end, empty, st), minimum, maximum);
    };
    if (to <= from) return at(from, nullptr);
    double sum = 0.0;
    int32_t x0 = from;
    const RubberListEntry* p = HeadOf<RubberListEntry>(&curve->rb_Points);
    while (p && p->rle_Position <= from) p = NextOf(p);
    for (;;) {
        const int32_t x1 = (p && p->rle_Position < to) ? p->rle_Position : to;
        uint32_t st = 0;
        const float ya = at(x0, &st);
        // At x1 a step piece has already taken the next point's value, so the left value serves
        // for both ends.
        const float yb = (st & kAutomationStep) ? ya : at(x1, nullptr);
        sum += (static_cast<double>(ya) + yb) * (static_cast<double>(x1) - x0) / 2.0;
        if (x1 >= to) break;
        x0 = x1;
        p = NextOf(p);
    }
    return sum / (static_cast<double>(to) - from);
}

// Fills the request's value array position by position, or answers a single value when there is no
// array. Without a curve the default comes back and the request stays untouched.
float FillAutomationRequest(const RubberBand* curve, AutomationRequest* request, int32_t end) {
    if (!request) return 0.0f;
    float result = request->defaultValue;
    if (!curve) return result;
    uint32_t work = request->flags & ~(kAutomationStep | kAutomationOutside);
    const float mn = request->min, mx = request->max;
    if (request->values && request->valueCount > 0) {
        // Both borders are cut at `end`, which is itself not read: start 100, count 50 and end 120
        // fill 20 values and leave 30 at the default. The sum is taken in 64 bits so that it
        // cannot overflow.
        const int64_t a = std::min<int64_t>(request->start, end);
        const int64_t b = std::min<int64_t>(static_cast<int64_t>(request->start) + request->valueCount, end);
        int32_t filled = 0;
        for (int64_t x = a; x < b && filled < request->valueCount; ++x) {
            const float v = EvaluateAutomationCurve(curve, static_cast<int32_t>(x), end, request->defaultValue, &work);
            request->values[filled++] = FromCurveValue(std::trunc(v), mn, mx);
        }
        request->filled = filled;
        if (filled > 0) {
            request->firstValue = request->values[0];
            result = request->firstValue;
        }
        for (int32_t i = filled; i < request->valueCount; ++i) request->values[i] = request->defaultValue;
        if (filled == 0) work |= kAutomationOutside;
    } else {
        const float v = EvaluateAutomationCurve(curve, request->start, end, request->defaultValue, &work);
        result = (work & (kAutomationStep | kAutomationOutside)) ? request->defaultValue
                                                                 : FromCurveValue(std::trunc(v), mn, mx);
        request->firstValue = result;
    }
    // Each evaluation resets the two bits, so for an array they describe the last position
    // evaluated.
    request->flags = (request->flags & ~(kAutomationStep | kAutomationOutside)) |
                     (work & (kAutomationStep | kAutomationOutside));
    return result;
}

RubberListEntry* AppendAutomationPoint(RubberBand* curve, int32_t position, float value, int32_t shape,
                                       int32_t extra1, int32_t extra2, int32_t minimum) {
    if (!curve) return nullptr;
    if (curve->rb_PointCount > 0 && position < minimum) return nullptr;
    RubberListEntry* p = CreateRubberListEntry("AudioFXAutomation", __LINE__);
    if (!p) return nullptr;
    p->rle_Position = position;
    p->rle_Value = value;
    p->rle_Shape = shape;
    p->rle_ParamWords[0] = extra1;
    p->rle_ParamWords[1] = extra2;
    // The entry belongs to no list yet, so a failed access must give it back to the pool here.
    // After AddTail the curve owns it.
    ListAccess la(1);
    if (la.Failed()) {
        FreeRubberListEntry(p);
        return nullptr;
    }
    AddTail(&curve->rb_Points, &p->node, &curve->rb_PointCount);
    return p;
}

bool ResetAutomationFeed(AutomationFeed* feed, double startOffset, double speedRatio) {
    if (!feed) return false;
    feed->resync = 0;
    feed->offset = startOffset;
    feed->speedRatio = speedRatio;
    return true;
}

// Takes the new offset once after a lane switch; without the mark from BindAutomationLane the
// running offset stays.
void ResyncAutomationFeed(AutomationFeed* feed, double offset) {
    if (!feed || !feed->resync) return;
    feed->offset = offset;
    feed->resync = 0;
}

bool SetAutomationFeedBlock(AutomationFeed* feed, PlayListEntry* object, double blockStart, double blockLength) {
    if (!feed || !object) return false;
    feed->blockStart = blockStart;
    feed->blockEnd = blockStart + blockLength;
    feed->objectStart = object->ple_StartZeit;
    feed->objectEnd = object->ple_EndZeit;
    return true;
}

// Points already carried by the feed curve are not carried again: a point is
// appended only past the curve's last point, so consecutive blocks between the
// same two object points keep the curve in position order.
int32_t FeedObjectCurve(AutomationFeed* feed, PlayListEntry* object, int32_t s, int32_t n) {
    if (!feed || !object || feed->curve.rb_ParamId != kCurvePitch) return 0;
    RubberBand* source = FindObjectCurve(object, kCurvePitch, 0);
    if (!source) return 0;
    // Subtracting o turns object positions into stream positions: with an offset of 1000, object
    // point 1500 lands at 500. `minimum` is compared with the shifted position.
    const int32_t o = feed->offset < 0 ? 0 : static_cast<int32_t>(feed->offset);
    const RubberListEntry* tail = TailOf<RubberListEntry>(&feed->curve.rb_Points);
    const int32_t minimum = tail ? tail->rle_Position + 1 : 0;
    int32_t appended = 0;
    auto append = [&](const RubberListEntry* p) {
        if (AppendAutomationPoint(&feed->curve, p->rle_Position - o, p->rle_Value, p->rle_Shape,
                                  p->rle_ParamWords[0], p->rle_ParamWords[1], minimum))
            ++appended;
    };
    const RubberListEntry* previous = nullptr;
    bool tried = false;
    ListAccess la(1);
    if (la.Failed()) return 0;
    for (const RubberListEntry* p = HeadOf<RubberListEntry>(&source->rb_Points); p; p = NextOf(p)) {
        if (p->rle_Position >= s) {
            // The point before the block goes in first, so the curve can be interpolated from the
            // block's start. With offset 0, points 0, 100, 200, 300, s = 150 and n = 100, the call
            // carries 100, 200 and 300; the next block offers 200 and 300 again, and `minimum`
            // refuses them.
            if (previous && !tried) append(previous);
            tried = true;
            append(p);
            if (static_cast<int64_t>(p->rle_Position) >= static_cast<int64_t>(s) + n) break;
        }
        if (p->rle_Position >= 0) previous = p;
    }
    return appended;
}

AutomationFeed* NewAutomationFeed() {
    auto* f = new (std::nothrow) AutomationFeed{};
    if (!f) return nullptr;
    InitListUnlocked(&f->curve.rb_Points, &f->curve.rb_PointCount);
    f->curve.rb_ParamId = -1;
    f->speedRatio = 1.0;
    f->lastValues[0] = f->lastValues[1] = -1.0;
    return f;
}

void FreeAutomationFeed(AutomationFeed* feed) {
    if (!feed) return;
    // The list header lives inside the feed, so the points must go before the record is deleted.
    if (feed->curve.rb_PointCount > 0) FreeCurvePoints(&feed->curve.rb_Points, &feed->curve.rb_PointCount);
    delete feed;
}

// ---------------------------------------------------------------------------
// The lane binding of an effect's fill context

AutomationFeed* CAudioEffect::GetAutomationFeed(bool create) {
    if (!m_FillContext) return nullptr;
    if (!m_FillContext->automation && create) m_FillContext->automation = NewAutomationFeed();
    return static_cast<AutomationFeed*>(m_FillContext->automation);
}

// Answers the lane bound afterwards, or -1. A lane already bound is kept, so binding 5 while 3 is
// bound answers 3; unbinding ignores `lane`.
int32_t CAudioEffect::BindAutomationLane(int32_t lane, bool bind) {
    // Only an existing fill context with its automation record can be bound.
    AutomationFeed* f = GetAutomationFeed(false);
    if (!f) return -1;
    const int32_t before = f->curve.rb_ParamId;
    if (bind) {
        if (f->curve.rb_ParamId == -1) {
            f->curve.rb_ParamId = lane;
            RequestAutomationRefresh();
        }
    } else {
        f->curve.rb_ParamId = -1;
    }
    f->lastValues[0] = f->lastValues[1] = -1.0;
    // Points of the previous lane must not be read as the new one's, so they are freed and the
    // next ResyncAutomationFeed takes a fresh offset.
    if (f->curve.rb_PointCount > 0 && before != f->curve.rb_ParamId) {
        FreeCurvePoints(&f->curve.rb_Points, &f->curve.rb_PointCount);
        f->resync = 1;
    }
    return f->curve.rb_ParamId;
}

void CAudioEffect::RequestAutomationRefresh() {
    if (AutomationFeed* f = GetAutomationFeed(false)) f->refresh = 1;
}

// A request for a lane other than the bound one answers 0 and leaves the request unchanged, so 0
// alone does not tell a mismatch from a value of 0.
float CAudioEffect::GetLaneAutomatedValue(AutomationRequest* request) {
    if (!request || request->parameterId < 0) return 0.0f;
    AutomationFeed* f = GetAutomationFeed(false);
    if (!f || f->curve.rb_ParamId < 0 || f->curve.rb_ParamId != request->parameterId) return 0.0f;
    return FillAutomationRequest(&f->curve, request, static_cast<int32_t>(f->objectEnd));
}
