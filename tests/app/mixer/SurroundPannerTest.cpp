// The surround panner window in the started program: "Pan/Surround Editor..." on a
// track routed to the 5.1 surround bus opens the panner titled with the setup and
// the track; the source dragged with the mouse moves the track's pan position, and
// the saved project played by `Qor8_E` to an eight-channel file device carries the
// track on every speaker at the sound-field gain of the new position (compared
// sample by sample); Cancel restores the position the window opened with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/play/PlayServices.h"
#include "app/SurroundFieldLaw.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/render/BusRouting.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SurroundPanner.h"
#include "mixer/routing/MatrixWindow.h"
#include "ui/skin/Sctrl.h"
#include "ui/widgets/ShellColours.h"
#include "ui/skin/SkinBitmap.h"
#include "mixer/surround/SurroundAutomation.h"
#include "mixer/surround/PanSettingsDialog.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/StereoPanner.h"
#include "mixer/surround/SurroundPannerField.h"
#include "engine/signal/SurroundGains.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/surround/SurroundFiles.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Sizing.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenAudio.h"
#include "view/arrangement/Qor4View.h"
#include "view/heads/HeadDraw.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace surround_panner_test {
constexpr int kFrames = 44100;
constexpr unsigned kPannerCommand = 33536;

using qortest::FieldGain;
using qortest::kCardChannel;
using qortest::kSpeakerX;
using qortest::kSpeakerY;

struct SurroundPannerTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    SampleInfo* source = nullptr;

    // pan.VIP: five tracks; the fourth plays a.wav (a stereo sine pair), routed to the
    // fifth, the 5.1 surround bus; its panner source sits mono at the front centre.
    void Open() {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", kFrames, 2, "441", "0.4"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("pan.VIP", 5, kFrames, 44100, folder.c_str());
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
        ASSERT_NE(HeadOf<PlayListEntry>(&t3->si_ObjectList), nullptr);
        p->pi_OutputMode = 2;
        bus->si_BusFlags = kRouteBus | 0x800u;
        ASSERT_EQ(SetTrackChannels(bus, 6), 1);
        t3->si_BusFlags |= kRouteToBus;
        t3->si_OutputTarget = 4;
        SurroundPanInfo* sp = GetTrackSurroundPan(t3);
        sp->PosX[0] = 500;
        sp->PosY[0] = 222;
        sp->PannerMode = 0;
        sp->SourceMode = 0;
        sp->LfeOn = 0;
        sp->FadeOffset = 1.0f;
        sp->FadeCurvePara = 68.0f;
        sp->FadeLenght = 40;
        sp->CenterLevel = 1.0f;
        ASSERT_NE(SaveProjektFile(p, folder + "pan.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "pan.VIP");
        ASSERT_NE(v, nullptr);
        source = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int i = 0; i < 3 && source; ++i) source = NextOf(source);
        ASSERT_NE(source, nullptr);
    }

    // The presets' folder under the scratch folder, which the program is pointed at.
    std::string PresetFolder() const { return dir.Path() + "/fx-preset/"; }
    // The preset folder made and the program pointed at it, and "Far Left.sur" written
    // there: the default panner with the first source at (123, 456), in panner mode
    // `mode` (the default's own when negative).
    void WriteFarLeftPreset(int32_t mode = -1) {
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
        const std::string folder = PresetFolder();
        ASSERT_EQ(qortest::Shell("mkdir -p '" + folder + "'; echo $?"), "0\n");
        SurroundPanInfo written{};
        InitSurroundPanInfo(&written);
        written.PosX[0] = 123;
        written.PosY[0] = 456;
        if (mode >= 0) written.PannerMode = mode;
        ASSERT_TRUE(WritePannerSetupFile(v, &written, folder + "Far Left.sur"));
    }

    CPANSUR* OpenPanner() {
        SetCurrentTrack(v, 3, 0, 0);
        Command(kPannerCommand);
        return PannerOf(GetTrackSurroundPan(source));
    }

    // The screen point of a field position of the panner.
    pw::POINT FieldPoint(CPANSUR* w, double x, double y) {
        const PannerField& f = w->Field();
        pw::POINT p{f.left + f.FieldToPixelX(x), f.top + f.FieldToPixelY(y)};
        pw::ClientToScreen(w->Handle(), &p);
        return p;
    }

    void ClickButton(CPANSUR* w, int id) {
        pw::RECT r{};
        pw::GetWindowRect(w->Item(id), &r);
        h.Click(pw::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        h.Pump();
    }

    // Drags the source from where it is to a field position in steps.
    void DragSource(CPANSUR* w, double x, double y) {
        SurroundPanInfo* sp = w->Pan();
        const double x0 = sp->PosX[0], y0 = sp->PosY[0];
        h.MouseDown(FieldPoint(w, x0, y0));
        for (int i = 1; i <= 8; ++i) h.MouseMove(FieldPoint(w, x0 + (x - x0) * i / 8, y0 + (y - y0) * i / 8));
        h.MouseUp(FieldPoint(w, x, y));
        h.Pump();
    }

    qortest::WavData Play(const std::string& project) {
        qortest::WriteTextFile(dir.File("Q.ini"), "[Factors]\nFlags4=278528\n");
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=" + qortest::Quote("file:" + dir.File("played.wav")) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                                " --display=headless --settings=" + qortest::Quote(dir.File("Q.ini")) + " " +
                                qortest::Quote(dir.File(project)) + " > program.log 2>&1; echo $?";
        EXPECT_EQ(qortest::Shell(cmd), "0\n") << qortest::ReadWholeFile(dir.File("program.log"));
        return qortest::ReadWav(dir.File("played.wav"));
    }
};

TEST(SurroundPannerField, SizingNamesAndCascade) {
    PannerField f;
    f.left = 0, f.top = 0, f.right = 1000, f.bottom = 666;
    EXPECT_EQ(f.FieldToPixelX(500), 500);
    EXPECT_EQ(f.PixelToFieldY(333), 333);
    f.left = 30, f.top = 40, f.baseRight = 390, f.baseBottom = 268;
    // Zoom steps 0, 1 and 2 all size the field at 1.1^2 of its base; 9 as 7.
    for (int z : {0, 1, 2}) {
        ZoomPannerField(&f, z);
        EXPECT_EQ(f.right, static_cast<int16_t>(std::pow(1.1, 2) * 390)) << z;
        EXPECT_EQ(f.bottom, (f.right - 30) * 2 / 3 + 40) << z;
    }
    ZoomPannerField(&f, 9);
    const int16_t at9 = f.right;
    ZoomPannerField(&f, 7);
    EXPECT_EQ(f.right, at9);
    struct NameCase {
        const char* name;
        int size;
        const char* expect;
        bool taken;
    } names[] = {{"Right surround", 3, "Rs", true}, {"Right surround", 2, "R", true},
                 {"Low Freq. Effect", 4, "LFE", true}, {"Center", 4, "C", true}, {"", 4, "", false},
                 // A blank after a blank is taken like any other character after one.
                 {"Left  Rear", 4, "L R", true}, {" left", 3, " l", true}};
    for (const NameCase& c : names) {
        char buffer[8] = "xxxxxxx";
        EXPECT_EQ(AbbreviateName(c.name, buffer, c.size), c.taken) << c.name;
        EXPECT_STREQ(buffer, c.expect) << c.name << " " << c.size;
    }
    char untouched[4] = "abc";
    EXPECT_FALSE(AbbreviateName("Center", untouched, 0));
    EXPECT_STREQ(untouched, "abc");
    // Track number 3 cascades 180 pixels down; no free height places it at the top.
    EXPECT_EQ(CascadePannerTop(3, 1000, 400), 180);
    EXPECT_EQ(CascadePannerTop(3, 500, 400), 80);
    EXPECT_EQ(CascadePannerTop(3, 300, 400), 0);
    EXPECT_EQ(CascadePannerTop(3, 400, 400), 0);
}

// The panner's skin values: a key the style file gives replaces its default, a
// key it lacks or cannot read keeps it; the field after a resize by its area.
TEST(SurroundPannerField, SkinValuesAndTheFieldOfAFreeArea) {
    qortest::ScratchDir d;
    qortest::WriteTextFile(d.File("v8_style.ini"), "[Qor-PanSur]\nnInputPeakRange=-40\nnIputPeakHeadBuffer=12\n"
                                                  "colorDotedGridLine= 10\t 20\t 30\nrcBtnRec=1 2 3 4\n"
                                                  "colorZeroGridLine=bad\ncrPeakMAX=0 255 0\n[Other]\nnOutputPeakRange=-10\n");
    const PannerSkinValues v = ReadPannerSkinValues(d.Path());
    const PannerSkinValues defaults;
    struct IntCase {
        const char* what;
        int32_t got, expect;
    } ints[] = {{"input range", v.inputRange, -40},     {"head buffer", v.inputHeadBuffer, 12},
                {"output range", v.outputRange, -80},   {"thickness", v.inputThickness, 7},
                {"record left", v.recordButton.left, 1}, {"record bottom", v.recordButton.bottom, 4},
                {"input picture", v.inputPeakPicture.bottom, 232}, {"low level", v.outputLowLevel, -80}};
    for (const IntCase& c : ints) EXPECT_EQ(c.got, c.expect) << c.what;
    EXPECT_EQ(v.colours.dottedGrid, pg::RGB(10, 20, 30));
    EXPECT_EQ(v.colours.zeroGrid, defaults.colours.zeroGrid);
    EXPECT_EQ(v.colours.volumeBack, pg::RGB(1, 0, 3));
    EXPECT_EQ(v.peakMaxColour, pg::RGB(0, 255, 0));
    // A folder without the file: every default.
    EXPECT_EQ(ReadPannerSkinValues(d.File("none")).inputRange, -60);
    // The field of a free area: at least step 1 (the base itself), the angle mode a
    // quarter of the spare width to the right.
    // Step z ends at 1.1^z x 390: 2 at 471, 3 at 519, 4 at 570, 5 at 628; its bottom
    // 2/3 of its width below the top (step 4: 40 + 520 x 2/3 = 386).
    struct AreaCase {
        pw::RECT area;
        int mode, zoom;
    } areas[] = {{{50, 40, 440, 300}, 0, 1}, {{50, 40, 700, 400}, 0, 4}, {{50, 40, 700, 400}, 2, 4},
                 {{50, 40, 700, 380}, 0, 3}, {{50, 40, 300, 100}, 1, 1}};
    for (const AreaCase& c : areas) {
        int32_t zoom = 0;
        const PannerField f = FieldForFreeArea(c.area, 390, 268, c.mode, &zoom);
        EXPECT_EQ(zoom, c.zoom) << c.area.right;
        const int16_t right = static_cast<int16_t>((c.zoom == 1 ? 1.0 : std::pow(1.1, c.zoom)) * 390);
        const int32_t shift = c.mode == 2 ? ((c.area.right - c.area.left) - (right - c.area.left)) / 4 : 0;
        EXPECT_EQ(f.left, c.area.left + shift);
        EXPECT_EQ(f.right, right + shift);
        EXPECT_EQ(f.bottom, static_cast<int16_t>((right - c.area.left) * 2.0 / 3.0 + c.area.top));
    }
}

// A 300 x 200 bitmap selected into a memory DC, a field over all of it and a fresh
// panner state in the drawing request: what the field's drawing tests paint on.
struct SurroundPannerCanvas {
    pg::HDC dc = pg::CreateCompatibleDC(nullptr);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(dc, 300, 200);
    pg::HBITMAP old = dc->SelectObject(bm);
    PannerField f;
    SurroundPanInfo sp;
    PannerDrawRequest r;
    SurroundPannerCanvas() {
        f.left = 0, f.top = 0, f.right = 300, f.bottom = 200;
        InitSurroundPanInfo(&sp);
        r.field = &f;
        r.pan = &sp;
    }
    ~SurroundPannerCanvas() {
        dc->SelectObject(old);
        pg::DeleteObject(bm);
        pg::DeleteDC(dc);
    }
    SurroundPannerCanvas(const SurroundPannerCanvas&) = delete;
    SurroundPannerCanvas& operator=(const SurroundPannerCanvas&) = delete;
};

// The field drawn off screen: the grid's zero lines in the skin's colour, and a drawn
// path only while the field keeps the zoom step it was recorded at.
TEST(SurroundPannerField, TheSkinsGridColourAndAPathOnlyAtItsZoom) {
    SurroundPannerCanvas canvas;
    pg::HDC dc = canvas.dc;
    SurroundPanInfo& sp = canvas.sp;
    PannerDrawRequest& r = canvas.r;
    sp.ShowSoundField = 0;
    SurroundPath path;
    path.Start(sp.Zoom);
    ASSERT_TRUE(path.Record(10, 60));
    ASSERT_TRUE(path.Record(290, 60));
    PannerSkinColors skin;
    skin.zeroGrid = pg::RGB(10, 200, 30);
    r.path = &path;
    struct Case {
        const PannerSkinColors* colours;
        int32_t zoom;
        COLORREF zero;
        bool path;
    } cases[] = {{nullptr, 2, pg::RGB(64, 79, 112), true}, {&skin, 2, pg::RGB(10, 200, 30), true}, {&skin, 3, pg::RGB(10, 200, 30), false}};
    for (const Case& c : cases) {
        r.colours = c.colours;
        sp.Zoom = c.zoom;
        DrawPannerField(dc, r);
        EXPECT_EQ(dc->GetPixel(150, 20), c.zero) << c.zoom;   // the vertical zero line
        EXPECT_EQ(dc->GetPixel(100, 60) == pg::RGB(255, 228, 0), c.path) << c.zoom;
    }
}

// The sound field's rings in the colour ramp of their level, each component scaled
// by the drawing's opacity (the ramp: index -2 x dB; red falls and blue rises to
// index 80, then blue falls), looked for on the ring at 45 degrees.
TEST(SurroundPannerField, TheRingsColoursFollowTheDrawingsOpacity) {
    SurroundPannerCanvas canvas;
    pg::HDC dc = canvas.dc;
    SurroundPanInfo& sp = canvas.sp;
    PannerDrawRequest& r = canvas.r;
    sp.PannerMode = 0;
    sp.ShowSoundField = 1;
    sp.PosX[0] = 500, sp.PosY[0] = 333;
    const std::vector<SoundFieldRing> rings = SoundFieldRings(&sp, nullptr, 300);
    ASSERT_GE(rings.size(), 3u);
    // The ring nearest -20 dB has both red and blue.
    const SoundFieldRing ring = *std::min_element(rings.begin(), rings.end(), [](const auto& a, const auto& b) {
        return std::fabs(a.level + 20) < std::fabs(b.level + 20);
    });
    const auto ramp = [](double db, int opacity) {
        const int i = std::clamp(static_cast<int>(-2 * db), 0, 254);
        const double red = i <= 80 ? (1 - 0.0125 * i) * 255 : 0.0;
        const double blue = i <= 80 ? 0.0125 * i * 150 : (1 - (i - 80) * 0.004166667) * 150;
        const auto scaled = [&](double v) {
            return static_cast<int>(std::clamp(std::floor(static_cast<int>(v) * opacity / 255.0 + 0.5), 0.0, 255.0));
        };
        return pg::RGB(scaled(red), 0, scaled(blue));
    };
    const int d = static_cast<int>(ring.radius / std::sqrt(2.0));
    for (int opacity : {255, 128, 40}) {
        r.opacity = opacity;
        DrawPannerField(dc, r);
        bool found = false;
        for (int y = 100 - d - 1; y <= 100 - d + 1; ++y)
            for (int x = 150 + d - 1; x <= 150 + d + 1; ++x) found = found || dc->GetPixel(x, y) == ramp(ring.level, opacity);
        EXPECT_TRUE(found) << "opacity " << opacity << " ring " << ring.level << " dB, radius " << ring.radius;
    }
}

// Where the speakers and their names are drawn in each panner mode, the sound
// field's rings, the partner point of each source mode and the smallest window.
TEST(SurroundPannerField, SpeakerPlacesRingsPartnersAndMinimumSize) {
    SurroundSetup s{};
    InitSurroundSetup(&s);
    PannerField f;
    f.left = 0, f.top = 0, f.right = 600, f.bottom = 400;
    int32_t x = 0, y = 0, lx = 0, ly = 0;
    // Angle mode: the centre (0 degrees) on the circle, its name 34 pixels below;
    // a speaker at 180 degrees has its name 18 pixels above; at 30 degrees 34 right.
    SpeakerDisplayPosition(&s, 2, f, 4, false, &x, &y);
    SpeakerDisplayPosition(&s, 2, f, 4, true, &lx, &ly);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, (333 - 303) * 400 / 666);
    EXPECT_EQ(lx, x);
    EXPECT_EQ(ly, y + 34);
    s.SpeakerAngle[2] = 180.0f;
    SpeakerDisplayPosition(&s, 2, f, 2, false, &x, &y);
    SpeakerDisplayPosition(&s, 2, f, 2, true, &lx, &ly);
    EXPECT_EQ(ly, y - 18);
    SpeakerDisplayPosition(&s, 2, f, 1, false, &x, &y);
    SpeakerDisplayPosition(&s, 2, f, 1, true, &lx, &ly);
    EXPECT_EQ(lx, x + 34);
    EXPECT_EQ(ly, y);
    // Panning-law mode: the left front speaker at 3.5 % of the width, kept 12
    // pixels inside; its name 32 pixels lower.
    SpeakerDisplayPosition(&s, 1, f, 0, false, &x, &y);
    EXPECT_EQ(x, static_cast<int32_t>(600 * (-0.93 + 1) / 2));
    EXPECT_EQ(y, static_cast<int32_t>(400 * (1 - 0.89) / 2));
    PannerField narrow = f;
    narrow.right = 200, narrow.bottom = 133;
    SpeakerDisplayPosition(&s, 1, narrow, 0, false, &x, &y);
    EXPECT_EQ(x, 12);
    SpeakerDisplayPosition(&s, 1, f, 0, true, &lx, &ly);
    EXPECT_EQ(ly, static_cast<int32_t>(400 * (1 - 0.89) / 2) + 32);
    // Sound-field and matrix modes: the speaker's field place, the name 27 lower.
    for (int mode : {0, 3}) {
        SpeakerDisplayPosition(&s, mode, f, 0, false, &x, &y);
        SpeakerDisplayPosition(&s, mode, f, 0, true, &lx, &ly);
        EXPECT_EQ(x, f.FieldToPixelX(s.SpeakerX[0])) << mode;
        EXPECT_EQ(ly, f.FieldToPixelY(s.SpeakerY[0]) + 27) << mode;
    }

    // Rings: with fade offset 1 the outermost is -90 dB, 0 dB has no ring; a field
    // 1000 pixels wide puts the outermost at about 276 pixels.
    SurroundPanInfo sp{};
    InitSurroundPanInfo(&sp);
    sp.FadeOffset = 1.0f;
    const std::vector<SoundFieldRing> rings = SoundFieldRings(&sp, nullptr, 1000);
    ASSERT_FALSE(rings.empty());
    EXPECT_EQ(rings.front().level, -90.0);
    EXPECT_NEAR(rings.front().radius, 276, 1);
    for (size_t i = 1; i < rings.size(); ++i) EXPECT_LE(rings[i].radius, rings[i - 1].radius - 2);
    EXPECT_LT(rings.back().level, 0.0);
    sp.FadeOffset = 0.0f;
    EXPECT_TRUE(SoundFieldRings(&sp, nullptr, 1000).empty());

    // Partners: mirrored about the row, the column, the centre; the pair offset
    // (y upwards) forth and back.
    struct PartnerCase {
        int mode, from;
        double x, y, px, py;
    } partners[] = {{1, 0, 200, 100, 200, 566}, {2, 0, 200, 100, 800, 100}, {3, 0, 200, 100, 800, 566},
                    {4, 0, 200, 100, 400, 70},  {4, 1, 400, 70, 200, 100},  {0, 0, 200, 100, 200, 100}};
    sp.PairOffset[0] = 200.0f, sp.PairOffset[1] = 30.0f;
    for (const PartnerCase& c : partners) {
        sp.SourceMode = c.mode;
        double px = c.x, py = c.y;
        PartnerSourcePosition(&sp, c.from, &px, &py);
        EXPECT_EQ(px, c.px) << c.mode << " " << c.from;
        EXPECT_EQ(py, c.py) << c.mode << " " << c.from;
    }

    // The window never gets smaller than 1.05 x 1.13 of its first size; the bottom
    // edge sizes the width with the height, the right edge the height with the width.
    const int32_t minW = static_cast<int32_t>(1.05 * 660), minH = static_cast<int32_t>(1.13 * 420);
    RECT r{100, 100, 200, 200};
    PannerSizingRect(2, 660, 420, &r);
    EXPECT_EQ(r.right - r.left, minW);
    EXPECT_EQ(r.bottom - r.top, minH);
    r = RECT{100, 100, 100 + 2 * minW, 100 + minH};
    PannerSizingRect(2, 660, 420, &r);
    EXPECT_EQ(r.bottom - r.top, 2 * minW * minH / minW);
    r = RECT{100, 100, 100 + minW, 100 + 2 * minH};
    PannerSizingRect(6, 660, 420, &r);
    EXPECT_EQ(r.right - r.left, 2 * minH * minW / minH);
    EXPECT_EQ(r.left, 100);
    r = RECT{100, 100, 150, 150};
    PannerSizingRect(1, 660, 420, &r);  // the left edge moves
    EXPECT_EQ(r.right, 150);
    EXPECT_EQ(r.left, 150 - minW);
}

