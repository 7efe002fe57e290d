// The crossfade editor (template 1543, run modally): length, shapes, cosine flags,
// offsets, asymmetry and position of one crossfade, previewed on the marked objects
// as they change; the global crossfade settings; moving to the neighbouring crossfade.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/KV_Fader.h"

constexpr int kCrossfadeEditorTemplate = 1543;

// Control ids of the template.
enum : int {
    XFC_OFFSET_IN = 580, XFC_OFFSET_OUT = 581, XFC_OUTSIDE = 582, XFC_SYMMETRIC = 583, XFC_INSIDE = 584,
    XFC_COSINE_OUT = 470, XFC_COSINE_IN = 471, XFC_GRAPHICS = 606, XFC_FADER_OUT = 1147, XFC_FADER_IN = 1148,
    XFC_SHAPE_OUT = 149, XFC_SHAPE_IN = 143,
    XFC_OUT_LINEAR = 148, XFC_OUT_EXP = 147, XFC_OUT_LOG = 151, XFC_OUT_COS = 153, XFC_OUT_SINCOS = 152,
    XFC_IN_LINEAR = 142, XFC_IN_EXP = 141, XFC_IN_LOG = 145, XFC_IN_COS = 155, XFC_IN_SINCOS = 154,
    XFC_SAMPLES = 205, XFC_MILLISECONDS = 206, XFC_SMPTE = 207, XFC_BARS = 689,
    XFC_LEN_MINUS2 = 506, XFC_LEN_MINUS1 = 507, XFC_LEN_PLUS1 = 509, XFC_LEN_PLUS2 = 508, XFC_MOVE_STEPS = 510,
    XFC_GET_RANGE = 173, XFC_GET = 270, XFC_SET = 271,
    XFC_POS_MINUS2 = 513, XFC_POS_MINUS1 = 511, XFC_POS_PLUS1 = 512, XFC_POS_PLUS2 = 514,
    XFC_ASYMMETRIC = 573, XFC_OFF = 3, XFC_PLAY = 101, XFC_PREVIOUS = 716, XFC_NEXT = 715, XFC_HELP = 57670,
};

class CCrossFadeOneTrack : public CBeautyDialog {
public:
    explicit CCrossFadeOneTrack(HWND parent);
    ~CCrossFadeOneTrack() override;

    // The state the editing run sets before the dialog runs.
    void SetUp(ProjektInfo* pi, PlayListEntry* fadeIn, PlayListEntry* fadeOut, int32_t position,
               int32_t openingFadeIn, int32_t length, float inPercent, float outPercent);
    // 0 none, 1 "<<", 2 ">>".
    int NavigationResult() const { return navigation_; }
    int32_t Length() const { return length_; }
    int32_t Position() const { return position_; }
    float FadeInPercent() const { return inPercent_; }
    float FadeOutPercent() const { return outPercent_; }

    // The change of length actually made (samples); offsets below 0 leave them as they are.
    int32_t ApplyCrossfadeSettings(ProjektInfo* pi, int32_t newLength, int32_t oldLength, int final,
                                   double fadeInOffset, double fadeOutOffset);
    void ShowCrossfadeLength(int32_t length);
    void ApplyCrossfadeLength(int32_t requested);
    void ChangeCrossfadeLengthBy(int32_t delta);
    void MoveCrossfadeBy(int32_t delta);
    void DrawCrossfadeGraphics(plat::gfx::HDC dc);
    void UpdateNavigationButtons();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;

private:
    void RestartRedrawTimer();
    void Preview(double inOffset = -1, double outOffset = -1);
    void ShapeButton(bool in, bool cosine, int16_t shape);
    void ShapeTyped(bool in);
    void OffsetTyped(bool in);
    void LengthFieldDone(int id);
    void FaderMoved(int id, int position);
    void CrossfadeOff();
    void GetGlobal();
    void SetGlobal();
    void AsymmetricClicked();
    void GetMarkedRange();
    void ReadMembers();
    void FillControls();
    void Navigate(int result);
    void SetText(int id, const char* text);

    KV_Fader faderOut_, faderIn_;
    int navigation_ = 0;
    bool lengthEdited_ = false;
    int32_t length_ = 0, appliedLength_ = 0, openingFadeIn_ = 0, position_ = 0;
    ProjektInfo* project_ = nullptr;
    PlayListEntry* fadeOut_ = nullptr;
    PlayListEntry* fadeIn_ = nullptr;
    uintptr_t timer_ = 0;
    float inPercent_ = 0, outPercent_ = 0;
    int updating_ = 0;  // set while the dialog writes its own fields
};
