// The bounce options dialog "Trackbouncing" (129; "Save in new Format" 2166 uses
// the same class): range, what is generated, channels, depth, rate, format, effect
// exclusions, track selection, the surround and tools panel, and bounce presets;
// and "Change sample rate" (726), the converter quality choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/bounce/BouncePresets.h"
#include "edit/bounce/Exporters.h"
#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

// The handle length around bounced objects (samples; "Object handles").
extern int32_t ObjectAddSamplesOption;
// The index of the checked format radio (129: 0 Wave, 1 MP3, 2 AIFF).
extern int32_t FormatOptions;

class CBouncing : public plat::win::DialogWindow {
public:
    explicit CBouncing(int dialogId = 129, plat::win::HWND parent = nullptr);
    ~CBouncing() override;

    ProjektInfo* project = nullptr;
    PlayListEntry* sourceObject = nullptr;
    int dialogId;
    BounceChoices c;               // the choices the caller sets and reads back
    int reserved = 0;
    int32_t openingRate = 0;
    bool newFormatMode = false, objectRangeProject = false, updating = false;
    int32_t encoderKind = -1;      // the kind of the encoder that holds format settings (-1 none)
    std::unique_ptr<AudioExporter> encoder;  // the exporter holding them (kind encoderKind)
    int32_t chosenFormat = 0;      // export kind: 0 wave, 1 MP3, 5 AIFF
    int ramResult = 0;
    // The bit resolution chosen while the format allowed one (0 none yet): a format
    // without one (MP3) greys the resolution, and Wave or the next start shows it again.
    int32_t keptBits = 0;
    // What OK leaves for the next bounce: the resolution shown, or the one kept while
    // the format greys it (0 before an OK: the choices' own).
    int32_t resolutionToKeep = 0;
    int32_t ResolutionToKeep() const { return resolutionToKeep ? resolutionToKeep : BounceBitResolution(c); }

    // The export kind of the checked format radio (checks Wave when none is).
    int32_t GetBounceFormatKind();
    void UpdateBounceControls();
    void ShowBounceFormatText();
    // Reads a preset into the members and the controls; false after "Wrong File Format...".
    bool LoadBouncePreset(const std::string& windowsPath);
    // Writes the controls' choices as a preset (the file is replaced).
    bool SaveBouncePreset(const std::string& windowsPath);
    void FillBouncePresetList();
    // The exporter for the chosen kind with the dialog's format settings, made when
    // missing; none for kinds without an exporter here.
    AudioExporter* EncoderForChosenKind();
    // Widens the dialog to the surround and tools panel.
    void ShowSurroundPanel();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void ReadBits();
    int32_t CheckedBits() const;
    void ShowBits();
    bool Checked(int id) const;
    void Check(int id, bool on);
    void Enable(int id, bool on);
    bool Enabled(int id) const;
    bool surroundBus_ = false;
};

class CSamplerateQuality : public plat::win::DialogWindow {
public:
    explicit CSamplerateQuality(plat::win::HWND parent = nullptr) : DialogWindow(726, parent) {}
    int quality = 3;  // 2 high, 3 very high, 4 ultra high 1, 5 ultra high 2

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// The quality from the option word (Flags6 0x1000 -> 2, 0x2000 -> 4, 0x4000 -> 5, else 3), and back.
int QualityFromFlags6(uint32_t flags6);
uint32_t Flags6WithQuality(uint32_t flags6, int quality);
// Runs "Change sample rate" over Flags6; true on OK.
bool RunSamplerateQualityDialog(plat::win::HWND parent);
