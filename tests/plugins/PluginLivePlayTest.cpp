// Instruments played live from the low-latency driver's switch: the test sine
// instrument in a project's instrument slot, played live by a track, gets its events
// as pending event blocks and sounds in the driver's output channels through the
// monitoring mix; while the project plays, the playback render (driven directly by the
// test) plays its live input. The dummy driver runs in manual-step mode (every switch
// is asked for by the test) with float channels; the play clock is the test's tick
// source.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/midi/MidiInput.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiProject.h"
#include "midi/MidiRecord.h"
#include "platform/midi/Midi.h"
#include "platform/audio/LowLatencyDriver.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginLivePlay.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"

namespace pa = plat::audio;

// Heap allocations of the calling thread (counted by the host tests' operator new).
extern thread_local int64_t t_heapAllocations;

namespace {

uint32_t g_liveTicks = 5000;
uint32_t LiveTicks() { return g_liveTicks; }

void SelectPairs(int type, int32_t pair) {
    DeviceTable* t = GetDeviceTable(type);
    for (int32_t& o : t->dt_Order) o = -1;
    t->dt_Order[0] = pair;
    t->dt_Count = 1;
}

ProjektInfo* g_liveProject = nullptr;

class LiveInstrumentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        ASSERT_TRUE(pa::SelectOutputBackend("null:2:2"));
        ASSERT_TRUE(pa::SelectInputBackend("null"));
        InitAudioDeviceLayer();
        pa::DummyDriverConfig& c = pa::GetDummyDriverConfig();
        c = pa::DummyDriverConfig();
        c.manualStep = true;
        c.inputs = c.outputs = 2;
        c.bufferSize = 128;
        c.sampleRate = 44100;
        c.sampleType = pa::kLlFloat32LSB;
        AsioDriverName() = "Dummy";
        SelectPairs(kAsioOutTable, 0);
        SelectPairs(kAsioInTable, 0);
        GetEngineSettings().Flags4 = kFlags4Asio | kFlags4AsioMonitoring;
        InstallAsioDeviceHooks();
        InstallLiveInstrumentHooks();
        g_liveTicks = 5000;
        plat::os::SetTickSource(LiveTicks);

