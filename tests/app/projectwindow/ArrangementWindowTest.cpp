// The arrangement drawn through the program, headless: the fixture virtual
// project opened from the File menu, its window's snapshot compared region by
// region with what this test computes from the project and its peak data:
// object boxes, every waveform column, marker flags, the range inversion, and
// that two renders are identical. Also the play cursor and paging on the null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayFollow.h"
#include "audio/play/PlayServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "platform/gfx/Image.h"
#include "view/heads/HeadDraw.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/ViewLayout.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

struct ArrangementWindowTest : SongWindowFixture {
    pg::Surface Render(ProjektInfo* v) {
        UpdateProjectWindow(v, 0);
        h.Pump();
        return h.Snapshot(static_cast<CQor4View*>(v->pi_View)->Handle());
    }

    // The rows one waveform column must cover, computed from the object, the
    // display and the source's data: the column consumes the values between the
    // previous column's index and its own (the first column the value it starts
    // at), at the level where a pixel holds at most 128 values.
    struct Column {
        int32_t x, yTop, yBottom;
    };
    static std::vector<Column> ExpectedColumns(SampleInfo* track, PlayListEntry* o, const TrackDisplay& d) {
        std::vector<Column> out;
        const double spp = double(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width;
        const int32_t xs = SampleToPixel(&d, o->ple_StartZeit), xe = SampleToPixel(&d, o->ple_EndZeit);
        double first = std::max(0.0, o->ple_SourceStart + (d.td_VisibleStart + (xs - d.td_Left) * spp - o->ple_StartZeit));
        double ratio = spp;
        SampleInfo* s = o->ple_Sample;
        while (s->si_PeakSample && ratio > 128) s = s->si_PeakSample, ratio /= 128, first /= 128;
        const bool pair = (s->si_TrackFlags2 & TF2_ASYMMETRIC) && s->si_PeakLevel > 0;
        const int64_t frames = s->si_Size / (pair ? 2 : 1);
        std::vector<float> hi(frames), lo(frames);
        VPointer* vp = CreateSamplePointer(s, 0, VP_READ, "test", 1, 0);
        for (int64_t i = 0; i < frames; ++i) {
            hi[i] = ReadPointerValue(vp);
            lo[i] = pair ? ReadPointerValue(vp) : (s->si_PeakLevel > 0 ? -hi[i] : hi[i]);
        }
        DeleteVPointer(vp);
        // The object fills the track's height; value 0 lies in its middle.
        const int32_t top = d.td_Top, height = d.td_Height, y0 = top + height / 2;
        const double gain = (track->si_MixChannel.mc_Volume + 32768) / 65535.0;
        auto yOf = [&](double v) {
            return std::clamp(y0 - static_cast<int32_t>(std::lround(v * height / 65536.0)), top, top + height - 1);
        };
        int64_t pos = static_cast<int64_t>(first);
        double mn = 0, mx = 0;
        for (int32_t x = 0; x < xe - xs; ++x) {
            const int64_t target = static_cast<int64_t>(x * ratio + first);
            const int64_t from = pos, to = x == 0 ? pos + 1 : std::min(target, frames);
            if (to > from) {
                mn = mx = 0;
                for (int64_t i = from; i < to; ++i) mx = std::max<double>(mx, hi[i]), mn = std::min<double>(mn, lo[i]);
                if (s->si_PeakLevel > 0 && !pair) mn = -mx;
                mn = static_cast<float>(mn * gain), mx = static_cast<float>(mx * gain);
                pos = to;
            }
            out.push_back({xs + x, yOf(mx), yOf(mn)});
        }
        return out;
    }
};

TEST_F(ArrangementWindowTest, TheOpenedProjectIsPaintedAsItsObjectsPeaksMarkersAndRangeSay) {
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->pi_View, nullptr);
    const pg::COLORREF wave = GetArrangementColours().sampleForeground;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = -1;
    for (int zoom = 0; zoom < 2; ++zoom) {
        // 100 values a pixel (the samples are drawn), then the whole 10 s (beyond
        // 128 values a pixel: the peak data are drawn).
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            TrackDisplay& d = t->si_Displays[0];
            d.td_VisibleStart = 0;
            d.td_VisibleEnd = zoom == 0 ? d.td_Width * 100 : 441000;
        }
        const pg::Surface shot = Render(v);
        // Two renders are identical.
        const pg::Surface again = Render(v);
        ASSERT_EQ(shot.Width(), again.Width());
        for (int32_t y = 0; y < shot.Height(); y += 1)
            for (int32_t x = 0; x < shot.Width(); ++x)
                ASSERT_EQ(shot.GetColor(x, y), again.GetColor(x, y)) << x << ',' << y << " zoom " << zoom;
        int32_t checkedColumns = 0;
        int32_t ti = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++ti) {
            const TrackDisplay& d = t->si_Displays[0];
            ASSERT_GT(d.td_Height, 60);
            const double spp = double(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width;
            EXPECT_EQ(spp > 128, zoom == 1);
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT) continue;
                ASSERT_FALSE(o->ple_Sample->si_TrackFlags2 & TF2_PEAKSPENDING);
                if (o->ple_StartZeit >= d.td_VisibleEnd) continue;
                const int32_t xs = SampleToPixel(&d, o->ple_StartZeit), xe = SampleToPixel(&d, o->ple_EndZeit);
                // The box: a white left and top edge from xs, a black bottom edge to xe - 1.
                EXPECT_EQ(shot.GetColor(xs, d.td_Top + 2), pg::RGB(255, 255, 255)) << ti << ' ' << xs;
                EXPECT_EQ(shot.GetColor(xs + 3, d.td_Top), pg::RGB(255, 255, 255)) << ti << ' ' << xs;
                EXPECT_EQ(shot.GetColor(xe - 3, d.td_Top + d.td_Height - 1), 0u) << ti << ' ' << xe;
                // The track's own background just outside an object that has no neighbour there.
                if (!PrevOf(o)) {
                    EXPECT_NE(shot.GetColor(xs - 1, d.td_Top + d.td_Height / 2), wave);
                }
                // Every waveform column between the frame edges, away from the volume
                // line and the label row at the bottom.
                const int32_t volumeY = ValueToPixel(&d, 16383);
                const int32_t labelTop = d.td_Top + d.td_Height - 18;

                for (const Column& c : ExpectedColumns(t, o, d)) {
                    if (c.x <= xs + 1 || c.x >= xe - 2) continue;
                    // The bar: wave colour, crossed only by the black envelope
                    // outline and volume line; its middle row in wave colour.
                    for (int32_t y = c.yTop; y <= c.yBottom && y < labelTop; ++y) {
                        const pg::COLORREF p = shot.GetColor(c.x, y);
                        ASSERT_TRUE(p == wave || p == 0) << "track " << ti << " x " << c.x << " y " << y << " rows "
                                                         << c.yTop << ".." << c.yBottom << std::hex << ' ' << p;
                    }
                    if (c.yBottom - c.yTop >= 2 && (c.yTop + c.yBottom) / 2 != volumeY) {
                        ASSERT_EQ(shot.GetColor(c.x, (c.yTop + c.yBottom) / 2), wave) << ti << ' ' << c.x;
                    }
                    for (int32_t y : {c.yTop - 1, c.yBottom + 1}) {
                        if (y > d.td_Top && y < labelTop) {
                            ASSERT_NE(shot.GetColor(c.x, y), wave) << "track " << ti << " x " << c.x << " y " << y;
                        }
                    }
                    ++checkedColumns;
                }
            }
        }
        EXPECT_GT(checkedColumns, 100);
        // Marker flags: a pole at each marker's pixel through the ruler.
        const pg::RECT ruler = SectionRulerRect(v, 0);
        const TrackDisplay& d0 = HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[0];
        for (int32_t pos : {1000, 50000}) {
            const int32_t x = SampleToPixel(&d0, pos);
            EXPECT_EQ(shot.GetColor(x, ruler.top + 1), 0u) << pos;
            EXPECT_EQ(shot.GetColor(x, ruler.bottom - 1), 0u) << pos;
        }
        if (zoom == 1) {
            // A range over the second track: inverted there, only its edges in the first.
            v->pi_RangeInfo.ri_Left = 20000, v->pi_RangeInfo.ri_Right = 60000;
            v->pi_RangeInfo.ri_StartChannel = v->pi_RangeInfo.ri_EndChannel = 1;
            const pg::Surface ranged = Render(v);
            SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
            const TrackDisplay& d1 = t1->si_Displays[0];
            const int32_t a = SampleToPixel(&d1, 20000), b = SampleToPixel(&d1, 60000);
            for (const TrackDisplay* d : {&d0, &d1})
                for (int32_t y = d->td_Top; y < d->td_Top + d->td_Height; ++y)
                    for (int32_t x = d->td_Left; x < d->td_Left + d->td_Width; ++x) {
                        const bool inverted = d == &d1 ? (x >= a && x <= b) : (x == a || x == b);
                        const pg::COLORREF before = shot.GetColor(x, y), now = ranged.GetColor(x, y);
                        ASSERT_EQ(now, inverted ? (~before & 0xFFFFFFu) : before) << x << ',' << y;
                    }
            if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
                EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(out) + "/arrangement.png", false));
            }
        }
    }
}

