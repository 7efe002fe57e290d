// The arrangement skin: loading vip.ini, element geometry and the skinned parts.
#include "view/arrangement/ArrangementSkin.h"

#include <algorithm>
#include <cstdlib>

#include "edit/markers/DisplaySections.h"
#include "engine/Startup.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/os/files/Profile.h"
#include "platform/gfx/Objects.h"
#include "ui/skin/SkinBitmap.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {
// The one loaded skin, shared by every function below. Its table holds pointers into
// file.elements, so the element list must not grow or be cleared without rebuilding or resetting
// the table, and an element pointer handed out earlier dies with the next load or free.
ArrangementSkinState g_skin;

#define E(id, name) {id, 0, name, "", 0, "", "", 0, nullptr}
// Rows pair an id with a section name and follow no id order. The left and right track sections
// share the ids 19 to 21, so both names lead to the same table rows. The row with id 0 closes the
// list.
const SkinNameTable kNames[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},
    E(1, "VOLUME_FADER"), E(2, "PAN_FADER"), E(3, "PEAK_METER"), E(4, "TRACKINFO_BUTTON"), E(5, "MUTE_BUTTON"),
    E(6, "SOLO_BUTTON"), E(7, "LOCK_BUTTON"), E(8, "VOLUMECURVES_BUTTON"), E(9, "PANCURVES_BUTTON"),
    E(10, "RECORD_BUTTON"), E(11, "MULTICARD_BUTTON"), E(12, "SURROUND_BUTTON"), E(13, "MARKERS_BUTTON"),
    E(82, "GRID_BUTTON"), E(83, "GLOBALMUTE_BUTTON"), E(84, "GLOBALSOLO_BUTTON"), E(85, "GLOBALMIXFX_BUTTON"),
    E(86, "BYPASS_LEFT"), E(87, "BYPASS_RIGHT"), E(88, "HIDE_BUSSES"), E(14, "LOCKMARKERS_BUTTON"),
    E(15, "VZOOMIN_BUTTON"), E(16, "VZOOMOUT_BUTTON"), E(62, "VZOOMMENU_BUTTON"), E(17, "HZOOMIN_BUTTON"),
    E(18, "HZOOMOUT_BUTTON"), E(61, "HZOOMMENU_BUTTON"), E(19, "TRACKLEFT_TILE"), E(20, "TRACKLEFT_UPPEREND"),
    E(21, "TRACKLEFT_LOWEREND"), E(19, "TRACKRIGHT_TILE"), E(20, "TRACKRIGHT_UPPEREND"), E(21, "TRACKRIGHT_LOWEREND"),
    E(22, "VOLUME_FADERHANDLE"), E(23, "PAN_FADERHANDLE"), E(24, "TOP_LEFTCORNER"), E(25, "TOP_LEFTGRIDFILL"),
    E(26, "TOP_LEFTMARKERSTART"), E(27, "TOP_MARKERTILE"), E(28, "TOP_RIGHTCORNER"), E(32, "TRACKTYPE_BUTTON"),
    E(90, "TRACKMINIMIZE_BUTTON"), E(29, "PEAKMETER_UPPER"), E(30, "PEAKMETER_LOWER"), E(31, "PEAKMETER_SCALE"),
    E(33, "BOTTOM_LEFTCORNER"), E(34, "BOTTOM_TILE"), E(35, "BOTTOM_RIGHTCORNER"), E(44, "LOADSTATUS1_BUTTON"),
    E(45, "LOADSTATUS2_BUTTON"), E(46, "LOADSTATUS3_BUTTON"), E(47, "LOADSTATUS4_BUTTON"), E(48, "LOADZOOM1_BUTTON"),
    E(49, "LOADZOOM2_BUTTON"), E(50, "LOADZOOM3_BUTTON"), E(51, "LOADZOOM4_BUTTON"), E(52, "HSCROLLBAR"),
    E(53, "VSCROLLBAR"), E(54, "VSCROLL_UPPEREND"), E(56, "VSCROLL_LOWEREND"), E(58, "HSCROLL_RIGHTEND"),
    E(59, "VOLUME_FADERVALUE"), E(60, "PAN_FADERVALUE"), E(36, "MARKER_NORMAL"), E(37, "MARKER_PAUSE"),
    E(63, "MARKER_INDEX"), E(64, "MARKER_SUBINDEX"), E(38, "MARKER_PUNCHIN"), E(39, "MARKER_PUNCHOUT"),
    E(110, "MARKER_TEMPO"), E(111, "MARKER_MEASURE"), E(112, "MARKER_BARPOSITION"), E(65, "PLAYDEVICE_BUTTON"),
    E(66, "RECORDDEVICE_BUTTON"), E(103, "MONITORING_BUTTON"), E(67, "PLUGINS_BUTTON"), E(68, "PLUGIN_SLOT1"),
    E(102, "PLUGIN_MENU1"), E(89, "FX_BUTTON"), E(69, "TIME_EDIT"), E(70, "MIXER_BUTTON"),
    E(113, "MIDI_OUTPUT_SLOT"), E(114, "MIDI_OUTPUT_MENU"), E(115, "MIDI_CHANNEL_BUTTON"),
    E(116, "MIDI_TRANSPOSE_BUTTON"), E(117, "MIDI_LOBANK_BUTTON"), E(118, "MIDI_HIBANK_BUTTON"),
    E(119, "MIDI_DRUMMAP_BUTTON"), E(120, "MIDI_PATCH_BUTTON"), E(121, "MIDI_SECTION_BUTTON"),
    {0, 0, "", "", 0, "", "", 0, nullptr}};
