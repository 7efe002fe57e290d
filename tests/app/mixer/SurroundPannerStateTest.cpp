// The surround panner's state in the started program: what a new track's panner
// starts with and what a stored track without panner settings reads; every paint of
// an open panner showing the record as it stands; the widths and lengths the edits
// store without the bar's limit; the constraint keys and the space bar in both
// templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/play/PlayControl.h"
#include "audio/render/BusRouting.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "mixer/surround/StereoPanner.h"
#include "mixer/surround/SurroundPanner.h"
#include "mixer/surround/SurroundPannerField.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenAudio.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/Qor4View.h"

namespace pw = plat::win;

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace surround_panner_state_test {
constexpr int kFrames = 44100;
constexpr unsigned kPannerCommand = 33536, kInsertEmptyTrack = 33283;

struct SurroundPannerStateTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    SampleInfo* source = nullptr;
    std::string folder;

    // state.VIP: five tracks; the fourth plays a stereo sine pair and is routed to the
    // fifth, the 5.1 surround bus. `edit` changes the fourth track's panner before the
    // save; `stored` changes the saved file's bytes before it is opened.
    void Open(const std::function<void(SurroundPanInfo*)>& edit = nullptr,
              const std::function<void(std::string&)>& stored = nullptr, const std::string& name = "state.VIP") {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", kFrames, 2, "441", "0.4"));
        folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), 5, kFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = 5;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        p->pi_RangeInfo.ri_Left = 0;
        p->pi_RangeInfo.ri_StartChannel = 3;
        ASSERT_NE(OpenWaveProjekt(a.c_str(), nullptr, OPEN_HD, 1, nullptr, p, nullptr, 1), nullptr);
        p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 0;
        p->pi_Length = 60000;
        SampleInfo* t3 = HeadOf<SampleInfo>(&p->pi_TrackList);
        for (int i = 0; i < 3; ++i) t3 = NextOf(t3);
        SampleInfo* bus = NextOf(t3);
        p->pi_OutputMode = 2;
        bus->si_BusFlags = kRouteBus | 0x800u;
        ASSERT_EQ(SetTrackChannels(bus, 6), 1);
        t3->si_BusFlags |= kRouteToBus;
        t3->si_OutputTarget = 4;
        if (edit) edit(GetTrackSurroundPan(t3));
        ASSERT_NE(SaveProjektFile(p, folder + name, 1, 0), nullptr);
        DeleteProjekt(p);
        if (stored) {
            std::string bytes = qortest::ReadWholeFile(dir.File(name));
            stored(bytes);
            qortest::WriteTextFile(dir.File(name), bytes);
        }
        v = qortest::OpenFromFileMenu(h, folder + name, true, qortest::OpenWindow::Newest);
        ASSERT_NE(v, nullptr);
        source = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int i = 0; i < 3 && source; ++i) source = NextOf(source);
        ASSERT_NE(source, nullptr);
    }

    CPANSUR* OpenPanner(int32_t index = 3) {
        SetCurrentTrack(v, index, 0, 0);
        Command(kPannerCommand);
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int i = 0; i < index && t; ++i) t = NextOf(t);
        return PannerOf(GetTrackSurroundPan(t));
    }

    void ClickItem(CPANSUR* w, int id) {
        h.Click(h.Centre(w->Item(id)));
        h.Pump();
        h.Advance(600);
    }

    // The window painted again, as when it is uncovered.
    void Repaint(CPANSUR* w) {
        pw::InvalidateRect(w->Handle(), nullptr, false);
        h.Pump();
    }

    std::string Text(CPANSUR* w, int id) { return pw::GetDlgItemString(w->Handle(), id); }
};

