// Plug-ins through the program, headless, with the test plug-ins of the tree (a
// stereo gain, a one-input delay of 1000 samples, a sine instrument) in the test's
// plug-in folder: the effect-insert menu of a track's first slot lists them and
// inserts one; its editor window shows the generic parameter form, whose fader sets
// the parameter; the slot commands name, bypass and remove it; "DirectX / VST
// Plugins..." of the Edit menu runs a range of a wave file through the plug-in that
// the destructive chain editor got, and the file then equals the plug-in's own
// processing of the input sample by sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/plugins/ChainEditor.h"
#include "app/plugins/PluginSlotMenu.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "plugins/DxChain.h"
#include "plugins/DxChainStore.h"
#include "plugins/DxPluginHost.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "platform/win/frame/Frame.h"
#include "view/heads/HeadHooks.h"

namespace pw = plat::win;

namespace {

std::vector<std::string> MenuTexts(pw::HMENU m) {
    std::vector<std::string> out;
    for (int i = 0; m && i < pw::GetMenuItemCount(m); ++i) out.push_back(pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION));
    return out;
}

int PositionOf(pw::HMENU m, const std::string& text) {
    const std::vector<std::string> t = MenuTexts(m);
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == text) return static_cast<int>(i);
    return -1;
}

struct PluginUiTest : AppInstanceFixture {
    ProjektInfo* vip = nullptr;

