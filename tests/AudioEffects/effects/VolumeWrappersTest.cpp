// The volume holder, the master-section wrappers, the virtual effect shell and
// the multichannel buffer set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AudioEffects/effects/MasterWrappers.h"
#include "AudioEffects/effects/VirtualEffect.h"
#include "AudioEffects/effects/Volume.h"
#include "AudioEffects/ChainTestEffects.h"

namespace {

// Puts the volume effect, the master-slot effects, a virtual shell and a channel buffer set
// through their calls and checks return codes, buffer contents and reference counts. RunSlot plays
// the mixer's part: the master test installs it in the host hooks, and it leaves what it was
// handed in g_lastKind and g_lastBytes, which the test reads right after ProcessInPlace. Effects
// come from CreateEffect and go back through Release, whereas shells are made with new and
// deleted.
int32_t g_lastKind = -1;
int32_t g_lastBytes = 0;
void RunSlot(int32_t kind, void* buffer, int32_t bytes) {
    g_lastKind = kind;
    g_lastBytes = bytes;
    // The mark goes into the first 16-bit sample, so the test can tell that the slot worked on the
    // effect's own block.
    static_cast<int16_t*>(buffer)[0] = 99;
}

// Adds only an id to the base class, so the results the shell test sees come from
// CVirtualAudioEffect.
class Shell : public CVirtualAudioEffect {
public:
    explicit Shell(CAudioEffect* p) : CVirtualAudioEffect(p, kCapGetData) {}
    int32_t GetEffectId(uint32_t = 0) override { return 202; }
};

}  // namespace

struct Wrappers : ChainFixture {};

TEST_F(Wrappers, VolumeKeepsItsThreeFormsConsistent) {
    CAudioEffect* e = CreateEffect(192, nullptr);
    ASSERT_NE(e, nullptr);
    auto* v = static_cast<CVolume*>(e);
    EXPECT_FLOAT_EQ(v->GetValue(2), 1.0f);
    EXPECT_FLOAT_EQ(v->GetValue(5), 65535.0f);
    EXPECT_STREQ(e->GetName(), "unknown Effect ID");
    // -6 dB is a gain of 10^(-6/20) = 0.501; value 4 runs the other way, 1 - 0.501 = 0.499.
    e->SetParameterValue(0, -6.0f, true, false);
    EXPECT_NEAR(v->GetValue(2), 0.501f, 1e-3);
    EXPECT_NEAR(v->GetValue(4), 0.499f, 1e-3);
    EXPECT_NEAR(v->GetValue(5), 65535.0f, 1.0f);
    e->SetParameterValue(0, 0.0f, true, false);
    // Value 4 at 1 means gain 0, whose decibel value would be minus infinity; parameter 0 stops at
    // its floor of -50 instead.
    e->SetParameterValue(4, 1.0f, true, false);
    EXPECT_FLOAT_EQ(e->GetParameterValue(0), -50.0f);
    EXPECT_NEAR(e->GetParameterValue(1), 0.0f, 1e-3);
    e->SetParameterValue(4, 0.0f, true, false);
    // A gain of 10 is limited to 4, and the decibel form then reads 12.
    e->SetParameterValue(2, 10.0f, true, false);
    EXPECT_FLOAT_EQ(v->GetValue(2), 4.0f);
    EXPECT_FLOAT_EQ(e->GetParameterValue(0), 12.0f);
    float mn, mx, df;
    ASSERT_EQ(e->GetParameterRange(5, &mn, &mx, &df), 1);
    EXPECT_FLOAT_EQ(mx, 262140.0f);
    // Value 5 counts 65535 as gain 1, so 131070 gives 2 and the maximum 262140 is gain 4.
    e->SetParameterValueAt(5, 131070.0f, true, false);
    EXPECT_NEAR(v->GetValue(2), 2.0f, 1e-4);
    int16_t block[4] = {1, -2, 3, -4};
    // Even with the gain at 2 the samples pass unchanged: this effect holds the volume and does
    // not apply it.
    EXPECT_EQ(e->ProcessInPlace(block, 8), 0);
    EXPECT_EQ(block[3], -4);
    e->Release();
}

