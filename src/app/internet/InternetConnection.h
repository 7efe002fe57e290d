// The dial-up connection of File > "Internet Connection" and the internet proxy
// libraries loaded at start and freed at exit. A dial-up connection has no counterpart
// on this system: no dial-up proxy is ever loaded, so the command stays disabled, no
// connection is ever active and the hang-up does nothing. The "Dialup Connection"
// dialog (2141) keeps its rules for a proxy that would provide the functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

void LoadInternetProxies();
void FreeInternetProxies();
bool IsRasProxyLoaded();
bool IsInternetConnected();
void HangUpAllConnections();
void HangUpConnection(uintptr_t connection);
// True when the dialog ended with result 2; without the proxy it is not shown (false).
bool RunDialupDialog();

class CInternetConnectionDlg : public plat::win::DialogWindow {
public:
    explicit CInternetConnectionDlg(plat::win::HWND parent = nullptr);
    std::string status;  // the state text

protected:
    bool OnInitDialog() override;
    void OnOK() override;      // "Cancel" has the OK identifier
    void OnCancel() override;  // "Dial" has the cancel identifier (Escape dials too)

private:
    uintptr_t connection_ = 0;
    bool showPassword_ = false;
};

// File > "Internet Connection" (33747): its update (enabled only with the dial-up proxy,
// with the text of the state) and the command; true when the id is this command.
bool InternetConnectionCommand(uint32_t id, bool update, bool* enabled, std::string* text);