    void Start() {
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "gain.so' '" + bin + "delay.so' '" + bin +
                       "sine.so' '" + dir.Path() + "/vst/'");
        ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
        ASSERT_TRUE(InitInstance(options));
    }
    void OpenVip() {
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = qortest::VirtualProjectRequest("fx.VIP", 1, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
        vip = qortest::OpenFromFileMenu(h, folder + "fx.VIP");
        ASSERT_NE(vip, nullptr);
    }
    SampleInfo* Track() { return HeadOf<SampleInfo>(&vip->pi_TrackList); }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    // Drags the editor's fader of row `row` from its middle by `fraction` of its width.
    void DragFader(pw::HWND editor, int row, double fraction) {
        pw::HWND f = pw::GetDlgItem(editor, kFormFader + row);
        ASSERT_NE(f, nullptr);
        pw::RECT r{};
        pw::GetClientRect(f, &r);
        const pw::POINT from = h.At(f, r.right / 2, r.bottom / 2);
        const pw::POINT to{from.x + static_cast<int32_t>(r.right * fraction), from.y};
        h.MouseDown(from);
        h.MouseMove(to);
        h.MouseUp(to);
        h.Pump();
        h.Advance(600);
    }
    static std::vector<int16_t> Samples(const std::string& file) {
        const std::string raw = qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - 2>/dev/null");
        std::vector<int16_t> v(raw.size() / 2);
        if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
};

// Track 1's first slot: "No Effect", "FX Inserts", "DirectX" (one greyed line),
// "VST FX" with the effects, a separator and "VSTi" with the instrument; choosing
// "gain" from the menu inserts it and opens its editor on the generic form.
TEST_F(PluginUiTest, FirstSlotMenuInsertsAnEffectAndOpensItsGenericForm) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenVip());
    SetPopupContext(vip, 27, 0);
    int32_t leftOut = -1;
    pw::HMENU built = BuildTrackFxInsertMenu(vip, 0x4001, &leftOut);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(leftOut, 0);
    EXPECT_EQ(MenuTexts(built), (std::vector<std::string>{"No Effect", "FX Inserts", "DirectX", "VST FX", "", "VSTi"}));
    EXPECT_EQ(MenuTexts(pw::GetSubMenu(built, 2)), (std::vector<std::string>{"Not available on this system"}));
    EXPECT_TRUE(pw::GetMenuState(pw::GetSubMenu(built, 2), 0, pw::MF_BYPOSITION) & pw::MF_GRAYED);
    EXPECT_EQ(MenuTexts(pw::GetSubMenu(built, 3)), (std::vector<std::string>{"delay", "gain"}));
    EXPECT_EQ(MenuTexts(pw::GetSubMenu(built, 5)), (std::vector<std::string>{"sine"}));
    // D = 0, two effects: the instrument's id follows them.
    EXPECT_EQ(pw::GetMenuItemID(pw::GetSubMenu(built, 3), 1), static_cast<pw::UINT>(kInsertFirst + 1));
    EXPECT_EQ(pw::GetMenuItemID(pw::GetSubMenu(built, 5), 0), static_cast<pw::UINT>(kInsertFirst + 2));
    EXPECT_EQ(MenuTexts(pw::GetSubMenu(built, 1)).front(), "Dehisser");
    pw::DestroyMenu(built);
    // The surround slot menu: "No Effect", "Surround FX" and the instrument groups.
    built = BuildTrackFxInsertMenu(vip, 0x20001, &leftOut);
    EXPECT_EQ(MenuTexts(built), (std::vector<std::string>{"No Effect", "Surround FX", "", "VSTi"}));
    pw::DestroyMenu(built);

    // An empty track: "No Effect", and every command gives 0.
    HeadHooks& hh = GetHeadHooks();
    char name[64] = "";
    bool bypassed = true;
    EXPECT_FALSE(hh.pluginSlotName(vip, Track(), 0, name, sizeof name, &bypassed));
    EXPECT_EQ(GetTrackPluginSlotName(vip, Track(), 0, name, sizeof name, 0x1C0000), 0);
    EXPECT_STREQ(name, "No Effect");
    for (int op : {1, 2, 4, 8}) EXPECT_EQ(hh.pluginSlotCommand(vip, Track(), 1, op, 0x1C0000), 0) << op;

    // Through the menu as the head shows it: "VST FX" > "gain" with the keys.
    std::vector<std::string> tracked;
    h.AnswerModalWith([&](pw::HWND) {
        pw::HMENU m = CurrentTrackedPopup();
        tracked = MenuTexts(m);
        const int vst = PositionOf(m, "VST FX");
        ASSERT_GE(vst, 0);
        for (int i = 0; i <= vst; ++i) h.Key(pw::VK_DOWN);
        h.Key(pw::VK_RIGHT);
        h.Key(pw::VK_DOWN);
        h.Key(pw::VK_RETURN);
        h.Pump();
    });
    SetPopupContext(vip, 27, 0);
    hh.showTrackFxInsertMenu(vip, Track(), 1, 0x4001, 200, 200);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(tracked.size(), 6u);
    ASSERT_EQ(CountPluginSlots(Track()->si_Plugins, 0), 1);
    VSTPlugin* gain = GetPluginSlot(Track()->si_Plugins, 0);
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->GetName(), "gain");
    EXPECT_TRUE(hh.pluginSlotName(vip, Track(), 0, name, sizeof name, &bypassed));
    EXPECT_STREQ(name, "gain");
    EXPECT_FALSE(bypassed);

    // Its editor: the generic form, row 1 on "01: Gain", the rest "None".
    pw::HWND editor = PluginEditorWindow(gain);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(pw::GetWindowString(editor).rfind("gain - Track 1  \"", 0), 0u) << pw::GetWindowString(editor);
    EXPECT_EQ(pw::GetDlgItemString(editor, kFormCombo), "01: Gain");
    EXPECT_EQ(pw::GetDlgItemString(editor, kFormCombo + 1), "None");
    pw::HMENU frameMenu = pw::GetMenu(editor);
    ASSERT_NE(frameMenu, nullptr);
    EXPECT_TRUE(pw::GetMenuState(frameMenu, kEdPluginDialog, pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    EXPECT_TRUE(pw::GetMenuState(frameMenu, kEdMonitoring, pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    // Dragged to the left from the middle: below the plug-in's 0.5, on the fader's 0.005 grid.
    ASSERT_NO_FATAL_FAILURE(DragFader(editor, 0, -0.2));
    const float value = gain->GetParameterValue(0);
    EXPECT_GT(value, 0.05f);
    EXPECT_LT(value, 0.45f);
    EXPECT_NEAR(value * 200.0f, std::round(value * 200.0f), 1e-3f);
    char shown[64] = "";
    gain->FormatParameter(0, shown);
    EXPECT_EQ(pw::GetDlgItemString(editor, kFormValue), shown);
    // Its automation box (allowed for a track's effect; "None" rows have none): ticking
    // it gives parameter 0 a lane of the track (slot 1, on and active, holding the
    // present value); unticking switches the lane off and keeps its binding.
    EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(editor, kFormAuto)));
    EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(editor, kFormAuto + 1)));
    EXPECT_FALSE(pw::IsDlgButtonChecked(editor, kFormAuto));
    Click(editor, kFormAuto);
    const TrackCurve& lane = Track()->si_Curves[2];
    EXPECT_TRUE(pw::IsDlgButtonChecked(editor, kFormAuto));
    EXPECT_EQ(lane.tc_ControllerSettings[1], 1);
    EXPECT_EQ(lane.tc_ControllerSettings[2], 0);
    EXPECT_EQ(lane.tc_Flags & 3, 3);
    EXPECT_EQ(lane.tc_FixedValue, static_cast<int32_t>(std::trunc(value * 65536.0f - 32768.0f)));
    Click(editor, kFormAuto);
    EXPECT_FALSE(pw::IsDlgButtonChecked(editor, kFormAuto));
    EXPECT_EQ(lane.tc_Flags & 2, 0);
    EXPECT_EQ(lane.tc_ControllerSettings[1], 1);
    qortest::Screenshot(h, editor, "plugin-editor-generic-form", qortest::ShotCheck::Drawn);

    // The saved project holds the plug-in: its "vstx" chunk names the library.
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(vip, folder + "saved.VIP", 1, 0), nullptr);
    const std::string saved = qortest::ReadWholeFile(dir.File("saved.VIP"));
    EXPECT_NE(saved.find("vstx"), std::string::npos);
    EXPECT_NE(saved.find("gain.so"), std::string::npos);

    // Bypass from the slot, then removal: the editor goes with the plug-in.
    EXPECT_EQ(hh.pluginSlotCommand(vip, Track(), 1, 2, 0x1C0000), 1);
    EXPECT_EQ(hh.pluginSlotCommand(vip, Track(), 1, 1, 0x1C0000), 1);
    EXPECT_EQ(hh.pluginSlotCommand(vip, Track(), 1, 8, 0x1C0000), 1);
    h.Pump();
    EXPECT_EQ(CountPluginSlots(Track()->si_Plugins, 0), 0);
    EXPECT_EQ(PluginEditorWindow(gain), nullptr);
}

