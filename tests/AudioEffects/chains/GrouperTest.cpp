// The channel-grouping chain: one instance per group on a 6-channel block, solo,
// aligned latencies, instance counts, copies and storage of the layout, and
// grouped presets matched onto another speaker setup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectStorage.h"
#include "AudioEffects/ChainTestEffects.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "platform/os/files/Profile.h"
#include "platform/os/files/ProfileWrites.h"

namespace {

constexpr int32_t kFrames = 16;

// x goes into the low byte and y into the next, each as a signed 8-bit value. The step through
// uint8_t keeps a negative number's sign bits out of the upper bytes: Speaker(-50, 50) is 0x32CE.
uint32_t Speaker(int x, int y) {
    return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(x))) |
           (static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(y))) << 8);
}

// The index in the table is the channel number, so the order counts: channel 3 has the
// low-frequency mark in place of coordinates, and channels 4 and 5 are the pair at y = -50.
SpeakerInfoTable Surround51() {
    SpeakerInfoTable t{};
    t.count = 6;
    const uint32_t w[] = {Speaker(-50, 50), Speaker(50, 50), Speaker(0, 50), kSpeakerLowFrequency,
                          Speaker(-50, -50), Speaker(50, -50)};
    for (int i = 0; i < 6; ++i) t.info[i] = w[i];
    return t;
}

struct Grouper : ChainFixture {
    CAEChannelGrouperChain* Make(int32_t channels) {
        const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 0, channels};
        CAudioEffect* e = CreateEffect(kGroupedId, &info);
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(e->GetKind(), kKindGrouper);
        return static_cast<CAEChannelGrouperChain*>(e);
    }
    // Channel k holds the value k + 1 in every sample.
    void Fill(int32_t n) {
        // Each vector has its full size before its address goes into the set. Assigning again can
        // free the old samples, so the set is rebuilt along with them. PutData works in place,
        // which is why tests call Fill before a block whose output they check.
        data.assign(static_cast<size_t>(n), std::vector<float>(kFrames));
        set.Init();
        for (int32_t k = 0; k < n; ++k) {
            for (float& v : data[static_cast<size_t>(k)]) v = static_cast<float>(k + 1);
            set.AddChannel(k, data[static_cast<size_t>(k)].data(), kFrames * 4);
        }
    }
    std::vector<std::vector<float>> data;
    CAEChannelBuffers set{};
    std::vector<std::string> messages;
};

}  // namespace