// What playback draws through the hooks the start-up installed: the cursor line
// at the play position in every track (drawn again to erase it), and the page
// turn when the position leaves the window, which paints the tracks of the new
// window before the line is drawn there.
TEST_F(ArrangementWindowTest, ThePlayCursorMovesAndTheViewPages) {
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    const PlayServiceHooks& ps = GetPlayServiceHooks();
    ASSERT_TRUE(ps.drawCursorLine && ps.updateDisplays && ps.invertCursorInWindow);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = -1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        t->si_Displays[0].td_VisibleStart = 0, t->si_Displays[0].td_VisibleEnd = t->si_Displays[0].td_Width * 100;
    const pg::Surface base = Render(v);
    HWND view = static_cast<CQor4View*>(v->pi_View)->Handle();
    // Only the cursor columns differ from `picture`, inverted.
    auto expectCursorAt = [&](const pg::Surface& picture, int32_t position, const char* what) {
        const pg::Surface now = h.Snapshot(view);
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            const TrackDisplay& d = t->si_Displays[0];
            const int32_t cx = SampleToPixel(&d, position);
            for (int32_t y = d.td_Top; y < d.td_Top + d.td_Height; ++y)
                for (int32_t x = d.td_Left; x < d.td_Left + d.td_Width; ++x) {
                    const pg::COLORREF a = picture.GetColor(x, y), b = now.GetColor(x, y);
                    ASSERT_EQ(b, x == cx ? (~a & 0xFFFFFFu) : a) << what << ' ' << x << ',' << y;
                }
        }
    };
    AudioOutUnit unit{};
    unit.pu_Primary = 1;
    unit.pu_Project = v;
    unit.pu_CursorPosition = -1;
    EngineSettings& es = GetEngineSettings();
    const int32_t savedFlags = es.Flags;
    es.Flags |= 0x2;  // page mode
    unit.pu_PlayPosition = 20000;
    UpdatePlayCursor(&unit);
    expectCursorAt(base, 20000, "first");
    unit.pu_PlayPosition = 30000;
    UpdatePlayCursor(&unit);
    expectCursorAt(base, 30000, "moved");
    // Past the window's end: the sections page and show the line in the new window.
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    const int32_t end = t0->si_Displays[0].td_VisibleEnd;
    unit.pu_PlayPosition = end + 1000;
    UpdatePlayCursor(&unit);
    EXPECT_GT(t0->si_Displays[0].td_VisibleStart, 0);
    EXPECT_LT(t0->si_Displays[0].td_VisibleStart, end + 1000);
    const pg::Surface paged = h.Snapshot(view);
    const pg::Surface fresh = Render(v);  // the same window painted anew, without the line
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
        const TrackDisplay& d = t->si_Displays[0];
        const int32_t cx = SampleToPixel(&d, end + 1000);
        for (int32_t y = d.td_Top; y < d.td_Top + d.td_Height; ++y)
            for (int32_t x = d.td_Left; x < d.td_Left + d.td_Width; ++x) {
                const pg::COLORREF a = fresh.GetColor(x, y), b = paged.GetColor(x, y);
                ASSERT_EQ(b, x == cx ? (~a & 0xFFFFFFu) : a) << "paged " << x << ',' << y;
            }
    }
    es.Flags = savedFlags;
}

