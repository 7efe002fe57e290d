// The low-latency driver as the engine's audio system, over the dummy driver in
// manual-step mode (every buffer switch is asked for by the test and finished
// when StepDummyDriver returns): open and queries, the fall-back to the wave
// devices, playback through the play queue against the file device, recording
// from the loopback inputs, the monitoring matrix, fades, lost buffers, reset
// requests and the watchdog. The JACK driver is tried when a server runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/AsioConverters.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/sync/MidiSync.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "audio/devices/WaveOpen.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/TrackRender.h"
#include "engine/base/AppServices.h"
#include "JackTestServer.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/audio/LowLatencyDriver.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"

namespace pa = plat::audio;
using qortest::Shell;

namespace {

// Runs the driver code against the dummy driver: the AsioTest fixture sets the settings, device
// tables and hooks to test values, and the tests step the driver and look at what each switch left
// in its buffers. PlayRig and RecordRig fill the engine's units by hand, so a switch has data to
// serve without a project playing. Posted messages are collected through the globals below, which
// the running test fills in, and are taken out with TakePosts. TearDown stops the driver and the
// threads before it puts the shared engine state back.
struct Post {
    uint32_t msg;
    uintptr_t w;
    std::string text;  // status texts
    intptr_t l;
};

// Guards the list behind g_posts, because a post can come from another thread while the test takes
// the list.
std::mutex g_postMutex;
// Points at the running fixture's list. While it is null the posting hook drops the message.
std::vector<Post>* g_posts = nullptr;
// Set by the recording test alone; while it is null RecordPost takes nothing.
std::vector<WaveHeader*>* g_recorded = nullptr;

// Collects finished record buffers, whose header pointer arrives in lParam, and returns true for
// those. Other messages get false. The list has no lock: the test reads it after StepDummyDriver
// has returned, when the switches are done.
bool RecordPost(void*, uint32_t message, uintptr_t, intptr_t lParam) {
    if (message != pa::MM_WIM_DATA || !g_recorded) return false;
    g_recorded->push_back(reinterpret_cast<WaveHeader*>(lParam));
    return true;
}

// Lets sox strip the WAV header and returns the bare samples, so two files compare equal by their
// sound data even if their headers differ. The file must hold 16-bit samples, as the bytes are
// copied without conversion.
std::vector<int16_t> Raw16(const std::string& wav) {
    const std::string raw = Shell("sox '" + wav + "' -t raw -");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// Makes the given channel pairs the selected devices of a table, in the order given. {2, 0} sets
// dt_Order to 2, 0, -1, -1 and so on with dt_Count 2. Clearing all entries first keeps pairs of an
// earlier selection from staying behind the new ones.
void Select(int type, std::initializer_list<int32_t> pairs) {
    DeviceTable* t = GetDeviceTable(type);
    for (int32_t& o : t->dt_Order) o = -1;
    int32_t i = 0;
    for (int32_t p : pairs) t->dt_Order[i++] = p;
    t->dt_Count = i;
}

// A hand-made output unit on a channel pair with queued 16-bit buffers.
struct PlayRig {
    // Needs at least one buffer and at most kMaxUnitBuffers, all of the same length, because the
    // byte size is taken from the first one. A pair of 256-frame stereo buffers, 512 samples each,
    // gives pu_BufferBytes 1024.
    PlayRig(int unitIndex, int32_t pair, int32_t channels, const std::vector<std::vector<int16_t>>& buffers) {
        u = &GetAudioOutUnits()[unitIndex];
        u->pu_DeviceHandle = 1;
        u->pu_DeviceNumber = pair;
        u->pu_Channels = channels;
        u->pu_Format = 0;
        u->pu_Bits = 16;
        u->pu_BytesPerSample = 2;
        u->pu_BufferCount = static_cast<int32_t>(buffers.size());
        u->pu_BufferBytes = static_cast<int32_t>(buffers[0].size() * 2);
        // Both slot lists are emptied before the first DLLwaveOutWrite below, so that entries of
        // an earlier rig cannot mix with the new ones.
        for (int i = 0; i < kMaxUnitBuffers; ++i) u->pu_AsioConsumed[i] = u->pu_AsioQueue[i] = -1;
        // The rig keeps its own copy, since the headers and pu_Data point into it. Callers may
        // therefore pass temporaries, but the rig itself must stay in place while the driver is
        // stepped.
        data = buffers;
        for (size_t i = 0; i < buffers.size(); ++i) {
            headers[i] = WaveHeader{};
            headers[i].lpData = reinterpret_cast<char*>(data[i].data());
            headers[i].dwBufferLength = static_cast<uint32_t>(u->pu_BufferBytes);
            u->pu_Data[i] = reinterpret_cast<uint8_t*>(data[i].data());
            u->pu_Headers[i] = &headers[i];
            EXPECT_EQ(DLLwaveOutWrite(u, nullptr, &headers[i]), 0u);
        }
        // The unit is started last, once its buffers are queued; a switch does not serve a unit
        // that is merely opened.
        u->pu_State = AOU_STARTED;
    }
    // Takes the rig's memory out of the global unit before that memory goes away. This runs at the
    // end of the test body, before TearDown closes the driver; in manual-step mode no switch comes
    // in between.
    ~PlayRig() {
        for (int i = 0; i < kMaxUnitBuffers; ++i) u->pu_Data[i] = nullptr, u->pu_Headers[i] = nullptr;
        u->pu_State = AOU_CLOSED;
        u->pu_DeviceHandle = 0;
    }
    AudioOutUnit* u;
    std::vector<std::vector<int16_t>> data;
    WaveHeader headers[kMaxUnitBuffers];
};

// Record buffers of an ASIO input unit.
struct RecordRig {
    // Opens the input unit on a channel pair and hands it count empty buffers of the given size.
    // The tests use the size of one switch, 256 frames * 4 bytes for stereo, so that each switch
    // completes one buffer per unit. count may not exceed kMaxUnitBuffers.
    RecordRig(int unitIndex, int32_t pair, int32_t channels, int count, int32_t bytes) {
        u = &GetAudioInUnits()[unitIndex];
        uint32_t handle = 0;
        const WaveFormat f = pa::MakePcmFormat(channels, 44100, 16);
        EXPECT_EQ(DLLwaveInOpen(u, &handle, pair, &f, pa::CALLBACK_FUNCTION), 0u);
        u->ru_DeviceHandle = handle;
        u->ru_DeviceNumber = pair;
        u->ru_Channels = channels;
        u->ru_Bits = 16;
        u->ru_BytesPerSample = 2;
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
            // The header must be complete here, with its data pointer and length, because this
            // call passes it to the driver side.
            DLLwaveInAddBuffer(u, handle, &headers[i]);
        }
        u->ru_State = 768;
    }
    ~RecordRig() {
        // The fill state is reset while the unit still has its headers; after that the pointers
        // into this rig are cleared, as the unit outlives it.
        ResetRecordFillState(u);
        for (int i = 0; i < kMaxUnitBuffers; ++i) u->ru_Headers[i] = nullptr, u->ru_Data[i] = nullptr, u->ru_BufferInfo[i] = nullptr;
        u->ru_State = 0;
        u->ru_DeviceHandle = 0;
    }
    std::vector<int16_t> Samples(int i) const {
        std::vector<int16_t> v(data[i].size() / 2);
        std::memcpy(v.data(), data[i].data(), data[i].size());
        return v;
    }
    AudioInUnit* u;
    std::vector<uint8_t> data[kMaxUnitBuffers];
    WaveHeader headers[kMaxUnitBuffers];
    RecordBufferInfo info[kMaxUnitBuffers]{};
};

class AsioTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        oldTmp = tmp ? tmp : "";
        // Temporary files go to the scratch directory. The old value is kept for TearDown.
        setenv("TMPDIR", dir.Path().c_str(), 1);
        ResetEngineSettings();
        ASSERT_TRUE(pa::SelectOutputBackend("null:2:2"));
        ASSERT_TRUE(pa::SelectInputBackend("null"));
        InitAudioDeviceLayer();
        SetPlaybackSpeed(1.0);
        pa::DummyDriverConfig& c = pa::GetDummyDriverConfig();
        // The configuration is one global object, so it is reset to its defaults before the test's
        // values go in.
        c = pa::DummyDriverConfig();
        c.manualStep = true;
        c.sampleRate = 44100;
        c.sampleType = pa::kLlInt16LSB;
        c.inputLatency = c.outputLatency = 64;
        AsioDriverName() = "Dummy";
        Select(kAsioOutTable, {0, 1});
        Select(kAsioInTable, {0, 1});
        GetEngineSettings().Flags4 = kFlags4Asio;
        InstallAsioDeviceHooks();
        g_posts = &posts;
        AppHooks h;
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            shown.push_back(text);
            return IDOK;
        };
        h.postToMainWindow = [](uint32_t msg, uintptr_t w, intptr_t l) {
            std::lock_guard<std::mutex> lk(g_postMutex);
            Post p{msg, w, {}, l};
            if (msg == WM_STATUS_TEXT) {
                // The text arrives as a heap array that the receiver has to free. It is copied and
                // deleted here even when g_posts is null, so a dropped message does not leak.
                p.text = reinterpret_cast<char*>(l);
                delete[] reinterpret_cast<char*>(l);
            }
            if (g_posts) g_posts->push_back(p);
            return true;
        };
        InstallAppHooks(h);
        // Fades at start and stop would change the first and last samples, and the playback tests
        // compare samples exactly.
        GetAudioEngineHooks().noPlayStartStopFades = [] { return true; };
    }
    void TearDown() override {
        // The driver and the engine threads stop first, since they may still use the projects,
        // hooks and units that the following lines take away.
        AsioExit();
        StopAudioEngineThreads();
        for (ProjektInfo* p : projects) DeleteProjekt(p);
        GetAsioHooks() = AsioHooks();
        GetDeviceLayerHooks() = DeviceLayerHooks();
        GetAudioEngineHooks() = AudioEngineHooks();
        AsioPlayState& ps = GetAsioPlayState();
        ps.playRunning = ps.recordRunning = ps.fadeOutRequest = 0;
        pa::GetDummyDriverConfig() = pa::DummyDriverConfig();
        AsioDriverName().clear();
        InitAudioUnits();
        ClearDeviceTables();
        g_posts = nullptr;
        g_recorded = nullptr;
        InstallAppHooks(AppHooks());
        plat::os::SetTickSource(nullptr);
        NoPlayStartStopFades = 0;
        ResetEngineSettings();
        // An empty string stands for a variable that was not set, so TMPDIR is removed again
        // instead of being left empty.
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
        EngineTest::TearDown();
    }
    // Makes a stereo file of 0.2 seconds, 8820 frames at 44100, and opens it as a project.
    // TearDown deletes the project; a null result is passed on for the caller to check.
    ProjektInfo* OpenWave(const std::string& name) {
        const std::string local = dir.File(name);
        Shell("sox -n -r 44100 -b 16 -c 2 '" + local + "' synth 0.2 sine 300 sine 410 noise vol 0.6");
        ProjektInfo* pi = OpenWaveAsProjekt(plat::os::ToWindowsPath(local));
        if (pi) projects.push_back(pi);
        return pi;
    }
    std::vector<Post> TakePosts() {
        std::lock_guard<std::mutex> lk(g_postMutex);
        std::vector<Post> p;
        // The list is swapped out under the lock and handled by the caller without it. Handling a
        // message may post new ones, and the posting hook takes the same mutex.
        p.swap(posts);
        return p;
    }
    // The 16-bit samples a switch wrote to an output channel (index = the half).
    std::vector<int16_t> Output(int32_t channel, int32_t index) {
        const AsioDriverState& d = GetAsioDriverState();
        // The buffer infos hold the inputs first and the outputs behind them. An input and an
        // output can have the same channel number, so the search starts at the first output.
        for (int32_t b = d.ads_InputBuffers; b < d.ads_InputBuffers + d.ads_OutputBuffers; ++b) {
            if (d.ads_BufferInfos[b].channelNum != channel) continue;
            std::vector<int16_t> v(static_cast<size_t>(GetAsioBufferSize()));
            // The driver alternates between two halves, so the lowest bit of the index selects one
            // and callers can pass a running switch count.
            auto* p = static_cast<uint8_t*>(d.ads_BufferInfos[b].buffers[index & 1]);
            // A copy is converted, which leaves the driver's own buffer untouched although no
            // scratch buffer is passed.
            std::vector<uint8_t> copy(p, p + v.size() * static_cast<size_t>(pa::LlSampleBytes(d.ads_ChannelInfos[b].type)));
            uint8_t* q = copy.data();
            EXPECT_EQ(AsioInputToInt(d.ads_ChannelInfos[b].type, &q, v.data(), GetAsioBufferSize(), 16, 0, nullptr), 1);
            return v;
        }
        ADD_FAILURE() << "no output channel " << channel;
        return {};
    }
    qortest::ScratchDir dir;
    std::string oldTmp;
    std::vector<std::string> shown;
    std::vector<Post> posts;
    std::vector<ProjektInfo*> projects;
};

