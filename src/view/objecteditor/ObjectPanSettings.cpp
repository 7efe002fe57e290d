// The object pan settings dialog.
#include "view/objecteditor/ObjectPanSettings.h"

#include <atomic>

#include "audio/play/PlayControl.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/widgets/ColorButton.h"
#include "view/objecteditor/ObjectPan.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Lets the user change an object's pan stage through buttons, typed entries and knobs. These
// arrive in OnCommand or OnMessage, are stored through the pan model's functions, and the affected
// controls are then refreshed from the object. RefreshTexts also remembers the field texts, which
// OnEntry needs to tell a real edit from a mere loss of focus. RunObjectPanSettings saves the
// object's state before the dialog opens and puts it back for any result but IDOK.
constexpr int kKnobBitmap = 7966;
const int kModeButtons[4] = {kBalanceButtonId, kMinus45ButtonId, kPanoramaButtonId, kTwoVolumesButtonId};
}  // namespace

ObjectPanState SaveObjectPanState(const PlayListEntry* o) {
    ObjectPanState s;
    if (!o) return s;
    s.pan = o->ple_Pan;
    s.width = o->ple_StereoWidth;
    s.flags = o->ple_Flags;
    s.flags2 = o->ple_Flags2;
    return s;
}

// Writes both flag words whole, so bits outside the pan stage also return to their saved state.
void RestoreObjectPanState(PlayListEntry* o, const ObjectPanState& s) {
    if (!o) return;
    StoreObjectPan(o, s.pan);
    StoreObjectWidth(o, s.width);
    StoreObjectFlags(o, s.flags, s.flags2);
}

CObjectPanSettings::CObjectPanSettings(ProjektInfo* pi, PlayListEntry* o, HWND parent)
    : CBeautyDialog(kObjectPanSettingsTemplate, parent, kBeautyStyle), project(pi), object(o) {}

// Defined here because the header only declares CColorButton, and deleting the unique_ptr elements
// needs the complete type.
CObjectPanSettings::~CObjectPanSettings() = default;

bool CObjectPanSettings::OnInitDialog() {
    CBeautyDialog::OnInitDialog();
    HWND dlg = Handle();
    // Loaded before the knobs are set up, since both receive a pointer to this one bitmap.
    knobFace_.LoadResource(kKnobBitmap);
    panKnob.AttachDlgItem(dlg, kPanKnobId);
    panKnob.SetupWithBitmap(kPanKnobId, 200, PanKnobDefault(object), &knobFace_, PanKnobPosition(object), dlg, 0x20, 0,
                            0, 0, 0);
    widthKnob.AttachDlgItem(dlg, kWidthKnobId);
    widthKnob.SetupWithBitmap(kWidthKnobId, 200, WidthKnobDefault(object), &knobFace_, WidthKnobPosition(object), dlg,
                              0x20, 0, 0, 0, 0);
    if (panEdit.AttachDlgItem(dlg, kPanEditId)) {
        panEdit.Init(0.1f, 100.0f, -100.0f, 0, nullptr, 0);
        panEdit.SetFormat("%.1f");
    }
    if (widthEdit.AttachDlgItem(dlg, kWidthEditId)) {
        // 200 instead of the pan edit's 100, because in balance and -4.5 dB modes the width value
        // is a percentage up to 200.
        widthEdit.Init(0.1f, 200.0f, -100.0f, 0, nullptr, 0);
        widthEdit.SetFormat("%.1f");
    }
    RefreshButtons(2);
    RefreshTexts();
    for (int id : {kPanResetButtonId, kPanPlayButtonId, static_cast<int>(pw::IDOK), static_cast<int>(pw::IDCANCEL), 57670}) {
        // Controls absent from the dialog are skipped, and a button whose Create fails is freed at
        // the end of its pass.
        if (!pw::GetDlgItem(dlg, id)) continue;
        auto b = std::make_unique<CColorButton>();
        if (b->Create(id, dlg, pg::RGB(0xD8, 0xD0, 0xC4), pg::RGB(0, 0, 0), 0, 2, 0, 0)) buttons_.push_back(std::move(b));
    }
    return true;
}

void CObjectPanSettings::RefreshButtons(int flags) {
    HWND dlg = Handle();
    if (!dlg || !object) return;
    pw::CheckDlgButton(dlg, kSwapButtonId, (object->ple_Flags & kPanBitSwap) ? 1 : 0);
    const int mode = ObjectPanMode(object);
    // Comparing with a single mode leaves exactly one button to be ticked, even if several mode
    // bits are set in the object.
    for (int m = 0; m < 4; ++m) pw::CheckDlgButton(dlg, kModeButtons[m], m == mode ? 1 : 0);
    if (flags & 2) {
        panKnob.SetDefault(PanKnobDefault(object));
        panKnob.SetPos(PanKnobPosition(object));
        widthKnob.SetDefault(WidthKnobDefault(object));
        widthKnob.SetPos(WidthKnobPosition(object));
    }
}

