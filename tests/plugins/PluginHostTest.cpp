// The plug-in host against the test plug-ins built beside the tests: opening and
// its failures, guarded calls, parameters, the host callback and time info, the
// MIDI queue and its delivery, effect-list processing, slot lists, presets and
// banks, record streams and the scanned plug-in list.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <iterator>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <new>
#include <sstream>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ObjectCopy.h"
#include "platform/os/files/Path.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginHosting.h"
#include "LeakCheckPause.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "plugins/PluginState.h"
#include "plugins/VSTPlugin.h"

// Heap allocations of the calling thread (the effect-list processing must make none).
thread_local int64_t t_heapAllocations = 0;
void* operator new(std::size_t n) {
    ++t_heapAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    ++t_heapAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++t_heapAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    ++t_heapAllocations;
    return std::malloc(n ? n : 1);
}
// The replaced pair hands malloc's blocks to free; GCC, inlining both into a caller,
// takes them for the library's operator new and warns of a mismatch that is none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

std::string TestPluginPath(const std::string& name) {
    return plat::os::ToWindowsPath(std::string(QOR_BINARY_DIR) + "/testvst/" + name + ".so");
}

bool LibraryLoaded(const std::string& name) {
    void* h = dlopen((std::string(QOR_BINARY_DIR) + "/testvst/" + name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Messages the host shows, collected.
std::vector<std::string> g_messages;
struct MessageCapture {
    MessageCapture() {
        g_messages.clear();
        g_pluginMessage = [](const std::string& t) { g_messages.push_back(t); };
    }
    ~MessageCapture() { g_pluginMessage = nullptr; }
};

template <class Kind = VSTFX>
std::unique_ptr<VSTPlugin> OpenPlugin(const std::string& name) {
    auto p = std::make_unique<Kind>();
    EXPECT_EQ(p->Open(TestPluginPath(name)), 0) << name;
    p->Reset();
    return p;
}

}  // namespace

TEST(PluginHost, OpenReportsEachFailureAndUnloadsTheLibrary) {
    const struct {
        const char* name;
        int32_t result;
    } cases[] = {{"gain", 0}, {"missing", -1}, {"noentry", -2}, {"badmagic", -3}, {"entrycrash", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A library that faults inside its entry leaves what it had allocated.
            [[maybe_unused]] qortest::LeakCheckPause pause;
            VSTPlugin p;
            EXPECT_EQ(p.Open(TestPluginPath(c.name)), c.result);
            EXPECT_EQ(p.loaded, c.result == 0);
            EXPECT_EQ(p.effect != nullptr, c.result == 0);
            if (c.result == 0) {
                EXPECT_STREQ(p.GetName(), "gain");
                EXPECT_STREQ(p.vendor, "Qor Tests");
            }
        }
        EXPECT_FALSE(LibraryLoaded(c.name));
    }
}

TEST(PluginHost, AFaultInsideThePluginGivesNothingAndTheHostGoesOn) {
    auto p = OpenPlugin("paramfault");
    char text[64] = "unchanged";
    p->GetParamName(0, text);
    EXPECT_STREQ(text, "");
    p->GetParamName(0, text);  // the guard holds for a second fault too
    EXPECT_STREQ(text, "");
    EXPECT_EQ(p->GetParameter(0), static_cast<int32_t>(0.5f * 65535.0));
}

TEST(PluginHost, ParametersScaleTo16BitsAndRefuseIndexesPastTheCount) {
    auto p = OpenPlugin("gain");
    ASSERT_EQ(p->GetNumParams(), 1);
    EXPECT_TRUE(p->SetParameterValue(0, 1.0f));
    EXPECT_EQ(p->GetParameter(0), 65535);
    EXPECT_EQ(p->GetParameter(1), -1);
    EXPECT_FALSE(p->SetParameterValue(1, 0.5f));
    char text[160];
    p->GetParamDisplay(0, text);
    EXPECT_STREQ(text, "1.000000 x (A)");
    p->GetParamDisplay(1, text);
    EXPECT_STREQ(text, "Out of Range");
    p->GetParamName(0, text);
    EXPECT_STREQ(text, "Gain");
    VSTPlugin closed;
    EXPECT_FALSE(closed.FormatParameter(0, text));
    EXPECT_STREQ(text, "Not loaded");
}

TEST(PluginHost, HostCallbackAnswersAndTimeInfo) {
    EXPECT_EQ(AudioMasterCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0), 2200);
    EXPECT_EQ(AudioMasterCallback(nullptr, vst::audioMasterCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0), 1);
    EXPECT_EQ(AudioMasterCallback(nullptr, vst::audioMasterCanDo, 0, 0, const_cast<char*>("SendVstEvents"), 0), 0);
    char vendor[64] = {};
    AudioMasterCallback(nullptr, vst::audioMasterGetVendorString, 0, 0, vendor, 0);
    EXPECT_STREQ(vendor, "Brenk");
    EXPECT_EQ(AudioMasterCallback(nullptr, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0), 44100);

    // A block at 88200 (2 s at 120 BPM: 4 quarters), then the next block in sequence.
    SetTimeInfoBlock(88200, 256, -1);
    SetTimeInfoBlock(88200 + 256, 256, -1);
    auto* t = reinterpret_cast<vst::TimeInfo*>(
        AudioMasterCallback(nullptr, vst::audioMasterGetTime, 0, vst::kTimePpqValid, nullptr, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, vst::kTimePpqValid);
    EXPECT_DOUBLE_EQ(t->samplePos, 88456.0);
    EXPECT_DOUBLE_EQ(t->ppqPos, 120.0 * 88456.0 / 60.0 / 44100.0);
    EXPECT_EQ(t->tempo, 0.0);
    EXPECT_EQ(t->nanoSeconds, 0.0);
    EXPECT_EQ(t->timeSigNumerator, 0);
    // A jump reports the transport change; bars start at whole measures of 4/4.
    SetTimeInfoBlock(100000, 256, -1);
    SetTimeInfoBlock(-1, -1, 100);
    t = reinterpret_cast<vst::TimeInfo*>(AudioMasterCallback(
        nullptr, vst::audioMasterGetTime, 0, vst::kTimePpqValid | vst::kTimeBarsValid | vst::kTimeTempoValid, nullptr, 0));
    EXPECT_EQ(t->flags, vst::kTimePpqValid | vst::kTimeBarsValid | vst::kTimeTempoValid | vst::kTimeTransportChanged);
    EXPECT_DOUBLE_EQ(t->samplePos, 100100.0);
    EXPECT_DOUBLE_EQ(t->barStartPos, 4.0 * std::floor(t->ppqPos / 4.0));
    EXPECT_DOUBLE_EQ(t->tempo, 120.0);
}

TEST(PluginHost, IdleMessagesOfKinds3And14SendIdleToTheirPlugin) {
    auto p = OpenPlugin("gain");
    auto* log = static_cast<int32_t*>(dlsym(p->module, "QorOpcodeLog"));
    auto* count = static_cast<int32_t*>(dlsym(p->module, "QorOpcodeCount"));
    ASSERT_TRUE(log && count);
    for (int32_t kind : {3, 14, 5}) {
        *count = 0;
        HandlePluginIdleMessage(p->effect, kind);
        EXPECT_EQ(*count, kind == 5 ? 0 : 1) << kind;
        if (*count == 1) EXPECT_EQ(log[0], vst::effIdle);
    }
}

// The host switches a plug-in on before it processes, off before a new rate or block
// size and on again after it, and never twice the same way: the plug-in counts every
// call against that order.
TEST(PluginHost, PluginsAreSwitchedOnBeforeTheyRunAndOffForANewFormat) {
    auto p = OpenPlugin("gain");
    auto* faults = static_cast<int32_t*>(dlsym(p->module, "QorOrderFaults"));
    ASSERT_NE(faults, nullptr);
    *faults = 0;
    PluginSlotList* list = nullptr;
    ASSERT_EQ(InsertPluginSlot(&list, p.get(), -1), 1);
    std::vector<float> buf(2 * 512, 0.25f);
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"suspend a fresh plug-in", [&] { p->Suspend(0, 0); }},
        {"suspend again", [&] { p->Suspend(0, 0); }},
        {"run while suspended", [&] { ProcessPluginSlots(list, buf.data(), 256, kSlotsNoMidi, nullptr); }},
        {"new block size while running", [&] { p->SetBlockSize(128, 1); }},
        {"new rate while running", [&] { p->SetSampleRate(48000); }},
        {"new format", [&] { ResumePluginSlots(list, 512, 96000); }},
        {"new format again", [&] { p->SetFormat(256, 44100); }},
        {"reset while running", [&] { p->Reset(); }},
        {"run", [&] { ProcessPluginSlots(list, buf.data(), 256, kSlotsNoMidi, nullptr); }},
        {"suspend the list twice", [&] { SuspendPluginSlots(list, 0, 0); SuspendPluginSlots(list, 0, 0); }},
        {"new rate while suspended", [&] { p->SetSampleRate(44100 + 1); }},
        {"run again", [&] { ProcessPluginSlots(list, buf.data(), 256, kSlotsNoMidi, nullptr); }},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(*faults, 0) << s.step;
        *faults = 0;
    }
    EXPECT_TRUE(p->flags & kPlugResumed);
    // The gain of 0.5 ran on every block.
    EXPECT_FLOAT_EQ(buf[0], 0.25f * 0.5f * 0.5f * 0.5f);
    RemovePluginSlots(&list, 0, 1 | 4 | 8);  // taken out, not released: the test owns it
}