#undef E

// States outside 0..4 give an empty rectangle, which is why the size questions answer 0 for them
// and do not read past the array.
pg::RECT Source(const ArrangementSkinElement* e, int32_t state) {
    return state >= 0 && state < 5 ? e->source[state] : pg::RECT{};
}

// Turns the parsed list into direct lookup by id and variant and copies the skin's settings over
// the defaults. Entries with an id outside 1..121 or a variant outside 0..4 are left out; of two
// entries with the same id and variant, the later one in the list wins. It has to run after
// parsing, when the list no longer moves in memory.
void Index() {
    for (auto& row : g_skin.table) std::fill(std::begin(row), std::end(row), nullptr);
    for (const ArrangementSkinElement& e : g_skin.file.elements)
        if (e.groupId >= 1 && e.groupId < kSkinElements && e.skin >= 0 && e.skin < kSkinVariants)
            g_skin.table[e.groupId][e.skin] = &e;
    // Settings copied under a condition keep the default set by ResetState when the skin has no
    // value: 0 for sizes, -1 for colours. A full track height of 0 therefore stays 50. The
    // settings without a condition are taken as they are.
    const ArrangementSkin& a = g_skin.file;
    for (int i = 1; i <= 9; ++i) g_skin.thresholds[i] = a.trackheight_skin[i];
    g_skin.minimized = a.trackheight_minimized;
    g_skin.initial = a.trackheight_initial;
    if (a.trackheight_full) g_skin.full = a.trackheight_full;
    // Bit 0 stands for alternating track colours, bit 1 for disabled gradients; IsFlatObjectSkin
    // tests bit 1.
    g_skin.flags = (a.alternatingtrackcolor ? 1 : 0) | (a.disablegradients ? 2 : 0);
    if (a.directxslot_gap) g_skin.slotGap = a.directxslot_gap;
    g_skin.midiSlotOffset = a.midislot_offset;
    g_skin.hideMidiOut = a.midi_hide_audio_outdevice;
    if (a.grayedpeakheight) g_skin.greyedPeakHeight = a.grayedpeakheight;
    if (a.textcolorRGBglobal != -1) g_skin.globalText = a.textcolorRGBglobal;
    for (int i = 0; i < 4; ++i)
        if (a.trackgapcolor[i] != -1) g_skin.gap[i] = a.trackgapcolor[i];
    if (a.trackselectcolor != -1) g_skin.select = a.trackselectcolor;
    g_skin.tooltip2 = a.tooltipcolor2;
    g_skin.tooltip3 = a.tooltipcolor3;
    if (a.clr_grayedpeak != -1) g_skin.greyedPeak = a.clr_grayedpeak;
    // The marker bar's hit area is the skin's ruler.
    if (const int32_t ruler = ElementHeight(27, 0, 0); ruler > 0) MarkerBarHeight() = ruler;
}

// Brings g_skin back to its defaults so that nothing of the previous skin shows through. The
// bitmap store is released first because the assignment overwrites it, and it is initialised last
// for the same reason. A folder name longer than the path buffer is cut, but still terminated.
void ResetState(const std::string& folder) {
    FreeBitmapStore(&g_skin.file.store);
    g_skin.file.elements.clear();
    g_skin = ArrangementSkinState{};
    g_skin.folder = folder;
    std::snprintf(g_skin.file.path, sizeof g_skin.file.path, "%s", folder.c_str());
    InitBitmapStore(&g_skin.file.store, folder.c_str());
}
}  // namespace