// The Debian plug-ins (dpf-plugins-vst, lsp-plugins-vst): LSP's delay in its own
// sub-popup of "VST FX"; 3BandEQ's form lists its parameters, and choosing parameter
// 5 in row 1 with Shift held gives the rows 5, 6, ... and "None" past the last.
TEST_F(PluginUiTest, DebianPluginsGroupByFolderAndShiftFillsTheFormsRows) {
    const std::string lsp = "/usr/lib/vst/lsp-plugins/";
    if (!plat::os::FileExistsWin(plat::os::ToWindowsPath("/usr/lib/vst/3BandEQ-vst.so")) ||
        !plat::os::FileExistsWin(plat::os::ToWindowsPath(lsp + "comp-delay-mono.so")))
        GTEST_SKIP() << "dpf-plugins-vst and lsp-plugins-vst are not installed";
    // LSP's large library takes its time to load in an instrumented child on a busy
    // machine; the scan's answer time is not what this test is about.
    struct AnswerTime {
        int32_t was = PluginScanAnswerMs;
        AnswerTime() { PluginScanAnswerMs = 60000; }
        ~AnswerTime() { PluginScanAnswerMs = was; }
    } answerTime;
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst/lsp-plugins' && cp /usr/lib/vst/3BandEQ-vst.so '" + dir.Path() +
                   "/vst/' && cp '" + lsp + "comp-delay-mono.so' '" + lsp + "lsp-plugins-vst2-1.2.5.so' '" + dir.Path() +
                   "/vst/lsp-plugins/'");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenVip());
    SetPopupContext(vip, 27, 1);
    pw::HMENU built = BuildTrackFxInsertMenu(vip, 0x4001, nullptr);
    ASSERT_NE(built, nullptr);
    pw::HMENU vst = pw::GetSubMenu(built, 3);
    const std::vector<std::string> effects = MenuTexts(vst);
    const int folder = PositionOf(vst, "lsp-plugins");
    ASSERT_GE(folder, 0) << ::testing::PrintToString(effects);
    EXPECT_EQ(MenuTexts(pw::GetSubMenu(vst, folder)), (std::vector<std::string>{"comp-delay-mono"}));
    EXPECT_GE(PositionOf(vst, "3BandEQ-vst"), 0);
    pw::DestroyMenu(built);

    ASSERT_GT(InsertTrackEffect(vip, Track(), [] {
                  for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
                      char n[64] = "";
                      GetEffectEntry(i, n, sizeof n);
                      if (std::string(n) == "3BandEQ-vst") return i;
                  }
                  return -1;
              }(), false),
              0);
    VSTPlugin* eq = GetPluginSlot(Track()->si_Plugins, 0);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(GetHeadHooks().pluginSlotCommand(vip, Track(), 1, 4, 0x1C0000), 0);
    pw::HWND editor = PluginEditorWindow(eq);
    ASSERT_NE(editor, nullptr);
    const int32_t count = eq->GetNumParams();
    ASSERT_GE(count, 5);
    char first[64] = "";
    eq->GetParamName(0, first);
    EXPECT_EQ(pw::GetDlgItemString(editor, kFormCombo), std::string("01: ") + first);
    pw::HWND combo = pw::GetDlgItem(editor, kFormCombo);
    h.KeyDown(pw::VK_SHIFT);
    pw::SendMessage(combo, pw::CB_SETCURSEL, 5, 0);
    pw::SendMessage(editor, pw::WM_COMMAND, pw::MAKEWPARAM(kFormCombo, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
    h.KeyUp(pw::VK_SHIFT);
    h.Pump();
    for (int r = 0; r < kFormRows; ++r) {
        const int32_t p = 4 + r;
        EXPECT_EQ(PluginEditorRowParameter(eq, r), p < count ? p : -1) << r;
        if (p >= count) EXPECT_EQ(pw::GetDlgItemString(editor, kFormCombo + r), "None") << r;
    }
    qortest::Screenshot(h, editor, "plugin-editor-3bandeq", qortest::ShotCheck::Drawn);
}

// Many scanned libraries (the scan's cache file names them, so that none is tested
// again): with 10 VST effects and no DirectX plug-ins the first instrument's id is
// 34612, and the 41st instrument starts the VSTi list's second column.
TEST_F(PluginUiTest, TenEffectsPutTheFirstInstrumentAt34612AndThe41stStartsAColumn) {
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    const std::string vst = dir.Path() + "/vst/";
    std::string cache = "IniVersion=7150\nDirectoryRecursionDepth=0\n";
    std::string copies = "mkdir -p '" + vst + "'";
    for (int i = 0; i < 51; ++i) {
        const std::string name = (i < 10 ? "fx" : "syn") + std::to_string(i);
        copies += " && ln -s '" + bin + (i < 10 ? "gain.so' '" : "sine.so' '") + vst + name + ".so'";
        cache += "\"" + plat::os::ToWindowsPath(vst + name + ".so") + "\"," + (i < 10 ? "0" : "1") + ",\"" + name + "\"\n";
    }
    qortest::Shell(copies);
    qortest::WriteTextFile(dir.File("VstPlugins.ini"), cache);
    ::setenv("VST_PATH", vst.c_str(), 1);
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NO_FATAL_FAILURE(OpenVip());
    SetPopupContext(vip, 27, 0);
    int32_t leftOut = -1;
    pw::HMENU built = BuildTrackFxInsertMenu(vip, 0x4001, &leftOut);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(leftOut, 0);
    ASSERT_EQ(MenuTexts(built), (std::vector<std::string>{"No Effect", "FX Inserts", "DirectX", "VST FX", "", "VSTi"}));
    pw::HMENU effects = pw::GetSubMenu(built, 3);
    pw::HMENU instruments = pw::GetSubMenu(built, 5);
    EXPECT_EQ(pw::GetMenuItemCount(effects), 10);
    ASSERT_EQ(pw::GetMenuItemCount(instruments), 41);
    EXPECT_EQ(pw::GetMenuItemID(effects, 0), 34602u);
    EXPECT_EQ(pw::GetMenuItemID(instruments, 0), 34612u);
    EXPECT_EQ(pw::GetMenuItemID(instruments, 40), 34652u);
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ((pw::GetMenuState(instruments, static_cast<pw::UINT>(i), pw::MF_BYPOSITION) & pw::MF_MENUBARBREAK) != 0,
                  i == 40)
            << i;
    pw::DestroyMenu(built);
}

// The Programs menu starts its columns at items 1, 41 and 81 and lists what fits the
// command range.
TEST_F(PluginUiTest, ProgramMenuColumnsStartAtItems1And41And81) {
    EXPECT_FALSE(ProgramMenuStartsColumn(1));
    EXPECT_TRUE(ProgramMenuStartsColumn(41));
    EXPECT_TRUE(ProgramMenuStartsColumn(81));
    EXPECT_FALSE(ProgramMenuStartsColumn(80));
    EXPECT_EQ(ProgramMenuItemCount(100), 100);
    EXPECT_EQ(ProgramMenuItemCount(5000), 800);
}

// The track chain editor ("Track Plugins..."): a pre-fader delay (latency 1000) and a
// post-fader gain at 44.1 kHz give the pre header its latency, the post header none;
// moving the last pre-fader plug-in down makes it the first post-fader one.
TEST_F(PluginUiTest, TrackChainEditorShowsSidesLatencyAndMovesAcrossTheFader) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenVip());
    SampleInfo* t = Track();
    int32_t delayIndex = -1, gainIndex = -1;
    for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
        char n[64] = "";
        GetEffectEntry(i, n, sizeof n);
        if (std::string(n) == "delay") delayIndex = i;
        if (std::string(n) == "gain") gainIndex = i;
    }
    ASSERT_GE(delayIndex, 0);
    ASSERT_GE(gainIndex, 0);
    VSTPlugin* d = CreateVstEffect(delayIndex);
    VSTPlugin* g = CreateVstEffect(gainIndex);
    ASSERT_TRUE(d && g);
    ASSERT_GT(InsertPluginSlot(&t->si_Plugins, d, -2), 0);
    ASSERT_GT(InsertPluginSlot(&t->si_Plugins, g, -1), 0);
    ChainEditorSetup s;
    s.project = vip;
    s.preSlot = TrackDxSlot(vip, t, 0, 1, true);
    s.postSlot = TrackDxSlot(vip, t, 0, 2, true);
    s.list = &t->si_Plugins;
    std::vector<std::string> texts;
    for (const ChainEditorRow& r : ChainEditorRows(s)) texts.push_back(r.text);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "-------------Pre---(Latency: 1000 smpl/  22 ms)");
    EXPECT_EQ(texts[2], "delay");
    EXPECT_EQ(texts[3], "-------------Post-----------------------------");
    EXPECT_EQ(texts[5], "gain");

    // Through the program: Track Plugins... of the current track, the delay moved down.
    StoreCurrentTrack(vip, 0);
    Command(33437);
    pw::HWND ed = ChainEditorWindow(s.preSlot, s.list);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(pw::GetWindowString(ed), "DirectX / VST Plug-Ins Track 1");
    EXPECT_EQ(pw::SendDlgItemMessage(ed, kCeActive, pw::LB_GETCOUNT, 0, 0), 6);
    pw::SendDlgItemMessage(ed, kCeActive, pw::LB_SETCURSEL, 2, 0);
    Click(ed, kCeDown);
    EXPECT_FALSE(d->flags & kPlugPreFader);
    texts.clear();
    for (const ChainEditorRow& r : ChainEditorRows(s)) texts.push_back(r.text);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "-------------Pre--------------------------------");
    EXPECT_EQ(texts[2], "-------------Post---(Latency: 1000 smpl/  22 ms)");
    EXPECT_EQ(texts[4], "delay");
    // The DirectX list is greyed: this system has none.
    EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(ed, kCeDxButton)));
    Click(ed, kCeVstButton);
    EXPECT_EQ(pw::SendDlgItemMessage(ed, kCeInstalled, pw::LB_GETCOUNT, 0, 0), 2);
    qortest::Screenshot(h, ed, "plugin-chain-editor", qortest::ShotCheck::Drawn);
    Click(ed, pw::IDCANCEL);
    EXPECT_EQ(ChainEditorWindow(s.preSlot, s.list), nullptr);
}

