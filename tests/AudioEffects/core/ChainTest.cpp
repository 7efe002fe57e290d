// The effect chain: a block pulled through gain, delay and converter; insertion
// rules, searches that create effects of the chain's order, replace, swap, copies,
// snapshots, switching over the children and the chain's play start and stop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AudioEffects/effects/FactoryEffects.h"
#include "AudioEffects/effects/VirtualEffect.h"
#include "AudioEffects/ChainTestEffects.h"

namespace {

// 16-bit values 1, 2, 3, ... in every request.
struct Ramp {
    // The counter lives in the descriptor's data, not in the callback, so a second request goes on
    // where the first stopped and a lost or repeated sample shows as a jump.
    int16_t next = 1;
    // Counts callback calls, which shows how often the chain asked its source for input.
    int pulls = 0;
};

// Fills the request with the next ramp values. The length is in bytes, so 16 bytes give 8 values;
// stereo is interleaved, so left and right of one frame get consecutive numbers.
int32_t RampCallback(EffectFillContext* ctx) {
    auto* r = static_cast<Ramp*>(ctx->sourceDescriptor->data);
    ++r->pulls;
    auto* out = static_cast<uint8_t*>(ctx->requestBuffer);
    for (int32_t i = 0; i < ctx->requestLength / 2; ++i) {
        const int16_t v = r->next++;
        // Copied by bytes because the request buffer is addressed as bytes here, with no claim
        // about its alignment.
        std::memcpy(out + 2 * i, &v, 2);
    }
    return 1;
}

// Wraps one effect under its own id, 201. It lets the removal test tell a match on the wrapper's
// id from a match on the effect inside.
class Shell : public CVirtualAudioEffect {
public:
    explicit Shell(CAudioEffect* p) : CVirtualAudioEffect(p, kCapGetData) {}
    int32_t GetEffectId(uint32_t = 0) override { return 201; }
};

// A chain with two fixed children and the id 925. The tests use it for calls that a plain chain
// accepts and a compound refuses: swapping children and taking the snapshot of a plain chain.
class TestCompound : public CCompoundEffChain {
public:
    TestCompound() : CCompoundEffChain(0, kCapGetData | kCapInPlace) {
        Append(CreateEffect(kGainId, nullptr));
        Append(CreateEffect(kPlainId, nullptr));
    }
    int32_t GetEffectId(uint32_t = 0) override { return 925; }
};

}  // namespace

struct Chains : ChainFixture {};