TEST_F(Grouper, OneInstancePerGroupSoloAndAlignedLatencies) {
    CAEChannelGrouperChain* g = Make(6);
    ASSERT_EQ(g->GetChildCount(), 6);
    EXPECT_EQ(g->GetEffectId(0), kGroupedId);
    EXPECT_TRUE(g->TestCapabilityFlags(kCapIsGrouper));
    EXPECT_EQ(g->GetChildAt(0)->GetMode(), kModeInGrouper);
    // Instance i gets gain i + 2, a different factor for each, so an output value tells which
    // instance made it.
    for (int32_t i = 0; i < 6; ++i) g->GetChildAt(i)->SetParameterValue(0, static_cast<float>(i + 2), false, true);
    g->GetChildAt(0)->SetParameterValue(1, 10.0f, false, true);
    g->GetChildAt(2)->SetParameterValue(1, 30.0f, false, true);
    ChannelGroupLayout layout{};
    ASSERT_TRUE(g->GetGroupLayout(&layout));
    EXPECT_EQ(layout.count, 6);
    EXPECT_EQ(GetSelectedChannel(&layout), 0);
    layout.entries[1].group = 0;
    ASSERT_TRUE(g->SetGroupLayout(&layout, false));
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(g->GlobalPlayStart(&info), 0);
    g->SetProperty(4, kFmtFloatMono);
    g->SetProperty(5, kFmtFloatMono);

    Fill(6);
    g->PutData(nullptr, kFrames * 4, -1, nullptr, &set);
    ASSERT_EQ(g_groupCalls.size(), 5u);
    EXPECT_EQ(g_groupCalls[0].instance, g->GetChildAt(0));
    EXPECT_EQ(g_groupCalls[0].channels, 2);
    // Instance 1 still exists but leads no group since channel 1 joined group 0. It gets no call,
    // so call c belongs to instance c + 1 from the second call on.
    for (size_t c = 1; c < 5; ++c) {
        EXPECT_EQ(g_groupCalls[c].instance, g->GetChildAt(static_cast<int32_t>(c + 1)));
        EXPECT_EQ(g_groupCalls[c].channels, 1);
    }
    // Channels 0 and 1 went through instance 0 (gain 2); channel k >= 2 through its own.
    const float want[] = {2, 4, 12, 20, 30, 42};
    for (int k = 0; k < 6; ++k) {
        // Channel k enters as k + 1 and leaves multiplied by its instance's gain: channel 1 gives
        // 2 * 2 = 4, channel 3 gives 4 * 5 = 20. The block is constant, so its level equals its
        // sample value.
        EXPECT_FLOAT_EQ(data[static_cast<size_t>(k)][5], want[k]) << k;
        EXPECT_FLOAT_EQ(g->Layout().entries[k].level, want[k]) << k;
    }
    // The group leaders are delayed to the largest group latency (30 samples).
    EXPECT_EQ(g->GetLatency(), 30);
    // The delay is in bytes, four to a sample. Instance 0 has 10 samples of latency and needs (30
    // - 10) * 4 = 80; instance 3 has none and needs 30 * 4 = 120. Instance 1 leads no group and
    // stays at 0.
    EXPECT_EQ(g->GetChildAt(0)->GetExtraDelay(), 80);
    EXPECT_EQ(g->GetChildAt(2)->GetExtraDelay(), 0);
    EXPECT_EQ(g->GetChildAt(3)->GetExtraDelay(), 120);
    EXPECT_EQ(g->GetChildAt(1)->GetExtraDelay(), 0);
    EXPECT_FALSE(g->NeedsLatencyAlignment());

    // Solo on channel 3: every other group is silent and its instance off.
    g_groupCalls.clear();
    Fill(6);
    // The solo goes into the layout that travels with the buffers, not into the grouper's own. It
    // is set after Fill because Fill's Init clears it, which is also how the solo is removed
    // further down.
    set.layout.count = 6;
    set.layout.entries[3].flags = kGroupSolo;
    g->PutData(nullptr, kFrames * 4, -1, nullptr, &set);
    ASSERT_EQ(g_groupCalls.size(), 1u);
    EXPECT_EQ(g_groupCalls[0].instance, g->GetChildAt(3));
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(data[static_cast<size_t>(k)][0], k == 3 ? 20.0f : 0.0f) << k;
    EXPECT_FALSE(g->GetChildAt(0)->IsOn());
    EXPECT_FALSE(g->GetChildAt(5)->IsOn());
    EXPECT_TRUE(g->GetChildAt(3)->IsOn());
    // Solo removed: the instances run again.
    g_groupCalls.clear();
    Fill(6);
    g->PutData(nullptr, kFrames * 4, -1, nullptr, &set);
    EXPECT_EQ(g_groupCalls.size(), 5u);
    EXPECT_TRUE(g->GetChildAt(0)->IsOn());
    // Bypass of a group's first channel reaches its instance.
    layout = g->Layout();
    // Channel 2 leads its own group, so its input of 3 must come out as 3 and not as 3 * 4 = 12.
    layout.entries[2].flags |= kGroupBypass;
    ASSERT_TRUE(SetGrouperLayout(g, &layout));
    Fill(6);
    g->PutData(nullptr, kFrames * 4, -1, nullptr, &set);
    EXPECT_TRUE(g->GetChildAt(2)->IsBypassed());
    EXPECT_FLOAT_EQ(data[2][0], 3.0f);
    // A grouper that is off passes nothing on.
    g_groupCalls.clear();
    g->SwitchOn(false, false, false);
    EXPECT_EQ(g->PutData(nullptr, kFrames * 4, -1, nullptr, &set), 0);
    EXPECT_TRUE(g_groupCalls.empty());
    EXPECT_TRUE(g->GetChildAt(3)->IsOn());  // the grouper switches itself only
    g->GlobalPlayStop();
    g->Release();
}