// A chain preset keeps a kept DirectX record byte for byte; an empty chain is not
// saved; a preset whose record passes the file's end keeps what was read.
TEST_F(PluginUiTest, ChainPresetsKeepKeptRecordsAndStopAtTheFilesEnd) {
    ASSERT_NO_FATAL_FAILURE(Start());
    FilterGraph chain(kDxModeRealtime, 1, nullptr);
    const std::string empty = dir.File("empty.plg"), one = dir.File("one.plg"), back = dir.File("back.plg");
    EXPECT_FALSE(SaveChainPreset(&chain, plat::os::ToWindowsPath(empty)));
    EXPECT_FALSE(std::filesystem::exists(empty));
    PInNode node;
    node.name = "Kept";
    node.clsid = DxGuid::FromText("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    node.data = {1, 2, 3, 4, 5};
    node.saveSize = 5;
    node.state = 3;
    chain.InsertKeptNode(-1, node);
    ASSERT_TRUE(SaveChainPreset(&chain, plat::os::ToWindowsPath(one)));
    FilterGraph loaded(kDxModeRealtime, 1, nullptr);
    EXPECT_EQ(LoadChainPreset(&loaded, plat::os::ToWindowsPath(one)), 0);
    ASSERT_EQ(loaded.PluginCount(), 1);
    ASSERT_TRUE(SaveChainPreset(&loaded, plat::os::ToWindowsPath(back)));
    EXPECT_EQ(qortest::ReadWholeFile(one), qortest::ReadWholeFile(back));
    // Cut inside the record's state (32 bytes of header, 16 + 4 + 44 + 4 + 8 of the
    // record, then 2 of its 5 state bytes): the load says so and keeps what it read.
    const std::string bytes = qortest::ReadWholeFile(one);
    const std::string cut = dir.File("cut.plg");
    {
        std::ofstream f(cut, std::ios::binary);
        f << bytes.substr(0, 110);
    }
    std::string told;
    h.AnswerModalWith([&](pw::HWND box) {
        for (pw::HWND c = pw::GetWindow(box, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
            told += pw::GetWindowString(c) + "|";
        h.Key(pw::VK_RETURN);
        h.Pump();
    });
    FilterGraph partial(kDxModeRealtime, 1, nullptr);
    EXPECT_EQ(LoadChainPreset(&partial, plat::os::ToWindowsPath(cut)), 2);
    EXPECT_EQ(partial.PluginCount(), 0);
    EXPECT_NE(told.find("cut.plg"), std::string::npos) << told;
}

// "DirectX / VST Plugins..." of the Edit menu on a range of a wave file: the VST list
// of the destructive editor, the plug-in inserted and its fader moved in its editor,
// OK; the range then equals the plug-in's processing of the input, the rest is
// unchanged. Cases: the stereo gain at the fader's value; the one-input delay.
struct OfflineCase {
    const char* plugin;
    int channels;
    bool moveFader;
};

class PluginUiOffline : public PluginUiTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(PluginUiOffline, RangeThroughThePluginEqualsItsOwnProcessing) {
    const OfflineCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string file = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c " + std::to_string(c.channels) + " -b 16 " + qortest::Quote(file) +
                             " synth 1.0 sine 300 sine 470 vol 0.7"));
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const int32_t a = 5000, b = 5000 + 8192 * 2 + 100;
    w->pi_RangeInfo.ri_Left = a, w->pi_RangeInfo.ri_Right = b;
    VSTPlugin* inserted = nullptr;
    std::string caption;
    int installed = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        Click(dlg, kCeVstButton);
        installed = static_cast<int>(pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_GETCOUNT, 0, 0));
        const int k = static_cast<int>(pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                               reinterpret_cast<pw::LPARAM>((std::string(" ") + c.plugin).c_str())));
        ASSERT_GE(k, 0);
        pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(k), 0);
        Click(dlg, kCeInsert);
        PluginSlotList* list = GetOfflinePluginState().list;
        ASSERT_EQ(CountPluginSlots(list, 0), 1);
        inserted = GetPluginSlot(list, 0);
        if (c.moveFader) {
            pw::HWND editor = PluginEditorWindow(inserted);
            ASSERT_NE(editor, nullptr);
            DragFader(editor, 0, -0.2);
        }
        qortest::Screenshot(h, dlg, std::string("plugin-destructive-editor-") + c.plugin, qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDOK);
    });
    Command(33368);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption.rfind("DirectX / VST Plugins (destructive)", 0), 0u) << caption;
    EXPECT_EQ(installed, 3 - 1);  // the two effects
    ASSERT_NE(inserted, nullptr);
    const float gain = c.moveFader ? inserted->GetParameterValue(0) : 1.0f;
    if (c.moveFader) {
        EXPECT_GT(gain, 0.05f);
        EXPECT_LT(gain, 0.45f);
    }
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    const int ch = c.channels;
    int worst = 0, outside = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const int64_t frame = static_cast<int64_t>(i) / ch;
        int expect = in[i];
        if (frame >= a && frame < b) {
            if (c.moveFader) {
                expect = static_cast<int>(std::lround(static_cast<float>(in[i]) / 32768.0f * gain * 32768.0f));
            } else {
                const int64_t from = frame - 1000;
                expect = from < a ? 0 : in[static_cast<size_t>(from * ch + static_cast<int64_t>(i) % ch)];
            }
            worst = std::max(worst, std::abs(out[i] - expect));
        } else if (out[i] != expect) {
            ++outside;
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(OfflineBlockCount(8192), 2);
    // The range went through the offline chain's pipe, block by block.
    EXPECT_EQ(GetOfflinePluginState().pulledBlocks, OfflineBlockCount(b - a));
    EXPECT_FALSE(GetOfflinePluginState().pipe.errorAbort);
}

