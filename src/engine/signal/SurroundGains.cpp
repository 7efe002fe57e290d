// Surround gain computation: sound field, panning law, angle and matrix modes.
#include "engine/signal/SurroundGains.h"

#include <algorithm>
#include <cmath>

#include "engine/signal/Surround.h"

namespace {
constexpr double kDegrees = 57.295779512896175;
// Stands in for the result when the caller of ComputeSurroundGains passes no buffer and wants just
// GainDb or the curve table. The next such call overwrites it.
float g_scratch[kMaxSurroundSpeakers * 2];
// The fade curve over distance, mirrored around entry 2000, in steps of half a field unit.
float g_curve[4000];

// Leaves out the LFE, whose entries come after the main speakers.
int32_t MainSpeakers(const SurroundSetup& s) { return std::clamp(s.SpeakerCount, 0, kMaxSurroundSpeakers); }

void FillCurve(const SurroundPanInfo* sp, float radius, double e) {
    const double rE = std::pow(static_cast<double>(radius), e);
    for (int j = 0; j < 2000; ++j) {
        const double d = j / 2.0;
        double v = 0.0;
        // Beyond the radius the value stays 0, since pow of a negative base with a fractional
        // exponent is not a number. With radius 276 and exponent 0.73, distance 138 lands in entry
        // 2276 as 0.5 to the power 0.73, about 0.60 times FadeOffset.
        if (d <= radius) v = sp->FadeOffset * std::pow(radius - d, e) / (rE != 0.0 ? rE : 1.0);
        g_curve[2000 + j] = static_cast<float>(v);
    }
    // Entry 1 takes entry 3999 and entry 1999 takes 2001; entry 0 has no partner and stays 0.
    for (int m = 1; m < 2000; ++m) g_curve[m] = g_curve[2000 + (2000 - m)];
}

// The panning-law weight of a distance over a span: 1 at the speaker, m half-way,
// 0 at the other speaker.
double LawWeight(double d, double span, double m) {
    // Two straight lines that meet at m. With m = 0.708 a quarter of the span gives 0.854 and
    // three quarters give 0.354. The span must not be 0, which is why the callers replace an empty
    // one by 1.
    const double t = 2.0 * d / span - 1.0;
    return t >= 0.0 ? (1.0 - t) * m : m + (1.0 - m) * (-t);
}

bool IsFrontCentre(int32_t place) {
    return TestSpeakerGroup(place, kSpeakerMiddle) && TestSpeakerGroup(place, kSpeakerFront);
}

// One pass of the panning law over the speakers not muted (and, for the second
// pass, not the front centre): set (or add) scale x the two weights.
void PanLawPass(const SurroundSetup& s, const SurroundPanInfo* sp, double u, double v, double scale, bool second,
                float* gains) {
    const int32_t n = MainSpeakers(s);
    // The half-way weight from a level in dB: the default 3 gives about 0.708, that is -3 dB.
    const double m = std::pow(10.0, -sp->PanLawLevel / 20.0);
    auto usable = [&](int32_t i) {
        if (sp->ChannelFlags[i] & 1) return false;
        return !(second && IsFrontCentre(s.SpeakerPlace[i]));
    };
    auto A = [&](int32_t i) { return static_cast<double>(GetSpeakerPlaceCoord(s.SpeakerPlace[i], kSpeakerLeft)); };
    auto B = [&](int32_t i) { return static_cast<double>(GetSpeakerPlaceCoord(s.SpeakerPlace[i], kSpeakerFront)); };
    // Finds the nearest speaker rows in front of and behind the source. A source exactly on a row
    // gets that row as both. Where no row exists the limit of 10000 stays, no speaker matches it,
    // and the huge span leaves the other row a weight of nearly 1.
    double upper = 10000.0, lower = -10000.0;
    for (int32_t i = 0; i < n; ++i) {
        if (!usable(i)) continue;
        const double b = B(i);
        if (b >= v && b < upper) upper = b;
        if (b <= v && b > lower) lower = b;
    }
    // Left and right neighbours of a row; `later` keeps the later speaker of a tie.
    auto neighbours = [&](double row, bool later, int32_t* left, int32_t* right) {
        *left = *right = -1;
        double bestLeft = -1e300, bestRight = 1e300;
        for (int32_t i = 0; i < n; ++i) {
            if (!usable(i) || std::fabs(B(i) - row) >= 0.000001) continue;
            const double a = A(i);
            if (a <= u && (later ? a >= bestLeft : a > bestLeft)) {
                bestLeft = a;
                *left = i;
            }
            if (a >= u && (later ? a <= bestRight : a < bestRight)) {
                bestRight = a;
                *right = i;
            }
        }
    };
    auto rowSpan = [&](int32_t left, int32_t right) {
        // A missing neighbour works the same way: the span grows to about 10000 and the remaining
        // speaker gets almost full weight. A source straight in line with one speaker has it on
        // both sides, and the span of 1 avoids a division by zero.
        const double l = left >= 0 ? A(left) : -10000.0, r = right >= 0 ? A(right) : 10000.0;
        return l == r ? 1.0 : r - l;
    };
    const double vSpan = upper == lower ? 1.0 : upper - lower;
    int32_t ul, ur, ll, lr;
    neighbours(upper, false, &ul, &ur);
    neighbours(lower, true, &ll, &lr);
    const double upperSpan = rowSpan(ul, ur), lowerSpan = rowSpan(ll, lr);
    // The first pass stores and the second adds, so the second must follow the first on the same
    // gains. Speakers that are not neighbours are not written at all, hence the clearing in
    // PanLawGains.
    auto put = [&](int32_t i, double value) {
        if (second) gains[i] += static_cast<float>(value);
        else gains[i] = static_cast<float>(value);
    };
    for (int32_t i : {ul, ur})
        if (i >= 0) put(i, scale * LawWeight(std::fabs(A(i) - u), upperSpan, m) * LawWeight(upper - v, vSpan, m));
    const int32_t lowerSide[2] = {ll, lr}, upperSide[2] = {ul, ur};
    for (int k = 0; k < 2; ++k) {
        const int32_t i = lowerSide[k];
        // When the source lies on a row, the lower row repeats the upper one. Storing the value
        // again does no harm in the first pass, but the adding pass must skip a speaker already
        // served on that side.
        if (i < 0 || (second && i == upperSide[k])) continue;
        put(i, scale * LawWeight(std::fabs(A(i) - u), lowerSpan, m) * LawWeight(v - lower, vSpan, m));
    }
}
}  // namespace