        // A project whose one track plays instrument slot 1 (the sine) live on output
        // pair 0, its instrument entry taking the sine's first pair.
        project = std::make_unique<ProjektInfo>();
        InitListUnlocked(&project->pi_TrackList, &project->pi_Mode);
        project->pi_SampleRate = 44100;
        track = std::make_unique<SampleInfo>();
        track->si_OutputDevice = 0;
        track->si_MidiSettings[4] = 1;
        AddTail(&project->pi_TrackList, &track->node, &project->pi_Mode);
        AddInstrumentOutputEntry(track.get(), 1, 0);
        sine = new VSTInstrument;
        ASSERT_EQ(sine->Open(plat::os::ToWindowsPath(std::string(QOR_BINARY_DIR) + "/testvst/sine.so")), 0);
        sine->Reset();
        ASSERT_EQ(InsertPluginSlot(&project->pi_Instruments, sine, -1), 1);
        sine->flags |= kPlugLive;
        GI->gi_CurrentProject = project.get();
        g_liveProject = project.get();
        GetAsioHooks().mixerProject = [] { return g_liveProject; };
        ASSERT_EQ(AsioCheckOpen(1), 1);
        AsioBuildMonitorMatrix(project.get(), 2);
        ASSERT_TRUE(IsAsioMonitorMatrixActive());
    }
    void TearDown() override {
        GetAsioPlayState().playRunning = 0;  // also after a case that stopped half-way
        AsioExit();
        StopAudioEngineThreads();
        GetAsioHooks() = AsioHooks();
        GetDeviceLayerHooks() = DeviceLayerHooks();
        pa::GetDummyDriverConfig() = pa::DummyDriverConfig();
        AsioDriverName().clear();
        InitAudioUnits();
        ClearDeviceTables();
        plat::os::SetTickSource(nullptr);
        ResetEngineSettings();
        GI->gi_CurrentProject = nullptr;
        g_liveProject = nullptr;
        RemovePluginSlots(&project->pi_Instruments, -1, 14);
        FreeTrackInstrumentSends(track.get());
        EngineTest::TearDown();
    }
    // Both channels of one switch.
    std::vector<float> left, right;
    void Step() {
        EXPECT_TRUE(pa::StepDummyDriver(1));
        const int32_t half = switches++ & 1;
        const AsioDriverState& d = GetAsioDriverState();
        left.clear();
        right.clear();
        for (int32_t b = d.ads_InputBuffers; b < d.ads_InputBuffers + d.ads_OutputBuffers; ++b) {
            const auto* p = static_cast<const float*>(d.ads_BufferInfos[b].buffers[half]);
            std::vector<float>& into = d.ads_BufferInfos[b].channelNum == 0 ? left : right;
            into.assign(p, p + GetAsioBufferSize());
        }
        ASSERT_EQ(left.size(), 128u);
        ASSERT_EQ(right.size(), 128u);
    }
    static LiveMidiEvent Event(uint16_t seconds, uint16_t ms, uint8_t status, uint8_t key, uint8_t velocity) {
        LiveMidiEvent e{};
        e.seconds = seconds;
        e.milliseconds = ms;
        e.status = status;
        e.data1 = key;
        e.data2 = velocity;
        return e;
    }
    // A loopback MIDI input the routing opens for the track's instrument: input device
    // 0, channel 1 only, transposed by 2, keeping the channel.
    void OpenKeys() {
        plat::midi::ConfigurePorts(1, false);
        savedApp = GetAppHooks();
        AppHooks app = savedApp;
        app.hasMainWindow = [] { return true; };
        InstallAppHooks(app);
        ASSERT_EQ(InitMidiDeviceLayer(), 1);
        ASSERT_EQ(plat::midi::OpenOut(&keys, 0), 0);
        sine->flags &= ~kPlugLive;
        track->si_MidiSettings[kTrackMidiIn] = 0;
        track->si_MidiSettings[kTrackMidiOutChannel] = 255;
        track->si_MidiSettings[kTrackTranspose] = 2;
        track->si_MidiSettings[kTrackInputChannelMask] = 0x0001;
        ASSERT_TRUE(RouteLiveInstrument(project.get(), track.get()));
        ASSERT_EQ(OpenMidiThruRoute(0, -1, 0, 255, 2, 0x5, 0x0001, nullptr), 0);
    }
    void CloseKeys() {
        plat::midi::CloseOut(keys);
        CloseMidiThruRoute(-1, -1);
        ShutdownMidiDeviceLayer();
        InstallAppHooks(savedApp);
        plat::midi::ConfigurePorts(0, false);
    }
    // A key played into the input at play-clock tick `tick`.
    void Play(uint32_t tick, uint32_t message) {
        g_liveTicks = tick;
        plat::midi::SendShort(keys, message);
        plat::midi::WaitLoopbackIdle(0);
    }
    std::unique_ptr<ProjektInfo> project;
    std::unique_ptr<SampleInfo> track;
    VSTInstrument* sine = nullptr;
    int32_t switches = 0;
    plat::midi::MidiOut* keys = nullptr;
    AppHooks savedApp;
};

}  // namespace

