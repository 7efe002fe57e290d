// Layout of a project window: sections, track rectangles, head column.
#include "view/arrangement/ViewLayout.h"
#include "engine/EngineSettings.h"
#include "media/video/VideoDraw.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/Lists.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadMeters.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/ViewState.h"

// Divides a window's client rectangle into one to three display sections, shares each section's
// height among its tracks, and then hangs the skin's controls and scroll bars on the result.
// LayoutProject drives it: it writes the tracks' display rectangles and fills the result
// structure, which the three Place functions then read. The head controls also read the track
// rectangles of section 0, so they must be placed after the heights are shared out. Controls are
// blanked before they are placed, and a height of 0 marks a control as hidden to the code that
// follows.
int32_t GetTrackDrawHeight(ProjektInfo* pi, int32_t a) {
    // With a border the amount taken off grows with the allotment: 21 gives 15, 20 gives 16, 8
    // gives 5. The lower limit of 1 covers tiny or negative allotments.
    if (DrawFlags(pi) & DM_BORDER) return std::max(1, a > 20 ? a - 6 : a >= 9 ? a - 4 : a - 3);
    return std::max(1, a - 2);
}

bool LayoutProject(ProjektInfo* pi, const plat::gfx::RECT& clientIn, ViewLayoutResult* out) {
    // Leaves before out is touched, so the caller keeps its old result here; the false further
    // down comes after the reset.
    if (!pi || !out || TrackCount(pi) == 0) return false;
    ViewLayoutResult& L = *out;
    L = ViewLayoutResult{};
    plat::gfx::RECT c = clientIn;
    const bool vertical = DrawFlags(pi) & DM_VERTICAL;
    if (vertical) {
        // Swaps x and y so that the rest of the layout can treat time as running along x in both
        // orientations. The rectangles in the result are then in swapped coordinates too, and the
        // margins below mean 18 pixels from the window's top and 2 from its left.
        c = {clientIn.top, clientIn.left, clientIn.bottom, clientIn.right};
        c.left += 18;
        c.top += 2;
    }
    // The video track takes the top when the window has room for it and the tracks.
    const int32_t stripHeight = GetEngineSettings().VideoHeight;
    // Needs the stream link plus either the track or the frame link. The strip and its 5 pixel gap
    // come off before the sections are divided, so the split percentage applies to the remaining
    // height.
    if (!vertical && IsVirtualProject(pi) && (pi->pi_LinkFlags & (LF_TRACK | LF_FRAMES)) &&
        (pi->pi_LinkFlags & LF_STREAMS) && stripHeight > 0 && c.bottom - c.top > stripHeight + 100) {
        L.videoStrip = {c.left, c.top, c.right, c.top + stripHeight};
        c.top += stripHeight + 5;
    }
    const int32_t R = RulerHeight();
    L.rulerHeight = R;
    const int32_t H = c.bottom - c.top, p = std::clamp(SectionSplitPercent(), 1, 99);
    const int32_t n = std::clamp(pi->pi_Displays, 1, 3);
    L.sectionCount = n;
    if (n == 1) {
        L.sections[0] = {c.left, c.top + R, c.right, c.bottom};
    } else {
        // Each section starts one ruler height below its share, which leaves the ruler band just
        // above it. With c.top 0, a height of 600, a split of 50 and a ruler of 20, section 0
        // covers 20 to 300 and the lower ones 320 to 600.
        const int32_t split = c.top + H * p / 100;
        L.sections[0] = {c.left, c.top + R, c.right, split};
        if (n == 2) {
            L.sections[1] = {c.left, split + R, c.right, c.bottom};
        } else {
            const int32_t mid = c.left + (c.right - c.left) / 2;
            L.sections[1] = {c.left, split + R, mid, c.bottom};
            L.sections[2] = {mid, split + R, c.right, c.bottom};
        }
    }
    const bool heads = IsVirtualProject(pi) && (DrawFlags(pi) & DM_HEADS);
    if (heads) {
        L.headWidth = ElementWidth(19, 0, 0);
        // Only section 0 gives up room for the head column; the lower sections keep the full
        // width.
        L.sections[0].left += L.headWidth;
    }
    L.bottomBar = GetSkinElement(34, 0) ? ElementHeight(34, 0, 0) : 0;
    const int32_t tracks = TrackCount(pi);
    const int32_t barWidth = ElementWidth(53, 0, 0);
    const int32_t fixedHeight = ElementHeight(19, 1, 0);
    for (int32_t k = 0; k < n; ++k) {
        const plat::gfx::RECT& s = L.sections[k];
        int32_t first = std::clamp(pi->pi_VisibleStartChannels[k], 0, tracks);
        int32_t last = std::clamp(pi->pi_VisibleEndChannels[k], 0, tracks);  // exclusive
        if (ActsAsWave(pi)) first = 0, last = tracks;
        // An empty range in section 0 ends the layout before any control is placed. In another
        // section it only leaves that section's track displays as they were.
        if (last <= first) {
            if (k == 0) return false;
            continue;
        }
        const int32_t visible = last - first;
        int32_t collapsed = 0, fixed = 0, weighted = 0;
        int64_t weightSum = 0;
        std::vector<int32_t> value(tracks, 0);
        for (int32_t i = first; i < last; ++i) {
            int32_t v = TrackHeightValue(TrackAt(pi, i), k);
            // Without the old spacing, fixed heights and relative weights fall back to the default
            // weight, so only collapsing still has an effect.
            if (!OldTrackSpacing() && v >= -1) v = 0;
            value[i] = v;
            if (v < -1) ++collapsed;
            else if (v == -1) ++fixed;
            else ++weighted, weightSum += v == 0 ? 32768 : v;
        }
        // S is the mean weight of the weighted tracks, and W the share of a track of that weight.
        // Weights 32768 and 65536 over 600 free pixels give S 49152 and W 300, hence shares of 200
        // and 400.
        const int64_t S = std::max<int64_t>(1, weighted ? weightSum / weighted : 32768);
        const int32_t sectionHeight = s.bottom - s.top;
        int64_t W = (sectionHeight - R) / visible;
        // Collapsed tracks leave the divisor, and the test for other tracks prevents a division by
        // zero. The factor S / 32768 cancels the later division by S, so a default track gets the
        // even share: 600 pixels and three tracks, one of them collapsed, give it 300.
        if (collapsed && visible > collapsed) W = (sectionHeight - R) / (visible - collapsed) * S / 32768;
        if (fixed && fixedHeight > 0 && fixedHeight < GetTrackDrawHeight(pi, static_cast<int32_t>(W)) &&
            visible - collapsed - fixed > 0) {
            // Space that fixed tracks do not need goes to the weighted ones. With 600 pixels free,
            // one track fixed at 40 and two default tracks, W rises from 200 to 280; the maximum
            // below keeps it from falling.
            const int64_t w2 = S * ((sectionHeight - fixed * fixedHeight - R) / (visible - collapsed - fixed)) / 32768;
            W = std::max(W, w2);
        }
        int32_t y = s.top;
        const bool separator = GetArrangementSkin().file.trackgapcolor[0] != -1;
        for (int32_t i = 0; i < tracks; ++i) {
            TrackDisplay& d = TrackAt(pi, i)->si_Displays[k];
            d.td_Section = k;
            d.td_Project = pi;
            d.td_Left = s.left + 1;
            d.td_Width = s.right - s.left - barWidth;
            if (i < first || i >= last) {
                // Tracks outside the range still get a left edge, width and owner, but a height of
                // 1, which the head code treats as not visible.
                d.td_Top = s.top;
                d.td_Height = 1;
            } else {
                const int32_t v = value[i];
                int64_t share = v < -1 ? 0 : v == -1 ? fixedHeight : v == 0 ? W * 32768 / S : W * v / S;
                // When every visible track is collapsed under the old spacing, the tops still
                // advance by an even share although the heights stay 0.
                if (collapsed == visible && OldTrackSpacing()) share = W;
                d.td_Top = y;
                // y advances by the whole share while the drawn height is smaller, which leaves
                // the gap between tracks. A share of 200 with a border draws 194, plus 1 from the
                // growth below.
                d.td_Height = v < -1 ? 0 : GetTrackDrawHeight(pi, static_cast<int32_t>(share));
                y += static_cast<int32_t>(share);
                if (v >= -1) d.td_Height += 1;
            }
            // Together with the values set above, the track now begins at the section's left edge
            // and ends one pixel inside the scroll bar's width, which PlaceSectionControls allows
            // for.
            d.td_Left -= 1;
            d.td_Width += 1;
            if (separator) d.td_Top += 1;
        }
        // The last visible track reaches the section's bottom bar.
        TrackDisplay& lastD = TrackAt(pi, last - 1)->si_Displays[k];
        const int32_t bottom = s.bottom - L.bottomBar;
        // Only stretches: a last track that is collapsed or already reaches the bar keeps its
        // height.
        if (lastD.td_Height > 0 && lastD.td_Top + lastD.td_Height < bottom) lastD.td_Height = bottom - lastD.td_Top;
    }
    if (L.videoStrip.bottom > L.videoStrip.top) {
        // The strip runs along section 0's time; above 50 pixels the two frame boxes
        // (4:3, the range's start and end) stand at its right end.
        const int32_t h = L.videoStrip.bottom - L.videoStrip.top;
        L.videoStrip.left = L.sections[0].left;
        L.videoStrip.right = std::max(L.videoStrip.left, L.sections[0].right - barWidth);
        if (h > 50) {
            // A strip 90 high gives boxes 120 wide; with the two 2 pixel gaps the strip then ends
            // 244 pixels further left.
            const int32_t w = h * 4 / 3;
            L.videoBoxB = {L.videoStrip.right - w, L.videoStrip.top, L.videoStrip.right, L.videoStrip.bottom};
            L.videoBoxA = {L.videoBoxB.left - 2 - w, L.videoStrip.top, L.videoBoxB.left - 2, L.videoStrip.bottom};
            L.videoStrip.right = std::max(L.videoStrip.left, L.videoBoxA.left - 2);
        }
        const TrackDisplay& d = TrackAt(pi, std::clamp(pi->pi_VisibleStartChannels[0], 0, tracks - 1))->si_Displays[0];
        const double perPixel =
            d.td_Width > 0 ? static_cast<double>(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width : 0.0;
        // Converts the strip's edges to time by the scale of the first visible track, whose
        // visible range must already be set. The strip's left equals that track's td_Left, so
        // start is the visible start, while end moves back by what the frame boxes take.
        const int64_t start = d.td_VisibleStart + static_cast<int64_t>(perPixel * (L.videoStrip.left - d.td_Left));
        const int64_t end = d.td_VisibleStart + static_cast<int64_t>(perPixel * (L.videoStrip.right - d.td_Left));
        SetVideoTrackPlace(pi, L.videoStrip, L.videoBoxA, L.videoBoxB, start, end);
    } else {
        SetVideoTrackPlace(pi, {}, {}, {}, 0, 0);
    }
    // Called without heads as well, because this call also blanks the bar buttons when the view
    // has no heads.
    PlaceProjectBar(pi, L, heads);
    if (heads) PlaceTrackHeadControls(pi, L);
    PlaceSectionControls(pi, L);
    return true;
}

void PlaceProjectBar(ProjektInfo* pi, const ViewLayoutResult& L, bool heads) {
    HeadControl* b = ProjectBarControls(pi);
    if (!b) return;
    // The buttons' states (lit, stored) outlive the layout.
    int32_t kept[kProjectBarCount];
    for (int32_t i = 0; i < kProjectBarCount; ++i) {
        kept[i] = b[i].flags & (HC_ON | HC_SECOND);
        b[i] = HeadControl{};
        b[i].flags = kept[i];
    }
    // Writes the kept bits back on every way out, including the early return without heads,
    // whatever placing the buttons did to the flags.
    struct Restore {
        HeadControl* b;
        const int32_t* kept;
        ~Restore() {
            for (int32_t i = 0; i < kProjectBarCount; ++i) b[i].flags = (b[i].flags & ~(HC_ON | HC_SECOND)) | kept[i];
        }
    } restore{b, kept};
    if (!heads) return;
    // The snapshot buttons from the corner under the head column, the others from
    // the corner above it (left of section 0's ruler).
    const plat::gfx::RECT& s = L.sections[0];
    // Both rectangles have the head column's width: one spans section 0's height, the other the
    // ruler band directly over it.
    const plat::gfx::RECT below{0, s.top, L.headWidth, s.bottom}, above{0, s.top - L.rulerHeight, L.headWidth, s.top};
    for (int32_t i = 0; i < 4; ++i) {
        PlaceControlAnchored(&b[kBarMixSnapshot0 + i], 44 + i, below, 2);
        PlaceControlAnchored(&b[kBarViewSnapshot0 + i], 48 + i, below, 2);
    }
    const std::pair<int32_t, int32_t> bar[] = {{kBarMulticard, 11},  {kBarSurround, 12},   {kBarMarkers, 13},
                                               {kBarGrid, 82},       {kBarGlobalMute, 83}, {kBarGlobalSolo, 84},
                                               {kBarGlobalMixFx, 85}};
    for (const auto& [index, element] : bar) PlaceControlAnchored(&b[index], element, above, 0);
    if (!IsWaveView(pi)) PlaceControlAnchored(&b[kBarHideBusses], 88, above, 0);
}

void PlaceTrackHeadControls(ProjektInfo* pi, const ViewLayoutResult& L) {
    if (!pi) return;
    // Skin element of each head control; the MIDI controls wait for MIDI tracks.
    static const std::pair<int32_t, int32_t> kPlaced[] = {
        {kHeadTrackInfo, 4},   {kHeadMute, 5},      {kHeadSolo, 6},        {kHeadRecord, 10},     {kHeadLock, 7},
        {kHeadInput, 66},      {kHeadMonitoring, 103}, {kHeadOutput, 65},  {kHeadPlugins, 67},    {kHeadSlot, 68},
        {kHeadSlotMenu, 102},  {kHeadFx, 89},       {kHeadTrackType, 32},  {kHeadMinimize, 90},   {kHeadPanCurve, 9},
        {kHeadVolumeCurve, 8}, {kHeadVolumeValue, 59}, {kHeadPanValue, 60}};
    const int32_t tracks = TrackCount(pi);
    const int32_t first = std::clamp(pi->pi_VisibleStartChannels[0], 0, tracks);
    const int32_t last = std::clamp(pi->pi_VisibleEndChannels[0], 0, tracks);
    for (int32_t i = 0; i < tracks; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        HeadControl* c = TrackHeadControls(t);
        // Blanked for tracks out of view too, so that no control keeps its place from an earlier
        // layout.
        for (int32_t k = 0; k < kHeadControlCount; ++k) c[k] = HeadControl{};
        const TrackDisplay& d = t->si_Displays[0];
        // A height of 1 or less means out of range or collapsed. The meters are told about such
        // tracks before the loop skips them.
        const bool visible = i >= first && i < last && d.td_Height > 1;
        PlaceHeadMeters(pi, t, d.td_Top, d.td_Top + d.td_Height, visible);
        if (!visible) continue;
        const int32_t top = d.td_Top, bottom = d.td_Top + d.td_Height;
        for (const auto& [index, element] : kPlaced) PlaceHeadControl(&c[index], element, 0, top, bottom);
        // The skin elements count up from 113 in step with the control indices, so the MIDI
        // indices must stay contiguous and in skin order.
        if (TrackMidi(pi, t))
            for (int32_t k = kHeadMidiOutput; k <= kHeadMidiSection; ++k)
                PlaceHeadControl(&c[k], 113 + (k - kHeadMidiOutput), 0, top, bottom);
        RefreshTrackHeadStates(pi, t, i);
        // The faders: 45 and 65 pixels below the mute button's top, across the column
        // (at most 160 wide), 10 high; hidden where the track ends above them.
        if (c[kHeadMute].height <= 0) continue;
        struct Fader {
            int32_t index, element, dy, minimum, maximum, defaultValue;
        } faders[] = {{kHeadVolumeFader, 1, 45, -32768, 98303, 32767}, {kHeadPanFader, 2, 65, -32768, 32767, 0}};
        for (const Fader& f : faders) {
            HeadControl& h = c[f.index];
            // Place and size are overwritten right after; the handle size below still reads the
            // variant as this call leaves it.
            PlaceHeadControl(&h, f.element, 0, top, 0);
            h.x = 2;
            h.y = c[kHeadMute].y + f.dy;
            h.width = std::min(160, L.headWidth - 4);
            // With the mute button at y 100 and the track ending at 170, the volume fader ends at
            // 155 and shows, while the pan fader would end at 175 and is hidden.
            h.height = h.y + 10 <= bottom ? 10 : 0;
            h.minimum = f.minimum;
            h.maximum = f.maximum;
            h.defaultValue = f.defaultValue;
            h.pageStep = 1000;
            h.handleSize = std::max(1, ElementWidth(f.element == 1 ? 22 : 23, 0, h.variant));
        }
    }
}

void PlaceSectionControls(ProjektInfo* pi, const ViewLayoutResult& L) {
    if (!pi) return;
    // Runs over all three sections, so the controls and scroll bars of sections not shown are
    // blanked before the loop skips them.
    for (int32_t k = 0; k < 3; ++k) {
        HeadControl* h = SectionHeaderControls(pi, k);
        TrackDisplay& across = pi->pi_TrackDisplays[3 + k];
        TrackDisplay& down = pi->pi_TrackDisplays[k];
        for (TrackDisplay* d : {&across, &down}) d->td_Left = d->td_Top = d->td_Width = d->td_Height = 0;
        for (int32_t i = 0; i < kHeaderControlCount; ++i) h[i] = HeadControl{};
        if (k >= L.sectionCount) continue;
        const plat::gfx::RECT& s = L.sections[k];
        // Zoom buttons and menus hang from the section's bottom-right corner.
        const std::pair<int32_t, int32_t> zooms[] = {{kHeaderVZoomIn, 15}, {kHeaderVZoomOut, 16}, {kHeaderHZoomIn, 17},
                                                     {kHeaderHZoomOut, 18}, {kHeaderHZoomMenu, 61}, {kHeaderVZoomMenu, 62}};
        for (const auto& [index, element] : zooms) PlaceControlAnchored(&h[index], element, s, 3);
        // Wave projects: the bypass buttons at section 0's bottom-left move the scroll bar right.
        int32_t left = s.left + 2;
        if (k == 0 && ActsAsWave(pi)) {
            PlaceControlAnchored(&h[kHeaderBypassLeft], 86, s, 2);
            PlaceControlAnchored(&h[kHeaderBypassRight], 87, s, 2);
            for (int32_t i : {kHeaderBypassLeft, kHeaderBypassRight})
                if (h[i].height > 0) left = std::max(left, h[i].x + h[i].width + 2);
        }
        int32_t right = s.right - ElementWidth(35, 0, 0);
        // Only horizontal zoom controls standing inside the bottom bar limit the free width; ones
        // placed higher do not.
        for (int32_t i : {kHeaderHZoomIn, kHeaderHZoomOut, kHeaderHZoomMenu})
            if (h[i].height > 0 && h[i].y >= s.bottom - L.bottomBar) right = std::min(right, h[i].x - 2);
        // The time fields of the section's group follow, each the skin width + 10
        // apart, as many as fit before the zoom buttons; the scroll bar starts after them.
        if (GetTimeFieldGroup(pi, k) >= 0) {
            const int32_t step = ElementWidth(69, 0, 0) + 10;
            for (int32_t i = 0, x = left; i < kTimeFieldsPerSection; ++i, x += step) {
                const int32_t kind = DefaultTimeFieldKind(i);
                if (kind < 0) break;
                HeadControl& f = h[kHeaderTime0 + i];
                PlaceControlAnchored(&f, 69, s, 2);
                if (f.height <= 0) break;
                // The anchor puts each field at the same spot, and the shift spreads them out.
                // With s.left 100, left 102 and a skin width of 60, the shifts are 2, 72 and 142.
                f.x += x - s.left;
                if (f.x + f.width > right) {
                    // Blanked again so that it stays hidden; left still points behind the last
                    // field that fitted.
                    f = HeadControl{};
                    break;
                }
                f.flags = HC_TIME_FIELD;
                f.timeKind = kind;
                f.timeValue = -1;
                std::snprintf(f.text, sizeof f.text, "%s", TimeFieldLabel(kind));
                left = f.x + f.width + 10;
            }
        }
        // Without room the bar keeps the zero size set at the top of the loop.
        if (L.bottomBar > 0 && right > left) {
            const int32_t barHeight = std::min(L.bottomBar, std::max(1, ElementHeight(52, 0, 0)));
            across.td_Left = left;
            across.td_Width = right - left;
            // Centres the bar: one 14 high in a bottom bar of 20 starts 3 pixels down.
            across.td_Top = s.bottom - L.bottomBar + (L.bottomBar - barHeight) / 2;
            across.td_Height = barHeight;
            across.td_Section = k;
            across.td_Project = pi;
        }
        // The second test keeps a very low section from getting a scroll bar of zero or negative
        // height.
        if (const int32_t w = ElementWidth(53, 0, 0); w > 0 && s.bottom - L.bottomBar > s.top) {
            // The tracks reach one pixel into the bar's width (they grow by one): the
            // bar starts right of them.
            down.td_Left = s.right - w + 1;
            down.td_Width = w;
            down.td_Top = s.top;
            down.td_Height = s.bottom - L.bottomBar - s.top;
            down.td_Section = k;
            down.td_Project = pi;
        }
    }
}