// Builds interleaved test samples with a different slope for each side. Ramp(256, 2, 100) has left
// 100 + i and right 1100 + 3 * i, so frame 2 is 102 and 1106. A swapped side or a shift by a frame
// therefore shows up in a comparison.
std::vector<int16_t> Ramp(int32_t frames, int32_t channels, int32_t base) {
    std::vector<int16_t> v(static_cast<size_t>(frames * channels));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c) v[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(base + i * (c ? 3 : 1) + c * 1000);
    return v;
}

}  // namespace

TEST_F(AsioTest, OpenCreatesBuffersForTheSelectedPairsAndAnswersQueries) {
    pa::DummyDriverConfig& c = pa::GetDummyDriverConfig();
    c.inputs = 6;
    c.outputs = 8;
    c.sampleType = pa::kLlInt24LSB;
    Select(kAsioOutTable, {2, 0});
    Select(kAsioInTable, {1});
    ASSERT_EQ(AsioCheckOpen(1), 1);
    const AsioDriverState& d = GetAsioDriverState();
    EXPECT_EQ(d.ads_InputBuffers, 2);
    EXPECT_EQ(d.ads_OutputBuffers, 4);
    // Input pair 1 gives channels 2 and 3, which come first. The outputs follow in ascending
    // order, 0, 1, 4, 5, although the table names pair 2 before pair 0.
    const int32_t channels[] = {2, 3, 0, 1, 4, 5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.ads_BufferInfos[i].channelNum, channels[i]);
        EXPECT_EQ(d.ads_ChannelInfos[i].isActive, 1);
        EXPECT_EQ(d.ads_ChannelInfos[i].type, pa::kLlInt24LSB);
    }
    EXPECT_EQ(GetAsioBufferSize(), 256);
    EXPECT_EQ(GetAsioTotalLatency(), 512);  // 64 + 64, at least two buffers
    EXPECT_EQ(GetAsioSampleRate(), 44100);
    EXPECT_EQ(GetAsioInputBits(), 24);
    // The device count covers the driver's channel pairs, not the selected ones: 8 outputs make 4
    // and 6 inputs make 3.
    EXPECT_EQ(DLLwaveOutGetNumDevs(), 4);
    EXPECT_EQ(DLLwaveInGetNumDevs(), 3);
    EXPECT_EQ(GetSyncUnitHooks().driverBufferMs(), 256 * 1000.0 / 44100);
    EXPECT_TRUE(d.ads_HwDropDetection);
    // A second init closes the running driver and fails unless the panel is asked for.
    EXPECT_EQ(AsioInit(0, 1), 0);
    EXPECT_FALSE(d.ads_Open);
    EXPECT_EQ(AsioCheckOpen(1), 1);
    ASSERT_TRUE(pa::StepDummyDriver(2));
    // The first switch stands at position 0 and the second at 256, so the next one is at 512 and
    // the previous one at 0.
    EXPECT_EQ(GetAsioPosition64(), 256);
    EXPECT_EQ(AsioPositionValue(GetAsioNextBufferPosition()), 512);
    EXPECT_EQ(AsioPositionValue(GetAsioPreviousBufferPosition()), 0);
    EXPECT_EQ(AsioExit(), 1);
    EXPECT_EQ(AsioExit(), 0);

    // A time on a buffer boundary moves one whole buffer later.
    AsioDriverState& s = GetAsioDriverState();
    // The state is filled by hand, as no driver is open now. 441 frames at 44100 last 10 ms, so
    // time 1010 lies exactly one buffer after the switch at 1000. It moves on to 1020, which is
    // 882 frames behind the switch position.
    s.ads_LastSwitchTime = 1000;
    s.ads_Granularity = 441;
    s.ads_SwitchPosition = MakeAsioPosition(0x1FFFFFFFFLL);
    int32_t time = 1010;
    QuantizeToAsioBuffer(0, 0, 0, &time, 1, 1);
    EXPECT_EQ(time, 1020);
    EXPECT_EQ(s.ads_PendingPlayStart, 882.0 + 0x1FFFFFFFF);
    EXPECT_EQ(AsioPositionValue(GetAsioNextBufferPosition()), 0x1FFFFFFFFLL + 441);  // carry into hi
    // The state is shared by all tests, so the made-up switch time and position are taken out
    // again.
    s.ads_SwitchPosition = MakeAsioPosition(0);
    s.ads_LastSwitchTime = 0;
}

