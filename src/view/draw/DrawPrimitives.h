// Drawing primitives of the arrangement: every one swaps x and y when the
// project's draw mode shows the arrangement vertically, and restores the device
// context state it changed before it returns.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"

void OrientedMoveTo(plat::gfx::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi);
void OrientedLineTo(plat::gfx::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi);
void OrientedRectangle(plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi);
void OrientedInvertRect(plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi);
void OrientedTextOut(plat::gfx::HDC dc, int32_t x, int32_t y, const char* text, const ProjektInfo* pi);
void OrientedColumnFill(plat::gfx::HDC dc, int32_t x, int32_t y1, int32_t y2, plat::gfx::COLORREF c, const ProjektInfo* pi);
void DrawSegment(plat::gfx::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ProjektInfo* pi);
void FillOrientedRect(plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, plat::gfx::COLORREF c,
                      const ProjektInfo* pi);
void DrawDottedColumn(plat::gfx::HDC dc, int32_t x, int32_t y0, int32_t y1);
void DrawDashedColumn(plat::gfx::HDC dc, int32_t x, int32_t y0, int32_t y1);
// Both corners included; nothing when x2 < x1 or y2 < y1.
void InvertRectInclusive(const ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::gfx::HDC dc);
void InvertInnerRect(const ProjektInfo* pi, plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b);

// ---- Label text ----
// The three fonts of arrangement labels: the display font, the second (small) and
// the third display font. The application sets them; a font left unset draws in
// the font the device context has selected.
void SetDisplayFonts(plat::gfx::HFONT display, plat::gfx::HFONT second, plat::gfx::HFONT third);
// The width and height of the text in the display font, or in the second display
// font when `alternate` is set; (0, 0) without a device context.
plat::gfx::SIZE MeasureLabelText(plat::gfx::HDC dc, const std::string& text, bool alternate);
// Transparent text in the display font (the second display font for a negative
// height) and the colour at (x, y), oriented; 1, or 0 without project, view or dc.
int DrawPlainText(ProjektInfo* pi, plat::gfx::HDC dc, int32_t x, int32_t y, const std::string& text, int32_t height,
                  plat::gfx::COLORREF colour);
// On the project's view window: the text in white at (x + 1, y + 1), then in black at
// (x, y), in the display font; the text's extent, (0, 0) without a view window.
plat::gfx::SIZE DrawShadowText(ProjektInfo* pi, int32_t x, int32_t y, const std::string& text);
// Options of DrawTextClipped (and the font and alignment bits of DrawLabelText).
constexpr uint32_t TXT_SHADE_DOUBLE = 0x01, TXT_SWAP = 0x02, TXT_SHADE = 0x04, TXT_ONE_PASS = 0x08,
                   TXT_SECOND_FONT = 0x10, TXT_RIGHT = 0x20, TXT_CENTRED = 0x40, TXT_OPAQUE = 0x80,
                   TXT_IN_RECT = 0x100, TXT_RECT_FORM = 0x200, TXT_THIRD_FONT = 0x400;
// The text shortened from its end until it is narrower than width (nothing when no
// character is left), in colour: centred in (x, y, x + width, y + |height|) with
// TXT_IN_RECT, else at (x, y), right-aligned at x with TXT_RIGHT. Third display
// font with TXT_THIRD_FONT, else the second one for a negative height. The drawn
// width; every device-context setting it changed is restored.
int32_t DrawTextClipped(const ProjektInfo* pi, plat::gfx::HDC dc, int32_t x, int32_t y, const std::string& text,
                        int32_t width, int32_t height, plat::gfx::COLORREF colour, uint32_t options);
// A label: shortened to width as DrawTextClipped (also giving up at a single blank),
// drawn in the main colour at (x + 1, y + 1) and again in the highlight colour at
// (x, y). Colours: the given one and white; TXT_SHADE / TXT_SHADE_DOUBLE the given
// one halved with the given one / doubled; TXT_SWAP or TXT_ONE_PASS swap them, and
// TXT_ONE_PASS draws only the copy at (x, y) (so in the given colour). TXT_OPAQUE
// fills the text box with the background colour (kNoBackground: the dc's own).
// The extent of the drawn text: (0, h) when nothing was drawn, (0, 0) without dc.
plat::gfx::SIZE DrawLabelText(const ProjektInfo* pi, plat::gfx::HDC dc, int32_t x, int32_t y, const std::string& text,
                              int32_t width, int32_t height, plat::gfx::COLORREF colour, uint32_t options,
                              plat::gfx::COLORREF background);

// ---- Backgrounds ----
// Tiles the program's background bitmap over the part of the project view's client
// area that overlaps the rectangle (tiles from the client origin).
void TileBackgroundBitmap(ProjektInfo* pi, plat::gfx::HDC dc, const plat::gfx::RECT& r);
// A virtual-project track whose value window reaches beyond the 16-bit range: the
// part above the value 32768 in a darkened object background colour.
void ShadeBeyondFullScale(ProjektInfo* pi, const TrackDisplay* td, plat::gfx::HDC dc);
// The colour ShadeBeyondFullScale fills with: ((C & 0xFCFCFCFC) * 3 >> 2) + 0x83E.
plat::gfx::COLORREF BeyondFullScaleColour(plat::gfx::COLORREF c);

// The background colour value that leaves a label's box as the device context has it.
constexpr plat::gfx::COLORREF kNoBackground = 0xFFFFFFFFu;
// The resource id of the program's background bitmap.
constexpr int kBackgroundBitmap = 254;
