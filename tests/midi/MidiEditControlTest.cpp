// The MIDI editor's edit control headless: the widget framework, the keyboard lane's
// geometry and filter clicks, the note grid's gestures on an object and its drawing,
// the event texts, translucent fills and the layout read from a skin of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/AlphaRecter.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/widgets/DrumInfoPanel.h"
#include "midi/editor/widgets/EventList.h"
#include "midi/editor/widgets/TextWidgets.h"
#include "midi/editor/widgets/ZoomBar.h"
#include "midi/editor/window/MidiDialog.h"
#include "ui/time/TimeFormat.h"
#include "platform/win/frame/Menu.h"
#include "midi/editor/widgets/MidiEditControl.h"
#include "midi/editor/widgets/MidiEventText.h"
#include "platform/gfx/Image.h"
#include "platform/os/files/Path.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;

namespace editcontrol_test {

struct Recorder : CGUIHandler {
    std::vector<std::pair<int, int>> events;
    void OnControlEvent(CDrumControl*, int kind, int value) override { events.emplace_back(kind, value); }
};

struct Leaf : CDrumSwitch {};

TEST(MidiEditorWidgets, SwitchesButtonsSlidersFormsAndListeners) {
    CDrumBitmap passive, active, target;
    ASSERT_EQ(passive.CreateStandalone(100, 50), 1);
    ASSERT_EQ(active.CreateLike(passive, 100, 50), 1);
    ASSERT_EQ(target.CreateLike(passive, 100, 50), 1);
    passive.FillRect({0, 0, 100, 50}, pg::RGB(10, 10, 10));
    active.FillRect({0, 0, 100, 50}, pg::RGB(200, 0, 0));
    CDrumSwitch sw;
    const pg::RECT box{10, 10, 30, 20};
    sw.Create(&passive, &active, 1, 2, 3, &box, nullptr);
    Recorder rec;
    sw.AddListener(&rec);
    sw.AddListener(&rec);  // a listener added twice is called once
    sw.id = 7;
    EXPECT_EQ(sw.OnLButtonDown(kMkLButton, 15, 15), 1);
    sw.SetState(1);  // ignored while held
    EXPECT_EQ(sw.GetState(), 0);
    EXPECT_EQ(sw.OnLButtonUp(0, 90, 40), 1);  // released outside: still toggles
    EXPECT_EQ(sw.GetState(), 1);
    EXPECT_EQ(sw.cursor, kCursorNormal);
    EXPECT_EQ(rec.events, (std::vector<std::pair<int, int>>{{0, 7}, {1, 7}}));
    sw.Draw(&target, nullptr);
    EXPECT_EQ(target.GetPixel(12, 12), pg::RGB(200, 0, 0));
    // A button clicks only on a release inside.
    CDrumButton bt;
    const pg::RECT bbox{40, 10, 60, 20};
    bt.Create(&passive, &active, 1, 2, 3, &bbox, nullptr);
    Recorder brec;
    bt.AddListener(&brec);
    bt.OnLButtonDown(kMkLButton, 45, 15);
    bt.OnLButtonUp(0, 80, 40);
    bt.OnLButtonDown(kMkLButton, 45, 15);
    bt.OnLButtonUp(0, 45, 15);
    EXPECT_EQ(brec.events.back(), (std::pair<int, int>{1, -1}));
    EXPECT_EQ(std::count_if(brec.events.begin(), brec.events.end(), [](auto e) { return e.first == 1; }), 1);
    // A slider with max = min gets min + 1.
    CDrumSlider sl(true);
    const pg::RECT track{0, 30, 100, 40}, thumb{0, 0, 10, 10};
    sl.Create(&passive, &active, 1, 2, 3, &track, &thumb);
    sl.SetRange(5, 5);
    EXPECT_EQ(sl.GetMin(), 5);
    EXPECT_EQ(sl.GetMax(), 6);
    EXPECT_FALSE(sl.SetPos(9));
    EXPECT_TRUE(sl.SetPos(6));
    EXPECT_EQ(sl.ThumbLeft(), 90);
    // A form shrunk below a child's box hides that child. (The child outlives the form,
    // which lets go of its children when it ends.)
    Leaf child;
    CtrlForm form;
    const pg::RECT fbox{0, 0, 40, 40};
    form.Create(&passive, &active, 1, 2, 3, &fbox, nullptr);
    const pg::RECT cbox{5, 5, 35, 35};
    child.Create(&passive, &active, 1, 2, 3, &cbox, nullptr);
    form.AddControl(&child, 3);
    form.Draw(&target, nullptr);
    EXPECT_TRUE(child.visible);
    const pg::RECT small{0, 0, 20, 20};
    form.SetRects(&small, nullptr);
    form.Draw(&target, nullptr);
    EXPECT_FALSE(child.visible);
    form.OnMouseMove(0, 10, 10);
    EXPECT_EQ(form.hoveredChild, -1);
    // Offset leaves an unset second rectangle alone.
    child.Offset(3, 4);
    EXPECT_EQ(child.GetRect().left, 8);
}

TEST(MidiEditorWidgets, BottomUpTilingOfTheLowerHalfCutsTheTopRowAndLeavesTheUpperHalf) {
    CDrumBitmap surface, tile;
    ASSERT_EQ(surface.CreateStandalone(20, 20), 1);
    ASSERT_EQ(tile.CreateLike(surface, 8, 3), 1);
    surface.FillRect({0, 0, 20, 20}, pg::RGB(1, 2, 3));
    for (int y = 0; y < 3; ++y) tile.FillRect({0, y, 8, y + 1}, pg::RGB(50 * (y + 1), 0, 0));
    const pg::RECT lower{0, 10, 20, 20};
    EXPECT_EQ(surface.Tile(tile, &lower, true), 1);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(surface.GetPixel(5, y), pg::RGB(1, 2, 3)) << y;
    // Rows from the bottom: 19 is the tile's last row; the top edge (row 10) shows the
    // lower part of a tile cut at the rectangle.
    EXPECT_EQ(surface.GetPixel(19, 19), pg::RGB(150, 0, 0));
    EXPECT_EQ(surface.GetPixel(19, 17), pg::RGB(50, 0, 0));
    EXPECT_EQ(surface.GetPixel(3, 10), pg::RGB(150, 0, 0));  // rows 11..13 full tile, row 10 its last row
}

TEST(MidiEditorWidgets, AlphaZeroLeavesPixelsAndFullAlphaPaintsOpaque) {
    CDrumBitmap s;
    ASSERT_EQ(s.CreateStandalone(10, 10), 1);
    s.FillRect({0, 0, 10, 10}, pg::RGB(20, 40, 60));
    ASSERT_NE(LoadAlphaBlend(), nullptr);
    {
        AlphaRecter a(LoadAlphaBlend(), &s);
        a.Fill({0, 0, 5, 10}, pg::RGB(250, 0, 0), 0);
        a.Fill({5, 0, 10, 10}, pg::RGB(250, 0, 0), 255);
    }
    EXPECT_EQ(s.GetPixel(2, 5), pg::RGB(20, 40, 60));
    EXPECT_EQ(s.GetPixel(7, 5), pg::RGB(250, 0, 0));
    // A half fill mixes.
    {
        AlphaRecter a(LoadAlphaBlend(), &s);
        a.Fill({0, 0, 5, 10}, pg::RGB(220, 40, 60), 128);
    }
    EXPECT_NEAR(pg::GetRValue(s.GetPixel(2, 5)), 120, 2);
}

TEST(MidiEditorKeyboard, RowsSpreadTheRemainderAndLabelCKeys) {
    KeyLaneCtrl k;
    const pg::RECT box{0, 0, 60, 21 * 10 + 3};
    k.SetRects(&box, nullptr);
    k.SetVisiblePitchRange(41.0f, 20.0f);
    EXPECT_EQ(k.TopKey(), 40);
    EXPECT_EQ(k.BottomKey(), 20);
    EXPECT_EQ(k.KeyHeight(), 10);
    // Three remainder pixels: the C keys from the top (36, 24) first, then G (31).
    for (int key = 20; key <= 40; ++key) {
        const int h = k.RowRect(key).bottom - k.RowRect(key).top;
        EXPECT_EQ(h, (key == 36 || key == 24 || key == 31) ? 11 : 10) << key;
    }
    EXPECT_EQ(k.RowRect(40).top, 0);
    EXPECT_EQ(k.RowRect(20).bottom, 213);
    // Fractional ends: partial rows 41 and 19 whose full rectangles are a key tall.
    k.SetVisiblePitchRange(41.3f, 19.6f);
    EXPECT_EQ(k.TopKey(), 41);
    EXPECT_EQ(k.BottomKey(), 19);
    const int kh = k.KeyHeight();
    EXPECT_EQ(k.FullRect(41).bottom - k.FullRect(41).top, kh);
    EXPECT_LT(k.FullRect(41).top, 0);
    EXPECT_EQ(k.FullRect(19).bottom - k.FullRect(19).top, kh);
    EXPECT_GT(k.FullRect(19).bottom, box.bottom);
    EXPECT_EQ(k.KeyFromY(-5), 41);
    EXPECT_EQ(k.KeyFromY(500), 19);
    // Key 60 reads "C3"; with keys of 16 pixels or less only C keys are labelled.
    char name[8];
    FormatNoteName(60, name, 0);
    EXPECT_STREQ(name, "C3");
    CDrumBitmap s;
    ASSERT_EQ(s.CreateStandalone(60, 240), 1);
    const pg::RECT tall{0, 0, 60, 240};
    k.SetRects(&tall, nullptr);
    k.SetVisiblePitchRange(72.0f, 48.0f);  // 10-pixel keys
    k.Draw(&s, nullptr);
    auto darkIn = [&](const pg::RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = 30; x < 58; ++x)
                if (pg::GetRValue(s.GetPixel(x, y)) < 100) ++n;
        return n;
    };
    EXPECT_GT(darkIn({0, k.FullRect(60).top - 2, 60, k.FullRect(60).bottom}), 0);  // "C3" under the C key
    EXPECT_EQ(darkIn({0, k.FullRect(64).top + 2, 60, k.FullRect(64).bottom - 2}), 0);  // E: no label
}