// Without "Background" a selection change inverts the object's handles in the
// window, nothing else; the deselection inverts them back.
TEST_F(ArrangementWindowTest, SelectionWithoutBackgroundInvertsOnlyTheHandles) {
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    DrawModeTable()[DrawModeSlotOf(v)].flags1 &= ~DW_BACKGROUND;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = -1;
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    t0->si_TrackFlags |= TRK_FADE_HANDLES;
    PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    ASSERT_NE(o, nullptr);
    const pg::Surface base = Render(v);
    HWND view = static_cast<CQor4View*>(v->pi_View)->Handle();
    o->ple_Flags |= OBJ_SELECTED;
    RedrawChangedObjectSelection(v);
    const pg::Surface selected = h.Snapshot(view);
    int32_t handles = 0, changed = 0;
    for (int k = 0; k < kHandleKinds; ++k) handles += GetObjectHandleRect(o, k, 0).left >= 0 ? 1 : 0;
    ASSERT_GT(handles, 0);
    for (int32_t y = 0; y < base.Height(); ++y)
        for (int32_t x = 0; x < base.Width(); ++x) {
            if (base.GetColor(x, y) == selected.GetColor(x, y)) continue;
            ++changed;
            bool inside = false;
            for (int k = 0; k < kHandleKinds; ++k) {
                const RECT r = GetObjectHandleRect(o, k, 0);
                inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            }
            ASSERT_TRUE(inside) << x << ',' << y;
            ASSERT_EQ(selected.GetColor(x, y), ~base.GetColor(x, y) & 0xFFFFFFu) << x << ',' << y;
        }
    EXPECT_GT(changed, 0);
    o->ple_Flags &= ~OBJ_SELECTED;
    RedrawChangedObjectSelection(v);
    const pg::Surface back = h.Snapshot(view);
    for (int32_t y = 0; y < base.Height(); ++y)
        for (int32_t x = 0; x < base.Width(); ++x) ASSERT_EQ(back.GetColor(x, y), base.GetColor(x, y)) << x << ',' << y;
    ResetDrawModeTable();
}

