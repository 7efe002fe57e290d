// The device layer over null and file devices: multichannel cards as stereo
// pairs, the shared card buffer, the wave-in road into the record fill buffers
// with overflow buffers and their limits, the play queue of the low-latency
// mode, and the ordered output list with its names and settings.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/audio/WaveDevice.h"

namespace pa = plat::audio;
using qortest::Shell;

namespace {

// Engine fixture for tests that bring the device layer up themselves. Settings, hooks and units
// are global state, so SetUp starts from reset settings with NoMultiChannelMME at 0, and TearDown
// puts hooks and units back for the next test.
class DeviceLayerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        NoMultiChannelMME = 0;
    }
    void TearDown() override {
        // The threads stop before the hooks and units are replaced, so that no engine thread runs
        // into them while they change.
        StopAudioEngineThreads();
        GetDeviceLayerHooks() = DeviceLayerHooks();
        GetAudioEngineHooks() = AudioEngineHooks();
        InitAudioUnits();
        EngineTest::TearDown();
    }
    // The backends and the Flags4 bit are set before InitAudioDeviceLayer, because the device
    // listing is built from them. A failed ASSERT here returns only from this helper; the calling
    // test goes on.
    void UseOutputs(const std::string& spec, bool wdm = true) {
        ASSERT_TRUE(pa::SelectOutputBackend(spec));
        ASSERT_TRUE(pa::SelectInputBackend("null"));
        if (wdm) GetEngineSettings().Flags4 |= 0x4000u;
        else GetEngineSettings().Flags4 &= ~0x4000u;
        InitAudioDeviceLayer();
    }
    // Gives "?" when the caps query fails, so a missing device shows up as a name mismatch.
    std::string Name(int device) {
        WaveOutCaps caps{};
        return DLLwaveOutGetDevCaps(device, &caps) == 0 ? caps.szPname : "?";
    }
};

// MM_WIM_DATA posts collected from the record fill buffers.
struct Posts {
    // The three vectors run in parallel: index k describes the k-th post. CollectPost appends to
    // them under the mutex, so a reader on another thread has to hold it too.
    std::mutex m;
    std::condition_variable cv;
    std::vector<WaveHeader*> headers;
    std::vector<uint32_t> bytes;
    std::vector<int32_t> sequence;
};
Posts* g_posts = nullptr;
AudioInUnit* g_unit = nullptr;

// Stands in for the window message queue. It accepts only MM_WIM_DATA, and only while g_posts is
// set; for anything else it returns false.
bool CollectPost(void*, uint32_t message, uintptr_t, intptr_t lParam) {
    if (message != pa::MM_WIM_DATA || !g_posts) return false;
    auto* h = reinterpret_cast<WaveHeader*>(lParam);
    std::lock_guard<std::mutex> lk(g_posts->m);
    g_posts->headers.push_back(h);
    // The byte count is copied at post time because the header can be given back and refilled
    // before the test looks at this entry.
    g_posts->bytes.push_back(h->dwBytesRecorded);
    // The sequence number is kept with the unit's slot, not in the header, so the slot is found by
    // comparing header pointers. It stays -1 when g_unit is null or no slot matches.
    int32_t seq = -1;
    for (int i = 0; i < kMaxUnitBuffers; ++i)
        if (g_unit && g_unit->ru_Headers[i] == h && g_unit->ru_BufferInfo[i]) seq = g_unit->ru_BufferInfo[i]->rb_Sequence;
    g_posts->sequence.push_back(seq);
    g_posts->cv.notify_all();
    return true;
}

