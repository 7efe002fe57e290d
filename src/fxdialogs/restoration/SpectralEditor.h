// The real-time dehisser, FFT filter and vocoder editor (templates 2156, 2157,
// 2195): one modal skinned dialog over the effect's engine. Every control writes
// the effect's parameters at once, so the running effect hears each change; the
// filter curve is drawn with the mouse; presets (".frf", ".deh", ".voc" with their
// curve files) and the vocoder's carrier sample. Also the marks of the wave
// projects open when an editor opened, so the ones it opened can be closed after.
#pragma once

#include <cstdint>
#include <string>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "engine/Records.h"
#include "platform/win/windows/Window.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/input/BK_ComboBox.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"
#include "ui/custom/SurfaceIni.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "storage/open/EffectSampleFile.h"

class CBK_DialogSkin;
class CBK_PointField;

// Reads the first ten points of a point field and writes them back through the
// setter, so each lies within the control's ranges again.
void ClampPointFieldPoints(DSPA_Engine* e, CBK_PointField* field);

struct EditorRequest;
class SpectralEditorState;
class CAEChannelGrouperChain;

constexpr int kSpectralDehisserTemplate = 2156, kSpectralFilterTemplate = 2157, kSpectralVocoderTemplate = 2195;


class CDSP9 : public CBK_BeautyDialog {
public:
    explicit CDSP9(int templateId);
    DSPA_Engine* engine = nullptr;
    ProjektInfo* project = nullptr;
    ProjektInfo* carrierProject = nullptr;
    int32_t contextKind = 0, contextIndex = -1;
    int32_t createCopy = 0, crossfade = 0;
    // The effect sits in a surround channel group (its bypass is left alone).
    bool grouped = false;
    // The channel-group chain that holds the edited effect (null outside one), the
    // editor's copy of its layout, and the grouped presets' folder and chosen text.
    CAEChannelGrouperChain* chain = nullptr;
    ChannelGroupLayout groupLayout{};
    std::string groupPresetFolder;
    char groupPresetChosen[260] = {};
    // The surround strip above the editor inside a channel group, and its presets.
    CSubFormCollection subForms;
    SurroundPresetContext surroundPresets;
    HWND SurroundForm() const;
    HWND Item(int id) const { return plat::win::GetDlgItem(Handle(), id); }

    // 1 FFT filter, 2 dehisser, 3 vocoder (from the engine).
    // Sizes the thumb of fader 1129 to the zoom: its track length / (zoom steps + 1).
    void UpdateXFaderThumb();
    int32_t Mode() const;
    float Param(int32_t id) const;
    void SetParam(int32_t id, float value);

    // Presets.
    bool GetPresetFolder(std::string* folder) const;
    void FillPresetList();
    bool ReadPresetFile(const std::string& presetPath, const std::string& curvePath);
    bool WritePresetFile(const std::string& path);
    void OnPresetSelected();
    void LoadPreset(const std::string& path);
    void SavePreset(const std::string& path);
    void DeletePreset();
    void RefreshControls();
    // The vocoder's carrier list.
    void InitCarrier();
    void FillCarrierList();
    bool AddCarrierFile(const std::string& path);
    bool SelectCarrierEntry(const std::string& text);
    void OnCarrierSelected();
    void PlayCarrier();
    void LoadCarrier(const std::string& path);
    void UpdateCarrierControls();

    // The graph rectangle (control 509) in client coordinates.
    plat::win::RECT graph{};
    // Paints the graph between fromX and toX (the whole graph when they are its
    // edges or outside it: a strip inside is repainted over the picture there).
    void DrawGraphTo(void* dc, int fromX = -1, int toX = -1);
    void Redraw(bool full = true, int fromX = -1, int toX = -1);
    // The refresh of the value displays the graph painter runs for the dialog.
    static void RefreshValuesOf(void* dialog);
    // Freehand drawing of the filter curve.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    // The graph's mouse conversions (bin and x, filter gain and y).
    float XToBin(int x) const;
    int BinToX(float bin) const;
    float YToGain(int y) const;
    int GainToY(float gain) const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;

private:
    void SkinControls(CBK_DialogSkin& skin);
    void RegroupToTrack();
    void SetupControls();
    void PaintRefresh();
    void OnFader(int id, int pos);
    void FaderTail();
    void OnEditChange(int id);
    void OnEditChanged(int id);
    void OnKnob(int id, int pos);
    void Zoom(int id);
    void ResetFilter();
    void OnTimer();
    void SetFaderPos(int id, int pos);
    int FaderPos(HWND fader) const;
    // Sets an edit's text. As after typing, the edit's change handler runs, hidden
    // edits included; the same text again is no change, and a handler writing back
    // into its own edit does not run itself again.
    void SetEditText(int id, const char* fmt, double v);
    void SetEditString(int id, const std::string& text);
    void CloseCarrierProjects();
    void FreeCarrierPaths();
    void PlayStop();
    void MirrorReduction();
    intptr_t OnSurroundMessage(WPARAM w, LPARAM l);
    SpectralEditorState* State() const;
    // The skinned buttons, labels, frames and lists of the three templates.
    CBK_UniButton buttons_[48];
    CBK_Static statics_[32];
    CBK_ComboBox combos_[4];
    int buttonCount_ = 0, staticCount_ = 0, comboCount_ = 0;
    bool filling_ = false;
    int changingEdit_ = 0;  // the edit whose change handler is running
    bool drawing_ = false;
};

// Opens the editor on the engine in the mode its state words give (the bridge's
// entry): 1 OK, 2 Cancel.
int32_t OpenSpectralEditor(DSPA_Engine* engine, EditorRequest* request);
// The remembered preset folders of the three modes (tests reset them).
void ResetSpectralEditorFolders();
// The folder the editor's skin is read from; empty: the program's bitmaps folder.
void SetSpectralEditorBitmapsFolder(const std::string& folder);
// The option bit of the vocoder editor's Create Copy and Crossfade boxes.
constexpr uint32_t kSpectralEditorOptionBit = 0x8000000;
// Start-up: the bridge's editor entry, the carrier folder.
void InstallSpectralEditor();
