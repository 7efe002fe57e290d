// The bridge objects: links into the engine, requests, format handling, and a
// block whose channel pointers cannot be bound (or whose kernel is missing)
// passing through unchanged with a single report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DSP/DspBridgesFixture.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/effects/Vocoder.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Memory.h"

namespace {

// Tests on this fixture share one pattern: make a bridge by effect id, link an effect or hand it a
// block, then read back the engine's slots, state words and record words. Where a kernel matters,
// the test sets the global hooks itself before the first block, either to a recording fake or to
// an empty set.
class Bridges : public DspBridgesFixture {
protected:
    // Resumes one character after the last hit, so overlapping hits count too: "aa" is found twice
    // in "aaa". The report texts searched for here do not overlap themselves.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    // Holds the log text of the running test, which lets a test demand exactly one report, or
    // none.
    qortest::CrashLogCapture log;
};

// Outlives a single test, so a test that counts calls has to set it to 0 first.
int g_kernelCalls = 0;
void FakeDynamicsKernel(DSPA_Engine*, bool, bool, int32_t) { ++g_kernelCalls; }

// An effect with no parameters that answers whatever id it is given. It is not an instance of the
// real effect classes, so a bridge that fills its class slots for it must go by the reported id.
class PlainEffect : public CAudioEffect {
public:
    explicit PlainEffect(int32_t id) : CAudioEffect(0, 0), id_(id) {}
    int32_t GetEffectId(uint32_t = 0) override { return id_; }

private:
    int32_t id_;
};

// Takes ownership of the new bridge. The downcast is unchecked, so the caller must pair T with the
// id: 242 with the vocoder bridge, 240 or 241 with the convolution bridge. A wrong pair is
// undefined behaviour.
template <class T>
std::unique_ptr<T> Make(int32_t id) {
    return std::unique_ptr<T>(static_cast<T*>(CreateDspBridgeForEffect(id)));
}

}  // namespace

TEST_F(Bridges, EachEffectIdGetsItsBridgeAndEngineType) {
    // Pairs of effect id and engine type code. The mapping is not one to one: 236 and 237 both get
    // type 7.
    const std::pair<int32_t, int32_t> ids[] = {{203, 2}, {234, 5}, {235, 6}, {236, 7}, {237, 7},
                                               {240, 10}, {241, 11}, {242, 12}, {-3, 3}};
    // Taken before the first bridge, so the comparison at the end covers the nine made and deleted
    // in the loop as well as the refused id.
    const int64_t before = GetMemTypeTotal(kDspMemType);
    for (auto [id, type] : ids) {
        auto* b = static_cast<DSPA_BridgeBase*>(CreateDspBridgeForEffect(id));
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->GetEngine()->TypeCode(), type) << id;
        EXPECT_EQ(b->GetEngine()->ChannelCount(), 1);
        EXPECT_EQ(b->GetEngine()->MonoLayout(), 0);
        delete b;
    }
    // An id without a bridge gives null, which callers have to expect.
    EXPECT_EQ(CreateDspBridgeForEffect(192), nullptr);
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);
}