// A parameter change the plug-in reports from a thread of its own waits for the window
// thread, which alone writes the lanes; on the window thread it is taken at once.
TEST(PluginHost, ParameterReportsOffTheWindowThreadWaitForIt) {
    auto p = OpenPlugin("gain");
    HandlePluginIdleMessage(nullptr, kPluginAutomationKind);
    ASSERT_EQ(PendingParameterReports(), 0);
    std::thread([&] {
        for (int i = 0; i < 3; ++i) AudioMasterCallback(p->effect, vst::audioMasterAutomate, 0, 0, nullptr, 0.25f * i);
    }).join();
    EXPECT_EQ(PendingParameterReports(), 3);
    HandlePluginIdleMessage(p->effect, kPluginAutomationKind);
    EXPECT_EQ(PendingParameterReports(), 0);
    AudioMasterCallback(p->effect, vst::audioMasterAutomate, 0, 0, nullptr, 0.5f);
    EXPECT_EQ(PendingParameterReports(), 0);
}

TEST(PluginHost, BlockSizeFollowsTheBufferOption) {
    PluginHostSettings& s = GetPluginHostSettings();
    const PluginHostSettings saved = s;
    const struct {
        int32_t block, max, asio, expected;
    } cases[] = {{4096, -1, 0, 1024}, {4096, -1, 256, 256}, {512, -1, 0, 512}, {4096, 0, 0, 4096}, {4096, 300, 0, 300}};
    for (const auto& c : cases) {
        s.renderBlock = c.block;
        s.maxBufferSize = c.max;
        s.asioBufferSize = c.asio;
        EXPECT_EQ(GetVstBlockSize(), c.expected) << c.block << " " << c.max << " " << c.asio;
    }
    s = saved;
}

