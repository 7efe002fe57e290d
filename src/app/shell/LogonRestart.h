// The restart under another account offered to restricted accounts: this system
// has no such rights test, so start-up goes on as it is. What stays is the settings
// section WinLogIn: a password is never stored, and one a former version stored is
// deleted at the next save.
#pragma once

class CQor4App;

// Deletes the key Password of section WinLogIn when the settings file holds one.
void ForgetStoredLogonPassword(CQor4App& app);
