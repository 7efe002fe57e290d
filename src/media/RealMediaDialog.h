// "Real Media Export Settings" (dialog 399): content type, target audiences, clip texts
// and, for a video variant, frame size and filters. No exporter of the Real Media kind
// exists, so nothing in the program opens it; the rules between its controls hold.
#pragma once

#include <string>

#include "platform/win/dialogs/DialogClass.h"

struct RealMediaSettings {
    int content = 2;           // "Only Voice", "Voice/Background Music", "Music", "Stereo Music"
    bool audience[9] = {true};  // 28k, 56k, ISDN single, ISDN dual, LAN low, LAN high, DSL 256, 384, 512
    bool multirate = false;
    std::string author, title, copyright;
    int videoMode = 0;  // 0 "No Video" .. 4 "Slideshow"
    bool videoAvailable = false;
    bool noiseLow = false, noiseHigh = false;
    int frameHeight = 120, frameWidth = 160;
};

class CRealMediaDialog : public plat::win::DialogWindow {
public:
    explicit CRealMediaDialog(const RealMediaSettings& s, plat::win::HWND parent = nullptr);
    RealMediaSettings settings;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnOK() override;

private:
    void ReadControls();
    void WriteControls();
    void AudienceClicked(int index);
};
