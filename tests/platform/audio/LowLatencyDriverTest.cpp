// The low-latency driver interface: the dummy driver's switches (halves, positions,
// its input loop, drops and reset requests), and a JACK round when a server runs.
#include <cstdio>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "JackTestServer.h"
#include "platform/audio/LowLatencyDriver.h"
#include "platform/os/threads/Sync.h"

using namespace plat::audio;

namespace {

// What the driver callbacks saw, one entry per switch in each vector, so the same index in
// indices, positions and flags means the same switch. The test fills in the buffer details and
// options before the driver starts; after that the callback adds entries under m.
struct SwitchLog {
    std::mutex m;
    std::vector<int32_t> indices;
    std::vector<uint64_t> positions;
    std::vector<uint32_t> flags, tcFlags;
    std::vector<int32_t> lost;
    int32_t loopMismatches = 0;
    int32_t resets = 0;
    // Number of switches after which reached is signalled; 0 means never.
    size_t want = 0;
    plat::os::Event reached{true, false};
    LlBufferInfo* infos = nullptr;
    int32_t count = 0;
    int32_t size = 0;
    bool checkLoop = false;
    bool queryDrops = false;
};
// The callbacks receive no user pointer, so this is how they find the log. It has to be set before
// the driver starts and stay valid until the driver is gone.
SwitchLog* g_log = nullptr;

LlTime* OnSwitch(LlTime* t, int32_t index, int32_t) {
    SwitchLog& l = *g_log;
    std::lock_guard<std::mutex> g(l.m);
    // The count of switches seen so far doubles as the stamp written to the outputs. At the first
    // switch there is no earlier output, so the loop check starts with the second.
    size_t n = l.indices.size();
    // Inputs hold what the outputs of the same number held one switch earlier.
    for (int32_t c = 0; c < l.count && l.checkLoop && n > 0; ++c) {
        if (!l.infos[c].isInput) continue;
        auto* in = static_cast<float*>(l.infos[c].buffers[index]);
        for (int32_t i = 0; i < l.size; ++i)
            if (in[i] != static_cast<float>(n - 1) + static_cast<float>(l.infos[c].channelNum) * 0.25f) {
                // The break after this limits the count to one per channel and switch, however
                // many samples differ.
                ++l.loopMismatches;
                break;
            }
    }
    // Writes the stamp that the next switch will look for: at n = 5 channel 1 gets 5.25, and with
    // n = 6 its input must read 5.25. Quarters are exact in a float, so comparing with != is
    // reliable.
    for (int32_t c = 0; c < l.count; ++c) {
        if (l.infos[c].isInput) continue;
        auto* out = static_cast<float*>(l.infos[c].buffers[index]);
        for (int32_t i = 0; i < l.size; ++i)
            out[i] = static_cast<float>(n) + static_cast<float>(l.infos[c].channelNum) * 0.25f;
    }
    if (l.queryDrops) {
        uint32_t block[3] = {};
        // Records 1 when the query succeeds and the third word it returns differs from the half
        // being switched to. One entry is added at every switch, so lost lines up with positions.
        l.lost.push_back(LlFuture(kLlDroppedBufferQuery, block) == kLlSuccess && block[2] != static_cast<uint32_t>(index));
    }
    l.indices.push_back(index);
    l.positions.push_back(t->timeInfo.samplePosition);
    l.flags.push_back(t->timeInfo.flags);
    l.tcFlags.push_back(t->timeCode.flags);
    if (l.want && l.indices.size() >= l.want) l.reached.Set();
    return t;
}

// Answers 1 to every selector and counts only the reset requests.
int32_t OnMessage(int32_t selector, int32_t, void*, double*) {
    if (selector == kLlResetRequest) ++g_log->resets;
    return 1;
}

class DummyDriverTest : public ::testing::Test {
protected:
    // Starts from a default configuration so that drops or resets set by another test do not carry
    // over. A test changes further fields after this and before Run, which loads the driver.
    void SetUp() override {
        g_log = &log_;
        GetDummyDriverConfig() = DummyDriverConfig{};
        DummyDriverConfig& c = GetDummyDriverConfig();
        c.inputs = 2;
        c.outputs = 2;
        c.bufferSize = 64;
        c.sampleRate = 48000;
    }
    void TearDown() override {
        // The driver is shut down and removed before g_log is cleared, because a late callback
        // would dereference it.
        LlExit();
        RemoveCurrentLowLatencyDriver();
        GetDummyDriverConfig() = DummyDriverConfig{};
        g_log = nullptr;
    }
    // Loads, inits and creates buffers for every channel; runs until `switches` switches.
    void Run(size_t switches, bool timeCode) {
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(LoadLowLatencyDriver("Dummy"));
        LlDriverInfo info{};
        info.hostVersion = 2;
        ASSERT_EQ(LlInit(&info), kLlOk) << info.errorMessage;
        EXPECT_STREQ(info.name, "Dummy");
        int32_t in = 0, out = 0, mn, mx, pref, gran;
        ASSERT_EQ(LlGetChannels(&in, &out), kLlOk);
        ASSERT_EQ(LlGetBufferSize(&mn, &mx, &pref, &gran), kLlOk);
        EXPECT_EQ(pref, 64);
        infos_.clear();
        // The first field marks an input with 1 and an output with 0; channels are numbered from 0
        // separately for each direction.
        for (int32_t i = 0; i < in; ++i) infos_.push_back({1, i, {nullptr, nullptr}});
        for (int32_t o = 0; o < out; ++o) infos_.push_back({0, o, {nullptr, nullptr}});
        LlCallbacks cb{nullptr, nullptr, OnMessage, OnSwitch};
        // A size of 48 is refused, and the refusal must not stop the next call from creating
        // buffers of the preferred 64.
        ASSERT_EQ(LlCreateBuffers(infos_.data(), static_cast<int32_t>(infos_.size()), 48, &cb), kLlInvalidMode);
        ASSERT_EQ(LlCreateBuffers(infos_.data(), static_cast<int32_t>(infos_.size()), pref, &cb), kLlOk);
        // The callback reads the buffer pointers through this address, so infos_ must not change
        // size while the driver runs.
        log_.infos = infos_.data();
        log_.count = static_cast<int32_t>(infos_.size());
        log_.size = pref;
        log_.want = switches;
        if (timeCode) {
            EXPECT_EQ(LlFuture(kLlEnableTimeCodeRead, nullptr), kLlSuccess);
        }
        ASSERT_EQ(LlStart(), kLlOk);
        // Reached means at least the wanted number: more switches can come before the stop takes
        // effect, which is why the tests check for "at least".
        ASSERT_TRUE(log_.reached.Wait(20000));
        ASSERT_EQ(LlStop(), kLlOk);
    }
    SwitchLog log_;
    std::vector<LlBufferInfo> infos_;
};

}  // namespace