// The table holds whatever the last gain call with curve equal to 1 wrote. PanLawGains ignores its
// curve argument and leaves the table as it was.
const float* SurroundCurveTable() { return g_curve; }

double FieldCurveExponent(double c) {
    const double b = 100.0 - c;
    if (b < 50.0) return b * 0.75 * 0.02 + 0.25;
    return std::pow(2.1, (b - 50.0) * 0.1);
}

double FieldLevelAt175(double f) {
    const double b = 100.0 - f;
    if (b < 50.0) return -(0.07 * b + 1.0);
    return -4.5 * std::pow(2.0, (b - 50.0) * 0.05);
}

double SoundFieldRadius(SurroundPanInfo* sp, ProjektInfo*) {
    sp->AutoLengthMode = 0;
    const double e = FieldCurveExponent(sp->FadeCurvePara);
    const double level = FieldLevelAt175(sp->FadeLenght);
    // Solves ((R - 175) / R)^e = level for R, where 1 - 175 / R is the e-th root of the linear
    // level, so R = 175 / q. The defaults give e = 0.73, a level of -6.36 dB, q = 0.633 and R of
    // about 276.
    const double q = 1.0 - std::pow(std::pow(10.0, level * 0.05), 1.0 / e);
    // Negative lengths shrink the radius in a straight line, from the full 175 / q at 0 to half at
    // -100 and 0 at -200.
    if (sp->FadeLenght < 0) return (sp->FadeLenght + 200) * 175.0 * 0.005 / q;
    if (e <= 0.0) return 0.0;
    // A level of 0 dB or more makes q zero or negative, which no finite radius can meet, so a very
    // large one is used.
    return q > 0.0 ? 175.0 / q : 10000.0;
}

