// The library's boundary: the start-up record's check, the queue of control values to
// the program (growth, order, notification), the packed control value, host messages
// outside the open period, a second setup dialog, the close broadcast at unload, and the
// handlers of the hidden form.
#include <cstdio>
#include <memory>
#include <thread>

#include "panel/PanelFixture.h"
#include "platform/win/windows/Sizing.h"

using namespace paneltest;

namespace {

struct PanelBoundary : PanelFixture {};

TEST_F(PanelBoundary, TheRecordMustHaveItsOwnSize) {
    for (uint32_t size : {static_cast<uint32_t>(sizeof record) - 1, static_cast<uint32_t>(sizeof record) + 1}) {
        record.size = size;
        EXPECT_EQ(InitControlPanel(&record), 0) << size;
    }
    EXPECT_EQ(InitControlPanel(nullptr), 0);
    EXPECT_FALSE(qpanel::S().open);
    EXPECT_EQ(host.tick, nullptr);  // no timer either
    record.size = sizeof record;
    EXPECT_EQ(InitControlPanel(&record), 1);
    EXPECT_NE(host.tick, nullptr);
    // The two queries go out at the first tick, to setup A's output.
    host.sent.clear();
    Tick();
    ASSERT_GE(host.sent.size(), 2u);
    const Sent want0{10, {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7}};
    const Sent want1{10, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}};
    EXPECT_EQ(host.sent[host.sent.size() - 2], want0);
    EXPECT_EQ(host.sent.back(), want1);
}

// A setup name that fills the host's 260-byte buffer without a terminator is cut to the
// setup's own field; nothing past the buffer is read (the sanitizer tree would see it).
TEST_F(PanelBoundary, AnUnterminatedSetupNameIsCutAtItsBuffer) {
    std::unique_ptr<char[]> name(new char[260]);
    std::memset(name.get(), 'N', 260);
    record.setupName[0] = name.get();
    ASSERT_EQ(InitControlPanel(&record), 1);
    EXPECT_EQ(std::string(qpanel::S().options[0].name), std::string(255, 'N'));
}

TEST_F(PanelBoundary, TheQueueGrowsByThirtyTwoAndKeepsItsOrder) {
    Open();
    host.notified.clear();
    for (int i = 0; i < 32; ++i) qpanel::PostControlValue(1, i % 128, 0, 0, 0);
    EXPECT_EQ(qpanel::S().queueCapacity, 32u);
    qpanel::PostControlValue(1, 32, 0, 0, 0);
    EXPECT_EQ(qpanel::S().queueCapacity, 64u);
    for (int i = 33; i < 1000; ++i) qpanel::PostControlValue(1 + i / 128, i % 128, 0, 0, 0);
    EXPECT_EQ(host.notified.size(), 1000u);
    EXPECT_EQ(host.notified.front(), (std::pair<uint32_t, uintptr_t>{kPanelHwMessage, 0}));
    const std::vector<HWMessageEntry> got = Drain();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(got[i].type, 213u);
        EXPECT_EQ(got[i].value, static_cast<uint32_t>((i % 128) | ((1 + i / 128) << 16))) << i;
    }
    HWMessageEntry untouched{7, 7, 7, 7};
    EXPECT_EQ(GetHWMessage(&untouched), 0);
    EXPECT_EQ(untouched.type, 7u);
    EXPECT_EQ(GetHWMessage(nullptr), 0);
}

TEST_F(PanelBoundary, ControlValuesPackByTheirId) {
    Open();
    struct Case {
        int32_t id, value, kind, track;
        bool sent;
        uint32_t word;
    };
    const Case cases[] = {
        {410, 64, 0, 3, true, 0x039AA000u},  {33, 127, 0, 0, true, 0x0021007Fu},
        {17, 8191, 16, 0, true, 0x10111FFFu}, {300, 100, 1, 2, true, 0x022C8C80u},
        {410, 64, 0, 256, false, 0},          {410, 64, 0, -1, false, 0},
    };
    for (const Case& c : cases) {
        qpanel::PostControlValue(c.id, c.value, c.kind, c.track, 0);
        const std::vector<HWMessageEntry> got = Drain();
        ASSERT_EQ(got.size(), c.sent ? 1u : 0u) << c.id << " track " << c.track;
        if (c.sent) EXPECT_EQ(got[0].value, c.word) << c.id;
    }
}

