// Hover texts and mouse cursors of the arrangement through the program, headless, on
// the project-window fixture opened from the File menu: the cursor follows the zone
// under the pointer and the mouse mode; the volume handle, curve points and the
// ruler give their texts, and nothing shows while playing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/markers/DisplaySections.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "ui/time/TimeFormat.h"
#include "ui/widgets/ToolTip.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/HoverTexts.h"
#include "view/draw/ObjectDraw.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/Qor4View.h"
#include "view/heads/TrackStateBits.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewCursor.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

// Drives the arrangement view with a simulated mouse and a virtual clock, then compares the cursor
// id or the tooltip text with fixed expectations. Set-up opens the song and fixes the zoom, so a
// sample position maps to a known pixel; tests derive their pointer positions from the drawn
// layout and must call Render after changing what is drawn. CursorAt goes through real mouse
// messages, while TipAt asks for the text directly, without the resting delay. Mouse mode and the
// playing hook are shared program state that tests overwrite and TearDown puts back.
struct HoverCursorTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        // Section 0 shows 500 samples per pixel from 0 on.
        Render();
        TrackDisplay* td = SectionDisplay(v, 0);
        ASSERT_NE(td, nullptr);
        // The end depends on td_Width, so the Render above has to come first. A display 800 pixels
        // wide would end at sample 400000, and an object from 44100 to 88200 would span about
        // pixels 88 to 176 from its left edge.
        td->td_VisibleStart = 0;
        td->td_VisibleEnd = td->td_Width * 500;
        ApplyDisplayView(v, 0, 0, 0);
        Render();
    }
    // Brings layout and picture up to date after a change to the project. The snapshot's image is
    // dropped; the call is made for the drawing it causes.
    void Render() {
        UpdateProjectWindow(v, 0);
        h.Pump();
        h.Snapshot(View());
    }
    // Also runs when a test stopped early at a failed ASSERT, so a replaced playing hook or a
    // changed mouse mode cannot leak into the next test.
    void TearDown() override {
        GetEngineSettings().MouseMode = 6;
        GetViewHooks().isPlaying = saved;
        SongWindowFixture::TearDown();
    }
    TrackDisplay* Display(int32_t track) { return &TrackAt(v, track)->si_Displays[0]; }
    PlayListEntry* Object(int32_t track) { return HeadOf<PlayListEntry>(&TrackAt(v, track)->si_ObjectList); }
    // The cursor the view sets with the pointer at a client point.
    int CursorAt(POINT p) {
        h.MouseMove(h.At(View(), p.x, p.y));
        h.Pump();
        HCURSOR c = GetCursor();
        // A missing cursor reads as 0, which none of the expected ids equals, so it fails the
        // comparison instead of crashing.
        return c ? c->id : 0;
    }
    static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    std::string TipAt(POINT p) {
        CToolTip* tip = ProjectToolTip(v);
        if (!tip) return "<no tip>";
        // Cleared first, so that text left by an earlier call cannot pass for the answer to this
        // one.
        SetWindowText(tip->Handle(), "");
        if (!GetViewTooltipAt(v, p.x, p.y, tip)) return "<none>";
        char text[1200] = {};
        GetWindowText(tip->Handle(), text, sizeof text);
        return text;
    }
    // Initialised when the fixture is constructed, before a test body can replace the hook, so it
    // holds the original function.
    bool (*saved)() = GetViewHooks().isPlaying;
};