TEST_F(AsioTest, ADriverThatCannotOpenLeavesAsioModeAndTheWaveDevicesPlay) {
    AsioDriverName() = "NoSuchDriver";
    GetEngineSettings().Flags4 = kFlags4Asio | kFlags4AsioMonitoring;
    GetEngineSettings().Flags2 = 0x200;
    NoPlayStartStopFades = 1;
    // Answers one key with 6 and leaves the caller's value alone for the others. The check of
    // BufferNumber below shows that this backup value is put back when the driver is given up.
    GetAsioHooks().readProfileInt = [](const char*, const char* key, int32_t* v) {
        if (std::strcmp(key, "BufferSizeBackup6") == 0) *v = 6;
        return true;
    };
    const std::string out = dir.File("out.wav");
    ASSERT_TRUE(pa::SelectOutputBackend("file:" + out));
    ProjektInfo* pi = OpenWave("in.wav");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(PlayProjektOnce(pi), 0);  // this attempt wanted the driver
    EXPECT_EQ(GetEngineSettings().Flags4 & (kFlags4Asio | kFlags4AsioMonitoring), 0u);
    EXPECT_EQ(GetEngineSettings().BufferNumber, 6);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "NoSuchDriver loading failed.\n\n");
    // The device layer is set up again now that the driver flag is off, so the second attempt goes
    // to the file device.
    InitAudioDeviceLayer();
    ASSERT_EQ(PlayProjektOnce(pi), 1);
    EXPECT_EQ(Raw16(out), Raw16(dir.File("in.wav")));
}

