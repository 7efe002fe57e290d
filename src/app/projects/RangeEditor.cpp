// The range editor (template 113).
#include "app/projects/RangeEditor.h"

#include <algorithm>
#include <cstdlib>

#include "app/shell/MainFrame.h"
#include "engine/Records.h"
#include "platform/os/threads/Clock.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

// These numbers are the indexes that RangeEditId turns into control ids and EnterField recovers
// from them, so they must keep the order of the template's edits.
constexpr int kStart = 0, kLength = 1, kEnd = 2;
constexpr int kSamples = 0, kMillis = 1, kSmpte = 2, kBars = 3;

// Moves the range to `next` with its overlay redrawn and the position display told.
void SetRange(ProjektInfo* pi, int32_t left, int32_t right) {
    // Starting from a full copy keeps the other fields of the range; only its two edges change.
    RangeInfo next = pi->pi_RangeInfo;
    next.ri_Left = left;
    next.ri_Right = right;
    SetMarkedRange(pi, &pi->pi_RangeInfo, next, 1);
}

void RefreshWaveWindow(ProjektInfo* pi) {
    if (IsWaveProject(pi) || IsWaveView(pi)) UpdateProjectWindow(pi, 0);
}

// The CEDBER pointer arrives as the init parameter from DoModal and is kept in DWLP_USER for later
// messages.
intptr_t RangeEditorProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* d = reinterpret_cast<CEDBER*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            d = reinterpret_cast<CEDBER*>(l);
            // Must be set before the ShowRange calls, since ShowGroup returns early while dlg is
            // null.
            d->dlg = dlg;
            d->start = d->pi->pi_RangeInfo.ri_Left;
            d->end = d->pi->pi_RangeInfo.ri_Right;
            d->length = d->end - d->start;
            d->ShowRangeStart(d->start);
            d->ShowRangeLength(d->length);
            d->ShowRangeEnd(d->end);
            return 1;
        case pw::WM_COMMAND: {
            // Messages sent before WM_INITDIALOG find no pointer stored yet.
            if (!d) return 0;
            const int id = pw::LOWORD(w), code = pw::HIWORD(w);
            if (id == pw::IDOK || id == pw::IDCANCEL) {
                // A field still being typed in counts before OK closes.
                if (id == pw::IDOK && d->changed) {
                    // Enter triggers OK without moving the focus, so no EN_KILLFOCUS has applied
                    // the typed text. The ids checked run from 1000 to 1011.
                    const int focus = pw::GetDlgCtrlID(pw::GetFocus());
                    if (focus >= RangeEditId(0, 0) && focus <= RangeEditId(2, 3)) d->EnterField(focus);
                }
                pw::EndDialog(dlg, id);
                return 1;
            }
            if (id < RangeEditId(0, 0) || id > RangeEditId(2, 3)) return 0;
            // Setting an edit's text from code also sends EN_CHANGE; the showing flag keeps that
            // from counting as typing.
            if (code == pw::EN_CHANGE && !d->showing) d->changed = true;
            // Leaving an untouched field applies nothing, so tabbing through the edits does not
            // parse displayed text back into the range.
            if (code == pw::EN_KILLFOCUS && d->changed) d->EnterField(id);
            return 1;
        }
        default: return 0;
    }
}

}  // namespace

uint32_t& RangeEditTime() {
    static uint32_t t = 0;
    return t;
}

int CEDBER::DoModal(pw::HWND owner) {
    const intptr_t r =
        plat::res::DialogBoxParam(kRangeEditorTemplate, owner, &RangeEditorProc, reinterpret_cast<pw::LPARAM>(this));
    // Any other result, including a dialog that could not be created, counts as Cancel.
    return r == pw::IDOK ? pw::IDOK : pw::IDCANCEL;
}

void CEDBER::ShowGroup(int group, int32_t value) {
    if (!dlg) return;
    const uint32_t duration = group == kLength ? TFF_LENGTH : 0;
    char text[TIME_TEXT_SIZE];
    showing = true;
    FormatSamples(value, text);
    pw::SetDlgItemText(dlg, RangeEditId(group, kSamples), text);
    FormatMilliseconds(pi, value, text, 0);
    pw::SetDlgItemText(dlg, RangeEditId(group, kMillis), text);
    FormatSmpte(pi, value, text, duration, 0);
    pw::SetDlgItemText(dlg, RangeEditId(group, kSmpte), text);
    FormatBarsBeats(pi, value, text, group == kLength ? 1 : 0, pi->pi_SampleRate, nullptr, 0);
    pw::SetDlgItemText(dlg, RangeEditId(group, kBars), text);
    showing = false;
}