TEST_F(SurroundPannerTest, TheMenuEntryOpensOnePannerTitledWithSetupTrackAndFile) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Track(), source);
    const std::string title = pw::GetWindowString(w->Handle());
    EXPECT_EQ(title, "Surround Panning Module: " + std::string(GetSurroundSetup(v)->SetupName) +
                         " - Track: 4     pan.VIP");
    // A second call activates the open window.
    EXPECT_EQ(OpenPanner(), w);
    // The top cascades by the track number within the main frame's free height, counted
    // from the top of its client area (the window placed at its first size, before the
    // field's zoom sizes it).
    pw::RECT wr{}, client{};
    pw::GetWindowRect(w->Handle(), &wr);
    pw::GetClientRect(GetMainFrame()->Handle(), &client);
    pw::POINT top{0, CascadePannerTop(3, client.bottom, w->BaseWindowHeight())};
    pw::ClientToScreen(GetMainFrame()->Handle(), &top);
    EXPECT_EQ(wr.top, top.y);
    const PannerField& f = w->Field();
    EXPECT_GT(f.Width(), 0);
    EXPECT_EQ(f.Height(), f.Width() * 2 / 3);
    // The meters read the peaks the render left in the meter block on the window's
    // timer, in dB, the speaker feeds on their output channels; the block starts over.
    {
        SurroundPanMeters* m = GetSurroundPanMeters(w->Pan(), 1);
        ASSERT_NE(m, nullptr);
        m->InputPeak[0] = 0.5f, m->InputPeak[1] = 0.0f;
        const SurroundSetup* setup = GetSurroundSetup(v);
        for (int i = 0; i < 6; ++i) m->OutputPeak[i] = 0.0f;
        m->OutputPeak[4] = 0.25f;  // the fifth speaker
        pw::SendMessage(w->Handle(), pw::WM_TIMER, kPannerMeterTimer, 0);
        EXPECT_NEAR(w->InputMeter().GetLevel(0), -6.02, 0.01);
        // The input meter's two bars as the skin lays them out: 7 thick, 21 apart, the
        // first 2 in, both inside the meter.
        const CBK_PeakMeterCtrl& in = w->InputMeter();
        EXPECT_EQ(in.ChannelCount(), 2);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(in.GetChannelStart(c), 2 + c * (7 + 21)) << c;
            EXPECT_EQ(in.GetChannelThickness(c), 7) << c;
        }
        pw::RECT inRect{};
        pw::GetClientRect(in.Handle(), &inRect);
        EXPECT_LE(in.GetChannelStart(1) + in.GetChannelThickness(1), inRect.right);
        EXPECT_NEAR(w->InputMeter().GetLevel(1), -60.0, 0.01);
        EXPECT_EQ(w->OutputMeter().ChannelCount(), 6);
        EXPECT_NEAR(w->OutputMeter().GetLevel(setup->SpeakerOrder[4]), -12.04, 0.01);
        EXPECT_FLOAT_EQ(m->InputPeak[0], 0.0f);
        EXPECT_FLOAT_EQ(m->OutputPeak[4], 0.0f);
    }
    // The skin's ball pictures are drawn; a folder without them names the first missing.
    EXPECT_TRUE(w->Balls().loaded);
    EXPECT_EQ(w->Balls().width[0], 17);
    PannerBalls none;
    std::string failed;
    EXPECT_FALSE(LoadPannerBalls(dir.Path(), &none, &failed));
    EXPECT_EQ(failed, dir.File("SurroundPannerRedBall.bmp"));
    // The edits in their formats: the position in whole display units (+ to the left
    // and the front), the width in whole percent, the panning law's level in tenths.
    {
        struct TextCase {
            int id;
            std::string expect;
        } texts[] = {{kPannerEditX, "0"},
                     {kPannerEditY, std::to_string(static_cast<int>(std::lround((222 - 333) / 666.0 * -200)))},
                     {kPannerDivergencyEdit, "64"},
                     {kPannerLfeEdit, "mute"}};
        for (const TextCase& c : texts) EXPECT_EQ(pw::GetDlgItemString(w->Handle(), c.id), c.expect) << c.id;
        w->Pan()->PannerMode = 1;
        w->Pan()->LfeOn = 1, w->Pan()->LfeVolume = 0.25f;
        pw::SendMessage(w->Handle(), kPannerRefreshMessage, 0, 0);
        EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerDivergencyEdit), "3.0");
        EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerLfeEdit), "-12");
        w->Pan()->PannerMode = 0;
        w->Pan()->LfeOn = 0;
        pw::SendMessage(w->Handle(), kPannerRefreshMessage, 0, 0);
    }
    // The display options: names, levels and delays shown.
    for (int id : {kPannerShowNames, kPannerShowVolume, kPannerShowDelay})
        if (pw::IsDlgButtonChecked(w->Handle(), id) != pw::BST_CHECKED) ClickButton(w, id);
    EXPECT_EQ(w->Pan()->ShowNames, 1);
    EXPECT_EQ(w->Pan()->ShowFlags & 3, 3);
    qortest::Screenshot(h, w->Handle(), "surround_panner", qortest::ShotCheck::Drawn);
    // Help shows the panner's own page and leaves the window open.
    {
        std::string shown;
        h.AnswerModalWith([&](pw::HWND dlg) {
            shown = h.Modals().back().text;
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        ClickButton(w, kPannerHelp);
        EXPECT_EQ(shown.rfind("Surround Panning Module\n", 0), 0u) << shown;
        EXPECT_TRUE(pw::IsWindow(w->Handle()));
    }
    // An edge dragged: never below 1.05 x 1.13 of the first size, the aspect of that
    // minimum kept; the controls below and right of the field follow the size change.
    {
        const int32_t minW = static_cast<int32_t>(1.05 * w->BaseWindowWidth()),
                      minH = static_cast<int32_t>(1.13 * w->BaseWindowHeight());
        auto dragEdge = [&](pw::POINT from, pw::POINT to) {
            h.MouseDown(from);
            h.MouseMove(pw::POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
            h.MouseUp(to);
            h.Pump();
        };
        pw::RECT before{}, ok0{}, ok1{}, setup0{}, setup1{}, after{}, mode0{}, channel0{};
        pw::GetWindowRect(w->Handle(), &before);
        pw::GetWindowRect(w->Item(1), &ok0);
        pw::GetWindowRect(w->Item(kPannerModeCombo), &mode0);
        pw::GetWindowRect(w->Item(kPannerChannelCombo), &channel0);
        pw::GetWindowRect(w->Item(kPannerSpeakerSetup), &setup0);
        const int32_t midY = (before.top + before.bottom) / 2;
        dragEdge(pw::POINT{before.right - 2, midY}, pw::POINT{before.right - 400, midY});
        pw::GetWindowRect(w->Handle(), &after);
        EXPECT_EQ(after.right - after.left, minW);
        EXPECT_EQ(after.bottom - after.top, static_cast<int32_t>(static_cast<int64_t>(minW) * minH / minW));
        EXPECT_EQ(after.left, before.left);
        // The bottom edge sizes the width with the height.
        const int32_t midX = (after.left + after.right) / 2;
        dragEdge(pw::POINT{midX, after.bottom - 2}, pw::POINT{midX, after.bottom + 58});
        pw::RECT grown{};
        pw::GetWindowRect(w->Handle(), &grown);
        EXPECT_EQ(grown.bottom - grown.top, after.bottom - after.top + 60);
        EXPECT_EQ(grown.right - grown.left, static_cast<int32_t>(static_cast<int64_t>(grown.bottom - grown.top) * minW / minH));
        // OK and "Setup..." at the lower right follow both edges.
        pw::GetWindowRect(w->Item(1), &ok1);
        EXPECT_EQ(ok1.right - grown.right, ok0.right - before.right);
        EXPECT_EQ(ok1.bottom - grown.bottom, ok0.bottom - before.bottom);
        pw::GetWindowRect(w->Item(kPannerSpeakerSetup), &setup1);
        EXPECT_EQ(setup1.right - grown.right, setup0.right - before.right);
        EXPECT_EQ(setup1.bottom - grown.bottom, setup0.bottom - before.bottom);
        // The mode list follows only downwards, the channel list only to the right.
        const int32_t dx = (grown.right - grown.left) - (before.right - before.left);
        const int32_t dy = (grown.bottom - grown.top) - (before.bottom - before.top);
        ASSERT_GT(dx, 0);
        pw::RECT mode1{}, channel1{};
        pw::GetWindowRect(w->Item(kPannerModeCombo), &mode1);
        pw::GetWindowRect(w->Item(kPannerChannelCombo), &channel1);
        EXPECT_EQ(mode1.left - grown.left, mode0.left - before.left);
        EXPECT_EQ(mode1.top - grown.top, mode0.top - before.top + dy);
        EXPECT_EQ(channel1.left - grown.left, channel0.left - before.left + dx);
        EXPECT_EQ(channel1.top - grown.top, channel0.top - before.top);
        // The field fills the area between the meters, below the input title and 25
        // above the display boxes, less the scales: the largest step of 1.1 that fits.
        auto client = [&](int id) {
            pw::RECT r{};
            pw::GetWindowRect(w->Item(id), &r);
            pw::POINT a{r.left, r.top}, b{r.right, r.bottom};
            pw::ScreenToClient(w->Handle(), &a);
            pw::ScreenToClient(w->Handle(), &b);
            return pw::RECT{a.x, a.y, b.x, b.y};
        };
        const int32_t L = client(kPannerInputMeter).right + 5 + 25, T = client(4413).top + 12;
        const int32_t R = client(kPannerOutputMeter).left - 5, B = client(kPannerShowNames).top - 25;
        const PannerField& g = w->Field();
        int step = 1;
        for (int z = 2; z < 40; ++z) {
            const int right = static_cast<int>(std::pow(1.1, z) * g.baseRight);
            if (right > R || static_cast<int>((right - L) * 2.0 / 3.0 + T) > B) break;
            step = z;
        }
        ASSERT_GE(step, 2);  // the grown window holds more than the base field
        EXPECT_EQ(w->Pan()->Zoom, step);
        EXPECT_EQ(g.left, L);
        EXPECT_EQ(g.top, T);
        EXPECT_EQ(g.right, static_cast<int16_t>((step == 1 ? 1.0 : std::pow(1.1, step)) * g.baseRight));
        EXPECT_EQ(g.bottom, static_cast<int16_t>((g.right - L) * 2.0 / 3.0 + T));
        // The skin gave no values of its own: the window runs on the defaults.
        EXPECT_EQ(w->Skin().inputRange, -60);
        EXPECT_EQ(w->Skin().colours.dottedGrid, pg::RGB(44, 59, 92));
        // The scales are controls of their own: the top one from 20 left of the field
        // to 20 right of it, 12 high, its values 100 .. 0% .. -100 over the field's
        // width; the side one 25 wide from the field's top to 20 below it, from 75
        // down to -100 over the field's height.
        const CPansurBKLabel &lx = w->LegendX(), &ly = w->LegendY();
        ASSERT_EQ(lx.Handle(), w->Item(kPannerLegendX));
        ASSERT_EQ(ly.Handle(), w->Item(kPannerLegendY));
        EXPECT_EQ(lx.Kind(), 0);
        EXPECT_EQ(ly.Kind(), 1);
        EXPECT_EQ(client(kPannerLegendX).left, g.left - 20);
        EXPECT_EQ(client(kPannerLegendX).bottom, g.top);
        EXPECT_EQ(client(kPannerLegendY).right, g.left);
        EXPECT_EQ(client(kPannerLegendY).bottom, g.bottom + 20);
        const int32_t W = g.Width(), H = g.Height();
        const std::vector<CPansurBKLabel::Mark> xm = lx.Marks(), ym = ly.Marks();
        ASSERT_EQ(xm.size(), 9u);
        ASSERT_EQ(ym.size(), 8u);
        for (int i = -4; i <= 4; ++i) {
            const std::string text = std::to_string(i * -25) + (i == 0 ? "%" : "");
            EXPECT_EQ(xm[i + 4].text, text);
            EXPECT_EQ(xm[i + 4].x, static_cast<int32_t>(i / 4.0 * (W / 2.0) + (W + 40) / 2.0)) << i;
            if (i == -4) continue;
            EXPECT_EQ(ym[i + 3].text, text);
            EXPECT_EQ(ym[i + 3].y, static_cast<int32_t>(i / 4.0 * (H / 2.0) + H / 2.0)) << i;
            EXPECT_EQ(ym[i + 3].x, 25 - 3);
        }
    }
    // The template's controls are the skin's, each under its skin name.
    {
        const auto named = [](const CIBK_ControlIdentification* c) {
            char name[256] = "";
            if (c) c->GetName(name);
            return std::string(name);
        };
        const std::pair<int, const char*> buttons[] = {
            {1, "IDOK"}, {2, "IDCANCEL"}, {546, "IDC_PANSUR_PLAY"}, {190, "IDC_LOAD_SETUP"}, {194, "IDC_DEL_SETUP"},
            {545, "IDC_PANSUR_OPENPANSETTINGS"}, {103, "IDC_AUX_INFO"}, {555, "IDC_PANSUR_DRAWMOVEMODE"},
            {4393, "IDC_PANSURSPEAKER_MUTE"}, {550, "IDC_PANSUR_AUTOFLAG"}, {567, "IDC_PANSUR_TRACKSURACTIVEFLAG"},
            {4385, "IDC_PANSURSPEAKER_SHOWPANDELAY"}, {551, "IDC_PANSUR_AUTORECORD"}};
        for (const auto& [id, name] : buttons) EXPECT_EQ(named(w->SkinnedButton(id)), name) << id;
        const std::pair<int, const char*> statics[] = {
            {4270, "IDC_BKS_PRESET"}, {4397, "IDC_BKS_X"}, {4386, "IDC_BKS_LFE"}, {4407, "IDC_BKS_NR"},
            {4401, "IDC_BKS_CENTERPERC"}, {4414, "IDC_BKS_OUTPUT"}, {4416, "IDC_BKS_INPUTPEAKS"}};
        for (const auto& [id, name] : statics) EXPECT_EQ(named(w->SkinnedLabel(id)), name) << id;
        EXPECT_EQ(named(&w->OutputLabelControl()), "IDC_BKS_OUTPUTPEAKS");
        EXPECT_EQ(named(&w->LegendX()), "IDC_LEGEND_X");
        const struct {
            int id;
            float minimum, maximum;
            const char* format;
        } edits[] = {{527, -90, 10, "%.1f"}, {4391, 0, 44100, "%.0f"}, {102, -100, 100, "%.0f"},
                     {4406, 0, 100, "%.1f"}, {532, -90, 10, "%.0f"}};
        for (const auto& e : edits) {
            const CBK_Edit* c = w->SkinnedEdit(e.id);
            ASSERT_NE(c, nullptr) << e.id;
            EXPECT_FLOAT_EQ(c->GetMinimum(), e.minimum) << e.id;
            EXPECT_FLOAT_EQ(c->GetMaximum(), e.maximum) << e.id;
            EXPECT_STREQ(c->GetFormat(), e.format) << e.id;
        }
        // An edit's change reported through the control library's listener is taken:
        // x typed as 50 (display units, + to the left) moves the source left of centre.
        pw::SetDlgItemText(w->Handle(), kPannerEditX, "50");
        CBK_ControlEvent change(w->Item(kPannerEditX), kPannerEditX);
        w->OnEditChange(change);
        EXPECT_EQ(w->Pan()->PosX[0], 250);
        pw::SetDlgItemText(w->Handle(), kPannerEditX, "0");
        w->OnEditChange(change);
        EXPECT_EQ(w->Pan()->PosX[0], 500);
    }
    // The field in the panning-law, angle and matrix modes; the panning law's scales
    // are 0.93 and 0.89 of the field.
    for (int mode : {1, 2, 3}) {
        pw::SendMessage(w->Item(kPannerModeCombo), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(mode), 0);
        pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kPannerModeCombo, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(w->Item(kPannerModeCombo)));
        h.Pump();
        EXPECT_EQ(w->Pan()->PannerMode, mode);
        if (mode == 1) {
            EXPECT_DOUBLE_EQ(w->LegendX().Scale(), 0.93);
            EXPECT_DOUBLE_EQ(w->LegendY().Scale(), 0.89);
        }
        EXPECT_EQ(pw::IsWindowVisible(w->Item(kPannerLegendX)), mode == 1) << mode;
        qortest::Screenshot(h, w->Handle(), "surround_panner_mode" + std::to_string(mode), qortest::ShotCheck::Drawn);
    }
    ClickButton(w, 2);
    EXPECT_EQ(GetTrackSurroundPan(source)->PannerMode, 0);
    EXPECT_EQ(PannerOf(GetTrackSurroundPan(source)), nullptr);
    EXPECT_EQ(GetTrackSurroundPan(source)->WindowOpen, 0);
}

TEST(SurroundPannerField, DragConstraintsKeepRowColumnCircleOrLine) {
    struct Case {
        int constraint;
        double x, y, expectX, expectY;
    } cases[] = {{kDragFree, 700, 100, 700, 100},       {kDragKeepX, 700, 100, 300, 100},
                 {kDragKeepY, 700, 100, 700, 433},      {kDragKeepDistance, 900, 333, 723.607, 333},
                 {kDragKeepDirection, 100, 533, 100, 533}, {kDragKeepDirection, 700, 233, 700, 233},
                 {kDragKeepDirection, 900, 333, 857.771, 154.114}};
    // From (300, 433): 223.6 from the centre (500, 333), towards the rear left; a
    // requested place ahead of the centre on that line crosses to the other side.
    for (const Case& c : cases) {
        double x = c.x, y = c.y, cache = kDragNotTaken;
        ConstrainSourceMove(c.constraint, 300, 433, &x, &y, &cache);
        EXPECT_NEAR(x, c.expectX, 0.01) << c.constraint << " " << c.x;
        EXPECT_NEAR(y, c.expectY, 0.01) << c.constraint << " " << c.y;
    }
}

TEST_F(SurroundPannerTest, HoldingXKeepsTheRowAndYTheColumnWhileDragging) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    struct Case {
        UINT key;
        double toX, toY;
        bool keepsY;
    } cases[] = {{'X', 700, 450, true}, {'Y', 300, 100, false}};
    for (const Case& c : cases) {
        const int32_t x0 = sp->PosX[0], y0 = sp->PosY[0];
        h.KeyDown(c.key);
        DragSource(w, c.toX, c.toY);
        h.KeyUp(c.key);
        h.Pump();
        if (c.keepsY) {
            EXPECT_EQ(sp->PosY[0], y0) << static_cast<char>(c.key);
            EXPECT_NEAR(sp->PosX[0], c.toX, 3) << static_cast<char>(c.key);
        } else {
            EXPECT_EQ(sp->PosX[0], x0) << static_cast<char>(c.key);
            EXPECT_NEAR(sp->PosY[0], c.toY, 3) << static_cast<char>(c.key);
        }
    }
    ClickButton(w, 1);
}