void SoundFieldGains(SurroundPanInfo* sp, ProjektInfo* pi, float x, float y, float* gains, int curve) {
    const SurroundSetup& s = SurroundOf(pi);
    const double e = FieldCurveExponent(sp->FadeCurvePara);
    const double R = SoundFieldRadius(sp, pi);
    const double rE = std::pow(R, e);
    for (int32_t i = 0; i < MainSpeakers(s); ++i) {
        const double d = std::hypot(static_cast<double>(x) - s.SpeakerX[i], static_cast<double>(y) - s.SpeakerY[i]);
        // Full FadeOffset at the speaker, falling to 0 at the radius. From the default position
        // (500, 220), Center is 2 units away and gets about 0.995, while Left at 280 units is
        // outside the radius of 276 and gets 0.
        gains[i] = d < R ? static_cast<float>(sp->FadeOffset * std::pow(R - d, e) / (rE != 0.0 ? rE : 1.0)) : 0.0f;
    }
    if (curve == 1) FillCurve(sp, static_cast<float>(R), e);
}

void AngleGains(SurroundPanInfo* sp, ProjektInfo* pi, float x, float y, float* gains, int curve) {
    const SurroundSetup& s = SurroundOf(pi);
    const double e = FieldCurveExponent(sp->FadeCurvePara);
    // Angles are measured from the field's middle (500, 333): 0 is the front, positive is to the
    // right.
    const int32_t dx = static_cast<int32_t>(x) - 500, dy = static_cast<int32_t>(y) - 333;
    const double A = FieldAngle(dx, dy);
    const double r = std::max(1.0, FieldDistance(dx, dy));
    // The opening angle is widest near the middle and, at radius 273, falls to its floor of 5
    // degrees for the usual small exponents. With the default values at (500, 220), r = 113 gives
    // w of about 85, so a speaker at 30 degrees gets (1 - 30 / 85) to the power 0.73, about 0.73.
    const double w = std::max(5.0, std::fabs((1.0 - r / 273.0) * sp->FadeLenght * 3.6) + e);
    auto value = [&](double distance) { return std::clamp(1.0 - distance / w, 0.0, 1.0); };
    for (int32_t i = 0; i < MainSpeakers(s); ++i) {
        const double S = s.SpeakerAngle[i];
        double v = value(std::fabs(A - S));
        // Also measures the other way round the circle behind the listener: a source at 170 and a
        // speaker at -110 are 280 degrees apart directly but 80 across the rear. The larger value,
        // from the shorter way, counts.
        if (A > 0 && S <= -90) v = std::max(v, value(std::fabs(A - S - 360.0)));
        if (A < 0 && S >= 90) v = std::max(v, value(std::fabs(S - A - 360.0)));
        gains[i] = static_cast<float>(sp->FadeOffset * std::pow(v, e));
    }
    if (curve == 1) FillCurve(sp, static_cast<float>(SoundFieldRadius(sp, pi)), e);
}

void PanLawGains(SurroundPanInfo* sp, ProjektInfo* pi, float x, float y, float* gains, int) {
    const SurroundSetup& s = SurroundOf(pi);
    // Turns the field into speaker coordinates, with y flipped so that the front is positive. The
    // factors put the edges at 1.07 and 1.11, a little outside speakers placed at 1.
    const double u = 2.0 * (x - 500.0) / 1000.0 * 1.07, v = 2.0 * (y - 333.0) / 666.0 * (-1.11);
    for (int32_t i = 0; i < MainSpeakers(s); ++i) gains[i] = 0.0f;
    const double centre = sp->CenterLevel, fade = sp->FadeOffset;
    PanLawPass(s, sp, u, v, centre * fade, false, gains);
    // The share taken from the centre is panned again as if there were no front centre speaker.
    // For a source on the default centre speaker with CenterLevel 0.25, Center gets 0.25 and Left
    // and Right get 0.75 x 0.708, about 0.53 each, at FadeOffset 1.
    if (centre < 1.0) PanLawPass(s, sp, u, v, (1.0 - centre) * fade, true, gains);
}

