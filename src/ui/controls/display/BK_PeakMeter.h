// The peak meter: up to 14 level bars drawn from an unlit and a lit skin
// picture, with peak marks, fall-back, afterglow, blended bars, linear, decibel
// or three-segment scales, or a single needle.
#pragma once

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

// Shows signal levels in a window as bars or as a needle, with this timer id driving the fall.
// Setup or SetupFromSkin fixes the style, pictures and scale; SetLevel then turns each level into
// pixels and invalidates what changed. WM_PAINT composes the result in an off-screen buffer that
// later paints reuse. Layout, scaling and drawing all read the same style bits, so the style has
// to be set before levels arrive.
constexpr uintptr_t kPeakMeterTimer = 71478;

struct PeakMeterSetup {
    // Bits 0x8, 0x10, 0x20 and 0x40 switch on the main setup, peak mark, channel layout and scale;
    // fields of a group that is off are ignored.
    int mask = 0;
    uint32_t windowStyle = 0;
    RECT windowRect{};
    int style = 0;
    float fullScale = 1.0f;
    const CBK_DIB* background = nullptr;
    const CBK_DIB* meterPicture = nullptr;
    RECT sourceRect{};
    COLORREF peakColor = plat::gfx::RGB(255, 0, 0);
    short peakMarkSize = 5, peakMarkInset = 1;
    int channelCount = 1, thickness = 0, gap = 0, offset = 0;
    COLORREF gapColor = plat::gfx::CLR_NONE;
    int scaleMargin = 0, upperKneePixels = 0, lowerKneePixels = 0, upperKneeLevel = -10, lowerKneeLevel = -70;
};

class CBK_PeakMeterCtrl : public CBaseCtrl {
public:
    CBK_PeakMeterCtrl();
    ~CBK_PeakMeterCtrl() override;

    int Setup(int controlId, float fullScale, const CBK_DIB* background, const CBK_DIB* meterPicture, int style,
              RECT sourceRect, int needle1 = 0, int needle2 = 0, int needle3 = 0, int needle4 = 0);
    bool SetupFromSkin(HWND dialog, int controlId, const PeakMeterSetup* setup);
    bool SetPicture(int index, const CBK_DIB* source, const RECT* sourceRect);
    CBK_DIB* GetPicture(int index) const { return index == 0 ? background : index == 1 ? meterPicture : nullptr; }
    int GetPictureRect(int index, RECT* out) const;
    float SetLevel(float level, bool resetPeak, int channel, bool redraw);
    float GetLevel(int channel) const;
    void SetChannels(int count, int thickness, int gap, int offset, COLORREF gapColor);
    COLORREF SetChannelColor(int channel, COLORREF color);
    void SetChannelShare(int channel, float percent);
    int GetChannelStart(int channel) const;
    int GetChannelThickness(int channel) const;
    int GetLitPixels(int channel) const;
    COLORREF SetGapColor(COLORREF color);
    void SetPeakMark(COLORREF color, short size, short inset);
    void SetScale(int margin, int upperKneePixels, int lowerKneePixels, int upperKneeLevel, int lowerKneeLevel);
    int LevelToPixels(float level) const;
    int Length() const { return length; }
    int ChannelCount() const { return channelCount; }
    int ChannelOffset() const { return channelOffset; }
    int NeedleIndex() const { return needleIndex; }

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    // The level and peak are kept with the shifts of SetLevel applied. With timed fall, litPixels
    // may lag behind the level.
    struct Channel {
        float level = 0, peak = 0;
        int litPixels = 0, start = 0, thickness = 0;
        COLORREF color = plat::gfx::CLR_NONE;
    };
    RECT BarRect(const Channel& ch, int from, int to) const;
    void Paint();
    void PaintChannel(plat::gfx::HDC dc, int index, const RECT& update);
    void SetupNeedle(const int p[8]);
    void OnTimer();

    // Bits: 0x1 horizontal, 0x2 timed fall, 0x4 decibels, 0x8 reversed, 0x10 needle, 0x20 knees,
    // 0x40 levels from -fullScale to 0, 0x80 peak mark, 0x100 window sized to the background,
    // 0x200 gap colour, 0x400 bar from the middle, 0x800 afterglow, 0x1000 blended bar.
    int style = 0;
    float fullScale = 1.0f;
    int length = 1;
    int scaleMargin = 0, upperKneePixels = 0, lowerKneePixels = 0, upperKneeLevel = -10, lowerKneeLevel = -70;
    float dbTop = 0.0f, dbBottom = -50.0f;
    Channel channels[14];
    short channelCount = 1;
    int channelGap = 0, channelOffset = 0;
    int timerId = -1;
    RECT clientRect{};
    RECT pictureRects[2]{};
    CBK_DIB* background = nullptr;
    CBK_DIB* meterPicture = nullptr;
    COLORREF gapColor = plat::gfx::CLR_NONE;
    COLORREF peakColor = plat::gfx::RGB(255, 0, 0);
    short peakMarkSize = 5, peakMarkInset = 1;
    int afterglowOpacity = 27;
    plat::gfx::HDC bufferDC = nullptr;
    plat::gfx::HBITMAP buffer = nullptr, oldBuffer = nullptr;
    bool bufferValid = false;
    uint8_t blendOpacity = 140;
    float needleReference = 0;
    // Rows 0 and 1 hold x and y of the outer needle end, rows 2 and 3 those of the inner end.
    short needle[4][256]{};
    int needleIndex = 0;
};