// The ruler position marks: the cursor's triangle stands inverted at the cursor's
// pixel on the ruler's bottom edge; moving the cursor moves it (the old place
// restored by drawing it again); the play mark likewise; drawing again where
// nothing moved changes nothing.
TEST_F(ArrangementWindowTest, RulerMarksStandAtTheCursorAndMoveWithIt) {
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        t->si_Displays[0].td_VisibleStart = 0, t->si_Displays[0].td_VisibleEnd = t->si_Displays[0].td_Width * 100;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = -1;
    const pg::Surface base = Render(v);
    HWND view = static_cast<CQor4View*>(v->pi_View)->Handle();
    const TrackDisplay& d0 = HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[0];
    const pg::RECT ruler = SectionRulerRect(v, 0);
    ASSERT_GT(ruler.bottom, ruler.top);
    const int32_t foot = d0.td_Top - 2;
    // The ruler strip (and the rows down to the first track) equals `base` but
    // for the glyphs given, which are inverted.
    struct Glyph {
        bool play;
        int32_t position;
    };
    auto expectRuler = [&](std::initializer_list<Glyph> glyphs, const char* what) {
        const pg::Surface now = h.Snapshot(view);
        for (int32_t y = ruler.top; y < d0.td_Top; ++y)
            for (int32_t x = ruler.left; x < ruler.right; ++x) {
                bool inverted = false;
                for (const Glyph& g : glyphs) {
                    const int32_t cx = SampleToPixel(&d0, g.position), k = foot - y;
                    if (g.play) inverted ^= k >= 0 && k < 6 && x >= cx - 1 && x <= cx + 1;
                    else inverted ^= k >= 0 && k < 4 && x >= cx - k && x <= cx + k;
                }
                const pg::COLORREF a = base.GetColor(x, y), b = now.GetColor(x, y);
                ASSERT_EQ(b, inverted ? (~a & 0xFFFFFFu) : a) << what << ' ' << x << ',' << y;
            }
    };
    // A cursor set through the range setter.
    RangeInfo r = v->pi_RangeInfo;
    r.ri_Left = r.ri_Right = 20000;
    SetMarkedRange(v, &v->pi_RangeInfo, r, 1);
    expectRuler({{false, 20000}}, "cursor");
    r.ri_Left = r.ri_Right = 30000;
    SetMarkedRange(v, &v->pi_RangeInfo, r, 1);
    expectRuler({{false, 30000}}, "moved");
    // Nothing moved: drawn again (or forced) the picture stays.
    DrawRulerPositionMarksAll(v, nullptr, -1);
    expectRuler({{false, 30000}}, "again");
    DrawRulerPositionMarks(v, nullptr, -1, -1, 1);
    expectRuler({{false, 30000}}, "forced");
    // The play mark shown at a given position, and hidden again when nothing plays.
    DrawRulerPositionMarks(v, nullptr, -1, 45000, 2);
    expectRuler({{false, 30000}, {true, 45000}}, "play");
    DrawRulerPositionMarksAll(v, nullptr, -1);
    expectRuler({{false, 30000}}, "play hidden");
    // While this project plays, the play cursor's path moves the play mark with it.
    {
        AudioOutUnit& unit = GetAudioOutUnits()[0];
        const AudioOutUnit saved = unit;
        unit.pu_Project = v, unit.pu_Primary = 1, unit.pu_State = AOU_STARTED, unit.pu_CursorPosition = -1;
        unit.pu_PlayPosition = 40000;
        UpdatePlayCursor(&unit);
        expectRuler({{false, 30000}, {true, 40000}}, "playing");
        unit.pu_PlayPosition = 41000;
        UpdatePlayCursor(&unit);
        expectRuler({{false, 30000}, {true, 41000}}, "playing on");
        unit.pu_PlayPosition = -1;
        UpdatePlayCursor(&unit);  // the line erased
        unit = saved;
        DrawRulerPositionMarksAll(v, nullptr, -1);
        expectRuler({{false, 30000}}, "stopped");
    }
    // No cursor: nothing stands.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = -1;
    DrawRulerPositionMarksAll(v, nullptr, -1);
    expectRuler({}, "none");
    // A full paint shows the mark again, and two paints are identical.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 30000;
    const pg::Surface one = Render(v);
    const pg::Surface two = Render(v);
    for (int32_t y = 0; y < one.Height(); ++y)
        for (int32_t x = 0; x < one.Width(); ++x) ASSERT_EQ(one.GetColor(x, y), two.GetColor(x, y)) << x << ',' << y;
    const int32_t cx = SampleToPixel(&d0, 30000);
    EXPECT_EQ(one.GetColor(cx, foot), ~base.GetColor(cx, foot) & 0xFFFFFFu);
    EXPECT_EQ(one.GetColor(cx + 3, foot - 3), ~base.GetColor(cx + 3, foot - 3) & 0xFFFFFFu);
    if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
        EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(out) + "/arrangement-cursor.png", false));
    }
}

}  // namespace

