// The room simulator's real-time editor (template 2187, skin section
// "Qor-RaumSimulator"): the impulse response chosen from the banks of
// "fx-preset\RoomSim\" or the open projects, its shaped display, the shaping and
// mix faders, quality and latency, bank presets (".rms", with the response) and
// parameter presets (".rsp"). Every change is written to the effect at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/convolution/ConvChanges.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/reverb/ImpulseGraph.h"
#include "engine/Records.h"
#include "platform/win/windows/Window.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

struct EditorRequest;
class CAudioEffect;

constexpr int kRoomSimTemplate = 2187;
// Responses longer than this ask before they load.
constexpr int32_t kRoomSimAskLength = 1048576;

// The values a preset memory keeps.
struct RoomSimMemory {
    int32_t wet = -3, dry = -6, late = 100, high = 100, low = 100, length = 100, early = 100, quality = 2;
    int32_t scale = 1, fft = 0;
    std::string path;
};

// What the editor keeps in the engine between openings.
class RoomSimDialogState : public DSPA_EditorObject {
public:
    RoomSimMemory unsaved, bankRef, paraRef;
    int32_t bankIndex = 0, paraIndex = 0;
    bool bankModified = false, paraModified = false;
    std::string okPath;  // the response path of the last OK
    // "Min"/"Max" share one toggle: the zoom and scroll it saved.
    bool zoomToggle = false;
    int32_t savedZoom = 0, savedScroll = 0;
    std::string loadFolder, bankPresetFolder, paraPresetFolder;
    int32_t appliedResampleQuality = 0;
    // The snapshots that tell whether the preset was modified, the kernel must be
    // rebuilt and the display redrawn.
    ConvValues conv;
};
RoomSimDialogState* GetRoomSimDialogState(DSPA_Engine* engine);

// "<program>\fx-preset\RoomSim\" (Windows form, created when missing).
std::string GetRoomSimFolder();
// Whether the name (rate tag and extension left out) ends in "REARSURROUND" or
// "FRONTSURROUND" (any case); *front tells which.
bool IsSurroundImpulseResponseName(const std::string& path, int32_t* front);
// Reads a ".rms" or ".rsp" file into the effect (section "Reverb", then the "x"
// curve and "y" envelope files beside it); missing keys take the defaults. The
// impulse-response path of a bank preset goes to *irPath. False when the file is
// missing.
bool LoadRoomSimPreset(CAudioEffect* effect, const std::string& path, std::string* irPath, int32_t* version);
// Writes the effect's values (and, with a path, "ImpulseResponseFile") and both
// companion files.
bool SaveRoomSimPreset(CAudioEffect* effect, const std::string& path, const std::string& irPath);
// Whether a ".rms" file starts with the section "Reverb" (within its first 27 bytes).
bool IsRoomSimBankPreset(const std::string& path);
// The dry level of an older preset's "orig" percentage.
int32_t RoomSimOrigToDry(int32_t orig);

class CDSP5 : public CBK_BeautyDialog {
public:
    explicit CDSP5(DSPA_Engine* engine);
    ~CDSP5() override;
    DSPA_Engine* engine = nullptr;
    ProjektInfo* project = nullptr;
    ProjektInfo* irProject = nullptr;
    int32_t contextKind = 0, contextIndex = -1;
    int32_t createCopy = 0, crossfade = 0;
    int32_t irChannels = 0;
    bool initialised = false;
    HWND Item(int id) const { return plat::win::GetDlgItem(Handle(), id); }

    CAudioEffect* Effect() const;
    float P(int32_t id) const;
    void SetP(int32_t id, float value);
    std::string BufferText(int32_t id) const;
    RoomSimDialogState* State() const { return GetRoomSimDialogState(engine); }
    // The effect's parameters for the snapshots, and the response they were taken with.
    ConvParamReader Params() const;
    std::string ResponseKey() const;