TEST_F(AsioTest, AWaveProjectPlaysThroughTheDriverLikeThroughTheFileDevice) {
    ProjektInfo* pi = OpenWave("in.wav");
    ASSERT_NE(pi, nullptr);
    // The file device path.
    const std::string out = dir.File("out.wav");
    ASSERT_TRUE(pa::SelectOutputBackend("file:" + out));
    GetEngineSettings().Flags4 = 0;
    GetEngineSettings().Flags2 = 0x200;
    NoPlayStartStopFades = 1;
    InitAudioDeviceLayer();
    ASSERT_EQ(PlayProjektOnce(pi), 1);
    const std::vector<int16_t> viaFile = Raw16(out);
    // Confirms that the reference itself is bit-exact. Without this a fault common to both paths
    // would go unnoticed in the comparisons below.
    ASSERT_EQ(viaFile, Raw16(dir.File("in.wav")));

    const struct {
        int32_t type;
        uint32_t monitoring;
    } cases[] = {{pa::kLlInt16LSB, 0}, {pa::kLlFloat32LSB, kFlags4AsioMonitoring}, {pa::kLlInt32MSB, 0},
                 {pa::kLlInt24LSB, kFlags4AsioMonitoring}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " monitoring " << c.monitoring);
        pa::GetDummyDriverConfig().sampleType = c.type;
        GetEngineSettings().Flags4 = kFlags4Asio | c.monitoring;
        Select(kAsioOutTable, {0, 1});
        GetEngineSettings().PlayDevice = 0;
        GetEngineSettings().RamBuffer = GetEngineSettings().TestBuffer = GetEngineSettings().StudioBuffer = 1000;
        // With both ends at 0 the whole file plays, as the comparison with viaFile needs.
        pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left = 0;
        TakePosts();  // buffers of the earlier play are gone
        ASSERT_EQ(PreLoadPlay(pi, 1.0, 0x8), pi);
        // Finished buffers reach the main frame; the test refills them in the
        // playback thread's place, between two switches.
        StopPlaybackThread();
        ASSERT_EQ(StartPlay(pi, 0), 1);
        AsioStartPlay(nullptr, 0);
        std::vector<int16_t> played;
        // 8820 frames fill 35 switches of 256. The limit of 400 ends the loop if playback gets
        // stuck, and the assertion behind it then fails. Each case starts with a fresh driver, so
        // k counts from its first switch and its lowest bit names the half just written.
        for (int k = 0; k < 400 && !WaitForPlayEnd(0); ++k) {
            ASSERT_TRUE(pa::StepDummyDriver(1));
            const std::vector<int16_t> l = Output(0, k), r = Output(1, k);
            for (size_t i = 0; i < l.size(); ++i) {
                played.push_back(l[i]);
                played.push_back(r[i]);
            }
            // Returning the finished buffers here, before the next step, gives the engine refilled
            // buffers in time. Without it playback would run dry after the first queue of buffers.
            for (const Post& p : TakePosts()) {
                if (p.msg == pa::MM_WOM_DONE) OnWomDone(p.w, p.l);
            }
        }
        ASSERT_TRUE(WaitForPlayEnd(0));
        // Playback ends in the middle of a switch, so more samples than the file holds are
        // expected, and the rest must be silence.
        ASSERT_GE(played.size(), viaFile.size());
        EXPECT_TRUE(std::equal(viaFile.begin(), viaFile.end(), played.begin()));
        EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(viaFile.size()), played.end(),
                                [](int16_t v) { return v == 0; }));
        StopPlay(1);
        // The driver is closed so that the next case opens it with its own sample type.
        AsioExit();
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(AsioTest, InputsRecordIntoTheRecordBuffersOneSwitchAfterTheyPlayed) {
    g_recorded = new std::vector<WaveHeader*>();
    std::unique_ptr<std::vector<WaveHeader*>> owner(g_recorded);
    GetDeviceLayerHooks().postWindowMessage = RecordPost;
    GetAudioEngineHooks().recordingActive = [] { return true; };
    ASSERT_EQ(AsioCheckOpenForRecord(), 1);
    const std::vector<int16_t> b0 = Ramp(256, 2, 100), b1 = Ramp(256, 2, -5000);
    // Both units queue the same two blocks on pairs 0 and 1, so the loopback gives each record
    // unit the same signal.
    PlayRig play0(0, 0, 2, {b0, b1});
    PlayRig play1(1, 1, 2, {b0, b1});
    RecordRig stereo(0, 0, 2, 4, 256 * 4);
    RecordRig mono(1, 1, 1, 4, 256 * 2);
    AsioStartPlay(nullptr, 0);
    AsioStartRecord(nullptr, 0);
    ASSERT_TRUE(pa::StepDummyDriver(3));
    ASSERT_EQ(g_recorded->size(), 6u);  // three blocks of each unit
    const std::vector<int16_t> silence(512, 0);
    // The inputs of a switch carry what was played one switch before. The first recorded block is
    // silent for that reason, b0 arrives in the second and b1 in the third.
    EXPECT_EQ(stereo.Samples(0), silence);
    EXPECT_EQ(stereo.Samples(1), b0);
    EXPECT_EQ(stereo.Samples(2), b1);
    for (int block = 1; block <= 2; ++block) {
        const std::vector<int16_t>& src = block == 1 ? b0 : b1;
        const std::vector<int16_t> got = mono.Samples(block);
        // Each side is halved before the sum, which can lose one step: frame 1 of b0 has 101 and
        // 1103, and 50 + 551 is 601, where halving the sum would give 602.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(got[i], (src[2 * i] >> 1) + (src[2 * i + 1] >> 1)) << i;
    }
    // Without record-running the inputs are not taken.
    DLLwaveInReset(stereo.u);
    ASSERT_TRUE(pa::StepDummyDriver(1));
    EXPECT_EQ(g_recorded->size(), 6u);
}

