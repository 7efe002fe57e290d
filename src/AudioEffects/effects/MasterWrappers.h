// The master-section wrappers: effects that stand for the fixed slots of the
// mixer's master section (equalizer, distortion, volume, plug-ins before and
// after the master effects) in the master chain, forwarding in-place processing
// to the channel effect-order processing and their editor to the mixer.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

struct ProjektInfo;

class CQorWrapper : public CAudioEffect {
public:
    explicit CQorWrapper(uint32_t capabilities) : CAudioEffect(0, capabilities) {}
    int32_t GetEffectId(uint32_t = 0) override { return 300; }
    const char* GetName() override { return "Qorvane 6.0 wrapper basis class"; }
};

class CQorMasterFXWrapper : public CQorWrapper {
public:
    CQorMasterFXWrapper(int32_t effectKind, uint32_t capabilities) : CQorWrapper(capabilities), m_EffectKind(effectKind) {}
    int32_t GetEffectId(uint32_t = 0) override { return 301; }
    const char* GetName() override { return "Qorvane 6.0. master fx wrapper basis class"; }
    int32_t ProcessInPlace(void* buffer, int32_t length) override;
    // Opens the mixer's editor of the slot in the current project.
    int32_t ShowEditor(EditorRequest* request) override;
    // -2 for a missing or closed project, else 2 after asking the mixer.
    int32_t ShowMasterEditor(ProjektInfo* project);
    int32_t GetEffectKind() const { return m_EffectKind; }

private:
    int32_t m_EffectKind;
};

#define QOR_MASTER_WRAPPER(Class, Id, Name, Kind, Caps)                                   \
    class Class : public CQorMasterFXWrapper {                                            \
    public:                                                                               \
        Class() : CQorMasterFXWrapper(Kind, Caps) {}                                      \
        int32_t GetEffectId(uint32_t = 0) override { return Id; }                         \
        const char* GetName() override { return Name; }                                   \
        int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); } \
    };

QOR_MASTER_WRAPPER(CQorMasterEQ, 302, "Equalizer", 2, 0x7)
QOR_MASTER_WRAPPER(CQorMasterDistortionFX, 303, "Distortion", 69, 0x7)
QOR_MASTER_WRAPPER(CQorMasterVolumeFX, 304, "Volume", 71, 0x303)
QOR_MASTER_WRAPPER(CQorMasterDirectXPreFX, 305, "DirectX / VST Plugin (Pre)", 70, 0x7)
QOR_MASTER_WRAPPER(CQorMasterDirectXPostFX, 306, "DirectX / VST Plugin (Post)", 38, 0x7)

#undef QOR_MASTER_WRAPPER
