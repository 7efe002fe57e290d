// The control-surface panel library binding, over stand-in libraries and loopback
// ports: the version test, a missing export, the devices of the active setups, the
// controller model from the library's MIDI-out mode, the message queue drained in
// order, feedback words back to the surface, and the setup dialog's answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/MidiTestSupport.h"
#include "midi/PanelBinding.h"
#include "midi/RemoteControl.h"

namespace {

// The folder is chosen by name inside the build tree, so each test picks the library variant it
// needs.
std::string StandIn(const char* name) { return std::string(QOR_BINARY_DIR) + "/standin/" + name; }

class PanelBindingTest : public miditest::MidiBench {
protected:
    void SetUp() override {
        MidiBench::SetUp();
        ResetRemoteControl();
        ASSERT_EQ(InitMidiEngine(0), 0);
        PanelHooks& h = GetPanelHooks();
        h = PanelHooks{};
        h.mainWindow = [] { return 1u; };
        // Captures `this`, so the folder is read when the library is bound. A test can change
        // `folder` and the next binding uses the new one.
        h.libraryFolder = [this] { return folder; };
        // Keeps the text and drops the title; the number of entries tells whether the user would
        // have seen a box.
        h.messageBox = [this](const char* text, const char*) { boxes.push_back(text); };
        h.remoteMessage = [this](uint32_t type, uint32_t value) { drained.push_back({type, value}); };
        // Routes incoming MIDI to the panel; the queue test depends on it for its Send calls.
        GetMidiLayerServices().forwardToPanel = ForwardMidiInToPanel;
        GetPanelSettings() = PanelSettings{};
        ::unsetenv("QOR_STANDIN_OUT_MODE");
        ::unsetenv("QOR_STANDIN_DIALOG");
    }
    void TearDown() override {
        // Unbinds first, while the hooks and devices are still there, and leaves the base bench
        // for last because SetUp started with it.
        UnbindControlPanelLibrary();
        GetPanelHooks() = PanelHooks{};
        GetRemoteHooks() = RemoteHooks{};
        ResetRemoteControl();
        CloseAllMidiEngineDevices();
        MidiBench::TearDown();
    }
    // Setup n (1..4) active on input and output `device`.
    static void Setup(int n, int32_t device) {
        PanelSettings& s = GetPanelSettings();
        // Setup 1 sets bit value 2, setup 2 sets 4 and setup 4 sets 16; bit 0 is left alone. The
        // device arrays count from 0, hence n - 1.
        s.flags |= 2 << (n - 1);
        s.midiIn[n - 1] = device;
        s.midiOut[n - 1] = device;
    }
    std::string folder = StandIn("ok");
    std::vector<std::string> boxes;
    std::vector<std::pair<uint32_t, uint32_t>> drained;
};

TEST_F(PanelBindingTest, OnlyTheRightVersionWithAllExportsBinds) {
    struct Case {
        const char* library;
        bool bound;
    };
    const Case cases[] = {{"ok", true}, {"newer", false}, {"six", false}, {"missing", false}};
    // The settings are filled before binding, since that is when the setups' devices are opened.
    Setup(1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        folder = StandIn(c.library);
        EXPECT_EQ(BindControlPanelLibrary(), c.bound ? 1 : 0);
        EXPECT_EQ(IsControlPanelBound(), c.bound);
        // Takes the setup number counted from 1 and gives -1 when that setup has no open device.
        EXPECT_EQ(PanelInputDevice(1), c.bound ? 0 : -1);
        EXPECT_EQ(GetMidiInDevice(0)->handle != nullptr, c.bound);  // a failed binding leaves no device open
        // Also runs after a failed binding, so unbinding with nothing bound must be harmless.
        UnbindControlPanelLibrary();
        EXPECT_EQ(GetMidiInDevice(0)->handle, nullptr);
    }
    EXPECT_TRUE(boxes.empty());  // silent at binding
    // The high half of the first word is the major version: 0x00070009 is 7.9 and passes,
    // 0x00060009 is 6.9 and fails.
    EXPECT_TRUE(PanelVersionAccepted(0x00070009, 0x00020000));
    EXPECT_FALSE(PanelVersionAccepted(0x00060009, 0x00020000));
}

TEST_F(PanelBindingTest, TheLibrarysMidiOutModeChoosesTheControllerModel) {
    struct Case {
        const char* mode;
        int32_t feedbackMode;
        bool extended, pickup;
    };
    // 0x2000B, 0x7000B, 0x3000B.
    const Case cases[] = {{"0", 0, true, true}, {"1", 1, true, false}, {"2", 2, true, false}};
    Setup(1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ::setenv("QOR_STANDIN_OUT_MODE", c.mode, 1);
        ASSERT_EQ(BindControlPanelLibrary(), 1);
        EXPECT_TRUE(IsControlPanelActive());
        // The low byte is 0x0B in all three words, which is the 11 expected here.
        EXPECT_EQ(GetRemoteModel().model, 11);
        EXPECT_EQ(GetRemoteModel().feedbackMode, c.feedbackMode);
        EXPECT_EQ(GetRemoteModel().extended, c.extended);
        EXPECT_EQ(GetRemoteModel().pickup, c.pickup);
        EXPECT_EQ(PanelOutputDevice(1), 0);  // opened while the record held mode 2
        // The model is chosen at binding, so each round has to unbind before the next mode can
        // take effect.
        UnbindControlPanelLibrary();
    }
}

TEST_F(PanelBindingTest, ASecondSetupAloneOpensItsDevicesButLeavesThePanelInactive) {
    Setup(2, 1);
    // Setup 1 gets a device but not its flag, so device 0 must stay closed: the flag decides, not
    // the number.
    GetPanelSettings().midiIn[0] = 0;
    ASSERT_EQ(BindControlPanelLibrary(), 1);
    // Bound and active are different states: the library is loaded and setup 2 has its devices,
    // yet without setup 1 the panel is not active.
    EXPECT_FALSE(IsControlPanelActive());
    EXPECT_EQ(GetRemoteModel().model, 11);
    EXPECT_EQ(GetRemoteModel().feedbackMode, 0);
    EXPECT_EQ(PanelInputDevice(1), -1);
    EXPECT_EQ(PanelInputDevice(2), 1);
    EXPECT_EQ(PanelOutputDevice(2), 1);
    EXPECT_NE(GetMidiInDevice(1)->handle, nullptr);
    EXPECT_EQ(GetMidiInDevice(0)->handle, nullptr);
    // A device beyond the lists leaves its setup without devices.
    UnbindControlPanelLibrary();
    // Index 1 is setup 2. Binding still succeeds with the bad number, and the setup just reports
    // -1.
    GetPanelSettings().midiIn[1] = 9;
    ASSERT_EQ(BindControlPanelLibrary(), 1);
    EXPECT_EQ(PanelInputDevice(2), -1);
}

TEST_F(PanelBindingTest, QueuedMessagesDrainInOrderOnOneNotification) {
    Setup(1, 0);
    ASSERT_EQ(BindControlPanelLibrary(), 1);
    // Drops anything posted earlier, so the count of three below belongs to the three messages
    // sent here.
    ClearPosts();
    // The status is the lowest byte, then controller, then value. The action is 128 for each
    // channel above the first plus the controller: 128 + 123 = 251, 128 + 18 = 146 and 256 + 16 =
    // 272.
    Send(0x7F7BB1);  // channel 2, controller 123: action 251 (PLAY), 127
    Send(0x7F12B1);  // action 146 (SHIFT)
    Send(0x7F10B2);  // channel 3, controller 16: action 272 (FUNKTION_2), extended
    EXPECT_EQ(Posts(WM_CPANEL_HWMESSAGE).size(), 3u);
    // Three notifications were posted, but one call empties the queue. The handler must therefore
    // accept later calls that find nothing.
    OnPanelHwMessage();
    ASSERT_EQ(drained.size(), 3u);
    for (auto& [type, word] : drained) EXPECT_EQ(type, 213u);
    EXPECT_EQ(DecodeRemoteWord(drained[0].second).action, 251);
    EXPECT_EQ(DecodeRemoteWord(drained[1].second).action, 146);
    EXPECT_EQ(DecodeRemoteWord(drained[2].second).action, 272);
    drained.clear();
    OnPanelHwMessage();  // an empty queue: nothing
    EXPECT_TRUE(drained.empty());
}

TEST_F(PanelBindingTest, FeedbackWordsReachTheSurfaceAsMidi) {
    Setup(1, 0);
    // The output differs from the input, so the feedback does not arrive at the panel's own input
    // 0.
    GetPanelSettings().midiOut[0] = 1;
    ASSERT_EQ(BindControlPanelLibrary(), 1);
    miditest::Listener out;
    out.Open(1);  // what the panel's output 1 sends arrives on loopback input 1
    // These two hooks join the remote control to the panel: one says whether it is there, the
    // other carries the word to the library.
    GetRemoteHooks().panelBound = [] { return IsControlPanelActive(); };
    GetRemoteHooks().sendPanel = [](uint32_t type, uint32_t value, uint32_t data) {
        return SendPanelMessage(type, value, data);
    };
    // The same mapping backwards: 251 = 128 + 123 becomes controller 123 on channel 2, and the
    // button value 1 goes out as 0x7F.
    SendRemoteButton(251, 1);
    // Delivery is not immediate, so the port has to be idle before the words are taken.
    plat::midi::WaitLoopbackIdle(1);
    const std::vector<uint32_t> want = {0x7F7BB1};
    EXPECT_EQ(out.Take(), want);
    out.Close();
}

TEST_F(PanelBindingTest, TheSetupDialogStoresOrReportsItsAnswer) {
    struct Case {
        const char* answer;
        size_t boxes;
        int flags;
    };
    // Answer 2 changes nothing, -1 brings the error box, and 1 stores the dialog's settings, here
    // flag 2 for setup 1.
    const Case cases[] = {{"2", 0, 0}, {"-1", 1, 0}, {"1", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ::setenv("QOR_STANDIN_DIALOG", c.answer, 1);
        boxes.clear();
        GetPanelSettings() = PanelSettings{};
        // No binding is made beforehand; the dialog call binds the library itself, which is why
        // each round unbinds at its end.
        ShowPanelSetupDialog();
        EXPECT_EQ(boxes.size(), c.boxes);
        if (c.boxes) EXPECT_EQ(boxes[0], "returned error");
        // The mask covers bits 1 to 8, where the setup flags lie, and leaves bit 0 out of the
        // comparison.
        EXPECT_EQ(GetPanelSettings().flags & 0x1FE, c.flags);
        UnbindControlPanelLibrary();
    }
    // A library that is missing or has another version (7.9.3.0, 6.9.2.0) is not bound;
    // the setup dialog says so.
    for (const char* library : {"missing", "newer", "six"}) {
        SCOPED_TRACE(library);
        folder = StandIn(library);
        boxes.clear();
        ShowPanelSetupDialog();
        EXPECT_FALSE(IsControlPanelBound());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("not activated"), std::string::npos);
    }
}

}  // namespace
