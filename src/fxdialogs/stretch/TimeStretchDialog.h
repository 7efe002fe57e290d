// The time stretch / pitch shift / resampling dialog (template 110): factor,
// pitch, formant, the length and tempo calculator and the algorithm with its
// settings, kept consistent with each other; OK leaves them in the shared
// stretch settings for the offline processing of types 15 to 17.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

constexpr int kTimeStretchTemplate = 110;

// The pitch factor the dialog hands to the stretch engine in pitch shifting and
// time stretching (2^(-semitones/12)), and its formant factor.
extern double StretchEnginePitchFactor;
extern double StretchEngineFormantFactor;
// 1 when "Formant Factor Correction" is unchecked: the monophonic voice then moves
// the formants with the pitch.
extern int32_t StretchEngineFormantCorrectionOff;
// The beat-detection threshold (0..100).
extern float StretchBeatThreshold;

class CResam : public CBK_BeautyDialog {
public:
    CResam(ProjektInfo* project, int32_t start, int32_t end, HWND parent, int templateId = kTimeStretchTemplate);

    ProjektInfo* project;
    int32_t rangeStart, rangeEnd;
    // The patcher's form (template 2197) rather than the modal dialog.
    bool isPatcher;
    uint32_t oldLength = 0, newLength = 0;
    double formantSemitones = 0.0, timeFactor = 1.0, pitchSemitones = 0.0;
    int32_t crossfadeMs = 900;
    uint32_t newSampleRate = 0, mode = 3, sampleRate = 44100;
    int32_t lengthMs = 0;
    double oldBpm = 120.0, newBpm = 120.0;
    float beatThresholdComplement = 50.0f, lastBeatThresholdComplement = 0.0f;
    double timeFaderPos = 0.0, pitchFaderPos = 0.0;

    // Reads the factor, clamps it and makes every dependent value follow.
    void ApplyTimeFactor(bool showClamp = true);
    // The algorithm of the combo box entry `item` (0 Resample .. 5 Monophonic Voice).
    void ChooseEntry(int item);
    void UpdateControls();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

    double ClampFactor(double f, bool writeText);
    // OK is offered once an algorithm is chosen (the patcher adds its own rules).
    virtual bool OkAllowed() { return StretchAlgorithmChosen(); }
    bool StretchAlgorithmChosen() const;
    void SetText(int id, const std::string& text);
    // OK's and Cancel's writing of the lasting settings.
    void StoreSettings();
    bool filling_ = false;
    bool playingOriginal_ = false;  // the running playback is "Play Original"'s
    bool prelistened_ = false;  // a prelisten ran: its engine buffers go on OK and Cancel

    // The dialog's settings in the global engine (after each choice of the method
    // and for a prelisten); "Play / Stop" starts the prelisten (source kind 38) or
    // stops it.
    void ApplySettingsToEngine();

private:
    void ShowLengths(bool keepNewLength);
    void PitchEntry();
    void Preview();
    void TogglePrelisten();
    // After a prelisten, before "Preview" and "Play Original": the engine's buffers
    // go and the controls a prelisten locks are given back.
    void EnterIdleState();
    void FindBeatMarkers();
    void ResetBeatMarkers();
    // The span of the last beat-marker search: "Reset Beat Marker " clears it.
    int32_t searchStart_ = 0, searchEnd_ = 0;
    void CrossfadeEntry();
    void ResetValues();
    void GetLength();
    void PositionFaders();
};

// A length in samples as the dialogs' old-length text shows it: the project's
// time format, two blanks after it.
std::string StretchLengthText(ProjektInfo* project, int32_t samples);

// Runs the dialog over [start, end) of the project with the real-time buffer size
// limited to 16000 meanwhile; 15 for OK, 0 otherwise.
int RunTimeStretchDialog(ProjektInfo* project, int32_t start, int32_t end);

// The program's offline preview (the processed start of the range, played; the
// preview button also stops playback) and the replay of the last preview.
struct TimeStretchDialogHooks {
    int (*previewOfflineEffect)(ProjektInfo* pi, int32_t type) = nullptr;
    int (*playPreviewProject)() = nullptr;
};
TimeStretchDialogHooks& GetTimeStretchDialogHooks();

// Start-up: the dialog and the processing as offline types 15, 16 and 17 (the
// next opening is the program's first).
void InstallTimeStretchDialog();