TEST(PluginHost, MidiQueueKeepsTimeOrderFiltersAndDelivers) {
    auto p = OpenPlugin("logger");
    auto* logged = static_cast<int32_t(*)[4]>(dlsym(p->module, "QorLoggedEvents"));
    auto* count = static_cast<int32_t*>(dlsym(p->module, "QorLoggedCount"));
    ASSERT_TRUE(logged && count);
    auto deliver = [&](int32_t block, int32_t len, int32_t off) {
        *count = 0;
        p->DeliverMidiEvents(reinterpret_cast<vst::Events*>(&p->queue->mq_List), block, len, off);
        std::vector<std::vector<int32_t>> out;
        for (int32_t i = 0; i < *count; ++i) out.push_back({logged[i][0], logged[i][1], logged[i][2], logged[i][3]});
        return out;
    };
    using Events = std::vector<std::vector<int32_t>>;

    // Equal deltas keep their order; later deltas sort behind.
    ClearMidiQueue(p.get(), 0);
    QueueInstrumentMidiEvent(p.get(), {0x90, 60, 100}, 10, 0);
    QueueInstrumentMidiEvent(p.get(), {0x90, 62, 100}, 5, 0);
    QueueInstrumentMidiEvent(p.get(), {0x90, 64, 100}, 10, 0);
    QueueInstrumentMidiEvent(p.get(), {0xF8, 0, 0}, 1, 0);  // system messages stay out
    EXPECT_EQ(deliver(256, 256, 0), (Events{{0x90, 62, 100, 5}, {0x90, 60, 100, 10}, {0x90, 64, 100, 10}}));

    // Key limit -60 drops 60 and passes 59; program changes pass; channel mask; transpose out of range.
    ClearMidiQueue(p.get(), 0);
    p->filter.rf_KeyLimit = -60;
    QueueInstrumentMidiEvent(p.get(), {0x90, 60, 1}, 0, 0);
    QueueInstrumentMidiEvent(p.get(), {0x90, 59, 1}, 0, 0);
    QueueInstrumentMidiEvent(p.get(), {0xC0, 100, 0}, 0, 0);
    p->filter.rf_KeyLimit = 0;
    p->filter.rf_ChannelMask = 0x0001;
    QueueInstrumentMidiEvent(p.get(), {0x91, 50, 1}, 0, 0);
    p->filter.rf_ChannelMask = 0xFFFF;
    p->filter.rf_Transpose = 12;
    QueueInstrumentMidiEvent(p.get(), {0x90, 120, 1}, 0, 0);
    QueueInstrumentMidiEvent(p.get(), {0x80, 100, 0}, 0, 0);
    p->filter.rf_Transpose = 0;
    p->filter.rf_OutputChannel = 3;
    QueueInstrumentMidiEvent(p.get(), {0x90, 40, 1}, 0, 0);
    p->filter.rf_OutputChannel = 255;
    EXPECT_EQ(deliver(256, 256, 0),
              (Events{{0x90, 59, 1, 0}, {0xC0, 100, 0, 0}, {0x80, 112, 0, 0}, {0x93, 40, 1, 0}}));

    // A sub-block passes only its events, rebased.
    ClearMidiQueue(p.get(), 0);
    for (int32_t d : {100, 256, 300, 511, 512}) QueueInstrumentMidiEvent(p.get(), {0x90, 60, 1}, d, 0);
    EXPECT_EQ(deliver(1024, 256, 256), (Events{{0x90, 60, 1, 0}, {0x90, 60, 1, 44}, {0x90, 60, 1, 255}}));

    // The 4097th event is dropped.
    ClearMidiQueue(p.get(), 0);
    for (int i = 0; i < 4097; ++i) QueueInstrumentMidiEvent(p.get(), {0x90, static_cast<uint8_t>(i % 128), 1}, i, 0);
    EXPECT_EQ(p->queue->mq_List.numEvents, 4096);

    // All notes off by key: 2048 note-offs at delta 0 first, then at most 2048 queued events.
    p->flags |= kPlugNotesOffByKey;
    const Events all = deliver(8192, 8192, 0);
    ASSERT_EQ(all.size(), 4096u);
    EXPECT_EQ(all[0], (std::vector<int32_t>{0x80, 0, 0, 0}));
    EXPECT_EQ(all[2047], (std::vector<int32_t>{0x8F, 127, 0, 0}));
    EXPECT_EQ(all[2048], (std::vector<int32_t>{0x90, 0, 1, 0}));
    EXPECT_FALSE(p->flags & (kPlugNotesOffByKey | kPlugNotesOff));
    // Controller 123 on every channel.
    ClearMidiQueue(p.get(), 0);
    p->RequestAllNotesOff();
    const Events off = deliver(256, 256, 0);
    ASSERT_EQ(off.size(), 16u);
    EXPECT_EQ(off[15], (std::vector<int32_t>{0xBF, 123, 0, 0}));
}

