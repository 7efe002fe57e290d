// The WinLogIn section's password: never written, a stored one deleted.
#include "app/shell/LogonRestart.h"

#include "app/shell/Qor4App.h"

void ForgetStoredLogonPassword(CQor4App& app) {
    static const char* const kMissing = "\x01";
    if (app.GetProfileString("WinLogIn", "Password", kMissing) == kMissing) return;
    app.WriteProfileString("WinLogIn", "Password", nullptr);
}
