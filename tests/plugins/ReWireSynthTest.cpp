// The ReWire host and the synthesizer library host driven through stand-in libraries
// built in the tree (build/fakelibs), and their "library missing" paths.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "plugins/PluginList.h"
#include "plugins/ReWireHost.h"
#include "plugins/SynthHost.h"

namespace {
// Ends in a slash, so a library's file name is joined straight on; the same string serves as the
// default ReWire folder in ReWireScope.
const std::string kFakes = std::string(QOR_BINARY_DIR) + "/fakelibs/";

// Opens the library by the path form the host itself uses and casts the named export to T, with no
// check of the real signature. The tests rely on getting the copy the host drives: the counters
// live in the library's statics, so a second copy would show untouched values. Callers assert that
// the result is not null before they use it.
template <class T>
T FakeExport(const std::string& library, const char* name) {
    void* m = plat::vst::OpenPluginLibrary(plat::os::ToWindowsPath(kFakes + library));
    return reinterpret_cast<T>(plat::vst::FindLibraryExport(m, name));
}

// Sets up one ReWire run: the fake's mode, the library folder and hooks that record what the host
// asks for. The hooks capture nothing and reach the scope through current, so two scopes must not
// be alive at once; tests that need several runs put each in its own block.
struct ReWireScope {
    std::vector<std::string> messages;
    std::vector<int32_t> commands;
    int32_t sleeps = 0;
    // Tempo is in thousandths of a beat per minute, so 120000 is 120 BPM.
    int32_t tempo = 120000, rate = 44100;
    bool playing = false;
    static ReWireScope* current;
    explicit ReWireScope(const std::string& mode, const std::string& folder = kFakes) {
        current = this;
        ::setenv("QOR_FAKE_REWIRE", mode.c_str(), 1);
        // Must be set before StartReWire, which looks for the library there. The destructor does
        // not put it back; the next scope sets it anew.
        ReWireLibraryFolder() = plat::os::ToWindowsPath(folder);
        ReWireHostHooks& h = GetReWireHostHooks();
        h.showMessage = [](const std::string& t) { current->messages.push_back(t); };
        h.postCommand = [](int32_t c) { current->commands.push_back(c); };
        // Counts the pause instead of sleeping, so a test of a long wait ends at once.
        h.sleepMs = [](int32_t) { ++current->sleeps; };
        h.isPlaying = [] { return current->playing ? 1 : 0; };
        // Reads the scope at each call, so a test can change rate or tempo between two blocks.
        h.mixerTransport = [](int32_t* t, int32_t* n, int32_t* d, int32_t* r) {
            *t = current->tempo;
            *n = 4;
            *d = 4;
            *r = current->rate;
        };
    }
    ~ReWireScope() {
        ::setenv("QOR_FAKE_REWIRE", "", 1);
        // The hooks and current must still be in place here, because stopping can show a message
        // or pause, and both hooks go through current.
        StopReWire();
        GetReWireHostHooks() = ReWireHostHooks{};
        current = nullptr;
    }
};
ReWireScope* ReWireScope::current = nullptr;
}  // namespace

