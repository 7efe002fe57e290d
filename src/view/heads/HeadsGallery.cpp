// The heads gallery page.
#include "view/heads/HeadsGallery.h"

#include <cstdio>
#include <cstring>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"
#include "ui/skin/SkinBitmap.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {

// Paints a sample picture of two track heads, grids, a range overlay, scroll bars and a wave
// display into a bitmap, without opening a window. RunHeadsGallery loads the skin, creates a
// two-track project and a wave project, gives the tracks contrasting values and lets LayTrack set
// the geometry that the drawing functions read from the displays and head controls. Drawing order
// matters, because later parts paint over earlier ones and one display is changed halfway through.
// The picture is written when a folder is given, then projects and skin are released.
ProjektInfo* NewProject(int32_t kind, int32_t tracks, int32_t length) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = length;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = tracks;
    r.pr_Sample.sr_Kind = kind;
    r.pr_Sample.sr_Name = kind == 2 ? "gallery.VIP" : "gallery.RAP";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = 44100;
    r.pr_VisibleTracks = tracks;
    return CreateProjekt(&r);
}

void Place(HeadControl* c, int32_t element, int32_t x, int32_t y, int32_t w, int32_t h, const char* text) {
    // The skin's own position wins where it has the element; the x, y, width and height passed in
    // count only in the fallback below.
    PlaceHeadControl(c, element, 0, y, y + 200);
    if (c->element == 0) {  // classic look where the skin lacks the element
        c->x = x, c->y = y, c->width = w, c->height = h;
        c->faceUp = 0xC0C0C0, c->faceDown = 0x9090E0;
    }
    std::strncpy(c->text, text, 30);
}

void LayTrack(ProjektInfo* pi, int32_t index, int32_t top, int32_t height) {
    SampleInfo* t = TrackAt(pi, index);
    TrackDisplay& d = t->si_Displays[0];
    // The display starts at x 240 and leaves the strip to its left for the head controls. Its
    // 441000 visible samples are 10 seconds at the project's rate of 44100.
    d.td_Left = 240, d.td_Top = top, d.td_Width = 560, d.td_Height = height;
    d.td_VisibleStart = 0, d.td_VisibleEnd = 441000;
    d.td_TopValue = 32767, d.td_BottomValue = -32768;
    d.td_Project = pi;
    HeadControl* c = TrackHeadControls(t);
    Place(&c[kHeadTrackType], 32, 4, top + 2, 14, 14, "");
    Place(&c[kHeadMute], 5, 20, top + 2, 16, 16, "M");
    Place(&c[kHeadSolo], 6, 38, top + 2, 16, 16, "S");
    Place(&c[kHeadRecord], 10, 56, top + 2, 16, 16, "R");
    Place(&c[kHeadTrackInfo], 4, 76, top + 2, 150, 16, "");
    Place(&c[kHeadVolumeFader], 1, 4, top + 24, 150, 14, "");
    Place(&c[kHeadPanFader], 2, 4, top + 44, 150, 14, "");
    Place(&c[kHeadVolumeValue], 59, 160, top + 24, 60, 14, "");
    Place(&c[kHeadPanValue], 60, 160, top + 44, 60, 14, "");
    HeadControl& v = c[kHeadVolumeFader];
    // The default lies in the middle of the range: 32767 is 65535 above the minimum, half of the
    // full span of 131071.
    v.minimum = -32768, v.maximum = 98303, v.defaultValue = 32767, v.pageStep = 1000;
    // The placement may leave no handle size, as where the skin lacks the element; 10 pixels then
    // keep the handle visible.
    if (v.handleSize <= 0) v.handleSize = 10;
    HeadControl& p = c[kHeadPanFader];
    p.minimum = -32768, p.maximum = 32767, p.defaultValue = 0;
    if (p.handleSize <= 0) p.handleSize = 10;
}

}  // namespace

