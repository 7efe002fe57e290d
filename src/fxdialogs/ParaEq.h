// The four-band parametric equalizer dialog: destructively (modal, designing
// the EQ dialogs' shared design that the offline processor runs) or on an
// object's equalizer (modeless, designed into the object at every change and
// put back by Cancel). Also its compare slots and setup files.
#pragma once

#include <cstdint>
#include <string>

#include "fxdialogs/FxPresets.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "ui/custom/SurfaceIni.h"
#include "DSP/filters/EqProcessor.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/input/BK_PointField.h"

constexpr int kParaEqTemplate = 153;

// One compare setting: per band frequency (whole Hz), Q, gain; volume (whole dB); types.
struct ParaEqCompareSlot {
    uint32_t frequency[4];
    float Q[4];
    float gain[4];
    int32_t volume;
    int32_t types[4];
};
extern ParaEqCompareSlot ParaEqCompareSlots[3];
// The setting taken from the object editor at opening, and the one the last OK of
// the destructive dialog left; the remembered preset-list index.
extern ParaEqCompareSlot ParaEqMixerParams, ParaEqUnsavedParams;
// The setting the last setup file read held (frequencies and volume as whole numbers).
extern ParaEqCompareSlot ParaEqLoadedParams;
// Whether the last OK left values that differ from the loaded setup file (starts at 1);
// the next opening then selects the unsaved entry of the preset list.
extern int32_t ParaEqUnsavedFlag;
bool ParaEqDiffersFromLoaded(const ParaEqCompareSlot& s);
extern int32_t ParaEqPresetIndex;
extern uint16_t ParaEqCurrentSlot;  // 0 A, 1 B, 2 C
// The default band frequencies (columns low, low mid, high, high mid).
extern const float EqDefaultFrequencies[4];

// The band faders serve one component at a time, chosen with the row labels or by
// entering one of the row's fields: 1000 frequency, 1001 Q, 1002 gain (any other
// value counts as gain). Kept for the program run.
extern int32_t ParaEqFaderComponent;
constexpr int32_t kParaEqFrequency = 1000, kParaEqQ = 1001, kParaEqGain = 1002;
// The top position of the frequency component for a project at `rate` (800 without
// one): the position of half the rate, halved in whole numbers.
int32_t ParaEqFrequencyFaderMax(int32_t rate);
// Fader position of a component's value, and the value of a position limited to the
// component's range (`frequencyLimit` for the frequency).
int32_t ParaEqFaderPosition(int32_t component, double value);
double ParaEqFaderValue(int32_t component, int32_t position, double frequencyLimit);
// The volume fader (range 120): trunc(volume + 20) x 3, and back.
int32_t ParaEqVolumeFaderPosition(double volume);
double ParaEqVolumeFaderValue(int32_t position);

// The point field over the response: x 0 .. 515 from the graph's left edge `left`
// on the response's logarithmic axis, y 0 .. 400 (gain and volume, 10 a dB, 200 at
// 0 dB), and the point's wheel value for the Q.
struct ParaEqPoint {
    double x = 0, y = 0;
    int32_t value = 0;
};
// The graph's left edge in the picture: a plain dialog's and a skinned one's.
constexpr int kParaEqGraphLeft = 40, kParaEqSkinnedGraphLeft = 10;
ParaEqPoint ParaEqPointOfBand(const EqBandParams& band, float volume, int32_t rate, int left);
// The band's frequency (10 .. half the rate), gain and Q (0.1 .. 10) of a point.
void ParaEqBandOfPoint(const ParaEqPoint& p, float volume, int32_t rate, int left, EqBandParams* band);

class CParaEQ : public CBK_BeautyDialog, public CIBK_PointFieldInterface {
public:
    enum Context { kDestructive = 1, kObjectEditor = 2, kMixerTrack = 3, kMixerMaster = 4 };
    CParaEQ(int context, ProjektInfo* project, HWND parent);
    ~CParaEQ() override;

    int context;
    ProjektInfo* project;
    PlayListEntry* object = nullptr;
    // A mixer track's own channel (context 3): its track and number; the dialog's
    // target is then the copy of the channel's bands and output gain below, and every
    // change is written into the channel, whose equalizer the playback redesigns.
    SampleInfo* track = nullptr;
    int32_t trackNumber = -1;
    int32_t channelNumber = 0;  // 0 the track's own channel, k its extra channel k
    ObjectEqualizer channelEq{};
    ObjectEqualizer* target = nullptr;  // the edited equalizer (object context)
    ObjectEqualizer saved{};            // the target as it was at opening
    EqBandParams bands[4];
    float volume = 0.0f;
    bool modeless = false;
    // "Create Copy" (302) and "Crossfade" (4054) of the destructive use: loaded
    // from the effect's option bits before the dialog runs, read back by OK.
    int32_t createCopy = 0;
    int32_t crossfade = 0;

