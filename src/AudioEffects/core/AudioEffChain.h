// CAudioEffChain: an effect holding an ordered list of child effects that acts as
// one effect towards its holder; CCompoundEffChain: a chain whose children are
// fixed by its derived class and that behaves as one indivisible effect. Also the
// fill callback through which the children of a queued chain pull from each other.
#pragma once

#include <cstdint>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"

// Kinds answered by CAudioEffect::GetKind.
constexpr int32_t kKindPlain = 0, kKindVirtual = 1, kKindChain = 2, kKindCompound = 3, kKindGrouper = 4;

// Search flags of FindFirst / FindNext (kFindVisibleOnly = 0x08 is in AudioEffect.h).
constexpr uint32_t kFindCategory = 0x10;      // compare ids by category
constexpr uint32_t kFindActiveOnly = 0x20;    // only active effects; no creation
constexpr uint32_t kFindNoCreate = 0x40;      // search only
constexpr uint32_t kFindCompoundItself = 0x80;
constexpr uint32_t kFindIntoGroupers = 0x100;

class CAudioEffChain : public CAudioEffect {
public:
    explicit CAudioEffChain(uint16_t mode = 0, uint32_t capabilities = kCapGetData | kCapInPlace);
    ~CAudioEffChain() override;

    // --- CAudioEffect ---
    CAudioEffect* Duplicate(uint32_t flags) override;
    int32_t Release() override;
    bool Lock() override;
    void Unlock() override;
    CAudioEffect* FindFirst(int32_t idOrCategory, uint32_t flags) override;
    CAudioEffect* FindNext(int32_t idOrCategory, uint32_t flags) override;
    int32_t GetEffectId(uint32_t = 0) override { return 1; }
    int32_t GetKind() override { return kKindChain; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    uint16_t SetMode(uint16_t mode, bool notify) override;
    bool SwitchOn(bool on, bool selfOnly, bool remember) override;
    bool RestoreSwitch(bool children = false) override;
    bool IsOn(bool deep = false) override;
    bool SetBypass(bool bypass, bool selfOnly, bool remember) override;
    bool RestoreBypass(bool children = false) override;
    bool IsBypassed(bool deep = false) override;
    bool TestModified(bool clear, bool deep = false) override;
    bool IsActive() override;
    bool ChangesSignal() override;
    int32_t GetParameterCount(int32_t filter = 0, int32_t ordinal = 0) override;
    const char* GetParameterName(int32_t id, int32_t filter = 0, int32_t ordinal = 0) override;
    const char* GetParameterNameAt(int32_t position, int32_t filter = 0, int32_t ordinal = 0) override;
    int32_t GetParameterRange(int32_t id, float* minimum, float* maximum, float* defaultValue, int32_t filter = 0,
                              int32_t ordinal = 0) override;
    int32_t GetParameterRangeAt(int32_t position, float* minimum, float* maximum, float* defaultValue,
                                int32_t filter = 0, int32_t ordinal = 0) override;
    float GetParameterValue(int32_t id, AutomationRequest* request = nullptr, int32_t filter = 0,
                            int32_t ordinal = 0) override;
    float GetParameterValueAt(int32_t position, AutomationRequest* request = nullptr, int32_t filter = 0,
                              int32_t ordinal = 0) override;
    void SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t filter = 0,
                           int32_t ordinal = 0) override;
    void SetParameterValueAt(int32_t position, float value, bool notify, bool clamp, int32_t filter = 0,
                             int32_t ordinal = 0) override;
    void ResetToDefaults() override;
    const uint32_t* GetSnapshot(int32_t filter, int32_t* outWordCount) override;
    int32_t SetSnapshot(const uint32_t* block) override;
    int32_t GetProcessingCost() override;
    int32_t CopySettingsFrom(CAudioEffect* source, uint32_t flags) override;
    CAEChannelBuffers* GetMarkerBuffer(bool make) override;

    int32_t GlobalPlayStart(EffectPlayInfo* info) override;
    int32_t GlobalPlayStop() override;
    int32_t LocalPlayStart(uint32_t flags) override;
    int32_t LocalPlayStop() override;
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;

    bool SaveRiff(plat::os::MmioFile* h) override;
    bool LoadRiff(plat::os::MmioFile* h, plat::os::MmChunk* list, const uint32_t* header) override;

    // --- Chain operations ---
    // Links `effect` into the chain, handing the caller's reference to the chain;
    // 0, or -1 / -2 when refused (the reference is consumed either way).
    virtual int32_t Append(CAudioEffect* effect);
    virtual int32_t InsertNew(int32_t effectId, CAudioEffect* reference, bool after);
    virtual int32_t Insert(CAudioEffect* effect, CAudioEffect* reference, bool after);
    // Drops the children the id list (or the effect order) does not name; the
    // number dropped.
    virtual int32_t RemoveEffectsById(const int32_t* ids, int32_t count);
    // Drops children that are off, freshly reset and unmodified; the number left.
    virtual int32_t RemoveUnusedEffects();
    virtual float GetChildParameterValue(int32_t parameterId, int32_t filter, int32_t ordinal);
    virtual float GetChildParameterValueAt(int32_t index, int32_t filter, int32_t ordinal);
    virtual CAudioEffect* ReplaceEffect(CAudioEffect* old, CAudioEffect* replacement, bool releaseOld);
    virtual CAudioEffect* ReplaceEffectById(CAudioEffect* old, int32_t effectId, bool releaseOld);
    virtual CAudioEffect* ReplaceAt(int32_t position, int32_t effectId, bool releaseOld);

