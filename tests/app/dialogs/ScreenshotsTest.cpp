// Renders every window of the engine and the common dialogs headless. With
// QOR_SCREENSHOT_DIR set (make screenshots) each one is written there as PNG for
// review; without it the test still paints them all and checks that they drew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "app/dialogs/AbortWindow.h"
#include "app/dialogs/AudioFormatDialogs.h"
#include "app/options/CacheDialog.h"
#include "app/dialogs/FileDialogs.h"
#include "app/options/PlayParameters.h"
#include "app/shell/Requesters.h"
#include "app/dialogs/UndoWindows.h"
#include "edit/steps/StepWidthDialog.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/samples/Samples.h"
#include "engine/Startup.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "ui/tracks/CurveEditView.h"
#include "ui/tracks/LevelMeterView.h"
#include "ui/tracks/PlayCursor.h"
#include "ui/tracks/TrackCurveEditing.h"

namespace pw = plat::win;

namespace {

// Opens windows on a headless harness, paints them and checks that each picture holds more than a
// flat background. Modeless windows go straight to Shot; for a modal one ShotModal queues an
// answer first, because the call that opens it does not return until it is closed. Both ways raise
// the shots counter, which each test compares with the number it expects, so a window that never
// opened is noticed. SetUp replaces the application's hooks and TearDown puts them back along with
// the shared models.
class ScreenshotsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetDefaultColours();
        const char* d = std::getenv("QOR_SCREENSHOT_DIR");
        // An empty variable counts as unset: out stays empty and Shot writes no files.
        if (d && *d) {
            out = d;
            std::filesystem::create_directories(out);
        }
        GetAppEngineState().mainThread = plat::os::CurrentThreadId();
        GetAppEngineState().silentMode = false;
        // Saved before the requester hooks go in; the other way round TearDown would restore the
        // replacements.
        saved = GetAppHooks();
        InstallRequesterHooks();
    }
    void TearDown() override {
        InstallAppHooks(saved);
        // The models outlive a test, so the functions that a test put into them have to be dropped
        // here.
        GetPlayParametersModel() = PlayParametersModel{};
        GetCacheDialogModel() = CacheDialogModel{};
        ResetEngineSettings();
        EngineTest::TearDown();
    }
    // Snapshots a window (with its frame); writes it when a folder is given.
    void Shot(pw::HWND h, const std::string& name) {
        harness.Paint();
        plat::gfx::Surface s = harness.Snapshot(h, false);
        // On failure this leaves only Shot, before the counter is raised, so the count at the end
        // of the test fails as well.
        ASSERT_FALSE(s.Empty()) << name;
        // Something was drawn besides the background.
        plat::gfx::Surface flat(s.Width(), s.Height(), s.GetColor(s.Width() / 2, s.Height() - 3));
        // The flat surface has one colour, taken at the middle column and third row from the
        // bottom; at least 51 pixels have to differ from it.
        EXPECT_GT(s.CountDifferences(flat), 50) << name;
        ++shots;
        if (!out.empty()) {
            EXPECT_TRUE(harness.SavePng(h, out + "/" + name + ".png", false)) << name;
        }
    }
    // Runs a modal window: the answer takes its picture and closes it with Escape.
    void ShotModal(const std::string& name) {
        // The name is captured by value because the answer runs after ShotModal has returned, when
        // the caller's temporary string is gone.
        harness.AnswerModalWith([this, name](pw::HWND dlg) {
            Shot(dlg, name);
            pw::input::Key(pw::VK_ESCAPE, true, false, 27);
            pw::input::Key(pw::VK_ESCAPE, false, false);
        });
    }
    pw::Harness harness;
    std::string out;
    AppHooks saved;
    qortest::ScratchDir dir;
    int shots = 0;
};

}  // namespace