TEST_F(AsioTest, TheFadeOutRequestFadesSixMillisecondsAndSignals) {
    pa::GetDummyDriverConfig().sampleRate = 48000;
    ASSERT_EQ(AsioCheckOpen(1), 1);
    std::vector<int16_t> loud(512, 16000);
    PlayRig play(0, 0, 2, {loud, loud});
    AsioStartPlay(nullptr, 0);
    AsioPlayState& ps = GetAsioPlayState();
    // The event is cleared before the request is set, so a signal left from earlier cannot pass
    // for this one.
    ps.fadeDone.Reset();
    ps.fadeOutRequest = 1;
    ASSERT_TRUE(pa::StepDummyDriver(1));
    EXPECT_TRUE(ps.fadeDone.IsSet());
    EXPECT_EQ(ps.fadeOutRequest, 0);
    const std::vector<int16_t> l = Output(0, 0), r = Output(1, 0);
    EXPECT_EQ(l[0], 16000);
    // Six milliseconds at 48000 are 288 steps, and the ramp takes one step per interleaved sample.
    // The right side of frame 0 is already at 1 - 1/288, frame 143 begins with step 286 and 16000
    // * 2 / 288 = 111, and from frame 144 on there is silence.
    EXPECT_EQ(r[0], static_cast<int16_t>(16000.0f * (1.0f - 1.0f / 288)));
    EXPECT_GT(l[143], 0);
    EXPECT_LT(l[143], 200);
    for (int i = 144; i < 256; ++i) ASSERT_EQ(l[i], 0) << i;
}

namespace {

// A virtual-project stand-in with tracks for the monitoring matrix.
struct MatrixProject {
    explicit MatrixProject(int tracks) {
        pi = std::make_unique<ProjektInfo>();
        // The list has to be initialised before the first AddTail.
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
        for (int i = 0; i < tracks; ++i) {
            auto t = std::make_unique<SampleInfo>();
            // -1 means that the track has no output until a case gives it one.
            t->si_OutputDevice = -1;
            AddTail(&pi->pi_TrackList, &t->node, &pi->pi_Mode);
            list.push_back(std::move(t));
        }
    }
    // Tracks are held by pointer because the project's list links the node inside each one;
    // growing the vector must not move them.
    SampleInfo& T(int i) { return *list[static_cast<size_t>(i)]; }
    std::unique_ptr<ProjektInfo> pi;
    std::vector<std::unique_ptr<SampleInfo>> list;
};

}  // namespace