TEST_F(Bridges, LinkEffectFillsTheClassSlots) {
    PlainEffect voc(242), other(999);
    auto v = Make<DSPA_VocoderInterface>(242);
    v->LinkEffect(&voc);
    DSPA_Engine* e = v->GetEngine();
    EXPECT_EQ(e->Link()->effect, &voc);
    EXPECT_EQ(e->Effect(kSlotVocoderEffect), &voc);
    EXPECT_EQ(e->Effect(kSlotVocoderAsClass), &voc);
    // The vocoder also fills the FFT filter slot, so code that reads that slot finds the same
    // effect.
    EXPECT_EQ(e->Effect(kSlotFftFilterEffect), &voc);
    // Relinking to an effect of another id must clear the class slot; otherwise it would still
    // point at the former effect as a vocoder.
    v->LinkEffect(&other);
    EXPECT_EQ(e->Effect(kSlotVocoderAsClass), nullptr);
    // Null is ignored: the link keeps the effect set by the previous call.
    v->LinkEffect(nullptr);
    EXPECT_EQ(e->Link()->effect, &other);

    PlainEffect mb(234);
    auto m = Make<DSPA_MultibandInterface>(234);
    m->LinkEffect(&other);  // not a multiband dynamics: only the link
    EXPECT_EQ(m->GetEngine()->Effect(kSlotMultibandEffect), nullptr);
    m->LinkEffect(&mb);
    EXPECT_EQ(m->GetEngine()->Effect(kSlotMultibandEffect), &mb);
    EXPECT_EQ(m->GetEngine()->Effect(kSlotMultibandAsClass), &mb);

    PlainEffect dyn(236);
    auto d = Make<DSPA_DynamicsInterface>(236);
    d->LinkEffect(&dyn);
    EXPECT_EQ(d->GetEngine()->Effect(kSlotDynamicsEffect), &dyn);
    EXPECT_EQ(d->GetEngine()->Effect(kSlotGenericEffect), &dyn);

    PlainEffect room(240);
    auto c = Make<DSPA_ConvolutionInterface>(240);
    c->LinkEffect(&room);
    EXPECT_EQ(c->GetEngine()->Effect(kSlotConvolutionEffect), &room);
    EXPECT_EQ(c->GetEngine()->Effect(kSlotConvolutionAsClass), &room);
}

TEST_F(Bridges, RequestsSetTheClassWords) {
    // RequestReinit raises a different word depending on the bridge, and the processing side must
    // look at the matching one. The word is a flag, not a counter.
    auto v = Make<DSPA_VocoderInterface>(242);
    v->RequestReinit();
    EXPECT_EQ(v->GetEngine()->StateWord(kStSpectralReinit), 1);
    auto m = Make<DSPA_MultibandInterface>(234);
    // Cleared first, so that the 1 read below can come only from the request and not from the
    // initial value.
    m->GetEngine()->SetStateWord(kStMultibandReinit, 0);
    m->RequestReinit();
    m->ParameterReset();
    EXPECT_EQ(m->GetEngine()->StateWord(kStMultibandReinit), 1);
    EXPECT_EQ(m->GetEngine()->StateWord(kStParameterReset), 1);
    auto d = Make<DSPA_DynamicsInterface>(236);
    d->RequestReinit();
    EXPECT_EQ(d->GetEngine()->StateWord(kStDynamicsReinit), 1);
    // Same bridge class and engine type as 236, yet 237 has its own reinit word, so the class must
    // tell the two effects apart.
    auto a = Make<DSPA_DynamicsInterface>(237);
    a->RequestReinit();
    EXPECT_EQ(a->GetEngine()->StateWord(kStAdvDynamicsReinit), 1);
    auto en = Make<DSPA_EnhancerInterface>(235);
    en->RequestReinit();
    EXPECT_EQ(en->GetEngine()->StateWord(kStEnhancerReinit), 1);
    auto c = Make<DSPA_ConvolutionInterface>(241);
    // The convolution bridge keeps its flag in its own record instead of the state block. It is
    // zeroed here so that the request is what sets it.
    c->GetEngine()->Words(kSlotConvolution)[kConvReinit] = 0;
    c->RequestReinit();
    EXPECT_EQ(c->GetEngine()->Words(kSlotConvolution)[kConvReinit], 1);
}