TEST_F(PanelBoundary, HostMessagesDoNothingOutsideTheOpenPeriod) {
    // PLAY learned; the program reports it on.
    HWMessageEntry play{213, (251u << 16) | (3u << 24) | 127u, 0, 0};
    auto learnPlay = [] { Learn(251, 0, 0x90, 0x5E, 127); };
    learnPlay();
    qpanel::S().options[0].active = 1;
    qpanel::S().midiOutOn = true;
    SendHWMessage(&play);
    Tick();
    EXPECT_TRUE(host.sent.empty());
    Open();
    learnPlay();  // the start read the (missing) profile
    SendHWMessage(&play);
    Tick();
    EXPECT_EQ(host.sent, (std::vector<Sent>{Short(10, 0x90, 0x5E, 0x7F)}));
    host.sent.clear();
    CloseControlPanel();
    SendHWMessage(&play);
    Tick();
    EXPECT_TRUE(host.sent.empty());
    // Input is still decoded, but nothing reaches the program.
    Midi(0, 0x7F5E90);
    EXPECT_TRUE(Drain().empty());
    SendHWMessage(nullptr);
}

TEST_F(PanelBoundary, ASecondSetupDialogIsRefused) {
    static int inner = 0;
    static InitControlPanelStruct* outer = nullptr;
    outer = &record;
    host.dialog = []() -> intptr_t {
        inner = ShowControlPanelDialog(outer);
        return 1;
    };
    EXPECT_EQ(ShowControlPanelDialog(&record), 1);
    EXPECT_EQ(inner, -1);
    EXPECT_FALSE(qpanel::S().dialogOpen);
}

TEST_F(PanelBoundary, UnloadingSaysGoodbye) {
    Open();
    qpanel::UnloadLibrary();
    ASSERT_EQ(host.broadcasts.size(), 1u);
    EXPECT_EQ(host.broadcasts[0].first, "CmCloseMessage");
    EXPECT_EQ(host.broadcasts[0].second, 11u);
    // The library's own settings went to the config folder.
    EXPECT_TRUE(std::filesystem::exists(host.configFolder + "QorControlPanel.ini"));
}