namespace {
// A skin named by QueueArrangementSkin and not read yet.
struct PendingSkin {
    // A flag of its own is needed because both names may be empty in a valid request.
    bool pending = false;
    std::string bitmapsFolder, vipSkin;
} g_pending;

// Gives access to the state and first carries out a queued load. Everything that asks about the
// skin goes through here, so the file is read at the first question and not at start-up.
ArrangementSkinState& Skin() {
    if (g_pending.pending) {
        // The request is moved out and cleared before loading, for two reasons.
        // LoadArrangementSkin empties g_pending in its first line, which would wipe the names if
        // they were passed from there. And Index asks for ElementHeight, which comes back to this
        // function: a request still pending would start the load again without end.
        const PendingSkin p = std::move(g_pending);
        g_pending = PendingSkin{};
        LoadArrangementSkin(p.bitmapsFolder, p.vipSkin);
    }
    return g_skin;
}
}  // namespace

const SkinNameTable* ArrangementSkinNames() { return kNames; }
// The reference stays usable across loads, since ResetState assigns into the same object; only the
// contents change.
ArrangementSkinState& GetArrangementSkin() { return Skin(); }
bool IsFlatObjectSkin() { return (Skin().flags & 2) != 0; }

// Only notes the names; the current skin stays in g_skin until the next call of Skin. A later
// request replaces this one, and a direct load or a free cancels it.
void QueueArrangementSkin(const std::string& bitmapsFolder, const std::string& vipSkin) {
    g_pending = PendingSkin{true, bitmapsFolder, vipSkin};
}

// Reads at once, dropping a queued request. Index runs whatever the read brought: with an empty
// element list every lookup gives null and callers fall back to the classic look or draw nothing.
void LoadArrangementSkin(const std::string& bitmapsFolder, const std::string& vipSkin) {
    g_pending = PendingSkin{};
    std::string folder = bitmapsFolder;
    // The folder ends in exactly one added separator if it had none: "skins" with the subfolder
    // "Blue" becomes "skins/Blue/". An empty folder gets none, as that would turn a relative path
    // into one from the root.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    if (!vipSkin.empty()) folder += vipSkin + "/";
    ResetState(folder);
    g_skin.file.elements.reserve(1024);
    LoadSkinText(nullptr, "vip.ini", 0, kNames, &g_skin.file, 0);
    Index();
}

// Same sequence as LoadArrangementSkin, with the text from memory. The folder is used as given,
// without adding a separator, and the length is capped to what a signed 32-bit count can hold.
void LoadArrangementSkinText(const std::string& folder, const std::string& text) {
    g_pending = PendingSkin{};
    ResetState(folder);
    g_skin.file.elements.reserve(1024);
    ParseSkinText(nullptr, kNames, text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), 0x7FFFFFFF)),
                  &g_skin.file, 0);
    Index();
}

void FreeArrangementSkin() {
    // Without this a queued skin would be loaded by the next question, right after the free.
    g_pending = PendingSkin{};
    ResetState("");
}

// The bounds test comes before the table access, and an id out of range returns without triggering
// a queued load. variantCount must not exceed kSkinVariants, because it is the only upper limit
// for the second index. Null means the skin has no such element, which callers must expect.
const ArrangementSkinElement* GetSkinElement(int32_t element, int32_t variant) {
    if (element < 1 || element > 121 || variant < 0 || variant >= Skin().variantCount) return nullptr;
    return Skin().table[element][variant];
}

// The size comes from the state's source rectangle in the bitmap, not from the placement, so it
// can differ between the states of one element. An absent element measures 0, which lets layout
// sums go on without a special case.
int32_t ElementHeight(int32_t element, int32_t state, int32_t variant) {
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (!e) return 0;
    const pg::RECT r = Source(e, state);
    return r.bottom - r.top;
}

int32_t ElementWidth(int32_t element, int32_t state, int32_t variant) {
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (!e) return 0;
    const pg::RECT r = Source(e, state);
    return r.right - r.left;
}

uint32_t ElementFlags(int32_t element, int32_t variant) {
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    return e ? e->options : 0;
}