// A note sent to the live instrument sounds from the first sample of the next switch on
// both channels as the sine of note 69 (0.5 sin, 440 Hz at 44100 Hz), sample by sample;
// a timed note-off waits for its time on the play clock; the block ends, and the next
// append purges it.
TEST_F(LiveInstrumentTest, ABlocksNoteSoundsInTheDriversOutputsUntilItsTimedNoteOff) {
    EXPECT_EQ(LiveInstrumentSlots(project.get()), project->pi_Instruments->psl_Count);
    EXPECT_EQ(LiveInstrumentOutputs(project.get(), 0), 2);
    Step();  // the clock is not running yet: nothing plays
    for (int i = 0; i < 128; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    SetAsioMidiAnchor(-1);  // the play start's clock, at the last switch (tick 5000)
    ASSERT_TRUE(SendLiveInstrumentEvent(project.get(), 1, 0x90, 69, 100));
    const LiveMidiEvent off = Event(0, 20, 0x80, 69, 0);
    ASSERT_NE(sine->AddEventBlock(1, 0, &off), nullptr);
    EXPECT_EQ(sine->PendingEventBlockCount(), 2);
    double phase = 0.0;
    for (int block = 0; block < 3; ++block) {
        g_liveTicks = 5000 + 3 * static_cast<uint32_t>(block);  // elapsed 0, 3, 6 ms: the note-off waits
        Step();
        for (int i = 0; i < 128; ++i) {
            const auto want = static_cast<float>(0.5 * std::sin(phase));
            phase += 2.0 * M_PI * 440.0 / 44100.0;
            ASSERT_NEAR(left[i], want, 1e-6) << "block " << block << " sample " << i;
            ASSERT_NEAR(right[i], want, 1e-6) << "block " << block << " sample " << i;
        }
    }
    g_liveTicks = 5020;  // 20 ms: the note-off is due; the whole buffer is silent
    Step();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(right[i], 0.0f) << i;
    // The instrument's time info follows its own position: five buffers played.
    const auto* time = reinterpret_cast<const vst::TimeInfo*>(
        AudioMasterCallback(sine->effect, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->samplePos, 5 * 128.0);
    // Both blocks ended; the next append frees them.
    EXPECT_EQ(sine->PendingEventBlockCount(), 2);
    const LiveMidiEvent later = Event(9, 0, 0x90, 69, 100);
    ASSERT_NE(sine->AddEventBlock(1, 0, &later), nullptr);
    EXPECT_EQ(sine->PendingEventBlockCount(), 1);
}

// Stopping the live instrument's list (all notes off, pending blocks discarded): a
// block still waiting is finished unplayed, the sounding note is released, and the
// instrument goes on silent; an instrument not played live has no outputs, and an empty
// slot takes no events.
TEST_F(LiveInstrumentTest, StoppingDiscardsWaitingBlocksAndSilencesTheInstrument) {
    Step();
    SetAsioMidiAnchor(-1);
    ASSERT_TRUE(SendLiveInstrumentEvent(project.get(), 1, 0x90, 69, 100));
    Step();
    EXPECT_NE(left[10], 0.0f);
    const LiveMidiEvent later = Event(1, 0, 0x90, 72, 100);
    ASSERT_NE(sine->AddEventBlock(1, kEventBlockLoop, &later), nullptr);
    SuspendPluginSlots(project->pi_Instruments, 1, 1);
    EXPECT_EQ(sine->flags & (kPlugNotesOff | kPlugDiscardBlocks), kPlugNotesOff | kPlugDiscardBlocks);
    Step();
    EXPECT_EQ(sine->flags & (kPlugNotesOff | kPlugDiscardBlocks), 0u);
    for (int block = 0; block < 2; ++block) {
        g_liveTicks = 7000 + 1000 * static_cast<uint32_t>(block);  // past the looping block's time
        Step();
        for (int i = 0; i < 128; ++i) ASSERT_EQ(left[i], 0.0f) << "block " << block << " sample " << i;
    }
    const LiveMidiEvent none = Event(0, 0, 0x80, 72, 0);
    ASSERT_NE(sine->AddEventBlock(1, 0, &none), nullptr);
    EXPECT_EQ(sine->PendingEventBlockCount(), 1);

    sine->flags &= ~kPlugLive;
    EXPECT_EQ(LiveInstrumentOutputs(project.get(), 0), 0);
    EXPECT_FALSE(SendLiveInstrumentEvent(project.get(), 2, 0x90, 60, 100));
}

// The MIDI routing's marks: with the driver as the audio system, a track's instrument
// becomes played live with the track's input settings (once: a second track cannot
// take it), clearing unmarks it, and without the driver nothing is marked. While the
// project plays, its instruments render on the playback thread, not in the switch, and
// that render plays a note sent to the instrument at once.
TEST_F(LiveInstrumentTest, TheRoutingMarksTheTracksInstrumentAndPlaybackKeepsItsRender) {
    sine->flags &= ~kPlugLive;
    track->si_MidiSettings[0] = 3;       // input device
    track->si_MidiSettings[3] = 255;     // keep the channel
    track->si_MidiSettings[6] = 2;       // transpose
    track->si_MidiSettings[9] = 0x0001;  // channel 1 only
    ASSERT_TRUE(RouteLiveInstrument(project.get(), track.get()));
    EXPECT_EQ(sine->flags & (kPlugLive | kPlugNotesOff), kPlugLive | kPlugNotesOff);
    EXPECT_EQ(sine->live.midiSource, 3);
    EXPECT_EQ(sine->live.transpose, 2);
    EXPECT_EQ(sine->live.channelMask, 0x0001);
    EXPECT_EQ(sine->live.outputChannel, 255);
    EXPECT_FALSE(RouteLiveInstrument(project.get(), track.get()));
    ClearLiveInstruments(project.get());
    EXPECT_EQ(sine->flags & kPlugLive, 0u);
    GetEngineSettings().Flags4 = kFlags4AsioMonitoring;
    EXPECT_TRUE(RouteLiveInstrument(project.get(), track.get()));
    EXPECT_EQ(sine->flags & kPlugLive, 0u);
    GetEngineSettings().Flags4 = kFlags4Asio | kFlags4AsioMonitoring;
    ASSERT_TRUE(RouteLiveInstrument(project.get(), track.get()));

    Step();
    SetAsioMidiAnchor(-1);
    GetAsioPlayState().playRunning = 1;
    RunProjectInstruments(project.get(), nullptr, 0, 128);  // the render's first block
    ASSERT_TRUE(SendLiveInstrumentEvent(project.get(), 1, 0x90, 69, 100));
    Step();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    // The note sent while the project plays sounds at once from the playback render's
    // next block (which allocates nothing), its block ended; the stopped switch goes on
    // with the held note.
    const double step = 2.0 * M_PI * 440.0 / 44100.0;
    double phase = 0.0;
    const int64_t allocations = t_heapAllocations;
    RunProjectInstruments(project.get(), nullptr, 128, 128);
    EXPECT_EQ(t_heapAllocations, allocations);
    GetAsioPlayState().playRunning = 0;
    const float* l = sine->Output(0);
    const float* r = sine->Output(1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 128; ++i) {
        ASSERT_NEAR(l[i], static_cast<float>(0.5 * std::sin(phase)), 1e-6) << i;
        ASSERT_NEAR(r[i], static_cast<float>(0.5 * std::sin(phase)), 1e-6) << i;
        phase += step;
    }
    const LiveMidiEvent later = Event(9, 0, 0x80, 69, 0);
    ASSERT_NE(sine->AddEventBlock(1, 0, &later), nullptr);
    EXPECT_EQ(sine->PendingEventBlockCount(), 1);  // the played block was freed
    Step();
    for (int i = 0; i < 128; ++i) {
        ASSERT_NEAR(left[i], static_cast<float>(0.5 * std::sin(phase)), 1e-6) << i;
        phase += step;
    }
}

// Without the driver's play clock (the project plays through another output), the
// playback render still plays what was sent for "now" and keeps a timed note waiting.
TEST_F(LiveInstrumentTest, ThePlaybackRenderPlaysNowEventsWithoutTheDriversClock) {
    SetAsioMidiAnchor(0);
    ASSERT_TRUE(SendLiveInstrumentEvent(project.get(), 1, 0x90, 69, 100));
    const LiveMidiEvent timed = Event(1, 0, 0x80, 69, 0);
    ASSERT_NE(sine->AddEventBlock(1, 0, &timed), nullptr);
    GetAsioPlayState().playRunning = 1;
    double phase = 0.0;
    for (int32_t block = 0; block < 2; ++block) {
        RunProjectInstruments(project.get(), nullptr, block * 64, 64);
        const float* l = sine->Output(0);
        ASSERT_NE(l, nullptr);
        for (int i = 0; i < 64; ++i) {
            ASSERT_NEAR(l[i], static_cast<float>(0.5 * std::sin(phase)), 1e-6) << block << " " << i;
            phase += 2.0 * M_PI * 440.0 / 44100.0;
        }
    }
    GetAsioPlayState().playRunning = 0;
    EXPECT_EQ(sine->PendingEventBlockCount(), 2);  // the timed block still waits
}

// Live MIDI input: a note played into a loopback MIDI input that the routing opened for
// the track's instrument is heard from the live instrument in the driver's outputs,
// placed in the buffer by its arrival time between the last two switches (2 ms per
// 128-sample switch: 64 samples per ms), transposed by the track and on the track's
// input channel only; while a recording runs the taken input is parked for it, and
// while a recording builds its takes the input stays where it is.
TEST_F(LiveInstrumentTest, LiveMidiInputSoundsAtItsArrivalInTheSwitchBuffer) {
    OpenKeys();
    const double step = 2.0 * M_PI * 440.0 / 44100.0;  // key 69 after the transposition
    double phase = 0.0;
    // One switch: silence before sample `from`, the sine from there up to sample `to`.
    auto expectSine = [&](int from, int to, const char* what) {
        for (int i = 0; i < 128; ++i) {
            float want = 0.0f;
            if (i >= from && i < to) {
                want = static_cast<float>(0.5 * std::sin(phase));
                phase += step;
            }
            ASSERT_NEAR(left[i], want, 1e-6) << what << " sample " << i;
            ASSERT_NEAR(right[i], want, 1e-6) << what << " sample " << i;
        }
    };

    Step();  // tick 5000
    g_liveTicks = 5002;
    Step();  // the switch timing is known from here on
    expectSine(128, 128, "before");
    Play(5003, 0x403C91);  // channel 2: not the track's
    Play(5003, 0x644390);  // key 67 on channel 1 arrives 1 ms after the last switch
    g_liveTicks = 5004;
    Step();
    expectSine(64, 128, "first");
    g_liveTicks = 5006;
    Step();
    expectSine(0, 128, "second");

    // A running recording keeps what the instrument took.
    MidiRecorder& recorder = GetMidiRecorder();
    recorder.running = true;
    Play(5007, 0x004390);  // the note ends (velocity 0) at sample 64
    g_liveTicks = 5008;
    Step();
    recorder.running = false;
    expectSine(0, 64, "released");
    ASSERT_EQ(recorder.parked.events.size(), 1u);
    EXPECT_EQ(recorder.parked.events[0].message, 0x004390u);
    recorder.parked.clear();

    // While takes are built the input is left for the recorder: the note waits.
    recorder.finishing = true;
    Play(5009, 0x644390);
    g_liveTicks = 5010;
    Step();
    expectSine(128, 128, "building takes");
    recorder.finishing = false;

    CloseKeys();
}

// A switch that finds the instruments' render lock held (the playback thread renders
// them) leaves the instrument silent for that buffer; the key played meanwhile is not
// lost: it sounds from the first sample of the next switch that gets the lock.
TEST_F(LiveInstrumentTest, InputWaitsABufferWhileTheRenderLockIsBusy) {
    OpenKeys();
    const double step = 2.0 * M_PI * 440.0 / 44100.0;  // key 69 after the transposition
    Step();  // tick 5000
    g_liveTicks = 5002;
    Step();  // the switch timing is known from here on
    Play(5003, 0x644390);  // key 67 on channel 1, 1 ms after the last switch
    // Another thread holds the render lock over the next switch.
    std::promise<void> held, release;
    std::future<void> releaseSignal = release.get_future();
    std::thread holder([&] {
        LockInstrumentRendering();
        held.set_value();
        releaseSignal.wait();
        UnlockInstrumentRendering();
    });
    held.get_future().wait();
    g_liveTicks = 5004;
    Step();
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(left[i], 0.0f) << "busy, sample " << i;
        ASSERT_EQ(right[i], 0.0f) << "busy, sample " << i;
    }
    release.set_value();
    holder.join();
    g_liveTicks = 5006;
    Step();
    // The waiting note-on from the buffer's start: the sine of key 69 from phase 0.
    for (int i = 0; i < 128; ++i) {
        const auto want = static_cast<float>(0.5 * std::sin(step * i));
        ASSERT_NEAR(left[i], want, 1e-6) << "after, sample " << i;
        ASSERT_NEAR(right[i], want, 1e-6) << "after, sample " << i;
    }
    CloseKeys();
}

// While the project plays, the playback thread renders the instrument: the switch hands
// what the input played over to it, and the render's next block plays it, keeping the
// notes' spacing (64 samples per ms) from the first event taken, the events beyond the
// block waiting for the next one; the switch's own outputs stay silent. Input the
// render had not taken when the project stopped is played by the switch. The render
// allocates nothing.
TEST_F(LiveInstrumentTest, LiveMidiInputSoundsFromThePlaybackRenderWhileTheProjectPlays) {
    OpenKeys();
    Step();  // tick 5000
    g_liveTicks = 5002;
    Step();  // the switch timing is known from here on
    GetAsioPlayState().playRunning = 1;
    Play(5003, 0x644390);  // key 67 (69 after the transposition) on channel 1
    Play(5003, 0x403C91);  // channel 2: not the track's
    g_liveTicks = 5004;
    Step();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    Play(5005, 0x004390);  // released 128 samples after it began
    g_liveTicks = 5006;
    Step();
    Play(5007, 0x644390);  // played again 256 samples after the first note
    g_liveTicks = 5008;
    Step();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(right[i], 0.0f) << i;

    const double step = 2.0 * M_PI * 440.0 / 44100.0;
    double phase = 0.0;
    // One render block of 192 frames: the sine over [from, to), silence elsewhere.
    auto render = [&](int32_t position, int from, int to, const char* what) {
        RunProjectInstruments(project.get(), nullptr, position, 192);
        const float* l = sine->Output(0);
        const float* r = sine->Output(1);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 192; ++i) {
            float want = 0.0f;
            if (i >= from && i < to) {
                want = static_cast<float>(0.5 * std::sin(phase));
                phase += step;
            }
            ASSERT_NEAR(l[i], want, 1e-6) << what << " sample " << i;
            ASSERT_NEAR(r[i], want, 1e-6) << what << " sample " << i;
        }
    };
    render(0, 0, 128, "first block");
    const int64_t allocations = t_heapAllocations;
    render(192, 64, 192, "second block");  // the second note, at 256 - 192
    EXPECT_EQ(t_heapAllocations, allocations);

    // A key played just before the stop, not yet taken by the playback render, sounds
    // from the first switch after the stop on (after the notes-off of the stop, and
    // without what the render's last block had queued) until it is released.
    Play(5009, 0x644590);  // key 69 (71 after the transposition)
    g_liveTicks = 5010;
    Step();
    GetAsioPlayState().playRunning = 0;
    StopProjectInstruments(project.get(), 0);
    g_liveTicks = 5012;
    Step();
    const double f71 = 440.0 * std::pow(2.0, 2.0 / 12.0);
    const double step71 = 2.0 * M_PI * f71 / 44100.0;
    for (int i = 0; i < 128; ++i) {
        const auto want = static_cast<float>(0.5 * std::sin(phase));
        phase += step71;
        ASSERT_NEAR(left[i], want, 1e-6) << "after the stop, sample " << i;
        ASSERT_NEAR(right[i], want, 1e-6) << "after the stop, sample " << i;
    }
    Play(5013, 0x004590);  // released 64 samples into the next switch
    g_liveTicks = 5014;
    Step();
    for (int i = 0; i < 128; ++i) {
        float want = 0.0f;
        if (i < 64) {
            want = static_cast<float>(0.5 * std::sin(phase));
            phase += step71;
        }
        ASSERT_NEAR(left[i], want, 1e-6) << "released, sample " << i;
    }
    CloseKeys();
}

