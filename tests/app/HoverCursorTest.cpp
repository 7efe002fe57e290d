// Hover texts and mouse cursors of the arrangement through the program, headless, on
// the project-window fixture opened from the File menu: the cursor follows the zone
// under the pointer and the mouse mode; the volume handle, curve points and the
// ruler give their texts, and nothing shows while playing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OpenFromFileMenu.h"
#include "SongVipFixture.h"
#include "TestSupport.h"
#include "app/AppShell.h"
#include "app/MainFrame.h"
#include "edit/DisplaySections.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/TrackDisplay.h"
#include "platform/win/Frame.h"
#include "platform/win/Harness.h"
#include "ui/TimeFormat.h"
#include "ui/ToolTip.h"
#include "view/HoverTexts.h"
#include "view/ObjectDraw.h"
#include "view/ObjectMouse.h"
#include "view/Qor4View.h"
#include "view/ViewCursor.h"
#include "view/ViewState.h"

using namespace plat::win;

namespace {

// Drives the program's arrangement view without a display and compares what it shows under the
// pointer with fixed cursor ids and texts. SetUp starts the program, opens the saved song and
// fixes the zoom, so that samples can be turned into client points. Cursors are tested by real
// pointer moves through the harness, texts by asking the view directly with the project's tooltip
// window as the receiver. The mouse mode, the playing hook and the drag flag are shared by the
// whole process, so a changed value has to be put back.
struct HoverCursorTest : ::testing::Test {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    Harness h;
    AppOptions options;
    ProjektInfo* v = nullptr;