TEST_F(Bridges, UnboundChannelPointersSkipTheKernelAndReportOnce) {
    GetDspKernelHooks().dynamicsProcess = FakeDynamicsKernel;
    g_kernelCalls = 0;
    PlainEffect dyn(236);
    auto d = Make<DSPA_DynamicsInterface>(236);
    std::vector<float> left(64, 0.25f);
    CAEChannelBuffers set;
    set.Init();
    // 64 floats of 4 bytes make the 256 bytes. The set refers to the vector's memory, so the
    // vector must outlive its use.
    ASSERT_TRUE(set.AddChannel(0, left.data(), 256));
    set.count = 2;  // the second channel has no buffer
    for (int i = 0; i < 3; ++i) {
        // The block carries no data pointer; its audio is reached through the channel set, so a
        // failed binding leaves the kernel nothing to work on.
        BridgeBlock b{nullptr, 256, &dyn, kBridgeFloat, 7, &set, true};
        EXPECT_EQ(d->Process(&b), 1);
    }
    EXPECT_EQ(g_kernelCalls, 0);
    // The counter rises with each skipped block, while the log line below appears once for the
    // three. A long run of bad blocks therefore stays countable without flooding the log.
    EXPECT_EQ(d->SkippedBlocks(), 3);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.25f; }));
    EXPECT_EQ(Count(log.Text(), "channel pointers not bound"), 1) << log.Text();

    // Bound: the kernel runs.
    std::vector<float> right(64, 0.5f);
    set.count = 1;
    ASSERT_TRUE(set.AddChannel(1, right.data(), 256));
    set.count = 2;
    BridgeBlock ok{nullptr, 256, &dyn, kBridgeFloat, 7, &set, true};
    // The same bridge that skipped three blocks now runs its kernel: a failed binding is judged
    // per block and does not switch the bridge off.
    EXPECT_EQ(d->Process(&ok), 1);
    EXPECT_EQ(g_kernelCalls, 1);
    set.Reset();
}

TEST_F(Bridges, MissingKernelPassesTheBlockThroughWithOneReport) {
    GetDspKernelHooks() = DSPA_KernelHooks{};
    PlainEffect voc(242);
    auto v = Make<DSPA_VocoderInterface>(242);
    std::vector<int16_t> data(200);
    // Runs from -9000 to 199 x 100 - 9000 = 10900, within 16 bits, so any change to a sample shows
    // in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i * 100 - 9000);
    const std::vector<int16_t> original = data;
    for (int i = 0; i < 4; ++i) {
        BridgeBlock b{data.data(), 400, &voc, kBridgeShort, 6, nullptr, true};
        // The answer is 1 even though nothing was processed, so callers cannot learn from it that
        // the kernel was missing.
        EXPECT_EQ(v->Process(&b), 1);
    }
    EXPECT_EQ(data, original);
    EXPECT_EQ(Count(log.Text(), "no spectral kernel"), 1) << log.Text();
    // The vocoder sets its block lengths and window type on the way.
    DSPA_Engine* e = v->GetEngine();
    EXPECT_EQ(e->Words(63)[10], 32768);
    EXPECT_EQ(e->Words(67)[0], 4096);
    EXPECT_EQ(e->StateWord(kStEditorIsVocoder), 0);  // not busy after the block
}

