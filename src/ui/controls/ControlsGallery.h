// The library's start-up settings and the controls gallery: a skinned dialog
// that shows the first set of library controls cut from the default skin, for
// looking at them (qor_gallery --gallery=controls --snapshot=DIR) and for tests that
// drive them as a user would.
#pragma once

#include <functional>
#include <string>

#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_ColorFrame.h"
#include "ui/controls/BK_DIB.h"
#include "ui/controls/input/BK_Edit.h"
#include "ui/controls/input/BK_Fader.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"

// The drag cursors of the numeric edits (resources of res/ui/controls.rc).
constexpr short kEditDragCursor = 207, kEditDragCursorCtrl = 466, kEditDragCursorShift = 467;

// Sets the library-wide settings the program starts with (knob mode, blend
// entry points, edit colours and drag cursors, the monitor picture mutex) and
// registers the drag-and-drop
// messages of the buttons. The main window sets them again from its options.
void InitControlLibrary();

// The skin bitmaps folder: "bitmaps/" beside the program, else "../bitmaps/"
// from the program's folder; with a trailing separator.
std::string GetBitmapsFolder();

constexpr int kGalleryTemplateId = 7901;
constexpr int kGallerySkinFlags = 58;

class CControlsGallery : public CBK_BeautyDialog, public CBK_FaderListener {
public:
    CControlsGallery();

    CBK_Static shadowLabel, ellipsisLabel, marqueeLabel, editLabel, faderValue, knobLabel, knobValue, sendLabel,
        levelLabel, hintLabel;
    CBK_ColorFrame labelsFrame, editFrame, buttonsFrame, fadersFrame, editDrawFrame;
    CBK_Edit gainEdit;
    CBK_UniButton applyButton, bypassButton, repeatButton, softRadio, mediumRadio, hardRadio;
    CBK_Fader volumeFader, sendFader, levelBar;
    CBK_Knob panKnob;

    // What reached the dialog: Space keys by control id, EN_CHANGE of the edit.
    int spaceKeys = 0;
    int lastSpaceControl = -1;
    int editChanges = 0;
    bool skinLoaded = false;

    bool OnSpaceKey(int controlId) override;
    void OnPositionChanged(CBK_ControlEvent& event, int value, int horizontal) override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;

private:
    void ShowValues();
    CBK_DIB styles[3];
    plat::gfx::Font editFont;
};

// Opens the gallery NAME ("controls") modally after the library start-up; when
// it has painted, calls `drive` (tests) and writes DIR/gallery-NAME.png when DIR
// is given, then closes it. 0 on success, 1 for an unknown gallery, a skin that
// did not load or a snapshot that could not be written.
int RunControlsGallery(const std::string& name, const std::string& dir,
                       const std::function<void(CControlsGallery&)>& drive = {});