TEST_F(Chains, GainDelayConverterBlockAndLatency) {
    CAudioEffChain* chain = NewChain();
    ASSERT_NE(chain, nullptr);
    CAudioEffect* gain = CreateEffect(kGainId, nullptr);
    gain->SetParameterValue(0, 2.0f, false, true);
    ASSERT_EQ(chain->Append(gain), 0);
    ASSERT_EQ(chain->Append(CreateEffect(kDelayId, nullptr)), 0);
    ASSERT_EQ(chain->Append(CreateEffect(15, nullptr)), 0);
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    // Global start has to precede the pulls: it hands the play record down to the children, which
    // is checked through GetPlayInfo below.
    ASSERT_EQ(chain->GlobalPlayStart(&info), 0);

    Ramp ramp;
    FillSourceDescriptor d{0, &ramp, 0, 0, nullptr};
    constexpr int32_t kFrames = 100;
    std::vector<float> out;
    for (int block = 0; block < 2; ++block) {
        // The -9 is a value the chain cannot produce from this ramp, so any part of the output
        // left unwritten fails the comparison.
        std::vector<float> buf(2 * kFrames, -9.0f);
        // The length is that of the output: 200 floats are 800 bytes. The source delivers 16-bit
        // values, so the same 100 frames need just 400 bytes of ramp.
        ASSERT_EQ(chain->ProcessFromFillSource(buf.data(), static_cast<int32_t>(buf.size() * 4), &d, 0,
                                               kFmtShortStereo, kFmtFloatStereo, RampCallback),
                  0);
        // Both blocks are joined before checking, because the delay carries samples over the block
        // border: the first block ends with ramp value 72 and the second must begin with 73.
        out.insert(out.end(), buf.begin(), buf.end());
    }
    // 64 frames of silence, then twice the ramp as floats.
    for (size_t i = 0; i < out.size(); ++i) {
        // Two floats a frame make 128 leading zeros. Index 128 then holds 2 * 1 / 32768 and the
        // last index, 399, holds 2 * 272 / 32768.
        const float want = i < 2 * kDelayFrames ? 0.0f : 2.0f * static_cast<float>(i - 2 * kDelayFrames + 1) / 32768.0f;
        ASSERT_FLOAT_EQ(out[i], want) << i;
    }
    EXPECT_EQ(ramp.pulls, 2);  // the first child's request went to the chain's own input
    EXPECT_EQ(chain->GetCurrentLatency(true), kDelayFrames);
    // The factor 8 is the size of a float stereo frame, the chain's output format, although the
    // delay itself runs on 16-bit stereo. 64 frames give 512 bytes.
    EXPECT_EQ(chain->GetDelayBytes(true), kDelayFrames * 8);
    // The children run in pull mode with the widening at the end.
    int32_t f = 0;
    chain->GetChildAt(1)->GetProperty(5, &f);
    EXPECT_EQ(f, kFmtShortStereo);
    chain->GetChildAt(2)->GetProperty(5, &f);
    EXPECT_EQ(f, kFmtFloatStereo);
    // The mask keeps bits 4 to 7, where the play mode sits, so other flags in the child's record
    // do not disturb the comparison.
    EXPECT_EQ(chain->GetChildAt(0)->GetPlayInfo().flags & 0xF0, kPlayPull);
    EXPECT_EQ(chain->GlobalPlayStop(), 0);
    EXPECT_FALSE(chain->GetChildAt(0)->HasFlags(EFFECT_GLOBAL_PLAYING));
    chain->Release();
    // Releasing the last reference to the chain releases its children too. Two of the three are
    // counted; the converter does not take part in the death counter.
    EXPECT_EQ(g_effectDeaths, 2);
}