// The colour is looked for in three steps: the element's own, then a fixed one for certain ids,
// then the skin's global text colour. A negative id asks for the global colour directly.
int32_t ElementTextColor(int32_t element, int32_t variant) {
    if (element < 0) return Skin().globalText;
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (e && e->textColor != -1) return e->textColor;
    switch (element) {
        case 19: case 52: case 58: case 73: case 80: return 0;
        case 27: case 59: case 60: return 0xEBEBEB;
        case 72: return 0xFFFFFF;
        default: return Skin().globalText;
    }
}

pg::RECT ElementPlacement(int32_t element, int32_t x, int32_t y, int32_t variant) {
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (!e) return {};
    return {e->bbox.left + x, e->bbox.top + y, e->bbox.right + x, e->bbox.bottom + y};
}

// Only the images of states 0 to 2 and three sides of the placement count. An element with nothing
// but a bottom value is treated as empty and is not placed.
bool ElementHasContent(const ArrangementSkinElement* e) {
    return e && (e->image[0] || e->image[1] || e->image[2] || e->bbox.left || e->bbox.top || e->bbox.right);
}

// Searches from the highest variant down and takes the first whose threshold lies above the
// height. With thresholds 80 for variant 1, 50 for variant 2 and 0 for the rest, height 40 gives
// 2, height 60 gives 1 and height 80 gives 0. Thresholds should fall as the variant rises,
// otherwise a higher variant hides the lower ones. With an element given, variants in which it has
// no content are passed over.
int32_t VariantForHeight(int32_t height, int32_t element) {
    for (int32_t i = Skin().variantCount - 1; i >= 1; --i)
        if (height < Skin().thresholds[i] && (element <= 0 || ElementHasContent(GetSkinElement(element, i)))) return i;
    return 0;
}

// One extra pixel when the skin sets gap colour 0, which makes DrawTrackSeparator draw a line over
// the first visible track. RulerHeight includes it, so the ruler strip is placed one pixel higher.
int32_t HeadOffset() { return Skin().file.trackgapcolor[0] != -1 ? 1 : 0; }
int32_t RulerHeight() { return ElementHeight(27, 0, 0) + HeadOffset(); }
int32_t BottomCornerHeight() { return ElementHeight(33, 0, 0); }

// Resets the control completely, including text, values and the tooltip and picture pointers, so
// callers fill those in afterwards. Without content in the skin it stays at element 0 and height
// 0. A bottom of 0 or less means the track's height is unknown: variant 0 is used and nothing is
// hidden for lack of room.
void PlaceHeadControl(HeadControl* c, int32_t element, int32_t x, int32_t y, int32_t bottom) {
    if (!c) return;
    // Both edges move by one pixel so the height that selects the variant stays the same: y 10 and
    // bottom 60 become 11 and 61, still 50.
    if (element == 32) ++y, bottom += bottom > 0 ? 1 : 0;
    const int32_t variant = bottom > 0 ? VariantForHeight(bottom - y, element) : 0;
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    *c = HeadControl{};
    if (!ElementHasContent(e)) return;
    c->element = element;
    c->variant = variant;
    c->x = x + e->bbox.left;
    c->y = y + e->bbox.top;
    c->width = e->bbox.right - e->bbox.left;
    c->height = e->bbox.bottom - e->bbox.top;
    // Faders take the width of their handle, elements 22 and 23, instead of the placement's.
    if (element == 1 || element == 2) c->width = ElementWidth(element == 1 ? 22 : 23, 0, variant);
    if (bottom > 0) {
        // The room a control needs below y is yHide, or the placement's bottom when yHide is 0.
        // With y 10, yHide 40 and bottom 45 the control would reach 50 and gets height 0, while
        // its element and position stay set.
        int32_t need = e->yHide ? e->yHide : e->bbox.bottom;
        if (element == 59 || element == 60) {
            const ArrangementSkinElement* f = GetSkinElement(element == 59 ? 2 : 1, variant);
            if (f) need = f->yHide ? f->yHide : f->bbox.bottom;
        }
        if (y + need > bottom) c->height = 0;
    }
}

// Draws at the placement's left and top added to (x, y), in the size of the source rectangle. The
// state is checked before it indexes the images, and a state without an image draws nothing
// instead of falling back to state 0.
void DrawElement(int32_t element, int32_t state, pg::HDC dc, int32_t x, int32_t y, int32_t variant) {
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (!e || !dc || state < 0 || state > 4 || !e->image[state]) return;
    const pg::RECT src = Source(e, state);
    DrawSkinBitmap(e->image[state], dc, x + e->bbox.left, y + e->bbox.top, &src, 0);
}