// OK with an empty chain and Cancel with a plug-in both leave the file as it was;
// Cancel releases the offline chain.
TEST_F(PluginUiTest, DestructiveEditorWithoutPluginOrCancelledChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string file = dir.File("keep.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 300 vol 0.5"));
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 100, w->pi_RangeInfo.ri_Right = 9000;
    h.AnswerModalWith([&](pw::HWND dlg) { Click(dlg, pw::IDOK); });
    Command(33368);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Samples(file), in);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, kCeVstButton);
        pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_SETCURSEL, 1, 0);
        Click(dlg, kCeInsert);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33368);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Samples(file), in);
    EXPECT_EQ(GetOfflinePluginState().chain, nullptr);
}

// The editor's "Create Copy" box on an object of song.VIP (track 2 plays a.wav from
// 22050 for 44100 frames), the gain at 0.5 inserted, OK. Ticked: the object plays a
// processed copy and a.wav stays as it was, byte for byte. Unticked: the object keeps
// a.wav, whose window is processed in place and whose frames elsewhere stay. The
// box opens the next time as it was left.
struct CopyBoxCase {
    bool copy;
};

class PluginUiCopyBox : public PluginUiTest, public ::testing::WithParamInterface<CopyBoxCase> {};

TEST_P(PluginUiCopyBox, TheCreateCopyBoxDecidesWhereTheObjectIsProcessed) {
    const bool copy = GetParam().copy;
    ASSERT_NO_FATAL_FAILURE(Start());
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    const std::string aFile = dir.File("a.wav");
    const std::vector<uint8_t> aBytes = qortest::ReadFileBytes(aFile);
    const std::vector<int16_t> aIn = Samples(aFile);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x)) x->ple_Flags &= ~1u;
    PlayListEntry* o = HeadOf<PlayListEntry>(&NextOf(HeadOf<SampleInfo>(&v->pi_TrackList))->si_ObjectList);
    ASSERT_NE(o, nullptr);
    o->ple_Flags |= 1u;
    ProjektInfo* source = o->ple_Source;
    const std::string sourceName = source->pi_Name;
    int shown = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::IsDlgButtonChecked(dlg, kCeCopyBox) ? 1 : 0;
        if (shown != (copy ? 1 : 0)) Click(dlg, kCeCopyBox);
        Click(dlg, kCeVstButton);
        const int k = static_cast<int>(pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                               reinterpret_cast<pw::LPARAM>(" gain")));
        ASSERT_GE(k, 0);
        pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(k), 0);
        Click(dlg, kCeInsert);
        VSTPlugin* gain = GetPluginSlot(GetOfflinePluginState().list, 0);
        ASSERT_NE(gain, nullptr);
        gain->SetParameterValue(0, 0.5f);
        Click(dlg, pw::IDOK);
    });
    Command(33368);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(shown, 1);  // ticked in a fresh set of settings
    if (copy) {
        EXPECT_NE(o->ple_Source, source);
        EXPECT_NE(std::string(o->ple_Source->pi_Name), sourceName);
        EXPECT_EQ(qortest::ReadFileBytes(aFile), aBytes);
    } else {
        EXPECT_EQ(o->ple_Source, source);
        EXPECT_EQ(std::string(o->ple_Source->pi_Name), sourceName);
        const std::vector<int16_t> aOut = Samples(aFile);
        ASSERT_EQ(aOut.size(), aIn.size());
        int worst = 0, outside = 0;
        for (size_t i = 0; i < aOut.size(); ++i) {
            if (i >= 22050 && i < 22050 + 44100)
                worst = std::max(worst, std::abs(aOut[i] - static_cast<int>(std::lround(aIn[i] * 0.5))));
            else if (aOut[i] != aIn[i])
                ++outside;
        }
        EXPECT_LE(worst, 1);
        EXPECT_EQ(outside, 0);
    }
    // The next opening shows the box as OK left it.
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::IsDlgButtonChecked(dlg, kCeCopyBox) ? 1 : 0;
        Click(dlg, pw::IDCANCEL);
    });
    Command(33368);
    EXPECT_EQ(shown, copy ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Box, PluginUiCopyBox, ::testing::Values(CopyBoxCase{true}, CopyBoxCase{false}),
                         [](const auto& i) { return std::string(i.param.copy ? "Ticked" : "Unticked"); });