TEST(ReWireHost, FakeLibraryDrivesTheDeviceAndItsTransport) {
    ReWireScope scope("");
    ASSERT_EQ(StartReWire(512), 1);
    ASSERT_EQ(GetReWireDeviceCount(), 1);
    ReWireDevice* d = GetReWireDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->info.name, "Fake Device");
    EXPECT_EQ(GetReWireDevice(1), nullptr);
    // Song positions at 120 BPM: two quarter notes after one second, at either rate.
    struct Pos {
        int32_t rate;
        int64_t sample;
    } positions[] = {{44100, 44100}, {48000, 48000}};
    auto lastPosition = FakeExport<int32_t (*)()>("ReWire.so", "FakeReWireLastSongPosition");
    ASSERT_NE(lastPosition, nullptr);
    for (const Pos& p : positions) {
        // Both cases are one second of song: 44100 samples at 44100 and 48000 at 48000. A host
        // that ignored the mixer's rate would get only one of them right.
        scope.rate = p.rate;
        BeginReWireBlock(p.sample, 64);
        // Left unset on purpose of the check below: the 0.25 found in them has to come from the
        // drive.
        float l[64], r[64];
        float* outs[2] = {l, r};
        UseReWireChannel(d, 0, 1);
        int32_t channels = 2;
        EXPECT_EQ(DriveReWireDevice(d, outs, 64, &channels), 1);
        EndReWireBlock();
        // One second at 120 BPM is 2 quarter notes, and 30720 / 2 gives 15360 position units to
        // the quarter note.
        EXPECT_EQ(lastPosition(), 30720) << p.rate;
        EXPECT_FLOAT_EQ(l[10], 0.25f);
        EXPECT_FLOAT_EQ(r[63], 0.25f);
    }
    EXPECT_EQ(ReWireSongPosition(44100, 120000, 44100), 30720);
    // More than 1000 MIDI events: 1000 go to the device, the rest are counted.
    std::vector<RwMidiEvent> events(1200, RwMidiEvent{0x91, 60, 100, 0});
    // 1200 events less the 1000 that fit leaves the 200 counted in droppedEvents.
    BuildReWireEvents(d, events.data(), static_cast<int32_t>(events.size()));
    EXPECT_EQ(d->in.eventCount, kRwMaxInputEvents);
    EXPECT_EQ(d->droppedEvents, 200);
    // The status 0x91 arrives as 0x90: its low four bits, the MIDI channel, are not kept in this
    // value.
    EXPECT_EQ(d->in.events[0].values[1], 0x90);
    EXPECT_TRUE(scope.messages.empty());
    EXPECT_TRUE(scope.commands.empty());
}

// The fake answers each drive with a play or stop event, while isPlaying reports a stopped
// program. Play then posts one command; stop asks for what is already so and posts none. The test
// drives no block itself, so the request has to be picked up within StartReWire or IdleReWire.
TEST(ReWireHost, PlayRequestWhileStoppedPostsThePlayCommand) {
    {
        ReWireScope scope("play");
        ASSERT_EQ(StartReWire(512), 1);
        IdleReWire();
        EXPECT_EQ(scope.commands, std::vector<int32_t>({32865}));
    }
    {
        ReWireScope scope("stop");
        ASSERT_EQ(StartReWire(512), 1);
        IdleReWire();
        EXPECT_TRUE(scope.commands.empty());
    }
}

// The fake refuses each request to close, so the host runs through its whole wait, then closes
// anyway. The scope's destructor stops it a second time, so StopReWire has to accept a host that
// is already closed.
TEST(ReWireHost, BusyCloseWarnsOnceAndWaitsAtMostFourSeconds) {
    ReWireScope scope("busy");
    ASSERT_EQ(StartReWire(512), 1);
    StopReWire();
    ASSERT_EQ(scope.messages.size(), 1u);
    EXPECT_EQ(scope.messages[0], "Rewire mixer application can not close. Please quit any connected client panels.");
    EXPECT_EQ(scope.sleeps, 200);  // 200 pauses of 20 ms
    EXPECT_FALSE(IsReWireOpen());
}

TEST(ReWireHost, OtherMixerFailedDeviceAndMissingLibrary) {
    {
        ReWireScope scope("other");
        EXPECT_EQ(StartReWire(512), 0);
        EXPECT_EQ(scope.messages, std::vector<std::string>({"Another ReWire Mixer application is already running"}));
    }
    {
        ReWireScope scope("nodevice");
        // A device that fails to open does not fail the start: the host stays open and names the
        // device in a message.
        EXPECT_EQ(StartReWire(512), 1);
        EXPECT_EQ(scope.messages, std::vector<std::string>({"ReWire: Failed to open device: Fake Device"}));
        // The null buffers and channel count are passed on the understanding that a device that is
        // not open gives 0 before they are touched.
        EXPECT_EQ(DriveReWireDevice(GetReWireDevice(0), nullptr, 64, nullptr), 0);
    }
    {
        // No library in the folder: closed, silently, and no ReWire instruments.
        ReWireScope scope("", std::string(QOR_BINARY_DIR) + "/testvst/");
        EXPECT_EQ(StartReWire(512), 0);
        EXPECT_FALSE(IsReWireOpen());
        EXPECT_EQ(GetReWireDeviceCount(), 0);
        EXPECT_EQ(CountVstPlugins(0, 2), 0);
        EXPECT_TRUE(scope.messages.empty());
    }
}