namespace {

// The default arrangement skin as the build wrote it: an element's placement
// (bbox) and the source rectangle of one of its state pictures, read from vip.ini,
// and the picture itself.
struct SkinFacts {
    pg::Surface picture;
    std::map<std::string, std::string> lines;  // "SECTION/key" -> value
    SkinFacts() {
        const std::string folder = std::string(QOR_BINARY_DIR) + "/bitmaps/";
        pg::Dib dib;
        if (pg::ReadBmp(folder + "vip_arrange.bmp", &dib)) picture = pg::SurfaceFromDib(dib);
        std::istringstream in(qortest::ReadWholeFile(folder + "vip.ini"));
        std::string section;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') section = line.substr(1, line.find(']') - 1);
            else if (const size_t eq = line.find('='); eq != std::string::npos)
                lines[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    static std::vector<int32_t> Numbers(const std::string& text) {
        std::vector<int32_t> out;
        std::istringstream in(text);
        for (std::string part; std::getline(in, part, ',');)
            if (!part.empty() && (std::isdigit(static_cast<unsigned char>(part[0])) || part[0] == '-')) out.push_back(std::stoi(part));
        return out;
    }
    pg::RECT Box(const std::string& element) const {
        const std::vector<int32_t> n = Numbers(lines.at(element + "/bbox"));
        return {n[0], n[1], n[2], n[3]};
    }
    pg::RECT Source(const std::string& element, int state) const {
        const std::vector<int32_t> n = Numbers(lines.at(element + "/bitmap" + std::to_string(state)));
        return {n[0], n[1], n[2], n[3]};
    }
};

}  // namespace

// The bar under the tracks, the zoom buttons hanging from the section's corner and
// the two scroll bars stand where the layout put them, each showing its picture of
// the default skin; every kind of marker stands on the ruler with its own glyph.
TEST_F(ArrangementWindowTest, SectionHeaderScrollBarsAndMarkerGlyphsComeFromTheSkin) {
    const SkinFacts skin;
    ASSERT_GT(skin.picture.Width(), 0);
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    // One marker of every kind, unnamed, 40 pixels apart at 100 samples a pixel,
    // between the fixture's markers at 1000 and 50000.
    struct Kind {
        uint32_t flags, tempoFlags;
        const char* element;
        int state;
    } kinds[] = {{0x800, 0, "MARKER_PAUSE", 0},       {0x200, 0, "MARKER_INDEX", 0},
                 {0x1000, 0, "MARKER_INDEX", 0},      {0x400, 0, "MARKER_SUBINDEX", 0},
                 {0x2000, 0, "MARKER_PUNCHIN", 0},    {0x4000, 0, "MARKER_PUNCHOUT", 0},
                 {0x100, 0, "MARKER_TEMPO", 0},       {0x100, 0x80, "MARKER_TEMPO", 1},
                 {0x100, 0x40, "MARKER_MEASURE", 0},  {0x100, 0x10, "MARKER_BARPOSITION", 0}};
    std::vector<int32_t> positions;
    for (size_t i = 0; i < std::size(kinds); ++i) {
        MarkerListEntry* m = CreateMarkerListEntry("test", 1);
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = 8000 + static_cast<int32_t>(i) * 4000;
        m->mle_Flags = kinds[i].flags;
        m->mle_Flags2 = kinds[i].tempoFlags;
        m->mle_CdWord = 3;
        AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
        positions.push_back(m->mle_Start);
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        t->si_Displays[0].td_VisibleStart = 0, t->si_Displays[0].td_VisibleEnd = t->si_Displays[0].td_Width * 100;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = -1;
    const pg::Surface shot = Render(v);
    const ViewLayoutResult& L = static_cast<CQor4View*>(v->pi_View)->Layout();
    const pg::RECT s = L.sections[0];
    ASSERT_EQ(L.bottomBar, 16);
    // Every pixel of a picture of the skin at (x, y) that lies in the window (the
    // vertical bar and its buttons start one pixel right of the tracks' last column,
    // so their last column falls beyond the window's edge).
    auto expectPicture = [&](const pg::RECT& src, int32_t x, int32_t y, const std::string& what) {
        for (int32_t r = src.top; r < src.bottom; ++r)
            for (int32_t c = src.left; c < src.right && x + c - src.left < shot.Width(); ++c)
                ASSERT_EQ(shot.GetColor(x + c - src.left, y + r - src.top), skin.picture.GetColor(c, r))
                    << what << " at " << x + c - src.left << ',' << y + r - src.top;
    };
    // The zoom buttons: placed from the section's bottom-right corner, raised.
    const HeadControl* header = SectionHeaderControls(v, 0);
    const std::pair<int32_t, const char*> zooms[] = {{kHeaderVZoomIn, "VZOOMIN_BUTTON"}, {kHeaderVZoomOut, "VZOOMOUT_BUTTON"},
                                                     {kHeaderHZoomIn, "HZOOMIN_BUTTON"}, {kHeaderHZoomOut, "HZOOMOUT_BUTTON"}};
    for (const auto& [index, name] : zooms) {
        const pg::RECT box = skin.Box(name);
        EXPECT_EQ(header[index].x, s.right + box.left) << name;
        EXPECT_EQ(header[index].y, s.bottom + box.top) << name;
        expectPicture(skin.Source(name, 0), s.right + box.left, s.bottom + box.top, name);
    }
    // The bottom bar's tile left of the scroll bar; its right end right of the buttons.
    const pg::RECT tile = skin.Source("BOTTOM_TILE", 0);
    expectPicture({tile.left, tile.top, tile.left + 2, tile.bottom}, s.left, s.bottom - 16, "bottom tile");
    const pg::RECT corner = skin.Source("BOTTOM_RIGHTCORNER", 0);
    expectPicture(corner, s.right - (corner.right - corner.left), s.bottom - 16, "bottom right corner");
    // The horizontal bar in the bottom bar: the track beyond the thumb, between the
    // bar's left edge and the horizontal zoom buttons.
    const TrackDisplay& across = v->pi_TrackDisplays[3];
    const HeadControl& lastTimeField = header[kHeaderTime0 + 2];
    ASSERT_GT(lastTimeField.height, 0);
    EXPECT_EQ(across.td_Left, lastTimeField.x + lastTimeField.width + 10);
    EXPECT_EQ(across.td_Left + across.td_Width, header[kHeaderHZoomOut].x - 2);
    EXPECT_EQ(across.td_Top, s.bottom - 14);
    const int32_t length = v->pi_Length, usable = across.td_Width - 16;
    const TrackDisplay& d0 = HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[0];
    const int32_t thumbEnd = across.td_Left + static_cast<int32_t>(int64_t(d0.td_VisibleEnd) * usable / length) + 16;
    const pg::RECT track = skin.Source("HSCROLLBAR", 0);
    const int32_t x = thumbEnd + 20, column = track.left + (x - across.td_Left) % (track.right - track.left);
    expectPicture({column, track.top, column + 1, track.bottom}, x, across.td_Top, "horizontal scroll track");
    // The vertical bar right of the tracks: both tracks are shown, the thumb fills it.
    const TrackDisplay& down = v->pi_TrackDisplays[0];
    EXPECT_EQ(down.td_Left, d0.td_Left + d0.td_Width);
    const pg::RECT body = skin.Source("VSCROLLBAR", 1);
    expectPicture({body.left, body.top, body.right, body.top + 1}, down.td_Left, down.td_Top + 40, "vertical thumb");
    // The head of the first track: the corner above the column, the mute button from
    // the head's top-left corner, the volume fader's handle where its value puts it.
    // (its last row carries the current track's frame line).
    pg::RECT corner0 = skin.Source("TOP_LEFTCORNER", 0);
    corner0.bottom -= 1;
    corner0.right = corner0.left + skin.Box("MULTICARD_BUTTON").left;  // left of the project bar's buttons
    expectPicture(corner0, 0, s.top - L.rulerHeight, "corner above the heads");
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    const pg::RECT mute = skin.Box("MUTE_BUTTON");
    expectPicture(skin.Source("MUTE_BUTTON", 0), mute.left, d0.td_Top + mute.top, "mute button");
    const int32_t faderWidth = std::min(160, L.headWidth - 4), handle = 8;
    const int32_t volume = t0->si_MixChannel.mc_Volume;
    const int32_t handleX = 2 + static_cast<int32_t>(int64_t(faderWidth - handle) * (volume + 32768) / (98303 + 32768));
    expectPicture(skin.Source("VOLUME_FADERHANDLE", volume == 32767 ? 0 : 1), handleX, d0.td_Top + mute.top + 45,
                  "volume handle");
    // The separator lines under the first track, the current one: its first two lines
    // in the selection colour, the third in the third gap colour.
    ASSERT_EQ(GetCurrentTrackIndex(v), 0);
    auto rgb = [&](const std::string& key) {
        const std::vector<int32_t> n = SkinFacts::Numbers(skin.lines.at("dialog/" + key));
        return pg::RGB(n[0], n[1], n[2]);
    };
    const int32_t below = d0.td_Top + d0.td_Height + 2;
    for (int32_t x : {d0.td_Left + 3, d0.td_Left + d0.td_Width / 2}) {
        EXPECT_EQ(shot.GetColor(x, below), rgb("trackselectcolor")) << x;
        EXPECT_EQ(shot.GetColor(x, below + 1), rgb("trackselectcolor")) << x;
        EXPECT_EQ(shot.GetColor(x, below + 2), rgb("trackgapcolor3")) << x;
    }
    // The markers: each kind's glyph on the ruler's bottom edge, its pole at the position.
    const pg::RECT ruler = SectionRulerRect(v, 0);
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const int32_t mx = SampleToPixel(&d0, positions[i]);
        const pg::RECT box = skin.Box(kinds[i].element);
        const pg::RECT src = skin.Source(kinds[i].element, kinds[i].state);
        // A column of the glyph that neither the pole nor a label covers.
        const int32_t c = box.left < 0 ? src.left : src.left + 1;
        expectPicture({c, src.top, c + 1, src.bottom}, mx + box.left + (c - src.left), ruler.top + box.top,
                      kinds[i].element);
        EXPECT_EQ(shot.GetColor(mx, ruler.top + 1), 0u) << kinds[i].element;
    }
    if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
        EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(out) + "/arrangement-header.png", false));
    }
}