int RunHeadsGallery(const std::string& dir) {
    if (!GI && CreateGlobalInfo() != 1) return 1;
    LoadArrangementSkin(SkinBitmapsFolder(), "");
    ProjektInfo* vip = NewProject(2, 2, 441000);
    ProjektInfo* wave = NewProject(1, 1, 44100);
    if (!vip || !wave) return 1;
    vip->pi_DrawMode = 0;
    // Heads are switched on in entry 0 of the draw mode table, the entry the project's draw mode 0
    // selects.
    DrawModeTable()[0].flags1 |= DM_HEADS;
    vip->pi_TimeFormat = 2;
    vip->pi_Displays = 1;
    vip->pi_VisibleStartChannels[0] = 0;
    vip->pi_VisibleEndChannels[0] = 2;
    std::snprintf(TrackAt(vip, 0)->si_TrackName, 128, "Vocals");
    std::snprintf(TrackAt(vip, 1)->si_TrackName, 128, "Guitar");
    // The values spread the handles over their ranges: volume at the default and at the maximum of
    // 98303, pan a quarter of the way along (-16384) and at the far end (32767).
    TrackAt(vip, 0)->si_MixChannel.mc_Volume = 32767;
    TrackAt(vip, 0)->si_MixChannel.mc_Pan = -16384;
    TrackAt(vip, 1)->si_MixChannel.mc_Volume = 98303;
    TrackAt(vip, 1)->si_MixChannel.mc_Pan = 32767;
    TrackHeadControls(TrackAt(vip, 0))[kHeadMute].flags = HC_ON;
    LayTrack(vip, 0, 40, 90);
    LayTrack(vip, 1, 140, 90);
    ProjectGridSwitch(vip) = true;

    pg::Bitmap bm(820, 460);
    pg::DC dc;
    // What is drawn through the context lands in this bitmap's surface, which is the one written
    // as PNG at the end.
    dc.SelectObject(&bm);
    bm.surface.Fill(pg::RGB(160, 160, 160));
    dc.FillSolidRect(240, 0, 560, 38, pg::RGB(210, 210, 210));
    for (int32_t i = 0; i < 2; ++i) {
        SampleInfo* t = TrackAt(vip, i);
        const TrackDisplay& d = t->si_Displays[0];
        // The head background is 236 pixels wide, which leaves a 4-pixel gap before the display at
        // 240.
        dc.FillSolidRect(0, d.td_Top, 236, d.td_Height, pg::RGB(192, 192, 192));
        dc.FillSolidRect(d.td_Left, d.td_Top, d.td_Width, d.td_Height, pg::RGB(236, 236, 236));
    }
    // The ruler labels over the first track, the grid lines over both.
    DrawDisplayGrid(vip, &TrackAt(vip, 0)->si_Displays[0], &dc, 1, GRID_LABELS);
    DrawDisplayGrid(vip, &TrackAt(vip, 1)->si_Displays[0], &dc, 1, 0);
    for (int32_t i = 0; i < 2; ++i) DrawTrackHead(vip, TrackAt(vip, i), &TrackAt(vip, i)->si_Displays[0], i, &dc, 0);
    const RangeInfo range{88200, 220500, 0x3FFFFFFF, static_cast<int32_t>(0xC0000000u), {}, 0, 0};
    // Comes after grid and heads, so the range lies over what they painted.
    DrawRangeOverlay(vip, &range, &dc);
    // Scroll bars: horizontal under the tracks, vertical at their right.
    TrackDisplay& h = vip->pi_TrackDisplays[3];
    // The second track ends at 140 + 90 = 230, so the horizontal bar starts 6 pixels below it. The
    // vertical bar spans 40 to 230, the height of both tracks.
    h.td_Left = 240, h.td_Top = 236, h.td_Width = 560, h.td_Height = 14;
    TrackDisplay& v = vip->pi_TrackDisplays[0];
    v.td_Left = 802, v.td_Top = 40, v.td_Width = 14, v.td_Height = 190;
    // Narrowed only now, because the grid was to show the full length. The section becomes 220500
    // - 44100 = 176400 samples, 40 percent of the project, beginning a tenth of the way in.
    TrackAt(vip, 0)->si_Displays[0].td_VisibleStart = 44100;
    TrackAt(vip, 0)->si_Displays[0].td_VisibleEnd = 220500;
    DrawSectionScrollBars(vip, &dc);

    // A wave display with its amplitude lines.
    TrackDisplay& w = HeadOf<SampleInfo>(&wave->pi_TrackList)->si_Displays[0];
    // The wave display ends at 270 + 180 = 450, inside the bitmap's height of 460, and shows one
    // second, 44100 samples.
    w.td_Left = 240, w.td_Top = 270, w.td_Width = 560, w.td_Height = 180;
    w.td_VisibleStart = 0, w.td_VisibleEnd = 44100;
    w.td_TopValue = 32767, w.td_BottomValue = -32768;
    wave->pi_TimeFormat = 1;
    dc.FillSolidRect(w.td_Left, w.td_Top, w.td_Width, w.td_Height, pg::RGB(236, 236, 236));
    DrawDisplayGrid(wave, &w, &dc, 1, GRID_LABELS);

    int rc = 0;
    // With an empty folder everything is still drawn but no file is written, and the result is 0.
    // A failed write sets the result to 1 and still runs the cleanup below.
    if (!dir.empty()) {
        std::string error;
        if (!pg::WritePng(dir + "/gallery-heads.png", bm.surface, &error)) {
            std::fprintf(stderr, "gallery-heads: %s\n", error.c_str());
            rc = 1;
        }
    }
    // Done while the project still exists, since the call needs its pointer.
    ForgetHeadControls(vip);
    // Deleting a project may close others: take them from the lists until none is left.
    while (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(p);
    while (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(p);
    // Released after the projects, when nothing is left to draw with it.
    FreeArrangementSkin();
    return rc;
}
