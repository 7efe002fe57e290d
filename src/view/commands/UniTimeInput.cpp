// The value input dialog.
#include "view/commands/UniTimeInput.h"

#include "engine/base/Messages.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Runs a modal prompt for one time value. AskUniTimeValue fills the public members and starts the
// dialog, OnInitDialog builds the field from them, and OnOK writes the result back to m_Value,
// which the caller reads once DoModal has returned.
constexpr int kPrompt = 288, kField = 302;
}

CUniTimeInput::CUniTimeInput(int64_t value, ProjektInfo* project, const char* prompt, pw::HWND parent)
    : DialogWindow(2124, parent), m_Value(value), m_Project(project), hasPrompt_(prompt != nullptr),
      prompt_(prompt ? prompt : "") {}

CUniTimeInput::~CUniTimeInput() {
    // The dialog owns the font from OnInitDialog; font_ stays null if that never ran.
    if (font_) pg::DeleteObject(font_);
}

bool CUniTimeInput::OnInitDialog() {
    if (hasPrompt_)
        pw::SetDlgItemText(Handle(), kPrompt, prompt_.c_str());
    else if (m_PromptString)
        pw::SetDlgItemText(Handle(), kPrompt, LoadResString(m_PromptString, ""));
    font_ = pg::CreateFont(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    field_.AttachDlgItem(Handle(), kField);
    field_.Init(m_Project, m_Value, m_FieldMode, font_);
    if (m_TimeFormat >= 0) field_.SetTimeFormat(m_TimeFormat, 4, 4);
    // Taken after the format is set, so OnOK compares against the text as finally formatted.
    shown_ = pw::GetDlgItemString(Handle(), kField);
    pw::SetFocus(Item(kField));
    // False tells Windows that the focus was set here and must stay.
    return false;
}

void CUniTimeInput::OnOK() {
    // An untouched field gives back the value it was given, also a negative one.
    const std::string text = pw::GetDlgItemString(Handle(), kField);
    if (field_.Edited())
        m_Value = field_.GetTime();
    else if (text != shown_)  // text put into the field from outside
        m_Value = ParsePositionAs(field_.GetTimeFormat(), m_Project, text.c_str(), 0,
                                  m_Project ? m_Project->pi_SampleRate : 44100);
    EndDialog(pw::IDOK);
}

int64_t AskUniTimeValue(ProjektInfo* pi, int64_t value, const std::string& prompt, int32_t format,
                        uint32_t extraFlags, bool* ok) {
    CUniTimeInput dlg(value, pi, prompt.c_str());
    // Must precede DoModal, since OnInitDialog reads both members; the flags join the default 3.
    dlg.m_FieldMode |= extraFlags;
    dlg.m_TimeFormat = format;
    const bool accepted = dlg.DoModal() == pw::IDOK;
    if (ok) *ok = accepted;
    return accepted ? dlg.m_Value : value;
}
