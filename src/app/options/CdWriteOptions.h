// The "Recording Options" dialog (107) asked before an audio CD is written: write
// speed limited to what the recorder supports, the caller allows and, when the CD
// is written while the audio is rendered, what the playback CPU load permits; the
// number of copies, simulation, multisession preparation and CD-Text.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

// What the CD writing code tells of its recorder.
struct CdRecorderInfo {
    int32_t writeSpeedFps = 0;      // frames per second (75 = 1x)
    uint32_t speedMask = 0;         // bit n-1: n x supported
    uint32_t flags1 = 0, flags2 = 0;  // flags1 0x40 CD-Text; flags2 0x2 the speed can be set
    int32_t lastSimulate = 0;
};

// The values around the dialog: the measured playback CPU load in percent (-1 when
// not measured) and the write mode chosen before (0 writes while rendering).
extern float PlaybackCpuLoad;
extern int32_t CdWriteMode;

class CRecOpt : public plat::win::DialogWindow {
public:
    // recorder: none disables "Write".
    CRecOpt(plat::win::HWND parent, int32_t allowedSpeeds, const CdRecorderInfo* recorder, int multisession,
            ProjektInfo* project);
    int simulate = 0;
    int32_t copies = 1;
    int multisession = 0;
    const CdRecorderInfo* recorder;
    int16_t speed = 1;
    int16_t maxSpeed = 0;
    int32_t allowedSpeeds;
    ProjektInfo* project;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void ShowSpeed();
    uint32_t window_ = 0;
};