TEST(LowLatencyDriver, ListAndCallsWithoutADriver) {
    auto names = GetLowLatencyDriverNames();
    EXPECT_EQ(names, (std::vector<std::string>{"JACK", "Dummy"}));
    EXPECT_FALSE(LoadLowLatencyDriver("Nothing"));
    LlDriverInfo info{};
    // The failed load leaves no driver behind, so each call says so instead of crashing.
    EXPECT_EQ(LlInit(&info), kLlNotPresent);
    EXPECT_EQ(LlStart(), kLlNotPresent);
    EXPECT_EQ(LlSampleBytes(kLlInt24LSB), 3);
    EXPECT_EQ(LlSampleBytes(kLlFloat64MSB), 8);
    EXPECT_EQ(LlSampleBytes(5), 0);
}

TEST_F(DummyDriverTest, SwitchesAlternateHalvesAndLoopOutputsToInputs) {
    log_.checkLoop = true;
    Run(20, false);
    std::lock_guard<std::mutex> g(log_.m);
    ASSERT_GE(log_.indices.size(), 20u);
    for (size_t i = 0; i < log_.indices.size(); ++i) {
        // Switch 3, for example, uses half 1 and stands at position 3 * 64 = 192.
        EXPECT_EQ(log_.indices[i], static_cast<int32_t>(i % 2));
        EXPECT_EQ(log_.positions[i], 64u * i);
        EXPECT_EQ(log_.flags[i], kLlSystemTimeValid | kLlSamplePositionValid | kLlSampleRateValid);
        // Run was told not to enable time code, so its flags stay empty.
        EXPECT_EQ(log_.tcFlags[i], 0u);
    }
    EXPECT_EQ(log_.loopMismatches, 0);
    LlChannelInfo ci{};
    ci.channel = 1;
    ci.isInput = 1;
    ASSERT_EQ(LlGetChannelInfo(&ci), kLlOk);
    EXPECT_EQ(ci.type, kLlFloat32LSB);
    EXPECT_EQ(ci.isActive, 1);
    // Two inputs are numbered 0 and 1, so 2 is the first number out of range.
    ci.channel = 2;
    EXPECT_EQ(LlGetChannelInfo(&ci), kLlInvalidParameter);
    int32_t li = 0, lo = 0;
    EXPECT_EQ(LlGetLatencies(&li, &lo), kLlOk);
    EXPECT_EQ(li + lo, 512);
    double rate = 0;
    EXPECT_EQ(LlGetSampleRate(&rate), kLlOk);
    EXPECT_EQ(rate, 48000.0);
    // A refused rate leaves the driver usable: the next line sets a valid one.
    EXPECT_EQ(LlSetSampleRate(600000), kLlNoClock);
    EXPECT_EQ(LlSetSampleRate(44100), kLlOk);
    EXPECT_EQ(LlDisposeBuffers(), kLlOk);
    EXPECT_EQ(LlStart(), kLlInvalidMode);  // no buffers
}