TEST(MidiEditorEventText, FormatsEventsParsesKindsAndHexBytes) {
    MidiEditorSession c{};
    ProjektInfo project{};
    project.pi_TimeFormat = 6;
    c.project = &project;
    c.tempo = 120;
    MidiTimeFormat f{};
    f.resolution = 384;
    f.beatsPerBar = 4;
    MidiEvent on{}, off{};
    on.me_Status = 0x93, on.me_Data1 = 60, on.me_Data2 = 100, on.me_Quarters = 4.0;
    off.me_Status = 0x83, off.me_Data1 = 60, off.me_Quarters = 5.5;
    MidiEventText t{};
    FormatMidiEvent(&t, &on, &f, &c, 1000.0, nullptr);
    EXPECT_STREQ(t.position, "002:01:000");
    EXPECT_EQ(t.tick, 1536);
    EXPECT_EQ(t.length, 0);
    EXPECT_STREQ(t.kind, "Note On");
    EXPECT_STREQ(t.channel, "4");
    EXPECT_STREQ(t.value1, "C3");
    EXPECT_STREQ(t.value2, "100");
    FormatMidiEvent(&t, &on, &f, &c, 1000.0, &off);
    EXPECT_EQ(t.tick, 1536);
    EXPECT_EQ(t.length, 576);
    FormatMidiEvent(&t, &off, &f, &c, 1000.0, nullptr);
    EXPECT_STREQ(t.position, "002:02:192");
    // Outside bars and beats the position is written in the editor's own time format,
    // from milliseconds rounded to the nearest sample: tick x 1000 us at 44100 Hz.
    project.pi_TimeFormat = 2;
    project.pi_SampleRate = 44100;
    const int32_t radix = GetMidiEditorPrefs().MidiEditorRadix;
    GetMidiEditorPrefs().MidiEditorRadix = TF_SAMPLES;
    struct PosCase {
        double quarters;
        int64_t samples;
    };
    for (const PosCase& k : {PosCase{4.0, 67738}, PosCase{1.0, 16934}, PosCase{0.0, 0}}) {
        MidiEvent e = on;
        e.me_Quarters = k.quarters;
        FormatMidiEvent(&t, &e, &f, &c, 1000.0, nullptr);
        std::string digits;
        for (const char* p = t.position; *p; ++p)
            if (*p >= '0' && *p <= '9') digits += *p;
        const double ms = std::trunc(k.quarters * 384.0) * 1000.0 * 0.001;
        EXPECT_EQ(static_cast<int64_t>(ms * 44100 * 0.001 + 0.5), k.samples);
        EXPECT_EQ(digits, std::to_string(k.samples)) << t.position;
    }
    GetMidiEditorPrefs().MidiEditorRadix = radix;
    project.pi_TimeFormat = 6;
    project.pi_SampleRate = 0;
    MidiEvent bad{};
    bad.me_Status = 0x45;
    FormatMidiEvent(&t, &bad, &f, &c, 1000.0, nullptr);
    EXPECT_EQ(std::string(t.kind, sizeof t.kind) + std::string(t.channel, sizeof t.channel) + t.value1, "bad status byte");
    MidiEvent cc{};
    cc.me_Status = 0xB0, cc.me_Data1 = 7, cc.me_Data2 = 100;
    FormatMidiEvent(&t, &cc, &f, &c, 1000.0, nullptr);
    EXPECT_STREQ(t.value1, " 7 Volume");
    EXPECT_STREQ(t.value2, "100");
    cc.me_Data1 = 130;
    FormatMidiEvent(&t, &cc, &f, &c, 1000.0, nullptr);
    EXPECT_STREQ(t.value1, "illegal value");
    MidiEvent pc{};
    pc.me_Status = 0xC5, pc.me_Data1 = 5;
    FormatMidiEvent(&t, &pc, &f, &c, 1000.0, nullptr);
    EXPECT_STREQ(t.kind, "Prog Ch");
    EXPECT_STREQ(t.channel, "6");
    EXPECT_STREQ(t.value1, "  5");
    EXPECT_STREQ(t.value2, "");
    EXPECT_STREQ(ControllerText(3), " 3 ");
    EXPECT_EQ(ParseEventKind("Pitchbend", 0x13), 0xE3);
    EXPECT_EQ(ParseEventKind("SysEx", 5), 0xF0);
    EXPECT_EQ(ParseEventKind("undef.", 5), 0);
    EXPECT_EQ(ParseEventKind("pitchbend", 5), 0);
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    for (const Case& k : {Case{"F0 7e,1", {0xF0, 0x7E, 0x01}}, Case{"abc", {0xAB, 0x0C}}, Case{"0x41", {0x00, 0x41}},
                          Case{"xyz", {}}, Case{"", {}}}) {
        uint8_t sentinel = 0;
        uint8_t* out = &sentinel;
        const int32_t n = ParseHexBytes(k.text, &out);
        ASSERT_EQ(n, static_cast<int32_t>(k.bytes.size())) << k.text;
        if (n == 0) {
            EXPECT_EQ(out, &sentinel);
            continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), k.bytes) << k.text;
        std::free(out);
    }
    EXPECT_EQ(ParseHexBytes(nullptr, nullptr), 0);
}

// An edit control on an object, laid out from a skin of the test's own.
class EditControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        AppHooks hooks;
        hooks.showMessageBox = [](const std::string&, uint32_t, uint32_t) { return 1; };
        InstallAppHooks(hooks);
        GetMidiEditorPrefs() = MidiEditorPrefs{};
        GetMidiEditorViewMemory() = MidiEditorViewMemory{};
        skin = dir.Path() + "/Surface.ini";
        WriteSkin("");
        ProjektRequest vr = qortest::VirtualProjectRequest("arr.VIP", 2, 1000000, 48000, folder.c_str());
        vip = CreateProjekt(&vr);
        vip->pi_Tempo = 120.0;
        sent().clear();
        SetMidiInstrumentSink(&EditControlTest::Capture);
    }
    void TearDown() override {
        control.reset();
        SetMidiInstrumentSink(nullptr);
        SetSurfaceIniFile("");
        if (MidiEditorSession* c = MidiEditorGetSession()) MidiEditorFillSession(c, nullptr, nullptr, 0, false);
        MidiEditorAttach(false);
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        InstallAppHooks(AppHooks());
        FreeGlobalInfo();
    }
    static std::vector<uint32_t>& sent() {
        static std::vector<uint32_t> v;
        return v;
    }
    static bool Capture(ProjektInfo*, int32_t, uint8_t s, uint8_t d1, uint8_t d2) {
        sent().push_back(s | uint32_t(d1) << 8 | uint32_t(d2) << 16);
        return true;
    }
    void WriteSkin(const std::string& extra) {
        std::ofstream f(skin);
        f << "[MidiEditor]\nscreenSize_bbox=0,0,900,500\nkeybWnd_bbox=0,40,80,400\neditWnd_bbox=80,40,880,400\n"
             "curveCtrl_bbox=80,400,880,480\nmeasureNumberWnd_bbox=80,20,880,40\n"
             "NumFrames=2\nFrame1_bbox=2,2,50,18\nFrame1_ClrLT=250,10,10\nFrame1_ClrRB=0,0,90\nFrame2_bbox=60,2,70,18\n"
             "zoomInBtn_bbox=880,2,896,18\nzoomInBtn_edges=1,0\n"
          << extra;
        f.close();
        SetSurfaceIniFile(skin);
    }
    struct Note {
        double start, end;
        uint8_t key, velocity;
    };
    void Open(const std::vector<Note>& notes, int width = 900, int height = 500, bool lane = false,
              const std::vector<MidiEvent>& extra = {}) {
        ProjektInfo* m = CreateMidiProject(vip, 480000, "m");
        std::vector<MidiEvent> evs;
        for (const Note& n : notes) {
            MidiEvent on{}, off{};
            on.me_Quarters = n.start, on.me_Status = 0x90, on.me_Data1 = n.key, on.me_Data2 = n.velocity;
            off.me_Quarters = n.end, off.me_Status = 0x80, off.me_Data1 = n.key, off.me_Data2 = 64;
            evs.push_back(on);
            evs.push_back(off);
        }
        evs.insert(evs.end(), extra.begin(), extra.end());
        std::stable_sort(evs.begin(), evs.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.me_Quarters < b.me_Quarters; });
        const auto bytes = static_cast<int32_t>(evs.size() * sizeof(MidiEvent));
        if (bytes) {
            m->pi_MidiEvents = static_cast<uint8_t*>(MyGlobalAlloc(bytes, 17));
            std::memcpy(m->pi_MidiEvents, evs.data(), static_cast<size_t>(bytes));
        }
        m->pi_MidiEventBytes = bytes;
        PlayListEntry* object = CreatePlayListEntry("m", 1, PLE_OBJECT);
        object->ple_Source = m;
        object->ple_EndZeit = object->ple_SourceEnd = 480000;
        object->ple_Stretch = 1.0f;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        AddTail(&t->si_ObjectList, &object->node, &t->si_Objects);
        MidiEditorAttach(true);
        context = MidiEditorGetSession();
        MidiEditorFillSession(context, vip, object, 0, false);
        context->instrumentSlot = 1;
        control = std::make_unique<CMidiEditControl>();
        ASSERT_TRUE(control->CreateEditWindow(width, height, false, lane));
        control->AttachContext(context, true, true);
        // 8 quarter notes over the 800-pixel note area, pitches 48..72 over its 360 pixels.
        control->view.start = 0, control->view.end = 8;
        control->view.topPitch = 72, control->view.bottomPitch = 48;
        control->view.changed = 1;
        control->UpdateView(false);
    }
    int X(double t) const { return 80 + static_cast<int>(std::lround(t * 100)); }
    int Y(int key) const {
        const pg::RECT& r = control->keyboard.RowRect(key);
        return (r.top + r.bottom) / 2;
    }
    std::vector<const MidiNote*> RowNotes(int key) const {
        std::vector<const MidiNote*> v(control->grid.Notes.Row(key).begin(), control->grid.Notes.Row(key).end());
        return v;
    }
    void Click(uint32_t flags, int x, int y, bool right = false) {
        control->MouseDown(flags | (right ? kMkRButton : kMkLButton), x, y, right);
        control->MouseUp(flags, x, y, right);
    }
    qortest::ScratchDir dir;
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    std::string skin;
    ProjektInfo* vip = nullptr;
    MidiEditorSession* context = nullptr;
    std::unique_ptr<CMidiEditControl> control;
};

TEST_F(EditControlTest, GridGesturesChangeTheNotes) {
    Open({{2.0, 3.0, 60, 100}, {5.0, 6.0, 64, 90}});
    CDrumGUI& g = control->grid;
    // Zones: first third time only, middle pitch only, the end within min(third, 10 px) resizes.
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_ZONES;
    MidiEditorSetTool(kToolSelect);
    EXPECT_EQ(g.ClassifyAt(X(2.1), Y(60), kModByLeft), kGestTime);
    EXPECT_EQ(g.ClassifyAt(X(2.5), Y(60), kModByLeft), kGestPitch);
    EXPECT_EQ(g.ClassifyAt(X(2.95), Y(60), kModByLeft), kGestEnd);
    EXPECT_EQ(g.ClassifyAt(X(2.85), Y(60), kModByLeft), kGestPitch);  // 15 px from the end: not the end zone
    g.SetAltDown(true);
    EXPECT_EQ(g.ClassifyAt(X(2.1), Y(60), kModByLeft | kModAlt), kGestMove);
    g.SetAltDown(false);
    control->trackMode = 1;
    EXPECT_EQ(g.ClassifyAt(X(2.95), Y(60), kModByLeft), kGestPitch);  // no end zone in Cell mode
    control->trackMode = 0;
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_NO_ZONES;
    EXPECT_EQ(g.ClassifyAt(X(2.5), Y(60), kModByLeft), kGestMove);
    EXPECT_EQ(g.ClassifyAt(X(2.5), Y(60), kModByLeft | kModShift), kGestPitch);

    // Draw Pencil click: a note of the length grid less 0.0002, selected and current.
    MidiEditorSetTool(kToolDraw);
    Click(0, X(1.1), Y(62));
    ASSERT_EQ(RowNotes(62).size(), 1u);
    const MidiNote* n = RowNotes(62)[0];
    EXPECT_NEAR(n->start, 1.0, 1e-9);
    EXPECT_NEAR(n->end, 1.0 + 0.25 - 0.0002, 1e-9);
    EXPECT_TRUE(n->flags & 1);
    EXPECT_EQ(g.Notes.GetCurrentNote(), n);
    // With the grid off: 0.03125 at the mouse time.
    MidiEditorSetGridActive(false);
    Click(0, X(4.0), Y(66));
    ASSERT_EQ(RowNotes(66).size(), 1u);
    EXPECT_NEAR(RowNotes(66)[0]->end - RowNotes(66)[0]->start, 0.03125, 1e-9);
    MidiEditorSetGridActive(true);

    // Move in time (zones off, Alt: time only) snaps to the raster.
    MidiEditorSetTool(kToolSelect);
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_ZONES;
    control->MouseDown(kMkLButton, X(5.1), Y(64), false);
    control->MouseMove(kMkLButton, X(6.1), Y(64));
    control->MouseUp(0, X(6.1), Y(64), false);
    ASSERT_EQ(RowNotes(64).size(), 1u);
    EXPECT_NEAR(RowNotes(64)[0]->start, 6.0, 1e-9);
    // Resize from the end zone.
    control->MouseDown(kMkLButton, X(6.97), Y(64), false);
    control->MouseMove(kMkLButton, X(7.5), Y(64));
    control->MouseUp(0, X(7.5), Y(64), false);
    ASSERT_EQ(RowNotes(64).size(), 1u);
    EXPECT_NEAR(RowNotes(64)[0]->start, 6.0, 1e-9);
    EXPECT_NEAR(RowNotes(64)[0]->end, 7.5 - 0.0002, 1e-3);
    // Pitch only from the middle.
    control->MouseDown(kMkLButton, X(2.5), Y(60), false);
    control->MouseMove(kMkLButton, X(2.5), Y(63));
    control->MouseUp(0, X(2.5), Y(63), false);
    EXPECT_TRUE(RowNotes(60).empty());
    ASSERT_EQ(RowNotes(63).size(), 1u);
    EXPECT_NEAR(RowNotes(63)[0]->start, 2.0, 1e-9);
    // Ctrl-drag leaves a copy once the drag passes one raster step.
    control->MouseDown(kMkLButton | kMkControl, X(2.1), Y(63), false);
    control->MouseMove(kMkLButton | kMkControl, X(2.2), Y(63));  // less than a step: no copy yet
    control->MouseMove(kMkLButton | kMkControl, X(3.1), Y(63));
    control->MouseUp(kMkControl, X(3.1), Y(63), false);
    // The copy touches its original: each keeps its own note-off.
    ASSERT_EQ(RowNotes(63).size(), 2u);
    EXPECT_NEAR(RowNotes(63)[0]->start, 2.0, 1e-9);
    EXPECT_NEAR(RowNotes(63)[0]->end, 3.0, 1e-9);
    EXPECT_NEAR(RowNotes(63)[1]->start, 3.0, 1e-9);
    EXPECT_NEAR(RowNotes(63)[1]->end, 4.0, 1e-9);
    // The right button erases: Alt deletes one note of a selection, a plain click the selection.
    control->grid.SelectRowNotes(63, true, true);
    g.SetAltDown(true);
    Click(0, X(2.5), Y(63), true);
    g.SetAltDown(false);
    ASSERT_EQ(RowNotes(63).size(), 1u);
    EXPECT_NEAR(RowNotes(63)[0]->start, 3.0, 1e-9);
    control->grid.SelectRowNotes(63, true, true);
    control->grid.SelectRowNotes(64, true, false);
    Click(0, X(4.0), Y(63), true);
    EXPECT_TRUE(RowNotes(63).empty());
    EXPECT_TRUE(RowNotes(64).empty());
    // A magnifier click zooms in one step on both axes: a quarter of the length off
    // each side; the top comes down by a quarter of the span, the bottom up by a
    // quarter of what is left (24 semitones -> 13.5).
    MidiEditorSetTool(kToolMagnifier);
    Click(0, X(4.0), Y(60));
    EXPECT_NEAR(control->view.end - control->view.start, 4.0, 1e-9);
    EXPECT_NEAR(control->view.topPitch - control->view.bottomPitch, 13.5, 1e-4);
}