// Moves the caller's point to where the second source channel sits in the 1000 x 666 field:
// mirrored front to rear, left to right, both, or shifted by the pair offset. Modes 0 and 5 keep
// the point. The result is not limited to the field; a positive PairOffset[1] moves it forward, as
// y grows to the rear.
void SecondSourcePosition(const SurroundPanInfo* sp, float* x, float* y) {
    switch (sp->SourceMode) {
        case 1: *y = 666.0f - *y; break;
        case 2: *x = 1000.0f - *x; break;
        case 3:
            *x = 1000.0f - *x;
            *y = 666.0f - *y;
            break;
        case 4:
            *x += sp->PairOffset[0];
            *y -= sp->PairOffset[1];
            break;
        default: break;
    }
}

void SpreadCenterSpeaker(const SurroundSetup* s, float c, float* pairs) {
    const int32_t n = MainSpeakers(*s);
    int32_t centre = -1;
    for (int32_t i = 0; i < n && centre < 0; ++i)
        if (IsFrontCentre(s->SpeakerPlace[i])) centre = i;
    // Without a front centre speaker there is nothing to spread and the pairs stay unchanged.
    if (centre < 0) return;
    const float k = (1.0f - c) / 2.0f;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = s->SpeakerPlace[i];
        if (i == centre || !TestSpeakerGroup(p, kSpeakerFront)) continue;
        if (!TestSpeakerGroup(p, kSpeakerLeft) && !TestSpeakerGroup(p, kSpeakerRight)) continue;
        // Half of the removed part goes to each front side speaker, so the sum is kept when there
        // is one on either side. With c = 0.5 a centre gain of 0.8 adds 0.2 to both and leaves
        // 0.4.
        pairs[2 * i] += k * pairs[2 * centre];
        pairs[2 * i + 1] += k * pairs[2 * centre + 1];
    }
    // Scaled after the loop, because the loop needs the centre's full gain.
    pairs[2 * centre] *= c;
    pairs[2 * centre + 1] *= c;
}

// Averages the speakers by group into five pairs: front left, front right, rear, an empty pair,
// front centre. It works in place and writes ten values whatever the speaker count, so the buffer
// needs room for them. Speakers neither in front nor behind count in no group, and a group without
// speakers gives 0.
float* FoldSurroundGains(const SurroundSetup* s, float* pairs) {
    const int32_t n = MainSpeakers(*s);
    double fl[2] = {}, fr[2] = {}, fc[2] = {}, rear = 0.0;
    int nl = 0, nr = 0, nc = 0, nrear = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = s->SpeakerPlace[i];
        const double l = pairs[2 * i], r = pairs[2 * i + 1];
        const bool front = TestSpeakerGroup(p, kSpeakerFront);
        if (front && TestSpeakerGroup(p, kSpeakerLeft)) fl[0] += l, fl[1] += r, ++nl;
        if (front && TestSpeakerGroup(p, kSpeakerRight)) fr[0] += l, fr[1] += r, ++nr;
        if (front && TestSpeakerGroup(p, kSpeakerMiddle)) fc[0] += l, fc[1] += r, ++nc;
        if (TestSpeakerGroup(p, kSpeakerRear)) rear += (l + r) / 2.0, ++nrear;
    }
    auto avg = [](double sum, int count) { return count ? static_cast<float>(sum / count) : 0.0f; };
    const float out[10] = {avg(fl[0], nl), avg(fl[1], nl), avg(fr[0], nr), avg(fr[1], nr), avg(rear, nrear),
                           avg(rear, nrear), 0.0f, 0.0f, avg(fc[0], nc), avg(fc[1], nc)};
    std::copy(out, out + 10, pairs);
    return pairs;
}