TEST(PluginHost, EffectListRunsGainDelayAndBypassOverBlocks) {
    const int32_t frames = 4096;
    std::vector<float> in(2 * frames);
    for (int32_t i = 0; i < frames; ++i) {
        in[2 * i] = std::sin(i * 0.01f) * 0.8f;
        in[2 * i + 1] = std::cos(i * 0.013f) * 0.6f;
    }
    PluginSlotList* list = nullptr;
    VSTPlugin* gain = OpenPlugin("gain").release();
    gain->SetParameterValue(0, 0.25f);
    ASSERT_EQ(InsertPluginSlot(&list, gain, -1), 1);
    // Gain alone: every value scaled exactly.
    std::vector<float> buf = in;
    ProcessPluginSlots(list, buf.data(), frames, 0, nullptr);
    for (int32_t i = 0; i < 2 * frames; ++i) ASSERT_EQ(buf[i], in[i] * 0.25f) << i;

    // Gain then a one-in, one-out delay of 1000: (L+R)/2 delayed, on both channels,
    // silenced for 1000 samples after the resume, over 256-frame blocks.
    VSTPlugin* delay = OpenPlugin("delay").release();
    ASSERT_EQ(InsertPluginSlot(&list, delay, -1), 2);
    ResumePluginSlots(list, 256, 44100);
    EXPECT_EQ(GetPluginSlotLatency(list, 0, 0), 1000);
    buf = in;
    for (int32_t b = 0; b < frames; b += 256) ProcessPluginSlots(list, buf.data() + 2 * b, 256, 0, nullptr);
    for (int32_t i = 0; i < frames; ++i) {
        const float expect = i < 1000 ? 0.0f : (in[2 * (i - 1000)] * 0.25f + in[2 * (i - 1000) + 1] * 0.25f) * 0.5f;
        ASSERT_EQ(buf[2 * i], expect) << i;
        ASSERT_EQ(buf[2 * i + 1], expect) << i;
    }
    EXPECT_EQ(GetPluginSlotLatency(list, kSlotsLatencyOnly, 0), 1000);

    // Once the scratch buffers have their size, a block allocates nothing, MIDI included.
    ClearMidiQueue(delay, 0);
    QueueInstrumentMidiEvent(delay, {0x90, 60, 1}, 10, 0);
    const int64_t before = t_heapAllocations;
    ProcessPluginSlots(list, buf.data(), 256, 0, nullptr);
    EXPECT_EQ(t_heapAllocations, before);

    // All bypassed: the buffer stays as it was and resumed plug-ins are suspended.
    gain->flags |= kPlugBypassed;
    delay->flags |= kPlugBypassed;
    buf = in;
    ProcessPluginSlots(list, buf.data(), frames, 0, nullptr);
    EXPECT_EQ(buf, in);
    EXPECT_FALSE(gain->flags & kPlugResumed);
    EXPECT_EQ(GetPluginSlotLatency(list, 0, 0), 0);

    // 16-bit stereo frames round and clip.
    gain->flags &= ~kPlugBypassed;
    gain->SetParameterValue(0, 1.0f);
    std::vector<int16_t> pcm = {32767, -32768, 1000, -1000};
    ProcessPluginSlots(list, pcm.data(), 2, kSlots16Bit, nullptr);
    EXPECT_EQ(pcm, (std::vector<int16_t>{32767, -32767, 1000, -1000}));
    RemovePluginSlots(&list, 0, 14);
    EXPECT_EQ(list, nullptr);
}

TEST(PluginHost, SlotListsGrowAndKeepThePreFaderGroupInFront) {
    PluginSlotList* list = nullptr;
    std::vector<VSTPlugin*> made;
    for (int i = 0; i < 16; ++i) {
        made.push_back(new VSTFX);
        ASSERT_EQ(InsertPluginSlot(&list, made.back(), -1), i + 1);
    }
    auto* extra = new VSTFX;
    EXPECT_EQ(InsertPluginSlot(&list, extra, -1), 17);
    EXPECT_EQ(list->psl_Count, 20);
    RemovePluginSlots(&list, 0, 14);

    // [post A, empty, ...] + pre = [pre, post A]; [pre P, post A, empty] + pre = [P, pre, A].
    auto* a = new VSTFX;
    auto* pre = new VSTFX;
    InsertPluginSlot(&list, a, -1);
    EXPECT_EQ(InsertPluginSlot(&list, pre, -2), 1);
    EXPECT_EQ(GetPluginSlot(list, 0), pre);
    EXPECT_EQ(GetPluginSlot(list, 1), a);
    auto* pre2 = new VSTFX;
    EXPECT_EQ(InsertPluginSlot(&list, pre2, -2), 2);
    EXPECT_EQ(GetPluginSlot(list, 1), pre2);
    EXPECT_EQ(GetPluginSlot(list, 2), a);
    EXPECT_EQ(CountPluginSlots(list, 0x10000), 2);
    EXPECT_EQ(CountPluginSlots(list, 0x20000), 1);
    // Taking one out with flag 65 returns it unreleased.
    VSTPlugin* taken = RemovePluginSlots(&list, 2, 65);
    EXPECT_EQ(taken, a);
    delete taken;
    RemovePluginSlots(&list, 0, 14);
}

