// The internet dialogs' gallery (see InternetGallery.h).
#include "app/internet/InternetGallery.h"

#include <cstdio>
#include <memory>

#include "app/internet/InternetConnection.h"
#include "media/RealMediaDialog.h"
#include "platform/gfx/Image.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
// Shows the dialog, writes its picture once it idles, and closes it.
bool ShowAndSnapshot(pw::DialogWindow& dialog, const std::string& dir, const std::string& name) {
    // With an empty dir no picture is wanted, so the result starts as true. Otherwise it stays
    // false until WritePng succeeds.
    bool written = dir.empty();
    pw::SetModalIdleHook([&](pw::HWND dlg) {
        // Idle calls for another window are passed over, so just this dialog is drawn and closed.
        if (dlg != dialog.Handle()) return;
        if (!dir.empty()) {
            std::string error;
            written = plat::gfx::WritePng(dir + "/gallery-internet-" + name + ".png", pw::SnapshotWindow(dlg, false), &error);
            if (!written) std::fprintf(stderr, "gallery-internet: %s\n", error.c_str());
        }
        pw::EndDialog(dlg, pw::IDOK);
    });
    dialog.DoModal();
    // The hook refers to this function's locals and must be gone before they are.
    pw::SetModalIdleHook(nullptr);
    return written;
}
}  // namespace

int RunInternetGallery(const std::string& dir) {
    RealMediaSettings s;
    s.author = "A";
    s.title = "T";
    CRealMediaDialog real(s);
    CInternetConnectionDlg dialup;
    // A failure on the first dialog ends the run: the second is then not shown and the result is
    // 1.
    const bool ok = ShowAndSnapshot(real, dir, "399") && ShowAndSnapshot(dialup, dir, "2141");
    return ok ? 0 : 1;
}