    int32_t RemoveChild(CAudioEffect* effect, bool release);
    int32_t RemoveAllChildren();
    int32_t SetEffectOrder(const int32_t* ids, int32_t count);
    int32_t GetEffectOrder(int32_t* destination, int32_t room);
    int32_t GetEffectOrderIndex(int32_t effectId);
    int32_t GetChildCount();
    CAudioEffect* GetChildAt(int32_t n);
    int32_t SwapEffects(CAudioEffect* a, CAudioEffect* b);

    // Chain processing.
    int32_t CopyPlayInfo(EffectPlayInfo* destination, const EffectPlayInfo* source);
    int32_t FillFromPredecessor(EffectFillContext* ctx);
    // True when the children exchange data through fill callbacks.
    bool IsQueued();
    CAudioEffect* GetRequester() const { return m_Requester; }

protected:
    // Starts a child that joins a playing chain (insert, replace): globally with the
    // chain's play record, locally with the given formats and the chain's callback.
    int32_t StartJoiningChild(CAudioEffect* child, int32_t inputFormat, int32_t outputFormat, bool global);
    void WireChildFillSource(CAudioEffect* child);
    // The position of a child in the effect order (category match), -1 when none.
    int32_t OrderIndexOf(CAudioEffect* child);
    // The n-th effect a search with the filter id yields (the chain itself without filter).
    CAudioEffect* FilteredEffect(int32_t filter, int32_t ordinal);
    // The search helpers: a child's own match and the continuation inside it.
    CAudioEffect* SearchFrom(CAudioEffect* start, int32_t id, uint32_t flags, bool stepFirst);
    CAudioEffect* CreateInOrder(int32_t id, uint32_t flags);
    bool PassesFilters(CAudioEffect* e, uint32_t flags);
    bool ChildIsContainer(CAudioEffect* c, uint32_t flags);
    int32_t CollectAndDrop(CAudioEffChain* drop, const int32_t* ids, int32_t count, bool unused);

    CZLList<CAudioEffect> m_Children;
    int32_t* m_EffectOrder = nullptr;
    int32_t m_EffectOrderLength = 0;
    CAudioEffect* m_Requester = nullptr;
    CAEChannelBuffers* m_ChannelBuffers = nullptr;
    // Whether the search stands inside the child at the cursor; saved by Lock.
    bool m_InsideCursor = false;
    std::vector<uint8_t> m_InsideStack;
};

class CCompoundEffChain : public CAudioEffChain {
public:
    CCompoundEffChain(uint16_t mode, uint32_t capabilities) : CAudioEffChain(mode, capabilities) {}
    int32_t GetEffectId(uint32_t = 0) override { return 3; }
    int32_t GetKind() override { return kKindCompound; }
    const char* GetName() override { return "compound effect base class"; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool IsOn(bool = false) override { return CAudioEffChain::IsOn(true); }
    bool IsBypassed(bool = false) override { return CAudioEffChain::IsBypassed(true); }
    int32_t GlobalPlayStart(EffectPlayInfo* info) override { return CAudioEffect::GlobalPlayStart(info); }
    int32_t GlobalPlayStop() override { return CAudioEffect::GlobalPlayStop(); }
    int32_t LocalPlayStart(uint32_t flags) override { return CAudioEffect::LocalPlayStart(flags); }
    int32_t LocalPlayStop() override;
    CAudioEffect* FindFirst(int32_t idOrCategory, uint32_t flags) override;
    CAudioEffect* FindNext(int32_t idOrCategory, uint32_t flags) override;
    int32_t InsertNew(int32_t effectId, CAudioEffect* reference, bool after) override;
    int32_t RemoveEffectsById(const int32_t*, int32_t) override { return 0; }
    int32_t RemoveUnusedEffects() override { return 0; }
    int32_t GetProcessingCost() override;
    int32_t CopySettingsFrom(CAudioEffect* source, uint32_t flags) override;

private:
    bool m_Reported = false;  // FindNext with 0x80 reports the compound once
};

// The fill callback of the children of a queued chain (descriptor kind 5).
int32_t ChainFillCallback(EffectFillContext* ctx);
// The input routine of the real-time tempo-pitch engine (see AudioFXAutomation.h
// for the hook that receives the data end).
int32_t TempoPitchFillInput(EffectFillContext* ctx, int32_t position, float rate);

// Builds the chain class into the framework: the chain hooks of the base effect
// and the factory, and the engine's release and copy hooks of object chains.
// Calling it again is harmless.
void InstallEffectChainHooks();
// Installs the hooks when none are installed (used by the chain entry points).
void EnsureEffectChainHooks();

// The chain an effect is, or null (kinds 2, 3 and 4).
CAudioEffChain* AsChain(CAudioEffect* e);
