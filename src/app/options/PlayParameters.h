// The playback parameters window "Play Parameter" (dialog 114): transport
// buttons, project sample rate, output device and its volume, follow and
// scrubbing options and the varispeed controls; the "Playback Capabilities"
// dialog (146); the preload dialog (159); and the scroll bars whose top means
// their maximum. The playback side is reached through PlayParametersModel, which
// the integrator connects to the play control and device layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

struct WaveOutCapsInfo {
    std::string productName;
    uint32_t driverVersion = 0;  // high byte major, low byte minor
    uint32_t manufacturerId = 0, productId = 0;
    bool volume = false, balance = false, pitch = false, sampleAccurate = false;
};

// The playback side as this window sees it; every member may be left empty.
struct PlayParametersModel {
    std::function<bool()> hasPlayingProject;
    std::function<int32_t()> projectRate;             // the playing project's rate
    std::function<void(int32_t)> setProjectRate;      // also refreshes its caption and position display
    std::function<double()> projectTempo;
    std::function<void(int32_t samples)> setGridStep;  // when the grid is on in bars mode
    std::function<bool()> gridInBars;
    std::function<double()> getPlaybackSpeed;
    std::function<void(double)> setPlaybackSpeed;
    std::function<bool()> isPlaying;
    std::function<int()> preloadState;  // 0 none, 1 preloading, 2 preloaded
    std::function<void(int)> setPreloadState;
    std::function<void(int stopCode)> stopPlay;
    // Play (loop false: the range once) or play loop; starts recording in the
    // record-while-playing modes. False when the start failed.
    std::function<bool(bool loop)> startPlay;
    std::function<std::vector<std::string>()> outputDeviceNames;
    std::function<void(int device)> setPlaybackDevice;
    std::function<int(int device)> mapOutputDevice;
    std::function<bool(int device, uint32_t* volume)> getVolume;  // both channels packed
    std::function<void(int device, uint32_t volume)> setVolume;
    std::function<bool()> asioMode;
    std::function<void()> showAsioPanel;
    std::function<bool()> hasTimeStretchedObjects;
    std::function<void()> openWindowsMixer;
    std::function<bool(int device, WaveOutCapsInfo*)> deviceCaps;
    std::function<bool(int device, int rate, int bits)> formatSupported;
};
PlayParametersModel& GetPlayParametersModel();

// The window's main frame (its owner).
void SetPlayParametersFrame(plat::win::HWND frame);

class Play : public plat::win::DialogWindow {
public:
    explicit Play(plat::win::HWND parent);
    double Factor() const { return factor_; }
    int32_t InternalRate() const { return internalRate_; }
    // Sets the factor as the varispeed edits do and updates the display.
    void UpdateVaripitch(bool fromScroll);
    void SetFactor(double f) { factor_ = f; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }
    void PostNcDestroy() override;

private:
    void Close();
    void ApplyRateField();
    void EnableVaripitch();
    void Transport(int id);
    void VolumeFromDevice();
    double Number(int id) const;

    int32_t rate_ = 22050;
    int device_ = 0;
    double tempo_ = 100.0, bpmOut_ = 100.0, factor_ = 1.0;
    int16_t halftones_ = 0;
    int32_t internalRate_ = 0;
};

// Opens the window, or closes it when it is open.
void TogglePlayParameters();
int IsPlayParametersOpen();
Play* GetPlayParametersWindow();
// ASIO mode: the driver's panel; otherwise the capabilities of the device (negative:
// the mapped play device).
void ShowDeviceCaps(int device);
void OpenWindowsMixer();

class CWaveOutCaps : public plat::win::DialogWindow {
public:
    CWaveOutCaps(int device, plat::win::HWND parent = nullptr);

protected:
    bool OnInitDialog() override;

private:
    int device_;
};

// The modal "Preload" dialog shown between preloading and starting.
void ShowPreloadDialog(plat::win::HWND owner = nullptr);

// Scroll bars whose top is the maximum.
void SetInvertedScrollRange(plat::win::HWND bar, int32_t max, int32_t value);
int32_t HandleScrollCode(int code, int32_t position, plat::win::HWND bar, int32_t max, int32_t value, int32_t page);
void SetInvertedScrollPos(plat::win::HWND bar, int32_t max, int32_t value);
