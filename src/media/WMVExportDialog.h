// "Windows Media Export Settings" (962): the profile list with its description, the
// clip texts, and the choices remembered in the settings file's section
// "Windows Media Export".
#pragma once

#include <string>
#include <vector>

#include "media/WMVExport.h"
#include "platform/win/dialogs/DialogClass.h"

class CWMVExDlg : public plat::win::DialogWindow {
public:
    // Gathers the offered profiles itself when the dialog opens.
    explicit CWMVExDlg(plat::win::HWND parent = nullptr);
    // Over a given list, kept as it is.
    CWMVExDlg(std::vector<SProfileInfo> list, plat::win::HWND parent);
    // The profiles offered: the built-in ones and those of the program's "Default" folder
    // that the writer takes (no video, a bitrate the encoder writes). 0, or READER_E_FAIL
    // when neither source gave one. Shows the wait cursor and the status texts.
    int32_t RebuildProfileList();
    // The entry of the list becomes the current profile: 0; READER_E_FAIL for an index
    // outside the list (the current one stays); READER_E_POINTER for an entry without
    // an audio stream.
    int32_t SelectProfile(int32_t index);
    // A copy of the current profile: 0; READER_E_POINTER without out; READER_E_FAIL when
    // none is current.
    int32_t GetCurrentProfile(SProfileInfo* out) const;
    int32_t CurrentIndex() const { return current_; }
    const std::vector<SProfileInfo>& Profiles() const { return list_; }
    // After OK: the chosen entry (-1 none) and the texts and options.
    int32_t chosen = -1;
    std::string clipTexts[4];  // Title, Author, Description, Copyright
    int32_t scripting = 0, localWVX = 0, webWVX = 0, slideshow = 0;
    std::string lastProfileName;
    // The playlist's show texts (as the exporter numbers them) and the player page's
    // options, loaded at start and edited in "WVX Configuration".
    std::string showTexts[10];
    WebPageOptions webOptions;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void Refill(const std::string& select);
    void ShowInfo();
    std::vector<SProfileInfo> list_;
    bool rebuildOnOpen_ = false;
    int32_t current_ = -1;
};

// "WVX Configuration" (846): the ten show texts of the WVX playlist over `texts` (the
// exporter's numbering); the location of the media file only with the web playlist on.
// OK writes all ten back; Cancel changes nothing.
class CWVXConfig : public plat::win::DialogWindow {
public:
    CWVXConfig(std::string* texts, bool webPlaylist, plat::win::HWND parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string* texts_;
    bool webPlaylist_;
};

// Runs the dialog over the exporter's options: true with the chosen profile after OK.
bool RunWMVExportDialog(CWMVExport* exporter, SProfileInfo* chosen);
// The remembered choices of the settings file into the exporter, and back.
void LoadWMVExportSettings(CWMVExport* exporter);
void SaveWMVExportSettings(const CWMVExport& exporter);
