// The main window's menu commands without a document, picked as the user picks
// them (WM_COMMAND from the menu, the menu's check marks as it opens): help,
// manual, web pages and tutorial videos through the desktop's opener, the toolbar
// style, the tool dialogs, the processing format question, the menu rebuild and the
// bars' entries, the raw sample import, and the entries whose windows belong to
// other parts of the program calling their hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/bars/ControlBars.h"
#include "app/shell/DiskHelpers.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/bars/MenuConfig.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Settings.h"
#include "app/shell/StartDialog.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/backend/Shell.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/SampleIo.h"
#include "ui/skin/Sctrl.h"

namespace pw = plat::win;

namespace {

struct FrameMenu : AppInstanceFixture {
    void TearDown() override {
        GetFrameMenuHooks() = FrameMenuHooks{};
        GetFrameMessageHooks() = FrameMessageHooks{};
        GetAudioFileHooks().askImportFormat = nullptr;
        SetSurfaceIniPath("");
        SetMountTableFile("");
        pw::SetShellOpenProgram("");
        AppInstanceFixture::TearDown();
    }
    void Start() {
        ASSERT_TRUE(InitInstance(options));
        h.Pump();
    }
    pw::HWND Frame() const { return GetMainFrame()->Handle(); }
    void Command(unsigned id) { pw::SendMessage(Frame(), pw::WM_COMMAND, id, 0); }
    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // A fake desktop opener that appends what it was given to a log.
    std::string FakeOpener() {
        const std::string log = dir.File("opened.txt");
        WriteFile(dir.File("opener.sh"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
        std::filesystem::permissions(dir.File("opener.sh"), std::filesystem::perms::owner_all);
        pw::SetShellOpenProgram(dir.File("opener.sh"));
        return log;
    }
    // The menu state of a command after its pop-up opened (the update handlers ran).
    pw::UINT StateAfterOpening(pw::HMENU menu, pw::UINT id) {
        pw::HMENU owner = nullptr;
        int pos = 0;
        if (!FindMenuCommand(menu, static_cast<int32_t>(id), &owner, &pos)) return 0xFFFFFFFFu;
        pw::SendMessage(Frame(), pw::WM_INITMENUPOPUP, reinterpret_cast<pw::WPARAM>(owner), 0);
        return pw::GetMenuState(owner, id, pw::MF_BYCOMMAND);
    }
    std::string LastModalText() const { return h.Modals().empty() ? std::string() : h.Modals().back().text; }
};

}  // namespace

TEST_F(FrameMenu, HelpOpensTheManualTheWebPagesAndTheVideosThatExist) {
    Start();
    const std::string log = FakeOpener();
    // A CD-ROM mounted over a scratch folder holds the second video only.
    const std::string cd = dir.File("cdrom");
    std::filesystem::create_directories(cd + "/Videos");
    WriteFile(cd + "/Videos/two.avi", "x");
    WriteFile(dir.File("mounts"), "/dev/sr0 " + cd + " iso9660 ro 0 0\n");
    SetMountTableFile(dir.File("mounts"));
    SetSurfaceIniPath(dir.File("surface.ini"));
    WriteFile(dir.File("surface.ini"), "[Web]\r\nWebpage=https://qorvane.invalid/\r\nUpgradepage=https://qorvane.invalid/up\r\n"
                                       "TutorialVideo1=D:\\Videos\\one.avi\r\nTutorialVideo2=D:\\Videos\\two.avi\r\n");
    pw::HMENU menu = GetMainFrame()->DefaultMenu();
    // Enabled only while the file is there: 33783 plays TutorialVideo2, 33784 TutorialVideo1.
    EXPECT_FALSE(StateAfterOpening(menu, 33783) & pw::MF_GRAYED);
    EXPECT_TRUE(StateAfterOpening(menu, 33784) & pw::MF_GRAYED);
    EXPECT_TRUE(StateAfterOpening(menu, 39828) & pw::MF_GRAYED);
    // Each entry hands its file or page to the opener.
    for (unsigned id : {39694u, 33745u, 33746u, 33783u}) {
        Command(id);
        pw::WaitForShellOpeners();
    }
    // A disabled entry does nothing; a video gone after the menu opened is named missing.
    Command(33784);
    EXPECT_TRUE(h.Modals().empty());
    h.AnswerModal(pw::IDOK);
    GetMainFrame()->OnCmdMsg(33784, pw::CN_COMMAND, nullptr);
    EXPECT_NE(LastModalText().find("tutorial video was not found"), std::string::npos);
    pw::WaitForShellOpeners();
    const std::string manual = plat::os::ToLocalPath(plat::os::ProgramFolderWin()) + "manual.pdf";
    EXPECT_EQ(qortest::ReadWholeFile(log),
              manual + "\nhttps://qorvane.invalid/\nhttps://qorvane.invalid/up\n" + cd + "/Videos/two.avi\n");
    EXPECT_NE(manual.find("/manual.pdf"), std::string::npos);
}

TEST_F(FrameMenu, ChangeToolbarStyleAsksThenFlipsTheStyleForTheNextStart) {
    Start();
    SettingsRecord& s = GetSettings();
    ASSERT_TRUE(s.Flags2 & 0x8u);
    pw::HMENU menu = GetMainFrame()->DefaultMenu();
    EXPECT_FALSE(StateAfterOpening(menu, 33517) & pw::MF_CHECKED);
    h.AnswerModal(pw::IDCANCEL);
    Command(33517);
    EXPECT_TRUE(s.Flags2 & 0x8u);
    EXPECT_NE(LastModalText().find("toolbar style changes at the next start of Qorvane"), std::string::npos);
    h.AnswerModal(pw::IDOK);
    Command(33517);
    EXPECT_FALSE(s.Flags2 & 0x8u);
    EXPECT_EQ(ToolbarStyleRestartFlag, 1);
    EXPECT_TRUE(StateAfterOpening(menu, 33517) & pw::MF_CHECKED);
    // The bars of this run stay; the next start has the plain bars.
    EXPECT_NE(GetControlBar(59392), nullptr);
    PostMessage(Frame(), pw::WM_COMMAND, 57665, 0);
    RunMainLoop();
    ExitInstance();
    Start();
    EXPECT_FALSE(GetSettings().Flags2 & 0x8u);
    h.AnswerModal(pw::IDOK);
    Command(33512);  // editing a bar needs the new style
    EXPECT_NE(LastModalText().find("only possible with the new flat toolbar style"), std::string::npos);
    h.AnswerModal(pw::IDOK);
    Command(33517);
    EXPECT_EQ(ToolbarStyleRestartFlag, 0);
}

TEST_F(FrameMenu, ToolDialogsAndWindowsOpenFromTheirEntries) {
    Start();
    struct Case {
        unsigned id;
        const char* title;
    } cases[] = {{33598, "Buffer Settings"}, {290, "Playback Capabilities"}, {32909, "Delete Wave Project"}};
    for (const Case& c : cases) {
        std::string title;
        h.AnswerModalWith([&](pw::HWND dlg) {
            title = pw::GetWindowString(dlg);
            pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        Command(c.id);
        EXPECT_EQ(title, c.title) << c.id;
    }
    // Playback Control shows the playback parameters and hides them again.
    EXPECT_FALSE(IsPlayParametersOpen());
    Command(32954);
    EXPECT_TRUE(IsPlayParametersOpen());
    Command(32954);
    h.Pump();
    EXPECT_FALSE(IsPlayParametersOpen());
}

TEST_F(FrameMenu, KeepingTheFormatWithPluginsStopsPlaybackAndChangesNothing) {
    Start();
    SettingsRecord& s = GetSettings();
    int stops = 0;
    bool playing = true;
    GetMainTimerHooks().isPlaying = [&] { return playing; };
    GetMainTimerHooks().stopPlay = [&](int) { ++stops, playing = false; };
    GetFrameMenuHooks().virtualProjectsHoldPlugins = [] { return true; };
    s.ProcessingFormat = 2;
    // The second answer keeps the format; playback stopped anyway.
    h.AnswerModalWith([](pw::HWND dlg) { pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0); });
    Command(33258);
    EXPECT_EQ(s.ProcessingFormat, 2);
    EXPECT_EQ(stops, 1);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(LastModalText().find("plug-ins"), std::string::npos);
    h.AnswerModalWith([](pw::HWND dlg) { pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0); });
    Command(33258);
    EXPECT_EQ(s.ProcessingFormat, 1);
    EXPECT_TRUE(s.Flags & 0x40u);
    // Without plug-ins nothing is asked.
    GetFrameMenuHooks().virtualProjectsHoldPlugins = [] { return false; };
    const size_t asked = h.Modals().size();
    Command(33259);
    EXPECT_EQ(s.ProcessingFormat, 2);
    EXPECT_EQ(h.Modals().size(), asked);
}

TEST_F(FrameMenu, RebuildMenuAndTheBarsEntriesFollowTheirState) {
    Start();
    pw::HMENU menu = GetMainFrame()->DefaultMenu();
    pw::HMENU owner = nullptr;
    int pos = 0;
    HiddenMenuCommands() = {33021};
    ASSERT_TRUE(FindMenuCommand(menu, 33021, &owner, &pos));
    Command(33312);
    EXPECT_FALSE(FindMenuCommand(menu, 33021, &owner, &pos));
    HiddenMenuCommands().clear();
    // The range bar starts hidden; its entry shows it and is checked then.
    EXPECT_FALSE(StateAfterOpening(menu, 19398) & pw::MF_CHECKED);
    EXPECT_TRUE(StateAfterOpening(menu, 59392) & pw::MF_CHECKED);
    Command(19398);
    EXPECT_TRUE(pw::IsWindowVisible(GetControlBar(19398)));
    EXPECT_TRUE(StateAfterOpening(menu, 19398) & pw::MF_CHECKED);
}

TEST_F(FrameMenu, EntriesOfOtherPartsCallTheirHooks) {
    Start();
    std::vector<std::string> calls;
    FrameMenuHooks& f = GetFrameMenuHooks();
    pw::HMENU menu = GetMainFrame()->DefaultMenu();
    // Before a feature's part is built its entries show disabled.
    f = FrameMenuHooks{};
    for (unsigned id : {32983u, 33528u, 32907u, 33275u, 34417u, 34485u, 33943u})
        EXPECT_TRUE(StateAfterOpening(menu, id) & pw::MF_GRAYED) << id;
    auto note = [&](const char* what) { return [&calls, what] { calls.push_back(what); }; };
    f.openHdWaveProject = note("hd");
    f.openRamWaveProject = note("ram");
    f.importAudioFiles = [&](int mode) { calls.push_back("import " + std::to_string(mode)); };
    f.importAudioCommand = [&](unsigned id) { calls.push_back("importcmd " + std::to_string(id)); };
    f.openSessionFile = note("session");
    f.openTocProject = note("toc");
    f.importDdpFile = note("ddp");
    f.newVirtualProject = note("newvip");
    f.deleteVirtualProject = note("delvip");
    f.saveSession = note("savesession");
    f.batchProcessing = note("batch");
    f.ftpDownload = note("ftp");
    f.loadCdTracks = note("cd");
    f.waveformGenerator = note("generator");
    f.toggleTransportConsole = note("transport");
    f.toggleVisualisations = [&](bool reset) { calls.push_back(reset ? "visual reset" : "visual"); };
    f.toggleManagers = note("managers");
    f.showManagerPage = [&](int page) { calls.push_back("page " + std::to_string(page)); };
    f.ditheringDialog = note("dither");
    f.undoDefinitions = note("undo");
    f.lockDefinitions = note("lock");
    f.drawModeDefinition = note("drawmode");
    f.ensureMasterEffectChain = note("master");
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {32898, "hd"},        {32897, "ram"},         {32983, "import 1"},  {33528, "import 7"},
        {32803, "importcmd 32803"}, {32805, "importcmd 32805"}, {32985, "session"}, {33535, "toc"},
        {39756, "ddp"},       {32907, "newvip"},      {33782, "delvip"},    {32986, "savesession"},
        {33975, "batch"},     {33743, "ftp"},         {33236, "cd"},        {33279, "generator"},
        {33158, "transport"}, {33275, "visual"},      {34417, "managers"},  {34485, "page 0"},
        {34486, "page 2"},    {33261, "dither"},      {32970, "undo"},      {33061, "lock"},
        {32948, "drawmode"},  {33943, "master"},
    };
    for (const auto& [id, want] : cases) {
        calls.clear();
        Command(id);
        EXPECT_EQ(calls, std::vector<std::string>{want}) << id;
        if (FindMenuCommand(menu, static_cast<int32_t>(id), nullptr, nullptr)) EXPECT_FALSE(StateAfterOpening(menu, id) & pw::MF_GRAYED) << id;
    }
    // Check marks from the owners' states; Manager is enabled while its part is there.
    bool shown = false;
    f.transportConsoleShown = [&] { return shown; };
    f.managersOpen = [&] { return shown; };
    EXPECT_FALSE(StateAfterOpening(menu, 33158) & pw::MF_CHECKED);
    shown = true;
    EXPECT_TRUE(StateAfterOpening(menu, 33158) & pw::MF_CHECKED);
    EXPECT_TRUE(StateAfterOpening(menu, 34417) & pw::MF_CHECKED);
}

TEST_F(FrameMenu, ImportSampleAsksForTheFileAndItsFormatAndOpensTheSamples) {
    Start();
    // Raw 16-bit little-endian mono samples made by sox.
    const std::string raw = dir.File("take.pcm");
    qortest::Shell("sox -r 44100 -c 1 -b 16 -e signed -n -t raw '" + raw + "' synth 300s sine 440 2>&1");
    ASSERT_EQ(std::filesystem::file_size(raw), 600u);
    GetAudioFileHooks().askImportFormat = [](const char*, ImportFormatChoice* c) {
        *c = ImportFormatChoice{0, 0, 44100, 0};  // 16 bit, mono
        return 1;
    };
    std::string title;
    h.AnswerModalWith([&](pw::HWND dlg) {
        title = pw::GetWindowString(dlg);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(33507);
    EXPECT_EQ(title, "Import Sample");
    EXPECT_TRUE(MdiChildren(GetMainFrameClient()).empty());
    h.AnswerFileDialog(plat::os::ToWindowsPath(raw));
    Command(33507);
    std::vector<pw::HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    ProjektInfo* pi = nullptr;
    for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p->pi_Length == 300 && !pi) pi = p;
    ASSERT_NE(pi, nullptr);
    // The wave project holds the file's samples as they were.
    ProjektInfo* wave = pi->pi_Kind == 1 ? pi : nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p && !wave; p = NextOf(p))
        if (p->pi_Length == 300) wave = p;
    ASSERT_NE(wave, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_NE(si, nullptr);
    std::string content(static_cast<size_t>(SampleDataBytes(si)), '\0');
    ASSERT_EQ(ReadSampleBytes(si, 0, content.data(), static_cast<int64_t>(content.size())), 1);
    EXPECT_EQ(content, qortest::ReadWholeFile(raw));
}

namespace {
int g_projectWindowUpdates = 0;
void CountProjectWindowUpdates() { ++g_projectWindowUpdates; }
}  // namespace

// Private messages of other parts of the program reach their owners through the
// frame; a skin choice of the project windows reloads their skin and redraws them.
TEST_F(FrameMenu, PrivateMessagesReachTheirOwnersAndASkinChoiceIsApplied) {
    Start();
    SctrlOwnerHooks& owner = GetSctrlOwnerHooks();
    const auto installed = owner.updateAllProjectWindows;
    ASSERT_NE(installed, nullptr);
    owner.updateAllProjectWindows = &CountProjectWindowUpdates;
    g_projectWindowUpdates = 0;
    EXPECT_EQ(pw::SendMessage(Frame(), 1143, 0, 0), 1);
    EXPECT_EQ(g_projectWindowUpdates, 1);
    // Posted, as the skin list posts it.
    ASSERT_TRUE(PostMainFrameMessage(1143, 0, 0));
    h.Pump();
    EXPECT_EQ(g_projectWindowUpdates, 2);
    owner.updateAllProjectWindows = installed;

    std::vector<std::string> calls;
    FrameMessageHooks& m = GetFrameMessageHooks();
    int object = 0;
    m.openObjectEditorFor = [&](int mode, void* o) { calls.push_back("editor " + std::to_string(mode) + (o == &object ? " object" : "")); };
    m.selectRecordInput = [&](int index, void*) { calls.push_back("input " + std::to_string(index)); };
    m.openSurroundPanner = [&](int track) { calls.push_back("panner " + std::to_string(track)); };
    m.drainPanelQueue = [&] { calls.push_back("panel"); };
    m.panelStateUpdate = [&](int flag) { calls.push_back("panel state " + std::to_string(flag)); };
    m.pluginIdle = [&](void*, int kind) { calls.push_back("idle " + std::to_string(kind)); };
    m.sendMidiShortMessage = [&](pw::WPARAM w, pw::LPARAM) { calls.push_back("midi " + std::to_string(w)); };
    const pw::LPARAM obj = reinterpret_cast<pw::LPARAM>(&object);
    struct Case {
        pw::UINT msg;
        pw::WPARAM w;
        pw::LPARAM l;
        pw::LRESULT answer;
    } cases[] = {{1141, 2, obj, 1}, {1141, 0, obj, 1},  // mode 0 opens nothing
                 {1147, 3, 0, 1},   {1151, 4, 0, 1},    {1154, 0, 0, 1}, {1155, 1, 0, 1},
                 {1169, 5, 3, 0},   {1169, 5, 7, 0},    // kind 7 gets no idle call
                 {1180, 9, 0, 1},   {1175, 100, 0, 1}}; // no play project: nothing moves
    for (const Case& c : cases) EXPECT_EQ(pw::SendMessage(Frame(), c.msg, c.w, c.l), c.answer) << c.msg;
    EXPECT_EQ(calls, (std::vector<std::string>{"editor 2 object", "input 3", "panner 4", "panel", "panel state 1", "idle 3",
                                               "midi 9"}));
    GetFrameMessageHooks() = FrameMessageHooks{};
}