    void SetUp() override {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        options.display = "headless";
        options.settingsFile = dir.File("Qor8_E.ini");
        ASSERT_TRUE(InitInstance(options));
        v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
        ASSERT_NE(v, nullptr);
        // Section 0 shows 500 samples per pixel from 0 on.
        Render();
        // The width is read only after the first Render. At 500 samples per pixel an 800 pixel
        // display ends at sample 400000, and the object from 44100 to 88200 is about 88 pixels
        // wide.
        TrackDisplay* td = SectionDisplay(v, 0);
        ASSERT_NE(td, nullptr);
        td->td_VisibleStart = 0;
        td->td_VisibleEnd = td->td_Width * 500;
        ApplyDisplayView(v, 0, 0, 0);
        Render();
    }
    void Render() {
        UpdateProjectWindow(v, 0);
        h.Pump();
        h.Snapshot(View());
    }
    void TearDown() override {
        // These are process-wide values, reset here because TearDown also runs after a failed
        // ASSERT has left the test body early.
        GetEngineSettings().MouseMode = 6;
        GetViewHooks().isPlaying = saved;
        ExitInstance();
        setenv("TMPDIR", "/tmp", 1);
    }
    HWND View() const { return static_cast<CQor4View*>(v->pi_View)->Handle(); }
    TrackDisplay* Display(int32_t track) { return &TrackAt(v, track)->si_Displays[0]; }
    PlayListEntry* Object(int32_t track) { return HeadOf<PlayListEntry>(&TrackAt(v, track)->si_ObjectList); }
    // The cursor the view sets with the pointer at a client point.
    int CursorAt(POINT p) {
        h.MouseMove(h.At(View(), p.x, p.y));
        h.Pump();
        HCURSOR c = GetCursor();
        return c ? c->id : 0;
    }
    static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    std::string TipAt(POINT p) {
        CToolTip* tip = ProjectToolTip(v);
        if (!tip) return "<no tip>";
        SetWindowText(tip->Handle(), "");
        if (!GetViewTooltipAt(v, p.x, p.y, tip)) return "<none>";
        char text[1200] = {};
        GetWindowText(tip->Handle(), text, sizeof text);
        return text;
    }
    // Initialised when the fixture is constructed, which is before SetUp starts the program.
    bool (*saved)() = GetViewHooks().isPlaying;
};

// Object c lies on track 1 from 44100 to 88200.
TEST_F(HoverCursorTest, TheCursorFollowsTheZoneAndTheMouseMode) {
    PlayListEntry* c = Object(1);
    ASSERT_NE(c, nullptr);
    c->ple_Flags |= PLE_SELECTED;
    Render();
    TrackDisplay* td = Display(1);
    // The middle is sample 66150, about 132 pixels after sample 0 at this zoom. The body point
    // lies three quarters down the track.
    const int32_t mid = (c->ple_StartZeit + c->ple_EndZeit) / 2;
    const POINT body{SampleToPixel(td, mid), td->td_Top + td->td_Height * 3 / 4};
    const POINT fadeIn = Centre(GetObjectHandleRect(c, 1, 0));
    const POINT volume = Centre(GetObjectHandleRect(c, 0, 0));
    const POINT border{td->td_Left - 10, td->td_Top};
    const POINT offTracks{td->td_Left + 5, 2};
    struct Case {
        int32_t mode;
        POINT at;
        int cursor;
        const char* what;
    } cases[] = {
        {2, body, 463, "object mode, body in the grab zone"},
        {2, fadeIn, 462, "object mode, fade-in handle"},
        {2, volume, IDC_SIZENS, "object mode, volume handle"},
        {1, body, 209, "range mode over a track"},
        {0x200, body, 408, "zoom mode"},
        {0x1000, body, 409, "cut mode"},
        {0x4000, body, 547, "marker delete mode"},
        {0x80, body, 431, "scrub mode"},
        {2, border, IDC_SIZENS, "track border in the head zone"},
    };
    // The mode is set without any message, and several cases in a row use the same body point.
    // Going to the corner first makes the second call a real move.
    for (const Case& k : cases) {
        GetEngineSettings().MouseMode = k.mode;
        CursorAt({0, 0});
        EXPECT_EQ(CursorAt(k.at), k.cursor) << k.what;
    }
    GetEngineSettings().MouseMode = 2;
    // Asked of the chooser directly, since the expected value is its own result constant and not
    // an id read back from GetCursor.
    EXPECT_EQ(ChooseViewCursor(v, offTracks.x, offTracks.y, 0, 1), kCursorFramework);
    // The drag flag outranks the zone: the same point in the same mode gave 463 above. TearDown
    // does not reset it, so the test does.
    GetViewCursorState().tracksDraggedBetweenWindows = true;
    EXPECT_EQ(CursorAt(body), 464);
    GetViewCursorState().tracksDraggedBetweenWindows = false;
}

TEST_F(HoverCursorTest, TextsOfTheVolumeHandleCurvePointsAndTheRuler) {
    GetEngineSettings().MouseMode = 2;
    PlayListEntry* c = Object(1);
    ASSERT_NE(c, nullptr);
    c->ple_Flags |= PLE_SELECTED;
    Render();
    const POINT volume = Centre(GetObjectHandleRect(c, 0, 0));
    struct Gain {
        int32_t value;
        const char* text;
    } gains[] = {{65536, "Current Volume 0.00 dB"}, {65535, "Current Volume 0.00 dB"}, {0, "Current Volume -90.00 dB"},
                 {32768, "Current Volume -6.02 dB"}};
    // 65536 is unity gain, so 32768 is half of it: 20 * log10(0.5) = -6.02 dB. 65535 lies a hair
    // below unity and must not print as -0.00, and 0, which has no logarithm, reads as the floor
    // of -90 dB.
    for (const Gain& g : gains) {
        ple_Volume(c) = g.value;
        EXPECT_NE(TipAt(volume).find(g.text), std::string::npos) << g.value << ": " << TipAt(volume);
    }
    // Nothing while playing.
    GetViewHooks().isPlaying = [] { return true; };
    EXPECT_EQ(TipAt(volume), "<none>");
    GetViewHooks().isPlaying = saved;

    struct Point {
        int32_t slot;
        double value;
        const char* text;
    } points[] = {
        {19, 16384, "Front 51.0 %"}, {19, -16384, "Rear 50.0 %"}, {19, 0, "Surround curve point:  Mid Position"},
        {1, 0, "Panorama curve point:  Mid Position"}, {1, 16384, "Left 0.0 dB  Right -6.0 dB"},
        {1, -16384, "Left -6.0 dB  Right 0.0 dB"}, {0, 0, "Volume curve point: -6.0 dB"},
        {0, 32768, "Volume curve point: 0.0 dB"}, {0, -32768, "Volume curve point: -90.0 dB"},
        {7, 32767, "MIDI Automation curve point:   127"},
    };
    // Slot 0 spreads gain 0 to 1 over -32768 to 32768, so the centre value 0 is half gain, -6.0
    // dB. In slot 1 a value of 16384 is half way to the left and halves the right side only.
    for (const Point& p : points)
        EXPECT_NE(CurvePointText(v, p.value, 0, p.slot).find(p.text), std::string::npos)
            << p.slot << " " << p.value << ": " << CurvePointText(v, p.value, 0, p.slot);
    // With positions shown in samples the text must go on with the digits of 44100. rfind from
    // position 0 matches only at the start, and the expected text stops after "44", which leaves
    // digit grouping open.
    v->pi_TimeFormat = TF_SAMPLES;
    EXPECT_EQ(CurvePointText(v, 16384, 44100, 19).rfind("Surround curve point:  Front 51.0 %  at position: 44", 0), 0u)
        << CurvePointText(v, 16384, 44100, 19);

    // The ruler above the first track: the grid and marker bar, the range.
    TrackDisplay* td = Display(0);
    // Equal ends make the range empty, so the bar gives its own text first.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    const POINT bar{td->td_Left + td->td_Width - 20, td->td_Top - MarkerBarHeight() / 4};
    EXPECT_EQ(TipAt(bar).rfind("Grid and Marker bar", 0), 0u) << TipAt(bar);
    // The range now runs from 50 pixels before the point to 10 after it, about 30000 samples, so
    // the same point falls inside it and the range text takes over.
    v->pi_RangeInfo.ri_Left = PixelToSample(td, bar.x - 50);
    v->pi_RangeInfo.ri_Right = PixelToSample(td, bar.x + 10);
    EXPECT_EQ(TipAt(bar).rfind("Range Start", 0), 0u) << TipAt(bar);
}

}  // namespace