TEST_F(SurroundPannerTest, CancelRestoresThePositionTheWindowOpenedWith) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    // Each release of a drag is one change of the project, the first shown in its caption.
    const int32_t changes = v->pi_ChangeCount;
    DragSource(w, 300, 480);
    EXPECT_NEAR(sp->PosX[0], 300, 3);
    EXPECT_NEAR(sp->PosY[0], 480, 3);
    EXPECT_EQ(v->pi_ChangeCount, changes + 1);
    EXPECT_NE(v->pi_Changed, 0);
    DragSource(w, 320, 470);
    EXPECT_EQ(v->pi_ChangeCount, changes + 2);
    DragSource(w, 300, 480);
    ClickButton(w, 2);
    EXPECT_EQ(sp->PosX[0], 500);
    EXPECT_EQ(sp->PosY[0], 222);
    EXPECT_EQ(sp->WindowOpen, 0);
}

TEST_F(SurroundPannerTest, ADraggedSourceIsHeardAtItsNewPlaceOnEverySpeaker) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    const float frontGain = sp->GainDb[0][0];
    DragSource(w, 640, 430);
    // The drag took the pixel the mouse ended on, within a field unit's rounding.
    const PannerField& f = w->Field();
    EXPECT_EQ(sp->PosX[0], f.PixelToFieldX(f.FieldToPixelX(640)));
    EXPECT_EQ(sp->PosY[0], f.PixelToFieldY(f.FieldToPixelY(430)));
    EXPECT_NEAR(sp->PosX[0], 640, 3);
    EXPECT_NE(sp->GainDb[0][0], frontGain);
    ClickButton(w, 1);
    EXPECT_EQ(PannerOf(sp), nullptr);
    const double x = sp->PosX[0], y = sp->PosY[0];

    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "moved.VIP", 1, 0), nullptr);
    const qortest::WavData played = Play("moved.VIP");
    const qortest::WavData src = qortest::ReadWav(dir.File("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    double gains[8] = {};
    for (int s = 0; s < 5; ++s) gains[kCardChannel[s]] = FieldGain(x, y, s) / 2.0;
    // The rear right speaker is the loudest at the new place; the front ones are faint.
    EXPECT_GT(gains[5], gains[0]);
    EXPECT_GT(gains[5], 0.2);
    for (int ch = 0; ch < 8; ++ch) {
        double worst = 0;
        int64_t at = -1;
        for (int64_t i = qortest::kStartFadeFrames; i < played.frames; ++i) {
            const double ref = i < src.frames ? gains[ch] * (src.At(i, 0) + src.At(i, 1)) : 0.0;
            const double e = std::fabs(played.At(i, ch) - ref);
            if (e > worst) worst = e, at = i;
        }
        EXPECT_LT(worst, qortest::kMixTolerance) << "card channel " << ch << " (gain " << gains[ch] << ") at frame "
                                                 << at << ": " << played.At(at, ch) << " of "
                                                 << gains[ch] * (src.At(at, 0) + src.At(at, 1));
    }
}

TEST_F(SurroundPannerTest, AnObjectsPannerIsTitledForTheEditorAndGoesWithItsProject) {
    ASSERT_NO_FATAL_FAILURE(Open());
    PlayListEntry* o = HeadOf<PlayListEntry>(&source->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(GetObjectSlotHooks().openSurroundPanner, nullptr);
    GetObjectSlotHooks().openSurroundPanner(v, o);
    h.Pump();
    SurroundPanInfo* sp = GetObjectSurroundPan(o, 0);
    CPANSUR* w = PannerOf(sp);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetSurroundSetup(v)->PannerTrack, -1);
    const std::string title = pw::GetWindowString(w->Handle());
    EXPECT_EQ(title.substr(title.size() - std::string(" - Object Editor     pan.VIP").size()),
              " - Object Editor     pan.VIP");
    const int32_t x0 = sp->PosX[0], y0 = sp->PosY[0];
    DragSource(w, 800, 100);
    EXPECT_NEAR(sp->PosX[0], 800, 3);
    ClickButton(w, 2);
    EXPECT_EQ(sp->PosX[0], x0);
    EXPECT_EQ(sp->PosY[0], y0);
    // Open again, then the project goes: its panner is cancelled and closed with it.
    GetObjectSlotHooks().openSurroundPanner(v, o);
    h.Pump();
    ASSERT_NE(PannerOf(sp), nullptr);
    const pw::HWND hwnd = PannerOf(sp)->Handle();
    DeleteProjekt(v);
    v = nullptr;
    h.Pump();
    EXPECT_FALSE(pw::IsWindow(hwnd));
}

}  // namespace surround_panner_test

namespace surround_panner_test {

// The panner's controls typed and chosen with the mouse and keys: delays in ms as
// samples, the LFE level that first only switches the LFE on, the centre level
// reaching every linked track (their positions staying), matrix mode starting from
// the current gains, and pan group 3 handing the settings to its members.
TEST_F(SurroundPannerTest, ControlsStoreDelaysLfeCentreMatrixAndGroups) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    auto type = [&](int id, const std::string& text) {
        ClickButton(w, id);
        pw::SendMessage(w->Item(id), pw::EM_SETSEL, 0, -1);
        h.Text(text);
        ClickButton(w, kPannerEditY);  // the focus leaves
        h.Pump();
    };
    auto choose = [&](int id, int item) {
        pw::SendMessage(w->Item(id), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
        pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(w->Item(id)));
        h.Pump();
    };
    const SurroundSetup* setup = GetSurroundSetup(v);
    const int32_t first = setup->SpeakerOrder[0];
    struct DelayCase {
        const char* typed;
        float samples;
    } delays[] = {{"1", 44.0f}, {"0.5", 22.0f}, {"-3", 0.0f}, {"5000", 44100.0f}};
    for (const DelayCase& c : delays) {
        type(kPannerDelayLeft, c.typed);
        EXPECT_EQ(sp->Delay[first][0], c.samples) << c.typed;
    }
    type(kPannerDelayRight, "0.5");
    EXPECT_EQ(sp->Delay[first][1], 22.0f);

    // LFE: off, 20 only switches it on and shows the level it plays at; on, 20 stores
    // 10 dB. The LFE chosen in the channel list: its volume and mute box follow.
    sp->LfeOn = 0;
    sp->LfeVolume = 0.5f;
    int lfeItem = -1;
    for (int i = 0; i < GetSpeakerCount(setup); ++i)
        if (setup->SpeakerOrder[i] == FindLfeSpeaker(setup)) lfeItem = i;
    ASSERT_GE(lfeItem, 0);
    choose(kPannerChannelCombo, lfeItem);
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kPannerChannelMute), pw::BST_CHECKED);
    type(kPannerLfeEdit, "20");
    EXPECT_EQ(sp->LfeOn, 1);
    EXPECT_FLOAT_EQ(sp->LfeVolume, 0.5f);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerLfeEdit), "-6");
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kPannerChannelMute), pw::BST_UNCHECKED);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerChannelVolume), "-6.0");
    type(kPannerLfeEdit, "20");
    EXPECT_NEAR(sp->LfeVolume, std::pow(10.0, 0.5), 1e-5);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerChannelVolume), "10.0");
    choose(kPannerChannelCombo, 0);

    // Linked tracks: the centre level reaches every track, the positions stay.
    GetSurroundSetup(v)->LinkAllTracks = 1;
    SampleInfo* other = HeadOf<SampleInfo>(&v->pi_TrackList);
    SurroundPanInfo* op = GetTrackSurroundPan(other);
    op->PosX[0] = 123;
    type(kPannerCenterEdit, "50");
    EXPECT_FLOAT_EQ(sp->CenterLevel, 0.5f);
    EXPECT_FLOAT_EQ(op->CenterLevel, 0.5f);
    EXPECT_EQ(op->PosX[0], 123);
    GetSurroundSetup(v)->LinkAllTracks = 0;

    // Matrix mode begins with the gains the sound-field law gives now.
    float before[64] = {};
    ComputeSurroundGains(v, sp, 0, 0, before);
    choose(kPannerModeCombo, 3);
    EXPECT_EQ(sp->PannerMode, 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(sp->MatrixVol[i][0], before[2 * i]) << i;
        EXPECT_FLOAT_EQ(sp->MatrixVol[i][1], before[2 * i + 1]) << i;
    }
    // It shows the speaker matrix over the field: per speaker an "L" and an "R" knob
    // under the speaker's short name, set from the matrix gains.
    ASSERT_NE(w->MatrixKey(), 0);
    pw::HWND matrix = GetMatrixWindowHandle(w->MatrixKey());
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(pw::GetParent(matrix), w->Handle());
    SctrlControl* root = GetMatrixWindowRoot(w->MatrixKey());
    const int32_t ch0 = GetSpeakerChannel(setup, 0);
    SctrlControl* knob = SctrlFindControl(root, kMatrixKnob, ch0, 0);
    ASSERT_NE(knob, nullptr);
    EXPECT_NEAR(knob->value, sp->MatrixVol[0][0] / 2, 1e-6);
    EXPECT_STREQ(SctrlFindControl(root, kMatrixSideLabel, ch0, 0)->text, "L");
    EXPECT_STREQ(SctrlFindControl(root, kMatrixSideLabel, ch0, 1)->text, "R");
    char shortName[8] = "";
    AbbreviateName(setup->SpeakerName[0], shortName, 6);
    EXPECT_STREQ(SctrlFindControl(root, kMatrixNameLabel, ch0, 0)->text, shortName);
    // A double click puts a knob at its middle: 0 dB for this mono source's pair of
    // knobs (they move together), stored doubled.
    sp->MatrixVol[0][0] = sp->MatrixVol[0][1] = 0.1f;
    RefreshMatrixWindow(w->MatrixKey());
    pw::POINT at{knob->left + knob->geom[0], knob->top + knob->geom[1]};
    pw::ClientToScreen(matrix, &at);
    h.DoubleClick(at);
    h.Pump();
    EXPECT_FLOAT_EQ(sp->MatrixVol[0][0], 1.0f);
    EXPECT_FLOAT_EQ(sp->MatrixVol[0][1], 1.0f);
    EXPECT_STREQ(knob->valueText, "6.0");
    // A stereo source's knob at 0.5 reads "0.0"; no level reads "off".
    char text[52];
    FormatSpeakerKnob(0.5, false, text, sizeof text);
    EXPECT_STREQ(text, "0.0");
    FormatSpeakerKnob(0.25, true, text, sizeof text);
    EXPECT_STREQ(text, "0.0");
    FormatSpeakerKnob(0.0, false, text, sizeof text);
    EXPECT_STREQ(text, "off");
    // Sixteen speakers show twelve.
    SurroundSetup* wide = GetSurroundSetup(v);
    const SurroundSetup kept = *wide;
    wide->SpeakerCount = 16;
    for (int i = 6; i < 16; ++i) wide->SpeakerOrder[i] = i, std::snprintf(wide->SpeakerName[i], 8, "Sp %d", i);
    choose(kPannerModeCombo, 0);
    choose(kPannerModeCombo, 3);
    root = GetMatrixWindowRoot(w->MatrixKey());
    int shown = 0;
    for (int32_t ch = 0; ch < 16; ++ch)
        for (int32_t side = 0; side < 2; ++side)
            if (SctrlControl* k = SctrlFindControl(root, kMatrixKnob, ch, side); k && (k->state & ST_SHOWN)) ++shown;
    EXPECT_EQ(shown, 24);
    *wide = kept;
    choose(kPannerModeCombo, 0);
    EXPECT_EQ(w->MatrixKey(), 0);
    EXPECT_FALSE(pw::IsWindow(matrix));

    // Pan group 3 hands the settings to the tracks already in it; "No" copies nothing.
    SampleInfo* member = NextOf(other);
    SurroundPanInfo* mp = GetTrackSurroundPan(member);
    mp->PanGroup = 3;
    mp->FadeLenght = 7;
    mp->PosX[0] = 321;
    sp->FadeLenght = 55;
    choose(kPannerGroupCombo, 0);
    EXPECT_EQ(mp->FadeLenght, 7);
    choose(kPannerGroupCombo, 3);
    EXPECT_EQ(sp->PanGroup, 3);
    EXPECT_EQ(mp->FadeLenght, 55);
    EXPECT_EQ(mp->PosX[0], 321);
    ClickButton(w, 1);
}

}  // namespace surround_panner_test

namespace surround_panner_test {

// Source modes chosen in the window: "Parallel" from mono puts the second point 200
// units right; both move together, with Ctrl the pair's distance changes; back to
// "Mono" with the second point selected the first takes its place. Positions typed
// in -100..100; a speaker dragged in the sound-field mode moves in the project.
TEST_F(SurroundPannerTest, SourceModesTypedPositionsAndDraggedSpeakers) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    auto choose = [&](int id, int item) {
        pw::SendMessage(w->Item(id), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
        pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(w->Item(id)));
        h.Pump();
    };
    auto type = [&](int id, const std::string& text) {
        ClickButton(w, id);
        pw::SendMessage(w->Item(id), pw::EM_SETSEL, 0, -1);
        h.Text(text);
        ClickButton(w, kPannerCenterEdit);  // the focus leaves
        h.Pump();
    };
    auto drag = [&](double x0, double y0, double x, double y) {
        h.MouseDown(FieldPoint(w, x0, y0));
        for (int i = 1; i <= 4; ++i) h.MouseMove(FieldPoint(w, x0 + (x - x0) * i / 4, y0 + (y - y0) * i / 4));
        h.MouseUp(FieldPoint(w, x, y));
        h.Pump();
    };
    choose(kPannerSourceModeCombo, 4);
    EXPECT_EQ(sp->SourceMode, 4);
    EXPECT_EQ(sp->PairOffset[0], 200.0f);
    EXPECT_EQ(sp->PairOffset[1], 0.0f);
    EXPECT_EQ(sp->PosX[1], sp->PosX[0] + 200);
    EXPECT_EQ(sp->PosY[1], sp->PosY[0]);
    DragSource(w, 300, 300);
    EXPECT_NEAR(sp->PosX[0], 300, 3);
    // The track's own pan follows the source's x.
    EXPECT_EQ(source->si_MixChannel.mc_Pan, static_cast<int32_t>((sp->PosX[0] * 0.001 - 0.5) * 65536));
    EXPECT_EQ(sp->PosX[1], sp->PosX[0] + 200);
    EXPECT_EQ(sp->PosY[1], sp->PosY[0]);
    // Ctrl: the second point moves alone and the offset follows it.
    const int32_t x0 = sp->PosX[0], y0 = sp->PosY[0];
    h.KeyDown(pw::VK_CONTROL);
    drag(sp->PosX[1], sp->PosY[1], 700, 420);
    h.KeyUp(pw::VK_CONTROL);
    h.Pump();
    EXPECT_EQ(w->SelectedPoint(), 1);
    EXPECT_EQ(sp->PosX[0], x0);
    EXPECT_EQ(sp->PosY[0], y0);
    EXPECT_NEAR(sp->PosX[1], 700, 3);
    EXPECT_NEAR(sp->PosY[1], 420, 3);
    EXPECT_EQ(sp->PairOffset[0], static_cast<float>(sp->PosX[1] - sp->PosX[0]));
    EXPECT_EQ(sp->PairOffset[1], static_cast<float>(sp->PosY[0] - sp->PosY[1]));
    // Mono with the second point selected: the first takes its place.
    const int32_t x1 = sp->PosX[1], y1 = sp->PosY[1];
    choose(kPannerSourceModeCombo, 0);
    EXPECT_EQ(sp->PosX[0], x1);
    EXPECT_EQ(sp->PosY[0], y1);
    EXPECT_EQ(w->SelectedPoint(), 0);