// The destructive editor opens on its DirectX list, which holds only the note that this
// system has none: the note is whole, in lines that each fit inside the list.
TEST_F(PluginUiTest, TheDirectXNoteFitsInsideTheInstalledList) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string file = dir.File("note.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 300 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 100, w->pi_RangeInfo.ri_Right = 9000;
    std::vector<std::string> lines;
    std::vector<int> widths;
    int room = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND list = pw::GetDlgItem(dlg, kCeInstalled);
        pw::RECT c{};
        pw::GetClientRect(list, &c);
        room = c.right - c.left - 2;  // items are drawn from two pixels in
        plat::gfx::HDC dc = pw::GetDC(list);
        const auto font = reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(list, pw::WM_GETFONT, 0, 0));
        const plat::gfx::HFONT old = font ? dc->SelectObject(font) : nullptr;
        const auto n = pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0);
        for (pw::LRESULT i = 0; i < n; ++i) {
            char t[256] = {};
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t));
            lines.push_back(t);
            widths.push_back(dc->GetTextExtent(t).cx);
        }
        if (old) dc->SelectObject(old);
        pw::ReleaseDC(list, dc);
        qortest::Screenshot(h, dlg, "plugin-destructive-editor", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33368);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_FALSE(lines.empty());
    std::string whole;
    for (const std::string& l : lines) whole += (whole.empty() ? "" : " ") + l;
    EXPECT_EQ(whole, "DirectX plug-ins are not available on this system");
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(widths[i], room) << lines[i];
}