TEST_F(EditControlTest, AClickedNoteSoundsThroughTheOutputAndKeysFilter) {
    Open({{2.0, 3.0, 60, 100}});
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_CLICK_PLAY;
    MidiEditorSetTool(kToolSelect);
    control->MouseDown(kMkLButton, X(2.5), Y(60), false);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().front() & 0xFFFF, 0x90u | 60u << 8);
    control->MouseUp(0, X(2.5), Y(60), false);
    EXPECT_EQ(sent().back() & 0xFFFF, 0x80u | 60u << 8);
    // A key click marks the key and filters its pitch; clicking a marked key clears both.
    const pg::RECT kb = control->keyboard.GetRect();
    Click(0, kb.left + 10, Y(64));
    EXPECT_TRUE(control->keyboard.IsMarked(64));
    EXPECT_EQ(control->highlightedKeys, (std::set<int32_t>{64}));
    Click(0, kb.left + 10, Y(62));
    EXPECT_FALSE(control->keyboard.IsMarked(64));
    EXPECT_EQ(control->highlightedKeys, (std::set<int32_t>{62}));
    Click(0, kb.left + 10, Y(62));
    EXPECT_FALSE(control->keyboard.IsMarked(62));
    EXPECT_TRUE(control->highlightedKeys.empty());
}

TEST_F(EditControlTest, ARubberBandSelectsTheNotesItCoversAndDrawsItsFrame) {
    Open({{2.0, 3.0, 60, 100}, {4.0, 5.0, 62, 100}, {6.0, 7.0, 64, 100}});
    MidiEditorSetTool(kToolSelect);
    control->MouseDown(kMkLButton, X(1.5), Y(59), false);
    control->MouseMove(kMkLButton, X(4.5), Y(63));
    EXPECT_EQ(control->grid.gesture, kGestBand);
    CDrumBitmap* s = control->Paint();
    const pg::RECT band = control->grid.bandRect;
    EXPECT_EQ(s->GetPixel(band.left, (band.top + band.bottom) / 2), CMidiEditControl::Colours().Set(0, kSelRect));
    control->MouseUp(0, X(4.5), Y(63), false);
    EXPECT_TRUE(RowNotes(60)[0]->flags & 1);
    EXPECT_TRUE(RowNotes(62)[0]->flags & 1);
    EXPECT_FALSE(RowNotes(64)[0]->flags & 1);
}

TEST_F(EditControlTest, TheDrumPencilPaintsStepsAndDraggingBackRemovesThem) {
    Open({});
    MidiEditorSetTool(kToolDrum);
    control->MouseDown(kMkLButton, X(1.0), Y(62), false);
    for (double t = 1.1; t <= 2.05; t += 0.1) control->MouseMove(kMkLButton, X(t), Y(62));
    std::vector<double> starts;
    for (const MidiNote* n : RowNotes(62)) starts.push_back(n->start);
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], 1.0 + 0.25 * static_cast<double>(i), 1e-9);
    control->MouseMove(kMkLButton, X(1.4), Y(62));
    control->MouseUp(0, X(1.4), Y(62), false);
    starts.clear();
    for (const MidiNote* n : RowNotes(62)) starts.push_back(n->start);
    EXPECT_EQ(starts, (std::vector<double>{1.0, 1.25}));
}

TEST_F(EditControlTest, DraggingBelowTheLaneScrollsOneToFiveRowsPerTick) {
    Open({{2.0, 3.0, 60, 100}});
    MidiEditorSetTool(kToolSelect);
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_NO_ZONES;
    const pg::RECT lane = control->NoteArea();
    control->MouseDown(kMkLButton, X(2.5), Y(60), false);
    control->MouseMove(kMkLButton, X(2.5), lane.bottom + 3);
    const float before = control->view.bottomPitch;
    control->grid.AutoScroll();
    EXPECT_FLOAT_EQ(control->view.bottomPitch, before - 1);
    control->MouseMove(kMkLButton, X(2.5), lane.bottom + 60);
    control->grid.AutoScroll();
    EXPECT_FLOAT_EQ(control->view.bottomPitch, before - 6);
    // Right of the lane: 2.5 pixels of scroll per pixel beyond the edge.
    const double start = control->view.start;
    control->MouseMove(kMkLButton, lane.right + 4, Y(60));
    control->grid.AutoScroll();
    EXPECT_NEAR(control->view.start - start, 10 * 0.01, 1e-9);
    control->MouseUp(0, lane.right + 4, Y(60), false);
}

TEST_F(EditControlTest, ShiftAndAltSwitchTheMoveWhileItRuns) {
    Open({{2.0, 3.0, 60, 100}});
    MidiEditorSetTool(kToolSelect);
    CDrumGUI& g = control->grid;
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_NO_ZONES;
    control->MouseDown(kMkLButton, X(2.5), Y(60), false);
    EXPECT_EQ(g.gesture, kGestMove);
    EXPECT_EQ(g.OnKeyDown(0x10, 1, 0), 1);
    EXPECT_EQ(g.gesture, kGestPitch);
    g.OnKeyUp(0x10);
    EXPECT_EQ(g.gesture, kGestMove);
    control->MouseUp(0, X(2.5), Y(60), false);
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_ZONES;
    control->MouseDown(kMkLButton, X(2.1), Y(60), false);
    EXPECT_EQ(g.gesture, kGestTime);
    g.OnKeyDown(0x12, 1, 0);
    EXPECT_EQ(g.gesture, kGestMove);
    g.OnKeyUp(0x12);
    EXPECT_EQ(g.gesture, kGestTime);
    control->MouseUp(0, X(2.1), Y(60), false);
}

TEST_F(EditControlTest, FitWithoutNotesShowsTheDefaultRows) {
    Open({});
    control->grid.FitPitchRange();
    EXPECT_EQ(control->view.bottomPitch, 36.0f);
    EXPECT_EQ(control->view.topPitch, 85.0f);
    control->mode = 1;
    control->grid.FitPitchRange();
    EXPECT_EQ(control->view.topPitch, 49.0f);
}

TEST_F(EditControlTest, TheGridDrawsNotesFramesAndLines) {
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_NO_GRID;
    Open({{2.0, 3.0, 60, 100}, {4.0, 4.03, 62, 100}, {0.2, 1.5, 64, 100}, {5.0, 6.0, 66, 100}, {5.5, 5.8, 66, 20}});
    control->view.start = 0.5, control->view.end = 8.5;  // the note on 64 starts left of the view
    control->view.changed = 1;
    control->UpdateView(false);
    CDrumGUI& g = control->grid;
    // The current note is drawn after the others of its row.
    for (const MidiNote* n : g.Notes.Row(66))
        if (n->velocity == 20) g.Notes.SetCurrentNote(const_cast<MidiNote*>(n));
    CDrumBitmap* s = control->Paint();
    const MidiEditorColours& col = CMidiEditControl::Colours();
    auto x = [&](double t) { return 80 + static_cast<int>((t - 0.5) * 100); };
    const pg::RECT r60 = control->keyboard.RowRect(60);
    const pg::COLORREF frame = col.c[kColNoteFrame + 2 * kStateUnsel];
    EXPECT_EQ(s->GetPixel(x(2.0), (r60.top + r60.bottom) / 2), frame);  // left edge
    EXPECT_EQ(s->GetPixel(x(2.5), r60.top), frame);                     // top edge
    EXPECT_EQ(s->GetPixel(x(2.5), (r60.top + r60.bottom) / 2), col.Velocity(kStateUnsel, 100));
    // A 3-pixel note has no frame.
    const pg::RECT r62 = control->keyboard.RowRect(62);
    EXPECT_EQ(s->GetPixel(x(4.0), r62.top), col.Velocity(kStateUnsel, 100));
    // A note starting left of the view has no left edge.
    const pg::RECT r64 = control->keyboard.RowRect(64);
    EXPECT_EQ(s->GetPixel(80, (r64.top + r64.bottom) / 2), col.Velocity(kStateUnsel, 100));
    EXPECT_EQ(s->GetPixel(81, r64.top), frame);
    // The current note lies over the longer note of its row.
    const pg::RECT r66 = control->keyboard.RowRect(66);
    EXPECT_EQ(s->GetPixel(x(5.65), (r66.top + r66.bottom) / 2), col.Velocity(kStateCur, 20));
    // Grid off: bar lines only (bars every 4 quarters), no beat lines.
    const pg::RECT r70 = control->keyboard.RowRect(70);
    const int mid70 = (r70.top + r70.bottom) / 2;
    EXPECT_EQ(s->GetPixel(x(4.0), mid70), col.Set(0, kMeasure));
    EXPECT_EQ(s->GetPixel(x(3.0), mid70), s->GetPixel(x(3.0) + 3, mid70));
    // Grid on: beat lines in beatClr.
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_GRID;
    s = control->Paint();
    EXPECT_EQ(s->GetPixel(x(3.0), mid70), col.Set(0, kBeat));
    // A source track the object does not play mutes the note: its fill takes a fifth
    // of the muted frame colour.
    ASSERT_NE(control->context->object, nullptr);
    for (int32_t filter : {5, 0}) {
        control->playTrackFilter = filter;
        s = control->Paint();
        const bool mutedNow = filter != 0;
        const pg::COLORREF fill = col.Velocity(mutedNow ? kStateMutedUnsel : kStateUnsel, 100);
        const pg::COLORREF edge = col.c[kColNoteFrame + 2 * kStateMutedUnsel];
        const auto mix = [](int f, int e) { return static_cast<int>(0.8 * f + 0.2 * e); };
        const pg::COLORREF want = mutedNow ? pg::RGB(mix(pg::GetRValue(fill), pg::GetRValue(edge)),
                                                     mix(pg::GetGValue(fill), pg::GetGValue(edge)),
                                                     mix(pg::GetBValue(fill), pg::GetBValue(edge)))
                                           : fill;
        EXPECT_EQ(s->GetPixel(x(2.5), (r60.top + r60.bottom) / 2), want) << filter;
    }
    control->playTrackFilter = -1;
}