TEST_F(Bridges, MonoBlocksPassTheVocoderEnhancerAndValveUnchangedWithoutReport) {
    GetDspKernelHooks() = DSPA_KernelHooks{};
    PlainEffect voc(242), enh(235), valve(241);
    std::vector<float> data(100, 0.125f);
    const std::vector<float> original = data;
    for (int32_t id : {242, 235, 241}) {
        std::unique_ptr<DSPA_AECInterface> b(CreateDspBridgeForEffect(id));
        CAudioEffect* fx = id == 242 ? static_cast<CAudioEffect*>(&voc) : id == 235 ? &enh : &valve;
        BridgeBlock blk{data.data(), 400, fx, kBridgeFloat, 5, nullptr, true};
        EXPECT_EQ(b->Process(&blk), 1) << id;
    }
    EXPECT_EQ(data, original);
    // The hooks are empty here as well, yet nothing is logged: a mono block has to be let through
    // before a missing kernel is reported.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(Bridges, PrimingTableAndScratch) {
    int32_t d = 0, p = 0;
    // Arguments are the window type and the FFT length. For type 3 the second result is 2048 / 2 x
    // 4 = 4096, the amount per channel that the compound test below finds doubled for two
    // channels.
    EXPECT_TRUE(SpectralPriming(3, 2048, &d, &p));
    EXPECT_EQ(d, 2000);
    EXPECT_EQ(p, 4096);
    EXPECT_TRUE(SpectralPriming(6, 2048, &d, &p));
    EXPECT_EQ(p, 4092);
    EXPECT_TRUE(SpectralPriming(7, 2048, &d, &p));
    EXPECT_EQ(d, 3000);
    EXPECT_EQ(p, 16384);
    EXPECT_TRUE(SpectralPriming(8, 2048, &d, &p));
    EXPECT_EQ(p, 8192);
    // Type 5 has no priming entry. The results are then not to be used, so the return value must
    // be checked first.
    EXPECT_FALSE(SpectralPriming(5, 2048, &d, &p));

    const int64_t before = GetMemTypeTotal(kDspMemType);
    {
        // The inner scope destroys the bridge before the memory total is compared, which brings
        // its scratch into the check.
        auto c = Make<DSPA_ConvolutionInterface>(241);
        float* a = c->EnsureScratch(100);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(c->EnsureScratch(50), a);  // large enough: kept
        // Growing may move the scratch, so a pointer from an earlier call must not be used after a
        // larger request.
        EXPECT_NE(c->EnsureScratch(1000), nullptr);
        EXPECT_EQ(c->EnsureScratch(0), nullptr);
        c->EnsureScratch(10);
    }
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);
}

TEST_F(Bridges, TheFactoryMakesTheVocoderWithItsParameters) {
    EffectCreateInfo info{0, 0, 0, 0, 2};
    CAudioEffect* fx = CreateEffect(242, &info);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->GetName(), "Vocoder");
    EXPECT_EQ(fx->GetEffectId(), 242);
    EXPECT_FALSE(fx->IsOn());  // built switched off
    EXPECT_EQ(fx->GetParameterCount(), 25);
    float mn = 0, mx = 0, df = 0;
    ASSERT_TRUE(fx->GetParameterRange(1206, &mn, &mx, &df));
    EXPECT_EQ(df, 75.0f);
    EXPECT_STREQ(fx->GetParameterName(1214), "MixVocoder");
    const float* filter = reinterpret_cast<const float*>(fx->GetBufferData(10, 0));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter[2047], 1.0f);
    // Commands: 9 delivers the FFT length but answers -1; 1 the bridge and -2; 7 writes state word 27.
    int32_t n = 0;
    // The return value is no measure of success: the length is delivered although the answer is
    // -1, and the bridge below although it is -2.
    EXPECT_EQ(fx->Control(9, 0, &n), -1);
    EXPECT_EQ(n, 2048);
    DSPA_AECInterface* bridge = nullptr;
    EXPECT_EQ(fx->Control(1, 0, &bridge), -2);
    ASSERT_NE(bridge, nullptr);
    int32_t one = 1;
    EXPECT_EQ(fx->Control(7, 0, &one), 0);
    // Command 7 acts on the very bridge that command 1 handed out. That pointer is borrowed: the
    // test releases the effect and does not delete the bridge.
    EXPECT_EQ(static_cast<DSPA_BridgeBase*>(bridge)->GetEngine()->StateWord(27), 1);
    EXPECT_EQ(fx->Control(10, 0, &one), -1);
    EXPECT_EQ(fx->Control(2, 0, nullptr), -3);
    fx->Release();
}