// "Play / Stop" of the destructive editor plays the marked range through the editor's
// plug-ins as playback kind 37, range after range: on the file device both channels
// are the range at the gain's value (within 1 LSB), looping at the range end; a second
// press stops it, and the file is left as it was.
TEST_F(PluginUiTest, PlayLoopsTheRangeThroughThePlugins) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Backend {
        const std::string saved = plat::audio::OutputBackendSpec();
        ~Backend() {
            CloseAllAudioOutUnits();
            plat::audio::SelectOutputBackend(saved);
        }
    } backend;
    const std::string out = dir.File("preview.wav");
    // Paced: the loop plays until it is stopped, and an unpaced file device
    // would write hundreds of megabytes meanwhile.
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x8:" + out));
    InitAudioDeviceLayer();
    const std::string file = dir.File("loop.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.4 sine 300 sine 470 vol 0.7"));
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const int32_t a = 3000, len = 5000;
    w->pi_RangeInfo.ri_Left = a + len, w->pi_RangeInfo.ri_Right = a;
    bool played = false, stopped = false;
    int32_t kind = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, kCeVstButton);
        const int k = static_cast<int>(pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                               reinterpret_cast<pw::LPARAM>(" gain")));
        ASSERT_GE(k, 0);
        pw::SendDlgItemMessage(dlg, kCeInstalled, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(k), 0);
        Click(dlg, kCeInsert);
        VSTPlugin* gain = GetPluginSlot(GetOfflinePluginState().list, 0);
        ASSERT_NE(gain, nullptr);
        gain->SetParameterValue(0, 0.5f);
        Click(dlg, kCePlay);
        played = PlaybackActive != 0;
        const AudioOutUnit* u = &GetAudioOutUnits()[0];
        kind = u->pu_SourceKind;
        const uint32_t t0 = plat::os::GetTickCount();
        while (PlaybackActive && qortest::WrittenFrames(out) < 4 * len && plat::os::GetTickCount() - t0 < 20000) {
            h.Pump();
            plat::os::Sleep(1);
        }
        Click(dlg, kCePlay);
        for (int i = 0; i < 100 && PlaybackActive; ++i) h.Advance(100);
        stopped = PlaybackActive == 0;
        // The preview ran through the offline chain's pipe in preview mode.
        ASSERT_NE(GetOfflinePluginState().chain, nullptr);
        EXPECT_EQ(GetOfflinePluginState().chain->mode, kDxModePreview);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33368);
    EXPECT_EQ(h.UnansweredModals(), 0);
    CloseAllAudioOutUnits();
    EXPECT_TRUE(played);
    EXPECT_EQ(kind, 37);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(Samples(file), in);
    const std::vector<int16_t> got = Samples(out);
    const int64_t frames = static_cast<int64_t>(got.size()) / 2;
    ASSERT_GE(frames, 3 * len);
    int worst = 0;
    for (int64_t f = qortest::kStartFadeFrames; f < 3 * len; ++f)
        for (int c = 0; c < 2; ++c) {
            const int x = in[static_cast<size_t>((a + f % len) * 2 + c)];
            const int expect = static_cast<int>(std::lround(x * 0.5));
            worst = std::max(worst, std::abs(got[static_cast<size_t>(f * 2 + c)] - expect));
        }
    EXPECT_LE(worst, 1);
}

// While the project plays, a row whose automation box is ticked writes the fader's
// moves into the parameter's lane of the track: the lane's last point holds the
// value the fader set (value x 65536 - 32768) at a position the playback reached.
TEST_F(PluginUiTest, FaderMovesWhilePlayingAreWrittenIntoTheParametersLane) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Backend {
        const std::string saved = plat::audio::OutputBackendSpec();
        ~Backend() {
            CloseAllAudioOutUnits();
            plat::audio::SelectOutputBackend(saved);
        }
    } backend;
    // In real time: the file device at full speed plays the ten seconds out in a
    // fraction of one, so the drag could come after the end of playback.
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-rt:" + dir.File("played.wav")));
    InitAudioDeviceLayer();
    ASSERT_NO_FATAL_FAILURE(OpenVip());
    int32_t gainIndex = -1;
    for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
        char name[64] = "";
        if (GetEffectEntry(i, name, sizeof name) && std::string(name) == "gain") gainIndex = i;
    }
    ASSERT_GE(gainIndex, 0);
    ASSERT_GT(InsertTrackEffect(vip, Track(), gainIndex, false), 0);
    VSTPlugin* gain = GetPluginSlot(Track()->si_Plugins, 0);
    ASSERT_NE(gain, nullptr);
    OpenPluginEditor(gain, 1);
    pw::HWND editor = PluginEditorWindow(gain);
    ASSERT_NE(editor, nullptr);
    Click(editor, kFormAuto);
    ASSERT_TRUE(pw::IsDlgButtonChecked(editor, kFormAuto));
    ASSERT_NE(MySpace(vip, 0), 0);
    // A move is written at the play position, which the first buffer back from the
    // device sets (-1 until then); the deadline only guards against a hang (the
    // virtual clock holds the tick count still).
    const AudioOutUnit* u = &GetAudioOutUnits()[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PlaybackActive && u->pu_PlayPosition <= 0 && std::chrono::steady_clock::now() < deadline) {
        h.Pump();
        plat::os::Sleep(1);
    }
    ASSERT_TRUE(PlaybackActive);
    ASSERT_GT(u->pu_PlayPosition, 0);
    ASSERT_NO_FATAL_FAILURE(DragFader(editor, 0, -0.2));
    const float value = gain->GetParameterValue(0);
    AbortPlay(1);
    for (int i = 0; i < 100 && PlaybackActive; ++i) h.Advance(100);
    const TrackCurve& lane = Track()->si_Curves[2];
    ASSERT_GE(lane.tc_PointCount, 1);
    const RubberListEntry* last = TailOf<RubberListEntry>(&lane.tc_Points);
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->rle_Value, std::trunc(value * 65536.0f - 32768.0f), 1.0f);
    EXPECT_GT(last->rle_Position, 0);
    EXPECT_LT(value, 0.45f);

    // The lane follows its plug-in when the list changes: a pre-fader effect put in
    // front moves the gain to slot 2, removing that effect brings it back to slot 1,
    // removing the gain itself unbinds the lane.
    int32_t delayIndex = -1;
    for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
        char name[64] = "";
        if (GetEffectEntry(i, name, sizeof name) && std::string(name) == "delay") delayIndex = i;
    }
    ASSERT_GE(delayIndex, 0);
    ASSERT_GT(InsertTrackEffect(vip, Track(), delayIndex, true), 0);
    EXPECT_EQ(GetPluginSlot(Track()->si_Plugins, 1), gain);
    EXPECT_EQ(lane.tc_ControllerSettings[1], 2);
    HeadHooks& hh = GetHeadHooks();
    EXPECT_EQ(hh.pluginSlotCommand(vip, Track(), 1, 8, 0x1C0000), 1);
    EXPECT_EQ(GetPluginSlot(Track()->si_Plugins, 0), gain);
    EXPECT_EQ(lane.tc_ControllerSettings[1], 1);
    EXPECT_EQ(hh.pluginSlotCommand(vip, Track(), 1, 8, 0x1C0000), 1);
    EXPECT_EQ(lane.tc_ControllerSettings[1], 0);
    EXPECT_EQ(lane.tc_Controller, -1);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginUiOffline,
                         ::testing::Values(OfflineCase{"gain", 2, true}, OfflineCase{"delay", 1, false}),
                         [](const ::testing::TestParamInfo<OfflineCase>& i) { return std::string(i.param.plugin); });