    // Typed positions: +100 is left and front, -100 right and rear; beyond is limited.
    struct Typed {
        int id;
        const char* text;
        int32_t x, y;
    } typed[] = {{kPannerEditX, "-100", 1000, -1}, {kPannerEditY, "100", -1, 0}, {kPannerEditX, "250", 0, -1},
                 {kPannerEditX, "50", 250, -1},    {kPannerEditY, "-100", -1, 666}};
    for (const Typed& c : typed) {
        type(c.id, c.text);
        if (c.x >= 0) EXPECT_EQ(sp->PosX[0], c.x) << c.text;
        if (c.y >= 0) EXPECT_EQ(sp->PosY[0], c.y) << c.text;
    }

    // Speakers are dragged when the setup allows it; the layout is the project's,
    // so Cancel leaves it while the source returns.
    SurroundSetup* setup = GetSurroundSetup(v);
    setup->SetupFlags |= 4;
    drag(setup->SpeakerX[0], setup->SpeakerY[0], 150, 120);
    EXPECT_NEAR(setup->SpeakerX[0], 150, 3);
    EXPECT_NEAR(setup->SpeakerY[0], 120, 3);
    ClickButton(w, 2);
    EXPECT_NEAR(setup->SpeakerX[0], 150, 3);
    EXPECT_EQ(sp->PosX[0], 500);
    EXPECT_EQ(sp->PosY[0], 222);
    EXPECT_EQ(sp->SourceMode, 0);
}

}  // namespace surround_panner_test

namespace surround_panner_test {

TEST(SurroundPannerField, AutomationCurveValuesAndTheBoundedPath) {
    EXPECT_EQ(SurroundXToCurve(0), 32768);
    EXPECT_EQ(SurroundXToCurve(1000), -32768);
    EXPECT_EQ(static_cast<int>(SurroundCurveToX(32767)), 0);  // read back limited to 32767
    EXPECT_EQ(SurroundCurveToX(-32768), 1000.0);
    EXPECT_EQ(SurroundYToCurve(666), -32768);
    EXPECT_EQ(SurroundYToCurve(0), 32768);
    EXPECT_EQ(SurroundCurveToY(-32768), 666.0);
    // A recording stores nothing before it starts and nothing past its limit.
    SurroundPath path;
    EXPECT_FALSE(path.Record(1, 2));
    path.Start();
    for (int32_t i = 0; i < kSurroundPathLimit; ++i) ASSERT_TRUE(path.Record(i % 500, i % 300));
    EXPECT_FALSE(path.Record(7, 7));
    EXPECT_EQ(path.count, kSurroundPathLimit);
    EXPECT_EQ(path.x.size(), static_cast<size_t>(kSurroundPathLimit));
    path.Free();
    EXPECT_FALSE(path.Recording());
    EXPECT_EQ(path.count, 0);
    // The showing interval while playing: 1000 more per reading above 85 % load (at
    // most 16000), 1000 less otherwise (at least 2000).
    struct IntervalCase {
        int32_t interval;
        float load;
        int32_t next;
    } intervals[] = {{2000, 0.9f, 3000}, {15500, 0.9f, 16000}, {16000, 0.86f, 16000}, {16000, 0.85f, 15000},
                     {2500, 0.1f, 2000}, {2000, 0.0f, 2000}};
    for (const IntervalCase& c : intervals)
        EXPECT_EQ(NextAutomationShowInterval(c.interval, c.load), c.next) << c.interval << " " << c.load;
    // Heavy load, a reading every 512 samples: once the interval is at its top the
    // source is shown at most every 16000 samples; a jump back is shown at once.
    int32_t interval = 2000, last = -1, previousShow = -1, widestGapAfterTop = 1 << 30;
    for (int32_t p = 0; p < 200000; p += 512) {
        interval = NextAutomationShowInterval(interval, 0.95f);
        if (!AutomationShowDue(p, last, interval)) continue;
        if (interval == 16000 && previousShow >= 0) widestGapAfterTop = std::min(widestGapAfterTop, p - previousShow);
        previousShow = last = p;
    }
    EXPECT_GT(widestGapAfterTop, 16000);
    EXPECT_LT(widestGapAfterTop, 1 << 30);
    EXPECT_TRUE(AutomationShowDue(1000, 50000, 16000));
    EXPECT_FALSE(AutomationShowDue(66000, 50000, 16000));
}

// "On" and "Draw": a path of five positions drawn over a range of 44100 samples is
// written to slots 1 and 19 at 0, 8820, ..., 35280 with the last values again at
// 44099; the shown source follows the curves; clearing "On" restores the position
// the source had before.
TEST_F(SurroundPannerTest, OnAndDrawWriteADrawnPathOverTheRangeAndOffRestores) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    const int32_t x0 = sp->PosX[0], y0 = sp->PosY[0];
    // "Draw" without a marked range says so and stays off.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    ClickButton(w, kPannerAutomationOn);
    EXPECT_TRUE(source->si_TrackFlags & kTrackSurroundAutomation);
    std::vector<std::string> messages;
    auto saved = GetAppHooks().showMessageBox;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    ClickButton(w, kPannerAutomationDraw);
    GetAppHooks().showMessageBox = saved;
    EXPECT_FALSE(w->DrawMode());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "No range marked!");
    v->pi_RangeInfo.ri_Right = 44100;
    CreateUndoProjekt(v, 0, 0, 0);  // the state before the drawing
    const int32_t undoBefore = v->pi_UndoCount;
    ClickButton(w, kPannerAutomationDraw);
    EXPECT_TRUE(w->DrawMode());
    // A press away from the source and four moves: five positions.
    const double xs[5] = {100, 300, 500, 700, 900}, ys[5] = {100, 200, 300, 400, 500};
    h.MouseDown(FieldPoint(w, xs[0], ys[0]));
    for (int i = 1; i < 5; ++i) h.MouseMove(FieldPoint(w, xs[i], ys[i]));
    h.MouseUp(FieldPoint(w, xs[4], ys[4]));
    h.Pump();
    const int32_t at[6] = {0, 8820, 17640, 26460, 35280, 44099};
    for (int slot : {kSurroundXSlot, kSurroundYSlot}) {
        std::vector<int32_t> positions;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&source->si_Curves[slot].tc_Points); p; p = NextOf(p))
            if (p->rle_Position >= 0 && p->rle_Position < 44100) positions.push_back(p->rle_Position);
        EXPECT_EQ(positions, std::vector<int32_t>(at, at + 6)) << slot;
    }
    for (int i = 0; i < 5; ++i) {
        double x = 0, y = 0;
        ReadSurroundAutomation(v, source, at[i], &x, &y);
        EXPECT_NEAR(x, xs[i], 4) << i;
        EXPECT_NEAR(y, ys[i], 4) << i;
    }
    double lastX = 0, lastY = 0;
    ReadSurroundAutomation(v, source, 44099, &lastX, &lastY);
    EXPECT_NEAR(lastX, xs[4], 4);
    EXPECT_NEAR(lastY, ys[4], 4);
    // Writing ended as one undo step "Fader Automation".
    EXPECT_EQ(v->pi_UndoCount, undoBefore + 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).rfind("Fader Automation\t", 0), 0u);
    // Writing ended: the static position is back, the shown one follows the curves.
    EXPECT_EQ(sp->PanFlags & 1, 0);
    EXPECT_FALSE(w->DrawnPath().Recording());
    EXPECT_EQ(sp->PosX[0], x0);
    EXPECT_NEAR(sp->AutoPosX[0], xs[0], 4);
    // A position set in the project moves the shown source to the automation's point
    // there (a surround project: every track's open panner follows).
    GetSurroundSetup(v)->SurroundOn = 1;
    SetCursorPosition(v, at[3], 0, -1);
    EXPECT_NEAR(sp->AutoPosX[0], xs[3], 4);
    EXPECT_NEAR(sp->AutoPosY[0], ys[3], 4);
    // Stopped, the track's gains are those of a static source at that point.
    {
        SurroundPanInfo still = *sp;
        still.PanFlags = 0;
        still.PosX[0] = sp->AutoPosX[0];
        still.PosY[0] = sp->AutoPosY[0];
        float g[64] = {};
        ComputeSurroundGains(v, &still, 0, 0, g);
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(sp->GainDb[i][k], still.GainDb[i][k]) << i << k;
    }
    GetSurroundSetup(v)->SurroundOn = 0;
    // A played buffer: the open panner remembers the position and takes the automated
    // source position there; the meter tick repaints it.
    ASSERT_TRUE(static_cast<bool>(GetPlayServiceHooks().followMixerAutomation));
    GetPlayServiceHooks().followMixerAutomation(v, at[1]);
    EXPECT_EQ(w->playedPosition.load(), at[1]);
    EXPECT_NEAR(sp->AutoPosX[0], xs[1], 4);
    EXPECT_NEAR(sp->AutoPosY[0], ys[1], 4);
    EXPECT_TRUE(w->playedMoved.load());
    ShowPlayedPanners(v);
    EXPECT_FALSE(w->playedMoved.load());
    // "On" cleared: the earlier position, automation off.
    ClickButton(w, kPannerAutomationOn);
    EXPECT_FALSE(source->si_TrackFlags & kTrackSurroundAutomation);
    EXPECT_FALSE(w->DrawMode());
    EXPECT_EQ(sp->PosX[0], x0);
    EXPECT_EQ(sp->PosY[0], y0);
    ClickButton(w, 1);
    // Edit > Undo takes the drawn path away again.
    Command(32968);
    SampleInfo* back = HeadOf<SampleInfo>(&v->pi_TrackList);
    for (int i = 0; i < 3 && back; ++i) back = NextOf(back);
    ASSERT_NE(back, nullptr);
    for (int slot : {kSurroundXSlot, kSurroundYSlot}) {
        int inside = 0;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&back->si_Curves[slot].tc_Points); p; p = NextOf(p))
            inside += p->rle_Position > 0 && p->rle_Position < 44100;
        EXPECT_EQ(inside, 0) << slot;
    }
}

TEST_F(SurroundPannerTest, MeterLabelsFollowTheSpeakerSetupAndTheTrackCommandSwitchesTwoChannelSurround) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    // 5.1: six bars 8 pixels apart with 7 between them, one row of short names.
    const auto spacing = [](const std::vector<CPANSUR::MeterLabel>& labels) {
        std::vector<int32_t> d;
        for (size_t i = 1; i < labels.size(); ++i) d.push_back(labels[i].x - labels[i - 1].x);
        return d;
    };
    std::vector<CPANSUR::MeterLabel> labels = w->OutputMeterLabels();
    ASSERT_EQ(labels.size(), 6u);
    for (int32_t d : spacing(labels)) EXPECT_EQ(d, 15);
    for (const auto& l : labels) {
        EXPECT_EQ(l.y, labels[0].y);
        EXPECT_LE(l.text.size(), 3u);
        EXPECT_FALSE(l.text.empty());
    }
    EXPECT_EQ(labels[0].text, "L");
    EXPECT_TRUE(pw::IsWindowVisible(w->Item(kPannerCenterEdit)));
    // The label strip is its own control under the meter, as wide as it; each label
    // sits under its bar's middle (the skin's first bar offset 22, bars 8 wide with
    // 7 between) 12 pixels down, and is the speaker's short name of at most 3
    // characters; the font leaves 3 pixels between neighbours.
    {
        const CPansurBKStatic& strip = w->OutputLabelControl();
        ASSERT_EQ(strip.Handle(), w->Item(kPannerOutputLabels));
        EXPECT_TRUE(pw::IsWindowVisible(strip.Handle()));
        pw::RECT sr{}, mr{};
        pw::GetWindowRect(strip.Handle(), &sr);
        pw::GetWindowRect(w->Item(kPannerOutputMeter), &mr);
        EXPECT_EQ(sr.left, mr.left);
        EXPECT_EQ(sr.top, mr.bottom);
        EXPECT_EQ(sr.right, mr.right);
        ASSERT_EQ(strip.Count(), 6);
        SurroundSetup* setup = GetSurroundSetup(v);
        auto& painted = const_cast<CPansurBKStatic&>(strip);
        int32_t lastRight = -1000;
        for (int i = 0; i < 6; ++i) {
            const CPansurBKStatic::Label& l = strip.LabelAt(i);
            EXPECT_EQ(l.x, static_cast<int32_t>(std::floor((i + 0.5) * 8 + 0.5)) + 22 + i * 7) << i;
            EXPECT_EQ(l.y, 12) << i;
            char shortName[8] = "";
            AbbreviateName(setup->SpeakerName[FindSpeakerIndex(setup, i)], shortName, 4);
            EXPECT_STREQ(l.text, shortName) << i;
            int32_t left = 0, right = 0;
            painted.LabelExtent(i, &left, &right);
            EXPECT_GE(left - lastRight, kPannerMeterLabelGap) << l.text;
            EXPECT_LE(right, sr.right - sr.left) << l.text;
            lastRight = right;
        }
        EXPECT_GE(painted.FontHeight(), kPannerMeterLabelMinFont);
        // The strip is hidden and shown with the meters' group.
        w->UpdateControlGroups(3, kPannerGroupMeters);
        EXPECT_FALSE(pw::IsWindowVisible(strip.Handle()));
        w->UpdateControlGroups(2, kPannerGroupMeters);
        EXPECT_TRUE(pw::IsWindowVisible(strip.Handle()));
    }

    // Growing the window by 50 pixels each way: OK and Cancel move right and down,
    // the mode combo only down, the speaker group only right.
    const auto at = [&](int id) {
        pw::RECT r{};
        pw::GetWindowRect(w->Item(id), &r);
        return r;
    };
    const pw::RECT ok0 = at(1), cancel0 = at(2), mode0 = at(kPannerModeCombo), group0 = at(4384), x0 = at(kPannerEditX);
    pw::RECT wr{};
    pw::GetWindowRect(w->Handle(), &wr);
    pw::SendMessage(w->Handle(), pw::WM_ENTERSIZEMOVE, 0, 0);
    pw::SetWindowPos(w->Handle(), nullptr, 0, 0, wr.right - wr.left + 50, wr.bottom - wr.top + 50,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    pw::SendMessage(w->Handle(), pw::WM_EXITSIZEMOVE, 0, 0);
    h.Pump();
    EXPECT_EQ(at(1).left - ok0.left, 50);
    EXPECT_EQ(at(1).top - ok0.top, 50);
    EXPECT_EQ(at(2).left - cancel0.left, 50);
    EXPECT_EQ(at(kPannerModeCombo).left, mode0.left);
    EXPECT_EQ(at(kPannerModeCombo).top - mode0.top, 50);
    EXPECT_EQ(at(4384).left - group0.left, 50);
    EXPECT_EQ(at(4384).top, group0.top);
    EXPECT_EQ(at(kPannerEditX).top - x0.top, 50);

    // A setup without the centre speaker, applied while the panner is open: the open
    // panner takes the new layout (five bars 7 apart with 7 between).
    SurroundSetup four = *GetSurroundSetup(v);
    four.SpeakerCount = 4;
    std::memcpy(four.SpeakerName[4], four.SpeakerName[5], sizeof four.SpeakerName[4]);
    four.SpeakerPlace[4] = four.SpeakerPlace[5];
    four.SpeakerX[4] = four.SpeakerY[4] = 0;
    EXPECT_TRUE(HasCenterSpeaker(GetSurroundSetup(v)));
    EXPECT_FALSE(HasCenterSpeaker(&four));
    ApplySpeakerSetup(v, four);
    labels = w->OutputMeterLabels();
    ASSERT_EQ(labels.size(), 5u);
    for (int32_t d : spacing(labels)) EXPECT_EQ(d, 14);
    ClickButton(w, 1);
    // Reopened, the centre row is hidden.
    w = OpenPanner();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(pw::IsWindowVisible(w->Item(kPannerCenterEdit)));
    ClickButton(w, 1);

    // Track > "2 Channel Surround On" toggles the current track's switch and the
    // project's mark that some track has it.
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetCurrentTrack(v, 0, 0, 0);
    Command(33796);
    EXPECT_TRUE(first->si_TrackFlags & kTrackTwoChannelSurround);
    EXPECT_TRUE(v->pi_Flags2 & kProjectTwoChannelSurround);
    EXPECT_EQ(SetTwoChannelSurround(v, first, -2), 1);
    Command(33796);
    EXPECT_FALSE(first->si_TrackFlags & kTrackTwoChannelSurround);
    EXPECT_FALSE(v->pi_Flags2 & kProjectTwoChannelSurround);
}

}  // namespace surround_panner_test

