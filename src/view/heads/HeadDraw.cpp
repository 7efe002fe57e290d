// Head controls, track heads, section headers and section scroll bars.
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadMeters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "audio/devices/OutputDevices.h"
#include "view/commands/ViewCommands.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/signal/Surround.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "ui/time/TimeText.h"
#include "platform/win/windows/Window.h"
#include "ui/skin/SkinBitmap.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadFaders.h"
#include "view/draw/DrawPrimitives.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {

// All four have equal red, green and blue bytes, so byte order does not matter to them.
constexpr pg::COLORREF kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x808080, kSilver = 0xC0C0C0;

// Controls are kept by track address, outside the track record. An entry appears on the first
// TrackHeadControls call, and since std::map does not move its nodes, the array pointers handed
// out stay valid until ForgetHeadControls erases the entry.
std::map<const SampleInfo*, std::array<HeadControl, kHeadControlCount>> g_trackControls;
// One per project: a set of header controls for each of the three view sections, and a single bar
// shared by the whole project.
struct ProjectControls {
    std::array<HeadControl, kHeaderControlCount> sections[3];
    std::array<HeadControl, kProjectBarCount> bar;
};
std::map<const ProjektInfo*, ProjectControls> g_projectControls;

// A null project counts as not vertical, so callers need no check of their own.
bool Vertical(const ProjektInfo* pi) { return pi && (DrawFlags(pi) & DM_VERTICAL); }

