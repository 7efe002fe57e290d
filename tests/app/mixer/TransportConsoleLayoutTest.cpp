// The Transport Console in the started program, driven by the mouse: its base size
// with the scrub section folded, every control inside it and clear of the others, each
// button's face as large as the button (its label on the face); the close box, the
// stop button's right click, the record mode buttons with their menus, the monitor
// button's menu, the preset menus' buttons, and the activity lights on the console's 30 ms pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include "TrackedMenuSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayState.h"
#include "engine/base/Progress.h"
#include "mixer/MixerHooks.h"
#include "mixer/TransportConsole.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SkinBitmap.h"
#include "ui/skin/SkinFile.h"
#include "view/commands/DynamicMenus.h"
#include "view/editing/ProjectTempo.h"
#include "engine/Lists.h"
#include "platform/gfx/DC.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
constexpr unsigned kConsoleCaseCommand = 33158;

struct TransportConsoleLayoutTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    // Opens `file` (the song project when none is given) and the console.
    void Open(const std::string& file = "") {
        v = qortest::OpenFromFileMenu(h, file.empty() ? qortest::BuildSongVip(dir, "0.5") : file);
        ASSERT_NE(v, nullptr);
        Command(kConsoleCaseCommand);
        ASSERT_TRUE(IsTransportConsoleOpen());
        h.Pump();
    }
    SctrlControl* Find(int32_t id, int32_t column = 0) { return SctrlFindControl(GetTransportRoot(), id, 0xffff, column); }
    pw::POINT Centre(int32_t id, int32_t column = 0) {
        SctrlControl* c = Find(id, column);
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(GetTransportWindow(), &p);
        return p;
    }
    pw::SIZE Client() {
        pw::RECT r{};
        pw::GetClientRect(GetTransportWindow(), &r);
        return {r.right - r.left, r.bottom - r.top};
    }
    // Clicks `id` with `button`; the menu it opens is read and `pick` chosen (none: closed).
    std::vector<uint32_t> MenuOf(int32_t id, int button, uint32_t pick) {
        std::vector<uint32_t> offered;
        h.AnswerModalWith([&offered, pick](pw::HWND) {
            pw::HMENU m = CurrentTrackedPopup();
            for (int i = 0; i < pw::GetMenuItemCount(m); ++i) offered.push_back(pw::GetMenuItemID(m, i));
            const int at = pick ? qortest::PositionOfCommand(m, pick) : -1;
            if (at < 0) pw::EndMenu();
            else qortest::PickTrackedMenuItem(at);
        });
        h.Click(Centre(id), button);
        h.Pump();
        h.Advance(1000);
        return offered;
    }
    int32_t Cursor() const { return std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right); }
    void StopAndWait() {
        h.Click(Centre(kTransportStop));
        for (int i = 0; i < 200 && PlaybackActive; ++i) {
            h.Advance(20);
            h.Pump();
        }
    }
};