TEST(PluginHost, PresetsBanksAndRecordStreamsRoundTripAndRefuseBadCounts) {
    MessageCapture messages;
    qortest::ScratchDir dir;
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    auto delay = OpenPlugin("delay");
    delay->SetParameterValue(0, 0.1f);
    // A chunk plug-in's preset holds the parameter block only (56 + 4 bytes).
    ASSERT_TRUE(delay->SaveState(0, folder + "d.fxp"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFileWin(folder + "d.fxp", &bytes));
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes.substr(0, 12), std::string("CcnK\0\0\0\0FxCk", 12));
    delay->SetParameterValue(0, 0.7f);
    ASSERT_TRUE(delay->LoadState(0, folder + "d.fxp"));
    EXPECT_FLOAT_EQ(delay->GetParameterValue(0), 0.1f);
    // Its bank is the chunk.
    ASSERT_TRUE(delay->SaveState(kStateBank, folder + "d.fxb"));
    ASSERT_TRUE(ReadWholeFileWin(folder + "d.fxb", &bytes));
    EXPECT_EQ(bytes.substr(8, 4), "FBCh");
    EXPECT_EQ(bytes.size(), 156u + 4u + 4u);

    // A gain bank of one program; a bank with 0 programs loads nothing.
    auto gain = OpenPlugin("gain");
    gain->SetParameterValue(0, 0.75f);
    ASSERT_TRUE(gain->SaveState(kStateBank, folder + "g.fxb"));
    gain->SetParameterValue(0, 0.2f);
    ASSERT_TRUE(gain->LoadState(kStateBank, folder + "g.fxb"));
    EXPECT_FLOAT_EQ(gain->GetParameterValue(0), 0.75f);
    ASSERT_TRUE(ReadWholeFileWin(folder + "g.fxb", &bytes));
    std::string none = bytes.substr(0, 156);
    none[24] = none[25] = none[26] = none[27] = 0;
    ASSERT_TRUE(plat::os::WriteFileReplacingWin(folder + "none.fxb", none, false));
    gain->SetParameterValue(0, 0.3f);
    ASSERT_TRUE(gain->LoadState(kStateBank, folder + "none.fxb"));
    EXPECT_FLOAT_EQ(gain->GetParameterValue(0), 0.3f);

    // Counts that pass the file: refused, named, the plug-in unchanged.
    std::string bad = bytes;
    bad[27] = 9;  // 9 programs in a file of one
    ASSERT_TRUE(plat::os::WriteFileReplacingWin(folder + "bad.fxb", bad, false));
    EXPECT_FALSE(gain->LoadState(kStateBank, folder + "bad.fxb"));
    std::string badPreset = bytes.substr(156);
    badPreset[27] = 50;  // 50 parameters in a block of one
    ASSERT_TRUE(plat::os::WriteFileReplacingWin(folder + "bad.fxp", badPreset, false));
    EXPECT_FALSE(gain->LoadState(0, folder + "bad.fxp"));
    EXPECT_FLOAT_EQ(gain->GetParameterValue(0), 0.3f);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_NE(g_messages[0].find("bad.fxb"), std::string::npos) << g_messages[0];
    EXPECT_NE(g_messages[1].find("bad.fxp"), std::string::npos) << g_messages[1];

    // A record stream: record, program block, little-endian chunk size and chunk.
    delay->flags |= kPlugBypassed;
    const std::string stream = PluginRecordStream(delay.get());
    ASSERT_EQ(stream.size(), 516u + 60u + 4u + 4u);
    EXPECT_STREQ(stream.c_str(), "delay.so");
    EXPECT_EQ(static_cast<uint8_t>(stream[320]), kPlugBypassed);
    EXPECT_EQ(stream.substr(576, 4), std::string("\4\0\0\0", 4));
}