TEST_F(DummyDriverTest, DroppedPeriodsAreReportedAtTheNextSwitch) {
    GetDummyDriverConfig().dropEvery = 4;
    log_.queryDrops = true;
    Run(12, true);
    std::lock_guard<std::mutex> g(log_.m);
    // Periods 4, 8, 12, ... are lost: the switch after each reports it, and the
    // position has moved on by the lost period.
    for (size_t i = 0; i < 12; ++i) {
        // Losing every fourth period leaves three switches between losses. Switches 0, 1 and 2 are
        // periods 1, 2 and 3, period 4 is lost, and switch 3 is period 5, so the positions run 0,
        // 64, 128, 256.
        bool afterDrop = i > 0 && (i % 3) == 0;
        EXPECT_EQ(log_.lost[i], afterDrop ? 1 : 0) << i;
        if (i > 0) {
            EXPECT_EQ(log_.positions[i] - log_.positions[i - 1], afterDrop ? 128u : 64u) << i;
        }
        EXPECT_EQ(log_.tcFlags[i], kLlTimeCodeValid);
    }
}

TEST_F(DummyDriverTest, ResetRequestIsSentOnce) {
    GetDummyDriverConfig().resetAfter = 3;
    // Eight switches go well past the third, so a request that was repeated would be counted.
    Run(8, false);
    EXPECT_EQ(log_.resets, 1);
}

TEST(JackDriver, SwitchesWhenAServerRuns) {
    // Declared first, so the server outlives the log and everything else in the test.
    qortest::JackTestServer server;
    ASSERT_TRUE(server.Running()) << "jackd (Debian package jackd2) did not start";
    ASSERT_TRUE(LoadLowLatencyDriver("JACK"));
    LlDriverInfo info{};
    info.hostVersion = 2;
    ASSERT_EQ(LlInit(&info), kLlOk) << info.errorMessage;
    SwitchLog log;
    // Points at a local, so it must be cleared before the test returns.
    g_log = &log;
    int32_t in = 0, out = 0, pref = 0;
    ASSERT_EQ(LlGetChannels(&in, &out), kLlOk);
    // Only the preferred size is wanted; null is accepted for the others.
    ASSERT_EQ(LlGetBufferSize(nullptr, nullptr, &pref, nullptr), kLlOk);
    std::vector<LlBufferInfo> infos = {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}, {0, 1, {}}};
    LlCallbacks cb{nullptr, nullptr, OnMessage, OnSwitch};
    ASSERT_EQ(LlCreateBuffers(infos.data(), 4, pref, &cb), kLlOk);
    log.infos = infos.data();
    log.count = 4;
    log.size = pref;
    log.want = 10;
    log.queryDrops = true;
    ASSERT_EQ(LlStart(), kLlOk);
    // Not fatal, so that a timeout still reaches the calls that stop and remove the driver while
    // log exists.
    EXPECT_TRUE(log.reached.Wait(20000));
    uint32_t drops[3] = {};
    ASSERT_EQ(LlFuture(kLlDroppedBufferQuery, drops), kLlSuccess);
    // Lost periods depend on the load of the machine, so their number is printed and not checked.
    std::printf("JACK driver: %u xrun(s) counted\n", drops[0]);
    LlStop();
    LlExit();
    RemoveCurrentLowLatencyDriver();
    std::lock_guard<std::mutex> g(log.m);
    ASSERT_GE(log.positions.size(), 10u);
    EXPECT_EQ(pref, 1024);
    // The position moves one period a switch, and the halves alternate, unless an
    // xrun (a lost period the driver reports) came between.
    for (size_t i = 1; i < log.positions.size(); ++i) {
        // After a lost period neither the distance nor the alternation is certain, so both checks
        // are left out for that switch.
        if (log.lost[i]) continue;
        EXPECT_EQ(log.positions[i] - log.positions[i - 1], static_cast<uint64_t>(pref));
        EXPECT_NE(log.indices[i], log.indices[i - 1]);
    }
    g_log = nullptr;
}