TEST_F(TransportConsoleLayoutTest, ItsBaseSizeHoldsEveryControlClearOfTheOthersWithItsLabelOnItsFace) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* root = GetTransportRoot();
    SctrlControl* section = Find(kTransportScrubWidth);
    ASSERT_TRUE(root && section);
    // The scrub section stands right of the 380 x 79 base and folds away with its switch.
    EXPECT_EQ(section->left, 380);
    EXPECT_EQ(root->width, 380 + section->width);
    EXPECT_EQ(root->height, 79);
    h.Click(Centre(kTransportScrubSection));
    h.Pump();
    EXPECT_EQ(root->width, 380);
    EXPECT_EQ(Client().cx, 380);
    EXPECT_EQ(Client().cy, 79);
    h.Advance(1000);
    h.Click(Centre(kTransportScrubSection));
    h.Pump();
    EXPECT_EQ(root->width, 380 + section->width);
    EXPECT_EQ(Client().cx, root->width);
    // Every control inside the console and clear of the others; a button's face is as
    // large as the button, so that its label stands on it.
    std::vector<SctrlControl*> shown;
    for (SctrlControl* c = root->firstChild; c; c = c->next)
        if (c != section && c->right > c->left) shown.push_back(c);
    int32_t faced = 0;
    for (SctrlControl* c : shown) {
        const std::string name = std::to_string(c->groupId) + "/" + std::to_string(c->column) + " \"" + c->text + "\"";
        EXPECT_GE(c->left, 0) << name;
        EXPECT_GE(c->top, 0) << name;
        EXPECT_LE(c->right, root->width) << name;
        EXPECT_LE(c->bottom, root->height) << name;
        for (SctrlControl* o : shown) {
            if (o == c) continue;
            const bool over = c->left < o->right && o->left < c->right && c->top < o->bottom && o->top < c->bottom;
            EXPECT_FALSE(over) << name << " lies over " << o->groupId << "/" << o->column;
        }
        if (c->kind != SK_BUTTON || !c->image[1]) continue;
        ++faced;
        EXPECT_EQ(c->image[1]->width, c->width) << name;
        EXPECT_EQ(c->image[1]->height, c->height) << name;
    }
    EXPECT_GT(faced, 30);
    // The option buttons named by their labels are among them.
    for (const auto& [id, label] : {std::pair{kTransportSmallPlay, "Play Opt"}, std::pair{kTransportSmallRecord, "Rec Opt"},
                                    std::pair{kTransportTimeMenu, "Format"}}) {
        ASSERT_NE(Find(id), nullptr) << label;
        EXPECT_STREQ(Find(id)->text, label);
        ASSERT_NE(Find(id)->image[1], nullptr) << label;
        EXPECT_EQ(Find(id)->image[1]->width, Find(id)->width) << label;
    }
}

TEST_F(TransportConsoleLayoutTest, TheCloseBoxClosesItAndStopsRightClickStopsPlayback) {
    ASSERT_NO_FATAL_FAILURE(Open());
    h.Click(Centre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    h.Advance(1000);
    h.Click(Centre(kTransportStop), 1);
    for (int i = 0; i < 200 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(Find(kTransportPlay)->stateValue, 0);
    h.Advance(1000);
    h.Click(Centre(kTransportClose));
    h.Pump();
    EXPECT_FALSE(IsTransportConsoleOpen());
    // The menu entry opens it again.
    Command(kConsoleCaseCommand);
    EXPECT_TRUE(IsTransportConsoleOpen());
}

TEST_F(TransportConsoleLayoutTest, TheRecordModeMonitorAndPresetButtonsOfferTheirMenus) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const struct {
        int32_t id;
        int button;
        std::vector<uint32_t> offered;
    } menus[] = {
        {kTransportRecordMode, 0, {39718, 39695, 33324}},
        {kTransportMidiRecordMode, 0, {39931, 34482, 34483, 34484}},
        {kTransportMonitor, 1, {39717, 39698, 39699, 39700}},
    };
    for (const auto& m : menus) {
        ASSERT_NE(Find(m.id), nullptr) << m.id;
        EXPECT_EQ(MenuOf(m.id, m.button, 0), m.offered) << m.id;
    }
    // The preset menus' buttons offer the 16 tempos and the 6 time signatures on either button.
    for (const auto& [id, count] : {std::pair{kTransportTempoMenu, 16u}, std::pair{kTransportMeasureMenu, 6u}})
        for (int button : {0, 1}) {
            std::vector<uint32_t> presets;
            for (uint32_t i = 0; i < count; ++i) presets.push_back(kTransportPresetCommand + i);
            EXPECT_EQ(MenuOf(id, button, 0), presets) << id << " button " << button;
        }
    // A MIDI record mode chosen from its menu: the button names it.
    const struct {
        uint32_t command;
        const char* text;
    } modes[] = {{34482, "Overdub"}, {34483, "M.Overdub"}, {34484, "Replace"}, {39931, "Normal"}};
    for (const auto& mode : modes) {
        MenuOf(kTransportMidiRecordMode, 0, mode.command);
        EXPECT_STREQ(Find(kTransportMidiRecordMode)->text, mode.text) << mode.command;
    }
    // "Playback while recording" switched from the audio menu, and back.
    const std::string before = Find(kTransportRecordMode)->text;
    ASSERT_TRUE(before == "Rec / ---" || before == "Rec / Play") << before;
    MenuOf(kTransportRecordMode, 0, 39695);
    EXPECT_STREQ(Find(kTransportRecordMode)->text, before == "Rec / ---" ? "Rec / Play" : "Rec / ---");
    MenuOf(kTransportRecordMode, 0, 39695);
    EXPECT_EQ(Find(kTransportRecordMode)->text, before);
    // "Punch In Mode": the button says so.
    MenuOf(kTransportRecordMode, 0, 33324);
    EXPECT_STREQ(Find(kTransportRecordMode)->text, "Punch");
}

TEST_F(TransportConsoleLayoutTest, AnActivityLightFollowsTheConsolesThirtyMillisecondPace) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* light = Find(kTransportMidiIn);
    ASSERT_NE(light, nullptr);
    h.Advance(100);
    h.Pump();
    // A MIDI In flash lights within one step of 30 ms and goes out 200 ms later.
    FlashTransportActivity(2);
    h.Advance(30);
    h.Pump();
    EXPECT_EQ(light->stateValue, 1);
    h.Advance(150);
    h.Pump();
    EXPECT_EQ(light->stateValue, 1);
    h.Advance(90);
    h.Pump();
    EXPECT_EQ(light->stateValue, 0);
}