// Uses variant 0 and takes y as it is; unlike DrawElement it does not add the placement.
void DrawElementTiledH(pg::HDC dc, int32_t element, int32_t state, int32_t from, int32_t to, int32_t y) {
    const ArrangementSkinElement* e = GetSkinElement(element, 0);
    if (!e || !dc || state < 0 || state > 4 || !e->image[state] || from >= to) return;
    const pg::RECT src = Source(e, state);
    TileSkinBitmap(e->image[state], dc, from, to, y, &src);
}

void DrawElementTiledV(pg::HDC dc, int32_t element, int32_t state, int32_t from, int32_t to, int32_t x) {
    const ArrangementSkinElement* e = GetSkinElement(element, 0);
    if (!e || !dc || state < 0 || state > 4 || !e->image[state] || from >= to) return;
    const pg::RECT src = Source(e, state);
    const int32_t h = src.bottom - src.top;
    // An empty source would leave the loop below without progress.
    if (h <= 0) return;
    for (int32_t y = from; y < to; y += h) {
        pg::RECT part = src;
        // The last tile is cut at the end: 0 to 50 with a height of 20 draws tiles at 0, 20 and
        // 40, the last one 10 rows high.
        part.bottom = part.top + std::min(h, to - y);
        DrawSkinBitmap(e->image[state], dc, x, y, &part, 0);
    }
}

void PaintSectionTopBar(ProjektInfo* pi, const TrackDisplay* d, pg::HDC dc, int32_t section, int32_t left, int32_t top,
                        int32_t right, bool withHeads) {
    // The test for element 27 also covers the direct access to its images further down.
    if (!dc || !GetSkinElement(27, 0)) return;
    const int32_t y = top - RulerHeight();
    int32_t x = section == 0 ? 0 : left;
    if (section == 0 && withHeads && GetSkinElement(24, 0)) {
        DrawElement(24, 1, dc, 0, y);
        DrawElement(24, 0, dc, 0, y);
        x = left;
    }
    DrawElement(26, 0, dc, x, y);
    x += ElementWidth(26, 0, 0);
    const int32_t end = right - ElementWidth(28, 0, 0);
    // Without a range both borders sit at the end, so the first tiling call covers the whole strip
    // and the other two find an empty span and return.
    int32_t a = end, b = end;
    if (pi && d) {
        const RangeInfo& r = pi->pi_RangeInfo;
        if (r.ri_Left != r.ri_Right) {
            // The range may be stored in either direction, hence min and max. Clamping keeps it
            // between the corners: with a strip from 100 to 500, a range at pixels 50 to 300 is
            // drawn from 100 to 300.
            a = std::clamp(SampleToPixel(d, std::min(r.ri_Left, r.ri_Right)), x, end);
            b = std::clamp(SampleToPixel(d, std::max(r.ri_Left, r.ri_Right)), x, end);
        }
    }
    DrawElementTiledH(dc, 27, 0, x, a, y);
    // A skin without a state 1 image shows the range in state 0, so the strip has no hole there.
    DrawElementTiledH(dc, 27, GetSkinElement(27, 0)->image[1] ? 1 : 0, a, b, y);
    DrawElementTiledH(dc, 27, 0, b, end, y);
    DrawElement(28, 0, dc, end, y);
}

void PaintHeadBackground(pg::HDC dc, ProjektInfo*, int32_t, int32_t top, int32_t bottom, bool current) {
    if (!dc || !GetSkinElement(19, 0)) return;
    DrawElement(20, 0, dc, 0, top);
    DrawElementTiledV(dc, 19, 0, top + ElementHeight(20, 0, 0), bottom - ElementHeight(21, 0, 0), 0);
    DrawElement(21, 0, dc, 0, bottom - ElementHeight(21, 0, 0));
    // Frames the current track on three sides, outside the head itself. For top 100 and bottom 150
    // the lines lie at rows 99 and 152, and the left column runs from 99 to 151 to meet the lower
    // one. The right side stays open.
    if (current) {
        const int32_t w = ElementWidth(21, 0, 0);
        pg::DC* d = dc;
        d->FillSolidRect(0, top - 1, w, 1, static_cast<pg::COLORREF>(Skin().select));
        d->FillSolidRect(0, bottom + 2, w, 1, static_cast<pg::COLORREF>(Skin().select));
        d->FillSolidRect(0, top - 1, 1, bottom - top + 3, static_cast<pg::COLORREF>(Skin().select));
    }
}

