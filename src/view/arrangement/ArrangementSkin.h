// The arrangement skin: the elements of "vip.ini" (track heads, ruler strip,
// section corners, scroll bars, time fields) in up to five size variants, the
// geometry questions the layout asks of them and the drawing of the skinned parts
// that are not controls. Without a skin every element is absent (classic look).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "ui/skin/SkinFile.h"

constexpr int32_t kSkinElements = 122, kSkinVariants = 5;

// The section names of vip.ini by element id.
const SkinNameTable* ArrangementSkinNames();

struct ArrangementSkinState {
    std::string folder;
    ArrangementSkin file;  // what the reader filled (bitmaps and element list)
    const ArrangementSkinElement* table[kSkinElements][kSkinVariants] = {};
    int32_t variantCount = kSkinVariants;
    int32_t thresholds[10] = {};
    int32_t minimized = 0, initial = 0, full = 50, flags = 0, slotGap = 5, midiSlotOffset = 0, hideMidiOut = 0,
            greyedPeakHeight = 5;
    int32_t globalText = 0xEBEBEB, gap[4] = {-1, 0x73716F, 0xA39E9A, 0x43413F}, select = 0x0000FF, tooltip2 = -1,
            tooltip3 = -1, greyedPeak = 0xC8C8C8;
};
ArrangementSkinState& GetArrangementSkin();
// Whether the skin draws object backgrounds flat, without a gradient ("disablegradients").
bool IsFlatObjectSkin();

// Reads vip.ini from the bitmaps folder (followed by the skin's subfolder when given).
// A missing, empty or oversized file (65535 bytes or more) leaves the defaults.
void LoadArrangementSkin(const std::string& bitmapsFolder, const std::string& vipSkin);
// Names the skin LoadArrangementSkin reads at the first question asked of it (a
// program that draws no arrangement never reads it).
void QueueArrangementSkin(const std::string& bitmapsFolder, const std::string& vipSkin);
void FreeArrangementSkin();
// Reads skin text directly (tests, fuzzing); the folder gives the bitmaps.
void LoadArrangementSkinText(const std::string& folder, const std::string& text);

const ArrangementSkinElement* GetSkinElement(int32_t element, int32_t variant);
int32_t ElementHeight(int32_t element, int32_t state, int32_t variant);
int32_t ElementWidth(int32_t element, int32_t state, int32_t variant);
uint32_t ElementFlags(int32_t element, int32_t variant);
int32_t ElementTextColor(int32_t element, int32_t variant);
// The placement moved by (x, y); all 0 when absent.
plat::gfx::RECT ElementPlacement(int32_t element, int32_t x, int32_t y, int32_t variant);
bool ElementHasContent(const ArrangementSkinElement* e);
int32_t VariantForHeight(int32_t height, int32_t element);
int32_t HeadOffset();
int32_t RulerHeight();
int32_t BottomCornerHeight();

// One control of a track head, the project bar or a section header: where the
// layout placed it (height 0 or less: not shown) and what it shows.
struct HeadControl {
    int32_t element = 0;  // skin element 1..121; 0: classic look
    int32_t variant = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t timeValue = 0;      // a time field's position (samples); negative: no time shown
    int32_t timeKind = -1;      // a time field's display kind (0 start or cursor, 1 length, 2 end)
    int32_t stateOverride = 0;  // bitmap state to draw; 0 or less: from the flags
    int32_t flags = 0;          // HC_* (view/heads/HeadDraw.h)
    uint32_t faceDown = 0xC0C0C0, faceUp = 0xC0C0C0;  // classic faces
    char text[32] = {};
    int32_t minimum = 0, defaultValue = 0, maximum = 0, value = 0;  // sliders
    int32_t handleSize = 0, pageStep = 0;
    int32_t handleLeft = 0, handleRight = 0;  // the knob as last drawn
    void* tooltip = nullptr;
    plat::gfx::Bitmap* pictureDown = nullptr;  // classic: the whole pressed / raised control
    plat::gfx::Bitmap* pictureUp = nullptr;
};
void PlaceHeadControl(HeadControl* c, int32_t element, int32_t x, int32_t y, int32_t bottom);