struct PanValues {
    int32_t sourceMode, lfeOn;
    float lfeVolume, sigmaLevel;
    int32_t showNames;
};
PanValues ValuesOf(const SurroundPanInfo* sp) {
    return {sp->SourceMode, sp->LfeOn, sp->LfeVolume, sp->SigmaConstLevel, sp->ShowNames};
}
void ExpectValues(const SurroundPanInfo* sp, const PanValues& e, const char* what) {
    const PanValues g = ValuesOf(sp);
    EXPECT_EQ(g.sourceMode, e.sourceMode) << what;
    EXPECT_EQ(g.lfeOn, e.lfeOn) << what;
    EXPECT_FLOAT_EQ(g.lfeVolume, e.lfeVolume) << what;
    EXPECT_FLOAT_EQ(g.sigmaLevel, e.sigmaLevel) << what;
    EXPECT_EQ(g.showNames, e.showNames) << what;
}

// A track inserted by the user starts with the panner defaults: mono, no LFE feed, no
// level limit, names shown; a track of a project file stored without panner settings
// reads the file's defaults (stereo thru, the LFE fed at unity, 4.5 dB, no names).
TEST_F(SurroundPannerStateTest, ANewTrackStartsFromThePannerDefaultsAStoredOneFromTheFiles) {
    const PanValues panner{0, 0, 0.0f, 0.0f, 1}, file{5, 1, 1.0f, 4.5f, 0};
    // Every panner chunk of the file renamed to one the reader does not know.
    ASSERT_NO_FATAL_FAILURE(Open(nullptr, [](std::string& bytes) {
        for (size_t at = bytes.find("tsur"); at != std::string::npos; at = bytes.find("tsur", at)) bytes[at] = 'x';
    }));
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    ExpectValues(GetTrackSurroundPan(first), file, "stored track");
    ExpectValues(GetTrackSurroundPan(source), file, "stored surround track");
    std::vector<SampleInfo*> before;
    for (SampleInfo* t = first; t; t = NextOf(t)) before.push_back(t);
    SetCurrentTrack(v, 1, 0, 0);
    Command(kInsertEmptyTrack);
    SampleInfo* added = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        if (std::find(before.begin(), before.end(), t) == before.end()) added = t;
    ASSERT_NE(added, nullptr);
    const SurroundPanInfo* sp = GetTrackSurroundPan(added);
    ExpectValues(sp, panner, "inserted track");
    EXPECT_EQ(sp->PosX[0], 500);
    EXPECT_FLOAT_EQ(sp->PanLawLevel, 3.0f);
    // An object's first panner starts from the same defaults as the new track's.
    PlayListEntry object{};
    ExpectValues(GetObjectSurroundPan(&object, 1), panner, "object");
    FreeObjectSurroundPan(&object);
}

// Every paint shows the record as it stands, whatever changed it: the display boxes,
// the fade bar and its text, and the edits (a half-typed LFE level reads "mute" again
// while the LFE feed is off).
TEST_F(SurroundPannerStateTest, EveryPaintShowsTheDisplayOptionsFadeLengthAndEdits) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    sp->LfeOn = 0;
    ClickItem(w, kPannerLfeEdit);
    pw::SendMessage(w->Item(kPannerLfeEdit), pw::EM_SETSEL, 0, -1);
    h.Text("7");
    ASSERT_EQ(Text(w, kPannerLfeEdit), "7");
    struct Case {
        int32_t showFlags, showNames, showField, fade, x;
    } cases[] = {{2, 0, 1, 77, 250}, {1, 1, 0, 12, 800}, {3, 1, 1, 40, 500}};
    for (const Case& c : cases) {
        sp->ShowFlags = c.showFlags, sp->ShowNames = c.showNames, sp->ShowSoundField = c.showField;
        sp->FadeLenght = c.fade;
        sp->PosX[0] = c.x;
        Repaint(w);
        const auto ticked = [&](int id) { return pw::IsDlgButtonChecked(w->Handle(), id) == pw::BST_CHECKED; };
        EXPECT_EQ(ticked(kPannerShowVolume), (c.showFlags & 1) != 0) << c.fade;
        EXPECT_EQ(ticked(kPannerShowDelay), (c.showFlags & 2) != 0) << c.fade;
        EXPECT_EQ(ticked(kPannerShowNames), c.showNames == 1) << c.fade;
        EXPECT_EQ(ticked(kPannerShowField), c.showField == 1) << c.fade;
        EXPECT_EQ(pw::GetScrollPos(w->Item(kPannerFadeBar), pw::SB_CTL), c.fade);
        EXPECT_EQ(Text(w, kPannerFadeText), (c.fade < 100 ? (c.fade < 10 ? "  " : " ") : "") + std::to_string(c.fade));
        EXPECT_EQ(Text(w, kPannerLfeEdit), "mute") << c.fade;
        EXPECT_EQ(Text(w, kPannerEditX), std::to_string((500 - c.x) / 5)) << c.x;  // -100 right .. 100 left
    }
}

