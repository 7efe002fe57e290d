// The echo and reverb dialog in its offline setting: the values of the offline
// echo record, the echo pattern graph, ".ech" presets, and the offline echo type's
// processing of a project's window.
#pragma once

#include <cstdint>
#include <string>

#include "audio/kernels/EchoReverb.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/custom/SurfaceIni.h"

constexpr int kEchoTemplate = 111;
constexpr int32_t kEchoEffectType = 39;

// The dialog's values: percentages are whole numbers.
struct EchoDialogValues {
    int32_t level = 30;       // percent ("Decay")
    float delay = 250.0f;     // ms; in Hall mode the reverberation time
    int32_t mode = 1;         // 0 Delay, 1 Feedback, 2 Multi Tap, 3 Track Delay, 4 Hall
    float roomSize = 20.0f;   // ms (Hall)
    float damping = 75.0f;    // damping x 100 (Hall)
    int32_t wet = 100, dry = 100;
    int32_t flags = 0;        // 0x2 ping pong, 0x8 dry = 100 - wet
};

// Delay, level, mode, wet and dry from the settings, room size and damping from the hall.
void LoadEchoDialogValues(EchoDialogValues* v, const EchoSettings* echo, const HallState* hall);
// Writes the values into the settings (level, wet, dry x 32767 / 100 rounded; delay,
// mode, flags) and prepares the delay line (`sizeMode` as PrepareEchoBuffer).
// With a multi-channel `track`, the track's further channels linked to the edited one
// take the settings too.
void ApplyEchoDialogValues(const EchoDialogValues& v, EchoSettings* echo, HallState* hall, int32_t sizeMode,
                           SampleInfo* track = nullptr);

// ".ech" preset files (section "ECHO"). Reading starts from the values given and
// takes the file's keys with their defaults; old files without "WetMix" get the
// mode-dependent mix. 1 when the file exists.
int ReadEchoPreset(const std::string& path, EchoDialogValues* v);
int WriteEchoPreset(const std::string& path, const EchoDialogValues& v);

// The echo pattern in the plot rectangle (left, top, width, height) of `dc`.
void DrawEchoPattern(plat::gfx::HDC dc, const RECT& r, const EchoDialogValues& v);
// The BPM shown for a delay: 60000 / delay (60000 below 1 ms).
double EchoDelayBpm(double delayMs);

class CEcho : public CBK_BeautyDialog {
public:
    CEcho(ProjektInfo* project, HWND parent);
    ~CEcho() override;

    ProjektInfo* project;
    // The echo slot of the edited channel's track (the track with the dialog's track
    // number): state -2 asks, 0 switches it off, 1 on; the answer, 1 without a channel.
    int32_t SwitchEchoSlot(int32_t state);
    EchoSettings* echo = nullptr;
    HallState* hall = nullptr;
    EchoDialogValues v;
    int32_t copy = 0, crossfade = 0;
    // Set when the dialog edits a mixer channel's echo in place (real time, mixer-track
    // context): the channel's track and its number; `echo` and `hall` are the
    // channel's, and the running playback follows every change.
    SampleInfo* channelTrack = nullptr;
    int32_t trackNumber = -1;
    // The edited channel of the track: 0 its own, n its further channel n (the
    // surround strip of a track with further channels moves it).
    int32_t channelNumber = 0;
    // The track whose further channels the surround strip selects, or none.
    SampleInfo* SurroundTrack() const;
    // The strip's selection changed (message 1384, codes 0 to 2): when the edited
    // channel is no longer marked in the track's channel table, the first marked one
    // becomes the edited channel; the table's bypass states switch the channels' echoes.
    void OnSurroundSelection();

    // Mode buttons, faders and edits from the values; the graph redrawn.
    void ShowValues();
    void SetMode(int32_t mode);
    // Fills the preset list: the unsaved entry, then the ".ech" files of the preset folder.
    void FillPresetList();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    bool InitChannelDialog();
    void UpdateModeControls();
    void Apply();
    // Play / Stop: the echo preview of the marked range (source kind 101).
    void PlayPreview();
    void FitToPreview();
    int32_t previewRate = 0, previewChannels = 0;
    void OnFader(int id, int pos);
    void OnEditDone(int id);
    void SetFader(int id, int lo, int hi, int pos);
    void SetText(int id, const char* format, double value);
    void LoadPresetEntry();
    void PresetFile(bool save);
    void DeletePreset();
    int32_t Rate() const;
    bool filling_ = false;
    CSubFormCollection forms_;
};

// Runs the offline dialog on the document project: 1 on OK, 0 on Cancel. The
// "Create Copy" and "Crossfade" choices live in the echo's bit of the option words.
int RunOfflineEchoDialog(ProjektInfo* project);
// The mixer's delay dialog of a track's own channel: edits the channel's running echo
// in place (made when the delay is on); OK takes the values into the channel's
// stored delay record, Cancel puts the echo back as it was. 1 on OK, 0 on Cancel or
// without an echo.
int RunChannelEchoDialog(ProjektInfo* project, SampleInfo* track, int32_t trackNumber, int32_t channel = 0);
// The offline echo type's processing of [start, start + length) (see OfflineEffectType).
int ProcessEchoOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                       int32_t length, double factor, int32_t run);