// Drawing.
void DrawElement(int32_t element, int32_t state, plat::gfx::HDC dc, int32_t x, int32_t y, int32_t variant = 0);
void DrawElementTiledH(plat::gfx::HDC dc, int32_t element, int32_t state, int32_t from, int32_t to, int32_t y);
void DrawElementTiledV(plat::gfx::HDC dc, int32_t element, int32_t state, int32_t from, int32_t to, int32_t x);
// The section's ruler strip: corners and the marker tile, the range in state 1.
void PaintSectionTopBar(ProjektInfo* pi, const TrackDisplay* display, plat::gfx::HDC dc, int32_t section,
                        int32_t left, int32_t top, int32_t right, bool withHeads);
// A track's head background between top and bottom.
void PaintHeadBackground(plat::gfx::HDC dc, ProjektInfo* pi, int32_t track, int32_t top, int32_t bottom, bool current);

// Places a control by the element's placement (variant 0) relative to a point of
// the anchor rectangle: mode 0 left/top, 1 right/top, 2 left/bottom, 3 right/bottom,
// 8 right/top - 27; the element's flag 0x10000 replaces the mode by its low 4 bits;
// mode bit 0x10 with an alternative rectangle anchors to that one. An element the
// skin does not have leaves the control hidden.
void PlaceControlAnchored(HeadControl* c, int32_t element, const plat::gfx::RECT& anchor, int32_t mode,
                          const plat::gfx::RECT* alternative = nullptr);
// The state's image at (x + placement left, y + placement top), cut at clipLeft and
// clipRight; nothing when the element or its image is absent.
void DrawElementClipped(int32_t element, int32_t state, plat::gfx::HDC dc, int32_t x, int32_t y, int32_t clipLeft,
                        int32_t clipRight);
// Columns [from, to) of the state's image of the element's variant, drawn with the
// image's left edge at x and its top at y (the placement is not added); nothing
// when the element or the image is absent or the columns are empty.
void DrawElementColumns(int32_t element, int32_t state, int32_t variant, plat::gfx::HDC dc, int32_t x, int32_t y,
                        int32_t from, int32_t to);
// A flag as wide as `width`: the 2-pixel left cap, the middle tiled and the 2-pixel
// right cap of the state-0 image, placed by the placement's left and top.
void DrawStretchedFlag(int32_t element, plat::gfx::HDC dc, int32_t x, int32_t y, int32_t width);
// A section's scroll bars: the bar tiled (vertical 53 with the upper end 54,
// horizontal 52 with the right end 58), the thumb from `from` to `to` with its two
// caps (states 2 and 3) and its body (state 1) tiled; classic grey without a skin.
void PaintVerticalScrollBar(plat::gfx::HDC dc, ProjektInfo* pi, const plat::gfx::RECT& bar, int32_t from, int32_t to);
void PaintHorizontalScrollBar(plat::gfx::HDC dc, ProjektInfo* pi, const plat::gfx::RECT& bar, int32_t from,
                              int32_t to);
// The skin's body and separator colours of multi-line tooltips (-1 when unset).
void GetTooltipColors(plat::gfx::COLORREF* body, plat::gfx::COLORREF* separator);
// Reads the colour keys of section "Colors" of the skin bitmaps folder's vip.ini into
// the display colours (a key the file lacks keeps its value); the number read.
int LoadArrangementColors();
// The bottom bar of a section: element 34 tiled from x to right - width(35), element 35 at the end.
void PaintBottomBar(plat::gfx::HDC dc, ProjektInfo* pi, int32_t x, int32_t right, int32_t y);
// The separator lines under a track of a draw mode with "Show Border": from 2 pixels
// under the display, up to three lines in the gap colours as far as the gap to
// `gapEnd` (the next visible track's top, or the section's bottom bar) allows; the
// current track's first two lines and the two lower lines above the current track
// in the selection colour. With gap colour 0 the section's first visible track also
// gets a line over its top.
void DrawTrackSeparator(plat::gfx::HDC dc, const TrackDisplay* display, ProjektInfo* pi, int32_t track,
                        int32_t firstVisible, int32_t gapEnd);
