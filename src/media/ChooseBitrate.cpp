/*
 * Runs a modal dialog that edits the caller's settings. OnInitDialog fills the controls from the
 * bitrate table and the choice struct, and OnOK reads them back before handing over to the base
 * class. `chosen` carries the bitrate in and out. The table and the struct are held by pointer,
 * not copied, so both must outlive the dialog; either may be null.
 */
#include "media/ChooseBitrate.h"

#include <cstdio>

#include "engine/memory/GlobalInfo.h"

namespace pw = plat::win;

namespace {
constexpr int kBrList = 486, kBrAlgoGroup = 687, kBrFast = 165, kBrQuality = 684, kBrHighest = 685;
constexpr int kBrStereo = 107, kBrJoint = 855, kBrMono = 108, kBrEmphasisLabel = 686, kBrEmphasis = 3802, kBrId3 = 4207;
}  // namespace

// One shared instance, created on first use. The editor hook must be set before the dialog opens,
// because OnInitDialog decides then whether the button is enabled.
FormatSettingsHooks& GetFormatSettingsHooks() {
    static FormatSettingsHooks hooks;
    return hooks;
}

CChooseBitrate::CChooseBitrate(const int32_t* bitrates, int32_t count, int32_t current, bool showAlgorithm,
                               BitrateChoice* choice, pw::HWND parent)
    : DialogWindow(509, parent),
      chosen(current),
      bitrates_(bitrates),
      count_(bitrates ? count : 0),
      showAlgorithm_(showAlgorithm),
      choice_(choice) {}

bool CChooseBitrate::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    const pw::HWND list = Item(kBrList);
    int selected = 0;
    for (int32_t i = 0; i < count_; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, " %3d  kBit/s", static_cast<int>(bitrates_[i]));
        // OnOK uses the row number as the table index, so rows must stay in table order; a sorting
        // list box would return the wrong bitrate.
        pw::SendMessage(list, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
        if (bitrates_[i] == chosen) selected = static_cast<int>(i);
    }
    pw::SendMessage(list, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(selected), 0);
    const pw::HWND emphasis = Item(kBrEmphasis);
    for (const char* e : {"None", "50/15 microsec.", "CCITT J.17"})
        pw::SendMessage(emphasis, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(e));
    // An emphasis outside 0 to 2, such as -1 or 3, selects "None".
    pw::SendMessage(emphasis, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(choice_ && choice_->emphasis >= 0 && choice_->emphasis < 3 ? choice_->emphasis : 0), 0);
    pw::CheckDlgButton(h, (choice_ && choice_->fast) ? kBrFast : kBrQuality, pw::BST_CHECKED);
    // Hidden controls are still filled above and still read by OnOK, so hiding them does not stop
    // their values from being stored.
    for (int id : {kBrAlgoGroup, kBrFast, kBrQuality, kBrEmphasisLabel, kBrEmphasis})
        pw::ShowWindow(Item(id), showAlgorithm_ ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kBrHighest), pw::SW_HIDE);
    const int32_t mode = choice_ ? choice_->stereoMode : 0;
    // Any mode other than 1 or 3 shows as stereo, so a 2 comes back from OK as 0.
    pw::CheckDlgButton(h, mode == 3 ? kBrMono : mode == 1 ? kBrJoint : kBrStereo, pw::BST_CHECKED);
    pw::EnableWindow(Item(kBrId3), GetFormatSettingsHooks().runCdTextEditor != nullptr);
    return true;
}

bool CChooseBitrate::OnCommand(int id, int code, pw::HWND control) {
    if (id == kBrId3 && code == pw::BN_CLICKED) {
        if (auto* editor = GetFormatSettingsHooks().runCdTextEditor) editor(GI ? GI->gi_CurrentProject : nullptr, 1);
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

void CChooseBitrate::OnOK() {
    const pw::HWND h = Handle();
    const int i = static_cast<int>(pw::SendMessage(Item(kBrList), pw::LB_GETCURSEL, 0, 0));
    // With no row selected the index is -1, and `chosen` keeps the bitrate passed in.
    if (i >= 0 && i < count_) chosen = bitrates_[i];
    if (choice_) {
        choice_->fast = pw::IsDlgButtonChecked(h, kBrFast) == pw::BST_CHECKED ? 1 : 0;
        const int e = static_cast<int>(pw::SendMessage(Item(kBrEmphasis), pw::CB_GETCURSEL, 0, 0));
        choice_->emphasis = e < 0 ? 0 : e;
        choice_->stereoMode = pw::IsDlgButtonChecked(h, kBrMono) == pw::BST_CHECKED    ? 3
                              : pw::IsDlgButtonChecked(h, kBrJoint) == pw::BST_CHECKED ? 1
                                                                                        : 0;
    }
    DialogWindow::OnOK();
}

int32_t ChooseBitrate(const int32_t* bitrates, int32_t count, int32_t current, bool showAlgorithm, BitrateChoice* choice,
                      int32_t helpValue, pw::HWND parent) {
    (void)helpValue;  // context help: there is no help file to open it in
    CChooseBitrate dlg(bitrates, count, current, showAlgorithm, choice, parent);
    // Any result other than IDOK counts as a cancel.
    return dlg.DoModal() == pw::IDOK ? dlg.chosen : current;
}