// Follows a synthesizer library from reading its file, through loading and opening an instance, to
// rendering, the host callback and release. The later steps build on the earlier ones: the record
// and its object token come from the open instance, and the call counts add up from reset() on.
TEST(SynthHost, FakeLibrariesIdentifyOpenAndRender) {
    const std::string durmelin = plat::os::ToWindowsPath(kFakes + "Durmelin.so");
    const std::string plain = plat::os::ToWindowsPath(kFakes + "Plain.so");
    auto calls = FakeExport<int32_t (*)(int32_t)>("Durmelin.so", "FakeSynthCalls");
    auto lastFrames = FakeExport<int32_t (*)()>("Durmelin.so", "FakeSynthLastFrames");
    auto reset = FakeExport<void (*)()>("Durmelin.so", "FakeSynthReset");
    ASSERT_TRUE(calls && lastFrames && reset);
    // Code 12 = 0: a stereo project; its length is 16 quarter notes.
    SynthFileInfo info;
    ASSERT_EQ(IdentifySynthesizerFile(durmelin, 120.0, 44100, &info), 1);
    EXPECT_EQ(info.type, 107);
    EXPECT_EQ(info.channels, 2);
    // 16 quarter notes at 120 BPM last 8 seconds, and 8 * 44100 = 352800.
    EXPECT_EQ(info.length, 352800);
    // Identification reads bytes only: the mono library says two channels until it is
    // loaded and asked.
    ASSERT_EQ(IdentifySynthesizerFile(plain, 0.0, 0, &info), 1);
    EXPECT_EQ(info.channels, 2);
    SynthLibrary* mono = LoadSynthesizerLibrary(plain);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->channels, 1);
    FreeSynthesizerLibrary(mono);
    // A library whose loading writes a file and crashes: identification runs none of
    // it, loading tries it in a process of its own and refuses it; this process goes on.
    const std::string markerFile = std::string(::testing::TempDir()) + "qor-hostile-marker";
    // A marker left by an earlier run would make the check after identification fail although
    // nothing had run.
    std::remove(markerFile.c_str());
    ::setenv("QOR_FAKE_MARKER", markerFile.c_str(), 1);
    const std::string hostile = plat::os::ToWindowsPath(kFakes + "Hostile.so");
    EXPECT_EQ(IdentifySynthesizerFile(hostile, 120.0, 44100, &info), 1);
    EXPECT_FALSE(plat::os::FileExists(markerFile));
    // Loaded directly, the library's constructor would raise SIGSEGV in the test program itself.
    EXPECT_EQ(LoadSynthesizerLibrary(hostile), nullptr);
    EXPECT_NE(LastSynthesizerLoadError().find("crashed"), std::string::npos);
    ::unsetenv("QOR_FAKE_MARKER");
    std::remove(markerFile.c_str());
    // Files that are no synthesizer: a library without the entry, a missing file.
    EXPECT_EQ(IdentifySynthesizerFile(plat::os::ToWindowsPath(kFakes + "ReWire.so"), 120.0, 44100, &info), 0);
    EXPECT_EQ(IdentifySynthesizerFile(plat::os::ToWindowsPath(kFakes + "none.so"), 120.0, 44100, &info), 0);
    // "Durmelin" gets 16 bars, others 4.
    EXPECT_EQ(SynthesizerProjectBars(durmelin), 16);
    // The name is matched without regard to case or folder.
    EXPECT_EQ(SynthesizerProjectBars("C:\\Synths\\DURMELIN.so"), 16);
    EXPECT_EQ(SynthesizerProjectBars(plain), 4);
    // 4 bars of 4/4 are 16 quarter notes, so the length is again 8 seconds.
    EXPECT_EQ(SynthesizerProjectLength(plain, 120.0, 4, 4, 44100), 352800);

    SynthLibrary* lib = LoadSynthesizerLibrary(durmelin);
    ASSERT_NE(lib, nullptr);
    int marker = 0;
    // Clears the counts of calls made before this point, so that calls(1) below counts the opening
    // alone.
    reset();
    SynthInstance* s = OpenSynthesizerInstance(lib, &marker, {"In A"});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(calls(1), 1);
    EXPECT_EQ(s->record[kSrMidiDevice], 255);
    EXPECT_EQ(s->RefCount(), 1);
    // A stereo object renders with two code-7 calls of half the frames.
    std::vector<int16_t> buffer(512, 99);
    // 512 counts the samples of both channels together, which leaves 256 frames for each code-7
    // call.
    RenderSynthesizerObject(s, buffer.data(), 512, 0, 44100, 120.0, 2, true);
    EXPECT_EQ(calls(7), 2);
    EXPECT_EQ(lastFrames(), 256);
    for (int i = 0; i < 256; ++i) {
        // Same formula and rounding as the fake's, so the samples must match exactly. Both
        // channels start at position 0 and carry the same sine.
        const int16_t expect = static_cast<int16_t>(std::lrint(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
        ASSERT_EQ(buffer[2 * i], expect) << i;
        ASSERT_EQ(buffer[2 * i + 1], expect) << i;
    }
    // An inactive record gives silence without a call.
    const uint32_t off = 0;
    std::memcpy(s->record.data() + kSrActive, &off, 4);
    // The buffer still holds the sine, so the zeros found afterwards show that the host wrote
    // silence and did not merely return.
    RenderSynthesizerObject(s, buffer.data(), 512, 0, 44100, 120.0, 2, true);
    EXPECT_EQ(calls(7), 2);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int16_t v) { return v == 0; }));
    // Host callback: tokens resolve, code 12 with flag 1 answers 7, unknown records 0.
    uint8_t request[16] = {};
    const uint32_t token = SynthToken(&marker);
    // The token goes in at bytes 0 to 3 and the pointer comes back from byte 8 on; memcpy avoids
    // unaligned access to the byte array.
    std::memcpy(request, &token, 4);
    EXPECT_EQ(SynthesizerHostCallback(kSynthResolveToken, request), 1);
    void* back = nullptr;
    std::memcpy(&back, request + 8, sizeof back);
    EXPECT_EQ(back, &marker);
    ReleaseSynthToken(token);
    uint8_t req2[16] = {};
    uint32_t objectToken;
    std::memcpy(&objectToken, s->record.data() + kSrObject, 4);
    // Here bytes 8 to 11 name the record by its object token, and bytes 12 to 15 hold the flag.
    std::memcpy(req2 + 8, &objectToken, 4);
    const uint32_t one = 1;
    std::memcpy(req2 + 12, &one, 4);
    EXPECT_EQ(SynthesizerHostCallback(12, req2), 7);
    EXPECT_EQ(SynthesizerHostCallback(4, req2), 1);
    EXPECT_FALSE(SynthPlayPrepareArmed());
    uint8_t req3[16] = {};
    EXPECT_EQ(SynthesizerHostCallback(4, req3), 0);
    // Sharing counts; the last free releases the record.
    EXPECT_EQ(ShareSynthesizerInstance(s), s);
    EXPECT_EQ(s->RefCount(), 2);
    FreeSynthesizerInstance(s);
    EXPECT_EQ(OpenSynthInstanceCount(), 1);
    FreeSynthesizerInstance(s);
    EXPECT_EQ(OpenSynthInstanceCount(), 0);
    // Freed last, since s was opened from this library.
    FreeSynthesizerLibrary(lib);
}