// A plug-in library dropped on the project's view joins the plug-in list and the
// open chain editor's installed list; a library without a plug-in entry is ignored
// without a word.
TEST_F(PluginUiTest, DroppedLibraryJoinsTheListsAndOtherFilesAreIgnored) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenVip());
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    qortest::Shell("mkdir -p '" + dir.Path() + "/elsewhere' && cp '" + bin + "logger.so' '" + bin + "noentry.so' '" +
                   dir.Path() + "/elsewhere/'");
    StoreCurrentTrack(vip, 0);
    Command(33437);
    pw::HWND ed = ChainEditorWindow(TrackDxSlot(vip, Track(), 0, 1, false), &Track()->si_Plugins);
    ASSERT_NE(ed, nullptr);
    Click(ed, kCeVstButton);
    EXPECT_EQ(pw::SendDlgItemMessage(ed, kCeInstalled, pw::LB_GETCOUNT, 0, 0), 2);
    const size_t modals = h.Modals().size();
    pw::HWND view = ProjectViewWindow(vip);
    ASSERT_NE(view, nullptr);
    for (const char* name : {"noentry.so", "logger.so"}) {
        ASSERT_TRUE(pw::DropFiles(view, {dir.Path() + "/elsewhere/" + name}, h.Centre(view)));
        h.Pump();
    }
    EXPECT_EQ(h.Modals().size(), modals);
    EXPECT_EQ(pw::SendDlgItemMessage(ed, kCeInstalled, pw::LB_GETCOUNT, 0, 0), 3);
    EXPECT_GE(FindPluginEntry(plat::os::ToWindowsPath(dir.Path() + "/elsewhere/logger.so"), 0), 0);
    EXPECT_LT(FindPluginEntry(plat::os::ToWindowsPath(dir.Path() + "/elsewhere/noentry.so"), kEntryFailed), 0);
    Click(ed, pw::IDCANCEL);
}

// The host options (331): Reset sets the defaults, Cancel keeps what was there; the
// DirectX switches are greyed with a tip.
TEST_F(PluginUiTest, SetupResetThenCancelChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const int imm = GetImmObjectStart();
    std::vector<std::string> hidden;
    int log = -1, start = -1, scrub = -1;
    bool greyed = false;
    std::string tipShown;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 308);
        for (int id : {644, 4190, 4192, 4193}) hidden.push_back(pw::GetDlgItemString(dlg, id));
        log = static_cast<int>(pw::IsDlgButtonChecked(dlg, 518));
        start = static_cast<int>(pw::IsDlgButtonChecked(dlg, 519));
        scrub = static_cast<int>(pw::IsDlgButtonChecked(dlg, 643));
        // The DirectX switches are greyed; resting on one shows why.
        greyed = !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 518)) && !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 643));
        h.MouseMove(h.Centre(pw::GetDlgItem(dlg, 518)));
        h.Advance(1200);
        for (pw::HWND w : pw::GetTopLevelWindows()) {
            char cls[64] = "";
            pw::GetClassName(w, cls, sizeof cls);
            if (std::string(cls) == pw::WC_TOOLTIPS && pw::GetShownTooltip(w) == w) tipShown = pw::GetWindowString(w);
        }
        qortest::Screenshot(h, dlg, "plugin-setup-dialog", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDCANCEL);
    });
    EXPECT_FALSE(RunDirectEdSetup(nullptr));
    EXPECT_EQ(hidden, (std::vector<std::string>{"256", "0", "0", "125"}));
    EXPECT_EQ(log, 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(scrub, 1);
    EXPECT_TRUE(greyed);
    EXPECT_NE(tipShown.find("do not exist on Linux"), std::string::npos) << tipShown;
    EXPECT_EQ(GetImmObjectStart(), imm);
}

}  // namespace
