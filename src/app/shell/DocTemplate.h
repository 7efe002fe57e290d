// The document template of the project windows (`CQorMultiDocTemplate`): resource
// 3, document `CQor4Doc`, frame `CQorMDIChildWnd` inside the main frame's client,
// view `CQor4View`; the pending project-window rectangle; and the start-up that
// wires the project windows into the program.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/DocView.h"

class CQorMultiDocTemplate : public plat::win::DocTemplate {
public:
    CQorMultiDocTemplate();
    plat::win::HWND CreateNewFrame(plat::win::Document* doc, plat::win::Document* other) override;
};
// The template (made on first use while the main frame exists), or null.
CQorMultiDocTemplate* GetDocTemplate();
// Closes every project window without asking and drops the template.
void ReleaseDocTemplate();
// Opens the window of an already made project; its frame window or null.
plat::win::HWND OpenProjectWindowFor(ProjektInfo* pi);
// The document of the active project window, or null.
class CQor4Doc* ActiveProjectDocument();

// The pending project-window rectangle (all -1: unset); the next window takes it.
void SetPendingChildRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ResetPendingChildRect();

// Installs the project windows: the engine's window hooks, the view's hooks, the
// frame's project commands and closing, the arrangement skin.
void InstallProjectWindowHooks();
// At the end of the program: the arrangement skin freed.
void ReleaseProjectWindows();
