// The "Pitch detection" dialog (template 2882): it starts the pitch analysis of
// one object as soon as it is shown, shows the progress and ends with OK when the
// analysis ran to its end, with Cancel when Escape (or Alt+F4) aborted it.
#pragma once

#include <cstdint>

#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/custom/SmallControls.h"

class CAudioEffect;
struct PlayListEntry;

struct PitchDetectionRequest {
    CAudioEffect* effect = nullptr;
    PlayListEntry* object = nullptr;
    float referenceFrequency = 440.0f;
    int32_t start = 0, end = 0;
};

class CPDADialog : public CBK_BeautyDialog {
public:
    CPDADialog(PitchDetectionRequest* request, HWND editor);
    ~CPDADialog() override;
    ZN_Status status;
    PitchDetectionRequest* request;
    int32_t cancelled = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

private:
    bool started_ = false;
};

// The open detection dialog, or null.
CPDADialog* CurrentDetectionDialog();
