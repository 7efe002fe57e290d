// Two small option dialogs of the program settings: the quality of the three
// resample paths (`CQualityDlg`) and how destructive effect calculation stores its
// results (`CDestructEffectOptions`). Both apply on OK only.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

class CColorButton;
class CBK_Edit;

class CQualityDlg : public plat::win::DialogWindow {
public:
    explicit CQualityDlg(plat::win::HWND parent);
    ~CQualityDlg() override;
    int recordEntry = 0, playbackEntry = 0, objectEntry = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;

private:
    std::vector<std::unique_ptr<CColorButton>> buttons_;
};

class CDestructEffectOptions : public plat::win::DialogWindow {
public:
    explicit CDestructEffectOptions(plat::win::HWND parent);
    ~CDestructEffectOptions() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnOK() override;
    void OnDestroy() override;

private:
    void UpdateDependentBoxes();
    int Entry() const;
    std::unique_ptr<CBK_Edit> crossfade_;
};

void ShowResampleQuality();
void RunDestructEffectOptions();