// The hidden form's handlers, and its end at unload: the feedback objects go.
TEST_F(PanelBoundary, TheHiddenFormsHandlersAndItsEndAtUnload) {
    Open();
    qpanel::PanelState& st = qpanel::S();
    qpanel::CCmView& view = st.view;
    ASSERT_TRUE(view.created);
    view.OnInputSelected(3);
    EXPECT_EQ(st.deviceIn, 3);
    st.midiOutOn = false;
    view.OnMotorfader(true);
    EXPECT_TRUE(st.motorfader);
    EXPECT_TRUE(st.midiOutOn);
    view.OnMotorfader(false);
    EXPECT_FALSE(st.motorfader);
    ASSERT_EQ(host.broadcasts.size(), 2u);
    for (const auto& b : host.broadcasts) EXPECT_EQ(b, (std::pair<std::string, uintptr_t>{"CmCloseMessage", 11u}));
    // Each close broadcast names the main frame; the four messages were registered when
    // the frame was made and again at each "Motorfader" change.
    const intptr_t frameToken = static_cast<intptr_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&host.frameSlot)));
    EXPECT_EQ(host.broadcastWindows, (std::vector<intptr_t>{frameToken, frameToken}));
    const std::vector<std::string> four = {"CmOpenMessage", "CmCloseMessage", "CmSyncMessage", "CmParameterMessage"};
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), four.begin(), four.end());
    EXPECT_EQ(host.registered, want);
    // The frame answers the four with 1; its size is fixed at 245 x 370; minimising it
    // does not minimise it.
    for (uint32_t m = 0xC100; m < 0xC104; ++m) EXPECT_EQ(host.frameProc(host.frame, m, 0, 0), 1) << m;
    // The form's 1-second timer started with it; a tick changes nothing. A size change
    // lays the form out for its first child's client size, not the size it was sent.
    // The help command opens the program folder's "QorControlpanel.hlp" at its contents.
    ASSERT_EQ(host.windowTimers.size(), 1u);
    EXPECT_EQ(host.windowTimers[0], (std::tuple<void*, uint32_t, uint32_t>{host.frame, 1u, 1000u}));
    const size_t sentBefore = host.sent.size(), notifiedBefore = host.notified.size();
    EXPECT_EQ(host.frameProc(host.frame, plat::win::WM_TIMER, 1, 0), 0);
    EXPECT_EQ(host.sent.size(), sentBefore);
    EXPECT_EQ(host.notified.size(), notifiedBefore);
    EXPECT_EQ(host.frameProc(host.frame, plat::win::WM_SIZE, 0, plat::win::MAKELPARAM(245, 370)), 0);
    EXPECT_EQ(view.layoutWidth, 77);
    EXPECT_EQ(view.layoutHeight, 21);
    EXPECT_EQ(host.frameProc(host.frame, plat::win::WM_COMMAND, 0xE146, 0), 1);
    EXPECT_EQ(host.helps, (std::vector<std::pair<std::string, uint32_t>>{{qpanel::ProgramFolder() + "QorControlpanel.hlp", 3u}}));
    plat::win::MINMAXINFO limits{};
    EXPECT_EQ(host.frameProc(host.frame, plat::win::WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&limits)), 1);
    EXPECT_EQ(limits.ptMinTrackSize, (plat::win::POINT{245, 370}));
    EXPECT_EQ(limits.ptMaxTrackSize, (plat::win::POINT{245, 370}));
    {
        std::FILE* f = std::fopen((host.configFolder + "QorControlPanel.ini").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[SetupB]\r\nactsetup_ID=3\r\nSetupName=Desk Two\r\n", f);
        std::fclose(f);
    }
    view.OnSetupButton(2);
    EXPECT_EQ(st.activeRecord.number, 3);
    EXPECT_EQ(view.SetupNameShown(), "Desk Two");
    view.OnActive();
    EXPECT_TRUE(view.displayActive);
    view.displayLines[1] = "90 3C 7F";
    view.OnDisplayLineKillFocus();
    EXPECT_EQ(view.displayLines[0], "90 3C 7F");
    st.feedback.counter = 5;
    st.modeLeds.groups[2] = 7;
    qpanel::UnloadLibrary();
    EXPECT_EQ(host.frame, nullptr);  // the frame went with the unload
    EXPECT_EQ(st.frame, nullptr);
    EXPECT_FALSE(view.created);
    EXPECT_EQ(st.feedback.counter, 0);
    EXPECT_EQ(st.modeLeds.groups[2], 0);
}

// The MIDI thread and the program's thread at once: the lock keeps them apart (this
// case runs under the thread sanitizer too).
TEST_F(PanelBoundary, TheMidiThreadAndTheProgramThreadShareTheLibrary) {
    Open();
    Learn(17, 0, 0xE0, 0, 0);
    Learn(251, 0, 0x90, 0x5E, 127);
    const int rounds = 2000;
    std::thread midi([&] {
        for (int i = 0; i < rounds; ++i) Midi(0, 0xE0u | (static_cast<uint32_t>(i & 0x7F) << 16));
    });
    size_t drained = 0;
    HWMessageEntry fader{216, 17u << 16, 0, 0};
    HWMessageEntry play{213, (251u << 16) | (3u << 24) | 127u, 0, 0};
    for (int i = 0; i < rounds; ++i) {
        SendHWMessage(i % 2 ? &fader : &play);
        drained += Drain().size();
        if (i % 50 == 0) Tick();
    }
    midi.join();
    drained += Drain().size();
    EXPECT_EQ(drained, static_cast<size_t>(rounds) + 1);  // every fader move, and 403 before the first
}

}  // namespace
