// The dial-up connection of File > "Internet Connection" and the internet proxy
// libraries loaded at start and freed at exit. A dial-up connection has no counterpart
// on this system: no dial-up proxy is ever loaded, so the command stays disabled, no
// connection is ever active and the hang-up does nothing. The "Dialup Connection"
// dialog (2141) keeps its rules for a proxy that would provide the functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/DialogClass.h"

// The dial-up functions a proxy provides (each may be missing).
struct RasProxyFunctions {
    uint32_t (*dial)(const void* extensions, const char* phoneBook, const void* params, uint32_t notifierType,
                     void* notifier, uintptr_t* connection) = nullptr;
    uint32_t (*hangUp)(uintptr_t connection) = nullptr;
    uint32_t (*getEntryDialParams)(const char* phoneBook, void* params, int32_t* passwordStored) = nullptr;
    uint32_t (*enumEntries)(const void* reserved, const char* phoneBook, void* entries, uint32_t* bytes,
                            uint32_t* count) = nullptr;
    uint32_t (*enumConnections)(void* connections, uint32_t* bytes, uint32_t* count) = nullptr;
    uint32_t (*getConnectStatus)(uintptr_t connection, void* status) = nullptr;
    uint32_t (*getEntryProperties)(const char* phoneBook, const char* entry, void* properties, uint32_t* bytes,
                                   void* device, uint32_t* deviceBytes) = nullptr;
    uint32_t (*getErrorString)(uint32_t error, char* text, uint32_t size) = nullptr;
};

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
    RasProxyFunctions f_{};
    uintptr_t connection_ = 0;
    bool showPassword_ = false;
};

// File > "Internet Connection" (33747): its update (enabled only with the dial-up proxy,
// with the text of the state) and the command; true when the id is this command.
bool InternetConnectionCommand(uint32_t id, bool update, bool* enabled, std::string* text);