TEST(PluginHost, ScanTestsNewLibrariesOnceAndKeepsCrashersOut) {
    MessageCapture messages;
    qortest::ScratchDir dir;
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst/suite/deeper' && cp '" + bin + "gain.so' '" + bin + "sine.so' '" + bin +
                   "entrycrash.so' '" + bin + "noentry.so' '" + dir.Path() + "/vst/' && cp '" + bin + "delay.so' '" + dir.Path() +
                   "/vst/suite/' && cp '" + bin + "logger.so' '" + dir.Path() + "/vst/suite/deeper/'");
    PluginFolders& f = GetPluginFolders();
    const PluginFolders saved = f;
    f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
    f.programFolder = plat::os::ToWindowsPath(dir.Path()) + "program\\";
    f.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
    f.extraFolders.clear();
    f.useStandardFolders = false;
    FreePluginList();
    EXPECT_EQ(ScanVstPlugins(), 4);
    EXPECT_EQ(CountVstPlugins(0, 1), 1);
    EXPECT_EQ(CountVstEffects(1 | 4), 3);
    std::string cache;
    ASSERT_TRUE(ReadWholeFileWin(f.cacheFile, &cache));
    EXPECT_EQ(cache.rfind("IniVersion=7150\r\nDirectoryRecursionDepth=2\r\n", 0), 0u) << cache;
    for (const char* failed : {"entrycrash.so\",4\r\n", "noentry.so\",4\r\n"})
        EXPECT_NE(cache.find(failed), std::string::npos) << cache;
    EXPECT_NE(cache.find("delay.so\",0,\"delay\",\"suite\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("logger.so\",0,\"logger\",\"suite\""), std::string::npos) << cache;
    // Effects sort by label, then by name: gain, then the suite's.
    char name[64];
    ASSERT_NE(GetEffectEntry(0, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "gain");

    // A second start tests none of them again; a depth of 0 sees the top folder only.
    FreePluginList();
    EXPECT_EQ(ScanVstPlugins(), 0);
    EXPECT_EQ(GetVstPluginCount(), 4);
    FreePluginList();
    qortest::Shell("rm -f '" + dir.Path() + "/VstPlugins.ini'");
    plat::os::WriteFileReplacingWin(f.cacheFile, "IniVersion=7150\nDirectoryRecursionDepth=0\n", true);
    EXPECT_EQ(ScanVstPlugins(), 2);
    // Without a cache file the next scan in the same run goes back to the default depth.
    FreePluginList();
    qortest::Shell("rm -f '" + dir.Path() + "/VstPlugins.ini'");
    EXPECT_EQ(ScanVstPlugins(), 4);
    FreePluginList();
    f = saved;
}

// A folder that links to itself, a second name of a folder and of a library, a FIFO
// and a library that never answers: the scan lists each library once, skips the FIFO
// without waiting, gives the silent library a few seconds and names both.
TEST(PluginHost, ScanFollowsNoLinkTwiceAndSkipsWhatDoesNotAnswer) {
    MessageCapture messages;
    qortest::ScratchDir dir;
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    const std::string vst = dir.Path() + "/vst";
    qortest::Shell("mkdir -p '" + vst + "/sub' && cp '" + bin + "gain.so' '" + bin + "hang.so' '" + vst + "/' && cp '" + bin +
                   "delay.so' '" + vst + "/sub/' && ln -s . '" + vst + "/loop' && ln -s sub '" + vst + "/twin' && ln -s gain.so '" +
                   vst + "/again.so' && mkfifo '" + vst + "/fifo.so'");
    PluginFolders& f = GetPluginFolders();
    const PluginFolders saved = f;
    f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
    f.programFolder = plat::os::ToWindowsPath(dir.Path()) + "program\\";
    f.userFolder = plat::os::ToWindowsPath(vst);
    f.extraFolders = {plat::os::ToWindowsPath(vst + "/loop/twin")};
    f.useStandardFolders = false;
    FreePluginList();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ScanVstPlugins(), 2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetVstPluginCount(), 2);
    std::string cache;
    ASSERT_TRUE(ReadWholeFileWin(f.cacheFile, &cache));
    std::vector<std::string> listed;  // the quoted path of every entry line
    std::istringstream lines(cache);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == '"') listed.push_back(line.substr(1, line.find('"', 1) - 1));
    ASSERT_EQ(listed.size(), 3u) << cache;  // gain, delay and the failed silent one
    for (const char* name : {"gain.so", "delay.so", "hang.so"})
        EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                                [&](const std::string& l) { return l.size() >= std::strlen(name) &&
                                                                   l.compare(l.size() - std::strlen(name), std::string::npos, name) == 0; }),
                  1) << name << "\n" << cache;
    EXPECT_NE(cache.find("hang.so\",4\r\n"), std::string::npos) << cache;
    EXPECT_NE(said.find(vst + "/hang.so gave no answer within 5 seconds; the scan skips it"), std::string::npos) << said;
    EXPECT_NE(said.find("skips " + vst + "/fifo.so: it is not a regular file"), std::string::npos) << said;
    FreePluginList();
    f = saved;
}

// An undo copy of an object keeps the object's VST effect list: the same plug-ins, each
// with one more user, given back when the copy goes.
TEST(PluginHost, AnObjectsUndoCopyKeepsItsEffectList) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ObjectCopyHooks& copyHooks = GetObjectCopyHooks();
    ObjectReleaseHooks& releaseHooks = GetObjectReleaseHooks();
    const ObjectCopyHooks savedCopy = copyHooks;
    const ObjectReleaseHooks savedRelease = releaseHooks;
    copyHooks.copyPlugins = ShareObjectPlugins;
    releaseHooks.removePlugins = RemoveObjectPlugins;
    PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
    ASSERT_NE(o, nullptr);
    auto* a = new VSTFX;
    auto* b = new VSTFX;
    ASSERT_EQ(InsertPluginSlot(&o->ple_Plugins, a, -1), 1);
    ASSERT_EQ(InsertPluginSlot(&o->ple_Plugins, b, -2), 1);
    PlayListEntry* copy = DuplicateObject(o);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->ple_Plugins, nullptr);
    EXPECT_NE(copy->ple_Plugins, o->ple_Plugins);
    EXPECT_EQ(GetPluginSlot(copy->ple_Plugins, 0), b);
    EXPECT_EQ(GetPluginSlot(copy->ple_Plugins, 1), a);
    EXPECT_EQ(CountPluginSlots(copy->ple_Plugins, 0), 2);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(b->refCount, 2);
    FreePlayListEntry(copy);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(GetPluginSlot(o->ple_Plugins, 1), a);
    FreePlayListEntry(o);
    copyHooks = savedCopy;
    releaseHooks = savedRelease;
    FreeGlobalInfo();
}

