// MIDI Machine Control on loopback ports: the exact bytes of Locate and the read
// answers, received Play, Stop and Locate driving the transport, and received
// messages read only within their length.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/PlaybackTestSupport.h"
#include "audio/devices/AudioEngine.h"
#include "audio/sync/MachineControl.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/MidiSync.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records the SysEx messages that arrive on a loopback input opened on the platform layer.
struct SysExListener {
    plat::midi::MidiIn* in = nullptr;
    // Four buffers circulate: Proc copies a message out of one and queues it again, so the
    // listener can hear more than four messages in a test.
    plat::midi::MidiHeader headers[4];
    uint8_t buffers[4][256];
    // Guards got, which Proc fills from the input callback while the test empties it through Take.
    std::mutex m;
    std::vector<Bytes> got;
    std::atomic<bool> closing{false};

    static void Proc(plat::midi::MidiIn* h, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* l = reinterpret_cast<SysExListener*>(inst);
        if (msg != plat::midi::kMimLongData) return;
        auto* hdr = reinterpret_cast<plat::midi::MidiHeader*>(p1);
        {
            std::lock_guard<std::mutex> g(l->m);
            // The bytes are copied out before the buffer is queued again, since the next message
            // may overwrite it. A buffer that comes back with no bytes recorded adds no entry.
            if (hdr->bytesRecorded) l->got.emplace_back(hdr->data, hdr->data + hdr->bytesRecorded);
        }
        hdr->bytesRecorded = 0;
        if (!l->closing) plat::midi::AddInBuffer(h, hdr);
    }
    // A failed open ends this function alone, not the calling SetUp. The buffers are prepared and
    // queued before StartIn, so that the first message already finds one waiting.
    void Open(uint32_t device) {
        ASSERT_EQ(plat::midi::OpenIn(&in, device, Proc, reinterpret_cast<uintptr_t>(this)), 0);
        for (int i = 0; i < 4; ++i) {
            headers[i].data = buffers[i];
            headers[i].bufferLength = sizeof buffers[i];
            plat::midi::PrepareInHeader(in, &headers[i]);
            plat::midi::AddInBuffer(in, &headers[i]);
        }
        plat::midi::StartIn(in);
    }
    void Close() {
        if (!in) return;
        // Set before ResetIn, so that a buffer handed back from here on is not queued again while
        // the headers are being unprepared. It is not cleared afterwards, so a listener serves for
        // one Open and Close.
        closing = true;
        plat::midi::ResetIn(in);
        for (auto& h : headers) plat::midi::UnprepareInHeader(in, &h);
        plat::midi::CloseIn(in);
        in = nullptr;
    }
    std::vector<Bytes> Take() {
        std::lock_guard<std::mutex> g(m);
        auto v = got;
        // Copy and clear happen under one lock; a message that arrives in between would otherwise
        // be lost.
        got.clear();
        return v;
    }
};

// Plays both ends of the wire: sender_ is the remote controller writing to loopback port 0, and
// listener_ hears on port 1 what the code under test sends out.
class MachineControlTest : public qortest::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // The two loopback ports must exist before the device layer starts and before sender_ and
        // listener_ open them.
        plat::midi::ConfigurePorts(2, false);
        ASSERT_EQ(InitMidiDeviceLayer(), 1);
        ASSERT_EQ(plat::midi::OpenOut(&sender_, 0), 0);
        ResetSyncState();
        ResetSyncControl();
        InstallPlaybackHooks();
        NoPlayStartStopFades = 1;
        Sync().frameRateType = SMPTE_TYPE_25;
        Sync().fx = 1.0;
        listener_.Open(1);
    }
    void TearDown() override {
        // Playback stops and the output units close before the projects are forgotten, so that no
        // unit still plays from one.
        StopPlay(17);
        CloseAllAudioOutUnits();
        for (ProjektInfo* p : projects) ForgetPlayProject(p);  // the projects go with the fixture
        listener_.Close();
        ResetSyncState();
        ResetSyncControl();
        plat::midi::CloseOut(sender_);
        ShutdownMidiDeviceLayer();
        // The tests install lambdas here, one of them holding a reference to a local variable, so
        // the hooks must not outlive the test.
        GetSyncHooks() = SyncHooks{};
        plat::midi::ConfigurePorts(0, false);
        if (GI) GI->gi_CurrentProject = nullptr;
        PlaybackTest::TearDown();
    }
    void SendSysEx(const Bytes& b) {
        plat::midi::SendLong(sender_, b.data(), static_cast<uint32_t>(b.size()));
        // Waiting for port 0 and then handling the posted messages in the test's own thread lets
        // the caller check the result right after this call.
        plat::midi::WaitLoopbackIdle(0);
        Pump();
    }
    void Pump() {
        qortest::PostedMessage p;
        while (NextPosted(&p, 0)) HandleSyncFrameMessage(p.msg, p.wParam, p.lParam, nullptr);
    }
    std::vector<Bytes> Heard() {
        // Waits until port 1 has delivered everything, then empties the listener, so a call
        // returns what arrived since the previous one.
        plat::midi::WaitLoopbackIdle(1);
        return listener_.Take();
    }
    plat::midi::MidiOut* sender_ = nullptr;
    SysExListener listener_;
};

}  // namespace