// The quantization grid's lines stand where the raster catches notes: with swing the
// odd eighths move right by 2 x (swing - 0.5) x the step, as a snapped note would.
TEST_F(EditControlTest, GridLinesStandOnTheSwungRasterPoints) {
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_GRID;
    Open({});
    control->view.start = 0, control->view.end = 8;
    control->view.changed = 1;
    control->UpdateView(false);
    control->trackMode = 0;
    const MidiEditorColours& col = CMidiEditControl::Colours();
    const pg::RECT r70 = control->keyboard.RowRect(70);
    const int mid = (r70.top + r70.bottom) / 2;
    struct Case {
        double swing;
    };
    for (const Case& k : {Case{0.5}, Case{0.75}, Case{0.6}}) {
        QuantizeSettings& q = control->quantize;
        q.Reset();
        q.grid[kGridRaster] = 768;  // eighths: 0.5 quarter notes
        q.swing = k.swing;
        CDrumBitmap* s = control->Paint();
        // The raster's points: j x 0.5, the odd ones shifted by 2 (swing - 0.5) 0.5.
        for (int j = 1; j < 16; j += 2) {
            const double at = j * 0.5 + 2.0 * (k.swing - 0.5) * 0.5;
            const double quartersPerPixel = 8.0 / 800;
            const int x = static_cast<int>(at / quartersPerPixel + 80);
            EXPECT_EQ(s->GetPixel(x, mid), col.Set(0, kQuGrid)) << "swing " << k.swing << " line " << j;
            if (k.swing != 0.5) EXPECT_NE(s->GetPixel(80 + j * 50, mid), col.Set(0, kQuGrid)) << k.swing << " " << j;
        }
        // The even ones fall on beats and take the beat colour.
        EXPECT_EQ(s->GetPixel(80 + 100, mid), col.Set(0, kBeat)) << k.swing;
    }
}

TEST_F(EditControlTest, ViewStateAndLayoutFromTheSkin) {
    // A remembered view length of 0 starts at 0.0625.
    GetMidiEditorViewMemory().viewLength = 0;
    { CMidiEditControl c; }
    EXPECT_DOUBLE_EQ(GetMidiEditorViewMemory().viewLength, 0.0625);
    Open({{2.0, 3.0, 60, 100}});
    // Top not above bottom becomes bottom + 0.1; bottom 128 gives 127.9..128.
    control->view.topPitch = 50, control->view.bottomPitch = 60;
    control->ClampPitchRange();
    EXPECT_FLOAT_EQ(control->view.topPitch, 60.1f);
    control->view.topPitch = 128, control->view.bottomPitch = 128;
    control->ClampPitchRange();
    EXPECT_FLOAT_EQ(control->view.topPitch, 128.0f);
    EXPECT_FLOAT_EQ(control->view.bottomPitch, 127.9f);
    // Piano roll and drum editor keep their own spans and the centre.
    control->view.bottomPitch = 50, control->view.topPitch = 70;
    control->SetEditorMode(1, false);
    EXPECT_FLOAT_EQ(control->view.topPitch - control->view.bottomPitch, 13.0f);
    EXPECT_FLOAT_EQ(control->view.bottomPitch + 6.5f, 60.0f);
    control->SetEditorMode(0, false);
    EXPECT_FLOAT_EQ(control->view.topPitch - control->view.bottomPitch, 20.0f);
    // Frame 2 without its light colour takes frame 1's.
    ASSERT_EQ(control->frames.size(), 2u);
    EXPECT_EQ(control->frames[1].light, pg::RGB(250, 10, 10));
    EXPECT_EQ(control->frames[1].dark, pg::RGB(0, 0, 90));
    // A widget anchored right follows the width; one that leaves the window is not created.
    ASSERT_NE(control->WidgetOf("zoomInBtn"), nullptr);
    control->Resize(700, 500);
    ASSERT_NE(control->WidgetOf("zoomInBtn"), nullptr);
    EXPECT_EQ(control->WidgetOf("zoomInBtn")->GetRect().left, 680);
    // The event list shown at 699 pixels or less moves the narrow group left by at most 100.
    CMidiEditControl shown;
    shown.CreateEditWindow(650, 500, true, false);
    EXPECT_EQ(shown.NarrowOffset(), -100);
    CMidiEditControl wide;
    wide.CreateEditWindow(700, 500, true, false);
    EXPECT_EQ(wide.NarrowOffset(), 0);
    // A lane share of 0.6 or more gives 0.6 of the height.
    CMidiEditControl lane;
    lane.laneShare = 0.8;
    lane.CreateEditWindow(900, 300, false, true);
    EXPECT_EQ(lane.ControllerLaneHeight(), 180);
}

// With the event list shown at 699 pixels or less the grid and length lists keep their
// design place, the narrow group (the new notes' fields) moves left by the shortfall
// (at most 100), and the zoom menu moves with the zoom buttons by the controller
// lane's shift (the lane's design height when hidden, design less shown height when
// shown), never by the narrow offset.
TEST_F(EditControlTest, TheNarrowLayoutKeepsTheListsAndTheZoomMenuFollowsTheControllerShift) {
    WriteSkin("eventList_bbox=0,60,200,400\nquantList_bbox=66,8,114,28\nquantList2_bbox=116,8,164,28\n"
              "NewVeloEdit_bbox=400,8,426,28\nZoomMenu_bbox=78,380,122,398\nvertZoomInBtn_bbox=28,380,50,398\n");
    struct Case {
        int32_t width, height;
        bool list, lane;
        int32_t narrow;
    };
    const Case cases[] = {{650, 500, true, false, -100}, {699, 500, true, true, -100}, {700, 500, true, false, 0},
                          {650, 500, false, true, 0}, {820, 500, true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.list ? " list" : "") << (c.lane ? " lane" : ""));
        CMidiEditControl e;
        ASSERT_TRUE(e.CreateEditWindow(c.width, c.height, c.list, c.lane));
        EXPECT_EQ(e.NarrowOffset(), c.narrow);
        const auto rectOf = [&](const char* key) {
            const CDrumControl* w = e.WidgetOf(key);
            EXPECT_NE(w, nullptr) << key;
            return w ? w->GetRect() : pg::RECT{};
        };
        const pg::RECT grid = rectOf("quantList"), length = rectOf("quantList2");
        EXPECT_EQ(grid.left, 66);
        EXPECT_EQ(grid.top, 8);
        EXPECT_EQ(length.left, 116);
        EXPECT_EQ(rectOf("NewVeloEdit").left, 400 + c.narrow);
        // The controller shift: the curve box is 80 high (400..480).
        const int32_t shift = c.lane ? 80 - e.ControllerLaneHeight() : 80;
        const pg::RECT zoom = rectOf("ZoomMenu"), vertZoom = rectOf("vertZoomInBtn");
        EXPECT_EQ(zoom.left, 78);
        EXPECT_EQ(zoom.top, 380 + shift);
        EXPECT_EQ(vertZoom.top, 380 + shift);
    }
}

// The horizontal slider spans the working copy's bounds; an object and project of no
// length give it 8 quarter notes from the start.
TEST_F(EditControlTest, BoundsNotAfterTheStartGiveTheSliderEightQuarters) {
    {
        CMidiEditControl none;
        EXPECT_DOUBLE_EQ(none.sliderLow, 1.0);
        EXPECT_DOUBLE_EQ(none.sliderHigh, 5.0);
    }
    Open({{2.0, 3.0, 60, 100}});
    EXPECT_DOUBLE_EQ(control->sliderLow, control->GetViewStart());
    EXPECT_DOUBLE_EQ(control->sliderHigh, control->GetViewEnd());
    EXPECT_GT(control->sliderHigh, control->sliderLow);
    PlayListEntry* object = context->object;
    ProjektInfo* m = object->ple_Source;
    if (m->pi_MidiEvents) MyGlobalFree(m->pi_MidiEvents, m->pi_MidiEventBytes, 17);
    m->pi_MidiEvents = nullptr;
    m->pi_MidiEventBytes = 0;
    m->pi_Length = 0;
    object->ple_EndZeit = object->ple_SourceEnd = 0;
    MidiEditorFillSession(context, vip, object, 0, false);
    control->AttachContext(context, true, true);
    EXPECT_DOUBLE_EQ(control->sliderHigh - control->sliderLow, 8.0);
    EXPECT_LE(control->view.end, control->sliderHigh);
    EXPECT_GT(control->view.end, control->view.start);
}