TEST_F(Chains, EmptyChainPassesThroughAndBypassReachesTheLastChild) {
    CAudioEffChain* chain = NewChain();
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(chain->GlobalPlayStart(&info), 0);
    Ramp ramp;
    FillSourceDescriptor d{0, &ramp, 0, 0, nullptr};
    std::vector<float> buf(8, 0.0f);
    // Even without children the chain has to convert: 32 bytes of float output are 8 samples,
    // drawn from 16 bytes of 16-bit input.
    ASSERT_EQ(chain->ProcessFromFillSource(buf.data(), 32, &d, 0, kFmtShortStereo, kFmtFloatStereo, RampCallback), 0);
    EXPECT_FLOAT_EQ(buf[0], 1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(buf[7], 8.0f / 32768.0f);
    chain->GlobalPlayStop();
    chain->Release();

    chain = NewChain();
    CAudioEffect* gain = CreateEffect(kGainId, nullptr);
    gain->SetParameterValue(0, 3.0f, false, true);
    chain->Append(gain);
    ASSERT_EQ(chain->GlobalPlayStart(&info), 0);
    chain->SetBypass(true, true, false);
    // Clears the modified mark left by the parameter change, so that the later test sees just what
    // processing under bypass does to the gain.
    gain->TestModified(true);
    std::vector<int16_t> s(8, 0);
    Ramp r2;
    FillSourceDescriptor d2{0, &r2, 0, 0, nullptr};
    ASSERT_EQ(chain->ProcessFromFillSource(s.data(), 16, &d2, 0, kFmtShortStereo, kFmtShortStereo, RampCallback), 0);
    EXPECT_EQ(s[3], 4);  // not multiplied
    // The chain's bypass took effect on the sound, yet the child ends up neither bypassed nor
    // marked as modified. Processing must not leave a trace that would look like a user's change.
    EXPECT_FALSE(gain->IsBypassed());
    EXPECT_FALSE(gain->TestModified(false));
    chain->SetBypass(false, true, false);
    ASSERT_EQ(chain->ProcessFromFillSource(s.data(), 16, &d2, 0, kFmtShortStereo, kFmtShortStereo, RampCallback), 0);
    // The bypassed block used up ramp values 1 to 8, so this one starts at 9, and 9 * 3 = 27.
    EXPECT_EQ(s[0], 27);
    chain->GlobalPlayStop();
    chain->Release();
}

TEST_F(Chains, PlayRecordsAndStartUnwinding) {
    CAudioEffChain* chain = NewChain();
    EffectPlayInfo copy{};
    EffectPlayInfo queued{kPlayQueuedPulled | 0x0E, -1, -1, 0, 0};
    // Copying normalises the record: the queued mode becomes plain pull and the low bits 0x0E are
    // dropped.
    ASSERT_EQ(chain->CopyPlayInfo(&copy, &queued), 0);
    EXPECT_EQ(copy.flags, kPlayPull);
    // Two play modes at once are refused. GlobalPlayStart gives the same -14, so a bad record
    // stops there and not later in the children.
    EffectPlayInfo bad{kPlayQueuedPulled | kPlayPull, -1, -1, 0, 0};
    EXPECT_EQ(chain->CopyPlayInfo(&copy, &bad), -14);
    EXPECT_EQ(chain->CopyPlayInfo(nullptr, &queued), -16);
    EXPECT_EQ(chain->GlobalPlayStart(&bad), -14);

    CAudioEffect* first = CreateEffect(kGainId, nullptr);
    // The failing effect stands in the middle, so there is a neighbour on both sides. Whichever
    // side starts first, it has to be stopped again when the start breaks off.
    auto* failing = static_cast<FailingStart*>(CreateEffect(kFailStartId, nullptr));
    CAudioEffect* third = CreateEffect(kGainId, nullptr);
    chain->Append(first);
    chain->Append(failing);
    chain->Append(third);
    EffectPlayInfo pull{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(chain->GlobalPlayStart(&pull), 0);
    // Properties 4 and 5 give the chain its input and output formats before the local start; no
    // pull has set them here.
    chain->SetProperty(4, kFmtShortStereo);
    chain->SetProperty(5, kFmtShortStereo);
    EXPECT_EQ(chain->LocalPlayStart(0), -8);
    EXPECT_EQ(failing->attempts, 1);
    EXPECT_FALSE(first->HasFlags(EFFECT_LOCAL_PLAYING));
    EXPECT_FALSE(third->HasFlags(EFFECT_LOCAL_PLAYING));
    EXPECT_FALSE(chain->HasFlags(EFFECT_LOCAL_PLAYING));
    // The failed local start leaves the global one to be ended separately.
    chain->GlobalPlayStop();
    chain->Release();
}

TEST_F(Chains, InsertPlacesAndRefuses) {
    CAudioEffChain* chain = NewChain();
    CAudioEffect* a = CreateEffect(kGainId, nullptr);
    CAudioEffect* b = CreateEffect(kDelayId, nullptr);
    chain->Append(a);
    chain->Append(b);
    // Before the first child.
    CAudioEffect* c = CreateEffect(kPlainId, nullptr);
    // The chain takes over the reference that CreateEffect returned, so the test does not release
    // inserted effects itself.
    ASSERT_EQ(chain->Insert(c, a, false), 0);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kPlainId, kGainId, kDelayId}));
    // After a reference, and a reference that is not a child.
    ASSERT_EQ(chain->Insert(CreateEffect(3, nullptr), a, true), 0);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kPlainId, kGainId, 3, kDelayId}));
    CAudioEffect* stranger = CreateEffect(kGainId, nullptr);
    // With a reference that is not a child, the flag alone decides: false puts the effect at the
    // front, true at the end.
    ASSERT_EQ(chain->Insert(CreateEffect(17, nullptr), stranger, false), 0);
    ASSERT_EQ(chain->Insert(CreateEffect(15, nullptr), stranger, true), 0);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{17, kPlainId, kGainId, 3, kDelayId, 15}));
    EXPECT_EQ(stranger->GetRefCount(), 1);  // the temporary reference was given back
    stranger->Release();
    // Inserting a child again moves it.
    c->AddReference();
    ASSERT_EQ(chain->Insert(c, b, true), 0);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{17, kGainId, 3, kDelayId, kPlainId, 15}));
    EXPECT_EQ(c->GetRefCount(), 1);
    EXPECT_EQ(chain->Insert(nullptr, nullptr, true), -2);
    EXPECT_TRUE(chain->TestModified(false));
    chain->Release();

    // A chain of two channel groups takes only multichannel effects.
    const EffectCreateInfo two{0, 0, 0, 0, 2};
    auto* grouped = static_cast<CAudioEffChain*>(CreateEffect(1, &two));
    ASSERT_EQ(grouped->GetChannelCount(), 2);
    // Earlier releases in this test have already raised the counter, so it starts again from zero
    // here.
    g_effectDeaths = 0;
    // A refused effect is released by Append itself: the counter goes to 1. The caller must not
    // touch the pointer after a failed Append.
    EXPECT_EQ(grouped->Append(CreateEffect(kGainId, nullptr)), -1);
    EXPECT_EQ(g_effectDeaths, 1);
    EXPECT_EQ(grouped->GetChildCount(), 0);
    CAudioEffect* multi = CreateEffect(kGroupedId, nullptr);
    EXPECT_EQ(grouped->Append(multi), 0);
    grouped->Release();
}