TEST_F(ScreenshotsTest, EngineWindowsAndCommonDialogs) {
    // Progress window.
    {
        CAbortWindow w("C:\\Audio\\Projects\\Interview\\take 12.wav", true);
        w.SetProgress(0.63);
        Shot(w.Handle(), "progress-690");
    }
    // File dialog with the recent-folder extension and "Import as dump".
    for (const char* n : {"take 1.wav", "take 2.wav", "mix.wav", "notes.txt"}) std::ofstream(dir.File(n)) << "x";
    std::filesystem::create_directories(dir.File("Takes"));
    std::string folder = plat::os::ToWindowsPath(dir.Path()), name;
    AddRecentFolder(folder + "x");
    ShotModal("file-open-2193");
    uint32_t option = 4;
    // The filter is passed as a pointer in an integer: pairs of description and pattern separated
    // by bars, with a double bar at the end.
    SelectFile(0, &folder, &name, reinterpret_cast<uintptr_t>("Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"), 4, &option);
    // The browser works on a copy, so folder stays as it is for the preset path further down.
    std::string f = folder;
    ShotModal("folder-browser");
    pw::BrowseForFolder(nullptr, "Path for temporary files...", &f);
    plat::gfx::COLORREF c = plat::gfx::RGB(255, 255, 0);
    ShotModal("colour-chooser");
    pw::ChooseColor(nullptr, &c);
    // Undo options.
    ShotModal("undo-options-133");
    ShowUndoOptions();
    // Format dialogs.
    ShotModal("file-format-697");
    CWaveFormat wf("C:\\Audio\\Imports\\field recording.raw");
    wf.DoModal();
    ShotModal("aiff-format-652");
    CAIFFWriterSetup aiff(24, false);
    aiff.DoModal();
    std::vector<BwfRow> rows(2);
    rows[0].name = "[Default for new Wave Projects]";
    rows[0].description = "BroadcastDescription";
    rows[0].originator = "BroadcastOriginator";
    rows[1].name = "take 12.wav";
    rows[1].directory = "C:\\Audio\\Projects\\Interview\\";
    rows[1].project = true;
    rows[1].description = "Interview, second part";
    rows[1].date = "2024-05-01";
    rows[1].time = "14:22:05";
    rows[1].codingHistory = "A=PCM,F=48000,W=24,M=stereo,T=Qor software\r\n";
    ShotModal("broadcast-wave-manager-430");
    // Gets the address of the rows, so they have to live until DoModal has returned.
    CBroadcast bwf(&rows, 1);
    bwf.DoModal();
    ShotModal("broadcast-wave-options-716");
    CBroadcastOptions bwfo;
    bwfo.DoModal();
    // Playback windows.
    auto& m = GetPlayParametersModel();
    // m refers to the shared model itself. These functions give the playback windows fixed
    // answers, so the pictures do not depend on the machine's sound devices.
    m.hasPlayingProject = [] { return true; };
    m.projectRate = [] { return 44100; };
    m.projectTempo = [] { return 120.0; };
    m.outputDeviceNames = [] { return std::vector<std::string>{"Null output", "File output"}; };
    // One value holds both channels in 16 bits each; 0xC000 of 0xFFFF is about three quarters.
    m.getVolume = [](int, uint32_t* v) {
        *v = 0xC000C000;
        return true;
    };
    m.deviceCaps = [](int, WaveOutCapsInfo* info) {
        info->productName = "Null output";
        info->driverVersion = 0x0102;
        info->volume = true;
        return true;
    };
    // Both limits have to hold: 96000 Hz with 24 bits is accepted, 44100 Hz with 32 bits is not.
    m.formatSupported = [](int, int rate, int bits) { return rate <= 96000 && bits <= 24; };
    // Opens the window without blocking, so it is pictured directly; the second call closes it
    // again.
    TogglePlayParameters();
    ASSERT_NE(GetPlayParametersWindow(), nullptr);
    Shot(GetPlayParametersWindow()->Handle(), "play-parameter-114");
    TogglePlayParameters();
    ShotModal("playback-capabilities-146");
    ShowDeviceCaps(0);
    ShotModal("preload-159");
    ShowPreloadDialog();
    // Static, so the function below can return it without a capture. The value is assigned
    // separately because a static's initialiser runs only once and would keep the folder of the
    // first run.
    static std::string presets;
    presets = folder + "fx-preset\\";
    GetCacheDialogModel().presetFolder = [] { return presets; };
    GetCacheDialogModel().info = [](CacheDialogInfo* i) {
        i->usedTracks = 12;
        i->readChunk = 65536;
        return true;
    };
    ShotModal("buffer-settings-2880");
    ShowBufferSettings();
    EXPECT_EQ(harness.UnansweredModals(), 0);
    // Two pictures taken directly, progress and play parameters, and eleven through ShotModal.
    EXPECT_EQ(shots, 13);
}