void CObjectPanSettings::RefreshTexts() {
    if (!object) return;
    FormatObjectPanDisplay(Handle(), object, &panEdit, &widthEdit);
    // Read back from the controls, so that OnEntry later compares with what the fields really
    // hold.
    shownPan_ = pw::GetWindowString(pw::GetDlgItem(Handle(), kPanEditId));
    shownWidth_ = pw::GetWindowString(pw::GetDlgItem(Handle(), kWidthEditId));
}

// Runs on every loss of focus. Without the comparison with the remembered text, leaving a field
// that shows "R -10.5" would read as 0 and move the pan to the middle.
void CObjectPanSettings::OnEntry(bool width) {
    if (!object) return;
    const std::string text = pw::GetWindowString(pw::GetDlgItem(Handle(), width ? kWidthEditId : kPanEditId));
    // An entry the user did not touch still shows the formatted text: nothing to take.
    if (text == (width ? shownWidth_ : shownPan_)) return;
    const double x = ReadEntryNumber(text);
    // The entry is read on the current mode's scale. In two volumes, -6 gives -0.499, stored as
    // -16344, and the field then shows "L -6.0dB".
    if (width) StoreObjectWidth(object, static_cast<float>(ParseWidthEntry(object, x)));
    else StoreObjectPan(object, StoredPanValue(ParsePanEntry(object, x)));
    RefreshTexts();
    RefreshButtons(2);
}

bool CObjectPanSettings::OnCommand(int id, int code, HWND control) {
    if (!object) return CBeautyDialog::OnCommand(id, code, control);
    if (code == pw::EN_KILLFOCUS && (id == kPanEditId || id == kWidthEditId)) {
        OnEntry(id == kWidthEditId);
        return true;
    }
    if (code != pw::BN_CLICKED) return CBeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kBalanceButtonId: case kMinus45ButtonId: case kPanoramaButtonId: case kTwoVolumesButtonId: {
            // Relies on the four button ids being consecutive and in the order of the modes: 162 -
            // 160 gives 2, panorama.
            const int mode = id - kBalanceButtonId;
            SetObjectPanMode(Handle(), object, &panKnob, &widthKnob, mode);
            // SetObjectPanMode wrote the fields without the value edits. This gives the edits
            // their values and renews the remembered texts.
            RefreshTexts();
            return true;
        }
        case kSwapButtonId: {
            const bool on = pw::IsDlgButtonChecked(Handle(), kSwapButtonId) == 1;
            // StoreObjectFlags writes both words, so the second is passed through unchanged.
            StoreObjectFlags(object, on ? (object->ple_Flags | kPanBitSwap) : (object->ple_Flags & ~kPanBitSwap),
                             object->ple_Flags2);
            return true;
        }
        case kPanResetButtonId:
            // Unlike a mode button, this also clears the swap bit. With the three mode bits gone
            // the object is in balance, and pan 0 with width 0 then shows as "Pan" and "Stereo".
            StoreObjectFlags(object, object->ple_Flags & ~(kPanBitMinus45 | kPanBitPanorama | kPanBitSwap),
                             object->ple_Flags2 & ~kPanBitTwoVolumes);
            StoreObjectPan(object, 0);
            StoreObjectWidth(object, 0.0f);
            RefreshButtons(2);
            RefreshTexts();
            return true;
        case kPanPlayButtonId:
            if (project) MySpace(project, 0);
            return true;
        default: break;
    }
    return CBeautyDialog::OnCommand(id, code, control);
}

intptr_t CObjectPanSettings::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (msg == kMsgVekKnobChanged && object) {
        const int id = static_cast<int>(w), pos = static_cast<int>(l);
        if (id == kPanKnobId || id == kWidthKnobId) {
            // Knob positions 0 to 200 become -1 to 1: 150 gives 0.5, stored as pan 16383.
            const double v = pos * 0.01 - 1.0;
            if (id == kPanKnobId) StoreObjectPan(object, StoredPanValue(v));
            else StoreObjectWidth(object, static_cast<float>(v));
            // Only the texts follow; the knob that sent the message already stands at the new
            // position.
            RefreshTexts();
            *handled = true;
            return 0;
        }
    }
    return CBeautyDialog::OnMessage(msg, w, l, handled);
}

intptr_t RunObjectPanSettings(ProjektInfo* pi, PlayListEntry* o, HWND parent) {
    if (!o) return pw::IDCANCEL;
    // Must be taken before the dialog opens, because its controls write to the object directly.
    const ObjectPanState saved = SaveObjectPanState(o);
    CObjectPanSettings dlg(pi, o, parent);
    const intptr_t result = dlg.DoModal();
    if (result != pw::IDOK) RestoreObjectPanState(o, saved);
    return result;
}
