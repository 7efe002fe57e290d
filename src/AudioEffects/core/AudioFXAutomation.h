// Parameter automation of effects: the mapping between parameter values and
// automation-curve values, the mean of a curve over a range, the evaluation of an
// effect's automation curve for a block, and the feed that copies an object's
// pitch curve block by block into the curve of the effect that processes it.
#pragma once

#include <cstdint>

#include "AudioEffects/core/AudioParameter.h"
#include "engine/Records.h"

// The automation part of an effect's fill context.
struct AutomationFeed {
    RubberBand curve;  // the effect's own curve; rb_ParamId: the automated lane (-1 none)
    double blockStart;
    double blockEnd;
    double objectStart;
    double objectEnd;
    uint8_t resync;  // set when the lane was switched; a new offset must be taken
    double offset;   // the object position that corresponds to stream position 0
    double speedRatio;
    // The lane binding of the fill context.
    double lastValues[2];   // reset to -1 when a lane is bound or unbound
    double currentPosition;
    uint8_t refresh;
};

// Curve units: the range [min, max] onto about -16384..16384, the middle at 0.
float ToCurveValue(float value, float minimum, float maximum);
float FromCurveValue(float v, float minimum, float maximum);

// Status bits of the curve evaluation.
constexpr uint32_t kAutomationStep = 0x20, kAutomationOutside = 0x40;
// Point shape bit: the point keeps its value up to the next point.
constexpr int32_t kPointStep = 0x20;

// The curve value at a position: linear between the points around it, the left
// point's value on a step point (0x20 reported); `emptyValue` and 0x40 before the
// first point, after `end` or for an empty curve; the last point's value holds up
// to `end`.
float EvaluateAutomationCurve(const RubberBand* curve, int32_t position, int32_t end, float emptyValue,
                              uint32_t* flags);

double AverageCurveValue(const RubberBand* curve, int32_t from, int32_t to, float minimum, float maximum,
                         float defaultValue);
float FillAutomationRequest(const RubberBand* curve, AutomationRequest* request, int32_t end);
// Appends a point (from the curve-point pool) at the end of the curve; none when the
// curve has points and the position lies below `minimum`, or the pool fails.
RubberListEntry* AppendAutomationPoint(RubberBand* curve, int32_t position, float value, int32_t shape,
                                       int32_t extra1, int32_t extra2, int32_t minimum);

bool ResetAutomationFeed(AutomationFeed* feed, double startOffset, double speedRatio);
void ResyncAutomationFeed(AutomationFeed* feed, double offset);
bool SetAutomationFeedBlock(AutomationFeed* feed, PlayListEntry* object, double blockStart, double blockLength);
// Copies the object's pitch-curve points of the block (with one point before and
// one after it) into the feed curve; the number appended.
int32_t FeedObjectCurve(AutomationFeed* feed, PlayListEntry* object, int32_t blockStart, int32_t blockLength);

// A new feed with an empty curve bound to no lane; FreeAutomationFeed returns its
// points to the pool.
AutomationFeed* NewAutomationFeed();
void FreeAutomationFeed(AutomationFeed* feed);
