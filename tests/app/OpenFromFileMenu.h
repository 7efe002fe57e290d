// Opens a project the way the user does: File > Open Project (32899) with the file
// dialog answered, then finds the project behind the new window.
#pragma once

#include <string>
#include <vector>

#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "engine/projects/Projekt.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"

namespace qortest {

enum class OpenWindow { Only, Newest };

// Returns the project of the only project window (nullptr when there is not exactly
// one) or of the newest one; with `fill` that window is sized to the whole client
// area of the main frame.
inline ProjektInfo* OpenFromFileMenu(plat::win::Harness& h, const std::string& path, bool fill = true,
                                     OpenWindow which = OpenWindow::Only) {
    namespace pw = plat::win;
    h.AnswerFileDialog(path);
    pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 32899, 0);
    h.Pump();
    const std::vector<pw::HWND> kids = pw::MdiChildren(GetMainFrameClient());
    if (kids.empty() || (which == OpenWindow::Only && kids.size() != 1)) return nullptr;
    pw::HWND w = kids.back();
    auto* v = reinterpret_cast<ProjektInfo*>(pw::GetProp(w, "QorProject"));
    if (fill) {
        pw::RECT c{};
        pw::GetClientRect(GetMainFrameClient(), &c);
        pw::MoveWindow(w, 0, 0, c.right, c.bottom, true);
        h.Pump();
    }
    return v;
}

}  // namespace qortest
