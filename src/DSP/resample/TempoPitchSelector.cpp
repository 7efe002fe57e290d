// Tempo-pitch/resample selector.
#include "DSP/resample/TempoPitchSelector.h"

#include <cmath>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/effects/TempoPitchEff.h"

namespace {
// The selection is a float parameter, so it is compared with 0 and 1 within this margin.
constexpr float kTolerance = 1e-6f;
constexpr int32_t kTempoPitchId = 148, kResampleId = 149;
}  // namespace

// The qualified call skips any override in the container's class. Without a container it gives -1,
// which matches neither child.
float TempoPitchSelector::Selection() {
    // The container's own parameter, not a child's.
    return container_ ? container_->CAudioEffect::GetParameterValue(kTempoPitchSelection) : -1.0f;
}

// Gives null without a container, for an unknown code, or when the active child is asked for and
// the selection is neither 0 nor 1.
CAudioEffect* TempoPitchSelector::Child(int32_t code) {
    if (!container_) return nullptr;
    if (code == kActive) return ActiveEffect();
    if (code == kTempoPitch) return container_->FindFirst(kTempoPitchId, 0);
    if (code == kResample) return container_->FindFirst(kResampleId, 0);
    return nullptr;
}

CAudioEffect* TempoPitchSelector::ActiveEffect() {
    if (!container_) return nullptr;
    const float s = Selection();
    if (std::fabs(s) < kTolerance) return container_->FindFirst(kTempoPitchId, 0);
    if (std::fabs(s - 1.0f) < kTolerance) return container_->FindFirst(kResampleId, 0);
    return nullptr;
}

// Writes the selection first, then switches the tempo-pitch child off before the resample child
// on. Each step is skipped when its state is already right, so a repeated call changes nothing.
void TempoPitchSelector::SelectResample() {
    if (!container_) return;
    if (std::fabs(Selection() - 1.0f) >= kTolerance) {
        container_->CAudioEffect::SetParameterValue(kTempoPitchSelection, 1.0f, true, true);
    }
    if (CAudioEffect* tp = Child(kTempoPitch); tp && tp->IsOn()) tp->SwitchOn(false, false, false);
    if (CAudioEffect* rs = Child(kResample); rs && !rs->IsOn()) rs->SwitchOn(true, false, false);
}

// The mirror image of SelectResample, with the same order of steps.
void TempoPitchSelector::SelectTempoPitch() {
    if (!container_) return;
    if (std::fabs(Selection()) >= kTolerance) {
        container_->CAudioEffect::SetParameterValue(kTempoPitchSelection, 0.0f, true, true);
    }
    if (CAudioEffect* rs = Child(kResample); rs && rs->IsOn()) rs->SwitchOn(false, false, false);
    if (CAudioEffect* tp = Child(kTempoPitch); tp && !tp->IsOn()) tp->SwitchOn(true, false, false);
}

// The child codes 0 and 1 equal the selection values, so `code` can be compared with the selection
// directly. True means this child is chosen, even if nothing had to be re-applied.
bool TempoPitchSelector::Sync(int32_t code) {
    if (!container_) return false;
    const float s = Selection();
    if (std::fabs(s - static_cast<float>(code)) >= kTolerance) return false;
    CAudioEffect* mine = Child(code);
    CAudioEffect* other = Child(code == kTempoPitch ? kResample : kTempoPitch);
    if (other && other->IsOn()) {
        // Read before the container reacts and written back afterwards, so the chosen child's
        // factor survives the switch.
        const float keep = mine ? mine->GetParameterValue(0) : 1.0f;
        container_->OnParameterChanged(kTempoPitchSelection);
        if (mine) mine->SetParameterValue(0, keep, true, true);
    } else if (mine && !mine->IsOn() && mine->ChangesSignal()) {
        // The chosen child is off although its settings would alter the sound, so the selection is
        // applied again.
        container_->OnParameterChanged(kTempoPitchSelection);
    }
    return true;
}

bool TempoPitchSelector::SyncTempoPitch() { return Sync(kTempoPitch); }
bool TempoPitchSelector::SyncResample() { return Sync(kResample); }

// Null when no child is active.
PlayListEntry* TempoPitchSelector::FindOwnerObject(ProjektInfo* project) {
    CAudioEffect* active = ActiveEffect();
    return active ? FindObjectOfEffect(active, project) : nullptr;
}

// The value is set before the child is switched on, so it starts with the new setting. A missing
// child is ignored.
void TempoPitchSelector::SetChildParameter(int32_t child, int32_t parameterId, float value, uint32_t flags) {
    CAudioEffect* c = Child(child);
    if (!c) return;
    c->SetParameterValue(parameterId, value, true, true);
    if (flags & 1) {
        if (!c->IsOn()) c->SwitchOn(true, false, false);
        if (c->IsBypassed()) c->SetBypass(false, false, false);
    }
}

// A length factor of 2 is stored as 0.5. A factor of practically zero counts as 1, which avoids
// the division by zero.
void TempoPitchSelector::SetStretchFactor(int32_t child, float factor, uint32_t flags) {
    if (std::fabs(factor) < kTolerance) factor = 1.0f;
    SetChildParameter(child, 0, 1.0f / factor, flags);
}

float TempoPitchSelector::GetChildParameter(int32_t child, int32_t parameterId) {
    CAudioEffect* c = Child(child);
    return c ? c->GetParameterValue(parameterId) : 0.0f;
}

// A missing child reads as 0 and therefore gives the neutral factor 1.
float TempoPitchSelector::GetStretchFactor(int32_t child) {
    const float p = GetChildParameter(child, 0);
    return std::fabs(p) < kTolerance ? 1.0f : 1.0f / p;
}