    // Banks and files.
    void FillBankList();
    std::string BankFolder() const;  // empty for "[Loaded Projects]"
    void FillFileList();
    void OnBankChanged();
    void OnFileSelected();
    // Makes the file at `path` the response in use (asking for long ones); false
    // when it cannot be opened or was declined.
    bool UseImpulseResponse(const std::string& path, bool loadButton);
    void LinesInLine(const std::string& path, bool forceBank, bool selectFile);
    void LoadButton();
    void UpdateInfo();
    // Presets.
    void FillBankPresets(bool apply);
    void FillParaPresets(bool apply);
    void OnPresetChosen(bool bank);
    void LoadPresetFile(bool bank, const std::string& path);
    void PresetLoadCommand(bool bank);
    void PresetSaveCommand(bool bank);
    void PresetDeleteCommand(bool bank);
    RoomSimMemory Current() const;
    void ApplyMemory(const RoomSimMemory& m);
    // Controls.
    void ShowValues();
    void Refresh(bool rebuild);
    void Zoom(int id);
    void ZoomToggle(bool max);
    void Scroll(int delta);
    void QualityMode(int mode);
    void ChooseLatency();
    void UpdateZoomButtons();
    void OpenFftEq();
    void PlayImpulse();
    // The channel grouper the edited room simulation runs in (one instance a surround
    // channel), or none; its strip sits at the editor's top.
    CAudioEffect* grouper = nullptr;
    // "Play Surround": the responses of all groups (only the soloed ones when any is
    // soloed), each on its speaker's track of the preview project; `all` false plays
    // the editor's own group only.
    void PreviewGroups(bool all);
    void PlaySurround();
    // The preview project, made on first use and closed with the editor.
    ProjektInfo* previewProject = nullptr;
    void DiscardPreview();
    // Loads the response the effect names (buffer 17) as the response in use.
    void LoadStoredResponse();
    // The display: area, the shaped response and the current view.
    plat::win::RECT area{};
    std::vector<float> shaped;  // the shaped first channel
    int32_t shapedRate = 0, effectiveLength = 0;
    void RebuildDisplay();
    void PaintDisplay(void* dc);
    // The graph over the placeholder: the response's first channel as read, its
    // freehand envelope (the effect's buffer 22) and the mouse drawing it.
    ConvGraph graph;
    std::vector<float> response;
    IrState envelope;
    ConvEnvelopeEdit envelopeEdit;
    ConvGraphView GraphView() const;
    void InvalidateGraph();
    // Mouse messages over the graph; true when handled.
    bool OnGraphMouse(UINT msg, int32_t x, int32_t y);
    // Writes the envelope into the effect's buffer 22 (zlib form); true when all of
    // it was written.
    bool SaveEnvelope();
    float meters[3] = {-100.0f, -100.0f, -100.0f};

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnFader(int id, int pos);
    void OnEdit(int id, bool focusLost);
    void SetFaderPos(int id, int pos);
    int FaderPos(HWND fader) const;
    void SetEdit(int id, int value);
    void FreeFilePaths();
    // The paths the file list's entries point to (their item data), owned here: the
    // list's window may be gone before the dialog's.
    std::vector<std::unique_ptr<std::string>> filePaths_;
    void CloseOpened();
    void PaintMeters(void* dc);
    plat::win::RECT ItemRect(int id) const;
    bool filling_ = false;
    bool fftSwitchedOn_ = false;
    std::string shapedPath_;
    std::vector<int32_t> shapedKey_;
    // The surround strip, over an editor object that holds the layout copy.
    RealtimeEditorObject surroundEd_{1u << 14};
    RealtimeSurroundHost surround_;
    void OnSurroundMessage(WPARAM w, LPARAM l);
    void EmptyPreview();
    // The split left/right response the warning was shown for (its path).
    std::string warnedSplit_;
    bool busy_ = false;
};

// The bridge's entry: runs the editor on the room simulation's engine; 1 OK, 2 Cancel.
int32_t RunRoomSimEditor(DSPA_Engine* engine, EditorRequest* request);
// Start-up: the two editors' bridge entries, the offline room simulation (type 30).
void InstallRoomAmpEditors();

// Whether an open wave project may appear among the room simulator's loaded
// projects: not a preview, and played by `project`, shown in a window, or a file of
// the impulse responses' kinds (".wav", ".rap", ".imr").
bool IsEffectSampleCandidate(ProjektInfo* project, ProjektInfo* candidate);