// Loading chooses the visible range from the project's time selection (quarter notes
// of 24000 samples; the object spans 0..20) with a remembered view length of 4; new
// notes take the lowest channel the events use.
TEST_F(EditControlTest, TheTimeSelectionChoosesTheVisibleRange) {
    MidiEvent a{}, b{};
    a.me_Quarters = 1, a.me_Status = 0xB5, a.me_Data1 = 7, a.me_Data2 = 100;
    b.me_Quarters = 2, b.me_Status = 0xC2, b.me_Data1 = 3;
    Open({}, 900, 500, false, {a, b});
    EXPECT_EQ(control->newChannel, 2);
    const struct {
        const char* what;
        int32_t left, right;
        double start, end;
    } cases[] = {
        {"covering the object", 0, 480000, 0, 20},
        {"covering it within 0.1 quarter", 2000, 478000, 0, 20},
        {"a bare cursor", 240000, 240000, 0, 20},
        {"after the object", 500000, 510000, 0, 4},
        {"shorter than 100 ms", 240000, 242400, 9, 13},
        {"longer: a quarter after its end", 240000, 384000, 9, 17},
        {"near the end: not after the object", 432000, 456000, 17, 20},
        {"at the start: not before the object", 0, 12000, 0, 1.5},
        {"short at the start", 0, 2400, 0, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        control->view.start = 0, control->view.end = 4;  // remembered as the view length
        vip->pi_RangeInfo.ri_Left = k.left;
        vip->pi_RangeInfo.ri_Right = k.right;
        MidiEditorFillSession(context, vip, context->object, 0, false);
        control->AttachContext(context, true, false);
        EXPECT_NEAR(control->view.start, k.start, 1e-9);
        EXPECT_NEAR(control->view.end, k.end, 1e-9);
    }
    // Without a reset the view keeps its start and the remembered length.
    control->view.start = 5, control->view.end = 7;
    control->AttachContext(context, false, false);
    EXPECT_NEAR(control->view.start, 5, 1e-9);
    EXPECT_NEAR(control->view.end, 7, 1e-9);
}

TEST_F(EditControlTest, ZoomStepsViewLengthAndFollowingThePlayPosition) {
    Open({{2.0, 3.0, 60, 100}});
    const double lower = control->GetViewStart(), upper = control->GetViewEnd();
    ASSERT_GE(upper - lower, 16.0);
    // Horizontal steps keeping the start, and symmetric ones.
    const struct {
        double start, end;
        bool out, symmetric;
        double wantStart, wantEnd;
    } horizontal[] = {{0, 4, true, false, 0, 6}, {0, 4, false, false, 0, 2.6666666666666665}, {8, 12, true, true, 7, 13},
                      {8, 12, false, true, 9, 11}};
    for (const auto& k : horizontal) {
        control->SetVisibleRange(k.start, k.end, false);
        control->ZoomHorizontal(k.out, k.symmetric);
        EXPECT_DOUBLE_EQ(control->view.start, k.wantStart) << k.start << " " << k.out << k.symmetric;
        EXPECT_DOUBLE_EQ(control->view.end, k.wantEnd) << k.start << " " << k.out << k.symmetric;
        EXPECT_DOUBLE_EQ(GetMidiEditorViewMemory().viewLength, k.wantEnd - k.wantStart);
    }
    // Vertical: out from 36..60 gives 28.5..66; in on 2 semitones or less changes nothing.
    control->view.bottomPitch = 36, control->view.topPitch = 60;
    control->ZoomVertical(true);
    EXPECT_FLOAT_EQ(control->view.bottomPitch, 28.5f);
    EXPECT_FLOAT_EQ(control->view.topPitch, 66.0f);
    control->view.bottomPitch = 60, control->view.topPitch = 62;
    control->ZoomVertical(false);
    EXPECT_FLOAT_EQ(control->view.bottomPitch, 60.0f);
    EXPECT_FLOAT_EQ(control->view.topPitch, 62.0f);
    // A view length beyond the object shows all of it and remembers what it shows.
    control->SetVisibleRange(lower, lower + 4, false);
    control->SetViewLength(10000);
    EXPECT_DOUBLE_EQ(control->view.start, lower);
    EXPECT_DOUBLE_EQ(control->view.end, upper);
    EXPECT_DOUBLE_EQ(GetMidiEditorViewMemory().viewLength, upper - lower);
    // Scroll mode: a play position 1 past the view moves it by whole view lengths ...
    const uint32_t savedFlags = GetMidiEditorPrefs().MidiEditorFlags;
    GetMidiEditorPrefs().MidiEditorFlags = (savedFlags | MEF_SCROLL) & ~MEF_SOFT_SCROLL;
    control->SetVisibleRange(0, 4, false);
    control->FollowPlayPosition(5.0, 100000, false);
    EXPECT_DOUBLE_EQ(control->view.start, 4.0);
    EXPECT_DOUBLE_EQ(control->view.end, 8.0);
    // ... unless a press holds the view: while a button is down, and for 2000 ms after.
    control->SetVisibleRange(0, 4, false);
    control->lastInputTime = 100000;
    control->FollowPlayPosition(5.5, 100500, true);
    EXPECT_DOUBLE_EQ(control->view.start, 0.0);
    control->FollowPlayPosition(6.0, 102400, false);
    EXPECT_DOUBLE_EQ(control->view.start, 0.0);
    control->FollowPlayPosition(6.5, 102600, false);
    EXPECT_DOUBLE_EQ(control->view.start, 4.0);
    EXPECT_EQ(control->lastInputTime, 0u);
    GetMidiEditorPrefs().MidiEditorFlags = savedFlags;
}

TEST_F(EditControlTest, ViewPresetsStoreRecallOverwriteAndEmpty) {
    WriteSkin("RangePreset1_bbox=700,2,720,18\n");
    Open({{2.0, 3.0, 60, 100}});
    CDrumControl* preset = control->WidgetOf("RangePreset1");
    ASSERT_NE(preset, nullptr);
    const pg::RECT r = preset->GetRect();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    auto click = [&](uint32_t mods) {
        control->MouseDown(kMkLButton | mods, x, y, false);
        control->MouseUp(mods, x, y, false);
    };
    const MidiEditorViewMemory::Preset& p = GetMidiEditorViewMemory().presets[0];
    // An empty preset stores the view.
    control->SetVisibleRange(0, 4, false);
    control->view.bottomPitch = 48, control->view.topPitch = 72;
    click(0);
    EXPECT_TRUE(p.hasLength && p.hasRange);
    EXPECT_DOUBLE_EQ(p.length, 4.0);
    // A stored one recalls it; Ctrl recalls the length only.
    control->SetVisibleRange(0, 8, false);
    control->view.bottomPitch = 30, control->view.topPitch = 40;
    click(kMkControl);
    EXPECT_DOUBLE_EQ(control->view.end - control->view.start, 4.0);
    EXPECT_FLOAT_EQ(control->view.topPitch - control->view.bottomPitch, 10.0f);
    click(0);
    EXPECT_FLOAT_EQ(control->view.topPitch - control->view.bottomPitch, 24.0f);
    EXPECT_FLOAT_EQ(control->view.bottomPitch, 23.0f);  // the span around the centre 35
    // At either end of the keys the recalled span is kept whole.
    struct SpanCase {
        float bottom, top;
    };
    for (const SpanCase& k : {SpanCase{118, 128}, SpanCase{0, 6}, SpanCase{100, 110}}) {
        control->view.bottomPitch = k.bottom, control->view.topPitch = k.top;
        click(0);
        const float centre = (k.bottom + k.top) / 2;
        float bottom = std::max(centre - 12.0f, 0.0f);
        const float top = std::min(bottom + 24.0f, 128.0f);
        if (24.0f > top - bottom) bottom = std::max(top - 24.0f, 0.0f);
        EXPECT_FLOAT_EQ(control->view.bottomPitch, bottom) << k.bottom;
        EXPECT_FLOAT_EQ(control->view.topPitch, top) << k.bottom;
        EXPECT_FLOAT_EQ(control->view.topPitch - control->view.bottomPitch, 24.0f) << k.bottom;
    }
    // Shift overwrites it.
    control->SetVisibleRange(0, 6, false);
    click(kMkShift);
    EXPECT_DOUBLE_EQ(p.length, 6.0);
    // A right click empties it.
    control->MouseDown(kMkRButton, x, y, true);
    control->MouseUp(0, x, y, true);
    EXPECT_FALSE(p.hasLength || p.hasRange);
}

TEST_F(EditControlTest, SkinValuesOutOfRangeKeepTheDefaults) {
    // Colours beyond 0..255 and missing rectangles keep the defaults.
    WriteSkin("measureClr=300,1,1\nselRectClr=-1,5,5\nLassoAreaClr=10,10,10,999\n"
              "quGridClr=12,34,56\n");
    Open({{2.0, 3.0, 60, 100}});
    control->ReloadColours();  // the table is read once per run otherwise
    const MidiEditorColours& col = CMidiEditControl::Colours();
    MidiEditorColours defaults;
    defaults.SetDefaults();
    EXPECT_EQ(col.Set(0, kMeasure), defaults.Set(0, kMeasure));
    EXPECT_EQ(col.Set(0, kSelRect), defaults.Set(0, kSelRect));
    EXPECT_EQ(col.Set(0, kLasso), defaults.Set(0, kLasso));
    EXPECT_EQ(col.Set(0, kLassoAlpha), defaults.Set(0, kLassoAlpha));
    EXPECT_EQ(col.Set(0, kQuGrid), pg::RGB(12, 34, 56));
    // No "zoomOutBtn_bbox": nothing placed, nothing drawn for it.
    EXPECT_EQ(control->WidgetOf("zoomOutBtn"), nullptr);
}

TEST(MidiEditorVelocityMaps, OnlyWide24BitMapsReplaceTheDefaults) {
    // A map narrower than 128 pixels and one of 32 bits are skipped; a proper one is
    // taken for velocities 0..127 (128 keeps its default).
    qortest::ScratchDir dir;
    auto write = [&](const std::string& state, int width, int bits, pg::COLORREF c) {
        pg::Surface s(width, 1, c);
        ASSERT_TRUE(pg::WriteBmp(dir.Path() + "/vel_" + state + "_map.bmp", pg::DibFromSurface(s, bits)));
    };
    write("unsel", 100, 24, pg::RGB(1, 2, 3));
    write("sel", 128, 24, pg::RGB(4, 5, 6));
    write("cur", 128, 32, pg::RGB(7, 8, 9));
    const std::string skin = dir.Path() + "/Surface.ini";
    {
        std::ofstream f(skin);
        f << "[MidiEditor]\nscreenSize_bbox=0,0,400,300\n";
    }
    SetSurfaceIniFile(skin);
    SetMidiEditorBitmapFolder(dir.Path());
    {
        CMidiEditControl c;
        c.ReloadColours();
    }
    const MidiEditorColours col = CMidiEditControl::Colours();
    SetMidiEditorBitmapFolder("");
    SetSurfaceIniFile("");
    MidiEditorColours defaults;
    defaults.SetDefaults();
    EXPECT_EQ(col.Velocity(kStateUnsel, 50), defaults.Velocity(kStateUnsel, 50));
    EXPECT_EQ(col.Velocity(kStateSel, 50), pg::RGB(4, 5, 6));
    EXPECT_EQ(col.Velocity(kStateSel, 128), defaults.Velocity(kStateSel, 128));
    EXPECT_EQ(col.Velocity(kStateCur, 50), defaults.Velocity(kStateCur, 50));
}

// The program's own skin (painted by the skin generator at build time) lays the control
// out without overlaps in both editor modes, with and without the controller lane.
TEST_F(EditControlTest, TheProgramsSkinPlacesEverythingWithoutOverlap) {
    SetSurfaceIniFile("");
    ASSERT_TRUE(std::ifstream(GetSurfaceIniPath()).good()) << GetSurfaceIniPath();
    Open({{2.0, 3.0, 60, 100}}, 900, 560, true);
    control->ReloadColours();
    auto meet = [](const pg::RECT& a, const pg::RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (int mode = 0; mode < 4; ++mode)
        for (bool lane : {true, false}) {
            // Modes 2 and 3: the editor modes again with the event list shown.
            const bool list = mode >= 2;
            control->stateFlags = (lane ? 2u : 0u) | (list ? 1u : 0u);
            control->SetEditorMode(mode % 2, false);
            control->Resize(901, 560);
            control->Resize(900, 560);
            const std::vector<CDrumControl*>& w = control->Widgets();
            EXPECT_GT(w.size(), 30u);
            for (size_t i = 0; i < w.size(); ++i) {
                const pg::RECT a = w[i]->GetRect();
                EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= 900 && a.bottom <= 560) << i;
                for (size_t j = i + 1; j < w.size(); ++j)
                    EXPECT_FALSE(meet(a, w[j]->GetRect())) << "mode " << mode << " lane " << lane << ": " << i << " and " << j << " " << a.left << "," << a.top << "," << a.right << "," << a.bottom << " / " << w[j]->GetRect().left << "," << w[j]->GetRect().top << "," << w[j]->GetRect().right << "," << w[j]->GetRect().bottom;
            }
            EXPECT_EQ(control->curve.GetRect().top < control->curve.GetRect().bottom && lane,
                      std::find(w.begin(), w.end(), &control->curve) != w.end());
            EXPECT_EQ(list, std::find(w.begin(), w.end(), &control->eventList) != w.end());
            if (list) EXPECT_EQ(control->eventList.RowCount(), 1);  // the note-on (note-offs hidden)
        }
}

MidiEvent Ev(double q, uint8_t status, uint8_t d1, uint8_t d2) {
    MidiEvent e{};
    e.me_Quarters = q, e.me_Status = status, e.me_Data1 = d1, e.me_Data2 = d2;
    return e;
}

class CurveLaneTest : public EditControlTest {
protected:
    // One active slot of the given kind (a second slot of a kind when asked).
    void Slots(int32_t kind, int32_t second = -1) {
        CCurveCtrl& c = control->curve;
        for (int i = 0; i < 4; ++i) c.SetSlotActive(i, false, true);
        c.SetSlotKind(0, kind, true);
        c.SetSlotActive(0, true, true);
        if (second >= 0) {
            c.SetSlotKind(1, second, true);
            c.SetSlotActive(1, true, true);
        }
        c.LayoutSlots();
    }
    std::vector<int32_t> EventsOf(uint8_t status) const {
        std::vector<int32_t> v;
        for (int32_t e = 0; e < control->buffer.Count(); ++e)
            if (control->buffer.GetStatus(e) == status) v.push_back(e);
        return v;
    }
    int CurveY(int slot, double value) const { return static_cast<int>(control->curve.ValueToY(slot, value)); }
};

TEST_F(CurveLaneTest, ADrawClickOnPitchBendInsertsOneSelectedEvent) {
    Open({{2.0, 3.0, 60, 100}}, 900, 500, true);
    EXPECT_EQ(control->curve.GetRect().top, 380);
    EXPECT_EQ(control->ControllerLaneHeight(), 100);
    Slots(kCurvePitchBend);
    MidiEditorSetCurveTool(kCurveToolDraw);
    control->buffer.Select(0, true);  // something selected before
    const int y = CurveY(0, 4096);
    Click(0, X(1.0), y);
    const std::vector<int32_t> bends = EventsOf(0xE0);
    ASSERT_EQ(bends.size(), 1u);
    const int32_t e = bends[0];
    EXPECT_NEAR(control->buffer.GetPosition(e), 1.0, 0.011);
    const int32_t value = (control->buffer.GetData2(e) - 64) * 128 + control->buffer.GetData1(e);
    EXPECT_NEAR(value, 4096, 300);
    std::vector<int32_t> selected;
    control->buffer.GetSelectedIndices(&selected);
    EXPECT_EQ(selected, (std::vector<int32_t>{e}));
}

// A controller value is a step that lasts until the next event of its slot; with
// "Hide filtered MIDI data" a hidden event is not drawn, yet it still ends the step
// before it (the shown value stops where the hidden one begins).
TEST_F(CurveLaneTest, AHiddenFilteredValueStillEndsTheStepBeforeIt) {
    Open({}, 900, 500, true, {Ev(1.0, 0xB0, 7, 100), Ev(3.0, 0xB1, 7, 100), Ev(5.0, 0xB0, 7, 100)});
    Slots(kCurveController + 7);
    control->hiddenChannels = 1u << 1;
    const MidiEditorColours& col = CMidiEditControl::Colours();
    const pg::RECT lane = control->curve.GetRect();
    const int y = lane.bottom - 3;
    for (const bool hide : {false, true}) {
        if (hide)
            GetMidiEditorPrefs().MidiEditorFlags |= MEF_HIDE_FILTERED;
        else
            GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_HIDE_FILTERED;
        control->curve.LayoutSlots();
        CDrumBitmap* s = control->Paint();
        EXPECT_NE(s->GetPixel(X(2.5), y), col.Set(0, kCurveBackground)) << hide;  // the first value's bar
        // Between the hidden event and the next: the filtered bar, or nothing.
        if (hide)
            EXPECT_EQ(s->GetPixel(X(3.5), y), col.Set(0, kCurveBackground));
        else
            EXPECT_EQ(s->GetPixel(X(3.5), y), col.Velocity(kStateFiltered, 100));
    }
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_HIDE_FILTERED;
}

TEST_F(CurveLaneTest, ALineReplacesTheControllerOfItsChannelOnly) {
    Open({}, 900, 500, true, {Ev(1.0, 0xB0, 7, 10), Ev(1.5, 0xB0, 7, 20), Ev(1.2, 0xB1, 7, 30), Ev(1.3, 0xB0, 10, 64)});
    Slots(kCurveController + 7);
    MidiEditorSetCurveTool(kCurveToolDraw);
    control->MouseDown(kMkLButton, X(0.5), CurveY(0, 100), false);
    for (int i = 1; i <= 10; ++i) control->MouseMove(kMkLButton, X(0.5 + 0.25 * i), CurveY(0, 100 - 8 * i));
    control->MouseUp(0, X(3.0), CurveY(0, 20), false);
    std::vector<int32_t> ch0 = EventsOf(0xB0), ch1 = EventsOf(0xB1);
    ASSERT_EQ(ch1.size(), 1u);
    EXPECT_EQ(control->buffer.GetData2(ch1[0]), 30);
    int volume = 0, pan = 0;
    for (int32_t e : ch0) {
        if (control->buffer.GetData1(e) == 10) {
            ++pan;
            continue;
        }
        ++volume;
        EXPECT_NE(control->buffer.GetData2(e), 10);
        EXPECT_NE(control->buffer.GetData2(e), 20);
    }
    EXPECT_EQ(pan, 1);  // another controller stays
    EXPECT_GT(volume, 10);
    // The values fall along the line, one event per change at most every 0.02 quarter notes.
    double last = -1;
    for (int32_t e : ch0)
        if (control->buffer.GetData1(e) == 7) {
            EXPECT_GE(control->buffer.GetPosition(e) - last, 0.0199);
            last = control->buffer.GetPosition(e);
        }
}

TEST_F(CurveLaneTest, ShiftDragSetsSelectedValuesEqualAndCtrlScalesThem) {
    Open({}, 900, 500, true, {Ev(1.0, 0xB0, 7, 20), Ev(2.0, 0xB0, 7, 80)});
    Slots(kCurveController + 7);
    MidiEditorSetCurveTool(kCurveToolModify);
    const std::vector<int32_t> cc = EventsOf(0xB0);
    ASSERT_EQ(cc.size(), 2u);
    control->buffer.Select(cc[0], true);
    control->buffer.Select(cc[1], true);
    control->curve.OnSelectionChanged(0, 1);
    // Press on the value handle of the second event, drag with Shift.
    const int handle = CurveY(0, 80) + 1;
    control->MouseDown(kMkLButton | kMkShift, X(2.3), handle, false);
    EXPECT_EQ(control->curve.gesture, kCurveDrag);
    control->MouseMove(kMkLButton | kMkShift, X(2.3), CurveY(0, 50));
    control->MouseUp(kMkShift, X(2.3), CurveY(0, 50), false);
    const int v0 = control->buffer.GetData2(cc[0]), v1 = control->buffer.GetData2(cc[1]);
    EXPECT_EQ(v0, v1);
    EXPECT_NEAR(v0, 50, 2);
    // Ctrl: moving up by half the slot height doubles the values.
    control->buffer.SetData2(cc[0], 20);
    control->buffer.SetData2(cc[1], 40);
    control->curve.OnSelectionChanged(0, 1);
    const pg::RECT slot = control->curve.SlotRect(0);
    const int press = CurveY(0, 40) + 1;
    control->MouseDown(kMkLButton | kMkControl, X(2.3), press, false);
    EXPECT_EQ(control->curve.gesture, kCurveDrag);
    control->MouseMove(kMkLButton | kMkControl, X(2.3), press - (slot.bottom - slot.top) / 2);
    control->MouseUp(kMkControl, X(2.3), press - (slot.bottom - slot.top) / 2, false);
    EXPECT_EQ(control->buffer.GetData2(cc[0]), 40);
    EXPECT_EQ(control->buffer.GetData2(cc[1]), 80);
}

// The bars of a chord lie on one another: a double click takes the current note's bar,
// then a selected one's, before the others.
TEST_F(CurveLaneTest, ADoubleClickOnAChordsBarsTakesTheCurrentThenASelectedNote) {
    const struct {
        int currentKey, selectedKey, wanted;  // -1: none
    } cases[] = {{64, -1, 64}, {-1, 67, 67}, {-1, -1, 60}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.wanted);
        Open({{2.0, 3.0, 60, 100}, {2.0, 3.0, 64, 100}, {2.0, 3.0, 67, 100}}, 900, 500, true);
        Slots(kCurveVelocity);
        MidiEditorSetCurveTool(kCurveToolModify);
        const auto onOf = [&](int key) {
            for (int32_t e : EventsOf(0x90))
                if (control->buffer.GetData1(e) == key && control->buffer.GetData2(e) != 0) return e;
            return -1;
        };
        control->buffer.SelectNone();
        if (k.currentKey >= 0) {
            control->buffer.Select(onOf(k.currentKey), true);
            control->buffer.SetCurrentEvent(onOf(k.currentKey));
        }
        if (k.selectedKey >= 0) {
            control->buffer.Select(onOf(k.selectedKey), true);
            control->buffer.SetCurrentEvent(-1);
        }
        control->curve.OnSelectionChanged(0, control->buffer.Count() - 1);
        control->DoubleClick(kMkLButton, X(2.0) + 2, CurveY(0, 50));
        const int32_t on = onOf(k.wanted);
        ASSERT_GE(on, 0);
        EXPECT_EQ(control->buffer.Current(), on);
        std::vector<int32_t> selected;
        control->buffer.GetSelectedIndices(&selected);
        std::vector<int32_t> want{on, control->buffer.FindPartner(on)};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(selected, want);
    }
}