pg::RECT Moved(const pg::RECT& r, int32_t dx, int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
bool Empty(const pg::RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Picks the index of the skin image. A positive override wins; 0 or less means derive it from the
// flags: both HC_ON and HC_SECOND give 2, either one alone gives 1, none gives 0.
int32_t DerivedState(const HeadControl* c) {
    if (c->stateOverride > 0) return c->stateOverride;
    const bool on = c->flags & HC_ON, second = c->flags & HC_SECOND;
    return on && second ? 2 : (on || second) ? 1 : 0;
}

// A skinned control: the state's image at the control's place, its text in the
// element's text rectangle (not on faders), a time field's time beside it.
int SkinDrawHeadControl(ProjektInfo* pi, HeadControl* c, pg::HDC dc, int32_t state) {
    // Without a skin element nothing is drawn, and the caller does not fall back to the classic
    // button either.
    const ArrangementSkinElement* e = GetSkinElement(c->element, c->variant);
    if (!e) return 0;
    // Elements 5 and 10 may come without an image for their highest state. They then show the
    // plain "on" image, state 1, instead of leaving the place unpainted.
    if (c->element == 5 && state == 2 && !e->image[2]) state = 1;
    if (c->element == 10 && state == 3 && !e->image[3]) state = 1;
    // Bounds the index before it reaches the image and source arrays, as an override can hold any
    // positive number.
    if (state < 0 || state > 4) state = 0;
    if (e->image[state]) {
        const pg::RECT src = e->source[state];
        DrawSkinBitmap(e->image[state], dc, c->x, c->y, &src, 0);
    }
    if (c->text[0] && c->element != 1 && c->element != 2) {
        // The element's rectangles are in the skin's own layout. The offset between the control's
        // place and the element's box carries them over to where this control stands.
        const int32_t dx = c->x - e->bbox.left, dy = c->y - e->bbox.top;
        pg::RECT r = Empty(e->bbox2) ? pg::RECT{c->x, c->y, c->x + c->width, c->y + c->height} : Moved(e->bbox2, dx, dy);
        const pg::COLORREF colour = static_cast<pg::COLORREF>(ElementTextColor(c->element, c->variant));
        if (c->flags & HC_TIME_FIELD) {
            DrawTextClipped(nullptr, dc, r.left, r.top, c->text, r.right - r.left, r.bottom - r.top, colour, TXT_IN_RECT);
            char t[TIME_TEXT_SIZE] = "";
            // A negative time means there is no value, so the field keeps an empty text rather
            // than showing a zero time.
            if (c->timeValue >= 0) FormatSmpte(pi, c->timeValue, t, 0, 0);
            pg::RECT r2 = Empty(e->bbox3) ? pg::RECT{c->x + 2, c->y, c->x + c->width, c->y + c->height}
                                          : Moved(e->bbox3, dx, dy);
            DrawTextClipped(nullptr, dc, r2.left, r2.top, t, r2.right - r2.left, r2.bottom - r2.top, colour, TXT_IN_RECT);
        } else {
            DrawTextClipped(nullptr, dc, r.left, r.top, c->text, r.right - r.left, r.bottom - r.top, colour, TXT_IN_RECT);
        }
    }
    return 1;
}

// Writes the caption of a classic button. Buttons 13 pixels high or less get none. The text mode,
// alignment and colour are put back at the end because the device context belongs to the caller.
void Label(HeadControl* c, pg::HDC dc, ProjektInfo* pi) {
    if (c->height <= 13 || !c->text[0]) return;
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    const uint32_t oldAlign = dc->SetTextAlign(pg::TA_CENTER | pg::TA_TOP);
    const pg::COLORREF oldColour = dc->SetTextColor(kWhite);
    if (Vertical(pi)) {
        dc->TextOut(c->x, c->y + 2, c->text);
    } else {
        // Two passes make a shadowed caption: white first, then black one pixel up and to the
        // left. In the other order the white text would cover the black.
        dc->TextOut(c->x + 8, c->y + 2, c->text);
        dc->SetTextColor(kBlack);
        dc->TextOut(c->x + 7, c->y + 1, c->text);
    }
    dc->SetTextColor(oldColour);
    dc->SetTextAlign(oldAlign);
    dc->SetBkMode(oldMode);
}

// Copies the picture at its own size, not the control's. A false result tells the button functions
// to paint the classic face instead.
bool DrawPicture(const HeadControl* c, pg::Bitmap* picture, pg::HDC dc) {
    if (!picture) return false;
    pg::DC mem;
    if (!mem.SelectObject(picture)) return false;
    dc->BitBlt(c->x, c->y, picture->surface.Width(), picture->surface.Height(), &mem, 0, 0, pg::SRCCOPY);
    return true;
}

// Clears the whole buffer first, so a shorter text leaves no rest of a longer one; text beyond 30
// characters is cut. The source must not be the control's own text, as the clear would wipe it
// before the copy.
void SetText(HeadControl* c, const char* text) {
    std::memset(c->text, 0, sizeof c->text);
    if (text) std::memcpy(c->text, text, strnlen(text, 30));
}

// A scroll bar: the skin's end cap, bar tile and thumb (caps from the bar's states
// 2 and 3, body state 1), or a classic grey bar with a raised thumb.
}  // namespace

// Creates the track's controls when they are asked for the first time, so the result is null just
// for a null track.
HeadControl* TrackHeadControls(const SampleInfo* track) { return track ? g_trackControls[track].data() : nullptr; }

HeadControl* SectionHeaderControls(const ProjektInfo* pi, int32_t section) {
    if (!pi || section < 0 || section > 2) return nullptr;
    return g_projectControls[pi].sections[section].data();
}

HeadControl* ProjectBarControls(const ProjektInfo* pi) { return pi ? g_projectControls[pi].bar.data() : nullptr; }

// Each set bit of skip leaves out a group: 0x40 the eight snapshots, 0x4 multicard, 0x8 surround,
// 0x10 the marker, grid, global and bus buttons, 0x20 the marker lock. DrawSectionHeader passes
// 0x3C, which is 0x4 + 0x8 + 0x10 + 0x20, and so gets the snapshots alone.
void DrawProjectBarButtons(ProjektInfo* pi, int32_t skip, pg::HDC dc) {
    if (!pi || !dc || !SectionHasTrackHeads(pi, 0)) return;
    HeadControl* b = ProjectBarControls(pi);
    if (!(skip & 0x40))
        for (int32_t i = 0; i < 8; ++i) DrawHeadControl(&b[kBarMixSnapshot0 + i], pi, dc);
    if (!(skip & 0x4)) DrawHeadControl(&b[kBarMulticard], pi, dc);
    if (!(skip & 0x8)) DrawHeadControl(&b[kBarSurround], pi, dc);
    if (!(skip & 0x10)) {
        for (int32_t i : {kBarMarkers, kBarGrid, kBarGlobalMute, kBarGlobalSolo, kBarGlobalMixFx})
            DrawHeadControl(&b[i], pi, dc);
        // The button for hiding busses is drawn when the project has at least one bus or aux
        // track; the search ends at the first one found.
        bool bus = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !bus; t = NextOf(t))
            bus = TrackIsBusOrAux(t) != 0;
        if (bus && !IsWaveView(pi)) DrawHeadControl(&b[kBarHideBusses], pi, dc);
    }
    if (!(skip & 0x20)) DrawHeadControl(&b[kBarLockMarkers], pi, dc);
}

// Finds the track entries by walking the project's track list, so it has to run while the tracks
// are still linked there. Control pointers obtained earlier for this project dangle afterwards.
void ForgetHeadControls(const ProjektInfo* pi) {
    if (!pi) return;
    g_projectControls.erase(pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) g_trackControls.erase(t);
}

