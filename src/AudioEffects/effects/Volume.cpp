// The volume holder: dB levels, linear gains and balance/level kept consistent.
#include "AudioEffects/effects/Volume.h"

#include <algorithm>
#include <cmath>

namespace {
struct Range {
    float mn, mx, df;
};
// Ranges of the values held outside the parameter table (ids 2 to 5).
bool ExtraRange(int32_t id, Range* r) {
    switch (id) {
        case 2:
        // A gain of 4 is about 12.04 dB, just over the 12 dB top of ids 0 and 1, so its dB value
        // is clamped to 12 when SyncFrom passes it on.
        case 3: *r = {0.0f, 4.0f, 1.0f}; return true;
        case 4: *r = {-1.0f, 1.0f, 0.0f}; return true;
        // The top level is 4 * 65535, the level that belongs to a gain of 4.
        case 5: *r = {0.0f, 262140.0f, 65535.0f}; return true;
        default: return false;
    }
}
// A gain of 0 gives minus infinity here; SetParameterValue turns that into the -50 dB minimum.
float Db(float gain) { return static_cast<float>(20.0 * std::log10(static_cast<double>(gain))); }
float Gain(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); }
}  // namespace

CVolume::CVolume(float leftGain, float rightGain) : CAudioEffect(0, kCapGetData | kCapInPlace) {
    AddParameter(0, "vol left dB", -50.0f, 12.0f, 0.0f, 0);
    AddParameter(1, "vol right dB", -50.0f, 12.0f, 0.0f, 0);
    // The dB parameters must exist before these two calls, because notify makes SyncFrom store the
    // matching dB value. A left gain of 0.5, for instance, puts id 0 at about -6.02 dB.
    SetParameterValue(2, leftGain, true, true);
    SetParameterValue(3, rightGain, true, true);
}

int32_t CVolume::GetParameterRange(int32_t id, float* minimum, float* maximum, float* defaultValue, int32_t filter,
                                   int32_t ordinal) {
    Range r;
    if (ExtraRange(id, &r)) {
        if (minimum) *minimum = r.mn;
        if (maximum) *maximum = r.mx;
        if (defaultValue) *defaultValue = r.df;
        return 1;
    }
    return CAudioEffect::GetParameterRange(id, minimum, maximum, defaultValue, filter, ordinal);
}

float CVolume::GetValue(int32_t id) {
    switch (id) {
        case 2: return m_LeftGain;
        case 3: return m_RightGain;
        case 4: return m_Balance;
        case 5: return static_cast<float>(m_Level);
        default: return CAudioEffect::GetParameterValue(id);
    }
}

float CVolume::GetParameterValue(int32_t id, AutomationRequest* request, int32_t filter, int32_t ordinal) {
    if (id >= 2 && id <= 5) return GetValue(id);
    return CAudioEffect::GetParameterValue(id, request, filter, ordinal);
}

void CVolume::SetParameterValue(int32_t id, float value, bool notify, bool, int32_t, int32_t) {
    float mn = 0, mx = 0, df = 0;
    if (!GetParameterRange(id, &mn, &mx, &df)) return;
    if (!(value >= mn)) value = mn;  // a NaN or minus infinity goes to the minimum
    if (value > mx) value = mx;
    switch (id) {
        case 2: m_LeftGain = value; break;
        case 3: m_RightGain = value; break;
        case 4: m_Balance = value; break;
        // The fraction is cut off, so a level of 32767.5 is held as 32767.
        case 5: m_Level = static_cast<int32_t>(value); break;
        default: CAudioEffect::SetParameterValue(id, value, false, false); break;
    }
    // SyncFrom stores the dependent values with notify false. That ends the chain after one pass;
    // with true, ids 0 and 2 would keep setting each other.
    if (notify) SyncFrom(id);
}

void CVolume::SetParameterValueAt(int32_t position, float value, bool notify, bool, int32_t, int32_t) {
    // Positions 2 to 5 have no entry in the parameter table made by the constructor, so they are
    // taken as ids.
    if (position >= 2 && position <= 5) {
        SetParameterValue(position, value, notify, true);
        return;
    }
    CAudioEffect::SetParameterValueAt(position, value, false, false);
    if (notify) SyncFrom(GetParameterIdAt(position));
}

void CVolume::SyncFrom(int32_t id) {
    switch (id) {
        case 0:
            SetParameterValue(2, Gain(CAudioEffect::GetParameterValue(0)), false, true);
            UpdateBalance();
            break;
        case 1:
            SetParameterValue(3, Gain(CAudioEffect::GetParameterValue(1)), false, true);
            UpdateBalance();
            break;
        case 2:
            // The dB value has to be stored before UpdateBalance runs, since that reads the dB
            // parameters and not the linear gains.
            SetParameterValue(0, Db(m_LeftGain), false, true);
            UpdateBalance();
            break;
        case 3:
            SetParameterValue(1, Db(m_RightGain), false, true);
            UpdateBalance();
            break;
        case 4:
        case 5:
            ApplyBalance();
            // The gains are taken back from the stored dB values, so they include the clamping.
            // With the balance at 1 the left side is -50 dB, and its gain becomes about 0.00316
            // and not 0.
            SetParameterValue(2, Gain(CAudioEffect::GetParameterValue(0)), false, true);
            SetParameterValue(3, Gain(CAudioEffect::GetParameterValue(1)), false, true);
            break;
        default: break;
    }
}

void CVolume::UpdateBalance() {
    const float l = Gain(CAudioEffect::GetParameterValue(0));
    const float r = Gain(CAudioEffect::GetParameterValue(1));
    const float m = std::max(l, r);
    // The louder side sets the level and the difference sets the balance. Left 1 and right 0.5
    // give a balance of -0.5 and a level of 65535.
    SetParameterValue(4, m > 0.0f ? (r - l) / m : 0.0f, false, true);
    SetParameterValue(5, m * 65535.0f, false, true);
}

void CVolume::ApplyBalance() {
    // The factor is 1/65535. The balance lowers just the side it points away from: level 65535
    // with balance 0.5 gives left 0.5 (about -6.02 dB) and right 1 (0 dB).
    const float v = static_cast<float>(m_Level) * 0.0000152590219f;
    float l = v, r = v;
    if (m_Balance > 0.0f) l = v * (1.0f - m_Balance);
    if (m_Balance < 0.0f) r = v * (1.0f + m_Balance);
    SetParameterValue(0, Db(l), false, true);
    SetParameterValue(1, Db(r), false, true);
}