void ComputeSurroundGains(ProjektInfo* pi, SurroundPanInfo* sp, int curve, int flags, float* out) {
    if (!sp) return;
    const SurroundSetup& s = SurroundOf(pi);
    // The matrix mode copies its stored volumes for all speakers including the LFE and ends here:
    // mutes, folding, GainDb and the curve table play no part.
    if (sp->PannerMode == 3) {
        if (!out) return;
        const int32_t count = GetSpeakerCount(&s);
        for (int32_t i = 0; i < count; ++i) {
            out[2 * i] = sp->MatrixVol[i][0];
            out[2 * i + 1] = sp->MatrixVol[i][1];
        }
        return;
    }
    if (!out) out = g_scratch;
    float x = static_cast<float>(sp->PosX[0]), y = static_cast<float>(sp->PosY[0]);
    // Bit 2 selects the automated position unless bit 1 holds the set one. The position from the
    // meters is used on request, when the block exists.
    if ((sp->PanFlags & 2) && !(sp->PanFlags & 1)) {
        x = static_cast<float>(sp->AutoPosX[0]);
        y = static_cast<float>(sp->AutoPosY[0]);
        if ((flags & kSurroundGainsPlayedPosition) && sp->Meters) {
            x = static_cast<float>(sp->Meters->PosX[0]);
            y = static_cast<float>(sp->Meters->PosY[0]);
        }
    }
    const int32_t n = MainSpeakers(s);
    const bool onlyLfe = (sp->TrackFlags & 1) != 0;
    float g[kMaxSurroundSpeakers];
    // One pass per source channel: pass 0 fills the first value of each pair, pass 1 the second,
    // from the moved position. In mode 5 both passes write whole pairs from the same point, so the
    // second repeats the first.
    for (int p = 0; p < 2; ++p) {
        if (p == 1) SecondSourcePosition(sp, &x, &y);
        if (sp->PannerMode == 1) PanLawGains(sp, pi, x, y, g, curve);
        else if (sp->PannerMode == 2) AngleGains(sp, pi, x, y, g, curve);
        else SoundFieldGains(sp, pi, x, y, g, curve);
        if (sp->SigmaKonstFlag == 1) {
            double sum = 0.0;
            for (int32_t i = 0; i < n; ++i) sum += g[i];
            // Limits the sum of the gains but does not raise it: at level 0 a sum of 1.6 is
            // divided by 1.6, and a sum of 0.8 stays. This comes before the mutes, so in the sound
            // field and angle modes a muted speaker still counts in the sum.
            const double divisor = std::max(1.0, sum / std::pow(10.0, sp->SigmaConstLevel * 0.05));
            for (int32_t i = 0; i < n; ++i) g[i] = static_cast<float>(g[i] / divisor);
        }
        for (int32_t i = 0; i < n; ++i) {
            float gi = g[i];
            if (sp->ChannelFlags[i] & 1) gi = 0.0f;
            else if (sp->TrackOffset[i] > 0.00001f) gi *= sp->TrackOffset[i];
            if (onlyLfe) gi = 0.0f;
            float* pair = out + 2 * i;
            if (sp->SourceMode == 5) {
                const int32_t place = s.SpeakerPlace[i];
                if (TestSpeakerGroup(place, kSpeakerLeft)) pair[0] = gi, pair[1] = 0.0f;
                else if (TestSpeakerGroup(place, kSpeakerRight)) pair[0] = 0.0f, pair[1] = gi;
                else pair[0] = pair[1] = gi / 2.0f;
            } else if (sp->SourceMode == 0) {
                // Both passes use the same point in this mode, so each source channel gives half
                // of the speaker's gain.
                pair[p] = gi / 2.0f;
            } else {
                pair[p] = gi;
            }
        }
    }
    // The panning law has already shared out the centre in its second pass; doing it here too
    // would apply CenterLevel twice.
    if (sp->CenterLevel < 1.0f && sp->PannerMode != 1) SpreadCenterSpeaker(&s, sp->CenterLevel, out);
    for (int32_t i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            const float v = out[2 * i + k];
            // Taken after the spreading and before the folding, so the levels belong to the real
            // speakers. A gain of 0.5 gives about -6 dB; 0 has no logarithm and gets a fixed
            // floor.
            sp->GainDb[i][k] = v == 0.0f ? -1000000.0f : static_cast<float>(20.0 * std::log10(v));
        }
    // A folded result ends here, so it carries no LFE gain.
    if (flags & kSurroundGainsFold) {
        FoldSurroundGains(&s, out);
        return;
    }
    if (onlyLfe) {
        for (int32_t i = 0; i < n; ++i) {
            sp->GainDb[i][0] = sp->GainDb[i][1] = -1000000.0f;
            out[2 * i] = out[2 * i + 1] = 0.0f;
        }
    }
    // For the played position the LFE pair in the caller's buffer is left untouched.
    if (flags & kSurroundGainsPlayedPosition) return;
    // The LFE pair directly follows the main speakers: with five of them and volume 1, out[10] and
    // out[11] become 0.5. The limit on n keeps the pair inside a buffer of 32 pairs.
    if (s.LfeCount != 0 && n < kMaxSurroundSpeakers) {
        const float v = sp->LfeOn ? sp->LfeVolume : 0.0f;
        out[2 * n] = out[2 * n + 1] = v / 2.0f;
    }
}