void PlaceControlAnchored(HeadControl* c, int32_t element, const pg::RECT& anchor, int32_t mode,
                          const pg::RECT* alternative) {
    if (!c) return;
    *c = HeadControl{};
    const ArrangementSkinElement* e = GetSkinElement(element, 0);
    if (!ElementHasContent(e)) return;
    // The skin's own mode has only its low 4 bits, so it also drops bit 0x10 and with it the
    // alternative rectangle: options 0x10003 give mode 3 at the normal anchor.
    if (e->options & 0x10000) mode = static_cast<int32_t>(e->options & 0xF);
    const pg::RECT& a = (mode & 0x10) && alternative ? *alternative : anchor;
    int32_t x = a.left, y = a.top;
    switch (mode & 0xF) {
        case 1: x = a.right; break;
        case 2: y = a.bottom; break;
        case 3: x = a.right, y = a.bottom; break;
        case 8: x = a.right, y = a.top - 27; break;
        default: break;
    }
    c->element = element;
    c->x = x + e->bbox.left;
    c->y = y + e->bbox.top;
    c->width = e->bbox.right - e->bbox.left;
    c->height = e->bbox.bottom - e->bbox.top;
}

void DrawElementClipped(int32_t element, int32_t state, pg::HDC dc, int32_t x, int32_t y, int32_t clipLeft,
                        int32_t clipRight) {
    const ArrangementSkinElement* e = GetSkinElement(element, 0);
    if (!e || !dc || state < 0 || state > 4 || !e->image[state]) return;
    pg::RECT src = Source(e, state);
    int32_t dx = x + e->bbox.left;
    // The left cut moves source and target together, and must come before the right cut, which
    // uses the new values. An image 20 wide at 95, clipped to 100..110, loses 5 columns on the
    // left; the remaining 15 would end at 115 and are cut to 10.
    if (dx < clipLeft) src.left += clipLeft - dx, dx = clipLeft;
    if (dx + (src.right - src.left) > clipRight) src.right = src.left + (clipRight - dx);
    // Catches an image lying wholly outside the clip range, where the cuts leave no columns.
    if (src.right <= src.left) return;
    DrawSkinBitmap(e->image[state], dc, dx, y + e->bbox.top, &src, 0);
}

void DrawElementColumns(int32_t element, int32_t state, int32_t variant, pg::HDC dc, int32_t x, int32_t y,
                        int32_t from, int32_t to) {
    const ArrangementSkinElement* e = GetSkinElement(element, variant);
    if (!e || !dc || state < 0 || state > 4 || !e->image[state]) return;
    pg::RECT src = Source(e, state);
    from = std::max(from, 0);
    to = std::min<int32_t>(to, src.right - src.left);
    if (to <= from) return;
    // The right edge is worked out from the original left edge, so it has to be set before the
    // left one moves. With a source starting at 40, columns 3 to 10 become 43 to 50 and land at x
    // + 3.
    src.right = src.left + to;
    src.left += from;
    DrawSkinBitmap(e->image[state], dc, x + from, y, &src, 0);
}

void DrawStretchedFlag(int32_t element, pg::HDC dc, int32_t x, int32_t y, int32_t width) {
    const ArrangementSkinElement* e = GetSkinElement(element, 0);
    if (!e || !dc || !e->image[0] || width <= 0) return;
    const pg::RECT src = Source(e, 0);
    const int32_t w = src.right - src.left;
    // Two caps of 2 pixels and at least one middle column are needed; a middle of zero width would
    // keep the tiling loop from advancing.
    if (w < 5) return;
    x += e->bbox.left;
    y += e->bbox.top;
    // Narrow flags shrink the caps so they do not overlap: width 3 has caps of 1 and one middle
    // column, width 1 has only a middle column.
    const int32_t caps = std::min(2, width / 2);
    pg::RECT left{src.left, src.top, src.left + caps, src.bottom};
    pg::RECT right{src.right - caps, src.top, src.right, src.bottom};
    DrawSkinBitmap(e->image[0], dc, x, y, &left, 0);
    const pg::RECT middle{src.left + 2, src.top, src.right - 2, src.bottom};
    // An image 9 wide has a middle of 5. For a flag 12 wide the tiles start at x + 2 with 5
    // columns and at x + 7 with the remaining 3, then the right cap follows at x + 10.
    for (int32_t at = x + caps; at < x + width - caps; at += middle.right - middle.left) {
        pg::RECT part = middle;
        part.right = part.left + std::min<int32_t>(middle.right - middle.left, x + width - caps - at);
        DrawSkinBitmap(e->image[0], dc, at, y, &part, 0);
    }
    DrawSkinBitmap(e->image[0], dc, x + width - caps, y, &right, 0);
}

