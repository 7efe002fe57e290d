// The valve amplifier's real-time editor (template 2192, skin section
// "Qor-AmpSimulation"): amplifier model, drive, tone stack, gains, the speaker
// cabinet chosen among the "va_" files of "fx-preset\AmpSim\" and its share of
// the sound, ".vas" presets and the output meter. Every change is written to the
// effect at once, so the running amplifier hears it.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/bridge/DSPA_Engine.h"
#include "engine/Records.h"
#include "fxdialogs/reverb/ImpulseGraph.h"
#include "platform/win/windows/Window.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

struct EditorRequest;

constexpr int kValveAmpTemplate = 2192;

// The cabinet's wet and dry levels (dB) for a speaker ratio x (0..100) between the
// bounds -40 and 0 dB of both levels.
void ValveSpeakerRatioLevels(float ratio, float* wetDb, float* dryDb);
// The name a cabinet file shows in the speaker list: no folder, extension, rate tag
// or "va_" prefix.
std::string CabinetShownName(const std::string& fileName);

class CDSP14 : public CBK_BeautyDialog {
public:
    explicit CDSP14(DSPA_Engine* engine);
    DSPA_Engine* engine = nullptr;
    ProjektInfo* project = nullptr;
    int32_t contextKind = 0, contextIndex = -1;
    int32_t createCopy = 0, crossfade = 0;
    bool initialised = false;
    HWND Item(int id) const { return plat::win::GetDlgItem(Handle(), id); }

    float Amp(int32_t id) const;
    void SetAmp(int32_t id, float value);
    float Cabinet(int32_t id) const;
    void SetCabinet(int32_t id, float value);
    std::string CabinetName() const;

    void FillLists();
    // Selects the speaker a cabinet file name names and applies the speaker rule.
    void SelectSpeakerOf(const std::string& fileName);
    void OnSpeakerChanged();
    void ApplySpeakerRatio();
    bool LoadPreset(const std::string& path);
    bool SavePreset(const std::string& path);
    void FillPresetList();
    void ShowValues();
    // Levels shown by the meter (in, out) and the meter's area in client coordinates.
    float meter[2] = {-100.0f, -100.0f};
    plat::win::RECT MeterRect() const;
    // The convolution display set up for this window while it is open (the cabinet's
    // impulse response has no graph here: its drawing area stays empty).
    ConvGraph display;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnFader(int id, int pos);
    void OnEdit(int id);
    void SetFaderPos(int id, int pos);
    int FaderPos(HWND fader) const;
    void SetEditInt(int id, float value);
    void ResetMeter();
    void PaintMeter(void* dc);
    void SaveCommand();
    void LoadCommand();
    void DeleteCommand();
    void TogglePlay();
    bool filling_ = false;
};

// The bridge's entry: runs the editor on the valve amplifier's engine; 1 OK, 2 Cancel.
int32_t RunValveAmpEditor(DSPA_Engine* engine, EditorRequest* request);
// The remembered folder of the preset file dialogs (tests reset it).
void ResetValveAmpEditorFolder();
