// The offline room simulator's dialog ("Room Simulator", template 1560): an open
// wave project or a loaded file chosen as impulse response, the room parameters
// the response's graph shows, combined (".rms", with the response) and parameter
// (".rsp") presets of "fx-preset\RoomSim\", listening, and the choice handed to
// the offline room simulation. What it shows lives for the program's run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "fxdialogs/reverb/RoomGraph.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

constexpr int kRoomSimDialogTemplate = 1560;

// The room parameter set.
struct RoomSimParams {
    int16_t db = 0;  // "Reverb dB", -40..20
    int32_t orig = 50, diffusdamp = 100, highfreqdamp = 100, lowfreqdamp = 100, lenght = 100, frefl = 100;
    int32_t Quality = 2, dBlinvslog = 1;
    // The seven values the edits show.
    bool SameSeven(const RoomSimParams& o) const {
        return db == o.db && orig == o.orig && diffusdamp == o.diffusdamp && highfreqdamp == o.highfreqdamp &&
               lowfreqdamp == o.lowfreqdamp && lenght == o.lenght && frefl == o.frefl;
    }
};

// The built-in presets (hidden radio buttons).
struct RoomSimBuiltIn {
    int id;
    int16_t db;
    int32_t orig, diffusdamp, high, low, lenght, frefl, matched;
};
extern const RoomSimBuiltIn kRoomSimBuiltIns[6];
// The matched state of the values: the built-in preset they equal, else 0.
int32_t MatchRoomSimPreset(const RoomSimParams& p);

// What the dialog keeps for the program's run.
struct RoomSimRun {
    bool initialised = false;
    RoomSimParams params, lastOk, bankSnap, paraSnap;
    std::string remembered = "rev_1.rap", current, lastOkName, bankSnapName;
    bool bankChanged = true, paraChanged = true;
    int32_t bankIndex = 0, paraIndex = 0;
    bool surroundChoice = true, surroundAvailable = false;
    int32_t matched = 5;
    // The start folders of the six file buttons (empty: the preset folder).
    std::string loadBankFolder, loadParaFolder, saveBankFolder, saveParaFolder;
    bool irFolderUsed = false;
};
RoomSimRun& GetRoomSimRun();
// The impulse response of the last OK or preview, for the processing.
extern ProjektInfo* RoomSimImpulseResponse;

// Preset files (section "Reverb"): the seven numeric keys are read with their
// defaults and clamped to their ranges; `dBlinvslog` and `Quality` are written,
// not read. False when the file is missing.
bool ReadRoomParameters(const std::string& localPath, RoomSimParams* p);
// Writes the nine keys and, with a response path, "ImpulseResponseFile".
bool WriteRoomParameters(const std::string& localPath, const RoomSimParams& p, const std::string* irPath);

class CDSP5_GL : public CBK_BeautyDialog {
public:
    CDSP5_GL(ProjektInfo* document, HWND parent);
    ~CDSP5_GL() override;
    ProjektInfo* document;
    ProjektInfo* chosen = nullptr;  // the current choice
    ProjektInfo* result = nullptr;  // what OK hands over
    int32_t copy = 0, crossfade = 0;
    int32_t previewState = 0;  // 1 response, 2 unprocessed audio, 3 preview
    RoomGraph graph;
    // The response's first channel as the graph reads it, and for which project.
    std::vector<float> graphSamples;
    const ProjektInfo* graphSamplesOf = nullptr;

    void FillImpulseResponseList();
    void FillRoomPresetLists();
    void ApplyRoomPreset();
    void ApplyRoomParameterPreset();
    void LoadPresetImpulseResponse(const std::string& presetPath);
    ProjektInfo* LoadImpulseResponseFile();
    // Looks the selected response up; draws the graph when something it shows
    // changed (always at the end of a repaint, with M = L).
    void RefreshImpulseResponse(bool endOfRepaint);
    void ShowValues();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    RoomSimRun& run_;
    bool filling_ = false;
    bool firstRepaint_ = true;
    // The preview snapshot: values, matched state, response and list selection.
    bool previewValid_ = false;
    RoomSimParams previewParams_;
    int32_t previewMatched_ = 0, previewSelection_ = 10000;
    ProjektInfo* previewIr_ = nullptr;

    void SetFader(int id, int range, int value);
    void SetEdit(int id, int value);
    void OnEditChange(int id);
    void OnFader(int id);
    void ApplyBuiltIn(int id);
    void Rematch();
    void UpdateSurround(const std::string& name);
    int SelectOrAddResponse(ProjektInfo* pi, bool opened);
    bool Validate();
    void PresetLoad(bool bank);
    void PresetSave(bool bank);
    void PresetDelete(bool bank);
    void PlayResponse();
    void PlayOriginal();
    void Preview();
    void DrawGraph(plat::gfx::HDC dc, bool endOfRepaint);
    std::string SelectedResponseName() const;
};

// Runs the dialog for the document: the chosen impulse-response project or none.
// Projects the dialog opened for itself are closed again, except the chosen one.
ProjektInfo* RunRoomSimulatorDialog(ProjektInfo* document);