// Central entry for drawing a control. A height of 0 or less marks a control that is not shown. A
// positive element number goes to the skin, the rest is drawn as a classic button whose face
// depends on HC_ON alone. The result is 1 just when a skin element was found.
int DrawHeadControl(HeadControl* c, ProjektInfo* pi, pg::HDC dc) {
    if (!c || c->height <= 0) return 0;
    if (!dc) {
        // Without a device context the project window's is fetched and released.
        auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
        if (!view || !view->Handle()) return 0;
        pg::HDC own = plat::win::GetDC(view->Handle());
        if (!own) return 0;
        // Calls itself once with the fetched context, so that the release below is reached
        // whichever way the drawing returns.
        const int r = DrawHeadControl(c, pi, own);
        plat::win::ReleaseDC(view->Handle(), own);
        return r;
    }
    if (c->element > 0) return SkinDrawHeadControl(pi, c, dc, DerivedState(c));
    if (c->flags & HC_ON)
        DrawHeadButtonDown(c, dc, pi);
    else
        DrawHeadButtonUp(c, dc, pi);
    return 0;
}

void DrawHeadButtonUp(HeadControl* c, pg::HDC dc, ProjektInfo* pi) {
    if (!c || !dc) return;
    if (!DrawPicture(c, c->pictureUp, dc)) {
        // The inner frame is two pixels narrower than this, so the minimum of 3 leaves it at least
        // one pixel on very narrow controls.
        const int32_t w = std::max(c->width + 1, 3);
        dc->FillSolidRect(c->x + 1, c->y + 1, c->width - 1, c->height - 1, c->faceUp);
        dc->Draw3dRect(c->x, c->y, w, c->height + 1, kWhite, kBlack);
        dc->Draw3dRect(c->x + 1, c->y + 1, w - 2, c->height - 1, c->faceUp, kGrey);
    }
    Label(c, dc, pi);
}

// Same build as the raised button with light and dark edges exchanged, which makes it look pressed
// in.
void DrawHeadButtonDown(HeadControl* c, pg::HDC dc, ProjektInfo* pi) {
    if (!c || !dc) return;
    if (!DrawPicture(c, c->pictureDown, dc)) {
        dc->FillSolidRect(c->x + 1, c->y + 1, c->width - 1, c->height - 1, c->faceDown);
        dc->Draw3dRect(c->x, c->y, c->width + 1, c->height + 1, kBlack, kWhite);
        dc->Draw3dRect(c->x + 1, c->y + 1, c->width - 1, c->height - 1, kGrey, c->faceDown);
    }
    Label(c, dc, pi);
}

// Right and bottom edges count as inside: a control at x 10 with width 20 takes 10 to 30, matching
// the classic frame, which is width + 1 pixels wide. Where two controls share an edge both report
// a hit, so the order of testing decides.
bool HitHeadControl(const HeadControl* c, int32_t x, int32_t y) {
    return c && c->height > 0 && x >= c->x && x <= c->x + c->width && y >= c->y && y <= c->y + c->height;
}

// Stores the value, draws the track and knob of a fader and then its value label. Returns 1 when
// nothing was done and 0 otherwise. The label takes its text from the slider, so UpdateVolumeText
// or UpdatePanText has to run before this.
int UpdateHeadSlider(ProjektInfo* pi, HeadControl* s, int32_t value, HeadControl* label, pg::HDC dc) {
    if (!pi || !s || !dc || !(DrawFlags(pi) & DM_HEADS)) return 1;
    if (s->height > 1) {
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow.
        s->value = std::clamp(value, s->minimum, std::max(s->minimum, s->maximum));
        // HC_OFF_DEFAULT shows the fader as changed even when its value equals the default;
        // UpdatePanText sets it for surround or stereo settings that the pan value does not
        // reveal.
        const bool active = s->value != s->defaultValue || (s->flags & HC_OFF_DEFAULT);
        // With a project length of 0 nothing of the fader is painted, but the handle position
        // below is still worked out.
        if (pi->pi_Length) {
            if (s->element > 0) {
                SkinDrawHeadControl(pi, s, dc, active ? 1 : 0);
            } else {
                dc->FillSolidRect(s->x, s->y, s->width, s->height, s->faceUp);
                dc->FillSolidRect(s->x, s->y + s->height / 2 - 1, s->width, 2, kGrey);
            }
        }
        const int64_t span = static_cast<int64_t>(s->maximum) - s->minimum;
        const int64_t travel = static_cast<int64_t>(s->width) - s->handleSize;
        // Maps the value range onto the width left beside the handle. With width 100, handle 10
        // and the range -32768 to 32767, value 0 gives 90 * 32768 / 65535 = 45 pixels from the
        // left. The 64-bit terms keep the range and the product from overflowing, and an empty
        // range puts the handle at the left end.
        s->handleLeft = static_cast<int32_t>((span > 0 ? travel * (s->value - s->minimum) / span : 0) + s->x);
        s->handleRight = s->handleLeft + s->handleSize;
        // The knob is a temporary control, so it goes through the same skin or classic drawing as
        // a button. It is drawn after the fader's body, which would otherwise cover it.
        HeadControl knob;
        knob.x = s->handleLeft;
        knob.width = s->handleSize;
        knob.y = s->y;
        knob.height = s->height;
        if (s->element > 0) {
            // Fader element 2 has its knob in element 23, the others use 22.
            knob.element = s->element == 1 ? 22 : s->element == 2 ? 23 : 22;
            knob.variant = s->variant;
            const ArrangementSkinElement* e = GetSkinElement(knob.element, knob.variant);
            if (e) knob.y = s->y + e->bbox.top;
            knob.flags = active ? HC_ON : 0;
        } else {
            knob.faceUp = knob.faceDown = active ? kSilver : kGrey;
        }
        if (pi->pi_Length) DrawHeadControl(&knob, pi, dc);
    }
    if (!Vertical(pi) && label && label->height > 0) {
        SetText(label, s->text);
        DrawHeadControl(label, pi, dc);
    }
    return 0;
}