// The angle in degrees from straight ahead, positive to the right and 180 directly behind. atan
// covers just half the circle, so points behind are shifted by 180: (100, 100) gives -45 + 180 =
// 135. With dy = 0 the floating-point division gives an infinity, and the result is 90 or -90.
double FieldAngle(int32_t dx, int32_t dy) {
    if (dx == 0) return dy > 0 ? 180.0 : 0.0;
    const double a = std::atan(-static_cast<double>(dx) / dy) * kDegrees;
    if (dy < 0) return a;
    return a + (dx >= 0 ? 180.0 : -180.0);
}

double FieldDistance(int32_t dx, int32_t dy) {
    // The squares are formed as doubles, so large offsets cannot overflow an integer.
    return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

// The way back from FieldAngle and FieldDistance, rounded to whole units: angle 0 with radius 100
// gives (0, -100). Because of the rounding, a round trip can shift the angle slightly.
void PolarToField(double angle, double radius, int32_t* dx, int32_t* dy) {
    *dx = static_cast<int32_t>(std::floor(std::sin(angle * 0.01745329252) * radius + 0.5));
    *dy = static_cast<int32_t>(std::floor(0.5 - radius * std::cos(angle * 0.01745329252)));
}

double PannerValueToDisplay(int selector, double v, int m, double fs) {
    switch (selector) {
        case 0: {
            // The display counts left as positive: 0 shows 100, 500 shows 0 and 1000 shows -100.
            // For m = 1 the factor matches the one in PanLawGains, and the clamp hides the strip
            // outside the speakers.
            double d = (v - 500.0) / 1000.0 * (-200.0);
            if (m == 1) d = std::clamp(d * 1.07, -100.0, 100.0);
            return d;
        }
        case 1: {
            double d = (v - 333.0) / 666.0 * (-200.0);
            if (m == 1) d = std::clamp(d * 1.11, -100.0, 100.0);
            return d;
        }
        case 2:
            // The stored range -200..100 becomes 0..100 with a bend at 0, which shows as 40: -200
            // gives 0, and the default 40 gives 64.
            if (m == 0) return std::clamp((v < 0 ? v * 0.2 : v * 0.6) + 40.0, 0.0, 100.0);
            if (m == 1) return std::clamp(v * 0.1, 1.0, 90.0);
            return std::clamp(v, 0.0, 200.0);
        // Samples to milliseconds: 480 at a rate of 48000 shows 10. A rate of 0 gives 0 instead of
        // a division by zero.
        case 3: return fs != 0.0 ? v * 1000.0 / fs : 0.0;
        case 4: return v * 0.1;
        case 5: return v;
        default: return 0.0;
    }
}

double PannerValueFromDisplay(int selector, double u, int m, double fs) {
    switch (selector) {
        case 0:
            // 1 / 1.07, and below 1 / 1.11, undo the display factors. What the display clamp cut
            // off is not recovered: 100 comes back as about 33, not 0.
            if (m == 1) u *= 0.934579;
            return 500.0 - u * 1000.0 * 0.005;
        case 1:
            if (m == 1) u *= 0.900901;
            return 333.0 - u * 666.0 * 0.005;
        case 2:
            if (m == 0) {
                // Both halves undo the bend at 40. The rounded factor turns 100 into slightly more
                // than 100, hence the cap.
                const double r = u < 40.0 ? (u - 40.0) * 5.0 : (u - 40.0) * 1.66667;
                return r >= 100.0 ? 100.0 : r;
            }
            if (m == 1) return std::clamp(u * 10.0, 0.0, 90.0);
            return std::clamp(u, 0.0, 200.0);
        case 3: {
            // Rounded to whole samples; a negative time gives 0.
            const double samples = std::floor(u * fs * 0.001 + 0.5);
            return samples > 0.0 ? samples : 0.0;
        }
        case 4: return u * 10.0;
        case 5: return std::fabs(u);
        default: return 0.0;
    }
}