// Each case lists the matrix entries it expects and leaves the others to be zero. A row is a
// source and a column an output channel, so pair 1 stands for columns 2 and 3. The buffer counts
// are set by hand because FillMonitorMatrix needs them and no driver is opened here.
TEST_F(AsioTest, TheMonitoringMatrixFollowsTracksAndMixerSettings) {
    AsioDriverState& d = GetAsioDriverState();
    d.ads_InputBuffers = 4;
    d.ads_OutputBuffers = 4;
    // The send names bus 5 at the full level 32767. It reaches a track whose si_BusNumber is 5, if
    // that track comes later in the list.
    SendEntry sendEntry{5, 0, 32767};
    SendList sends{1, &sendEntry};
    struct Expect {
        int row, col;
        float gain;
    };
    struct Case {
        const char* name;
        // A plain function pointer takes lambdas without captures, so the send list is passed in
        // as an argument.
        void (*setup)(MatrixProject&, SendList*);
        uint32_t flags4;
        std::vector<Expect> expect;
    };
    // Full right pan at 32767 leaves one step of 32768 on the left side, not an exact zero.
    const float quiet = 1.0f / 32768.0f;
    const Case cases[] = {
        {"mono sum takes half of each input on both sides",
         [](MatrixProject& p, SendList*) {
             // Input pair 1 supplies rows 2 and 3, and both go into columns 0 and 1 at half gain.
             p.T(0).si_TrackFlags = 0x100;
             p.T(0).si_InputDevice = 1;
             p.T(0).si_InputMode = 8;
             p.T(0).si_OutputDevice = 0;
         },
         0, {{2, 0, 0.5f}, {3, 0, 0.5f}, {2, 1, 0.5f}, {3, 1, 0.5f}}},
        {"pan full right with no centre attenuation",
         [](MatrixProject& p, SendList*) {
             p.T(0).si_TrackFlags = 0x100;
             p.T(0).si_OutputDevice = 1;
             p.T(0).si_MixChannel.mc_Pan = 32767;
             p.T(0).si_MixChannel.mc_EffectOrder[0] = 75;
         },
         0, {{0, 2, quiet}, {1, 3, 1.0f}}},
        {"volume -32768 silences, 32767 is skipped",
         [](MatrixProject& p, SendList*) {
             p.T(0).si_TrackFlags = 0x100;
             p.T(0).si_OutputDevice = 0;
             p.T(0).si_MixChannel.mc_Volume = -32768;
             p.T(0).si_MixChannel.mc_Gain = 32767;
             p.T(0).si_MixChannel.mc_EffectOrder[0] = 71;
             p.T(0).si_MixChannel.mc_EffectOrder[1] = 72;
         },
         0, {}},
        {"a post-fader send reaches a later AUX return",
         [](MatrixProject& p, SendList* s) {
             p.T(0).si_TrackFlags = 0x100;
             p.T(0).si_OutputDevice = 0;
             p.T(0).si_MixChannel.mc_Sends = s;
             p.T(0).si_MixChannel.mc_EffectOrder[0] = 73;
             p.T(1).si_BusFlags = ROUTE_AUX;
             p.T(1).si_BusNumber = 5;
             p.T(1).si_OutputDevice = 1;
         },
         0, {{0, 0, 1.0f}, {1, 1, 1.0f}, {0, 2, 1.0f}, {1, 3, 1.0f}}},
        {"a send to an earlier track is ignored",
         [](MatrixProject& p, SendList* s) {
             p.T(1).si_TrackFlags = 0x100;
             p.T(1).si_OutputDevice = 0;
             p.T(1).si_MixChannel.mc_Sends = s;
             p.T(1).si_MixChannel.mc_EffectOrder[0] = 73;
             p.T(0).si_BusFlags = ROUTE_AUX;
             p.T(0).si_BusNumber = 5;
             p.T(0).si_OutputDevice = 1;
         },
         0, {{0, 0, 1.0f}, {1, 1, 1.0f}}},
        {"a track feeding a later bus plays through the bus's output",
         [](MatrixProject& p, SendList*) {
             p.T(0).si_TrackFlags = 0x100;
             p.T(0).si_BusFlags = ROUTE_TO_BUS;
             p.T(0).si_OutputTarget = 3;
             p.T(1).si_BusFlags = ROUTE_BUS;
             p.T(1).si_BusNumber = 3;
             p.T(1).si_OutputDevice = 1;
             // A volume v is the gain (v + 32768) / 65535, so 0 is about one half. It is set on
             // the bus, and the expected entries show that the track's path through the bus picks
             // it up.
             p.T(1).si_MixChannel.mc_Volume = 0;
             p.T(1).si_MixChannel.mc_EffectOrder[0] = 71;
         },
         0, {{0, 2, 32768.0f / 65535.0f}, {1, 3, 32768.0f / 65535.0f}}},
        {"track mode routes the track's own rows",
         [](MatrixProject& p, SendList*) {
             p.T(1).si_TrackFlags = 0x100;
             p.T(1).si_OutputDevice = 1;
             p.T(1).si_MixChannel.mc_Volume = 0;  // applied by the track's own effects
             p.T(1).si_MixChannel.mc_EffectOrder[0] = 71;
         },
         kFlags4TrackMonitoring, {{6, 2, 1.0f}, {7, 3, 1.0f}}},
        {"a track that is not monitored adds nothing",
         [](MatrixProject& p, SendList*) { p.T(0).si_OutputDevice = 0; }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixProject p(2);
        c.setup(p, &sends);
        GetEngineSettings().Flags4 = kFlags4Asio | c.flags4;
        // The four input channels come first, then two rows for each of the two tracks. Track 1
        // therefore has rows 4 + 2 * 1 = 6 and 7.
        const int32_t rows = 4 + 4, cols = 4;
        std::vector<float> m(static_cast<size_t>(rows * cols), 0.0f);
        FillMonitorMatrix(p.pi.get(), m.data(), 0, 2);
        std::vector<float> want(m.size(), 0.0f);
        for (const Expect& e : c.expect) want[static_cast<size_t>(e.row * cols + e.col)] = e.gain;
        for (size_t i = 0; i < m.size(); ++i)
            EXPECT_NEAR(m[i], want[i], 1e-6f) << "row " << i / cols << " column " << i % cols;
    }
    // Mute or solo, and the master bus gains.
    MatrixProject p(1);
    p.T(0).si_TrackFlags = 0x100;
    p.T(0).si_OutputDevice = 0;
    GetAsioHooks().masterBusGains = [](ProjektInfo*, int32_t output, float* l, float* r) {
        *l = 0.5f;
        *r = 0.25f;
        return output == 0;
    };
    std::vector<float> m(6 * 4, 0.0f);
    FillMonitorMatrix(p.pi.get(), m.data(), 0, 2);
    EXPECT_FLOAT_EQ(m[0 * 4 + 0], 0.5f);
    EXPECT_FLOAT_EQ(m[1 * 4 + 1], 0.25f);
    GetAsioHooks().trackSilenced = [](SampleInfo*) { return true; };
    // The matrix is cleared by the caller before each fill, so gains of the previous fill cannot
    // remain in it.
    std::fill(m.begin(), m.end(), 0.0f);
    FillMonitorMatrix(p.pi.get(), m.data(), 0, 2);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](float v) { return v == 0.0f; }));
    // No driver is open, so the counts go back to zero for whatever runs next.
    d.ads_InputBuffers = d.ads_OutputBuffers = 0;
}

