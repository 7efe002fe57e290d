// The pitch detection dialog and its run.
#include "fxdialogs/elastic/PitchDetectionDialog.h"

#include "engine/Records.h"
#include "fxdialogs/elastic/PitchDetection.h"
#include "platform/win/windows/Messages.h"

namespace {
// Runs one pitch analysis from a dialog's own message handling and turns its outcome into the
// dialog result. OnInitDialog prepares the status control and posts command 4577, and OnCommand
// answers that command by running the analysis and closing with 1 or 2. The constructor publishes
// the dialog through the global pointer, which CurrentDetectionDialog hands out until the
// destructor clears it.
CPDADialog* g_CurrentDetectionDialog = nullptr;
}

CPDADialog* CurrentDetectionDialog() { return g_CurrentDetectionDialog; }

CPDADialog::CPDADialog(PitchDetectionRequest* r, HWND editor) : CBK_BeautyDialog(2882, editor), request(r) {
    g_CurrentDetectionDialog = this;
}

CPDADialog::~CPDADialog() {
    // A dialog constructed later may have taken the pointer over, and destroying this one must not
    // hide that one.
    if (g_CurrentDetectionDialog == this) g_CurrentDetectionDialog = nullptr;
}

bool CPDADialog::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    if (Item(4576)) {
        status.AttachDlgItem(Handle(), 4576);
        status.SetText("");
    }
    // The run starts once the dialog's loop runs.
    plat::win::PostMessage(Handle(), plat::win::WM_COMMAND, 4577, 0);
    return true;
}

intptr_t CPDADialog::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    (void)msg, (void)w, (void)l, (void)handled;
    return 0;
}

bool CPDADialog::PreTranslateMessage(plat::win::MSG* msg) {
    // Escape aborts through the analysis's progress, never as a key message.
    if (msg && msg->message == plat::win::WM_KEYDOWN && msg->wParam == plat::win::VK_ESCAPE) return true;
    return CBK_BeautyDialog::PreTranslateMessage(msg);
}

bool CPDADialog::OnCommand(int id, int, HWND) {
    if (id == 1 || id == 2) {
        EndDialog(id);
        return true;
    }
    if (started_) return true;
    // Set before the run, so a further command other than 1 or 2 that arrives during it cannot
    // start a second analysis.
    started_ = true;
    plat::win::CheckDlgButton(Handle(), 4577, 1);
    cancelled = 0;
    if (!request || !request->object) return true;
    const char* name = request->object->ple_Name ? request->object->ple_Name : request->object->ple_NameBuffer;
    status.SetText(name);
    status.SetRange(request->start, request->end);
    status.SetPos(request->start);
    const bool ran = RunPitchAnalysis(request->effect, request->object, request->referenceFrequency, &request->start,
                                      &request->end);
    EndDialog(ran && !cancelled && !PitchDetectionCancelled() ? 1 : 2);
    return true;
}
