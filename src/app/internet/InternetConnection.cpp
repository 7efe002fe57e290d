// The dial-up connection and the proxy libraries (see InternetConnection.h).
#include "app/internet/InternetConnection.h"

#include <cstring>
#include <vector>

#include "app/shell/Qor4App.h"
#include "engine/base/Messages.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace {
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


// The dial-up proxy's functions; every one stays missing on this system.
RasProxyFunctions g_ras;
bool g_rasLoaded = false;
constexpr uint32_t kCommand = 33747;
}  // namespace

void LoadInternetProxies() {
    // The Windows Media proxy is the exporter's own code here; the dial-up proxy has no
    // counterpart, so nothing is loaded and the dial-up functions answer "not connected".
    g_ras = RasProxyFunctions{};
    g_rasLoaded = false;
}

void FreeInternetProxies() {
    g_ras = RasProxyFunctions{};
    g_rasLoaded = false;
}

bool IsRasProxyLoaded() { return g_rasLoaded; }

namespace {
// The active connections' handles (statuses other than "invalid handle"); false when
// the proxy cannot list them.
bool ActiveConnections(std::vector<uintptr_t>* out) {
    if (!g_rasLoaded || !g_ras.enumConnections || !g_ras.getConnectStatus) return false;
    std::vector<uint8_t> buffer(20 * 412, 0);
    buffer[0] = 412 & 0xFF, buffer[1] = 412 >> 8;  // the first record's size field
    uint32_t bytes = static_cast<uint32_t>(buffer.size()), count = 0;
    if (g_ras.enumConnections(buffer.data(), &bytes, &count) != 0) return false;
    for (uint32_t i = 0; i < count && i < 20; ++i) {
        uint32_t handle = 0;
        std::memcpy(&handle, buffer.data() + i * 412 + 4, sizeof handle);
        uint8_t status[160] = {160};
        if (g_ras.getConnectStatus(handle, status) != 6) out->push_back(handle);
    }
    return true;
}
}  // namespace

bool IsInternetConnected() {
    std::vector<uintptr_t> active;
    return ActiveConnections(&active) && !active.empty();
}

void HangUpConnection(uintptr_t connection) {
    if (!g_rasLoaded || !g_ras.hangUp || !g_ras.getConnectStatus || !connection) return;
    g_ras.hangUp(connection);
    plat::os::Sleep(3000);  // the time the system needs to release the line
}

void HangUpAllConnections() {
    std::vector<uintptr_t> active;
    if (!ActiveConnections(&active)) return;
    for (uintptr_t handle : active) HangUpConnection(handle);
}

bool RunDialupDialog() {
    if (!g_rasLoaded) return false;
    CInternetConnectionDlg dialog;
    return dialog.DoModal() == 2;
}

CInternetConnectionDlg::CInternetConnectionDlg(pw::HWND parent) : DialogWindow(2141, parent) {}

bool CInternetConnectionDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    showPassword_ = GetQor4App().GetProfileInt("Internet Connection", "Save Password", 0) != 0;
    pw::CheckDlgButton(Handle(), 941, showPassword_ ? 1 : 0);
    // Without the proxy's entry list the list and the fields stay empty.
    status = g_rasLoaded ? "" : "No dial-up connection is available on this system.";
    pw::SetDlgItemText(Handle(), 939, status.c_str());
    return true;
}

void CInternetConnectionDlg::OnCancel() {
    // "Dial": without the proxy's dial function nothing is dialled.
    if (!g_ras.dial) {
        status = "No dial-up connection is available on this system.";
        pw::SetDlgItemText(Handle(), 939, status.c_str());
    }
}

void CInternetConnectionDlg::OnOK() {
    EndDialog(pw::IDOK);
    if (connection_) HangUpConnection(connection_), connection_ = 0;
}

bool InternetConnectionCommand(uint32_t id, bool update, bool* enabled, std::string* text) {
    if (id != kCommand) return false;
    if (update) {
        if (enabled) *enabled = IsRasProxyLoaded();
        if (text && IsRasProxyLoaded()) *text = IsInternetConnected() ? LoadResString(39159, "Disconnect Internet") : LoadResString(39158, "Connect to the Internet...");
        return true;
    }
    if (!IsRasProxyLoaded()) return true;
    if (IsInternetConnected()) HangUpAllConnections();
    else RunDialupDialog();
    return true;
}