// The surround template holds the LFE settings button (enabled while the project
// mixes in surround), the pan group's Copy and Paste and the two hidden zoom buttons;
// the speaker frame is titled "Channel" and the group number "Nr.".
TEST_F(SurroundPannerStateTest, TheTemplateHoldsLfeSettingsCopyPasteAndTheZoomButtons) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    for (int id : {static_cast<int>(kPannerLfeSettings), 117, 657, 556, 557, 4399, 850})
        ASSERT_NE(w->Item(id), nullptr) << id;
    // The position's label is the skin's and goes with the position edits: hidden in
    // the matrix mode, shown again in the sound-field mode.
    EXPECT_NE(w->SkinnedLabel(4399), nullptr);
    for (int32_t mode : {3, 0}) {
        pw::SendMessage(w->Item(kPannerModeCombo), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(mode), 0);
        pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kPannerModeCombo, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(w->Item(kPannerModeCombo)));
        h.Pump();
        EXPECT_EQ(pw::IsWindowVisible(w->Item(4399)), mode == 0) << mode;
        EXPECT_EQ(pw::IsWindowVisible(w->Item(4399)), pw::IsWindowVisible(w->Item(kPannerEditX))) << mode;
    }
    // The presets' frame holds the whole preset row.
    RECT frame{};
    pw::GetWindowRect(w->Item(850), &frame);
    EXPECT_TRUE(pw::IsWindowVisible(w->Item(850)));
    for (int id : {4270, static_cast<int>(kPannerPresetCombo), static_cast<int>(kPannerPresetLoad),
                   static_cast<int>(kPannerPresetSave), static_cast<int>(kPannerPresetDelete)}) {
        RECT r{};
        pw::GetWindowRect(w->Item(id), &r);
        EXPECT_TRUE(r.left >= frame.left && r.right <= frame.right && r.top >= frame.top && r.bottom <= frame.bottom)
            << id;
    }
    // Copy and Paste are shown and hidden with the pan group's list.
    EXPECT_EQ(pw::IsWindowVisible(w->Item(117)), pw::IsWindowVisible(w->Item(kPannerGroupCombo)));
    EXPECT_EQ(pw::IsWindowVisible(w->Item(657)), pw::IsWindowVisible(w->Item(kPannerGroupCombo)));
    EXPECT_FALSE(pw::IsWindowVisible(w->Item(556)));
    EXPECT_FALSE(pw::IsWindowVisible(w->Item(557)));
    EXPECT_EQ(Text(w, 4384), "Channel");
    EXPECT_EQ(Text(w, 4407), "Nr.");
    SurroundSetup* setup = GetSurroundSetup(v);
    for (int32_t on : {0, 1, 0}) {
        setup->SurroundOn = on;
        Repaint(w);
        EXPECT_EQ(pw::IsWindowEnabled(w->Item(kPannerLfeSettings)), on == 1) << on;
    }
    ClickItem(w, 2);
}

