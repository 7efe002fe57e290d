// Display backend choice and the requester snapshot.
#include "app/shell/DisplaySetup.h"

#include "app/dialogs/AbortWindow.h"
#include "engine/base/Messages.h"
#include "platform/win/dialogs/DialogClass.h"

#include <cstdio>

#include "app/shell/Requesters.h"
#include "platform/gfx/Image.h"
#include "platform/win/windows/Backend.h"
#include "ui/controls/ControlsGallery.h"

namespace pw = plat::win;

const char* const kSnapshotRequesterText = "The project has been changed.\nDo you want to save the changes?";
const char* const kSnapshotRequesterFirst = "&Save";
const char* const kSnapshotRequesterSecond = "&Discard";

std::string SetupDisplay(const std::string& choice) {
    std::string name = pw::InitDisplay(pw::ParseDisplayKind(choice));
    InstallRequesterHooks();
    InstallProgressWindowHooks();
    InitControlLibrary();
    pw::SetDataExchangeCaption(GetProductName());
    return name;
}

int RunRequesterSnapshot(const std::string& dir) {
    bool saved = false, ok = true;
    // Should the hook run again while the requester stays open, `saved` lets only the first call
    // take the snapshot and press Enter. The lambda captures locals by reference, so it has to be
    // removed before this function returns.
    pw::SetModalIdleHook([&](pw::HWND dlg) {
        if (saved) return;
        saved = true;
        plat::gfx::Surface shot = pw::SnapshotWindow(dlg, false);
        // The PNG is tried only once the BMP has succeeded. When either fails, Enter still closes
        // the requester and the failure shows in the return value.
        ok = plat::gfx::WriteBmp(dir + "/requester.bmp", plat::gfx::DibFromSurface(shot, 24)) &&
             plat::gfx::WritePng(dir + "/requester.png", shot);
        pw::input::Key(pw::VK_RETURN, true, false, 13);
        pw::input::Key(pw::VK_RETURN, false, false);
    });
    CTwoReq req(kSnapshotRequesterText, kSnapshotRequesterFirst, kSnapshotRequesterSecond, 0);
    int r = req.DoModal();
    pw::SetModalIdleHook(nullptr);
    std::printf("requester snapshot (%s display): answer %d%s\n", pw::GetBackend()->Name(), r,
                ok ? "" : ", snapshot NOT written");
    // Zero needs both files written, the hook having run, and the first button as the answer.
    return (ok && saved && r == pw::IDOK) ? 0 : 1;
}