// The time fields of section 0's header: start, length and end of the range, each
// a skin width + 10 apart in the bottom bar from the section's left edge; a cursor
// shows its position and leaves length and end empty. Showing a position in the
// time displays redraws the field of that kind in the window and only that one.
TEST_F(ArrangementWindowTest, SectionHeaderTimeFieldsShowTheRangeFromTheSkin) {
    const SkinFacts skin;
    ASSERT_GT(skin.picture.Width(), 0);
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    v->pi_Displays = 2;
    const pg::RECT box = skin.Box("TIME_EDIT");
    const std::vector<int32_t> b3 = SkinFacts::Numbers(skin.lines.at("TIME_EDIT/bbox3"));
    const pg::RECT src = skin.Source("TIME_EDIT", 0);
    const std::vector<int32_t> colour = SkinFacts::Numbers(skin.lines.at("TIME_EDIT/textcolorRGB"));
    const pg::COLORREF text = pg::RGB(colour[0], colour[1], colour[2]);
    // Pixels of the text colour in the time part of a field at (x, y).
    auto timePixels = [&](const pg::Surface& shot, int32_t x, int32_t y) {
        int n = 0;
        for (int32_t r = b3[1]; r < b3[3]; ++r)
            for (int32_t c = b3[0]; c < b3[2]; ++c) n += shot.GetColor(x + c - box.left, y + r - box.top) == text;
        return n;
    };
    const struct {
        int32_t left, right;
        int32_t shown[3];
    } cases[] = {{44100, 132300, {44100, 88200, 132300}}, {88200, 22050, {22050, 66150, 88200}},
                 {22050, 22050, {22050, -1, -1}}};
    const char* labels[] = {"St.", "Len", "End"};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.left);
        v->pi_RangeInfo.ri_Left = k.left;
        v->pi_RangeInfo.ri_Right = k.right;
        const pg::Surface shot = Render(v);
        const ViewLayoutResult& L = static_cast<CQor4View*>(v->pi_View)->Layout();
        ASSERT_EQ(L.sectionCount, 2);
        const pg::RECT s = L.sections[0];
        const HeadControl* header = SectionHeaderControls(v, 0);
        const int32_t step = (src.right - src.left) + 10;
        for (int32_t i = 0; i < 3; ++i) {
            const HeadControl& f = header[kHeaderTime0 + i];
            const int32_t x = s.left + 2 + i * step, y = s.bottom + box.top;
            EXPECT_EQ(f.x, x) << i;
            EXPECT_EQ(f.y, y) << i;
            EXPECT_STREQ(f.text, labels[i]);
            EXPECT_EQ(f.timeValue, k.shown[i]) << i;
            // The panel's first column is the skin's picture; the time is drawn only
            // where there is one.
            for (int32_t r = src.top; r < src.bottom; ++r)
                ASSERT_EQ(shot.GetColor(x, y + r - src.top), skin.picture.GetColor(src.left, r)) << i << ',' << r;
            EXPECT_EQ(timePixels(shot, x, y) > 0, k.shown[i] >= 0) << i;
        }
        // Three kinds make three fields, and only section 0 of an ordinary project has them.
        EXPECT_EQ(header[kHeaderTime0 + 3].height, 0);
        for (int32_t i = 0; i < kTimeFieldsPerSection; ++i) EXPECT_EQ(SectionHeaderControls(v, 1)[kHeaderTime0 + i].height, 0);
    }
    // The time display path: the start field takes the position and is redrawn at
    // once; the others keep their pixels.
    const HeadControl* header = SectionHeaderControls(v, 0);
    const auto view = static_cast<CQor4View*>(v->pi_View)->Handle();
    v->pi_RangeInfo.ri_Left = 44100;
    v->pi_RangeInfo.ri_Right = 132300;
    const pg::Surface before = Render(v);
    ASSERT_TRUE(GetViewHooks().showPositionInTimeDisplays);
    GetViewHooks().showPositionInTimeDisplays(v, 0, 441000);
    h.Pump();
    const pg::Surface after = h.Snapshot(view);
    EXPECT_EQ(header[kHeaderTime0].timeValue, 441000);
    EXPECT_EQ(header[kHeaderTime0 + 1].timeValue, 88200);
    auto fieldDiffers = [&](int32_t i) {
        const HeadControl& f = header[kHeaderTime0 + i];
        for (int32_t r = 0; r < f.height; ++r)
            for (int32_t c = 0; c < f.width; ++c)
                if (before.GetColor(f.x + c, f.y + r) != after.GetColor(f.x + c, f.y + r)) return true;
        return false;
    };
    EXPECT_TRUE(fieldDiffers(0));
    EXPECT_FALSE(fieldDiffers(1));
    EXPECT_FALSE(fieldDiffers(2));
    if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
        EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(out) + "/arrangement-time-fields.png", false));
    }
    // The crossfade editor has no time fields; a split-time-fields project shows
    // groups in sections 0 and 1.
    EXPECT_EQ(GetTimeFieldGroup(v, 0), 0);
    EXPECT_EQ(GetTimeFieldGroup(v, 1), -1);
    v->pi_State |= kStateSplitTimeFields;
    EXPECT_EQ(GetTimeFieldGroup(v, 0), 2);
    EXPECT_EQ(GetTimeFieldGroup(v, 1), 1);
    EXPECT_EQ(GetTimeFieldGroup(v, 2), -1);
    v->pi_State |= kStateCrossfadeEditor;
    EXPECT_EQ(GetTimeFieldGroup(v, 0), -1);
    v->pi_State &= ~(kStateSplitTimeFields | kStateCrossfadeEditor);
    v->pi_Displays = 1;
}