// Record buffers of an input unit, owned by the test.
struct RecordBuffers {
    // The unit receives raw pointers into this object, so the object must outlive each use of the
    // unit's buffers. The count may not exceed kMaxUnitBuffers, the size of the arrays here.
    RecordBuffers(AudioInUnit* u, int count, int bytes) : unit(u) {
        u->ru_BufferCount = count;
        u->ru_BufferBytes = bytes;
        for (int i = 0; i < count; ++i) {
            data[i].assign(static_cast<size_t>(bytes), 0);
            headers[i] = WaveHeader{};
            headers[i].lpData = reinterpret_cast<char*>(data[i].data());
            headers[i].dwBufferLength = static_cast<uint32_t>(bytes);
            u->ru_Headers[i] = &headers[i];
            u->ru_Data[i] = data[i].data();
            u->ru_BufferInfo[i] = &info[i];
        }
    }
    // Hands the buffers over in index order, which makes the expected fill order predictable.
    void GiveAll() {
        for (int i = 0; i < unit->ru_BufferCount; ++i) DLLwaveInAddBuffer(unit, unit->ru_DeviceHandle, &headers[i]);
    }
    AudioInUnit* unit;
    std::vector<uint8_t> data[kMaxUnitBuffers];
    WaveHeader headers[kMaxUnitBuffers];
    RecordBufferInfo info[kMaxUnitBuffers]{};
};

}  // namespace

TEST_F(DeviceLayerTest, MultichannelCardsAreListedAsStereoPairs) {
    // A card yields channels / 2 - 1 extra pairs, since its first pair is the card's own entry: 8
    // channels give 3. Cards and pairs together stop at 128, so 126 cards leave room for only 2
    // pairs and 128 cards for none.
    const struct {
        std::string spec;
        int32_t pairs;
    } table[] = {{"null:1:8", 3}, {"null:1:6", 2}, {"null:1:4", 1}, {"null:1:2", 0},
                 {"null:126:8", 2}, {"null:127:8", 1}, {"null:128:8", 0}};
    for (auto& c : table) {
        UseOutputs(c.spec);
        EXPECT_EQ(PairOutputDeviceCount(), c.pairs) << c.spec;
        EXPECT_LE(RealOutputDeviceCount() + PairOutputDeviceCount(), 128) << c.spec;
    }
    UseOutputs("null:1:8");
    // One card plus three pairs. With a single card, device n covers channels 2n+1 and 2n+2, so
    // device 1 is 3+4 and device 3 is 7+8.
    EXPECT_EQ(GetNumAudioOutDevices(), 4);
    EXPECT_EQ(Name(1), "Null Output (3+4)");
    EXPECT_EQ(Name(3), "Null Output (7+8)");
    UseOutputs("null:1:8", false);  // only the "WDM (Multichannel)" driver system splits cards
    EXPECT_EQ(PairOutputDeviceCount(), 0);
    // The flag for splitting is on again in the next call, so only this switch can bring the count
    // to zero.
    NoMultiChannelMME = 1;
    UseOutputs("null:1:8");
    EXPECT_EQ(PairOutputDeviceCount(), 0);
}