// The loop switch while playing: the playing unit loops or ends at the range end as
// the switch says, not only the next playback.
TEST_F(TransportConsoleLayoutTest, TheLoopSwitchTakesEffectOnThePlaybackThatRuns) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_PlayModeWord |= 0x8u;  // no loop
    RefreshTransportConsole(v);
    ASSERT_EQ(Find(kTransportLoop)->stateValue, 0);
    h.Click(Centre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    AudioOutUnit* unit = GetOutputUnit(v);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->pu_PlayFlags & 0x8u, 0x8u);
    for (const bool loop : {true, false, true}) {
        h.Advance(1000);
        h.Click(Centre(kTransportLoop));
        h.Pump();
        EXPECT_EQ(Find(kTransportLoop)->stateValue, loop ? 1 : 0);
        EXPECT_EQ(v->pi_PlayModeWord & 0x8u, loop ? 0u : 0x8u);
        EXPECT_EQ(unit->pu_PlayFlags & 0x8u, loop ? 0u : 0x8u);
    }
    h.Click(Centre(kTransportStop));
    for (int i = 0; i < 200 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
}

// A tempo typed into the console while the project plays, its objects adapted: the
// positions scale by old / new tempo and the cursor goes to the scaled place of what
// was playing, not to the scaled place where playback started.
TEST_F(TransportConsoleLayoutTest, ATempoTypedWhilePlayingTakesTheCursorToThePlayingPlace) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Tempo = 120.0;
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList);
    while (o && o->ple_Kind != PLE_OBJECT) o = NextOf(o);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(SetObjectPitchFactor(o, 1.02f, kTpfCreate));
    h.Click(Centre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    for (int i = 0; i < 200 && GetPlayPosition(v) < 8000; ++i) {
        h.Advance(20);
        h.Pump();
    }
    const int32_t before = GetPlayPosition(v);
    ASSERT_GE(before, 8000);
    h.AnswerModal(pw::IDOK);  // "Adapt all audio objects to new BPM value?": Yes
    h.Advance(1000);
    h.DoubleClick(Centre(kTransportTempo));
    h.Pump();
    h.Key('A', pw::Harness::kCtrl);
    h.Text("150");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_DOUBLE_EQ(v->pi_Tempo, 150.0);
    const double g = 120.0 / 150.0;
    const int32_t cursor = std::min(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right);
    EXPECT_GE(cursor, static_cast<int32_t>(before * g) - 1);
    EXPECT_LE(cursor, static_cast<int32_t>((before + 88200) * g));
    h.Click(Centre(kTransportStop));
    for (int i = 0; i < 200 && PlaybackActive; ++i) {
        h.Advance(20);
        h.Pump();
    }
}