// The project bar of a virtual project with heads: the snapshot buttons stand on
// the corner under the head column, the other buttons on the corner above it, each
// placed and painted as the skin says; the busses button shows only with a bus.
TEST_F(ArrangementWindowTest, ProjectBarButtonsStandOnTheHeadColumnCornersFromTheSkin) {
    const SkinFacts skin;
    ASSERT_GT(skin.picture.Width(), 0);
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    pg::Surface shot = Render(v);
    const ViewLayoutResult& L = static_cast<CQor4View*>(v->pi_View)->Layout();
    const pg::RECT s = L.sections[0];
    const HeadControl* bar = ProjectBarControls(v);
    // The button's second column (its first is the light edge of every button face).
    auto expectButton = [&](const char* name, int32_t x, int32_t y) {
        const pg::RECT src = skin.Source(name, 0);
        for (int32_t r = src.top; r < src.bottom; ++r)
            ASSERT_EQ(shot.GetColor(x + 1, y + r - src.top), skin.picture.GetColor(src.left + 1, r)) << name << ' ' << r;
    };
    const struct {
        int32_t index;
        const char* name;
        bool below;
    } buttons[] = {{kBarMixSnapshot0, "LOADSTATUS1_BUTTON", true},      {kBarMixSnapshot0 + 3, "LOADSTATUS4_BUTTON", true},
                   {kBarViewSnapshot0, "LOADZOOM1_BUTTON", true},       {kBarViewSnapshot0 + 3, "LOADZOOM4_BUTTON", true},
                   {kBarMulticard, "MULTICARD_BUTTON", false},          {kBarSurround, "SURROUND_BUTTON", false},
                   {kBarMarkers, "MARKERS_BUTTON", false},              {kBarGrid, "GRID_BUTTON", false},
                   {kBarGlobalMute, "GLOBALMUTE_BUTTON", false},        {kBarGlobalSolo, "GLOBALSOLO_BUTTON", false},
                   {kBarGlobalMixFx, "GLOBALMIXFX_BUTTON", false}};
    for (const auto& b : buttons) {
        const pg::RECT box = skin.Box(b.name);
        const int32_t y = (b.below ? s.bottom : s.top - L.rulerHeight) + box.top;
        EXPECT_EQ(bar[b.index].x, box.left) << b.name;
        EXPECT_EQ(bar[b.index].y, y) << b.name;
        EXPECT_EQ(bar[b.index].width, box.right - box.left) << b.name;
        expectButton(b.name, box.left, y);
    }
    // Without a bus the busses button is placed but the corner shows through.
    const pg::RECT busBox = skin.Box("HIDE_BUSSES");
    const int32_t busY = s.top - L.rulerHeight + busBox.top;
    EXPECT_EQ(bar[kBarHideBusses].x, busBox.left);
    const pg::RECT corner = skin.Source("TOP_LEFTCORNER", 0);
    for (int32_t r = 0; r < busBox.bottom - busBox.top; ++r)
        EXPECT_EQ(shot.GetColor(busBox.left + 1, busY + r), skin.picture.GetColor(corner.left + busBox.left + 1, corner.top + busBox.top + r)) << r;
    SampleInfo* last = TrackAt(v, TrackCount(v) - 1);
    last->si_BusFlags |= ROUTE_BUS;
    shot = Render(v);
    expectButton("HIDE_BUSSES", busBox.left, busY);
    last->si_BusFlags &= ~ROUTE_BUS;
}