void PaintBottomBar(pg::HDC dc, ProjektInfo*, int32_t x, int32_t right, int32_t y) {
    if (!dc || !GetSkinElement(34, 0)) return;
    const int32_t end = right - ElementWidth(35, 0, 0);
    DrawElementTiledH(dc, 34, 0, x, end, y);
    DrawElement(35, 0, dc, end, y);
}

void DrawTrackSeparator(pg::HDC dc, const TrackDisplay* d, ProjektInfo* pi, int32_t track, int32_t firstVisible,
                        int32_t gapEnd) {
    if (!dc || !d || !pi || d->td_Height <= 0 || !(DrawFlags(pi) & DM_BORDER)) return;
    const int32_t current = GetCurrentTrackIndex(pi);
    // Only a virtual project that does not act as a wave marks its current track; otherwise the
    // plain gap colours are used.
    const bool arrangement = IsVirtualProject(pi) && !ActsAsWave(pi);
    const int32_t left = d->td_Left, width = d->td_Width;
    const int32_t y = d->td_Top + d->td_Height + 2;
    // The gap decides how many lines fit: a display at 100 with height 50 starts them at 152, and
    // a gap end of 154 leaves room for two. A gap end above the start gives none.
    const int32_t lines = std::clamp(gapEnd - y, 0, 3);
    for (int32_t k = 0; k < lines; ++k) {
        int32_t colour = Skin().gap[k + 1];
        // The middle line belongs to both cases, so it is coloured under the current track as well
        // as above it.
        if (arrangement && ((track == current && k < 2) || (track + 1 == current && k >= 1))) colour = Skin().select;
        dc->FillSolidRect(left, y + k, width, 1, static_cast<pg::COLORREF>(colour));
    }
    if (Skin().gap[0] != -1 && track == firstVisible) {
        const int32_t colour = arrangement && track == current ? Skin().select : Skin().gap[0];
        dc->FillSolidRect(left, d->td_Top - 1, width, 1, static_cast<pg::COLORREF>(colour));
    }
}

namespace {
// The classic bar: a grey trough and a raised thumb.
void PaintClassicScrollBar(pg::HDC dc, const pg::RECT& bar, int32_t x, int32_t y, int32_t w, int32_t h) {
    dc->FillSolidRect(bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top, 0xA0A0A0);
    if (w <= 0 || h <= 0) return;
    dc->FillSolidRect(x, y, w, h, 0xC0C0C0);
    dc->Draw3dRect(x, y, w, h, 0xFFFFFF, 0x808080);
}
}  // namespace

void PaintVerticalScrollBar(pg::HDC dc, ProjektInfo*, const pg::RECT& bar, int32_t from, int32_t to) {
    if (!dc) return;
    const ArrangementSkinElement* e = GetSkinElement(53, 0);
    // The classic bar stands in when the trough image is missing, even if the skin has images for
    // the thumb.
    if (!e || !e->image[0]) return PaintClassicScrollBar(dc, bar, bar.left, from, bar.right - bar.left, to - from);
    DrawElementTiledV(dc, 53, 0, bar.top, bar.bottom, bar.left);
    DrawElement(54, 0, dc, bar.left, bar.top);
    const int32_t upper = ElementHeight(53, 2, 0), lower = ElementHeight(53, 3, 0);
    // When the thumb is shorter than its two caps together, the span is empty and only the caps
    // are drawn.
    DrawElementTiledV(dc, 53, 1, from + upper, to - lower, bar.left);
    // DrawElement adds the element's placement, so it is subtracted here to put the caps exactly
    // on the bar, in line with the tiled body, which ignores the placement.
    DrawElement(53, 2, dc, bar.left - e->bbox.left, from - e->bbox.top);
    DrawElement(53, 3, dc, bar.left - e->bbox.left, to - lower - e->bbox.top);
}