// An adaption with a playback-speed factor starts from the tempo the last factor made
// and keeps the new one: a marker moves by old x stored factor / (factor x tempo).
TEST_F(TransportConsoleLayoutTest, AnAdaptionWithASpeedFactorStartsFromTheFactorKeptBefore) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Tempo = 120.0;
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    ASSERT_NE(m, nullptr);
    m->mle_Start = 48000;
    const struct {
        double tempo, factor;
        int32_t start;  // the marker afterwards
        double kept;    // the factor kept
    } steps[] = {
        {120.0, 0.5, 96000, 0.5},   // 120 / (0.5 x 120): twice as far
        {120.0, 2.0, 24000, 2.0},   // 0.5 x 120 / (2 x 120): a quarter
        {120.0, -1.0, 24000, 2.0},  // no factor: the tempo alone, the kept factor stays
        {60.0, -1.0, 48000, 2.0},   // 120 / 60
    };
    for (const auto& st : steps) {
        ASSERT_TRUE(AdaptProjectToTempo(v, st.tempo, st.factor, nullptr));
        EXPECT_EQ(m->mle_Start, st.start) << st.tempo << " " << st.factor;
        EXPECT_DOUBLE_EQ(GetProjectSpeedFactor(v), st.kept) << st.tempo << " " << st.factor;
        EXPECT_DOUBLE_EQ(v->pi_SpeedFactor, st.kept) << st.tempo << " " << st.factor;  // in the project record
    }
}

// The scrub section as drawn in the window: every control of it shows its own face
// over the section's frame, and between the controls the frame's picture shows.
TEST_F(TransportConsoleLayoutTest, TheScrubSectionsControlsAreDrawnOverItsFrame) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* root = GetTransportRoot();
    SctrlControl* frame = Find(kTransportScrubWidth);
    ASSERT_TRUE(root && frame);
    SctrlInvalidateControl(root);
    h.Paint();
    const pg::Surface shown = h.Snapshot(GetTransportWindow());
    ASSERT_GE(shown.Width(), root->width);
    ASSERT_GE(shown.Height(), root->height);
    // The frame's fill: the frame painted alone on a colour no skin picture has.
    constexpr pg::COLORREF kUnpainted = pg::RGB(255, 0, 255);
    pg::Bitmap alone(root->width, root->height);
    alone.surface.Fill(kUnpainted);
    {
        pg::DC dc;
        dc.SelectObject(&alone);
        root->rf->dc = &dc;
        SctrlPaintControl(frame);
        root->rf->dc = nullptr;
        dc.SelectObject(static_cast<pg::HBITMAP>(nullptr));
    }
    const pg::RECT section{frame->left, frame->top, frame->right, frame->bottom};
    ASSERT_EQ(alone.surface.Crop(section).CountDifferences(pg::Surface(frame->width, frame->height, kUnpainted)),
              int64_t{frame->width} * frame->height)
        << "the frame paints its whole rectangle";
    std::vector<SctrlControl*> inside;
    for (SctrlControl* c = root->firstChild; c; c = c->next)
        if (c != frame && c->left >= frame->left && c->right > c->left) inside.push_back(c);
    EXPECT_GE(inside.size(), 14u);
    for (SctrlControl* c : inside) {
        const pg::RECT r{c->left, c->top, c->right, c->bottom};
        EXPECT_GT(shown.Crop(r).CountDifferences(alone.surface.Crop(r)), 0)
            << c->groupId << " \"" << c->text << "\" is covered by the frame";
    }
    // Between the controls (a pixel's margin left for their frames) the frame shows.
    int64_t gaps = 0, differing = 0;
    for (int32_t y = section.top; y < section.bottom; ++y)
        for (int32_t x = section.left; x < section.right; ++x) {
            const bool covered = std::any_of(inside.begin(), inside.end(), [&](const SctrlControl* c) {
                return x >= c->left - 1 && x <= c->right && y >= c->top - 1 && y <= c->bottom;
            });
            if (covered) continue;
            ++gaps;
            differing += shown.GetColor(x, y) != alone.surface.GetColor(x, y);
        }
    EXPECT_GT(gaps, 100);
    EXPECT_EQ(differing, 0);
}