TEST_F(DeviceLayerTest, SharedCardInterleavesOnlyThePairsThatPlay) {
    qortest::ScratchDir dir;
    const std::string out = dir.File("card.wav");
    ASSERT_TRUE(pa::SelectOutputBackend("file:" + out));
    GetEngineSettings().Flags4 |= 0x4000u;
    InitAudioDeviceLayer();  // the file device takes 8 channels: three pairs
    ASSERT_EQ(PairOutputDeviceCount(), 3);
    // Global, so it is put back to 0 at the end of the test.
    MultiDeviceMode = 1;
    AudioOutUnit* units = GetAudioOutUnits();
    constexpr int frames = 64;
    std::vector<uint8_t> data[4];
    WaveHeader headers[4];
    WaveInstance instances[4];
    // Fills one unit with a single buffer holding the ramp base, base + 1 and so on, so that each
    // sample in the card file can be traced to its unit and frame.
    auto setUp = [&](int device, int channels, int16_t base) {
        AudioOutUnit* u = &units[device];
        u->pu_DeviceNumber = device;
        u->pu_Channels = channels;
        u->pu_BytesPerSample = 2;
        u->pu_Bits = 16;
        u->pu_BufferCount = 1;
        u->pu_BufferBytes = frames * channels * 2;
        // Room for all eight card channels, 1024 bytes, while pu_BufferBytes counts only the
        // unit's own channels: 256 for stereo, 128 for mono.
        data[device].assign(static_cast<size_t>(frames) * 8 * 2, 0);
        auto* s = reinterpret_cast<int16_t*>(data[device].data());
        for (int i = 0; i < frames * channels; ++i) s[i] = static_cast<int16_t>(base + i);
        u->pu_Data[0] = data[device].data();
        headers[device] = WaveHeader{};
        headers[device].lpData = reinterpret_cast<char*>(data[device].data());
        instances[device] = WaveInstance{};
        instances[device].wi_Unit = u;
        // The header leads to the instance and the instance to the unit, so the owner of a buffer
        // can be found from its header alone.
        headers[device].dwUser = reinterpret_cast<uintptr_t>(&instances[device]);
        u->pu_Headers[0] = &headers[device];
        u->pu_Instances[0] = &instances[device];
    };
    setUp(1, 2, 1000);  // pair 3+4, stereo
    setUp(2, 1, 5000);  // pair 5+6, mono
    // Both pairs are opened with the same stereo format, even though unit 2 holds mono data.
    const WaveFormat f = pa::MakePcmFormat(2, 44100, 16);
    uint32_t h1 = 0, h2 = 0;
    ASSERT_EQ(DLLwaveOutOpen(&units[1], &h1, 1, &f, 0, 0), 0u);
    units[1].pu_DeviceHandle = h1;
    ASSERT_EQ(DLLwaveOutOpen(&units[2], &h2, 2, &f, 0, 0), 0u);
    units[2].pu_DeviceHandle = h2;
    EXPECT_EQ(h1, h2);  // one card, opened once
    // The card's own unit carries the shared handle although the test never opens it. It serves
    // below as the sign of whether the card is still open.
    EXPECT_EQ(units[0].pu_DeviceHandle, h1);
    EXPECT_TRUE(units[2].pu_Flags & AOU_SHARED_OPEN);
    // Runs after both opens, because the master is picked among the units that share the card.
    // Unit 0 does not play, so the role falls to unit 1.
    ChooseSharedOutputMasters();
    EXPECT_TRUE(units[1].pu_Flags & AOU_SHARED_MASTER);
    EXPECT_FALSE(units[2].pu_Flags & AOU_SHARED_MASTER);
    // A non-master pair neither prepares nor resets the card.
    WaveHeader dummy{};
    EXPECT_EQ(DLLwaveOutPrepareHeader(&units[2], h2, &dummy), 0u);
    EXPECT_FALSE(dummy.dwFlags & pa::WHDR_PREPARED);
    ASSERT_EQ(DLLwaveOutPrepareHeader(&units[1], h1, &headers[1]), 0u);
    instances[1].wi_DeviceHandle = h1;
    // Called for the non-master unit, yet the written count rises on the master. The test makes no
    // DLLwaveOutWrite call, so the data in the file has to be sent from here.
    ASSERT_EQ(InterleaveSharedBuffer(&units[2], 0), 1);
    EXPECT_EQ(units[1].pu_WrittenShared, 1);
    // Closing the non-master pair leaves the card to the master.
    EXPECT_EQ(DLLwaveOutClose(&units[2]), 0u);
    EXPECT_FALSE(units[2].pu_Flags & AOU_SHARED_OPEN);
    EXPECT_NE(units[0].pu_DeviceHandle, 0u);
    // Waits at most 100 x 10 ms. A timeout does not fail here; missing data would show in the size
    // check below.
    for (int i = 0; i < 100 && !(headers[1].dwFlags & pa::WHDR_DONE); ++i) plat::os::Sleep(10);
    DLLwaveOutReset(&units[1]);
    DLLwaveOutUnprepareHeader(&units[1], h1, &headers[1]);
    // Closing the last pair releases the card, so unit 0 loses its handle. The file is read only
    // after this.
    ASSERT_EQ(DLLwaveOutClose(&units[1]), 0u);
    EXPECT_EQ(units[0].pu_DeviceHandle, 0u);
    const std::string raw = Shell("sox '" + out + "' -t raw -");
    // Raw output carries no file header, so the size is exactly 64 frames x 8 channels x 2 bytes =
    // 1024.
    ASSERT_EQ(raw.size(), static_cast<size_t>(frames) * 8 * 2);
    EXPECT_EQ(Shell("soxi -c '" + out + "'"), "8\n");
    std::vector<int16_t> card(raw.size() / 2);
    std::memcpy(card.data(), raw.data(), raw.size());
    for (int f2 = 0; f2 < frames; ++f2) {
        const int16_t* c = &card[static_cast<size_t>(f2) * 8];
        EXPECT_EQ(c[0], 0);
        EXPECT_EQ(c[1], 0);
        // Frame 1, for example, holds 1002 and 1003 from the stereo unit and 5001 twice from the
        // mono unit. Channels 1, 2, 7 and 8 stay silent because no pair plays on them.
        EXPECT_EQ(c[2], 1000 + 2 * f2);
        EXPECT_EQ(c[3], 1001 + 2 * f2);
        EXPECT_EQ(c[4], 5000 + f2);  // the mono unit fills both channels of its pair
        EXPECT_EQ(c[5], 5000 + f2);
        EXPECT_EQ(c[6], 0);
        EXPECT_EQ(c[7], 0);
    }
    // The units outlive this test, but the buffers, headers and instances they point to are
    // locals.
    for (AudioOutUnit* u : {&units[1], &units[2]})
        for (int i = 0; i < kMaxUnitBuffers; ++i) u->pu_Headers[i] = nullptr, u->pu_Data[i] = nullptr, u->pu_Instances[i] = nullptr;
    MultiDeviceMode = 0;
}