TEST_F(CurveLaneTest, AStrokeThroughANotesColumnSetsItsVelocityAndKindsShowOnce) {
    Open({{2.0, 3.0, 60, 100}}, 900, 500, true, {Ev(1.0, 0xB0, 7, 20)});
    Slots(kCurveVelocity);
    MidiEditorSetCurveTool(kCurveToolModify);
    control->MouseDown(kMkLButton, X(1.5), CurveY(0, 30), false);
    control->MouseMove(kMkLButton, X(2.6), CurveY(0, 30));
    control->MouseUp(0, X(2.6), CurveY(0, 30), false);
    const std::vector<int32_t> on = EventsOf(0x90);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_NEAR(control->buffer.GetData2(on[0]), 30, 2);
    // Two slots of the same controller: the event shows in the first only.
    Slots(kCurveController + 7, kCurveController + 7);
    EXPECT_EQ(control->curve.Points(0).size(), 1u);
    EXPECT_TRUE(control->curve.Points(1).empty());
    CDrumBitmap* s = control->Paint();
    if (const char* d = std::getenv("QOR_SCREENSHOT_DIR")) pg::WritePng(std::string(d) + "/midi-edit-control-lane.png", *s->SurfaceOf());
}


// The owner of text widgets, recording what they ask for.
struct WidgetOwnerProbe : CWidgetOwner {
    KelButtonMenu* menu = nullptr;
    pg::POINT menuAt{};
    KelNumEdit* number = nullptr;
    KelTextEdit* text = nullptr;
    pg::RECT editAt{};
    void ShowWidgetMenu(KelButtonMenu* m, pg::POINT at) override { menu = m, menuAt = at; }
    void BeginTextEdit(KelTextEdit* t, pg::RECT r) override { text = t, editAt = r; }
    void BeginNumberEdit(KelNumEdit* n, pg::RECT r) override { number = n, editAt = r; }
};

TEST(MidiEditorTextWidgets, MenusFieldsAndTheirOwnersCalls) {
    CDrumBitmap passive, target;
    ASSERT_TRUE(passive.CreateStandalone(200, 100));
    ASSERT_TRUE(target.CreateStandalone(200, 100));
    passive.FillRect({0, 0, 200, 100}, pg::RGB(1, 2, 3));
    WidgetOwnerProbe owner;
    Recorder rec;
    // A number field: a value above the maximum stores the maximum and still notifies.
    KelNumEdit n;
    const pg::RECT nb{10, 10, 20, 20};
    n.Create(&passive, &passive, 0, 0, 0, &nb, &nb);
    n.id = 9, n.maximum = 200, n.owner = &owner;
    n.AddListener(&rec);
    n.SetValue(250, true, false);
    EXPECT_EQ(n.Value(), 200);
    EXPECT_EQ(rec.events, (std::vector<std::pair<int, int>>{{1, 9}, {0, 9}}));
    // The edit box is at least 30 x 18.
    EXPECT_EQ(n.OnLButtonDblClk(0, 12, 12), 1);
    EXPECT_EQ(owner.number, &n);
    EXPECT_EQ(owner.editAt.right - owner.editAt.left, 30);
    EXPECT_EQ(owner.editAt.bottom - owner.editAt.top, 18);
    // Hidden: nothing drawn, not even the background, but a press in the box is claimed.
    n.SetValue(5, false, true);
    target.FillRect({0, 0, 200, 100}, pg::RGB(9, 9, 9));
    n.Draw(&target, nullptr);
    EXPECT_EQ(target.GetPixel(11, 11), pg::RGB(9, 9, 9));
    EXPECT_EQ(n.OnLButtonDown(kMkLButton, 15, 15), 1);
    EXPECT_EQ(n.OnLButtonDown(kMkLButton, 25, 15), 0);

    // A menu in a form: the popup point is in editor coordinates (form origin added).
    // The menu outlives the form, which lets go of its children when it goes.
    KelButtonMenu m;
    CtrlForm form;
    const pg::RECT fb{100, 50, 200, 100};
    form.Create(&passive, &passive, 0, 0, 0, &fb, nullptr);
    const pg::RECT mb{5, 5, 45, 20};
    m.Create(&passive, &passive, 0, 0, 0, &mb, &mb);
    m.owner = &owner;
    m.AddNumberItems(1, 3);
    form.AddControl(&m, 4);
    m.AddListener(&rec);
    EXPECT_EQ(form.OnLButtonDown(kMkLButton, 110, 60), 1);
    EXPECT_EQ(owner.menu, &m);
    EXPECT_EQ(owner.menuAt.x, 105);
    EXPECT_EQ(owner.menuAt.y, 70);
    EXPECT_EQ(m.items[0], " 1");
    // An unchanged selection without a value report notifies nothing.
    m.SetSelection(1, false);
    rec.events.clear();
    m.SetSelection(1, false);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(m.ShownText(), " 2");
    // The custom text shows with no selection, and the popup marks no item.
    m.SetSelection(-1, false);
    m.SetCustomText(true, "mixed");
    EXPECT_EQ(m.ShownText(), "mixed");
    m.SetSelection(2, false);
    pw::HMENU popup = BuildWidgetPopup(m);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pw::GetMenuState(popup, kWidgetMenuFirstId + i, pw::MF_BYCOMMAND) & pw::MF_CHECKED);
    pw::DestroyMenu(popup);
    m.SetCustomText(false, "");
    popup = BuildWidgetPopup(m);
    EXPECT_TRUE(pw::GetMenuState(popup, kWidgetMenuFirstId + 2, pw::MF_BYCOMMAND) & pw::MF_CHECKED);
    pw::DestroyMenu(popup);

    // A text field: the edit box at least 40 x 18, on a press (the name field: on a double click).
    KelTextEdit t;
    DrumInfoNameEdit name;
    const pg::RECT tb{0, 30, 10, 40};
    t.Create(&passive, &passive, 0, 0, 0, &tb, &tb);
    name.Create(&passive, &passive, 0, 0, 0, &tb, &tb);
    t.owner = name.owner = &owner;
    EXPECT_EQ(name.OnLButtonDown(kMkLButton, 5, 35), 0);
    EXPECT_EQ(owner.text, nullptr);
    EXPECT_EQ(name.OnLButtonDblClk(kMkLButton, 5, 35), 1);
    EXPECT_EQ(owner.text, &name);
    EXPECT_EQ(t.OnLButtonDown(kMkLButton, 5, 35), 1);
    EXPECT_EQ(owner.text, &t);
    EXPECT_EQ(owner.editAt.right - owner.editAt.left, 40);
    EXPECT_EQ(owner.editAt.bottom - owner.editAt.top, 18);
}