// Writes the fader text and returns the decibels of v. The scale is linear: 32767 is 0 dB, and 0
// is 20 * log10(32768 / 65535), about -6 dB. Mode 3 shows the controller value in the text, yet
// still returns the decibels of v, except that kNoCc7Curve returns 0.
double FormatVolumeText(int32_t v, int32_t mode, int32_t cc7, char out[32]) {
    if (mode == 3) {
        if (cc7 == kNoCc7Curve || cc7 == kCc7CurveOff) {
            std::snprintf(out, 32, "c off");
            if (cc7 == kNoCc7Curve) return 0;
        } else {
            // Brings the 16-bit curve value to the controller range 0 to 127: -32768 gives 0, 0
            // gives 64 and 32767 gives 127.
            std::snprintf(out, 32, "c%2d", static_cast<int>((static_cast<int64_t>(cc7) + 32768) / 512));
        }
    }
    // The lowest value is handled apart because its ratio is 0, which has no logarithm.
    const bool off = v < -32767;
    const double db = off ? -90.0 : 20.0 * std::log10((v + 32768.0) / 65535.0);
    if (mode == 3) return db;
    // The small offset keeps values just under 0 dB from printing as minus zero: v = 32740 is
    // about -0.004 dB, becomes 0.006 and prints as "0 dB".
    const double shown = db + 0.01;
    const bool zero = db >= -0.01 && db <= 0.01;
    if (mode == 1) {
        if (off) std::snprintf(out, 32, "v -");
        else if (zero) std::snprintf(out, 32, "v%.0f ", shown);
        else std::snprintf(out, 32, "v%.1f", shown);
    } else {
        if (off) std::snprintf(out, 32, "off");
        else if (zero) std::snprintf(out, 32, "%.0f dB", shown);
        else std::snprintf(out, 32, "%.1f", shown);
    }
    return db;
}

// Shows the pan as the level difference in decibels, signed by side: 0 gives 0.0, 16384 gives 20 *
// log10(2), so 6.0, and -16384 gives -6.0. The result is held within 90 either way.
double FormatPanText(int32_t p, char out[32]) {
    // At 32768 the divisor below would be 0; the limit keeps it at 1 or more. The next test does
    // the same for the other end.
    p = std::min(p, 32767);
    double db;
    if (p < -32767) db = -90.0;
    else if (p < 0) db = -20.0 * std::log10(32768.0 / (p + 32768.0));
    else db = 20.0 * std::log10(32768.0 / (32768.0 - p));
    db = std::clamp(db, -90.0, 90.0);
    std::snprintf(out, 32, "%.1f", db);
    return db;
}

// Puts the text on the fader control, where a skinned fader does not draw it; UpdateHeadSlider
// copies it to the value label. The controller curve is looked up in mode 3, the one mode whose
// text uses it.
double UpdateVolumeText(ProjektInfo*, SampleInfo* track) {
    if (!track) return 0;
    HeadControl* c = TrackHeadControls(track);
    char text[32];
    const int32_t mode = GetVolumeFaderMode(track);
    const double db = FormatVolumeText(GetEffectiveTrackVolume(track), mode, mode == 3 ? Cc7CurveValue(track) : kNoCc7Curve,
                                       text);
    SetText(&c[kHeadVolumeFader], text);
    return db;
}

