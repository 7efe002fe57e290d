// The new virtual project dialog `CNewVip` (template 127): name, folder with its
// history, template file or track count, sample rate and default length, mixer and
// speaker setup. It only collects the values; the command creates the project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

constexpr int kNewVipTemplate = 127;
// Controls of template 127.
constexpr int kNvName = 1000, kNvPath = 1001, kNvHistory = 1002, kNvBrowse = 1003, kNvSubfolder = 1004,
              kNvTemplate = 1005, kNvMixerSetup = 1006, kNvSpeakerSetup = 1007, kNvProjectOptions = 1008,
              kNvTrack1 = 1010, kNvTrack2 = 1011, kNvTrack4 = 1012, kNvTrack8 = 1013, kNvTrackCustom = 1014,
              kNvCustomTracks = 1015, kNvRate = 1016, kNvLength1 = 1020, kNvLength10 = 1021, kNvLength60 = 1022,
              kNvLengthCustom = 1023, kNvCustomMinutes = 1024, kNvMinutesLabel = 1025, kNvSeparator = 1026;
constexpr size_t kNewVipHistoryMax = 20;

class CNewVip {
public:
    // Loads the folder history (section "NewVIP") and sets the defaults.
    CNewVip();
    // Writes the folder history back.
    ~CNewVip();
    // IDOK after every field was taken from the controls, IDCANCEL otherwise.
    int DoModal(plat::win::HWND owner);

    int32_t trackChoice = 0;   // 0..4 ("1 Track" .. "Custom:"), -1 none
    int32_t customTracks = 16;
    int32_t rate = 44100;
    int32_t lengthChoice = 0;  // 0..3 (3 custom minutes)
    int32_t customMinutes = 74;
    std::string name;
    bool subfolder = true;
    bool nameTyped = false;    // the subfolder may take the name: set by an edit of it, cleared by Browse
    bool pathTyped = false;    // the folder field was typed into since it was last taken
    std::string templateName;  // empty: no template file
    int32_t mixerSetup = -1, speakerSetup = -1;
    // The chosen presets' names (empty: none); the speaker setup is taken only when
    // the mixer setup asks for a surround master.
    std::string mixerSetupName, speakerSetupName;
    bool speakerSetupNeeded = false;
    uint32_t optionFlags = 0;  // passed through unchanged
    std::vector<std::string> history;

    // The path the dialog shows (and the folder a new project gets): the base folder,
    // joined with the cleaned name when `useName` is set and the subfolder box ticked.
    // The base folder goes to the front of the history. Used by the dialog and tests.
    std::string RefreshPath(plat::win::HWND dlg, bool useName);
    // The path as the read-only path field shows it: whole when it fits, else the
    // drive (or root) and "..." before the tail that fits, as "C:\...tail ".
    static std::string ShortenedPath(plat::win::HWND field, const std::string& shown);
    // The template files offered: "*.vip" of the template folder without "Template".
    static std::vector<std::string> TemplateFiles(const std::string& folder = TemplateFolder());
    // The program's "Templates" folder (Windows form, trailing backslash), or the
    // folder set in its place (empty: the program's again).
    static std::string TemplateFolder();
    static void SetTemplateFolder(const std::string& folder);
};
