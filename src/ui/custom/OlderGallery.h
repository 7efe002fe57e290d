// The older controls' start-up (the range message and the dialog colours) and
// their two galleries: the older dialog controls on a stacked frame with two
// pages (qor_gallery --gallery=older) and the freehand curve editor
// (qor_gallery --gallery=freehand), for looking at them and for tests that drive them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/KV_UniButton.h"
#include "ui/custom/SmallControls.h"
#include "ui/custom/VXEdit.h"
#include "ui/custom/ZN_Freehand.h"
#include "ui/custom/ZN_Slider.h"

// Registers the range slider's message and window class and sets the dialog
// colours from the option word. Idempotent; the program's start-up calls it.
void StartOlderControls();

constexpr int kOlderGalleryTemplate = 7910, kOlderPage1 = 7911, kOlderPage2 = 7912, kFreehandGalleryTemplate = 7914;
enum OlderGalleryIds : int {
    kOgHFader = 1101, kOgBarFader = 1102, kOgVFader = 1103, kOgFaderValues = 1104, kOgKnob = 1105, kOgKnobValue = 1106,
    kOgNextButton = 1110, kOgBypassButton = 1111, kOgStepButton = 1112, kOgEdit = 1113, kOgCombo = 1114,
    kOgLink = 1115, kOgStatus = 1116, kOgDepthCombo = 1117, kOgSlider = 1120, kOgSliderText = 1121, kOgPlaceholder = 1130,
    kFgEditor = 1201
};
constexpr const char* kOlderGalleryUrl = "https://example.org/qor8/older-controls";

class COlderGallery : public TStackedDialogBeauty {
public:
    COlderGallery();
    KV_Fader hFader, barFader, vFader;
    KV_UniButton nextButton, bypassButton, stepButton;
    VXEdit edit;
    VX_ComboBox combo{17};
    VX_ComboBox depthCombo{1};
    CVekKnob knob;
    CStaticUrl link;
    ZN_Slider slider{true, false, true, true, false};
    ZN_Status status;
    std::vector<std::pair<int, int>> visibilityLog;  // (page id, shown)
    std::vector<int> validChoices;                   // control ids of message 1374
    std::vector<int> editNotifications;              // the edit's notification codes the dialog handled
    bool created = false;

protected:
    TStackedPageBeauty* CreatePage(int pageId) override;
    void OnPageVisibilityChanged(int pageId, int shown) override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;

private:
    void ShowValues();
};

class CFreehandGallery : public CBeautyDialog {
public:
    CFreehandGallery();
    ZN_Freehand editor;
    std::vector<float> data[2];
    std::vector<int> notifications;  // the packed words the editor sent
    bool created = false;

protected:
    bool OnInitDialog() override;
};

// Opens the gallery NAME ("older" or "freehand") modally; when it has painted,
// calls the matching drive (tests) and writes DIR/gallery-NAME.png when DIR is
// given, then closes it. 0 on success, 1 for an unknown gallery, controls that
// could not be set up, or a snapshot that could not be written.
int RunOlderGallery(const std::string& name, const std::string& dir,
                    const std::function<void(COlderGallery&)>& driveOlder = {},
                    const std::function<void(CFreehandGallery&)>& driveFreehand = {});