// Besides the text, this keeps HC_OFF_DEFAULT on the pan fader in step with the track, setting or
// clearing it. It therefore has to precede UpdateHeadSlider, which reads the flag.
double UpdatePanText(ProjektInfo*, SampleInfo* track) {
    if (!track) return 0;
    HeadControl* c = TrackHeadControls(track);
    char text[32];
    const double db = FormatPanText(track->si_MixChannel.mc_Pan, text);
    SetText(&c[kHeadPanFader], text);
    // Marked for a surround-panned track and for one whose stereo image is changed.
    const bool surround = track->si_TrackExt && track->si_TrackExt->te_SurroundOn;
    const bool marked = surround || HasStereoPanSettings(track);
    c[kHeadPanFader].flags = marked ? (c[kHeadPanFader].flags | HC_OFF_DEFAULT) : (c[kHeadPanFader].flags & ~HC_OFF_DEFAULT);
    return db;
}

// Heads exist in section 0 of a virtual project with DM_HEADS set. A null project gives false,
// which the callers here rely on.
bool SectionHasTrackHeads(const ProjektInfo* pi, int32_t section) {
    return pi && section == 0 && IsVirtualProject(pi) && (DrawFlags(pi) & DM_HEADS);
}

// The visible range is half open: with start 2 and end 5, tracks 2, 3 and 4 are in view.
bool IsTrackInFirstViewSection(const ProjektInfo* pi, int32_t index) {
    return SectionHasTrackHeads(pi, 0) && index >= pi->pi_VisibleStartChannels[0] &&
           index < pi->pi_VisibleEndChannels[0];
}

// The flag changes before the drawing, so the new state is what appears. A null dc is allowed, as
// DrawHeadControl then fetches the window's.
void ToggleHeadControl(ProjektInfo* pi, HeadControl* c, pg::HDC dc) {
    if (!c) return;
    c->flags ^= HC_ON;
    DrawHeadControl(c, pi, dc);
}

// Clears override and flags first, so the button is drawn in its normal state whatever was left in
// it.
void DrawTrackTypeButton(ProjektInfo* pi, SampleInfo* track, pg::HDC dc) {
    HeadControl* c = TrackHeadControls(track);
    if (!c) return;
    c[kHeadTrackType].stateOverride = 0;
    c[kHeadTrackType].flags &= ~(HC_ON | HC_SECOND);
    DrawHeadControl(&c[kHeadTrackType], pi, dc);
}