    // Fields from the values; the design of the target or of the shared design.
    void FillFields();
    void DesignAndDraw();
    // Half the project's rate (22000 without project): the frequency limit.
    float FrequencyLimit() const;
    // Setup files ("Para-EQ" section): 1 when read or written.
    int ReadSetupFile(const std::string& path);
    int WriteSetupFile(const std::string& path) const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
    void OnCancel() override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void PostNcDestroy() override;

private:
    // A mixer track with extra channels: the strip over the dialog selects the channel
    // edited; its bypass row shows the channels whose equalizer is off.
    SampleInfo* SurroundTrack() const;
    void OnSurroundSelection();
    // The table's bypass row from the channels' equalizer switches, shown again.
    void ShowChannelBypass();
    CSubFormCollection forms_;
    void OnFieldDone(int id);
    // The band faders and the volume fader from the values.
    void PlaceFaders();
    void OnBandFader(int band, int32_t position);
    void SelectFaderComponent(int32_t component);
    // The points from the bands; a moved point's band.
    void PlacePoints();
    void DrawBackground(HWND, plat::gfx::HDC dc) override;
    void OnPointDrawn(plat::gfx::HDC dc, POINT at, int id) override;
    bool PointMoved(int index) override;
    int32_t Rate() const;
    // The wave the destructive preview plays: the project, or for a virtual project
    // the source of its first selected object.
    ProjektInfo* PreviewedWave() const;
    CBK_PointField field_{nullptr, nullptr, this};
    bool fieldReady_ = false;
    void OnTypeButton(int band);
    void OnCompareSlot(int slot);
    void StoreSlot(int slot) const;
    void LoadSlot(int slot);
    void ReleaseTarget();
    void DrawResponse(plat::gfx::HDC dc, const RECT& r);
    // The graph's left edge in the picture, by the dialog's skin.
    int GraphLeft() const { return skinned_ ? kParaEqSkinnedGraphLeft : kParaEqGraphLeft; }
    bool skinned_ = false;
    void FillPresetList();
    void LoadSelectedPreset();
    void DeleteSelectedPreset();
    void TakeParams(const ParaEqCompareSlot& s);
    // "&Load" and "&Save": a setup file chosen in the file dialog.
    void LoadSetup();
    void SaveSetup();
    void ShowChosenSetup(const EffectSetupChoice& c);
    void SelectPresetEntry(const std::string& text, bool add);
    // Appends the text when no entry equals it, then selects it.
    void AddAndSelectPresetEntry(const std::string& text);
    // The list's selection change and the Delete button: the selected preset is loaded
    // (after the deletion) and the dialog repainted.
    void OnPresetSelChange();
    void OnDeletePreset();
    bool updating_ = false;
};

// Destructive use: runs the dialog modally; 1 on OK (the shared design is set and
// "Create Copy" and "Crossfade" are stored in the effect's option bits), 0 on Cancel.
int RunParaEqDialog(ProjektInfo* project);
// The object editor's EQ: opens the modeless dialog on the object's equalizer.
void OpenObjectParaEq(ProjektInfo* project, PlayListEntry* object, ObjectEqualizer* eq);
// A mixer track's EQ: opens the modeless dialog on the track's own channel (strip
// number `trackNumber`, from 0); without a track, on the master bus's EQ (switched on).
void OpenChannelParaEq(ProjektInfo* project, SampleInfo* track, int32_t trackNumber, int32_t channel = 0);
// The open modeless dialog, or none.
CParaEQ* ModelessParaEqDialog();
// Ends the modeless dialog with OK when it edits `eq` (or any equalizer when none is given).
void CloseParaEqFor(const EqualizerBlock* eq);
// Length in frames of the crossfades "Crossfade" puts at the edges of a processed
// range (the settings' EffectCrossfadeLen, 200 by default).
extern int32_t EqOfflineCrossfadeFrames;
// The offline processing of the EQ types: runs the shared design over
// [start, start + length) of every track of `target` (or from 0 in a preview copy).
// With the type's crossfade option an in-place run fades from the original into
// the filtered material over the first EqOfflineCrossfadeFrames frames and back
// over the last ones (each at most half the range), at each edge that has
// unfiltered material beside it. The preview's Bypass does not reach the offline run.
int ProcessEqOffline(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                     int32_t length, double factor, int32_t run);