// Object c lies on track 1 from 44100 to 88200.
TEST_F(HoverCursorTest, TheCursorFollowsTheZoneAndTheMouseMode) {
    PlayListEntry* c = Object(1);
    ASSERT_NE(c, nullptr);
    c->ple_Flags |= PLE_SELECTED;
    Render();
    TrackDisplay* td = Display(1);
    const int32_t mid = (c->ple_StartZeit + c->ple_EndZeit) / 2;
    // The middle of the object is sample 66150, about 132 pixels from sample 0 at this zoom. Three
    // quarters of the way down the track puts the point in the part of the object that the first
    // case calls the grab zone.
    const POINT body{SampleToPixel(td, mid), td->td_Top + td->td_Height * 3 / 4};
    const POINT fadeIn = Centre(GetObjectHandleRect(c, 1, 0));
    const POINT volume = Centre(GetObjectHandleRect(c, 0, 0));
    const POINT border{td->td_Left - 10, td->td_Top};
    // In the ruler but away from its markers (they stand at the left).
    const POINT offTracks{td->td_Left + td->td_Width - 5, 2};
    // In mode 2 the zone decides: body, fade-in handle, volume handle and track border are tried
    // in turn. The other modes are tried at the body point, so there the mode alone makes the
    // difference.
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
    for (const Case& k : cases) {
        GetEngineSettings().MouseMode = k.mode;
        // Several cases in a row use the same body point. Going to the corner first makes the next
        // call a real move, so the cursor is chosen anew under the mode just set.
        CursorAt({0, 0});
        EXPECT_EQ(CursorAt(k.at), k.cursor) << k.what;
    }
    GetEngineSettings().MouseMode = 2;
    EXPECT_EQ(ChooseViewCursor(v, offTracks.x, offTracks.y, 0, 1), kCursorFramework);
    // The flag outranks zone and mode: the body point in mode 2 gave 463 above and now gives 464.
    // TearDown does not reset it, so it is cleared here; EXPECT_EQ does not leave the test on
    // failure, so that line is reached.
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
    // 65536 is full volume: 32768 is half of it, and 20 * log10(0.5) is -6.02 dB. 65535 lies a
    // hair below full and must read 0.00 without a minus sign, and 0 gives -90.00 instead of minus
    // infinity.
    struct Gain {
        int32_t value;
        const char* text;
    } gains[] = {{65536, "Current Volume 0.00 dB"}, {65535, "Current Volume 0.00 dB"}, {0, "Current Volume -90.00 dB"},
                 {32768, "Current Volume -6.02 dB"}};
    for (const Gain& g : gains) {
        ple_Volume(c) = g.value;
        EXPECT_NE(TipAt(volume).find(g.text), std::string::npos) << g.value << ": " << TipAt(volume);
    }
    // Nothing while playing.
    GetViewHooks().isPlaying = [] { return true; };
    EXPECT_EQ(TipAt(volume), "<none>");
    GetViewHooks().isPlaying = saved;

    // Slot 0 runs from -32768 to 32768, so value 0 is (0 + 32768) / 65536 = 0.5 of full, or -6.0
    // dB. In slot 1 the side turned away from loses level: 16384 leaves the right at 1 - 16384 /
    // 32768 = 0.5, again -6.0 dB, while the left stays at 0.0.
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
    for (const Point& p : points)
        EXPECT_NE(CurvePointText(v, p.value, 0, p.slot).find(p.text), std::string::npos)
            << p.slot << " " << p.value << ": " << CurvePointText(v, p.value, 0, p.slot);
    v->pi_TimeFormat = TF_SAMPLES;
    // rfind with start 0 compared to 0 means "begins with". Just the leading 44 of 44100 is
    // compared, so the check holds whatever separator follows those digits.
    EXPECT_EQ(CurvePointText(v, 16384, 44100, 19).rfind("Surround curve point:  Front 51.0 %  at position: 44", 0), 0u)
        << CurvePointText(v, 16384, 44100, 19);

    // The ruler above the first track: the grid and marker bar, the range.
    TrackDisplay* td = Display(0);
    // With both ends equal the range is empty and the bar gives its own text. The range set
    // further down runs from 50 pixels left of the pointer to 10 pixels right of it, and the same
    // point then gives the range text.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    const POINT bar{td->td_Left + td->td_Width - 20, td->td_Top - MarkerBarHeight() / 4};
    EXPECT_EQ(TipAt(bar).rfind("Grid and Marker bar", 0), 0u) << TipAt(bar);
    v->pi_RangeInfo.ri_Left = PixelToSample(td, bar.x - 50);
    v->pi_RangeInfo.ri_Right = PixelToSample(td, bar.x + 10);
    EXPECT_EQ(TipAt(bar).rfind("Range Start", 0), 0u) << TipAt(bar);
}