TEST_F(DeviceLayerTest, FileSourceFillsTheRecordBuffers) {
    qortest::ScratchDir dir;
    const std::string in = dir.File("take.wav");
    // Twelve device buffers' worth (2 x 4096 bytes each), so that every one comes back full.
    Shell("sox -r 44100 -c 2 -n -b 16 '" + in + "' synth 24576s sine 500 noise vol 0.5");
    const std::string expect = Shell("sox '" + in + "' -t raw -");
    ASSERT_TRUE(pa::SelectInputBackend("file:" + in));
    InitAudioDeviceLayer();
    Posts posts;
    g_posts = &posts;
    GetDeviceLayerHooks().postWindowMessage = CollectPost;
    // Static, so that the hook's lambda can read it without a capture.
    static bool recording = true;
    GetAudioEngineHooks().recordingActive = [] { return recording; };
    AudioInUnit* u = &GetAudioInUnits()[0];
    g_unit = u;
    u->ru_DeviceNumber = 0;
    u->ru_Channels = 2;
    u->ru_BytesPerSample = 2;
    u->ru_Bits = 16;
    // The sizes differ on purpose: 8192-byte device buffers have to be split and joined across
    // 6144-byte record buffers. The whole take is 98304 bytes, that is 12 device buffers or
    // exactly 16 record buffers.
    RecordBuffers buffers(u, 4, 6144);
    const WaveFormat f = pa::MakePcmFormat(2, 44100, 16);
    uint32_t h = 0;
    ASSERT_EQ(DLLwaveInOpen(u, &h, 0, &f, 0), 0u);
    EXPECT_EQ(u->ru_DeviceBufferBytes, 2 * 4096);
    // The buffers and the started state are in place before the device runs, so the first data
    // already finds somewhere to go.
    buffers.GiveAll();
    u->ru_State = AOU_STARTED;
    ASSERT_EQ(DLLwaveInStart(u, 0), 0u);
    ASSERT_EQ(expect.size(), 12u * 8192u);
    const size_t full = expect.size() / 6144;
    std::string got;
    size_t consumed = 0;
    // The recording side writes each posted buffer away and gives it back.
    while (got.size() < expect.size()) {
        std::unique_lock<std::mutex> lk(posts.m);
        // The predicate compares counts, so a post that arrived before the wait is not lost. The
        // timeout turns missing data into a failure instead of a hang.
        ASSERT_TRUE(posts.cv.wait_for(lk, std::chrono::seconds(20), [&] { return posts.headers.size() > consumed; }));
        WaveHeader* hd = posts.headers[consumed];
        const uint32_t n = posts.bytes[consumed++];
        // The lock must go before the buffer is given back: DLLwaveInAddBuffer can post at once,
        // and CollectPost takes this same non-recursive mutex.
        lk.unlock();
        got.append(hd->lpData, n);
        DLLwaveInAddBuffer(u, h, hd);
    }
    DLLwaveInStop(u);
    DLLwaveInReset(u);  // posts the buffer being filled (empty here) with its count
    EXPECT_EQ(got, expect);
    // Sequence numbers rise in the order the buffers were filled.
    for (size_t i = 1; i < full; ++i) EXPECT_GT(posts.sequence[i], posts.sequence[i - 1]);
    EXPECT_EQ(DLLwaveInClose(u), 0u);
    u->ru_DeviceHandle = 0;
    EXPECT_EQ(RecordOverflowBytes(), 0);
    // Cleared after the device is closed, because the posts object is a local and dies with the
    // test.
    g_posts = nullptr;
    g_unit = nullptr;
}