// Opening the panner limits the pan group to 0..16 and shows the LFE level exactly
// when the setup counts an LFE channel, wherever that channel's place code says; the
// speaker setup run from "Setup..." leaves the LFE row as the count says too.
TEST_F(SurroundPannerStateTest, OpeningLimitsThePanGroupAndShowsTheLfeByTheSetupsCount) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SurroundSetup* setup = GetSurroundSetup(v);
    const SurroundSetup kept = *setup;
    struct Case {
        int32_t lfeCount, lfePlace, group, expectGroup;
        bool lfeShown;
    } cases[] = {{1, 0x1000000, 20, 16, true}, {1, 0, 3, 3, true}, {0, 0, -4, 0, false}};
    for (const Case& c : cases) {
        setup->LfeCount = c.lfeCount;
        setup->SpeakerPlace[5] = c.lfePlace;
        GetTrackSurroundPan(source)->PanGroup = c.group;
        CPANSUR* w = OpenPanner();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pan()->PanGroup, c.expectGroup) << c.group;
        EXPECT_EQ(pw::SendMessage(w->Item(kPannerGroupCombo), pw::CB_GETCURSEL, 0, 0), c.expectGroup) << c.group;
        EXPECT_EQ(pw::IsWindowVisible(w->Item(kPannerLfeEdit)), c.lfeShown) << c.lfeCount << " " << c.lfePlace;
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDCANCEL)));
            h.Pump();
        });
        ClickItem(w, kPannerSpeakerSetup);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(pw::IsWindowVisible(w->Item(kPannerLfeEdit)), c.lfeShown)
            << "after Setup... " << c.lfeCount << " " << c.lfePlace;
        EXPECT_EQ((w->LayoutFlags() & 0x40u) != 0, c.lfeShown) << c.lfeCount << " " << c.lfePlace;
        ClickItem(w, 2);
    }
    *setup = kept;
}

// Tracks prepared after a surround split lose their surround automation wholly: the
// track's flags and the run-time switch that the menu's check mark shows.
TEST_F(SurroundPannerStateTest, TracksOfASurroundSplitLeaveTheirAutomation) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* rear = HeadOf<SampleInfo>(&v->pi_TrackList);
    for (SampleInfo* t : {source, rear}) {
        ASSERT_NE(t->si_TrackExt, nullptr);
        t->si_TrackExt->te_SurroundOn = 1;
        t->si_TrackFlags |= kTrackSurroundAutomation | 0x40000000u;
    }
    AssignSplitSurroundTracks(v, 3, 0, 0);
    const struct {
        SampleInfo* track;
        int32_t y, length;
    } tracks[] = {{source, 33, 96}, {rear, 533, 48}};
    for (const auto& c : tracks) {
        EXPECT_EQ(c.track->si_TrackExt->te_SurroundOn, 0) << c.y;
        EXPECT_EQ(c.track->si_TrackFlags & (kTrackSurroundAutomation | 0x40000000u), 0u) << c.y;
        const SurroundPanInfo* sp = GetTrackSurroundPan(c.track);
        EXPECT_EQ(sp->PosY[0], c.y);
        EXPECT_EQ(sp->FadeLenght, c.length);
    }
}

// A width typed in the angle mode is kept up to 200, and a stored fade length outside
// the bar's range survives opening the panner and OK; the bar only shows it limited.
TEST_F(SurroundPannerStateTest, WidthsAndLengthsOutsideTheBarsRangeAreKept) {
    struct Case {
        int32_t mode, stored;
        const char* typed;  // into "Width:", or nothing
        int32_t expect, bar;
    } cases[] = {{2, 40, "150", 150, 100}, {2, 40, "250", 200, 100}, {2, 180, nullptr, 180, 100}, {0, -20, nullptr, -20, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.stored) + " " + (c.typed ? c.typed : "-"));
        ASSERT_NO_FATAL_FAILURE(Open(
            [&](SurroundPanInfo* sp) {
                sp->PannerMode = c.mode;
                sp->FadeLenght = c.stored;
            },
            nullptr, "width" + std::to_string(++n) + ".VIP"));
        CPANSUR* w = OpenPanner();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pan()->FadeLenght, c.stored);
        if (c.typed) TypeAndLeave(w->Handle(), kPannerDivergencyEdit, c.typed);
        EXPECT_EQ(w->Pan()->FadeLenght, c.expect);
        EXPECT_EQ(pw::GetScrollPos(w->Item(kPannerFadeBar), pw::SB_CTL), c.bar);
        SurroundPanInfo* sp = w->Pan();
        ClickItem(w, 1);
        EXPECT_EQ(sp->FadeLenght, c.expect);
    }
}