TEST(MmcSpeed, EncodeAndDecode) {
    // The first byte holds the sign in 0x40 and the whole part in its low bits, the second counts
    // 128ths: 0x41 0x40 is -(1 + 64/128) = -1.5, and 0x60 is 96/128 = 0.75.
    const struct {
        double speed;
        Bytes bytes;
    } table[] = {{-1.5, {0x41, 0x40, 0x00}}, {0.75, {0x00, 0x60, 0x00}}, {1.5, {0x01, 0x40, 0x00}}};
    for (const auto& c : table) {
        uint8_t b[3];
        EncodeMmcSpeed(c.speed, b);
        EXPECT_EQ(Bytes(b, b + 3), c.bytes) << c.speed;
        EXPECT_DOUBLE_EQ(DecodeMmcSpeed(c.bytes.data()), c.speed) << c.speed;
    }
    // 0x08 asks for a shift by one binary place: 0x40 alone is 0.5, and doubled it gives 1.0.
    const uint8_t shifted[3] = {0x08, 0x40, 0x00};
    EXPECT_DOUBLE_EQ(DecodeMmcSpeed(shifted), 1.0);
    // The rate bits lie above the five hour bits of the same byte; at 25 fps hour 0 is therefore
    // sent as 0x20 in the messages below.
    EXPECT_EQ(MmcRateBits(SMPTE_TYPE_24), 0x00);
    EXPECT_EQ(MmcRateBits(SMPTE_TYPE_2997_DROP), 0x40);
    EXPECT_EQ(MmcRateBits(SMPTE_TYPE_2997_NON_DROP), 0x60);
}

TEST_F(MachineControlTest, LocateSendsTheFullFrameAndTheLocateCommand) {
    auto holder = std::make_unique<ProjektInfo>();
    ProjektInfo& pi = *holder;
    pi.pi_SampleRate = 44100;
    pi.pi_Length = 441000;
    pi.pi_Kind = 2;
    GetEngineSettings().Flags3 = OPT_FLAGS3_MMC_MASTER;
    Sync().mtcOutDevice = 1;
    ASSERT_EQ(OpenMmcPorts(), 1);
    ASSERT_TRUE(SyncRunFlags() & RUN_MMC_OUT_OPEN);
    // One call gives two messages, the time code full frame and then the Locate command. At 25 fps
    // a frame is 1764 samples, so position 100 below still falls in frame 0.
    EXPECT_EQ(SendMmcLocate(&pi, 0, 0), 1);
    EXPECT_EQ(Heard(), (std::vector<Bytes>{{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00, 0xF7},
                                           {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00, 0xF7}}));
    // The same frame again sends nothing; quiet and suspended send nothing.
    EXPECT_EQ(SendMmcLocate(&pi, 100, 0), 0);
    // Position 44100 is a new frame, so the zero comes from the last argument and not from the
    // check for a repeated frame.
    EXPECT_EQ(SendMmcLocate(&pi, 44100, 1), 0);
    EXPECT_TRUE(Heard().empty());
    // Remote mode: Play, Stop, Rewind, Variable Play.
    GetEngineSettings().Flags3 |= OPT_FLAGS3_MMC_REMOTE;
    // The unit id replaces 0x7F, the address of all devices, as the third byte of the commands.
    GetSyncOptions().MMC_UnitID = 5;
    EXPECT_EQ(SendMmcPlay(&pi), 1);
    EXPECT_EQ(MmcPlaySent, 1);
    EXPECT_EQ(SendMmcStop(&pi), 1);
    EXPECT_EQ(SendMmcRewind(&pi), 1);
    EXPECT_EQ(SendMmcVariablePlay(&pi, -1.5f), 1);
    EXPECT_EQ(Heard(), (std::vector<Bytes>{{0xF0, 0x7F, 5, 0x06, 0x02, 0xF7},
                                           {0xF0, 0x7F, 5, 0x06, 0x01, 0xF7},
                                           {0xF0, 0x7F, 5, 0x06, 0x05, 0xF7},
                                           {0xF0, 0x7F, 5, 0x06, 0x45, 0x03, 0x41, 0x40, 0x00, 0xF7}}));
}

