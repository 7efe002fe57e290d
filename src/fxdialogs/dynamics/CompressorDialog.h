// The compressor / expander / gate / limiter dialog (template 169): offline it
// edits the compressor's settings while the project previews through the 16-bit
// processor; over a track's or object's dynamics block it changes the block live.
// Also the state the two skinned dynamics dialogs share: the unsaved flag, the
// remembered preset index and folders, the meter window, and small helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DSP/dynamics/Compr.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

constexpr int kCompressorTemplate = 169;
constexpr int32_t kDynamicsEffectType = 4, kDistortionEffectType = 69, kDeclipEffectType = 10;
constexpr int32_t kDynamicsPreviewKind = 7, kDistortionPreviewKind = 9;

// The compressor's settings and its companions: the last loaded preset, the last
// confirmed offline settings and the settings found over a block at opening.
extern DynamicsPreviewSettings CompressorSettings;
extern DynamicsPreviewSettings CompressorLoadedPreset, CompressorLastConfirmed, CompressorAtOpening;
// Shared by the compressor and distortion dialogs.
extern int32_t DynamicsUnsavedFlag;
extern int32_t DynamicsPresetIndex;
extern std::string DynamicsLoadFolder, DynamicsSaveFolder;
extern std::atomic<int32_t> DynamicsEditorOpen;
extern plat::win::HWND DynamicsMeterWindow;

// The caption " - <context>" suffix of the effect dialogs: 1 destructive,
// 2 object editor, 3 mixer track (with its number), 4 master, 5 surround, 6 batch.
std::string EffectDialogCaption(const std::string& base, int32_t context, int32_t track);
// In mixer-track context (3): whether the dialog's track is being processed (its
// state bit 0x10), which keeps the dialog's meters running without playback.
bool DialogTrackIsLive(ProjektInfo* project, int32_t context, int32_t track);
// Paints a level bar (dB, -60..0) into the rectangle.
void PaintLevelBar(plat::gfx::HDC dc, const plat::gfx::RECT& r, float db, bool reduction);
// The input and output bars side by side on the meters' dark ground.
void PaintInOutMeters(plat::gfx::HDC dc, const plat::gfx::RECT& r, float inDb, float outDb);
// 1 when mode, threshold, ratio, attack, release, gate or output gain differ.
int32_t SettingsDifferFromPreset(const DynamicsPreviewSettings& a, const DynamicsPreviewSettings& preset);
// The mode list's entry of a mode (-1 outside the list) and the mode of an entry.
int32_t ModeListEntry(int32_t mode);
int32_t ModeOfListEntry(int32_t entry);
// The defaults an entry of the mode list loads (threshold, ratio, gate, attack, release).
void LoadModeDefaults(DynamicsPreviewSettings* s, int32_t entry);

class CCOMPR : public CBK_BeautyDialog {
public:
    CCOMPR(ProjektInfo* project, HWND parent);
    ProjektInfo* project;
    DynamicsBlock* block = nullptr;        // edited live (realtime use)
    DynamicsBlock* secondBlock = nullptr;  // follows the first
    int32_t context = 1, trackIndex = -1;
    int32_t createCopy = 0, crossfade = 0;
    // Switches the attached slot (1 on, 0 off); empty offline.
    std::function<void(int32_t)> switchSlot;
    DynamicsPreviewSettings* s = &CompressorSettings;

    // Limits every value, sets the faders and edits and redraws the graph.
    void SyncControls();
    // Writes the settings into the edited block(s) and repaints the graph.
    void DrawGraph();
    // Whether the graph draws the 16-bit processor's static curve (no block: the audio
    // runs through that processor); over a block it draws the block's kernel curve.
    bool GraphFollowsProcessor() const { return block == nullptr; }
    plat::gfx::RECT graph{};

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnSpaceKey(int controlId) override;

private:
    void OnPlayStop();
    void OnFader(HWND fader);
    void OnEditDone(int id);
    void ShowEdits();
    void EnableByMode();
    void FillPresetList();
    void ApplySelectedPreset();
    // Selects the entry equal to `text` in the list and remembers its index; Delete is
    // enabled for a file's entry. AddAndSelectPresetEntry adds a missing entry first.
    void SelectPresetEntry(const std::string& text, int listId);
    void AddAndSelectPresetEntry(const std::string& text, int listId);
    // Load, Save and Delete of the preset buttons.
    void OnLoadSetup();
    void OnSaveSetup();
    void OnDeleteSetup();
    void LoadOrSaveSetup(bool save);
    // Deletes the file of the selected entry after the question.
    void DeletePresetFile(int listId);
    void SetFader(int id, int pos);
    bool filling_ = false;
};

// Offline: 1 after OK (the window is then processed), 0 otherwise.
int RunCompressorDialog(ProjektInfo* project);
// Over a dynamics block of an object (context 2) or a mixer channel (3, 4, 5):
// OK keeps the changes, Cancel restores the block (its distortion stays).
int RunDynamicsBlockEditor(ProjektInfo* project, DynamicsBlock* block, int32_t context, int32_t track,
                           std::function<void(int32_t)> switchSlot);
// The offline processing of types 4 and 69 with the dialogs' settings.
int ProcessDynamicsOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                           int32_t length, double factor, int32_t run);