TEST_F(Chains, FindCreatesEffectsOfTheOrder) {
    CAudioEffChain* chain = NewChain();
    const int32_t order[] = {kGainId, kDelayId, kPlainId, 999};
    ASSERT_EQ(chain->SetEffectOrder(order, 4), 0);
    EXPECT_EQ(chain->FindFirst(kPlainId, kFindNoCreate), nullptr);
    EXPECT_EQ(chain->GetChildCount(), 0);
    EXPECT_EQ(chain->FindFirst(999, 0), nullptr);  // the factory cannot make it
    // The effects are asked for in the sequence plain, gain, delay, against the order list. Each
    // is created on demand and placed by its rank in the list, so the chain still ends up as gain,
    // delay, plain.
    CAudioEffect* p = chain->FindFirst(kPlainId, 0);
    ASSERT_NE(p, nullptr);
    CAudioEffect* g = chain->FindFirst(kGainId, 0);
    CAudioEffect* d = chain->FindFirst(kDelayId, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kGainId, kDelayId, kPlainId}));
    EXPECT_EQ(chain->FindFirst(kGainId, 0), g);  // found, not made again
    // The search has passed the only gain. It returns null and does not create a second one, as
    // the unchanged child count confirms.
    EXPECT_EQ(chain->FindNext(kGainId, 0), nullptr);
    EXPECT_EQ(chain->GetChildCount(), 3);
    EXPECT_EQ(chain->GetEffectOrderIndex(kDelayId), 1);
    int32_t copy[2] = {};
    // The return value is the full length of the order, 4, while just the 2 entries that fit are
    // written.
    EXPECT_EQ(chain->GetEffectOrder(copy, 2), 4);
    EXPECT_EQ(copy[1], kDelayId);
    // The call reports -16 but also drops the order in force, so the lookup after it finds
    // nothing.
    EXPECT_EQ(chain->SetEffectOrder(nullptr, 3), -16);
    EXPECT_EQ(chain->GetEffectOrderIndex(kDelayId), -1);

    // Depth-first through a sub-chain; id 4 lists direct children only.
    CAudioEffChain* sub = NewChain();
    CAudioEffect* inner = CreateEffect(kGainId, nullptr);
    sub->Append(inner);
    chain->Insert(sub, g, false);
    std::vector<CAudioEffect*> direct;
    // FindNext gets no position, so the chain remembers where the search stands; a new search has
    // to begin with FindFirst.
    for (CAudioEffect* e = chain->FindFirst(4, 0); e; e = chain->FindNext(4, 0)) direct.push_back(e);
    EXPECT_EQ(direct, (std::vector<CAudioEffect*>{sub, g, d, p}));
    std::vector<CAudioEffect*> gains;
    for (CAudioEffect* e = chain->FindFirst(kGainId, kFindNoCreate); e; e = chain->FindNext(kGainId, kFindNoCreate))
        gains.push_back(e);
    // The sub-chain was inserted before g, so its inner gain comes first.
    EXPECT_EQ(gains, (std::vector<CAudioEffect*>{inner, g}));
    // Filters: hidden effects with flag 8, inactive ones with flag 0x20.
    g->SetCapabilityFlags(kCapAutoInserted);
    inner->SwitchOn(false, false, false);
    EXPECT_EQ(chain->FindFirst(kGainId, kFindNoCreate | kFindVisibleOnly), inner);
    EXPECT_EQ(chain->FindFirst(kGainId, kFindActiveOnly), g);
    EXPECT_EQ(chain->FindFirst(kGainId, kFindActiveOnly | kFindVisibleOnly), nullptr);
    chain->Release();
}