// The position slider shows a 32-pixel handle where the position puts it (no bar
// filled up to it), and a drag of the handle moves the cursor by the share of the
// project the handle travels over the slider's width less the handle.
TEST_F(TransportConsoleLayoutTest, ThePositionSliderHasAThirtyTwoPixelHandle) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* slider = Find(kTransportPosition);
    ASSERT_NE(slider, nullptr);
    const pg::COLORREF fill = static_cast<pg::COLORREF>(slider->fillColor);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = v->pi_Length / 2;
    UpdateTransportDisplays();
    ASSERT_DOUBLE_EQ(slider->value, static_cast<double>(v->pi_Length / 2) / v->pi_Length);
    SctrlInvalidateControl(GetTransportRoot());
    h.Paint();
    const pg::Surface shown = h.Snapshot(GetTransportWindow());
    const int32_t y = (slider->top + slider->bottom) / 2;
    int32_t first = -1, last = -1;
    for (int32_t x = slider->left; x < slider->right; ++x)
        if (shown.GetColor(x, y) == fill) {
            if (first < 0) first = x;
            last = x;
        }
    const int32_t at = static_cast<int32_t>((slider->width - 32) * slider->value + slider->left);
    EXPECT_EQ(first, at);
    EXPECT_EQ(last, at + 31);
    // Dragged from its centre by a quarter of its travel: the cursor a quarter on.
    const int32_t travel = slider->width - 32;
    pw::POINT from{at + 16, y}, to{at + 16 + travel / 4, y};
    pw::ClientToScreen(GetTransportWindow(), &from);
    pw::ClientToScreen(GetTransportWindow(), &to);
    h.Advance(1000);
    h.MouseDown(from);
    h.MouseMove(to);
    h.MouseUp(to);
    h.Pump();
    const double expected = 0.5 + (travel / 4) / static_cast<double>(travel);
    EXPECT_NEAR(v->pi_RangeInfo.ri_Left, expected * v->pi_Length, v->pi_Length / static_cast<double>(travel));
}