TEST_F(Bridges, ConvolutionPartitionsAndKernelStartWords) {
    // Supplies the parameters that SetupPartitions reads and writes back. The arguments after the
    // name are minimum, maximum and starting value; 1023 starts at 8, so a larger value later must
    // come from the bridge.
    class Room : public CAudioEffect {
    public:
        Room() : CAudioEffect(0, 0) {
            AddParameter(1004, "convrt_quality", 1, 2, 2, 0);
            AddParameter(1007, "convrt_length", 5, 100, 100, 0);
            AddParameter(1020, "convrt_optqualityresamp", 1, 3, 2, 0);
            AddParameter(1022, "convrt_samplelen", 0, 33554428, 100000, 0);
            AddParameter(1023, "convrt_N", 1, 1048576, 8, 0);
        }
        int32_t GetEffectId(uint32_t = 0) override { return 240; }
    } room;
    GetEngineSettings().StudioBuffer = 16384;
    auto c = Make<DSPA_ConvolutionInterface>(240);
    c->LinkEffect(&room);
    c->SetupPartitions();
    DSPA_Engine* e = c->GetEngine();
    // Taken once and read after each later call, so these calls must write into the same record
    // and not replace it.
    int32_t* rec = e->Words(kSlotConvolution);
    EXPECT_EQ(rec[kConvWord5], 262144);  // 100000 -> 131072, doubled
    EXPECT_EQ(rec[5009], 128);
    EXPECT_EQ(rec[5008], 32);
    EXPECT_FLOAT_EQ(room.GetParameterValue(1023), 262144.0f);
    c->StartKernel(true);
    EXPECT_EQ(rec[4682], 2);
    EXPECT_EQ(rec[4129], 2);
    EXPECT_EQ(rec[4125], 32768);
    auto* io = e->Block<EffectIo>(kSlotChannelIo);
    // The words follow from the total length 262144: here 262144 + 65536 + 40000 = 367680, next
    // 131072 + 65536 = 196608, and in record word 2 half the length plus 2, 131074.
    EXPECT_EQ(io->words[1200], 262144 + 65536 + 40000);
    EXPECT_EQ(io->words[519], 262144 / 2 + 65536);
    EXPECT_EQ(rec[2], 262144 / 2 + 2);

    // A length above 16777214 is lowered to it.
    room.SetParameterValue(1022, 20000000.0f, false, false);
    // 20000000 is inside the parameter's own range, so the lowering is done by SetupPartitions.
    // 16777214 then rounds up to 16777216 and doubles to 33554432. The record keeps that length,
    // while parameter 1023 cannot hold it, so the record is the one to rely on.
    c->SetupPartitions();
    EXPECT_FLOAT_EQ(room.GetParameterValue(1022), 16777214.0f);
    EXPECT_EQ(rec[kConvWord5], 33554432);
    EXPECT_FLOAT_EQ(room.GetParameterValue(1023), 1048576.0f);  // clamped to its range
}

TEST_F(Bridges, EnhancerMirrorsItsEditorValues) {
    class Enh : public CAudioEffect {
    public:
        Enh() : CAudioEffect(0, 0) {
            for (int id : {12, 13, 14, 15, 16, 17}) AddParameter(id, "s", 0, 200, 100, 0);
            for (int id : {20, 21, 22}) AddParameter(id, "g", -6, 6, 0, 0);
        }
        int32_t GetEffectId(uint32_t = 0) override { return 235; }
    } fx;
    auto b = Make<DSPA_EnhancerInterface>(235);
    b->LinkEffect(&fx);
    fx.SetParameterValue(14, 150.0f, false, false);
    fx.SetParameterValue(22, -3.0f, false, false);
    // The answer tells whether the id belongs to the mirrored values: 1 for 14 and 22, 0 for the
    // unknown id 5.
    EXPECT_EQ(b->OnParameterChanged(14), 1);
    EXPECT_EQ(b->OnParameterChanged(22), 1);
    EXPECT_EQ(b->OnParameterChanged(5), 0);
    const auto* enh = b->GetEngine()->Block<EnhancerWork>(kSlotEnhancerBlock);
    float w136, w142;
    // The record stores the float's bits in its words, so they are copied out bytewise; a numeric
    // conversion would give another value.
    std::memcpy(&w136, &enh->words[136], 4);
    std::memcpy(&w142, &enh->words[142], 4);
    EXPECT_EQ(w136, 150.0f);
    EXPECT_EQ(w142, -3.0f);
}