TEST_F(Chains, ReplaceSwapAndRemove) {
    CAudioEffChain* chain = NewChain();
    CAudioEffect* a = CreateEffect(kGainId, nullptr);
    CAudioEffect* b = CreateEffect(kDelayId, nullptr);
    CAudioEffect* c = CreateEffect(kPlainId, nullptr);
    chain->Append(a);
    chain->Append(b);
    chain->Append(c);
    // Swapping an effect with itself moves it one place down.
    EXPECT_EQ(chain->SwapEffects(a, a), 0);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kDelayId, kGainId, kPlainId}));
    EXPECT_EQ(chain->SwapEffects(c, b), 0);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kPlainId, kGainId, kDelayId}));
    EXPECT_EQ(chain->SwapEffects(nullptr, b), -2);

    g_effectDeaths = 0;
    CAudioEffect* n = CreateEffect(3, nullptr);
    // The chain takes the new effect and releases the old one in its place, so a is no longer
    // valid from here on.
    EXPECT_EQ(chain->ReplaceEffect(a, n, true), n);
    EXPECT_EQ(g_effectDeaths, 1);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kPlainId, 3, kDelayId}));
    CAudioEffect* ghost = CreateEffect(kGainId, nullptr);  // not a child
    CAudioEffect* stray = CreateEffect(3, nullptr);
    // When the old effect is not found, the replacement stays with the caller. This differs from a
    // refused Append, so stray must be released by hand.
    EXPECT_EQ(chain->ReplaceEffect(ghost, stray, true), nullptr);
    stray->Release();
    // Inside a sub-chain.
    CAudioEffChain* sub = NewChain();
    CAudioEffect* inner = CreateEffect(kGainId, nullptr);
    sub->Append(inner);
    chain->Append(sub);
    // The search for the old effect goes into sub-chains, and the new one takes its place there,
    // not in the outer chain.
    CAudioEffect* r = chain->ReplaceEffectById(inner, 17, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sub->GetChildAt(0), r);
    EXPECT_EQ(chain->ReplaceAt(0, kGainId, true)->GetEffectId(0), kGainId);
    EXPECT_EQ(chain->ReplaceAt(9, kGainId, true), nullptr);
    EXPECT_EQ(chain->RemoveChild(b, true), 0);
    EXPECT_EQ(chain->RemoveChild(ghost, true), -7);
    ghost->Release();
    EXPECT_EQ(chain->RemoveChild(nullptr, true), -16);
    // Four direct children, with the sub-chain last, less the removed delay. Replacing does not
    // change the number, and the failed calls change nothing.
    EXPECT_EQ(chain->GetChildCount(), 3);

    auto* compound = new TestCompound();
    // The same call on a plain chain would swap the two; a compound keeps its order fixed.
    EXPECT_EQ(compound->SwapEffects(compound->GetChildAt(0), compound->GetChildAt(1)), -1);
    compound->Release();
    chain->Release();
}