TEST(PluginHost, RecordStreamsRestoreByLibraryNameAndKeepMissingOnes) {
    MessageCapture messages;
    qortest::ScratchDir dir;
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "gain.so' '" + bin + "delay.so' '" + dir.Path() + "/vst/'");
    PluginFolders& f = GetPluginFolders();
    const PluginFolders saved = f;
    f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
    f.programFolder = plat::os::ToWindowsPath(dir.Path()) + "program\\";
    f.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
    f.useStandardFolders = false;
    FreePluginList();
    ASSERT_EQ(ScanVstPlugins(), 2);

    VSTPlugin* gain = CreateVstEffect(1);
    ASSERT_NE(gain, nullptr);
    ASSERT_STREQ(gain->GetName(), "gain");
    gain->SetParameterValue(0, 0.375f);
    gain->flags |= kPlugPreFader;
    std::string stream = PluginRecordStream(gain);
    auto restore = [](const std::string& s) {
        return RestoreVstPlugin("p.VIP", reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    VSTPlugin* back = restore(stream);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->flags & kPlugUnavailable);
    EXPECT_FLOAT_EQ(back->GetParameterValue(0), 0.375f);
    EXPECT_TRUE(back->flags & kPlugPreFader);
    ReleasePlugin(back, 0);

    // A Windows library of the same base name matches; other letter case does not.
    std::string windows = stream;
    std::memcpy(&windows[0], "gain.dll", 9);
    back = restore(windows);
    EXPECT_FALSE(back->flags & kPlugUnavailable);
    ReleasePlugin(back, 0);
    std::string upper = stream;
    upper[0] = 'G';
    back = restore(upper);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->flags & kPlugUnavailable);
    EXPECT_STREQ(back->GetName(), "gain (not available)");
    EXPECT_EQ(PluginRecordStream(back), upper);
    // Skipped when processing, like a bypassed one.
    PluginSlotList* list = nullptr;
    InsertPluginSlot(&list, back, -1);
    std::vector<float> buf = {0.5f, 0.25f};
    ProcessPluginSlots(list, buf.data(), 1, 0, nullptr);
    EXPECT_EQ(buf, (std::vector<float>{0.5f, 0.25f}));
    RemovePluginSlots(&list, 0, 14);
    EXPECT_EQ(TakeMissingPlugins(), (std::vector<std::string>{"gain"}));

    // Streams whose sizes pass their end are refused with the source named.
    for (size_t cut : {size_t{515}, stream.size() - 1}) {
        g_messages.clear();
        EXPECT_EQ(restore(stream.substr(0, cut)), nullptr) << cut;
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_NE(g_messages[0].find("p.VIP"), std::string::npos);
    }
    // A clone is an independent plug-in with the same state.
    VSTPlugin* clone = CloneVstPlugin(gain, 1);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->effect, gain->effect);
    EXPECT_FLOAT_EQ(clone->GetParameterValue(0), 0.375f);
    ReleasePlugin(clone, 0);
    // A snapshot holds the record stream's contents: record, program block, values
    // and chunk; the plug-in keeps none of it after a copy.
    ASSERT_TRUE(gain->SaveState(kStateSnapshot, ""));
    ASSERT_NE(gain->snapshot, nullptr);
    EXPECT_EQ(SnapshotRecordStream(*gain->snapshot), stream);
    FreePluginSnapshot(gain->snapshot);
    gain->snapshot = nullptr;
    // A deferred copy keeps only the state: it is written back as the same stream, and
    // a live copy made from it has the state again.
    VSTPlugin* deferred = CloneVstPlugin(gain, 0);
    ASSERT_NE(deferred, nullptr);
    EXPECT_EQ(gain->snapshot, nullptr);
    EXPECT_EQ(deferred->effect, nullptr);
    EXPECT_EQ(PluginRecordStream(deferred), stream);
    VSTPlugin* live = CloneVstPlugin(deferred, 1);
    ASSERT_NE(live, nullptr);
    EXPECT_FLOAT_EQ(live->GetParameterValue(0), 0.375f);
    EXPECT_TRUE(live->flags & kPlugPreFader);
    EXPECT_EQ(PluginRecordStream(live), stream);
    ReleasePlugin(live, 0);
    ReleasePlugin(deferred, 0);
    // A record stream read from a longer stream leaves the position after itself.
    PluginStream two;
    two.bytes = stream + stream;
    uint8_t record[kPluginRecordBytes] = {};
    for (int i = 0; i < 2; ++i) {
        VSTPlugin* r = RestoreVstPlugin("p.VIP", &two, stream.size(), record);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(two.position, stream.size() * static_cast<size_t>(i + 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), kPluginRecordBytes), stream.substr(0, kPluginRecordBytes));
        EXPECT_FLOAT_EQ(r->GetParameterValue(0), 0.375f);
        ReleasePlugin(r, 0);
    }
    ReleasePlugin(gain, 0);
    FreePluginList();
    f = saved;
}