// Marker texts by kind, each with the position on its first line.
TEST_F(HoverCursorTest, MarkerTextsByKind) {
    v->pi_TimeFormat = TF_SAMPLES;
    // A name of the form "Marker 3" is shown without the "Marker: " label, and a CD track marker
    // so named shows no name part at all. A tempo marker with a meter but tempo 0 reads as a time
    // signature.
    struct Case {
        uint32_t flags, state;
        const char* name;
        double tempo;
        std::string first;
    } cases[] = {
        {0, 0, "Marker 3", 0, "Marker 3 - Position: "},
        {0, 0, "Intro", 0, "Marker: Intro - Position: "},
        {0x2000, 0, "P", 0, "Punch In Marker - Position: "},
        {0x4000, 0, "P", 0, "Punch Out Marker - Position: "},
        {MLE_CDTRACK, 0, "Marker 1", 0, "CD Track Index 2 - Position: "},
        {MLE_CDTRACK, 0, "Song", 0, "CD Track Index 2 - Name: Song - Position: "},
        {MLE_CDPAUSE, 0, "", 0, "CD Pause Index - Position: "},
        {MLE_TEMPO, MLE_STATE_METER, "", 120, "Tempo marker 120.000 BPM 3/4 - Position: "},
        {MLE_TEMPO, MLE_STATE_RAMP, "Up", 90, "Tempo marker >90.000 BPM - Name: Up - Position: "},
        {MLE_TEMPO, MLE_STATE_INVALID, "", 90, "Tempo marker !90.000 BPM - Position: "},
        {MLE_TEMPO, MLE_STATE_BAR_POSITION, "", 120, "Bar Position marker 5:2 - Position: "},
        {MLE_TEMPO, MLE_STATE_METER, "", 0, "Time Signature marker 3/4 - Position: "},
    };
    for (const Case& c : cases) {
        // The entry is built on its own and never joins the project's markers. Its numbers are the
        // same in every case, so flags, state, name and tempo alone pick the wording: 3 and 4
        // appear as "3/4", and the CD value 2 as "Index 2".
        MarkerListEntry m{};
        std::snprintf(m.mle_NameBuffer, sizeof m.mle_NameBuffer, "%s", c.name);
        m.mle_Name = m.mle_NameBuffer;
        m.mle_Flags = c.flags;
        m.mle_State = c.state;
        m.mle_Tempo = c.tempo;
        m.mle_Value1 = 3;
        m.mle_Value2 = 4;
        m.mle_Measure = 4.5;
        m.mle_CdData[0] = 2;
        m.mle_Start = 44100;
        const std::string text = MarkerText(v, &m);
        EXPECT_EQ(text.rfind(c.first, 0), 0u) << "[" << text << "]";
        // No name, tempo or label in the table contains "44", so finding it proves that the
        // position is on the first line. Without a line break, find gives npos and substr takes
        // the whole text.
        EXPECT_NE(text.substr(0, text.find('\n')).find("44"), std::string::npos) << text;
    }
}

