// The selector of a tempo-pitch/resample container: which of its two children
// (the tempo-pitch effect 148, the resample effect 149) "effect selection"
// puts in use, switching between them, and the children's parameters.
#pragma once

#include <cstdint>

class CAudioEffect;
struct PlayListEntry;
struct ProjektInfo;

class TempoPitchSelector {
public:
    // Child codes: -1 the active child, 0 the tempo-pitch child, 1 the resample child.
    static constexpr int32_t kActive = -1, kTempoPitch = 0, kResample = 1;

    void Attach(CAudioEffect* container) { container_ = container; }
    CAudioEffect* Container() const { return container_; }
    // The child "effect selection" chooses (0 tempo-pitch, 1 resample), none in between.
    CAudioEffect* ActiveEffect();
    void SelectResample();
    void SelectTempoPitch();
    // Re-applies the selection when the tempo-pitch (resample) child is the chosen
    // one, keeping that child's factor; false when it is not chosen.
    bool SyncTempoPitch();
    bool SyncResample();
    // The object whose effect chain holds the active child.
    PlayListEntry* FindOwnerObject(ProjektInfo* project);
    // flags bit 0: switch the child on and out of bypass as well.
    void SetChildParameter(int32_t child, int32_t parameterId, float value, uint32_t flags);
    // Parameter 0 (tempo or resample factor) = 1 / the length factor.
    void SetStretchFactor(int32_t child, float factor, uint32_t flags);
    float GetChildParameter(int32_t child, int32_t parameterId);
    float GetStretchFactor(int32_t child);

private:
    CAudioEffect* container_ = nullptr;
    float Selection();
    CAudioEffect* Child(int32_t code);
    bool Sync(int32_t code);
};