TEST_F(Grouper, CountsLayoutsCopiesAndStorage) {
    CAEChannelGrouperChain* g = Make(6);
    ChannelGroupLayout layout = g->Layout();
    layout.entries[1].group = 0;
    layout.entries[5].group = 4;
    // Both channels of group 4 are selected and the lookup answers with the lower one. Channel 0,
    // selected from the start, has its flag cleared so that it is not the answer.
    layout.entries[4].flags = kGroupSelected;
    layout.entries[5].flags = kGroupSelected;
    layout.entries[0].flags = 0;
    ASSERT_TRUE(g->SetGroupLayout(&layout, false));
    EXPECT_EQ(GetSelectedChannel(&g->Layout()), 4);
    EXPECT_EQ(GetChannelGroup(&g->Layout(), 5), 4);
    EXPECT_EQ(GetChannelGroup(&g->Layout(), 1), 0);
    // A channel past the count falls back to group 0, while a null layout gives -1.
    EXPECT_EQ(GetChannelGroup(&g->Layout(), 9), 0);
    EXPECT_EQ(GetChannelGroup(nullptr, 1), -1);
    EXPECT_EQ(g->CountGroupChannels(4), 2);
    ChannelGroupLayout wrong = layout;
    wrong.count = 5;
    EXPECT_FALSE(g->SetGroupLayout(&wrong, false));
    g->GetChildAt(3)->SetParameterValue(0, 6.0f, false, true);

    // A copy carries instances and layout.
    auto* copy = static_cast<CAEChannelGrouperChain*>(g->Duplicate(0x4));
    ASSERT_NE(copy, g);
    ASSERT_EQ(copy->GetChildCount(), 6);
    EXPECT_EQ(copy->Layout().entries[5].group, 4);
    EXPECT_EQ(copy->Layout().entries[1].group, 0);
    EXPECT_EQ(copy->GetChildAt(4)->GetMode(), kModeInGrouper);
    EXPECT_FLOAT_EQ(copy->GetChildAt(3)->GetParameterValue(0), 6.0f);
    copy->Release();

    // Stored in a project file and read back.
    qortest::ScratchDir dir;
    const std::string path = dir.File("g.riff");
    int err = 0;
    // No RIFF chunk surrounds the list in this file, so the reader below enters the first chunk it
    // meets, without a search.
    plat::os::MmioFile* h = plat::os::MmioOpen(path, plat::os::MMIO_CREATE | plat::os::MMIO_READWRITE, &err);
    CAudioEffect* slots[1] = {g};
    ASSERT_TRUE(SaveEffectList(h, slots, 1));
    plat::os::MmioClose(h);
    const std::string bytes = qortest::ReadWholeFile(path);
    // Steps over the outer chain's header, then over the id and size of the second one. The stored
    // id is the fourth header word, 12 bytes in.
    const size_t second = bytes.find("FXHD", bytes.find("FXHD") + 4) + 8;
    uint32_t storedId = 0;
    std::memcpy(&storedId, bytes.data() + second + 12, 4);
    // The added bit sets a grouper's id apart from that of a single effect; the list read back
    // below yields a grouper again, with its six instances.
    EXPECT_EQ(storedId, kStoredGrouperBit + kGroupedId);
    h = plat::os::MmioOpen(path, plat::os::MMIO_READ, &err);
    plat::os::MmChunk list{};
    ASSERT_EQ(plat::os::MmioDescend(h, &list, nullptr, 0), 0);
    CAudioEffect* loaded[1] = {};
    ASSERT_TRUE(LoadEffectList(h, &list, loaded, 1));
    plat::os::MmioClose(h);
    ASSERT_NE(loaded[0], nullptr);
    ASSERT_EQ(loaded[0]->GetKind(), kKindGrouper);
    auto* lg = static_cast<CAEChannelGrouperChain*>(loaded[0]);
    EXPECT_EQ(lg->GetChildCount(), 6);
    EXPECT_EQ(lg->Layout().count, 6);
    EXPECT_EQ(lg->Layout().entries[5].group, 4);
    EXPECT_EQ(GetSelectedChannel(&lg->Layout()), 4);
    EXPECT_FLOAT_EQ(lg->GetChildAt(3)->GetParameterValue(0), 6.0f);
    loaded[0]->Release();

    // Fewer channels: the last instances go, the layout starts afresh.
    g->SetGroupCount(4, -1);
    EXPECT_EQ(g->GetChildCount(), 4);
    EXPECT_EQ(g->Layout().count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->Layout().entries[i].group, i);
    EXPECT_EQ(GetSelectedChannel(&g->Layout()), 0);
    // An index past the last channel falls back to instance 0; an effect that is not a grouper
    // gives null.
    EXPECT_EQ(GetGrouperChild(g, 9), g->GetChildAt(0));
    EXPECT_EQ(GetGrouperChild(g->GetChildAt(0), 1), nullptr);
    g->Release();
}

