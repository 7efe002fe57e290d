// The older controls' start-up and galleries.
#include "ui/custom/OlderGallery.h"

#include <cmath>
#include <cstdio>

#include "platform/gfx/Image.h"
#include "platform/win/controls/Controls.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Builds two demonstration dialogs, one filled with the older controls and one with a curve
// editor, and runs either by name. RunOlderGallery registers what the controls need, shows the
// dialog modally, and from an idle hook lets a driver function act on it, saves a picture if a
// directory is given, and closes it. Each dialog fills itself in OnInitDialog and records in
// created whether its bitmaps or skin loaded. That flag, the dialog result and the picture
// together decide the exit code.
enum : int { kBmpHBkg = 2401, kBmpHHandle, kBmpHHandleDef, kBmpVBkg, kBmpVHandle, kBmpVHandleDef, kBmpVDisabled,
             kBmpButton, kBmpButtonDown, kBmpKnob };
// The editor's callback is a plain function with no pointer to the dialog, so it finds the dialog
// here. Set in OnInitDialog and cleared once the dialog has closed, so one freehand gallery can be
// served at a time.
CFreehandGallery* gFreehandGallery = nullptr;
}  // namespace

// Must run before a gallery dialog is created: the slider's message is registered here, and
// OnMessage compares against it.
void StartOlderControls() {
    RegisterSliderMessage();
    SetDialogColours();
}

// ---- older controls ----

COlderGallery::COlderGallery() : TStackedDialogBeauty(kOgPlaceholder, kOlderGalleryTemplate, nullptr) {}

// Only the low word of the id is passed on as the page's number.
TStackedPageBeauty* COlderGallery::CreatePage(int pageId) { return new TStackedPageBeauty(pageId & 0xFFFF, Handle()); }

// Keeps each change in the order it came, repeats included, so a driver can check the sequence.
void COlderGallery::OnPageVisibilityChanged(int pageId, int shown) { visibilityLog.emplace_back(pageId, shown); }