// Paints one head from back to front. Labels and states are refreshed first because the controls
// are drawn from them, and the background precedes the controls because it would paint over them.
void DrawTrackHead(ProjektInfo* pi, SampleInfo* track, TrackDisplay* d, int32_t index, pg::HDC dc, int32_t section) {
    if (!track || !d || !dc || !SectionHasTrackHeads(pi, section)) return;
    HeadControl* c = TrackHeadControls(track);
    // Labels and switch states from the track.
    UpdateTrackOutputLabel(pi, track, false);
    UpdateTrackInputLabel(pi, track, false);
    RefreshTrackHeadStates(pi, track, index);
    // The head reaches the next visible track's top, the last one its display's bottom + 5.
    int32_t bottom = d->td_Top + d->td_Height + 5;
    // The visible end can lie beyond the last track, so the track count limits the search. Tracks
    // with height 0 are passed over, as they have no top to reach to.
    const int32_t end = std::min(pi->pi_VisibleEndChannels[0], TrackCount(pi));
    for (int32_t i = index + 1; i < end; ++i)
        if (SampleInfo* n = TrackAt(pi, i); n && n->si_Displays[0].td_Height > 0) {
            bottom = n->si_Displays[0].td_Top;
            break;
        }
    // The current track is marked just when there is more than one track.
    PaintHeadBackground(dc, pi, index, d->td_Top, bottom, TrackCount(pi) > 1 && GetCurrentTrackIndex(pi) == index);
    DrawTrackTypeButton(pi, track, dc);
    for (int32_t k : {kHeadMinimize, kHeadLock, kHeadSolo, kHeadMute, kHeadTrackInfo, kHeadVolumeCurve,
                      kHeadMidiSection, kHeadPanCurve, kHeadRecord, kHeadInput, kHeadMonitoring}) {
        // When the pair control has been given a height, it is drawn in place of the pan curve
        // button.
        if (k == kHeadPanCurve && c[kHeadPair].height > 0) k = kHeadPair;
        DrawHeadControl(&c[k], pi, dc);
    }
    // The number and the name.
    const HeadControl& info = c[kHeadTrackInfo];
    if (info.height > 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(index + 1));
        const ArrangementSkinElement* e = info.element > 0 ? GetSkinElement(info.element, info.variant) : nullptr;
        // Without a skin element the rectangle is split by hand: 17 pixels for the number from 3,
        // the name from 20.
        if (!e) {
            const pg::COLORREF colour = static_cast<pg::COLORREF>(ElementTextColor(19, 0));
            DrawTextClipped(nullptr, dc, info.x + 3, info.y, number, 17, info.height, colour, TXT_IN_RECT);
            DrawTextClipped(nullptr, dc, info.x + 20, info.y, track->si_TrackName, info.width - 20, info.height, colour, TXT_IN_RECT);
        } else {
            const int32_t dx = info.x - e->bbox.left, dy = info.y - e->bbox.top;
            const pg::COLORREF colour = static_cast<pg::COLORREF>(ElementTextColor(info.element, info.variant));
            pg::RECT name = Empty(e->bbox2) ? pg::RECT{info.x, info.y, info.x + info.width, info.y + info.height}
                                            : Moved(e->bbox2, dx, dy);
            if (!Empty(e->bbox3)) {
                const pg::RECT n = Moved(e->bbox3, dx, dy);
                DrawTextClipped(nullptr, dc, n.left, n.top, number, n.right - n.left, n.bottom - n.top, colour, TXT_IN_RECT);
            } else {
                // With no rectangle of its own the number goes in front of the name, and the name
                // starts 4 pixels after it: a number 14 pixels wide moves the name by 18.
                const int32_t w = DrawTextClipped(nullptr, dc, name.left, name.top, number, name.right - name.left, 0, colour, 0);
                name.left += w + 4;
            }
            // Flag 0x40000 of the element: the name ends at the rectangle's right edge.
            const bool right = (ElementFlags(info.element, info.variant) & 0x40000) != 0;
            DrawTextClipped(nullptr, dc, right ? name.right : name.left, name.top, track->si_TrackName,
                            name.right - name.left, name.bottom - name.top, colour, right ? TXT_RIGHT : 0);
        }
    }
    for (int32_t k : {kHeadOutput, kHeadPlugins, kHeadFx}) DrawHeadControl(&c[k], pi, dc);
    if (DrawFlags(pi) & DM_PEAK_METERS) DrawHeadMeters(pi, track, dc);
    DrawTrackFxSlots(pi, track, d, dc);
    // The text is written before the slider is drawn, as the slider passes it on to the value
    // label. The pan lines below follow the same order.
    UpdateVolumeText(pi, track);
    UpdateHeadSlider(pi, &c[kHeadVolumeFader], GetEffectiveTrackVolume(track), &c[kHeadVolumeValue], dc);
    UpdatePanText(pi, track);
    UpdateHeadSlider(pi, &c[kHeadPanFader], track->si_MixChannel.mc_Pan, &c[kHeadPanValue], dc);
    DrawMidiSection(pi, track, dc);
}

// The bar is painted before the fields and buttons so that they stay on top of it. If the skin's
// bar has no height, the corner and its snapshot buttons are left out too.
void DrawSectionHeader(ProjektInfo* pi, int32_t section, pg::HDC dc, const pg::RECT& s) {
    HeadControl* c = SectionHeaderControls(pi, section);
    if (!c || !dc) return;
    // The bottom bar under the tracks; in section 0 of a view with heads the bottom
    // corner closes the head column beside it.
    if (const int32_t h = ElementHeight(34, 0, 0); h > 0) {
        PaintBottomBar(dc, pi, s.left, s.right, s.bottom - h);
        if (section == 0 && SectionHasTrackHeads(pi, 0)) {
            DrawElement(33, 0, dc, 0, s.bottom - BottomCornerHeight());
            DrawProjectBarButtons(pi, 0x3C, dc);  // the snapshot buttons on the corner
        }
    }
    DrawTimeFields(pi, section, dc);
    if (ActsAsWave(pi)) {
        DrawHeadControl(&c[kHeaderBypassLeft], pi, dc);
        DrawHeadControl(&c[kHeaderBypassRight], pi, dc);
    }
    for (int32_t k : {kHeaderVZoomIn, kHeaderVZoomOut, kHeaderHZoomIn, kHeaderHZoomOut, kHeaderHZoomMenu,
                      kHeaderVZoomMenu})
        DrawHeadControl(&c[k], pi, dc);
}

// Tells which group of time fields a section shows, -1 for none. The crossfade editor has none.
// With split fields section 0 shows group 2 and section 1 group 1; otherwise section 0 shows group
// 0 and the others nothing.
int32_t GetTimeFieldGroup(const ProjektInfo* pi, int32_t section) {
    if (!pi || (pi->pi_State & kStateCrossfadeEditor)) return -1;
    if (pi->pi_State & kStateSplitTimeFields) return section == 0 ? 2 : section == 1 ? 1 : -1;
    return section == 0 ? 0 : -1;
}

