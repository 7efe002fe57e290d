// The skin description of a skinned dialog: the style and dialog pictures and
// every style value of "v8_style.ini" (the dialog's section, "QorStyleDefault"
// as fallback, built-in defaults last), the numbered built-in styles per control
// kind, a control's own keys, and the Skin operations that set controls up.
#pragma once

#include <map>
#include <string>

#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Fader.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/display/BK_PeakMeter.h"
#include "ui/controls/input/BK_PointField.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"

constexpr const char* kDialogSkinIni = "v8_style.ini";
constexpr const char* kDialogSkinFallback = "QorStyleDefault";
constexpr int kEffectSkinMode = 12;
constexpr int kEffectSkinFlags = 58;

class CBK_SkinBase : public CIBK_ControlIdentification {
public:
    CBK_SkinBase() = default;
    ~CBK_SkinBase() override = default;

    int Open(const char* sectionName, CBK_BeautyDialog* dialog, int skinMode, const char* fallbackSection,
             const char* iniFile, const char* folder, const char* styleDefault, const char* stylePressed,
             const char* styleDisabled, const char* styleHighlighted, const char* dialogDefault,
             const char* dialogPressed, const char* dialogDisabled, const char* dialogHighlighted);

    virtual int StyleColorFrame(int, ColorFrameSetup*) { return 0; }
    virtual int StyleStatic(int, StaticSetup*) { return 0; }
    virtual int StyleUniButton(int, UniButtonSetup*) { return 0; }
    virtual int StyleFader(int, FaderSetup*) { return 0; }
    virtual int StyleEdit(int, EditSetup*) { return 0; }
    virtual int StyleComboBox(int, ComboBoxSetup*) { return 0; }
    virtual int StylePeakMeter(int, PeakMeterSetup*) { return 0; }
    virtual int StyleKnob(int, KnobSetup*) { return 0; }
    virtual int StylePointField(int, PointFieldSetup*) { return 0; }
    virtual CBK_DIB* FindStyleBitmap(const char* fileName);

    CBK_DIB* StyleBitmap(int i) { return &styleBitmaps[i]; }
    CBK_DIB* DialogBitmap(int i) { return &dialogBitmaps[i]; }
    int SkinMode() const { return skinMode; }
    const char* Folder() const { return folder; }
    const char* SectionName() const { return sectionName; }
    // The message of the last missing bitmap ("Dialog bitmap missing: " ... "!"), empty when none.
    const std::string& MissingText() const { return missingText; }

protected:
    void ReportMissing(const char* a, const char* b, const char* c, const char* d);

    CBK_DIB styleBitmaps[4];
    CBK_DIB dialogBitmaps[4];
    std::string loadedFrom[8];
    CBK_BeautyDialog* dialog = nullptr;
    int skinMode = 0;
    char sectionName[512]{};
    char folder[512]{};
    std::string missingText;
};

class CBK_DialogSkin : public CBK_SkinBase {
public:
    int Load(const char* sectionName, CBK_BeautyDialog* dialog, int skinMode, const char* iniFile, const char* folder,
             const char* dialogBitmap, const char* dialogPressed, const char* dialogDisabled,
             const char* dialogHighlighted);
    int ApplyToDialog(CBK_BeautyDialog* dialog, int flags);
    int SkinEditFrame(CBK_ColorFrame* frame);

    int SkinColorFrame(const char* name, CBK_ColorFrame* c, int id, int style, int flags, int, int mask,
                       const ColorFrameSetup* t);
    int SkinStatic(const char* name, CBK_Static* c, int id, int style, int flags, int, int mask, const StaticSetup* t);
    int SkinUniButton(const char* name, CBK_UniButton* c, int id, int style, int flags, int xflags, int mask,
                      const UniButtonSetup* t);
    int SkinFader(const char* name, CBK_Fader* c, int id, int style, int flags, int xflags, int mask,
                  const FaderSetup* t);
    int SkinEdit(const char* name, CBK_Edit* c, int id, int style, int flags, int xflags, int mask, const EditSetup* t);
    int SkinComboBox(const char* name, CBK_ComboBox* c, int id, int dropId, int style, int flags, int, int mask,
                     const ComboBoxSetup* t);
    int SkinPeakMeter(const char* name, CBK_PeakMeterCtrl* c, int id, int style, int flags, int, int mask,
                      const PeakMeterSetup* t);
    int SkinKnob(const char* name, CBK_Knob* c, int id, int style, int flags, int xflags, int mask,
                 const KnobSetup* t);
    int SkinPointField(const char* name, CBK_PointField* c, int id, int style, int flags, int, int mask,
                       const PointFieldSetup* t);

    int StyleColorFrame(int style, ColorFrameSetup* r) override;
    int StyleStatic(int style, StaticSetup* r) override;
    int StyleUniButton(int style, UniButtonSetup* r) override;
    int StyleFader(int style, FaderSetup* r) override;
    int StyleEdit(int style, EditSetup* r) override;
    int StyleComboBox(int style, ComboBoxSetup* r) override;
    int StylePeakMeter(int style, PeakMeterSetup* r) override;
    int StyleKnob(int style, KnobSetup* r) override;

    // The style values as loaded.
    RECT Rect(const char* key) const;
    COLORREF Color(const char* key) const;
    int Int(const char* key) const;
    LOGFONT Font(const char* key) const;

private:
    bool Usable(const void* control) const { return control && dialog && !(skinMode & 0x01); }
    // A control's own keys (skinMode 0x02): name + suffix, from the dialog's section only.
    bool OwnString(const char* name, const char* suffix, char* out);
    bool OwnInt(const char* name, const char* suffix, int* out);
    bool OwnRect(const char* name, const char* suffix, RECT* out);
    bool OwnColor(const char* name, const char* suffix, COLORREF* out);
    bool OwnPicture(const char* name, const char* suffix, const CBK_DIB** out);
    bool OwnFont(const char* name, const char* faceSuffix, const char* styleSuffix, LOGFONT* out);
    template <class R>
    void OwnCommon(const char* name, R* r);
    // The frame every Skin* operation shares: name the control, start from the
    // template record plus `mask`, let `prepare` add the call's flags and the
    // style's defaults, let `own` read the skin's own keys, then set it up.
    template <class C, class R, class Prepare, class Own>
    int SkinWith(const char* name, C* c, int id, int mask, const R* t, Prepare&& prepare, Own&& own);

    std::map<std::string, RECT> rects;
    std::map<std::string, COLORREF> colors;
    std::map<std::string, int> ints;
    std::map<std::string, LOGFONT> fonts;
    std::string ownTexts[4];
};

// An own "_format" key is taken only when it is at most 19 characters and has
// exactly one float conversion (and no other conversion).
bool IsValidEditFormat(const char* format);