TEST_F(Chains, RemoveByIdAndUnusedEffects) {
    CAudioEffChain* chain = NewChain();
    CAudioEffect* keep = CreateEffect(kGainId, nullptr);
    chain->Append(keep);
    chain->Append(CreateEffect(kDelayId, nullptr));
    CAudioEffChain* sub = NewChain();
    sub->Append(CreateEffect(kGainId, nullptr));
    sub->Append(CreateEffect(kPlainId, nullptr));
    chain->Append(sub);
    CAudioEffChain* emptied = NewChain();
    emptied->Append(CreateEffect(kDelayId, nullptr));
    chain->Append(emptied);
    CAudioEffect* processor = CreateEffect(kGainId, nullptr);
    chain->Append(new Shell(processor));
    // This is the list of ids to keep, not of those to remove.
    const int32_t ids[] = {kGainId};
    // The count covers direct children: 5 less 3 leaves 2. The plain effect taken out of the
    // surviving sub-chain is not counted. The shell goes although it wraps a gain, since its own
    // id is what is compared.
    EXPECT_EQ(chain->RemoveEffectsById(ids, 1), 3);  // the delay, the emptied sub-chain, the shell
    EXPECT_EQ(chain->GetChildCount(), 2);
    EXPECT_EQ(chain->GetChildAt(1), sub);
    EXPECT_EQ(Ids(sub), (std::vector<int32_t>{kGainId}));
    // The shell is gone, but the test still holds a reference to the effect it wrapped and has to
    // give it back.
    processor->Release();

    // Unused: off, freshly reset and unmodified.
    CAudioEffect* unused = CreateEffect(kPlainId, nullptr);
    unused->ResetToDefaults();
    unused->SwitchOn(false, false, false);
    // The mark is cleared last because resetting and switching off come before it and could set it
    // again.
    unused->TestModified(true);
    chain->Append(unused);
    // This one is reset as well but still switched on, so being reset does not make it unused.
    keep->ResetToDefaults();
    EXPECT_EQ(chain->RemoveUnusedEffects(), 2);
    EXPECT_FALSE(keep->TestWasReset(false));  // a child that stays loses its reset mark
    chain->Release();
}

