// The MIDI and metronome pages of the options window (`CMidiOptionsDialog`): MIDI
// output devices and their switches, the global MIDI devices, record offset,
// audio/MIDI synchronisation, the volume-fader mode of MIDI tracks, and the audio
// and MIDI metronome.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options/SystemOptions.h"
#include "engine/Records.h"

// The MIDI engine's services the dialog calls (subsystem 23); any may be left empty.
struct MidiOptionsHooks {
    std::function<void()> deactivateMidiEngine;
    std::function<void()> activateMidiEngine;
    std::function<void()> resetMidiSynch;
    std::function<void(bool sampleExactClock)> setReferenceClock;
    std::function<void(ProjektInfo*)> setMetronomeParams;
    std::function<void(ProjektInfo*)> startMetronome;
    std::function<void()> stopMetronome;
    std::function<void()> reloadProjectMenus;
    std::function<void()> redrawProjectWindows;
    std::function<void()> updateTransportTempo;
    std::function<void(plat::win::HWND)> hardwareControllerSetup;
};
MidiOptionsHooks& GetMidiOptionsHooks();

// The switched-off flags (bit 0x1) of MIDI output devices 0 to 31.
uint32_t GetMidiOutDeviceOffFlags(int32_t device);
void SetMidiOutDeviceOffFlags(int32_t device, uint32_t flags);

// The metronome volume: slider position (0 to 110) from the gain and back; the label text.
int32_t MetronomeSliderPosition(float gain);
double MetronomeSliderDecibels(int32_t position);

class CBK_Edit;
class CColorButton;
class CColoredFrame;

class CMidiOptionsDialog : public plat::win::DialogWindow {
public:
    CMidiOptionsDialog(ProjektInfo* project, bool metronomePage, plat::win::HWND parent);
    ~CMidiOptionsDialog() override;

    int pageFlags = 0;
    int pendingCommand = 0;
    int32_t playDevice = 0, recordDevice = 0;
    ProjektInfo* project = nullptr;
    uint32_t deviceFlags[32] = {};
    int32_t syncVelocity = 0, recordOffset = 0;
    int syncActive = 0, midiDisable = 0, sampleExactClock = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnDestroy() override;

private:
    void FillPlayDevices();
    void FillOutputList();
    void ApplyDisableState();
    void OnFieldLeft(int id);
    void ShowVolume(int32_t position);
    void ChooseWave(int which);
    void HandOverMetronome();

    PageBar pageBar_;
    std::vector<std::unique_ptr<CColorButton>> buttons_;
    std::vector<std::unique_ptr<CColoredFrame>> frames_;
    std::vector<std::unique_ptr<CBK_Edit>> fields_;
    plat::win::ListImageList images_;
};

// Runs the dialog for a project (may be null) on the MIDI or the metronome page.
void ShowMidiOptions(ProjektInfo* project, bool metronomePage);
