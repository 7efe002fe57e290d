// The surround channel-group strip of an effect editor (template 2866): when the
// edited effect runs once per surround channel, the strip at the editor's top
// selects and groups channels, solos and bypasses them, shows their levels and
// offers the grouped presets. It edits the editor's copy of the channel-group
// layout in place and reports every change to the editor with message 1384.
#pragma once

#include <cstdint>
#include <string>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "engine/Records.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/display/BK_PeakMeter.h"
#include "ui/controls/input/BK_UniButton.h"

class CSubFormCollection;

constexpr int kSurroundSubFormTemplate = 2866;
enum : int {
    kSfTopFirst = 4350, kSfSoloFirst = 4369, kSfMeterFirst = 4392, kSfGroupMode = 4383, kSfGroup = 4384,
    kSfPresets = 4385, kSfPresetLabel = 4405, kSfBypass = 310
};
// Buttons in a row of the template, and how many of them are ever shown.
constexpr int kSfButtons = 12, kSfMaxShown = 6;
// The message between the strip and its editor (wparam, lparam as the grouper's codes).
constexpr unsigned kSfMessage = 1384;
// Codes only the editor sends: refresh both rows and Bypass.
constexpr int32_t kSfRefreshAll = 4;

// What the editor's preset combo box works with: the presets' folder (Windows form,
// ending in '\'), and the text of the entry chosen last.
struct SurroundPresetContext {
    std::string folder;
    std::string chosenText;
};

class CSurroundFXSubForm : public CBK_BeautyDialog {
public:
    CSurroundFXSubForm(HWND editor, ChannelGroupLayout* layout, SurroundSetup* setup, const char* extensionPattern,
                       SurroundPresetContext* presets);
    ~CSurroundFXSubForm() override;

    // The channels shown: min(layout count, 6).
    int ShownCount() const;
    // The layout channel a button position shows, and back (identity without setup).
    int ChannelAt(int position) const;
    int PositionOf(int channel) const;
    // The frame colour of a button (CLR_NONE for none): the group's colour in the
    // top row, red for a bypassed channel in the second row.
    COLORREF TopFrame(int position) const { return topFrame_[position]; }
    COLORREF SoloFrame(int position) const { return soloFrame_[position]; }
    // The value a channel's meter shows (0..90).
    int MeterValue(int position) const { return meterValue_[position]; }
    // True when the skin pictures were missing and the strip closed itself.
    bool Failed() const { return failed_; }
    // The project the space key starts and stops (the play project when null).
    void SetProject(ProjektInfo* pi) { project_ = pi; }

    // The rules of the strip, apart from the mouse.
    void ClickTop(int position, bool ctrl, bool shift);
    void ClickSolo(int position, bool ctrl, bool shift);
    void ClickBypass();
    void TimerTick();
    void RefreshGroupButtons();
    void RefreshSoloButtons();
    void RefreshBypassCheck();
    void FillPresetList();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    bool DrawBackground(plat::gfx::HDC dc) override;
    bool OnSpaceKey(int controlId) override;

private:
    void Notify(WPARAM w, LPARAM code);
    void RecomputeGroups();
    void PlaceRightSide();
    int CountShownBypassed() const;
    void SelectPresetName(const char* name);

    HWND editor_;
    ChannelGroupLayout* layout_;
    SurroundSetup* setup_;
    std::string pattern_;
    SurroundPresetContext* presets_;
    ProjektInfo* project_ = nullptr;
    bool failed_ = false;
    CBK_DIB normal_, down_;
    CBK_UniButton top_[kSfButtons], solo_[kSfButtons], groupMode_, group_;
    CBK_PeakMeterCtrl meters_[kSfButtons];
    COLORREF topFrame_[kSfButtons], soloFrame_[kSfButtons];
    int meterValue_[kSfButtons] = {};
};

// Puts the strip at the top of the editor as the collection's first sub-form: the
// editor grows by the strip's height and its own controls move down by it. False
// without editor or collection, or when the strip could not open.
bool CreateSurroundFXSubForm(HWND editor, CSubFormCollection* collection, ChannelGroupLayout* layout,
                             SurroundSetup* setup, const char* extensionPattern, SurroundPresetContext* presets);
// The folder the strip's skin pictures are read from (tests give their own; empty
// restores the program's bitmaps folder).
void SetSurroundSubFormBitmapFolder(const std::string& folder);
// The colour of a group's frame by the group's first channel (0..5; white beyond).
COLORREF SurroundGroupColor(int firstChannel);