bool COlderGallery::OnInitDialog() {
    TStackedDialogBeauty::OnInitDialog();
    HWND dlg = Handle();
    created = true;
    hFader.AttachDlgItem(dlg, kOgHFader);
    // The &= does not stop at a failure: later controls are still created, and one failed load
    // leaves created false for good.
    created &= hFader.Create(kOgHFader, 100, 50, 0, 40, dlg, kBmpHHandle, kBmpHHandleDef, kBmpHBkg, 0x1 | 0x10, 0,
                             static_cast<COLORREF>(-1)) != 0;
    barFader.AttachDlgItem(dlg, kOgBarFader);
    created &= barFader.Create(kOgBarFader, 100, 0, pg::RGB(60, 120, 200), 64, dlg, 0, 0, 0, 0x1 | 0x20 | 0x40, 0,
                               pg::RGB(120, 160, 120)) != 0;
    vFader.AttachDlgItem(dlg, kOgVFader);
    created &= vFader.Create(kOgVFader, 100, 75, 0, 30, dlg, kBmpVHandle, kBmpVHandleDef, kBmpVBkg, 0x80, kBmpVDisabled,
                             static_cast<COLORREF>(-1)) != 0;
    knob.AttachDlgItem(dlg, kOgKnob);
    CDIB knobFace;
    created &= knobFace.LoadResource(kBmpKnob);
    knob.SetupWithBitmap(kOgKnob, 1000, 500, &knobFace, 350, dlg, 0x24, 0, 0, 0, 0);
    nextButton.AttachDlgItem(dlg, kOgNextButton);
    // The empty caption with style 0x2 makes Setup take the text from the dialog control, which is
    // why AttachDlgItem comes first. Below, 0x1 adds toggling and 0x4000 repeating.
    nextButton.Setup(kOgNextButton, kBmpButton, kBmpButtonDown, "", 0x2);
    bypassButton.AttachDlgItem(dlg, kOgBypassButton);
    bypassButton.Setup(kOgBypassButton, kBmpButton, kBmpButtonDown, "", 0x2 | 0x1);
    stepButton.AttachDlgItem(dlg, kOgStepButton);
    stepButton.Setup(kOgStepButton, kBmpButton, kBmpButtonDown, "", 0x2 | 0x4000);
    created &= nextButton.HasNormalBitmap() && bypassButton.HasNormalBitmap() && stepButton.HasNormalBitmap();
    edit.AttachDlgItem(dlg, kOgEdit);
    edit.SetRange(1.0f, 200.0f, 0.0f, 0xC0);
    edit.SetValue(2.0f);
    combo.AttachDlgItem(dlg, kOgCombo);
    const char* rates[5] = {"44100 Hz", "48000 Hz", "88200 Hz (not with this device)", "96000 Hz",
                            "176400 Hz (not with this device)"};
    for (int i = 0; i < 5; ++i) {
        pw::SendMessage(combo.Handle(), pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rates[i]));
        // Entries 2 and 4, the rates the text calls unavailable, get a false mark; the others get
        // true.
        SetComboItemMark(combo.Handle(), i, i != 2 && i != 4);
    }
    combo.SetCurSel(1);
    // Style 1 keeps a choice that cannot be made: the field shows it grey.
    depthCombo.AttachDlgItem(dlg, kOgDepthCombo);
    const char* depths[3] = {"16 bit", "24 bit", "32 bit float (not with this device)"};
    for (int i = 0; i < 3; ++i) {
        pw::SendMessage(depthCombo.Handle(), pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(depths[i]));
        SetComboItemMark(depthCombo.Handle(), i, i != 2);
    }
    // Picks the entry marked false on purpose, to show that state.
    depthCombo.SetCurSel(2);
    link.AttachDlgItem(dlg, kOgLink);
    link.SetUrl(kOlderGalleryUrl);
    link.SetDisplayText("Qor8_E older controls page");
    status.AttachDlgItem(dlg, kOgStatus);
    status.SetRange(0, 100);
    status.SetText("Rendering take 12");
    status.SetPos(60);
    // Unlike the other controls this one is created in code, at a fixed place in the dialog.
    slider.CreateWindowAt(dlg, RECT{340, 34, 616, 54}, kOgSlider);
    slider.SetBounds(0, 100);
    // The visible part, 20 to 60, lies within the bounds 0 to 100, and the mark from 30 to 45 lies
    // within the visible part.
    slider.SetRange(20, 60);
    slider.SetMark(30, 45);
    slider.SetMarkVisible(true);
    slider.SetZoomFactor(0.5f);
    slider.LoadArrowButtons();
    slider.ShowArrowButtons();
    AddPage(kOlderPage1);
    AddPage(kOlderPage2);
    ShowFirstPage();
    // Reads the faders, knob and slider, so it has to come after all of them are set up.
    ShowValues();
    pw::SetFocus(pw::GetDlgItem(dlg, kOgNextButton));
    // False tells the dialog manager that the focus has been set here; true would let it move the
    // focus to its own choice.
    return false;
}

// The totals in the texts, 1000 and 0 to 100, are written out by hand and match the figures given
// in OnInitDialog, so change both together.
void COlderGallery::ShowValues() {
    char text[96];
    std::snprintf(text, sizeof text, "Horizontal %d   Bar %d   Vertical %d", hFader.GetPos(), barFader.GetPos(),
                  vFader.GetPos());
    pw::SetDlgItemText(Handle(), kOgFaderValues, text);
    std::snprintf(text, sizeof text, "Value %d of 1000", knob.GetPos());
    pw::SetDlgItemText(Handle(), kOgKnobValue, text);
    double lo = 0, hi = 0;
    slider.GetRange(&lo, &hi);
    std::snprintf(text, sizeof text, "Visible range %.1f to %.1f of 0 to 100", lo, hi);
    pw::SetDlgItemText(Handle(), kOgSliderText, text);
}

