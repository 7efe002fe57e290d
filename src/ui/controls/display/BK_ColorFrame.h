// Frames, group boxes, separators and skinned backgrounds: drawn with lines in a
// fixed set of colours or assembled from nine skin pieces, with a caption.
#pragma once

#include <cstdint>

#include "platform/gfx/Objects.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

// Declares the frame control and the parameter block that sets it up. A caller fills the block,
// marks the fields to use in mask and passes it to SetupFromSkin; the setters can change the same
// state one by one later. SetFrameStyle, SetCaptionHeight and SetColor just store their value, so
// a visible window needs a repaint to show it.
struct ColorFrameSetup {
    // Fields without their bit are ignored. windowRect serves both creation (0x2) and moving
    // (0x4).
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    uint32_t frameStyle = 0;
    const CBK_DIB* background = nullptr;
    RECT backgroundRect{};
    int tileFlags = 0;
    const CBK_DIB* frame = nullptr;
    RECT frameRect{};
    RECT frameMargins{};
    COLORREF interiorColor = 0;
    int captionHeight = 0;
    LOGFONT captionFont{};
    COLORREF captionColor = 0;
    const char* text = nullptr;
};

class CBK_ColorFrame : public CBaseCtrl {
public:
    CBK_ColorFrame();
    ~CBK_ColorFrame() override;

    bool SetupFromSkin(HWND dialog, int controlId, const ColorFrameSetup* setup);
    void SetFrameStyle(uint32_t bits) { frameStyle = bits; }
    uint32_t GetFrameStyle() const { return frameStyle; }
    void SetCaptionHeight(int pixels) { captionHeight = pixels; }
    int SetColor(int index, COLORREF color);
    // An index out of range gives 0, which can't be told from black.
    COLORREF GetColor(int index) const { return index >= 0 && index < 12 ? colors[index] : 0; }
    void SetCaptionFont(const LOGFONT& lf, COLORREF color);
    bool SetPiece(int index, const CBK_DIB* picture, const RECT* rect, int width, int height, int flags);
    void SetFramePieces(const CBK_DIB* picture, const RECT rects[8]);
    void SetFramePicture(const CBK_DIB* picture, const RECT* rect, int left, int top, int right, int bottom);
    void SetBackgroundPicture(const CBK_DIB* picture, const RECT* rect, int flags);
    // The index isn't checked and must be 0 to 8.
    const CBK_DIB& Piece(int i) const { return pieces[i]; }
    void Draw(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t edgeFlags, bool outside);
    static void DrawCornerMarks(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int thickness,
                                plat::gfx::SIZE size, COLORREF color);

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    uint32_t frameStyle = 0;
    int captionHeight = 0;
    plat::gfx::Font captionFont;
    bool haveCaptionFont = false;
    // Filled by the constructor, so Draw never meets an unset colour.
    COLORREF colors[12];
    // Empty pieces are allowed; for an empty background Draw falls back to a plain colour or to
    // lines.
    CBK_DIB pieces[9];
};
