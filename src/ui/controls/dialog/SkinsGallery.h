// The skins gallery: for each effect editor's skin section a test dialog that
// sets itself up as the editors do (CBK_DialogSkin::Load with skin mode 12 and
// the section's pictures, OnSkinError, ApplyToDialog with flags 58, then every
// Skin operation in each built-in style), for looking at every section's look
// (qor_gallery --gallery=skins --snapshot=DIR writes DIR/skin-<section>.png) and for
// tests that drive the controls as a user would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/controls/dialog/BK_DialogSkin.h"
#include "ui/controls/BK_PointCurve.h"

constexpr int kSkinsGalleryTemplateId = 7902;

struct EffectSkinSection {
    const char* section;
    const char* picture;
    const char* pressedPicture;
};
// The twelve sections of the effect editors with their dialog pictures.
const std::vector<EffectSkinSection>& EffectSkinSections();

class CSkinsGallery : public CBK_BeautyDialog, public CIBK_PointFieldInterface {
public:
    // folder: the skin bitmaps folder (empty: the program's).
    CSkinsGallery(const EffectSkinSection& section, const std::string& folder);

    EffectSkinSection section;
    std::string folder;
    bool skinLoaded = false;
    std::string missingText;
    int skinResults = 0, skinCalls = 0;  // Skin operations that returned 1, and all of them

    CBK_ColorFrame frames[11];
    CBK_Static labels[20];
    CBK_UniButton buttons[20];  // styles 1 to 18, then a second subline button and a second radio button
    CBK_Fader faders[5];
    CBK_Edit edits[3];
    CBK_ColorFrame editFrames[3];
    CBK_ComboBox combos[2];
    CBK_PeakMeterCtrl meter;
    CBK_Knob knob;
    CBK_PointField field;
    CBK_PointCurve curve;
    std::vector<CBK_DIB> handlePictures;
    plat::gfx::Font editFont;

    void DrawBackground(HWND, plat::gfx::HDC dc) override;
    void DrawCurve(HWND, plat::gfx::HDC dc) override;
    void OnPointMoved(int, int, int) override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
};

// Opens the gallery of every section ("skins"), or of the one section given as
// "skins:<section>", after the library start-up; when one has painted, calls
// `drive` (tests), writes DIR/skin-<section>.png when DIR is given, and closes
// it. results (optional) receives each dialog's DoModal result. 0 when every
// dialog opened with its skin and every snapshot was written.
int RunSkinsGallery(const std::string& name, const std::string& dir, const std::string& folder = {},
                    const std::function<void(CSkinsGallery&)>& drive = {}, std::vector<intptr_t>* results = nullptr);