TEST_F(Grouper, GroupedPresetsMatchTheSpeakers) {
    qortest::ScratchDir dir;
    // Records the text in place of showing a box. The lambda captures the fixture, so the hook is
    // cleared at the end of the test, before the fixture goes away.
    GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    CAEChannelGrouperChain* g = Make(6);
    for (int32_t i = 0; i < 6; ++i) g->GetChildAt(i)->SetParameterValue(0, static_cast<float>(i + 1), false, true);
    ChannelGroupLayout layout = g->Layout();
    layout.entries[1].group = 0;
    g->SetGroupLayout(&layout, false);
    const SpeakerInfoTable s51 = Surround51();
    // SaveIni puts the channel count in place of the two question marks: six channels give
    // grp.rms06.
    const std::string pattern = dir.File("grp.rms??");
    ASSERT_TRUE(g->SaveIni(pattern.c_str(), 0, &s51));
    const std::string file = dir.File("grp.rms06");
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Grouper", "channels", 0, file), 6);
    SpeakerInfoTable four = s51;
    four.count = 4;
    EXPECT_FALSE(g->SaveIni(pattern.c_str(), 0, &four));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "inconsistent channel numbers");

    // 7.1 with two rear speakers behind the surrounds, and a rear centre that
    // matches no stored channel.
    CAEChannelGrouperChain* h = Make(9);
    // 0.5 is none of the stored values 1 to 6, so it shows which channel took nothing from the
    // preset.
    for (int32_t i = 0; i < 9; ++i) h->GetChildAt(i)->SetParameterValue(0, 0.5f, false, true);
    SpeakerInfoTable s71 = s51;
    s71.count = 9;
    s71.info[6] = Speaker(-30, -90);
    s71.info[7] = Speaker(30, -90);
    s71.info[8] = Speaker(0, -90);
    ASSERT_TRUE(h->LoadIni(file.c_str(), 0, &s71));
    // Channels 6 and 7 have no stored speaker at their own position and take the values of
    // channels 4 and 5, the rear speakers on the same side. Channel 8, on the middle line, keeps
    // 0.5.
    const float want[] = {1, 2, 3, 4, 5, 6, 5, 6, 0.5f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(h->GetChildAt(i)->GetParameterValue(0), want[i]) << i;
    // Groups follow the same matching: channel 6 joins 4, channel 7 joins 5, channel 1 returns to
    // its stored place in group 0, and the unmatched channel 8 is a group of its own.
    const int32_t groups[] = {0, 0, 2, 3, 4, 5, 4, 5, 8};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(h->Layout().entries[i].group, groups[i]) << i;
    EXPECT_EQ(h->Layout().entries[1].flags & kGroupSelected, kGroupSelected);
    EXPECT_EQ(h->Layout().entries[2].flags & kGroupSelected, 0u);

    // Another effect's grouper refuses the file; a missing file is reported.
    auto* other = new CAEChannelGrouperChain(kGainId);
    messages.clear();
    EXPECT_FALSE(other->LoadIni(file.c_str(), 0, &s71));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "wrong effect id");
    EXPECT_FALSE(h->LoadIni(dir.File("none.rms06").c_str(), 0, &s71));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(h->LoadIni(file.c_str(), 0, nullptr));  // no speakers to match
    other->Release();
    h->Release();
    g->Release();
    GetAppHooks().showMessageBox = nullptr;
}