// The playback render plays the track's MIDI objects as they hold them: the live
// settings (transpose 2, channel 1 only) stay with the live input. The object's note
// 69 on channel 2 sounds at 440 Hz from the first block's first sample; a key played
// into the input meanwhile sounds transposed in the next block, and one on channel 2
// is dropped; the object's key 64 on channel 1 (at 400 samples) sounds untransposed.
TEST_F(LiveInstrumentTest, PlaybackPlaysTheTracksMidiObjectsWithoutTheLiveSettings) {
    OpenKeys();
    MidiEvent notes[2] = {};
    notes[0].me_Status = 0x91;
    notes[0].me_Data1 = 69;
    notes[0].me_Data2 = 100;
    notes[1].me_Status = 0x90;
    notes[1].me_Data1 = 64;
    notes[1].me_Data2 = 100;
    notes[1].me_Time = 400.0 / 44100.0;
    auto source = std::make_unique<ProjektInfo>();
    source->pi_SampleFlags = SF_MIDI;
    source->pi_MidiEvents = reinterpret_cast<uint8_t*>(notes);
    source->pi_MidiEventBytes = 2 * kMidiEventBytes;
    auto object = std::make_unique<PlayListEntry>();
    object->ple_Kind = PLE_OBJECT;
    object->ple_Source = source.get();
    object->ple_Stretch = 1.0f;
    object->ple_SourceEnd = object->ple_EndZeit = 44100;
    InitListUnlocked(&track->si_ObjectList, &track->si_Objects);
    AddTail(&track->si_ObjectList, &object->node, &track->si_Objects);

    Step();  // tick 5000
    g_liveTicks = 5002;
    Step();  // the switch timing is known from here on
    GetAsioPlayState().playRunning = 1;
    double phase = 0.0;
    // One render block of 192 frames: the sine of `key`, from sample `from` on that of `then`.
    auto render = [&](int32_t position, int key, int from, int then, const char* what) {
        RunProjectInstruments(project.get(), nullptr, position, 192);
        const float* l = sine->Output(0);
        const float* r = sine->Output(1);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 192; ++i) {
            const auto want = static_cast<float>(0.5 * std::sin(phase));
            phase += 2.0 * M_PI * 440.0 * std::pow(2.0, ((i < from ? key : then) - 69) / 12.0) / 44100.0;
            ASSERT_NEAR(l[i], want, 1e-6) << what << " sample " << i;
            ASSERT_NEAR(r[i], want, 1e-6) << what << " sample " << i;
        }
    };
    render(0, 69, 192, 69, "the object's note");
    Play(5003, 0x643C90);  // key 60 on channel 1: 62 after the transposition
    Play(5003, 0x404591);  // channel 2: not the track's
    g_liveTicks = 5004;
    Step();
    render(192, 62, 192, 62, "the live key");
    render(384, 62, 16, 64, "the object's second note");
    GetAsioPlayState().playRunning = 0;
    RemoveNode(&object->node, &track->si_Objects);
    CloseKeys();
}
