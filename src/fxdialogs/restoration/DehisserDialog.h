// The offline dehisser dialog ("Dehisser ", template 1564): the range's spectrum
// with the dehiss threshold, Absorption and Reduction, overlap and resolution,
// bypass and inverse listening, ".deh" setup files, the streaming preview (source
// kind 34) and the processed preview; and the offline type 35 that dehisses the
// range on OK.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/custom/KV_Fader.h"

constexpr int kDehisserTemplate = 1564;
constexpr int32_t kDehisserEffectType = 35, kDehisserPreviewKind = 34;

// ".deh" setup files (section "Dehisser"): 1 written or read. Reading keeps the
// current value of a missing key, unchecks Bypass, and names the file in a message
// when its Resolution is not a power of two from 256 to 131072 (kept as it was).
int WriteDehisserSetup(const std::string& path);
int ReadDehisserSetup(const std::string& path);

class CDSP9_GL : public CBK_BeautyDialog {
public:
    CDSP9_GL(ProjektInfo* project, int32_t context);
    ProjektInfo* project;
    int32_t context;
    int32_t copy = 0, crossfade = 0;
    // The positions of the hidden scroll bars 323, 338 and 339 as dialog data.
    int32_t scroll323 = 10000, scroll338 = 500, scroll339 = 500;
    // Makes every control show the settings (the paint of the original).
    void Refresh();
    // The Notes button follows the frequency scale, but a checked one is left alone.
    void EnableNotesButton(bool on);
    void Redraw();
    RECT graph{};

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillPresetList();
    void PresetSelected();
    void SetupFile(bool save);
    void DeletePreset();
    void AfterRead();
    void SetResolution(int32_t n);
    void ResetCurve();
    void PlayStop(int32_t mode, int32_t pick, int32_t listening);
    void Preview();
    void StopPlayback();
    void OnEditChange(int id);
    void OnFader(int id, int pos);
    // Sets the hidden scroll bars from the three position fields, or reads them back.
    void ExchangeHiddenBars(bool save);
    // A hidden scroll bar moved: the scroll or zoom it stands for, then the graph.
    void OnHiddenBar(HWND bar, int code, int position);
    KV_Fader absorptionFader_, mixFader_;
    bool filling_ = false;
};

// Runs the dialog modally on `project`: 1 after OK (the settings and buffers stay
// for the processing), 0 otherwise.
int32_t RunOfflineDehisser(ProjektInfo* project);
// The processing of offline type 35: [start, start + length) of `target` dehissed
// frame by frame with the settings the dialog left.
int ProcessDehisserOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                           int32_t length, double factor, int32_t run);
// Back to the state of a program start (the next opening is the first).
void ResetDehisserRun();
// Start-up: the offline type 35 with its dialog.
void InstallDehisserDialog();