TEST_F(Chains, SwitchingBypassAndDeepTests) {
    CAudioEffChain* chain = NewChain();
    // True asks about the children, false about the chain itself. With no children the deep
    // answers are false, while the chain itself counts as on.
    EXPECT_FALSE(chain->IsOn(true));
    EXPECT_FALSE(chain->IsBypassed(true));
    EXPECT_TRUE(chain->IsOn(false));
    CAudioEffect* a = CreateEffect(kGainId, nullptr);
    CAudioEffect* b = CreateEffect(kGainId, nullptr);
    chain->Append(a);
    chain->Append(b);
    EXPECT_TRUE(chain->SwitchOn(false, false, true));
    EXPECT_FALSE(chain->IsOn(true));
    // The qualified call skips the chain's override and reads the switch stored in the chain
    // object.
    EXPECT_TRUE(chain->CAudioEffect::IsOn(false));  // the chain itself stays on
    EXPECT_TRUE(chain->RestoreSwitch(true));
    EXPECT_TRUE(a->IsOn() && b->IsOn());
    EXPECT_TRUE(chain->SetBypass(true, false, false));
    EXPECT_TRUE(chain->IsBypassed(true));
    EXPECT_FALSE(chain->IsBypassed(false));
    // One child without bypass is enough to turn the deep answer to false: the chain counts as
    // bypassed through its children just when they all are.
    b->SetBypass(false, false, false);
    EXPECT_FALSE(chain->IsBypassed(true));
    a->TestModified(true);
    b->TestModified(true);
    chain->TestModified(true);
    b->SetParameterValue(0, 2.0f, false, true);
    // One modified child makes the deep test true. Passing true also clears the marks down the
    // chain, so the second query finds none.
    EXPECT_TRUE(chain->TestModified(true, true));
    EXPECT_FALSE(chain->TestModified(false, true));
    b->SetParameterValue(0, 5.0f, false, true);
    chain->ResetToDefaults();
    EXPECT_FLOAT_EQ(b->GetParameterValue(0), 1.0f);
    // Parameters of children through a filter.
    chain->SetParameterValue(0, 4.0f, false, true, kGainId, 1);
    EXPECT_FLOAT_EQ(b->GetParameterValue(0), 4.0f);
    EXPECT_FLOAT_EQ(chain->GetParameterValue(0, nullptr, kGainId, 1), 4.0f);
    EXPECT_FLOAT_EQ(chain->GetParameterValue(0, nullptr, kGainId, 7), 0.0f);
    EXPECT_EQ(chain->GetParameterCount(kGainId, 0), 2);
    EXPECT_STREQ(chain->GetParameterName(1, kGainId, 0), "Latency");
    chain->Release();
}

TEST_F(Chains, DuplicateAndSnapshots) {
    CAudioEffChain* chain = NewChain();
    CAudioEffect* a = CreateEffect(kGainId, nullptr);
    a->SetParameterValue(0, 6.0f, false, true);
    chain->Append(a);
    CAudioEffChain* sub = NewChain();
    sub->Append(CreateEffect(kDelayId, nullptr));
    chain->Append(sub);
    // Without flags no copy is made: the same chain comes back with one more reference, and the
    // Release after it returns the 1 that remains.
    EXPECT_EQ(chain->Duplicate(0), chain);
    EXPECT_EQ(chain->Release(), 1);
    // With flag 0x4 a separate chain is built. Its children are new objects with the same
    // parameters, and the nested chain is copied with its contents.
    auto* copy = static_cast<CAudioEffChain*>(chain->Duplicate(0x4));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, chain);
    ASSERT_EQ(copy->GetChildCount(), 2);
    EXPECT_NE(copy->GetChildAt(0), a);
    EXPECT_FLOAT_EQ(copy->GetChildAt(0)->GetParameterValue(0), 6.0f);
    ASSERT_NE(AsChain(copy->GetChildAt(1)), nullptr);
    EXPECT_EQ(Ids(AsChain(copy->GetChildAt(1))), (std::vector<int32_t>{kDelayId}));
    copy->Release();

    // A snapshot of a chain of plain effects applies to a fresh chain.
    CAudioEffChain* flat = NewChain();
    CAudioEffect* g = CreateEffect(kGainId, nullptr);
    g->SetParameterValue(0, 2.0f, false, true);
    flat->Append(g);
    flat->Append(CreateEffect(kPlainId, nullptr));
    flat->SetMode(kModeBypass, false);
    int32_t words = 0;
    const uint32_t* block = flat->GetSnapshot(0, &words);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<int32_t>(block[0]), words);
    EXPECT_EQ(block[1], 1u);
    EXPECT_EQ(block[3], 2u);
    // Five header words are followed by two runs whose lengths stand in words 3 and 4. With 2 in
    // word 3, the total is 7 plus word 4.
    EXPECT_EQ(static_cast<uint32_t>(words), block[3] + block[4] + 5);
    // The block is the chain's and is not freed here. A private copy lets the test change it and
    // does not depend on how long the chain keeps its own.
    std::vector<uint32_t> saved(block, block + words);
    CAudioEffChain* fresh = NewChain();
    ASSERT_EQ(fresh->SetSnapshot(saved.data()), 0);
    // The receiving chain was empty, so the snapshot has to create the children as well as set
    // their parameters.
    EXPECT_EQ(Ids(fresh), (std::vector<int32_t>{kGainId, kPlainId}));
    EXPECT_NEAR(fresh->GetChildAt(0)->GetParameterValue(0), 2.0f, 1e-5);
    EXPECT_EQ(fresh->GetMode(), kModeBypass);
    // Refused for another effect id, and for blocks that run past the end.
    auto* compound = new TestCompound();
    EXPECT_EQ(compound->SetSnapshot(saved.data()), -2);
    compound->Release();
    std::vector<uint32_t> cut(saved);
    // Just the stated total is lowered; the buffer keeps its full size. The refusal therefore
    // comes from checking the inner lengths against word 0.
    cut[0] = 12;
    CAudioEffChain* other = NewChain();
    EXPECT_EQ(other->SetSnapshot(cut.data()), -2);
    other->Release();
    fresh->Release();
    flat->Release();
    chain->Release();
}