// The fields start out as start, length and end, the kinds 0 to 2 of TimeFieldPosition.
int32_t DefaultTimeFieldKind(int32_t field) { return field >= 0 && field < 3 ? field : -1; }

// The two range ends may be stored in either order: left 500 and right 200 give start 200, length
// 300 and end 500. An empty range has just a start, and a negative one has no value at all. The -1
// leaves the time blank when drawn.
int32_t TimeFieldPosition(const ProjektInfo* pi, int32_t kind) {
    if (!pi) return -1;
    const int32_t s = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t e = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (s < 0) return -1;
    switch (kind) {
        case 0: return s;
        case 1: return s == e ? -1 : e - s;
        case 2: return s == e ? -1 : e;
        default: return -1;
    }
}

// Sets the fields of one kind, or of all kinds with TF_ALL. TF_OWNKIND ignores position and takes
// each field's value from the range. The value is stored even when TF_NODRAW, a hidden field or
// TF_CHANGED prevents drawing.
void UpdateTimeFields(ProjektInfo* pi, int32_t position, int32_t kind, int32_t flags) {
    if (!pi) return;
    for (int32_t section = 0; section < 3; ++section) {
        if (GetTimeFieldGroup(pi, section) < 0) continue;
        HeadControl* c = SectionHeaderControls(pi, section);
        for (int32_t i = 0; i < kTimeFieldsPerSection; ++i) {
            HeadControl& f = c[kHeaderTime0 + i];
            if (f.timeKind < 0 || (!(flags & TF_ALL) && f.timeKind != kind)) continue;
            const int32_t value = (flags & TF_OWNKIND) ? TimeFieldPosition(pi, f.timeKind) : position;
            // Compared before the store below; afterwards the two would be equal and TF_CHANGED
            // would suppress every redraw.
            const bool changed = value != f.timeValue;
            f.timeValue = value;
            if ((flags & TF_NODRAW) || f.height <= 0 || ((flags & TF_CHANGED) && !changed)) continue;
            DrawHeadControl(&f, pi, nullptr);
        }
    }
}

// First brings the fields of all sections up to date without drawing, then paints this section's
// on the given context. The zeros for position and kind have no effect with these flags.
void DrawTimeFields(ProjektInfo* pi, int32_t section, pg::HDC dc) {
    if (!pi || !dc) return;
    UpdateTimeFields(pi, 0, 0, TF_NODRAW | TF_OWNKIND | TF_ALL);
    if (GetTimeFieldGroup(pi, section) < 0) return;
    HeadControl* c = SectionHeaderControls(pi, section);
    for (int32_t i = 0; i < kTimeFieldsPerSection; ++i) DrawHeadControl(&c[kHeaderTime0 + i], pi, dc);
}

// The kinds are those of TimeFieldPosition. The string numbers do not run in the order of the
// kinds, so they cannot be computed from them.
const char* TimeFieldLabel(int32_t kind) {
    switch (kind) {
        case 0: return LoadResString(46, "St.");
        case 1: return LoadResString(44, "Len");
        case 2: return LoadResString(45, "End");
        default: return "";
    }
}

