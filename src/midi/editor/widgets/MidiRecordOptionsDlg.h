// The MIDI editor's options dialog (1030): five bits of the editor's option word,
// the two draw velocities, and the program-wide MIDI record options kept in hidden
// controls of the same template.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"
#include "ui/custom/VXEdit.h"

// The record options: program-wide, 0 at every start, never stored.
struct MidiRecordOptions {
    int32_t inputDevice = 0, useTargetChannel = 0, targetChannel = 0, metronome = 0, stepRecording = 0;
    int32_t quantizeNotes = 0, restrictedRange = 0, metronomeDevice = 0, latency = 0;
};
MidiRecordOptions& GetMidiRecordOptions();

constexpr unsigned WM_MIDI_RECORD_OPTIONS = 1174;
constexpr int kMidiEditorOptionsTemplate = 1030;

class CMidiRecordOptionsDlg : public plat::win::DialogWindow {
public:
    explicit CMidiRecordOptionsDlg(plat::win::HWND parent = nullptr);

    // Member values (the dialog's data).
    int32_t inputDevice = 0, useTargetChannel = 0, targetChannel = 0, metronome = 0, overdub = 0, stepRecording = 0;
    int32_t cycleRecording = 0, quantizeNotes = 0, restrictedRange = 0, metronomeDevice = 0, playWhileRecording = 0;
    int32_t latency = 0;
    std::string latencyText;
    int playClicked = 0, doubleClickOpens = 0, zones = 0, gridActive = 0, showGrid = 0;
    int32_t noteOnVelocity = 64, noteOffVelocity = 64;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

    // "Use target channel" (1377): the target channel list follows the check box.
    void OnUseTargetChannel();
    // The quantize button (114): the owner opens its global quantize options.
    void OnQuantizeOptions();
    // The latency slider (513) redrawn: its text shows the slider's position.
    intptr_t OnLatencyCustomDraw();

private:
    VXEdit onEdit_, offEdit_;
};

// Runs the dialog over the editor window and tells the owner the input device (1174).
intptr_t ShowRecordOptions(plat::win::HWND owner);