TEST_F(DeviceLayerTest, OverflowBuffersCarryRecordingUntilBuffersComeBack) {
    InitAudioDeviceLayer();
    Posts posts;
    g_posts = &posts;
    GetDeviceLayerHooks().postWindowMessage = CollectPost;
    GetAudioEngineHooks().recordingActive = [] { return true; };
    AudioInUnit* u = &GetAudioInUnits()[1];
    g_unit = u;
    // No device is opened here: the test plays the driver's part and calls the fill functions
    // directly.
    RecordBuffers buffers(u, 2, 1000);
    buffers.GiveAll();
    // Five buffers' worth arrive: two fill the record buffers, three go to overflow.
    for (int k = 0; k < 5; ++k) {
        int32_t free = 0;
        uint8_t* p = IO_GetRecordFillBuffer(u, &free);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(free, 1000);
        // The fill value records arrival order: 1 and 2 land in the record buffers, 3, 4 and 5 in
        // overflow.
        std::memset(p, k + 1, 1000);
        IO_ReturnRecordFillBuffer(u, p, 1000);
    }
    ASSERT_EQ(posts.headers.size(), 2u);
    EXPECT_EQ(u->ru_OverflowCount, 3);
    // The total counts each overflow block's OverflowBuffer header as well as its 1000 data bytes.
    EXPECT_EQ(RecordOverflowBytes(), 3 * static_cast<int64_t>(sizeof(OverflowBuffer) + 1000));
    // A buffer given back is posted at once with the oldest overflow data.
    DLLwaveInAddBuffer(u, 0, posts.headers[0]);
    ASSERT_EQ(posts.headers.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(posts.headers[2]->lpData[0]), 3);
    // Sequence numbers follow arrival, so the third block keeps 3 although it travels in the first
    // buffer's header.
    EXPECT_EQ(posts.sequence[2], 3);
    DLLwaveInAddBuffer(u, 0, posts.headers[1]);
    EXPECT_EQ(static_cast<uint8_t>(posts.headers[3]->lpData[0]), 4);
    EXPECT_EQ(u->ru_OverflowCount, 1);
    // A pointer outside the buffer being filled is refused.
    int32_t free = 0;
    uint8_t* p = IO_GetRecordFillBuffer(u, &free);
    ASSERT_NE(p, nullptr);
    uint8_t outside[4];
    // The refusal is only logged. The buffer fetched above stays current, so p can still be
    // returned with its 10 bytes.
    IO_ReturnRecordFillBuffer(u, outside, 4);
    EXPECT_NE(log.Text().find("ASIO: IO_ReturnRecordFillBuffer"), std::string::npos);
    IO_ReturnRecordFillBuffer(u, p, 10);
    // Flushing may still post, so g_posts is cleared only after this. Once the state is reset, no
    // overflow memory may be left in the total.
    FlushRecordFillBuffers(u);
    ResetRecordFillState(u);
    EXPECT_EQ(RecordOverflowBytes(), 0);
    g_posts = nullptr;
    g_unit = nullptr;
}