// Resting on a track head control shows its text after the delay (and on a second
// track its number); a bare text id shows its string.
TEST_F(HoverCursorTest, HeadControlsShowTheirTextsAfterTheMouseRests) {
    CToolTip* tip = ProjectToolTip(v);
    ASSERT_NE(tip, nullptr);
    EXPECT_GT(tip->ToolCount(), 0u);
    // Prefixes are compared because device and track names follow in some texts. The line break in
    // "Solo Track 1\n" keeps a longer number such as 10 from matching.
    struct Case {
        int32_t track, control;
        std::string prefix;
    } cases[] = {
        {0, kHeadMute, "Mute Track 1  ->  PlayDevice: "},
        {1, kHeadMute, "Mute Track 2  ->  PlayDevice: "},
        {0, kHeadSolo, "Solo Track 1\n"},
        {1, kHeadVolumeFader, "Volume Fader Track 2\n\nControls Audio Track Volume"},
        {0, kHeadTrackInfo, "Properties for Track 1  \""},
        {0, kHeadRecord, "Record Track 1  <-   RecordDevice: "},
    };
    for (const Case& c : cases) {
        HeadControl* hc = TrackHeadControls(TrackAt(v, c.track));
        ASSERT_NE(hc, nullptr);
        // A control without height has no point to rest on, so the case is recorded as failed and
        // the remaining ones still run.
        if (hc[c.control].height <= 0) {
            ADD_FAILURE() << "control " << c.control << " hidden";
            continue;
        }
        // The pointer first rests away from the control for a second of virtual time, so each case
        // begins with a fresh move onto its control and a full delay.
        CursorAt({1, 1});
        h.Advance(1000);
        CursorAt({hc[c.control].x + hc[c.control].width / 2, hc[c.control].y + hc[c.control].height / 2});
        h.Advance(1000);
        h.Pump();
        char text[1200] = {};
        GetWindowText(tip->Handle(), text, sizeof text);
        // Visibility is checked apart from the text, since a hidden window still returns the text
        // it was last given.
        EXPECT_TRUE(tip->Flags() & TTS_VISIBLE) << c.prefix;
        EXPECT_EQ(std::string(text).rfind(c.prefix, 0), 0u) << "[" << text << "]";
    }
    EXPECT_EQ(HeadControlText(v, 1082, 0), "Shows input device for track, click for Menu");
    EXPECT_EQ(HeadControlText(v, 33802, 0), "Time Edit Window\n\nDouble click to edit the value, right click opens option menu");
    // While playing a resting mouse shows nothing.
    GetViewHooks().isPlaying = [] { return true; };
    HeadControl* hc = TrackHeadControls(TrackAt(v, 0));
    CursorAt({1, 1});
    h.Advance(1000);
    CursorAt({hc[kHeadSolo].x + 2, hc[kHeadSolo].y + 2});
    h.Advance(1000);
    h.Pump();
    EXPECT_FALSE(tip->Flags() & TTS_VISIBLE);
}

// A tip kept for the project whose window has gone (its view went without the project's
// farewell, or a new project took a freed one's address) is not handed out again: the
// texts go to a live tip of the view, which shows them where the mouse rests.
TEST_F(HoverCursorTest, ATipWhoseWindowWentIsMadeAgainForTheView) {
    CToolTip* before = ProjectToolTip(v);
    ASSERT_NE(before, nullptr);
    // Destroys the window behind the project's back, leaving the stored tip stale. From here on
    // the test uses the tip that the second ProjectToolTip call returns.
    DestroyWindow(before->Handle());
    CToolTip* tip = ProjectToolTip(v);
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(IsWindow(tip->Handle()));
    EXPECT_EQ(tip->Owner(), View());
    EXPECT_GT(tip->ToolCount(), 0u) << "the head controls' tools registered on the new tip";
    HeadControl* hc = TrackHeadControls(TrackAt(v, 0));
    ASSERT_NE(hc, nullptr);
    CursorAt({1, 1});
    h.Advance(1000);
    // Repeats the full path of move, delay and display, because a live window with registered
    // tools does not yet prove that the new tip reacts to the mouse.
    CursorAt({hc[kHeadSolo].x + hc[kHeadSolo].width / 2, hc[kHeadSolo].y + hc[kHeadSolo].height / 2});
    h.Advance(1000);
    h.Pump();
    char text[1200] = {};
    GetWindowText(tip->Handle(), text, sizeof text);
    EXPECT_TRUE(tip->Flags() & TTS_VISIBLE);
    EXPECT_EQ(std::string(text).rfind("Solo Track 1\n", 0), 0u) << "[" << text << "]";
}

}  // namespace

namespace {

// Needs no running program: a zeroed track with just its flags set is enough. When both arm bits
// are set, TS_RECORD wins and the state is 1, not 2; mute and solo do not count, and a null track
// gives 0.
TEST(TrackRecordButton, StateByTheArmBits) {
    struct Case {
        uint32_t flags;
        int32_t state;
    } cases[] = {{0, 0}, {TS_RECORD, 1}, {TS_MIDIRECORD, 2}, {TS_RECORD | TS_MIDIRECORD, 1}, {TS_MUTE | TS_SOLO, 0}};
    for (const Case& c : cases) {
        SampleInfo t{};
        t.si_TrackFlags = c.flags;
        EXPECT_EQ(TrackRecordButtonState(&t), c.state) << c.flags;
    }
    EXPECT_EQ(TrackRecordButtonState(nullptr), 0);
}

}  // namespace
