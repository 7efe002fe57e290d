// The about box (CAboutDlg, template 2100) and the system information (CSysInfo,
// template 1544, command 33057).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

class CStaticUrl;

class CAboutDlg : public plat::win::DialogWindow {
public:
    explicit CAboutDlg(plat::win::HWND parent = nullptr);
    ~CAboutDlg() override;

protected:
    bool OnInitDialog() override;

private:
    std::vector<std::unique_ptr<CStaticUrl>> links_;
};

class CSysInfo : public plat::win::DialogWindow {
public:
    explicit CSysInfo(plat::win::HWND parent = nullptr);

protected:
    bool OnInitDialog() override;
};

// The system's name and release as the version line shows it.
std::string SystemVersionLine();
void ShowAboutBox();
void ShowSystemInformation();
// Command 33057; true when claimed.
bool InfoDialogCommand(unsigned id, int code);
// Installs the about box as the shell's about hook.
void InstallInfoDialogHooks();