namespace surround_panner_test {

TEST(SurroundPannerField, StereoPannerValuesAndTexts) {
    EXPECT_EQ(StereoPanText(-32768), "-90");
    EXPECT_EQ(StereoPanText(32767), "+90");
    EXPECT_EQ(StereoPanText(0), "+0.00");
    EXPECT_EQ(StereoPanFromDb(-6), -16345);
    EXPECT_EQ(StereoPanFromDb(45), 32767);
    EXPECT_EQ(StereoPanFromDb(-45), -32768);
    EXPECT_EQ(StereoPanFromKnob(100), 0);
    struct WidthCase {
        const char* typed;
        float width;
        const char* shown;
    } widths[] = {{"mono", -1.0f, "Mono"}, {"STEREO", 0.0f, "Stereo"}, {"250", 1.0f, "Enhan."},
                  {"Enhan.", 1.0f, "Enhan."}, {"150", 0.5f, "150"}, {"x", -1.0f, "Mono"}};
    for (const WidthCase& c : widths) {
        EXPECT_FLOAT_EQ(StereoWidthFromText(c.typed), c.width) << c.typed;
        EXPECT_EQ(StereoWidthText(StereoWidthFromText(c.typed)), c.shown) << c.typed;
    }
    EXPECT_EQ(StereoDampingFromDb(3), 9570);
    EXPECT_EQ(StereoDampingFromDb(-3), 9570);
    EXPECT_EQ(StereoDampingFromDb(-7), 16384);
    EXPECT_EQ(StereoDampingText(16384), "-6.02");
    EXPECT_EQ(StereoDampingText(40000), "-6.02");  // limited to 16384
    SampleInfo t{};
    EXPECT_FALSE(HasStereoPanSettings(&t));
    t.si_MixChannel.mc_Width = 0.00005f;
    EXPECT_FALSE(HasStereoPanSettings(&t));
    t.si_MixChannel.mc_Width = 0.5f;
    EXPECT_TRUE(HasStereoPanSettings(&t));
}

// A track panned in stereo opens the stereo panner, titled with the track; the
// pan, width and damping typed, the switches set the channel flags, Cancel brings
// the values back and OK keeps them.
TEST_F(SurroundPannerTest, AStereoTrackOpensTheStereoPanner) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetCurrentTrack(v, 0, 0, 0);
    Command(kPannerCommand);
    CPANSUR* w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsStereoPanner());
    EXPECT_EQ(pw::GetWindowString(w->Handle()), "Stereo - Track: 1     pan.VIP");
    qortest::Screenshot(h, w->Handle(), "stereo_panner", qortest::ShotCheck::Drawn);
    MixChannel& c = first->si_MixChannel;
    auto type = [&](int id, const std::string& text, int leave) {
        ClickButton(w, id);
        pw::SendMessage(w->Item(id), pw::EM_SETSEL, 0, -1);
        h.Text(text);
        ClickButton(w, leave);
        h.Pump();
    };
    type(kStereoPanEdit, "-6", kStereoWidthEdit);
    EXPECT_EQ(c.mc_Pan, -16345);
    type(kStereoWidthEdit, "mono", kStereoDampingEdit);
    EXPECT_EQ(c.mc_Width, -1.0f);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kStereoWidthEdit), "Mono");
    type(kStereoDampingEdit, "3", kStereoPanEdit);
    EXPECT_EQ(c.mc_PanCentreAttenuation, 9570);
    // The pan knob is the skin's: dragged up, its new value k sets the pan to
    // trunc(k x 0.005 x 65535 - 32768) and the width knob sits at (width + 1) x 100.
    {
        const CBK_Knob& pan = w->StereoKnob(0);
        ASSERT_EQ(pan.Handle(), w->Item(kStereoPanKnob));
        char name[64] = "";
        pan.GetName(name);
        EXPECT_STREQ(name, "IDC_PAN_1");
        EXPECT_EQ(w->StereoKnob(1).GetPos(), 0);  // "Mono"
        const int k0 = pan.GetPos();
        pw::RECT r{};
        pw::GetWindowRect(pan.Handle(), &r);
        const pw::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        h.MouseDown(at);
        for (int i = 1; i <= 4; ++i) h.MouseMove(pw::POINT{at.x, at.y - 5 * i});
        h.MouseUp(pw::POINT{at.x, at.y - 20});
        h.Pump();
        // The knob then shows the pan again, truncated: (p + 32768) x 200 / 65535.
        const int k1 = pan.GetPos();
        EXPECT_NE(k1, k0);
        EXPECT_EQ(k1, static_cast<int>((c.mc_Pan + 32768) * 0.0030518043793392844));
        const auto panOf = [](int k) { return static_cast<int32_t>(k * 0.005 * 65535 - 32768); };
        EXPECT_TRUE(c.mc_Pan == panOf(k1) || c.mc_Pan == panOf(k1 + 1)) << c.mc_Pan;
    }
    ClickButton(w, kStereoInvertLeft);
    ClickButton(w, kStereoCopyRight);
    EXPECT_EQ(c.mc_ChannelMode, 4 | 2);
    ClickButton(w, 2);
    EXPECT_EQ(PannerOf(GetTrackSurroundPan(first)), nullptr);
    EXPECT_EQ(c.mc_Pan, 0);
    EXPECT_EQ(c.mc_Width, 0.0f);
    EXPECT_EQ(c.mc_PanCentreAttenuation, 0);
    EXPECT_EQ(c.mc_ChannelMode, 0);
    // OK keeps what was set.
    Command(kPannerCommand);
    w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    type(kStereoPanEdit, "45", kStereoWidthEdit);
    ClickButton(w, 1);
    EXPECT_EQ(c.mc_Pan, 32767);
}

}  // namespace surround_panner_test

namespace surround_panner_test {

// The pan settings dialog plots the soundfield character: the plot between the
// template's controls 547, 333, 307 and 308 is framed in dark green, gridded and
// labelled, and the curve table stands at its height by the scale's formula; "dB log"
// switches the scale and moves the curve to the logarithmic heights, "dB lin" back;
// a character typed into its edit redraws the curve at once.
TEST_F(SurroundPannerTest, PanSetupPlotsTheSoundfieldCharacterInBothScales) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    struct Seen {
        bool framed = false, labelled = false;
        int linChecked = -1, logChecked = -1;
        int curveHits = 0, columns = 0;
    } seen[4];
    auto rectOf = [](pw::HWND dlg, int id) {
        pw::RECT r{};
        pw::GetWindowRect(pw::GetDlgItem(dlg, id), &r);
        pw::POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
        pw::MapWindowPoints(nullptr, dlg, p, 2);
        return pw::RECT{p[0].x, p[0].y, p[1].x, p[1].y};
    };
    auto look = [&](pw::HWND dlg, int scale, Seen& out) {
        const pw::RECT r{rectOf(dlg, 547).left + 20, rectOf(dlg, 307).top, rectOf(dlg, 333).right,
                         rectOf(dlg, 308).bottom - 3};
        out.linChecked = pw::IsDlgButtonChecked(dlg, kPanSetLinear) == pw::BST_CHECKED;
        out.logChecked = pw::IsDlgButtonChecked(dlg, kPanSetLogarithmic) == pw::BST_CHECKED;
        // The label strip's frame (the plot's own edges carry the outer grid lines).
        out.framed = h.Pixel(dlg, r.left - 25, r.top + 7) == plat::gfx::RGB(0, 128, 0) &&
                     h.Pixel(dlg, r.left - 25, r.bottom - 7) == plat::gfx::RGB(0, 128, 0);
        // Something is written left of the second grid line (its level).
        const int32_t lineY = r.top + (r.bottom - r.top) / 5;
        for (int32_t x = r.left - 22; x < r.left - 2; ++x)
            for (int32_t y = lineY - 4; y < lineY + 8; ++y)
                if (h.Pixel(dlg, x, y) != plat::gfx::RGB(0, 0, 0) && h.Pixel(dlg, x, y) != plat::gfx::RGB(0, 128, 0))
                    out.labelled = true;
        // The curve: in columns off the grid lines, a lit pixel within a pixel of the
        // height the table's values of that column give.
        const float* table = SurroundCurveTable();
        const int32_t width = r.right - r.left;
        auto height = [&](double v) {
            const double y = scale == 2 ? r.top + 325 - 38 * std::log10(v * 2.5e7 + 1) : r.top + 113 - v * 74 + 1;
            return static_cast<int32_t>(std::clamp(y, static_cast<double>(r.top), static_cast<double>(r.bottom)));
        };
        for (int32_t x = r.left + 3; x < r.right - 3; x += 17) {
            if (x % (width / 8) == r.left % (width / 8)) continue;
            int32_t lo = r.bottom, hi = r.top;
            for (int32_t i = 1; i < 4000; ++i)
                if (r.left + i * width / 4000 == x || r.left + (i - 1) * width / 4000 == x) {
                    lo = std::min(lo, height(table[i])), hi = std::max(hi, height(table[i]));
                    lo = std::min(lo, height(table[i - 1])), hi = std::max(hi, height(table[i - 1]));
                }
            if (lo > hi) continue;
            ++out.columns;
            for (int32_t y = std::max<int32_t>(r.top, lo - 1); y <= std::min<int32_t>(r.bottom, hi + 1); ++y)
                if (h.Pixel(dlg, x, y) == plat::gfx::RGB(120, 255, 120)) {
                    ++out.curveHits;
                    break;
                }
        }
    };
    h.AnswerModalWith([&](pw::HWND dlg) {
        h.Pump();
        look(dlg, 1, seen[0]);
        h.Click(h.Centre(pw::GetDlgItem(dlg, kPanSetLogarithmic)));
        h.Pump();
        look(dlg, 2, seen[1]);
        h.Click(h.Centre(pw::GetDlgItem(dlg, kPanSetLinear)));
        h.Pump();
        look(dlg, 1, seen[2]);
        // The character typed: the curve of the new table, without a repaint.
        h.Click(h.Centre(pw::GetDlgItem(dlg, kPanSetCharacter)));
        pw::SendMessage(pw::GetDlgItem(dlg, kPanSetCharacter), pw::EM_SETSEL, 0, -1);
        h.Text("5");
        look(dlg, 1, seen[3]);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    ClickButton(w, kPannerPanSetup);
    EXPECT_FLOAT_EQ(GetTrackSurroundPan(source)->FadeCurvePara, 5.0f);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(seen[k].framed);
        EXPECT_TRUE(seen[k].labelled);
        EXPECT_EQ(seen[k].linChecked, k != 1);
        EXPECT_EQ(seen[k].logChecked, k == 1);
        EXPECT_GT(seen[k].columns, 10);
        EXPECT_EQ(seen[k].curveHits, seen[k].columns);
    }
}

// "Pan-Setup...": the soundfield offset typed as 20 dB stores 10 dB, the level -40
// stores -30; Cancel restores the five saved values, OK keeps them; a right click
// on the source opens the same dialog.
TEST_F(SurroundPannerTest, PanSetupStoresLimitedValuesAndCancelRestoresThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    SurroundSetup* setup = GetSurroundSetup(v);
    const float offset = sp->FadeOffset, character = sp->FadeCurvePara, level = sp->SigmaConstLevel;
    const int32_t sigma = sp->SigmaKonstFlag, link = setup->LinkAllTracks;
    std::string shownOffset, shownLevel, shownLength, caption;
    float typedOffset = 0, typedLevel = 0;
    auto edit = [](pw::HWND dlg, int id, const char* text) {
        pw::SetDlgItemText(dlg, id, text);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_KILLFOCUS),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    };
    auto session = [&](int button) {
        return [&, button](pw::HWND dlg) {
            caption = pw::GetWindowString(dlg);
            shownLength = pw::GetDlgItemString(dlg, kPanSetFadeLength);
            if (button == 2) qortest::Screenshot(h, dlg, "surround_pan_settings", qortest::ShotCheck::Drawn);
            edit(dlg, kPanSetOffset, "20");
            edit(dlg, kPanSetSigmaLevel, "-40");
            pw::SendMessage(pw::GetDlgItem(dlg, kPanSetSigmaOn), pw::BM_SETCHECK, 1, 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kPanSetSigmaOn, pw::BN_CLICKED), 0);
            pw::SendMessage(pw::GetDlgItem(dlg, kPanSetLink), pw::BM_SETCHECK, 1, 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kPanSetLink, pw::BN_CLICKED), 0);
            edit(dlg, kPanSetCharacter, "12.5");
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kPanSetCharacter, pw::EN_CHANGE), 0);
            shownOffset = pw::GetDlgItemString(dlg, kPanSetOffset);
            shownLevel = pw::GetDlgItemString(dlg, kPanSetSigmaLevel);
            typedOffset = sp->FadeOffset, typedLevel = sp->SigmaConstLevel;
            pw::SendMessage(dlg, pw::WM_COMMAND, static_cast<pw::WPARAM>(button), 0);
        };
    };
    // "Setup..." runs the project's speaker setup.
    h.AnswerModal(2);
    const size_t modals = h.Modals().size();
    ClickButton(w, kPannerSpeakerSetup);
    ASSERT_EQ(h.Modals().size(), modals + 1);
    EXPECT_NE(h.Modals().back().title.find("Surround Setup"), std::string::npos) << h.Modals().back().title;
    h.AnswerModalWith(session(2));
    ClickButton(w, kPannerPanSetup);
    EXPECT_EQ(caption, "Surround Pannings Settings Track 4");
    EXPECT_EQ(shownLength, "40");
    EXPECT_EQ(shownOffset, "10.00");
    EXPECT_NEAR(typedOffset, std::pow(10.0, 0.5), 1e-5);
    EXPECT_EQ(shownLevel, "-30.00");
    EXPECT_EQ(typedLevel, -30.0f);
    EXPECT_EQ(sp->FadeOffset, offset);
    EXPECT_EQ(sp->FadeCurvePara, character);
    EXPECT_EQ(sp->SigmaConstLevel, level);
    EXPECT_EQ(sp->SigmaKonstFlag, sigma);
    EXPECT_EQ(setup->LinkAllTracks, link);
    // OK keeps them; the right click on the source opens the dialog. A fade length
    // of 0 leaves its edit empty.
    sp->FadeLenght = 0;
    h.AnswerModalWith(session(1));
    pw::POINT p{w->Field().left + w->Field().FieldToPixelX(sp->PosX[0]),
                w->Field().top + w->Field().FieldToPixelY(sp->PosY[0])};
    pw::SendMessage(w->Handle(), pw::WM_RBUTTONDOWN, 0, pw::MAKELPARAM(p.x, p.y));
    h.Pump();
    EXPECT_EQ(shownLength, "");
    EXPECT_NEAR(sp->FadeOffset, std::pow(10.0, 0.5), 1e-5);
    EXPECT_EQ(sp->SigmaConstLevel, -30.0f);
    EXPECT_EQ(sp->SigmaKonstFlag, 1);
    EXPECT_EQ(sp->FadeCurvePara, 12.5f);
    EXPECT_EQ(setup->LinkAllTracks, 1);
    ClickButton(w, 1);
    // Saved and read back, the track and the project keep what OK stored.
    const std::string saved = plat::os::ToWindowsPath(dir.File("pansetup.VIP"));
    ASSERT_NE(SaveProjektFile(v, saved, 1, 0), nullptr);
    ProjektInfo* back = LoadProjektFile(saved, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&back->pi_TrackList);
    for (int i = 0; i < 3 && t; ++i) t = NextOf(t);
    ASSERT_NE(t, nullptr);
    const SurroundPanInfo* kept = GetTrackSurroundPan(t);
    ASSERT_NE(kept, nullptr);
    EXPECT_NEAR(kept->FadeOffset, std::pow(10.0, 0.5), 1e-5);
    EXPECT_EQ(kept->SigmaConstLevel, -30.0f);
    EXPECT_EQ(kept->SigmaKonstFlag, 1);
    EXPECT_EQ(kept->FadeCurvePara, 12.5f);
    EXPECT_EQ(GetSurroundSetup(back)->LinkAllTracks, 1);
    DeleteProjekt(back);
    setup->LinkAllTracks = 0;
}

}  // namespace surround_panner_test

namespace surround_panner_test {

// A track of a stereo project: its stereo panner's "2 Channel Surround On" switches
// the track to two-channel surround and the panner comes back as the surround
// template titled "2-channel surround"; its fade-length scroll bar moves the fade
// length by 1 and 10 within 0..100; unticking returns the stereo panner.
TEST_F(SurroundPannerTest, AStereoTrackSwitchedToTwoChannelSurround) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("two.VIP", 2, kFrames, 44100, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "two.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    v = qortest::OpenFromFileMenu(h, folder + "two.VIP");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(GetSurroundSetup(v)->SurroundOn, 0);
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetCurrentTrack(v, 0, 0, 0);
    Command(kPannerCommand);
    CPANSUR* w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->IsStereoPanner());
    EXPECT_TRUE(pw::IsWindowVisible(w->Item(kPannerTwoChannel)));
    EXPECT_TRUE(pw::IsWindowEnabled(w->Item(kPannerTwoChannel)));
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kPannerTwoChannel), 0);
    ClickButton(w, kPannerTwoChannel);
    h.Pump();
    EXPECT_NE(first->si_TrackFlags & kTrackTwoChannelSurround, 0u);
    EXPECT_NE(v->pi_Flags2 & kProjectTwoChannelSurround, 0u);
    w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->IsStereoPanner());
    EXPECT_TRUE(w->IsTwoChannelWindow());
    EXPECT_EQ(pw::GetWindowString(w->Handle()).rfind("2-channel surround - Track: 1     ", 0), 0u)
        << pw::GetWindowString(w->Handle());
    EXPECT_TRUE(pw::IsWindowVisible(w->Item(kPannerTwoChannel)));
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kPannerTwoChannel), 1);
    qortest::Screenshot(h, w->Handle(), "two_channel_surround_panner", qortest::ShotCheck::Drawn);
    // The fade length: one line, one page, the thumb, never beyond its ends.
    SurroundPanInfo* sp = w->Pan();
    sp->FadeLenght = 40;
    struct ScrollCase {
        unsigned code;
        int thumb, expect;
    } scrolls[] = {{pw::SB_LINERIGHT, 0, 41}, {pw::SB_PAGELEFT, 0, 31}, {pw::SB_THUMBTRACK, 95, 95},
                   {pw::SB_PAGERIGHT, 0, 100}, {pw::SB_LINERIGHT, 0, 100}, {pw::SB_LEFT, 0, 0}, {pw::SB_LINELEFT, 0, 0}};
    for (const ScrollCase& c : scrolls) {
        pw::SendMessage(w->Handle(), pw::WM_HSCROLL, pw::MAKEWPARAM(c.code, c.thumb),
                        reinterpret_cast<pw::LPARAM>(w->Item(kPannerFadeBar)));
        EXPECT_EQ(sp->FadeLenght, c.expect) << c.code;
        char text[8];
        std::snprintf(text, sizeof text, "%3d", c.expect);
        EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerFadeText), text);
    }
    // Unticked: the flag goes and the stereo panner returns.
    ClickButton(w, kPannerTwoChannel);
    h.Pump();
    EXPECT_EQ(first->si_TrackFlags & kTrackTwoChannelSurround, 0u);
    EXPECT_EQ(v->pi_Flags2 & kProjectTwoChannelSurround, 0u);
    w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsStereoPanner());
    ClickButton(w, 2);
}