TEST_F(Chains, CopySettingsRebuildsFromTheSource) {
    CAudioEffChain* target = NewChain();
    CAudioEffect* own = CreateEffect(kDelayId, nullptr);
    target->Append(CreateEffect(kGainId, nullptr));
    target->Append(own);
    CAudioEffChain* source = NewChain();
    CAudioEffect* g = CreateEffect(kGainId, nullptr);
    g->SetParameterValue(0, 7.0f, false, true);
    source->Append(g);
    source->Append(CreateEffect(kPlainId, nullptr));
    EXPECT_EQ(target->CopySettingsFrom(source, 0), 0);
    // The source's structure; this chain's delay, which the source lacks and after
    // which nothing of the source follows, goes to the front.
    EXPECT_EQ(Ids(target), (std::vector<int32_t>{kDelayId, kGainId, kPlainId}));
    EXPECT_FLOAT_EQ(target->GetChildAt(1)->GetParameterValue(0), 7.0f);
    // The delay is the same object as before, not a new one of the same id, and any reference
    // taken during the rebuild has been given back.
    EXPECT_EQ(target->GetChildAt(0), own);
    EXPECT_EQ(own->GetRefCount(), 1);
    EXPECT_EQ(target->CopySettingsFrom(nullptr, 0), -3);
    // Copying from itself succeeds. A rebuild that emptied the target first would destroy its own
    // source.
    EXPECT_EQ(target->CopySettingsFrom(target, 0), 0);
    source->Release();
    target->Release();
}

TEST_F(Chains, TempoPitchEffectsMultiplyTheRate) {
    CAudioEffChain* chain = NewChain();
    // A test gain under the ids 145 and 146 stands in for the tempo and pitch effects, with
    // parameter 0 as the rate factor.
    auto* faster = new GainEffect(145);
    auto* slower = new GainEffect(146);
    faster->SetParameterValue(0, 2.0f, false, true);
    slower->SetParameterValue(0, 0.5f, false, true);
    slower->SetParameterValue(1, 0.0f, false, true);
    chain->Append(faster);
    chain->Append(slower);
    // The record starts at 0 on purpose. The chain has to set its own starting value, because
    // multiplying into the 0 would leave 0 instead of 2 * 0.5 = 1.
    EffectRateRecord rate{0.0f, 0};
    int16_t block[4] = {};
    chain->Process(block, 8, &rate, nullptr);
    EXPECT_FLOAT_EQ(rate.rateFactor, 1.0f);
    faster->SwitchOn(false, false, false);  // only active ones count
    // With the factor 2 switched off, just 0.5 remains.
    chain->Process(block, 8, &rate, nullptr);
    EXPECT_FLOAT_EQ(rate.rateFactor, 0.5f);
    EXPECT_EQ(chain->Process(nullptr, 8, &rate, nullptr), -3);
    chain->Release();
}