// A controller slot menu: velocity, pitch bend, aftertouch (a separator after it) and
// 128 controllers, in four columns.
TEST(MidiEditorTextWidgets, ASlotMenuHas131ItemsInFourColumns) {
    KelButtonMenu m;
    FillCurveSlotMenu(&m);
    ASSERT_EQ(m.items.size(), 131u);
    EXPECT_EQ(m.items[3], "  0 " + std::string(ControllerName(0)));
    EXPECT_EQ(m.items[10].substr(0, 4), "  7 ");
    pw::HMENU popup = BuildWidgetPopup(m);
    int columns = 1, separators = 0;
    for (int i = 0; i < pw::GetMenuItemCount(popup); ++i) {
        const pw::UINT st = pw::GetMenuState(popup, static_cast<pw::UINT>(i), pw::MF_BYPOSITION);
        if (st & pw::MF_MENUBREAK) ++columns;
        if (st & pw::MF_SEPARATOR) ++separators;
    }
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(pw::GetMenuItemCount(popup), 132);
    EXPECT_TRUE(pw::GetMenuState(popup, kWidgetMenuFirstId + 3 + 30, pw::MF_BYCOMMAND) & pw::MF_MENUBREAK);
    pw::DestroyMenu(popup);
}

// The drum panel edits its drum map entry: "all" stores 255, a factor of 0.5 shows 50
// and typing 250 stores 200, "Glo" toggles the uses-global flag of all three grids.
TEST(MidiEditorDrumPanel, FieldsWriteTheEntryAndGloTogglesAllThreeGrids) {
    CDrumBitmap passive;
    ASSERT_TRUE(passive.CreateStandalone(160, 20));
    DrumInfoSkin skin;
    const pg::RECT rects[kDrumInfoLayoutCount] = {
        {0, 0, 10, 10},   {10, 0, 20, 10},  {20, 0, 40, 10},  {20, 0, 40, 10},  {0, 0, 1, 1},
        {0, 0, 1, 1},     {40, 0, 60, 10},  {40, 0, 60, 10},  {60, 0, 80, 10},  {60, 0, 80, 10},
        {80, 0, 100, 10}, {80, 0, 100, 10}, {100, 0, 130, 10}, {100, 0, 130, 10}, {130, 0, 140, 10},
        {140, 0, 150, 10}, {140, 0, 150, 10}, {150, 0, 160, 10}, {150, 0, 160, 10}};
    std::copy(std::begin(rects), std::end(rects), skin.layout);
    DrumInfoCtrl panel;
    const pg::RECT box{0, 0, 160, 10};
    panel.Create(&passive, &passive, 0, 0, 0, &box, nullptr);
    panel.LayoutPanel(nullptr, skin, &passive);
    ASSERT_EQ(panel.Children().size(), 10u);
    EXPECT_EQ(panel.grid.items.size(), 1u + kRasterTableCount);
    EXPECT_EQ(panel.grid.shortTexts[0], "Glo");
    EXPECT_EQ(panel.options.items.size(), 11u);
    DrumMapEntry e;
    e.Set("Kick", 36, 36, 3, 0.5f, 255);
    e.quantize.Reset();
    e.usesGlobal = 1;
    panel.Refresh(e);
    EXPECT_EQ(panel.velocity.Value(), 50);
    EXPECT_EQ(panel.channel.ShownText(), " 4");
    EXPECT_EQ(panel.name.text, "Kick");
    // "all" stores 255; a stored 255 shows "all".
    panel.channel.SetSelection(0, false);
    panel.ApplyReport(&e, kDrumInfoChannel, nullptr);
    EXPECT_EQ(static_cast<uint8_t>(e.outputChannel), 255);
    panel.Refresh(e);
    EXPECT_EQ(panel.channel.ShownText(), "all");
    // Typing 250 into the velocity field stores 200 (factor 2.0).
    panel.velocity.SetValue(250, false, false);
    panel.ApplyReport(&e, kDrumInfoVelocity, nullptr);
    EXPECT_FLOAT_EQ(e.velocityFactor, 2.0f);
    // "Glo" in the length menu: the entry's own values show in all three menus.
    panel.length.SetSelection(0, false);
    EXPECT_TRUE(panel.ApplyReport(&e, kDrumInfoLength, nullptr));
    EXPECT_EQ(e.usesGlobal, 0);
    for (KelButtonMenu* m : {&panel.grid, &panel.length, &panel.width}) EXPECT_GE(m->Selection(), 1);
    // A grid of its own, then "Glo" again: all three show "Glo".
    panel.grid.SetSelection(3, false);
    panel.ApplyReport(&e, kDrumInfoGrid, nullptr);
    EXPECT_EQ(GetGridIndex(e.quantize, kGridRaster), 2);
    panel.width.SetSelection(0, false);
    panel.ApplyReport(&e, kDrumInfoWidth, nullptr);
    EXPECT_EQ(e.usesGlobal, 1);
    for (KelButtonMenu* m : {&panel.grid, &panel.length, &panel.width}) EXPECT_EQ(m->ShownText(), "Glo");
    // Mute, name and output note.
    panel.mute.SetState(1);
    panel.ApplyReport(&e, kDrumInfoMute, nullptr);
    EXPECT_EQ(e.flags & 1u, 1u);
    panel.name.SetText("Kick 2", false);
    panel.ApplyReport(&e, kDrumInfoName, nullptr);
    EXPECT_EQ(e.name, "Kick 2");
    panel.pitch.SetValue(200, false, false);
    panel.ApplyReport(&e, kDrumInfoPitch, nullptr);
    EXPECT_EQ(e.outputPitch, 127);
    // A colour choice; the options' first item leaves the colour.
    panel.options.SetSelection(4, false);
    panel.ApplyReport(&e, kDrumInfoOptions, nullptr);
    EXPECT_EQ(e.colour, 3);
    panel.options.SetSelection(0, false);
    EXPECT_TRUE(panel.ApplyReport(&e, kDrumInfoOptions, nullptr));
    EXPECT_EQ(e.colour, 3);
    EXPECT_EQ(panel.options.Selection(), 4);
}

// The zoom bars: the thumb never gets under 20 pixels, a click beside it pages by one
// visible length and stops at the ends, the trailing end stops 20 pixels after the
// leading one, a double click in the middle shows everything; the vertical bar counts
// pitches from the top.
TEST(MidiEditorZoomBars, ThumbPagesDragsAndTheViewRecord) {
    MidiEditorView view;
    view.start = 0, view.end = 4;
    ZoomControl bar(false);
    const pg::RECT box{100, 0, 500, 10};
    bar.Create(nullptr, nullptr, 0, 0, 0, &box, nullptr);
    bar.Attach(&view, 40.0, 0.0, false);  // 40 quarters over 400 pixels: 10 pixels a quarter
    EXPECT_EQ(bar.ThumbPosition(), 100);
    EXPECT_EQ(bar.ThumbLength(), 40);
    // A tiny visible length still gets a thumb of 20 pixels.
    view.start = 10, view.end = 10.1;
    bar.SyncFromView();
    EXPECT_EQ(bar.ThumbLength(), 20);
    EXPECT_EQ(bar.ThumbPosition(), 200);
    // Pages: a click beside the thumb moves by one visible length.
    view.start = 8, view.end = 12;
    bar.SyncFromView();
    const struct {
        int x;
        double start;
    } pages[] = {{450, 12}, {450, 16}, {105, 12}, {105, 8}, {105, 4}, {105, 0}, {105, 0}};
    for (const auto& p : pages) {
        EXPECT_EQ(bar.OnLButtonDown(kMkLButton, p.x, 5), 1);
        bar.OnLButtonUp(0, p.x, 5);
        EXPECT_DOUBLE_EQ(view.start, p.start) << p.x;
        EXPECT_DOUBLE_EQ(view.end - view.start, 4.0);
    }
    for (int i = 0; i < 20; ++i) bar.OnLButtonDown(kMkLButton, 495, 5), bar.OnLButtonUp(0, 495, 5);
    EXPECT_DOUBLE_EQ(view.end, 40.0);
    // The trailing end dragged onto the leading end stops 20 pixels after it.
    view.start = 10, view.end = 20;
    bar.SyncFromView();
    EXPECT_EQ(bar.OnLButtonDown(kMkLButton, 300, 5), 1);
    EXPECT_EQ(bar.DragMode(), 4);
    bar.OnMouseMove(kMkLButton, 150, 5);
    EXPECT_EQ(bar.OnLButtonUp(0, 150, 5), 1);
    EXPECT_EQ(bar.ThumbLength(), 20);
    EXPECT_DOUBLE_EQ(view.start, 10.0);
    EXPECT_DOUBLE_EQ(view.end, 12.0);
    // Moving the middle scrolls and keeps the length; a double click there shows all.
    view.start = 10, view.end = 20;
    bar.SyncFromView();
    bar.OnLButtonDown(kMkLButton, 250, 5);
    bar.OnMouseMove(kMkLButton, 300, 5);
    bar.OnLButtonUp(0, 300, 5);
    EXPECT_DOUBLE_EQ(view.start, 15.0);
    EXPECT_DOUBLE_EQ(view.end, 25.0);
    EXPECT_EQ(bar.OnLButtonDblClk(kMkLButton, 300, 5), 1);
    EXPECT_DOUBLE_EQ(view.start, 0.0);
    EXPECT_DOUBLE_EQ(view.end, 40.0);

    // The vertical bar over 128 pitches, the highest at the top.
    ZoomControl pitch(true);
    const pg::RECT vbox{0, 0, 10, 256};
    pitch.Create(nullptr, nullptr, 0, 0, 0, &vbox, nullptr);
    view.topPitch = 96, view.bottomPitch = 64;
    pitch.Attach(&view, 128.0, 0.0, true);
    EXPECT_EQ(pitch.ThumbPosition(), 64);
    EXPECT_EQ(pitch.ThumbLength(), 64);
    pitch.Page(5, 1.0);
    EXPECT_FLOAT_EQ(view.topPitch, 64.0f);
    EXPECT_FLOAT_EQ(view.bottomPitch, 32.0f);
}