bool COlderGallery::OnCommand(int id, int code, HWND control) {
    // The base class sees each command first, and what it handles does not reach the gallery.
    if (TStackedDialogBeauty::OnCommand(id, code, control)) return true;
    if (id == kOgEdit) {
        editNotifications.push_back(code);
        return true;
    }
    if (id == kOgNextButton && code == pw::BN_CLICKED) {
        // The page index is compared as counted from 1: with two pages, index 2 is the last and
        // the next click goes back to the first.
        if (GetActivePageIndex() == GetPageCount()) ShowFirstPage();
        else ShowNextPage();
        return true;
    }
    if (id == kOgStepButton && code == pw::BN_CLICKED) {
        // Runs once for each click a held step button repeats. The sum goes through ClampValue
        // before it is set, so holding the button near the upper end stays subject to the range.
        edit.SetValue(edit.ClampValue(edit.GetValue() + 1.0f));
        return true;
    }
    // Other commands from ids 1100 to 1199 are reported as handled although nothing is done, among
    // them the pressed and released notices of the buttons.
    return id >= 1100 && id < 1200;
}

intptr_t COlderGallery::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // Any of these changes refreshes all the value texts, so the sender need not be worked out.
    // The range message comes from a function call and is no constant, which rules out a switch.
    if (msg == pw::WM_HSCROLL || msg == pw::WM_VSCROLL || msg == kMsgVekKnobChanged || msg == RangeChangedMessage()) {
        ShowValues();
        *handled = true;
        return 0;
    }
    if (msg == kMsgComboValidChoice) {
        validChoices.push_back(static_cast<int>(w));
        *handled = true;
        return 0;
    }
    return TStackedDialogBeauty::OnMessage(msg, w, l, handled);
}

// ---- freehand ----

CFreehandGallery::CFreehandGallery() : CBeautyDialog(kFreehandGalleryTemplate, nullptr, kBeautyStyle) {}

namespace {
int GalleryNotify(ZN_Freehand*, int word) {
    CFreehandGallery* g = gFreehandGallery;
    if (!g) return 0;
    g->notifications.push_back(word);
    // The word carries the curve in its high half and the code in its low half: 0x10002 is curve 1
    // with code 2. It is logged before the checks, so the driver also sees words that are then
    // ignored.
    const int curve = pw::HIWORD(static_cast<uint32_t>(word)), code = pw::LOWORD(static_cast<uint32_t>(word));
    if (curve < 0 || curve > 1) return 0;
    if (code == 1 || code == 2 || code == 4)
        g->editor.SyncData(curve, code, g->data[curve].data(), static_cast<int>(g->data[curve].size()));
    return 0;
}
}  // namespace