// A console skin that asks for zooming and a background frame: the console opens in the
// zoomable window class and zooms with its size (client size over base size), and a
// frame covering the base area lies under every other control. The skin's switches
// are written back with the others.
TEST_F(TransportConsoleLayoutTest, ASkinsZoomAndFrameSwitchesMakeAZoomingConsoleOverAFrame) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string folder = dir.File("zskin");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/transport.ini") << "[Dialog]\ncaption=1\nzoom=1\nbackgroundframe=1\n[END_OF_HEADER]\n";
    struct Back {
        ~Back() {
            DestroyTransportConsole();
            SetSkinBitmapsFolder("");
        }
    } back;
    DestroyTransportConsole();
    SetSkinBitmapsFolder(folder);
    Command(kConsoleCaseCommand);
    ASSERT_TRUE(IsTransportConsoleOpen());
    h.Pump();
    SctrlControl* root = GetTransportRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->rf->windowFlags & WF_ZOOM);
    EXPECT_TRUE(root->rf->windowFlags & WF_FINEMODE);  // the zoomable window class
    SctrlControl* frame = root->firstChild;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->kind, SK_IMAGE);
    EXPECT_TRUE(frame->style & SS_FRAME);
    EXPECT_EQ(frame->left, 0);
    EXPECT_EQ(frame->top, 0);
    EXPECT_EQ(frame->width, 380);
    EXPECT_EQ(frame->height, 79);
    // Twice as wide and one and a half times as high: zoomed by that much.
    const int32_t w = root->width, hgt = root->height;
    pw::RECT outer{}, client{};
    pw::GetWindowRect(GetTransportWindow(), &outer);
    pw::GetClientRect(GetTransportWindow(), &client);
    const int32_t dx = (outer.right - outer.left) - (client.right - client.left);
    const int32_t dy = (outer.bottom - outer.top) - (client.bottom - client.top);
    pw::SetWindowPos(GetTransportWindow(), nullptr, 0, 0, 2 * w + dx, 3 * hgt / 2 + dy,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    h.Pump();
    EXPECT_EQ(root->rf->paintMode, 3);
    EXPECT_NEAR(root->rf->zoomX, 2.0, 1e-9);
    EXPECT_NEAR(root->rf->zoomY, static_cast<double>(3 * hgt / 2) / hgt, 1e-9);
    // A click lands on the control under it at the zoom: Loop at twice its place.
    SctrlControl* loop = Find(kTransportLoop);
    const int32_t before = static_cast<int32_t>(loop->stateValue);
    pw::POINT p{static_cast<int32_t>((loop->left + loop->right) * root->rf->zoomX / 2),
                static_cast<int32_t>((loop->top + loop->bottom) * root->rf->zoomY / 2)};
    pw::ClientToScreen(GetTransportWindow(), &p);
    h.Advance(1000);
    h.Click(p);
    h.Pump();
    EXPECT_NE(static_cast<int32_t>(loop->stateValue), before);
    // The skin writer keeps both switches.
    SkinWriter writer;
    bool headerMissing = false;
    ASSERT_TRUE(OpenSkinForWriting(&writer, (folder + "/written.ini").c_str(), &headerMissing, ""));
    WriteSkinSection(root, &writer, nullptr, 0x1);
    EXPECT_NE(writer.body.find("zoom=1"), std::string::npos) << writer.body;
    EXPECT_NE(writer.body.find("backgroundframe=1"), std::string::npos) << writer.body;
}

