// The "Dithering Options" dialog (`CDither`, 1675): the program's dither mode (none,
// linear, triangular, POW-r 1..3), its depth in bits, the 16-bit internal resolution
// and the forced 16-bit output; confirming it rebuilds the shared noise table.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

// A typed depth as the dialog keeps it: a number limited to 0..16 (no number: 0).
float DitherDepthFromText(const std::string& text);
// The depth as the edit shows it ("%.2f").
std::string DitherDepthText(float depth);

class CDither : public plat::win::DialogWindow {
public:
    explicit CDither(plat::win::HWND parent);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void ApplyEnableRule();
};

// Runs the dialog over the engine's settings (ShowDitherDialog); true on OK.
bool ShowDitherDialog(plat::win::HWND parent);

// Takes the stored dither mode and depth into the output converters and rebuilds
// their noise table from them (at start-up and after the dialog's OK).
void BuildDitherNoiseTable();