TEST_F(DeviceLayerTest, OverflowLimitsAbortTheRecording) {
    InitAudioDeviceLayer();
    GetAudioEngineHooks().recordingActive = [] { return true; };
    // Static for the capture-free hook below; each table row sets it before recording starts.
    static int64_t physical = 0;
    GetDeviceLayerHooks().memoryStatus = [](int64_t* p, int64_t* f) {
        *p = physical;
        *f = int64_t{1} << 40;
    };
    const struct {
        int64_t physical;
        int32_t errors;
        int64_t limitBytes;  // how far recording gets
    } table[] = {
        {int64_t{1} << 40, 0, 64 << 20},       // plenty of memory: stops at 64 MB
        {100 << 10, 0, 8 << 20},               // little free memory: stops past 8 MB
        {int64_t{1} << 40, 3, 8 << 20},        // three errors on the unit: the same
    };
    for (auto& c : table) {
        physical = c.physical;
        // Cleared for each row, so the abort checked below belongs to this row.
        RecordAbortRequested = RecordAbortRecording = 0;
        AudioInUnit* u = &GetAudioInUnits()[2];
        RecordBuffers buffers(u, 1, 65536);  // never given back: everything overflows
        u->ru_ErrorCount = c.errors;
        int64_t total = 0;
        // Each round takes 65536 bytes, so 8 MB is 128 rounds and 64 MB is 1024. A null fill
        // buffer is how the limit shows itself; the 70 MB check ends the loop if that never
        // happens.
        for (;;) {
            int32_t free = 0;
            uint8_t* p = IO_GetRecordFillBuffer(u, &free);
            if (!p) break;
            IO_ReturnRecordFillBuffer(u, p, free);
            total += free;
            ASSERT_LT(total, int64_t{70} << 20);
        }
        // The tolerance of 131072 bytes is two buffers. It covers the one real record buffer,
        // which counts in total but is not overflow, and the step size of the loop.
        EXPECT_GT(total, c.limitBytes - (1 << 17));
        EXPECT_LE(total, c.limitBytes + (1 << 17));
        EXPECT_EQ(RecordAbortRequested, 1);
        EXPECT_EQ(RecordOverflowBytes(), 0);  // every overflow buffer was freed
        EXPECT_NE(log.Text().find("Abort Recording, No Memory for OverflowBuffer"), std::string::npos);
        u->ru_ErrorCount = 0;
        ResetRecordFillState(u);
    }
}