TEST_F(Bridges, ValveToneRecordFollowsTheModelTable) {
    class Valve : public CAudioEffect {
    public:
        Valve() : CAudioEffect(0, 0) {
            AddParameter(1100, "valveamp_flagbypass", 0, 1, 0, 0);
            AddParameter(1101, "valveamp_low", 0, 100, 50, 0);
            AddParameter(1102, "valveamp_mid", 0, 100, 50, 0);
            AddParameter(1103, "valveamp_high", 0, 100, 50, 0);
            AddParameter(1106, "valveamp_amplifier", -1, 10, 0, 0);
            // The initialiser fills the rest of the 260 bytes with zeros. The array ends with the
            // constructor, yet the path is read later, so the effect must keep its own copy.
            char path[260] = "va_Closed 1x12.wav";
            AddByteBuffer(17, "convrt_iafilepath", 260, path, 0);
        }
        int32_t GetEffectId(uint32_t = 0) override { return 241; }
    } fx;
    auto b = Make<DSPA_ConvolutionInterface>(241);
    b->LinkEffect(&fx);
    // 7 is within the parameter's range of -1 to 10, so the clamp to model 4 happens in the
    // bridge's model lookup.
    fx.SetParameterValue(1106, 7.0f, false, false);  // clamped to the last model
    fx.SetParameterValue(1102, 75.0f, false, false);
    b->DesignToneFilters();
    const auto* tone = b->GetEngine()->Block<ValveToneRecord>(kSlotToneRecord);
    EXPECT_EQ(tone->model, 4);
    EXPECT_STREQ(GetValveAmpModel(4).name, "Solid State Jazz");
    EXPECT_FLOAT_EQ(tone->low, 0.0f);    // -10 + 20 x 50 %
    EXPECT_FLOAT_EQ(tone->mid, 2.5f);    // -20 + 30 x 75 %
    EXPECT_FLOAT_EQ(tone->high, 2.5f);   // -20 + 45 x 50 %
    EXPECT_STREQ(tone->cabinetPath, "va_Closed 1x12.wav");
    // Compares the present parameters with those of the last design. Directly after
    // DesignToneFilters they agree; moving one tone control is enough to make them differ.
    EXPECT_FALSE(b->ToneChanged());
    fx.SetParameterValue(1101, 60.0f, false, false);
    EXPECT_TRUE(b->ToneChanged());
    // Sets a new reference, so that the change reported next is due to the model alone: from 4 to
    // the first one.
    b->DesignToneFilters();
    fx.SetParameterValue(1106, -1.0f, false, false);  // clamped to the first model
    EXPECT_TRUE(b->ToneChanged());
    EXPECT_STREQ(GetValveAmpModel(-1).name, "British Stack");
}

namespace {
std::vector<std::pair<int32_t, int32_t>> g_spectralCalls;  // (mode, first call), with word 2 below
std::vector<int32_t> g_word2;
// Stands in for the spectral kernel. Word 2 is copied during the call because the bridge writes it
// anew for the next one; entries with the same index in both vectors belong to one call.
void FakeSpectral(DSPA_Engine* e, int32_t mode, int32_t, int32_t first, void* const*) {
    g_spectralCalls.push_back({mode, first});
    g_word2.push_back(e->Block<SpectralIo>(kSlotSpectralIo)->words[2]);
}
}  // namespace