TEST_F(Grouper, SubFormChangesTheLayout) {
    CAEChannelGrouperChain* g = Make(4);
    for (int32_t i = 0; i < 4; ++i) g->GetChildAt(i)->SetParameterValue(0, static_cast<float>(i + 1), false, true);
    ChannelGroupLayout edit = g->Layout();
    // Channel 1 joins channel 0's group: it copies nothing (it is not selected
    // and does not lead a group); it is hidden from searches with flag 8.
    edit.entries[1].group = 0;
    // The return value says whether the editor has to be reopened; a channel that joins a group
    // without being selected does not call for it.
    EXPECT_FALSE(g->OnSurroundFormMessage(nullptr, nullptr, &edit, nullptr, 1, kFormGroupingChanged));
    EXPECT_EQ(g->Layout().entries[1].group, 0);
    EXPECT_TRUE(g->GetChildAt(1)->TestCapabilityFlags(kCapAutoInserted));
    EXPECT_FALSE(g->GetChildAt(0)->TestCapabilityFlags(kCapAutoInserted));
    // Selecting channel 2 asks for the editor to be reopened on its instance.
    edit = g->Layout();
    edit.entries[0].flags = edit.entries[1].flags = 0;
    edit.entries[2].flags = kGroupSelected;
    EXPECT_TRUE(g->OnSurroundFormMessage(nullptr, nullptr, &edit, nullptr, 2, kFormGroupingChanged));
    EXPECT_TRUE(g->LayoutChanged());
    // Bypass from the form.
    edit = g->Layout();
    edit.entries[3].flags |= kGroupBypass;
    // The channel argument is 0 while the bypass is on channel 3, so the change is taken from the
    // layout and not from that argument.
    EXPECT_TRUE(g->OnSurroundFormMessage(nullptr, nullptr, &edit, nullptr, 0, kFormBypassChanged));
    EXPECT_TRUE(g->GetChildAt(3)->IsBypassed());
    // Levels for the meters.
    ChannelGroupLayout meters{};
    meters.count = 4;
    EXPECT_FALSE(g->OnSurroundFormMessage(nullptr, nullptr, &meters, nullptr, 0, kFormPollLevels));
    g->Release();
}