TEST_F(DeviceLayerTest, LowLatencyPlayQueueHandsFinishedBuffersBack) {
    InitAudioDeviceLayer();
    GetEngineSettings().Flags4 |= 0x20000u;
    // The low-latency mode needs both the Flags4 bit and a hook that reports the device open.
    GetDeviceLayerHooks().asioCheckOpen = [](int) { return 1; };
    AudioOutUnit* u = &GetAudioOutUnits()[3];
    uint32_t handle = 0;
    const WaveFormat f = pa::MakePcmFormat(2, 44100, 16);
    ASSERT_EQ(DLLwaveOutOpen(u, &handle, 0, &f, 0, 0), 0u);
    EXPECT_EQ(handle, 1u);
    u->pu_DeviceHandle = 1;
    u->pu_BufferCount = 2;
    // The headers' dwBufferLength stays 0 here, so the 100 bytes per buffer come from the unit.
    u->pu_BufferBytes = 100;
    uint8_t data[2][100];
    WaveHeader headers[2]{};
    for (int i = 0; i < 2; ++i) {
        u->pu_Data[i] = data[i];
        headers[i].lpData = reinterpret_cast<char*>(data[i]);
        u->pu_Headers[i] = &headers[i];
        EXPECT_EQ(DLLwaveOutPrepareHeader(u, 1, &headers[i]), 0u);
        EXPECT_EQ(headers[i].dwFlags, pa::WHDR_PREPARED);
    }
    WaveHeader stranger{};
    uint8_t other[10];
    stranger.lpData = reinterpret_cast<char*>(other);
    // Only buffers registered with the unit may enter the queue; this header points to foreign
    // memory.
    EXPECT_EQ(DLLwaveOutWrite(u, nullptr, &stranger), static_cast<MMRESULT>(-1));
    // Written in reverse index order, to tell queue order apart from slot order.
    ASSERT_EQ(DLLwaveOutWrite(u, nullptr, &headers[1]), 0u);
    ASSERT_EQ(DLLwaveOutWrite(u, nullptr, &headers[0]), 0u);
    // The byte count goes in as the wish and comes back as what the head buffer still holds. After
    // 60 of 100 bytes are done, a second wish for 60 is cut to 40.
    int32_t bytes = 60;
    uint8_t* p = AsioGetPlayData(u, &bytes);
    ASSERT_EQ(p, data[1]);  // write order
    EXPECT_EQ(AsioPlayBufferDone(u, p, 60), 0);
    bytes = 60;
    p = AsioGetPlayData(u, &bytes);
    EXPECT_EQ(bytes, 40);
    EXPECT_EQ(AsioPlayBufferDone(u, other, 40), 0);  // outside the head buffer: ignored
    // Returns 1 only when the head buffer is used up, here at 60 + 40 = 100. The header is then
    // marked done and the next one moves to the head.
    EXPECT_EQ(AsioPlayBufferDone(u, p, 40), 1);
    EXPECT_TRUE(headers[1].dwFlags & pa::WHDR_DONE);
    bytes = 100;
    EXPECT_EQ(AsioGetPlayData(u, &bytes), data[0]);
    EXPECT_EQ(DLLwaveOutReset(u), 0u);  // not playing: no fade wait, every buffer back
    EXPECT_TRUE(headers[0].dwFlags & pa::WHDR_DONE);
    bytes = 100;
    EXPECT_EQ(AsioGetPlayData(u, &bytes), nullptr);
    EXPECT_EQ(DLLwaveOutClose(u), 0u);
    // Without the hook the open fails, and the failure itself switches the mode off in the
    // settings.
    GetDeviceLayerHooks().asioCheckOpen = nullptr;
    EXPECT_EQ(DLLwaveOutOpen(u, &handle, 0, &f, 0, 0), static_cast<MMRESULT>(-1));
    EXPECT_FALSE(GetEngineSettings().Flags4 & 0x20000u);  // the mode is left
    for (int i = 0; i < 2; ++i) u->pu_Data[i] = nullptr, u->pu_Headers[i] = nullptr;
    u->pu_DeviceHandle = 0;
}