// "2 Channel Surround On" in a 48 kHz project starts the track's two-channel surround
// filter from its default bands (-20 dB at 10, 7000, 10000 and 14000 Hz, Q 0.1, 3,
// 0.3, 0.3, each a peak) designed at 48 kHz into both channels' records: D, F, the
// mix and the scale K as the peak design gives them, computed here from the band
// (K from the filtered impulse's spectrum at the reference bin). The track's own
// mixer EQ stays as the user set it.
TEST_F(SurroundPannerTest, TwoChannelSurroundDesignsItsFilterAtTheProjectsRate) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("two48.VIP", 2, kFrames, 48000, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "two48.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    v = qortest::OpenFromFileMenu(h, folder + "two48.VIP");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->pi_SampleRate, 48000);
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    const float userGain = 6.0f;
    std::memcpy(&first->si_MixChannel.mc_Eq[1].eb_Words[0], &userGain, 4);
    const EqBandWords userEq[4] = {first->si_MixChannel.mc_Eq[0], first->si_MixChannel.mc_Eq[1],
                                   first->si_MixChannel.mc_Eq[2], first->si_MixChannel.mc_Eq[3]};
    SurroundPanInfo& sp = first->si_MixChannel.mc_SurroundPan;
    for (auto& band : sp.EqStage)
        for (auto& rec : band)
            for (float& word : rec) word = 0.0f;
    SetCurrentTrack(v, 0, 0, 0);
    Command(kPannerCommand);
    CPANSUR* w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    ClickButton(w, kPannerTwoChannel);
    h.Pump();
    ASSERT_NE(first->si_TrackFlags & kTrackTwoChannelSurround, 0u);
    EXPECT_EQ(std::memcmp(userEq, first->si_MixChannel.mc_Eq, sizeof userEq), 0) << "the mixer EQ is the user's";
    const double fs = 48000.0, twoPi = 6.28318;
    const double bands[4][4] = {{-20, 10, 0.1, 200}, {-20, 7000, 3, 14000.0 / 3}, {-20, 10000, 0.3, 20000 / 0.3},
                                {-20, 14000, 0.3, 93333.33}};
    for (int b = 0; b < 4; ++b) {
        EXPECT_FLOAT_EQ(sp.EqBand[b][0], static_cast<float>(bands[b][0])) << b;
        EXPECT_FLOAT_EQ(sp.EqBand[b][1], static_cast<float>(bands[b][1])) << b;
        EXPECT_FLOAT_EQ(sp.EqBand[b][2], static_cast<float>(bands[b][2])) << b;
        const double G = std::pow(10.0, bands[b][0] / 20.0), m = 1.0 / (G + 1.0);
        const double D = -std::cos(twoPi * bands[b][1] / fs), F = std::exp(-twoPi * bands[b][3] / fs);
        // The 256-sample response of the impulse 10000 through the allpass and the mix;
        // the reference magnitude is bin 127 below fs / 8, else bin 0.
        std::vector<double> y(256);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (int n = 0; n < 256; ++n) {
            const double x = n == 0 ? 10000.0 : 0.0;
            const double a = F * x + (1 + F) * D * x1 + x2 - (1 + F) * D * y1 - F * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = a;
            y[n] = (x - a) * (1 - m) + m * (x + a);
        }
        const int bin = bands[b][1] < fs / 8 ? 127 : 0;
        double re = 0, im = 0;
        for (int n = 0; n < 256; ++n) {
            re += y[n] * std::cos(2 * M_PI * bin * n / 256.0);
            im -= y[n] * std::sin(2 * M_PI * bin * n / 256.0);
        }
        const double K = 10000.0 / (std::sqrt(re * re + im * im) / 256.0) / 256.0;
        for (int c = 0; c < 2; ++c) {
            const float* rec = sp.EqStage[b][c];
            EXPECT_NEAR(rec[0], K, 1e-3 * K) << "band " << b << " channel " << c << ": K";
            EXPECT_NEAR(rec[1], D, 1e-5) << "band " << b << " channel " << c << ": D";
            EXPECT_NEAR(rec[2], F, 1e-5) << "band " << b << " channel " << c << ": F";
            EXPECT_NEAR(rec[3], (F + 1) * D, 1e-5) << "band " << b << " channel " << c;
            EXPECT_NEAR(rec[4], m, 1e-6) << "band " << b << " channel " << c << ": mix";
            EXPECT_NEAR(rec[5], 1 - m, 1e-6) << "band " << b << " channel " << c;
        }
    }
    w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    ClickButton(w, 2);
}

}  // namespace surround_panner_test

namespace surround_panner_test {

// The panner's preset row: the preset folder's ".sur" files are listed with none
// chosen; a chosen one loads into the track's panner and its controls; the panner
// saved under a new name is listed; Delete removes the chosen file after asking.
TEST_F(SurroundPannerTest, ThePresetRowListsLoadsSavesAndDeletesPanners) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string folder = PresetFolder();
    ASSERT_NO_FATAL_FAILURE(WriteFarLeftPreset(2));
    qortest::WriteTextFile(folder + "Stereo Only.pan", "[Pan]\r\n");
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    const pw::HWND combo = w->Item(kPannerPresetCombo);
    auto count = [&] { return static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0)); };
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0), -1);
    EXPECT_TRUE(pw::IsWindowEnabled(w->Item(kPannerPresetDelete)));
    auto choose = [&](const char* name) {
        const auto at = pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                        reinterpret_cast<pw::LPARAM>(name));
        ASSERT_GE(at, 0) << name;
        pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(kPannerPresetCombo, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(combo));
        h.Pump();
    };
    choose("Far Left");
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    EXPECT_EQ(sp->PosX[0], 123);
    EXPECT_EQ(sp->PosY[0], 456);
    EXPECT_EQ(sp->PannerMode, 2);
    EXPECT_EQ(pw::SendMessage(w->Item(kPannerModeCombo), pw::CB_GETCURSEL, 0, 0), 2);
    // The chosen preset leaves the focus on Play/Stop.
    EXPECT_EQ(pw::GetFocus(), w->Item(kPannerPlayStop));
    // Saved under a new name: the extension is added, the list shows it and the
    // focus is on Play/Stop again.
    h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "Mine"));
    ClickButton(w, kPannerPresetSave);
    EXPECT_TRUE(plat::os::FileExists(folder + "Mine.sur"));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(pw::GetFocus(), w->Item(kPannerPlayStop));
    // Deleted after the question.
    pw::SendMessage(combo, pw::CB_SETCURSEL,
                    static_cast<pw::WPARAM>(pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                            reinterpret_cast<pw::LPARAM>("Mine"))),
                    0);
    h.AnswerModalKey(pw::VK_RETURN);
    ClickButton(w, kPannerPresetDelete);
    EXPECT_FALSE(plat::os::FileExists(folder + "Mine.sur"));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ClickButton(w, 2);
    SetFxPresetProgramFolder("");
}

// The five lists are the skin's drop buttons: not reached by Tab (the window opens
// with the focus on Play/Stop, and Return presses it), every entry pickable from the
// drop menu by a click or by the keys, and the entry picked does what the list does.
TEST_F(SurroundPannerTest, EveryListIsADropButtonWhoseEntriesArePickedByMouseAndKeys) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(WriteFarLeftPreset());
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    const SurroundSetup* setup = GetSurroundSetup(v);
    sp->ChannelFlags[setup->SpeakerOrder[2]] |= 1;  // the third speaker muted
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(pw::GetFocus(), w->Item(kPannerPlayStop));
    // The group list stays hidden in this layout; shown here to reach its menu.
    w->ShowPannerControl(kPannerGroupCombo, true);
    struct ListCase {
        int id, entry;
        bool byKeys;
        std::function<bool()> done;
    } cases[] = {
        {kPannerModeCombo, 2, false, [&] { return sp->PannerMode == 2; }},
        {kPannerModeCombo, 0, true, [&] { return sp->PannerMode == 0; }},
        {kPannerSourceModeCombo, 4, true, [&] { return sp->SourceMode == 4; }},
        {kPannerSourceModeCombo, 0, false, [&] { return sp->SourceMode == 0; }},
        {kPannerChannelCombo, 2, false,
         [&] { return pw::IsDlgButtonChecked(w->Handle(), kPannerChannelMute) == pw::BST_CHECKED; }},
        {kPannerChannelCombo, 1, true,
         [&] { return pw::IsDlgButtonChecked(w->Handle(), kPannerChannelMute) == pw::BST_UNCHECKED; }},
        {kPannerGroupCombo, 5, true, [&] { return sp->PanGroup == 5; }},
        {kPannerGroupCombo, 16, false, [&] { return sp->PanGroup == 16; }},
        {kPannerPresetCombo, 0, false, [&] { return sp->PosX[0] == 123 && sp->PosY[0] == 456; }},
    };
    for (const ListCase& c : cases) {
        const HWND list = w->Item(c.id);
        CPansurComboBox* combo = w->SkinnedCombo(c.id);
        ASSERT_NE(combo, nullptr) << c.id;
        const HWND button = combo->GetDropButton()->Handle();
        EXPECT_FALSE(pw::IsWindowVisible(list)) << c.id;
        EXPECT_TRUE(pw::IsWindowVisible(button)) << c.id;
        EXPECT_FALSE(pw::GetWindowLongPtr(button, pw::GWL_STYLE) & pw::WS_TABSTOP) << c.id;
        const int entries = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
        ASSERT_GT(entries, c.entry) << c.id;
        int offered = 0;
        if (c.byKeys) {
            // The menu opens with no entry highlighted: Down first reaches the first.
            h.AnswerModalWith([&](HWND) {
                pw::HMENU m = combo->GetDropMenu()->Handle();
                for (int i = 0; i < pw::GetMenuItemCount(m); ++i)
                    offered += (pw::GetMenuState(m, static_cast<UINT>(i), pw::MF_BYPOSITION) & pw::MF_GRAYED) ? 0 : 1;
            });
            for (int i = 0; i <= c.entry; ++i) h.AnswerModalKey(pw::VK_DOWN);
            h.AnswerModalKey(pw::VK_RETURN);
        } else {
            h.AnswerModalWith([&](HWND) {
                pw::HMENU m = combo->GetDropMenu()->Handle();
                for (int i = 0; i < pw::GetMenuItemCount(m); ++i)
                    offered += (pw::GetMenuState(m, static_cast<UINT>(i), pw::MF_BYPOSITION) & pw::MF_GRAYED) ? 0 : 1;
                pw::RECT r{};
                ASSERT_TRUE(pw::GetTrackedMenuItemRect(c.entry, &r));
                h.Click(pw::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            });
        }
        pw::RECT br{};
        pw::GetWindowRect(button, &br);
        h.Click(pw::POINT{(br.left + br.right) / 2, (br.top + br.bottom) / 2});
        h.Pump();
        EXPECT_EQ(offered, entries) << c.id;
        EXPECT_EQ(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0), c.entry) << c.id;
        EXPECT_TRUE(c.done()) << c.id << " entry " << c.entry;
        EXPECT_EQ(pw::GetFocus(), w->Item(kPannerPlayStop)) << c.id;
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
    ClickButton(w, 2);
    SetFxPresetProgramFolder("");
}

}  // namespace surround_panner_test

namespace surround_panner_test {

// Touch writing: with "On" ticked, a source held on the field while the project
// plays writes its position into slots 1 and 19 up to each play position; the
// release stops writing and the static position returns.
TEST_F(SurroundPannerTest, AHeldSourceWritesItsPositionWhileTheProjectPlays) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    // The window opens with the focus on "Play": Return presses it (the window stays
    // open), the space bar stops; a click on "Play" starts again.
    EXPECT_EQ(pw::GetFocus(), w->Item(kPannerPlayStop));
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    EXPECT_TRUE(pw::IsWindow(w->Handle()));
    EXPECT_EQ(PannerOf(GetTrackSurroundPan(source)), w);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    ClickButton(w, kPannerPlayStop);
    EXPECT_TRUE(PlaybackActive);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    SurroundPanInfo* sp = w->Pan();
    ClickButton(w, kPannerAutomationOn);
    ASSERT_NE(source->si_TrackFlags & kTrackSurroundAutomation, 0u);
    // Reading the automation leaves the pointer's last place where the source is drawn.
    {
        const PannerField& f = w->Field();
        EXPECT_EQ(w->LastPointer().x, f.left + f.FieldToPixelX(sp->AutoPosX[0]));
        EXPECT_EQ(w->LastPointer().y, f.top + f.FieldToPixelY(sp->AutoPosY[0]));
    }
    const int32_t staticX = sp->PosX[0], staticY = sp->PosY[0];
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    ASSERT_TRUE(PreLoadPlay(v, 1.0, 1));
    StartPlay(v, 0);
    ASSERT_TRUE(PlaybackActive);
    AudioOutUnit* unit = GetOutputUnit(v);
    ASSERT_NE(unit, nullptr);
    const int32_t n = std::max<int32_t>(unit->pu_Frames, 64);
    h.MouseDown(FieldPoint(w, staticX, staticY));
    h.MouseMove(FieldPoint(w, 800, 500));
    EXPECT_TRUE(w->Dragging());
    EXPECT_NE(sp->PanFlags & 1, 0);
    const int32_t heldX = sp->PosX[0], heldY = sp->PosY[0];
    for (int k = 1; k <= 4; ++k) w->WriteAutomationAtPlay(k * n);
    // Moved on, and the next call comes late, eight blocks on: the stretch passed over
    // takes the new place, and what was written before stays.
    h.MouseMove(FieldPoint(w, 200, 100));
    const int32_t movedX = sp->PosX[0], movedY = sp->PosY[0];
    w->WriteAutomationAtPlay(12 * n);
    h.MouseUp(FieldPoint(w, 200, 100));
    AbortPlay(1);
    double x = 0, y = 0;
    ReadSurroundAutomation(v, source, 3 * n, &x, &y);
    EXPECT_NEAR(x, heldX, 1.0);
    EXPECT_NEAR(y, heldY, 1.0);
    ReadSurroundAutomation(v, source, 10 * n, &x, &y);
    EXPECT_NEAR(x, movedX, 1.0);
    EXPECT_NEAR(y, movedY, 1.0);
    EXPECT_EQ(sp->PanFlags & 1, 0);
    EXPECT_EQ(sp->PosX[0], staticX);
    EXPECT_EQ(sp->PosY[0], staticY);
    // A hold past the end of a range of 40000 samples ends there as a release at the
    // pointer's last place: writing stops and the project counts the change.
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_Right = 40000;
    ASSERT_TRUE(PreLoadPlay(v, 1.0, 1));
    StartPlay(v, 0);
    ASSERT_TRUE(PlaybackActive);
    h.MouseDown(FieldPoint(w, sp->AutoPosX[0], sp->AutoPosY[0]));
    h.MouseMove(FieldPoint(w, 300, 200));
    ASSERT_NE(sp->PanFlags & 1, 0);
    const pw::POINT held = w->LastPointer();
    const int32_t before = v->pi_ChangeCount;
    w->WriteAutomationAtPlay(1000);
    EXPECT_TRUE(w->Dragging());
    w->WriteAutomationAtPlay(50000);
    AbortPlay(1);
    EXPECT_FALSE(w->Dragging());
    EXPECT_EQ(sp->PanFlags & 1, 0);
    EXPECT_EQ(v->pi_ChangeCount, before + 1);
    EXPECT_EQ(w->LastPointer().x, held.x);
    EXPECT_EQ(w->LastPointer().y, held.y);
    h.MouseUp(FieldPoint(w, 300, 200));
    ClickButton(w, 2);
}