TEST_F(ScreenshotsTest, UndoHistoryCurvesMetersCursorAndMenu) {
    // A curve view with a volume curve, a selected point and a play cursor.
    ProjektInfo* pi = AllocRecord<ProjektInfo>(7);
    // The project is a bare record, not one from CreateProjekt, so its track list has to be set up
    // before a track is added and emptied by hand at the end.
    InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
    pi->pi_Kind = 2;
    pi->pi_Length = 40000;
    SampleRequest req{};
    req.sr_Length = 10;
    req.sr_Bits = 16;
    req.sr_Flags = SF_MIDI;
    SampleInfo* t = CreateSample(pi, &req, nullptr, 0);
    t->si_MixChannel.mc_Volume = 16384;
    t->si_TrackFlags = TF_VOLUMECURVE | TF_PANCURVE;
    AddTail(&pi->pi_TrackList, &t->node, &pi->pi_Mode);
    for (auto [pos, v] : std::vector<std::pair<int, int>>{{4000, 12000}, {12000, 26000}, {20000, 22000}, {30000, 6000}})
        SetCurvePoint(t, pos, v, 0, 0, 1);
    // The fifth argument picks the curve: 0 for the points above, 1 for these, whose values lie on
    // both sides of zero.
    SetCurvePoint(t, 8000, -12000, 0, 1, 1);
    SetCurvePoint(t, 28000, 14000, 0, 1, 1);
    pw::HWND frame = pw::CreateWindowEx(0, "Static", "Curves", pw::WS_POPUP | pw::WS_CAPTION | pw::WS_VISIBLE, 40, 40, 480, 220, nullptr, 0);
    pw::RECT cr{};
    pw::GetClientRect(frame, &cr);
    // The view covers samples 0 to 40000, the whole project, so all the points are in sight.
    pw::HWND view = CreateCurveEditView(frame, 0, 0, cr.right, cr.bottom, CurveEditViewParams{pi, t, 0, 40000}, pw::WS_CHILD | pw::WS_VISIBLE);
    TrackDisplay* td = CurveEditViewDisplay(view);
    // Aims at the curve point set at 12000 with value 26000, which selects it; the display's own
    // conversions give the pixel whatever size the view has.
    harness.Click(harness.At(view, SampleToPixel(td, 12000), static_cast<int32_t>(CurveValueToPixel(td, 26000, 0))));
    // Finishes the repaint that the click caused. The cursor is drawn straight onto the view
    // afterwards, and a repaint still pending would cover it when Shot paints.
    harness.Paint();
    pw::HDC dc = pw::GetDC(view);
    ui::DrawPlayCursorLine(dc, td, 16000);
    pw::ReleaseDC(view, dc);
    Shot(frame, "track-curves");
    // The view was given pointers to the project and the track, so the window goes before they are
    // freed.
    pw::DestroyWindow(frame);
    while (EngineNode* n = RemHead(&pi->pi_TrackList, &pi->pi_Mode)) DeleteSample(pi, FromNode<SampleInfo>(n));
    // Comes last because deleting the tracks still needs the project record; 7 is the value it was
    // allocated with.
    FreeRecord(pi, 7);
    // Track meters: two channels at different levels.
    pw::HWND meters = pw::CreateWindowEx(0, "Static", "Meters", pw::WS_POPUP | pw::WS_CAPTION | pw::WS_VISIBLE, 40, 300, 520, 90, nullptr, 0);
    // Paints the plain window first, so its background does not land on the meters drawn by hand
    // below.
    harness.Paint();
    dc = pw::GetDC(meters);
    pw::RECT mc{};
    pw::GetClientRect(meters, &mc);
    dc->FillSolidRect(&mc, plat::gfx::RGB(24, 24, 24));
    ui::LevelMeter left{}, right{};
    ui::LayoutLevelMeter(&left, 20, 24, 480, 10, 0, false, false);
    ui::LayoutLevelMeter(&right, 20, 40, 480, 10, 0, false, true);
    left.flags = ui::kMeterSegmentsShown;
    right.flags = ui::kMeterSegmentsShown | ui::kMeterScale;
    // 23000 of 32767 is about 70 percent, while the other meter is raised to the full value.
    ui::RaiseMeterLevel(&left, 23000, 0);
    ui::RaiseMeterLevel(&right, 32767, 0);
    ui::UpdateMeterLevel(&right, -1, 200);
    ui::DrawLevelMeter(&left, dc, true, false);
    ui::DrawLevelMeter(&right, dc, true, false);
    pw::ReleaseDC(meters, dc);
    Shot(meters, "track-meters");
    // A pop-up menu while it is tracked.
    pw::HMENU menu = pw::CreatePopupMenu();
    pw::AppendMenu(menu, pw::MF_STRING, 1, "&Undo History...\tCtrl+H");
    pw::AppendMenu(menu, pw::MF_STRING | pw::MF_CHECKED, 2, "Undo &enabled");
    pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
    pw::AppendMenu(menu, pw::MF_STRING | pw::MF_GRAYED, 3, "&Redo");
    pw::AppendMenu(menu, pw::MF_STRING, 4, "Undo &Definitions...");
    // Answers are queued in order: the down key moves the highlight onto an entry, then the
    // picture is taken and Escape closes the menu.
    harness.AnswerModalKey(pw::VK_DOWN);
    harness.AnswerModalWith([this](pw::HWND w) {
        Shot(w, "popup-menu");
        pw::input::Key(pw::VK_ESCAPE, true, false, 27);
        pw::input::Key(pw::VK_ESCAPE, false, false);
    });
    // Blocks until the menu closes. With TPM_RETURNCMD the choice would come back as the result,
    // which is not needed as Escape chooses nothing.
    pw::TrackPopupMenu(menu, pw::TPM_RETURNCMD, 100, 100, meters);
    pw::DestroyMenu(menu);
    pw::DestroyWindow(meters);
    EXPECT_EQ(shots, 3);
}

TEST_F(ScreenshotsTest, UndoHistory) {
    std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("v", 1, 1000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    // Four undo steps, one id used twice, give the history window a list to show.
    for (int id : {0, 515, 565, 515}) CreateUndoProjekt(v, id, 0, 0);
    ShotModal("undo-history-302");
    ShowUndoHistory(v);
    DeleteProjekt(v);
    EXPECT_EQ(shots, 1);
}

TEST_F(ScreenshotsTest, StepWidths) {
    ShotModal("step-widths-306");
    // Escape from the queued answer ends the dialog, hence the cancel result.
    EXPECT_EQ(EditStepWidths(), pw::IDCANCEL);
    EXPECT_EQ(shots, 1);
}