// The constraint keys belong to the field also while an edit has the focus (they
// type nothing there); letting the key go frees the drag again.
TEST_F(SurroundPannerStateTest, ConstraintKeysAreTakenFromEditsAndEndWhenLetGo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    ClickItem(w, kPannerEditX);
    const std::string shown = Text(w, kPannerEditX);
    for (UINT key : {'X', 'Y', 'Z', 'C', 'A'}) {
        h.Key(key);
        EXPECT_EQ(Text(w, kPannerEditX), shown) << static_cast<char>(key);
    }
    // A digit is still typed.
    pw::SendMessage(w->Item(kPannerEditX), pw::EM_SETSEL, 0, -1);
    h.Key('4');
    EXPECT_EQ(Text(w, kPannerEditX), "4");
    pw::SetDlgItemText(w->Handle(), kPannerEditX, shown.c_str());
    // X held keeps the row; once let go, a drag moves both ways.
    const PannerField& f = w->Field();
    const auto at = [&](double x, double y) {
        pw::POINT p{f.left + f.FieldToPixelX(x), f.top + f.FieldToPixelY(y)};
        pw::ClientToScreen(w->Handle(), &p);
        return p;
    };
    const auto drag = [&](double x, double y) {
        const double x0 = sp->PosX[0], y0 = sp->PosY[0];
        h.MouseDown(at(x0, y0));
        for (int i = 1; i <= 8; ++i) h.MouseMove(at(x0 + (x - x0) * i / 8, y0 + (y - y0) * i / 8));
        h.MouseUp(at(x, y));
        h.Pump();
    };
    const int32_t y0 = sp->PosY[0];
    h.KeyDown('X');
    drag(700, 450);
    EXPECT_EQ(sp->PosY[0], y0);
    h.KeyUp('X');
    drag(300, 150);
    EXPECT_NEAR(sp->PosX[0], 300, 3);
    EXPECT_NEAR(sp->PosY[0], 150, 3);
    ClickItem(w, 1);
}

// The space bar starts and stops playback in the stereo panner as in the surround one.
TEST_F(SurroundPannerStateTest, TheSpaceBarPlaysAndStopsInBothTemplates) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (int32_t index : {0, 3}) {
        CPANSUR* w = OpenPanner(index);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->IsStereoPanner(), index == 0);
        pw::SetActiveWindow(w->Handle());
        pw::SetFocus(w->Item(1));
        h.Pump();
        h.Key(pw::VK_SPACE);
        EXPECT_TRUE(PlaybackActive) << index;
        h.Key(pw::VK_SPACE);
        EXPECT_FALSE(PlaybackActive) << index;
        EXPECT_TRUE(pw::IsWindow(w->Handle())) << index;
        ClickItem(w, 2);
    }
}

// While the panner (the surround one of the fourth track, the stereo one of the
// first) is the active window the main window's shortcuts still work: "T" (Split
// Objects) splits the object under the cursor when the focus is on a button, but a
// letter typed into one of the panner's edit fields stays typing.
TEST_F(SurroundPannerStateTest, TheMainWindowsShortcutsWorkWhileThePannerIsActive) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const auto objects = [&] {
        int n = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&source->si_ObjectList); o; o = NextOf(o)) ++n;
        return n;
    };
    const struct {
        int32_t track;
        int focus;
        bool splits;
    } cases[] = {{3, kPannerPlayStop, true},
                 {3, kPannerDivergencyEdit, false},
                 {3, kPannerEditX, false},
                 {0, kPannerPlayStop, true},
                 {0, kStereoWidthEdit, false}};
    int32_t cursor = 0;
    for (const auto& c : cases) {
        CPANSUR* w = OpenPanner(c.track);
        ASSERT_NE(w, nullptr);
        // Each case splits at a place of its own, where no object edge lies yet.
        cursor += 8000;
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = cursor;
        SetCurrentTrack(v, 3, 0, 0);
        pw::SetActiveWindow(w->Handle());
        pw::SetFocus(w->Item(c.focus));
        h.Pump();
        ASSERT_EQ(w->IsStereoPanner(), c.track == 0);
        ASSERT_EQ(pw::GetFocus(), w->Item(c.focus)) << c.focus;
        const int before = objects();
        h.Key('T');
        h.Pump();
        EXPECT_EQ(objects(), before + (c.splits ? 1 : 0)) << c.focus;
        EXPECT_TRUE(pw::IsWindow(w->Handle())) << c.focus;
        ClickItem(w, 2);
    }
}