// "On" and "Draw" hand the focus to Play/Stop; the record light comes on for a press
// on the field while the project plays (not in Draw mode) and goes off with "Draw"
// and with "On" cleared; a played position moves the meters' source point and the
// pointer's last place along with the shown source.
TEST_F(SurroundPannerTest, TheRecordLightAndTheFocusFollowTheAutomationSwitches) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    pw::HWND light = w->Item(kPannerRecordIndicator), play = w->Item(kPannerPlayStop);
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_Right = 44100;
    const struct {
        int button;
        bool draw;
    } switches[] = {{kPannerAutomationOn, false}, {kPannerAutomationDraw, true}, {kPannerAutomationDraw, false}};
    for (const auto& sw : switches) {
        SCOPED_TRACE(sw.button);
        ClickButton(w, sw.button);
        EXPECT_EQ(pw::GetFocus(), play);
        EXPECT_EQ(w->DrawMode(), sw.draw);
        EXPECT_FALSE(pw::IsWindowEnabled(light));
    }
    ASSERT_NE(source->si_TrackFlags & kTrackSurroundAutomation, 0u);
    ASSERT_TRUE(PreLoadPlay(v, 1.0, 1));
    StartPlay(v, 0);
    ASSERT_TRUE(PlaybackActive);
    h.MouseDown(FieldPoint(w, sp->AutoPosX[0], sp->AutoPosY[0]));
    const bool lit = pw::IsWindowEnabled(light);
    h.MouseUp(FieldPoint(w, sp->AutoPosX[0], sp->AutoPosY[0]));
    AbortPlay(1);
    EXPECT_TRUE(lit);
    // Drawn and stopped: the path's second point is played.
    ClickButton(w, kPannerAutomationDraw);
    h.MouseDown(FieldPoint(w, 200, 150));
    for (int i = 1; i <= 4; ++i) h.MouseMove(FieldPoint(w, 200 + 150 * i, 150 + 100 * i));
    h.MouseUp(FieldPoint(w, 800, 550));
    h.Pump();
    ClickButton(w, kPannerAutomationDraw);
    ASSERT_TRUE(static_cast<bool>(GetPlayServiceHooks().followMixerAutomation));
    GetPlayServiceHooks().followMixerAutomation(v, 30000);
    ShowPlayedPanners(v);
    ASSERT_NE(sp->Meters, nullptr);
    EXPECT_EQ(sp->Meters->PosX[0], sp->AutoPosX[0]);
    EXPECT_EQ(sp->Meters->PosY[0], sp->AutoPosY[0]);
    const PannerField& f = w->Field();
    EXPECT_EQ(w->LastPointer().x, f.left + f.FieldToPixelX(sp->AutoPosX[0]));
    EXPECT_EQ(w->LastPointer().y, f.top + f.FieldToPixelY(sp->AutoPosY[0]));
    EXPECT_GT(sp->AutoPosX[0], 500);
    // "On" cleared: the light stays off.
    ClickButton(w, kPannerAutomationOn);
    EXPECT_EQ(pw::GetFocus(), play);
    EXPECT_FALSE(pw::IsWindowEnabled(light));
    ClickButton(w, 2);
}

// In Draw mode too a source held while the project plays writes its position at the
// play position (the drawn path then goes over the range on release).
TEST_F(SurroundPannerTest, InDrawModeAHeldSourceWritesWhileTheProjectPlays) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_Right = 200000;
    ClickButton(w, kPannerAutomationOn);
    ClickButton(w, kPannerAutomationDraw);
    ASSERT_TRUE(w->DrawMode());
    ASSERT_TRUE(PreLoadPlay(v, 1.0, 1));
    StartPlay(v, 0);
    ASSERT_TRUE(PlaybackActive);
    AudioOutUnit* unit = GetOutputUnit(v);
    ASSERT_NE(unit, nullptr);
    const int32_t n = std::max<int32_t>(unit->pu_Frames, 64);
    h.MouseDown(FieldPoint(w, sp->PosX[0], sp->PosY[0]));
    h.MouseMove(FieldPoint(w, 820, 520));
    ASSERT_TRUE(w->Dragging());
    const int32_t heldX = sp->PosX[0], heldY = sp->PosY[0];
    for (int k = 1; k <= 4; ++k) w->WriteAutomationAtPlay(k * n);
    double x = 0, y = 0;
    ReadSurroundAutomation(v, source, 3 * n, &x, &y);
    h.MouseUp(FieldPoint(w, 820, 520));
    AbortPlay(1);
    EXPECT_NEAR(x, heldX, 1.0);
    EXPECT_NEAR(y, heldY, 1.0);
    ClickButton(w, 2);
}

// Holds written while the project plays in real time, by the program's own play
// loop: a hold writes the place it holds and leaves the automation before its press
// as it was, in touch mode while the project plays on and in Draw mode after a new
// start of playback; a touch pressed on the source writes the pressed place even
// before the pointer moves.
TEST_F(SurroundPannerTest, EveryHoldWritesFromItsOwnPressThroughThePlayLoop) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    v->pi_Length = 200000;
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_Right = 200000;
    ClickButton(w, kPannerAutomationOn);
    ASSERT_NE(source->si_TrackFlags & kTrackSurroundAutomation, 0u);
    const PannerField& f = w->Field();
    auto played = [&](int32_t p) { return RunUntil([&] { return GetPlayPosition(v) > p; }); };
    auto play = [&] {
        ASSERT_TRUE(PreLoadPlay(v, 1.0, 1));
        StartPlay(v, 0);
        ASSERT_TRUE(PlaybackActive);
    };
    // A press `at` (client pixels), moved to the field position (x, y) unless negative,
    // held until the play position passes `until`.
    auto hold = [&](pw::POINT at, double x, double y, int32_t until) {
        pw::ClientToScreen(w->Handle(), &at);
        h.MouseDown(at);
        if (x >= 0) h.MouseMove(at = FieldPoint(w, x, y));
        ASSERT_NE(sp->PanFlags & 1, 0);
        ASSERT_TRUE(played(until));
        h.MouseUp(at);
        h.Pump();
    };
    auto expectAt = [&](int32_t p, double x, double y) {
        double ax = 0, ay = 0;
        ReadSurroundAutomation(v, source, p, &ax, &ay);
        EXPECT_NEAR(ax, x, 1.5) << p;
        EXPECT_NEAR(ay, y, 1.5) << p;
    };
    // Touch: a first hold from the start, a second one later while the project plays on.
    // Each is pressed a few pixels beside the static point, within its hit square.
    const pw::POINT beside{f.left + f.FieldToPixelX(sp->PosX[0]) + 5, f.top + f.FieldToPixelY(sp->PosY[0]) - 4};
    const double besideX = f.PixelToFieldX(beside.x - f.left), besideY = f.PixelToFieldY(beside.y - f.top);
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(hold(beside, -1, -1, 30000));
    ASSERT_TRUE(played(60000));  // also no double click
    ASSERT_NO_FATAL_FAILURE(hold(beside, 850, 550, 85000));
    AbortPlay(1);
    h.Pump();
    for (int32_t p : {22000, 28000}) expectAt(p, besideX, besideY);
    for (int32_t p : {72000, 80000}) expectAt(p, 850, 550);
    // Draw mode: a hold from the start, the playback stopped and started again, and a
    // second hold later on.
    ClickButton(w, kPannerAutomationDraw);
    ASSERT_TRUE(w->DrawMode());
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(hold(beside, 150, 550, 30000));
    AbortPlay(1);
    h.Pump();
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(played(60000));
    ASSERT_NO_FATAL_FAILURE(hold(beside, 300, 100, 85000));
    AbortPlay(1);
    h.Pump();
    for (int32_t p : {22000, 28000}) expectAt(p, 150, 550);
    for (int32_t p : {72000, 80000}) expectAt(p, 300, 100);
    ClickButton(w, 2);
}

// A touch pressed, moved and released at once while playing (a tap, mostly within one
// block) still writes the place it held from the press on.
TEST_F(SurroundPannerTest, ATapWhilePlayingWritesThePlaceItHeld) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    v->pi_Length = 200000;
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_Right = 200000;
    ClickButton(w, kPannerAutomationOn);
    const PannerField& f = w->Field();
    double beforeX = 0, beforeY = 0;
    ReadSurroundAutomation(v, source, 10000, &beforeX, &beforeY);
    ASSERT_GT(std::abs(beforeX - 900) + std::abs(beforeY - 100), 50.0);  // not yet there
    ASSERT_TRUE(PreLoadPlay(v, 1.0, 1));
    StartPlay(v, 0);
    ASSERT_TRUE(PlaybackActive);
    ASSERT_TRUE(RunUntil([&] { return GetPlayPosition(v) > 20000; }));
    const int32_t tapped = GetPlayPosition(v);
    pw::POINT at{f.left + f.FieldToPixelX(sp->PosX[0]), f.top + f.FieldToPixelY(sp->PosY[0])};
    pw::ClientToScreen(w->Handle(), &at);
    h.MouseDown(at);
    h.MouseMove(at = FieldPoint(w, 900, 100));
    h.MouseUp(at);
    AbortPlay(1);
    h.Pump();
    double x = 0, y = 0;
    ReadSurroundAutomation(v, source, tapped, &x, &y);
    EXPECT_NEAR(x, 900, 1.5);
    EXPECT_NEAR(y, 100, 1.5);
    ClickButton(w, 2);
}

// A touch held while a loop shorter than the output's buffers plays over and over: the
// wraps write the held place from the loop's start on, so that after three passes the
// whole loop reads it.
TEST_F(SurroundPannerTest, AHoldThroughTheWrapsOfAShortLoopWritesEveryPass) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    constexpr int32_t kLoopEnd = 16000;
    v->pi_Length = 60000;
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_Right = kLoopEnd;
    ClickButton(w, kPannerAutomationOn);
    for (int32_t p : {0, 8000, kLoopEnd, 30000}) {
        SetCurvePoint(source, p, SurroundXToCurve(100), 0, kSurroundXSlot, 0);
        SetCurvePoint(source, p, SurroundYToCurve(600), 0, kSurroundYSlot, 0);
    }
    v->pi_PlayModeWord &= ~0x8u;  // loop
    ASSERT_TRUE(PreLoadPlay(v, 1.0, 0));
    StartPlay(v, 0);
    ASSERT_TRUE(PlaybackActive);
    AudioOutUnit* unit = GetOutputUnit(v);
    ASSERT_NE(unit, nullptr);
    // The loop is shorter than what the output holds in its buffers.
    ASSERT_LT(kLoopEnd, (unit->pu_BufferCount + 1) * unit->pu_Frames);
    ASSERT_TRUE(RunUntil([&] { return GetPlayPosition(v) > 1000 && GetPlayPosition(v) < 6000; }));
    const PannerField& f = w->Field();
    pw::POINT at{f.left + f.FieldToPixelX(sp->PosX[0]), f.top + f.FieldToPixelY(sp->PosY[0])};
    pw::ClientToScreen(w->Handle(), &at);
    h.MouseDown(at);
    h.MouseMove(at = FieldPoint(w, 900, 100));
    ASSERT_NE(sp->PanFlags & 1, 0);
    // Three passes: the position read falls back by more than half the loop three times.
    int wraps = 0;
    int32_t last = GetPlayPosition(v);
    ASSERT_TRUE(RunUntil([&] {
        const int32_t p = GetPlayPosition(v);
        if (p < last - kLoopEnd / 2) ++wraps;
        last = p;
        return wraps >= 3 && p > 6000 && p < 12000;
    }));
    h.MouseUp(at);
    AbortPlay(1);
    h.Pump();
    for (int32_t p = 500; p < kLoopEnd; p += 1000) {
        double x = 0, y = 0;
        ReadSurroundAutomation(v, source, p, &x, &y);
        EXPECT_NEAR(x, 900, 1.5) << p;
        EXPECT_NEAR(y, 100, 1.5) << p;
    }
    ClickButton(w, 2);
}

}  // namespace surround_panner_test

namespace surround_panner_test {
// A skin folder without the panner's pictures: the user is told which folder, and no
// panner stays open.
TEST_F(SurroundPannerTest, WithoutItsSkinThePannerNamesTheFolderAndDoesNotOpen) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string folder = dir.Path() + "/nobitmaps/";
    ASSERT_TRUE(plat::os::CreateDirectories(folder));
    SetSkinBitmapsFolder(folder);
    h.AnswerModal(pw::IDOK);
    const size_t modals = h.Modals().size();
    CPANSUR* w = OpenPanner();
    SetSkinBitmapsFolder("");
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(GetTrackSurroundPan(source)->WindowOpen, 0);
    EXPECT_EQ(GetTrackSurroundPan(source)->PannerWindow, nullptr);
    ASSERT_EQ(h.Modals().size(), modals + 1);
    EXPECT_EQ(h.Modals().back().text, "Dialog graphics missing in: " + folder);
    // With the skin back it opens.
    CPANSUR* w2 = OpenPanner();
    ASSERT_NE(w2, nullptr);
    ClickButton(w2, 2);
    // A skin whose pictures hold the meters' rectangles: the input meter is cut from
    // (0 0 40 232), the output meter from (40 0 152 232), unlit from the normal and
    // lit from the pressed picture.
    const std::string own = dir.Path() + "/ownbitmaps/";
    // A 160 x 250 picture: the left 40 columns one colour, the rest another (drawn
    // boxes on RGB rows keep the colours exact).
    const auto twoColours = [](const char* left, const char* right, const std::string& file) {
        return std::string("ffmpeg -loglevel error -f lavfi -i color=c=black:s=160x250 -vf format=bgr24,") +
               "drawbox=x=0:y=0:w=160:h=250:color=" + left + ":t=fill,drawbox=x=40:y=0:w=120:h=250:color=" + right +
               ":t=fill -frames:v 1 -pix_fmt bgr24 '" + file + "'";
    };
    const std::string shipped = plat::os::ToLocalPath(SkinBitmapsFolder());
    ASSERT_EQ(qortest::Shell("mkdir -p '" + own + "' && ln -s '" + shipped + "'/* '" + own +
                             "' && rm '" + own + "v8_style_pansur.bmp' '" + own + "v8_style_pansur_down.bmp'"
                             " && " + twoColours("0x102030", "0x405060", own + "v8_style_pansur.bmp") + " && " +
                             twoColours("0x70a0c0", "0xd0e0f0", own + "v8_style_pansur_down.bmp") + "; echo $?"),
              "0\n");
    SetSkinBitmapsFolder(own);
    CPANSUR* w3 = OpenPanner();
    SetSkinBitmapsFolder("");
    ASSERT_NE(w3, nullptr);
    const struct {
        const CBK_PeakMeterCtrl& meter;
        int width;
        pg::COLORREF unlit, lit;
    } meters[2] = {{w3->InputMeter(), 40, pg::RGB(0x10, 0x20, 0x30), pg::RGB(0x70, 0xa0, 0xc0)},
                   {w3->OutputMeter(), 112, pg::RGB(0x40, 0x50, 0x60), pg::RGB(0xd0, 0xe0, 0xf0)}};
    for (const auto& m : meters) {
        const CBK_DIB* pictures[2] = {m.meter.GetPicture(0), m.meter.GetPicture(1)};
        const pg::COLORREF colours[2] = {m.unlit, m.lit};
        for (int k = 0; k < 2; ++k) {
            ASSERT_NE(pictures[k], nullptr) << m.width;
            EXPECT_EQ(pictures[k]->Width(), m.width);
            EXPECT_EQ(pictures[k]->Rows(), 232);
            for (int32_t y : {0, 231})
                for (int32_t x : {0, m.width - 1}) EXPECT_EQ(pictures[k]->GetPixelColor(x, y), colours[k]) << m.width << " " << k;
        }
    }
    ClickButton(w3, 2);
}
}  // namespace surround_panner_test

namespace surround_panner_test {

constexpr unsigned kMixerWindowCommand = 33271;

// The text of a list's item.
std::string ComboItem(pw::HWND combo, int item) {
    char text[256] = "";
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(item), reinterpret_cast<pw::LPARAM>(text));
    return text;
}

// A list's entry picked as the drop menu does: selected, then the change reported.
void ChooseItem(CPANSUR* w, int id, int item) {
    const pw::HWND combo = w->Item(id);
    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
    pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
}

// In matrix mode a preset chosen from the list, of the source mode already shown,
// opens the matrix window again, so that its knobs show the preset's gains.
TEST_F(SurroundPannerTest, APresetChosenInMatrixModeShowsItsGainsInTheMatrix) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(WriteFarLeftPreset(3));  // the preset folder, in use
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    ChooseItem(w, kPannerModeCombo, 3);
    h.Pump();
    ASSERT_EQ(sp->PannerMode, 3);
    ASSERT_NE(w->MatrixKey(), 0);
    // Saved with the first speaker's left gain at 1.5, then the gain changed by hand.
    sp->MatrixVol[0][0] = 1.5f;
    h.AnswerFileDialog(plat::os::ToWindowsPath(PresetFolder() + "Matrix"));
    ClickButton(w, kPannerPresetSave);
    ASSERT_TRUE(plat::os::FileExists(PresetFolder() + "Matrix.sur"));
    sp->MatrixVol[0][0] = 0.2f;
    RefreshMatrixWindow(w->MatrixKey());
    const pw::HWND combo = w->Item(kPannerPresetCombo);
    const auto at = pw::SendMessage(combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                    reinterpret_cast<pw::LPARAM>("Matrix"));
    ASSERT_GE(at, 0);
    ChooseItem(w, kPannerPresetCombo, static_cast<int>(at));
    h.Pump();
    EXPECT_FLOAT_EQ(sp->MatrixVol[0][0], 1.5f);
    ASSERT_NE(w->MatrixKey(), 0);
    SctrlControl* knob = SctrlFindControl(GetMatrixWindowRoot(w->MatrixKey()), kMatrixKnob,
                                          GetSpeakerChannel(GetSurroundSetup(v), 0), 0);
    ASSERT_NE(knob, nullptr);
    EXPECT_NEAR(knob->value, 1.5 / 2, 1e-6);
    ClickButton(w, 2);
}