TEST_F(Wrappers, MasterSlotsForwardToTheMixer) {
    struct W {
        int32_t id;
        const char* name;
        int32_t kind;
        uint32_t caps;
    };
    GetEffectHostHooks().RunMasterEffectSlot = RunSlot;
    for (const W& w : {W{302, "Equalizer", 2, 0x7}, W{303, "Distortion", 69, 0x7}, W{304, "Volume", 71, 0x303},
                       W{305, "DirectX / VST Plugin (Pre)", 70, 0x7}, W{306, "DirectX / VST Plugin (Post)", 38, 0x7}}) {
        CAudioEffect* e = CreateEffect(w.id, nullptr);
        ASSERT_NE(e, nullptr) << w.id;
        EXPECT_STREQ(e->GetName(), w.name);
        // The table lists only the bits that differ; 0x1800 is common to all five, so 0x7 is
        // expected as 0x1807.
        EXPECT_EQ(e->GetCapabilityFlags(), w.caps | 0x1800);
        EXPECT_STREQ(GetEffectIdName(w.id), "unknown Effect ID");
        int16_t block[8] = {};
        EXPECT_EQ(e->ProcessInPlace(block, 16), 0);
        EXPECT_EQ(g_lastKind, w.kind);
        EXPECT_EQ(g_lastBytes, 16);
        EXPECT_EQ(block[0], 99);
        EXPECT_EQ(static_cast<CQorMasterFXWrapper*>(e)->ShowMasterEditor(nullptr), -2);
        EXPECT_EQ(e->ShowEditor(nullptr), -2);  // no current project
        e->Release();
    }
    EXPECT_EQ(CreateEffect(300, nullptr), nullptr);
    EXPECT_EQ(CreateEffect(301, nullptr), nullptr);
    // Clearing the hook sets up the last case and also keeps the stub from reaching later tests.
    GetEffectHostHooks().RunMasterEffectSlot = nullptr;
    CAudioEffect* e = CreateEffect(302, nullptr);
    int16_t block[2] = {5, 6};
    EXPECT_EQ(e->ProcessInPlace(block, 4), 0);  // no master section: the block stays
    EXPECT_EQ(block[0], 5);
    e->Release();
}

TEST_F(Wrappers, VirtualShellForwardsToItsProcessor) {
    CAudioEffect* processor = CreateEffect(kGainId, nullptr);
    auto* shell = new Shell(processor);
    EXPECT_EQ(shell->GetKind(), 1);
    EXPECT_FALSE(shell->IsOn());
    int16_t block[2] = {7, 8};
    EffectRateRecord rate{};
    EXPECT_EQ(shell->Process(block, 4, &rate, nullptr), -2);
    EXPECT_EQ(block[0], 7);
    CAudioEffect* p = shell->GetProcessingEffect(true);
    EXPECT_EQ(p, processor);
    // One reference is the test's and one came from GetProcessingEffect, so the shell itself holds
    // none.
    EXPECT_EQ(processor->GetRefCount(), 2);
    p->Release();
    EXPECT_TRUE(shell->AcquireEffectLock(1, true));
    shell->ReleaseEffectLock(1);
    // Lock and unlock must balance, or the processor would outlive its last Release.
    EXPECT_EQ(processor->GetRefCount(), 1);
    EXPECT_EQ(shell->CommitReplacement(), -2);
    EXPECT_FALSE(shell->HasPendingReplacement());
    EXPECT_EQ(shell->OnLocalPlayStart(), -2);
    auto* orphan = new Shell(nullptr);
    EXPECT_FALSE(orphan->AcquireEffectLock(1, true));
    EXPECT_EQ(orphan->CommitReplacement(), -2);
    EXPECT_EQ(orphan->RevertReplacement(nullptr), nullptr);
    delete orphan;
    delete shell;
    processor->Release();
}

TEST_F(Wrappers, ChannelBufferSet) {
    CAEChannelBuffers set{};
    set.Init();
    // With null memory the set provides a zeroed scratch buffer itself, which FreeScratch gives
    // back at the end.
    EXPECT_TRUE(set.AddChannel(5, nullptr, 4096));
    EXPECT_EQ(set.length, 4096);
    EXPECT_EQ(set.count, 1);
    uint8_t* scratch = set.GetChannel(5, 4096);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch[4095], 0);
    std::vector<uint8_t> mem(2048, 1);
    // Refused because 2048 differs from the set's length of 4096; the next call fails on channel 5
    // being taken already.
    EXPECT_FALSE(set.AddChannel(6, mem.data(), 2048));
    EXPECT_FALSE(set.AddChannel(5, mem.data(), 4096));
    EXPECT_EQ(set.GetChannel(40, 0), nullptr);
    EXPECT_EQ(set.GetChannel(6, 0), nullptr);
    EXPECT_TRUE(set.Advance(256));
    EXPECT_FALSE(set.Advance(256 * 2));
    // Still 256 bytes on: the refused advance moved nothing.
    EXPECT_EQ(set.GetChannel(5, 0), scratch + 256);
    EXPECT_TRUE(set.Rewind());
    scratch[10] = 7;
    set.ZeroChannel(5);
    EXPECT_EQ(scratch[10], 0);
    // Starts at 1 so that the clearing done by the failing call shows.
    uint32_t words[kMaxChannelBuffers] = {1};
    EXPECT_FALSE(set.GetSpeakerInfo(words));
    EXPECT_EQ(words[0], 0u);
    SpeakerInfoTable table{2, {0x1234, kSpeakerLowFrequency}};
    set.speakerSetup = &table;
    EXPECT_TRUE(set.GetSpeakerInfo(words));
    EXPECT_EQ(words[1], kSpeakerLowFrequency);
    ChannelGroupLayout target{};
    target.count = 3;
    set.layout.entries[2].flags = kGroupSolo;
    // The first merge brings a new solo flag into the target; the second finds it there and
    // reports no change.
    EXPECT_TRUE(set.MergeSoloFlags(&target));
    EXPECT_FALSE(set.MergeSoloFlags(&target));
    EXPECT_EQ(target.entries[2].flags, kGroupSolo);
    set.FreeScratch();
}