bool CFreehandGallery::OnInitDialog() {
    CBeautyDialog::OnInitDialog();
    // Set before the callback is assigned, since the callback does nothing without it. The arrays
    // get their full size before that too, because the callback passes their pointers and sizes to
    // the editor.
    gFreehandGallery = this;
    const int n = 1000;
    data[0].resize(n);
    data[1].resize(n);
    for (int i = 0; i < n; ++i) {
        // t runs from 0 to 9.99, matching the 0 to 10 given to SetData. Curve 0 stays between -8
        // and 11, well inside -24 to 24; curve 1 is its slow part rounded to whole steps, so it
        // starts at 2 where curve 0 starts at 1.5.
        const double t = i / 100.0;
        data[0][static_cast<size_t>(i)] = static_cast<float>(7 * std::sin(t * 1.3) + 2.5 * std::sin(t * 5.1) + 1.5);
        data[1][static_cast<size_t>(i)] = static_cast<float>(std::round(7 * std::sin(t * 1.3) + 1.5));
    }
    created = editor.AttachDlgItem(Handle(), kFgEditor);
    editor.notifyFlags = 1;
    editor.notifyCallback = GalleryNotify;
    editor.CreateSlider(0, true);
    editor.CreateSlider(1, true);
    created &= editor.LoadSkin("FreehandGallery");
    editor.skinSection = "FreehandGallery";
    editor.valueKind = 4;
    editor.SetData(data[0].data(), n, 0, 10, -24, 24);
    // With the external pointer and count cleared, the arrays and the editor exchange values
    // through the SyncData calls below and in the callback.
    editor.externalData = nullptr;
    editor.externalCount = 0;
    // The colours handed in here and to the grid calls are the editor's current ones, so these
    // calls come after LoadSkin to keep whatever it changed.
    editor.SetCurveStyle(0, 2, editor.curves[0].colour, 1.0f, "Pitch", "Sung pitch");
    editor.SetCurveStyle(1, 1, editor.curves[1].colour, 1.0f, "Target", "Target notes");
    editor.curveCount = 2;
    editor.SetGridWithColours(0, 1.0f, editor.colGrid[0], editor.colGrid0[0], editor.colScale[0], editor.colScale0[0], 0);
    editor.SetGridWithColours(1, 1.0f, editor.colGrid[1], editor.colGrid0[1], editor.colScale[1], editor.colScale0[1], 0);
    editor.SetLabelStyle(0, "%2.0f", 1, 1, 2);
    editor.EnableKeyboard();
    for (int k : {60, 64, 67}) editor.keyboard.selected[k] = 1;
    editor.markers[0].visible = 1;
    // Lies inside the 1 to 9 view set below, so the marker is in sight.
    editor.markers[0].x = 6.5f;
    editor.markers[0].colour = pg::RGB(255, 230, 120);
    editor.helpText = "Draw a curve with the mouse. Wheel: scroll, Ctrl+wheel: zoom.";
    editor.SetWheelOptions(true, 0, 1.0f);
    editor.Relayout();
    // The sliders start at the whole range; show a zoomed view as the user would leave it.
    editor.SetView(0, 1.0f, 9.0f, true, false);
    editor.SyncData(0, 2, data[0].data(), n);
    editor.SyncData(1, 2, data[1].data(), n);
    return true;
}

// ---- running ----

int RunOlderGallery(const std::string& name, const std::string& dir,
                    const std::function<void(COlderGallery&)>& driveOlder,
                    const std::function<void(CFreehandGallery&)>& driveFreehand) {
    StartOlderControls();
    std::unique_ptr<COlderGallery> older;
    std::unique_ptr<CFreehandGallery> freehand;
    pw::DialogWindow* dialog;
    if (name == "older") dialog = (older = std::make_unique<COlderGallery>()).get();
    else if (name == "freehand") dialog = (freehand = std::make_unique<CFreehandGallery>()).get();
    else {
        std::fprintf(stderr, "no gallery named \"%s\" (known: older, freehand)\n", name.c_str());
        // Returns before the hook is installed, so there is nothing to undo.
        return 1;
    }
    // Without a directory no picture is wanted, so written starts true and cannot fail the run.
    bool done = false, written = dir.empty();
    std::string error;
    pw::SetModalIdleHook([&](pw::HWND dlg) {
        // The hook also runs for other modal dialogs, such as one a driver opens, so the handle is
        // checked. done is set before the driver is called, so the driver cannot be started a
        // second time from inside itself.
        if (done || dlg != dialog->Handle()) return;
        done = true;
        if (older && driveOlder) driveOlder(*older);
        if (freehand && driveFreehand) driveFreehand(*freehand);
        if (!dir.empty()) {
            // The directory "out" and the name "older" give out/gallery-older.png.
            const std::string path = dir + "/gallery-" + name + ".png";
            written = pg::WritePng(path, pw::SnapshotWindow(dlg, false), &error);
            if (!written) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        }
        // Closes the dialog even if the picture failed, so DoModal returns and the failure shows
        // in the exit code.
        dialog->EndDialog(pw::IDOK);
    });
    const intptr_t result = dialog->DoModal();
    // The hook holds references to local variables of this function and must be gone before it
    // returns.
    pw::SetModalIdleHook(nullptr);
    gFreehandGallery = nullptr;
    // Exactly one of the two pointers is set here, as an unknown name has already returned.
    const bool created = older ? older->created : freehand->created;
    if (!created) std::fprintf(stderr, "the %s gallery's bitmaps or skin did not load\n", name.c_str());
    return (result == pw::IDOK && written && created) ? 0 : 1;
}
