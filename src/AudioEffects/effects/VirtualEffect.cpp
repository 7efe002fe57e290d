// The virtual effect shell: every engine operation goes to the processing effect,
// which is held by a counted reference for the length of each forwarded call.
#include "AudioEffects/effects/VirtualEffect.h"

#include "AudioEffects/effects/FactoryEffects.h"

namespace {
// A counted hold on the processor for one forwarded call.
class ProcessorHold {
public:
    // Keeps the pointer AddReference returns; a null processor gives an empty hold, which callers
    // detect through get().
    explicit ProcessorHold(CAudioEffect* p) : p_(p ? p->AddReference() : nullptr) {}
    ~ProcessorHold() {
        if (p_) p_->Release();
    }
    // A copy would release the same reference a second time.
    ProcessorHold(const ProcessorHold&) = delete;
    ProcessorHold& operator=(const ProcessorHold&) = delete;
    CAudioEffect* get() const { return p_; }

private:
    CAudioEffect* p_;
};
}  // namespace

// With addReference true the caller owes a Release; otherwise the pointer is only borrowed. Null
// comes back if there is no processor.
CAudioEffect* CVirtualAudioEffect::GetProcessingEffect(bool addReference) {
    if (addReference && m_pProcessor) return m_pProcessor->AddReference();
    return m_pProcessor;
}

CAudioEffect* CVirtualAudioEffect::ScheduleReplacementFrom(CAudioEffect* chain, bool) {
    ProcessorHold p(m_pProcessor);
    if (!p.get()) return nullptr;
    CAudioEffect* copy = p.get()->ScheduleReplacementFrom(chain, false);
    if (!copy) return nullptr;
    // The processor answers with its own copy, so the effect carrying this shell's id is looked up
    // from there and returned instead.
    return copy->FindFirst(GetEffectId(0), 0x40);
}

int32_t CVirtualAudioEffect::CommitReplacement() {
    if (!m_pProcessor) return -2;
    ProcessorHold p(m_pProcessor);
    return p.get()->CommitReplacement();
}

CAudioEffect* CVirtualAudioEffect::RevertReplacement(CAudioEffect**) {
    ProcessorHold p(m_pProcessor);
    if (!p.get()) return nullptr;
    CAudioEffect* back = p.get()->RevertReplacement(nullptr);
    // As when scheduling, the processor's result is translated to the effect with this shell's id.
    return back ? back->FindFirst(GetEffectId(0), 0x40) : nullptr;
}

bool CVirtualAudioEffect::HasPendingReplacement() {
    return m_pProcessor ? m_pProcessor->HasPendingReplacement() : false;
}

// The hold ends with this call while the lock stays until ReleaseEffectLock; without a processor
// the lock is refused.
bool CVirtualAudioEffect::AcquireEffectLock(int32_t reason, bool refuseNeverEnding) {
    ProcessorHold p(m_pProcessor);
    return p.get() ? p.get()->AcquireEffectLock(reason, refuseNeverEnding) : false;
}

void CVirtualAudioEffect::ReleaseEffectLock(int32_t reason) {
    ProcessorHold p(m_pProcessor);
    if (p.get()) p.get()->ReleaseEffectLock(reason);
}

// The 16-bit/float converter keeps 16-bit output in 16 bits.
int32_t CAFXShortFloatConverter::Process(void* buffer, int32_t length, EffectRateRecord* rate,
                                         CAEChannelBuffers* channels) {
    int32_t working = 0, output = 0;
    GetProperty(11, &working);
    GetProperty(5, &output);
    // Bit 0 set in the working format but clear in the output makes the working format take the
    // whole output value: 3 and 2 give 2, while 2 and 3 stay unchanged. This must precede the base
    // Process so that the block already runs with it.
    if ((working & 1) && !(output & 1)) SetProperty(11, output);
    return CAudioEffect::Process(buffer, length, rate, channels);
}
