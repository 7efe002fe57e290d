// The wait window: a small modeless dialog with a text, shown while an operation runs.
#pragma once

#include <string>

#include "platform/win/dialogs/DialogClass.h"

class CPleaseWait : public plat::win::DialogWindow {
public:
    // Shows the window (not in silent mode) with the wait cursor and returns once it
    // has painted and the queue is empty.
    explicit CPleaseWait(const char* text = nullptr);
    ~CPleaseWait() override;
    // Destroys the current wait window; only on the user-interface thread.
    static void Close();
    bool Painted() const { return painted_ != 0; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    std::string text_;
    uint8_t painted_ = 0;
    plat::win::HCURSOR oldCursor_ = nullptr;
    bool waitCursor_ = false;
};

// The wait window shown now, or null.
CPleaseWait* GetCurrentWaitWindow();