TEST_F(AsioTest, TheSwitchMixesMonitoredInputsIntoTheirOutputs) {
    GetEngineSettings().Flags4 = kFlags4Asio | kFlags4AsioMonitoring;
    ASSERT_EQ(AsioCheckOpen(1), 1);
    ASSERT_TRUE(IsAsioMonitorMatrixActive());
    // The hook below has no captures and reaches the test's project through this static pointer.
    static MatrixProject* project = nullptr;
    MatrixProject p(1);
    project = &p;
    p.T(0).si_TrackFlags = 0x100;  // monitored: input pair 0 to output pair 1
    p.T(0).si_InputDevice = 0;
    p.T(0).si_OutputDevice = 1;
    p.T(0).si_MixChannel.mc_Volume = -16384;  // gain 16384 / 65535
    p.T(0).si_MixChannel.mc_EffectOrder[0] = 71;
    GetAsioHooks().mixerProject = [] { return project->pi.get(); };
    AsioBuildMonitorMatrix(p.pi.get(), 2);
    int32_t size = 0, columns = 0;
    ASSERT_NE(AsioMonitorMatrix(&size, &columns), nullptr);
    // Four inputs and two rows for the one track, each with four output columns, make 24 entries.
    EXPECT_EQ(size, (4 + 2) * 4);
    const std::vector<int16_t> b0 = Ramp(256, 2, 1000);
    PlayRig play(0, 0, 2, {b0, b0});
    AsioStartPlay(nullptr, 0);
    // The first switch plays b0 and the loopback returns it in the second, where the matrix mixes
    // it into output pair 1. The second switch writes half 1, which is the half read below.
    ASSERT_TRUE(pa::StepDummyDriver(2));
    const std::vector<int16_t> l0 = Output(0, 1), l2 = Output(2, 1), r3 = Output(3, 1);
    const float g = 16384.0f / 65535.0f;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(l0[i], b0[2 * i]) << i;  // the unit's own pair
        // The gain is about 0.25, so 1000 comes out near 250. One step of tolerance allows for
        // rounding.
        ASSERT_NEAR(l2[i], b0[2 * i] * g, 1.0f) << i;
        ASSERT_NEAR(r3[i], b0[2 * i + 1] * g, 1.0f) << i;
    }
    // An update in place keeps the size; the switch reads the new gains.
    p.T(0).si_MixChannel.mc_Volume = 32767;
    // Volume 32767 is the gain 65535 / 65535 = 1, which the entry for input 0 and output 2 must
    // show without a rebuild.
    AsioUpdateMonitorMatrix(p.pi.get(), 2);
    const float* m = AsioMonitorMatrix(&size, &columns);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m[0 * columns + 2], 1.0f);
    project = nullptr;
}

// With the monitoring of tracks the matrix routes a track's own rows at unity: the
// track's buffer has been through the track's own effects, here its volume.
TEST_F(AsioTest, MonitoredTracksPlayThroughTheirOwnEffects) {
    GetEngineSettings().Flags4 = kFlags4Asio | kFlags4AsioMonitoring | kFlags4TrackMonitoring;
    ASSERT_EQ(AsioCheckOpen(1), 1);
    static MatrixProject* project = nullptr;
    MatrixProject p(1);
    project = &p;
    SampleInfo& t = p.T(0);
    t.si_TrackFlags = 0x100;  // monitored: input pair 0 to output pair 1
    t.si_InputDevice = 0;
    t.si_OutputDevice = 1;
    t.si_MixChannel.mc_Volume = -16384;  // gain 16384 / 65535
    t.si_MixChannel.mc_EffectOrder[0] = 71;
    // The track's render state is created here, outside the switch, because its volume is applied
    // in ProcessTrackBlock and not by the matrix.
    ASSERT_NE(GetTrackRenderState(&t, 1), nullptr);  // as prepared for playback
    AsioHooks& h = GetAsioHooks();
    h.mixerProject = [] { return project->pi.get(); };
    h.trackMonitoringActive = [](SampleInfo*) { return true; };
    h.processTrackBlock = ProcessTrackBlock;
    AsioBuildMonitorMatrix(p.pi.get(), 2);
    const std::vector<int16_t> b0 = Ramp(256, 2, 1000);
    PlayRig play(0, 0, 2, {b0, b0});
    AsioStartPlay(nullptr, 0);
    ASSERT_TRUE(pa::StepDummyDriver(2));
    const std::vector<int16_t> l2 = Output(2, 1), r3 = Output(3, 1);
    const float g = 16384.0f / 65535.0f;
    for (int i = 0; i < 256; ++i) {
        ASSERT_NEAR(l2[i], b0[2 * i] * g, 1.0f) << i;
        ASSERT_NEAR(r3[i], b0[2 * i + 1] * g, 1.0f) << i;
    }
    // The render state belongs to the track and is freed before the track itself goes away with p.
    FreeTrackExtInfo(&t);
    project = nullptr;
}