// Shown for the first time, the panner lies in front of the other windows and its
// field takes the largest zoom step the window holds: a stored step below 2 or above
// 7 becomes the step the window was sized for.
TEST_F(SurroundPannerStateTest, AShownPannerIsInFrontAndItsFieldFillsTheWindow) {
    const struct {
        int32_t stored, shown;
    } cases[] = {{0, 2}, {4, 4}, {9, 7}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_NO_FATAL_FAILURE(Open([&](SurroundPanInfo* sp) { sp->Zoom = c.stored; }, nullptr,
                                     "zoom" + std::to_string(++n) + ".VIP"));
        CPANSUR* w = OpenPanner();
        ASSERT_NE(w, nullptr);
        pw::HWND front = pw::GetTopWindow(nullptr);
        while (front && !pw::IsWindowVisible(front)) front = pw::GetWindow(front, pw::GW_HWNDNEXT);
        EXPECT_EQ(front, w->Handle());
        EXPECT_EQ(w->Pan()->Zoom, c.shown);
        const PannerField& f = w->Field();
        const int32_t right = static_cast<int32_t>(std::pow(1.1, c.shown) * f.baseRight);
        EXPECT_NEAR(f.right, right, 1);
        ClickItem(w, 2);
    }
}

}  // namespace surround_panner_state_test

namespace surround_panner_state_test {
namespace pg = plat::gfx;

// A 300 x 200 field drawn off screen by request: the pixels of each drawing.
struct FieldCanvas {
    pg::HDC dc = pg::CreateCompatibleDC(nullptr);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(dc, 300, 200);
    pg::HBITMAP old = dc->SelectObject(bm);
    PannerField f;
    SurroundPanInfo sp;
    FieldCanvas() {
        f.left = 0, f.top = 0, f.right = 300, f.bottom = 200;
        InitSurroundPanInfo(&sp);
        sp.PosX[0] = 500, sp.PosY[0] = 333;
    }
    ~FieldCanvas() {
        dc->SelectObject(old);
        pg::DeleteObject(bm);
        pg::DeleteDC(dc);
    }
    FieldCanvas(const FieldCanvas&) = delete;
    FieldCanvas& operator=(const FieldCanvas&) = delete;
    std::vector<COLORREF> Draw(uint32_t layers, int32_t mode, const SurroundPath* path = nullptr,
                               COLORREF pathColour = pg::RGB(255, 228, 0)) {
        dc->FillSolidRect(0, 0, 300, 200, pg::RGB(0, 0, 0));
        PannerDrawRequest r;
        r.field = &f;
        r.pan = &sp;
        r.layers = layers;
        r.mode = mode;
        r.path = path;
        r.pathColour = pathColour;
        DrawPannerField(dc, r);
        std::vector<COLORREF> px;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) px.push_back(dc->GetPixel(x, y));
        return px;
    }
};