// Draws one scroll bar and records in sc the whole range it stands for, while d supplies the part
// in view. The horizontal bar needs d; the vertical one can do without it and then shows tracks,
// or a full-length thumb in a wave project.
void DrawSectionScrollBar(ProjektInfo* pi, SampleInfo* track, TrackDisplay* d, TrackDisplay* sc, bool vertical,
                          int32_t section, pg::HDC dc) {
    if (!pi || !sc || !dc || sc->td_Width <= 2 || sc->td_Height <= 2) return;
    pg::RECT bar{sc->td_Left, sc->td_Top, sc->td_Left + sc->td_Width, sc->td_Top + sc->td_Height};
    if (vertical) {
        if (const HeadControl* h = SectionHeaderControls(pi, section))
            for (int32_t k : {kHeaderVZoomIn, kHeaderVZoomOut})
                if (h[k].height > 0 && h[k].y > bar.top && h[k].y < bar.bottom) bar.bottom = h[k].y;
        const int32_t H = bar.bottom - bar.top;
        if (H <= 0) return;
        int32_t from = bar.top, to = bar.bottom;
        if (ActsAsWave(pi) && track && d) {
            const double lo = track->si_MinValue, hi = track->si_MaxValue;
            if (hi > lo) {
                sc->td_TopValue = static_cast<float>(hi);
                sc->td_BottomValue = static_cast<float>(lo);
                // The highest value lies at the top of the bar. With a range of -1 to 1 and a
                // height of 200, the value 0.5 comes 0.5 * 200 / 2 = 50 pixels below it.
                auto y = [&](double v) { return bar.top + static_cast<int32_t>((hi - v) * H / (hi - lo)); };
                from = std::clamp(y(d->td_TopValue), bar.top, bar.bottom);
                to = std::clamp(y(d->td_BottomValue), bar.top, bar.bottom);
            }
        } else if (!ActsAsWave(pi)) {
            const int32_t first = GetFirstScrollableTrack(pi), end = GetScrollableTrackEnd(pi);
            const int32_t n = end - first;
            sc->td_VisibleStart = first;
            sc->td_VisibleEnd = end;
            if (n > 0) {
                // Positions count from the first scrollable track and are clamped, so tracks
                // outside the scrollable range cannot push the thumb off the bar. With 20 such
                // tracks, 5 to 10 in view and a height of 200, the thumb runs from 50 to 100.
                const int32_t a = std::clamp(pi->pi_VisibleStartChannels[section] - first, 0, n);
                const int32_t b = std::clamp(pi->pi_VisibleEndChannels[section] - first, a, n);
                from = bar.top + static_cast<int32_t>(static_cast<int64_t>(a) * H / n);
                to = bar.top + static_cast<int32_t>(static_cast<int64_t>(b) * H / n);
            }
        }
        // Keeps the thumb at least one pixel high, however many tracks share the bar.
        PaintVerticalScrollBar(dc, pi, bar, from, std::max(to, from + 1));
        return;
    }
    if (!d) return;
    int32_t length = pi->pi_Length > 0 ? pi->pi_Length : 16000;
    if ((DrawFlags(pi) & 0x100) && track) length = track->si_Displays[0].td_Width;
    // 16 pixels are held back here and added to the thumb's end below, so it stays visible at high
    // zoom and still ends within the bar. With a width of 216, a length of 1000 and 250 to 500 in
    // view, it runs from 50 to 100 + 16 = 116.
    const int32_t W = bar.right - bar.left, usable = std::max(0, W - 16);
    auto px = [&](int64_t pos) {
        return bar.left + static_cast<int32_t>(std::clamp<int64_t>(pos, 0, length) * usable / std::max(length, 1));
    };
    const int32_t from = px(d->td_VisibleStart), to = px(d->td_VisibleEnd) + 16;
    sc->td_VisibleStart = 0;
    sc->td_VisibleEnd = length;
    PaintHorizontalScrollBar(dc, pi, bar, from, to);
    char text[TIME_TEXT_SIZE];
    FormatSmpte(pi, d->td_VisibleEnd - d->td_VisibleStart, text, 0, 0);
    const int32_t m = 3, y = bar.top - 2, h = bar.bottom - bar.top;
    // The visible duration goes inside the thumb if that is wider than 65 pixels, otherwise to its
    // right or else its left, where 60 pixels must be free. If none fits, it is left out.
    if (to - from > m + 62) {
        DrawTextClipped(nullptr, dc, from + m + 2, y, text, to - from, h, static_cast<pg::COLORREF>(ElementTextColor(58, 0)), 0);
    } else if (bar.right - (to + 2) >= 60) {
        DrawTextClipped(nullptr, dc, to + 2, y, text, bar.right - (to + 2), h, static_cast<pg::COLORREF>(ElementTextColor(52, 0)), 0);
    } else if (from - (d->td_Left + 3) >= 60) {
        DrawTextClipped(nullptr, dc, d->td_Left + 3, y, text, from - (d->td_Left + 3), h, static_cast<pg::COLORREF>(ElementTextColor(52, 0)), 0);
    }
}

void DrawSectionScrollBars(ProjektInfo* pi, pg::HDC dc) {
    if (!pi || !dc) return;
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s) {
        // A wave project takes its first track for every section; otherwise it is the first track
        // visible in that section.
        const int32_t first = ActsAsWave(pi) ? 0 : pi->pi_VisibleStartChannels[s];
        SampleInfo* t = TrackAt(pi, first);
        TrackDisplay* d = t ? &t->si_Displays[s] : nullptr;
        // The project's displays 0 to 2 hold the vertical bars and 3 to 5 the horizontal ones,
        // which is why the section count is limited to 3.
        DrawSectionScrollBar(pi, t, d, &pi->pi_TrackDisplays[3 + s], false, s, dc);
        DrawSectionScrollBar(pi, t, d, &pi->pi_TrackDisplays[s], true, s, dc);
    }
}