// A six-channel FFT filter group saved whole (the group, every instance's values
// and curves, speakers and groups) replaces the preset file once, also over an
// existing file, and reads back into another group equal in every value and byte.
TEST_F(Grouper, ASavedFftFilterGroupReadsBackEqualAndReplacesTheFileOnce) {
    qortest::ScratchDir dir;
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 44100, 6};
    // The FFT filter's group is the noise tools' compound; a group stores each
    // compound's first tool (the denoiser, with its noise-print curves).
    auto* g = dynamic_cast<CAEChannelGrouperChain*>(CreateEffect(203, &info));
    auto* h = dynamic_cast<CAEChannelGrouperChain*>(CreateEffect(203, &info));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(g->GetChildCount(), 6);
    // An instance may be a compound or a single effect. This returns the compound's first child or
    // else the instance itself, so the values are set and compared on the effect that gets stored.
    const auto filter = [](CAEChannelGrouperChain* c, int32_t i) {
        CAudioEffect* e = c->GetChildAt(i);
        return e->GetKind() == kKindCompound ? static_cast<CAudioEffChain*>(e)->GetChildAt(0) : e;
    };
    ASSERT_EQ(filter(g, 0)->GetEffectId(0), 200);
    ChannelGroupLayout layout = g->Layout();
    layout.entries[1].group = 0;
    g->SetGroupLayout(&layout, false);
    // Every instance gets its own values and its own bytes in every curve.
    for (int32_t i = 0; i < 6; ++i) {
        CAudioEffect* e = filter(g, i);
        for (int32_t k = 0; k < e->GetParameterCount(0, 0); ++k) {
            float mn = 0, mx = 0, df = 0;
            const int32_t id = e->GetParameterIdAt(k);
            // Parameters without a usable range are left alone. The fraction runs from 0 to 6/7
            // and so stays below the maximum: instance 2 at position 6 gives 8 % 7 = 1, a seventh
            // of the range.
            if (e->GetParameterRange(id, &mn, &mx, &df, 0, 0) && mx > mn)
                e->SetParameterValue(id, mn + (mx - mn) * static_cast<float>((i + k) % 7) / 7.0f, false, true);
        }
        e->BeginBufferWalk();
        // Byte k becomes k * 7 + i * 31 modulo 256. Byte 0 is thus 0, 31, 62, 93, 124 and 155 for
        // the six instances, and curves swapped between them would show.
        for (CAudioParameterBuffer* b = e->GetFirstParameterBuffer(); b; b = e->GetNextParameterBuffer())
            if (!(b->flags & kParamNotStored))
                for (int32_t k = 0; k < b->GetByteSize(); ++k) b->GetData()[k] = static_cast<uint8_t>(k * 7 + i * 31);
        e->EndBufferWalk();
    }
    const SpeakerInfoTable s51 = Surround51();
    const std::string file = dir.File("grp.frf06");
    ASSERT_TRUE(g->SaveIni(dir.File("grp.frf??").c_str(), 0, &s51));
    // The whole group costs one replacement of the file, not one for each key written.
    EXPECT_EQ(plat::os::ProfileFileReplacements(file), 1u);
    // Saved again over the file it wrote, with other values.
    for (int32_t i = 0; i < 6; ++i) {
        CAudioEffect* e = filter(g, i);
        for (int32_t k = 0; k < e->GetParameterCount(0, 0); ++k) {
            float mn = 0, mx = 0, df = 0;
            const int32_t id = e->GetParameterIdAt(k);
            // Fifths in place of sevenths give other values than the first save wherever the
            // fraction is not 0. The curves keep their bytes.
            if (e->GetParameterRange(id, &mn, &mx, &df, 0, 0) && mx > mn)
                e->SetParameterValue(id, mn + (mx - mn) * static_cast<float>((i + k) % 5) / 5.0f, false, true);
        }
    }
    ASSERT_TRUE(g->SaveIni(dir.File("grp.frf??").c_str(), 0, &s51));
    EXPECT_EQ(plat::os::ProfileFileReplacements(file), 2u);
    ASSERT_TRUE(h->LoadIni(file.c_str(), 0, &s51));
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(h->Layout().entries[i].group, g->Layout().entries[i].group) << i;
        CAudioEffect* a = filter(g, i);
        CAudioEffect* b = filter(h, i);
        for (int32_t k = 0; k < a->GetParameterCount(0, 0); ++k) {
            const int32_t id = a->GetParameterIdAt(k);
            if (a->GetParameterFlagsAt(k) & kParamNotStored) continue;
            // The file keeps values as decimal text with six places, so rounding calls for a small
            // tolerance; curves are stored as hex digits and must match exactly.
            EXPECT_NEAR(b->GetParameterValue(id), a->GetParameterValue(id), 1e-5f) << i << " P" << id;
        }
        int32_t compared = 0;
        a->BeginBufferWalk();
        for (CAudioParameterBuffer* x = a->GetFirstParameterBuffer(); x; x = a->GetNextParameterBuffer()) {
            if (x->flags & kParamNotStored) continue;
            // Looked up by id, so the order of the curves in the second group does not matter and
            // it needs no walk of its own.
            CAudioParameterBuffer* y = b->GetParameterBuffer(x->parameterId);
            ASSERT_NE(y, nullptr) << i << " B" << x->parameterId;
            // Asserted before the comparison, so memcmp cannot read past the end of a shorter
            // curve.
            ASSERT_EQ(y->GetByteSize(), x->GetByteSize()) << i << " B" << x->parameterId;
            EXPECT_EQ(std::memcmp(y->GetData(), x->GetData(), static_cast<size_t>(x->GetByteSize())), 0)
                << i << " B" << x->parameterId;
            ++compared;
        }
        a->EndBufferWalk();
        // Fails if all curves were skipped, which the loop alone would let pass.
        EXPECT_GT(compared, 0) << i;
    }
    h->Release();
    g->Release();
}