// The stereo panner has Play/Stop, the preset row and Help: its list offers the
// .pan presets only, a chosen one sets the track's width, damping and flags and the
// window shows them; Save writes a .pan file that lists at once; Play/Stop plays.
TEST_F(SurroundPannerTest, TheStereoPannerPlaysAndLoadsAndSavesStereoPresets) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(WriteFarLeftPreset());
    const std::string folder = PresetFolder();
    qortest::WriteTextFile(folder + "Wide.pan", "[Pan]\r\nPanBase=1.0\r\nPanLaw=-3\r\nPanFlags=9\r\n");
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetCurrentTrack(v, 0, 0, 0);
    Command(kPannerCommand);
    CPANSUR* w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->IsStereoPanner());
    for (int id : {kPannerPlayStop, kPannerPresetLoad, kPannerPresetSave, kPannerPresetDelete, kPannerHelp}) {
        ASSERT_NE(w->Item(id), nullptr) << id;
        EXPECT_TRUE(pw::IsWindowVisible(w->Item(id))) << id;
    }
    EXPECT_EQ(pw::GetFocus(), w->Item(kPannerPlayStop));
    const pw::HWND combo = w->Item(kPannerPresetCombo);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(ComboItem(combo, 0), "Wide");
    // The track head's pan fader is marked once the stereo image is changed.
    const auto headMarked = [&] { return (TrackHeadControls(first)[kHeadPanFader].flags & HC_OFF_DEFAULT) != 0; };
    h.Pump();
    EXPECT_FALSE(headMarked());
    ChooseItem(w, kPannerPresetCombo, 0);
    h.Pump();
    EXPECT_TRUE(headMarked());
    const MixChannel& c = first->si_MixChannel;
    EXPECT_EQ(c.mc_Width, 1.0f);
    EXPECT_EQ(c.mc_PanCentreAttenuation, 9570);
    EXPECT_EQ(c.mc_ChannelMode, 9);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kStereoWidthEdit), "Enhan.");
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kStereoDampingEdit), "-3.00");
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kStereoCopyLeft), pw::BST_CHECKED);
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kStereoInvertRight), pw::BST_CHECKED);
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kStereoInvertLeft), pw::BST_UNCHECKED);
    // Saved under a new name: a stereo file with the extension added, listed.
    ClickButton(w, kStereoInvertRight);
    h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "Mine"));
    ClickButton(w, kPannerPresetSave);
    ASSERT_TRUE(plat::os::FileExists(folder + "Mine.pan"));
    const std::string saved = qortest::ReadWholeFile(folder + "Mine.pan");
    EXPECT_NE(saved.find("PanBase=1.000000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("PanFlags=1"), std::string::npos) << saved;
    EXPECT_EQ(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0), 2);
    EXPECT_FALSE(plat::os::FileExists(folder + "Mine.sur"));
    // Play/Stop starts and stops the project, and so does the space bar.
    ClickButton(w, kPannerPlayStop);
    EXPECT_TRUE(PlaybackActive);
    ClickButton(w, kPannerPlayStop);
    EXPECT_FALSE(PlaybackActive);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ClickButton(w, 1);
    SetFxPresetProgramFolder("");
}

// An open stereo panner follows the track's stereo record changed from outside: the
// mixer's pan knob turned, and then a click on the track head's pan fader, show the
// new pan in the window's edit and knob; flags set elsewhere tick its boxes at the
// next paint.
TEST_F(SurroundPannerTest, TheStereoPannerFollowsTheMixersPanKnob) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetCurrentTrack(v, 0, 0, 0);
    Command(kPannerCommand);
    CPANSUR* w = PannerOf(GetTrackSurroundPan(first));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->IsStereoPanner());
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kStereoPanEdit), "+0.00");
    // The panner set aside, over the lower right of the screen, off the track heads
    // and the mixer's strip.
    pw::SetWindowPos(w->Handle(), nullptr, 1200, 700, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    // A click right of the track head's pan handle pages the pan to the right.
    {
        const HeadControl& fader = TrackHeadControls(first)[kHeadPanFader];
        auto* view = static_cast<CQor4View*>(v->pi_View);
        ASSERT_NE(view, nullptr);
        ASSERT_GT(fader.width, 0);
        pw::POINT p{fader.x + fader.width - 1, fader.y + 2};
        pw::ClientToScreen(view->Handle(), &p);
        h.Click(p);
        h.Pump();
        const int32_t paged = first->si_MixChannel.mc_Pan;
        ASSERT_GT(paged, 0);
        EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kStereoPanEdit), StereoPanText(paged));
    }
    Command(kMixerWindowCommand);
    const pw::HWND mixer = GetMixerWindow(v);
    ASSERT_NE(mixer, nullptr);
    SctrlControl* knob = FindMixerControl(v, kPanKnob, 0, 0);
    ASSERT_NE(knob, nullptr);
    const auto screen = [&](double x, double y) {
        pw::POINT p{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
        pw::ClientToScreen(mixer, &p);
        return p;
    };
    // Grabbed at its centre and circled to the left end.
    const double cx = knob->left + knob->geom[0], cy = knob->top + knob->geom[1];
    h.MouseDown(screen(cx, cy));
    pw::POINT at{};
    for (int i = 0; i <= 20; ++i) {
        const double value = knob->value + (0.0 - knob->value) * i / 20.0;
        const double a = (value - 0.5) * 5 * M_PI / 3;
        at = screen(cx + 20 * std::sin(a), cy - 20 * std::cos(a));
        h.MouseMove(at);
    }
    h.MouseUp(at);
    h.Pump();
    const int32_t pan = first->si_MixChannel.mc_Pan;
    ASSERT_LT(pan, -20000);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kStereoPanEdit), StereoPanText(pan));
    EXPECT_EQ(w->StereoKnob(0).GetPos(), static_cast<int32_t>(StereoPanKnobValue(pan)));
    // Flags changed elsewhere are ticked at the next paint.
    first->si_MixChannel.mc_ChannelMode = 1;
    pw::InvalidateRect(w->Handle(), nullptr, false);
    h.Pump();
    EXPECT_EQ(pw::IsDlgButtonChecked(w->Handle(), kStereoCopyLeft), pw::BST_CHECKED);
    ClickButton(w, 1);
}

// The surround template carries the stereo controls, disabled while the window
// pans in surround; the field's controls follow a stored mode: a panning-law preset
// names its divergency "Pan-Law:" in dB, the angle mode "Breite:", and a matrix
// preset opens the matrix and hides the field and its position, divergency and
// centre controls until a field mode comes back.
TEST_F(SurroundPannerTest, StoredModesAreAppliedAndTheStereoControlsWaitDisabled) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(WriteFarLeftPreset(1));
    SurroundPanInfo matrix{};
    InitSurroundPanInfo(&matrix);
    matrix.PannerMode = 3;
    ASSERT_TRUE(WritePannerSetupFile(v, &matrix, PresetFolder() + "Matrix.sur"));
    SurroundPanInfo pair{};
    InitSurroundPanInfo(&pair);
    pair.SourceMode = 4;
    pair.PosX[0] = 300;
    pair.PosY[0] = 456;
    ASSERT_TRUE(WritePannerSetupFile(v, &pair, PresetFolder() + "Pair.sur"));
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->IsStereoPanner());
    h.Pump();
    for (int id : {kStereoPanKnob, kStereoWidthKnob, kStereoPanEdit, kStereoWidthEdit, kStereoDampingEdit,
                   kStereoDampingAllTracks, kStereoCopyLeft, kStereoCopyRight, kStereoInvertLeft, kStereoInvertRight})
        ASSERT_NE(w->Item(id), nullptr) << id;
    for (int id : {kStereoPanKnob, kStereoWidthKnob, kStereoPanEdit, kStereoWidthEdit, kStereoDampingEdit,
                   kStereoDampingAllTracks, kStereoCopyLeft, kStereoCopyRight, kStereoInvertLeft, kStereoInvertRight})
        EXPECT_FALSE(pw::IsWindowEnabled(w->Item(id))) << id;
    const pw::HWND dlg = w->Handle();
    const pw::HWND presets = w->Item(kPannerPresetCombo);
    const auto at = pw::SendMessage(presets, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                    reinterpret_cast<pw::LPARAM>("Far Left"));
    ASSERT_GE(at, 0);
    ChooseItem(w, kPannerPresetCombo, static_cast<int>(at));
    h.Pump();
    SurroundPanInfo* sp = GetTrackSurroundPan(source);
    ASSERT_EQ(sp->PannerMode, 1);
    EXPECT_EQ(pw::GetDlgItemString(dlg, kPannerDivergencyLabel), "Pan-Law:");
    EXPECT_EQ(pw::GetDlgItemString(dlg, kPannerDivergencyUnit), "dB");
    ChooseItem(w, kPannerModeCombo, 2);
    h.Pump();
    EXPECT_EQ(pw::GetDlgItemString(dlg, kPannerDivergencyLabel), "Breite:");
    EXPECT_EQ(pw::GetDlgItemString(dlg, kPannerDivergencyUnit), "%");
    // A matrix preset chosen from the list.
    const auto m = pw::SendMessage(presets, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                   reinterpret_cast<pw::LPARAM>("Matrix"));
    ASSERT_GE(m, 0);
    ChooseItem(w, kPannerPresetCombo, static_cast<int>(m));
    h.Pump();
    ASSERT_EQ(sp->PannerMode, 3);
    EXPECT_NE(w->MatrixKey(), 0);
    const int fieldControls[] = {kPannerEditX, kPannerEditY, kPannerDivergencyEdit, kPannerCenterEdit, kPannerLegendX};
    for (int id : fieldControls) EXPECT_FALSE(pw::IsWindowVisible(w->Item(id))) << id;
    // A press where the field was moves nothing.
    const int32_t x0 = sp->PosX[0], y0 = sp->PosY[0];
    h.Click(FieldPoint(w, 900, 100));
    h.Pump();
    EXPECT_EQ(sp->PosX[0], x0);
    EXPECT_EQ(sp->PosY[0], y0);
    // Back to the sound field: the matrix closes, the controls come back.
    ChooseItem(w, kPannerModeCombo, 0);
    h.Pump();
    EXPECT_EQ(w->MatrixKey(), 0);
    for (int id : fieldControls) EXPECT_TRUE(pw::IsWindowVisible(w->Item(id))) << id;
    EXPECT_EQ(pw::GetDlgItemString(dlg, kPannerDivergencyUnit), "%");
    // A stored source mode is applied as a choice in "Pan L/R:" is: a parallel pair
    // loaded over a single point starts 200 units wide whatever offset the pan info
    // held; a single point loaded while the pair's second point is selected stays
    // where the file puts it.
    const struct {
        const char* preset;
        int32_t mode, x0, y0, x1, y1;
    } loads[] = {{"Pair", 4, 300, 456, 500, 456}, {"Far Left", 0, 123, 456, 123, 456}};
    ChooseItem(w, kPannerSourceModeCombo, 0);
    h.Pump();
    sp->PairOffset[0] = sp->PairOffset[1] = 0.0f;
    for (const auto& load : loads) {
        SCOPED_TRACE(load.preset);
        if (load.mode == 0) {
            // The pair's second point selected by a press on it.
            h.Click(FieldPoint(w, sp->PosX[1], sp->PosY[1]));
            h.Pump();
            ASSERT_EQ(w->SelectedPoint(), 1);
        }
        const auto item = pw::SendMessage(presets, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                          reinterpret_cast<pw::LPARAM>(load.preset));
        ASSERT_GE(item, 0);
        ChooseItem(w, kPannerPresetCombo, static_cast<int>(item));
        h.Pump();
        EXPECT_EQ(sp->SourceMode, load.mode);
        EXPECT_EQ(pw::SendMessage(w->Item(kPannerSourceModeCombo), pw::CB_GETCURSEL, 0, 0), load.mode);
        EXPECT_EQ(sp->PosX[0], load.x0);
        EXPECT_EQ(sp->PosY[0], load.y0);
        if (load.mode == 4) {
            EXPECT_EQ(sp->PosX[1], load.x1);
            EXPECT_EQ(sp->PosY[1], load.y1);
        }
    }
    ClickButton(w, 2);
    SetFxPresetProgramFolder("");
}

// "Setup..." refills the speaker list: a speaker moved down in the setup dialog
// changes the list's first entry. The LFE level typed while the LFE is on shows
// the level it stores (20 dB is limited to 10), and "load glob. speaker from
// preset" sets and clears its option bit.
TEST_F(SurroundPannerTest, SetupRefillsTheSpeakerListAndEditsShowWhatIsStored) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    const pw::HWND channels = w->Item(kPannerChannelCombo);
    SurroundSetup* s = GetSurroundSetup(v);
    ASSERT_EQ(ComboItem(channels, 0), s->SpeakerName[s->SpeakerOrder[0]]);
    const std::string firstBefore = ComboItem(channels, 0), secondBefore = ComboItem(channels, 1);
    ASSERT_NE(firstBefore, secondBefore);
    h.AnswerModalWith([&](pw::HWND dlg) {
        const int row = s->SpeakerOrder[0];
        pw::LVITEM st;
        st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
        pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row),
                        reinterpret_cast<pw::LPARAM>(&st));
        for (int id : {static_cast<int>(kSpeakerDown), static_cast<int>(pw::IDOK)}) {
            h.Advance(600);
            h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
            h.Pump();
        }
    });
    ClickButton(w, kPannerSpeakerSetup);
    EXPECT_EQ(h.UnansweredModals(), 0);
    s = GetSurroundSetup(v);
    EXPECT_EQ(ComboItem(channels, 0), s->SpeakerName[s->SpeakerOrder[0]]);
    EXPECT_EQ(ComboItem(channels, 0), secondBefore);
    EXPECT_EQ(ComboItem(channels, 1), firstBefore);
    // The LFE switched on, then 20 dB typed: 10 dB is stored and shown.
    SurroundPanInfo* sp = w->Pan();
    auto typeLfe = [&](const std::string& text) {
        ClickButton(w, kPannerLfeEdit);
        pw::SendMessage(w->Item(kPannerLfeEdit), pw::EM_SETSEL, 0, -1);
        h.Text(text);
        ClickButton(w, kPannerCenterEdit);
        h.Pump();
    };
    typeLfe("0");
    ASSERT_EQ(sp->LfeOn, 1);
    typeLfe("20");
    EXPECT_NEAR(sp->LfeVolume, std::pow(10.0, 0.5), 1e-4);
    EXPECT_EQ(pw::GetDlgItemString(w->Handle(), kPannerLfeEdit), "10");
    // The option box.
    ASSERT_NE(w->Item(kPannerLoadGlobalSpeakers), nullptr);
    const uint32_t options = ProgramOptionFlags;
    ClickButton(w, kPannerLoadGlobalSpeakers);
    EXPECT_NE(ProgramOptionFlags & kLoadGlobalSpeakersOption, options & kLoadGlobalSpeakersOption);
    ClickButton(w, kPannerLoadGlobalSpeakers);
    EXPECT_EQ(ProgramOptionFlags, options);
    ClickButton(w, 2);
}

// The source's label is centred on its ball: between "Mono" ("M") and "Stereo Thru"
// ("ST") only the letters differ, and the pixels that differ lie about the ball's
// centre row, both above and below it, within the label font's height.
TEST_F(SurroundPannerTest, TheSourcesLabelIsCentredOnItsBall) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    const PannerField& f = w->Field();
    auto grab = [&](int mode) {
        ChooseItem(w, kPannerSourceModeCombo, mode);
        pw::InvalidateRect(w->Handle(), nullptr, false);
        h.Pump();
        std::vector<plat::gfx::COLORREF> seen;
        const int32_t px = f.left + f.FieldToPixelX(sp->PosX[0]), py = f.top + f.FieldToPixelY(sp->PosY[0]);
        for (int32_t y = py - 30; y <= py + 30; ++y)
            for (int32_t x = px - 20; x <= px + 20; ++x) seen.push_back(h.Pixel(w->Handle(), x, y));
        return seen;
    };
    const auto mono = grab(0), thru = grab(5);
    ASSERT_EQ(sp->SourceMode, 5);
    int32_t top = 99, bottom = -99;
    for (size_t i = 0; i < mono.size(); ++i)
        if (mono[i] != thru[i]) {
            const int32_t dy = static_cast<int32_t>(i / 41) - 30;
            top = std::min(top, dy), bottom = std::max(bottom, dy);
        }
    ASSERT_LE(top, bottom) << "the labels look the same";
    EXPECT_LT(top, 0);
    EXPECT_GT(bottom, 0);
    EXPECT_GE(top, -9);
    EXPECT_LE(bottom, 9);
    ClickButton(w, 2);
}

// A right click opens the pan settings within 8 pixels of the source; while the
// automation is read, within 25 pixels of the automated place.
TEST_F(SurroundPannerTest, ARightClickNearTheSourceOpensItsPanSettings) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CPANSUR* w = OpenPanner();
    ASSERT_NE(w, nullptr);
    SurroundPanInfo* sp = w->Pan();
    const struct {
        bool automation;
        int32_t dx;
        bool opens;
    } cases[] = {{false, 6, true}, {false, 20, false}, {true, 20, true}, {true, 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.automation) + " " + std::to_string(c.dx));
        const auto automationOn = [&] { return (source->si_TrackFlags & kTrackSurroundAutomation) != 0; };
        if (automationOn() != c.automation) ClickButton(w, kPannerAutomationOn);
        ASSERT_EQ(automationOn(), c.automation);
        const int32_t x = c.automation ? sp->AutoPosX[0] : sp->PosX[0], y = c.automation ? sp->AutoPosY[0] : sp->PosY[0];
        pw::POINT at = FieldPoint(w, x, y);
        at.x += c.dx;
        // An unanswered dialog takes Return (its OK): the count of windows shown tells.
        const size_t before = h.Modals().size();
        h.Click(at, 1);
        h.Pump();
        EXPECT_EQ(h.Modals().size() - before, c.opens ? 1u : 0u);
        if (c.opens) EXPECT_EQ(h.Modals().back().title.rfind("Surround Pannings Settings Track", 0), 0u);
    }
    ClickButton(w, 2);
}

// Without one of its ball pictures the panner names the picture and opens with a
// field that has no points: a drag on the field moves nothing.
TEST_F(SurroundPannerTest, WithoutABallPictureTheFieldHasNoPoints) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string own = dir.Path() + "/noball/";
    const std::string shipped = plat::os::ToLocalPath(SkinBitmapsFolder());
    ASSERT_EQ(qortest::Shell("mkdir -p '" + own + "' && ln -s '" + shipped + "'/* '" + own + "' && rm '" + own +
                             "SurroundPannerBall.bmp'; echo $?"),
              "0\n");
    SetSkinBitmapsFolder(own);
    const size_t modals = h.Modals().size();
    CPANSUR* w = OpenPanner();
    SetSkinBitmapsFolder("");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(h.Modals().size(), modals + 1);
    EXPECT_EQ(h.Modals().back().text, "Could not load graphics: " + own + "SurroundPannerBall.bmp");
    SurroundPanInfo* sp = w->Pan();
    const int32_t x0 = sp->PosX[0], y0 = sp->PosY[0];
    DragSource(w, 800, 500);
    EXPECT_EQ(sp->PosX[0], x0);
    EXPECT_EQ(sp->PosY[0], y0);
    // The field's background shows where the source would be drawn.
    const pw::POINT at{w->Field().left + w->Field().FieldToPixelX(x0) + 2, w->Field().top + w->Field().FieldToPixelY(y0) + 2};
    EXPECT_EQ(h.Pixel(w->Handle(), at.x, at.y), kPannerFieldBackground);
    ClickButton(w, 2);
}

}  // namespace surround_panner_test
