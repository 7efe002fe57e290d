// The start dialog "Start Wizard" (CTipDlg, template 103) with its tip of the day,
// the tutorial videos and the demo project.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

class CColorButton;
class CBitButton;

class CTipDlg : public plat::win::DialogWindow {
public:
    explicit CTipDlg(plat::win::HWND parent = nullptr);
    ~CTipDlg() override;

    int showAtStartup = 1;  // check box 1001
    std::string tip;        // static 1004
    int choice = 0;         // read by the caller: 0 none, 1..6 as AppShellHooks says

    // The tip reader (also for tests): the next tip (wrapping at the end), the one
    // before the current (nothing at the first). False without a tips file.
    bool NextTip();
    bool PreviousTip();
    bool HasTipsFile() const { return file_ != nullptr; }
    long TipsPosition() const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

private:
    bool ReadTipLine(std::string* line);
    void ShowTip();
    void OpenRecent(bool removeOnFailure);
    void TutorialMenu();
    void EndPlain(int value);

    FILE* file_ = nullptr;
    std::vector<std::unique_ptr<CColorButton>> buttons_;
    std::vector<std::unique_ptr<CBitButton>> arrows_;
    std::vector<std::string> recentPaths_;
};

// Runs the start dialog unless [Tip] StartUp says not to (then 0); stores the choice
// and returns 1. Where nobody can answer (headless without a script) it takes Close.
int ShowStartDialog(int* choice);
// The tips file: "tips.txt" in the program folder (tests may name another).
std::string TipsFilePath();
void SetTipsFilePath(const std::string& localPath);

// "surface.ini" of the program's "bitmaps\" folder (tests may name another).
std::string SurfaceIniPath();
void SetSurfaceIniPath(const std::string& localPath);
// The labels of the tutorial video menu: the file names of "TutorialVideo1",
// "TutorialVideo2" ... of section Web (at most 8, up to the first missing key).
std::vector<std::string> TutorialVideoNames();
// The tutorial video of index (0 = "TutorialVideo1"), played with PlayVideoFile.
void PlayTutorialVideo(int index);
// Plays a video with the desktop's player: the path is one argument of an argument
// vector, never part of a command line. With searchCd and the file on no CD-ROM,
// nothing happens. False when nothing was started.
bool PlayVideoFile(const std::string& path, bool searchCd);
// Looks for the file on the mounted CD-ROMs: a path whose folder part does not exist
// is tried below each CD-ROM's mount point; true with *path replaced when found.
bool FindOnCdDrives(std::string* path);
// The tutorial video path of a kind (1: "TutorialVideo2", 2: "TutorialVideo1", other:
// "TutorialVideo3"); 1 when usable.
int GetTutorialVideoPath(std::string* out, int kind);
// The demo project "Audio\qorvane demo 2004\" + name in the program folder: with
// checkOnly 1 when it exists, else 1 when it opened.
int OpenDemoProject(const std::string& name, bool checkOnly);
// The tutorial video entries 34400..34407 and the start dialog command 33232; true when claimed.
bool StartDialogCommand(unsigned id, int code);
// Installs the start dialog and its choices as the shell's start-up hooks.
void InstallStartDialogHooks();