// The Debian plug-in packages (scripts/setup-deps.sh installs them): their names,
// parameters and texts as our host sees them through the binary interface.
// A Debian plug-in that checks the hosting order (DPF asserts it runs switched on)
// prints nothing through the host's suspends, format changes and runs, and the list
// gives its processing of a sine.
TEST(PluginHostDebian, TheHostingOrderRaisesNoAssertionInADpfPlugin) {
    const std::string eq = "/usr/lib/vst/3BandEQ-vst.so";
    if (!plat::os::FileExistsWin(plat::os::ToWindowsPath(eq))) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    [[maybe_unused]] qortest::LeakCheckPause pause;
    qortest::ScratchDir dir;
    const std::string errPath = dir.File("stderr.txt");
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* err = std::fopen(errPath.c_str(), "w");
    ASSERT_NE(err, nullptr);
    dup2(fileno(err), 2);
    {
        auto* p = new VSTFX;
        ASSERT_EQ(p->Open(plat::os::ToWindowsPath(eq)), 0);
        p->Reset();
        PluginSlotList* list = nullptr;
        InsertPluginSlot(&list, p, -1);
        std::vector<float> buf(2 * 512);
        for (int round = 0; round < 3; ++round) {
            SuspendPluginSlots(list, 0, 0);
            SuspendPluginSlots(list, 0, 0);
            ResumePluginSlots(list, 256 << round, round == 1 ? 48000 : 44100);
            p->SetSampleRate(round == 2 ? 96000 : 44100);
            for (size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5f * std::sin(0.05f * static_cast<float>(i / 2));
            ProcessPluginSlots(list, buf.data(), 256, kSlotsNoMidi, nullptr);
        }
        RemovePluginSlots(&list, 0, 14);
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(err);
    std::ifstream in(errPath);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(printed.find("assertion"), std::string::npos) << printed;
}

TEST(PluginHostDebian, ThreeBandEqAndCompensationDelayAnswerThroughTheInterface) {
    const std::string eq = "/usr/lib/vst/3BandEQ-vst.so", delay = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";
    if (!plat::os::FileExistsWin(plat::os::ToWindowsPath(eq)) || !plat::os::FileExistsWin(plat::os::ToWindowsPath(delay)))
        GTEST_SKIP() << "dpf-plugins-vst and lsp-plugins-vst are not installed";
    // The Debian libraries keep blocks of their own past their unloading.
    [[maybe_unused]] qortest::LeakCheckPause pause;
    VSTFX p;
    ASSERT_EQ(p.Open(plat::os::ToWindowsPath(eq)), 0);
    p.Reset();
    std::vector<std::string> names;
    for (int32_t i = 0; i < p.GetNumParams(); ++i) {
        char text[64];
        p.GetParamName(i, text);
        names.push_back(text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Low", "Mid", "High", "Master", "Low-Mid Freq", "Mid-High Freq"}));
    char text[160];
    p.GetParamDisplay(3, text);
    EXPECT_STREQ(text, "0.000000 dB (A)");
    p.SetParameterValue(3, 0.375f);
    p.GetParamDisplay(3, text);
    EXPECT_STREQ(text, "-6.000000 dB (A)");

    VSTFX d;
    ASSERT_EQ(d.Open(plat::os::ToWindowsPath(delay)), 0);
    d.Reset();
    EXPECT_EQ(d.GetNumInputs(), 1);
    EXPECT_EQ(d.GetNumOutputs(), 1);
    EXPECT_TRUE(d.effect->flags & vst::kFlagProgramChunks);
    d.GetParamName(3, text);
    EXPECT_STREQ(text, "samp");
    d.SetParameterValue(3, 0.1f);
    d.GetParamDisplay(3, text);
    EXPECT_STREQ(text, "1000 samp (A)");

    // Its record stream (with its chunk) read back into it changes nothing.
    const std::string stream = PluginRecordStream(&d);
    PluginStateData state;
    std::string why;
    ASSERT_TRUE(ParsePluginState(kStateRecord, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &state, &why));
    EXPECT_TRUE(state.hasChunk);
    ApplyPluginState(&d, state);
    d.GetParamDisplay(3, text);
    EXPECT_STREQ(text, "1000 samp (A)");

    // Both in a list over large blocks: the mix of the channels, 1000 samples late, halved.
    PluginSlotList* list = nullptr;
    InsertPluginSlot(&list, &d, -1);
    InsertPluginSlot(&list, &p, -1);
    d.refCount = p.refCount = 2;  // the objects stay the test's
    // A render block of 16384 reaches them in sub-blocks of the host's block size.
    const int32_t frames = 16384;
    ResumePluginSlots(list, 0, 44100);
    std::vector<float> in(2 * frames), buf;
    for (int32_t i = 0; i < frames; ++i) in[2 * i] = std::sin(i * 0.01f) * 0.5f, in[2 * i + 1] = std::cos(i * 0.02f) * 0.25f;
    buf = in;
    ProcessPluginSlots(list, buf.data(), frames, 0, nullptr);
    double worst = 0;
    for (int32_t i = 1000; i < frames; ++i) {
        const double want = (in[2 * (i - 1000)] + in[2 * (i - 1000) + 1]) * 0.5 * 0.5;
        worst = std::max({worst, std::fabs(buf[2 * i] - want), std::fabs(buf[2 * i + 1] - want)});
    }
    EXPECT_LT(worst, 1e-5);
    RemovePluginSlots(&list, 0, 14);
}
