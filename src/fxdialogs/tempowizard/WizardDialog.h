// The tempo wizard's frame (CDlgBPMWizzard, template 2857) with its four stacked
// pages (2858 automatic analysis, 2859 tempo correction, 2861 bar start, 2862
// actions), and StartBpmWizard, the entry the "Pelvarin..." command calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"
#include "ui/widgets/ColorButton.h"
#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/SmallControls.h"

struct ProjektInfo;
struct SampleInfo;

constexpr int kWizardFrameTemplate = 2857;
constexpr int kWizardPageTemplates[4] = {2858, 2859, 2861, 2862};
// The view words of the wave project that the wizard sets when it opens: the flag
// the wave's views read (set to 1), the view flag word (bit 0 cleared) and the value
// after it (cleared).
constexpr int kWdViewsFlagWord = 3, kWdViewFlagsWord = 4, kWdViewValueWord = 5;

// The waveform view (control 728): paints the wave with the overlay.
class CWizardWaveView : public plat::win::WindowHook {
public:
    ProjektInfo* wave = nullptr;
    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;
};

class CDBWPage : public TStackedPageBeauty {
public:
    CDBWPage(int templateId, int position, plat::win::HWND parent);
    const int position;  // 1 to 4
    // Refreshes the page's controls (fromTimer: without the tempo display).
    virtual void Update(bool fromTimer) { (void)fromTimer; }
    void OnPageShown() override;

protected:
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
};

class CDBWPhase1 : public CDBWPage {
public:
    explicit CDBWPhase1(plat::win::HWND parent) : CDBWPage(2858, 1, parent) {}
};
class CDBWPhase2 : public CDBWPage {
public:
    explicit CDBWPhase2(plat::win::HWND parent) : CDBWPage(2859, 2, parent) {}
    void Update(bool fromTimer) override;
    void FillLists();
    void FillAlternatives();
};
class CDBWPhase4 : public CDBWPage {
public:
    explicit CDBWPhase4(plat::win::HWND parent) : CDBWPage(2861, 3, parent) {}
    void Update(bool fromTimer) override;
};
class CDBWPhase5 : public CDBWPage {
public:
    explicit CDBWPhase5(plat::win::HWND parent) : CDBWPage(2862, 4, parent) {}
    void Update(bool fromTimer) override;
    void OnPageCreated() override;
};

class CDlgBPMWizzard : public TStackedDialogBeauty {
public:
    CDlgBPMWizzard(ProjektInfo* wave, SampleInfo* track, plat::win::HWND parent);
    ~CDlgBPMWizzard() override;

    ZN_Status status;
    KV_Fader fader;
    CColorButton buttons[12];
    CColoredFrame frames[3];
    CWizardWaveView view;
    ProjektInfo* wave;
    SampleInfo* track;
    int32_t previousPage = 0, highestPage = 0;
    int32_t compactHeight = -1, fullHeight = -1;
    int hideHints = 0;
    bool hintsShown = true, hintsMeasured = false;
    bool resume = false;

    int32_t CurrentPage() const { return GetActivePageIndex(); }
    CDBWPage* Page(int32_t position);
    void UpdateWizardFrame();
    void RepaintHintButtons();
    void RecheckButtonsAtPaint();
    void UpdateWizardButtons();
    void UpdateTempoDisplay(bool refreshPage);
    void ShowHints(bool show, bool force);
    void ShowPagePosition(int32_t position);
    void SetPlayPressed(bool pressed);
    void RepaintView();
    void ConfirmWizard();

protected:
    TStackedPageBeauty* CreatePage(int pageId) override;
    void OnPageVisibilityChanged(int pageId, int shown) override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;

private:
    void PlaceActionButtons();
    bool TempoShownLocked() const;
};

// Runs one wizard on the wave project (the analysed object's source) of the
// arrangement; the tempo used when the user confirmed, else 0.
float StartBpmWizard(ProjektInfo* wave, ProjektInfo* arrangement, bool resume);
// The document's command 39871: the wizard on the first selected object's wave
// (in a view of one wave, its first track's first object).
void RunTempoWizardCommand(ProjektInfo* pi);
// The settings file that keeps "FlagsDsp" of section "Factors".
void SetTempoWizardSettingsFile(const std::string& path);
// The program's answers for the wizard's playback, analysis and status line.
void InstallTempoWizard();