TEST_F(AsioTest, DroppedBuffersAreCountedAndShown) {
    pa::GetDummyDriverConfig().dropEvery = 3;
    ASSERT_EQ(AsioCheckOpen(1), 1);
    ASSERT_TRUE(pa::StepDummyDriver(7));  // periods 3 and 6 are lost
    EXPECT_EQ(GetAsioDriverState().ads_LostBuffers, 2);
    std::vector<std::string> texts;
    // Other posts may arrive as well, so just the matching status texts are kept. Each loss posts
    // its own text with the running total.
    for (const Post& p : TakePosts())
        if (p.msg == WM_STATUS_TEXT && p.w == 0x90002) texts.push_back(p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Lost ASIO Buffer: 1", "Lost ASIO Buffer: 2"}));
}

TEST_F(AsioTest, WithoutDriverDetectionLongIntervalsCountAsLost) {
    static int64_t counter = 0;
    GetAsioHooks().DisableDroppedASIOBufferHWDetection = 1;
    // The test drives the clock itself, so the intervals are exact and do not depend on how fast
    // the machine runs.
    GetAsioHooks().performanceCounter = [] { return counter; };
    GetAsioHooks().performanceFrequency = [] { return int64_t{1000000}; };  // microseconds
    ASSERT_EQ(AsioCheckOpen(1), 1);
    const int64_t u = 256 * 1000000LL / 44100;  // one buffer period
    PlayRig play(0, 0, 2, {std::vector<int16_t>(512, 1)});
    AsioStartPlay(nullptr, 0);
    // In whole microseconds u is 5804 and the step 6964. One such interval stays below 2 * 5804 -
    // 100 = 11508, but eight add up to 55712 and pass 9 * 5804 = 52236.
    const int64_t step = u * 6 / 5;  // 1.2 periods: under the 2u - 100 rule
    const struct {
        int64_t interval;
        bool served;
        int32_t lostAfter;
    } table[] = {
        {0, true, 0},          // the first reading
        {step, true, 0},       {step, true, 0}, {step, true, 0}, {step, true, 0},
        {step, true, 0},       {step, true, 0}, {step, true, 0},  // seven intervals
        {step, false, 0},      // nothing served: not counted
        {step, true, 0},       // the eighth fills the history
        {step, true, 1},       // then 8 x 1.2 u >= 9 u
        {step, true, 1},       // the history starts again
        {2 * u - 100, true, 2},  // one interval of two periods
    };
    int k = 0;
    for (const auto& row : table) {
        counter += row.interval;
        // A unit that is merely opened gets no buffer served, which makes the interval of that row
        // not count.
        play.u->pu_State = row.served ? AOU_STARTED : AOU_OPENED;
        pa::LlTime t{};
        AsioBufferSwitch(&t, 0, 1);  // the driver's thread is idle between steps
        EXPECT_EQ(GetAsioDriverState().ads_LostBuffers, row.lostAfter) << "row " << k;
        ++k;
    }
    EXPECT_EQ(play.u->pu_LostBuffers, 0);  // not the sync source
}

TEST_F(AsioTest, AResetRequestRestartsTheDriverThroughTheMainFrame) {
    // The driver asks what the engine supports: a reset request is accepted, a change of the
    // buffer size is not. An unknown selector such as 77 gets 0.
    EXPECT_EQ(AsioMessage(pa::kLlSelectorSupported, pa::kLlResetRequest, nullptr, nullptr), 1);
    EXPECT_EQ(AsioMessage(pa::kLlSelectorSupported, pa::kLlBufferSizeChange, nullptr, nullptr), 0);
    EXPECT_EQ(AsioMessage(pa::kLlEngineVersion, 0, nullptr, nullptr), 2);
    EXPECT_EQ(AsioMessage(77, 0, nullptr, nullptr), 0);
    pa::GetDummyDriverConfig().resetAfter = 2;
    ASSERT_EQ(AsioCheckOpen(1), 1);
    ASSERT_TRUE(pa::StepDummyDriver(2));
    bool restart = false;
    // The request from the driver arrives as a posted command, since a driver cannot be closed
    // from within its own switch.
    for (const Post& p : TakePosts()) restart |= p.msg == 0x0111 && p.w == kCmdRestartAsio;
    ASSERT_TRUE(restart);
    EXPECT_TRUE(GetAsioDriverState().ads_Open);  // nothing happened on the driver's thread
    RestartAsio();                               // the main frame's command
    EXPECT_TRUE(GetAsioDriverState().ads_Open);
    // The switch time is back at 0, which shows that the driver was really opened anew and has not
    // been called yet.
    EXPECT_EQ(GetAsioDriverState().ads_LastSwitchTime, 0u);
    ASSERT_TRUE(pa::StepDummyDriver(1));
    EXPECT_EQ(GetAsioPosition64(), 0);  // a fresh driver
}

TEST_F(AsioTest, TheWatchdogRestartsADriverThatStoppedCallingBack) {
    static uint32_t now = 50000;
    // Time comes from this variable, so the test can age the last switch without waiting.
    plat::os::SetTickSource([] { return now; });
    ASSERT_EQ(AsioCheckOpen(1), 1);
    ASSERT_TRUE(pa::StepDummyDriver(1));
    EXPECT_EQ(AsioWatchdog(), 1);
    now += 2000;
    EXPECT_EQ(AsioWatchdog(), 1);
    now += 500;
    // The last switch was at 50000. After 2000 ms the watchdog still accepts that, and after 2500
    // ms it restarts the driver and returns 0.
    EXPECT_EQ(AsioWatchdog(), 0);
    EXPECT_NE(log.Text().find("Restart ASIO Loop - Last ASIO Call since 2500 ms"), std::string::npos);
    EXPECT_TRUE(GetAsioDriverState().ads_Open);
    EXPECT_EQ(AsioWatchdog(), 1);  // no switch yet since the restart
}

TEST_F(AsioTest, AJackServerRunsTheSwitch) {
    qortest::JackTestServer server;
    ASSERT_TRUE(server.Running()) << "jackd (Debian package jackd2) did not start";
    AsioDriverName() = "JACK";
    // The server calls the switch from its own thread, so nothing is stepped by hand here.
    pa::GetDummyDriverConfig().manualStep = false;
    static plat::os::Event switched;
    switched.Reset();
    // With the driver's own detection off, the switch reads the performance counter to measure its
    // intervals. The hook uses that call to signal that a switch has run and still returns the
    // real time.
    GetAsioHooks().DisableDroppedASIOBufferHWDetection = 1;
    GetAsioHooks().performanceCounter = [] {
        switched.Set();
        return plat::os::QueryPerformanceCounter();
    };
    ASSERT_EQ(AsioInit(0, 0), 1);
    EXPECT_EQ(GetAsioBufferSize(), 1024);
    EXPECT_EQ(GetAsioSampleRate(), 48000);
    // The wait is limited to five seconds, so a server that does not call back fails the test
    // instead of hanging it.
    EXPECT_TRUE(switched.Wait(5000));
    EXPECT_EQ(AsioExit(), 1);
}