// A drawing request draws only its layers, in its own panner mode: without the sound
// field layer the rings are left out as if the field were switched off; a mode given
// with the request draws that mode's dial or grid whatever the pan info's mode; the
// recorded path is drawn with the request's pen and only with its layer.
TEST(SurroundPannerLayers, ARequestDrawsItsLayersInItsMode) {
    FieldCanvas c;
    c.sp.PannerMode = 0;
    c.sp.ShowSoundField = 1;
    const std::vector<COLORREF> all = c.Draw(kFieldAllLayers, -1), back = c.Draw(kFieldBackgroundLayer, -1);
    EXPECT_NE(all, back);  // the rings
    c.sp.ShowSoundField = 0;
    EXPECT_EQ(c.Draw(kFieldAllLayers & ~kFieldSoundLayer, -1), back);
    EXPECT_EQ(c.Draw(kFieldAllLayers, -1), back);
    // The dial of the angle mode drawn for a pan info in the sound-field mode.
    const std::vector<COLORREF> dial = c.Draw(kFieldBackgroundLayer, 2);
    EXPECT_NE(dial, back);
    c.sp.PannerMode = 2;
    EXPECT_EQ(c.Draw(kFieldBackgroundLayer, -1), dial);
    c.sp.PannerMode = 0;
    SurroundPath path;
    path.Start(c.sp.Zoom);
    ASSERT_TRUE(path.Record(10, 60));
    ASSERT_TRUE(path.Record(290, 60));
    const struct {
        uint32_t layers;
        COLORREF pen, expect;
    } paths[] = {{kFieldAllLayers, pg::RGB(0, 200, 255), pg::RGB(0, 200, 255)},
                 {kFieldAllLayers, pg::RGB(255, 228, 0), pg::RGB(255, 228, 0)},
                 {kFieldAllLayers & ~kFieldPathLayer, pg::RGB(0, 200, 255), back[60 * 300 + 100]}};
    for (const auto& p : paths) EXPECT_EQ(c.Draw(p.layers, -1, &path, p.pen)[60 * 300 + 100], p.expect) << p.layers;
}

// The source is drawn where the request places it; a request without a place draws it
// at the pan info's position, or at its automated place while the automation is read
// (not while it is written).
TEST(SurroundPannerLayers, TheSourceIsDrawnWhereTheRequestPlacesIt) {
    FieldCanvas c;
    c.sp.PannerMode = 0;
    c.sp.ShowSoundField = 1;
    const auto draw = [&](const SurroundPanInfo& sp, bool given, int32_t x, int32_t y) {
        c.dc->FillSolidRect(0, 0, 300, 200, pg::RGB(0, 0, 0));
        SurroundPanInfo copy = sp;
        PannerDrawRequest r;
        r.field = &c.f;
        r.pan = &copy;
        r.sourceGiven = given;
        r.sourceX = x, r.sourceY = y;
        DrawPannerField(c.dc, r);
        std::vector<COLORREF> px;
        for (int yy = 0; yy < 200; ++yy)
            for (int xx = 0; xx < 300; ++xx) px.push_back(c.dc->GetPixel(xx, yy));
        return px;
    };
    SurroundPanInfo left = c.sp;
    left.PosX[0] = 250, left.PosY[0] = 200;
    const std::vector<COLORREF> atLeft = draw(left, false, 0, 0), atCentre = draw(c.sp, false, 0, 0);
    ASSERT_NE(atLeft, atCentre);
    SurroundPanInfo read = c.sp, written = c.sp;
    read.PanFlags = 2, read.AutoPosX[0] = 250, read.AutoPosY[0] = 200;
    written.PanFlags = 3, written.AutoPosX[0] = 250, written.AutoPosY[0] = 200;
    const struct {
        const char* what;
        const SurroundPanInfo* sp;
        bool given;
        int32_t x, y;
        const std::vector<COLORREF>* expect;
    } cases[] = {{"placed by the request", &c.sp, true, 250, 200, &atLeft},
                 {"the request's place over the own", &left, true, 500, 333, &atCentre},
                 {"automation read", &read, false, 0, 0, &atLeft},
                 {"automation written", &written, false, 0, 0, &atCentre}};
    for (const auto& k : cases) EXPECT_EQ(draw(*k.sp, k.given, k.x, k.y), *k.expect) << k.what;
    int32_t x = 0, y = 0;
    PannerShownSource(&read, &x, &y);
    EXPECT_EQ(x, 250);
    EXPECT_EQ(y, 200);
}

}  // namespace surround_panner_state_test