// A fresh start has no stored placement: the console opens with its lower right corner
// 185 pixels left of and 50 pixels above the main frame's lower right corner, and once
// closed it opens where it was left.
TEST_F(TransportConsoleLayoutTest, OnAFreshStartItOpensBesideTheFramesLowerRightCorner) {
    EXPECT_EQ(GetMixerHooks().factorInt("TransportWindowLeft", 0), -1);
    pw::HWND frame = GetMixerHooks().frameWindow();
    ASSERT_NE(frame, nullptr);
    pw::SetWindowPos(frame, nullptr, 40, 30, 900, 640, pw::SWP_NOZORDER);
    h.Pump();
    pw::RECT fr{};
    pw::GetWindowRect(frame, &fr);
    ASSERT_NO_FATAL_FAILURE(Open());
    pw::RECT r{};
    pw::GetWindowRect(GetTransportWindow(), &r);
    EXPECT_EQ(r.right, fr.right - 185);
    EXPECT_EQ(r.bottom, fr.bottom - 50);
    pw::SetWindowPos(GetTransportWindow(), nullptr, 161, 147, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    h.Pump();
    Command(kConsoleCaseCommand);  // closed: its placement is stored
    h.Pump();
    ASSERT_FALSE(IsTransportConsoleOpen());
    EXPECT_EQ(GetMixerHooks().factorInt("TransportWindowLeft", 0), 161);
    Command(kConsoleCaseCommand);
    h.Pump();
    ASSERT_TRUE(IsTransportConsoleOpen());
    pw::GetWindowRect(GetTransportWindow(), &r);
    EXPECT_EQ(r.left, 161);
    EXPECT_EQ(r.top, 147);
}

// Play starts a wave project as it starts a virtual one.
TEST_F(TransportConsoleLayoutTest, PlayStartsAWaveProject) {
    ASSERT_NO_FATAL_FAILURE(Open(qortest::SineWav(dir, "tone.wav", 88200, 1, "440", "0.5")));
    ASSERT_NE(v->pi_Kind, 2);
    h.Click(Centre(kTransportPlay));
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    EXPECT_EQ(GetPlayProject(), v);
    EXPECT_EQ(Find(kTransportPlay)->stateValue, 1);
    h.Advance(1000);
    StopAndWait();
    EXPECT_FALSE(PlaybackActive);
}

// Rewind while playing: playback stops and goes on from the start; idle, the cursor
// goes to the start.
TEST_F(TransportConsoleLayoutTest, RewindWhilePlayingPlaysOnFromTheStart) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_PlayModeWord |= 0x8u;  // no loop
    RefreshTransportConsole(v);
    SetCursorPosition(v, 30000, 0x02, -1);
    h.Click(Centre(kTransportPlay));
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    // Where the playing unit renders: past the place playback started from.
    const auto rendered = [this] { return GetRenderPosition(GetOutputUnit(v)); };
    ASSERT_GT(rendered(), 30000);
    h.Click(Centre(kTransportRewind));
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    EXPECT_EQ(Cursor(), 0);
    EXPECT_LT(rendered(), 30000);
    EXPECT_EQ(Find(kTransportPlay)->stateValue, 1);
    h.Advance(1000);
    StopAndWait();
    ASSERT_FALSE(PlaybackActive);
    SetCursorPosition(v, 30000, 0x02, -1);
    ASSERT_EQ(Cursor(), 30000);
    h.Click(Centre(kTransportRewind));
    h.Pump();
    EXPECT_EQ(Cursor(), 0);
    EXPECT_FALSE(PlaybackActive);
}

// Fast forward held: the first step is twice the samples per pixel of the section the
// window shows, and every repeat makes the step a tenth larger, a small one by a sample.
TEST_F(TransportConsoleLayoutTest, FastForwardStepsByTheShownSectionAndGrowsWhileHeld) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const int32_t section = std::clamp(v->pi_CurrentDisplay, 0, 2);
    const struct {
        int32_t perPixel;
        std::vector<int32_t> steps;  // the first step and the first repeats'
    } cases[] = {
        {4, {8, 9, 10, 11, 12, 13}},       // below ten: one more each repeat
        {100, {200, 220, 242, 266, 292}},  // a tenth more, rounded down
    };
    for (const auto& c : cases) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            TrackDisplay& d = t->si_Displays[section];
            ASSERT_GT(d.td_Width, 100);
            d.td_VisibleStart = 0;
            d.td_VisibleEnd = c.perPixel * d.td_Width;
        }
        SetCursorPosition(v, 0, 0x02, -1);
        ASSERT_EQ(Cursor(), 0);
        const pw::POINT at = Centre(kTransportFastForward);
        h.MouseDown(at);
        h.Pump();
        std::vector<int32_t> steps{Cursor()};
        for (int32_t ms = 0; ms < 400 + 100 * static_cast<int32_t>(c.steps.size()) - 50; ms += 10) {
            const int32_t from = Cursor();
            h.Advance(10);
            h.Pump();
            if (Cursor() != from) steps.push_back(Cursor() - from);
        }
        h.MouseUp(at);
        h.Pump();
        ASSERT_GE(steps.size(), c.steps.size()) << c.perPixel;
        steps.resize(c.steps.size());
        EXPECT_EQ(steps, c.steps) << c.perPixel;
        h.Advance(1000);
    }
}

}  // namespace
