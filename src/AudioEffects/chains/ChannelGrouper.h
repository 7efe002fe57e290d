// CAEChannelGrouperChain: runs a mono or stereo effect on a track of up to 32
// channels as one instance per channel; channels joined into a group are
// processed together by the instance of the group's first channel. Per channel it
// keeps solo, bypass and level, aligns the latencies of the groups, stores its
// grouping with the effect and loads grouped presets onto the current speakers.
#pragma once

#include <cstdint>
#include <string>

#include "AudioEffects/core/AudioEffChain.h"

// Parameter buffers of a grouper.
constexpr int32_t kGrouperFlagsBuffer = 31, kGrouperGroupsBuffer = 32, kGrouperMatrixIn = 33,
                  kGrouperMatrixOut = 34;

// What the editor's preset combo box hands over (the folder of the presets, the
// extension pattern such as "rms??", and the text chosen).
struct GroupedPresetContext {
    const char* folder;
    const char* extensionPattern;
    const char* chosenText;
};

// Codes of the sub-form message.
constexpr int32_t kFormGroupingChanged = 0, kFormSoloChanged = 1, kFormBypassChanged = 2, kFormPresetChosen = 3,
                  kFormPollLevels = 5;

class CAEChannelGrouperChain : public CAudioEffChain {
public:
    explicit CAEChannelGrouperChain(int32_t groupedEffectId);
    ~CAEChannelGrouperChain() override;

    CAudioEffect* Duplicate(uint32_t flags) override;
    CAudioEffect* FindFirst(int32_t idOrCategory, uint32_t flags) override;
    CAudioEffect* FindNext(int32_t idOrCategory, uint32_t flags) override;
    const char* GetName() override;
    int32_t GetEffectId(uint32_t flags = 0) override;
    int32_t GetKind() override { return kKindGrouper; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
    bool SwitchOn(bool on, bool selfOnly, bool remember) override;
    int32_t LocalPlayStart(uint32_t flags) override;
    void OnReset() override;
    int32_t GetLatency() override;
    int32_t PutData(void* buffer, int32_t length, int32_t take, FillSourceDescriptor* source,
                    CAEChannelBuffers* channels) override;
    int32_t GetData(void*, int32_t, FillSourceDescriptor*, CAEChannelBuffers*) override { return -1; }
    int32_t ShowEditor(EditorRequest* request) override;
    int32_t UpdateParameterBuffers(int32_t direction = 0) override;
    bool LoadRiff(plat::os::MmioFile* h, plat::os::MmChunk* list, const uint32_t* header) override;
    bool SaveRiff(plat::os::MmioFile* h) override;
    // Grouped presets: `channelGroup` >= 0 writes and reads the instances' sections.
    bool LoadIni(const char* file, int32_t channelGroup, const SpeakerInfoTable* speakers = nullptr) override;
    bool SaveIni(const char* file, int32_t channelGroup, const SpeakerInfoTable* speakers = nullptr) override;

    void SetGroupCount(int32_t count, int32_t presetIndex);
    bool GetGroupLayout(ChannelGroupLayout* destination);
    bool SetGroupLayout(const ChannelGroupLayout* layout, bool restart);
    int32_t FindSoloChannel(const ChannelGroupLayout* layout = nullptr);
    int32_t CountGroupChannels(int32_t group, const ChannelGroupLayout* layout = nullptr);
    CAudioEffect* GetChild(int32_t n);
    void ApplyBypassFlags();
    int32_t RestartChildren(CAudioEffect* instance, uint32_t resetFlags);
    void UpdateSoloFlags(SampleInfo* track);
    void AttachEditor(void* editor, void* subForm);
    bool OnSurroundFormMessage(void* editor, void* subForm, ChannelGroupLayout* editorLayout,
                               const GroupedPresetContext* presets, uintptr_t wparam, int32_t code);
    void AlignGroupLatencies();
    bool NeedsLatencyAlignment();
    int32_t GetMaxGroupLatency();

    const ChannelGroupLayout& Layout() const { return m_Layout; }
    int32_t GetGroupedEffectId() const { return m_GroupedEffectId; }
    const std::string& GetPresetName() const { return m_PresetName; }
    bool LayoutChanged() const { return m_bLayoutChanged != 0; }

private:
    bool LoadGroupedPreset(const std::string& path, const SpeakerInfoTable* speakers);
    // The instance to edit or preset: a compound instance's first sub-effect.
    CAudioEffect* EditedInstance(int32_t n);
    bool IsLeader(int32_t channel) const;

    ChannelGroupLayout m_Layout{};
    void* m_pEditor = nullptr;
    uint8_t m_bLayoutChanged = 0;
    int32_t m_EditorRect[4] = {0, 0, 0, 0};
    int32_t m_GroupedEffectId;
    CAEChannelBuffers m_GroupBuffers{};
    int32_t m_PresetIndex = -1;
    SpeakerInfoTable m_SpeakerSetup{};
    std::string m_PresetName;
    int32_t m_GroupLatency = -1;
};

// The mixer's way to set a grouper's layout (with restart); false for other effects.
bool SetGrouperLayout(CAudioEffect* effect, const ChannelGroupLayout* layout);
int32_t GetSelectedChannel(const ChannelGroupLayout* layout);
// A track's channel table: the first marked entry among the first min(count, 6); when
// none is marked, entry 0 is marked and 0 returned (0 for no table).
int32_t GetFirstSelectedChannel(ChannelGroupLayout* table);
// Whether an entry of a channel table is marked (0 for no table).
int32_t IsChannelSelected(const ChannelGroupLayout* table, int32_t index);
int32_t GetChannelGroup(const ChannelGroupLayout* layout, int32_t channel);
CAudioEffect* GetGrouperChild(CAudioEffect* effect, int32_t n);
// Wraps a new effect into a grouper for `channels` (the factory's hook).
CAudioEffect* WrapEffectInGrouper(CAudioEffect* effect, int32_t channels, int32_t preset, int32_t sampleRate);