TEST_F(MachineControlTest, ReceivedLocatePlayAndStopDriveTheTransport) {
    ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
    InitAudioDeviceLayer();
    ASSERT_EQ(StartPlaybackThread(), 1);
    ProjektInfo* pi = Open("mmc.wav", "-r 44100 -b 16 -c 2", "4 sine 300 sine 410");
    ASSERT_NE(pi, nullptr);
    GI->gi_CurrentProject = pi;
    GetEngineSettings().Flags3 = OPT_FLAGS3_MMC_SLAVE | OPT_FLAGS3_MMC_MASTER;
    Sync().mtcInDevice = 0;   // controller on loopback 0
    Sync().mtcOutDevice = 1;  // answers on loopback 1
    // The flags and both devices have to be set by now, because the input is expected to be open
    // after this call.
    LoadProjectSync(pi, 1);
    ASSERT_TRUE(SyncRunFlags() & RUN_MMC_IN_OPEN);
    // Locate 00:00:01:00 at 25 fps: one second.
    SendSysEx({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x00, 0x01, 0x00, 0x00, 0xF7});
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 44100);
    EXPECT_EQ(ExternalPosition, 44100);
    // A full frame locates too (hours keep their low five bits).
    SendSysEx({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x02, 0x00, 0xF7});
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 88200);
    // Messages for another device id are not ours.
    GetSyncOptions().MMC_InputID = 3;
    SendSysEx({0xF0, 0x7F, 0x04, 0x06, 0x44, 0x06, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00, 0xF7});
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 88200);
    // Play is deferred 200 ms so that a following Locate lands first.
    SendSysEx({0xF0, 0x7F, 0x03, 0x06, 0x02, 0xF7});
    // A nonzero time marks a waiting Play. The test hands its own times to CheckMmcDeferredPlay
    // instead of sleeping: 100 ms is too early, 201 ms is just past the limit.
    ASSERT_NE(DeferredPlayTime, 0u);
    CheckMmcDeferredPlay(DeferredPlayTime + 100);
    EXPECT_FALSE(SyncTransportPlaying());
    CheckMmcDeferredPlay(DeferredPlayTime + 201);
    EXPECT_TRUE(SyncTransportPlaying());
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_STARTED);
    // Sent to 0x7F, so it is obeyed although the input id is 3; Stop takes effect without a
    // deferral.
    SendSysEx({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7});
    EXPECT_FALSE(SyncTransportPlaying());
    // Read of the selected time code and of the record-ready tracks.
    GetSyncHooks().trackCount = [](ProjektInfo*) { return 10; };
    GetSyncHooks().trackRecordFlag = [](ProjektInfo*, int32_t t, bool) { return t == 1 || t == 3 || t == 10; };
    // Discards what the transport has sent so far, so that the list below holds just the two
    // answers, in the order of the requests.
    Heard();
    SendSysEx({0xF0, 0x7F, 0x7F, 0x06, 0x42, 0x01, 0x4F, 0xF7});
    SendSysEx({0xF0, 0x7F, 0x7F, 0x06, 0x42, 0x01, 0x4D, 0xF7});
    const std::vector<Bytes> answers = Heard();
    ASSERT_EQ(answers.size(), 2u);
    // Three bytes of track bits follow the count: track 1 is 0x20 in the first, track 3 is 0x01 in
    // the second and track 10 is 0x01 in the third.
    EXPECT_EQ(answers[0], (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x05, 0x4F, 0x03, 0x20, 0x01, 0x01, 0xF7}));
    EXPECT_EQ(answers[1], (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x03, 0x4D, 0x01, 0x00, 0xF7}));
}

TEST_F(MachineControlTest, ReceivedMessagesAreReadOnlyWithinTheirLength) {
    auto holder = std::make_unique<ProjektInfo>();
    ProjektInfo& pi = *holder;
    pi.pi_SampleRate = 44100;
    pi.pi_Length = 441000;
    pi.pi_Kind = 2;
    Sync().syncProject = &pi;
    GetEngineSettings().Flags3 = OPT_FLAGS3_MMC_SLAVE;
    SetPlaybackSpeed(1.0);
    // Variable Play cut short after its count byte: the speed bytes that follow in
    // memory are not part of the message.
    const Bytes shortPlay{0xF0, 0x7F, 0x7F, 0x06, 0x45, 0x03, 0xF7, 0x01, 0x40, 0x00, 0xF7};
    // The handler is called directly, because the length given (7) must differ from the 11 bytes
    // in memory.
    HandleMmcMessage(shortPlay.data(), 7);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 1.0);
    // A locate cut short: nothing moves.
    const Bytes shortLocate{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x00, 0x05, 0x00, 0x00, 0xF7};
    // Nine bytes end after the minutes; the seconds byte, 5, lies just beyond. The full message
    // then moves the position to 5 * 44100 = 220500.
    HandleMmcMessage(shortLocate.data(), 9);
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 0);
    HandleMmcMessage(shortLocate.data(), static_cast<uint32_t>(shortLocate.size()));
    EXPECT_EQ(pi.pi_RangeInfo.ri_Left, 5 * 44100);
    // Shuttle with its whole speed field reaches the view.
    bool forward = false;
    GetSyncHooks().transportShuttle = [&](ProjektInfo*, bool f) { forward = f; };
    const Bytes shuttle{0xF0, 0x7F, 0x7F, 0x06, 0x47, 0x03, 0x01, 0x40, 0x00, 0xF7};
    // Nine bytes contain the whole speed but not the closing 0xF7, and the message is refused.
    // With the tenth it is taken, and 0x01 0x40 is +1.5, hence forward.
    HandleMmcMessage(shuttle.data(), 9);
    EXPECT_FALSE(forward);
    HandleMmcMessage(shuttle.data(), 10);
    EXPECT_TRUE(forward);
    // The project dies with this test while the sync state lives on, so the pointer must be
    // cleared.
    Sync().syncProject = nullptr;
}