// The event list on an object of two notes and a controller.
TEST_F(EditControlTest, TheEventListFiltersSelectsAndFollowsTheCurrentEvent) {
    MidiEvent cc{};
    cc.me_Quarters = 0.5, cc.me_Status = 0xB0, cc.me_Data1 = 7, cc.me_Data2 = 90;
    MidiEvent silent{};
    silent.me_Quarters = 3.0, silent.me_Status = 0x90, silent.me_Data1 = 64, silent.me_Data2 = 0;
    Open({{0.0, 1.0, 60, 100}, {2.0, 2.5, 62, 90}}, 900, 500, false, {cc, silent});
    CMidiEventList list(&control->buffer);
    control->buffer.AddListener(&list);
    const pg::RECT tooLow{0, 0, 100, 10};
    EXPECT_EQ(list.CreateList(nullptr, nullptr, control.get(), &tooLow), 0);
    const pg::RECT box{0, 40, 520, 400};
    ASSERT_EQ(list.CreateList(nullptr, nullptr, control.get(), &box), 1);
    EXPECT_EQ(list.RowHeight(), 19);
    EXPECT_EQ(list.Capacity(), 18);
    EXPECT_EQ(list.Columns()[1], 160);
    EXPECT_EQ(list.Columns()[4], 160 + 110 + 35 + 180 - 9);
    list.SetColours(&CMidiEditControl::Colours());
    list.Refresh();
    auto kinds = [&] {
        std::vector<int> k;
        for (int32_t r = 0; r < list.RowCount(); ++r) k.push_back(control->buffer.GetStatus(list.Rows()[r].event));
        return k;
    };
    // Note-offs and the velocity-0 note-on hide together.
    EXPECT_EQ(kinds(), (std::vector<int>{0x90, 0xB0, 0x90}));
    list.SetShowNoteOffs(true);
    EXPECT_EQ(kinds().size(), 6u);
    // Every row shows its own event's time and no length: a note-off row is not put at its note-on.
    for (int32_t r = 0; r < list.RowCount(); ++r) {
        const int32_t e = list.Rows()[static_cast<size_t>(r)].event;
        EXPECT_EQ(list.Rows()[static_cast<size_t>(r)].text.tick, static_cast<int32_t>(control->buffer.GetPosition(e) * 384.0)) << r;
        EXPECT_EQ(list.Rows()[static_cast<size_t>(r)].text.length, 0) << r;
    }
    // The note-on kind filter keeps the note-offs that are shown; the note-off one only those.
    list.SetFilter(0, 0x90, true);
    EXPECT_EQ(kinds(), (std::vector<int>{0x90, 0x80, 0x90, 0x80, 0x90}));
    list.SetFilter(0, 0x80, true);
    EXPECT_EQ(kinds(), (std::vector<int>{0x80, 0x80}));
    list.SetFilter(0, 0, false);
    list.SetShowNoteOffs(false);
    ASSERT_EQ(list.RowCount(), 3);
    // A click makes a row current and selected (with its note-off); Shift-click selects
    // from the current event to the clicked one.
    const int y0 = 40 + 5, y2 = 40 + 2 * 19 + 5;
    list.OnLButtonDown(kMkLButton, 20, y0);
    list.OnLButtonUp(0, 20, y0);
    const int32_t first = list.Rows()[0].event;
    EXPECT_EQ(control->buffer.Current(), first);
    EXPECT_TRUE(control->buffer.IsSelected(control->buffer.FindPartner(first)));
    list.OnLButtonDown(kMkLButton | kMkShift, 20, y2);
    list.OnLButtonUp(kMkShift, 20, y2);
    std::vector<int32_t> selected;
    control->buffer.GetSelectedIndices(&selected);
    EXPECT_EQ(selected.size(), 5u);  // both notes with their note-offs, and the controller
    EXPECT_EQ(control->buffer.Current(), list.Rows()[2].event);
    // Ctrl-click on a selected event deselects it on release (not when the mouse moved).
    const int y1 = 40 + 19 + 5;
    const int32_t ccIndex = list.Rows()[1].event;
    list.OnLButtonDown(kMkLButton | kMkControl, 20, y1);
    list.OnMouseMove(kMkLButton | kMkControl, 22, y1);
    list.OnLButtonUp(kMkControl, 22, y1);
    EXPECT_TRUE(control->buffer.IsSelected(ccIndex));
    list.OnLButtonDown(kMkLButton | kMkControl, 20, y1);
    list.OnLButtonUp(kMkControl, 20, y1);
    EXPECT_FALSE(control->buffer.IsSelected(ccIndex));
    // Arrow keys step through the shown events.
    list.OnLButtonDown(kMkLButton, 20, y0);
    list.OnLButtonUp(0, 20, y0);
    EXPECT_EQ(list.OnKeyDown(pw::VK_DOWN, 1, 0), 1);
    EXPECT_EQ(control->buffer.Current(), ccIndex);
    EXPECT_EQ(list.OnKeyDown(pw::VK_DOWN, 1, kMkShift), 0);
    EXPECT_EQ(list.OnKeyDown(pw::VK_UP, 1, 0), 1);
    EXPECT_EQ(control->buffer.Current(), first);
    // The list draws its rows.
    CDrumBitmap target;
    ASSERT_TRUE(target.CreateStandalone(600, 420));
    list.Draw(&target, nullptr);
    EXPECT_EQ(target.GetPixel(1, 41), CMidiEditControl::Colours().c[kColListBack]);
    control->buffer.RemoveListener(&list);
}
// A click on a system event's row opens its block in the SysEx editor: the object's
// MIDI project and the id the event's data bytes give. A click on a note, or a
// Ctrl-click that adds to the selection, opens nothing.
ProjektInfo* g_sysExProject = nullptr;
int32_t g_sysExId = -1;
TEST_F(EditControlTest, AClickOnASystemEventOpensItsBlock) {
    MidiEvent sysex{};
    sysex.me_Quarters = 1.5, sysex.me_Status = 0xF0, sysex.me_Data1 = 0x07, sysex.me_Data2 = 0x01;
    Open({{0.0, 1.0, 60, 100}}, 900, 500, false, {sysex});
    CMidiEventList list(&control->buffer);
    control->buffer.AddListener(&list);
    const pg::RECT box{0, 40, 520, 400};
    ASSERT_EQ(list.CreateList(nullptr, nullptr, control.get(), &box), 1);
    list.Refresh();
    ASSERT_EQ(list.RowCount(), 2);
    MidiEditorWindowServices& ws = GetMidiEditorWindowServices();
    const auto saved = ws.showSysExEditor;
    ws.showSysExEditor = [](ProjektInfo* pi, int32_t id) {
        g_sysExProject = pi;
        g_sysExId = id;
    };
    auto click = [&](uint32_t mods, int32_t y) {
        list.OnLButtonDown(kMkLButton | mods, 20, y);
        list.OnLButtonUp(mods, 20, y);
    };
    click(0, 40 + 5);  // the note: nothing opens
    EXPECT_EQ(g_sysExId, -1);
    click(kMkControl, 40 + 19 + 5);
    EXPECT_EQ(g_sysExId, -1);
    click(0, 40 + 19 + 5);
    EXPECT_EQ(g_sysExProject, context->object->ple_Source);
    EXPECT_EQ(g_sysExId, 0x107);
    ws.showSysExEditor = saved;
    control->buffer.RemoveListener(&list);
}

// Boxes are filled into the background, lines drawn over it, a missing colour keeps the
// previous one; the play cursor shows only while playback runs inside the visible time.
TEST_F(EditControlTest, SkinBoxesLinesAndThePlayCursorArePainted) {
    WriteSkin("NumBoxes=3\nBox1_bbox=100,2,120,12\nBox2_bbox=130,2,150,12\nBox2_Clr=10,200,30\n"
              "Box3_bbox=160,2,180,12\nNumLines=2\nLine1_bbox=200,5,260,5\nLine2_bbox=300,8,340,8\n"
              "Line2_Clr=220,40,40\npcClr=250,250,0\n");
    GetMidiEditorPrefs().MidiEditorFlags &= ~(MEF_SCROLL | MEF_SOFT_SCROLL);
    Open({{2.0, 3.0, 60, 100}});
    control->ReloadColours();  // the table is read once per run otherwise
    ASSERT_EQ(control->boxes.size(), 3u);
    ASSERT_EQ(control->lines.size(), 2u);
    CDrumBitmap* s = control->Paint();
    const struct {
        int x, y;
        pg::COLORREF colour;
    } painted[] = {
        {110, 7, pg::RGB(250, 10, 10)},    // no colour: the last frame's light colour
        {140, 7, pg::RGB(10, 200, 30)},
        {170, 7, pg::RGB(10, 200, 30)},    // no colour: the previous box's
        {230, 5, pg::RGB(128, 128, 128)},  // the first line's default
        {320, 8, pg::RGB(220, 40, 40)},
    };
    for (const auto& p : painted) EXPECT_EQ(s->GetPixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    const int y = Y(66);
    const pg::COLORREF before = s->GetPixel(X(2.5), y), beside = s->GetPixel(X(2.5) + 1, y);
    const pg::COLORREF cursor = CMidiEditControl::Colours().Set(0, kPc);
    ASSERT_EQ(cursor, pg::RGB(250, 250, 0));
    ASSERT_NE(before, cursor);
    // Stopped: the position is kept but not drawn.
    control->FollowPlayPosition(2.5, 0, false);
    EXPECT_EQ(control->Paint()->GetPixel(X(2.5), y), before);
    EXPECT_EQ(control->playCursorX, -1);
    control->playing = true;
    s = control->Paint();
    EXPECT_EQ(control->playCursorX, X(2.5));
    const pg::RECT& area = control->NoteArea();
    for (int py : {static_cast<int>(area.top), y, static_cast<int>(area.bottom) - 1}) EXPECT_EQ(s->GetPixel(X(2.5), py), cursor);
    EXPECT_NE(s->GetPixel(X(2.5), area.bottom + 1), cursor);
    EXPECT_EQ(s->GetPixel(X(2.5) + 1, y), beside);
    // Outside the visible time nothing is drawn.
    control->FollowPlayPosition(8.5, 0, false);
    s = control->Paint();
    EXPECT_EQ(control->playCursorX, -1);
    EXPECT_EQ(s->GetPixel(X(2.5), y), before);
}

// The project's range: green lines at its ends and, with translucent drawing, the
// inside-range overlay between them.
TEST_F(EditControlTest, TheGridDrawsTheProjectRangeAndItsOverlay) {
    WriteSkin("InsideRangeClr=200,0,200,255\n");
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_NO_GRID;
    Open({});
    control->ReloadColours();  // the table is read once per run otherwise
    const int y = Y(65);
    const pg::COLORREF green = pg::RGB(100, 230, 100), inside = pg::RGB(200, 0, 200);
    // 120 bpm at 48 kHz: 24000 samples per quarter note.
    const struct {
        int32_t left, right;
        bool alpha;
        std::vector<double> greenAt, insideAt, plainAt;
    } cases[] = {
        {24000, 72000, false, {1.0, 3.0}, {}, {2.0, 0.5, 3.5}},
        {48000, 48000, false, {2.0}, {}, {1.0, 3.0}},
        {24000, 72000, true, {}, {1.5, 2.0, 2.9}, {0.5, 3.5}},
    };
    control->grid.alphaDrawing = false;
    CDrumBitmap* s = control->Paint();
    const pg::COLORREF plain = s->GetPixel(X(0.5), y);
    for (const auto& c : cases) {
        vip->pi_RangeInfo.ri_Left = c.left, vip->pi_RangeInfo.ri_Right = c.right;
        control->grid.alphaDrawing = c.alpha;
        s = control->Paint();
        for (double t : c.greenAt) EXPECT_EQ(s->GetPixel(X(t), y), green) << c.left << " " << t;
        for (double t : c.insideAt) EXPECT_EQ(s->GetPixel(X(t), y), inside) << c.left << " " << t;
        for (double t : c.plainAt) EXPECT_EQ(s->GetPixel(X(t), y), plain) << c.left << " " << t;
    }
}

// In the drum editor each row takes its slot's own grid unless the slot follows the
// global one, and value bars take the slot's drum colour.
TEST_F(EditControlTest, TheDrumEditorUsesEachSlotsGridAndColour) {
    WriteSkin("quGridClr=1,2,3\nbeatClr=4,5,6\nDrumColor1=30,60,90\nDrumColor4=10,220,30\n");
    GetMidiEditorPrefs().MidiEditorFlags &= ~MEF_NO_GRID;
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_DRUM_MATRIX | MEF_VALUE_BARS_MATRIX;
    Open({{2.0, 3.0, 60, 127}, {2.0, 3.0, 62, 127}});
    control->ReloadColours();  // the table is read once per run otherwise
    DrumMap* map = CreateDrumMap(vip);
    ASSERT_NE(map, nullptr);
    map->entries[60]->colour = 3;
    map->entries[60]->quantize.Reset();
    map->entries[60]->quantize.grid[kGridRaster] = 768;  // eighths
    map->entries[60]->usesGlobal = 0;
    control->SetDrumMap(map, true);
    ASSERT_EQ(control->mode, 1);
    ASSERT_EQ(control->trackMode, 0);
    control->view.start = 0, control->view.end = 8;
    control->view.topPitch = 72, control->view.bottomPitch = 48;
    control->view.changed = 1;
    control->UpdateView(false);
    CDrumBitmap* s = control->Paint();
    const pg::COLORREF grid = pg::RGB(1, 2, 3);
    const pg::RECT r60 = control->keyboard.RowRect(60), r62 = control->keyboard.RowRect(62);
    const int y60 = (r60.top + r60.bottom) / 2, y62 = (r62.top + r62.bottom) / 2;
    // Sixteenths in the row that follows the global grid, eighths in the slot's own.
    EXPECT_EQ(s->GetPixel(X(5.25), y62), grid);
    EXPECT_EQ(s->GetPixel(X(5.5), y62), grid);
    EXPECT_NE(s->GetPixel(X(5.25), y60), grid);
    EXPECT_EQ(s->GetPixel(X(5.5), y60), grid);
    EXPECT_EQ(s->GetPixel(X(5.0), y60), pg::RGB(4, 5, 6));
    // Velocity 127 as height fills the row; the colour is the slot's.
    EXPECT_EQ(s->GetPixel(X(2.5), r60.bottom - 2), pg::RGB(10, 220, 30));
    EXPECT_EQ(s->GetPixel(X(2.5), r62.bottom - 2), pg::RGB(30, 60, 90));
}
}  // namespace editcontrol_test