TEST_F(Bridges, CompoundPrimesItsKernelAfterAReinitialisation) {
    GetDspKernelHooks().spectralKernel = FakeSpectral;
    g_spectralCalls.clear();
    g_word2.clear();
    PlainEffect fx(203);
    auto c = Make<DSPA_CompoundInterface>(203);
    std::vector<int16_t> data(512);
    BridgeBlock b{data.data(), 1024, &fx, kBridgeShort, 6, nullptr, true};  // 256 stereo frames
    c->RequestReinit();  // play start
    EXPECT_EQ(c->Process(&b), 1);
    // One block causes two calls: the priming call marked as first, then the call for the block
    // itself. The word 2 values are 4096 x 2 = 8192 and 256 x 2 = 512.
    ASSERT_EQ(g_spectralCalls.size(), 2u);
    EXPECT_EQ(g_spectralCalls[0], std::make_pair(3, 1));
    EXPECT_EQ(g_word2[0], (2048 / 2 * 4) * 2);  // window type 3 at FFT length 2048, two channels of the layout
    EXPECT_EQ(g_spectralCalls[1], std::make_pair(3, 0));
    EXPECT_EQ(g_word2[1], 256 * 2);
    // The request is used up by the block that served it. If the word stayed at 1, the second
    // block would prime again and make four calls in total instead of three.
    EXPECT_EQ(c->GetEngine()->StateWord(kStSpectralReinit), 0);
    EXPECT_EQ(c->GetEngine()->StateWord(kStKernelStarted), 1);
    EXPECT_EQ(c->GetEngine()->Words(63)[10], 32768);
    EXPECT_EQ(c->Process(&b), 1);  // no new priming
    EXPECT_EQ(g_spectralCalls.size(), 3u);
}

TEST_F(Bridges, ValveFilterChainsAndResponseBuffersAreMadeAndReleased) {
    class Valve : public CAudioEffect {
    public:
        Valve() : CAudioEffect(0, 0) { AddParameter(1019, "convrt_irpartlength", 1024, 1048576, 32768, 0); }
        int32_t GetEffectId(uint32_t = 0) override { return 241; }
    } fx;
    // Two baselines are used: this one without a bridge, and a second one inside the scope with
    // the bridge but no filter chains.
    const int64_t before = GetMemTypeTotal(kDspMemType);
    {
        auto b = Make<DSPA_ConvolutionInterface>(241);
        b->LinkEffect(&fx);
        const int64_t engine = GetMemTypeTotal(kDspMemType);
        ASSERT_TRUE(b->StartFilterPart());
        // Half the partition plus one value, 4 bytes each: (16384 + 1) x 4 = 65540.
        EXPECT_EQ(b->ResponseBytes(0), (32768 / 2 + 1) * 4);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(b->Stage(ch, 0).order, 1);
            EXPECT_FLOAT_EQ(b->Stage(ch, 0).coefficients.data[3], -0.6433475f);
            EXPECT_EQ(b->Stage(ch, 1).sections, 1);
            EXPECT_EQ(b->Stage(ch, 2).order, 8);
            // With order 8 the coefficients lie in two runs of 9: index 9 opens the second run
            // with 1 and index 17 ends it. Order 1 gives two runs of 2, so index 3 above is its
            // last value.
            EXPECT_FLOAT_EQ(b->Stage(ch, 2).coefficients.data[9], 1.0f);
            EXPECT_FLOAT_EQ(b->Stage(ch, 2).coefficients.data[17], 0.2268818f);
            EXPECT_EQ(b->Stage(ch, 3).sections, 3);
        }
        ASSERT_TRUE(b->StartFilterPart());  // made anew, the old ones returned
        // The third argument decides here: false keeps the chains, true in the later call returns
        // them.
        b->Release(false, true, false);      // a stop keeps them
        EXPECT_NE(b->Stage(1, 3).coefficients.data, nullptr);
        b->Release(false, true, true);
        EXPECT_EQ(b->Stage(1, 3).coefficients.data, nullptr);
        EXPECT_EQ(GetMemTypeTotal(kDspMemType), engine);
        b->StartFilterPart();  // the destructor returns them
    }
    EXPECT_EQ(GetMemTypeTotal(kDspMemType), before);
}