void CEDBER::ShowRangeStart(int32_t value) { ShowGroup(kStart, value); }
void CEDBER::ShowRangeEnd(int32_t value) { ShowGroup(kEnd, value); }
void CEDBER::ShowRangeLength(int32_t value) { ShowGroup(kLength, value); }

void CEDBER::EnterField(int id) {
    // Reverses RangeEditId: id 1006 has offset 6, giving group 1 (length) and format 2 (SMPTE).
    const int group = (id - kRangeEditFirst) / 4, format = (id - kRangeEditFirst) % 4;
    const std::string text = pw::GetDlgItemString(dlg, id).substr(0, 20);
    const uint32_t duration = group == kLength ? TFF_LENGTH : 0;
    // Kept in 64 bits so that an oversized entry reaches the clamp in the Apply methods before it
    // is narrowed.
    int64_t v = 0;
    switch (format) {
        case kSamples: v = ParseInt64(text.c_str()); break;
        case kMillis: v = ParseMilliseconds(pi, text.c_str()); break;
        case kSmpte: v = ParseSmpte(pi, text.c_str(), duration, 0, 0); break;
        default: v = ParseBarsBeats(pi, text.c_str(), group == kLength ? 1 : 0, pi->pi_SampleRate, nullptr); break;
    }
    // A length typed with a leading minus is negative in every format (the time
    // parsers read only the digits): the range then closes at its start.
    if (group == kLength && text.find_first_not_of(" \t") != std::string::npos &&
        text[text.find_first_not_of(" \t")] == '-')
        v = -std::llabs(v);
    if (group == kStart) ApplyRangeStart(v);
    else if (group == kEnd) ApplyRangeEnd(v);
    else ApplyRangeLength(v);
}

// Moves the start and keeps the end where possible. With a range of 1000 to 5000 in a longer
// project, a start of 2000 leaves the end and gives length 3000. A start of 6000 first makes the
// range 6000 to 6000; ApplyRangeEnd(5000) then clamps to 6000, rewrites the end edits and does the
// window refresh.
void CEDBER::ApplyRangeStart(int64_t value) {
    const int32_t oldEnd = pi->pi_RangeInfo.ri_Right;
    start = static_cast<int32_t>(std::clamp<int64_t>(value, 0, pi->pi_Length));
    SetRange(pi, start, std::max(start, oldEnd));
    end = pi->pi_RangeInfo.ri_Right;
    length = end - start;
    ShowRangeStart(start);
    ShowRangeLength(length);
    changed = false;
    // The end follows a start beyond it: the range becomes empty.
    if (oldEnd < start) ApplyRangeEnd(oldEnd);
    else RefreshWaveWindow(pi);
}

void CEDBER::ApplyRangeEnd(int64_t value) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, even if the range starts beyond the project length.
    end = static_cast<int32_t>(std::clamp<int64_t>(value, pi->pi_RangeInfo.ri_Left, std::max(pi->pi_RangeInfo.ri_Left, pi->pi_Length)));
    SetRange(pi, pi->pi_RangeInfo.ri_Left, end);
    start = pi->pi_RangeInfo.ri_Left;
    length = end - start;
    ShowRangeEnd(end);
    ShowRangeLength(length);
    changed = false;
    RefreshWaveWindow(pi);
}

// The start stays fixed and the end moves. From 1000 in a project of 4500, a length of 4000 would
// end at 5000, so the end becomes 4500 and the length shows 3500. A length of -300 clamps to the
// start and leaves an empty range.
void CEDBER::ApplyRangeLength(int64_t value) {
    const int32_t left = pi->pi_RangeInfo.ri_Left;
    end = static_cast<int32_t>(std::clamp<int64_t>(left + value, left, std::max(left, pi->pi_Length)));
    SetRange(pi, left, end);
    start = left;
    length = end - start;
    ShowRangeLength(length);
    ShowRangeEnd(end);
    changed = false;
    RefreshWaveWindow(pi);
}

void RunRangeEditor(ProjektInfo* pi) {
    if (!pi) return;
    // Edits change the project's range while the dialog is open, so Cancel needs this copy to put
    // it back.
    const RangeInfo copy = pi->pi_RangeInfo;
    CEDBER dlg(pi);
    CMainFrame* frame = GetMainFrame();
    if (dlg.DoModal(frame ? frame->Handle() : nullptr) == pw::IDOK) {
        RangeEditTime() = plat::os::GetTickCount();
        return;
    }
    SetMarkedRange(pi, &pi->pi_RangeInfo, copy, 1);
    UpdateRangeStatus(pi, 1, 0, 0);
}
