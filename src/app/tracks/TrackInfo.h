// The track properties dialog `CTrackInfo` and its runner `ShowTrackInfo`: name,
// output, record input and mode, linking, surround, the next recording's file name
// and folder, and the walk from track to track and between the dialog variants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "mixer/routing/TrackDeviceLists.h"
#include "platform/win/dialogs/DialogClass.h"

class KV_UniButton;
class CColoredFrame;

// The dialog variants (template ids).
constexpr int kTrackInfoAll = 155, kTrackInfoMidi = 2183, kTrackInfoAudio = 2184;

// The configured variant ("TrackinfoDlgMode"): 2183 and 2184 stay, anything else is 155.
int TrackInfoVariant();
void SetTrackInfoVariant(int variant);

// The stereo-linked partner (LinkedPartner): the neighbour its link sides name.
SampleInfo* GetLinkedTrack(ProjektInfo* pi, SampleInfo* track);


// The next track's output and pan after "Track/Dev +" (output count `outputs`), and
// its record input and mode after "&+" (record device count `inputs`).
void NextTrackOutput(const SampleInfo* track, SampleInfo* next, int32_t outputs);
void NextTrackInput(const SampleInfo* track, SampleInfo* next, int32_t inputs);

// The record-name stem of scheme `command` (39760..39764) for track number t (from 1),
// with blanks, dots and colons replaced by underscores.
std::string RecordNameStem(int command, ProjektInfo* pi, SampleInfo* track, int32_t t);

// Runs the dialog from track to track until OK, Cancel or no track.
void ShowTrackInfo(ProjektInfo* pi, SampleInfo* track);

class CTrackInfo : public plat::win::DialogWindow {
public:
    CTrackInfo(int variant, ProjektInfo* pi, SampleInfo* track, int32_t trackIndex, plat::win::HWND parent);
    ~CTrackInfo() override;

    ProjektInfo* project;
    SampleInfo* track;
    int32_t trackIndex;
    int variant;
    int exitReason = 0;
    bool rightChannelChosen = false;
    // Exchanged values.
    std::string name;
    int linked = 0, surround = 0, submix = 0, aux = 0, ramOnly = 0, playWhileRecord = 0, floatRecord = 0,
        hardwareMonitoring = 0;
    // Ends the dialog with an exit reason (3: reopen on the same track).
    void CloseWith(int reason);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void ShowRecordFile();
    void ApplyRecordExtension();
    void OnOutputChosen();
    void OnInputChosen();
    void OnModeButton(int id);
    void BrowseRecordFile();
    void BrowseRecordFolder();
    void RecordFolderEdited();
    void RecordFileEdited();
    void RecordNameSchemes();
    int32_t TrackCountOfProject() const;
    // The skinned look: page buttons and "rec" as bitmap buttons, coloured group frames.
    void SkinControls();
    // "rec": ticked while the track is armed, its MIDI face (state 1) for MIDI recording.
    void ShowRecordReady();
    std::vector<std::unique_ptr<KV_UniButton>> buttons_;
    std::vector<std::unique_ptr<CColoredFrame>> frames_;
    KV_UniButton* recButton_ = nullptr;
};