TEST_F(DeviceLayerTest, OrderedListNamesAndSettings) {
    UseOutputs("null:3:2", false);
    AudioDeviceInfo table[kMaxDevices]{};
    int32_t order[kMaxDevices];
    // Equal positions are ordered by index, and 0 means no position yet, which sorts last. So 2,
    // 2, 0 gives devices 0, 1, 2, and the positions are renumbered from 1.
    table[0].adi_Position = 2;
    table[1].adi_Position = 2;
    table[2].adi_Position = 0;
    EXPECT_EQ(OrderDeviceList(order, table, 3, 0), 3);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(table[2].adi_Position, 3);
    table[1].adi_Hidden = 1;
    // A hidden device drops out of the order and the count, unless the last argument is 1.
    EXPECT_EQ(OrderDeviceList(order, table, 3, 0), 2);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(OrderDeviceList(order, table, 3, 1), 3);  // the options dialog still shows it
    EXPECT_EQ(table[1].adi_Position, 2);

    // A pair suffix is cut down to the chosen channel with its padding kept; a name without one
    // gets -L or -R instead.
    const struct {
        const char* name;
        int right;
        const char* expect;
    } names[] = {{"Card (3+4)", 0, "Card (3)"}, {"Card (3+4)", 1, "Card (4)"},
                 {"ASIO ( 1+ 2)", 0, "ASIO ( 1)"}, {"ASIO ( 1+ 2)", 1, "ASIO ( 2)"},
                 {"Speakers", 0, "Speakers-L"}, {"Speakers", 1, "Speakers-R"}};
    for (auto& c : names) {
        char b[64];
        // Copied into a writable buffer because the name is rewritten in place.
        std::snprintf(b, sizeof b, "%s", c.name);
        FormatMonoChannelName(b, sizeof b, c.right);
        EXPECT_STREQ(b, c.expect) << c.name;
    }

    qortest::ScratchDir dir;
    SetDeviceSettingsFile(dir.File("Qor8_E.ini"));
    DeviceTable* w = GetDeviceTable(kWaveOutTable);
    w->dt_Devices[0].adi_Position = 3;
    w->dt_Devices[2].adi_Position = 1;
    std::snprintf(w->dt_Devices[1].adi_Name, sizeof w->dt_Devices[1].adi_Name, "Monitors");
    SaveOutputDeviceTables(0);
    EXPECT_NE(qortest::ReadWholeFile(dir.File("Qor8_E.ini")).find("out01=\"Null Output 2\",0,0,\"Monitors\""),
              std::string::npos);
    // Empties the tables in memory, so that the checks below can be met only by what the file
    // holds.
    ClearDeviceTables();
    LoadOutputDeviceTables();
    EXPECT_EQ(GetNumOutputDevices(), 3);
    EXPECT_EQ(MapOutputDevice(0), 2);
    char name[64];
    // Stored positions 3, none, 1: device 2 first, then devices 0 and 1 (ties by index).
    EXPECT_EQ(MapOutputDevice(1), 0);
    // The index is a place in the ordered list, not a device number: place 2 is device 1. The
    // result is non-null only for a stored display name, but the buffer is filled either way.
    EXPECT_NE(GetAudioOutDeviceName(2, name, sizeof name, 0), nullptr);  // the stored display name
    EXPECT_STREQ(name, "Monitors");
    EXPECT_EQ(GetAudioOutDeviceName(0, name, sizeof name, 4), nullptr);
    EXPECT_STREQ(name, "Null Output 3-R");
    // An index past the end leaves an empty string, not the name from the call before.
    EXPECT_EQ(GetAudioOutDeviceName(5, name, sizeof name, 0), nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(GetProjektSampleRate(nullptr), 1);
}

TEST_F(DeviceLayerTest, ChangingTheDefaultOutputMovesBusesAndTracks) {
    UseOutputs("null:3:2", false);
    ProjektInfo pi{};
    // Each list is used with one fixed companion field, pi_BusCount for buses and pi_Mode for
    // tracks. The later AddTail calls have to pass the same one.
    InitListUnlocked(&pi.pi_Buses, &pi.pi_BusCount);
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    BusRecord buses[2]{};
    SampleInfo tracks[2]{};
    buses[0].bus_Output = 0;
    buses[1].bus_Output = 1;
    for (auto& b : buses) AddTail(&pi.pi_Buses, &b.node, &pi.pi_BusCount);
    tracks[0].si_OutputDevice = 0;
    tracks[1].si_OutputDevice = 0;
    tracks[1].si_BusFlags = ROUTE_TO_BUS;
    for (auto& t : tracks) AddTail(&pi.pi_TrackList, &t.node, &pi.pi_Mode);
    // SetPlaybackDevice is given no project below, so it has to find this one through the global
    // list.
    AddTail(&GI->gi_VirtualProjects, &pi.node, &sb_PLProjekts);
    GetEngineSettings().PlayDevice = 0;
    // Moves the default from 0 to 1. Bus 0 and the directly routed track follow it, while bus 1,
    // which already held output 1, has to give it up.
    SetPlaybackDevice(1, nullptr, nullptr);
    EXPECT_EQ(GetEngineSettings().PlayDevice, 1);
    EXPECT_EQ(buses[0].bus_Output, 1);
    EXPECT_EQ(buses[1].bus_Output, -2);  // a second bus on the new output gets none
    EXPECT_EQ(tracks[0].si_OutputDevice, 1);
    EXPECT_EQ(tracks[1].si_OutputDevice, 0);  // a track feeding a bus keeps its target
    // The project is a local, so it must leave the global list before the test returns.
    RemoveNode(&pi.node, &sb_PLProjekts);
}