void PaintHorizontalScrollBar(pg::HDC dc, ProjektInfo*, const pg::RECT& bar, int32_t from, int32_t to) {
    if (!dc) return;
    const ArrangementSkinElement* e = GetSkinElement(52, 0);
    if (!e || !e->image[0]) return PaintClassicScrollBar(dc, bar, from, bar.top, to - from, bar.bottom - bar.top);
    DrawElementTiledH(dc, 52, 0, bar.left, bar.right, bar.top);
    DrawElement(58, 0, dc, bar.right - ElementWidth(58, 0, 0), bar.top);
    const int32_t left = ElementWidth(52, 2, 0), right = ElementWidth(52, 3, 0);
    DrawElementTiledH(dc, 52, 1, from + left, to - right, bar.top);
    // The placement is taken off again as in the vertical bar, so the caps start exactly at the
    // thumb's ends.
    DrawElement(52, 2, dc, from - e->bbox.left, bar.top - e->bbox.top);
    DrawElement(52, 3, dc, to - right - e->bbox.left, bar.top - e->bbox.top);
}

// Either pointer may be null when only one colour is wanted. An unset colour of -1 arrives as
// 0xFFFFFFFF after the cast, and callers have to test for that before painting.
void GetTooltipColors(pg::COLORREF* body, pg::COLORREF* separator) {
    const ArrangementSkinState& s = Skin();
    if (body) *body = static_cast<pg::COLORREF>(s.tooltip2);
    if (separator) *separator = static_cast<pg::COLORREF>(s.tooltip3);
}

namespace {
// The colour keys of the skin's "Colors" section and the display colours they set.
struct SkinColourKey {
    const char* key;
    // A pointer to the member lets one loop fill all the colours; a new key needs only a row in
    // the list below.
    uint32_t DisplayColours::*field;
};
const SkinColourKey kSkinColourKeys[] = {
    {"Envelopes", &DisplayColours::Envelopes},
    {"RubberBands", &DisplayColours::RubberBands},
    {"PanoramaRubberBands", &DisplayColours::PanoramaRubberBands},
    {"Grid", &DisplayColours::Grid},
    {"ForeGround", &DisplayColours::ForeGround},
    {"BackGround", &DisplayColours::BackGround},
    {"BackGround2", &DisplayColours::BackGround2},
    {"DlgBackGround", &DisplayColours::DlgBackGround},
    {"DlgBackGround2", &DisplayColours::DlgBackGround2},
    {"SelectedObjectColor", &DisplayColours::SelectedObjectColor},
    {"SelectedObjectColor2", &DisplayColours::SelectedObjectColor2},
    {"VIP Background", &DisplayColours::VIPBackground},
    {"VIP Background2", &DisplayColours::VIPBackground2},
    {"VIP Background Transparent", &DisplayColours::VIPBackgroundTransparent},
    {"VIP Background CrossFade", &DisplayColours::VIPBackgroundCrossFade},
    {"HighlightCrossFadeBackGround", &DisplayColours::HighlightCrossFadeBackGround},
    {"RulerTextColor", &DisplayColours::RulerTextColor},
    {"TimeWindowFont", &DisplayColours::TimeWindowFont},
    {"TimeWindowBack", &DisplayColours::TimeWindowBack},
    {"OsciGridColor", &DisplayColours::OsciGridColor},
    {"OsciWaveColor", &DisplayColours::OsciWaveColor},
    {"OsciBackColor", &DisplayColours::OsciBackColor},
    {"OsciPeakColor0", &DisplayColours::OsciPeakColor0},
    {"OsciPeakColor1", &DisplayColours::OsciPeakColor1},
    {"OsciPeakColor2", &DisplayColours::OsciPeakColor2},
    {"OsciRmsColor", &DisplayColours::OsciRmsColor},
};
}  // namespace

// Works apart from g_skin: it reads vip.ini directly in the bitmaps folder, without a skin
// subfolder, and neither triggers nor needs a skin load.
int LoadArrangementColors() {
    std::string folder = SkinBitmapsFolder();
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    const std::string file = folder + "vip.ini";
    DisplayColours& d = GetDisplayColours();
    int read = 0;
    // One look at the file for all the keys.
    const plat::os::ProfileBatch batch;
    for (const SkinColourKey& k : kSkinColourKeys) {
        std::string text;
        if (!plat::os::GetPrivateProfileString("Colors", k.key, "", text, 64, file)) continue;
        // Decimal as the settings file writes colours; "0x" hexadecimal is taken too.
        char* end = nullptr;
        // Base 0 picks the number system from the prefix: 255 and 0xFF give the same colour, while
        // a leading 0 means octal, so 010 reads as 8.
        const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        // Text that does not start with a number leaves the colour unchanged and is not counted.
        if (end == text.c_str()) continue;
        d.*k.field = static_cast<uint32_t>(v);
        ++read;
    }
    return read;
}
