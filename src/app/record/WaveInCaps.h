// The "Record Capabilities" dialog (145) of an input device: which rates and
// resolutions the device takes in stereo (each asked from the device with a format
// query: the ALSA hardware parameters, or the file source's own format), the
// driver's name and numbers, the compatibility option, and the zero-latency
// monitoring state with its test.
#pragma once

#include <cstdint>

#include "platform/win/dialogs/DialogClass.h"

// The 21 entries of the rate x resolution matrix: rate, bits, check box.
struct WaveInCapsEntry {
    int32_t rate, bits, checkId;
};
extern const WaveInCapsEntry kWaveInCapsMatrix[21];

class CWaveInCaps : public plat::win::DialogWindow {
public:
    explicit CWaveInCaps(int32_t physicalDevice, plat::win::HWND parent = nullptr);
    int32_t physicalDevice;
    int32_t logicalDevice = 0;
    int32_t unit = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void ShowZeroLatencyState();
    bool taken_[21] = {};
};

// Opens the dialog for an input device (list position; negative: the record device).
void ShowWaveInCaps(int32_t device);
// The zero-latency monitoring record of a device: bit 0x4 tested, 0x2 supported.
uint32_t& InputDeviceZeroLatencyFlags(int32_t device);
// Tests every input device for direct monitoring and records the answers.
void TestDirectMonitoringSupport();
