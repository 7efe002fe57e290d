// The editor of a tempo-pitch/resample effect container (template 2213): the
// factor, pitch, length and tempo calculator of the time stretch dialog working
// live on the container's children through its selector; a change of the factor
// also resizes the object (and, destructively, the project) at once.
#pragma once

#include <cstdint>

#include "DSP/resample/TempoPitchSelector.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

class CAudioEffect;
struct EditorRequest;

constexpr int kTempoPitchEditorTemplate = 2213;

// Who opened the editor: 1 destructive, 2 object editor, 3 mixer track, 4 mixer
// master, 5 mixer surround, 6 batch processing, 7 destructive without caption
// suffix, 8 advanced pitch shifter.
struct EditorContext {
    int32_t kind = 0;
    int32_t index = -1;
    ProjektInfo* project = nullptr;
};

class CDSPB_TSPSRES : public CBK_BeautyDialog {
public:
    CDSPB_TSPSRES(TempoPitchSelector* selector, const EditorContext* context, ProjektInfo* project, HWND parent);

    int32_t contextKind = 0, contextIndex = -1;
    TempoPitchSelector* selector;
    ProjektInfo* project;
    ProjektInfo* source = nullptr;
    ProjektInfo* destructiveSource = nullptr;
    PlayListEntry* object = nullptr;
    float beatComplement = 50.0f, lastBeatComplement = 0.0f;
    int32_t oldLength = 0, newLength = 0;
    int32_t redrawTimer = 0;
    double oldBpmAtStart = 120.0, lastAppliedFactor = 0.0, initialStretch = 1.0;
    int32_t initialLength = 0;
    RangeInfo initialRange{};
    bool sameSampleRate = true, isPlaying = false, initDone = false;
    // The button (189 Play, 465 Play Original) whose playback is running, 0 for none.
    int playButton = 0;
    double formantSemitones = 0.0, timeFactor = 1.0, pitchSemitones = 0.0, oldBpm = 120.0, newBpm = 120.0;
    int32_t crossfadeMs = 900, newSampleCount = 0, sampleRate = 44100, lengthMs = 0;
    // "Create copy" (302) and "Create crossfade" (4054), from bit 28 of the
    // program's two option words at opening.
    int32_t createCopy = 0, createCrossfade = 0;
    // The tip of the chosen method at the algorithm list.
    HWND tooltip = nullptr;

    bool IsResamplingActive();
    // Limits the factor by the algorithm; with `show` (or when clamped) 163 shows it.
    void ClampEditorTimeFactor(bool show);
    void UpdateStretchFromEffect(bool fromEffect);
    void ApplyObjectStretch(double stretch, bool final);
    void ChooseEntry(int type);
    // The object's stretch-mode bits take the algorithm its chain now holds.
    void FollowObjectMode();
    void UpdateControls();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnCancel() override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

private:
    float Param(int32_t child, int32_t id);
    void SetParam(int32_t child, int32_t id, float v);
    void SetText(int id, const char* format, double v);
    void PositionFaders();
    void PitchEntry();
    // The old length as time text in 169.
    void DrawLengths();
    bool RangeHasBeats();
    void UpdatePatchedBox();
    void FindBeatMarkers();
    void ResetBeatMarkers();
    void BeatSearchSpan(ProjektInfo*& wave, int32_t& start, int32_t& end);
    void DeleteSearchedBeatMarkers(ProjektInfo* wave, int32_t start, int32_t end);
    // The project's display is redrawn 200 ms after the last change of the stretch.
    void RestartRedrawTimer();
    void RedrawNow();
    void NewTempoEntry(bool killFocus);
    void TellElasticEditor(int32_t algorithmBefore, bool resamplingBefore);
    bool filling_ = false;
    int chosenItem_ = -1;  // the list's entry in use
};

// The program's two option words of the editor: bit 28 of the first holds "Create
// copy", of the second "Create crossfade" (what OK in a destructive or project
// context last left).
struct TempoPitchEditorOptions {
    uint32_t copyWord = 0, crossfadeWord = 0;
};
constexpr uint32_t kTpEditorOptionBit = 1u << 28;
TempoPitchEditorOptions& GetTempoPitchEditorOptions();

// Runs the editor modally for the container's selector; true for OK. False
// without a selector, a project or a project of length 0.
bool ShowTempoPitchEditor(TempoPitchSelector* selector, const EditorContext* context);
// The time factor of the open destructive editor (1.0 when none) and the active
// child of its container (none when none).
double GetEditorTimeFactor();
CAudioEffect* GetEditorTempoEffect();
// The main frame's 30 ms timer: the object editor's tempo-pitch editor follows
// the playback state.
void RefreshEditorPlayButton();
// True while a tempo-pitch editor window is shown.
bool IsTempoPitchEditorVisible();

// Start-up: the container's editor, the object editor's tempo-pitch slot and the
// main frame's questions.
void InstallTempoPitchEditor();
